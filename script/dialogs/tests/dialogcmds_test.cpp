// The DIALOG commands and functions, item activations running their commands and blocks, the
// INIT, UPDATE and CLOSE actions, the macro storage and the message boxes without a screen driver.
#include "script/dialogs/tests/dlg_fixture.h"

#include <cstring>

#include "emu/services.h"
#include "host/hostif.h"
#include "host/screenlink.h"
#include "win/displaylist.h"
#include "win/passes.h"

namespace {

using Lines = std::vector<std::string>;

// A screen driver that answers the screen information (so that message boxes go to it) and the
// display blocks it is handed.
std::vector<std::uint8_t> g_block(1 << 16);
std::vector<std::vector<std::uint8_t>> g_sent;
void FakeOutput(const void *request, void *reply, int block, int) {
    auto *in = static_cast<const std::uint8_t *>(request);
    if (block < 0 && reply && in[2] == 3) {
        const std::uint16_t length = 96;
        std::memset(reply, 0, 2 + length);
        std::memcpy(reply, &length, 2);
    }
}
std::uint8_t *CaptureOpen() {
    return g_block.data();
}
void CaptureSend(std::size_t length) {
    g_sent.emplace_back(g_block.begin() + 2, g_block.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}
void CaptureRelease() {}
const WinDisplayBlockIo kCaptureIo{CaptureOpen, CaptureSend, CaptureRelease, 1 << 15, 1024};

class Commands : public DlgFixture {
protected:
    // Shows the dialog from an embedded block of a script and runs the rest of the script.
    std::string Show(const std::string &description, const std::string &after = "") {
        return Run("DIALOG.view\n(\n" + description + ")\n" + after + "ENDDO\n");
    }
    // Activates the item with the label as the screen driver's event would, then runs what it
    // started; entered is the text of an edit field.
    static void Activate(const char *label, const char *entered = "") {
        ScriptDialogItemState *s = Item(label);
        ASSERT_NE(s, nullptr) << label;
        ASSERT_NE(s->dialog->window, nullptr);
        WIN_SetDialogEnteredText(entered);
        WIN_ActivateDialogItem(s->dialog->window, s->item);
        Step();
    }
    // The expression's value as PRINT shows it, from a script line.
    std::string Eval(const std::string &expression) {
        const std::size_t before = AREA_LineCount(0);
        Run("PRINT " + expression + "\nENDDO\n", "eval.kph");
        std::string line = AREA_LineCount(0) > before ? AREA_Line(0, AREA_LineCount(0) - 1) : "<none>";
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }
    static Lines Printed(std::size_t from) {
        Lines lines;
        for (std::size_t i = from; i < AREA_LineCount(0); ++i)
            lines.emplace_back(AREA_Line(0, i));
        return lines;
    }
};

TEST_F(Commands, SetAndReadItemsRoundTrip) {
    ASSERT_EQ(Show("cb: CHECKBOX \"c\" \"\"\n"
                   "ed: EDIT \"abc\" \"\"\n"
                   "cmb: COMBOBOX \"a,b,c\" \"\"\n"
                   "lst: LISTBOX \"x,y\" \"\"\n"
                   "dt: DYNTEXT \"text\"\n"
                   "pw: HIDDENEDIT \"Password\" \"\"\n"),
              "");
    EXPECT_EQ(Eval("DIALOG.STRing(\"ed\")"), "abc");
    EXPECT_EQ(Command("DIALOG.Set ed \"new text\""), "");
    EXPECT_EQ(Eval("DIALOG.STRing(\"ed\")"), "new text");
    EXPECT_EQ(Eval("DIALOG.STRing2(\"ed\")"), "new text");
    EXPECT_EQ(Eval("DIALOG.STRing(\"cmb\")"), "a");
    EXPECT_EQ(Eval("DIALOG.STRing2(\"cmb\")"), "a,b,c");
    EXPECT_EQ(Command("DIALOG.Set cmb \"z\" \"x,y,z\""), "");
    EXPECT_EQ(Eval("DIALOG.STRing(\"cmb\")"), "z");
    EXPECT_EQ(Eval("DIALOG.STRing2(\"cmb\")"), "x,y,z");
    EXPECT_EQ(Item("cmb")->list, std::string("x\1y\1z"));
    EXPECT_EQ(Command("DIALOG.Set lst \"y\""), "");
    EXPECT_EQ(Eval("DIALOG.STRing(\"lst\")"), "y");
    EXPECT_EQ(Command("DIALOG.Set dt \"changed\""), "");
    EXPECT_STREQ(Item("dt")->value, "changed");
    EXPECT_EQ(Command("DIALOG.Set pw \"secret\""), "");
    EXPECT_EQ(Eval("DIALOG.STRing(\"pw\")"), "secret");
    // Wrong kinds and unknown labels.
    EXPECT_EQ(Command("DIALOG.Set nothing 1"), "#com_dlglabnf");
    Eval("DIALOG.BOOLEAN(\"ed\")");
    EXPECT_EQ(KEL_LastErrorLine(), 1);
    EXPECT_EQ(CBF_GetLastError(), std::string("#com_dlglabne"));
    EXPECT_EQ(Eval("DIALOG.STRing(\"dt\")"), "changed");
}

TEST_F(Commands, CheckBoxValues) {
    ASSERT_EQ(Show("cb: CHECKBOX \"c\" \"\"\n"), "");
    struct Case {
        const char *value;
        bool on;
    } cases[] = {
        {"TRUE", true}, {"false", false}, {"tRuE", true},    {"OFF", false}, {"\"1.\"", true},
        {"0", false},   {"\"\"", true},   {"\"0.\"", false}, {"1", true},    {"", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Command(std::string("DIALOG.Set cb ") + c.value), "");
        EXPECT_EQ(Item("cb")->on, c.on ? 1 : 0);
        EXPECT_EQ(Eval("DIALOG.BOOLEAN(\"cb\")"), c.on ? "TRUE" : "FALSE");
    }
    EXPECT_EQ(Command("DIALOG.Set cb MAYBE"), "##cbf_serror");
}

TEST_F(Commands, BarTakesPercentagesAndTextsAreCut) {
    ASSERT_EQ(Show("bar: BAR\n"
                   "t: DYNTEXT \"x\"\n"),
              "");
    EXPECT_EQ(Command("DIALOG.Set bar 150. -5."), "");
    EXPECT_EQ(Item("bar")->on, 200);
    EXPECT_EQ(Item("bar")->second, 0);
    EXPECT_EQ(Command("DIALOG.Set bar 25. 50."), "");
    EXPECT_EQ(Item("bar")->on, 50);
    EXPECT_EQ(Item("bar")->second, 100);
    // A DYNTEXT holds 256 characters; a longer text is cut with a warning and the command goes on.
    const std::string longText(300, 'q');
    EXPECT_EQ(Command("DIALOG.Set t \"" + longText + "\""), "");
    EXPECT_EQ(std::string(Item("t")->value), longText.substr(0, 256));
}

TEST_F(Commands, ExistAnswersWithoutErrors) {
    EXPECT_EQ(Eval("DIALOG.EXIST(\"any\")"), "FALSE");
    EXPECT_EQ(Command("DIALOG.Set any 1"), "#com_noadlg");
    EXPECT_EQ(Command("DIALOG.END"), "#com_noadlg");
    ASSERT_EQ(Show("NAME \"one\"\nok: BUTTON \"OK\" \"\"\n"), "");
    EXPECT_EQ(Eval("DIALOG.EXIST(\"ok\")"), "TRUE");
    EXPECT_EQ(Eval("DIALOG.EXIST(\"one:ok\")"), "TRUE");
    EXPECT_EQ(Eval("DIALOG.EXIST(\"two:ok\")"), "FALSE");
    EXPECT_EQ(Eval("DIALOG.EXIST(\"ko\")"), "FALSE");
}

TEST_F(Commands, ActivationsRunCommandsAndBlocks) {
    ASSERT_EQ(Show("cb: CHECKBOX \"c\" \"PRINT \"\"cb=*\"\"\"\n"
                   "ed: EDIT \"\" \"PRINT \"\"ed=*\"\"\"\n"
                   "go: BUTTON \"Go\"\n"
                   "(\n"
                   "  PRINT \"block \"+DIALOG.STRing(\"ed\")\n"
                   ")\n"
                   "lst: LISTBOX \"x,y\"\n"
                   "(\n"
                   "  ENTRY &v\n"
                   "  PRINT \"chosen &v\"\n"
                   ")\n"),
              "");
    const std::size_t from = AREA_LineCount(0);
    Activate("cb");
    Activate("cb");
    Activate("ed", "typed");
    Activate("go");
    Activate("lst", "y");
    Activate("lst", ",");
    EXPECT_EQ(Printed(from), (Lines{"cb=ON", "cb=OFF", "ed=typed", "block typed", "chosen y"}));
    EXPECT_STREQ(Item("ed")->value, "typed");
}

TEST_F(Commands, ChooseBoxGroups) {
    ASSERT_EQ(Show("G.A: CHOOSEBOX \"a\" \"\"\n"
                   "G.B: CHOOSEBOX \"b\" \"\"\n"
                   "A: CHOOSEBOX \"single\" \"\"\n"),
              "");
    Activate("A");
    Activate("G.A");
    EXPECT_EQ(Item("G.A")->on, 1);
    Activate("G.B");
    EXPECT_EQ(Item("G.A")->on, 0);
    EXPECT_EQ(Item("G.B")->on, 1);
    EXPECT_EQ(Item("A")->on, 1);
    EXPECT_EQ(Command("DIALOG.Set G.A ON"), "");
    EXPECT_EQ(Item("G.B")->on, 0);
    EXPECT_EQ(Command("DIALOG.Set G.A OFF"), "##cbf_serror");
}

TEST_F(Commands, InitRunsOnceAndCloseActionKeepsTheWindow) {
    const std::string description = "INIT \"PRINT \"\"init\"\"\"\n"
                                    "CLOSE\n"
                                    "(\n"
                                    "  PRINT \"close asked\"\n"
                                    ")\n"
                                    "TEXT \"t\"\n";
    const std::size_t from = AREA_LineCount(0);
    ASSERT_EQ(Show(description), "");
    ScriptDialog *dialog = Current();
    ASSERT_NE(dialog->window, nullptr);
    // The same dialog shown again only comes to the front.
    ASSERT_EQ(Run("DIALOG.view\nENDDO\n"), "");
    EXPECT_EQ(Current(), dialog);
    EXPECT_EQ(WIN_WindowCount(), 1);
    WinRecord *w = dialog->window;
    EXPECT_EQ(DLG_OnCloseRequest(w), 0);
    Step();
    EXPECT_TRUE(WIN_IsOpen(w));
    EXPECT_EQ(Printed(from), (Lines{"init", "close asked"}));
    // DIALOG.END closes it; the last defined dialog stays.
    EXPECT_EQ(Command("DIALOG.END"), "");
    EXPECT_EQ(WIN_WindowCount(), 0);
    EXPECT_EQ(dialog->window, nullptr);
    EXPECT_EQ(DLG_References().lastDefined, dialog);
}

TEST_F(Commands, WindowOfTheDialog) {
    ASSERT_EQ(Show("HEADER \"Title\"\nNAME \"named\"\nTEXT \"t\"\n"), "");
    WinRecord *w = Current()->window;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->scriptDialog, 1);
    EXPECT_EQ(w->tag, WIN_MakeTag('D', 'R', 'S', 'U'));
    EXPECT_EQ(w->commandText, "Title");
    EXPECT_EQ(w->name, "named");
    EXPECT_EQ(w->items, Current()->items.data());
    EXPECT_EQ(w->creationFlags & 0x10004u, 0x10004u);
    EXPECT_EQ(DLG_FindByName("named"), Current());
    EXPECT_EQ(DLG_FindByName("NAMED"), nullptr);
    EXPECT_EQ(Command("DIALOG.SELect nothere"), "#com_notfnd");
    EXPECT_EQ(Command("DIALOG.SELect named"), "");
    EXPECT_EQ(DLG_References().selected, Current());
}

TEST_F(Commands, UpdateActionRunsWhenDue) {
    ASSERT_EQ(Show("UPDATE \"PRINT \"\"tick\"\"\" 10.s\nTEXT \"t\"\n"), "");
    ScriptDialog *dialog = Current();
    const std::size_t from = AREA_LineCount(0);
    DLG_WindowUpdate(dialog->window);
    DLG_RunDueUpdate();
    EXPECT_EQ(Printed(from), (Lines{"tick"}));
    // Not due again before its period has passed.
    DLG_WindowUpdate(dialog->window);
    DLG_RunDueUpdate();
    EXPECT_EQ(Printed(from), (Lines{"tick"}));
    EXPECT_FALSE(EMU_TimeReached(dialog->nextUpdate));
}

TEST_F(Commands, UpdateBlockRunsAsScriptText) {
    ASSERT_EQ(Show("UPDATE\n(\n  PRINT \"block tick\"\n)\nTEXT \"t\"\n"), "");
    ScriptDialog *dialog = Current();
    const std::size_t from = AREA_LineCount(0);
    DLG_WindowUpdate(dialog->window);
    DLG_RunDueUpdate();
    EXPECT_EQ(dialog->updateRunning, 1u);
    Step();
    EXPECT_EQ(dialog->updateRunning, 0u);
    EXPECT_EQ(Printed(from), (Lines{"block tick"}));
}

TEST_F(Commands, StorageKeepsMacrosAcrossActions) {
    ASSERT_EQ(Show("NAME \"first\"\n"
                   "go: BUTTON \"Go\"\n"
                   "(\n"
                   "  &count=&count+1\n"
                   "  PRINT &count\n"
                   ")\n",
                   "DIALOG.STORAGE.define &count\n"),
              "");
    ScriptDialog *dialog = Current();
    EXPECT_EQ(dialog->storageDefined, 1);
    EXPECT_EQ(dialog->storage[0].name, "&count");
    const std::size_t from = AREA_LineCount(0);
    Run("&count=0\nDIALOG.STORAGE.SAVE\nENDDO\n", "init.kph");
    // Another dialog is selected: the button's action still loads and saves its own dialog's storage.
    const std::string other = Write("other.dlg", "NAME \"other\"\nTEXT \"t\"\n");
    ASSERT_EQ(Command("DIALOG.view \"" + other + "\""), "");
    ASSERT_NE(DLG_References().selected, dialog);
    Activate("first:go");
    Activate("first:go");
    EXPECT_EQ(Printed(from), (Lines{"0x1", "0x2"}));
    EXPECT_EQ(Command("DIALOG.STORAGE.define &other"), "#com_contextmacroset");
}

TEST_F(Commands, StorageNamesAreChecked) {
    ASSERT_EQ(Show("TEXT \"t\"\n"), "");
    struct Case {
        const char *arguments;
        const char *error;
    } cases[] = {
        {"&a &b &c &d &e &f &g &h &i &j &k", "##cbf_nomorearg"},
        {"name", "##kel_notmacro"},
        {"&1x", "##kel_invmacro2"},
        {"&", "##kel_invmacro"},
        {"&a-b", "##kel_invmacro"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Command(std::string("DIALOG.STORAGE.define ") + c.arguments), c.error);
        EXPECT_EQ(Current()->storageDefined, 0);
    }
}

TEST_F(Commands, MessageBoxesWithoutScreenDriverDoNotWait) {
    const std::size_t from = AREA_LineCount(0);
    ASSERT_EQ(Run("DIALOG.YESNO \"Continue?\"\n"
                  "ENTRY &answer\n"
                  "PRINT \"answer \"+\"&answer\"\n"
                  "DIALOG.OK \"Done\" \"second line\"\n"
                  "PRINT \"after\"\n"
                  "ENDDO\n"),
              "");
    const Lines printed = Printed(from);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), "answer FALSE()");
    EXPECT_EQ(printed.back(), "after");
    EXPECT_EQ(Command("DIALOG.OK"), "##cbf_morearg");
}

