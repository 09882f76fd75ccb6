#include "win/input/pointer.h"

#include "win/displaylist.h"
#include "win/marks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Display requests sent to the screen.
struct Capture {
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(1 << 16);
    std::vector<std::vector<std::uint8_t>> sent;
};
Capture g_cap;
std::uint8_t *CaptureOpen() {
    return g_cap.block.data();
}
void CaptureSend(std::size_t length) {
    g_cap.sent.emplace_back(g_cap.block.begin() + 2,
                            g_cap.block.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}
void CaptureRelease() {}

// The event callback's log and its answers.
std::vector<int> g_codes;
std::vector<int> g_takes; // codes the callback takes (answers 1)
std::vector<int> g_verticalAtWheel;
int RecordEvent(WinRecord *, int code) {
    g_codes.push_back(code);
    if (code == WIN_EV_WHEEL)
        g_verticalAtWheel.push_back(WIN_ScrollDeltas()[1]);
    for (int t : g_takes)
        if (t == code)
            return 1;
    return 0;
}

class PointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const WinDisplayBlockIo io{CaptureOpen, CaptureSend, CaptureRelease, 60000, 1024};
        WIN_SetDisplayBlockIo(&io);
        WIN_ResetDisplayList();
        WIN_ResetWindowList();
        WIN_ResetMarks();
        WIN_ResetPointer();
        g_cap.sent.clear();
        g_codes.clear();
        g_takes.clear();
        g_verticalAtWheel.clear();
    }
    void TearDown() override {
        WIN_ResetPointer();
        WIN_ResetMarks();
        WIN_ResetWindowList();
        WIN_ResetDisplayList();
        WIN_SetDisplayBlockIo(nullptr);
    }
    // A list window: 2 fixed columns, 1 fixed line, 20 x 10 data cells of 8 x 16 pixels, content
    // 60 columns x 200 lines, the default scroll callback.
    WinRecord &MakeWindow(int number = 4, std::uint32_t flags = WIN_CREATE_MARKS) {
        windows.push_back(std::make_unique<WinRecord>());
        WinRecord &w = *windows.back();
        w.windowNumber = number;
        w.creationFlags = flags;
        w.fixedColumns = w.shownFixedColumns = 2;
        w.fixedLines = w.shownFixedLines = 1;
        w.width = 22;
        w.height = 11;
        w.cellWidth = 8;
        w.cellHeight = 16;
        WIN_RecomputeDataArea(&w);
        WIN_SetupCellBuffers(w, w.width, w.height);
        w.contentWidth = 60;
        w.contentHeight = 200;
        w.callbacks.scroll = WIN_DefaultScroll;
        w.callbacks.event = RecordEvent;
        WIN_ListAddFront(&w);
        return w;
    }
    // Pixel position of a data cell (column, line relative to the data area).
    static int X(const WinRecord &w, int column) { return (column + w.shownFixedColumns) * w.cellWidth + 1; }
    static int Y(const WinRecord &w, int line) { return (line + w.shownFixedLines) * w.cellHeight + 1; }
    static void Put(WinRecord &w, int column, int line, const char *text) {
        for (; *text; ++text)
            w.cells[line * w.bufferWidth + column++] = {static_cast<std::uint32_t>(*text), 0x0400};
    }
    std::vector<std::unique_ptr<WinRecord>> windows;
};

TEST_F(PointerTest, ScrollActionsOnTwoHundredLinesAreClampedAtBothEnds) {
    struct Case {
        int startLine, action, amount, line;
    };
    const Case cases[] = {
        {0, 0x02, 3, 3},     {0, 0x08, 3, 0},     // a line step cannot pass the start
        {188, 0x02, 5, 190}, {190, 0x02, 1, 190}, // nor the end (200 - 10 lines)
        {0, 0x12, 1, 8},     {50, 0x18, 2, 34},   // pages of 10 - 2 lines
        {10, 0x22, 0, 190},  {150, 0x28, 0, 0},   // to the end, to the start
        {100, 0x58, 4, 96},  {100, 0x62, 1, 108}, // the second group
        {100, 0x5A, 9, 100}, {100, 0x99, 9, 100}, // no deltas; unknown actions
    };
    for (const Case &c : cases) {
        WinRecord &w = MakeWindow();
        w.viewState[1] = c.startLine;
        WIN_HandleScrollEvent(&w, c.action, c.amount);
        EXPECT_EQ(w.viewState[1], c.line) << std::hex << c.action << std::dec << " from " << c.startLine;
        WIN_ResetWindowList();
    }

    WinRecord &w = MakeWindow();
    WIN_HandleScrollEvent(&w, 0x21, 0);
    EXPECT_EQ(w.viewState[0], 40);
    WIN_HandleScrollEvent(&w, 0x14, 1);
    EXPECT_EQ(w.viewState[0], 22);
    WIN_HandleScrollEvent(&w, 0x24, 0);
    EXPECT_EQ(w.viewState[0], 0);
    // A frozen window does not scroll.
    w.stateByte = WIN_STATE_FROZEN;
    WIN_HandleScrollEvent(&w, 0x02, 5);
    EXPECT_EQ(w.viewState[1], 0);
}

