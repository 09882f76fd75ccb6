#include "win/dialog/dialogbase.h"

#include "win/dialog/controls.h"
#include "win/dialog/dlgobjects.h"
#include "win/displaylist.h"
#include "win/input/pointer.h"
#include "win/marks.h"
#include "win/menu/display.h"
#include "win/output/dialogitems.h"
#include "win/output/sink.h"
#include "win/output/update.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> g_block(1 << 16);
std::uint8_t *OpenBlock() {
    return g_block.data();
}
void Send(std::size_t) {}
void Release() {}

constexpr int kCellWidth = 8, kCellHeight = 16;

// A document of `count` lines; the iterator walks first..last.
class TestIterator : public CDialogLineIterator {
public:
    explicit TestIterator(int count) : count(count) {}
    bool Position(int first, int last) override {
        line = first;
        end = std::min(last, count - 1);
        return true;
    }
    int CurrentLine() const override { return line; }
    void Advance() override { ++line; }
    bool AtEnd() const override { return line > end; }
    int count, line = 0, end = -1;
};
class TestDocument : public CDialogDocument {
public:
    int LineCount() override { return count; }
    std::unique_ptr<CDialogLineIterator> CreateIterator() override {
        return std::make_unique<TestIterator>(count);
    }
    int count = 0;
};

struct Counters {
    int destroyed = 0, closed = 0, rebuilt = 0;
};
Counters g_count;

// A list dialog with a left pane of 3 cells and its separator, one title line and two columns:
// "Name" (8 cells) and the sortable "Value" (10 cells). Cells show "L<line>C<column>".
class ListDialog : public CDialogBase {
public:
    ~ListDialog() override { ++g_count.destroyed; }
    CDialogDocument *GetDocument() override { return &document; }
    bool OnCreate(void *params, WinRecord *created) override {
        CDialogBase::OnCreate(params, created);
        if (!withColumns)
            return createResult;
        columns.reset(new CWinTab(this));
        columns->add("Name", 8, 100, -1, CWinTab::kListed | CWinTab::kResettable);
        columns->add("Value", 10, 101, -1, CWinTab::kListed | CWinTab::kResettable | CWinTab::kFlagSortable);
        return createResult;
    }
    bool CanOpen() override { return canOpen; }
    void OnRebuild() override { ++g_count.rebuilt; }
    void OnClose() override { ++g_count.closed; }
    bool DrawCellCustom(CDialogLineIterator &it, int width, int column, int, std::uint64_t) override {
        const std::string text = "L" + std::to_string(it.CurrentLine()) + "C" + std::to_string(column);
        PrintField(text.c_str(), width, 0);
        return true;
    }
    void DrawLineBody(CDialogLineIterator &it, std::uint64_t) override {
        WIN_Sink().ops->PutString(("line " + std::to_string(it.CurrentLine())).c_str());
    }
    TestDocument document;
    bool createResult = true, canOpen = true, withColumns = true;
};

// Notification that logs what it hears and may refuse the opening.
struct Log {
    std::vector<std::string> events;
};
class TestNotification : public CDialogBase::INotification {
public:
    TestNotification(Log &log, std::string name, bool allow = true)
        : log(log), name(std::move(name)), allow(allow) {}
    ~TestNotification() override { log.events.push_back(name + " deleted"); }
    void OnDialogClosing(CDialogBase *) override { log.events.push_back(name + " closing"); }
    void OnDialogRefresh(CDialogBase *) override { log.events.push_back(name + " refresh"); }
    bool OnDialogOpening(CDialogBase *) override {
        log.events.push_back(name + " opening");
        return allow;
    }
    Log &log;
    std::string name;
    bool allow;
};

// Readable text of buffer cells: separators '|', frame fill '~', the cut glyph '>'.
std::string Text(const WinRecord *w, int line, int column, int n) {
    std::string out;
    for (int c = column; c < column + n; ++c) {
        const std::uint32_t code = w->cells[line * w->bufferWidth + c].code;
        out += code == WIN_GLYPH_SEPARATOR ? '|'
               : code == WIN_GLYPH_FILLER  ? '~'
               : code == WIN_GLYPH_CUT     ? '>'
               : code >= 32 && code < 127  ? static_cast<char>(code)
                                           : '?';
    }
    return out;
}
std::uint32_t Attr(const WinRecord *w, int line, int column) {
    return w->cells[line * w->bufferWidth + column].attribute;
}

class DialogBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        g_count = Counters{};
    }
    void TearDown() override {
        dialog.reset();
        Reset();
    }
    static void Reset() {
        WIN_ResetWindowList();
        WIN_ResetUpdatePass();
        WIN_ResetSink();
        WIN_ResetDisplayList();
        static const WinDisplayBlockIo io{OpenBlock, Send, Release, (1 << 16) - 2, 1024};
        WIN_SetDisplayBlockIo(&io);
        WIN_ResetMarks();
        WIN_ResetPointer();
        MENU_ResetDisplay();
        WIN_InitPages();
        WIN_SetScreenSize(200, 60);
        WIN_SetDefaultSize(40, 8);
        WIN_SetFontCellSize(0, kCellWidth, kCellHeight);
    }

    // Opens and shows the list dialog: 4 fixed columns (the pane), 2 fixed lines, 1 title line.
    WinRecord *OpenList(int lines, std::uint32_t flags = WIN_CREATE_MARKS) {
        dialog = std::make_unique<ListDialog>();
        dialog->document.count = lines;
        if (!dialog->Open(flags, 4, 2, 4, 1, nullptr))
            return nullptr;
        if (!dialog->Show())
            return nullptr;
        return dialog->window;
    }
    int RunUpdate() {
        WinRecord *w = dialog->window;
        WIN_SetCurrentWindow(w);
        w->updateFlags |= 0x3000A;
        return w->callbacks.update(w);
    }
    // The buffer line of content line `line` (no vertical scroll).
    static int BodyLine(const WinRecord *w, int line) {
        return w->fixedLines + line - static_cast<int>(w->viewState[1]);
    }
    // A mouse action at content column `column` of the body (negative: the pane) and content line
    // `line` (negative: the title lines).
    void Mouse(int action, int column, int line) {
        WinRecord *w = dialog->window;
        const int x = (w->shownFixedColumns + column) * kCellWidth + 1;
        const int y = (w->shownFixedLines + line - static_cast<int>(w->viewState[1])) * kCellHeight + 1;
        WIN_HandleMouseEvent(w, action, x, y);
    }
    bool Highlighted(int line, int column) {
        const WinRecord *w = dialog->window;
        return (Attr(w, BodyLine(w, line), w->fixedColumns + column) & 0x100) != 0;
    }

    std::unique_ptr<ListDialog> dialog;
};

// ---- life cycle ----

TEST_F(DialogBaseTest, OpenShowAndCloseDeletesTheDialog) {
    WinRecord *w = OpenList(3);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->creationFlags & DLG_CREATE_DIALOG_BASE);
    EXPECT_EQ(CDialogBase::FromWindow(w), dialog.get());
    EXPECT_EQ(w->showState, 2);
    EXPECT_EQ(dialog->contentWidth, 18); // the column table's width right after OnCreate
    ListDialog *raw = dialog.release();
    (void)raw;
    WIN_Close(w);
    EXPECT_EQ(g_count.closed, 1);
    EXPECT_EQ(g_count.destroyed, 1);
    EXPECT_EQ(WIN_WindowCount(), 0);
}

TEST_F(DialogBaseTest, WindowClosedBeforeShowLeavesTheDialogToItsCreator) {
    dialog = std::make_unique<ListDialog>();
    ASSERT_TRUE(dialog->Open(WIN_CREATE_MARKS, 4, 2, 4, 1, nullptr));
    WIN_Close(dialog->window);
    EXPECT_EQ(g_count.destroyed, 0);
    EXPECT_EQ(g_count.closed, 0);
    EXPECT_EQ(dialog->window, nullptr);
    dialog.reset();
    EXPECT_EQ(g_count.destroyed, 1);
}

