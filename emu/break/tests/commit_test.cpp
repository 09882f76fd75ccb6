// The breakpoint commit and the software breakpoints against a debug module with memory: how each
// breakpoint is implemented and what cannot be placed, the break code around a start, the
// batched requests of the debug-module mode, and Go and Break with their refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "emu/break/commit.h"
#include "emu/break/runctl.h"
#include "emu/break/software.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/run.h"
#include "emu/runcontrol.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "testing/memorymodule.h"
#include "win/message.h"

namespace {

constexpr std::uint32_t kProgramClass = 0x21000000u;
constexpr std::uint8_t kBreakBytes[4] = {0x3A, 0xA0, 0x3D, 0x00};
constexpr std::uint8_t kProgramBytes[4] = {0x11, 0x22, 0x33, 0x44};

ParAddress At(std::uint32_t offset) {
    return ParAddress{offset, kProgramClass, 0};
}

class BreakCommit : public MemoryModuleTest {
protected:
    void SetUp() override {
        MemoryModuleTest::SetUp();
        Prepare();
    }
    // Every case of a table starts from the same state.
    static void Fresh() {
        QVX_TestResetAll();
        ScriptedLink::Install();
        EMU_SetInterfaceMode(0);
        MemoryModule::Install();
        EMU_SetSystemMode(EMU_MODE_UP);
        Prepare();
    }
    static void Prepare() {
        SysBackendHooks &hooks = SYS_State().backendHooks;
        hooks.swBreakLength = 4;
        hooks.swBreakCode = 0x003DA03A;
        for (std::uint32_t a = 0; a < 0x100; a += 4)
            Module().Fill(a, {kProgramBytes, kProgramBytes + 4});
    }
    // A breakpoint set without commit; the record.
    static BreakpointRecord &Set(std::uint32_t from, std::uint32_t typeMask, std::uint32_t options,
                                 std::uint32_t actions, const std::uint32_t *to = nullptr) {
        const ParAddress end = to ? At(*to) : ParAddress{};
        BREAK_Set(At(from), to ? &end : nullptr, BREAK_COMMIT_DEFER, typeMask, options, actions, nullptr,
                  nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1, 0);
        BreakpointList &list = BREAK_List();
        for (std::size_t i = 0; i < list.recordCount; ++i)
            if (list.Record(i).serialNumber == BREAK_LastSerialNumber())
                return list.Record(i);
        throw std::logic_error("no record");
    }
    static std::vector<std::uint8_t> Memory(std::uint32_t address) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t i = 0; i < 4; ++i)
            bytes.push_back(Module().Get(address + i));
        return bytes;
    }
    static std::vector<std::uint8_t> Bytes(const std::uint8_t *b) { return {b, b + 4}; }
    static std::string Shown() { return WIN_MessageState().text; }
    static int Accept(BreakpointList &, std::uint32_t) { return 1; }
};

