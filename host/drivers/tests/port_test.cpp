#include "host/drivers/port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/drivertable.h"
#include "host/os/sockets.h"
#include "host/osdriver.h"
#include "remote/assist.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The client side, written from the wire tables (little-endian fields, magic at offset 8).

const std::uint8_t kMagic[8] = {'Q', 'U', 'O', 'R', 'V', 'E', 'X', 0};

void Put16(Bytes &b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
unsigned Get16(const Bytes &b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

Bytes ConnectPacket(std::uint16_t clientPort, std::size_t length = 32, std::uint8_t level = 1) {
    Bytes b(length, 0);
    b[0] = 0x03;
    b[1] = level;
    Put16(b, 4, clientPort);
    Put16(b, 6, clientPort);
    std::memcpy(&b[8], kMagic, 8);
    return b;
}

Bytes ControlPacket(std::uint8_t type, unsigned sequence = 0) {
    Bytes b(16, 0);
    b[0] = type;
    Put16(b, 2, sequence);
    std::memcpy(&b[8], kMagic, 8);
    return b;
}

Bytes DataPacket(unsigned sequence, const std::string &payload, bool more = false) {
    Bytes b{0x11, static_cast<std::uint8_t>(more ? 1 : 0), 0, 0};
    Put16(b, 2, sequence);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

struct UdpClient {
    int socket = -1;
    std::uint16_t port = 0;
    UdpClient() {
        socket = OS_SocketCreate(4, false);
        OS_SocketBind(socket, OS_Ipv4Address(0x7F000001, 0));
        port = static_cast<std::uint16_t>(OS_SocketLocalPort(socket));
    }
    ~UdpClient() { OS_SocketClose(socket); }
    void Send(const Bytes &b, int to) const {
        OS_SocketSendTo(socket, b.data(), b.size(), OS_Ipv4Address(0x7F000001, to));
    }
    // Empty after the wait.
    Bytes Receive(int waitMs = 2000) const {
        if (OS_SocketWaitReadable(socket, waitMs * 1000LL) != 1)
            return {};
        Bytes b(20000);
        long n = OS_SocketReceiveFrom(socket, b.data(), b.size(), nullptr);
        b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return b;
    }
    // Connect, then the sync handshake with our first transmit sequence; true when the host
    // answered both steps as the protocol says.
    bool Handshake(int to, unsigned sequence, std::size_t connectLength = 32, std::uint8_t level = 1) const {
        Send(ConnectPacket(port, connectLength, level), to);
        Bytes answer = Receive();
        if (answer.size() < 16 || answer[0] != 0x13 || std::memcmp(&answer[8], kMagic, 8) != 0)
            return false;
        Send(ControlPacket(0x02, sequence), to);
        Bytes sync = Receive();
        if (sync.size() != 16 || sync[0] != 0x12 || std::memcmp(&sync[8], kMagic, 8) != 0)
            return false;
        Send(ControlPacket(0x22), to);
        return true;
    }
};

int FreePort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        int s = OS_SocketCreate(4, true);
        OS_SocketBind(s, OS_Ipv4Address(0x7F000001, 0));
        int port = OS_SocketLocalPort(s);
        OS_SocketClose(s);
        int u = OS_SocketCreate(4, false);
        bool udpFree = OS_SocketBind(u, OS_Ipv4Address(0x7F000001, port)) == 0;
        OS_SocketClose(u);
        if (udpFree)
            return port;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The host side: requests to the driver as the driver table hands them on.

struct Reply {
    unsigned length; // the reply's length word
    Bytes payload;   // the payload bytes (only when the length word describes bytes)
};

Reply Request(int port, int code, const void *payload = nullptr, std::size_t n = 0) {
    Bytes request(3 + n);
    Put16(request, 0, static_cast<unsigned>(n + 1));
    request[2] = static_cast<std::uint8_t>(code);
    if (n)
        std::memcpy(&request[3], payload, n);
    static std::vector<std::uint8_t> reply(HOST_DRIVER_BLOCK_BYTES);
    HostWord state = static_cast<HostWord>(port);
    PORT_Driver(request.data(), reply.data(), &state);
    Reply r{HOST_GetU16(reply.data()), {}};
    std::size_t bytes = std::min<std::size_t>(r.length, 17000);
    r.payload.assign(reply.begin() + 2, reply.begin() + 2 + static_cast<long>(bytes));
    return r;
}

Reply ConfigLine(int port, const std::string &line) {
    return Request(port, PORTREQ_ConfigLine, line.c_str(), line.size() + 1);
}

std::string Text(const Bytes &b, std::size_t from = 0) {
    if (from >= b.size())
        return {};
    return std::string(reinterpret_cast<const char *>(b.data()) + from,
                       strnlen(reinterpret_cast<const char *>(b.data()) + from, b.size() - from));
}

Bytes HostMessage(std::uint8_t code, const Bytes &payload = {}) {
    Bytes m;
    m.reserve(3 + payload.size()); // growing by the insert trips GCC 12's array-bounds check
    m.resize(3);
    Put16(m, 0, static_cast<unsigned>(payload.size() + 1));
    m[2] = code;
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// Polls until the condition holds or two seconds pass.
bool PollUntil(int port, const std::function<bool()> &done) {
    Bytes poll = HostMessage(0x21);
    auto end = Clock::now() + std::chrono::seconds(3);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        PORT_Poll(port, poll.data());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        PORT_Reset();
        HOST_ResetDriverTable();
    }
    void TearDown() override {
        PORT_Reset();
        HOST_ResetDriverTable();
        ASSIST_SetTransport(nullptr, nullptr);
    }

    // Configures and starts a port on a free local port; the port number on the wire.
    int Open(int port, const char *protocol, void (*startKind)(int)) {
        int wire = FreePort();
        EXPECT_EQ(ConfigLine(port, std::string("PROTOCOL=") + protocol).length, 0u);
        EXPECT_EQ(ConfigLine(port, "PORT=" + std::to_string(wire)).length, 0u);
        Reply start = Request(port, PORTREQ_Start);
        EXPECT_EQ(start.length, 0u) << Text(start.payload);
        startKind(port);
        return wire;
    }

    // A UDP remote-control port with a client connected and synchronised (sequence 100).
    int Connected(int port, UdpClient &client) {
        int wire = Open(port, "UDP", PORT_StartRemoteControl);
        bool handshake = false;
        std::thread peer([&] { handshake = client.Handshake(wire, 100); });
        bool connected = PollUntil(port, [&] { return PORT_Connected(port); });
        peer.join();
        EXPECT_TRUE(connected && handshake);
        return wire;
    }
};

// ---------------------------------------------------------------------------------------------
// Configuration and description

TEST_F(PortTest, ConfigurationLinesAreCheckedAndBadOnesRefused) {
    struct Case {
        std::string line;
        bool accepted;
    } cases[] = {
        {"PORT=20005", true},
        {"PORT = 20006", true},
        {"PORT=abc", false},
        {"PORT=70000", false},
        {"PROTOCOL=UDP", true},
        {"PROTOCOL=FTP", false},
        {"NAME=a-b.c_9", true},
        {"NAME=1abc", false},
        {"NAME=" + std::string(64, 'x'), true},
        {"NAME=" + std::string(65, 'x'), false},
        {"NAME=a b", false},
        {"PACKLEN=512", true},
        {"PACKLEN=8", false},
        {"PACKLEN=100000", false},
        {"ADDRESS=127.0.0.1", true},
        {"ADDRESS=300.1.1.1", false},
        {"SPEED=9600", false},
    };
    for (const Case &c : cases) {
        Reply r = ConfigLine(0, c.line);
        if (c.accepted) {
            EXPECT_EQ(r.length, 0u) << c.line;
        } else {
            ASSERT_EQ(r.length, 32u) << c.line;
            EXPECT_EQ(Get16(r.payload, 0), 0u);
            EXPECT_EQ(Text(r.payload, 2), "syntax error") << c.line;
        }
    }
}

TEST_F(PortTest, DescriptionNameAndDefaultPort) {
    ConfigLine(0, "NAME=lab");
    EXPECT_EQ(Request(0, PORTREQ_ConfiguredPort).length, 20000u); // no "PORT=" given
    Reply name = Request(0, PORTREQ_Name);
    EXPECT_EQ(name.length, 4u);
    EXPECT_EQ(Text(name.payload), "lab");

    PORT_StartRemoteControl(0);
    Reply info = Request(0, PORTREQ_Describe);
    ASSERT_EQ(info.length, 70u);
    EXPECT_EQ(info.payload[0], '2');
    EXPECT_EQ(Text(info.payload, 1), "$@Sockets-RCL");
    EXPECT_EQ(Bytes(info.payload.begin() + 64, info.payload.begin() + 68), (Bytes{0x00, 0x11, 0x00, 0x64}));
    EXPECT_EQ(Get16(info.payload, 68), 20000u);

    PORT_StartVadarUdo(PORT_VADARUDO);
    Reply ic = Request(PORT_VADARUDO, PORTREQ_Describe);
    EXPECT_EQ(ic.payload[0], '3');
    EXPECT_EQ(Text(ic.payload, 1), "$@Sockets-IC");
}

TEST_F(PortTest, DefaultsAndSharedPacketLength) {
    ConfigLine(1, "PACKLEN=512");
    Open(0, "UDP", PORT_StartRemoteControl);
    EXPECT_EQ(PORT_PacketLength(0), 512);
    Request(PORT_GDB, PORTREQ_Describe);
    Request(PORT_SIMULINK, PORTREQ_Describe);
    EXPECT_EQ(PORT_Protocol(0), PORT_PROTO_UDP);
    EXPECT_EQ(PORT_Protocol(PORT_VADARUDO), 0); // never configured
    EXPECT_EQ(PORT_GdbPort(), 20000);
    EXPECT_EQ(PORT_ConfiguredPort(PORT_GDB), 0); // only ports 0 to 10 answer
}

TEST_F(PortTest, StartFailuresAnswerTheirTexts) {
    // A port held by another socket cannot be bound.
    int busyPort = FreePort();
    int busy = OS_SocketCreate(4, true);
    ASSERT_EQ(OS_SocketBind(busy, OS_Ipv4Address(0x7F000001, busyPort)), 0);
    OS_SocketListen(busy, 1);
    ConfigLine(PORT_GDB, "PORT=" + std::to_string(busyPort));
    Reply bindFailure = Request(PORT_GDB, PORTREQ_Start);
    EXPECT_EQ(Text(bindFailure.payload), "cannot bind read socket");
    EXPECT_GE(bindFailure.length, 20u);
    EXPECT_EQ(PORT_BoundPort(PORT_GDB), 0);
    OS_SocketClose(busy);

    // A full socket table refuses further ports.
    for (int i = 0; i < HOST_MAX_SOCKETS; ++i)
        HOST_AddSocketRow();
    ConfigLine(0, "PORT=" + std::to_string(FreePort()));
    Reply full = Request(0, PORTREQ_Start);
    EXPECT_EQ(full.length, 20u);
    EXPECT_EQ(Text(full.payload), "too many connections");
}

// ---------------------------------------------------------------------------------------------
// The UDP packet protocol

TEST_F(PortTest, ConnectSyncRequestAndAnswer) {
    UdpClient client;
    Connected(0, client);
    EXPECT_EQ(PORT_PacketLength(0), 32); // the connect packet was shorter than PACKLEN

    // A request of the client reaches the poll reply untagged (one remote-control port only).
    client.Send(DataPacket(100, "hello world"), PORT_BoundPort(0));
    Bytes poll = HostMessage(0x21);
    PORT_Poll(0, poll.data());
    EXPECT_EQ(PORT_Pending(0), PORT_PENDING_DATA);
    std::vector<std::uint8_t> reply(HOST_DRIVER_BLOCK_BYTES, 0);
    EXPECT_NE(PORT_Collect(0, reply.data()), 0);
    EXPECT_EQ(HOST_GetU16(reply.data()), 11u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&reply[2]), 11), "hello world");
    EXPECT_EQ(PORT_Pending(0), PORT_PENDING_NONE);
}

TEST_F(PortTest, LongMessageGoesOutInNumberedPieces) {
    UdpClient client;
    int wire = Open(0, "UDP", PORT_StartRemoteControl);
    std::thread peer([&] { client.Handshake(wire, 1, 1024); });
    ASSERT_TRUE(PollUntil(0, [] { return PORT_Connected(0); }));
    peer.join();
    ASSERT_EQ(PORT_PacketLength(0), 1024);

    Bytes message(3000);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(Request(0, PORTREQ_Send, message.data(), message.size()).length, 3000u);
    Bytes joined;
    const unsigned expectMore[] = {1, 1, 0};
    for (unsigned i = 0; i < 3; ++i) {
        Bytes packet = client.Receive();
        ASSERT_GE(packet.size(), 5u);
        EXPECT_LE(packet.size(), 1024u);
        EXPECT_EQ(packet[0], 0x01);
        EXPECT_EQ(packet[1], expectMore[i]);
        EXPECT_EQ(Get16(packet, 2), i + 1); // consecutive from 1 after the connect
        joined.insert(joined.end(), packet.begin() + 4, packet.end());
    }
    EXPECT_EQ(joined, message);
}

TEST_F(PortTest, LevelZeroClientGetsFlowControlAcks) {
    UdpClient client;
    int wire = Open(0, "UDP", PORT_StartRemoteControl);
    std::thread peer([&] { client.Handshake(wire, 1, 1024, 0); });
    ASSERT_TRUE(PollUntil(0, [] { return PORT_Connected(0); }));
    peer.join();
    // Six 1020-byte chunks: from 4080 bytes on (4080 + 2 * 1024 >= 6001) every chunk is acknowledged.
    for (unsigned i = 0; i < 6; ++i)
        client.Send(DataPacket(1 + i, std::string(1020, static_cast<char>('a' + i)), i < 5), wire);
    EXPECT_EQ(Request(0, PORTREQ_Receive).length, 6120u);
    std::string acks;
    for (Bytes b; !(b = client.Receive(100)).empty();)
        acks.append(b.begin(), b.end());
    EXPECT_EQ(acks, "+++");
}

TEST_F(PortTest, RepeatedAndWrongSequencesAreDropped) {
    UdpClient client;
    int wire = Connected(0, client);
    struct Step {
        unsigned sequence;
        std::string payload;
        bool more;
    } steps[] = {
        {100, "first-", true},
        {100, "first-", true},  // repeated
        {250, "stray", true},   // wrong sequence
        {101, "second", false}, // completes the message
    };
    for (const Step &s : steps)
        client.Send(DataPacket(s.sequence, s.payload, s.more), wire);
    Reply r = Request(0, PORTREQ_Receive);
    EXPECT_EQ(r.length, 12u);
    EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "first-second");

    // Truncated data packets (under 5 bytes) are not messages; the receive times out empty.
    client.Send(Bytes{0x11, 0, 102, 0}, wire);
    EXPECT_EQ(Request(0, PORTREQ_Receive).length, 0u);
    // The port stays usable.
    client.Send(DataPacket(102, "again"), wire);
    EXPECT_EQ(Request(0, PORTREQ_Receive).length, 5u);
}

