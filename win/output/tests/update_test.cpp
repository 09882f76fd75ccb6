#include "win/output/update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/device.h"
#include "emu/services.h"
#include "host/error.h"
#include "remote/devevents.h"
#include "win/displaylist.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

std::vector<std::uint8_t> g_block(1 << 20);
std::vector<std::uint8_t> g_lists; // every block handed over, one after the other
int g_listCount = 0;
std::uint8_t *OpenBlock() {
    return g_block.data();
}
void SendBlock(std::size_t length) {
    g_lists.insert(g_lists.end(), g_block.begin() + 2,
                   g_block.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    ++g_listCount;
}
void ReleaseBlock() {}

std::vector<std::string> g_calls;
std::vector<int> g_deviceEvents;
int g_result = 1;

void NoteDeviceEvent(DeviceDescriptor *device, int code) {
    if (device == CBF_HostDevice())
        g_deviceEvents.push_back(code);
}

int Record(WinRecord *w) {
    g_calls.push_back(w->name);
    return g_result;
}

void BusyWait(std::uint32_t ms) {
    const std::uint32_t end = EMU_TimeNowMs() + ms;
    while (!EMU_TimeReached(end)) {
    }
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    static void ResetAll() {
        WIN_ResetWindowList();
        WIN_ResetUpdatePass();
        WIN_ResetSink();
        WIN_ResetDisplayList();
        static const WinDisplayBlockIo io{OpenBlock, SendBlock, ReleaseBlock, (1 << 20) - 2, 16384};
        WIN_SetDisplayBlockIo(&io);
        WIN_SetWindowPrefix(0, 0);
        HOST_ResetDeviceNotifyHandlers();
        HOST_SetDeviceNotifyHandler(CBF_HostDevice(), NoteDeviceEvent);
        g_lists.clear();
        g_listCount = 0;
        g_calls.clear();
        g_deviceEvents.clear();
        g_result = 1;
    }
    // A shown window whose definition the driver has acknowledged.
    static WinRecord *Open(int (*update)(WinRecord *) = Record) {
        WinRecord *w = WIN_Create(WIN_CREATE_MARKS, 0, 0, 0, 0, nullptr);
        w->callbacks.update = update;
        WIN_Show();
        w->definitionPending = 0;
        return w;
    }
};

TEST_F(UpdateTest, ResultOfTheUpdateCallbackDecidesWhatIsSentAndKept) {
    struct Case {
        int result;
        std::uint32_t flagsAfter;
        int updateAgain;
        bool anotherPass;
        int callsInTwoPasses;
    } const cases[] = {
        {1, 0x20800, 0, false, 1},  // changed: low flags cleared, cells ready
        {7, 0x20800, 0, false, 1},  // any other value counts as changed
        {0, 0x2000E, 0, false, 2},  // nothing to send: flags kept, asked again
        {-1, 0x2080E, 0, false, 2}, // send as is: the low flags stay
        {4, 0x2080E, 1, true, 2},   // send and update again
    };
    for (const Case &c : cases) {
        ResetAll();
        g_result = c.result;
        WinRecord *w = Open();
        ASSERT_EQ(w->updateFlags, 0x2000Eu);
        WIN_UpdatePass();
        EXPECT_EQ(w->updateFlags, c.flagsAfter) << c.result;
        EXPECT_EQ(w->updateAgain, c.updateAgain) << c.result;
        EXPECT_EQ(WIN_AnotherPassRequested(), c.anotherPass) << c.result;
        WIN_UpdatePass();
        EXPECT_EQ(static_cast<int>(g_calls.size()), c.callsInTwoPasses) << c.result;
    }
}

TEST_F(UpdateTest, PeriodicHooksRunBeforeUpdatesInListOrder) {
    for (int i = 0; i < 2; ++i) {
        WinRecord *w = Open();
        w->callbacks.periodicHook = [](WinRecord *window) { g_calls.push_back("hook " + window->name); };
    }
    WIN_UpdatePass();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"hook W001", "hook W000", "W001", "W000"}));
}

TEST_F(UpdateTest, SlowPeriodicWindowsAreServedOnePerPassInTurn) {
    static bool slow = false;
    slow = false;
    for (int i = 0; i < 3; ++i) {
        WinRecord *w = Open([](WinRecord *window) {
            g_calls.push_back(window->name);
            if (slow)
                BusyWait(30);
            return 1;
        });
        w->callbacks.periodicHook = [](WinRecord *) { WIN_MarkForPeriodicUpdate(nullptr, 0); };
    }
    WIN_UpdatePass(); // the first update of every window is not periodic
    ASSERT_EQ(g_calls.size(), 3u);
    g_calls.clear();
    slow = true;
    for (int pass = 0; pass < 4; ++pass)
        WIN_UpdatePass();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"W002", "W001", "W000", "W002"}));
    slow = false;
    // Quick ones are all served in one pass, whatever the starting point.
    g_calls.clear();
    WIN_UpdatePass();
    EXPECT_EQ(g_calls.size(), 3u);
}

