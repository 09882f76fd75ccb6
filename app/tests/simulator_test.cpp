// The built-in simulator as the debugger core's back end: the system comes up through the mode
// switch, programs written through the memory layer run through Go and Step, and the registers come
// back through the register block; the messages' edge cases against the same wiring.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "backends/simul/simcores.h"
#include "backends/simul/simmem.h"
#include "backends/simul/simtime.h"
#include "cpu/disengine.h"
#include "cpu/iss.h"
#include "cpu/simtarget.h"
#include "emu/break/commit.h"
#include "emu/break/runctl.h"
#include "emu/break/software.h"
#include "emu/break/stop.h"
#include "emu/break/store.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/message.h"
#include "emu/target/memory.h"
#include "emu/target/registeraccess.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "win/message.h"

namespace {

// Nios II encodings.
constexpr std::uint32_t IType(unsigned op, unsigned a, unsigned b, std::uint32_t imm16) {
    return a << 27 | b << 22 | (imm16 & 0xFFFF) << 6 | op;
}
constexpr std::uint32_t RType(unsigned opx, unsigned a, unsigned b, unsigned c, unsigned imm5 = 0) {
    return a << 27 | b << 22 | c << 17 | opx << 11 | imm5 << 6 | 0x3A;
}
constexpr std::uint32_t Addi(unsigned b, unsigned a, std::uint32_t imm) {
    return IType(0x04, a, b, imm);
}
constexpr std::uint32_t Stw(unsigned b, unsigned a, std::uint32_t imm) {
    return IType(0x15, a, b, imm);
}
constexpr std::uint32_t Ldw(unsigned b, unsigned a, std::uint32_t imm) {
    return IType(0x17, a, b, imm);
}
constexpr std::uint32_t kBreak = RType(0x34, 0, 0, 30);
constexpr std::uint32_t kBrSelf = IType(0x06, 0, 0, 0xFFFC);
constexpr std::uint32_t kNop = Addi(0, 0, 0);
constexpr std::uint32_t Wrctl(unsigned ctl, unsigned a) {
    return RType(0x2E, a, 0, 0, ctl);
}

class SimulatorTarget : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        // As the program's start does: the register blocks get their size before the first read.
        EMU_InstallRegisterAccess();
        EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    }
    void Up() {
        ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosII").error, "");
        ASSERT_EQ(QVX_RunCommand("SYStem.Up").error, "");
        ASSERT_TRUE(SIM_RunStatus().simulatorUp);
    }
    static void Load(std::uint32_t address, const std::vector<std::uint32_t> &words) {
        std::vector<std::uint8_t> bytes(words.size() * 4);
        for (std::size_t i = 0; i < words.size(); ++i)
            for (int k = 0; k < 4; ++k)
                bytes[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
        ASSERT_EQ(EMU_WriteMemory(-1, ParAddress{address, 0x21000000u, 0},
                                  static_cast<std::uint32_t>(bytes.size()), 4, bytes.data()),
                  1);
    }
    static std::uint32_t Register(int number) {
        RegisterBlock &block = EMU_LiveContext(0);
        block.values.valid = 0;
        EXPECT_EQ(EMU_ReadRegisters(block, 0), 1);
        return block.values.regs[number];
    }
    static bool Running() { return SIM_RunStatus().running != 0; }
    // Polls the state as the main loop does until the simulator stops (bounded).
    static bool WaitStopped() {
        for (int i = 0; i < 1000 && Running(); ++i)
            EMU_PollState(0);
        EMU_PollState(0);
        return !Running();
    }
};

TEST_F(SimulatorTarget, UpGivesZeroedMemoryAndResetRegisters) {
    Up();
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(EMU_ReadMemory(-1, ParAddress{0x1000, 0x21000000u, 0}, 4, 4, bytes), 1);
    EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0", 4), 0);
    EXPECT_EQ(QVX_RunCommand("PRINT Data.Long(D:0x1000)").lines.back().substr(0, 3), "0x0");
    EXPECT_EQ(Register(0), 0u);
    EXPECT_EQ(Register(1), 0xDEADBEEFu);
    EXPECT_EQ(Register(31), 0xDEADBEEFu);
    EXPECT_EQ(Register(ISS_PC), 0u);
    EXPECT_EQ(Register(ISS_STATUS), 0u);
}

TEST_F(SimulatorTarget, ProgramRunsThroughGoAndStopsAtItsBreak) {
    Up();
    Load(0, {Addi(2, 0, 5), Addi(3, 0, 0x1000), Stw(2, 3, 0), Ldw(4, 3, 0), Addi(4, 4, 1), kBreak});
    const std::uint64_t before = SIM_RunStatus().instructions;
    ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Register(2), 5u);
    EXPECT_EQ(Register(4), 6u);
    EXPECT_EQ(Register(ISS_PC), 0x14u);
    EXPECT_EQ(SIM_RunStatus().stopReason, ISS_STOP_BREAK);
    EXPECT_EQ(SIM_RunStatus().instructions - before, 6u);
    std::uint8_t bytes[4] = {};
    EXPECT_EQ(EMU_ReadMemory(-1, ParAddress{0x1000, 0x21000000u, 0}, 4, 4, bytes), 1);
    EXPECT_EQ(bytes[0], 5);
}

