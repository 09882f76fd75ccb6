#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emu/backends.h"
#include "emu/connmode.h"
#include "emu/core/corestate.h"
#include "emu/core/sysmode.h"
#include "emu/message.h"
#include "emu/runcontrol.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/error.h"
#include "sr/packagetree.h"
#include "testing/fixture.h"
#include "testing/modecases.h"
#include "testing/scriptedlink.h"
#include "win/displaylist.h"
#include "win/message.h"

namespace {

std::vector<std::string> g_events;
std::vector<int> g_accessLog;
std::vector<int> g_emulationModes;
int g_systemDowns = 0;

int Answer(EmuMessage *message, int status, const std::vector<std::uint8_t> &payload = {}) {
    message->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
    message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(payload.size()));
    if (!payload.empty())
        std::memcpy(message->Payload(), payload.data(), payload.size());
    return EMU_MSG_HEADER + static_cast<int>(payload.size());
}

ScriptedReply Reply(int status, const std::vector<std::uint8_t> &payload = {}) {
    ScriptedReply reply(status, static_cast<int>(payload.size()));
    reply.payload = payload;
    return reply;
}

void PutU32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

class SystemMode : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        Prepare();
    }
    // Every module back to its start, for the next case of a table.
    void Fresh() {
        QVX_TestResetAll();
        Prepare();
    }
    void Prepare() {
        QVX_DetachModeConfiguration();
        link_ = &ScriptedLink::Install();
        link_->responder = [](EmuMessage *message, int) { return Answer(message, 1); };
        g_events.clear();
        g_accessLog.clear();
        g_emulationModes.clear();
        g_systemDowns = 0;
        EmuModeSwitchSeam &seam = EMU_ModeSwitchSeam();
        seam.fireSysUp = [] { g_events.push_back("SYSUP"); };
        seam.fireSysDown = [] { g_events.push_back("SYSDOWN"); };
        seam.accessLog = [](int kind, int status) { g_accessLog.push_back(kind * 1000 + status); };
        SYS_ConfigSeam().systemDown = [](int) { ++g_systemDowns; };
        MMU_TargetMemorySeam().setEmulationMemoryMode = [](int mode) { g_emulationModes.push_back(mode); };
    }
    void UseBackEnd(std::uint32_t flags) {
        EMU_SetInterfaceMode(flags);
        EMU_SetTransport(ScriptedLink::Transport);
    }
    std::vector<ScriptedRequest> Sent(int code) const {
        std::vector<ScriptedRequest> out;
        for (const ScriptedRequest &request : link_->requests)
            if (request.Code() == code)
                out.push_back(request);
        return out;
    }
    // The mode parameter as the layout of the back end carries it.
    static int Parameter(const ScriptedRequest &request, std::uint32_t flags) {
        if ((flags & EMU_IF_PIPELINED_GROUP) && !(flags & EMU_IF_NO_PIPELINING))
            return request.SubCode() | request.header[16] << 8;
        if (flags & (EMU_IF_HOST | EMU_IF_QNX | EMU_IF_GDB | EMU_IF_LINK_LIBRARY))
            return request.SubCode() | request.header[10] << 8;
        return request.SubCode();
    }
    // Switches; the error identifier it raised ("" when none).
    static std::string Switch(std::uint32_t request) {
        try {
            EMU_SwitchSystemMode(request);
        } catch (const HostErrorUnwind &e) {
            return e.Id().empty() ? "(unwind)" : e.Id();
        }
        return "";
    }
    ScriptedLink *link_ = nullptr;
};

