// The HLL frame and symbol-scope selections as the debugger core resets and restores them until
// the HLL layer is built. At start-up there is nothing to undo or reset; the HLL layer installs
// its routines here when it is built (and tests put theirs in).
#pragma once

#include "host/zrtl/resetreg.h"

struct HllContextSeam {
    // Undoes one nesting level of the temporary frame and symbol-scope selections of a command.
    void (*undoNesting)() = nullptr;
    // Resets the context at a target reset or mode switch.
    void (*reset)() = nullptr;
    // Re-initialises the HLL and symbol-scope caches (mode switch to Up).
    void (*resetCaches)() = nullptr;
    // The target is about to run (kind 3, the run notification).
    void (*targetRunning)(int kind) = nullptr;
};

inline HllContextSeam &HLL_Context() {
    static HllContextSeam seam;
    return seam;
}
inline void HLL_ContextUndoNesting() {
    if (HLL_Context().undoNesting)
        HLL_Context().undoNesting();
}
inline void HLL_ContextReset() {
    if (HLL_Context().reset)
        HLL_Context().reset();
}
inline void HLL_ContextResetCaches() {
    if (HLL_Context().resetCaches)
        HLL_Context().resetCaches();
}
inline void HLL_ResetContextSeam() {
    HLL_Context() = HllContextSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_HLL_ResetContextSeam{
    "HLL_ResetContextSeam", HLL_ResetContextSeam, QVX_RESET_SUBSYSTEM};
