#include "host/cmdline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/drivertable.h"
#include "host/osdriver.h"
#include "win/message.h"

namespace {

std::vector<std::string> Tokenize(const std::string &line, int start = 0) {
    char *words[HOST_MAX_WORDS + 1] = {};
    std::vector<char> out(line.size() + 1);
    int count = start;
    for (int i = 0; i < start; ++i)
        words[i] = const_cast<char *>("path");
    HOST_TokenizeCommandLine(&count, words, out.data(), out.size(), line.c_str());
    EXPECT_EQ(words[count], nullptr);
    return std::vector<std::string>(words + start, words + count);
}

using Words = std::vector<std::string>;

struct TokenCase {
    const char *line;
    Words words;
};

TEST(CommandLineTokenizer, SplitsWordsWithTheQuotingRules) {
    const TokenCase cases[] = {
        {"a b\t c\nd", {"a", "b", "c", "d"}},
        {"  \"a b\" 'c d'  ", {"a b", "c d"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
        {"a \"\" b", {"a", "", "b"}},
        {"a\\ b a\\\"b a\\'b", {"a b", "a\"b", "a'b"}},
        // Two backslashes stay two at the start of a word (network paths), else become one.
        {"\\\\server\\share a\\\\b", {"\\\\server\\share", "a\\b"}},
        {"a\\x c:\\dir", {"a\\x", "c:\\dir"}},
        // Inside double quotes: \" is a quote, \\" is one backslash that closes, others stay.
        {"\"a\\\"b\" \"a\\\\\" \"a\\b\"", {"a\"b", "a\\", "a\\b"}},
        // Inside single quotes a backslash is always literal.
        {"'a\\b' 'c\\'", {"a\\b", "c\\"}},
        // Drive root followed by a quoted directory with a blank.
        {"C:\\\"My Dir\"\\file.txt", {"C:\\My Dir\\file.txt"}},
        {"\xC3\xA4x \xFF", {"\xC3\xA4x", "\xFF"}},
        {"unclosed \"rest of line", {"unclosed", "rest of line"}},
        {"trailing\\", {"trailing\\"}},
    };
    for (const TokenCase &c : cases)
        EXPECT_EQ(Tokenize(c.line), c.words) << c.line;
}

TEST(CommandLineTokenizer, StopsAtThirtyOneWordsCountingThePath) {
    std::string line;
    for (int i = 0; i < 40; ++i)
        line += "w" + std::to_string(i) + " ";
    Words words = Tokenize(line, 1);
    ASSERT_EQ(words.size(), 30u);
    EXPECT_EQ(words.back(), "w29");
}

class CommandLineParser : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetCommandLine();
        HOST_ResetConfig();
        HOST_ResetDriverTable();
        WIN_ResetMessages();
    }
    HostArgumentRecord *Parse(const Words &args) {
        std::vector<const char *> words{"/opt/qvx/qvx"};
        for (const std::string &a : args)
            words.push_back(a.c_str());
        return HOST_ParseCommandLine(static_cast<int>(words.size()), words.data());
    }
    static Words List(int n) {
        Words out;
        for (int i = 1; i < HOST_ArgumentCount(n); ++i)
            out.push_back(HOST_Argument(n, i));
        return out;
    }
};

struct ParseCase {
    Words args;
    const char *config;
    const char *script;
    Words gui, params, scriptParams, qvx;
};

TEST_F(CommandLineParser, SortsWordsIntoTheLists) {
    const ParseCase cases[] = {
        {{"-c", "cfg", "a", "-s", "script", "b"}, "cfg", "script", {}, {"a"}, {"b"}, {}},
        {{"-c", "cfg,script", "x", "y"}, "cfg", "script", {}, {"x", "y"}, {"x", "y"}, {}},
        {{"-c", "cfg,", "script", "x"}, "cfg", "script", {}, {"script", "x"}, {"x"}, {}},
        {{"p1", "-c", "cfg", "p2"}, "cfg", "", {"p1"}, {"p2"}, {"p2"}, {}},
        {{"-s", "s.kph", "-c", "--qvx-help", "a,b", "-S"},
         "",
         "s.kph",
         {},
         {"-c", "--qvx-help", "a,b", "-S"},
         {"-c", "--qvx-help", "a,b", "-S"},
         {}},
        {{"p1", "-session", "id", "--qvx-help", "--qvx-", "--qvx-area-size-lines=9", "-synchronous", "p2"},
         "",
         "",
         {"p1", "-session", "id", "-synchronous", "p2"},
         {"p1", "p2"},
         {"p1", "p2"},
         {"help", "area-size-lines=9"}},
        // A GUI option at the end takes what is left.
        {{"-session"}, "", "", {"-session"}, {}, {}, {}},
        // With help-diag an unknown option is kept, to be listed after the start.
        {{"--qvx-bogus", "--qvx-help-diag"}, "", "", {}, {}, {}, {"bogus", "help-diag"}},
        // Behind -c and -s the words are parameters, whatever they look like.
        {{"-c", "cfg", "-x", "--qvx-bogus"}, "cfg", "", {}, {"-x", "--qvx-bogus"}, {"-x", "--qvx-bogus"}, {}},
    };
    for (const ParseCase &c : cases) {
        SetUp();
        HostArgumentRecord *record = Parse(c.args);
        std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(record->syntaxError, nullptr) << label << record->errorBuffer;
        EXPECT_STREQ(HOST_GetDirectories().configFile, c.config) << label;
        EXPECT_STREQ(HOST_GetDirectories().startupScript, c.script) << label;
        EXPECT_EQ(List(HOST_ARGS_GUI), c.gui) << label;
        EXPECT_EQ(List(HOST_ARGS_GUIOPT), c.gui) << label;
        EXPECT_EQ(List(HOST_ARGS_CONFIG), c.params) << label;
        EXPECT_EQ(List(HOST_ARGS_SCRIPT), c.scriptParams) << label;
        EXPECT_EQ(List(HOST_ARGS_QVX), c.qvx) << label;
        EXPECT_EQ(record->count0, c.args.size() + 1) << label;
        EXPECT_STREQ(HOST_Argument(HOST_ARGS_CONFIG, 0), "/opt/qvx/qvx");
    }
}

struct ErrorCase {
    Words args;
    const char *word;
    const char *message;
};

TEST_F(CommandLineParser, SyntaxErrorsNameTheWordAndStopParsing) {
    const ErrorCase cases[] = {
        {{"-cfg"}, "-cfg", "-c <config file> must be separated by space"},
        {{"-Sx"}, "-Sx", "-s <startup file> must be separated by space"},
        {{"a,b"}, "a,b", "',' only allowed in conjunction with -c"},
        {{"-C", "x"}, "-C", "-c must be lower case"},
        {{"-S", "x"}, "-S", "-s must be lower case"},
        {{"-c"}, "-c", "-c MUST BE followed by <config file> name"},
        {{"-c", "-x"}, "-x", "<config file> name MUST NOT start with '-' or ','"},
        {{"-c", ",x"}, ",x", "<config file> name MUST NOT start with '-' or ','"},
        {{"-c", "cfg,"}, "cfg,", "'-c <config file>,' MUST BE followed by <startup file>"},
        {{"-c", "cfg,-s"}, "-s", "<startup file> name MUST NOT start with '-'"},
        {{"-c", "cfg", "-sx"}, "-sx", "-s <startup file> must be separated by space"},
        {{"-c", "cfg", "a,b"}, "a,b", "',' only allowed in conjunction with -c"},
        {{"-c", "cfg", "-S"}, "-S", "-s must be lower case"},
        {{"-c", "cfg", "-s"}, "-s", "-s MUST BE followed by <startup file>"},
        {{"-s"}, "-s", "-s MUST BE followed by <startup file>"},
        {{"-s", "-x"}, "-x", "<startup file> name MUST NOT start with '-'"},
        {{"-s", "a,b"}, "a,b", "<startup file> name MUST NOT conatin ','"},
        {{"--help"}, "--help", "unknown option"},
        {{"p1", "-x", "-c", "cfg"}, "-x", "unknown option"},
        {{"--qvx-bogus"}, "--qvx-bogus", "unknown option"},
        {{"--qvx-help=1"}, "--qvx-help=1", "unknown option"},
    };
    for (const ErrorCase &c : cases) {
        SetUp();
        HostArgumentRecord *record = Parse(c.args);
        std::string expected =
            std::string("\n\nCommand line syntax error ('") + c.word + "'):\n    " + c.message + "\n\n";
        ASSERT_NE(record->syntaxError, nullptr) << ::testing::PrintToString(c.args);
        EXPECT_EQ(record->syntaxError, record->errorBuffer);
        EXPECT_EQ(std::string(record->syntaxError), expected);
    }
}

TEST_F(CommandLineParser, ConfigNameFromTheEnvironmentGivesTheScriptAfterItsComma) {
    std::strcpy(HOST_GetDirectories().configFile, "/etc/qvx.cfg,start.kph");
    Parse({});
    EXPECT_STREQ(HOST_GetDirectories().configFile, "/etc/qvx.cfg");
    EXPECT_STREQ(HOST_GetDirectories().startupScript, "start.kph");
}

TEST_F(CommandLineParser, SlotTwentySixEmptiesTheGuiOptions) {
    Parse({"-synchronous"});
    HOST_EmptyGuiOptions();
    EXPECT_EQ(HOST_ArgumentCount(HOST_ARGS_GUIOPT), 1);
    EXPECT_EQ(List(HOST_ARGS_GUI), Words{"-synchronous"});
}

TEST_F(CommandLineParser, OptionsApplyThroughTheOperatingSystemDriver) {
    Parse({"--qvx-safestart", "--qvx-cmdline-quote-esc", "--qvx-logautostart"});
    HOST_ApplyQvxOptions();
    const HostStartupOptions &options = HOST_GetStartupOptions();
    EXPECT_TRUE(options.safestart);
    EXPECT_TRUE(options.logAutostart);
    EXPECT_EQ(options.quoteMode, 2);
    EXPECT_FALSE(options.help);
}

TEST_F(CommandLineParser, AreaSizeTakesOnlyTwoToThirtyTwoThousand) {
    const struct {
        const char *option;
        int lines;
    } cases[] = {
        {"area-size-lines=1", 0},
        {"area-size-lines=0x20", 32},
        {"area-size-lines=010", 8},
        {"area-size-lines=2", 2},
        {"area-size-lines=32767", 32767},
        {"area-size-lines=32768", 0},
        {"area-size-lines=abc", 0},
        {"area-size-lines=", 0},
        {"area-size-lines=99999999999999999999", 0},
    };
    for (const auto &c : cases) {
        HOST_ResetCommandLine();
        HOST_ApplyQvxOptionList(&c.option, 1);
        EXPECT_EQ(HOST_GetStartupOptions().areaLines, c.lines) << c.option;
    }
    const char *two = "area-size-lines=2";
    HOST_ApplyQvxOptionList(&two, 1);
    for (const char *line : {"one", "two", "three"})
        AREA_Print(0, line);
    EXPECT_EQ(AREA_LineCount(0), 2u);
}

std::vector<std::string> AreaLines() {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
        lines.push_back(AREA_Line(0, i));
    return lines;
}

TEST_F(CommandLineParser, UnknownOptionsAreListedWithHelpDiag) {
    // Names must match up to their "=": "help=1" and "area-size-lines" are no options.
    const char *options[] = {"help-diag", "bogus", "help=1", "area-size-lines", "screen=off"};
    HOST_ApplyQvxOptionList(options, 5);
    EXPECT_TRUE(HOST_GetStartupOptions().helpDiag);
    EXPECT_FALSE(HOST_GetStartupOptions().help);
    std::vector<std::string> expected{"Found unknown command line option(s):", "    --qvx-bogus",
                                      "    --qvx-help=1", "    --qvx-area-size-lines"};
    EXPECT_EQ(AreaLines(), expected);
}

TEST_F(CommandLineParser, HelpListsEveryOptionWithItsHelpLines) {
    const char *options[] = {"help"};
    HOST_ApplyQvxOptionList(options, 1);
    std::vector<std::string> lines = AreaLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Available command line option(s):");
    EXPECT_EQ(lines[1], "    --qvx-help");
    EXPECT_EQ(lines[2], "        List all available command line options.");
    int names = 0;
    for (const std::string &line : lines)
        names += line.rfind("    --qvx-", 0) == 0;
    EXPECT_EQ(names, 8);
    EXPECT_EQ(lines.back(), "        "
                            "    off     Don't use any GUI framework (no GUI output at all).");
}

} // namespace
