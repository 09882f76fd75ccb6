// The message line, error reporting and break polling.
#include "win/message.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "host/display.h"
#include "host/drivertable.h"
#include "host/error.h"
#include "host/eventlist.h"
#include "host/mainloop.h"
#include "host/messages.h"
#include "host/threads.h"
#include "host/zrtl/resetreg.h"
#include "script/services.h"
#include "win/displaylist.h"
#include "win/input/events.h"
#include "win/output/cells.h"
#include "win/output/sink.h"

namespace {
constexpr std::uint32_t kBeepIntervalMs = 500;
constexpr std::uint8_t kSoundRequestCode = 0x10;
constexpr std::size_t kStatusBuffer = 4200;
constexpr std::size_t kThrowBuffer = 4352;
constexpr std::uint32_t kStatusPeriodMs = 200;
constexpr std::uint32_t kStatusDeferMs = 300;
constexpr std::uint32_t kKeepAlivePeriodMs = 10000;
constexpr std::uint32_t kSlowOverdueMs = 5000;

const char *const kNoInfo = "@(=)_noinfo";
const char *const kFatalHelp = "@(=)_win_fatalerror";

struct BreakState {
    std::uint32_t statusDeadline = 0;
    std::uint32_t keepAliveDeadline = 0;
    std::uint32_t breakDeadline = 0;
    std::uint32_t oneShotDeadline = 0;
    bool timedOut = false;
    bool breakRequested = false;
    std::uint32_t refreshA = 0, refreshB = 0;
    int refreshMode = 0;
};

struct MessageModule {
    WinMessageLine line{};
    WinCell cells[WIN_MESSAGE_CELLS];
    int cellCount = 0;
    BreakState breaks;
    bool beeped = false;
    std::uint32_t lastBeep = 0;
    std::uint8_t soundReply[HOST_DRIVER_BLOCK_BYTES];
};
MessageModule g_win;

void CopyText(char *out, std::size_t size, const char *text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

bool ErrorOnLine() {
    return (g_win.line.level & (WIN_MSG_ERROR | WIN_MSG_EXECUTED_ERROR)) != 0;
}

bool Quiet() {
    return (CBF_GetMessageMode() & CBF_MSG_QUIET) != 0;
}

bool UnderScript() {
    return KEL_IsRunning() && CBF_GetExecuteMode() >= 2;
}

bool Passed(std::uint32_t deadline, std::uint32_t now) {
    return static_cast<std::int32_t>(now - deadline) >= 0;
}

// Stores the text as the line's cells (and text), each character ORed with the bits; with
// attributes, each character takes the one of its first byte instead of the attribute.
void StoreCells(const char *text, std::uint32_t bits, std::uint32_t attribute,
                const unsigned *attributes = nullptr) {
    WinMessageLine &s = g_win.line;
    if (!text)
        text = "";
    CopyText(s.text, sizeof s.text, text);
    s.attribute = attribute;
    int n = 0;
    const std::size_t length = std::strlen(text);
    std::size_t at = 0;
    while (at < length && n < WIN_MESSAGE_CELLS) {
        std::uint32_t code = 0;
        int width = 1;
        const int used = WIN_DecodeUtf8(text + at, length - at, &code, &width);
        if (used <= 0)
            break;
        const std::uint32_t cellAttribute = attributes ? attributes[at] : attribute;
        at += static_cast<std::size_t>(used);
        // A control code on the line would be drawn as a glyph.
        if (code < 32 || code == 0x7F)
            code = code == '\t' ? ' ' : '?';
        g_win.cells[n++] = {code | bits, cellAttribute};
        for (int i = 1; i < width && n < WIN_MESSAGE_CELLS; ++i)
            g_win.cells[n++] = {WIN_CELL_CONTINUATION, cellAttribute};
    }
    g_win.cellCount = n;
    WIN_SetPreparedMessageCells(g_win.cells, n);
}

void FillLastError(const char *help) {
    WinMessageLine &s = g_win.line;
    s.lastErrorSet = true;
    CopyText(s.lastErrorHelp, sizeof s.lastErrorHelp, help);
    CopyText(s.lastErrorCommand, sizeof s.lastErrorCommand, CBF_CurrentCommandLine());
    if (!s.firstErrorKept) {
        s.firstErrorKept = true;
        CopyText(s.firstErrorHelp, sizeof s.firstErrorHelp, help);
    }
}

// The fixed-purpose writers: level set directly, cells stored.
void SetDirect(const char *text, int level, std::uint32_t attribute, const char *help) {
    WinMessageLine &s = g_win.line;
    s.level = level;
    s.hold = (level & WIN_MSG_ERROR) ? 1 : 0;
    if (level & WIN_MSG_EXECUTED_ERROR)
        s.errorShown = (level & WIN_MSG_SEVERE) ? 1 : 2;
    s.shown = (level & (WIN_MSG_EXECUTED_ERROR | WIN_MSG_INFO)) != 0;
    s.shownTime = 0;
    s.callback = WIN_DrawMessageCells;
    CopyText(s.helpContext, sizeof s.helpContext, help);
    StoreCells(text, 0, attribute);
}

void ShowSevereOrFatal(const char *text, bool severe, bool toArea) {
    const int level = severe ? WIN_MSG_EXECUTED_ERROR | WIN_MSG_SEVERE : WIN_MSG_EXECUTED_ERROR;
    SetDirect(text, level, severe ? WIN_ATTR_SEVERE : WIN_ATTR_ERROR, toArea ? kFatalHelp : kNoInfo);
    g_win.line.state = 16;
    if (!severe && (CBF_GetExecuteMode() != 0 || KEL_IsRunning()))
        FillLastError(kNoInfo);
    if (toArea)
        AREA_WriteErrorLine(0, text ? text : "", text ? std::strlen(text) : 0);
    WIN_Beep();
}

void Note(const char *text, std::uint32_t attribute) {
    if (Quiet())
        return;
    // An error or fatal message stays on the line; the note still reaches the AREA.
    if (!ErrorOnLine())
        SetDirect(text, WIN_MSG_NOTE, attribute, "");
    AREA_Print(0, text);
}

[[noreturn]] void Unwind(const char *id) {
    g_win.breaks.oneShotDeadline = 0;
    HOST_Unwind(id ? id : "");
}

// The debug link has no keep-alive on this host (no debug module is attached); the step keeps
// its timing so that a link driver can be put in here.
void SendKeepAlive() {}

int PollBreakImpl(bool deadlines) {
    HOST_PollScreen();
    BreakState &b = g_win.breaks;
    const std::uint32_t now = HOST_MillisecondsSinceStart();
    if (deadlines && Passed(b.statusDeadline, now)) {
        WIN_SetBusyState();
        WIN_RefreshStatusLine(0);
        WIN_KeepLinkAlive(now);
        b.statusDeadline = now + kStatusPeriodMs;
    }
    if (deadlines) {
        if (b.breakDeadline != 0 && Passed(b.breakDeadline, now))
            return 1;
        if (b.oneShotDeadline != 0 && Passed(b.oneShotDeadline, now)) {
            b.oneShotDeadline = 0;
            b.timedOut = true;
            return 1;
        }
    }
    if (b.breakRequested) {
        b.breakRequested = false;
        WIN_DropKeyEvents();
        if (KEL_IsRunning())
            KEL_StopScript();
        return 1;
    }
    return 0;
}

bool IsKeyEvent(std::uint16_t code) {
    return code >= 0x4200 && code <= 0x4FFF;
}
} // namespace

WinMessageLine &WIN_MessageState() {
    return g_win.line;
}

const WinCell *WIN_MessageCells(int *count) {
    if (count)
        *count = g_win.cellCount;
    return g_win.cells;
}

// ---- The gate and the writers ----

int WIN_SetMessageLevel(void (*callback)(), int level, const char *help) {
    WinMessageLine &s = g_win.line;
    if (ErrorOnLine() && ((level & WIN_MSG_REFUSABLE) || level == WIN_MSG_NOTE))
        return 0;
    if (level & WIN_MSG_EXECUTED_ERROR)
        s.errorShown = (level & WIN_MSG_SEVERE) ? 1 : 2;
    s.shown = (level & (WIN_MSG_EXECUTED_ERROR | WIN_MSG_INFO)) != 0;
    s.shownTime = 0;
    s.callback = callback;
    s.level = level;
    s.hold = (level & WIN_MSG_ERROR) ? 1 : 0;
    if (help)
        CopyText(s.helpContext, sizeof s.helpContext, help);
    const bool error =
        (level & WIN_MSG_ERROR) || ((level & WIN_MSG_EXECUTED_ERROR) && !(level & WIN_MSG_SEVERE));
    if (error && (CBF_GetExecuteMode() != 0 || KEL_IsRunning()))
        FillLastError(help);
    return 1;
}

int WIN_ShowMessageLine(void (*callback)(), int levelFlags, const char *id) {
    if (!WIN_SetMessageLevel(callback, levelFlags, id))
        return 0;
    WinMessageLine &s = g_win.line;
    s.attribute = (levelFlags & (WIN_MSG_ERROR | WIN_MSG_EXECUTED_ERROR)) ? WIN_ATTR_ERROR : WIN_ATTR_TEXT;
    CopyText(s.text, sizeof s.text, id);
    return 1;
}

int WIN_SetMessageLine(const char *text, int level, bool toArea, std::uint32_t characterBits,
                       std::uint32_t attribute) {
    const bool error = characterBits == 0 && (attribute == WIN_ATTR_ERROR || attribute == WIN_ATTR_SEVERE);
    if (error)
        WIN_Beep();
    if (!WIN_SetMessageLevel(WIN_DrawMessageCells, level, error ? kNoInfo : "")) {
        // The line keeps its error; the AREA still gets the text.
        if (toArea)
            AREA_Print(0, text);
        return 0;
    }
    StoreCells(text, characterBits, attribute);
    if (toArea) {
        AREA_Print(0, text);
        return 0;
    }
    return 1;
}

void WIN_StatusMessage(const char *text) {
    if (Quiet() || UnderScript())
        return;
    const char *rest = CBF_GetScanPosition();
    const bool toArea = CBF_GetExecuteMode() != 0 && (!rest || *rest == '\0');
    WIN_SetMessageLine(text, WIN_MSG_NOTE, toArea, 0, WIN_ATTR_TEXT);
}

void WIN_StatusMessagef(const char *format, ...) {
    char buffer[kStatusBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    WIN_StatusMessage(buffer);
}

CBF_entry *CBF_FindEntryByHandler(CBF_entry *table, CbfHandler handler, std::intptr_t value,
                                  std::intptr_t mask) {
    for (CBF_entry *e = table; e;) {
        const std::uint32_t type = CBF_EntryType(e);
        if (type == CBF_TYPEEND) {
            // A continuation entry leads on to a further table.
            e = e->next ? CBF_TableOf(e->next) : nullptr;
            continue;
        }
        if (!(e->type & CBF_FLAGDISABLED)) {
            if (type == CBF_TYPEINCLUDE) {
                if (!(e->type & CBF_FLAGLOCKED) && e->next)
                    if (CBF_entry *found = CBF_FindEntryByHandler(CBF_TableOf(e->next), handler, value, mask))
                        return found;
            } else if (type == 1 || type == 2 || type == 3 || type == 16 || type == 17 || type == 21 ||
                       type == 22) {
                if ((!handler || e->handler == handler) && (e->next & mask) == value)
                    return e;
            }
        }
        ++e;
    }
    return nullptr;
}

bool WIN_FormatEntryLabel(char *buffer, std::size_t size, const char *prefix, CBF_entry *table,
                          int handlerValue) {
    CBF_entry *e = CBF_FindEntryByHandler(table, nullptr, handlerValue, -1);
    if (!e)
        return false;
    std::snprintf(buffer, size, "%s%s", prefix ? prefix : "", CBF_GetEntryLabel(e));
    return true;
}

void WIN_StatusMessageKeyword(const char *prefix, CBF_entry *table, int handlerValue) {
    char text[kStatusBuffer];
    if (WIN_FormatEntryLabel(text, sizeof text, prefix, table, handlerValue))
        WIN_StatusMessage(text);
}

void WIN_StatusMessageList(const char *prefix, CBF_entry *list) {
    std::string text = prefix ? prefix : "";
    bool any = false;
    for (CBF_entry *e = list; e && CBF_EntryType(e) != CBF_TYPEEND; ++e) {
        if (e->type & CBF_FLAGDISABLED)
            continue;
        const char *label = CBF_GetEntryLabel(e);
        if (!label || !*label)
            continue;
        if (any)
            text += ' ';
        text += label;
        any = true;
    }
    if (!any)
        text += "nothing";
    WIN_StatusMessage(text.c_str());
}

void WIN_PrintOnOffState(const char *name, bool on) {
    char text[81];
    std::snprintf(text, sizeof text, "%s is %s", name ? name : "", on ? "ON" : "OFF");
    WIN_StatusMessage(text);
}

void WIN_PrintInfo(const char *text) {
    SetDirect(text, WIN_MSG_INFO, WIN_ATTR_TEXT, "");
    AREA_Print(0, text);
}

void WIN_PrintWarning(const char *text) {
    SetDirect(text, WIN_MSG_INFO, WIN_ATTR_HIGHLIGHT, "");
    AREA_Print(0, text);
}

void WIN_PrintInfoNoArea(const char *text) {
    SetDirect(text, WIN_MSG_INFO, WIN_ATTR_TEXT, "");
    g_win.line.state = 32;
}

void WIN_PrintInfoCellsNoArea(const char *text, const unsigned *attributes) {
    SetDirect(text, WIN_MSG_INFO, WIN_ATTR_TEXT, "");
    StoreCells(text, 0, WIN_ATTR_TEXT, attributes);
    g_win.line.state = 32;
}

void WIN_PrintNote(const char *text) {
    Note(text, WIN_ATTR_TEXT);
}

void WIN_PrintNoteHighlighted(const char *text) {
    Note(text, WIN_ATTR_HIGHLIGHT);
}

void WIN_ShowFatalError(const char *text) {
    ShowSevereOrFatal(text, false, true);
}
void WIN_ShowFatalErrorNoArea(const char *text) {
    ShowSevereOrFatal(text, false, false);
}
void WIN_ShowSevereError(const char *text) {
    ShowSevereOrFatal(text, true, true);
}
void WIN_ShowSevereErrorNoArea(const char *text) {
    ShowSevereOrFatal(text, true, false);
}

void WIN_PrintInterrupted() {
    WIN_PrintWarning("interrupted");
}

int WIN_ClearMessageState(int mask) {
    WinMessageLine &s = g_win.line;
    const int old = s.level;
    if (old & mask) {
        s.level = 0;
        s.state = 0;
        s.errorShown = 0;
        s.callback = nullptr;
        s.text[0] = '\0';
        s.helpContext[0] = '\0';
        s.shown = false;
        s.shownTime = 0;
        s.hold = 0;
        g_win.cellCount = 0;
        WIN_SetPreparedMessageCells(nullptr, 0);
    }
    return old;
}

void WIN_ForgetLastMessage() {
    WinMessageLine &s = g_win.line;
    s.lastErrorSet = false;
    s.lastErrorHelp[0] = '\0';
    s.lastErrorCommand[0] = '\0';
    s.firstErrorKept = false;
    s.firstErrorHelp[0] = '\0';
    s.areaText[0] = '\0';
    s.areaTextLength = 0;
    WIN_ClearMessageState(-1);
    // A line without a level keeps its text; forget it all the same.
    s.text[0] = '\0';
    s.helpContext[0] = '\0';
}

void WIN_ReleaseMessageHold() {
    g_win.line.hold = 0;
}

void WIN_NoteMessageShown() {
    WinMessageLine &s = g_win.line;
    if (s.shown) {
        s.shown = false;
        s.shownTime = std::max<std::uint32_t>(HOST_MillisecondsSinceStart(), 1);
    }
}

// ---- Errors ----

void WIN_ThrowError(const char *idOrText) {
    if (!idOrText)
        Unwind(nullptr);
    // Shown at once, or queued while messages are deferred; a running script sees it (ON ERROR).
    HOST_ErrorText(idOrText);
    // A queued error holds the line against notes until it is shown.
    if (HOST_MessageQueueExists())
        g_win.line.level |= WIN_MSG_ERROR;
    Unwind(idOrText);
}

void WIN_ThrowErrorF(const char *format, ...) {
    if (!format)
        Unwind(nullptr);
    char buffer[kThrowBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    WIN_ThrowError(buffer);
}

void WIN_ThrowMemoryOverflow() {
    WIN_ShowFatalError("memory overflow");
    Unwind("memory overflow");
}

void WIN_ThrowNotImplemented() {
    WIN_ThrowError("#notimp");
}

void WIN_UnwindToCommandLoop() {
    Unwind(nullptr);
}

// ---- Break polling ----

int WIN_PollBreak() {
    return PollBreakImpl(true);
}

int WIN_PollBreakSimple() {
    return PollBreakImpl(false);
}

void WIN_PollDisplay() {
    if (!HOST_IsRegisteredThread())
        return;
    const std::uint32_t now = HOST_MillisecondsSinceStart();
    if (!Passed(g_win.breaks.statusDeadline, now))
        return;
    WIN_RefreshStatusLine(0);
    WIN_KeepLinkAlive(now);
    g_win.breaks.statusDeadline = now + kStatusPeriodMs;
}

void WIN_PollDisplaySlow() {
    const std::uint32_t now = HOST_MillisecondsSinceStart();
    if (!Passed(g_win.breaks.statusDeadline + kSlowOverdueMs, now))
        return;
    WIN_RefreshStatusLine(0);
    WIN_KeepLinkAlive(now);
    g_win.breaks.statusDeadline = now + kStatusPeriodMs;
}

void WIN_KeepLinkAlive(std::uint32_t now) {
    BreakState &b = g_win.breaks;
    if (b.keepAliveDeadline == 0) {
        b.keepAliveDeadline = std::max<std::uint32_t>(now + kKeepAlivePeriodMs, 1);
        return;
    }
    if (Passed(b.keepAliveDeadline, now)) {
        b.keepAliveDeadline = 0;
        SendKeepAlive();
    }
}

void WIN_DeferStatusRefresh() {
    g_win.breaks.statusDeadline = HOST_MillisecondsSinceStart() + kStatusDeferMs;
}

void WIN_SetBusy() {
    WIN_SetBusyState();
}

void WIN_SetRefreshDeadline(int ms) {
    g_win.breaks.refreshA = HOST_MillisecondsSinceStart() + static_cast<std::uint32_t>(std::max(ms, 0));
}

void WIN_StartRefreshTimer(int mode) {
    const std::uint32_t now = HOST_MillisecondsSinceStart();
    g_win.breaks.refreshB = now + 100;
    g_win.breaks.refreshA = now + 20;
    g_win.breaks.refreshMode = mode;
}

bool WIN_RefreshDue() {
    const BreakState &b = g_win.breaks;
    const std::uint32_t now = HOST_MillisecondsSinceStart();
    if (b.refreshMode == 1) {
        if (Passed(b.refreshB, now))
            return true;
        return Passed(b.refreshA, now) && (b.breakRequested || (HOST_EventCount() > 0 && !KEL_IsRunning()));
    }
    return Passed(b.refreshA, now) && Passed(b.refreshB, now);
}

void WIN_RequestBreak() {
    g_win.breaks.breakRequested = true;
}
bool WIN_BreakRequested() {
    return g_win.breaks.breakRequested;
}
void WIN_SetBreakDeadline(std::uint32_t ms) {
    g_win.breaks.breakDeadline = ms;
}
void WIN_SetOneShotBreakDeadline(std::uint32_t ms) {
    g_win.breaks.oneShotDeadline = ms;
}
bool WIN_TimedOut() {
    return g_win.breaks.timedOut;
}
void WIN_ClearTimedOut() {
    g_win.breaks.timedOut = false;
}

void WIN_DropKeyEvents() {
    const std::size_t count = HOST_EventCount();
    const std::uint16_t *words = HOST_EventWords();
    std::size_t at = 0;
    while (at < count) {
        const std::uint16_t code = words[at];
        if (!IsKeyEvent(code) && code != WIN_EVENT_COMMAND_LINE)
            break;
        const std::size_t size = WIN_InputEventSize(words + at, count - at);
        if (size == 0) {
            at = count;
            break;
        }
        at += size;
    }
    // Only when another event follows the keys: a lone run of keys may still be typed on.
    if (at < count && at > 0)
        HOST_ConsumeEvents(at);
    WIN_DropDeferredLines();
}

void WIN_Beep() {
    HostDriverSlot *sound = HOST_GetDriverSlot(HDRV_SLOT_SOUND);
    if (!sound || !sound->handler)
        return;
    const std::uint32_t now = HOST_MillisecondsSinceStart();
    if (g_win.beeped && now - g_win.lastBeep < kBeepIntervalMs)
        return;
    g_win.beeped = true;
    g_win.lastBeep = now;
    // Handed to the driver directly with a reply block of our own: a beep while another request's
    // reply is still being read must not replace that reply.
    std::uint8_t request[5] = {0, 0, kSoundRequestCode, 5, 13}; // as the driver sees it
    HOST_PutU16(request, sizeof request - 2);
    sound->handler(request, g_win.soundReply, &sound->state);
}

void WIN_ResetMessages() {
    g_win.line = WinMessageLine{};
    g_win.cellCount = 0;
    WIN_SetPreparedMessageCells(nullptr, 0);
    g_win.breaks = BreakState{};
    g_win.beeped = false;
    g_win.lastBeep = 0;
    AREA_ResetModule();
}

QVX_REGISTER_RESET(WIN_ResetMessages, QVX_RESET_WINDOWS)
