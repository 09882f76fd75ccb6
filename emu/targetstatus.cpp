#include "emu/targetstatus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cmd/errcodes.h"
#include "emu/addrtext.h"
#include "emu/message.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"
#include "win/input/area.h"

namespace {

constexpr std::size_t kInlineText = 97;

struct StatusState {
    TargetStatus record;
    // Copies rather than pointers: a resolved record may be a caller's temporary.
    char anchor[100] = {};
    char text[100] = {};
    char insert[512] = {};
};
StatusState g_status;

void ResetStatus() {
    g_status = StatusState{};
}
QVX_REGISTER_RESET(ResetStatus, QVX_RESET_SUBSYSTEM)

void Copy(char *out, std::size_t size, const char *text) {
    const std::size_t n = strnlen(text, size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

void SetCurrent(const char *anchor, const char *text) {
    Copy(g_status.anchor, sizeof g_status.anchor, anchor);
    Copy(g_status.text, sizeof g_status.text, text);
}

void FromTable(int code) {
    SetCurrent(EMU_StatusIdentifier(code), EMU_StatusText(code));
}

// The codes whose message names the failing address or range.
constexpr int kPlaceCodes[] = {15, 16, 17, 18, 20, 22, 37, 42, 62, 68, 99, 112, 114, 115, 116, 144};
// Fatal codes outside the ranges that EMU_IsFatalStatus tests.
constexpr int kFatalCodes[] = {9, 12, 27, 67, 119, 126, 142, 143, 145, 150, 152, 162, 167, 168};

template <std::size_t N> bool Among(const int (&codes)[N], int code) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

void InsertHexByte(std::uint32_t value) {
    std::snprintf(g_status.insert, sizeof g_status.insert, "%02X", value & 0xFF);
}

void InsertPlace(const TargetStatus &record) {
    if (!record.addressValid) {
        Copy(g_status.insert, sizeof g_status.insert, "UNKNOWN");
        return;
    }
    char buffer[160];
    int n = 0;
    if (record.length == 0) {
        n = EMU_FormatAddress(buffer, record.address);
    } else {
        ParAddress end = record.address;
        end.address += record.length - 1;
        n = EMU_FormatAddressRange(buffer, record.address, end);
    }
    buffer[n < 0 ? 0 : n] = 0;
    Copy(g_status.insert, sizeof g_status.insert, buffer);
}

} // namespace

TargetStatus &EMU_TargetStatus() {
    return g_status.record;
}

bool EMU_IsFatalStatus(int code) {
    if (code < 2)
        return code != 1;
    if (code >= 170)
        return true;
    if (Among(kFatalCodes, code))
        return true;
    return (code >= 31 && code <= 36) || (code >= 39 && code <= 41) || (code >= 71 && code <= 98) ||
           (code >= 103 && code <= 110) || (code >= 130 && code <= 134) || (code >= 137 && code <= 139);
}

int EMU_SetError(int code) {
    TargetStatus &record = g_status.record;
    record.aux = 0;
    record.length = 0;
    record.addressValid = false;
    record.code = code == 0 ? 1 : code;
    return EMU_ResolveStatusMessage(record);
}

int EMU_SetErrorAtAddress(int code, const ParAddress &address) {
    TargetStatus &record = g_status.record;
    record.code = code;
    record.aux = 0;
    record.length = 0;
    record.addressValid = true;
    record.address = address;
    return EMU_ResolveStatusMessage(record);
}

int EMU_StatusFromReply(const EmuMessage &reply, TargetStatus *record) {
    record->code = reply.Status();
    record->aux = reply.bytes[EMU_MSG_AUXSTATUS];
    record->addressValid = true;
    record->address =
        ParAddress{reply.GetU32(EMU_MSG_ADDRESS), reply.GetU32(EMU_MSG_ACCESS), reply.GetU32(EMU_MSG_SPACE)};
    const std::uint32_t length = reply.GetU32(EMU_MSG_LENGTH);
    // A failure of exactly one access unit shows as its address, not as a range.
    record->length = length == reply.bytes[EMU_MSG_WIDTH] ? 0 : length;
    record->inlineMessage[0] = 0;
    const int code = record->code;
    if (code == 120 || code == 149 || code == 153) {
        const char *text = reinterpret_cast<const char *>(reply.bytes + EMU_MSG_PAYLOAD);
        const std::size_t available = std::min<std::size_t>(reply.ReplyLength(), EMU_MSG_PAYLOAD_MAX);
        const std::size_t n = strnlen(text, std::min(available, kInlineText));
        std::memcpy(record->inlineMessage, "!!", 2);
        std::memcpy(record->inlineMessage + 2, text, n);
        record->inlineMessage[2 + n] = 0;
    }
    return code;
}

int EMU_ResolveStatusMessage(const TargetStatus &record) {
    const int code = record.code;
    if (code == 1) {
        SetCurrent("", "");
    } else if (EMU_IsFatalStatus(code)) {
        InsertHexByte(static_cast<std::uint32_t>(code));
        SetCurrent("#emu_errfatal", "fatal error");
    } else if (code == 10 && EMU_GuardActive()) {
        // Without a supported debug interface every such refusal would only repeat itself.
        SetCurrent("#errorinvisible", "");
    } else if (Among(kPlaceCodes, code)) {
        FromTable(code);
        InsertPlace(record);
    } else if (code == 102) {
        AREA_ShowWindow(0);
        FromTable(code);
    } else if (code == 120 || code == 149 || code == 153) {
        const char *message = record.inlineMessage[0] ? record.inlineMessage : "!!";
        SetCurrent(message, std::strncmp(message, "!!", 2) == 0 ? message + 2 : message);
    } else if (code == 158) {
        FromTable(code);
        InsertHexByte(record.aux);
    } else {
        FromTable(code);
    }
    return code;
}

const char *EMU_StatusCurrentAnchor() {
    return g_status.anchor;
}

const char *EMU_StatusCurrentText() {
    return g_status.text;
}

const char *EMU_StatusInsertText() {
    return g_status.insert;
}
