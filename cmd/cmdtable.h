// Command tables: the record every word of the command language is made of, the rule by which a
// scanned word selects an entry, and the small operations that enable, disable, lock, hide and
// find entries at run time.
#pragma once

#include <cstdint>

class CbfCommandContext;
struct CBF_entry;

using CbfHandler = int (*)(std::intptr_t value);
using CbfMemberHandler = int (*)(void *firstWord, CbfCommandContext *context, CBF_entry *entry);

// One word of a command table. Tables are arrays in static storage ending with a CBF_TYPEEND
// record; the framework changes only their type words, the next field of name-index markers
// and labels set through CBF_SetEntryLabelCopy.
struct CBF_entry {
    std::uint32_t type;        // low 5 bits the entry type, the bits above flags
    const char *name;          // short form, upper case ("RES" of "RESet"); may be null or ""
    const char *longname;      // long form, upper case ("RESET"); may be null or ""
    const char *softkey;       // label / display form; never null ("" when none)
    std::intptr_t next;        // handler argument, following table, or keyword value
    CbfHandler handler;        // may be null
    CbfMemberHandler member;   // run by contexts other than the default one for CBF_FLAGMEMBER entries
    const char *helpandfilter; // help anchor such as "@(=)_cbf_options"; may be null
};

// Entry types (low 5 bits of CBF_entry::type).
inline constexpr std::uint32_t CBF_TYPEEND = 0;
inline constexpr std::uint32_t CBF_TYPECOMMAND = 1;
inline constexpr std::uint32_t CBF_TYPESUBCOMMAND = 2;
inline constexpr std::uint32_t CBF_TYPEQUALIFIER = 3;
inline constexpr std::uint32_t CBF_TYPEPREFIX = 5;
inline constexpr std::uint32_t CBF_TYPEKEYWORD = 6;
inline constexpr std::uint32_t CBF_TYPEINCLUDE = 7;
inline constexpr std::uint32_t CBF_TYPEOTHER = 8;
inline constexpr std::uint32_t CBF_TYPEPREVIOUS = 10;
inline constexpr std::uint32_t CBF_TYPEPLACEHOLDER = 11;
inline constexpr std::uint32_t CBF_TYPEMENUITEM = 12;
inline constexpr std::uint32_t CBF_TYPEMENUDEFAULT = 13;
inline constexpr std::uint32_t CBF_TYPEPRECOMMAND = 14;
inline constexpr std::uint32_t CBF_TYPEOK = 15;
inline constexpr std::uint32_t CBF_TYPEVALUEKEYWORD = 16;
inline constexpr std::uint32_t CBF_TYPEPUNCTUATION = 17;
inline constexpr std::uint32_t CBF_TYPESEPARATOR = 18;
inline constexpr std::uint32_t CBF_TYPETITLE = 19;
inline constexpr std::uint32_t CBF_TYPENAMEMAP = 20;
inline constexpr std::uint32_t CBF_TYPECONDITION = 21;
inline constexpr std::uint32_t CBF_TYPEKEYWORDVARIANT = 22;
inline constexpr std::uint32_t CBF_TYPEMASK = 0x1F;

// Flags (bits of CBF_entry::type above the type).
inline constexpr std::uint32_t CBF_FLAGEXACTCASE = 0x20;
inline constexpr std::uint32_t CBF_FLAGDISABLED = 0x40;
inline constexpr std::uint32_t CBF_FLAGLOCKED = 0x80;
inline constexpr std::uint32_t CBF_FLAGGROUP = 0x100;
inline constexpr std::uint32_t CBF_FLAGNOSOFTKEY = 0x1000;
inline constexpr std::uint32_t CBF_FLAGOWNER = 0x2000;
inline constexpr std::uint32_t CBF_FLAGNUMSUFFIX = 0x4000;
inline constexpr std::uint32_t CBF_FLAGLOCKOWNER = 0x8000;
inline constexpr std::uint32_t CBF_FLAGMEMBER = 0x10000;
inline constexpr std::uint32_t CBF_FLAGOWNER2 = 0x200000;

// The pointer-sized next field of an entry that leads to another table.
inline std::intptr_t CBF_TableRef(const CBF_entry *table) {
    return reinterpret_cast<std::intptr_t>(table);
}
inline CBF_entry *CBF_TableOf(std::intptr_t next) {
    return reinterpret_cast<CBF_entry *>(next);
}
inline std::uint32_t CBF_EntryType(const CBF_entry *e) {
    return e->type & CBF_TYPEMASK;
}

// Results of the last successful lookup (and the locked-match flag of the last attempt).
struct CbfMatchResult {
    CBF_entry *entry; // the matched entry
    CBF_entry *table; // the table (array) holding it
    int position;     // its index in that table
    int suffix;       // numeric suffix, -1 when the word had none
    bool lockedMatch; // a locked entry matched (turns "##cbf_invcomm" into "##cbf_lockcomm")
};
CbfMatchResult &CBF_Match();

// Lookup of the current word (the word buffer and the delimiter of the last scanned word).
CBF_entry *CBF_LookupWord(CBF_entry *table);
// Lookup of a word against a table chain with a given delimiter kind (the word upper-cased).
CBF_entry *CBF_LookupWordWith(CBF_entry *table, const char *word, int delimiter);
CBF_entry *CBF_LookupWordExactCase(CBF_entry *table, const char *typedWord);

