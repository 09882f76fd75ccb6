// Stepping and the run commands against the built-in simulator: Step through a branch, a call and
// a break instruction, Step.Over a call, Go to a breakpoint and to a temporary one, Go.Next,
// Go.Return without symbols, Break on a running loop, and Mode, all as typed commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/iss.h"
#include "cpu/nios2fields.h"
#include "cpu/simtarget.h"
#include "emu/break/codeflow.h"
#include "emu/break/commit.h"
#include "emu/break/diverge.h"
#include "emu/break/runctl.h"
#include "emu/break/step.h"
#include "emu/break/store.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/runstate.h"
#include "emu/target/memory.h"
#include "emu/target/registeraccess.h"
#include "emu/transport.h"
#include "host/display.h"
#include "testing/fixture.h"
#include "win/message.h"

namespace {

using nios2::IType;
using nios2::JType;
using nios2::RType;

constexpr std::uint32_t Addi(unsigned b, unsigned a, std::uint32_t imm) {
    return IType(0x04, a, b, imm);
}
constexpr std::uint32_t Br(std::int32_t offset) {
    return IType(0x06, 0, 0, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t Call(std::uint32_t target) {
    return JType(0x00, target >> 2);
}
constexpr std::uint32_t kRet = RType(0x05, 31, 0, 0, 0);
constexpr std::uint32_t kBreak = RType(0x34, 0, 0, 0, 30);
constexpr std::uint32_t kNop = Addi(0, 0, 0);

// 0x00 addi r2,r0,1; 0x04 br 0x0C; 0x08 nop; 0x0C call 0x20; 0x10 addi r4,r0,9; 0x14 break;
// 0x20 addi r3,r3,7; 0x24 ret.
const std::vector<std::uint32_t> kProgram = {Addi(2, 0, 1), Br(4), kNop, Call(0x20),    Addi(4, 0, 9),
                                             kBreak,        kNop,  kNop, Addi(3, 3, 7), kRet};

class Stepping : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        EMU_InstallRegisterAccess();
        EMU_InstallMemoryReads();
        EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
        ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosII").error, "");
        ASSERT_EQ(QVX_RunCommand("SYStem.Up").error, "");
        Load(0, kProgram);
        ASSERT_EQ(EMU_SetRegister(3, 0), 1);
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
    static std::uint32_t Word(std::uint32_t address) {
        std::uint8_t b[4] = {};
        EXPECT_EQ(EMU_ReadMemory(-1, ParAddress{address, 0x21000000u, 0}, 4, 4, b), 1);
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    static std::uint32_t Register(int number) {
        RegisterBlock &block = EMU_LiveContext(0);
        block.values.valid = 0;
        EXPECT_EQ(EMU_ReadRegisters(block, 0), 1);
        return block.values.regs[number];
    }
    static std::uint32_t Pc() { return Register(ISS_PC); }
    static bool Running() { return SIM_RunStatus().running != 0; }
    // Polls as the main loop does until the debugger has seen the stop (bounded).
    static bool WaitStopped() {
        for (int i = 0; i < 1000 && (Running() || EMU_CurrentCoreState().xrunning); ++i)
            EMU_PeriodicStatePoll();
        return !Running() && !EMU_CurrentCoreState().xrunning;
    }
    static int Breakpoints() { return static_cast<int>(BREAK_List().committed.size()); }
    static std::string Shown() { return WIN_MessageState().text; }
};

TEST_F(Stepping, StepGoesOneInstructionThroughBranchCallAndReturn) {
    const std::uint32_t path[] = {0x04, 0x0C, 0x20, 0x24, 0x10, 0x14};
    for (std::uint32_t expected : path) {
        ASSERT_EQ(QVX_RunCommand("Step").error, "");
        EXPECT_EQ(Pc(), expected);
    }
    EXPECT_EQ(Register(2), 1u);
    EXPECT_EQ(Register(3), 7u);
    EXPECT_EQ(Register(ISS_R_RA), 0x10u);
    // Each step recorded where it came from and where it stopped.
    EXPECT_TRUE(EMU_DivergeInSteppedFrom(ParAddress{0x0C, 0x11100000u, 0}, true));
    EXPECT_TRUE(EMU_DivergeIsReached(ParAddress{0x24, 0x11100000u, 0}));
    EXPECT_EQ(Breakpoints(), 0);
}

TEST_F(Stepping, StepWithACountAndTheDebugModeKeywords) {
    ASSERT_EQ(QVX_RunCommand("Step 3").error, "");
    EXPECT_EQ(Pc(), 0x20u);
    ASSERT_EQ(QVX_RunCommand("Step 0").error, "");
    EXPECT_EQ(Pc(), 0x20u);
    // Step.Hll without line information steps one instruction and leaves the mode at HLL.
    ASSERT_EQ(QVX_RunCommand("Step.Hll").error, "");
    EXPECT_EQ(Pc(), 0x24u);
    EXPECT_EQ(EMU_DebugMode(), EMU_DEBUG_HLL);
    ASSERT_EQ(QVX_RunCommand("Step.Asm 2").error, "");
    EXPECT_EQ(Pc(), 0x14u);
    EXPECT_EQ(EMU_DebugMode(), EMU_DEBUG_ASM);
}

// A break instruction of the program under the PC: the step executes it, the simulator stops on
// it (the PC stays there, as after a go) and the status line says why.
TEST_F(Stepping, StepOnABreakInstructionReportsTheSoftwareBreakpoint) {
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x14), 1);
    ASSERT_EQ(QVX_RunCommand("Step").error, "");
    EXPECT_FALSE(Running());
    EXPECT_EQ(SIM_RunStatus().stopReason, ISS_STOP_BREAK);
    EXPECT_STREQ(EMU_Run().stopMessage, "stopped at software breakpoint");
    EXPECT_EQ(Pc(), 0x14u);
    // A plain step stops for no reason of its own.
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x10), 1);
    ASSERT_EQ(QVX_RunCommand("Step").error, "");
    EXPECT_STREQ(EMU_Run().stopMessage, "stopped after stepping");
}