TEST_F(DialogBaseTest, RefusedCreationOrOpeningClosesTheWindow) {
    struct Case {
        const char *name;
        bool create, canOpen, notificationAllows, openResult, showResult;
    } cases[] = {
        {"OnCreate false", false, true, true, false, false},
        {"CanOpen false", true, false, true, true, false},
        {"notification refuses", true, true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        dialog = std::make_unique<ListDialog>();
        dialog->createResult = c.create;
        dialog->canOpen = c.canOpen;
        TestNotification note(log, "n", c.notificationAllows);
        dialog->RegisterNotification(&note, true);
        const bool opened = dialog->Open(WIN_CREATE_MARKS, 4, 2, 4, 1, nullptr);
        EXPECT_EQ(opened, c.openResult);
        if (opened) {
            EXPECT_EQ(dialog->Show(), c.showResult);
        }
        EXPECT_EQ(WIN_WindowCount(), 0);
        EXPECT_EQ(dialog->window, nullptr);
        EXPECT_EQ(g_count.destroyed, 0);
        dialog->RegisterNotification(&note, false);
        dialog.reset();
        g_count = Counters{};
    }
}

TEST_F(DialogBaseTest, DeletingADialogWhoseWindowIsOpenClosesTheWindow) {
    WinRecord *w = OpenList(3);
    ASSERT_NE(w, nullptr);
    dialog.reset();
    EXPECT_FALSE(WIN_IsOpen(w));
    EXPECT_EQ(g_count.closed, 0);
}

TEST_F(DialogBaseTest, NotificationsHearOpeningRefreshAndClosing) {
    Log log;
    auto *owned = new TestNotification(log, "owned");
    TestNotification removed(log, "removed");
    dialog = std::make_unique<ListDialog>();
    dialog->SetNotificationsOwned(true);
    dialog->RegisterNotification(owned, true);
    dialog->RegisterNotification(nullptr, true);
    dialog->SetNotificationsOwned(false);
    dialog->RegisterNotification(&removed, true);
    dialog->RegisterNotification(&removed, false);
    EXPECT_EQ(dialog->notifications.size(), 1u);
    dialog->SetNotificationsOwned(true);
    ASSERT_TRUE(dialog->Open(WIN_CREATE_MARKS | WIN_CREATE_DIALOG, 4, 2, 4, 1, nullptr));
    ASSERT_TRUE(dialog->Show());
    dialog->state = DLG_STATE_REBUILD;
    RunUpdate();
    dialog.reset();
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"owned opening", "owned refresh", "owned closing", "owned deleted"}));
}

TEST_F(DialogBaseTest, AttachPanelLinksEveryObjectAndAttachesTheItems) {
    dialog = std::make_unique<ListDialog>();
    ASSERT_TRUE(dialog->Open(WIN_CREATE_DIALOG, 0, 1, 0, 0, nullptr));
    CWinDlgPanel panel;
    CWinDlgObjSubPanel group;
    CWinDlgObjText first, second, inner;
    panel.AddChild(&first, WIN_ITEM_SUBLIST);
    panel.AddChild(&group, WIN_ITEM_SUBLIST);
    panel.AddChild(&second, WIN_ITEM_SUBLIST);
    group.AddChild(&inner, WIN_ITEM_SUBLIST);
    dialog->AttachPanel(&panel);
    for (const CWinDlgObj *o : {static_cast<CWinDlgObj *>(&panel), static_cast<CWinDlgObj *>(&group),
                                static_cast<CWinDlgObj *>(&first), static_cast<CWinDlgObj *>(&second),
                                static_cast<CWinDlgObj *>(&inner)})
        EXPECT_EQ(o->dialog, dialog.get());
    EXPECT_EQ(dialog->window->items, panel.ItemList());
    EXPECT_EQ(dialog->state, 0u); // not shown yet
    ASSERT_TRUE(dialog->Show());
    dialog->AttachPanel(&panel);
    EXPECT_EQ(dialog->state, DLG_STATE_ITEMS | DLG_STATE_RESIZE);
    dialog.reset(); // the window goes before the objects its items live in
}

// ---- the update state machine ----

class FixedResultDialog : public CDialogBase {
public:
    int DrawBody() override { return body; }
    int MeasureContent() override { return measure; }
    int body = 1, measure = 1;
};

TEST_F(DialogBaseTest, UpdateCombinesTheDrawAndMeasureResults) {
    struct Case {
        int body, measure, expected;
    } cases[] = {{4, 1, 4}, {2, 4, 4}, {1, 3, 3}, {2, 1, 2}, {3, 2, 2}, {2, -1, -1}, {3, 3, 3}, {5, 6, 1}};
    // Shown dialogs belong to their window: closing it deletes this one.
    auto &d = *new FixedResultDialog;
    ASSERT_TRUE(d.Open(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr));
    ASSERT_TRUE(d.Show());
    for (const Case &c : cases) {
        d.body = c.body;
        d.measure = c.measure;
        WIN_SetCurrentWindow(d.window);
        EXPECT_EQ(d.window->callbacks.update(d.window), c.expected) << c.body << " " << c.measure;
    }
    WinRecord *w = d.window;
    d.window->updateFlags |= 0x100000;
    d.window->callbacks.update(w);
    EXPECT_FALSE(w->updateFlags & 0x100000);
    WIN_Close(w);
}

