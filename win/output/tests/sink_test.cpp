#include "win/output/sink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kUntouched = '.';

// A row of cells rendered as text: '~' marks a wide character's tail, '.' an untouched cell.
std::u32string Render(const std::vector<WinCell> &row) {
    std::u32string out;
    for (const WinCell &c : row)
        out += c.code == WIN_CELL_CONTINUATION ? U'~' : static_cast<char32_t>(c.code);
    return out;
}

class SinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        WIN_ResetSink();
        WIN_ResetWindowList();
    }
    void TearDown() override {
        WIN_ResetSink();
        WIN_ResetWindowList();
    }
    // A single line of `width` cells as the target, cursor at column.
    std::vector<WinCell> &Row(int width, int column) {
        row.assign(static_cast<std::size_t>(width), WinCell{kUntouched, 0});
        WIN_SetOutputToCells(row.data(), width);
        WIN_Sink().ops->SetCursor(column, 0);
        return row;
    }
    std::vector<WinCell> row;
};

struct TextCase {
    const char *name;
    int width;
    int start;
    const char *text;
    std::u32string cells;
    int cursor;
    int result;
};

TEST_F(SinkTest, PutStringClipsDecodesAndAdvances) {
    const TextCase cases[] = {
        {"left edge", 5, -1, "abc", U"bc...", 2, 3},
        {"wide at last column", 3, 2, "\xE4\xB8\x96", U"..世", 4, 2},
        {"wide inside", 4, 0, "\xE4\xB8\x96x", U"世~x.", 3, 3},
        {"wide straddling left edge", 3, -1, "\xE4\xB8\x96y", U" y.", 2, 3},
        {"invalid lead then letter", 4, 0, "\xC3(", U"?(..", 2, 2},
        {"stray continuation and 0xFF", 4, 0, "\xA9\xFFz", U"??z.", 3, 3},
        {"overlong encoding", 4, 0, "\xC0\x80", U"??..", 2, 2},
        {"surrogate", 4, 0, "\xED\xA0\x80", U"???.", 3, 3},
        {"cut sequence at end", 4, 0, "a\xE4\xB8", U"a??.", 3, 3},
        {"past the clip counts bytes", 2, 0, "ab\xC3\xA9", U"ab", 4, 4},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        Row(c.width, c.start);
        const int used = WIN_Sink().ops->PutString(c.text);
        EXPECT_EQ(Render(row), c.cells);
        EXPECT_EQ(WIN_Sink().cursorColumn, c.cursor);
        EXPECT_EQ(used, c.result);
    }
}

TEST_F(SinkTest, PutStringMaxAndPutCharsCountColumns) {
    Row(6, 0);
    EXPECT_EQ(WIN_Sink().ops->PutStringMax("ab\xE4\xB8\x96z", 3), 3);
    EXPECT_EQ(Render(row), U"ab ...") << "a wide character that does not fit leaves blanks";
    EXPECT_EQ(WIN_Sink().cursorColumn, 3);

    Row(6, 0);
    EXPECT_EQ(WIN_Sink().ops->PutStringMax("xy", 5), 2);
    EXPECT_EQ(WIN_Sink().cursorColumn, 2);

    // A text shorter than the count is padded, never read past its terminator.
    Row(6, 1);
    const char shortText[] = "ab";
    EXPECT_EQ(WIN_Sink().ops->PutChars(shortText, 4), 4);
    EXPECT_EQ(Render(row), U".ab  .");
    EXPECT_EQ(WIN_Sink().cursorColumn, 5);

    // Not terminated: exactly n bytes are used.
    Row(6, 0);
    const char unterminated[3] = {'p', 'q', 'r'};
    EXPECT_EQ(WIN_Sink().ops->PutChars(unterminated, 3), 3);
    EXPECT_EQ(Render(row), U"pqr...");
}

struct ByteCase {
    const char *name;
    std::vector<std::uint32_t> codes;
    std::u32string cells;
    int cursor;
};

