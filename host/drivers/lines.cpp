#include "host/drivers/lines.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/drivers/tcpip.h"
#include "host/drivertable.h"
#include "host/os/serial.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr int kSerialWriteTimeoutMs = 1000;
constexpr int kBreakMs = 250;
// Data a reply can carry behind its 6 bytes of header.
constexpr std::size_t kMaxReplyData = HOST_DRIVER_MAX_PAYLOAD - 4;

struct TcpLine {
    int socket = -1;
    int row = -1;
};
struct Listener {
    int socket = -1;
    int client = -1;
    int port = -1;
};

// Index 0 is never used.
struct LineState {
    int serial[HOST_LINE_SLOTS + 1];
    TcpLine tcp[HOST_LINE_SLOTS + 1];
    Listener listeners[HOST_LINE_SLOTS + 1];
    LineState() {
        for (int &fd : serial)
            fd = -1;
    }
};
LineState g_lines;

std::uint16_t U16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t U32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void Reply(std::uint8_t *reply, int index, int flag, const void *data, std::size_t n) {
    reply[2] = static_cast<std::uint8_t>(index);
    reply[3] = static_cast<std::uint8_t>(flag);
    if (n)
        std::memcpy(reply + 4, data, n);
    HOST_PutU16(reply, static_cast<std::uint16_t>(n + 2));
}

// The index of a request when it names a slot in use.
int UsedIndex(const std::uint8_t *request, std::size_t length, bool (*used)(int)) {
    if (length < 2 || request[1] < 1 || request[1] > HOST_LINE_SLOTS || !used(request[1]))
        return 0;
    return request[1];
}

bool SerialUsed(int i) {
    return g_lines.serial[i] >= 0;
}
bool TcpUsed(int i) {
    return g_lines.tcp[i].socket >= 0;
}
bool ListenerUsed(int i) {
    return g_lines.listeners[i].socket >= 0;
}

int FreeIndex(bool (*used)(int)) {
    for (int i = 1; i <= HOST_LINE_SLOTS; ++i)
        if (!used(i))
            return i;
    return 0;
}

// Exchange reply: {length = data + 4, index, flag 0, 16-bit 0x1000, data}.
void ExchangeReply(std::uint8_t *reply, int index, std::size_t n) {
    reply[2] = static_cast<std::uint8_t>(index);
    reply[3] = 0;
    HOST_PutU16(reply + 4, 0x1000);
    HOST_PutU16(reply, static_cast<std::uint16_t>(n + 4));
}

// {code, index, _, _, 16-bit write count at 6, 16-bit read count at 8, data at 10}: the counts
// checked against the request and the reply.
bool ExchangeCounts(const std::uint8_t *request, std::size_t length, std::size_t *write, std::size_t *read) {
    if (length < 10)
        return false;
    *write = U16(request + 6);
    *read = U16(request + 8);
    if (*write > length - 10)
        return false;
    if (*read > kMaxReplyData - 2)
        *read = kMaxReplyData - 2;
    return true;
}

void SerialTransfer(const std::uint8_t *request, std::size_t length, std::uint8_t *reply) {
    int index = UsedIndex(request, length, SerialUsed);
    std::size_t write, read;
    if (!index || !ExchangeCounts(request, length, &write, &read))
        return;
    int fd = g_lines.serial[index];
    if (write && OS_SerialWrite(fd, request + 10, write, kSerialWriteTimeoutMs) != static_cast<long>(write))
        return;
    long n = read ? OS_SerialRead(fd, reply + 6, read) : 0;
    if (n < 0)
        return;
    ExchangeReply(reply, index, static_cast<std::size_t>(n));
}

void SerialOpen(const std::uint8_t *request, std::size_t length, std::uint8_t *reply) {
    if (length < 11)
        return;
    int index = FreeIndex(SerialUsed);
    if (!index)
        return;
    std::string name(reinterpret_cast<const char *>(request + 10),
                     strnlen(reinterpret_cast<const char *>(request + 10), length - 10));
    OsSerialSettings s;
    s.baud = U32(request + 2);
    s.byteSize = request[6];
    s.stopBits = request[7] == 2 || request[7] == 3 ? 2 : 1;
    s.parity = request[8] >= 1 && request[8] <= 4 ? request[8] : 0;
    std::uint8_t flags = request[9];
    s.rtsCts = flags & 0x01;
    s.rtsOn = !(flags & 0x01) && !(flags & 0x10);
    s.dtrOn = !(flags & 0x02) && !(flags & 0x08);
    s.xonXoff = flags & 0x04;
    int fd = OS_SerialOpen(HOST_SerialDeviceName(name.c_str()).c_str(), s);
    if (fd < 0)
        return;
    g_lines.serial[index] = fd;
    Reply(reply, index, 0, nullptr, 0);
}

