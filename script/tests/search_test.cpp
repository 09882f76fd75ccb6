#include "script/search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int Find(const std::string &pattern, const std::string &text, bool caseSensitive, int tableSize = 256) {
    return KEL_SearchOnce(pattern.data(), static_cast<int>(pattern.size()), text.data(),
                          static_cast<int>(text.size()), tableSize, caseSensitive);
}

TEST(TextSearch, FindsTheFirstMatchInBothModes) {
    struct Case {
        const char *pattern;
        const char *text;
        bool caseSensitive;
        int expected;
    } const cases[] = {
        {"Abc", "xxaBCx", false, 2},
        {"Abc", "xxaBCx", true, -1},
        {"abc", "xxabcx", true, 2},
        {"abc", "abcabc", true, 0},  // first of two
        {"abc", "xxab", true, -1},   // cut off at the end
        {"abcdef", "abc", true, -1}, // pattern longer than the text
        {"x", "x", true, 0},
        {"x", "", true, -1},
        {"aab", "aaaab", true, 2}, // shifts by the table, not past the match
        {"tool", "TOOL tOoL", false, 0},
        {"[0]", "a[1] a[0]", true, 6}, // non-letters fold to themselves
        {"A1", "a1", false, 0},
        {"A1", "a1", true, -1},
        {"needle", "haystack with a needle in it", true, 16},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Find(c.pattern, c.text, c.caseSensitive), c.expected)
            << c.pattern << " in " << c.text << (c.caseSensitive ? " (case)" : " (nocase)");
}

TEST(TextSearch, BytesAboveTheTableAndNonAsciiBytesAreSafe) {
    // Text bytes beyond a small table shift by the pattern length; matching still works.
    EXPECT_EQ(Find("ab",
                   "\xff\xfe"
                   "ab",
                   true, 128),
              2);
    EXPECT_EQ(Find("\xe4x", "yy\xe4x", true, 256), 2);
    // Case folding is ASCII only: the byte 0xC4 is not the upper case of 0xE4.
    EXPECT_EQ(Find("\xe4", "\xc4", false), -1);
}

TEST(TextSearch, PreparedStateServesRepeatedRunsUntilReleased) {
    const char pattern[] = "Key";
    ASSERT_EQ(KEL_SearchPrepare(pattern, 3, 256, false), 1);
    EXPECT_EQ(KEL_SearchRun(pattern, 3, "a KEY", 5, 0, false), 2);
    EXPECT_EQ(KEL_SearchRun(pattern, 3, "keyboard", 8, 0, false), 0);
    KEL_SearchRelease();
    // Without a prepared table nothing is found (no stale state is read).
    EXPECT_EQ(KEL_SearchRun(pattern, 3, "key", 3, 256, true), -1);
    // An empty pattern never matches and never loops.
    EXPECT_EQ(Find("", "abc", true), -1);
}

// lookup2 written from its published form, kept apart from the production code.
std::uint32_t Lookup2(const unsigned char *k, std::uint32_t length) {
    auto mix = [](std::uint32_t &a, std::uint32_t &b, std::uint32_t &c) {
        a = (a - b - c) ^ (c >> 13);
        b = (b - c - a) ^ (a << 8);
        c = (c - a - b) ^ (b >> 13);
        a = (a - b - c) ^ (c >> 12);
        b = (b - c - a) ^ (a << 16);
        c = (c - a - b) ^ (b >> 5);
        a = (a - b - c) ^ (c >> 3);
        b = (b - c - a) ^ (a << 10);
        c = (c - a - b) ^ (b >> 15);
    };
    std::uint32_t a = 0x9e3779b9u, b = a, c = 0, len = length;
    while (len >= 12) {
        std::uint32_t w[3] = {};
        for (int i = 0; i < 12; ++i)
            w[i / 4] += static_cast<std::uint32_t>(k[i]) << (8 * (i % 4));
        a += w[0];
        b += w[1];
        c += w[2];
        mix(a, b, c);
        k += 12;
        len -= 12;
    }
    c += length;
    for (std::uint32_t i = 0; i < len; ++i) {
        if (i < 4)
            a += static_cast<std::uint32_t>(k[i]) << (8 * i);
        else if (i < 8)
            b += static_cast<std::uint32_t>(k[i]) << (8 * (i - 4));
        else
            c += static_cast<std::uint32_t>(k[i]) << (8 * (i - 8 + 1));
    }
    mix(a, b, c);
    return c;
}

TEST(ByteHash, MatchesLookup2ForEveryTailLength) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        EXPECT_EQ(KEL_HashBytes(bytes.data(), bytes.size()),
                  Lookup2(p, static_cast<std::uint32_t>(bytes.size())))
            << "length " << bytes.size();
        bytes += static_cast<char>(0x80 + i * 7);
    }
}

TEST(ByteHash, EmptyInputIsStableAndNeighboursDiffer) {
    EXPECT_EQ(KEL_HashBytes("", 0), KEL_HashBytes(nullptr, 0));
    EXPECT_EQ(KEL_HashBytes("", 0), Lookup2(nullptr, 0));
    EXPECT_NE(KEL_HashBytes("main", 4), KEL_HashBytes("mainx", 5));
    EXPECT_NE(KEL_HashBytes("ab", 2), KEL_HashBytes("ba", 2));
    // The length takes part: a trailing zero byte changes the hash.
    EXPECT_NE(KEL_HashBytes("a\0", 2), KEL_HashBytes("a", 1));
}

TEST(PrefixCompare, ComparesTheGivenOrShorterLength) {
    struct Case {
        const char *a;
        const char *b;
        bool caseInsensitive;
        int n;
        int expected;
    } const cases[] = {
        {"Trace.List", "trace", true, 5, 0},
        {"Trace.List", "trace", false, 5, 1},
        {"abc", "abd", false, 2, 0},
        {"abc", "abd", false, 3, 1},
        {"ab", "abc", false, 3, 1}, // a text shorter than n
        {"ab", "abc", false, 0, 0}, // n = 0: the shorter length
        {"", "abc", false, 0, 0},
        {"x", "X", true, 0, 0},
        {"[", "{", true, 0, 1}, // only letters fold
        {"@", "`", true, 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KEL_CompareStart(c.a, c.b, c.caseInsensitive, c.n), c.expected)
            << c.a << " / " << c.b << " n=" << c.n;
}

} // namespace
