#include "host/drivers/nettcp.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "host/drivers/tcpip.h"
#include "host/drivertable.h"
#include "host/os/sockets.h"
#include "host/zrtl/resetreg.h"

namespace {

struct Instance {
    bool used = false;
    int slot = -1;       // driver slot number
    int portRecord = -1; // the port record it replaces
    int port = NETTCP_DEFAULT_PORT;
    int maxConnections = 0; // 0 = not set (8)
    int listenSocket = -1;  // 127.0.0.1, or the configured address
    int listenSocket6 = -1; // ::1 beside it, when the host has IPv6
    bool hasAddress = false;
    std::uint32_t address = 0; // "ADDRESS=", host order
    bool pollRequested = false;
    int protocol = 0;             // 1 "RCL", 2 "RCL2", 0 unknown
    std::vector<int> connections; // connection record numbers, oldest first
};

struct Connection {
    int owner = -1; // instance, -1 = free
    int row = -1;   // row in the host socket table
    NetStream stream;
    NetMessage message; // taken (kind 0) unless it waits for room in a poll reply
};

struct NetTcpState {
    Instance instances[NETTCP_MAX_INSTANCES];
    Connection connections[NETTCP_CONNECTION_RECORDS];
};
NetTcpState g_tcp;

Instance *Get(int instance) {
    if (instance < 0 || instance >= NETTCP_MAX_INSTANCES || !g_tcp.instances[instance].used)
        return nullptr;
    return &g_tcp.instances[instance];
}

int MaxConnections(const Instance &in) {
    return in.maxConnections > 0 ? in.maxConnections : NETTCP_MAX_CONNECTIONS;
}

// Optional sign, decimal or "0x" hexadecimal digits, "_" ignored; trailing blanks allowed.
bool ParseConfigNumber(const char *text, long long *out) {
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    long long value = 0;
    int digits = 0;
    for (; *p && *p != ' ' && *p != '\t'; ++p) {
        if (*p == '_')
            continue;
        int c = std::tolower(static_cast<unsigned char>(*p));
        int d = std::isdigit(c) ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0)
            return false;
        value = value * base + d;
        if (value > 0xFFFFFFFFll)
            return false;
        ++digits;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p || digits == 0)
        return false;
    *out = negative ? -value : value;
    return true;
}

void ReplyText(std::uint8_t *reply, const char *text) {
    HOST_SetDriverReply(reply, text, std::strlen(text) + 1);
}

void ReplyWord(std::uint8_t *reply, int value) {
    HOST_PutU16(reply + 2, static_cast<std::uint16_t>(value));
    HOST_PutU16(reply, 2);
}

int RecordOf(const Connection &c) {
    return static_cast<int>(&c - g_tcp.connections);
}

void Drop(Instance &in, int record) {
    Connection &c = g_tcp.connections[record];
    if (c.row >= 0)
        HOST_RemoveSocketRow(c.row);
    NET_Release(c.stream.socket);
    c.stream.socket = -1;
    c.row = -1;
    c.owner = -1;
    NET_StreamTake(c.message);
    for (auto it = in.connections.begin(); it != in.connections.end(); ++it) {
        if (*it == record) {
            in.connections.erase(it);
            break;
        }
    }
}

void CloseAll(Instance &in) {
    while (!in.connections.empty())
        Drop(in, in.connections.front());
    for (int *socket : {&in.listenSocket, &in.listenSocket6}) {
        if (*socket >= 0) {
            NET_ShutdownClose(*socket);
            NET_Release(-1);
            *socket = -1;
        }
    }
}

// The connection record of a request, when it belongs to the instance.
Connection *OwnConnection(int instance, int record) {
    if (record < 0 || record >= NETTCP_CONNECTION_RECORDS)
        return nullptr;
    Connection &c = g_tcp.connections[record];
    return c.owner == instance ? &c : nullptr;
}

void Send(Instance &in, Connection &c, std::int32_t kind, const void *data, std::uint32_t length) {
    if (NET_StreamSend(c.stream, kind, data, length) != 0)
        Drop(in, RecordOf(c));
}

