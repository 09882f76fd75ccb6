// A script dialog in a real terminal: qvx runs with the terminal driver inside a tmux session of
// its own, a script opens a dialog with a check box, an edit field and a button, and keys typed
// into the dialog run the items' commands, whose PRINT output shows on the screen.
#include "tmux_session.h"

namespace qvx_e2e {
namespace {

class DialogTerminalTest : public TmuxQvxTest {};

TEST_F(DialogTerminalTest, ItemsOfAScriptDialogRunTheirCommands) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("dlg.kph", "DIALOG\n"
                     "(\n"
                     "  HEADER \"e2e dialog\"\n"
                     "  CHK: CHECKBOX \"Verbose\" \"PRINT \"\"chk=*\"\"\"\n"
                     "  ED: EDIT \"abc\" \"PRINT \"\"edit=*\"\"\"\n"
                     "  BUTTON \"Go\" \"PRINT \"\"go-pressed\"\"\"\n"
                     ")\n"
                     "ENDDO\n");
    StartQvx(100, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; }))
        << Pane();

    Type("DO dlg.kph");
    Keys({"Enter"});
    // The dialog's window (its title cut to the dialog's width) shows its controls; the check box,
    // first of them, has the keyboard, and the title bar says how to get back.
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "] e2e dia") && Contains(lines, "[ ] Verbose") && Contains(lines, "abc____") &&
               Contains(lines, "Go") && Contains(lines, "Esc/F6 back]");
    })) << Pane();
    // F6 gives the keyboard to the command line and back.
    Keys({"F6"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return !Contains(lines, "Esc/F6 back]"); })) << Pane();
    Keys({"F6"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "Esc/F6 back]"); })) << Pane();

    // Space toggles the check box: its command runs with ON and the box shows the new state.
    Keys({"Space"});
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "chk=ON") && Contains(lines, "[x] Verbose");
    })) << Pane();

    // Tab to the edit field, type behind its text and commit with Enter: the command gets the text.
    Keys({"Tab"});
    Type("Z");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "abcZ___"); })) << Pane();
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "edit=abcZ"); })) << Pane();

    // Tab to the button and press it.
    Keys({"Tab"});
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "go-pressed"); })) << Pane();

    // Escape gives the keyboard back to the command line.
    Keys({"Escape"});
    Type("QUIT 0");
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "QVX-EXIT=0"); })) << Pane();
}

// A dialog opened over a window shows its title and its labels whole, and nothing of the window
// behind it shows between its items.
TEST_F(DialogTerminalTest, ADialogShowsItsLabelsWholeOverTheWindowBehind) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("dlg.kph", "DIALOG\n"
                     "(\n"
                     "  HEADER \"Flash settings\"\n"
                     "  CHK: CHECKBOX \"Verify after programming\" \"\"\n"
                     "  TEXT \"A longer static text\"\n"
                     "  BUTTON \"Go\" \"\"\n"
                     ")\n"
                     "ENDDO\n");
    StartQvx(100, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; }))
        << Pane();
    Run("AREA.view");
    for (int i = 0; i < 6; ++i)
        Run("PRINT \"behind-behind-behind-behind-behind\"");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "] B::AREA.view"); })) << Pane();
    Run("DO dlg.kph");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return Contains(lines, "] Flash settings") && Contains(lines, "[ ] Verify after programming") &&
               Contains(lines, "A longer static text");
    })) << Pane();
    // The title row is the dialog's own, and its area is blank between the items.
    for (const std::string &l : Lines(Pane())) {
        if (l.find("Flash settings") != std::string::npos)
            EXPECT_EQ(l.find("AREA.view"), std::string::npos) << Pane();
        if (const std::size_t go = l.find("Go    ]"); go != std::string::npos)
            EXPECT_EQ(l.substr(go + 7, 14), std::string(14, ' ')) << Pane();
    }
}

// A question of a script holds the message line until it is answered, even while the host's own
// message (the banner) is there; the answer goes back to the script.
TEST_F(DialogTerminalTest, QuestionsOfAScriptAreShownAndAnswered) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("ask.kph", "DIALOG.YESNO \"Really go?\"\n"
                     "ENTRY &a\n"
                     "PRINT \"answer=&a\"\n"
                     "ENDDO\n");
    StartQvx(100, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; }))
        << Pane();
    Type("DO ask.kph");
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "Really go? (y/n)"); })) << Pane();
    Keys({"y"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "answer=TRUE()"); })) << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "B::y")) << "the answer key is not typed into the command line";
}

// A script's file chooser is a prompt in the message line, filled in with the directory: the name
// typed behind it and Enter become the script's parameters; Escape answers with an empty name.
TEST_F(DialogTerminalTest, FileChooserOfAScriptTakesTheTypedName) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("choose.kph", "DIALOG.File \"*.txt\"\n"
                        "ENTRY %LINE &f\n"
                        "PRINT \"chosen=[&f]\"\n"
                        "ENDDO\n");
    StartQvx(120, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; }))
        << Pane();
    const std::string prompt = "Open File: " + Path("");
    Type("DO choose.kph");
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([&](auto &lines) { return Contains(lines, prompt); })) << Pane();
    Type("picked.txt");
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([&](auto &lines) { return Contains(lines, "chosen=[" + Path("picked.txt") + "]"); }))
        << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "B::picked")) << "the name is not typed into the command line";

    // Asked again and cancelled.
    Type("DO choose.kph");
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([&](auto &lines) { return Contains(lines, prompt); })) << Pane();
    Keys({"Escape"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "chosen=[]"); })) << Pane();
}

} // namespace
} // namespace qvx_e2e
