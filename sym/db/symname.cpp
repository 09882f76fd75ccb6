#include "sym/db/symname.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/file/block.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/gentables.h"
#include "sym/db/lookup.h"
#include "sym/db/sortorder.h"
#include "sym/db/tables.h"
#include "sym/db/typerec.h"

namespace {

// What a walk over one group of the named table accepts.
enum class Accept {
    Equal,          // the stored name equals the typed one
    EqualOrLeading, // equal, or equal behind one leading character
    SameLeading,    // both begin with the same leading character and are equal behind it
    ExtraLeading,   // the stored name is a leading character and the typed name
    EqualOrTrailing,
    EncodedForm, // the stored name equals the form, case-insensitively
};

struct Stage {
    std::string key;  // the typed name (or form) as the table order sees it
    std::string text; // what the stored names are matched against
    Accept accept;
    bool qualified = false;
};

struct NameState {
    SymNameCursor cursor{nullptr, -1, false};
    bool caseInsensitive = false;
    std::vector<std::string> prefixes;
    SymNameSeam seam;
    // The running lookup.
    std::string typed;
    int tolerant = 0;
    std::vector<Stage> stages;
    int stageIndex = 0;
    int cell = -1; // next cell to examine in the current stage; -1: the stage is not started
    bool anyFound = false;
    bool encoderOnlyName = false;
    // Macros.
    int macroCell = -1;
    // Keywords.
    struct Keyword {
        std::string text;
        int kind;
        bool used;
    };
    std::vector<Keyword> keywords = std::vector<Keyword>(SYM_KEYWORD_SLOTS);
    int keywordSlot = -1;
    std::string keywordSearched;
    // AddInfo.
    SymAddInfoList lists[SYM_ADDINFO_LISTS]{};
    std::unique_ptr<SymAddInfoCacheSlot[]> caches[SYM_ADDINFO_LISTS];
};
NameState g_name;

void SYM_ResetNameLookup() {
    g_name.~NameState();
    new (&g_name) NameState();
}

int Fold(char c) {
    return BLOCK_FoldTable[static_cast<std::uint8_t>(c)];
}

bool IsLeading(int c) {
    const SymNameChars &chars = SYM_NameChars();
    return c != -1 && (c == chars.firstLeading || c == chars.secondLeading);
}

// The text the table order compares: one leading character dropped when leading characters are
// in use, else one trailing character dropped when that is in use (not from a name of one
// character), as the name comparison of the table does.
std::string_view OrderKey(std::string_view name) {
    const SymNameChars &chars = SYM_NameChars();
    if (chars.firstLeading != -1) {
        if (!name.empty() && IsLeading(static_cast<std::uint8_t>(name[0])))
            name.remove_prefix(1);
    } else if (chars.trailing != -1) {
        if (name.size() > 1 && static_cast<std::uint8_t>(name.back()) == chars.trailing)
            name.remove_suffix(1);
    }
    return name;
}

std::string_view Stored(const SymbolRecord *record) {
    return record->name ? std::string_view(record->name, record->nameLength) : std::string_view();
}

// Folded comparison of a stored key with the typed key, starting at a character both are known to
// share; shared receives the length of the common folded prefix.
int CompareFolded(std::string_view stored, std::string_view key, std::size_t from, std::size_t *shared) {
    std::size_t i = from;
    const std::size_t n = std::min(stored.size(), key.size());
    while (i < n && Fold(stored[i]) == Fold(key[i]))
        ++i;
    *shared = i;
    if (i < n)
        return Fold(stored[i]) - Fold(key[i]);
    return stored.size() < key.size() ? -1 : (stored.size() > key.size() ? 1 : 0);
}

// The first cell whose order key does not fold below the key. The two bounds remember how many
// leading characters they share with the key; a comparison starts behind the smaller of the two.
int LowerBound(std::string_view key) {
    const SymTable &table = SYM_NamedSymbolTable();
    int lo = 0, hi = table.count;
    std::size_t loShared = 0, hiShared = 0;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        std::size_t shared = 0;
        const int d =
            CompareFolded(OrderKey(Stored(table.cells[mid])), key, std::min(loShared, hiShared), &shared);
        if (d < 0) {
            lo = mid + 1;
            loShared = shared;
        } else {
            hi = mid;
            hiShared = shared;
        }
    }
    return lo;
}

