// The simulator context and the instruction handlers, case by case.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/tests/issbench.h"
#include "testing/fixture.h"

using namespace isstest;

namespace {

constexpr std::uint32_t kPc = 0x1000;
constexpr std::uint32_t kHandler = 0x4020; // word 66 in the tests
constexpr std::uint32_t kExcAddr = 0x20;

class IssTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        b = std::make_unique<Bench>();
        b->R(ISS_PC) = kPc;
        b->R(ISS_EXCEPTION_ADDRESS) = kHandler;
    }
    std::unique_ptr<Bench> b;
};

struct Stops {
    static inline std::vector<int> reasons;
    static void Record(IssContext *c, int reason) {
        c->stopRequested = 1;
        reasons.push_back(reason);
    }
};
int modeChanges = 0;
void CountModeChange(IssContext *) {
    ++modeChanges;
}

// --- the context -------------------------------------------------------------------------------

TEST_F(IssTest, InstructionPointerSelectsHowThePcIsSet) {
    b->R(ISS_PC) = 0x777;
    b->St(ISS_PC) = 0;
    const ParAddress at{0x5000, 0, 0};
    EXPECT_EQ(ISS_ExecuteInstruction(b->ctx.get(), &at, reinterpret_cast<const std::uint8_t *>(0x18000)), 0);
    EXPECT_EQ(b->R(ISS_PC), 0x777u);
    EXPECT_EQ(b->St(ISS_PC), 0u);
    EXPECT_EQ(ISS_ExecuteInstruction(b->ctx.get(), &at, reinterpret_cast<const std::uint8_t *>(0x8000)), 0);
    EXPECT_EQ(b->R(ISS_PC), kHandler);
    EXPECT_EQ(b->St(ISS_PC), ISS_KNOWN);
    // A real pointer: the PC comes from the address record and the word executes.
    EXPECT_EQ(b->Exec(IType(0x04, 0, 2, 7)), 0);
    EXPECT_EQ(b->R(2), 7u);
    EXPECT_EQ(b->R(ISS_PC), kHandler + 4);
}

TEST_F(IssTest, BigEndianInstructionWordsAreSwapped) {
    const std::uint32_t addi = IType(0x04, 0, 2, 7), beq = IType(0x26, 0, 0, 8);
    const std::uint8_t addiBytes[4] = {std::uint8_t(addi >> 24), std::uint8_t(addi >> 16),
                                       std::uint8_t(addi >> 8), std::uint8_t(addi)};
    const std::uint8_t beqBytes[4] = {std::uint8_t(beq >> 24), std::uint8_t(beq >> 16),
                                      std::uint8_t(beq >> 8), std::uint8_t(beq)};
    ISS_CpuConfig().bigEndian = true;
    const ParAddress at{kPc, 0, 0};
    EXPECT_EQ(ISS_ExecuteInstruction(b->ctx.get(), &at, addiBytes), 0);
    EXPECT_EQ(b->R(2), 7u);
    EXPECT_EQ(ISS_BranchOutcome(b->ctx.get(), &at, beqBytes, 4, 0), 4);
}

TEST_F(IssTest, RegisterZeroReadsZeroAfterEveryInstruction) {
    for (std::uint32_t w : {IType(0x04, 0, 0, 5), RType(0x1C, 0, 0, 0), IType(0x34, 0, 0, 0xFFFF)}) {
        b->Exec(w);
        EXPECT_EQ(b->R(0), 0u) << std::hex << w;
    }
}

