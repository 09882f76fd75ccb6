#include "win/menu/iconedit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "host/file/tests/filefixture.h"
#include "testing/testdevice.h"
#include "win/input/pointer.h"
#include "win/input/settings.h"
#include "win/menu/icons.h"
#include "win/message.h"
#include "win/output/dialogitems.h"
#include "win/window.h"

namespace {

IconPixels Icon(const char *rows) {
    IconPixels icon;
    icon.fill(' ');
    ICON_DecodeRows(icon, rows, 0, nullptr);
    return icon;
}

std::string Row(const IconEditData &d, int y) {
    return std::string(d.pixels.data() + y * 16, 16);
}

class IconEditTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        ICONED_Reset();
        ICON_Reset();
        WIN_ResetSettings();
    }
    void TearDown() override {
        ICONED_Reset();
        FileFixture::TearDown();
    }
    IconEditData Open(const std::string &name, const std::string &content) {
        Put(name, content);
        IconEditData d;
        ICONED_Init(d, Path(name));
        ICONED_Load(d, 1, INT64_MAX);
        return d;
    }
    static std::string MessageText() { return WIN_MessageState().text; }
};

const char kTwoIcons[] = "MENU\n"
                         "(\n"
                         "  ITEM \"[3R,,2G]Run\" \"Go\"\n"
                         "  ITEM \"[=0a$]Step\" \"Step\"\n"
                         ")\n";

TEST_F(IconEditTest, FindsIconsAndWalksThem) {
    IconEditData d = Open("a.men", kTwoIcons);
    ASSERT_TRUE(d.loaded);
    EXPECT_EQ(d.iconNumber, 1);
    EXPECT_EQ(d.format, ICONED_RLE);
    EXPECT_EQ(Row(d, 0), "RRR             ");
    EXPECT_EQ(Row(d, 2), "GG              ");
    EXPECT_EQ(std::string(kTwoIcons).substr(static_cast<std::size_t>(d.textStart),
                                            static_cast<std::size_t>(d.textEnd - d.textStart)),
              "3R,,2G");
    EXPECT_EQ(d.context[0], "(");
    EXPECT_EQ(d.context[1], "  ITEM \"[3R,,2G]Run\" \"Go\"");
    EXPECT_FALSE(ICONED_ActionEnabled(d, ICONED_PREVIOUS));
    ASSERT_TRUE(ICONED_DoAction(nullptr, d, ICONED_NEXT));
    EXPECT_EQ(d.iconNumber, 2);
    EXPECT_EQ(d.format, ICONED_SIGNATURE);
    EXPECT_TRUE(ICONED_ActionEnabled(d, ICONED_PREVIOUS));
    // a number behind the last icon changes nothing
    ICONED_DoAction(nullptr, d, ICONED_NEXT);
    EXPECT_EQ(d.iconNumber, 2);
    // unsaved changes lock both directions until Undo
    ICONED_HandleEvent(nullptr, d, 256 + 'B', 0, 0);
    EXPECT_TRUE(d.modified);
    EXPECT_FALSE(ICONED_ActionEnabled(d, ICONED_PREVIOUS));
    EXPECT_FALSE(ICONED_ActionEnabled(d, ICONED_NEXT));
    ASSERT_TRUE(ICONED_DoAction(nullptr, d, ICONED_UNDO));
    EXPECT_FALSE(d.modified);
    ASSERT_TRUE(ICONED_DoAction(nullptr, d, ICONED_PREVIOUS));
    EXPECT_EQ(d.iconNumber, 1);
    // loading by position: the icon whose text reaches the position
    ICONED_Load(d, INT_MAX, static_cast<std::int64_t>(std::strstr(kTwoIcons, "Step") - kTwoIcons));
    EXPECT_EQ(d.iconNumber, 2);
}

TEST_F(IconEditTest, SaveReplacesOnlyTheIconText) {
    IconEditData d = Open("a.men", kTwoIcons);
    ICONED_SetFormatChoice(d, "NATIVE");
    EXPECT_TRUE(d.modified);
    ASSERT_TRUE(ICONED_DoAction(nullptr, d, ICONED_SAVE));
    EXPECT_EQ(Get("a.men"),
              "MENU\n(\n  ITEM \"[RRR,,GG,,,,,,,,,,,,,]Run\" \"Go\"\n  ITEM \"[=0a$]Step\" \"Step\"\n)\n");
    EXPECT_FALSE(d.modified);
    EXPECT_EQ(d.iconNumber, 1);
    EXPECT_EQ(d.format, ICONED_NATIVE);
    EXPECT_FALSE(std::filesystem::exists(Path("a.$$$")));

    // the file changed behind the editor's back: the stored offsets no longer fit, nothing is written
    d.modified = true;
    Put("a.men", std::string("x\n") + kTwoIcons);
    EXPECT_EQ(ICONED_Save(d), 0);
    EXPECT_EQ(Get("a.men"), std::string("x\n") + kTwoIcons);
}

