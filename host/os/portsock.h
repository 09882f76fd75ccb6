// Plain IPv4 socket calls for the network port drivers: datagram and stream sockets, waits with a
// time-out, and the socket options those drivers set. Addresses are IPv4 in host byte order,
// ports in host byte order. Every call returns -1 on failure unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t OS_IPV4_ANY = 0;
inline constexpr std::uint32_t OS_IPV4_LOOPBACK = 0x7F000001;

// A new IPv4 socket (stream or datagram), closed on exec.
int OS_PortSocketOpen(bool stream);
void OS_PortSocketClose(int socket);
// Address reuse for a listening stream socket.
int OS_PortSocketReuse(int socket);
// Keep-alive and no-delay for an accepted stream connection.
int OS_PortSocketKeepAlive(int socket);
int OS_PortSocketReceiveBuffer(int socket); // the size, or -1
int OS_PortSocketSetReceiveBuffer(int socket, int bytes);
int OS_PortSocketSetSendBuffer(int socket, int bytes);
int OS_PortSocketBind(int socket, std::uint32_t address, std::uint16_t port);
int OS_PortSocketLocalPort(int socket); // the bound port, or -1
int OS_PortSocketListen(int socket, int backlog);
// The accepted connection; the peer's address and port when the pointers are given.
int OS_PortSocketAccept(int socket, std::uint32_t *address, std::uint16_t *port);
// 1 when the socket has data (or a closed connection) within the wait, 0 after the wait, -1 on
// error. A negative wait blocks.
int OS_PortSocketWait(int socket, std::int64_t microseconds);
// 1 when any of the sockets is readable now, else 0. Negative entries are skipped.
int OS_PortSocketsAnyReadable(const int *sockets, int count);
// One datagram (cut to capacity) with its sender; the byte count or -1.
long OS_PortSocketReceiveFrom(int socket, void *buffer, std::size_t capacity, std::uint32_t *address,
                              std::uint16_t *port);
// The whole datagram or -1.
long OS_PortSocketSendTo(int socket, const void *data, std::size_t length, std::uint32_t address,
                         std::uint16_t port);
// Stream reads and writes: the count, 0 for a connection the peer closed, -1 on error. Writes
// never raise SIGPIPE.
long OS_PortSocketReceive(int socket, void *buffer, std::size_t capacity);
long OS_PortSocketSend(int socket, const void *data, std::size_t length);
int OS_PortSocketShutdownSend(int socket);
// Parses a dotted IPv4 text; 0 with *address set, or -1.
int OS_ParseIpv4(const char *text, std::uint32_t *address);
