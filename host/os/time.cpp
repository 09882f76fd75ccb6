#include "host/os/time.h"

#include <time.h>

#include <cerrno>

namespace {
bool ReadMonotonic(timespec *ts) {
    return clock_gettime(CLOCK_MONOTONIC, ts) == 0;
}
} // namespace

std::uint64_t OS_PerformanceCounter() {
    timespec ts{};
    if (!ReadMonotonic(&ts))
        return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t OS_PerformanceFrequency() {
    timespec ts{};
    return ReadMonotonic(&ts) ? 1000000000u : 0;
}

std::uint64_t OS_TickCount() {
    return OS_PerformanceCounter() / 1000000u;
}

void OS_SleepMilliseconds(std::int64_t n) {
    if (n <= 0)
        return;
    timespec left{static_cast<time_t>(n / 1000), static_cast<long>(n % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
