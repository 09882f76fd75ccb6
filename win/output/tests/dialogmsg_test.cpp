#include "win/output/dialogmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win/menu/compile.h"
#include "win/output/tests/dialog_fixture.h"

namespace {

using namespace dialogtest;

constexpr std::int32_t kNext = WIN_POS_NEXTPOS;

// ---- an independent reading of the two messages, as a screen driver sees them ----

struct Reader {
    const Bytes &b;
    std::size_t pos = 0;
    bool bad = false;
    int Byte() {
        if (pos >= b.size()) {
            bad = true;
            return 0;
        }
        return b[pos++];
    }
    int Num() {
        const int v = Byte();
        if (v != 0xFF)
            return v;
        const int low = Byte();
        return low | (Byte() << 8);
    }
    std::string Text() {
        std::string s;
        for (int c = Byte(); c != 0 && !bad; c = Byte())
            s += static_cast<char>(c);
        return s;
    }
};

struct Description {
    int op;
    int endX, endY, startX, startY;
    std::string text;
    bool operator==(const Description &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Description &d) {
    return os << "{" << d.op << ", " << d.endX << ", " << d.endY << ", " << d.startX << ", " << d.startY
              << ", \"" << d.text << "\"}";
}

struct DescriptionMessage {
    int window = -1;
    std::vector<Description> items;
    std::string error;
};

// Blocks of a description: each starts 0x00 '#' '1' window; 0xFF 0x0E continues in the next
// block, 0x00 0x0D ends the message.
DescriptionMessage DecodeDescription(const std::vector<Bytes> &blocks) {
    DescriptionMessage m;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        Reader r{blocks[k]};
        if (r.Byte() != 0x00 || r.Byte() != '#' || r.Byte() != '1') {
            m.error = "block " + std::to_string(k) + " does not start a description";
            return m;
        }
        const int window = r.Byte();
        if (m.window >= 0 && window != m.window)
            m.error = "window changed";
        m.window = window;
        for (;;) {
            const int op = r.Byte();
            if (op == 0x00) {
                if (r.Byte() != 0x0D || r.pos != blocks[k].size() || k + 1 != blocks.size())
                    m.error = "end of message not at the end";
                return m;
            }
            if (op == 0xFF) {
                if (r.Byte() != 0x0E || r.pos != blocks[k].size())
                    m.error = "bad continuation";
                break;
            }
            Description d{op, r.Num(), r.Num(), r.Num(), r.Num(), {}};
            if (op == 36) {
                for (int i = 0; i < 4; ++i)
                    d.text += static_cast<char>(r.Byte());
                if (r.Byte() != 0)
                    m.error = "style word not ended";
            } else {
                d.text = r.Text();
            }
            if (r.bad) {
                m.error = "cut description";
                return m;
            }
            m.items.push_back(d);
        }
    }
    m.error = "message not ended";
    return m;
}

struct ValueRecord {
    int code, number, state;
    std::string payload;
    bool operator==(const ValueRecord &) const = default;
};
std::ostream &operator<<(std::ostream &os, const ValueRecord &v) {
    return os << "{" << v.code << ", " << v.number << ", " << v.state << ", \"" << v.payload << "\"}";
}

// The value messages ('2') of a display pass; fails on ops this test does not expect.
std::vector<std::vector<ValueRecord>> DecodeValues(const std::vector<Bytes> &blocks, int window) {
    std::vector<std::vector<ValueRecord>> messages;
    bool inMessage = false;
    for (const Bytes &block : blocks) {
        Reader r{block};
        EXPECT_EQ(r.Byte(), 0x00);
        EXPECT_EQ(r.Byte(), '#');
        if (inMessage) {
            EXPECT_EQ(r.Byte(), '2') << "a continued value message goes on with '2'";
            EXPECT_EQ(r.Byte(), window);
        }
        while (!r.bad && r.pos < block.size()) {
            if (inMessage) {
                const int code = r.Byte();
                if (code == 0) {
                    inMessage = false;
                    continue;
                }
                if (code == 0xFF) {
                    EXPECT_EQ(r.Byte(), 0x0E);
                    break;
                }
                ValueRecord v{code, r.Byte(), 0, {}};
                v.number |= r.Byte() << 8;
                v.state = r.Byte();
                if (code == 8) {
                    v.payload += static_cast<char>(r.Byte());
                    v.payload += static_cast<char>(r.Byte());
                } else if (code != 1 && code != 2 && code != 3 && code != 33 && code != 35) {
                    v.payload = r.Text();
                }
                messages.back().push_back(v);
                continue;
            }
            const int op = r.Byte();
            if (op == 0x0D || op == 0x0E)
                break;
            if (op == ',') {
                r.Byte();
                r.Byte();
            } else if (op == 0x08) {
                r.Byte();
            } else if (op == '2') {
                EXPECT_EQ(r.Byte(), window);
                messages.emplace_back();
                inMessage = true;
            } else {
                ADD_FAILURE() << "unexpected op " << op;
                return messages;
            }
        }
        EXPECT_FALSE(r.bad) << "cut block";
    }
    EXPECT_FALSE(inMessage) << "value message not ended";
    return messages;
}

class DialogMessages : public DialogFixture {
protected:
    // The update of the dialog window, and the display pass that follows it.
    std::vector<std::vector<ValueRecord>> Refresh() {
        capture.blocks.clear();
        EXPECT_EQ(WIN_FlushDialog(&window), 1);
        const std::vector<Bytes> description = capture.blocks;
        capture.blocks.clear();
        window.updateFlags |= 0x800;
        WIN_EncodeDisplayPass();
        lastPass = capture.blocks;
        capture.blocks = description;
        return DecodeValues(lastPass, window.windowNumber);
    }
    std::vector<Bytes> lastPass;
};

// ---- description ----

TEST_F(DialogMessages, DescriptionOfItemsOnTheNormalGrid) {
    std::uint8_t flags = 0;
    char edit[17] = "text";
    WinDialogItem items[] = {
        Item(WIN_ITEM_LINE, WIN_POS_ABS(0), WIN_POS_ABS(0), 20, 0, "  Settings  here"),
        Item(WIN_ITEM_CHECKBOX, WIN_POS_ABS(1), kNext, 12, 0, "[B]  On  board", "HIT", &flags, 1),
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(14), WIN_POS_ABS(1), 20, 1, " Apply", "HIT"),
        Item(WIN_ITEM_EDIT, WIN_POS_ABS(1), kNext, 20, 0, nullptr, "HIT ", edit, 16),
        Item(WIN_ITEM_PULLDOWN, WIN_POS_ABS(1), kNext, 10, 0, "a,b,c"),
        Item(WIN_ITEM_INFOTEXT, WIN_POS_ABS(1), kNext, 10, 0, "Info", WIN_StyleWordField(0x01020304)),
        Item(WIN_ITEM_SCRIPT_BUTTON, WIN_POS_ABS(1), kNext, 8, 0, "Run\x01x", "HIT"),
        Item(WIN_ITEM_FRAME, WIN_POS_ABS(0), WIN_POS_ABS(0), 22, -1, "\tTitle "),
        End(),
    };
    Attach(items);
    WIN_FlushDialog(&window);
    const DescriptionMessage m = DecodeDescription(capture.blocks);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.window, 5);
    const std::vector<Description> expected = {
        {5, 41, 3, 0, 0, "Settings"},   {1, 23, 7, 2, 4, "[B]On"},   {3, 39, 7, 28, 4, "Apply"},
        {6, 39, 11, 2, 8, ""},          {9, 19, 15, 2, 12, "a,b,c"}, {36, 19, 19, 2, 16, "\x84\x83\x82\x81"},
        {3, 16, 23, 2, 20, "Run\x01x"}, // script buttons end on the even half column
        {4, 45, 27, 0, 0, "\tTitle "},
    };
    EXPECT_EQ(m.items, expected);
    // Every value is sent once after a description.
    ASSERT_FALSE(window.dialogValuesSent.empty());
    EXPECT_EQ(window.dialogValuesSent.size(), window.dialogValues.size());
    EXPECT_EQ(window.dialogValuesSent.front(), 255);
    EXPECT_EQ(window.dialogValuesSent.back(), 255);
    EXPECT_EQ(window.updateFlags & WIN_UPDATE_LAYOUT, 0u);
}

TEST_F(DialogMessages, FineGridAndGroupsKeepTheirCoordinates) {
    std::uint8_t on = 1;
    WinDialogItem inner[] = {Item(WIN_ITEM_CHECKBOX, WIN_POS_ABS(0), kNext, 20, 3, "Deep", "HIT", &on, 1),
                             End()};
    WinDialogItem group[] = {
        Item(WIN_ITEM_EXPANDCHECK, WIN_POS_ABS(10), WIN_POS_ABS(0), 12, 0, "More", "HIT", inner, 1),
        End(),
    };
    WinDialogItem items[] = {
        Item(WIN_ITEM_GROUPBOX, WIN_POS_ABS(4), WIN_POS_ABS(4), 4, 4, "Grp", nullptr, group),
        End(),
    };
    window.creationFlags |= WIN_CREATE_FINE_GRID;
    Attach(items);
    WIN_FlushDialog(&window);
    const DescriptionMessage m = DecodeDescription(capture.blocks);
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.items.size(), 3u);
    // Group: its contents at (4 + 2, 4 + 7); the check box ends at column 26, line 14.
    EXPECT_EQ(m.items[0].op, 34);
    EXPECT_EQ(m.items[0].text, "Grp");
    EXPECT_EQ(m.items[1], (Description{1, 26, 14, 6, 11, "Deep"}));
    // The expandable check box after its contents: the group's start and its extent.
    EXPECT_EQ(m.items[2], (Description{35, 28, 18, 4, 4, "More"}));
    EXPECT_EQ((std::vector<int>{m.items[0].endX, m.items[0].endY}), (std::vector<int>{28, 18}));
}

