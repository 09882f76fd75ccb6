#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "backends/gdb/gdbback.h"
#include "backends/gdb/gdblink.h"
#include "backends/gdb/gdbremote.h"
#include "backends/gdb/tests/gdbpeer.h"
#include "emu/message.h"
#include "testing/fixture.h"

namespace {

class GdbDispatchTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        GdbTextLog::Lines().clear();
        GDB_SetTextSink(GdbTextLog::Take);
        message_ = std::make_unique<EmuMessage>();
    }
    void TearDown() override {
        Send(1, 1); // leave no connection behind for the next test
        server_.reset();
        GDB_SetTextSink(nullptr);
        QvxTest::TearDown();
    }
    int Send(int code, int sub, std::uint32_t address = 0, std::uint32_t length = 0) {
        std::memset(message_->bytes, 0, EMU_MSG_HEADER);
        message_->bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(code);
        message_->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(sub);
        message_->SetU32(EMU_MSG_ADDRESS, address);
        message_->SetU32(EMU_MSG_LENGTH, length);
        GDB_Dispatch(message_.get(), EMU_MSG_HEADER);
        return message_->Status();
    }
    // Polls until the target is reported stopped (or a poll fails); the last status.
    int PollUntilStopped() {
        int status = 1;
        for (int i = 0; i < 50; ++i) {
            status = Send(2, 0);
            if (status != 1 || message_->Payload()[0] == 0)
                break;
        }
        return status;
    }
    std::string PayloadText() const { return reinterpret_cast<const char *>(message_->Payload()); }
    // Starts a server with the given answers on top of those of a stopped one-thread program and
    // connects the back end to it.
    void ConnectTo(std::map<std::string, std::string> extra) {
        std::map<std::string, std::string> replies = {
            {"?", "T05thread:01;"}, {"Hc-1", "OK"}, {"qC", "QC1"}, {"vCont?", "vCont;c;C;s;S"}};
        for (const auto &[k, v] : extra)
            replies[k] = v;
        server_ = std::make_unique<FakeGdbServer>([replies](const std::string &packet) -> std::string {
            const auto it = replies.find(packet);
            if (it != replies.end())
                return it->second;
            if (packet == "\x03" || packet[0] == 'v' && packet.rfind("vCont;c", 0) == 0)
                return "<none>";
            if (packet[0] == 'Z' || packet[0] == 'z' || packet[0] == 'M')
                return "OK";
            if (packet[0] == 'm')
                return "00000000";
            return "";
        });
        std::memset(message_->Payload(), 0, 256);
        std::strcpy(reinterpret_cast<char *>(message_->Payload()), server_->Device().c_str());
        ASSERT_EQ(Send(1, 4), 1) << PayloadText();
        GDB_Remote()->readTimeout = 100;
    }
    std::unique_ptr<EmuMessage> message_;
    std::unique_ptr<FakeGdbServer> server_;
};

TEST_F(GdbDispatchTest, ModeMessagesWithoutAServer) {
    EXPECT_EQ(Send(1, 8), 149);
    EXPECT_EQ(PayloadText(), "SYStem.Up not available");
    EXPECT_EQ(Send(1, 3), 10);
    EXPECT_EQ(Send(1, 16), 1);
    // Nobody listens on the port: the connect fails with the link's text.
    std::strcpy(reinterpret_cast<char *>(message_->Payload()), "127.0.0.1:1");
    EXPECT_EQ(Send(1, 4), 149);
    EXPECT_EQ(PayloadText(), "Cannot establish ethernet connection");
    EXPECT_TRUE(GdbTextLog::Has("cannot establish connection"));
    // Without a connection the poll says running with no ids, and target operations fail.
    EXPECT_EQ(Send(2, 0), 1);
    EXPECT_EQ(message_->Payload()[0], 1);
    EXPECT_EQ(message_->GetU16(EMU_MSG_PAYLOAD + 4), 0xFFFF);
    EXPECT_EQ(Send(10, 0, 0x100, 4), 16);
}

