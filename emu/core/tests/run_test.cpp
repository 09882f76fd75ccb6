#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emu/backends.h"
#include "emu/core/corestate.h"
#include "emu/core/run.h"
#include "emu/instructionset.h"
#include "emu/message.h"
#include "emu/pollreply.h"
#include "emu/runcontrol.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "sr/sharedresource.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"
#include "win/message.h"

namespace {

// What the neighbouring layers saw of the run requests.
struct Seen {
    std::vector<int> vadarUdoRequests;
    int vadarUdoResult = 1;
    bool leads = false;
    std::vector<std::uint8_t> registerSet;
    bool registerSetLoaded = false;
    int setRegistersCalls = 0;
    int setRegistersStatus = 1;
    std::uint64_t registers[40] = {};
    std::uint64_t shadow32 = 0;
    std::vector<std::pair<int, std::uint64_t>> checkedWrites;
    std::uint64_t pc = 0;
    int refreshes = 0;
    std::vector<int> conditionsAsked;
    int failingCondition = -1;
    bool pendingStopRequest = false;
    bool pendingStopAction = false;
    int conditionsMetCalls = 0;
    int clears = 0;
    int takeBacks = 0;
    // Whether the target behind the link runs: what the state poll answers.
    bool targetRunning = false;
    // The clock moves this much per display pass; the user breaks once it reaches breakAtMs
    // (0: never) and the target stops once it reaches stopAtMs (0: never).
    std::uint32_t msPerPass = 10;
    std::uint32_t breakAtMs = 0;
    std::uint32_t stopAtMs = 0;
    std::vector<int> sleeps;
};
Seen g_seen;

bool StartsTheTarget(int code) {
    return code == EMU_RUN_GO || code == EMU_RUN_STEP || code == EMU_RUN_SPECIAL_GO ||
           code == EMU_RUN_GO_SYNC || code == EMU_RUN_STEP_SYNC;
}

// The state poll's reply in the layout of the back end in use.
int EncodeTargetState(std::uint8_t *payload, bool running) {
    const EmuPollBackEnd backEnd = EMU_PollBackEndOf(EMU_InterfaceFlags());
    if (backEnd == EmuPollBackEnd::Gdb) {
        EmuGdbPollState state;
        state.running = running;
        return EMU_EncodePollReplyGdb(payload, state);
    }
    if (!EMU_PollReplyHasStateByte(backEnd))
        return EMU_EncodePollReplySimulator(payload, running, 0, -1);
    std::memset(payload, 0, EMU_POLL_REPLY_STATE + 1);
    payload[EMU_POLL_REPLY_RUNNING] = running ? 1 : 0;
    payload[EMU_POLL_REPLY_CORE] = 0xFF;
    return EMU_POLL_REPLY_STATE + 1;
}

// A target that answers every request with success: run requests start it, a break stops it
// and the state poll tells whether it runs.
int AnswerAsTarget(EmuMessage *m, int) {
    m->bytes[12] = 1;
    if (StartsTheTarget(m->Code()))
        g_seen.targetRunning = true;
    if (m->Code() == EMU_RUN_BREAK)
        g_seen.targetRunning = false;
    int length = 0;
    if (m->Code() == 2)
        length = EncodeTargetState(m->Payload(), g_seen.targetRunning);
    m->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(length));
    return EMU_MSG_HEADER + length;
}

bool IsPoll(int code) {
    // The state poll, and the power poll some back ends send with it.
    return code == 2 || code == 3;
}

} // namespace

class RunRequestTest : public QvxClockTest {
protected:
    void SetUp() override {
        QvxClockTest::SetUp();
        Prepare();
    }
    // The start state of every case: one back end answering every request with success, the
    // system Up with two cores and the neighbouring layers recording what they see.
    void Fresh() {
        QVX_TestResetAll();
        SetUs(0);
        Prepare();
    }
    void Prepare() {
        g_seen = Seen{};
        link_ = &ScriptedLink::Install();
        link_->responder = AnswerAsTarget;
        UseBackEnd(0);
        EmuWaitServices wait;
        wait.nowMs = ScriptedLink::Now;
        wait.pollDisplay = Pass;
        wait.userBreak = UserBreak;
        wait.sleepMs = Sleep;
        wait.busyWaitUs = ScriptedLink::BusyWait;
        EMU_SetWaitServices(wait);
        EMU_SetSystemMode(EMU_MODE_UP);
        SYS_ConfigSeam().coreNames = {"core0", "core1"};

        MmuMemorySeam &mem = MMU_TargetMemorySeam();
        mem.loadRegisterSet = [](const std::uint8_t *data, int length) {
            g_seen.registerSetLoaded = true;
            g_seen.registerSet.assign(data, data + length);
        };
        mem.setRegisters = [] {
            ++g_seen.setRegistersCalls;
            return g_seen.setRegistersStatus;
        };
        mem.registerValue = [](int index) { return g_seen.registers[index]; };
        mem.setRegisterValue = [](int index, std::uint64_t value) { g_seen.registers[index] = value; };
        mem.registerShadow = [](int) { return g_seen.shadow32; };
        mem.setRegisterChecked = [](int index, std::uint64_t value) {
            g_seen.checkedWrites.push_back({index, value});
            return 1;
        };
        mem.setProgramCounter = [](std::uint64_t pc) { g_seen.pc = pc; };
        mem.programCounter = [] { return g_seen.pc; };

        RunControlSeam &rc = EMU_RunControlSeam();
        rc.refreshBreakpoints = [] { return ++g_seen.refreshes; };
    }

