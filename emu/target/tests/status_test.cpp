#include <cstdint>
#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "emu/addrtext.h"
#include "emu/message.h"
#include "emu/target/status.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/error.h"
#include "testing/fixture.h"
#include "testing/scriptedlink.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

using TargetStatusTest = QvxTest;

std::string Formatted(const ParAddress &address) {
    char buffer[80];
    const int n = EMU_FormatAddress(buffer, address);
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string FormattedRange(const ParAddress &start, const ParAddress &end) {
    char buffer[160];
    const int n = EMU_FormatAddressRange(buffer, start, end);
    return std::string(buffer, static_cast<std::size_t>(n));
}

// What the record resolves to, from a known insert so that an untouched insert shows.
struct Resolved {
    std::string anchor, text, insert;
};
Resolved Resolve(const TargetStatus &record) {
    EMU_SetError(255); // leaves the insert "FF"
    EMU_ResolveStatusMessage(record);
    return {EMU_StatusCurrentAnchor(), EMU_StatusCurrentText(), EMU_StatusInsertText()};
}

TEST_F(TargetStatusTest, RecordsResolveToAnchorTextAndInsert) {
    const ParAddress at{0x100, 0x00010000, 0};
    struct Case {
        int code;
        bool addressValid;
        std::uint32_t length;
        std::uint32_t aux;
        const char *anchor;
        const char *text;
        std::string insert;
    };
    const ParAddress last{0x103, at.access, at.attribute};
    const Case cases[] = {
        {1, false, 0, 0, "", "", "FF"},
        {2, false, 0, 0, "#emu_errrun", "target running", "FF"},
        {0, true, 0, 0, "#emu_errfatal", "fatal error", "00"},
        {-2, false, 0, 0, "#emu_errfatal", "fatal error", "FE"},
        {42 + 0x100, false, 0, 0, "#emu_errfatal", "fatal error", "2A"},
        {77, false, 0, 0, "#emu_errfatal", "fatal error", "4D"},
        {167, false, 0, 0, "#emu_errfatal", "fatal error", "A7"},
        {36, false, 0, 0, "#emu_errfatal", "fatal error", "24"},
        {99, false, 0, 0, "#emu_errtransrecursion", "recursion detected during address translation",
         "UNKNOWN"},
        {16, true, 4, 0, "#emu_errbuserr", "bus error", FormattedRange(at, last)},
        {16, true, 0, 0, "#emu_errbuserr", "bus error", Formatted(at)},
        {16, false, 4, 0, "#emu_errbuserr", "bus error", "UNKNOWN"},
        {144, false, 0, 0, "#emu_errdebugt", "debug port time-out", "UNKNOWN"},
        {116, true, 0, 0, "#emu_errnotrans", "MMU translation fail", Formatted(at)},
        {158, false, 0, 0x1C3, "#emu_errdebugn", "debug port error", "C3"},
        {10, false, 0, 0, "#emu_errnotimp", "function not implemented", "FF"},
        {102, false, 0, 0, "#emu_errdriverversionerror", "inconsistent QUORVEX installation", "FF"},
        {154, false, 0, 0, "#emu_errhbxshr", "vordex sharing conflict", "FF"},
        {166, false, 0, 0, "#errorinvisible", "", "FF"},
        {169, false, 0, 0, "Velmor device has been disconnected", "", "FF"},
        // Neither a row nor a fatal code: nothing to show.
        {60, false, 0, 0, "", "", "FF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        TargetStatus record;
        record.code = c.code;
        record.addressValid = c.addressValid;
        record.address = at;
        record.length = c.length;
        record.aux = c.aux;
        const Resolved r = Resolve(record);
        EXPECT_EQ(r.anchor, c.anchor);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.insert, c.insert);
    }
    EXPECT_NE(Formatted(at), FormattedRange(at, last));
}

TEST_F(TargetStatusTest, RecordersFillTheGlobalRecord) {
    const ParAddress at{0x2000, 0x00020000, 7};
    EMU_SetErrorAtAddress(22, at);
    EMU_TargetStatus().aux = 9;
    EMU_TargetStatus().length = 8;

    // Success is stored as 1 and clears what named the failing place, but not the address.
    EXPECT_EQ(EMU_SetError(0), 1);
    EXPECT_EQ(EMU_TargetStatus().code, 1);
    EXPECT_EQ(EMU_TargetStatus().aux, 0u);
    EXPECT_EQ(EMU_TargetStatus().length, 0u);
    EXPECT_FALSE(EMU_TargetStatus().addressValid);
    EXPECT_EQ(EMU_TargetStatus().address, at);
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "");

    // An address recorder keeps 0 as it is, which is fatal.
    EXPECT_EQ(EMU_SetErrorAtAddress(0, at), 0);
    EXPECT_EQ(EMU_TargetStatus().code, 0);
    EXPECT_TRUE(EMU_TargetStatus().addressValid);
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#emu_errfatal");
    EXPECT_STREQ(EMU_StatusInsertText(), "00");

    // ERROR.ADDRESS answers the address as it stands, also after a failure without one.
    EMU_SetError(6);
    const QvxCommandResult printed = QVX_RunCommand("PRINT ERROR.ADDRESS()");
    ASSERT_EQ(printed.status, 1) << printed.error;
    ASSERT_FALSE(printed.lines.empty());
    EXPECT_NE(printed.lines.back().find("2000"), std::string::npos) << printed.lines.back();
}

