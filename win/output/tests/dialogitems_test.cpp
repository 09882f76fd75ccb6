#include "win/output/dialogitems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/eventlist.h"
#include "win/output/tests/dialog_fixture.h"

namespace {

using namespace dialogtest;

constexpr std::int32_t kNext = WIN_POS_NEXTPOS;

class DialogItems : public DialogFixture {
protected:
    // Number -> item, as the activation and the value records see the numbers.
    std::vector<WinDialogItem *> Numbered() {
        std::vector<WinDialogItem *> out;
        WIN_ResetItemCounter();
        WIN_WalkItemNumbers(&window, window.items, window.itemMask, [&](WinDialogItem *item, int number) {
            EXPECT_EQ(number, static_cast<int>(out.size()));
            out.push_back(item);
        });
        return out;
    }
};

// ---- numbering and layout ----

TEST_F(DialogItems, ContinuationChainNumbersRunOnAndSkipOtherGroups) {
    WinDialogItem tail[] = {Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "Three", "HIT 3"), End()};
    WinDialogItem head[] = {
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "One", "HIT 1"),
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "Other group", "HIT x", nullptr, 0, nullptr, 2),
        Item(WIN_ITEM_HIDDEN, WIN_POS_ABS(0), kNext, 5, 0, "Hidden"),
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "Two", "HIT 2"),
        End(tail),
    };
    Attach(head, 1);
    EXPECT_EQ(Numbered(), (std::vector<WinDialogItem *>{&head[0], &head[3], &tail[0]}));
    EXPECT_EQ(WIN_FindDialogItemOfWindow(&window, 2), &tail[0]);
    EXPECT_EQ(WIN_FindDialogItemOfWindow(&window, 3), nullptr);

    // Lines follow on across the chain; the first item keeps a line of margin above it.
    std::vector<int> lines;
    for (const WinLaidItem &laid : WIN_LayoutDialogItems(&window))
        if (laid.item->kind == WIN_ITEM_BUTTON)
            lines.push_back(laid.startY);
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3})) << "the hidden item takes no line";

    // With the other group's mask the numbers change.
    Attach(head, 3);
    EXPECT_EQ(WIN_FindDialogItemOfWindow(&window, 1), &head[1]);
}

TEST_F(DialogItems, LinesAndButtonsAreNeverFoundButCounted) {
    WinDialogItem items[] = {
        Item(WIN_ITEM_LINE, WIN_POS_ABS(0), kNext, 10, 0, "Caption"),
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "Go", "HIT"),
        End(),
    };
    Attach(items);
    EXPECT_EQ(WIN_FindDialogItemOfWindow(&window, 0), nullptr);
    EXPECT_EQ(WIN_FindDialogItemOfWindow(&window, 1), &items[1]);
}

TEST_F(DialogItems, FrameWithAutomaticHeightEndsOnTheLineAfterItsItems) {
    WinDialogItem items[] = {
        Item(WIN_ITEM_SCRIPT_TEXT, WIN_POS_ABS(1), WIN_POS_ABS(1), 10, 1, "a"),
        Item(WIN_ITEM_SCRIPT_TEXT, WIN_POS_ABS(1), WIN_POS_ABS(2), 10, 2, "b"),
        Item(WIN_ITEM_SCRIPT_TEXT, WIN_POS_ABS(1), WIN_POS_ABS(3), 10, 3, "c"),
        Item(WIN_ITEM_FRAME, WIN_POS_ABS(0), WIN_POS_ABS(0), -1, -1, "Box"),
        End(),
    };
    Attach(items);
    const std::vector<WinLaidItem> laid = WIN_LayoutDialogItems(&window);
    ASSERT_EQ(laid.size(), 4u);
    EXPECT_EQ(laid[3].item, &items[3]);
    EXPECT_EQ(laid[3].startY, 0);
    EXPECT_EQ(laid[3].endY, 4);
    EXPECT_EQ(laid[3].endX, 11);
    EXPECT_EQ(WIN_MeasureDialog(&window), 5);
    EXPECT_EQ(window.contentWidth, 12) << "the frame extent: its end column + 1";
}

