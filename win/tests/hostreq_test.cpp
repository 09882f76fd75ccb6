#include "win/hostreq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emu/services.h"
#include "host/drivertable.h"
#include "host/eventlist.h"
#include "host/file/path.h"
#include "win/input/events.h"
#include "win/message.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A driver that records every request as the caller built it and answers with a prepared reply.
struct FakeDriver {
    std::vector<Bytes> requests; // {length, slot, code, payload}
    Bytes reply;
};
FakeDriver g_fake;

void LogHook(const std::uint8_t *request) {
    if (request)
        g_fake.requests.emplace_back(request, request + HOST_GetU16(request) + 2);
}

void Fake(const std::uint8_t *, std::uint8_t *reply, HostWord *) {
    HOST_SetDriverReply(reply, g_fake.reply.data(), g_fake.reply.size());
}

Bytes Request(int slot, int code, const Bytes &payload) {
    Bytes out{static_cast<std::uint8_t>(payload.size() + 2),
              static_cast<std::uint8_t>((payload.size() + 2) >> 8), static_cast<std::uint8_t>(slot),
              static_cast<std::uint8_t>(code)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Text(const char *text) {
    return Bytes(text, text + std::strlen(text) + 1);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class HostRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        HOST_ResetHostRequests();
        WIN_ResetMessages();
        g_fake = FakeDriver{};
        Install(HDRV_SLOT_OS);
        HOST_SetDriverLogHook(LogHook);
    }
    void TearDown() override {
        HOST_ResetDriverTable();
        HOST_ResetHostRequests();
        WIN_ResetMessages();
    }
    void Install(int slot) {
        HostDriverSlot *s = HOST_GetDriverSlot(slot);
        ASSERT_NE(s, nullptr);
        s->handler = Fake;
    }
    // Sets the driver-kind text through request 3.
    void Kinds(const char *text) {
        g_fake.reply = Bytes(text, text + std::strlen(text));
        HOST_QueryDriverKinds();
        g_fake.requests.clear();
    }
    void ViewerState(int kind) {
        g_fake.reply = {static_cast<std::uint8_t>(kind), 0};
        HOST_QueryPdfViewer();
        g_fake.requests.clear();
        g_fake.reply.clear();
    }
};

TEST_F(HostRequestTest, InformationRequestsAreSentAndRepliesRead) {
    std::uint32_t value = 99;
    g_fake.reply = {0x78, 0x56, 0x34, 0x12, 0};
    HOST_QueryProcessId(&value);
    EXPECT_EQ(value, 0x12345678u);
    g_fake.reply = {1, 2, 3};
    HOST_QueryProcessId(&value);
    EXPECT_EQ(value, 0u) << "a reply shorter than 4 bytes";
    g_fake.reply = {0xEF, 0xBE, 0xAD, 0xDE};
    HOST_QueryProcessValue20(&value);
    EXPECT_EQ(value, 0xDEADBEEFu);
    HOST_SendStartupState(HOST_STARTUP_SCREEN_UP | HOST_STARTUP_MAIN_LOOP);
    const std::vector<Bytes> expected = {Request(0, 19, {}), Request(0, 19, {}), Request(0, 20, {}),
                                         Request(0, 38, {5, 0, 0, 0})};
    EXPECT_EQ(g_fake.requests, expected);
}

TEST_F(HostRequestTest, WindowsVersionTakesWhatTheReplyHolds) {
    struct {
        Bytes reply;
        std::vector<std::uint32_t> out;
    } const cases[] = {
        {{1, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33, 0x44}, {1, 2, 3, 4, 5, 6, 7, 8, 0x44332211, 0}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33, 0x44, 9, 0, 0, 0},
         {1, 2, 3, 4, 5, 6, 7, 8, 0x44332211, 9}},
    };
    for (const auto &c : cases) {
        g_fake.reply = c.reply;
        std::vector<std::uint32_t> out(10, 0xAAAAAAAA);
        HOST_QueryWindowsVersion(out.data(), 10);
        EXPECT_EQ(out, c.out) << c.reply.size();
    }
    // A short array is never written past.
    g_fake.reply = {1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33, 0x44, 9, 0, 0, 0};
    std::uint32_t small[4] = {7, 7, 7, 7};
    std::uint32_t guard = 0x5A5A5A5A;
    HOST_QueryWindowsVersion(small, 3);
    EXPECT_EQ(small[2], 3u);
    EXPECT_EQ(small[3], 7u);
    EXPECT_EQ(guard, 0x5A5A5A5Au);
    EXPECT_EQ(g_fake.requests.back(), Request(0, 18, {}));
}

