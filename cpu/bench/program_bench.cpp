// Assembler lines per second over a 10,000-line program with labels, EQU and branches further
// down (so both passes run), and the cost of redrawing a 1,000-row code listing over memory that did
// not change: the line generator alone and the List window's whole update, both served by the
// decode cache after the first drawing.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu/listing.h"
#include "cpu/nios2asm.h"
#include "emu/target/memory.h"
#include "emu/target/registeraccess.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "win/window.h"

namespace {

constexpr int kProgramLines = 10000;
constexpr int kRows = LIST_MAX_ROWS;

// Blocks of ten lines as hand-written code has them: a label, an EQU (its digits read in the
// start-up radix, hexadecimal, so below 100 to stay an 8-bit value), a forward branch, loads,
// stores, arithmetic and a comment.
std::string Program() {
    std::string text;
    for (int i = 0; i < kProgramLines / 10; ++i) {
        const std::string n = std::to_string(i);
        text += "step" + n + " EQU " + std::to_string(i % 100) + "\n";
        text += "top" + n + ": movi r5,step" + n + " ; counter\n";
        text += "      addi r5,r5,-1\n";
        text += "      bne r5,r0,next" + n + "\n";
        text += "      ldw r6,0x100(sp)\n";
        text += "      stw r6,-8(fp)\n";
        text += "      add r7,r6,r5\n";
        text += "      cmpgti r8,r7,12\n";
        text += "      br top" + n + "\n";
        text += "next" + n + ": nop\n";
    }
    return text;
}

void BM_AssembleProgramFile(benchmark::State &state) {
    QVX_TestResetAll();
    const std::string text = Program();
    // The program file's own output buffer holds 5,000 bytes; the measurement wants all of it.
    const std::size_t buffer = 4 * kProgramLines + 64;
    for (auto _ : state)
        benchmark::DoNotOptimize(ASM_AssembleText(text, 0x10000, buffer));
    state.SetItemsProcessed(state.iterations() * kProgramLines);
}
BENCHMARK(BM_AssembleProgramFile)->Unit(benchmark::kMillisecond);

// The simulator up with 1,000 instructions of mixed kinds at P:0x1000, written from a program file;
// false when it could not be done.
bool CodeOnSimulator() {
    QVX_TestResetAll();
    // As the program's start does: the register and memory layers, and the simulator chosen.
    EMU_InstallRegisterAccess();
    EMU_InstallMemoryReads();
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    const char *mix[] = {
        "addi r5,r5,3",     "ldw r6,0x100(sp)", "stw r6,-8(fp)", "add r7,r6,r5",     "cmpgti r8,r7,12",
        "bne r5,r0,0x1000", "slli r9,r7,4",     "call 0x4000",   "movhi r10,0x1234", "ret"};
    std::string text;
    for (int i = 0; i < kRows; ++i)
        text += std::string(mix[i % 10]) + "\n";
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "qvx-listbench.asm";
    std::ofstream(file) << text;
    const std::string lines[] = {"SYStem.CPU NiosII", "SYStem.Up",
                                 "Data.ReProgram P:0x1000 " + file.string()};
    bool ok = true;
    for (const std::string &line : lines)
        ok = ok && QVX_RunCommand(line).error.empty();
    std::filesystem::remove(file);
    return ok;
}

void BM_ListRowsUnchanged(benchmark::State &state) {
    if (!CodeOnSimulator()) {
        state.SkipWithError("the simulator did not come up");
        return;
    }
    ListWalkContext context;
    std::vector<ListLine> rows;
    LIST_WalkForward(context, ParAddress{0x1000, 0x11100000u, 0}, kRows, &rows);
    for (auto _ : state) {
        rows.clear();
        benchmark::DoNotOptimize(LIST_WalkForward(context, ParAddress{0x1000, 0x11100000u, 0}, kRows, &rows));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ListRowsUnchanged)->Unit(benchmark::kMicrosecond);

void BM_ListWindowUpdateUnchanged(benchmark::State &state) {
    if (!CodeOnSimulator() || !QVX_RunCommand("List.Asm P:0x1000").error.empty()) {
        state.SkipWithError("no List window over the simulator");
        return;
    }
    WinRecord *w = WIN_FindByTag(WIN_MakeTag('L', 'I', 'S', 'T'));
    if (w == nullptr) {
        state.SkipWithError("no List window");
        return;
    }
    WIN_SetCurrentWindow(w);
    w->dataLines = kRows;
    if (LIST_Update(w) < 1 || w->contentHeight != kRows) {
        state.SkipWithError("the List window did not draw all its rows");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(LIST_Update(w));
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ListWindowUpdateUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace
