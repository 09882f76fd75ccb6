#include "host/screen/term_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Add(Bytes &b, std::initializer_list<int> bytes) {
    for (int v : bytes)
        b.push_back(static_cast<std::uint8_t>(v));
}
void Add(Bytes &b, const std::string &text) {
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}
TermDecodeResult Decode(TermScreen &s, const Bytes &b) {
    return TERM_DecodeBlock(s, b.data(), b.size());
}

TEST(TermMenu, MainMenuAcrossBlocksWithPopupsAndStandardItems) {
    TermScreen s;
    Bytes first = {0x00, '#', 0x14, 0x01};
    Add(first, {0x04, 0x00, 0x01, 0x01});
    Add(first, "&File");
    Add(first, {0x02, 0x01, 0x01});
    Add(first, "&Open");
    Add(first, {0xFF}); // cut: the menu goes on in the next block
    ASSERT_TRUE(Decode(s, first).ok);
    Bytes second = {0x00, '#', 0x14, 0xFF};
    Add(second, {0x10, 0x02, 0x01});
    Add(second, "");
    Add(second, {0x82, 0x03, 0x01});
    Add(second, "E&xit");
    Add(second, {0x08, 0, 0, 0}); // end of File
    Add(second, {0x04, 0x04, 0x01, 0x02});
    Add(second, "&Edit");
    Add(second, {0x0A, 0, 0});
    Add(second, "Copy\x01Kopieren");
    Add(second, {0x08, 0, 0, 0, 0x08, 0, 0, 0, 0x00});
    const TermDecodeResult r = Decode(s, second);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(s.menuBar.size(), 2u);
    const TermMenuItem &file = s.menuBar[0];
    EXPECT_EQ(file.id, 256);
    EXPECT_EQ(file.standard, 1);
    ASSERT_EQ(file.children.size(), 3u);
    EXPECT_EQ(file.children[0].text, "&Open");
    EXPECT_TRUE(file.children[1].IsSeparator());
    EXPECT_TRUE(file.children[2].IsDisabled());
    EXPECT_FALSE(file.children[2].IsChoosable());
    EXPECT_EQ(file.children[2].id, 259);
    EXPECT_EQ(s.menuBar[1].standard, 2);
    ASSERT_EQ(s.menuBar[1].children.size(), 1u);
    EXPECT_TRUE(s.menuBar[1].children[0].IsStandardItem());
    EXPECT_EQ(s.menuTarget, 0);
    EXPECT_EQ(TERM_MenuLabel("[:icon]E&xit && more"), "Exit & more");
    EXPECT_EQ(TERM_MenuAccelerator("E&xit"), 'X');
    EXPECT_EQ(TERM_MenuAccelerator("A && B"), 0);
}

TEST(TermMenu, LocalMenuToolbarAndBars) {
    TermScreen s;
    Bytes b = {0x00, '#', 0x14, 0x03, 0x2C, 0x01, 0x05, 0x00, 0x02, 0x00, 0x00};
    Add(b, "Item");
    Add(b, {0x08, 0, 0, 0, 0x00});
    Add(b, {0x34, 0x01, 0x02, 0x10, 0x01});
    Add(b, "Tip");
    Add(b, "[:go]");
    Add(b, {0x00, 0x35, 0x00, 0x01});
    const TermDecodeResult r = Decode(s, b);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(s.localMenuArrived);
    EXPECT_EQ(s.localMenuX, 300);
    EXPECT_EQ(s.localMenuY, 5);
    ASSERT_EQ(s.localMenu.size(), 1u);
    EXPECT_EQ(s.localMenu[0].text, "Item");
    ASSERT_EQ(s.toolbar.size(), 1u);
    EXPECT_EQ(s.toolbar[0].id, 0x110);
    EXPECT_EQ(s.toolbar[0].image, "[:go]");
    EXPECT_FALSE(s.toolbarShown);
    EXPECT_TRUE(s.statusBarShown);

    // No local menu; a continuation that no menu started is refused.
    Bytes none = {0x00, '#', 0x14, 0x04, 0x00};
    s.localMenuArrived = false;
    ASSERT_TRUE(Decode(s, none).ok);
    EXPECT_TRUE(s.localMenu.empty());
    EXPECT_TRUE(s.localMenuArrived);
    Bytes stray = {0x00, '#', 0x14, 0xFF, 0x02, 0x00, 0x00, 'x', 0};
    EXPECT_FALSE(Decode(s, stray).ok);
    // A record cut short inside the block is reported, not read past.
    Bytes cut = {0x00, '#', 0x14, 0x01, 0x02, 0x00};
    EXPECT_FALSE(Decode(s, cut).ok);
}

} // namespace
