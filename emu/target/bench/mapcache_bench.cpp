// Attribute queries of the memory map with 1,000 ranges (in address order and scattered), and reads
// of 4 bytes answered by the memory cache against the same reads sent to the test module.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/target/map.h"
#include "emu/target/memcache.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "testing/fixture.h"
#include "testing/memorymodule.h"

namespace {

void ThousandRanges() {
    QVX_TestResetAll();
    for (std::uint64_t i = 0; i < 500; ++i)
        MAP_ApplyAttribute(false, i * 0x100, i * 0x100 + 0x7F, MAP_ATTR_VOLATILE, MAP_ATTR_VOLATILE);
}

void BM_MapAttributesWalkingUp(benchmark::State &state) {
    ThousandRanges();
    std::uint64_t a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EMU_GetMapAttributes(ParAddress{a, MAP_ACCESS_WORD, 0}));
        a = (a + 0x10) % 0x20000;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MapAttributesWalkingUp);

void BM_MapAttributesScattered(benchmark::State &state) {
    ThousandRanges();
    std::mt19937 random(1);
    std::vector<std::uint64_t> addresses(4096);
    for (std::uint64_t &a : addresses)
        a = random() % 0x20000;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EMU_GetMapAttributes(ParAddress{addresses[i], MAP_ACCESS_WORD, 0}));
        i = (i + 1) % addresses.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MapAttributesScattered);

void Read(benchmark::State &state, std::uint32_t flags) {
    QVX_TestResetAll();
    ScriptedLink::Install();
    EMU_SetInterfaceMode(0);
    MemoryModule::Install().Fill(0x1000, std::vector<std::uint8_t>(4096, 0x5A));
    EMU_SetSystemMode(EMU_MODE_UP);
    std::uint8_t buffer[4];
    const ParAddress a{0x1010, PAR_ACC_DATA, 0};
    // The first read builds the cache's tables and fills the line: not what is measured.
    EMU_ReadMemoryEx(-1, a, 4, 0, buffer, flags);
    std::size_t sent = 0;
    for (auto _ : state) {
        ScriptedLink::The().requests.clear();
        if (EMU_ReadMemoryEx(-1, a, 4, 0, buffer, flags) != 1) {
            state.SkipWithError("the read failed");
            return;
        }
        sent += ScriptedLink::The().requests.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["requests"] = static_cast<double>(sent);
    state.counters["misses"] = EMU_CacheStatistics().misses;
}

void BM_ReadCacheHit(benchmark::State &state) {
    Read(state, EMU_MAF_CACHE);
}
BENCHMARK(BM_ReadCacheHit);

void BM_ReadDirect(benchmark::State &state) {
    Read(state, 0);
}
BENCHMARK(BM_ReadDirect);

} // namespace
