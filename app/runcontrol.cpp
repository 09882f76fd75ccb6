#include "app/runcontrol.h"

#include "cpu/disengine.h"
#include "cpu/nios2step.h"
#include "emu/break/codeflow.h"
#include "emu/break/diverge.h"
#include "emu/break/runctl.h"
#include "emu/break/software.h"
#include "emu/break/step.h"
#include "emu/core/poll.h"
#include "emu/runcontrol.h"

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
    // The stop is evaluated with the program's own instructions in memory; the refresh after an
    // accepted stop also drops the temporary breakpoints.
    rc.afterStop = [] {
        BREAK_AfterStop(false);
        EMU_StopReasonNios2(0);
    };
    rc.refreshBreakpoints = [] {
        BREAK_AfterStop(true);
        return 1;
    };
    // A stop the main loop's poll accepts drops the temporary breakpoints of Go <address> and of
    // the runs of the steps, as the waits of run control do.
    EMU_PollLayers().refreshBreakpoints = rc.refreshBreakpoints;
    EMU_RunControlNeighbours().clearReachedCode = EMU_DivergeClear;
    EMU_CodeFlowServices().decode = DecodeBytes;
    EmuStepServices &step = EMU_StepServices();
    step.decodeAt = DecodeAt;
    step.stopReason = [] { EMU_StopReasonNios2(0); };
}
