#include "host/zrtl/textutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/zrtl/containers.h"
#include "host/zrtl/stringbuf.h"
#include "host/zrtl/tests/zrtl_test_util.h"

using ZRTL::CStringArray;
using ZRTL::CStringBuf;
using ZRTL::kAll;
using zrtl_test::FailAfter;
using zrtl_test::Heap;
using zrtl_test::Snap;
using zrtl_test::Str;

namespace {

TEST(IntegerText, FormatsByModeSizeAndFlags) {
    struct Case {
        std::uint64_t value;
        std::uint32_t flags;
        std::uint32_t size;
        bool isSigned;
        const char *expected;
    };
    const std::string ones(64, '1');
    const Case cases[] = {
        {0x1234, 0x41, 2, false, "0x1234"},
        {0, 0x02, 2, false, "0"},
        {42, 0x22, 1, false, "  42"},
        {0, 0x22, 1, false, "    "},
        {42, 0x12, 1, false, "0042"},
        {42, 0x42, 1, false, "42."},
        {0xAB, 0x201, 1, false, "AB"},
        {0x1234, 0x111, 2, false, "3412"},
        {0x12345678, 0x101, 4, false, "78563412"},
        {0xFF123456, 0x11, 3, false, "123456"},
        {0x1FF, 0x12, 1, false, "0255"},
        {70000, 0x12, 4, false, "00000070000"},
        {5, 0x03, 1, false, "101"},
        {5, 0x53, 1, false, "0y00000101"},
        {5, 0x63, 1, false, "     0y101"},
        {0x12, 0x61, 2, false, "  0x12"},
        {~0ULL, 0x02, 8, false, "18446744073709551615"},
        {1, 0x01, 5, false, "error"},
        {1, 0x04, 1, false, "error"},
        {static_cast<std::uint64_t>(-42), 0x02, 1, true, "-42"},
        {static_cast<std::uint64_t>(-42), 0x22, 8, true, "-                  42"},
        {static_cast<std::uint64_t>(-42), 0x42, 4, true, "-42."},
        {static_cast<std::uint64_t>(-1), 0x01, 2, true, "ffff"},
        {static_cast<std::uint64_t>(-1), 0x03, 1, true, ones.c_str()},
        {0x8000000000000000ULL, 0x02, 8, true, "-9223372036854775808"},
        {static_cast<std::uint64_t>(-2), 0x102, 2, true, "-257"}, // 0xFFFE swapped is 0xFEFF
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << " flags " << c.flags << " size " << c.size);
        CStringBuf s;
        s.ConstructConst("v=");
        const bool ok = c.isSigned
                            ? s.AppendSignedInteger(static_cast<std::int64_t>(c.value), c.flags, c.size)
                            : s.AssignInteger(c.value, c.flags, c.size);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Str(s), std::string("v=") + c.expected);
    }
}

TEST(IntegerText, ParsesPrefixesSignsAndWidths) {
    struct Case {
        const char *text;
        std::uint32_t flags;
        std::uint32_t width;
        bool ok;
        std::uint64_t result;
    };
    const Case cases[] = {
        {"0x1F", 0x2, 8, true, 31},
        {"0x1F", 0x1, 8, false, 0},
        {"-1", 0x200, 8, true, ~0ULL},
        {"-5", 0x1, 8, false, 0},
        {"256", 0x0, 8, false, 0},
        {"255", 0x0, 8, true, 255},
        {"1F", 0x100, 8, true, 31},
        {"0y101", 0x4, 8, true, 5},
        {"101", 0x4, 8, true, 5},
        {"12", 0x103, 8, true, 0x12},
        {"12.", 0x103, 8, true, 12},
        {"12.", 0x102, 8, false, 0},
        {"1.2", 0x1, 8, false, 0},
        {"0x10.", 0x3, 16, false, 0},
        {"ff", 0x2, 4, false, 0},
        {"-128", 0x201, 8, true, static_cast<std::uint64_t>(-128)},
        {"-129", 0x201, 8, false, 0},
        {"127", 0x201, 8, true, 127},
        {"128", 0x201, 8, false, 0},
        {"0xFF", 0x203, 8, true, 255},
        {"0x100", 0x203, 8, false, 0},
        {"18446744073709551615", 0x1, 64, true, ~0ULL},
        {"18446744073709551616", 0x1, 64, false, 0},
        {"-9223372036854775808", 0x201, 64, true, 0x8000000000000000ULL},
        {"-18446744073709551615", 0x201, 64, false, 0},
        {"", 0x1, 8, false, 0},
        {"-", 0x201, 8, false, 0},
        {"0x", 0x2, 8, false, 0},
        {".", 0x1, 8, false, 0},
        {" 1", 0x1, 8, false, 0},
        {"1", 0x1, 0, false, 0},
        {"1", 0x1, 65, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" flags " << std::hex << c.flags << std::dec
                                        << " width " << c.width);
        std::uint64_t result = 77;
        EXPECT_EQ(ZRTL::ParseInteger(c.text, c.flags, c.width, result), c.ok);
        EXPECT_EQ(result, c.result);
    }
    std::uint64_t result = 77;
    EXPECT_FALSE(ZRTL::ParseInteger(nullptr, 0x1, 8, result));
    EXPECT_EQ(result, 0u);
}

