#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "backends/gdb/gdblink.h"
#include "backends/gdb/gdbremote.h"
#include "backends/gdb/tests/gdbpeer.h"
#include "host/os/serial.h"
#include "testing/fixture.h"

namespace {

// A server whose memory answers 'm' with the low address bytes, and everything else from a table
// (unknown packets get the empty "not supported" reply).
std::function<std::string(const std::string &)> Table(std::map<std::string, std::string> replies) {
    return [replies](const std::string &packet) -> std::string {
        const auto it = replies.find(packet);
        if (it != replies.end())
            return it->second;
        if (packet[0] == 'm' && packet.find(':') == std::string::npos) {
            std::uint64_t address = 0, length = 0;
            const char *p = GDB_ParseHex(packet.c_str() + 1, &address);
            GDB_ParseHex(p + 1, &length);
            std::string out;
            for (std::uint64_t i = 0; i < length; ++i)
                out += GDB_HexFixed((address + i) & 0xFF, 2);
            return out;
        }
        if (packet[0] == 'M' || packet[0] == 'Z' || packet[0] == 'z')
            return "OK";
        if (packet == "\x03")
            return "<none>";
        return "";
    };
}

class GdbRemoteTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        GdbTextLog::Lines().clear();
        GDB_SetTextSink(GdbTextLog::Take);
    }
    void TearDown() override {
        remote_.reset();
        if (socket_ >= 0)
            OS_SocketClose(socket_);
        server_.reset();
        GDB_SetTextSink(nullptr);
        QvxTest::TearDown();
    }
    CGdbRemote &Open(std::map<std::string, std::string> replies) {
        return OpenServer(Table(std::move(replies)));
    }
    CGdbRemote &OpenServer(std::function<std::string(const std::string &)> answer) {
        server_ = std::make_unique<FakeGdbServer>(std::move(answer));
        socket_ = GDB_OpenSocket(server_->Device().c_str());
        EXPECT_GE(socket_, 0);
        GdbLinkConfig config;
        config.socket = socket_;
        config.serial = -1;
        config.readTimeout = 200;
        remote_.reset(GDB_CreateRemote(config));
        remote_->connected = true;
        return *remote_;
    }
    std::unique_ptr<FakeGdbServer> server_;
    std::unique_ptr<CGdbRemote> remote_;
    int socket_ = -1;
};

TEST_F(GdbRemoteTest, NegotiatesFeatures) {
    CGdbRemote &empty = Open({{"qSupported:qvxextensions+;", ""}});
    empty.support[GDB_PKT_XFER_FEATURES] = GDB_SUPPORT_YES;
    ASSERT_EQ(empty.QuerySupported(), 0);
    EXPECT_EQ(empty.packetSize, 4091);
    for (int entry : {GDB_PKT_XFER_FEATURES, GDB_PKT_QPASSSIGNALS, GDB_PKT_BS, GDB_PKT_OWN_MEMORY_READ})
        EXPECT_EQ(empty.support[entry], GDB_SUPPORT_NO) << entry;
    EXPECT_EQ(empty.threadModel, 1);
    TearDown();
    SetUp();

    CGdbRemote &r =
        Open({{"qSupported:qvxextensions+;",
               "PacketSize=3fff;qXfer:features:read+;QNonStop+;ReverseStep+;QPassSignals?;junk"}});
    ASSERT_EQ(r.QuerySupported(), 0);
    EXPECT_EQ(r.packetSize, 16383);
    EXPECT_EQ(r.support[GDB_PKT_XFER_FEATURES], GDB_SUPPORT_YES);
    EXPECT_EQ(r.support[GDB_PKT_BS], GDB_SUPPORT_YES);
    EXPECT_EQ(r.support[GDB_PKT_QPASSSIGNALS], GDB_SUPPORT_UNKNOWN);
    EXPECT_TRUE(r.remoteNonStop);
    EXPECT_FALSE(r.extensionsActive);
}

