// The remote request queue and the replies: the request forms against a recording fake of the
// operating-system driver, and real TCP clients posting concurrently through the NETTCP driver.
#include "win/remotequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cmd/par/addrutil.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "emu/log.h"
#include "host/config.h"
#include "host/drivers/nettcp.h"
#include "host/drivers/port.h"
#include "host/drivers/tests/netpeer.h"
#include "host/drivertable.h"
#include "host/messages.h"
#include "host/os/fs.h"
#include "host/osdriver.h"
#include "remote/services.h"
#include "testing/drivers.h"
#include "testing/logcapture.h"
#include "win/message.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Request {
    int slot;
    int code;
    Bytes payload;
};

// What the fake drivers saw, and the payload their next answers carry (one per request, else
// empty).
struct FakeState {
    std::vector<Request> requests;
    std::vector<Bytes> answers;
    int slot = 0;
};
FakeState g_fake;

void FakeDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    const std::size_t length = HOST_GetU16(request);
    g_fake.requests.push_back(
        {static_cast<int>(*state), request[2], Bytes(request + 3, request + 2 + length)});
    Bytes answer;
    if (!g_fake.answers.empty()) {
        answer = g_fake.answers.front();
        g_fake.answers.erase(g_fake.answers.begin());
    }
    HOST_SetDriverReply(reply, answer.data(), answer.size());
}

Bytes PollAnswer(const std::string &requests) {
    Bytes b{0xFF, 0xFF, 0xFF, 0xFF};
    b.insert(b.end(), requests.begin(), requests.end());
    return b;
}

std::string QueueText() {
    const RclRequestQueue &q = RCL_Queue();
    return std::string(q.bytes, q.bytes + q.fill);
}

class RemoteRequests : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        RCL_Reset();
        EMU_ResetLog();
        HOST_MessagesReset();
        WIN_ResetMessages();
        g_fake = FakeState{};
        for (int slot : {static_cast<int>(HDRV_SLOT_OS), kChannelSlot}) {
            HostDriverSlot *s = HOST_GetDriverSlot(slot);
            saved_[slot] = *s;
            *s = HostDriverSlot{FakeDriver, "fake", static_cast<HostWord>(slot)};
        }
    }
    void TearDown() override {
        for (auto &[slot, s] : saved_)
            *HOST_GetDriverSlot(slot) = s;
        HOST_ResetDriverTable();
        RCL_Reset();
    }
    static constexpr int kChannelSlot = 14;
    std::map<int, HostDriverSlot> saved_;
    QvxLogCapture log_; // the log's lines
};

TEST_F(RemoteRequests, PollRepliesAppendTheirRequestsAndTooShortOrFullMarkedRepliesAppendNothing) {
    g_fake.answers = {PollAnswer("ab")};
    RCL_PollDriverRequests();
    ASSERT_EQ(g_fake.requests.size(), 1u);
    EXPECT_EQ(g_fake.requests[0].code, RCL_REQ_POLL);
    EXPECT_EQ(g_fake.requests[0].payload, Bytes{0x0D});
    EXPECT_EQ(QueueText(), "ab");

    // Length words of 4 and less carry nothing; 5 carries one byte.
    std::uint8_t reply[16] = {4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 'y'};
    RCL_QueueAppend(reply);
    EXPECT_EQ(QueueText(), "ab");
    reply[0] = 5;
    RCL_QueueAppend(reply);
    EXPECT_EQ(QueueText(), "abx");

    // A reply marked full brings nothing itself: the poll is repeated to take what is waiting.
    g_fake.requests.clear();
    g_fake.answers = {Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x20}, PollAnswer("cd")};
    RCL_PollDriverRequests();
    EXPECT_EQ(g_fake.requests.size(), 2u);
    EXPECT_EQ(QueueText(), "abxcd");

    // The request server takes bytes from the front.
    RCL_QueueConsume(3);
    EXPECT_EQ(QueueText(), "cd");
}