TEST_F(SystemMode, TransitionsSendTheModeParameterStoreTheResultAndFireEvents) {
    constexpr int kNone = -1;
    struct Case {
        int old;
        std::uint32_t request;
        std::uint32_t interfaceFlags;
        int parameter; // kNone: nothing sent
        int mode;
        std::vector<std::string> events;
        bool standByArmed;
    } cases[] = {
        {0, 11, 0, 8, 11, {"SYSUP"}, false},
        {11, 0, 0, 0, 0, {"SYSDOWN"}, false},
        {4, 0, 0, 0, 0, {"SYSDOWN"}, false},
        {13, 11, 0, 8, 12, {"SYSUP"}, true},
        {12, 4, 0, 16, 13, {}, true},
        {0, 4, EMU_IF_SIMULATOR, 16, 11, {"SYSUP"}, false},
        {0, 4, EMU_IF_NO_HARDWARE, 16, 11, {"SYSUP"}, false},
        {0, 4, 0, 16, 4, {}, false},
        {0, 11, EMU_IF_REMOTE, 4, 11, {"SYSUP"}, false},
        {0, 17, 0, 2, 11, {"SYSUP"}, false},
        {13, 17, 0, 2, 12, {"SYSUP"}, true},
        {12, 18, 0, 4, 12, {}, true},
        {0, 1, 0, 3, 1, {}, true},
        {0, 2, 0, 1, 2, {}, false},
        {0, 3, 0, 1, 3, {}, true},
        {11, 0x100, EMU_IF_PIPELINED, 0x100, 0, {"SYSDOWN"}, false},
        // Only 0x1000: sent with 0x400, but no view reset and no follow-up (no events).
        {0, 11 | 0x1000, EMU_IF_PIPELINED, 0x408, 11, {}, false},
        // The follow-up alone sends nothing.
        {0, 11 | 0x8000, 0, kNone, 11, {"SYSUP"}, false},
        // Unknown modes are a switch to Down.
        {11, 99, 0, 0, 0, {"SYSDOWN"}, false},
        {0, 12, 0, 0, 0, {}, false},
        // A disabled debugger: nothing at all.
        {11, 0, EMU_IF_NO_DEBUGGER, kNone, 11, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("old " + std::to_string(c.old) + " request 0x" + std::to_string(c.request) + " flags " +
                     std::to_string(c.interfaceFlags));
        Fresh();
        UseBackEnd(c.interfaceFlags);
        EMU_SetSystemMode(c.old);
        EXPECT_EQ(Switch(c.request), "");
        const std::vector<ScriptedRequest> modes = Sent(1);
        if (c.parameter == kNone) {
            EXPECT_TRUE(modes.empty());
        } else {
            ASSERT_EQ(modes.size(), 1u);
            EXPECT_EQ(Parameter(modes[0], c.interfaceFlags), c.parameter);
        }
        EXPECT_EQ(EMU_SystemMode(), c.mode);
        EXPECT_EQ(SYS_ConfigSeam().systemMode, c.mode);
        EXPECT_EQ(g_events, c.events);
        EXPECT_EQ(EMU_Run().standByArmed, c.standByArmed);
        if (c.interfaceFlags & EMU_IF_NO_DEBUGGER) {
            EXPECT_TRUE(g_accessLog.empty());
        }
    }
}

TEST_F(SystemMode, ViewResetAndLayerFollowUpDependOnTheRequestFlags) {
    struct Case {
        std::uint32_t request;
        bool viewReset;
        bool logged;
        bool debugPortLocked;
        int core; // the view reset, and the configuration commit of the Up follow-up, make core 0 current
    } cases[] = {
        {11, true, true, true, 0},
        {11 | 0x1000, false, true, false, 3},
        {11 | 0x2000, false, true, false, 3},
        {11 | 0x4000, true, false, false, 0},
        {11 | 0x8000, false, false, true, 0},
        {2, true, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        Fresh();
        UseBackEnd(0);
        EMU_Run().standByArmed = true;
        EMU_Run().currentCore = 3;
        EXPECT_EQ(Switch(c.request), "");
        EXPECT_EQ(EMU_Run().systemReady, c.viewReset);
        EXPECT_EQ(EMU_Run().currentCore, c.core);
        EXPECT_EQ(EMU_Run().standByArmed, !c.viewReset);
        EXPECT_EQ(!g_accessLog.empty(), c.logged);
        EXPECT_EQ(SYS_ConfigSeam().debugPortLocked, c.debugPortLocked);
    }
}

TEST_F(SystemMode, FollowUpReachesTheLayersOfTheNewMode) {
    static std::vector<std::string> calls;
    struct Case {
        std::uint32_t request;
        std::uint32_t interfaceFlags;
        std::vector<std::string> calls;
    } cases[] = {
        // The configuration is committed after the switch and again for all cores by the modes
        // that bring the connection up (and by StandBy, which commits only for all cores).
        {11, 0, {"timebase", "commit", "trace view", "commit", "breakpoints", "trace arming", "multicore"}},
        {18, 0, {"timebase", "commit", "commit", "breakpoints", "trace arming", "multicore"}},
        // These back ends count every mode but Down as an attach.
        {11, EMU_IF_VADARUDO, {"timebase", "commit", "commit", "breakpoints", "trace arming", "multicore"}},
        {17, 0, {"timebase", "commit", "commit", "trace arming", "multicore"}},
        {4, 0, {"timebase", "commit"}},
        {2, 0, {"timebase", "commit"}},
        {1, 0, {"timebase", "commit"}},
        {0, 0, {"commit"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        Fresh();
        UseBackEnd(c.interfaceFlags);
        calls.clear();
        EmuModeSwitchSeam &seam = EMU_ModeSwitchSeam();
        seam.correlateTimebase = [] { calls.push_back("timebase"); };
        seam.resetTraceView = [] { calls.push_back("trace view"); };
        seam.resetTraceArming = [] { calls.push_back("trace arming"); };
        seam.multicoreStart = [] { calls.push_back("multicore"); };
        SYS_ConfigSeam().commitSystemConfig = [] {
            calls.push_back("commit");
            return 1;
        };
        EMU_RunControlSeam().refreshBreakpoints = [] {
            calls.push_back("breakpoints");
            return 1;
        };
        EXPECT_EQ(Switch(c.request), "");
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(SystemMode, StatusesAreEvaluatedByTheirRange) {
    struct Case {
        std::uint32_t request;
        int status;
        int mode;
        std::string error;
        int systemDowns;
    } cases[] = {
        {11, 1, 11, "", 0},
        {11, 6, 11, "", 0},
        {11, 8, 11, "", 0},
        {11, 2, 11, "", 0},
        {11, 128, 0, "#emu_errpwrf", 1},
        {0, 161, 0, "", 0},
        // Without evaluation the status is only logged.
        {11 | 0x2000, 200, 11, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        Fresh();
        UseBackEnd(0);
        link_->replies.push_back(Reply(c.status));
        EXPECT_EQ(Switch(c.request), c.error);
        EXPECT_EQ(EMU_SystemMode(), c.mode);
        EXPECT_EQ(g_systemDowns, c.systemDowns);
        EXPECT_EQ(g_accessLog, std::vector<int>{3000 + c.status});
        if (c.error.empty()) {
            EXPECT_EQ(g_events.empty(), c.mode == 0 || c.request & 0x2000);
        } else {
            EXPECT_TRUE(g_events.empty()) << "a failed switch has no follow-up";
        }
    }
}

// The three layouts of the mode message, byte for byte.
TEST_F(SystemMode, MessageLayouts) {
    // Pipelined group: 18 bytes, the high byte of the parameter at 16.
    UseBackEnd(EMU_IF_PIPELINED);
    Switch(11 | 0x1000);
    std::vector<ScriptedRequest> sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].totalLength, 18);
    EXPECT_EQ(sent[0].header[EMU_MSG_EXTENT], 18);
    EXPECT_EQ(sent[0].SubCode(), 8);
    EXPECT_EQ(sent[0].header[16], 4);
    EXPECT_EQ(sent[0].header[17], 0);

    // Back ends that take the core count: selected core at 19, cores at 40, the configuration's
    // parameters behind.
    Fresh();
    UseBackEnd(EMU_IF_HOST_BACKEND);
    SYS_ConfigSeam().coreNames = {"c0", "c1", "c2"};
    SYS_ConfigSeam().coreIndex = 2;
    SYS_ConfigSeam().modeParameters = [](std::uint8_t *out, int room) {
        EXPECT_GE(room, 5);
        std::memcpy(out, "\x11\x22\x33\x44\x55", 5);
        return 5;
    };
    // Without the back-end texts of the payload (the configuration's mode tests cover them).
    SYS_ConfigSeam().modeBackendPayload = nullptr;
    Switch(4);
    sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].SubCode(), 16);
    EXPECT_EQ(sent[0].header[19], 2);
    EXPECT_EQ(sent[0].header[40], 3);
    EXPECT_EQ(sent[0].header[41], 0x11);
    EXPECT_EQ(sent[0].header[45], 0x55);
    EXPECT_EQ(sent[0].totalLength, 46);
    EXPECT_EQ(sent[0].header[EMU_MSG_EXTENT], 46);

    // Plain back ends: the bare standard parameters.
    Fresh();
    UseBackEnd(0);
    Switch(2);
    sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].SubCode(), 1);
    EXPECT_EQ(sent[0].totalLength, 16);

    // Host-side back ends: the high byte at 10 and the back end's set-up text as the payload.
    Fresh();
    char error[128];
    ASSERT_TRUE(EMU_AcceptConnectionMode(22, "GDB", "localhost:2331", error, sizeof error));
    UseBackEnd(EMU_IF_GDB);
    Switch(0x100);
    sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].SubCode(), 0);
    EXPECT_EQ(sent[0].header[10], 1);
    EXPECT_EQ(sent[0].totalLength, 144 + 15);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sent[0].payload.data())), "localhost:2331");
}

