// End-to-end: the hidden DIAG group run from a start-up script of the headless qvx. The log is
// sent to standard output with thread tags, so its lines are told apart from AREA 0's console copy.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class DiagE2e : public QvxDirTest {
protected:
    RunResult RunScript(const std::string &script) {
        Write("s.kph", script);
        return Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    }
};

} // namespace

TEST_F(DiagE2e, DiagCommandsRunFromAScript) {
    RunResult r = RunScript("DIAG.LOGGER /STDOUT /THREAD\n"
                            "DIAG.CODE\n"
                            "DIAG.WAIT 10.ms\n"
                            "PRINT \"value=\" DIAG.VALUE.STRing.LENgth(0)\n"
                            "AREA.Create DOUT\n"
                            "DIAG.AreaSelect DOUT\n"
                            "DIAG.LOGGER /AREA\n"
                            "DIAG.CODE 0\n"
                            "DIAG.CODE 0x100000000\n"
                            "QUIT 0\n");
    const char *expected[] = {
        "[T: 0]\n",
        "[T: 0]=== Diag Command Help ===\n",
        "[T: 0]Never use DIAG commands in any script, they may change without notice.\n",
        "value=0\n",
    };
    for (const char *line : expected)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // The out-of-range code ends the script with the parser's error.
    EXPECT_NE(r.err.find("value too large in "), std::string::npos) << r.err;
}
