// Connection modes, version records and system-file headers as the host checks them at start;
// the millisecond deadlines and the break poll of long operations against an injected clock.
#include "emu/connmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emu/services.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "host/loophooks.h"
#include "host/os/sockets.h"
#include "host/osdriver.h"
#include "testing/fixture.h"
#include "win/message.h"

namespace {

class ConnModeTest : public QvxTest {};

TEST_F(ConnModeTest, ModesAreAcceptedOrRefused) {
    struct Case {
        int mode;
        bool accepted;
        bool supported;
    } cases[] = {{5, false, false}, {6, true, true},   {7, true, true},  {11, true, true},
                 {12, true, true},  {13, false, true}, {14, true, true}, {15, false, false},
                 {22, true, true},  {33, true, true},  {34, true, true}, {35, false, false}};
    for (const Case &c : cases) {
        char text[128] = "";
        EXPECT_EQ(EMU_AcceptConnectionMode(c.mode, "X", "", text, sizeof text), c.accepted) << c.mode;
        if (!c.accepted) {
            EXPECT_STREQ(text, "Unknown Error") << c.mode;
        }
        text[0] = 0;
        EXPECT_EQ(EMU_CheckConnectionModeSupported(c.mode, text, sizeof text), c.supported) << c.mode;
        if (!c.supported) {
            EXPECT_EQ(std::string(text).rfind("This driver code is not supported for architecture ", 0), 0u)
                << c.mode;
        }
    }
}

TEST_F(ConnModeTest, AcceptedModesSetTheirFlags) {
    char text[64];
    ASSERT_TRUE(EMU_AcceptConnectionMode(6, "ICD", "", text, sizeof text));
    EXPECT_FALSE(EMU_ConnectionState().notPlainHardware);
    ASSERT_TRUE(EMU_AcceptConnectionMode(33, "MCILIB", " libmci.so", text, sizeof text));
    EXPECT_TRUE(EMU_ConnectionState().mciLibraryInProcess);
    EXPECT_EQ(EMU_ConnectionState().mciName, "libmci.so");
    EXPECT_TRUE(EMU_ConnectionState().notPlainHardware);
    ASSERT_TRUE(EMU_AcceptConnectionMode(34, "MCISERVER", " server", text, sizeof text));
    EXPECT_FALSE(EMU_ConnectionState().mciLibraryInProcess);
    ASSERT_TRUE(EMU_AcceptConnectionMode(7, std::string(80, 'T').c_str(), "", text, sizeof text));
    EXPECT_TRUE(EMU_ConnectionState().noDebugger);
    EXPECT_EQ(EMU_ConnectionState().text.size(), 63u);
}

QvxVersionRecord Record(char channel, std::uint32_t build) {
    QvxVersionRecord r = QVXVER_Version;
    r.ReleaseType = static_cast<std::uint32_t>(channel);
    r.LastChangedRev = build;
    return r;
}

TEST_F(ConnModeTest, VersionRecordsCompare) {
    struct Case {
        const char *name;
        QvxVersionRecord own, other;
        int expected;
    } cases[] = {
        {"same", Record('N', 1000), Record('N', 1000), 0},
        {"other build 250 below", Record('N', 1000), Record('N', 750), 3},
        {"other build 150 below", Record('N', 1000), Record('N', 850), 0},
        {"release against interim", Record('R', 1000), Record('S', 1000), 6},
        {"pre-release against nightly", Record('N', 1000), Record('P', 1000), 6},
        {"feature against nightly", Record('F', 1000), Record('N', 1), 0},
    };
    for (Case &c : cases)
        EXPECT_EQ(EMU_CompareVersionRecords(&c.own, &c.other), c.expected) << c.name;

    QvxVersionRecord own = Record('R', 1), other = Record('R', 1);
    other.ReleaseMonth = own.ReleaseMonth % 12 + 1;
    EXPECT_EQ(EMU_CompareVersionRecords(&own, &other), 5);
    other = own;
    std::strcpy(other.RepoURL, "https://repository.quorvex.local/qvx/branches/x");
    EXPECT_EQ(EMU_CompareVersionRecords(&own, &other), 7);
    other = own;
    other.EmuMciAPI ^= 1;
    EXPECT_EQ(EMU_CompareVersionRecords(&own, &other), 1);
    other = own;
    std::strcpy(other.Project, "fcc5mci");
    EMU_VersionContext().controllerFile = "/sys/fcc.qvx";
    EXPECT_EQ(EMU_CompareVersionRecords(&own, &other), 2);
    std::strcpy(other.Project, "fcc");
    EXPECT_EQ(EMU_CompareVersionRecords(&own, &other), 0);

    // A separate pipelined server of another nightly build is refused; the MCI library accepted
    // into this process is not.
    EMU_VersionContext().controllerFile = "";
    EMU_VersionContext().pipelinedServer = true;
    own = Record('N', 1000);
    other = Record('N', 990);
    other.BuildTime[2] = own.BuildTime[2] % 28 + 1;
    EXPECT_EQ(EMU_CompareVersionRecords(&own, &other), 4);
    char text[128];
    ASSERT_TRUE(EMU_AcceptConnectionMode(33, "MCILIB", " libmci.so", text, sizeof text));
    EXPECT_EQ(EMU_CompareVersionRecords(&own, &other), 0);
}

std::string Header(const char *magic, const char *name, std::uint8_t format, std::uint32_t version) {
    std::string h(EMU_SYSTEM_FILE_HEADER_BYTES, '\0');
    std::memcpy(h.data(), magic, std::strlen(magic));
    std::memcpy(h.data() + 32, name, std::strlen(name));
    std::memcpy(h.data() + 48, &version, 4);
    h[57] = static_cast<char>(format);
    return h;
}

TEST_F(ConnModeTest, SystemFileHeadersAreChecked) {
    struct Case {
        const char *name;
        std::string header;
        const char *file;
        int expected;
    } cases[] = {
        {"good", Header("quorvex", "fcc.qvx", 6, 4), "fcc.qvx", 0},
        {"wrong magic", Header("quorvux", "fcc.qvx", 6, 4), "fcc.qvx", 255},
        {"short", Header("quorvex", "fcc.qvx", 6, 4).substr(0, 100), "fcc.qvx", 255},
        {"other name, format 6", Header("quorvex", "fcc5.qvx", 6, 4), "fcc.qvx", 255},
        {"other name, format 5", Header("quorvex", "fcc5.qvx", 5, 4), "fcc.qvx", 0},
        {"format version", Header("quorvex", "fcc.qvx", 6, 3), "fcc.qvx", 253},
        {"no row", Header("quorvex", "other.qvx", 6, 99), "other.qvx", 0},
    };
    for (const Case &c : cases) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(c.header.data());
        EXPECT_EQ(EMU_CheckSystemFileHeader(bytes, c.header.size(), c.file), c.expected) << c.name;
    }
}

