#include "host/drivers/tcpip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "host/drivers/tests/netpeer.h"
#include "host/drivertable.h"
#include "host/os/env.h"
#include "host/os/sockets.h"

using netpeer::Frame;
using netpeer::Peer;

namespace {

// A NetStream on the accepting side of a loopback connection, and the test's own client.
struct StreamPair {
    int listener = -1;
    NetStream stream;
    Peer client;
    StreamPair() {
        EXPECT_EQ(NET_ListenOn(&listener, 0, nullptr, NET_LISTEN_DUAL), 0) << NET_LastErrorText();
        client = Peer::Connect(NET_LocalPort(listener));
        EXPECT_EQ(NET_StreamInit(stream, -1), 0);
        EXPECT_GE(NET_Accept(stream, listener), 0) << NET_LastErrorText();
    }
    ~StreamPair() {
        NET_Release(stream.socket);
        NET_Release(listener);
    }
    int Receive(NetMessage &m, std::uint32_t waitUs = 1000000) {
        return NET_StreamReceive(stream, m, waitUs);
    }
};

class EnvGuard {
public:
    explicit EnvGuard(const char *value) : old_(OS_GetEnv("QVXIPDEFAULT")) {
        OS_SetEnv("QVXIPDEFAULT", value);
    }
    ~EnvGuard() { OS_SetEnv("QVXIPDEFAULT", old_ ? old_->c_str() : nullptr); }

private:
    std::optional<std::string> old_;
};

} // namespace

TEST(NetStream, WireSizeRoundsPayloadUpToEightBehindTheHeader) {
    struct Case {
        std::size_t length, wire;
    } cases[] = {{0, 8}, {1, 16}, {5, 16}, {8, 16}, {9, 24}, {16632, 16640}};
    for (const Case &c : cases)
        EXPECT_EQ(NET_StreamWireSize(c.length), c.wire) << c.length;
}

TEST(NetStream, ReceivesMessagesSplitAndBatchedByThePeer) {
    StreamPair p;
    auto a = netpeer::Pattern(5, 1), b = netpeer::Pattern(300, 2), c = netpeer::Pattern(16632, 3);
    std::vector<std::uint8_t> wire = Frame(7, a);
    auto fb = Frame(16, b), fc = Frame(0x7FFFFFFF, c);
    wire.insert(wire.end(), fb.begin(), fb.end());
    wire.insert(wire.end(), fc.begin(), fc.end());
    // Sent in awkward chunks: inside a header, inside a payload.
    std::thread sender([&] {
        for (std::size_t at = 0; at < wire.size();) {
            std::size_t n = std::min<std::size_t>(at == 0 ? 3 : 4001, wire.size() - at);
            p.client.Send(std::vector<std::uint8_t>(wire.begin() + at, wire.begin() + at + n));
            at += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    struct Expect {
        std::int32_t kind;
        const std::vector<std::uint8_t> *payload;
    } expected[] = {{7, &a}, {16, &b}, {0x7FFFFFFF, &c}};
    for (const Expect &e : expected) {
        NetMessage m;
        int rc = 0;
        for (int i = 0; i < 200 && rc == NET_STREAM_NONE; ++i)
            rc = p.Receive(m, 100000);
        ASSERT_EQ(rc, NET_STREAM_MESSAGE);
        EXPECT_EQ(m.kind, e.kind);
        ASSERT_EQ(m.length, e.payload->size());
        EXPECT_EQ(std::memcmp(m.payload, e.payload->data(), m.length), 0);
        NET_StreamTake(m);
    }
    sender.join();
}

TEST(NetStream, AnUntakenMessageIsNotOverwritten) {
    StreamPair p;
    auto f1 = Frame(1, netpeer::Bytes("first")), f2 = Frame(2, netpeer::Bytes("second"));
    f1.insert(f1.end(), f2.begin(), f2.end());
    p.client.Send(f1);
    NetMessage m;
    ASSERT_EQ(p.Receive(m), NET_STREAM_MESSAGE);
    EXPECT_EQ(p.Receive(m, 0), NET_STREAM_NONE);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.payload), m.length), "first");
    NET_StreamTake(m);
    ASSERT_EQ(p.Receive(m), NET_STREAM_MESSAGE);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.payload), m.length), "second");
}

