// Lookup of sub-components by (uid, index) among many siblings, and the typed access through the cast
// cache that every user of the tree goes through.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "sr/startup.h"
#include "sr/valueaccess.h"

namespace {

struct Tree {
    explicit Tree(std::uint32_t siblings) {
        SR_InitComponentTree(0);
        parent = SR_GetTargetSystemNode();
        for (std::uint32_t i = 0; i < siblings; ++i) {
            SR_EnsureValueU32(parent, i % 7, i / 7);
        }
    }
    ~Tree() { SR_ShutdownComponentTree(); }
    CSRComponent *parent = nullptr;
};

void BM_FindAmongSiblings(benchmark::State &state) {
    const auto siblings = static_cast<std::uint32_t>(state.range(0));
    Tree tree(siblings);
    std::mt19937 random(25);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    for (int i = 0; i < 4096; ++i) {
        const std::uint32_t n = random() % siblings;
        keys.emplace_back(n % 7, n / 7);
    }
    std::size_t at = 0;
    for (auto _ : state) {
        const auto &key = keys[at++ & 4095];
        benchmark::DoNotOptimize(SR_QueryValueU32(tree.parent, key.first, key.second));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindAmongSiblings)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oLogN);

void BM_FreeIndexAmongSiblings(benchmark::State &state) {
    Tree tree(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.parent->FindFreeIndex(3, 0, SR_NONE));
    }
}
BENCHMARK(BM_FreeIndexAmongSiblings)->Arg(100000);

} // namespace