using DeadlineTest = QvxClockTest;

TEST_F(DeadlineTest, DeadlinesHoldAcrossTheWrapOfTheMillisecondCount) {
    struct Case {
        std::uint64_t sinceStart;
        std::uint32_t deadline;
        bool reached;
    } cases[] = {
        {100, 100, false},
        {101, 100, true},
        {0xFFFFFFF0, 0xFFFFFFF0, false},
        {0x100000010, 0xFFFFFFF0, true}, // the count wrapped
        {0xFFFFFFF0, 0x10, false},       // a deadline beyond the wrap is still ahead
    };
    for (const Case &c : cases) {
        SetUs(c.sinceStart * 1000);
        EXPECT_EQ(EMU_TimeReached(c.deadline), c.reached) << c.sinceStart << " " << c.deadline;
    }
}

TEST_F(DeadlineTest, PollBreakWaitsForTheSoftDeadlineAndThrottles) {
    const std::uint32_t start = EMU_TimeNowMs();
    const std::uint16_t key = 0x0041;
    HOST_InitDisplayMemory();
    HOST_PutInput(&key, 2);
    ASSERT_TRUE(HOST_InputPending());
    std::uint32_t soft = start + 100, hard = start + 1000;
    EXPECT_FALSE(EMU_PollBreak(soft, hard));
    AdvanceMs(100);
    EXPECT_FALSE(EMU_PollBreak(soft, hard));
    AdvanceMs(1);
    EXPECT_TRUE(EMU_PollBreak(soft, hard));
    // Without input: false, and the next look waits 10 ms.
    std::uint16_t drain[8];
    HOST_TakeInput(drain, 8);
    AdvanceMs(20);
    EXPECT_FALSE(EMU_PollBreak(soft, hard));
    HOST_PutInput(&key, 2);
    AdvanceMs(5);
    EXPECT_FALSE(EMU_PollBreak(soft, hard));
    AdvanceMs(6);
    EXPECT_TRUE(EMU_PollBreak(soft, hard));
    HOST_TakeInput(drain, 8);
    SetUs(1001 * 1000);
    EXPECT_TRUE(EMU_PollBreak(soft, hard)); // the hard deadline
    EXPECT_TRUE(EMU_TimeoutOrBreak(hard));
    EXPECT_FALSE(EMU_TimeoutOrBreak(hard + 50));
}

// What ends a long operation before its deadline: a pending key unless a script runs (then only a
// break), and a request waiting on one of the watched sockets once the main loop runs.
TEST_F(DeadlineTest, InputBreakAndWatchedSocketsEndTheWait) {
    const std::uint32_t later = EMU_TimeNowMs() + 1000;
    HOST_InitDisplayMemory();
    EXPECT_FALSE(EMU_TimeoutOrBreak(later));

    const std::uint16_t key = 0x0041;
    HOST_PutInput(&key, 2);
    EXPECT_TRUE(EMU_TimeoutOrBreak(later));
    const HostScriptEngine saved = HOST_ScriptEngine();
    HostScriptEngine running = saved;
    running.isRunning = [] { return true; };
    HOST_SetScriptEngine(running);
    EXPECT_FALSE(EMU_TimeoutOrBreak(later));
    WIN_RequestBreak();
    EXPECT_TRUE(EMU_TimeoutOrBreak(later));
    HOST_SetScriptEngine(saved);
    std::uint16_t drain[8];
    HOST_TakeInput(drain, 8);

    int pair[2];
    if (OS_SocketPair(pair) != 0)
        GTEST_SKIP() << "no socket pair: " << OS_SocketErrorText();
    const int row = HOST_AddSocketRow();
    ASSERT_GE(row, 0);
    HOST_SetSocket(row, pair[0]);
    const HostWord flags = *HOST_HostFlagsWord();
    *HOST_HostFlagsWord() = flags | HOST_FLAG_MAIN_LOOP;
    EXPECT_FALSE(EMU_TimeoutOrBreak(later));
    ASSERT_EQ(OS_SocketSend(pair[1], "r", 1), 1);
    EXPECT_TRUE(EMU_TimeoutOrBreak(later));
    AdvanceMs(101);
    EXPECT_TRUE(EMU_PollBreak(later - 1000 + 100, later));
    *HOST_HostFlagsWord() = flags;
    HOST_RemoveSocketRow(row);
    OS_SocketClose(pair[0]);
    OS_SocketClose(pair[1]);
}

} // namespace