TEST_F(DialogBaseTest, OnUpdateRecordsRequestsAndWindowFlags) {
    WinRecord *w = OpenList(3);
    ASSERT_NE(w, nullptr);
    w->updateFlags = 0;
    dialog->OnUpdate(nullptr, 0x8000);
    EXPECT_EQ(dialog->pendingChanges, DLG_PENDING_RECOUNT);
    EXPECT_TRUE(w->updateFlags & 0x8000);
    dialog->OnUpdate(nullptr, 0x20002);
    EXPECT_EQ(dialog->pendingChanges, DLG_PENDING_RECOUNT | DLG_PENDING_SORT_COLUMN);
    EXPECT_EQ(w->updateFlags, 0x28002u);
}

TEST_F(DialogBaseTest, RefreshRebuildsReattachesItemsAndEndsWithoutWork) {
    dialog = std::make_unique<ListDialog>();
    ASSERT_TRUE(dialog->Open(WIN_CREATE_DIALOG, 0, 1, 0, 0, nullptr));
    ASSERT_TRUE(dialog->Show());
    dialog->SetItemMask(0x3);
    EXPECT_EQ(dialog->state, DLG_STATE_ITEMS);
    dialog->state |= DLG_STATE_REBUILD;
    dialog->window->updateFlags = 0;
    RunUpdate();
    EXPECT_EQ(g_count.rebuilt, 1);
    EXPECT_EQ(dialog->state, 0u);
    EXPECT_EQ(dialog->window->itemMask, 0x3u);
    EXPECT_TRUE(dialog->window->updateFlags & 0x800000); // items re-attached
    RunUpdate();
    EXPECT_EQ(g_count.rebuilt, 1);
}

// ---- drawing ----

TEST_F(DialogBaseTest, DrawsCornerTitlesPaneColumnsAndEmptyRows) {
    WinRecord *w = OpenList(3);
    ASSERT_NE(w, nullptr);
    RunUpdate();
    const int title = w->fixedLines - 1;
    // Corner: blanks then the separator; titles each followed by their separator.
    EXPECT_EQ(Text(w, title, 0, 4), "   |");
    EXPECT_EQ(Text(w, title, 4, 19), "Name   |Value    | ");
    EXPECT_EQ(Attr(w, title, 3), 0xC200u);
    EXPECT_EQ(Attr(w, title, 0), 0xC400u);
    EXPECT_EQ(Attr(w, title, 5), 0xC200u);
    // Lines: pane padded with its separator, cells, separators, line end.
    for (int line = 0; line < 3; ++line) {
        const std::string l = std::to_string(line);
        EXPECT_EQ(Text(w, BodyLine(w, line), 0, 24), "   |L" + l + "C0   |L" + l + "C1     |  ");
    }
    const int row = BodyLine(w, 1);
    EXPECT_EQ(Attr(w, row, 0), 0xC400u);
    EXPECT_EQ(Attr(w, row, 4), 0x9000u);
    EXPECT_EQ(Attr(w, row, 11), 0x0400u);
    // Rows below the last line: pane separator and column separators in their own colour.
    const int empty = BodyLine(w, 3);
    EXPECT_EQ(Text(w, empty, 0, 24), "   |       |         |  ");
    EXPECT_EQ(Attr(w, empty, 11), 0xA600u);
    EXPECT_EQ(dialog->contentWidth, 18);
    EXPECT_EQ(w->contentHeight, 3);
}

TEST_F(DialogBaseTest, FixedAreaLargerThanTheTitlesGetsTheFrameFill) {
    dialog = std::make_unique<ListDialog>();
    dialog->document.count = 1;
    ASSERT_TRUE(dialog->Open(WIN_CREATE_MARKS, 6, 3, 4, 1, nullptr));
    ASSERT_TRUE(dialog->Show());
    RunUpdate();
    WinRecord *w = dialog->window;
    EXPECT_EQ(Text(w, 1, 0, 10), "~~~~~~~~~~");
    EXPECT_EQ(Attr(w, 1, 0), 0x6C00u);
    EXPECT_EQ(Attr(w, 1, 8), 0x6C00u);
    EXPECT_EQ(Text(w, 2, 0, 10), "~~   |Name");
    EXPECT_EQ(Attr(w, 2, 2), 0xC400u);
    EXPECT_EQ(Text(w, BodyLine(w, 0), 0, 10), "~~   |L0C0");
    EXPECT_EQ(Text(w, BodyLine(w, 1), 0, 8), "~~   |  ");
}

TEST_F(DialogBaseTest, DialogWithoutColumnsDrawsItsLineBodies) {
    dialog = std::make_unique<ListDialog>();
    dialog->withColumns = false;
    dialog->document.count = 2;
    ASSERT_TRUE(dialog->Open(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr));
    ASSERT_TRUE(dialog->Show());
    RunUpdate();
    WinRecord *w = dialog->window;
    EXPECT_EQ(Text(w, BodyLine(w, 1), 0, 8), "line 1  ");
    EXPECT_EQ(dialog->contentWidth, 6);
    EXPECT_EQ(w->contentWidth, 6);
}