void ConfigLine(Instance &in, const char *line, std::uint8_t *reply) {
    const char *p = line;
    if (CFG_MatchKeyword(&p, "ADDRESS=")) {
        std::string text(p);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        if (OS_ParseIpv4(text.c_str(), &in.address))
            in.hasAddress = true;
        else
            NET_ReplyStatusText(reply, 21, "NETTCP config error");
        return;
    }
    bool port = CFG_MatchKeyword(&p, "PORT=");
    if (!port && !CFG_MatchKeyword(&p, "MAXCONNECTIONS="))
        return;
    long long value;
    if (!ParseConfigNumber(p, &value) || (port && (value < 0 || value > 0xFFFF))) {
        NET_ReplyStatusText(reply, 21, "NETTCP config error");
        return;
    }
    if (port) {
        in.port = static_cast<int>(value);
    } else if (value < 0) {
        NET_ReplyStatusText(reply, 21, "NETTCP config error. MAXCONNECTIONS must be positive");
    } else if (value > NETTCP_MAX_CONNECTIONS) {
        in.maxConnections = 0;
        NET_ReplyStatusText(reply, 21, "NETTCP config error. Only 8 connections maximum");
    } else {
        in.maxConnections = static_cast<int>(value);
    }
}

void Start(Instance &in, std::uint8_t *reply) {
    if (NET_Startup() != 0) {
        NET_ReplyStatusText(reply, 27, "WSAStartup returned error.");
        return;
    }
    CloseAll(in);
    const HostDriverSlot *slot = HOST_GetDriverSlot(in.slot);
    const char *name = slot && slot->name ? slot->name : "";
    in.protocol = std::strcmp(name, "RCL") == 0 ? 1 : std::strcmp(name, "RCL2") == 0 ? 2 : 0;
    in.pollRequested = false;
    int socket = -1;
    // Both loopback addresses, so that a client that tries ::1 first gets in as well as one that
    // takes 127.0.0.1; a configured address alone.
    const std::uint8_t address[4] = {std::uint8_t(in.address >> 24), std::uint8_t(in.address >> 16),
                                     std::uint8_t(in.address >> 8), std::uint8_t(in.address)};
    if (NET_ListenOn(&socket, in.port, in.hasAddress ? address : nullptr, NET_LISTEN_IPV4_ADDR) != 0) {
        std::string text = std::string("Can't open TCP listen socket.\nDetails: ") + NET_LastErrorText();
        ReplyText(reply, text.c_str());
        NET_Release(-1);
        return;
    }
    NET_Release(-1); // the listening socket holds its own reference
    in.listenSocket = socket;
    const int port = NET_LocalPort(socket);
    // Without IPv6 on the host the IPv4 socket serves alone.
    if (!in.hasAddress && port > 0 && NET_ListenOn(&socket, port, nullptr, NET_LISTEN_IPV6_ONLY) == 0)
        in.listenSocket6 = socket;
}

void Describe(const Instance &in, std::uint8_t *reply) {
    std::uint8_t record[64] = {'8', 0x10, 0x10};
    const char *kind = in.protocol == 1 ? "RCL" : in.protocol == 2 ? "RCL2" : "UNKNW";
    std::string name = std::string("NETTCP-") + kind;
    std::memcpy(record + 3, name.data(), name.size());
    HOST_SetDriverReply(reply, record, sizeof record);
}

void Accept(int instance, Instance &in, int listenSocket) {
    NetStream incoming;
    int socket = NET_Accept(incoming, listenSocket);
    if (socket < 0)
        return;
    Connection *free = nullptr;
    if (static_cast<int>(in.connections.size()) < MaxConnections(in))
        for (Connection &c : g_tcp.connections)
            if (c.owner < 0) {
                free = &c;
                break;
            }
    if (!free || NET_StreamReuse(free->stream, socket) != 0 || NET_SetNonBlocking(socket) != 0) {
        NET_Release(socket);
        if (free)
            free->stream.socket = -1;
        return;
    }
    free->owner = instance;
    free->row = HOST_AddSocketRow();
    if (free->row >= 0)
        HOST_SetSocket(free->row, socket);
    NET_StreamTake(free->message);
    in.connections.push_back(RecordOf(*free));
}

enum AppendResult { APPENDED, NO_ROOM, NEVER_FITS };

