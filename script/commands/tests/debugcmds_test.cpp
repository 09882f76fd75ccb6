// Script debugging: stepping, skipping, the script window's lines and commands, the expression
// extent under the pointer and the frame counts.
#include "script/commands/debugcmds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/commands/tests/mac_fixture.h"
#include "script/pbreak.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

class ScriptDebug : public MacFixture {
protected:
    void SetUp() override {
        MacFixture::SetUp();
        KEL_ResetBreakpointState();
        KEL_ResetDebugCommands();
        WIN_ResetWindowList();
        WIN_ResetSink();
        WIN_SetScreenSize(200, 80);
    }
    void TearDown() override {
        WIN_ResetWindowList();
        WIN_ResetSink();
        KEL_ResetBreakpointState();
        MacFixture::TearDown();
    }
    // The 1-based number of the line the top frame executes next (what __LINE__() answers).
    static int NextLine() {
        const KelStackFrame *top = KEL_GetCurrentFrame();
        return top->currentLine && top->firstLine ? static_cast<int>(top->currentLine - top->firstLine) + 1
                                                  : 0;
    }
    // Executes a command typed by the user and lets the script run until it stops again.
    static std::string Typed(const char *line) {
        if (CBF_ExecuteTypedLine(line) != 1)
            return CBF_GetLastError();
        return KEL_IsRunning() ? Step() : "";
    }
    static constexpr const char *kScript = "PRINT \"a\"\n"     // 1
                                           "STOP\n"            // 2
                                           "GOSUB sub\n"       // 3
                                           "PRINT \"b\"\n"     // 4
                                           "ENDDO\n"           // 5
                                           "sub:\n"            // 6
                                           "  PRINT \"in\"\n"  // 7
                                           "  (\n"             // 8
                                           "    PRINT \"x\"\n" // 9
                                           "  )\n"             // 10
                                           "  RETURN\n";       // 11
};

TEST_F(ScriptDebug, StepIntoOutOfAndOverASubroutine) {
    ASSERT_EQ(Run(kScript), "");
    ASSERT_EQ(NextLine(), 3);
    EXPECT_EQ(Typed("PSTEP"), "");
    EXPECT_EQ(NextLine(), 7) << "a single step enters the subroutine";
    EXPECT_EQ(StackDepth(), 2);
    EXPECT_EQ(Typed("PSTEP"), "");
    EXPECT_EQ(Area().back(), "in");
    EXPECT_EQ(Typed("PSTEP"), "");
    EXPECT_EQ(NextLine(), 9) << "the block's first line";
    EXPECT_EQ(StackDepth(), 3);
    EXPECT_EQ(Typed("PSTEPOUT"), "");
    EXPECT_EQ(StackDepth(), 1) << "out of the block and the subroutine";
    EXPECT_EQ(NextLine(), 4) << "the line after the GOSUB";
    EXPECT_EQ(Area().back(), "x");

    EXPECT_EQ(CBF_ExecuteCommandLine("END"), 1);
    ASSERT_EQ(Run(kScript), "");
    EXPECT_EQ(Typed("PSTEPOVER"), "");
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_EQ(NextLine(), 4) << "step over runs the whole subroutine";
    EXPECT_EQ(Area().back(), "x");
    EXPECT_EQ(Typed("PSTEP"), "");
    EXPECT_EQ(Area().back(), "b");
    EXPECT_EQ(Typed("PSTEP"), "");
    EXPECT_EQ(StackDepth(), 0) << "ENDDO ends the script";
    EXPECT_EQ(KEL_GetStepState(), 0);
}

TEST_F(ScriptDebug, EncryptedFramesAreSteppedOutOfUnlessEnabled) {
    ASSERT_EQ(Run(kScript), "");
    ASSERT_EQ(Typed("PSTEP"), "");
    ASSERT_EQ(StackDepth(), 2);
    KEL_GetCurrentFrame()->encrypted = 1;
    EXPECT_EQ(Typed("PSTEP"), "");
    EXPECT_EQ(StackDepth(), 1) << "the step leaves the encrypted frame";
    EXPECT_EQ(NextLine(), 4);

    EXPECT_EQ(CBF_ExecuteCommandLine("END"), 1);
    ASSERT_EQ(Run(kScript), "");
    ASSERT_EQ(Typed("PSTEP"), "");
    KEL_GetCurrentFrame()->encrypted = 1;
    KEL_SetBreakpointLock(2, 1);
    EXPECT_EQ(Typed("PSTEP"), "");
    EXPECT_EQ(StackDepth(), 2) << "with stepping in encrypted programs on, one line";
    EXPECT_EQ(NextLine(), 8);
}