TEST_F(IconEditTest, SignatureSaveRoundTripsAndBacksUp) {
    SETUP_SetBackupFiles(true);
    IconEditData d = Open("s.men", kTwoIcons);
    IconPixels icon = Icon("R,SG,3 @@,16x");
    d.pixels = icon;
    ICONED_SetFormatChoice(d, "SIGNATURE");
    ASSERT_TRUE(ICONED_DoAction(nullptr, d, ICONED_SAVE));
    EXPECT_EQ(Get("s.bak"), kTwoIcons);
    EXPECT_EQ(d.format, ICONED_SIGNATURE);
    EXPECT_EQ(d.pixels, icon);
    EXPECT_NE(Get("s.men").find("ITEM \"[="), std::string::npos);
}

TEST_F(IconEditTest, MultiLineIconKeepsItsBracketLines) {
    const std::string file = "BUTTON\n  [\n  R\n3G\n  ]\nEND\n";
    IconEditData d = Open("m.men", file);
    ASSERT_TRUE(d.loaded);
    EXPECT_TRUE(d.multiLine);
    EXPECT_EQ(d.format, ICONED_RLE);
    EXPECT_EQ(Row(d, 0), "  R             ");
    EXPECT_EQ(Row(d, 1), "GGG             ");
    d.pixels[2 * 16] = 'B';
    d.modified = true;
    ASSERT_TRUE(ICONED_Save(d));
    EXPECT_EQ(Get("m.men"), "BUTTON\n  [\n2 R\n3G\nB\n\n\n\n\n\n\n\n\n\n\n\n\n\n  ]\nEND\n");
    ICONED_Load(d, 1, INT64_MAX);
    EXPECT_EQ(Row(d, 2), "B               ");
    EXPECT_EQ(Row(d, 0), "  R             ");
}

TEST_F(IconEditTest, FilesWithoutIcons) {
    IconEditData d = Open("none.txt", "no pictures here \"[:named]\" \"[Help]\"\n");
    EXPECT_FALSE(d.loaded);
    EXPECT_EQ(d.iconNumber, 0);
    EXPECT_NE(MessageText().find("File contains no valid bitmap!"), std::string::npos);

    // a file that cannot be opened starts an empty icon; saving writes a file with only the icon
    IconEditData n;
    ICONED_Init(n, Path("new.men"));
    ICONED_Load(n, 1, INT64_MAX);
    EXPECT_TRUE(n.loaded);
    EXPECT_EQ(n.iconNumber, 0);
    ICONED_HandleEvent(nullptr, n, 256 + 'R', 0, 0);
    ICONED_SetFormatChoice(n, "RLE");
    ASSERT_TRUE(ICONED_DoAction(nullptr, n, ICONED_SAVE));
    EXPECT_EQ(Get("new.men"), "\"[R,,,,,,,,,,,,,,,]\"\n");
    EXPECT_EQ(n.iconNumber, 1);
}

