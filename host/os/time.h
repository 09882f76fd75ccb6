// Clocks and sleeping. The monotonic clock in nanoseconds serves as the host's performance counter.
#pragma once

#include <cstdint>

// The performance counter and its frequency in Hz (0 when the system has no monotonic clock).
std::uint64_t OS_PerformanceCounter();
std::uint64_t OS_PerformanceFrequency();
// Milliseconds of the monotonic clock (the tick count).
std::uint64_t OS_TickCount();
// Sleeps at least n milliseconds (signals do not shorten it); n <= 0 returns at once.
void OS_SleepMilliseconds(std::int64_t n);
