// The terminal screen driver in a real terminal: qvx runs inside a tmux session of its own; keys go
// in with send-keys, and what a person would see comes back with capture-pane.
#include "tmux_session.h"

#include <iterator>

namespace qvx_e2e {
namespace {

class TerminalDriverTest : public TmuxQvxTest {
protected:
    static bool HasLine(const std::vector<std::string> &lines, const std::string &wanted) {
        for (const std::string &l : lines)
            if (l.find_last_not_of(' ') != std::string::npos &&
                l.substr(0, l.find_last_not_of(' ') + 1) == wanted)
                return true;
        return false;
    }

    void Start(int columns, int lines) { StartQvx(columns, lines); }

    // qvx in a 100 x 30 terminal; once the prompt stands, the script is started with DO.
    bool StartAndDo(const std::string &script) {
        Start(100, 30);
        if (!WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; }))
            return false;
        Run("DO " + script);
        return true;
    }
    // Waits until the title bar shows the text (or, with shown false, no longer shows it).
    bool Title(const std::string &text, bool shown = true) {
        return WaitFor([&](auto &lines) { return (lines[0].find(text) != std::string::npos) == shown; });
    }
};

// A visible line that ends in the text but is more than it (a window row, not the console's line).
bool HasLineEndingIn(const std::vector<std::string> &lines, const std::string &tail) {
    for (const std::string &l : lines) {
        const std::size_t end = l.find_last_not_of(' ');
        if (end == std::string::npos || end + 1 <= tail.size())
            continue;
        if (l.compare(end + 1 - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

TEST_F(TerminalDriverTest, CommandsWindowsResizeAndQuitInATerminal) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Start(100, 30);
    // The host draws the command line and the softkeys: the prompt and the numbered root commands.
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return lines.size() == 30 && lines[0].rfind("QUORVEX", 0) == 0 && lines[28].rfind("B::", 0) == 0 &&
               lines[29].rfind("1:", 0) == 0 && lines[29].find("2:") != std::string::npos;
    })) << Pane();

    Run("PRINT \"hi\"");
    EXPECT_TRUE(WaitFor([](auto &lines) { return HasLine(lines, "hi"); })) << Pane();

    // A command that opens a window: its title and the AREA's line appear in the window area.
    Run("AREA.view");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        bool title = false;
        for (const std::string &l : lines)
            title = title || l.find("] B::AREA.view") != std::string::npos;
        return title && HasLineEndingIn(lines, "hi");
    })) << Pane();

    // After a resize the screen is laid out anew: a line being typed sits on the new command row.
    Tmux({"resize-window", "-t", "qvx", "-x", "60", "-y", "20"});
    Type("PRINT \"sm");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return lines.size() == 20 && lines[0].rfind("QUORVEX", 0) == 0 &&
               lines[18].rfind("B::PRINT \"sm", 0) == 0;
    })) << Pane();
    Run("all\"");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return HasLine(lines, "small") && HasLineEndingIn(lines, "small");
    })) << Pane();

    // Cursor up brings back the lines typed before, newest first, and Down goes forward again;
    // Enter runs the line shown: after the AREA is cleared, the re-run PRINT fills it again.
    Run("AREA.CLEAR");
    EXPECT_TRUE(WaitFor([](auto &lines) { return !HasLineEndingIn(lines, "small"); })) << Pane();
    const auto commandRowIs = [this](const std::string &text) {
        return WaitFor([text](auto &lines) { return lines.size() == 20 && lines[18].rfind(text, 0) == 0; });
    };
    for (const char *shown : {"B::AREA.CLEAR", "B::PRINT \"small\"", "B::AREA.view"}) {
        Tmux({"send-keys", "-t", "qvx", "Up"});
        EXPECT_TRUE(commandRowIs(shown)) << shown << "\n" << Pane();
    }
    Tmux({"send-keys", "-t", "qvx", "Down"});
    EXPECT_TRUE(commandRowIs("B::PRINT \"small\"")) << Pane();
    Tmux({"send-keys", "-t", "qvx", "Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return HasLineEndingIn(lines, "small"); })) << Pane();

    // Quitting gives the terminal back; the AREA was drawn in its window only, never written
    // across the screen.
    Run("QUIT 0");
    EXPECT_TRUE(WaitFor([](auto &lines) { return HasLine(lines, "QVX-EXIT=0"); })) << Pane();
    EXPECT_FALSE(HasLine(Lines(Pane()), "small")) << Pane();
}

// An error stays on the message line (the row above the command line) until the next key; a
// line that fails is written once into AREA 0, however often its typing was checked; Tab cycles
// through the candidates and back to the word typed, also after a flood of presses; DO completes
// script names; a long paste is taken whole.
TEST_F(TerminalDriverTest, ErrorsCompletionPasteAndTheMessageLine) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("hello1.kph", "PRINT \"ran one\"\nENDDO\n");
    Write("hello2.kph", "PRINT \"ran two\"\nENDDO\n");
    Start(100, 30);
    const auto commandRow = [this](const std::string &text) {
        return WaitFor([text](auto &lines) {
            return lines.size() == 30 && lines[28].substr(0, lines[28].find_last_not_of(' ') + 1) == text;
        });
    };
    ASSERT_TRUE(commandRow("B::")) << Pane();

    Run("FOOBAR");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return lines[27].find("\u25BC invalid command") != std::string::npos;
    })) << Pane();
    Run("AREA.Create x 5");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return lines[27].find("\u25BC value too small") != std::string::npos;
    })) << Pane();

    // Typed key by key, as a person does: each key makes the host check the line again.
    Run("AREA.CLEAR");
    Run("AREA.view");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "] B::AREA.view"); })) << Pane();
    for (const char *key : {"P", "R", "N", "T", " ", "1"}) {
        Type(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_TRUE(commandRow("B::PRNT 1")) << Pane();
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return HasLineEndingIn(lines, "invalid command"); })) << Pane();
    int written = 0;
    for (const std::string &l : Lines(Pane()))
        written += l.find("\u2502invalid command") != std::string::npos;
    EXPECT_EQ(written, 1) << Pane();

    // The first Tab lists the candidates, the next ones cycle and come back to the typed word.
    Type("AREA.C");
    ASSERT_TRUE(commandRow("B::AREA.C")) << Pane();
    Keys({"Tab"});
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines[27].find("CLEAR  Create  CLOSE") == 0; })) << Pane();
    for (const char *shown :
         {"B::AREA.CLEAR", "B::AREA.Create", "B::AREA.CLOSE", "B::AREA.C", "B::AREA.CLEAR"}) {
        Keys({"Tab"});
        EXPECT_TRUE(commandRow(shown)) << shown << "\n" << Pane();
    }
    std::vector<std::string> flood(1000, "Tab");
    Keys(flood);
    EXPECT_TRUE(commandRow("B::AREA.CLEAR")) << Pane();
    Keys({"Tab"});
    EXPECT_TRUE(commandRow("B::AREA.Create")) << Pane();

    Keys({"C-u"});
    Type("DO hel");
    ASSERT_TRUE(commandRow("B::DO hel")) << Pane();
    Keys({"Tab"});
    Keys({"Tab"});
    EXPECT_TRUE(commandRow("B::DO hello1.kph")) << Pane();
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return HasLineEndingIn(lines, "ran one"); })) << Pane();

    // A paste of almost a full line arrives whole: the queue takes a line per batch of keys, not
    // a line per key.
    std::string pasted;
    for (int i = 0; i < 397; ++i)
        pasted += "abcdefghij";
    Run("PRINT STRing.LENgth(\"" + pasted + "\")");
    EXPECT_TRUE(WaitFor([](auto &lines) { return lines[27].rfind("3970", 0) == 0; })) << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "win_queueover")) << Pane();
}

