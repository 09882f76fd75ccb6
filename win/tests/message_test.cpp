#include "win/message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "emu/services.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "host/error.h"
#include "host/eventlist.h"
#include "host/messages.h"
#include "win/input/events.h"
#include "win/output/cells.h"

namespace {

using Lines = std::vector<std::string>;

std::uint64_t g_tick = 0;
std::uint64_t FakeTick() {
    return g_tick;
}

std::vector<std::string> g_soundRequests;
void SoundDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    const std::uint16_t length = HOST_GetU16(request);
    g_soundRequests.emplace_back(reinterpret_cast<const char *>(request + 2), length);
    HOST_SetDriverReply(reply, nullptr, 0);
}

class MessageLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        CBF_Reset();
        WIN_ResetMessages();
        HOST_MessagesReset();
        EMU_Reset();
        g_soundRequests.clear();
        g_tick = 1000;
        HOST_SetTimeSource(nullptr, 0, FakeTick);
    }
    void TearDown() override {
        HOST_GetDriverSlot(HDRV_SLOT_SOUND)->handler = savedSound;
        HOST_SetTimeSource(nullptr, 0, nullptr);
        EMU_Reset();
        WIN_ResetMessages();
        HOST_MessagesReset();
        CBF_Reset();
    }
    static Lines Area0() {
        Lines lines;
        for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
            lines.emplace_back(AREA_Line(0, i));
        return lines;
    }
    static std::string Cells() {
        int n = 0;
        const WinCell *cells = WIN_MessageCells(&n);
        std::string text;
        for (int i = 0; i < n; ++i)
            text += static_cast<char>(cells[i].code);
        return text;
    }
    HostDriverFn savedSound = HOST_GetDriverSlot(HDRV_SLOT_SOUND)->handler;
};

TEST_F(MessageLineTest, WritersSetLevelAttributeHelpAndAreaEcho) {
    struct Case {
        void (*write)(const char *);
        int level;
        unsigned attribute;
        const char *help;
        bool toArea;
        int errorKind;
    } const cases[] = {
        {WIN_PrintInfo, 64, 0x8000, "", true, 0},
        {WIN_PrintWarning, 64, 0x8900, "", true, 0},
        {WIN_PrintInfoNoArea, 64, 0x8000, "", false, 0},
        {WIN_PrintNote, 32, 0x8000, "", true, 0},
        {WIN_PrintNoteHighlighted, 32, 0x8900, "", true, 0},
        {WIN_ShowFatalError, 16, 0x8500, "@(=)_win_fatalerror", true, 2},
        {WIN_ShowFatalErrorNoArea, 16, 0x8500, "@(=)_noinfo", false, 2},
        {WIN_ShowSevereError, 24, 0x8D00, "@(=)_win_fatalerror", true, 1},
        {WIN_ShowSevereErrorNoArea, 24, 0x8D00, "@(=)_noinfo", false, 1},
    };
    for (const Case &c : cases) {
        WIN_ResetMessages();
        c.write("the text");
        const WinMessageLine &line = WIN_MessageState();
        SCOPED_TRACE(c.level);
        EXPECT_EQ(line.level, c.level);
        EXPECT_EQ(line.attribute, c.attribute);
        EXPECT_STREQ(line.helpContext, c.help);
        EXPECT_EQ(line.errorShown, c.errorKind);
        EXPECT_EQ(Cells(), "the text");
        EXPECT_EQ(Area0(), c.toArea ? Lines{"the text"} : Lines{});
    }
}

