// The argument histories: seven short lists of texts the user entered for one kind of argument
// (HLL expressions, addresses, ranges, trace-find texts, welcome scripts, range lists and the
// script debug parameters). Softkeys, completion and dialog drop-down lists offer them again, and
// the stored-settings script keeps them. Main thread only.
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

// Records a text in a list (length -1: up to the NUL). Trailing blanks and tabs are cut; a text
// longer than HIST_ARGUMENT_TEXT_MAX is not recorded. An equal text among the nine most recent
// entries is taken out first, so that it moves to the front instead of being repeated. The text
// goes into the oldest slot: an empty text therefore frees it.
void HistoryList(int list, const char *text, int length = -1);
void COM_HistoryAddHll(const char *text, int length = -1);
// The address and range forms skip a text that starts with a double quote: that is a string.
void COM_HistoryAddAddress(const char *text, int length = -1);
void COM_HistoryAddRange(const char *text, int length = -1);
void COM_HistoryAddTraceFind(const char *text, int length = -1);
void COM_HistoryAddWelcomeScript(const char *text, int length = -1);
void COM_HistoryAddRangeList(const char *text, int length = -1);
void COM_HistoryAddPdebug(const char *text, int length = -1);

// The non-empty entries newest first, each ended by the byte 1, the last one by the NUL instead;
// stops before the first entry that would reach the buffer's `size` bytes. Returns the length.
int COM_HistoryJoin(char *buffer, int size, int list);
// Entry n of a list, 0 = newest; "" when that slot is free or out of range.
const char *HIST_ArgumentEntry(int list, int n);
// Copies entry n (0 = newest) into the buffer; a free slot gives the empty text.
void COM_HistoryGetHll(char *buffer, int size, int n);
void COM_HistoryGetAddress(char *buffer, int size, int n);
void COM_HistoryGetRange(char *buffer, int size, int n);

// Empties all seven lists (the command-history size setting does so).
void HIST_ResetArgumentLists();
