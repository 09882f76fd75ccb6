#include "cmd/cmdtable.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "cmd/execute.h"
#include "cmd/nameindex.h"

namespace {

struct TableState {
    CbfMatchResult match{nullptr, nullptr, 0, -1, false};
    char labelBuffer[512] = {};
};
TableState &T() {
    static TableState s;
    return s;
}

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

bool IsEnd(const CBF_entry *e) {
    return e->type == CBF_TYPEEND && e->next == 0;
}
bool IsContinuation(const CBF_entry *e) {
    return e->type == CBF_TYPEEND && e->next != 0;
}
bool Empty(const char *text) {
    return text == nullptr || text[0] == 0;
}
bool Equal(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// The word equals the stored text, or, with CBF_FLAGNUMSUFFIX, begins with it and goes on with
// decimal digits that survive being written back (so an overflowing number does not match).
bool MatchText(const char *stored, const char *word, bool numSuffix, int *suffix) {
    if (stored == nullptr) {
        return false;
    }
    if (stored[0] != word[0]) {
        return false;
    }
    if (!numSuffix) {
        if (std::strcmp(stored, word) == 0) {
            *suffix = -1;
            return true;
        }
        return false;
    }
    std::size_t n = std::strlen(stored);
    if (std::strncmp(stored, word, n) != 0) {
        return false;
    }
    const char *rest = word + n;
    if (*rest == 0) {
        *suffix = -1;
        return true;
    }
    for (const char *p = rest; *p != 0; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    const char *digits = rest;
    while (digits[0] == '0' && digits[1] != 0) {
        ++digits;
    }
    if (std::strlen(digits) > 10) {
        return false;
    }
    long long value = std::strtoll(digits, nullptr, 10);
    if (value > 0x7FFFFFFF) {
        return false;
    }
    char back[24];
    std::snprintf(back, sizeof back, "%lld", value);
    if (std::strcmp(back, digits) != 0) {
        return false;
    }
    *suffix = static_cast<int>(value);
    return true;
}

bool TypeAccepts(std::uint32_t type, int delimiter) {
    switch (type) {
    case CBF_TYPECOMMAND:
    case CBF_TYPESUBCOMMAND:
    case CBF_TYPEPRECOMMAND:
        return delimiter == CBF_DELIM_DOT || delimiter == CBF_DELIM_END;
    case CBF_TYPEQUALIFIER:
        return delimiter == CBF_DELIM_QUALIFIER;
    case CBF_TYPEPREFIX:
        return delimiter == CBF_DELIM_DOT;
    case CBF_TYPEKEYWORD:
    case CBF_TYPEVALUEKEYWORD:
    case CBF_TYPEPUNCTUATION:
    case CBF_TYPECONDITION:
    case CBF_TYPEKEYWORDVARIANT:
        return delimiter == CBF_DELIM_END;
    default:
        return false;
    }
}

// A candidate by name (tried first) or long name.
bool MatchEntry(const CBF_entry *e, const char *word, int *suffix) {
    bool numSuffix = (e->type & CBF_FLAGNUMSUFFIX) != 0;
    return MatchText(e->name, word, numSuffix, suffix) || MatchText(e->longname, word, numSuffix, suffix);
}

// What MatchText checks first, for the long scans of the command tables where nearly every entry
// fails on it.
inline bool FirstLetterFits(const CBF_entry *e, const char *word) {
    return (e->name != nullptr && e->name[0] == word[0]) ||
           (e->longname != nullptr && e->longname[0] == word[0]);
}

enum class Accept { No, Locked, Yes };

Accept Consider(const CBF_entry *e, const char *word, int delimiter, int *suffix) {
    if (!MatchEntry(e, word, suffix) || !TypeAccepts(CBF_EntryType(e), delimiter)) {
        return Accept::No;
    }
    return (e->type & CBF_FLAGLOCKED) != 0 ? Accept::Locked : Accept::Yes;
}

CBF_entry *SetMatch(CBF_entry *entry, CBF_entry *table, int position, int suffix) {
    CbfMatchResult &m = T().match;
    m.entry = entry;
    m.table = table;
    m.position = position;
    m.suffix = suffix;
    m.lockedMatch = false;
    return entry;
}

// Entries behind a name-index marker are found through the index, built on first use.
CBF_entry *LookupIndexed(CBF_entry *table, CBF_entry *marker, const char *word, int delimiter) {
    auto *index = reinterpret_cast<CbfNameIndex *>(marker->next);
    if (index == nullptr) {
        index = CBF_IndexCreate();
        for (CBF_entry *e = marker + 1; !(e->type == CBF_TYPEEND); ++e) {
            if (!Empty(e->name)) {
                CBF_IndexInsert(index, e->name, reinterpret_cast<std::intptr_t>(e));
            }
            if (!Empty(e->longname) && !Equal(e->longname, e->name)) {
                CBF_IndexInsert(index, e->longname, reinterpret_cast<std::intptr_t>(e));
            }
        }
        marker->next = reinterpret_cast<std::intptr_t>(index);
    }
    CbfIndexNode *node = CBF_IndexFindUpper(index, word);
    if (node == nullptr) {
        return nullptr;
    }
    for (CbfIndexCell *c = node->first; c != nullptr; c = c->next) {
        auto *e = reinterpret_cast<CBF_entry *>(c->value);
        if ((e->type & CBF_FLAGDISABLED) != 0 || !TypeAccepts(CBF_EntryType(e), delimiter)) {
            continue;
        }
        if ((e->type & CBF_FLAGLOCKED) != 0) {
            T().match.lockedMatch = true;
            continue;
        }
        return SetMatch(e, table, static_cast<int>(e - table), -1);
    }
    return nullptr;
}

CBF_entry *Lookup(CBF_entry *table, const char *word, int delimiter, int depth) {
    if (table == nullptr || depth > 64) {
        return nullptr;
    }
    CBF_entry *segment = table;
    for (CBF_entry *e = table;; ++e) {
        if (IsEnd(e)) {
            return nullptr;
        }
        if (IsContinuation(e)) {
            segment = CBF_TableOf(e->next);
            e = segment - 1;
            continue;
        }
        std::uint32_t type = CBF_EntryType(e);
        if (type == CBF_TYPENAMEMAP) {
            return LookupIndexed(segment, e, word, delimiter);
        }
        if ((e->type & CBF_FLAGDISABLED) != 0) {
            continue;
        }
        if (type == CBF_TYPEINCLUDE) {
            if (e->next == 0) {
                continue;
            }
            CBF_entry *found = Lookup(CBF_TableOf(e->next), word, delimiter, depth + 1);
            if (found != nullptr) {
                if ((e->type & CBF_FLAGLOCKED) == 0) {
                    return found;
                }
                T().match.lockedMatch = true;
                T().match.entry = nullptr;
            }
            continue;
        }
        if (!FirstLetterFits(e, word)) {
            continue;
        }
        int suffix = -1;
        switch (Consider(e, word, delimiter, &suffix)) {
        case Accept::Yes:
            return SetMatch(e, segment, static_cast<int>(e - segment), suffix);
        case Accept::Locked:
            T().match.lockedMatch = true;
            break;
        case Accept::No:
            break;
        }
    }
}

CBF_entry *LookupExact(CBF_entry *table, const char *typed, const char *upper, int delimiter, int depth) {
    if (table == nullptr || depth > 64) {
        return nullptr;
    }
    CBF_entry *segment = table;
    for (CBF_entry *e = table;; ++e) {
        if (IsEnd(e)) {
            return nullptr;
        }
        if (IsContinuation(e)) {
            segment = CBF_TableOf(e->next);
            e = segment - 1;
            continue;
        }
        std::uint32_t type = CBF_EntryType(e);
        if ((e->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED)) != 0 || type == CBF_TYPEKEYWORD ||
            type == CBF_TYPENAMEMAP) {
            continue;
        }
        if (type == CBF_TYPEINCLUDE) {
            if (CBF_entry *found = LookupExact(CBF_TableOf(e->next), typed, upper, delimiter, depth + 1)) {
                return found;
            }
            continue;
        }
        const char *word = (e->type & CBF_FLAGEXACTCASE) != 0 ? typed : upper;
        int suffix = -1;
        if (MatchEntry(e, word, &suffix) && TypeAccepts(type, delimiter)) {
            return SetMatch(e, segment, static_cast<int>(e - segment), suffix);
        }
    }
}

bool SkippedBySearch(std::uint32_t type) {
    switch (type) {
    case CBF_TYPEQUALIFIER:
    case 4:
    case CBF_TYPEOTHER:
    case 9:
    case CBF_TYPEPREVIOUS:
    case CBF_TYPEMENUDEFAULT:
    case CBF_TYPEOK:
    case CBF_TYPESEPARATOR:
    case CBF_TYPENAMEMAP:
        return true;
    default:
        return type >= 23;
    }
}

struct Best {
    CBF_entry *entry = nullptr;
    std::uint32_t score = 0;
};

// Returns true when a score of all ones ended the walk.
bool Search(CBF_entry *table, std::intptr_t key, CbfScoreFunction score, bool skipIncludes, Best &best,
            int depth) {
    if (table == nullptr || depth > 64) {
        return false;
    }
    auto consider = [&](CBF_entry *e, std::uint32_t s) {
        if (s > best.score) {
            best.score = s;
            best.entry = e;
        }
        return s == kAllOnes;
    };
    for (CBF_entry *e = table;; ++e) {
        if (IsEnd(e)) {
            return false;
        }
        if (IsContinuation(e)) {
            e = CBF_TableOf(e->next) - 1;
            continue;
        }
        std::uint32_t type = CBF_EntryType(e);
        if (SkippedBySearch(type)) {
            continue;
        }
        if (type == CBF_TYPEINCLUDE) {
            if (!skipIncludes && consider(e, score(e, key))) {
                return true;
            }
            if (Search(CBF_TableOf(e->next), key, score, skipIncludes, best, depth + 1)) {
                return true;
            }
            continue;
        }
        if (consider(e, score(e, key))) {
            return true;
        }
    }
}

// Applies fn to every entry of the one table up to its end (no continuation followed).
template <typename Fn> CBF_entry *ForEach(CBF_entry *table, Fn fn) {
    CBF_entry *e = table;
    if (e == nullptr) {
        return nullptr;
    }
    for (; e->type != CBF_TYPEEND; ++e) {
        fn(e);
    }
    return e;
}

void SetBits(CBF_entry *e, std::uint32_t bits, bool on) {
    if (on) {
        e->type |= bits;
    } else {
        e->type &= ~bits;
    }
}

void ChangeDeep(CBF_entry *table, std::uint32_t setMask, std::uint32_t clearMask,
                std::set<CBF_entry *> &seen) {
    if (table == nullptr || !seen.insert(table).second) {
        return; // tables that lead back to themselves are changed once
    }
    ForEach(table, [&](CBF_entry *e) {
        e->type |= setMask;
        e->type &= ~clearMask;
        std::uint32_t type = CBF_EntryType(e);
        if ((type == CBF_TYPEINCLUDE || type == CBF_TYPEPRECOMMAND) && e->next != 0) {
            ChangeDeep(CBF_TableOf(e->next), setMask, clearMask, seen);
        }
    });
}

// The last word of a path: after the last blank or dot, trailing blanks dropped, 255 at most.
std::string LastPathWord(const char *path) {
    std::string p = path != nullptr ? path : "";
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) {
        p.pop_back();
    }
    std::size_t cut = p.find_last_of(" \t.");
    std::string word = cut == std::string::npos ? p : p.substr(cut + 1);
    if (word.size() > 255) {
        word.resize(255);
    }
    return word;
}

} // namespace