TEST_F(SinkTest, PutCharAssemblesUtf8) {
    const ByteCase cases[] = {
        {"two-byte", {0xC3, 0xA9}, U"é...", 1},
        {"three-byte wide", {0xE4, 0xB8, 0x96}, U"世~..", 2},
        {"lead then ASCII letter", {0xC3, 'A'}, U"?...", 1},
        {"stray continuation", {0xA9}, U"?...", 1},
        {"lead interrupts a sequence", {0xE4, 0xC3, 0xA9}, U"?é..", 2},
        {"invalid lead byte", {0xFE}, U"?...", 1},
        {"private glyph passes", {0xE060, 'x'}, U"\uE060x..", 2},
        {"control glyphs", {16, 26, 4}, U"\x10\x1A\x04.", 3},
    };
    for (const ByteCase &c : cases) {
        SCOPED_TRACE(c.name);
        Row(4, 0);
        for (std::uint32_t code : c.codes)
            WIN_Sink().ops->PutChar(code);
        EXPECT_EQ(Render(row), c.cells);
        EXPECT_EQ(WIN_Sink().cursorColumn, c.cursor);
    }
    // SetCursor between the bytes of a sequence discards it.
    Row(4, 0);
    WIN_Sink().ops->PutChar(0xC3);
    WIN_Sink().ops->SetCursor(2, 0);
    WIN_Sink().ops->PutChar(0xA9);
    EXPECT_EQ(Render(row), U"..?.");
}

TEST_F(SinkTest, AttributeIsMergedIntoWrittenCells) {
    Row(3, 0);
    WIN_Sink().attribute = WIN_MakeAttribute(0x8500, 0x100);
    WIN_Sink().ops->PutString("\xE4\xB8\x96");
    EXPECT_EQ(row[0].code, 0x4E16u | 0x100u);
    EXPECT_EQ(row[0].attribute, 0x8500u);
    EXPECT_EQ(row[1].code, WIN_CELL_CONTINUATION);
    EXPECT_EQ(row[1].attribute, 0x8500u);
    // PutCell stores unchanged.
    WIN_Sink().ops->PutCell('k', 0x1234);
    EXPECT_EQ(row[2].code, static_cast<std::uint32_t>('k'));
    EXPECT_EQ(row[2].attribute, 0x1234u);
}

TEST_F(SinkTest, StringSinkClipsAndNeverTerminates) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    WIN_SetOutputToString(buffer, 10);
    WinSinkState &s = WIN_Sink();
    EXPECT_EQ(s.kind, WIN_SINK_STRING);
    s.ops->SetCursor(0, 0);
    EXPECT_EQ(s.ops->PutString("abcdefghijkl"), 12);
    EXPECT_EQ(s.cursorColumn, 12);
    EXPECT_EQ(std::string(buffer, 16), std::string("abcdefghij######"));

    std::memset(buffer, '#', sizeof buffer);
    s.ops->SetCursor(-2, 0);
    s.ops->PutChars("xyz", 3);
    s.ops->FillRect(8, 0, 3, 5, '-', 0);
    s.ops->PutChar(0xC3); // bytes are copied raw: the text stays UTF-8
    EXPECT_EQ(std::string(buffer, 12), std::string("z\xC3#------###"));
    EXPECT_EQ(s.ops->PutStringMax("hello", 2), 2);

    // Selecting an area re-installs the cell implementation.
    WIN_SelectOutputArea(9);
    EXPECT_EQ(WIN_Sink().kind, WIN_SINK_CELLS);
}

