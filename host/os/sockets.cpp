#include "host/os/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each thread sees the error of its own last call, as errno does.
struct SocketErrorState {
    int errnoValue = 0;
    int resolverCode = 0;
};
thread_local SocketErrorState t_error;

void KeepErrno() {
    t_error.errnoValue = errno;
    t_error.resolverCode = 0;
}

socklen_t ToNative(const OsSockAddr &in, sockaddr_storage &out) {
    std::memset(&out, 0, sizeof out);
    if (in.family == 6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&out);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<std::uint16_t>(in.port));
        std::memcpy(&a->sin6_addr, in.address, 16);
        return sizeof *a;
    }
    auto *a = reinterpret_cast<sockaddr_in *>(&out);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<std::uint16_t>(in.port));
    std::memcpy(&a->sin_addr, in.address, 4);
    return sizeof *a;
}

OsSockAddr FromNative(const sockaddr *in) {
    OsSockAddr out;
    if (in->sa_family == AF_INET6) {
        auto *a = reinterpret_cast<const sockaddr_in6 *>(in);
        out.family = 6;
        std::memcpy(out.address, &a->sin6_addr, 16);
        out.port = ntohs(a->sin6_port);
    } else if (in->sa_family == AF_INET) {
        auto *a = reinterpret_cast<const sockaddr_in *>(in);
        out.family = 4;
        std::memcpy(out.address, &a->sin_addr, 4);
        out.port = ntohs(a->sin_port);
    }
    return out;
}

bool OptionLevel(int option, int *level, int *name) {
    switch (option) {
    case OS_SOCKOPT_REUSEADDR:
        *level = SOL_SOCKET, *name = SO_REUSEADDR;
        return true;
    case OS_SOCKOPT_V6ONLY:
        *level = IPPROTO_IPV6, *name = IPV6_V6ONLY;
        return true;
    case OS_SOCKOPT_KEEPALIVE:
        *level = SOL_SOCKET, *name = SO_KEEPALIVE;
        return true;
    case OS_SOCKOPT_NODELAY:
        *level = IPPROTO_TCP, *name = TCP_NODELAY;
        return true;
    case OS_SOCKOPT_RCVBUF:
        *level = SOL_SOCKET, *name = SO_RCVBUF;
        return true;
    case OS_SOCKOPT_SNDBUF:
        *level = SOL_SOCKET, *name = SO_SNDBUF;
        return true;
    default:
        return false;
    }
}

} // namespace

OsSockAddr OS_Ipv4Address(std::uint32_t hostOrder, int port) {
    OsSockAddr a;
    a.family = 4;
    std::uint32_t net = htonl(hostOrder);
    std::memcpy(a.address, &net, 4);
    a.port = port;
    return a;
}

OsSockAddr OS_Ipv6Address(const std::uint8_t address[16], int port) {
    OsSockAddr a;
    a.family = 6;
    std::memcpy(a.address, address, 16);
    a.port = port;
    return a;
}

std::uint32_t OS_Ipv4HostOrder(const OsSockAddr &address) {
    if (address.family != 4)
        return 0;
    std::uint32_t net;
    std::memcpy(&net, address.address, 4);
    return ntohl(net);
}

bool OS_ParseIpv4(const char *text, std::uint32_t *hostOrder) {
    in_addr a;
    if (!text || inet_pton(AF_INET, text, &a) != 1)
        return false;
    *hostOrder = ntohl(a.s_addr);
    return true;
}

