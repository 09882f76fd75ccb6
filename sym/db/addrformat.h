// Target addresses as text: a symbol path with a "+0x" offset, or a source-line reference relative
// to the enclosing function, and line records as line-range texts. Consecutive calls for ascending
// addresses reuse the previous search through two shared lookup caches, so a listing costs one
// search per symbol rather than one per address.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/records.h"

// An address behind a symbol's end is shown relative to it only while closer than this.
inline constexpr std::uint32_t SYM_OFFSET_LIMIT = 0x40000;

// One entry of a function's inline table; the table ends with an offset of all ones.
struct SymInlineEntry {
    std::uint32_t offset;       // from the function's start
    const SymbolRecord *callee; // the function inlined from this offset up to the next entry's
};

// What the line references use of the line lookups; null entries use the database's own.
struct SymAddrLineSeam {
    // The line record covering the address.
    const SymLineRecord *(*findLineNear)(const ParAddress *address) = nullptr;
    // The line records of (file, line, column or -1 for any, module); the first one and their number.
    const SymLineRecord *(*findLineByLine)(const SymSourceFile *file, int line, int column,
                                           const SymModuleRecord *module, int *outCount,
                                           const SymLineRecord *const **outAll) = nullptr;
};
SymAddrLineSeam &SYM_AddrLineSeam();

int SYM_FormatAddressSymbolic(char *buf, int size, const ParAddress *address);
int SYM_FormatAddressSymbolicEx(char *buf, int size, const ParAddress *address, SymbolRecord **outSymbol,
                                int *outNameLength);
int SYM_FormatAddressNearRange(char *buf, int size, const ParAddress *address, std::uint32_t count);
int SYM_FormatAddressInRange(char *buf, int size, const ParAddress *address, std::uint32_t count,
                             bool fullPath, bool inlineNames);
int SYM_FormatExactAddressSymbol(char *out, int size, const ParAddress *address, SymbolRecord **outSymbol,
                                 SymbolRecord **outRecord);
int SYM_FormatAddressWithInlineCaller(char *buf, int size, const ParAddress *address);

// The symbol a value denotes in the scope of an address: register = -2 a register variable of the
// function there (the value is the register number), the frame register a frame-relative variable
// (the value is the offset), the static-base register an address relative to that register's
// value; any other register an absolute address (the preceding symbol, or with exact the symbol
// starting there). Values 0, 1 and all ones denote nothing.
SymbolRecord *SYM_SymbolForValue(const ParAddress *scope, std::uint32_t value, int reg, bool exact);
// That symbol's plain name, cut with the marker to length characters; 0 when none.
int SYM_FormatSymbolAt(char *out, const ParAddress *scope, std::uint32_t value, int reg, int length);

// Line references.
enum : int { SYM_LINE_VERIFY = 1, SYM_LINE_VERIFY_CLASS = 2, SYM_LINE_PLAIN_FALLBACK = 4 };
int SYM_FormatAddressAsLineOffset(char *buf, int size, const ParAddress *address);
int SYM_FormatAddressAsLine(char *buf, int size, const ParAddress *address, int flags);
int SYM_FormatAddressUniqueSymbolic(char *buf, int size, const ParAddress *address, int flags);
int SYM_FormatLineRange(char *buf, int ignored, const ParAddress *address, const SymLineRecord **outRecord);
int SYM_FormatLineRangeKey(char *buf, int ignored, const ParAddress *address,
                           const SymLineRecord **outRecord);

// Whether the address lies in the function that holds the function address (a piece counts as its
// main function; without function records, the sized symbol that holds it).
bool SYM_InSameFunction(const ParAddress *address, const ParAddress *functionAddress);

// The covering and preceding symbols the formatters use, through their shared caches.
SymbolRecord *SYM_FormatterCoveringSymbol(const ParAddress *address);
SymbolRecord *SYM_FormatterPrecedingSymbol(const ParAddress *address);