TEST_F(DialogItems, ItemAfterAnAutomaticFrameFollowsTheItemsBeforeIt) {
    WinDialogItem items[] = {
        Item(WIN_ITEM_SCRIPT_TEXT, WIN_POS_ABS(1), WIN_POS_ABS(1), 10, 1, "a"),
        Item(WIN_ITEM_SCRIPT_TEXT, WIN_POS_ABS(1), WIN_POS_ABS(3), 10, 3, "c"),
        Item(WIN_ITEM_FRAME, WIN_POS_ABS(0), WIN_POS_ABS(0), -1, -1, "Box"),
        Item(WIN_ITEM_SCRIPT_TEXT, WIN_POS_REL(1), kNext, 4, 0, "d"),
        End(),
    };
    Attach(items);
    const std::vector<WinLaidItem> laid = WIN_LayoutDialogItems(&window);
    ASSERT_EQ(laid.size(), 4u);
    EXPECT_EQ((std::vector<int>{laid[2].endX, laid[2].endY}), (std::vector<int>{11, 4}));
    // The frame does not count as the previous item: "d" follows "c" (ends 10, 3).
    EXPECT_EQ((std::vector<int>{laid[3].startX, laid[3].startY}), (std::vector<int>{12, 4}));
}

TEST_F(DialogItems, MeasuredSizes) {
    WinDialogItem ignored[] = {Item(WIN_ITEM_BUTTON, WIN_POS_SKIP, WIN_POS_SKIP, 30, 9, "Far"), End()};
    WinDialogItem fine[] = {Item(WIN_ITEM_EDIT, WIN_POS_ABS(0), WIN_POS_ABS(0), 19, 3), End()};
    WinDialogItem relative[] = {
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(2), WIN_POS_ABS(0), 6, 0, "A"),
        Item(WIN_ITEM_BUTTON, WIN_POS_REL(1), WIN_POS_REL(-1), 4, 1, "B"), // same line, one column gap
        End(),
    };
    struct Case {
        const char *name;
        WinDialogItem *items;
        std::uint32_t flags;
        int width, height;
    } cases[] = {
        {"nothing laid out", ignored, WIN_CREATE_DIALOG, 13, 1},
        {"no items", nullptr, WIN_CREATE_DIALOG, 13, 1},
        {"fine grid", fine, WIN_CREATE_DIALOG | WIN_CREATE_FINE_GRID, 10, 1},
        {"relative", relative, WIN_CREATE_DIALOG, 11, 1},
    };
    for (const Case &c : cases) {
        window.creationFlags = c.flags;
        Attach(c.items);
        WIN_MeasureDialog(&window);
        EXPECT_EQ(window.contentWidth, c.width) << c.name;
        EXPECT_EQ(window.contentHeight, c.height) << c.name;
    }
    // The preferred size counts the last column too.
    window.creationFlags = WIN_CREATE_DIALOG;
    Attach(relative);
    WIN_MeasureDialogHeight(&window);
    EXPECT_EQ(window.preferredWidth, 12);
    EXPECT_EQ(window.preferredHeight, 1);
}

class ExpandableGroup : public DialogItems {
protected:
    std::uint8_t expanded = 0;
    WinDialogItem contents[2] = {Item(WIN_ITEM_CHECKBOX, WIN_POS_ABS(0), kNext, 20, 0, "Deep", "HIT"), End()};
    WinDialogItem group[2] = {
        Item(WIN_ITEM_EXPANDCHECK, WIN_POS_ABS(8), WIN_POS_ABS(0), 12, 0, "Extra", "HIT", contents, 1),
        End()};
    WinDialogItem items[2] = {
        Item(WIN_ITEM_GROUPBOX, WIN_POS_ABS(2), WIN_POS_ABS(1), 2, 1, "Opts", nullptr, group), End()};
    void SetUp() override {
        DialogItems::SetUp();
        group[0].valuePointer = &expanded;
        Attach(items);
    }
};

TEST_F(ExpandableGroup, OffContributesOnlyItsLabelToTheTitleLine) {
    WIN_MeasureDialog(&window);
    // Title cursor 2 + "Opts" + 1 = 7, plus the label width 1 + "Extra" = 13; the frame extent 14.
    EXPECT_EQ(window.contentWidth, 14);
    EXPECT_EQ(window.contentHeight, 4);
    EXPECT_EQ(Numbered(), (std::vector<WinDialogItem *>{&items[0], &group[0]}));
    const std::vector<WinLaidItem> laid = WIN_LayoutDialogItems(&window);
    ASSERT_EQ(laid.size(), 2u);
    EXPECT_EQ(laid[1].item, &group[0]);
    EXPECT_EQ((std::vector<int>{laid[1].startX, laid[1].startY, laid[1].endX, laid[1].endY}),
              (std::vector<int>{2, 1, 13, 3}));
}

