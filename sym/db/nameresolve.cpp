#include "sym/db/nameresolve.h"

#include <cctype>
#include <cstring>

#include "host/zrtl/resetreg.h"
#include "sym/db/extrarec.h"
#include "sym/db/lookup.h"
#include "sym/db/sortorder.h"
#include "sym/db/symname.h"
#include "sym/db/sympath.h"
#include "sym/db/tables.h"

namespace {

struct ResolveState {
    SymPathElementSettings elements;
};
ResolveState g_resolve;

void SYM_ResetNameResolution() {
    g_resolve = ResolveState{};
}

constexpr std::uint16_t kAttrGlobal = 0x01;
constexpr std::uint16_t kAttrModuleBound = 0x02;
constexpr std::uint16_t kAttrRangeRecord = 0x04;
constexpr std::uint16_t kAttrValidity = 0x38;
constexpr std::uint16_t kAttrRegisterStack = 0x30;
// Chains of block scopes are short; the bound guards against a damaged chain.
constexpr int kMaxDepth = 256;
constexpr std::uint32_t kWalkLimit = 0x1000000;

std::uint32_t SpaceId(const SymbolRecord *r) {
    return r->access & 0xFFFFu;
}
bool IsStatic(const SymbolRecord *r) {
    return (r->attributes & 0x70) == 0x40;
}
bool HasValidity(const SymbolRecord *r) {
    return r->attributes & kAttrValidity;
}
bool IsLabel(const SymbolRecord *r) {
    return r->kind & SYM_KIND_LABEL;
}
bool IsEmpty(const SymbolRecord *r) {
    return r->end == r->start - 1;
}

bool SameTexts(const char *a, std::size_t al, const char *b, std::size_t bl) {
    return al == bl && (al == 0 || std::memcmp(a, b, al) == 0);
}

bool NameMatches(const SymbolRecord *r, const char *name, std::size_t length, bool tolerant) {
    if (!r->name)
        return false;
    if (SameTexts(r->name, r->nameLength, name, length))
        return true;
    const int prefix = SYM_NameChars().firstLeading;
    if (!tolerant || prefix == -1)
        return false;
    const char *stored = r->name;
    std::size_t storedLength = r->nameLength;
    const bool typedPrefix = length && static_cast<unsigned char>(name[0]) == prefix;
    const bool storedPrefix = storedLength && static_cast<unsigned char>(stored[0]) == prefix;
    if (typedPrefix && !storedPrefix)
        return false;
    if (storedPrefix) {
        ++stored;
        --storedLength;
    }
    if (SameTexts(stored, storedLength, name, length))
        return true;
    return typedPrefix && SameTexts(stored, storedLength, name + 1, length - 1);
}

SymbolRecord *ProgramAt(const ParAddress *address) {
    SymLoadContext *program = SYM_FindProgramAt(address);
    return program ? &program->head : nullptr;
}

// The address and its two space identifiers.
struct Where {
    const ParAddress *address;
    std::uint32_t offset;
    std::uint32_t raw;
    std::uint32_t effective;
    bool spaces;

