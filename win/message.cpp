// The message line and the AREA windows, kept as plain state and rings of text lines until the
// window system draws them.
#include "win/message.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "host/display.h"
#include "host/drivertable.h"
#include "host/error.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/pipe.h"
#include "host/messages.h"
#include "host/screenlink.h"

namespace {
constexpr std::uint32_t kBeepIntervalMs = 500;
constexpr std::uint8_t kSoundRequestCode = 0x10;
constexpr std::size_t kAreaPrintfBuffer = 4200;

struct Area {
    std::deque<std::string> lines;
    bool shown = false;
    AreaOutputs outputs;
};

struct MessageModule {
    WinMessageState state{};
    Area areas[AREA_COUNT];
    std::size_t lineLimit = AREA_DEFAULT_LINES;
    bool consoleCopy = false;
    bool beeped = false;
    std::uint32_t lastBeep = 0;
    std::uint8_t soundReply[HOST_DRIVER_BLOCK_BYTES];
};
MessageModule g_win;

void CopyText(char *out, std::size_t size, const char *text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

void Append(int area, const char *line, std::size_t length, bool error) {
    if (area < 0 || area >= AREA_COUNT)
        return;
    if (!line)
        length = 0;
    // Errors queued during this turn come first, so the AREA keeps the order of events.
    if (area == 0)
        HOST_FlushMessageQueue(1);
    Area &target = g_win.areas[area];
    const bool toConsole = area == 0 && (HOST_IsScreenOff() || g_win.consoleCopy);
    std::size_t start = 0;
    do {
        const void *newline = length > start ? std::memchr(line + start, '\n', length - start) : nullptr;
        const std::size_t stop =
            newline ? static_cast<std::size_t>(static_cast<const char *>(newline) - line) : length;
        std::string text(line ? line + start : "", stop - start);
        if (toConsole)
            AREA_WriteConsole(text.c_str(), error ? 1 : 0);
        target.lines.push_back(std::move(text));
        while (target.lines.size() > g_win.lineLimit)
            target.lines.pop_front();
        start = stop + 1;
    } while (start < length);
}
} // namespace

WinMessageState &WIN_MessageState() {
    return g_win.state;
}

void WIN_ThrowError(const char *idOrText) {
    if (!idOrText)
        HOST_Unwind();
    HOST_ErrorText(idOrText);
    HOST_Unwind(idOrText);
}

void WIN_ShowFatalError(const char *text) {
    WinMessageState &s = g_win.state;
    s.level = WIN_MSG_EXECUTED_ERROR;
    s.errorShown = 2;
    s.state = 16;
    s.attribute = WIN_ATTR_ERROR;
    s.callback = nullptr;
    CopyText(s.text, sizeof s.text, text);
    CopyText(s.helpContext, sizeof s.helpContext, "@(=)_win_fatalerror");
    AREA_WriteErrorLine(0, s.text, std::strlen(s.text));
    WIN_Beep();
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

int WIN_ShowMessageLine(void (*callback)(), int levelFlags, const char *id) {
    WinMessageState &s = g_win.state;
    const bool errorOnLine = (s.level & (WIN_MSG_ERROR | WIN_MSG_EXECUTED_ERROR)) != 0;
    if (errorOnLine && ((levelFlags & WIN_MSG_REFUSABLE) || levelFlags == WIN_MSG_CANDIDATES))
        return 0;
    if (levelFlags & WIN_MSG_EXECUTED_ERROR)
        s.errorShown = (levelFlags & WIN_MSG_SEVERE) ? 1 : 2;
    s.level = levelFlags;
    s.callback = callback;
    s.attribute = (levelFlags & (WIN_MSG_ERROR | WIN_MSG_EXECUTED_ERROR)) ? WIN_ATTR_ERROR : WIN_ATTR_TEXT;
    CopyText(s.text, sizeof s.text, id);
    return 1;
}

int WIN_ClearMessageState(int mask) {
    WinMessageState &s = g_win.state;
    const int old = s.level;
    if (old & mask) {
        s.level = 0;
        s.state = 0;
        s.errorShown = 0;
        s.callback = nullptr;
        s.text[0] = '\0';
        s.helpContext[0] = '\0';
    }
    return old;
}

void WIN_PrintInfoNoArea(const char *text) {
    WinMessageState &s = g_win.state;
    s.level = WIN_MSG_INFO;
    s.state = 32;
    s.attribute = WIN_ATTR_TEXT;
    s.callback = nullptr;
    s.helpContext[0] = '\0';
    CopyText(s.text, sizeof s.text, text);
}

void WIN_PrintNote(const char *text) {
    WinMessageState &s = g_win.state;
    if (!(s.level & (WIN_MSG_ERROR | WIN_MSG_EXECUTED_ERROR))) {
        s.level = WIN_MSG_CANDIDATES;
        s.attribute = WIN_ATTR_TEXT;
        s.callback = nullptr;
        s.helpContext[0] = '\0';
        CopyText(s.text, sizeof s.text, text);
    }
    AREA_Print(0, text);
}

void AREA_WriteLine(int area, const char *line, std::size_t length) {
    Append(area, line, length, false);
}

void AREA_WriteErrorLine(int area, const char *line, std::size_t length) {
    Append(area, line, length, true);
}

void AREA_Print(int area, const char *text) {
    Append(area, text, text ? std::strlen(text) : 0, false);
}

void AREA_Printf(int area, const char *format, ...) {
    char buffer[kAreaPrintfBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    AREA_Print(area, buffer);
}

void AREA_ShowWindow(int area) {
    if (area >= 0 && area < AREA_COUNT)
        g_win.areas[area].shown = true;
}

bool AREA_IsShown(int area) {
    return area >= 0 && area < AREA_COUNT && g_win.areas[area].shown;
}

void AREA_WriteConsole(const char *text, int stream) {
    std::FILE *out = stream == 1 ? stderr : stdout;
    std::fputs(text ? text : "", out);
    std::fputc('\n', out);
    // Standard output and standard error often go to one terminal or log: keep their order.
    std::fflush(out);
}

void AREA_SetDefaultLines(int lines) {
    if (lines < 1)
        return;
    g_win.lineLimit = static_cast<std::size_t>(lines);
    for (Area &area : g_win.areas)
        while (area.lines.size() > g_win.lineLimit)
            area.lines.pop_front();
}

void AREA_SetConsoleCopy(bool on) {
    g_win.consoleCopy = on;
}

std::size_t AREA_LineCount(int area) {
    return area >= 0 && area < AREA_COUNT ? g_win.areas[area].lines.size() : 0;
}

const char *AREA_Line(int area, std::size_t index) {
    if (area < 0 || area >= AREA_COUNT || index >= g_win.areas[area].lines.size())
        return "";
    return g_win.areas[area].lines[index].c_str();
}

void AREA_Clear(int area) {
    if (area >= 0 && area < AREA_COUNT)
        g_win.areas[area].lines.clear();
}

AreaOutputs *AREA_GetOutputs(int area) {
    return area >= 0 && area < AREA_COUNT ? &g_win.areas[area].outputs : nullptr;
}

void AREA_CloseOutputs(int area) {
    AreaOutputs *out = AREA_GetOutputs(area);
    if (!out)
        return;
    FileObject *log = out->logFile;
    FilePipe *pipe = out->pipe;
    out->logFile = nullptr;
    out->pipe = nullptr;
    // Closing happens after a failed write: it must show its own failure, never unwind.
    if (log) {
        log->flags &= ~FILE_OPEN_MASK;
        if (FILE_Close(log) != 0)
            HOST_ShowInfoMessage(FILE_GetLastError().identifier);
    }
    if (pipe && FILE_ClosePipe(pipe) != 0)
        HOST_ShowInfoMessage(FILE_GetLastError().identifier);
}

void WIN_ResetMessages() {
    g_win.state = WinMessageState{};
    for (int i = 0; i < AREA_COUNT; ++i)
        AREA_CloseOutputs(i);
    for (Area &area : g_win.areas)
        area = Area{};
    g_win.lineLimit = AREA_DEFAULT_LINES;
    g_win.consoleCopy = false;
    g_win.beeped = false;
    g_win.lastBeep = 0;
}