// A window of 20 x 10 buffer cells: 4 fixed columns (3 of them the left pane), 2 fixed lines (1 title
// line), a window of 12 x 6 showing all fixed columns and one fixed line, scrolled to column 5, line 7.
struct AreaWindow {
    AreaWindow() {
        w.fixedColumns = 4;
        w.fixedLines = 2;
        w.sideTitleColumns = 3;
        w.topTitleLines = 1;
        w.width = 12;
        w.height = 6;
        w.shownFixedColumns = 4;
        w.shownFixedLines = 1;
        w.viewState[0] = 5;
        w.viewState[1] = 7;
        WIN_SetupCellBuffers(w, 20, 10);
        WIN_SetCurrentWindow(&w);
    }
    // Buffer position of a cell pointer.
    std::pair<int, int> Where(const WinCell *cell) const {
        const auto index = static_cast<int>(cell - w.cells);
        return {index % w.bufferWidth, index / w.bufferWidth};
    }
    // Writes 'Q' at (column, line) and returns where it landed (-1, -1 when nowhere).
    std::pair<int, int> Mark(int column, int line) {
        for (int i = 0; i < w.bufferWidth * w.bufferHeight; ++i)
            if (w.cells[i].code == 'Q')
                w.cells[i].code = ' ';
        WIN_Sink().ops->SetCursor(column, line);
        WIN_Sink().ops->PutChar('Q');
        for (int i = 0; i < w.bufferWidth * w.bufferHeight; ++i)
            if (w.cells[i].code == 'Q')
                return Where(&w.cells[i]);
        return {-1, -1};
    }
    WinRecord w;
};

TEST_F(SinkTest, OutputAreasMapToTheirPanes) {
    struct Case {
        int area;
        WinClipRect clip;
        std::pair<int, int> firstCell, lastCell;
    } const cases[] = {
        {WIN_AREA_WHOLE, {19, 9, 0, 0}, {0, 0}, {19, 9}},
        {WIN_AREA_HEADER, {12, 0, 5, 0}, {4, 1}, {11, 1}},
        {WIN_AREA_LEFTPANE, {2, 11, 0, 7}, {1, 2}, {3, 6}},
        {WIN_AREA_BODY, {12, 11, 5, 7}, {4, 2}, {11, 6}},
        {WIN_AREA_HEADER_FULL, {20, 0, 5, 0}, {4, 1}, {19, 1}},
        {WIN_AREA_LEFTPANE_FULL, {2, 14, 0, 7}, {1, 2}, {3, 9}},
        {WIN_AREA_BODY_FULL, {20, 14, 5, 7}, {4, 2}, {19, 9}},
    };
    AreaWindow a;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.area);
        WIN_SelectOutputArea(c.area);
        const WinClipRect clip = WIN_SinkClip();
        EXPECT_EQ(clip.lastColumn, c.clip.lastColumn);
        EXPECT_EQ(clip.lastLine, c.clip.lastLine);
        EXPECT_EQ(clip.firstColumn, c.clip.firstColumn);
        EXPECT_EQ(clip.firstLine, c.clip.firstLine);
        EXPECT_EQ(a.Mark(clip.firstColumn, clip.firstLine), c.firstCell);
        EXPECT_EQ(a.Mark(clip.lastColumn, clip.lastLine), c.lastCell);
        EXPECT_EQ(a.Mark(clip.lastColumn + 1, clip.lastLine), std::make_pair(-1, -1));
        EXPECT_EQ(a.Mark(clip.firstColumn, clip.lastLine + 1), std::make_pair(-1, -1));
    }
}

TEST_F(SinkTest, FreezingWindowIsClippedToItsBuffer) {
    AreaWindow a;
    a.w.stateByte = 0x04;
    WIN_SelectOutputArea(WIN_AREA_BODY);
    EXPECT_EQ(WIN_SinkClip().lastColumn, 20);
    a.w.clipByte = 1;
    WIN_SelectOutputArea(WIN_AREA_BODY);
    EXPECT_EQ(WIN_SinkClip().lastColumn, 12);
}

TEST_F(SinkTest, NoWindowStoresNothing) {
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WIN_Sink().ops->SetCursor(0, 0);
    EXPECT_EQ(WIN_Sink().ops->PutString("abc"), 3);
    WIN_BlankArea();
    WIN_ClearToEnd();
    EXPECT_EQ(WIN_Sink().cursorColumn, 3);
}