CbfMatchResult &CBF_Match() {
    return T().match;
}

CBF_entry *CBF_LookupWordWith(CBF_entry *table, const char *word, int delimiter) {
    CbfMatchResult &m = T().match;
    m.position = 0;
    m.entry = nullptr;
    return Lookup(table, word, delimiter, 0);
}

CBF_entry *CBF_LookupWord(CBF_entry *table) {
    return CBF_LookupWordWith(table, CBF_GetWordBuffer(), CBF_GetDelimiter());
}

CBF_entry *CBF_LookupWordExactCase(CBF_entry *table, const char *typedWord) {
    std::string upper = typedWord != nullptr ? typedWord : "";
    for (char &c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    T().match.position = 0;
    T().match.entry = nullptr;
    return LookupExact(table, typedWord != nullptr ? typedWord : "", upper.c_str(), CBF_GetDelimiter(), 0);
}

std::uint32_t CBF_ScoreEntryByName(const CBF_entry *entry, std::intptr_t key) {
    auto *text = reinterpret_cast<const char *>(key);
    return (Equal(entry->name, text) || Equal(entry->longname, text)) ? kAllOnes : 0;
}

std::uint32_t CBF_ScoreEntryByValue(const CBF_entry *entry, std::intptr_t key) {
    if (entry->next != key) {
        return 0;
    }
    if ((entry->type & CBF_FLAGDISABLED) != 0) {
        return 1;
    }
    if ((entry->type & CBF_FLAGLOCKED) != 0) {
        return 2;
    }
    if ((entry->type & CBF_FLAGNOSOFTKEY) != 0 || Empty(entry->softkey)) {
        return 3;
    }
    return kAllOnes;
}

CBF_entry *CBF_SearchTables(CBF_entry *table, std::intptr_t key, CbfScoreFunction score, bool skipIncludes) {
    Best best;
    Search(table, key, score, skipIncludes, best, 0);
    return best.entry;
}

CBF_entry *CBF_FindEntryByName(CBF_entry *table, const char *key) {
    if (table == nullptr || key == nullptr) {
        return nullptr;
    }
    for (CBF_entry *e = table; e->type != CBF_TYPEEND; ++e) {
        if (Equal(e->longname, key) || Equal(e->name, key)) {
            return e;
        }
    }
    return nullptr;
}

bool CBF_IsEntryUsable(CBF_entry *table, const char *key) {
    CBF_entry *e = CBF_FindEntryByName(table, key);
    return e != nullptr && (e->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED)) == 0;
}

