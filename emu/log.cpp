#include "emu/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/os/threads.h"
#include "host/threads.h"
#include "host/zrtl/resetreg.h"
#include "remote/logger.h"
#include "win/input/area.h"

namespace {

// 80 blanks and the mark of a depth beyond them.
constexpr char kIndentRun[] =
    "                                                                                <..>";
constexpr int kIndentRunLength = sizeof kIndentRun - 1;
constexpr int kMaxTreeLevel = 21;
constexpr int kMaxMarkers = 32;
constexpr int kMarksPerLine = 20;

struct LogThread {
    OsThreadId id = 0;
    int depth = 0;
};

struct LogState {
    HostLock lock; // the thread table and the collapse state
    LogThread threads[EMU_LOG_MAX_THREADS];
    int threadCount = 0;
    bool hasPrevious = false;
    char previous[EMU_LOG_LINE_SIZE] = {};
    std::int32_t repeats = 0;
    char marks[EMU_LOG_LINE_SIZE] = {};
};
LogState g_log;

class LogLock {
public:
    LogLock() {
        HOST_LockInit(&g_log.lock);
        HOST_Lock(&g_log.lock);
    }
    ~LogLock() { HOST_Unlock(&g_log.lock); }
    LogLock(const LogLock &) = delete;
    LogLock &operator=(const LogLock &) = delete;
};

// Index of the calling thread, entered on its first line; -1 when the table is full.
int ThreadIndexLocked() {
    const OsThreadId self = OS_ThreadCurrentId();
    for (int i = 0; i < g_log.threadCount; ++i)
        if (OS_ThreadEqual(g_log.threads[i].id, self))
            return i;
    if (g_log.threadCount == EMU_LOG_MAX_THREADS)
        return -1;
    g_log.threads[g_log.threadCount] = LogThread{self, 0};
    return g_log.threadCount++;
}

int DepthOf(int index) {
    return index >= 0 && index < g_log.threadCount ? g_log.threads[index].depth : 0;
}

// Appends formatted text at *used, never past the buffer; output beyond it is cut.
void AppendV(char *buffer, int *used, const char *format, va_list args) {
    const int room = EMU_LOG_LINE_SIZE - *used;
    if (room <= 1)
        return;
    const int n = std::vsnprintf(buffer + *used, static_cast<std::size_t>(room), format, args);
    if (n > 0)
        *used += std::min(n, room - 1);
}

void Append(char *buffer, int *used, const char *format, ...) __attribute__((format(printf, 3, 4)));
void Append(char *buffer, int *used, const char *format, ...) {
    va_list args;
    va_start(args, format);
    AppendV(buffer, used, format, args);
    va_end(args);
}

void EmitMarksLocked(std::uint32_t sinks) {
    EMU_LogEmit(sinks, g_log.marks);
    g_log.marks[0] = 0;
}

int WriteLineV(int (*threadNumber)(), const char *format, va_list args) {
    const std::uint32_t options = LOG_GetOptions();
    const std::uint32_t sinks = options & LOG_SINK_MASK;
    char line[EMU_LOG_LINE_SIZE];
    int used = 0;
    line[0] = 0;
    LogLock lock;
    int index = 0;
    if (options & LOG_OPT_THREAD) {
        index = threadNumber ? threadNumber() : ThreadIndexLocked();
        Append(line, &used, "[T:%2d]", index);
    }
    if (options & LOG_OPT_INDENT)
        Append(line, &used, " %.*s ", std::clamp(DepthOf(index), 0, kIndentRunLength), kIndentRun);
    AppendV(line, &used, format, args);
    if (options & LOG_OPT_COLLAPSE) {
        if (g_log.hasPrevious && std::strcmp(line, g_log.previous) == 0) {
            if (g_log.repeats < INT32_MAX)
                ++g_log.repeats;
            int marksUsed = static_cast<int>(std::strlen(g_log.marks));
            Append(g_log.marks, &marksUsed, "{#%d}", g_log.repeats);
            if (g_log.repeats % kMarksPerLine == 0)
                EmitMarksLocked(sinks);
            return used;
        }
        if (g_log.repeats != 0) {
            EmitMarksLocked(sinks);
            g_log.repeats = 0;
        }
        std::memcpy(g_log.previous, line, static_cast<std::size_t>(used) + 1);
        g_log.hasPrevious = true;
    }
    EMU_LogEmit(sinks, line);
    return used;
}

// The tree prefix with its bars, followed by the caller's text.
void FormatTreeLine(char *line, int level, int *markers, const char *format, va_list args) {
    const int prefix = std::clamp(level, 0, kMaxTreeLevel) * 4;
    std::memcpy(line, kIndentRun, static_cast<std::size_t>(prefix));
    line[prefix] = 0;
    for (int i = 0; markers && i < kMaxMarkers && markers[i] != 0; ++i) {
        if (markers[i] > level) {
            markers[i] = 0;
            break;
        }
        const int column = 4 * markers[i];
        if (column >= 0 && column < prefix)
            line[column] = '|';
    }
    int used = prefix;
    AppendV(line, &used, format, args);
}

} // namespace

int EMU_LogPrintf(const char *format, ...) {
    char text[EMU_LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return EMU_LogWriteLine(nullptr, "%s", text);
}

int EMU_LogWriteLine(int (*threadNumber)(), const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = WriteLineV(threadNumber, format, args);
    va_end(args);
    return n;
}

void EMU_LogTreePrintf(int level, int *markers, const char *format, ...) {
    char line[EMU_LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    FormatTreeLine(line, level, markers, format, args);
    va_end(args);
    EMU_LogWriteLine(nullptr, "%s", line);
}

void EMU_LogTreePrintfToArea(int level, int *markers, std::uint32_t attribute, const char *format, ...) {
    char line[EMU_LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    FormatTreeLine(line, level, markers, format, args);
    va_end(args);
    AREA_WriteTextLine(AREA_DiagnosticArea(), line, attribute);
}

void EMU_LogEmit(std::uint32_t sinks, const char *text) {
    if (sinks & LOG_SINK_AREA)
        AREA_Print(AREA_DiagnosticArea(), text);
    if (sinks & LOG_SINK_TELNET)
        TELNET_LoggerSend(text);
    if (sinks & LOG_SINK_STDOUT) {
        std::fputs(text, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void EMU_ResetLog() {
    LogLock lock;
    g_log.threadCount = 0;
    g_log.hasPrevious = false;
    g_log.previous[0] = 0;
    g_log.repeats = 0;
    g_log.marks[0] = 0;
}

QVX_REGISTER_RESET(EMU_ResetLog, QVX_RESET_SUBSYSTEM)
