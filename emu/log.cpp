#include "emu/log.h"

#include "host/zrtl/resetreg.h"
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>

namespace {
inline constexpr std::size_t kMaxLines = 1000;
struct LogState {
    std::deque<std::string> lines;
};
LogState g_log;
} // namespace

void EMU_LogPrintf(const char *format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (g_log.lines.size() == kMaxLines)
        g_log.lines.pop_front();
    g_log.lines.emplace_back(line);
}

std::size_t EMU_LogLineCount() {
    return g_log.lines.size();
}

const char *EMU_LogLine(std::size_t index) {
    return index < g_log.lines.size() ? g_log.lines[index].c_str() : nullptr;
}

void EMU_ResetLog() {
    g_log = LogState{};
}

QVX_REGISTER_RESET(EMU_ResetLog, QVX_RESET_SUBSYSTEM)
