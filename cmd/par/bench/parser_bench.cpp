// Expressions parsed and evaluated per second, for integer, address-range and float mixes.
#include <benchmark/benchmark.h>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/parser.h"
#include "host/error.h"

namespace {

void Run(benchmark::State &state, const char *const *texts, size_t count) {
    CBF_Reset();
    CBF_SetRadixSetting(0x10);
    NUM_NarrowMode() = 1;
    PAR_ResetState();
    PAR_AddressResetState();
    size_t i = 0;
    for (auto _ : state) {
        uint32_t type = PAR_ParseText(texts[i], PAR_TYPE_ALL_VALUES | PAR_TYPE_EMPTY, 0);
        benchmark::DoNotOptimize(type);
        i = (i + 1) % count;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

const char *const kIntegers[] = {"1+2*3",          "(0x1000+0x20)*4-1", "100.%7.", "~0xFF&0x1234|0y1010",
                                 "(5--1)&&(0--3)", "3==(1--5)"};
const char *const kAddressRanges[] = {"P:0x100--0x1FF", "D:0x1000++0xFF", "(D:0x10--0x20)||(D:0x30--0x40)",
                                      "P:0x1000+0x20", "P:0x200-P:0x100"};
const char *const kFloats[] = {"1.5*2.25", "3.14159/2.0+1.0", "1.e5-0.5", "2.5==2.5"};
const char *const kMixed[] = {"1+2*3",           "P:0x100--0x1FF", "1.5*2.25",
                              "\"abc\"+\"def\"", "10ms+5us",       "(D:0x10--0x20)&&(D:0x18--0x30)"};

} // namespace

static void BM_IntegerExpressions(benchmark::State &s) {
    Run(s, kIntegers, std::size(kIntegers));
}
static void BM_AddressRangeExpressions(benchmark::State &s) {
    Run(s, kAddressRanges, std::size(kAddressRanges));
}
static void BM_FloatExpressions(benchmark::State &s) {
    Run(s, kFloats, std::size(kFloats));
}
static void BM_MixedExpressions(benchmark::State &s) {
    Run(s, kMixed, std::size(kMixed));
}

BENCHMARK(BM_IntegerExpressions);
BENCHMARK(BM_AddressRangeExpressions);
BENCHMARK(BM_FloatExpressions);
BENCHMARK(BM_MixedExpressions);
