#include "host/drivers/nettcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "host/drivers/tcpip.h"
#include "host/drivers/tests/netpeer.h"
#include "host/drivertable.h"

using netpeer::Frame;
using netpeer::Peer;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hello(std::uint32_t second = 1, std::size_t size = 12) {
    Bytes b(size);
    if (size >= 8)
        b[4] = static_cast<std::uint8_t>(second);
    return b;
}

struct PollEntry {
    std::uint16_t tag, recordTag, slotAndRecord;
    Bytes rest;
};

class NetTcp : public ::testing::Test {
protected:
    void SetUp() override {
        NETTCP_Reset();
        HOST_ResetDriverTable();
    }
    void TearDown() override {
        NETTCP_Reset();
        HOST_ResetDriverTable();
    }

    // A slot as an "RCL=NETTCP" or "RCL2=NETTCP" section leaves it.
    int AddSlot(const char *name, HostWord portRecord) {
        int slot = HOST_FindFreeDriverSlot();
        *HOST_GetDriverSlot(slot) = {NETTCP_HostDriver, name, portRecord};
        return slot;
    }

    Bytes Request(int slot, int code, const void *payload = nullptr, std::size_t n = 0) {
        Bytes request(n + 4);
        HOST_BuildDriverRequest(request.data(), slot, code, payload, n);
        const std::uint8_t *reply = HOST_SendDriverRequest(request.data());
        return Bytes(reply + 2, reply + 2 + HOST_GetU16(reply));
    }
    Bytes Config(int slot, const std::string &line) {
        return Request(slot, HDRV_ConfigLine, line.c_str(), line.size() + 1);
    }

    // Configures an ephemeral port, starts the slot and returns the port it listens on.
    int Start(int slot, const char *maxLine = nullptr) {
        EXPECT_TRUE(Config(slot, "PORT=0").empty());
        if (maxLine) {
            EXPECT_TRUE(Config(slot, maxLine).empty());
        }
        Bytes reply = Request(slot, HDRV_Init);
        EXPECT_TRUE(reply.empty()) << std::string(reply.begin(), reply.end());
        return NETTCP_ListenPort(NETTCP_InstanceForSlot(slot));
    }

