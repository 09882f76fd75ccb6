// The argument histories: seven short lists of texts the user entered for one kind of argument
// (HLL expressions, addresses, ranges, trace-find texts, welcome scripts, range lists and the
// script debug parameters). Dialog fields offer them as the choices of their drop-down lists.
// Main thread only.
#pragma once

inline constexpr int HIST_ARGUMENT_LISTS = 7;
inline constexpr int HIST_ARGUMENT_ENTRIES = 10;
inline constexpr int HIST_ARGUMENT_TEXT_MAX = 256;

enum : int {
    HIST_LIST_HLL = 0,
    HIST_LIST_ADDRESS = 1,
    HIST_LIST_RANGE = 2,
    HIST_LIST_TRACEFIND = 3,
    HIST_LIST_WELCOMESCRIPTS = 4,
    HIST_LIST_RANGELIST = 5,
    HIST_LIST_PDEBUG = 6,
};

// Records a text in a list (length -1: up to the NUL). Trailing blanks and tabs are cut; empty
// texts and texts longer than HIST_ARGUMENT_TEXT_MAX are not recorded; an earlier copy among the
// nine most recent entries moves to the front instead of being repeated.
void HIST_RecordArgument(int list, const char *text, int length = -1);
// The script debug parameters' list.
void COM_HistoryAddPdebug(const char *text, int length = -1);

// The entries newest first, each ended by the byte 1, the last one by the NUL instead; stops
// before the first entry that would not fit the buffer of `size` bytes. Returns the length.
int HIST_RecentList(char *buffer, int size, int list);
// Entry n of a list, 0 = newest; "" when that slot is free or out of range.
const char *HIST_ArgumentEntry(int list, int n);

void HIST_ResetArgumentLists();
