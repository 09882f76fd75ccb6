#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "script/commands/tests/out_fixture.h"

namespace {

using outtest::OutFixture;

class ChannelsTest : public OutFixture {};

TEST_F(ChannelsTest, WriteThenReadBackLinesUntilTheEnd) {
    const std::string file = Path("out.txt");
    ASSERT_TRUE(Run("OPEN #1 \"" + file + "\" /Create"));
    ASSERT_TRUE(Run("WRITE #1 \"alpha\" 10."));
    ASSERT_TRUE(Run("WRITE #1 \"beta gamma\""));
    ASSERT_TRUE(Run("WRITE #1 %CONTinue \" more\""));
    ASSERT_TRUE(Run("CLOSE #1"));
    EXPECT_EQ(Get("out.txt"), "alpha10\nbeta gamma more\n");

    ASSERT_TRUE(Run("OPEN #0x77 \"" + file + "\" /Read"));
    EXPECT_EQ(Eval("FILE.OPEN(0x77)"), "TRUE");
    EXPECT_EQ(Eval("FILE.OPEN(5)"), "FALSE");
    ASSERT_TRUE(Run("READ #119. &a"));
    EXPECT_EQ(Macro("&a"), "alpha10");
    ASSERT_TRUE(Run("READ #119 &b %LINE &c"));
    EXPECT_EQ(Macro("&b"), "beta");
    EXPECT_EQ(Macro("&c"), "gamma more");
    EXPECT_EQ(Eval("EOF()"), "FALSE");
    ASSERT_TRUE(Run("READ #119 &a"));
    EXPECT_EQ(Macro("&a"), "");
    EXPECT_EQ(Eval("EOF()"), "TRUE");
    EXPECT_EQ(Eval("FILE.EOF(119.)"), "TRUE");
    EXPECT_EQ(Eval("FILE.EOFLASTREAD()"), "TRUE");
    ASSERT_TRUE(Run("CLOSE #119"));
    EXPECT_EQ(Eval("FILE.OPEN(119.)"), "FALSE");
}

TEST_F(ChannelsTest, AnEmptyLineIsNotTheEndOfTheFile) {
    Put("gap.txt", "one\n\ntwo\n");
    ASSERT_TRUE(Run("OPEN #2 \"" + Path("gap.txt") + "\""));
    for (const char *expected : {"one", "", "two"}) {
        ASSERT_TRUE(Run("READ #2 %LINE &l"));
        EXPECT_EQ(Macro("&l"), expected);
        EXPECT_EQ(Eval("EOF()"), "FALSE");
    }
    ASSERT_TRUE(Run("READ #2 &l"));
    EXPECT_EQ(Eval("EOF()"), "TRUE");
}

TEST_F(ChannelsTest, ChannelNumbersAreCheckedAsWritten) {
    Put("x.txt", "x\n");
    const struct {
        const char *channel;
        const char *error;
    } cases[] = {
        {"#0x77", ""},
        {"#119.", ""},
        {"#7", ""},
        {"#120", "##cbf_valtoolarge"},
        {"#0x78", "##cbf_valtoolarge"},
        {"#0x7F", "##cbf_valtoolarge"},
        {"#1.5", "##cbf_serror"},
        {"1", "##cbf_serror"},
        {"#0x", "##cbf_serror"},
        {"#12345", "##cbf_serror"},
        {"#0x123", "##cbf_serror"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channel);
        const std::string line = std::string("OPEN ") + c.channel + " \"" + Path("x.txt") + "\"";
        if (*c.error) {
            EXPECT_NE(Fails(line).find(c.error), std::string::npos);
        } else {
            EXPECT_TRUE(Run(line));
        }
    }
}

TEST_F(ChannelsTest, ErrorsOfFreeChannelsAndMissingFiles) {
    EXPECT_NE(Fails("READ #3 &x").find("#kel_filenopen"), std::string::npos);
    EXPECT_NE(Fails("WRITE #3 \"x\"").find("#kel_filenopen"), std::string::npos);
    EXPECT_NE(Fails("WRITEB #3 1 2").find("#kel_filenopen"), std::string::npos);
    EXPECT_NE(Fails("EVAL FILE.EOF(3)").find("#kel_filenopen"), std::string::npos);
    EXPECT_NE(Fails("EVAL FILE.EOF(120.)").find("#kel_filenotoobig"), std::string::npos);
    EXPECT_NE(Fails("EVAL FILE.EOF(-1)").find("#kel_filenotoobig"), std::string::npos);
    EXPECT_NE(Fails("OPEN #3 \"" + Path("missing.txt") + "\"").find("FILE_ERR"), std::string::npos);
    EXPECT_EQ(Eval("FILE.OPEN(3)"), "FALSE");
    ASSERT_TRUE(Run("CLOSE #3")); // closing a free channel does nothing
}

TEST_F(ChannelsTest, OpenTwiceWarnsAndClosesTheFirstFile) {
    Put("a.txt", "first\n");
    Put("b.txt", "second\n");
    ASSERT_TRUE(Run("OPEN #4 \"" + Path("a.txt") + "\""));
    ASSERT_TRUE(Run("OPEN #4 \"" + Path("b.txt") + "\""));
    EXPECT_EQ(LastLine(), "file buffer already in use - automatic CLOSE #4 before OPEN #4 was executed!");
    ASSERT_TRUE(Run("READ #4 &x"));
    EXPECT_EQ(Macro("&x"), "second");
}

TEST_F(ChannelsTest, AppendModesBinaryChannelsAndWriteB) {
    Put("log.txt", "old\n\x1A");
    ASSERT_TRUE(Run("OPEN #5 \"" + Path("log.txt") + "\" /Append"));
    ASSERT_TRUE(Run("WRITE #5 \"new\""));
    ASSERT_TRUE(Run("CLOSE #5"));
    EXPECT_EQ(Get("log.txt"), "old\nnew\n");

    ASSERT_TRUE(Run("OPEN #6 \"" + Path("bin.dat") + "\" /Create /Binary"));
    ASSERT_TRUE(Run("WRITEB #6 0x41 0x00 0x42"));
    ASSERT_TRUE(Run("CLOSE #6"));
    EXPECT_EQ(Get("bin.dat"), std::string("A\0B", 3));
    ASSERT_TRUE(Run("OPEN #6 \"" + Path("bin.dat") + "\" /Binary"));
    for (const char *expected : {"0x41", "0x00", "0x42", ""}) {
        ASSERT_TRUE(Run("READ #6 &b"));
        EXPECT_EQ(Macro("&b"), expected);
    }
    EXPECT_EQ(Eval("EOF()"), "TRUE");

    ASSERT_TRUE(Run("APPEND \"" + Path("app.txt") + "\" \"one \" 1."));
    ASSERT_TRUE(Run("APPEND \"" + Path("app.txt") + "\" \"two\""));
    EXPECT_EQ(Get("app.txt"), "one 1\ntwo\n");
}

TEST_F(ChannelsTest, FileDeletedWhileOpen) {
    Put("gone.txt", "kept\nlines\n");
    ASSERT_TRUE(Run("OPEN #7 \"" + Path("gone.txt") + "\""));
    std::filesystem::remove(Path("gone.txt"));
    // The open file keeps its data until it is closed.
    ASSERT_TRUE(Run("READ #7 &x"));
    EXPECT_EQ(Macro("&x"), "kept");
    ASSERT_TRUE(Run("CLOSE #7"));

    // Text written into a file that vanished is lost: closing says so and frees the channel.
    ASSERT_TRUE(Run("OPEN #8 \"" + Path("w.txt") + "\" /Create"));
    std::filesystem::remove(Path("w.txt"));
    ASSERT_TRUE(Run("WRITE #8 \"lost\""));
    EXPECT_NE(Fails("CLOSE #8").find("FILE_ERRNFD"), std::string::npos);
    EXPECT_EQ(Eval("FILE.OPEN(8)"), "FALSE");
}

TEST_F(ChannelsTest, ScriptChannelsCloseWithTheScriptUserChannelsStay) {
    Put("u.txt", "u\n");
    ASSERT_TRUE(Run("OPEN #9 \"" + Path("u.txt") + "\""));
    EXPECT_EQ(KEL_GetChannel(9)->owner, 1);
    KEL_CloseScriptChannels();
    EXPECT_EQ(Eval("FILE.OPEN(9)"), "TRUE");
    KEL_CloseAllChannels();
    EXPECT_EQ(Eval("FILE.OPEN(9)"), "FALSE");
}

TEST_F(ChannelsTest, MktempMakesUniqueNamesFromTheTemplate) {
    ASSERT_TRUE(Run("MKTEMP &t \"" + Path("name*.log") + "\""));
    const std::string first = Macro("&t");
    EXPECT_TRUE(first.starts_with(Path("name"))) << first;
    EXPECT_TRUE(first.ends_with(".log")) << first;
    EXPECT_EQ(first.size(), Path("name").size() + 12 + 4);
    EXPECT_TRUE(std::filesystem::is_regular_file(first));
    EXPECT_EQ(LastLine(), "created file \"" + first + "\"");

    ASSERT_TRUE(Run("MKTEMP &t \"" + Path("name*.log") + "\""));
    EXPECT_NE(Macro("&t"), first);

    ASSERT_TRUE(Run("MKTEMP &d \"" + Path("dir") + "\" /Directory /ID7"));
    EXPECT_TRUE(std::filesystem::is_directory(Macro("&d")));
    EXPECT_EQ(Macro("&d").size(), Path("dir").size() + 7);

    ASSERT_TRUE(Run("MKTEMP &n \"" + Path("dry.txt") + "\" /DryRun"));
    EXPECT_FALSE(std::filesystem::exists(Macro("&n")));
    EXPECT_TRUE(Macro("&n").ends_with(".txt"));

    ASSERT_TRUE(Run("MKTEMP &p"));
    EXPECT_TRUE(Macro("&p").starts_with(Path("qvx_"))) << Macro("&p");
    EXPECT_TRUE(Macro("&p").ends_with(".tmp"));

    EXPECT_NE(Fails("MKTEMP &x \"" + Path("nodir/x*") + "\"").find("FILE_ERR"), std::string::npos);
    // An empty path component is the name's syntax error, not ten seconds of failed attempts.
    for (const char *option : {"", " /DryRun", " /Directory"})
        EXPECT_NE(Fails("MKTEMP &x \"" + Path("") + "/x*\"" + option).find("FILE_ERRSYNTAX"),
                  std::string::npos)
            << option;
    EXPECT_NE(Fails("MKTEMP &9").find("##kel_invmacro"), std::string::npos);
}

} // namespace
