#include "win/input/events.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/tests/cmd_fixture.h"
#include "emu/services.h"
#include "host/display.h"
#include "host/error.h"
#include "host/eventlist.h"
#include "remote/devevents.h"
#include "win/displaylist.h"
#include "win/input/cmdline.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

using Words = std::vector<std::uint16_t>;

std::vector<std::uint8_t> g_block(1 << 16);
std::uint8_t *OpenBlock() {
    return g_block.data();
}
void SendBlock(std::size_t) {}
void ReleaseBlock() {}

std::vector<std::string> g_acted;
int Act(std::intptr_t value) {
    if (CBF_EndOfArguments())
        g_acted.push_back("act" + std::to_string(value));
    return 1;
}
int Fail(std::intptr_t) {
    if (CBF_EndOfArguments())
        CBF_Error("#test_failed");
    return 1;
}

CBF_entry root[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPECOMMAND, "GO", "GO", "Go", 3, Act, nullptr, nullptr},
    {CBF_TYPECOMMAND, "FAIL", "FAIL", "Fail", 4, Fail, nullptr, nullptr},
    CBF_TEST_END,
};

Words Text(const std::string &text) {
    Words words;
    for (std::size_t i = 0; i < text.size(); i += 2)
        words.push_back(static_cast<std::uint16_t>(
            static_cast<std::uint8_t>(text[i]) |
            (i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) << 8 : 0)));
    return words;
}

Words LineEvent(const std::string &text, std::uint16_t kind, int cursor = -1) {
    Words words = {WIN_EVENT_COMMAND_LINE, static_cast<std::uint16_t>(text.size()),
                   static_cast<std::uint16_t>(cursor < 0 ? text.size() : cursor), kind};
    const Words packed = Text(text);
    words.insert(words.end(), packed.begin(), packed.end());
    return words;
}

void Queue(const Words &words) {
    HOST_AppendEvents(words.data(), words.size());
}

// Dispatches until the queue is empty or the dispatcher leaves the head.
void DispatchAll() {
    while (HOST_EventCount() > 0 && WIN_DispatchInputEvent()) {
    }
}

Words Queued() {
    return Words(HOST_EventWords(), HOST_EventWords() + HOST_EventCount());
}

std::vector<std::tuple<int, int, int>> g_scrolls;
std::vector<std::pair<WinRecord *, int>> g_notified;
std::string g_notifiedText;
int g_closeAnswer = 1;
bool g_throwInEvent = false;

int EventCallback(WinRecord *window, int code) {
    g_notified.emplace_back(window, code);
    g_notifiedText = WIN_InputEventText();
    if (g_throwInEvent)
        CBF_Error("#test_callback");
    return 1;
}
int CloseQuery(WinRecord *) {
    return g_closeAnswer;
}

class InputEvents : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        EMU_Reset();
        CBF_CommandLineReset();
        WIN_ResetWindowList();
        WIN_ResetUpdatePass();
        WIN_ResetSink();
        WIN_ResetDisplayList();
        static const WinDisplayBlockIo io{OpenBlock, SendBlock, ReleaseBlock, (1 << 16) - 2, 1024};
        WIN_SetDisplayBlockIo(&io);
        WIN_InitPages();
        WIN_ResetInput();
        WIN_ResetCommandLine();
        UseRoot(root);
        WinInputServices services{};
        services.scroll = [](WinRecord *w, int action, int amount) {
            g_scrolls.emplace_back(w->windowNumber, action, amount);
        };
        WIN_SetInputServices(services);
        g_acted.clear();
        g_scrolls.clear();
        g_notified.clear();
        g_notifiedText.clear();
        g_closeAnswer = 1;
        g_throwInEvent = false;
    }
    void TearDown() override {
        WIN_ResetInput();
        WIN_ResetCommandLine();
        WIN_ResetWindowList();
        WIN_SetDisplayBlockIo(nullptr);
        EMU_Reset();
        CBF_CommandLineReset();
        CmdFixture::TearDown();
    }
    static WinRecord *Open() {
        WinRecord *w = WIN_Create(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr);
        WIN_Show();
        w->callbacks.event = EventCallback;
        return w;
    }
    static std::uint16_t Number(const WinRecord *w) { return static_cast<std::uint16_t>(w->windowNumber); }
};

