// Access classes: the names a user writes in front of an address ("D:", "ENC:"), the tables that
// turn them into the access and attribute words of ParAddress, the names shown in address
// displays, and the prefixes applied to addresses that have already been computed.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"

// One row of an access-class table; a table ends with an entry of empty name and both words 0.
struct ParAccessClassEntry {
    char name[24];      // upper case, NUL-terminated
    uint32_t access;    // access word
    uint32_t attribute; // attribute word
};

constexpr uint64_t PAR_NO_ACCESS_CLASS = 0xFFFFFFFFu;
constexpr int PAR_MAX_CLASS_NAME = 4095;

// The class table of an address type (shared by the 32- and 64-bit forms of a family); null for
// a family whose table this build does not carry.
const ParAccessClassEntry *PAR_AccessClassTable(uint32_t type);

// Attribute word in the high half, access word in the low half; PAR_NO_ACCESS_CLASS when the
// name (case-insensitive) is no class of the current model, is empty or longer than 4,095
// characters, or there is no model or table.
uint64_t PAR_FindAccessClass(const char *name);

// The name of a class prefix as the scanner read it (the text in front of the ':'): 1 and the
// two words when it is a class of the current model, else 0 and both words 0. No model raises
// PAR error 299, a model without table PAR error 280.
int PAR_ScanAccessClassPrefix(const char *name, uint32_t *access, uint32_t *attribute);

// The first entry with both words equal, or null; the search stops at the first all-zero entry.
const ParAccessClassEntry *PAR_FindAccessClassEntry(uint32_t access, uint32_t attribute,
                                                    const ParAccessClassEntry *table);

// The class name of the words for an address type: "empty:" without class bits, ":" when no
// entry matches. Invalid types and types without a table raise PAR error 377.
const char *PAR_Convert_AccessMode_To_String(uint32_t type, uint32_t access, uint32_t attribute);

// 0 when the class may take the A form (E form), -1 when it may not (the class name is then in the
// first insert text).
int PAR_Unvalid_A_AccessMode(uint32_t type, uint32_t access, uint32_t attribute);
int PAR_Unvalid_E_AccessMode(uint32_t type, uint32_t access, uint32_t attribute);

// Prefixes in front of an Address or Addressrange operand in the current ParResult.
// "E": 0, or 1 invalid type, 2 not an address, 3 a class without E form.
int PAR_ApplyRunTimePrefix();
// "A": 0, or 1 invalid type, 2 not an address, 3 a class without A form.
int PAR_ApplyAbsolutePrefix();
// Any other class: 0, or 1 invalid type, 2 not an address.
int PAR_ApplyAccessClassPrefix(uint32_t access, uint32_t attribute);

// The right-aligned display prefix of fixed width, colon included: 5 characters for the plain
// classes, 7 for the bus classes. Returns buffer.
constexpr int PAR_DISPLAY_NAME_SIZE = 8;
const char *PAR_AccessClassDisplayName(uint32_t access, uint32_t attribute,
                                       char buffer[PAR_DISPLAY_NAME_SIZE]);

// Absolute data in the D/P families.
uint32_t PAR_AbsoluteDataAccessWord();

// Bit-addressed classes (only address type 12 has one).
int PAR_Bitaddress_AccessMode(uint32_t access);
uint32_t PAR_Get_BitAccessmode();
