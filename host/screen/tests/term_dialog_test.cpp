// Dialogs and button bars in the terminal driver: description and value messages written here byte
// by byte as the host lays them out, the screen text they give, and the events that keys and clicks
// send back.
#include "host/screen/term_dialog.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

struct Block {
    Bytes b{0x00, '#'};
    Block &Op(std::initializer_list<int> bytes) {
        for (int v : bytes)
            b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Block &Text(const std::string &t) {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
        return *this;
    }
    Block &Num(int v) {
        if (v < 255)
            return Op({v});
        return Op({0xFF, v & 0xFF, v >> 8});
    }
    // A dialog window (creation flag 0x04) at cell (0, 0) of the given size.
    Block &Define(int window, int width, int height, const std::string &title) {
        Op({0x1E, window, 0, 0, 0x04, 0x00, 0, 0, 0, 0x0F, 1, 1});
        Num(width).Num(height);
        Op({0, 0, 0, 0, 0, 0});
        Num(width).Num(height);
        Op({0, 0});
        return Text(title).Op({0});
    }
    // One item description on the fine grid: columns and lines of the cells it covers.
    Block &Item(int op, int left, int top, int right, int bottom, const std::string &text) {
        Op({op});
        Num(2 * right + 1).Num(4 * bottom + 3).Num(2 * left).Num(4 * top);
        return Text(text);
    }
    Block &Value(int code, int item, int state) { return Op({code, item & 0xFF, item >> 8, state}); }
    Bytes End(int end = 0x0D) const {
        Bytes out = b;
        out.push_back(static_cast<std::uint8_t>(end));
        return out;
    }
};

void Decode(TermScreen &s, const Bytes &b) {
    const TermDecodeResult r = TERM_DecodeBlock(s, b.data(), b.size());
    ASSERT_TRUE(r.ok) << r.error;
}

std::string Narrow(const std::u32string &text) {
    std::string out;
    for (char32_t c : text) {
        if (c == TERM_CONTINUATION)
            continue;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The window as a person sees it: one string per line.
std::vector<std::string> Screen(const TermScreen &s, int window, const TermDialogFocus &focus) {
    const TermWindow &w = s.windows.at(window);
    std::vector<TermCell> cells = w.cells;
    TERM_DrawDialog(w, focus, cells);
    std::vector<std::string> lines;
    for (int l = 0; l < w.height; ++l) {
        std::u32string row;
        for (int c = 0; c < w.width; ++c)
            row += cells[static_cast<std::size_t>(l) * w.width + c].cp;
        lines.push_back(Narrow(row));
    }
    return lines;
}

TermCell CellAt(const TermScreen &s, int window, const TermDialogFocus &focus, int column, int line) {
    const TermWindow &w = s.windows.at(window);
    std::vector<TermCell> cells = w.cells;
    TERM_DrawDialog(w, focus, cells);
    return cells[static_cast<std::size_t>(line) * w.width + column];
}

// An item event as the host reads it: window, length, cursor, kind, item, text in words.
Words ItemEvent(int window, int kind, int item, const std::string &text, int cursor) {
    Words w = {0x6211,
               static_cast<std::uint16_t>(window),
               static_cast<std::uint16_t>(text.size()),
               static_cast<std::uint16_t>(cursor),
               static_cast<std::uint16_t>(kind),
               static_cast<std::uint16_t>(item)};
    for (std::size_t i = 0; i < text.size(); i += 2)
        w.push_back(static_cast<std::uint16_t>(
            static_cast<std::uint8_t>(text[i]) |
            (i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) << 8 : 0)));
    return w;
}

// A settings form: frame, check box, radio, edit, button (greyed), output text, choice list.
// Items are numbered 0 (frame) to 6 (choice) in the order they are described.
class DialogForm : public ::testing::Test {
protected:
    void SetUp() override {
        Block define;
        define.Define(2, 30, 8, "B::DIALOG");
        Decode(s, define.End());
        Block d;
        d.Op({'1', 2});
        d.Item(4, 0, 0, 29, 7, "Options");
        d.Item(1, 2, 1, 14, 1, "Verbose");
        d.Item(2, 2, 2, 14, 2, "Fast");
        d.Item(6, 2, 3, 11, 3, "");
        d.Item(3, 2, 4, 9, 4, "OK");
        d.Item(7, 16, 1, 27, 1, "");
        d.Item(9, 16, 3, 27, 3, "red,green,blue");
        d.Op({0});
        Decode(s, d.End());
        Block v;
        v.Op({'2', 2});
        v.Value(1, 1, 1).Value(2, 2, 0).Value(6, 3, 0).Text("abc");
        v.Value(3, 4, 2).Value(7, 5, 0).Text("Ready").Value(9, 6, 0).Text("green");
        v.Op({0});
        Decode(s, v.End());
    }
    std::vector<std::string> Shown() { return Screen(s, 2, focus); }
    Words Key(TermKey key, char32_t ch = 0) {
        TermEvents out;
        EXPECT_TRUE(TERM_DialogKey(s, focus, key, ch, out));
        return out;
    }
    Words Type(const std::string &text) {
        Words all;
        for (char c : text) {
            Words w = Key(TermKey::Char, static_cast<unsigned char>(c));
            all.insert(all.end(), w.begin(), w.end());
        }
        return all;
    }

    TermScreen s;
    TermDialogFocus focus;
};

TEST_F(DialogForm, DescriptionAndValuesDrawTheControls) {
    const std::vector<std::string> lines = Shown();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "┌ Options ───────────────────┐");
    EXPECT_EQ(lines[1], "│ [x] Verbose   Ready        │");
    EXPECT_EQ(lines[2], "│ ( ) Fast                   │");
    EXPECT_EQ(lines[3], "│ abc_______    green______v │");
    EXPECT_EQ(lines[4], "│ [  OK  ]                   │");
    EXPECT_EQ(lines[7], "└────────────────────────────┘");
    EXPECT_EQ(s.describedDialogs, std::vector<int>{2});
    // The greyed button is dimmed and takes no part in the keyboard order.
    EXPECT_TRUE(CellAt(s, 2, focus, 4, 4).style & TERM_STYLE_DIM);
    EXPECT_FALSE(CellAt(s, 2, focus, 4, 1).style & TERM_STYLE_DIM);
    const std::vector<TermFocusTarget> targets = TERM_FocusTargets(s.windows.at(2));
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0].index, 1);
    EXPECT_EQ(targets[3].index, 6);

    // A value message changes only what it names: the check box goes off, the radio on.
    Block v;
    v.Op({'2', 2}).Value(1, 1, 0).Value(2, 2, 1).Op({0});
    Decode(s, v.End());
    EXPECT_EQ(Shown()[1], "│ [ ] Verbose   Ready        │");
    EXPECT_EQ(Shown()[2], "│ (*) Fast                   │");
    EXPECT_EQ(Shown()[3], "│ abc_______    green______v │");
}

