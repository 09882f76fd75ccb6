// Big-integer add, multiply and divide at several lengths beside the host's native integers.
#include "cmd/num/bigint.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

NumBigInt RandomValue(unsigned words, uint64_t seed) {
    std::mt19937_64 engine(seed);
    NumBigInt v;
    v.length = words * 8;
    v.flags = NUM_BIG_UNSIGNED;
    for (unsigned i = 0; i < words; ++i) {
        NUM_BigSetWord(&v, i, engine());
    }
    return v;
}

enum class Op { Add, Multiply, Divide };

template <Op op> void BM_Big(benchmark::State &state) {
    auto words = static_cast<unsigned>(state.range(0));
    // Operand lengths chosen so that products and quotients stay within the record.
    unsigned bWords = op == Op::Add ? words : (words + 1) / 2;
    NumBigInt a = RandomValue(words, 1), b = RandomValue(bWords, 2), out;
    for (auto _ : state) {
        if constexpr (op == Op::Add) {
            NUM_BigAdd(&out, &a, &b);
        } else if constexpr (op == Op::Multiply) {
            NUM_BigMultiplyUnsigned(&out, &b, &b);
        } else {
            NUM_BigDivModUnsigned(&out, &a, &b, nullptr);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Big<Op::Add>)->Arg(1)->Arg(2)->Arg(8)->Arg(33);
BENCHMARK(BM_Big<Op::Multiply>)->Arg(1)->Arg(2)->Arg(8)->Arg(33);
BENCHMARK(BM_Big<Op::Divide>)->Arg(1)->Arg(2)->Arg(8)->Arg(33);

void BM_BigDecimalText(benchmark::State &state) {
    NumBigInt a = RandomValue(static_cast<unsigned>(state.range(0)), 3);
    char buffer[NUM_BIG_DECIMAL_TEXT_SIZE];
    for (auto _ : state) {
        benchmark::DoNotOptimize(NUM_BigToDecimalText(&a, buffer, false));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BigDecimalText)->Arg(1)->Arg(33);

template <typename T, Op op> void BM_Native(benchmark::State &state) {
    T a = static_cast<T>(0x123456789ABCDEF1ull) * 977, b = static_cast<T>(0x0FEDCBA987654321ull);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        T r;
        if constexpr (op == Op::Add) {
            r = a + b;
        } else if constexpr (op == Op::Multiply) {
            r = a * b;
        } else {
            r = a / b;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Native<uint64_t, Op::Add>);
BENCHMARK(BM_Native<uint64_t, Op::Multiply>);
BENCHMARK(BM_Native<uint64_t, Op::Divide>);
BENCHMARK(BM_Native<unsigned __int128, Op::Add>);
BENCHMARK(BM_Native<unsigned __int128, Op::Multiply>);
BENCHMARK(BM_Native<unsigned __int128, Op::Divide>);
BENCHMARK(BM_Native<double, Op::Add>);
BENCHMARK(BM_Native<double, Op::Multiply>);
BENCHMARK(BM_Native<double, Op::Divide>);

} // namespace
