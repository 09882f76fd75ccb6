#include "host/drivers/netlink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/drivers/tcpip.h"
#include "host/drivers/tests/netpeer.h"
#include "host/drivertable.h"
#include "host/os/sockets.h"

using netpeer::Peer;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A debug module on the network, as far as NetLink sees it: a UDP socket.
struct UdpPeer {
    int fd = -1;
    int port = -1;
    explicit UdpPeer(std::uint32_t address = 0x7F000001) {
        fd = OS_SocketCreate(4, false);
        if (OS_SocketBind(fd, OS_Ipv4Address(address, 0)) != 0) {
            OS_SocketClose(fd);
            fd = -1;
            return;
        }
        port = OS_SocketLocalPort(fd);
    }
    ~UdpPeer() { OS_SocketClose(fd); }
    // The datagrams that arrive within the wait.
    std::vector<Bytes> Collect(int count, int waitMs = 1000) const {
        std::vector<Bytes> out;
        while (static_cast<int>(out.size()) < count && OS_SocketWaitReadable(fd, waitMs * 1000LL) > 0) {
            Bytes b(70000);
            long n = OS_SocketReceiveFrom(fd, b.data(), b.size(), nullptr);
            if (n < 0)
                break;
            b.resize(static_cast<std::size_t>(n));
            out.push_back(b);
        }
        return out;
    }
    void SendTo(int port, const Bytes &b) const {
        OS_SocketSendTo(fd, b.data(), b.size(), OS_Ipv4Address(0x7F000001, port));
    }
};

// A frame chain {destination, frames with big-endian lengths, 0}.
Bytes Chain(std::uint32_t destination, const std::vector<Bytes> &frames) {
    Bytes out(4);
    std::memcpy(out.data(), &destination, 4);
    for (const Bytes &f : frames) {
        std::size_t n = f.size() + 2;
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), f.begin(), f.end());
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

class NetLink : public ::testing::Test {
protected:
    void SetUp() override {
        NETLINK_Reset();
        HOST_ResetDriverTable();
    }
    void TearDown() override { NETLINK_Reset(); }

    Bytes Request(int code, const Bytes &payload = {}) {
        Bytes request(payload.size() + 4);
        HOST_BuildDriverRequest(request.data(), HDRV_SLOT_NETLINK, code, payload.data(), payload.size());
        const std::uint8_t *reply = HOST_SendDriverRequest(request.data());
        return Bytes(reply + 2, reply + 2 + HOST_GetU16(reply));
    }
    Bytes Config(const std::string &line) {
        return Request(HDRV_ConfigLine, Bytes(line.c_str(), line.c_str() + line.size() + 1));
    }
    void Open(const UdpPeer &peer) {
        ASSERT_TRUE(Config("PORT=" + std::to_string(peer.port)).empty());
        ASSERT_TRUE(Request(NETLINK_REQ_OPEN).empty());
        ASSERT_GT(NETLINK_LocalPort(), 0);
    }
};

} // namespace

TEST_F(NetLink, InformationRecordAndConfiguration) {
    Bytes info = Request(HDRV_Describe);
    ASSERT_EQ(info.size(), 68u);
    EXPECT_EQ(info[0], '5');
    EXPECT_STREQ(reinterpret_cast<const char *>(info.data() + 3), "NetLink");
    EXPECT_EQ(Bytes(info.begin() + 64, info.end()), (Bytes{0x00, 0x41, 0x00, 0x64}));

    EXPECT_TRUE(Config("PORT=4000").empty());
    EXPECT_TRUE(Config("PACKLEN=512").empty());
    EXPECT_EQ(NETLINK_DestinationPort(), 4000);
    EXPECT_EQ(NETLINK_PacketLength(), 512);
    Bytes refused = Config("SPEED=9");
    ASSERT_GE(refused.size(), 6u);
    EXPECT_EQ(HOST_GetU16(refused.data()), 32);
    EXPECT_EQ(HOST_GetU16(refused.data() + 2), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(refused.data() + 4), "syntax error");
}

