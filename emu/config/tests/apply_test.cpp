#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emu/config/apply.h"
#include "emu/config/modules.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/error.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"
#include "win/message.h"

namespace {

std::uint32_t U32(const std::vector<std::uint8_t> &b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

ScriptedReply Reply(int status, std::vector<std::uint8_t> payload = {}) {
    ScriptedReply reply(status, static_cast<int>(payload.size()));
    reply.payload = std::move(payload);
    return reply;
}

// A configuration reply of the given length: clock at 8, byte order at 12, trace port at 15.
std::vector<std::uint8_t> ConfigReply(std::size_t length, std::uint32_t clock, std::uint8_t order,
                                      std::uint8_t tracePort) {
    std::vector<std::uint8_t> b(length, 0);
    for (int i = 0; i < 4 && 8 + i < static_cast<int>(length); ++i)
        b[8 + i] = static_cast<std::uint8_t>(clock >> (8 * i));
    if (length > 12)
        b[12] = order;
    if (length > 15)
        b[15] = tracePort;
    return b;
}

class ConfigApply : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        link_ = &ScriptedLink::Install();
        link_->responder = [](EmuMessage *message, int) {
            message->bytes[EMU_MSG_STATUS] = 1;
            message->SetU16(EMU_MSG_REPLYLEN, 0);
            return EMU_MSG_HEADER;
        };
        UseBackEnd(EMU_IF_PIPELINED);
    }
    static void UseBackEnd(std::uint32_t flags) {
        EMU_SetInterfaceMode(flags);
        EMU_SetTransport(ScriptedLink::Transport);
    }
    static std::string Raised(void (*f)()) {
        try {
            f();
        } catch (const HostErrorUnwind &e) {
            return e.Id().empty() ? "(unwind)" : e.Id();
        }
        return "";
    }
    ScriptedLink *link_ = nullptr;
};

TEST_F(ConfigApply, TheBlockCarriesTheSettingsAtTheirOffsets) {
    SysState &s = SYS_State();
    s.cpuSelection.selectedIndex = 0x1234;
    s.options.MemAccess = 10;
    s.jtagScan.JtagClockHz = 10000000;
    s.options.Endianness = 1;
    s.options.TracePortEna = 0;
    s.commit.tracePortChange = 128;
    s.jtag.chain[0] = JtagChainEntry{1, 2, 3, 4, 10, 20, 30, 40};
    s.jtag.TriState = 1;
    s.jtag.TAPState = 12;
    s.jtag.TCKLevel = 1;
    s.jtag.Slave = 1;
    s.options.nios.CFGCLK = 3;
    s.options.nios.DBGALL = 1;
    s.options.nios.LocalRESet = 1;
    s.options.nios.QUARTUS = 1;
    s.jtag.CPUID = 7;
    s.jtag.JtagUartSYNC.bitCount = 40;
    s.jtag.JtagUartSYNC.value = 0xABCD;
    s.jtag.JtagUartSYNC.mask[1] = 0xFF;

    ASSERT_EQ(SYS_CommitSystemConfig(), 1);
    ASSERT_EQ(link_->requests.size(), 1u);
    const ScriptedRequest &sent = link_->requests[0];
    EXPECT_EQ(sent.Code(), 1);
    EXPECT_EQ(sent.SubCode(), 255);
    EXPECT_EQ(sent.totalLength, 144 + 104);
    EXPECT_EQ(sent.header[EMU_MSG_EXTENT], 24);
    const std::vector<std::uint8_t> &b = sent.payload;
    ASSERT_EQ(b.size(), 104u);
    struct Field {
        std::size_t offset;
        int size;
        std::uint32_t value;
    } fields[] = {
        {0, 1, 0x34},  {1, 1, 0x12},  {2, 1, 10},  {3, 4, 0},           {8, 4, 10000000}, {12, 1, 1},
        {13, 1, 0x34}, {15, 1, 255},  {16, 1, 5},  {17, 1, 0},          {18, 1, 0},       {20, 4, 11},
        {24, 4, 22},   {28, 4, 33},   {32, 4, 44}, {36, 1, 1},          {37, 1, 12},      {38, 1, 1},
        {39, 1, 1},    {40, 1, 1},    {41, 1, 1},  {42, 1, 3},          {43, 1, 1},       {44, 4, 0xFFFFFFFF},
        {48, 1, 1},    {52, 4, 1},    {56, 4, 7},  {60, 4, 0xFFFFFFFF}, {64, 4, 40},      {68, 4, 0xABCD},
        {72, 4, 0},    {76, 4, 0xFF}, {100, 4, 0},
    };
    for (const Field &f : fields) {
        SCOPED_TRACE(f.offset);
        EXPECT_EQ(f.size == 1 ? b[f.offset] : U32(b, f.offset), f.value);
    }
    // What the commit derived for the other layers.
    EXPECT_TRUE(s.commit.stopAndGo);
    EXPECT_TRUE(s.commit.memAccessDeniedOrStopAndGo);
    EXPECT_FALSE(s.commit.slowJtag);
    EXPECT_FALSE(SYS_ConfigSeam().littleEndian);
}