TEST_F(DialogForm, KeysMoveBetweenItemsAndSendTheActivations) {
    ASSERT_TRUE(TERM_FocusWindow(s, focus, 2));
    EXPECT_EQ(focus.target.index, 1) << "the frame takes no keys; the check box is first";
    EXPECT_TRUE(CellAt(s, 2, focus, 2, 1).style & TERM_STYLE_REVERSE);

    // Space toggles the check box and Enter presses the radio: each is the item's number.
    EXPECT_EQ(Key(TermKey::Char, U' '), (Words{0x620A, 2, 1}));
    EXPECT_TRUE(Key(TermKey::Tab).empty());
    EXPECT_EQ(Key(TermKey::Enter), (Words{0x620A, 2, 2}));

    // The edit field starts from the host's text; what is typed goes with Enter.
    Key(TermKey::Tab);
    EXPECT_EQ(focus.target.index, 3);
    EXPECT_TRUE(Type("de").empty()) << "an edit field sends nothing before it is committed";
    EXPECT_EQ(Shown()[3], "│ abcde_____    green______v │");
    int column = 0, line = 0;
    ASSERT_TRUE(TERM_DialogCursor(s.windows.at(2), focus, &column, &line));
    EXPECT_EQ(column, 7);
    EXPECT_EQ(line, 3);
    Key(TermKey::Left);
    Key(TermKey::Backspace);
    EXPECT_EQ(Key(TermKey::Enter), ItemEvent(2, 1, 3, "abce", 3));

    // Tab skips the greyed button; Down and Enter pick the next entry of the choice list.
    Key(TermKey::Tab);
    EXPECT_EQ(focus.target.index, 6);
    EXPECT_TRUE(Key(TermKey::Down).empty());
    EXPECT_EQ(Shown()[3], "│ abc_______    blue_______v │") << "the committed text waits for the host";
    EXPECT_EQ(Key(TermKey::Enter), ItemEvent(2, 1, 6, "blue", 0));

    // Tab wraps round to the first item; BackTab goes back to the last.
    Key(TermKey::Tab);
    EXPECT_EQ(focus.target.index, 1);
    Key(TermKey::BackTab);
    EXPECT_EQ(focus.target.index, 6);
}