    static void UseBackEnd(std::uint32_t interfaceFlags) {
        EMU_SetInterfaceMode(interfaceFlags);
        EMU_SetTransport(ScriptedLink::Transport);
    }
    static void WithPartners(bool leads, int result) {
        g_seen.leads = leads;
        g_seen.vadarUdoResult = result;
        MMU_TargetMemorySeam().vadarUdoGoBreak = [](int request) {
            g_seen.vadarUdoRequests.push_back(request);
            return g_seen.vadarUdoResult;
        };
        MMU_TargetMemorySeam().vadarUdoLeads = [] { return g_seen.leads; };
    }
    // The target and what the debugger knows of it.
    static void SetRunning(bool running) {
        g_seen.targetRunning = running;
        for (int i = 0; i < EMU_MAX_CORES; ++i)
            EMU_Run().cores[i].xrunning = running ? 1 : 0;
    }
    static std::uint32_t NowMs() { return EMU_TimeNowMs(); }
    static void Pass() {
        AdvanceMs(g_seen.msPerPass);
        if (g_seen.stopAtMs != 0 && EMU_TimeNowMs() >= g_seen.stopAtMs)
            g_seen.targetRunning = false;
    }
    static bool UserBreak() {
        Pass();
        return g_seen.breakAtMs != 0 && EMU_TimeNowMs() >= g_seen.breakAtMs;
    }
    static void Sleep(int ms) {
        g_seen.sleeps.push_back(ms);
        AdvanceMs(static_cast<std::uint64_t>(ms));
    }
    std::vector<int> SentCodes() const {
        std::vector<int> codes;
        for (const ScriptedRequest &r : link_->requests)
            codes.push_back(r.Code());
        return codes;
    }
    // The requests other than the polls, and the number of state polls.
    std::vector<int> RunCodes() const {
        std::vector<int> codes = SentCodes();
        codes.erase(std::remove_if(codes.begin(), codes.end(), IsPoll), codes.end());
        return codes;
    }
    int StatePolls() const {
        const std::vector<int> codes = SentCodes();
        return static_cast<int>(std::count(codes.begin(), codes.end(), 2));
    }
    static std::string Shown() { return WIN_MessageState().text; }

    ScriptedLink *link_ = nullptr;
};

TEST_F(RunRequestTest, CodeSubCodeAndRunKindFollowTheFlagsAndOptions) {
    struct Case {
        std::uint32_t flags;
        bool imaskAsm, imaskHll;
        int debugMode;
        bool runModeActive, startKindOption;
        int code, subCode, runKind;
    };
    const Case cases[] = {
        {0x0, false, false, 0, false, false, 44, 0x00, 0},
        {0x4000, false, false, 0, false, false, 34, 0x00, 0},
        {0x4002, false, false, 0, false, false, 34, 0x00, 16},
        {0x2, false, false, 0, false, false, 41, 0x00, 16},
        {0x3, false, false, 0, false, false, 41, 0x02, 0},
        {0x202, false, false, 0, false, false, 42, 0x00, 16},
        {0x200, false, false, 0, false, false, 60, 0x00, 0},
        {0x20C, false, false, 0, false, false, 60, 0x00, 0},
        // The interrupt mask of the debug mode in use, for steps and the aware go only.
        {0x2, true, false, 0, false, false, 41, 0x01, 16},
        {0x2, true, false, 2, false, false, 41, 0x00, 16},
        {0x2, false, true, 2, false, false, 41, 0x01, 16},
        {0x1, true, false, 1, false, false, 44, 0x01, 0},
        {0x0, true, true, 0, false, false, 44, 0x00, 0},
        {0x9, false, false, 0, false, false, 44, 0x01, 0},
        {0x9, false, false, 0, true, false, 44, 0x00, 0},
        {0x7 | 0x100000, false, false, 0, false, false, 44, 0x01, 0},
        {0x8, false, false, 0, false, true, 44, 0x80, 0},
        {0x0 | 0x100000, false, false, 0, false, true, 44, 0x00, 0},
        {0x2000000 | 0x2000 | 0x800, false, false, 0, false, false, 44, 0x38, 0},
        {0x10, false, false, 0, false, false, 44, 0x00, 2},
        {0x22, false, false, 0, false, false, 41, 0x00, 4},
        {0x40, false, false, 0, false, false, 44, 0x00, 8},
    };
    for (const Case &c : cases) {
        SYS_ConfigSeam().imaskAsm = c.imaskAsm;
        SYS_ConfigSeam().imaskHll = c.imaskHll;
        EMU_Run().debugMode = c.debugMode;
        EMU_Run().runModeActive = c.runModeActive;
        EMU_RunControlSeam().startKindOption = c.startKindOption;
        const EmuRunRequest r = EMU_ChooseRunRequest(c.flags);
        EXPECT_EQ(r.code, c.code) << std::hex << c.flags;
        EXPECT_EQ(r.subCode, c.subCode) << std::hex << c.flags;
        EXPECT_EQ(r.runKind, c.runKind) << std::hex << c.flags;
    }
}

