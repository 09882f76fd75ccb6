// End-to-end tests of the command framework: lines typed on the console and lines of a start-up
// script run through the command tables of the built qvx; errors show their message text and the
// next typed line runs.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class CommandRun : public QvxDirTest {
protected:
    // Runs qvx in the test directory with the given arguments and standard input.
    RunResult Start(std::vector<std::string> args, const std::string &input) {
        return QvxDirTest::Start({std::move(args), {}, Stdin::Text, input});
    }
};

// The lines of the text, in order.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; at = end + 1, end = text.find('\n', at))
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST_F(CommandRun, TypedLinesRunThroughTheTablesAndEachErrorLeavesTheNextLineRunning) {
    const std::string input = "print \"lower case\"\n"
                              "PRIN \"abbreviated\"\n"
                              "PRINT \"open string\n"
                              "PRINT \"a\" " +
                              std::string(70, 'w') +
                              "\n"
                              "PRINT KELPHORN.ARG(x)\n"
                              "; a comment\n"
                              "B::PRINT \"with \"\"device\"\"\"\n"
                              "QUIT 2 3\n"
                              "QUIT x\n"
                              "PRINT \"last\"\n"
                              "QUIT 3\n"
                              "PRINT \"not reached\"\n";
    RunResult r = Start({}, input);
    EXPECT_EQ(r.exitCode, 3) << Describe(r);
    EXPECT_NE(r.out.find("lower case\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("with \"device\"\nlast\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("not reached"), std::string::npos) << Describe(r);
    // PRINT evaluates its arguments: an open string, an unknown word and a bad argument kind fail.
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{"invalid command", "string not closed", "symbol not found",
                                        "symbol not found", "no more arguments expected", "invalid value"}))
        << Describe(r);
}

TEST_F(CommandRun, OverlongCommandWordIsRefusedAtTheWord) {
    RunResult r = Start({}, std::string(64, 'X') + "\n" + std::string(63, 'Y') + "\nQUIT 5\n");
    EXPECT_EQ(r.exitCode, 5) << Describe(r);
    EXPECT_EQ(Lines(r.err), (std::vector<std::string>{"argument too long", "invalid command"}))
        << Describe(r);
}

TEST_F(CommandRun, FailingScriptLineShowsItsMessageAndEndsTheScript) {
    Write("s.kph", "PRINT \"before\"\nQUIT 2 3\nPRINT \"after\"\n");
    RunResult r = Start({"--qvx-screen=off", "-s", "s.kph"}, "");
    EXPECT_NE(r.out.find("before\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("after"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("no more arguments expected in "), std::string::npos) << Describe(r);
    EXPECT_NE(r.exitCode, 0) << "a headless run with nothing left to do ends with an error code"
                             << Describe(r);
}

TEST_F(CommandRun, TypedMacroAssignmentReachesTheMacroStore) {
    // PMACRO.list opens a window, which a headless run does not show: a script reads the macro.
    Write("show.kph", "PRINT \"count=&count\"\nQUIT 0\n");
    RunResult r = Start({}, "&count = 2+3\nDO show.kph\n");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("count=0x5"), std::string::npos) << Describe(r);
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{}) << Describe(r);
}

TEST_F(CommandRun, VersionPreferenceAndDiagnosticCommandsAreReachedFromTheRootTable) {
    RunResult r = Start({}, "VERSION.SOFTWARE\nPREFS.Files\nDIAGOPT 0\nQUIT 4\n");
    EXPECT_EQ(r.exitCode, 4) << Describe(r);
    EXPECT_NE(r.out.find("QUORVEX for Nios II"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("user-preferences.cfg"), std::string::npos) << Describe(r);
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{}) << Describe(r);
}

} // namespace

namespace {
using namespace qvx_e2e;

class HostDeviceRun : public QvxDirTest {};

TEST_F(HostDeviceRun, ErrorResetEvalAndTheBarePrefixAtTheConsole) {
    const std::string input = "NOSUCHCOMMAND\n"
                              "PRINT ERROR.OCCURRED()\n"
                              "ERROR.RESet\n"
                              "PRINT ERROR.OCCURRED()\n"
                              "PRINT \"[\"+ERROR.ID()+\"]\"\n"
                              "Eval 3.*4.\n"
                              "PRINT EVAL()\n"
                              "Eval \"text\"\n"
                              "PRINT EVAL.STRing()\n"
                              "WELCOME.STARTUP now\n"
                              "B::\n"
                              "::\n"
                              "PRINT \"after the prefix\"\n"
                              "QUIT 4\n";
    RunResult r = Start({{}, {}, Stdin::Text, input});
    EXPECT_EQ(r.exitCode, 4) << Describe(r);
    EXPECT_NE(r.out.find("TRUE \nFALSE\n[]\n0xC\ntext\nafter the prefix\n"), std::string::npos)
        << Describe(r);
    EXPECT_NE(r.err.find("invalid command"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("no more arguments expected"), std::string::npos) << Describe(r);
}

} // namespace