// Single keys sent one at a time, as a person types, each seen on the screen before the next:
// a blank, Backspace, the cursor keys and Tab between two sends keep their place in the line.
TEST_F(TerminalDriverTest, SingleKeysBetweenSeparateSendsKeepTheirPlace) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    struct Step {
        const char *keys;
        bool literal;
        const char *shown;
        int cursor; // column of the terminal's cursor: a trailing blank shows only there
    };
    struct Case {
        std::vector<Step> steps;
        const char *result;
    };
    const std::vector<Case> cases = {
        {{{"PRINT", true, "B::PRINT", 8}, {"Space", false, "B::PRINT", 9}, {"7", true, "B::PRINT 7", 10}},
         "0x7"},
        {{{"PRINT", true, "B::PRINT", 8},
          {"Space", false, "B::PRINT", 9},
          {"Space", false, "B::PRINT", 10},
          {"1", true, "B::PRINT  1", 11}},
         "0x1"},
        {{{"PRINT 22", true, "B::PRINT 22", 11},
          {"BSpace", false, "B::PRINT 2", 10},
          {"3", true, "B::PRINT 23", 11}},
         "0x23"},
        {{{"PRINT 4", true, "B::PRINT 4", 10},
          {"Left", false, "B::PRINT 4", 9},
          {"5", true, "B::PRINT 54", 10}},
         "0x54"},
        {{{"PRINT 6", true, "B::PRINT 6", 10},
          {"Left", false, "B::PRINT 6", 9},
          {"Right", false, "B::PRINT 6", 10},
          {"8", true, "B::PRINT 68", 11}},
         "0x68"},
        {{{"PRINT 12", true, "B::PRINT 12", 11},
          {"Tab", false, "B::PRINT 12", 11},
          {"9", true, "B::PRINT 129", 12}},
         "0x129"},
    };
    Start(100, 30);
    const auto trimmed = [](const std::string &l) { return l.substr(0, l.find_last_not_of(' ') + 1); };
    ASSERT_TRUE(WaitFor([&](auto &lines) { return lines.size() == 30 && trimmed(lines[28]) == "B::"; }))
        << Pane();
    for (const Case &c : cases) {
        for (const Step &step : c.steps) {
            if (step.literal)
                Type(step.keys);
            else
                Keys({step.keys});
            EXPECT_TRUE(WaitFor([&](auto &lines) {
                return trimmed(lines[28]) == step.shown &&
                       Tmux({"display-message", "-p", "-t", "qvx", "#{cursor_x}"}) ==
                           std::to_string(step.cursor) + "\n";
            })) << c.result
                << " after " << step.keys << "\n"
                << Pane();
        }
        Keys({"Enter"});
        EXPECT_TRUE(WaitFor([&](auto &lines) { return trimmed(lines[27]) == c.result; })) << c.result << "\n"
                                                                                          << Pane();
    }
}