TEST(InputEventSize, FromTheTableFromContentAndTruncated) {
    struct Case {
        Words event;
        std::size_t size;
    } cases[] = {
        {{0x2000}, 1},
        {{0x4100}, 1},
        {{0x41FF}, 1},
        {{0x4FFD}, 1},
        {{0x4FFE, 7}, 2},
        {{0x4FFF, 7}, 2},
        {{0x6102}, 1},
        {{0x6200, 0, 80, 25, 640, 400, 0}, 7},
        {{0x6201, 0, 1, 1, 0, 0}, 6},
        {{0x6202, 5, 0, 0, 0, 0, 0}, 7}, // (5+1)/2 + 4
        {{0x6202, 0, 0, 0}, 4},          // empty line
        {{0x6203, 1}, 2},
        {{0x6209, 1, 0, 0, 0, 0, 0, 0}, 8},
        {{0x620C, 0x0103, 0, 0, 0}, 5},  // kind 1, 3 text bytes: (3+1)/2 + 3
        {{0x620D, 1, 0, 0, 0}, 5},       // no trailing text
        {{0x620D, 1, 0, 0, 3, 0, 0}, 7}, // w4 counts a trailing text
        {{0x620E, 1, 1, 0}, 4},
        {{0x6210, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 18},
        {{0x6211, 1, 3, 0, 0, 0, 0, 0}, 8},
        {{0x6213, 1, 7, 4, 0, 0}, 6},         // kind 7: (4+1)/2 + 4
        {{0x6213, 1, 3, 0x0302, 0, 0, 0}, 7}, // find 2 + replace 3: (5+1)/2 + 4
        {{0x6216}, 1},
        {{0x6218, 1, 0, 0, 0, 1, 0}, 7},
        {{0x6222, 3, 0, 0}, 4},
        {{0x6226, 1, 2, 0, 0}, 5}, // w2 value words + 3
        {{0x6228, 1, 0}, 3},
        {{0x622F}, 1},
        {{0x6230, 1, 8, 16}, 4},
        {{0x6300}, 1},
        {{0x0041}, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WIN_InputEventSize(c.event.data(), c.event.size()), c.size) << std::hex << c.event[0];
        // One word less is an event not yet complete.
        if (c.size > 1) {
            EXPECT_EQ(WIN_InputEventSize(c.event.data(), c.size - 1), 0u) << std::hex << c.event[0];
        }
    }
    // The word that gives the size is missing.
    const Words cut[] = {{0x6202}, {0x620E, 1}, {0x6213, 1, 7}, {0x6218, 1, 0, 0, 0}, {0x620D, 1, 0, 0}};
    for (const auto &event : cut)
        EXPECT_EQ(WIN_InputEventSize(event.data(), event.size()), 0u) << std::hex << event[0];
    EXPECT_EQ(WIN_InputEventSize(nullptr, 0), 0u);
}

TEST_F(InputEvents, BreakKeyAndStopButtonSetTheBreakRequestWhenSized) {
    WinRecord *w = Open();
    w->stopButton = 2;
    const Words other = {WIN_EVENT_LOCAL_BUTTON, Number(w), 1};
    WIN_InputEventSize(other.data(), other.size());
    EXPECT_FALSE(WIN_BreakRequested());
    const Words stop = {WIN_EVENT_LOCAL_BUTTON, Number(w), 2};
    WIN_InputEventSize(stop.data(), stop.size());
    EXPECT_TRUE(WIN_BreakRequested());
}

TEST_F(InputEvents, ScrollEventsCollapsePerWindowAndAction) {
    WinRecord *a = Open();
    WinRecord *b = Open();
    Queue({WIN_EVENT_SCROLL, Number(a), 0x02, 5});
    Queue({WIN_EVENT_SCROLL, Number(a), 0x02, 9});
    Queue({WIN_EVENT_SCROLL, Number(b), 0x02, 1});
    Queue({WIN_EVENT_SCROLL, Number(a), 0x31, 10});
    Queue({WIN_EVENT_SCROLL, Number(a), 0x31, 40});
    Queue({WIN_EVENT_SCROLL, Number(a), 0x34, static_cast<std::uint16_t>(-120)});
    Queue({WIN_EVENT_SCROLL, Number(a), 0x34, static_cast<std::uint16_t>(-120)});
    DispatchAll();
    EXPECT_EQ(HOST_EventCount(), 0u);
    const std::vector<std::tuple<int, int, int>> expected = {{a->windowNumber, 0x02, 2},
                                                             {b->windowNumber, 0x02, 1},
                                                             {a->windowNumber, 0x31, 40},
                                                             {a->windowNumber, 0x34, -240}};
    EXPECT_EQ(g_scrolls, expected);
}

TEST_F(InputEvents, WindowMovesKeepTheLastPositionPerWindowAndKind) {
    WinRecord *a = Open();
    Queue({WIN_EVENT_WINDOW_MOVED, Number(a), 10, 20, 1});
    Queue({WIN_EVENT_WINDOW_MOVED, Number(a), 30, 40, 1});
    Queue({WIN_EVENT_WINDOW_MOVED, Number(a), 50, 60, 2});
    ASSERT_EQ(WIN_DispatchInputEvent(), 1);
    EXPECT_EQ(a->positionX, 30);
    EXPECT_EQ(a->positionY, 40);
    EXPECT_EQ(HOST_EventCount(), 5u) << "a move of another kind stays queued";
    DispatchAll();
    EXPECT_EQ(a->positionX, 50);
}

TEST_F(InputEvents, DeferredQueueOverwritesTheFirstLineThatIsNotAnEnter) {
    const Words enter = LineEvent("GO", WIN_LINE_KIND_ENTER);
    const Words first = LineEvent("ab", WIN_LINE_KIND_EDITED);
    const Words second = LineEvent("abc", WIN_LINE_KIND_EDITED);
    ASSERT_TRUE(WIN_DeferInputEvent(enter.data(), enter.size()));
    ASSERT_TRUE(WIN_DeferInputEvent(first.data(), first.size()));
    Words expected = enter;
    expected.insert(expected.end(), first.begin(), first.end());
    EXPECT_EQ(Words(WIN_DeferredInputWords(), WIN_DeferredInputWords() + WIN_DeferredInputCount()), expected);

    ASSERT_TRUE(WIN_DeferInputEvent(second.data(), second.size()));
    expected = enter;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Words(WIN_DeferredInputWords(), WIN_DeferredInputWords() + WIN_DeferredInputCount()), expected);

    // A full queue refuses the event with a warning instead of growing without bound.
    const Words huge = LineEvent(std::string(4000, 'x'), WIN_LINE_KIND_ENTER);
    int accepted = 0;
    while (WIN_DeferInputEvent(huge.data(), huge.size()) && accepted < 100)
        ++accepted;
    EXPECT_LT(accepted, 100);
    EXPECT_LE(WIN_DeferredInputCount(), WIN_DEFERRED_QUEUE_WORDS);

    WIN_ResetInput();
    ASSERT_TRUE(WIN_DeferInputEvent(enter.data(), enter.size()));
    EXPECT_TRUE(WIN_RestoreDeferredInput());
    EXPECT_EQ(WIN_DeferredInputCount(), 0u);
    EXPECT_EQ(Queued(), enter);
}