bool FoldEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

bool Equal(std::string_view a, std::string_view b) {
    return g_name.caseInsensitive ? FoldEqual(a, b) : a == b;
}

bool Accepts(const Stage &stage, std::string_view stored) {
    const std::string_view typed = stage.text;
    const int trailing = SYM_NameChars().trailing;
    switch (stage.accept) {
    case Accept::Equal:
        return Equal(stored, typed);
    case Accept::EqualOrLeading:
        return Equal(stored, typed) || (!stored.empty() && IsLeading(static_cast<std::uint8_t>(stored[0])) &&
                                        Equal(stored.substr(1), typed));
    case Accept::SameLeading:
        return !stored.empty() && stored[0] == typed[0] && Equal(stored.substr(1), typed.substr(1));
    case Accept::ExtraLeading:
        return !stored.empty() && IsLeading(static_cast<std::uint8_t>(stored[0])) &&
               Equal(stored.substr(1), typed);
    case Accept::EqualOrTrailing:
        if (!typed.empty() && static_cast<std::uint8_t>(typed.back()) == trailing)
            return Equal(stored, typed);
        return Equal(stored, typed) ||
               (!stored.empty() && static_cast<std::uint8_t>(stored.back()) == trailing &&
                Equal(stored.substr(0, stored.size() - 1), typed));
    case Accept::EncodedForm:
        return FoldEqual(stored, typed);
    }
    return false;
}

void PlanStages(const char *name, int tolerant) {
    NameState &s = g_name;
    s.stages.clear();
    s.typed = name ? name : "";
    s.tolerant = tolerant;
    s.encoderOnlyName = false;
    const std::string &t = s.typed;
    const SymNameChars &chars = SYM_NameChars();
    if (s.seam.encodeForms && !t.empty() && t.size() < 256) {
        char forms[15][256];
        bool qualified[15] = {};
        int n = std::clamp(s.seam.encodeForms(t.c_str(), forms, qualified, 15), 0, 15);
        for (int i = 0; i < n; ++i) {
            forms[i][255] = 0;
            s.stages.push_back(
                {std::string(OrderKey(forms[i])), forms[i], Accept::EncodedForm, qualified[i]});
        }
        // Only the name itself: nothing more to try.
        s.encoderOnlyName = n == 1 && t == forms[0];
        if (s.encoderOnlyName)
            return;
    }
    if (tolerant && chars.firstLeading == -1 && chars.trailing != -1) {
        s.stages.push_back({std::string(OrderKey(t)), t, Accept::EqualOrTrailing});
        return;
    }
    if (!tolerant) {
        s.stages.push_back({std::string(OrderKey(t)), t, Accept::Equal});
        return;
    }
    if (!t.empty() && IsLeading(static_cast<std::uint8_t>(t[0]))) {
        s.stages.push_back({std::string(OrderKey(t)), t, Accept::SameLeading});
        // The stored name may carry one more leading character: its order key is the typed name.
        s.stages.push_back({t, t, Accept::ExtraLeading});
        return;
    }
    s.stages.push_back({std::string(OrderKey(t)), t, Accept::EqualOrLeading});
}

SymbolRecord *Advance() {
    NameState &s = g_name;
    const SymTable &table = SYM_NamedSymbolTable();
    while (s.stageIndex < static_cast<int>(s.stages.size())) {
        Stage &stage = s.stages[s.stageIndex];
        if (stage.qualified) {
            // A qualified form: the demangled names behind the encoded prefix decide.
            if (s.cell < 0) {
                s.cell = LowerBound(stage.key);
                SymbolRecord *hit = SYM_MatchEncodedForm(stage.key.c_str(), s.typed.c_str(), true);
                s.cursor.stage = s.stageIndex;
                ++s.stageIndex;
                s.cell = -1;
                if (hit) {
                    s.cursor.decoratedFound = true;
                    s.anyFound = true;
                    return hit;
                }
                continue;
            }
        }
        if (s.cell < 0)
            s.cell = LowerBound(stage.key);
        while (s.cell < table.count) {
            SymbolRecord *record = table.cells[s.cell];
            const std::string_view stored = Stored(record);
            if (!FoldEqual(OrderKey(stored), stage.key))
                break;
            ++s.cell;
            if (Accepts(stage, stored)) {
                s.cursor.cell = &table.cells[s.cell - 1];
                s.cursor.stage = s.stageIndex == 0 ? -1 : s.stageIndex;
                if (stage.accept == Accept::EncodedForm && s.stageIndex > 0)
                    s.cursor.decoratedFound = true;
                s.anyFound = true;
                return record;
            }
        }
        ++s.stageIndex;
        s.cell = -1;
    }
    return nullptr;
}