TEST_F(ExpandableGroup, OnShowsItsContentsInsideTheGroup) {
    expanded = 1;
    WIN_MeasureDialog(&window);
    // Contents at the group's start + (1, 2): columns 3..23 on line 3, plus one column and line.
    EXPECT_EQ(window.contentWidth, 25);
    EXPECT_EQ(window.contentHeight, 5);
    EXPECT_EQ(Numbered(), (std::vector<WinDialogItem *>{&items[0], &contents[0], &group[0]}));
    EXPECT_EQ(WIN_FindDialogItemOfWindow(&window, 1), &contents[0]);
    const std::vector<WinLaidItem> laid = WIN_LayoutDialogItems(&window);
    ASSERT_EQ(laid.size(), 3u);
    EXPECT_EQ(laid[0].item, &items[0]);
    EXPECT_EQ(laid[1].item, &contents[0]);
    EXPECT_EQ((std::vector<int>{laid[1].startX, laid[1].startY}), (std::vector<int>{3, 3}));
    EXPECT_EQ((std::vector<int>{laid[2].endX, laid[2].endY}), (std::vector<int>{24, 4}));
}

TEST_F(DialogItems, SubListsShowAndHide) {
    WinDialogItem sub[] = {Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "In", "HIT in"), End()};
    WinDialogItem tail[] = {Item(WIN_ITEM_HIDDEN, WIN_POS_ABS(0), kNext, 0, 0, sub), End()};
    WinDialogItem items[] = {Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "Out", "HIT out"), End(tail)};
    Attach(items);
    EXPECT_EQ(Numbered().size(), 1u);
    WIN_SetSubListVisible(items, sub, false);
    EXPECT_EQ(tail[0].kind, WIN_ITEM_SUBLIST);
    EXPECT_EQ(Numbered(), (std::vector<WinDialogItem *>{&items[0], &sub[0]}));
    WIN_SetSubListVisible(items, sub, true);
    EXPECT_EQ(tail[0].kind, WIN_ITEM_HIDDEN);
}

// ---- activation ----

TEST_F(DialogItems, CheckBoxRunsItsCommandWithTheNewState) {
    struct Case {
        std::uint8_t variable;
        std::int32_t valueWord;
        const char *expected;
    } cases[] = {
        {0x01, 0x001, "HIT OFF"},                          // on: switched off
        {0x00, 0x001, "HIT ON"},  {0x01, 0x101, "HIT ON"}, // inverted sense: the set bit means off
        {0x00, 0x101, "HIT OFF"}, {0x02, 0x001, "HIT ON"}, // another bit of the byte
    };
    for (const Case &c : cases) {
        std::uint8_t variable = c.variable;
        WinDialogItem items[] = {
            Item(WIN_ITEM_CHECKBOX, WIN_POS_ABS(0), kNext, 5, 0, "Box", "HIT", &variable, c.valueWord),
            End(),
        };
        Attach(items);
        ran.clear();
        WIN_DialogItemEvent(&window, 0, 0, "");
        EXPECT_EQ(ran, std::vector<std::string>{c.expected}) << int(c.variable) << " " << c.valueWord;
    }
}

TEST_F(DialogItems, EventBeyondTheLastItemIsConsumed) {
    WinDialogItem items[] = {Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "Go", "HIT"), End()};
    Attach(items);
    WIN_DialogItemEvent(&window, 0, 7, "");
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(WIN_PressedItem(), 7);
    EXPECT_EQ(WIN_DialogEventHook(&window, WIN_EVENT_ITEM_ACTIVATED), 1);
    EXPECT_EQ(WIN_DialogEventHook(&window, 40), 0) << "other events are left to the host";
    window.items = nullptr;
    EXPECT_EQ(WIN_DialogEventHook(&window, WIN_EVENT_ITEM_ACTIVATED), 0);
}