TEST(NetStream, AFloodOfMessagesArrivesIntactAcrossBufferCompaction) {
    StreamPair p;
    constexpr int kCount = 40; // several times the receive buffer
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i)
            p.client.Send(Frame(static_cast<std::uint32_t>(i + 1), netpeer::Pattern(9000 + i * 13, i)));
    });
    for (int i = 0; i < kCount; ++i) {
        NetMessage m;
        int rc = NET_STREAM_NONE;
        for (int t = 0; t < 300 && rc == NET_STREAM_NONE; ++t)
            rc = p.Receive(m, 100000);
        ASSERT_EQ(rc, NET_STREAM_MESSAGE) << i;
        auto want = netpeer::Pattern(9000 + i * 13, i);
        ASSERT_EQ(m.kind, i + 1);
        ASSERT_EQ(m.length, want.size());
        ASSERT_EQ(std::memcmp(m.payload, want.data(), want.size()), 0) << i;
        NET_StreamTake(m);
    }
    sender.join();
}

TEST(NetStream, BadHeadersAndClosedPeersAreReported) {
    struct Case {
        const char *name;
        std::vector<std::uint8_t> wire;
        bool closeAfter;
        int expected;
    } cases[] = {
        {"length 16633", Frame(1, {}, 16633), false, NET_STREAM_TOO_LONG},
        {"kind 0", Frame(0, netpeer::Bytes("x")), false, NET_STREAM_BAD_KIND},
        {"negative kind", Frame(0x80000000u, netpeer::Bytes("x")), false, NET_STREAM_BAD_KIND},
        {"truncated then closed", {16, 0, 0, 0, 1, 0, 0, 0, 'a', 'b'}, true, NET_STREAM_CLOSED},
    };
    for (Case &c : cases) {
        StreamPair p;
        p.client.Send(c.wire);
        if (c.closeAfter)
            OS_SocketShutdown(p.client.fd);
        NetMessage m;
        int rc = NET_STREAM_NONE;
        for (int i = 0; i < 20 && rc == NET_STREAM_NONE; ++i)
            rc = p.Receive(m, 100000);
        EXPECT_EQ(rc, c.expected) << c.name;
        if (c.expected == NET_STREAM_CLOSED) {
            EXPECT_STREQ(NET_LastErrorText(), "Remote end closed TCP socket.");
        }
    }
}