TEST_F(RunRequestTest, StartsSendOneRequestAndMarkTheCores) {
    struct Case {
        std::uint32_t flags;
        bool partners, leads;
        int partnerResult;
        int vadarUdoRequest; // 0: not asked
        int code;            // 0: nothing sent
        bool started;
        int core0, core1; // xrunning afterwards
    };
    const Case cases[] = {
        {0x4000, false, false, 1, 0, 34, true, 1, 1},
        {0x0, false, false, 1, 0, 44, true, 1, 1},
        // Without partners a step runs only the current core.
        {0x2, false, false, 1, 0, 41, true, 1, 0},
        {0x2, true, true, 1, 116, 42, true, 2, 2},
        {0x2, true, false, 1, 84, 41, true, 1, 1},
        {0x0, true, true, 1, 103, 60, true, 2, 2},
        {0xC, true, false, 1, 71, 44, true, 1, 1},
        {0x1, true, true, 1, 104, 60, true, 2, 2},
        {0x1, true, false, 0, 72, 44, true, 1, 1},
        {0x0, true, true, -1, 103, 0, false, 0, 0},
        {0x2, true, true, -1, 116, 0, false, 0, 0},
        {0x0, true, true, 2, 103, 0, true, 0, 0},
        {0x100, true, true, 1, 0, 44, true, 1, 1},
        {0x400, true, true, 1, 0, 44, true, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " partners " << c.partners << " leads "
                                        << c.leads << " result " << std::dec << c.partnerResult);
        Fresh();
        if (c.partners)
            WithPartners(c.leads, c.partnerResult);
        EXPECT_EQ(EMU_GoStep(c.flags), c.started);
        EXPECT_EQ(g_seen.vadarUdoRequests,
                  c.vadarUdoRequest ? std::vector<int>{c.vadarUdoRequest} : std::vector<int>{});
        EXPECT_EQ(SentCodes(), c.code ? std::vector<int>{c.code} : std::vector<int>{});
        EXPECT_EQ(EMU_Run().cores[0].xrunning, c.core0);
        EXPECT_EQ(EMU_Run().cores[1].xrunning, c.core1);
        if (!c.started) {
            EXPECT_EQ(EMU_Run().stepping, 0);
        }
    }
}

TEST_F(RunRequestTest, StartsAreRefusedOnARunningCoreAndInModeDown) {
    struct Case {
        bool running;
        int mode;
        int setRegistersStatus;
        int status;
        const char *anchor;
    };
    const Case cases[] = {
        {true, EMU_MODE_UP, 1, 2, "#emu_errrun"},
        {false, EMU_MODE_DOWN, 1, 4, "#emu_errdown"},
        // Registers that could not be written back: the target would run with stale ones.
        {false, EMU_MODE_UP, 6, 6, "#emu_errtimeout"},
    };
    for (const Case &c : cases) {
        SetRunning(c.running);
        EMU_SetSystemMode(c.mode);
        g_seen.setRegistersStatus = c.setRegistersStatus;
        EMU_Run().registerWriteBack = true;
        for (std::uint32_t flags : {0x0u, 0x2u}) {
            EXPECT_FALSE(EMU_GoStep(flags));
            EXPECT_EQ(EMU_TargetStatus().code, c.status);
            EXPECT_STREQ(EMU_StatusCurrentAnchor(), c.anchor);
            // A refused step leaves no step pending: the state would read as running.
            EXPECT_EQ(EMU_Run().stepping, 0);
        }
        if (c.setRegistersStatus == 1) {
            EMU_SetError(1);
            EXPECT_EQ(EMU_StepAndWait(2), c.status);
            EXPECT_STREQ(EMU_StatusCurrentAnchor(), c.anchor);
        }
        EXPECT_TRUE(link_->requests.empty());
    }

    // A start the back end fails is reported and leaves nothing pending either.
    Fresh();
    link_->responder = [](EmuMessage *m, int) {
        m->bytes[12] = 6;
        return 144;
    };
    EXPECT_FALSE(EMU_GoStep(0x2));
    EXPECT_EQ(SentCodes(), std::vector<int>{EMU_RUN_STEP});
    EXPECT_EQ(EMU_TargetStatus().code, 6);
    EXPECT_EQ(EMU_Run().stepping, 0);
}

