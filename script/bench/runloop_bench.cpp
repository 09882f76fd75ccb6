// The run loop's own cost per script line: a script of block brackets that the loop walks
// without executing commands, and command lines run by an executor that does nothing but move on.
#include <benchmark/benchmark.h>

#include <string>

#include "script/loader.h"
#include "script/services.h"
#include "script/stack.h"

namespace {

constexpr int kLines = 10000;

void BM_RunLoopBracketLines(benchmark::State &state) {
    std::string text;
    for (int i = 0; i < kLines / 2; ++i)
        text += "(\n)\n";
    KEL_Reset();
    for (auto _ : state) {
        KEL_RunScriptString(text.c_str(), "");
        KEL_Step();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    KEL_Reset();
}
BENCHMARK(BM_RunLoopBracketLines);

void BM_RunLoopCommandLines(benchmark::State &state) {
    std::string text;
    for (int i = 0; i < kLines; ++i)
        text += "NOP\n";
    KEL_Reset();
    KEL_SetLineExecutor([] {
        KelStackFrame *frame = KEL_GetCurrentFrame();
        KEL_SetExecutingLine(frame->currentLine);
        KEL_AdvanceLine();
    });
    for (auto _ : state) {
        KEL_RunScriptString(text.c_str(), "");
        KEL_Step();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    KEL_SetLineExecutor(nullptr);
    KEL_Reset();
}
BENCHMARK(BM_RunLoopCommandLines);

} // namespace
