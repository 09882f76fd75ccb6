// qvx with a screen driver in a real terminal: a tmux session of the test's own, keys sent with
// send-keys, what a person would see read back with capture-pane.
#pragma once

#include "qvx_runner.h"

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace qvx_e2e {

// Runs a program with the test's environment minus QVX* and TMUX; its standard output. The output
// goes through a file, not a pipe: the tmux server that a client starts keeps the client's
// descriptors, and a pipe would never reach its end.
inline std::string RunTool(const std::vector<std::string> &args, int *exitCode = nullptr) {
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

inline bool HaveTmux() {
    int code = -1;
    RunTool({"tmux", "-V"}, &code);
    return code == 0;
}

inline std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class TmuxQvxTest : public QvxDirTest {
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
    // Keys by tmux name ("Enter", "F6", "Space"...), text typed as it stands, a line typed and entered.
    void Keys(std::vector<std::string> keys) {
        keys.insert(keys.begin(), {"send-keys", "-t", "qvx"});
        Tmux(keys);
    }
    void Type(const std::string &text) { Tmux({"send-keys", "-t", "qvx", "-l", text}); }
    void Run(const std::string &line) {
        Type(line);
        Keys({"Enter"});
    }
    static bool Contains(const std::vector<std::string> &lines, const std::string &wanted) {
        for (const std::string &l : lines)
            if (l.find(wanted) != std::string::npos)
                return true;
        return false;
    }

    // Polls the pane until the condition holds (at most 20 s: the sanitizer build starts slowly).
    bool WaitFor(const std::function<bool(const std::vector<std::string> &)> &condition) {
        for (int i = 0; i < 200; ++i) {
            if (condition(Lines(Pane())))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // qvx with the terminal driver (or another screen driver) in a session of the given size; its
    // exit code is printed as "QVX-EXIT=n" when it ends.
    void StartQvx(int columns, int lines, const std::string &driver = "qvxscreenterm.so") {
        // The help the build wrote, as an installed system has it.
        const std::string help = (TST_QvxBinary().parent_path().parent_path().parent_path() / "pdf").string();
        const std::string command = "QVXSCREENSO=" + driver + " QVXTMP='" + dir_.string() + "' QVXSYS='" +
                                    dir_.string() + "' QVXHELP='" + help + "' '" + TST_QvxBinary().string() +
                                    "'; echo QVX-EXIT=$?; sleep 60";
        Tmux({"new-session", "-d", "-s", "qvx", "-x", std::to_string(columns), "-y", std::to_string(lines),
              "-c", dir_.string(), command});
        started_ = true;
    }

    bool started_ = false;
};

} // namespace qvx_e2e