TEST_F(DialogForm, WhatWasTypedIsNeitherLostNorOverwritten) {
    ASSERT_TRUE(TERM_FocusWindow(s, focus, 2));
    Key(TermKey::Tab);
    Key(TermKey::Tab);
    ASSERT_EQ(focus.target.index, 3);
    Type("X");
    // A value from the host does not overwrite the edit in progress...
    Block v;
    v.Op({'2', 2}).Value(6, 3, 0).Text("host").Op({0});
    Decode(s, v.End());
    TERM_FollowScreen(s, focus);
    EXPECT_EQ(focus.edit, "abcX");
    // ...and leaving the field commits it.
    EXPECT_EQ(Key(TermKey::Tab), ItemEvent(2, 1, 3, "abcX", 4));
    // An untouched field follows the host's value.
    Key(TermKey::BackTab);
    Decode(s, v.End());
    TERM_FollowScreen(s, focus);
    EXPECT_EQ(Shown()[3], "│ host______    green______v │");
    // Escape takes back a change, a second Escape gives the keyboard to the command line.
    Type("zz");
    EXPECT_TRUE(Key(TermKey::Escape).empty());
    EXPECT_EQ(focus.edit, "host");
    EXPECT_EQ(focus.window, 2);
    Key(TermKey::Escape);
    EXPECT_EQ(focus.window, -1);
    TermEvents out;
    EXPECT_FALSE(TERM_DialogKey(s, focus, TermKey::Char, U'a', out)) << "the command line has the keys";

    // The window going away takes the focus with it.
    ASSERT_TRUE(TERM_FocusWindow(s, focus, 2));
    Block close;
    close.Op({'#', 2, 0, 0});
    Decode(s, close.End());
    TERM_FollowScreen(s, focus);
    EXPECT_EQ(focus.window, -1);
}

TEST_F(DialogForm, ClicksFocusAndPressItems) {
    TermEvents out;
    EXPECT_TRUE(TERM_DialogClick(s, focus, 2, 3, 1, out));
    EXPECT_EQ(out, (Words{0x620A, 2, 1}));
    EXPECT_EQ(focus.window, 2);
    out.clear();
    EXPECT_TRUE(TERM_DialogClick(s, focus, 2, 5, 3, out)) << "a click on the edit field focuses it";
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(focus.target.index, 3);
    EXPECT_FALSE(TERM_DialogClick(s, focus, 2, 5, 4, out)) << "the greyed button does not answer";
    EXPECT_FALSE(TERM_DialogClick(s, focus, 2, 20, 6, out)) << "an empty spot is the window's own";
}

TEST(TermDialog, MessagesContinuedInTheNextBlock) {
    TermScreen s;
    Block define;
    define.Define(5, 20, 3, "d");
    Decode(s, define.End());

    // The description does not fit its block: 0xFF 0x0E, and the next block opens '1' again.
    Block first;
    first.Op({'1', 5}).Item(1, 0, 0, 9, 0, "One").Op({0xFF});
    const Bytes b1 = first.End(0x0E);
    const TermDecodeResult r1 = TERM_DecodeBlock(s, b1.data(), b1.size());
    ASSERT_TRUE(r1.ok) << r1.error;
    EXPECT_TRUE(r1.continues);
    EXPECT_TRUE(s.describedDialogs.empty()) << "the description is not complete yet";
    Block second;
    second.Op({'1', 5}).Item(1, 0, 1, 9, 1, "Two").Op({0});
    Decode(s, second.End());
    const TermWindow &w = s.windows.at(5);
    ASSERT_EQ(w.dialog.size(), 2u);
    EXPECT_EQ(w.dialog[0].number, 0);
    EXPECT_EQ(w.dialog[1].number, 1);
    EXPECT_EQ(w.dialog[1].text, "Two");

    // Values split the same way; a record for a number past the items is read and dropped.
    Block v1;
    v1.Op({'2', 5}).Value(1, 0, 1).Op({0xFF});
    Decode(s, v1.End(0x0E));
    Block v2;
    v2.Op({'2', 5}).Value(1, 1, 1).Value(6, 9, 0).Text("stray").Op({0});
    Decode(s, v2.End());
    EXPECT_TRUE(w.dialog[0].On());
    EXPECT_TRUE(w.dialog[1].On());

    // A new description replaces the items.
    Block again;
    again.Op({'1', 5}).Item(3, 0, 0, 9, 0, "Go").Op({0});
    Decode(s, again.End());
    ASSERT_EQ(w.dialog.size(), 1u);
    EXPECT_EQ(w.dialog[0].op, 3);
    EXPECT_FALSE(w.dialog[0].hasValue);
}

