#include "win/marks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<std::uint8_t>> g_sent;
void Capture(const std::uint8_t *bytes, std::size_t length) {
    g_sent.emplace_back(bytes, bytes + length);
}

class MarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        WIN_ResetWindowList();
        WIN_ResetMarks();
        g_sent.clear();
        WIN_SetClipboardRequestSender(Capture);
    }
    void TearDown() override {
        WIN_ResetMarks();
        WIN_ResetWindowList();
    }
    // A window of width x height cells with 2 fixed columns (one of them a side title) and one
    // fixed line; the data area is 8 columns x 4 lines by default.
    WinRecord &MakeWindow(int number = 3, int width = 10, int height = 5) {
        windows.push_back(std::make_unique<WinRecord>());
        WinRecord &w = *windows.back();
        w.windowNumber = number;
        w.creationFlags = WIN_CREATE_MARKS;
        w.fixedColumns = w.shownFixedColumns = 2;
        w.sideTitleColumns = 1;
        w.fixedLines = w.shownFixedLines = 1;
        w.width = width;
        w.height = height;
        w.dataColumns = width - 2;
        w.dataLines = height - 1;
        w.cellWidth = 8;
        w.cellHeight = 16;
        WIN_SetupCellBuffers(w, width, height);
        WIN_ListAddFront(&w);
        WIN_SetCurrentWindow(&w);
        return w;
    }
    static WinCell &Cell(WinRecord &w, int column, int line) {
        return w.cells[line * w.bufferWidth + column];
    }
    // Writes text into a buffer line from the column on (a '~' is a wide character: U+4E2D and
    // its continuation cell).
    static void Put(WinRecord &w, int column, int line, const std::string &text,
                    std::uint32_t attribute = 0x0400) {
        for (char c : text) {
            if (c == '~') {
                Cell(w, column++, line) = {0x4E2D, attribute};
                Cell(w, column++, line) = {WIN_CELL_CONTINUATION, attribute};
            } else {
                Cell(w, column++, line) = {static_cast<std::uint32_t>(c), attribute};
            }
        }
    }
    static void Scroll(WinRecord &w, int column, int line) {
        w.viewState[0] = column;
        w.viewState[1] = line;
    }
    static std::vector<int> Range(const WinRecord &w) {
        return {w.markRange[0], w.markRange[1], w.markRange[2], w.markRange[3]};
    }
    std::vector<std::unique_ptr<WinRecord>> windows;
};

TEST_F(MarksTest, ComputeMarkRangeConvertsContentToBufferCoordinates) {
    struct Case {
        int scrollColumn, scrollLine;
        int start, end, line;
        std::vector<int> expected; // start column, end column, start line, end line (-1: no mark)
    };
    const Case cases[] = {
        {0, 0, 0, 3, 0, {2, 5, 1, 1}},
        {4, 10, 5, 7, 12, {3, 5, 3, 3}},                        // scrolled both ways
        {4, 0, 1, 7, 2, {2, 5, 3, 3}},                          // start left of the view: at the data edge
        {0, 0, WIN_WHOLE, WIN_WHOLE, 1, {1, 11, 2, 2}},         // whole line: from the side titles
        {0, 0, WIN_WHOLE, WIN_WHOLE, WIN_WHOLE, {1, 11, 1, 4}}, // the whole: every visible data line
        {6, 0, 0, 3, 0, {-1, -1, -1, -1}},                      // end left of the data area: no mark
        {0, 5, 0, 3, 2, {-1, -1, -1, -1}},                      // line scrolled out above
    };
    for (const Case &c : cases) {
        WinRecord &w = MakeWindow();
        Scroll(w, c.scrollColumn, c.scrollLine);
        w.markRange[0] = 99;
        WIN_ComputeMarkRange(&w, c.start, c.end, c.line);
        if (c.expected[0] == -1)
            EXPECT_EQ(w.markRange[0], -1) << c.start << "," << c.end << "," << c.line;
        else
            EXPECT_EQ(Range(w), c.expected) << c.start << "," << c.end << "," << c.line;
        EXPECT_TRUE(w.updateFlags & 0x800);
        WIN_ResetWindowList();
    }
}