std::vector<std::vector<std::uint8_t>> g_blocks;
std::vector<std::uint8_t> g_displayBuffer(1 << 16);

class ResetWait : public SystemMode {
protected:
    void SetUp() override {
        SystemMode::SetUp();
        static const WinDisplayBlockIo io{[] { return g_displayBuffer.data(); },
                                          [](std::size_t length) {
                                              g_blocks.emplace_back(g_displayBuffer.begin() + 2,
                                                                    g_displayBuffer.begin() + 2 +
                                                                        static_cast<std::ptrdiff_t>(length));
                                          },
                                          [] {}, (1 << 16) - 2, 1024};
        WIN_SetDisplayBlockIo(&io);
        g_blocks.clear();
        UseBackEnd(EMU_IF_PIPELINED);
    }
    void TearDown() override {
        WIN_SetDisplayBlockIo(nullptr);
        SystemMode::TearDown();
    }
    // The progress values shown with the wait's text, in order.
    static std::vector<int> Progress() {
        const std::string text = "Waiting for target reset...";
        std::vector<int> values;
        for (const auto &block : g_blocks) {
            auto at = std::search(block.begin(), block.end(), text.begin(), text.end());
            if (at != block.end() && at - block.begin() >= 2 && *(at - 2) == '=')
                values.push_back(*(at - 1));
        }
        return values;
    }
};

