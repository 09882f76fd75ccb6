// STRing.SPLIT and STRing.TOKEN with their options, and OS.FIRSTFILE / OS.NEXTFILE over real
// directories.
#include "script/functions/tokenfuncs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "script/functions/tests/os_fixture.h"

namespace {

using qvx_fct_test::Check;
using qvx_fct_test::EvalFixture;
using Tokenizer = qvx_fct_test::OsFixture;
using DirectoryIteration = qvx_fct_test::OsFixture;

TEST(TokenizerOptions, BothParsersReadTheSameWordsAndKeepTheirOwnDefaults) {
    struct {
        const char *text;
        std::uint32_t split, token;
    } const cases[] = {
        {nullptr, 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"QUOTEDSTRINGS", 1, 1},
        {"quotedstrings", 1, 1},
        {"QUOTEDSTRINGS=on QUOTEDSTRINGS=0", 0, 0},
        {"quotedstrings=1", 1, 1},
        {"DELIMITER=STRING", 0, 2},
        {"delimiters=chars", 2, 0},
        {"DELIMITER=CHAR DELIMITER=STRING", 0, 2},
        {"ESCAPECHAR='\\'", 0x5C00, 0x5C00},
        {"ESCAPECHAR='\"\"'", 0x2200, 0x2200},
        {"ESCAPECHAR='x' QUOTEDSTRINGS  DELIMITER=CHAR", 0x7803, 0x7801},
        {"FOO=1", FCT_TOKEN_INVALID, FCT_TOKEN_INVALID},
        {"FOO", FCT_TOKEN_INVALID, FCT_TOKEN_INVALID},
        {"QUOTEDSTRINGS=maybe", FCT_TOKEN_INVALID, FCT_TOKEN_INVALID},
        {"DELIMITER=WORD", FCT_TOKEN_INVALID, FCT_TOKEN_INVALID},
        {"ESCAPECHAR=x", FCT_TOKEN_INVALID, FCT_TOKEN_INVALID},
        {"ESCAPECHAR='ab'", FCT_TOKEN_INVALID, FCT_TOKEN_INVALID},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FCT_ParseSplitOptions(c.text), c.split) << (c.text ? c.text : "(none)");
        EXPECT_EQ(FCT_ParseTokenOptions(c.text), c.token) << (c.text ? c.text : "(none)");
    }
}

TEST_F(Tokenizer, SplitKeepsEmptyFieldsAndTokenMergesDelimiters) {
    Check({
        {"STRing.SPLIT(\"a,,b\",\",\",0)", "S:a"},
        {"STRing.SPLIT(\"a,,b\",\",\",1)", "S:"},
        {"STRing.SPLIT(\"a,,b\",\",\",2)", "S:b"},
        {"STRing.SPLIT(\"a,,b\",\",\",3)", "S:"},
        {"STRing.SPLIT(\"a,b,\",\",\",2)", "S:"},
        {"STRing.SPLIT(\"a,b,c\",\",\",-1)", "S:c"},
        {"STRing.SPLIT(\"a,b,c\",\",\",-3)", "S:a"},
        {"STRing.SPLIT(\"a,b,c\",\",\",-4)", "S:"},
        {"STRing.SPLIT(\"a,b\",\"\",0)", "S:a,b"},
        {"STRing.TOKEN(\"a,,b\",\",\",0)", "S:a"},
        {"STRing.TOKEN(\"a,,b\",\",\",1)", "S:b"},
        {"STRing.TOKEN(\",,a,,b\",\",\",0)", "S:a"},
        {"STRing.TOKEN(\"a b\",\" \",-1)", "S:b"},
        {"STRing.TOKEN(\"ab\",\" \",-1)", "S:"},
        // A delimiter text is one string for SPLIT and a set of characters for TOKEN.
        {"STRing.SPLIT(\"xaybabz\",\"ab\",1)", "S:z"},
        {"STRing.SPLIT(\"xaybabz\",\"ab\",0)", "S:xayb"},
        {"STRing.TOKEN(\"xaybabz\",\"ab\",1)", "S:y"},
        {"STRing.TOKEN(\"xaybabz\",\"ab\",2)", "S:z"},
        // The options turn both defaults around.
        {"STRing.SPLIT(\"xaybabz\",\"ab\",1,DELIMITER=CHAR)", "S:y"},
        {"STRing.TOKEN(\"xaybabz\",\"ab\",1,DELIMITER=STRING)", "S:z"},
    });
}

