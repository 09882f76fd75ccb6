// Script loading: the line scanner, labels, jumps and loading files.
#include "script/loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/tests/cmd_fixture.h"
#include "script/commands.h"
#include "script/stack.h"
#include "script/tests/kel_fixture.h"
#include "win/input/area.h"

namespace fs = std::filesystem;

namespace {
using ::testing::ElementsAre;
using KelLoader = KelStack;

TEST_F(KelLoader, ScannerClassifiesLabelsBlocksAndSubroutines) {
    KEL_RunScriptString(
        "; c\nstart: PRINT \"a\"\nB::PRINT\n(&-\nx: PRINT V.x;y \\\n  z\n)\nSUBROUTINE s1 ; c\n(\n)\nonly:",
        "");
    KelStackFrame *frame = KEL_GetCurrentFrame();
    ASSERT_EQ(frame->kind, KEL_FRAME_SCRIPT);
    KelLineRecord *l = frame->firstLine;
    EXPECT_EQ(l[0].kind, KEL_LINE_EMPTY);
    EXPECT_EQ(l[1].kind, KEL_LINE_COMMAND);
    EXPECT_EQ(l[1].commandOffset, 6);
    EXPECT_EQ(l[2].commandOffset, 0); // a device prompt is no label
    EXPECT_EQ(l[3].kind, KEL_LINE_OPEN);
    EXPECT_EQ(l[3].flags & KEL_LF_NO_EXPAND, KEL_LF_NO_EXPAND);
    EXPECT_EQ(KEL_MatchingLine(&l[3]), &l[6]);
    EXPECT_EQ(KEL_MatchingLine(&l[6]), &l[3]);
    EXPECT_EQ(l[4].depth, 2);
    EXPECT_EQ(l[4].flags & (KEL_LF_VAR | KEL_LF_CONTINUES), KEL_LF_VAR | KEL_LF_CONTINUES);
    EXPECT_EQ(l[4].commentOffset, -1); // ";" after V. is part of the expression
    EXPECT_EQ(l[5].flags & KEL_LF_CONTINUATION, KEL_LF_CONTINUATION);
    EXPECT_EQ(l[7].kind, KEL_LINE_SUBROUTINE);
    EXPECT_EQ(l[11].kind, KEL_LINE_END);
    EXPECT_EQ(frame->currentLine, &l[1]);
    EXPECT_EQ(KEL_FindLabel("start", false), &l[1]);
    EXPECT_EQ(KEL_FindLabel("x", false), &l[4]);
    EXPECT_EQ(KEL_FindLabel("s1", true), &l[8]);
    EXPECT_TRUE(KEL_GetJumpTarget().subroutine);
    EXPECT_EQ(KEL_FindLabel("only", false), &l[10]);
    struct Case {
        const char *name;
        bool subroutine;
        const char *id;
    } misses[] = {
        {"nope", false, "#kel_labnotfnd"}, {"nope", true, "#kel_subnotfnd"}, {"s1", false, "#kel_labnotfnd"}};
    for (const auto &c : misses) {
        try {
            KEL_FindLabel(c.name, c.subroutine);
            ADD_FAILURE() << c.name;
        } catch (const HostErrorUnwind &e) {
            EXPECT_EQ(e.Id(), c.id) << c.name;
        }
    }
}

TEST_F(KelLoader, EverySubroutineOfTheChainIsFound) {
    KEL_RunScriptString("ENDDO\nSUBROUTINE a\n(\n)\nSUBROUTINE b\n(\n)\nSUBROUTINE c\n(\n)\n", "");
    KelLineRecord *l = KEL_GetCurrentFrame()->firstLine;
    EXPECT_EQ(KEL_FindLabel("a", true), &l[2]);
    EXPECT_EQ(KEL_FindLabel("b", true), &l[5]);
    EXPECT_EQ(KEL_FindLabel("c", true), &l[8]);
}

// A script written at the other device's prompt ("QL::" in its first three lines) has that prompt
// neutralised and its AREA lines read as PRINT lines.
TEST_F(KelLoader, DevicePromptScriptsHaveTheirLinesRewritten) {
    struct Case {
        const char *script;
        std::vector<std::string> texts;
    } cases[] = {
        {"PRINT 1\n ql:: x\n  a.foo\nA.bar\nB.c", {"PRINT 1", " //:: x", "  P.foo", "P.bar", "B.c"}},
        {"PRINT 1\nPRINT 2\nPRINT 3\nQL::\nA.bar", {"PRINT 1", "PRINT 2", "PRINT 3", "QL::", "A.bar"}},
    };
    for (const auto &c : cases) {
        KEL_RunScriptString(c.script, "");
        const KelLineRecord *l = KEL_GetCurrentFrame()->firstLine;
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            texts.emplace_back(l[i].text);
        EXPECT_EQ(texts, c.texts) << c.script;
        KEL_Reset();
    }
}

TEST_F(KelLoader, ScanErrorsNameTheirLineAndRemoveTheFrame) {
    struct Case {
        std::string text, id;
        int line;
    } cases[] = {
        {"PRINT 1\n(\nPRINT 2", "#kel_nesting", 2},
        {")", "#kel_nesting", 1},
        {"( x", "#kel_errsyntax", 2 - 1},
        {"SUBROUTINE a\nPRINT 1", "#kel_sub_blockmis", 1},
        {"PRINT 1\nSUBROUTINE a", "!#missing body (...) for subroutine in line 2", 2},
        {"SUBROUTINE 1a\n(\n)", "#kel_illsubname", 1},
        {"SUBROUTINE a\nl: (\n)", "#kel_labelinsubline", 2},
        {"(\nSUBROUTINE a\n(\n)\n)", "#kel_nesting", 2},
        {"PRINT \\\n" + std::string(4200, 'x'), "#cbf_linetoolong2", 2},
        {std::string(998, '(') + "\n", "", 0},
    };
    for (const auto &c : cases) {
        std::string text = c.text;
        if (c.id.empty()) {
            // 998 nested blocks load; the 999th fails.
            text.clear();
            for (int i = 0; i < 998; ++i)
                text += "(\n";
            for (int i = 0; i < 998; ++i)
                text += ")\n";
            EXPECT_EQ(LoadError(text), "");
            KEL_EndAllScripts();
            EXPECT_EQ(LoadError("(\n" + text + ")"), "#kel_nesting");
            EXPECT_EQ(KEL_LastErrorLine(), 999);
            EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0);
            continue;
        }
        EXPECT_EQ(LoadError(text), c.id) << text;
        EXPECT_EQ(KEL_LastErrorLine(), c.line) << text;
        EXPECT_STREQ(KEL_LastErrorFile(), "()");
        EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0) << text;
        EXPECT_FALSE(KEL_IsRunning());
    }
}