void CloseTcp(int index) {
    TcpLine &t = g_lines.tcp[index];
    if (t.row >= 0)
        HOST_RemoveSocketRow(t.row);
    NET_Release(t.socket);
    t = TcpLine{};
}

void CloseListener(int index) {
    Listener &l = g_lines.listeners[index];
    if (l.client >= 0)
        NET_Release(l.client);
    if (l.socket >= 0)
        NET_Release(l.socket);
    l = Listener{};
}

void TcpExchange(const std::uint8_t *request, std::size_t length, std::uint8_t *reply) {
    int index = UsedIndex(request, length, TcpUsed);
    std::size_t send, receive;
    if (!index || !ExchangeCounts(request, length, &send, &receive))
        return;
    int socket = g_lines.tcp[index].socket;
    if (send && NET_SendAll(socket, request + 10, static_cast<int>(send)) != 0)
        return;
    int n = 0;
    if (receive && NET_WaitReadable(socket, 0) > 0) {
        n = NET_ReceiveSome(socket, reply + 6, static_cast<int>(receive));
        if (n < 0)
            return;
    }
    ExchangeReply(reply, index, static_cast<std::size_t>(n));
}

void TcpConnect(const std::uint8_t *request, std::size_t length, std::uint8_t *reply) {
    if (length < 11)
        return;
    int index = FreeIndex(TcpUsed);
    if (!index)
        return;
    std::string host(reinterpret_cast<const char *>(request + 10),
                     strnlen(reinterpret_cast<const char *>(request + 10), length - 10));
    std::uint32_t port = U32(request + 2);
    if (host.empty() || port > 0xFFFF)
        return;
    std::int64_t address = HOST_LookupNodeName(host.c_str(), nullptr);
    if (address < 0)
        return;
    int socket = NET_OpenSocket(true);
    if (socket < 0)
        return;
    auto a = static_cast<std::uint32_t>(address);
    char ipv4[20];
    std::snprintf(ipv4, sizeof ipv4, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    if (NET_Address(NET_ADDR_CONNECT, socket, ipv4, static_cast<int>(port)) != 0 ||
        NET_SetNonBlocking(socket) != 0) {
        NET_Release(socket);
        return;
    }
    TcpLine &t = g_lines.tcp[index];
    t.socket = socket;
    t.row = HOST_AddSocketRow();
    if (t.row >= 0)
        HOST_SetSocket(t.row, socket);
    Reply(reply, index, 0, nullptr, 0);
}

void ListenOpen(const std::uint8_t *request, std::size_t length, std::uint8_t *reply) {
    if (length < 6)
        return;
    int index = FreeIndex(ListenerUsed);
    std::uint32_t port = U32(request + 2);
    if (!index || port > 0xFFFF)
        return;
    int socket = NET_OpenSocket(true);
    if (socket < 0)
        return;
    // No address is configured for these listeners: they serve this host only.
    if (NET_SetSocketOption(socket, NET_OPT_REUSEADDR, 1) != 0 ||
        NET_Address(NET_ADDR_BIND, socket, "127.0.0.1", static_cast<int>(port)) != 0 ||
        NET_Listen(socket, 1) != 0) {
        NET_Release(socket);
        return;
    }
    g_lines.listeners[index] = Listener{socket, -1, NET_LocalPort(socket)};
    Reply(reply, index, 0, nullptr, 0);
}

void ListenAccept(const std::uint8_t *request, std::size_t length, std::uint8_t *reply) {
    int index = UsedIndex(request, length, ListenerUsed);
    if (!index)
        return;
    Listener &l = g_lines.listeners[index];
    if (l.client >= 0 || NET_WaitReadable(l.socket, 0) <= 0)
        return;
    std::uint32_t a = 0;
    char name[256];
    int client = NET_AcceptPeer(l.socket, &a, name, sizeof name);
    if (client < 0)
        return;
    NET_SetSocketOption(client, NET_OPT_KEEPALIVE, 1);
    NET_SetSocketOption(client, NET_OPT_NODELAY, 1);
    NET_SetNonBlocking(client);
    l.client = client;
    char text[300];
    int n = std::snprintf(text, sizeof text, "%.255s (%u.%u.%u.%u)", name, a >> 24, a >> 16 & 0xFF,
                          a >> 8 & 0xFF, a & 0xFF);
    std::uint8_t one[2];
    HOST_PutU16(one, 1);
    std::memcpy(reply + 2, one, 2);
    std::memcpy(reply + 4, text, static_cast<std::size_t>(n) + 1);
    HOST_PutU16(reply, static_cast<std::uint16_t>(n + 3));
}

void ListenReceive(const std::uint8_t *request, std::size_t length, std::uint8_t *reply) {
    int index = UsedIndex(request, length, ListenerUsed);
    if (!index || length < 4)
        return;
    Listener &l = g_lines.listeners[index];
    if (l.client < 0)
        return;
    std::size_t maximum = U16(request + 2);
    if (maximum > kMaxReplyData)
        maximum = kMaxReplyData;
    int n = 0, closed = 0;
    if (maximum && NET_WaitReadable(l.client, 0) > 0) {
        n = NET_ReceiveSome(l.client, reply + 4, static_cast<int>(maximum));
        if (n < 0) {
            NET_Release(l.client);
            l.client = -1;
            n = 0;
            closed = 1;
        }
    }
    Reply(reply, index, closed, nullptr, 0);
    HOST_PutU16(reply, static_cast<std::uint16_t>(n + 2));
}

void ListenSend(const std::uint8_t *request, std::size_t length, std::uint8_t *reply) {
    int index = UsedIndex(request, length, ListenerUsed);
    if (!index || length < 4)
        return;
    std::size_t count = U16(request + 2);
    Listener &l = g_lines.listeners[index];
    if (l.client < 0 || count > length - 4)
        return;
    if (count && NET_SendAll(l.client, request + 4, static_cast<int>(count)) != 0)
        return;
    Reply(reply, index, 0, nullptr, 0);
}

} // namespace

