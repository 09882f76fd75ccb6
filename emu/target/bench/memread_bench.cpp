// EMU_ReadMemory of 1 MiB through the memory-backed test module in null mode (it acknowledges
// without copying), so the time is the read family's and the message layer's own: once in 4-byte
// calls (per-call overhead) and once in whole link blocks (throughput).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/target/memory.h"
#include "testing/fixture.h"
#include "testing/memorymodule.h"

namespace {

constexpr std::uint32_t kMiB = 1u << 20;

void InstallNullModule() {
    QVX_TestResetAll();
    ScriptedLink::Install();
    EMU_SetInterfaceMode(0);
    MemoryModule::Install().null = true;
    EMU_SetSystemMode(EMU_MODE_UP);
}

void BM_ReadMemoryFourByteCalls(benchmark::State &state) {
    InstallNullModule();
    std::vector<std::uint8_t> buffer(kMiB);
    for (auto _ : state) {
        // The scripted link keeps every request; a fresh list per MiB keeps memory flat.
        ScriptedLink::The().requests.clear();
        for (std::uint32_t offset = 0; offset < kMiB; offset += 4)
            if (EMU_ReadMemory(-1, ParAddress{offset, PAR_ACC_DATA, 0}, 4, 4, buffer.data() + offset) != 1) {
                state.SkipWithError("read failed");
                return;
            }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMiB);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (kMiB / 4));
}
BENCHMARK(BM_ReadMemoryFourByteCalls)->Unit(benchmark::kMillisecond);

void BM_ReadMemoryWholeBlocks(benchmark::State &state) {
    InstallNullModule();
    std::vector<std::uint8_t> buffer(kMiB);
    for (auto _ : state) {
        ScriptedLink::The().requests.clear();
        if (EMU_ReadMemory(-1, ParAddress{0, PAR_ACC_DATA, 0}, kMiB, 0, buffer.data()) != 1) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMiB);
}
BENCHMARK(BM_ReadMemoryWholeBlocks)->Unit(benchmark::kMillisecond);

} // namespace