    // One poll of all instances; the entries behind the initial {4, 0xFFFF, 0xFFFF}.
    Bytes Poll() {
        reply_.assign(HOST_DRIVER_BLOCK_BYTES, 0);
        HOST_PutU16(reply_.data(), 4);
        HOST_PutU16(reply_.data() + 2, 0xFFFF);
        HOST_PutU16(reply_.data() + 4, 0xFFFF);
        NETTCP_RequestPollAll();
        NETTCP_PollAll(reply_.data());
        std::size_t length = HOST_GetU16(reply_.data());
        return Bytes(reply_.begin() + 6, reply_.begin() + 2 + static_cast<long>(length));
    }
    // Polls until an entry comes (at most about 2 s).
    Bytes PollForEntry() {
        for (int i = 0; i < 200; ++i) {
            Bytes entry = Poll();
            if (!entry.empty())
                return entry;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    // Polls until the instance counts n connections.
    void PollForConnections(int slot, std::uint8_t portRecord, int n) {
        for (int i = 0; i < 200 && Connections(slot, portRecord) != n; ++i) {
            Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(Connections(slot, portRecord), n);
    }
    int Connections(int slot, std::uint8_t portRecord) {
        Bytes r = Request(slot, NETTCP_REQ_CONNECTIONS, &portRecord, 1);
        return r.size() == 2 ? HOST_GetU16(r.data()) : -1;
    }
    static PollEntry Entry(const Bytes &b) {
        PollEntry e{};
        if (b.size() >= 6) {
            e.tag = HOST_GetU16(b.data());
            e.recordTag = HOST_GetU16(b.data() + 2);
            e.slotAndRecord = HOST_GetU16(b.data() + 4);
            e.rest.assign(b.begin() + 6, b.end());
        }
        return e;
    }
    // Connects a client and has it greeted; returns its connection record number.
    int Greet(int slot, const Peer &client) {
        client.Send(Frame(NETTCP_KIND_HELLO, Hello()));
        for (int i = 0; i < 100; ++i) {
            Poll();
            if (OS_SocketWaitReadable(client.fd, 10000) > 0)
                break;
        }
        auto [kind, body] = client.ReadFrame();
        EXPECT_EQ(kind, NETTCP_KIND_HELLO_ANSWER);
        EXPECT_EQ(body.size(), 32u);
        if (body.size() == 32) {
            EXPECT_EQ(netpeer::Le32(body.data()), 0x01000000u);
            EXPECT_EQ(netpeer::Le32(body.data() + 4), 1u);
            EXPECT_EQ(netpeer::Le32(body.data() + 8), 0x01000000u);
        }
        client.Send(Frame(NETTCP_KIND_REQUEST, netpeer::Bytes("?")));
        PollEntry e = Entry(PollForEntry());
        EXPECT_EQ(e.slotAndRecord & 0xFF, slot);
        return e.slotAndRecord >> 8;
    }

    Bytes reply_;
};

std::string Text(const Bytes &b, std::size_t skip) {
    if (b.size() <= skip)
        return {};
    return std::string(reinterpret_cast<const char *>(b.data() + skip),
                       strnlen(reinterpret_cast<const char *>(b.data() + skip), b.size() - skip));
}

} // namespace

TEST_F(NetTcp, ConfigurationLines) {
    int slot = AddSlot("RCL", 0);
    struct Case {
        const char *line;
        const char *error; // null = accepted
    } cases[] = {
        {"PORT=0x4E21", nullptr},
        {"PORT=1_024", nullptr},
        {"PORT=12z", "NETTCP config error"},
        {"PORT=", "NETTCP config error"},
        {"PORT=70000", "NETTCP config error"},
        {"MAXCONNECTIONS=9", "NETTCP config error. Only 8 connections maximum"},
        {"MAXCONNECTIONS=-1", "NETTCP config error. MAXCONNECTIONS must be positive"},
        {"MAXCONNECTIONS=0x4", nullptr},
        {"TIMEOUT=5", nullptr},
        {"ADDRESS=127.0.0.1", nullptr},
        {"ADDRESS=localhost", "NETTCP config error"},
    };
    for (const Case &c : cases) {
        Bytes reply = Config(slot, c.line);
        if (!c.error) {
            EXPECT_TRUE(reply.empty()) << c.line;
        } else {
            ASSERT_GE(reply.size(), 2u) << c.line;
            EXPECT_EQ(HOST_GetU16(reply.data()), 21) << c.line;
            EXPECT_EQ(Text(reply, 2), c.error) << c.line;
        }
    }
    std::uint8_t record = 0;
    Bytes port = Request(slot, NETTCP_REQ_PORT, &record, 1);
    ASSERT_EQ(port.size(), 2u);
    EXPECT_EQ(HOST_GetU16(port.data()), 1024);
}

TEST_F(NetTcp, ListensOnBothLoopbackAddresses) {
    {
        Peer probe(OS_SocketCreate(6, true));
        if (probe.fd < 0)
            GTEST_SKIP() << "no IPv6 on this host";
    }
    int slot = AddSlot("RCL", 0);
    int port = Start(slot);
    Peer v6 = Peer::Connect(port, 6);
    if (v6.fd < 0)
        GTEST_SKIP() << "::1 is not configured on this host";
    Peer v4 = Peer::Connect(port, 4);
    ASSERT_GE(v4.fd, 0);
    PollForConnections(slot, 0, 2);
    Greet(slot, v6);

    // A configured address is the only one listened on.
    int other = AddSlot("RCL", 1);
    EXPECT_TRUE(Config(other, "ADDRESS=127.0.0.1").empty());
    int otherPort = Start(other);
    EXPECT_LT(Peer::Connect(otherPort, 6).fd, 0);
    EXPECT_GE(Peer::Connect(otherPort, 4).fd, 0);
}

TEST_F(NetTcp, InformationRecordNamesTheProtocol) {
    struct Case {
        const char *section, *name;
    } cases[] = {{"RCL", "NETTCP-RCL"}, {"RCL2", "NETTCP-RCL2"}, {"OTHER", "NETTCP-UNKNW"}};
    HostWord record = 0;
    for (const Case &c : cases) {
        int slot = AddSlot(c.section, record++);
        Start(slot);
        Bytes info = Request(slot, HDRV_Describe);
        ASSERT_EQ(info.size(), 64u) << c.section;
        EXPECT_EQ(info[0], '8');
        EXPECT_EQ(info[1], 0x10);
        EXPECT_EQ(info[2], 0x10);
        EXPECT_EQ(Text(info, 3), c.name);
    }
}

TEST_F(NetTcp, RemoteControlSessionOverTheStream) {
    int slot = AddSlot("RCL", 3);
    Peer client = Peer::Connect(Start(slot));
    ASSERT_GE(client.fd, 0);
    int record = Greet(slot, client);

    client.Send(Frame(NETTCP_KIND_REQUEST, netpeer::Bytes("PRINT 42")));
    PollEntry e = Entry(PollForEntry());
    EXPECT_EQ(e.tag, 0x77FF);
    EXPECT_EQ(e.recordTag, (record + 16) & 0xFF);
    EXPECT_EQ(e.slotAndRecord, slot | record << 8);
    EXPECT_EQ(std::string(e.rest.begin(), e.rest.end()), "PRINT 42");

    // The answer: {record, one further byte, data} goes out as kind 17.
    Bytes answer = {static_cast<std::uint8_t>(record), 0, 'o', 'k'};
    Bytes reply = Request(slot, NETTCP_REQ_ANSWER, answer.data(), answer.size());
    ASSERT_EQ(reply.size(), 3u);
    EXPECT_EQ(HOST_GetU16(reply.data()), 4);
    EXPECT_EQ(reply[2], 255);
    EXPECT_TRUE(NETTCP_PollRequested(NETTCP_InstanceForSlot(slot)));
    auto [kind, body] = client.ReadFrame();
    EXPECT_EQ(kind, NETTCP_KIND_ANSWER);
    EXPECT_EQ(std::string(body.begin(), body.end()), "ok");

    // A notification: {6, code, 6 zero bytes, "QUORVEX", NUL} and the data behind it.
    Bytes notify = {static_cast<std::uint8_t>(record), 0x21, 3, 0, 0, 0, 'a', 'b', 'c'};
    Request(slot, NETTCP_REQ_NOTIFY, notify.data(), notify.size());
    std::tie(kind, body) = client.ReadFrame();
    EXPECT_EQ(kind, NETTCP_KIND_NOTIFY);
    Bytes expected = {6, 0x21, 0, 0, 0, 0, 0, 0, 'Q', 'U', 'O', 'R', 'V', 'E', 'X', 0, 'a', 'b', 'c'};
    EXPECT_EQ(body, expected);
    // A length the request does not hold sends the notification alone.
    notify[2] = 200;
    Request(slot, NETTCP_REQ_NOTIFY, notify.data(), notify.size());
    std::tie(kind, body) = client.ReadFrame();
    EXPECT_EQ(body.size(), 16u);

    EXPECT_EQ(Connections(slot, 3), 1);
    std::uint8_t portRecord = 3;
    EXPECT_EQ(HOST_GetU16(Request(slot, NETTCP_REQ_PORT, &portRecord, 1).data()), 0); // "PORT=0"
}

TEST_F(NetTcp, MisbehavingClientsAreDroppedWhileOthersAreServed) {
    int slot = AddSlot("RCL", 0);
    int port = Start(slot);
    Peer good = Peer::Connect(port);
    int goodRecord = Greet(slot, good);
    struct Case {
        const char *name;
        Bytes wire;
    } cases[] = {
        {"short hello", Frame(NETTCP_KIND_HELLO, Hello(1, 8))},
        {"hello of another version", Frame(NETTCP_KIND_HELLO, Hello(2))},
        {"unknown kind", Frame(5, netpeer::Bytes("x"))},
        {"oversized length", Frame(NETTCP_KIND_REQUEST, {}, 16633)},
        {"kind 0", Frame(0, netpeer::Bytes("x"))},
    };
    for (const Case &c : cases) {
        Peer bad = Peer::Connect(port);
        PollForConnections(slot, 0, 2);
        bad.Send(c.wire);
        for (int i = 0; i < 100 && Connections(slot, 0) != 1; ++i) {
            EXPECT_TRUE(Poll().empty()) << c.name;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(bad.SeesClose()) << c.name;
        good.Send(Frame(NETTCP_KIND_REQUEST, netpeer::Bytes(c.name)));
        PollEntry e = Entry(PollForEntry());
        EXPECT_EQ(e.slotAndRecord >> 8, goodRecord) << c.name;
        EXPECT_EQ(std::string(e.rest.begin(), e.rest.end()), c.name);
    }
}

TEST_F(NetTcp, SilentAndFloodingPeersNeitherBlockNorLoseRequests) {
    int slot = AddSlot("RCL", 0);
    int port = Start(slot);
    Peer silent = Peer::Connect(port);
    Peer flood = Peer::Connect(port);
    PollForConnections(slot, 0, 2);
    Greet(slot, flood);
    constexpr int kRequests = 30;
    Bytes wire;
    for (int i = 0; i < kRequests; ++i) {
        Bytes f = Frame(NETTCP_KIND_REQUEST, netpeer::Bytes("request " + std::to_string(i)));
        wire.insert(wire.end(), f.begin(), f.end());
    }
    flood.Send(wire);
    for (int i = 0; i < kRequests; ++i) {
        auto start = std::chrono::steady_clock::now();
        PollEntry e = Entry(PollForEntry());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(std::string(e.rest.begin(), e.rest.end()), "request " + std::to_string(i));
    }
    EXPECT_TRUE(Poll().empty());
    EXPECT_EQ(Connections(slot, 0), 2);
}

TEST_F(NetTcp, ConnectionLimitAndReconnect) {
    int slot = AddSlot("RCL", 0);
    int port = Start(slot, "MAXCONNECTIONS=1");
    auto first = std::make_unique<Peer>(Peer::Connect(port));
    PollForConnections(slot, 0, 1);
    Peer second = Peer::Connect(port);
    for (int i = 0; i < 5; ++i)
        Poll();
    EXPECT_TRUE(second.SeesClose());
    EXPECT_EQ(Connections(slot, 0), 1);
    // The first leaves; its record is reused by the next client.
    first.reset();
    PollForConnections(slot, 0, 0);
    Peer third = Peer::Connect(port);
    PollForConnections(slot, 0, 1);
    Greet(slot, third);
}

TEST_F(NetTcp, SecondProtocolCarriesLengthsAndAnswersAsKind33) {
    int slot = AddSlot("RCL2", 1);
    Peer client = Peer::Connect(Start(slot));
    client.Send(Frame(7, netpeer::Bytes("any kind passes")));
    PollEntry e = Entry(PollForEntry());
    EXPECT_EQ(e.tag, 0x9000);
    int record = e.slotAndRecord >> 8;
    EXPECT_EQ(e.slotAndRecord & 0xFF, slot);
    EXPECT_EQ(e.recordTag, (record + 16) & 0xFF);
    ASSERT_GE(e.rest.size(), 4u);
    EXPECT_EQ(netpeer::Le32(e.rest.data()), 15u);
    EXPECT_EQ(std::string(e.rest.begin() + 4, e.rest.end()), "any kind passes");

    Bytes answer = {static_cast<std::uint8_t>(record), 0, 0xAA, 0xBB, 'd', 'a', 't', 'a'};
    Request(slot, NETTCP_REQ_ANSWER, answer.data(), answer.size());
    auto [kind, body] = client.ReadFrame();
    EXPECT_EQ(kind, NETTCP_KIND_ANSWER2);
    EXPECT_EQ(std::string(body.begin(), body.end()), "data");
}

TEST_F(NetTcp, AFullPollReplyKeepsTheMessageForTheNextPoll) {
    int slot = AddSlot("RCL2", 0);
    Peer client = Peer::Connect(Start(slot));
    client.Send(Frame(7, netpeer::Pattern(100)));
    std::vector<std::uint8_t> full(HOST_DRIVER_BLOCK_BYTES, 0);
    int instance = NETTCP_InstanceForSlot(slot);
    // Other ports have nearly filled the reply.
    for (int i = 0; i < 200 && !NETTCP_PollRequested(instance); ++i) {
        HOST_PutU16(full.data(), NETTCP_POLL_REPLY_LIMIT - 50);
        NETTCP_RequestPoll(instance);
        NETTCP_Poll(instance, full.data());
        ASSERT_EQ(HOST_GetU16(full.data()), NETTCP_POLL_REPLY_LIMIT - 50);
        if (!NETTCP_PollRequested(instance))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(NETTCP_PollRequested(instance));
    PollEntry e = Entry(PollForEntry());
    ASSERT_EQ(e.rest.size(), 104u);
    EXPECT_EQ(Bytes(e.rest.begin() + 4, e.rest.end()), netpeer::Pattern(100));
}

TEST_F(NetTcp, TwoPortsAtOnce) {
    int slotA = AddSlot("RCL", 0), slotB = AddSlot("RCL", 1);
    int portA = Start(slotA), portB = Start(slotB);
    ASSERT_NE(portA, portB);
    Peer a = Peer::Connect(portA), b = Peer::Connect(portB);
    Greet(slotA, a);
    Greet(slotB, b);
    EXPECT_EQ(Connections(slotA, 0), 1);
    EXPECT_EQ(Connections(slotA, 1), 1);
    b.Send(Frame(NETTCP_KIND_REQUEST, netpeer::Bytes("to B")));
    PollEntry e = Entry(PollForEntry());
    EXPECT_EQ(e.slotAndRecord & 0xFF, slotB);
    EXPECT_EQ(std::string(e.rest.begin(), e.rest.end()), "to B");
    // Stopping one port leaves the other serving.
    Request(slotA, HDRV_Stop);
    EXPECT_TRUE(a.SeesClose());
    b.Send(Frame(NETTCP_KIND_REQUEST, netpeer::Bytes("still B")));
    e = Entry(PollForEntry());
    EXPECT_EQ(std::string(e.rest.begin(), e.rest.end()), "still B");
}

TEST_F(NetTcp, StartFailsWithTheSystemText) {
    int slotA = AddSlot("RCL", 0), slotB = AddSlot("RCL", 1);
    int port = Start(slotA);
    Config(slotB, "PORT=" + std::to_string(port));
    Bytes reply = Request(slotB, HDRV_Init);
    EXPECT_EQ(Text(reply, 0).rfind("Can't open TCP listen socket.\nDetails: ", 0), 0u) << Text(reply, 0);
    EXPECT_GT(Text(reply, 0).size(), std::strlen("Can't open TCP listen socket.\nDetails: "));
}
