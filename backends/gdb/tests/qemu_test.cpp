// Against a real GDB server: QEMU's system emulator of the Nios II 10M50 reference design, started
// halted with its gdbstub on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "backends/gdb/gdbback.h"
#include "backends/gdb/gdblink.h"
#include "backends/gdb/gdbremote.h"
#include "backends/gdb/tests/gdbpeer.h"
#include "emu/message.h"
#include "host/os/child.h"
#include "testing/fixture.h"

namespace {

constexpr std::uint32_t kRam = 0xC8000000; // the reference design's RAM, through the kernel region
constexpr int kPc = 32;

std::uint32_t IType(int op, int a, int b, int imm) {
    return static_cast<std::uint32_t>(a) << 27 | static_cast<std::uint32_t>(b) << 22 |
           (static_cast<std::uint32_t>(imm) & 0xFFFF) << 6 | static_cast<std::uint32_t>(op);
}

// r2 = 5; r2 += 1; r3 = 7; r4 = 9; loop for ever.
const std::uint32_t kProgram[] = {IType(0x04, 0, 2, 5), IType(0x04, 2, 2, 1), IType(0x04, 0, 3, 7),
                                  IType(0x04, 0, 4, 9), IType(0x06, 0, 0, -4)};

int FreePort() {
    const int s = OS_SocketCreate(4, true);
    OS_SocketBind(s, OS_Ipv4Address(0x7F000001, 0));
    const int port = OS_SocketLocalPort(s);
    OS_SocketClose(s);
    return port;
}

std::uint32_t U32(const std::uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

class GdbQemuTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        GdbTextLog::Lines().clear();
        GDB_SetTextSink(GdbTextLog::Take);
        const std::string qemu = OS_FindProgram("qemu-system-nios2");
        if (qemu.empty())
            GTEST_SKIP() << "qemu-system-nios2 is not installed (Debian package qemu-system-misc)";
        port_ = FreePort();
        const std::string gdb = "tcp:127.0.0.1:" + std::to_string(port_);
        pid_ = OS_ChildStart({qemu, "-M", "10m50-ghrd", "-nographic", "-monitor", "none", "-S", "-gdb", gdb},
                             (TempDir() / "qemu.out").c_str(), false, nullptr);
        if (pid_ < 0)
            GTEST_SKIP() << "qemu-system-nios2 did not start";
        device_ = "127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        remote_.reset();
        if (socket_ >= 0)
            OS_SocketClose(socket_);
        if (pid_ >= 0)
            OS_ChildTerminate(pid_, 2000);
        GDB_SetTextSink(nullptr);
        QvxTest::TearDown();
    }
    // QEMU listens a moment after it started.
    int Dial() {
        for (int i = 0; i < 100; ++i) {
            const int s = GDB_OpenSocket(device_.c_str());
            if (s >= 0)
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    CGdbRemote &Connect() {
        socket_ = Dial();
        EXPECT_GE(socket_, 0) << "cannot reach QEMU's gdbstub";
        GdbLinkConfig config;
        config.socket = socket_;
        config.serial = -1;
        remote_.reset(GDB_CreateRemote(config));
        std::string text;
        GdbConnectResult result;
        EXPECT_GE(remote_->Connect(&text, &result, 0, nullptr), 0);
        EXPECT_EQ(result.process, 1);
        EXPECT_TRUE(result.stopped);
        return *remote_;
    }
    std::uint32_t Register(CGdbRemote &r, int number) {
        std::uint8_t value[4] = {};
        EXPECT_EQ(r.ReadRegister(number, value, 4, -1), 0);
        return U32(value);
    }
    // Polls as the back end does until the target stopped.
    bool WaitStopped(CGdbRemote &r) {
        for (int i = 0; i < 200; ++i) {
            GdbPollState state;
            long process = 0, thread = 0;
            r.PollStop(&state, &process, &thread);
            lastSignal_ = state.signal;
            if (!state.running)
                return true;
        }
        return false;
    }
    void LoadProgram(CGdbRemote &r) {
        std::uint8_t bytes[sizeof kProgram];
        std::memcpy(bytes, kProgram, sizeof kProgram);
        ASSERT_EQ(r.WriteMemory(kRam, bytes, sizeof bytes, -1), static_cast<long>(sizeof bytes));
        std::uint8_t pc[4] = {0x00, 0x00, 0x00, 0xC8};
        ASSERT_EQ(r.WriteRegister(kPc, pc, 4, -1), 0);
    }

    int pid_ = -1, port_ = 0, socket_ = -1, lastSignal_ = 0;
    std::string device_;
    std::unique_ptr<CGdbRemote> remote_;
};

TEST_F(GdbQemuTest, ConnectsAndReadsAndWritesState) {
    CGdbRemote &r = Connect();
    EXPECT_EQ(r.packetSize, 0x1000);
    EXPECT_TRUE(r.multiprocess);
    std::uint8_t g[GDB_BUFFER_SIZE];
    int length = sizeof g;
    ASSERT_GE(r.ReadAllRegisters(g, sizeof g, &length, -1), 4 * (kPc + 1));
    EXPECT_EQ(Register(r, kPc), U32(g + 4 * kPc));

    const std::uint8_t pattern[] = {0xDE, 0xAD, 0xBE, 0xEF, '$', '#', '}', 0x2A};
    ASSERT_EQ(r.WriteMemory(kRam + 0x100, pattern, sizeof pattern, -1), static_cast<long>(sizeof pattern));
    std::uint8_t back[sizeof pattern] = {};
    ASSERT_EQ(r.ReadMemory(kRam + 0x100, back, sizeof back, -1), static_cast<long>(sizeof back));
    EXPECT_EQ(0, std::memcmp(back, pattern, sizeof pattern));

    // A register write goes through G when QEMU refuses P, and reads back.
    const std::uint8_t value[4] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_EQ(r.WriteRegister(5, value, 4, -1), 0);
    EXPECT_EQ(Register(r, 5), 0x12345678u);
}

TEST_F(GdbQemuTest, RunsToABreakpointAndSteps) {
    CGdbRemote &r = Connect();
    LoadProgram(r);
    ASSERT_EQ(Register(r, kPc), kRam);

    GdbBreakpointEntry entry;
    entry.address = kRam + 8;
    const std::uint8_t trap[4] = {0xFA, 0x6F, 0x3B, 0x00};
    std::memcpy(entry.instruction, trap, 4);
    ASSERT_EQ(r.InsertBreakpoints(r.currentProcess, -1, 1, &entry), 1);
    ASSERT_EQ(r.Resume(r.currentProcess, -1), 0);
    ASSERT_TRUE(WaitStopped(r));
    EXPECT_EQ(Register(r, kPc), kRam + 8);
    EXPECT_EQ(Register(r, 2), 6u);
    EXPECT_EQ(r.breakpointsSet, 0); // taken out at the stop

    // A step is a run to a temporary breakpoint where the instruction ends.
    std::uint32_t regs[32] = {};
    const std::uint32_t target = GDB_NiosStepTarget(kRam + 8, kProgram[2], regs);
    ASSERT_EQ(r.RunToAddress(r.currentProcess, -1, target, trap, 4), 0);
    ASSERT_TRUE(WaitStopped(r));
    EXPECT_EQ(Register(r, kPc), kRam + 12);
    EXPECT_EQ(Register(r, 3), 7u);
    EXPECT_FALSE(r.tempPending);
    // The program's code is as it was: QEMU keeps its breakpoints outside memory.
    std::uint8_t code[4];
    ASSERT_EQ(r.ReadMemory(kRam + 12, code, 4, -1), 4);
    EXPECT_EQ(U32(code), kProgram[3]);
}

TEST_F(GdbQemuTest, StopsARunningTarget) {
    CGdbRemote &r = Connect();
    LoadProgram(r);
    ASSERT_EQ(r.Resume(r.currentProcess, -1), 0);
    GdbPollState state;
    long process = 0, thread = 0;
    r.PollStop(&state, &process, &thread);
    EXPECT_TRUE(state.running);
    ASSERT_EQ(r.Stop(r.currentProcess, -1), 0);
    ASSERT_TRUE(WaitStopped(r));
    const std::uint32_t pc = Register(r, kPc);
    EXPECT_GE(pc, kRam);
    EXPECT_LE(pc, kRam + 16);
    EXPECT_EQ(lastSignal_, 2); // SIGINT, which is not printed by default
    EXPECT_FALSE(GdbTextLog::Has("Program received signal 0x2"));
}

// The whole back end: the messages the debugger core sends, answered over QEMU's gdbstub.
TEST_F(GdbQemuTest, DispatcherDrivesQemu) {
    auto message = std::make_unique<EmuMessage>();
    auto send = [&](int code, int sub) {
        std::memset(message->bytes, 0, EMU_MSG_HEADER);
        message->bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(code);
        message->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(sub);
        GDB_Dispatch(message.get(), EMU_MSG_HEADER);
        return message->Status();
    };
    socket_ = Dial(); // wait until QEMU listens, then leave the line to the back end
    ASSERT_GE(socket_, 0);
    OS_SocketClose(socket_);
    socket_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::memset(message->Payload(), 0, 256);
    std::memcpy(message->Payload(), device_.c_str(), device_.size());
    ASSERT_EQ(send(1, 4), 1) << reinterpret_cast<const char *>(message->Payload());
    ASSERT_EQ(send(2, 0), 1);
    EXPECT_EQ(message->Payload()[0], 0); // stopped
    EXPECT_EQ(message->Payload()[4], 1); // thread 1

    // Memory write and read back, through pieces of the message.
    std::memcpy(message->Payload(), kProgram, sizeof kProgram);
    message->SetU32(EMU_MSG_ADDRESS, kRam);
    message->SetU32(EMU_MSG_LENGTH, sizeof kProgram);
    std::memset(message->bytes, 0, EMU_MSG_HEADER);
    message->bytes[EMU_MSG_CODE] = 11;
    message->SetU32(EMU_MSG_ADDRESS, kRam);
    message->SetU32(EMU_MSG_LENGTH, sizeof kProgram);
    GDB_Dispatch(message.get(), 0);
    ASSERT_EQ(message->Status(), 1);
    std::memset(message->Payload(), 0, sizeof kProgram);
    std::memset(message->bytes, 0, EMU_MSG_HEADER);
    message->bytes[EMU_MSG_CODE] = 10;
    message->SetU32(EMU_MSG_ADDRESS, kRam);
    message->SetU32(EMU_MSG_LENGTH, sizeof kProgram);
    GDB_Dispatch(message.get(), 0);
    ASSERT_EQ(message->Status(), 1);
    EXPECT_EQ(0, std::memcmp(message->Payload(), kProgram, sizeof kProgram));

    // The PC through the register write message (key 64 is the PC's image word), then code 29.
    std::memset(message->bytes, 0, EMU_MSG_HEADER);
    message->bytes[EMU_MSG_CODE] = 31;
    message->SetU32(EMU_MSG_ADDRESS, 64 * 4);
    message->SetU32(EMU_MSG_LENGTH, 4);
    message->SetU32(EMU_MSG_PAYLOAD, kRam);
    GDB_Dispatch(message.get(), 0);
    ASSERT_EQ(message->Status(), 1);
    ASSERT_EQ(send(29, 0), 1);
    EXPECT_EQ(message->GetU32(EMU_MSG_PAYLOAD), kRam);

    // Step twice, then read all registers: r2 = 6.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(send(41, 0), 1);
        bool stopped = false;
        for (int poll = 0; poll < 200 && !stopped; ++poll) {
            ASSERT_EQ(send(2, 0), 1);
            stopped = message->Payload()[0] == 0;
        }
        ASSERT_TRUE(stopped);
    }
    ASSERT_EQ(send(30, 0), 1);
    EXPECT_EQ(message->GetU32(EMU_MSG_PAYLOAD + 2 * 4), 6u);
    EXPECT_EQ(message->GetU32(EMU_MSG_PAYLOAD + 64 * 4), kRam + 8);
    EXPECT_EQ(message->ReplyLength(), 260);

    // Go, a poll that finds it running, break, a poll that finds it stopped.
    message->Payload()[0] = 0;
    ASSERT_EQ(send(44, 0), 1);
    ASSERT_EQ(send(2, 0), 1);
    EXPECT_EQ(message->Payload()[0], 1);
    ASSERT_EQ(send(45, 0), 1);
    bool stopped = false;
    for (int poll = 0; poll < 200 && !stopped; ++poll) {
        ASSERT_EQ(send(2, 0), 1);
        stopped = message->Payload()[0] == 0;
    }
    EXPECT_TRUE(stopped);

    ASSERT_EQ(send(1, 0), 1); // kill and disconnect
    EXPECT_EQ(GDB_Remote(), nullptr);
}

} // namespace
