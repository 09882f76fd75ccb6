// Run control: Go and Break with their refusals and the breakpoint work around a start, the debug
// mode of run control and the code views, the step switches of SETUP that a start reads, and the
// two services of the debugger start and of a detected target reset. The debugger core calls Go,
// Break and the after-stop step through its run-control seam, which app/ fills from here.
#pragma once

#include <cstdint>

// The debug mode: 0 ASM, 1 MIX, 2 HLL.
enum EmuDebugModeKind : int {
    EMU_DEBUG_ASM = 0,
    EMU_DEBUG_MIX = 1,
    EMU_DEBUG_HLL = 2,
    // EMU_SetDebugMode only: ASM and HLL switch to MIX, MIX to HLL.
    EMU_DEBUG_SWITCH = 8,
};

// Start flags of EMU_Go beside those of EMU_GoStep (emu/core/run.h).
enum EmuGoFlags : std::uint32_t {
    EMU_GO_BREAK_AT_START_HANDLED = 0x40000,
    EMU_GO_NO_EFFECT = 0x80000,
    EMU_GO_IF_NO_RESUME_PENDING = 0x200000,
    EMU_GO_KEEP_REACHED_CODE = 0x10000000,
};

// Break flags.
enum EmuBreakFlags : int {
    // Breaks also while SYStem.CpuBreak is Denied, and waits tolerantly for the stop.
    EMU_BREAK_FORCED = 0x40,
};

int EMU_DebugMode();
// Sets the mode (0, 1, 2 or the switch 8), shows "debugmode : <mode>" and marks the windows for
// redrawing.
void EMU_SetDebugMode(int kind);
// Stores 0, 1 or 2 without message or redraw.
void EMU_SetDebugModeQuiet(int kind);

// The step switches of SETUP that run control and the steps read.
enum EmuStepAtBreakpoint : std::uint8_t {
    EMU_STEPATBP_DEFAULT = 0,
    EMU_STEPATBP_ON = 1,
    EMU_STEPATBP_OFF = 2,
};
struct EmuStepSettings {
    bool stepBeforeGo = false;
    std::uint8_t stepAtBreakPoint = EMU_STEPATBP_DEFAULT;
    bool stepNoBreak = false;
    bool stepByStep = false;
    bool stepAutoAsm = false;
    bool stepWithinTask = false;
};
EmuStepSettings &EMU_StepSettings();

// What run control asks of the layers that come later; a null entry answers "not there": the
// target is never stopped for terminal input, nothing pends a resume, the flash layer has no
// before-run work, no PROLOG sequence runs, a breakpoint at the start address is a stop.
struct EmuRunControlNeighbours {
    bool (*terminalStopped)() = nullptr;
    bool (*resumePending)() = nullptr;
    void (*clearResumePending)() = nullptr;
    void (*flashBeforeRun)() = nullptr;
    // Runs the PROLOG sequence for a start; true when it ran.
    bool (*runProlog)(std::uint32_t flags) = nullptr;
    // Evaluates the breakpoint at the start address as if it had been hit; true when it stops.
    bool (*evaluateStopAtStart)() = nullptr;
    // Clears the reached-code record and the stepping trace of the code listing.
    void (*clearReachedCode)() = nullptr;
};
EmuRunControlNeighbours &EMU_RunControlNeighbours();

// Go (the debugger core's EMU_Go): false when the start was refused or failed, after the reason
// was shown; true when the target was started or no start was needed.
bool EMU_RunControlGo(std::uint32_t flags);
// Break (the debugger core's EMU_Break): true when the target is stopped.
bool EMU_RunControlBreak(int flags);

// At the debugger start: register blocks in line with the cores and marked invalid, the status
// message emptied, the link started.
void EMU_InitRunControl();
// After the state poll saw a target reset: caches, translation state and registers are stale.
void EMU_OnTargetReset();
