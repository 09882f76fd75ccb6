// The default menu in a real terminal: qvx runs with the terminal driver inside a tmux session of
// its own; the menu bar is opened with F10 and items are chosen with the arrow keys and Enter, or
// with their accelerator letters.
#include "qvx_runner.h"

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace qvx_e2e {
namespace {

// Runs a program with the test's environment minus QVX* and TMUX; its standard output. The output
// goes through a file, not a pipe: the tmux server that a client starts keeps the client's
// descriptors, and a pipe would never reach its end.
std::string RunTool(const std::vector<std::string> &args, int *exitCode = nullptr) {
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "QVX", 3) != 0 && std::strncmp(*e, "TMUX", 4) != 0)
            envStrings.emplace_back(*e);
    std::vector<char *> envp;
    for (auto &s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = args;
    std::vector<char *> argv;
    for (auto &s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    char name[] = "/tmp/qvx-e2e-tool-XXXXXX";
    int out = mkstemp(name);
    if (out < 0)
        return {};
    unlink(name);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode)
        *exitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string text;
    char buffer[4096];
    lseek(out, 0, SEEK_SET);
    for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out);
    return text;
}

bool HaveTmux() {
    int code = -1;
    RunTool({"tmux", "-V"}, &code);
    return code == 0;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class MenuTerminalTest : public QvxDirTest {
protected:
    void TearDown() override {
        if (started_)
            Tmux({"kill-server"});
        QvxDirTest::TearDown();
    }

    std::string Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-S", (dir_ / "tmux.sock").string(), "-f", "/dev/null"});
        return RunTool(args);
    }
    std::string Pane() { return Tmux({"capture-pane", "-p", "-t", "qvx"}); }

    // Polls the pane until the condition holds (at most 20 s: the sanitizer build starts slowly).
    bool WaitFor(const std::function<bool(const std::vector<std::string> &)> &condition) {
        for (int i = 0; i < 200; ++i) {
            if (condition(Lines(Pane())))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    static bool Contains(const std::vector<std::string> &lines, const std::string &wanted) {
        for (const std::string &l : lines)
            if (l.find(wanted) != std::string::npos)
                return true;
        return false;
    }

    void Start() {
        // The menu file the program is shipped with, in the system directory of the run.
        std::ifstream in(std::string(QVX_SOURCE_DIR) + "/qvx.men");
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_FALSE(text.str().empty()) << "qvx.men is missing from the source tree";
        Write("qvx.men", text.str());
        const std::string command = "QVXSCREENSO=qvxscreenterm.so QVXTMP='" + dir_.string() + "' '" +
                                    std::string(QVX_BINARY) + "'; echo QVX-EXIT=$?; sleep 60";
        Tmux({"new-session", "-d", "-s", "qvx", "-x", "100", "-y", "30", "-c", dir_.string(), command});
        started_ = true;
    }
    void Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "qvx"});
        Tmux(keys);
    }

    bool started_ = false;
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
