#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/sysmode.h"
#include "emu/message.h"
#include "emu/pollreply.h"
#include "emu/runcontrol.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/error.h"
#include "sr/packagetree.h"
#include "testing/fixture.h"
#include "testing/modecases.h"
#include "testing/scriptedlink.h"
#include "win/message.h"

namespace {

// Everything the user was shown: the message line and AREA 0.
std::string Shown() {
    std::string all = WIN_MessageState().text;
    for (const std::string &line : QVX_AreaLines())
        all += "\n" + line;
    return all;
}

bool WasShown(const std::string &text) {
    return Shown().find(text) != std::string::npos;
}

// A package tree as the module sends it in a poll reply: each package an id and its bytes.
struct Package {
    std::uint32_t id;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> VarUInt(std::uint32_t value) {
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[16];
    CPackageTreeWriter writer(buffer, sizeof buffer);
    writer.WriteVarUInt(writer.Current(), value);
    for (std::uint32_t i = 0; i < writer.Current()->cursor; ++i)
        out.push_back(buffer[i]);
    return out;
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<std::uint8_t> Text(const std::string &text, bool terminated) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    if (terminated)
        out.push_back(0);
    return out;
}

// Package 6: state word, state flags, two bytes.
std::vector<std::uint8_t> ThreadState(std::uint32_t word, std::uint32_t flags = 0) {
    return Concat({VarUInt(word), VarUInt(flags), {0, 0}});
}

// The reply payload: the skipped first byte, then the tree.
std::vector<std::uint8_t> TreeReply(const std::vector<Package> &packages) {
    std::vector<std::uint8_t> buffer(4096);
    CPackageTreeWriter writer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    for (const Package &p : packages) {
        writer.BeginPackage(writer.Current(), p.id, static_cast<std::int32_t>(p.bytes.size()));
        writer.WriteBytes(writer.Current(), p.bytes.data(), static_cast<std::uint32_t>(p.bytes.size()),
                          false);
        writer.CloseItem(writer.Current());
    }
    const std::uint32_t size = writer.Finish();
    std::vector<std::uint8_t> reply{0};
    reply.insert(reply.end(), buffer.begin(), buffer.begin() + size);
    return reply;
}

ScriptedReply Reply(int status, const std::vector<std::uint8_t> &payload) {
    ScriptedReply reply(status, static_cast<int>(payload.size()));
    reply.payload = payload;
    return reply;
}

// A debug link that is neither pipelined nor one of the back ends with a reply of their own.
constexpr std::uint32_t kLink = 0;

// The system configuration's system-down handling as it will be: the mode goes Down. Counted, with
// the status that stood recorded when it was asked for.
int g_systemDowns = 0;
int g_statusAtSystemDown = 0;

void SystemDownStandIn(int) {
    ++g_systemDowns;
    g_statusAtSystemDown = EMU_TargetStatus().code;
    EMU_SwitchSystemMode(EMU_MODE_DOWN);
}

class StatePoll : public QvxClockTest {
protected:
    void SetUp() override {
        QvxClockTest::SetUp();
        Install();
        EMU_SetTransport(ScriptedLink::Transport);
    }
    // Back to the start state between the cases of a table.
    void Fresh() {
        QVX_TestResetAll();
        Install();
    }
    // Without scripted replies the back end takes every mode message and answers a poll with a
    // stopped target: the mode switches a poll asks for and their follow-up poll go through; other
    // requests stay unanswered.
    void Install() {
        QVX_DetachModeConfiguration();
        link_ = &ScriptedLink::Install();
        link_->responder = [](EmuMessage *message, int) {
            const int code = message->bytes[EMU_MSG_CODE];
            if (code != 1 && code != 2)
                return -1;
            const int length = code == 2 ? (EMU_MsgPipelined() ? 1 : EMU_POLL_REPLY_SIZE) : 0;
            std::memset(message->Payload(), 0, static_cast<std::size_t>(length));
            message->bytes[EMU_MSG_STATUS] = 1;
            message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(length));
            return EMU_MSG_HEADER + length;
        };
        g_systemDowns = 0;
        g_statusAtSystemDown = 0;
        SYS_ConfigSeam().systemDown = SystemDownStandIn;
    }
    void Cores(int n) { SYS_ConfigSeam().coreNames.assign(static_cast<std::size_t>(n), "core"); }
    void Plain(std::uint32_t interfaceFlags) {
        EMU_SetInterfaceMode(interfaceFlags);
        EMU_SetTransport(ScriptedLink::Transport);
        EMU_SetSystemMode(EMU_MODE_UP);
    }
    void Pipelined() {
        ScriptedLink::UsePipelinedChannel();
        ASSERT_TRUE(EMU_MsgPipelined());
        EMU_SetSystemMode(EMU_MODE_UP);
    }
    int PollRequests() const {
        int n = 0;
        for (const ScriptedRequest &r : link_->requests)
            n += r.Code() == 2;
        return n;
    }
    ScriptedLink *link_ = nullptr;
};

// ---- The reply layout, written by each back end and read by the poll ----

TEST_F(StatePoll, EachBackEndsReplyDecodesToTheStateItMeant) {
    // The transport without hardware answers for a target that is always stopped, naming no core.
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 2;
    std::memset(message->Payload(), 0xEE, EMU_POLL_REPLY_SIZE);
    EMU_TransportNoHardware(message, EMU_MSG_HEADER);
    EXPECT_EQ(message->Status(), 1);
    EmuPollReply none =
        EMU_DecodePollReply(EmuPollBackEnd::NoHardware, message->Payload(), message->ReplyLength());
    EMU_MsgComplete(message);
    EXPECT_FALSE(none.running);
    EXPECT_EQ(none.stoppingCore, -1);

    std::uint8_t bytes[EMU_POLL_REPLY_SIZE];
    int n = EMU_EncodePollReplySimulator(bytes, false, 7, 300);
    EmuPollReply sim = EMU_DecodePollReply(EMU_PollBackEndOf(EMU_IF_SIMULATOR), bytes, n);
    EXPECT_FALSE(sim.running);
    EXPECT_EQ(sim.stopCause, 7);
    EXPECT_EQ(sim.stoppingCore, 300); // two bytes where no state byte is needed

    // GDB: a process-level connection with reverse debugging and a thread id that used to land on
    // the state byte and the signal.
    EmuGdbPollState gdbState;
    gdbState.running = false;
    gdbState.core = 2;
    gdbState.switchToCore = true;
    gdbState.signalPresent = true;
    gdbState.signal = 11;
    gdbState.threadOrProcessId = 0x0B0B;
    gdbState.reverseDebugging = true;
    gdbState.processLevel = true;
    gdbState.eventsPending = 1;
    n = EMU_EncodePollReplyGdb(bytes, gdbState);
    EmuPollReply gdb = EMU_DecodePollReply(EMU_PollBackEndOf(EMU_IF_GDB), bytes, n);
    EXPECT_FALSE(gdb.running);
    EXPECT_EQ(gdb.stoppingCore, 2);
    EXPECT_TRUE(gdb.signalPresent);
    EXPECT_TRUE(gdb.switchToStoppingCore);
    EXPECT_EQ(gdb.signal, 11);
    EXPECT_EQ(gdb.stateFlags, 1);

    gdbState = EmuGdbPollState{}; // no process: running, no core, no signal
    n = EMU_EncodePollReplyGdb(bytes, gdbState);
    gdb = EMU_DecodePollReply(EmuPollBackEnd::Gdb, bytes, n);
    EXPECT_TRUE(gdb.running);
    EXPECT_EQ(gdb.stoppingCore, -1);
    EXPECT_FALSE(gdb.signalPresent);

    // Bytes behind the reply length are not the reply's.
    std::memset(bytes, 0xFF, sizeof bytes);
    bytes[0] = 0;
    EmuPollReply shortReply = EMU_DecodePollReply(EmuPollBackEnd::Gdb, bytes, 1);
    EXPECT_EQ(shortReply.stoppingCore, 0);
    EXPECT_EQ(shortReply.signal, 0);
    EXPECT_FALSE(shortReply.signalPresent);
}

TEST_F(StatePoll, NoHardwareTransportPollLeavesTheCoreStopped) {
    EMU_SetInterfaceMode(EMU_IF_NO_HARDWARE);
    EMU_SetSystemMode(EMU_MODE_UP);
    EMU_Run().cores[0].xrunning = 1;
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_EQ(EMU_Run().cores[0].xrunning, 0);
    EXPECT_TRUE(EMU_Run().cores[0].runningConfirmed);
    EXPECT_FALSE(EMU_Run().someCoreRunning);
}

// ---- Links that are not pipelined: reply -> core state, text, errors ----

struct PlainCase {
    const char *name;
    std::uint32_t interfaceFlags;
    int cores;
    bool allRunning; // else only core 0 runs
    int status;
    std::vector<std::uint8_t> payload;
    int wantCurrent;
    int wantRunning; // xrunning of the current core afterwards
    const char *wantText;
    const char *wantShown; // "" when nothing is shown
    int wantSignal;
};

TEST_F(StatePoll, PlainRepliesSetCoreStateTextsAndErrors) {
    const PlainCase cases[] = {
        {"running", kLink, 1, true, 1, {1, 0, 0xFF, 0xFF}, 0, 1, nullptr, "", 0},
        {"stopped", kLink, 1, true, 1, {0, 3, 0xFF, 0xFF}, 0, 0, nullptr, "", 0},
        {"remote no connection", EMU_IF_REMOTE, 1, true, 1, {1, 0, 0, 1}, 0, 1, "NO CONNECTION", "", 0},
        {"remote waiting", EMU_IF_REMOTE, 1, true, 1, {1, 0, 0, 2}, 0, 1, "WAITING", "", 0},
        {"remote other", EMU_IF_REMOTE, 1, true, 1, {1, 0, 0, 9}, 0, 1, "UNKNOWN", "", 0},
        {"mcd halted though running", EMU_IF_MCD, 1, true, 1, {1, 0, 0, 5}, 0, 0, "HALTED", "", 0},
        {"mcd other", EMU_IF_MCD, 1, true, 1, {1, 0, 0, 3}, 0, 1, "UNKNOWN", "", 0},
        {"locked", kLink, 1, true, 123, {}, 0, 1, "LOCKED", "", 0},
        {"failed poll keeps the state", kLink, 1, true, 4, {}, 0, 1, nullptr, "emu_errdown", 0},
        {"unknown status", kLink, 1, true, 77, {}, 0, 1, nullptr, "emu_errfatal", 0},
        {"gdb signal", EMU_IF_GDB, 1, true, 1, {0, 0, 0xFF, 1, 0, 0, 11, 0}, 0, 0, nullptr, "", 11},
        {"stop names a running core", EMU_IF_SIMULATOR, 3, true, 1, {0, 0, 2, 0}, 2, 0, nullptr, "", 0},
        {"stop names a core beyond the count",
         EMU_IF_SIMULATOR,
         3,
         true,
         1,
         {0, 0, 9, 0},
         0,
         0,
         nullptr,
         "",
         0},
        {"stop names a stopped core", EMU_IF_SIMULATOR, 3, false, 1, {0, 0, 2, 0}, 0, 0, nullptr, "", 0},
        {"gdb switches on its state bit", EMU_IF_GDB, 3, true, 1, {0, 0, 1, 2}, 1, 0, nullptr, "", 0},
        {"gdb without the bit stays", EMU_IF_GDB, 3, true, 1, {0, 0, 1, 0}, 0, 0, nullptr, "", 0},
    };
    for (const PlainCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Cores(c.cores);
        Plain(c.interfaceFlags);
        for (int i = 0; i < c.cores; ++i)
            EMU_Run().cores[i].xrunning = c.allRunning || i == 0 ? 1 : 0;
        link_->replies.push_back(Reply(c.status, c.payload));
        EMU_PollState(EMU_POLL_PERIODIC);
        ASSERT_EQ(PollRequests(), 1);
        EXPECT_EQ(link_->requests[0].header[EMU_MSG_CORE], 0);
        EXPECT_EQ(EMU_Run().currentCore, c.wantCurrent);
        const EmuCoreState &core = EMU_CurrentCoreState();
        EXPECT_EQ(core.xrunning, c.wantRunning);
        if (c.wantText) {
            EXPECT_STREQ(core.stateText, c.wantText);
        } else {
            EXPECT_EQ(core.stateText, nullptr);
        }
        if (c.wantShown[0]) {
            EXPECT_TRUE(WasShown(c.wantShown)) << Shown();
        } else {
            EXPECT_FALSE(WasShown("emu_err")) << Shown();
        }
        EXPECT_EQ(EMU_Run().stopSignal, c.wantSignal);
    }
}

TEST_F(StatePoll, PlainPollIsSentOnlyWhileTheAnswerCanChangeSomething) {
    Plain(kLink);
    // Stopped on a back end whose stop is known without asking: nothing to poll.
    EMU_PollState(EMU_POLL_PERIODIC);
    // Connection down.
    EMU_Run().cores[0].xrunning = 1;
    EMU_SetSystemMode(EMU_MODE_PREPARE);
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_EQ(PollRequests(), 0);
    // A back end that confirms its stops by polling is asked although the core is stopped, and a
    // stop it confirms for the first time is handled as a stop.
    Plain(EMU_IF_GDB);
    EMU_Run().cores[0].xrunning = 0;
    link_->replies.push_back(Reply(1, {0, 0, 0xFF, 0}));
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_EQ(PollRequests(), 1);
    EXPECT_TRUE(EMU_CurrentCoreState().runningConfirmed);
    EXPECT_EQ(link_->requests[0].header[EMU_MSG_ADDRESS], EMU_POLL_PERIODIC);
}

TEST_F(StatePoll, ReportedCoreResetMarksEveryStateUndetermined) {
    Cores(2);
    Plain(EMU_IF_GDB);
    EMU_Run().cores[0].runningConfirmed = true;
    EMU_Run().cores[1].known = true;
    // Stopped before and after, state flag bit 1: the core was reset behind our back.
    link_->replies.push_back(Reply(1, {0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0x2}));
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_FALSE(EMU_Run().cores[0].known);
    EXPECT_FALSE(EMU_Run().cores[1].known);
    EXPECT_EQ(EMU_Run().cores[0].stateFlags & 0xE, 0u);
}

// ---- Pipelined links: package trees ----

struct TreeCase {
    const char *name;
    int cores;
    std::vector<Package> packages;
    int wantCurrent;
    std::vector<int> wantRunning; // per core
    std::vector<const char *> wantTexts;
    bool wantRunMode;
    bool wantPower;
};

TEST_F(StatePoll, PackageTreesSetThreadStatesAndTexts) {
    const std::string text31(31, 'x');
    const std::string text40 = std::string(31, 'y') + "overflow!";
    const std::string cut = text40.substr(0, 31);
    // clang-format off
    const TreeCase cases[] = {
        {"running in run mode", 1, {{6, ThreadState(0x18)}}, 0, {1}, {nullptr}, true, false},
        {"stopped, powered", 1, {{6, ThreadState(0x02)}}, 0, {0}, {nullptr}, false, true},
        {"unpowered", 1, {{6, ThreadState(0x01)}}, 0, {1}, {nullptr}, false, false},
        {"texts by thread", 2, {{4, Text("Sleeping", true)}, {33, VarUInt(1)}, {4, Text("Halted by module", true)}},
         0, {0, 0}, {"Sleeping", "Halted by module"}, false, true},
        {"31 characters without terminator", 1, {{4, Text(text31, false)}}, 0, {0}, {text31.c_str()}, false, true},
        {"40 characters are cut to 31", 1, {{4, Text(text40, false)}}, 0, {0}, {cut.c_str()}, false, true},
        {"empty text is none", 1, {{4, Text("", true)}}, 0, {0}, {nullptr}, false, true},
        {"other thread runs", 2, {{33, VarUInt(1)}, {6, ThreadState(0x03)}}, 0, {0, 1}, {nullptr, nullptr}, false, true},
        {"thread beyond the count takes nothing", 2, {{33, VarUInt(9)}, {6, ThreadState(0x03)}, {4, Text("lost", true)}},
         0, {0, 0}, {nullptr, nullptr}, false, true},
        {"current thread changes", 3, {{34, VarUInt(2)}}, 2, {0, 0, 0}, {nullptr, nullptr, nullptr}, false, true},
        {"current thread unchanged", 3, {{34, VarUInt(0xFFFF)}}, 0, {0, 0, 0}, {nullptr, nullptr, nullptr}, false, true},
        {"current thread out of range", 3, {{34, VarUInt(40)}}, 0, {0, 0, 0}, {nullptr, nullptr, nullptr}, false, true},
        {"unknown packages are skipped", 1, {{99, {1, 2, 3}}, {6, ThreadState(0x03)}}, 0, {1}, {nullptr}, false, true},
    };
    // clang-format on
    for (const TreeCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Cores(c.cores);
        Pipelined();
        link_->replies.push_back(Reply(1, TreeReply(c.packages)));
        EMU_PollState(EMU_POLL_PERIODIC);
        ASSERT_EQ(PollRequests(), 1);
        EXPECT_EQ(EMU_Run().currentCore, c.wantCurrent);
        for (int i = 0; i < c.cores; ++i) {
            const EmuCoreState &core = EMU_Run().cores[i];
            EXPECT_EQ(core.xrunning, c.wantRunning[i]) << "core " << i;
            EXPECT_TRUE(core.known) << "core " << i;
            if (c.wantTexts[i]) {
                EXPECT_STREQ(core.stateText, c.wantTexts[i]) << "core " << i;
            } else {
                EXPECT_EQ(core.stateText, nullptr) << "core " << i;
            }
        }
        EXPECT_EQ(EMU_Run().runModeActive, c.wantRunMode);
        EXPECT_EQ(EMU_Run().targetPower, c.wantPower);
    }
}

TEST_F(StatePoll, DamagedTreesKeepWhatCameBeforeTheDamage) {
    Pipelined();
    std::vector<std::uint8_t> reply = TreeReply({{4, Text("before", true)}, {6, ThreadState(0x03)}});
    // Cut into the middle of the thread-state package, and claim more than there is.
    reply.resize(reply.size() - 3);
    link_->replies.push_back(Reply(1, reply));
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_STREQ(EMU_CurrentCoreState().stateText, "before");
    EXPECT_EQ(EMU_CurrentCoreState().xrunning, 0);

    // A length field far beyond the reply.
    link_->replies.push_back(Reply(1, {0, 0xFF, 0xFF, 0xFF, 0x7F, 4, 'a', 0}));
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_EQ(EMU_CurrentCoreState().xrunning, 0);
}

TEST_F(StatePoll, StatusBytesRecordReportAndEndTheSystem) {
    struct Case {
        const char *name;
        bool armed;
        int mode;
        std::uint8_t code;
        const char *wantShown; // "" when nothing is shown
        int wantMode;
    };
    const Case cases[] = {
        {"power fail armed returns to StandBy quietly", true, EMU_MODE_UP, 128, "", EMU_MODE_STANDBY},
        {"power fail not armed is shown", false, EMU_MODE_UP, 128, "emu_errpwrf", EMU_MODE_DOWN},
        {"fatal status is shown as such", false, EMU_MODE_UP, 130, "emu_errfatal", EMU_MODE_DOWN},
        {"status below 128 is shown", false, EMU_MODE_UP, 47, "emu_errwforres", EMU_MODE_UP},
        {"powered in StandBy comes up", false, EMU_MODE_STANDBY, 1, "", EMU_MODE_UP_STANDBY},
        {"powered while up changes nothing", false, EMU_MODE_UP, 1, "", EMU_MODE_UP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Pipelined();
        EMU_SetSystemMode(c.mode);
        EMU_Run().standByArmed = c.armed;
        link_->replies.push_back(Reply(1, TreeReply({{3, {c.code}}})));
        EMU_PollState(EMU_POLL_PERIODIC);
        const bool down = c.wantMode == EMU_MODE_DOWN;
        EXPECT_EQ(g_systemDowns, down ? 1 : 0);
        if (c.wantShown[0]) {
            EXPECT_TRUE(WasShown(c.wantShown)) << Shown();
            // The system-down handling records the outcome of its own switch.
            EXPECT_EQ(down ? g_statusAtSystemDown : EMU_TargetStatus().code, c.code);
        } else {
            EXPECT_FALSE(WasShown("emu_err")) << Shown();
        }
        EXPECT_EQ(EMU_SystemMode(), c.wantMode);
        if (c.wantMode == EMU_MODE_UP_STANDBY) {
            EXPECT_EQ(EMU_CurrentCoreState().xrunning, 1);
        }
    }
}

// Until the system configuration takes the system-down handling over, it is the Down switch:
// a fatal status from the module leaves the system Down, and a second report while that switch
// runs does not start another.
TEST_F(StatePoll, SystemDownWithoutTheConfigurationSwitchesTheModeDown) {
    Pipelined();
    SYS_ConfigSeam().systemDown = nullptr;
    EMU_SetSystemMode(EMU_MODE_UP);
    link_->replies.push_back(Reply(1, TreeReply({{3, {130}}})));
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_EQ(EMU_SystemMode(), EMU_MODE_DOWN);
    int modeMessages = 0;
    for (const ScriptedRequest &request : link_->requests)
        modeMessages += request.Code() == 1;
    EXPECT_EQ(modeMessages, 1);
}

TEST_F(StatePoll, ThermalOverloadIsShownOnceUntilItClears) {
    Pipelined();
    auto poll = [&](std::uint8_t overload) {
        link_->replies.push_back(Reply(1, TreeReply({{17, {overload}}})));
        EMU_PollState(EMU_POLL_PERIODIC);
    };
    auto count = [] {
        int n = 0;
        for (const std::string &line : QVX_AreaLines())
            n += line.find("EMU_ERRTHOVER") != std::string::npos;
        return n;
    };
    poll(1);
    poll(1);
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(EMU_Run().thermalOverload);
    poll(0);
    EXPECT_FALSE(EMU_Run().thermalOverload);
    poll(1);
    EXPECT_EQ(count(), 2);
}

TEST_F(StatePoll, LayersGetTheirPackagesWithTheAddressedThread) {
    Cores(2);
    Pipelined();
    struct Seen {
        std::vector<std::string> events;
    };
    static Seen seen;
    seen = Seen{};
    EmuPollLayers &layers = EMU_PollLayers();
    layers.modulePackage = [](std::uint32_t id, PackageTreeReaderLevel *level, int thread) {
        seen.events.push_back("module " + std::to_string(id) + " thread " + std::to_string(thread) +
                              " byte " + std::to_string(PackageTreeReader_ReadUInt8(level)));
    };
    layers.simulatorStopCause = [](std::uint8_t cause) {
        seen.events.push_back("cause " + std::to_string(cause));
    };
    layers.traceByte = [](std::uint8_t value) { seen.events.push_back("trace " + std::to_string(value)); };
    layers.analyzerState = [](int analyzer, std::uint8_t state, PackageTreeReaderLevel *) {
        seen.events.push_back("analyzer " + std::to_string(analyzer) + " " + std::to_string(state));
    };
    link_->replies.push_back(Reply(
        1,
        TreeReply(
            {{21, {5}}, {5, {9}}, {10, {3}}, {12, {1}}, {35, {8}}, {33, VarUInt(1)}, {32, {6}}, {5, {4}}})));
    EMU_PollState(EMU_POLL_PERIODIC);
    // The trace byte is handed over after the tree; the stop cause only of the current thread.
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{"module 21 thread 0 byte 5", "cause 9", "analyzer 0 1",
                                        "analyzer 1 8", "module 32 thread 1 byte 6", "trace 3"}));
}

