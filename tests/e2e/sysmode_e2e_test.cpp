// The debugger core brought up and down from a start-up script of the headless qvx on the
// transport without hardware: the script's ON SYSUP and ON SYSDOWN actions run, and the state text
// and STATE.RUN() follow the mode, switched first through the test-only diagnostic code and then
// by the SYStem commands a user types.
#include <regex>

#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class SysModeE2e : public QvxDirTest {
protected:
    RunResult RunScript(const std::string &script) {
        Write("config.qvx", "HBX=VIEWER\n");
        Write("s.kph", script);
        return Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    }
};

TEST_F(SysModeE2e, ScriptSeesTheEventsAndTheStateOfEachMode) {
    // The test entry itself, up and down and up again, whatever else is there.
    RunResult plain = RunScript("DIAG.CODE 0x7E01 0x0B\nDIAG.CODE 0x7E01 0\nDIAG.CODE 0x7E01 0x0B\n"
                                "PRINT \"switched\"\nQUIT 0\n");
    EXPECT_EQ(plain.exitCode, 0) << Describe(plain);
    EXPECT_NE(plain.out.find("switched\n"), std::string::npos) << Describe(plain);
    EXPECT_EQ(plain.err.find(", line "), std::string::npos) << Describe(plain);

    RunResult r = RunScript("ON SYSUP GOSUB\n"
                            "(\n"
                            "    PRINT \"event SYSUP\"\n"
                            "    RETURN\n"
                            ")\n"
                            "ON SYSDOWN GOSUB\n"
                            "(\n"
                            "    PRINT \"event SYSDOWN\"\n"
                            "    RETURN\n"
                            ")\n"
                            "PRINT \"start [\" STATE.TARGET() \"] run=\" STATE.RUN()\n"
                            "DIAG.CODE 0x7E01 0x0B\n"
                            "WAIT 1.ms\n"
                            "PRINT \"up [\" STATE.TARGET() \"] run=\" STATE.RUN()\n"
                            "DIAG.CODE 0x7E01 0x00\n"
                            "WAIT 1.ms\n"
                            "PRINT \"down [\" STATE.TARGET() \"] run=\" STATE.RUN()\n"
                            "QUIT 0\n");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const std::regex expected("start \\[system down\\] run=FALSE\n"
                              "(.*\n)*event SYSUP\n"
                              "(.*\n)*up \\[(stopped|system ready)\\] run=FALSE\n"
                              "(.*\n)*event SYSDOWN\n"
                              "(.*\n)*down \\[system down\\] run=FALSE\n");
    EXPECT_TRUE(std::regex_search(r.out, expected)) << Describe(r);
    EXPECT_EQ(r.err.find(", line "), std::string::npos) << Describe(r);
}

// The mode commands as a user's script runs them after choosing the CPU. Without hardware the CPU
// settings leave NoDebug locked, and Prepare ends Up.
TEST_F(SysModeE2e, ModeCommandsSwitchAndShowTheMode) {
    RunResult r = RunScript("SYStem.CPU NiosIIF\n"
                            "PRINT \"mode \" SYStem.Mode() \" up=\" SYStem.Up()\n"
                            "SYStem.Up\n"
                            "PRINT \"mode \" SYStem.Mode() \" up=\" SYStem.Up()\n"
                            "SYStem.Mode\n"
                            "PRINT \"[\" STATE.TARGET() \"]\"\n"
                            "SYStem.Down\n"
                            "PRINT \"mode \" SYStem.Mode() \" up=\" SYStem.Up()\n"
                            "SYStem.Mode Prepare\n"
                            "PRINT \"mode \" SYStem.Mode()\n"
                            "SYStem.Mode Down\n"
                            "PRINT \"locked=\" SYStem.Up.isLOCKED()\n"
                            "QUIT 0\n");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const std::regex expected("mode 0\\.? up=FALSE\\s*\n"
                              "(.*\n)*mode 11\\.? up=TRUE\\s*\n"
                              "(.*\n)*system mode:    Up    \n"
                              "(.*\n)*mode 0\\.? up=FALSE\\s*\n"
                              "(.*\n)*mode 11\\.?\\s*\n"
                              "(.*\n)*locked=FALSE");
    EXPECT_TRUE(std::regex_search(r.out, expected)) << Describe(r);
    EXPECT_EQ(r.err.find(", line "), std::string::npos) << Describe(r);
}

TEST_F(SysModeE2e, BadModeKeywordsAreRefusedAndTheScriptGoesOn) {
    RunResult r = RunScript("ON ERROR CONTinue\n"
                            "SYStem.Mode Sideways\n"
                            "SYStem.Mode Up Down\n"
                            "PRINT \"mode \" SYStem.Mode()\n"
                            "QUIT 0\n");
    EXPECT_NE(r.err.find("invalid command in "), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("mode 0"), std::string::npos) << Describe(r);
}

} // namespace
