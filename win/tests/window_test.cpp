#include "win/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "emu/log.h"
#include "host/display.h"
#include "host/error.h"
#include "host/messages.h"
#include "remote/devevents.h"
#include "testing/logcapture.h"
#include "win/displaylist.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/output/update.h"

namespace {

// Display requests are captured whole; the tests only look for the bytes of single requests.
std::vector<std::uint8_t> g_block(1 << 16);
std::vector<std::vector<std::uint8_t>> g_sent;
std::uint8_t *OpenBlock() {
    return g_block.data();
}
void Send(std::size_t length) {
    g_sent.emplace_back(g_block.begin() + 2, g_block.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}
void Release() {}

std::vector<std::string> g_trace;
std::vector<int> g_deviceEvents;

void NoteDeviceEvent(DeviceDescriptor *device, int code) {
    if (device == CBF_HostDevice())
        g_deviceEvents.push_back(code);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        log_.Clear();
    }
    void TearDown() override { ResetAll(); }
    static void ResetAll() {
        WIN_ResetWindowList();
        WIN_ResetUpdatePass();
        WIN_ResetSink();
        WIN_ResetDisplayList();
        static const WinDisplayBlockIo io{OpenBlock, Send, Release, (1 << 16) - 2, 1024};
        WIN_SetDisplayBlockIo(&io);
        WIN_SetWindowPrefix(0, 0);
        HOST_ResetDeviceNotifyHandlers();
        HOST_SetDeviceNotifyHandler(CBF_HostDevice(), NoteDeviceEvent);
        EMU_ResetLog();
        HOST_MessagesReset();
        WIN_InitPages();
        g_sent.clear();
        g_trace.clear();
        g_deviceEvents.clear();
    }
    QvxLogCapture log_; // the log's lines
    static WinRecord *Open(std::uint32_t flags = WIN_CREATE_MARKS, int fixedLines = 1) {
        WinRecord *w = WIN_Create(flags, 0, fixedLines, 0, 0, nullptr);
        WIN_Show();
        return w;
    }
    static std::vector<int> Numbers() {
        std::vector<int> out;
        for (int i = 0; i < WIN_WindowCount(); ++i)
            out.push_back(WIN_WindowAt(i)->windowNumber);
        return out;
    }
};

TEST_F(WindowTest, CreationListsNumbersAndNamesWindows) {
    WinRecord *a = Open();
    WinRecord *b = Open();
    WinRecord *c = Open();
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 1, 0})); // front first
    EXPECT_EQ(WIN_CurrentWindow(), c);
    EXPECT_EQ(a->name, "W000");
    EXPECT_EQ(c->name, "W002");
    EXPECT_EQ(c->creationSerial, 3);
    EXPECT_EQ(c->listPosition, 0);
    EXPECT_EQ(a->listPosition, 2);
    EXPECT_EQ(c->showState, 2);
    EXPECT_TRUE(c->definitionPending) << "the definition was sent and waits for the driver";

    WIN_Close(b);
    EXPECT_EQ(WIN_WindowCount(), 2);
    EXPECT_FALSE(WIN_IsOpen(b));
    // The closed window's name is free again; its number only when the hint comes round.
    WinRecord *d = Open();
    EXPECT_EQ(d->name, "W001");
    EXPECT_EQ(d->windowNumber, 3);
    // The driver was told ({0x00, '#'} heads a request): '#', window 1, no window to activate.
    bool told = false;
    for (const auto &request : g_sent)
        told |= request.size() >= 5 && request[2] == '#' && request[3] == 1 && request[4] == 0;
    EXPECT_TRUE(told);
}

TEST_F(WindowTest, TaggedCreationReplacesOnlyTheWindowWithThatTag) {
    WinRecord *untagged = Open();
    const WinTag tag = WIN_MakeTag('T', 'E', 'S', 'T');
    WIN_CreateTagged(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr, tag);
    WinRecord *second = WIN_CreateTagged(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr, tag);
    EXPECT_EQ(WIN_WindowCount(), 2);
    EXPECT_EQ(WIN_FindByTag(tag), second);
    WIN_CreateTagged(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr, 0);
    EXPECT_TRUE(WIN_IsOpen(untagged)) << "tag 0 closes nothing";
}