TEST_F(GdbRemoteTest, ConnectsToAStoppedProgram) {
    CGdbRemote &r = Open({{"qSupported:qvxextensions+;", "PacketSize=1000"},
                          {"?", "T05thread:01;"},
                          {"Hc-1", "OK"},
                          {"qC", "QC1"}});
    std::string text;
    GdbConnectResult result;
    int model = -1;
    ASSERT_EQ(r.Connect(&text, &result, 0, &model), 0);
    EXPECT_EQ(model, 1);
    EXPECT_EQ(result.process, 1);
    EXPECT_EQ(result.thread, 1);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(text, "unknown"); // the server has no remote files to read the command line from
    EXPECT_EQ(r.packetSize, 0x1000);
    EXPECT_TRUE(server_->Received("vFile:open:2f70726f632f312f636d646c696e65,0,0"));
    EXPECT_TRUE(server_->Received("qXfer:features:read:target.xml:0,ffa"));
}

TEST_F(GdbRemoteTest, ConnectRefusals) {
    struct {
        const char *name;
        std::string stop;
        int result;
        const char *text;
        int kind;
    } cases[] = {
        {"no program, not extended", "W00", -1, "the target is not running", 0},
        {"no reply to ?", "<none>", -1, "", 0},
        {"large thread ids", "T05thread:10000;", 5, "unknown", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CGdbRemote &r = Open({{"?", c.stop}, {"Hc-1", "OK"}});
        r.readTimeout = 50;
        std::string text;
        GdbConnectResult result;
        EXPECT_EQ(r.Connect(&text, &result, 0, nullptr), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(r.targetKind, c.kind);
        TearDown();
        SetUp();
    }
}

TEST_F(GdbRemoteTest, ReadsTheTargetDescriptionWithIncludes) {
    // In two pieces: the second asks on from the first piece's end with the first piece's length.
    const std::string first = "<target><reg name=\"a\" bitsize=\"32\"/><xi:include href=\"core.xml\"/>";
    const std::string size = GDB_Hex(first.size());
    CGdbRemote &r = Open({
        {"qXfer:features:read:target.xml:0,ff5", "m" + first},
        {"qXfer:features:read:target.xml:" + size + "," + size,
         "l<reg name=\"late\" bitsize=\"16\"/></target>"},
        {"qXfer:features:read:core.xml:0,ff5",
         "l<feature><reg name=\"b\" bitsize=\"64\"/><reg name=\"c\" bitsize=\"32\"/></feature>"},
    });
    ASSERT_EQ(r.ReadTargetDescription(), 0);
    ASSERT_EQ(r.registers.size(), 4u);
    const struct {
        const char *name;
        int number, offset;
    } expected[] = {{"a", 0, 0}, {"late", 1, 4}, {"b", 2, 6}, {"c", 3, 14}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.registers[i].name, expected[i].name);
        EXPECT_EQ(r.registers[i].number, expected[i].number);
        EXPECT_EQ(r.registers[i].offset, expected[i].offset);
    }
}

TEST_F(GdbRemoteTest, RegistersThroughPandG) {
    CGdbRemote &r = Open({{"p1", "xxxxxxxx"}, {"p2", "78563412"}, {"g", "000000001111111122222222aabbccdd"}});
    std::uint8_t value[4] = {};
    EXPECT_EQ(r.ReadRegister(1, value, 4, -1), -1); // unavailable
    ASSERT_EQ(r.ReadRegister(2, value, 4, -1), 0);
    EXPECT_EQ(value[0], 0x78);
    EXPECT_EQ(value[3], 0x12);
    // A server without `p` (empty reply) is read through `g`.
    ASSERT_EQ(r.ReadRegister(3, value, 4, -1), 0);
    EXPECT_EQ(value[0], 0xAA);
    EXPECT_EQ(value[3], 0xDD);

    r.littleEndian = false;
    r.support[GDB_PKT_P_READ] = GDB_SUPPORT_UNKNOWN;
    ASSERT_EQ(r.ReadRegister(2, value, 4, -1), 0);
    EXPECT_EQ(value[0], 0x12);

    std::uint8_t all[32];
    int length = 32;
    EXPECT_EQ(r.ReadAllRegisters(all, sizeof all, &length, -1), 16);
    EXPECT_EQ(length, 16);
}

TEST_F(GdbRemoteTest, MemoryPiecesFollowThePacketSize) {
    CGdbRemote &r = Open({});
    std::vector<std::uint8_t> data(3000);
    ASSERT_EQ(r.ReadMemory(0x1000, data.data(), 3000, -1), 3000);
    // Pieces of (packet size - 6) / 2 bytes.
    EXPECT_TRUE(server_->Received("m1000,7fa"));
    EXPECT_TRUE(server_->Received("m17fa,3be"));
    EXPECT_EQ(data[0x7fa], 0xFA);
    EXPECT_EQ(data[2999], (0x1000 + 2999) & 0xFF);

    // With a piece limit of 40 bytes the first write ends on a 16-byte boundary.
    std::vector<std::uint8_t> bytes(100, 0x5A);
    r.packetSize = 0x61;
    EXPECT_EQ(r.WriteMemory(0x1005, bytes.data(), 100, -1), 27);
    EXPECT_TRUE(server_->Received("X1005,0:")); // the one binary-download probe
    r.packetSize = GDB_DEFAULT_PACKET_SIZE;
    EXPECT_EQ(r.WriteMemory(0x1005, bytes.data(), 100, -1), 100);
    int probes = 0;
    for (const std::string &p : server_->Packets())
        probes += p[0] == 'X';
    EXPECT_EQ(probes, 1);
}

TEST_F(GdbRemoteTest, MemoryErrors) {
    CGdbRemote &r = Open({{"m10,4", "E01"}, {"m20,4", ""}, {"M30,4:00000000", "E02"}});
    std::uint8_t data[4] = {};
    EXPECT_EQ(r.ReadMemory(0x10, data, 4, -1), -1);
    EXPECT_EQ(r.ReadMemory(0x20, data, 4, -1), -1);
    EXPECT_EQ(r.WriteMemory(0x30, data, 4, -1), -1);
}

TEST_F(GdbRemoteTest, SoftwareBreakpointsWithAndWithoutZ0) {
    const std::uint8_t trap[4] = {0xFA, 0x6F, 0x3B, 0x00};
    {
        CGdbRemote &r = Open({});
        std::uint8_t saved[4];
        ASSERT_EQ(r.InsertSoftwareBreakpoint(0x100, saved, trap, 4, 0), 0);
        EXPECT_TRUE(server_->Received("Z0,100,4"));
        EXPECT_EQ(r.RemoveSoftwareBreakpoint(0x100, saved, 4, 0), 0);
        EXPECT_TRUE(server_->Received("z0,100,4"));
    }
    TearDown();
    SetUp();
    // A server without Z0: the trap goes in with M and the saved bytes come back with M.
    CGdbRemote &r = Open({{"Z0,100,4", ""}, {"z0,100,4", ""}});
    GdbBreakpointEntry entry;
    entry.address = 0x100;
    std::memcpy(entry.instruction, trap, 4);
    EXPECT_EQ(r.InsertBreakpoints(1, -1, 1, &entry), 1);
    EXPECT_TRUE(server_->Received("M100,4:fa6f3b00"));
    EXPECT_EQ(r.RemoveBreakpoints(1, -1), 1);
    EXPECT_TRUE(server_->Received("M100,4:00010203"));
    EXPECT_EQ(r.breakpointsSet, 0);
    EXPECT_EQ(r.RemoveBreakpoints(1, -1), 0); // nothing is taken out twice
}

TEST_F(GdbRemoteTest, ParsesStopReplies) {
    CGdbRemote &r = Open({});
    r.currentProcess = 7;
    struct {
        const char *text;
        int result, kind, signal;
        long process, thread;
        std::int64_t pc;
    } cases[] = {
        {"S05", 0, GDB_STOP_SIGNAL, 5, 0, 0, -1},
        {"T05thread:p1f.20;", 0, GDB_STOP_SIGNAL, 5, 0x1f, 0x20, -1},
        {"T05thread:20;", 0, GDB_STOP_SIGNAL, 5, 7, 0x20, -1},
        {"T0b20:00100000;thread:1;core:2;", 0, GDB_STOP_SIGNAL, 11, 7, 1, 0x1000},
        {"W00", 0, GDB_STOP_EXITED, 0, 7, 7, -1},
        {"X0b", 0, GDB_STOP_TERMINATED, 11, 7, 7, -1},
        {"W01;process:2a", 0, GDB_STOP_EXITED, 1, 0x2a, 0x2a, -1},
        {"W01;junk", -1, 0, 0, 0, 0, 0},
        {"Q", -1, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        GdbStopRecord record;
        ASSERT_EQ(r.ParseStopReply(c.text, &record), c.result);
        if (c.result != 0)
            continue;
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.signal, c.signal);
        EXPECT_EQ(record.process, c.process);
        EXPECT_EQ(record.thread, c.thread);
        EXPECT_EQ(record.pc, c.pc);
    }
}

TEST_F(GdbRemoteTest, PassSignalsAreSentOnce) {
    CGdbRemote &r = Open({{"QPassSignals:e;10;14;17;1a;1b;1c;21;24;25;2c;4c;", "OK"}, {"vCont?", ""}});
    EXPECT_EQ(r.Resume(1, -1), 0);
    r.targetRunning = false;
    EXPECT_EQ(r.Resume(1, -1), 0);
    int sent = 0;
    for (const std::string &p : server_->Packets())
        sent += p.rfind("QPassSignals:", 0) == 0;
    EXPECT_EQ(sent, 1);
    // Without the four vCont actions the plain continue is used.
    EXPECT_TRUE(server_->Received("c"));
    EXPECT_EQ(r.support[GDB_PKT_VCONT], GDB_SUPPORT_NO);
}

TEST(GdbLinkTest, DeviceStrings) {
    // An unreachable port fails; a device string without a port fails without trying.
    EXPECT_EQ(GDB_OpenSocket("127.0.0.1"), -1);
    char device[64] = "/nonexistent/tty KGDB";
    EXPECT_FALSE(GDB_OpenLink(device, sizeof device));
    EXPECT_TRUE(GDB_Link().kgdb);
    EXPECT_STREQ(device, "Cannot open communication port");

    OsSerialSettings settings;
    ASSERT_TRUE(
        GDB_ApplySerialModes("baud=38400 parity=N data=8 stop=1 dtr=on rts=on baud=115200", &settings));
    EXPECT_EQ(settings.baud, 115200u);
    EXPECT_EQ(settings.parity, 0);
    EXPECT_EQ(settings.byteSize, 8);
    EXPECT_EQ(settings.stopBits, 1);
    EXPECT_TRUE(settings.dtrOn);
    EXPECT_TRUE(settings.rtsOn);
    EXPECT_FALSE(GDB_ApplySerialModes("speed=fast", &settings));
    char bad[64] = "/dev/null baud=abc";
    EXPECT_EQ(GDB_OpenComPort(bad, sizeof bad, -1), -1);
    EXPECT_STREQ(bad, "Cannot set communication parameters");
}

TEST(GdbLinkTest, SerialLinkOverAPseudoTerminal) {
    int master = -1;
    char name[128];
    if (OS_PtyOpen(&master, name, sizeof name) != 0)
        GTEST_SKIP() << "no pseudo-terminal available";
    char device[160];
    std::snprintf(device, sizeof device, "%s baud=115200", name);
    const int fd = GDB_OpenComPort(device, sizeof device, -1);
    ASSERT_GE(fd, 0);
    GdbLinkConfig config;
    config.socket = 0;
    config.serial = fd;
    config.readTimeout = 100;
    CGdbRemote r(config);
    const std::string reply = "+$OK#9a";
    OS_SerialWrite(master, reply.data(), reply.size(), 1000);
    std::strcpy(device, "Hc-1");
    EXPECT_EQ(r.SendCommand(device, sizeof device), 0);
    EXPECT_STREQ(device, "OK");
    char seen[64] = {};
    long n = 0;
    for (int i = 0; i < 50 && n < 12; ++i) {
        OS_SocketWaitReadable(master, 20000);
        const long got = OS_SerialRead(master, seen + n, sizeof seen - 1 - static_cast<std::size_t>(n));
        n += got > 0 ? got : 0;
    }
    EXPECT_STREQ(seen, "$Hc-1#09+");
    OS_SerialClose(fd);
    OS_SerialClose(master);
}

} // namespace

