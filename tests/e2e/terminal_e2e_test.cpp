// The terminal screen driver in a real terminal: qvx runs inside a tmux session of its own; keys go
// in with send-keys, and what a person would see comes back with capture-pane.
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

class TerminalDriverTest : public QvxDirTest {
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
    static bool HasLine(const std::vector<std::string> &lines, const std::string &wanted) {
        for (const std::string &l : lines)
            if (l.find_last_not_of(' ') != std::string::npos &&
                l.substr(0, l.find_last_not_of(' ') + 1) == wanted)
                return true;
        return false;
    }

    void Start(int columns, int lines) {
        const std::string command = "QVXSCREENSO=qvxscreenterm.so QVXTMP='" + dir_.string() + "' '" +
                                    std::string(QVX_BINARY) + "'; echo QVX-EXIT=$?; sleep 60";
        Tmux({"new-session", "-d", "-s", "qvx", "-x", std::to_string(columns), "-y", std::to_string(lines),
              "-c", dir_.string(), command});
        started_ = true;
    }
    void Type(const std::string &text, bool enter) {
        Tmux({"send-keys", "-t", "qvx", "-l", text});
        if (enter)
            Tmux({"send-keys", "-t", "qvx", "Enter"});
    }

    bool started_ = false;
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

    Type("PRINT \"hi\"", true);
    EXPECT_TRUE(WaitFor([](auto &lines) { return HasLine(lines, "hi"); })) << Pane();

    // A command that opens a window: its title and the AREA's line appear in the window area.
    Type("AREA.view", true);
    EXPECT_TRUE(WaitFor([](auto &lines) {
        bool title = false;
        for (const std::string &l : lines)
            title = title || l.find("] B::AREA.view") != std::string::npos;
        return title && HasLineEndingIn(lines, "hi");
    })) << Pane();

    // After a resize the screen is laid out anew: a line being typed sits on the new command row.
    Tmux({"resize-window", "-t", "qvx", "-x", "60", "-y", "20"});
    Type("PRINT \"sm", false);
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return lines.size() == 20 && lines[0].rfind("QUORVEX", 0) == 0 &&
               lines[18].rfind("B::PRINT \"sm", 0) == 0;
    })) << Pane();
    Type("all\"", true);
    EXPECT_TRUE(WaitFor([](auto &lines) {
        return HasLine(lines, "small") && HasLineEndingIn(lines, "small");
    })) << Pane();

    // Quitting gives the terminal back; the AREA was drawn in its window only, never written
    // across the screen.
    Type("QUIT 0", true);
    EXPECT_TRUE(WaitFor([](auto &lines) { return HasLine(lines, "QVX-EXIT=0"); })) << Pane();
    EXPECT_FALSE(HasLine(Lines(Pane()), "small")) << Pane();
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