TEST_F(DialogBaseTest, ScrollPositionIsPulledBackWhenLinesGo) {
    WinRecord *w = OpenList(50);
    ASSERT_NE(w, nullptr);
    RunUpdate();
    int *deltas = WIN_ScrollDeltas();
    deltas[0] = 0;
    deltas[1] = 45;
    WIN_SetCurrentWindow(w);
    EXPECT_EQ(w->callbacks.scroll(w), 2);
    EXPECT_EQ(w->viewState[1], 42); // 50 lines, 8 rows
    EXPECT_EQ(w->viewState[12], 1); // scrolled away from the end
    dialog->document.count = 10;
    RunUpdate();
    EXPECT_EQ(w->viewState[1], 2);
    EXPECT_EQ(Text(w, BodyLine(w, 9), 4, 4), "L9C0");
}

TEST(DialogPrintFieldTest, AlignsPadsAndCuts) {
    struct Case {
        const char *text;
        int width, align;
        const char *expected;
    } cases[] = {
        {"abc", 6, 0, "abc   "},     {"abc", 6, 1, "   abc"},     {"abc", 6, 2, "  abc "},
        {"abcdef", 6, 0, "abcdef"},  {"abcdefgh", 5, 0, "abcd>"}, {"abcdefgh", 5, 1, ">efgh"},
        {"abcdefgh", 5, 2, "abcde"}, {nullptr, 3, 0, "   "},      {"abc", 4, 3, ""},
    };
    for (const Case &c : cases) {
        WinCell cells[16];
        WIN_FillCells(cells, 'x', 0, 16);
        WIN_ResetSink();
        WIN_SeamOutputToCells(cells, 16);
        CDialogBase::PrintField(c.text, c.width, c.align);
        std::string out;
        for (int i = 0; i < 16 && cells[i].code != 'x'; ++i)
            out += cells[i].code == WIN_GLYPH_CUT ? '>' : static_cast<char>(cells[i].code);
        EXPECT_EQ(out, c.expected) << (c.text ? c.text : "null") << " " << c.width << " " << c.align;
    }
    WIN_ResetSink();
}

TEST(DialogCompareTest, SortsTextPointersAsUnsignedBytes) {
    const char *names[] = {"beta", "\xC3\xA9t\xC3\xA9", "alpha", "Beta", "al"};
    std::qsort(names, 5, sizeof names[0], WIN_CompareStringPtrs);
    EXPECT_STREQ(names[0], "Beta");
    EXPECT_STREQ(names[1], "al");
    EXPECT_STREQ(names[2], "alpha");
    EXPECT_STREQ(names[3], "beta");
    EXPECT_STREQ(names[4], "\xC3\xA9t\xC3\xA9");
}

// ---- selection ----

TEST_F(DialogBaseTest, ClicksSelectALineAndCtrlClicksAddOrRemoveLines) {
    WinRecord *w = OpenList(6);
    ASSERT_NE(w, nullptr);
    dialog->SetSelectionMode(true, true, false);
    RunUpdate();
    Mouse(2, 2, 1);
    EXPECT_EQ(dialog->selFirst, 1);
    ASSERT_EQ(dialog->ranges.size(), 1u);
    Mouse(24, 2, 3);
    Mouse(24, 2, 4);
    RunUpdate();
    ASSERT_EQ(dialog->ranges.size(), 2u);
    EXPECT_EQ(dialog->ranges[0].first, 1);
    EXPECT_EQ(dialog->ranges[1].first, 3);
    EXPECT_EQ(dialog->ranges[1].last, 4);
    for (int line = 0; line < 6; ++line)
        EXPECT_EQ(Highlighted(line, 0), line == 1 || line == 3 || line == 4) << line;
    // A ctrl-click on a selected line takes it out.
    Mouse(24, 2, 3);
    RunUpdate();
    EXPECT_FALSE(Highlighted(3, 0));
    EXPECT_TRUE(Highlighted(4, 0));
    // A plain click starts over.
    Mouse(2, 2, 5);
    RunUpdate();
    ASSERT_EQ(dialog->ranges.size(), 1u);
    EXPECT_EQ(dialog->ranges[0].first, 5);
    EXPECT_FALSE(Highlighted(1, 0));
    EXPECT_TRUE(Highlighted(5, 3));
}