TEST_F(Stepping, StepOverACallStopsAfterItAndLeavesNoBreakpoint) {
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x0C), 1);
    ASSERT_EQ(QVX_RunCommand("Step.Over").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x10u);
    EXPECT_EQ(Register(3), 7u);
    EXPECT_EQ(Breakpoints(), 0);
    EXPECT_EQ(Word(0x10), Addi(4, 0, 9));
    EXPECT_EQ(EMU_Run().stepping, 0); // the state line shows the stop, not "going"
    // The address after the call is an exit of the stepped code that was reached.
    char cell[16];
    EMU_DivergeColumnText(ParAddress{0x10, 0x11100000u, 0}, cell);
    EXPECT_STREQ(cell, "  hit     ");
    EMU_DivergeColumnText(ParAddress{0x0C, 0x11100000u, 0}, cell);
    EXPECT_STREQ(cell, "a stop    ");
    // Anything but a call is one plain step.
    ASSERT_EQ(QVX_RunCommand("Step.Over").error, "");
    EXPECT_EQ(Pc(), 0x14u);
}

TEST_F(Stepping, StepOverACallStopsAtAUserBreakpointInside) {
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x0C), 1);
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x24").error, "");
    ASSERT_EQ(QVX_RunCommand("Step.Over").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x24u);
    EXPECT_EQ(Breakpoints(), 1);
}

TEST_F(Stepping, GoRunsToABreakpointAndGoAddressToATemporaryOne) {
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x20").error, "");
    ASSERT_EQ(QVX_RunCommand("Go").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x20u);
    EXPECT_EQ(Breakpoints(), 1);

    BREAK_Reset();
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0), 1);
    ASSERT_EQ(QVX_RunCommand("Go 0x10").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x10u);
    EXPECT_EQ(Breakpoints(), 0);
    EXPECT_EQ(Word(0x10), Addi(4, 0, 9));
    // A plain Go runs on to the program's own break.
    ASSERT_EQ(QVX_RunCommand("Go").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x14u);
    EXPECT_EQ(Register(4), 9u);
}

