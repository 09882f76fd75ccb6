#include "win/menu/icons.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

IconPixels IconWithCodes(int codes) {
    const std::string all = std::string(ICON_PaletteRows[0]) + ICON_PaletteRows[1] + ICON_PaletteRows[2];
    std::mt19937 rng(7);
    IconPixels icon;
    for (int i = 0; i < 256; ++i)
        icon[static_cast<std::size_t>(i)] = all[static_cast<std::size_t>(i < codes ? i : rng() % codes)];
    std::shuffle(icon.begin(), icon.end(), rng);
    return icon;
}

// The palette-order search dominates: codes! orders up to the bound of measured permutations.
void BM_EncodeSignature(benchmark::State &state) {
    const IconPixels icon = IconWithCodes(static_cast<int>(state.range(0)));
    char out[ICON_SIGNATURE_BUFFER];
    for (auto _ : state)
        benchmark::DoNotOptimize(ICON_EncodeSignature(out, icon));
}
BENCHMARK(BM_EncodeSignature)->Arg(4)->Arg(8)->Arg(31)->Unit(benchmark::kMillisecond);

void BM_DecodeSignature(benchmark::State &state) {
    const IconPixels icon = IconWithCodes(8);
    char signature[ICON_SIGNATURE_BUFFER];
    ICON_EncodeSignature(signature, icon);
    IconPixels decoded;
    for (auto _ : state) {
        std::string copy(signature + 1);
        ICON_DecodeSignature(decoded, copy.data());
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeSignature);

} // namespace