TEST_F(NetLink, SendsEachFrameAsOneDatagramAndReturnsTheAnswer) {
    UdpPeer module;
    ASSERT_GE(module.fd, 0);
    Open(module);
    Bytes answer = netpeer::Pattern(2000); // longer than a datagram the driver takes
    std::vector<Bytes> seen;
    std::thread peer([&] {
        seen = module.Collect(2);
        module.SendTo(NETLINK_LocalPort(), answer);
    });
    Bytes reply = Request(NETLINK_REQ_TRANSFER, Chain(0x7F000001, {{0xA1, 0xA2, 0xA3, 0xA4}, {0xB1}}));
    peer.join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Bytes{0x00, 0x06, 0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(seen[1], (Bytes{0x00, 0x03, 0xB1}));
    ASSERT_EQ(reply.size(), static_cast<std::size_t>(NETLINK_MAX_DATAGRAM));
    EXPECT_EQ(reply, Bytes(answer.begin(), answer.begin() + NETLINK_MAX_DATAGRAM));
}

TEST_F(NetLink, StaleEmptyAndStrayDatagrams) {
    UdpPeer module;
    Open(module);
    // An answer left over from before the transfer is not taken for its answer.
    module.SendTo(NETLINK_LocalPort(), netpeer::Bytes("stale"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    UdpPeer stranger(0x7F000002);
    if (stranger.fd < 0)
        std::cout << "note: 127.0.0.2 is not usable here; the stray sender is left out\n";
    std::vector<Bytes> seen;
    std::thread peer([&] {
        seen = module.Collect(1, 200);
        if (stranger.fd >= 0)
            stranger.SendTo(NETLINK_LocalPort(), netpeer::Bytes("stray"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        module.SendTo(NETLINK_LocalPort(), netpeer::Bytes("fresh"));
    });
    // A chain whose first length is 0 sends nothing and still waits.
    Bytes reply = Request(NETLINK_REQ_TRANSFER, Chain(0x7F000001, {}));
    peer.join();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "fresh");
}

TEST_F(NetLink, MalformedChainsStopAtTheBadFrame) {
    UdpPeer module;
    Open(module);
    struct Case {
        const char *name;
        Bytes chain;
        std::size_t datagrams;
    } cases[] = {
        {"length beyond the request", {1, 0, 0, 127, 0x00, 0x03, 0xC1, 0x7F, 0xFF, 0xD1}, 1},
        {"length 1", {1, 0, 0, 127, 0x00, 0x01, 0xC1}, 0},
        {"no destination", {1, 0}, 0},
    };
    for (const Case &c : cases) {
        std::vector<Bytes> seen;
        std::thread peer([&] {
            seen = module.Collect(2, 300);
            module.SendTo(NETLINK_LocalPort(), netpeer::Bytes("a"));
        });
        Request(NETLINK_REQ_TRANSFER, c.chain);
        peer.join();
        EXPECT_EQ(seen.size(), c.datagrams) << c.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST_F(NetLink, DiagnosticsFile) {
    UdpPeer module;
    ASSERT_TRUE(Config("DIAG").empty());
    Open(module);
    std::thread peer([&] {
        module.Collect(1);
        module.SendTo(NETLINK_LocalPort(), {0x10, 0x20, 0x30, 0x40, 0x50});
    });
    Request(NETLINK_REQ_TRANSFER, Chain(0x7F000001, {{0xAB, 0xCD}}));
    peer.join();
    Request(HDRV_Stop);
    std::ifstream file("diag.qvx");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "transmit to: 127.0.0.1 len: 4 msg: 0 4 ab cd ..., o.k.\n"
                          "receive maxlen: 1472, from: 127.0.0.1 len: 5 msg: 10 20 30 40 ..., o.k.\n");
}

TEST_F(NetLink, AddressOfANodeAndTheOwnPort) {
    UdpPeer module;
    Open(module);
    std::string name = "localhost";
    Bytes reply = Request(NETLINK_REQ_ADDRESS, Bytes(name.begin(), name.end()));
    ASSERT_EQ(reply.size(), 6u);
    std::uint32_t address;
    std::memcpy(&address, reply.data(), 4);
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(HOST_GetU16(reply.data() + 4), NETLINK_LocalPort());

    name = "no-such-host.invalid";
    reply = Request(NETLINK_REQ_ADDRESS, Bytes(name.begin(), name.end()));
    ASSERT_GT(reply.size(), 2u);
    EXPECT_EQ(HOST_GetU16(reply.data()), 20);
    std::string text(reinterpret_cast<const char *>(reply.data() + 2));
    EXPECT_EQ(text.rfind("node name (no-such-host.invalid) unknown", 0), 0u) << text;
}

// ---------------------------------------------------------------------------------------------

namespace {

Bytes RdcMessage(const Bytes &payload, std::uint16_t claimed, const char *magic = "QVX") {
    Bytes out;
    out.reserve(8 + payload.size()); // growing by the inserts trips GCC 12's array-bounds check
    out = {static_cast<std::uint8_t>(claimed), static_cast<std::uint8_t>(claimed >> 8), 0, 0};
    out.insert(out.end(), magic, magic + 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

class RemoteDebugClient : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        server_ = Peer::Listen(&port_);
        std::uint8_t reply[1024];
        char display[128] = "";
        ASSERT_EQ(RDC_Connect(reply, "127.0.0.1", port_, display, sizeof display), 0);
        EXPECT_EQ(HOST_GetU16(reply), 2);
        EXPECT_STREQ(display, "127.0.0.1 (127.0.0.1)");
        peer_ = Peer(OS_SocketAccept(server_.fd, nullptr));
        EXPECT_EQ(HOST_SocketCount(), 1);
    }
    void TearDown() override {
        RDC_Close();
        EXPECT_EQ(HOST_SocketCount(), 0);
    }
    int Receive(const std::uint8_t **payload) {
        int n = -1;
        for (int i = 0; i < 100 && n < 0; ++i)
            n = RDC_Receive(payload, false);
        return n;
    }
    Peer server_, peer_;
    int port_ = 0;
};

} // namespace

TEST_F(RemoteDebugClient, FramesMessagesBothWays) {
    Bytes payload = netpeer::Bytes("abc");
    ASSERT_EQ(RDC_Send(payload.data(), 3), 3);
    EXPECT_EQ(peer_.Read(11), RdcMessage(payload, 3));
    Bytes big(RDC_MAX_PAYLOAD + 1);
    EXPECT_EQ(RDC_Send(big.data(), static_cast<int>(big.size())), -1);

    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{RDC_MAX_PAYLOAD}}) {
        Bytes body = netpeer::Pattern(size, 5);
        peer_.Send(RdcMessage(body, static_cast<std::uint16_t>(size)));
        const std::uint8_t *got = nullptr;
        ASSERT_EQ(Receive(&got), static_cast<int>(size));
        EXPECT_EQ(Bytes(got, got + size), body);
    }
}

TEST_F(RemoteDebugClient, PartialMessagesWaitForTheRest) {
    Bytes message = RdcMessage(netpeer::Pattern(100), 100);
    peer_.Send(Bytes(message.begin(), message.begin() + 5));
    const std::uint8_t *got = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RDC_Receive(&got, true), -1);
    peer_.Send(Bytes(message.begin() + 5, message.begin() + 50));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RDC_Receive(&got, true), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    peer_.Send(Bytes(message.begin() + 50, message.end()));
    ASSERT_EQ(Receive(&got), 100);
    EXPECT_EQ(Bytes(got, got + 100), netpeer::Pattern(100));
}

TEST_F(RemoteDebugClient, BadHeadersResynchronise) {
    struct Case {
        const char *name;
        Bytes wire;
    } cases[] = {{"length 4345", RdcMessage(netpeer::Pattern(64), RDC_MAX_PAYLOAD + 1)},
                 {"wrong magic", RdcMessage(netpeer::Pattern(16), 16, "QVY")}};
    for (const Case &c : cases) {
        peer_.Send(c.wire);
        const std::uint8_t *got = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(RDC_Receive(&got, false), -1) << c.name;
        peer_.Send(RdcMessage(netpeer::Bytes("next"), 4));
        ASSERT_EQ(Receive(&got), 4) << c.name;
        EXPECT_EQ(std::string(got, got + 4), "next");
    }
}

TEST(RemoteDebugClientConnect, FailuresExplainThemselves) {
    int port = 0;
    { Peer closed = Peer::Listen(&port); }
    struct Case {
        const char *host;
        const char *prefix;
    } cases[] = {{"127.0.0.1", "Connection refused"},
                 {"no-such-host.invalid", "Hostname \"no-such-host.invalid\" not found: "}};
    for (const Case &c : cases) {
        std::uint8_t reply[1024];
        char display[64] = "";
        EXPECT_EQ(RDC_Connect(reply, c.host, port, display, sizeof display), -1) << c.host;
        EXPECT_EQ(HOST_GetU16(reply + 2), 20);
        std::string text(reinterpret_cast<const char *>(reply + 4));
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
        EXPECT_FALSE(RDC_IsConnected());
    }
}