std::string FunctionNameAt(const ParAddress *scope) {
    if (!scope)
        return {};
    SymbolRecord *function = SYM_FindSymbolAt(scope);
    if (!function || !function->name)
        return {};
    char demangled[32768];
    if (g_name.seam.demangle &&
        g_name.seam.demangle(function->name, function->nameLength, demangled, sizeof demangled)) {
        demangled[sizeof demangled - 1] = 0;
        return demangled;
    }
    return std::string(function->name, std::min<std::size_t>(function->nameLength, 32767));
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetNameLookup, QVX_RESET_SUBSYSTEM)

SymbolRecord *SYM_FindSymbolsByName(const char *name, int tolerant) {
    NameState &s = g_name;
    s.cursor = SymNameCursor{nullptr, -1, false};
    s.stageIndex = 0;
    s.cell = -1;
    s.anyFound = false;
    if (!name || !*name)
        return nullptr;
    PlanStages(name, tolerant);
    return Advance();
}

SymbolRecord *SYM_NextSymbolByName(const char *name, int tolerant) {
    NameState &s = g_name;
    if (!name || s.typed != name || s.tolerant != tolerant)
        return nullptr;
    return Advance();
}

SymbolRecord *SYM_FindSymbolsByNameInScopes(const char *name, const ParAddress *scopeAddress, int tolerant,
                                            int useScopes) {
    if (SymbolRecord *found = SYM_FindSymbolsByName(name, tolerant))
        return found;
    return useScopes ? SYM_FindInEnclosingScopes(name, scopeAddress, tolerant) : nullptr;
}

SymbolRecord *SYM_FindInEnclosingScopes(const char *name, const ParAddress *scopeAddress, int tolerant) {
    if (!name || !*name)
        return nullptr;
    const std::string separator = g_name.seam.dotSeparated ? "." : "::";
    const std::vector<std::string> prefixes = g_name.prefixes; // a lookup below must not change them
    for (const std::string &prefix : prefixes) {
        if (prefix == "*") {
            std::string scope = FunctionNameAt(scopeAddress);
            // Without its last component (the function itself), then the enclosing ones in turn.
            for (std::size_t cut = scope.rfind(separator); cut != std::string::npos && cut > 0;
                 cut = scope.rfind(separator)) {
                scope.resize(cut);
                if (SymbolRecord *found = SYM_FindSymbolsByName((scope + separator + name).c_str(), tolerant))
                    return found;
            }
            continue;
        }
        if (SymbolRecord *found = SYM_FindSymbolsByName((prefix + separator + name).c_str(), tolerant))
            return found;
    }
    return nullptr;
}

SymbolRecord **SYM_FindNamedLowerBound(const char *name) {
    const SymTable &table = SYM_NamedSymbolTable();
    const int cell = LowerBound(OrderKey(name ? name : ""));
    return cell < table.count ? &table.cells[cell] : nullptr;
}

SymbolRecord **SYM_FindNamedWithSuffix(const char *name) {
    const int trailing = SYM_NameChars().trailing;
    if (trailing == -1 || !name)
        return nullptr;
    const std::string_view typed(name);
    const bool typedTrailing = typed.size() > 1 && static_cast<std::uint8_t>(typed.back()) == trailing;
    const std::string_view key = typedTrailing ? typed.substr(0, typed.size() - 1) : typed;
    const SymTable &table = SYM_NamedSymbolTable();
    for (int cell = LowerBound(key); cell < table.count; ++cell) {
        std::string_view stored = Stored(table.cells[cell]);
        const bool storedTrailing = stored.size() > 1 && static_cast<std::uint8_t>(stored.back()) == trailing;
        const std::string_view bare = storedTrailing ? stored.substr(0, stored.size() - 1) : stored;
        if (!FoldEqual(bare, key))
            break;
        if (typedTrailing && !storedTrailing)
            continue;
        if (Equal(bare, key))
            return &table.cells[cell];
    }
    return nullptr;
}

