#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sym/db/tests/srcline_fixture.h"

namespace {

class LineLookupTest : public SrcLineTest {};

TEST_F(LineLookupTest, RecordsAtOneAddressCountOnceWhenAlikeAndAddUpOtherwise) {
    SymSourceFile *a = File("/src/a.c");
    SymSourceFile *b = File("/src/b.c");
    // 0x100: two rows of a.c for line 4; 0x200: a.c line 9 and b.c line 2.
    Row(0x100, 0x1FF, 4, a);
    Row(0x100, 0x1FF, 4, a);
    Row(0x200, 0x2FF, 9, a);
    Row(0x200, 0x2FF, 2, b);
    Generate(0x02);
    SYM_ResolvePendingLineTables();
    int count = 0;
    ParAddress at = At(0x100);
    ASSERT_NE(SYM_FindLineAtAddress(&at, &count, 0), nullptr);
    EXPECT_EQ(count, 4) << "lines 1-4 once";
    at = At(0x280);
    ASSERT_NE(SYM_FindLineAtAddress(&at, &count, 0), nullptr);
    EXPECT_EQ(count, 5 + 2) << "a.c lines 5-9 and b.c lines 1-2";
    ASSERT_NE(SYM_FindLineAtAddress(&at, &count, 3), nullptr);
    EXPECT_EQ(count, 3 + 2) << "each record limited to three lines";
    SYM_SetMaxListingLines(1);
    ASSERT_NE(SYM_FindLineAtAddress(&at, &count, 3), nullptr);
    EXPECT_EQ(count, 2) << "the smaller setting wins";
}

TEST_F(LineLookupTest, ExactAddressAndStartLookups) {
    SymSourceFile *a = File("/src/a.c");
    SymLineRecord *r = Row(0x100, 0x10F, 4, a);
    Generate();
    int count = 7;
    ParAddress inside = At(0x104), start = At(0x100), behind = At(0x110);
    EXPECT_EQ(SYM_FindLineAtExactAddress(&inside, &count, 0), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SYM_FindLineAtExactAddress(&start, &count, 0), r);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(SYM_FindLineRecordAtStart(&inside), nullptr);
    EXPECT_EQ(SYM_FindLineRecordAtStart(&start), r);
    EXPECT_EQ(SYM_FindLineRecordCovering(&inside), r);
    EXPECT_EQ(SYM_FindLineRecordCovering(&behind), nullptr);
}

// The cached lookup answers as the uncached table search for ascending, descending and random
// addresses over rows with gaps, rows without extent, shared starts and overlaps.
TEST_F(LineLookupTest, TheCacheAnswersAsTheTableSearch) {
    SymSourceFile *a = File("/src/a.c");
    std::mt19937 rng(7);
    std::uint32_t start = 0x1000;
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t kind = rng() % 6;
        const std::uint32_t length = 1 + rng() % 12;
        const std::uint32_t end = kind == 0 ? start - 1 : start + length - 1; // no extent
        Row(start, kind == 1 ? end + 6 : end, 1 + i, a);                      // overlapping the next
        if (kind == 2)
            Row(start, end, 1 + i, a); // a second row at the same start
        start = end + 1 + (kind == 3 ? 5 : 0) + (kind == 0 ? 4 : 0);
    }
    Generate(0x40);
    SYM_ResolvePendingLineTables();
    auto check = [](std::uint32_t offset) {
        const ParAddress address = At(offset);
        std::uint32_t low = 0, high = 0;
        SymLineRecord **cell = SYM_FindLineCellDefault(&address, &low, &high);
        SymLineRecord *expect = cell ? *cell : nullptr;
        EXPECT_EQ(SYM_FindLineRecordCovering(&address), expect) << std::hex << offset;
        EXPECT_LE(low, offset);
        EXPECT_GE(high, offset);
    };
    for (std::uint32_t o = 0xFF0; o < start + 16; ++o)
        check(o);
    for (std::uint32_t o = start + 16; o > 0xFF0; --o)
        check(o);
    for (int i = 0; i < 2000; ++i)
        check(0xFF0 + rng() % (start - 0xFF0 + 16));
}