TEST_F(HostRequestTest, TextRequests) {
    char buffer[300];
    g_fake.reply = Text("entry");
    EXPECT_EQ(HOST_QueryIndexedText(0x1234, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "entry");
    EXPECT_EQ(g_fake.requests.back(), Request(0, 43, {0x34, 0x12, 0, 0}));
    g_fake.requests.clear();
    EXPECT_EQ(HOST_QueryIndexedText(0x10000, buffer, sizeof buffer), 0);
    EXPECT_TRUE(g_fake.requests.empty()) << "an index above 0xFFFF sends nothing";
    g_fake.reply.clear();
    EXPECT_EQ(HOST_QueryIndexedText(1, buffer, sizeof buffer), 0);
    g_fake.reply = Text("a longer text");
    char small[5];
    EXPECT_EQ(HOST_QueryIndexedText(1, small, sizeof small), 1);
    EXPECT_STREQ(small, "a lo");

    g_fake.reply = {1, 2, 3, 4, 5, 6};
    std::uint8_t data[4] = {};
    EXPECT_EQ(HOST_QueryNamedData("TYPE", data, 4), 1);
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(g_fake.requests.back(), Request(0, 39, Text("TYPE")));
    g_fake.requests.clear();
    EXPECT_EQ(HOST_QueryNamedData("", data, 4), 0);
    EXPECT_TRUE(g_fake.requests.empty());
    g_fake.reply.clear();
    EXPECT_EQ(HOST_QueryNamedData("TYPE", data, 4), 0);

    g_fake.reply = Bytes(300, 'x');
    HOST_QueryText57(buffer);
    EXPECT_EQ(std::string(buffer), std::string(250, 'x'));
    EXPECT_EQ(g_fake.requests.back(), Request(0, 57, {}));
}

TEST_F(HostRequestTest, EnvironmentAndTempDirectory) {
    EXPECT_EQ(HOST_SetEnvironment("QVX_A", "1"), 0);
    EXPECT_EQ(g_fake.requests.back(), Request(0, 48, Cat({Text("QVX_A"), Text("1")})));
    g_fake.requests.clear();
    const std::string longValue(4190, 'v');
    EXPECT_EQ(HOST_SetEnvironment("QVX_B", longValue.c_str()), -1) << "too long: refused, not cut";
    EXPECT_EQ(HOST_SetEnvironment("", "1"), -1);
    EXPECT_EQ(HOST_SetEnvironment("A=B", "1"), -1);
    EXPECT_TRUE(g_fake.requests.empty());

    FILE_SetHostText(FILE_TEXT_TEMP, "/tmp/qvx");
    char buffer[64];
    std::memset(buffer, 'z', sizeof buffer);
    char *after = HOST_CopyTempDirectory(buffer);
    EXPECT_STREQ(buffer, "/tmp/qvx");
    EXPECT_EQ(after, buffer + 9);
    FILE_SetHostText(FILE_TEXT_TEMP, "");
}

TEST_F(HostRequestTest, PdfViewerStateFollowsItsReplies) {
    struct {
        int reply, result, state;
    } const cases[] = {{1, 1, 2}, {2, 2, 1}, {0, 0, 0}, {3, 0, 0}};
    for (const auto &c : cases) {
        g_fake.reply = {static_cast<std::uint8_t>(c.reply), 0};
        EXPECT_EQ(HOST_QueryPdfViewer(), c.result) << c.reply;
        EXPECT_EQ(HOST_PdfViewerState(), c.state) << c.reply;
        EXPECT_EQ(g_fake.requests.back(), Request(0, 49, {5, 0}));
    }
    g_fake.reply = {1, 0};
    EXPECT_EQ(HOST_SetUpPdfViewer(1, "okular"), 1);
    EXPECT_EQ(g_fake.requests.back(), Request(0, 49, Cat({{1}, Text("okular")})));
    EXPECT_EQ(HOST_PdfViewerState(), 4);
    EXPECT_EQ(HOST_SetUpPdfViewer(3, nullptr), 1);
    EXPECT_EQ(g_fake.requests.back(), Request(0, 49, {3, 0}));
    EXPECT_EQ(HOST_PdfViewerState(), 4) << "kinds 2 to 4 leave the state";
    g_fake.reply = {0, 0};
    EXPECT_EQ(HOST_SetUpPdfViewer(0, ""), 0);
    EXPECT_EQ(HOST_PdfViewerState(), 4) << "a zero reply changes nothing";
    g_fake.reply = {1, 0};
    EXPECT_EQ(HOST_SetUpPdfViewer(0, ""), 1);
    EXPECT_EQ(HOST_PdfViewerState(), 0);
    g_fake.requests.clear();
    EXPECT_EQ(HOST_SetUpPdfViewer(5, "x"), 0);
    EXPECT_EQ(HOST_SetUpPdfViewer(-1, "x"), 0);
    EXPECT_TRUE(g_fake.requests.empty());
}

TEST_F(HostRequestTest, PdfRequestsWithoutAViewerWarnAndSendNothing) {
    EXPECT_EQ(HOST_PdfOpen("a.pdf", "t", 1, 2, false, 3), -1);
    EXPECT_EQ(WIN_MessageState().state, 24) << "a warning is shown";
    EXPECT_EQ(HOST_PdfOpenAt("a.pdf", "t", 1, false, "dest"), -1);
    EXPECT_EQ(HOST_PdfShow("a.pdf", "t", false), 0);
    EXPECT_EQ(HOST_PdfSendData("x", 1, 0, 0), -1);
    EXPECT_TRUE(g_fake.requests.empty());
}

TEST_F(HostRequestTest, PdfRequestsAreEncodedByteForByte) {
    ViewerState(1);
    EXPECT_EQ(HOST_PdfOpen("a.pdf", "tx", 1, 2, false, 3), 1);
    EXPECT_EQ(HOST_PdfOpenAt("b.pdf", "", 7, false, "sec"), 1);
    EXPECT_EQ(HOST_PdfShow("c.pdf", "k", false), 1);
    EXPECT_EQ(HOST_PdfSendData("abc", 3, 9, 3), 0);
    const std::vector<Bytes> expected = {
        Request(0, 0x33, Cat({{12, 0, 1, 2, 3}, Text("a.pdf"), Text("tx")})),
        Request(0, 0x35, Cat({{12, 0, 7}, Text("b.pdf"), Text(""), Text("sec")})),
        Request(0, 0x32, Cat({{8, 0}, Text("c.pdf"), Text("k")})),
        Request(0, 0x34, {5, 0, 9, 1, 'a', 'b', 'c'}),
    };
    EXPECT_EQ(g_fake.requests, expected);
    g_fake.requests.clear();
    std::vector<char> big(16377, 'd');
    EXPECT_EQ(HOST_PdfSendData(big.data(), 16377, 0, 0), -2);
    EXPECT_EQ(HOST_PdfSendData(big.data(), 16376, 256, 0), -3);
    EXPECT_TRUE(g_fake.requests.empty());
    EXPECT_EQ(HOST_PdfSendData(big.data(), 16376, 255, 0), 0);
    EXPECT_EQ(g_fake.requests.size(), 1u);
    EXPECT_EQ(g_fake.requests[0].size(), 4u + 4u + 16376u);
}

TEST_F(HostRequestTest, PdfPathsResolveAgainstTheHelpDirectory) {
    ViewerState(2);
    FILE_SetHostText(FILE_TEXT_HELP, "/opt/qvx/help");
    EXPECT_EQ(HOST_PdfShow("manual.pdf", "", true), 1);
    ASSERT_EQ(g_fake.requests.size(), 1u);
    const Bytes &r = g_fake.requests[0];
    const std::string path(reinterpret_cast<const char *>(r.data() + 6));
    EXPECT_EQ(path, "/opt/qvx/help/manual.pdf");
    FILE_SetHostText(FILE_TEXT_HELP, "");
}

TEST_F(HostRequestTest, AgentAndKind7DriversAreFoundByTheirKindCharacters) {
    Kinds("0125.5.....7.7");
    // '5' in slot 3 is before slot 4: the agent is the driver in slot 5.
    Install(5);
    g_fake.reply = {0};
    EXPECT_EQ(HOST_AgentOpen(), 0);
    EXPECT_EQ(g_fake.requests.back(), Request(5, 9, {}));
    g_fake.reply = {1};
    EXPECT_EQ(HOST_AgentOpen(), -2);
    g_fake.reply = {6, 0x44, 0x33, 0x22, 0x11, 0x99};
    std::uint32_t value = 0;
    std::uint8_t byte = 0;
    EXPECT_EQ(HOST_AgentCommand("RUN", &value, &byte), 0);
    EXPECT_EQ(value, 0x11223344u);
    EXPECT_EQ(byte, 0x99);
    EXPECT_EQ(g_fake.requests.back(), Request(5, 16, Text("RUN")));
    g_fake.reply = {5};
    EXPECT_EQ(HOST_AgentCommand("RUN", &value, &byte), -2);

    static Bytes consumed;
    consumed.clear();
    g_fake.reply = {7, 8, 9};
    EXPECT_EQ(
        HOST_AgentWrite("ab", 2, 0x01020304,
                        [](const std::uint8_t *data, int length) { consumed.assign(data, data + length); }),
        0);
    EXPECT_EQ(g_fake.requests.back(), Request(5, 8, {4, 3, 2, 1, 'a', 'b'}));
    EXPECT_EQ(consumed, (Bytes{7, 8, 9}));

    EXPECT_EQ(HOST_FindDriverKind7(), 11);
    Kinds("7777777777");
    EXPECT_EQ(HOST_FindDriverKind7() & 0xFF, 0xFF) << "kind 7 only counts from slot 10 on";
    EXPECT_EQ(HOST_AgentOpen(), -1);
}

TEST_F(HostRequestTest, DeviceStateCode) {
    struct {
        int state, code;
    } const cases[] = {{-1, 0}, {-2, 1}, {-9, 8}, {-16, 15}, {-17, 0}, {0, 0}, {5, 0}};
    for (const auto &c : cases) {
        HOST_SetDeviceStateWord(c.state);
        EXPECT_EQ(HOST_DeviceStateCode(), c.code) << c.state;
    }
}

TEST(HostInsertCutSortedTest, InsertsAndDropsTheLargerEntries) {
    struct {
        std::uint32_t value;
        std::vector<std::uint32_t> list;
        int position;
        std::vector<std::uint32_t> result;
    } const cases[] = {
        {5, {1, 4, 7, 9, 0}, 2, {1, 4, 5, 0}},
        {4, {1, 4, 7, 9, 0}, 1, {1, 4, 0}},
        {0x10, {1, 4, 7, 9, 0}, 4, {1, 4, 7, 9, 0x10, 0}},
        {3, {0}, 0, {3, 0}},
        {1, {2, 0}, 0, {1, 0}},
    };
    for (const auto &c : cases) {
        std::vector<std::uint32_t> list = c.list;
        list.resize(33, 0xEEEE);
        EXPECT_EQ(HOST_InsertCutSorted(c.value, list.data()), c.position) << c.value;
        const std::vector<std::uint32_t> head(list.begin(),
                                              list.begin() + static_cast<long>(c.result.size()));
        EXPECT_EQ(head, c.result) << c.value;
    }
    // All 32 entries smaller: unchanged.
    std::vector<std::uint32_t> full(33);
    for (std::uint32_t i = 0; i < 32; ++i)
        full[i] = i + 1;
    full[32] = 0;
    const std::vector<std::uint32_t> before = full;
    EXPECT_EQ(HOST_InsertCutSorted(100, full.data()), -1);
    EXPECT_EQ(full, before);
    EXPECT_EQ(HOST_InsertCutSorted(32, full.data()), 31);
    EXPECT_EQ(full[31], 32u);
    EXPECT_EQ(full[32], 0u);
}

TEST(WindowUtilityTest, ConsumeInputWordsRemovesFromTheHead) {
    EMU_Reset();
    const std::uint16_t words[] = {0x6201, 0x6229, 0x6206, 1, 2};
    HOST_AppendEvents(words, 5);
    WIN_ConsumeInputWords(2);
    ASSERT_EQ(HOST_EventCount(), 3u);
    EXPECT_EQ(HOST_EventWords()[0], 0x6206);
    WIN_ConsumeInputWords(0);
    EXPECT_EQ(HOST_EventCount(), 3u);
    WIN_ConsumeInputWords(10);
    EXPECT_EQ(HOST_EventCount(), 0u);
    EMU_Reset();
}

TEST(WindowUtilityTest, ShutdownRunsTheInstalledReleasesInOrder) {
    static std::string order;
    order.clear();
    WIN_SetShutdownServices({[] { order += "c"; }, [] { order += "b"; }, [] { order += "m"; }});
    WIN_ShutdownFrameworks();
    EXPECT_EQ(order, "cbm");
    WIN_SetShutdownServices({nullptr, nullptr, [] { order += "m"; }});
    WIN_ShutdownFrameworks();
    EXPECT_EQ(order, "cbmm");
    HOST_ResetHostRequests();
    WIN_ShutdownFrameworks();
    EXPECT_EQ(order, "cbmm");
}

} // namespace
