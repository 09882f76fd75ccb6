#include "win/output/format.h"
#include "win/output/textutil.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// One typical dump line: address, eight hex words and a decimal count.
void BM_FormatDumpLine(benchmark::State &state) {
    char line[128];
    std::uint32_t base = 0x10000000;
    for (auto _ : state) {
        int n = WIN_FormatHex32(line, base);
        line[n++] = ' ';
        for (std::uint32_t i = 0; i < 8; ++i) {
            n += WIN_FormatHex32(line + n, base * 2654435761u + i);
            line[n++] = ' ';
        }
        n += WIN_FormatCount10(line + n, static_cast<std::int64_t>(base) * 1000);
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(n);
        base += 32;
    }
}
BENCHMARK(BM_FormatDumpLine);

void BM_PrintPercentBars(benchmark::State &state) {
    WinCell cells[64];
    std::int32_t value = 0;
    for (auto _ : state) {
        WIN_SeamOutputToCells(cells, 64);
        WIN_PrintPercentBar(nullptr, value, 20, 22, (value & 1) != 0);
        value = (value + 7919) % 100001;
        benchmark::DoNotOptimize(cells);
    }
}
BENCHMARK(BM_PrintPercentBars);

void BM_MatchAbbreviation(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(WIN_MatchAbbreviation("y.l", "sYmbol.List", '.'));
        benchmark::DoNotOptimize(WIN_MatchWildcard("Buffer_Overflow_Counter", "*f?r*count*", 0));
    }
}
BENCHMARK(BM_MatchAbbreviation);

} // namespace
