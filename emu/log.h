// The diagnostic message log: the one channel through which the debugger core, the link layer and
// every diagnostic switch write trace lines for developers and support staff. A line may get the
// writing thread's tag and indentation, runs of equal lines may collapse into repeat marks, and
// the finished line goes to the sinks the option word selects (remote/logger.h): the diagnostic
// AREA, the telnet logger connection, standard output. Callable from any thread; never raises.
#pragma once

#include <cstdint>

// A line holds at most this many characters including its terminating zero; the rest is cut.
inline constexpr int EMU_LOG_LINE_SIZE = 4352;
// Room of the thread table: every thread the host can create finds a slot.
inline constexpr int EMU_LOG_MAX_THREADS = 100;

int EMU_LogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Composes and emits one line; threadNumber (may be null) gives the number of the tag, else the
// log's own thread table does.
int EMU_LogWriteLine(int (*threadNumber)(), const char *format, ...) __attribute__((format(printf, 2, 3)));
// One line of an indented tree at the nesting level; markers (may be null) lists up to 32 levels,
// ended by 0, at which a bar is drawn; the first entry deeper than the level is set to 0.
void EMU_LogTreePrintf(int level, int *markers, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// The same line straight to the diagnostic AREA with the attribute, past sinks and options.
void EMU_LogTreePrintfToArea(int level, int *markers, std::uint32_t attribute, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// Sends one finished line to the sinks whose bits are set.
void EMU_LogEmit(std::uint32_t sinks, const char *text);

void EMU_ResetLog();