TEST_F(ScriptDebug, StepCommandsWithoutAScript) {
    EXPECT_EQ(Typed("PSTEPOVER"), "#kel_notrun");
    EXPECT_EQ(Typed("PSTEPOUT"), "#kel_notrun");
    ASSERT_EQ(CBF_ExecuteCommandLine("PSTEP"), 1);
    EXPECT_STREQ(WIN_MessageState().text, "single step mode");
    EXPECT_EQ(KEL_GetStepState(), 1);
    // A script started now waits at its first line.
    const std::string file = Write("s.kph", "; comment\nPRINT \"s\"\n");
    ASSERT_EQ(CBF_ExecuteCommandLine(("DO \"" + file + "\"").c_str()), 1);
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_EQ(NextLine(), 2);
    EXPECT_EQ(CBF_ExecuteCommandLine("END"), 1);
    EXPECT_EQ(KEL_GetStepState(), 0) << "the loaded script took the single step";
    ASSERT_EQ(CBF_ExecuteCommandLine("PSTEP"), 1);
    EXPECT_STREQ(WIN_MessageState().text, "single step mode");
    ASSERT_EQ(CBF_ExecuteCommandLine("PSTEP"), 1);
    EXPECT_STREQ(WIN_MessageState().text, "run mode");
    EXPECT_EQ(KEL_GetStepState(), 0);
}

TEST_F(ScriptDebug, PstepWithAFileLoadsItStoppedAtItsFirstLine) {
    const std::string file = Write("p.kph", "\nPRINT \"p1\"\nPRINT \"p2\"\n");
    ASSERT_EQ(CBF_ExecuteCommandLine(("PSTEP \"" + file + "\" one two").c_str()), 1);
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_EQ(StackDepth(), 1);
    EXPECT_EQ(NextLine(), 2);
    EXPECT_STREQ(KEL_GetCurrentFrame()->commandName, "PSTEP");
    EXPECT_STREQ(KEL_GetCurrentFrame()->passedArgs, "one two");
    EXPECT_NE(WIN_FindByTag(KEL_PSTEP_WINDOW_TAG), nullptr) << "the script window opens";
    EXPECT_EQ(Typed("PSTEP"), "");
    EXPECT_EQ(Area().back(), "p1");
}

TEST_F(ScriptDebug, SkipPassesLinesAndBlocksButNotABlockEnd) {
    ASSERT_EQ(Run("STOP\n"
                  "PRINT \"skipped\"\n"
                  "(\n"
                  "  PRINT \"skipped block\"\n"
                  ")\n"
                  "PRINT \"run\"\n"
                  "(\n"
                  "  STOP\n"
                  ")\n"
                  "PRINT \"end\"\n"),
              "");
    EXPECT_EQ(Typed("PSKIP"), "");
    EXPECT_EQ(NextLine(), 3);
    EXPECT_EQ(Typed("PSKIP"), "");
    EXPECT_EQ(NextLine(), 6) << "the whole block is passed";
    EXPECT_EQ(Typed("CONTinue"), "");
    EXPECT_EQ(Area().back(), "run");
    EXPECT_EQ(NextLine(), 9);
    EXPECT_EQ(Typed("PSKIP"), "#kel_nest");
    EXPECT_EQ(NextLine(), 9);
    EXPECT_EQ(Typed("CONTinue"), "");
    EXPECT_EQ(Area().back(), "end");
}

TEST_F(ScriptDebug, PlistTargetsMustLieInTheTopFrame) {
    const std::string inner = Write("inner.kph", "STOP\nPRINT \"i\"\n");
    ASSERT_EQ(Run("outer:\nDO \"" + inner + "\"\nhere: PRINT \"h\"\n"), "");
    ASSERT_EQ(StackDepth(), 2);
    EXPECT_EQ(Typed("PLIST outer"), "#kel_labnloc");
    EXPECT_EQ(Typed("PLIST 2."), "");
    WinRecord *w = WIN_FindByTag(KEL_PLIST_WINDOW_TAG);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->viewState[1], 1) << "the given line is shown first";
}

