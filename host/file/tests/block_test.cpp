#include "host/file/block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(Block, MemCmpCountsFromFirstDifference) {
    char a[20], b[20];
    std::memset(a, 'x', sizeof a);
    std::memcpy(b, a, sizeof b);
    EXPECT_EQ(BLOCK_MemCmp(a, b, 20), 0u);
    b[19] = 'y';
    EXPECT_EQ(BLOCK_MemCmp(a, b, 20), 1u);
    b[0] = 'y';
    EXPECT_EQ(BLOCK_MemCmp(a, b, 20), 20u);
    // Every offset of the difference, through both the word and the byte paths.
    std::vector<char> x(70, 'q'), y(70, 'q');
    for (std::size_t i = 0; i < 70; ++i) {
        y[i] = 'r';
        EXPECT_EQ(BLOCK_MemCmp(x.data() + 1, y.data() + 1, 69), i == 0 ? 0u : 69 - (i - 1)) << i;
        y[i] = 'q';
    }
}

TEST(Block, NoCaseCollation) {
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"abc", "ABD", -1}, {"abc", "ABC", -1}, {"ABC", "abc", 1}, {"_x", "@x", -1},
        {"@x", "ax", -1},   {"abc", "abc", 0},  {"ab", "abc", -1}, {"Zeta", "alpha", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sign(BLOCK_StrCmpNoCase(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
}

TEST(Block, CopiesStopWhereDefined) {
    char out[16] = {};
    EXPECT_EQ(BLOCK_CopyUntil(out, "ab:c", 0, ':'), 0u);
    EXPECT_EQ(BLOCK_CopyUntil(out, "ab:c", 10, ':'), 2u);
    EXPECT_EQ(BLOCK_StrCpy(out, "hello", 3), 3u);
    EXPECT_EQ(BLOCK_StrCpy(out, "hi", 10), 2u);
    EXPECT_EQ(BLOCK_CopyLine(out, "ab\r\ncd", 10), 2u);
    EXPECT_EQ(BLOCK_CopyTextFit("abcd", out, 3), 0u);
    EXPECT_EQ(BLOCK_CopyTextFit("abc", out, 3), 3u);
    EXPECT_EQ(BLOCK_CopyTextFit("ab", out, 3), 2u);
    EXPECT_STREQ(out, "ab");
    char r[5] = "abcd";
    BLOCK_ReverseInPlace(r, 4);
    EXPECT_STREQ(r, "dcba");
}

TEST(Block, SearchesMatchTheByteDefinition) {
    std::vector<unsigned char> data(100);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i % 7 == 3 ? 0x80 : 'a' + i % 5);
    for (std::size_t start = 0; start < 9; ++start)
        for (std::size_t n = 0; n + start <= data.size(); n += 5)
            for (int byte : {0x80, int{'c'}, int{'z'}}) {
                const void *p = std::memchr(data.data() + start, byte, n);
                EXPECT_EQ(BLOCK_MemChr(data.data() + start, byte, n),
                          p ? static_cast<const unsigned char *>(p) - data.data() - start : -1);
                std::ptrdiff_t last = -1;
                for (std::size_t i = 0; i < n; ++i)
                    if (data[start + i] == byte)
                        last = static_cast<std::ptrdiff_t>(i);
                EXPECT_EQ(BLOCK_MemRChr(data.data() + start, byte, n), last);
            }
    EXPECT_EQ(BLOCK_MemRChr("abc", 'a', 0), -1);
}

TEST(Block, CountOccurrences) {
    EXPECT_EQ(BLOCK_CountOccurrences("aaaa", "aa", 2, true), 2);
    EXPECT_EQ(BLOCK_CountOccurrences("aaaa", "aa", 1, true), 4);
    EXPECT_EQ(BLOCK_CountOccurrences("aaaa", "aa", 0, true), 0);
    EXPECT_EQ(BLOCK_CountOccurrences("a", "aa", 1, true), 0);
    EXPECT_EQ(BLOCK_CountOccurrences("AbAB", "ab", 2, false), 2);
    EXPECT_EQ(BLOCK_CountOccurrences("AbAB", "ab", 2, true), 0);
}

TEST(Block, Fills) {
    std::uint64_t w[3] = {};
    BLOCK_Fill64(w, 0x1122334455667788ull, 2);
    EXPECT_EQ(w[1], 0x1122334455667788ull);
    EXPECT_EQ(w[2], 0u);
    std::uint16_t h[3] = {};
    BLOCK_Fill16(h, 0xBEEF, 2);
    EXPECT_EQ(h[1], 0xBEEF);
    EXPECT_EQ(h[2], 0);
}

} // namespace
