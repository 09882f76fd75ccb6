// Data.Long() evaluations per second through the expression parser, against a test module that
// answers from a filled page and against one that only acknowledges.
#include <benchmark/benchmark.h>

#include <vector>

#include "cmd/par/parser.h"
#include "emu/core/corestate.h"
#include "testing/fixture.h"
#include "testing/memorymodule.h"

namespace {

void Run(benchmark::State &state, bool null) {
    QVX_TestResetAll();
    ScriptedLink::Install();
    EMU_SetInterfaceMode(0);
    MemoryModule &module = MemoryModule::Install();
    EMU_SetSystemMode(EMU_MODE_UP);
    module.Fill(0x1000, std::vector<std::uint8_t>(4096, 0x5A));
    module.null = null;
    // A parse that fails measures the error path, not the read.
    if (PAR_ParseText("Data.Long(D:0x1010)", PAR_TYPE_ALL_VALUES, 0) != PAR_TYPE_HEX) {
        state.SkipWithError("Data.Long() did not evaluate to a number");
        return;
    }
    for (auto _ : state) {
        // The link records every request; keep that from growing with the iterations.
        ScriptedLink::The().requests.clear();
        const uint32_t type = PAR_ParseText("Data.Long(D:0x1010)", PAR_TYPE_ALL_VALUES, 0);
        benchmark::DoNotOptimize(type);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_DataLongFilledPage(benchmark::State &state) {
    Run(state, false);
}
void BM_DataLongNullModule(benchmark::State &state) {
    Run(state, true);
}

} // namespace

BENCHMARK(BM_DataLongFilledPage);
BENCHMARK(BM_DataLongNullModule);