TEST_F(DialogBaseTest, ShiftClickExtendsTheRange) {
    WinRecord *w = OpenList(10);
    ASSERT_NE(w, nullptr);
    dialog->SetSelectionMode(true, true, false);
    RunUpdate();
    Mouse(2, 2, 2);
    Mouse(25, 2, 6);
    ASSERT_EQ(dialog->ranges.size(), 1u);
    EXPECT_EQ(dialog->ranges[0].first, 2);
    EXPECT_EQ(dialog->ranges[0].last, 6);
    // Above the middle of 2..6 the range grows upwards from its end.
    Mouse(25, 2, 0);
    ASSERT_EQ(dialog->ranges.size(), 1u);
    EXPECT_EQ(dialog->ranges[0].first, 0);
    EXPECT_EQ(dialog->ranges[0].last, 6);
    // Select all.
    WIN_SetCurrentWindow(w);
    EXPECT_EQ(w->callbacks.event(w, 27), 1);
    ASSERT_EQ(dialog->ranges.size(), 1u);
    EXPECT_EQ(dialog->ranges[0].last, 9);
}

TEST_F(DialogBaseTest, KeyedSelectionHighlightsOnlyTheClickedColumn) {
    WinRecord *w = OpenList(4);
    ASSERT_NE(w, nullptr);
    dialog->SetSelectionMode(true, true, true);
    RunUpdate();
    Mouse(2, 10, 2); // column 1 ("Value") of line 2
    RunUpdate();
    EXPECT_EQ(dialog->selKey, 1);
    EXPECT_TRUE(Highlighted(2, 9));
    EXPECT_FALSE(Highlighted(2, 0));
    EXPECT_FALSE(Highlighted(1, 9));
    // Separators are not highlighted in keyed mode.
    EXPECT_FALSE(Attr(w, BodyLine(w, 2), w->fixedColumns + 17) & 0x100);
}

TEST_F(DialogBaseTest, CursorModeFollowsTheClickWithTheWindowMark) {
    WinRecord *w = OpenList(4);
    ASSERT_NE(w, nullptr);
    dialog->SetSelectionMode(true, false, false);
    RunUpdate();
    Mouse(2, 2, 3);
    EXPECT_EQ(dialog->selFirst, 3);
    EXPECT_EQ(dialog->selLast, 3);
    EXPECT_TRUE(dialog->ranges.empty());
    // A click below the last line clears the selection.
    Mouse(2, 2, 6);
    EXPECT_FALSE(dialog->selFlags & DLG_SEL_EXISTS);
}

TEST_F(DialogBaseTest, PaneClicksToggleLinesAndTitleClicksSort) {
    WinRecord *w = OpenList(5);
    ASSERT_NE(w, nullptr);
    dialog->SetSelectionMode(true, true, false);
    RunUpdate();
    Mouse(2, -2, 1);
    Mouse(2, -2, 2);
    ASSERT_EQ(dialog->ranges.size(), 1u); // 1 and 2 merged
    EXPECT_EQ(dialog->ranges[0].last, 2);
    Mouse(2, -2, 1);
    ASSERT_EQ(dialog->ranges.size(), 1u);
    EXPECT_EQ(dialog->ranges[0].first, 2);
    // The sortable title cycles unsorted -> ascending -> descending -> unsorted.
    const std::uint32_t expected[] = {CWinTab::kSortAscending, CWinTab::kSortDescending, 0};
    for (std::uint32_t bits : expected) {
        dialog->pendingChanges = 0;
        Mouse(2, 10, -1);
        EXPECT_EQ(static_cast<std::uint32_t>(dialog->columns->state[1]) & CWinTab::kSortBits, bits);
        EXPECT_EQ(dialog->pendingChanges, 0x60000u);
    }
    // The title of an unsortable column changes nothing.
    dialog->pendingChanges = 0;
    Mouse(2, 2, -1);
    EXPECT_EQ(dialog->pendingChanges, 0u);
}

TEST_F(DialogBaseTest, SelectLinesClampsToTheLines) {
    struct Case {
        int first, last, expectedFirst, expectedLast;
    } cases[] = {{12, 12, 4, 4}, {-3, -3, 0, 0}, {3, 1, 1, 3}, {-2, 20, 0, 4}};
    WinRecord *w = OpenList(5);
    ASSERT_NE(w, nullptr);
    RunUpdate();
    dialog->SetSelectionMode(true, true, false);
    for (const Case &c : cases) {
        dialog->ResetSelection();
        dialog->SelectLines(2, c.first, c.last, -1);
        EXPECT_EQ(dialog->selFirst, c.expectedFirst);
        EXPECT_EQ(dialog->selLast, c.expectedLast);
        ASSERT_EQ(dialog->ranges.size(), 1u);
        EXPECT_EQ(dialog->ranges[0].first, c.expectedFirst);
        EXPECT_EQ(dialog->ranges[0].last, c.expectedLast);
    }
    dialog->SetSelectionMode(true, false, false);
    dialog->SelectLines(2, 9, 9, -1);
    EXPECT_EQ(dialog->selFirst, 4);
}