int OS_SocketErrorKind() {
    if (t_error.resolverCode) {
        switch (t_error.resolverCode) {
        case EAI_NONAME:
            return OS_SOCKERR_HOST_NOT_FOUND;
        case EAI_AGAIN:
            return OS_SOCKERR_TRY_AGAIN;
        case EAI_FAIL:
            return OS_SOCKERR_NO_RECOVERY;
#ifdef EAI_NODATA
        case EAI_NODATA:
            return OS_SOCKERR_NO_DATA;
#endif
        case EAI_FAMILY:
            return OS_SOCKERR_AFNOSUPPORT;
        case EAI_MEMORY:
            return OS_SOCKERR_NOBUFS;
        case EAI_SYSTEM:
            break;
        default:
            return OS_SOCKERR_OTHER;
        }
    }
    switch (t_error.errnoValue) {
    case 0:
        return t_error.resolverCode ? OS_SOCKERR_OTHER : OS_SOCKERR_NONE;
    case EINTR:
        return OS_SOCKERR_INTR;
    case ENETDOWN:
        return OS_SOCKERR_NETDOWN;
    case EAFNOSUPPORT:
        return OS_SOCKERR_AFNOSUPPORT;
    case EINPROGRESS:
        return OS_SOCKERR_INPROGRESS;
    case EMFILE:
        return OS_SOCKERR_MFILE;
    case ENOBUFS:
        return OS_SOCKERR_NOBUFS;
    case EPROTONOSUPPORT:
        return OS_SOCKERR_PROTONOSUPPORT;
    case EPROTOTYPE:
        return OS_SOCKERR_PROTOTYPE;
    case ESOCKTNOSUPPORT:
        return OS_SOCKERR_SOCKTNOSUPPORT;
    default:
        return OS_SOCKERR_OTHER;
    }
}

std::string OS_SocketErrorText() {
    if (t_error.resolverCode && t_error.resolverCode != EAI_SYSTEM)
        return gai_strerror(t_error.resolverCode);
    if (!t_error.errnoValue)
        return {};
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be the buffer.
    const char *text = strerror_r(t_error.errnoValue, buffer, sizeof buffer);
    return text ? text : "";
}

int OS_SocketErrorNumber() {
    return t_error.resolverCode && t_error.resolverCode != EAI_SYSTEM ? 0 : t_error.errnoValue;
}

void OS_SetSocketError(int errnoValue) {
    t_error.errnoValue = errnoValue;
    t_error.resolverCode = 0;
}

int OS_SocketCreate(int family, bool stream) {
    int fd =
        ::socket(family == 6 ? AF_INET6 : AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        KeepErrno();
    return fd;
}

int OS_SocketPair(int sockets[2]) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        KeepErrno();
        return -1;
    }
    return 0;
}

void OS_SocketClose(int socket) {
    if (socket >= 0)
        ::close(socket);
}

void OS_SocketShutdown(int socket) {
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

int OS_SocketBind(int socket, const OsSockAddr &address) {
    sockaddr_storage native;
    socklen_t n = ToNative(address, native);
    if (::bind(socket, reinterpret_cast<sockaddr *>(&native), n) != 0) {
        KeepErrno();
        return -1;
    }
    return 0;
}

int OS_SocketConnect(int socket, const OsSockAddr &address) {
    sockaddr_storage native;
    socklen_t n = ToNative(address, native);
    int rc;
    do
        rc = ::connect(socket, reinterpret_cast<sockaddr *>(&native), n);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        KeepErrno();
        return -1;
    }
    return 0;
}

int OS_SocketListen(int socket, int backlog) {
    if (::listen(socket, backlog) != 0) {
        KeepErrno();
        return -1;
    }
    return 0;
}

int OS_SocketAccept(int socket, OsSockAddr *peer) {
    sockaddr_storage native{};
    socklen_t n = sizeof native;
    int fd;
    do
        fd = ::accept4(socket, reinterpret_cast<sockaddr *>(&native), &n, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        KeepErrno();
        return -1;
    }
    if (peer)
        *peer = FromNative(reinterpret_cast<sockaddr *>(&native));
    return fd;
}

long OS_SocketSend(int socket, const void *data, std::size_t length) {
    ssize_t n;
    do
        n = ::send(socket, data, length, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        KeepErrno();
    return n;
}

long OS_SocketReceive(int socket, void *buffer, std::size_t length) {
    ssize_t n;
    do
        n = ::recv(socket, buffer, length, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        KeepErrno();
        return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    }
    return n;
}

long OS_SocketSendTo(int socket, const void *data, std::size_t length, const OsSockAddr &to) {
    sockaddr_storage native;
    socklen_t n = ToNative(to, native);
    ssize_t sent;
    do
        sent = ::sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&native), n);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        KeepErrno();
    return sent;
}