TEST_F(Stepping, GoWithTwoAddressesKeepsTheReachedCodeAndPlainGoClearsIt) {
    ASSERT_EQ(QVX_RunCommand("Step").error, "");
    ASSERT_EQ(EMU_DivergeNodeCount(EMU_DIVERGE_REACHED), 1);
    ASSERT_EQ(QVX_RunCommand("Go 0x20,0x24").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x20u);
    EXPECT_EQ(EMU_DivergeNodeCount(EMU_DIVERGE_REACHED), 1);
    EXPECT_EQ(Breakpoints(), 0);
    ASSERT_EQ(QVX_RunCommand("Go").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(EMU_DivergeNodeCount(EMU_DIVERGE_REACHED), 0);
}

TEST_F(Stepping, GoNextRunsOverTheCallToTheFollowingInstruction) {
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x0C), 1);
    ASSERT_EQ(QVX_RunCommand("Go.Next").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x10u);
    EXPECT_EQ(Register(3), 7u);
    EXPECT_EQ(Breakpoints(), 0);
}

TEST_F(Stepping, RefusalsOfTheRunCommands) {
    // Without symbols no function covers the PC.
    EXPECT_EQ(QVX_RunCommand("Go.Return").error, "");
    EXPECT_EQ(Shown(), "#emu_nofunc");
    EXPECT_EQ(QVX_RunCommand("Go.Up").error, "");
    EXPECT_EQ(Shown(), "#emu_noframe");
    EXPECT_EQ(Pc(), 0u);
    // The engines this build does not have.
    for (const char *line : {"Go.Back", "Go.BackEntry", "Step.Back", "Step.Diverge", "Go.Till", "Go.Java"})
        EXPECT_EQ(QVX_RunCommand(line).error, "##cbf_lockcomm") << line;
    // An unaligned breakpoint makes the list invalid: no step and no go.
    ASSERT_EQ(QVX_RunCommand("Break.Set 0x22").error, "");
    EXPECT_EQ(QVX_RunCommand("Step").error, "");
    EXPECT_EQ(Shown(), "#emu_bpinvalid");
    EXPECT_EQ(QVX_RunCommand("Go.Next").error, "");
    EXPECT_EQ(Shown(), "#emu_bpinvalid");
    EXPECT_EQ(Pc(), 0u);
    // With the system down nothing can step.
    BREAK_Reset();
    ASSERT_EQ(QVX_RunCommand("SYStem.Down").error, "");
    const QvxCommandResult down = QVX_RunCommand("Step");
    EXPECT_EQ(down.error, "");
    EXPECT_EQ(Shown(), "#emu_errdown");
}

TEST_F(Stepping, BreakStopsARunningLoop) {
    Load(0x40, {kNop, Br(-8)});
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x40), 1);
    ASSERT_EQ(QVX_RunCommand("Go").error, "");
    EMU_PeriodicStatePoll();
    ASSERT_TRUE(Running());
    // A step while the core runs is refused.
    EXPECT_EQ(QVX_RunCommand("Step").error, "");
    EXPECT_TRUE(Running());
    EXPECT_EQ(QVX_RunCommand("Break").error, "");
    EXPECT_FALSE(Running());
    const std::uint32_t pc = Pc();
    EXPECT_TRUE(pc == 0x40 || pc == 0x44) << pc;
}

TEST_F(Stepping, ModeSwitchesAndShowsTheMode) {
    const struct {
        const char *line;
        int mode;
        const char *message;
    } steps[] = {
        {"Mode.Asm", EMU_DEBUG_ASM, "debugmode : ASM"}, {"Mode", EMU_DEBUG_MIX, "debugmode : MIX"},
        {"Mode", EMU_DEBUG_HLL, "debugmode : HLL"},     {"Mode", EMU_DEBUG_MIX, "debugmode : MIX"},
        {"Mode", EMU_DEBUG_HLL, "debugmode : HLL"},     {"Mode.Asm", EMU_DEBUG_ASM, "debugmode : ASM"},
        {"Mode", EMU_DEBUG_MIX, "debugmode : MIX"},     {"Go.Hll", EMU_DEBUG_HLL, "debugmode : HLL"},
    };
    for (const auto &s : steps) {
        ASSERT_EQ(QVX_RunCommand(s.line).error, "") << s.line;
        EXPECT_EQ(EMU_DebugMode(), s.mode) << s.line;
        EXPECT_EQ(Shown(), s.message) << s.line;
    }
}

// The simulator's stop reasons become the stop message of the status line.
TEST_F(Stepping, UndefinedInstructionStopShowsTheExceptionReason) {
    Load(0x40, {kNop, 0x0000003F});
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x40), 1);
    ASSERT_EQ(QVX_RunCommand("Go").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(SIM_RunStatus().stopReason, ISS_STOP_EXCEPTION);
    EXPECT_STREQ(EMU_Run().stopMessage, "stopped at exception ");
    EXPECT_EQ(Pc(), 0x44u);
}