TEST_F(ConfigApply, TheReplyIsTakenOverAsFarAsItReaches) {
    struct Case {
        std::size_t length;
        std::uint8_t tracePort;
        std::int32_t clock;
        std::uint8_t endianness;
        std::uint8_t tracePortEna;
        std::uint8_t change;
    } cases[] = {
        // Start: clock 2 MHz, automatic byte order, trace port 1, change byte 0.
        {12, 0x00, 4000000, 2, 1, 0}, {13, 0x00, 4000000, 0, 1, 0},   {15, 0x00, 4000000, 0, 1, 0},
        {16, 0x85, 4000000, 0, 1, 0}, {16, 0xF0, 4000000, 0, 1, 255}, {16, 0x00, 4000000, 0, 0, 0},
        {16, 0x03, 4000000, 0, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes, trace port " + std::to_string(c.tracePort));
        SYS_ResetState();
        SysState &s = SYS_State();
        s.jtagScan.JtagClockHz = 2000000;
        link_->replies.push_back(Reply(1, ConfigReply(c.length, 4000000, 0, c.tracePort)));
        EXPECT_EQ(SYS_CommitSystemConfig(), 1);
        EXPECT_EQ(s.jtagScan.JtagClockHz, c.clock);
        EXPECT_EQ(s.options.Endianness, c.endianness);
        EXPECT_EQ(s.options.TracePortEna, c.tracePortEna);
        EXPECT_EQ(s.commit.tracePortChange, c.change);
        EXPECT_EQ(s.commit.littleEndian, c.endianness != 1); // automatic stays little-endian
    }
}

TEST_F(ConfigApply, ASlowClockRaisedByTheHardwareIsReported) {
    struct Case {
        std::int32_t oldClock;
        std::uint32_t newClock;
        const char *warning;
    } cases[] = {
        {500000, 600000, "Hardware only allows a minimum frequency of 600 kHz"},
        {500000, 520000, nullptr},
        {1000000, 5000000, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.newClock);
        WIN_ClearMessageState(-1);
        std::strcpy(WIN_MessageState().text, "");
        SYS_State().jtagScan.JtagClockHz = c.oldClock;
        link_->replies.push_back(Reply(1, ConfigReply(12, c.newClock, 0, 0)));
        SYS_CommitSystemConfig();
        EXPECT_EQ(SYS_State().jtagScan.JtagClockHz, static_cast<std::int32_t>(c.newClock));
        EXPECT_EQ(std::string(WIN_MessageState().text), c.warning ? c.warning : "");
        EXPECT_EQ(SYS_State().commit.slowJtag, c.newClock < 1000000);
    }
}

TEST_F(ConfigApply, AFailedCommitIsRecordedAndShownAsADeviceError) {
    link_->replies.push_back(Reply(0x22));
    EXPECT_EQ(SYS_CommitSystemConfig(), 0x22);
    EXPECT_EQ(EMU_TargetStatus().code, 0x22);
    EXPECT_NE(std::string(WIN_MessageState().text), "");
}

TEST_F(ConfigApply, OtherBackEndsGetTheShortMessageOrNothing) {
    struct Case {
        std::uint32_t flags;
        int code; // 0: nothing sent
        int length;
    } cases[] = {
        {EMU_IF_SIMULATOR, 1, 144}, {EMU_IF_NO_HARDWARE, 1, 144},
        {EMU_IF_MCD, 1, 144},       {EMU_IF_GDB, 8, 160},
        {EMU_IF_REMOTE, 0, 0},      {EMU_IF_PIPELINED | EMU_IF_NO_PIPELINING, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        link_->requests.clear();
        UseBackEnd(c.flags);
        EXPECT_EQ(SYS_CommitSystemConfig(), 1);
        if (c.code == 0) {
            EXPECT_TRUE(link_->requests.empty());
            continue;
        }
        ASSERT_EQ(link_->requests.size(), 1u);
        EXPECT_EQ(link_->requests[0].Code(), c.code);
        EXPECT_EQ(link_->requests[0].totalLength, c.length);
    }
}

// Run-time access is what the commit finds: the back end must offer it and MemAccess must not stop
// the target for it; the breakpoint layer may always reach a host-side model.
TEST_F(ConfigApply, RunTimeAccessFollowsTheBackEndAndMemAccess) {
    enum Offer { kNotReported, kOffered, kNotOffered };
    struct Case {
        std::uint32_t flags;
        Offer offer;
        const char *memAccess;
        bool memory, breakpoints;
    } cases[] = {
        {EMU_IF_PIPELINED, kNotReported, "Enable", true, true},
        {EMU_IF_PIPELINED, kOffered, "Enable", true, true},
        {EMU_IF_PIPELINED, kNotOffered, "Enable", false, false},
        {EMU_IF_PIPELINED, kOffered, "Denied", false, false},
        {EMU_IF_PIPELINED, kOffered, "StopAndGo", false, false},
        {EMU_IF_SIMULATOR, kOffered, "Enable", true, true},
        {EMU_IF_SIMULATOR, kNotOffered, "Enable", false, true},
        {EMU_IF_NO_HARDWARE, kOffered, "Denied", false, true},
    };
    static bool offered;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + c.memAccess + " offer " + std::to_string(c.offer));
        UseBackEnd(c.flags);
        offered = c.offer == kOffered;
        SYS_ApplySeamOf().runtimeAccessOffered = nullptr;
        if (c.offer != kNotReported)
            SYS_ApplySeamOf().runtimeAccessOffered = [] { return offered; };
        // The setting alone publishes nothing: the commit decides.
        SYS_ConfigSeam().runtimeAccessAvailable = !c.memory;
        ASSERT_EQ(QVX_RunCommand(std::string("SYStem.MemAccess ") + c.memAccess).error, "");
        EXPECT_EQ(SYS_ConfigSeam().runtimeAccessAvailable, c.memory);
        EXPECT_EQ(SYS_State().commit.memRuntimeAccess, c.memory);
        EXPECT_EQ(SYS_State().commit.bpRuntimeAccess, c.breakpoints);
    }
}

