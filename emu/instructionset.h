// The Nios II instruction-set support as the debugger core uses it until it is built: the
// simulator's transport. At start-up there is none and the simulator's requests are answered by
// the transport without hardware; the simulator fills this in when it is built (and tests put a
// transport in).
#pragma once

#include "host/zrtl/resetreg.h"

struct EmuMessage;

struct IssSeam {
    // Takes every message while the instruction-set simulator is the back end.
    int (*transport)(EmuMessage *message, int totalLength) = nullptr;
    // Starts the simulator's cycle statistics afresh before the target runs (null: none kept).
    void (*resetCycleStatistics)() = nullptr;
};

inline IssSeam &ISS_Seam() {
    static IssSeam seam;
    return seam;
}
inline void ISS_ResetSeam() {
    ISS_Seam() = IssSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_ISS_ResetSeam{"ISS_ResetSeam", ISS_ResetSeam,
                                                               QVX_RESET_SUBSYSTEM};