    bool Matches(std::uint32_t id) const { return !spaces || id == raw || id == effective; }
};

bool ValidityHolds(const SymbolRecord *r, std::uint32_t offset) {
    return r->validityStart <= offset && offset <= r->validityEnd;
}
bool WholeSpace(const SymbolRecord *r) {
    return r->validityStart == 0 && r->validityEnd == 0xFFFFFFFFu;
}
// The range record of a range-record symbol: its scope (begin all ones = none).
bool RangeHolds(const SymbolRecord *r, std::uint32_t offset) {
    const SymbolRecord *range = r->scope;
    return range && range->start != 0xFFFFFFFFu && range->start <= offset && offset <= range->end;
}
bool RangeInside(const SymbolRecord *inner, const SymbolRecord *outer) {
    const SymbolRecord *a = inner->scope;
    const SymbolRecord *b = outer->scope;
    return a && b && a->start >= b->start && a->end <= b->end;
}
bool SameAddress(const SymbolRecord *a, const SymbolRecord *b, const Where &w) {
    return a->start == b->start && (!w.spaces || SpaceId(a) == SpaceId(b));
}

// Whether a local of any function has the name; the named table holds no locals, and "not valid
// here" must still be told from "never loaded".
bool LocalElsewhere(const char *name, std::size_t length, bool tolerant) {
    const SymTable &t = SYM_LocalSymbolTable();
    for (int i = 0; i < t.count; ++i)
        if (t.cells[i] && !(t.cells[i]->kind & SYM_KIND_SCOPE) &&
            NameMatches(t.cells[i], name, length, tolerant))
            return true;
    return false;
}

bool BelongsTo(const SymbolRecord *r, const SymbolRecord *function) {
    const SymbolRecord *s = r->scope;
    for (int depth = 0; s && depth < kMaxDepth; ++depth, s = s->scope) {
        if (s == function)
            return true;
        if (s->kind & (SYM_KIND_FUNCTION | SYM_KIND_MODULE | SYM_KIND_PROGRAM))
            return false;
    }
    return false;
}

// The running state of one resolution.
struct Resolution {
    const char *name;
    std::size_t length;
    Where where;
    bool haveAddress;
    bool lenient;
    int result = 0;
    bool undecidable = false;
    SymbolRecord *located = nullptr;
    // Static candidates: any, and those matching the space.
    SymbolRecord *statics = nullptr;
    bool staticsAmbiguous = false;
    SymbolRecord *spaceStatics = nullptr;
    bool spaceStaticsAmbiguous = false;
    SymbolRecord *remembered = nullptr;
    bool programAsked = false;
    SymbolRecord *program = nullptr;

    void JoinStatic(SymbolRecord *&current, bool &ambiguous, SymbolRecord *s) {
        if (!current) {
            current = s;
            return;
        }
        if (current == s)
            return;
        if (!lenient) {
            if (SameAddress(current, s, where)) {
                if (IsLabel(current) && !IsLabel(s))
                    current = s;
            } else {
                ambiguous = true;
            }
            return;
        }
        const std::uint32_t have = current->end - current->start;
        const std::uint32_t size = s->end - s->start;
        if (size > have && !IsEmpty(s))
            current = s;
        else if (IsLabel(current) && !IsLabel(s))
            current = s;
    }
    void AddStatic(SymbolRecord *s) {
        JoinStatic(statics, staticsAmbiguous, s);
        if (where.Matches(SpaceId(s)))
            JoinStatic(spaceStatics, spaceStaticsAmbiguous, s);
    }

    // Two validity-range symbols: whether the new one wins; identical ranges go to the new one.
    bool RangeWins(const SymbolRecord *n, const SymbolRecord *l, bool *identical) {
        *identical = false;
        if (n->validityStart > l->validityStart)
            return true;
        if (n->validityStart == l->validityStart) {
            if (n->validityEnd < l->validityEnd)
                return true;
            if (n->validityEnd == l->validityEnd) {
                *identical = true;
                return true;
            }
            return false;
        }
        return n->validityEnd < l->validityEnd;
    }

    // A local whose validity range or range record holds the reference offset.
    void CompeteLocal(SymbolRecord *s, std::uint32_t reference, bool fromGlobals) {
        if (HasValidity(s)) {
            if (!ValidityHolds(s, reference))
                return;
            if (!located || !HasValidity(located)) {
                located = s;
            } else {
                bool identical = false;
                if (RangeWins(s, located, &identical)) {
                    located = s;
                    if (identical)
                        result = 1;
                }
            }
            if (fromGlobals && located == s)
                undecidable = false;
            return;
        }
        if ((s->attributes & kAttrRangeRecord) && RangeHolds(s, reference)) {
            if (!located) {
                located = s;
                return;
            }
            result = 1;
            const bool keep = (located->attributes & kAttrRegisterStack) ||
                              ((located->attributes & kAttrRangeRecord) && RangeInside(located, s));
            if (!keep)
                located = s;
        }
    }

