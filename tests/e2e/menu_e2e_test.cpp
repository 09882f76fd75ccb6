// The default menu in a real terminal: qvx runs with the terminal driver inside a tmux session of
// its own; the menu bar is opened with F10 and items are chosen with the arrow keys and Enter, or
// with their accelerator letters.
#include "tmux_session.h"

#include <fstream>
#include <sstream>

namespace qvx_e2e {
namespace {

class MenuTerminalTest : public TmuxQvxTest {
protected:
    void Start() {
        // The menu file the program is shipped with, in the system directory of the run.
        std::ifstream in(TST_SourceDir() / "qvx.men");
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_FALSE(text.str().empty()) << "qvx.men is missing from the source tree";
        Write("qvx.men", text.str());
        StartQvx(100, 30);
    }
};

TEST_F(MenuTerminalTest, MenuBarOpensAndChosenItemsRunTheirCommands) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Start();
    // The default menu is loaded at start and its bar shown in the title row.
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return lines.size() == 30 && lines[0].rfind("QUORVEX", 0) == 0 &&
               lines[0].find("File  View  Setup  Help") != std::string::npos &&
               lines[28].rfind("B::", 0) == 0;
    })) << Pane();

    // F10 opens the first pop-up; Right moves to View, whose first item is the message window.
    Keys({"F10"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, " Preference Files"); })) << Pane();
    Keys({"Right"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, " Clear Messages"); })) << Pane();
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "] B::AREA.view") && !Contains(lines, " Clear Messages");
    })) << Pane();

    // Alt+H opens Help by its accelerator, Alt+V moves to View; its second item clears the
    // messages.
    Tmux({"send-keys", "-t", "qvx", "-l", "PRINT \"menu-marker\""});
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "\u2502menu-marker"); })) << Pane();
    Keys({"M-h"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, " Environment"); })) << Pane();
    Keys({"M-v"});
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, " Clear Messages") && !Contains(lines, " Environment");
    })) << Pane();
    Keys({"Down"});
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return !Contains(lines, "\u2502menu-marker") && !Contains(lines, " Clear Messages");
    })) << Pane();

    // Escape closes the menu without running anything; "x" in the File menu is Exit.
    Keys({"F10"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, " Preference Files"); })) << Pane();
    Keys({"Escape"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return !Contains(lines, " Preference Files"); })) << Pane();
    Keys({"F10"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, " Preference Files"); })) << Pane();
    Keys({"x"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "QVX-EXIT=0"); })) << Pane();
}

} // namespace
} // namespace qvx_e2e