long OS_SocketReceiveFrom(int socket, void *buffer, std::size_t length, OsSockAddr *from) {
    sockaddr_storage native{};
    socklen_t n = sizeof native;
    ssize_t got;
    do
        got = ::recvfrom(socket, buffer, length, 0, reinterpret_cast<sockaddr *>(&native), &n);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        KeepErrno();
        return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    }
    if (from)
        *from = FromNative(reinterpret_cast<sockaddr *>(&native));
    return got;
}

int OS_SocketWaitReadable(int socket, std::int64_t waitMicroseconds) {
    pollfd p{socket, POLLIN, 0};
    int timeout = waitMicroseconds < 0 ? -1 : static_cast<int>((waitMicroseconds + 999) / 1000);
    int rc;
    do
        rc = ::poll(&p, 1, timeout);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        KeepErrno();
        return -1;
    }
    return rc > 0 ? 1 : 0;
}

int OS_SocketSetNonBlocking(int socket) {
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        KeepErrno();
        return -1;
    }
    return 0;
}

int OS_SocketSetOption(int socket, int option, int value) {
    int level, name;
    if (!OptionLevel(option, &level, &name))
        return -1;
    if (::setsockopt(socket, level, name, &value, sizeof value) != 0) {
        KeepErrno();
        return -1;
    }
    return 0;
}

int OS_SocketGetOption(int socket, int option) {
    int level, name, value = 0;
    socklen_t n = sizeof value;
    if (!OptionLevel(option, &level, &name))
        return -1;
    if (::getsockopt(socket, level, name, &value, &n) != 0) {
        KeepErrno();
        return -1;
    }
    return value;
}

int OS_SocketLocalPort(int socket) {
    sockaddr_storage native{};
    socklen_t n = sizeof native;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&native), &n) != 0) {
        KeepErrno();
        return -1;
    }
    return FromNative(reinterpret_cast<sockaddr *>(&native)).port;
}

int OS_SocketLocalAddress(int socket, OsSockAddr *out) {
    sockaddr_storage native{};
    socklen_t n = sizeof native;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&native), &n) != 0) {
        KeepErrno();
        return -1;
    }
    *out = FromNative(reinterpret_cast<sockaddr *>(&native));
    return 0;
}

int OS_Resolve(const char *host, int family, int port, OsSockAddr *out) {
    addrinfo hints{};
    hints.ai_family = family == 6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    int rc = ::getaddrinfo(host, nullptr, &hints, &list);
    if (rc != 0) {
        t_error.resolverCode = rc;
        t_error.errnoValue = rc == EAI_SYSTEM ? errno : 0;
        return -1;
    }
    *out = FromNative(list->ai_addr);
    out->port = port;
    ::freeaddrinfo(list);
    return 0;
}

bool OS_HostName(char *buffer, std::size_t size) {
    if (::gethostname(buffer, size) != 0) {
        KeepErrno();
        return false;
    }
    buffer[size - 1] = 0;
    return true;
}

bool OS_AddressName(const OsSockAddr &address, char *buffer, std::size_t size) {
    sockaddr_storage native;
    socklen_t n = ToNative(address, native);
    return ::getnameinfo(reinterpret_cast<sockaddr *>(&native), n, buffer, static_cast<socklen_t>(size),
                         nullptr, 0, NI_NAMEREQD) == 0;
}

int OS_ListAdapters(std::vector<OsAdapter> &out) {
    out.clear();
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) {
        KeepErrno();
        return -1;
    }
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET)
            continue;
        auto *ll = reinterpret_cast<const sockaddr_ll *>(i->ifa_addr);
        OsAdapter a;
        a.name = i->ifa_name;
        a.hardwareLength = ll->sll_halen < 8 ? ll->sll_halen : 8;
        std::memcpy(a.hardware, ll->sll_addr, static_cast<std::size_t>(a.hardwareLength));
        bool ether = ll->sll_hatype == ARPHRD_ETHER;
        struct stat st;
        a.wireless = ether && ::stat(("/sys/class/net/" + a.name + "/wireless").c_str(), &st) == 0;
        a.ethernet = ether && !a.wireless;
        out.push_back(std::move(a));
    }
    ::freeifaddrs(list);
    return 0;
}
