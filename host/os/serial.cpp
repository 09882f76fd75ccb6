#include "host/os/serial.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

struct BaudEntry {
    std::uint32_t rate;
    speed_t code;
};
const BaudEntry kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000}};

bool BaudCode(std::uint32_t rate, speed_t *code) {
    for (const BaudEntry &e : kBauds)
        if (e.rate == rate) {
            *code = e.code;
            return true;
        }
    return false;
}

void SleepMs(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

} // namespace

int OS_SerialOpen(const char *device, const OsSerialSettings &s) {
    speed_t speed;
    if (!BaudCode(s.baud, &speed)) {
        errno = EINVAL;
        return -1;
    }
    int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios t;
    if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        errno = ENOTTY;
        return -1;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= s.byteSize >= 5 && s.byteSize <= 8 ? kSizes[s.byteSize - 5] : CS8;
    if (s.stopBits >= 2)
        t.c_cflag |= CSTOPB;
    switch (s.parity) {
    case 1:
        t.c_cflag |= PARENB;
        break;
    case 2:
        t.c_cflag |= PARENB | PARODD;
        break;
    case 3:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    case 4:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    default:
        break;
    }
    if (s.rtsCts)
        t.c_cflag |= CRTSCTS;
    if (s.xonXoff)
        t.c_iflag |= IXON | IXOFF;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    // Modem lines: a pseudo terminal has none, which is no reason to refuse it.
    int lines = 0;
    if (!s.rtsCts && s.rtsOn)
        lines |= TIOCM_RTS;
    if (s.dtrOn)
        lines |= TIOCM_DTR;
    if (lines)
        ::ioctl(fd, TIOCMBIS, &lines);
    return fd;
}

void OS_SerialClose(int fd) {
    if (fd >= 0)
        ::close(fd);
}

long OS_SerialWrite(int fd, const void *data, std::size_t length, int timeoutMs) {
    auto *p = static_cast<const std::uint8_t *>(data);
    std::size_t done = 0;
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (done < length) {
        ssize_t n = ::write(fd, p + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= timeoutMs)
            break;
        pollfd w{fd, POLLOUT, 0};
        ::poll(&w, 1, static_cast<int>(timeoutMs - elapsed));
    }
    return static_cast<long>(done);
}

long OS_SerialRead(int fd, void *buffer, std::size_t length) {
    ssize_t n;
    do
        n = ::read(fd, buffer, length);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN ? 0 : -1;
    return n;
}

int OS_SerialBreak(int fd, int milliseconds) {
    if (::ioctl(fd, TIOCSBRK) != 0)
        return -1;
    SleepMs(milliseconds);
    return ::ioctl(fd, TIOCCBRK) == 0 ? 0 : -1;
}

int OS_PtyOpen(int *master, char *slaveName, std::size_t size) {
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char name[128];
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return -1;
    }
    // Like the terminal side, the controlling side reads what is there without waiting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::snprintf(slaveName, size, "%s", name);
    *master = fd;
    return 0;
}
