#include "win/dialog/controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/messages.h"
#include "host/zrtl/alloc.h"
#include "win/message.h"
#include "win/output/dialogitems.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

// A dialog with a window record of its own (not in the window list).
struct DialogWithWindow {
    WinRecord record{};
    CDialogBase dialog;
    DialogWithWindow() { dialog.window = &record; }
    ~DialogWithWindow() { dialog.window = nullptr; }
};

std::vector<int> StateWords(const CWinTab &tab, int n) {
    return std::vector<int>(tab.state, tab.state + n);
}

// ---- column table ----

TEST(WinTab, AddAndInsertKeepWidthsFlagsAndTheEndWord) {
    DialogWithWindow d;
    CWinTab tab(&d.dialog);
    EXPECT_EQ(d.record.columnTable, tab.state) << "the window shows the table's words";
    EXPECT_EQ(StateWords(tab, 3), (std::vector<int>{-1, -1, -1}));

    int index = -1;
    ASSERT_TRUE(tab.add("Name", 10, 100, -1, 0x04, CWinTab::kFlagSortable, 0, &index));
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(tab.add("Value", 8, 101, 12, 0x01));
    EXPECT_EQ(tab.count, 2);
    EXPECT_EQ(tab.columns[0].defaultWidth, 10) << "-1 takes the width as default";
    EXPECT_EQ(tab.columns[1].defaultWidth, 12);
    EXPECT_EQ(tab.columns[0].flags, 0x04u | CWinTab::kFlagSortable);
    EXPECT_EQ(StateWords(tab, 3), (std::vector<int>{0x4000000A, 8, -1}));

    // Inserting before the first moves both columns up; a position beyond the end appends.
    ASSERT_TRUE(tab.insert("Id", 0, 4, 99));
    ASSERT_TRUE(tab.insert("Last", 50, 6, 102));
    EXPECT_EQ(StateWords(tab, 5), (std::vector<int>{4, 0x4000000A, 8, 6, -1}));
    EXPECT_STREQ(tab.columns[1].title, "Name");
    EXPECT_EQ(tab.ColumnId(3), 102);
    EXPECT_EQ(tab.ColumnId(4), -1);
    EXPECT_EQ(tab.TotalWidth(), 28);
    EXPECT_EQ(tab.TotalWidth(2), 14);
    EXPECT_EQ(tab.TotalWidth(99), 28);
}

TEST(WinTab, ThirtyThirdColumnIsRefusedWithAHostMessage) {
    WIN_ResetMessages();
    CWinTab tab(nullptr);
    for (int i = 0; i < CWinTab::kMaxColumns; ++i)
        ASSERT_TRUE(tab.add("c", 1, i));
    EXPECT_FALSE(tab.add("x", 1, 40));
    EXPECT_STREQ(WIN_MessageState().text, "!!Host: CWinTab::add: Out of memory");
    EXPECT_FALSE(tab.insert("x", 0, 1, 40));
    EXPECT_STREQ(WIN_MessageState().text, "!!Host: CWinTab::insert: Out of memory");
    EXPECT_EQ(tab.count, CWinTab::kMaxColumns);
    EXPECT_EQ(tab.state[CWinTab::kMaxColumns], -1);
    EXPECT_EQ(tab.ColumnId(0), 0) << "nothing moved";
    WIN_ResetMessages();
}

TEST(WinTab, ColumnAtSkipsHiddenColumns) {
    CWinTab tab(nullptr);
    tab.add("a", 5, 1);
    tab.add("b", 0, 2);
    tab.add("c", 7, 3);
    const struct {
        int x, column;
    } cases[] = {{0, 0}, {4, 0}, {5, 2}, {6, 2}, {11, 2}, {12, CWinTab::kNoColumn}, {-1, CWinTab::kNoColumn}};
    for (const auto &c : cases)
        EXPECT_EQ(tab.ColumnAt(c.x), c.column) << "x " << c.x;
}

