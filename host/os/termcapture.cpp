#include "host/os/termcapture.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
int g_resizePipe[2] = {-1, -1};

void OnResize(int) {
    const int saved = errno;
    const char one = 1;
    [[maybe_unused]] ssize_t n = ::write(g_resizePipe[1], &one, 1);
    errno = saved;
}
} // namespace

COsOutputCapture::~COsOutputCapture() {
    Stop();
    if (read_ >= 0)
        ::close(read_);
}

bool COsOutputCapture::Start() {
    if (terminal_ >= 0)
        return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::fflush(stdout);
    std::fflush(stderr);
    terminal_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    savedError_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (terminal_ < 0 || savedError_ < 0 || ::dup2(fds[1], 1) < 0 || ::dup2(fds[1], 2) < 0) {
        if (terminal_ >= 0)
            ::dup2(terminal_, 1), ::close(terminal_);
        if (savedError_ >= 0)
            ::dup2(savedError_, 2), ::close(savedError_);
        terminal_ = savedError_ = -1;
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::close(fds[1]);
    read_ = fds[0];
    stream_ = ::fdopen(::fcntl(terminal_, F_DUPFD_CLOEXEC, 3), "w");
    return true;
}

void COsOutputCapture::Stop() {
    if (terminal_ < 0)
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    ::dup2(terminal_, 1);
    ::dup2(savedError_, 2);
    ::close(terminal_);
    ::close(savedError_);
    terminal_ = savedError_ = -1;
}

bool OS_TerminalSize(int handle, int *columns, int *lines) {
    winsize size{};
    if (::ioctl(handle, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    *columns = size.ws_col;
    *lines = size.ws_row;
    return true;
}

bool OS_HungUp(int handle) {
    pollfd fd{handle, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int OS_WatchResizeSignal() {
    if (g_resizePipe[0] >= 0)
        return g_resizePipe[0];
    if (::pipe2(g_resizePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_resizePipe[0] = g_resizePipe[1] = -1;
        return -1;
    }
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &action, nullptr);
    return g_resizePipe[0];
}

void OS_ClearResizeSignal() {
    char buffer[64];
    while (g_resizePipe[0] >= 0 && ::read(g_resizePipe[0], buffer, sizeof buffer) > 0) {
    }
}