TEST_F(WindowTest, FindByTagPrefersTheFocusedVisibleWindow) {
    const WinTag tag = WIN_MakeTag('T', 'W', 'I', 'N');
    WinRecord *a = Open();
    WinRecord *b = Open();
    WinRecord *c = Open(); // current
    a->tag = b->tag = tag;
    EXPECT_EQ(WIN_FindByTag(tag), b) << "several candidates: the first in list order";
    a->focus = 1;
    EXPECT_EQ(WIN_FindByTag(tag), a);
    c->tag = tag;
    EXPECT_EQ(WIN_FindByTag(tag), c) << "the current window comes first";
    c->tag = 0;
    a->minimised = 1;
    b->hidden = 1;
    EXPECT_EQ(WIN_FindByTag(tag), nullptr) << "hidden and minimised windows do not count";
    a->minimised = 0;
    a->focus = 0;
    EXPECT_EQ(WIN_FindByTag(tag), a) << "the only visible one";
}

TEST_F(WindowTest, NumberHintPassesOverClosedNumbers) {
    std::vector<WinRecord *> open;
    for (int i = 0; i <= 10; ++i)
        open.push_back(Open());
    WIN_Close(open[5]);
    EXPECT_EQ(Open()->windowNumber, 11);
}

TEST_F(WindowTest, The128thWindowFailsAndChangesNothing) {
    for (int i = 0; i < WIN_MAX_WINDOWS; ++i)
        ASSERT_NE(WIN_Create(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr), nullptr);
    WinRecord *front = WIN_WindowAt(0);
    try {
        WIN_Create(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr);
        FAIL() << "no error";
    } catch (const HostErrorUnwind &e) {
        EXPECT_EQ(e.Id(), "#win_toomany");
    }
    EXPECT_EQ(WIN_WindowCount(), WIN_MAX_WINDOWS);
    EXPECT_EQ(WIN_WindowAt(0), front);
    std::vector<int> numbers = Numbers();
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers.back(), 126);
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
}