TEST_F(IssTest, DefaultCallbacksFailEveryAccess) {
    ISS_InitContext(b->ctx.get(), nullptr);
    b->R(ISS_PC) = kPc;
    b->R(3) = 0x55;
    EXPECT_EQ(b->Exec(IType(0x17, 0, 3, 0x100)), ISS_EXEC_FAILED); // ldw r3, 0x100(r0)
    EXPECT_EQ(b->R(3), 0x55u);
    EXPECT_EQ(b->R(ISS_PC), kPc);
    EXPECT_EQ(b->Exec(IType(0x15, 0, 3, 0x100)), ISS_EXEC_FAILED); // stw
    // Register-to-register code runs.
    EXPECT_EQ(b->Exec(IType(0x04, 3, 4, 1)), 0);
    EXPECT_EQ(b->R(4), 0x56u);
    IssContext *c = b->ctx.get();
    c->coreId = 2;
    EXPECT_EQ(c->cb.ContextForCore(c, 2), c);
    EXPECT_EQ(c->cb.ContextForCore(c, 1), nullptr);
    std::uint32_t v = 9, s = 9;
    EXPECT_EQ(c->cb.ReadData(c, 0, 0x404, &v, ISS_KNOWN, &s), -1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(c->cb.TranslateAddress, nullptr);
}

TEST_F(IssTest, InitCopiesTheGivenBlockAndAllocKeepsAPlainContext) {
    RegisterBlock block;
    block.values.regs[5] = 0x1234;
    block.status.regs[5] = ISS_KNOWN;
    std::unique_ptr<IssContext> slot;
    ISS_AllocContext(slot);
    ASSERT_TRUE(slot);
    ISS_InitContext(slot.get(), &block);
    EXPECT_EQ(slot->Value(5), 0x1234u);
    IssContext *first = slot.get();
    ISS_AllocContext(slot);
    EXPECT_EQ(slot.get(), first);
    // A context whose register block owns an extra buffer is replaced by a fresh one.
    slot->regs.values.extraCapacity = 16;
    slot->regs.values.extra.resize(16);
    ISS_AllocContext(slot);
    EXPECT_EQ(slot->regs.values.extraCapacity, 0u);
    EXPECT_EQ(slot->Value(5), 0u);
}

TEST_F(IssTest, LoadTargetRegistersModes) {
    RegisterBlock target;
    for (int i = 0; i < 65; ++i)
        target.values.regs[i] = 0x100 + i;
    target.values.regs[ISS_R_SP] = 0x8000;
    IssContext *c = b->ctx.get();

    c->spTracking = 1;
    EXPECT_EQ(ISS_LoadTargetRegisters(c, target, 0, 0), 0);
    EXPECT_EQ(c->spTracking, 0);
    EXPECT_EQ(c->Value(5), 0x105u);

    EXPECT_EQ(ISS_LoadTargetRegisters(c, target, 0, 1), 1);
    EXPECT_EQ(c->spTracking, 1);
    EXPECT_EQ(c->baseCorrection, ISS_NO_CORRECTION);
    EXPECT_EQ(c->Status(5), ISS_FROM_TARGET);
    EXPECT_EQ(c->Status(64), ISS_FROM_TARGET);
    EXPECT_EQ(c->Value(0), 0u);
    EXPECT_EQ(c->Status(0), ISS_KNOWN);

    // Mode 1: sp known with a correction → target sp plus the correction.
    c->Status(ISS_R_SP) = ISS_KNOWN;
    c->baseCorrection = -16;
    EXPECT_EQ(ISS_LoadTargetRegisters(c, target, 1, 0), 2);
    EXPECT_EQ(c->Value(ISS_R_SP), 0x8000u - 16);
    EXPECT_EQ(c->Status(ISS_R_SP), ISS_KNOWN);
    EXPECT_EQ(c->spTracking, 0);
    // sp known without correction → the target's sp, as from the target.
    c->baseCorrection = ISS_NO_CORRECTION;
    EXPECT_EQ(ISS_LoadTargetRegisters(c, target, 1, 0), 2);
    EXPECT_EQ(c->Value(ISS_R_SP), 0x8000u);
    EXPECT_EQ(c->Status(ISS_R_SP), ISS_FROM_TARGET);
    // sp not known → twice the target's sp minus the context's.
    c->Value(ISS_R_SP) = 0x7FF0;
    c->Status(ISS_R_SP) = 0;
    EXPECT_EQ(ISS_LoadTargetRegisters(c, target, 1, 0), 2);
    EXPECT_EQ(c->Value(ISS_R_SP), 0x8010u);
    EXPECT_EQ(c->Status(ISS_R_SP), ISS_KNOWN);

    // Mode 2: words that still equal the target's become known, changed ones unknown; sp comes
    // back from mode 1 when the comparison did not confirm it.
    c->Value(6) = 0xBAD;
    EXPECT_EQ(ISS_LoadTargetRegisters(c, target, 2, 0), 3);
    EXPECT_EQ(c->Status(5), ISS_KNOWN);
    EXPECT_EQ(c->Status(6), 0u);
    EXPECT_EQ(c->Value(6), 0x106u);
    EXPECT_EQ(c->Value(ISS_R_SP), 0x8010u);
    EXPECT_EQ(c->Status(ISS_R_SP), ISS_KNOWN);
    EXPECT_EQ(c->Status(0), ISS_KNOWN);
    // Flag 2 clears every status but r0's.
    ISS_LoadTargetRegisters(c, target, 1, 0);
    EXPECT_EQ(ISS_LoadTargetRegisters(c, target, 2, 2), 3);
    EXPECT_EQ(c->Status(5), 0u);
    EXPECT_EQ(c->Status(ISS_R_SP), 0u);
    EXPECT_EQ(c->Status(0), ISS_KNOWN);

    c->spTracking = 1;
    EXPECT_EQ(ISS_LoadTargetRegisters(c, target, 7, 0), 0);
    EXPECT_EQ(c->spTracking, 0);
}

TEST_F(IssTest, StackPointerBecomesKnownOnlyThroughATracedAccess) {
    RegisterBlock target;
    target.values.regs[ISS_R_SP] = 0x8000;
    target.values.regs[ISS_PC] = kPc;
    IssContext *c = b->ctx.get();
    ISS_LoadTargetRegisters(c, target, 0, 1);
    EXPECT_EQ(b->Exec(IType(0x04, 27, 27, 0xFFF8)), 0); // addi sp, sp, -8
    EXPECT_EQ(c->Value(ISS_R_SP), 0x7FF8u);
    EXPECT_EQ(c->Status(ISS_R_SP), ISS_FROM_TARGET);
    // The trace says the store went to 0x7F04: sp must have been 0x7F00.
    c->tracedStoreAddress = 0x7F04;
    EXPECT_EQ(b->Exec(IType(0x15, 27, 31, 4)), ISS_EXEC_SP_KNOWN); // stw ra, 4(sp)
    EXPECT_EQ(c->Value(ISS_R_SP), 0x7F00u);
    EXPECT_EQ(c->Status(ISS_R_SP), ISS_KNOWN);
    EXPECT_EQ(c->baseCorrection, static_cast<std::int32_t>(0x7F00 - 0x7FF8));
    EXPECT_EQ(b->log.back().address, 0x7F04u);
}

TEST_F(IssTest, TracedBaseMismatchIsReportedAndTracedStoreValueFillsAnUnknownSource) {
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> mismatches;
    mismatches.clear();
    ISS_Services().baseMismatch = [](IssContext *, std::uint32_t traced, std::uint32_t computed) {
        mismatches.push_back({traced, computed});
    };
    ISS_Services().tracedStoreValue = [] { return 0xCAFEF00Du; };
    IssContext *c = b->ctx.get();
    b->R(4) = 0x2000;
    c->tracedLoadAddress = 0x3010;
    b->Exec(IType(0x17, 4, 5, 0x10)); // ldw r5, 0x10(r4)
    ASSERT_EQ(mismatches.size(), 1u);
    EXPECT_EQ(mismatches[0], (std::pair<std::uint32_t, std::uint32_t>{0x3010, 0x2010}));
    EXPECT_EQ(b->R(4), 0x3000u);
    c->tracedLoadAddress = 0;

    c->tracedStoreValueValid = 1;
    b->St(6) = 0;
    b->Exec(IType(0x15, 4, 6, 0)); // stw r6, 0(r4)
    EXPECT_EQ(b->Word(0x3000), 0xCAFEF00Du);
    EXPECT_EQ(b->St(6), ISS_KNOWN);
    // A byte store keeps its own source.
    b->St(7) = 0;
    b->R(7) = 0x11;
    b->Exec(IType(0x05, 4, 7, 8));
    EXPECT_EQ(b->Byte(0x3008), 0x11);
}

// --- arithmetic, logic and compares ----------------------------------------------------------

struct AluCase {
    const char *name;
    std::uint32_t word; // rA = r2, rB = r3, destination r4
    std::uint32_t a, bv;
    std::uint32_t expected;
};

TEST_F(IssTest, ArithmeticLogicAndCompare) {
    const AluCase cases[] = {
        {"addi negative", IType(0x04, 2, 4, 0xFFFF), 5, 0, 4},
        {"andi zero-extends", IType(0x0C, 2, 4, 0x8001), 0xFFFFFFFF, 0, 0x8001},
        {"ori zero-extends", IType(0x14, 2, 4, 0x8000), 1, 0, 0x8001},
        {"xori", IType(0x1C, 2, 4, 0xFFFF), 0xFFFF0000, 0, 0xFFFFFFFF},
        {"andhi", IType(0x2C, 2, 4, 0xF0F0), 0xFFFFFFFF, 0, 0xF0F00000},
        {"orhi", IType(0x34, 2, 4, 0x1234), 0x5678, 0, 0x12345678},
        {"xorhi", IType(0x3C, 2, 4, 0xFFFF), 0x12345678, 0, 0xEDCB5678},
        {"cmpgei signed", IType(0x08, 2, 4, 0xFFFF), 0xFFFFFFFF, 0, 1},
        {"cmplti signed", IType(0x10, 2, 4, 0), 0x80000000, 0, 1},
        {"cmpnei sign-extends", IType(0x18, 2, 4, 0xFFFF), 0xFFFFFFFF, 0, 0},
        {"cmpeqi", IType(0x20, 2, 4, 0xFFFF), 0xFFFFFFFF, 0, 1},
        {"cmpgeui zero-extends", IType(0x28, 2, 4, 0xFFFF), 0xFFFF, 0, 1},
        {"cmpltui zero-extends", IType(0x30, 2, 4, 0xFFFF), 0xFFFFFFFF, 0, 0},
        {"muli", IType(0x24, 2, 4, 0xFFFE), 3, 0, 0xFFFFFFFA},
        {"roli by 0", RType(0x02, 2, 0, 4, 0), 0x80000001, 0, 0x80000001},
        {"roli by 1", RType(0x02, 2, 0, 4, 1), 0x80000001, 0, 3},
        {"rol by 32", RType(0x03, 2, 3, 4), 0x12345678, 32, 0x12345678},
        {"rol by 36", RType(0x03, 2, 3, 4), 0x12345678, 36, 0x23456781},
        {"ror", RType(0x0B, 2, 3, 4), 0x12345678, 4, 0x81234567},
        {"nor", RType(0x06, 2, 3, 4), 0xF0F0F0F0, 0x0F0F0F00, 0xF},
        {"and", RType(0x0E, 2, 3, 4), 0xFF00, 0x0FF0, 0x0F00},
        {"or", RType(0x16, 2, 3, 4), 0xFF00, 0x0FF0, 0xFFF0},
        {"xor", RType(0x1E, 2, 3, 4), 0xFF00, 0x0FF0, 0xF0F0},
        {"slli", RType(0x12, 2, 0, 4, 31), 3, 0, 0x80000000},
        {"srli", RType(0x1A, 2, 0, 4, 31), 0x80000000, 0, 1},
        {"srai", RType(0x3A, 2, 0, 4, 31), 0x80000000, 0, 0xFFFFFFFF},
        {"sll masks to 5 bits", RType(0x13, 2, 3, 4), 1, 33, 2},
        {"srl", RType(0x1B, 2, 3, 4), 0x80000000, 4, 0x08000000},
        {"sra", RType(0x3B, 2, 3, 4), 0x80000000, 4, 0xF8000000},
        {"cmpge", RType(0x08, 2, 3, 4), 0xFFFFFFFF, 0, 0},
        {"cmplt", RType(0x10, 2, 3, 4), 0xFFFFFFFF, 0, 1},
        {"cmpgeu", RType(0x28, 2, 3, 4), 0xFFFFFFFF, 0, 1},
        {"cmpltu", RType(0x30, 2, 3, 4), 0xFFFFFFFF, 0, 0},
        {"cmpne", RType(0x18, 2, 3, 4), 1, 1, 0},
        {"cmpeq", RType(0x20, 2, 3, 4), 1, 1, 1},
        {"add wraps", RType(0x31, 2, 3, 4), 0xFFFFFFFF, 2, 1},
        {"sub", RType(0x39, 2, 3, 4), 1, 2, 0xFFFFFFFF},
        {"mul low half", RType(0x27, 2, 3, 4), 0x10001, 0x10001, 0x20001},
        {"mulxuu", RType(0x07, 2, 3, 4), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE},
        {"mulxsu", RType(0x17, 2, 3, 4), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {"mulxss", RType(0x1F, 2, 3, 4), 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {"div truncates toward 0", RType(0x25, 2, 3, 4), static_cast<std::uint32_t>(-7), 2,
         static_cast<std::uint32_t>(-3)},
        {"div 0x80000000 by 1", RType(0x25, 2, 3, 4), 0x80000000, 1, 0x80000000},
        {"divu 0x80000000 by 0xFFFFFFFF", RType(0x24, 2, 3, 4), 0x80000000, 0xFFFFFFFF, 0},
        {"nextpc", RType(0x1C, 0, 0, 4), 0, 0, kPc + 4},
    };
    for (const AluCase &t : cases) {
        b->R(ISS_PC) = kPc;
        b->R(2) = t.a;
        b->R(3) = t.bv;
        b->R(4) = 0xDEAD;
        EXPECT_EQ(b->Exec(t.word), 0) << t.name;
        EXPECT_EQ(b->R(4), t.expected) << t.name;
        EXPECT_EQ(b->R(ISS_PC), kPc + 4) << t.name;
    }
}

TEST_F(IssTest, ResultStatusIsTheAndOfTheOperands) {
    b->St(2) = 0x0000FFFF;
    b->St(3) = 0xFF00FF00;
    b->Exec(RType(0x31, 2, 3, 4)); // add
    EXPECT_EQ(b->St(4), 0x0000FF00u);
    b->Exec(IType(0x04, 2, 5, 1)); // addi: the immediate counts as known
    EXPECT_EQ(b->St(5), 0x0000FFFFu);
    b->readStatus = 0x00FF00FF;
    b->Exec(IType(0x17, 0, 6, 0x100)); // a load takes ReadData's status
    EXPECT_EQ(b->St(6), 0x00FF00FFu);
    b->St(ISS_PC) = ISS_FROM_TARGET;
    b->Step(RType(0x1C, 0, 0, 7)); // nextpc takes the PC's
    EXPECT_EQ(b->St(7), ISS_FROM_TARGET);
}

// --- exceptions -------------------------------------------------------------------------------

struct ExceptionCase {
    const char *name;
    int mulDiv;
    std::uint32_t word; // rA = r2, rB = r3
    std::uint32_t a, bv;
    std::uint32_t cause;
};

TEST_F(IssTest, TrapDivisionErrorsAndMissingMultiplierOrDivider) {
    const ExceptionCase cases[] = {
        {"trap", ISS_MULDIV_BOTH, RType(0x2D, 0, 0, 0, 3), 0, 0, 3},
        {"div 0x80000000 by -1", ISS_MULDIV_BOTH, RType(0x25, 2, 3, 4), 0x80000000, 0xFFFFFFFF, 8},
        {"div by 0", ISS_MULDIV_BOTH, RType(0x25, 2, 3, 4), 5, 0, 8},
        {"divu by 0", ISS_MULDIV_BOTH, RType(0x24, 2, 3, 4), 5, 0, 8},
        {"mul without multiplier", ISS_MULDIV_DIV, RType(0x27, 2, 3, 4), 2, 3, 4},
        {"muli without multiplier", ISS_MULDIV_DIV, IType(0x24, 2, 4, 3), 2, 0, 4},
        {"mulxss without multiplier", ISS_MULDIV_NONE, RType(0x1F, 2, 3, 4), 2, 3, 4},
        {"div without divider", ISS_MULDIV_MUL, RType(0x25, 2, 3, 4), 6, 3, 4},
        {"divu without divider", ISS_MULDIV_NONE, RType(0x24, 2, 3, 4), 6, 3, 4},
    };
    for (const ExceptionCase &t : cases) {
        ISS_CpuConfig().mulDiv = t.mulDiv;
        b->R(ISS_PC) = kPc;
        b->R(2) = t.a;
        b->R(3) = t.bv;
        b->R(4) = 0xDEAD;
        b->R(ISS_STATUS) = ISS_STATUS_PIE;
        b->St(ISS_STATUS) = 0x0F;
        EXPECT_EQ(b->Exec(t.word), 0) << t.name;
        EXPECT_EQ(b->R(4), 0xDEADu) << t.name;
        EXPECT_EQ(b->R(ISS_EXCEPT), t.cause * 4) << t.name;
        EXPECT_EQ(b->St(ISS_EXCEPT), ISS_KNOWN) << t.name;
        EXPECT_EQ(b->R(ISS_PC), kHandler) << t.name;
        EXPECT_EQ(b->R(ISS_R_EA), kPc + 4) << t.name;
        EXPECT_EQ(b->R(ISS_ESTATUS), ISS_STATUS_PIE) << t.name;
        EXPECT_EQ(b->St(ISS_ESTATUS), 0x0Fu) << t.name;
        EXPECT_EQ(b->R(ISS_STATUS), 0u) << t.name;
        EXPECT_EQ(b->St(ISS_STATUS), ISS_KNOWN) << t.name;
    }
}

TEST_F(IssTest, EveryUndefinedOpAndOpxIsNotSupported) {
    const std::vector<unsigned> ops = {0x02, 0x09, 0x0A, 0x11, 0x12, 0x19, 0x1A, 0x1D, 0x1F, 0x21,
                                       0x22, 0x29, 0x2A, 0x31, 0x38, 0x39, 0x3D, 0x3E, 0x3F};
    const std::vector<unsigned> opxs = {0x00, 0x0A, 0x0F, 0x11, 0x14, 0x15, 0x19, 0x21,
                                        0x22, 0x23, 0x2A, 0x2B, 0x2C, 0x2F, 0x32, 0x33,
                                        0x35, 0x37, 0x38, 0x3C, 0x3D, 0x3E, 0x3F};
    std::vector<std::uint32_t> words;
    for (unsigned op : ops)
        words.push_back(IType(op, 2, 3, 0x10));
    for (unsigned opx : opxs)
        words.push_back(RType(opx, 2, 3, 4));
    for (std::uint32_t w : words) {
        b->R(ISS_PC) = kPc;
        b->R(3) = b->R(4) = 0xDEAD;
        EXPECT_EQ(b->Exec(w), ISS_EXEC_FAILED) << std::hex << w;
        EXPECT_EQ(b->R(ISS_PC), kPc) << std::hex << w;
        EXPECT_EQ(b->R(3), 0xDEADu);
        EXPECT_EQ(b->R(4), 0xDEADu);
        EXPECT_TRUE(b->log.empty());
    }
    EXPECT_EQ(ISS_Dispatch(b->ctx.get(), IType(0x38, 0, 0, 0)), ISS_UNSUPPORTED);
}

TEST_F(IssTest, SupervisorOnlyInstructionsInUserModeWithMmu) {
    ISS_CpuConfig().mmuConfig = 0x255;
    b->ctx->cb.ModeChanged = CountModeChange;
    const std::pair<const char *, std::uint32_t> cases[] = {
        {"rdctl", RType(0x26, 0, 0, 4, 0)}, {"wrctl", RType(0x2E, 2, 0, 0, 3)},
        {"eret", RType(0x01, 29, 0, 0)},    {"bret", RType(0x09, 30, 0, 0)},
        {"initd", IType(0x33, 2, 0, 0)},    {"initda", IType(0x13, 2, 0, 0)},
        {"flushi", RType(0x0C, 2, 0, 0)},   {"initi", RType(0x29, 2, 0, 0)},
    };
    for (const auto &[name, w] : cases) {
        modeChanges = 0;
        b->R(ISS_PC) = kPc;
        b->R(ISS_STATUS) = ISS_STATUS_U | ISS_STATUS_PIE;
        b->R(4) = 0xDEAD;
        EXPECT_EQ(b->Exec(w), 0) << name;
        EXPECT_EQ(b->R(ISS_EXCEPT), 10u * 4) << name;
        EXPECT_EQ(b->R(ISS_PC), kHandler) << name;
        EXPECT_EQ(b->R(ISS_STATUS), ISS_STATUS_EH) << name;
        EXPECT_EQ(b->R(ISS_ESTATUS), ISS_STATUS_U | ISS_STATUS_PIE) << name;
        EXPECT_EQ(b->R(4), 0xDEADu) << name;
        EXPECT_EQ(modeChanges, 1) << name;
    }
    // In supervisor mode the same rdctl reads the register.
    b->R(ISS_PC) = kPc;
    b->R(ISS_STATUS) = ISS_STATUS_EH;
    b->Exec(RType(0x26, 0, 0, 4, 0));
    EXPECT_EQ(b->R(4), ISS_STATUS_EH);
}

TEST_F(IssTest, ExceptionInsideAHandlerKeepsEaAndEstatusWithMmu) {
    ISS_CpuConfig().mmuConfig = 0x255;
    b->R(ISS_STATUS) = ISS_STATUS_EH;
    b->R(ISS_R_EA) = 0x9990;
    b->R(ISS_ESTATUS) = 0x3;
    b->Exec(RType(0x2D, 0, 0, 0, 3));
    EXPECT_EQ(b->R(ISS_R_EA), 0x9990u);
    EXPECT_EQ(b->R(ISS_ESTATUS), 0x3u);
    EXPECT_EQ(b->R(ISS_EXCEPT), 12u);
    // Without an MMU the same trap overwrites them.
    ISS_CpuConfig().mmuConfig = 0;
    b->R(ISS_PC) = kPc;
    b->R(ISS_STATUS) = ISS_STATUS_EH;
    b->Exec(RType(0x2D, 0, 0, 0, 3));
    EXPECT_EQ(b->R(ISS_R_EA), kPc + 4);
    EXPECT_EQ(b->R(ISS_ESTATUS), ISS_STATUS_EH);
    EXPECT_EQ(b->R(ISS_STATUS), 0u);
}

// --- loads, stores and alignment -------------------------------------------------------------

struct AccessCase {
    const char *name;
    std::uint32_t mmu;
    std::uint32_t word; // base r2
    std::uint32_t base;
    std::uint32_t address, access;
};

TEST_F(IssTest, AccessWordsAndUncachedAddresses) {
    const AccessCase cases[] = {
        {"ldw", 0, IType(0x17, 2, 4, 4), 0x100, 0x104, 0x404},
        {"ldbu", 0, IType(0x03, 2, 4, 1), 0x100, 0x101, 0x401},
        {"ldhio", 0, IType(0x2F, 2, 4, 2), 0x100, 0x102, 0x10000402},
        {"ldw bit 31 no MMU", 0, IType(0x17, 2, 4, 0), 0x80000100, 0x100, 0x10000404},
        {"ldw bit 31 with MMU", 0x255, IType(0x17, 2, 4, 0), 0x80000100, 0x80000100, 0x404},
        {"ldwio with MMU", 0x255, IType(0x37, 2, 4, 0), 0x80000100, 0x80000100, 0x10000404},
        {"stb", 0, IType(0x05, 2, 4, 0xFFFF), 0x100, 0xFF, 0x501},
        {"sth", 0, IType(0x0D, 2, 4, 0), 0x100, 0x100, 0x502},
        {"stwio", 0, IType(0x35, 2, 4, 0), 0x100, 0x100, 0x10000504},
        {"stw bit 31 no MMU", 0, IType(0x15, 2, 4, 0), 0x80000100, 0x100, 0x10000504},
    };
    for (const AccessCase &t : cases) {
        ISS_CpuConfig().mmuConfig = t.mmu;
        b->log.clear();
        b->R(ISS_PC) = kPc;
        b->R(2) = t.base;
        b->R(4) = 0x11223344;
        EXPECT_EQ(b->Exec(t.word), 0) << t.name;
        ASSERT_EQ(b->log.size(), 1u) << t.name;
        EXPECT_EQ(b->log[0].address, t.address) << t.name;
        EXPECT_EQ(b->log[0].access, t.access) << t.name;
        if (b->log[0].write) {
            EXPECT_EQ(b->log[0].value, 0x11223344u) << t.name << ": the whole register is passed";
        }
    }
}

TEST_F(IssTest, LoadsExtendBySize) {
    b->PutWord(0x200, 0x8081F0FF);
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {IType(0x03, 0, 4, 0x200), 0xFF},       {IType(0x07, 0, 4, 0x200), 0xFFFFFFFF},
        {IType(0x0B, 0, 4, 0x200), 0xF0FF},     {IType(0x0F, 0, 4, 0x200), 0xFFFFF0FF},
        {IType(0x0F, 0, 4, 0x202), 0xFFFF8081}, {IType(0x17, 0, 4, 0x200), 0x8081F0FF},
        {IType(0x23, 0, 4, 0x203), 0x80},       {IType(0x27, 0, 4, 0x202), 0xFFFFFF81},
    };
    for (const auto &[w, v] : cases) {
        b->Exec(w);
        EXPECT_EQ(b->R(4), v) << std::hex << w;
    }
}

TEST_F(IssTest, MisalignedDataAccess) {
    Stops::reasons.clear();
    ISS_Services().requestStop = Stops::Record;
    const std::uint32_t ldwAt2 = IType(0x17, 2, 4, 2), sthAt1 = IType(0x0D, 2, 4, 1);
    b->R(2) = 0x100;
    b->R(4) = 0x77;

    // Host-side: nothing changes, no stop is requested.
    b->ctx->runMode = 1;
    EXPECT_EQ(b->Exec(ldwAt2), ISS_EXEC_FAILED);
    EXPECT_EQ(b->R(4), 0x77u);
    EXPECT_EQ(b->R(ISS_PC), kPc);
    EXPECT_TRUE(b->log.empty());
    EXPECT_TRUE(Stops::reasons.empty());

    // The simulator without MMU stops with reason 4, PC on the instruction.
    b->ctx->runMode = 0;
    EXPECT_EQ(b->Exec(sthAt1), ISS_EXEC_FAILED);
    EXPECT_EQ(Stops::reasons, std::vector<int>{ISS_STOP_EXCEPTION});
    EXPECT_EQ(b->R(ISS_PC), kPc);
    EXPECT_TRUE(b->log.empty());

    // With an MMU: cause 6, badaddr, tlbmisc D and BAD, PC at the exception address.
    ISS_CpuConfig().mmuConfig = 0x255;
    b->R(ISS_TLBMISC) = 0xF0 | 0xE;
    EXPECT_EQ(b->Exec(ldwAt2), ISS_EXEC_FAILED);
    EXPECT_EQ(b->R(ISS_EXCEPT), 6u * 4);
    EXPECT_EQ(b->R(ISS_BADADDR), 0x102u);
    EXPECT_EQ(b->R(ISS_TLBMISC), 0xF0u | 0x5);
    EXPECT_EQ(b->R(ISS_PC), kExcAddr);
    EXPECT_EQ(b->R(ISS_R_EA), kPc + 4);
    EXPECT_EQ(b->R(4), 0x77u);
    EXPECT_EQ(Stops::reasons.size(), 1u);
}

// --- control flow ----------------------------------------------------------------------------

TEST_F(IssTest, CallAndJmpiKeepTheTopBitsOfTheirOwnAddress) {
    b->R(ISS_PC) = 0x0FFFFFFC;
    b->Exec(JType(0x00, 0x100));
    EXPECT_EQ(b->R(ISS_PC), 0x100u);
    EXPECT_EQ(b->R(ISS_R_RA), 0x10000000u);
    b->R(ISS_PC) = 0x3FFFFFFC;
    b->Exec(JType(0x01, 0x200));
    EXPECT_EQ(b->R(ISS_PC), 0x30000200u);
}

TEST_F(IssTest, CallrThroughRaJumpsToTheOldRa) {
    b->R(ISS_R_RA) = 0x2000;
    b->St(ISS_R_RA) = 0x0000FFFF;
    b->St(ISS_PC) = ISS_FROM_TARGET;
    b->Step(RType(0x1D, 31, 0, 31));
    EXPECT_EQ(b->R(ISS_PC), 0x2000u);
    EXPECT_EQ(b->St(ISS_PC), 0x0000FFFFu);
    EXPECT_EQ(b->R(ISS_R_RA), kPc + 4);
    EXPECT_EQ(b->St(ISS_R_RA), ISS_FROM_TARGET);
}

TEST_F(IssTest, MisalignedJumpTargets) {
    b->ctx->cb.ModeChanged = CountModeChange;
    // Without an MMU the low bits are dropped.
    b->R(2) = 0x2003;
    b->Exec(RType(0x0D, 2, 0, 0)); // jmp r2
    EXPECT_EQ(b->R(ISS_PC), 0x2000u);
    b->R(ISS_R_RA) = 0x3002;
    b->Exec(RType(0x05, 31, 0, 0)); // ret
    EXPECT_EQ(b->R(ISS_PC), 0x3000u);
    // With an MMU: cause 7 with badaddr, and callr leaves ra alone.
    ISS_CpuConfig().mmuConfig = 0x255;
    const std::pair<const char *, std::uint32_t> cases[] = {
        {"jmp", RType(0x0D, 2, 0, 0)},
        {"callr", RType(0x1D, 2, 0, 31)},
        {"ret", RType(0x05, 31, 0, 0)},
        {"eret", RType(0x01, 29, 0, 0)},
    };
    for (const auto &[name, w] : cases) {
        b->R(ISS_PC) = kPc;
        b->R(ISS_STATUS) = 0;
        b->R(ISS_TLBMISC) = 0xF;
        b->R(2) = b->R(ISS_R_RA) = b->R(ISS_R_EA) = 0x4001;
        b->Exec(w);
        EXPECT_EQ(b->R(ISS_EXCEPT), 7u * 4) << name;
        EXPECT_EQ(b->R(ISS_BADADDR), 0x4001u) << name;
        EXPECT_EQ(b->R(ISS_TLBMISC), 4u) << name;
        EXPECT_EQ(b->R(ISS_PC), kExcAddr) << name;
        EXPECT_EQ(b->R(ISS_R_EA), kPc + 4) << name;
        if (std::string(name) != "eret") {
            EXPECT_EQ(b->R(ISS_R_RA), 0x4001u) << name;
        }
    }
}

TEST_F(IssTest, ConditionalBranchesAndTheOverride) {
    struct BranchCase {
        unsigned op;
        std::uint32_t a, bv;
        bool taken;
    } cases[] = {
        {0x0E, 0xFFFFFFFF, 0, false}, {0x0E, 1, 1, true},           {0x16, 0xFFFFFFFF, 0, true},
        {0x1E, 1, 2, true},           {0x1E, 2, 2, false},          {0x26, 2, 2, true},
        {0x2E, 0xFFFFFFFF, 0, true},  {0x36, 0xFFFFFFFF, 0, false}, {0x36, 0, 0xFFFFFFFF, true},
    };
    for (const BranchCase &t : cases) {
        b->R(ISS_PC) = kPc;
        b->R(2) = t.a;
        b->R(3) = t.bv;
        b->Exec(IType(t.op, 2, 3, 0xFFF2)); // -14: the target is rounded down to a word
        EXPECT_EQ(b->R(ISS_PC), t.taken ? kPc + 4 - 16 : kPc + 4) << std::hex << t.op;
    }
    // The override decides without looking at the registers.
    b->R(2) = 1;
    b->R(3) = 2;
    for (std::uint32_t override : {2u, 4u, 6u}) {
        b->ctx->branchOverride = override;
        b->R(ISS_PC) = kPc;
        b->Exec(IType(0x26, 2, 3, 0x40)); // beq, registers unequal
        EXPECT_EQ(b->R(ISS_PC), (override & 4) ? kPc + 0x44 : kPc + 4) << override;
    }
    b->ctx->branchOverride = 0;
    b->R(ISS_PC) = kPc;
    b->Exec(IType(0x06, 0, 0, 0x8)); // br
    EXPECT_EQ(b->R(ISS_PC), kPc + 12);
}

TEST_F(IssTest, BranchOutcomeNeedsKnownOperands) {
    auto outcome = [&](std::uint32_t w, int previous) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &w, 4);
        return ISS_BranchOutcome(b->ctx.get(), nullptr, bytes, 4, previous);
    };
    b->R(2) = 1;
    b->R(3) = 1;
    EXPECT_EQ(outcome(IType(0x26, 2, 3, 8), 0), 4);
    EXPECT_EQ(outcome(IType(0x1E, 2, 3, 8), 0), 2);
    EXPECT_EQ(outcome(IType(0x04, 2, 3, 8), 0), 36);
    EXPECT_EQ(outcome(IType(0x26, 2, 3, 8), 6), 6);
    b->St(3) = ISS_FROM_TARGET;
    EXPECT_EQ(outcome(IType(0x26, 2, 3, 8), 1), 1);
}

