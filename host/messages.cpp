#include "host/messages.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cmd/execute.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "host/memory.h"
#include "host/os/meminfo.h"
#include "host/screenlink.h"
#include "host/threads.h"
#include "host/utf8.h"
#include "host/version/version.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/help.h"
#include "remote/services.h"
#include "script/events.h"
#include "script/services.h"
#include "script/stack.h"
#include "win/message.h"
#include "win/output/sink.h"

namespace {
constexpr const char *kInvisible = "#errorinvisible";
constexpr int kHostMessageText = 256;
constexpr std::uint32_t kMsPerMinute = 60000;
// Reports that are never shown (suppressed output) must not let the pending inserts grow.
constexpr std::size_t kPendingInsertLimit = 64;

struct QueueNode {
    QueueNode *next;
    char *text; // stored in the same heap block, behind the node
};

// Filled by other threads, emptied by the GUI thread; one poster at a time.
struct HostMessageSlot {
    std::atomic<int> kind{HOST_MSG_NONE};
    std::atomic<bool> pending{false};
    std::atomic<bool> yes{false};
    char text[kHostMessageText] = {};
    std::mutex posters;
    std::mutex serving;
};

struct MessagesState {
    bool queueExists = false;
    QueueNode *head = nullptr;
    QueueNode *tail = nullptr;
    QueueNode *notCopied = nullptr;
    HostLastError lastError{};
    bool firstErrorKept = false;
    std::uint32_t closeDeadline = 0;
    char lastFatal[kHostMessageText] = {};
    std::deque<std::pair<std::string, std::vector<std::string>>> pendingInserts;
};
MessagesState g_msg;
HostMessageSlot g_hostMessage;

bool StartsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The fixed buffers cut longer texts, at a character boundary.
void Copy(char *out, std::size_t size, const char *text) {
    if (size == 0)
        return;
    const std::size_t n = HOST_Utf8CutLength(text ? text : "", size - 1);
    std::memcpy(out, text ? text : "", n);
    out[n] = '\0';
}

// Puts "!!" in front of a text that is neither an identifier nor marked as shown unchanged.
void Normalise(char *out, const char *text) {
    const bool keep =
        text[0] == '#' || StartsWith(text, "!!") || StartsWith(text, "!#") || StartsWith(text, "@(=)");
    const std::size_t prefix = keep ? 0 : 2;
    std::memcpy(out, "!!", prefix);
    Copy(out + prefix, HOST_MESSAGE_BUFFER - prefix, text);
}

const char *Unmarked(const char *text) {
    return StartsWith(text, "!!") || StartsWith(text, "!#") ? text + 2 : text;
}

// Where an error raised now stands: in a script file its line, else the offset in the command
// line. file receives the script file (empty when the error is no script's).
int ErrorPlace(std::string &file) {
    int line = 0;
    if (KEL_ErrorPlace(file, line))
        return line;
    file.clear();
    return CBF_GetErrorPosition();
}

void KeepLastError(const char *text, int position) {
    if (CBF_GetExecuteMode() < 1)
        return;
    const int state = WIN_MessageState().state;
    if (!(state & 0x2) && state != 16)
        return;
    HostLastError &last = g_msg.lastError;
    last.newError = true;
    last.position = position;
    Copy(last.text, sizeof last.text, Unmarked(text));
    Copy(last.commandLine, sizeof last.commandLine, CBF_CurrentCommandLine());
    if (!g_msg.firstErrorKept) {
        g_msg.firstErrorKept = true;
        Copy(last.firstError, sizeof last.firstError, last.text);
    }
}

// False when the node cannot be allocated.
bool Enqueue(const char *text) {
    const std::size_t length = std::strlen(text);
    auto *node = static_cast<QueueNode *>(HOST_Malloc(sizeof(QueueNode) + length + 1));
    if (!node)
        return false;
    node->next = nullptr;
    node->text = reinterpret_cast<char *>(node + 1);
    std::memcpy(node->text, text, length + 1);
    if (!g_msg.queueExists) {
        g_msg.queueExists = true;
        g_msg.head = g_msg.tail = nullptr;
    }
    if (g_msg.tail)
        g_msg.tail->next = node;
    else
        g_msg.head = node;
    g_msg.tail = node;
    if (!g_msg.notCopied)
        g_msg.notCopied = node;
    return true;
}

QueueNode *DetachQueue() {
    QueueNode *head = g_msg.head;
    g_msg.queueExists = false;
    g_msg.head = g_msg.tail = g_msg.notCopied = nullptr;
    return head;
}

void FreeNodes(QueueNode *node) {
    while (node) {
        QueueNode *next = node->next;
        HOST_Free(node);
        node = next;
    }
}

// The message text comes from the help: the identifier and the insert strings its raiser left (an
// error of the command framework carries them), the column of the error in the command line.
// The oldest pending inserts of the identifier, taken out; false when there are none.
bool TakePendingInserts(const char *id, std::vector<std::string> &inserts) {
    auto &pending = g_msg.pendingInserts;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->first == id) {
            inserts = std::move(it->second);
            pending.erase(it);
            return true;
        }
    }
    return false;
}

