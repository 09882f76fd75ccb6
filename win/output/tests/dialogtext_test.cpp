#include "win/output/dialogtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "win/output/dialogitems.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

// Distinct glyphs so that every mark shows which one was taken: G0..G6 are the digits.
constexpr std::uint8_t kGlyphs[WIN_TEXT_GLYPH_COUNT] = {'0', '1', '2', '3', '4', '5', '6'};

// A cell as one character: '^' the set-box mark (31), '#' the gauge mark (5), '~' the filler of
// cells never written.
char Show(std::uint32_t code) {
    if (code == 31)
        return '^';
    if (code == 5)
        return '#';
    if (code == WIN_GLYPH_FILLER)
        return '~';
    return code >= 32 && code < 127 ? static_cast<char>(code) : '?';
}

WinDialogItem Item(int kind, int x, int y, int x2, int y2, const void *text = nullptr) {
    WinDialogItem item{};
    item.mask = 1;
    item.kind = kind;
    item.x = WIN_POS_ABS(x);
    item.y = WIN_POS_ABS(y);
    item.x2 = x2;
    item.y2 = y2;
    item.text = text;
    return item;
}

WinDialogItem End() {
    return WinDialogItem{};
}

int g_state = 0;
std::string g_text;
// Callback returning g_state for state queries and g_text (with state g_state) for gets.
int Fixed(WinDialogItem *, char *buffer, char *state, const char *text) {
    if (!buffer && !text)
        return g_state;
    if (buffer) {
        std::memcpy(buffer, g_text.data(), g_text.size());
        buffer[g_text.size()] = '\0';
        if (state)
            *state = static_cast<char>(g_state);
        return static_cast<int>(g_text.size());
    }
    return 0;
}

class DialogTextTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        WIN_ResetWindowList();
        WIN_ResetSink();
        WIN_ResetDialogItems();
        WIN_ResetDialogText();
        WIN_SetTextGlyphs(kGlyphs);
        g_state = 0;
        g_text.clear();
    }
    // A dialog window without fixed part, so that the body is the whole buffer.
    WinRecord *Dialog(std::uint32_t flags = WIN_CREATE_DIALOG, int width = 60, int height = 20) {
        WinRecord *w = WIN_Create(flags, 0, 0, 0, 0, nullptr);
        w->width = width;
        w->height = height;
        w->contentWidth = width;
        w->contentHeight = height;
        WIN_RecomputeDataArea(w);
        WIN_AllocateCells(w);
        return w;
    }
    // Draws the items into the current window's body from (0, 0).
    void Draw(WinRecord *w, WinDialogItem *items) {
        WIN_SetCurrentWindow(w);
        WIN_SelectOutputArea(WIN_AREA_BODY);
        WIN_Sink().attribute = WIN_MakeAttribute(0);
        WIN_Sink().ops->SetCursor(0, 0);
        WIN_BlankArea();
        WIN_Sink().ops->SetCursor(0, 0);
        WIN_DrawDialogItemsText(w, items, 1);
    }
    static const WinCell &Cell(const WinRecord *w, int column, int line) {
        return w->cells[static_cast<std::size_t>((w->fixedLines + line) * w->bufferWidth + w->fixedColumns +
                                                 column)];
    }
    static std::string Line(const WinRecord *w, int line, int from, int n) {
        std::string out;
        for (int c = from; c < from + n; ++c)
            out += Show(Cell(w, c, line).code);
        return out;
    }
};

struct RenderCase {
    const char *name;
    WinDialogItem item;
    int state;        // the callback's state (items with the Fixed callback)
    const char *text; // the callback's text
    const char *shown;
    int attributeColumn; // the cell whose attribute word is checked
    std::uint32_t attribute;
};