// The memory map reaches the simulator's memory model: a protected range keeps what the program
// stores there; the same store beside it lands.
TEST_F(SimulatorTarget, MapProtectKeepsTheProgramsStoreOut) {
    Up();
    ASSERT_EQ(QVX_RunCommand("MAP.Protect 0x4000--0x4FFF").error, "");
    ASSERT_EQ(QVX_RunCommand("MAP.BUS16 0x6000--0x6FFF").error, "");
    Load(0, {Addi(2, 0, 0x55), Addi(3, 0, 0x4000), Stw(2, 3, 0), Addi(3, 0, 0x5000), Stw(2, 3, 0), kBreak});
    ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(SIM_AttributeAt(0, 0x4000).writeProtected, 1u);
    EXPECT_EQ(SIM_AttributeAt(0, 0x6000).widthLimit, 2u);
    std::uint8_t bytes[4] = {};
    ASSERT_EQ(EMU_ReadMemory(-1, ParAddress{0x4000, 0x21000000u, 0}, 4, 4, bytes), 1);
    EXPECT_EQ(bytes[0], 0);
    ASSERT_EQ(EMU_ReadMemory(-1, ParAddress{0x5000, 0x21000000u, 0}, 4, 4, bytes), 1);
    EXPECT_EQ(bytes[0], 0x55);
}

// Every fetch of a long run charges its wait, and a timer fires at its due time inside the fetch
// that carries the time past it (one due exactly at the end of a fetch waits for the next one).
TEST_F(SimulatorTarget, TimerDueDuringALongRunFiresInTheFetchThatPassesIt) {
    Up();
    constexpr std::uint32_t kLoops = 20000;
    constexpr std::uint64_t kFetches = 2 * kLoops + 2; // from the counter's set-up to the break
    Load(0, {kNop, Addi(5, 0, kLoops), Addi(5, 5, 0xFFFF), IType(0x1E, 5, 0, 0xFFF8), kBreak});
    const std::uint64_t beforeStep = SIMUL_CurrentTime();
    ASSERT_TRUE(EMU_GoStep(EMU_START_STEP));
    ASSERT_TRUE(WaitStopped());
    const std::uint64_t wait = SIMUL_CurrentTime() - beforeStep;
    ASSERT_GT(wait, 1u);

    struct Fired {
        std::uint64_t time = 0;
        std::uint64_t instructions = 0;
        int count = 0;
    };
    static Fired fired;
    SimulTimer *timer = SIMUL_CreateHostTimer(
        [](SimulProcessor *, void *, void *) {
            fired.time = SIMUL_CurrentTime();
            fired.instructions = SIM_RunStatus().instructions;
            ++fired.count;
            return 1;
        },
        nullptr);
    struct Case {
        std::uint64_t fetches; // whole fetch waits before the due time
        bool exact;            // due at the end of that fetch, else one picosecond or a wait less one after
    };
    const Case cases[] = {{0, false},   {1, true},      {999, false},        {1000, true},
                          {1001, true}, {25000, false}, {kFetches - 1, true}};
    for (const Case &c : cases) {
        for (const std::uint64_t extra :
             c.exact ? std::vector<std::uint64_t>{0} : std::vector<std::uint64_t>{1, wait - 1}) {
            SCOPED_TRACE(testing::Message() << c.fetches << " fetches + " << extra << " ps");
            fired = Fired{};
            ASSERT_EQ(EMU_SetRegister(ISS_PC, 4), 1);
            const std::uint64_t start = SIMUL_CurrentTime();
            const std::uint64_t startInstructions = SIM_RunStatus().instructions;
            const std::uint64_t due = start + c.fetches * wait + extra;
            ASSERT_EQ(SIMUL_StartTimer(nullptr, timer, 0, &due), 1);
            ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
            ASSERT_TRUE(WaitStopped());
            EXPECT_EQ(fired.count, 1);
            EXPECT_EQ(fired.time, due);
            EXPECT_EQ(fired.instructions - startInstructions, c.fetches);
            EXPECT_EQ(SIM_RunStatus().instructions - startInstructions, kFetches);
            EXPECT_EQ(SIMUL_CurrentTime() - start, kFetches * wait);
        }
    }
    ASSERT_EQ(SIMUL_StopTimer(nullptr, timer), 1);

    // Loads and stores charge their waits too (the base map's wait is the fetch's); after a change
    // of clock 0 the blocks the cores found before wait the new period.
    constexpr std::uint32_t kCounts = 3000;
    constexpr std::uint64_t kAccesses = (5 * kCounts + 2) + 2 * kCounts;
    Load(0x40, {Addi(5, 0, kCounts), Ldw(7, 0, 0x100), Addi(7, 7, 1), Stw(7, 0, 0x100), Addi(5, 5, 0xFFFF),
                IType(0x1E, 5, 0, 0xFFEC), kBreak});
    const std::uint64_t period = SIMUL_PeriodMultiple(1);
    for (const std::uint64_t hz : {std::uint64_t{0}, std::uint64_t{2 * (1000000000000ull / period)}}) {
        SCOPED_TRACE(testing::Message() << "clock 0 at " << hz << " Hz");
        if (hz != 0)
            ASSERT_EQ(SIMUL_SetClockFrequencyHost(0, hz), nullptr);
        ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x40), 1);
        const std::uint64_t start = SIMUL_CurrentTime();
        ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
        ASSERT_TRUE(WaitStopped());
        EXPECT_EQ(SIMUL_CurrentTime() - start, kAccesses * (wait / period) * SIMUL_PeriodMultiple(1));
    }
    EXPECT_EQ(Register(7), 2 * kCounts);
}

TEST_F(SimulatorTarget, StepAndRegisterWriteReachTheCore) {
    Up();
    Load(0, {Addi(2, 2, 1), Addi(2, 2, 1), kBreak});
    ASSERT_EQ(EMU_SetRegister(2, 0x1234), 1);
    ASSERT_TRUE(EMU_GoStep(EMU_START_STEP));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Register(ISS_PC), 4u);
    EXPECT_EQ(Register(2), 0x1235u);
}

