#include "win/output/columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "win/marks.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

class ColumnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WIN_ResetSink();
        WIN_ResetWindowList();
        WIN_ResetColumns();
        window.dataColumns = 200;
    }
    void TearDown() override {
        WIN_ResetSink();
        WIN_ResetWindowList();
        WIN_ResetColumns();
    }
    // Output into a text row; separators show as '|', cut marks as '>'.
    void StartRow(int column = 0) {
        std::memset(buffer, '.', sizeof buffer);
        WIN_SetOutputToString(buffer, sizeof buffer);
        WIN_Sink().ops->SetCursor(column, 0);
    }
    std::string Row() const {
        std::string out(buffer, static_cast<std::size_t>(std::clamp(WIN_Sink().cursorColumn, 0, 100)));
        for (char &c : out)
            c = c == 16 ? '|' : c == 29 ? '>' : c;
        return out;
    }
    WinRecord window;
    char buffer[100];
};

TEST_F(ColumnsTest, WidthsRangesAndHiddenColumns) {
    int table[] = {WIN_ColumnEntry(5, true, 1), 3, -7, WIN_ColumnEntry(0, false),
                   WIN_ColumnEntry(4, true, 2), -1};
    window.columnTable = table;
    EXPECT_EQ(WIN_ColumnsTotalWidth(&window), 12)
        << "sort and sortable bits are not width; hidden columns take none";
    struct {
        int index;
        bool exists;
        int start, end;
    } const cases[] = {{0, true, 0, 4},  {1, true, 5, 7},  {2, true, 8, 7},   {3, true, 8, 7},
                       {4, true, 8, 11}, {5, false, 0, 0}, {-1, false, 0, 0}, {9, false, 0, 0}};
    for (const auto &c : cases) {
        int start = -99, end = -99;
        EXPECT_EQ(WIN_ColumnRange(&window, c.index, &start, &end), c.exists) << c.index;
        if (c.exists) {
            EXPECT_EQ(start, c.start) << c.index;
            EXPECT_EQ(end, c.end) << c.index;
        }
    }
    WinRecord none;
    EXPECT_EQ(WIN_ColumnsTotalWidth(&none), 0);
    int start, end;
    EXPECT_FALSE(WIN_ColumnRange(&none, 0, &start, &end));
}

