#include "app/runcontrol.h"

#include "cpu/nios2onchip.h"
#include "cpu/simtarget.h"
#include "emu/break/commit.h"
#include "emu/break/onchip.h"
#include "emu/break/runctl.h"
#include "emu/break/software.h"
#include "emu/break/stop.h"
#include "emu/config/sysstate.h"
#include "emu/runcontrol.h"
#include "emu/target/map.h"
#include "emu/target/regcmds.h"
#include "emu/transport.h"

namespace {

// The on-chip callback follows the back end the configuration chose: the debug module and the
// simulator (which models the debug module's trigger slots) take the Nios II callback; the other
// back ends have no on-chip breakpoints of their own.
void SelectBreakpointCallbacks() {
    BreakProcessorCallbacks &callbacks = BREAK_ProcessorCallbacks();
    // Back ends that place the breakpoints themselves take the generic list.
    constexpr std::uint32_t kListBackEnds = 0x2000000 | 0x80000;
    if (EMU_InterfaceFlags() & kListBackEnds) {
        callbacks.onchip = BREAK_CommitListNios2;
        return;
    }
    switch (SYS_State().backendHooks.commitRoutine) {
    case SYS_BREAK_ONCHIP:
    case SYS_BREAK_SIMULATOR:
        callbacks.onchip = BREAK_CommitOnchipNios2;
        break;
    default:
        // A callback installed by someone else (a back end of its own) stays.
        if (callbacks.onchip == BREAK_CommitOnchipNios2 || callbacks.onchip == BREAK_CommitListNios2)
            callbacks.onchip = nullptr;
        break;
    }
}

int ProgramOnchipForGo(int request) {
    SelectBreakpointCallbacks();
    return BREAK_ProgramOnchipForGo(request);
}

void IdentifyStop() {
    if (EMU_InterfaceFlags() & (EMU_IF_SIMULATOR | 0x400)) {
        const SimRunStatus &sim = SIM_RunStatus();
        const Nios2SimulatorStop stop{sim.stopReason, sim.onchipNumber};
        EMU_StopReasonNios2(&stop);
    } else {
        EMU_StopReasonNios2(nullptr);
    }
}

} // namespace

void APP_WireRunControl() {
    RunControlSeam &rc = EMU_RunControlSeam();
    rc.go = EMU_RunControlGo;
    rc.breakTarget = EMU_RunControlBreak;
    // The breakpoint is identified while its break code is still in memory; the stop is then
    // evaluated with the program's own instructions in memory; the refresh after an accepted stop
    // also drops the temporary breakpoints.
    rc.afterStop = [] {
        BREAK_IdentifyAfterStop();
        BREAK_AfterStop(false);
        EMU_LogRegisters();
    };
    rc.refreshBreakpoints = [] {
        BREAK_AfterStop(true);
        return 1;
    };
    rc.conditionMet = BREAK_StopConditionMet;
    rc.conditionsMet = BREAK_StopConditionsMet;
    rc.clearStopConditionState = BREAK_ClearStopConditionState;
    rc.takeBackCount = BREAK_TakeBackCount;
    // After a mode switch the debug module's slots are unknown: the next start sends them again.
    rc.resetForModeSwitch = [] {
        BREAK_ForgetOnchipNios2();
        BREAK_ForgetListNios2();
    };
    BREAK_StopServices().identify = IdentifyStop;

    BreakCommitServices &services = BREAK_CommitServices();
    services.programOnchipForGo = ProgramOnchipForGo;
    services.reportError = BREAK_ReportError;
    services.mapAttributes = EMU_GetMapAttributes;
    services.preCommit = SelectBreakpointCallbacks;
    MapSeam &map = MAP_Seam();
    if (!map.commitBreakpoints)
        map.commitBreakpoints = BREAK_Commit;
}
