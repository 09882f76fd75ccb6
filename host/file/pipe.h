// Named pipes to other processes. A pipe object wraps a pipe of the file-system driver, which
// never blocks: a read returns what is there, and data the pipe cannot take yet is kept in a
// queue inside the object and sent on later writes, so callers can write and go on.
#pragma once

#include <cstddef>
#include <cstdint>

// The pipe object: one heap block, the queue area behind the header.
struct FilePipe {
    std::uint32_t handle;   // the driver's pipe number
    std::size_t writeIndex; // byte offsets into the queue area
    std::size_t readIndex;
    std::size_t capacity; // bytes of the queue area
    int state;            // FILE_PIPE_...
    std::uint8_t *Queue() { return reinterpret_cast<std::uint8_t *>(this + 1); }
};

enum : int {
    FILE_PIPE_IDLE = 0,
    FILE_PIPE_PENDING = 1, // a write is pending in the driver
    FILE_PIPE_PARTIAL = 2, // the last write was taken only in part
};

// The most bytes one write request carries.
inline constexpr std::size_t FILE_PIPE_MAX_SEND = 16640;
// The longest pipe name.
inline constexpr std::size_t FILE_PIPE_MAX_NAME = 1043;

// Opens a pipe: flags FILE_OPEN_READ / FILE_OPEN_WRITE give the direction, FILE_OPEN_CREATE creates
// it and waits for a client (else it connects to an existing one); buffer size 0 means 4096.
// Null on failure, recorded for the name without raising; out of memory is always raised.
FilePipe *FILE_OpenPipe(const char *name, std::uint32_t flags, std::uint32_t bufferSize);
// 0 or -1; the object is freed in both cases.
int FILE_ClosePipe(FilePipe *pipe);
// Bytes read (0 when nothing is there), or -1.
int FILE_ReadPipe(FilePipe *pipe, void *buffer, int maximum);
// Bytes written when everything went out at once; -2 when data is pending or queued; -1 on error
// (also when the queue is full: the data is then not taken). With n = 0 it only sends queued
// data: 0 when the queue is empty afterwards, else -2.
int FILE_WritePipe(FilePipe *pipe, const void *data, int n);