TEST_F(MarksTest, RequestedRangeOfTheMarkRangeWindowReplacesTheArguments) {
    WinRecord &w = MakeWindow();
    Scroll(w, 1, 2);
    WIN_SetMarkRange(&w, 2, 4, 3, 5);
    EXPECT_EQ(WIN_MarkWindow(), &w);
    EXPECT_EQ(WIN_MarkRangeWindow(), &w);
    EXPECT_EQ(w.markRange[4], WIN_MARK_MARKING);
    WIN_ComputeMarkRange(&w, 0, 0, 0);
    EXPECT_EQ(Range(w), (std::vector<int>{3, 5, 2, 4}));

    // Columns taken as given must be an ordered, non-negative pair.
    WIN_SetMarkRange(&w, 4, 2, 3, 3);
    WIN_MarkRequest().modeFlags = 1;
    WIN_ComputeMarkRange(&w, 0, 0, 0);
    EXPECT_EQ(w.markRange[0], -1);
    WIN_SetMarkRange(&w, 4, 6, 3, 3);
    WIN_MarkRequest().modeFlags = 3;
    WIN_ComputeMarkRange(&w, 0, 0, 0);
    EXPECT_EQ(Range(w), (std::vector<int>{4, 6, 3, 3}));

    // A window with a column table and the column-table update flag loses its mark.
    static const int columns[] = {4, 4, -1};
    w.columnTable = columns;
    w.updateFlags |= WIN_UPDATE_COLUMN_TABLE;
    WIN_SharedTextBuffer() = "old";
    WIN_ComputeMarkRange(&w, 0, 3, 0);
    EXPECT_EQ(w.markRange[0], -1);
    EXPECT_EQ(w.markRange[4], 0);
    EXPECT_EQ(WIN_MarkRangeWindow(), nullptr);
    EXPECT_TRUE(WIN_SharedTextBuffer().empty());
}

TEST_F(MarksTest, MarkFollowsItsContentAcrossScrolling) {
    WinRecord &w = MakeWindow();
    WIN_SetMarkRange(&w, 3, 5, 6, 7);
    w.markRange[4] = WIN_MARK_WHOLE;
    const int expected[][4] = {
        // scroll line, start line, end line (-1: gone)
        {4, 3, 4}, {5, 2, 3}, {6, 1, 2}, {7, 1, 1}, {8, -1, -1},
    };
    for (const auto &e : expected) {
        Scroll(w, 0, e[0]);
        WIN_ComputeMarkRange(&w, WIN_WHOLE, WIN_WHOLE, WIN_WHOLE);
        if (e[1] == -1) {
            EXPECT_EQ(w.markRange[0], -1) << e[0];
            continue;
        }
        EXPECT_EQ(w.markRange[2], e[1]) << e[0];
        EXPECT_EQ(w.markRange[3], e[2]) << e[0];
        EXPECT_EQ(w.markRange[0], 5);
    }
}

TEST_F(MarksTest, LocateMouseCellInTheThreeFrames) {
    WinRecord &w = MakeWindow();
    Scroll(w, 3, 20);
    WIN_FillCells(w.cells, ' ', 0, w.bufferWidth * w.bufferHeight);
    Cell(w, 4, 2) = {'x', 0x12340400};
    struct Case {
        int column, line;
        int scrolledColumn, scrolledLine, mode, inData;
        std::uint32_t character, valueBits;
    };
    const Case cases[] = {
        {2, 1, 5, 21, 0, 1, 'x', 0x1234}, {0, 0, 3, 20, 0, 1, ' ', 0},
        {-1, 0, 2, 20, 1, 0, ' ', 0},                                 // left pane
        {0, -1, 3, 19, 2, 0, ' ', 0},                                 // header line
        {-1, -1, 2, 19, 3, 0, ' ', 0},    {8, 0, 11, 20, 0, 0, 0, 0}, // right of the buffer
        {-5, 0, -2, 20, 1, 0, 0, 0},                                  // left of the window
    };
    for (const Case &c : cases) {
        WIN_SetMouseCellRaw(&w, c.column, c.line);
        EXPECT_EQ(WIN_LocateMouseCell(), 1);
        const WinMouseCell &m = WIN_MouseCell();
        EXPECT_EQ(m.scrolledColumn, c.scrolledColumn) << c.column << "," << c.line;
        EXPECT_EQ(m.scrolledLine, c.scrolledLine) << c.column << "," << c.line;
        EXPECT_EQ(m.mode, c.mode) << c.column << "," << c.line;
        EXPECT_EQ(m.inData, c.inData) << c.column << "," << c.line;
        EXPECT_EQ(m.charWord, c.character) << c.column << "," << c.line;
        EXPECT_EQ(m.valueBits, c.valueBits) << c.column << "," << c.line;
        EXPECT_EQ(WIN_MarkModeWord(), c.mode);
    }
    w.positionX = 100;
    w.positionY = 50;
    WIN_SetMouseCellRaw(&w, 2, 1);
    WIN_LocateMouseCell();
    EXPECT_EQ(WIN_ColumnToPixelX(&w), 100 + 2 * 8);
    EXPECT_EQ(WIN_LineToPixelY(&w), 50 + 1 * 16);
    EXPECT_EQ(WIN_ScrolledColumnToPixelX(&w), 100 + 5 * 8);
    EXPECT_EQ(WIN_ScrolledLineToPixelY(&w), 50 + 21 * 16);
}