void ReportThroughHelp(const char *buffer, bool warning, int column) {
    HELP_SetMessageId(buffer);
    HELP_ClearMessageInserts();
    std::vector<std::string> pending;
    if (TakePendingInserts(buffer, pending)) {
        for (std::size_t i = 0; i < pending.size() && i < HELP_INSERT_COUNT; ++i)
            HELP_SetMessageInsert(static_cast<int>(i), pending[i].c_str());
    } else if (!warning && std::strcmp(CBF_GetLastError(), buffer) == 0) {
        const std::vector<std::string> &inserts = CBF_GetLastErrorInserts();
        for (std::size_t i = 0; i < inserts.size() && i < HELP_INSERT_COUNT; ++i)
            HELP_SetMessageInsert(static_cast<int>(i), inserts[i].c_str());
    }
    HELP_SetErrorColumn(column);
    HELP_ReportMessage(warning ? HELP_KIND_WARNING : HELP_KIND_ERROR);
    WinMessageState &s = WIN_MessageState();
    // Identifiers are their own help anchors; plain texts have none.
    const bool identifier = buffer[0] == '#' || StartsWith(buffer, "@(=)");
    Copy(s.helpContext, sizeof s.helpContext, identifier ? buffer : "");
}

void ShowMessage(const char *text, bool warning, bool toArea = true) {
    if (!text)
        text = "";
    if (std::strcmp(text, kInvisible) == 0)
        return;
    char buffer[HOST_MESSAGE_BUFFER];
    Normalise(buffer, text);
    WIN_Beep();
    WinMessageState &s = WIN_MessageState();
    s.level = warning ? 1 : 2;
    // An error stays on the line until the user acts; without the hold the update pass of this
    // very turn would clear it before the display pass sends it.
    s.hold = warning ? 0 : 1;
    s.state = warning ? 24 : 16;
    s.attribute = warning ? WIN_ATTR_HIGHLIGHT : WIN_ATTR_ERROR;
    s.callback = nullptr;
    Copy(s.text, sizeof s.text, buffer);
    std::string file;
    const int position = warning || !toArea ? -1 : ErrorPlace(file);
    if (!warning && toArea)
        KeepLastError(buffer, position);
    ReportThroughHelp(buffer, warning, file.empty() ? position : -1);
    if (!file.empty()) {
        // A script's error names its file and line wherever it is shown.
        const std::string place = " in " + file + ", line " + std::to_string(position);
        const std::size_t length = strnlen(s.text, sizeof s.text);
        Copy(s.text + length, sizeof s.text - length, place.c_str());
        HELP_AppendToMessageLine(place.c_str());
    }
    Copy(s.areaText, sizeof s.areaText, HELP_ComposedText());
    s.areaTextLength = static_cast<int>(strnlen(s.areaText, sizeof s.areaText));
    int count = 0;
    const WinCell *cells = HELP_MessageLineCells(&count);
    WIN_SetPreparedMessageCells(cells, count);
    s.callback = WIN_DrawMessageCells;
    if (!toArea)
        return;
    if (warning)
        AREA_WriteTextLine(0, std::string(s.areaText, static_cast<std::size_t>(s.areaTextLength)).c_str(),
                           AREA_ATTR_NORMAL);
    else
        AREA_WriteErrorLine(0, s.areaText, static_cast<std::size_t>(s.areaTextLength));
}

void HandleHostMessage(int kind, const char *text) {
    switch (kind) {
    case HOST_MSG_MESSAGE:
        HOST_ScreenMessage(text);
        break;
    case HOST_MSG_ERROR_BOX:
        HOST_ScreenErrorBox(text);
        break;
    case HOST_MSG_QUIT_QUERY:
        if (HOST_ScreenQuery(text)) {
            HOST_StopDrivers(0);
            HOST_Exit(2);
        }
        break;
    case HOST_MSG_FATAL: {
        char line[kHostMessageText + 16];
        std::snprintf(line, sizeof line, "Fatal Error: %s", text);
        HOST_ScreenConsoleError(line);
        HOST_StopDrivers(0);
        HOST_Exit(2);
    }
    case HOST_MSG_QUERY:
        g_hostMessage.yes.store(HOST_ScreenQuery(text) != 0);
        break;
    default:
        break;
    }
}

