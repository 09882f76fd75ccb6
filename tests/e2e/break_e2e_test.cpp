// Break.Set in the headless qvx on the simulator: breakpoints set from a script, and the message a
// user sees for an option that the ones before it exclude.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class BreakE2e : public QvxDirTest {};

TEST_F(BreakE2e, ScriptSetsBreakpointsAndStopsAtAnExcludedOption) {
    Write("config.qvx", "HBX=SIMulator\n");
    Write("s.kph", "SYStem.CPU NiosII\n"
                   "SYStem.Up\n"
                   "Break.Set 0x1000 /Onchip /COUNT 3.\n"
                   "Break.Set D:0x2000 /Write /DATA.Byte 0x12 /CMD \"PRINT \"\"hit\"\"\" /RESUME\n"
                   "B.S 0x3000--0x30FF /SOFT /DISable\n"
                   "Break.RESet\n"
                   "PRINT \"set\"\n"
                   "Break.Set 0x4000 /Spot /Alpha\n"
                   "PRINT \"not reached\"\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    EXPECT_NE(r.out.find("set\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("not reached"), std::string::npos) << Describe(r);
    EXPECT_NE((r.out + r.err).find("keyword locked in"), std::string::npos) << Describe(r);
    EXPECT_NE((r.out + r.err).find("line 8"), std::string::npos) << Describe(r);
}

} // namespace