CBF_entry *CBF_FindEntryDeep(CBF_entry *table, const char *key) {
    return CBF_SearchTables(table, reinterpret_cast<std::intptr_t>(key), CBF_ScoreEntryByName, false);
}

CBF_entry *CBF_FindEntryByPath(CBF_entry *table, const char *path) {
    std::string word = LastPathWord(path);
    return CBF_FindEntryDeep(table, word.c_str());
}

CBF_entry *CBF_FindEntryByValue(CBF_entry *table, std::intptr_t value) {
    return CBF_SearchTables(table, value, CBF_ScoreEntryByValue, true);
}

CBF_entry *CBF_FindCommandByValue(CBF_entry *table, std::intptr_t value) {
    for (CBF_entry *e = table; e != nullptr; ++e) {
        if (IsEnd(e)) {
            return nullptr;
        }
        if (IsContinuation(e)) {
            e = CBF_TableOf(e->next) - 1;
            continue;
        }
        std::uint32_t type = CBF_EntryType(e);
        bool command = type == CBF_TYPECOMMAND || type == CBF_TYPESUBCOMMAND || type == CBF_TYPEPLACEHOLDER ||
                       type == CBF_TYPEMENUITEM || type == CBF_TYPEPRECOMMAND;
        if (command && e->next == value) {
            return e;
        }
    }
    return nullptr;
}

