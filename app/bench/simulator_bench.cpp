// Instructions per second of the built-in simulator on two hand-encoded loops (the two-instruction
// count-down and six instructions with a load and a store): its run loop called directly, a Go
// through the debugger core with the state poll's time slices, and qemu-nios2 -singlestep on the
// same loop as a Linux program (wall time of the whole run, less that of a one-iteration run). The
// counter "allocs" is heap allocations per instruction of the run loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "backends/simul/simcores.h"
#include "backends/simul/simrun.h"
#include "cpu/iss.h"
#include "cpu/simtarget.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/target/registeraccess.h"
#include "emu/transport.h"
#include "testing/alloccount.h"
#include "testing/fixture.h"

namespace {

constexpr std::uint32_t kCode = 0x1000, kData = 0x8000;
constexpr std::uint32_t kIterations = 1000000;
// QEMU's start-up takes tens of milliseconds: its run is made long enough for the loop to dominate.
constexpr std::uint32_t kQemuIterations = 20000000;
constexpr std::uint32_t kBreak = (30u << 17) | (0x34u << 11) | 0x3A;
const char *const kTools = "/work/shared/tools";

std::uint32_t IType(unsigned op, unsigned a, unsigned b, std::uint32_t imm) {
    return ((a & 31) << 27) | ((b & 31) << 22) | ((imm & 0xFFFF) << 6) | (op & 0x3F);
}

// The loops' bodies after the set-up of the counter r5 (and of r6, the data pointer).
std::vector<std::uint32_t> CountDownBody() {
    return {IType(0x04, 5, 5, 0xFFFF), IType(0x1E, 5, 0, 0xFFF8)};
}
std::vector<std::uint32_t> LoadStoreBody() {
    return {IType(0x17, 6, 7, 0),       // loop: ldw r7, 0(r6)
            IType(0x04, 7, 7, 3),       // addi r7, r7, 3
            IType(0x15, 6, 7, 4),       // stw r7, 4(r6)
            IType(0x0C, 7, 8, 0xFF),    // andi r8, r7, 0xFF
            IType(0x04, 5, 5, 0xFFFF),  // addi r5, r5, -1
            IType(0x1E, 5, 0, 0xFFE8)}; // bne r5, r0, loop
}

std::vector<std::uint32_t> Program(const std::vector<std::uint32_t> &body, std::uint32_t n) {
    std::vector<std::uint32_t> words = {IType(0x34, 0, 5, n >> 16), IType(0x14, 5, 5, n & 0xFFFF),
                                        IType(0x34, 0, 6, kData >> 16), IType(0x14, 6, 6, kData & 0xFFFF)};
    words.insert(words.end(), body.begin(), body.end());
    words.push_back(kBreak);
    return words;
}

// The system up on the simulator, as a user's SYStem.CPU and SYStem.Up leave it.
void BringUp() {
    static bool up = false;
    if (up)
        return;
    up = true;
    QVX_TestResetAll();
    EMU_InstallRegisterAccess();
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    QVX_RunCommand("SYStem.CPU NiosII");
    QVX_RunCommand("SYStem.Up");
}

void Load(const std::vector<std::uint32_t> &words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    SIM_WriteMemory(SIM_Core(0), bytes.data(), kCode, static_cast<std::uint32_t>(bytes.size()), 4);
}

void Report(benchmark::State &state, std::uint64_t instructions, long allocations) {
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(instructions);
}

void RunRounds(benchmark::State &state, const std::vector<std::uint32_t> &body) {
    BringUp();
    Load(Program(body, kIterations));
    IssContext *core = SIM_Core(0);
    const std::uint64_t before = SIM_RunStatus().instructions;
    const long allocations = QVX_Allocations();
    for (auto _ : state) {
        core->Value(ISS_PC) = kCode;
        SIM_StartRun();
        while (SIM_Running())
            SIM_RunRounds(core, 1000);
    }
    Report(state, SIM_RunStatus().instructions - before, QVX_Allocations() - allocations);
}

void GoThroughPoll(benchmark::State &state, const std::vector<std::uint32_t> &body) {
    BringUp();
    Load(Program(body, kIterations));
    const std::uint64_t before = SIM_RunStatus().instructions;
    for (auto _ : state) {
        EMU_SetRegister(ISS_PC, kCode);
        if (!EMU_GoStep(EMU_START_GO)) {
            state.SkipWithError("Go refused");
            return;
        }
        while (SIM_Running())
            EMU_PollState(0);
        EMU_PollState(0);
    }
    Report(state, SIM_RunStatus().instructions - before, 0);
}

// Step as a user types it: the command line, the single step on the simulator and the state update
// after it, once per instruction. The counter runs far longer than any measurement steps.
void StepCommand(benchmark::State &state, const char *command) {
    BringUp();
    Load(Program(CountDownBody(), 0x7FFF0000u));
    if (!QVX_RunCommand("Register.Set PC " + std::to_string(kCode) + ".").error.empty()) {
        state.SkipWithError("Register.Set refused");
        return;
    }
    const std::uint64_t before = SIM_RunStatus().instructions;
    std::uint64_t steps = 0;
    for (auto _ : state) {
        const std::string error = QVX_RunCommand(command).error;
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        ++steps;
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters["instructions/step"] =
        static_cast<double>(SIM_RunStatus().instructions - before) / static_cast<double>(steps ? steps : 1);
}

// qemu-nios2 on the loop built as a Linux program by the shared loop generators; its instructions
// per second over the wall time of a run, less that of a one-iteration run.
void Qemu(benchmark::State &state, bool loadStore) {
    namespace fs = std::filesystem;
    if (std::system("command -v qemu-nios2 > /dev/null 2>&1") != 0) {
        state.SkipWithError("qemu-nios2 is not installed (Debian package qemu-user)");
        return;
    }
    if (!fs::exists(fs::path(kTools) / "mknios2elf.py")) {
        state.SkipWithError("the loop generators of /work/shared/tools are not there");
        return;
    }
    const fs::path dir = fs::temp_directory_path();
    auto build = [&](std::uint32_t n) {
        const fs::path out = dir / ("qvx-bench-loop-" + std::to_string(loadStore) + "-" + std::to_string(n));
        std::string command;
        if (!loadStore) {
            command = "python3 " + std::string(kTools) + "/mknios2loop.py " + out.string() + " " +
                      std::to_string(n);
        } else {
            // The data pointer below the stack: the program's own segment is not writable.
            command =
                "cd " + std::string(kTools) +
                " && python3 -c 'import sys, os\n"
                "from mknios2elf import itype, rtype, elf\n"
                "n = " +
                std::to_string(n) +
                "\n"
                "w = [itype(0x34, 0, 5, n >> 16), itype(0x14, 5, 5, n & 0xFFFF), itype(0x04, 27, 6, -64),\n"
                "     itype(0x04, 0, 0, 0), itype(0x17, 6, 7, 0), itype(0x04, 7, 7, 3), itype(0x15, 6, 7, "
                "4),\n"
                "     itype(0x0C, 7, 8, 0xFF), itype(0x04, 5, 5, -1), itype(0x1E, 5, 0, -24),\n"
                "     itype(0x04, 0, 4, 0), itype(0x04, 0, 2, 93), rtype(0x2D, 0, 0, 29)]\n"
                "open(sys.argv[1], \"wb\").write(elf(w)); os.chmod(sys.argv[1], 0o755)' " +
                out.string();
        }
        return std::system(command.c_str()) == 0 ? out.string() : std::string();
    };
    const std::string full = build(kQemuIterations), one = build(1);
    if (full.empty() || one.empty()) {
        state.SkipWithError("the loop program could not be built");
        return;
    }
    auto wall = [](const std::string &program) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(("qemu-nios2 -singlestep " + program + " > /dev/null 2>&1").c_str());
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        return rc == 0 ? d.count() : -1.0;
    };
    const std::uint64_t perIteration = loadStore ? 6 : 2;
    double seconds = 0;
    std::uint64_t instructions = 0;
    for (auto _ : state) {
        const double startUp = wall(one), total = wall(full);
        if (startUp < 0 || total < 0) {
            state.SkipWithError("qemu-nios2 refused the program");
            return;
        }
        seconds += total - startUp;
        instructions += perIteration * (kQemuIterations - 1);
        state.SetIterationTime(total - startUp);
    }
    state.counters["instructions/s"] = static_cast<double>(instructions) / seconds;
}

void BM_RunRounds_CountDown(benchmark::State &state) {
    RunRounds(state, CountDownBody());
}
void BM_RunRounds_LoadStore(benchmark::State &state) {
    RunRounds(state, LoadStoreBody());
}
void BM_GoPoll_CountDown(benchmark::State &state) {
    GoThroughPoll(state, CountDownBody());
}
void BM_GoPoll_LoadStore(benchmark::State &state) {
    GoThroughPoll(state, LoadStoreBody());
}
void BM_StepCommand(benchmark::State &state) {
    StepCommand(state, "Step");
}
void BM_QemuSinglestep_CountDown(benchmark::State &state) {
    Qemu(state, false);
}
void BM_QemuSinglestep_LoadStore(benchmark::State &state) {
    Qemu(state, true);
}
BENCHMARK(BM_RunRounds_CountDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunRounds_LoadStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoPoll_CountDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoPoll_LoadStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QemuSinglestep_CountDown)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QemuSinglestep_LoadStore)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
