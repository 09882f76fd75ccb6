// Name lookups and path resolutions per second on a program of a million symbols: 1000 modules of
// 1000 functions, every function name unique, plus a leading-underscore twin of every tenth one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/gentables.h"
#include "sym/db/store.h"
#include "sym/db/symname.h"
#include "sym/db/symresolve.h"

namespace {

constexpr int kModules = 1000;
constexpr int kPerModule = 1000;

struct Program {
    std::vector<std::string> names;
    std::vector<std::string> paths;
};

std::string FunctionName(int i) {
    char name[24];
    std::snprintf(name, sizeof name, "fn%07x", (static_cast<unsigned>(i) * 2654435761u) & 0xFFFFFFF);
    return name;
}

const Program &Loaded() {
    static Program program;
    if (!program.names.empty())
        return program;
    QVX_ResetAll();
    SymLoadContext *context = SYM_NewLoadContext(false);
    SYM_SetProgramName(context, "prog", 4);
    for (int m = 0; m < kModules; ++m) {
        SymModuleRecord mt{};
        mt.head.kind = SYM_KIND_MODULE;
        mt.head.scope = &context->head;
        mt.head.start = 0x100000u + static_cast<std::uint32_t>(m) * kPerModule * 0x40;
        mt.head.end = mt.head.start + kPerModule * 0x40 - 1;
        const std::string moduleName = "mod" + std::to_string(m);
        SymModuleRecord *module = SYM_NewModule(&mt, moduleName.c_str(), moduleName.size());
        for (int f = 0; f < kPerModule; ++f) {
            const int i = m * kPerModule + f;
            SymbolRecord t{};
            t.kind = SYM_KIND_FUNCTION;
            t.start = mt.head.start + static_cast<std::uint32_t>(f) * 0x40;
            t.end = t.start + 0x3F;
            t.attributes = 0x01;
            t.scope = &module->head;
            std::string name = FunctionName(i);
            if (i % 10 == 0)
                name = "_" + name;
            SYM_NewFunctionNamed(&t, name.c_str(), name.size());
            if (i % 997 == 0) {
                program.names.push_back(FunctionName(i));
                program.paths.push_back("\\\\prog\\" + moduleName + "\\" + FunctionName(i));
            }
        }
    }
    SYM_NameChars() = SymNameChars{'_', -1, -1};
    SYM_SortLoadedSymbols(context, 0);
    SymGenerateTables();
    SYM_FinishTypeSort();
    return program;
}

void BM_FindSymbolsByName(benchmark::State &state) {
    const Program &p = Loaded();
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        found += SYM_FindSymbolsByName(p.names[i].c_str(), 1) != nullptr;
        i = (i + 1) % p.names.size();
    }
    if (found != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a name was not found");
    state.SetItemsProcessed(state.iterations());
}

void BM_ResolvePlainName(benchmark::State &state) {
    const Program &p = Loaded();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            SYM_ResolveSymbolPath(p.names[i].c_str(), nullptr, 1, 0, 0, 0, nullptr, nullptr));
        i = (i + 1) % p.names.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ResolveModulePath(benchmark::State &state) {
    const Program &p = Loaded();
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        found += SYM_ResolveSymbolPath(p.paths[i].c_str(), nullptr, 1, 0, 0, 0, nullptr, nullptr) != nullptr;
        i = (i + 1) % p.paths.size();
    }
    if (found != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a path did not resolve");
    state.SetItemsProcessed(state.iterations());
}

void BM_ResolveMissingName(benchmark::State &state) {
    Loaded();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            SYM_ResolveSymbolPath("no_such_function", nullptr, 1, 0, 0, 0, nullptr, nullptr));
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_FindSymbolsByName);
BENCHMARK(BM_ResolvePlainName);
BENCHMARK(BM_ResolveModulePath);
BENCHMARK(BM_ResolveMissingName);
