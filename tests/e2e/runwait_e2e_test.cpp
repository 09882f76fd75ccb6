// Run control seen from scripts in the headless qvx on the simulator: a script that starts the
// target and waits for it to stop sees the stop, and a Break leaves the program's own instructions
// in memory, so that what the user reads and steps next is the program and not a break code.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class RunWaitE2e : public QvxDirTest {};

// An endless loop over 0x4..0xC; the instruction at 0x8 is addi r3,r3,1 (0x18C00044) and the one at
// 0x40, which the loop never reaches, addi r4,r4,1 (0x21000044).
const char *const kLoop = "SYStem.CPU NiosII\n"
                          "SYStem.Up\n"
                          "Data.Assemble P:0x0 movi r3,0\n"
                          "Data.Assemble , addi r3,r3,1\n"
                          "Data.Assemble , addi r3,r3,1\n"
                          "Data.Assemble , br 0x4\n"
                          "Data.Assemble P:0x40 addi r4,r4,1\n";

TEST_F(RunWaitE2e, ScriptWaitSeesTheTargetStopAtABreakpoint) {
    Write("config.qvx", "HBX=SIMulator\n");
    // Waiting in the script's own line and waiting inside TIMEOUT (the wait of a typed command) both
    // end with the stop; without it each would time out after five seconds.
    Write("s.kph", std::string(kLoop) +
                       "Break.Set P:0x8\n"
                       "Go\n"
                       "WAIT !STATE.RUN() 5.s\n"
                       "PRINT \"line wait: \" TIMEOUT() \" \" STATE.RUN() \" \" Register(PC) \" \" "
                       "Register(R3) \" \" Data.Long(D:0x8)\n"
                       "Go\n"
                       "TIMEOUT 5.s WAIT !STATE.RUN()\n"
                       "PRINT \"command wait: \" TIMEOUT() \" \" STATE.RUN() \" \" Register(PC) \" \" "
                       "Register(R3) \" \" Data.Long(D:0x8)\n"
                       "QUIT\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    const std::string all = r.out + r.err;
    for (const char *line :
         {"line wait: FALSE FALSE 0x8 0x1 0x18C00044\n", "command wait: FALSE FALSE 0x8 0x3 0x18C00044\n"})
        EXPECT_NE(all.find(line), std::string::npos) << line << Describe(r);
}

TEST_F(RunWaitE2e, BreakLeavesNoBreakCodeInMemory) {
    Write("config.qvx", "HBX=SIMulator\n");
    // First the Break meets a target that has run into the breakpoint at 0x8 already (the script
    // gives the debugger no turn to notice); then it stops the running loop itself. Either way the
    // program's instructions are back in memory and the next step executes the program.
    Write("s.kph", std::string(kLoop) +
                       "Break.Set P:0x8\n"
                       "Break.Set P:0x40\n"
                       "Go\n"
                       "Break\n"
                       "PRINT \"reached: \" STATE.RUN() \" \" Data.Long(D:0x8) \" \" Data.Long(D:0x40)\n"
                       "Step\n"
                       "PRINT \"reached step: \" STATE.TARGET()\n"
                       "Break.Delete P:0x8\n"
                       "Go\n"
                       "WAIT 0.1s\n"
                       "PRINT \"running: \" STATE.RUN()\n"
                       "Break\n"
                       "PRINT \"stopped: \" STATE.RUN() \" \" Data.Long(D:0x40)\n"
                       "Step\n"
                       "PRINT \"stopped step: \" STATE.TARGET()\n"
                       "QUIT\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    const std::string all = r.out + r.err;
    for (const char *line :
         {"reached: FALSE 0x18C00044 0x21000044\n", "reached step: stopped after stepping\n",
          "running: TRUE \n", "stopped: FALSE 0x21000044\n", "stopped step: stopped after stepping\n"})
        EXPECT_NE(all.find(line), std::string::npos) << line << Describe(r);
}

} // namespace
