// Command execution through a test command table: both passes of every handler, abbreviations,
// hidden, disabled and locked commands, nested command strings, and errors by identifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/scan.h"
#include "cmd/tests/cmd_fixture.h"
#include "host/error.h"

namespace {

struct Record {
    std::vector<std::string> calls; // handler name and execute mode of every call
    std::vector<std::string> acted; // what the execute passes did
    int nestedResult = -1;
    bool nestedStackIntact = false;
    std::string nestedLineAfter;
} rec;

void Called(const char *name) {
    rec.calls.push_back(std::string(name) + ":" + std::to_string(CBF_GetExecuteMode()));
}

int Reset(std::intptr_t) {
    Called("reset");
    if (CBF_EndOfArguments()) {
        rec.acted.push_back("reset");
    }
    return 1;
}

// PRINT <text>...: every argument a string, double quotes quoting.
int Print(std::intptr_t) {
    Called("print");
    std::string out;
    char buffer[256];
    while (*CBF_GetScanPosition() != 0) {
        CBF_ScanStringEx("<text>", buffer, sizeof buffer, CBF_SCAN_DQUOTE);
        out += out.empty() ? "" : "|";
        out += buffer;
    }
    if (CBF_EndOfArguments()) {
        rec.acted.push_back("print " + out);
    }
    return 1;
}

int Nest(std::intptr_t) {
    Called("nest");
    char text[256];
    CBF_ScanStringEx("<line>", text, sizeof text, CBF_SCAN_DQUOTE | CBF_SCAN_REQUIRED);
    if (CBF_EndOfArguments()) {
        CbfParseFrame *top = CBF_GetTopFrame();
        CBF_entry *table = top->table;
        rec.nestedResult = CBF_ExecuteCommandLine(text);
        rec.nestedStackIntact = CBF_GetTopFrame() == top && top->table == table && CBF_GetExecuteMode() == 1;
        rec.nestedLineAfter = CBF_GetLineStart();
        rec.acted.push_back("nest");
    }
    return 1;
}

int Fail(std::intptr_t) {
    Called("fail");
    if (CBF_EndOfArguments()) {
        CBF_Error("##test_fail", {"one", "two"});
    }
    return 1;
}

int Repeat(std::intptr_t) {
    Called("repeat");
    if (CBF_EndOfArguments()) {
        if (CBF_GetRepeatCount() == 0) {
            CBF_SetRepeatCount(3);
        }
        rec.acted.push_back("repeat");
        if (rec.acted.size() == 5) {
            CBF_Error("##test_fail"); // ends the repetitions
        }
    }
    return 1;
}

// Runs itself until the parse stack is full.
int Recurse(std::intptr_t) {
    if (CBF_EndOfArguments()) {
        rec.nestedResult = CBF_ExecuteCommandLine("RECURSE");
        if (rec.nestedResult == 0 && rec.acted.empty()) {
            rec.acted.push_back(CBF_GetLastError());
        }
    }
    return 1;
}

int WinPrefix(std::intptr_t) {
    Called("win");
    rec.acted.push_back("win");
    return CBF_ExecuteCommandWord(nullptr);
}

int DataDump(std::intptr_t) {
    Called("dump");
    if (CBF_EndOfArguments()) {
        rec.acted.push_back("dump");
    }
    return 1;
}

int DataSet(std::intptr_t) {
    Called("set");
    if (CBF_EndOfArguments()) {
        rec.acted.push_back("set");
    }
    return 1;
}

#define CMD(type, name, longname, label, handler)                                                            \
    { type, name, longname, label, 0, handler, nullptr, "@(=)" name }

CBF_entry dataTable[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    CMD(CBF_TYPESUBCOMMAND, "DU", "DUMP", "DUmp", DataDump),
    CMD(CBF_TYPESUBCOMMAND, "S", "SET", "Set", DataSet),
    CBF_TEST_END,
};

CBF_entry noDefaultTable[] = {
    CMD(CBF_TYPESUBCOMMAND, "A", "ALPHA", "Alpha", DataSet),
    CBF_TEST_END,
};

CBF_entry root[] = {
    CBF_TEST_QUALIFIERS,
    CMD(CBF_TYPECOMMAND, "RES", "RESET", "RESet", Reset),
    CMD(CBF_TYPECOMMAND, "PR", "PRINT", "PRint", Print),
    CMD(CBF_TYPECOMMAND, "NEST", "NESTED", "NESTed", Nest),
    CMD(CBF_TYPECOMMAND, "FAIL", "FAIL", "FAIL", Fail),
    CMD(CBF_TYPECOMMAND, "REP", "REPEAT", "REPeat", Repeat),
    CMD(CBF_TYPECOMMAND, "RECURSE", "RECURSE", "RECURSE", Recurse),
    CMD(CBF_TYPECOMMAND | CBF_FLAGLOCKED, "LOCK", "LOCKED", "LOCKed", Reset),
    CMD(CBF_TYPECOMMAND | CBF_FLAGDISABLED, "DIS", "DISABLED", "DISabled", Reset),
    CMD(CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "HID", "HIDDEN", "", Reset),
    CMD(CBF_TYPEPREFIX, "W", "WIN", "Win", WinPrefix),
    {CBF_TYPEPRECOMMAND, "D", "DATA", "Data", reinterpret_cast<std::intptr_t>(dataTable), nullptr, nullptr,
     "@(=)data"},
    {CBF_TYPEPRECOMMAND, "ND", "NODEFAULT", "NoDefault", reinterpret_cast<std::intptr_t>(noDefaultTable),
     nullptr, nullptr, nullptr},
    CBF_TEST_END,
};

class ExecuteTest : public CmdFixture {
protected:
    void SetUp() override {
        CmdFixture::SetUp();
        rec = Record{};
        UseRoot(root);
    }
};

struct RunCase {
    const char *line;
    int result;
    const char *error; // identifier of the failed line, "" when it succeeded
    std::vector<std::string> acted;
};

TEST_F(ExecuteTest, CommandStringsRunTheirHandlersOrFailWithAnIdentifier) {
    static const std::string longComment = ";" + std::string(100, 'x');
    const RunCase cases[] = {
        {"RES", 1, "", {"reset"}},
        {"reset", 1, "", {"reset"}},
        {"RESET ", 1, "", {"reset"}},
        {"RESE", 0, "##cbf_invcomm", {}},
        {"BOGUS", 0, "##cbf_invcomm", {}},
        {"LOCK", 0, "##cbf_lockcomm", {}},
        {"DIS", 0, "##cbf_invcomm", {}},
        {"HIDDEN", 1, "", {"reset"}},
        {"RES extra", 0, "##cbf_nomorearg", {}},
        {"PRINT a \"b c\"", 1, "", {"print a|b c"}},
        {"print", 1, "", {"print "}},
        {"Data.Set", 1, "", {"set"}},
        {"D.DU", 1, "", {"dump"}},
        {"DATA", 1, "", {"dump"}},
        {"DATA.", 1, "", {"dump"}}, // the dot at the end counts as the end of the word
        {"DATA. ", 1, "", {"dump"}},
        {"DATA.BOGUS", 0, "##cbf_invcomm", {}},
        {"NODEFAULT", 0, "##cbf_needsubcmd", {}},
        {"W.RES", 1, "", {"win", "reset"}},
        {"T::RES", 1, "", {"reset"}},
        {"; a comment", 1, "", {}},
        {"// a comment", 1, "", {}},
        {longComment.c_str(), 1, "", {}},
        {"", 1, "", {}},
        {"FAIL", 0, "##test_fail", {}},
        {"&x", 0, "##cbf_invcomm", {}},
        {"&", 0, "##cbf_invcomm", {}},
        {"B::RES", 0, "##cbf_invcomm", {}}, // this context knows no device "B"
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.line);
        rec = Record{};
        EXPECT_EQ(CBF_ExecuteCommandLine(c.line), c.result);
        EXPECT_EQ(rec.acted, c.acted);
        if (c.result == 0) {
            EXPECT_STREQ(CBF_GetLastError(), c.error);
            EXPECT_EQ(Shown(), c.error);
        }
        EXPECT_EQ(CBF_GetExecuteMode(), 0);
    }
}

