#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backends/gdb/gdbremote.h"
#include "backends/gdb/tests/gdbpeer.h"
#include "testing/fixture.h"

namespace {

class GdbPacketTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        GdbTextLog::Lines().clear();
        GDB_SetTextSink(GdbTextLog::Take);
        ASSERT_GE(pipe_.client, 0);
        remote_ = std::make_unique<CGdbRemote>(pipe_.Config());
        remote_->debugFlags = 1;
    }
    void TearDown() override {
        GDB_SetTextSink(nullptr);
        QvxTest::TearDown();
    }
    int Get(char *buffer, int size = GDB_BUFFER_SIZE, int attempts = 3) {
        return remote_->GetPacket(buffer, size, false, false, attempts);
    }
    GdbPipe pipe_;
    std::unique_ptr<CGdbRemote> remote_;
};

TEST(GdbHex, FramingEscapingAndNumbers) {
    struct {
        std::string data, frame;
    } frames[] = {
        {"", "$#00"},
        {"g", "$g#67"},
        {"OK", "$OK#9a"},
        {"m10,4", "$m10,4#2e"},
        {std::string(4090, 'a'), "$" + std::string(4090, 'a') + "#" + GDB_HexFixed((4090 * 'a') & 0xFF, 2)},
        {std::string(4091, 'a'), ""}, // one byte beyond a packet: not sent
    };
    for (const auto &f : frames)
        EXPECT_EQ(GdbFramed(f.data), f.frame) << f.data.size();

    struct {
        std::string in, out;
        std::size_t room, consumed;
    } escapes[] = {
        {"a#b$c}d",
         "a}\x03"
         "b}\x04"
         "c}]d",
         64, 7},
        {"ab#", "ab", 3, 2}, // the escape pair does not fit: stop before it
        {"}", "}]", 2, 1},
        {"plain", "pla", 3, 3},
    };
    for (const auto &e : escapes) {
        char out[64];
        std::size_t consumed = 0;
        const std::size_t n = GDB_EscapeBinary(reinterpret_cast<const std::uint8_t *>(e.in.data()),
                                               e.in.size(), out, e.room, &consumed);
        EXPECT_EQ(std::string(out, n), e.out) << e.in;
        EXPECT_EQ(consumed, e.consumed) << e.in;
        std::uint8_t back[64];
        if (consumed == e.in.size()) {
            const long m = GDB_UnescapeBinary(out, n, back, sizeof back);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(back), static_cast<std::size_t>(m)), e.in);
        }
    }
    std::uint8_t back[8];
    EXPECT_EQ(GDB_UnescapeBinary("ab}", 3, back, sizeof back), -1); // cut after the escape

    EXPECT_EQ(GDB_Hex(0), "0");
    EXPECT_EQ(GDB_Hex(0xC8000000u), "c8000000");
    EXPECT_EQ(GDB_HexFixed(0x5, 4), "0005");
    std::uint64_t v = 0;
    const char *text = "AbC9,12";
    EXPECT_EQ(GDB_ParseHex(text, &v), text + 4);
    EXPECT_EQ(v, 0xABC9u);
}