// Source lines and functions as a loaded program would give them: the lines of the program above,
// a function at 0x20, and a function at 0x400 with two exits.
struct LineRow {
    std::uint64_t start, endPlus1;
};
constexpr LineRow kLines[] = {{0x00, 0x04}, {0x04, 0x0C}, {0x0C, 0x10}, {0x10, 0x18}, {0x20, 0x28}};
constexpr LineRow kFunctions[] = {{0x00, 0x18}, {0x20, 0x28}, {0x400, 0x414}};

bool FakeLineAt(const ParAddress &address, FlowLine *out) {
    for (const LineRow &l : kLines)
        if (address.address >= l.start && address.address < l.endPlus1) {
            *out = FlowLine{ParAddress{l.start, address.access, address.attribute}, l.endPlus1};
            return true;
        }
    return false;
}
bool FakeLineAtOrAfter(const ParAddress &address, FlowLine *out) {
    for (const LineRow &l : kLines)
        if (l.start >= address.address) {
            *out = FlowLine{ParAddress{l.start, address.access, address.attribute}, l.endPlus1};
            return true;
        }
    return false;
}
bool FakeFunctionAt(const ParAddress &address, std::uint64_t *start, std::uint64_t *endPlus1) {
    for (const LineRow &f : kFunctions)
        if (address.address >= f.start && address.address < f.endPlus1) {
            *start = f.start;
            *endPlus1 = f.endPlus1;
            return true;
        }
    return false;
}

class SteppingWithLines : public Stepping {
protected:
    struct ExitOffsets {
        std::vector<std::uint64_t> returns, epilogs;
    };
    static ExitOffsets Exits(std::uint64_t function) {
        ExitOffsets out;
        const EmuFunctionExits *e = EMU_GetFunctionExits(ParAddress{function, 0x11100000u, 0});
        if (!e)
            return out;
        for (const ParAddress &a : e->returnInstructions)
            out.returns.push_back(a.address);
        for (const ParAddress &a : e->epilogStarts)
            out.epilogs.push_back(a.address);
        std::sort(out.returns.begin(), out.returns.end());
        std::sort(out.epilogs.begin(), out.epilogs.end());
        return out;
    }
    void SetUp() override {
        Stepping::SetUp();
        EmuCodeFlowServices &s = EMU_CodeFlowServices();
        s.lineAt = FakeLineAt;
        s.lineAtOrAfter = FakeLineAtOrAfter;
        s.functionAt = FakeFunctionAt;
    }
};

TEST_F(SteppingWithLines, HllStepsGoLineByLineIntoAndOverTheCall) {
    ASSERT_EQ(QVX_RunCommand("Mode.Hll").error, "");
    // Falls through into the next line, takes the branch to a line start, enters the call.
    for (std::uint32_t expected : {0x04u, 0x0Cu, 0x20u}) {
        ASSERT_EQ(QVX_RunCommand("Step").error, "");
        ASSERT_TRUE(WaitStopped());
        EXPECT_EQ(Pc(), expected);
        EXPECT_EQ(Breakpoints(), 0);
    }
    EXPECT_TRUE(EMU_DivergeInSteppedFrom(ParAddress{0x08, 0x11100000u, 0}, true));
    // Step.Over runs the call of the line and stops at the next line.
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x0C), 1);
    ASSERT_EQ(QVX_RunCommand("Step.Over").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x10u);
    EXPECT_EQ(Register(3), 7u);
    EXPECT_EQ(Breakpoints(), 0);
    // Go.Next in HLL mode runs to the next line's start.
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x04), 1);
    ASSERT_EQ(QVX_RunCommand("Go.Next").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x0Cu);
}

