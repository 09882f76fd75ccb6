// What a client needs to connect without blocking for ever: waiting for a pending connect, reading
// its outcome and returning the socket to blocking use.
#pragma once

#include <cstdint>

// 1 writable (or failed), 0 time-out, -1 error. A negative wait blocks.
int OS_SocketWaitWritable(int socket, std::int64_t waitMicroseconds);
// The socket's pending error (0 when none), -1 when it cannot be read.
int OS_SocketPendingError(int socket);
int OS_SocketSetBlocking(int socket); // 0 or -1