// Installs the fake screen driver and a capture of the display blocks for one test.
struct FakeScreenDriver {
    HostScreenDriverTable table{};
    HostScreenDriverTable *previous = HOST_GetScreenDriverTable();
    FakeScreenDriver() {
        table.slot[SCR_ScreenOutput] = reinterpret_cast<HostWord>(&FakeOutput);
        HOST_SetScreenDriverTable(&table);
        WIN_ReadScreenInfo();
        WIN_SetDisplayBlockIo(&kCaptureIo);
        g_sent.clear();
    }
    ~FakeScreenDriver() {
        WIN_SetDisplayBlockIo(nullptr);
        WIN_ResetDisplayList();
        WIN_ResetPasses();
        HOST_SetScreenDriverTable(previous);
    }
};

TEST_F(Commands, YesNoAnsweredYesGivesTrue) {
    FakeScreenDriver screen;
    ASSERT_TRUE(WIN_ScreenDrawsWindows());
    const std::size_t from = AREA_LineCount(0);
    EXPECT_EQ(Run("DIALOG.YESNO \"Go on?\" \"Really?\"\nENTRY &a\nPRINT \"got &a\"\nENDDO\n"), "");
    // The script waits for the answer.
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_TRUE(Printed(from).empty());
    bool requested = false;
    const std::string text = "Go on?\nReally?";
    for (const auto &b : g_sent)
        for (std::size_t i = 0; i + 2 + text.size() <= b.size(); ++i)
            if (b[i] == 0x16 && b[i + 1] == 6 && std::memcmp(&b[i + 2], text.data(), text.size()) == 0)
                requested = true;
    EXPECT_TRUE(requested);
    WIN_AnswerMessageBox(3);
    Step();
    EXPECT_EQ(Printed(from), (Lines{"got TRUE()"}));
}