std::size_t SYM_CopyName(char *buffer, std::size_t size, const SymbolRecord *entry, bool raw) {
    (void)raw;
    const std::size_t length = entry && entry->name ? entry->nameLength : 0;
    if (!buffer)
        return length;
    if (size == 0)
        return 0;
    const std::size_t n = std::min(length, size - 1);
    if (n)
        std::memcpy(buffer, entry->name, n);
    return n;
}

std::size_t SYM_CopyTypeName(char *buffer, std::size_t size, SymTypeRecord *type, bool raw) {
    int length = 0;
    const char *name = type ? SYM_GetName(type, &length, !raw) : nullptr;
    const std::size_t full = name && length > 0 ? static_cast<std::size_t>(length) : 0;
    if (!buffer)
        return full;
    if (size == 0)
        return 0;
    const std::size_t n = std::min(full, size - 1);
    if (n)
        std::memcpy(buffer, name, n);
    return n;
}

const SymNameCursor &SYM_NameCursor() {
    return g_name.cursor;
}

void SYM_SetNameCaseInsensitive(bool on) {
    g_name.caseInsensitive = on;
}
bool SYM_NameCaseInsensitive() {
    return g_name.caseInsensitive;
}
bool SYM_NamesEqual(const char *a, std::size_t aLength, const char *b, std::size_t bLength) {
    return Equal(std::string_view(a ? a : "", a ? aLength : 0),
                 std::string_view(b ? b : "", b ? bLength : 0));
}

void SYM_SetScopePrefixes(const char *const *prefixes, int count) {
    g_name.prefixes.clear();
    for (int i = 0; i < count; ++i)
        if (prefixes[i])
            g_name.prefixes.emplace_back(prefixes[i]);
}
int SYM_ScopePrefixCount() {
    return static_cast<int>(g_name.prefixes.size());
}

SymNameSeam &SYM_NameSeam() {
    return g_name.seam;
}

SymbolRecord *SYM_MatchEncodedForm(const char *form, const char *text, bool qualified) {
    NameState &s = g_name;
    if (!s.seam.demangle || !form || !text)
        return nullptr;
    const SymTable &table = SYM_NamedSymbolTable();
    const std::string_view key = OrderKey(form);
    const std::string separator = s.seam.dotSeparated ? "." : "::";
    int cell = s.cell >= 0 ? s.cell : LowerBound(key);
    char demangled[4096];
    for (int walked = 0; cell < table.count && walked < 10000; ++cell, ++walked) {
        SymbolRecord *record = table.cells[cell];
        const std::string_view stored = OrderKey(Stored(record));
        if (stored.size() < key.size() || !FoldEqual(stored.substr(0, key.size()), key))
            break;
        auto matches = [&](const char *name, std::size_t length) {
            if (!s.seam.demangle(name, length, demangled, sizeof demangled))
                return false;
            demangled[sizeof demangled - 1] = 0;
            if (!qualified) {
                const char *colon = std::strstr(demangled, separator.c_str());
                const char *angle = std::strchr(demangled, '<');
                if (colon && (!angle || colon < angle))
                    return false;
            }
            return std::strcmp(demangled, text) == 0;
        };
        bool hit = matches(record->name, record->nameLength);
        if (!hit && qualified && record->nameLength > 1 &&
            IsLeading(static_cast<std::uint8_t>(record->name[0])))
            hit = matches(record->name + 1, record->nameLength - 1u);
        if (hit) {
            s.cursor.cell = &table.cells[cell];
            return record;
        }
    }
    return nullptr;
}

// ---- macros ----