// An AREA window that follows the end of its AREA keeps every line it has room for, and after the
// terminal shrinks it still shows the newest line.
TEST_F(TerminalDriverTest, AreaWindowFollowingItsEndStaysFull) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Start(100, 30);
    ASSERT_TRUE(WaitFor([](auto &lines) { return lines.size() == 30 && lines[28].rfind("B::", 0) == 0; }))
        << Pane();
    Run("AREA.view");
    ASSERT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "] B::AREA.view"); })) << Pane();
    for (int i = 1; i <= 4; ++i)
        Run("PRINT \"line" + std::to_string(i) + "\"");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return HasLineEndingIn(lines, "\u2502line1") && HasLineEndingIn(lines, "\u2502line4");
    })) << Pane();
    for (int i = 5; i <= 40; ++i)
        Run("PRINT \"line" + std::to_string(i) + "\"");
    ASSERT_TRUE(WaitFor([](auto &lines) { return HasLineEndingIn(lines, "\u2502line40"); })) << Pane();

    Tmux({"resize-window", "-t", "qvx", "-x", "60", "-y", "15"});
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return lines.size() == 15 && HasLineEndingIn(lines, "\u2502line40") &&
               HasLineEndingIn(lines, "\u2502line39");
    })) << Pane();
    Run("PRINT \"after\"");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return HasLineEndingIn(lines, "\u2502after") && HasLineEndingIn(lines, "\u2502line40");
    })) << Pane();
}

// A runaway script: the title says that the program is busy, keys typed meanwhile are echoed,
// and Ctrl-C (the break key) stops the script. A line entered while it ran is dropped by the
// break; the line still being typed stays and runs with Enter.
TEST_F(TerminalDriverTest, BreakKeyStopsARunawayScriptWhileTheScreenStaysLive) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("spin.kph", "PRINT \"spinning\"\nWHILE TRUE()\n(\n)\nPRINT \"not reached\"\nENDDO\n");
    ASSERT_TRUE(StartAndDo("spin")) << Pane();
    ASSERT_TRUE(Title("[busy]")) << Pane();
    Run("PRINT \"entered before the break\"");
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return lines[28].substr(0, lines[28].find_last_not_of(' ') + 1) == "B::";
    })) << Pane();
    Type("PRINT \"typed while busy\"");
    EXPECT_TRUE(WaitFor([](auto &lines) { return lines[28].rfind("B::PRINT \"typed while busy\"", 0) == 0; }))
        << Pane();
    Keys({"C-c"});
    EXPECT_TRUE(Title("[busy]", false)) << Pane();
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return lines[27].rfind("typed while busy", 0) == 0; })) << Pane();
    Run("AREA.view");
    ASSERT_TRUE(WaitFor([](auto &lines) { return HasLineEndingIn(lines, "\u2502typed while busy"); }))
        << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "not reached")) << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "entered before the break")) << Pane();
}