TEST(TermDialog, BadValueMessagesStopWithAReason) {
    TermScreen s;
    Block define;
    define.Define(1, 10, 1, "d");
    Decode(s, define.End());
    Block d;
    d.Op({'1', 1}).Item(6, 0, 0, 9, 0, "").Op({0});
    Decode(s, d.End());
    struct Case {
        const char *what;
        Bytes block;
        const char *error;
    };
    Block unknown;
    unknown.Op({'2', 1}).Value(6, 0, 0).Text("kept").Value(42, 0, 0).Op({0});
    Block cut;
    cut.Op({'2', 1, 6, 0});
    Block cutDescription;
    cutDescription.Op({'1', 1, 6, 19, 3});
    const Case cases[] = {
        {"a value code the reader cannot size", unknown.End(), "dialog value code 0x2A not understood"},
        {"a record cut short", cut.b, "block cut short"},
        {"a description cut short", cutDescription.b, "block cut short"},
    };
    for (const Case &c : cases) {
        const TermDecodeResult r = TERM_DecodeBlock(s, c.block.data(), c.block.size());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        if (&c == &cases[0]) {
            EXPECT_EQ(s.windows.at(1).dialog.at(0).value, "kept") << "what came before the bad record stays";
        }
    }
}

TEST(TermDialog, OtherControlsAsText) {
    TermScreen s;
    Block define;
    define.Define(3, 24, 9, "d");
    Decode(s, define.End());
    Block d;
    d.Op({'1', 3});
    d.Item(34, 0, 0, 23, 3, "Group");           // 0 group box
    d.Item(5, 1, 1, 10, 1, "\x14  Label");      // 1 label, 0x14 and blanks dropped
    d.Item(37, 12, 1, 19, 1, "");               // 2 hidden edit
    d.Item(35, 0, 0, 23, 3, "More");            // 3 expandable check box on the group's title
    d.Item(31, 0, 4, 9, 4, "");                 // 4 bar
    d.Item(17, 12, 4, 21, 6, "");               // 5 list box
    d.Item(36, 0, 5, 9, 7, "\x80\x80\x80\x80"); // 6 info text, wrapped
    d.Item(5, 11, 5, 11, 7, "\x0B");            // 7 vertical line
    d.Item(33, 0, 8, 2, 8, "");                 // 8 tree expander
    d.Op({0});
    Decode(s, d.End());
    Block v;
    v.Op({'2', 3});
    v.Value(6, 2, 0).Text("pw");
    v.Value(35, 3, 1);
    v.Value(8, 4, 0).Op({100, 150});
    v.Value(17, 5, 255).Text("one,two,three,four").Value(17, 5, 0).Text("four");
    v.Value(36, 6, 0).Text("a few words here");
    v.Value(33, 8, 0);
    v.Op({0});
    Decode(s, v.End());
    TermDialogFocus focus;
    const std::vector<std::string> lines = Screen(s, 3, focus);
    EXPECT_EQ(lines[0], "┌ Group  [x] More ─────┐");
    EXPECT_EQ(lines[1], "│Label      **______   │");
    EXPECT_EQ(lines[4], "[####++  ]  two         ");
    EXPECT_EQ(lines[5], "a few      │three       ");
    EXPECT_EQ(lines[6], "words here │four        ");
    EXPECT_EQ(lines[7], "           │            ");
    EXPECT_EQ(lines[8], "[+]                     ");
    EXPECT_TRUE(CellAt(s, 3, focus, 12, 6).style & TERM_STYLE_REVERSE) << "the selected entry";

    // The list takes Up at once and runs its item with Enter, as a double click.
    TermEvents out;
    focus.window = 3;
    focus.target = {TermFocusTarget::Item, 5};
    ASSERT_TRUE(TERM_DialogKey(s, focus, TermKey::Up, 0, out));
    EXPECT_EQ(out, ItemEvent(3, 1, 5, "three", 0));
    out.clear();
    ASSERT_TRUE(TERM_DialogKey(s, focus, TermKey::Enter, 0, out));
    EXPECT_EQ(out, ItemEvent(3, 1, 5, ",three", 0));
}