// --- control registers, returns and break ----------------------------------------------------

TEST_F(IssTest, WrctlAndReturnsReevaluateInterruptsWhileRunning) {
    struct Case {
        const char *name;
        int runBefore;
        std::uint32_t status, estatus; // before
        std::uint32_t word;
        std::uint32_t value; // r2
        int runAfter;
    } cases[] = {
        {"status PIE rises", 1, 0, 0, RType(0x2E, 2, 0, 0, 0), 1, 2},
        {"status PIE rises, stopped", 0, 0, 0, RType(0x2E, 2, 0, 0, 0), 1, 0},
        {"status PIE stays", 1, 1, 0, RType(0x2E, 2, 0, 0, 0), 1, 1},
        {"ienable", 1, 0, 0, RType(0x2E, 2, 0, 0, 3), 1, 2},
        {"ipending", 1, 0, 0, RType(0x2E, 2, 0, 0, 4), 0, 2},
        {"ienable, stopped", 0, 0, 0, RType(0x2E, 2, 0, 0, 3), 1, 0},
        {"estatus", 1, 0, 0, RType(0x2E, 2, 0, 0, 1), 1, 1},
        {"eret restores PIE", 1, 0, 1, RType(0x01, 29, 0, 0), 0, 2},
        {"eret without PIE", 1, 0, 0, RType(0x01, 29, 0, 0), 0, 1},
        {"bret without PIE", 1, 0, 0, RType(0x09, 30, 0, 0), 0, 1},
    };
    for (const Case &t : cases) {
        ISS_RunState() = t.runBefore;
        b->R(ISS_PC) = kPc;
        b->R(ISS_STATUS) = t.status;
        b->R(ISS_ESTATUS) = t.estatus;
        b->R(ISS_BSTATUS) = 0;
        b->R(2) = t.value;
        b->Exec(t.word);
        EXPECT_EQ(ISS_RunState(), t.runAfter) << t.name;
    }
}