TEST_F(RunRequestTest, RegistersAreWrittenBackBeforeAStart) {
    EMU_Run().registerWriteBack = true;
    g_seen.registers[32] = 0x5;
    g_seen.shadow32 = 0x4;
    ASSERT_TRUE(EMU_GoStep(0));
    EXPECT_EQ(g_seen.setRegistersCalls, 1);
    EXPECT_EQ(g_seen.checkedWrites, (std::vector<std::pair<int, std::uint64_t>>{{32, 0x5}}));
    EXPECT_FALSE(EMU_Run().registerWriteBack);

    // Nothing dirty: nothing written.
    SetRunning(false);
    ASSERT_TRUE(EMU_GoStep(0));
    EXPECT_EQ(g_seen.setRegistersCalls, 1);

    // A masked step on a back end that cannot mask clears the interrupt enable for the step.
    Fresh();
    UseBackEnd(EMU_IF_EMULATION_ONLY);
    SYS_ConfigSeam().imaskAsm = true;
    EMU_Run().debugMode = 0;
    g_seen.registers[32] = 0x1;
    g_seen.shadow32 = 0x1;
    ASSERT_TRUE(EMU_GoStep(2));
    EXPECT_EQ(g_seen.registers[32], 0u);
    EXPECT_EQ(g_seen.checkedWrites, (std::vector<std::pair<int, std::uint64_t>>{{32, 0x0}}));
    EXPECT_TRUE(EMU_TakeMaskedInterruptEnable());
    EXPECT_FALSE(EMU_TakeMaskedInterruptEnable());
}

TEST_F(RunRequestTest, PipelinedRepliesLoadRegistersOrHandTheRecordToThePartners) {
    struct Case {
        std::uint32_t flags;
        int replyLength;
        int result;
        bool loaded;
        const char *warning; // part of the message line, "" none
        int core0;
    };
    const Case cases[] = {
        {0x2, 64, 1, true, "", 0},
        {0x2, 4096, 1, true, "", 0},
        {0x2, 4097, 1, false, "contact technical support", 0},
        {0x202, 0, 1, false, "", 1},
        {0x202, 200, 1, false, "", 2},
        {0x202, 15104, 1, false, "", 2},
        {0x202, 15105, 157, false, "", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << std::dec << " length " << c.replyLength);
        Fresh();
        UseBackEnd(EMU_IF_PIPELINED);
        static int records;
        records = 0;
        MMU_TargetMemorySeam().vadarUdoSyncRecord = [](const std::uint8_t *, int) { ++records; };
        ScriptedReply reply(1, c.replyLength);
        reply.payload.assign(static_cast<std::size_t>(c.replyLength), 0xA5);
        link_->replies.push_back(reply);
        const std::uint32_t flags = c.flags & EMU_GO_SYNCHRONISED ? (c.flags | EMU_GO_NO_SYNC) : c.flags;
        EXPECT_EQ(EMU_SendRunRequest(0, EMU_ChooseRunRequest(flags).code, 0, flags), c.result);
        EXPECT_EQ(g_seen.registerSetLoaded, c.loaded);
        if (c.loaded) {
            EXPECT_EQ(g_seen.registerSet.size(), static_cast<std::size_t>(c.replyLength));
        }
        if (*c.warning) {
            EXPECT_NE(Shown().find(c.warning), std::string::npos) << Shown();
        }
        EXPECT_EQ(records, (c.flags & EMU_GO_SYNCHRONISED) && c.replyLength > 0 && c.result == 1 ? 1 : 0);
        EXPECT_EQ(EMU_Run().cores[0].xrunning, c.core0);
    }
}

TEST_F(RunRequestTest, BreakRequestsAndTheirStatuses) {
    struct Case {
        int kind;
        std::uint32_t interface;
        int status;
        bool success;
        int totalLength;
        int codeRecorded;
    };
    const Case cases[] = {
        {0, 0, 1, true, 144, 1},
        {0, EMU_IF_PIPELINED, 1, true, 24, 1},
        {0, EMU_IF_PIPELINED | EMU_IF_NO_PIPELINING, 1, true, 144, 1},
        // A break of kind 2 that finds nothing to stop has done what it asked for.
        {2, EMU_IF_PIPELINED, 57, true, 24, 1},
        {2, 0, 3, true, 144, 1},
        {2, 0, 70, true, 144, 1},
        {2, 0, 2, false, 144, 2},
        {0, 0, 57, false, 144, 57},
        {4, EMU_IF_PIPELINED, 6, false, 24, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " status " << c.status);
        Fresh();
        UseBackEnd(c.interface);
        link_->replies.push_back(ScriptedReply(c.status));
        EXPECT_EQ(EMU_BreakRequest(c.kind), c.success);
        ASSERT_EQ(link_->requests.size(), 1u);
        const ScriptedRequest &r = link_->requests[0];
        EXPECT_EQ(r.Code(), EMU_RUN_BREAK);
        EXPECT_EQ(r.totalLength, c.totalLength);
        EXPECT_EQ(r.header[16], c.kind);
        EXPECT_EQ(EMU_TargetStatus().code, c.codeRecorded);
    }
}

