#include "app/runcontrol.h"

#include "app/gdb.h"

#include "cpu/disengine.h"
#include "cpu/listing.h"
#include "cpu/nios2onchip.h"
#include "cpu/nios2step.h"
#include "cpu/simtarget.h"
#include "emu/break/codeflow.h"
#include "emu/break/commit.h"
#include "emu/break/diverge.h"
#include "emu/break/onchip.h"
#include "emu/break/runctl.h"
#include "emu/break/software.h"
#include "emu/break/step.h"
#include "emu/break/stop.h"
#include "emu/config/sysstate.h"
#include "emu/core/codemenu.h"
#include "emu/core/menuaddr.h"
#include "emu/core/poll.h"
#include "emu/runcontrol.h"
#include "emu/target/map.h"
#include "emu/target/regcmds.h"
#include "emu/transport.h"
#include "win/input/pointer.h"

namespace {

// The on-chip callback follows the back end the configuration chose: the debug module and the
// simulator (which models the debug module's trigger slots) take the Nios II callback; the other
// back ends have no on-chip breakpoints of their own.
void SelectBreakpointCallbacks() {
    BreakProcessorCallbacks &callbacks = BREAK_ProcessorCallbacks();
    // The GDB remote sets the software breakpoints itself, from the list it is handed.
    if (EMU_InterfaceFlags() & EMU_IF_GDB)
        callbacks.software = APP_GdbSoftwareBreakpoints;
    else if (callbacks.software == APP_GdbSoftwareBreakpoints)
        callbacks.software = nullptr;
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

// The simulator reports the trigger slot that stopped the core; on hardware the debug module's
// event word tells it.
void IdentifyStop() {
    const bool simulator = EMU_InterfaceFlags() & (EMU_IF_SIMULATOR | 0x400);
    EMU_StopReasonNios2(simulator ? static_cast<int>(SIM_RunStatus().onchipNumber) : 0);
}

} // namespace

namespace {

// The steps and the code-flow analysis decode through the disassembler engine.
bool DecodeBytes(const ParAddress &address, const std::uint8_t *bytes, std::uint32_t count,
                 std::uint32_t *length, std::uint32_t *flags, std::uint32_t *target) {
    if (count < 4)
        return false;
    DisDecodeRecord record;
    DIS_DecodeInstruction(address, bytes, 0, &record);
    *length = record.length;
    *flags = record.flags;
    *target = record.target;
    return record.length != 0;
}

int DecodeAt(const ParAddress &address, std::uint32_t *length, std::uint32_t *flags) {
    ParAddress at = address;
    DisDecodeRecord record;
    const int status = DIS_ReadAndDecode(&at, nullptr, 0, &record);
    *length = record.length;
    *flags = record.flags;
    return status;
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

    // A stop the main loop's poll accepts drops the temporary breakpoints of Go <address> and of
    // the runs of the steps, as the waits of run control do.
    EMU_PollLayers().refreshBreakpoints = rc.refreshBreakpoints;
    EMU_RunControlNeighbours().clearReachedCode = EMU_DivergeClear;
    EMU_CodeFlowServices().decode = DecodeBytes;
    EmuStepServices &step = EMU_StepServices();
    step.decodeAt = DecodeAt;
    step.stopReason = IdentifyStop;
    Nios2StopServices &nios2 = EMU_Nios2StopServices();
    nios2.identifyStop = BREAK_IdentifyStop;
    nios2.findHitByTriggerWord = BREAK_FindHitByTriggerWord;
    nios2.programOnchipForStep = [] { BREAK_ProgramOnchipForStep(); };
    // A press that starts a new mark forgets what an earlier local menu was opened on.
    WIN_SetPressHook(EMU_ClearMenuAddress);
    // The code windows' breakpoint actions read the breakpoint list through the listing's query.
    EMU_CodeMenuServices().breakpointFlags = LIST_BreakpointFlagPairs;
}