TEST(Wildcards, MatchTable) {
    struct Case {
        const char *pattern;
        const char *text;
        bool ignoreCase;
        bool match;
    };
    const std::string manyA(60, 'a');
    const Case cases[] = {
        {"*", "", false, true},
        {"*", "abc", false, true},
        {"", "", false, true},
        {"", "a", false, false},
        {"a*c", "abc", false, true},
        {"a*c", "ab", false, false},
        {"a*b*c", "axxbyyc", false, true},
        {"a*b", "abab", false, true},
        {"?", "", false, false},
        {"??", "ab", false, true},
        {"[abc]x", "bx", false, true},
        {"[a-c]", "d", false, false},
        {"[a-c]", "B", true, true},
        {"[a-c]", "B", false, false},
        {"a[-x]b", "a-b", false, true},
        {"\\*", "*", false, true},
        {"\\*", "a", false, false},
        {"[\\]]", "]", false, true},
        {"[ab", "[ab", false, true},
        {"[ab", "a", false, false},
        {"ab\\", "ab\\", false, true},
        {"file?.c", "FILE1.C", true, true},
        {"*.txt", "notes.TXT", false, false},
        {"*a*a*a*a*a*b", manyA.c_str(), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.pattern << "\" against \"" << c.text << '"');
        EXPECT_EQ(ZRTL::MatchWildcard(c.pattern, static_cast<std::uint32_t>(std::strlen(c.pattern)), c.text,
                                      static_cast<std::uint32_t>(std::strlen(c.text)), c.ignoreCase),
                  c.match);
    }
}

TEST(Wildcards, CompareUsesThePatternOnlyWithWildcards) {
    CStringBuf text;
    text.ConstructConst("Main.c");
    CStringBuf pattern;
    pattern.ConstructConst("main.*");
    EXPECT_TRUE(text.Compare(pattern, false, true));
    EXPECT_FALSE(text.Compare(pattern, true, true));
    EXPECT_FALSE(text.Compare(pattern, false, false));
    CStringBuf same;
    same.ConstructConst("MAIN.C");
    EXPECT_TRUE(text.Compare(same, false, false));
    EXPECT_FALSE(text.Compare(same, true, false));
}

TEST(Fields, LocateCountAndCopyFields) {
    CStringBuf s;
    s.ConstructConst("ab,,cd");
    std::uint32_t length = 99;
    EXPECT_EQ(s.GetField(1, ',', length), 3);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(s.GetField(2, ',', length), 4);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(s.GetField(3, ',', length), -1);
    EXPECT_EQ(s.CountFields(','), 3u);
    CStringBuf empty;
    EXPECT_EQ(empty.GetField(0, ',', length), 0);
    EXPECT_EQ(empty.CountFields(','), 1u);

    CStringBuf out;
    out.ConstructConst("pre:");
    ASSERT_TRUE(s.AppendFieldTo(out, 2, ','));
    EXPECT_EQ(Str(out), "pre:cd");
    EXPECT_FALSE(s.AppendFieldTo(out, 5, ','));

    CStringBuf self = Heap("x,yz");
    ASSERT_TRUE(self.AppendFieldTo(self, 1, ','));
    EXPECT_EQ(Str(self), "x,yzyz");
}

