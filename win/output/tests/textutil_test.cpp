#include "win/output/textutil.h"

#include "cmd/cmdtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextMatch, AbbreviationsFollowTheKeywordSpelling) {
    const struct {
        const char *input;
        const char *keyword;
        int separator;
        int expected;
    } cases[] = {
        {"symbol.list", "sYmbol.List", '.', 11},
        {"y.l", "sYmbol.List", '.', 3},
        {"Y.List", "sYmbol.List", '.', 6},
        {"symbol.l", "sYmbol.List", '.', 8},
        {"sy.l", "sYmbol.List", '.', 0},     // neither the whole word nor its required letters
        {"y.l rest", "sYmbol.List", '.', 3}, // counted up to the input's end
        {"y\tx", "sYmbol", '.', 1},
        {"y", "sYmbol.List", '.', 0},     // the second part has required letters
        {"d", "Data.dump", '.', 1},       // an optional tail may be left out
        {"y_l", "sYmbol.List", '_', 3},   // the caller's separator stands for '.'
        {"y.l.x", "sYmbol.List", '.', 0}, // more parts than the keyword
        {"ys", "sYmbol", '.', 0},
        {"", "sYmbol", '.', 0},
        {"RES", "RESet", '.', 3},
        {"reset", "RESet", '.', 5},
        {"rese", "RESet", '.', 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WIN_MatchAbbreviation(c.input, c.keyword, c.separator), c.expected)
            << c.input << " / " << c.keyword;
    }
    EXPECT_EQ(WIN_MatchAbbreviation(nullptr, "A", '.'), 0);
    EXPECT_EQ(WIN_MatchAbbreviation("a", nullptr, '.'), 0);
}

TEST(TextMatch, WildcardsMatchRunsAndSingleCharacters) {
    const struct {
        const char *text;
        const char *pattern;
        int caseFlag;
        bool match;
    } cases[] = {
        {"Buffer", "b*f?r", 0, true},   {"Buffer", "b*f?r", 1, false}, {"Buffer", "B*f?r", 1, true},
        {"abc", "**?", 0, true},        {"abc", "?**", 0, true},       {"", "**?", 0, false},
        {"a", "**?", 0, true},          {"abc", "*", 0, true},         {"", "*", 0, true},
        {"abc", "abc", 0, true},        {"abc", "ab", 0, false},       {"ab", "abc", 0, false},
        {"abcabd", "*abd", 0, true},    {"aXbXc", "a*b*c", 0, true},   {"axc", "a*b", 0, false},
        {"file.cpp", "*.CPP", 0, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WIN_MatchWildcard(c.text, c.pattern, c.caseFlag) == 0, c.match)
            << c.text << " / " << c.pattern;
    }
    EXPECT_GT(WIN_MatchWildcard("abd", "abc", 0), 0);
    EXPECT_LT(WIN_MatchWildcard("ab", "abc", 0), 0);
    // A long text against a pattern with many stars finishes.
    std::string text(2000, 'a');
    EXPECT_NE(WIN_MatchWildcard(text.c_str(), "*a*b", 0), 0);
}

std::string Fit(const char *text, int size, int options) {
    char buffer[128];
    std::memset(buffer, '#', sizeof buffer);
    int n = WIN_FitString(buffer, text, size, options);
    EXPECT_LE(n, size);
    int written = n + ((options & WIN_FIT_TERMINATE) ? 1 : 0);
    EXPECT_LE(written, size) << text;
    EXPECT_EQ(buffer[written], '#') << "written past the field";
    if (options & WIN_FIT_TERMINATE) {
        EXPECT_EQ(buffer[n], '\0');
    }
    return std::string(buffer, static_cast<size_t>(n));
}

TEST(TextFit, FieldsAreCutAndPaddedAsTheOptionsSay) {
    const struct {
        const char *text;
        int size;
        int options;
        const char *expected;
    } cases[] = {
        {"Counter (cycles)", 10, 0x80, "Counter..."},
        {"Counter (cycles)", 15, 0x80, "Counter..."},
        {"Counter (cycles)", 16, 0x80, "Counter (cycles)"},
        {"sYmbol", 20, 4, "Y"},
        {"sYmbol.List", 20, 6, "y.l"},
        {"sYmbol", 20, 1, "SYMBOL"},
        {"sYmbol", 20, 2, "symbol"},
        {"  ab  ", 20, 0x10 | 0x20, "ab"},
        {"  ab  ", 20, 0, "  ab  "},
        {"abcdef", 4, 0, "abcd"},
        {"abcdef", 4, 0x40, "abc"},
        {"ab", 5, 0x100, "ab   "},
        {"ab", 5, 0x140, "ab  "},
        {"Long label text here", 12, 0x1C0, "Long lab..."},
        {"Function name(arg, more)", 20, 0x80, "Function name..."},
        {"abc, def", 7, 0x80, "abc..."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Fit(c.text, c.size, c.options), c.expected) << c.text << " in " << c.size;
    }
}