namespace {

// Answers that change from call to call: each packet takes the next of its replies, the last one
// repeating.
std::function<std::string(const std::string &)>
Sequence(std::map<std::string, std::vector<std::string>> replies) {
    auto state = std::make_shared<std::map<std::string, std::size_t>>();
    return [replies, state](const std::string &packet) -> std::string {
        const auto it = replies.find(packet);
        if (it == replies.end())
            return packet == "\x03" ? "<none>" : "";
        std::size_t &n = (*state)[packet];
        const std::string &reply = it->second[std::min(n, it->second.size() - 1)];
        ++n;
        return reply;
    };
}

class GdbSequenceTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        GdbTextLog::Lines().clear();
        GDB_SetTextSink(GdbTextLog::Take);
    }
    void TearDown() override {
        remote_.reset();
        if (socket_ >= 0)
            OS_SocketClose(socket_);
        server_.reset();
        GDB_SetTextSink(nullptr);
        QvxTest::TearDown();
    }
    CGdbRemote &Open(std::map<std::string, std::vector<std::string>> replies) {
        server_ = std::make_unique<FakeGdbServer>(Sequence(std::move(replies)));
        socket_ = GDB_OpenSocket(server_->Device().c_str());
        EXPECT_GE(socket_, 0);
        GdbLinkConfig config;
        config.socket = socket_;
        config.serial = -1;
        config.readTimeout = 200;
        remote_.reset(GDB_CreateRemote(config));
        return *remote_;
    }
    std::unique_ptr<FakeGdbServer> server_;
    std::unique_ptr<CGdbRemote> remote_;
    int socket_ = -1;
};

