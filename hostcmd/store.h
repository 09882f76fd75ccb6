// The settings-script writer: every subsystem writes its part of a stored-settings script through
// these line functions, to a file, the clipboard or a block appended to a data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cmd/cmdtable.h"

struct FileObject;

inline constexpr int COM_STORE_LINE_SIZE = 4200;

// Writes the text as one or more lines (a line feed inside it starts a new line); an empty text
// writes an empty line.
void COM_StoreLine(const char *text);
void COM_StorePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void COM_StoreEmptyLine();
void COM_StoreOnOff(const char *command, bool flag);
void COM_StoreDecimal(const char *command, std::int32_t value);
void COM_StoreDecimal64(const char *command, std::int64_t value);
void COM_StoreHex64(const char *command, std::uint64_t value, const char *suffix);
void COM_StoreTime(const char *command, std::int64_t time);
void COM_StoreKeyword(const char *prefix, CBF_entry *table, CbfHandler handler, std::intptr_t value);
void COM_StoreFlagList(const char *prefix, CBF_entry *table);
void COM_StoreBeginIf(const char *condition);
void COM_StoreEndBlock();
void COM_StoreIfLine(const char *condition);

// A value as a double-quoted script string with its quotes doubled. A line feed or carriage
// return cannot stand inside a script line: with expression set it is written as a character
// joined to the string ("a"+CONVert.CHAR(0x0A)+"b"), which commands that read an expression take
// back, and so is "&", which the script would expand as a macro; without expression a line break
// refuses the value (false, out empty).
bool COM_StoreQuote(std::string &out, const char *value, bool expression);

// Rewrites the line in place into its shortest command form; returns the new length (0: the line
// is dropped).
int COM_StoreCompactLine(char *buffer);

// The settings of the writer (SETUP.STOre).
struct StoreSettings {
    std::uint8_t indentWidth = 4;
    bool indentTab = false;
    bool compact = false;
    bool symbolicDefault = true;
};
StoreSettings &COM_StoreSettingsRecord();
void COM_StoreResetSettings();
// The current symbolic flag: section writers write addresses as symbols while it is set.
bool COM_StoreSymbolic();
void COM_StoreSetSymbolicFlag(bool on);

// Writes a complete script: into the file (null: onto the clipboard), running the handler of each
// entry of the null-terminated list with its value. 0 when the file was kept by its backup step.
int COM_StoreScript(const char *file, CBF_entry *const *sections, bool date);
void COM_StoreDateLine(FileObject *file);

// The settings block appended to a data file: "((((", the lines, their byte count, "))))".
using StoreBlockWrite = void (*)(void *handle, void *context, const void *bytes, std::size_t length);
void COM_StoreBlockBegin(void *handle, void *context, StoreBlockWrite write);
void COM_StoreBlockEnd();
// Finds a block at the end of the file (size is the file's size): the size shrinks to where the
// block starts. With run set the lines run as a script, each checked first by the block filter
// (refused lines are reported, not run). True when the lines were run.
bool COM_StoreBlockRun(FileObject *file, std::int64_t *size, bool run);
void COM_StoreBlockCopy(FileObject *destination, FileObject *source);
// Whether a line of an appended block may run: commands of the operating system, that change or
// pack files, start scripts or install event actions are refused.
bool COM_StoreBlockLineAllowed(const char *line);

// The store sections of the host's general commands, written through the functions above.
void HIST_StoreSection();
void PATH_StoreSection();