TEST_F(MessageLineTest, ErrorsOutrankNotesButNotInfo) {
    WIN_ShowFatalError("broken");
    // A note leaves the error on the line and still reaches the AREA.
    WIN_PrintNote("just a note");
    EXPECT_STREQ(WIN_MessageState().text, "broken");
    EXPECT_EQ(Area0(), (Lines{"broken", "just a note"}));
    // The gate refuses notes and refusable levels while an error is shown.
    EXPECT_EQ(WIN_SetMessageLevel(nullptr, WIN_MSG_NOTE, nullptr), 0);
    EXPECT_EQ(WIN_SetMessageLevel(nullptr, WIN_MSG_INFO | WIN_MSG_REFUSABLE, nullptr), 0);
    EXPECT_EQ(WIN_SetMessageLine("status", WIN_MSG_NOTE, false, 0, WIN_ATTR_TEXT), 0);
    EXPECT_EQ(WIN_SetMessageLine("echoed", WIN_MSG_NOTE, true, 0, WIN_ATTR_TEXT), 0);
    EXPECT_EQ(Area0(), (Lines{"broken", "just a note", "echoed"}));
    EXPECT_EQ(WIN_MessageState().level, WIN_MSG_FATAL);
    // Info replaces it.
    WIN_PrintInfo("fine again");
    EXPECT_EQ(WIN_MessageState().level, WIN_MSG_INFO);
    EXPECT_EQ(Cells(), "fine again");
    // Cleared only for levels in the mask.
    EXPECT_EQ(WIN_ClearMessageState(WIN_MSG_ERROR), WIN_MSG_INFO);
    EXPECT_EQ(WIN_MessageState().level, WIN_MSG_INFO);
    WIN_ClearMessageState(-1);
    EXPECT_EQ(WIN_MessageState().level, 0);
    EXPECT_EQ(Cells(), "");
}

TEST_F(MessageLineTest, SetMessageLineTextsAreCutControlsShownSafelyAndEchoed) {
    const std::string longText(5000, 'x');
    EXPECT_EQ(WIN_SetMessageLine(longText.c_str(), WIN_MSG_INFO, false, 0, WIN_ATTR_TEXT), 1);
    int n = 0;
    WIN_MessageCells(&n);
    EXPECT_EQ(n, WIN_MESSAGE_CELLS);

    EXPECT_EQ(WIN_SetMessageLine("a\x01"
                                 "b\tc",
                                 WIN_MSG_INFO, true, 0, WIN_ATTR_TEXT),
              0); // to AREA: 0
    EXPECT_EQ(Cells(), "a?b c");
    EXPECT_EQ(Area0(), (Lines{"a?b c"}));
    EXPECT_STREQ(WIN_MessageState().helpContext, "");
    WIN_SetMessageLine("bad", WIN_MSG_ERROR, false, 0, WIN_ATTR_ERROR);
    EXPECT_STREQ(WIN_MessageState().helpContext, "@(=)_noinfo");
}

TEST_F(MessageLineTest, ThrowErrorShowsTheMessageAndUnwindsToTheRecoveryPoint) {
    struct Arg {
        const char *format;
        bool reached;
    };
    Arg withText{"#win_tmareas", false};
    EXPECT_FALSE(CBF_CallWithErrorTrap(
        [](void *p) {
            auto *arg = static_cast<Arg *>(p);
            WIN_ThrowError(arg->format);
            arg->reached = true;
        },
        &withText));
    EXPECT_FALSE(withText.reached);
    EXPECT_STREQ(WIN_MessageState().text, "#win_tmareas");
    EXPECT_NE(WIN_MessageState().level & WIN_MSG_ERROR, 0);

    WIN_ResetMessages();
    try {
        WIN_ThrowErrorF(nullptr);
        FAIL() << "returned";
    } catch (const HostErrorUnwind &e) {
        EXPECT_EQ(e.Id(), "");
    }
    EXPECT_EQ(WIN_MessageState().level, 0); // nothing shown
    EXPECT_EQ(Area0(), Lines{});

    try {
        WIN_ThrowErrorF("!!value %d out of range", 42);
        FAIL() << "returned";
    } catch (const HostErrorUnwind &e) {
        EXPECT_EQ(e.Id(), "!!value 42 out of range");
    }
    EXPECT_EQ(Area0(), Lines{"value 42 out of range"});
}