TEST_F(SimulatorTarget, DataTlbMissEntersTheFastHandlerAndTheRunGoesOn) {
    ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosII").error, "");
    ASSERT_EQ(QVX_RunCommand("SYStem.Option.SIMMMU 0x847").error, "");
    ASSERT_EQ(QVX_RunCommand("SYStem.Option.FEXCADDR 0xC0002000").error, "");
    ASSERT_EQ(QVX_RunCommand("SYStem.Up").error, "");
    // Kernel code runs through the untranslated region; the load from 0 misses the empty TLB.
    Load(0xC0001000, {Ldw(2, 0, 0), kBreak});
    Load(0xC0002000, {kBreak});
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0xC0001000), 1);
    ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(SIM_RunStatus().stopReason, ISS_STOP_BREAK);
    EXPECT_EQ(Register(ISS_PC), 0xC0002000u);
    EXPECT_EQ(Register(ISS_R_EA), 0xC0001004u);
    EXPECT_EQ(Register(ISS_EXCEPT), ISS_CAUSE_FAST_TLB_MISS * 4);
    EXPECT_EQ(Register(ISS_BADADDR), 0u);
    EXPECT_EQ(Register(2), 0xDEADBEEFu);
}

TEST_F(SimulatorTarget, BreakRequestStopsARunawayProgram) {
    Up();
    Load(0, {kNop, kBrSelf});
    ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
    for (int i = 0; i < 3; ++i)
        EMU_PollState(0);
    EXPECT_TRUE(Running());
    EXPECT_TRUE(EMU_BreakRequest(0));
    EXPECT_TRUE(WaitStopped());
    EXPECT_EQ(Register(ISS_PC), 4u);
    EXPECT_GT(SIM_RunStatus().instructions, 1000u);
}

// Code written with Data.Assemble runs on the simulator as the assembler meant it, and reads back
// through the disassembler.
TEST_F(SimulatorTarget, AssembledCodeRunsAndDisassembles) {
    EMU_InstallMemoryReads(); // as the program's start does, for the script functions
    Up();
    const char *lines[] = {
        "Data.Assemble P:0x1000 movi r5,0",   "Data.Assemble , addi r5,r5,3",
        "Data.Assemble , cmpgti r6,r5,0x0C",  "Data.Assemble , beq r6,r0,0x1004",
        "Data.Assemble , subi r7,r5,1",       "Data.Assemble , movhi r8,0x1234",
        "Data.Assemble , ori r8,r8,0x5678",   "Data.Assemble , stw r8,0x2000(r0)",
        "Data.Assemble , ldhu r9,0x2002(r0)", "Data.Assemble , break",
    };
    for (const char *line : lines)
        ASSERT_EQ(QVX_RunCommand(line).error, "") << line;
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x1000), 1);
    ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Register(5), 15u); // the loop runs until r5 > 12
    EXPECT_EQ(Register(7), 14u);
    EXPECT_EQ(Register(8), 0x12345678u);
    EXPECT_EQ(Register(9), 0x1234u);
    EXPECT_EQ(Register(ISS_PC), 0x1024u);

    // The same words through the script function and the memory-reading decoder.
    EXPECT_EQ(QVX_RunCommand("PRINT DISASSEMBLE.ADDRESS(P:0x100C)").lines.back(), "beq       r6,r0,0x1004");
    ParAddress at{0x1010, 0x21000000u, 0};
    std::uint8_t bytes[8] = {};
    DisDecodeRecord record;
    ASSERT_EQ(DIS_ReadAndDecode(&at, bytes, 0, &record), 1);
    EXPECT_EQ(at.address, 0x1014u);
    EXPECT_EQ(record.flags, 0u);
    at.address = 0x1020;
    ASSERT_EQ(DIS_ReadAndDecode(&at, nullptr, 0, &record), 1);
    EXPECT_EQ(record.dataAccess, 1); // ldhu
    EXPECT_EQ(record.dataSize, 2);
    // From an unaligned address the bytes before it in its word come first.
    at.address = 0x1022;
    ASSERT_EQ(DIS_ReadAndDecode(&at, bytes, DIS_UNALIGNED, &record), 1);
    EXPECT_EQ(at.address, 0x1026u);
    std::uint8_t aligned[4] = {};
    ASSERT_EQ(EMU_ReadMemory(-1, ParAddress{0x1020, 0x21000000u, 0}, 4, 4, aligned), 1);
    EXPECT_EQ(std::memcmp(bytes, aligned, 4), 0);
}

TEST_F(SimulatorTarget, AssembleRangesAndFailuresWriteNothingWrong) {
    Up();
    auto word = [](std::uint32_t address) {
        std::uint8_t b[4] = {};
        EXPECT_EQ(EMU_ReadMemory(-1, ParAddress{address, 0x21000000u, 0}, 4, 4, b), 1);
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
               std::uint32_t{b[3]} << 24;
    };
    // A range of 10 bytes takes two copies; the next line follows them.
    ASSERT_EQ(QVX_RunCommand("Data.Assemble P:0x2000--0x2009 nop").error, "");
    EXPECT_EQ(word(0x2000), 0x0001883Au);
    EXPECT_EQ(word(0x2004), 0x0001883Au);
    EXPECT_EQ(word(0x2008), 0u);
    ASSERT_EQ(QVX_RunCommand("Data.ASS , ret").error, "");
    EXPECT_EQ(word(0x2008), 0xF800283Au);
    // A large range is written a block at a time.
    ASSERT_EQ(QVX_RunCommand("Data.Assemble P:0x10000--0x4FFFF ret").error, "");
    EXPECT_EQ(word(0x10000), 0xF800283Au);
    EXPECT_EQ(word(0x4FFFC), 0xF800283Au);
    EXPECT_EQ(word(0x50000), 0u);
    // Too small a range: the note, and nothing written.
    EXPECT_EQ(QVX_RunCommand("Data.Assemble P:0x3000--0x3002 nop").error, "");
    EXPECT_TRUE(QVX_AreaHas("range fault"));
    EXPECT_EQ(word(0x3000), 0u);
    // Errors write nothing: a far branch, a sign that would flip, a label that never comes.
    const struct {
        const char *line, *error;
    } failures[] = {
        {"Data.Assemble P:0x4000 br 0x14000", "##ASS_16Bit_Value"},
        {"Data.Assemble P:0x4000 addi r2,r3,-0x9000", "##ASS_16Bit_Value"},
        {"Data.Assemble P:0x4000 call 0x10000000", "##ASS_Constant_too_large"},
        {"Data.Assemble P:0x4000 add r2,r3,r99", "##ASS_Register"},
    };
    for (const auto &f : failures) {
        EXPECT_EQ(QVX_RunCommand(f.line).error, f.error) << f.line;
        EXPECT_EQ(word(0x4000), 0u) << f.line;
    }
    EXPECT_NE(QVX_RunCommand("Data.Assemble P:0x4000 br nowhere").error, "");
    EXPECT_EQ(word(0x4000), 0u);
}

