#include "host/drivers/netlink.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/drivers/tcpip.h"
#include "host/drivertable.h"
#include "host/startup.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr int kSocketBufferBytes = 18000;
constexpr std::int64_t kMs = 1000;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

struct NetLinkState {
    int socket = -1;
    int boundPort = -1;
    std::uint32_t destination = 0;
    std::unique_ptr<std::uint8_t[]> sendBuffer, receiveBuffer;
    std::unique_ptr<std::FILE, FileCloser> diag;
    int port = NETLINK_DEFAULT_PORT;
    int packetLength = 1024;
};
NetLinkState g_nl;

struct RdcState {
    int socket = -1;
    int row = -1;
    std::uint8_t buffer[RDC_BUFFER_BYTES];
    int received = 0;
    int expected = -1; // payload length of the message being received, -1 until its header is in
};
RdcState g_rdc;

std::uint16_t GetBe16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

void ReplyCodeZeroText(std::uint8_t *reply, int status, const char *text) {
    std::uint8_t payload[64] = {};
    HOST_PutU16(payload, static_cast<std::uint16_t>(status));
    std::size_t n = std::strlen(text);
    std::memcpy(payload + 4, text, n);
    HOST_SetDriverReply(reply, payload, 4 + n + 1);
}

void Diag(const char *format, auto... args) {
    if (g_nl.diag) {
        std::fprintf(g_nl.diag.get(), format, args...);
        std::fflush(g_nl.diag.get());
    }
}

// The first four bytes of a frame for the diagnostics, zero where the frame is shorter.
void FirstFour(const std::uint8_t *data, int length, unsigned out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = i < length ? data[i] : 0;
}

void Close() {
    if (g_nl.socket >= 0)
        NET_Release(g_nl.socket);
    g_nl.socket = -1;
    g_nl.boundPort = -1;
    g_nl.diag.reset();
}

void ConfigLine(const char *line, std::uint8_t *reply) {
    const char *p = line;
    if (CFG_MatchKeyword(&p, "DIAG")) {
        g_nl.diag.reset(std::fopen("diag.qvx", "w"));
    } else if (CFG_MatchKeyword(&p, "PORT=")) {
        g_nl.port = static_cast<int>(CFG_ParseNumber(p) & 0xFFFF);
    } else if (CFG_MatchKeyword(&p, "PACKLEN=")) {
        g_nl.packetLength = static_cast<int>(CFG_ParseNumber(p));
    } else {
        ReplyCodeZeroText(reply, 32, "syntax error");
    }
}

void Open(std::uint8_t *reply) {
    if (g_nl.socket >= 0)
        return;
    if (!g_nl.sendBuffer) {
        g_nl.sendBuffer.reset(new (std::nothrow) std::uint8_t[NETLINK_BUFFER_BYTES]);
        g_nl.receiveBuffer.reset(new (std::nothrow) std::uint8_t[NETLINK_BUFFER_BYTES]);
        if (!g_nl.sendBuffer || !g_nl.receiveBuffer)
            HOST_FatalExitConsole("NOT ENOUGH MEMORY");
    }
    if (NET_Startup(reply) != 0)
        return;
    int s = NET_OpenSocket(false);
    NET_Release(-1); // the socket holds the reference NET_OpenSocket took
    if (s < 0) {
        NET_ReplyStatusText(reply, 30, "cannot create read socket");
        return;
    }
    // The answers come from the module on the network, so the socket takes datagrams on any
    // address; the transfer accepts only those from the module it addressed.
    if (NET_Address(NET_ADDR_BIND, s, nullptr, 0) != 0) {
        NET_Release(s);
        NET_ReplyStatusText(reply, 30, "cannot bind read socket");
        return;
    }
    int port = NET_LocalPort(s);
    if (port < 0) {
        NET_Release(s);
        NET_ReplyStatusText(reply, 30, "cannot identify port");
        return;
    }
    struct Buffer {
        int option;
        const char *failure;
    };
    for (Buffer b : {Buffer{NET_OPT_RCVBUF, "cannot alloc buffer for rcvsocket"},
                     Buffer{NET_OPT_SNDBUF, "cannot alloc buffer for sndsocket"}}) {
        int size = NET_GetSocketOption(s, b.option);
        if (size < 0 ||
            (size < kSocketBufferBytes && NET_SetSocketOption(s, b.option, kSocketBufferBytes) != 0)) {
            NET_Release(s);
            NET_ReplyStatusText(reply, 50, b.failure);
            return;
        }
    }
    g_nl.socket = s;
    g_nl.boundPort = port;
}

