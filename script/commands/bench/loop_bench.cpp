// Script lines per second: a loop of one million rounds with macro arithmetic and a string
// function, run by the script engine with macro expansion, as a script run headless does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "cmd/execute.h"
#include "cmd/init.h"
#include "host/error.h"
#include "script/commands/flow.h"
#include "script/commands/macros.h"
#include "script/loader.h"
#include "script/services.h"
#include "script/stack.h"

namespace {

void RunLoop(benchmark::State &state, const char *body) {
    CBF_Init();
    KEL_Reset();
    KEL_FlowCommandTable(); // installs the macro-expanding executor
    char text[512];
    std::snprintf(text, sizeof text, "&i=0.\n&n=0.\nWHILE &i<%lld.\n(\n%s)\n",
                  static_cast<long long>(state.range(0)), body);
    std::uint64_t lines = 0;
    for (auto _ : state) {
        const std::uint64_t before = KEL_GetExecutedLineCount();
        KEL_RunScriptString(text, "");
        try {
            KEL_Step();
        } catch (const HostErrorUnwind &e) {
            state.SkipWithError(e.Id().c_str());
            break;
        }
        lines += KEL_GetExecutedLineCount() - before;
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    KEL_Reset();
}

// Two assignments per round: one with macro arithmetic, one that also calls a string function.
void BM_MacroLoopWithStringFunction(benchmark::State &state) {
    RunLoop(state, "  &i=&i+1.\n  &n=&n+STRing.LENgth(\"ab&i\")\n");
}
BENCHMARK(BM_MacroLoopWithStringFunction)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The simplest counted loop: one assignment per round.
void BM_MacroLoopSimple(benchmark::State &state) {
    RunLoop(state, "  &i=&i+1.\n");
}
BENCHMARK(BM_MacroLoopSimple)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
