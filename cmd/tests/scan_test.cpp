// Argument scanners: tokens with their quoting flags, strings left out or required, keywords
// with defaults, ON/OFF/AUTO switches and "/" options, in both passes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/scan.h"
#include "cmd/tests/cmd_fixture.h"

namespace {

std::function<void()> body;
int RunBody(std::intptr_t) {
    body();
    return 1;
}

std::vector<std::string> options;
int OptionA(std::intptr_t) {
    options.push_back("A");
    return 1;
}
int OptionValue(std::intptr_t) {
    char value[32];
    CBF_ScanStringEx("<value>", value, sizeof value, CBF_SCAN_REQUIRED);
    options.push_back(std::string("V=") + value);
    return 1;
}

CBF_entry optionTable[] = {
    {CBF_TYPEKEYWORD, "A", "ALL", "ALL", 0, OptionA, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "V", "VALUE", "VALUE", 0, OptionValue, nullptr, nullptr},
    CBF_TEST_END,
};

CBF_entry root[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPECOMMAND, "X", "X", "X", 0, RunBody, nullptr, nullptr},
    CBF_TEST_END,
};

class ScanTest : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        UseRoot(root);
        options.clear();
    }
    // Executes "X <text>" with the scanning body as X's handler.
    static int Run(const std::string &text, std::function<void()> fn) {
        body = std::move(fn);
        return CBF_ExecuteCommandLine(("X " + text).c_str());
    }
    static int TypeWith(const std::string &text, std::function<void()> fn) {
        body = std::move(fn);
        return Type("X " + text);
    }
};

struct TokenCase {
    const char *text;
    std::uint32_t flags;
    int n;
    const char *token; // the token, or the identifier of the error
    const char *rest;  // the text behind the scan position afterwards
};

