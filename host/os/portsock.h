// The two socket calls the network port drivers need beyond host/os/sockets.h: a zero-time-out
// test over a set of sockets, and closing only the sending side of a connection.
#pragma once

// 1 when any of the sockets is readable (or closed) now, else 0. Negative entries are skipped.
int OS_SocketsAnyReadable(const int *sockets, int count);
// Shuts the sending side down so the peer reads end-of-stream after the data already sent.
int OS_SocketShutdownSend(int socket); // 0 or -1