TEST_F(DialogItems, FailingCommandLeavesTheDialogUsable) {
    WinRecord other{};
    other.windowNumber = 6;
    WIN_ListAddFront(&other);
    WIN_SetCurrentWindow(&other);
    WinDialogItem items[] = {
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "Bad", "FAIL"),
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 5, 0, "Good", "HIT 2"),
        End(),
    };
    Attach(items);
    EXPECT_NO_THROW(WIN_ActivateDialogItem(&window, &items[0]));
    EXPECT_STREQ(CBF_GetLastError(), "#test_failed");
    EXPECT_EQ(WIN_CurrentWindow(), &other) << "the current window is restored";
    EXPECT_NO_THROW(WIN_DialogItemEvent(&window, 0, 0, ""));
    WIN_DialogItemEvent(&window, 0, 1, "");
    EXPECT_EQ(ran, std::vector<std::string>{"HIT 2"});
    WIN_ListRemove(&other);
}

int Refuse(WinDialogItem *, char *, char *, const char *) {
    return 0;
}

TEST_F(DialogItems, EnteredTextFollowsTheCommand) {
    int index = 0;
    char list[] = "alpha,beta,gamma";
    WinDialogItem items[] = {
        Item(WIN_ITEM_EDIT, WIN_POS_ABS(0), kNext, 5, 0, nullptr, "HIT "),
        Item(WIN_ITEM_EDIT, WIN_POS_ABS(0), kNext, 5, 0, nullptr, "HIT ", nullptr, 0, Refuse),
        Item(WIN_ITEM_PULLDOWN, WIN_POS_ABS(0), kNext, 5, 0, list, "HIT ", &index, 0, WIN_ChoiceItemTextSet),
        Item(WIN_ITEM_EDIT, WIN_POS_ABS(0), kNext, 5, 0), // no command: nothing runs
        End(),
    };
    Attach(items);
    WIN_DialogItemEvent(&window, 0, 0, "abc");
    WIN_DialogItemEvent(&window, 0, 1, "refused");
    WIN_DialogItemEvent(&window, 0, 2, "gamma");
    WIN_DialogItemEvent(&window, 0, 3, "nothing");
    EXPECT_EQ(ran, (std::vector<std::string>{"HIT abc", "HIT gamma"}));
    EXPECT_EQ(index, 2);
}

TEST_F(DialogItems, ItemEventFromTheScreenDriverRunsTheItem) {
    WinDialogItem items[] = {Item(WIN_ITEM_EDIT, WIN_POS_ABS(0), kNext, 5, 0, nullptr, "HIT "), End()};
    Attach(items);
    // 0x6211: window, text length, cursor, kind, item, text ("xyz").
    const std::vector<std::uint16_t> event = {WIN_EVENT_DIALOG_ITEM, 5, 3, 3, 0, 0, 'x' | ('y' << 8), 'z'};
    HOST_AppendEvents(event.data(), event.size());
    EXPECT_EQ(WIN_DispatchInputEvent(), 1);
    EXPECT_EQ(HOST_EventCount(), 0u);
    EXPECT_EQ(ran, std::vector<std::string>{"HIT xyz"});
}

// ---- standard callbacks ----