TEST_F(WindowTest, CreationDefaultsAndCommandText) {
    WIN_PendingPlacement().name = "MYWIN";
    WinRecord *w = WIN_Create(WIN_CREATE_MARKS, 3, 2, 1, 1, nullptr);
    EXPECT_EQ(w->name, "MYWIN");
    EXPECT_EQ(WIN_PendingPlacement().name, "") << "creation consumes the pending name";
    EXPECT_EQ(w->shownFixedColumns, 3);
    EXPECT_EQ(w->shownFixedLines, 1);
    EXPECT_EQ(w->width, 100);
    EXPECT_EQ(w->height, 25);
    EXPECT_EQ(w->updateFlags, 4u);
    EXPECT_STREQ(w->helpContext, "@(=)_nohelp");
    EXPECT_EQ(w->commandText, "::") << "the device prompt heads the command text";
    // Buffer: fixed lines blank (the last in 0xC800), data area filler, nothing sent yet.
    EXPECT_EQ(w->cells[0], (WinCell{' ', WIN_ATTR_LEFT_PANE}));
    EXPECT_EQ(w->cells[w->bufferWidth], (WinCell{' ', WIN_ATTR_LAST_FIXED_LINE}));
    EXPECT_EQ(w->cells[2 * w->bufferWidth + 3], (WinCell{WIN_GLYPH_FILLER, WIN_ATTR_FRAME}));
    EXPECT_EQ(w->sentLineTags[0], -1);

    WinRecord *plain = WIN_Create(WIN_CREATE_MARKS, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(plain->commandText, "") << "a window without fixed lines has no command text";
    EXPECT_EQ(plain->name, "W000");

    // Title parts larger than the fixed part are logged, not refused.
    EXPECT_TRUE(log_.Lines().empty());
    WIN_Create(WIN_CREATE_MARKS, 0, 1, 2, 0, nullptr);
    EXPECT_EQ(log_.Lines(), std::vector<std::string>{"warning: bad window geometry, call technical support"});
}

TEST_F(WindowTest, FindByCommandSkipsHiddenFrozenAndOnScreenWindows) {
    WinRecord *w = Open();
    WIN_SetWindowCommand(w, 2, 2, "::Data.dump 0x100");
    EXPECT_EQ(WIN_FindByCommand("Data.dump 0x100"), w);
    EXPECT_EQ(WIN_FindByCommand("Data.dump"), nullptr);
    w->stateByte = WIN_STATE_FROZEN;
    EXPECT_EQ(WIN_FindByCommand("Data.dump 0x100"), nullptr);
    w->stateByte = 0;
    w->creationFlags |= WIN_CREATE_ON_SCREEN;
    EXPECT_EQ(WIN_FindByCommand("Data.dump 0x100"), nullptr);
    w->creationFlags &= ~WIN_CREATE_ON_SCREEN;
    w->hidden = 1;
    EXPECT_EQ(WIN_FindByCommand("Data.dump 0x100"), nullptr);
    std::string longText(5000, 'x');
    WIN_SetWindowCommand(w, 0, 0, longText.c_str());
    EXPECT_EQ(w->commandText.size(), WIN_COMMAND_TEXT_SIZE - 1);
}

TEST_F(WindowTest, CellBuffersGrowByHalfAndKeepTheirContent) {
    WinRecord *w = Open(WIN_CREATE_MARKS, 0);
    ASSERT_EQ(w->bufferWidth, 100);
    ASSERT_EQ(w->bufferHeight, 32);
    w->cells[5 * w->bufferWidth + 7] = {'Q', 0x1000};
    WIN_ClampSize(w, 150, 40);
    WIN_RecomputeDataArea(w);
    ASSERT_TRUE(WIN_AllocateCells(w));
    EXPECT_EQ(w->bufferWidth, 225);
    EXPECT_EQ(w->bufferHeight, 60);
    EXPECT_EQ(w->cells[5 * w->bufferWidth + 7], (WinCell{'Q', 0x1000}));
    EXPECT_EQ(w->cells[5 * w->bufferWidth + 200], (WinCell{WIN_GLYPH_FILLER, WIN_ATTR_FRAME}));
    EXPECT_EQ(w->sent[0], (WinCell{WIN_CELL_CONTINUATION, WIN_CELL_CONTINUATION}));
    // A buffer that covers the area stays.
    WinCell *cells = w->cells;
    WIN_ClampSize(w, 20, 5);
    WIN_RecomputeDataArea(w);
    EXPECT_TRUE(WIN_AllocateCells(w));
    EXPECT_EQ(w->cells, cells);
}

TEST_F(WindowTest, OutputToAClosedWindowGoesNowhere) {
    WinRecord *w = Open();
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WIN_Close(w);
    // The sink targeted the freed cells; writes must be dropped, not stored (the sanitizer
    // build reports a write to freed memory).
    WIN_Sink().ops->PutString("after close");
    EXPECT_EQ(WIN_WindowCount(), 0);
}

TEST_F(WindowTest, CloseRunsTheHookAsCurrentWindowAndClosesTheChild) {
    WinRecord *parent = Open();
    parent->callbacks.closeHook = [](WinRecord *w) {
        g_trace.push_back("close " + w->name + (WIN_CurrentWindow() == w ? " current" : "") +
                          (w->minimised ? " minimised" : ""));
    };
    WinRecord *child = Open();
    child->callbacks.closeHook = [](WinRecord *w) { g_trace.push_back("close " + w->name); };
    parent->child = child;
    child->parent = parent;
    WinRecord *other = Open();
    WIN_SetCurrentWindow(other);
    WIN_Close(parent);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"close W000 current minimised", "close W001"}));
    EXPECT_EQ(WIN_WindowCount(), 1);
    EXPECT_EQ(WIN_CurrentWindow(), other) << "the previous current window comes back";
    EXPECT_EQ(g_deviceEvents, (std::vector<int>{-10, -10}));
}

TEST_F(WindowTest, KeepChildLeavesAResistingChildWithoutParent) {
    WinRecord *parent = Open();
    WinRecord *child = Open();
    parent->child = child;
    child->parent = parent;
    child->resist = 1;
    WIN_Delete(parent, true);
    ASSERT_TRUE(WIN_IsOpen(child));
    EXPECT_EQ(child->parent, nullptr);
}

TEST_F(WindowTest, ACloseHookErrorStillClosesTheWindow) {
    WinRecord *w = Open();
    w->callbacks.closeHook = [](WinRecord *) { WIN_ThrowError("#win_test"); };
    WinRecord *child = Open();
    w->child = child;
    child->parent = w;
    EXPECT_THROW(WIN_Close(w), HostErrorUnwind);
    EXPECT_EQ(WIN_WindowCount(), 0);
    EXPECT_EQ(WIN_CurrentWindow(), nullptr);
    // The screen stays usable: a new window and a display pass work.
    Open();
    EXPECT_NO_THROW(WIN_EncodeDisplayPass());
}

// Owner state that notes its end in the trace.
struct TracedState : WinOwnerState {
    explicit TracedState(std::string n) : name(std::move(n)) {}
    ~TracedState() override { g_trace.push_back("free " + name); }
    std::string name;
};
struct OtherState : WinOwnerState {};
bool g_hookThrows = false;