// A program file assembled with Data.ReProgram: a forward branch and an EQU resolve, the code runs;
// a line in error writes nothing and is named; the editor command says there is no editor.
TEST_F(SimulatorTarget, ReProgramAssemblesFilesAndNamesTheFailingLine) {
    Up();
    auto word = [](std::uint32_t address) {
        std::uint8_t b[4] = {};
        EXPECT_EQ(EMU_ReadMemory(-1, ParAddress{address, 0x21000000u, 0}, 4, 4, b), 1);
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
               std::uint32_t{b[3]} << 24;
    };
    auto write = [this](const char *name, const char *text) {
        const std::string path = (TempDir() / name).string();
        std::ofstream(path) << text;
        return path;
    };
    const std::string good = write("count.asm", "; counts r5 down to zero\r\n"
                                                "count EQU 3\r\n"
                                                "      movi r5,count\r\n"
                                                "loop: subi r5,r5,1\r\n"
                                                "      beq r5,r0,done ; further down\r\n"
                                                "      br loop\r\n"
                                                "done: break\r\n");
    ASSERT_EQ(QVX_RunCommand(("Data.ReProgram P:0x1000 " + good).c_str()).error, "");
    const std::uint32_t expected[] = {0x014000C4, 0x297FFFC4, 0x28000126, 0x003FFD06, 0x003DA03A};
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(word(0x1000 + 4 * i), expected[i]) << i;
    ASSERT_EQ(EMU_SetRegister(5, 99), 1);
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x1000), 1);
    ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Register(5), 0u);
    EXPECT_EQ(Register(ISS_PC), 0x1010u);

    // An ORG places code without an address; without either the command asks for one.
    const std::string placed = write("placed.asm", "ORG 0x5000\nret\n");
    ASSERT_EQ(QVX_RunCommand(("Data.ReProgram " + placed).c_str()).error, "");
    EXPECT_EQ(word(0x5000), 0xF800283Au);

    const struct {
        const char *name, *text, *error, *where;
    } failures[] = {
        {"wide.asm", "nop\naddi r2,r3,70000\nnop\n", "##ASS_16Bit_Value", "wide.asm, line 2"},
        {"reg.asm", "nop\nnop\nnop\nadd r2,r3,r99\n", "##ASS_Register", "reg.asm, line 4"},
    };
    for (const auto &f : failures) {
        const std::string path = write(f.name, f.text);
        EXPECT_EQ(QVX_RunCommand(("Data.ReProgram P:0x3000 " + path).c_str()).error, f.error) << f.name;
        EXPECT_TRUE(QVX_AreaHas(f.where)) << f.name;
        EXPECT_EQ(word(0x3000), 0u) << f.name;
    }
    EXPECT_NE(
        QVX_RunCommand(("Data.ReProgram P:0x3000 " + (TempDir() / "missing.asm").string()).c_str()).error,
        "");
    // A range too small for the code: the note, nothing written.
    EXPECT_EQ(QVX_RunCommand(("Data.ReProgram P:0x3000--0x300B " + good).c_str()).error, "");
    EXPECT_TRUE(QVX_AreaHas("range fault"));
    EXPECT_EQ(word(0x3000), 0u);

    EXPECT_EQ(QVX_RunCommand("Data.PROGRAM P:0x1000").error, "##edit_noeditor");
    EXPECT_EQ(QVX_RunCommand("Data.ASSWIN").error, "##edit_noeditor");
}

// Software breakpoints on the simulator, set and started as the user's commands do.
class SimulatorBreakpoints : public SimulatorTarget {
protected:
    static std::uint32_t Word(std::uint32_t address) {
        std::uint8_t b[4] = {};
        EXPECT_EQ(EMU_ReadMemory(-1, ParAddress{address, 0x21000000u, 0}, 4, 4, b), 1);
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    static void SetBreakpoint(std::uint32_t address) {
        BREAK_Set(ParAddress{address, 0x21000000u, 0}, nullptr, 0, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP,
                  nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1, 0);
    }
    static std::string Shown() { return WIN_MessageState().text; }
};

// The main road: a breakpoint inside a loop, a Go, the stop there on the first pass (the break code
// was in memory) with the breakpoint identified and the program's instruction back in memory; the
// next Go steps off it and stops there again one pass later.
TEST_F(SimulatorBreakpoints, LoopStopsAtItsBreakpointAndGoesOnFromIt) {
    Up();
    constexpr std::uint32_t kBackToFour = IType(0x06, 0, 0, 0xFFF8);
    Load(0, {Addi(2, 0, 0), Addi(2, 2, 1), kBackToFour});
    SetBreakpoint(8);
    ASSERT_EQ(BREAK_LastCommitResult(), 0);
    EXPECT_EQ(Word(8), kBackToFour);

    ASSERT_TRUE(EMU_Go(EMU_START_GO));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Register(ISS_PC), 8u);
    EXPECT_EQ(Register(2), 1u);
    EXPECT_EQ(SIM_RunStatus().stopReason, ISS_STOP_BREAK);
    const BreakpointRecord *hit = BREAK_StopBreakpointAtPc();
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->serialNumber, 2u);
    EXPECT_EQ(Word(8), kBackToFour);

    ASSERT_TRUE(EMU_Go(EMU_START_GO));
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Register(ISS_PC), 8u);
    EXPECT_EQ(Register(2), 2u);
    EXPECT_EQ(Word(8), kBackToFour);
}

