#include <benchmark/benchmark.h>

#include <cstdint>

#include "emu/target/translation.h"
#include "emu/target/translist.h"
#include "emu/targetmemory.h"

namespace {

// Lookups that hit the hash cache, spread over as many cached blocks as the argument says: the
// time per lookup should not grow with the number of blocks.
void BM_TranslationCacheHit(benchmark::State &state) {
    const auto blocks = static_cast<std::uint32_t>(state.range(0));
    TRANS_FreeList();
    MMU_TargetMemorySeam().translationEnabled = true;
    for (std::uint32_t i = 0; i < blocks; ++i) {
        const std::uint32_t start = i << 13; // a gap between every two entries
        TRANS_AddEntry({start, 0x3F100000u, 0}, {start + 0xFFF, 0x3F100000u, 0},
                       {0x40000000u + start, 0x3F100000u, 0}, {0x40000FFFu + start, 0x3F100000u, 0}, 0);
    }
    TRANS_RebuildIndex();
    MmuTranslationEntry entry;
    for (std::uint32_t i = 0; i < blocks; ++i)
        MMU_TranslateCached(&entry, {std::uint64_t(i) << 13, 0x3F100000u, 0}, 0);
    std::uint32_t i = 0;
    for (auto _ : state) {
        MMU_TranslateCached(&entry, {(std::uint64_t(i % blocks) << 13) + 0x10, 0x3F100000u, 0}, 0);
        benchmark::DoNotOptimize(entry);
        ++i;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    TRANS_FreeList();
}
BENCHMARK(BM_TranslationCacheHit)->Arg(16)->Arg(256)->Arg(2048);

// The memory layer's path: the one-entry cache in front of the hash cache.
void BM_TranslateForAccessSameBlock(benchmark::State &state) {
    TRANS_FreeList();
    MMU_TargetMemorySeam().translationEnabled = true;
    std::uint32_t offset = 0;
    ParAddress physical;
    std::uint32_t left = 0;
    for (auto _ : state) {
        MMU_TranslateForAccess({offset & 0xFFFFu, 0x3F100000u, 0}, &physical, nullptr, &left);
        benchmark::DoNotOptimize(physical);
        offset += 4;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TranslateForAccessSameBlock);

} // namespace