TEST(TermDialog, ItemsThatReportEveryChange) {
    TermScreen s;
    Block define;
    define.Define(4, 20, 2, "d");
    Decode(s, define.End());
    Block d;
    d.Op({'1', 4}).Item(25, 0, 0, 9, 0, "").Item(27, 0, 1, 9, 1, "").Op({0});
    Decode(s, d.End());
    Block v;
    v.Op({'2', 4})
        .Value(27, 1, 255)
        .Text("a\x01"
              "b,c")
        .Value(27, 1, 0)
        .Text("a")
        .Op({0});
    Decode(s, v.End());
    TermDialogFocus focus;
    ASSERT_TRUE(TERM_FocusWindow(s, focus, 4));
    TermEvents out;
    TERM_DialogKey(s, focus, TermKey::Char, U'q', out);
    EXPECT_EQ(out, ItemEvent(4, 0, 0, "q", 1)) << "a hot edit reports the key at once";
    out.clear();
    TERM_DialogKey(s, focus, TermKey::Tab, 0, out);
    EXPECT_TRUE(out.empty()) << "nothing is left to commit";
    // The combo box's entries are kept apart by the byte 1, so an entry may hold a comma.
    EXPECT_EQ(TERM_ItemEntries(s.windows.at(4).dialog[1]), (std::vector<std::string>{"a", "b,c"}));
    TERM_DialogKey(s, focus, TermKey::Down, 0, out);
    EXPECT_EQ(out, ItemEvent(4, 0, 1, "b,c", 3));
}

TEST(TermDialog, ButtonBarOnTheTopLineAndItsClicks) {
    TermScreen s;
    Block define;
    define.Define(6, 40, 2, "B::Register.view");
    Decode(s, define.End());
    // Local button, MENU buttons (one disabled), a label, a gap and a control, as the bar is sent.
    Block bar;
    bar.Op({'\'', 6});
    bar.Op({2, 0, 0}).Text("Up").Op({6, 0, 0}).Text("Set").Op({0x82, 0, 0}).Text("Off");
    bar.Op({3, 0, 0}).Text("Mode:").Op({4, 0, 0}).Text("").Op({9, 0, 0, 1, 1, 1, 0});
    bar.Op({0x0B, 0, 0}).Text("Go");
    bar.Op({0});
    Decode(s, bar.End());
    const TermWindow &w = s.windows.at(6);
    ASSERT_EQ(w.buttonBar.size(), 7u);

    TermDialogFocus focus;
    const TermHeader header = TERM_WindowHeader(w, focus);
    std::u32string text;
    for (const TermCell &c : header.cells)
        text += c.cp;
    EXPECT_EQ(Narrow(text), "[6] B::Reg [Up] [Set] [Off] Mode:   [Go]");
    ASSERT_EQ(header.buttons.size(), 4u);

    // A click sends the button's place among the buttons the host counts (the disabled one
    // counted, labels and gaps not), with bit 15 set.
    struct Case {
        int column;
        bool taken;
        Words event;
    };
    const Case cases[] = {
        {12, true, {0x620A, 6, 0x8000}},
        {18, true, {0x620A, 6, 0x8001}},
        {24, true, {}}, // disabled: nothing is sent
        {37, true, {0x620A, 6, 0x8003}},
        {30, false, {}}, // the label
        {2, false, {}},  // the title
    };
    for (const Case &c : cases) {
        TermEvents out;
        EXPECT_EQ(TERM_DialogClick(s, focus, 6, c.column, -1, out), c.taken) << c.column;
        EXPECT_EQ(out, c.event) << c.column;
    }

    // The buttons take the keyboard too; Enter presses the one focused, which is drawn plain.
    ASSERT_TRUE(TERM_FocusWindow(s, focus, 6));
    TermEvents out;
    TERM_DialogKey(s, focus, TermKey::Tab, 0, out);
    TERM_DialogKey(s, focus, TermKey::Tab, 0, out);
    TERM_DialogKey(s, focus, TermKey::Enter, 0, out);
    EXPECT_EQ(out, (Words{0x620A, 6, 0x8003}));
    EXPECT_EQ(TERM_WindowHeader(w, focus).cells[37].style, TERM_STYLE_BOLD);

    // A status text in its own decoration op leaves the bar alone; an empty op removes the bar.
    Block status;
    status.Op({'\'', 6, 4, 0, 0}).Text("running").Op({0});
    Decode(s, status.End());
    EXPECT_EQ(w.statusText, "running");
    EXPECT_EQ(w.buttonBar.size(), 7u);
    Block none;
    none.Op({'\'', 6, 0});
    Decode(s, none.End());
    EXPECT_TRUE(w.buttonBar.empty());
    TERM_FollowScreen(s, focus);
    EXPECT_EQ(focus.window, -1) << "nothing is left to focus";

    // The local button row ('-') comes first and counts from 0.
    Block row;
    row.Op({'-', 6, 1}).Text("Clear").Op({0});
    Decode(s, row.End());
    out.clear();
    EXPECT_TRUE(TERM_DialogClick(s, focus, 6, 35, -1, out));
    EXPECT_EQ(out, (Words{0x620A, 6, 0x8000}));
}

} // namespace