// The program stores a nop over the breakpoint's instruction: the check after the stop finds the
// break code gone (status 42 at that address) and leaves the program's word.
TEST_F(SimulatorBreakpoints, ProgramOverwritingItsBreakCodeGivesAVerifyError) {
    Up();
    Load(0, {Addi(3, 0, kNop), Stw(3, 0, 0x10), kNop, kNop, Addi(4, 0, 1), kBreak});
    SetBreakpoint(0x10);
    ASSERT_EQ(BREAK_LastCommitResult(), 0);
    ASSERT_TRUE(EMU_Go(EMU_START_GO));
    ASSERT_TRUE(WaitStopped());
    // The stop's report, before a later access records its own status.
    EXPECT_EQ(EMU_TargetStatus().code, 42);
    EXPECT_EQ(EMU_TargetStatus().address.address, 0x10u);
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#emu_errbpverify");
    EXPECT_EQ(Register(ISS_PC), 0x14u);
    EXPECT_EQ(Word(0x10), kNop);
}

TEST_F(SimulatorBreakpoints, StepBeforeGoEndsOnABreakpointWithoutStarting) {
    Up();
    Load(0, {kNop, kNop, kBreak});
    SetBreakpoint(4);
    EMU_StepSettings().stepBeforeGo = true;
    const std::uint64_t before = SIM_RunStatus().instructions;
    EXPECT_TRUE(EMU_Go(EMU_START_GO));
    EXPECT_FALSE(Running());
    EXPECT_EQ(Register(ISS_PC), 4u);
    EXPECT_EQ(SIM_RunStatus().instructions - before, 1u);
    EXPECT_EQ(Word(4), kNop);
}

// A break code between two instructions would corrupt both: such a breakpoint is refused and the
// list stays invalid for Go until it is gone.
TEST_F(SimulatorBreakpoints, UnalignedBreakpointIsRefusedAndNothingIsPlanted) {
    Up();
    Load(0, {kNop, kNop, kBreak});
    SetBreakpoint(6);
    EXPECT_EQ(BREAK_LastCommitResult(), -1);
    EXPECT_EQ(Shown(), "#emu_bpsoftalign");
    EXPECT_FALSE(EMU_Go(EMU_START_GO));
    EXPECT_EQ(Shown(), "#emu_bpinvalid");
    EXPECT_FALSE(Running());
    EXPECT_EQ(Word(4), kNop);
    EXPECT_EQ(Word(8), kBreak);
}

// On-chip breakpoints on the simulator: the trigger slots of the debug module that the simulator
// models stop the core with no break code in memory, and the stop is evaluated on the host.
class SimulatorOnchip : public SimulatorBreakpoints {
protected:
    static constexpr std::uint32_t kBackToFour = IType(0x06, 0, 0, 0xFFF8);
    static constexpr std::uint32_t kBackToEight = IType(0x06, 0, 0, 0xFFF4);
    void Fresh() {
        QVX_TestResetAll();
        EMU_InstallRegisterAccess();
        EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
        Up();
    }
    // r2 counts the passes of a loop whose branch back is at 8.
    static void LoadLoop() { Load(0, {Addi(2, 0, 0), Addi(2, 2, 1), kBackToFour}); }
    // The same, storing the count at D:0x1000 with every pass; the branch back is at 0x10.
    static void LoadStoringLoop() {
        Load(0, {Addi(2, 0, 0), Addi(3, 0, 0x1000), Addi(2, 2, 1), Stw(2, 3, 0), kBackToEight});
    }
    static void Set(const std::string &line) {
        ASSERT_EQ(QVX_RunCommand(line).error, "") << line;
        ASSERT_EQ(BREAK_LastCommitResult(), 0) << line;
    }
    // A stop the host evaluates may start the core again from inside the poll: the wait ends
    // when the host has seen a stop that stands.
    static void GoAndWait() {
        ASSERT_TRUE(EMU_Go(EMU_START_GO));
        for (int i = 0; i < 1000 && (Running() || EMU_CurrentCoreState().xrunning); ++i)
            EMU_PollState(0);
        ASSERT_FALSE(Running());
        ASSERT_EQ(EMU_CurrentCoreState().xrunning, 0);
    }
};

TEST_F(SimulatorOnchip, InstructionBreakpointStopsTheLoopAndGoesOnFromIt) {
    Up();
    LoadLoop();
    Set("Break.Set P:0x8 /Onchip");
    GoAndWait();
    EXPECT_EQ(Register(ISS_PC), 8u);
    EXPECT_EQ(Register(2), 1u);
    EXPECT_EQ(SIM_RunStatus().stopReason, 2);
    EXPECT_EQ(SIM_RunStatus().onchipNumber, 17u);
    ASSERT_NE(BREAK_StopReason().hit, nullptr);
    EXPECT_EQ(BREAK_StopReason().hit->start.address, 8u);
    EXPECT_TRUE(EMU_Run().stopReasonFlags[0] & BREAK_STOP_PROGRAM);
    // On chip: the program's instruction never left memory.
    EXPECT_EQ(Word(8), kBackToFour);

    // The next start steps off the breakpoint and meets it one pass later.
    GoAndWait();
    EXPECT_EQ(Register(ISS_PC), 8u);
    EXPECT_EQ(Register(2), 2u);
}