TEST_F(ConfigApply, RequestsArePipelinedOnlyOnTheRingOfTheServerConnection) {
    const struct {
        std::uint32_t flags;
        int ring;
        bool pipelining;
    } cases[] = {
        {EMU_IF_PIPELINED, 6, true},
        {EMU_IF_PIPELINED, 1, false},
        {EMU_IF_PIPELINED | EMU_IF_NO_PIPELINING, 6, false},
        {EMU_IF_MCI, 6, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " ring " + std::to_string(c.ring));
        UseBackEnd(c.flags);
        EMU_MsgCreateRing(c.ring);
        SYS_CommitSystemConfig();
        EXPECT_EQ(SYS_State().commit.pipelining, c.pipelining);
    }
}

TEST_F(ConfigApply, SystemOptionsCarryThePollingAndTheRequestMask) {
    struct Case {
        std::uint8_t running, stopped;
        std::uint32_t mask;
        std::uint8_t bytes[11]; // 28 to 38
    } cases[] = {
        {SYS_POLL_DEFAULT, SYS_POLL_DEFAULT, 0, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
        {SYS_POLL_FAST, SYS_POLL_SIGNALS, 4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1}},
        {SYS_POLL_CONTINUOUS, SYS_POLL_OFF, 0, {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
        {SYS_POLL_OFF, SYS_POLL_DEFAULT, 0, {0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0}},
        {SYS_POLL_SLOW, SYS_POLL_DEFAULT, 0, {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.running) + "/" + std::to_string(c.stopped));
        link_->requests.clear();
        SYS_State().timing.pollingRunning = c.running;
        SYS_State().timing.pollingStopped = c.stopped;
        SYS_State().commit.optionRequestMask = c.mask;
        SYS_SendSystemOptions();
        ASSERT_EQ(link_->requests.size(), 1u);
        const ScriptedRequest &sent = link_->requests[0];
        EXPECT_EQ(sent.Code(), 58);
        EXPECT_EQ(sent.SubCode(), 0);
        EXPECT_EQ(sent.totalLength, 39);
        EXPECT_EQ(std::vector<std::uint8_t>(sent.header + 28, sent.header + 39),
                  std::vector<std::uint8_t>(c.bytes, c.bytes + 11));
    }
}

TEST_F(ConfigApply, OptionBitsAreSentAlsoWhenNothingChangesAndStatus51IsNoFailure) {
    SYS_SetSystemOptionBits(0x10, false);
    ASSERT_EQ(link_->requests.size(), 1u);
    EXPECT_EQ(link_->requests[0].header[38], 0);
    link_->replies.push_back(Reply(51));
    SYS_SetSystemOptionBits(0x10, true);
    EXPECT_EQ(link_->requests.back().header[38], 1);
    EXPECT_EQ(SYS_State().commit.optionRequestMask, 0x10u);
    EXPECT_EQ(std::string(WIN_MessageState().text), "");
    link_->replies.push_back(Reply(2));
    SYS_SetSystemOptionBits(0x10, false);
    EXPECT_EQ(EMU_TargetStatus().code, 2);
    EXPECT_NE(std::string(WIN_MessageState().text), "");
    EXPECT_EQ(SYS_State().commit.optionRequestMask, 0u);
    // Nothing goes out where no pipelined server listens.
    link_->requests.clear();
    UseBackEnd(EMU_IF_SIMULATOR);
    SYS_SetSystemOptionBits(0x10, true);
    EXPECT_TRUE(link_->requests.empty());
}

TEST_F(ConfigApply, PartialStandbyWhileUpWithoutBit12ChangesNothing) {
    EMU_SetSystemMode(11);
    SYS_ApplySystemMode(1 | 0x4000);
    SYS_ApplySystemMode(1 | 0x8000);
    EXPECT_EQ(EMU_SystemMode(), 11);
    SYS_ApplySystemMode(1 | 0x1000 | 0x4000);
    EXPECT_EQ(EMU_SystemMode(), 12);
}

TEST_F(ConfigApply, AnUnusableDebugPortTypeIsRefusedBeforeAnythingIsSent) {
    // The refusal names the type by its keyword in the port's working table.
    const struct {
        std::uint32_t type;
        const char *shown;
    } cases[] = {
        {77, "!!debug port type <unknown> not usable for this connector/CPU!"},
        {2, "!!debug port type SWD not usable for this connector/CPU!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        SYS_State().debugPort.DebugPortType = c.type;
        try {
            SYS_ApplySystemMode(11 | 0x200);
            ADD_FAILURE() << "no error";
        } catch (const HostErrorUnwind &) {
            EXPECT_EQ(std::string(WIN_MessageState().text), c.shown);
        }
        EXPECT_TRUE(link_->requests.empty());
        EXPECT_EQ(EMU_SystemMode(), 0);
    }
    // Down needs no usable port.
    SYS_ApplySystemMode(0 | 0x200);
    EXPECT_EQ(EMU_SystemMode(), 0);
}

int g_acquired = 0, g_released = 0;

TEST_F(ConfigApply, ConfigChangeReleasesTheLockAndResumesApplyAlsoAfterAnError) {
    g_acquired = g_released = 0;
    SYS_SetApplyLock({[](int) { return ++g_acquired, 1; }, [] { return ++g_released, 1; }});
    SYS_ApplyConfigChange(0);
    EXPECT_GE(g_acquired, 1);
    EXPECT_EQ(g_released, g_acquired);
    EXPECT_FALSE(SYS_State().commit.configChanging);

    // The first commit fails: the steps end, the lock comes back anyway.
    const int before = g_acquired;
    link_->replies.push_back(Reply(0x22));
    SYS_ApplyConfigChange(0);
    EXPECT_GT(g_acquired, before);
    EXPECT_EQ(g_released, g_acquired);
    EXPECT_FALSE(SYS_State().commit.configChanging);
}

} // namespace