TEST_F(IssTest, EretAndBret) {
    b->ctx->cb.ModeChanged = CountModeChange;
    modeChanges = 0;
    b->R(ISS_STATUS) = ISS_STATUS_EH;
    b->R(ISS_ESTATUS) = ISS_STATUS_U | ISS_STATUS_PIE;
    b->St(ISS_ESTATUS) = 0xFF;
    b->R(ISS_R_EA) = 0x5006;
    b->St(ISS_R_EA) = 0xFFF0;
    b->Exec(RType(0x01, 29, 0, 0));
    EXPECT_EQ(b->R(ISS_PC), 0x5004u);
    EXPECT_EQ(b->St(ISS_PC), 0xFFF0u);
    EXPECT_EQ(b->R(ISS_STATUS), ISS_STATUS_U | ISS_STATUS_PIE);
    EXPECT_EQ(b->St(ISS_STATUS), 0xFFu);
    EXPECT_EQ(modeChanges, 1);
    // bret takes ba as it is.
    b->R(ISS_BSTATUS) = ISS_STATUS_U | ISS_STATUS_PIE;
    b->R(ISS_R_BA) = 0x6002;
    b->Exec(RType(0x09, 30, 0, 0));
    EXPECT_EQ(b->R(ISS_PC), 0x6002u);
    EXPECT_EQ(modeChanges, 1);
}

