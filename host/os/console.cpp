#include "host/os/console.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

OsStreamKind OS_StreamKind(int stream) {
    struct stat st {};
    if (::fstat(stream, &st) != 0)
        return OsStreamKind::None;
    if (S_ISCHR(st.st_mode))
        return ::isatty(stream) ? OsStreamKind::Terminal : OsStreamKind::Other;
    if (S_ISREG(st.st_mode))
        return OsStreamKind::File;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return OsStreamKind::Pipe;
    return OsStreamKind::Other;
}

void OS_EnsureStandardStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        int fd = ::open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
        if (fd >= 0 && fd != stream) {
            ::dup2(fd, stream);
            ::close(fd);
        }
    }
}

bool OS_IsTerminal(int stream) {
    return ::isatty(stream) == 1;
}

bool OS_AttachTerminal() {
    std::fflush(stdout);
    if (!std::freopen("/dev/tty", "w", stdout))
        return false;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return true;
}

void OS_SetStdoutUnbuffered() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

bool OS_WaitForKey() {
    char c;
    return OS_ReadSome(STDIN_FILENO, &c, 1) == 1;
}

long OS_ReadSome(int handle, char *buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(handle, buffer, size);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return -1;
    }
}

bool OS_WriteAll(int handle, const char *data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(handle, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int OS_WaitReadable(const int *handles, int count, int timeoutMs, bool *ready) {
    std::vector<pollfd> fds;
    std::vector<int> index;
    for (int i = 0; i < count; ++i) {
        ready[i] = false;
        if (handles[i] >= 0) {
            fds.push_back(pollfd{handles[i], POLLIN, 0});
            index.push_back(i);
        }
    }
    int n;
    do {
        n = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return n;
    int readable = 0;
    for (std::size_t k = 0; k < fds.size(); ++k) {
        // A closed peer counts as readable: the reader then sees the end.
        if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
            ready[index[k]] = true;
            ++readable;
        }
    }
    return readable;
}

COsWakeEvent::COsWakeEvent() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        read_ = ends[0];
        write_ = ends[1];
    }
}

COsWakeEvent::~COsWakeEvent() {
    if (read_ >= 0)
        ::close(read_);
    if (write_ >= 0)
        ::close(write_);
}

void COsWakeEvent::Signal() {
    if (write_ < 0)
        return;
    // A full pipe is signalled already; the byte may be dropped.
    char one = 1;
    ssize_t ignored = ::write(write_, &one, 1);
    (void)ignored;
}

void COsWakeEvent::Reset() {
    if (read_ < 0)
        return;
    char buffer[64];
    while (::read(read_, buffer, sizeof buffer) > 0) {
    }
}