int VReport(const char *prefix, const char *format, va_list args) {
    char buffer[HOST_MESSAGE_BUFFER];
    int used = prefix ? std::snprintf(buffer, sizeof buffer, "Host: %s: ", prefix) : 0;
    if (used < 0 || used >= static_cast<int>(sizeof buffer))
        used = static_cast<int>(sizeof buffer) - 1;
    std::vsnprintf(buffer + used, sizeof buffer - used, format ? format : "", args);
    return HOST_ErrorText(buffer);
}

void VWarn(const char *prefix, const char *format, va_list args) {
    char buffer[HOST_MESSAGE_BUFFER];
    int used = prefix ? std::snprintf(buffer, sizeof buffer, "Host: %s: ", prefix) : 0;
    if (used < 0 || used >= static_cast<int>(sizeof buffer))
        used = static_cast<int>(sizeof buffer) - 1;
    std::vsnprintf(buffer + used, sizeof buffer - used, format ? format : "", args);
    HOST_ShowWarningMessage(buffer);
}
} // namespace

// ---- Errors, warnings, information ----

void HOST_SetMessageInserts(const char *id, std::vector<std::string> inserts) {
    if (id == nullptr || id[0] == '\0')
        return;
    auto &pending = g_msg.pendingInserts;
    if (pending.size() >= kPendingInsertLimit)
        pending.pop_front();
    pending.emplace_back(id, std::move(inserts));
}

int HOST_ErrorPrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int result = VReport(nullptr, format, args);
    va_end(args);
    return result;
}

int HOST_HostErrorPrintf(const char *hostName, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int result = VReport(hostName ? hostName : "", format, args);
    va_end(args);
    return result;
}

void HOST_ShowErrorText(const char *text) {
    if (!text)
        text = "";
    if (std::strcmp(text, kInvisible) == 0)
        return;
    if (!g_msg.queueExists || (KEL_IsRunning() && KEL_IsEventActive("ERROR"))) {
        HOST_ShowErrorMessage(text);
    } else if (Enqueue(text)) {
        WIN_MessageState().state |= 0x2;
        std::string file;
        KeepLastError(text, ErrorPlace(file));
    } else {
        // Reporting through HOST_ErrorText again would try to queue again.
        HOST_ShowErrorMessage(text);
    }
}

int HOST_ErrorText(const char *text) {
    const bool scriptRuns = KEL_IsRunning();
    HOST_ShowErrorText(text);
    return scriptRuns ? KEL_HandleError() : 0;
}

void HOST_ShowErrorMessage(const char *text) {
    ShowMessage(text, false);
}

void HOST_WarningPrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    VWarn(nullptr, format, args);
    va_end(args);
}

void HOST_HostWarningPrintf(const char *hostName, const char *format, ...) {
    va_list args;
    va_start(args, format);
    VWarn(hostName ? hostName : "", format, args);
    va_end(args);
}

void HOST_ShowTypingError(const char *text) {
    ShowMessage(text, false, false);
}

void HOST_ShowWarningMessage(const char *text) {
    ShowMessage(text, true);
}

void HOST_ShowInfoMessage(const char *text) {
    if (!text)
        text = "";
    WinMessageState &s = WIN_MessageState();
    if (!(s.state & 0x12)) {
        s.state = 32;
        s.text[0] = '\0';
        WIN_PrintInfoNoArea(text);
    }
    AREA_Print(0, text);
}

// ---- Deferred queue ----

void HOST_QueueMessage(const char *text) {
    if (!text)
        text = "";
    if (!Enqueue(text))
        HOST_ShowErrorMessage(text);
}

void HOST_FlushMessageQueue(int mode) {
    if (!g_msg.queueExists)
        return;
    if (mode == 0) {
        // Detached first: the texts are shown now and must not be queued or copied again.
        QueueNode *head = DetachQueue();
        for (QueueNode *node = head; node; node = node->next)
            HOST_ShowErrorMessage(node->text);
        FreeNodes(head);
        return;
    }
    QueueNode *node = g_msg.notCopied;
    g_msg.notCopied = nullptr; // AREA_Print calls back here; nothing is left to copy then
    for (; node; node = node->next) {
        if (node->text[0] == '#')
            continue;
        AREA_Print(0, StartsWith(node->text, "!!") ? node->text + 2 : node->text);
    }
}

bool HOST_MessageQueueExists() {
    return g_msg.queueExists;
}

// ---- Delayed fatal close ----

void HOST_FatalErrorDelayed(const char *text) {
    HOST_FatalErrorTimed(3, "Fatal error %s. Korrinth will close in 3 minutes", text ? text : "");
}