TEST_F(MarksTest, SecondHighlightConversion) {
    struct Case {
        int scrollColumn, scrollLine, a, b, line;
        int start, end, bufferLine; // start -1: cleared
    };
    const Case cases[] = {
        {0, 0, 1, 3, 0, 3, 5, 1},
        {2, 4, 1, 6, 6, 2, 6, 3},    // start scrolled off: at the data edge
        {2, 4, -1, -1, 5, 1, -1, 2}, // from the side titles to the end
        {0, 4, 0, 1, 3, -1, 0, 0},   // above the fixed line: cleared
    };
    for (const Case &c : cases) {
        WinRecord &w = MakeWindow();
        Scroll(w, c.scrollColumn, c.scrollLine);
        WIN_SetSecondHighlight(&w, c.a, c.b, c.line, 1);
        EXPECT_EQ(w.secondHighlight[1], c.start) << c.a << "," << c.line;
        if (c.start != -1) {
            EXPECT_EQ(w.secondHighlight[2], c.end);
            EXPECT_EQ(w.secondHighlight[3], c.bufferLine);
            EXPECT_EQ(w.secondHighlight[0], 1);
        }
        WIN_ResetWindowList();
    }
    WinRecord &w = MakeWindow();
    WIN_SetSecondHighlight(&w, 0, 1, 0, 0);
    WIN_ClearSecondHighlight();
    EXPECT_EQ(w.secondHighlight[1], -1);
}

TEST_F(MarksTest, HighlightTablesSwapOnlyTheirPairs) {
    struct Case {
        std::uint32_t in, a, b;
    };
    const Case cases[] = {
        {0x0400, 0xB400, 0x15400}, {0x0700, 0xB700, 0x15700}, {0x1500, 0xE500, 0x16500},
        {0x2F00, 0x3F00, 0x17F00}, {0xC500, 0xD500, 0x18500}, {0xCF00, 0xDF00, 0x15F00},
        {0x0900, 0xD900, 0x15900}, {0xB100, 0xB300, 0x18100}, {0x7E00, 0x7E00, 0x7E00},
        {0x0300, 0x0300, 0x0300},
    };
    for (const Case &c : cases) {
        // The bits outside 8..16 stay.
        const std::uint32_t extra = 0xFF0000FFu & ~0x10000u;
        EXPECT_EQ(WIN_SwapHighlightColoursA(c.in | extra), c.a | extra) << std::hex << c.in;
        EXPECT_EQ(WIN_SwapHighlightColoursB(c.in | extra), c.b | extra) << std::hex << c.in;
        EXPECT_EQ(WIN_SwapHighlightColoursA(c.a | extra), c.in | extra) << std::hex << c.in;
        EXPECT_EQ(WIN_SwapHighlightColoursB(c.b | extra), c.in | extra) << std::hex << c.in;
    }
}

