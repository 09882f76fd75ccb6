#include "win/dialog/dlgobjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/par/tests/interp_reset.h"
#include "host/zrtl/alloc.h"
#include "testing/testdevice.h"
#include "win/output/dialogitems.h"
#include "win/output/dialogmsg.h"
#include "win/window.h"

namespace {

// Objects placed at absolute positions of the normal grid.
void Place(CWinDlgObj &object, int x, int y, int endX, int endY) {
    object.Item().x = WIN_POS_ABS(x);
    object.Item().y = WIN_POS_ABS(y);
    object.Item().x2 = endX;
    object.Item().y2 = endY;
}

// Counts the deletions of the objects of a test.
int g_deleted = 0;
struct Counted : CWinDlgObjText {
    using CWinDlgObjText::CWinDlgObjText;
    ~Counted() override { ++g_deleted; }
};

TEST(DlgObjects, ChildrenFormOneItemChain) {
    CWinDlgPanel panel;
    CWinDlgObjText a, b, c;
    panel.AddChild(&a, WIN_ITEM_SUBLIST);
    panel.AddChild(&b, WIN_ITEM_GROUPBOX);
    panel.AddChild(&c, WIN_ITEM_FRAME);
    EXPECT_EQ(panel.Item().kind, WIN_ITEM_SUBLIST) << "the first call sets the kind";
    EXPECT_EQ(panel.Item().text, &a.Item());
    EXPECT_EQ(a.Chain().text, &b.Item());
    EXPECT_EQ(b.Chain().text, &c.Item());
    EXPECT_EQ(c.Chain().text, nullptr);
    for (CWinDlgObj *o : {&a, &b, &c}) {
        EXPECT_EQ(o->container, &panel);
        EXPECT_EQ(o->Chain().mask, 0u);
        EXPECT_EQ(o->Chain().kind, WIN_ITEM_CONTINUE);
        EXPECT_EQ(CWinDlgObj::FromItem(&o->Item()), o);
    }
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(c.previous, &b);

    // The middle one leaves: its neighbours are joined.
    EXPECT_EQ(b.Unlink(), &c);
    EXPECT_EQ(a.Chain().text, &c.Item());
    EXPECT_EQ(c.previous, &a);
    EXPECT_EQ(b.container, nullptr);
    EXPECT_EQ(b.Chain().text, nullptr);

    // The first one leaves: the container's sub-list starts at the next.
    a.Unlink();
    EXPECT_EQ(panel.child, &c);
    EXPECT_EQ(panel.Item().text, &c.Item());

    // Inserting before the first child makes it the first; an object moved from another chain
    // leaves that chain.
    CWinDlgPanel other;
    other.AddChild(&b, WIN_ITEM_SUBLIST);
    other.AddChild(&a, WIN_ITEM_SUBLIST);
    c.SetPrevious(&a);
    EXPECT_EQ(panel.child, &a);
    EXPECT_EQ(panel.Item().text, &a.Item());
    EXPECT_EQ(a.Chain().text, &c.Item());
    EXPECT_EQ(b.Chain().text, nullptr) << "a left the other chain";
    EXPECT_EQ(a.container, &panel);

    // Groups keep their contents in the variable field, their title in the text.
    CWinDlgObjTabbar bar;
    bar.SetText("Tabs", CWinDlgObj::kTextPointer);
    CWinDlgObjTab tab(&bar, 1);
    bar.AddChild(&tab, WIN_ITEM_GROUPBOX);
    EXPECT_EQ(bar.Item().variable, &tab.Item());
    EXPECT_STREQ(WIN_ItemLabel(&bar.Item()), "Tabs");

    // SetChild replaces the first child; null clears the sub-list.
    CWinDlgObjText d;
    panel.SetChild(&d, WIN_ITEM_SUBLIST);
    EXPECT_EQ(panel.child, &d);
    EXPECT_EQ(d.next, &c) << "the rest of the chain stays";
    EXPECT_EQ(a.container, nullptr);
    panel.SetChild(nullptr, WIN_ITEM_SUBLIST);
    EXPECT_EQ(panel.child, nullptr);
    EXPECT_EQ(panel.Item().text, nullptr);
    EXPECT_EQ(c.container, nullptr);
}

TEST(DlgObjects, DeleteLinkedSparesStaticObjects) {
    g_deleted = 0;
    CWinDlgPanel panel;
    Counted keep(true);
    auto *b = new Counted;
    auto *c = new Counted;
    auto *d = new Counted;
    panel.AddChild(&keep, WIN_ITEM_SUBLIST);
    panel.AddChild(b, WIN_ITEM_SUBLIST);
    panel.AddChild(c, WIN_ITEM_SUBLIST);
    c->AddChild(d, WIN_ITEM_SUBLIST);
    panel.DeleteLinked(false, true);
    EXPECT_EQ(g_deleted, 3);
    EXPECT_EQ(panel.child, nullptr);
    EXPECT_EQ(keep.container, nullptr);
    EXPECT_EQ(keep.next, nullptr);

    // Deleting a container directly leaves its children without a dangling container.
    {
        CWinDlgObjText child;
        {
            CWinDlgPanel inner;
            inner.AddChild(&child, WIN_ITEM_SUBLIST);
        }
        EXPECT_EQ(child.container, nullptr);
    }
}

TEST(DlgObjects, SetTextOwnsCopiesAndKeepsCommandTables) {
    CWinDlgObjText text;
    ASSERT_TRUE(text.SetText("abc"));
    EXPECT_STREQ(text.GetText(), "abc");
    EXPECT_EQ(text.textCapacity, 4u);
    EXPECT_EQ(text.Item().valueWord, 4) << "output texts take the length as their capacity";
    EXPECT_EQ(text.Item().text, text.text);
    ASSERT_TRUE(text.SetText(text.GetText())) << "its own text again";
    EXPECT_STREQ(text.GetText(), "abc");

    const char *fixed = "fixed";
    ASSERT_TRUE(text.SetText(fixed, CWinDlgObj::kTextPointer));
    EXPECT_EQ(text.text, fixed);
    EXPECT_EQ(text.textCapacity, 0u);
    EXPECT_EQ(text.Item().text, fixed);

    // A buffer of a given size cuts a longer text.
    ASSERT_TRUE(text.SetText("abcdefgh", CWinDlgObj::kTextCopy, 4));
    EXPECT_STREQ(text.GetText(), "abc");

    // Kinds whose text field holds a command table keep it.
    CWinDlgObjPersistentEdit edit;
    static CBF_entry table[] = {{CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}};
    edit.Item().text = table;
    ASSERT_TRUE(edit.CWinDlgObj::SetText("label"));
    EXPECT_EQ(edit.Item().text, table);

    // Without memory the text is empty and the item does not point at freed memory.
    CWinDlgObjDialogBox starved(WIN_ITEM_BUTTON);
    ASSERT_TRUE(starved.SetText("ab"));
    ZRTL::MemFailAfter(0);
    EXPECT_FALSE(starved.SetText("a much longer text"));
    ZRTL::MemResetState();
    EXPECT_STREQ(starved.GetText(), "");
    EXPECT_EQ(starved.Item().text, starved.text);
    EXPECT_EQ(starved.textCapacity, 0u);
}

// A dialog window with an object panel: text, button, edit and a tab bar with two tabs.
class DlgObjectWindow : public ::testing::Test {
protected:
    WinRecord window{};
    CDialogBase dialog;
    CWinDlgPanel panel;
    CWinDlgObjText title;
    CWinDlgObjButton button;
    CWinDlgObjPersistentEdit edit;
    CWinDlgObjTabbar bar;
    CWinDlgObjTab tab1{&bar, 1};
    CWinDlgObjTab tab2{&bar, 2};
    CWinDlgObjText page1, page2;
    int pressed = 0;