// A store to a watched address stops after the store; a DATA value must match what is written.
TEST_F(SimulatorOnchip, DataBreakpointStopsAfterTheWatchedStore) {
    const struct {
        const char *line;
        std::uint32_t stopPc;
        int reason;
    } cases[] = {
        {"Break.Set D:0x1000 /Write", 0xC, 2},
        {"Break.Set D:0x1000 /Write /DATA.Long 5", 0xC, 2},
        {"Break.Set D:0x1000 /Write /DATA.Long 6", 0x14, ISS_STOP_BREAK},
        {"Break.Set D:0x1000--0x10FF /Write", 0xC, 2},
        {"Break.Set D:0x1000 /Read", 0x14, ISS_STOP_BREAK},
        {"Break.Set D:0x1004 /Write", 0x14, ISS_STOP_BREAK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Fresh();
        Load(0, {Addi(2, 0, 5), Addi(3, 0, 0x1000), Stw(2, 3, 0), kNop, kNop, kBreak});
        Set(c.line);
        GoAndWait();
        EXPECT_EQ(Register(ISS_PC), c.stopPc);
        EXPECT_EQ(SIM_RunStatus().stopReason, c.reason);
        EXPECT_EQ(BREAK_StopReason().hit != nullptr, c.reason == 2);
        if (c.reason == 2) {
            EXPECT_TRUE(EMU_Run().stopReasonFlags[0] & BREAK_STOP_DATA);
        }
    }
}

// The unit cannot count: the host counts the passes and lets the core run on until the third.
TEST_F(SimulatorOnchip, CountedBreakpointStopsOnEveryThirdPass) {
    Up();
    LoadLoop();
    Set("Break.Set P:0x8 /Onchip /COUNT 3.");
    GoAndWait();
    EXPECT_EQ(Register(ISS_PC), 8u);
    EXPECT_EQ(Register(2), 3u);
    GoAndWait();
    EXPECT_EQ(Register(2), 6u);
}

TEST_F(SimulatorOnchip, FalseConditionLetsTheCoreRunOn) {
    Up();
    LoadStoringLoop();
    Set("Break.Set P:0x10 /Onchip /CONDition Data.Byte(D:0x1000)==3");
    GoAndWait();
    EXPECT_EQ(Register(ISS_PC), 0x10u);
    EXPECT_EQ(Register(2), 3u);
}

// The command text runs once the stop stands; with RESUME the core then runs on.
TEST_F(SimulatorOnchip, CommandTextRunsAfterTheStop) {
    Up();
    Load(0, {Addi(2, 0, 7), kNop, kNop, kBreak});
    Set("Break.Set P:0x4 /Onchip /CMD \"PRINT \"\"hit one\"\"\"");
    GoAndWait();
    EXPECT_EQ(Register(ISS_PC), 4u);
    EXPECT_TRUE(QVX_AreaHas("hit one"));

    Fresh();
    Load(0, {Addi(2, 0, 7), kNop, kNop, kBreak});
    Set("Break.Set P:0x4 /Onchip /CMD \"PRINT \"\"hit two\"\"\" /RESUME");
    GoAndWait();
    EXPECT_TRUE(QVX_AreaHas("hit two"));
    EXPECT_EQ(Register(ISS_PC), 0xCu);
    EXPECT_EQ(SIM_RunStatus().stopReason, ISS_STOP_BREAK);
}

// The simulator's debug module has eight instruction slots: the ninth program breakpoint that
// must go on chip cannot be placed, and Go refuses until the list is corrected.
TEST_F(SimulatorOnchip, NinthOnchipProgramBreakpointIsTooMany) {
    Up();
    LoadLoop();
    for (const char *address : {"0x100", "0x104", "0x108", "0x10C", "0x110", "0x114", "0x118", "0x11C"})
        Set(std::string("Break.Set P:") + address + " /Onchip");
    QVX_RunCommand("Break.Set P:0x200 /Onchip");
    EXPECT_EQ(BREAK_LastCommitResult(), -430);
    EXPECT_EQ(Shown(), "#emu_toomonchip");
    EXPECT_FALSE(EMU_Go(EMU_START_GO));
    EXPECT_EQ(Shown(), "#emu_bpinvalid");
}

// The Break command stops the target and waits for the stop; Break.REQuest only asks for it.
TEST_F(SimulatorTarget, BreakCommandStopsARunawayProgram) {
    Up();
    Load(0, {kNop, kBrSelf});
    ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
    EMU_PollState(0);
    ASSERT_TRUE(Running());
    EXPECT_EQ(QVX_RunCommand("Break").error, "");
    EXPECT_FALSE(Running());
    EXPECT_EQ(Register(ISS_PC), 4u);

    ASSERT_TRUE(EMU_GoStep(EMU_START_GO));
    EMU_PollState(0);
    ASSERT_TRUE(Running());
    EXPECT_EQ(QVX_RunCommand("Break.REQuest").error, "");
    EXPECT_TRUE(WaitStopped());
    EXPECT_EQ(Register(ISS_PC), 4u);
    EXPECT_FALSE(Running());
    EXPECT_EQ(QVX_RunCommand("Break").error, "");
}

// The messages themselves, as the debugger core would send them.
class SimulatorMessages : public SimulatorTarget {
protected:
    struct Reply {
        int status;
        std::vector<std::uint8_t> payload;
    };
    static Reply Send(int code, int subCode = 0, int core = 0, std::uint32_t address = 0,
                      std::uint32_t length = 0, std::uint32_t access = 0,
                      const std::vector<std::uint8_t> &data = {}) {
        EmuMessage m{};
        m.bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(code);
        m.bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(subCode);
        m.bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(core);
        m.SetU32(EMU_MSG_ADDRESS, address);
        m.SetU32(EMU_MSG_ACCESS, access);
        m.SetU32(EMU_MSG_LENGTH, length);
        if (!data.empty())
            std::memcpy(m.Payload(), data.data(), data.size());
        const int total = SIM_HandleMessage(&m, EMU_MSG_HEADER + static_cast<int>(data.size()));
        EXPECT_EQ(total, EMU_MSG_HEADER + m.ReplyLength());
        return {m.Status(), std::vector<std::uint8_t>(m.Payload(), m.Payload() + m.ReplyLength())};
    }
    static std::vector<std::uint8_t> Word(std::uint32_t v) {
        return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    }
    static IssContext *Core(int i) { return SIM_Core(i); }
    void TwoCores() {
        SIM_ModelSeam().configuredCores = [] { return 2; };
        Send(1, 0);
        ASSERT_EQ(Send(1, 8).status, 1);
        ASSERT_EQ(SIM_CoreCount(), 2);
    }
    void TearDown() override {
        SIM_ModelSeam().configuredCores = EMU_CoreCount;
        SIM_ModelSeam().coreInputs = g_savedInputs;
        SimulatorTarget::TearDown();
    }
    void SetUp() override {
        SimulatorTarget::SetUp();
        g_savedInputs = SIM_ModelSeam().coreInputs;
    }
    static inline std::uint64_t (*g_savedInputs)(int) = nullptr;
    static inline std::uint64_t g_inputs = 0;
};

TEST_F(SimulatorMessages, EveryModeParameterHasItsAnswer) {
    struct Case {
        int subCode;
        int status;
        bool up;
    } cases[] = {
        {8, 1, true}, {2, 1, true},  {4, 1, true},    {16, 1, true},  {1, 1, true},
        {3, 1, true}, {0, 1, false}, {255, 1, false}, {7, 10, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subCode);
        Send(1, 0);
        EXPECT_EQ(Send(1, c.subCode).status, c.status);
        EXPECT_EQ(SIM_RunStatus().simulatorUp, c.up);
        // No mode starts a run.
        EXPECT_FALSE(Running());
    }
}

TEST_F(SimulatorMessages, UpWhileUpKeepsRegistersAndMemory) {
    ASSERT_EQ(Send(1, 8).status, 1);
    ASSERT_EQ(Send(11, 0, 0, 0x2000, 4, 0, Word(0xCAFE)).status, 1);
    Core(0)->Value(5) = 77;
    ASSERT_EQ(Send(1, 4).status, 1);
    EXPECT_EQ(Core(0)->Value(5), 77u);
    EXPECT_EQ(Send(10, 0, 0, 0x2000, 4).payload, Word(0xCAFE));
}

TEST_F(SimulatorMessages, RefusedMessagesChangeNothing) {
    ASSERT_EQ(Send(1, 8).status, 1);
    std::uint32_t image[REG_READ_WORDS + 1];
    std::memcpy(image, Core(0)->regs.values.regs, sizeof image);
    struct Case {
        int code, subCode, core;
        std::uint32_t address, length;
        int status;
    } cases[] = {
        {31, 0, 0, 4 * REG_READ_WORDS, 4, 10},
        {31, 0, 0, 0xFFFFFFFC, 4, 10},
        {31, 0, 0, 4 * 5, 0, 1}, // length 0 writes nothing
        {200, 0, 0, 0, 0, 10},
        {65, 4, 0, 0, 0, 10},
        {10, 0, 0, 0, EMU_MSG_PAYLOAD_MAX + 1, 157},
        {11, 0, 0, 0, 8, 157}, // more than was sent
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const Reply r = Send(c.code, c.subCode, c.core, c.address, c.length, 0, Word(0x5555));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::memcmp(image, Core(0)->regs.values.regs, sizeof image), 0);
    }
    // One core configured: the core byte is not read.
    EXPECT_EQ(Send(30, 0, 1, 0, 292).status, 1);
    TwoCores();
    EXPECT_EQ(Send(30, 0, 2, 0, 292).status, 4);
    EXPECT_EQ(Send(30, 0, 1, 0, 292).status, 1);
}

