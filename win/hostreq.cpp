#include "win/hostreq.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "host/drivertable.h"
#include "host/eventlist.h"
#include "host/file/path.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "win/displaylist.h"
#include "win/input/events.h"

namespace {

constexpr int kNoDriver = 0xFF;
constexpr int kAgentKindFirstSlot = 4;
constexpr int kKind7FirstSlot = 10;

struct HostRequestState {
    std::string driverKinds;
    int agentSlot = -1; // remembered once found
    int pdfViewerState = 0;
    int deviceState = 0;
    WinShutdownServices shutdown{};
};
HostRequestState g_req;

using Bytes = std::vector<std::uint8_t>;

void Append16(Bytes &out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Append32(Bytes &out, std::uint32_t value) {
    Append16(out, value & 0xFFFF);
    Append16(out, value >> 16);
}
void AppendText(Bytes &out, const char *text) {
    if (text)
        out.insert(out.end(), text, text + std::strlen(text));
    out.push_back(0);
}

// Sends {length, slot, code, payload} and returns the reply payload (empty when the driver gave
// none).
Bytes Send(int slot, int code, const Bytes &payload) {
    std::vector<std::uint8_t> request(payload.size() + 4);
    HOST_BuildDriverRequest(request.data(), slot, code, payload.data(), payload.size());
    const std::uint8_t *reply = HOST_SendDriverRequest(request.data());
    const std::size_t length = HOST_GetU16(reply);
    return Bytes(reply + 2, reply + 2 + length);
}

Bytes SendOs(int code, const Bytes &payload = {}) {
    return Send(HDRV_SLOT_OS, code, payload);
}

std::string ReplyText(const Bytes &reply, std::size_t limit) {
    std::size_t n = 0;
    while (n < reply.size() && n < limit && reply[n] != 0)
        ++n;
    return std::string(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
}

void CopyText(char *buffer, int size, const std::string &text) {
    if (!buffer || size <= 0)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

int FindKind(char kind, int firstSlot) {
    for (std::size_t slot = static_cast<std::size_t>(firstSlot); slot < g_req.driverKinds.size(); ++slot)
        if (g_req.driverKinds[slot] == kind)
            return static_cast<int>(slot);
    return -1;
}

int AgentSlot() {
    if (g_req.agentSlot < 0)
        g_req.agentSlot = FindKind('5', kAgentKindFirstSlot);
    return g_req.agentSlot;
}

// The PDF requests need a configured viewer; false after the warning.
bool PdfViewerReady() {
    if (g_req.pdfViewerState != 0)
        return true;
    HOST_ShowWarningMessage("#help_pdfinvconf");
    return false;
}

// The path as given or resolved against the help directory; false when it cannot be resolved.
bool PdfPath(const char *path, bool resolve, std::string *out) {
    if (!path)
        return false;
    if (!resolve) {
        *out = path;
        return true;
    }
    char resolved[FILE_PATH_BUFFER];
    if (FILE_ResolvePath(resolved, path, FILE_GetHelpDirectory()) != nullptr)
        return false;
    *out = resolved;
    return true;
}

// {16-bit size of what follows, fields}: the size word counts the bytes after it.
Bytes WithSizeWord(const Bytes &fields) {
    Bytes out;
    out.reserve(2 + fields.size()); // growing by the insert trips GCC 12's array-bounds check
    Append16(out, static_cast<unsigned>(fields.size()));
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

unsigned ReplyWord(const Bytes &reply) {
    if (reply.size() >= 2)
        return HOST_GetU16(reply.data());
    return reply.empty() ? 0 : reply[0];
}

} // namespace

void HOST_QueryDriverKinds() {
    g_req.driverKinds = ReplyText(SendOs(HOST_REQ_DRIVER_KINDS), HOST_DRIVER_KINDS_MAX);
    g_req.agentSlot = -1;
}

const char *HOST_DriverKinds() {
    return g_req.driverKinds.c_str();
}

void HOST_SendStartupState(std::uint32_t flags) {
    Bytes payload;
    Append32(payload, flags);
    SendOs(HOST_REQ_STARTUP_STATE, payload);
}

void HOST_QueryProcessId(std::uint32_t *out) {
    const Bytes reply = SendOs(HOST_REQ_PROCESS_ID);
    *out = reply.size() >= 4 ? HOST_GetU32(reply.data()) : 0;
}

void HOST_QueryProcessValue20(std::uint32_t *out) {
    const Bytes reply = SendOs(HOST_REQ_PROCESS_VALUE20);
    *out = reply.size() >= 4 ? HOST_GetU32(reply.data()) : 0;
}

void HOST_QueryWindowsVersion(std::uint32_t *out, int count) {
    if (!out || count <= 0)
        return;
    std::fill(out, out + count, 0u);
    const Bytes reply = SendOs(HOST_REQ_WINDOWS_VERSION);
    if (reply.size() < 5)
        return;
    const int bytes = static_cast<int>(std::min<std::size_t>(reply.size(), 8));
    for (int i = 0; i < bytes && i < count; ++i)
        out[i] = reply[static_cast<std::size_t>(i)];
    if (reply.size() >= 12 && count > 8)
        out[8] = HOST_GetU32(reply.data() + 8);
    if (reply.size() >= 16 && count > 9)
        out[9] = HOST_GetU32(reply.data() + 12);
}

int HOST_QueryIndexedText(std::uint32_t index, char *buffer, int size) {
    if (index > 0xFFFF)
        return 0;
    Bytes payload;
    Append32(payload, index);
    const Bytes reply = SendOs(HOST_REQ_INDEXED_TEXT, payload);
    if (reply.empty())
        return 0;
    CopyText(buffer, size, ReplyText(reply, reply.size()));
    return 1;
}

int HOST_QueryNamedData(const char *name, void *buffer, int size) {
    if (!name || !*name)
        return 0;
    Bytes payload;
    AppendText(payload, name);
    const Bytes reply = SendOs(HOST_REQ_NAMED_DATA, payload);
    if (reply.empty())
        return 0;
    if (buffer && size > 0)
        std::memcpy(buffer, reply.data(), std::min(reply.size(), static_cast<std::size_t>(size)));
    return 1;
}

void HOST_QueryText57(char *buffer) {
    const Bytes reply = SendOs(HOST_REQ_TEXT57);
    CopyText(buffer, HOST_TEXT57_MAX + 1, ReplyText(reply, HOST_TEXT57_MAX));
}

char *HOST_CopyTempDirectory(char *buffer) {
    const char *directory = FILE_GetTempDirectory();
    if (!directory)
        directory = "";
    const std::size_t n = std::strlen(directory) + 1;
    std::memcpy(buffer, directory, n);
    return buffer + n;
}

int HOST_SetEnvironment(const char *name, const char *value) {
    if (!name || !*name || std::strchr(name, '='))
        return -1;
    if (!value)
        value = "";
    // A cut value would set the variable to something nobody asked for.
    if (std::strlen(name) + std::strlen(value) + 2 > HOST_SET_ENVIRONMENT_MAX)
        return -1;
    Bytes payload;
    AppendText(payload, name);
    AppendText(payload, value);
    SendOs(HOST_REQ_SET_ENVIRONMENT, payload);
    return 0;
}

int HOST_QueryPdfViewer() {
    Bytes payload;
    Append16(payload, 5);
    const unsigned kind = ReplyWord(SendOs(HOST_REQ_PDF_VIEWER, payload));
    if (kind == 1) {
        g_req.pdfViewerState = 2;
        return 1;
    }
    if (kind == 2) {
        g_req.pdfViewerState = 1;
        return 2;
    }
    g_req.pdfViewerState = 0;
    return 0;
}

int HOST_SetUpPdfViewer(int kind, const char *text) {
    if (kind < 0 || kind > 4)
        return 0;
    Bytes payload{static_cast<std::uint8_t>(kind)};
    AppendText(payload, text ? text : "");
    const int result = static_cast<int>(ReplyWord(SendOs(HOST_REQ_PDF_VIEWER, payload)));
    if (result != 0 && kind == 0)
        g_req.pdfViewerState = 0;
    if (result != 0 && kind == 1)
        g_req.pdfViewerState = 4;
    return result;
}

int HOST_PdfViewerState() {
    return g_req.pdfViewerState;
}

int HOST_PdfOpen(const char *path, const char *text, std::uint32_t a, std::uint32_t b, bool resolve,
                 std::uint32_t c) {
    if (!PdfViewerReady())
        return -1;
    std::string file;
    if (!PdfPath(path, resolve, &file))
        return 0;
    Bytes fields{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(c)};
    AppendText(fields, file.c_str());
    AppendText(fields, text ? text : "");
    SendOs(HOST_REQ_PDF_OPEN, WithSizeWord(fields));
    return 1;
}

int HOST_PdfOpenAt(const char *path, const char *text, std::uint32_t a, bool resolve,
                   const char *destination) {
    if (!PdfViewerReady())
        return -1;
    std::string file;
    if (!PdfPath(path, resolve, &file))
        return 0;
    Bytes fields{static_cast<std::uint8_t>(a)};
    AppendText(fields, file.c_str());
    AppendText(fields, text ? text : "");
    AppendText(fields, destination ? destination : "");
    SendOs(HOST_REQ_PDF_OPEN_AT, WithSizeWord(fields));
    return 1;
}

int HOST_PdfShow(const char *path, const char *text, bool resolve) {
    if (!PdfViewerReady())
        return 0;
    std::string file;
    if (!PdfPath(path, resolve, &file))
        return 0;
    Bytes fields;
    AppendText(fields, file.c_str());
    AppendText(fields, text ? text : "");
    SendOs(HOST_REQ_PDF_SHOW, WithSizeWord(fields));
    return 1;
}

int HOST_PdfSendData(const void *data, int length, int a, int flag) {
    if (length < 0 || static_cast<std::size_t>(length) > HOST_PDF_DATA_MAX)
        return -2;
    if (a < 0 || a >= 256)
        return -3;
    if (!PdfViewerReady())
        return -1;
    Bytes payload;
    Append16(payload, static_cast<unsigned>(length + 2));
    payload.push_back(static_cast<std::uint8_t>(a));
    payload.push_back(static_cast<std::uint8_t>(flag & 1));
    if (length > 0)
        payload.insert(payload.end(), static_cast<const std::uint8_t *>(data),
                       static_cast<const std::uint8_t *>(data) + length);
    SendOs(HOST_REQ_PDF_SEND_DATA, payload);
    return 0;
}

int HOST_AgentOpen() {
    const int slot = AgentSlot();
    if (slot < 0)
        return -1;
    const Bytes reply = Send(slot, HOST_AGENT_OPEN, {});
    return !reply.empty() && reply[0] == 0 ? 0 : -2;
}

int HOST_AgentCommand(const char *text, std::uint32_t *value, std::uint8_t *byte) {
    const int slot = AgentSlot();
    if (slot < 0)
        return -1;
    Bytes payload;
    AppendText(payload, text ? text : "");
    const Bytes reply = Send(slot, HOST_AGENT_COMMAND, payload);
    if (reply.empty() || reply[0] != 6)
        return -2;
    if (value)
        *value = reply.size() >= 5 ? HOST_GetU32(reply.data() + 1) : 0;
    if (byte)
        *byte = reply.size() >= 6 ? reply[5] : 0;
    return 0;
}

int HOST_AgentWrite(const void *data, int length, std::uint32_t value, HostAgentReplyConsumer consumer) {
    const int slot = AgentSlot();
    if (slot < 0)
        return -1;
    if (length < 0 || static_cast<std::size_t>(length) + 4 > HOST_DRIVER_MAX_PAYLOAD - 2)
        return -2; // it would be cut, and the agent would act on part of it
    Bytes payload;
    Append32(payload, value);
    if (length > 0)
        payload.insert(payload.end(), static_cast<const std::uint8_t *>(data),
                       static_cast<const std::uint8_t *>(data) + length);
    const Bytes reply = Send(slot, HOST_AGENT_WRITE, payload);
    if (consumer)
        consumer(reply.data(), static_cast<int>(reply.size()));
    return 0;
}

int HOST_FindDriverKind7() {
    const int slot = FindKind('7', kKind7FirstSlot);
    return slot < 0 ? kNoDriver : slot;
}

void HOST_SetDeviceStateWord(int state) {
    g_req.deviceState = state;
}

int HOST_DeviceStateCode() {
    const int state = g_req.deviceState;
    return state >= -16 && state <= -2 ? ~state : 0;
}

int HOST_InsertCutSorted(std::uint32_t value, std::uint32_t *list) {
    for (int i = 0; i < 32; ++i) {
        // The end of a shorter list is where a value larger than all entries goes.
        if (list[i] == 0 || list[i] >= value) {
            list[i] = value;
            list[i + 1] = 0;
            return i;
        }
    }
    return -1;
}

void WIN_ConsumeInputWords(int n) {
    if (n <= 0)
        return;
    HOST_ConsumeEvents(std::min(static_cast<std::size_t>(n), HOST_EventCount()));
}

void WIN_SaveInputEvent(const std::uint16_t *words, int count) {
    if (words && count > 0)
        WIN_DeferInputEvent(words, static_cast<std::size_t>(count));
}

void WIN_SetShutdownServices(const WinShutdownServices &services) {
    g_req.shutdown = services;
}

void WIN_ShutdownFrameworks() {
    const WinShutdownServices &s = g_req.shutdown;
    if (s.releaseFrameworkObjects)
        s.releaseFrameworkObjects();
    if (s.freeScriptBreakpoints)
        s.freeScriptBreakpoints();
    if (s.freeInternalMenus)
        s.freeInternalMenus();
}

void WIN_RedrawCommandArea() {
    CBF_RedrawCommandLine();
    WIN_ResendCommandLine();
}

void HOST_ResetHostRequests() {
    g_req = HostRequestState{};
}

QVX_REGISTER_RESET(HOST_ResetHostRequests, QVX_RESET_WINDOWS)