TEST_F(MarksTest, ApplyHighlightsIsAnInvolutionAndCoversWholeWideCharacters) {
    WinRecord &w = MakeWindow(3, 12, 5);
    Put(w, 2, 1, "a~b~cdef", 0x0400);
    Put(w, 2, 2, "ghijklmnop", 0x12F000); // graphic cells are never marked
    Put(w, 2, 3, "qrstuvwxyz", 0x4200);   // outside both tables
    // The mark starts on the tail of the first wide character and ends on the head of the second.
    w.markRange[0] = 4;
    w.markRange[1] = 6;
    w.markRange[2] = w.markRange[3] = 1;
    w.secondHighlight[0] = 0;
    w.secondHighlight[1] = 2;
    w.secondHighlight[2] = -1;
    w.secondHighlight[3] = 3;
    const std::vector<WinCell> before(w.cells, w.cells + w.bufferWidth * w.bufferHeight);
    WIN_ApplyHighlights(&w);
    for (int c = 2; c < 12; ++c) {
        const bool marked = c >= 3 && c <= 7;
        EXPECT_EQ((Cell(w, c, 1).attribute & WIN_MARK_CELL_BIT) != 0, marked) << c;
    }
    for (int c = 2; c < 12; ++c)
        EXPECT_EQ(Cell(w, c, 3).attribute, 0x4200u);
    WIN_ApplyHighlights(&w);
    EXPECT_EQ(std::vector<WinCell>(w.cells, w.cells + w.bufferWidth * w.bufferHeight), before);

    // A multi-line mark: start line to the end, lines between from the data area, end line up to
    // the end column; graphic cells stay.
    w.secondHighlight[1] = -1;
    w.markRange[0] = 9;
    w.markRange[1] = 3;
    w.markRange[2] = 1;
    w.markRange[3] = 3;
    WIN_ApplyHighlights(&w);
    EXPECT_FALSE(Cell(w, 8, 1).attribute & WIN_MARK_CELL_BIT);
    EXPECT_TRUE(Cell(w, 11, 1).attribute & WIN_MARK_CELL_BIT);
    EXPECT_FALSE(Cell(w, 5, 2).attribute & WIN_MARK_CELL_BIT);
    EXPECT_FALSE(Cell(w, 1, 3).attribute & WIN_MARK_CELL_BIT);
    EXPECT_TRUE(Cell(w, 2, 3).attribute & WIN_MARK_CELL_BIT);
    EXPECT_TRUE(Cell(w, 3, 3).attribute & WIN_MARK_CELL_BIT);
    EXPECT_FALSE(Cell(w, 4, 3).attribute & WIN_MARK_CELL_BIT);
    WIN_ApplyHighlights(&w);
    EXPECT_EQ(std::vector<WinCell>(w.cells, w.cells + w.bufferWidth * w.bufferHeight), before);
}

TEST_F(MarksTest, MouseInMarkByState) {
    WinRecord &w = MakeWindow();
    w.markRange[0] = 5;
    w.markRange[1] = 3;
    w.markRange[2] = 1;
    w.markRange[3] = 3;
    Cell(w, 2, 4).attribute |= WIN_MARK_CELL_BIT;
    struct Case {
        int state, column, line, inside; // column, line relative to the data area
    };
    const Case cases[] = {
        {1, 3, 0, 1}, {1, 2, 0, 0}, {1, 0, 1, 1}, {1, 7, 1, 1}, {1, 1, 2, 1}, {1, 2, 2, 0},
        {1, 0, 3, 0}, {2, 3, 0, 0}, {3, 3, 0, 0}, {3, 0, 3, 1}, {5, 5, 1, 1},
    };
    for (const Case &c : cases) {
        w.markRange[4] = c.state;
        WIN_SetMouseCellRaw(&w, c.column, c.line);
        WIN_LocateMouseCell();
        EXPECT_EQ(WIN_IsMouseInMark(&w), c.inside) << c.state << ":" << c.column << "," << c.line;
    }
    w.markRange[0] = -1;
    w.markRange[4] = 1;
    EXPECT_EQ(WIN_IsMouseInMark(&w), 0);
}

TEST_F(MarksTest, BeginMarkEndsOtherMarksAndClearAllMarks) {
    WinRecord &a = MakeWindow(1);
    WinRecord &b = MakeWindow(2);
    a.glued = 1;
    WIN_StartMarkAll(&a);
    EXPECT_EQ(a.markRange[4], WIN_MARK_MARKING);
    EXPECT_EQ(WIN_LastMarkedWindow(), &a);
    a.updateFlags = 0;
    WIN_SetMark(&b, 1, 2, 0);
    EXPECT_EQ(a.markRange[4], 0);
    EXPECT_TRUE(a.updateFlags & WIN_UPDATE_MARK);
    EXPECT_EQ(WIN_MarkWindow(), &b);
    b.tag = WIN_MakeTag('L', 'I', 'S', 'T');
    WIN_ClearMarksOfTag(WIN_MakeTag('X', 'X', 'X', 'X'));
    EXPECT_EQ(b.markRange[4], WIN_MARK_MARKING);
    WIN_ClearMarksOfTag(b.tag);
    EXPECT_EQ(b.markRange[4], 0);
    EXPECT_EQ(WIN_MarkTextCallback(), nullptr);
}