TEST_F(PointerTest, WheelIsOfferedToTheWindowFirst) {
    WinRecord &w = MakeWindow();
    WIN_HandleScrollEvent(&w, 0x34, 240);
    EXPECT_EQ(g_verticalAtWheel, std::vector<int>{2});
    EXPECT_EQ(w.viewState[1], 6);
    g_takes = {WIN_EV_WHEEL};
    WIN_HandleScrollEvent(&w, 0x34, -240);
    EXPECT_EQ(w.viewState[1], 6);
    // The second group is offered as action + 432.
    g_codes.clear();
    g_takes = {0x52 + 432};
    WIN_HandleScrollEvent(&w, 0x52, 4);
    EXPECT_EQ(g_codes, std::vector<int>{0x52 + 432});
    EXPECT_EQ(w.viewState[1], 6);
}

TEST_F(PointerTest, PageStepIsAtLeastOneLine) {
    WinRecord &w = MakeWindow();
    w.height = 2; // one data line
    WIN_RecomputeDataArea(&w);
    WIN_HandleScrollEvent(&w, 0x12, 1);
    EXPECT_EQ(w.viewState[1], 1);
    WIN_HandleScrollEvent(&w, 0x18, 1);
    EXPECT_EQ(w.viewState[1], 0);
}

TEST_F(PointerTest, ThumbAndFineScrollingAndZoomSteps) {
    WinRecord &w = MakeWindow();
    WIN_HandleScrollEvent(&w, 0x32, 40); // unscaled thumb: a quarter of the distance
    EXPECT_EQ(w.viewState[1], 10);
    EXPECT_EQ(WIN_PointerState().scrollKind, -1);
    WIN_HandleScrollEvent(&w, 0x32, 80);
    EXPECT_EQ(w.viewState[1], 20);
    w.scrollBar[1][3] = 1; // scaled by 2
    WIN_HandleScrollEvent(&w, 0x32, 90);
    EXPECT_EQ(w.viewState[1], 40);
    EXPECT_EQ(WIN_PointerState().scrollKind, 180);

    WIN_HandleScrollEvent(&w, 0x91, -128);
    EXPECT_EQ(w.zoomStep, 2);
    WIN_HandleScrollEvent(&w, 0x91, -1000);
    EXPECT_EQ(w.zoomStep, 3);
    WIN_HandleScrollEvent(&w, 0x90, 0);
    EXPECT_EQ(w.zoomStep, -1);
    w.viewState[1] = 0;
    WIN_HandleScrollEvent(&w, 0x82, 7); // no zoom step: unscaled
    EXPECT_EQ(w.viewState[1], 7);
    w.zoomStep = 1;
    WIN_HandleScrollEvent(&w, 0x82, 1); // 64 lines
    EXPECT_EQ(w.viewState[1], 71);
}

TEST_F(PointerTest, ClampOneAxisWithoutApplying) {
    WinRecord &w = MakeWindow();
    WIN_SetCurrentWindow(&w);
    w.viewState[0] = 30;
    w.viewState[1] = 5;
    int *d = WIN_ScrollDeltas();
    const int cases[][3] = {{0, 50, 10}, {0, -50, -30}, {1, 500, 185}, {1, -9, -5}, {1, 3, 3}};
    for (const auto &c : cases) {
        d[0] = d[1] = 0;
        d[c[0]] = c[1];
        w.updateFlags = 0;
        if (c[0] == 0)
            WIN_ClampHScroll();
        else
            WIN_ClampVScroll();
        EXPECT_EQ(d[c[0]], c[2]) << c[0] << ":" << c[1];
        EXPECT_EQ((w.updateFlags & WIN_UPDATE_COLUMNS) != 0, c[0] == 0);
    }
    EXPECT_EQ(w.viewState[0], 30);
    EXPECT_EQ(w.viewState[1], 5);
}

