// Child processes driven step by step (start, poll, bounded wait, terminate, pipe reads), the wall
// clock and local time, the kernel's identification and the machine's network addresses: what the
// operating-system host driver needs beyond host/os/process.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Starts argv[0] (looked up in PATH) with the given arguments; no shell is involved. Standard input
// is empty. With an output file, standard output and standard error go to that file (created or
// truncated); with pipe, they go to a pipe whose non-blocking read end is returned in *pipeRead.
// The process id, or -1 when the process cannot be created (or the pipe or file cannot).
int OS_ChildStart(const std::vector<std::string> &argv, const char *outputFile, bool pipe, int *pipeRead);
// 1 while the child runs; 0 when it has ended (its exit code in *exitCode, -1 when killed by a
// signal; the child is reaped); -1 when the id is not a child of ours.
int OS_ChildPoll(int pid, int *exitCode);
// Waits up to timeoutMs (negative: without limit) for the child's end: 1 ended (exit code as
// above), 0 still running after the time-out, -1 not a child of ours.
int OS_ChildWait(int pid, int timeoutMs, int *exitCode);
// Asks the child to end, kills it when it has not ended within timeoutMs and reaps it; true when
// it is gone.
bool OS_ChildTerminate(int pid, int timeoutMs);
// Hands a child that nobody waits for to a reaper so that it does not linger after its end.
void OS_ChildForget(int pid);

// Bytes waiting in a pipe; -1 when its state cannot be read.
long OS_ChildPipeAvailable(int handle);
// Reads what is there without blocking: the count, 0 at the end (writer closed), -2 when nothing is
// waiting yet, -1 on an error.
long OS_ChildPipeRead(int handle, void *buffer, std::size_t size);
void OS_ChildPipeClose(int handle);

// The wall clock: seconds and nanoseconds since 1970-01-01 00:00 UTC.
void OS_WallClock(std::int64_t *seconds, std::int32_t *nanoseconds);

struct OsCalendarTime {
    int second, minute, hour, dayOfMonth, month, yearsSince1900, weekday, dayOfYear, daylight;
    char text[32];        // the C library's text form without its line end
    long timezoneSeconds; // the C library's time-zone value (seconds west of UTC)
};
OsCalendarTime OS_GetCalendarTime(std::int64_t seconds);

struct OsKernelInfo {
    unsigned major, minor, patch;
    std::string machine; // "x86_64", "aarch64", ...
};
OsKernelInfo OS_GetKernelInfo();

// IPv4 addresses (host order) of the interfaces that are up, loopback excluded, in system order.
std::vector<std::uint32_t> OS_Ipv4Addresses();
// Hardware addresses of the interfaces, in system order.
std::vector<std::array<std::uint8_t, 6>> OS_HardwareAddresses();

// The full path of a program found in PATH (or the name itself when it holds a "/" and is
// executable); empty when there is none.
std::string OS_FindProgram(const char *name);