TEST_F(SimulatorMessages, RegisterAndPcWordsOfTheReplies) {
    ASSERT_EQ(Send(1, 8).status, 1);
    ASSERT_EQ(Send(31, 0, 0, 4 * ISS_PC + 2, 4, 0, Word(0x00801234)).status, 1);
    const Reply regs = Send(30, 0, 0, 0, 292);
    ASSERT_EQ(regs.payload.size(), 4u * REG_READ_WORDS);
    EXPECT_EQ(
        std::vector<std::uint8_t>(regs.payload.begin() + 4 * ISS_PC, regs.payload.begin() + 4 * ISS_PC + 4),
        Word(0x00801234));
    const Reply sample = Send(38);
    EXPECT_EQ(sample.payload, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x12, 0x34}));
    const Reply debugWords = Send(65, 3);
    ASSERT_EQ(debugWords.payload.size(), 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(debugWords.payload.begin() + 4, debugWords.payload.begin() + 8),
              Word(ISS_CpuConfig().exceptionAddress)); // word 66
    EXPECT_EQ(std::vector<std::uint8_t>(debugWords.payload.begin() + 28, debugWords.payload.end()), Word(3));
}

TEST_F(SimulatorMessages, TlbImageClassWithoutAnMmuFails) {
    ASSERT_EQ(Send(1, 8).status, 1);
    constexpr std::uint32_t kDbg = 0x000C0000;
    for (std::uint32_t address : {0x10000003u, 0x0FFFFFFCu, 0x30000000u}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(Send(10, 0, 0, address, 12, kDbg).status, 16);
        EXPECT_EQ(Send(11, 0, 0, address, 4, kDbg, Word(1)).status, 16);
    }
    // The plain class beside it reads memory.
    EXPECT_EQ(Send(10, 0, 0, 0x10000003, 1).status, 1);
}

