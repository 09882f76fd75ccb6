#include "host/osdriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/config.h"
#include "host/drivers/lines.h"
#include "host/drivers/port.h"
#include "host/drivertable.h"
#include "host/os/env.h"
#include "host/os/sockets.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

class OsDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetOsDriver();
        dir_ = fs::path(::testing::TempDir()) / ("qvx_os_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        HostDirectories &d = HOST_GetDirectories();
        std::snprintf(d.tempDir, sizeof d.tempDir, "%s/", dir_.c_str());
        std::snprintf(d.instanceName, sizeof d.instanceName, "t");
        Send(HDRV_Init, {});
        reply_.assign(HOST_DRIVER_BLOCK_BYTES, 0);
    }
    void TearDown() override {
        Send(HDRV_Stop, {});
        HOST_ResetOsDriver();
        fs::remove_all(dir_);
    }
    // Sends {length, code, payload} to the driver; returns the reply payload.
    Bytes Send(std::uint8_t code, const Bytes &payload) {
        Bytes request(3 + payload.size());
        HOST_PutU16(request.data(), static_cast<std::uint16_t>(payload.size() + 1));
        request[2] = code;
        if (!payload.empty())
            std::memcpy(request.data() + 3, payload.data(), payload.size());
        reply_.assign(HOST_DRIVER_BLOCK_BYTES, 0xCC);
        HOST_OsDriver(request.data(), reply_.data(), nullptr);
        std::size_t n = HOST_GetU16(reply_.data());
        return Bytes(reply_.begin() + 2, reply_.begin() + 2 + static_cast<long>(n));
    }
    static Bytes WithText(Bytes head, const std::string &text) {
        head.insert(head.end(), text.begin(), text.end());
        head.push_back(0);
        return head;
    }
    static std::uint32_t U32(const Bytes &b, std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    static Bytes Le32(std::uint32_t v) {
        Bytes b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    }
    // Runs a shell command with captured output and reads all chunks back.
    std::string Capture(const std::string &command, int *chunks = nullptr) {
        Bytes run = Send(HOSREQ_CaptureCommand, WithText({HOS_CAPTURE_SHELL_CAPTURED}, command));
        EXPECT_EQ(run.size(), 8u);
        std::string out;
        int count = 0;
        for (int guard = 0; guard < 1000; ++guard) {
            Bytes chunk = Send(HOSREQ_CaptureCommand, {HOS_CAPTURE_READ});
            if (chunk == Bytes{0})
                break;
            EXPECT_GE(chunk.size(), 2u);
            EXPECT_LE(chunk.size(), 4094u);
            out.append(chunk.begin() + 1, chunk.end());
            ++count;
        }
        if (chunks)
            *chunks = count;
        return out;
    }
    fs::path dir_;
    Bytes reply_;
};

TEST_F(OsDriverTest, CapturedShellOutputArrivesInPiecesAndTheFileIsRemoved) {
    int chunks = 0;
    std::string out =
        Capture("i=0; while [ $i -lt 700 ]; do echo line$i; i=$((i+1)); done; echo oops >&2", &chunks);
    std::string expected;
    for (int i = 0; i < 700; ++i)
        expected += "line" + std::to_string(i) + "\n";
    expected += "oops\n";
    EXPECT_EQ(out, expected);
    EXPECT_GT(chunks, 1);
    EXPECT_FALSE(fs::exists(HOST_OsCaptureFileName()));
    // With the file gone, reading reports that there is none.
    Bytes again = Send(HOSREQ_CaptureCommand, {HOS_CAPTURE_READ});
    ASSERT_EQ(again.size(), 40u);
    EXPECT_EQ(again[0], 3);
    EXPECT_EQ(std::string(again.begin() + 1, again.end()), "Failed to create or open temporary file");
}

TEST_F(OsDriverTest, CapturedUtf16OutputArrivesAsUtf8) {
    EXPECT_EQ(Capture("printf '\\377\\376h\\000\\351\\000\\r\\000\\n\\000'"), "h\xC3\xA9\r\n");
}

TEST_F(OsDriverTest, CaptureRunReportsTheExitCodeAndTheShellGetsTheTextAsOneArgument) {
    Bytes run = Send(HOSREQ_CaptureCommand, WithText({HOS_CAPTURE_SHELL_CAPTURED}, "echo \"a  b\"; exit 7"));
    ASSERT_EQ(run.size(), 8u);
    EXPECT_EQ(U32(run, 0), 1u);
    EXPECT_EQ(U32(run, 4), 7u);
    Bytes chunk = Send(HOSREQ_CaptureCommand, {HOS_CAPTURE_READ});
    EXPECT_EQ(std::string(chunk.begin() + 1, chunk.end()), "a  b\n");
}