TEST_F(InputEvents, WhileBusyLinesAreDeferredLayoutServedAndTheRestDropped) {
    WinRecord *w = Open();
    Queue(LineEvent("GO", WIN_LINE_KIND_ENTER));
    Queue({0x4200});                                   // menu item: dropped
    Queue({WIN_EVENT_SCROLL, Number(w), 0x02, 1});     // dropped
    Queue({WIN_EVENT_REPAINT, Number(w), 3, 0, 0, 0}); // served
    Queue({WIN_EVENT_MAIN_WINDOW_CLOSED});             // waits behind the line
    Queue(LineEvent("x", WIN_LINE_KIND_EDITED));       // never overwrites across the quit
    WIN_ProcessInputWhileBusy();
    EXPECT_EQ(HOST_EventCount(), 0u);
    EXPECT_TRUE(g_scrolls.empty());
    EXPECT_TRUE(g_acted.empty());
    Words expected = LineEvent("GO", WIN_LINE_KIND_ENTER);
    expected.push_back(WIN_EVENT_MAIN_WINDOW_CLOSED);
    const Words edit = LineEvent("x", WIN_LINE_KIND_EDITED);
    expected.insert(expected.end(), edit.begin(), edit.end());
    EXPECT_EQ(Words(WIN_DeferredInputWords(), WIN_DeferredInputWords() + WIN_DeferredInputCount()), expected);
    EXPECT_TRUE(w->updateFlags & 0x800);
    WIN_ResetInput();
    const Words line = LineEvent("GO", WIN_LINE_KIND_ENTER);
    WIN_DeferInputEvent(line.data(), line.size());

    // Once idle, the line comes back and runs.
    WIN_RestoreDeferredInput();
    DispatchAll();
    EXPECT_EQ(g_acted, std::vector<std::string>{"act3"});
}