// Appends {tag, record tag, slot and record, [32-bit length], payload} to the poll reply.
AppendResult Append(std::uint8_t *reply, const Instance &in, int record, std::uint16_t tag, bool withLength,
                    const NetMessage &m) {
    std::size_t head = withLength ? 10 : 6;
    std::size_t length = HOST_GetU16(reply);
    std::size_t entry = head + m.length;
    if (4 + entry > NETTCP_POLL_REPLY_LIMIT)
        return NEVER_FITS;
    if (length + entry > NETTCP_POLL_REPLY_LIMIT)
        return NO_ROOM;
    std::uint8_t *p = reply + 2 + length;
    HOST_PutU16(p, tag);
    HOST_PutU16(p + 2, static_cast<std::uint16_t>((record + 16) & 0xFF));
    HOST_PutU16(p + 4, static_cast<std::uint16_t>((in.slot & 0xFF) | record << 8));
    if (withLength)
        HOST_PutU32(p + 6, m.length);
    if (m.length)
        std::memcpy(p + head, m.payload, m.length);
    HOST_PutU16(reply, static_cast<std::uint16_t>(length + entry));
    return APPENDED;
}

void MarkOverflow(std::uint8_t *reply) {
    HOST_PutU16(reply + 6, 0x2000);
    HOST_PutU16(reply, 6);
}

} // namespace

void NETTCP_Reset() {
    for (Instance &in : g_tcp.instances) {
        if (in.used)
            CloseAll(in);
        in = Instance{};
    }
    for (Connection &c : g_tcp.connections) {
        c.owner = -1;
        c.row = -1;
        NET_StreamTake(c.message);
    }
}

int NETTCP_InstanceForSlot(int slot) {
    for (int i = 0; i < NETTCP_MAX_INSTANCES; ++i)
        if (g_tcp.instances[i].used && g_tcp.instances[i].slot == slot)
            return i;
    return -1;
}

int NETTCP_InstanceForPortRecord(int portRecord) {
    for (int i = 0; i < NETTCP_MAX_INSTANCES; ++i)
        if (g_tcp.instances[i].used && g_tcp.instances[i].portRecord == portRecord)
            return i;
    return -1;
}

int NETTCP_InstanceCount() {
    int n = 0;
    for (const Instance &in : g_tcp.instances)
        n += in.used;
    return n;
}

int NETTCP_ListenPort(int instance) {
    Instance *in = Get(instance);
    if (!in || in->listenSocket < 0)
        return -1;
    return NET_LocalPort(in->listenSocket);
}

void NETTCP_HostDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    int slot = -1;
    for (int s = 0; s < HOST_DRIVER_SLOTS; ++s)
        if (&HOST_GetDriverSlot(s)->state == state)
            slot = s;
    int instance = NETTCP_InstanceForSlot(slot);
    if (instance < 0) {
        for (int i = 0; i < NETTCP_MAX_INSTANCES && instance < 0; ++i) {
            if (!g_tcp.instances[i].used) {
                instance = i;
                Instance &in = g_tcp.instances[i];
                in = Instance{};
                in.used = true;
                in.slot = slot;
                in.portRecord = static_cast<int>(*state);
            }
        }
        if (instance < 0) {
            NET_ReplyStatusText(reply, 32, "memory allocation fault (instance)");
            return;
        }
    }
    NETTCP_Driver(request, reply, instance);
}