void HOST_FatalErrorTimed(int minutes, const char *format, ...) {
    if (minutes < 0)
        minutes = 0;
    const std::uint32_t target =
        HOST_MillisecondsSinceStart() + static_cast<std::uint32_t>(minutes) * kMsPerMinute;
    // Compared as a signed distance so that the wrap of the millisecond counter does not matter.
    if (g_msg.closeDeadline != 0 && static_cast<std::int32_t>(g_msg.closeDeadline - target) <= 0)
        return;
    g_msg.closeDeadline = target != 0 ? target : 1;
    char text[HOST_FATAL_TEXT_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    HOST_QueueMessage(text);
    Copy(g_msg.lastFatal, sizeof g_msg.lastFatal, text);
}

std::uint32_t HOST_FatalCloseDeadline() {
    return g_msg.closeDeadline;
}

const char *HOST_LastFatalMessage() {
    return g_msg.lastFatal;
}

// ---- Host messages from other threads ----

void HOST_PostHostMessage(int kind, const char *text) {
    // A kind that no handler clears would keep the poster waiting for ever.
    if (kind < HOST_MSG_MESSAGE || kind > HOST_MSG_QUERY)
        return;
    if (!text)
        text = "";
    if (HOST_IsRegisteredThread()) {
        // A poster on another thread may be waiting for us: serve it first, then handle ours
        // directly, without the slot (the GUI thread must never block on the posters' lock).
        HOST_ServeHostMessage();
        char copy[kHostMessageText];
        Copy(copy, sizeof copy, text);
        if (kind == HOST_MSG_QUERY)
            g_hostMessage.yes.store(false);
        HandleHostMessage(kind, copy);
        return;
    }
    std::lock_guard<std::mutex> poster(g_hostMessage.posters);
    if (kind == HOST_MSG_QUERY)
        g_hostMessage.yes.store(false);
    Copy(g_hostMessage.text, sizeof g_hostMessage.text, text);
    g_hostMessage.kind.store(kind, std::memory_order_release);
    g_hostMessage.pending.store(true, std::memory_order_release);
    // The main thread may be waiting for events: wake it so that its next turn serves us.
    HOST_ScreenWake();
    while (g_hostMessage.kind.load(std::memory_order_acquire) != HOST_MSG_NONE) {
        if (HOST_IsScreenOff()) {
            HOST_ServeHostMessage();
            break;
        }
        RCL_PollA();
        RCL_PollB();
        HOST_SleepMilliseconds(0);
    }
}

void HOST_ServeHostMessage() {
    std::unique_lock<std::mutex> serving(g_hostMessage.serving, std::try_to_lock);
    if (!serving.owns_lock())
        return; // another thread is handling it
    const int kind = g_hostMessage.kind.load(std::memory_order_acquire);
    if (kind < HOST_MSG_MESSAGE || kind > HOST_MSG_QUERY)
        return;
    HandleHostMessage(kind, g_hostMessage.text);
    g_hostMessage.pending.store(false, std::memory_order_release);
    g_hostMessage.kind.store(HOST_MSG_NONE, std::memory_order_release);
}

void HOST_ClearHostMessage() {
    g_hostMessage.pending.store(false, std::memory_order_release);
    g_hostMessage.kind.store(HOST_MSG_NONE, std::memory_order_release);
}

bool HOST_HostMessagePending() {
    return g_hostMessage.pending.load(std::memory_order_acquire);
}

bool HOST_HostMessageYes() {
    return g_hostMessage.yes.load();
}

// ---- Last error ----

const HostLastError &HOST_GetLastError() {
    return g_msg.lastError;
}

void HOST_ClearLastErrorFlag() {
    g_msg.lastError.newError = false;
    g_msg.lastError.firstError[0] = '\0';
    g_msg.firstErrorKept = false;
}

void HOST_ForgetLastError() {
    g_msg.lastError = HostLastError{};
    g_msg.firstErrorKept = false;
}

// ---- Small entries ----

void HOST_OutputDebugPrintf(const char *format, ...) {
    char buffer[HOST_MESSAGE_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    OS_DebugOutput(buffer);
}

void HOST_ShowBanner() {
    WinMessageState &s = WIN_MessageState();
    std::snprintf(s.text, sizeof s.text, "QUORVEX debugger for Nios II  Copyright (C) %s",
                  VER_CopyrightYears());
    s.attribute = WIN_ATTR_SEPARATOR;
}

void HOST_NoOp() {}

void HOST_MessagesReset() {
    FreeNodes(DetachQueue());
    g_msg.lastError = HostLastError{};
    g_msg.firstErrorKept = false;
    g_msg.closeDeadline = 0;
    g_msg.lastFatal[0] = '\0';
    g_msg.pendingInserts.clear();
    HOST_ClearHostMessage();
    g_hostMessage.yes.store(false);
}

QVX_REGISTER_RESET(HOST_MessagesReset, QVX_RESET_HOST)