TEST_F(DialogItems, CommandStateIsTestedOnceWhenAsked) {
    WinDialogItem good = Item(WIN_ITEM_SCRIPT_BUTTON, 0, 0, 0, 0, "G", "HIT", nullptr, -1);
    WinDialogItem bad = Item(WIN_ITEM_SCRIPT_BUTTON, 0, 0, 0, 0, "B", "NOSUCH", nullptr, -1);
    EXPECT_EQ(WIN_ItemStateFromCommand(&good, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(good.valueWord, 0);
    EXPECT_EQ(WIN_ItemStateFromCommand(&bad, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(bad.valueWord, 2) << "cached";
    EXPECT_EQ(WIN_ItemStateFromCommand(&bad, nullptr, nullptr, "x"), 1) << "activation runs the command";

    std::uint8_t variable = 0x04;
    WinDialogItem box = Item(WIN_ITEM_CHECKBOX, 0, 0, 0, 0, "C", "NOSUCH", &variable, 0x3004);
    EXPECT_EQ(WIN_CheckItemState(&box, nullptr, nullptr, nullptr), 3) << "on and greyed";
    EXPECT_EQ(box.valueWord, 0x2004) << "the failed test is cached as greyed";
    box.valueWord = 0x1104;
    box.command = "HIT";
    EXPECT_EQ(WIN_CheckItemState(&box, nullptr, nullptr, nullptr), 0) << "inverted, command usable";
}

TEST_F(DialogItems, ValueTexts) {
    char buffer[WIN_ITEM_TEXT_MAX + 1];
    int index = 1;
    std::int32_t decimal = -42;
    std::uint32_t hex = 0xAB;
    WinDialogItem choice = Item(WIN_ITEM_PULLDOWN, 0, 0, 0, 0, "one,two,three", nullptr, &index);
    WinDialogItem dec = Item(WIN_ITEM_EDIT, 0, 0, 0, 0, nullptr, nullptr, &decimal);
    WinDialogItem hx = Item(WIN_ITEM_EDIT, 0, 0, 0, 0, nullptr, nullptr, &hex);
    EXPECT_EQ(WIN_ChoiceItemText(&choice, buffer, nullptr, nullptr), 3);
    EXPECT_STREQ(buffer, "two");
    index = 5;
    EXPECT_EQ(WIN_ChoiceItemText(&choice, buffer, nullptr, nullptr), 0) << "past the list: empty";
    EXPECT_EQ(WIN_ChoiceItemTextSet(&choice, nullptr, nullptr, "three"), 1);
    EXPECT_EQ(index, 2);
    WIN_ChoiceItemTextSet(&choice, nullptr, nullptr, "four");
    EXPECT_EQ(index, 0) << "not in the list";
    WIN_DecimalItemText(&dec, buffer, nullptr, nullptr);
    EXPECT_STREQ(buffer, "-42.");
    WIN_HexItemText(&hx, buffer, nullptr, nullptr);
    EXPECT_STREQ(buffer, "0x0AB");
}

CBF_entry modes[] = {
    {CBF_TYPECOMMAND, "SLOW", "SLOW", "  Slow", 1, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "FAST", "FAST", "Fast", 2, nullptr, nullptr, nullptr},
    CBF_TEST_END,
};

TEST_F(DialogItems, CommandChoiceShowsTheEntryOfTheVariable) {
    char list[64] = {};
    int mode = 1;
    char buffer[WIN_ITEM_TEXT_MAX + 1];
    WinDialogItem item =
        Item(WIN_ITEM_PULLDOWN, 0, 0, 0, 0, list, "HIT ", &mode, static_cast<std::int32_t>(sizeof list));
    item.valuePointer = modes;
    EXPECT_EQ(WIN_CommandChoiceText(&item, buffer, nullptr, nullptr), 4);
    EXPECT_STREQ(buffer, "Slow");
    EXPECT_NE(std::strstr(list, "Fast"), nullptr) << "the list is rebuilt from the table: " << list;
    EXPECT_EQ(WIN_CommandChoiceText(&item, nullptr, nullptr, "Slow"), 0) << "unchanged: no command";
    EXPECT_EQ(WIN_CommandChoiceText(&item, nullptr, nullptr, "Fast"), 1);
    std::uint8_t byteMode = 2;
    item.variable = &byteMode;
    WIN_CommandChoiceTextByte(&item, buffer, nullptr, nullptr);
    EXPECT_STREQ(buffer, "Fast");
}

} // namespace

namespace {

using namespace dialogtest;

TEST_F(DialogItems, WideExpandedGroupKeepsItsFullSize) {
    std::uint8_t on = 1;
    WinDialogItem contents[] = {Item(WIN_ITEM_CHECKBOX, WIN_POS_ABS(0), WIN_POS_ABS(0), 300, 0, "Wide"),
                                End()};
    WinDialogItem group[] = {
        Item(WIN_ITEM_EXPANDCHECK, WIN_POS_ABS(0), WIN_POS_ABS(0), 0, 0, "X", nullptr, contents, 1), End()};
    WinDialogItem items[] = {
        Item(WIN_ITEM_GROUPBOX, WIN_POS_ABS(0), WIN_POS_ABS(0), 0, 0, "G", nullptr, group), End()};
    group[0].valuePointer = &on;
    window.creationFlags |= WIN_CREATE_FINE_GRID;
    Attach(items);
    WIN_MeasureDialog(&window);
    // Contents end at column 2 + 300; one more column of the group's border: 304 half columns.
    EXPECT_EQ(window.contentWidth, 304 / 2 + 1);
}

} // namespace
