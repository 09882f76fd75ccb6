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

// Items whose command is a script block run, in a menu with and without SUBROUTINE blocks; an
// item that fails reports its error once and leaves the program at the keyboard.
TEST_F(MenuTerminalTest, ScriptItemsRunAndAFailingItemRunsOnce) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("qvx.men", "MENU\n(\n  POPUP \"&Try\"\n  (\n    MENUITEM \"&Fails\" \"PRNT 1\"\n"
                     "    MENUITEM \"&Block\"\n    (\n      PRINT \"block-item-ran\"\n    )\n  )\n)\n");
    Write("sub.men", "ADD\nMENU\n(\n  POPUP \"&Try\"\n  (\n    MENUITEM \"&Sub\"\n    (\n"
                     "      GOSUB shout \"sub\"\n    )\n  )\n)\nSUBROUTINE shout\n(\n  PARAMETERS &w\n"
                     "  PRINT \"&w-item-ran\"\n  RETURN\n)\n");
    StartQvx(100, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return lines.size() == 30 && lines[0].find("Try") != std::string::npos &&
               lines[28].rfind("B::", 0) == 0;
    })) << Pane();
    Run("AREA.view");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "] B::AREA.view"); })) << Pane();

    Keys({"M-t"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, " Fails"); })) << Pane();
    Keys({"f"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "\u2502invalid command"); })) << Pane();
    Run("PRINT \"still-here\"");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "\u2502still-here"); })) << Pane();
    int failures = 0;
    for (const std::string &l : Lines(Pane()))
        failures += l.find("\u2502invalid command") != std::string::npos;
    EXPECT_EQ(failures, 1) << Pane();

    Keys({"M-t"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, " Block"); })) << Pane();
    Keys({"b"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "\u2502block-item-ran"); })) << Pane();

    Run("MENU.ReProgram sub.men");
    Keys({"M-t"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, " Sub"); })) << Pane();
    Keys({"s"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "\u2502sub-item-ran"); })) << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "kel_nesting")) << Pane();
}

// A menu of 500 items of which every other one fails, loaded with MENU.ReProgram and chosen as fast
// as the keys come: each choice runs once, a failure stops nothing, and the program stays at the
// keyboard.
TEST_F(MenuTerminalTest, FloodOfChoicesFromALargeMenuWithFailingItems) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    std::string menu = "MENU\n(\n  POPUP \"&Flood\"\n  (\n";
    for (int i = 0; i < 500; ++i)
        menu += "    MENUITEM \"item " + std::to_string(i) + "\" \"" + (i % 2 ? "NOSUCHCOMMAND " : "PRINT ") +
                std::to_string(i) + "\"\n";
    menu += "  )\n)\n";
    Write("flood.men", menu);
    StartQvx(100, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; }))
        << Pane();
    Run("MENU.ReProgram flood.men");
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines[0].find("Flood") != std::string::npos; })) << Pane();
    Run("AREA.view");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "] B::AREA.view"); })) << Pane();

    // Up from the first item wraps to the last (499, failing), twice Up to 498 (printing 0x498).
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i)
        keys.insert(keys.end(), {"F10", "Up", "Enter", "F10", "Up", "Up", "Enter"});
    Keys(keys);
    Run("PRINT \"after the flood\"");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "\u2502after the flood"); })) << Pane();
    // The window's last lines: the last choices in their order, each once, and the marker.
    const std::vector<std::string> lines = Lines(Pane());
    std::vector<std::string> tail;
    for (const std::string &l : lines)
        for (const char *text : {"\u25020x498", "\u2502invalid command", "\u2502after the flood"})
            if (l.find(text) != std::string::npos)
                tail.push_back(text);
    ASSERT_GE(tail.size(), 5u) << Pane();
    EXPECT_EQ(tail.back(), "\u2502after the flood") << Pane();
    for (std::size_t k = 1; k < tail.size(); ++k)
        EXPECT_EQ(tail[tail.size() - 1 - k], k % 2 ? "\u25020x498" : "\u2502invalid command") << k << "\n"
                                                                                              << Pane();
    EXPECT_FALSE(Contains(lines, "win_queueover")) << Pane();
}

} // namespace
} // namespace qvx_e2e