// The break key while busy: the lines entered before it are gone once the break is polled, a
// deferred quit is not, and a line entered after the break (in the same burst) is kept.
TEST_F(InputEvents, BreakWhileBusyDropsTheLinesEnteredBeforeIt) {
    const Words after = LineEvent("after", WIN_LINE_KIND_ENTER);
    Queue(LineEvent("before", WIN_LINE_KIND_ENTER));
    Queue({WIN_EVENT_MAIN_WINDOW_CLOSED});
    Queue({WIN_EVENT_BREAK});
    Queue(after);
    WIN_ProcessInputWhileBusy();
    EXPECT_EQ(Queued(), after);
    ASSERT_TRUE(WIN_BreakRequested());

    EXPECT_EQ(WIN_PollBreakSimple(), 1);
    EXPECT_EQ(WIN_DeferredInputCount(), 1u);
    WIN_ProcessInputWhileBusy();
    Words expected = {WIN_EVENT_MAIN_WINDOW_CLOSED};
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(Words(WIN_DeferredInputWords(), WIN_DeferredInputWords() + WIN_DeferredInputCount()), expected);
}

TEST_F(InputEvents, CommandLineEditingAndEnterRunTheCommand) {
    Queue(LineEvent("G", WIN_LINE_KIND_EDITED));
    DispatchAll();
    EXPECT_EQ(CBF_EditText(), "G");
    EXPECT_EQ(CBF_EditCursor(), CBF_PromptLength() + 1);
    EXPECT_TRUE(WIN_CommandLineRedrawPending());
    EXPECT_TRUE(g_acted.empty()) << "typing runs no command";

    Queue(LineEvent("GO", WIN_LINE_KIND_ENTER));
    DispatchAll();
    EXPECT_EQ(g_acted, std::vector<std::string>{"act3"});
    EXPECT_FALSE(WIN_CommandLineExecuting());
    EXPECT_EQ(CBF_EditCursor(), CBF_PromptLength());

    // A cut line is used as it came and reported.
    Words cut = LineEvent("GO", WIN_LINE_KIND_ENTER);
    cut[3] |= WIN_LINE_TEXT_CUT;
    Queue(cut);
    DispatchAll();
    EXPECT_EQ(g_acted.size(), 2u);
    EXPECT_NE(std::string(WIN_MessageState().text).find("Too much data entered in command line."),
              std::string::npos)
        << WIN_MessageState().text;
}