TEST(WinTab, SortCyclesAndClearsTheOtherColumns) {
    CWinTab tab(nullptr);
    tab.add("a", 5, 1, -1, CWinTab::kFlagSortable);
    tab.add("b", 5, 2, -1, CWinTab::kFlagSortable);
    tab.add("c", 5, 3);
    int column = 0, direction = 0;
    EXPECT_FALSE(tab.GetSortColumn(column, direction));
    EXPECT_EQ(column, -1);
    EXPECT_EQ(direction, 0);

    EXPECT_FALSE(tab.ToggleSort(2)) << "not sortable";
    EXPECT_FALSE(tab.ToggleSort(3)) << "no such column";

    const int expected[] = {1, -1, 0, 1};
    for (int step : expected) {
        ASSERT_TRUE(tab.ToggleSort(0));
        const bool sorted = tab.GetSortColumn(column, direction);
        EXPECT_EQ(sorted, step != 0);
        EXPECT_EQ(direction, step);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(tab.state[0]) & CWinTab::kSortBits, CWinTab::kSortAscending);
    ASSERT_TRUE(tab.ToggleSort(1));
    EXPECT_EQ(static_cast<std::uint32_t>(tab.state[0]) & CWinTab::kSortBits, 0u)
        << "the other column lost its sort";
    ASSERT_TRUE(tab.GetSortColumn(column, direction));
    EXPECT_EQ(column, 1);
    EXPECT_EQ(tab.Width(1), 5) << "the width survives the sort bits";
}

struct TitleRow {
    WinCell cells[40] = {};
    TitleRow() {
        WIN_ResetSink();
        WIN_SeamOutputToCells(cells, 40);
    }
    ~TitleRow() { WIN_ResetSink(); }
    std::string Text(int from, int to) const {
        std::string s;
        for (int i = from; i < to; ++i)
            s += cells[i].code < 128 && cells[i].code >= 32 ? static_cast<char>(cells[i].code) : '#';
        return s;
    }
};

TEST(WinTab, TitleRowShowsSortGlyphsAndSeparators) {
    CWinTab tab(nullptr);
    tab.add("Name", 8, 1, -1, 0, CWinTab::kFlagSortable);
    tab.add("Hidden", 0, 2);
    tab.add("Val", 6, 3, -1, 1 | CWinTab::kNoSeparator);
    tab.add("Z", 5, 4);
    tab.state[3] |= static_cast<std::int32_t>(CWinTab::kMarkedTitle);
    ASSERT_TRUE(tab.ToggleSort(0));

    TitleRow row;
    const DialogScheme &scheme = DLG_BuiltInScheme();
    EXPECT_EQ(tab.DrawTitles(&scheme), 19);
    // "Name" in 8 - 1 - 3 cells, a blank, the two ascending glyphs, the separator.
    EXPECT_EQ(row.Text(0, 5), "Name ");
    EXPECT_EQ(row.cells[5].code, 0xE008u);
    EXPECT_EQ(row.cells[6].code, 0xE009u);
    EXPECT_EQ(row.cells[5].attribute, static_cast<std::uint32_t>(scheme.attributes[8] >> 32));
    EXPECT_EQ(row.cells[7].code, WIN_GLYPH_SEPARATOR);
    EXPECT_EQ(row.cells[7].attribute, static_cast<std::uint32_t>(scheme.attributes[5] >> 32));
    // Right-aligned, no separator; then the marked title's separator in entry 6.
    EXPECT_EQ(row.Text(8, 14), "   Val");
    EXPECT_EQ(row.Text(14, 18), "Z   ");
    EXPECT_EQ(row.cells[18].code, WIN_GLYPH_SEPARATOR);
    EXPECT_EQ(row.cells[18].attribute, static_cast<std::uint32_t>(scheme.attributes[6] >> 32));

    // Descending, without a scheme: the built-in attributes of the title row.
    ASSERT_TRUE(tab.ToggleSort(0));
    TitleRow plain;
    tab.DrawTitles(nullptr);
    EXPECT_EQ(plain.cells[5].code, 0xE002u);
    EXPECT_EQ(plain.cells[6].code, 0xE003u);
    EXPECT_EQ(plain.cells[5].attribute, 0xC800u);
    EXPECT_EQ(plain.cells[0].attribute, 0xC400u);
}

