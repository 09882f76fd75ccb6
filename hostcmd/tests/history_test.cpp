// The command history: what typed lines leave in it, browsing from the command line, re-running
// an entry, and the record the display pass sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/dispatch.h"
#include "cmd/scan.h"
#include "cmd/tests/cmd_fixture.h"
#include "host/file/path.h"
#include "hostcmd/history.h"

namespace {

std::vector<std::string> g_said;

int Say(std::intptr_t) {
    char buffer[256];
    CBF_ScanStringEx("<text>", buffer, sizeof buffer, CBF_SCAN_DQUOTE);
    if (CBF_EndOfArguments())
        g_said.emplace_back(buffer);
    return 1;
}

CBF_entry historyRoot[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPECOMMAND, "SAY", "SAY", "   SAY   ", 0, Say, nullptr, nullptr},
    CBF_TEST_END,
};

class HistoryTest : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        HIST_Reset();
        g_said.clear();
        UseRoot(historyRoot);
    }
    void TearDown() override {
        HIST_Reset();
        CmdFixture::TearDown();
    }
    static std::vector<std::string> Commands() {
        std::vector<std::string> out;
        for (int i = 0; i < HIST_EntryCount(); ++i)
            out.push_back(HIST_Entry(i)->command);
        return out;
    }
};

TEST_F(HistoryTest, OnlyTypedLinesAreRecordedNewestFirst) {
    EXPECT_EQ(CBF_ExecuteTypedLine("SAY one"), 1);
    EXPECT_EQ(CBF_ExecuteTypedLine("T::SAY two"), 1) << "a line typed with its prompt";
    EXPECT_EQ(CBF_ExecuteCommandLine("SAY three"), 1) << "command strings are not typed lines";
    EXPECT_EQ(CBF_ExecuteTypedLine("SAY two"), 1) << "the newest again is not repeated";
    EXPECT_EQ(CBF_ExecuteTypedLine("   "), 1) << "blank lines leave nothing";
    EXPECT_EQ(Commands(), (std::vector<std::string>{"SAY two", "SAY one"}));
    EXPECT_EQ(HIST_Entry(0)->prompt, "T::");
    EXPECT_TRUE(HIST_TakeChanged());
    EXPECT_FALSE(HIST_TakeChanged());
}

TEST_F(HistoryTest, TheRingKeepsTheNewestEntries) {
    for (int i = 0; i < HIST_CAPACITY + 5; ++i)
        HIST_AddEntry("T::", ("SAY " + std::to_string(i)).c_str(), "");
    EXPECT_EQ(HIST_EntryCount(), HIST_CAPACITY);
    EXPECT_EQ(HIST_Entry(0)->command, "SAY " + std::to_string(HIST_CAPACITY + 4));
    EXPECT_EQ(HIST_Entry(HIST_CAPACITY - 1)->command, "SAY 5");
}

TEST_F(HistoryTest, BrowsingFindsEntriesContainingTheTypedTextIgnoringCase) {
    for (const char *c : {"Data.dump 0x100", "SAY hello", "data.LIST", "SAY bye"})
        HIST_AddEntry("T::", c, "");
    // "" matches all: older walks back to the oldest and stays there.
    EXPECT_STREQ(HIST_BrowseOlder(""), "SAY bye");
    EXPECT_STREQ(HIST_BrowseOlder("SAY bye"), "data.LIST");
    EXPECT_STREQ(HIST_BrowseOlder("data.LIST"), "SAY hello");
    EXPECT_STREQ(HIST_BrowseOlder("SAY hello"), "Data.dump 0x100");
    EXPECT_STREQ(HIST_BrowseOlder("Data.dump 0x100"), "Data.dump 0x100");
    EXPECT_STREQ(HIST_BrowseNewer("Data.dump 0x100"), "SAY hello");
    HIST_ResetBrowse();
    // The text typed before browsing filters, case-insensitive, and the newest end gives "".
    EXPECT_STREQ(HIST_BrowseOlder("DATA "), "data.LIST") << "the blank the line ends in is not part of it";
    EXPECT_STREQ(HIST_BrowseOlder("data.LIST"), "Data.dump 0x100");
    EXPECT_STREQ(HIST_BrowseNewer("Data.dump 0x100"), "data.LIST");
    EXPECT_STREQ(HIST_BrowseNewer("data.LIST"), "");
    HIST_ResetBrowse();
    EXPECT_STREQ(HIST_BrowseOlder("nothing like it"), "nothing like it") << "no match keeps the line";
    HIST_SetEnabled(false);
    EXPECT_EQ(HIST_BrowseOlder(""), nullptr);
}

TEST_F(HistoryTest, ExecutingAnEntryRunsItAsATypedLine) {
    ASSERT_EQ(CBF_ExecuteTypedLine("SAY first"), 1);
    ASSERT_EQ(CBF_ExecuteTypedLine("SAY second"), 1);
    g_said.clear();
    HIST_ExecuteEntry(1);
    HIST_ExecuteEntry(7); // beyond the history: nothing
    EXPECT_EQ(g_said, (std::vector<std::string>{"first"}));
    EXPECT_EQ(HIST_Entry(0)->command, "SAY first") << "re-running makes it the newest";
}

TEST_F(HistoryTest, RecordNamesTheDirectoryOnlyWhereItDiffers) {
    const std::string here = FILE_GetCurrentDirectory();
    HIST_AddEntry("B::", "SAY a", "/elsewhere/");
    HIST_AddEntry("B::", "cd.do /x/y.kph", "/elsewhere/");
    HIST_AddEntry("B::", "SAY b", here.c_str());
    std::vector<unsigned char> out(HIST_RecordSize());
    unsigned char *end = HIST_WriteHistoryRecord(out.data(), out.size());
    ASSERT_NE(end, nullptr);
    const std::string expect = std::string("[B::]SAY b") + '\0' + "[B::]cd.do /x/y.kph" + '\0' +
                               "[B::]SAY a (/elsewhere/)" + '\0' + '\0';
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), static_cast<std::size_t>(end - out.data())),
              expect);
    // Too little room drops the oldest entries whole instead of sending a cut one.
    std::vector<unsigned char> small(15);
    end = HIST_WriteHistoryRecord(small.data(), small.size());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(
        std::string(reinterpret_cast<char *>(small.data()), static_cast<std::size_t>(end - small.data())),
        std::string("[B::]SAY b") + '\0' + '\0');
}

} // namespace