TEST_F(InputEvents, TextLengthBeyondTheEventIsNotRead) {
    // The length word claims more text than the event holds: only the event's words are read.
    const Words event = {WIN_EVENT_COMMAND_LINE, 4, 0, WIN_LINE_KIND_EDITED, 'G' | 'O' << 8};
    WIN_HandleCommandLineEvent(event.data(), 4 + 1);
    EXPECT_EQ(CBF_EditText(), "GO");
}

TEST_F(InputEvents, ACommandThatFailsLeavesTheLineReadyForTheNext) {
    Queue(LineEvent("FAIL", WIN_LINE_KIND_ENTER));
    Queue(LineEvent("GO", WIN_LINE_KIND_ENTER));
    bool unwound = false;
    try {
        DispatchAll();
    } catch (const HostErrorUnwind &) {
        unwound = true;
    }
    // Whether the interpreter reports the error itself or unwinds, the state is the typing state.
    EXPECT_FALSE(WIN_CommandLineExecuting());
    if (unwound)
        DispatchAll();
    EXPECT_EQ(g_acted, std::vector<std::string>{"act3"});
    EXPECT_EQ(HOST_EventCount(), 0u);
}

TEST_F(InputEvents, WindowEventsReachTheEventCallbackAndMissingWindowsAreIgnored) {
    WinRecord *w = Open();
    Words input = {WIN_EVENT_INPUT_LINE, Number(w), 5};
    const Words text = Text("hello");
    input.insert(input.end(), text.begin(), text.end());
    Queue(input);
    Queue({WIN_EVENT_NOTIFY_120, Number(w), 77});
    DispatchAll();
    ASSERT_EQ(g_notified.size(), 2u);
    EXPECT_EQ(g_notified[0], std::make_pair(w, 115));
    EXPECT_EQ(g_notifiedText, "hello");
    EXPECT_EQ(g_notified[1], std::make_pair(w, 120));
    EXPECT_EQ(WIN_InputEventValue(), 77);

    // Window 99 does not exist: every kind of window event is consumed and ignored.
    const Words missing[] = {{WIN_EVENT_CLOSE_REQUEST, 99},
                             {WIN_EVENT_NOTIFY_120, 99, 1},
                             {WIN_EVENT_WINDOW_SIZE, 99, 10, 10, 0, 0, 0},
                             {WIN_EVENT_SCROLL, 99, 0x02, 1},
                             {WIN_EVENT_WINDOW_COMMAND, 99, 0}};
    for (const Words &event : missing) {
        Queue(event);
        EXPECT_EQ(WIN_DispatchInputEvent(), 1) << std::hex << event[0];
        EXPECT_EQ(HOST_EventCount(), 0u) << std::hex << event[0];
    }
    EXPECT_EQ(g_notified.size(), 2u);
    EXPECT_TRUE(g_scrolls.empty());
    EXPECT_EQ(WIN_WindowCount(), 1);
}

TEST_F(InputEvents, ACallbackThatRaisesAnErrorLeavesTheNextEventServed) {
    WinRecord *w = Open();
    g_throwInEvent = true;
    Queue({WIN_EVENT_NOTIFY_120, Number(w), 1});
    Queue({WIN_EVENT_NOTIFY_99, Number(w), 0, 0});
    EXPECT_THROW(WIN_DispatchInputEvent(), HostErrorUnwind);
    // The failing event is gone; the next one is whole and served.
    EXPECT_EQ(Queued(), (Words{WIN_EVENT_NOTIFY_99, Number(w), 0, 0}));
    g_throwInEvent = false;
    EXPECT_EQ(WIN_DispatchInputEvent(), 1);
    EXPECT_EQ(g_notified.back(), std::make_pair(w, 99));
    EXPECT_EQ(HOST_EventCount(), 0u);
}

