// The script debug configuration as commands see it, and the argument history its parameter
// field offers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd/tests/cmd_fixture.h"
#include "hostcmd/arghistory.h"
#include "hostcmd/pdebug.h"
#include "win/input/settings.h"

namespace {

std::vector<std::string> Entries(int list) {
    std::vector<std::string> out;
    for (int i = 0; i < HIST_ARGUMENT_ENTRIES; ++i)
        if (*HIST_ArgumentEntry(list, i))
            out.emplace_back(HIST_ArgumentEntry(list, i));
    return out;
}

class ArgumentHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { HIST_ResetArgumentLists(); }
    void TearDown() override { HIST_ResetArgumentLists(); }
};

TEST_F(ArgumentHistoryTest, RecordsNewestFirstWithoutRepeats) {
    for (const char *text : {"a", "b", "c", "a  \t", "", " ", "c"})
        HistoryList(HIST_LIST_PDEBUG, text);
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG), (std::vector<std::string>{"c", "a", "b"}))
        << "a repeated text moves to the front; blank texts only free the oldest slot";
    EXPECT_TRUE(Entries(HIST_LIST_HLL).empty()) << "the lists are separate";
    HistoryList(HIST_LIST_PDEBUG, "abcdef", 3);
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG)[0], "abc");
    HistoryList(HIST_LIST_PDEBUG, std::string(257, 'x').c_str());
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG).size(), 4u) << "a text longer than 256 characters is ignored";
    HistoryList(HIST_LIST_PDEBUG, std::string(256, 'y').c_str());
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG).size(), 5u);
    HistoryList(7, "nowhere");
    HistoryList(-1, "nowhere");
}

TEST_F(ArgumentHistoryTest, KeepsTheTenNewestAndTheOldestCopyOnce) {
    for (int i = 0; i < 12; ++i)
        HistoryList(HIST_LIST_PDEBUG, std::to_string(i).c_str());
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG),
              (std::vector<std::string>{"11", "10", "9", "8", "7", "6", "5", "4", "3", "2"}));
    HistoryList(HIST_LIST_PDEBUG, "2"); // the oldest: overwritten, so it ends up once
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG),
              (std::vector<std::string>{"2", "11", "10", "9", "8", "7", "6", "5", "4", "3"}));
}

TEST_F(ArgumentHistoryTest, AnEmptyTextFreesTheOldestSlot) {
    for (int i = 0; i < 10; ++i)
        HistoryList(HIST_LIST_HLL, std::to_string(i).c_str());
    HistoryList(HIST_LIST_HLL, "  ");
    EXPECT_EQ(Entries(HIST_LIST_HLL),
              (std::vector<std::string>{"9", "8", "7", "6", "5", "4", "3", "2", "1"}));
    char buffer[8];
    COM_HistoryGetHll(buffer, sizeof buffer, 0);
    EXPECT_STREQ(buffer, "") << "the newest slot holds the empty text";
    COM_HistoryGetHll(buffer, sizeof buffer, 1);
    EXPECT_STREQ(buffer, "9");
    COM_HistoryGetHll(buffer, sizeof buffer, 9);
    EXPECT_STREQ(buffer, "1");
    COM_HistoryGetHll(buffer, 2, 3);
    EXPECT_STREQ(buffer, "7");
}

TEST_F(ArgumentHistoryTest, AddressesAndRangesLeaveStringsOut) {
    COM_HistoryAddAddress("\"text\"");
    COM_HistoryAddRange("\"a--b\"");
    COM_HistoryAddAddress("D:0x10");
    COM_HistoryAddRange("0x0--0x1f");
    COM_HistoryAddHll("\"s\"");
    EXPECT_EQ(Entries(HIST_LIST_ADDRESS), std::vector<std::string>{"D:0x10"});
    EXPECT_EQ(Entries(HIST_LIST_RANGE), std::vector<std::string>{"0x0--0x1f"});
    EXPECT_EQ(Entries(HIST_LIST_HLL), std::vector<std::string>{"\"s\""});
    char buffer[16];
    COM_HistoryGetAddress(buffer, sizeof buffer, 0);
    EXPECT_STREQ(buffer, "D:0x10");
    COM_HistoryGetRange(buffer, sizeof buffer, 1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ArgumentHistoryTest, RecentListJoinsWithByteOneAsFarAsItFits) {
    char buffer[64];
    EXPECT_EQ(COM_HistoryJoin(buffer, sizeof buffer, HIST_LIST_PDEBUG), 0);
    EXPECT_STREQ(buffer, "");
    for (const char *text : {"one", "two", "three"})
        COM_HistoryAddPdebug(text);
    EXPECT_EQ(COM_HistoryJoin(buffer, sizeof buffer, HIST_LIST_PDEBUG), 13);
    EXPECT_EQ(std::string(buffer), "three\x01two\x01one");
    struct {
        int size;
        const char *text;
    } const cases[] = {
        {14, "three\x01two\x01one"}, // exactly the room the whole list needs
        {13, "three\x01two"},        // the last entry would reach the size
        {10, "three\x01two"},        {9, "three"}, {6, "three"}, {5, ""},
    };
    for (const auto &c : cases) {
        std::string room(static_cast<std::size_t>(c.size) + 8, '#');
        const int n = COM_HistoryJoin(room.data(), c.size, HIST_LIST_PDEBUG);
        EXPECT_EQ(std::string(room.c_str()), c.text) << c.size;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << c.size;
        EXPECT_EQ(room[static_cast<std::size_t>(c.size)], '#') << "nothing written past the size " << c.size;
    }
}

CBF_entry pdebugRoot[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    CBF_TEST_END,
};

class PdebugCommandTest : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        CFG_ResetScriptDebugConfig();
        HIST_ResetArgumentLists();
        pdebugRoot[1].next = CBF_TableRef(SETUP_CommandTable());
        UseRoot(pdebugRoot);
    }
    void TearDown() override {
        CFG_ResetScriptDebugConfig();
        HIST_ResetArgumentLists();
        CmdFixture::TearDown();
    }
    static std::string Run(const char *line) {
        return CBF_ExecuteCommandLine(line) == 1 ? "" : CBF_GetLastError();
    }
};