TEST_F(ResetWait, RepeatsWithTheResetWaitFlagUntilTheTargetLeavesReset) {
    link_->replies = {Reply(47), Reply(47), Reply(1)};
    EXPECT_EQ(Switch(11), "");
    const std::vector<ScriptedRequest> sent = Sent(1);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(Parameter(sent[0], EMU_IF_PIPELINED), 0x008);
    EXPECT_EQ(Parameter(sent[1], EMU_IF_PIPELINED), 0x208);
    EXPECT_EQ(Parameter(sent[2], EMU_IF_PIPELINED), 0x208) << "the flag is set once, not added up";
    EXPECT_EQ(EMU_SystemMode(), 11);
    EXPECT_EQ(g_events, std::vector<std::string>{"SYSUP"});
    const std::vector<int> progress = Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 200);
    EXPECT_TRUE(std::is_sorted(progress.rbegin(), progress.rend()));
}

TEST_F(ResetWait, UserBreakEndsTheWaitWithTheSystemDown) {
    link_->responder = [](EmuMessage *message, int) { return Answer(message, 47); };
    link_->breakAfterPolls = 3;
    EMU_SetSystemMode(0);
    EXPECT_EQ(Switch(11), "");
    EXPECT_EQ(EMU_SystemMode(), 0);
    EXPECT_TRUE(g_events.empty());
    EXPECT_LE(Sent(1).size(), 4u);
    const std::vector<std::string> lines = QVX_AreaLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "interrupted"), lines.end());
}

TEST_F(ResetWait, EndsAfterThirtySecondsWhenTheTargetStaysInReset) {
    link_->responder = [](EmuMessage *message, int) { return Answer(message, 47); };
    EXPECT_EQ(Switch(11), "");
    EXPECT_GE(link_->nowMs, 30000u);
    EXPECT_LT(link_->nowMs, 31000u);
    // Below 128: shown, and the switch completes.
    EXPECT_EQ(EMU_SystemMode(), 11);
    EXPECT_EQ(g_accessLog, std::vector<int>{3047});
    EXPECT_LT(Sent(1).size(), 1000u);
}

