// What a full-screen driver needs of the terminal: the program's standard output and error taken
// off the terminal into a pipe (so that console text cannot scribble over the drawn screen), a
// stream on the terminal for the screen library, the terminal's size and a handle that becomes
// readable when the terminal is resized.
#pragma once

#include <cstdio>

class COsOutputCapture {
public:
    COsOutputCapture() = default;
    ~COsOutputCapture();
    COsOutputCapture(const COsOutputCapture &) = delete;
    COsOutputCapture &operator=(const COsOutputCapture &) = delete;

    // Moves standard output and error into the pipe; false (nothing changed) when it cannot.
    bool Start();
    // Puts standard output and error back on the terminal and closes the pipe's writing end, so that
    // the reader sees the end once it has read everything.
    void Stop();
    bool Active() const { return terminal_ >= 0; }
    // Where the captured text can be read (OS_ReadSome), -1 when not started.
    int ReadHandle() const { return read_; }
    // A write stream on the terminal that standard output was on (owned by this object).
    std::FILE *TerminalStream() const { return stream_; }
    int TerminalHandle() const { return terminal_; }

private:
    int read_ = -1;
    int terminal_ = -1;
    int savedError_ = -1;
    std::FILE *stream_ = nullptr;
};

// The size of the terminal behind the handle; false when it is no terminal.
bool OS_TerminalSize(int handle, int *columns, int *lines);

// True when the other end of the handle has gone (a terminal that was closed).
bool OS_HungUp(int handle);

// A handle that becomes readable after the terminal was resized (SIGWINCH); -1 when it cannot be
// set up. OS_ClearResizeSignal empties it.
int OS_WatchResizeSignal();
void OS_ClearResizeSignal();
