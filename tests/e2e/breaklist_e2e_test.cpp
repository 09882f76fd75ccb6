// The breakpoint list and register windows in a real terminal on the simulator: a script sets and
// changes breakpoints and a register, and the windows show what a person would read.
#include "tmux_session.h"

namespace qvx_e2e {
namespace {

class BreakListTerminalTest : public TmuxQvxTest {
protected:
    // The visible line that starts with the text (trailing blanks ignored), "" when none does.
    static std::string LineStarting(const std::vector<std::string> &lines, const std::string &start) {
        for (const std::string &l : lines)
            if (l.rfind(start, 0) == 0)
                return l.substr(0, l.find_last_not_of(' ') + 1);
        return {};
    }
};

TEST_F(BreakListTerminalTest, ListFollowsTheBreakCommandsAndTheRegisterWindowShowsRegisterSet) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("config.qvx", "HBX=SIMulator\n");
    Write("s.kph", "SYStem.CPU NiosII\n"
                   "SYStem.Up\n"
                   "Break.Set 0x1000\n"
                   "Break.Set 0x2000\n"
                   "Break.Set 0x3000 /Temporary\n"
                   "Break.Delete 0x2000\n"
                   "Break.DISable 0x1000\n"
                   "Break.List\n");
    StartQvx(160, 40);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 40 && lines[38].rfind("B::", 0) == 0; }))
        << Pane();
    Run("DO s.kph");
    // The disabled breakpoint has no method and the "-" mark, the temporary one brings the options
    // column; the deleted one is gone.
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return LineStarting(lines, "SP:0x1000      Program                                - ") != "" &&
               LineStarting(lines, "SP:0x3000      Program      SOFT     Temporary        \u2713 ") != "";
    })) << Pane();
    EXPECT_EQ(LineStarting(Lines(Pane()), "SP:0x2000"), "") << Pane();

    Run("Break.ENable");
    Run("Break.Set 0x4000 /CONDition 0x1==0x1 /COUNT 3.");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return LineStarting(lines, "SP:0x1000      Program      SOFT ") != "" &&
               LineStarting(lines,
                            "SP:0x4000      Program      SOFT                     0./3.      0x1==0x1") != "";
    })) << Pane();

    Run("Break.Delete /Program");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return LineStarting(lines, "SP:0x1000") == "" && LineStarting(lines, "SP:0x4000") == "";
    })) << Pane();

    Run("Register.Set R5 0x1234");
    Run("Register.view");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return LineStarting(lines, "R5       00001234 ") != "" &&
               LineStarting(lines, "RSIE 0 NMI 0 PRS 0 CRS 0") != "";
    })) << Pane();
}

} // namespace
} // namespace qvx_e2e