TEST_F(ScanTest, TokensFollowTheirQuotingAndEndingFlags) {
    const TokenCase cases[] = {
        {"abc def", 0, 511, "abc", "def"},
        {"\"a b\" c", 0, 511, "\"a", "b\" c"}, // quotes are ordinary without a flag
        {"\"a b\" c", CBF_SCAN_DQUOTE, 511, "a b", "c"},
        {"\"a b\" c", CBF_SCAN_DQUOTE_KEEP, 511, "\"a b\"", "c"},
        {"\"a b\" c", CBF_SCAN_DQUOTE | CBF_SCAN_DQUOTE_KEEP, 511, "a b", "c"},
        {"\"a b\" c", CBF_SCAN_DROP_DQUOTE, 511, "a", "b\" c"},
        {"\"a\"\"b\" c", CBF_SCAN_DQUOTE_DOUBLED, 511, "a\"b", "c"},
        {"`x y` z", CBF_SCAN_BQUOTE, 511, "x y", "z"},
        {"`x y` z", CBF_SCAN_BQUOTE_KEEP, 511, "`x y`", "z"},
        {"a,b", 0, 511, "a,b", ""},
        {"a,b", CBF_SCAN_COMMA_ENDS, 511, "a", "b"},
        {"\"a,b\",c", CBF_SCAN_COMMA_ENDS | CBF_SCAN_DQUOTE, 511, "a,b", "c"},
        {"a.b", CBF_SCAN_DOT_ENDS, 511, "a", "b"},
        {"a\nb", 0, 511, "a", "\nb"},
        {"\"open end", CBF_SCAN_DQUOTE, 511, "open end", ""},
        {"abc", 0, 3, "abc", ""},
        {"abcd", 0, 3, "##cbf_toolongspec", "abcd"},
        {"abc", 0, -1, "##cbf_toolongspec", "abc"},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string token;
        std::string rest;
        int result = Run(c.text, [&] {
            char out[512];
            CBF_ScanToken(out, c.n, c.flags, nullptr);
            token = out;
            rest = CBF_GetScanPosition();
            CBF_SetScanPosition(CBF_GetScanPosition() + std::strlen(CBF_GetScanPosition()));
        });
        if (result == 0) {
            EXPECT_STREQ(CBF_GetLastError(), c.token);
            continue;
        }
        EXPECT_EQ(token, c.token);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST_F(ScanTest, ForbiddenCharactersAreRefusedAboveTheDoubleQuoteOnly) {
    auto scan = [] {
        char out[64];
        CBF_ScanToken(out, 63, 0, ";!\x01");
    };
    EXPECT_EQ(Run("ab;c", scan), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##CBF_INVLDCHAR");
    EXPECT_EQ(CBF_GetLastErrorInserts(), (std::vector<std::string>{";", ";!\x01"}));
    EXPECT_EQ(Run("a!b\x01", scan), 1) << "\"!\" and control characters are not checked";
}

TEST_F(ScanTest, StringArgumentsMayBeLeftOutByCommasOrBeRequired) {
    std::vector<std::string> got;
    auto three = [&] {
        char out[64];
        for (int i = 0; i < 3; ++i) {
            CBF_ScanStringEx("<arg>", out, sizeof out, 0);
            got.push_back(out);
        }
        CBF_EndOfArguments();
    };
    EXPECT_EQ(Run(",,c", three), 1);
    EXPECT_EQ(got, (std::vector<std::string>{"", "", "c"}));

    auto required = [] {
        char out[64];
        CBF_ScanStringEx("<arg>", out, sizeof out, 0);
        CBF_ScanStringEx("<arg>", out, sizeof out, CBF_SCAN_REQUIRED);
    };
    EXPECT_EQ(Run("a ,b", required), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_morearg");
    EXPECT_EQ(CBF_ExecuteTypedLine("X a ,b"), 0) << "same line typed by the user";
    EXPECT_EQ(CBF_GetErrorPosition(), 7) << "at the comma";
    EXPECT_EQ(Run("a", required), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_morearg");

    std::string value = "unset";
    EXPECT_EQ(Run("/opt",
                  [&] {
                      char out[64];
                      CBF_ScanStringEx("<arg>", out, sizeof out, CBF_SCAN_SLASH_OPTIONS);
                      value = out;
                      CBF_SetScanPosition(CBF_GetScanPosition() + std::strlen(CBF_GetScanPosition()));
                  }),
              1);
    EXPECT_EQ(value, "");

    std::string name;
    EXPECT_EQ(Run("a;b",
                  [&] {
                      char out[64];
                      CBF_ScanName(out, 0);
                  }),
              0);
    EXPECT_STREQ(CBF_GetLastError(), "##CBF_INVLDCHAR");
    EXPECT_EQ(Run("abc,def",
                  [&] {
                      char out[64];
                      CBF_ScanName(out, 0);
                      name = out;
                      CBF_SetScanPosition(CBF_GetScanPosition() + std::strlen(CBF_GetScanPosition()));
                  }),
              1);
    EXPECT_EQ(name, "abc");
}

TEST_F(ScanTest, StringPromptIsOfferedWhileTyping) {
    auto scan = [] {
        char out[64];
        CBF_ScanStringEx("<file>", out, sizeof out, CBF_SCAN_REQUIRED);
    };
    EXPECT_EQ(TypeWith("", scan), 1);
    ASSERT_NE(CBF_GetSnapshotTop(), nullptr);
    EXPECT_EQ(CBF_GetSnapshotTop()->table, &CBF_FreeTextTable()[1]) << "a required argument offers no [ok]";
    EXPECT_STREQ(CBF_GetSnapshotTop()->table->softkey, "<file>");
}

CBF_entry keywords[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "AL", "ALPHA", "ALpha", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEKEYWORD, "BE", "BETA", "BEta", 0, nullptr, nullptr, nullptr},
    CBF_TEST_END,
};
CBF_entry noDefault[] = {
    {CBF_TYPEKEYWORD, "AL", "ALPHA", "ALpha", 0, nullptr, nullptr, nullptr},
    CBF_TEST_END,
};

TEST_F(ScanTest, KeywordOrDefault) {
    const struct {
        const char *text;
        CBF_entry *table;
        std::uint32_t betaFlags;
        int result;   // the scanner's result, or -1 when the line failed
        int position; // the match position
        const char *error;
    } cases[] = {
        {"", keywords, 0, 0, 1, ""},
        {"beta", keywords, 0, 1, 2, ""},
        {"BE", keywords, 0, 1, 2, ""},
        {"GAMMA", keywords, 0, -1, 0, "##cbf_invkeyw"},
        {"BETA", keywords, CBF_FLAGLOCKED, -1, 0, "##cbf_lockkeyw"},
        {"", noDefault, 0, -1, 0, "##cbf_needkeyword"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        keywords[2].type = CBF_TYPEKEYWORD | c.betaFlags;
        int result = -1;
        int ok = Run(c.text, [&] {
            result = CBF_ScanKeywordOrDefault(c.table);
            CBF_EndOfArguments();
        });
        if (c.result < 0) {
            EXPECT_EQ(ok, 0);
            EXPECT_STREQ(CBF_GetLastError(), c.error);
        } else {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(CBF_Match().position, c.position);
        }
    }
    keywords[2].type = CBF_TYPEKEYWORD;
    keywords[1].type = CBF_TYPEKEYWORD | CBF_FLAGLOCKED;
    EXPECT_EQ(Run("", [] { CBF_ScanKeywordOrDefault(keywords); }), 0) << "a locked default";
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_lockkeyw");
    keywords[1].type = CBF_TYPEKEYWORD;
}

TEST_F(ScanTest, KeywordFlagsForCommasAndCommandWordForm) {
    int found = -1;
    std::string rest;
    auto match = [&](std::uint32_t flags) {
        return [&, flags] {
            found = CBF_MatchKeyword(keywords, flags);
            rest = CBF_GetScanPosition();
            CBF_SetScanPosition(CBF_GetScanPosition() + std::strlen(CBF_GetScanPosition()));
        };
    };
    EXPECT_EQ(Run(",ALPHA", match(0x40)), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(rest, "ALPHA") << "0x40 consumes the comma";
    EXPECT_EQ(Run(",ALPHA", match(0x4)), 1);
    EXPECT_EQ(rest, ",ALPHA");
    EXPECT_EQ(Run("/x", match(0x4)), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(Run("alpha rest", match(1)), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(rest, "rest");
    EXPECT_EQ(Run("alpha.rest", match(1)), 1);
    EXPECT_EQ(found, 0) << "a keyword ended by a sub-command dot is not accepted";
    EXPECT_EQ(rest, "alpha.rest") << "the position goes back to the word";
    EXPECT_EQ(Run("alpha.rest", match(1 | 0x10000)), 1);
    EXPECT_EQ(found, 1) << "with 0x10000 the dot is a plain separator";
    EXPECT_EQ(rest, "rest");
    EXPECT_EQ(Run(std::string(600, 'A'), match(1)), 1);
    EXPECT_EQ(found, 0) << "an overlong word is simply not found";
}

TEST_F(ScanTest, OnOffSwitchesSetToggleOrRefuse) {
    const struct {
        const char *text;
        bool before;
        bool after;
        const char *error;
    } cases[] = {
        {"ON", false, true, ""}, {"on", false, true, ""}, {"OFF", true, false, ""},
        {"", true, false, ""},   {"", false, true, ""},   {"MAYBE", false, false, "##cbf_onlyonoff"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        bool value = c.before;
        int ok = Run(c.text, [&] {
            CBF_ScanOnOff(&value);
            CBF_EndOfArguments();
        });
        EXPECT_EQ(ok, c.error[0] == 0 ? 1 : 0);
        EXPECT_EQ(value, c.after);
        if (!ok) {
            EXPECT_STREQ(CBF_GetLastError(), c.error);
        }
    }
    bool typed = false;
    TypeWith("", [&] { CBF_ScanOnOff(&typed); });
    EXPECT_FALSE(typed) << "the typing pass toggles nothing";
    EXPECT_EQ(CBF_GetSnapshotTop()->table, CBF_OnOffTable());
}

TEST_F(ScanTest, OnOffAutoSwitches) {
    const struct {
        const char *text;
        int before;
        int after;
        const char *error;
    } cases[] = {
        {"AUTO", 0, 2, ""}, {"ON", 2, 1, ""}, {"OFF", 1, 0, ""},
        {"", 0, 1, ""},     {"", 2, 0, ""},   {"X", 1, 1, "##cbf_onlyonoffauto"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int mode = c.before;
        int ok = Run(c.text, [&] {
            CBF_ScanOnOffAuto(&mode);
            CBF_EndOfArguments();
        });
        EXPECT_EQ(ok, c.error[0] == 0 ? 1 : 0);
        EXPECT_EQ(mode, c.after);
    }
}

TEST_F(ScanTest, SlashOptionsRunTheirHandlers) {
    const struct {
        const char *text;
        std::vector<std::string> options;
        const char *error;
    } cases[] = {
        {"/ALL", {"A"}, ""},
        {"/A /VALUE 7 /ALL", {"A", "V=7", "A"}, ""},
        {"/ A", {"A"}, ""},
        {"/BOGUS", {}, "##cbf_invcomm"},
        {"//ALL", {}, "##cbf_nomorearg"}, // "//" is no option
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        options.clear();
        int ok = Run(c.text, [] {
            CBF_ScanOptions(optionTable);
            CBF_EndOfArguments();
        });
        EXPECT_EQ(ok, c.error[0] == 0 ? 1 : 0);
        EXPECT_EQ(options, c.options);
        if (!ok) {
            EXPECT_STREQ(CBF_GetLastError(), c.error);
        }
    }
    options.clear();
    EXPECT_EQ(Run("/A /V 3",
                  [] {
                      CBF_ExecuteOptions(optionTable);
                      CBF_EndOfArguments();
                  }),
              1);
    EXPECT_EQ(options, (std::vector<std::string>{"A", "V=3"}));
    EXPECT_EQ(TypeWith("/", [] { CBF_ScanOptions(optionTable); }), 1);
    EXPECT_EQ(CBF_GetSnapshotTop()->table, optionTable) << "after the slash the options are offered";
}

} // namespace
