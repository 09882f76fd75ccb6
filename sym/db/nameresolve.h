// Which symbol a plain name denotes at an address: locals of the running function shadow statics
// and globals inside their validity range; otherwise globals, module-bound and static symbols are
// weighed against each other. Also the small copies that cut a path into its elements.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/records.h"
#include "sym/db/symresolve.h"

// The longest path element the copies and the formatters handle (the terminator included).
inline constexpr int SYM_NAME_ELEMENT = 4096;

// The result is one of symresolve.h's SYM_NAME_... codes.
int SYM_ResolveNameAtAddress(const char *name, const ParAddress *address, bool prefixTolerant,
                             bool searchSecondary, bool lenientStatics, bool ignored, bool skipLocals,
                             bool rememberOutOfRange, SymbolRecord **outSymbol);
bool SYM_IsModuleActiveAt(const SymbolRecord *symbol, const ParAddress *address, std::uint32_t effectiveId,
                          std::uint32_t rawId);

// The HLL option the element copy reads: "$" characters are dropped (the significant name length
// is sympath.h's).
struct SymPathElementSettings {
    bool ignoreDollar = false;
};
SymPathElementSettings &SYM_PathElementSettings();

// Copies one element up to the next backslash (a backquote ends it unless doubled); an element
// that does not fit leaves dst empty. Returns where copying stopped in src.
const char *SYM_CopyPathElement(char *dst, int dstSize, const char *src);
// The decimal number running to the end of the text or a backslash; -1 for any other character.
long SYM_ParseLineNumber(const char *text);

// The resolution with the flags of the path resolver's seam (symresolve.h).
int SYM_ResolveNameAtAddressForPaths(const char *name, const ParAddress *scope, int nameFlags, int flags1,
                                     int flags2, SymbolRecord **out);