// Go.Return stops where the frame is still intact (the epilog), from there at the return
// instruction itself, and refuses at the return.
TEST_F(SteppingWithLines, GoReturnRunsToTheEpilogThenToTheReturn) {
    Load(0x400, {IType(0x26, 4, 0, 8), IType(0x17, 27, 31, 4), kRet, IType(0x04, 27, 27, 8), kRet});
    ASSERT_EQ(EMU_SetRegister(4, 1), 1);
    ASSERT_EQ(EMU_SetRegister(27, 0x1000), 1);
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x400), 1);
    const ExitOffsets exits = Exits(0x400);
    EXPECT_EQ(exits.returns, (std::vector<std::uint64_t>{0x408, 0x410}));
    EXPECT_EQ(exits.epilogs, (std::vector<std::uint64_t>{0x404, 0x40C}));
    ASSERT_EQ(QVX_RunCommand("Go.Return").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x404u);
    ASSERT_EQ(QVX_RunCommand("Go.Return").error, "");
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(Pc(), 0x408u);
    EXPECT_EQ(Breakpoints(), 0);
    EXPECT_EQ(QVX_RunCommand("Go.Return").error, "");
    EXPECT_EQ(Shown(), "#emu_nogoret3");
    EXPECT_EQ(Pc(), 0x408u);
}

} // namespace

namespace {
std::string Addresses(int n) {
    std::string line = "Go";
    for (int i = 0; i < n; ++i)
        line += " 0x" + std::to_string(0x100 + 4 * i);
    return line;
}
} // namespace

// What the run commands make of input they cannot honour: the error is raised or shown and the
// core stays where it was; a step count far beyond reason ends with the break key.
TEST_F(Stepping, BadInputOfTheRunCommands) {
    const struct {
        std::string line;
        const char *error;
    } refused[] = {
        {Addresses(256), "##cbf_serror"},
        {"Go 0x1000--0x100F 0x2000--0x200F" + Addresses(254).substr(2), "##cbf_serror"},
        {"Step 1 2", "##cbf_nomorearg"},
        {"Step nosuchsymbol", nullptr},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const QvxCommandResult r = QVX_RunCommand(c.line);
        if (c.error)
            EXPECT_EQ(r.error, c.error);
        else
            EXPECT_NE(r.error, "");
        EXPECT_EQ(Pc(), 0u);
        EXPECT_FALSE(Running());
        EXPECT_EQ(Breakpoints(), 0);
    }
    // 255 addresses are still read; whether the target can place them all is the commit's business.
    EXPECT_EQ(QVX_RunCommand(Addresses(255)).error, "");
    WaitStopped();
    ASSERT_EQ(QVX_RunCommand("Break.Delete").error, "");

    // Counts that would run for ages stop at the break deadline, as at the break key.
    for (const char *line : {"Step 0xFFFFFFFFFFFF", "Step -1"}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x00), 1);
        Load(0x40, {kNop, Br(-8)});
        ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x40), 1);
        WIN_SetBreakDeadline(HOST_MillisecondsSinceStart() + 300);
        EXPECT_EQ(QVX_RunCommand(line).error, "");
        WIN_SetBreakDeadline(0);
        EXPECT_EQ(Shown(), "interrupted");
        EXPECT_FALSE(Running());
        const std::uint32_t pc = Pc();
        EXPECT_TRUE(pc == 0x40 || pc == 0x44) << pc;
    }
}

// Go while the core runs is refused and leaves it running; a step with the system down is refused
// at once, whatever its count.
TEST_F(Stepping, RunCommandsRefusedByTheRunState) {
    Load(0x40, {kNop, Br(-8)});
    ASSERT_EQ(EMU_SetRegister(ISS_PC, 0x40), 1);
    ASSERT_EQ(QVX_RunCommand("Go").error, "");
    EMU_PeriodicStatePoll();
    ASSERT_TRUE(Running());
    EXPECT_EQ(QVX_RunCommand("Go").error, "");
    EXPECT_EQ(Shown(), "#emu_errrun");
    EXPECT_TRUE(Running());
    EXPECT_EQ(QVX_RunCommand("Go 0x100").error, "");
    EXPECT_EQ(Shown(), "#emu_errrun");
    EXPECT_TRUE(Running());
    ASSERT_EQ(QVX_RunCommand("Break").error, "");
    ASSERT_FALSE(Running());

    ASSERT_EQ(QVX_RunCommand("SYStem.Down").error, "");
    WIN_SetBreakDeadline(HOST_MillisecondsSinceStart() + 5000);
    // The first refused step ends the loop: the deadline's "interrupted" would replace the error.
    EXPECT_EQ(QVX_RunCommand("Step 0xFFFFFFFF").error, "");
    WIN_SetBreakDeadline(0);
    EXPECT_EQ(Shown(), "#emu_errdown");
}
