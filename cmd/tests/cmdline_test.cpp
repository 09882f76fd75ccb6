#include "cmd/cmdline.h"

#include "cmd/tests/cmd_fixture.h"

namespace {

std::vector<std::string> g_acted;

int Act(std::intptr_t value) {
    if (CBF_EndOfArguments())
        g_acted.push_back("act" + std::to_string(value));
    return 1;
}

#define LINE_CMD(name, longname, label, value)                                                               \
    { CBF_TYPECOMMAND, name, longname, label, value, Act, nullptr, nullptr }

CBF_entry groupTable[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, nullptr},
    {CBF_TYPESUBCOMMAND, "DU", "DUMP", "DUmp", 10, Act, nullptr, nullptr},
    {CBF_TYPESUBCOMMAND, "S", "SET", "Set", 11, Act, nullptr, nullptr},
    CBF_TEST_END,
};

CBF_entry root[] = {
    CBF_TEST_QUALIFIERS,
    LINE_CMD("DAS", "DASH", "DASH", 1),
    LINE_CMD("DAT", "DATE", "DATE", 2),
    LINE_CMD("GO", "GO", "Go", 3),
    LINE_CMD("LOCK", "LOCKED", "LOCKed", 4),
    {CBF_TYPEPRECOMMAND, "D", "DATA", "Data", CBF_TableRef(groupTable), nullptr, nullptr, nullptr},
    LINE_CMD("HID", "HIDDEN", "", 5),
    LINE_CMD("E1", "EXTRA1", "Extra1", 6),
    LINE_CMD("E2", "EXTRA2", "Extra2", 7),
    CBF_TEST_END,
};

class CmdLineTest : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        CBF_CommandLineReset();
        root[4].type = CBF_TYPECOMMAND | CBF_FLAGLOCKED;
        UseRoot(root);
        g_acted.clear();
    }
    void TearDown() override {
        CBF_CommandLineReset();
        CmdFixture::TearDown();
    }
    static std::string Edit() { return CBF_EditText(); }
    static std::vector<std::string> Labels(int n) {
        CBF_entry *slots[CBF_MAX_SOFTKEYS];
        CBF_SetSoftkeyCount(n);
        int count = CBF_BuildCurrentSoftkeys(slots);
        std::vector<std::string> labels;
        for (int i = 0; i < count; ++i)
            labels.push_back(std::string(slots[i]->softkey) + ((slots[i]->type & CBF_FLAGLOCKED) ? "!" : ""));
        return labels;
    }
};

TEST_F(CmdLineTest, TabListsCompletesAndCycles) {
    Type("Da");
    CBF_CompleteWord(false, false);
    EXPECT_EQ(CBF_CandidateText(), "DASH\nDATE\nData");
    EXPECT_EQ(Edit(), "Da");
    EXPECT_EQ(Shown(), "DASH  DATE  Data Da");
    // Tab again cycles; after the last the typed word comes back.
    for (const char *expected : {"DASH", "DATE", "Data", "Da", "DASH"}) {
        CBF_CompleteWord(false, true);
        EXPECT_EQ(Edit(), expected);
    }
    CBF_CompleteWord(true, true);
    EXPECT_EQ(Edit(), "Da");

    // A prefix that only one command has completes at once; locked and hidden ones are not offered.
    for (auto [typed, completed] : {std::pair{"dash", "DASH"}, {"G", "Go"}, {"LOC", "LOC"}, {"HI", "HI"}}) {
        CBF_CommandLineReset();
        Type(typed);
        CBF_CompleteWord(false, false);
        EXPECT_EQ(Edit(), completed) << typed;
    }
    // After a pre-command's dot its sub-commands are completed.
    Type("Data.d");
    CBF_CompleteWord(false, false);
    EXPECT_EQ(Edit(), "Data.DUmp");
}

TEST_F(CmdLineTest, SoftkeyBarPagesWithOtherAndPrevious) {
    Type("");

    std::vector<std::string> page = Labels(5);
    EXPECT_EQ(page, (std::vector<std::string>{"    T    ", "DASH", "DATE", "  other  ", "previous !"}));
    CBF_entry *slots[CBF_MAX_SOFTKEYS];
    int n = CBF_BuildCurrentSoftkeys(slots);
    EXPECT_EQ(CBF_PressSoftkey(4, slots, n), 0); // locked at the first level
    EXPECT_EQ(CBF_PressSoftkey(3, slots, n), 1);
    EXPECT_EQ(Labels(5), (std::vector<std::string>{"Go", "LOCKed!", "Data", "  other  ", "previous "}));
    n = CBF_BuildCurrentSoftkeys(slots);
    CBF_PressSoftkey(4, slots, n);
    EXPECT_EQ(Labels(5), page);
    // Enough slots: no "  other  ".
    EXPECT_EQ(Labels(12).size(), 12u);
    std::vector<std::string> full = Labels(12);
    EXPECT_EQ(full[7], "Extra2");
    EXPECT_EQ(full[8], "!"); // a blank slot
    EXPECT_EQ(full[11], "previous !");
}

TEST_F(CmdLineTest, PressingSoftkeysInsertsWordsAndRunsTheLine) {
    Type("");
    CBF_entry *slots[CBF_MAX_SOFTKEYS];
    CBF_SetSoftkeyCount(12);
    int n = CBF_BuildCurrentSoftkeys(slots);
    int data = -1;
    for (int i = 0; i < n; ++i)
        if (std::string(slots[i]->softkey) == "Data")
            data = i;
    ASSERT_GE(data, 0);
    EXPECT_EQ(CBF_PressSoftkey(data, slots, n), 1);
    EXPECT_EQ(Edit(), "Data.");
    n = CBF_BuildCurrentSoftkeys(slots);
    EXPECT_STREQ(slots[0]->softkey, "  [ok]   ");
    EXPECT_STREQ(slots[2]->softkey, "Set");
    CBF_PressSoftkey(2, slots, n);
    EXPECT_EQ(Edit(), "Data.Set ");
    n = CBF_BuildCurrentSoftkeys(slots);
    // The sub-command's own frame offers "[ok]" first once the command is complete.
    int ok = -1;
    for (int i = 0; i < n; ++i)
        if (CBF_EntryType(slots[i]) == CBF_TYPEOK)
            ok = i;
    ASSERT_GE(ok, 0);
    EXPECT_EQ(CBF_PressSoftkey(ok, slots, n), 2);
    EXPECT_EQ(g_acted, (std::vector<std::string>{"act11"}));
    EXPECT_EQ(CBF_EditCursor(), 3);
}

TEST(CmdLineText, PatternsAndContinuations) {
    struct Case {
        const char *pattern, *name;
        int result;
    } cases[] = {
        {"STR.LEN", "STRing.LENgth", 0},
        {"string.length", "STRing.LENgth", 0},
        {"S*.L?Ngth", "STRing.LENgth", 0},
        {"STR.LEX", "STRing.LENgth", 1},
        {"STRX", "STRing", 1},
        {"*", "anything", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CBF_MatchSoftkeyPattern(c.pattern, c.name), c.result) << c.pattern;
    char out[64];
    EXPECT_EQ(CBF_JoinContinuationLines(out, "PRINT \\\n\"a\" \\x\n"), 13u);
    EXPECT_STREQ(out, "PRINT \"a\" \\x\n");
}

} // namespace
