// The remote-control ports' requests reach the main loop's queue through the operating-system
// driver's poll: ports configured in config.qvx, started by the driver table, real clients on the
// loopback address written from the wire tables.
#include "remote/services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/config.h"
#include "host/drivers/nettcp.h"
#include "host/drivers/port.h"
#include "host/drivers/tests/netpeer.h"
#include "host/drivertable.h"
#include "host/os/fs.h"
#include "host/os/sockets.h"
#include "host/osdriver.h"
#include "testing/drivers.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const std::uint8_t kMagic[8] = {'Q', 'U', 'O', 'R', 'V', 'E', 'X', 0};

void Put16(Bytes &b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

Bytes Control(std::uint8_t type, unsigned sequence, std::uint16_t clientPort = 0) {
    Bytes b(16, 0);
    b[0] = type;
    b[1] = 1;
    Put16(b, 2, sequence);
    Put16(b, 4, clientPort);
    Put16(b, 6, clientPort);
    std::memcpy(&b[8], kMagic, 8);
    return b;
}

Bytes Data(unsigned sequence, const std::string &payload, bool more) {
    Bytes b;
    b.reserve(4 + payload.size()); // growing by the insert trips GCC 12's array-bounds check
    b = {0x11, static_cast<std::uint8_t>(more), 0, 0};
    Put16(b, 2, sequence);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// A remote-control client on UDP.
struct UdpClient {
    int socket = OS_SocketCreate(4, false);
    std::uint16_t port = 0;
    UdpClient() {
        OS_SocketBind(socket, OS_Ipv4Address(0x7F000001, 0));
        port = static_cast<std::uint16_t>(OS_SocketLocalPort(socket));
    }
    ~UdpClient() { OS_SocketClose(socket); }
    void Send(const Bytes &b, int to) const {
        OS_SocketSendTo(socket, b.data(), b.size(), OS_Ipv4Address(0x7F000001, to));
    }
    Bytes Receive(int waitMs = 2000) const {
        if (OS_SocketWaitReadable(socket, waitMs * 1000LL) != 1)
            return {};
        Bytes b(20000);
        long n = OS_SocketReceiveFrom(socket, b.data(), b.size(), nullptr);
        b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return b;
    }
    bool Handshake(int to, unsigned sequence) const {
        Bytes connect = Control(0x03, 0, port);
        connect.resize(64, 0);
        Send(connect, to);
        Bytes answer = Receive();
        if (answer.size() < 16 || answer[0] != 0x13)
            return false;
        Send(Control(0x02, sequence), to);
        Bytes sync = Receive();
        if (sync.size() != 16 || sync[0] != 0x12)
            return false;
        Send(Control(0x22, 0), to);
        return true;
    }
};

int FreeUdpPort() {
    int s = OS_SocketCreate(4, false);
    OS_SocketBind(s, OS_Ipv4Address(0x7F000001, 0));
    int port = OS_SocketLocalPort(s);
    OS_SocketClose(s);
    return port;
}

// Fetches until the condition holds (three seconds at most).
bool FetchUntil(const std::function<bool()> &done) {
    auto end = Clock::now() + std::chrono::seconds(3);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        RCL_TurnPrepare();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class RemoteQueue : public QvxDriversTest {
protected:
    void Start(const std::string &config) { ASSERT_EQ(StartDrivers(config), ""); }
    static Bytes OsRequest(int code, const Bytes &payload) {
        Bytes request(payload.size() + 4);
        HOST_BuildDriverRequest(request.data(), HDRV_SLOT_OS, code, payload.data(), payload.size());
        const std::uint8_t *reply = HOST_SendDriverRequest(request.data());
        return Bytes(reply + 2, reply + 2 + HOST_GetU16(reply));
    }
};

TEST_F(RemoteQueue, UdpClientRequestsReachTheQueueOnceAndNotificationsReachTheClient) {
    int wire = FreeUdpPort();
    Start("RCL=NETASSIST\nPROTOCOL=UDP\nPORT=" + std::to_string(wire) + "\n");
    ASSERT_EQ(PORT_Kind(0), PORT_KIND_RCL);

    // Before the main loop runs the ports are not polled: nothing connects.
    UdpClient client;
    client.Send(Control(0x03, 0, client.port), wire);
    RCL_FetchRequests();
    EXPECT_FALSE(PORT_Connected(0));
    EXPECT_TRUE(client.Receive(100).empty());

    HOST_SendHostFlags(HOST_FLAG_SYSTEM_STARTED | HOST_FLAG_MAIN_LOOP);
    bool handshake = false;
    std::thread peer([&] { handshake = client.Handshake(wire, 7); });
    bool connected = FetchUntil([] { return PORT_Connected(0); });
    peer.join();
    ASSERT_TRUE(connected && handshake);

    // A request in two chunks arrives as one message; the loop sees it pending.
    client.Send(Data(7, "Data.dump ", true), wire);
    client.Send(Data(8, "0x1000", false), wire);
    ASSERT_TRUE(FetchUntil([] { return RCL_Pending(); }));
    const RclRequestQueue &queue = RCL_RequestQueue();
    EXPECT_EQ(std::string(queue.bytes, queue.bytes + queue.fill), "Data.dump 0x1000");

    // Serving empties the queue; the same request never comes back.
    RCL_ServeRequests(1);
    EXPECT_FALSE(RCL_Pending());
    ASSERT_EQ(RCL_ServedRequests().size(), 1u);
    for (int i = 0; i < 5; ++i)
        RCL_FetchRequests();
    EXPECT_FALSE(RCL_Pending());

    // Request 36 sends a notification with its data; a length beyond the data sends it alone.
    Bytes notify{0, 5, 3, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(OsRequest(HOSREQ_NotifyRemote, notify), (Bytes{255, 0, 0, 0}));
    Bytes packet = client.Receive();
    ASSERT_EQ(packet.size(), 19u);
    EXPECT_EQ(packet[0], 6);
    EXPECT_EQ(packet[1], 5);
    EXPECT_EQ(std::memcmp(&packet[8], kMagic, 8), 0);
    EXPECT_EQ(std::string(packet.begin() + 16, packet.end()), "abc");
    notify[2] = 200;
    OsRequest(HOSREQ_NotifyRemote, notify);
    EXPECT_EQ(client.Receive().size(), 16u);
}

TEST_F(RemoteQueue, StreamClientRequestsAreTaggedAndAnsweredThroughTheTcpPortRequest) {
    Start("RCL=NETTCP\nPORT=0\n");
    HOST_SendHostFlags(HOST_FLAG_MAIN_LOOP);
    int instance = NETTCP_InstanceForPortRecord(0);
    ASSERT_GE(instance, 0);
    netpeer::Peer client = netpeer::Peer::Connect(NETTCP_ListenPort(instance));
    ASSERT_GE(client.fd, 0);
    Bytes hello(12, 0);
    hello[4] = 1;
    client.Send(netpeer::Frame(1, hello));
    ASSERT_TRUE(FetchUntil([&] { return client.ReadFrame(10).first == 2; }));

    client.Send(netpeer::Frame(16, netpeer::Bytes("PRINT 1")));
    ASSERT_TRUE(FetchUntil([] { return RCL_Pending(); }));
    const Bytes entry(RCL_RequestQueue().bytes, RCL_RequestQueue().bytes + RCL_RequestQueue().fill);
    ASSERT_EQ(entry.size(), 6u + 7u);
    EXPECT_EQ(entry[0] | entry[1] << 8, 0x77FF);
    int record = (entry[2] | entry[3] << 8) - 16;
    EXPECT_EQ(entry[5], record);
    EXPECT_EQ(std::string(entry.begin() + 6, entry.end()), "PRINT 1");
    RCL_ServeRequests(1);

    // The answer goes back on the client's connection; an unknown record answers nothing.
    Bytes answer{9, static_cast<std::uint8_t>(record), 0, 'o', 'k'};
    EXPECT_EQ(OsRequest(HOSREQ_TcpPort, answer), (Bytes{4, 0, 255}));
    auto [kind, payload] = client.ReadFrame();
    EXPECT_EQ(kind, 17);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "ok");
    answer[1] = 15;
    EXPECT_TRUE(OsRequest(HOSREQ_TcpPort, answer).empty());
    EXPECT_EQ(OsRequest(HOSREQ_TcpPort, {0x0D, 0}), (Bytes{1, 0}));
}

} // namespace
