// Sockets over POSIX: descriptors, addresses, name resolution and the adapter list. Failures
// return -1 and leave the error in this thread's last socket error (OS_SocketErrorKind, _Text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An IPv4 or IPv6 socket address, family 4 or 6 (0 = none).
struct OsSockAddr {
    int family = 0;
    std::uint8_t address[16]{}; // network order: 4 bytes for IPv4, 16 for IPv6
    int port = 0;
};
OsSockAddr OS_Ipv4Address(std::uint32_t hostOrder, int port);
OsSockAddr OS_Ipv6Address(const std::uint8_t address[16], int port);
std::uint32_t OS_Ipv4HostOrder(const OsSockAddr &address); // 0 unless family 4
// Parses dotted IPv4 text; false when it is not one.
bool OS_ParseIpv4(const char *text, std::uint32_t *hostOrder);

// Classified last error, so the callers can name it.
enum OsSocketErrorKind : int {
    OS_SOCKERR_NONE,
    OS_SOCKERR_OTHER,
    OS_SOCKERR_INTR,
    OS_SOCKERR_NETDOWN,
    OS_SOCKERR_AFNOSUPPORT,
    OS_SOCKERR_INPROGRESS,
    OS_SOCKERR_MFILE,
    OS_SOCKERR_NOBUFS,
    OS_SOCKERR_PROTONOSUPPORT,
    OS_SOCKERR_PROTOTYPE,
    OS_SOCKERR_SOCKTNOSUPPORT,
    OS_SOCKERR_HOST_NOT_FOUND,
    OS_SOCKERR_TRY_AGAIN,
    OS_SOCKERR_NO_RECOVERY,
    OS_SOCKERR_NO_DATA,
};
int OS_SocketErrorKind();
std::string OS_SocketErrorText();
int OS_SocketErrorNumber(); // errno of the last failed call, 0 after a resolver failure
void OS_SetSocketError(int errnoValue);

int OS_SocketCreate(int family, bool stream); // close-on-exec
// A connected pair of local stream sockets (close-on-exec), for feeding a stream reader without
// the network; 0, or -1 on failure.
int OS_SocketPair(int sockets[2]);
void OS_SocketClose(int socket);
void OS_SocketShutdown(int socket);
int OS_SocketBind(int socket, const OsSockAddr &address);
int OS_SocketConnect(int socket, const OsSockAddr &address);
int OS_SocketListen(int socket, int backlog);
// The accepted socket (close-on-exec) and, when peer is given, its address; -1 on failure.
int OS_SocketAccept(int socket, OsSockAddr *peer);
// Count sent, -1 on failure; never raises SIGPIPE.
long OS_SocketSend(int socket, const void *data, std::size_t length);
// Count received, 0 when the peer closed, -1 on failure, -2 when a non-blocking socket has none.
long OS_SocketReceive(int socket, void *buffer, std::size_t length);
long OS_SocketSendTo(int socket, const void *data, std::size_t length, const OsSockAddr &to);
// As OS_SocketReceive; from is filled when given. A datagram longer than length is cut.
long OS_SocketReceiveFrom(int socket, void *buffer, std::size_t length, OsSockAddr *from);
// 1 readable (or closed), 0 time-out, -1 error. A negative wait blocks.
int OS_SocketWaitReadable(int socket, std::int64_t waitMicroseconds);
int OS_SocketSetNonBlocking(int socket);

enum OsSocketOption : int {
    OS_SOCKOPT_REUSEADDR,
    OS_SOCKOPT_V6ONLY,
    OS_SOCKOPT_KEEPALIVE,
    OS_SOCKOPT_NODELAY,
    OS_SOCKOPT_RCVBUF,
    OS_SOCKOPT_SNDBUF,
};
int OS_SocketSetOption(int socket, int option, int value); // 0 or -1
int OS_SocketGetOption(int socket, int option);            // value or -1
int OS_SocketLocalPort(int socket);                        // -1 on failure
int OS_SocketLocalAddress(int socket, OsSockAddr *out);    // 0 or -1

// Resolves host for family 4 or 6 (stream sockets) to its first address with the port.
// 0, or -1 with the resolver's error kept.
int OS_Resolve(const char *host, int family, int port, OsSockAddr *out);
// The own host name; false on failure.
bool OS_HostName(char *buffer, std::size_t size);
// The name registered for the address; false when it has none.
bool OS_AddressName(const OsSockAddr &address, char *buffer, std::size_t size);

struct OsAdapter {
    std::string name;
    bool ethernet = false;
    bool wireless = false;
    std::uint8_t hardware[8]{};
    int hardwareLength = 0;
};
// The host's network adapters with a hardware address; -1 on failure.
int OS_ListAdapters(std::vector<OsAdapter> &out);