// Finding entries.
using CbfScoreFunction = std::uint32_t (*)(const CBF_entry *entry, std::intptr_t key);
std::uint32_t CBF_ScoreEntryByName(const CBF_entry *entry, std::intptr_t key);
std::uint32_t CBF_ScoreEntryByValue(const CBF_entry *entry, std::intptr_t key);
CBF_entry *CBF_SearchTables(CBF_entry *table, std::intptr_t key, CbfScoreFunction score, bool skipIncludes);
CBF_entry *CBF_FindEntryByName(CBF_entry *table, const char *key);
bool CBF_IsEntryUsable(CBF_entry *table, const char *key);
CBF_entry *CBF_FindEntryDeep(CBF_entry *table, const char *key);
CBF_entry *CBF_FindEntryByPath(CBF_entry *table, const char *path);
CBF_entry *CBF_FindEntryByValue(CBF_entry *table, std::intptr_t value);
CBF_entry *CBF_FindCommandByValue(CBF_entry *table, std::intptr_t value);
CBF_entry *CBF_FindEntryByHandlerFlat(CBF_entry *table, CbfHandler handler, std::intptr_t value);

// Reading state.
int CBF_GetEntryLockState(CBF_entry *table, const char *key);
int CBF_GetEntryLockStateByValue(CBF_entry *table, std::intptr_t value);
int CBF_IsEntryDisabledByName(CBF_entry *table, const char *key);
int CBF_IsPathLocked(CBF_entry *table, const char *path);
int CBF_GetPathOwnerBit(CBF_entry *table, const char *path);
int CBF_GetEntryOwnerBits(CBF_entry *table, const char *key);
bool CBF_AllEntriesHaveFlags(CBF_entry *table, std::uint32_t mask);
const char *CBF_GetEntryLabel(const CBF_entry *entry);
const char *CBF_GetEntryText(const CBF_entry *entry);
const char *CBF_GetEntryName(const CBF_entry *entry);

// Changing flags. The keyed operations act on the first entry of the one table given whose long
// name or name equals the key exactly.
struct CbfFlagChange {
    CBF_entry *entry;   // null when no entry carries the key
    std::uint32_t type; // its new type word (0 when none)
};
CbfFlagChange CBF_SetEntryDisabled(CBF_entry *table, const char *key, bool on);
CbfFlagChange CBF_SetEntryLocked(CBF_entry *table, const char *key, bool on);
CBF_entry *CBF_SetEntrySoftkeyHidden(CBF_entry *table, const char *key, bool on);
CBF_entry *CBF_SetEntryOwnerBit(CBF_entry *table, const char *key, bool on);
void CBF_ChangeEntryFlags(CBF_entry *table, const char *key, bool direction, std::uint32_t maskA,
                          std::uint32_t maskB);
std::uint32_t CBF_SetEntryDisabledPtr(CBF_entry *entry, bool on);
void CBF_SetEntryLockedPtr(CBF_entry *entry, bool on);
void CBF_SetEntryDisabledByLabel(CBF_entry *table, const char *label, bool on);
void CBF_SetEntryLabelCopy(CBF_entry *entry, const char *text);
int CBF_HideAllEntries(CBF_entry *table);
CBF_entry *CBF_ShowAllEntries(CBF_entry *table);
void CBF_LockAllEntries(CBF_entry *table);
CBF_entry *CBF_UnlockAllEntries(CBF_entry *table);
CBF_entry *CBF_SetAllEntriesDisabled(CBF_entry *table, bool on);
CBF_entry *CBF_SetAllEntriesLocked(CBF_entry *table, bool on);
void CBF_LockMarkedEntries(CBF_entry *table, bool on);
void CBF_ChangeFlagsWhere(CBF_entry *table, std::uint32_t selection, std::uint32_t bits, bool on);
void CBF_ChangeFlagsDeep(CBF_entry *table, std::uint32_t setMask, std::uint32_t clearMask);
void CBF_ChangeFlagsByValue(CBF_entry *table, std::intptr_t value, bool direction, std::uint32_t maskA,
                            std::uint32_t maskB);
void CBF_DisableEntriesFrom(CBF_entry *table, const char *key, int n);
void CBF_EnableEntriesFrom(CBF_entry *table, const char *key, int n);
void CBF_SetRangeFlags(CBF_entry *table, const char *firstKey, const char *lastKey, std::uint32_t bits);
void CBF_ClearRangeFlags(CBF_entry *table, const char *firstKey, const char *lastKey, std::uint32_t bits);
void CBF_DisableEntryRange(CBF_entry *table, const char *firstKey, const char *lastKey);
void CBF_LockEntryRange(CBF_entry *table, const char *firstKey, const char *lastKey);
void CBF_EnableEntryRange(CBF_entry *table, const char *firstKey, const char *lastKey);
void CBF_UnlockEntryRange(CBF_entry *table, const char *firstKey, const char *lastKey);

// Resets the match results and the shared label buffer (start-up and tests).
void CBF_ResetTables();