TEST_F(SystemMode, EmulationMemoryOnlyWaitsForTheTargetToSettle) {
    EmuLinkServices services;
    services.linkKind = [] { return 1; };
    services.linkAddressConfigured = [] { return true; };
    services.sendCoreMessage = ScriptedLink::Transport;
    EMU_SetLinkServices(services);
    UseBackEnd(EMU_IF_EMULATION_ONLY);
    // Sent and evaluated with the view reset, without the follow-up (whose state poll would add
    // requests of its own).
    const std::uint32_t up = 11 | EMU_MODE_PARAM_0x400 | EMU_MODE_RESET_VIEW;

    // Settles on the third poll.
    link_->replies = {Reply(1, {1}), Reply(1, {1}), Reply(1, {0})};
    EXPECT_EQ(Switch(up), "");
    EXPECT_EQ(g_emulationModes, std::vector<int>{8});
    EXPECT_EQ(Sent(2).size(), 3u);
    EXPECT_EQ(Sent(2)[0].header[EMU_MSG_CORE], 0);
    EXPECT_TRUE(Sent(39).empty());
    EXPECT_TRUE(Sent(1).empty()) << "the modules alone are switched";
    EXPECT_EQ(EMU_SystemMode(), 11);

    // Never settles: after 500 ms the state query decides; a reset answer counts as success.
    link_->requests.clear();
    link_->responder = [](EmuMessage *message, int) {
        return message->Code() == 39 ? Answer(message, 24) : Answer(message, 1, {1});
    };
    const std::uint32_t start = link_->nowMs;
    EXPECT_EQ(Switch(up), "");
    EXPECT_EQ(Sent(39).size(), 1u);
    EXPECT_GE(link_->nowMs - start, 500u);
    EXPECT_LT(link_->nowMs - start, 600u);
    EXPECT_EQ(EMU_SystemMode(), 11);

    // Down needs no exchange; without a link address the mode is stored anyway.
    link_->requests.clear();
    EXPECT_EQ(Switch(0 | EMU_MODE_PARAM_0x400 | EMU_MODE_RESET_VIEW), "");
    EXPECT_TRUE(link_->requests.empty());
    services.linkAddressConfigured = [] { return false; };
    EMU_SetLinkServices(services);
    EXPECT_EQ(Switch(up), "");
    EXPECT_TRUE(link_->requests.empty());
    EXPECT_EQ(EMU_SystemMode(), 11);
}

TEST_F(SystemMode, EmulationMemoryModulesFallBackToStandByWithoutMode8) {
    UseBackEnd(EMU_IF_EMULATION_MEMORY);
    Switch(11);
    MMU_TargetMemorySeam().emulationMemoryAllowsMode8 = true;
    Switch(11);
    Switch(0);
    EXPECT_EQ(g_emulationModes, (std::vector<int>{3, 8, 0}));
    EXPECT_EQ(Sent(1).size(), 3u);
}

TEST_F(SystemMode, LinkLibraryTakesTheHostSideFormAndQueriesTheState) {
    UseBackEnd(EMU_IF_LINK_LIBRARY);
    BACKEND_Seam().linkLibraryTransport = ScriptedLink::Transport;
    link_->responder = [](EmuMessage *message, int) {
        return message->Code() == 39 ? Answer(message, 24) : Answer(message, 1);
    };
    EXPECT_EQ(Switch(18), "");
    std::vector<ScriptedRequest> sent = Sent(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Parameter(sent[0], EMU_IF_LINK_LIBRARY), 4);
    EXPECT_EQ(Sent(39).size(), 1u);
    EXPECT_EQ(EMU_SystemMode(), 11);
    // On the link library an attach leaves the cores stopped.
    EXPECT_EQ(EMU_Run().cores[0].xrunning, 0);

    // NoDebug polls until the target settles; a failing query is reported, not raised.
    link_->requests.clear();
    link_->replies = {Reply(1), Reply(1, {1}), Reply(1, {0})};
    EXPECT_EQ(Switch(2), "");
    EXPECT_EQ(Sent(2).size(), 2u);
    EXPECT_TRUE(Sent(39).empty());
    link_->requests.clear();
    link_->responder = [](EmuMessage *message, int) {
        return message->Code() == 39 ? Answer(message, 140) : Answer(message, 1);
    };
    EXPECT_EQ(Switch(11), "");
    EXPECT_EQ(EMU_SystemMode(), 11);
}

TEST_F(SystemMode, MonitorHearsOfDownFirst) {
    static int monitorCalls = 0;
    monitorCalls = 0;
    BACKEND_Seam().monitorRunModeActive = true;
    BACKEND_Seam().monitorTransport = [](EmuMessage *message, int) {
        ++monitorCalls;
        EXPECT_EQ(message->Code(), 1);
        EXPECT_EQ(message->SubCode(), 0);
        return Answer(message, 1);
    };
    UseBackEnd(0);
    Switch(0);
    EXPECT_EQ(monitorCalls, 1);
    Switch(0x100);
    Switch(11);
    EXPECT_EQ(monitorCalls, 1) << "not with the keep-power Down nor for other modes";
}

