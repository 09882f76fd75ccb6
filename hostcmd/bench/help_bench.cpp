// Message lookups over a help.qvx of 20,000 message records: what every error and warning of the
// program costs once the message index is loaded, and the first lookup that loads it.
#include <benchmark/benchmark.h>

#include <string>

#include "hostcmd/help.h"
#include "hostcmd/helpdb.h"
#include "testing/helpimage.h"

namespace {

constexpr int kRecords = 20000;

std::string Key(int i) {
    return "..MSG_" + std::to_string(i);
}

const std::string &Image() {
    static const std::string image = [] {
        std::string records;
        for (int i = 0; i < kRecords; ++i)
            records += QVX_HelpMessageRecord(
                Key(i), "value <a> of message " + std::to_string(i) + " not in <b>", "1,0");
        return QVX_HelpImage(QVX_HelpParts(records));
    }();
    return image;
}

void BM_MessageLookup(benchmark::State &state) {
    HELP_LoadImage(Image(), ".");
    HELP_SetMessageLineWidth(120);
    HELP_SetMessageInsert(0, "0x1000");
    HELP_SetMessageInsert(1, "0x0--0xFFF");
    HELP_SetErrorColumn(12);
    std::string ids[64];
    for (int i = 0; i < 64; ++i)
        ids[i] = "##msg_" + std::to_string(i * 311 % kRecords);
    int n = 0;
    for (auto _ : state) {
        HELP_SetMessageId(ids[n++ & 63].c_str());
        HELP_ReportMessage(HELP_KIND_ERROR);
        benchmark::DoNotOptimize(HELP_ComposedText());
    }
    state.SetItemsProcessed(state.iterations());
    HELP_ResetDatabase();
}
BENCHMARK(BM_MessageLookup);

void BM_LoadAndFirstLookup(benchmark::State &state) {
    for (auto _ : state) {
        HELP_LoadImage(Image(), ".");
        HELP_SetMessageId("##msg_19999");
        HELP_ReportMessage(HELP_KIND_ERROR);
        benchmark::DoNotOptimize(HELP_ComposedText());
    }
    HELP_ResetDatabase();
}
BENCHMARK(BM_LoadAndFirstLookup)->Unit(benchmark::kMillisecond);

} // namespace