TEST(WinTab, NarrowSortedColumnKeepsItsWidth) {
    CWinTab tab(nullptr);
    tab.add("Long title", 3, 1, -1, CWinTab::kFlagSortable);
    tab.add("B", 2, 2);
    ASSERT_TRUE(tab.ToggleSort(0));
    TitleRow row;
    EXPECT_EQ(tab.DrawTitles(nullptr), 5);
    EXPECT_EQ(row.cells[0].code, 0xE008u);
    EXPECT_EQ(row.cells[1].code, 0xE009u);
    EXPECT_EQ(row.cells[2].code, WIN_GLYPH_SEPARATOR);
    EXPECT_EQ(row.cells[3].code, static_cast<std::uint32_t>('B'));
}

// ---- pull-down menus ----

std::string EntryText(const LocalMenuEntry &e) {
    return e.softkey ? e.softkey : "(null)";
}

void ExpectEndBehind(CWinPulldown &menu, std::uint32_t source) {
    const LocalMenuEntry &end = menu.entries[menu.count];
    EXPECT_EQ(CBF_EntryType(&end), CBF_TYPEEND);
    EXPECT_STREQ(end.name, "1DPW");
    std::uint32_t found = 0;
    ASSERT_TRUE(CWinPulldown::SourceIdOf(menu.GetMenu(), &found));
    EXPECT_EQ(found, source);
}

TEST(WinPulldown, MenuTextAndEntriesAsBuilt) {
    auto menu = std::make_unique<CWinPulldown>(1);
    EXPECT_EQ(menu->GetMenu(), nullptr) << "an empty menu has no list";
    EXPECT_TRUE(menu->SetTitle("Tab settings"));
    EXPECT_TRUE(menu->AddItem(0x1000, true, "Show all invisible"));
    EXPECT_TRUE(menu->AddSeparator());
    EXPECT_TRUE(menu->AddItem(3, false, "Address", "[:chk]"));
    EXPECT_TRUE(menu->AddItem(4, true, "Default", nullptr, 1));
    EXPECT_TRUE(menu->AddItem(5, true, nullptr, "[:x]"));
    ASSERT_EQ(menu->GetCount(), 6);
    ExpectEndBehind(*menu, 1);

    const LocalMenuEntry *e = menu->GetMenu();
    EXPECT_EQ(CBF_EntryType(&e[0]), CBF_TYPETITLE);
    EXPECT_EQ(EntryText(e[0]), "Tab settings");
    EXPECT_EQ(e[0].next, 0);
    EXPECT_EQ(CBF_EntryType(&e[1]), CBF_TYPEMENUITEM);
    EXPECT_EQ(EntryText(e[1]), " Show all invisible");
    EXPECT_EQ(e[1].next, 0x1000);
    EXPECT_NE(e[1].handler, nullptr) << "command entries call the dialogs' local-menu callback";
    EXPECT_STREQ(e[1].name, "");
    EXPECT_EQ(CBF_EntryType(&e[2]), CBF_TYPESEPARATOR);
    EXPECT_EQ(e[3].type, CBF_TYPEMENUITEM | CBF_FLAGLOCKED) << "disabled entries are greyed";
    EXPECT_EQ(EntryText(e[3]), "[:chk] Address");
    EXPECT_EQ(CBF_EntryType(&e[4]), CBF_TYPEMENUDEFAULT);
    EXPECT_EQ(EntryText(e[5]), "[:x] ");

    // Enabling, hiding and finding act on the first command entry with the id.
    menu->SetEnabled(3, true);
    menu->SetHidden(4, true);
    EXPECT_EQ(e[3].type, CBF_TYPEMENUITEM);
    EXPECT_EQ(e[4].type, CBF_TYPEMENUDEFAULT | CBF_FLAGDISABLED);
    menu->SetEnabled(4, false);
    EXPECT_EQ(e[4].type, CBF_TYPEMENUDEFAULT | CBF_FLAGDISABLED | CBF_FLAGLOCKED);
    menu->SetHidden(4, false);
    EXPECT_EQ(e[4].type, CBF_TYPEMENUDEFAULT | CBF_FLAGLOCKED);
    EXPECT_EQ(menu->FindEntry(5), &e[5]);
    EXPECT_EQ(menu->FindEntry(0), nullptr) << "the title is no command";
    EXPECT_EQ(menu->FindEntry(77), nullptr);
}