    void SetUp() override {
        WIN_ResetDialogItems();
        window.creationFlags = WIN_CREATE_DIALOG;
        dialog.window = &window;
        title.SetText("Settings");
        Place(title, 0, 0, 9, 0);
        button.SetText("Apply");
        button.action = [this] { ++pressed; };
        Place(button, 0, 1, 5, 1);
        Place(edit, 7, 1, 20, 1);
        bar.SetText("Pages");
        Place(bar, 0, 3, 22, 7);
        tab1.SetText("One");
        tab2.SetText("Two");
        page1.SetText("first");
        page2.SetText("second");
        Place(page1, 0, 0, 9, 0);
        Place(page2, 0, 0, 9, 0);
        panel.AddChild(&title, WIN_ITEM_SUBLIST);
        panel.AddChild(&button, WIN_ITEM_SUBLIST);
        panel.AddChild(&edit, WIN_ITEM_SUBLIST);
        panel.AddChild(&bar, WIN_ITEM_SUBLIST);
        bar.AddChild(&tab1, WIN_ITEM_GROUPBOX);
        bar.AddChild(&tab2, WIN_ITEM_GROUPBOX);
        tab1.AddChild(&page1, WIN_ITEM_EXPANDCHECK);
        tab2.AddChild(&page2, WIN_ITEM_EXPANDCHECK);
        for (CWinDlgObj *o : {(CWinDlgObj *)&panel, (CWinDlgObj *)&title, (CWinDlgObj *)&button,
                              (CWinDlgObj *)&edit, (CWinDlgObj *)&bar, (CWinDlgObj *)&tab1,
                              (CWinDlgObj *)&tab2, (CWinDlgObj *)&page1, (CWinDlgObj *)&page2})
            o->SetLink(&dialog);
        WIN_SetDialogItems(&window, panel.ItemList(), 0xFFFFFFFFu);
    }
    void TearDown() override {
        dialog.window = nullptr;
        WIN_ResetDialogItems();
    }
    CWinDlgObj *Numbered(int n) { return CWinDlgObj::FromItem(WIN_FindDialogItemOfWindow(&window, n)); }
    std::vector<std::uint8_t> Values() {
        std::vector<std::uint8_t> buffer(4096);
        WIN_ResetItemCounter();
        EXPECT_NE(WIN_BuildDialogValues(&window, window.items, window.itemMask, buffer.data(), buffer.size()),
                  nullptr);
        return buffer;
    }
    // The state byte of the first record of item n with the given code; -1 when none.
    int RecordState(const std::vector<std::uint8_t> &values, int code, int n) {
        std::size_t at = 0;
        while (at < values.size() && values[at]) {
            const std::size_t size = WIN_DialogValueRecordSize(values.data() + at, values.size() - at);
            if (!size)
                break;
            if (values[at] == code && (values[at + 1] | (values[at + 2] << 8)) == n)
                return values[at + 3];
            at += size;
        }
        return -1;
    }
    std::string RecordText(const std::vector<std::uint8_t> &values, int code, int n) {
        std::size_t at = 0;
        while (at < values.size() && values[at]) {
            const std::size_t size = WIN_DialogValueRecordSize(values.data() + at, values.size() - at);
            if (values[at] == code && (values[at + 1] | (values[at + 2] << 8)) == n)
                return reinterpret_cast<const char *>(values.data() + at + 6);
            at += size;
        }
        return "(none)";
    }
};

TEST_F(DlgObjectWindow, LayoutWalkerMeasuresThePanel) {
    bar.Item().mask = 2; // measure the plain rows first
    WIN_SetDialogItems(&window, panel.ItemList(), 1);
    WIN_MeasureDialog(&window);
    EXPECT_EQ(window.contentWidth, 20);
    EXPECT_EQ(window.contentHeight, 2);

    const std::vector<WinLaidItem> laid = WIN_LayoutDialogItems(&window);
    ASSERT_EQ(laid.size(), 3u);
    EXPECT_EQ(CWinDlgObj::FromItem(laid[0].item), &title);
    EXPECT_EQ(CWinDlgObj::FromItem(laid[2].item), &edit);
    EXPECT_EQ(laid[2].startX, 7);
    EXPECT_EQ(laid[2].endX, 20);

    WIN_SetDialogItems(&window, panel.ItemList(), 3);
    WIN_MeasureDialog(&window);
    EXPECT_GE(window.contentWidth, 22);
    EXPECT_GE(window.contentHeight, 8);
}

TEST_F(DlgObjectWindow, NumbersFindTheObjectsAndFollowTheCurrentTab) {
    // title 0, button 1, edit 2, tab bar 3, the first tab's page 4, tab one 5, tab two 6.
    EXPECT_EQ(Numbered(0), &title);
    EXPECT_EQ(Numbered(1), &button);
    EXPECT_EQ(Numbered(2), &edit);
    EXPECT_EQ(Numbered(4), &page1);
    EXPECT_EQ(Numbered(5), &tab1);
    EXPECT_EQ(Numbered(6), &tab2);
    EXPECT_EQ(Numbered(7), nullptr);
    EXPECT_EQ(Numbered(3), nullptr) << "groups only count";

    // Pressing the second tab switches the pages.
    WIN_ActivateDialogItem(&window, &tab2.Item());
    EXPECT_EQ(bar.currentTab, 2);
    EXPECT_NE(dialog.state & DLG_STATE_ITEMS, 0u) << "the dialog re-attaches its items";
    char state = 0;
    EXPECT_EQ(DLG_ObjectDispatcher(&tab1.Item(), nullptr, &state, nullptr), 0) << "tab one is off";
    EXPECT_EQ(DLG_ObjectDispatcher(&tab2.Item(), nullptr, &state, nullptr), 1);
    EXPECT_EQ(Numbered(4), &tab1);
    EXPECT_EQ(Numbered(5), &page2);
    EXPECT_EQ(Numbered(6), &tab2);

    const std::vector<std::uint8_t> values = Values();
    EXPECT_EQ(RecordState(values, WIN_VALUE_EXPANDCHECK, 4), 0);
    EXPECT_EQ(RecordState(values, WIN_VALUE_EXPANDCHECK, 6), 1);

    // Pressing the current tab again changes nothing.
    dialog.state = 0;
    int changes = 0;
    tab2.onChange = [&](CWinDlgObjTab *) { ++changes; };
    WIN_ActivateDialogItem(&window, &tab2.Item());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(dialog.state, 0u);
    tab1.onChange = [&](CWinDlgObjTab *) { ++changes; };
    WIN_ActivateDialogItem(&window, &tab1.Item());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bar.currentTab, 1);
}