TEST_F(StatePoll, PipelinedRequestCarriesTheChangesWhenThereAreAny) {
    Pipelined();
    link_->replies.push_back(Reply(1, TreeReply({})));
    EMU_PollState(EMU_POLL_PERIODIC);
    ASSERT_EQ(link_->requests.size(), 1u);
    EXPECT_EQ(link_->requests[0].totalLength, 16);
    EXPECT_EQ(link_->requests[0].SubCode(), 0);

    EMU_PollLayers().writeChanges = [](CPackageTreeWriter &writer) -> std::uint32_t {
        writer.BeginPackage(writer.Current(), 9, 2);
        writer.WriteUInt8(writer.Current(), 0x5A);
        writer.CloseItem(writer.Current());
        return 1;
    };
    link_->replies.push_back(Reply(1, TreeReply({})));
    EMU_PollState(EMU_POLL_PERIODIC);
    ASSERT_EQ(link_->requests.size(), 2u);
    const ScriptedRequest &r = link_->requests[1];
    EXPECT_EQ(r.SubCode(), 1);
    ASSERT_GE(r.payload.size(), 4u);
    EXPECT_EQ((std::vector<std::uint8_t>(r.payload.begin(), r.payload.begin() + 4)),
              (std::vector<std::uint8_t>{0x3C, 0xB6, 0x2A, 0x83}));
    // The tree behind the tag reads back as written.
    PackageTreeReader reader;
    PackageTreeReaderLevel *level = PackageTreeReader_Init(&reader, r.payload.data() + 4,
                                                           static_cast<std::uint32_t>(r.payload.size() - 4));
    EXPECT_EQ(level->id, 9u);
    EXPECT_EQ(PackageTreeReader_ReadUInt8(level), 0x5A);
    EXPECT_EQ(r.totalLength, 148 + static_cast<int>(r.payload.size() - 4));
}