TEST_F(IconEditTest, TypingAndCursorWrap) {
    IconEditData d;
    ICONED_Init(d, Path("x"));
    d.cursorColumn = 15;
    d.cursorLine = 3;
    ICONED_HandleEvent(nullptr, d, 256 + 'R', 0, 0);
    EXPECT_EQ(d.pixels[3 * 16 + 15], 'R');
    EXPECT_EQ(d.cursorColumn, 0);
    EXPECT_EQ(d.cursorLine, 4);
    d.cursorColumn = d.cursorLine = 15;
    ICONED_HandleEvent(nullptr, d, 256 + 'G', 0, 0);
    EXPECT_EQ(d.cursorColumn, 0);
    EXPECT_EQ(d.cursorLine, 0);
    // not a pixel code: ignored, no move
    ICONED_HandleEvent(nullptr, d, 256 + 'q', 0, 0);
    EXPECT_EQ(d.cursorColumn, 0);
    struct Move {
        int code, column, line, wantColumn, wantLine;
    } moves[] = {
        {ICONED_EV_LEFT, 0, 0, 15, 15}, {ICONED_EV_UP, 0, 0, 15, 15},  {ICONED_EV_DOWN, 4, 15, 5, 0},
        {ICONED_EV_UP, 4, 0, 3, 15},    {ICONED_EV_RIGHT, 7, 2, 8, 2},
    };
    for (const auto &m : moves) {
        d.cursorColumn = m.column;
        d.cursorLine = m.line;
        EXPECT_EQ(ICONED_HandleEvent(nullptr, d, m.code, 0, 0), 1);
        EXPECT_EQ(d.cursorColumn, m.wantColumn) << m.code;
        EXPECT_EQ(d.cursorLine, m.wantLine) << m.code;
    }
    EXPECT_EQ(ICONED_HandleEvent(nullptr, d, 1000, 0, 0), 0);
}

TEST_F(IconEditTest, LayoutAndMousePainting) {
    IconEditData d;
    ICONED_Init(d, Path("x"));
    ICONED_Layout(d, 8, 16);
    const IconEditLayout &l = d.layout;
    EXPECT_EQ(l.box, 22);
    EXPECT_EQ(l.pitch, 23);
    EXPECT_EQ(l.gridWidth, 369);
    EXPECT_EQ(l.lastGridColumn, 48);
    EXPECT_EQ(l.paletteColumn, 50);
    EXPECT_EQ(l.paletteTop, 3);
    EXPECT_EQ(l.contentWidth, 75);
    EXPECT_EQ(l.contentHeight, 25);
    EXPECT_EQ(l.contextLine, 26);

    auto gridX = [&](int column) { return l.leftMargin + 1 + column * l.pitch + 3; };
    auto gridY = [&](int line) { return l.topMargin + 1 + line * l.pitch + 3; };
    // the left pen is still empty: the press moves the cursor, paints nothing
    ICONED_HandleEvent(nullptr, d, ICONED_EV_LEFT_DOWN, gridX(4), gridY(5));
    EXPECT_EQ(d.cursorColumn, 4);
    EXPECT_EQ(d.cursorLine, 5);
    EXPECT_FALSE(d.modified);
    // pick 'R' (upper-case column, palette line 0) for the right button, then drag a line with it
    ICONED_HandleEvent(nullptr, d, ICONED_EV_RIGHT_DOWN, (l.paletteColumn + 4) * 8 + 2,
                       l.paletteTop * 16 + 4);
    EXPECT_EQ(d.pens[2], 'R');
    ICONED_HandleEvent(nullptr, d, ICONED_EV_RIGHT_DOWN, gridX(1), gridY(1));
    ICONED_HandleEvent(nullptr, d, ICONED_EV_MOVE, gridX(3), gridY(2));
    EXPECT_EQ(Row(d, 1), " RRR            ");
    EXPECT_EQ(Row(d, 2), "   R            ");
    // "topshadow" sits on palette line 7 in the third pair of columns
    ICONED_HandleEvent(nullptr, d, ICONED_EV_CENTRE_DOWN, (l.paletteColumn + 9) * 8, (l.paletteTop + 7) * 16);
    EXPECT_EQ(d.pens[1], 'S');
}

TEST_F(IconEditTest, Transformations) {
    const IconPixels start = Icon("RG,B");
    struct Case {
        int action;
        int y;
        const char *row;
    } cases[] = {
        {ICONED_ROLL_UP, 0, "B               "},    {ICONED_ROLL_UP, 15, "RG              "},
        {ICONED_ROLL_DOWN, 1, "RG              "},  {ICONED_ROLL_LEFT, 0, "G              R"},
        {ICONED_ROLL_RIGHT, 0, " RG             "}, {ICONED_MIRROR_LR, 0, "              GR"},
        {ICONED_MIRROR_TB, 15, "RG              "}, {ICONED_ROTATE, 0, "              BR"},
        {ICONED_ROTATE, 1, "               G"},     {ICONED_CLEAR, 0, "                "},
    };
    for (const auto &c : cases) {
        IconEditData d;
        ICONED_Init(d, Path("x"));
        d.pixels = start;
        ASSERT_TRUE(ICONED_DoAction(nullptr, d, c.action));
        EXPECT_EQ(Row(d, c.y), c.row) << c.action;
        EXPECT_TRUE(d.modified);
    }
}

