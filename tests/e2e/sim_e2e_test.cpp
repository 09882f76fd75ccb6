// Peripheral models in the headless qvx and on the terminal driver: our own test model loaded,
// commanded, driven through an interrupt line and unloaded with the SIM commands, libraries that do
// not load, and the model list window.
#include "qvx_runner.h"
#include "tmux_session.h"

namespace {
using namespace qvx_e2e;

std::string TestModel() {
    return Canonical(
        (TST_TestBinaryDir() / ".." / ".." / "backends" / "simul" / "testmodel" / "qvxsimtestmodel.so")
            .string());
}

class SimE2e : public QvxDirTest {};

TEST_F(SimE2e, ScriptLoadsCommandsAndUnloadsTheTestModel) {
    const std::string model = TestModel();
    Write("config.qvx", "HBX=SIMulator\n");
    Write("s.kph", "SIM.LOAD \"" + model +
                       "\" 0x20000000 3\n"
                       "SIM.LOAD \"" +
                       model +
                       "\" 0x30000000 4\n"
                       "SIM.List\n"
                       "SIM.command TMSTATUS\n"
                       "SIM TMARGS 0x10 D:0x100--0x1ff 10ms \"abc\"\n"
                       "SIM.INTerrupt 3 1\n"
                       "SIM.UNLOAD \"" +
                       model +
                       "\"\n"
                       "SIM.command TMSTATUS\n"
                       "PRINT \"unloaded\"\n"
                       "SIM.LOAD \"" +
                       Path("missing.so") +
                       "\"\n"
                       "SIM.LOAD \"" +
                       model +
                       "\" 0x20000000 3 \"FAIL\"\n"
                       "PRINT \"after failures\"\n"
                       "QUIT 0\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("testmodel@20000000: base 0x20000000 ticks 0 go 0 break 0 reset 0\n"
                         "1 [0x10] int 16 address 10 num 16 num64 16 end 0\n"
                         "2 [D:0x100--0x1ff] int 256 address 100 num 0 num64 0 end 1ff\n"
                         "3 [10ms] int 0 address 0 num 0 num64 10000000000 end 0\n"
                         "4 [\"abc\"] int 0 address 0 num 0 num64 0 end 0\n"
                         "testmodel: line 3 0 -> 1\n"
                         "testmodel: exit\n"
                         "testmodel: exit\n"
                         "unloaded\n"),
              std::string::npos)
        << Describe(r);
    EXPECT_NE(r.err.find("missing.so: cannot open shared object file"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("Model initialization failed"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("after failures"), std::string::npos) << Describe(r);
}

TEST_F(SimE2e, ModelOnTheBusOfTheRunningSimulator) {
    const std::string model = TestModel();
    Write("config.qvx", "HBX=SIMulator\n");
    Write("s.kph", "SYStem.CPU NiosII\n"
                   "SYStem.Up\n"
                   "SIM.LOAD \"" +
                       model +
                       "\" 0x20000000 3\n"
                       "SIM.List\n"
                       "PRINT \"never written \" Data.Long(D:0x1000)\n"
                       "PRINT \"model register \" Data.Long(D:0x20000008)\n"
                       "SIM TMSTATUS\n"
                       "SIM.UNLOAD\n"
                       "QUIT 0\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("never written 0x0\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("model register 0x0\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("testmodel@20000000: base 0x20000000"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("testmodel: exit"), std::string::npos) << Describe(r);
}

class SimTerminalTest : public TmuxQvxTest {};

TEST_F(SimTerminalTest, TheModelListShowsFileAndModelName) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    const std::string model = TestModel();
    Write("config.qvx", "HBX=SIMulator\n");
    StartQvx(100, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; }))
        << Pane();
    Run("SIM.LOAD \"" + model + "\" 0x20000000 3");
    Run("SIM.List");
    EXPECT_TRUE(WaitFor([&](auto &lines) {
        return Contains(lines, "model") && Contains(lines, "testmodel@20000000") &&
               Contains(lines, model.substr(0, 30));
    })) << Pane();
    Run("SIM.LOAD \"" + model + "\" 0x30000000 4");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "testmodel@30000000"); })) << Pane();
    Run("SIM.UNLOAD");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return !Contains(lines, "testmodel@20000000") && !Contains(lines, "testmodel@30000000");
    })) << Pane();
    Keys({"Escape"});
    Run("QUIT 0");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "QVX-EXIT=0"); })) << Pane();
}

} // namespace
