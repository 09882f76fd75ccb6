// The settings-script writer: every subsystem writes its part of a stored-settings script through
// these line functions, to a file, the clipboard or a block appended to a data file.
#pragma once

#include <cstdint>

// Writes the text as one or more lines (a line feed inside it starts a new line); an empty text
// writes an empty line.
void COM_StoreLine(const char *text);
void COM_StorePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void COM_StoreEmptyLine();
void COM_StoreOnOff(const char *command, bool flag);
void COM_StoreDecimal(const char *command, std::int32_t value);
void COM_StoreDecimal64(const char *command, std::int64_t value);
void COM_StoreHex64(const char *command, std::uint64_t value, const char *suffix);
void COM_StoreBeginIf(const char *condition);
void COM_StoreEndBlock();
void COM_StoreIfLine(const char *condition);

// The store sections of the host's general commands, written through the functions above.
void HIST_StoreSection();
void PATH_StoreSection();