TEST_F(IssTest, WrctlChangingUserModeAndTlbRegisters) {
    static std::vector<int> tlbWrites;
    tlbWrites.clear();
    ISS_Services().tlbWrite = [](IssContext *, int ctl) { tlbWrites.push_back(ctl); };
    b->ctx->cb.ModeChanged = CountModeChange;
    modeChanges = 0;
    b->R(2) = ISS_STATUS_U;
    b->St(2) = 0x1234;
    b->Exec(RType(0x2E, 2, 0, 0, 0));
    EXPECT_EQ(b->R(ISS_STATUS), ISS_STATUS_U);
    EXPECT_EQ(b->St(ISS_STATUS), 0x1234u);
    EXPECT_EQ(modeChanges, 1);
    // No MMU: TLB registers are plain storage.
    b->R(ISS_STATUS) = 0;
    for (unsigned n : {8u, 9u, 10u})
        b->Exec(RType(0x2E, 2, 0, 0, n));
    EXPECT_TRUE(tlbWrites.empty());
    ISS_CpuConfig().mmuConfig = 0x255;
    for (unsigned n : {8u, 9u, 10u, 11u})
        b->Exec(RType(0x2E, 2, 0, 0, n));
    EXPECT_EQ(tlbWrites, (std::vector<int>{8, 9, 10}));
}