// Sends packets from a thread while the host receives, pausing now and then so the socket's
// buffer never overflows.
std::thread Sender(const UdpClient &client, int wire, std::vector<Bytes> packets) {
    return std::thread([&client, wire, packets = std::move(packets)] {
        for (std::size_t i = 0; i < packets.size(); ++i) {
            client.Send(packets[i], wire);
            if (i % 16 == 15)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

TEST_F(PortTest, OversizedMessageIsDropped) {
    UdpClient client;
    int wire = Connected(0, client);
    // 32-byte packets carry 28 bytes: 600 chunks exceed the message limit.
    std::vector<Bytes> packets;
    for (unsigned i = 0; i < 600; ++i)
        packets.push_back(DataPacket(100 + i, std::string(28, 'z'), true));
    std::thread peer = Sender(client, wire, packets);
    EXPECT_EQ(Request(0, PORTREQ_Receive).length, 0u);
    peer.join();
    EXPECT_TRUE(PORT_Connected(0));
}

TEST_F(PortTest, FloodingPeerDoesNotHoldTheHost) {
    UdpClient client;
    int wire = Connected(0, client);
    std::vector<Bytes> packets(500, DataPacket(7, "noise"));
    packets.push_back(DataPacket(100, "wanted"));
    auto start = Clock::now();
    std::thread peer = Sender(client, wire, packets);
    Reply r = Request(0, PORTREQ_Receive);
    peer.join();
    EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), "wanted");
    // Junk alone ends the receive after the time-out, not later.
    peer = Sender(client, wire, std::vector<Bytes>(200, DataPacket(9, "noise")));
    EXPECT_EQ(Request(0, PORTREQ_Receive).length, 0u);
    peer.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(PortTest, SilentPeerAndReconnect) {
    UdpClient silent;
    int wire = Open(0, "UDP", PORT_StartRemoteControl);
    // Connects and never synchronises: the poll returns after its short waits.
    silent.Send(ConnectPacket(silent.port), wire);
    auto start = Clock::now();
    Bytes poll = HostMessage(0x21);
    PORT_Poll(0, poll.data());
    EXPECT_TRUE(PORT_Connected(0));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

    // It says goodbye; a new client connects and is served.
    silent.Send(ControlPacket(0x04), wire);
    EXPECT_EQ(Request(0, PORTREQ_Receive).length, 0u);
    EXPECT_FALSE(PORT_Connected(0));

    UdpClient next;
    std::thread peer([&] { next.Handshake(wire, 5); });
    ASSERT_TRUE(PollUntil(0, [] { return PORT_Connected(0); }));
    peer.join();
    next.Send(DataPacket(5, "back"), wire);
    EXPECT_EQ(Request(0, PORTREQ_Receive).length, 4u);
}

TEST_F(PortTest, SyncRequestSetsTheSequence) {
    UdpClient client;
    int wire = Connected(0, client);
    std::thread peer([&] {
        client.Send(ControlPacket(0x02, 40), wire);
        Bytes answer = client.Receive();
        if (answer.size() == 16 && answer[0] == 0x12)
            client.Send(ControlPacket(0x22), wire);
    });
    Reply sync = Request(0, PORTREQ_Sync);
    peer.join();
    EXPECT_EQ(Get16(sync.payload, 0), 1u);
    client.Send(DataPacket(40, "seq40"), wire);
    EXPECT_EQ(Request(0, PORTREQ_Receive).length, 5u);
    // A connect packet without the magic is ignored.
    Bytes noMagic = ConnectPacket(client.port);
    noMagic[8] = 'X';
    client.Send(noMagic, wire);
    client.Send(DataPacket(41, "still"), wire);
    EXPECT_EQ(Request(0, PORTREQ_Receive).length, 5u);
}

TEST_F(PortTest, TwoPortsAtOnceAreTagged) {
    UdpClient a, b;
    int wireA = Connected(0, a);
    int wireB = Connected(1, b);
    a.Send(DataPacket(100, "from-a"), wireA);
    b.Send(DataPacket(100, "from-b"), wireB);
    std::vector<std::uint8_t> reply(HOST_DRIVER_BLOCK_BYTES, 0);
    Bytes poll = HostMessage(0x21);
    for (int port : {0, 1}) {
        PORT_Poll(port, poll.data());
        EXPECT_EQ(PORT_Collect(port, reply.data()), 1);
    }
    Bytes got(reply.begin() + 2, reply.begin() + 2 + HOST_GetU16(reply.data()));
    Bytes expect{0x00, 0x77, 'f', 'r', 'o', 'm', '-', 'a', 0x01, 0x77, 'f', 'r', 'o', 'm', '-', 'b'};
    EXPECT_EQ(got, expect);
}

TEST_F(PortTest, CollectStopsAtTheReplyLimit) {
    UdpClient client;
    int wire = Connected(0, client);
    client.Send(DataPacket(100, "hello"), wire);
    std::vector<std::uint8_t> reply(HOST_DRIVER_BLOCK_BYTES, 0);
    HOST_PutU16(reply.data(), static_cast<std::uint16_t>(PORT_MAX_COLLECT - 2));
    Bytes poll = HostMessage(0x21);
    PORT_Poll(0, poll.data());
    EXPECT_EQ(PORT_Collect(0, reply.data()), 1);
    EXPECT_EQ(HOST_GetU16(reply.data()), PORT_MAX_COLLECT - 2);
    // The reply already holds answers: the poll-again mark would overwrite the first of them, so
    // the reply stays as it is and the answer that did not fit comes with the next collect.
    EXPECT_EQ(HOST_GetU16(reply.data() + 6), 0u);
    std::vector<std::uint8_t> next(HOST_DRIVER_BLOCK_BYTES, 0);
    EXPECT_EQ(PORT_Collect(0, next.data()), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&next[2]), HOST_GetU16(next.data())), "hello");
}

TEST_F(PortTest, HostRequestIsExchangedWithTheClient) {
    UdpClient client;
    int wire = Connected(0, client);
    std::thread peer([&] {
        Bytes request = client.Receive();
        // {data, more 0, seq 1, flags with the alternation bit, code 0x22, payload}
        if (request.size() == 8 && request[4] == 0x10 && request[5] == 0x22)
            client.Send(DataPacket(100, "answer!"), wire);
    });
    Bytes message = HostMessage(0x22, {'a', 'b'});
    PORT_Poll(0, message.data());
    peer.join();
    std::vector<std::uint8_t> reply(HOST_DRIVER_BLOCK_BYTES, 0);
    EXPECT_EQ(PORT_Collect(0, reply.data()), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&reply[2]), HOST_GetU16(reply.data())), "answer!");
}

