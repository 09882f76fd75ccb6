// The diagnostic message log of the debugger core: lines that help technical support, kept in
// memory. A thin stand-in until the debugger core's log replaces it.
#pragma once

#include <cstddef>

void EMU_LogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The lines logged so far, oldest first (at most the last 1000).
std::size_t EMU_LogLineCount();
const char *EMU_LogLine(std::size_t index);
void EMU_ResetLog();