EmuMessage Reply(int status, std::uint32_t length, std::uint8_t width, const std::string &text = "") {
    EmuMessage reply{};
    reply.bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
    reply.bytes[EMU_MSG_AUXSTATUS] = 0x5A;
    reply.SetU32(EMU_MSG_ADDRESS, 0x8000);
    reply.SetU32(EMU_MSG_ACCESS, 0x00030000);
    reply.SetU32(EMU_MSG_SPACE, 0x12);
    reply.SetU32(EMU_MSG_LENGTH, length);
    reply.bytes[EMU_MSG_WIDTH] = width;
    reply.bytes[14] = static_cast<std::uint8_t>(text.size());
    reply.bytes[15] = static_cast<std::uint8_t>(text.size() >> 8);
    std::memcpy(reply.bytes + EMU_MSG_PAYLOAD, text.data(), text.size());
    return reply;
}

TEST_F(TargetStatusTest, RepliesFillARecordWithoutResolvingIt) {
    EMU_SetError(2);
    TargetStatus record;
    EXPECT_EQ(EMU_StatusFromReply(Reply(16, 4, 4), &record), 16);
    EXPECT_EQ(record.aux, 0x5Au);
    EXPECT_TRUE(record.addressValid);
    EXPECT_EQ(record.address, (ParAddress{0x8000, 0x00030000, 0x12}));
    EXPECT_EQ(record.length, 0u) << "one access unit is one address";
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#emu_errrun");

    EMU_StatusFromReply(Reply(16, 8, 4), &record);
    EXPECT_EQ(record.length, 8u);

    // The module's own text: "!!" and at most 97 characters, shown as given.
    const std::string longText(150, 'm');
    EMU_StatusFromReply(Reply(149, 150, 0, longText), &record);
    EXPECT_EQ(std::string(record.inlineMessage), "!!" + std::string(97, 'm'));
    EMU_ResolveStatusMessage(record);
    EXPECT_EQ(std::string(EMU_StatusCurrentAnchor()), "!!" + std::string(97, 'm'));
    EXPECT_EQ(std::string(EMU_StatusCurrentText()), std::string(97, 'm'));

    EMU_StatusFromReply(Reply(120, 5, 0, "!!abc"), &record);
    EMU_ResolveStatusMessage(record);
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "!!!!abc");
    EXPECT_STREQ(EMU_StatusCurrentText(), "!!abc");

    // A code without a text of its own drops the previous reply's.
    EMU_StatusFromReply(Reply(15, 0, 0, "stale"), &record);
    EXPECT_STREQ(record.inlineMessage, "");
}

TEST_F(TargetStatusTest, NotImplementedIsInvisibleBehindTheRefusingTransport) {
    EMU_DisableDebugger(0);
    ASSERT_TRUE(EMU_GuardActive());
    EMU_SetError(10);
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#errorinvisible");
    EXPECT_STREQ(EMU_StatusCurrentText(), "");
}