CBF_entry *CBF_FindEntryByHandlerFlat(CBF_entry *table, CbfHandler handler, std::intptr_t value) {
    if (table == nullptr) {
        return nullptr;
    }
    for (CBF_entry *e = table; e->type != CBF_TYPEEND; ++e) {
        if ((e->type & CBF_FLAGDISABLED) == 0 && e->handler == handler && e->next == value) {
            return e;
        }
    }
    return nullptr;
}

int CBF_GetEntryLockState(CBF_entry *table, const char *key) {
    CBF_entry *e = CBF_FindEntryDeep(table, key);
    if (e == nullptr) {
        return 1;
    }
    return ((e->type & CBF_FLAGLOCKED) != 0 ? 1 : 0) | ((e->type & CBF_FLAGLOCKOWNER) != 0 ? 0x100 : 0);
}

int CBF_GetEntryLockStateByValue(CBF_entry *table, std::intptr_t value) {
    CBF_entry *e = CBF_FindEntryByValue(table, value);
    if (e == nullptr) {
        return 1;
    }
    return (e->type & CBF_FLAGLOCKED) != 0 ? 1 : 0;
}

int CBF_IsEntryDisabledByName(CBF_entry *table, const char *key) {
    CBF_entry *e = CBF_FindEntryDeep(table, key);
    return e == nullptr || (e->type & CBF_FLAGDISABLED) != 0 ? 1 : 0;
}

