// Address-to-"symbol+offset" texts per second: ascending addresses four bytes apart (the listing
// and trace case, where the formatter's caches answer every address of a symbol after its first)
// against the same addresses in random order (a search per address), on a program of a million
// functions in a thousand modules.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/addrformat.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"

namespace {

constexpr std::uint32_t kBase = 0x100000;
constexpr std::uint32_t kStride = 0x40;
constexpr std::uint32_t kAccess = 0x11100000u;

void BuildProgram(int functions) {
    QVX_ResetAll();
    SymLoadContext *context = SYM_NewLoadContext(false);
    SYM_SetProgramName(context, "bench", 5);
    const int perModule = 1000;
    char name[32];
    for (int m = 0; m * perModule < functions; ++m) {
        SymModuleRecord t{};
        t.head.start = kBase + static_cast<std::uint32_t>(m * perModule) * kStride;
        t.head.end = t.head.start + perModule * kStride - 1;
        t.head.access = kAccess;
        t.head.kind = SYM_KIND_MODULE;
        t.head.scope = &context->head;
        const int length = std::snprintf(name, sizeof name, "module_%04d", m);
        SymModuleRecord *module = SYM_NewModule(&t, name, static_cast<std::size_t>(length));
        for (int i = m * perModule; i < std::min(functions, (m + 1) * perModule); ++i) {
            SymbolRecord f{};
            f.kind = SYM_KIND_FUNCTION;
            f.start = kBase + static_cast<std::uint32_t>(i) * kStride;
            f.end = f.start + kStride - 1;
            f.access = kAccess;
            f.attributes = 0x41;
            f.scope = &module->head;
            const int n = std::snprintf(name, sizeof name, "function_%07d", i);
            SYM_NewFunctionNamed(&f, name, static_cast<std::size_t>(n));
        }
    }
    SYM_FinishLoadContext(context);
    SymGenerateTables();
}

std::vector<std::uint32_t> Addresses(int functions, bool shuffled) {
    std::vector<std::uint32_t> out;
    const std::uint32_t end = kBase + static_cast<std::uint32_t>(functions) * kStride;
    for (std::uint32_t a = kBase; a < end; a += 4)
        out.push_back(a);
    if (shuffled)
        std::shuffle(out.begin(), out.end(), std::mt19937(3));
    return out;
}

void Run(benchmark::State &state, bool shuffled) {
    const int functions = static_cast<int>(state.range(0));
    BuildProgram(functions);
    const std::vector<std::uint32_t> addresses = Addresses(functions, shuffled);
    char text[256];
    std::size_t i = 0, written = 0;
    for (auto _ : state) {
        const ParAddress a{addresses[i], kAccess, 0};
        written += static_cast<std::size_t>(SYM_FormatAddressSymbolic(text, sizeof text, &a));
        benchmark::DoNotOptimize(text);
        if (++i == addresses.size())
            i = 0;
    }
    if (!written)
        state.SkipWithError("no symbolic text was written");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    QVX_ResetAll();
}

void BM_AddressTextsAscending(benchmark::State &state) {
    Run(state, false);
}
void BM_AddressTextsRandom(benchmark::State &state) {
    Run(state, true);
}

} // namespace

BENCHMARK(BM_AddressTextsAscending)->Arg(1000000);
BENCHMARK(BM_AddressTextsRandom)->Arg(1000000);
