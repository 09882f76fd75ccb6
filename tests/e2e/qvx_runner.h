// Runs the built qvx for the end-to-end tests: in a fresh directory of its own, with the caller's
// QVX* variables dropped, standard input as asked, and its exit code, standard output and standard
// error collected (killed after 30 s so that a hang fails the test instead of stalling the run).
#pragma once

#include "testing/paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace qvx_e2e {

namespace fs = std::filesystem;

inline constexpr int kTimeoutMs = 30000;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool timedOut = false;
};

enum class Stdin { Null, Text, OpenPipe, Closed };

struct Invocation {
    std::vector<std::string> args = {};
    std::map<std::string, std::string> env = {};
    Stdin stdinMode = Stdin::Null;
    std::string stdinText = {};
    std::string program = {}; // the built qvx when empty
};

inline std::string Canonical(const std::string &path) {
    return fs::canonical(path).string();
}

// The help directory of the build tree (help.qvx and the manuals).
inline fs::path QvxHelpDirectory() {
    return TST_QvxBinary().parent_path().parent_path().parent_path() / "pdf";
}

// Runs qvx in dir with the test's environment: QVX* variables of the caller are dropped, QVXTMP
// and QVXSYS point into the directory and QVXHELP to the build's help unless the run sets them (an empty
// QVXSYS lets the program find the build tree's system directory, with its menu file, by itself).
inline RunResult RunQvx(const fs::path &dir, const Invocation &run) {
    std::vector<std::string> envStrings;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "QVX", 3) != 0)
            envStrings.emplace_back(*e);
    std::map<std::string, std::string> env = run.env;
    for (const char *name : {"QVXTMP", "QVXSYS"})
        if (!env.count(name))
            env[name] = dir.string();
    // The help the build wrote, as an installed system has it beside the program.
    if (!env.count("QVXHELP"))
        env["QVXHELP"] = QvxHelpDirectory().string();
    for (const auto &[name, value] : env)
        envStrings.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (auto &s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {run.program.empty() ? TST_QvxBinary().string() : run.program};
    argStrings.insert(argStrings.end(), run.args.begin(), run.args.end());
    std::vector<char *> argv;
    for (auto &s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (run.stdinMode == Stdin::Null) {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        } else if (run.stdinMode == Stdin::Closed) {
            close(0);
        } else {
            dup2(in[0], 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (run.stdinMode == Stdin::Text) {
        ssize_t written = write(in[1], run.stdinText.data(), run.stdinText.size());
        (void)written;
    }
    if (run.stdinMode != Stdin::OpenPipe)
        close(in[1]);

    RunResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    int open = 2;
    int waited = 0;
    while (open > 0) {
        int n = poll(fds, 2, 100);
        if (n == 0 && (waited += 100) >= kTimeoutMs) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto &fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    if (run.stdinMode == Stdin::OpenPipe)
        close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// A file the program wrote, as bytes.
inline std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Describe(const RunResult &r) {
    return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + "\n--- stdout:\n" +
           r.out + "--- stderr:\n" + r.err;
}

// A fresh directory with an empty configuration file for each test.
class QvxDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvx-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Write("config.qvx", "; test configuration\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string &name, const std::string &text) { std::ofstream(dir_ / name) << text; }
    RunResult Start(const Invocation &run) {
        RunResult r = RunQvx(dir_, run);
        EXPECT_FALSE(r.timedOut) << Describe(r);
        return r;
    }
    std::string Path(const std::string &name) { return Canonical(dir_.string()) + "/" + name; }

    fs::path dir_;
};

} // namespace qvx_e2e