TEST_F(SystemMode, TaskDetectionIsSwitchedOffWithAWarning) {
    EMU_ModeSwitchSeam().disableTaskDetection = [] { return true; };
    UseBackEnd(0);
    Switch(11);
    const std::vector<std::string> lines = QVX_AreaLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Task detection disabled due to SYStem.Mode switch."),
              lines.end());
}

// ---- Attach state query ----

std::vector<std::uint8_t>
CoreStates(const std::vector<std::tuple<std::uint32_t, int, int, std::string>> &cores, bool damage = false) {
    std::vector<std::uint8_t> buffer(4096);
    CPackageTreeWriter writer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    for (const auto &[core, flags, state, text] : cores) {
        writer.BeginPackage(writer.Current(), 1, -16);
        writer.WriteUInt32(writer.Current(), core);
        writer.WriteUInt8(writer.Current(), static_cast<std::uint8_t>(flags));
        writer.WriteUInt8(writer.Current(), static_cast<std::uint8_t>(state));
        writer.WriteString(writer.Current(), text.c_str());
    }
    buffer.resize(writer.Finish());
    if (damage)
        buffer.resize(10);
    return buffer;
}

TEST_F(SystemMode, AttachQueryReadsEveryCoreAndKeepsTextsTerminated) {
    UseBackEnd(0);
    EXPECT_EQ(EMU_QueryAttachCoreStates(1, 1), 1);
    EXPECT_TRUE(link_->requests.empty()) << "only the pipelined group is asked";

    UseBackEnd(EMU_IF_PIPELINED);
    SYS_ConfigSeam().coreNames = {"c0", "c1"};
    const std::string longText(40, 'x');
    link_->replies.push_back(
        Reply(1, CoreStates({{0, 1, 7, "running"}, {1, 0, 9, longText}, {5, 1, 1, "beyond"}})));
    EXPECT_EQ(EMU_QueryAttachCoreStates(1, 3), 1);
    const std::vector<ScriptedRequest> sent = Sent(69);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header[EMU_MSG_EXTENT], 16);
    // The request names every core and carries the value.
    PackageTreeReader reader;
    PackageTreeReaderLevel *level = PackageTreeReader_Init(
        &reader, sent[0].payload.data(), static_cast<std::uint32_t>(sent[0].payload.size()));
    std::vector<std::pair<int, int>> packages;
    for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level))
        packages.emplace_back(level->id, level->id == 1 ? PackageTreeReader_ReadUInt32(level)
                                                        : PackageTreeReader_ReadUInt8(level));
    EXPECT_EQ(packages, (std::vector<std::pair<int, int>>{{1, 0}, {17, 3}, {1, 1}, {17, 3}}));

    const EmuRunState &run = EMU_Run();
    EXPECT_TRUE(run.cores[0].known);
    EXPECT_EQ(run.cores[0].xrunning, 1);
    EXPECT_STREQ(run.cores[0].stateText, "running");
    EXPECT_EQ(run.cores[1].xrunning, 0);
    EXPECT_EQ(run.cores[1].attachState, 9);
    EXPECT_EQ(std::string(run.cores[1].stateText), std::string(31, 'x'));
    EXPECT_FALSE(run.cores[5].known) << "a core beyond the count is not touched";

    // All known: nothing to ask unless every core is required.
    link_->requests.clear();
    EXPECT_EQ(EMU_QueryAttachCoreStates(0, 1), 1);
    EXPECT_TRUE(link_->requests.empty());

    // A damaged tree and a failed request leave the states as they were.
    EMU_Run().cores[0].known = false;
    link_->replies.push_back(Reply(1, CoreStates({{0, 0, 1, "stopped"}, {1, 0, 1, "stopped"}}, true)));
    EXPECT_EQ(EMU_QueryAttachCoreStates(1, 1), 1);
    EXPECT_EQ(run.cores[0].xrunning, 1);
    link_->replies.push_back(Reply(140));
    EXPECT_EQ(EMU_QueryAttachCoreStates(1, 1), 140);
}

TEST_F(SystemMode, AttachOnThePipelinedGroupTakesTheQueriedStates) {
    UseBackEnd(EMU_IF_PIPELINED);
    link_->responder = [](EmuMessage *message, int) {
        if (message->Code() == 69)
            return Answer(message, 1, CoreStates({{0, 0, 0, "stopped"}}));
        return Answer(message, 1);
    };
    EXPECT_EQ(Switch(18), "");
    EXPECT_EQ(Sent(69).size(), 1u);
    EXPECT_EQ(EMU_Run().cores[0].xrunning, 0);
    EXPECT_EQ(EMU_SystemMode(), 11);
}

