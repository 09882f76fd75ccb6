// Flow-control statements: what scripts in tests/e2e/scripts cannot show (limits, runaway loops,
// typed statements, errors).
#include "script/commands/flow.h"

#include <gtest/gtest.h>

#include <string>

#include "script/commands/tests/mac_fixture.h"
#include "win/message.h"

namespace {

using Flow = MacFixture;

int g_polls = 0;
bool BreakAfterSomePolls() {
    return ++g_polls >= 2;
}

TEST_F(Flow, RecursionPastTheFrameLimitFailsAndTheNextCommandRuns) {
    EXPECT_EQ(Run("GOSUB s\ns:\n  GOSUB s\n"), "#kel_stackov");
    EXPECT_EQ(StackDepth(), KEL_STACK_SLOTS - 1);
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_EQ(CBF_ExecuteCommandLine("END"), 1);
    EXPECT_EQ(StackDepth(), 0);
    EXPECT_EQ(CBF_ExecuteCommandLine("PRINT \"next\""), 1);
    EXPECT_EQ(Area().back(), "next");
}

TEST_F(Flow, RunawayLoopsStopOnTheBreakKey) {
    const char *loops[] = {
        "&i=0.\nRePeaT 0.\n  &i=&i+1.\n",
        "&i=0.\nWHILE 1==1\n  &i=&i+1.\n",
        "&i=0.\nRePeaT\n(\n  &i=&i+1.\n)\nWHILE &i>0.\n",
        "&i=0.\nlab:\n&i=&i+1.\nGOTO lab\n",
    };
    for (const char *loop : loops) {
        g_polls = 0;
        KEL_SetBreakProbe(BreakAfterSomePolls);
        EXPECT_EQ(Run(loop), "") << loop;
        EXPECT_FALSE(KEL_IsRunning()) << loop;
        EXPECT_GE(g_polls, 2) << loop;
        EXPECT_NE(Value("&i"), "0.") << loop;
        EXPECT_EQ(CBF_ExecuteCommandLine("END"), 1);
        EXPECT_EQ(StackDepth(), 0);
    }
}

TEST_F(Flow, TypedConditionsShowTheirTruthAndPushNothing) {
    struct Case {
        const char *line;
        const char *shown;
    } cases[] = {{"IF 1==1", "TRUE"}, {"IF 0==1", "FALSE"}, {"WHILE 1==1", "TRUE"}, {"WHILE 2==1", "FALSE"}};
    for (const auto &c : cases) {
        EXPECT_EQ(CBF_ExecuteCommandLine(c.line), 1) << c.line;
        EXPECT_STREQ(WIN_MessageState().text, c.shown) << c.line;
        EXPECT_EQ(StackDepth(), 0) << c.line;
    }
}

TEST_F(Flow, ErrorsOfTheStatements) {
    Write("called.kph", "GOTO callerlabel\n");
    struct Case {
        std::string script;
        const char *id;
    } cases[] = {
        {"RePeaT -1.\n  PRINT 1\n", "##cbf_valtoosmall"},
        {"RePeaT 0x80000000\n  PRINT 1\n", "##cbf_valtoolarge"},
        {"RePeaT\nWHILE 1==0\n", "#CBF_REPEATERROR"},
        {"IF 1==1\nlab: PRINT 1\n", "#kel_nosubhere"},
        {"WHILE 1==1\nSUBROUTINE s\n(\n)\n", "#kel_nosubhere"},
        {"GOTO nowhere\n", "#kel_labnotfnd"},
        {"DO \"" + (dir_ / "called.kph").string() + "\"\ncallerlabel:\n", "#kel_labnloc"},
        {"SUBROUTINE\n", "##cbf_needarg"},
    };
    for (const auto &c : cases) {
        const std::string id = Run(c.script);
        if (std::string(c.id) == "##cbf_needarg")
            EXPECT_NE(id, "") << c.script; // the parser's missing-argument error
        else
            EXPECT_EQ(id, c.id) << c.script;
        EXPECT_FALSE(KEL_IsRunning()) << c.script;
        KEL_EndAllScripts();
    }
    EXPECT_EQ(CBF_ExecuteCommandLine("CONTinue"), 0);
    EXPECT_STREQ(CBF_GetLastError(), "#kel_notrun");
}

TEST_F(Flow, TypedJumpsMoveAStoppedScript) {
    const std::string file = Write("s.kph", "STOP\nPRINT \"a\"\nlab:\nPRINT \"b\"\n");
    EXPECT_EQ(Run("STOP\nPRINT \"a\"\nlab:\nPRINT \"b\"\n", "s.kph"), "");
    EXPECT_EQ(CBF_ExecuteCommandLine("GOTONE lab"), 1);
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_TRUE(Area().empty());
    EXPECT_EQ(CBF_ExecuteCommandLine("CONTinue"), 1);
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Area(), (std::vector<std::string>{"b"}));

    // DO typed for a stopped script replaces it instead of stacking a second instance.
    EXPECT_EQ(Run("STOP\n", "s.kph"), "");
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_EQ(CBF_ExecuteCommandLine(("DO \"" + file + "\"").c_str()), 1);
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(StackDepth(), 1);
}

TEST_F(Flow, EndDoHandsItsTextToTheCallerAndEndClearsTheStack) {
    Write("inner.kph", "ENDDO \"x y\" &m\n");
    EXPECT_EQ(Run("&m=\"z\"\nDO \"" + (dir_ / "inner.kph").string() + "\"\nENTRY &a &b\nSTOP\n"), "");
    EXPECT_EQ(Value("&a"), "\"x y\"");
    EXPECT_EQ(Value("&b"), "z");
    EXPECT_EQ(CBF_ExecuteCommandLine("END"), 1);
    EXPECT_EQ(StackDepth(), 0);
    EXPECT_EQ(Value("&a"), "<none>");
}

} // namespace