TEST_F(GdbSequenceTest, NonStopStopsArriveAsNotifications) {
    CGdbRemote &r = Open({{"qSupported:qvxextensions+;", {"QNonStop+"}},
                          {"?", {"T05thread:01;"}},
                          {"Hc-1", {"OK"}},
                          {"QNonStop:1", {"OK"}},
                          {"vStopped", {"T05thread:03;", "OK"}}});
    std::string text;
    GdbConnectResult result;
    ASSERT_GE(r.Connect(&text, &result, 0, nullptr), 0);
    r.SetOptions(1 | 8);
    EXPECT_TRUE(r.nonStop);
    EXPECT_TRUE(server_->Received("QNonStop:1"));
    r.events.clear();

    server_->Notify("Stop:T05thread:02;");
    GdbPollState state;
    long process = 0, thread = 0;
    for (int i = 0; i < 20 && r.events.empty(); ++i)
        r.PollStop(&state, &process, &thread);
    // Both stops were collected: the notified one and the one vStopped brought.
    int stopped = 0;
    for (const GdbThreadEntry &t : r.threads)
        stopped += t.stopped && (t.thread == 2 || t.thread == 3);
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(r.events.size(), 2u);
    EXPECT_FALSE(state.running);
}

TEST_F(GdbSequenceTest, NonStopRefusedByTheServer) {
    CGdbRemote &r = Open({{"?", {"T05thread:01;"}}, {"Hc-1", {"OK"}}});
    std::string text;
    GdbConnectResult result;
    ASSERT_GE(r.Connect(&text, &result, 0, nullptr), 0);
    r.SetOptions(1 | 8);
    EXPECT_FALSE(r.nonStop);
    EXPECT_TRUE(GdbTextLog::Has("Non-stop mode requested, but remote does not support non-stop"));
}

