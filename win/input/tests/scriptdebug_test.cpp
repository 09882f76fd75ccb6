// The script debug configuration dialog: the rows its options ask for, what pressing its items
// does, and the parameter field with its history list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tests/cmd_fixture.h"
#include "hostcmd/arghistory.h"
#include "hostcmd/pdebug.h"
#include "win/displaylist.h"
#include "win/input/events.h"
#include "win/input/settings.h"
#include "win/output/dialogitems.h"
#include "win/window.h"

namespace {

constexpr WinTag kTag = WIN_MakeTag('S', 'P', 'D', 'B');

CBF_entry dialogRoot[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    CBF_TEST_END,
};

struct Numbered {
    WinDialogItem *item;
    int number;
};

class ScriptDebugDialogTest : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        WIN_ResetWindowList();
        WIN_ResetDisplayList();
        WIN_ResetDialogItems();
        WIN_ResetSettings();
        CFG_ResetScriptDebugConfig();
        HIST_ResetArgumentLists();
        dialogRoot[1].next = CBF_TableRef(SETUP_CommandTable());
        UseRoot(dialogRoot);
    }
    void TearDown() override {
        WIN_ResetWindowList();
        WIN_ResetDialogItems();
        WIN_ResetSettings();
        CFG_ResetScriptDebugConfig();
        HIST_ResetArgumentLists();
        CmdFixture::TearDown();
    }
    static WinRecord *Dialog() { return WIN_FindByTag(kTag); }
    static WinRecord *Open() {
        EXPECT_EQ(CBF_ExecuteCommandLine("SETUP.PDEBUG"), 1) << CBF_GetLastError();
        return Dialog();
    }
    // The numbered items of the dialog, in number order.
    static std::vector<Numbered> Items(WinRecord *w) {
        std::vector<Numbered> out;
        WIN_ResetItemCounter();
        WIN_WalkItemNumbers(w, w->items, w->itemMask, [&](WinDialogItem *item, int number) {
            out.push_back({item, number});
        });
        return out;
    }
    static Numbered Find(WinRecord *w, const std::string &label) {
        for (const Numbered &n : Items(w))
            if (n.item->text && label == WIN_ItemLabel(n.item))
                return n;
        ADD_FAILURE() << "no item " << label;
        return {nullptr, -1};
    }
    static std::vector<std::string> CheckBoxes(WinRecord *w) {
        std::vector<std::string> out;
        for (const Numbered &n : Items(w))
            if (n.item->kind == WIN_ITEM_CHECKBOX)
                out.emplace_back(WIN_ItemLabel(n.item));
        return out;
    }
    // What the screen driver learns of an item: the state of its value record.
    static int State(const Numbered &n) { return n.item->callback(n.item, nullptr, nullptr, nullptr); }
    // The person presses an item (or commits a text in it), then the window is updated.
    static void Press(WinRecord *w, const std::string &label, const char *text = "") {
        WIN_DialogItemEvent(w, 1, Find(w, label).number, text);
        if (WinRecord *open = Dialog())
            open->callbacks.update(open);
    }
};

const char kTerm[] = "Terminate all pending KELPHORN scripts";
const char kMacro[] = "Reset global macros after terminating scripts";
const char kPosition[] = "Block window positioning commands (FramePOS, CmdPOS, WinPOS)";
const char kClose[] = "Block window closing commands (WinCLEAR, WinPAGE.RESet)";
const char kExternal[] = "Open debug window as external window";
const char kOnTop[] = "Keep debug window on top";

TEST_F(ScriptDebugDialogTest, OpensOnceWithTheRowsTheOptionsAsk) {
    WinRecord *w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->helpContext, "@(=):setup.pdebug");
    EXPECT_TRUE(w->creationFlags & WIN_CREATE_DIALOG);
    EXPECT_EQ(w->itemMask, 3u | 4u);
    EXPECT_EQ(CheckBoxes(w), (std::vector<std::string>{kTerm, kMacro, kPosition, kClose, kExternal}))
        << "the on-top row only while the window is not external";
    EXPECT_EQ(State(Find(w, kTerm)), 1);
    EXPECT_EQ(State(Find(w, kMacro)), 0);
    EXPECT_EQ(State(Find(w, kExternal)), 1);
    EXPECT_EQ(CBF_ExecuteCommandLine("SETUP.PDEBUG.state"), 1);
    int count = 0;
    for (int i = 0; i < WIN_WindowCount(); ++i)
        count += WIN_WindowAt(i)->tag == kTag;
    EXPECT_EQ(count, 1) << "opening again replaces the dialog";
    EXPECT_EQ(CBF_ExecuteCommandLine("SETUP.PDEBUG.state now"), 0);
}

TEST_F(ScriptDebugDialogTest, CheckBoxesToggleTheirOptionAndTheRowsFollow) {
    WinRecord *w = Open();
    ASSERT_NE(w, nullptr);
    const int changes = PDEBUG_ChangeCount();
    Press(w, kPosition);
    EXPECT_TRUE(CFG_ScriptDebugOption(CFG_PDEBUG_BLOCK_POSITION));
    EXPECT_EQ(State(Find(w, kPosition)), 1);
    EXPECT_EQ(PDEBUG_ChangeCount(), changes) << "only the boxes that move rows count a change";

    Press(w, kTerm);
    EXPECT_FALSE(CFG_ScriptDebugOption(CFG_PDEBUG_TERM_SCRIPTS));
    EXPECT_EQ(w->itemMask, 3u);
    EXPECT_EQ(CheckBoxes(w), (std::vector<std::string>{kTerm, kPosition, kClose, kExternal}));

    Press(w, kExternal);
    EXPECT_FALSE(CFG_ScriptDebugOption(CFG_PDEBUG_WINDOW_EXTERNAL));
    EXPECT_EQ(w->itemMask, 3u | 8u);
    EXPECT_EQ(CheckBoxes(w), (std::vector<std::string>{kTerm, kPosition, kClose, kExternal, kOnTop}));
    EXPECT_EQ(State(Find(w, kOnTop)), 0) << "usable while the window is not external";
    Press(w, kOnTop);
    EXPECT_TRUE(CFG_ScriptDebugOption(CFG_PDEBUG_WINDOW_ON_TOP));
    EXPECT_EQ(PDEBUG_ChangeCount(), changes + 2);
}

