#include "host/drivers/tcpip.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/drivertable.h"
#include "host/os/env.h"
#include "host/os/sockets.h"

namespace {

constexpr std::size_t kErrorTextBytes = 2048;
constexpr std::int64_t kReceiveForWaitUs = 50000;

// The reference count is shared by every thread that opens sockets; the error text belongs to the
// thread whose call failed, so one thread's failure never overwrites the text another reads.
std::atomic<int> g_startupCount{0};
thread_local char t_lastError[kErrorTextBytes] = "";

void KeepSystemError() {
    NET_SetLastErrorText(OS_SocketErrorText().c_str());
}

// Takes a reference for a socket just created; the socket's NET_Release drops it.
int Referenced(int socket) {
    if (socket >= 0)
        NET_Startup();
    return socket;
}

// Hardware addresses of virtual adapters, group and locally administered addresses are refused,
// so the choice lands on a physical adapter. Entries: {value, mask} over the 48-bit address.
bool AcceptedHardwareAddress(const std::uint8_t *a) {
    if (a[0] & 0x03)
        return false;
    std::uint64_t v = 0;
    for (int i = 0; i < 6; ++i)
        v = v << 8 | a[i];
    struct Entry {
        std::uint64_t value, mask;
    };
    static const std::uint32_t kPrefixes[] = {0x000569, 0x000C29, 0x001C14, 0x005056, 0x0003FF, 0x001C42,
                                              0x000F4B, 0x0021F6, 0x00163E, 0x080027, 0x00240B, 0x00125C,
                                              0x028037, 0x005345, 0x444553, 0x7A7905};
    for (std::uint32_t prefix : kPrefixes)
        if ((v & 0xFFFFFF000000ull) == std::uint64_t(prefix) << 24)
            return false;
    static const Entry kOthers[] = {{0x00FF00000000ull, 0xFFFF00000000ull},
                                    {0x000020524153ull, 0x0000FFFFFFFFull},
                                    {0x0000000000E0ull, 0xFFFFFFFFFFFFull},
                                    {0x000000000000ull, 0xFFFFFFFFFFFFull},
                                    {0xFFFFFFFFFFFFull, 0xFFFFFFFFFFFFull}};
    for (const Entry &e : kOthers)
        if ((v & e.mask) == e.value)
            return false;
    return true;
}

bool SkippedDescription(const char *description) {
    std::string lower = description ? description : "";
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *word : {"bluetooth", " vpn ", "ppp", "vmware", "parallells"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

bool StartsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Parses a complete message at the read position, if there is one.
int ParseMessage(NetStream &stream, NetMessage &message) {
    std::size_t available = stream.fill - stream.readPosition;
    if (available < 8)
        return NET_STREAM_NONE;
    const std::uint8_t *head = stream.receive.get() + stream.readPosition;
    std::uint32_t length = HOST_GetU32(head);
    auto kind = static_cast<std::int32_t>(HOST_GetU32(head + 4));
    if (length > NET_STREAM_MAX_PAYLOAD)
        return NET_STREAM_TOO_LONG;
    if (kind <= 0)
        return NET_STREAM_BAD_KIND;
    std::size_t wire = NET_StreamWireSize(length);
    if (available < wire)
        return NET_STREAM_NONE;
    message.kind = kind;
    message.length = length;
    message.payload = head + 8;
    stream.readPosition += wire;
    return NET_STREAM_MESSAGE;
}

int ListenFailure(int socket) {
    KeepSystemError();
    NET_Release(socket);
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Socket helpers

int NET_Startup(std::uint8_t *) {
    // POSIX sockets need no start: the count only pairs the callers' start and release.
    g_startupCount.fetch_add(1);
    return 0;
}

void NET_Release(int socket) {
    if (socket != 0 && socket != -1)
        OS_SocketClose(socket);
    int count = g_startupCount.load();
    while (count > 0 && !g_startupCount.compare_exchange_weak(count, count - 1)) {
    }
}

int NET_StartupCount() {
    return g_startupCount.load();
}

void NET_ReplyStatusText(std::uint8_t *reply, int status, const char *text) {
    std::size_t n = std::strlen(text);
    if (n > HOST_DRIVER_MAX_PAYLOAD - 3)
        n = HOST_DRIVER_MAX_PAYLOAD - 3;
    HOST_PutU16(reply + 2, static_cast<std::uint16_t>(status));
    std::memcpy(reply + 4, text, n);
    reply[4 + n] = 0;
    HOST_PutU16(reply, static_cast<std::uint16_t>(n + 3));
}

int NET_OpenSocket(bool stream) {
    NET_Startup();
    int socket = OS_SocketCreate(4, stream);
    if (socket < 0) {
        KeepSystemError();
        NET_Release(-1);
    }
    return socket;
}

void NET_CloseSocket(int socket) {
    OS_SocketClose(socket);
}

int NET_Listen(int socket, int backlog) {
    if (OS_SocketListen(socket, backlog) != 0) {
        KeepSystemError();
        return -1;
    }
    return 0;
}

void NET_ShutdownClose(int socket) {
    OS_SocketShutdown(socket);
    OS_SocketClose(socket);
}

int NET_Address(int code, int socket, const char *ipv4, int port) {
    std::uint32_t host = 0;
    if (ipv4 && !OS_ParseIpv4(ipv4, &host)) {
        NET_SetLastErrorText("invalid IPv4 address");
        return -1;
    }
    OsSockAddr address = OS_Ipv4Address(host, port);
    int rc = -1;
    switch (code) {
    case NET_ADDR_CONNECT:
        rc = OS_SocketConnect(socket, address);
        break;
    case NET_ADDR_ACCEPT:
        rc = Referenced(OS_SocketAccept(socket, nullptr));
        break;
    case NET_ADDR_BIND:
        rc = OS_SocketBind(socket, address);
        break;
    default:
        NET_SetLastErrorText("invalid address request");
        return -1;
    }
    if (rc < 0)
        KeepSystemError();
    return rc;
}

int NET_ReceiveFor(int socket, void *buffer, int length) {
    int count = 0;
    auto *out = static_cast<std::uint8_t *>(buffer);
    while (count < length) {
        int ready = OS_SocketWaitReadable(socket, kReceiveForWaitUs);
        if (ready < 0) {
            KeepSystemError();
            return -1;
        }
        if (ready == 0)
            break;
        long n = OS_SocketReceive(socket, out + count, static_cast<std::size_t>(length - count));
        if (n == -2)
            continue;
        if (n <= 0) {
            if (n < 0)
                KeepSystemError();
            else
                NET_SetLastErrorText("Remote end closed TCP socket.");
            return -1;
        }
        count += static_cast<int>(n);
    }
    return count;
}

int NET_SendAll(int socket, const void *data, int length) {
    auto *p = static_cast<const std::uint8_t *>(data);
    while (length > 0) {
        long n = OS_SocketSend(socket, p, static_cast<std::size_t>(length));
        if (n <= 0) {
            KeepSystemError();
            return -1;
        }
        p += n;
        length -= static_cast<int>(n);
    }
    return 0;
}

int NET_ReceiveSome(int socket, void *buffer, int length) {
    long n = OS_SocketReceive(socket, buffer, static_cast<std::size_t>(length));
    if (n == -2)
        return 0;
    if (n < 0) {
        KeepSystemError();
        return -1;
    }
    if (n == 0 && length > 0) {
        NET_SetLastErrorText("Remote end closed TCP socket.");
        return -1;
    }
    return static_cast<int>(n);
}

int NET_SetNonBlocking(int socket) {
    if (OS_SocketSetNonBlocking(socket) != 0) {
        KeepSystemError();
        return -1;
    }
    return 0;
}

int NET_WaitReadable(int socket, std::int64_t waitMicroseconds) {
    int rc = OS_SocketWaitReadable(socket, waitMicroseconds);
    if (rc < 0)
        KeepSystemError();
    return rc;
}

int NET_LocalPort(int socket) {
    int port = OS_SocketLocalPort(socket);
    if (port < 0)
        KeepSystemError();
    return port;
}

namespace {
int OsOption(int option) {
    switch (option) {
    case NET_OPT_REUSEADDR:
        return OS_SOCKOPT_REUSEADDR;
    case NET_OPT_KEEPALIVE:
        return OS_SOCKOPT_KEEPALIVE;
    case NET_OPT_NODELAY:
        return OS_SOCKOPT_NODELAY;
    case NET_OPT_RCVBUF:
        return OS_SOCKOPT_RCVBUF;
    case NET_OPT_SNDBUF:
        return OS_SOCKOPT_SNDBUF;
    default:
        return -1;
    }
}
} // namespace

int NET_SetSocketOption(int socket, int option, int value) {
    if (OS_SocketSetOption(socket, OsOption(option), value) != 0) {
        KeepSystemError();
        return -1;
    }
    return 0;
}

int NET_GetSocketOption(int socket, int option) {
    int value = OS_SocketGetOption(socket, OsOption(option));
    if (value < 0)
        KeepSystemError();
    return value;
}

int NET_SendTo(int socket, const void *data, int length, std::uint32_t ipv4, int port) {
    long n = OS_SocketSendTo(socket, data, static_cast<std::size_t>(length), OS_Ipv4Address(ipv4, port));
    if (n != length) {
        if (n < 0)
            KeepSystemError();
        return -1;
    }
    return 0;
}

int NET_ReceiveFrom(int socket, void *buffer, int length, std::int64_t waitMicroseconds,
                    std::uint32_t *fromIpv4, int *fromPort) {
    int ready = NET_WaitReadable(socket, waitMicroseconds);
    if (ready <= 0)
        return ready;
    OsSockAddr from;
    long n = OS_SocketReceiveFrom(socket, buffer, static_cast<std::size_t>(length), &from);
    if (n == -2)
        return 0;
    if (n < 0) {
        KeepSystemError();
        return -1;
    }
    if (fromIpv4)
        *fromIpv4 = OS_Ipv4HostOrder(from);
    if (fromPort)
        *fromPort = from.port;
    return static_cast<int>(n);
}

int NET_AcceptPeer(int listenSocket, std::uint32_t *ipv4, char *name, std::size_t size) {
    OsSockAddr peer;
    int socket = OS_SocketAccept(listenSocket, &peer);
    if (socket < 0) {
        KeepSystemError();
        return -1;
    }
    *ipv4 = OS_Ipv4HostOrder(peer);
    if (!OS_AddressName(peer, name, size))
        std::snprintf(name, size, "unknown");
    return Referenced(socket);
}

const char *NET_LastErrorText() {
    return t_lastError;
}

int NET_LastErrorNumber() {
    return OS_SocketErrorNumber();
}

void NET_SetLastErrorText(const char *text) {
    std::snprintf(t_lastError, sizeof t_lastError, "%s", text ? text : "");
}

void NET_AppendErrorName(char *text, std::size_t size) {
    static const char *const kNames[] = {nullptr, // none
                                         nullptr, // other
                                         " (INTR)",
                                         " (NETDOWN)",
                                         " (WSAEAFNOSUPPORT)",
                                         " (INPROGRESS)",
                                         " (WSAEMFILE)",
                                         " (WSAENOBUFS)",
                                         " (WSAEPROTONOSUPPORT)",
                                         " (WSAEPROTOTYPE)",
                                         " (WSAESOCKTNOSUPPORT)",
                                         " (HOST_NOT_FOUND)",
                                         " (TRY_AGAIN)",
                                         " (NO_RECOVERY)",
                                         " (NO_DATA)"};
    int kind = OS_SocketErrorKind();
    if (kind < 0 || kind >= static_cast<int>(sizeof kNames / sizeof kNames[0]) || !kNames[kind] || !size)
        return;
    std::size_t used = strnlen(text, size);
    if (used < size)
        std::snprintf(text + used, size - used, "%s", kNames[kind]);
}

std::int64_t HOST_LookupNodeName(const char *name, std::uint8_t *reply) {
    char own[256];
    const char *host = name;
    if (!host || !host[0]) {
        if (!OS_HostName(own, sizeof own))
            own[0] = 0;
        host = own;
    }
    OsSockAddr address;
    if (host[0] && OS_Resolve(host, 4, 0, &address) == 0)
        return OS_Ipv4HostOrder(address);
    if (reply) {
        char text[600];
        std::snprintf(text, sizeof text, "node name (%.255s) unknown", host);
        NET_AppendErrorName(text, sizeof text);
        NET_ReplyStatusText(reply, 20, text);
    }
    return -1;
}

std::int64_t HOST_OwnIpv4Address() {
    return HOST_LookupNodeName(nullptr, nullptr);
}

int HOST_IsPortFree(int port, bool tcp) {
    for (std::uint32_t host : {0u, 0x7F000001u}) {
        int socket = OS_SocketCreate(4, tcp);
        if (socket < 0)
            return 0;
        int rc = OS_SocketBind(socket, OS_Ipv4Address(host, port));
        OS_SocketClose(socket);
        if (rc != 0)
            return 0;
    }
    return 1;
}

int NET_DefaultIpPreference() {
    std::string value = OS_GetEnv("QVXIPDEFAULT").value_or("");
    if (value == "ipv6")
        return NET_IP_V6;
    if (value == "ipv4")
        return NET_IP_V4;
    if (value == "ipv64")
        return NET_IP_V6_THEN_V4;
    return NET_IP_V4_THEN_V6;
}

int NET_Connect(int *socket, const char *host, int port) {
    *socket = -1;
    int preference = NET_DefaultIpPreference();
    struct Prefix {
        const char *text;
        int code;
    };
    static const Prefix kPrefixes[] = {{"ipv6?", NET_IP_V6},
                                       {"ipv4?", NET_IP_V4},
                                       {"ipv64?", NET_IP_V6_THEN_V4},
                                       {"ipv46?", NET_IP_V4_THEN_V6}};
    for (const Prefix &p : kPrefixes) {
        if (StartsWith(host, p.text)) {
            preference = p.code;
            host += std::strlen(p.text);
            break;
        }
    }
    NET_SetLastErrorText("");
    for (int code = preference; code; code >>= 4) {
        int family = (code & 0xF) == NET_IP_V6 ? 6 : 4;
        OsSockAddr address;
        if (OS_Resolve(host, family, port, &address) != 0) {
            KeepSystemError();
            continue;
        }
        int s = OS_SocketCreate(family, true);
        if (s < 0) {
            KeepSystemError();
            continue;
        }
        if (OS_SocketConnect(s, address) != 0) {
            KeepSystemError();
            OS_SocketClose(s);
            return -1;
        }
        *socket = Referenced(s);
        return 0;
    }
    if (!t_lastError[0])
        NET_SetLastErrorText("no address to connect to");
    return -1;
}

int NET_ListenOn(int *socket, int port, const std::uint8_t *address, int mode) {
    *socket = -1;
    static const std::uint8_t kAny6[16] = {};
    static const std::uint8_t kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    OsSockAddr bindTo;
    int s = -1;
    if (mode >= 0 && mode <= 3 && address) {
        s = OS_SocketCreate(6, true);
        if (s >= 0) {
            OS_SocketSetOption(s, OS_SOCKOPT_V6ONLY, 0);
            bindTo = OS_Ipv6Address(address, port);
        } else if (std::memcmp(address, kAny6, 16) == 0) {
            // No IPv6 here: the configured "any" still serves IPv4 clients.
            s = OS_SocketCreate(4, true);
            bindTo = OS_Ipv4Address(0, port);
        }
    } else if (mode >= 0 && mode <= 4) {
        s = OS_SocketCreate(4, true);
        std::uint32_t host = 0x7F000001;
        if (mode == 4 && address)
            host = std::uint32_t(address[0]) << 24 | std::uint32_t(address[1]) << 16 |
                   std::uint32_t(address[2]) << 8 | address[3];
        bindTo = OS_Ipv4Address(host, port);
    } else if (mode == NET_LISTEN_IPV6_ONLY) {
        s = OS_SocketCreate(6, true);
        if (s >= 0)
            OS_SocketSetOption(s, OS_SOCKOPT_V6ONLY, 1);
        bindTo = OS_Ipv6Address(address ? address : kLoopback6, port);
    } else {
        NET_SetLastErrorText("invalid listen mode");
        return -1;
    }
    if (s < 0) {
        KeepSystemError();
        return -1;
    }
    NET_Startup();
    // A restarted program must get its port back while old connections linger in TIME_WAIT.
    OS_SocketSetOption(s, OS_SOCKOPT_REUSEADDR, 1);
    if (OS_SocketBind(s, bindTo) != 0 || OS_SocketListen(s, 5) != 0)
        return ListenFailure(s);
    *socket = s;
    return 0;
}

int NET_ChooseAdapter(const NetAdapterInfo *adapters, int count) {
    int wireless = -1;
    for (int i = 0; i < count; ++i) {
        const NetAdapterInfo &a = adapters[i];
        if (a.addressLength < 6 || !AcceptedHardwareAddress(a.address) || SkippedDescription(a.description))
            continue;
        if (a.ethernet)
            return i;
        wireless = i;
    }
    return wireless;
}

int HOST_SelectAdapterAddress(std::uint8_t out[8]) {
    std::vector<OsAdapter> list;
    if (OS_ListAdapters(list) != 0) {
        KeepSystemError();
        return -1;
    }
    std::vector<NetAdapterInfo> infos;
    for (const OsAdapter &a : list) {
        if (!a.ethernet && !a.wireless)
            continue;
        NetAdapterInfo info{a.ethernet, {}, a.hardwareLength, a.name.c_str()};
        std::memcpy(info.address, a.hardware, sizeof info.address);
        infos.push_back(info);
    }
    int chosen = NET_ChooseAdapter(infos.data(), static_cast<int>(infos.size()));
    if (chosen < 0)
        return 0;
    out[0] = out[1] = 0;
    std::memcpy(out + 2, infos[static_cast<std::size_t>(chosen)].address, 6);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// NetStream

int NET_StreamInit(NetStream &stream, int socket) {
    stream.receive.reset(new (std::nothrow) std::uint8_t[NET_STREAM_BUFFER_BYTES]);
    stream.send.reset(new (std::nothrow) std::uint8_t[NET_STREAM_BUFFER_BYTES]);
    stream.socket = socket;
    stream.fill = stream.readPosition = stream.sendSlot = 0;
    if (!stream.receive || !stream.send) {
        NET_SetLastErrorText("out of memory");
        return -1;
    }
    return 0;
}

int NET_StreamReuse(NetStream &stream, int socket) {
    if (!stream.receive || !stream.send)
        return NET_StreamInit(stream, socket);
    stream.socket = socket;
    stream.fill = stream.readPosition = stream.sendSlot = 0;
    return 0;
}

int NET_Accept(NetStream &stream, int listenSocket) {
    int socket = OS_SocketAccept(listenSocket, nullptr);
    if (socket < 0) {
        KeepSystemError();
        return -1;
    }
    stream.socket = Referenced(socket);
    return socket;
}

int NET_StreamReceive(NetStream &stream, NetMessage &message, std::uint32_t waitMicroseconds) {
    if (message.kind != 0)
        return NET_STREAM_NONE;
    if (!stream.receive)
        return NET_STREAM_ERROR;
    if (stream.readPosition > NET_STREAM_LAST_SLOT) {
        std::memmove(stream.receive.get(), stream.receive.get() + stream.readPosition,
                     stream.fill - stream.readPosition);
        stream.fill -= stream.readPosition;
        stream.readPosition = 0;
    }
    int rc = ParseMessage(stream, message);
    if (rc != NET_STREAM_NONE)
        return rc;
    std::int64_t wait = waitMicroseconds >= NET_STREAM_WAIT_FOREVER ? -1 : std::int64_t(waitMicroseconds);
    int ready = OS_SocketWaitReadable(stream.socket, wait);
    if (ready < 0) {
        KeepSystemError();
        return NET_STREAM_ERROR;
    }
    if (ready == 0)
        return NET_STREAM_NONE;
    // An incomplete message never starts beyond the last slot, so there is always room here.
    long n = OS_SocketReceive(stream.socket, stream.receive.get() + stream.fill,
                              NET_STREAM_BUFFER_BYTES - stream.fill);
    if (n == -2)
        return NET_STREAM_NONE;
    if (n < 0) {
        KeepSystemError();
        return NET_STREAM_ERROR;
    }
    if (n == 0) {
        NET_SetLastErrorText("Remote end closed TCP socket.");
        return NET_STREAM_CLOSED;
    }
    stream.fill += static_cast<std::size_t>(n);
    return ParseMessage(stream, message);
}

std::uint8_t *NET_StreamSendArea(NetStream &stream) {
    return stream.send ? stream.send.get() + stream.sendSlot + 8 : nullptr;
}

int NET_StreamSend(NetStream &stream, std::int32_t kind, const void *payload, std::uint32_t length) {
    if (kind <= 0 || length > NET_STREAM_MAX_PAYLOAD || !stream.send) {
        NET_SetLastErrorText("invalid message");
        return -1;
    }
    std::uint8_t *slot = stream.send.get() + stream.sendSlot;
    if (length && payload != slot + 8)
        std::memmove(slot + 8, payload, length);
    HOST_PutU32(slot, length);
    HOST_PutU32(slot + 4, static_cast<std::uint32_t>(kind));
    std::size_t wire = NET_StreamWireSize(length);
    std::memset(slot + 8 + length, 0, wire - 8 - length);
    stream.sendSlot += NET_STREAM_SLOT_BYTES;
    if (stream.sendSlot > NET_STREAM_LAST_SLOT)
        stream.sendSlot = 0;
    // A message cut short would leave the peer out of step for good: send the rest, or fail.
    std::size_t sent = 0;
    while (sent < wire) {
        long n = OS_SocketSend(stream.socket, slot + sent, wire - sent);
        if (n <= 0) {
            if (n < 0)
                KeepSystemError();
            return -1;
        }
        sent += static_cast<std::size_t>(n);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Configuration-line helpers

int CFG_MatchKeyword(const char **text, const char *key) {
    if (!key[0])
        return 0;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const char *p = *text;
    for (const char *k = key; *k; ++k) {
        if (*k == ' ') {
            if (!blank(*p))
                return 0;
            ++p;
        } else if (*k == '=') {
            while (blank(*p))
                ++p;
            if (*p != '=')
                return 0;
            ++p;
            while (blank(*p))
                ++p;
        } else {
            if (*p != *k)
                return 0;
            ++p;
        }
    }
    char last = key[std::strlen(key) - 1];
    const char *end = p;
    while (blank(*end))
        ++end;
    // A keyword without "=" or a blank at its end is the whole line, trailing blanks allowed.
    if (*end && last != ' ' && last != '=')
        return 0;
    *text = end;
    return 1;
}

std::uint32_t CFG_ParseNumber(const char *text) {
    std::uint64_t value = 0;
    const char *p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (!*p)
            return 0;
        for (; *p; ++p) {
            if (!std::isxdigit(static_cast<unsigned char>(*p)))
                return 0;
            value = value * 16 + static_cast<std::uint64_t>(std::isdigit(static_cast<unsigned char>(*p))
                                                                ? *p - '0'
                                                                : std::tolower(*p) - 'a' + 10);
            if (value > 0xFFFFFFFFu)
                return 0;
        }
        return static_cast<std::uint32_t>(value);
    }
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    if (*p == '.')
        ++p;
    return *p ? 0 : static_cast<std::uint32_t>(value);
}