TEST_F(GdbSequenceTest, PcHistoryDump) {
    CGdbRemote &r =
        Open({{"Qxtci=client pchistory dump", {"last 3 0x100 0x104"}}, {"Qxtco", {"0x1", "08", "OK"}}});
    ASSERT_EQ(r.DumpPcHistory(), 0);
    EXPECT_TRUE(GdbTextLog::Has("       1 :0x00000100"));
    EXPECT_TRUE(GdbTextLog::Has("       2 :0x00000104"));
    EXPECT_TRUE(GdbTextLog::Has("       3 :0x00000108")); // cut across two replies

    TearDown();
    SetUp();
    CGdbRemote &silent = Open({{"Qxtci=client pchistory dump", {"nothing"}}});
    EXPECT_EQ(silent.DumpPcHistory(), -1);
    EXPECT_TRUE(GdbTextLog::Has(
        "Unexpected response received from remote server: unable to read number of PC samples"));
}

} // namespace

namespace {

TEST(GdbLinkTest, UdpLinkReadsWholeDatagrams) {
    const int server = OS_SocketCreate(4, false);
    ASSERT_GE(server, 0);
    ASSERT_EQ(OS_SocketBind(server, OS_Ipv4Address(0x7F000001, 0)), 0);
    const int port = OS_SocketLocalPort(server);
    char device[64];
    std::snprintf(device, sizeof device, "udp:127.0.0.1:%d", port);
    char text[64];
    std::strcpy(text, device);
    ASSERT_TRUE(GDB_OpenLink(text, sizeof text));
    EXPECT_TRUE(GDB_Link().datagram);
    GdbLinkConfig config;
    config.socket = GDB_Link().socket;
    config.serial = -1;
    config.datagram = true;
    config.readTimeout = 200;
    CGdbRemote r(config);

    // The acknowledgement and the reply come in one datagram; both must be read from it.
    const std::string reply = "+$OK#9a";
    OS_SocketSendTo(server, reply.data(), reply.size(),
                    OS_Ipv4Address(0x7F000001, OS_SocketLocalPort(config.socket)));
    std::strcpy(text, "Hc-1");
    EXPECT_EQ(r.SendCommand(text, sizeof text), 0);
    EXPECT_STREQ(text, "OK");
    char got[64] = {};
    ASSERT_EQ(OS_SocketWaitReadable(server, 1000000), 1);
    const long n = OS_SocketReceiveFrom(server, got, sizeof got - 1, nullptr);
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(n)), "$Hc-1#09");
    GDB_CloseLink();
    OS_SocketClose(server);
}

} // namespace

