// Stepping in the headless qvx on the simulator: a script assembles a program, steps through a
// branch, a call and its return, steps over a call, switches the debug mode and meets the refusals
// of the run commands, and prints what a user would read.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class StepE2e : public QvxDirTest {};

TEST_F(StepE2e, ScriptStepsThroughAProgramAndStepsOverACall) {
    Write("config.qvx", "HBX=SIMulator\n");
    Write("s.kph", "SYStem.CPU NiosII\n"
                   "SYStem.Up\n"
                   "Data.Assemble P:0x0 movi r3,0\n"
                   "Data.Assemble , br 0x10\n"
                   "Data.Assemble P:0x10 call 0x40\n"
                   "Data.Assemble , stw r3,0x100(r0)\n"
                   "Data.Assemble , call 0x40\n"
                   "Data.Assemble , stw r3,0x104(r0)\n"
                   "Data.Assemble P:0x40 addi r3,r3,7\n"
                   "Data.Assemble , ret\n"
                   "Step 2.\n"
                   "PRINT \"at branch target: \" Step.Diverge.ReachedTarget(P:0x10) \" \" STATE.TARGET()\n"
                   "Step\n"
                   "PRINT \"in the call: \" Step.Diverge.ReachedTarget(P:0x40)\n"
                   "Step 3.\n"
                   "PRINT \"first store: \" Data.Long(D:0x100)\n"
                   "Step.Over\n"
                   "PRINT \"over the call: \" Step.Diverge.ReachedTarget(P:0x1C) \" \" STATE.TARGET()\n"
                   "Step\n"
                   "PRINT \"second store: \" Data.Long(D:0x104)\n"
                   "Mode\n"
                   "Mode\n"
                   "Go.Return\n"
                   "PRINT \"not reached\"\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    const std::string all = r.out + r.err;
    for (const char *line :
         {"at branch target: 1 stopped after stepping\n", "in the call: 1\n", "first store: 0x7\n",
          "over the call: 1 stopped\n", "second store: 0xE\n", "debugmode : HLL\n", "debugmode : MIX\n"})
        EXPECT_NE(all.find(line), std::string::npos) << line << Describe(r);
    EXPECT_NE(all.find("no function at this address in"), std::string::npos) << Describe(r);
    EXPECT_EQ(all.find("not reached"), std::string::npos) << Describe(r);
}

} // namespace