TEST(TextFit, UrlEscapingKeepsExistingEscapesAndEncodesWindows1252) {
    const struct {
        const char *text;
        bool extended;
        const char *expected;
    } cases[] = {
        {" ", false, "%20"},          {"a%41b", false, "a%41b"},     {"a%41b", true, "a%2541b"},
        {"100%", false, "100%25"},    {"a/b?c=d", false, "a/b?c=d"}, {"a/b?c=d", true, "a%2fb%3fc%3dd"},
        {"\x80", false, "%e2%82%ac"}, {"\xE9", false, "%c3%a9"},     {"<\"{~", false, "%3c%22%7b%7e"},
    };
    for (const auto &c : cases) {
        char buffer[64];
        int n = WIN_UrlEscape(buffer, sizeof buffer, c.text, c.extended);
        EXPECT_STREQ(buffer, c.expected) << c.text;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    }
    // A small buffer ends before an escape that would not fit, and stays terminated.
    char small[6];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(WIN_UrlEscape(small, 5, "ab cd", false), 2);
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(small[5], '#');
}

TEST(TextEdit, CopyingQuotingAndTrimming) {
    char buffer[64];
    auto text = [&](int n) { return std::string(buffer, static_cast<size_t>(n)); };
    EXPECT_EQ(text(WIN_QuoteIfBlank(buffer, "a b")), "\"a b\"");
    EXPECT_EQ(text(WIN_QuoteIfBlank(buffer, "ab")), "ab");
    EXPECT_EQ(text(WIN_QuoteDoubled(buffer, "say \"hi\"")), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(text(WIN_CopyTrimmed(buffer, " \t x y \t")), "x y");
    EXPECT_EQ(WIN_CopyTrimmed(buffer, "   "), 0);

    char edit[64] = " \tab c\t ";
    EXPECT_STREQ(WIN_TrimBlanks(edit), "ab c");
    std::strcpy(edit, "a-b-c");
    WIN_RemoveChar(edit, '-');
    EXPECT_STREQ(edit, "abc");
    std::strcpy(edit, "a\tb\x01\x7F\xC3z");
    WIN_KeepPrintable(edit);
    EXPECT_STREQ(edit, "a bz");

    const struct {
        const char *in;
        const char *out;
    } zeros[] = {
        {"0x0001", "0x1"}, {"00:0a:00", "00:a:0"}, {"0000", "0000"}, {"1:002", "1:2"}, {"007", "007"}};
    for (const auto &z : zeros) {
        std::strcpy(edit, z.in);
        EXPECT_EQ(WIN_StripLeadingZeros(edit), static_cast<int>(std::strlen(z.out))) << z.in;
        EXPECT_STREQ(edit, z.out) << z.in;
    }

    WIN_TabSize() = 4;
    EXPECT_EQ(text(WIN_ExpandTabs(buffer, "a\tb\t", 64)), "a   b   ");
    EXPECT_EQ(text(WIN_ExpandTabs(buffer, "a\tb", 3)), "a  ");
    WIN_TabSize() = 8;

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(WIN_FillToLength(buffer, buffer + 2, '-', 5), 3);
    EXPECT_EQ(std::string(buffer, 6), std::string("##---\0", 6));

    EXPECT_STREQ(WIN_SkipBracketPrefix("[x]rest"), "rest");
    EXPECT_STREQ(WIN_SkipBracketPrefix("[xrest"), "[xrest");
    EXPECT_STREQ(WIN_SkipControlChars("\x01\x1F"
                                      "a"),
                 "a");
    EXPECT_EQ(WIN_EndsWith("file.cpp", ".cpp"), 0);
    EXPECT_NE(WIN_EndsWith("file.cpp", ".hpp"), 0);
    EXPECT_NE(WIN_EndsWith("p", ".cpp"), 0);
    EXPECT_EQ(WIN_SpanToAny("abc;d", ";,"), 3);
    EXPECT_EQ(WIN_SpanToAny("abc", ";"), 3);
    EXPECT_EQ(WIN_SpanToAny("abc", nullptr), 0);
}

TEST(TextChoice, NextChoiceStepsThroughTheList) {
    char others[64], saved[32], current[32] = "ON";
    EXPECT_EQ(WIN_NextChoice(others, nullptr, "OFF,ON,Auto", saved, current, nullptr), 1);
    EXPECT_STREQ(others, "OFF Auto ");
    EXPECT_STREQ(saved, "ON");
    EXPECT_STREQ(current, "Auto");
    std::strcpy(current, "Auto");
    WIN_NextChoice(others, nullptr, "OFF,ON,Auto", saved, current, nullptr);
    EXPECT_STREQ(current, "OFF");
    // The next entry equals the saved one: current becomes empty.
    std::strcpy(current, "OFF");
    WIN_NextChoice(others, nullptr, "OFF,ON", saved, current, "ON");
    EXPECT_STREQ(saved, "ON");
    EXPECT_STREQ(current, "");
    current[0] = 0;
    EXPECT_EQ(WIN_NextChoice(others, nullptr, "A x,B y", saved, current, nullptr), 0);

    std::strcpy(current, "A");
    WIN_NextChoiceEx(others, nullptr, "A first,B second", saved, current, nullptr);
    EXPECT_STREQ(others, "B second ");
    EXPECT_STREQ(current, "B");

    char names[64];
    EXPECT_EQ(WIN_ChoiceListNames(names, "OFF off mode,ON,Auto automatic"), 1);
    EXPECT_STREQ(names, "OFF ON Auto");
    EXPECT_EQ(WIN_ChoiceListNames(names, ""), 0);
}

// A command table with an included table, a continuation and a hidden entry.
CBF_entry gIncluded[] = {
    {CBF_TYPECOMMAND, "INC", "INCLUDED", "Included", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry gContinued[] = {
    {CBF_TYPESUBCOMMAND, "CONT", "CONTINUED", "CONTinued", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry gTable[] = {
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGDISABLED, "OFF", "OFF", "OFF", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(gIncluded), nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "KW", "KEYWORD", "KeyWord", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", CBF_TableRef(gContinued), nullptr, nullptr, nullptr},
};
// Two tables that include each other.
extern CBF_entry gLoopB[];
CBF_entry gLoopA[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(gLoopB), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry gLoopB[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", CBF_TableRef(gLoopA), nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "B", "BEE", "Bee", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

TEST(TextCommands, EntriesAreFoundThroughIncludesAndContinuations) {
    EXPECT_EQ(WIN_FindCommandEntry(gTable, "RESET"), &gTable[0]);
    EXPECT_EQ(WIN_FindCommandEntry(gTable, "RES"), &gTable[0]);
    EXPECT_EQ(WIN_FindCommandEntry(gTable, "INC"), &gIncluded[0]);
    EXPECT_EQ(WIN_FindCommandEntry(gTable, "CONTINUED"), &gContinued[0]);
    EXPECT_EQ(WIN_FindCommandEntry(gTable, "RESE"), &gContinued[1]);
    EXPECT_EQ(WIN_FindCommandEntry(gLoopA, "BEE"), &gLoopB[1]);
    EXPECT_EQ(WIN_FindCommandEntry(gLoopA, "NONE")->type, CBF_TYPEEND);

    EXPECT_EQ(WIN_FindCommandByLastWord(gTable, "Data.reset  "), &gTable[0]);
    EXPECT_EQ(WIN_FindCommandByLastWord(gTable, "x kw"), &gTable[3]);
    EXPECT_EQ(WIN_FindCommandByLastWord(gTable, ""), &gTable[0]);
    EXPECT_EQ(WIN_FindCommandByLastWord(gTable, std::string(40, 'a').c_str()), &gTable[0]);
}

TEST(TextCommands, ChoiceListsListTheUsableCommands) {
    char buffer[128];
    EXPECT_EQ(WIN_CommandChoiceList(gTable, buffer, sizeof buffer, false, nullptr), 3);
    EXPECT_STREQ(buffer, "RESet,Included,CONTinued");
    EXPECT_EQ(WIN_CommandChoiceList(gTable, buffer, sizeof buffer, true, nullptr), 4);
    EXPECT_STREQ(buffer, "RESet,\x02,Included,CONTinued");
    EXPECT_EQ(WIN_CommandChoiceList(gTable, buffer, sizeof buffer, false, &gTable[1]), 4);
    EXPECT_STREQ(buffer, "RESet,OFF,Included,CONTinued");
    // A label that does not fit ends the list; the buffer stays terminated.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(WIN_CommandChoiceList(gTable, buffer, 12, false, nullptr), 1);
    EXPECT_STREQ(buffer, "RESet");
    // Tables that include each other end at the nesting limit.
    EXPECT_GT(WIN_CommandChoiceList(gLoopA, buffer, sizeof buffer, false, nullptr), 0);
}

} // namespace