TEST_F(PointerTest, EventCodesInTheFixedPartAndTheDataArea) {
    WinRecord &w = MakeWindow();
    w.markRange[4] = WIN_MARK_REQUESTED; // actions 3 and 4 need a mark state
    struct Case {
        int action, column, line;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {4, 3, 2, {4}},    {4, -1, 2, {108}}, {15, 3, 2, {15}},   {15, 3, -1, {111}}, {15, 30, 2, {}},
        {17, 30, 2, {17}}, {13, 3, 2, {13}},  {13, -2, 0, {109}}, {7, 3, 2, {7}},     {99, 3, 2, {}},
    };
    for (const Case &c : cases) {
        g_codes.clear();
        w.markRange[4] = WIN_MARK_REQUESTED;
        WIN_HandleMouseEvent(&w, c.action, X(w, c.column), Y(w, c.line));
        EXPECT_EQ(g_codes, c.codes) << c.action << " at " << c.column << "," << c.line;
    }
    // Local-menu requests: 114 without a mark, 121 with a whole mark.
    w.markRange[4] = 0;
    g_codes.clear();
    WIN_HandleMouseEvent(&w, 1, X(w, 3), Y(w, 2));
    EXPECT_EQ(g_codes, std::vector<int>{114});
    w.markRange[4] = WIN_MARK_WHOLE;
    g_codes.clear();
    WIN_HandleMouseEvent(&w, 1, X(w, 3), Y(w, 2));
    EXPECT_EQ(g_codes, std::vector<int>{121});
}

TEST_F(PointerTest, PressNotTakenTurnsIntoTheOfferOfAMark) {
    WinRecord &w = MakeWindow();
    WIN_HandleMouseEvent(&w, 2, X(w, 3), Y(w, 2));
    EXPECT_EQ(g_codes, (std::vector<int>{WIN_EV_OFFER_PRESS, 2}));
    g_codes.clear();
    g_takes = {2};
    WIN_HandleMouseEvent(&w, 2, X(w, 3), Y(w, 2));
    EXPECT_EQ(g_codes, (std::vector<int>{WIN_EV_OFFER_PRESS, 2, WIN_EV_OFFER_MARK}));
    // A press in the left pane: 104, then 2 with the paste flag when 104 is not taken.
    g_codes.clear();
    g_takes = {};
    WIN_HandleMouseEvent(&w, 2, X(w, -1), Y(w, 2));
    EXPECT_EQ(g_codes, (std::vector<int>{104, 2}));
    EXPECT_EQ(WIN_PointerState().pasteFlag, 0);
}

TEST_F(PointerTest, MarkingByDraggingSelectsTheTextBetweenPressAndPointer) {
    WinRecord &w = MakeWindow();
    w.viewState[1] = 100;
    Put(w, 2, 1, "first line");
    Put(w, 2, 2, "second line");
    Put(w, 2, 3, "third line");
    WIN_HandleMouseEvent(&w, 2, X(w, 6), Y(w, 0));
    EXPECT_EQ(WIN_PointerState().buttonState, 1);
    // A move within one cell does not mark yet.
    WIN_HandleMouseEvent(&w, 8, X(w, 6) + 8, Y(w, 0));
    EXPECT_EQ(w.markRange[4], 0);
    WIN_HandleMouseEvent(&w, 8, X(w, 3), Y(w, 2));
    EXPECT_EQ(w.markRange[4], WIN_MARK_WHOLE);
    EXPECT_EQ(WIN_PointerState().buttonState, 2);
    EXPECT_EQ(WIN_MarkWindow(), &w);
    char text[128];
    WIN_CopySelectionText(&w, sizeof text, text);
    EXPECT_STREQ(text, "line\nsecond line\nthir");
    // Release extends the mark to the release point; the button is up afterwards, so that later
    // moves do not extend it.
    g_codes.clear();
    WIN_HandleMouseEvent(&w, 24, X(w, 1), Y(w, 2));
    EXPECT_TRUE(g_codes.empty());
    WIN_CopySelectionText(&w, sizeof text, text);
    EXPECT_STREQ(text, "line\nsecond line\nth");
    EXPECT_EQ(WIN_PointerState().buttonState, 0);
    WIN_HandleMouseEvent(&w, 8, X(w, 9), Y(w, 2));
    WIN_CopySelectionText(&w, sizeof text, text);
    EXPECT_STREQ(text, "line\nsecond line\nth");

    // Marking upwards: the pointer's point becomes the start.
    WIN_HandleMouseEvent(&w, 2, X(w, 2), Y(w, 2));
    WIN_HandleMouseEvent(&w, 8, X(w, 7), Y(w, 0));
    WIN_CopySelectionText(&w, sizeof text, text);
    EXPECT_STREQ(text, "ine\nsecond line\nthi");

    // Action 12 copies the whole mark to the clipboard.
    WIN_SetClipboardMode(1);
    WIN_HandleMouseEvent(&w, 12, X(w, 0), Y(w, 0));
    WIN_ClipboardRead(text, sizeof text);
    EXPECT_STREQ(text, "ine\nsecond line\nthi");
}

