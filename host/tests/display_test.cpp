#include "host/display.h"

#include "emu/services.h"
#include "host/messages.h"
#include "host/screenlink.h"
#include "host/threads.h"
#include "win/diag.h"
#include "win/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A screen driver that records what the host asks of it.
struct FakeScreen {
    std::vector<std::string> questions;
    int answer = 0;
    struct Output {
        const void *request;
        void *reply;
        int block;
        int length;
    };
    std::vector<Output> outputs;
    std::string infoReply; // text the "S" request is answered with
};
FakeScreen g_screen;

int FakeQuery(const char *text) {
    g_screen.questions.emplace_back(text);
    return g_screen.answer;
}

void FakeOutput(const void *request, void *reply, int block, int length) {
    g_screen.outputs.push_back({request, reply, block, length});
    auto *in = static_cast<const std::uint8_t *>(request);
    if (block < 0 && in[2] == 'S' && !g_screen.infoReply.empty()) {
        auto length16 = static_cast<std::uint16_t>(g_screen.infoReply.size());
        std::memcpy(reply, &length16, 2);
        std::memcpy(static_cast<std::uint8_t *>(reply) + 2, g_screen.infoReply.data(), length16);
    }
}

// A clock the test moves by hand.
std::atomic<std::uint64_t> g_nanoseconds{0};
std::uint64_t FakeCounter() {
    return g_nanoseconds.load();
}
std::uint64_t FakeTicks() {
    return g_nanoseconds.load() / 1000000;
}
void AdvanceMs(std::uint64_t ms) {
    g_nanoseconds += ms * 1000000;
}

struct DisplayTest : ::testing::Test {
    HostScreenDriverTable table{};
    HostScreenDriverTable *previous = nullptr;

    void SetUp() override {
        g_screen = FakeScreen{};
        table.slot[SCR_Query] = reinterpret_cast<HostWord>(&FakeQuery);
        table.slot[SCR_ScreenOutput] = reinterpret_cast<HostWord>(&FakeOutput);
        previous = HOST_GetScreenDriverTable();
        HOST_SetScreenDriverTable(&table);
        HOST_ResetDisplay();
        WIN_ResetMessages();
    }
    void TearDown() override {
        HOST_SetTimeSource(nullptr, 0, nullptr);
        HOST_ResetDisplay();
        HOST_ResetDiagHandlers();
        HOST_SetScreenDriverTable(previous);
        WIN_ResetMessages();
    }

    static void Put(std::initializer_list<std::uint16_t> events) {
        std::vector<std::uint16_t> words(events);
        HOST_PutInput(words.data(), static_cast<int>(words.size() * 2));
    }
    static std::vector<std::uint16_t> TakeAll() {
        std::vector<std::uint16_t> words(HOST_INPUT_QUEUE_WORDS);
        words.resize(HOST_TakeInput(words.data(), HOST_INPUT_QUEUE_WORDS));
        return words;
    }
    static std::vector<std::string> Area() {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
            lines.emplace_back(AREA_Line(0, i));
        return lines;
    }
};

TEST_F(DisplayTest, FloodOfEventsEndsWithOneOverflowMarker) {
    for (int i = 0; i < 20000; ++i)
        Put({0x0041});
    std::vector<std::uint16_t> words = TakeAll();
    ASSERT_EQ(words.size(), 0x3FFFu);
    EXPECT_EQ(words.back(), HOST_EVENT_QUEUE_OVERFLOW);
    EXPECT_EQ(std::count(words.begin(), words.end(), HOST_EVENT_QUEUE_OVERFLOW), 1);
    // Room again after the main loop read the queue.
    Put({0x0042, 0x0043});
    EXPECT_EQ(TakeAll(), (std::vector<std::uint16_t>{0x0042, 0x0043}));
}

TEST_F(DisplayTest, EventThatDoesNotFitIsReplacedByTheMarkerAndLaterOnesStillFit) {
    std::vector<std::uint16_t> big(0x3FFC, 0x0041);
    HOST_PutInput(big.data(), static_cast<int>(big.size() * 2));
    Put({0x0001, 0x0002, 0x0003}); // 0x3FFC + 3 is not below 0x3FFF
    Put({0x0004, 0x0005});
    std::vector<std::uint16_t> words = TakeAll();
    // One marker for both puts that did not fit.
    ASSERT_EQ(words.size(), 0x3FFDu);
    EXPECT_EQ(words[0x3FFC], HOST_EVENT_QUEUE_OVERFLOW);
    Put({0x0004});
    EXPECT_EQ(TakeAll(), (std::vector<std::uint16_t>{0x0004}));
}