TEST_F(DialogTextTest, ItemKindsDrawAsTheirBoxesButtonsAndFields) {
    static std::uint8_t zero = 0, one = 1, three = 3;
    auto with = [](WinDialogItem item, int valueWord, void *variable, WinItemCallback callback = nullptr) {
        item.valueWord = valueWord;
        item.variable = variable;
        item.callback = callback;
        return item;
    };
    const RenderCase cases[] = {
        {"check box off", with(Item(8, 0, 0, 7, 0, "[:ic]Opt"), 1, &zero), 0, "", "0Opt   5", 1, 0x2006800},
        {"check box on by the inverted bit", with(Item(8, 0, 0, 7, 0, "Opt"), 0x101, &zero), 0, "",
         "^Opt   6", 1, 0x2006C00},
        {"check box off by the inverted bit", with(Item(8, 0, 0, 7, 0, "Opt"), 0x101, &one), 0, "",
         "0Opt   5", 0, 0},
        {"script check box on by callback", with(Item(12, 0, 0, 7, 0, "Opt"), 1, &zero, Fixed), 1, "",
         "^Opt   3", 7, 0},
        {"script check box off", with(Item(12, 0, 0, 7, 0, "Opt"), 1, &zero), 0, "", "0Opt   2", 0, 0},
        {"radio selected by the variable", with(Item(13, 0, 0, 5, 0, "Ab"), 3, &three), 0, "", "^Ab  3", 1,
         0x2006C00},
        {"radio greyed by callback", with(Item(7, 0, 0, 5, 0, "Ab"), 3, &three, Fixed), 2, "", "0Ab  5", 1,
         0x6A00},
        {"radio selected by callback state 1", with(Item(7, 0, 0, 5, 0, "Ab"), 0, nullptr, Fixed), 1, "",
         "^Ab  6", 1, 0x2006C00},
        {"button", Item(9, 0, 0, 6, 0, "[:go]Run"), 0, "", "[Run  ]", 2, 0x2000000},
        {"button greyed", with(Item(14, 0, 0, 6, 0, "Run"), 0, nullptr, Fixed), 2, "", "{Run  }", 0, 0},
        {"label cut to the box", Item(27, 0, 0, 3, 0, "Long"), 0, "", "[Lo]", 1, 0x2000000},
        {"text button skips its two-byte prefix", Item(48, 0, 0, 5, 0, "\x02xAb"), 0, "", "[Ab  ]", 0,
         0x2000000},
        {"edit field", with(Item(10, 0, 0, 5, 0), 0, nullptr, Fixed), 0, "123456", "123454", 0, 0x2000000},
        {"edit field greyed", with(Item(10, 0, 0, 5, 0), 0, nullptr, Fixed), 2, "12", "12   4", 0, 0x7E00},
        {"edit field state 3", with(Item(10, 0, 0, 5, 0), 0, nullptr, Fixed), 3, "12", "12   4", 0, 0x6000},
        {"script edit ends in a blank", with(Item(16, 0, 0, 5, 0), 0, nullptr, Fixed), 0, "ab", "ab    ", 5,
         0x6000},
        {"output text without callback", Item(11, 0, 0, 5, 0, "Out"), 0, "", "Out  4", 5, 0x6000},
        {"output text from the callback", with(Item(17, 0, 0, 5, 0, "Own"), 0, nullptr, Fixed), 0, "Cb",
         "Cb    ", 0, 0x6000},
        {"static text skips its icon", Item(37, 0, 0, 5, 0, "[:i]Hi"), 0, "", "Hi    ", 0, 0x6000},
        {"input text variant", Item(21, 0, 0, 4, 0, "In"), 0, "", "In  4", 0, 0x2006000},
        {"plain text variant", Item(24, 0, 0, 4, 0, "Tx"), 0, "", "Tx   ", 0, 0x6000},
        {"hidden edit", with(Item(54, 0, 0, 5, 0), 0, nullptr, Fixed), 0, "secret", "***** ", 0, 0},
        {"tree button collapsed", Item(49, 0, 0, 1, 0), 0, "", "0+", 1, 0x2006800},
        {"tree button expanded", with(Item(49, 0, 0, 1, 0), 1, nullptr), 0, "", "0-", 0, 0x6000},
        {"pulldown shows the callback's text", with(Item(19, 0, 0, 5, 0, "A,B"), 0, nullptr, Fixed), 0, "B",
         "B    4", 0, 0x2000000},
        {"multi-line edit draws nothing", Item(29, 0, 0, 5, 0, "x"), 0, "", "      ", 0, 0},
        {"hidden item: an end mark ten columns on", Item(6, 0, 0, 3, 0), 0, "", "          4", 10, 0x6000},
    };
    for (const RenderCase &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        g_state = c.state;
        g_text = c.text;
        WinRecord *w = Dialog();
        WinDialogItem items[] = {c.item, End()};
        Draw(w, items);
        const std::string shown = c.shown;
        EXPECT_EQ(Line(w, 0, 0, static_cast<int>(shown.size())), shown);
        EXPECT_EQ(Cell(w, c.attributeColumn, 0).attribute, c.attribute);
    }
}