TEST_F(LineLookupTest, TheListingStartsAtTheLinesTheLimitLeaves) {
    std::string text;
    for (int i = 1; i <= 25; ++i)
        text += "text of line " + std::to_string(i) + "\n";
    SymSourceFile *a = File(WriteFile("a.c", text));
    Row(0x100, 0x10F, 9, a);
    SymLineRecord *r = Row(0x110, 0x11F, 20, a); // lines 10-20
    SymLineRecord *next = Row(0x120, 0x12F, 22, a);
    Generate();
    SYM_SetMaxListingLines(3);
    SymLineRecord *line = nullptr;
    const ParAddress at = At(0x110);
    ASSERT_EQ(SYM_FindLineForAddress(&at, nullptr, &line, false, 0), 18);
    EXPECT_EQ(line, r);
    EXPECT_TRUE(SYM_ListingCursor().shortened);
    EXPECT_EQ(SYM_ListingLinesLeft(), 3);
    char buffer[100];
    std::vector<std::string> shown;
    for (int n = 18; n; n = SYM_AdvanceListing(1)) {
        SYM_ReadListingText(buffer, sizeof buffer);
        shown.push_back(std::to_string(n) + ":" + buffer);
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"18:text of line 18", "19:text of line 19", "20:text of line 20"}));
    EXPECT_EQ(SYM_ListingLinesLeft(), 0);

    // A given cell is used as it is; inside a record there is nothing to list.
    SymLineRecord *cell = next;
    const ParAddress nextAt = At(0x120);
    EXPECT_EQ(SYM_FindLineForAddress(&nextAt, &cell, &line, true, 0), 21);
    EXPECT_EQ(line, next);
    const ParAddress inside = At(0x114);
    EXPECT_EQ(SYM_FindLineForAddress(&inside, nullptr, &line, false, 0), 0);
    EXPECT_EQ(line, nullptr);
}

TEST_F(LineLookupTest, TheListingMovesIntoTheNextRecordOfARun) {
    SymSourceFile *a = File("/src/a.c");
    SymSourceFile *b = File("/src/b.c");
    Row(0x100, 0x1FF, 2, a); // a.c 1-2
    Row(0x100, 0x1FF, 3, b); // b.c 1-3
    Generate();
    SymLineRecord *line = nullptr;
    const ParAddress at = At(0x100);
    std::vector<int> lines;
    for (int n = SYM_FindLineForAddress(&at, nullptr, &line, false, 0); n; n = SYM_AdvanceListing(1))
        lines.push_back(n);
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 1, 2, 3})) << "without text the line numbers still come";
    EXPECT_EQ(SYM_AdvanceListing(1), 0);
}

TEST_F(LineLookupTest, SteppingByLinesWithinAFile) {
    SymSourceFile *a = File("/src/a.c");
    SymLineRecord *r1 = Row(0x100, 0x10F, 3, a);  // 1-3
    SymLineRecord *r2 = Row(0x110, 0x11F, 5, a);  // 4-5
    SymLineRecord *r3 = Row(0x120, 0x12F, 10, a); // 6-10
    Generate();
    SYM_ResolvePendingLineTables();
    int count = 0;
    SymLineRecord **cells = SYM_FileLineArray(a, &count);
    ASSERT_EQ(count, 4);
    SymLineRecord *closing = cells[3]; // stands for the lines behind the last row
    ASSERT_EQ(closing->start, 0xFFFFFFFFu);
    struct Case {
        SymLineRecord *from;
        std::int32_t delta;
        int maxLines;
        int result;
        SymLineRecord *to;
        int fileResult = -1; // through the file's array, when it differs
        SymLineRecord *fileTo = nullptr;
    } const cases[] = {
        {r1, 0, 0, 1, r1},
        {r1, 2, 0, 3, r1},
        {r1, 3, 0, 1, r2},
        {r1, 6, 0, 2, r3},
        {r1, 9, 0, 5, r3},
        {r1, 10, 0, 0, r3, 1, closing},
        {r1, 11, 0, 0, r3, 0, closing},
        {r3, -1, 0, 2, r2},
        {r3, -5, 0, 1, r1},
        {r1, -1, 0, 0, r1},
        {r1, 3, 2, 2, r2},
        {r2, SYM_FIRST_LINE_OF_FILE, 0, 1, r1},
        {r1, SYM_LAST_LINE_OF_FILE, 0, 5, r3, 1, closing},
    };
    for (bool byFile : {true, false}) {
        for (const Case &c : cases) {
            const int result = byFile && c.fileTo ? c.fileResult : c.result;
            SymLineRecord *to = byFile && c.fileTo ? c.fileTo : c.to;
            SymLineRecord *out = nullptr;
            SymLineRecord **outCell = nullptr;
            EXPECT_EQ(
                SYM_OffsetSourceLine(c.from, nullptr, c.delta, byFile, false, c.maxLines, &out, &outCell),
                result)
                << byFile << " " << c.from->column << "+" << c.delta;
            EXPECT_EQ(out, to) << byFile << " " << c.from->column << "+" << c.delta;
            EXPECT_EQ(outCell ? *outCell : nullptr, byFile ? to : nullptr);
        }
    }
}