// ---- JTAG chain detection ----

std::vector<std::uint8_t> TapTree(const std::vector<std::uint32_t> &idcodes, bool longName = true) {
    std::vector<std::uint8_t> buffer(8192);
    CPackageTreeWriter writer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    for (std::uint32_t idcode : idcodes) {
        writer.BeginPackage(writer.Current(), 1, -16);
        writer.WriteUInt32(writer.Current(), idcode);
        for (int i = 0; i < 5; ++i)
            writer.WriteUInt32(writer.Current(), static_cast<std::uint32_t>(i));
        writer.WriteUInt8(writer.Current(), 1);
        writer.WriteUInt8(writer.Current(), 2);
        writer.WriteString(writer.Current(), "vendor");
        writer.WriteString(writer.Current(), std::string(longName ? 150 : 0, 'n').c_str());
        writer.WriteString(writer.Current(), "");
        writer.WriteUInt32(writer.Current(), 0xAB);
    }
    writer.BeginPackage(writer.Current(), 2, -16);
    writer.WriteUInt32(writer.Current(), 0x22);
    writer.BeginPackage(writer.Current(), 3, -16);
    writer.WriteUInt32(writer.Current(), 0x33);
    buffer.resize(writer.Finish());
    return buffer;
}

TEST_F(SystemMode, JtagDetectionReadsTheTaggedRecords) {
    UseBackEnd(0);
    EMU_SetSystemMode(11);
    std::vector<std::uint8_t> records;
    PutU32(records, 0);
    PutU32(records, 0x1234);
    PutU32(records, 1);
    const std::vector<std::uint8_t> taps = TapTree({0x10, 0x20, 0x30});
    records.insert(records.end(), taps.begin(), taps.end());
    PutU32(records, 4);
    PutU32(records, 3);
    records.insert(records.end(), {9, 9, 9});
    PutU32(records, 5);
    records.push_back(0x5F);
    PutU32(records, 77); // unknown: 4 bytes skipped
    PutU32(records, 0xFFFFFFFF);
    PutU32(records, 3);
    PutU32(records, 0x3333);
    PutU32(records, 2);
    records.push_back(1);
    PutU32(records, 12000000);
    PutU32(records, 0);
    PutU32(records, 3);
    link_->responder = [records](EmuMessage *message, int) {
        return message->SubCode() == 12 ? Answer(message, 1, records) : Answer(message, 1);
    };
    EMU_DetectJtagChain(2, 0, 0, 0x55);

    EXPECT_EQ(EMU_SystemMode(), 0) << "detection runs with the system down";
    const std::vector<ScriptedRequest> sent = Sent(1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].SubCode(), 0);
    EXPECT_EQ(sent[1].SubCode(), 12);
    EXPECT_EQ(sent[1].totalLength, 152);
    EXPECT_EQ(sent[1].header[EMU_MSG_EXTENT], 16);
    EXPECT_EQ(sent[1].payload, (std::vector<std::uint8_t>{2, 0, 0, 0, 0x55, 0, 0, 0}));

    const SysConfigSeam &config = SYS_ConfigSeam();
    EXPECT_EQ(config.jtagIrLengthInfo, 0x1234u);
    EXPECT_EQ(config.jtagChainFlag5, 0x5F);
    EXPECT_EQ(config.jtagChainValue3, 0x3333u);
    EXPECT_EQ(config.jtagChainWords[0], 0x22u);
    EXPECT_EQ(config.jtagChainWords[1], 0x33u);
    EXPECT_EQ(config.jtagClockHz, 12000000u);
    EXPECT_STREQ(WIN_MessageState().text, "Detected JTAG clock : 12000000 Hz");
    EXPECT_EQ(EMU_DetectedIdcodes(), (std::vector<std::uint32_t>{0x10, 0x20, 0x30}));
    ASSERT_EQ(EMU_DetectedTaps().size(), 3u);
    EXPECT_EQ(EMU_DetectedTaps()[1].texts[0], "vendor");
    EXPECT_EQ(EMU_DetectedTaps()[1].texts[1], std::string(100, 'n'));
    EXPECT_EQ(EMU_DetectedTaps()[1].lastWord, 0xABu);
}