// Which implementation each breakpoint gets, and the error of those that cannot be placed.
TEST_F(BreakCommit, ClassifiesEveryBreakpointOrNamesWhyItCannot) {
    constexpr std::uint32_t P = BREAK_TYPE_PROGRAM, R = BREAK_TYPE_READ, W = BREAK_TYPE_WRITE;
    constexpr std::uint32_t stop = BREAK_ACT_STOP, alpha = BREAK_ACT_ALPHA;
    constexpr std::uint32_t soft = BREAK_STATE_SOFT, onchip = BREAK_STATE_ONCHIP, marker = BREAK_STATE_MARKER;
    constexpr std::uint32_t kRangeEnd = 0x2F;
    struct Case {
        const char *what;
        std::uint32_t address, typeMask, options, actions;
        bool range;
        bool onchipCallback;
        std::uint32_t onchipTypes; // Break.CONFIG.METHOD
        int result;
        std::uint32_t method; // state & 0xF
        const char *shown;    // message shown ("" none)
    };
    const Case cases[] = {
        {"program stop", 0x20, P, 0, stop, false, true, 0, 0, soft, ""},
        {"program range goes on chip", 0x20, P, 0, stop, true, true, 0, 0, onchip, ""},
        {"range with SOFT", 0x20, P, BREAK_OPT_SOFT, stop, true, true, 0, -446, soft, "#emu_norsoft"},
        {"SOFT with DATA", 0x20, P, BREAK_OPT_SOFT | BREAK_OPT_DATA, stop, false, true, 0, -424, soft,
         "#emu_nodsoft"},
        {"read SOFT without marker", 0x20, R, BREAK_OPT_SOFT, stop, false, true, 0, -417, marker,
         "#emu_nocsoft"},
        {"read SOFT with marker", 0x20, R, BREAK_OPT_SOFT, alpha, false, true, 0, 0, marker, ""},
        {"program without stop is a marker", 0x20, P, 0, alpha, false, true, 0, 0, marker, ""},
        {"write stop on chip", 0x20, W, 0, stop, false, true, 0, 0, onchip, ""},
        {"method table puts it on chip", 0x20, P, 0, stop, false, true, P, 0, onchip, ""},
        {"trace action on chip", 0x20, P, 0, BREAK_ACT_TRACE_ENABLE, false, true, 0, 0, onchip, ""},
        {"Onchip without on-chip support", 0x20, P, BREAK_OPT_ONCHIP, stop, false, false, 0, -413, onchip,
         "#emu_noonchip"},
        {"HARD without exclude support", 0x20, P, BREAK_OPT_HARD, stop, false, true, 0, -414,
         BREAK_STATE_HARD, "#emu_nohard"},
        {"disabled gets nothing", 0x20, P, BREAK_OPT_DISABLED, stop, false, true, 0, 0, 0, ""},
        {"unaligned software", 0x22, P, 0, stop, false, true, 0, -1, soft, "#emu_bpsoftalign"},
        {"unaligned SOFT", 0x21, P, BREAK_OPT_SOFT, stop, false, true, 0, -1, soft, "#emu_bpsoftalign"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        if (c.onchipCallback)
            BREAK_ProcessorCallbacks().onchip = Accept;
        BREAK_MethodSets().onchipTypes = c.onchipTypes;
        BreakpointRecord &r =
            Set(c.address, c.typeMask, c.options, c.actions, c.range ? &kRangeEnd : nullptr);
        const std::vector<std::uint8_t> before = Memory(c.address & ~3u);
        EXPECT_EQ(BREAK_Commit(), c.result);
        EXPECT_EQ(BREAK_LastCommitResult(), c.result);
        EXPECT_EQ(r.state & BREAK_STATE_METHOD_MASK, c.method);
        EXPECT_EQ(Shown(), c.shown);
        // The commit's test write leaves the program as it was.
        EXPECT_EQ(Memory(c.address & ~3u), before);
    }
}

TEST_F(BreakCommit, CpuAccessRulesRefuseStoppingAndSpotBreakpoints) {
    struct Case {
        std::uint32_t cpuBreak, cpuSpot, actions;
        const char *shown;
    };
    const Case cases[] = {
        {0, 3, BREAK_ACT_STOP, "#emu_bpnonstop"},
        {1, 0, BREAK_ACT_SPOT, "#emu_bpnonspot"},
        {1, 3, BREAK_ACT_SPOT, ""},
    };
    for (const Case &c : cases) {
        Fresh();
        SYS_State().options.CpuBreak = c.cpuBreak;
        SYS_State().options.CpuSpot = c.cpuSpot;
        Set(0x20, BREAK_TYPE_PROGRAM, 0, c.actions);
        EXPECT_EQ(BREAK_Commit(), *c.shown ? -1 : 0);
        EXPECT_EQ(Shown(), c.shown);
    }
}

// An address that does not take the break code is found by the commit, not at the next Go: an
// automatic breakpoint moves on chip when the processor can, one with SOFT fails.
TEST_F(BreakCommit, UnwritableAddressFallsBackOnChipOrFails) {
    Module().refused.push_back({0x40, 0x4F, 16});
    BREAK_ProcessorCallbacks().onchip = Accept;
    BreakpointRecord &automatic = Set(0x40, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    EXPECT_EQ(BREAK_Commit(), 0);
    EXPECT_EQ(automatic.state & (BREAK_STATE_METHOD_MASK | BREAK_STATE_SOFT_FAILED),
              BREAK_STATE_ONCHIP | BREAK_STATE_SOFT_FAILED);

    BreakpointRecord &soft = Set(0x44, BREAK_TYPE_PROGRAM, BREAK_OPT_SOFT, BREAK_ACT_STOP);
    EXPECT_LT(BREAK_Commit(), 0);
    EXPECT_EQ(soft.state & BREAK_STATE_METHOD_MASK, BREAK_STATE_SOFT);
    EXPECT_LT(BREAK_LastCommitResult(), 0);
}

TEST_F(BreakCommit, DuplicatesMergeAndTheLaterConditionWins) {
    Set(0x20, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    Set(0x20, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    Set(0x24, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    EXPECT_EQ(BREAK_Commit(), 0);
    EXPECT_EQ(BREAK_List().committed.size(), 2u);

    BreakConditionRecord first{}, second{};
    std::strcpy(first.text, "Register(R1)==1");
    std::strcpy(second.text, "Register(R1)==2");
    for (const BreakConditionRecord *condition : {&first, &second})
        BREAK_Set(At(0x30), nullptr, BREAK_COMMIT_DEFER, BREAK_TYPE_PROGRAM, BREAK_OPT_CONDITION,
                  BREAK_ACT_STOP, nullptr, condition, nullptr, nullptr, nullptr, 0, 0, 0, -1, 0);
    EXPECT_EQ(BREAK_Commit(), 0);
    int at30 = 0;
    for (const BreakpointRecord *r : BREAK_List().committed)
        if (r->start.address == 0x30) {
            ++at30;
            EXPECT_STREQ(BREAK_ConditionTable()[static_cast<std::size_t>(r->conditionIndex)].text,
                         second.text);
        }
    EXPECT_EQ(at30, 1);
}

// Before a start the break code goes in, after the stop it is verified and the instruction comes
// back; two breakpoints at one address write it once.
TEST_F(BreakCommit, BreakCodeGoesInForAGoAndComesOutAfterTheStop) {
    Set(0x20, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    Set(0x20, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP | BREAK_ACT_ALPHA);
    Set(0x28, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    ASSERT_EQ(BREAK_Commit(), 0);
    ASSERT_EQ(Memory(0x20), Bytes(kProgramBytes));

    const int writesBefore = Module().writes;
    ASSERT_EQ(BREAK_InsertSoftForGo(BREAK_INSERT_HANDLED), 1);
    EXPECT_EQ(Memory(0x20), Bytes(kBreakBytes));
    EXPECT_EQ(Memory(0x28), Bytes(kBreakBytes));
    EXPECT_EQ(Memory(0x24), Bytes(kProgramBytes));
    EXPECT_EQ(Module().writes - writesBefore, 2);

    BREAK_AfterStop(false);
    EXPECT_EQ(Memory(0x20), Bytes(kProgramBytes));
    EXPECT_EQ(Memory(0x28), Bytes(kProgramBytes));
    EXPECT_EQ(EMU_TargetStatus().code, 1);
    for (const BreakpointRecord *r : BREAK_List().committed)
        EXPECT_EQ(r->state & (BREAK_STATE_IN_MEMORY | BREAK_STATE_SHARED_CODE), 0);
}

TEST_F(BreakCommit, OverwrittenBreakCodeIsAVerifyErrorAtItsAddress) {
    Set(0x20, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    ASSERT_EQ(BREAK_Commit(), 0);
    ASSERT_EQ(BREAK_InsertSoftForGo(BREAK_INSERT_HANDLED), 1);
    Module().Set(0x22, 0x77); // the program wrote over the third byte
    BREAK_AfterStop(false);
    EXPECT_EQ(EMU_TargetStatus().code, 42);
    EXPECT_EQ(EMU_TargetStatus().address.address, 0x22u);
    // What the program wrote stays.
    EXPECT_EQ(Module().Get(0x22), 0x77);
}

// A start that cannot insert every break code leaves none behind.
TEST_F(BreakCommit, FailedInsertionTakesBackWhatItPlanted) {
    Set(0x20, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    Set(0x60, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    ASSERT_EQ(BREAK_Commit(), 0);
    Module().refused.push_back({0x60, 0x63, 16});
    EXPECT_EQ(BREAK_InsertSoftForGo(BREAK_INSERT_HANDLED), -1);
    EXPECT_EQ(Memory(0x20), Bytes(kProgramBytes));
}

TEST_F(BreakCommit, BreakpointAtTheCurrentAddressAsksForAStepFirst) {
    static std::uint64_t pc = 0x20;
    MMU_TargetMemorySeam().programCounter = [] { return pc; };
    Set(0x20, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    ASSERT_EQ(BREAK_Commit(), 0);
    EXPECT_EQ(BREAK_InsertSoftForGo(BREAK_INSERT_LEAVING), BREAK_INSERT_STEP_FIRST);
    EXPECT_EQ(Memory(0x20), Bytes(kProgramBytes));
    EXPECT_EQ(BREAK_InsertSoftForGo(BREAK_INSERT_HANDLED), 1);
    EXPECT_EQ(Memory(0x20), Bytes(kBreakBytes));
    BREAK_AfterStop(false);
}

// In debug-module mode the module places the codes: requests of code 64 with at most 255 entries.
TEST_F(BreakCommit, DebugModuleModeSendsBatchesOf255) {
    // A debug-hardware link (the mode chooses its transport: the test's goes back in).
    EMU_SetInterfaceMode(EMU_IF_PIPELINED);
    EMU_SetTransport(ScriptedLink::Transport);
    BREAK_SetDebugModuleSoftMode(true);
    for (std::uint32_t i = 0; i < 300; ++i)
        Set(0x1000 + 4 * i, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    ASSERT_EQ(BREAK_Commit(), 0);
    ScriptedLink::The().requests.clear();
    ASSERT_EQ(BREAK_InsertSoftForGo(BREAK_INSERT_HANDLED), 1);
    EXPECT_EQ(Memory(0x1000 + 4 * 299), Bytes(kBreakBytes));
    BREAK_AfterStop(false);
    std::vector<std::pair<int, int>> requests; // sub-code, entries
    for (const ScriptedRequest &r : ScriptedLink::The().requests)
        if (r.Code() == BREAK_SOFT_REQUEST) {
            requests.emplace_back(r.SubCode(), r.header[16]);
            EXPECT_EQ(r.totalLength, EMU_MSG_HEADER + BREAK_SOFT_ENTRY_SIZE * r.header[16]);
        }
    const std::vector<std::pair<int, int>> expected = {{2, 255}, {2, 45}, {3, 255}, {3, 45}};
    EXPECT_EQ(requests, expected);
    // The first entry of the insert request: mode 2, code length 4, the address, the code.
    const std::vector<std::uint8_t> &entry = ScriptedLink::The().requests.front().payload;
    EXPECT_EQ(entry[0], 2);
    EXPECT_EQ(entry[3], 4);
    EXPECT_EQ(entry[8] | entry[9] << 8, 0x1000);
    EXPECT_EQ(std::vector<std::uint8_t>(entry.begin() + 40, entry.begin() + 44), Bytes(kBreakBytes));
    // The module put the instructions back; the host wrote nothing itself.
    EXPECT_EQ(Memory(0x1000), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(Module().writes, 0);
}

// Go refuses while the list could not be placed; the runs without breakpoint handling go on.
TEST_F(BreakCommit, GoRefusesAnInvalidListButNotARunWithoutBreakpoints) {
    Set(0x22, BREAK_TYPE_PROGRAM, 0, BREAK_ACT_STOP);
    ASSERT_EQ(BREAK_Commit(), -1);
    EXPECT_FALSE(EMU_Go(EMU_START_GO));
    EXPECT_EQ(Shown(), "#emu_bpinvalid");
    EXPECT_EQ(Memory(0x20), Bytes(kProgramBytes));
    EXPECT_EQ(EMU_CurrentCoreState().xrunning, 0);
    EXPECT_TRUE(EMU_Go(8));
    EXPECT_NE(EMU_CurrentCoreState().xrunning, 0);
}

TEST_F(BreakCommit, GoAndBreakRefusals) {
    EMU_Run().cores[0].xrunning = 1;
    EXPECT_FALSE(EMU_Go(EMU_START_GO));
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#emu_errrun");
    EMU_Run().cores[0].xrunning = 0;

    SYS_State().options.CpuBreak = 0;
    EXPECT_FALSE(EMU_Break(0));
    EXPECT_EQ(Shown(), "#emu_nonstop");
    EXPECT_TRUE(EMU_Break(EMU_BREAK_FORCED));

    EMU_SetSystemMode(EMU_MODE_DOWN);
    EXPECT_FALSE(EMU_Go(EMU_START_GO));
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#emu_errdown");
}

TEST_F(BreakCommit, DebugModeSwitchesAndShowsItself) {
    struct Case {
        int from, kind, mode;
        const char *shown;
    };
    const Case cases[] = {
        {EMU_DEBUG_MIX, EMU_DEBUG_ASM, EMU_DEBUG_ASM, "debugmode : ASM"},
        {EMU_DEBUG_ASM, EMU_DEBUG_HLL, EMU_DEBUG_HLL, "debugmode : HLL"},
        {EMU_DEBUG_ASM, EMU_DEBUG_SWITCH, EMU_DEBUG_MIX, "debugmode : MIX"},
        {EMU_DEBUG_HLL, EMU_DEBUG_SWITCH, EMU_DEBUG_MIX, "debugmode : MIX"},
        {EMU_DEBUG_MIX, EMU_DEBUG_SWITCH, EMU_DEBUG_HLL, "debugmode : HLL"},
    };
    for (const Case &c : cases) {
        EMU_SetDebugModeQuiet(c.from);
        EMU_SetDebugMode(c.kind);
        EXPECT_EQ(EMU_DebugMode(), c.mode);
        EXPECT_EQ(EMU_RunControlSeam().debugModeWord & 3, static_cast<std::uint32_t>(c.mode));
        EXPECT_EQ(Shown(), c.shown);
    }
}

} // namespace