void Transfer(const std::uint8_t *payload, std::size_t size, std::uint8_t *reply) {
    if (g_nl.socket < 0 || size < 4)
        return;
    std::uint8_t *in = g_nl.receiveBuffer.get();
    // Old answers would be taken for the answer to this transfer.
    while (NET_ReceiveFrom(g_nl.socket, in, NETLINK_MAX_DATAGRAM, 0, nullptr, nullptr) > 0) {
    }
    std::uint32_t destination;
    std::memcpy(&destination, payload, 4);
    g_nl.destination = destination;
    unsigned b[4];
    for (std::size_t at = 4; at + 2 <= size;) {
        int length = GetBe16(payload + at);
        // A frame shorter than its own length field, or longer than the request, ends the chain.
        if (length < 2 || at + static_cast<std::size_t>(length) > size)
            break;
        FirstFour(payload + at, length, b);
        Diag("%s to: %d.%d.%d.%d len: %d msg: %x %x %x %x ..., ", "transmit", int(destination >> 24),
             int(destination >> 16 & 0xFF), int(destination >> 8 & 0xFF), int(destination & 0xFF), length,
             b[0], b[1], b[2], b[3]);
        bool sent = NET_SendTo(g_nl.socket, payload + at, length, destination, g_nl.port) == 0;
        Diag(sent ? "o.k.\n" : "failed\n");
        at += static_cast<std::size_t>(length);
    }
    Diag("%s maxlen: %d, ", "receive", NETLINK_MAX_DATAGRAM);
    std::int64_t deadline = NETLINK_ANSWER_WAIT_MS * kMs;
    for (int tries = 0; tries < 64; ++tries) {
        std::uint32_t from = 0;
        int n = NET_ReceiveFrom(g_nl.socket, in, NETLINK_MAX_DATAGRAM, deadline, &from, nullptr);
        if (n <= 0)
            break;
        // Only the addressed module answers; stray datagrams of other senders are dropped.
        if (from != destination)
            continue;
        FirstFour(in, n, b);
        Diag("from: %d.%d.%d.%d len: %d msg: %x %x %x %x ..., o.k.\n", int(from >> 24),
             int(from >> 16 & 0xFF), int(from >> 8 & 0xFF), int(from & 0xFF), n, b[0], b[1], b[2], b[3]);
        HOST_SetDriverReply(reply, in, static_cast<std::size_t>(n));
        return;
    }
    Diag("failed\n");
}

void Address(const std::uint8_t *payload, std::size_t size, std::uint8_t *reply) {
    std::string name(reinterpret_cast<const char *>(payload),
                     strnlen(reinterpret_cast<const char *>(payload), size));
    std::int64_t address = HOST_LookupNodeName(name.c_str(), reply);
    if (address < 0)
        return;
    std::uint8_t answer[6];
    auto a = static_cast<std::uint32_t>(address);
    std::memcpy(answer, &a, 4);
    HOST_PutU16(answer + 4, static_cast<std::uint16_t>(g_nl.boundPort < 0 ? 0 : g_nl.boundPort));
    HOST_SetDriverReply(reply, answer, sizeof answer);
}

void SetRdcError(std::uint8_t *reply, const std::string &text) {
    NET_ReplyStatusText(reply, 20, text.c_str());
}

} // namespace

void NETLINK_Driver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    HOST_PutU16(reply, 0);
    std::size_t length = HOST_GetU16(request);
    if (length < 1)
        return;
    const std::uint8_t *payload = request + 3;
    std::size_t size = length - 1;
    switch (request[2]) {
    case HDRV_Init:
        break;
    case HDRV_Stop:
        Close();
        break;
    case HDRV_ConfigLine: {
        std::string line(reinterpret_cast<const char *>(payload),
                         strnlen(reinterpret_cast<const char *>(payload), size));
        ConfigLine(line.c_str(), reply);
        break;
    }
    case HDRV_Describe: {
        std::uint8_t record[68] = {'5', 0x10, 0x10};
        std::memcpy(record + 3, "NetLink", 7);
        const std::uint8_t tail[4] = {0x00, 0x41, 0x00, 0x64};
        std::memcpy(record + 64, tail, 4);
        HOST_SetDriverReply(reply, record, sizeof record);
        break;
    }
    case NETLINK_REQ_TRANSFER:
        Transfer(payload, size, reply);
        break;
    case NETLINK_REQ_OPEN:
        Open(reply);
        break;
    case NETLINK_REQ_ADDRESS:
        Address(payload, size, reply);
        break;
    default:
        break;
    }
}

int NETLINK_LocalPort() {
    return g_nl.boundPort;
}

int NETLINK_DestinationPort() {
    return g_nl.port;
}

int NETLINK_PacketLength() {
    return g_nl.packetLength;
}

void NETLINK_Reset() {
    Close();
    g_nl.port = NETLINK_DEFAULT_PORT;
    g_nl.packetLength = 1024;
    g_nl.destination = 0;
}

// ---------------------------------------------------------------------------------------------
// Remote debug client