TEST_F(PdebugCommandTest, FreshOptionsRemoveScriptsAndUseAnExternalWindow) {
    const bool expected[CFG_PDEBUG_OPTIONS] = {true, false, false, true, false, false};
    for (int n = 0; n < CFG_PDEBUG_OPTIONS; ++n)
        EXPECT_EQ(CFG_ScriptDebugOption(n), expected[n]) << n;
    EXPECT_FALSE(CFG_ScriptDebugOption(6));
    EXPECT_FALSE(CFG_ScriptDebugOption(-1));
    EXPECT_STREQ(CFG_ScriptDebugParams(), "");
}

TEST_F(PdebugCommandTest, ScriptParamsTakeTheRestOfTheLineTrimmed) {
    EXPECT_EQ(Run("SETUP.PDEBUG.ScriptParams   a, \"b c\"  x  \t"), "");
    EXPECT_STREQ(CFG_ScriptDebugParams(), "a, \"b c\"  x");
    EXPECT_EQ(Run("SETUP.PDEBUG.SP second"), "");
    EXPECT_STREQ(CFG_ScriptDebugParams(), "second");
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG), (std::vector<std::string>{"second", "a, \"b c\"  x"}));
    EXPECT_EQ(Run(("SETUP.PDEBUG.SP " + std::string(300, 'p')).c_str()), "");
    EXPECT_EQ(std::string(CFG_ScriptDebugParams()), std::string(256, 'p')) << "cut to 256 characters";
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG)[0], std::string(256, 'p'));
    EXPECT_EQ(Run("SETUP.PDEBUG.SP"), "");
    EXPECT_STREQ(CFG_ScriptDebugParams(), "");
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG).size(), 3u) << "an empty text is not recorded";
}

TEST_F(PdebugCommandTest, TypingTheParametersChangesNothing) {
    EXPECT_EQ(Run("SETUP.PDEBUG.SP kept"), "");
    Type("SETUP.PDEBUG.SP typed");
    EXPECT_STREQ(CFG_ScriptDebugParams(), "kept");
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG).size(), 1u);
}

TEST_F(PdebugCommandTest, ResetRestoresTheDefaults) {
    ASSERT_EQ(Run("SETUP.PDEBUG.SP x y"), "");
    *CFG_ScriptDebugOptionByte(CFG_PDEBUG_TERM_SCRIPTS) = 0;
    *CFG_ScriptDebugOptionByte(CFG_PDEBUG_BLOCK_CLOSE) = 1;
    EXPECT_EQ(Run("SETUP.PDEBUG.RES extra"), "##cbf_nomorearg");
    EXPECT_STREQ(CFG_ScriptDebugParams(), "x y");
    EXPECT_EQ(Run("SETUP.PDEBUG.RESet"), "");
    EXPECT_STREQ(CFG_ScriptDebugParams(), "");
    EXPECT_TRUE(CFG_ScriptDebugOption(CFG_PDEBUG_TERM_SCRIPTS));
    EXPECT_FALSE(CFG_ScriptDebugOption(CFG_PDEBUG_BLOCK_CLOSE));
    EXPECT_EQ(Entries(HIST_LIST_PDEBUG).size(), 1u) << "the history outlives a reset";
    EXPECT_EQ(Run("SETUP.PDEBUG.NOSUCH"), "##cbf_invcomm");
}

} // namespace
