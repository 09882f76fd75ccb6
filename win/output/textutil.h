// Small text routines shared by the whole program: keyword abbreviation and wildcard matching,
// copying, quoting, trimming and fitting texts into fixed fields, choice lists, keyword lists of
// command tables and URL escaping. Texts are NUL-terminated byte strings; routines that write into
// a caller's buffer return the characters written and write no terminator unless noted.
#pragma once

#include <cstdint>

struct CBF_entry;

// Tab size of the tab-expanding routines (the tab-size setting); 8 until a setting changes it.
int &WIN_TabSize();

// Input against a keyword in command-language spelling (upper case required, lower case optional,
// parts separated by '.'; `separator` in the input stands for '.'). Returns the input characters
// matched up to the input's end (NUL or white space), 0 for no match.
int WIN_MatchAbbreviation(const char *input, const char *keyword, int separator);
// '*' any run, '?' one character; case-insensitive unless caseSensitive. 0 = match, otherwise the
// difference of the first mismatching characters.
int WIN_MatchWildcard(const char *text, const char *pattern, int caseSensitive = 0);
// 0 when the text ends with the suffix, else -1 or 1 (also for a text shorter than the suffix).
int WIN_EndsWith(const char *text, const char *suffix);
// Offset of the first character of the text that is in the set (text length when none; 0 for a
// null set).
int WIN_SpanToAny(const char *text, const char *set);
// Entry whose short or long form equals the upper-case word (includes searched, continuations
// followed); the final end entry when none matches.
CBF_entry *WIN_FindCommandEntry(CBF_entry *table, const char *word);
// Looks up the last word of the text (after the last blank or '.'), upper-cased; the table's first
// entry for an empty text or one longer than 39 characters.
CBF_entry *WIN_FindCommandByLastWord(CBF_entry *table, const char *text);

int WIN_CopyString(char *destination, const char *source);
int WIN_CopyBytes(const void *source, void *destination, int n);
// The text, in double quotes when it holds a blank.
int WIN_QuoteIfBlank(char *buffer, const char *text);
// The text in double quotes, inner double quotes doubled.
int WIN_QuoteDoubled(char *buffer, const char *text);
char *WIN_TrimBlanks(char *text);
int WIN_CopyTrimmed(char *buffer, const char *text);
void WIN_RemoveChar(char *text, int c);
// Tabs become blanks, other bytes outside 0x20 to 0x7E are dropped; in place.
void WIN_KeepPrintable(char *text);
// Copies at most size characters, tabs expanded to the next tab stop.
int WIN_ExpandTabs(char *buffer, const char *text, int size);
// Fills from position up to buffer + length with c and terminates there; returns the count filled.
int WIN_FillToLength(char *buffer, char *position, int c, int length);
// In groups separated by ':' or 'x', leading zeros go (one digit stays); returns the new length.
int WIN_StripLeadingZeros(char *text);
const char *WIN_SkipBracketPrefix(const char *text);
const char *WIN_SkipControlChars(const char *text);

// Options of WIN_FitString.
enum : int {
    WIN_FIT_UPPER = 1,
    WIN_FIT_LOWER = 2,
    WIN_FIT_SHORT = 4,       // required letters only
    WIN_FIT_SHORT_LOWER = 6, // required letters, lower case
    WIN_FIT_CASE_MASK = 7,
    WIN_FIT_SKIP_LEADING = 0x10,
    WIN_FIT_TRIM = 0x20, // measured without trailing blanks, cut to the field
    WIN_FIT_TERMINATE = 0x40,
    WIN_FIT_ELLIPSIS = 0x80, // cut at a readable place and end with "..."
    WIN_FIT_PAD = 0x100,
};
// Writes at most size characters (a terminator included with WIN_FIT_TERMINATE); returns the
// characters written without the terminator.
int WIN_FitString(char *buffer, const char *text, int size, int options);
// URL-escaped text, at most size bytes with the terminator; returns the length.
int WIN_UrlEscape(char *buffer, int size, const char *text, bool extended);

// Choice lists: comma-separated entries, each a name optionally followed by a blank and a
// description.
int WIN_NextChoice(char *others, const void *ignored, const char *list, char *saved, char *current,
                   const char *override);
int WIN_NextChoiceEx(char *others, const void *ignored, const char *list, char *saved, char *current,
                     const char *override);
int WIN_ChoiceListNames(char *buffer, const char *list);
// The softkey labels of the commands of a table, comma-separated and terminated; returns the
// entries listed.
int WIN_CommandChoiceList(CBF_entry *table, char *buffer, int size, bool keepPositions,
                          const CBF_entry *current);