TEST_F(DialogMessages, LongDescriptionContinuesInASecondBlock) {
    UseBlocks(300);
    std::vector<std::string> labels;
    std::vector<WinDialogItem> items;
    for (int i = 0; i < 12; ++i)
        labels.push_back("Button_number_" + std::to_string(i) + "_with_a_long_label");
    for (const std::string &label : labels)
        items.push_back(Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 40, 0, label.c_str(), "HIT"));
    items.push_back(End());
    Attach(items.data());
    WIN_FlushDialog(&window);
    ASSERT_GE(capture.blocks.size(), 2u);
    for (const Bytes &block : capture.blocks)
        EXPECT_LE(block.size(), 300u);
    const DescriptionMessage m = DecodeDescription(capture.blocks);
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.items.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(m.items[i].text, labels[i]);
}

TEST_F(DialogMessages, TranslationReplacesAWholeText) {
    static const char kApply[] = "Apply\0Anwenden";
    static const char kOk[] = "OK\0Gut";
    MenuRecord second{};
    second.text = kOk;
    MenuRecord first{};
    first.text = kApply;
    first.translations = &second;
    char text[WIN_ITEM_TEXT_MAX + 1];
    for (const auto &[input, output] : std::vector<std::pair<std::string, std::string>>{
             {"Apply", "Anwenden"}, {"OK", "Gut"}, {"Apply now", "Apply now"}, {"", ""}}) {
        std::strcpy(text, input.c_str());
        char *end = WIN_SubstituteItemText(text + input.size(), text, &first);
        EXPECT_EQ(std::string(text, end), output);
        EXPECT_EQ(*end, 0);
    }
}

// ---- values ----

int EditText(WinDialogItem *, char *buffer, char *, const char *text) {
    if (text)
        return 1;
    if (buffer)
        std::strcpy(buffer, "typed");
    return buffer ? 5 : 0;
}

class DialogValues : public DialogMessages {
protected:
    std::uint8_t flags = 0;
    int selection = 0;
    char list[32] = "a,b";
    WinDialogItem items[6] = {
        Item(WIN_ITEM_CHECKBOX, WIN_POS_ABS(0), kNext, 10, 0, "Check", "HIT", &flags, 1),
        Item(WIN_ITEM_HOTEDIT, WIN_POS_ABS(0), kNext, 10, 0, nullptr, "HIT ", nullptr, 20, EditText),
        Item(WIN_ITEM_SCRIPT_TEXT, WIN_POS_ABS(0), kNext, 10, 0, "Static"),
        Item(WIN_ITEM_DYNPULLDOWN, WIN_POS_ABS(0), kNext, 10, 0, list, "HIT ", &selection, 31),
        Item(WIN_ITEM_LINE, WIN_POS_ABS(0), kNext, 10, 0, "no value"),
        End(),
    };
    void SetUp() override {
        DialogMessages::SetUp();
        Attach(items);
    }
};

TEST_F(DialogValues, FirstUpdateSendsEveryValue) {
    const auto messages = Refresh();
    ASSERT_EQ(messages.size(), 1u);
    const std::vector<ValueRecord> expected = {
        {1, 0, 0, ""}, {25, 1, 0, "typed"}, {7, 2, 0, "Static"}, {9, 3, 255, "a,b"}, {9, 3, 0, "a"},
    };
    EXPECT_EQ(messages[0], expected);
}

int WideText(WinDialogItem *, char *buffer, char *, const char *text) {
    if (text)
        return 1;
    if (buffer)
        std::strcpy(buffer, "ab\xC3\xA9z"); // "abéz": é takes bytes 2 and 3
    return buffer ? 5 : 0;
}

class DialogTextCut : public DialogMessages {
protected:
    WinDialogItem items[3] = {
        Item(WIN_ITEM_HOTEDIT, WIN_POS_ABS(0), kNext, 10, 0, nullptr, "HIT ", nullptr, 3, WideText),
        Item(WIN_ITEM_HOTEDIT, WIN_POS_ABS(0), kNext, 10, 0, nullptr, "HIT ", nullptr, 4, WideText),
        End(),
    };
    void SetUp() override {
        DialogMessages::SetUp();
        Attach(items);
    }
};