TEST_F(MarksTest, FieldAndMatchingMarksAtTheCursor) {
    WinRecord &w = MakeWindow(3, 12, 5);
    Put(w, 2, 1, "ab", 0x01000400);
    Put(w, 4, 1, "cde", 0x02000400);
    Put(w, 7, 1, "fg", 0x01000400);
    WIN_SetMouseCellRaw(&w, 3, 0); // 'd'
    WIN_LocateMouseCell();
    EXPECT_EQ(WIN_MarkFieldAtCursor(&w), 0x0200u);
    EXPECT_EQ(Range(w), (std::vector<int>{4, 6, 1, 1}));
    std::vector<char> text(64);
    WIN_CopySelectionText(&w, text.size(), text.data());
    EXPECT_STREQ(text.data(), "cde");

    Put(w, 2, 2, "xx  xxx", 0x0400);
    WIN_SetMouseCellRaw(&w, 4, 1);
    WIN_LocateMouseCell();
    EXPECT_EQ(WIN_MarkMatchingAtCursor(&w, 0xFFFFFFFF, 0), 0u);
    EXPECT_EQ(Range(w), (std::vector<int>{6, 8, 2, 2}));
    // Nothing to compare: no mark.
    w.markRange[0] = -1;
    EXPECT_EQ(WIN_MarkMatchingAtCursor(&w, 0, 0), 0u);
    EXPECT_EQ(w.markRange[0], -1);
}

TEST_F(MarksTest, SelectionTextOfSeveralLinesAndWideCharacters) {
    WinRecord &w = MakeWindow(3, 12, 5);
    Scroll(w, 0, 10);
    Put(w, 2, 1, "first line");
    Put(w, 2, 2, "~mid  ");
    Put(w, 2, 3, "last one");
    WIN_SetMarkRange(&w, 6, 3, 10, 12);
    WIN_ComputeMarkRange(&w, 0, 0, 0);
    std::vector<char> text(256);
    WIN_CopySelectionText(&w, text.size(), text.data());
    EXPECT_STREQ(text.data(), "line\n\xE4\xB8\xADmid\nlast");

    // Lines outside the buffer are skipped.
    WIN_SetMarkRange(&w, WIN_WHOLE, WIN_WHOLE, 8, 11);
    WIN_CopySelectionText(&w, text.size(), text.data());
    EXPECT_STREQ(text.data(), "first line\n\xE4\xB8\xADmid");

    // The window's own range (no requested lines): one piece from the first cell of the wide
    // character on.
    WIN_BeginMark(&w);
    w.markRange[0] = 3;
    w.markRange[1] = 5;
    w.markRange[2] = w.markRange[3] = 2;
    WIN_CopySelectionText(&w, text.size(), text.data());
    EXPECT_STREQ(text.data(), "\xE4\xB8\xADmi");

    // A caller buffer too small: cut and terminated.
    char small[4];
    WIN_CopySelectionText(&w, sizeof small, small);
    EXPECT_STREQ(small, "\xE4\xB8\xAD");
}