TEST_F(IconEditTest, CopyBuffersAndPaste) {
    IconEditData d;
    ICONED_Init(d, Path("x"));
    EXPECT_FALSE(ICONED_ActionEnabled(d, ICONED_PASTE1));
    EXPECT_EQ(ICONED_PreviewText(nullptr), "[:empty]");
    d.pixels = Icon("R");
    ICONED_DoAction(nullptr, d, ICONED_COPY);
    EXPECT_FALSE(ICONED_ActionEnabled(d, ICONED_PASTE2));
    d.pixels = Icon(" G");
    ICONED_DoAction(nullptr, d, ICONED_COPY);
    ASSERT_EQ(ICONED_BufferCount(), 2);
    const IconPixels second = ICONED_Buffer(2);
    EXPECT_EQ(ICONED_PreviewText(&second).substr(0, 18), "[R               ,");
    d.pixels = Icon(",B");
    ASSERT_TRUE(ICONED_DoAction(nullptr, d, ICONED_PASTE2)); // the first copied icon, over the current one
    EXPECT_EQ(Row(d, 0), "R               ");
    EXPECT_EQ(Row(d, 1), "B               ");
    std::string preview = ICONED_PreviewText(&d.pixels);
    EXPECT_EQ(preview.size(), 1u + 16 * 17);
    EXPECT_EQ(preview.back(), ']');
}

TEST_F(IconEditTest, SettingsAndNumberField) {
    struct Number {
        const char *text;
        int value;
    } numbers[] = {{"", 1}, {"0", 1}, {"7", 7}, {"12.", 12}, {"x", -1}, {"3.5", -1}};
    for (const auto &n : numbers)
        EXPECT_EQ(ICONED_ParseNumber(n.text), n.value) << n.text;

    IconEditData d;
    ICONED_Init(d, Path("x"));
    ICONED_SetFormatChoice(d, "NATIVE");
    EXPECT_FALSE(d.modified);
    ICONED_SetFormatChoice(d, "RLE");
    EXPECT_EQ(d.format, ICONED_RLE);
    EXPECT_TRUE(d.modified);

    d.zoom = 16;
    EXPECT_FALSE(ICONED_ActionEnabled(d, ICONED_ZOOM_IN));
    d.zoom = 0;
    EXPECT_FALSE(ICONED_ActionEnabled(d, ICONED_ZOOM_OUT));

    // cursor mode: the timer blinks the cursor only while the window has the focus
    ICONED_DoAction(nullptr, d, ICONED_CURSOR);
    EXPECT_TRUE(d.state & ICONED_STATE_FOCUS);
    ICONED_HandleEvent(nullptr, d, ICONED_EV_TIMER, 0, 0);
    EXPECT_TRUE(d.state & ICONED_STATE_CURSOR_SHOWN);
    ICONED_HandleEvent(nullptr, d, ICONED_EV_FOCUS_LOST, 0, 0);
    EXPECT_FALSE(d.state & ICONED_STATE_CURSOR_SHOWN);
    ICONED_HandleEvent(nullptr, d, ICONED_EV_TIMER, 0, 0);
    EXPECT_FALSE(d.state & ICONED_STATE_CURSOR_SHOWN);

    const std::uint32_t colours[6] = {0, 0xFFFFFF, 0xFFFFFF, 0x808080, 0x102030, 0xABCDEF};
    ICON_SetSystemColours(colours);
    ICONED_DoAction(nullptr, d, ICONED_SCHEME);
    EXPECT_EQ(d.gridColour, 0x0A141Eu);
    EXPECT_EQ(d.checkerColour1, 0xABCDEFu);
    EXPECT_EQ(d.checkerColour2, 0x102030u);
    ICONED_DoAction(nullptr, d, ICONED_SCHEME);
    EXPECT_EQ(d.gridColour, 0x6C6C78u);
}

CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class BitmapEditCommandTest : public IconEditTest {
protected:
    void SetUp() override {
        IconEditTest::SetUp();
        CBF_Reset();
        root[1].next = CBF_TableRef(ICONED_CommandTable());
        QVX_UseTestRootTable(root);
        WIN_ResetWindowList();
    }
    void TearDown() override {
        ICONED_Reset();
        WIN_ResetWindowList();
        CBF_Reset();
        IconEditTest::TearDown();
    }
};