int CBF_IsPathLocked(CBF_entry *table, const char *path) {
    CBF_entry *e = CBF_FindEntryByPath(table, path);
    return e == nullptr || (e->type & CBF_FLAGLOCKED) != 0 ? 1 : 0;
}

int CBF_GetPathOwnerBit(CBF_entry *table, const char *path) {
    CBF_entry *e = CBF_FindEntryByPath(table, path);
    return e == nullptr || (e->type & CBF_FLAGOWNER) != 0 ? 1 : 0;
}

int CBF_GetEntryOwnerBits(CBF_entry *table, const char *key) {
    CBF_entry *e = CBF_FindEntryByName(table, key);
    if (e == nullptr) {
        return 1;
    }
    return ((e->type & CBF_FLAGOWNER) != 0 ? 1 : 0) | ((e->type & CBF_FLAGOWNER2) != 0 ? 0x100 : 0);
}

bool CBF_AllEntriesHaveFlags(CBF_entry *table, std::uint32_t mask) {
    bool all = true;
    ForEach(table, [&](CBF_entry *e) { all = all && (e->type & mask) != 0; });
    return all;
}

const char *CBF_GetEntryLabel(const CBF_entry *entry) {
    if (entry == nullptr) {
        return "";
    }
    if (!Empty(entry->softkey)) {
        return entry->softkey;
    }
    if (!Empty(entry->longname)) {
        return entry->longname;
    }
    return entry->name != nullptr ? entry->name : "";
}

const char *CBF_GetEntryText(const CBF_entry *entry) {
    if (entry == nullptr) {
        return nullptr;
    }
    if (!Empty(entry->softkey)) {
        return entry->softkey;
    }
    if (!Empty(entry->longname)) {
        return entry->longname;
    }
    return entry->name;
}

const char *CBF_GetEntryName(const CBF_entry *entry) {
    if (entry == nullptr) {
        return "";
    }
    if (!Empty(entry->longname)) {
        return entry->longname;
    }
    return entry->name != nullptr ? entry->name : "";
}

CbfFlagChange CBF_SetEntryDisabled(CBF_entry *table, const char *key, bool on) {
    CBF_entry *e = CBF_FindEntryByName(table, key);
    if (e == nullptr) {
        return {nullptr, 0};
    }
    SetBits(e, CBF_FLAGDISABLED, on);
    return {e, e->type};
}