TEST_F(MarksTest, InternalClipboardDropsCarriageReturns) {
    WIN_SetClipboardMode(1);
    WIN_CopyTextToClipboard("one\r\ntwo", nullptr);
    char buffer[64];
    WIN_ClipboardRead(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "one\ntwo");
    EXPECT_TRUE(g_sent.empty());
    char part[8] = {};
    EXPECT_EQ(WIN_ClipboardReadAt(4, part, 2), 2u);
    EXPECT_EQ(std::string(part, 2), "tw");
    EXPECT_EQ(WIN_ClipboardReadAt(7, part, 2), 0u);
    // size - 1 characters at most.
    WIN_ClipboardRead(buffer, 4);
    EXPECT_STREQ(buffer, "one");
    WIN_ClipboardWrite(WIN_CLIP_CLEAR, nullptr, 0);
    WIN_ClipboardRead(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

TEST_F(MarksTest, ScreenClipboardSendsRequestsAndKeepsItsOwnCopy) {
    WinRecord &w = MakeWindow(3, 12, 5);
    Put(w, 2, 1, "alpha  ");
    Put(w, 2, 2, "beta");
    WIN_SetMarkRange(&w, 0, 1, 0, 1);
    WIN_CopySelectionToClipboard(&w);
    const std::vector<std::vector<std::uint8_t>> expected = {
        {0x00, '#', ';', 0, 0},
        {0x00, '#', ';', 1, 'a', 'l', 'p', 'h', 'a', '\n', 0},
        {0x00, '#', ';', 1, 'b', 'e', 0},
        {0x00, '#', ';', 2, 0},
    };
    EXPECT_EQ(g_sent, expected);
    char buffer[64];
    WIN_ClipboardRead(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "alpha\nbe");

    WIN_CopyTextToClipboard("text", "companion");
    EXPECT_EQ(WIN_PasteContext(0), "text");
    EXPECT_EQ(WIN_PasteContext(1), "companion");
    // The diagnostic switch turns the internal clipboard on.
    EXPECT_EQ(WIN_ClipboardDiagHandler(0x80, 1, 0, 1), 0);
    EXPECT_EQ(WIN_ClipboardMode(), 1);
    EXPECT_EQ(WIN_ClipboardDiagHandler(0x81, 1, 0, 1), 0x81);
}

TEST_F(MarksTest, PickedItemRecords) {
    WinRecord &w = MakeWindow(7);
    EXPECT_EQ(WIN_TakePickedItem(), 0);
    EXPECT_EQ(WIN_PickState(), 0);
    Scroll(w, 1, 300);
    WIN_SetPickedItem(&w, "item", 2, 3, 310, 1, 600);
    EXPECT_EQ(WIN_PickState(), 1);
    const std::vector<std::uint8_t> records = WIN_BuildPickRecords(&w);
    // x: 3 + 2 - 1 = 4; y: 600 + 1 - 300 = 301 (two bytes); x2: 1 + 2 - 1; y2: 301.
    const std::vector<std::uint8_t> expected = {'D',  7,    2,    4,   0xFF, 0x2D, 0x01, 2,
                                                0xFF, 0x2D, 0x01, 'i', 't',  'e',  'm',  0};
    EXPECT_EQ(records, expected);
    EXPECT_EQ(WIN_PickState(), 0);

    WIN_SetPickedItem(&w, "item", 2, -5, 0, 0, 0);
    EXPECT_EQ(WIN_TakePickedItem(), 7);
    EXPECT_EQ(WIN_PickState(), 2);
    WIN_EncodePickRecords(nullptr);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], (std::vector<std::uint8_t>{0x00, '#', 'D', 7, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(WIN_TakePickedItem(), 0);
}

TEST_F(MarksTest, ListMarkNavigationScrollsTheMarkedLineIntoView) {
    WinRecord &w = MakeWindow(); // 4 data lines
    w.contentHeight = 10;
    w.callbacks.scroll = WIN_DefaultScroll;
    int index = 5;
    EXPECT_EQ(WIN_MoveListMark(&w, 0x999, &index, 10), 0);
    EXPECT_EQ(WIN_MoveListMark(&w, WIN_KEY_DOWN, &index, 0), 0);
    EXPECT_EQ(WIN_MoveListMark(&w, WIN_KEY_UP, &index, 10), 1);
    EXPECT_EQ(index, 9);
    EXPECT_EQ(WIN_MarkWindow(), &w);
    EXPECT_EQ(w.viewState[1], 6); // line 9 is the last visible one
    for (int i = 0; i < 9; ++i)
        WIN_MoveListMark(&w, WIN_KEY_UP, &index, 10);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(w.viewState[1], 0);
    EXPECT_NE(w.markRange[4], 0);
    WIN_MoveListMark(&w, WIN_KEY_UP, &index, 10); // past the first item: the mark ends
    EXPECT_EQ(w.markRange[4], 0);
    WIN_MoveListMark(&w, WIN_KEY_DOWN, &index, 10);
    EXPECT_EQ(index, 0);
    EXPECT_NE(w.markRange[4], 0);
}

TEST_F(MarksTest, CellRangeFlagIsClippedToTheBuffer) {
    WinRecord &w = MakeWindow();
    WIN_SetCellRangeFlag(&w, 8, 40, 2);
    WIN_SetCellRangeFlag(&w, 0, 3, 9);
    for (int c = 0; c < 10; ++c)
        EXPECT_EQ((Cell(w, c, 2).attribute & WIN_CELL_RANGE_FLAG) != 0, c >= 8) << c;
}

} // namespace