TEST_F(GdbDispatchTest, FailedReadsAreRememberedForTheirLength) {
    ConnectTo({{"m1000,10", "E01"}, {"m1004,10", "E01"}, {"m1004,8", "E01"}});
    EXPECT_EQ(Send(10, 0, 0x1000, 0x10), 16);
    const std::size_t before = server_->Packets().size();
    EXPECT_EQ(Send(10, 0, 0x1004, 0x10), 16); // inside the failed range, same length: no traffic
    EXPECT_EQ(server_->Packets().size(), before);
    EXPECT_EQ(Send(10, 0, 0x1004, 8), 16); // another length asks again
    EXPECT_TRUE(server_->Received("m1004,8"));
    EXPECT_EQ(Send(1, 16), 1); // a mode message empties the cache
    EXPECT_EQ(Send(10, 0, 0x1004, 0x10), 16);
    EXPECT_TRUE(server_->Received("m1004,10"));

    // A write may make the range readable: the next read asks the remote again.
    EXPECT_EQ(Send(10, 0, 0x1004, 0x10), 16);
    const std::size_t cached = server_->Packets().size();
    EXPECT_EQ(Send(10, 0, 0x1004, 0x10), 16);
    EXPECT_EQ(server_->Packets().size(), cached);
    std::memset(message_->Payload(), 0, 4);
    EXPECT_EQ(Send(11, 0, 0x1008, 4), 1);
    const std::size_t written = server_->Packets().size();
    EXPECT_EQ(Send(10, 0, 0x1004, 0x10), 16);
    EXPECT_GT(server_->Packets().size(), written);
}

TEST_F(GdbDispatchTest, TwoFailedRegisterReadsForgetTheProcess) {
    ConnectTo({{"g", "E01"}});
    EXPECT_EQ(Send(30, 0), 16);
    EXPECT_EQ(Send(30, 0), 1);
    EXPECT_EQ(Send(2, 0), 1);
    EXPECT_EQ(message_->Payload()[0], 1); // no process: reported as running
}

TEST_F(GdbDispatchTest, GoHandsTheBreakpointsOverUnlessTold) {
    ConnectTo({});
    GDB_CoreBreakList().entries = {{0x2000, 0, 0}, {0x2000, 0, 0}, {0x3000, 0, 0}};
    message_->Payload()[0] = 16;
    std::memset(message_->bytes, 0, EMU_MSG_HEADER);
    message_->bytes[EMU_MSG_CODE] = 44;
    GDB_Dispatch(message_.get(), 0);
    EXPECT_EQ(message_->Status(), 1);
    EXPECT_FALSE(server_->Received("Z0,2000,4"));
    EXPECT_TRUE(server_->Received("vCont;c:-1"));
    EXPECT_EQ(Send(10, 0, 0x100, 4), 6); // refused while running

    server_->Push("T05thread:01;");
    ASSERT_EQ(PollUntilStopped(), 1);
    ASSERT_EQ(message_->Payload()[0], 0);
    message_->Payload()[0] = 0;
    std::memset(message_->bytes, 0, EMU_MSG_HEADER);
    message_->bytes[EMU_MSG_CODE] = 44;
    GDB_Dispatch(message_.get(), 0);
    EXPECT_TRUE(server_->Received("Z0,2000,4"));
    EXPECT_TRUE(server_->Received("Z0,3000,4"));
    int inserted = 0;
    for (const std::string &p : server_->Packets())
        inserted += p == "Z0,2000,4";
    EXPECT_EQ(inserted, 1); // the duplicate is left out
    // The stop takes them out again.
    server_->Push("T05thread:01;");
    PollUntilStopped();
    EXPECT_TRUE(server_->Received("z0,2000,4"));
    EXPECT_TRUE(server_->Received("z0,3000,4"));
}

TEST_F(GdbDispatchTest, KernelAddressesSwitchToKgdb) {
    ConnectTo({{"g", std::string(32 * 4 * 2, '0') + "000000c0"}});
    EXPECT_FALSE(GDB_Link().kgdb);
    EXPECT_EQ(Send(29, 0), 1);
    EXPECT_EQ(message_->GetU32(EMU_MSG_PAYLOAD), 0xC0000000u);
    EXPECT_TRUE(GDB_Link().kgdb);
}

TEST_F(GdbDispatchTest, ExitsAndClosedLinks) {
    ConnectTo({});
    message_->Payload()[0] = 0;
    Send(44, 0);
    server_->Push("W03");
    EXPECT_EQ(PollUntilStopped(), 153);
    EXPECT_EQ(PayloadText(), "server exited with status 3");
    EXPECT_TRUE(GdbTextLog::Has("Process terminated"));

    server_->Hangup();
    int status = 1;
    for (int i = 0; i < 50 && status != 151; ++i)
        status = Send(10, 0, 0x100 + 16 * static_cast<std::uint32_t>(i), 4);
    EXPECT_EQ(status, 151);
    EXPECT_EQ(Send(29, 0), 151); // every reply after that
}

