// Lookups that start from a name: every symbol of a name in the named symbol table (with the
// leading and trailing name-matching characters a toolchain adds), unqualified names tried under
// the scope prefixes, preprocessor macros, source keywords and the AddInfo records of variables,
// members, types and addresses.
//
// Command thread only: the name cursor and the caches make these lookups non-re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"
#include "sym/db/extrarec.h"
#include "sym/db/records.h"

// ---- the named symbol table ----

// The first record of that name, or null; starts the name cursor. tolerant admits the leading and
// trailing name-matching characters (a stored "_main" for a typed "main").
SymbolRecord *SYM_FindSymbolsByName(const char *name, int tolerant);
// The next record of that name behind the cursor (all forms of the name in turn), or null.
SymbolRecord *SYM_NextSymbolByName(const char *name, int tolerant);
// As SYM_FindSymbolsByName; when nothing is found and useScopes is set, the name is tried under
// each scope prefix.
SymbolRecord *SYM_FindSymbolsByNameInScopes(const char *name, const ParAddress *scopeAddress, int tolerant,
                                            int useScopes);
SymbolRecord *SYM_FindInEnclosingScopes(const char *name, const ParAddress *scopeAddress, int tolerant);
// The cell of the first entry not ordered before the name (leading characters skipped on both
// sides); the cell of the entry equal to the name when a trailing character is set, else null.
SymbolRecord **SYM_FindNamedLowerBound(const char *name);
SymbolRecord **SYM_FindNamedWithSuffix(const char *name);
// Copies the name cut to size - 1 bytes, without terminator; the bytes copied, or the full length
// when buffer is null. raw: the stored name even for a type whose name is formatted.
std::size_t SYM_CopyName(char *buffer, std::size_t size, const SymbolRecord *entry, bool raw);
std::size_t SYM_CopyTypeName(char *buffer, std::size_t size, SymTypeRecord *type, bool raw);

// The name cursor of the last lookup.
struct SymNameCursor {
    SymbolRecord **cell; // the cell of the last match, null when none
    int stage;           // -1 the name as typed, higher: further forms
    bool decoratedFound; // a decorated (encoded) form matched
};
const SymNameCursor &SYM_NameCursor();

// Names compare case-insensitively when set (the symbol commands' case switch).
void SYM_SetNameCaseInsensitive(bool on);
bool SYM_NameCaseInsensitive();
// Whether two names are equal under the current comparison (case mode).
bool SYM_NamesEqual(const char *a, std::size_t aLength, const char *b, std::size_t bLength);

// The scope-prefix list: texts unqualified names are tried under; "*" stands for the classes and
// namespaces of the function at the scope address.
void SYM_SetScopePrefixes(const char *const *prefixes, int count);
int SYM_ScopePrefixCount();

// What the name lookups use of the demangler; null: demangling is off.
struct SymNameSeam {
    // The encoded forms of a typed name in the current style (the first is the name itself): the
    // number of forms written (at most 15); qualified[i] set when a form carries a qualifier.
    int (*encodeForms)(const char *name, char forms[][256], bool *qualified, int maxForms) = nullptr;
    // The demangled text of a stored name into out; false when it is not an encoded name.
    bool (*demangle)(const char *name, std::size_t length, char *out, std::size_t size) = nullptr;
    // Whether the demangling style separates scopes with "." instead of "::".
    bool dotSeparated = false;
};
SymNameSeam &SYM_NameSeam();
// The entry behind the cursor whose demangled name equals the text; the cursor stays on it.
SymbolRecord *SYM_MatchEncodedForm(const char *form, const char *text, bool qualified);

// ---- macros ----

// The undefine flag of a macro record's definition word.
inline constexpr std::uint32_t SYM_MACRO_UNDEFINE = 1;
SymMacroRecord *SYM_FindMacro(const char *name, std::size_t length);
SymMacroRecord *SYM_NextMacro(const char *name, std::size_t length);
// The one definition in force, or null when none or when the definitions disagree.
SymMacroRecord *SYM_FindMacroDefinition(const char *name, std::size_t length);
// A macro's value: its body text (a NUL-terminated text in the arena) and its length.
const char *SYM_MacroValue(const SymMacroRecord *macro, std::size_t *outLength);

// ---- keywords ----

inline constexpr int SYM_KEYWORD_SLOTS = 1021;
std::uint32_t SYM_KeywordHash(const char *start, const char *end);
// The keyword kind of [start, end), or -1; remembers the slot of the hit or of the empty slot where
// the search ended (-1 after 32 probes without either).
int SYM_FindKeyword(std::uint32_t hash, const char *start, const char *end);
int SYM_LastKeywordSlot();
// Adds a keyword at the remembered slot of a failed search of the same text; false when none.
bool SYM_AddKeyword(const char *text, int kind);
void SYM_ClearKeywords();

// ---- AddInfo ----

inline constexpr std::uint32_t SYM_ADDINFO_ALIAS = 0x20000;
struct SymAddInfoRecord {
    const char *name; // the name, or for a pattern its prefix (see below)
    std::uint32_t nameLength;
    bool pattern;               // prefix "*" suffix
    std::uint32_t prefixLength; // pattern: the prefix is name[0, prefixLength)
    const char *suffix;
    std::uint32_t suffixLength;
    std::uint32_t minimumLength;
    SymAddInfoRecord *chain; // further records of the same name
    std::uint32_t flags;
    // Address records.
    std::uint32_t start, end, space;
    SymAddInfoRecord *members; // member list: the chain of member records of a type
};
// A slot also holds a hash of the name it was filled for: a key that is a text pointer may come
// back holding another text.
struct SymAddInfoCacheSlot {
    const void *key;
    std::uint64_t nameHash;
    SymAddInfoRecord *result;
};
inline constexpr int SYM_ADDINFO_CACHE_SLOTS = 10007;
struct SymAddInfoList {
    SymAddInfoRecord **records; // sorted by name (addresses: by space and start)
    int count;
    SymAddInfoCacheSlot *cache; // SYM_ADDINFO_CACHE_SLOTS slots, made on first use
    std::uint32_t cacheCounter;
};
enum SymAddInfoListKind {
    SYM_ADDINFO_VARIABLES,
    SYM_ADDINFO_MEMBERS,
    SYM_ADDINFO_TYPES,
    SYM_ADDINFO_ADDRESSES,
    SYM_ADDINFO_ALIASES,
    SYM_ADDINFO_LISTS
};
// The lists the AddInfo commands fill (their records stay owned by the caller).
SymAddInfoList &SYM_AddInfoList(SymAddInfoListKind kind);
SymAddInfoRecord *SYM_FindAddInfoCached(SymAddInfoList &list, const void *key, const char *name,
                                        std::size_t length, int demangleMode);
SymAddInfoRecord *SYM_FindAddInfoAt(const ParAddress *address, std::int64_t offset);
SymAddInfoRecord *SYM_FindAddInfoForVariableName(const char *name);
SymAddInfoRecord *SYM_FindAddInfoForSymbol(const SymbolRecord *symbol);
SymAddInfoRecord *SYM_FindMemberAddInfoChain(SymTypeRecord *type);
SymAddInfoRecord *SYM_FindAddInfoForMember(SymAddInfoRecord *chain, const char *memberName);
SymAddInfoRecord *SYM_FindAddInfoForTypeFlags(SymTypeRecord *type, std::uint32_t flagMask);