TEST_F(RunRequestTest, WaitForAStopIsExtendedByBackEndAndEndsOnBreakOrStop) {
    struct Case {
        std::uint32_t interface;
        bool monitor;
        int timeoutMs;
        std::uint32_t flags;
        std::uint32_t breakAtMs, stopAtMs;
        int result;
        std::uint32_t endMs; // the clock afterwards, within one pass
        int refreshes;
    };
    const Case cases[] = {
        {0, false, 1000, 0, 0, 0, 1, 1000, 0},
        {EMU_IF_HOST, false, 1000, 0, 0, 0, 1, 1400, 0},
        {EMU_IF_HOST, false, 1000, 0x80, 1300, 0, 2, 1300, 0},
        {EMU_IF_HOST, false, 1000, 0x80, 0, 0, 1, 1400, 0},
        {EMU_IF_GDB, false, 1000, 0, 0, 0, 1, 2000, 0},
        {EMU_IF_IRIS, false, 1000, 0, 0, 0, 1, 1200, 0},
        {EMU_IF_CADI | EMU_IF_HOST, false, 1000, 0, 0, 0, 1, 1600, 0},
        {0, true, 500, 0, 0, 0, 1, 1000, 0},
        {0, false, 1000, 0, 0, 300, 0, 300, 1},
        {0, false, 1000, 8, 0, 300, 0, 300, 0},
        // The longest wait the wrapping clock can tell, still ended by the user.
        {EMU_IF_GDB | EMU_IF_CADI | EMU_IF_HOST, true, 0x7FFFFFFF, 0x80, 50, 0, 2, 50, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.interface << std::dec << " flags " << c.flags);
        Fresh();
        UseBackEnd(c.interface);
        BACKEND_Seam().monitorRunModeActive = c.monitor;
        g_seen.breakAtMs = c.breakAtMs;
        g_seen.stopAtMs = c.stopAtMs;
        SetRunning(true);
        EXPECT_EQ(EMU_WaitStoppedEx(c.timeoutMs, c.flags), c.result);
        EXPECT_GE(NowMs(), c.endMs);
        EXPECT_LE(NowMs(), c.endMs + 2 * g_seen.msPerPass);
        EXPECT_EQ(g_seen.refreshes, c.refreshes);
        // Only the state poll can tell that the target stopped.
        EXPECT_GT(StatePolls(), 0);
        if (c.result == 2) {
            EXPECT_EQ(std::string(WIN_MessageState().text), "interrupted");
        }
    }
}

TEST_F(RunRequestTest, ShortWaitsOnTheSimulatorDoNotPollAndSleepsGrowToTenMs) {
    UseBackEnd(EMU_IF_SIMULATOR);
    SetRunning(true);
    EXPECT_EQ(EMU_WaitStoppedEx(5, 8), 1);
    EXPECT_TRUE(link_->requests.empty());
    EXPECT_EQ(NowMs(), 0u);
    SetRunning(false);
    EXPECT_EQ(EMU_WaitStoppedEx(5, 8), 0);
    EXPECT_EQ(g_seen.refreshes, 0);
    // An MCD back end never tells a stop from a short wait.
    UseBackEnd(EMU_IF_MCD);
    EXPECT_EQ(EMU_WaitStoppedEx(5, 8), 1);
    EXPECT_EQ(EMU_WaitStoppedEx(50, 8), 0);

    UseBackEnd(0);
    SetRunning(true);
    g_seen.msPerPass = 1;
    EXPECT_EQ(EMU_WaitStoppedEx(200, 0x400), 1);
    ASSERT_FALSE(g_seen.sleeps.empty());
    EXPECT_EQ(g_seen.sleeps.front(), 1);
    EXPECT_EQ(*std::max_element(g_seen.sleeps.begin(), g_seen.sleeps.end()), 10);
}