TEST(NetStream, ASilentPeerGivesNothingWithinTheWait) {
    StreamPair p;
    NetMessage m;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(p.Receive(m, 20000), NET_STREAM_NONE);
    EXPECT_EQ(p.Receive(m, 0), NET_STREAM_NONE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(NetStream, SendsFramesThePeerDecodes) {
    StreamPair p;
    struct Case {
        std::int32_t kind;
        std::size_t length;
    } cases[] = {{1, 0}, {17, 5}, {2, 8}, {33, 16632}, {5, 100}, {6, 7}, {7, 1}};
    for (const Case &c : cases) {
        auto payload = netpeer::Pattern(c.length, static_cast<unsigned>(c.kind));
        ASSERT_EQ(NET_StreamSend(p.stream, c.kind, payload.data(), static_cast<std::uint32_t>(c.length)), 0);
        std::vector<std::uint8_t> wire = p.client.Read(NET_StreamWireSize(c.length));
        ASSERT_EQ(wire.size(), NET_StreamWireSize(c.length));
        EXPECT_EQ(netpeer::Le32(wire.data()), c.length);
        EXPECT_EQ(netpeer::Le32(wire.data() + 4), static_cast<std::uint32_t>(c.kind));
        if (c.length) {
            EXPECT_EQ(std::memcmp(wire.data() + 8, payload.data(), c.length), 0);
        }
        for (std::size_t i = 8 + c.length; i < wire.size(); ++i)
            EXPECT_EQ(wire[i], 0) << "padding";
    }
    // Filled in place in the send area: no copy needed, same bytes on the wire.
    std::uint8_t *area = NET_StreamSendArea(p.stream);
    std::memcpy(area, "in place", 8);
    ASSERT_EQ(NET_StreamSend(p.stream, 3, area, 8), 0);
    auto [kind, body] = p.client.ReadFrame();
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(std::string(body.begin(), body.end()), "in place");
}

TEST(NetStream, RefusesMessagesItMayNotSend) {
    StreamPair p;
    std::uint8_t byte = 0;
    EXPECT_EQ(NET_StreamSend(p.stream, 0, &byte, 1), -1);
    EXPECT_EQ(NET_StreamSend(p.stream, -4, &byte, 1), -1);
    std::vector<std::uint8_t> big(NET_STREAM_MAX_PAYLOAD + 1);
    EXPECT_EQ(NET_StreamSend(p.stream, 1, big.data(), static_cast<std::uint32_t>(big.size())), -1);
    EXPECT_TRUE(p.client.Read(1, 50).empty());
}

TEST(NetSockets, DefaultListenerServesLoopbackOnly) {
    int listener = -1;
    ASSERT_EQ(NET_ListenOn(&listener, 0, nullptr, NET_LISTEN_DUAL), 0) << NET_LastErrorText();
    OsSockAddr bound;
    ASSERT_EQ(OS_SocketLocalAddress(listener, &bound), 0);
    EXPECT_EQ(bound.family, 4);
    EXPECT_EQ(OS_Ipv4HostOrder(bound), 0x7F000001u);
    NET_Release(listener);
}

TEST(NetSockets, ConnectFollowsThePreferenceAndItsOverride) {
    int listener = -1;
    ASSERT_EQ(NET_ListenOn(&listener, 0, nullptr, NET_LISTEN_DUAL), 0);
    int port = NET_LocalPort(listener);
    EnvGuard env("ipv64");
    EXPECT_EQ(NET_DefaultIpPreference(), NET_IP_V6_THEN_V4);
    struct Case {
        const char *host;
        bool connects;
    } cases[] = {{"ipv4?127.0.0.1", true},
                 {"ipv4?localhost", true},
                 {"ipv46?127.0.0.1", true},
                 {"ipv6?127.0.0.1", false}};
    for (const Case &c : cases) {
        int socket = -1;
        EXPECT_EQ(NET_Connect(&socket, c.host, port) == 0, c.connects)
            << c.host << ": " << NET_LastErrorText();
        if (socket >= 0) {
            OsSockAddr local;
            OS_SocketLocalAddress(socket, &local);
            EXPECT_EQ(local.family, 4) << c.host;
            NET_Release(socket);
        }
    }
    NET_Release(listener);
}

TEST(NetSockets, DefaultPreferenceFromTheEnvironment) {
    struct Case {
        const char *value;
        int code;
    } cases[] = {{"ipv4", 1}, {"ipv6", 2}, {"ipv46", 0x21}, {"ipv64", 0x12}, {"IPV6", 0x21}, {"", 0x21}};
    for (const Case &c : cases) {
        EnvGuard env(c.value);
        EXPECT_EQ(NET_DefaultIpPreference(), c.code) << c.value;
    }
}

TEST(NetSockets, Ipv6LoopbackListenerAndConnect) {
    int listener = -1;
    if (NET_ListenOn(&listener, 0, nullptr, NET_LISTEN_IPV6_ONLY) != 0)
        GTEST_SKIP() << "no IPv6 loopback on this machine: " << NET_LastErrorText();
    int port = NET_LocalPort(listener);
    int socket = -1;
    ASSERT_EQ(NET_Connect(&socket, "ipv6?::1", port), 0) << NET_LastErrorText();
    NetStream server;
    NET_StreamInit(server, -1);
    ASSERT_GE(NET_Accept(server, listener), 0);
    NetStream client;
    NET_StreamInit(client, socket);
    ASSERT_EQ(NET_StreamSend(client, 9, "over ipv6", 9), 0);
    NetMessage m;
    ASSERT_EQ(NET_StreamReceive(server, m, 1000000), NET_STREAM_MESSAGE);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.payload), m.length), "over ipv6");
    // The IPv6-only listener does not take IPv4 clients.
    int v4 = -1;
    EXPECT_EQ(NET_Connect(&v4, "ipv4?127.0.0.1", port), -1);
    NET_Release(server.socket);
    NET_Release(socket);
    NET_Release(listener);
}

TEST(NetSockets, LookupAndPortChecks) {
    EXPECT_EQ(HOST_LookupNodeName("localhost", nullptr), 0x7F000001);
    EXPECT_EQ(HOST_LookupNodeName("127.0.0.1", nullptr), 0x7F000001);
    std::uint8_t reply[1024];
    EXPECT_EQ(HOST_LookupNodeName("no-such-host.invalid", reply), -1);
    EXPECT_EQ(HOST_GetU16(reply + 2), 20);
    std::string text(reinterpret_cast<const char *>(reply + 4));
    EXPECT_EQ(text.rfind("node name (no-such-host.invalid) unknown", 0), 0u) << text;

    int listener = -1;
    ASSERT_EQ(NET_ListenOn(&listener, 0, nullptr, NET_LISTEN_DUAL), 0);
    EXPECT_EQ(HOST_IsPortFree(NET_LocalPort(listener), true), 0);
    int port = NET_LocalPort(listener);
    NET_Release(listener);
    EXPECT_EQ(HOST_IsPortFree(port, true), 1);
}

