#include "emu/break/runctl.h"

#include "emu/break/commit.h"
#include "emu/break/software.h"
#include "emu/break/stop.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/runcontrol.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "win/changeword.h"
#include "win/message.h"

namespace {

// Step flags of the single step a start makes to leave the current address: quiet, kind 3.
constexpr std::uint32_t kStepOffFlags = 0x2083;
// Requests of the on-chip programming for a start.
constexpr int kOnchipCheck = 8;
constexpr int kOnchipLeaving = 128;
constexpr int kOnchipHandled = 256;
constexpr int kOnchipNoBreakpoints = 8192;
// Results of the software insertion and of the on-chip check that ask for a step first.
constexpr int kStepFirst = 4;
constexpr int kStepFirstOnchip = 5;
constexpr int kFrameBreakpoint = 6;
constexpr int kStepAgain = 7;
constexpr int kBreakWaitTolerant = 9;
constexpr std::uint32_t kBreakWhenStopped = 0x400000;

struct RunCtlModule {
    EmuStepSettings step;
    EmuRunControlNeighbours neighbours;
};
RunCtlModule g_rc;

void ResetRunCtlModule() {
    g_rc = RunCtlModule{};
}
QVX_REGISTER_RESET(ResetRunCtlModule, QVX_RESET_SUBSYSTEM)

const char *const kModeNames[] = {"ASM", "MIX", "HLL"};

bool CurrentCoreRuns() {
    return EMU_CurrentCoreState().xrunning != 0;
}

bool Refuse(int status) {
    EMU_SetError(status);
    return EMU_TestDeviceError();
}

bool ShowRefusal(const char *anchor) {
    HOST_ErrorText(anchor);
    return false;
}

bool StepOnce() {
    return EMU_StepAndWait(kStepOffFlags) == 1;
}

bool BreakpointAtPc() {
    const MmuMemorySeam &mem = MMU_TargetMemorySeam();
    return mem.programCounter && BREAK_IsBreakpointAt(mem.programCounter());
}

bool OnchipRefusal() {
    return ShowRefusal("error setting on-chip breakpoint(s)");
}

// Inserting the software breakpoints; the start goes on when true. A breakpoint at the current
// address (or at the selected frame's) is stepped over first.
bool InsertSoftware(bool &handled) {
    int result = BREAK_InsertSoftForGo(handled ? BREAK_INSERT_HANDLED : BREAK_INSERT_LEAVING);
    if (result == 1)
        return true;
    if (result == kStepFirst || result == kFrameBreakpoint) {
        if (!StepOnce())
            return false;
        result = BREAK_InsertSoftForGo(BREAK_INSERT_HANDLED);
    } else if (result == kStepAgain) {
        if (!StepOnce())
            return false;
        result = BREAK_InsertSoftForGo(BREAK_INSERT_LEAVING);
        if (result == kStepFirst || result == kStepAgain) {
            if (!StepOnce())
                return false;
            result = BREAK_InsertSoftForGo(BREAK_INSERT_HANDLED);
        }
    } else {
        return EMU_TestDeviceError();
    }
    handled = true;
    return result == 1 || EMU_TestDeviceError();
}

} // namespace

int EMU_DebugMode() {
    return EMU_Run().debugMode & 3;
}

void EMU_SetDebugModeQuiet(int kind) {
    if (kind < EMU_DEBUG_ASM || kind > EMU_DEBUG_HLL)
        return;
    EMU_Run().debugMode = (EMU_Run().debugMode & ~3) | kind;
    EMU_RunControlSeam().debugModeWord = static_cast<std::uint32_t>(EMU_Run().debugMode);
}

void EMU_SetDebugMode(int kind) {
    if (kind == EMU_DEBUG_SWITCH)
        kind = EMU_DebugMode() == EMU_DEBUG_MIX ? EMU_DEBUG_HLL : EMU_DEBUG_MIX;
    if (kind < EMU_DEBUG_ASM || kind > EMU_DEBUG_HLL)
        return;
    EMU_SetDebugModeQuiet(kind);
    WIN_StatusMessagef("debugmode : %s", kModeNames[kind]);
    // The code views show the mode: every window is drawn again.
    WIN_ChangeSeam().changeWord |= WIN_CHANGED_REGISTERS;
}

EmuStepSettings &EMU_StepSettings() {
    return g_rc.step;
}

EmuRunControlNeighbours &EMU_RunControlNeighbours() {
    return g_rc.neighbours;
}