TEST_F(BitmapEditCommandTest, OpensTheEditorOnTheFirstIcon) {
    Put("b.men", kTwoIcons);
    ASSERT_EQ(CBF_ExecuteCommandLine("BITMAPEDIT b.men"), 1) << CBF_GetLastError();
    WinRecord *w = WIN_FindByTag(0x424D5045);
    ASSERT_NE(w, nullptr);
    IconEditData *d = ICONED_Data(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->fileName, Path("b.men"));
    // the first update loads the first icon
    ASSERT_EQ(w->callbacks.update(w), 1);
    EXPECT_EQ(d->iconNumber, 1);
    EXPECT_EQ(Row(*d, 0), "RRR             ");
    EXPECT_NE(CBF_ExecuteCommandLine("BITMAPEDIT"), 1);
    w->callbacks.closeHook(w);
    EXPECT_EQ(ICONED_Data(w), nullptr);
}

// The grid and the palette boxes travel as the window's graphic cells: the drawing leaves the
// canvas attribute in the cells under them; the palette letters stay text on their box's line,
// and a press where the box shows picks its code.
TEST_F(BitmapEditCommandTest, DrawingPutsTheCanvasIntoGraphicCells) {
    Put("b.men", kTwoIcons);
    ASSERT_EQ(CBF_ExecuteCommandLine("BITMAPEDIT b.men"), 1) << CBF_GetLastError();
    WinRecord *w = WIN_FindByTag(0x424D5045);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->graphic, nullptr);
    WIN_SetCurrentWindow(w);
    ASSERT_EQ(w->callbacks.update(w), 1);
    const IconEditData *d = ICONED_Data(w);
    ASSERT_NE(d, nullptr);
    auto attributeByte = [&](int column, int line) {
        const int row = w->fixedLines + line;
        EXPECT_LT(column, w->bufferWidth);
        EXPECT_LT(row, w->bufferHeight);
        return (w->cells[static_cast<std::size_t>(row) * w->bufferWidth + column].attribute >> 8) & 0xFF;
    };
    const IconEditLayout &l = d->layout;
    // A cell inside the grid, and the first palette box.
    EXPECT_EQ(attributeByte(l.leftMargin / d->cellWidth + 1, l.topMargin / d->cellHeight + 1), 0xFAu);
    EXPECT_EQ(attributeByte(l.paletteColumn, l.paletteTop), 0xFAu);
    EXPECT_NE(attributeByte(l.paletteColumn + 2, l.paletteTop), 0xFAu);
    const auto code = [&](int column, int line) {
        return w->cells[static_cast<std::size_t>(w->fixedLines + line) * w->bufferWidth + column].code;
    };
    for (int i : {0, 13}) {
        EXPECT_EQ(attributeByte(l.paletteColumn + 4, l.paletteTop + i), 0xFAu) << i;
        EXPECT_EQ(code(l.paletteColumn + 2, l.paletteTop + i), std::uint32_t(ICON_PaletteRows[0][i])) << i;
        EXPECT_EQ(code(l.paletteColumn + 6, l.paletteTop + i), std::uint32_t(ICON_PaletteRows[1][i])) << i;
    }
    EXPECT_EQ(code(0, l.contextLine), std::uint32_t('I'));

    // The pointer counts from the window's top, its fixed line included (as shown on a screen).
    ASSERT_EQ(w->fixedLines, 1);
    w->shownFixedLines = w->fixedLines;
    WinPointerState &p = WIN_PointerState();
    for (int i : {0, 13}) {
        p.x = l.paletteColumn * d->cellWidth + 2;
        p.y = (w->shownFixedLines + l.paletteTop + i) * d->cellHeight + 4;
        ICONED_Event(w, ICONED_EV_LEFT_DOWN);
        EXPECT_EQ(d->pens[0], ICON_PaletteRows[0][i]) << i;
    }
    w->callbacks.closeHook(w);
}

