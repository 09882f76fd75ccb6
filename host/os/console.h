// The program's console streams and event waiting: what kind of stream standard input, output and
// error are, attaching to the controlling terminal, and waiting until one of a set of handles is
// readable (the screen drivers' event waits).
#pragma once

#include <cstddef>

enum class OsStreamKind { None, Terminal, File, Pipe, Other };

// Stream 0 standard input, 1 standard output, 2 standard error.
OsStreamKind OS_StreamKind(int stream);
// Opens the null device on every standard stream that is closed, so that no file the program opens
// later takes its place (and receives its output, or feeds its input).
void OS_EnsureStandardStreams();
bool OS_IsTerminal(int stream);
// Points standard output at the controlling terminal, unbuffered; false when there is none.
bool OS_AttachTerminal();
// Makes standard output unbuffered, so console text appears at once.
void OS_SetStdoutUnbuffered();
// Waits for one byte on standard input (a key press on a terminal); false at its end.
bool OS_WaitForKey();

// Reads what is available on the handle (blocking until at least one byte when none is): the
// number of bytes, 0 at the end, -1 on an error.
long OS_ReadSome(int handle, char *buffer, std::size_t size);
// Writes all bytes to the handle; false on an error.
bool OS_WriteAll(int handle, const char *data, std::size_t size);

// Waits up to timeoutMs (negative: without limit) until a handle of the list is readable (or at
// its end); ready[i] tells which. Negative handles are skipped. The number of readable handles,
// 0 after the time-out, -1 on an error.
int OS_WaitReadable(const int *handles, int count, int timeoutMs, bool *ready);

// An auto-reset wake-up event that OS_WaitReadable can wait on: Signal from any thread makes the
// handle readable until Reset.
class COsWakeEvent {
public:
    COsWakeEvent();
    ~COsWakeEvent();
    COsWakeEvent(const COsWakeEvent &) = delete;
    COsWakeEvent &operator=(const COsWakeEvent &) = delete;

    bool Valid() const { return read_ >= 0; }
    int Handle() const { return read_; }
    void Signal();
    // Clears the signalled state.
    void Reset();

private:
    int read_ = -1;
    int write_ = -1;
};