bool EMU_RunControlGo(std::uint32_t flags) {
    const EmuRunControlNeighbours &n = g_rc.neighbours;
    EMU_ProcessRefreshResults();
    // What the last stop was is no longer true once the core moves.
    BREAK_ClearStopReason();
    const int kind = static_cast<int>(flags & EMU_GO_KIND_MASK);
    // A single step starts no run: no breakpoint is planted for it, and the steps a start makes
    // to leave the current address come back here.
    if (kind == EMU_START_STEP || kind == EMU_START_STEP_ALT)
        return EMU_GoStep(flags);
    if (n.resumePending && n.resumePending()) {
        if (kind == EMU_START_CONTINUE && (flags & EMU_GO_IF_NO_RESUME_PENDING))
            return true;
        if (kind != EMU_START_CONTINUE && n.clearResumePending)
            n.clearResumePending();
    }
    if (CurrentCoreRuns())
        return Refuse(2);
    if (EMU_SystemMode() == EMU_MODE_DOWN)
        return Refuse(4);

    const bool breakpointRules = kind != 8 && kind != 9;
    if (breakpointRules) {
        if (BREAK_LastCommitResult() < 0)
            return ShowRefusal("#emu_bpinvalid");
        if (n.terminalStopped && n.terminalStopped())
            return ShowRefusal("#emu_termstopped");
        if (kind == EMU_START_GO && !(flags & EMU_GO_KEEP_REACHED_CODE) && n.clearReachedCode)
            n.clearReachedCode();
    }

    bool handled = (flags & EMU_GO_BREAK_AT_START_HANDLED) != 0;
    if (!handled) {
        if (g_rc.step.stepBeforeGo) {
            if (!StepOnce())
                return false;
            if (BreakpointAtPc())
                return true;
            handled = true;
        } else if (g_rc.step.stepAtBreakPoint == EMU_STEPATBP_ON && BreakpointAtPc()) {
            if (!StepOnce())
                return false;
            if (BreakpointAtPc())
                return true;
            handled = true;
        }
    }
    if (breakpointRules && !handled) {
        const int result = BREAK_ProgramOnchipForGoRequest(kOnchipCheck);
        if (result == kStepFirst || result == kStepFirstOnchip) {
            if (!StepOnce())
                return false;
            handled = true;
        } else if (result != 1) {
            return OnchipRefusal();
        }
    }

    int request = kOnchipNoBreakpoints;
    if (breakpointRules) {
        if (BREAK_BreakCodeLength() > 0 && !InsertSoftware(handled))
            return false;
        if (kind != 7 && n.flashBeforeRun)
            n.flashBeforeRun();
        request = handled ? kOnchipHandled : kOnchipLeaving;
    }
    // From here the break codes are in memory: a start that does not happen takes them out again,
    // or the stopped program would meet them.
    const auto withoutStart = [](bool result) {
        BREAK_AfterStop(false);
        return result;
    };
    int result = BREAK_ProgramOnchipForGoRequest(request);
    if (result == kStepFirst || result == kStepFirstOnchip) {
        if (!StepOnce())
            return withoutStart(false);
        if (BREAK_ProgramOnchipForGoRequest(kOnchipHandled) != 1)
            return withoutStart(OnchipRefusal());
        handled = true;
    } else if (result != 1) {
        return withoutStart(OnchipRefusal());
    }

    if (handled && breakpointRules && BREAK_StopBreakpointAtPc()) {
        if (!n.evaluateStopAtStart || n.evaluateStopAtStart())
            return withoutStart(true);
    }
    if ((kind == EMU_START_GO || kind == EMU_START_GO_AWARE || kind == EMU_START_CONTINUE) &&
        !CurrentCoreRuns() && n.runProlog && n.runProlog(flags))
        BREAK_ProgramOnchipForGoRequest(kOnchipHandled);
    if (EMU_GoStep(flags & ~(EMU_GO_BREAK_AT_START_HANDLED | EMU_GO_NO_EFFECT | EMU_GO_IF_NO_RESUME_PENDING |
                             EMU_GO_KEEP_REACHED_CODE)))
        return true;
    return CurrentCoreRuns() ? false : withoutStart(false);
}

bool EMU_RunControlBreak(int flags) {
    EMU_ProcessRefreshResults();
    const bool forced = (flags & EMU_BREAK_FORCED) != 0;
    if (SYS_State().options.CpuBreak != 1 && !forced)
        return ShowRefusal("#emu_nonstop");
    if (EMU_SystemMode() == EMU_MODE_DOWN)
        return Refuse(4);
    // A back end that needs the break request also when the core is stopped gets it.
    if (!CurrentCoreRuns() && !(EMU_InterfaceFlags() & kBreakWhenStopped)) {
        if (g_rc.neighbours.clearReachedCode)
            g_rc.neighbours.clearReachedCode();
        return true;
    }
    if (CurrentCoreRuns()) {
        EMU_WaitStoppedEx(0, forced ? kBreakWaitTolerant : 0);
        if (!CurrentCoreRuns())
            return true;
    }
    return EMU_BreakRequest(flags);
}

void EMU_InitRunControl() {
    EMU_ResetCoreStates();
}

void EMU_OnTargetReset() {
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    if (mem.invalidateCaches)
        mem.invalidateCaches();
    EMU_ResetCoreStates();
}