    // The tie-break between the located candidate and a new one at another address.
    void TieBreak(SymbolRecord *n) {
        SymbolRecord *l = located;
        auto decide = [&](SymbolRecord *winner) {
            located = winner;
            result = 1;
        };
        const bool nScope = n->scope && RangeHolds(n, where.offset) && where.Matches(SpaceId(n->scope));
        const bool lScope = l->scope && RangeHolds(l, where.offset) && where.Matches(SpaceId(l->scope));
        if (nScope != lScope)
            return decide(nScope ? n : l);
        const bool nSpace = where.Matches(SpaceId(n));
        const bool lSpace = where.Matches(SpaceId(l));
        if (nSpace != lSpace)
            return decide(nSpace ? n : l);
        if (!programAsked) {
            programAsked = true;
            program = haveAddress ? ProgramAt(where.address) : nullptr;
        }
        if (program) {
            const bool nIn = n->scope && n->scope->scope == program;
            const bool lIn = l->scope && l->scope->scope == program;
            if (nIn != lIn)
                return decide(nIn ? n : l);
        }
        if (SameAddress(n, l, where) && IsLabel(n) != IsLabel(l))
            return decide(IsLabel(n) ? l : n);
        const bool nExact = SameTexts(n->name, n->nameLength, name, length);
        const bool lExact = SameTexts(l->name, l->nameLength, name, length);
        if (nExact != lExact)
            return decide(nExact ? n : l);
        undecidable = true;
    }

    // The label rule between two candidates at one address: the one without the label flag.
    void LabelRule(SymbolRecord *n) {
        if (IsLabel(located) && !IsLabel(n))
            located = n;
    }

    bool ModuleCovers(const SymbolRecord *s) {
        return SYM_IsModuleActiveAt(s, where.address, where.effective, where.raw);
    }

    void MergeGlobal(SymbolRecord *n, bool skipLocals) {
        const std::uint16_t a = n->attributes;
        if (IsStatic(n))
            AddStatic(n);
        if (!haveAddress) {
            if (!located) {
                located = n;
            } else if (located != n) {
                if (IsStatic(n) && SameAddress(located, n, where)) {
                    LabelRule(n);
                } else {
                    undecidable = true;
                    result = 1;
                }
            }
            return;
        }
        if (located == n)
            return;
        if ((a & kAttrGlobal) && !HasValidity(n)) {
            if (!located) {
                located = n;
                return;
            }
            if (SameAddress(located, n, where)) {
                LabelRule(n);
                return;
            }
            result = 1;
            SymbolRecord *l = located;
            if (l->attributes & kAttrModuleBound) {
                if (!ModuleCovers(l))
                    located = n;
            } else if (!(l->attributes & kAttrRangeRecord) &&
                       ((!(l->attributes & kAttrRegisterStack) && !(a & 0x08)) ||
                        (HasValidity(l) && WholeSpace(l)))) {
                TieBreak(n);
            }
            return;
        }
        if ((a & kAttrGlobal) && HasValidity(n)) {
            if (!ValidityHolds(n, where.offset))
                return;
            if (!located) {
                located = n;
                return;
            }
            if (!HasValidity(located)) {
                result = 1;
                if (WholeSpace(n))
                    TieBreak(n);
                else
                    undecidable = true;
                return;
            }
            if (SameAddress(located, n, where)) {
                LabelRule(n);
                return;
            }
            result = 1;
            bool identical = false;
            if (RangeWins(n, located, &identical)) {
                if (identical)
                    TieBreak(n);
                else
                    located = n;
            }
            return;
        }
        if (a & kAttrModuleBound) {
            SymbolRecord *l = located;
            if (l && (l->attributes & kAttrModuleBound) && ModuleCovers(l))
                return;
            if (!l || (ModuleCovers(n) && (l->attributes & (kAttrGlobal | kAttrModuleBound)))) {
                located = n;
                return;
            }
            if (SameAddress(l, n, where)) {
                LabelRule(n);
                return;
            }
            result = 1;
            if (!(l->attributes & (kAttrGlobal | kAttrRangeRecord | kAttrRegisterStack)))
                TieBreak(n);
            return;
        }
        if (skipLocals || !(a & (kAttrRangeRecord | kAttrValidity)))
            return;
        const bool holds = HasValidity(n) ? ValidityHolds(n, where.offset) : RangeHolds(n, where.offset);
        if (!holds || (n->scope && !where.Matches(SpaceId(n->scope))))
            return;
        if (located && (located->attributes & kAttrModuleBound) && !(located->attributes & kAttrGlobal))
            located = nullptr;
        CompeteLocal(n, where.offset, true);
    }
};

} // namespace

