// The terminal's file and directory choosers: the host's request blocks written here byte by byte,
// the prompt they open, keys editing it, and the reply event each answer sends back.
#include "host/screen/term_chooser.h"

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
};

// A file chooser request with the four filter pairs, "Current" holding `current`.
Block FileRequest(int kind, const std::string &title, const std::string &directory,
                  const std::string &current) {
    Block b;
    b.Op({0x16, kind, 4, current.empty() ? 0 : 1}).Text(title).Text(directory);
    for (const std::string &t :
         {std::string("Current"), current, std::string("Extension"), std::string(""), std::string("Default"),
          std::string(""), std::string("All Files"), std::string("*.*")})
        b.Text(t);
    return b;
}

TermScreen::Dialog DecodeOne(const Block &block) {
    TermScreen s;
    const TermDecodeResult r = TERM_DecodeBlock(s, block.b.data(), block.b.size());
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(s.dialogs.size(), 1u);
    return s.dialogs.empty() ? TermScreen::Dialog{} : s.dialogs[0];
}

Words Reply(int kind, const std::string &text) {
    Words w = {0x620C, static_cast<std::uint16_t>((kind << 8) | text.size()), 0};
    for (std::size_t i = 0; i < text.size(); i += 2)
        w.push_back(static_cast<std::uint16_t>(
            static_cast<std::uint8_t>(text[i]) |
            (i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) << 8 : 0)));
    return w;
}

void Type(TermChooser &c, const std::u32string &text) {
    for (char32_t ch : text)
        EXPECT_EQ(TERM_ChooserKey(c, TermKey::Char, ch), TermChooserState::Editing);
}

TEST(TermChooser, RequestsOpenAPromptFilledWithTheDirectory) {
    struct Case {
        Block request;
        std::string line; // the message line with the prompt
    };
    const Case cases[] = {
        {FileRequest(1, "Open File", "/work/src", "*.c;*.h"), "Open File: /work/src/"},
        {FileRequest(11, "", "/", "*"), "Open File: /"},
        {FileRequest(18, "Browse Files", "/work", ""), "Browse Files: /work/"},
        // To save, the plain name the host proposes follows the directory.
        {FileRequest(2, "Save File", "/work", "out.bin"), "Save File: /work/out.bin"},
        {FileRequest(2, "Save File", "/work", "*.bin"), "Save File: /work/"},
        {Block().Op({0x16, 8}).Text("").Text("/work/data"), "Directory: /work/data"},
        {Block().Op({0x16, 8}).Text("Pick").Text("/work/data"), "Pick: /work/data"},
    };
    for (const Case &c : cases) {
        const TermScreen::Dialog d = DecodeOne(c.request);
        SCOPED_TRACE(d.kind);
        ASSERT_TRUE(TERM_IsChooser(d.kind));
        const TermChooser chooser = TERM_StartChooser(d);
        std::size_t cursor = 0;
        EXPECT_EQ(TERM_ChooserLine(chooser, &cursor), c.line);
        EXPECT_EQ(cursor, c.line.size()) << "the cursor starts behind the path";
    }
    const TermScreen::Dialog files = DecodeOne(FileRequest(1, "Open File", "/w", "*.c"));
    EXPECT_EQ(files.defaultFilter, 1);
    ASSERT_EQ(files.filters.size(), 4u);
    EXPECT_EQ(files.filters[3], (std::pair<std::string, std::string>{"All Files", "*.*"}));
    for (int kind : {3, 6, 7, 9, 10, 12})
        EXPECT_FALSE(TERM_IsChooser(kind)) << kind;
}

TEST(TermChooser, EditingAndAnswering) {
    TermChooser c = TERM_StartChooser(DecodeOne(FileRequest(1, "Open File", "/d", "*.c")));
    Type(c, U"ab.c");
    EXPECT_EQ(c.edit, "/d/ab.c");
    // Into the middle: a character of two bytes, then Backspace takes it whole.
    TERM_ChooserKey(c, TermKey::Left, 0);
    TERM_ChooserKey(c, TermKey::Left, 0);
    Type(c, U"\u00e9");
    EXPECT_EQ(c.edit, "/d/ab\xc3\xa9.c");
    TERM_ChooserKey(c, TermKey::Backspace, 0);
    EXPECT_EQ(c.edit, "/d/ab.c");
    TERM_ChooserKey(c, TermKey::Home, 0);
    TERM_ChooserKey(c, TermKey::Delete, 0);
    TERM_ChooserKey(c, TermKey::End, 0);
    Type(c, U"x");
    EXPECT_EQ(c.edit, "d/ab.cx");
    EXPECT_EQ(TERM_ChooserKey(c, TermKey::Enter, 0), TermChooserState::Answered);
    EXPECT_EQ(TERM_ChooserReply(c, false), Reply(1, "d/ab.cx"));

    TermChooser d = TERM_StartChooser(DecodeOne(Block().Op({0x16, 8}).Text("t").Text("/w")));
    EXPECT_EQ(TERM_ChooserKey(d, TermKey::Escape, 0), TermChooserState::Cancelled);
    EXPECT_EQ(TERM_ChooserReply(d, true), Reply(8, ""));
}

TEST(TermChooser, NameTooLongForTheReplyIsRefusedNotCut) {
    TermChooser c = TERM_StartChooser(DecodeOne(FileRequest(2, "Save File", "/d", "")));
    Type(c, std::u32string(TERM_CHOOSER_NAME_MAX - 3 + 1, U'a')); // "/d/" and 253 letters
    EXPECT_EQ(c.edit.size(), TERM_CHOOSER_NAME_MAX + 1);
    EXPECT_EQ(TERM_ChooserKey(c, TermKey::Enter, 0), TermChooserState::Editing);
    EXPECT_NE(TERM_ChooserLine(c, nullptr).find("name too long"), std::string::npos);
    TERM_ChooserKey(c, TermKey::Backspace, 0);
    EXPECT_TRUE(c.note.empty()) << "the note goes with the next key";
    EXPECT_EQ(TERM_ChooserKey(c, TermKey::Enter, 0), TermChooserState::Answered);
    const Words reply = TERM_ChooserReply(c, false);
    EXPECT_EQ(reply[1], (2 << 8) | 255);
    EXPECT_EQ(reply.size(), 3u + 128u);
}

TEST(TermChooser, SaveRequestIsReadAndRefusedWithAReason) {
    Block b;
    b.Op({0x16, 10}).Text("/w/out*.bin").Text("Save").Op({1, 0x78, 0x56, 0x34, 0x12});
    const TermScreen::Dialog d = DecodeOne(b);
    EXPECT_EQ(d.kind, 10);
    EXPECT_EQ(d.text, "/w/out*.bin");
    EXPECT_EQ(d.title, "Save");
    EXPECT_TRUE(d.wildcard);
    EXPECT_EQ(d.value, 0x12345678u);
    const Words reply = TERM_SaveRefusedReply();
    ASSERT_GE(reply.size(), 4u);
    EXPECT_EQ(reply[0], 0x620C);
    EXPECT_EQ(reply[1] >> 8, 10);
    EXPECT_GT(reply[1] & 0xFF, 0) << "an error text tells the host that nothing was saved";
    EXPECT_EQ(reply.size(), 3u + ((reply[1] & 0xFFu) + 1) / 2);
}

} // namespace