TEST_F(ExecuteTest, ErrorsCarryTheirPositionAndInserts) {
    const struct {
        const char *line;
        int position; // offset in "T::" + line
    } cases[] = {
        {"BOGUS", 3},
        {"RES   BOGUS", 9},
        {"DATA.BOGUS", 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CBF_ExecuteTypedLine(c.line), 0);
        EXPECT_EQ(CBF_GetErrorPosition(), c.position);
        EXPECT_EQ(CBF_EditCursor(), c.position) << "the cursor goes to the error";
    }
    EXPECT_EQ(CBF_ExecuteCommandLine("FAIL"), 0);
    EXPECT_EQ(CBF_GetLastErrorInserts(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ExecuteTest, WordsUpTo63CharactersAreAcceptedLongerOnesRefused) {
    EXPECT_EQ(CBF_ExecuteCommandLine(std::string(63, 'X').c_str()), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_invcomm");
    EXPECT_EQ(CBF_ExecuteTypedLine(std::string(64, 'X').c_str()), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_toolongspec");
    EXPECT_EQ(CBF_GetErrorPosition(), 3) << "at the word start";
}

TEST_F(ExecuteTest, OverlongLinesAreRefusedWithAWarning) {
    std::string text = "; " + std::string(4199 - 3 - 2, 'a'); // prompt + text = 4199
    EXPECT_EQ(CBF_ExecuteCommandLine(text.c_str()), 0);
    EXPECT_STREQ(CBF_GetLastError(), "#cbf_linetoolong");
    EXPECT_TRUE(rec.calls.empty());
    text.pop_back();
    EXPECT_EQ(CBF_ExecuteCommandLine(text.c_str()), 1);
    EXPECT_EQ(CBF_ExecuteRemoteLine(std::string(5000, 'a').c_str(), 0), 0);
}

TEST_F(ExecuteTest, TypingPassRunsTheSameHandlersWithoutActingAndStopsSilently) {
    const struct {
        const char *text;
        int cursor;
        std::vector<std::string> calls;
        CBF_entry *topTable; // the table the typing pass left on top
    } cases[] = {
        {"RES", -1, {}, root}, // still inside the word
        {"RES ", -1, {"reset:0"}, CBF_OkTable()},
        {"RES extra", -1, {"reset:0"}, CBF_OkTable()}, // no "##cbf_nomorearg" while typing
        {"PRINT a b", 5, {}, root},                    // right of the cursor is ignored
        {"PRINT a", 99, {"print:0"}, CBF_OkTable()},   // cursor behind the end: a blank follows
        {"Data.du", -1, {}, dataTable},
        {"Data.", -1, {}, dataTable},
        {"&x", -1, {}, root},
        {"T::", -1, {}, root},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        rec = Record{};
        EXPECT_EQ(Type(c.text, c.cursor), 1);
        EXPECT_FALSE(CBF_GetErrorFlag());
        EXPECT_TRUE(rec.acted.empty());
        ASSERT_NE(CBF_GetSnapshotTop(), nullptr);
        EXPECT_EQ(CBF_GetSnapshotTop()->table, c.topTable);
        if (!c.calls.empty()) {
            EXPECT_EQ(rec.calls.front(), c.calls.front());
        }
    }
}

TEST_F(ExecuteTest, TypingPassOfAnUnknownWordReportsItAtTheWord) {
    EXPECT_EQ(Type("BOGUS "), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_invcomm");
    EXPECT_EQ(CBF_GetErrorPosition(), 3);
    EXPECT_EQ(Shown(), "##cbf_invcomm");
}

TEST_F(ExecuteTest, TypedLineRunsAsTheUsersOwnLineAndLeavesTheTopLevelOffered) {
    EXPECT_EQ(CBF_ExecuteTypedLine("PRINT x"), 1);
    EXPECT_EQ(rec.acted, (std::vector<std::string>{"print x"}));
    EXPECT_EQ(CBF_EditText(), "");
    EXPECT_EQ(CBF_GetMessageMode(), 1);
    EXPECT_EQ(CBF_ExecuteTypedLine("T::RES"), 1) << "a text with the prompt is not prefixed twice";
    EXPECT_EQ(CBF_ExecuteTypedLine("BOGUS"), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_invcomm");
    EXPECT_EQ(CBF_ExecuteTypedLine("RES"), 1) << "the next line runs normally";
}

TEST_F(ExecuteTest, NestedLineFailureReturnsZeroToAHandlerThatGoesOn) {
    EXPECT_EQ(CBF_ExecuteCommandLine("NEST \"BOGUS\""), 1);
    EXPECT_EQ(rec.nestedResult, 0);
    EXPECT_TRUE(rec.nestedStackIntact);
    EXPECT_EQ(rec.nestedLineAfter, "T::NEST \"BOGUS\"") << "the caller's line is back";
    EXPECT_EQ(rec.acted, (std::vector<std::string>{"nest"}));
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_invcomm") << "the caller can read why";

    rec = Record{};
    EXPECT_EQ(CBF_ExecuteCommandLine("NEST \"NEST RES\""), 1);
    EXPECT_EQ(rec.acted, (std::vector<std::string>{"reset", "nest", "nest"}));
    EXPECT_EQ(rec.nestedResult, 1);
    EXPECT_EQ(CBF_GetTopFrame(), CBF_GetBaseFrame());
}

TEST_F(ExecuteTest, EndlessNestingEndsWithAStackOverflowNotACrash) {
    EXPECT_EQ(CBF_ExecuteCommandLine("RECURSE"), 1);
    EXPECT_EQ(rec.acted, std::vector<std::string>{"#cbf_stackov"});
    EXPECT_EQ(CBF_GetTopFrame(), CBF_GetBaseFrame());
    EXPECT_EQ(CBF_ExecuteCommandLine("RES"), 1) << "the next command runs normally";
}

TEST_F(ExecuteTest, CheckCommandTextReportsTheErrorKindAndRestoresTheLine) {
    const struct {
        const char *text;
        int kind;
    } cases[] = {
        {"RES", 0}, {"PRINT", 0}, {"Data", 0}, {"BOGUS", 4}, {"NODEFAULT", 1}, {"LOCK", 4},
    };
    ASSERT_EQ(CBF_ExecuteCommandLine("RES"), 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CBF_CheckCommandText(c.text), c.kind);
        EXPECT_FALSE(CBF_GetErrorFlag());
        EXPECT_STREQ(CBF_GetLastError(), "");
    }
    EXPECT_EQ(Shown(), "") << "the check is quiet";
    std::int64_t result = -1;
    EXPECT_FALSE(CBF_FunctionCommandAvailable(&result, "anything")) << "no result in the typing pass";
}

TEST_F(ExecuteTest, DisabledDefaultIsKindTwoLockedDefaultKindThree) {
    dataTable[1].type |= CBF_FLAGDISABLED;
    EXPECT_EQ(CBF_CheckCommandText("DATA"), 2);
    dataTable[1].type = CBF_TYPESUBCOMMAND | CBF_FLAGLOCKED;
    EXPECT_EQ(CBF_CheckCommandText("DATA"), 3);
    EXPECT_EQ(CBF_ExecuteCommandLine("DATA"), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_lockcomm");
    dataTable[1].type = CBF_TYPESUBCOMMAND;
}

TEST_F(ExecuteTest, RepeatCountRunsTheLineAgainUntilAnErrorEndsIt) {
    EXPECT_EQ(CBF_ExecuteCommandLine("REPEAT"), 1);
    EXPECT_EQ(rec.acted.size(), 3u);
    rec.acted = {"a", "b"};
    EXPECT_EQ(CBF_ExecuteCommandLine("REPEAT"), 0) << "the third run fails";
    EXPECT_EQ(rec.acted.size(), 5u);
}

TEST_F(ExecuteTest, ErrorTrapsNestAndCountForeignUnwindsAsFailures) {
    struct Probe {
        static void Inner(void *) { CBF_Error("##inner"); }
        static void Outer(void *out) {
            bool inner = CBF_CallWithErrorTrap(Inner, nullptr);
            *static_cast<bool *>(out) = inner;
        }
        static void Foreign(void *) { throw HostErrorUnwind("#file_error"); }
    };
    bool innerResult = true;
    CBF_SetMessageMode(3);
    EXPECT_TRUE(CBF_CallWithErrorTrap(Probe::Outer, &innerResult));
    EXPECT_FALSE(innerResult);
    CBF_Reset();
    CBF_SetMessageMode(3);
    EXPECT_FALSE(CBF_CallWithErrorTrap(Probe::Foreign, nullptr));
    EXPECT_TRUE(CBF_GetErrorFlag());
    EXPECT_STREQ(CBF_GetLastError(), "#file_error");
    EXPECT_THROW(CBF_Error("##outside"), HostErrorUnwind) << "without a trap the main loop's catches it";
}

TEST_F(ExecuteTest, MessageModeThreeSuppressesReporting) {
    CBF_SetMessageMode(3);
    CBF_SetScanPosition(CBF_GetLineBuffer());
    EXPECT_FALSE(CBF_CallWithErrorTrap([](void *) { CBF_ErrorInvalidValue(); }, nullptr));
    EXPECT_STREQ(CBF_GetLastError(), "##cbf_invval");
    EXPECT_EQ(Shown(), "");
}

TEST_F(ExecuteTest, RejectTopNameRefusesTheTopWindowNames) {
    const struct {
        const char *text;
        bool refused;
    } cases[] = {{"TOP", true},   {"top", true},   {"WinTOP", true},   {"WTOP", true}, {"wintop", true},
                 {"WITOP", true}, {"TOPS", false}, {"WINTOPX", false}, {"MAIN", false}};
    CBF_SetMessageMode(3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = CBF_CallWithErrorTrap([](void *t) { CBF_RejectTopName(static_cast<const char *>(t)); },
                                        const_cast<char *>(c.text));
        EXPECT_EQ(!ok, c.refused);
    }
}

} // namespace
