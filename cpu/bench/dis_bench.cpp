// Instructions disassembled per second: with text, decode only, and through the decode cache cold
// (invalidated before every sweep) and warm (a listing of 1,000 unchanged instructions drawn again);
// assembler lines per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cpu/disengine.h"
#include "cpu/nios2asm.h"

namespace {

constexpr int kRows = 1000;

// A mix of instruction classes, as code has them.
std::vector<std::uint8_t> Code() {
    const std::uint32_t words[] = {0x0001883A, 0x00C5883A, 0x00BFFFC4, 0xDF000817, 0x10FFFE1E,
                                   0x00001006, 0x01000100, 0xF800283A, 0x1880000C, 0x18C0004C};
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < kRows; ++i) {
        const std::uint32_t w = words[i % 10] ^ (static_cast<std::uint32_t>(i) << 22 & 0x07C00000u);
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    }
    return bytes;
}

void BM_DisassembleLine(benchmark::State &state) {
    const std::vector<std::uint8_t> code = Code();
    char first[256], second[256];
    DisDecodeRecord record;
    for (auto _ : state)
        for (int i = 0; i < kRows; ++i)
            DIS_DisassembleLine(ParAddress{0x1000u + 4u * i, 0, 0}, &code[4 * i], 0, first, sizeof first,
                                second, sizeof second, &record);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DisassembleLine);

void BM_DecodeOnly(benchmark::State &state) {
    const std::vector<std::uint8_t> code = Code();
    DisDecodeRecord record;
    for (auto _ : state)
        for (int i = 0; i < kRows; ++i)
            DIS_DecodeInstruction(ParAddress{0x1000u + 4u * i, 0, 0}, &code[4 * i], 0, &record);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DecodeOnly);

void BM_CacheCold(benchmark::State &state) {
    const std::vector<std::uint8_t> code = Code();
    for (auto _ : state) {
        DIS_InvalidateCache();
        for (int i = 0; i < kRows; ++i)
            benchmark::DoNotOptimize(DIS_GetCachedLine(ParAddress{0x1000u + 4u * i, 0, 0}, &code[4 * i], 0));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CacheCold);

void BM_CacheWarm(benchmark::State &state) {
    const std::vector<std::uint8_t> code = Code();
    DIS_InvalidateCache();
    for (auto _ : state)
        for (int i = 0; i < kRows; ++i)
            benchmark::DoNotOptimize(DIS_GetCachedLine(ParAddress{0x1000u + 4u * i, 0, 0}, &code[4 * i], 0));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CacheWarm);

void BM_AssembleRegisterLine(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ASM_AssembleText("add r2,r3,r4", 0x1000));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AssembleRegisterLine);

} // namespace
