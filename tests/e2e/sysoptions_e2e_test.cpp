// End-to-end test of the system options: a start-up script of the built qvx sets options and the
// run-time access settings, reads them back through the script functions, resets them with
// SYStem.RESet and meets the locks of the back end without hardware.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class SysOptionsRun : public QvxDirTest {};

TEST_F(SysOptionsRun, OptionsAndAccessSettingsThroughAScript) {
    Write("s.kph", "SYStem.Option.MMUSPACES ON\n"
                   "SYStem.CpuSpot Denied\n"
                   "SYStem.MemAccess StopAndGo\n"
                   "PRINT \"refused: \" SYStem.MEMACCESS() \" mmu: \" SYStem.MMU()\n"
                   "SYStem.CpuSpot Enable\n"
                   "SYStem.MemAccess StopAndGo\n"
                   "PRINT \"accepted: \" SYStem.MEMACCESS() \" denied: \" SYStem.ACCESS.DENIED()\n"
                   "SYStem.RESet\n"
                   "PRINT \"after reset: \" SYStem.MEMACCESS() \" mmu: \" SYStem.Option.MMUSPACES()\n"
                   "ON ERROR GOSUB\n"
                   "(\n"
                   "  RETURN\n"
                   ")\n"
                   "SYStem.Option.IVRCODE 5\n"
                   "SYStem.BREAKTIMEOUT 31.s\n"
                   "QUIT 0\n");
    RunResult r = Start({{"--qvx-screen=off", "-s", "s.kph"}, {}, Stdin::Null, ""});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(
        r.out.find("Warning: this option is not available while the system is up\nrefused: DENIED mmu: 1\n"),
        std::string::npos)
        << Describe(r);
    EXPECT_NE(r.out.find("accepted: STOPANDGO denied: FALSE\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("after reset: DENIED mmu: 0\n"), std::string::npos) << Describe(r);
    // IVRCode is locked on every back end, the break time-out off the pipelined servers.
    EXPECT_NE(r.err.find("command locked in "), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("line 14"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("line 15"), std::string::npos) << Describe(r);
}

} // namespace