TEST_F(IssTest, BreakRequestsAStopAndSavesTheState) {
    Stops::reasons.clear();
    ISS_Services().requestStop = Stops::Record;
    b->R(ISS_STATUS) = ISS_STATUS_PIE;
    b->St(ISS_STATUS) = 0x77;
    EXPECT_EQ(b->Exec(RType(0x34, 0, 0, 30)), ISS_EXEC_FAILED);
    EXPECT_EQ(Stops::reasons, std::vector<int>{ISS_STOP_BREAK});
    EXPECT_EQ(b->R(ISS_PC), kPc);
    EXPECT_EQ(b->R(ISS_R_BA), kPc);
    EXPECT_EQ(b->R(ISS_BSTATUS), ISS_STATUS_PIE);
    EXPECT_EQ(b->St(ISS_BSTATUS), 0x77u);
    // Without a simulator behind the context only the flag is set.
    ISS_Services().requestStop = nullptr;
    b->ctx->stopRequested = 0;
    b->Exec(RType(0x34, 0, 0, 30));
    EXPECT_EQ(b->ctx->stopRequested, 1);
}

// --- cache instructions ----------------------------------------------------------------------

struct CacheCall {
    char kind; // 'F' flush, 'I' invalidate
    int cache;
    std::uint32_t address, status;
    int byLine;
    friend bool operator==(const CacheCall &, const CacheCall &) = default;
};
std::vector<CacheCall> cacheCalls;

