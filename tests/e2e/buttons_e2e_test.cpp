// Window buttons and the screen's fixed rows in a real terminal: qvx runs with the terminal driver
// inside a tmux session of its own. A button of a window's bar runs its command; after a button or
// a dialog item or the start-up script ran, the softkeys show the main line's commands; the title
// bar drops the start-up texts once the start is over; the script stack listing draws its lines.
#include "tmux_session.h"

#include <fstream>
#include <sstream>

namespace qvx_e2e {
namespace {

class ButtonsTerminalTest : public TmuxQvxTest {
protected:
    // The softkey row of a 30-line screen offers the root commands (not the end of a command).
    static bool RootSoftkeys(const std::vector<std::string> &lines) {
        return lines.size() == 30 && lines[29].find("PRINT") != std::string::npos &&
               lines[29].find("[ok]") == std::string::npos;
    }
    bool Started() {
        return WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; });
    }
};

TEST_F(ButtonsTerminalTest, ButtonsBlockOfTheAreaWindowRunsItsCommands) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    // The AREA window's type comes from its help topic.
    Write("buttons.men", "BUTTONS \":area.view\"\n"
                         "(\n"
                         "  MENUITEM \"Hi\" \"PRINT \"\"hi-pressed\"\"\"\n"
                         "  MENUITEM \"Ho\" \"PRINT \"\"ho-pressed\"\"\"\n"
                         ")\n");
    StartQvx(100, 30);
    ASSERT_TRUE(Started()) << Pane();
    Run("MENU.ReProgram buttons.men");
    Run("AREA.view");
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "AREA.view") && Contains(lines, "[Hi] [Ho]");
    })) << Pane();

    // F6 gives the keyboard to the window's first button; Tab moves to the second; Enter presses.
    Keys({"F6"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "Esc/F6 back]"); })) << Pane();
    Keys({"Tab"});
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "ho-pressed") && !Contains(lines, "hi-pressed") && RootSoftkeys(lines);
    })) << Pane();
    Keys({"Tab"});
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "hi-pressed"); })) << Pane();

    Keys({"Escape"});
    Run("QUIT 0");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "QVX-EXIT=0"); })) << Pane();
}

TEST_F(ButtonsTerminalTest, SoftkeysShowTheMainLineAfterADialogItemRan) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("dlg.kph", "DIALOG\n"
                     "(\n"
                     "  HEADER \"e2e dialog\"\n"
                     "  CHK: CHECKBOX \"Verbose\" \"PRINT \"\"chk=*\"\"\"\n"
                     ")\n"
                     "ENDDO\n");
    StartQvx(100, 30);
    ASSERT_TRUE(Started()) << Pane();
    Run("DO dlg.kph");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "[ ] Verbose"); })) << Pane();
    Keys({"Space"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "chk=ON") && RootSoftkeys(lines); }))
        << Pane();
    Keys({"Escape"});
    Run("QUIT 0");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "QVX-EXIT=0"); })) << Pane();
}

TEST_F(ButtonsTerminalTest,
       AfterTheStartUpScriptTitleAndSoftkeysAreTheMainLinesAndTheStackListingDrawsLines) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    // With the menu the program is shipped with, as a person starts it.
    std::ifstream menu(TST_SourceDir() / "qvx.men");
    std::stringstream text;
    text << menu.rdbuf();
    ASSERT_FALSE(text.str().empty()) << "qvx.men is missing from the source tree";
    Write("qvx.men", text.str());
    Write("qvx.kph", "PRINT \"startup-done\"\nENDDO\n");
    StartQvx(100, 30);
    ASSERT_TRUE(Started()) << Pane();
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "startup-done") && !Contains(lines, "Executing startup script") &&
               !Contains(lines, "Starting up") && !Contains(lines, "Loading default menu") &&
               RootSoftkeys(lines);
    })) << Pane();

    // The base frame of the script stack is closed by a corner line, not a '?'.
    Run("PMACRO.list");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "PMACRO.list") && Contains(lines, "\u2514") && !Contains(lines, "?");
    })) << Pane();
    Run("QUIT 0");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "QVX-EXIT=0"); })) << Pane();
}

} // namespace
} // namespace qvx_e2e