void NETTCP_Driver(const std::uint8_t *request, std::uint8_t *reply, int instance) {
    HOST_PutU16(reply, 0);
    Instance *in = Get(instance);
    std::size_t length = HOST_GetU16(request);
    if (!in || length < 1)
        return;
    const std::uint8_t *payload = request + 3;
    std::size_t size = length - 1;
    switch (request[2]) {
    case HDRV_Init:
        Start(*in, reply);
        break;
    case HDRV_Stop:
        CloseAll(*in);
        break;
    case HDRV_ConfigLine: {
        std::string line(reinterpret_cast<const char *>(payload),
                         strnlen(reinterpret_cast<const char *>(payload), size));
        ConfigLine(*in, line.c_str(), reply);
        break;
    }
    case HDRV_Describe:
        Describe(*in, reply);
        break;
    case NETTCP_REQ_ANSWER: {
        // {connection record, one further byte, data}; RCL2 data starts two bytes later.
        std::size_t skip = in->protocol == 2 ? 4 : 2;
        Connection *c = size >= skip ? OwnConnection(instance, payload[0]) : nullptr;
        if (!c)
            return;
        std::size_t n = size - skip;
        if (n > NET_STREAM_MAX_PAYLOAD)
            n = NET_STREAM_MAX_PAYLOAD;
        Send(*in, *c, in->protocol == 2 ? NETTCP_KIND_ANSWER2 : NETTCP_KIND_ANSWER, payload + skip,
             static_cast<std::uint32_t>(n));
        in->pollRequested = true;
        std::uint8_t answer[3] = {0, 0, 255};
        HOST_PutU16(answer, 4);
        HOST_SetDriverReply(reply, answer, sizeof answer);
        break;
    }
    case NETTCP_REQ_NOTIFY: {
        // {connection record, code, 32-bit length, data}
        Connection *c = size >= 6 ? OwnConnection(instance, payload[0]) : nullptr;
        if (!c)
            return;
        std::uint8_t *area = NET_StreamSendArea(c->stream);
        std::uint8_t head[16] = {6, payload[1], 0, 0, 0, 0, 0, 0, 'Q', 'U', 'O', 'R', 'V', 'E', 'X', 0};
        std::memcpy(area, head, sizeof head);
        std::uint32_t n = HOST_GetU32(payload + 2);
        // A length the request does not hold is not sent: the notification goes out alone.
        bool withData = n > 0 && n < 16368 && n <= size - 6;
        if (withData)
            std::memcpy(area + sizeof head, payload + 6, n);
        Send(*in, *c, NETTCP_KIND_NOTIFY, area, static_cast<std::uint32_t>(sizeof head + (withData ? n : 0)));
        break;
    }
    case NETTCP_REQ_PORT:
    case NETTCP_REQ_CONNECTIONS: {
        if (size < 1)
            return;
        Instance *target = Get(NETTCP_InstanceForPortRecord(payload[0]));
        if (!target)
            return;
        ReplyWord(reply, request[2] == NETTCP_REQ_PORT ? target->port
                                                       : static_cast<int>(target->connections.size()));
        break;
    }
    default:
        break;
    }
}

void NETTCP_RequestPoll(int instance) {
    if (Instance *in = Get(instance))
        in->pollRequested = true;
}

void NETTCP_RequestPollAll() {
    for (int i = 0; i < NETTCP_MAX_INSTANCES; ++i)
        NETTCP_RequestPoll(i);
}

bool NETTCP_PollRequested(int instance) {
    Instance *in = Get(instance);
    return in && in->pollRequested;
}

void NETTCP_Poll(int instance, std::uint8_t *reply) {
    Instance *in = Get(instance);
    if (!in)
        return;
    in->pollRequested = false;
    for (int listenSocket : {in->listenSocket, in->listenSocket6})
        if (listenSocket >= 0 && NET_WaitReadable(listenSocket, 0) > 0)
            Accept(instance, *in, listenSocket);
    std::vector<int> records = in->connections;
    for (int record : records) {
        Connection &c = g_tcp.connections[record];
        NetMessage &m = c.message;
        if (m.kind == 0) {
            int rc = NET_StreamReceive(c.stream, m, 0);
            if (rc < 0) {
                Drop(*in, record);
                continue;
            }
            if (rc != NET_STREAM_MESSAGE)
                continue;
        }
        AppendResult appended;
        if (in->protocol == 1) {
            if (m.kind == NETTCP_KIND_HELLO) {
                if (m.length < 12 || HOST_GetU32(m.payload + 4) != 1) {
                    Drop(*in, record);
                    continue;
                }
                NET_StreamTake(m);
                std::uint8_t answer[32] = {};
                HOST_PutU32(answer, 0x01000000);
                HOST_PutU32(answer + 4, 1);
                HOST_PutU32(answer + 8, 0x01000000);
                Send(*in, c, NETTCP_KIND_HELLO_ANSWER, answer, sizeof answer);
                continue;
            }
            if (m.kind != NETTCP_KIND_REQUEST) {
                Drop(*in, record);
                continue;
            }
            appended = Append(reply, *in, record, 0x77FF, false, m);
        } else if (in->protocol == 2) {
            appended = Append(reply, *in, record, 0x9000, true, m);
        } else {
            Drop(*in, record);
            continue;
        }
        if (appended == APPENDED) {
            NET_StreamTake(m);
        } else if (appended == NO_ROOM) {
            // The message waits in its stream for the next poll; nothing is lost.
            in->pollRequested = true;
        } else {
            NET_StreamTake(m);
            MarkOverflow(reply);
            in->pollRequested = true;
            return;
        }
    }
}

void NETTCP_PollAll(std::uint8_t *reply) {
    for (int i = 0; i < NETTCP_MAX_INSTANCES; ++i)
        if (NETTCP_PollRequested(i))
            NETTCP_Poll(i, reply);
}

QVX_REGISTER_RESET(NETTCP_Reset, QVX_RESET_HOST)