CbfFlagChange CBF_SetEntryLocked(CBF_entry *table, const char *key, bool on) {
    CBF_entry *e = CBF_FindEntryByName(table, key);
    if (e == nullptr) {
        return {nullptr, 0};
    }
    SetBits(e, CBF_FLAGLOCKED, on);
    return {e, e->type};
}

CBF_entry *CBF_SetEntrySoftkeyHidden(CBF_entry *table, const char *key, bool on) {
    CBF_entry *e = CBF_FindEntryByName(table, key);
    if (e != nullptr) {
        SetBits(e, CBF_FLAGNOSOFTKEY, on);
    }
    return e;
}

CBF_entry *CBF_SetEntryOwnerBit(CBF_entry *table, const char *key, bool on) {
    CBF_entry *e = CBF_FindEntryByName(table, key);
    if (e != nullptr) {
        SetBits(e, CBF_FLAGOWNER, on);
    }
    return e;
}

void CBF_ChangeEntryFlags(CBF_entry *table, const char *key, bool direction, std::uint32_t maskA,
                          std::uint32_t maskB) {
    CBF_entry *e = CBF_FindEntryByName(table, key);
    if (e == nullptr) {
        return;
    }
    e->type |= direction ? maskA : maskB;
    e->type &= ~(direction ? maskB : maskA);
}

std::uint32_t CBF_SetEntryDisabledPtr(CBF_entry *entry, bool on) {
    if (entry == nullptr) {
        return 0;
    }
    SetBits(entry, CBF_FLAGDISABLED, on);
    return entry->type;
}

void CBF_SetEntryLockedPtr(CBF_entry *entry, bool on) {
    if (entry != nullptr) {
        SetBits(entry, CBF_FLAGLOCKED, on);
    }
}

void CBF_SetEntryDisabledByLabel(CBF_entry *table, const char *label, bool on) {
    if (table == nullptr || label == nullptr) {
        return;
    }
    for (CBF_entry *e = table; e->type != CBF_TYPEEND; ++e) {
        if (Equal(e->softkey, label)) {
            SetBits(e, CBF_FLAGDISABLED, on);
            return;
        }
    }
}

void CBF_SetEntryLabelCopy(CBF_entry *entry, const char *text) {
    char *buffer = T().labelBuffer;
    std::memset(buffer, 0, sizeof T().labelBuffer);
    if (text != nullptr) {
        std::strncpy(buffer, text, sizeof T().labelBuffer - 1);
    }
    if (entry != nullptr) {
        entry->softkey = buffer;
    }
}

int CBF_HideAllEntries(CBF_entry *table) {
    ForEach(table, [](CBF_entry *e) { e->type |= CBF_FLAGDISABLED; });
    return 0;
}

CBF_entry *CBF_ShowAllEntries(CBF_entry *table) {
    return ForEach(table, [](CBF_entry *e) { e->type &= ~CBF_FLAGDISABLED; });
}

void CBF_LockAllEntries(CBF_entry *table) {
    ForEach(table, [](CBF_entry *e) { e->type |= CBF_FLAGLOCKED; });
}

CBF_entry *CBF_UnlockAllEntries(CBF_entry *table) {
    return ForEach(table, [](CBF_entry *e) { e->type &= ~CBF_FLAGLOCKED; });
}

CBF_entry *CBF_SetAllEntriesDisabled(CBF_entry *table, bool on) {
    return ForEach(table, [on](CBF_entry *e) { SetBits(e, CBF_FLAGDISABLED, on); });
}

CBF_entry *CBF_SetAllEntriesLocked(CBF_entry *table, bool on) {
    return ForEach(table, [on](CBF_entry *e) { SetBits(e, CBF_FLAGLOCKED, on); });
}

