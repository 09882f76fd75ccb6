// The command history (the lines typed and executed at the command line, for recall with the
// cursor keys and HISTory.SAVE) and the file history (the commands that opened a file of a known
// kind, with the directory they ran in, offered by the screen driver as recently used files). The
// HISTory commands maintain both and the argument lists of hostcmd/arghistory.h; the stored-settings
// script restores them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/cmdtable.h"

struct KelFunctionRecord;

inline constexpr int HIST_SIZE_DEFAULT = 10;
inline constexpr int HIST_SIZE_MAX = 100000;
inline constexpr int HIST_FILE_SIZE_MAX = 30;
inline constexpr int HIST_COMMAND_TEXT_MAX = 256; // file-history commands and recall texts

// ---- Command history ----

// Frees the history, allocates room for about `size` lines (size x 272 + 4232 bytes) and empties
// the command history, the file history and every argument list.
void COM_HistoryInit(int size);
// Appends an executed line (device prompt included). The newest entry typed again is not
// repeated; the oldest lines give way when the room is used up; a line too large for the whole
// room is not recorded. Ends any recall.
void COM_HistoryAddCommand(const char *text);
// The hook the command interpreter calls when a typed line finished: records prompt + command.
void HIST_RecordTypedLine(const char *prompt, const char *command, const char *directory);
// The entries, oldest first (empty placeholder records skipped).
int COM_HistoryCount();
const char *COM_HistoryEntry(int n);
int COM_HistorySize();

// Cursor-key recall. The first older step takes the current line as the recall text (entries that
// contain it, ASCII letters without regard to case; a blank line recalls every entry). Null: no
// history, no match on the first older step, or no recall active for a newer step. "": nothing
// left in that direction (a newer step past the newest ends the recall).
const char *COM_HistoryRecallOlder(const char *currentLine);
const char *COM_HistoryRecallNewer();
void COM_HistoryRecallReset();
// The entry the recall shows (null when none; the same pointer COM_HistoryEntry gives), where the
// recall text starts inside it (-1 without a recall text) and the recall text's length.
const char *COM_HistoryRecalledEntry();
int COM_HistoryRecallMatch();
int COM_HistoryRecallTextLength();

// ---- File history ----

// Records {kind, command, directory}: an equal entry moves to the front; the oldest gives way.
void COM_FileHistoryAdd(const char *kind, const char *command, const char *directory);
// Runs entry n (0 = newest) as if typed, in the directory it ran in; nothing for a free slot.
void COM_FileHistoryExecute(int n);
// The recently-used-files texts, newest first: "[kind]command", then " (directory)" unless the
// command changes the directory itself or the directory is the current one; one NUL after each,
// then an empty text. Returns the bytes written, or 0 when `size` is too small for all.
std::size_t COM_FileHistoryMenuList(char *buffer, std::size_t size);
int COM_FileHistorySize();
void COM_FileHistoryResize(int size);

// Display op 'B': the recently-used-files texts when they changed.
std::size_t HIST_RecordSize();
unsigned char *HIST_WriteHistoryRecord(unsigned char *out, std::size_t size);
// Whether the file history (or the current directory it is shown against) changed since the
// display pass last sent it; clears the flag.
bool HIST_TakeChanged();
void HIST_MarkChanged();

// The host's start: the histories with their default sizes.
void HIST_Init();

// The HISTory command group (included in the root command table), and SOFTWARE.BUILD(): the build
// level of the stored scripts this program reads, which the stored PDEBUG block tests.
CBF_entry *HIST_CommandTable();
KelFunctionRecord *HIST_FunctionTable();

void HIST_Reset();