TEST_F(SinkTest, PaddingHelpers) {
    Row(12, 3);
    WIN_Sink().attribute = WIN_MakeAttribute(0x100);
    WIN_PadToColumn(1);
    EXPECT_EQ(WIN_Sink().cursorColumn, 1) << "left of the cursor only moves it back";
    WIN_PadToColumn(4);
    EXPECT_EQ(Render(row), U".   ........");
    EXPECT_EQ(row[1].attribute, 0x100u);
    WIN_PadToColumn(4 + 9); // above 8: one fill up to the clip
    EXPECT_EQ(Render(row), U"." + std::u32string(11, U' '));
    EXPECT_EQ(WIN_Sink().cursorColumn, 13);

    Row(10, 2);
    WIN_PutCharRun('=', 3);
    WIN_PutTab();
    EXPECT_EQ(Render(row), U"..===   ..");
    EXPECT_EQ(WIN_Sink().cursorColumn, 8);
    WIN_BlankToLineEnd('-', 7);
    EXPECT_EQ(Render(row), U"..===   --");
    EXPECT_EQ(WIN_Sink().cursorColumn, 8);

    struct {
        std::uint32_t attribute;
        std::uint32_t colour;
    } const separators[] = {{0x0100, 0x7F00}, {0x7900, 0x7F00}, {0x0200, 0x0600}, {0x0300, 0x0700},
                            {0x6C00, 0x6C00}, {0x7B00, 0x7A00}, {0xC200, 0xC300}, {0xC500, 0xCE00},
                            {0xC700, 0xCC00}, {0xCD00, 0xCC00}, {0x8000, 0x7E00}};
    for (const auto &s : separators) {
        Row(1, 0);
        WIN_Sink().attribute = WIN_MakeAttribute(s.attribute);
        WIN_PutColumnSeparator();
        EXPECT_EQ(row[0].code, WIN_GLYPH_SEPARATOR);
        EXPECT_EQ(row[0].attribute, s.colour) << std::hex << s.attribute;
    }
}

TEST_F(SinkTest, ClearWindowContentBlanksBelowTheDrawnLines) {
    AreaWindow a;
    a.w.viewState[0] = 0;
    a.w.viewState[1] = 0;
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WIN_Sink().ops->SetCursor(0, 0);
    WIN_Sink().ops->PutString("top");
    WIN_Sink().ops->SetCursor(0, 1);
    WIN_ClearWindowContent();
    auto cell = [&](int column, int line) { return a.w.cells[line * a.w.bufferWidth + column]; };
    EXPECT_EQ(cell(4, 2).code, static_cast<std::uint32_t>('t'));
    EXPECT_EQ(cell(7, 2).code, WIN_GLYPH_FILLER) << "the first line is the callback's";
    for (int line = 3; line <= 6; ++line) {
        EXPECT_EQ(cell(4, line).code, static_cast<std::uint32_t>(' '));
        EXPECT_EQ(cell(11, line).attribute, 0u);
        EXPECT_EQ(cell(12, line).code, WIN_GLYPH_FILLER) << "beyond the visible body";
        // Left pane: blanks in 0xC400 and the separator glyph in its last column.
        EXPECT_EQ(cell(1, line).attribute, WIN_ATTR_LEFT_PANE);
        EXPECT_EQ(cell(3, line).code, WIN_GLYPH_SEPARATOR);
    }
}

TEST_F(SinkTest, LineTagsFollowTheCursorLine) {
    AreaWindow a;
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WIN_Sink().ops->SetCursor(5, 8);
    WIN_SetLineTag(0x30000);
    EXPECT_EQ(a.w.lineTags[3], 0x30000);
    WIN_Sink().ops->SetCursor(5, 20);
    WIN_SetLineTag(7); // outside the clip: nothing
    WIN_SetAllLineTags(0);
    for (int i = 0; i < a.w.bufferHeight; ++i)
        EXPECT_EQ(a.w.lineTags[i], 0);
}