TEST_F(PointerTest, DragStartsOnlyBeyondHalfACell) {
    WinRecord &w = MakeWindow(9);
    Put(w, 2, 1, "drag me");
    WIN_SetMarkRange(&w, 0, 3, 0, 0);
    w.markRange[4] = WIN_MARK_WHOLE;
    WIN_ComputeMarkRange(&w, 0, 0, 0);
    const int x = X(w, 1), y = Y(w, 0);
    WIN_HandleMouseEvent(&w, 2, x, y); // inside the mark: may become a drag
    EXPECT_EQ(WIN_PointerState().dragState, 1);
    g_cap.sent.clear();
    WIN_HandleMouseEvent(&w, 8, x + 4, y); // exactly half a cell
    EXPECT_TRUE(g_cap.sent.empty());
    EXPECT_EQ(WIN_PointerState().dragState, 1);
    WIN_HandleMouseEvent(&w, 8, x + 5, y);
    ASSERT_EQ(g_cap.sent.size(), 1u);
    const std::vector<std::uint8_t> expected = {0x00, '#', '3', 5, 9, 'd', 'r', 'a', 'g', 0};
    EXPECT_EQ(g_cap.sent[0], expected);
    EXPECT_EQ(WIN_PointerState().dragState, 0);
    EXPECT_EQ(WIN_DropBuffer(), "drag");

    // A press inside the mark followed by a release ends the drag state without a drag.
    WIN_HandleMouseEvent(&w, 2, x, y);
    EXPECT_EQ(WIN_PointerState().dragState, 1);
    g_cap.sent.clear();
    WIN_HandleMouseEvent(&w, 24, x, y);
    EXPECT_EQ(WIN_PointerState().dragState, 0);
    EXPECT_TRUE(g_cap.sent.empty());
}

TEST_F(PointerTest, CallbackClosingItsWindowEndsTheEvent) {
    WinRecord &w = MakeWindow();
    WinRecord &other = MakeWindow(5);
    static WinRecord *s_other;
    s_other = &other;
    w.callbacks.event = [](WinRecord *, int code) {
        g_codes.push_back(code);
        WIN_SetCurrentWindow(s_other);
        return 0;
    };
    WIN_HandleMouseEvent(&w, 2, X(w, 3), Y(w, 2));
    EXPECT_EQ(g_codes, std::vector<int>{WIN_EV_OFFER_PRESS});
}

TEST_F(PointerTest, SimulatedClickRestoresThePointer) {
    WinRecord &w = MakeWindow();
    WIN_HandleMouseEvent(&w, 7, X(w, 5), Y(w, 5));
    g_codes.clear();
    g_takes = {2};
    WIN_SimulateClick(&w, 1, 1);
    EXPECT_EQ(g_codes, (std::vector<int>{2, WIN_EV_OFFER_MARK}));
    EXPECT_EQ(WIN_PointerState().column, 5);
    EXPECT_EQ(WIN_MouseCell().column, 5);
    g_codes.clear();
    g_takes = {104};
    WIN_SimulateClick(&w, -1, 1);
    EXPECT_EQ(g_codes, std::vector<int>{104});
}

