// The command history: the lines the user typed, newest first, with the prompt they were typed at
// and the directory they ran in. The command line browses it (cursor up and down), the menu
// layer re-runs entries, and the display pass sends it to the screen driver when it changed.
#pragma once

#include <cstddef>
#include <string>

inline constexpr int HIST_CAPACITY = 100;

struct HistEntry {
    std::string command;   // without its prompt
    std::string directory; // the current directory when it ran
    std::string prompt;    // e.g. "B::"
};

// Records a typed line (empty texts are not recorded; typing the newest entry again moves nothing).
void HIST_AddEntry(const char *prompt, const char *command, const char *directory);
int HIST_EntryCount();
// Entry n, 0 = newest; null when it does not exist.
const HistEntry *HIST_Entry(int n);
// Runs the n-th most recent line as a typed command when it exists.
void HIST_ExecuteEntry(int n);

// Browse from the command line: the search text is what was typed before browsing began (the
// first Older/Newer after a reset takes it); matching is case-insensitive, "" matches all.
// Older returns the next older match (the oldest match again at the end); Newer the next newer
// match, "" past the newest end. Null when the history is off.
void HIST_ResetBrowse();
const char *HIST_BrowseOlder(const char *typed);
const char *HIST_BrowseNewer(const char *typed);
void HIST_SetEnabled(bool on);

// Display op 'B': the entries as the screen driver expects them, then 0x00. Returns the position
// after the final 0x00, or null when the room of `size` bytes is too small.
unsigned char *HIST_WriteHistoryRecord(unsigned char *out, std::size_t size);
// Room that HIST_WriteHistoryRecord needs for the whole history.
std::size_t HIST_RecordSize();
// Whether the history changed since the display pass last sent it; clears the flag.
bool HIST_TakeChanged();

void HIST_Reset();