TEST_F(RemoteRequests, TheQueueFillsExactlyAndReportsOverflowWithoutLosingWhatItHad) {
    Bytes reply(4 + 4 + 16383, 'q');
    reply[0] = 0xFF;
    reply[1] = 0x3F; // 16383 request bytes
    HOST_PutU16(reply.data(), static_cast<std::uint16_t>(16383 + 4));
    RCL_QueueAppend(reply.data());
    RCL_QueueAppend(reply.data());
    EXPECT_EQ(RCL_Queue().fill, RCL_QUEUE_BYTES);
    EXPECT_STRNE(WIN_MessageState().text, "#win_queueover");

    std::uint8_t one[8] = {5, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'z'};
    RCL_QueueAppend(one);
    EXPECT_STREQ(WIN_MessageState().text, "#win_queueover");
    EXPECT_EQ(RCL_Queue().fill, RCL_QUEUE_BYTES);
    EXPECT_EQ(RCL_Queue().bytes[RCL_QUEUE_BYTES - 1], 'q');
}

std::vector<std::pair<int, int>> g_events;
void Observe(int event, int who) {
    g_events.emplace_back(event, who);
}

TEST_F(RemoteRequests, RepliesTakeTheFormOfTheClientsConnection) {
    RCL_SetActivityObserver(Observe);
    g_events.clear();
    RCL_Client(6)->protocol = RCL_PROTOCOL_CHANNEL;
    RCL_Client(6)->driverSlot = kChannelSlot;
    RCL_Client(6)->channel = 9;
    for (int c : {0, 5, 6})
        RCL_Client(c)->pendingRequest = 0x0100;
    RCL_ReplyState().currentRequest = 0x0100;

    const char *text = "ok";
    g_fake.answers = {PollAnswer("r1")};
    RCL_SendReply(0, 0x1234, text, 2, 7);
    RCL_SendReply(5, 0x0102, text, 2, 0);
    RCL_SendReply(6, 0x0001, text, 2, 0);
    ASSERT_EQ(g_fake.requests.size(), 3u);
    const struct {
        int slot, code;
        Bytes payload;
    } expected[] = {
        {HDRV_SLOT_OS, RCL_REQ_REPLY_DEFAULT, {0x34, 0x12, 'o', 'k'}},
        {HDRV_SLOT_OS, RCL_REQ_REPLY_CLIENT, {5, 0x02, 0x01, 'o', 'k'}},
        {kChannelSlot, RCL_REQ_CHANNEL_REPLY, {9, 0, 0x01, 0x00, 'o', 'k'}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_fake.requests[i].slot, expected[i].slot);
        EXPECT_EQ(g_fake.requests[i].code, expected[i].code);
        EXPECT_EQ(g_fake.requests[i].payload, expected[i].payload);
    }
    // Requests that arrived while the reply was made are queued at once.
    EXPECT_EQ(QueueText(), "r1");
    for (int c : {0, 5, 6})
        EXPECT_EQ(RCL_Client(c)->pendingRequest, -1);
    EXPECT_EQ(RCL_ReplyState().currentRequest, -1);
    EXPECT_EQ(RCL_ReplyState().payloadBytesSent, 6u);
    EXPECT_EQ(RCL_ReplyState().lastFlag, 0);
    EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{1, 0}, {1, 5}, {1, 6}}));
    // The stand-in of the remote API keeps what was answered.
    ASSERT_EQ(RCL_SentReplies().size(), 3u);
    EXPECT_EQ(RCL_SentReplies()[1].client, 5);
}

TEST_F(RemoteRequests, AnUnknownProtocolSendsNothingButClearsThePendingRequest) {
    RCL_Client(2)->protocol = 1;
    RCL_Client(2)->pendingRequest = 0x0500;
    RCL_SendReply(2, 0, "x", 1, 0);
    EXPECT_TRUE(g_fake.requests.empty());
    EXPECT_EQ(RCL_Client(2)->pendingRequest, -1);
    ASSERT_FALSE(log_.Lines().empty());
    EXPECT_NE(log_.Lines().back().find("ERROR: unknown Protocol"), std::string::npos);
}