TEST_F(KelLoader, OverlongFileLineFailsAndTheNextCommandRuns) {
    // Long, but within both the line limit and the expression parser's string limit.
    const std::string ok = Write("ok.kph", "PRINT \"" + std::string(4000, 'y') + "\"\n");
    const std::string bad = Write("bad.kph", "PRINT 1\nPRINT \"" + std::string(4200, 'y') + "\"\n");
    EXPECT_EQ(CBF_ExecuteCommandLine(("DO " + bad).c_str()), 0);
    EXPECT_EQ(CBF_GetLastError(), std::string("#kel_errsyntax"));
    EXPECT_EQ(KEL_LastErrorLine(), 2);
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0);
    EXPECT_EQ(CBF_ExecuteCommandLine(("DO " + ok).c_str()), 1);
    KEL_Step();
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0);
    EXPECT_NE(Area().back().find("yyyy"), std::string::npos);
}

TEST_F(KelLoader, ScriptErrorsNameTheirFileAndLineWhereverShown) {
    struct Case {
        std::string text, id;
        int line;
        std::string key; // shown in place of the text, the tests having no help.qvx
    } cases[] = {
        {"PRINT 1\n(\n  PRINT 2\n", "#kel_nesting", 2, ".KEL_NESTING"},
        {"PRINT 1\nPRINT \"" + std::string(4200, 'y') + "\"\n", "#kel_errsyntax", 2, ".KEL_ERRSYNTAX"},
        {"PRINT 1\n\nBOGUS\n", "##cbf_invcomm", 3, "..CBF_INVCOMM"},
    };
    for (const auto &c : cases) {
        const std::string file = Write("place.kph", c.text);
        CBF_ExecuteCommandLine(("DO " + file).c_str());
        if (KEL_IsRunning())
            EXPECT_THROW(KEL_Step(), HostErrorUnwind) << c.id;
        const std::string place = " in " + file + ", line " + std::to_string(c.line);
        const std::string shown = "error occurred, id='" + c.key + "'" + place;
        EXPECT_THAT(Area(), ::testing::Contains(shown));
        const WinMessageState &message = WIN_MessageState();
        EXPECT_EQ(std::string(message.areaText, static_cast<std::size_t>(message.areaTextLength)), shown);
        EXPECT_EQ(message.text, c.id + place) << "the message line's identifier";
        EXPECT_EQ(HOST_GetLastError().position, c.line) << c.id;
        EXPECT_STREQ(HOST_GetLastError().text, c.id.c_str());
        // A command typed afterwards is no line of the script.
        CBF_ExecuteCommandLine("BOGUS");
        EXPECT_EQ(Area().back(), "error occurred, id='..CBF_INVCOMM'");
        AREA_Clear(0);
    }
}