TEST_F(WindowTest, OwnerStateReadsBackOnlyAsItsOwnType) {
    auto state = std::make_unique<TracedState>("a");
    TracedState *given = state.get();
    WinRecord *w = WIN_Create(WIN_CREATE_MARKS, 0, 1, 0, 0, std::move(state));
    EXPECT_EQ(WIN_OwnerState<TracedState>(w), given);
    EXPECT_EQ(WIN_OwnerState<WinOwnerState>(w), given);
    EXPECT_EQ(WIN_OwnerState<OtherState>(w), nullptr);
    EXPECT_EQ(WIN_OwnerState<TracedState>(Open()), nullptr) << "a window without owner state";
    EXPECT_EQ(WIN_OwnerState<TracedState>(nullptr), nullptr);
}

TEST_F(WindowTest, OwnerStateIsFreedOnceAfterTheCloseHookHoweverTheWindowEnds) {
    const WinTag tag = WIN_MakeTag('O', 'W', 'N', 'R');
    struct Case {
        const char *how;
        void (*end)(WinRecord *w);
        std::vector<std::string> trace;
    } cases[] = {
        {"closed", [](WinRecord *w) { WIN_Close(w); }, {"hook a", "free a"}},
        {"close hook raises",
         [](WinRecord *w) {
             g_hookThrows = true;
             EXPECT_THROW(WIN_Close(w), HostErrorUnwind);
             g_hookThrows = false;
         },
         {"hook a", "free a"}},
        {"parent closed",
         [](WinRecord *w) {
             WinRecord *parent = Open();
             parent->child = w;
             w->parent = parent;
             WIN_Close(parent);
         },
         {"hook a", "free a"}},
        {"replaced by the same tag",
         [](WinRecord *) {
             WIN_CreateTagged(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr, WIN_MakeTag('O', 'W', 'N', 'R'));
         },
         {"hook a", "free a"}},
        {"window list reset", [](WinRecord *) { WIN_ResetWindowList(); }, {"free a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        WinRecord *w =
            WIN_CreateTagged(WIN_CREATE_MARKS, 0, 1, 0, 0, std::make_unique<TracedState>("a"), tag);
        WIN_Show();
        w->callbacks.closeHook = [](WinRecord *window) {
            const TracedState *state = WIN_OwnerState<TracedState>(window);
            g_trace.push_back(std::string("hook ") + (state ? state->name : "none"));
            if (g_hookThrows)
                WIN_ThrowError("#win_test");
        };
        g_trace.clear();
        c.end(w);
        EXPECT_EQ(g_trace, c.trace);
        WIN_ResetWindowList();
        EXPECT_EQ(g_trace, c.trace) << "freed once only";
        g_trace.clear();
    }
}

TEST_F(WindowTest, ReplacingCopiesTheViewAndClosesTheOldWindow) {
    CBF_SetHelpContext("@(=):data.dump");
    WinRecord *old = WIN_CreateReplacing(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr);
    WIN_Show();
    old->positionX = 40;
    old->viewState[1] = 7;
    old->callbacks.copyViewState = [](WinRecord *fresh, WinRecord *replaced) {
        g_trace.push_back("copy");
        fresh->viewState[1] = replaced->viewState[1];
    };
    old->callbacks.closeHook = [](WinRecord *) { g_trace.push_back("close old"); };
    WinRecord *fresh = WIN_CreateReplacing(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr);
    EXPECT_EQ(WIN_ReplacedWindow(), old);
    WIN_Show();
    CBF_SetHelpContext("");
    EXPECT_EQ(g_trace, (std::vector<std::string>{"copy", "close old"}));
    EXPECT_EQ(WIN_WindowCount(), 1);
    EXPECT_EQ(WIN_ReplacedWindow(), nullptr);
    EXPECT_EQ(fresh->positionX, 40);
    EXPECT_EQ(fresh->viewState[1], 7);
    EXPECT_EQ(fresh->hidden, 0);
}

TEST_F(WindowTest, GluedWindowSitsBelowItsPredecessorSixLinesHigh) {
    WIN_SetWindowPrefix(WIN_PREFIX_GLUE, 0);
    WinRecord *first = Open();
    first->positionX = 10;
    first->positionY = 20;
    first->clientHeight = 300;
    WinRecord *second = Open();
    EXPECT_EQ(second->positionX, 10);
    EXPECT_EQ(second->positionY, 320);
    EXPECT_EQ(second->height, 6);
    EXPECT_EQ(second->width, first->width);
    EXPECT_EQ(second->commandText, "::wg.");
}

TEST_F(WindowTest, ListOrderForThePage) {
    WinRecord *minimised = Open();
    WinRecord *background = Open();
    WinRecord *normal = Open();
    const int page = WIN_CreatePage(nullptr);
    EXPECT_STREQ(WIN_PageName(page), "P001");
    WIN_SelectPage(page, false);
    WinRecord *onPage = Open();
    WIN_SelectPage(0, false);
    EXPECT_EQ(onPage->hidden, 1);
    minimised->minimised = 1;
    background->background = 1;
    WIN_MoveToFrontQuiet(minimised);
    WIN_SortWindowsForPage();
    EXPECT_EQ(WIN_WindowAt(0), normal);
    EXPECT_EQ(WIN_WindowAt(1), background);
    EXPECT_EQ(WIN_WindowAt(2), minimised);
    EXPECT_EQ(WIN_WindowAt(3), onPage);
    // A resisting window follows the page change.
    normal->resist = 1;
    WIN_SelectPage(page, false);
    EXPECT_EQ(normal->page, page);
    EXPECT_EQ(normal->hidden, 0);
    EXPECT_EQ(background->hidden, 1);
}

TEST_F(WindowTest, PagesAreLimitedAndNamed) {
    while (WIN_PageCount() < WIN_MAX_PAGES)
        ASSERT_GE(WIN_CreatePage(nullptr), 0);
    EXPECT_EQ(WIN_CreatePage("X"), -1);
    WIN_RenamePage(3, std::string(100, 'n').c_str());
    EXPECT_EQ(std::string(WIN_PageName(3)).size(), WIN_NAME_SIZE - 1);
    EXPECT_EQ(WIN_FindPage("P005"), 5);
    WIN_DeletePage(2);
    EXPECT_EQ(WIN_FindPage("P005"), 4);
    EXPECT_EQ(WIN_FindPage("nothing"), -1);
}

int g_firstRuns = 0, g_secondRuns = 0;

TEST_F(WindowTest, TimersRunWhenDueAndUnhookWhenDone) {
    g_firstRuns = g_secondRuns = 0;
    WIN_StartTimer([] { ++g_firstRuns; }, 0);
    WIN_StartTimer([] { ++g_secondRuns; }, 1000000);
    WIN_RunEventHooks();
    EXPECT_EQ(g_firstRuns, 1);
    EXPECT_EQ(g_secondRuns, 0);
    WIN_RunEventHooks();
    EXPECT_EQ(g_firstRuns, 1) << "a one-shot timer runs once";
    EXPECT_GT(WIN_RunTimers(), 0);
}

std::uint64_t g_fakeMs = 0;

TEST_F(WindowTest, ATimerStartedJustBeforeTheClockTickedStillRunsFirst) {
    g_fakeMs = 5000;
    HOST_SetTimeSource(nullptr, 0, [] { return g_fakeMs; });
    g_firstRuns = g_secondRuns = 0;
    WIN_StartTimer([] { ++g_firstRuns; }, 0);
    ++g_fakeMs; // the clock moves on between the two starts: the first timer is already overdue
    WIN_StartTimer([] { ++g_secondRuns; }, 1000);
    WIN_RunEventHooks();
    HOST_SetTimeSource(nullptr, 0, nullptr);
    EXPECT_EQ(g_firstRuns, 1);
    EXPECT_EQ(g_secondRuns, 0);
}

TEST_F(WindowTest, FullHookListIsRefusedWithAFatalReport) {
    // Distinct functions: a table of captureless lambdas made from a template.
    static std::vector<WinHookFn> hooks;
    hooks.clear();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (hooks.push_back([] { (void)I; }), ...);
    }
    (std::make_index_sequence<WIN_MAX_EVENT_HOOKS + 1>{});
    for (int i = 0; i < WIN_MAX_EVENT_HOOKS; ++i)
        ASSERT_EQ(WIN_HookEvent(hooks[static_cast<std::size_t>(i)]), 1);
    EXPECT_EQ(WIN_HookEvent(hooks[0]), 0) << "already present";
    EXPECT_EQ(WIN_HookEvent(hooks.back()), 0);
    EXPECT_NE(std::string(HOST_LastFatalMessage()).find("hooking up event"), std::string::npos);
    EXPECT_EQ(WIN_UnhookEvent(hooks[0]), 1);
    EXPECT_EQ(WIN_UnhookEvent(hooks[0]), 0);
}

} // namespace