std::string HOST_SerialDeviceName(const char *name) {
    // "COMn" names from Windows-era scripts: COM1 is the first serial device.
    if (std::strncmp(name, "COM", 3) == 0 && std::isdigit(static_cast<unsigned char>(name[3]))) {
        bool two = std::isdigit(static_cast<unsigned char>(name[4]));
        if (name[two ? 5 : 4] == 0) {
            int n = two ? (name[3] - '0') * 10 + name[4] - '0' : name[3] - '0';
            if (n >= 1)
                return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return name;
}

void HOST_LineService(const std::uint8_t *request, std::size_t length, std::uint8_t *reply) {
    HOST_PutU16(reply, 0);
    if (length < 1)
        return;
    switch (request[0]) {
    case HLINE_SERIAL_TRANSFER:
        SerialTransfer(request, length, reply);
        break;
    case HLINE_SERIAL_OPEN:
        SerialOpen(request, length, reply);
        break;
    case HLINE_SERIAL_CLOSE:
        if (int index = UsedIndex(request, length, SerialUsed)) {
            OS_SerialClose(g_lines.serial[index]);
            g_lines.serial[index] = -1;
            Reply(reply, index, 0, nullptr, 0);
        }
        break;
    case HLINE_SERIAL_BREAK:
        if (int index = UsedIndex(request, length, SerialUsed))
            if (OS_SerialBreak(g_lines.serial[index], kBreakMs) == 0)
                Reply(reply, index, 0, nullptr, 0);
        break;
    case HLINE_TCP_EXCHANGE:
        TcpExchange(request, length, reply);
        break;
    case HLINE_TCP_CONNECT:
        TcpConnect(request, length, reply);
        break;
    case HLINE_TCP_CLOSE:
        if (int index = UsedIndex(request, length, TcpUsed)) {
            CloseTcp(index);
            Reply(reply, index, 0, nullptr, 0);
        }
        break;
    case HLINE_LISTEN_OPEN:
        ListenOpen(request, length, reply);
        break;
    case HLINE_LISTEN_CLOSE:
        if (int index = UsedIndex(request, length, ListenerUsed)) {
            CloseListener(index);
            Reply(reply, index, 0, nullptr, 0);
        }
        break;
    case HLINE_LISTEN_ACCEPT:
        ListenAccept(request, length, reply);
        break;
    case HLINE_LISTEN_RECEIVE:
        ListenReceive(request, length, reply);
        break;
    case HLINE_LISTEN_SEND:
        ListenSend(request, length, reply);
        break;
    default:
        break;
    }
}

int HOST_LineListenPort(int index) {
    if (index < 1 || index > HOST_LINE_SLOTS || g_lines.listeners[index].socket < 0)
        return -1;
    return g_lines.listeners[index].port;
}

void HOST_ResetLines() {
    for (int i = 1; i <= HOST_LINE_SLOTS; ++i) {
        if (g_lines.serial[i] >= 0)
            OS_SerialClose(g_lines.serial[i]);
        g_lines.serial[i] = -1;
        if (TcpUsed(i))
            CloseTcp(i);
        if (ListenerUsed(i))
            CloseListener(i);
    }
}

QVX_REGISTER_RESET(HOST_ResetLines, QVX_RESET_HOST)