TEST_F(KelLoader, ScriptFileGoneAfterLoadingStillRunsAndAMissingOneFails) {
    const std::string script = Write("gone.kph", "PRINT \"still\"\n");
    CBF_ExecuteCommandLine(("DO " + script).c_str());
    fs::remove(script);
    KEL_Step();
    EXPECT_THAT(Area(), ElementsAre("still"));
    const std::string outer = Write("outer.kph", "DO " + script + "\nPRINT \"not reached\"\n");
    CBF_ExecuteCommandLine(("DO " + outer).c_str());
    KEL_Step();
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_THAT(WIN_MessageState().text, ::testing::HasSubstr("gone.kph"));
    EXPECT_EQ(CBF_ExecuteCommandLine("PRINT \"next\""), 1);
    EXPECT_EQ(Area().back(), "next");
}

} // namespace

namespace {
// A jump command of the tests: GOTO's argument and move, without the rest of GOTO.
int CmdJump(std::intptr_t) {
    const int given = KEL_ScanJumpTarget(false);
    if (CBF_EndOfArguments() && given) {
        const KelJumpTarget &target = KEL_GetJumpTarget();
        KEL_GotoLine(target.frame, target.line, 1);
    }
    return 1;
}

CBF_entry g_jumpRoot[] = {
    CBF_TEST_QUALIFIERS,
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(KEL_CommandTable()), nullptr,
     nullptr, nullptr},
    {CBF_TYPECOMMAND, "JMP", "JMP", "JMP", 0, CmdJump, nullptr, nullptr},
    CBF_TEST_END,
};

TEST_F(KelLoader, JumpTargetsAreLineExpressionsOrLabels) {
    QVX_UseTestRootTable(g_jumpRoot);
    KEL_RunScriptString(
        "PRINT \"1\"\nJMP 2.+2.\nPRINT \"skipped\"\nPRINT \"4\"\nJMP done\nPRINT \"skipped\"\n"
        "done: PRINT \"end\"",
        "");
    KEL_Step();
    EXPECT_THAT(Area(), ElementsAre("1", "4", "end"));
    EXPECT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 0);

    struct Case {
        const char *jump, *id;
    } cases[] = {
        {"JMP 4.", "##kel_nosline"},    // past the last line
        {"JMP 0.", "##kel_nosline"},    // lines count from 1
        {"JMP 1.-2.", "##kel_nosline"}, // a negative line
        {"JMP 0x7FFFFFFFFF", "##kel_nosline"},
        {"JMP nowhere", "#kel_labnotfnd"},
        {"JMP 1.+", "##PAR_"}, // a broken expression is the parser's error
    };
    for (const auto &c : cases) {
        const std::string text = std::string(c.jump) + "\nPRINT \"after\"\nPRINT \"end\"";
        KEL_RunScriptString(text.c_str(), "");
        EXPECT_THROW(KEL_Step(), HostErrorUnwind) << c.jump;
        EXPECT_THAT(CBF_GetLastError(), ::testing::HasSubstr(c.id)) << c.jump;
        EXPECT_FALSE(KEL_IsRunning()) << c.jump;
        KEL_EndAllScripts();
    }
    // Typed, where no script runs, a line number has no frame to address.
    EXPECT_EQ(CBF_ExecuteCommandLine("JMP 1."), 0);
    EXPECT_EQ(CBF_GetLastError(), std::string("##kel_nosline"));
}
} // namespace