// The editor's dialog, item by item: the buttons and check boxes carry their action.
WinDialogItem *ActionItem(int action) {
    for (WinDialogItem *it = ICONED_DialogItems(); it->mask; ++it)
        if ((it->kind == WIN_ITEM_BUTTON || it->kind == WIN_ITEM_CHECKBOX) && it->valueWord == action)
            return it;
    return nullptr;
}
WinDialogItem *ItemOfKind(int kind, int index = 0) {
    for (WinDialogItem *it = ICONED_DialogItems(); it->mask; ++it)
        if (it->kind == kind && index-- == 0)
            return it;
    return nullptr;
}
int StateOf(WinDialogItem *item) {
    return item->callback(item, nullptr, nullptr, nullptr);
}
std::string TextOf(WinDialogItem *item) {
    char buffer[4201];
    char state = 0;
    const int n = item->callback(item, buffer, &state, nullptr);
    return std::string(buffer, static_cast<std::size_t>(n));
}
void Enter(WinDialogItem *item, const char *text) {
    char buffer[4201] = "";
    char state = 1;
    item->callback(item, buffer, &state, text);
}

class IconEditDialogTest : public BitmapEditCommandTest {
protected:
    WinRecord *OpenEditor() {
        Put("b.men", kTwoIcons);
        EXPECT_EQ(CBF_ExecuteCommandLine("BITMAPEDIT b.men"), 1) << CBF_GetLastError();
        WinRecord *w = WIN_FindByTag(0x424D5045);
        EXPECT_NE(w, nullptr);
        if (w) {
            WIN_SetCurrentWindow(w);
            w->callbacks.update(w);
        }
        return w;
    }
    static void Press(WinRecord *w, int action) {
        WinDialogItem *item = ActionItem(action);
        ASSERT_NE(item, nullptr) << action;
        WIN_ActivateDialogItem(w, item);
        WIN_SetCurrentWindow(w);
    }
};

TEST_F(IconEditDialogTest, ButtonsFollowAndDriveTheEditor) {
    WinRecord *w = OpenEditor();
    ASSERT_NE(w, nullptr);
    IconEditData *d = ICONED_Data(w);
    EXPECT_EQ(w->items, ICONED_DialogItems());
    EXPECT_EQ(w->itemMask, 3u);
    EXPECT_EQ(std::string(WIN_ItemLabel(ActionItem(ICONED_ZOOM_IN))).substr(0, 2), "[=")
        << "icon buttons carry icons in the signature form";

    EXPECT_EQ(StateOf(ActionItem(ICONED_PREVIOUS)), 2) << "greyed on the first icon";
    EXPECT_EQ(StateOf(ActionItem(ICONED_NEXT)), 0);
    EXPECT_EQ(StateOf(ActionItem(ICONED_SAVE)), 2);
    Press(w, ICONED_NEXT);
    EXPECT_EQ(d->iconNumber, 2);
    EXPECT_TRUE(w->updateFlags & 0x02) << "the drawing follows";
    EXPECT_EQ(StateOf(ActionItem(ICONED_PREVIOUS)), 0);
    EXPECT_EQ(TextOf(ItemOfKind(WIN_ITEM_EDIT)), "2");
    EXPECT_EQ(TextOf(ItemOfKind(WIN_ITEM_PULLDOWN)), "SIGNATURE");

    EXPECT_EQ(StateOf(ActionItem(ICONED_GRID)), 1);
    Press(w, ICONED_GRID);
    EXPECT_EQ(d->gridLine, 0);
    EXPECT_EQ(StateOf(ActionItem(ICONED_GRID)), 0);

    // A change locks the walk and Find..., enables Save and Undo.
    w->callbacks.event(w, 256 + 'B');
    EXPECT_TRUE(d->modified);
    EXPECT_EQ(StateOf(ActionItem(ICONED_NEXT)) & 2, 2);
    EXPECT_EQ(StateOf(ActionItem(ICONED_FIND)), 2);
    EXPECT_EQ(StateOf(ActionItem(ICONED_SAVE)), 0);
    Press(w, ICONED_UNDO);
    EXPECT_FALSE(d->modified);

    // The copy buffers show in their previews; paste 2 waits for a second copy.
    WinDialogItem *previewOne = ItemOfKind(WIN_ITEM_OUTPUT, 0);
    WinDialogItem *previewTwo = ItemOfKind(WIN_ITEM_OUTPUT, 1);
    EXPECT_EQ(TextOf(previewOne), "[:empty]");
    Press(w, ICONED_COPY);
    EXPECT_EQ(TextOf(previewOne), ICONED_PreviewText(&ICONED_Buffer(1)));
    EXPECT_EQ(TextOf(previewTwo), "[:empty]");
    EXPECT_EQ(StateOf(ActionItem(ICONED_PASTE2)), 2);
    EXPECT_EQ(TextOf(ItemOfKind(WIN_ITEM_OUTPUT, 2)), ICONED_PreviewText(&d->pixels));

    // The choice, the number field and the offsets.
    Enter(ItemOfKind(WIN_ITEM_PULLDOWN), "RLE");
    EXPECT_EQ(d->format, ICONED_RLE);
    EXPECT_TRUE(d->modified);
    Press(w, ICONED_UNDO);
    Enter(ItemOfKind(WIN_ITEM_EDIT), "1.");
    EXPECT_EQ(d->iconNumber, 1);
    EXPECT_EQ(TextOf(ItemOfKind(WIN_ITEM_OUTPUT, 3)), "Start: " + std::to_string(d->textStart));
    EXPECT_EQ(TextOf(ItemOfKind(WIN_ITEM_OUTPUT, 4)), "End: " + std::to_string(d->textEnd));
}

