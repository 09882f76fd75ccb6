// Run control of the simulator host. The run state itself is the simulator target's (shared with
// its run loop); this module moves it and calls the models around it.

#include "backends/simul/simrun.h"

#include "backends/simul/simcores.h"
#include "backends/simul/simmem.h"
#include "backends/simul/simmodels.h"
#include "backends/simul/simports.h"
#include "backends/simul/simtime.h"
#include "cpu/iss.h"
#include "cpu/simtarget.h"
#include "emu/services.h"
#include "host/screenlink.h"
#include "host/zrtl/resetreg.h"

namespace {

struct SimRunState {
    bool wasRunning = false;
    int sliceCountdown = 0;
    bool firstSlice = false;
    std::uint32_t sliceMs = 0;
};
SimRunState g;

void ResetSimRun() {
    g = SimRunState{};
}
QVX_REGISTER_RESET(ResetSimRun, QVX_RESET_SUBSYSTEM)

} // namespace

void SIM_StartRun() {
    if (SIM_RebuildRequested())
        SIM_RebuildAttributeMap();
    for (int i = 0; i < SIM_CoreCount(); ++i) {
        IssContext *ctx = SIM_Core(i);
        ctx->stopRequested = 0;
        SIM_ResetCoreModel(ctx);
    }
    SimRunStatus &st = SIM_RunStatus();
    st.stopCore = 0xFFFF;
    st.stopReason = 0;
    st.running = 1;
    ISS_RunState() = ISS_RUN_RUNNING;
    g.firstSlice = true;
    g.sliceCountdown = 2;
    g.wasRunning = false;
    SIMUL_SetRunning(true);
    SIMUL_CallGoCallbacks();
}

void SIM_StopSimulation() {
    SimRunStatus &st = SIM_RunStatus();
    g.wasRunning = g.wasRunning || st.running;
    st.running = 0;
    st.singleCore = 0;
    ISS_RunState() = ISS_RUN_STOPPED;
    SIMUL_SetRunning(false);
    SIMUL_CallBreakCallbacks();
}

void SIM_StopAll() {
    SIM_StopSimulation();
}

void SIM_RequestStop(IssContext *ctx, int reason) {
    ctx->stopRequested = 1;
    if (ctx->runMode != 0)
        return;
    SimulCoreMemory *memory = SIM_CoreMemory(ctx);
    if (memory) {
        memory->stopping = 1;
        if (memory->hold)
            return;
    }
    SimRunStatus &st = SIM_RunStatus();
    st.stopCore = ctx->coreId;
    if (reason != 0)
        st.stopReason = reason;
    SIM_StopSimulation();
}

bool SIM_TakeWasRunning() {
    const bool was = g.wasRunning;
    g.wasRunning = false;
    return was;
}

void SIM_EndSlice() {
    ISS_RunState() = ISS_RUN_STOPPED;
}

bool SIM_Running() {
    return SIM_RunStatus().running != 0;
}

void SIM_RecheckInputs() {
    if (ISS_RunState() == ISS_RUN_RUNNING)
        ISS_RunState() = ISS_RUN_REEVALUATE;
}

std::uint32_t SIM_SliceStart(std::uint32_t flags) {
    const bool running = SIM_Running();
    if (running && SIM_RebuildRequested())
        SIM_RebuildAttributeMap();
    g.sliceCountdown = 2;
    g.firstSlice = !(flags & 0x40);
    SIMUL_PaceSliceStart();
    if (!running)
        return 0;
    ISS_RunState() = ISS_RUN_RUNNING;
    return EMU_TimeNowMs();
}

bool SIM_KeepRunning(std::uint32_t sliceStart) {
    if (!SIM_Running() || ISS_RunState() == ISS_RUN_STOPPED)
        return false;
    if (g.sliceCountdown != 0) {
        if (--g.sliceCountdown != 0)
            return true;
        if (g.firstSlice) {
            g.firstSlice = false;
            return false;
        }
    }
    if (HOST_IsScreenOff())
        return !EMU_TimeReached(sliceStart + 1);
    return !EMU_TimeoutOrBreak(sliceStart + (g.sliceMs ? g.sliceMs : 10));
}

void SIM_RealTimeThrottle() {
    SIMUL_PaceSliceEnd();
}

void SIM_SetSliceMs(std::uint32_t ms) {
    g.sliceMs = ms;
}

void SIM_ResetHost(int subCode) {
    SIMUL_ResetTime(subCode != 0);
    SIM_ResetMemory();
    SIM_ResetPorts();
    SIM_RebuildPortIndex();
    if (subCode != 0) {
        SIMUL_WriteProcessorWords(ISS_CpuConfig().bigEndian);
        SIMUL_CallResetCallbacks();
    }
}
