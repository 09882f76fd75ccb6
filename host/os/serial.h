// Serial lines on POSIX terminals, and pseudo-terminal pairs (a serial peer for tests).
#pragma once

#include <cstddef>
#include <cstdint>

struct OsSerialSettings {
    std::uint32_t baud = 9600;
    int byteSize = 8;     // 5 to 8
    int stopBits = 1;     // 1 or 2 (one and a half is served as two)
    int parity = 0;       // 0 none, 1 even, 2 odd, 3 space, 4 mark
    bool rtsCts = false;  // hardware flow control
    bool rtsOn = true;    // RTS raised when there is no hardware flow control
    bool dtrOn = true;    // DTR raised
    bool xonXoff = false; // software flow control both ways
};

// Opens a terminal device in raw (binary) mode with the settings; reads return at once. The
// device must be a terminal; anything else is refused. The descriptor, or -1.
int OS_SerialOpen(const char *device, const OsSerialSettings &settings);
void OS_SerialClose(int fd);
// Writes everything within the time-out; the count written, -1 on error.
long OS_SerialWrite(int fd, const void *data, std::size_t length, int timeoutMs);
// What is there now (at most length bytes): the count, -1 on error.
long OS_SerialRead(int fd, void *buffer, std::size_t length);
// Holds the line in break for the given time. 0 or -1.
int OS_SerialBreak(int fd, int milliseconds);

// A pseudo-terminal pair: the controlling side's descriptor (non-blocking; read and write it with
// OS_SerialRead and OS_SerialWrite) and the name of the terminal side. 0 or -1.
int OS_PtyOpen(int *master, char *slaveName, std::size_t size);
