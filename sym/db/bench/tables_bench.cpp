// The table generation after a load of 1, 5 and 20 million synthetic symbols, first load and a
// second load above it, against a plain std::sort of the same pointers; and SYM_FindSymbolAt per
// second for ascending addresses (the listing case, served by the cache) and random ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/gentables.h"
#include "sym/db/lookup.h"
#include "sym/db/store.h"

namespace {

constexpr std::uint32_t kStride = 0x40;

// A load of count functions from base on, in shuffled list order (what a first pass of a loader
// may leave) or ascending.
std::vector<SymbolRecord *> Load(std::uint32_t base, int count, bool shuffled) {
    SYM_NewLoadContext(false);
    std::vector<std::uint32_t> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
    if (shuffled)
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
    std::vector<SymbolRecord *> made;
    made.reserve(order.size());
    char name[16];
    for (std::uint32_t i : order) {
        SymbolRecord t{};
        t.kind = SYM_KIND_FUNCTION;
        t.start = base + i * kStride;
        t.end = t.start + kStride / 2;
        t.access = 0x11100000u;
        const int length = std::snprintf(name, sizeof name, "f%07x", (i * 2654435761u) & 0xFFFFFFF);
        made.push_back(&SYM_NewFunctionNamed(&t, name, static_cast<std::size_t>(length))->head);
    }
    return made;
}

void BM_GenerateFirstLoad(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QVX_ResetAll();
        Load(0x1000, count, true);
        state.ResumeTiming();
        SymGenerateTables();
        SYM_FinishTypeSort();
    }
    QVX_ResetAll();
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_GenerateSecondLoadAbove(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QVX_ResetAll();
        Load(0x1000, count / 2, true);
        SymGenerateTables();
        Load(0x1000 + static_cast<std::uint32_t>(count / 2) * kStride, count / 2, false);
        state.ResumeTiming();
        SymGenerateTables();
        SYM_FinishTypeSort();
    }
    QVX_ResetAll();
    state.SetItemsProcessed(state.iterations() * count);
}

bool Before(const SymbolRecord *a, const SymbolRecord *b) {
    return a->start != b->start ? a->start < b->start : SYM_CompareSymbolTie(a, b) < 0;
}

// A sorted first load with a second one above it appended, as the all-symbols table holds them
// before the second generation sorts it.
std::vector<SymbolRecord *> SecondLoadCells(int count) {
    QVX_ResetAll();
    std::vector<SymbolRecord *> made = Load(0x1000, count / 2, true);
    std::sort(made.begin(), made.end(), Before);
    const std::vector<SymbolRecord *> above =
        Load(0x1000 + static_cast<std::uint32_t>(count / 2) * kStride, count / 2, false);
    made.insert(made.end(), above.begin(), above.end());
    return made;
}

// Sorts copies of the cells again and again.
template <typename Sort>
void SortCopies(benchmark::State &state, const std::vector<SymbolRecord *> &made, Sort sort) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SymbolRecord *> cells = made;
        state.ResumeTiming();
        sort(cells);
    }
    QVX_ResetAll();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(made.size()));
}

void StdSort(std::vector<SymbolRecord *> &cells) {
    std::sort(cells.begin(), cells.end(), Before);
}

// The same pointers as the generation sorts, in the same list order.
void BM_StdSortFirstLoad(benchmark::State &state) {
    QVX_ResetAll();
    SortCopies(state, Load(0x1000, static_cast<int>(state.range(0)), true), StdSort);
}

void BM_StdSortSecondLoadAbove(benchmark::State &state) {
    SortCopies(state, SecondLoadCells(static_cast<int>(state.range(0))), StdSort);
}

// The address sort of the generation alone on the same cells: the run merge's share.
void BM_AddressSortSecondLoadAbove(benchmark::State &state) {
    SortCopies(state, SecondLoadCells(static_cast<int>(state.range(0))),
               [](std::vector<SymbolRecord *> &cells) {
                   SYM_SortAddressRuns(cells.data(), static_cast<int>(cells.size()), SYM_CompareSymbolTie);
               });
}

void Lookups(benchmark::State &state, bool ascending) {
    const int count = static_cast<int>(state.range(0));
    QVX_ResetAll();
    Load(0x1000, count, true);
    SymGenerateTables();
    const std::uint32_t span = static_cast<std::uint32_t>(count) * kStride;
    std::mt19937 rng(3);
    std::uint32_t offset = 0;
    for (auto _ : state) {
        offset = ascending ? (offset + 4) % span : static_cast<std::uint32_t>(rng() % span);
        const ParAddress a{0x1000u + offset, 0x11100000u, 0};
        benchmark::DoNotOptimize(SYM_FindSymbolAt(&a));
    }
    QVX_ResetAll();
    state.SetItemsProcessed(state.iterations());
}

void BM_FindSymbolAtAscending(benchmark::State &state) {
    Lookups(state, true);
}
void BM_FindSymbolAtRandom(benchmark::State &state) {
    Lookups(state, false);
}

// A load of count line records of one file from base on, sorted and completed as a loader leaves
// them.
void LineLoad(std::uint32_t base, int count) {
    SymLoadContext *c = SYM_NewLoadContext(false);
    SymSourceFile *file = SYM_NewSourceFile("/src/big.c", 10);
    for (int i = 0; i < count; ++i) {
        SymLineRecord t{};
        t.start = base + static_cast<std::uint32_t>(i) * 8;
        t.end = t.start - 1;
        t.line = i + 1;
        t.sourceFile = file;
        SYM_AddLineRecord(&t);
    }
    SYM_SortLoadedSymbols(c, 0);
}

// The merge of a second load's lines above the first: the line table is extended and its runs
// concatenated, then the line chains are rebuilt.
void BM_LineTableSecondLoadAbove(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QVX_ResetAll();
        LineLoad(0x1000, count / 2);
        SymGenerateTables();
        LineLoad(0x1000 + static_cast<std::uint32_t>(count / 2) * 8, count / 2);
        state.ResumeTiming();
        SymGenerateTables();
    }
    QVX_ResetAll();
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_LineTableSecondLoadAbove)
    ->Arg(1000000)
    ->Arg(5000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_GenerateFirstLoad)
    ->Arg(1000000)
    ->Arg(5000000)
    ->Arg(20000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_StdSortFirstLoad)
    ->Arg(1000000)
    ->Arg(5000000)
    ->Arg(20000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_GenerateSecondLoadAbove)
    ->Arg(1000000)
    ->Arg(5000000)
    ->Arg(20000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_StdSortSecondLoadAbove)
    ->Arg(1000000)
    ->Arg(5000000)
    ->Arg(20000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_AddressSortSecondLoadAbove)
    ->Arg(1000000)
    ->Arg(5000000)
    ->Arg(20000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_FindSymbolAtAscending)->Arg(1000000);
BENCHMARK(BM_FindSymbolAtRandom)->Arg(1000000);
