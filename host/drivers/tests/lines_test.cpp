#include "host/drivers/lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/drivers/tests/netpeer.h"
#include "host/drivertable.h"
#include "host/os/serial.h"

using netpeer::Peer;

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLe16(Bytes &b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(Bytes &b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// {code, index, _, _, 16-bit write count at 6, 16-bit read count at 8, data at 10}
Bytes Exchange(std::uint8_t code, int index, const Bytes &data, std::uint16_t readCount,
               int claimedWrite = -1) {
    // Room for the whole message first: growing a 10-byte vector by an insert trips GCC 12's
    // array-bounds check.
    Bytes b;
    b.reserve(10 + data.size());
    b.resize(10);
    b[0] = code;
    b[1] = static_cast<std::uint8_t>(index);
    PutLe16(
        b, 6,
        static_cast<std::uint16_t>(claimedWrite < 0 ? data.size() : static_cast<std::size_t>(claimedWrite)));
    PutLe16(b, 8, readCount);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes SerialOpen(const std::string &name, std::uint32_t baud = 115200) {
    Bytes b(10);
    b[0] = HLINE_SERIAL_OPEN;
    PutLe32(b, 2, baud);
    b[6] = 8;
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    return b;
}

Bytes WithPort(std::uint8_t code, std::uint32_t port, const std::string &host = "") {
    Bytes b(host.empty() ? 6 : 10);
    b[0] = code;
    PutLe32(b, 2, port);
    if (!host.empty()) {
        b.insert(b.end(), host.begin(), host.end());
        b.push_back(0);
    }
    return b;
}

struct Pty {
    int master = -1;
    char name[128] = "";
    Pty() { OS_PtyOpen(&master, name, sizeof name); }
    ~Pty() { OS_SerialClose(master); }
    Bytes Read(std::size_t n) const {
        Bytes out;
        for (int i = 0; i < 100 && out.size() < n; ++i) {
            std::uint8_t b[256];
            long got = OS_SerialRead(master, b, std::min(sizeof b, n - out.size()));
            if (got > 0)
                out.insert(out.end(), b, b + got);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }
};

class Lines : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        HOST_ResetLines();
    }
    void TearDown() override { HOST_ResetLines(); }
    // The reply {16-bit length, payload}: the payload.
    Bytes Serve(const Bytes &request) {
        Bytes reply(HOST_DRIVER_BLOCK_BYTES);
        HOST_LineService(request.data(), request.size(), reply.data());
        return Bytes(reply.begin() + 2, reply.begin() + 2 + HOST_GetU16(reply.data()));
    }
    // The index an open or connect gave ({index, 0}), 0 for none.
    int Opened(const Bytes &request) {
        Bytes r = Serve(request);
        return r.size() == 2 && r[1] == 0 ? r[0] : 0;
    }
    // An exchange reply {index, 0, 16-bit 0x1000, data}: the data.
    static Bytes ExchangeData(const Bytes &r) {
        EXPECT_GE(r.size(), 4u);
        if (r.size() < 4)
            return {};
        EXPECT_EQ(HOST_GetU16(r.data() + 2), 0x1000);
        return Bytes(r.begin() + 4, r.end());
    }
};

} // namespace

TEST(LineNames, SerialDeviceNames) {
    struct Case {
        const char *name, *device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"}, {"COM9", "/dev/ttyS8"}, {"COM12", "/dev/ttyS11"},        {"COM0", "COM0"},
        {"COM123", "COM123"},   {"COM", "COM"},         {"/dev/ttyUSB0", "/dev/ttyUSB0"}};
    for (const Case &c : cases)
        EXPECT_EQ(HOST_SerialDeviceName(c.name), c.device) << c.name;
}

TEST_F(Lines, SerialTransferIsBinaryBothWays) {
    Pty pty;
    ASSERT_GE(pty.master, 0) << "no pseudo terminal";
    int index = Opened(SerialOpen(pty.name));
    ASSERT_EQ(index, 1);
    // Line ends, interrupt and flow-control characters pass untouched.
    Bytes out = {'h', 'i', 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x00, 0xFF};
    EXPECT_EQ(ExchangeData(Serve(Exchange(HLINE_SERIAL_TRANSFER, index, out, 0))), Bytes{});
    EXPECT_EQ(pty.Read(out.size()), out);

    Bytes in = {0x0D, 0x0A, 0x7F, 0x04, 'o', 'k'};
    ASSERT_EQ(OS_SerialWrite(pty.master, in.data(), in.size(), 1000), static_cast<long>(in.size()));
    Bytes got;
    for (int i = 0; i < 100 && got.size() < in.size(); ++i) {
        Bytes part = ExchangeData(Serve(Exchange(HLINE_SERIAL_TRANSFER, index, {}, 100)));
        got.insert(got.end(), part.begin(), part.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, in);
    // The read count limits what one transfer returns.
    ASSERT_EQ(OS_SerialWrite(pty.master, "abcdef", 6, 1000), 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ExchangeData(Serve(Exchange(HLINE_SERIAL_TRANSFER, index, {}, 4))), netpeer::Bytes("abcd"));

    EXPECT_EQ(Serve(Bytes{HLINE_SERIAL_CLOSE, static_cast<std::uint8_t>(index)}), (Bytes{1, 0}));
    EXPECT_TRUE(Serve(Exchange(HLINE_SERIAL_TRANSFER, index, {}, 4)).empty());
}

TEST_F(Lines, SerialOpenRefusals) {
    std::string plain = std::string(::testing::TempDir()) + "/not-a-tty";
    std::ofstream(plain) << "keep";
    Pty pty;
    struct Case {
        const char *name;
        Bytes request;
    } cases[] = {
        {"regular file", SerialOpen(plain)},
        {"missing device", SerialOpen("/dev/no-such-tty")},
        {"unsupported baud rate", SerialOpen(pty.name, 12345)},
        {"truncated request", Bytes{HLINE_SERIAL_OPEN, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(Serve(c.request).empty()) << c.name;
    std::ifstream in(plain);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

TEST_F(Lines, NineSerialPortsAtMostAndFreedIndexesAreReused) {
    std::vector<std::unique_ptr<Pty>> ptys;
    for (int i = 0; i < HOST_LINE_SLOTS + 1; ++i) {
        ptys.push_back(std::make_unique<Pty>());
        if (ptys.back()->master < 0)
            GTEST_SKIP() << "not enough pseudo terminals";
    }
    for (int i = 0; i < HOST_LINE_SLOTS; ++i)
        EXPECT_EQ(Opened(SerialOpen(ptys[static_cast<std::size_t>(i)]->name)), i + 1);
    EXPECT_TRUE(Serve(SerialOpen(ptys.back()->name)).empty());
    Serve(Bytes{HLINE_SERIAL_CLOSE, 4});
    EXPECT_EQ(Opened(SerialOpen(ptys.back()->name)), 4);
}

TEST_F(Lines, BadIndexesAndCountsGetNoReply) {
    Pty pty;
    int index = Opened(SerialOpen(pty.name));
    ASSERT_EQ(index, 1);
    struct Case {
        const char *name;
        Bytes request;
    } cases[] = {
        {"index 0", Exchange(HLINE_SERIAL_TRANSFER, 0, {}, 4)},
        {"index 10", Exchange(HLINE_SERIAL_TRANSFER, 10, {}, 4)},
        {"index not open", Exchange(HLINE_SERIAL_TRANSFER, 2, {}, 4)},
        {"write count beyond the request", Exchange(HLINE_SERIAL_TRANSFER, index, {'a'}, 4, 500)},
        {"header cut short", Bytes{HLINE_SERIAL_TRANSFER, 1, 0, 0, 5}},
        {"closing a free connection", Bytes{HLINE_TCP_CLOSE, 3}},
        {"accept on a free listener", Bytes{HLINE_LISTEN_ACCEPT, 1}},
        {"unknown sub-code", Bytes{0x30, 1}},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(Serve(c.request).empty()) << c.name;
    EXPECT_TRUE(pty.Read(1).empty());
}

TEST_F(Lines, OutgoingTcpConnection) {
    int port = 0;
    Peer server = Peer::Listen(&port);
    int index = Opened(WithPort(HLINE_TCP_CONNECT, static_cast<std::uint32_t>(port), "127.0.0.1"));
    ASSERT_EQ(index, 1);
    EXPECT_EQ(HOST_SocketCount(), 1);
    Peer peer(OS_SocketAccept(server.fd, nullptr));

    EXPECT_EQ(ExchangeData(Serve(Exchange(HLINE_TCP_EXCHANGE, index, netpeer::Bytes("query"), 0))), Bytes{});
    EXPECT_EQ(peer.Read(5), netpeer::Bytes("query"));
    // Nothing waiting: a reply without data, at once.
    EXPECT_EQ(ExchangeData(Serve(Exchange(HLINE_TCP_EXCHANGE, index, {}, 64))), Bytes{});
    peer.Send(netpeer::Bytes("answer"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ExchangeData(Serve(Exchange(HLINE_TCP_EXCHANGE, index, {}, 64))), netpeer::Bytes("answer"));

    EXPECT_EQ(Serve(Bytes{HLINE_TCP_CLOSE, static_cast<std::uint8_t>(index)}), (Bytes{1, 0}));
    EXPECT_TRUE(peer.SeesClose());
    EXPECT_EQ(HOST_SocketCount(), 0);

    int closedPort = 0;
    { Peer gone = Peer::Listen(&closedPort); }
    EXPECT_TRUE(
        Serve(WithPort(HLINE_TCP_CONNECT, static_cast<std::uint32_t>(closedPort), "127.0.0.1")).empty());
}

TEST_F(Lines, NineConnectionsAtMost) {
    int port = 0;
    Peer server = Peer::Listen(&port);
    for (int i = 1; i <= HOST_LINE_SLOTS; ++i)
        EXPECT_EQ(Opened(WithPort(HLINE_TCP_CONNECT, static_cast<std::uint32_t>(port), "127.0.0.1")), i);
    EXPECT_TRUE(Serve(WithPort(HLINE_TCP_CONNECT, static_cast<std::uint32_t>(port), "127.0.0.1")).empty());
}

TEST_F(Lines, ListenerServesOneClient) {
    int index = Opened(WithPort(HLINE_LISTEN_OPEN, 0));
    ASSERT_EQ(index, 1);
    std::uint8_t i = static_cast<std::uint8_t>(index);
    EXPECT_TRUE(Serve(Bytes{HLINE_LISTEN_ACCEPT, i}).empty()); // nobody there yet

    Peer client = Peer::Connect(HOST_LineListenPort(index));
    ASSERT_GE(client.fd, 0);
    Bytes accepted;
    for (int t = 0; t < 100 && accepted.empty(); ++t)
        accepted = Serve(Bytes{HLINE_LISTEN_ACCEPT, i});
    ASSERT_GT(accepted.size(), 2u);
    EXPECT_EQ(HOST_GetU16(accepted.data()), 1);
    std::string text(reinterpret_cast<const char *>(accepted.data() + 2));
    EXPECT_NE(text.find(" (127.0.0.1)"), std::string::npos) << text;
    EXPECT_TRUE(Serve(Bytes{HLINE_LISTEN_ACCEPT, i}).empty()); // one client at a time

    Bytes receive = {HLINE_LISTEN_RECEIVE, i, 64, 0};
    EXPECT_EQ(Serve(receive), (Bytes{i, 0}));
    client.Send(netpeer::Bytes("ping"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Serve(receive), (Bytes{i, 0, 'p', 'i', 'n', 'g'}));

    Bytes send = {HLINE_LISTEN_SEND, i, 4, 0, 'p', 'o', 'n', 'g'};
    EXPECT_EQ(Serve(send), (Bytes{i, 0}));
    EXPECT_EQ(client.Read(4), netpeer::Bytes("pong"));
    Bytes lying = {HLINE_LISTEN_SEND, i, 200, 0, 'x'};
    EXPECT_TRUE(Serve(lying).empty());

    OS_SocketShutdown(client.fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Serve(receive), (Bytes{i, 1}));

    // Closing frees the index for the next listen.
    EXPECT_EQ(Serve(Bytes{HLINE_LISTEN_CLOSE, i}), (Bytes{i, 0}));
    EXPECT_EQ(HOST_LineListenPort(index), -1);
    EXPECT_EQ(Opened(WithPort(HLINE_LISTEN_OPEN, 0)), index);
}