TEST_F(Tokenizer, QuotesAndEscapesProtectDelimiters) {
    Check({
        {"STRing.SPLIT(\"a,\"\"b,c\"\",d\",\",\",1,QUOTEDSTRINGS)", "S:\"b,c\""},
        {"STRing.SPLIT(\"a,\"\"b,c\"\",d\",\",\",1)", "S:\"b"},
        {"STRing.SPLIT(\"x,a\\,b,y\",\",\",1,ESCAPECHAR='\\')", "S:a,b"},
        {"STRing.TOKEN(\"x a\\ b\",\" \",1,ESCAPECHAR='\\')", "S:a b"},
        {"STRing.SPLIT(\"a,b\",\",\",0,\"quotedstrings\")", "S:a"},
    });
}

TEST_F(Tokenizer, ErrorsOfIndexOptionsAndMissingArguments) {
    Check({
        {"STRing.SPLIT(\"a\",\",\",-4096.)", "error ##FCT_PARAMVALUETOOSMALL -4095"},
        {"STRing.TOKEN(\"a\",\",\",4096.)", "error ##FCT_PARAMVALUETOOHUGE 4095"},
        {"STRing.SPLIT(\"a\",\",\",-4095.)", "S:"},
        {"STRing.SPLIT(\"a\",\",\")", "error ##PAR_276"},
        {"STRing.TOKEN()", "error ##PAR_276"},
    });
    const std::string invalid = EvalFixture::Value("STRing.SPLIT(\"a\",\",\",0,FOO=1)");
    EXPECT_NE(invalid.find("Invalid key"), std::string::npos) << invalid;
    // The typing pass neither checks nor cuts.
    EXPECT_EQ(EvalFixture::Typed("STRing.SPLIT(\"a,b\",\",\",1)"), "S:");
}

std::vector<std::string> All(const std::string &first) {
    std::vector<std::string> names;
    for (std::string name = first; !name.empty(); name = EvalFixture::Value("OS.NEXTFILE()").substr(2))
        names.push_back(name);
    return names;
}

TEST_F(DirectoryIteration, FirstAndNextWalkTheMatchingNames) {
    EXPECT_EQ(Value("OS.NEXTFILE()"), "S:");
    Put("a.txt", "1");
    Put("b.txt", "2");
    Put("c.log", "3");
    std::vector<std::string> names = All(Value("OS.FIRSTFILE(*.txt)").substr(2));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
    // Exhausted: the search is closed and stays so.
    EXPECT_EQ(Value("OS.NEXTFILE()"), "S:");
    EXPECT_EQ(Value("OS.FIRSTFILE(*.none)"), "S:");
    EXPECT_EQ(Value("OS.NEXTFILE()"), "S:");
    // The typing pass starts no search.
    EXPECT_EQ(Typed("OS.FIRSTFILE(*.txt)"), "S:");
    EXPECT_FALSE(FCT_GetFileIterator()->Searching());
}

TEST_F(DirectoryIteration, PathOptionsGiveAbsoluteNames) {
    Put("sub/x.c", "1");
    const std::string expected = "S:" + Path("sub/x.c");
    EXPECT_EQ(Value("OS.FIRSTFILE(sub/*.c,\"PATH=ABSOLUTE\")"), expected);
    EXPECT_EQ(Value("OS.FIRSTFILE(sub/*.c,\"path=absolute pathsep=/\")"), expected);
    // A later search without options starts afresh.
    EXPECT_EQ(Value("OS.FIRSTFILE(sub/*.c)"), "S:x.c");
}

TEST_F(DirectoryIteration, RecursiveSearchFindsNamesBelow) {
    Put("t/one.h", "1");
    Put("t/deep/two.h", "2");
    std::vector<std::string> names = All(Value("OS.FIRSTFILE(t/**/*.h,\"PATH=ABSOLUTE\")").substr(2));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{Path("t/deep/two.h"), Path("t/one.h")}));
}

TEST_F(DirectoryIteration, BadOptionsAndPatternsAreRefused) {
    Put("a.txt", "1");
    const std::string invalid = Value("OS.FIRSTFILE(*.txt,\"PATH=RELATIVE\")");
    EXPECT_NE(invalid.find("Invalid key"), std::string::npos) << invalid;
    EXPECT_EQ(Value("OS.FIRSTFILE(**/x/**/*.c)"), "error ##cbf_serror");
    EXPECT_EQ(Value("OS.FIRSTFILE()"), "error ##PAR_276");
}

} // namespace