// While a script waits in a loop, keys still reach the host: a storm of keys and a paste are
// echoed and cleared, and lines entered meanwhile wait for the script, then run in their order,
// none lost.
TEST_F(TerminalDriverTest, LinesTypedWhileAScriptRunsWaitForItInOrder) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("waits.kph",
          "RePeaT\n(\n  WAIT 10ms\n)\nWHILE !OS.FILE.EXIST(\"go\")\nPRINT \"script done\"\nENDDO\n");
    ASSERT_TRUE(StartAndDo("waits")) << Pane();
    ASSERT_TRUE(Title("[busy]")) << Pane();
    std::vector<std::string> storm(2000, "x");
    Keys(storm);
    Type(std::string(4000, 'y'));
    Keys({"C-u"});
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return lines[28].substr(0, lines[28].find_last_not_of(' ') + 1) == "B::";
    })) << Pane();
    for (int i = 1; i <= 12; ++i)
        Run("PRINT \"typed " + std::to_string(i) + "\"");
    Run("AREA.SAVE , result.txt");
    ASSERT_TRUE(WaitFor([](auto &lines) {
        return lines[28].substr(0, lines[28].find_last_not_of(' ') + 1) == "B::";
    })) << Pane();
    // Nothing ran yet: the script still waits.
    EXPECT_TRUE(Contains(Lines(Pane()), "[busy]")) << Pane();
    EXPECT_FALSE(fs::exists(dir_ / "result.txt"));
    Write("go", "");
    ASSERT_TRUE(WaitFor([this](auto &) {
        std::ifstream in(dir_ / "result.txt");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("typed 12") != std::string::npos;
    })) << Pane();
    std::ifstream in(dir_ / "result.txt");
    std::vector<std::string> printed;
    for (std::string line; std::getline(in, line);)
        if (line == "script done" || line.rfind("typed ", 0) == 0)
            printed.push_back(line);
    std::vector<std::string> expected = {"script done"};
    for (int i = 1; i <= 12; ++i)
        expected.push_back("typed " + std::to_string(i));
    EXPECT_EQ(printed, expected) << Pane();
    EXPECT_FALSE(Contains(Lines(Pane()), "queueover")) << Pane();
}

// INKEY takes the next key typed in the terminal; ENTER the line typed into the input line of
// its AREA window.
TEST_F(TerminalDriverTest, InkeyAndEnterTakeWhatIsTyped) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the driver in";
    Write("ask.kph", "INKEY &k\nPRINT \"k=&k\"\nAREA.view\nENTER &a &b\nPRINT \"a=&a b=&b\"\nENDDO\n");
    ASSERT_TRUE(StartAndDo("ask")) << Pane();
    ASSERT_TRUE(Title("[a key for the script]")) << Pane();
    Type("A");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "k=0041"); })) << Pane();
    ASSERT_TRUE(Title("[a line for the script")) << Pane();
    Type("one two");
    EXPECT_TRUE(WaitFor([](auto &lines) { return Contains(lines, "> one two"); })) << Pane();
    EXPECT_EQ(Lines(Pane())[28].substr(0, 3), "B::") << Pane();
    Keys({"Enter"});
    EXPECT_TRUE(WaitFor([](auto &lines) { return HasLineEndingIn(lines, "a=one b=two"); })) << Pane();
    EXPECT_TRUE(Title("[a line for the script", false)) << Pane();
}

// The console driver in a terminal: the prompt of the command context stands before each line
// typed, and a command that opens a window says that it cannot be shown here.
TEST_F(TerminalDriverTest, ConsoleDriverPromptsAndNamesWindowsItCannotShow) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed, so there is no terminal to run the console driver in";
    StartQvx(100, 30, "qvxscreencon.so");
    ASSERT_TRUE(WaitFor([](auto &lines) { return HasLine(lines, "B::"); })) << Pane();
    Run("PRINT 10");
    EXPECT_TRUE(WaitFor([](auto &lines) { return HasLine(lines, "B::PRINT 10") && HasLine(lines, "0x10"); }))
        << Pane();
    Run("AREA.view");
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return HasLine(lines, "B::AREA.view: the window needs a screen driver that draws windows");
    })) << Pane();
    Run("QUIT 0");
    EXPECT_TRUE(WaitFor([](auto &lines) { return HasLine(lines, "QVX-EXIT=0"); })) << Pane();
}

// Without a terminal there is nothing to draw on: the driver says so instead of writing escape
// sequences into a pipe.
TEST_F(TerminalDriverTest, RefusesToStartWithoutATerminal) {
    RunResult r = QvxDirTest::Start({{}, {{"QVXSCREENSO", "qvxscreenterm.so"}}});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(r.err, "The terminal screen driver needs a terminal on standard input and output.\n")
        << Describe(r);
    EXPECT_EQ(r.out, "") << Describe(r);
}

} // namespace
} // namespace qvx_e2e