TEST_F(PortTest, NotificationPacket) {
    UdpClient client;
    Connected(0, client);
    PORT_TransmitNotify(0, 5, 3, "xyz");
    Bytes packet = client.Receive();
    ASSERT_EQ(packet.size(), 19u);
    EXPECT_EQ(packet[0], 0x06);
    EXPECT_EQ(packet[1], 5);
    EXPECT_EQ(Bytes(packet.begin() + 2, packet.begin() + 8), Bytes(6, 0));
    EXPECT_EQ(std::memcmp(&packet[8], kMagic, 8), 0);
    EXPECT_EQ(std::string(packet.begin() + 16, packet.end()), "xyz");
}

// ---------------------------------------------------------------------------------------------
// VadarUdo

TEST_F(PortTest, VadarUdoDatagramsBecomeTaggedRecords) {
    UdpClient peer;
    int wire = Open(PORT_VADARUDO, "UDP", PORT_StartVadarUdo);
    struct Case {
        std::size_t length; // of the whole datagram
        bool longForm;
    } cases[] = {{20, false}, {251, false}, {300, true}, {301, true}};
    for (const Case &c : cases) {
        Bytes datagram(c.length);
        datagram[0] = 'D';
        datagram[1] = 0x52; // device 5, flag bits 2
        Put16(datagram, 2, 4242);
        for (std::size_t i = 4; i < c.length; ++i)
            datagram[i] = static_cast<std::uint8_t>(i);
        peer.Send(Bytes{'X', 1, 2, 3, 4}, wire); // not VadarUdo: dropped
        peer.Send(datagram, wire);
        std::vector<std::uint8_t> reply(HOST_DRIVER_BLOCK_BYTES, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(PORT_Collect(PORT_VADARUDO, reply.data()), 0) << c.length;
        EXPECT_EQ(PORT_Collect(PORT_VADARUDO, reply.data()), 1) << c.length;
        Bytes r(reply.begin() + 2, reply.begin() + 2 + HOST_GetU16(reply.data()));
        std::size_t at = 2;
        if (c.longForm) {
            EXPECT_EQ(Get16(r, 0), 0x7E00u);
            EXPECT_EQ(Get16(r, 2), ((c.length + 1) & ~1u) + 6);
            at = 4;
        } else {
            EXPECT_EQ(Get16(r, 0), 0x7E00u + c.length + 4);
        }
        EXPECT_EQ(r[at] | (r[at + 1] << 8) | (r[at + 2] << 16) | (static_cast<unsigned>(r[at + 3]) << 24),
                  0x7F000001u);
        EXPECT_EQ(r[at + 4], 2);
        EXPECT_EQ(r[at + 5], 5);
        EXPECT_EQ(Get16(r, at + 6), 4242u);
        EXPECT_EQ(Bytes(r.begin() + at + 8, r.begin() + at + 8 + (c.length - 4)),
                  Bytes(datagram.begin() + 4, datagram.end()));
    }

    // Sending: {"D", device << 4 | flags, our configured port, data}.
    Bytes request(8);
    std::uint32_t address = 0x7F000001;
    std::uint16_t port = peer.port;
    std::memcpy(&request[0], &address, 4);
    std::memcpy(&request[4], &port, 2);
    request[6] = 0x13; // flag bits 3 (the high bits are cut)
    request[7] = 0x04; // device 4
    request.insert(request.end(), {'p', 'i', 'n', 'g'});
    Request(PORT_VADARUDO, PORTREQ_SendVadarUdo, request.data(), request.size());
    Bytes sent = peer.Receive();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[0], 'D');
    EXPECT_EQ(sent[1], 0x43);
    EXPECT_EQ(Get16(sent, 2), static_cast<unsigned>(wire));
    EXPECT_EQ(std::string(sent.begin() + 4, sent.end()), "ping");
}

