#include "host/drivers/port.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/drivers/tcpip.h"
#include "host/drivertable.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/os/portsock.h"
#include "host/os/sockets.h"
#include "host/os/time.h"
#include "host/osdriver.h"
#include "host/startup.h"
#include "host/zrtl/resetreg.h"
#include "remote/assist.h"
#include "remote/tcf.h"

namespace {

constexpr int kPorts = 14;
constexpr std::uint8_t kMagic[8] = {'Q', 'U', 'O', 'R', 'V', 'E', 'X', 0};
constexpr std::int64_t kReceiveTimeoutUs = 500000;
constexpr int kMaxDatagram = 16384;
constexpr int kMinReceiveBuffer = 16384;
constexpr int kSendBuffer = 16640;
constexpr std::uint16_t kTcpPeerPort = 30000;
constexpr std::size_t kMaxName = 64;
constexpr int kMaxNotifyData = 16368;
constexpr int kFlowControlThreshold = 6001;
constexpr int kSyncConfirmReads = 5;
constexpr int kAssistAttempts = 20;
constexpr std::size_t kAssistAnswerBytes = 257;
constexpr int kGdbSkippedPolls = 2;
// A flood of datagrams must not hold the main loop: one look for connects reads at most this many.
constexpr int kConnectScanLimit = 64;
constexpr std::size_t kStartErrorLength = 20;
constexpr std::uint8_t kFlagAlternation = 0x10;
constexpr std::uint8_t kFlagRepeat = 0x08;

enum PacketType : std::uint8_t {
    PKT_Answer = 0x01,
    PKT_SyncRequest = 0x02,
    PKT_Connect = 0x03,
    PKT_Disconnect = 0x04,
    PKT_Notify = 0x06,
    PKT_Request = 0x11,
    PKT_SyncAnswer = 0x12,
    PKT_ConnectAnswer = 0x13,
    PKT_SyncConfirm = 0x22,
    PKT_VadarUdo = 'D',
};

struct HostFree {
    void operator()(std::uint8_t *p) const { HOST_Free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t[], HostFree>;

struct PortRecord {
    int socket = -1;
    bool listening = false; // TCP: the socket still listens for the client
    bool socketRef = false; // holds a reference on the socket layer
    std::uint16_t receiveSequence = 0;
    std::uint16_t transmitSequence = 1;
    std::uint16_t boundPort = 0;
    int configuredPort = 0;
    std::uint16_t clientTransmitPort = 0;
    std::uint16_t clientReceivePort = 0;
    int packetLength = PORT_DEFAULT_PACKET_LENGTH;
    int startPacketLength = PORT_DEFAULT_PACKET_LENGTH; // before a connect lowered it
    std::uint32_t peerAddress = 0;
    std::uint16_t peerPort = 0;
    Buffer receiveBuffer, transmitBuffer;
    bool connected = false;
    int pending = PORT_PENDING_NONE;
    int alternation = 0;
    int retries = PORT_RETRIES;
    int kind = PORT_KIND_NONE;
    bool firstContact = false;
    int protocol = 0; // 0 until configured or defaulted
    int level = 0;
    int row = -1;
    char name[kMaxName + 1] = "";
    std::uint32_t bindAddress = 0x7F000001; // loopback unless "ADDRESS=" names another
    bool seen = false;                      // the first request applied the defaults
    int messageLength = 0;                  // the last message received, in receiveBuffer
    bool answerReady = false;               // an exchange answer waits for the collect
    std::vector<std::uint8_t> keptMessage;  // the host message of a poll that found data
    bool gdbNoRead = false;
    int gdbPackets = 0;
    int assistAttempts = 0;
};

struct PortState {
    PortRecord ports[kPorts];
    int packetLength = PORT_DEFAULT_PACKET_LENGTH; // "PACKLEN=", shared by all ports
    std::FILE *diag = nullptr;
    bool diagOwned = false;
    bool gdbStop = false;
    int gdbPolls = 0;
    PortGdbPacketHandler gdbHandler = nullptr;
    PortGdbStatusQuery gdbStatus = nullptr;
    bool largePing = false;
    std::vector<std::uint8_t> datagram = std::vector<std::uint8_t>(PORT_BUFFER_BYTES);
};
PortState g_port;

PortRecord *Record(int port) {
    if (port < 0 || port >= kPorts || (port > 7 && port < PORT_VADARUDO))
        return nullptr;
    return &g_port.ports[port];
}

int PortNumber(const PortRecord &p) {
    return static_cast<int>(&p - g_port.ports);
}

bool HasMagic(const std::uint8_t *packet, long length) {
    return length >= 16 && std::memcmp(packet + 8, kMagic, sizeof kMagic) == 0;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

void Diag(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Diag(const char *format, ...) {
    if (!g_port.diag)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_port.diag, format, args);
    va_end(args);
}

void DiagBytes(const std::uint8_t *data, long length) {
    if (!g_port.diag)
        return;
    for (long i = 0; i < length; ++i)
        std::fprintf(g_port.diag, " %02x", data[i]);
}

void DiagAddress(const char *what, std::uint32_t address, unsigned port, long length) {
    Diag("%s%u.%u.%u.%u:%u len: %ld time: %u msg:", what, (address >> 24) & 0xFF, (address >> 16) & 0xFF,
         (address >> 8) & 0xFF, address & 0xFF, port, length, HOST_MillisecondsSinceStart());
}

void DiagEnd(bool ok) {
    Diag(ok ? " o.k.\n" : " failed\n");
    if (g_port.diag)
        std::fflush(g_port.diag);
}

// The standard output stays the diagnostic stream unless forgetIt is set.
void CloseDiag(bool forgetIt) {
    if (g_port.diag && g_port.diagOwned)
        std::fclose(g_port.diag);
    else if (!forgetIt)
        return;
    g_port.diag = nullptr;
    g_port.diagOwned = false;
}

// ---------------------------------------------------------------------------------------------
// Replies

void ReplyEmpty(std::uint8_t *reply) {
    HOST_PutU16(reply, 0);
}

// A start failure: the text in a field of at least 20 bytes, so longer texts stay whole.
void ReplyStartError(std::uint8_t *reply, const char *text) {
    std::size_t n = std::strlen(text);
    std::size_t length = std::max(n, kStartErrorLength);
    std::memset(reply + 2, 0, length + 1);
    std::memcpy(reply + 2, text, n);
    HOST_PutU16(reply, static_cast<std::uint16_t>(length));
}

void ReplySyntaxError(std::uint8_t *reply) {
    std::uint8_t payload[32] = {};
    std::memcpy(payload + 2, "syntax error", 12);
    HOST_SetDriverReply(reply, payload, sizeof payload);
}

void ReplyWord(std::uint8_t *reply, std::uint16_t value) {
    HOST_PutU16(reply, 2);
    HOST_PutU16(reply + 2, value);
}

// ---------------------------------------------------------------------------------------------
// Packets

bool IsUdp(const PortRecord &p) {
    return p.protocol == PORT_PROTO_UDP;
}

bool SendTo(PortRecord &p, const char *label, const std::uint8_t *data, std::size_t length,
            std::uint32_t address, std::uint16_t port) {
    DiagAddress((std::string(label) + " to: ").c_str(), address, port, static_cast<long>(length));
    DiagBytes(data, static_cast<long>(length));
    bool ok;
    if (p.socket < 0)
        ok = false;
    else if (IsUdp(p))
        ok = OS_SocketSendTo(p.socket, data, length, OS_Ipv4Address(address, port)) ==
             static_cast<long>(length);
    else
        ok = !p.listening && OS_SocketSend(p.socket, data, length) == static_cast<long>(length);
    DiagEnd(ok);
    return ok;
}

bool SendToPeer(PortRecord &p, const char *label, const std::uint8_t *data, std::size_t length) {
    return SendTo(p, label, data, length, p.peerAddress, p.peerPort);
}

// Waits up to the receive time-out for one packet (cut to capacity). The length, 0 after the
// time-out, -1 on an error or a closed connection.
long ReceivePacket(PortRecord &p, const char *label, std::uint8_t *buffer, std::size_t capacity,
                   std::uint32_t *from, std::uint16_t *fromPort, std::int64_t waitUs = kReceiveTimeoutUs) {
    Diag("%s maxlen: %d, ", label, static_cast<int>(capacity));
    *from = 0;
    *fromPort = 0;
    long n = -1;
    if (p.socket >= 0 && !p.listening) {
        int ready = OS_SocketWaitReadable(p.socket, waitUs);
        if (ready == 0) {
            n = 0;
        } else if (ready > 0) {
            if (IsUdp(p)) {
                OsSockAddr sender;
                n = OS_SocketReceiveFrom(p.socket, buffer, capacity, &sender);
                *from = OS_Ipv4HostOrder(sender);
                *fromPort = static_cast<std::uint16_t>(sender.port);
            } else {
                n = OS_SocketReceive(p.socket, buffer, capacity);
                if (n == 0) // the client closed the connection
                    n = -1;
                *from = p.peerAddress;
                *fromPort = p.clientTransmitPort;
            }
            if (n < -1)
                n = -1;
        }
    }
    DiagAddress("from: ", *from, *fromPort, n);
    DiagBytes(buffer, n);
    DiagEnd(n > 0);
    // A stream client that went away frees the port for the next one.
    if (n < 0 && !IsUdp(p) && p.connected)
        PORT_ReopenGdb(PortNumber(p));
    return n;
}

bool FromPeer(const PortRecord &p, std::uint32_t from, std::uint16_t fromPort) {
    return !IsUdp(p) || (from == p.peerAddress && fromPort == p.clientTransmitPort);
}

void Register(PortRecord &p) {
    if (p.row >= 0)
        HOST_SetSocket(p.row, p.socket);
}

void LoseClient(PortRecord &p) {
    p.connected = false;
    if (p.row >= 0)
        HOST_SetSocket(p.row, -1);
    p.pending = PORT_PENDING_NONE;
    p.peerAddress = 0;
    p.peerPort = 0;
    p.answerReady = false;
}

// Takes the client of a connect packet (already checked for its magic) and answers it.
void AcceptConnect(PortRecord &p, const std::uint8_t *packet, long length, std::uint32_t from,
                   const char *label) {
    p.clientTransmitPort = HOST_GetU16(packet + 4);
    p.clientReceivePort = HOST_GetU16(packet + 6);
    p.peerAddress = from;
    p.peerPort = p.clientReceivePort;
    p.level = std::min<int>(packet[1], 1);
    p.connected = true;
    Register(p);
    p.transmitSequence = 1;
    p.packetLength = std::min<int>(p.startPacketLength, static_cast<int>(length));
    Diag("receive port: %d, transmit port: %d\n", p.clientReceivePort, p.clientTransmitPort);
    std::vector<std::uint8_t> answer(packet, packet + p.packetLength);
    answer[0] = PKT_ConnectAnswer;
    answer[1] = static_cast<std::uint8_t>(p.level);
    SendToPeer(p, label, answer.data(), answer.size());
}

// Connects and disconnects that arrive while connected. True when the packet was one of them.
bool HandleControl(PortRecord &p, const std::uint8_t *packet, long length, std::uint32_t from,
                   std::uint16_t fromPort) {
    if (!IsUdp(p) || length < 1)
        return false;
    if (packet[0] == PKT_Connect) {
        if (!HasMagic(packet, length))
            return true;
        if (FromPeer(p, from, fromPort)) {
            AcceptConnect(p, packet, length, from, "connect2 response send");
        } else if (p.kind == PORT_KIND_RCL || p.kind == PORT_KIND_VADARUDO) {
            // Another client takes the connection over; its answer goes where it asked for it.
            AcceptConnect(p, packet, length, from, "connect response send");
        }
        return true;
    }
    if (packet[0] == PKT_Disconnect) {
        if (FromPeer(p, from, fromPort))
            LoseClient(p);
        return true;
    }
    return false;
}

// One sync handshake; true when the client confirmed it.
bool SyncHandshake(PortRecord &p) {
    if (!p.connected)
        return false;
    std::uint8_t *packet = g_port.datagram.data();
    std::uint32_t from;
    std::uint16_t fromPort;
    long n = ReceivePacket(p, "receive", packet, std::min<std::size_t>(p.packetLength, kMaxDatagram), &from,
                           &fromPort);
    if (n != 16 || packet[0] != PKT_SyncRequest || !HasMagic(packet, n) || !FromPeer(p, from, fromPort))
        return false;
    p.receiveSequence = HOST_GetU16(packet + 2);
    std::uint8_t answer[16] = {PKT_SyncAnswer, 0};
    HOST_PutU16(answer + 2, p.transmitSequence);
    std::memcpy(answer + 8, kMagic, sizeof kMagic);
    if (!SendToPeer(p, "transmit sync", answer, sizeof answer))
        return false;
    for (int i = 0; i < kSyncConfirmReads; ++i) {
        n = ReceivePacket(p, "receive", packet, std::min<std::size_t>(p.packetLength, kMaxDatagram), &from,
                          &fromPort);
        if (n <= 0)
            return false;
        if (n == 16 && packet[0] == PKT_SyncConfirm && HasMagic(packet, n) && FromPeer(p, from, fromPort))
            return true;
    }
    return false;
}

// One counted sync attempt; a client that used up its retries is lost.
bool SyncOnce(PortRecord &p) {
    --p.retries;
    if (SyncHandshake(p)) {
        p.retries = PORT_RETRIES;
        return true;
    }
    if (p.retries <= 0) {
        if (p.connected)
            LoseClient(p);
        p.retries = PORT_RETRIES;
    }
    return false;
}

// Sends a message cut into data packets; false when a packet could not be sent whole.
bool SendMessage(PortRecord &p, const std::uint8_t *data, std::size_t length) {
    if (!p.connected || !p.transmitBuffer)
        return false;
    std::size_t chunk = static_cast<std::size_t>(p.packetLength - 4);
    std::size_t offset = 0;
    do {
        std::size_t n = std::min(chunk, length - offset);
        bool more = offset + n < length;
        std::uint8_t *packet = p.transmitBuffer.get();
        packet[0] = PKT_Answer;
        packet[1] = more ? 1 : 0;
        HOST_PutU16(packet + 2, p.transmitSequence++);
        std::memcpy(packet + 4, data + offset, n);
        if (!SendToPeer(p, "transmit", packet, n + 4))
            return false;
        offset += n;
    } while (offset < length);
    return true;
}

// Receives one message into the receive buffer; its length, 0 when none arrived whole.
int ReceiveMessage(PortRecord &p) {
    p.messageLength = 0;
    if (!p.connected || !p.receiveBuffer)
        return 0;
    std::uint8_t *packet = g_port.datagram.data();
    std::size_t total = 0;
    for (;;) {
        std::uint32_t from;
        std::uint16_t fromPort;
        // Packets that are dropped do not extend the wait, so a flood ends with the time-out.
        std::uint64_t deadline = OS_TickCount() + kReceiveTimeoutUs / 1000;
        long n;
        for (;;) {
            std::uint64_t now = OS_TickCount();
            if (now >= deadline)
                return 0;
            n = ReceivePacket(p, "receive", packet, std::min<std::size_t>(p.packetLength, kMaxDatagram),
                              &from, &fromPort, static_cast<std::int64_t>(deadline - now) * 1000);
            if (n <= 0)
                return 0;
            if (IsUdp(p) && packet[0] == PKT_Notify && p.connected)
                continue; // keep-alive
            if (HandleControl(p, packet, n, from, fromPort)) {
                if (!p.connected)
                    return 0;
                continue;
            }
            if (!FromPeer(p, from, fromPort))
                continue;
            if (n >= 5 && packet[0] == PKT_Request && HOST_GetU16(packet + 2) == p.receiveSequence)
                break;
        }
        ++p.receiveSequence;
        std::size_t payload = static_cast<std::size_t>(n - 4);
        if (total + payload >= PORT_MAX_MESSAGE)
            return 0;
        std::memcpy(p.receiveBuffer.get() + total, packet + 4, payload);
        total += payload;
        if (p.level == 0 && static_cast<long>(total) + 2L * p.packetLength >= kFlowControlThreshold) {
            const std::uint8_t ack = '+';
            SendToPeer(p, "transmit", &ack, 1);
        }
        if (packet[1] == 0) {
            p.messageLength = static_cast<int>(total);
            return p.messageLength;
        }
    }
}

int CountRemoteControlPorts() {
    int n = 0;
    for (int i = 0; i < PORT_RCL_COUNT; ++i)
        if (g_port.ports[i].kind == PORT_KIND_RCL && g_port.ports[i].socket >= 0)
            ++n;
    return n;
}

// The poll reply has no room left: word 3 tells the host to poll again. Word 3 is where the first
// answer starts, so the mark is set only while the reply holds no answer yet; with answers in it
// the host polls again anyway and the mark would overwrite the first one.
void MarkReplyFull(std::uint8_t *reply) {
    std::size_t used = HOST_GetU16(reply);
    if (used > 6)
        return;
    if (used < 6) {
        std::memset(reply + 2 + used, 0, 6 - used);
        HOST_PutU16(reply, 6);
    }
    HOST_PutU16(reply + 6, 0x2000);
}

// True when the answer fits into the poll reply (with its tag where one is added).
bool AnswerFits(int port, const std::uint8_t *reply, std::size_t length) {
    bool tagged = port <= 7 && CountRemoteControlPorts() > 1;
    return HOST_GetU16(reply) + length + (tagged ? 2 : 0) <= PORT_MAX_COLLECT;
}

// Appends a client's answer to the poll reply, tagged with its port when several clients share it.
bool AppendAnswer(int port, std::uint8_t *reply, const std::uint8_t *answer, std::size_t length) {
    if (length < 5)
        return false;
    bool tagged = port <= 7 && CountRemoteControlPorts() > 1;
    std::size_t used = HOST_GetU16(reply);
    std::size_t add = length + (tagged ? 2 : 0);
    if (used + add > PORT_MAX_COLLECT) {
        MarkReplyFull(reply);
        return true;
    }
    std::uint8_t *out = reply + 2 + used;
    if (tagged) {
        Diag("merging client %d, length: %d, time: %u\n", port, static_cast<int>(length),
             HOST_MillisecondsSinceStart());
        HOST_PutU16(out, 0x7700 | static_cast<unsigned>(port));
        out += 2;
    }
    std::memcpy(out, answer, length);
    HOST_PutU16(reply, static_cast<std::uint16_t>(used + add));
    return true;
}

// Appends one VadarUdo datagram as a tagged record; datagrams that are not "D" are dropped.
bool CollectVadarUdo(PortRecord &p, std::uint8_t *reply) {
    std::uint8_t *packet = g_port.datagram.data();
    std::uint32_t from;
    std::uint16_t fromPort;
    long n = ReceivePacket(p, "receive merge", packet, std::min<std::size_t>(p.packetLength, kMaxDatagram),
                           &from, &fromPort, 0);
    if (n < 4 || packet[0] != PKT_VadarUdo)
        return false;
    std::size_t datagram = static_cast<std::size_t>(n);
    std::uint8_t record[8 + kMaxDatagram + 8];
    std::size_t header;
    std::size_t padded = datagram;
    if (datagram < 252) {
        HOST_PutU16(record, 0x7E00 + datagram + 4);
        header = 2;
    } else {
        padded = (datagram + 1) & ~std::size_t{1};
        HOST_PutU16(record, 0x7E00);
        HOST_PutU16(record + 2, padded + 6);
        header = 4;
    }
    std::uint8_t *body = record + header;
    body[0] = static_cast<std::uint8_t>(from);
    body[1] = static_cast<std::uint8_t>(from >> 8);
    body[2] = static_cast<std::uint8_t>(from >> 16);
    body[3] = static_cast<std::uint8_t>(from >> 24);
    body[4] = packet[1] & 0x0F;
    body[5] = packet[1] >> 4;
    body[6] = packet[2];
    body[7] = packet[3];
    std::memcpy(body + 8, packet + 4, datagram - 4);
    std::size_t total = header + 8 + (padded - 4);
    if (padded != datagram)
        body[8 + datagram - 4] = 0;
    std::size_t used = HOST_GetU16(reply);
    if (used + total > PORT_MAX_COLLECT) {
        MarkReplyFull(reply);
        return true;
    }
    std::memcpy(reply + 2 + used, record, total);
    HOST_PutU16(reply, static_cast<std::uint16_t>(used + total));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sockets of a port

void CloseSocket(PortRecord &p) {
    if (p.socket >= 0) {
        if (p.socketRef)
            NET_Release(p.socket);
        else
            OS_SocketClose(p.socket);
    } else if (p.socketRef) {
        NET_Release(-1);
    }
    p.socket = -1;
    p.socketRef = false;
    p.listening = false;
}

// A new socket bound (and for TCP listening) on the port; -1 with the failure text.
int OpenBoundSocket(PortRecord &p, int bindAttempts, const char **failure) {
    bool tcp = !IsUdp(p);
    int s = OS_SocketCreate(4, tcp);
    if (s < 0) {
        *failure = "cannot create read socket";
        return -1;
    }
    if (tcp)
        OS_SocketSetOption(s, OS_SOCKOPT_REUSEADDR, 1);
    bool bound = false;
    for (int attempt = 0; attempt < bindAttempts && !bound; ++attempt) {
        if (attempt)
            OS_SleepMilliseconds(100);
        bound = OS_SocketBind(s, OS_Ipv4Address(p.bindAddress, p.configuredPort)) == 0;
    }
    if (!bound || (tcp && OS_SocketListen(s, 1) != 0)) {
        OS_SocketClose(s);
        *failure = "cannot bind read socket";
        return -1;
    }
    return s;
}

bool SetBuffers(PortRecord &p) {
    int size = OS_SocketGetOption(p.socket, OS_SOCKOPT_RCVBUF);
    if (size < 0)
        return false;
    if (size < kMinReceiveBuffer) {
        if (OS_SocketSetOption(p.socket, OS_SOCKOPT_RCVBUF, kMinReceiveBuffer) != 0)
            return false;
        size = OS_SocketGetOption(p.socket, OS_SOCKOPT_RCVBUF);
        if (size < 0)
            return false;
    }
    p.startPacketLength = std::min(g_port.packetLength, size);
    p.packetLength = p.startPacketLength;
    return OS_SocketSetOption(p.socket, OS_SOCKOPT_SNDBUF, kSendBuffer) == 0;
}

void Start(PortRecord &p, std::uint8_t *reply) {
    ReplyEmpty(reply);
    if (!p.socketRef) {
        if (NET_Startup(reply) != 0)
            return;
        p.socketRef = true;
    }
    if (p.socket < 0) {
        if (HOST_SocketCount() >= HOST_MAX_SOCKETS) {
            ReplyStartError(reply, "too many connections");
            return;
        }
        if (!p.receiveBuffer) {
            p.receiveBuffer.reset(static_cast<std::uint8_t *>(HOST_Malloc(PORT_BUFFER_BYTES)));
            p.transmitBuffer.reset(static_cast<std::uint8_t *>(HOST_Malloc(PORT_BUFFER_BYTES)));
            if (!p.receiveBuffer || !p.transmitBuffer)
                HOST_FatalExitConsole("NOT ENOUGH MEMORY");
        }
        const char *failure = nullptr;
        int s = OpenBoundSocket(p, 1, &failure);
        if (s < 0) {
            ReplyStartError(reply, failure);
            return;
        }
        p.socket = s;
        p.listening = !IsUdp(p);
        int bound = OS_SocketLocalPort(s);
        if (bound < 0) {
            CloseSocket(p);
            ReplyStartError(reply, "cannot identify port");
            return;
        }
        p.boundPort = static_cast<std::uint16_t>(bound);
        p.peerAddress = 0;
        p.peerPort = 0;
        p.firstContact = false;
        p.connected = false;
        p.pending = PORT_PENDING_NONE;
    }
    if (!SetBuffers(p) || (p.row < 0 && (p.row = HOST_AddSocketRow()) < 0)) {
        ReplyStartError(reply, "cannot allocate buffer for socket");
        return;
    }
    HOST_SetSocket(p.row, -1);
}

void Stop(PortRecord &p) {
    CloseSocket(p);
    p.receiveBuffer.reset();
    p.transmitBuffer.reset();
    if (p.row >= 0)
        HOST_RemoveSocketRow(p.row);
    p.row = -1;
    p.connected = false;
    p.pending = PORT_PENDING_NONE;
    p.answerReady = false;
    p.boundPort = 0;
    CloseDiag(false);
}

// TCP: takes a waiting client in place of the listening socket.
void AcceptStream(PortRecord &p) {
    if (!p.listening || OS_SocketWaitReadable(p.socket, 0) != 1)
        return;
    OsSockAddr peer;
    int s = OS_SocketAccept(p.socket, &peer);
    if (s < 0)
        return;
    OS_SocketSetOption(s, OS_SOCKOPT_KEEPALIVE, 1);
    OS_SocketSetOption(s, OS_SOCKOPT_NODELAY, 1);
    OS_SocketClose(p.socket);
    p.socket = s;
    p.listening = false;
    p.peerAddress = OS_Ipv4HostOrder(peer);
    p.peerPort = kTcpPeerPort;
    p.clientTransmitPort = static_cast<std::uint16_t>(peer.port);
    p.connected = true;
    Register(p);
    p.transmitSequence = 1;
    // A new client does not inherit the sequence of the one before it.
    p.receiveSequence = 0;
    Diag("init client %d\n", PortNumber(p));
}

// UDP: looks for a connect packet among the datagrams that are waiting and takes its client.
void AcceptDatagram(PortRecord &p) {
    if (p.socket < 0 || OS_SocketWaitReadable(p.socket, 0) != 1)
        return;
    std::uint8_t *packet = g_port.datagram.data();
    std::vector<std::uint8_t> connect;
    std::uint32_t connectFrom = 0;
    for (int i = 0; i < kConnectScanLimit; ++i) {
        std::uint32_t from;
        std::uint16_t fromPort;
        long n = ReceivePacket(p, "receive", packet, kMaxDatagram, &from, &fromPort);
        if (n <= 0)
            break;
        if (packet[0] == PKT_Connect && HasMagic(packet, n)) {
            connect.assign(packet, packet + n);
            connectFrom = from;
        }
    }
    if (connect.empty())
        return;
    Diag("init client %d\n", PortNumber(p));
    AcceptConnect(p, connect.data(), static_cast<long>(connect.size()), connectFrom, "connect response send");
    // A client that does not synchronise now does so with its first exchange.
    SyncOnce(p);
}

void AcceptClient(PortRecord &p) {
    if (IsUdp(p))
        AcceptDatagram(p);
    else
        AcceptStream(p);
}

// ---------------------------------------------------------------------------------------------
// GDB

bool HexDigit(char c, int *value) {
    if (c >= '0' && c <= '9')
        *value = c - '0';
    else if (c >= 'a' && c <= 'f')
        *value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        *value = c - 'A' + 10;
    else
        return false;
    return true;
}

void DiagGdbPacket(const char *packet, int length) {
    if (!g_port.diag)
        return;
    if (length == 1 && packet[0] == 0x03) {
        Diag(" GDB: break command (3)\n");
        return;
    }
    Diag(" GDB: ");
    const char *colon = length > 1 && packet[1] == 'X'
                            ? static_cast<const char *>(std::memchr(packet, ':', length))
                            : nullptr;
    int plain = colon ? static_cast<int>(colon - packet) + 1 : length;
    std::fwrite(packet, 1, plain, g_port.diag);
    for (int i = plain; i < length; ++i)
        Diag("\\%02x", static_cast<unsigned char>(packet[i]));
    Diag("\n");
}

enum GdbRead { GDB_PACKET, GDB_NOTHING, GDB_CLOSED };

// Reads one packet ("$...#cc" or the break byte) into buffer, one byte at a time.
GdbRead ReadGdbPacket(PortRecord &p, char *buffer, int capacity, int *length) {
    PortGdbFramer framer{buffer, capacity};
    for (;;) {
        int ready = OS_SocketWaitReadable(p.socket, kReceiveTimeoutUs);
        if (ready == 0)
            return GDB_NOTHING;
        char c;
        if (ready < 0 || OS_SocketReceive(p.socket, &c, 1) != 1)
            return GDB_CLOSED;
        switch (PORT_GdbFrameByte(framer, c)) {
        case PORT_GDB_MORE:
            continue;
        case PORT_GDB_REFUSED:
            OS_SocketSend(p.socket, "-", 1);
            continue;
        case PORT_GDB_PACKET:
            OS_SocketSend(p.socket, "+", 1);
            break;
        case PORT_GDB_BREAK:
            break;
        }
        *length = framer.length;
        return GDB_PACKET;
    }
}

void ServeGdb(PortRecord &p) {
    if (p.gdbNoRead) {
        p.gdbNoRead = false;
        return;
    }
    char *packet = reinterpret_cast<char *>(p.receiveBuffer.get());
    int capacity = static_cast<int>(PORT_BUFFER_BYTES) - 1;
    int length = 0;
    if (p.firstContact) {
        p.firstContact = false;
        std::memcpy(packet, "$?#3f", 5);
        length = 5;
    } else {
        if (OS_SocketWaitReadable(p.socket, 0) != 1)
            return;
        GdbRead read = ReadGdbPacket(p, packet, capacity, &length);
        if (read == GDB_CLOSED) {
            PORT_ReopenGdb(PortNumber(p));
            return;
        }
        if (read == GDB_NOTHING)
            return;
    }
    packet[length] = 0;
    DiagGdbPacket(packet, length);
    if (!g_port.gdbHandler) {
        PORT_ReopenGdb(PortNumber(p));
        return;
    }
    char *answer = reinterpret_cast<char *>(p.transmitBuffer.get());
    int answerLength = 0;
    int action = g_port.gdbHandler(packet, length, answer, capacity, &answerLength);
    answerLength = std::clamp(answerLength, 0, capacity);
    answer[answerLength] = 0;
    auto sendAnswer = [&] {
        if (answerLength <= 0)
            return;
        Diag(" QUORVEX: %s\n", answer);
        for (int offset = 0; offset < answerLength; offset += p.packetLength) {
            int n = std::min(p.packetLength, answerLength - offset);
            if (OS_SocketSend(p.socket, answer + offset, n) != n)
                return;
        }
    };
    switch (action) {
    case 0:
        ++p.gdbPackets;
        break;
    case 1:
    case 3:
        sendAnswer();
        break;
    case 2:
        sendAnswer();
        p.pending = PORT_PENDING_NONE;
        break;
    case 4:
        p.pending = PORT_PENDING_NONE;
        p.gdbNoRead = true;
        break;
    case 5:
        p.pending = PORT_PENDING_NONE;
        g_port.gdbStop = true;
        break;
    case 6:
        p.pending = PORT_PENDING_DATA;
        break;
    case 7:
        sendAnswer();
        OS_SocketShutdownSend(p.socket);
        break;
    default:
        p.pending = PORT_PENDING_NONE;
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Configuration

bool ParseDecimal(const char *text, long max, long *value) {
    long v = 0;
    const char *p = text;
    if (*p < '0' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > max)
            return false;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p)
        return false;
    *value = v;
    return true;
}

bool ValidName(const char *text) {
    std::size_t n = std::strlen(text);
    if (n == 0 || n > kMaxName)
        return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0]))
        return false;
    for (std::size_t i = 1; i < n; ++i) {
        char c = text[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.' && c != '_')
            return false;
    }
    return true;
}

std::string Trimmed(const char *value) {
    std::string s(value);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.pop_back();
    return s;
}

bool ConfigLine(PortRecord &p, const char *line) {
    const char *value = nullptr;
    if (HOST_MatchConfigKey(line, "PROTOCOL", &value)) {
        std::string v = Trimmed(value);
        if (v == "TCP")
            p.protocol = PORT_PROTO_TCP;
        else if (v == "UDP")
            p.protocol = PORT_PROTO_UDP;
        else
            return false;
        return true;
    }
    if (HOST_MatchConfigKey(line, "DIAG", &value)) {
        std::string file = Trimmed(value);
        CloseDiag(true);
        if (file.empty()) {
            g_port.diag = stdout;
            return true;
        }
        g_port.diag = std::fopen(file.c_str(), "w");
        g_port.diagOwned = g_port.diag != nullptr;
        return g_port.diag != nullptr;
    }
    long number;
    if (HOST_MatchConfigKey(line, "PORT", &value)) {
        if (!ParseDecimal(value, 65535, &number))
            return false;
        p.configuredPort = static_cast<int>(number);
        return true;
    }
    if (HOST_MatchConfigKey(line, "PACKLEN", &value)) {
        // A packet must hold its header and the 16-byte control packets, and fit one datagram.
        if (!ParseDecimal(value, kMaxDatagram, &number) || number < 16)
            return false;
        g_port.packetLength = static_cast<int>(number);
        for (PortRecord &other : g_port.ports)
            if (other.socket < 0)
                other.packetLength = other.startPacketLength = g_port.packetLength;
        return true;
    }
    if (HOST_MatchConfigKey(line, "NAME", &value)) {
        std::string name = Trimmed(value);
        if (!ValidName(name.c_str()))
            return false;
        std::memcpy(p.name, name.c_str(), name.size() + 1);
        return true;
    }
    if (HOST_MatchConfigKey(line, "ADDRESS", &value)) {
        std::uint32_t address;
        if (!OS_ParseIpv4(Trimmed(value).c_str(), &address))
            return false;
        p.bindAddress = address;
        return true;
    }
    return false;
}

const char *KindName(int kind) {
    switch (kind) {
    case PORT_KIND_RCL:
        return "RCL";
    case PORT_KIND_VADARUDO:
        return "IC";
    case PORT_KIND_GDB:
        return "GDB";
    case PORT_KIND_SIMULINK:
        return "SIMULINK";
    default:
        return "";
    }
}

void Describe(const PortRecord &p, std::uint8_t *reply) {
    std::uint8_t record[70] = {};
    record[0] = static_cast<std::uint8_t>('0' + p.kind);
    std::string text = std::string("$@Sockets-") + KindName(p.kind);
    std::memcpy(record + 1, text.data(), text.size());
    record[64] = 0x00;
    record[65] = 0x11;
    record[66] = 0x00;
    record[67] = 0x64;
    HOST_PutU16(record + 68, static_cast<unsigned>(p.configuredPort));
    HOST_SetDriverReply(reply, record, sizeof record);
}

void Assist(PortRecord &p, const std::uint8_t *payload, std::size_t length, std::uint8_t *reply) {
    ReplyEmpty(reply);
    if (length < 3)
        return;
    std::size_t dataLength = std::min<std::size_t>(HOST_GetU16(payload), length - 3);
    int sub = payload[2];
    const std::uint8_t *data = payload + 3;
    auto replyText = [&](const char *text) {
        std::size_t n = strnlen(text, kAssistAnswerBytes);
        std::uint8_t out[kAssistAnswerBytes + 1] = {};
        std::memcpy(out, text, n);
        HOST_SetDriverReply(reply, out, n + 1);
    };
    AssistMessage message;
    if (sub == 0) {
        p.assistAttempts = 0;
    } else if (sub == 8) {
        while (p.assistAttempts < kAssistAttempts) {
            ASSIST_Prepare(&message);
            message.data.assign(data, data + dataLength);
            if (ASSIST_Send(p.socket, &message) == 0) {
                message.result[kAssistAnswerBytes] = 0;
                replyText(message.result);
                return;
            }
            ++p.assistAttempts;
            HOST_ShowErrorMessage("Cannot send data.");
        }
        replyText("FATAL ASSIST TRANSPORT ERROR");
    } else if (sub == 9) {
        while (p.assistAttempts < kAssistAttempts) {
            ASSIST_Prepare(&message);
            if (ASSIST_Receive(p.socket, &message) < 0) {
                ++p.assistAttempts;
                break;
            }
            message.result[kAssistAnswerBytes] = 0;
            replyText(message.result);
            ++p.assistAttempts;
        }
    }
}

void SendVadarUdo(PortRecord &p, const std::uint8_t *payload, std::size_t length) {
    if (length < 8 || p.socket < 0 || !p.transmitBuffer)
        return;
    std::uint32_t address;
    std::memcpy(&address, payload, 4);
    std::uint16_t port;
    std::memcpy(&port, payload + 4, 2);
    std::size_t data = std::min(length - 8, PORT_BUFFER_BYTES - 4);
    std::uint8_t *packet = p.transmitBuffer.get();
    packet[0] = PKT_VadarUdo;
    packet[1] = static_cast<std::uint8_t>((payload[7] << 4) | (payload[6] & 0x0F));
    HOST_PutU16(packet + 2, static_cast<unsigned>(p.configuredPort));
    std::memcpy(packet + 4, payload + 8, data);
    SendTo(p, "transmit vadarudo", packet, data + 4, address, port);
}

} // namespace

// ---------------------------------------------------------------------------------------------

void PORT_Driver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    int port = static_cast<int>(*state);
    if (port == PORT_TCF) {
        TCF_PortDriver(request, reply, state);
        return;
    }
    ReplyEmpty(reply);
    PortRecord *record = Record(port);
    std::size_t length = HOST_GetU16(request);
    if (!record || length < 1)
        return;
    PortRecord &p = *record;
    if (!p.seen) {
        p.seen = true;
        if (p.protocol == 0)
            p.protocol = (port == PORT_GDB || port == PORT_SIMULINK) ? PORT_PROTO_TCP : PORT_PROTO_UDP;
        if (p.configuredPort == 0)
            p.configuredPort = PORT_DEFAULT_PORT;
    }
    int code = request[2];
    const std::uint8_t *payload = request + 3;
    std::size_t payloadLength = length - 1;
    switch (code) {
    case PORTREQ_Start:
        Start(p, reply);
        break;
    case PORTREQ_Stop:
        Stop(p);
        break;
    case PORTREQ_ConfigLine: {
        std::string line(reinterpret_cast<const char *>(payload),
                         strnlen(reinterpret_cast<const char *>(payload), payloadLength));
        if (!ConfigLine(p, line.c_str()))
            ReplySyntaxError(reply);
        break;
    }
    case PORTREQ_Describe:
        Describe(p, reply);
        break;
    case PORTREQ_Lookup: {
        std::string name(reinterpret_cast<const char *>(payload),
                         strnlen(reinterpret_cast<const char *>(payload), payloadLength));
        std::int64_t address = HOST_LookupNodeName(name.empty() ? nullptr : name.c_str(), nullptr);
        if (address >= 0) {
            std::uint32_t value = static_cast<std::uint32_t>(address);
            HOST_SetDriverReply(reply, &value, 4);
        }
        break;
    }
    case PORTREQ_SendVadarUdo:
        SendVadarUdo(p, payload, payloadLength);
        break;
    case PORTREQ_ConfiguredPort:
        HOST_PutU16(reply, static_cast<std::uint16_t>(p.configuredPort));
        break;
    case PORTREQ_Name: {
        std::size_t n = std::strlen(p.name);
        HOST_SetDriverReply(reply, p.name, n + 1);
        break;
    }
    case PORTREQ_Assist:
        Assist(p, payload, payloadLength, reply);
        break;
    case PORTREQ_Send:
    case PORTREQ_Send2:
        if (SendMessage(p, payload, payloadLength))
            HOST_PutU16(reply, static_cast<std::uint16_t>(payloadLength));
        break;
    case PORTREQ_Receive:
        if (int n = ReceiveMessage(p); n > 0)
            HOST_SetDriverReply(reply, p.receiveBuffer.get(), static_cast<std::size_t>(n));
        break;
    case PORTREQ_Sync:
        ReplyWord(reply, p.connected && SyncHandshake(p) ? 1 : 0);
        break;
    default:
        break;
    }
}

int PORT_Sync(int port) {
    PortRecord *p = Record(port);
    if (!p)
        return 0;
    while (p->connected) {
        if (SyncOnce(*p))
            return 1;
    }
    return 0;
}

int PORT_Exchange(int port, int mode, const std::uint8_t *hostMessage) {
    PortRecord *record = Record(port);
    if (!record || !record->connected)
        return -1;
    PortRecord &p = *record;
    std::vector<std::uint8_t> message;
    if (mode == 1 && hostMessage) {
        std::size_t length = HOST_GetU16(hostMessage);
        if (length < 1)
            return -1;
        p.alternation ^= 1;
        message.push_back(p.alternation ? kFlagAlternation : 0);
        message.insert(message.end(), hostMessage + 2, hostMessage + 2 + length);
    }
    while (p.retries > 0) {
        if (mode == 1 && !SendMessage(p, message.data(), message.size()))
            return -1;
        int n = ReceiveMessage(p);
        if (n > 0) {
            p.retries = PORT_RETRIES;
            return n - 1;
        }
        if (!p.connected)
            return -1;
        SyncOnce(p);
        // A receive-only exchange has nothing to repeat: the client resends after its sync.
        if (mode != 1)
            return -1;
        message[0] |= kFlagRepeat;
    }
    return -1;
}

void PORT_Poll(int port, const std::uint8_t *hostMessage) {
    PortRecord *record = Record(port);
    if (!record || record->socket < 0 || record->kind == PORT_KIND_NETTCP)
        return;
    PortRecord &p = *record;
    bool gdbReads = true;
    if (p.kind == PORT_KIND_GDB && g_port.gdbPolls < kGdbSkippedPolls) {
        ++g_port.gdbPolls;
        gdbReads = false;
    }
    if (!p.connected) {
        AcceptClient(p);
        return;
    }
    if (p.kind == PORT_KIND_GDB) {
        if (gdbReads)
            ServeGdb(p);
        return;
    }
    std::size_t length = hostMessage ? HOST_GetU16(hostMessage) : 0;
    if (length < 1)
        return;
    int code = hostMessage[2];
    std::vector<std::uint8_t> reframed;
    const std::uint8_t *message = hostMessage;
    if (code == 0x21) {
        if (OS_SocketWaitReadable(p.socket, 0) == 1) {
            p.pending = PORT_PENDING_DATA;
            p.keptMessage.assign(hostMessage, hostMessage + 2 + length);
        }
        return;
    }
    if (code == 0x22) {
        if (port == 0)
            p.pending = PORT_PENDING_HOST;
    } else if (code == 0x25 && length >= 2 && hostMessage[3] == port) {
        p.pending = PORT_PENDING_VADARUDO;
        reframed.resize(length + 1);
        HOST_PutU16(reframed.data(), static_cast<std::uint16_t>(length - 1));
        reframed[2] = 0x22;
        std::memcpy(reframed.data() + 3, hostMessage + 4, length - 2);
        message = reframed.data();
    }
    if (p.pending == PORT_PENDING_HOST || p.pending == PORT_PENDING_VADARUDO ||
        p.pending == PORT_PENDING_GDB_HOST) {
        int n = PORT_Exchange(port, 1, message);
        p.answerReady = n >= 0;
    }
}

int PORT_Collect(int port, std::uint8_t *reply) {
    PortRecord *record = Record(port);
    if (!record || record->socket < 0 || record->kind == PORT_KIND_NETTCP || record->kind == PORT_KIND_GDB)
        return 0;
    PortRecord &p = *record;
    if (p.kind == PORT_KIND_VADARUDO) {
        if (OS_SocketWaitReadable(p.socket, 0) != 1)
            return 0;
        return CollectVadarUdo(p, reply) ? 1 : 0;
    }
    if (!p.connected)
        return 0;
    if (p.answerReady) {
        // The answer of the exchange that the last poll made, or one that did not fit last time.
        if (!AnswerFits(port, reply, static_cast<std::size_t>(p.messageLength))) {
            MarkReplyFull(reply);
            return 1;
        }
        p.answerReady = false;
        p.pending = PORT_PENDING_NONE;
        return AppendAnswer(port, reply, p.receiveBuffer.get(), static_cast<std::size_t>(p.messageLength))
                   ? 1
                   : 0;
    }
    if (p.pending == PORT_PENDING_HOST || p.pending == PORT_PENDING_VADARUDO)
        p.pending = PORT_PENDING_NONE;
    if (OS_SocketWaitReadable(p.socket, 0) == 1)
        p.pending = PORT_PENDING_ANSWER;
    if (p.firstContact)
        p.pending = PORT_PENDING_DATA;
    if (p.pending == PORT_PENDING_NONE)
        return 0;
    int n = PORT_Exchange(port, 2, nullptr);
    int pending = p.pending;
    p.pending = PORT_PENDING_NONE;
    if (n >= 0 && (pending == PORT_PENDING_DATA || pending == PORT_PENDING_ANSWER)) {
        // An answer that does not fit stays for the next poll instead of being lost.
        if (p.messageLength >= 5 && !AnswerFits(port, reply, static_cast<std::size_t>(p.messageLength))) {
            p.answerReady = true;
            MarkReplyFull(reply);
            return 1;
        }
        return AppendAnswer(port, reply, p.receiveBuffer.get(), static_cast<std::size_t>(p.messageLength))
                   ? 1
                   : 0;
    }
    return 0;
}

void PORT_TransmitNotify(int port, int code, int length, const void *data) {
    PortRecord *record = Record(port);
    if (!record)
        return;
    PortRecord &p = *record;
    if (p.kind == PORT_KIND_GDB) {
        if (g_port.gdbStop) {
            p.firstContact = true;
            g_port.gdbStop = false;
        }
        return;
    }
    if (p.kind != PORT_KIND_RCL || !p.connected || !p.transmitBuffer)
        return;
    std::uint8_t *packet = p.transmitBuffer.get();
    std::memset(packet, 0, 16);
    packet[0] = PKT_Notify;
    packet[1] = static_cast<std::uint8_t>(code);
    std::memcpy(packet + 8, kMagic, sizeof kMagic);
    std::size_t total = 16;
    if (length > 0 && length < kMaxNotifyData && data) {
        std::memcpy(packet + 16, data, static_cast<std::size_t>(length));
        total += static_cast<std::size_t>(length);
    }
    SendToPeer(p, "transmit notify", packet, total);
}

int PORT_AnySocketReadable() {
    if (!(*HOST_HostFlagsWord() & 4))
        return 0;
    return OS_SocketsAnyReadable(HOST_SocketArray(), HOST_SocketCount());
}

namespace {
void StartKind(int port, int kind) {
    PortRecord *p = Record(port);
    if (!p)
        return;
    if (p->kind != PORT_KIND_NETTCP)
        p->kind = kind;
    p->connected = false;
    p->retries = PORT_RETRIES;
}
} // namespace

void PORT_StartRemoteControl(int port) {
    StartKind(port, PORT_KIND_RCL);
}

void PORT_StartVadarUdo(int port) {
    StartKind(port, PORT_KIND_VADARUDO);
    if (PortRecord *p = Record(port))
        Register(*p);
}

void PORT_StartGdb(int port) {
    StartKind(port, PORT_KIND_GDB);
}

void PORT_StartSimulink(int port) {
    StartKind(port, PORT_KIND_SIMULINK);
    if (PortRecord *p = Record(port))
        p->assistAttempts = 0;
}

void PORT_MarkNetTcp(int port) {
    if (PortRecord *p = Record(port))
        p->kind = PORT_KIND_NETTCP;
}

int PORT_GdbPort() {
    return g_port.ports[PORT_GDB].configuredPort;
}

int PORT_ConfiguredPort(int port) {
    PortRecord *p = port <= PORT_VADARUDO ? Record(port) : nullptr;
    return p ? p->configuredPort : 0;
}

int PORT_Protocol(int port) {
    PortRecord *p = port <= PORT_VADARUDO ? Record(port) : nullptr;
    return p ? p->protocol : 0;
}

int PORT_ReopenGdb(int port) {
    PortRecord *record = Record(port);
    if (!record)
        return -1;
    PortRecord &p = *record;
    LoseClient(p);
    if (p.socket >= 0)
        OS_SocketClose(p.socket);
    p.socket = -1;
    p.listening = false;
    const char *failure = nullptr;
    int s = OpenBoundSocket(p, 3, &failure);
    if (s < 0)
        return -1;
    p.socket = s;
    p.listening = !IsUdp(p);
    if (IsUdp(p)) {
        if (OS_SocketGetOption(s, OS_SOCKOPT_RCVBUF) < kMinReceiveBuffer)
            OS_SocketSetOption(s, OS_SOCKOPT_RCVBUF, kMinReceiveBuffer);
        OS_SocketSetOption(s, OS_SOCKOPT_SNDBUF, kSendBuffer);
    }
    return 0;
}

int PORT_Pending(int port) {
    PortRecord *p = Record(port);
    return p ? p->pending : PORT_PENDING_NONE;
}

bool PORT_Connected(int port) {
    PortRecord *p = Record(port);
    return p && p->connected;
}

int PORT_Kind(int port) {
    PortRecord *p = Record(port);
    return p ? p->kind : 0;
}

int PORT_PacketLength(int port) {
    PortRecord *p = Record(port);
    return p ? p->packetLength : 0;
}

int PORT_BoundPort(int port) {
    PortRecord *p = Record(port);
    return p && p->socket >= 0 ? p->boundPort : 0;
}

void PORT_RegisterGdbHandlers(PortGdbPacketHandler handler, PortGdbStatusQuery statusQuery) {
    g_port.gdbHandler = handler;
    g_port.gdbStatus = statusQuery;
}

PortGdbStatusQuery PORT_GdbStatusQuery() {
    return g_port.gdbStatus;
}

int PORT_GdbFrameByte(PortGdbFramer &framer, char c) {
    if (!framer.inPacket) {
        if (c == 0x03) {
            framer.buffer[0] = c;
            framer.length = 1;
            return PORT_GDB_BREAK;
        }
        if (c == '$') {
            framer.inPacket = true;
            framer.buffer[0] = c;
            framer.length = 1;
        }
        return PORT_GDB_MORE; // acknowledgements and noise between packets
    }
    if (framer.length >= framer.capacity) {
        // Too long for the buffer: refuse it and look for the next packet.
        framer.inPacket = false;
        framer.length = 0;
        return PORT_GDB_REFUSED;
    }
    char *buffer = framer.buffer;
    int n = ++framer.length;
    buffer[n - 1] = c;
    int hash = n >= 4 ? n - 3 : -1;
    if (hash <= 0 || buffer[hash] != '#')
        return PORT_GDB_MORE;
    int high, low, sum = 0;
    for (int i = 1; i < hash; ++i)
        sum += static_cast<unsigned char>(buffer[i]);
    framer.inPacket = false;
    if (HexDigit(buffer[n - 2], &high) && HexDigit(buffer[n - 1], &low) &&
        ((high << 4) | low) == (sum & 0xFF))
        return PORT_GDB_PACKET;
    framer.length = 0;
    return PORT_GDB_REFUSED;
}

bool PORT_GdbStopFlag() {
    return g_port.gdbStop;
}

void ICOM_SelectLargePing() {
    g_port.largePing = true;
}

void ICOM_ClearLargePing() {
    g_port.largePing = false;
}

bool ICOM_LargePingSelected() {
    return g_port.largePing;
}

std::size_t ICOM_PingMessage(std::uint8_t *out, std::size_t capacity) {
    std::size_t length = g_port.largePing ? 15361 : 1;
    length = std::min(length, capacity);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(i);
    return length;
}

void PORT_Reset() {
    for (PortRecord &p : g_port.ports) {
        CloseSocket(p);
        if (p.row >= 0)
            HOST_RemoveSocketRow(p.row);
        p = PortRecord{};
    }
    CloseDiag(true);
    g_port.packetLength = PORT_DEFAULT_PACKET_LENGTH;
    g_port.gdbStop = false;
    g_port.gdbPolls = 0;
    g_port.gdbHandler = nullptr;
    g_port.gdbStatus = nullptr;
    g_port.largePing = false;
}

QVX_REGISTER_RESET(PORT_Reset, QVX_RESET_HOST)
