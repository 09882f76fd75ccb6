// Script lines per second of the release program as a user runs it (headless, a script from a
// file), side by side with tclsh running the equivalent loop. Each run is a child process timed by
// its processor time; the cost of starting the program is measured by an empty script and taken off.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

#include "testing/paths.h"

namespace {

constexpr long kRounds = 200000;

std::filesystem::path WriteScript(const std::string &name, const std::string &text) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << text;
    return path;
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor time of one child run in seconds (the wall time of a shared build machine says more
// about the neighbours than about the interpreter); negative when it failed.
double RunChild(const std::string &command) {
    const double before = ChildrenCpuSeconds();
    const int rc = std::system((command + " < /dev/null > /dev/null 2>&1").c_str());
    return rc == -1 ? -1.0 : ChildrenCpuSeconds() - before;
}

std::string Quoted(const std::filesystem::path &path) {
    return "'" + path.string() + "'";
}

std::string QvxCommand(const std::filesystem::path &script) {
    return "QVXSCREENOFF=1 " + Quoted(TST_QvxBinary()) + " -s " + Quoted(script);
}

// The largest resident size any child had so far, in kilobytes.
long ChildrenPeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

long g_emptyPeakKilobytes = 0;

double QvxStartCost() {
    static const double cost = [] {
        const std::filesystem::path empty = WriteScript("qvx_bench_empty.kph", "ENDDO\n");
        double best = 1e9;
        for (int i = 0; i < 3; ++i)
            best = std::min(best, RunChild(QvxCommand(empty)));
        g_emptyPeakKilobytes = ChildrenPeakKilobytes();
        return best;
    }();
    return cost;
}

// `lines` is the number of script lines one round executes (the loop head counted).
void RunQvx(benchmark::State &state, const char *name, const std::string &setup, const std::string &body,
            int lines, const std::string &tail = "", long rounds = kRounds) {
    if (!std::filesystem::exists(TST_QvxBinary())) {
        state.SkipWithError("the qvx program is not built");
        return;
    }
    const std::string text = setup + "&i=0.\nWHILE &i<" + std::to_string(rounds) + ".\n(\n" + body +
                             "  &i=&i+1.\n)\nENDDO\n" + tail;
    const std::filesystem::path script = WriteScript(name, text);
    double seconds = 0;
    for (auto _ : state) {
        const double took = RunChild(QvxCommand(script)) - QvxStartCost();
        if (took < 0) {
            state.SkipWithError("the qvx run failed");
            return;
        }
        state.SetIterationTime(took);
        seconds += took;
    }
    state.counters["lines_per_second"] =
        static_cast<double>(rounds) * lines * static_cast<double>(state.iterations()) / seconds;
}

void BM_QvxSimpleLoop(benchmark::State &state) {
    RunQvx(state, "qvx_bench_simple.kph", "", "", 2);
}

void BM_QvxSubroutineLoop(benchmark::State &state) {
    // The subroutine sits behind the loop and the ENDDO; the loop calls it with two parameters.
    RunQvx(state, "qvx_bench_gosub.kph", "", "  GOSUB add &i 2.\n", 6,
           "add:\n  ENTRY &a &b\n  &r=&a+&b\n  RETURN\n");
}

void BM_QvxStringLoop(benchmark::State &state) {
    const std::string body = "  &s=STRing.MID(\"abcdefgh\",2,3)\n"
                             "  &p=STRing.SCAN(\"abcdefgh\",\"ef\",0)\n"
                             "  &h=FORMAT.HEX(8,&i)\n";
    RunQvx(state, "qvx_bench_string.kph", "", body, 5);
}

void BM_QvxPrintLoop(benchmark::State &state) {
    RunQvx(state, "qvx_bench_print.kph", "AREA.Create A000\nAREA.Select A000\n", "  PRINT \"line &i\"\n", 3);
}

void BM_QvxCommandLineWithAddress(benchmark::State &state) {
    // Each view redraws the window, so far fewer rounds.
    RunQvx(state, "qvx_bench_command.kph", "AREA.Create A000\n", "  AREA.view A000\n", 3, "", 2000);
}

// A long script that ends on its first line: what remains is loading it. Short lines are the
// worst case for memory, as each line has a record of its own beside its text. The peak resident
// size is only meaningful while no other child of this process was larger, so this runs before
// any tclsh run.
void BM_QvxLoadLongScript(benchmark::State &state) {
    if (!std::filesystem::exists(TST_QvxBinary())) {
        state.SkipWithError("the qvx program is not built");
        return;
    }
    constexpr int kLines = 100000;
    std::string text = "ENDDO\n";
    for (int i = 0; i < kLines; ++i)
        text += "  &i=&i+1.\n";
    const std::filesystem::path script = WriteScript("qvx_bench_long.kph", text);
    const double start = QvxStartCost();
    double seconds = 0;
    for (auto _ : state) {
        const double took = RunChild(QvxCommand(script)) - start;
        if (took < 0) {
            state.SkipWithError("the qvx run failed");
            return;
        }
        state.SetIterationTime(took);
        seconds += took;
    }
    const double grown = static_cast<double>(ChildrenPeakKilobytes() - g_emptyPeakKilobytes) * 1024.0;
    state.counters["load_seconds"] = seconds / static_cast<double>(state.iterations());
    state.counters["memory_per_file_byte"] = grown / static_cast<double>(text.size());
}

void BM_TclshSimpleLoop(benchmark::State &state) {
    if (!std::filesystem::exists("/usr/bin/tclsh")) {
        state.SkipWithError("tclsh is not installed (Debian package tcl); no comparison");
        return;
    }
    const std::filesystem::path empty = WriteScript("qvx_bench_empty.tcl", "");
    const std::filesystem::path script = WriteScript(
        "qvx_bench_simple.tcl", "set i 0\nwhile {$i < " + std::to_string(kRounds) + "} {\n  incr i\n}\n");
    double start = 1e9;
    for (int i = 0; i < 3; ++i)
        start = std::min(start, RunChild("/usr/bin/tclsh " + Quoted(empty)));
    double seconds = 0;
    for (auto _ : state) {
        const double took = RunChild("/usr/bin/tclsh " + Quoted(script)) - start;
        state.SetIterationTime(took);
        seconds += took;
    }
    state.counters["lines_per_second"] = static_cast<double>(kRounds) * 2 * state.iterations() / seconds;
}

} // namespace

BENCHMARK(BM_QvxLoadLongScript)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QvxSimpleLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TclshSimpleLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QvxSubroutineLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QvxStringLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QvxPrintLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QvxCommandLineWithAddress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
