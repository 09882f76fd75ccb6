#include "sym/db/lookup.h"

#include "sym/db/linelookup.h"

#include <cstring>
#include <vector>

#include "emu/target/translation.h"
#include "emu/target/translist.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/addrtables.h"
#include "sym/db/typerec.h"
#include "win/changeword.h"

namespace {

constexpr std::uint32_t kLineBit = 0x200000;
constexpr std::uint32_t kResetBits = 0x400000 | kLineBit;

struct LookupState {
    SymLookupCache covering;
    SymLookupCache preceding;
    SymLookupCache precedingGlobal;
    SymLookupCache enclosing;
    SymLookupCache frameFunction;
    // The last range of SYM_FindFunctionsInRange and its answer.
    bool rangeValid = false;
    SymAddressRange range{};
    SymbolRecord **rangeFirst = nullptr;
    int rangeCount = 0;
    int rangeResult = 46;
    std::uint32_t changeCounter = 0;
};
LookupState g_lookup;
SymLookupSeam g_seam;
SymRegisterSeam g_registers;

void ResetCaches() {
    g_lookup.rangeValid = false;
    SYM_ResetLineLookupCache();
    for (SymLookupCache *c : {&g_lookup.covering, &g_lookup.preceding, &g_lookup.precedingGlobal,
                              &g_lookup.enclosing, &g_lookup.frameFunction})
        SYM_ResetLookupCache(c);
}

void SYM_ResetLookups() {
    g_lookup = LookupState{};
    ResetCaches();
    g_seam = SymLookupSeam{};
    g_registers = SymRegisterSeam{};
}

std::uint32_t Offset(const ParAddress *a) {
    return static_cast<std::uint32_t>(a->address);
}

bool CacheHit(const SymLookupCache *c, const ParAddress *a) {
    const std::uint32_t o = Offset(a);
    return c->access == a->access && c->space == a->attribute && c->low <= o && o <= c->high;
}

void Remember(SymLookupCache *c, std::uint32_t low, std::uint32_t high, SymbolRecord *result) {
    c->low = low;
    c->high = high;
    c->result = result;
}

// The cells a lookup searches and the bounds of the common-range segment around the offset.
struct Segment {
    SymbolRecord **cells;
    int count;
    std::uint32_t low;
    std::uint32_t high;
};

// The slice of the table for the address (the whole table without a directory); false when the
// address's space has no slice, with the segment bounds set.
bool SelectSlice(const SymTable &table, std::uint32_t offset, std::uint32_t access, std::uint32_t space,
                 SymLookupCache *cache, Segment &out, bool foldCommon = true) {
    out = Segment{table.cells, table.count, 0, 0xFFFFFFFFu};
    if (!table.directoryCount)
        return true;
    std::uint32_t key = access;
    if (foldCommon) {
        std::uint32_t previousEnd = 0;
        bool afterRange = false;
        for (const CommonRange &r : TRANS_CommonRanges()) {
            const auto start = static_cast<std::uint32_t>(r.start.address);
            const auto end = static_cast<std::uint32_t>(r.end.address);
            if (offset < start) {
                out.low = afterRange ? previousEnd + 1 : 0;
                out.high = start - 1;
                afterRange = false;
                break;
            }
            if (offset <= end) {
                key = access & ~0xFFFFu;
                out.low = start;
                out.high = end;
                afterRange = false;
                break;
            }
            previousEnd = end;
            afterRange = true;
        }
        if (afterRange)
            out.low = previousEnd + 1;
    }
    const SymSpaceSlice *slice;
    if (cache && cache->sliceKeyAccess == key && cache->sliceKeySpace == space) {
        slice = cache->slice;
    } else {
        slice = SYM_FindSpaceSlice(table.directory, table.directoryCount, key);
        if (cache) {
            cache->sliceKeyAccess = key;
            cache->sliceKeySpace = space;
            cache->slice = slice;
        }
    }
    if (!slice)
        return false;
    out.cells = slice->first;
    out.count = slice->count;
    return true;
}

// The index of the last cell whose start is at or below the offset; 0 when every start is above.
int LastAtOrBelow(SymbolRecord *const *cells, int count, std::uint32_t offset) {
    int p = 0;
    int n = count;
    while (n > 1) {
        const int h = n / 2;
        if (cells[p + h]->start <= offset) {
            p += h;
            n -= h;
        } else {
            n = h;
        }
    }
    return p;
}

// The first cell whose start is not below the offset (count when none).
int FirstAtOrAbove(SymbolRecord *const *cells, int count, std::uint32_t offset) {
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (cells[mid]->start < offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::uint32_t Min(std::uint32_t a, std::uint32_t b) {
    return a < b ? a : b;
}
std::uint32_t Max(std::uint32_t a, std::uint32_t b) {
    return a > b ? a : b;
}

bool IsSecondary(const SymbolRecord *r) {
    return r->kind == 0x101 || r->kind == 0x21;
}

// An entry with end = start - 1 covers nothing.
bool HasNoExtent(const SymbolRecord *r) {
    return r->end == r->start - 1;
}

// The common start of the cached searches: brings the tables up to date, selects the slice and finds
// the last entry starting at or below the offset. False when the answer is null (then remembered).
bool OpenSearch(const SymTable &table, const ParAddress *address, SymLookupCache *cache, Segment &seg,
                int &found) {
    SYM_EnsureTablesCurrent();
    const std::uint32_t o = Offset(address);
    cache->access = address->access;
    cache->space = address->attribute;
    if (!SelectSlice(table, o, address->access, address->attribute, cache, seg) || seg.count == 0) {
        Remember(cache, seg.low, seg.high, nullptr);
        return false;
    }
    found = LastAtOrBelow(seg.cells, seg.count, o);
    if (seg.cells[found]->start > o) {
        Remember(cache, seg.low, Min(seg.cells[found]->start - 1, seg.high), nullptr);
        return false;
    }
    return true;
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetLookups, QVX_RESET_SUBSYSTEM)

void SYM_ResetLookupCache(SymLookupCache *cache) {
    *cache = SymLookupCache{0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, nullptr};
}

SymLookupSeam &SYM_LookupSeam() {
    return g_seam;
}

SymbolRecord *SYM_FindSymbolAtCached(const ParAddress *address, SymLookupCache *cache) {
    if (CacheHit(cache, address))
        return cache->result;
    SYM_MarkAutoloadAt(address);
    const std::uint32_t o = Offset(address);
    Segment seg;
    int i;
    if (!OpenSearch(SYM_FunctionTable(), address, cache, seg, i))
        return nullptr;
    SymbolRecord *entry = seg.cells[i];
    // An entry nested further on starts inside this one: the remembered range stops in front of it,
    // or a later lookup there would get this entry instead of the nested one.
    const std::uint32_t nextStart = i + 1 < seg.count ? seg.cells[i + 1]->start : 0;
    const bool haveNext = i + 1 < seg.count;
    if (entry->end >= o) {
        const std::uint32_t end = entry->end;
        while (i > 0 && seg.cells[i - 1]->end == end && seg.cells[i - 1]->access == entry->access &&
               seg.cells[i - 1]->space == entry->space)
            --i;
        entry = seg.cells[i];
        std::uint32_t low = Max(entry->start, seg.low);
        std::uint32_t high = Min(end, seg.high);
        if (haveNext && nextStart <= high)
            high = nextStart - 1;
        if (high + 1 == low) {
            high = low;
            if (o != low) {
                Remember(cache, low, high, nullptr);
                return nullptr;
            }
        }
        Remember(cache, low, high, entry);
        return entry;
    }
    Remember(cache, Max(entry->end + 1, seg.low), haveNext ? Min(nextStart - 1, seg.high) : seg.high,
             nullptr);
    return nullptr;
}

SymbolRecord *SYM_FindSymbolAt(const ParAddress *address) {
    return SYM_FindSymbolAtCached(address, &g_lookup.covering);
}

SymbolRecord *SYM_FindTopLevelSymbolAt(const ParAddress *address) {
    SymbolRecord *r = SYM_FindSymbolAt(address);
    if (r && reinterpret_cast<SymFunctionRecord *>(r)->function.owner)
        return nullptr;
    return r;
}

SymbolRecord *SYM_FindOwnerSymbolAt(const ParAddress *address) {
    SymbolRecord *r = SYM_FindSymbolAt(address);
    if (r && reinterpret_cast<SymFunctionRecord *>(r)->function.owner)
        return reinterpret_cast<SymFunctionRecord *>(r)->function.owner;
    return r;
}

const SymSpaceSlice *SYM_FindSpaceSlice(const SymSpaceSlice *directory, int count, std::uint32_t keyAccess) {
    const std::uint32_t id = keyAccess & 0xFFFFu;
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const std::uint32_t s = SYM_SpaceOf(directory[mid].first[0]);
        if (s == id)
            return &directory[mid];
        if (s < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

SymbolRecord **SYM_FindTableSlot(const SymTable &table, const SymbolRecord *record) {
    Segment seg;
    if (!SelectSlice(table, record->start, record->access, record->space, nullptr, seg))
        return nullptr;
    int lo = 0, hi = seg.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const SymbolRecord *e = seg.cells[mid];
        if (e->start < record->start || (e->start == record->start && e->end < record->end))
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo; i < seg.count; ++i) {
        const SymbolRecord *e = seg.cells[i];
        if (e == record)
            return &seg.cells[i];
        if (e->start != record->start || e->end > record->end)
            break;
    }
    return nullptr;
}

SymbolRecord **SYM_FindFunctionSlot(const SymbolRecord *record) {
    return SYM_FindTableSlot(SYM_FunctionTable(), record);
}

SymbolRecord *SYM_FindFirstAtStart(SymbolRecord *const *cells, int count, std::uint32_t offset) {
    if (count <= 0)
        return nullptr;
    for (int i = FirstAtOrAbove(cells, count, offset); i < count && cells[i]->start == offset; ++i)
        if (!IsSecondary(cells[i]))
            return cells[i];
    return nullptr;
}

SymbolRecord *SYM_FindFirstFunctionIn(const SymAddressRange &range) {
    SYM_EnsureTablesCurrent();
    Segment seg;
    if (!SelectSlice(SYM_FunctionTable(), range.start, range.access, range.space, nullptr, seg))
        return nullptr;
    const int i = FirstAtOrAbove(seg.cells, seg.count, range.start);
    if (i == seg.count || seg.cells[i]->start >= range.end)
        return nullptr;
    return seg.cells[i];
}

int SYM_FindFunctionsInRange(const SymAddressRange &range, SymbolRecord ***outFirstCell, int *outCount) {
    const bool spaces = SYM_AddressSpaceMode();
    const SymAddressRange &last = g_lookup.range;
    if (g_lookup.rangeValid && last.start == range.start && last.end == range.end &&
        (!spaces || (last.access & 0xFFFF) == (range.access & 0xFFFF))) {
        *outFirstCell = g_lookup.rangeFirst;
        *outCount = g_lookup.rangeCount;
        return g_lookup.rangeResult;
    }
    SymbolRecord **first = nullptr;
    int count = 0;
    if (SymbolRecord *entry = SYM_FindFirstFunctionIn(range)) {
        const SymTable &table = SYM_FunctionTable();
        first = SYM_FindTableSlot(table, entry);
        auto overlaps = [&range, spaces](const SymbolRecord *e) {
            const bool meet = e->start <= range.start ? e->end >= range.start : range.end >= e->start;
            return meet && (!spaces || SYM_SpaceOf(e) == (range.access & 0xFFFF));
        };
        for (SymbolRecord **cell = first; cell && *cell && overlaps(*cell); ++cell)
            ++count;
        if (!count)
            first = nullptr;
    }
    g_lookup.rangeValid = true;
    g_lookup.range = range;
    g_lookup.rangeFirst = first;
    g_lookup.rangeCount = count;
    g_lookup.rangeResult = count ? 1 : 46;
    *outFirstCell = first;
    *outCount = count;
    return g_lookup.rangeResult;
}

std::uint64_t SYM_AddressSpaceKey(const ParAddress *address) {
    if (SYM_AddressSpaceMode())
        return MMU_ClearSpaceIdIfCommon(*address, 0xFFFF, 0);
    const std::uint32_t access = address->access;
    if ((access >> 16) == 0x000B && address->attribute == 0)
        return 0x000B0000u + (access & 0xFFFFu);
    const std::uint32_t cls = (access >> 28) & 3;
    const std::uint32_t folded = cls == 1 ? 0x11100000u : (cls == 2 ? 0x21100000u : 0x3F100000u);
    return folded | (access & 0x40600000u);
}

std::uint32_t SYM_AddressSpaceId(const ParAddress *address) {
    if (!SYM_AddressSpaceMode() || TRANS_InCommon(Offset(address)))
        return 0;
    return address->access & 0xFFFFu;
}

std::uint32_t SYM_ProgramAccessWord(std::uint32_t spaceId) {
    return SYM_AddressSpaceMode() ? 0x11100000u + spaceId : 0x11100000u;
}

std::uint64_t SYM_AddressHook(std::uint64_t value) {
    return value;
}

SymbolRecord *SYM_FindPrecedingSymbolEx(const ParAddress *address, SymLookupCache *cache, int *outIndex,
                                        int mode) {
    if (CacheHit(cache, address))
        return cache->result;
    const std::uint32_t o = Offset(address);
    const SymTable &table = SYM_AllSymbolsTable();
    Segment seg;
    int found;
    if (!OpenSearch(table, address, cache, seg, found))
        return nullptr;
    SymbolRecord *first = seg.cells[found];
    // Every offset of [low, high] finds the same cell by the binary search; the answer within it
    // depends only on the offset's place against the ends of the entries looked at below.
    const bool haveNext = found + 1 < seg.count;
    std::uint32_t low = Max(first->start, seg.low);
    std::uint32_t high = haveNext ? Min(seg.cells[found + 1]->start - 1, seg.high) : seg.high;
    int i = found;
    if (mode & SYM_PRECEDING_GLOBAL) {
        while (i >= 0 && IsSecondary(seg.cells[i]))
            --i;
        if (i < 0) {
            Remember(cache, seg.low, high, nullptr);
            return nullptr;
        }
    }
    if ((mode & SYM_PRECEDING_ENCLOSING) && !(seg.cells[i]->kind & SYM_KIND_DATA)) {
        int j = i - 1;
        while (j >= 0 && !(seg.cells[j]->kind & SYM_KIND_DATA))
            --j;
        if (j >= 0) {
            if (seg.cells[j]->end >= o) {
                i = j;
                high = Min(high, seg.cells[j]->end);
            } else {
                low = Max(low, seg.cells[j]->end + 1);
            }
        }
    }
    // Of several entries with the same start the first in table order answers.
    while (i > 0 && seg.cells[i - 1]->start == seg.cells[i]->start)
        --i;
    SymbolRecord *s = seg.cells[i];
    if (HasNoExtent(s) || (mode & SYM_PRECEDING_BEHIND) || s->end >= o) {
        if (!HasNoExtent(s) && !(mode & SYM_PRECEDING_BEHIND))
            high = Min(high, s->end);
        Remember(cache, low, high, s);
        if (outIndex)
            *outIndex = static_cast<int>(&seg.cells[i] - table.cells);
        return s;
    }
    Remember(cache, Max(s->end + 1, low), high, nullptr);
    return nullptr;
}

SymbolRecord *SYM_FindPrecedingSymbol(const ParAddress *address) {
    return SYM_FindPrecedingSymbolEx(address, &g_lookup.preceding, nullptr, 0);
}

SymbolRecord *SYM_FindPrecedingSymbolIndex(const ParAddress *address, int *outIndex) {
    return SYM_FindPrecedingSymbolEx(address, &g_lookup.preceding, outIndex, 0);
}

SymbolRecord *SYM_FindPrecedingGlobalSymbol(const ParAddress *address) {
    return SYM_FindPrecedingSymbolEx(address, &g_lookup.precedingGlobal, nullptr, SYM_PRECEDING_GLOBAL);
}

SymbolRecord *SYM_FindPrecedingGlobalSymbolEx(const ParAddress *address, std::uint32_t *outLow,
                                              std::uint32_t *outHigh) {
    SymbolRecord *r = SYM_FindPrecedingGlobalSymbol(address);
    if (outLow)
        *outLow = g_lookup.precedingGlobal.low;
    if (outHigh)
        *outHigh = g_lookup.precedingGlobal.high;
    return r;
}

SymbolRecord *SYM_FindEnclosingSymbol(const ParAddress *address) {
    return SYM_FindPrecedingSymbolEx(address, &g_lookup.enclosing, nullptr, SYM_PRECEDING_ENCLOSING);
}

SymbolRecord **SYM_FindSymbolsStartingIn(const SymAddressRange &range, int *outCount) {
    *outCount = 0;
    SYM_EnsureTablesCurrent();
    const SymTable &table = SYM_AllSymbolsTable();
    if (!table.count)
        return nullptr;
    Segment seg;
    if (!SelectSlice(table, range.start, range.access, range.space, nullptr, seg, false) || !seg.count)
        return nullptr;
    const int first = FirstAtOrAbove(seg.cells, seg.count, range.start);
    if (first == seg.count)
        return nullptr;
    int n = 0;
    while (first + n < seg.count && seg.cells[first + n]->start <= range.end)
        ++n;
    *outCount = n;
    return &seg.cells[first];
}

void SymbolTablesReset() {
    WIN_ChangeSeam().changeWord |= kResetBits;
    ++g_lookup.changeCounter;
    ResetCaches();
    SYM_ResetAddressTableCaches();
    if (g_seam.symbolsChanged)
        g_seam.symbolsChanged();
}

void SymbolLineCacheReset() {
    WIN_ChangeSeam().changeWord |= kLineBit;
    SYM_ResetLineLookupCache();
}

std::uint32_t SYM_ChangeCounter() {
    return g_lookup.changeCounter;
}

namespace {

// Letters without case; digits before the underscore, the underscore before letters.
int Collate(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

struct WildToken {
    enum Kind : std::uint8_t { CHAR, ANY_ONE, ANY_RUN } kind;
    char c;
};

std::vector<WildToken> Tokenize(const char *pattern) {
    std::vector<WildToken> tokens;
    for (const char *p = pattern; *p;) {
        const char c = *p++;
        if (c == '?') {
            tokens.push_back({WildToken::ANY_ONE, c});
        } else if (c == '*') {
            // Two stars in a row match what one does.
            if (tokens.empty() || tokens.back().kind != WildToken::ANY_RUN)
                tokens.push_back({WildToken::ANY_RUN, c});
        } else if (c == '"') {
            while (*p && *p != '"')
                tokens.push_back({WildToken::CHAR, *p++});
            if (*p)
                ++p;
        } else if (c == '`') {
            while (*p) {
                if (*p == '`') {
                    if (p[1] != '`')
                        break;
                    ++p;
                }
                tokens.push_back({WildToken::CHAR, *p++});
            }
            if (*p)
                ++p;
        } else {
            tokens.push_back({WildToken::CHAR, c});
        }
    }
    return tokens;
}

} // namespace

int SYM_MatchWildcard(const char *pattern, const char *text) {
    const std::vector<WildToken> tokens = Tokenize(pattern);
    const std::size_t pn = tokens.size();
    const std::size_t tn = std::strlen(text);
    // One remembered star is enough: a later star only ever needs the earliest match of what lies
    // between, so the walk never takes more than pattern × text steps.
    std::size_t p = 0, t = 0;
    std::size_t starP = pn, starT = 0;
    int lastDifference = 0;
    while (t < tn) {
        if (p < pn && tokens[p].kind == WildToken::ANY_RUN) {
            starP = p++;
            starT = t;
            continue;
        }
        if (p < pn && (tokens[p].kind == WildToken::ANY_ONE || Collate(tokens[p].c) == Collate(text[t]))) {
            ++p;
            ++t;
            continue;
        }
        lastDifference = p < pn ? Collate(text[t]) - Collate(tokens[p].c) : Collate(text[t]);
        if (starP == pn)
            return lastDifference;
        p = starP + 1;
        t = ++starT;
    }
    while (p < pn && tokens[p].kind == WildToken::ANY_RUN)
        ++p;
    if (p == pn)
        return 0;
    return 0 - Collate(tokens[p].c);
}

SymRegisterSeam &SYM_RegisterSeam() {
    return g_registers;
}

SymbolRecord *SYM_FindFrameVariableAt(const ParAddress *address, std::int64_t *outOffset) {
    if (!g_registers.valid || !g_registers.pc || !g_registers.word || !g_registers.valid())
        return nullptr;
    const ParAddress pc = g_registers.pc();
    SymbolRecord *function = SYM_FindSymbolAtCached(&pc, &g_lookup.frameFunction);
    if (!function)
        return nullptr;
    if (SymbolRecord *owner = reinterpret_cast<SymFunctionRecord *>(function)->function.owner)
        function = owner;
    const std::uint32_t pcOffset = static_cast<std::uint32_t>(pc.address);
    const std::uint32_t target = Offset(address);
    SymbolRecord *first = function->locals;
    // The generation cut the locals' chain where the next function's scope begins; the bound
    // guards against a damaged chain.
    std::uint32_t walked = 0;
    for (SymbolRecord *r = first ? first->link : nullptr; r && walked < 0x1000000; r = r->link, ++walked) {
        if ((r->attributes & 0x60) != 0x20 || !r->type)
            continue;
        if (pcOffset < r->validityStart || pcOffset > r->validityEnd)
            continue;
        const std::uint32_t reg = r->access;
        const std::uint64_t value = g_registers.word(reg < 0x4000 ? reg : reg - 16270);
        const std::uint32_t base = static_cast<std::uint32_t>(value) + r->start;
        std::uint32_t size = r->type->size > 0 ? static_cast<std::uint32_t>(r->type->size) : 0;
        if (!size && g_registers.typeSize)
            size = g_registers.typeSize(r->type);
        if (!size || target < base || target - base > size - 1)
            continue;
        if (outOffset)
            *outOffset = static_cast<std::int64_t>(target) -
                         static_cast<std::int64_t>(static_cast<std::uint32_t>(value));
        return r;
    }
    return nullptr;
}