TEST_F(PointerTest, LineSelectionAddKeepsOrderAndWidensTheFirstOverlap) {
    struct Case {
        std::vector<WinLineRange> before;
        WinLineRange add;
        int changed;
        std::vector<std::pair<int, int>> after;
    };
    const Case cases[] = {
        {{}, {4, 6}, 1, {{4, 6}}},
        {{{1, 3}, {6, 7}, {9, 10}}, {5, 9}, 1, {{1, 3}, {5, 9}, {9, 10}}},
        {{{4, 6}}, {1, 2}, 1, {{1, 2}, {4, 6}}},
        {{{4, 6}}, {5, 5}, 0, {{4, 6}}},
        {{{4, 6}}, {7, 8}, 1, {{4, 6}, {7, 8}}}, // adjacent ranges are not joined
        {{{4, 6}, {10, 12}}, {8, 8}, 1, {{4, 6}, {8, 8}, {10, 12}}},
    };
    for (const Case &c : cases) {
        WIN_LineSelClear();
        for (const WinLineRange &r : c.before)
            WIN_LineSelAdd(r.first, r.last);
        EXPECT_EQ(WIN_LineSelAdd(c.add.first, c.add.last), c.changed);
        std::vector<std::pair<int, int>> got;
        for (const WinLineRange &r : WIN_LineSelRanges())
            got.emplace_back(r.first, r.last);
        EXPECT_EQ(got, c.after) << c.add.first << ".." << c.add.last;
    }
}

TEST_F(PointerTest, LineSelectionToggleExtendAndWalk) {
    WinRecord &w = MakeWindow();
    WinRecord &other = MakeWindow(6);
    auto ranges = [] {
        std::vector<std::pair<int, int>> got;
        for (const WinLineRange &r : WIN_LineSelRanges())
            got.emplace_back(r.first, r.last);
        return got;
    };
    WIN_LineSelStart(&w, 3);
    EXPECT_EQ(w.markRange[4], WIN_MARK_FLAGGED_CELLS);
    WIN_LineSelToggle(&w, 8);
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{3, 3}, {8, 8}}));
    WIN_LineSelExtendTo(&w, 12); // from the anchor, the toggled line
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{3, 3}, {8, 12}}));
    // Toggling the only line of the first range leaves the second.
    WIN_LineSelToggle(&w, 3);
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{8, 12}}));
    WIN_LineSelToggle(&w, 10); // an inner line splits the range
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{8, 9}, {11, 12}}));
    EXPECT_TRUE(WIN_LineSelContains(&w, 11));
    EXPECT_FALSE(WIN_LineSelContains(&w, 10));
    EXPECT_FALSE(WIN_LineSelContains(&other, 11));
    WIN_LineSelRangeFromAnchor(&w, 7);
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{7, 10}}));
    WIN_LineSelRangeFromAnchor(&other, 1); // not the owner
    EXPECT_EQ(ranges(), (std::vector<std::pair<int, int>>{{7, 10}}));

    // The walk resumes after the line whose operation answered.
    WIN_LineSelAll(&w, 3);
    WIN_LineSelAdd(6, 6);
    static std::vector<int> s_lines;
    s_lines.clear();
    w.lineCallback = [](WinRecord *, int line, int, char *, int) {
        s_lines.push_back(line);
        return line == 1 ? 42 : 0;
    };
    int resume = 0;
    EXPECT_EQ(WIN_LineSelNext(&w, &resume, 0, nullptr, 0), 42);
    EXPECT_EQ(resume, 2);
    EXPECT_EQ(WIN_LineSelNext(&w, &resume, 0, nullptr, 0), 0);
    EXPECT_EQ(resume, 0);
    EXPECT_EQ(s_lines, (std::vector<int>{0, 1, 2, 6}));
    WIN_LineSelClear();
    EXPECT_EQ(WIN_LineSelOwner(), nullptr);
    EXPECT_TRUE(WIN_LineSelRanges().empty());

    // A closing window takes its selection and its mark with it.
    WIN_LineSelStart(&w, 4);
    WIN_PointerForgetWindow(&w);
    EXPECT_EQ(WIN_LineSelOwner(), nullptr);
    EXPECT_EQ(WIN_MarkWindow(), nullptr);
}

