// DWARF range lists (.debug_ranges, .debug_rnglists), location lists (.debug_loc,
// .debug_loclists, .debug_loc.dwo), the address table (.debug_addr) and the unit indexes of
// package files (.debug_cu_index, .debug_tu_index). Every reader works on the section bytes in
// memory and never reads outside them.
#pragma once

#include <cstdint>

struct ElfSectionSlot;

struct DwarfListSection {
    const std::uint8_t *data = nullptr;
    std::uint32_t size = 0;
    bool bigEndian = false;
    const ElfSectionSlot *slot = nullptr; // for warnings; null: plain warnings
};

// The address table of a unit: .debug_addr from the unit's DW_AT_addr_base.
struct DwarfAddressTable {
    const DwarfListSection *section = nullptr;
    std::uint32_t base = 0;
    std::uint8_t addressSize = 4;
};
// Reads entry `index` of the table. True, without reading, when it lies beyond the section.
bool DWARF_ReadAddrEntry(const DwarfAddressTable &table, std::uint64_t index, std::uint32_t *out);

// The base address of a list with its access and space words.
struct DwarfListBase {
    std::uint32_t address = 0;
    std::uint32_t access = 0;
    std::uint32_t space = 0;
};

struct DwarfListCursor {
    const DwarfListSection *section = nullptr;
    std::uint32_t pos = 0;
    const DwarfAddressTable *addresses = nullptr; // for the indexed entries of version 5
    std::uint8_t addressSize = 4;
    bool dropZero = false; // ranges at address 0 are leftovers of dropped code
    bool bad = false;      // the list ran out of its section or held an unknown entry
};

// One range of a list: [start, end) with the base's access words. Results: 0 end of the list (also
// when it is malformed: see cursor.bad), 1 an entry that gives no range, 2 a range.
int DWARF_NextRangeV4(DwarfListCursor *cursor, DwarfListBase *base, std::uint32_t *outStart,
                      std::uint32_t *outEnd);
int DWARF_NextRangeV5(DwarfListCursor *cursor, DwarfListBase *base, std::uint32_t *outStart,
                      std::uint32_t *outEnd);

// One entry of a location list: [start, end) and its expression (length 0: none).
struct DwarfLocationEntry {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    const std::uint8_t *expression = nullptr;
    std::uint32_t length = 0;
};
enum DwarfLocationListKind {
    DWARF_LOCLIST_V4,  // .debug_loc
    DWARF_LOCLIST_V5,  // .debug_loclists
    DWARF_LOCLIST_DWO, // .debug_loc.dwo of GNU split units
};
struct DwarfLocationListOptions {
    bool ulebLengths = false; // expression lengths of .debug_loc as ULEB128 (producers that wrote them so)
};
using DwarfLocationSink = void (*)(void *user, const DwarfLocationEntry &entry);
// Reads the list at `offset` and hands every entry with an expression to the sink. True when the
// offset lies outside the section (the caller treats the unit as malformed). A default-location
// entry and an unknown entry kind give "#load_wwrongitems"; the unknown kind ends the list.
bool DWARF_ReadLocationList(DwarfLocationListKind kind, DwarfListCursor cursor, DwarfListBase base,
                            const DwarfLocationListOptions &options, DwarfLocationSink sink, void *user);

// A location-list expression that pushes a constant (DW_OP_constu, DW_OP_consts) names the value, not
// its address: the copy with DW_OP_stack_value appended, in out (at least length + 1 bytes). False
// when the expression is not of that kind.
bool DWARF_ConstantAsValue(const std::uint8_t *expression, std::uint32_t length, std::uint8_t *out);

// Package indexes: for every unit the section offsets of its eight columns (0xFFFFFFFF: absent),
// at the position of the column's section identifier (1 to 8, index 0 to 7).
inline constexpr int DWARF_PACKAGE_COLUMNS = 8;
// Reads the index; a malformed one ends the load with "#load_wrongitems" at the offending offset.
void DWARF_ReadPackageIndex(const DwarfListSection &section, bool isTypeIndex);
const std::uint32_t (*DWARF_PackageRows(bool isTypeIndex, std::uint32_t *count))[DWARF_PACKAGE_COLUMNS];
void DWARF_ResetPackageIndexes();
