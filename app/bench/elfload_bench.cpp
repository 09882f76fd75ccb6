// Data.LOAD.Elf speed. The symbol table of a large ELF64 file (this benchmark program itself: the
// whole program's code with its symbols) loaded as a user loads it (/NoCODE /NODEBUG, the
// command driver included) and by the loader's step loop alone, side by side with `nm -n` over the
// same file; the two loads differ by what the driver adds per step. Then the download of one large
// segment in MB/s (bytes_per_second) into the simulator's memory and into the host VM image.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emu/target/registeraccess.h"
#include "emu/transport.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "testing/elfimage.h"
#include "testing/fixture.h"

namespace {

const std::string &SelfPath() {
    static const std::string path = std::filesystem::read_symlink("/proc/self/exe").string();
    return path;
}

// The lines `nm` prints for the file: the symbols a load has to go through.
std::int64_t NmSymbolCount() {
    static const std::int64_t count = [] {
        std::int64_t lines = 0;
        if (FILE *pipe = popen(("nm '" + SelfPath() + "' 2>/dev/null").c_str(), "r")) {
            for (int c; (c = fgetc(pipe)) != EOF;)
                lines += c == '\n';
            pclose(pipe);
        }
        return lines;
    }();
    return count;
}

void ReportSymbols(benchmark::State &state) {
    state.SetItemsProcessed(state.iterations() * NmSymbolCount());
    state.counters["symbols"] = static_cast<double>(NmSymbolCount());
}

void BM_ElfSymbols_DataLoadElf(benchmark::State &state) {
    QVX_TestResetAll();
    const std::string command = "Data.LOAD.Elf " + SelfPath() + " /NoCODE /NODEBUG";
    for (auto _ : state) {
        const std::string error = QVX_RunCommand(command).error;
        if (!error.empty()) {
            state.SkipWithError(("Data.LOAD.Elf failed: " + error).c_str());
            return;
        }
    }
    ReportSymbols(state);
}

void BM_ElfSymbols_LoaderSteps(benchmark::State &state) {
    QVX_TestResetAll();
    const ElfDebugReaders wired = ELF_DebugReaders();
    ELF_DebugReaders() = ElfDebugReaders{};
    for (auto _ : state) {
        SymLoadContext *context = SYM_NewLoadContext(false);
        SYM_SetProgramName(context, "bench", 5);
        ELF_LoadResetOptions();
        ElfLoadEnvironment &env = ELF_Environment();
        env = ElfLoadEnvironment{};
        env.contextName = "bench";
        env.loadCode = false;
        ELF_Options().noDebug = true;
        const int result = ELF_RunLoad(SelfPath().c_str());
        SYM_DestroyLoadContext(context);
        if (result != 0) {
            state.SkipWithError(("the load failed: " + ELF_LastLoadError()).c_str());
            break;
        }
    }
    ELF_DebugReaders() = wired;
    ReportSymbols(state);
}

void BM_ElfSymbols_NmNumeric(benchmark::State &state) {
    const std::string command = "nm -n '" + SelfPath() + "' > /dev/null 2>&1";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("nm is not installed or failed");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ReportSymbols(state);
}

// One PT_LOAD segment of the given size, with a single symbol so that the load has a table.
std::string SegmentFile(std::uint32_t bytes) {
    ElfImage image;
    image.entry = 0x100000;
    std::vector<std::uint8_t> contents(bytes);
    for (std::uint32_t i = 0; i < bytes; ++i)
        contents[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
    image.segments.push_back({1, 0x100000, 0x100000, contents, 0, 4});
    const std::string path =
        (std::filesystem::temp_directory_path() / ("qvx_bench_segment_" + std::to_string(bytes) + ".elf"))
            .string();
    const std::vector<std::uint8_t> file = image.Build();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    return path;
}

// The segment goes through the driver's write path: into the built-in simulator's memory, or with
// /VM into the host VM image only (which needs the memory services' image behind the target).
void Download(benchmark::State &state, const char *options) {
    QVX_TestResetAll();
    EMU_InstallRegisterAccess();
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    for (const char *line : {"SYStem.CPU NiosII", "SYStem.Up"}) {
        const std::string error = QVX_RunCommand(line).error;
        if (!error.empty()) {
            state.SkipWithError((std::string(line) + " failed: " + error).c_str());
            return;
        }
    }
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    const std::string path = SegmentFile(bytes);
    const std::string command = "Data.LOAD.Elf " + path + " /NOSYMBOL" + options;
    for (auto _ : state) {
        const std::string error = QVX_RunCommand(command).error;
        if (!error.empty()) {
            state.SkipWithError(("Data.LOAD.Elf failed: " + error).c_str());
            break;
        }
    }
    std::filesystem::remove(path);
    QVX_RunCommand("SYStem.Down");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_ElfDownload_Simulator(benchmark::State &state) {
    Download(state, "");
}
void BM_ElfDownload_VmImage(benchmark::State &state) {
    Download(state, " /VM");
}

} // namespace

BENCHMARK(BM_ElfSymbols_DataLoadElf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElfSymbols_LoaderSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElfSymbols_NmNumeric)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElfDownload_Simulator)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElfDownload_VmImage)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