TEST_F(UpdateTest, PeriodicUpdatesPauseDuringANestedWait) {
    WinRecord *w = Open();
    WIN_UpdatePass();
    g_calls.clear();
    w->callbacks.periodicHook = [](WinRecord *) { WIN_MarkForPeriodicUpdate(nullptr, 0); };
    WIN_SetNestedWait(1);
    WIN_UpdatePass();
    EXPECT_TRUE(g_calls.empty());
    WIN_SetNestedWait(0);
    WIN_UpdatePass();
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(UpdateTest, FreezePrefixUpdatesOnceThenFreezes) {
    WIN_SetWindowPrefix(WIN_PREFIX_FREEZE, 0);
    WinRecord *w = Open();
    WIN_SetWindowPrefix(0, 0);
    WIN_UpdatePass();
    EXPECT_EQ(w->stateByte, WIN_STATE_FROZEN);
    w->updateFlags |= 0x04;
    WIN_UpdatePass();
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_deviceEvents, (std::vector<int>{HOST_DEVICE_EVENT_WINDOW_FROZEN}));
}

TEST_F(UpdateTest, AnErrorInAnUpdateLeavesTheWindowsConsistent) {
    static int failures = 0;
    failures = 1;
    WinRecord *failing = Open([](WinRecord *w) {
        g_calls.push_back(w->name);
        WIN_SelectOutputArea(WIN_AREA_BODY);
        WIN_Sink().ops->PutString("half");
        if (failures > 0) {
            --failures;
            WIN_ThrowError("#win_testfailure");
        }
        return 1;
    });
    WinRecord *front = Open();
    EXPECT_THROW(WIN_UpdatePass(), HostErrorUnwind);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"W001", "W000"}));
    EXPECT_EQ(failing->updateFlags & WIN_UPDATE_NEEDED, 0x0Eu) << "still to be updated";
    EXPECT_NO_THROW(WIN_EncodeDisplayPass());
    // The next turn completes the work.
    WIN_UpdatePass();
    EXPECT_EQ(failing->updateFlags & 0xFFFF, WIN_UPDATE_SEND);
    EXPECT_EQ(front->updateFlags & WIN_UPDATE_NEEDED, 0u);
}

TEST_F(UpdateTest, AWindowClosedByItsOwnUpdateEndsCleanly) {
    Open();
    Open([](WinRecord *w) {
        g_calls.push_back("closing " + w->name);
        WIN_Close(w);
        return 1;
    });
    WIN_UpdatePass();
    EXPECT_EQ(WIN_WindowCount(), 1);
    EXPECT_EQ(g_calls.front(), "closing W001");
    EXPECT_NO_THROW(WIN_EncodeDisplayPass());
}

TEST_F(UpdateTest, ScrollBarsAreScaledToSixteenBits) {
    struct Case {
        bool vertical;
        int total, position, visible;
        int expected[4]; // total, position, visible, shift (shift -1: not stored)
    } const cases[] = {
        {false, 100, 0, 100, {-2, 0, 0, -1}},
        {false, 0, 0, 10, {-1, 0, 0, -1}},
        {false, 100, 150, 20, {1000, 667, 333, 0}},
        {false, 100000, 50000, 50, {25000, 12500, 12, 2}},
        {true, 70000, 0, 1, {17501, 0, 1, 2}},
        {false, 70000, 0, 1, {17500, 0, 1, 2}},
        {true, 100, -20, 10, {1000, 0, 333, 0}}, // nothing to show: a third
        {true, 100, -20, 50, {100, 0, 30, 0}},   // partly above the start
        {true, 100, 70, 30, {100, 70, 30, 0}},   // at the end
        {true, 100, 69, 30, {100, 69, 30, 0}},
        {true, 1000000, 1, 10, {31251, 1, 1, 5}},           // a scrolled view never shows its bar at the top
        {false, 1000000, 999968, 31, {31250, 31248, 1, 5}}, // nor one short of the end at the end
        {true, 1 << 30, 1 << 29, 1 << 20, {32768 / 2, 8192, 16, 16}},
    };
    WinRecord *w = Open();
    for (const Case &c : cases) {
        for (int k = 0; k < 2; ++k) {
            w->scrollBar[k][0] = 0;
            w->scrollBar[k][1] = w->scrollBar[k][2] = 0;
            w->scrollBar[k][3] = -1;
        }
        if (c.vertical)
            WIN_SetVScrollBar(c.total, c.position, c.visible);
        else
            WIN_SetHScrollBar(c.total, c.position, c.visible);
        const int *bar = w->scrollBar[c.vertical ? 1 : 0];
        EXPECT_EQ(bar[0], c.expected[0]) << c.total << "/" << c.position << "/" << c.visible;
        if (c.expected[0] >= 0) {
            EXPECT_EQ(bar[1], c.expected[1]) << c.total << "/" << c.position << "/" << c.visible;
            EXPECT_EQ(bar[2], c.expected[2]) << c.total << "/" << c.position << "/" << c.visible;
            EXPECT_EQ(bar[3], c.expected[3]) << c.total << "/" << c.position << "/" << c.visible;
        }
    }
}

