// Context tracking as the debugger core's state text reads it until it is built. At start-up no
// reconstructed context is shown; context tracking fills this in when it is built (and tests put
// values in).
#pragma once

#include <cstddef>
#include <cstdio>

#include "host/zrtl/resetreg.h"

struct ContextTrackingSeam {
    bool shown = false;               // a context reconstructed from trace is shown
    bool recordsWhileRunning = false; // context tracking records while the target runs
    // The position text ("CTS (" with the record number) into the buffer; null: "CTS".
    void (*positionText)(char *buffer, std::size_t size) = nullptr;
};

inline ContextTrackingSeam &CTS_Seam() {
    static ContextTrackingSeam seam;
    return seam;
}
inline void CTS_PositionText(char *buffer, std::size_t size) {
    if (!size)
        return;
    buffer[0] = 0;
    if (CTS_Seam().positionText)
        CTS_Seam().positionText(buffer, size);
    else
        std::snprintf(buffer, size, "CTS");
}
inline void CTS_ResetSeam() {
    CTS_Seam() = ContextTrackingSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_CTS_ResetSeam{"CTS_ResetSeam", CTS_ResetSeam,
                                                               QVX_RESET_SUBSYSTEM};
