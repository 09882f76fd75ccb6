// The Nios II stop report and the next-PC prediction of a single step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "cpu/iss.h"
#include "cpu/nios2fields.h"
#include "cpu/nios2step.h"
#include "cpu/simtarget.h"
#include "cpu/tests/issbench.h"
#include "emu/core/corestate.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/transport.h"
#include "testing/fixture.h"

namespace {

using nios2::IType;
using nios2::JType;
using nios2::RType;

constexpr std::uint32_t kPc = 0x1000;

TEST(Nios2Prediction, NextPcOfBranchesJumpsAndPlainInstructions) {
    Nios2PredictRegisters regs;
    regs.r[2] = 5;
    regs.r[3] = 5;
    regs.r[4] = 0xFFFFFFFF; // -1 signed, the largest unsigned
    regs.r[5] = 0x2000;
    regs.r[6] = 0x3000;
    regs.r[ISS_R_EA] = 0x4000;
    regs.r[31] = 0x5000;
    const std::uint32_t taken = kPc + 4 + 0x40;
    const struct {
        const char *what;
        std::uint32_t word;
        std::uint32_t next;
    } cases[] = {
        {"bne equal", IType(0x1E, 2, 3, 0x40), kPc + 4},
        {"bne different", IType(0x1E, 2, 4, 0x40), taken},
        {"beq equal", IType(0x26, 2, 3, 0x40), taken},
        {"bge -1 >= 5", IType(0x0E, 4, 2, 0x40), kPc + 4},
        {"blt -1 < 5", IType(0x16, 4, 2, 0x40), taken},
        {"bgeu max >= 5", IType(0x2E, 4, 2, 0x40), taken},
        {"bltu max < 5", IType(0x36, 4, 2, 0x40), kPc + 4},
        {"br", IType(0x06, 0, 0, 0x40), taken},
        {"call", JType(0x00, 0x8000 >> 2), 0x8000},
        {"ret", RType(0x05, 31, 0, 0, 0), 0x5000},
        {"eret", RType(0x01, 29, 0, 30, 0), 0x4000},
        {"jmp r5", RType(0x0D, 5, 0, 0, 0), 0x2000},
        {"callr r6", RType(0x1D, 6, 0, 31, 0), 0x3000},
        {"addi", IType(0x04, 2, 2, 1), kPc + 4},
        {"undefined", 0x0000003F, kPc + 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EMU_PredictNextPcNios2(c.word, kPc, regs), c.next) << c.what;
}

class Nios2StopReport : public QvxTest {
protected:
    static void EventWord(std::uint32_t value) { EMU_ActiveContext().values.regs[69] = value; }
    static std::string Message() { return EMU_Run().stopMessage; }
    static inline int g_triggerAsked = 0;
    static inline bool g_identified = false;
};

TEST_F(Nios2StopReport, SimulatorReasonsGiveTheirTexts) {
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    const struct {
        int reason;
        const char *text;
    } cases[] = {
        {1, "stopped at software breakpoint"},
        {4, "stopped at exception "},
        {5, "stopped at bad inst  "},
        {6, "stopped by unpredictable inst"},
        {7, "stopped at not supported inst"},
        {0, ""},
        {3, ""},
    };
    for (const auto &c : cases) {
        EMU_Run().stopMessage[0] = 0;
        SIM_RunStatus().stopReason = c.reason;
        EXPECT_EQ(EMU_StopReasonNios2(0), 1) << c.reason;
        EXPECT_EQ(Message(), c.text) << c.reason;
        EXPECT_EQ(EMU_Nios2StoppedAtSoftwareBreakpoint(), c.reason == 1) << c.reason;
    }
    // A break code that a breakpoint claims is that breakpoint's stop, not an anonymous one.
    EMU_Nios2StopServices().identifyStop = [](int, int) { return true; };
    EMU_Run().stopMessage[0] = 0;
    SIM_RunStatus().stopReason = 1;
    EXPECT_EQ(EMU_StopReasonNios2(0), 1);
    EXPECT_EQ(Message(), "");
    EXPECT_FALSE(EMU_Nios2StoppedAtSoftwareBreakpoint());
}

TEST_F(Nios2StopReport, HardwareEventWordNamesTheTrigger) {
    EMU_SetInterfaceMode(0);
    g_triggerAsked = 0;
    EMU_Nios2StopServices().findHitByTriggerWord = [](std::uint32_t n) {
        g_triggerAsked = static_cast<int>(n);
        return n == 3;
    };
    // Trigger 2 without an on-chip breakpoint behind it: a data breakpoint stopped the core.
    EventWord(0x05);
    EXPECT_EQ(EMU_StopReasonNios2(0), 0);
    EXPECT_EQ(g_triggerAsked, 2);
    EXPECT_EQ(Message(), "stopped by data breakpoint");
    // Trigger 3 is a known breakpoint: the breakpoint core's result stands.
    EMU_Run().stopMessage[0] = 0;
    EventWord(0x09);
    EXPECT_EQ(EMU_StopReasonNios2(0), 0);
    EXPECT_EQ(g_triggerAsked, 3);
    EXPECT_EQ(Message(), "");
    // Without the trigger bit the breakpoint at the PC decides.
    EventWord(0);
    g_identified = true;
    EMU_Nios2StopServices().identifyStop = [](int, int) { return g_identified; };
    EXPECT_EQ(EMU_StopReasonNios2(0), 1);
    g_identified = false;
    EXPECT_EQ(EMU_StopReasonNios2(0), 0);
}

} // namespace

namespace {

// The prediction must agree with the simulator executing the same word from the same registers:
// a step that predicts another PC than the core reaches stops in the wrong place.
class Nios2PredictionAgainstIss : public QvxTest {};

TEST_F(Nios2PredictionAgainstIss, EveryBranchKindReachesThePredictedPc) {
    std::uint32_t r[32] = {};
    r[2] = 5;
    r[3] = 5;
    r[4] = 0xFFFFFFFF;
    r[5] = 0x2000;
    r[6] = 0x3000;
    r[ISS_R_EA] = 0x4000;
    r[31] = 0x5000;
    const std::uint32_t back = static_cast<std::uint32_t>(-0x40) & 0xFFFF;
    const struct {
        const char *what;
        std::uint32_t word;
    } cases[] = {
        {"beq taken", nios2::IType(0x26, 2, 3, 0x40)},    {"beq not taken", nios2::IType(0x26, 2, 4, 0x40)},
        {"bne taken", nios2::IType(0x1E, 2, 4, 0x40)},    {"bne not taken", nios2::IType(0x1E, 2, 3, 0x40)},
        {"bge taken", nios2::IType(0x0E, 2, 4, 0x40)},    {"bge not taken", nios2::IType(0x0E, 4, 2, 0x40)},
        {"blt taken", nios2::IType(0x16, 4, 2, back)},    {"blt not taken", nios2::IType(0x16, 2, 4, back)},
        {"bgeu taken", nios2::IType(0x2E, 4, 2, 0x40)},   {"bgeu not taken", nios2::IType(0x2E, 2, 4, 0x40)},
        {"bltu taken", nios2::IType(0x36, 2, 4, back)},   {"bltu not taken", nios2::IType(0x36, 4, 2, back)},
        {"bge equal", nios2::IType(0x0E, 2, 3, 0x40)},    {"blt equal", nios2::IType(0x16, 2, 3, 0x40)},
        {"br backwards", nios2::IType(0x06, 0, 0, back)}, {"call", nios2::JType(0x00, 0x8000 >> 2)},
        {"jmpi", nios2::JType(0x01, 0x9000 >> 2)},        {"ret", nios2::RType(0x05, 31, 0, 0, 0)},
        {"eret", nios2::RType(0x01, 29, 0, 30, 0)},       {"jmp r5", nios2::RType(0x0D, 5, 0, 0, 0)},
        {"callr r6", nios2::RType(0x1D, 6, 0, 31, 0)},    {"addi", nios2::IType(0x04, 2, 7, 1)},
    };
    // The same again with register targets that are not multiples of 4.
    std::uint32_t odd[32];
    std::copy(std::begin(r), std::end(r), odd);
    for (int n : {5, 6, static_cast<int>(ISS_R_EA), 31})
        odd[n] += 2;
    for (const std::uint32_t *set : {r, odd})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (set == odd ? ", odd targets" : ""));
            Nios2PredictRegisters regs;
            isstest::Bench b;
            for (int i = 0; i < 32; ++i)
                regs.r[i] = b.R(i) = set[i];
            b.R(ISS_PC) = kPc;
            b.R(ISS_STATUS) = 0;
            b.R(ISS_ESTATUS) = 0;
            b.Exec(c.word);
            EXPECT_EQ(EMU_PredictNextPcNios2(c.word, kPc, regs), b.R(ISS_PC));
        }
}

} // namespace
