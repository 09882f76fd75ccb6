#include "host/os/portsock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

int SetInt(int socket, int level, int name, int value) {
    return setsockopt(socket, level, name, &value, sizeof value) == 0 ? 0 : -1;
}

int PollOne(int socket, int timeoutMs) {
    pollfd p{socket, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    return (p.revents & POLLNVAL) ? -1 : 1;
}

} // namespace

int OS_PortSocketOpen(bool stream) {
    int s = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    return s < 0 ? -1 : s;
}

void OS_PortSocketClose(int socket) {
    if (socket >= 0)
        close(socket);
}

int OS_PortSocketReuse(int socket) {
    return SetInt(socket, SOL_SOCKET, SO_REUSEADDR, 1);
}

int OS_PortSocketKeepAlive(int socket) {
    if (SetInt(socket, SOL_SOCKET, SO_KEEPALIVE, 1) != 0)
        return -1;
    return SetInt(socket, IPPROTO_TCP, TCP_NODELAY, 1);
}

int OS_PortSocketReceiveBuffer(int socket) {
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &value, &length) != 0)
        return -1;
    return value;
}

int OS_PortSocketSetReceiveBuffer(int socket, int bytes) {
    return SetInt(socket, SOL_SOCKET, SO_RCVBUF, bytes);
}

int OS_PortSocketSetSendBuffer(int socket, int bytes) {
    return SetInt(socket, SOL_SOCKET, SO_SNDBUF, bytes);
}

int OS_PortSocketBind(int socket, std::uint32_t address, std::uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    return bind(socket, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 ? 0 : -1;
}

int OS_PortSocketLocalPort(int socket) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (getsockname(socket, reinterpret_cast<sockaddr *>(&sa), &length) != 0 || sa.sin_family != AF_INET)
        return -1;
    return ntohs(sa.sin_port);
}

int OS_PortSocketListen(int socket, int backlog) {
    return listen(socket, backlog) == 0 ? 0 : -1;
}

int OS_PortSocketAccept(int socket, std::uint32_t *address, std::uint16_t *port) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    int s;
    do {
        s = accept4(socket, reinterpret_cast<sockaddr *>(&sa), &length, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0)
        return -1;
    if (address)
        *address = ntohl(sa.sin_addr.s_addr);
    if (port)
        *port = ntohs(sa.sin_port);
    return s;
}

int OS_PortSocketWait(int socket, std::int64_t microseconds) {
    if (socket < 0)
        return -1;
    int ms = microseconds < 0 ? -1 : static_cast<int>((microseconds + 999) / 1000);
    return PollOne(socket, ms);
}

int OS_PortSocketsAnyReadable(const int *sockets, int count) {
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i)
        if (sockets[i] >= 0)
            fds.push_back({sockets[i], POLLIN, 0});
    if (fds.empty())
        return 0;
    int n = poll(fds.data(), fds.size(), 0);
    if (n <= 0)
        return 0;
    for (const pollfd &p : fds)
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            return 1;
    return 0;
}

long OS_PortSocketReceiveFrom(int socket, void *buffer, std::size_t capacity, std::uint32_t *address,
                              std::uint16_t *port) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    ssize_t n;
    do {
        n = recvfrom(socket, buffer, capacity, 0, reinterpret_cast<sockaddr *>(&sa), &length);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    if (address)
        *address = sa.sin_family == AF_INET ? ntohl(sa.sin_addr.s_addr) : 0;
    if (port)
        *port = sa.sin_family == AF_INET ? ntohs(sa.sin_port) : 0;
    return static_cast<long>(n);
}

long OS_PortSocketSendTo(int socket, const void *data, std::size_t length, std::uint32_t address,
                         std::uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    ssize_t n;
    do {
        n = sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(length) ? static_cast<long>(n) : -1;
}

long OS_PortSocketReceive(int socket, void *buffer, std::size_t capacity) {
    ssize_t n;
    do {
        n = recv(socket, buffer, capacity, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

long OS_PortSocketSend(int socket, const void *data, std::size_t length) {
    const char *p = static_cast<const char *>(data);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = send(socket, p + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

int OS_PortSocketShutdownSend(int socket) {
    return shutdown(socket, SHUT_WR) == 0 ? 0 : -1;
}

int OS_ParseIpv4(const char *text, std::uint32_t *address) {
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1)
        return -1;
    *address = ntohl(a.s_addr);
    return 0;
}