TEST_F(ScriptDebugDialogTest, DependentBoxesAreGreyedByTheirMainOption) {
    // The rows are hidden in these states; the states still say why they cannot be used.
    *CFG_ScriptDebugOptionByte(CFG_PDEBUG_TERM_SCRIPTS) = 0;
    *CFG_ScriptDebugOptionByte(CFG_PDEBUG_MACRO_RESET) = 1;
    WinDialogItem macro{};
    macro.kind = WIN_ITEM_CHECKBOX;
    macro.valueWord = CFG_PDEBUG_MACRO_RESET;
    EXPECT_EQ(PDEBUG_Option(&macro, nullptr, nullptr, nullptr), 1 | 2);
    WinDialogItem onTop = macro;
    onTop.valueWord = CFG_PDEBUG_WINDOW_ON_TOP;
    EXPECT_EQ(PDEBUG_Option(&onTop, nullptr, nullptr, nullptr), 2);
    char buffer[8] = "x";
    char state = 0;
    EXPECT_EQ(PDEBUG_Option(&onTop, buffer, &state, nullptr), 0);
    EXPECT_EQ(state, 2);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ScriptDebugDialogTest, RowsLeftOutLeaveNoGapAndFramesCloseBelowTheirRows) {
    for (bool term : {true, false}) {
        *CFG_ScriptDebugOptionByte(CFG_PDEBUG_TERM_SCRIPTS) = term;
        *CFG_ScriptDebugOptionByte(CFG_PDEBUG_WINDOW_EXTERNAL) = term;
        WinRecord *w = WIN_OpenScriptDebugDialog(nullptr);
        ASSERT_NE(w, nullptr);
        int frameBottom = -1, lastRow = -1, frames = 0;
        auto closes = [&] {
            if (frames > 1) {
                EXPECT_EQ(frameBottom, lastRow + 1) << "a frame closes one line below its last row";
            }
        };
        for (const WinLaidItem &laid : WIN_LayoutDialogItems(w)) {
            if (laid.item->kind == WIN_ITEM_FRAME) {
                closes();
                if (frames++ > 0) {
                    EXPECT_EQ(laid.startY, frameBottom + 1) << "the next frame follows at once";
                }
                frameBottom = laid.endY;
                lastRow = laid.startY;
            } else if (laid.item->kind == WIN_ITEM_CHECKBOX) {
                EXPECT_EQ(laid.startY, lastRow + 1) << WIN_ItemLabel(laid.item);
                lastRow = laid.startY;
            }
        }
        closes();
        EXPECT_EQ(frames, 3);
        EXPECT_EQ(w->contentHeight, frameBottom + 1);
    }
}

TEST_F(ScriptDebugDialogTest, ParameterFieldRunsItsCommandAndListsTheHistory) {
    WinRecord *w = Open();
    ASSERT_NE(w, nullptr);
    const Numbered field = Find(w, "");
    ASSERT_EQ(field.item->kind, WIN_ITEM_COMBOBOX);
    const Numbered clear = Find(w, "[:trash]clear");
    EXPECT_EQ(State(clear), 2) << "nothing to clear";

    WIN_DialogItemEvent(w, 1, field.number, "  first run ");
    EXPECT_STREQ(CFG_ScriptDebugParams(), "first run");
    WIN_DialogItemEvent(w, 1, field.number, "second");
    w->callbacks.update(w);
    EXPECT_EQ(std::string(WIN_ItemLabel(field.item)), "second\x01"
                                                      "first run")
        << "the list is the recent parameters, newest first";
    char buffer[WIN_ITEM_TEXT_MAX + 1];
    EXPECT_EQ(field.item->callback(field.item, buffer, nullptr, nullptr), 6);
    EXPECT_STREQ(buffer, "second");
    EXPECT_EQ(State(clear), 0);

    Press(w, "[:trash]clear");
    EXPECT_STREQ(CFG_ScriptDebugParams(), "");
    EXPECT_EQ(State(clear), 2);
    EXPECT_EQ(field.item->callback(field.item, buffer, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(WIN_ItemLabel(field.item)), "second\x01"
                                                      "first run")
        << "clearing keeps the history";
}

TEST_F(ScriptDebugDialogTest, ResetRunsItsCommandAndOkCloses) {
    WinRecord *w = Open();
    ASSERT_NE(w, nullptr);
    Press(w, kTerm);
    ASSERT_EQ(w->itemMask, 3u);
    CFG_SetScriptDebugParams("p");
    Press(w, "Reset");
    EXPECT_TRUE(CFG_ScriptDebugOption(CFG_PDEBUG_TERM_SCRIPTS));
    EXPECT_STREQ(CFG_ScriptDebugParams(), "");
    EXPECT_EQ(w->itemMask, 3u | 4u) << "the rows follow the reset";
    Press(w, "Ok");
    EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(ScriptDebugDialogTest, TitledDialogCarriesItsCommand) {
    CFG_OpenScriptDebugConfig("KELPHORN debug configuration");
    WinRecord *w = Dialog();
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->headerText, "KELPHORN debug configuration");
    EXPECT_EQ(w->commandText, "SETUP.PDEBUG");
}

} // namespace
