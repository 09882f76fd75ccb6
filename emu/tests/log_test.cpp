// The diagnostic log as its readers see it: the lines that reach AREA 0, the telnet logger
// connection and standard output, with thread tags, indentation, collapsed repeats and trees.
#include "emu/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "remote/logger.h"
#include "testing/fixture.h"

namespace {

class LogTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        TELNET_SetLoggerConnection(&sent_, [](void *lines, const char *text, std::size_t length) {
            static_cast<std::vector<std::string> *>(lines)->emplace_back(text, length);
        });
    }
    // The lines the telnet sink got, without their CR LF.
    std::vector<std::string> Sent() const {
        std::vector<std::string> lines;
        for (const std::string &s : sent_) {
            EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
            lines.push_back(s.substr(0, s.size() - 2));
        }
        return lines;
    }
    std::vector<std::string> sent_;
};

TEST_F(LogTest, ByDefaultALineGoesOnlyToArea0WithoutTagOrIndentation) {
    const std::size_t before = QVX_AreaLines(0).size();
    EMU_LogPrintf("link %s %d", "up", 3);
    const std::vector<std::string> area = QVX_AreaLines(0);
    ASSERT_EQ(area.size(), before + 1);
    EXPECT_EQ(area.back(), "link up 3");
    EXPECT_TRUE(sent_.empty());
}

TEST_F(LogTest, ThreadsAreNumberedInTheOrderOfTheirFirstLineAndKeepTheirNumber) {
    LOG_SetOptions(LOG_SINK_TELNET | LOG_OPT_THREAD);
    EMU_LogPrintf("main");
    std::thread([] { EMU_LogPrintf("other"); }).join();
    EMU_LogPrintf("main again");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"[T: 0]main", "[T: 1]other", "[T: 0]main again"}));
}

TEST_F(LogTest, PrefixesFollowTheOptions) {
    struct Case {
        std::uint32_t options;
        const char *line;
    };
    const Case cases[] = {
        {LOG_OPT_THREAD | LOG_OPT_INDENT, "[T: 0]  x"},
        {LOG_OPT_INDENT, "  x"},
        {0, "x"},
    };
    for (const Case &c : cases) {
        sent_.clear();
        LOG_SetOptions(LOG_SINK_TELNET | c.options);
        EMU_LogPrintf("x");
        EXPECT_EQ(Sent(), std::vector<std::string>{c.line}) << c.options;
    }
    // A thread-number function decides the tag instead of the table.
    sent_.clear();
    LOG_SetOptions(LOG_SINK_TELNET | LOG_OPT_THREAD);
    EMU_LogWriteLine([] { return 42; }, "%s", "y");
    EXPECT_EQ(Sent(), std::vector<std::string>{"[T:42]y"});
}

std::string Marks(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "{#" + std::to_string(i) + "}";
    return s;
}

TEST_F(LogTest, CollapseTurnsRepeatsIntoMarksOfAtMostTwentyPerLine) {
    LOG_SetOptions(LOG_SINK_TELNET | LOG_OPT_COLLAPSE);
    for (int i = 0; i < 25; ++i)
        EMU_LogPrintf("same");
    EMU_LogPrintf("other");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"same", Marks(1, 20), Marks(21, 24), "other"}));

    // Exactly twenty repeats: the marks went out at the twentieth, an empty line stands before the next.
    sent_.clear();
    for (int i = 0; i < 21; ++i)
        EMU_LogPrintf("again");
    EMU_LogPrintf("done");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"again", Marks(1, 20), "", "done"}));
}

TEST_F(LogTest, SinksAreChosenByDiagLoggerAndNothingIsEmittedWithoutOne) {
    const std::size_t before = QVX_AreaLines(0).size();
    ASSERT_EQ(QVX_RunCommand("DIAG.LOGGER").status, 1);
    EXPECT_EQ(LOG_GetOptions(), 0u);
    EMU_LogPrintf("silent");
    EXPECT_EQ(QVX_AreaLines(0).size(), before);
    EXPECT_TRUE(sent_.empty());

    ASSERT_EQ(QVX_RunCommand("DIAG.LOGGER /TELNET /THREAD /COLLAPSE /FILE /PRINTCMD").status, 1);
    EXPECT_EQ(LOG_GetOptions(),
              LOG_SINK_TELNET | LOG_SINK_FILE | LOG_OPT_THREAD | LOG_OPT_COLLAPSE | LOG_OPT_PRINTCMD);
    EMU_LogPrintf("heard");
    EXPECT_EQ(Sent(), std::vector<std::string>{"[T: 0]heard"});
    EXPECT_EQ(QVX_AreaLines(0).size(), before);

    testing::internal::CaptureStdout();
    ASSERT_EQ(QVX_RunCommand("DIAG.LOGGER /STDOUT").status, 1);
    EMU_LogPrintf("to stdout");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n");
    EXPECT_EQ(QVX_RunCommand("DIAG.LOGGER /NOSUCH").error, "##cbf_invcomm");
}

TEST_F(LogTest, OverlongLinesAreCutAtTheLineLimit) {
    LOG_SetOptions(LOG_SINK_TELNET | LOG_OPT_THREAD);
    const std::string text(10000, 'a');
    EMU_LogPrintf("%s", text.c_str());
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], "[T: 0]" + std::string(EMU_LOG_LINE_SIZE - 1 - 6, 'a'));

    // The telnet sink itself sends at most 9997 characters of a text.
    sent_.clear();
    TELNET_LoggerSend(text.c_str());
    EXPECT_EQ(Sent(), std::vector<std::string>{std::string(9997, 'a')});
}

TEST_F(LogTest, TreeLinesIndentByLevelAndDrawTheMarkers) {
    LOG_SetOptions(LOG_SINK_TELNET);
    EMU_LogTreePrintf(25, nullptr, "deep");
    EMU_LogTreePrintf(2, nullptr, "two");
    int markers[] = {2, 9, 0};
    EMU_LogTreePrintf(4, markers, "leaf");
    int cut[] = {1, 22, 5, 0};
    EMU_LogTreePrintf(30, cut, "far");
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          std::string(80, ' ') + "<..>deep", std::string(8, ' ') + "two",
                          std::string(8, ' ') + "|" + std::string(7, ' ') + "leaf",
                          "    |" + std::string(15, ' ') + "|" + std::string(59, ' ') + "<..>far"}));
    EXPECT_EQ(markers[1], 0) << "the first marker deeper than the level cuts the list";
    EXPECT_EQ(markers[0], 2);
    EXPECT_EQ(cut[1], 22) << "deeper than the prefix: not drawn, not cut";
}

TEST_F(LogTest, TreeLinesToTheAreaBypassTheSinks) {
    LOG_SetOptions(0);
    EMU_LogTreePrintfToArea(1, nullptr, 0x9000, "node");
    EXPECT_EQ(QVX_AreaLines(0).back(), "    node");
}

} // namespace
