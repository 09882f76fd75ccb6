#include "host/os/child.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct ChildState {
    std::mutex lock;
    std::vector<pid_t> forgotten;
};
ChildState g_child;

void ReapForgotten() {
    std::lock_guard<std::mutex> guard(g_child.lock);
    auto &list = g_child.forgotten;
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

int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Closes a descriptor pair on every way out of the start.
struct PipePair {
    int fds[2] = {-1, -1};
    ~PipePair() {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
};

} // namespace

int OS_ChildStart(const std::vector<std::string> &argv, const char *outputFile, bool pipe, int *pipeRead) {
    ReapForgotten();
    if (argv.empty() || argv[0].empty())
        return -1;
    std::vector<char *> args;
    for (const std::string &word : argv)
        args.push_back(const_cast<char *>(word.c_str()));
    args.push_back(nullptr);

    PipePair pair;
    if (pipe && ::pipe2(pair.fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFile) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile, O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else if (pipe) {
        posix_spawn_file_actions_adddup2(&actions, pair.fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pair.fds[1], STDERR_FILENO);
    }
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    if (pipe) {
        ::fcntl(pair.fds[0], F_SETFL, ::fcntl(pair.fds[0], F_GETFL) | O_NONBLOCK);
        *pipeRead = pair.fds[0];
        pair.fds[0] = -1;
    }
    return pid;
}

int OS_ChildPoll(int pid, int *exitCode) {
    int status;
    pid_t done;
    do {
        done = ::waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return 1;
    if (done != pid)
        return -1;
    *exitCode = ExitCodeOf(status);
    return 0;
}

int OS_ChildWait(int pid, int timeoutMs, int *exitCode) {
    if (timeoutMs < 0) {
        int status;
        pid_t done;
        do {
            done = ::waitpid(pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        if (done != pid)
            return -1;
        *exitCode = ExitCodeOf(status);
        return 1;
    }
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int result = OS_ChildPoll(pid, exitCode);
        if (result <= 0)
            return result < 0 ? -1 : 1;
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= timeoutMs)
            return 0;
        timespec pause = {0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

bool OS_ChildTerminate(int pid, int timeoutMs) {
    int exitCode;
    if (::kill(pid, SIGTERM) != 0)
        return OS_ChildPoll(pid, &exitCode) != 1;
    if (OS_ChildWait(pid, timeoutMs, &exitCode) != 0)
        return true;
    ::kill(pid, SIGKILL);
    return OS_ChildWait(pid, -1, &exitCode) != 0;
}

void OS_ChildForget(int pid) {
    {
        std::lock_guard<std::mutex> guard(g_child.lock);
        g_child.forgotten.push_back(pid);
    }
    ReapForgotten();
}

long OS_ChildPipeAvailable(int handle) {
    int count = 0;
    if (::ioctl(handle, FIONREAD, &count) != 0)
        return -1;
    return count;
}

long OS_ChildPipeRead(int handle, void *buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(handle, buffer, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    }
}

void OS_ChildPipeClose(int handle) {
    if (handle >= 0)
        ::close(handle);
}

void OS_WallClock(std::int64_t *seconds, std::int32_t *nanoseconds) {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    *seconds = now.tv_sec;
    *nanoseconds = static_cast<std::int32_t>(now.tv_nsec);
}

OsCalendarTime OS_GetCalendarTime(std::int64_t seconds) {
    OsCalendarTime result{};
    time_t t = static_cast<time_t>(seconds);
    tm local{};
    ::tzset();
    ::localtime_r(&t, &local);
    result.second = local.tm_sec;
    result.minute = local.tm_min;
    result.hour = local.tm_hour;
    result.dayOfMonth = local.tm_mday;
    result.month = local.tm_mon;
    result.yearsSince1900 = local.tm_year;
    result.weekday = local.tm_wday;
    result.dayOfYear = local.tm_yday;
    result.daylight = local.tm_isdst;
    char text[64] = {};
    if (::asctime_r(&local, text)) {
        std::size_t n = std::strcspn(text, "\r\n");
        if (n >= sizeof result.text)
            n = sizeof result.text - 1;
        std::memcpy(result.text, text, n);
    }
    result.timezoneSeconds = ::timezone;
    return result;
}

OsKernelInfo OS_GetKernelInfo() {
    OsKernelInfo info{0, 0, 0, ""};
    utsname name;
    if (::uname(&name) != 0)
        return info;
    std::sscanf(name.release, "%u.%u.%u", &info.major, &info.minor, &info.patch);
    info.machine = name.machine;
    return info;
}

std::vector<std::uint32_t> OS_Ipv4Addresses() {
    std::vector<std::uint32_t> result;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        result.push_back(ntohl(reinterpret_cast<sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return result;
}

std::vector<std::array<std::uint8_t, 6>> OS_HardwareAddresses() {
    std::vector<std::array<std::uint8_t, 6>> result;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        auto *link = reinterpret_cast<sockaddr_ll *>(entry->ifa_addr);
        if (link->sll_halen != 6)
            continue;
        std::array<std::uint8_t, 6> address;
        std::memcpy(address.data(), link->sll_addr, 6);
        result.push_back(address);
    }
    ::freeifaddrs(list);
    return result;
}

std::string OS_FindProgram(const char *name) {
    if (!name || !*name)
        return "";
    if (std::strchr(name, '/'))
        return ::access(name, X_OK) == 0 ? std::string(name) : std::string();
    const char *path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}