namespace {
int MacroLowerBound(const char *name, std::size_t length) {
    const SymRecordTable &table = SYM_MacroTable();
    int lo = 0, hi = table.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const auto *m = static_cast<const SymMacroRecord *>(table.cells[mid]);
        std::size_t shared = 0;
        if (CompareFolded(std::string_view(m->name, m->nameLength), std::string_view(name, length), 0,
                          &shared) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

SymMacroRecord *MacroFrom(int cell, const char *name, std::size_t length) {
    const SymRecordTable &table = SYM_MacroTable();
    for (; cell < table.count; ++cell) {
        auto *m = static_cast<SymMacroRecord *>(table.cells[cell]);
        if (!FoldEqual(std::string_view(m->name, m->nameLength), std::string_view(name, length))) {
            g_name.macroCell = -1;
            return nullptr;
        }
        if (Equal(std::string_view(m->name, m->nameLength), std::string_view(name, length))) {
            g_name.macroCell = cell + 1;
            return m;
        }
    }
    g_name.macroCell = -1;
    return nullptr;
}

bool SamePlace(const SymMacroRecord *a, const SymMacroRecord *b) {
    return a->words[0] == b->words[0] && a->words[1] == b->words[1] && a->sourceFile == b->sourceFile;
}
} // namespace

SymMacroRecord *SYM_FindMacro(const char *name, std::size_t length) {
    if (!name)
        return nullptr;
    return MacroFrom(MacroLowerBound(name, length), name, length);
}

SymMacroRecord *SYM_NextMacro(const char *name, std::size_t length) {
    if (!name || g_name.macroCell < 0)
        return nullptr;
    return MacroFrom(g_name.macroCell, name, length);
}

const char *SYM_MacroValue(const SymMacroRecord *macro, std::size_t *outLength) {
    const char *value = macro && macro->body ? static_cast<const char *>(macro->body) : "";
    if (outLength)
        *outLength = std::strlen(value);
    return value;
}

SymMacroRecord *SYM_FindMacroDefinition(const char *name, std::size_t length) {
    std::vector<SymMacroRecord *> all;
    for (SymMacroRecord *m = SYM_FindMacro(name, length); m; m = SYM_NextMacro(name, length))
        all.push_back(m);
    SymMacroRecord *first = nullptr;
    for (std::size_t i = 0; i < all.size(); ++i) {
        SymMacroRecord *m = all[i];
        if (m->definition & SYM_MACRO_UNDEFINE)
            continue;
        // Undefined again at the same place: not in force.
        if (i + 1 < all.size() && (all[i + 1]->definition & SYM_MACRO_UNDEFINE) && SamePlace(m, all[i + 1]))
            continue;
        if (!first) {
            first = m;
            continue;
        }
        std::size_t a = 0, b = 0;
        const char *va = SYM_MacroValue(first, &a);
        const char *vb = SYM_MacroValue(m, &b);
        if (a != b || std::memcmp(va, vb, a) != 0)
            return nullptr;
    }
    return first;
}

// ---- keywords ----

std::uint32_t SYM_KeywordHash(const char *start, const char *end) {
    std::uint32_t hash = 0;
    for (const char *p = start; p < end; ++p)
        hash = hash * 31u + static_cast<std::uint8_t>(*p);
    return hash;
}

int SYM_FindKeyword(std::uint32_t hash, const char *start, const char *end) {
    NameState &s = g_name;
    const std::string_view text(start, static_cast<std::size_t>(end - start));
    s.keywordSearched.assign(text);
    std::uint32_t slot = hash % SYM_KEYWORD_SLOTS;
    for (int probe = 0; probe < 32; ++probe) {
        const NameState::Keyword &k = s.keywords[slot];
        if (!k.used) {
            s.keywordSlot = static_cast<int>(slot);
            return -1;
        }
        if (k.text == text) {
            s.keywordSlot = static_cast<int>(slot);
            return k.kind;
        }
        slot = (slot + 17) % SYM_KEYWORD_SLOTS;
    }
    s.keywordSlot = -1;
    return -1;
}

int SYM_LastKeywordSlot() {
    return g_name.keywordSlot;
}

bool SYM_AddKeyword(const char *text, int kind) {
    NameState &s = g_name;
    const char *end = text + std::strlen(text);
    if (SYM_FindKeyword(SYM_KeywordHash(text, end), text, end) != -1 || s.keywordSlot < 0)
        return false;
    s.keywords[s.keywordSlot] = NameState::Keyword{text, kind, true};
    return true;
}

void SYM_ClearKeywords() {
    g_name.keywords.assign(SYM_KEYWORD_SLOTS, NameState::Keyword{});
    g_name.keywordSlot = -1;
}

// ---- AddInfo ----

namespace {
bool AddInfoMatches(const SymAddInfoRecord *r, std::string_view name) {
    if (!r->pattern)
        return name == std::string_view(r->name, r->nameLength);
    return name.size() >= r->minimumLength && name.size() >= r->prefixLength + r->suffixLength &&
           name.substr(0, r->prefixLength) == std::string_view(r->name, r->prefixLength) &&
           name.substr(name.size() - r->suffixLength) == std::string_view(r->suffix, r->suffixLength);
}

SymAddInfoRecord *FollowAlias(SymAddInfoRecord *r) {
    // An alias names another record; a chain of aliases ends after a bounded number of steps.
    for (int step = 0; r && (r->flags & SYM_ADDINFO_ALIAS) && step < 64; ++step) {
        const SymAddInfoList &aliases = g_name.lists[SYM_ADDINFO_ALIASES];
        SymAddInfoRecord *target = nullptr;
        for (int i = 0; i < aliases.count && !target; ++i)
            if (!(aliases.records[i]->flags & SYM_ADDINFO_ALIAS) &&
                AddInfoMatches(aliases.records[i], std::string_view(r->name, r->nameLength)))
                target = aliases.records[i];
        if (!target) {
            const SymAddInfoList &variables = g_name.lists[SYM_ADDINFO_VARIABLES];
            for (int i = 0; i < variables.count && !target; ++i)
                if (!(variables.records[i]->flags & SYM_ADDINFO_ALIAS) &&
                    AddInfoMatches(variables.records[i], std::string_view(r->name, r->nameLength)))
                    target = variables.records[i];
        }
        r = target;
    }
    return r && (r->flags & SYM_ADDINFO_ALIAS) ? nullptr : r;
}

std::string DemangledForMode(const char *name, std::size_t length, int mode) {
    if (mode != 0 && g_name.seam.demangle) {
        char out[4096];
        if (g_name.seam.demangle(name, length, out, sizeof out)) {
            out[sizeof out - 1] = 0;
            return out;
        }
    }
    return std::string(name, length);
}

SymAddInfoRecord *WalkList(const SymAddInfoList &list, std::string_view name) {
    for (int i = 0; i < list.count; ++i) {
        SymAddInfoRecord *r = list.records[i];
        if (AddInfoMatches(r, name))
            return r;
        // The records chained to one that does not match share its name.
        while (i + 1 < list.count && r->chain == list.records[i + 1])
            r = list.records[++i];
    }
    return nullptr;
}

int ListIndex(const SymAddInfoList &list) {
    return static_cast<int>(&list - g_name.lists);
}
} // namespace

SymAddInfoList &SYM_AddInfoList(SymAddInfoListKind kind) {
    return g_name.lists[kind];
}

SymAddInfoRecord *SYM_FindAddInfoCached(SymAddInfoList &list, const void *key, const char *name,
                                        std::size_t length, int demangleMode) {
    if (!list.count || !name)
        return nullptr;
    const int index = ListIndex(list);
    SymAddInfoCacheSlot *cache = list.cache;
    if (index >= 0 && index < SYM_ADDINFO_LISTS && !cache) {
        g_name.caches[index] = std::make_unique<SymAddInfoCacheSlot[]>(SYM_ADDINFO_CACHE_SLOTS);
        cache = list.cache = g_name.caches[index].get();
        list.cacheCounter = SYM_ChangeCounter();
    }
    if (!cache)
        return WalkList(list, DemangledForMode(name, length, demangleMode));
    if (list.cacheCounter != SYM_ChangeCounter()) {
        std::fill(cache, cache + SYM_ADDINFO_CACHE_SLOTS, SymAddInfoCacheSlot{});
        list.cacheCounter = SYM_ChangeCounter();
    }
    std::uint64_t nameHash = 1469598103934665603ull;
    for (std::size_t i = 0; i < length; ++i)
        nameHash = (nameHash ^ static_cast<std::uint8_t>(name[i])) * 1099511628211ull;
    nameHash ^= static_cast<std::uint64_t>(demangleMode) << 56;
    const std::size_t home = reinterpret_cast<std::uintptr_t>(key) % SYM_ADDINFO_CACHE_SLOTS;
    std::size_t slot = home;
    bool found = false;
    for (int probe = 0; probe < 100; ++probe) {
        if (cache[slot].key == key) {
            if (cache[slot].nameHash == nameHash) {
                found = true;
                break;
            }
            // The key now stands for another name: its old answer is stale.
            cache[slot].nameHash = nameHash;
            cache[slot].result = WalkList(list, DemangledForMode(name, length, demangleMode));
            return cache[slot].result;
        }
        if (!cache[slot].key)
            break;
        slot = (slot + 1) % SYM_ADDINFO_CACHE_SLOTS;
        if (probe == 99) {
            std::fill(cache, cache + SYM_ADDINFO_CACHE_SLOTS, SymAddInfoCacheSlot{});
            slot = home;
        }
    }
    if (found) {
        if (slot != home)
            std::swap(cache[slot], cache[home]);
        return cache[home].result;
    }
    SymAddInfoRecord *result = WalkList(list, DemangledForMode(name, length, demangleMode));
    cache[slot] = SymAddInfoCacheSlot{key, nameHash, result};
    return result;
}

SymAddInfoRecord *SYM_FindAddInfoForVariableName(const char *name) {
    if (!name)
        return nullptr;
    return FollowAlias(
        SYM_FindAddInfoCached(g_name.lists[SYM_ADDINFO_VARIABLES], name, name, std::strlen(name), 1));
}

SymAddInfoRecord *SYM_FindAddInfoForSymbol(const SymbolRecord *symbol) {
    if (!symbol || !symbol->name || !symbol->nameLength)
        return nullptr;
    return FollowAlias(SYM_FindAddInfoCached(g_name.lists[SYM_ADDINFO_VARIABLES], symbol, symbol->name,
                                             symbol->nameLength, 1));
}

SymAddInfoRecord *SYM_FindMemberAddInfoChain(SymTypeRecord *type) {
    if (!type)
        return nullptr;
    int length = 0;
    const char *name = SYM_GetName(type, &length, false);
    if (!name || length <= 0)
        return nullptr;
    return SYM_FindAddInfoCached(g_name.lists[SYM_ADDINFO_MEMBERS], type, name,
                                 static_cast<std::size_t>(length), (type->flags & 0x20) ? 3 : 2);
}

SymAddInfoRecord *SYM_FindAddInfoForMember(SymAddInfoRecord *chain, const char *memberName) {
    if (!chain || !memberName)
        return nullptr;
    const std::string_view name(memberName);
    for (SymAddInfoRecord *r = chain->members; r; r = r->chain)
        if (r->nameLength && r->name[0] == name[0] && std::string_view(r->name, r->nameLength) == name)
            return FollowAlias(r);
    return nullptr;
}

SymAddInfoRecord *SYM_FindAddInfoForTypeFlags(SymTypeRecord *type, std::uint32_t flagMask) {
    // Modifiers and typedefs lead to the type they refer to; a damaged chain may loop.
    for (int step = 0; type && step < 64; ++step) {
        int length = 0;
        const char *name = SYM_GetName(type, &length, false);
        if (name && length > 0) {
            SymAddInfoRecord *r =
                SYM_FindAddInfoCached(g_name.lists[SYM_ADDINFO_TYPES], type, name,
                                      static_cast<std::size_t>(length), (type->flags & 0x20) ? 3 : 2);
            for (int guard = 0; r && guard < 10000; r = r->chain, ++guard) {
                SymAddInfoRecord *target = FollowAlias(r);
                if (target && (target->flags & flagMask))
                    return target;
            }
        }
        if (type->kind < 36 || type->kind > 40)
            return nullptr;
        type = reinterpret_cast<SymTypeRecord *>(type->data);
    }
    return nullptr;
}

SymAddInfoRecord *SYM_FindAddInfoAt(const ParAddress *address, std::int64_t offset) {
    const SymAddInfoList &list = g_name.lists[SYM_ADDINFO_ADDRESSES];
    if (!address || !list.count)
        return nullptr;
    const std::uint32_t at =
        static_cast<std::uint32_t>(address->address + static_cast<std::uint64_t>(offset));
    const bool spaces = SYM_AddressSpaceMode();
    const std::uint32_t space = spaces ? SYM_AddressSpaceId(address) : 0;
    auto below = [&](const SymAddInfoRecord *r) {
        const std::uint32_t rs = spaces ? r->space : 0;
        return rs != space ? rs < space : r->start <= at;
    };
    int lo = 0, hi = list.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (below(list.records[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return nullptr;
    SymAddInfoRecord *r = list.records[lo - 1];
    if ((spaces && r->space != space) || !(r->start == at || (r->start <= at && at <= r->end)))
        return nullptr;
    return FollowAlias(r);
}