TEST_F(RemoteRequests, StatusRepliesCarryThePendingRequestWord) {
    const struct {
        std::int32_t pending;
        Bytes payload;
    } cases[] = {{0x0300, {0xFE, 0x03}}, {-1, {0xFF, 0xFF}}, {0x12FF, {0xFF, 0x12}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pending);
        g_fake.requests.clear();
        RCL_Client(0)->pendingRequest = c.pending;
        RCL_SendStatusReply(0);
        ASSERT_EQ(g_fake.requests.size(), 1u);
        EXPECT_EQ(g_fake.requests[0].code, RCL_REQ_REPLY_DEFAULT);
        EXPECT_EQ(g_fake.requests[0].payload, c.payload);
    }
}

TEST_F(RemoteRequests, TransmitsGoToThePortChannelOrAsPlainTransmits) {
    RCL_SetActivityObserver(Observe);
    g_events.clear();
    *RCL_Channel(3) = {RCL_CHANNEL_PORT, kChannelSlot, 0x42};
    *RCL_Channel(4) = {5, kChannelSlot, 0};
    g_fake.answers = {Bytes{0x07, 0x00}, Bytes{0xFF, 0x00, 0, 0}};

    EXPECT_EQ(RCL_Transmit(3, 0x11, "abc", 3), 7);
    EXPECT_EQ(RCL_Transmit(40, 0x22, "de", 2), 0xFF);
    EXPECT_EQ(RCL_Transmit(4, 0, "f", 1), 3); // kind 5 cannot transmit
    EXPECT_EQ(RCL_Transmit(3, 0, nullptr, 0), -1);
    ASSERT_EQ(g_fake.requests.size(), 3u);
    EXPECT_EQ(g_fake.requests[0].slot, kChannelSlot);
    EXPECT_EQ(g_fake.requests[0].code, RCL_REQ_CHANNEL_TRANSMIT);
    EXPECT_EQ(g_fake.requests[0].payload, (Bytes{0x42, 0x11, 3, 0, 0, 0, 'a', 'b', 'c'}));
    EXPECT_EQ(g_fake.requests[1].slot, HDRV_SLOT_OS);
    EXPECT_EQ(g_fake.requests[1].code, RCL_REQ_TRANSMIT);
    EXPECT_EQ(g_fake.requests[1].payload, (Bytes{40, 0x22, 2, 0, 0, 0, 'd', 'e'}));
    EXPECT_EQ(g_fake.requests[2].payload, (Bytes{0x42, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{2, 40}}));
}

TEST_F(RemoteRequests, TcpServerQueriesAskThePortDriverForPortAndConnections) {
    g_fake.answers = {Bytes{0x20, 0x4E}, Bytes{3, 0}, Bytes{}};
    ParResult port{}, connections{}, none{};
    FCT_RclTcpPort(&port, nullptr);
    FCT_RclTcpConnections(&connections, nullptr);
    FCT_RclTcpPort(&none, nullptr);
    ASSERT_EQ(g_fake.requests.size(), 3u);
    EXPECT_EQ(g_fake.requests[0].code, RCL_REQ_TCP_QUERY);
    EXPECT_EQ(g_fake.requests[0].payload, (Bytes{NETTCP_REQ_PORT, 1, 0, 0}));
    EXPECT_EQ(g_fake.requests[1].payload, (Bytes{NETTCP_REQ_CONNECTIONS, 1, 0, 0}));
    EXPECT_EQ(port.value.type, static_cast<std::uint32_t>(PAR_OP_INTEGER));
    EXPECT_EQ(PAR_IntegerLow64(port.value.i), 20000u);
    EXPECT_EQ(PAR_IntegerLow64(connections.value.i), 3u);
    EXPECT_EQ(PAR_IntegerLow64(none.value.i), 0u);
    // The two functions are reachable by name.
    EXPECT_STREQ(RCL_FunctionTable()[0].name, "RCL.TCP.PORT");
    EXPECT_STREQ(RCL_FunctionTable()[1].name, "RCL.TCP.NrUsedCons");
}

// ---- Concurrent posting through real TCP clients ----

class ConcurrentClients : public QvxDriversTest {
protected:
    bool Start(const std::string &config) { return StartDrivers(config).empty(); }
};