TEST_F(IssTest, CacheInstructionsReachTheCallbacks) {
    b->ctx->cb.CacheFlush = [](IssContext *, int cache, std::uint32_t a, std::uint32_t s, int l) {
        cacheCalls.push_back({'F', cache, a, s, l});
        return 0;
    };
    b->ctx->cb.CacheInvalidate = [](IssContext *, int cache, std::uint32_t a, std::uint32_t s, int l) {
        cacheCalls.push_back({'I', cache, a, s, l});
        return 0;
    };
    b->R(2) = 0x1000;
    b->St(2) = 0xFFFF;
    struct Case {
        const char *name;
        std::uint32_t word;
        int runMode;
        std::vector<CacheCall> calls;
    } cases[] = {
        {"initda", IType(0x13, 2, 0, 0xFFFC), 0, {{'I', 1, 0xFFC, 0xFFFF, 0}}},
        {"initd", IType(0x33, 2, 0, 4), 0, {{'I', 1, 0x1004, 0xFFFF, 2}}},
        {"flushda", IType(0x1B, 2, 0, 8), 0, {{'F', 1, 0x1008, 0xFFFF, 0}, {'I', 1, 0x1008, 0xFFFF, 0}}},
        {"flushd", IType(0x3B, 2, 0, 8), 0, {{'F', 1, 0x1008, 0xFFFF, 2}, {'I', 1, 0x1008, 0xFFFF, 2}}},
        {"flushi", RType(0x0C, 2, 0, 0), 0, {{'I', 0, 0x1000, 0xFFFF, 2}}},
        {"initi", RType(0x29, 2, 0, 0), 0, {{'I', 0, 0x1000, 0xFFFF, 2}}},
        {"initd host-side", IType(0x33, 2, 0, 4), 2, {}},
        {"initi host-side", RType(0x29, 2, 0, 0), 4, {}},
        {"flushi host-side", RType(0x0C, 2, 0, 0), 2, {}},
        {"initd run mode 1", IType(0x33, 2, 0, 4), 1, {{'I', 1, 0x1004, 0xFFFF, 2}}},
        {"flushd host-side",
         IType(0x3B, 2, 0, 0),
         2,
         {{'F', 1, 0x1000, 0xFFFF, 2}, {'I', 1, 0x1000, 0xFFFF, 2}}},
        {"flushp", RType(0x04, 0, 0, 0), 0, {}},
        {"sync", RType(0x36, 0, 0, 0), 0, {}},
    };
    for (const Case &t : cases) {
        cacheCalls.clear();
        b->ctx->runMode = t.runMode;
        b->R(ISS_PC) = kPc;
        EXPECT_EQ(b->Exec(t.word), 0) << t.name;
        EXPECT_EQ(cacheCalls, t.calls) << t.name;
        EXPECT_EQ(b->R(ISS_PC), kPc + 4) << t.name;
    }
}

