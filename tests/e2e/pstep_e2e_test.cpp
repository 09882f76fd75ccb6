// Script debugging in a real terminal: a script stopped in the middle is stepped line by line,
// into and out of a subroutine, while the macro window (PMACRO.list) shows the script stack with
// its macros and the script window (PLIST) the source with the current line.
#include "tmux_session.h"

namespace qvx_e2e {
namespace {

class ScriptDebugTerminalTest : public TmuxQvxTest {};

TEST_F(ScriptDebugTerminalTest, SteppingShowsTheStackAndTheCurrentLine) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("nest.kph", "LOCAL &outer\n"           // 1
                      "&outer=\"o\"\n"           // 2
                      "STOP\n"                   // 3
                      "GOSUB sub x\n"            // 4
                      "PRINT \"back-marker\"\n"  // 5
                      "ENDDO\n"                  // 6
                      "sub:\n"                   // 7
                      "  LOCAL &inner\n"         // 8
                      "  &inner=\"i\"\n"         // 9
                      "  PRINT \"sub-marker\"\n" // 10
                      "  RETURN\n");             // 11
    StartQvx(120, 40);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 40 && lines[38].rfind("B::", 0) == 0; }))
        << Pane();

    Run("DO nest.kph");
    Run("PMACRO.list");
    // The script frame with its macro, then the command level.
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "] B::PMACRO.list") && Contains(lines, "nest.kph") &&
               Contains(lines, "&outer = o");
    })) << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "GOSUB ")) << Pane();

    // One step into the subroutine: its frame appears above the script's, with the calling line.
    Run("PSTEP");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "nest.kph x from line 4"); })) << Pane();
    Run("PSTEP");
    Run("PSTEP");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "&inner = i"); })) << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "sub-marker")) << Pane();

    // Out of the subroutine: its frame and macro are gone, the rest of it has run.
    Run("PSTEPOUT");
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return !Contains(lines, "&inner = i") && !Contains(lines, "from line 4") &&
               Contains(lines, "&outer = o");
    })) << Pane();
    EXPECT_TRUE(Contains(Lines(Pane()), "sub-marker")) << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "back-marker")) << Pane();

    // The script window stands at line 5, the line after the GOSUB.
    Run("PLIST");
    ASSERT_TRUE(WaitFor([](auto &lines) {
        for (const std::string &l : lines)
            if (l.find(">     5 PRINT \"back-marker\"") != std::string::npos)
                return true;
        return false;
    })) << Pane();

    // Over the last lines: the script ends and the stack is empty again.
    Run("PSTEPOVER");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "back-marker"); })) << Pane();
    Run("PSTEPOVER");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "no script loaded"); })) << Pane();
    Run("QUIT 0");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "QVX-EXIT=0"); })) << Pane();
}

} // namespace
} // namespace qvx_e2e