TEST_F(LineLookupTest, StickerModeCountsMarkedRecordsOnce) {
    SymSourceFile *a = File("/src/a.c");
    SymLineRecord *r1 = Row(0x100, 0x10F, 3, a);
    Row(0x110, 0x11F, 5, a);
    SymLineRecord *r3 = Row(0x120, 0x12F, 10, a);
    Generate();
    static SymLineRecord *marked;
    marked = r1;
    SYM_LineLookupSeam().stickerAttribute = [](const SymLineRecord *r, std::uint32_t *attribute) {
        if (r != marked)
            return false;
        *attribute = 0x08;
        return true;
    };
    SymLineRecord *out = nullptr;
    EXPECT_EQ(SYM_OffsetSourceLine(r1, nullptr, 3, true, true, 0, &out, nullptr), 1);
    EXPECT_EQ(out, r3) << "the marked record counts 1, the next one its two lines";
}

TEST_F(LineLookupTest, RecordsRangesAndModules) {
    SymSourceFile *a = File("/src/a.c");
    SymLineRecord *r1 = Row(0x100, 0x10F, 3, a);
    SymLineRecord *r2 = Row(0x110, 0x11F, 5, a);
    SymLineRecord *r2b = Row(0x110, 0x11F, 6, a);
    SymModuleRecord t{};
    t.head.start = 0x100;
    t.head.end = 0x1FF;
    t.head.kind = SYM_KIND_MODULE;
    SymModuleRecord *m = SYM_NewModule(&t, "a", 1);
    m->primarySource = a;
    Generate(0x40);
    EXPECT_EQ(SYM_FindLineIndex(r1), 0);
    EXPECT_EQ(SYM_FindLineIndex(r2b), 1) << "the first record of that start";
    EXPECT_EQ(SYM_FindLineIndex(nullptr), -1);
    EXPECT_EQ(SYM_FindFirstLineIn(SymAddressRange{0x108, 0x118, 0, 0}), r2);
    EXPECT_EQ(SYM_FindFirstLineIn(SymAddressRange{0x100, 0x10F, 0, 0}), r1);
    EXPECT_EQ(SYM_FindFirstLineIn(SymAddressRange{0x200, 0x2FF, 0, 0}), nullptr);
    EXPECT_EQ(SYM_FindModuleOfSourceFile(a), m);
    EXPECT_EQ(SYM_FindModuleOfSourceFile(nullptr), nullptr);
}

TEST(SourceLinePlain, ControlBytesTabsAndHiddenText) {
    struct Case {
        const char *text;
        std::size_t size;
        const char *expect;
    } const cases[] = {
        {"abc\tx", 100, "abc     x"},
        {"\tx", 100, "        x"},
        {"a\x05hid\x06"
         "b",
         100, "a   b"},
        {"a\x07hid\x08"
         "b",
         100, "a   b"},
        {"a\x01\x1b"
         "b",
         100, "ab"},
        {"0123456789abcdef", 15, "01234"},
        {"abc", 5, ""},
    };
    for (const Case &c : cases) {
        char out[100];
        const int n = SYM_CopySourceLinePlain(out, c.text, c.size);
        EXPECT_STREQ(out, c.expect) << c.text;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expect)));
    }
}

} // namespace