TEST_F(RunRequestTest, StepsAndRunsThatDoNotStopGiveTheirStatus) {
    // The step is sent after the prolog and the shared resources are synchronised; the core
    // never stops within 500 ms.
    static std::vector<std::string> order;
    order.clear();
    MMU_TargetMemorySeam().stepProlog = [] { order.push_back("prolog"); };
    SR_SharedResourceSeam().synchronize = [](int what) {
        order.push_back("synchronize " + std::to_string(what));
        return 1;
    };
    link_->responder = [](EmuMessage *m, int totalLength) {
        if (!IsPoll(m->Code()))
            order.push_back("code " + std::to_string(m->Code()));
        return AnswerAsTarget(m, totalLength);
    };
    EXPECT_EQ(EMU_StepAndWait(2), 2);
    EXPECT_EQ(order, (std::vector<std::string>{"prolog", "synchronize 15", "code 41"}));
    EXPECT_EQ(RunCodes(), std::vector<int>{EMU_RUN_STEP});
    // The wait asked the target until it gave up.
    EXPECT_GT(StatePolls(), 1);
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#emu_errrun");
    EXPECT_GE(NowMs(), 500u);
    EXPECT_LT(NowMs(), 600u);

    // Run from an address without a stop within 10 s.
    SetRunning(false);
    link_->requests.clear();
    EXPECT_EQ(EMU_RunAtAndWait(0x1000, false), 6);
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#emu_errtimeout");
    EXPECT_EQ(g_seen.pc, 0x1000u);
    EXPECT_EQ(g_seen.setRegistersCalls, 1);
    EXPECT_EQ(RunCodes(), std::vector<int>{EMU_RUN_GO});

    // A step on the pipelined link comes back stopped with its registers.
    Fresh();
    UseBackEnd(EMU_IF_PIPELINED);
    ScriptedReply reply(1, 8);
    reply.payload = {1, 2, 3, 4, 5, 6, 7, 8};
    link_->replies.push_back(reply);
    EXPECT_EQ(EMU_StepAndWait3(), 1);
    EXPECT_EQ(g_seen.registerSet.size(), 8u);
    EXPECT_STREQ(EMU_Run().stopMessage, "stopped after stepping");
    EXPECT_EQ(EMU_Run().stepping, 0);
    EXPECT_EQ(link_->requests[0].SubCode(), 0x0A); // kind 3, current core only
}

TEST_F(RunRequestTest, StopConditionsDecideWhetherTheStopStands) {
    struct Case {
        bool stepping;
        int spotting;
        bool pendingStopRequest;
        int failing; // the first condition not met, -1 none
        bool pendingStopAction;
        bool stands;
        std::uint32_t outFlags;
        const char *warning;
        std::vector<int> asked;
        int conditionsMet, clears;
        bool restarting;
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};
    const Case cases[] = {
        {false, 0, false, -1, false, true, 0, "", all, 1, 0, false},
        {false, 0, false, -1, true, true, 0, "", all, 1, 0, true},
        {true, 0, false, -1, true, true, 0, "", all, 1, 0, false},
        {false, 2, true, -1, false, false, 0x200000, "", {}, 0, 0, false},
        {false, 0, true, -1, false, true, 0, "#emu_stopnonspot", {}, 0, 0, false},
        {true, 0, true, -1, false, true, 0, "", all, 1, 0, false},
        {false, 3, false, 2, false, false, 0, "", {0, 1, 2}, 0, 0, false},
        {false, 1, false, 0, false, true, 0, "#emu_stopnonspot", {0}, 0, 0, false},
        {true, 2, false, 4, false, true, 0, "", {0, 1, 2, 3, 4}, 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "stepping " << c.stepping << " spotting " << c.spotting
                                        << " failing " << c.failing << " request " << c.pendingStopRequest);
        Fresh();
        EMU_Run().stepping = c.stepping ? 2 : 0;
        SYS_ConfigSeam().spotting = c.spotting;
        g_seen.pendingStopRequest = c.pendingStopRequest;
        g_seen.pendingStopAction = c.pendingStopAction;
        g_seen.failingCondition = c.failing;
        RunControlSeam &rc = EMU_RunControlSeam();
        rc.conditionMet = [](int condition) {
            g_seen.conditionsAsked.push_back(condition);
            return condition != g_seen.failingCondition;
        };
        rc.conditionsMet = [] { ++g_seen.conditionsMetCalls; };
        rc.pendingStopRequest = [] { return g_seen.pendingStopRequest; };
        rc.pendingStopAction = [] { return g_seen.pendingStopAction; };
        rc.clearStopConditionState = [] { ++g_seen.clears; };
        std::uint32_t out = 0;
        EXPECT_EQ(EMU_CheckStopCondition(&out), c.stands);
        EXPECT_EQ(out, c.outFlags);
        EXPECT_EQ(Shown(), c.warning);
        EXPECT_EQ(g_seen.conditionsAsked, c.asked);
        EXPECT_EQ(g_seen.conditionsMetCalls, c.conditionsMet);
        EXPECT_EQ(g_seen.clears, c.clears);
        EXPECT_EQ(EMU_Run().restartingUntilMs != 0, c.restarting);
    }
}