TEST_F(StatePoll, FailedPipelinedPollIsReportedAndKeepsTheState) {
    Pipelined();
    EMU_Run().cores[0].xrunning = 1;
    link_->replies.push_back(Reply(6, {}));
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_EQ(EMU_CurrentCoreState().xrunning, 1);
    EXPECT_TRUE(WasShown("emu_errtimeout")) << Shown();
}

// ---- The periodic poll of the main loop ----

TEST_F(StatePoll, PeriodicPollWaitsForTheIntervalMinus20Ms) {
    Plain(kLink);
    EMU_Run().pollIntervalMs = 500;
    EMU_Run().cores[0].xrunning = 1;
    link_->responder = [](EmuMessage *message, int) {
        message->bytes[EMU_MSG_STATUS] = 1;
        message->Payload()[0] = 1;
        message->SetU16(EMU_MSG_REPLYLEN, 4);
        return EMU_MSG_HEADER + 4;
    };
    AdvanceMs(1000);
    EMU_PeriodicStatePoll();
    ASSERT_EQ(PollRequests(), 1);
    for (int ms : {100, 479}) {
        SetUs((1000 + static_cast<std::uint64_t>(ms)) * 1000);
        EMU_PeriodicStatePoll();
        EXPECT_EQ(PollRequests(), 1) << ms;
    }
    SetUs(1480 * 1000);
    EMU_PeriodicStatePoll();
    EXPECT_EQ(PollRequests(), 2);

    // A request that started the target asks for a poll at the next turn.
    AdvanceMs(1);
    EMU_ArmFastPoll();
    EXPECT_EQ(EMU_Run().fastPollDeadlineMs, 1481u + 250u);
    EMU_PeriodicStatePoll();
    EXPECT_EQ(PollRequests(), 3);
    // Then every turn until the fast-poll deadline has passed.
    AdvanceMs(10);
    EMU_PeriodicStatePoll();
    EXPECT_EQ(PollRequests(), 4);
    SetUs(1800 * 1000);
    EMU_PeriodicStatePoll();
    EXPECT_EQ(EMU_Run().fastPollDeadlineMs, 0u);
    EXPECT_EQ(PollRequests(), 5);
    // Back to the interval.
    AdvanceMs(100);
    EMU_PeriodicStatePoll();
    EXPECT_EQ(PollRequests(), 5);
}