namespace {

struct TaskEntry {
    long thread = 0;
    int process = 0;
    bool stopped = false;
    std::string name;
};

// Splits a task list into its entries, checking the fixed bytes of each.
std::vector<TaskEntry> ParseTasks(const std::uint8_t *data, int length) {
    std::vector<TaskEntry> out;
    for (int at = 0; at < length;) {
        const std::uint8_t *e = data + at;
        EXPECT_EQ(e[0] | e[1] | e[2] | e[3] | e[15] | e[16], 0);
        EXPECT_EQ(e[11] | e[12] << 8 | e[13] << 16 | e[14] << 24, 0x1605);
        TaskEntry t;
        t.thread = static_cast<long>(e[4] | e[5] << 8 | e[6] << 16 | static_cast<std::uint32_t>(e[7]) << 24);
        t.process = e[8] | e[9] << 8;
        t.stopped = e[10] != 0;
        t.name = reinterpret_cast<const char *>(e + 17);
        out.push_back(t);
        at += 17 + static_cast<int>(t.name.size()) + 1;
    }
    return out;
}

// Packets answered by the first table entry whose key starts the packet.
class GdbTaskTest : public GdbRemoteTest {
protected:
    CGdbRemote &Open(std::vector<std::pair<std::string, std::string>> replies) {
        return OpenServer([replies](const std::string &packet) -> std::string {
            for (const auto &[prefix, reply] : replies)
                if (packet.rfind(prefix, 0) == 0)
                    return reply;
            return "";
        });
    }
};

// The remote's own process list: every process, the threads of the known ones (named by their
// comm file, or by the process name and the thread number), kernel threads kept whole.
TEST_F(GdbTaskTest, TasksFromTheRemoteProcessList) {
    const std::string osdata = "l<osdata type=\"processes\">"
                               "<item><column name=\"pid\">18</column><column name=\"user\">root</column>"
                               "<column name=\"command\">/usr/bin/server --port 80</column>"
                               "<column name=\"cores\">0</column></item>"
                               "<item><column name=\"pid\">2</column>"
                               "<column name=\"command\">[kthreadd]</column></item>"
                               "<item><column name=\"command\">nameless</column></item>"
                               "</osdata>";
    const auto hex = [](const std::string &text) {
        return GDB_HexBytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
    };
    CGdbRemote &r = Open({{"qXfer:osdata:read:processes:0,", osdata},
                          {"qfThreadInfo", "mp12.12,p12.13,p12.14,p7.8"},
                          {"qsThreadInfo", "l"},
                          {"qC", "QCp12.12"},
                          {"vFile:open:" + hex("/proc/18/task/19/comm"), "F5"},
                          {"vFile:pread:5,", "F7;worker\n"},
                          {"vFile:open:" + hex("/proc/18/task/20/comm"), "F6"},
                          {"vFile:pread:6,", "F7;server\n"}, // the process's own name: no name
                          {"vFile:close:", "F0"}});
    r.processes.push_back({18, "server", 0});
    std::vector<std::uint8_t> out(4096);
    const int length = r.ListTasks(out.data(), static_cast<int>(out.size()));
    const auto tasks = ParseTasks(out.data(), length);
    ASSERT_EQ(tasks.size(), 4u);
    const std::vector<std::pair<long, std::string>> expected = {
        {18, "server"}, {19, "worker"}, {20, "server:20"}, {2, "[kthreadd]"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(tasks[i].thread, expected[i].first) << i;
        EXPECT_EQ(tasks[i].name, expected[i].second) << i;
        EXPECT_TRUE(tasks[i].stopped) << i; // nothing runs
    }
    EXPECT_EQ(tasks[1].process, 18);
    // Every comm file that was opened was closed again.
    int opened = 0, closed = 0;
    for (const std::string &p : server_->Packets()) {
        opened += p.rfind("vFile:open:", 0) == 0;
        closed += p.rfind("vFile:close:", 0) == 0;
    }
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(closed, 2);
}

// Without a remote process list the known processes and their threads make the list; a running
// target lists only the processes, and the stopped flags follow the thread list with processes.
TEST_F(GdbTaskTest, TasksFromTheKnownProcesses) {
    CGdbRemote &r = Open({{"qfThreadInfo", "m5,6"}, {"qsThreadInfo", "l"}});
    r.processes.push_back({5, "app", 0});
    r.processes.push_back({-1, "", 0}); // the empty entry after the last one
    r.currentProcess = 5;
    std::vector<std::uint8_t> out(4096);
    auto tasks = ParseTasks(out.data(), r.ListTasks(out.data(), static_cast<int>(out.size())));
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].name, "app");
    EXPECT_EQ(tasks[1].name, "app:6"); // no remote files: no thread name
    EXPECT_TRUE(server_->Received("qXfer:osdata:read:processes:0,ff5"));

