#include <atomic>
#include <string>
#include <thread>

#include "emu/linklock.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"

namespace {

class MessageLayer : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        link_ = &ScriptedLink::Install();
        EMU_SetTransport(ScriptedLink::Transport);
    }
    // The debug module's pipelined channel: a ring of 6 whose messages go out on the controller
    // channel, where the scripted link answers (or stays silent).
    void Pipelined() {
        ScriptedLink::UsePipelinedChannel();
        ASSERT_TRUE(EMU_MsgPipelined());
    }
    ScriptedLink *link_ = nullptr;
};

TEST_F(MessageLayer, HeaderIsWrittenAsTheWireFormatSays) {
    MMU_TargetMemorySeam().currentCoreNumber = 0x123; // index 0x122
    EMU_SetInstanceNumber(5);
    EmuMessage *m = EMU_MsgAlloc();
    m->bytes[8] = 10;
    m->bytes[9] = 3;
    m->SetU32(16, 0x11223344);
    // Whatever a caller leaves in the completion words, the wire carries zeros there.
    std::memset(m->bytes + 128, 0xEE, 16);
    link_->replies.push_back({1, 0});
    EXPECT_EQ(EMU_MsgSend(m, 144, 40), 1);
    ASSERT_EQ(link_->requests.size(), 1u);
    const std::uint8_t *h = link_->requests[0].header;
    EXPECT_EQ(h[6], 0);
    EXPECT_EQ(h[7], 40);
    EXPECT_EQ(h[8], 10);
    EXPECT_EQ(h[9], 3);
    EXPECT_EQ(h[10], 0x22);
    EXPECT_EQ(h[11], 5 | 1 << 5);
    EXPECT_EQ(h[12], 0);
    EXPECT_EQ((std::vector<std::uint8_t>(h + 16, h + 20)),
              (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
    for (int i = 128; i < 144; ++i)
        EXPECT_EQ(h[i], 0) << "offset " << i;
    EXPECT_EQ(EMU_MsgComplete(m), 1);
    EXPECT_EQ(m->bytes[8], 0);
    EXPECT_EQ(m->bytes[12], 0);
}

TEST_F(MessageLayer, RingSlotsFollowTheSlotLayoutAndTheSlotByteCarriesTheIndex) {
    Pipelined();
    EmuMessage *first = EMU_MsgAlloc();
    EXPECT_EQ(first->bytes[6], 0);
    first->bytes[8] = 8;
    link_->replies.push_back({1, 0});
    EMU_MsgSend(first, 144, 16);
    EMU_MsgComplete(first);
    EmuMessage *second = EMU_MsgAlloc();
    EXPECT_EQ(second->bytes[6], 1);
    EXPECT_EQ(reinterpret_cast<std::uint8_t *>(second) - reinterpret_cast<std::uint8_t *>(first), 16576);
    EXPECT_EQ(EMU_MsgLastCode(0), 8);
    EMU_MsgRelease(second);
}

TEST_F(MessageLayer, TotalLengthLimitIsTheHeaderAndFullPayload) {
    struct Case {
        int total;
        int status;
        bool sent;
    } cases[] = {{15504, 1, true}, {15505, 255, false}, {0x7FFFFFFF, 255, false}, {-1, 255, false}};
    for (const Case &c : cases) {
        link_->requests.clear();
        link_->replies.push_back({1, 0});
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = 11;
        EXPECT_EQ(EMU_MsgSend(m, c.total, 48), c.status) << c.total;
        EXPECT_EQ(link_->requests.size(), c.sent ? 1u : 0u) << c.total;
        EXPECT_EQ(QVX_AreaHas("communication buffer overflow"), !c.sent) << c.total;
        EMU_MsgComplete(m);
        link_->replies.clear();
        QVX_RunCommand("AREA.CLEAR");
    }
}

TEST_F(MessageLayer, PendingEventRefusesCodes) {
    struct Case {
        int pending;
        int code;
        int status;
    } cases[] = {{200, 10, 113}, {200, 12, 1},   {200, 46, 113}, {200, 47, 1},
                 {167, 10, 113}, {167, 12, 113}, {169, 58, 113}, {168, 1, 113}};
    for (const Case &c : cases) {
        EMU_MsgClearPendingEvent();
        EMU_MsgRecordPendingEvent(c.pending);
        link_->replies.push_back({1, 0});
        link_->requests.clear();
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = static_cast<std::uint8_t>(c.code);
        EXPECT_EQ(EMU_MsgSend(m, 144, 16), c.status) << c.pending << "/" << c.code;
        EXPECT_EQ(link_->requests.empty(), c.status == 113);
        EMU_MsgRelease(m);
        link_->replies.clear();
    }
}

TEST_F(MessageLayer, RunAffectingCodesAskForAStatePoll) {
    struct Case {
        std::uint32_t flags;
        int code;
        int subCode;
        bool changed;
    } cases[] = {{EMU_IF_HOST, 34, 246, false},
                 {EMU_IF_HOST, 34, 245, true},
                 {0, 34, 246, true},
                 {0, 10, 0, false},
                 {0, 41, 0, true},
                 {0, 52, 0, true},
                 {0, 53, 0, false},
                 {0, 19, 0, true}};
    for (const Case &c : cases) {
        EMU_SetInterfaceMode(c.flags);
        EMU_SetTransport(ScriptedLink::Transport);
        link_->replies.push_back({1, 0});
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = static_cast<std::uint8_t>(c.code);
        m->bytes[9] = static_cast<std::uint8_t>(c.subCode);
        EMU_MsgTransact(m, 144, 16);
        EXPECT_EQ(EMU_MsgTakeStateChanged(), c.changed) << c.code << "/" << c.subCode;
        EXPECT_EQ(EMU_MsgTakeWindowUpdate(), c.changed);
    }
}

int g_coreResets = 0;
int g_registerResets = 0;

TEST_F(MessageLayer, CompletionReactsToEventStatuses) {
    struct Case {
        int status;
        int systemMode;
        int result;
        bool pending;
        bool coresReset;
        bool registersReset;
        bool reverify;
    } cases[] = {
        {1, 0, 1, false, false, false, false},    {24, 3, 6, false, true, true, false},
        {23, 3, 6, false, true, false, false},    {30, 3, 6, false, true, false, false},
        {48, 3, 48, false, false, false, true},   {200, 0, 200, false, false, false, false},
        {200, 3, 200, true, false, false, false}, {167, 0, 167, true, false, false, false},
        {2, 3, 2, false, false, false, false},
    };
    EmuWaitServices wait;
    wait.nowMs = ScriptedLink::Now;
    wait.resetCoreStates = [] { ++g_coreResets; };
    EMU_SetWaitServices(wait);
    MMU_TargetMemorySeam().resetRegisterBlock = [] { ++g_registerResets; };
    for (const Case &c : cases) {
        EMU_MsgClearPendingEvent();
        g_coreResets = g_registerResets = 0;
        SYS_ConfigSeam().systemMode = c.systemMode;
        link_->replies.push_back({c.status, 0});
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = 10;
        EMU_MsgSend(m, 144, 40);
        EXPECT_EQ(EMU_MsgComplete(m), c.result) << c.status;
        EXPECT_EQ(EMU_TargetStatus().code, c.result) << c.status;
        EXPECT_EQ(EMU_MsgPendingEvent().pending, c.pending) << c.status;
        if (c.pending) {
            EXPECT_EQ(EMU_MsgPendingEvent().status.code, c.status);
        }
        EXPECT_EQ(g_coreResets != 0, c.coresReset) << c.status;
        EXPECT_EQ(g_registerResets != 0, c.registersReset) << c.status;
        EXPECT_EQ(EMU_MsgPendingEvent().reverifyBreakpoints, c.reverify) << c.status;
    }
    EXPECT_TRUE(QVX_AreaHas("EMU_ERRMRES"));
}

TEST_F(MessageLayer, FailedReplyFillsTheStatusRecord) {
    ScriptedReply reply{153, 120};
    const std::string text(120, 'x');
    reply.payload.assign(text.begin(), text.end());
    link_->replies.push_back(reply);
    EmuMessage *m = EMU_MsgAlloc();
    m->bytes[8] = 10;
    m->bytes[13] = 0;
    m->SetU32(16, 0x1000);
    m->SetU32(24, 4);
    m->bytes[28] = 4;
    EMU_MsgSend(m, 144, 40);
    TargetStatus record;
    EXPECT_EQ(EMU_MsgCompleteInto(m, &record), 153);
    EXPECT_EQ(record.address.address, 0x1000u);
    EXPECT_EQ(record.length, 0u); // equal to the width: no range
    EXPECT_EQ(std::string(record.inlineMessage), "!!" + std::string(97, 'x'));
    EXPECT_EQ(EMU_TargetStatus().code, 1); // the caller's record, not the global one
}

TEST_F(MessageLayer, ReplyLengthBeyondPayloadOrWrittenBytesIsNotTrusted) {
    struct Case {
        int replyLength;
        int written;
        int status;
        int length;
    } cases[] = {{15360, -1, 1, 15360},   {15361, -1, 157, 0},   {0xFFFF, -1, 157, 0},
                 {100, 144 + 50, 157, 0}, {50, 144 + 50, 1, 50}, {1, 10, 157, 0}};
    for (const Case &c : cases) {
        link_->replies.push_back({1, c.replyLength, c.written});
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = 10;
        EXPECT_EQ(EMU_MsgSend(m, 144, 40), c.status) << c.replyLength << "/" << c.written;
        EXPECT_EQ(m->ReplyLength(), c.length);
        EMU_MsgComplete(m);
    }
}

TEST_F(MessageLayer, ReplyLessMessageOutsidePipelinedModeFailsWithOneReport) {
    for (int i = 0; i < 2; ++i) {
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = 2;
        EXPECT_EQ(EMU_MsgSend(m, 144, 16), 0);
        EXPECT_EQ(EMU_MsgComplete(m), 255);
    }
    int reports = 0;
    for (const std::string &line : QVX_AreaLines())
        reports += line.find("fatal error (1)") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

TEST_F(MessageLayer, SilentPeerIsDeclaredLostAfterTheLinkTimeout) {
    Pipelined();
    EmuMessage *m = EMU_MsgAlloc();
    m->bytes[8] = 2;
    EXPECT_EQ(EMU_MsgSend(m, 144, 16), 167);
    EXPECT_GT(link_->nowMs, 40000u);
    EXPECT_LT(link_->nowMs, 40200u);
    EXPECT_TRUE(EMU_MsgPendingEvent().pending);
    EXPECT_EQ(EMU_MsgPendingEvent().status.code, 167);
    // Paced: busy waits in the first second, sleeps after it; every further pass is a status query.
    EXPECT_GT(link_->busyWaits, 450);
    EXPECT_LT(link_->busyWaits, 520);
    EXPECT_GT(link_->sleeps, 380);
    for (std::size_t i = 1; i < link_->requests.size(); ++i)
        ASSERT_EQ(link_->requests[i].header[6] & 0x40, 0x40);
    EXPECT_EQ(EMU_MsgComplete(m), 167);
}

TEST_F(MessageLayer, WithoutTimeoutTheUsersBreakEndsTheWait) {
    Pipelined();
    EMU_SetLinkTimeout(0);
    link_->breakAfterPolls = 50;
    EmuMessage *m = EMU_MsgAlloc();
    m->bytes[8] = 2;
    EXPECT_EQ(EMU_MsgSend(m, 144, 16), 167);
    EXPECT_EQ(link_->polls, 50);
    EXPECT_EQ(EMU_MsgPendingEvent().status.code, 167);
    EMU_MsgComplete(m);
}

int g_aborts = 0;

TEST_F(MessageLayer, ModuleDesignLinkSendsTheAbortWordBeforeGivingUp) {
    Pipelined();
    EmuLinkServices services = EMU_LinkServices();
    services.linkKind = [] { return 6; };
    services.channel66Exchange = [](const std::uint8_t *, int length) { g_aborts += length == 4; };
    EMU_SetLinkServices(services);
    g_aborts = 0;
    EmuMessage *m = EMU_MsgAlloc();
    m->bytes[8] = 2;
    EXPECT_EQ(EMU_MsgSend(m, 144, 16), 167);
    EXPECT_EQ(g_aborts, 1);
    // After the abort: three more half-second tries.
    EXPECT_GE(link_->nowMs, 40000u + 4 * 500);
    EMU_MsgComplete(m);
}

struct Completion {
    EmuMessage *message = nullptr;
    std::int64_t elapsed = -1;
    int status = -1;
    int calls = 0;
};

void Record(EmuMessage *message, void *userData, std::int64_t elapsed) {
    auto *c = static_cast<Completion *>(userData);
    c->message = message;
    c->elapsed = elapsed;
    c->status = message->Status();
    ++c->calls;
}

TEST_F(MessageLayer, DeferredCompletionRunsWhenTheRingComesBack) {
    Pipelined();
    Completion done;
    EmuMessage *first = EMU_MsgAlloc();
    first->bytes[8] = 10;
    EXPECT_EQ(EMU_MsgSendAsync(first, 144, 40), 0); // outstanding
    EMU_MsgCompleteAsync(first, Record, &done);
    EXPECT_EQ(EMU_LinkLockDepth(), 0);
    EXPECT_EQ(first->GetU32(128), 0u);
    EXPECT_EQ(first->GetU32(136), 0u);
    for (int i = 1; i < 6; ++i) {
        link_->replies.push_back({1, 0});
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = 8;
        EMU_MsgTransact(m, 144, 16);
    }
    EXPECT_EQ(done.calls, 0);
    link_->replies.push_back({1, 0}); // the answer to the status query
    EmuMessage *again = EMU_MsgAlloc();
    EXPECT_EQ(again, first);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.status, 1);
    EXPECT_GE(done.elapsed, 1);
    EXPECT_FALSE(EMU_MsgPendingEvent().pending);
    EMU_MsgRelease(again);
}

TEST_F(MessageLayer, AsynchronousMessageNeverCompletedIsReportedOnReuse) {
    Pipelined();
    EmuMessage *first = EMU_MsgAlloc();
    first->bytes[8] = 10;
    EMU_MsgSendAsync(first, 144, 40);
    EMU_MsgRelease(first);
    for (int i = 1; i < 6; ++i) {
        link_->replies.push_back({1, 0});
        EmuMessage *m = EMU_MsgAlloc();
        m->bytes[8] = 8;
        EMU_MsgTransact(m, 144, 16);
    }
    EMU_MsgRelease(EMU_MsgAlloc());
    EXPECT_TRUE(EMU_MsgPendingEvent().pending);
    EXPECT_EQ(EMU_MsgPendingEvent().status.code, 167);
}

// Each run arms its slot again until twelve have run.
int g_runs = 0;
std::vector<std::string> g_order;
void Rearm(EmuMessage *message, void *, std::int64_t elapsed) {
    ++g_runs;
    g_order.push_back(elapsed == 0 ? "deferred" : "deferred-waited");
    if (g_runs < 12)
        EMU_MsgCompleteAsync(message, Rearm, nullptr);
}
void Own(EmuMessage *, void *, std::int64_t elapsed) {
    g_order.push_back(elapsed >= 1 ? "own" : "own-zero");
}

TEST_F(MessageLayer, CompletionOfTheSharedMessageRunsAtMostTenDeferredOnesFirst) {
    Pipelined();
    g_runs = 0;
    g_order.clear();
    link_->replies.push_back({1, 0});
    EmuMessage *m = EMU_MsgAlloc();
    m->bytes[8] = 10;
    EMU_MsgSendAsync(m, 144, 40);
    EMU_MsgCompleteAsync(m, Rearm, nullptr);

    EmuMessage *shared = EMU_MsgAllocShared();
    EXPECT_TRUE(EMU_MsgIsShared(shared));
    shared->bytes[8] = 8;
    link_->replies.push_back({1, 0});
    EMU_MsgSend(shared, 144, 16);
    EMU_MsgCompleteAsync(shared, Own, nullptr);
    EXPECT_EQ(g_runs, 10);
    ASSERT_EQ(g_order.size(), 11u);
    EXPECT_EQ(g_order.front(), "deferred");
    EXPECT_EQ(g_order.back(), "own");
    EXPECT_EQ(EMU_MsgDrainAsync(), 2);
    EXPECT_EQ(EMU_MsgDrainAsync(), 0);
    EXPECT_FALSE(EMU_MsgCompleteOneAsync());
}

TEST_F(MessageLayer, LinkLockSerialisesTheRefreshThreadWithTheMainThread) {
    EMU_LinkLockSetup();
    EmuMessage *m = EMU_MsgAlloc();
    EXPECT_EQ(EMU_LinkLockDepth(), 1);
    std::atomic<bool> entered{false};
    std::thread refresh([&] {
        EMU_LinkLock();
        entered = true;
        EMU_LinkUnlock();
    });
    m->bytes[8] = 8;
    link_->replies.push_back({1, 0});
    EMU_MsgSend(m, 144, 16);
    EXPECT_FALSE(entered.load()); // held from the allocation to the completion
    EMU_MsgComplete(m);
    refresh.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(EMU_LinkLockDepth(), 0);
    EMU_LinkLockDisable();
    EMU_MsgAlloc();
    EXPECT_EQ(EMU_LinkLockDepth(), 0); // inactive: taking does nothing
}

} // namespace