TEST(PortPing, LargePingIsOneShotPattern) {
    std::vector<std::uint8_t> buffer(20000);
    ICOM_ClearLargePing();
    EXPECT_EQ(ICOM_PingMessage(buffer.data(), buffer.size()), 1u);
    ICOM_SelectLargePing();
    ASSERT_EQ(ICOM_PingMessage(buffer.data(), buffer.size()), 15361u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[255], 255);
    EXPECT_EQ(buffer[256], 0);
    EXPECT_EQ(buffer[15360], 15360 % 256);
    ICOM_ClearLargePing();
    EXPECT_FALSE(ICOM_LargePingSelected());
}

// ---------------------------------------------------------------------------------------------
// GDB

std::string Frame(const std::string &data) {
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return "$" + data + tail;
}

struct GdbLog {
    std::vector<std::string> packets;
    int action = 1;
} g_gdb;

int TestGdbHandler(const char *packet, int length, char *answer, int capacity, int *answerLength) {
    std::string p(packet, static_cast<std::size_t>(length));
    g_gdb.packets.push_back(p);
    std::string text = Frame(p == "\x03" ? "S05" : "OK");
    if (static_cast<int>(text.size()) > capacity)
        return 0;
    std::memcpy(answer, text.data(), text.size());
    *answerLength = static_cast<int>(text.size());
    return g_gdb.action;
}