TEST_F(RunRequestTest, AStepOntoAnUnmetCountOnlyBreakpointTakesBackItsCount) {
    SYS_ConfigSeam().spotting = 2;
    RunControlSeam &rc = EMU_RunControlSeam();
    rc.conditionMet = [](int condition) { return condition != RUN_COND_COUNT_ONLY; };
    rc.takeBackCount = [] { ++g_seen.takeBacks; };
    std::strcpy(EMU_Run().stopMessage, "stopped at breakpoint");
    EXPECT_FALSE(EMU_StopAfterStep());
    EXPECT_EQ(g_seen.takeBacks, 1);
    EXPECT_NE(EMU_Run().restartingUntilMs, 0u);
    EXPECT_STREQ(EMU_Run().stopMessage, "stopped at breakpoint");
    EXPECT_EQ(g_seen.refreshes, 0);

    rc.conditionMet = nullptr;
    EXPECT_TRUE(EMU_StopAfterStep());
    EXPECT_EQ(g_seen.refreshes, 1);
    EXPECT_EQ(g_seen.takeBacks, 1);
}

TEST_F(RunRequestTest, GoTillNeedsItsTemporaryBreakpoint) {
    EXPECT_FALSE(EMU_GoTillAddress(ParAddress{0x2000, 0, 0}));
    EXPECT_EQ(EMU_TargetStatus().code, 10);
    EXPECT_TRUE(link_->requests.empty());

    static ParAddress set;
    EMU_RunControlSeam().setTemporaryBreakpoint = [](const ParAddress &a) {
        set = a;
        return 1;
    };
    EXPECT_TRUE(EMU_GoTillAddress(ParAddress{0x2000, 0, 0}));
    EXPECT_EQ(set.address, 0x2000u);
    EXPECT_EQ(SentCodes(), std::vector<int>{EMU_RUN_GO});
}

TEST_F(RunRequestTest, SamplingReadsCountersWithoutStoppingOrSpotsWhenAllowed) {
    // The pipelined module samples every core without stopping it.
    UseBackEnd(EMU_IF_PIPELINED);
    SetRunning(true);
    link_->responder = [](EmuMessage *m, int) {
        const int core = m->GetU16(16);
        m->bytes[12] = 1;
        m->SetU16(14, 16);
        std::uint8_t *p = m->Payload();
        p[8] = 0x12;
        p[9] = 0x34;
        p[10] = 0x56;
        p[11] = static_cast<std::uint8_t>(0x70 + core);
        m->SetU32(144 + 12, core == 0 ? 0xFFFFFFFFu : 7u);
        return 144 + 16;
    };
    EmuSampleResult results[2];
    results[0].status = 5;
    EmuSampleRequest request;
    request.mode = 3;
    request.jitterUs = 100;
    request.results = results;
    EXPECT_EQ(EMU_SampleTargetState(request), 1);
    ASSERT_EQ(link_->requests.size(), 2u);
    for (int core = 0; core < 2; ++core) {
        const ScriptedRequest &r = link_->requests[core];
        EXPECT_EQ(r.Code(), EMU_RUN_SAMPLE);
        EXPECT_EQ(r.SubCode(), 2);
        EXPECT_EQ(r.totalLength, 24);
        EXPECT_EQ(r.header[16], core);
        EXPECT_EQ(r.header[18], 3);
        EXPECT_EQ(r.header[20], 100);
        EXPECT_EQ(results[core].pc, 0x12345670u + core);
        EXPECT_EQ(results[core].pcAccess, 0x11100000u);
    }
    EXPECT_EQ(results[0].status, 5); // -1 keeps what was there
    EXPECT_EQ(results[1].status, 7);

    // The simulator takes the standard layout: the mode as sub-code, the interval as payload, one
    // core asked for.
    UseBackEnd(EMU_IF_SIMULATOR);
    link_->requests.clear();
    request.core = 1;
    EXPECT_EQ(EMU_SampleTargetState(request), 1);
    ASSERT_EQ(link_->requests.size(), 1u);
    EXPECT_EQ(link_->requests[0].SubCode(), 3);
    EXPECT_EQ(link_->requests[0].totalLength, 148);
    EXPECT_EQ(link_->requests[0].payload, (std::vector<std::uint8_t>{100, 0, 0, 0}));
    EXPECT_EQ(results[1].pc, 0x12345670u); // the status word is the pipelined link's only
    EXPECT_EQ(results[1].status, 7);
    request.core = -1;
    UseBackEnd(EMU_IF_PIPELINED);

    // A value needs a stop: only with the spotting setting, and strict requests need 3.
    struct Case {
        int spotting;
        bool strict;
        const char *warning;
    };
    const Case refused[] = {
        {0, false, "#emu_nonspots"}, {1, false, "#emu_nonspots"}, {2, true, "#emu_nonspot"}};
    request.hasValue = true;
    for (const Case &c : refused) {
        link_->requests.clear();
        SYS_ConfigSeam().spotting = c.spotting;
        request.strict = c.strict;
        EXPECT_EQ(EMU_SampleTargetState(request), 0);
        EXPECT_EQ(Shown(), c.warning);
        EXPECT_TRUE(link_->requests.empty());
    }

    // Allowed: the running target is stopped, sampled and started again.
    SYS_ConfigSeam().spotting = 3;
    request.strict = true;
    request.valueWidth = 2;
    g_seen.pc = 0x4444;
    MMU_TargetMemorySeam().readMemoryAligned = [](const ParAddress &, int n, std::uint8_t *bytes,
                                                  std::uint8_t *status) {
        for (int i = 0; i < n; ++i) {
            bytes[i] = static_cast<std::uint8_t>(0x10 + i);
            status[i] = 1;
        }
        return 1;
    };
    link_->requests.clear();
    link_->responder = AnswerAsTarget;
    EXPECT_EQ(EMU_SampleTargetState(request), 1);
    EXPECT_EQ(RunCodes(), (std::vector<int>{EMU_RUN_BREAK, EMU_RUN_GO}));
    // The break was asked for because the poll found the target running.
    const std::vector<int> codes = SentCodes();
    const auto breakSent = std::find(codes.begin(), codes.end(), EMU_RUN_BREAK);
    EXPECT_NE(std::find(codes.begin(), breakSent, 2), breakSent);
    EXPECT_EQ(results[0].pc, 0x4444u);
    EXPECT_EQ(results[0].value, 0x1110u);
    EXPECT_TRUE(results[1].valueRead);
    EXPECT_EQ(EMU_Run().currentCore, 0);
}