TEST_F(SinkTest, LineEndTrackingKeepsTrailingBlanksVirtual) {
    AreaWindow a;
    a.w.viewState[0] = 0;
    a.w.viewState[1] = 0;
    WIN_SetTrackLineEnds(true);
    std::int32_t *ends = WIN_LineEndTable();
    std::fill(ends, ends + WIN_LINE_END_LINES, -1);
    WIN_SelectOutputArea(WIN_AREA_BODY); // window line = area line + 2, column = area column + 4
    WinSinkState &s = WIN_Sink();
    s.attribute = WIN_MakeAttribute(0);
    s.ops->SetCursor(0, 0);
    s.ops->PutString("ab");
    WIN_BlankToLineEnd(' ', 0);
    EXPECT_EQ(ends[2], 6);
    EXPECT_EQ(a.w.cells[2 * 20 + 6].code, static_cast<std::uint32_t>(' '));
    EXPECT_EQ(a.w.cells[2 * 20 + 7].code, WIN_GLYPH_FILLER) << "the rest is not materialised";

    s.ops->SetCursor(5, 0);
    WIN_FillToCursor(); // text behind the recorded end: the gap is filled first
    EXPECT_EQ(a.w.cells[2 * 20 + 8].code, static_cast<std::uint32_t>(' '));
    EXPECT_EQ(ends[2], 9);
    s.ops->PutString("xy");
    WIN_MarkLineEnd();
    EXPECT_EQ(ends[2], 11);
    s.ops->SetCursor(20, 0);
    WIN_MarkLineEnd();
    EXPECT_EQ(ends[2], WIN_LINE_END_FULL);

    s.ops->SetCursor(0, 1);
    WIN_BlankRemainingLines();
    for (int line = 3; line <= 6; ++line)
        EXPECT_EQ(ends[line], 4);
    EXPECT_EQ(ends[7], -1) << "below the clip";
    EXPECT_EQ(a.w.cells[4 * 20 + 5].code, WIN_GLYPH_FILLER);
    WIN_SetTrackLineEnds(false);
}

TEST_F(SinkTest, FillLinesWithTextRepeatsItOnEveryClipLine) {
    AreaWindow a;
    a.w.viewState[0] = 0;
    a.w.viewState[1] = 0;
    WIN_SelectOutputArea(WIN_AREA_BODY); // 8 x 5 cells from buffer (4, 2)
    WIN_Sink().attribute = WIN_MakeAttribute(0x100);
    WIN_Sink().ops->SetCursor(1, 3);
    WIN_FillLinesWithText("ab");
    for (int line = 5; line <= 6; ++line) {
        EXPECT_EQ(a.w.cells[line * 20 + 5].code, static_cast<std::uint32_t>('a'));
        EXPECT_EQ(a.w.cells[line * 20 + 7].code, static_cast<std::uint32_t>(' '));
        EXPECT_EQ(a.w.cells[line * 20 + 11].attribute, 0x100u);
    }
    EXPECT_EQ(a.w.cells[4 * 20 + 5].code, WIN_GLYPH_FILLER) << "lines above the cursor stay";
    EXPECT_EQ(WIN_Sink().cursorColumn, 1);
    EXPECT_EQ(WIN_Sink().cursorLine, 5);
}

TEST_F(SinkTest, MessageCellsAreCopiedAndSetTheAttribute) {
    const WinCell message[] = {{'E', 0x8512}, {'r', 0x8500}, {'r', 0x8500}};
    WIN_SetPreparedMessageCells(message, 3);
    Row(2, 0);
    WIN_DrawMessageCells();
    EXPECT_EQ(Render(row), U"Er");
    EXPECT_EQ(WIN_Sink().attribute, WIN_MakeAttribute(0x8500));
}

} // namespace