std::vector<std::pair<int, int>> Ranges(const CDialogBase &d) {
    std::vector<std::pair<int, int>> out;
    for (const SelectionRange &r : d.ranges)
        out.emplace_back(r.first, r.last);
    return out;
}

TEST_F(DialogBaseTest, UnitingAndRemovingRanges) {
    using R = std::vector<std::pair<int, int>>;
    WinRecord *w = OpenList(20);
    ASSERT_NE(w, nullptr);
    RunUpdate();
    dialog->SetSelectionMode(true, true, false);
    dialog->ranges = {{1, 2, -1}, {4, 8, -1}};
    dialog->UniteSelectionRange(3, 5, -1);
    EXPECT_EQ(Ranges(*dialog), (R{{1, 8}}));
    // A range inside the new one goes; two widened ranges become one.
    dialog->ranges = {{1, 3, -1}, {6, 8, -1}, {10, 11, -1}, {15, 15, -1}};
    dialog->UniteSelectionRange(2, 12, -1);
    EXPECT_EQ(Ranges(*dialog), (R{{1, 12}, {15, 15}}));
    dialog->ranges = {{10, 11, -1}};
    dialog->UniteSelectionRange(14, 16, -1);
    EXPECT_EQ(Ranges(*dialog), (R{{10, 11}, {14, 16}}));

    struct Case {
        std::vector<SelectionRange> before;
        int line;
        R after;
    } cases[] = {
        {{{3, 8, -1}}, 5, {{3, 4}, {6, 8}}},
        {{{3, 3, -1}}, 3, {}},
        {{{3, 8, -1}}, 3, {{4, 8}}},
        {{{3, 8, -1}}, 8, {{3, 7}}},
        {{{1, 1, -1}, {3, 8, -1}}, 2, {{1, 1}, {3, 8}}},
    };
    for (const Case &c : cases) {
        dialog->ranges = c.before;
        dialog->click = DialogMousePoint{DLG_ZONE_BODY, 0, c.line, 0};
        dialog->RemoveLineFromSelection();
        EXPECT_EQ(Ranges(*dialog), c.after) << c.line;
    }
    // A click below the last line clears the selection.
    dialog->ranges = {{1, 2, -1}};
    dialog->click.line = 25;
    dialog->RemoveLineFromSelection();
    EXPECT_TRUE(dialog->ranges.empty());
}

// ---- the column-header menu ----

std::vector<std::string> MenuLabels(const LocalMenuEntry *menu) {
    std::vector<std::string> out;
    for (const LocalMenuEntry *e = menu; e && CBF_EntryType(e) != CBF_TYPEEND; ++e) {
        if (CBF_EntryType(e) == CBF_TYPESEPARATOR) {
            out.emplace_back("-");
            continue;
        }
        std::string label = e->softkey;
        if (!label.empty() && label[0] == '[') // the icon is not part of what the tests compare
            label = "icon" + label.substr(label.find(']') + 1);
        out.push_back(label);
    }
    return out;
}

TEST_F(DialogBaseTest, ColumnMenuListsColumnsAndSortEntries) {
    WinRecord *w = OpenList(3);
    ASSERT_NE(w, nullptr);
    CWinPulldown *menu = dialog->BuildColumnMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuLabels(menu->GetMenu()),
              (std::vector<std::string>{"Tab settings", " Show all invisible", " Resize all visible", "-",
                                        "icon Name", "icon Value", "-", "icon Sort Value ascending"}));
    dialog->columns->ToggleSort(1);
    EXPECT_EQ(MenuLabels(dialog->BuildColumnMenu()->GetMenu()).back(), "icon Sort Value descending");
    dialog->columns->ToggleSort(1);
    EXPECT_EQ(MenuLabels(dialog->BuildColumnMenu()->GetMenu()).back(), " Do not sort Value");
    // A hidden sortable column has no sort entry.
    dialog->columns->SetWidth(1, 0);
    EXPECT_EQ(MenuLabels(dialog->BuildColumnMenu()->GetMenu()).size(), 6u);
}