TEST(Fields, KeyValueItems) {
    CStringBuf s;
    s.ConstructConst("a=1,b=2,flag");
    CStringBuf key;
    CStringBuf value;
    ASSERT_TRUE(s.GetKeyValue(1, key, value, ',', '='));
    EXPECT_EQ(Str(key), "b");
    EXPECT_EQ(Str(value), "2");
    ASSERT_TRUE(s.GetKeyValue(2, key, value, ',', '='));
    EXPECT_EQ(Str(key), "flag");
    EXPECT_EQ(Str(value), "");
    EXPECT_FALSE(s.GetKeyValue(3, key, value, ',', '='));

    CStringBuf own = Heap("k=v");
    CStringBuf v;
    ASSERT_TRUE(own.GetKeyValue(0, own, v, ',', '=')); // the key output is the text itself
    EXPECT_EQ(Str(own), "k");
    EXPECT_EQ(Str(v), "v");

    CStringBuf found;
    CStringBuf mixed;
    mixed.ConstructConst("x=10,Y=20");
    ASSERT_TRUE(mixed.FindKeyValue("y", found, ',', '=', true));
    EXPECT_EQ(Str(found), "20");
    EXPECT_FALSE(mixed.FindKeyValue("y", found, ',', '=', false));
}

TEST(Fields, SetAndRemoveKeyValue) {
    struct Case {
        const char *text;
        bool set; // else remove
        const char *key;
        const char *value;
        bool ignoreCase;
        bool ok;
        const char *expected;
    };
    const Case cases[] = {
        {"a=1", true, "d", "4", false, true, "a=1,d=4"},
        {"", true, "d", "4", false, true, "d=4"},
        {"a=1,b=2", true, "b", "9", false, true, "a=1,b=9"},
        {"a=1,flag", true, "flag", "on", false, true, "a=1,flag=on"},
        {"A=1", true, "a", "2", true, true, "A=2"},
        {"A=1", true, "a", "2", false, true, "A=1,a=2"},
        {"a=1,b=2,c=3", false, "b", nullptr, false, true, "a=1,c=3"},
        {"a=1,b=2,c=3", false, "a", nullptr, false, true, "b=2,c=3"},
        {"a=1,b=2,c=3", false, "c", nullptr, false, true, "a=1,b=2"},
        {"a=1", false, "a", nullptr, false, true, ""},
        {"a=1,B=2", false, "b", nullptr, true, true, "a=1"},
        {"a=1,b=2", false, "x", nullptr, false, false, "a=1,b=2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" key " << c.key);
        CStringBuf s = Heap(c.text);
        const bool ok = c.set ? s.SetKeyValue(c.key, c.value, c.ignoreCase, ',', '=')
                              : s.RemoveKeyValue(c.key, c.ignoreCase, ',', '=');
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(Str(s), c.expected);
    }
}

TEST(Fields, SplitIntoAppendsAndKeepsConstantTail) {
    static const char kText[] = "a,bc,def";
    CStringBuf s;
    s.ConstructConst(kText);
    CStringArray array;
    CStringBuf first;
    first.ConstructConst("existing");
    ASSERT_TRUE(array.Append(first));
    ASSERT_TRUE(s.SplitInto(array, ','));
    ASSERT_EQ(array.Count(), 4u);
    EXPECT_EQ(Str(array[1]), "a");
    EXPECT_EQ(Str(array[2]), "bc");
    EXPECT_EQ(Str(array[3]), "def");
    EXPECT_EQ(array[3].Text(), kText + 5); // refers to the constant text
    EXPECT_EQ(array[1].StorageKind(), CStringBuf::kHeap);

    // A string that is itself an element of the array it splits into.
    ASSERT_TRUE(array[2].SplitInto(array, 'c'));
    ASSERT_EQ(array.Count(), 6u);
    EXPECT_EQ(Str(array[4]), "b");
    EXPECT_EQ(Str(array[5]), "");

    CStringBuf heap = Heap("x,y,z");
    bool succeeded = false;
    for (int successes = 0; !succeeded && successes < 10; ++successes) {
        CStringArray target;
        ASSERT_TRUE(target.Append(first));
        {
            FailAfter seam(successes);
            succeeded = heap.SplitInto(target, ',');
        }
        if (!succeeded) {
            ASSERT_EQ(target.Count(), 1u);
            EXPECT_EQ(Str(target[0]), "existing");
        }
    }
    EXPECT_TRUE(succeeded);
}

} // namespace
