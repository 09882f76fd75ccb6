#include "cmd/num/textfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextField, BoundedCopyAndAppend) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CBF_StrCopy(buffer, "abcdef", 4), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], '#');
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CBF_StrCopy(buffer, "abcdef", 0), 0);
    EXPECT_EQ(CBF_StrCopy(buffer, "abcdef", -3), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(CBF_StrCopy(buffer, "ab", 8), 2);
    EXPECT_STREQ(buffer, "ab");

    struct Case {
        const char *destination;
        const char *source;
        int size, result;
        const char *text;
    };
    const Case cases[] = {
        {"abc", "def", 5, 4, "abcd"},  {"abc", "def", 8, 6, "abcdef"}, {"abc", "", 4, 3, "abc"},
        {"abcdefg", "x", 4, 3, "abc"}, // no terminator in the first 3: cut there
        {"abc", "def", 0, 0, "abc"},
    };
    for (const Case &c : cases) {
        char text[16] = {};
        std::strcpy(text, c.destination);
        EXPECT_EQ(CBF_StrAppend(text, c.source, c.size), c.result) << c.destination << "+" << c.source;
        EXPECT_STREQ(text, c.text);
    }
}

std::string Split(const char *text, const char *separator, int index, int options = 0) {
    char result[64];
    int n = STR_SplitField(result, sizeof result, text, separator, index, options);
    EXPECT_EQ(n, static_cast<int>(std::strlen(result)));
    return result;
}

std::string Token(const char *text, const char *separator, int index, int options = 0) {
    char result[64];
    STR_TokenField(result, sizeof result, text, separator, index, options);
    return result;
}

int Count(const char *text, const char *separator, int options, bool collapse) {
    char result[64];
    int count = -1;
    STR_GetField(result, sizeof result, text, separator, 0, options, &count, collapse);
    return count;
}

TEST(TextField, SplitAndToken) {
    const int escapeBackslash = STR_FieldEscape('\\');
    struct Case {
        bool token;
        const char *text;
        const char *separator;
        int index, options;
        const char *field;
    };
    const Case cases[] = {
        {false, "a,b,,c", ",", 2, 0, ""},
        {false, "a,b,,c", ",", 3, 0, "c"},
        {false, "a,b,,c", ",", -1, 0, "c"},
        {false, "a,b,,c", ",", -4, 0, "a"},
        {false, "a,b,,c", ",", -5, 0, ""},
        {false, "a,b,,c", ",", 4, 0, ""},
        {false, "a::b::c", "::", 1, 0, "b"},
        {false, "a:b;c", ":;", 2, STR_FIELD_SEPARATOR_SET, "c"},
        {false, "x,\"y,z\",w", ",", 1, STR_FIELD_QUOTES, "\"y,z\""},
        {false, "a\\,b,c", ",", 0, escapeBackslash, "a,b"},
        {false, "a\\\\,b", ",", 0, escapeBackslash, "a\\"},
        {false, "\"a\\\"b\",c", ",", 0, STR_FIELD_QUOTES | escapeBackslash, "\"a\\\"b\""},
        {false, "a\\xb", ",", 0, escapeBackslash, "axb"},
        {false, "whole", "", 0, 0, "whole"},
        {false, "whole", "", 1, 0, ""},
        {false, "a,b", "\"", 0, STR_FIELD_QUOTES, ""},    // quote in the separator: invalid
        {false, "a,b", ",", 0, STR_FieldEscape(','), ""}, // escape in the separator: invalid
        {true, "  a  b ", " ", 0, 0, "a"},
        {true, "  a  b ", " ", 1, 0, "b"},
        {true, "  a  b ", " ", -1, 0, "b"},
        {true, "a", " ", -1, 0, ""}, // one field: a negative index gives nothing
        {true, "a, b;c", ", ;", 2, 0, "c"},
        {true, "a--b----c", "--", 2, STR_FIELD_SEPARATOR_SET, "c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.token ? "token " : "split ") << c.text << " [" << c.separator << "] " << c.index);
        EXPECT_EQ(c.token ? Token(c.text, c.separator, c.index, c.options)
                          : Split(c.text, c.separator, c.index, c.options),
                  c.field);
    }
}

TEST(TextField, FieldCounts) {
    EXPECT_EQ(Count("a,b,,c", ",", 0, false), 4);
    EXPECT_EQ(Count("a,b,", ",", 0, false), 3);
    EXPECT_EQ(Count("", ",", 0, false), 1);
    EXPECT_EQ(Count("x,\"y,z\",w", ",", STR_FIELD_QUOTES, false), 3);
    EXPECT_EQ(Count("  a  b ", " ", STR_FIELD_SEPARATOR_SET, true), 2);
    EXPECT_EQ(Count("   ", " ", STR_FIELD_SEPARATOR_SET, true), 0);
    EXPECT_EQ(Count("abc", "", 0, false), -1) << "no separator: the count is not written";
    EXPECT_EQ(Count("a,b", "\"", STR_FIELD_QUOTES, false), -1) << "invalid: no count";
}

TEST(TextField, ResultIsBounded) {
    char result[4];
    std::memset(result, '#', sizeof result);
    EXPECT_EQ(STR_SplitField(result, sizeof result, "abcdef,g", ",", 0, 0), 3);
    EXPECT_STREQ(result, "abc");
    EXPECT_TRUE(STR_GetField(result, sizeof result, "abcdef,g", ",", 1, 0, nullptr, false));
    EXPECT_STREQ(result, "g");
}

} // namespace
