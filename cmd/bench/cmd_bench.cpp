// Command lookup and dispatch: words found through the name index against a linear walk of the
// same table, and whole lines through the execute and the typing pass.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/scan.h"

namespace {

constexpr int kCommands = 600;

int Handler(std::intptr_t) {
    char text[64];
    CBF_ScanStringEx("<text>", text, sizeof text, 0);
    CBF_EndOfArguments();
    return 1;
}

struct Tables {
    std::vector<std::string> names;
    std::vector<CBF_entry> indexed;
    std::vector<CBF_entry> linear;
    std::vector<CBF_entry> root;
    DeviceDescriptor device{"", "", "", nullptr, false};

    Tables() {
        for (int i = 0; i < kCommands; ++i) {
            names.push_back("CMD" + std::to_string(i * 7919 % 100000));
        }
        indexed.push_back(
            {CBF_TYPENAMEMAP | CBF_FLAGDISABLED, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr});
        for (const std::string &n : names) {
            CBF_entry e{CBF_TYPECOMMAND, n.c_str(), n.c_str(), n.c_str(), 0, Handler, nullptr, nullptr};
            indexed.push_back(e);
            linear.push_back(e);
        }
        indexed.push_back({CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr});
        linear.push_back({CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr});
        root.push_back(
            {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(indexed.data()), nullptr, nullptr, nullptr});
        root.push_back({CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr});
        device.rootTable = root.data();
    }
};

Tables &T() {
    static Tables t;
    return t;
}

void Lookup(benchmark::State &state, CBF_entry *table) {
    const auto &names = T().names;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CBF_LookupWordWith(table, names[i].c_str(), CBF_DELIM_END));
        i = (i + 97) % names.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LookupIndexed(benchmark::State &state) {
    Lookup(state, T().indexed.data());
}
void BM_LookupLinear(benchmark::State &state) {
    Lookup(state, T().linear.data());
}

std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < T().names.size(); i += 37) {
        lines.push_back(T().names[i] + " argument");
    }
    return lines;
}

void Prepare() {
    CBF_Reset();
    CBF_SelectCommandLine(&T().device);
    CBF_SetMainLineDevice(&T().device);
}

void BM_ExecutePass(benchmark::State &state) {
    Prepare();
    std::vector<std::string> lines = Lines();
    std::size_t i = 0;
    for (auto _ : state) {
        if (CBF_ExecuteCommandLine(lines[i].c_str()) != 1) {
            state.SkipWithError("line failed");
            break;
        }
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TypingPass(benchmark::State &state) {
    Prepare();
    std::vector<std::string> lines = Lines();
    std::size_t i = 0;
    for (auto _ : state) {
        if (CBF_CheckCommandText(lines[i].c_str()) != 0) {
            state.SkipWithError("line failed");
            break;
        }
        i = (i + 1) % lines.size();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LookupIndexed);
BENCHMARK(BM_LookupLinear);
BENCHMARK(BM_ExecutePass);
BENCHMARK(BM_TypingPass);

} // namespace
