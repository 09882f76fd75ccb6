// End-to-end: the string functions answer in expressions of a start-up script run by the headless
// qvx; DIAGOPT 1 makes every parse print its value, so the dump shows what a function returned.
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

class StringFunctionsRun : public QvxDirTest {
protected:
    RunResult RunScript(const std::string &script) {
        Write("s.kph", script);
        return Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    }
};

TEST_F(StringFunctionsRun, ExpressionsOfCommandLinesCallTheStringFunctions) {
    // DIAGOPT takes a number: the text result is dumped and then refused, which ends the script.
    RunResult r = RunScript("DIAGOPT 1\n"
                            "DIAGOPT STRing.SCANBack(\"abcabc\",\"bc\",3)\n"
                            "DIAGOPT STRing.UPpeR(\"abc\")\n");
    EXPECT_NE(r.out.find("Result.value.type : 0x40 : Hex\nResult.value.i    : 0x1\n"), std::string::npos)
        << Describe(r);
    EXPECT_NE(r.out.find("Result.value.type : 0x400 : String\nResult.value.s    : \"ABC\"\n"),
              std::string::npos)
        << Describe(r);

    r = RunScript("DIAGOPT STRing.LENgth(1)\n");
    EXPECT_NE(r.err.find("invalid argument in "), std::string::npos) << Describe(r);
}

} // namespace