TEST_F(ColumnsTest, HeaderCellsCarryTheirSortMarker) {
    struct {
        const char *name;
        int entry;
        const char *title;
        const char *row;
    } const cases[] = {
        {"unsorted", WIN_ColumnEntry(6, true), "addr", "addr |"},
        {"unsorted cut", WIN_ColumnEntry(4, true), "address", "add|"},
        {"sorted down", WIN_ColumnEntry(7, true, 1), "addr", "addr v|"},
        {"sorted up", WIN_ColumnEntry(8, true, 2), "addr", "addr  ^|"},
        {"sorted title cut, marker kept", WIN_ColumnEntry(6, true, 2), "address", "add ^|"},
        {"sorted, exactly the marker", WIN_ColumnEntry(3, true, 1), "address", " v|"},
        {"sorted, no room for the marker", WIN_ColumnEntry(2, true, 1), "address", "a|"},
        {"width 1", WIN_ColumnEntry(1, false), "address", "|"},
        {"width 0", WIN_ColumnEntry(0, false), "address", ""},
        {"hidden", -5, "address", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int table[] = {c.entry, -1};
        window.columnTable = table;
        StartRow();
        WIN_PrintHeaderCell(&window, c.title, 0);
        EXPECT_EQ(Row(), c.row);
    }
}

TEST_F(ColumnsTest, CellsFitTheirColumnsOrShowACutMark) {
    struct {
        const char *name;
        int width;
        const char *text;
        const char *row;
    } const cases[] = {
        {"short text padded", 6, "ab", "ab   |"},
        {"exactly w - 1 fills without a cut mark", 5, "abcd", "abcd|"},
        {"one too long is cut", 5, "abcde", "abc>|"},
        {"long text is cut", 5, "abcdefghij", "abc>|"},
        {"width 2", 2, "x", "x|"},
        {"width 2, cut", 2, "xy", ">|"},
        {"width 1 keeps the column's one cell", 1, "xyz", "|"},
        {"width 0 draws nothing", 0, "xyz", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int table[] = {WIN_ColumnEntry(c.width, false), -1};
        window.columnTable = table;
        StartRow();
        WIN_PrintColumnCell(&window, c.text, 0);
        EXPECT_EQ(Row(), c.row);
    }
}

TEST_F(ColumnsTest, ARowOfCellsFillsExactlyTheColumns) {
    int table[] = {WIN_ColumnEntry(4, true, 2), 6, WIN_ColumnEntry(3, false), 5, -1};
    window.columnTable = table;
    StartRow();
    WIN_PrintColumnCell(&window, "0x1000", 0);
    WIN_PrintColumnCellTail(&window, "/long/path/main.c", 1);
    WIN_PrintColumnCell(&window, "", 2);
    WIN_PadToColumnEnd(&window, 3);
    EXPECT_EQ(Row(), "0x>|>in.c|  |    |");
    EXPECT_EQ(WIN_Sink().cursorColumn, WIN_ColumnsTotalWidth(&window));
}

TEST_F(ColumnsTest, TailCellsShowTheEndOfALongText) {
    struct {
        int width;
        const char *text;
        const char *row;
    } const cases[] = {{6, "abcdefgh", ">efgh|"}, {6, "abcde", "abcde|"}, {6, "ab", "ab   |"},
                       {2, "abc", ">|"},          {1, "abc", "|"},        {0, "abc", ""}};
    for (const auto &c : cases) {
        int table[] = {WIN_ColumnEntry(c.width, false), -1};
        window.columnTable = table;
        StartRow();
        WIN_PrintColumnCellTail(&window, c.text, 0);
        EXPECT_EQ(Row(), c.row) << c.width << " " << c.text;
    }
}

TEST_F(ColumnsTest, TextAfterTheLastColumnRunsToTheWindowEdge) {
    int table[] = {4, -1};
    window.columnTable = table;
    window.viewState[0] = 2;
    window.dataColumns = 10; // right edge at column 12
    StartRow(4);
    WIN_PrintColumnCell(&window, "tail", 1);
    EXPECT_EQ(Row(), "....tail    ") << "padded to the right edge";
    StartRow(4);
    WIN_PrintColumnCell(&window, "a long tail text", 1);
    EXPECT_EQ(Row(), "....a long >ail text") << "cut by the window edge: mark in its last visible column";
}

TEST_F(ColumnsTest, ACellCutByTheWindowEdgeShowsTheCutMark) {
    int table[] = {6, 12, -1};
    window.columnTable = table;
    window.viewState[0] = 0;
    window.dataColumns = 10;
    StartRow(6);
    WIN_PrintColumnCell(&window, "abcdefgh", 1);
    EXPECT_EQ(Row(), "......abc>efgh   |");
    // Starting at or right of the edge: nothing to mark.
    window.dataColumns = 6;
    StartRow(6);
    WIN_PrintColumnCell(&window, "abcdefgh", 1);
    EXPECT_EQ(Row(), "......abcdefgh   |");
}

TEST_F(ColumnsTest, PadToColumnEndTakesTheWidthsUpToTheColumn) {
    int table[] = {4, 3, 20, -1};
    window.columnTable = table;
    StartRow(1);
    WIN_PadToColumnEnd(&window, 1);
    EXPECT_EQ(Row(), ".     |");
    StartRow(1);
    WIN_PadToColumnEnd(&window, 2);
    EXPECT_EQ(Row(), std::string(".") + std::string(25, ' ') + "|") << "a long gap is filled";
}

TEST_F(ColumnsTest, ClearColumnContentDrawsEmptyColumnsBelowTheLines) {
    WinRecord &w = window;
    w.fixedColumns = 2;
    w.sideTitleColumns = 2;
    w.fixedLines = 1;
    w.topTitleLines = 1;
    w.width = 14;
    w.height = 5;
    w.shownFixedColumns = 2;
    w.shownFixedLines = 1;
    WIN_SetupCellBuffers(w, 14, 5);
    WIN_RecomputeDataArea(&w);
    int table[] = {3, 4, -1};
    w.columnTable = table;
    WIN_ListAddFront(&w);
    WIN_SetCurrentWindow(&w);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WIN_Sink().ops->SetCursor(0, 2); // two lines were drawn
    WIN_ClearColumnContent();
    auto cell = [&](int column, int line) { return w.cells[line * w.bufferWidth + column]; };
    for (int line = 3; line < 5; ++line) {
        std::string body;
        for (int column = 2; column < 14; ++column)
            body += cell(column, line).code == 16 ? '|' : static_cast<char>(cell(column, line).code);
        EXPECT_EQ(body, "  |   |     ") << line;
        EXPECT_EQ(cell(4, line).attribute, 0x7E00u) << "separator colour";
        EXPECT_EQ(cell(0, line).attribute, 0xC400u) << "left pane";
        EXPECT_EQ(cell(1, line).code, 16u);
    }
    EXPECT_NE(cell(2, 2).code, 32u) << "lines already drawn stay";
    WIN_ListRemove(&w);
}

TEST_F(ColumnsTest, HeaderClicksCycleTheSortState) {
    int table[] = {WIN_ColumnEntry(5, true), WIN_ColumnEntry(4, false), WIN_ColumnEntry(6, true), -1};
    window.columnTable = table;
    window.fixedLines = 2;
    window.viewState[0] = 3;
    auto clickAt = [&](int viewColumn) {
        WIN_MouseCell().column = viewColumn;
        return WIN_HitTestHeaderColumn(&window);
    };
    auto states = [&] {
        std::vector<int> out;
        for (int i = 0; i < 3; ++i)
            out.push_back(WIN_ColumnEntrySortState(table[i]));
        return out;
    };
    // View column 0 + scroll 3 lies in column 0.
    ASSERT_EQ(clickAt(0), 1);
    EXPECT_EQ(WIN_PickedHeaderColumn(), 0);
    window.updateFlags = 0;
    EXPECT_EQ(WIN_CycleColumnSort(&window), 1);
    EXPECT_EQ(states(), (std::vector<int>{2, 0, 0}));
    EXPECT_EQ(window.updateFlags & 0x02, 0x02u);
    int state = 0;
    EXPECT_EQ(WIN_SortedColumn(&window, &state), 0);
    EXPECT_EQ(state, 2);
    ASSERT_EQ(clickAt(1), 1);
    WIN_CycleColumnSort(&window);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0}));
    ASSERT_EQ(clickAt(1), 1);
    WIN_CycleColumnSort(&window);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0})) << "three clicks: unsorted again";
    EXPECT_EQ(WIN_SortedColumn(&window, &state), -1);
    EXPECT_EQ(WIN_ColumnsTotalWidth(&window), 15) << "widths untouched";

    // Another column clears the first one's state; state 3 counts as unsorted.
    table[0] = WIN_ColumnEntry(5, true, 3);
    ASSERT_EQ(clickAt(7), 1); // 10: column 2
    EXPECT_EQ(WIN_PickedHeaderColumn(), 2);
    WIN_CycleColumnSort(&window);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 2}));

    // A column without the sortable bit, a click right of the table and no mouse column pick nothing.
    for (int column : {3, 20, -1}) {
        EXPECT_EQ(clickAt(column), 0) << column;
        EXPECT_EQ(WIN_PickedHeaderColumn(), -1);
        EXPECT_EQ(WIN_CycleColumnSort(&window), 0);
        EXPECT_EQ(states(), (std::vector<int>{0, 0, 2})) << column;
    }
}