void CBF_LockMarkedEntries(CBF_entry *table, bool on) {
    ForEach(table, [on](CBF_entry *e) {
        if ((e->type & CBF_FLAGGROUP) != 0) {
            SetBits(e, CBF_FLAGLOCKED, on);
        }
    });
}

void CBF_ChangeFlagsWhere(CBF_entry *table, std::uint32_t selection, std::uint32_t bits, bool on) {
    ForEach(table, [=](CBF_entry *e) {
        if ((e->type & selection) != 0) {
            SetBits(e, bits, on);
        }
    });
}

void CBF_ChangeFlagsDeep(CBF_entry *table, std::uint32_t setMask, std::uint32_t clearMask) {
    std::set<CBF_entry *> seen;
    ChangeDeep(table, setMask, clearMask, seen);
}

void CBF_ChangeFlagsByValue(CBF_entry *table, std::intptr_t value, bool direction, std::uint32_t maskA,
                            std::uint32_t maskB) {
    ForEach(table, [=](CBF_entry *e) {
        if (e->next == value) {
            e->type |= direction ? maskA : maskB;
            e->type &= ~(direction ? maskB : maskA);
        }
    });
}

void CBF_DisableEntriesFrom(CBF_entry *table, const char *key, int n) {
    CBF_entry *e = CBF_FindEntryByName(table, key);
    for (int i = 0; e != nullptr && i < n && e->type != CBF_TYPEEND; ++i, ++e) {
        e->type |= CBF_FLAGDISABLED;
    }
}

void CBF_EnableEntriesFrom(CBF_entry *table, const char *key, int n) {
    CBF_entry *e = CBF_FindEntryByName(table, key);
    for (int i = 0; e != nullptr && i < n && e->type != CBF_TYPEEND; ++i, ++e) {
        e->type &= ~CBF_FLAGDISABLED;
    }
}

void CBF_SetRangeFlags(CBF_entry *table, const char *firstKey, const char *lastKey, std::uint32_t bits) {
    CBF_entry *first = CBF_FindEntryByName(table, firstKey);
    CBF_entry *last = lastKey != nullptr ? CBF_FindEntryByName(table, lastKey) : nullptr;
    for (CBF_entry *e = first; e != nullptr && e->type != CBF_TYPEEND; ++e) {
        e->type |= bits;
        if (e == last) {
            break;
        }
    }
}

void CBF_ClearRangeFlags(CBF_entry *table, const char *firstKey, const char *lastKey, std::uint32_t bits) {
    CBF_entry *first = CBF_FindEntryByName(table, firstKey);
    CBF_entry *last = lastKey != nullptr ? CBF_FindEntryByName(table, lastKey) : nullptr;
    for (CBF_entry *e = first; e != nullptr && e->type != CBF_TYPEEND; ++e) {
        e->type &= ~bits;
        if (e == last) {
            break;
        }
    }
}

void CBF_DisableEntryRange(CBF_entry *table, const char *firstKey, const char *lastKey) {
    CBF_SetRangeFlags(table, firstKey, lastKey, CBF_FLAGDISABLED);
}
void CBF_LockEntryRange(CBF_entry *table, const char *firstKey, const char *lastKey) {
    CBF_SetRangeFlags(table, firstKey, lastKey, CBF_FLAGLOCKED);
}
void CBF_EnableEntryRange(CBF_entry *table, const char *firstKey, const char *lastKey) {
    CBF_ClearRangeFlags(table, firstKey, lastKey, CBF_FLAGDISABLED);
}
void CBF_UnlockEntryRange(CBF_entry *table, const char *firstKey, const char *lastKey) {
    CBF_ClearRangeFlags(table, firstKey, lastKey, CBF_FLAGLOCKED);
}

void CBF_ResetTables() {
    T().match = CbfMatchResult{nullptr, nullptr, 0, -1, false};
    std::memset(T().labelBuffer, 0, sizeof T().labelBuffer);
}