TEST(WinPulldown, SubMenuEntryPointsAtTheSubMenu) {
    auto sub = std::make_unique<CWinPulldown>(1);
    auto emptySub = std::make_unique<CWinPulldown>(1);
    sub->AddItem(7, true, "Inner");
    auto menu = std::make_unique<CWinPulldown>(0x80000001u);
    ASSERT_TRUE(menu->AddItem(reinterpret_cast<std::intptr_t>(sub.get()), true, "More", nullptr, 0, true));
    ASSERT_TRUE(
        menu->AddItem(reinterpret_cast<std::intptr_t>(emptySub.get()), false, "None", nullptr, 0, true));
    const LocalMenuEntry *e = menu->GetMenu();
    EXPECT_EQ(CBF_EntryType(&e[0]), CBF_TYPEINCLUDE);
    EXPECT_EQ(CBF_TableOf(e[0].next), sub->GetMenu());
    EXPECT_EQ(CWinPulldown::SubMenuOf(&e[0]), sub.get());
    EXPECT_EQ(e[1].next, 0) << "an empty sub-menu has no first entry";
    EXPECT_EQ(e[1].type, CBF_TYPEINCLUDE | CBF_FLAGLOCKED);
    EXPECT_EQ(menu->FindEntry(7), nullptr) << "sub-menus are no commands";
    ExpectEndBehind(*menu, 0x80000001u);
}

TEST(WinPulldown, FullMenuRefusesMoreAndKeepsItsEndRecord) {
    auto menu = std::make_unique<CWinPulldown>(9);
    for (int i = 0; i < CWinPulldown::kMaxEntries; ++i)
        ASSERT_TRUE(i % 2 ? menu->AddSeparator() : menu->AddItem(i, true, "x")) << i;
    EXPECT_FALSE(menu->AddItem(999, true, "y"));
    EXPECT_FALSE(menu->AddSeparator());
    EXPECT_FALSE(menu->SetTitle("t"));
    EXPECT_EQ(menu->GetCount(), CWinPulldown::kMaxEntries);
    ExpectEndBehind(*menu, 9);
    EXPECT_EQ(menu->FindEntry(999), nullptr);

    // A label longer than a text slot is cut, never overrun.
    auto longMenu = std::make_unique<CWinPulldown>(1);
    const std::string label(600, 'L');
    ASSERT_TRUE(longMenu->AddItem(1, true, label.c_str()));
    EXPECT_EQ(std::strlen(longMenu->GetMenu()[0].softkey),
              static_cast<std::size_t>(CWinPulldown::kTextSize - 1));
}

TEST(WinPulldown, SourceIdNeedsTheMarker) {
    CBF_entry foreign[] = {{CBF_TYPEMENUITEM, "", nullptr, "x", 1, nullptr, nullptr, nullptr},
                           {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}};
    std::uint32_t source = 5;
    EXPECT_FALSE(CWinPulldown::SourceIdOf(foreign, &source));
    EXPECT_FALSE(CWinPulldown::SourceIdOf(nullptr, &source));
    EXPECT_EQ(source, 5u);
}

// ---- local buttons ----

int Noop(std::intptr_t) {
    return 1;
}