TEST_F(GdbPacketTest, ReceivesChecksAndAcknowledges) {
    struct {
        const char *name;
        std::string wire;
        int size;
        int length;
        std::string data;
        std::string acks; // what the client writes back
        const char *logged;
    } cases[] = {
        {"plain", "$OK#9a", GDB_BUFFER_SIZE, 2, "OK", "+", nullptr},
        {"junk before the frame", "xx+$OK#9A", GDB_BUFFER_SIZE, 2, "OK", "+", nullptr},
        {"bad checksum is used all the same", "$OK#00", GDB_BUFFER_SIZE, 2, "OK", "+",
         "Bad checksum, sentsum=0x0, csum=0x9a"},
        // '*' then '!' (0x21): four more copies of the previous character.
        {"run length", "$0*!#" + GDB_HexFixed(('0' + '*' + '!') & 0xFF, 2), GDB_BUFFER_SIZE, 5, "00000", "+",
         nullptr},
        {"too long for the buffer: cut", "$0123456789#2d", 8, 7, "0123456", "+", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GdbTextLog::Lines().clear();
        pipe_.Send(c.wire);
        char buffer[GDB_BUFFER_SIZE];
        EXPECT_EQ(Get(buffer, c.size, 1), c.length);
        EXPECT_EQ(std::string(buffer), c.data);
        EXPECT_EQ(pipe_.Drain(), c.acks);
        if (c.logged)
            EXPECT_TRUE(GdbTextLog::Has(c.logged));
        if (c.size == 8)
            EXPECT_TRUE(GdbTextLog::Has("Remote packet too long: 0123456"));
        remote_->readTimeout = 10;
        char rest[64];
        remote_->GetPacket(rest, sizeof rest, true, false, 1); // the rest of a cut frame is junk
        remote_->readTimeout = 40;
        pipe_.Drain();
    }
}

TEST_F(GdbPacketTest, RefusesBrokenFramesAndRetries) {
    char buffer[GDB_BUFFER_SIZE];
    // A frame that stops after its first characters: refused with a NAK; the next attempts time out.
    pipe_.Send("$OK");
    EXPECT_EQ(Get(buffer), -1);
    EXPECT_TRUE(GdbTextLog::Has("Timeout in mid-packet, retrying"));
    EXPECT_TRUE(GdbTextLog::Has("Getpkt : 1 : 3 "));
    EXPECT_EQ(pipe_.Drain(), "---");

    // A repeat count below 1 (a control character) is refused, and the good retransmission used.
    GdbTextLog::Lines().clear();
    pipe_.Send("$0*\x10#00");
    pipe_.Send("$OK#9a");
    EXPECT_EQ(Get(buffer), 2);
    EXPECT_STREQ(buffer, "OK");
    EXPECT_TRUE(GdbTextLog::Has("Repeat count -13"));
    EXPECT_EQ(pipe_.Drain(), "-+");

    // A new frame in the middle of one.
    GdbTextLog::Lines().clear();
    pipe_.Send("$O$OK#9a");
    EXPECT_EQ(Get(buffer), -1);
    EXPECT_TRUE(GdbTextLog::Has("Saw new packet start in middle of old one"));
    pipe_.Drain();

    // Nothing at all: -1 with "ETT" in the buffer, as callers test for a time-out.
    EXPECT_EQ(Get(buffer, GDB_BUFFER_SIZE, 1), -1);
    EXPECT_STREQ(buffer, "ETT");
}

TEST_F(GdbPacketTest, SendWaitsForTheAcknowledgement) {
    // Four NAKs: logged, the packet is not sent again, and the call reports it unacknowledged.
    pipe_.Send("----");
    EXPECT_EQ(remote_->PutPacket("g", 1), 0);
    EXPECT_EQ(GdbTextLog::Count("Nak"), 4);
    EXPECT_EQ(pipe_.Drain(), "$g#67");

    // A packet of the remote's own arrives first: acknowledged, and the wait goes on.
    GdbTextLog::Lines().clear();
    pipe_.Send("ab$T05#b9+");
    EXPECT_EQ(remote_->PutPacket("c", 1), 1);
    EXPECT_EQ(pipe_.Drain(), "$c#63+");
    EXPECT_EQ(GdbTextLog::Count("Putpkt: Junk: 61 "), 1);
    EXPECT_FALSE(GdbTextLog::Has("Putpkt: Junk: 62 ")); // only the first junk byte is told

    // Stop notifications while waiting: the first one is kept, a second one dropped.
    const std::string first = "%" + GdbFramed("Stop:T05thread:2;").substr(1);
    const std::string second = "%" + GdbFramed("Stop:T09thread:3;").substr(1);
    pipe_.Send(first + second + "+");
    EXPECT_EQ(remote_->PutPacket("?", 1), 1);
    ASSERT_TRUE(remote_->stopPending);
    EXPECT_EQ(remote_->pendingStop.thread, 2);
    EXPECT_EQ(remote_->pendingStop.signal, 5);

    // Too long for one packet: not sent.
    pipe_.Drain();
    const std::string big(4091, 'x');
    EXPECT_EQ(remote_->PutPacket(big.data(), big.size()), -1);
    EXPECT_EQ(pipe_.Drain(), "");
}

TEST_F(GdbPacketTest, DeadAndClosedConnections) {
    remote_->dead = true;
    EXPECT_EQ(remote_->PutPacket("g", 1), 1);
    char buffer[16];
    EXPECT_EQ(Get(buffer, sizeof buffer), -2);
    EXPECT_EQ(pipe_.Drain(), "");

    remote_->dead = false;
    OS_SocketClose(pipe_.peer);
    pipe_.peer = -1;
    EXPECT_EQ(Get(buffer, sizeof buffer, 1), -1);
    EXPECT_TRUE(remote_->linkClosed);
}

TEST_F(GdbPacketTest, LogStampsAndPieces) {
    remote_->debugFlags = 3;
    remote_->Log("x");
    ASSERT_EQ(GdbTextLog::Lines().size(), 2u);
    EXPECT_EQ(GdbTextLog::Lines()[0].rfind("[", 0), 0u);
    EXPECT_NE(GdbTextLog::Lines()[0].find(" ms] "), std::string::npos);
    EXPECT_EQ(GdbTextLog::Lines()[1], "x");

    remote_->debugFlags = 1;
    GdbTextLog::Lines().clear();
    const std::string text(2100, 'z');
    remote_->LogText("P: ", " T", text.c_str());
    ASSERT_EQ(GdbTextLog::Lines().size(), 3u);
    EXPECT_EQ(GdbTextLog::Lines()[0], "P: " + std::string(1023, 'z'));
    EXPECT_EQ(GdbTextLog::Lines()[1], std::string(1023, 'z'));
    EXPECT_EQ(GdbTextLog::Lines()[2], std::string(54, 'z') + " T");

    remote_->debugFlags = 0;
    GdbTextLog::Lines().clear();
    remote_->Log("quiet");
    EXPECT_TRUE(GdbTextLog::Lines().empty());
}

} // namespace
