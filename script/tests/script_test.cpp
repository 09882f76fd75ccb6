// The engine as the host level calls it, together with the DO, PRINT and ENDDO commands.
#include "script/services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "host/error.h"
#include "host/messages.h"
#include "hostcmd/services.h"
#include "win/message.h"

namespace fs = std::filesystem;

namespace {
using ::testing::ElementsAre;

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        dir_ = fs::temp_directory_path() / ("qvx-s" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        Reset();
        fs::remove_all(dir_);
    }
    static void Reset() {
        KEL_Reset();
        CBF_Reset();
        COM_Reset();
        WIN_ResetMessages();
        HOST_MessagesReset();
    }
    std::string Write(const std::string &name, const std::string &text) {
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    }
    // Steps the running scripts to their end (bounded).
    static void RunToEnd() {
        for (int i = 0; i < 1000 && KEL_IsRunning(); ++i)
            KEL_Step();
    }
    static std::vector<std::string> Area() {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < AREA_LineCount(0); ++i)
            lines.emplace_back(AREA_Line(0, i));
        return lines;
    }
    fs::path dir_;
};

TEST_F(ScriptRun, ParametersSplitAtBlanksWithQuotedWordsKeptWhole) {
    const std::string script =
        Write("args.kph", "PRINT KELPHORN.ARG.SIZE() \"|\" KELPHORN.ARG(0) \"|\" KELPHORN.ARG(1) "
                          "\"|\" KELPHORN.ARG(2) \"|\" KELPHORN.ARG(3) \"|\" KELPHORN.ARG(4)\n");
    CBF_ExecuteCommandLine(("DO \"" + script + "\"   a \t\"b c\" \"d\"\"e\" \"\"").c_str());
    RunToEnd();
    EXPECT_THAT(Area(), ElementsAre("4|a|b c|d\"e||"));
}

TEST_F(ScriptRun, CommentsSkippedCalledScriptRunsFirst) {
    const std::string inner =
        Write("inner.kph", "PRINT \"inner \" KELPHORN.ARG(0)\nENDDO\nPRINT \"not reached\"\n");
    Write("outer.kph", "; comment\n\n   // comment\nPRINT \"outer 1\"\nDO \"" + inner +
                           "\" x\nPRINT \"outer \" KELPHORN.ARG(0)\n");
    CBF_ExecuteCommandLine(("DO " + (dir_ / "outer.kph").string() + " y").c_str());
    ASSERT_TRUE(KEL_IsRunning());
    RunToEnd();
    EXPECT_THAT(Area(), ElementsAre("outer 1", "inner x", "outer "));
}

TEST_F(ScriptRun, FailingLineEndsEveryRunningScript) {
    const std::string inner = Write("inner.kph", "BOGUS\n");
    const std::string outer = Write("outer.kph", "DO \"" + inner + "\"\nPRINT \"after\"\n");
    CBF_ExecuteCommandLine(("DO \"" + outer + "\"").c_str());
    EXPECT_THROW(KEL_Step(), HostErrorUnwind);
    EXPECT_FALSE(KEL_IsRunning());
    EXPECT_THAT(Area(), ElementsAre("error occurred, id='..CBF_INVCOMM' in " + inner + ", line 1",
                                    "Script stopped at line 1 of " + inner));
}

TEST_F(ScriptRun, CommandErrorsNameTheirIdentifier) {
    struct Case {
        std::string line, id;
    } cases[] = {
        {"BOGUS 1", "##cbf_invcomm"},
        {"PRINT \"open", "@(=)##PAR_106"},
        {"PRINT KELPHORN.ARG(x)", "@(=)##PAR_219"},
        {"QUIT 1 2", "##cbf_nomorearg"},
        {"QUIT seven", "##cbf_invval"},
        {"DO \"" + (dir_ / "missing.kph").string() + "\"", "#FILE_ERRNFD"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CBF_ExecuteCommandLine(c.line.c_str()), 0) << c.line;
        EXPECT_EQ(CBF_GetLastError(), c.id) << c.line;
        EXPECT_EQ(COM_GetExitState(), 0) << c.line;
    }
    EXPECT_THAT(WIN_MessageState().text, ::testing::HasSubstr("missing.kph"));
}

TEST_F(ScriptRun, QuitTakesDecimalOrHexadecimalCodes) {
    for (const auto &[line, code] :
         std::vector<std::pair<std::string, int>>{{"quit", 0}, {"QUIT 7", 7}, {"Quit 0x10", 16}}) {
        COM_Reset();
        CBF_ExecuteCommandLine(line.c_str());
        EXPECT_EQ(COM_GetExitState(), 10) << line;
        EXPECT_EQ(COM_GetExitCode(), code) << line;
    }
}
} // namespace
