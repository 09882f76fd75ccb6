// The processor chosen from a start-up script of the headless qvx on the transport without
// hardware: by name, by stepping, and a pattern that matches nothing stops the script. SYStem.CPU
// alone lists the processors in a window, seen in a real terminal with the terminal driver.
#include "qvx_runner.h"
#include "tmux_session.h"

namespace {
using namespace qvx_e2e;

class CpuE2e : public QvxDirTest {};

TEST_F(CpuE2e, ScriptSelectsTheCpuAndAPatternWithoutMatchStopsIt) {
    Write("config.qvx", "HBX=VIEWER\n");
    Write("s.kph", "SYStem.CPU NiosIIF\n"
                   "PRINT \"cpu [\" CPU() \"]\"\n"
                   "SYStem.CPU NIOS?I?\n"
                   "SYStem.CPU\n"
                   "SYStem.NEXTCPU\n"
                   "PRINT \"next [\" CPU() \"]\"\n"
                   "SYStem.CPU xyz*\n"
                   "PRINT \"not reached\"\n"
                   "QUIT 0\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    EXPECT_NE(r.out.find("cpu [NiosIIF]\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("next [NiosII]\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("not reached"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("syntax error in "), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("line 7"), std::string::npos) << Describe(r);
}

class CpuTerminalTest : public TmuxQvxTest {};

TEST_F(CpuTerminalTest, CpuAloneOpensTheListWindow) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("config.qvx", "HBX=VIEWER\n");
    StartQvx(100, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; }))
        << Pane();
    Run("SYStem.CPU");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "NiosII") && Contains(lines, "NiosIIE") && Contains(lines, "NiosIIF") &&
               Contains(lines, "NiosIIS");
    })) << Pane();
    Keys({"Escape"});
    Run("QUIT 0");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "QVX-EXIT=0"); })) << Pane();
}

} // namespace