TEST_F(InputEvents, CloseRequestMayBeRefused) {
    WinRecord *w = Open();
    w->callbacks.closeRequest = CloseQuery;
    g_closeAnswer = 0;
    Queue({WIN_EVENT_CLOSE_REQUEST, Number(w)});
    DispatchAll();
    EXPECT_EQ(WIN_WindowCount(), 1);
    g_closeAnswer = 1;
    Queue({WIN_EVENT_CLOSE_REQUEST, Number(w)});
    DispatchAll();
    EXPECT_EQ(WIN_WindowCount(), 0);
    EXPECT_EQ(WIN_CurrentWindow(), nullptr);
}

TEST_F(InputEvents, ValueRepliesAnswerThePendingMessageBox) {
    static int answered = -1;
    answered = -1;
    WIN_MessageBox("Title", "Really?", 6, [](int value) { answered = value; });
    Queue({WIN_EVENT_HOST_REPLY, 6 << 8 | 2, 0, 3});
    DispatchAll();
    EXPECT_EQ(answered, 3);
    WIN_MessageBox("Title", "Again?", 12, [](int value) { answered = value; });
    Queue({WIN_EVENT_HOST_REPLY, 10 << 8 | 0, 0});
    DispatchAll();
    EXPECT_EQ(answered, 1) << "kind 10 without an error text is success";
}

TEST_F(InputEvents, CutEventAtTheHeadIsDroppedWhole) {
    Queue({WIN_EVENT_COMMAND_LINE, 40, 0, 0, 0x4141});
    EXPECT_EQ(WIN_DispatchInputEvent(), 1);
    EXPECT_EQ(HOST_EventCount(), 0u);
}

TEST_F(InputEvents, CodesLeftToTheMainLoopStayQueued) {
    for (std::uint16_t code : {std::uint16_t{0x2000}, std::uint16_t{0x5000}, std::uint16_t{0x6216},
                               std::uint16_t{0x622A}, std::uint16_t{0x0041}}) {
        EMU_Reset();
        Queue({code});
        EXPECT_EQ(WIN_DispatchInputEvent(), 0) << std::hex << code;
        EXPECT_EQ(HOST_EventCount(), 1u) << std::hex << code;
    }
    EMU_Reset();
    EXPECT_EQ(WIN_DispatchInputEvent(), 0);
}

TEST_F(InputEvents, PageEventsSelectAndCreatePages) {
    const int pages = WIN_PageCount();
    Queue({static_cast<std::uint16_t>(WIN_EVENT_PAGE_FIRST + pages)});
    DispatchAll();
    EXPECT_EQ(WIN_PageCount(), pages + 1);
    EXPECT_EQ(WIN_CurrentPage(), pages);
}

TEST_F(InputEvents, MessageSurvivesOneSecondAndOnlyRealActionsClearIt) {
    auto show = [](std::uint32_t age) {
        WIN_MessageState().level = WIN_MSG_INFO;
        std::snprintf(WIN_MessageState().text, sizeof WIN_MessageState().text, "note");
        WIN_MessageState().shownTime = HOST_MillisecondsSinceStart() - age;
        if (WIN_MessageState().shownTime == 0)
            WIN_MessageState().shownTime = 1;
    };
    show(500);
    Queue(LineEvent("G", WIN_LINE_KIND_EDITED));
    DispatchAll();
    EXPECT_EQ(WIN_MessageState().level, WIN_MSG_INFO);
    show(5000);
    Queue({WIN_EVENT_FRAME_GEOMETRY, 1, 0, 0, 100, 100});
    DispatchAll();
    EXPECT_EQ(WIN_MessageState().level, WIN_MSG_INFO) << "a layout event is no user action";
    Queue(LineEvent("GO", WIN_LINE_KIND_EDITED));
    DispatchAll();
    EXPECT_EQ(WIN_MessageState().level, 0);
}