TEST(NetSockets, ReferenceCountPairsStartAndRelease) {
    int before = NET_StartupCount();
    int s = NET_OpenSocket(false);
    ASSERT_GE(s, 0);
    EXPECT_EQ(NET_StartupCount(), before + 1);
    NET_Release(s);
    EXPECT_EQ(NET_StartupCount(), before);
}

TEST(NetConfig, SectionKeys) {
    struct Case {
        const char *text, *key;
        int match;
        const char *rest;
    } cases[] = {
        {"PORT=20000", "PORT=", 1, "20000"},
        {"PORT = \t20000", "PORT=", 1, "20000"},
        {"port=1", "PORT=", 0, "port=1"},
        {"PORTS=1", "PORT=", 0, "PORTS=1"},
        {"DIAG", "DIAG", 1, ""},
        {"DIAG ON", "DIAG", 0, "DIAG ON"},
        {"DIAG \t ", "DIAG", 1, ""},
        {"DIAGX", "DIAG", 0, "DIAGX"},
        {"MODE\tFAST", "MODE ", 1, "FAST"},
        {"MODEFAST", "MODE ", 0, "MODEFAST"},
    };
    for (const Case &c : cases) {
        const char *p = c.text;
        EXPECT_EQ(CFG_MatchKeyword(&p, c.key), c.match) << c.text;
        EXPECT_STREQ(p, c.rest) << c.text;
    }
}

TEST(NetConfig, UnsignedNumbers) {
    struct Case {
        const char *text;
        std::uint32_t value;
    } cases[] = {{"20000", 20000},
                 {"20000.", 20000},
                 {"0x4E20", 0x4E20},
                 {"0XfF", 255},
                 {"", 0},
                 {"0x", 0},
                 {"12a", 0},
                 {"1..", 0},
                 {"-5", 0},
                 {"4294967296", 0},
                 {"4294967295", 4294967295u}};
    for (const Case &c : cases)
        EXPECT_EQ(CFG_ParseNumber(c.text), c.value) << c.text;
}

TEST(NetAdapters, PhysicalEthernetBeforeWireless) {
    auto make = [](bool ethernet, std::initializer_list<std::uint8_t> mac, const char *description) {
        NetAdapterInfo a{ethernet, {}, 6, description};
        std::copy(mac.begin(), mac.end(), a.address);
        return a;
    };
    NetAdapterInfo wifi = make(false, {0x00, 0x1B, 0x21, 1, 2, 3}, "Intel Wireless");
    NetAdapterInfo wifi2 = make(false, {0x00, 0x1B, 0x21, 1, 2, 4}, "Second Wireless");
    NetAdapterInfo eth = make(true, {0x00, 0x1B, 0x21, 9, 9, 9}, "Intel Ethernet");
    NetAdapterInfo vpn = make(true, {0x00, 0x1B, 0x21, 7, 7, 7}, "Cisco VPN Adapter");
    NetAdapterInfo vmware = make(true, {0x00, 0x50, 0x56, 1, 1, 1}, "Some adapter");
    NetAdapterInfo local = make(true, {0x02, 0x1B, 0x21, 1, 1, 1}, "Local admin");
    NetAdapterInfo shortMac = make(true, {0x00, 0x1B, 0x21, 1, 1, 1}, "Short");
    shortMac.addressLength = 5;
    struct Case {
        const char *name;
        std::vector<NetAdapterInfo> list;
        int chosen;
    } cases[] = {
        {"ethernet wins over earlier wireless", {wifi, eth}, 1},
        {"last wireless when no ethernet", {wifi, wifi2}, 1},
        {"vpn ethernet skipped", {vpn, wifi}, 1},
        {"virtual prefix skipped", {vmware}, -1},
        {"locally administered skipped", {local, wifi}, 1},
        {"short address skipped", {shortMac}, -1},
        {"none", {}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NET_ChooseAdapter(c.list.data(), static_cast<int>(c.list.size())), c.chosen) << c.name;
}

TEST(NetAdapters, HostListingGivesAnAcceptedAddressOrNone) {
    std::uint8_t out[8] = {0xEE, 0xEE};
    int rc = HOST_SelectAdapterAddress(out);
    ASSERT_GE(rc, 0) << NET_LastErrorText();
    if (rc == 1) {
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2] & 0x03, 0) << "group or locally administered address chosen";
    }
}
