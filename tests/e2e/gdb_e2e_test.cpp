// The GDB interface mode in the headless qvx against QEMU's Nios II system emulator: attach over
// the gdbstub, read target memory, stop, and end the connection with SYStem.Mode Down.
#include <chrono>
#include <thread>
#include <vector>

#include "host/os/child.h"
#include "host/os/sockets.h"
#include "qvx_runner.h"

namespace {
using namespace qvx_e2e;

int FreePort() {
    const int s = OS_SocketCreate(4, true);
    OS_SocketBind(s, OS_Ipv4Address(0x7F000001, 0));
    const int port = OS_SocketLocalPort(s);
    OS_SocketClose(s);
    return port;
}

class GdbE2e : public QvxDirTest {
protected:
    void TearDown() override {
        if (pid_ >= 0)
            OS_ChildTerminate(pid_, 2000);
        QvxDirTest::TearDown();
    }
    // QEMU halted, with a word preloaded in its RAM and the extra loader devices given; false when
    // it cannot run here.
    bool StartQemu(std::string *why, const std::vector<std::string> &preload = {}) {
        const std::string qemu = OS_FindProgram("qemu-system-nios2");
        if (qemu.empty()) {
            *why = "qemu-system-nios2 is not installed (Debian package qemu-system-misc)";
            return false;
        }
        port_ = FreePort();
        std::vector<std::string> args = {qemu,         "-M",       "10m50-ghrd",
                                         "-nographic", "-monitor", "none",
                                         "-S",         "-gdb",     "tcp:127.0.0.1:" + std::to_string(port_)};
        for (const std::string &device :
             preload.empty() ? std::vector<std::string>{"loader,data=0x12345678,data-len=4,addr=0x08000100"}
                             : preload) {
            args.push_back("-device");
            args.push_back(device);
        }
        pid_ = OS_ChildStart(args, Path("qemu.out").c_str(), false, nullptr);
        if (pid_ < 0) {
            *why = "qemu-system-nios2 did not start";
            return false;
        }
        // Wait until it listens; the probe connection is closed at once, as QEMU allows.
        for (int i = 0; i < 100; ++i) {
            const int s = OS_SocketCreate(4, true);
            const bool up = OS_SocketConnect(s, OS_Ipv4Address(0x7F000001, port_)) == 0;
            OS_SocketClose(s);
            if (up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        *why = "qemu-system-nios2 did not open its gdbstub";
        return false;
    }
    int pid_ = -1, port_ = 0;
};

TEST_F(GdbE2e, AttachesReadsMemoryStopsAndKills) {
    std::string why;
    if (!StartQemu(&why))
        GTEST_SKIP() << why;
    Write("config.qvx", "HBX=GDB 127.0.0.1:" + std::to_string(port_) + "\n");
    Write("s.kph", "SYStem.Mode Attach\n"
                   "PRINT \"mode \" SYStem.Mode()\n"
                   "PRINT \"word \" Data.Long(D:0xC8000100)\n"
                   "PRINT \"running \" STATE.RUN()\n"
                   "Break\n"
                   "SYStem.Mode Down\n"
                   "PRINT \"down \" SYStem.Mode()\n"
                   "QUIT 0\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("connection to 127.0.0.1 over port " + std::to_string(port_)), std::string::npos)
        << Describe(r);
    EXPECT_NE(r.out.find("mode 11\nword 0x12345678\nrunning FALSE\n"), std::string::npos) << Describe(r);
    EXPECT_NE(r.out.find("down 0"), std::string::npos) << Describe(r);
    // The Down kills the program: QEMU ends.
    int code = -1;
    EXPECT_EQ(OS_ChildWait(pid_, 5000, &code), 1);
    pid_ = -1;
}

// Breakpoints reach the remote: a counting loop in RAM (addi r2,r2,1 at 0x100; br back at 0x104)
// stops at its breakpoint on every Go, also on a Go from the breakpoint itself, and Step advances
// it. The lines come from standard input one at a time, so the state poll runs between them as it
// does for a person typing them.
TEST_F(GdbE2e, BreakpointStopsTheProgramAndStepAdvancesIt) {
    std::string why;
    if (!StartQemu(&why, {"loader,data=0x10800044,data-len=4,addr=0x08000100",
                          "loader,data=0x003FFE06,data-len=4,addr=0x08000104"}))
        GTEST_SKIP() << why;
    Write("config.qvx", "HBX=GDB 127.0.0.1:" + std::to_string(port_) + "\n");
    const std::string lines = "SYStem.Mode Attach\n"
                              "Register.Set PC 0xC8000100\n"
                              "Register.Set R2 0\n"
                              "Break.Set 0xC8000104\n"
                              "Go\n"
                              "WAIT 100.ms\n"
                              "PRINT \"run \" STATE.RUN()\n"
                              "PRINT \"first pc \" Register(PC) \" r2 \" Register(R2)\n"
                              "Go\n"
                              "WAIT 100.ms\n"
                              "PRINT \"run \" STATE.RUN()\n"
                              "PRINT \"second pc \" Register(PC) \" r2 \" Register(R2)\n"
                              "Step\n"
                              "PRINT \"step pc \" Register(PC) \" r2 \" Register(R2)\n"
                              "Step\n"
                              "PRINT \"step pc \" Register(PC) \" r2 \" Register(R2)\n"
                              "Break.Delete\n"
                              "Go\n"
                              "WAIT 100.ms\n"
                              "PRINT \"free \" STATE.RUN()\n"
                              "Break\n"
                              "SYStem.Mode Down\n";
    RunResult r = Start({{}, {}, Stdin::Text, lines});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const std::string expected = "first pc 0xC8000104 r2 0x1\n"
                                 "run FALSE\n"
                                 "second pc 0xC8000104 r2 0x2\n"
                                 "step pc 0xC8000100 r2 0x2\n"
                                 "step pc 0xC8000104 r2 0x3\n"
                                 "free TRUE";
    EXPECT_NE(r.out.find(expected), std::string::npos) << Describe(r);
    int code = -1;
    EXPECT_EQ(OS_ChildWait(pid_, 5000, &code), 1);
    pid_ = -1;
}

TEST_F(GdbE2e, NoServerListening) {
    Write("config.qvx", "HBX=GDB 127.0.0.1:" + std::to_string(FreePort()) + "\n");
    Write("s.kph", "SYStem.Mode Attach\nQUIT 0\n");
    RunResult r = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
    EXPECT_NE(r.exitCode, 0) << Describe(r);
    EXPECT_NE((r.out + r.err).find("cannot establish connection"), std::string::npos) << Describe(r);
}

} // namespace