// The window's left pane and body as text (guides and brackets as '|', '+', '`').
std::vector<std::string> WindowText(WinRecord *w) {
    std::vector<std::string> text;
    for (int row = w->fixedLines; row - w->fixedLines < w->dataLines && row < w->bufferHeight; ++row) {
        std::string line;
        for (int column = 0; column < w->bufferWidth; ++column) {
            const std::uint32_t code = w->cells[row * w->bufferWidth + column].code;
            line += code == 0x2502             ? '|'
                    : code == 0x250C           ? '+'
                    : code == 0x2514           ? '`'
                    : code >= 32 && code < 127 ? static_cast<char>(code)
                                               : ' ';
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text.push_back(line);
    }
    return text;
}

TEST_F(ScriptDebug, ScriptWindowShowsLinesBlocksCurrentLineAndBreakpoints) {
    ASSERT_EQ(Run("PRINT 1 ; note\nSTOP\n(\n  PRINT 2\n)\n"), "");
    WinRecord *w = KEL_OpenScriptWindow(-1, true);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(CBF_ExecuteCommandLine("PBREAK.Set 4."), 1) << CBF_GetLastError();
    WIN_SetCurrentWindow(w);
    EXPECT_EQ(KEL_ScriptWindowUpdate(w), 1);
    const std::vector<std::string> text = WindowText(w);
    ASSERT_GE(text.size(), 5u);
    EXPECT_EQ(text[0], "             1 PRINT 1 ; note");
    EXPECT_EQ(text[1], "             2 STOP");
    EXPECT_EQ(text[2], "(+     >     3 (");
    EXPECT_EQ(text[3], " |           4*  PRINT 2");
    EXPECT_EQ(text[4], ")`           5 )");
    // Comments are drawn in their own colour.
    const WinCell *row0 = w->cells + w->fixedLines * w->bufferWidth + w->fixedColumns;
    EXPECT_NE(row0[0].attribute, row0[8].attribute);

    EXPECT_EQ(CBF_ExecuteCommandLine("END"), 1);
    EXPECT_EQ(KEL_ScriptWindowUpdate(w), 1);
    EXPECT_EQ(WindowText(w)[0].substr(15), "no script loaded");
}

TEST_F(ScriptDebug, CommandsForThePickedLine) {
    ASSERT_EQ(Run("STOP\nPRINT 1\nPRINT 2 \\\n  3\n"), "");
    WinRecord *w = KEL_OpenScriptWindow(-1, true);
    ASSERT_NE(w, nullptr);
    const std::string file = KEL_GetScriptName();
    EXPECT_EQ(KEL_ScriptCommandText(w, "PBREAK", 13), "") << "nothing picked";
    KEL_ScriptWindowPickLine(w, 3); // the continuation part belongs to line 3
    struct Case {
        const char *word;
        std::uint32_t flags;
        std::string text;
    } const cases[] = {
        {"PBREAK", 13, "PBREAK.S 3. " + file},
        {"CONT", 5, "CONT 3. " + file},
        {"GOTONE", 6, "GOTONE 3."},
        {"PBREAK", 0x2C, "PBREAK.S " + file + " 3. /DIALOG"},
        {"PBREAK", 0x215, "PBREAK.S 3. " + file + " /DIS"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KEL_ScriptCommandText(w, c.word, c.flags), c.text) << c.flags;
    ASSERT_EQ(KEL_ScriptCommand(w, "PBREAK", 13), 1) << CBF_GetLastError();
    ASSERT_NE(KEL_FindBreakpointAtLine(KEL_GetCurrentFrame(), 2), nullptr);
    EXPECT_EQ(KEL_ScriptCommandText(w, "PBREAK", 13), "PBREAK.D 3. " + file) << "a second toggle deletes";
    EXPECT_EQ(KEL_ScriptCommandText(w, "PBREAK", 0x215), "PBREAK.DIS 3. " + file);
    EXPECT_EQ(KEL_ScriptCommandText(w, "PBREAK", 0x115), "PBREAK.EN 3. " + file);
}

TEST(ExpressionExtent, ItemUnderTheColumn) {
    struct Case {
        const char *line;
        int column;
        int found;
        const char *item;
    } const cases[] = {
        {"PRINT &name rest", 8, 1, "&name"},
        {"V.ASSIGN ptr->next.value = 1", 13, 1, "ptr->next.value"},
        {"V x[i+1] y", 3, 1, "x[i+1]"},
        {"V x[i+1] y", 7, 1, "x[i+1]"},
        {"PRINT STRing.LENgth(\"ab\") 1", 8, 1, "STRing.LENgth(\"ab\")"},
        {"PRINT f(g(1)) x", 12, 1, "f(g(1))"},
        {"V a::b x", 3, 1, "a::b"},
        {"V *p x", 3, 1, "*p"},
        {"PRINT 1 + 2", 8, 0, ""},
        {"short", 9, 0, ""},
        {"short", -1, 0, ""},
    };
    for (const Case &c : cases) {
        int start = -1, end = -1;
        EXPECT_EQ(KEL_FindExpressionExtent(c.line, c.column, &start, &end), c.found)
            << c.line << " @" << c.column;
        if (c.found) {
            EXPECT_EQ(std::string(c.line).substr(start, end - start + 1), c.item) << c.line;
        }
    }
}

TEST_F(ScriptDebug, FrameCountsByMode) {
    ASSERT_EQ(Run("GOSUB s\nENDDO\ns:\n  (\n    IF 1==1\n    (\n      STOP\n    )\n  )\n"), "");
    // base, script 2, GOSUB 5, block 7, IF 14, block 7
    ASSERT_EQ(StackDepth(), 5);
    EXPECT_EQ(KEL_CountFrames(0), 1);
    EXPECT_EQ(KEL_CountFrames(1), 2);
    EXPECT_EQ(KEL_CountFrames(2), 4) << "the IF frame directly above a block does not count";
    KEL_GetBaseFrame()[1].encrypted = 1;
    EXPECT_EQ(KEL_CountFrames(0), 0);
}

} // namespace
