// Which symbol a plain name denotes at an address: locals of the running function shadow statics
// and globals inside their validity range; otherwise globals, module-bound and static symbols are
// weighed against each other. Also the small copies that cut a path into its elements.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/records.h"

// The longest path element the copies and the formatters handle (the terminator included).
inline constexpr int SYM_NAME_ELEMENT = 4096;

// Result codes of SYM_ResolveNameAtAddress.
enum : int {
    SYM_NAME_UNIQUE = 0,
    SYM_NAME_CHOSEN = 1,     // found; other candidates lost
    SYM_NAME_NONE = -1,      // no symbol of that name
    SYM_NAME_NOT_VALID = -2, // symbols of that name exist, none valid at the address
    SYM_NAME_AMBIGUOUS = -3, // several candidates and no rule decides
};

int SYM_ResolveNameAtAddress(const char *name, const ParAddress *address, bool prefixTolerant,
                             bool searchSecondary, bool lenientStatics, bool ignored, bool skipLocals,
                             bool rememberOutOfRange, SymbolRecord **outSymbol);
bool SYM_IsModuleActiveAt(const SymbolRecord *symbol, const ParAddress *address, std::uint32_t effectiveId,
                          std::uint32_t rawId);

// The settings the element copies read (the symbol commands and the HLL options set them).
struct SymPathElementSettings {
    bool ignoreDollar = false;
    int significantLength = 0; // 0: every character counts
};
SymPathElementSettings &SYM_PathElementSettings();

// Copies one element up to the next backslash (a backquote ends it unless doubled); an element
// that does not fit leaves dst empty. Returns where copying stopped in src.
const char *SYM_CopyPathElement(char *dst, int dstSize, const char *src);
// Copies up to the delimiter or a backslash; wildcard tells whether "*" or "?" occurred.
const char *SYM_CopyPatternElement(char *dst, int dstSize, const char *src, char delimiter, bool *wildcard);
// The decimal number running to the end of the text or a backslash; -1 for any other character.
long SYM_ParseLineNumber(const char *text);

// What the resolution uses of the name lookup and the program search; null entries fall back to a
// walk of the named symbol table and to the program of the covering function.
struct SymNameLookupSeam {
    SymbolRecord *(*first)(const char *name, bool tolerant) = nullptr;
    SymbolRecord *(*next)(const char *name, bool tolerant) = nullptr;
    SymbolRecord *(*firstInScopes)(const char *name, const ParAddress *address) = nullptr;
    SymbolRecord *(*nextInScopes)(const char *name) = nullptr;
    SymbolRecord *(*programAt)(const ParAddress *address) = nullptr;
};
SymNameLookupSeam &SYM_NameLookupSeam();