TEST_F(DlgObjectWindow, ValuesTravelBothWays) {
    // Into the host: the button runs its handler, the edit keeps what the user committed.
    WIN_ActivateDialogItem(&window, &button.Item());
    EXPECT_EQ(pressed, 1);
    int told = 0;
    edit.onChange = [&](CWinDlgObjPersistentEdit *) { ++told; };
    WIN_SetDialogEnteredText("0x1000");
    WIN_ActivateDialogItem(&window, &edit.Item());
    EXPECT_STREQ(edit.GetText(), "0x1000");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(edit.changed, 1);

    // Out to the driver: the edit's text, the button greyed while its predicate holds.
    bool busy = false;
    button.statePredicate = [&] { return busy; };
    std::vector<std::uint8_t> values = Values();
    EXPECT_EQ(RecordText(values, WIN_VALUE_EDIT, 2), "0x1000");
    EXPECT_EQ(RecordState(values, WIN_VALUE_EDIT, 2), 0);
    EXPECT_EQ(RecordState(values, WIN_VALUE_BUTTON, 1) & 2, 0);
    busy = true;
    edit.disabledForced = 1;
    values = Values();
    EXPECT_EQ(RecordState(values, WIN_VALUE_BUTTON, 1) & 2, 2);
    EXPECT_EQ(RecordState(values, WIN_VALUE_EDIT, 2) & 2, 2);

    // A button without handler asks for its command to run; the persistent text is cut to its buffer.
    CWinDlgObjButton plain;
    char state = 0;
    EXPECT_EQ(DLG_ObjectDispatcher(&plain.Item(), nullptr, &state, ""), 1);
    edit.SetText(std::string(400, 'x').c_str());
    EXPECT_EQ(std::strlen(edit.GetText()), 255u);
}

