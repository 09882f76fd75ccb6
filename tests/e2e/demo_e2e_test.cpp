// The main job that `make run` starts: the checkout's demo configuration and script, as they are.
#include "tests/e2e/qvx_runner.h"

namespace {

using namespace qvx_e2e;

class DemoE2e : public QvxDirTest {};

TEST_F(DemoE2e, MakeRunSessionDebugsTheLoopOnTheSimulatorAndEndsCleanly) {
    const fs::path scripts = TST_SourceDir() / "scripts";
    RunResult r = Start({{"-c", (scripts / "demo.qvx").string(), "-s", (scripts / "demo.kph").string()},
                         {{"QVXSCREENOFF", "1"}},
                         Stdin::Null,
                         {}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const std::string all = r.out + r.err;
    for (const char *line : {"System: system ready\n", "Stopped at PC=0x1008, R5=0x1\n",
                             "After one step: PC=0x100C, stored 0x1\n",
                             "After five more: PC=0x1008, R5=0x3, stored 0x2\n", "R5 set to 0x1234\n",
                             "Running: TRUE", "After Break: running FALSE, PC=0x10", "System: system down\n"})
        EXPECT_NE(all.find(line), std::string::npos) << line << Describe(r);
    EXPECT_TRUE(r.err.empty()) << Describe(r);
}

} // namespace