// A display routine that redraws all its lines every time; one of them can be changed.
int g_changedLine = -1;
int DrawLines(WinRecord *w) {
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WinSinkState &sink = WIN_Sink();
    sink.attribute = WIN_MakeAttribute(0);
    for (int line = 0; line < 10; ++line) {
        char text[40];
        if (line == g_changedLine && w->windowNumber == 1)
            std::snprintf(text, sizeof text, "CHANGED-%d", line);
        else
            std::snprintf(text, sizeof text, "row-%d-w%d", line, w->windowNumber);
        sink.ops->SetCursor(0, line);
        sink.ops->PutString(text);
        WIN_BlankToLineEnd(' ', 0);
    }
    sink.ops->SetCursor(0, 10);
    WIN_BlankRemainingLines();
    return 1;
}

bool Contains(const std::vector<std::uint8_t> &bytes, const std::string &text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST_F(UpdateTest, OnlyChangedCellsReachTheDisplayList) {
    g_changedLine = -1;
    for (int i = 0; i < 3; ++i)
        Open(DrawLines);
    WIN_UpdatePass();
    WIN_EncodeDisplayPass();
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(Contains(g_lists, "row-9-w" + std::to_string(n))) << "first pass sends everything";

    // A pass in which every window redraws the same text sends no window lines at all.
    g_lists.clear();
    for (int i = 0; i < WIN_WindowCount(); ++i)
        WIN_WindowAt(i)->updateFlags |= 0x04;
    WIN_UpdatePass();
    WIN_EncodeDisplayPass();
    EXPECT_EQ(std::count(g_lists.begin(), g_lists.end(), 0x1F), 0);

    g_changedLine = 4;
    g_lists.clear();
    for (int i = 0; i < WIN_WindowCount(); ++i)
        WIN_WindowAt(i)->updateFlags |= 0x04;
    WIN_UpdatePass();
    WIN_EncodeDisplayPass();
    EXPECT_TRUE(Contains(g_lists, "CHANGED-4"));
    EXPECT_FALSE(Contains(g_lists, "row-")) << "unchanged lines are not sent again";
    EXPECT_EQ(std::count(g_lists.begin(), g_lists.end(), 0x1F), 1) << "one window's line op";
}

TEST_F(UpdateTest, WindowMessageReplacesTheVisibleContent) {
    WinRecord *w = Open(DrawLines);
    WIN_UpdatePass();
    WIN_ShowWindowMessage(w, "no data", 1);
    EXPECT_EQ(w->stateByte, WIN_STATE_MESSAGE_PENDING) << "drawn at the next full redraw";
    WIN_ShowWindowMessage(w, "no data", 0);
    EXPECT_EQ(w->cells[0], (WinCell{'n', WIN_ATTR_WINDOW_MESSAGE}));
    EXPECT_EQ(w->cells[7], (WinCell{' ', WIN_ATTR_WINDOW_MESSAGE}));
    EXPECT_EQ(w->cells[w->bufferWidth].code, static_cast<std::uint32_t>(' '))
        << "the old second line is gone";
    // The next update clears the shown-message state.
    w->updateFlags |= 0x04;
    WIN_UpdatePass();
    EXPECT_EQ(w->stateByte & WIN_STATE_MESSAGE_SHOWN, 0);
}

} // namespace

TEST_F(UpdateTest, AnErrorStaysOnTheMessageLineUntilTheUserActs) {
    WIN_SetMessageLine("bad value", WIN_MSG_ERROR, false, 0, WIN_ATTR_ERROR);
    WIN_UpdatePass();
    WIN_UpdatePass();
    EXPECT_EQ(WIN_MessageState().level & WIN_MSG_ERROR, WIN_MSG_ERROR) << "held until the user acts";
    WIN_ReleaseMessageHold();
    WIN_UpdatePass();
    EXPECT_EQ(WIN_MessageState().level, 0);
    // A note is no error: nothing holds it against the pass's clearing of errors, and the pass
    // does not touch it either.
    WIN_PrintInfo("note");
    WIN_UpdatePass();
    EXPECT_EQ(WIN_MessageState().level, WIN_MSG_INFO);
}
