// Storing a section of 10,000 lines, as a long history writes it: quoted command texts with their
// quotes doubled. Into a script file through the whole store path, and into an appended block.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "cmd/cmdtable.h"
#include "hostcmd/store.h"
#include "testing/fixture.h"

namespace {

constexpr int kLines = 10000;

int HistoryLikeSection(std::intptr_t) {
    std::string quoted;
    char text[128];
    for (int i = 0; i < kLines; ++i) {
        std::snprintf(text, sizeof text, "PRINT \"entry %d\" ; typed at the command line", i);
        COM_StoreQuote(quoted, text, true);
        COM_StorePrintf("HISTory.Set %s", quoted.c_str());
    }
    return 1;
}

CBF_entry section = {CBF_TYPECOMMAND, "H", "H", "H", 0, HistoryLikeSection, nullptr, nullptr};

void BM_StoreSectionToFile(benchmark::State &state) {
    QVX_TestResetAll();
    COM_StoreSettingsRecord().compact = state.range(0) != 0;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("qvx-store-bench-" + std::to_string(::getpid()) + ".kph"))
            .string();
    CBF_entry *const sections[] = {&section, nullptr};
    for (auto _ : state)
        COM_StoreScript(file.c_str(), sections, true);
    state.SetItemsProcessed(state.iterations() * kLines);
    std::filesystem::remove(file);
    QVX_TestResetAll();
}
BENCHMARK(BM_StoreSectionToFile)->Arg(0)->Arg(1)->ArgName("compact");

void Discard(void *handle, void *, const void *, std::size_t length) {
    *static_cast<std::size_t *>(handle) += length;
}

void BM_StoreSectionToBlock(benchmark::State &state) {
    QVX_TestResetAll();
    std::size_t bytes = 0;
    for (auto _ : state) {
        COM_StoreBlockBegin(&bytes, nullptr, Discard);
        HistoryLikeSection(0);
        COM_StoreBlockEnd();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kLines);
    QVX_TestResetAll();
}
BENCHMARK(BM_StoreSectionToBlock);

} // namespace
