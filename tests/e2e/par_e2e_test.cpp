// End-to-end: expressions typed as command arguments in a script run by the headless qvx are
// evaluated by the parser; DIAGOPT 1 makes every parse print its PAR-Diagnose dump.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class ParE2e : public QvxDirTest {
protected:
    RunResult RunScript(const std::string &script) {
        Write("s.kph", script);
        return Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    }
};

} // namespace

TEST_F(ParE2e, DiagoptPrintsTheParserDumps) {
    RunResult probe = RunScript("DIAGOPT 0\nQUIT 0\n");
    ASSERT_EQ(probe.exitCode, 0) << Describe(probe);

    RunResult r =
        RunScript("DIAGOPT 1\nDIAGOPT 0x10+2*3+1\nDIAGOPT 31.\nDIAGOPT 'a'-0x5E\nDIAGOPT 0\nDIAGOPT 1/0\n");
    const char *expected[] = {
        "----- PAR-Diagnose : Interpreter-Version -----",
        "\"0x10+2*3+1\"",
        "Result.value.type : 0x40 : Hex",
        "Result.value.i    : 0x17",
        "Result.value.type : 0x80 : Integer",
        "Result.value.i    : 0x1F : 31.",
        "\"'a'-0x5E\"",
        "Result.value.i    : 0x3",
    };
    for (const char *line : expected)
        EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
    // Nothing is dumped once DIAGOPT 0 has switched the dump off, and the error ends the script.
    EXPECT_EQ(r.out.find("\"1/0\""), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("division by zero in "), std::string::npos) << r.err;
    EXPECT_NE(r.exitCode, 0);
}
