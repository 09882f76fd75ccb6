// Messages per second through allocation, send and completion, on the transport without hardware
// and on a transport that answers at once, with the link lock inactive and active. The counter
// "allocs" is heap allocations per message: the layer reuses its slots.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "emu/linklock.h"
#include "emu/message.h"
#include "emu/transport.h"
#include "testing/alloccount.h"

namespace {

int AnswerAtOnce(EmuMessage *message, int) {
    message->bytes[EMU_MSG_STATUS] = 1;
    return EMU_MSG_HEADER;
}

void Run(benchmark::State &state, EmuTransportFn transport, bool locked) {
    EMU_ResetMessages();
    EMU_ResetTransports();
    EMU_ResetLinkLock();
    EMU_SetInterfaceMode(EMU_IF_NO_HARDWARE);
    if (transport)
        EMU_SetTransport(transport);
    if (locked)
        EMU_LinkLockSetup();
    const long before = QVX_Allocations();
    for (auto _ : state) {
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[EMU_MSG_CODE] = 2; // state poll
        EMU_MsgSend(m, EMU_MSG_HEADER, 16);
        benchmark::DoNotOptimize(EMU_MsgComplete(m));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(QVX_Allocations() - before) /
                                                  static_cast<double>(state.iterations()));
    EMU_ResetLinkLock();
}

void BM_NoHardware(benchmark::State &state) {
    Run(state, nullptr, false);
}
void BM_NoHardwareLocked(benchmark::State &state) {
    Run(state, nullptr, true);
}
void BM_NullTransport(benchmark::State &state) {
    Run(state, AnswerAtOnce, false);
}
void BM_NullTransportLocked(benchmark::State &state) {
    Run(state, AnswerAtOnce, true);
}

BENCHMARK(BM_NoHardware);
BENCHMARK(BM_NoHardwareLocked);
BENCHMARK(BM_NullTransport);
BENCHMARK(BM_NullTransportLocked);

} // namespace
