#include "host/os/process.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
// Children started without waiting; reaped on later calls so that they do not linger as zombies.
struct ProcessState {
    std::mutex lock;
    std::vector<pid_t> unwaited;
};
ProcessState g_process;

void ReapFinished() {
    std::lock_guard<std::mutex> guard(g_process.lock);
    auto &list = g_process.unwaited;
    for (std::size_t i = 0; i < list.size();) {
        int status;
        if (::waitpid(list[i], &status, WNOHANG) != 0) {
            list[i] = list.back();
            list.pop_back();
        } else {
            ++i;
        }
    }
}
} // namespace

std::vector<std::string> OS_SplitCommandLine(const char *commandLine) {
    std::vector<std::string> words;
    if (!commandLine)
        return words;
    const char *p = commandLine;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        std::string word;
        bool quoted = false;
        for (; *p; ++p) {
            if (!quoted && (*p == ' ' || *p == '\t'))
                break;
            if (*p == '\\' && p[1] == '"') {
                word += '"';
                ++p;
            } else if (*p == '"') {
                quoted = !quoted;
            } else {
                word += *p;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

int OS_RunProcess(const char *commandLine, const char *outputFile, bool wait) {
    ReapFinished();
    std::vector<std::string> words = OS_SplitCommandLine(commandLine);
    if (words.empty())
        return -1;
    std::vector<char *> argv;
    for (auto &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (outputFile) {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile, O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    if (!wait) {
        std::lock_guard<std::mutex> guard(g_process.lock);
        g_process.unwaited.push_back(pid);
        return 0;
    }
    int status;
    pid_t done;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int OS_ProcessId() {
    return static_cast<int>(::getpid());
}