TEST_F(DialogBaseTest, RightClickOnTheTitlesOffersTheColumnMenuAndItsCommandsWork) {
    WinRecord *w = OpenList(3);
    ASSERT_NE(w, nullptr);
    RunUpdate();
    Mouse(5, 2, -1);
    Mouse(1, 2, -1);
    ASSERT_NE(w->localMenuSource, nullptr);
    EXPECT_EQ(w->localMenuSource, dialog->columnMenu->GetMenu());
    std::uint32_t source = 0;
    ASSERT_TRUE(CWinPulldown::SourceIdOf(static_cast<const LocalMenuEntry *>(w->localMenuSource), &source));
    EXPECT_EQ(source, DLG_COLUMN_MENU_SOURCE);

    // The entry "Name" hides the column; choosing it again shows it in its default width.
    WIN_SetCurrentWindow(w);
    w->updateFlags = 0;
    EXPECT_EQ(DLG_LocalMenuCallback(0), 1);
    EXPECT_EQ(dialog->columns->Width(0), 0);
    EXPECT_EQ(w->updateFlags & 0x20002, 0x20002u);
    RunUpdate();
    EXPECT_EQ(Text(w, w->fixedLines - 1, 4, 10), "Value    |");
    EXPECT_EQ(Text(w, BodyLine(w, 0), 4, 4), "L0C1");
    EXPECT_EQ(DLG_LocalMenuCallback(0), 1);
    EXPECT_EQ(dialog->columns->Width(0), 8);
    // "Resize all visible" and "Show all invisible" bring columns back to their defaults.
    dialog->columns->SetWidth(0, 3);
    dialog->columns->SetWidth(1, 0);
    dialog->OnCommand(DLG_COLUMN_MENU_SOURCE, DLG_CMD_RESIZE_ALL);
    EXPECT_EQ(dialog->columns->Width(0), 8);
    EXPECT_EQ(dialog->columns->Width(1), 0);
    dialog->OnCommand(DLG_COLUMN_MENU_SOURCE, DLG_CMD_SHOW_ALL);
    EXPECT_EQ(dialog->columns->Width(1), 10);
    // The sort entry.
    dialog->pendingChanges = 0;
    EXPECT_TRUE(dialog->OnCommand(DLG_COLUMN_MENU_SOURCE, 1 | DLG_CMD_SORT));
    EXPECT_TRUE(static_cast<std::uint32_t>(dialog->columns->state[1]) & CWinTab::kSortAscending);
    EXPECT_EQ(dialog->pendingChanges, 0x60000u);
    RunUpdate();
    EXPECT_EQ(w->cells[(w->fixedLines - 1) * w->bufferWidth + 4 + 8 + 7].code, 0xE008u);
    // Other sources are not the dialog's business.
    EXPECT_FALSE(dialog->OnCommand(0xFFFFFFFFu, 0));
}

TEST_F(DialogBaseTest, ColumnCommandsWithoutColumnsChangeNothing) {
    dialog = std::make_unique<ListDialog>();
    dialog->withColumns = false;
    ASSERT_TRUE(dialog->Open(WIN_CREATE_MARKS, 0, 1, 0, 0, nullptr));
    EXPECT_EQ(dialog->BuildColumnMenu(), nullptr);
    dialog->window->updateFlags = 0;
    EXPECT_TRUE(dialog->OnCommand(DLG_COLUMN_MENU_SOURCE, 0));
    EXPECT_EQ(dialog->window->updateFlags, 0u);
}

TEST_F(DialogBaseTest, SchemeChangesRedrawAndItemDefaultsAreGreyed) {
    WinRecord *w = OpenList(1);
    ASSERT_NE(w, nullptr);
    DialogScheme custom = DLG_BuiltInScheme();
    w->updateFlags = 0;
    dialog->SetScheme(nullptr, true);
    dialog->SetSchemeByIndex(6, true);
    EXPECT_EQ(w->updateFlags, 0u);
    dialog->SetScheme(&custom, true);
    EXPECT_EQ(w->updateFlags, 0x3000Au);
    dialog->SetSchemeByIndex(5, false);
    EXPECT_EQ(&dialog->Scheme(), &DLG_BuiltInScheme());

    char buffer[32] = {};
    char state = 0;
    WIN_SetCurrentWindow(w);
    EXPECT_EQ(DLG_ItemTextA(nullptr, buffer, &state, nullptr), 6);
    EXPECT_STREQ(buffer, "error!");
    EXPECT_EQ(state, 2);
    EXPECT_EQ(DLG_ItemTextB(nullptr, nullptr, nullptr, "typed"), 0);
    EXPECT_EQ(DLG_ItemQueryA(nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(DLG_ItemQueryC(nullptr, nullptr, nullptr, "x"), 0);
}

} // namespace