TEST_F(MessageLineTest, BreakPollingHonoursDeadlinesAndTheBreakRequest) {
    EXPECT_EQ(WIN_PollBreak(), 0);
    WIN_SetBreakDeadline(HOST_MillisecondsSinceStart() + 50);
    EXPECT_EQ(WIN_PollBreak(), 0);
    g_tick += 60;
    EXPECT_EQ(WIN_PollBreak(), 1);
    EXPECT_EQ(WIN_PollBreakSimple(), 0); // the simple form ignores deadlines
    WIN_SetBreakDeadline(0);

    WIN_SetOneShotBreakDeadline(HOST_MillisecondsSinceStart() + 10);
    g_tick += 10;
    EXPECT_EQ(WIN_PollBreak(), 1);
    EXPECT_TRUE(WIN_TimedOut());
    EXPECT_EQ(WIN_PollBreak(), 0); // one-shot: cleared when reached
    WIN_ClearTimedOut();

    // The break key during a long operation: the keys queued behind it are dropped, the event
    // after them stays.
    const std::uint16_t events[] = {0x4241, 0x4242, WIN_EVENT_REPAINT, 1, 2, 3, 4, 5};
    HOST_AppendEvents(events, std::size(events));
    WIN_RequestBreak();
    EXPECT_EQ(WIN_PollBreakSimple(), 1);
    EXPECT_FALSE(WIN_BreakRequested());
    ASSERT_EQ(HOST_EventCount(), 6u);
    EXPECT_EQ(HOST_PeekEvent(), WIN_EVENT_REPAINT);
    EXPECT_EQ(WIN_PollBreakSimple(), 0);

    // Keys with nothing behind them stay queued.
    EMU_Reset();
    const std::uint16_t keys[] = {0x4241, 0x4242};
    HOST_AppendEvents(keys, std::size(keys));
    WIN_RequestBreak();
    EXPECT_EQ(WIN_PollBreak(), 1);
    EXPECT_EQ(HOST_EventCount(), 2u);
}

TEST_F(MessageLineTest, RefreshTimersAndKeepAlive) {
    WIN_StartRefreshTimer(0);
    EXPECT_FALSE(WIN_RefreshDue());
    g_tick += 20;
    EXPECT_FALSE(WIN_RefreshDue()); // mode 0 needs both deadlines
    g_tick += 80;
    EXPECT_TRUE(WIN_RefreshDue());

    WIN_StartRefreshTimer(1);
    g_tick += 20;
    EXPECT_FALSE(WIN_RefreshDue()); // nothing pending after deadline A
    WIN_RequestBreak();
    EXPECT_TRUE(WIN_RefreshDue());
}

TEST_F(MessageLineTest, BeepsAtMostOnceEvery500Milliseconds) {
    HOST_GetDriverSlot(HDRV_SLOT_SOUND)->handler = nullptr;
    WIN_Beep(); // no sound driver: nothing, and the interval does not start
    HOST_GetDriverSlot(HDRV_SLOT_SOUND)->handler = SoundDriver;
    WIN_ShowFatalError("one");
    g_tick += 100;
    WIN_ShowFatalError("two");
    ASSERT_EQ(g_soundRequests.size(), 1u);
    EXPECT_EQ(g_soundRequests[0], std::string("\x10\x05\x0d", 3));
    g_tick += 500;
    WIN_Beep();
    EXPECT_EQ(g_soundRequests.size(), 2u);
}

TEST_F(MessageLineTest, OnOffStateAndEntryLabels) {
    static int handlerCalls = 0;
    static auto handler = [](std::intptr_t) { return ++handlerCalls; };
    static CBF_entry inner[] = {
        {CBF_TYPECOMMAND, "B", "BETA", "Beta", 2, handler, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    static CBF_entry table[] = {
        {CBF_TYPECOMMAND | CBF_FLAGDISABLED, "A", "ALPHA", "Alpha", 2, handler, nullptr, nullptr},
        {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(inner), nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    EXPECT_EQ(CBF_FindEntryByHandler(table, handler, 2, -1), &inner[0]); // disabled one skipped
    EXPECT_EQ(CBF_FindEntryByHandler(table, nullptr, 3, -1), nullptr);
    char buffer[64];
    EXPECT_TRUE(WIN_FormatEntryLabel(buffer, sizeof buffer, "mode ", table, 2));
    EXPECT_STREQ(buffer, "mode Beta");
    EXPECT_FALSE(WIN_FormatEntryLabel(buffer, sizeof buffer, "mode ", table, 7));
}

} // namespace
