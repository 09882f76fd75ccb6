// The "HBX=" section of the configuration file as a headless start meets it: the device name picks
// the link's host driver, which takes the section's lines or refuses them with its message.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;
using QvxHbx = QvxDirTest;

TEST_F(QvxHbx, EachDeviceNameStartsOrEndsWithItsMessage) {
    struct Case {
        const char *section;
        int exitCode;
        const char *expected; // on standard output for a start, else on standard error
    } cases[] = {
        {"HBX=SIMulator\nCONNECTIONMODE=AUTOABORT\nUSB\nNODE=box\n", 0,
         "started interactive=FALSE sim=TRUE  gdb=FALSE"},
        {"HBX=VIEWER\n", 0, "started interactive=FALSE sim=TRUE  gdb=FALSE"},
        {"HBX=*VIEWER\nNET\n", 0, "started interactive=FALSE sim=TRUE  gdb=FALSE"},
        {"HBX=*SIM\nNET\nPORT=20001\n", 0, "started interactive=FALSE sim=TRUE  gdb=FALSE"},
        {"HBX=INTERACTIVECONNECTION\n", 0, "started interactive=TRUE  sim=FALSE gdb=FALSE"},
        {"HBX=NOSUCH\n", 2, "\"HBX=NOSUCH\"\nIllegal HBX device name."},
        {"HBX=TSI\n", 2, "\"HBX=TSI\"\nUnknown Error"},
        {"HBX=SIM\nCONNECTIONMODE=AUTORETRY\n", 2,
         "Line 2, HBX driver syntax error: 'CONNECTIONMODE=AUTORETRY'"},
        {"HBX=*SIM\nNET\nPORT=abc\n", 2, "Line 3, invalid number: 'PORT=abc'"},
        {"HBX=*SIM\nUSB\nPROXYNAME=p\nPORT=70000\n", 2, "Line 4, value too large: 'PORT=70000'"},
    };
    // Which host driver the name installed shows in the connection state the script reads, and the
    // interface mode the start chose from it in the INTERFACE functions.
    Write("s.kph", "PRINT \"started interactive=\" CONNECTION.STATE.Interactive() \" sim=\" INTERFACE.SIM() "
                   "\" gdb=\" INTERFACE.GDB()\nQUIT 0\n");
    for (const Case &c : cases) {
        Write("config.qvx", c.section);
        RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.section << Describe(r);
        const std::string &where = c.exitCode == 0 ? r.out : r.err;
        EXPECT_NE(where.find(c.expected), std::string::npos) << c.section << Describe(r);
    }
}

} // namespace
