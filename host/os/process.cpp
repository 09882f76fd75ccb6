#include "host/os/process.h"

#include "host/os/child.h"

#include <unistd.h>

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
    std::vector<std::string> words = OS_SplitCommandLine(commandLine);
    if (words.empty())
        return -1;
    int pid = OS_ChildStart(words, outputFile, false, nullptr);
    if (pid < 0)
        return -1;
    if (!wait) {
        OS_ChildForget(pid);
        return 0;
    }
    int exitCode = -1;
    return OS_ChildWait(pid, -1, &exitCode) == 1 ? exitCode : -1;
}

int OS_ProcessId() {
    return static_cast<int>(::getpid());
}
