// End-to-end tests of the command framework: lines typed on the console and lines of a start-up
// script run through the command tables of the built qvx; errors show their identifier and the
// next typed line runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool timedOut = false;
};

std::string Describe(const Outcome &r) {
    return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + "\n--- stdout:\n" +
           r.out + "--- stderr:\n" + r.err;
}

class CommandRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvx-cmd-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Write("config.qvx", "; test configuration\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string &name, const std::string &text) { std::ofstream(dir_ / name) << text; }

    // Runs qvx in the test directory with the given arguments and standard input.
    Outcome Start(std::vector<std::string> args, const std::string &input) {
        std::vector<std::string> envStrings;
        for (char **e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "QVX", 3) != 0) {
                envStrings.emplace_back(*e);
            }
        }
        envStrings.push_back("QVXTMP=" + dir_.string());
        std::vector<char *> envp;
        for (auto &s : envStrings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        args.insert(args.begin(), QVX_BINARY);
        std::vector<char *> argv;
        for (auto &s : args) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);

        int in[2], out[2], err[2];
        Outcome r;
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
            ADD_FAILURE() << "no pipes";
            return r;
        }
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0) {
                _exit(126);
            }
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
                close(fd);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        signal(SIGPIPE, SIG_IGN);
        ssize_t written = write(in[1], input.data(), input.size());
        (void)written;
        close(in[1]);
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string *sinks[2] = {&r.out, &r.err};
        int open = 2;
        int waited = 0;
        while (open > 0) {
            int n = poll(fds, 2, 100);
            if (n == 0 && (waited += 100) >= 30000) {
                r.timedOut = true;
                kill(pid, SIGKILL);
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) {
                    continue;
                }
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
        for (auto &fd : fds) {
            if (fd.fd >= 0) {
                close(fd.fd);
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        EXPECT_FALSE(r.timedOut) << Describe(r);
        return r;
    }

    fs::path dir_;
};

// The identifiers in the order they appear in the text.
std::vector<std::string> Identifiers(const std::string &text) {
    std::vector<std::string> ids;
    for (std::size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at)) {
        std::size_t end = text.find_first_of(" \n", at);
        ids.push_back(text.substr(at, end - at));
        at = end;
    }
    return ids;
}

TEST_F(CommandRun, TypedLinesRunThroughTheTablesAndEachErrorLeavesTheNextLineRunning) {
    const std::string input = "print \"lower case\"\n"
                              "PRIN \"abbreviated\"\n"
                              "PRINT \"open string\n"
                              "PRINT \"a\" " +
                              std::string(70, 'w') +
                              "\n"
                              "PRINT KELPHORN.ARG(x)\n"
                              "; a comment\n"
                              "B::PRINT \"with \"\"device\"\"\"\n"
                              "QUIT 2 3\n"
                              "QUIT x\n"
                              "PRINT \"last\"\n"
                              "QUIT 3\n"
                              "PRINT \"not reached\"\n";
    Outcome r = Start({}, input);
    EXPECT_EQ(r.exitCode, 3) << Describe(r);
    EXPECT_NE(r.out.find("lower case\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("awwww"), std::string::npos) << "words of arguments may be long" << Describe(r);
    EXPECT_NE(r.out.find("with \"device\"\nlast\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("not reached"), std::string::npos) << Describe(r);
    EXPECT_EQ(Identifiers(r.err), (std::vector<std::string>{"##cbf_invcomm", "##cbf_serror", "##cbf_invval",
                                                            "##cbf_nomorearg", "##cbf_invval"}))
        << Describe(r);
}

TEST_F(CommandRun, OverlongCommandWordIsRefusedAtTheWord) {
    Outcome r = Start({}, std::string(64, 'X') + "\n" + std::string(63, 'Y') + "\nQUIT 5\n");
    EXPECT_EQ(r.exitCode, 5) << Describe(r);
    EXPECT_EQ(Identifiers(r.err), (std::vector<std::string>{"##cbf_toolongspec", "##cbf_invcomm"}))
        << Describe(r);
}

TEST_F(CommandRun, FailingScriptLineShowsItsIdentifierAndEndsTheScript) {
    Write("s.kph", "PRINT \"before\"\nDO\nPRINT \"after\"\n");
    Outcome r = Start({"--qvx-screen=off", "-s", "s.kph"}, "");
    EXPECT_NE(r.out.find("before\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find("after"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("##cbf_morearg"), std::string::npos) << Describe(r);
    EXPECT_NE(r.exitCode, 0) << "a headless run with nothing left to do ends with an error code"
                             << Describe(r);
}

} // namespace