TEST_F(TargetStatusTest, ErrorWordsStandInForUnreadableValues) {
    struct Case {
        int code;
        const char *word; // null: none
    };
    const Case cases[] = {
        {16, "ERROR:BUSERROR"},
        {17, "ERROR:DTACKERR"},
        {22, "ERROR:NOMEM"},
        {37, "???"},
        {62, "ERROR:MMUFAIL"},
        {68, "ERROR:SEGMENTINVALID"},
        {112, "ERROR:SPACEIDINVALID"},
        {114, "ERROR:NOVM"},
        {115, "ERROR:INVALID"},
        {116, "ERROR:MMUFAIL"},
        {1, nullptr},
        {6, nullptr},
        {255, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        char buffer[64];
        std::memset(buffer, 0, sizeof buffer);
        WIN_SetOutputToString(buffer, sizeof buffer - 1);
        WIN_Sink().ops->SetCursor(0, 0);
        EXPECT_EQ(EMU_PrintErrorWord(c.code), c.word != nullptr);
        EXPECT_STREQ(buffer, c.word ? c.word : "");
    }
}

TEST_F(TargetStatusTest, RefusalsRaiseTheirIdentifiers) {
    struct Case {
        void (*raise)();
        int code;
        const char *anchor;
    };
    const Case cases[] = {
        {EMU_ErrorCtsActive, 38, "#emu_errctsact"},
        {EMU_ErrorVmActive, 45, "#emu_errvmact"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.anchor);
        EMU_SetErrorAtAddress(16, ParAddress{0x10, 0, 0});
        EMU_TargetStatus().length = 4;
        bool threw = false;
        try {
            c.raise();
        } catch (const HostErrorUnwind &) {
            threw = true;
        }
        EXPECT_TRUE(threw);
        EXPECT_EQ(EMU_TargetStatus().code, c.code);
        EXPECT_FALSE(EMU_TargetStatus().addressValid);
        EXPECT_EQ(EMU_TargetStatus().length, 0u);
        EXPECT_STREQ(EMU_StatusCurrentAnchor(), c.anchor);
        EXPECT_NE(std::string(WIN_MessageState().text).find(c.anchor + 1), std::string::npos)
            << WIN_MessageState().text;
    }
}

TEST_F(TargetStatusTest, OwnRequestsRaiseTheirReplysFailure) {
    ScriptedLink &link = ScriptedLink::Install();
    EMU_SetTransport(ScriptedLink::Transport);
    EXPECT_EQ(EMU_MsgCompleteOrRaise(nullptr), 0);

    link.replies.push_back({1, 0});
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 10;
    EMU_MsgSend(message, EMU_MSG_HEADER, 40);
    EXPECT_EQ(EMU_MsgCompleteOrRaise(message), 1);
    EXPECT_EQ(EMU_TargetStatus().code, 1);

    link.replies.push_back({16, 0});
    message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 10;
    message->SetU32(EMU_MSG_ADDRESS, 0x400);
    EMU_MsgSend(message, EMU_MSG_HEADER, 40);
    bool threw = false;
    try {
        EMU_MsgCompleteOrRaise(message);
    } catch (const HostErrorUnwind &) {
        threw = true;
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(EMU_TargetStatus().code, 16);
    EXPECT_EQ(EMU_TargetStatus().address.address, 0x400u);
    EXPECT_STREQ(EMU_StatusCurrentAnchor(), "#emu_errbuserr");
}

TEST_F(TargetStatusTest, AFailedDisplayShowsTheTextUnlessTheTargetIsOnlyBusy) {
    struct Case {
        int code;
        bool replaced; // a window that is only refreshed shows the message
    };
    const Case cases[] = {{4, false},   {6, false}, {8, false}, {13, false},
                          {113, false}, {16, true}, {2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        WinRecord *w = WIN_Create(WIN_CREATE_MARKS, 0, 0, 0, 0, nullptr);
        WIN_Show();
        ASSERT_NE(w->cells, nullptr);
        w->updateFlags &= ~0x04u;
        w->stateByte = 0;
        const WinCell before = w->cells[0];
        EMU_SetError(c.code);
        WIN_SetCurrentWindow(w);
        EMU_PrintErrorMessage();
        EXPECT_TRUE(w->stateByte & WIN_STATE_MESSAGE_PENDING);
        const std::string text = EMU_StatusCurrentText();
        if (c.replaced) {
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(w->cells[0].code, static_cast<std::uint32_t>(text[0]));
            EXPECT_EQ(w->cells[1].code, static_cast<std::uint32_t>(text[1]));
        } else {
            EXPECT_EQ(w->cells[0], before);
        }
    }
}

} // namespace