// --- custom instructions ---------------------------------------------------------------------

TEST_F(IssTest, CustomDispatch) {
    struct Case {
        const char *name;
        bool fp;
        int ivr;
        std::uint32_t word;
        std::uint32_t ipending, estatus;
        int result;
        std::uint32_t r4;
    } cases[] = {
        {"below 224 with fp on is a no-op", true, -1, CustomWord(10, 2, 3, 4, true), 0, 0, 0, 0xDEAD},
        {"fp off is a no-op", false, -1, CustomWord(253, 2, 3, 4, true), 0, 0, 0, 0xDEAD},
        {"253 without writerc", true, -1, CustomWord(253, 2, 3, 4, false), 0, 0, ISS_EXEC_FAILED, 0xDEAD},
        {"253 without a handler", true, -1, CustomWord(253, 2, 3, 4, true), 0, 0, ISS_EXEC_FAILED, 0xDEAD},
        {"vector: lowest pending", false, 7, CustomWord(7, 0, 0, 4, true), 0x28, 1, 0, 24},
        {"vector: PIE clear", false, 7, CustomWord(7, 0, 0, 4, true), 0x28, 0, 0, 0x80000000},
        {"vector: none pending", false, 7, CustomWord(7, 0, 0, 4, true), 0, 1, 0, 0x80000000},
    };
    for (const Case &t : cases) {
        ISS_CpuConfig().floatingPoint = t.fp;
        ISS_CpuConfig().ivrCode = t.ivr;
        b->R(ISS_PC) = kPc;
        b->R(4) = 0xDEAD;
        b->St(4) = 0x5A5A;
        b->R(ISS_IPENDING) = t.ipending;
        b->R(ISS_ESTATUS) = t.estatus;
        EXPECT_EQ(b->Exec(t.word), t.result) << t.name;
        EXPECT_EQ(b->R(4), t.r4) << t.name;
        EXPECT_EQ(b->St(4), 0x5A5Au) << t.name;
        EXPECT_EQ(b->R(ISS_PC), t.result ? kPc : kPc + 4) << t.name;
    }
    // A floating-point handler installed for N is called.
    ISS_CpuConfig().floatingPoint = true;
    ISS_FloatTable()[253 - 224] = [](IssContext *c, std::uint32_t) {
        c->Value(4) = 1;
        return 0;
    };
    b->R(ISS_PC) = kPc;
    EXPECT_EQ(b->Exec(CustomWord(253, 2, 3, 4, true)), 0);
    EXPECT_EQ(b->R(4), 1u);
}

TEST_F(IssTest, SettingTheMmuConfigurationMirrorsItInWord70) {
    RegisterBlock block;
    ISS_SetMmuConfig(0x1255, &block);
    EXPECT_EQ(ISS_CpuConfig().mmuConfig, 0x255u);
    EXPECT_EQ(block.values.regs[ISS_MMU_WORD], 0x80000255u);
    EXPECT_TRUE(ISS_MmuConfigured());
    ISS_SetMmuConfig(0, &block);
    EXPECT_EQ(block.values.regs[ISS_MMU_WORD], 0u);
    EXPECT_FALSE(ISS_MmuConfigured());
}

} // namespace
