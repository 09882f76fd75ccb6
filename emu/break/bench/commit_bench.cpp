// The commit of many software breakpoints and one Go cycle with them (break codes in before the
// start, verified and out after the stop) against the memory-backed test module: time and the
// requests sent per breakpoint, host-patched and in debug-module mode (batches of 255).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "emu/break/commit.h"
#include "emu/break/software.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "testing/memorymodule.h"

namespace {

void Prepare(int count, bool debugModule) {
    QVX_TestResetAll();
    ScriptedLink::Install();
    EMU_SetInterfaceMode(debugModule ? EMU_IF_PIPELINED : 0);
    MemoryModule::Install();
    EMU_SetSystemMode(EMU_MODE_UP);
    BREAK_SetDebugModuleSoftMode(debugModule);
    SysBackendHooks &hooks = SYS_State().backendHooks;
    hooks.swBreakLength = 4;
    hooks.swBreakCode = 0x003DA03A;
    for (int i = 0; i < count; ++i)
        BREAK_Set(ParAddress{0x10000u + 4u * static_cast<std::uint32_t>(i), 0x21000000u, 0}, nullptr,
                  BREAK_COMMIT_DEFER, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP, nullptr, nullptr, nullptr,
                  nullptr, nullptr, 0, 0, 0, -1, 0);
}

void Report(benchmark::State &state, std::uint64_t requests, int count) {
    state.counters["requests/iteration"] =
        static_cast<double>(requests) / static_cast<double>(state.iterations());
    state.counters["requests/breakpoint"] =
        static_cast<double>(requests) / static_cast<double>(state.iterations()) / count;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

// The first commit of count new breakpoints: every one is checked against the target.
void Commit(benchmark::State &state, bool debugModule) {
    const int count = static_cast<int>(state.range(0));
    std::uint64_t requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Prepare(count, debugModule);
        state.ResumeTiming();
        if (BREAK_Commit() != 0) {
            state.SkipWithError("the commit failed");
            return;
        }
        requests += ScriptedLink::The().requests.size();
    }
    Report(state, requests, count);
}

// A Go cycle: insertion before the start, verification and removal after the stop.
void GoCycle(benchmark::State &state, bool debugModule) {
    const int count = static_cast<int>(state.range(0));
    Prepare(count, debugModule);
    if (BREAK_Commit() != 0) {
        state.SkipWithError("the commit failed");
        return;
    }
    std::uint64_t requests = 0;
    for (auto _ : state) {
        ScriptedLink::The().requests.clear();
        if (BREAK_InsertSoftForGo(BREAK_INSERT_HANDLED) != 1) {
            state.SkipWithError("the insertion failed");
            return;
        }
        BREAK_AfterStop(false);
        requests += ScriptedLink::The().requests.size();
    }
    Report(state, requests, count);
}

void BM_CommitSoftware(benchmark::State &state) {
    Commit(state, false);
}
void BM_CommitSoftwareDebugModule(benchmark::State &state) {
    Commit(state, true);
}
void BM_GoCycleSoftware(benchmark::State &state) {
    GoCycle(state, false);
}
void BM_GoCycleSoftwareDebugModule(benchmark::State &state) {
    GoCycle(state, true);
}

} // namespace

BENCHMARK(BM_CommitSoftware)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitSoftwareDebugModule)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoCycleSoftware)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoCycleSoftwareDebugModule)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