TEST_F(OsDriverTest, ACommandThatNeverEndsIsStoppedAfterTheTimeOut) {
    HOST_SetOsCommandTimeout(200);
    auto start = std::chrono::steady_clock::now();
    Bytes run = Send(HOSREQ_CaptureCommand, WithText({HOS_CAPTURE_SHELL_CAPTURED}, "sleep 20"));
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(run.size(), 8u);
    EXPECT_EQ(static_cast<std::int32_t>(U32(run, 4)), -1);
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST_F(OsDriverTest, ProcessWithPipeRunsWithoutShellAndIsReadUntilExhausted) {
    // Kind 1 runs the program itself: the semicolon reaches printf as text.
    Bytes start = Send(HOSREQ_ProcessControl, WithText({HOS_PROC_START, 1, 1, 9, 1, 2, 3, 4}, "printf a;b"));
    ASSERT_EQ(start.size(), 9u);
    ASSERT_EQ(start[0], HOS_PROC_OK);
    std::uint32_t id = U32(start, 1);
    Bytes list = Send(HOSREQ_ProcessControl, {HOS_PROC_LIST});
    ASSERT_GE(list.size(), 13u + 32u);
    EXPECT_EQ(U32(list, 1), 1u);
    EXPECT_EQ(U32(list, 5), 32u);
    EXPECT_EQ(U32(list, 13), id);
    EXPECT_EQ(U32(list, 13 + 12), 0x04030201u);
    EXPECT_EQ(std::string(list.begin() + 13 + 32, list.end()), "printf a;b");

    std::string out;
    Bytes read = Le32(id);
    read.insert(read.begin(), HOS_PROC_READ);
    read.push_back(1);
    for (int guard = 0; guard < 2000; ++guard) {
        Bytes r = Send(HOSREQ_ProcessControl, read);
        ASSERT_GE(r.size(), 9u);
        ASSERT_EQ(r[0], HOS_PROC_OK);
        out.append(r.begin() + 9, r.end());
        EXPECT_EQ(U32(r, 5), r.size() - 9);
        if (U32(r, 1) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(out, "a;b");
    // The slot was freed with the last read.
    EXPECT_EQ(Send(HOSREQ_ProcessControl, read), Bytes{HOS_PROC_UNKNOWN_ID});
}

TEST_F(OsDriverTest, ProcessControlErrors) {
    struct Case {
        Bytes payload;
        std::uint8_t status;
    } cases[] = {
        {WithText({HOS_PROC_START, 0, 2, 0, 0, 0, 0, 0}, ""), HOS_PROC_BAD_KIND},
        {WithText({HOS_PROC_START, 0, 9, 0, 0, 0, 0, 0}, "true"), HOS_PROC_BAD_KIND},
        {WithText({HOS_PROC_START, 0, 1, 0, 0, 0, 0, 0}, "/no/such/program"), HOS_PROC_CREATE_FAILED},
        {{HOS_PROC_READ, 0x21, 0, 0, 0, 1}, HOS_PROC_UNKNOWN_ID},
        {{HOS_PROC_END, 0, 0, 0, 0, 0x21, 0, 0, 0}, HOS_PROC_UNKNOWN_ID},
        {{7}, HOS_PROC_UNKNOWN_SUBCODE},
    };
    for (const Case &c : cases) {
        Bytes r = Send(HOSREQ_ProcessControl, c.payload);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r[0], c.status) << int(c.payload[0]);
    }
}

TEST_F(OsDriverTest, EndingARunningProcessFreesItsSlot) {
    Bytes start = Send(HOSREQ_ProcessControl, WithText({HOS_PROC_START, 0, 4, 0, 0, 0, 0, 0}, "sleep 30"));
    ASSERT_EQ(start[0], HOS_PROC_OK);
    Bytes end{HOS_PROC_END, 0, 0, 0, 0};
    Bytes id = Le32(U32(start, 1));
    end.insert(end.end(), id.begin(), id.end());
    EXPECT_EQ(Send(HOSREQ_ProcessControl, end), Bytes{HOS_PROC_OK});
    Bytes list = Send(HOSREQ_ProcessControl, {HOS_PROC_LIST});
    EXPECT_EQ(U32(list, 1), 0u);
    EXPECT_EQ(U32(list, 9), 2u); // one start, one freed slot
}

TEST(OsOutputConverter, PiecesConvertAsOneText) {
    struct Case {
        const char *name;
        std::vector<std::string> chunks;
        std::string expected;
        COsOutputConverter::Encoding encoding;
    } cases[] = {
        {"ascii", {"abc", "def"}, "abcdef", COsOutputConverter::Utf8},
        {"utf-8 cut between chunks", {"a\xC3", "\xA9z"}, "a\xC3\xA9z", COsOutputConverter::Utf8},
        {"utf-8 mark dropped", {"\xEF\xBB\xBFx"}, "x", COsOutputConverter::Utf8},
        {"invalid utf-8 is the code page", {"caf\xE9"}, "caf\xC3\xA9", COsOutputConverter::CodePage},
        {"code page keeps a final CR back", {"\xE9\r", "\n"}, "\xC3\xA9\r\n", COsOutputConverter::CodePage},
        {"utf-16 odd byte kept back",
         {std::string("\xFF\xFEh\0i", 5), std::string("\0", 1)},
         "hi",
         COsOutputConverter::Utf16Le},
        {"utf-16 surrogate pair split",
         {std::string("\xFF\xFE\x3D\xD8", 4), std::string("\x00\xDE", 2)},
         "\xF0\x9F\x98\x80",
         COsOutputConverter::Utf16Le},
        {"cut sequence at the end is not lost",
         {"ab\xE2\x82"},
         "ab\xC3\xA2\xC2\x82",
         COsOutputConverter::CodePage},
    };
    for (const Case &c : cases) {
        COsOutputConverter converter;
        std::string out;
        for (const std::string &chunk : c.chunks)
            EXPECT_TRUE(
                converter.Convert(reinterpret_cast<const std::uint8_t *>(chunk.data()), chunk.size(), out))
                << c.name;
        converter.Flush(out);
        EXPECT_EQ(out, c.expected) << c.name;
        EXPECT_EQ(converter.GetEncoding(), c.encoding) << c.name;
    }
    COsOutputConverter bigEndian;
    std::string out;
    const std::uint8_t be[] = {0xFE, 0xFF, 0, 'a'};
    EXPECT_FALSE(bigEndian.Convert(be, sizeof be, out));
    EXPECT_EQ(out, "Encoding not supported.");
}

TEST(OsAdapterFilter, VirtualAndSpecialAddressesAreRefused) {
    struct Case {
        std::uint8_t address[6];
        int expected;
    } cases[] = {
        {{0x00, 0x1B, 0x21, 0x3A, 0x4B, 0x5C}, 1}, {{0x00, 0x0C, 0x29, 0x01, 0x02, 0x03}, 0},
        {{0x08, 0x00, 0x27, 0x11, 0x22, 0x33}, 0}, {{0x00, 0xFF, 0x12, 0x34, 0x56, 0x78}, 0},
        {{0x12, 0x34, 0x20, 0x52, 0x41, 0x53}, 0}, {{0x00, 0x00, 0x00, 0x00, 0x00, 0xE0}, 0},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0}, {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {{0x01, 0x1B, 0x21, 0x3A, 0x4B, 0x5C}, 0}, {{0x02, 0x1B, 0x21, 0x3A, 0x4B, 0x5C}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HOST_IsPhysicalAdapterAddress(c.address), c.expected)
            << int(c.address[0]) << int(c.address[1]);
}

TEST_F(OsDriverTest, SmallRequests) {
    // Environment: set, read back, unset variables answer nothing.
    Bytes set = WithText({}, "QVX_OS_TEST");
    set.insert(set.end(), {'v', 'a', 'l', 0});
    EXPECT_TRUE(Send(HOSREQ_SetEnv, set).empty());
    EXPECT_EQ(Send(HOSREQ_GetEnv, WithText({}, "QVX_OS_TEST")), (Bytes{'v', 'a', 'l', 0}));
    OS_SetEnv("QVX_OS_TEST", nullptr);
    EXPECT_TRUE(Send(HOSREQ_GetEnv, WithText({}, "QVX_OS_TEST")).empty());

    // Times do not go backwards; the local time's year is plausible.
    Bytes t1 = Send(HOSREQ_Time, {}), t2 = Send(HOSREQ_Time, {});
    ASSERT_EQ(t1.size(), 14u);
    std::uint64_t a, b;
    std::memcpy(&a, t1.data() + 2, 8);
    std::memcpy(&b, t2.data() + 2, 8);
    EXPECT_LE(a, b);
    EXPECT_GT(a, 1700000000ull * 1000000ull);
    Bytes local = Send(HOSREQ_LocalTime, {});
    ASSERT_EQ(local.size(), 58u);
    EXPECT_GE(HOST_GetU16(local.data() + 4 + 10), 124); // years since 1900
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(local.data() + 22)), 24u);

    // Codes without a service leave the reply empty; a bad configuration line is refused.
    EXPECT_TRUE(Send(5, {}).empty());
    Bytes refused = Send(HDRV_ConfigLine, WithText({}, "BOGUS=1"));
    ASSERT_EQ(refused.size(), 32u);
    EXPECT_STREQ(reinterpret_cast<const char *>(refused.data() + 2), "syntax error");
    EXPECT_TRUE(Send(HDRV_ConfigLine, WithText({}, "SHELL=/bin/bash")).empty());
    EXPECT_STREQ(HOST_OsShell(), "/bin/bash");
    // An empty shell line takes COMSPEC at initialisation.
    OS_SetEnv("COMSPEC", "/bin/dash");
    EXPECT_TRUE(Send(HDRV_ConfigLine, WithText({}, "SHELL=")).empty());
    Send(HDRV_Init, {});
    EXPECT_STREQ(HOST_OsShell(), "/bin/dash");
    OS_SetEnv("COMSPEC", nullptr);

    // Opening a document that does not exist, and a malformed request.
    Bytes open = Send(HOSREQ_ShellOpen, WithText({1}, (dir_ / "missing.pdf").string()));
    EXPECT_EQ(static_cast<std::int32_t>(U32(open, 0)), -3);
    EXPECT_EQ(static_cast<std::int32_t>(U32(Send(HOSREQ_ShellOpen, WithText({0}, "x")), 0)), -9);
}

// The network requests hand on to the port drivers and the line services.
TEST_F(OsDriverTest, NetworkRequestsReachTheirDrivers) {
    HOST_ResetDriverTable();
    PORT_Reset();
    HOST_ResetLines();

    // Polls answer only once the main loop runs; with no port the answer is the bare header.
    EXPECT_TRUE(Send(HOSREQ_PollPorts, {}).empty());
    EXPECT_TRUE(Send(HOSREQ_SetHostFlags, Le32(HOST_FLAG_MAIN_LOOP)).empty());
    for (std::uint8_t code : {HOSREQ_PollPorts, HOSREQ_PollPorts2, HOSREQ_PollPorts3, HOSREQ_PollVadarUdo})
        EXPECT_EQ(Send(code, {}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << int(code);

    // Request 40: a port held by a TCP listener is not free for TCP (selector 11).
    int held = OS_SocketCreate(4, true);
    ASSERT_EQ(OS_SocketBind(held, OS_Ipv4Address(0x7F000001, 0)), 0);
    ASSERT_EQ(OS_SocketListen(held, 1), 0);
    int port = OS_SocketLocalPort(held);
    Bytes ask{11, 0, static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8)};
    EXPECT_EQ(Send(HOSREQ_PortFree, ask), Bytes{0});
    OS_SocketClose(held);
    EXPECT_EQ(Send(HOSREQ_PortFree, ask), Bytes{1});
    EXPECT_TRUE(Send(HOSREQ_PortFree, {11}).empty());

    // Request 42: start the VadarUdo port on the freed port, stop it, refuse other sub-codes.
    EXPECT_TRUE(Send(HOSREQ_VadarUdo, {0, 0, ask[2], ask[3]}).empty());
    EXPECT_EQ(PORT_BoundPort(PORT_VADARUDO), port);
    EXPECT_TRUE(Send(HOSREQ_VadarUdo, {0, 0, 0, 0}).empty());
    EXPECT_EQ(PORT_BoundPort(PORT_VADARUDO), 0);
    Bytes unknown = Send(HOSREQ_VadarUdo, {1, 0, 0, 0});
    EXPECT_EQ(std::string(unknown.begin(), unknown.end()), "unknown sub cmd");

    // Request 17: a listening line opens in index 1 and closes again.
    Bytes listen{HLINE_LISTEN_OPEN, 0};
    Bytes zeroPort = Le32(0);
    listen.insert(listen.end(), zeroPort.begin(), zeroPort.end());
    EXPECT_EQ(Send(HOSREQ_NetworkLine, listen), (Bytes{1, 0}));
    EXPECT_GT(HOST_LineListenPort(1), 0);
    EXPECT_EQ(Send(HOSREQ_NetworkLine, {HLINE_LISTEN_CLOSE, 1}), (Bytes{1, 0}));
    EXPECT_EQ(HOST_LineListenPort(1), -1);

    Send(HOSREQ_SetHostFlags, Le32(0));
    HOST_ResetLines();
    PORT_Reset();
    HOST_ResetDriverTable();
}

} // namespace