TEST_F(DialogTextTest, CommandTableItemsShowTheirEntry) {
    static CBF_entry table[] = {
        {CBF_TYPECOMMAND, "GO", "GO", "[:go]Go", 0, nullptr, nullptr, nullptr},
        {CBF_TYPECOMMAND | CBF_FLAGLOCKED, "STEP", "STEP", "Step", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    static std::uint8_t on = 1;
    auto item = [](int kind, const char *command) {
        WinDialogItem it = Item(kind, 0, 0, 5, 0, table);
        it.command = command;
        it.valueWord = 1;
        it.variable = &on;
        return it;
    };
    struct Case {
        const char *name;
        WinDialogItem item;
        const char *shown;
        std::uint32_t labelAttribute;
    } const cases[] = {
        {"button", item(3, "SYS.GO"), "[Go  ]", 0x2000000},
        {"locked button", item(3, "STEP"), "{Step}", 0},
        {"check box on", item(1, "GO"), "^Go  6", 0x2006C00},
        {"wide radio selected", item(26, "GO"), "^Go  3", 0x2006C00},
        {"unknown keyword draws nothing", item(3, "NONE"), "      ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        WinRecord *w = Dialog();
        WinDialogItem items[] = {c.item, End()};
        Draw(w, items);
        EXPECT_EQ(Line(w, 0, 0, 6), c.shown);
        EXPECT_EQ(Cell(w, 1, 0).attribute, c.labelAttribute);
    }
    // A locked entry greys the label of an unset box.
    Reset();
    static std::uint8_t off = 0;
    WinRecord *w = Dialog();
    WinDialogItem box = item(1, "STEP");
    box.variable = &off;
    WinDialogItem items[] = {box, End()};
    Draw(w, items);
    EXPECT_EQ(Line(w, 0, 0, 6), "0Step5");
    EXPECT_EQ(Cell(w, 1, 0).attribute, 0x6A00u);
}

TEST_F(DialogTextTest, LinesAndFrames) {
    struct Case {
        const char *name;
        WinDialogItem item;
        bool fine;
        std::vector<std::string> lines; // from (0, 0), as wide as the first
    } const cases[] = {
        {"tab text", Item(0, 0, 0, 5, 0, "\tabcdefgh"), false, {"abcdef  "}},
        {"vertical line", Item(0, 1, 0, 1, 2, "\x0B"), false, {" | ", " | ", " | "}},
        {"caption rule", Item(0, 0, 0, 9, 0, "\x14  Cap  rest"), false, {"+Cap ----+"}},
        {"empty caption rule", Item(0, 0, 0, 4, 0, "\x14"), false, {"+---+"}},
        {"labelled rule", Item(0, 0, 0, 7, 0, "Head"), false, {"-Head---"}},
        {"frame with title",
         Item(4, 0, 0, 9, 2, "Ab   c"),
         false,
         {">Ab = c =+", "|         ", "+--------+"}},
        {"frame title after a tab", Item(4, 0, 0, 9, 1, "\tA B"), false, {">A B ====+", "+--------+"}},
        {"frame of width 2", Item(4, 0, 0, 1, 2, "T"), false, {">+", "| ", "++"}},
        {"frame of width 1", Item(4, 0, 0, 0, 2, "T"), false, {"|", "|", "|"}},
        {"one-line frame of width 1", Item(4, 0, 0, 0, 0, "T"), false, {"="}},
        {"fine frame has both sides", Item(4, 0, 0, 4, 5, "T"), true, {">T =+", "|   |", "+---+"}},
        {"fine frame bottom above its start", Item(4, 0, 0, 4, 3, "T"), true, {">T =+", "     "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        WinRecord *w = Dialog(WIN_CREATE_DIALOG | (c.fine ? WIN_CREATE_FINE_GRID : 0));
        WinDialogItem items[] = {c.item, End()};
        Draw(w, items);
        for (std::size_t l = 0; l < c.lines.size(); ++l)
            EXPECT_EQ(Line(w, static_cast<int>(l), 0, static_cast<int>(c.lines[l].size())), c.lines[l])
                << "line " << l;
    }
    // A frame without a size encloses the items before it.
    Reset();
    WinRecord *w = Dialog();
    WinDialogItem items[] = {Item(11, 1, 1, 3, 3, "a"), Item(4, 0, 0, -1, -1, "F"), End()};
    items[1].x2 = -1;
    items[1].y2 = -1;
    Draw(w, items);
    EXPECT_EQ(Line(w, 0, 0, 5), ">F =+");
    EXPECT_EQ(Line(w, 4, 0, 5), "+---+");
}

TEST_F(DialogTextTest, GaugeMarksTheSpanBetweenItsValues) {
    struct Case {
        int a, b;
        const char *shown;
    } const cases[] = {
        {100, 200, "    ######4"}, {0, 0, "          4"}, {50, 60, "  #       4"},
        {199, 10, "          4"},  {0, 1, "#         4"}, {200, 255, "         #4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        Reset();
        g_text = std::string{static_cast<char>(c.a), static_cast<char>(c.b)};
        WinRecord *w = Dialog();
        WinDialogItem gauge = Item(18, 0, 0, 12, 0);
        gauge.callback = Fixed;
        WinDialogItem items[] = {gauge, End()};
        Draw(w, items);
        EXPECT_EQ(Line(w, 0, 0, 11), c.shown);
    }
}

TEST_F(DialogTextTest, InfoTextWrapsAtBlanksAndNewlines) {
    WinRecord *w = Dialog();
    WinDialogItem info = Item(52, 0, 0, 8, 4, "one two three\nfour abcdefghijkl end");
    WinDialogItem items[] = {info, End()};
    Draw(w, items);
    EXPECT_EQ(Line(w, 0, 0, 9), "one two  ");
    EXPECT_EQ(Line(w, 1, 0, 9), "three    ");
    EXPECT_EQ(Line(w, 2, 0, 9), "four     ");
    EXPECT_EQ(Line(w, 3, 0, 9), "abcdefgh ") << "a word longer than the line is cut";
    EXPECT_EQ(Line(w, 4, 0, 9), "ijkl end ");
    EXPECT_EQ(WIN_Sink().cursorColumn, 8);
    EXPECT_EQ(WIN_Sink().cursorLine, 4);
    // A text that starts with a newline leaves the first line empty.
    Reset();
    w = Dialog();
    WinDialogItem leading = Item(52, 0, 0, 8, 1, "\nx");
    WinDialogItem more[] = {leading, End()};
    Draw(w, more);
    EXPECT_EQ(Line(w, 0, 0, 2), "  ");
    EXPECT_EQ(Line(w, 1, 0, 2), "x ");
}

TEST_F(DialogTextTest, GroupDrawsContentsThenFrameAndExpandableBoxes) {
    static std::uint8_t expanded = 1;
    WinDialogItem inner[] = {Item(11, 0, 0, 2, 0, "in"), End()};
    WinDialogItem expandContents[] = {inner[0], End()};
    WinDialogItem expand = Item(51, 0, 0, 0, 0, "Ex");
    expand.valuePointer = &expanded;
    expand.valueWord = 1;
    expand.variable = expandContents;
    WinDialogItem groupContents[] = {expand, End()};
    WinDialogItem group = Item(50, 0, 0, 12, 4, "Grp");
    group.variable = groupContents;
    WinDialogItem items[] = {group, End()};
    WinRecord *w = Dialog();
    Draw(w, items);
    // The box sits on the title line from the column before the title cursor (4): on, so '='.
    EXPECT_EQ(Line(w, 0, 0, 13), "   +==+      ");
    EXPECT_EQ(Line(w, 1, 0, 13), "Grp|Ex|_____,");
    EXPECT_EQ(Line(w, 2, 0, 13), "|in4        |");
    EXPECT_EQ(Line(w, 3, 0, 13), "|           |");
    EXPECT_EQ(Line(w, 4, 0, 13), "+-----------+");

    // Off: the box's last line is underlined where the label has blanks and the contents vanish.
    Reset();
    expanded = 0;
    expand.text = " [:i]a b";
    groupContents[0] = expand;
    w = Dialog();
    Draw(w, items);
    EXPECT_EQ(Line(w, 0, 0, 13), "   +-------+ ");
    EXPECT_EQ(Line(w, 1, 0, 13), "Grp|_##_a_b|,");
    EXPECT_EQ(Line(w, 2, 0, 13), "|           |");
}

TEST_F(DialogTextTest, GroupWithoutSubListTakesTheRestOfItsArray) {
    WinDialogItem items[] = {Item(50, 0, 0, 8, 3, "G"), Item(11, 1, 2, 3, 2, "x"), End()};
    WinRecord *w = Dialog();
    Draw(w, items);
    EXPECT_EQ(Line(w, 1, 0, 9), "G ______,");
    EXPECT_EQ(Line(w, 2, 0, 9), "|x 4    |");
    EXPECT_EQ(Line(w, 3, 0, 9), "+-------+");
}

TEST_F(DialogTextTest, ClipSkipsItemsButKeepsThePlacementOfThoseAfter) {
    WinRecord *w = Dialog(WIN_CREATE_DIALOG, 10, 5);
    // The first item lies right of the visible columns; the second is placed after it.
    WinDialogItem first = Item(11, 12, 0, 14, 0, "far");
    WinDialogItem second = Item(11, 0, 0, 2, 0, "rel");
    second.x = WIN_POS_REL(-15);
    second.y = WIN_POS_REL(0);
    second.x2 = 4;
    second.y2 = 1;
    WinDialogItem items[] = {first, second, End()};
    Draw(w, items);
    EXPECT_EQ(Line(w, 1, 0, 4), "rel4") << "placed from the end of the hidden item";
    EXPECT_EQ(Line(w, 0, 0, 10), "          ");
}

TEST_F(DialogTextTest, ContinuationRecordsChainArrays) {
    WinDialogItem second[] = {Item(11, 0, 1, 2, 1, "b"), End()};
    WinDialogItem link{};
    link.kind = WIN_ITEM_CONTINUE;
    link.text = second;
    WinDialogItem first[] = {Item(11, 0, 0, 2, 0, "a"), link};
    WinRecord *w = Dialog();
    Draw(w, first);
    EXPECT_EQ(Line(w, 0, 0, 3), "a 4");
    EXPECT_EQ(Line(w, 1, 0, 3), "b 4");
}

TEST_F(DialogTextTest, DialogAsTextWidensAndRestores) {
    WinDialogItem items[] = {Item(9, 0, 0, 5, 0, "Ok"), End()};
    WinRecord *w = Dialog(WIN_CREATE_DIALOG | WIN_CREATE_FINE_GRID, 40, 10);
    WIN_SetDialogItems(w, items, 1);
    WIN_SetCurrentWindow(w);
    WIN_DrawDialogAsText();
    EXPECT_EQ(w->contentWidth, 50);
    EXPECT_EQ(w->width, 50);
    EXPECT_EQ(Line(w, 0, 0, 6), "[Ok  ]");
    // Drawing again does not widen again.
    WIN_DrawDialogAsText();
    EXPECT_EQ(w->contentWidth, 50);
    WIN_RestoreDialogSize();
    EXPECT_EQ(w->contentWidth, 40);
    EXPECT_EQ(w->width, 40);
    EXPECT_EQ(w->contentHeight, 10);

    // Only one window is widened at a time; the other is drawn at its size.
    WinRecord *a = Dialog(WIN_CREATE_DIALOG | WIN_CREATE_FINE_GRID, 40, 10);
    WinRecord *b = Dialog(WIN_CREATE_DIALOG | WIN_CREATE_FINE_GRID, 20, 10);
    WIN_SetCurrentWindow(a);
    WIN_DrawDialogAsText();
    WIN_SetCurrentWindow(b);
    WIN_DrawDialogAsText();
    EXPECT_EQ(b->contentWidth, 20);
    WIN_RestoreDialogSize();
    EXPECT_EQ(b->contentWidth, 20);
    WIN_SetCurrentWindow(a);
    WIN_RestoreDialogSize();
    EXPECT_EQ(a->contentWidth, 40) << "restoring another window does not lose this one's size";
}

TEST_F(DialogTextTest, NormalGridAndClosedWindowsDoNotBlockWidening) {
    WinRecord *normal = Dialog(WIN_CREATE_DIALOG, 40, 10);
    WIN_SetCurrentWindow(normal);
    WIN_DrawDialogAsText();
    EXPECT_EQ(normal->contentWidth, 50);
    WIN_RestoreDialogSize();
    EXPECT_EQ(normal->contentWidth, 40) << "a normal-grid dialog gets its size back too";

    WinRecord *closed = Dialog(WIN_CREATE_DIALOG, 40, 10);
    WIN_SetCurrentWindow(closed);
    WIN_DrawDialogAsText();
    WIN_Close(closed);
    WinRecord *next = Dialog(WIN_CREATE_DIALOG, 8, 10);
    WIN_SetCurrentWindow(next);
    WIN_DrawDialogAsText();
    EXPECT_EQ(next->contentWidth, 10);
}

// ---- panels ----

std::vector<std::string> g_drawn;
void Note(WinPanelItem *item) {
    const WinSinkState &s = WIN_Sink();
    g_drawn.push_back(std::string(static_cast<const char *>(item->sub)) + "@" +
                      std::to_string(s.cursorColumn) + "," + std::to_string(s.cursorLine));
}

WinPanelItem Panel(std::uint32_t mask, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height, const void *sub, WinPanelDraw draw = Note) {
    WinPanelItem p{};
    p.mask = mask;
    p.x = x;
    p.y = y;
    p.width = width;
    p.height = height;
    p.sub = sub;
    p.draw = draw;
    return p;
}

class PanelTest : public DialogTextTest {
protected:
    void SetUp() override {
        DialogTextTest::SetUp();
        g_drawn.clear();
    }
};

TEST_F(PanelTest, LayoutPlacesRelativeAndNextItemsAndFollowsTheMask) {
    WinPanelItem sub[] = {Panel(1, WIN_POS_ABS(1), WIN_POS_ABS(0), 2, 0, "s"), WinPanelItem{}};
    WinPanelItem array[] = {
        Panel(1, WIN_POS_ABS(0), WIN_POS_ABS(0), 9, 1, "head"),
        Panel(2, WIN_POS_ABS(0), WIN_POS_NEXTPOS, 9, 1, "masked"),
        Panel(1, WIN_POS_ABS(0), WIN_POS_NEXTPOS, 4, 1, "body"),
        Panel(1, WIN_POS_REL(2), WIN_POS_ABS(2), 3, 3, "side"),
        Panel(1, WIN_POS_ABS(0), WIN_POS_NEXTPOS, 0, 0, nullptr, nullptr),
        WinPanelItem{},
    };
    array[4].sub = sub;
    WinRecord *w = Dialog(0, 40, 10);
    WIN_SetCurrentWindow(w);
    w->updateFlags = 0;
    WIN_DrawPanels(array, 1);
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"head@0,0", "body@0,2", "side@7,2", "s@1,4"}));
    EXPECT_EQ(WIN_MeasurePanels(w, array, 1), 5);
    EXPECT_EQ(WIN_MeasurePanels(w, array, 3), 6) << "the masked item pushes the body down";
    EXPECT_EQ(WIN_MeasurePanels(w, array, 4), 0);
}

TEST_F(PanelTest, WidthMinusOneReachesTheRightClipEdge) {
    static int lastColumn = 0;
    auto edge = [](WinPanelItem *) { lastColumn = WIN_SinkClip().lastColumn; };
    WinPanelItem sub[] = {Panel(1, WIN_POS_ABS(0), WIN_POS_ABS(0), -1, 0, "bar", edge), WinPanelItem{}};
    WinPanelItem array[] = {Panel(1, WIN_POS_ABS(2), WIN_POS_ABS(0), 0, 0, nullptr, nullptr),
                            Panel(1, WIN_POS_REL(0), WIN_POS_ABS(0), 1, 0, "after"), WinPanelItem{}};
    array[0].sub = sub;
    for (int width : {20, 33}) {
        SCOPED_TRACE(width);
        g_drawn.clear();
        Reset();
        WinRecord *w = Dialog(0, width, 5);
        WIN_SetCurrentWindow(w);
        WIN_DrawPanels(array, 1);
        // The item after the wide one starts right of the clip edge: it is placed but not drawn.
        EXPECT_TRUE(g_drawn.empty());
        EXPECT_EQ(lastColumn, width - 1);
        WIN_SelectOutputArea(WIN_AREA_BODY);
        WIN_Sink().ops->SetCursor(0, 0);
        const WinPanelExtent extent = WIN_LayoutPanels(array);
        EXPECT_EQ(extent.lastColumn, width);
    }
    // Measured, the wide item counts with its start column.
    WinRecord *w = WIN_CurrentWindow();
    EXPECT_EQ(WIN_MeasurePanels(w, sub, 1), 1);
}

TEST_F(PanelTest, FullRedrawBlanksAndSetsScrollBarsAndLabelsUseTheFrameAttribute) {
    WinPanelItem array[] = {Panel(1, WIN_POS_ABS(1), WIN_POS_ABS(1), 5, 0, "Label", WIN_DrawPanelLabel),
                            WinPanelItem{}};
    WinRecord *w = Dialog(0, 20, 5);
    w->contentWidth = 30;
    w->contentHeight = 12;
    WIN_SetCurrentWindow(w);
    w->updateFlags = 0x02;
    WIN_DrawPanelsPlain(array);
    EXPECT_EQ(Line(w, 0, 0, 7), "       ");
    EXPECT_EQ(Line(w, 1, 0, 7), " Label ");
    EXPECT_EQ(Cell(w, 1, 1).attribute, WIN_PANEL_LABEL_ATTRIBUTE);
    EXPECT_EQ(Cell(w, 0, 1).attribute, 0u);
    EXPECT_EQ(w->scrollBar[0][0], 30);
    EXPECT_EQ(w->scrollBar[1][0], 12);
    // Without a full redraw nothing is blanked.
    WIN_Sink().ops->SetCursor(0, 0);
    WIN_Sink().ops->PutString("zz");
    w->updateFlags = 0;
    WIN_DrawPanels(array, 1);
    EXPECT_EQ(Line(w, 0, 0, 2), "zz");
}

} // namespace
