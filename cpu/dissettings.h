// The display settings of every code listing (SETUP.DIS) and the formatting record a window keeps
// of them, DisSettings, which it gives back to the disassembler before it draws.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

// The number formatters of instruction operands.
enum DisNumberFormat : std::uint32_t {
    DIS_FMT_HEX = 0,  // "0x" and hex digits without leading zeros
    DIS_FMT_UDEC = 1, // unsigned decimal
    DIS_FMT_SHEX = 2, // "0x" hex, negative values "-0x" and the magnitude
    DIS_FMT_SDEC = 3, // signed decimal
    // Decimal followed by the decimal marker ".", so that a text made for the command line is read
    // back as decimal whatever the default radix.
    DIS_FMT_UDEC_DOT = 4,
    DIS_FMT_SDEC_DOT = 5,
};
// Writes the value through the formatter; the characters written (no terminator).
int DIS_FormatNumber(char *out, DisNumberFormat format, std::int32_t value);

struct DisSettings {
    std::uint32_t numberBase = 1; // 1 hex, 0 decimal
    std::uint32_t sign = 1;       // 1 signed, 0 unsigned
    DisNumberFormat primary = DIS_FMT_SHEX;
    DisNumberFormat alternate = DIS_FMT_SDEC;
    std::uint8_t symbolic = 0;
    std::uint32_t unnamedWord = 1; // carried unchanged
    std::uint32_t commentMode = 0; // 0 Comment, 1 CommentAndBookMark, 2 BookMark
    std::uint32_t resyncMode = 2;  // 0 IgnoreSymbols, 1 HllSymbols, 2 AnySymbols
    std::uint8_t unnamedByte = 0;  // carried unchanged
};

// The global settings of SETUP.DIS.
struct DisGlobalSettings {
    int code = 4;
    int label = 10;
    int mnemo = 25;
    int comment = 60;
    int head = 20;
    int bottom = 40;
    DisSettings format;
};
const DisGlobalSettings &DIS_GlobalSettings();

// What the engine formats with, loaded by DIS_RestoreSettings.
struct DisEngineSettings {
    std::uint32_t numberBase = 1;
    std::uint32_t sign = 1;
    DisNumberFormat first = DIS_FMT_SHEX;  // plain operands
    DisNumberFormat second = DIS_FMT_SDEC; // symbolic operands without a symbol
    bool symbolic = false;
    std::uint32_t unnamedWord = 1;
    std::uint32_t commentMode = 0;
    std::uint32_t resyncMode = 2;
    std::uint8_t unnamedByte = 0;
};
const DisEngineSettings &DIS_EngineSettings();

void DIS_SaveSettings(DisSettings *out);
void DIS_RestoreSettings(const DisSettings &settings);
void DIS_ApplyGlobalSettings();

// The primary and alternate formatter of a number base and sign.
void DIS_ChooseFormatters(std::uint32_t numberBase, std::uint32_t sign, DisNumberFormat *primary,
                          DisNumberFormat *alternate);

// The current-settings text: 0, -1 without a buffer or with size <= 0, -2 when it was cut.
int SETUP_DisFormatCurrent(char *buffer, int size);
int SETUP_Dis(std::intptr_t);
// The STOre section "DIS".
int SETUP_DisStore(std::intptr_t);
// The SETUP group's DIS entry and the STOre section entry, for the registrations app/ makes.
CBF_entry *DIS_SetupCommandTable();
CBF_entry *DIS_StoreSectionTable();