TEST_F(IconEditDialogTest, ShowOpensThePreviewWindow) {
    WinRecord *w = OpenEditor();
    ASSERT_NE(w, nullptr);
    const int before = WIN_WindowCount();
    Press(w, ICONED_SHOW);
    ASSERT_EQ(WIN_WindowCount(), before + 1);
    WinRecord *preview = WIN_WindowAt(0);
    ASSERT_NE(preview, w);
    std::string rows = "[";
    const IconEditData *d = ICONED_Data(w);
    for (int y = 0; y < 16; ++y)
        rows += (y ? "," : "") + Row(*d, y);
    rows += "]";
    std::vector<std::string> labels;
    for (WinDialogItem *it = preview->items; it && it->mask; ++it)
        labels.push_back(WIN_ItemLabel(it));
    EXPECT_EQ(labels, (std::vector<std::string>{"Enabled button", rows + " Test", "Disabled button",
                                                rows + " Test", "Static text", rows + " Test"}));
    EXPECT_EQ(StateOf(&preview->items[1]), 0);
    EXPECT_EQ(StateOf(&preview->items[3]), 2);
    const auto *menu = static_cast<const CBF_entry *>(preview->localMenuSource);
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu[0].softkey, "Preview Icon in PullDown");
    EXPECT_EQ(menu[1].softkey, rows + " Disabled");
    EXPECT_TRUE(menu[1].type & CBF_FLAGLOCKED);
    EXPECT_EQ(menu[2].softkey, rows + " Enabled");
    EXPECT_FALSE(menu[2].type & CBF_FLAGLOCKED);
    EXPECT_EQ(preview->callbacks.event(preview, 1), 1);
    EXPECT_EQ(preview->callbacks.event(preview, 114), 1);
    EXPECT_EQ(preview->callbacks.event(preview, 5), 0);
}

TEST_F(IconEditDialogTest, FindLoadsTheIconAtOrAfterTheText) {
    WinRecord *w = OpenEditor();
    ASSERT_NE(w, nullptr);
    IconEditData *d = ICONED_Data(w);
    EXPECT_EQ(ICONED_FindText(*d, "Step"), 1);
    EXPECT_EQ(d->iconNumber, 2);
    EXPECT_EQ(ICONED_FindText(*d, "Run"), 1) << "the search wraps to the start";
    EXPECT_EQ(d->iconNumber, 1);
    EXPECT_EQ(ICONED_FindText(*d, "nowhere"), 0);
    EXPECT_NE(MessageText().find("Text not found: nowhere"), std::string::npos);
    EXPECT_EQ(d->iconNumber, 1);

    // The dialog: its field takes the text, Find Next searches.
    Press(w, ICONED_FIND);
    WinRecord *find = WIN_WindowAt(0);
    ASSERT_NE(find, w);
    ASSERT_NE(find->items, nullptr);
    WinDialogItem *field = &find->items[1];
    WinDialogItem *next = &find->items[2];
    WIN_SetCurrentWindow(find);
    EXPECT_EQ(StateOf(next), 2) << "nothing to find yet";
    Enter(field, "Step");
    EXPECT_EQ(TextOf(field), "Step");
    WIN_ActivateDialogItem(find, next);
    EXPECT_EQ(d->iconNumber, 2);
    // The editor closed: the button greys and does nothing.
    WIN_Close(w);
    WIN_SetCurrentWindow(find);
    EXPECT_EQ(StateOf(next), 2);
    WIN_ActivateDialogItem(find, next);
}

} // namespace