TEST(WinLocalbutton, TableBecomesTheButtonBarAndLocksShowGreyed) {
    CBF_entry buttons[] = {{CBF_TYPECOMMAND, "GO", "GO", "Go", 0, Noop, nullptr, nullptr},
                           {CBF_TYPECOMMAND, "STOP", "STOP", "Stop", 0, Noop, nullptr, nullptr},
                           {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}};
    DialogWithWindow d;
    {
        CWinLocalbutton bar(&d.dialog);
        d.record.updateFlags = 0;
        bar.SetTable(buttons);
        EXPECT_EQ(d.record.localButtons, buttons);
        EXPECT_EQ(d.record.updateFlags & 0x40000u, 0x40000u);

        d.record.updateFlags = 0;
        bar.SetTable(buttons);
        EXPECT_EQ(d.record.updateFlags, 0u) << "the same table is no change";
        bar.SetTable(buttons, true);
        EXPECT_EQ(d.record.updateFlags & 0x40000u, 0x40000u) << "unless forced";

        d.record.updateFlags = 0;
        bar.SetButtonLocked("STOP", true);
        EXPECT_EQ(buttons[1].type, CBF_TYPECOMMAND | CBF_FLAGLOCKED);
        EXPECT_EQ(d.record.updateFlags & 0x40000u, 0x40000u);
        bar.SetButtonLocked("STOP", false);
        EXPECT_EQ(buttons[1].type, CBF_TYPECOMMAND);
    }
    // The window is not listed (a record of the test), so the bar stays: nothing touches it.
    WinRecord *listed = WIN_Create(0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(listed, nullptr);
    d.dialog.window = listed;
    {
        CWinLocalbutton bar(&d.dialog);
        bar.SetTable(buttons);
        EXPECT_EQ(listed->localButtons, buttons);
    }
    EXPECT_EQ(listed->localButtons, nullptr) << "the destructor clears the bar";
    d.dialog.window = nullptr;
    WIN_ResetWindowList();
}

// ---- combo-box aid ----

WinDialogItem ComboItem(const char *text) {
    WinDialogItem item{};
    item.mask = 1;
    item.kind = WIN_ITEM_COMBOBOX;
    item.text = text;
    return item;
}

TEST(WinCombobox, ChoicesFromTheItemText) {
    const struct {
        const char *text;
        std::vector<std::string> choices;
    } cases[] = {
        {"a,b,", {"a", "b"}}, {"one", {"one"}}, {"x,,y", {"x", "", "y"}}, {"", {""}}, {",", {""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        CWinCombobox combo(nullptr);
        WinDialogItem item = ComboItem(c.text);
        int kind = -1;
        char buffer[64];
        combo.Handle(1, &item, buffer, nullptr, kind);
        ASSERT_EQ(combo.count, static_cast<int>(c.choices.size()));
        for (int i = 0; i < combo.count; ++i)
            EXPECT_EQ(combo.Choice(i), c.choices[static_cast<std::size_t>(i)]);
    }
}

TEST(WinCombobox, ActionSelectsAndQueryReports) {
    CWinCombobox combo(nullptr);
    WinDialogItem item = ComboItem("Auto,Manual,Off");
    char buffer[64] = "junk";
    int kind = -1;
    EXPECT_EQ(combo.Handle(1, &item, buffer, nullptr, kind), 4);
    EXPECT_STREQ(buffer, "Auto");
    EXPECT_EQ(kind, 0);

    EXPECT_EQ(combo.Handle(0, &item, nullptr, "Off", kind), 1);
    EXPECT_EQ(combo.selected, 2);
    EXPECT_EQ(combo.Handle(0, &item, nullptr, "off", kind), 0) << "byte-exact";
    EXPECT_EQ(combo.Handle(0, &item, nullptr, "Manual ", kind), 0);
    EXPECT_EQ(combo.selected, 2);

    combo.disabled = 1;
    EXPECT_EQ(combo.Handle(1, &item, buffer, nullptr, kind), 3);
    EXPECT_STREQ(buffer, "Off");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(combo.Handle(2, &item, buffer, nullptr, kind), 0) << "other phases do nothing";
}

TEST(WinCombobox, NoChoicesOrNoMemoryGreysTheItem) {
    CWinCombobox combo(nullptr);
    WinDialogItem item = ComboItem(nullptr);
    char buffer[16];
    int kind = 0;
    EXPECT_EQ(combo.Handle(1, &item, buffer, nullptr, kind), 0);
    EXPECT_EQ(kind, 2);

    CWinCombobox starved(nullptr);
    WinDialogItem text = ComboItem("a,b");
    ZRTL::MemFailAfter(0);
    kind = 0;
    EXPECT_EQ(starved.Handle(1, &text, buffer, nullptr, kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(starved.Handle(0, &text, nullptr, "b", kind), 0) << "actions are ignored";
    ZRTL::MemResetState();
    // Memory back: the next use splits the text.
    EXPECT_EQ(starved.Handle(0, &text, nullptr, "b", kind), 1);
    EXPECT_EQ(starved.selected, 1);
}

} // namespace
