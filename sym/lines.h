// Line and symbol lookups by address as the debugger core's state line uses them until the symbol
// database is built. At start-up there are no symbols: no address has a line or a symbol; the
// symbol layer installs its own functions here when it is built (and tests put theirs in).
#pragma once

#include <cstddef>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

struct SymLine {
    ParAddress start; // the first address of the line
    int file = 0;     // -2: the line's source file is unresolved
    int line = 0;
};

struct SymLineSeam {
    // The source line at an address; false when none.
    bool (*findLineAtAddress)(const ParAddress &address, SymLine *out, int mode) = nullptr;
    // The symbolic text of an address into the buffer; the number of characters (0: none).
    int (*formatAddressSymbolic)(char *buffer, std::size_t length, const ParAddress &address) = nullptr;
    // True when the address lies inside the function that contains the function address.
    bool (*inSameFunction)(const ParAddress &address, const ParAddress &functionAddress) = nullptr;
    void (*resetDatabase)() = nullptr;
};

inline SymLineSeam &SYM_LineSeam() {
    static SymLineSeam seam;
    return seam;
}
inline bool SYM_FindLineAtAddress(const ParAddress &address, SymLine *out, int mode) {
    return SYM_LineSeam().findLineAtAddress && SYM_LineSeam().findLineAtAddress(address, out, mode);
}
inline int SYM_FormatAddressSymbolic(char *buffer, std::size_t length, const ParAddress &address) {
    if (length)
        buffer[0] = 0;
    return SYM_LineSeam().formatAddressSymbolic
               ? SYM_LineSeam().formatAddressSymbolic(buffer, length, address)
               : 0;
}
inline void SYM_ResetDatabase() {
    if (SYM_LineSeam().resetDatabase)
        SYM_LineSeam().resetDatabase();
}
inline void SYM_ResetLineSeam() {
    SYM_LineSeam() = SymLineSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_SYM_ResetLineSeam{"SYM_ResetLineSeam", SYM_ResetLineSeam,
                                                                   QVX_RESET_SUBSYSTEM};
