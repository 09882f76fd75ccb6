// The code-flow analysis over Nios II code in a test module's memory, with the lines and functions
// a loaded program would give: the exits of a line, the ends where the flow is lost, loops walked
// once, the return instructions and epilogs of a function, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cpu/nios2fields.h"
#include "emu/break/codeflow.h"
#include "emu/break/record.h"
#include "emu/break/store.h"
#include "testing/memorymodule.h"

namespace {

using nios2::IType;
using nios2::RType;

constexpr std::uint32_t Addi(unsigned b, unsigned a, std::uint32_t imm) {
    return IType(0x04, a, b, imm);
}
constexpr std::uint32_t Branch(unsigned op, unsigned a, unsigned b, std::int32_t offset) {
    return IType(op, a, b, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t kRet = RType(0x05, 31, 0, 0, 0);
constexpr std::uint32_t kJmpR5 = RType(0x0D, 5, 0, 0, 0);
constexpr std::uint32_t kBr = 0x06, kBne = 0x1E, kBeq = 0x26;

struct Range {
    std::uint64_t start, endPlus1;
};
std::vector<Range> g_lines;

bool LineAt(const ParAddress &address, FlowLine *out) {
    for (const Range &l : g_lines)
        if (address.address >= l.start && address.address < l.endPlus1) {
            *out = FlowLine{ParAddress{l.start, address.access, address.attribute}, l.endPlus1};
            return true;
        }
    return false;
}

class CodeFlow : public MemoryModuleTest {
protected:
    void SetUp() override {
        MemoryModuleTest::SetUp();
        g_lines.clear();
        EMU_CodeFlowServices().lineAt = LineAt;
    }
    static void Code(std::uint32_t address, const std::vector<std::uint32_t> &words) {
        for (std::size_t i = 0; i < words.size(); ++i)
            for (int k = 0; k < 4; ++k)
                Module().Set(address + static_cast<std::uint32_t>(4 * i + k),
                             static_cast<std::uint8_t>(words[i] >> (8 * k)));
    }
    struct Result {
        int status;
        std::vector<std::uint64_t> targets; // plain exits
        std::vector<std::uint64_t> ends;    // where the flow is lost
    };
    Result Analyse(std::uint64_t start, std::uint64_t last, int mode) {
        FlowLine line;
        const bool haveLine = LineAt(ParAddress{start, 0x11100000u, 0}, &line);
        EmuFlowBuffers buffers{targets_, records_};
        Result r{EMU_AnalyseCodeFlow(ParAddress{start, 0x11100000u, 0}, last, mode,
                                     haveLine ? &line : nullptr, buffers),
                 {},
                 {}};
        for (int i = 0; i < EMU_FlowTargetCount(); ++i)
            (targets_[i].isEnd ? r.ends : r.targets).push_back(targets_[i].address.address);
        std::sort(r.targets.begin(), r.targets.end());
        return r;
    }
    FlowTarget targets_[EMU_FLOW_MAX_TARGETS];
    FlowInstructionRecord records_[EMU_FLOW_MAX_RECORDS];
};

using Offsets = std::vector<std::uint64_t>;

TEST_F(CodeFlow, LineThatFallsThroughHasOneExitAndRecordsItsInstructions) {
    Code(0x100, {Addi(2, 0, 1), Addi(3, 2, 1), Addi(4, 3, 1)});
    g_lines = {{0x100, 0x108}, {0x108, 0x10C}};
    const Result r = Analyse(0x100, 0x107, EMU_FLOW_LINE);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.targets, (Offsets{0x108}));
    EXPECT_TRUE(r.ends.empty());
    EXPECT_EQ(EMU_FlowRecordCount(), 2);
    EXPECT_EQ(EMU_FlowFirstBranch(), 0x108); // the exit is the first place the flow leaves
}

TEST_F(CodeFlow, IndirectJumpIsAnEndAndALoopInsideTheLineIsWalkedOnce) {
    // 0x200: addi; 0x204: addi; 0x208: bne r2,r0,0x204; 0x20C: jmp r5
    Code(0x200, {Addi(2, 0, 3), Addi(2, 2, -1), Branch(kBne, 2, 0, -8), kJmpR5});
    g_lines = {{0x200, 0x210}, {0x210, 0x220}};
    const Result r = Analyse(0x200, 0x20F, EMU_FLOW_LINE);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.targets.empty());
    EXPECT_EQ(r.ends, (Offsets{0x20C}));
    EXPECT_EQ(EMU_FlowFirstBranch(), 0x208);
}

TEST_F(CodeFlow, BranchesToLineStartsAreExitsAndCallsFollowTheMode) {
    // 0x300: beq r4,r0,0x310 (start of the next-but-one line); 0x304: call 0x400; 0x308: nop
    Code(0x300, {Branch(kBeq, 4, 0, 0x0C), nios2::JType(0x00, 0x400 >> 2), Addi(0, 0, 0)});
    g_lines = {{0x300, 0x30C}, {0x30C, 0x310}, {0x310, 0x314}, {0x400, 0x404}};
    EXPECT_EQ(Analyse(0x300, 0x30B, EMU_FLOW_LINE).targets, (Offsets{0x30C, 0x310, 0x400}));
    EXPECT_EQ(Analyse(0x300, 0x30B, EMU_FLOW_LINE_OVER).targets, (Offsets{0x30C, 0x310}));
}

TEST_F(CodeFlow, FunctionWithTwoReturnsGivesBothReturnsAndBothEpilogs) {
    // 0x400 beq r4,r0,0x40C; 0x404 ldw ra,4(sp); 0x408 ret; 0x40C addi sp,sp,8; 0x410 ret
    Code(0x400, {Branch(kBeq, 4, 0, 8), IType(0x17, 27, 31, 4), kRet, Addi(27, 27, 8), kRet});
    EXPECT_EQ(Analyse(0x400, 0x413, EMU_FLOW_RETURNS).targets, (Offsets{0x408, 0x410}));
    EXPECT_EQ(Analyse(0x400, 0x413, EMU_FLOW_EPILOGS).targets, (Offsets{0x404, 0x40C}));
}

TEST_F(CodeFlow, FailuresOfTheAnalysis) {
    // An undefined instruction on the path.
    Code(0x500, {Addi(2, 0, 1), 0x0000003F});
    g_lines = {{0x500, 0x508}};
    EXPECT_EQ(Analyse(0x500, 0x507, EMU_FLOW_LINE).status, -1);
    // An indirect jump makes the exits of a function unknown.
    Code(0x600, {kJmpR5, kRet});
    EXPECT_EQ(Analyse(0x600, 0x607, EMU_FLOW_RETURNS).status, -1);
    // A branch out of every line in a line step cannot be followed.
    Code(0x700, {Branch(kBr, 0, 0, 0x100)});
    g_lines = {{0x700, 0x704}};
    EXPECT_EQ(Analyse(0x700, 0x703, EMU_FLOW_LINE).status, -1);
}

// Code the module refuses to read ends the path there: the end entry says where.
TEST_F(CodeFlow, UnreadableCodeEndsThePath) {
    Code(0x800, {Addi(2, 0, 1), Addi(2, 0, 2), Addi(2, 0, 3)});
    g_lines = {{0x800, 0x80C}};
    Module().refused.push_back({0x808, 0x80B, 16});
    const Result r = Analyse(0x800, 0x80B, EMU_FLOW_LINE);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.ends, (Offsets{0x808}));
    EXPECT_TRUE(r.targets.empty());
}

// Lines A, B, C: A only falls through into B, B has two exits. Breakpoints at A and C only.
TEST_F(CodeFlow, LineBreakpointsSkipLinesReachedOnlyByFallingThrough) {
    Code(0x100, {Addi(2, 0, 1), Addi(2, 2, 1), Branch(kBeq, 4, 0, 8), Addi(3, 0, 1), Addi(3, 3, 1),
                 Addi(3, 3, 1), Addi(5, 0, 1)});
    g_lines = {{0x100, 0x108}, {0x108, 0x110}, {0x110, 0x118}, {0x118, 0x11C}};
    EMU_SetLineBreakpoints(ParAddress{0x100, 0x11100000u, 0}, ParAddress{0x118, 0x11100000u, 0},
                           BREAK_ACT_STOP, 0);
    Offsets starts;
    for (const BreakpointRecord *r : BREAK_List().committed)
        starts.push_back(r->start.address);
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (Offsets{0x100, 0x110}));
}

} // namespace