TEST_F(DialogTextCut, TextsAreCutAtTheCapacityWithoutSplittingACharacter) {
    const auto messages = Refresh();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (std::vector<ValueRecord>{{25, 0, 0, "ab"}, {25, 1, 0, "ab\xC3\xA9"}}));
}

TEST_F(DialogValues, UnchangedValuesSendNothing) {
    Refresh();
    EXPECT_TRUE(Refresh().empty());
    for (const Bytes &block : lastPass)
        EXPECT_EQ(std::count(block.begin(), block.end(), '2'), 0) << "no empty value message";
}

TEST_F(DialogValues, ToggledCheckBoxSendsOneRecord) {
    Refresh();
    flags = 1;
    const auto messages = Refresh();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (std::vector<ValueRecord>{{1, 0, 1, ""}}));
    // On the wire: '2', window, one 4-byte record, the end.
    const Bytes message = {'2', 5, 1, 0, 0, 1, 0};
    ASSERT_EQ(lastPass.size(), 1u);
    EXPECT_NE(std::search(lastPass[0].begin(), lastPass[0].end(), message.begin(), message.end()),
              lastPass[0].end());
}

TEST_F(DialogValues, ChangedChoiceListSendsItsList) {
    Refresh();
    std::strcpy(list, "a,b,c");
    EXPECT_EQ(Refresh(), (std::vector<std::vector<ValueRecord>>{{{9, 3, 255, "a,b,c"}}}));
    std::strcpy(list, "x,y");
    selection = 1;
    EXPECT_EQ(Refresh(), (std::vector<std::vector<ValueRecord>>{{{9, 3, 255, "x,y"}, {9, 3, 0, "y"}}}));
}

TEST_F(DialogValues, ForcedResendSkipsWhatTheUserTyped) {
    Refresh();
    WIN_SetDialogEnteredText("typed");
    WIN_ForceDialogItemResend(&window, 1); // the hot edit shows what the user typed
    WIN_ForceDialogItemResend(&window, 0);
    EXPECT_EQ(Refresh(), (std::vector<std::vector<ValueRecord>>{{{1, 0, 0, ""}}}));
    WIN_SetDialogEnteredText("typo");
    WIN_ForceDialogItemResend(&window, 1);
    EXPECT_EQ(Refresh(), (std::vector<std::vector<ValueRecord>>{{{25, 1, 0, "typed"}}}));
}

TEST_F(DialogValues, RecordsThatDoNotFitAreCutAtARecord) {
    Refresh();
    std::vector<std::uint8_t> buffer(10, 0xEE);
    WIN_ResetItemCounter();
    EXPECT_EQ(WIN_BuildDialogValues(&window, items, 1, buffer.data(), buffer.size()), nullptr);
    EXPECT_EQ((std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 5)),
              (std::vector<std::uint8_t>{1, 0, 0, 0, 0}))
        << "the check box record, terminated";
    // A flush with a too small buffer warns and goes on.
    window.dialogValues.resize(10);
    window.dialogValuesSent.resize(10);
    EXPECT_EQ(WIN_FlushDialog(&window), 1);
    EXPECT_EQ(window.definitionPending, 0);
}

TEST_F(DialogValues, StopButtonIsTheLastKind35) {
    WinDialogItem withStop[] = {
        Item(WIN_ITEM_STOPBUTTON, WIN_POS_ABS(0), kNext, 10, 0, "Stop", "HIT"),
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(0), kNext, 10, 0, "Go", "HIT"),
        End(),
    };
    Attach(withStop);
    Refresh();
    EXPECT_EQ(window.stopButton, 0);
    Attach(items);
    Refresh();
    EXPECT_EQ(window.stopButton, -1);
}

} // namespace

namespace {

using namespace dialogtest;

TEST_F(DialogMessages, UnplacedItemsAreDescribedSoThatNumbersMatch) {
    WinDialogItem items[] = {
        Item(WIN_ITEM_BUTTON, WIN_POS_SKIP, WIN_POS_SKIP, 5, 0, "Nowhere", "HIT"),
        Item(WIN_ITEM_BUTTON, WIN_POS_ABS(1), WIN_POS_ABS(1), 5, 1, "Here", "HIT"),
        End(),
    };
    Attach(items);
    WIN_FlushDialog(&window);
    const DescriptionMessage m = DecodeDescription(capture.blocks);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.items, (std::vector<Description>{{3, 0, 0, 0, 0, "Nowhere"}, {3, 9, 7, 2, 4, "Here"}}));
    WIN_DialogItemEvent(&window, 0, 1, "");
    EXPECT_EQ(WIN_FindDialogItemOfWindow(&window, 1), &items[1]);
}

} // namespace