int g_asked = 0;
int EditSource(WinDialogItem *, char *buffer, char *state, const char *action) {
    if (action)
        return 7;
    ++g_asked;
    std::strcpy(buffer, "from callback");
    *state = 2;
    return 13;
}

TEST(DlgObjects, PersistentEditAsksItsCallbackOnce) {
    g_asked = 0;
    CWinDlgObjPersistentEdit edit;
    edit.SetValueCallback(EditSource);
    EXPECT_STREQ(edit.GetText(), "from callback");
    EXPECT_STREQ(edit.GetText(), "from callback");
    EXPECT_EQ(g_asked, 1);
    char buffer[64];
    char state = 0;
    EXPECT_EQ(edit.TransferValue(buffer, state, nullptr), 13);
    EXPECT_EQ(state & 2, 2) << "the callback greys it";
    EXPECT_EQ(edit.TransferValue(nullptr, state, "typed"), 7) << "the callback decides the action's result";
    EXPECT_STREQ(edit.GetText(), "typed");
}

// ---- combo boxes ----

std::vector<std::string> g_lines;
int Hit(std::intptr_t) {
    if (CBF_GetExecuteMode() != 0)
        g_lines.emplace_back(CBF_GetLineBuffer());
    return 1;
}
CBF_entry g_hitTable[] = {
    {CBF_TYPECOMMAND, "HIT", "HIT", "HIT", 0, Hit, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
// The device's own prompt word comes first on every line it runs.
CBF_entry g_root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(QVX_TestQualifiers()), nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(g_hitTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry g_modes[] = {
    {CBF_TYPECOMMAND, "AUTO", "AUTO", "  Auto ", 1, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "OFF", "OFF", "", 2, nullptr, nullptr, nullptr},
    {CBF_TYPEQUALIFIER, "Q", "Q", "Q", 9, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGLOCKED, "ON", "ON", "On", 3, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD | CBF_FLAGDISABLED, "X", "", "Hidden", 4, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

ParResult IntegerValue(std::uint64_t v) {
    ParResult r;
    PAR_SetUnsigned(r, PAR_OP_INTEGER, v);
    return r;
}

TEST(DlgComboBox, ListFromACommandTable) {
    CWinDlgComboBoxCT combo;
    combo.FillFromTable(g_modes, PAR_OP_INTEGER, 8);
    ASSERT_EQ(combo.list->Count(), 4);
    EXPECT_EQ(combo.list->Get(0)->text, "Auto");
    EXPECT_EQ(combo.list->Get(1)->text, "OFF") << "no label: the long name";
    EXPECT_EQ(combo.list->Get(3)->text, "Hidden");
    EXPECT_EQ(std::string(combo.GetText()), "Auto,\x02OFF,\x02On,\x02Hidden");
    EXPECT_EQ(combo.Item().text, combo.text);
    EXPECT_EQ(combo.Item().valueWord, static_cast<int>(std::strlen(combo.GetText())) + 1 + 8);
    EXPECT_EQ(combo.listChanged, 0);

    EXPECT_EQ(combo.list->FindByValue(IntegerValue(3)), 2);
    EXPECT_EQ(combo.list->FindByText("OFF"), 1);
    combo.SelectByValue(IntegerValue(3));
    EXPECT_EQ(combo.GetSelectedIndex(), 2);
    combo.SelectByValue(IntegerValue(77));
    EXPECT_EQ(combo.GetSelectedIndex(), 0);
    EXPECT_FALSE(combo.HasSelection());

    // A shorter table: the items behind it go; a changed label marks the list changed.
    CBF_entry shorter[] = {
        {CBF_TYPECOMMAND, "AUTO", "AUTO", "Automatic", 1, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
    combo.FillFromTable(shorter, PAR_OP_INTEGER, -1);
    EXPECT_EQ(combo.list->Count(), 1);
    EXPECT_EQ(combo.listChanged, 1);
    EXPECT_EQ(std::string(combo.GetText()), "Auto,\x02OFF,\x02On,\x02Hidden") << "extra -1 keeps the text";
    ASSERT_TRUE(combo.RebuildListText(0));
    EXPECT_EQ(std::string(combo.GetText()), "Automatic");
}

TEST(DlgComboBox, SelectionQueryAndAutoEnable) {
    CWinDlgComboBoxCT combo;
    combo.FillFromTable(g_modes, PAR_OP_INTEGER, 0);
    char buffer[128];
    char state = 0;
    EXPECT_EQ(combo.TransferValue(buffer, state, nullptr), 0) << "no selection";
    EXPECT_EQ(combo.TransferValue(nullptr, state, "OFF"), 0);
    EXPECT_EQ(combo.GetSelectedIndex(), 1);
    combo.autoEnable = 1;
    EXPECT_EQ(combo.TransferValue(buffer, state, nullptr), 3);
    EXPECT_STREQ(buffer, "OFF");
    EXPECT_EQ(combo.list->Get(1)->enabled, 1);
    EXPECT_EQ(std::string(combo.GetText()), "Auto,\x01OFF,\x02On,\x02Hidden");

    // A value source decides the selection; the disabled state greys the item.
    combo.valueSource = [](ParResult &v) {
        PAR_SetUnsigned(v, PAR_OP_INTEGER, 1);
        return true;
    };
    combo.disabledPredicate = [] { return true; };
    state = 0;
    EXPECT_EQ(combo.TransferValue(buffer, state, nullptr), 4);
    EXPECT_STREQ(buffer, "Auto");
    EXPECT_EQ(state & 2, 2);

    // Long texts are cut to 63 characters.
    auto *item = new CWinDlgListItem;
    item->text = std::string(100, 'y');
    ASSERT_TRUE(combo.list->Add(item));
    combo.valueSource = nullptr;
    combo.SelectByIndex(4);
    EXPECT_EQ(combo.TransferValue(buffer, state, nullptr), 63);
}

class DlgComboCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ParResetInterpreter();
        QVX_UseTestRootTable(g_root);
        g_lines.clear();
    }
    void TearDown() override {
        CBF_Reset();
        PAR_FunctionTableResetState();
    }
};

TEST_F(DlgComboCommand, PrefixRunsTheChosenValueInsteadOfSelecting) {
    CWinDlgComboBoxCT combo;
    auto *fast = new CWinDlgListItem;
    fast->text = "Fast";
    fast->SetDisplayText("0x10");
    auto *slow = new CWinDlgListItem;
    slow->text = "Slow";
    combo.list->Add(fast);
    combo.list->Add(slow);
    combo.command = "HIT";
    char state = 0;
    EXPECT_EQ(combo.TransferValue(nullptr, state, "Fast"), 0);
    EXPECT_EQ(combo.TransferValue(nullptr, state, "Slow"), 0);
    EXPECT_EQ(combo.TransferValue(nullptr, state, "None"), 0);
    ASSERT_EQ(g_lines.size(), 2u) << CBF_GetLastError();
    EXPECT_NE(g_lines[0].find("HIT 0x10"), std::string::npos) << g_lines[0];
    EXPECT_NE(g_lines[1].find("HIT Slow"), std::string::npos) << g_lines[1];
    EXPECT_FALSE(combo.HasSelection());
}

TEST(DlgComboBox, DialogNotificationsRebuildTheList) {
    auto dialog = std::make_unique<CDialogBase>();
    CWinDlgComboBoxCT combo;
    combo.SetLink(dialog.get());
    ASSERT_EQ(dialog->notifications.size(), 1u);
    auto *item = new CWinDlgListItem;
    item->text = "A";
    combo.list->Add(item);
    EXPECT_EQ(combo.listChanged, 1);
    dialog->notifications[0]->OnDialogRefresh(dialog.get());
    EXPECT_STREQ(combo.GetText(), "A");
    EXPECT_NE(dialog->state & DLG_STATE_ITEMS, 0u) << "a grown list text re-attaches the items";

    // Deleting an item directly takes it out of the list.
    delete combo.list->Get(0);
    EXPECT_EQ(combo.list->Count(), 0);
    EXPECT_TRUE(dialog->notifications[0]->OnDialogOpening(dialog.get()));
    EXPECT_STREQ(combo.GetText(), "");

    // A closing dialog is forgotten; a live one loses the registration when the combo goes.
    dialog.reset();
    EXPECT_EQ(combo.dialog, nullptr);
    CDialogBase other;
    {
        CWinDlgComboBoxCT linked;
        linked.SetLink(&other);
        EXPECT_EQ(other.notifications.size(), 1u);
    }
    EXPECT_TRUE(other.notifications.empty());
}

} // namespace