int RDC_Connect(std::uint8_t *reply, const char *host, int port, char *display, std::size_t size) {
    RDC_Close();
    int s = NET_OpenSocket(true);
    if (s < 0) {
        SetRdcError(reply, "Cannot create remote debug client socket");
        return -1;
    }
    std::int64_t address = HOST_LookupNodeName(host, nullptr);
    if (address < 0) {
        char text[512];
        std::snprintf(text, sizeof text, "Hostname \"%.200s\" not found: %s", host, NET_LastErrorText());
        NET_Release(s);
        SetRdcError(reply, text);
        return -1;
    }
    auto a = static_cast<std::uint32_t>(address);
    char ipv4[20];
    std::snprintf(ipv4, sizeof ipv4, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF, a >> 8 & 0xFF, a & 0xFF);
    if (NET_Address(NET_ADDR_CONNECT, s, ipv4, port) != 0) {
        std::string text = NET_LastErrorText();
        while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x20)
            text.pop_back();
        if (text.empty())
            text = "Cannot connect to remote debug server (errno: " + std::to_string(NET_LastErrorNumber()) +
                   ")";
        NET_Release(s);
        SetRdcError(reply, text);
        return -1;
    }
    NET_SetNonBlocking(s);
    g_rdc.socket = s;
    g_rdc.row = HOST_AddSocketRow();
    if (g_rdc.row >= 0)
        HOST_SetSocket(g_rdc.row, s);
    g_rdc.received = 0;
    g_rdc.expected = -1;
    if (display && size)
        std::snprintf(display, size, "%s (%s)", host, ipv4);
    std::uint8_t ok[2] = {0, 0};
    HOST_SetDriverReply(reply, ok, sizeof ok);
    return 0;
}

void RDC_Close() {
    if (g_rdc.row >= 0)
        HOST_RemoveSocketRow(g_rdc.row);
    if (g_rdc.socket >= 0)
        NET_Release(g_rdc.socket);
    g_rdc.socket = g_rdc.row = -1;
    g_rdc.received = 0;
    g_rdc.expected = -1;
}

bool RDC_IsConnected() {
    return g_rdc.socket >= 0;
}

int RDC_Send(const void *payload, int length) {
    if (g_rdc.socket < 0 || length < 0 || length > RDC_MAX_PAYLOAD)
        return -1;
    std::uint8_t message[8 + RDC_MAX_PAYLOAD];
    HOST_PutU16(message, static_cast<std::uint16_t>(length));
    const std::uint8_t head[6] = {0, 0, 'Q', 'V', 'X', 0};
    std::memcpy(message + 2, head, sizeof head);
    // The wire is little-endian whatever the host's order is.
    message[0] = static_cast<std::uint8_t>(length);
    message[1] = static_cast<std::uint8_t>(length >> 8);
    if (length)
        std::memcpy(message + 8, payload, static_cast<std::size_t>(length));
    return NET_SendAll(g_rdc.socket, message, length + 8) == 0 ? length : -1;
}

namespace {

// Reads what is there, up to length bytes, waiting first wait and then between chunks next.
int ReceivePieces(std::uint8_t *buffer, int length, std::int64_t wait, std::int64_t next) {
    int count = 0;
    while (count < length) {
        if (NET_WaitReadable(g_rdc.socket, wait) <= 0)
            break;
        int n = NET_ReceiveSome(g_rdc.socket, buffer + count, length - count);
        if (n < 0)
            break;
        count += n;
        wait = next;
    }
    return count;
}

} // namespace

int RDC_Receive(const std::uint8_t **payload, bool poll) {
    if (g_rdc.socket < 0)
        return -1;
    // A poll never waits: a peer stalled in mid-message must not hold up the main loop, and
    // what has arrived stays for the next call.
    std::int64_t wait = poll ? 0 : 100 * kMs;
    std::int64_t next = poll ? 0 : 5000 * kMs;
    if (g_rdc.expected < 0) {
        g_rdc.received += ReceivePieces(g_rdc.buffer + g_rdc.received, 8 - g_rdc.received, wait, next);
        if (g_rdc.received < 8)
            return -1;
        const std::uint8_t *h = g_rdc.buffer;
        int length = h[0] | h[1] << 8;
        if (length > RDC_MAX_PAYLOAD || std::memcmp(h + 4, "QVX", 4) != 0) {
            // Out of step: drop what is in flight, so the next call starts on a fresh message.
            std::uint8_t drop[RDC_BUFFER_BYTES];
            ReceivePieces(drop, sizeof drop, 500 * kMs, 500 * kMs);
            g_rdc.received = 0;
            return -1;
        }
        g_rdc.expected = length;
        wait = next;
    }
    int total = 8 + g_rdc.expected;
    g_rdc.received += ReceivePieces(g_rdc.buffer + g_rdc.received, total - g_rdc.received, wait, next);
    if (g_rdc.received < total)
        return -1;
    *payload = g_rdc.buffer + 8;
    int length = g_rdc.expected;
    g_rdc.received = 0;
    g_rdc.expected = -1;
    return length;
}

int RDC_ReceiveRaw(void *buffer, int length, int waitMs) {
    if (g_rdc.socket < 0 || length <= 0)
        return 0;
    return ReceivePieces(static_cast<std::uint8_t *>(buffer), length, waitMs * kMs, 5000 * kMs);
}

QVX_REGISTER_RESET(NETLINK_Reset, QVX_RESET_HOST)