struct TcpClient {
    int socket = -1;
    explicit TcpClient(int port) {
        socket = OS_SocketCreate(4, true);
        if (OS_SocketConnect(socket, OS_Ipv4Address(0x7F000001, port)) != 0) {
            OS_SocketClose(socket);
            socket = -1;
        }
    }
    ~TcpClient() { OS_SocketClose(socket); }
    void Send(const std::string &s) const { OS_SocketSend(socket, s.data(), s.size()); }
    // What arrives within the wait; "<eof>" appended when the host closed its side.
    std::string Receive(int waitMs = 1000) const {
        std::string got;
        while (OS_SocketWaitReadable(socket, waitMs * 1000LL) == 1) {
            char buffer[512];
            long n = OS_SocketReceive(socket, buffer, sizeof buffer);
            if (n <= 0)
                return got + "<eof>";
            got.append(buffer, static_cast<std::size_t>(n));
            waitMs = 100;
        }
        return got;
    }
};

class GdbPortTest : public PortTest {
protected:
    int wire = 0;
    Bytes poll = HostMessage(0x21);
    void SetUp() override {
        PortTest::SetUp();
        g_gdb = GdbLog{};
        PORT_RegisterGdbHandlers(TestGdbHandler, nullptr);
        wire = Open(PORT_GDB, "TCP", PORT_StartGdb);
    }
    // Connects a client and lets the first two polls pass.
    std::unique_ptr<TcpClient> Client() {
        auto client = std::make_unique<TcpClient>(wire);
        if (client->socket < 0)
            return nullptr;
        PollUntil(PORT_GDB, [] { return PORT_Connected(PORT_GDB); });
        PORT_Poll(PORT_GDB, poll.data());
        PORT_Poll(PORT_GDB, poll.data());
        return client;
    }
    std::string Exchange(TcpClient &client, const std::string &bytes) {
        client.Send(bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PORT_Poll(PORT_GDB, poll.data());
        return client.Receive(300);
    }
};

TEST_F(GdbPortTest, PacketsAreAcknowledgedAndAnswered) {
    auto client = Client();
    ASSERT_TRUE(client) << "cannot connect to the GDB port";
    struct Case {
        std::string sent;
        std::string received;
        std::string handled; // what reached the handler; empty when nothing
    } cases[] = {
        {Frame("qSupported"), "+" + Frame("OK"), Frame("qSupported")},
        {"+" + Frame("g"), "+" + Frame("OK"), Frame("g")}, // the client's ack is skipped
        {"$m0,4#00", "-", ""},                             // bad checksum
        {"$m0,4#zz", "-", ""},                             // no checksum digits
        {"\x03", Frame("S05"), "\x03"},                    // break
        {"$M0,1:#", "", ""},                               // truncated: nothing, no answer
    };
    for (const Case &c : cases) {
        g_gdb.packets.clear();
        EXPECT_EQ(Exchange(*client, c.sent), c.received) << c.sent;
        EXPECT_EQ(g_gdb.packets.empty() ? "" : g_gdb.packets[0], c.handled) << c.sent;
    }
    EXPECT_TRUE(PORT_Connected(PORT_GDB));
}

// The framing alone: what each byte string yields, with a buffer of eight bytes.
TEST(GdbFraming, PacketsBreaksAndRefusals) {
    struct Case {
        std::string bytes;
        std::vector<std::string> results; // "+packet", "break", "-"
    } cases[] = {
        {"noise+-" + Frame("g"), {"+" + Frame("g")}},
        {"\x03" + Frame("m0"), {"break", "+" + Frame("m0")}},
        {"$ab#00$?#3f", {"-", "+$?#3f"}},
        {"$abcdefgh#00" + Frame("c"), {"-", "+" + Frame("c")}}, // longer than the buffer
        {"$#00", {"+$#00"}},
    };
    for (const Case &c : cases) {
        char buffer[8];
        PortGdbFramer framer{buffer, sizeof buffer};
        std::vector<std::string> results;
        for (char byte : c.bytes) {
            int r = PORT_GdbFrameByte(framer, byte);
            if (r == PORT_GDB_PACKET)
                results.push_back("+" + std::string(buffer, static_cast<std::size_t>(framer.length)));
            else if (r == PORT_GDB_BREAK)
                results.push_back("break");
            else if (r == PORT_GDB_REFUSED)
                results.push_back("-");
        }
        EXPECT_EQ(results, c.results) << c.bytes;
    }
}

TEST_F(GdbPortTest, ActionsAndStopFlag) {
    auto client = Client();
    ASSERT_TRUE(client);
    g_gdb.action = 5; // the target stopped
    EXPECT_EQ(Exchange(*client, Frame("c")), "+");
    EXPECT_TRUE(PORT_GdbStopFlag());
    // The notification turns the stop into a status query on the next poll.
    PORT_TransmitNotify(PORT_GDB, 0, 0, nullptr);
    EXPECT_FALSE(PORT_GdbStopFlag());
    g_gdb.action = 1;
    g_gdb.packets.clear();
    PORT_Poll(PORT_GDB, poll.data());
    ASSERT_EQ(g_gdb.packets.size(), 1u);
    EXPECT_EQ(g_gdb.packets[0].substr(0, 3), "$?#");
    EXPECT_EQ(client->Receive(300), Frame("OK"));

    g_gdb.action = 4; // running: the next poll does not read
    EXPECT_EQ(Exchange(*client, Frame("c")), "+");
    g_gdb.packets.clear();
    EXPECT_EQ(Exchange(*client, Frame("g")), "");
    EXPECT_TRUE(g_gdb.packets.empty());

    g_gdb.action = 7; // answer, then close the sending side
    EXPECT_EQ(Exchange(*client, ""), "+" + Frame("OK") + "<eof>");
}

TEST_F(GdbPortTest, ClosedConnectionReopensThePort) {
    {
        auto client = Client();
        ASSERT_TRUE(client);
        EXPECT_EQ(Exchange(*client, Frame("g")), "+" + Frame("OK"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PORT_Poll(PORT_GDB, poll.data());
    EXPECT_FALSE(PORT_Connected(PORT_GDB));
    auto again = Client();
    ASSERT_TRUE(again) << "the port did not listen again";
    EXPECT_EQ(Exchange(*again, Frame("g")), "+" + Frame("OK"));
}

TEST_F(GdbPortTest, WithoutHandlerTheConnectionCloses) {
    PORT_RegisterGdbHandlers(nullptr, nullptr);
    auto client = Client();
    ASSERT_TRUE(client);
    EXPECT_EQ(Exchange(*client, Frame("g")), "+<eof>");
    EXPECT_FALSE(PORT_Connected(PORT_GDB));
}

TEST_F(PortTest, StreamClientLeavesAndAnotherConnects) {
    int wire = Open(0, "TCP", PORT_StartRemoteControl);
    for (const char *text : {"first", "second"}) {
        TcpClient client(wire);
        ASSERT_GE(client.socket, 0);
        ASSERT_TRUE(PollUntil(0, [] { return PORT_Connected(0); }));
        Bytes packet = DataPacket(0, text);
        OS_SocketSend(client.socket, packet.data(), packet.size());
        Reply r = Request(0, PORTREQ_Receive);
        EXPECT_EQ(std::string(r.payload.begin(), r.payload.end()), text);
        OS_SocketClose(client.socket);
        client.socket = -1;
        EXPECT_EQ(Request(0, PORTREQ_Receive).length, 0u);
        EXPECT_FALSE(PORT_Connected(0));
    }
}

// ---------------------------------------------------------------------------------------------
// Simulink assist transport

struct AssistLog {
    int sends = 0;
    bool fail = false;
} g_assist;

int FakeSend(int, AssistMessage *message) {
    ++g_assist.sends;
    if (g_assist.fail)
        return -1;
    std::string text = "got " + std::string(message->data.begin(), message->data.end());
    std::snprintf(message->result, sizeof message->result, "%s", text.c_str());
    return 0;
}

TEST_F(PortTest, AssistTransportRetriesThenGivesUp) {
    g_assist = AssistLog{};
    ASSIST_SetTransport(FakeSend, nullptr);
    auto assist = [](int sub, const std::string &data) {
        Bytes payload(3);
        Put16(payload, 0, static_cast<unsigned>(data.size()));
        payload[2] = static_cast<std::uint8_t>(sub);
        payload.insert(payload.end(), data.begin(), data.end());
        return Text(Request(PORT_SIMULINK, PORTREQ_Assist, payload.data(), payload.size()).payload);
    };
    PORT_StartSimulink(PORT_SIMULINK);
    EXPECT_EQ(assist(8, "abc"), "got abc");
    g_assist.fail = true;
    EXPECT_EQ(assist(8, "abc"), "FATAL ASSIST TRANSPORT ERROR");
    EXPECT_EQ(g_assist.sends, 21);
    EXPECT_EQ(assist(8, "abc"), "FATAL ASSIST TRANSPORT ERROR"); // attempts used up
    EXPECT_EQ(g_assist.sends, 21);
    g_assist.fail = false;
    assist(0, "");
    EXPECT_EQ(assist(8, "xyz"), "got xyz");
}

// ---------------------------------------------------------------------------------------------

TEST_F(PortTest, AnySocketReadableFollowsTheHostFlag) {
    UdpClient client;
    int wire = Connected(0, client);
    client.Send(DataPacket(100, "ping!"), wire);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HostWord saved = *HOST_HostFlagsWord();
    *HOST_HostFlagsWord() = 0;
    EXPECT_EQ(PORT_AnySocketReadable(), 0);
    *HOST_HostFlagsWord() = 4;
    EXPECT_EQ(PORT_AnySocketReadable(), 1);
    Request(0, PORTREQ_Receive);
    EXPECT_EQ(PORT_AnySocketReadable(), 0);
    *HOST_HostFlagsWord() = saved;
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Through the driver table

TEST_F(PortTest, DriverTableStartsThePorts) {
    HostDriverSlot *gdb = HOST_GetDriverSlot(HDRV_SLOT_FIRST_CONFIGURED);
    *gdb = {PORT_Driver, "GDB", PORT_GDB};
    char message[256] = "";
    int wire = FreePort();
    ASSERT_EQ(HOST_DriverConfigLine(HDRV_SLOT_FIRST_CONFIGURED, ("PORT=" + std::to_string(wire)).c_str(),
                                    message, sizeof message),
              0);
    ASSERT_EQ(HOST_StartDrivers(), 0);
    EXPECT_EQ(PORT_Kind(PORT_GDB), PORT_KIND_GDB);
    EXPECT_EQ(HOST_DriverStateList()[HDRV_SLOT_FIRST_CONFIGURED], '4');
    EXPECT_EQ(PORT_BoundPort(PORT_GDB), wire);

    // VadarUdo is started and stopped on demand.
    int icPort = FreePort();
    ASSERT_EQ(HOST_StartVadarUdo(icPort, message, sizeof message), 0) << message;
    EXPECT_EQ(PORT_Kind(PORT_VADARUDO), PORT_KIND_VADARUDO);
    EXPECT_EQ(PORT_BoundPort(PORT_VADARUDO), icPort);
    ASSERT_EQ(HOST_StartVadarUdo(0, message, sizeof message), 0);
    EXPECT_EQ(PORT_BoundPort(PORT_VADARUDO), 0);
}

TEST_F(PortTest, DiagnosticLines) {
    std::string file = ::testing::TempDir() + "port_diag.txt";
    ASSERT_EQ(ConfigLine(0, "DIAG=" + file).length, 0u);
    UdpClient client;
    int wire = Connected(0, client);
    PORT_TransmitNotify(0, 5, 0, nullptr);
    client.Receive();
    Request(0, PORTREQ_Stop);
    std::FILE *f = std::fopen(file.c_str(), "r");
    ASSERT_TRUE(f);
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f))
        text.append(buffer, n);
    std::fclose(f);
    std::string peer = "127.0.0.1:" + std::to_string(client.port);
    for (const std::string &expected : {
             std::string("init client 0\n"),
             "receive port: " + std::to_string(client.port) +
                 ", transmit port: " + std::to_string(client.port) + "\n",
             "connect response send to: " + peer + " len: 32 time: ",
             "transmit sync to: " + peer + " len: 16 time: ",
             "transmit notify to: " + peer + " len: 16 time: ",
             std::string(" msg: 06 05 00 00 00 00 00 00 51 55 4f 52 56 45 58 00 o.k.\n"),
             std::string("receive maxlen: 32, from: 127.0.0.1:"),
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
    (void)wire;
}

} // namespace