TEST_F(SystemMode, JtagDetectionBadInput) {
    UseBackEnd(0);
    struct Case {
        const char *name;
        std::vector<std::uint8_t> records;
        std::size_t idcodes;
        std::uint32_t clock;
        std::string message; // an AREA line the case must show
    };
    std::vector<std::uint8_t> single;
    PutU32(single, 9);
    const std::vector<std::uint8_t> two = TapTree({0x1, 0x2});
    single.insert(single.end(), two.begin(), two.end());
    std::vector<std::uint8_t> damaged;
    PutU32(damaged, 1);
    damaged.insert(damaged.end(), two.begin(), two.begin() + 20);
    std::vector<std::uint8_t> hugeSkip;
    PutU32(hugeSkip, 4);
    PutU32(hugeSkip, 0xFFFFFFF0);
    std::vector<std::uint8_t> shortClock;
    PutU32(shortClock, 2);
    shortClock.push_back(1);
    std::vector<std::uint8_t> noClock;
    PutU32(noClock, 2);
    noClock.push_back(0);
    for (int i = 0; i < 12; ++i)
        noClock.push_back(0);
    const Case cases[] = {
        {"tag 9 with two TAPs", single, 1, 7, "internal error - too many data"},
        {"damaged TAP tree", damaged, 0, 7, ""},
        {"skip past the end", hugeSkip, 0, 7, ""},
        {"truncated clock record", shortClock, 0, 7, ""},
        {"clock not detected", noClock, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SYS_ConfigSeam().jtagClockHz = 7;
        const std::vector<std::uint8_t> records = c.records;
        link_->replies.push_back(Reply(1, records));
        EMU_DetectJtagChain(4, 0, 0, 0);
        EXPECT_EQ(EMU_DetectedIdcodes().size(), c.idcodes);
        EXPECT_EQ(SYS_ConfigSeam().jtagClockHz, c.clock);
        if (!c.message.empty()) {
            const std::vector<std::string> lines = QVX_AreaLines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.message), lines.end());
        }
    }

    // More TAPs than the lists keep: single-TAP records add up over several detections.
    std::uint32_t next = 0;
    for (int reply = 0; reply < 6; ++reply) {
        std::vector<std::uint8_t> records;
        while (records.size() < 15000) {
            PutU32(records, 9);
            const std::vector<std::uint8_t> tap = TapTree({next++}, false);
            records.insert(records.end(), tap.begin(), tap.end());
        }
        link_->replies.push_back(Reply(1, records));
        EMU_DetectJtagChain(4, 0, 0, 0);
    }
    ASSERT_GT(next, 1100u);
    EXPECT_EQ(EMU_DetectedIdcodes().size(), 1024u);
    EXPECT_EQ(EMU_DetectedTaps().size(), 1023u);
    EXPECT_EQ(EMU_DetectedIdcodes().back(), 1023u);

    // A failure of the exchange clears the list for kinds 2 and 3 and raises the status.
    link_->replies.push_back(Reply(140));
    EXPECT_THROW(EMU_DetectJtagChain(4, 0, 0, 0), HostErrorUnwind);
    EXPECT_EQ(EMU_DetectedIdcodes().size(), 1024u);
    link_->replies = {Reply(1), Reply(140)};
    EXPECT_THROW(EMU_DetectJtagChain(2, 0, 0, 0), HostErrorUnwind);
    EXPECT_TRUE(EMU_DetectedIdcodes().empty());
}

TEST_F(SystemMode, JtagDetectionRunsItsPreparatoryKindsOnThePipelinedGroup) {
    struct Case {
        int kind, b, c;
        std::vector<int> kinds;
    } cases[] = {
        {0, 1, 1, {6, 1, 0}}, {0, 1, 0, {1, 0}}, {0, 0, 0, {0}}, {6, 1, 0, {6, 1}}, {1, 1, 1, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        Fresh();
        UseBackEnd(EMU_IF_PIPELINED);
        EMU_DetectJtagChain(c.kind, c.b, c.c, 0);
        std::vector<int> kinds;
        for (const ScriptedRequest &request : Sent(1))
            if (request.SubCode() == 12)
                kinds.push_back(request.payload[0]);
        EXPECT_EQ(kinds, c.kinds);
    }
    // Elsewhere only the kind asked for.
    Fresh();
    UseBackEnd(0);
    EMU_DetectJtagChain(0, 1, 1, 0);
    EXPECT_EQ(Sent(1).size(), 2u);
}

} // namespace
