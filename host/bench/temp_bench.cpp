// Allocation per main-loop turn: the temporary table and the bump pool against plain malloc/free
// of the same sizes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "host/memory.h"

namespace {

// A turn's worth of small and medium requests, as commands and the parser make them.
std::vector<std::size_t> TurnSizes(int count) {
    std::vector<std::size_t> sizes;
    sizes.reserve(count);
    std::size_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245 + 12345;
        sizes.push_back(16 + (state >> 8) % 1008); // 16 to 1023 bytes, kept 8-aligned below
        sizes.back() &= ~std::size_t{7};
    }
    return sizes;
}

void BM_TempAllocPerTurn(benchmark::State &state) {
    const auto sizes = TurnSizes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (std::size_t size : sizes)
            benchmark::DoNotOptimize(HOST_TempAlloc(size));
        HOST_TempFreeAll();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MallocPerTurn(benchmark::State &state) {
    const auto sizes = TurnSizes(static_cast<int>(state.range(0)));
    std::vector<void *> blocks(sizes.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            blocks[i] = std::malloc(sizes[i]);
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void *block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PoolAllocPerTurn(benchmark::State &state) {
    const auto sizes = TurnSizes(static_cast<int>(state.range(0)));
    HostPool *pool = HOST_PoolCreate(0, 0);
    for (auto _ : state) {
        for (std::size_t size : sizes)
            benchmark::DoNotOptimize(HOST_PoolAlloc(&pool, size));
        HOST_PoolReset(&pool);
    }
    HOST_PoolDestroy(&pool);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The temporary table holds 1000 blocks per turn; the pool has no such limit.
BENCHMARK(BM_TempAllocPerTurn)->Arg(100)->Arg(1000);
BENCHMARK(BM_MallocPerTurn)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PoolAllocPerTurn)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace
