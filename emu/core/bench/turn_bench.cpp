// Main-loop turns per second with the debugger core as the program's debugger and the system Up
// on the transport without hardware, beside the cost of the core's per-turn hook and of a state
// poll sent every turn. The counter "polls" is state-poll messages per turn: the periodic poll is
// rate-limited, so an idle turn sends almost none and is not dominated by it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "cmd/device.h"
#include "emu/connmode.h"
#include "emu/core/corestate.h"
#include "emu/core/devtable.h"
#include "emu/core/poll.h"
#include "emu/core/sysmode.h"
#include "emu/message.h"
#include "emu/transport.h"
#include "host/mainloop.h"
#include "testing/fixture.h"

namespace {

// The state the program reaches at start with "HBX=VIEWER", then the mode switch to Up.
bool BringUp(benchmark::State &state) {
    QVX_TestResetAll();
    // The connection mode the "HBX=VIEWER" section is accepted with: the debugger start selects it.
    char error[128] = {};
    if (!EMU_AcceptConnectionMode(11, "VIEWER", "", error, sizeof error)) {
        state.SkipWithError(error);
        return false;
    }
    char message[256] = {};
    if (!DEV_StartDevices(message, sizeof message)) {
        state.SkipWithError(message);
        return false;
    }
    EMU_SwitchSystemMode(EMU_MODE_UP);
    if (EMU_SystemMode() != EMU_MODE_UP) {
        state.SkipWithError("the mode switch left the system below Up");
        return false;
    }
    return true;
}

// Runs the work once per iteration with the system Up; "polls" is messages sent per iteration.
template <class Work> void Measure(benchmark::State &state, Work work) {
    if (!BringUp(state))
        return;
    const std::uint64_t before = EMU_MsgSentCount();
    for (auto _ : state)
        work();
    state.SetItemsProcessed(state.iterations());
    state.counters["polls"] = benchmark::Counter(static_cast<double>(EMU_MsgSentCount() - before) /
                                                 static_cast<double>(state.iterations()));
    QVX_TestResetAll();
}

void BM_IdleMainLoopTurn(benchmark::State &state) {
    Measure(state, HOST_MainLoopTurn);
}

void BM_DeviceTurnHook(benchmark::State &state) {
    Measure(state, DEV_TurnHook);
}

// What every turn would cost if the poll were not rate-limited.
void BM_StatePollEveryTurn(benchmark::State &state) {
    Measure(state, [] { benchmark::DoNotOptimize(EMU_PollState(EMU_POLL_PERIODIC)); });
}

} // namespace

BENCHMARK(BM_IdleMainLoopTurn);
BENCHMARK(BM_DeviceTurnHook);
BENCHMARK(BM_StatePollEveryTurn);