TEST_F(Commands, ClosedDialogIsFreedUnlessLastDefined) {
    const std::string file = Write("a.dlg", "TEXT \"file\"\n");
    // A dialog from a file shown by DIALOG.view is current but not the last defined one.
    ASSERT_EQ(Show("TEXT \"embedded\"\n"), "");
    ScriptDialog *embedded = Current();
    ASSERT_EQ(Command("DIALOG.view \"" + file + "\""), "");
    ScriptDialog *fromFile = Current();
    ASSERT_NE(fromFile, embedded);
    EXPECT_EQ(DLG_References().lastDefined, embedded);
    EXPECT_EQ(DLG_DialogCount(), 2);
    WIN_Close(fromFile->window);
    EXPECT_EQ(DLG_DialogCount(), 1);
    EXPECT_EQ(Current(), nullptr);
}

} // namespace

namespace {

TEST_F(Commands, AreaDialogKeepsTheAreaView) {
    ASSERT_EQ(Run("DIALOG.AREA A000\n(\n  ok: BUTTON \"OK\" \"PRINT \"\"ok\"\"\"\n)\nENDDO\n"), "");
    ScriptDialog *dialog = Current();
    ASSERT_NE(dialog, nullptr);
    WinRecord *w = dialog->window;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->creationFlags & 0x9000Cu, 0x9000Cu);
    EXPECT_EQ(w->scriptDialog, 1);
    EXPECT_NE(dialog->areaUpdate, nullptr);
    EXPECT_EQ(w->items, dialog->items.data());
    const std::size_t from = AREA_LineCount(0);
    Activate("ok");
    EXPECT_EQ(Printed(from), (Lines{"ok"}));
}

} // namespace