    r.support[GDB_PKT_XFER_OSDATA] = GDB_SUPPORT_NO;
    r.running = true;
    tasks = ParseTasks(out.data(), r.ListTasks(out.data(), static_cast<int>(out.size())));
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_FALSE(tasks[0].stopped);

    r.multiprocess = true;
    r.threads = {{5, 5, true}};
    tasks = ParseTasks(out.data(), r.ListTasks(out.data(), static_cast<int>(out.size())));
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_TRUE(tasks[0].stopped); // the thread list says stopped, whatever the running flag says

    // A list that does not fit ends with the last whole entry.
    EXPECT_EQ(r.ListTasks(out.data(), 20), 0);
}

// A connection with the extensions becomes process-level: the remote's process list is read at the
// end of the set-up and each process enters the thread list.
TEST_F(GdbTaskTest, ProcessLevelConnectionReadsTheProcessList) {
    CGdbRemote &r =
        Open({{"qSupported", "qvxextensions+;qXfer:osdata:read+"},
              {"?", "W00"},
              {"qXfer:osdata:read:processes:0,",
               "l<osdata><item><column name=\"pid\">33</column><column name=\"command\">init</column>"
               "</item></osdata>"}});
    r.SetModes(false, true);
    std::string text;
    GdbConnectResult result;
    EXPECT_EQ(r.Connect(&text, &result, 0, nullptr) & 0xFF, 4);
    EXPECT_TRUE(r.multiprocess);
    ASSERT_EQ(r.threads.size(), 1u);
    EXPECT_EQ(r.threads[0].process, 33);
}

} // namespace