// A request the way the remote API frames it: {class << 8 | length, text}.
Bytes RclMessage(const std::string &text) {
    Bytes b{static_cast<std::uint8_t>(text.size()), 0x02};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

TEST_F(ConcurrentClients, RequestsOfSeveralClientsArriveCompleteInOrderAndRepliesReachTheirSender) {
    ASSERT_TRUE(Start("RCL=NETTCP\nPORT=0\n"));
    HOST_SendHostFlags(HOST_FLAG_MAIN_LOOP);
    const int instance = NETTCP_InstanceForPortRecord(0);
    ASSERT_GE(instance, 0);
    const int port = NETTCP_ListenPort(instance);
    ASSERT_GT(port, 0);

    constexpr int kClients = 4, kRequests = 30;
    std::atomic<int> finished{0};
    std::vector<std::string> failures(kClients);
    std::vector<std::thread> clients;
    for (int id = 0; id < kClients; ++id) {
        clients.emplace_back([&, id] {
            netpeer::Peer peer = netpeer::Peer::Connect(port);
            Bytes hello(12, 0);
            hello[4] = 1;
            if (peer.fd < 0 || !peer.Send(netpeer::Frame(1, hello)) || peer.ReadFrame(5000).first != 2) {
                failures[id] = "no connection";
                ++finished;
                return;
            }
            // All requests go out at once; the replies must come back one for each, in order.
            for (int seq = 0; seq < kRequests; ++seq)
                peer.Send(netpeer::Frame(NETTCP_KIND_REQUEST,
                                         RclMessage("c" + std::to_string(id) + ":" + std::to_string(seq))));
            for (int seq = 0; seq < kRequests && failures[id].empty(); ++seq) {
                auto [kind, payload] = peer.ReadFrame(5000);
                const std::string want = "ack c" + std::to_string(id) + ":" + std::to_string(seq);
                const std::string got =
                    payload.size() >= 2 ? std::string(payload.begin() + 2, payload.end()) : "";
                if (kind != NETTCP_KIND_ANSWER || got != want || payload[0] != seq || payload[1] != 0)
                    failures[id] =
                        "reply " + std::to_string(seq) + ": kind " + std::to_string(kind) + " '" + got + "'";
            }
            ++finished;
        });
    }

    // The main loop's side: poll, take the requests from the front of the queue, answer each.
    std::map<int, int> nextSequence; // client id -> expected sequence
    std::map<int, int> recordOfClient;
    std::vector<std::string> errors;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int served = 0;
    while (finished < kClients && std::chrono::steady_clock::now() < deadline) {
        RCL_PollDriverRequests();
        RclRequestQueue &q = RCL_Queue();
        while (q.fill >= 8) {
            ASSERT_EQ(HOST_GetU16(q.bytes), 0x77FF);
            const int slot = q.bytes[4], record = q.bytes[5];
            const std::size_t length = 8 + q.bytes[6];
            ASSERT_GE(q.fill, length) << "a request was split";
            const std::string text(q.bytes + 8, q.bytes + length);
            RCL_QueueConsume(length);
            const int id = std::stoi(text.substr(1, text.find(':') - 1));
            const int seq = std::stoi(text.substr(text.find(':') + 1));
            if (seq != nextSequence[id]++)
                errors.push_back("client " + std::to_string(id) + " request " + std::to_string(seq) +
                                 " out of order");
            if (recordOfClient.count(id) && recordOfClient[id] != record)
                errors.push_back("client " + std::to_string(id) + " changed connection");
            recordOfClient[id] = record;
            RclClientRecord *client = RCL_Client(1 + record);
            ASSERT_NE(client, nullptr);
            client->protocol = RCL_PROTOCOL_CHANNEL;
            client->driverSlot = slot;
            client->channel = record;
            const std::string answer = "ack " + text;
            RCL_SendReply(1 + record, static_cast<std::uint32_t>(seq), answer.data(), answer.size(), 0);
            ++served;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread &t : clients)
        t.join();
    std::string joined;
    for (const std::string &e : errors)
        joined += e + "\n";
    EXPECT_EQ(joined, "");
    for (int id = 0; id < kClients; ++id) {
        EXPECT_EQ(failures[id], "") << "client " << id;
        EXPECT_EQ(nextSequence[id], kRequests) << "client " << id;
    }
    EXPECT_EQ(served, kClients * kRequests);
    EXPECT_EQ(RCL_Queue().fill, 0u);
}

} // namespace
