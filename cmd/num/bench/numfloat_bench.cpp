// Software-float operations beside the host's native double for the same work.
#include "cmd/num/floattext.h"
#include "cmd/num/numfloat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr size_t kValues = 1024;

const std::vector<double> &Doubles() {
    static const std::vector<double> values = [] {
        std::mt19937_64 engine(1);
        std::uniform_real_distribution<double> mantissa(1.0, 10.0);
        std::uniform_int_distribution<int> exponent(-30, 30);
        std::vector<double> v(kValues);
        for (double &d : v)
            d = mantissa(engine) * std::pow(10.0, exponent(engine)) * (engine() & 1 ? -1 : 1);
        return v;
    }();
    return values;
}

const std::vector<NumFloat> &Floats() {
    static const std::vector<NumFloat> values = [] {
        std::vector<NumFloat> v(kValues);
        for (size_t i = 0; i < kValues; ++i)
            NUM_FloatFromDouble(&v[i], Doubles()[i]);
        return v;
    }();
    return values;
}

template <NumFloat *(*Op)(NumFloat *, NumFloat, NumFloat)> void BM_NumFloat(benchmark::State &state) {
    const auto &v = Floats();
    size_t i = 0;
    NumFloat r;
    for (auto _ : state) {
        Op(&r, v[i], v[(i + 1) & (kValues - 1)]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kValues - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumFloat<NUM_FloatAdd>)->Name("NumFloat/add");
BENCHMARK(BM_NumFloat<NUM_FloatMultiply>)->Name("NumFloat/multiply");
BENCHMARK(BM_NumFloat<NUM_FloatDivide>)->Name("NumFloat/divide");

template <int Op> void BM_Double(benchmark::State &state) {
    const auto &v = Doubles();
    size_t i = 0;
    for (auto _ : state) {
        double a = v[i], b = v[(i + 1) & (kValues - 1)];
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        double r = Op == 0 ? a + b : Op == 1 ? a * b : b / a;
        benchmark::DoNotOptimize(r);
        i = (i + 1) & (kValues - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Double<0>)->Name("double/add");
BENCHMARK(BM_Double<1>)->Name("double/multiply");
BENCHMARK(BM_Double<2>)->Name("double/divide");

void BM_NumFloatToText(benchmark::State &state) {
    const auto &v = Floats();
    char buf[NUM_FLOAT_TEXT_MAX];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NUM_FloatToTextEx(buf, v[i], 17, 0));
        i = (i + 1) & (kValues - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumFloatToText)->Name("NumFloat/to_text");

void BM_DoubleToText(benchmark::State &state) {
    const auto &v = Doubles();
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.17g", v[i]));
        i = (i + 1) & (kValues - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoubleToText)->Name("double/to_text");

const std::vector<std::vector<char>> &Texts() {
    static const std::vector<std::vector<char>> texts = [] {
        std::vector<std::vector<char>> t(kValues, std::vector<char>(40));
        for (size_t i = 0; i < kValues; ++i)
            std::snprintf(t[i].data(), t[i].size(), "%.17e", Doubles()[i]);
        return t;
    }();
    return texts;
}

void BM_NumFloatFromText(benchmark::State &state) {
    const auto &t = Texts();
    NumFloat r;
    const char *end;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(NUM_FloatFromText(t[i].data(), &r, &end));
        i = (i + 1) & (kValues - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumFloatFromText)->Name("NumFloat/from_text");

void BM_DoubleFromText(benchmark::State &state) {
    const auto &t = Texts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strtod(t[i].data(), nullptr));
        i = (i + 1) & (kValues - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoubleFromText)->Name("double/from_text");

} // namespace