TEST_F(PointerTest, LayoutHitTest) {
    // Two buttons side by side on line 0, then a nested row below them.
    static const WinLayoutElement row[] = {
        {1, 3, 0, 0, 0, nullptr, [](const WinLayoutElement *, int, int, int) { return 30; }, 0, 0, nullptr, 0,
         0},
        {1, 3, 0, 0x40000000u, 0, nullptr, [](const WinLayoutElement *, int, int, int) { return 31; }, 0, 0,
         nullptr, 0, 0},
        {0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0, 0},
    };
    static const WinLayoutElement layout[] = {
        {1, 4, 0, 0, 0, nullptr, [](const WinLayoutElement *, int, int, int) { return 10; }, 0, 0, nullptr, 0,
         0},
        {2, 4, 0, 0x40000000u, 0, nullptr, [](const WinLayoutElement *, int, int, int) { return 11; }, 0, 0,
         nullptr, 0, 0},
        {1, 20, 1, 0, 0xC0000000u, nullptr, nullptr, 0, 0, row, 0, 0},
        {0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0, 0},
    };
    WinRecord &w = MakeWindow();
    struct Case {
        int column, line;
        std::uint32_t mask;
        int result;
    };
    const Case cases[] = {
        {2, 0, 3, 10}, {6, 0, 3, 11}, {6, 0, 1, 0}, {1, 1, 1, 30}, {6, 1, 1, 31}, {6, 2, 1, 0}, {15, 1, 1, 0},
    };
    for (const Case &c : cases) {
        WIN_SetCurrentWindow(&w);
        WIN_SetMouseCellRaw(&w, c.column, c.line);
        WIN_LocateMouseCell();
        WIN_MouseCell().valueBits = 1;
        WIN_LayoutCursor() = WinLayoutCursor{};
        const WinLayoutElement *e = WIN_HitTestLayout(layout, c.mask);
        EXPECT_EQ(e ? e->clickFn(e, 0, 0, 0) : 0, c.result)
            << c.column << "," << c.line << " mask " << c.mask;
    }
    // Clicks need value bits under the pointer.
    WIN_SetMouseCellRaw(&w, 2, 0);
    WIN_LocateMouseCell();
    EXPECT_EQ(WIN_ClickLayout(layout), 0);
    WIN_MouseCell().valueBits = 1;
    EXPECT_EQ(WIN_ClickLayoutMasked(layout, 3), 10);
}

TEST_F(PointerTest, WindowsByTagAndViewStates) {
    const WinTag tag = WIN_MakeTag('T', 'R', 'C', 'E');
    WinRecord &a = MakeWindow(1);
    WinRecord &b = MakeWindow(2);
    MakeWindow(3);
    a.tag = b.tag = tag;
    static int object;
    b.viewState[10] = reinterpret_cast<std::intptr_t>(&object);
    EXPECT_EQ(WIN_FindByTagAndObject(tag, &object), &b);
    static std::vector<int> s_seen;
    s_seen.clear();
    EXPECT_EQ(WIN_ForEachWithTag(tag,
                                 [](WinRecord *w, int) {
                                     s_seen.push_back(w->windowNumber);
                                     return 1;
                                 }),
              1);
    EXPECT_EQ(s_seen, (std::vector<int>{2, 1}));
    WIN_SetFlagsByTag(tag, 0x4000);
    EXPECT_TRUE(a.updateFlags & 0x4000);
    EXPECT_EQ(WIN_SelectByTag(WIN_MakeTag('N', 'O', 'N', 'E')), 0);

    WIN_SetCurrentWindow(&a);
    a.viewState[1] = 17;
    WIN_SaveViewState();
    a.viewState[1] = 3;
    WIN_RestoreViewState();
    EXPECT_EQ(a.viewState[1], 17);
    EXPECT_TRUE(WIN_FollowsEnd());
    WIN_SetScrolledAway();
    EXPECT_FALSE(WIN_FollowsEnd());
    EXPECT_TRUE(a.updateFlags & WIN_REDRAW_SCROLLED_AWAY);
    WIN_ClearScrolledAway();
    EXPECT_TRUE(WIN_FollowsEnd());
}

TEST_F(PointerTest, WindowTextAndJoinedLines) {
    WinRecord &w = MakeWindow();
    static int s_calls;
    s_calls = 0;
    w.lineTextCallback = [](WinRecord *, int *more, int, char *buffer, int size) {
        const char *lines[] = {"one", "two", ""};
        const char *line = lines[s_calls];
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", line);
        *more = ++s_calls < 3;
        return static_cast<int>(std::strlen(line));
    };
    EXPECT_EQ(WIN_CollectWindowText(&w, 0), 7);
    EXPECT_EQ(WIN_SharedTextBuffer(), "one\ntwo");

    WIN_DropBuffer() = "a\r\nb\n\rc\nd\re";
    WIN_JoinTextLines(' ');
    EXPECT_EQ(WIN_DropBuffer(), "a b c d e");
}

} // namespace