TEST_F(StatePoll, AsynchronousEventsAreTakenOnceByThePeriodicPoll) {
    struct Case {
        const char *name;
        int code;
        bool armed;
        const char *wantShown;
        bool wantLinkLost;
        int wantMode;
    };
    const Case cases[] = {
        {"link lost", 169, false, "disconnected", true, EMU_MODE_UP},
        {"link event", 168, false, "", true, EMU_MODE_UP},
        {"power fail", 128, false, "emu_errpwrf", false, EMU_MODE_DOWN},
        {"power fail, StandBy armed", 128, true, "", false, EMU_MODE_STANDBY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Plain(kLink);
        EMU_Run().standByArmed = c.armed;
        EMU_MsgRecordPendingEvent(c.code);
        EMU_PeriodicStatePoll();
        EXPECT_FALSE(EMU_MsgPendingEvent().pending);
        if (c.wantShown[0]) {
            EXPECT_TRUE(WasShown(c.wantShown)) << Shown();
        } else if (!c.wantLinkLost) {
            EXPECT_FALSE(WasShown("emu_err")) << Shown();
        }
        EXPECT_EQ(EMU_CurrentTransport() == EMU_TransportNoHardware, c.wantLinkLost);
        EXPECT_EQ(EMU_Run().moduleInitialised, !c.wantLinkLost);
        EXPECT_EQ(g_systemDowns, c.wantMode == EMU_MODE_DOWN ? 1 : 0);
        EXPECT_EQ(EMU_SystemMode(), c.wantMode);
    }
}

// ---- Background results of the Refresh thread ----

TEST_F(StatePoll, RefreshThreadResultIsAppliedOnTheMainThread) {
    Cores(2);
    Pipelined();
    EMU_Run().currentCore = 1;
    static int handedOver = 0;
    handedOver = 0;
    EMU_PollLayers().handToRefreshThread = [] {
        ++handedOver;
        return true;
    };
    EMU_SetRefreshThreadEnabled(true);
    EMU_PollState(EMU_POLL_PERIODIC | EMU_POLL_BACKGROUND_OK);
    EXPECT_EQ(handedOver, 1);
    EXPECT_EQ(PollRequests(), 0);

    link_->replies.push_back(Reply(1, TreeReply({{4, Text("from the thread", true)}})));
    std::thread refresh(EMU_RefreshThreadPoll);
    refresh.join();
    ASSERT_EQ(PollRequests(), 1);
    EXPECT_EQ(link_->requests[0].header[EMU_MSG_CORE], 1);
    EXPECT_TRUE(EMU_RefreshResultPending());
    EXPECT_EQ(EMU_CurrentCoreState().stateText, nullptr);
    // A pending result holds the periodic poll back; it is applied instead.
    EMU_PeriodicStatePoll();
    EXPECT_FALSE(EMU_RefreshResultPending());
    EXPECT_STREQ(EMU_CurrentCoreState().stateText, "from the thread");

    // A failing background poll is recorded and shown when the result is applied.
    link_->replies.push_back(Reply(6, {}));
    std::thread failing(EMU_RefreshThreadPoll);
    failing.join();
    EXPECT_EQ(EMU_TargetStatus().code, 1);
    EMU_ProcessRefreshResults();
    EXPECT_EQ(EMU_TargetStatus().code, 6);
    EXPECT_TRUE(WasShown("emu_errtimeout")) << Shown();
}

// ---- Device errors ----

TEST_F(StatePoll, DeviceErrorRoutinesRaiseTestOrShow) {
    struct Case {
        int code;
        bool pendingEvent;
        bool wantThrow;
        bool wantShown;
    };
    const Case cases[] = {
        {1, false, false, false},
        {147, false, true, true},
        {147, true, true, false},
        {59, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        for (int routine = 0; routine < 3; ++routine) {
            SCOPED_TRACE(routine);
            QVX_TestResetAll();
            if (c.pendingEvent)
                EMU_MsgRecordPendingEvent(169);
            EMU_SetError(c.code);
            const char *text = EMU_DeviceErrorText(c.code);
            bool threw = false;
            int result = 0;
            try {
                if (routine == 0)
                    result = EMU_CheckDeviceError();
                else if (routine == 1)
                    result = EMU_TestDeviceError() ? 1 : 0;
                else
                    result = EMU_RaiseDeviceError();
            } catch (const HostErrorUnwind &) {
                threw = true;
            }
            EXPECT_EQ(threw, routine == 0 && c.wantThrow);
            if (!threw) {
                EXPECT_EQ(result, routine == 1 ? (c.code == 1 ? 1 : 0) : c.code);
            }
            EXPECT_EQ(WasShown(text + 1), c.code != 1 && c.wantShown) << Shown();
        }
    }
}

TEST_F(StatePoll, ResettingTheCoresMarksTheirStatesUndetermined) {
    Cores(2);
    Plain(kLink);
    EMU_Run().currentCore = 1;
    EMU_Run().cores[0].known = EMU_Run().cores[1].known = true;
    link_->replies.push_back(Reply(1, {}));
    EMU_ResetCoresOnTarget();
    ASSERT_EQ(link_->requests.size(), 1u);
    EXPECT_EQ(link_->requests[0].Code(), 19);
    EXPECT_EQ(link_->requests[0].totalLength, 16);
    EXPECT_EQ(EMU_Run().currentCore, 0);
    EXPECT_FALSE(EMU_Run().cores[0].known);
    EXPECT_FALSE(EMU_Run().cores[1].known);

    EMU_Run().cores[0].known = true;
    link_->replies.push_back(Reply(4, {}));
    EMU_ResetCoresOnTarget();
    EXPECT_TRUE(EMU_Run().cores[0].known);
    EXPECT_TRUE(WasShown("emu_errdown")) << Shown();
}

} // namespace

namespace {

// ---- Power ----

TEST_F(StatePoll, PowerComingBackWakesEmulationMemoryFromStandBy) {
    struct Case {
        const char *name;
        std::uint32_t interfaceFlags;
        std::uint32_t indicatorBitsAtPowerUp;
        int wantMode;
    };
    const Case cases[] = {
        {"emulation memory wakes", EMU_IF_EMULATION_ONLY, 0, EMU_MODE_STANDBY_WAKE},
        {"indicator bit 2 changed: no wake", EMU_IF_EMULATION_ONLY, 0x4, EMU_MODE_STANDBY},
        {"other back ends stay", kLink, 0, EMU_MODE_STANDBY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        EMU_SetInterfaceMode(c.interfaceFlags);
        EMU_SetSystemMode(EMU_MODE_STANDBY);
        EmuRunState &run = EMU_Run();
        run.targetPower = false;
        EMU_PowerStateChanged();
        EXPECT_EQ(EMU_SystemMode(), EMU_MODE_STANDBY);
        run.targetPower = true;
        run.powerBits = c.indicatorBitsAtPowerUp;
        EMU_PowerStateChanged();
        EXPECT_EQ(EMU_SystemMode(), c.wantMode);
        EXPECT_EQ(run.powerBits, 0u); // accumulated bits are consumed each turn
    }
}

TEST_F(StatePoll, EmulationMemoryPollTakesPowerAndEndsTheSystemOnPowerLoss) {
    struct Case {
        const char *name;
        bool armed;
        std::vector<std::uint8_t> payload; // byte 1 alive, byte 2 powered
        bool wantPower;
        int wantMode;
        std::size_t wantRequests; // the switch to Down polls once more
    };
    const Case cases[] = {
        {"powered", false, {0, 1, 1}, true, EMU_MODE_UP, 1},
        {"unpowered but alive", false, {0, 1, 0}, false, EMU_MODE_UP, 1},
        {"lost", false, {0, 0, 0}, false, EMU_MODE_DOWN, 2},
        {"lost, StandBy armed", true, {0, 0, 0}, false, EMU_MODE_STANDBY, 1},
        {"a short reply says nothing", false, {0}, true, EMU_MODE_UP, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        EMU_SetInterfaceMode(EMU_IF_EMULATION_ONLY);
        EmuLinkServices services;
        services.linkKind = [] { return 1; };
        services.linkAddressConfigured = [] { return true; };
        services.sendCoreMessage = ScriptedLink::Transport;
        EMU_SetLinkServices(services);
        EMU_SetSystemMode(EMU_MODE_UP);
        EMU_Run().standByArmed = c.armed;
        link_->replies.push_back(Reply(1, c.payload));
        EMU_PollState(EMU_POLL_PERIODIC);
        ASSERT_EQ(link_->requests.size(), c.wantRequests);
        for (const ScriptedRequest &request : link_->requests)
            EXPECT_EQ(request.Code(), 12);
        EXPECT_EQ(EMU_Run().targetPower, c.wantPower);
        EXPECT_EQ(EMU_SystemMode(), c.wantMode);
        EXPECT_EQ(g_systemDowns, c.wantMode == EMU_MODE_DOWN ? 1 : 0);
        if (g_systemDowns) {
            EXPECT_EQ(g_statusAtSystemDown, 128);
        }
    }
}

} // namespace

namespace {

// ---- Transitions ----

TEST_F(StatePoll, TransitionsUpdateTheRunStateAndAnAcceptedStopRefreshesBreakpoints) {
    struct Case {
        const char *name;
        std::uint32_t pollFlags;
        bool wasRunning;
        std::uint8_t replyRunning;
        int wantResult; // what EMU_PollState returns
        bool wantSomeRunning;
        bool wantWriteBack;
    };
    const Case cases[] = {
        {"accepted stop gives the refresh result", EMU_POLL_REFRESH_BREAKPOINTS, true, 0, 7, false, true},
        {"without the flag the current core", 0, true, 0, 0, false, true},
        {"no stop processing, no refresh", EMU_POLL_REFRESH_BREAKPOINTS | EMU_POLL_NO_STOP_PROCESSING, true,
         0, 0, false, true},
        {"started", EMU_POLL_REFRESH_BREAKPOINTS, false, 1, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Plain(EMU_IF_GDB);
        EMU_PollLayers().refreshBreakpoints = [] { return 7; };
        EmuRunState &run = EMU_Run();
        run.cores[0].xrunning = c.wasRunning ? 1 : 0;
        run.cores[0].runningConfirmed = !c.wasRunning;
        run.someCoreRunning = c.wasRunning;
        run.registerWriteBack = true;
        link_->replies.push_back(Reply(1, {c.replyRunning, 0, 0xFF, 0}));
        EXPECT_EQ(EMU_PollState(c.pollFlags), c.wantResult);
        EXPECT_EQ(run.someCoreRunning, c.wantSomeRunning);
        EXPECT_EQ(run.registerWriteBack, c.wantWriteBack);
    }
}

TEST_F(StatePoll, ResetSeenIsHeldForASecond) {
    Pipelined();
    link_->responder = [](EmuMessage *message, int) {
        const std::vector<std::uint8_t> reply = TreeReply({{6, ThreadState(0x102)}});
        std::memcpy(message->Payload(), reply.data(), reply.size());
        message->bytes[EMU_MSG_STATUS] = 1;
        message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(reply.size()));
        return EMU_MSG_HEADER + static_cast<int>(reply.size());
    };
    AdvanceMs(10);
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_TRUE(EMU_Run().resetSeen);
    // The module stops reporting it; the flag stays for the hold time.
    link_->responder = nullptr;
    link_->replies.push_back(Reply(1, TreeReply({{6, ThreadState(0x2)}})));
    AdvanceMs(999);
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_TRUE(EMU_Run().resetSeen);
    link_->replies.push_back(Reply(1, TreeReply({{6, ThreadState(0x2)}})));
    AdvanceMs(2);
    EMU_PollState(EMU_POLL_PERIODIC);
    EXPECT_FALSE(EMU_Run().resetSeen);
}

} // namespace