TEST_F(ColumnsTest, HitTestMarksTheVisiblePartOfTheHeader) {
    int table[] = {WIN_ColumnEntry(5, true), WIN_ColumnEntry(6, true), -1};
    window.columnTable = table;
    window.fixedLines = 2;
    window.viewState[0] = 3;
    WIN_MouseCell().column = 0;
    ASSERT_EQ(WIN_HitTestHeaderColumn(&window), 1);
    EXPECT_EQ(WIN_MarkRangeWindow(), &window);
    EXPECT_EQ(WIN_MarkRequest().startColumn, 0) << "start 0 - scroll 3 is clamped";
    EXPECT_EQ(WIN_MarkRequest().endColumn, 1);
    EXPECT_EQ(WIN_MarkRequest().startLine, 1) << "the header line: fixed lines - 1";
    WIN_MouseCell().column = 4;
    ASSERT_EQ(WIN_HitTestHeaderColumn(&window), 1);
    EXPECT_EQ(WIN_MarkRequest().startColumn, 2);
    EXPECT_EQ(WIN_MarkRequest().endColumn, 7);
    WIN_ClearAllMarks();
}

// Rows of a list window with keys of several kinds; sorting by column 0, 1 or 2.
struct Row3 {
    long long number;
    std::string name;
    double ratio;
};

int CompareRows(const void *context, int a, int b) {
    const auto &data = *static_cast<const std::pair<const std::vector<Row3> *, int> *>(context);
    const Row3 &x = (*data.first)[static_cast<std::size_t>(a)],
               &y = (*data.first)[static_cast<std::size_t>(b)];
    switch (data.second) {
    case 0:
        return x.number < y.number ? -1 : x.number > y.number;
    case 1:
        return x.name.compare(y.name);
    default:
        return x.ratio < y.ratio ? -1 : x.ratio > y.ratio;
    }
}

TEST(ColumnSortTest, SortRowsMatchesStableSortOnRandomTables) {
    std::mt19937 random(20261217);
    for (int round = 0; round < 60; ++round) {
        const int count = static_cast<int>(random() % 300);
        std::vector<Row3> rows(static_cast<std::size_t>(count));
        // Few distinct keys, so that ties are frequent and stability matters.
        for (Row3 &r : rows) {
            r.number = static_cast<long long>(random() % 7) - 3;
            r.name =
                std::string(1, static_cast<char>('a' + random() % 5)) + static_cast<char>('a' + random() % 2);
            r.ratio = static_cast<double>(random() % 4) / 3.0;
        }
        for (int key = 0; key < 3; ++key) {
            for (bool descending : {false, true}) {
                std::pair<const std::vector<Row3> *, int> context{&rows, key};
                std::vector<int> got(static_cast<std::size_t>(count));
                std::iota(got.begin(), got.end(), 0);
                std::vector<int> want = got;
                WIN_SortRows(got.data(), count, descending, CompareRows, &context);
                std::stable_sort(want.begin(), want.end(), [&](int a, int b) {
                    return descending ? CompareRows(&context, b, a) < 0 : CompareRows(&context, a, b) < 0;
                });
                ASSERT_EQ(got, want) << "round " << round << " key " << key << " descending " << descending;
            }
        }
    }
}

} // namespace