TEST_F(InputEvents, FrameCommandEditsTheWindowCommandUntilTheLineIsEmptied) {
    WinRecord *w = Open();
    w->commandText = "Data.dump 0x100";
    Queue({WIN_EVENT_WINDOW_COMMAND, Number(w), 0});
    DispatchAll();
    EXPECT_EQ(CBF_EditText(), "Data.dump 0x100 ");
    EXPECT_EQ(WIN_PendingEditWindow(), w);
    w->updateFlags = 0;
    Queue(LineEvent("", WIN_LINE_KIND_EDITED));
    DispatchAll();
    EXPECT_EQ(WIN_PendingEditWindow(), nullptr);
    EXPECT_EQ(w->updateFlags & 0x20E, 0x20Eu);
    EXPECT_EQ(WIN_CurrentCommandLineHandler(), WIN_DefaultCommandLineHandler());

    // Closing the window ends the edit as well.
    Queue({WIN_EVENT_WINDOW_COMMAND, Number(w), 0});
    Queue({WIN_EVENT_CLOSE_REQUEST, Number(w)});
    DispatchAll();
    EXPECT_EQ(WIN_PendingEditWindow(), nullptr);
}

TEST_F(InputEvents, FrameCommandsToggleWindowState) {
    static std::vector<int> deviceEvents;
    deviceEvents.clear();
    HOST_ResetDeviceNotifyHandlers();
    HOST_SetDeviceNotifyHandler(CBF_HostDevice(),
                                [](DeviceDescriptor *, int code) { deviceEvents.push_back(code); });
    WinRecord *w = Open();
    Queue({WIN_EVENT_WINDOW_COMMAND, Number(w), static_cast<std::uint16_t>(-1)});
    Queue({WIN_EVENT_WINDOW_COMMAND, Number(w), static_cast<std::uint16_t>(-7)});
    Queue({WIN_EVENT_WINDOW_COMMAND, Number(w), static_cast<std::uint16_t>(-8)});
    DispatchAll();
    EXPECT_TRUE(w->stateByte & WIN_STATE_FROZEN);
    EXPECT_EQ(deviceEvents, std::vector<int>{-12}) << "freezing tells every device";
    EXPECT_TRUE(w->transparent);
    EXPECT_EQ(w->viewState[12], 2);
    // Unfreezing tells nobody.
    Queue({WIN_EVENT_WINDOW_COMMAND, Number(w), static_cast<std::uint16_t>(-1)});
    DispatchAll();
    EXPECT_FALSE(w->stateByte & WIN_STATE_FROZEN);
    EXPECT_EQ(deviceEvents.size(), 1u);
    HOST_ResetDeviceNotifyHandlers();
}

TEST_F(InputEvents, WindowOrderIsTakenOnlyWhenItNamesEveryWindow) {
    WinRecord *a = Open();
    WinRecord *b = Open(); // front
    ASSERT_EQ(WIN_WindowAt(0), b);
    Words partial = {WIN_EVENT_WINDOW_ORDER, 1, Number(a), 0, 30, 40, 0, 0, 0, 0};
    Queue(partial);
    DispatchAll();
    EXPECT_EQ(WIN_WindowAt(0), b);
    EXPECT_EQ(a->positionX, 30);
    EXPECT_EQ(a->positionY, 40);
    Words full = {WIN_EVENT_WINDOW_ORDER, 2, Number(a), 0, 1, 2, 0, 0, 0, 0, Number(b), 0, 3, 4, 0, 0, 0, 0};
    Queue(full);
    DispatchAll();
    EXPECT_EQ(WIN_WindowAt(0), a);
    EXPECT_EQ(WIN_WindowAt(1), b);
    EXPECT_EQ(WIN_WindowListChanges(), 2);
}

TEST_F(InputEvents, ColumnWidthDrag) {
    WinRecord *w = Open();
    int columns[] = {10, -5, static_cast<int>(0x30000000 | 8), 6, -1};
    w->columnTable = columns;
    w->viewState[0] = 0;
    // Visible column 1 is the third entry (the hidden one is not counted); it starts at 10.
    Queue({WIN_EVENT_COLUMN_WIDTH, Number(w), 1, 25});
    DispatchAll();
    EXPECT_EQ(columns[2], static_cast<int>(0x30000000 | 15)) << "flag bits kept";
    // An edge left of the column's start gives width 0, for the first column of a window without
    // fixed columns width 1.
    Queue({WIN_EVENT_COLUMN_WIDTH, Number(w), 2, 5});
    Queue({WIN_EVENT_COLUMN_WIDTH, Number(w), 0, 0});
    Queue({WIN_EVENT_COLUMN_WIDTH, Number(w), 7, 50}); // past the list: nothing
    DispatchAll();
    EXPECT_EQ(columns[3], 0);
    EXPECT_EQ(columns[0], 1);
    EXPECT_EQ(columns[4], -1);
}

