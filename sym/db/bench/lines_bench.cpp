// Line lookups per second for ascending addresses (the mixed listing case: one table search per
// line record, the cache answers the rest) against random ones, and the build of the per-file line
// tables of a program with a million line records in a hundred files.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/gentables.h"
#include "sym/db/linelookup.h"
#include "sym/db/srcfile.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"

namespace {

constexpr std::uint32_t kRowBytes = 8;
constexpr int kFiles = 100;

// count rows of kRowBytes each from 0x1000 on, spread over the files in runs of ten lines.
std::uint32_t LoadRows(int count) {
    QVX_ResetAll();
    SYM_NewLoadContext(false);
    std::vector<SymSourceFile *> files;
    for (int f = 0; f < kFiles; ++f) {
        const std::string path = "/src/file" + std::to_string(f) + ".c";
        files.push_back(SYM_NewSourceFile(path.c_str(), path.size()));
    }
    for (int i = 0; i < count; ++i) {
        SymLineRecord t{};
        t.start = 0x1000 + static_cast<std::uint32_t>(i) * kRowBytes;
        t.end = t.start + kRowBytes - 1;
        t.line = 1 + i / 10 / kFiles * 10 + i % 10;
        t.firstColumn = t.lastColumn = -1;
        t.textOffset = -1;
        t.sourceFile = files[static_cast<std::size_t>(i / 10 % kFiles)];
        SYM_AddLineRecord(&t);
    }
    SymGenerateTables();
    return 0x1000 + static_cast<std::uint32_t>(count) * kRowBytes;
}

void BM_BuildFileLineTables(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        LoadRows(count);
        state.ResumeTiming();
        SYM_ResolvePendingLineTables();
    }
    QVX_ResetAll();
    state.SetItemsProcessed(state.iterations() * count);
}

void LookUp(benchmark::State &state, bool ascending) {
    const std::uint32_t end = LoadRows(static_cast<int>(state.range(0)));
    SYM_ResolvePendingLineTables();
    std::mt19937 rng(3);
    std::uint32_t offset = 0x1000;
    std::int64_t found = 0;
    for (auto _ : state) {
        offset = ascending ? (offset + 2 >= end ? 0x1000 : offset + 2) : 0x1000 + rng() % (end - 0x1000);
        int lines = 0;
        const ParAddress address{offset, 0, 0};
        found += SYM_FindLineAtAddress(&address, &lines, 0) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    QVX_ResetAll();
    state.SetItemsProcessed(state.iterations());
}
void BM_FindLineAtAddressAscending(benchmark::State &state) {
    LookUp(state, true);
}
void BM_FindLineAtAddressRandom(benchmark::State &state) {
    LookUp(state, false);
}

} // namespace

BENCHMARK(BM_BuildFileLineTables)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindLineAtAddressAscending)->Arg(1000000);
BENCHMARK(BM_FindLineAtAddressRandom)->Arg(1000000);