TEST_F(GdbDispatchTest, SubCommands) {
    ConnectTo({{"qRcmd,7265736574", "OK"}});
    std::uint8_t *p = message_->Payload();
    auto sub = [&](std::initializer_list<std::uint8_t> bytes, const char *text = nullptr) {
        std::memset(p, 0, 64);
        std::size_t i = 0;
        for (std::uint8_t b : bytes)
            p[i++] = b;
        if (text)
            std::strcpy(reinterpret_cast<char *>(p + 2), text);
        std::memset(message_->bytes, 0, EMU_MSG_HEADER);
        message_->bytes[EMU_MSG_CODE] = 34;
        message_->bytes[EMU_MSG_SUBCODE] = 248;
        GDB_Dispatch(message_.get(), 0);
        return message_->Status();
    };
    EXPECT_EQ(sub({19, 0}, "reset"), 1);
    EXPECT_TRUE(server_->Received("qRcmd,7265736574"));
    EXPECT_EQ(sub({19, 0}, "bad"), 56);
    EXPECT_EQ(sub({16, 0x10, 0x27}), 1); // 10000 ms
    EXPECT_EQ(GDB_Remote()->readTimeout, 10000);
    EXPECT_EQ(sub({17, 1}), 1);
    EXPECT_EQ(GDB_Remote()->debugFlags, 1);
    EXPECT_EQ(sub({13, 3, 14}), 1);
    EXPECT_EQ(GDB_Remote()->passSignals[14], 0);
    EXPECT_EQ(sub({99}), 56);
    EXPECT_EQ(Send(34, 7), 56);
    // Events: the connection queued "current thread changed" and the new process.
    EXPECT_EQ(Send(34, 249), 1);
    EXPECT_GT(message_->ReplyLength(), 0);
    EXPECT_EQ(Send(34, 249), 1);
    EXPECT_EQ(message_->ReplyLength(), 0);
    // The task list: the stopped program's process entry, named by its (unreadable) command line.
    EXPECT_EQ(Send(34, 250), 1);
    ASSERT_GE(message_->ReplyLength(), 18);
    EXPECT_STREQ(reinterpret_cast<const char *>(message_->Payload() + 17), "unknown");
}

TEST_F(GdbDispatchTest, DiagSwitchSetsTheLog) {
    EXPECT_EQ(GDB_DiagHandler(1, 0, 0, 0), 1);
    EXPECT_EQ(GDB_DiagHandler(0x2002, 0, 1, 1), 0);
    ConnectTo({});
    EXPECT_EQ(GDB_Remote()->debugFlags, 1);
    EXPECT_EQ(GDB_DiagHandler(0x2002, 0, 1, 0), 0);
    EXPECT_EQ(GDB_Remote()->debugFlags, 0);
}

TEST(GdbStepTarget, NiosControlFlow) {
    std::uint32_t regs[32] = {};
    regs[2] = 5;
    regs[3] = 5;
    regs[4] = static_cast<std::uint32_t>(-1);
    regs[29] = 0x500;
    regs[31] = 0x400;
    regs[6] = 0x600;
    auto i = [](int op, int a, int b, int imm) {
        return static_cast<std::uint32_t>(a) << 27 | static_cast<std::uint32_t>(b) << 22 |
               (static_cast<std::uint32_t>(imm) & 0xFFFF) << 6 | static_cast<std::uint32_t>(op);
    };
    auto r = [](int a, int opx) {
        return static_cast<std::uint32_t>(a) << 27 | static_cast<std::uint32_t>(opx) << 11 | 0x3A;
    };
    const struct {
        const char *name;
        std::uint32_t word, target;
    } cases[] = {
        {"addi", i(0x04, 0, 2, 1), 0x104},
        {"br back", i(0x06, 0, 0, -8), 0xFC},
        {"beq taken", i(0x26, 2, 3, 0x10), 0x114},
        {"bne not taken", i(0x1E, 2, 3, 0x10), 0x104},
        {"blt signed", i(0x16, 4, 2, 0x20), 0x124},
        {"bltu unsigned", i(0x36, 4, 2, 0x20), 0x104},
        {"call", (0x80u << 6) | 0x00, 0x200},
        {"ret", r(31, 0x05), 0x400},
        {"jmp r6", r(6, 0x0D), 0x600},
        {"callr r6", r(6, 0x1D), 0x600},
        {"eret", r(29, 0x01), 0x500},
        {"trap", 0x003B6FFA, 0x104},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GDB_NiosStepTarget(0x100, c.word, regs), c.target) << c.name;
}

} // namespace