TEST_F(InputEvents, SetCommandLinePutsPrefixTextBlankAndCursor) {
    struct Case {
        const char *prefix, *text;
        int cursor;
        std::string line;
        int column; // behind the prompt
    } cases[] = {
        {"Data.dump", "", -1, "Data.dump ", 10},
        {"Data.dump", "", -2, "Data.dump ", 9},
        {"Data.dump", "", 4, "Data.dump ", 4},
        {"Go ", "", -1, "Go ", 3},
        {"", "", -1, "", 0},
        {"Var.view ", "x", -1, "Var.view x ", 11},
    };
    for (const auto &c : cases) {
        WIN_SetCommandLine(c.prefix, c.text, c.cursor);
        EXPECT_EQ(CBF_EditText(), c.line) << c.prefix << c.cursor;
        EXPECT_EQ(CBF_EditCursor(), CBF_PromptLength() + c.column) << c.prefix << c.cursor;
    }
    const std::string longText(4190, 'x');
    EXPECT_THROW(WIN_SetCommandLine("", longText.c_str(), -1), HostErrorUnwind);
    EXPECT_EQ(CBF_EditText(), "Var.view x ") << "a refused text changes nothing";
}

TEST_F(InputEvents, ExecuteDeviceCommandNeedsACurrentWindow) {
    WIN_SetCurrentWindow(nullptr);
    EXPECT_EQ(WIN_ExecuteDeviceCommand("GO"), 0);
    EXPECT_TRUE(g_acted.empty());
    WinRecord *w = Open();
    w->device = QVX_TestDevice();
    WIN_SetCurrentWindow(w);
    w->updateFlags = 0;
    WIN_ExecuteDeviceCommand("GO");
    EXPECT_EQ(g_acted, std::vector<std::string>{"act3"});
    EXPECT_TRUE(w->updateFlags & 2);
    WIN_SetCurrentWindow(w);
    EXPECT_THROW(WIN_ExecuteDeviceCommand(std::string(4200, 'x').c_str()), HostErrorUnwind);
}

TEST_F(InputEvents, DisplaySourcesGiveThePromptedLineAndSoftkeysTheListCanCarry) {
    CBF_EditText() = "GO";
    CBF_EditCursor() = CBF_PromptLength() + 1;
    char buffer[64] = {};
    WIN_SetOutputToString(buffer, sizeof buffer);
    EXPECT_EQ(WIN_DrawCommandLine(), CBF_PromptLength() + 1);
    WIN_SetOutputToCells(nullptr, 0);
    EXPECT_STREQ(buffer, "T::GO");
    EXPECT_FALSE(WIN_CommandLineRedrawPending());

    // Empty slots still have a length: a length byte of 0 would end the list's softkey header.
    CBF_RefreshMainSoftkeys();
    CBF_SetSoftkeyCount(12);
    WinSoftkey keys[WIN_MAX_SOFTKEYS];
    const int count = WIN_CollectSoftkeys(keys, WIN_MAX_SOFTKEYS);
    ASSERT_EQ(count, 12);
    bool blank = false;
    for (int k = 0; k < count; ++k) {
        EXPECT_GE(keys[k].length, 1) << k;
        EXPECT_LE(keys[k].length, 255) << k;
        blank = blank || keys[k].label[0] == 0;
    }
    EXPECT_TRUE(blank) << "the test needs an empty slot";
    EXPECT_EQ(WIN_CollectSoftkeys(keys, 3), 3);
}

} // namespace