TEST_F(SimulatorMessages, PollWhileStoppedRunsNothing) {
    ASSERT_EQ(Send(1, 8).status, 1);
    Send(11, 0, 0, 0, 4, 0, Word(kBrSelf));
    const std::uint64_t before = SIM_RunStatus().instructions;
    const Reply r = Send(2);
    ASSERT_EQ(r.payload.size(), 4u);
    EXPECT_EQ(r.payload[0], 0);
    EXPECT_EQ(SIM_RunStatus().instructions, before);
}

TEST_F(SimulatorMessages, StepOnOneCoreOfTwoRunsOnlyThatCore) {
    TwoCores();
    Send(11, 0, 0, 0, 8, 0, {0x04, 0x00, 0x40, 0x08, 0x04, 0x00, 0x40, 0x08}); // addi r1, r1, 0 twice
    Core(0)->Value(ISS_PC) = 0;
    Core(1)->Value(ISS_PC) = 0;
    const std::uint64_t before = SIM_RunStatus().instructions;
    ASSERT_EQ(Send(41, 0, 1).status, 1);
    EXPECT_EQ(Core(1)->Value(ISS_PC), 4u);
    EXPECT_EQ(Core(0)->Value(ISS_PC), 0u);
    EXPECT_EQ(SIM_RunStatus().instructions - before, 1u);
    EXPECT_FALSE(Running());
    EXPECT_EQ(SIM_RunStatus().singleCore, 0);
}

TEST_F(SimulatorMessages, InputsAtTheTopOfTheRound) {
    ASSERT_EQ(Send(1, 8).status, 1);
    Send(11, 0, 0, 0, 8, 0, {0x06, 0xFF, 0x3F, 0x00}); // br self
    SIM_ModelSeam().coreInputs = [](int) { return g_inputs; };
    struct Case {
        std::uint64_t inputs;
        std::uint32_t ienable, status, pc;
        std::uint32_t wantPc, wantIpending, wantException;
        bool wantRegsKept;
    } cases[] = {
        // ienable 0: the line stays invisible and no interrupt is taken.
        {0x2, 0, ISS_STATUS_PIE, 0, 0, 0, 0, true},
        // PIE clear: pending, not taken.
        {0x2, 1, 0, 0, 0, 1, 0, true},
        // Taken: ea = PC + 4, cause 2, handler at the exception address.
        {0x4, 2, ISS_STATUS_PIE, 0, ISS_CpuConfig().exceptionAddress, 2, 2 * 4, true},
        // Reset: PC 0, r1-r31 kept since the simulator is up.
        {0x1, 0, ISS_STATUS_PIE, 0x40, 0, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inputs);
        g_inputs = c.inputs;
        IssContext *ctx = Core(0);
        ctx->Value(ISS_IENABLE) = c.ienable;
        ctx->Value(ISS_STATUS) = c.status;
        ctx->Value(ISS_PC) = c.pc;
        ctx->Value(ISS_EXCEPT) = 0;
        ctx->Value(7) = 0x77;
        SIM_RunStatus().running = 1;
        SIM_RunRounds(ctx, 1);
        SIM_RunStatus().running = 0;
        if (c.inputs == 0x1) {
            EXPECT_EQ(ctx->Value(ISS_PC), 0u);
            EXPECT_EQ(ctx->Value(ISS_STATUS), 0u);
        } else if (c.wantException) {
            EXPECT_EQ(ctx->Value(ISS_PC), c.wantPc);
            EXPECT_EQ(ctx->Value(ISS_R_EA), 4u);
        } else {
            EXPECT_EQ(ctx->Value(ISS_PC), 0u); // br self ran
        }
        EXPECT_EQ(ctx->Value(ISS_IPENDING), c.wantIpending);
        EXPECT_EQ(ctx->Value(ISS_EXCEPT), c.wantException);
        EXPECT_EQ(ctx->Value(7), 0x77u);
    }
}

TEST_F(SimulatorMessages, InstructionFailuresStopWithReasonFour) {
    ASSERT_EQ(Send(1, 8).status, 1);
    struct Case {
        std::uint32_t word;
        int reason;
        std::uint32_t pc;
    } cases[] = {
        {0x0000003F, ISS_STOP_EXCEPTION, 0x100},           // undefined opcode 0x3F
        {RType(0x00, 0, 0, 0), ISS_STOP_EXCEPTION, 0x100}, // undefined OPX 0
        {kBreak, ISS_STOP_BREAK, 0x100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        Send(11, 0, 0, 0x100, 4, 0, Word(c.word));
        Core(0)->Value(ISS_PC) = 0x100;
        ASSERT_EQ(Send(44).status, 1);
        EXPECT_FALSE(Running());
        EXPECT_EQ(SIM_RunStatus().stopReason, c.reason);
        EXPECT_EQ(SIM_RunStatus().stopCore, 0);
        EXPECT_EQ(Core(0)->Value(ISS_PC), c.pc);
        const Reply poll = Send(2);
        EXPECT_EQ(poll.payload, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    }
}

TEST_F(SimulatorMessages, WrctlToIenableReevaluatesInterruptsInTheSameRun) {
    ASSERT_EQ(Send(1, 8).status, 1);
    // r2 = 1; ienable = r2; then spin. The line is up before ienable opens.
    Core(0)->Value(ISS_STATUS) = ISS_STATUS_PIE;
    const std::uint32_t program[] = {Addi(2, 0, 1), Wrctl(3, 2), kBrSelf};
    for (int i = 0; i < 3; ++i)
        Send(11, 0, 0, 4 * i, 4, 0, Word(program[i]));
    SIM_ModelSeam().coreInputs = [](int) { return std::uint64_t{0x2}; };
    SIM_RunStatus().running = 1;
    SIM_RunRounds(Core(0), 10);
    SIM_RunStatus().running = 0;
    EXPECT_EQ(Core(0)->Value(ISS_EXCEPT), 2u * 4);
    EXPECT_EQ(Core(0)->Value(ISS_R_EA), 0xCu);
}

} // namespace