TEST_F(DisplayTest, TakeInputKeepsWhatDoesNotFitInOrder) {
    Put({1, 2, 3, 4, 5});
    std::uint16_t out[2];
    EXPECT_EQ(HOST_TakeInput(out, 2), 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(TakeAll(), (std::vector<std::uint16_t>{3, 4, 5}));
    HOST_PutInput(nullptr, 4);
    Put({});
    std::uint16_t odd[2] = {9, 10};
    HOST_PutInput(odd, 3); // the half word is not an event
    EXPECT_EQ(TakeAll(), (std::vector<std::uint16_t>{9}));
}

TEST_F(DisplayTest, ResponsivenessCheckAsksOnlyAfterTenSecondsWithoutTheMainLoop) {
    g_nanoseconds = 5000000000ull;
    HOST_SetTimeSource(FakeCounter, 1000000000, FakeTicks);
    HOST_TakeInput(nullptr, 0); // the main loop's visit
    AdvanceMs(10000);
    Put({HOST_EVENT_RESPONSIVENESS_CHECK});
    EXPECT_TRUE(g_screen.questions.empty());
    EXPECT_EQ(TakeAll(), (std::vector<std::uint16_t>{HOST_EVENT_RESPONSIVENESS_CHECK}));

    AdvanceMs(10001);
    g_screen.answer = 0;
    Put({HOST_EVENT_RESPONSIVENESS_CHECK});
    ASSERT_EQ(g_screen.questions.size(), 1u);
    EXPECT_EQ(g_screen.questions[0], "QUORVEX software not responding.\n\nClose with coredump ?");
    EXPECT_EQ(HOST_InputQueueCount(), 0);
    // Other events are queued whatever the heartbeat.
    Put({0x0041});
    EXPECT_EQ(HOST_InputQueueCount(), 1);
}

TEST_F(DisplayTest, ResponsivenessCheckWhileAHostMessageWaitsOffersToDisconnect) {
    HOST_MessagesReset();
    EMU_Reset();
    HOST_RegisterGuiThread();
    std::thread poster([] { HOST_PostHostMessage(HOST_MSG_MESSAGE, "from a worker"); });
    while (!HOST_HostMessagePending())
        std::this_thread::yield();
    g_screen.answer = 1;
    Put({HOST_EVENT_RESPONSIVENESS_CHECK});
    HOST_ServeHostMessage();
    poster.join();
    ASSERT_EQ(g_screen.questions.size(), 1u);
    EXPECT_EQ(g_screen.questions[0], "QUORVEX hardware not responding.\n\nDisconnect from hardware ?");
    EXPECT_TRUE(EMU_DisconnectRequested());
    EXPECT_EQ(HOST_InputQueueCount(), 0);
    HOST_ResetThreads();
    EMU_Reset();
    HOST_MessagesReset();
}

TEST_F(DisplayTest, FlushHandsTheFinishedBlockToTheScreenAndSwitches) {
    EXPECT_EQ(HOST_BeginDisplayBlock(), nullptr); // no display memory yet
    ASSERT_EQ(HOST_InitDisplayMemory(), 0);
    ASSERT_NE(HOST_RequestBlock(), nullptr);
    ASSERT_NE(HOST_ReplyBlock(), nullptr);
    std::uint8_t *first = HOST_BeginDisplayBlock();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(HOST_CurrentDisplayBlock(), 0);
    HOST_FlushDisplayBlock(7);
    ASSERT_EQ(g_screen.outputs.size(), 1u);
    EXPECT_EQ(g_screen.outputs[0].request, first);
    EXPECT_EQ(g_screen.outputs[0].reply, HOST_ReplyBlock());
    EXPECT_EQ(g_screen.outputs[0].block, 0);
    EXPECT_EQ(g_screen.outputs[0].length, 7);
    EXPECT_EQ(HOST_CurrentDisplayBlock(), 1);

    // While the host writes block 1, the screen driver can draw block 0.
    std::uint8_t *second = HOST_BeginDisplayBlock();
    EXPECT_NE(second, first);
    int drawn = -1;
    std::thread([&] {
        drawn = HOST_LockDisplayBlock(0);
        HOST_UnlockDisplayBlock(0);
    }).join();
    EXPECT_EQ(drawn, 1);
    HOST_FlushDisplayBlock(0);
    EXPECT_EQ(HOST_CurrentDisplayBlock(), 0);
}

TEST_F(DisplayTest, HostWaitsForTheScreenDriverToFinishDrawingABlock) {
    ASSERT_EQ(HOST_InitDisplayMemory(), 0);
    std::atomic<bool> drawing{false}, release{false}, begun{false};
    std::thread screen([&] {
        HOST_LockDisplayBlock(0);
        drawing = true;
        while (!release.load())
            std::this_thread::yield();
        HOST_UnlockDisplayBlock(0);
    });
    while (!drawing.load())
        std::this_thread::yield();
    std::thread host([&] {
        HOST_BeginDisplayBlock();
        begun = true;
        HOST_EndDisplayBlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(begun.load());
    release = true;
    screen.join();
    host.join();
    EXPECT_TRUE(begun.load());
}

TEST_F(DisplayTest, DisplayBlockNumbersOutsideTheTwoBlocksAreRefused) {
    ASSERT_EQ(HOST_InitDisplayMemory(), 0);
    for (int block : {-1, 2, 100}) {
        EXPECT_EQ(HOST_LockDisplayBlock(block), 0) << block;
        EXPECT_EQ(HOST_UnlockDisplayBlock(block), 0) << block;
    }
    EXPECT_EQ(HOST_LockDisplayBlock(1), 1);
    EXPECT_EQ(HOST_UnlockDisplayBlock(1), 1);
}

TEST(TimeScaleTest, ChoosesMultiplierDividerAndForm) {
    struct Case {
        std::uint64_t frequency;
        std::uint64_t multiplier;
        std::uint64_t divider;
        bool simple;
    };
    const Case cases[] = {
        {10000000, 1, 10, true},          // 10 MHz
        {1000000000, 1, 1000, true},      // the monotonic clock
        {3579545, 200000, 715909, false}, // the simple form would overflow within 1830 days
        {20000000000001ull, 1000000, 20000000000001ull, true}, // the accurate form itself would overflow
        {0, 1000, 1, true},                                    // no counter: milliseconds times 1000
    };
    for (const Case &c : cases) {
        HostTimeScale s = HOST_ChooseTimeScale(c.frequency);
        EXPECT_EQ(s.multiplier, c.multiplier) << c.frequency;
        EXPECT_EQ(s.divider, c.divider) << c.frequency;
        EXPECT_EQ(s.simple, c.simple) << c.frequency;
    }
}

TEST(TimeScaleTest, AccurateFormStaysExactWhereTheSimpleOneWouldOverflow) {
    HostTimeScale s = HOST_ChooseTimeScale(3579545);
    std::uint64_t thousandDays = 3579545ull * 86400 * 1000;
    EXPECT_EQ(HOST_ScaleCounter(s, thousandDays), 86400ull * 1000 * 1000000);
    EXPECT_EQ(HOST_ScaleCounter(HOST_ChooseTimeScale(10000000), 12345678), 1234567u);
}

TEST_F(DisplayTest, TimeBaseCountsFromTheStart) {
    g_nanoseconds = 7000000000ull;
    HOST_SetTimeSource(FakeCounter, 1000000000, FakeTicks);
    EXPECT_EQ(HOST_GetTimeMicroseconds(), 0u);
    EXPECT_EQ(HOST_MillisecondsSinceStart(), 0u);
    g_nanoseconds += 1234567000;
    EXPECT_EQ(HOST_GetTimeMicroseconds(), 1234567u);
    EXPECT_EQ(HOST_MillisecondsSinceStart(), 1234u);
    EXPECT_EQ(HOST_TimeBaseRaw(), 8234567u);

    HOST_SetTimeSource(FakeCounter, 0, FakeTicks); // without a counter: the tick count
    g_nanoseconds += 5000000;
    EXPECT_EQ(HOST_GetTimeMicroseconds(), 5000u);
}

TEST_F(DisplayTest, StartUpChoosesTheSystemClock) {
    HostTimeScale scale = HOST_InitTimeBase(false);
    EXPECT_EQ(scale.frequency, 1000000000u);
    EXPECT_TRUE(scale.simple);
    HOST_SetTimeSource(FakeCounter, 0, FakeTicks);
    EXPECT_EQ(HOST_InitTimeBase(false).frequency, 0u);
}

TEST_F(DisplayTest, BusyWaitAndSleep) {
    EXPECT_EQ(HOST_BusyWaitMicroseconds(-5), 0);
    std::int64_t overshoot = HOST_BusyWaitMicroseconds(0);
    EXPECT_GE(overshoot, 0);
    EXPECT_LT(overshoot, 1000000);
    std::uint64_t before = HOST_GetTimeMicroseconds();
    EXPECT_GE(HOST_BusyWaitMicroseconds(2000), 0);
    EXPECT_GE(HOST_GetTimeMicroseconds() - before, 2000u);
    before = HOST_GetTimeMicroseconds();
    HOST_SleepMilliseconds(0); // n + 1
    EXPECT_GE(HOST_GetTimeMicroseconds() - before, 1000u);
}

TEST_F(DisplayTest, DiagnosticSwitchesPrintAndSwitch) {
    struct Case {
        int code, argument, count;
        int result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {1,
         0,
         0,
         0,
         {"0x0010 us timer", "0x0012 print detailed network diagnostics", "0x0013 print GUI diagnostics"}},
        {0x10, 0, 0, 0, {"0x0010 1 Show us timer value"}},
        {0x11, 1, 0, 0, {"Parsing of default menfile is disabled"}},
        {0x11, 0, 0, 0, {"Parsing of default menfile is enabled"}},
        {0x11, 1, 1, 0, {}}, // with a count: switched quietly
        {0x12,
         0,
         0,
         0,
         {"ETH/UDP Diagnostic values:", "    Full command retries :    0", "    Cached OutOfOrder UDP:    0",
          "    PING Resend Requests:     0", "    PONG Resend Requests:     0",
          "    UDP Packet Resends:       0", "    UDP Packets Missed:       0"}},
        {0x13, 1, 2, 0, {"No info."}}, // no display memory to send the request through
        {0x55, 0, 0, 0x55, {}},
    };
    for (const Case &c : cases) {
        AREA_Clear(0);
        EXPECT_EQ(HOST_DiagHandler(c.code, c.argument, c.count, 0), c.result) << c.code;
        EXPECT_EQ(Area(), c.lines) << c.code;
    }
    EXPECT_TRUE(HOST_IsMenuParsingDisabled());
    HOST_DiagHandler(0, 0, 0, 0);
    EXPECT_FALSE(HOST_IsMenuParsingDisabled());
}

TEST_F(DisplayTest, TimerSwitchPrintsMicrosecondsSinceTheLastMark) {
    g_nanoseconds = 1000000000ull;
    HOST_SetTimeSource(FakeCounter, 1000000000, FakeTicks);
    HOST_DiagHandler(0x10, 1, 0, 0); // sets the mark
    g_nanoseconds += 2500000;
    AREA_Clear(0);
    HOST_DiagHandler(0x10, 1, 2, 0);
    EXPECT_EQ(Area(), (std::vector<std::string>{"2500.us", "2500.us", "2500.us"}));
}

TEST_F(DisplayTest, ScreenInfoReplyIsPrintedLineByLine) {
    ASSERT_EQ(HOST_InitDisplayMemory(), 0);
    g_screen.infoReply = "first\r\n" + std::string(300, 'x') + "\nlast";
    AREA_Resize(0, 300, 50); // wider than the pieces, so that the AREA keeps them whole
    EXPECT_EQ(HOST_DiagHandler(0x13, 1, 2, 3), 0);
    EXPECT_EQ(Area(),
              (std::vector<std::string>{"first", std::string(255, 'x'), std::string(45, 'x'), "last"}));
    ASSERT_EQ(g_screen.outputs.size(), 1u);
    EXPECT_EQ(g_screen.outputs[0].block, -1);
    const auto *request = static_cast<const std::uint8_t *>(g_screen.outputs[0].request);
    std::int64_t numbers[3];
    std::memcpy(numbers, request + 3, sizeof numbers);
    EXPECT_EQ(request[2], 'S');
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[1], 2);
    EXPECT_EQ(numbers[2], 3);

    g_screen.infoReply.clear();
    AREA_Clear(0);
    HOST_DiagHandler(0x13, 0, 0, 0);
    EXPECT_EQ(Area(), (std::vector<std::string>{"No info."}));
}

TEST_F(DisplayTest, DisplayMemorySetUpRegistersTheDiagnosticSwitches) {
    HOST_ResetDiagHandlers();
    ASSERT_EQ(HOST_InitDisplayMemory(), 0);
    ASSERT_EQ(HOST_InitDisplayMemory(), 0);
    EXPECT_EQ(HOST_RegisterDiagHandler(HOST_DiagHandler), 0); // present once, in the first slot
}

} // namespace
