// The window change word as the debugger core sets it until the windows that read it are built:
// bits 0x1, 0x2 and 0x4 (state, memory and registers changed), 0x200 and 0x800 (trace-related
// views changed), the view-change counter, and the two requests of the run notifications: redraw
// the state line, refresh the memory views. At start-up nothing is marked and nobody asks; the
// window layer installs its routines here when it is built (and tests put theirs in).
#pragma once

#include <cstdint>

#include "host/zrtl/resetreg.h"

inline constexpr std::uint32_t WIN_CHANGED_STATE = 0x1;
inline constexpr std::uint32_t WIN_CHANGED_MEMORY = 0x2;
inline constexpr std::uint32_t WIN_CHANGED_REGISTERS = 0x4;
inline constexpr std::uint32_t WIN_CHANGED_TRACE_VIEWS = 0x200;
inline constexpr std::uint32_t WIN_CHANGED_TRACE_LISTS = 0x800;

struct WinChangeSeam {
    std::uint32_t changeWord = 0;
    int viewChangeCount = 0;
    // Null: nothing to redraw or refresh.
    void (*requestStateLineRedraw)() = nullptr;
    void (*markMemoryViews)() = nullptr;
};

inline WinChangeSeam &WIN_ChangeSeam() {
    static WinChangeSeam seam;
    return seam;
}
inline void WIN_ResetChangeSeam() {
    WIN_ChangeSeam() = WinChangeSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_WIN_ResetChangeSeam{
    "WIN_ResetChangeSeam", WIN_ResetChangeSeam, QVX_RESET_SUBSYSTEM};