namespace {

std::vector<std::string> &Warnings() {
    static std::vector<std::string> lines;
    return lines;
}

TEST_F(GdbDispatchTest, TraceLibraryProblemsAreWarnings) {
    Warnings().clear();
    GDB_Seam().showWarning = [](const char *text) { Warnings().push_back(text); };
    GDB_SetTraceLibraryName("  \"/nonexistent/qvxtrace.so\"");
    ConnectTo({});
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(
        Warnings()[0].rfind("Error loading DLL: /nonexistent/qvxtrace.so: cannot open shared object file", 0),
        0u)
        << Warnings()[0];
    EXPECT_NE(Warnings()[0].find(" (0x"), std::string::npos);
    Send(1, 1);

    // A library that loads but lacks the entry points: the first missing one is named.
    Warnings().clear();
    GDB_SetTraceLibraryName("libz.so.1");
    ConnectTo({});
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0].rfind("Cannot find `gdb_qry_traces_f' in libz.so.1, error = ", 0), 0u)
        << Warnings()[0];
    GDB_Seam().showWarning = nullptr;
}

} // namespace

namespace {

std::string Hex(const std::string &text) {
    return GDB_HexBytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

TEST_F(GdbDispatchTest, RemoteFilesAndProcesses) {
    ConnectTo({
        // The command line of the process is not there: the set-up names it "unknown".
        {"vFile:open:" + Hex("/proc/1/cmdline") + ",0,0", "F-1,2"},
        {"vFile:open:" + Hex("/tmp/f") + ",601,777", "F3"},
        {std::string("vFile:pwrite:3,0,a}") + char('#' ^ 0x20) + "b", "F3"},
        {"vFile:pread:3,100,3", "F2;h}" + std::string(1, char('}' ^ 0x20))},
        {"vFile:close:3", "F0"},
        {"vKill;1", "OK"},
        {"vRun;" + Hex("/bin/ls") + ";" + Hex("-l"), "T05thread:p5.5;"},
        {"vAttach;2a", "E01"},
    });
    std::uint8_t *p = message_->Payload();
    auto sub = [&](std::initializer_list<std::uint8_t> bytes, int textAt = -1, const char *text = nullptr) {
        std::memset(p, 0, 300);
        std::size_t i = 0;
        for (std::uint8_t b : bytes)
            p[i++] = b;
        if (text)
            std::strcpy(reinterpret_cast<char *>(p + textAt), text);
        std::memset(message_->bytes, 0, EMU_MSG_HEADER);
        message_->bytes[EMU_MSG_CODE] = 34;
        message_->bytes[EMU_MSG_SUBCODE] = 248;
        GDB_Dispatch(message_.get(), 0);
        return message_->Status();
    };
    EXPECT_EQ(sub({3, 1}, 2, "/tmp/f"), 1);
    EXPECT_EQ(message_->ReplyLength(), 9);
    EXPECT_EQ(sub({6, 0, 0, 0, 0, 3, 0, 0, 0}, 9, "a#b"), 1); // the '#' goes escaped
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(sub({5}), 1);
    EXPECT_EQ(message_->ReplyLength(), 5 + 2);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(p + 5), 2), "h}");
    EXPECT_EQ(sub({4}), 1);
    // An unlink the server does not know fails and marks only its own packet.
    EXPECT_EQ(sub({10}, 1, "/tmp/f"), 56);
    EXPECT_EQ(GDB_Remote()->support[GDB_PKT_VFILE_UNLINK], GDB_SUPPORT_NO);
    EXPECT_EQ(GDB_Remote()->support[GDB_PKT_VFILE_PWRITE], GDB_SUPPORT_YES);

    // Running a program reports its base name; killing the first process queues its end.
    EXPECT_EQ(sub({1}, 1, "/bin/ls -l"), 1);
    EXPECT_STREQ(reinterpret_cast<char *>(p + 1), "ls");
    EXPECT_EQ(GDB_Remote()->currentProcess, 5);
    Send(34, 249);
    EXPECT_EQ(sub({8, 1, 0}), 1);
    EXPECT_EQ(Send(34, 249), 1);
    ASSERT_EQ(message_->ReplyLength(), 10);
    EXPECT_EQ(p[0], 9);                        // length of the event
    EXPECT_EQ(p[1], 5);                        // process gone
    EXPECT_EQ(p[6], 1);                        // process 1
    EXPECT_EQ(sub({9, 0, 0, 0, 0x2a, 0}), 56); // attach refused
    // Selecting a process nobody knows fails.
    std::memset(p, 0, 8);
    p[4] = 0x77;
    EXPECT_EQ(Send(34, 252), 56);
    EXPECT_TRUE(GdbTextLog::Has("cannot select process"));
}

} // namespace