TEST_F(RunRequestTest, BreakpointFlagsComeFromTheRangeCoveringEachAddress) {
    RunControlSeam &rc = EMU_RunControlSeam();
    rc.breakRanges = {
        {0x100, 0x101, 0, {0x11, 0x22}},
        {0x104, 0x104, 5, {-2, 0x7FFFFFFF}},
    };
    rc.breakMarkMask = 0xF0;
    struct Case {
        std::uint64_t address;
        std::uint32_t space;
        bool shared;
        int mode;
        std::vector<std::uint64_t> first, second;
    };
    const std::uint64_t minus2 = 0xFFFFFFFFFFFFFFFEull;
    const Case cases[] = {
        {0xFE, 0, false, 0, {0, 0, 0x11, 0x11, 0, 0, 0}, {0, 0, 0x22, 0x22, 0, 0, 0}},
        {0x102, 5, false, 0, {0, 0, minus2, 0, 0, 0, 0}, {0, 0, 0x7FFFFFFF, 0, 0, 0, 0}},
        {0x102, 3, false, 1, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
        {0x102, 3, true, 1, {0, 0, minus2, 0, 0, 0, 0}, {0, 0, 0x7FFFFFFF, 0, 0, 0, 0}},
        {0xFE, 0, false, 2, {0, 0, 0x10, 0x10, 0, 0, 0}, {0, 0, 0x20, 0x20, 0, 0, 0}},
        {0x102, 5, false, -2, {0, 0, 0xF0, 0, 0, 0, 0}, {0, 0, 0xF0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " mode " << std::dec << c.mode);
        rc.breakRangesShared = c.shared;
        std::vector<std::uint64_t> first(7, 99), second(7, 99);
        EXPECT_EQ(EMU_QueryBreakpointFlagPairs(0, ParAddress{c.address, c.space, 0}, 7, first.data(),
                                               second.data(), c.mode),
                  1);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        std::vector<std::uint64_t> only(7, 99);
        EMU_QueryBreakpointFlags(0, ParAddress{c.address, c.space, 0}, 7, only.data(), c.mode);
        EXPECT_EQ(only, c.first);
    }
}

TEST_F(RunRequestTest, RegisterAccessWithoutSuchRegistersRecords127) {
    std::uint8_t from[16], to[16] = {};
    for (int i = 0; i < 16; ++i)
        from[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(EMU_RegisterPartUnsupported(to, from), 127);
    EXPECT_EQ(std::memcmp(to, from, 16), 0);
    EXPECT_EQ(EMU_RegisterAccessUnsupported(), 127);
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#emu_errnofpu");
}

TEST_F(RunRequestTest, SimulatorStartsBeginFreshCycleStatistics) {
    static int resets;
    resets = 0;
    ISS_Seam().resetCycleStatistics = [] { ++resets; };
    struct Case {
        std::uint32_t interface;
        std::uint32_t flags;
        int resets;
    };
    const Case cases[] = {
        {EMU_IF_SIMULATOR, 0x0, 1},
        {EMU_IF_NO_HARDWARE, 0x2, 1},
        {EMU_IF_SIMULATOR, EMU_GO_NO_SYNC, 0},
        {0, 0x0, 0},
    };
    for (const Case &c : cases) {
        resets = 0;
        UseBackEnd(c.interface);
        SetRunning(false);
        EXPECT_TRUE(EMU_GoStep(c.flags));
        EXPECT_EQ(resets, c.resets) << std::hex << c.interface << " " << c.flags;
    }
}
