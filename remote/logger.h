// The diagnostic log's option word (its sinks and options) and the telnet connection that asked
// to receive the log. The telnet server registers its logger connection here; the log reads the
// option word for every line it writes.
#pragma once

#include <cstddef>
#include <cstdint>

// Bits of the option word: the low byte selects the sinks, bits 8 to 11 the options.
enum : std::uint32_t {
    LOG_SINK_AREA = 0x001,
    LOG_SINK_TELNET = 0x002,
    LOG_SINK_FILE = 0x004, // kept in the word; nothing is written there
    LOG_SINK_DEBUGVIEW = 0x008,
    LOG_SINK_STDOUT = 0x010,
    LOG_SINK_MASK = 0x0FF,
    LOG_OPT_THREAD = 0x100,
    LOG_OPT_INDENT = 0x200,
    LOG_OPT_COLLAPSE = 0x400,
    LOG_OPT_PRINTCMD = 0x800,
};

std::uint32_t LOG_GetOptions();
void LOG_SetOptions(std::uint32_t word);
void LOG_ClearOptions(std::uint32_t bits);

// What the logger connection does with one line (text and CR LF); called under the logger lock.
using TelnetLoggerSendFn = void (*)(void *connection, const char *text, std::size_t length);
// Registers the logger connection (null: none).
void TELNET_SetLoggerConnection(void *connection, TelnetLoggerSendFn send);
// Sends at most 9997 characters of the text followed by "\r\n" to the logger connection; nothing
// when none is registered.
void TELNET_LoggerSend(const char *text);

void LOG_ResetOptions();