QVX_REGISTER_RESET(SYM_ResetNameResolution, QVX_RESET_SUBSYSTEM)

SymPathElementSettings &SYM_PathElementSettings() {
    return g_resolve.elements;
}

int SYM_ResolveNameAtAddressForPaths(const char *name, const ParAddress *scope, int nameFlags, int flags1,
                                     int flags2, SymbolRecord **out) {
    return SYM_ResolveNameAtAddress(name, scope, true, nameFlags != 0, flags1 != 0, false, false, flags2 != 0,
                                    out);
}

bool SYM_IsModuleActiveAt(const SymbolRecord *symbol, const ParAddress *address, std::uint32_t effectiveId,
                          std::uint32_t rawId) {
    if (!symbol || !address)
        return false;
    const SymbolRecord *module = symbol->scope;
    if (!module || !(module->kind & SYM_KIND_MODULE) || module->start == 0xFFFFFFFFu)
        return false;
    const auto offset = static_cast<std::uint32_t>(address->address);
    if (offset < module->start || offset > module->end)
        return false;
    const std::uint32_t id = SpaceId(module);
    return !SYM_AddressSpaceMode() || id == effectiveId || id == rawId ||
           (module->access & 0xFFFFu) == 0xFFFFu;
}

int SYM_ResolveNameAtAddress(const char *name, const ParAddress *address, bool prefixTolerant,
                             bool searchSecondary, bool lenientStatics, bool ignored, bool skipLocals,
                             bool rememberOutOfRange, SymbolRecord **outSymbol) {
    (void)ignored;
    if (outSymbol)
        *outSymbol = nullptr;
    if (!name || !*name)
        return SYM_NAME_NONE;
    Resolution r;
    r.name = name;
    r.length = std::strlen(name);
    r.haveAddress = address != nullptr;
    r.lenient = lenientStatics;
    r.where.address = address;
    r.where.spaces = SYM_AddressSpaceMode();
    r.where.offset = address ? static_cast<std::uint32_t>(address->address) : 0;
    r.where.raw = address ? (address->access & 0xFFFFu) : 0;
    r.where.effective = address ? SYM_AddressSpaceId(address) : 0;

    bool anyLocal = false;
    if (address && !skipLocals) {
        SymbolRecord *function = SYM_FindSymbolAt(address);
        if (function && (function->kind & SYM_KIND_FUNCTION)) {
            auto *f = reinterpret_cast<SymFunctionRecord *>(function);
            if (f->function.owner)
                function = f->function.owner;
        }
        if (function && !r.where.Matches(SpaceId(function)))
            function = nullptr;
        std::uint32_t reference = r.where.offset;
        for (int depth = 0; function && (function->kind & SYM_KIND_FUNCTION) && depth < kMaxDepth; ++depth) {
            std::uint32_t walked = 0;
            for (SymbolRecord *s = function->locals; s && walked < kWalkLimit; s = s->link, ++walked) {
                if (!BelongsTo(s, function))
                    break;
                if ((s->kind & SYM_KIND_SCOPE) || !NameMatches(s, name, r.length, prefixTolerant))
                    continue;
                anyLocal = true;
                if (IsStatic(s)) {
                    r.AddStatic(s);
                    continue;
                }
                if (HasValidity(s) && rememberOutOfRange)
                    r.remembered = s;
                r.CompeteLocal(s, reference, false);
            }
            SymbolRecord *outer = function->scope;
            while (outer && (outer->kind & SYM_KIND_SCOPE) && !(outer->kind & SYM_KIND_FUNCTION) &&
                   ++depth < kMaxDepth)
                outer = outer->scope;
            if (!outer || !(outer->kind & SYM_KIND_FUNCTION))
                break;
            function = outer;
            reference = function->start;
        }
    }

    bool anyGlobal = false;
    for (SymbolRecord *s = SYM_FindSymbolsByNameInScopes(name, address, prefixTolerant, 0); s;
         s = SYM_NextSymbolByName(name, prefixTolerant)) {
        anyGlobal = true;
        r.MergeGlobal(s, skipLocals);
    }
    if (!anyGlobal && searchSecondary) {
        if (SymbolRecord *s = SYM_FindInEnclosingScopes(name, address, prefixTolerant)) {
            anyGlobal = true;
            r.MergeGlobal(s, skipLocals);
        }
    }

    if (r.undecidable)
        return SYM_NAME_AMBIGUOUS;
    SymbolRecord *chosen = nullptr;
    int code = r.result;
    if (!r.located) {
        if (!r.statics) {
            if (r.remembered) {
                chosen = r.remembered;
                code = SYM_NAME_CHOSEN;
            } else {
                return anyGlobal || anyLocal || LocalElsewhere(name, r.length, prefixTolerant)
                           ? SYM_NAME_NOT_HERE
                           : SYM_NAME_NONE;
            }
        } else if (r.spaceStatics) {
            if (r.spaceStaticsAmbiguous)
                return SYM_NAME_AMBIGUOUS;
            chosen = r.spaceStatics;
        } else {
            if (r.staticsAmbiguous)
                return SYM_NAME_AMBIGUOUS;
            chosen = r.statics;
        }
    } else {
        chosen = r.located;
        if (r.statics && !r.staticsAmbiguous && r.statics != chosen &&
            SameAddress(r.statics, chosen, r.where) && !IsLabel(r.statics) && IsLabel(chosen))
            chosen = r.statics;
    }
    if (outSymbol)
        *outSymbol = chosen;
    return code;
}

const char *SYM_CopyPathElement(char *dst, int dstSize, const char *src) {
    if (!dst || dstSize <= 0)
        return src;
    dst[0] = 0;
    if (!src)
        return src;
    const SymPathElementSettings &s = g_resolve.elements;
    const int significant = SYM_SignificantNameLength();
    int n = 0;
    bool overflow = false;
    const char *p = src;
    while (*p && *p != '\\') {
        if (*p == '`') {
            if (p[1] != '`')
                break;
            ++p;
        }
        if (!(*p == '$' && s.ignoreDollar)) {
            if (n < dstSize - 1)
                dst[n++] = *p;
            else
                overflow = true;
        }
        ++p;
    }
    if (overflow)
        n = 0;
    if (significant > 0 && n > significant)
        n = significant;
    dst[n] = 0;
    return p;
}

long SYM_ParseLineNumber(const char *text) {
    if (!text || !*text || *text == '\\')
        return -1;
    long value = 0;
    for (const char *p = text; *p && *p != '\\'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return -1;
        if (value > 0x7FFFFFFF / 10)
            return -1;
        value = value * 10 + (*p - '0');
    }
    return value;
}
