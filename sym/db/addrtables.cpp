#include "sym/db/addrtables.h"

#include <cstddef>
#include <cstring>

#include "emu/target/translation.h"
#include "emu/target/translist.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/extrarec.h"
#include "sym/db/linelookup.h"
#include "sym/db/srcfile.h"
#include "sym/load/loaderror.h"

namespace {

void *g_emptyCells[1] = {nullptr};

// A remembered answer, as SymLookupCache: for every address with these words whose offset lies in
// [low, high] the lookup answers result.
struct Cache {
    std::uint32_t low = 0xFFFFFFFFu, high = 0;
    std::uint32_t access = 0xFFFFFFFFu, space = 0xFFFFFFFFu;
    std::uint32_t keyAccess = 0xFFFFFFFFu, keySpace = 0;
    const SymRecordSlice *slice = nullptr;
    void *result = nullptr;
};

struct AutoloadState {
    SymAutoloadRecord **entries = nullptr;
    int count = 0;
    int capacity = 0;
    SymRecordTable table{g_emptyCells, 0, nullptr, 0, 0};
    bool pending = false;
    bool pendingTarget = false;
};

struct AddrTablesState {
    Cache modules;
    Cache moduleRange;
    Cache autoload;
    Cache markers;
    Cache codeMarkers;
    // The line table's key cache {key, dirty} and the slice it selected.
    std::int64_t lineKey = -1;
    std::int64_t lineDirty = -1;
    const SymRecordSlice *lineSlice = nullptr;
    SymTableCursor attributes;
    SymTableCursor frames;
    // The last range of SYM_FindLinesInRange and its answer.
    bool rangeValid = false;
    SymAddressRange range{};
    SymLineRecord **rangeFirst = nullptr;
    int rangeCount = 0;
    int rangeResult = 46;
    int matchCount = 0;
    int matchIndex = 0;
};
AddrTablesState g_addr;
AutoloadState g_autoload;
const SymMarkerRecord kEmptyMarker{};

void FreeAutoload() {
    for (int i = 0; i < g_autoload.count; ++i) {
        SymAutoloadRecord *r = g_autoload.entries[i];
        HOST_Free(r->command);
        HOST_Free(r->name);
        HOST_Free(r->second);
        HOST_Free(r);
    }
    HOST_Free(g_autoload.entries);
    if (g_autoload.table.cells != g_emptyCells)
        HOST_Free(g_autoload.table.cells);
    HOST_Free(g_autoload.table.directory);
    g_autoload = AutoloadState{};
}

void SYM_ResetAddressTables() {
    FreeAutoload();
    g_addr = AddrTablesState{};
}

std::uint32_t Offset(const ParAddress *a) {
    return static_cast<std::uint32_t>(a->address);
}
std::uint32_t Min(std::uint32_t a, std::uint32_t b) {
    return a < b ? a : b;
}
std::uint32_t Max(std::uint32_t a, std::uint32_t b) {
    return a > b ? a : b;
}

std::uint32_t Word(const void *record, std::size_t offset) {
    std::uint32_t w;
    std::memcpy(&w, static_cast<const char *>(record) + offset, sizeof w);
    return w;
}
// Every record of these tables begins with its start.
std::uint32_t StartOf(const void *record) {
    return Word(record, 0);
}

// A table as the searches see it: cells, count, directory and where the records keep their
// access word.
struct View {
    void **cells;
    int count;
    const SymRecordSlice *directory;
    int directoryCount;
    std::size_t accessAt;
};
View Of(const SymRecordTable &t, std::size_t accessAt) {
    return View{t.cells, t.count, t.directory, t.directoryCount, accessAt};
}
View Of(const SymTable &t) {
    return View{reinterpret_cast<void **>(t.cells), t.count,
                reinterpret_cast<const SymRecordSlice *>(t.directory), t.directoryCount,
                offsetof(SymbolRecord, access)};
}

struct Segment {
    void **cells;
    int count;
    std::uint32_t low, high;
};

// The directory entry for the space ID in bits 0-15 of the key.
const SymRecordSlice *FindSlice(const View &t, std::uint32_t key) {
    const std::uint32_t id = key & 0xFFFFu;
    int lo = 0, hi = t.directoryCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const std::uint32_t s = Word(t.directory[mid].first[0], t.accessAt) & 0xFFFFu;
        if (s == id)
            return &t.directory[mid];
        if (s < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// The access word after common-range folding and the segment bounds around the offset.
std::uint32_t FoldCommon(std::uint32_t offset, std::uint32_t access, std::uint32_t &low,
                         std::uint32_t &high) {
    low = 0;
    high = 0xFFFFFFFFu;
    std::uint32_t previousEnd = 0;
    bool afterRange = false;
    for (const CommonRange &r : TRANS_CommonRanges()) {
        const auto start = static_cast<std::uint32_t>(r.start.address);
        const auto end = static_cast<std::uint32_t>(r.end.address);
        if (offset < start) {
            low = afterRange ? previousEnd + 1 : 0;
            high = start - 1;
            return access;
        }
        if (offset <= end) {
            low = start;
            high = end;
            return access & ~0xFFFFu;
        }
        previousEnd = end;
        afterRange = true;
    }
    if (afterRange)
        low = previousEnd + 1;
    return access;
}

// The slice of the table for the address, through the cache's slice key when given.
bool Select(const View &t, const ParAddress *a, Cache *cache, Segment &out) {
    out = Segment{t.cells, t.count, 0, 0xFFFFFFFFu};
    if (!t.directoryCount)
        return true;
    const std::uint32_t key = FoldCommon(Offset(a), a->access, out.low, out.high);
    const SymRecordSlice *slice;
    if (cache && cache->keyAccess == key && cache->keySpace == a->attribute) {
        slice = cache->slice;
    } else {
        slice = FindSlice(t, key);
        if (cache) {
            cache->keyAccess = key;
            cache->keySpace = a->attribute;
            cache->slice = slice;
        }
    }
    if (!slice)
        return false;
    out.cells = slice->first;
    out.count = slice->count;
    return true;
}

// The last cell whose start is at or below the offset (the first cell when every start is above).
int LastAtOrBelow(void *const *cells, int count, std::uint32_t offset) {
    int p = 0, n = count;
    while (n > 1) {
        const int h = n / 2;
        if (StartOf(cells[p + h]) <= offset) {
            p += h;
            n -= h;
        } else {
            n = h;
        }
    }
    return p;
}

// The first entry of the run of equal starts the cell belongs to: doubling steps back, then a
// binary search.
int FirstOfStart(void *const *cells, int at) {
    const std::uint32_t start = StartOf(cells[at]);
    int step = 1, lo = at;
    while (lo > 0 && StartOf(cells[lo - 1]) == start) {
        const int next = lo - step < 0 ? 0 : lo - step;
        if (StartOf(cells[next]) != start) {
            // The first of the run lies in (next, lo].
            int a = next + 1, b = lo;
            while (a < b) {
                const int mid = a + (b - a) / 2;
                if (StartOf(cells[mid]) == start)
                    b = mid;
                else
                    a = mid + 1;
            }
            return a;
        }
        lo = next;
        step *= 2;
    }
    return lo;
}

bool CacheHit(const Cache &c, const ParAddress *a) {
    const std::uint32_t o = Offset(a);
    return c.access == a->access && c.space == a->attribute && c.low <= o && o <= c.high;
}

void *Remember(Cache &c, std::uint32_t low, std::uint32_t high, void *result) {
    c.low = low;
    c.high = high;
    c.result = result;
    return result;
}

// Opens a cached search: selects the slice and finds the last entry starting at or below the
// offset; false when the answer is null (then remembered).
bool Open(const View &t, const ParAddress *a, Cache &cache, Segment &seg, int &found) {
    const std::uint32_t o = Offset(a);
    cache.access = a->access;
    cache.space = a->attribute;
    if (!Select(t, a, &cache, seg) || seg.count == 0) {
        Remember(cache, seg.low, seg.high, nullptr);
        return false;
    }
    found = LastAtOrBelow(seg.cells, seg.count, o);
    if (StartOf(seg.cells[found]) > o) {
        Remember(cache, seg.low, Min(StartOf(seg.cells[found]) - 1, seg.high), nullptr);
        return false;
    }
    return true;
}

// Caches the covering answer [low, high] of the entry; the wrap rule of an entry of no extent at 0.
void *RememberCovering(Cache &c, std::uint32_t o, std::uint32_t low, std::uint32_t high, void *entry) {
    if (high + 1 == low) {
        high = low;
        if (o != low)
            return Remember(c, low, high, nullptr);
    }
    return Remember(c, low, high, entry);
}

SymModuleRecord *FindModule(const ParAddress *a, Cache &cache) {
    if (CacheHit(cache, a))
        return static_cast<SymModuleRecord *>(cache.result);
    const SymTable &table = SYM_ModuleTable();
    const View t = Of(table);
    const std::uint32_t o = Offset(a);
    Segment seg;
    int i;
    if (!Open(t, a, cache, seg, i))
        return nullptr;
    auto *entry = static_cast<SymbolRecord *>(seg.cells[i]);
    if (entry->end >= o) {
        // The earliest module of the same start and words answers, though the later one covered.
        auto **first = reinterpret_cast<void **>(table.cells);
        void **cell = seg.cells + i;
        while (cell > first) {
            auto *prev = static_cast<SymbolRecord *>(cell[-1]);
            if (prev->start != entry->start || prev->access != entry->access || prev->space != entry->space)
                break;
            --cell;
        }
        auto *found = static_cast<SymbolRecord *>(*cell);
        return static_cast<SymModuleRecord *>(
            RememberCovering(cache, o, Max(found->start, seg.low), Min(found->end, seg.high), found));
    }
    const std::uint32_t high = i + 1 < seg.count ? Min(StartOf(seg.cells[i + 1]) - 1, seg.high) : seg.high;
    Remember(cache, Max(entry->end + 1, seg.low), high, nullptr);
    return nullptr;
}

SymAutoloadRecord *FindAutoload(const ParAddress *a, Cache &cache) {
    if (CacheHit(cache, a))
        return static_cast<SymAutoloadRecord *>(cache.result);
    const View t = Of(g_autoload.table, offsetof(SymAutoloadRecord, access));
    const std::uint32_t o = Offset(a);
    Segment seg;
    int i;
    if (!Open(t, a, cache, seg, i))
        return nullptr;
    const int next = i + 1;
    auto *entry = static_cast<SymAutoloadRecord *>(seg.cells[FirstOfStart(seg.cells, i)]);
    if (entry->end >= o)
        return static_cast<SymAutoloadRecord *>(
            RememberCovering(cache, o, Max(entry->start, seg.low), Min(entry->end, seg.high), entry));
    const std::uint32_t high = next < seg.count ? Min(StartOf(seg.cells[next]) - 1, seg.high) : seg.high;
    Remember(cache, Max(entry->end + 1, seg.low), high, nullptr);
    return nullptr;
}

// The sequential cursor lookup over a table whose entries answer up to the next entry's start.
void *FindWithCursor(const View &t, const ParAddress *a, SymTableCursor *cursor, int mode) {
    const std::uint32_t o = Offset(a);
    if (cursor->cell &&
        (!t.directoryCount || (Word(*cursor->cell, t.accessAt) & 0xFFFFu) == (a->access & 0xFFFFu))) {
        void *e = *cursor->cell;
        void *f = cursor->remaining > 1 ? cursor->cell[1] : nullptr;
        if (o == StartOf(e) || (o > StartOf(e) && f && o < StartOf(f)))
            return e;
        if (f && o == StartOf(f)) {
            ++cursor->cell;
            --cursor->remaining;
            return f;
        }
    }
    void **cells = t.cells;
    int count = t.count;
    if (t.directoryCount) {
        std::uint32_t low, high;
        std::uint32_t key = FoldCommon(o, a->access, low, high);
        if ((key & 0xFFFFu) && TRANS_CommonRanges().size() > 2)
            key = static_cast<std::uint32_t>(MMU_ClearSpaceIdIfCommon(*a, 0xFFFF, 0));
        if (static_cast<std::int64_t>(key & 0xFFFFu) != cursor->key || cursor->dirty != 0) {
            cursor->slice = FindSlice(t, key);
            cursor->key = key & 0xFFFFu;
            cursor->dirty = 0;
        }
        if (!cursor->slice) {
            cursor->cell = nullptr;
            return nullptr;
        }
        cells = cursor->slice->first;
        count = cursor->slice->count;
    }
    if (!count) {
        cursor->cell = nullptr;
        return nullptr;
    }
    const int i = LastAtOrBelow(cells, count, o);
    cursor->cell = cells + i;
    cursor->remaining = count - i;
    void *e = cells[i];
    if ((o >= StartOf(e) && i + 1 < count) || o == StartOf(e))
        return e;
    if (mode == 1 && o < StartOf(e) && i == 0 && count > 1)
        return e;
    return nullptr;
}

// The marker lookups: exact starts only (markers), or up to the next start (code markers).
void *FindMarker(SymMarkerList list, const ParAddress *a, Cache &cache, bool spans) {
    if (CacheHit(cache, a))
        return cache.result;
    const View t = Of(SYM_MarkerTable(list), offsetof(SymMarkerRecord, access));
    const std::uint32_t o = Offset(a);
    Segment seg;
    int i;
    if (!Open(t, a, cache, seg, i))
        return nullptr;
    void *e = seg.cells[i];
    const std::uint32_t start = StartOf(e);
    const std::uint32_t nextHigh =
        i + 1 < seg.count ? Min(StartOf(seg.cells[i + 1]) - 1, seg.high) : seg.high;
    if (spans)
        return Remember(cache, Max(start, seg.low), nextHigh, e);
    if (o == start)
        return Remember(cache, start, start, e);
    return Remember(cache, Max(start + 1, seg.low), nextHigh, nullptr);
}

void RaiseIfNull(void *p) {
    if (!p)
        LOAD_RaiseOutOfMemory();
}

char *CopyText(const char *text) {
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(HOST_Malloc(n));
    RaiseIfNull(copy);
    std::memcpy(copy, text, n);
    return copy;
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetAddressTables, QVX_RESET_SUBSYSTEM)

void SYM_ResetTableCursor(SymTableCursor *cursor) {
    *cursor = SymTableCursor{};
}

void SYM_ResetAddressTableCaches() {
    for (Cache *c :
         {&g_addr.modules, &g_addr.moduleRange, &g_addr.autoload, &g_addr.markers, &g_addr.codeMarkers})
        *c = Cache{};
    g_addr.lineKey = g_addr.lineDirty = -1;
    g_addr.lineSlice = nullptr;
    g_addr.rangeValid = false;
    SYM_ResetTableCursor(&g_addr.attributes);
    SYM_ResetTableCursor(&g_addr.frames);
}

// ---- modules

SymModuleRecord *SYM_FindRangeEntryAt(const ParAddress *address) {
    SYM_EnsureTablesCurrent();
    SYM_MarkAutoloadAt(address);
    return FindModule(address, g_addr.modules);
}

SymModuleRecord *SYM_FindOwnerModuleAt(const ParAddress *address) {
    SymModuleRecord *m = SYM_FindRangeEntryAt(address);
    return m && m->parent ? m->parent : m;
}

SymbolRecord **SYM_FindModuleSlot(const SymModuleRecord *module) {
    return module ? SYM_FindTableSlot(SYM_ModuleTable(), &module->head) : nullptr;
}

SymModuleRecord *SYM_FindModuleRangeAt(const ParAddress *address, ParAddress *outBase, std::uint32_t *outLow,
                                       std::uint32_t *outHigh) {
    SYM_EnsureTablesCurrent();
    SYM_MarkAutoloadAt(address);
    Cache &c = g_addr.moduleRange;
    SymModuleRecord *m = FindModule(address, c);
    if (outLow)
        *outLow = c.low;
    if (outHigh)
        *outHigh = c.high;
    if (outBase)
        *outBase = ParAddress{c.low, address->access, address->attribute};
    if (!m || !outBase)
        return m;
    if (m->head.kind == 0x11) {
        *outBase = ParAddress{6, 0, 0};
        return m;
    }
    const SymModuleRecord *r = m->parent ? m->parent : m;
    // A representative of kind 0x11 shares its start: the next sibling of another kind stands for it.
    while (r && r->head.kind == 0x11)
        r = r->nextSibling;
    if (r)
        *outBase = ParAddress{r->head.start, r->head.access, r->head.space};
    return m;
}

// ---- line records

const SymRecordSlice *SYM_FindLineSlice(std::uint32_t key) {
    const SymRecordTable &t = SYM_LineTable();
    return t.directoryCount ? FindSlice(Of(t, offsetof(SymLineRecord, access)), key) : nullptr;
}

bool SYM_SelectLineSlice(const ParAddress *address, SymLineRecord ***outCells, int *outCount) {
    const SymRecordTable &t = SYM_LineTable();
    *outCells = reinterpret_cast<SymLineRecord **>(t.cells);
    *outCount = t.count;
    if (!t.directoryCount)
        return true;
    std::uint32_t low, high;
    const std::uint32_t key = FoldCommon(Offset(address), address->access, low, high) & 0xFFFFu;
    if (g_addr.lineKey != key || g_addr.lineDirty != 0) {
        g_addr.lineSlice = SYM_FindLineSlice(key);
        g_addr.lineKey = key;
        g_addr.lineDirty = 0;
    }
    if (!g_addr.lineSlice) {
        *outCells = nullptr;
        *outCount = 0;
        return false;
    }
    *outCells = reinterpret_cast<SymLineRecord **>(g_addr.lineSlice->first);
    *outCount = g_addr.lineSlice->count;
    return true;
}

SymLineRecord **SYM_FindLineCellAt(const ParAddress *address, std::uint32_t *outLow, std::uint32_t *outHigh) {
    SYM_MarkAutoloadAt(address);
    const std::uint32_t o = Offset(address);
    std::uint32_t segLow = 0, segHigh = 0xFFFFFFFFu;
    if (SYM_LineTable().directoryCount)
        FoldCommon(o, address->access, segLow, segHigh);
    std::uint32_t low = segLow, high = segHigh;
    SymLineRecord **result = nullptr;
    SymLineRecord **cells;
    int count;
    if (SYM_SelectLineSlice(address, &cells, &count) && count) {
        auto **v = reinterpret_cast<void **>(cells);
        int i = LastAtOrBelow(v, count, o);
        const SymLineRecord *next = i + 1 < count ? cells[i + 1] : nullptr;
        if (cells[i]->start > o) {
            high = Min(cells[i]->start - 1, segHigh);
        } else {
            if (i > 0 && cells[i - 1]->start == cells[i]->start)
                i = FirstOfStart(v, i);
            const SymLineRecord *e = cells[i];
            const std::uint32_t nextHigh = next ? Min(next->start - 1, segHigh) : segHigh;
            if (e->end == e->start - 1 && o == e->start) {
                low = high = e->start;
                result = cells + i;
            } else if (e->end == e->start - 1) {
                low = Max(e->start + 1, segLow);
                high = nextHigh;
            } else if (e->end >= o) {
                low = e->start;
                high = next && next->start <= e->end ? nextHigh : Min(e->end, segHigh);
                result = cells + i;
            } else {
                low = Max(e->end + 1, segLow);
                high = nextHigh;
            }
        }
    }
    if (outLow)
        *outLow = low;
    if (outHigh)
        *outHigh = high;
    return result;
}

SymLineRecord **SYM_FindLineRecordCell(const SymLineRecord *record) {
    if (!record)
        return nullptr;
    const ParAddress a{record->start, record->access, record->space};
    SymLineRecord **cells;
    int count;
    if (!SYM_SelectLineSlice(&a, &cells, &count))
        return nullptr;
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const SymLineRecord *e = cells[mid];
        if (e->start < record->start || (e->start == record->start && e->end < record->end))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Equal starts are ordered by serial, not by end: scan the whole run of the start.
    while (lo > 0 && cells[lo - 1]->start == record->start)
        --lo;
    for (int i = lo; i < count && cells[i]->start == record->start; ++i)
        if (cells[i] == record)
            return cells + i;
    return nullptr;
}

int SYM_FindLinesInRange(const SymAddressRange &range, SymLineRecord ***outFirstCell, int *outCount) {
    const bool spaces = SYM_AddressSpaceMode();
    const SymAddressRange &last = g_addr.range;
    if (g_addr.rangeValid && last.start == range.start && last.end == range.end &&
        (!spaces || (last.access & 0xFFFFu) == (range.access & 0xFFFFu))) {
        *outFirstCell = g_addr.rangeFirst;
        *outCount = g_addr.rangeCount;
        return g_addr.rangeResult;
    }
    SymLineRecord **first = nullptr;
    int count = 0;
    const ParAddress start{range.start, range.access, range.space};
    // A record whose source file is missing or cannot be prepared counts as none.
    if (SymLineRecord *found = SYM_FindLineNear(&start, nullptr, 0, true)) {
        if (SymLineRecord **cell = SYM_FindLineRecordCell(found)) {
            const SymRecordTable &t = SYM_LineTable();
            auto **table = reinterpret_cast<SymLineRecord **>(t.cells);
            while (cell > table && cell[-1]->start == found->start &&
                   (cell[-1]->access & 0xFFFFu) == (found->access & 0xFFFFu))
                --cell;
            auto overlaps = [&range, spaces](const SymLineRecord *e) {
                const bool meet = e->start <= range.start ? e->end >= range.start : range.end >= e->start;
                return meet && (!spaces || (e->access & 0xFFFFu) == (range.access & 0xFFFFu));
            };
            for (SymLineRecord **c = cell; c < table + t.count && *c && overlaps(*c); ++c)
                ++count;
            first = count ? cell : nullptr;
        }
    }
    g_addr.rangeValid = true;
    g_addr.range = range;
    g_addr.rangeFirst = first;
    g_addr.rangeCount = count;
    g_addr.rangeResult = first ? 1 : 46;
    *outFirstCell = first;
    *outCount = count;
    return g_addr.rangeResult;
}

namespace {
// After the file's line table is built a record holds the range of lines [line, column] and of
// columns [firstColumn, lastColumn] (-1: to the end of the line).
bool HoldsLine(const SymLineRecord *r, std::int32_t line) {
    return r->line <= line && line <= r->column;
}
bool HoldsColumn(const SymLineRecord *r, std::int32_t column) {
    return column == -1 || (r->firstColumn <= column && (r->lastColumn == -1 || r->lastColumn >= column));
}
} // namespace

SymLineRecord *SYM_FindLineRecordByLine(std::int32_t line, std::int32_t column, int n, SymSourceFile *file,
                                        const SymModuleRecord *scope, const SymLineRecord *preferred) {
    g_addr.matchCount = g_addr.matchIndex = 0;
    if (!file || SYM_PrepareSourceFile(file) < 0)
        return nullptr;
    int size = 0;
    SymLineRecord **cells = SYM_FileLineArray(file, &size);
    if (!cells) {
        const SymRecordTable &t = SYM_LineTable();
        for (int i = 0; i < t.count; ++i) {
            auto *r = static_cast<SymLineRecord *>(t.cells[i]);
            if (r->sourceFile == file && HoldsLine(r, line))
                return r;
        }
        return nullptr;
    }
    int lo = 0, hi = size, at = -1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const SymLineRecord *e = cells[mid];
        if (e->column < line ||
            (HoldsLine(e, line) && column != -1 && e->lastColumn > 0 && e->lastColumn < column)) {
            lo = mid + 1;
        } else if (e->line > line || (HoldsLine(e, line) && column != -1 && e->firstColumn > column)) {
            hi = mid;
        } else {
            // The first entry that holds it: the walk below goes forwards only.
            at = mid;
            hi = mid;
        }
    }
    if (at < 0)
        at = lo < size ? lo : size - 1;
    if (at < 0 || !cells[at] || !HoldsLine(cells[at], line))
        return nullptr;
    if (!scope)
        return cells[at];
    // The preferred record when it matches, else the n-th; the first when neither is asked for.
    SymLineRecord *first = nullptr, *nth = nullptr, *chosen = nullptr;
    int counted = 0, firstAt = 0, nthAt = 0, chosenAt = 0;
    for (int i = at; i < size && cells[i] && HoldsLine(cells[i], line); ++i) {
        SymLineRecord *r = cells[i];
        if (r->module != scope || !HoldsColumn(r, column))
            continue;
        ++counted;
        if (counted == 1) {
            first = r;
            firstAt = counted;
        }
        if (n > 0 && counted == n) {
            nth = r;
            nthAt = counted;
        }
        if (preferred && r == preferred) {
            chosen = r;
            chosenAt = counted;
        }
    }
    SymLineRecord *result = first;
    int index = firstAt;
    if (preferred || n > 0) {
        result = chosen ? chosen : nth;
        index = chosen ? chosenAt : nthAt;
    }
    g_addr.matchCount = counted;
    g_addr.matchIndex = result ? index : 0;
    return result;
}

int SYM_LineMatchCount() {
    return g_addr.matchCount;
}

int SYM_LineMatchIndex() {
    return g_addr.matchIndex;
}

// ---- attributes and frame rules

SymAttributeRecord *SYM_FindAttributeWithCursor(const ParAddress *address, SymTableCursor *cursor, int mode) {
    if (address->access & 0x40000000u)
        return nullptr;
    return static_cast<SymAttributeRecord *>(FindWithCursor(
        Of(SYM_AttributeTable(), offsetof(SymAttributeRecord, access)), address, cursor, mode));
}

SymAttributeRecord *SYM_FindAttributeAt(const ParAddress *address) {
    return SYM_FindAttributeWithCursor(address, &g_addr.attributes, 0);
}

SymAttributeRecord *SYM_NextAttribute() {
    SymTableCursor &c = g_addr.attributes;
    if (!c.cell || c.remaining < 2)
        return nullptr;
    return static_cast<SymAttributeRecord *>(c.cell[1]);
}

SymFrameRule **SYM_FindFrameRuleCell(const ParAddress *address) {
    SymTableCursor &c = g_addr.frames;
    if (!FindWithCursor(Of(SYM_FrameRuleTable(), offsetof(SymFrameRule, access)), address, &c, 0))
        return nullptr;
    return reinterpret_cast<SymFrameRule **>(c.cell);
}

// ---- markers

SymMarkerRecord *SYM_FindMarkerAt(const ParAddress *address) {
    return static_cast<SymMarkerRecord *>(FindMarker(SYM_MARKERS, address, g_addr.markers, false));
}

const SymMarkerRecord *SYM_FindCodeMarkerAt(const ParAddress *address, std::uint32_t *outLength) {
    Cache &c = g_addr.codeMarkers;
    auto *m = static_cast<const SymMarkerRecord *>(FindMarker(SYM_CODE_MARKERS, address, c, true));
    if (outLength) {
        const std::uint64_t left = static_cast<std::uint64_t>(c.high) - Offset(address) + 1;
        *outLength = static_cast<std::uint32_t>(left < 0x40000000u ? left : 0x40000000u);
    }
    return m ? m : &kEmptyMarker;
}

SymbolRecord *SYM_FindEnclosingEntryByEnd(const SymTable &table, const SymAddressRange &range) {
    const ParAddress a{range.start, range.access, range.space};
    Segment seg;
    if (!Select(Of(table), &a, nullptr, seg) || !seg.count)
        return nullptr;
    auto **cells = reinterpret_cast<SymbolRecord **>(seg.cells);
    int lo = 0, hi = seg.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (cells[mid]->end < range.end)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == seg.count || cells[lo]->start > range.start)
        return nullptr;
    return cells[lo];
}

// ---- autoload ranges

SymAutoloadRecord *SYM_AddAutoloadRange(const SymAutoloadRecord &templ) {
    if (g_autoload.count == g_autoload.capacity) {
        const int capacity = 2 * g_autoload.capacity + 16;
        auto *grown = static_cast<SymAutoloadRecord **>(HOST_Realloc(
            g_autoload.entries, static_cast<std::size_t>(capacity) * sizeof(SymAutoloadRecord *)));
        RaiseIfNull(grown);
        g_autoload.entries = grown;
        g_autoload.capacity = capacity;
    }
    auto *r = static_cast<SymAutoloadRecord *>(HOST_Calloc(1, sizeof(SymAutoloadRecord)));
    RaiseIfNull(r);
    *r = templ;
    r->command = r->name = r->second = nullptr;
    g_autoload.entries[g_autoload.count++] = r;
    r->command = CopyText(templ.command);
    r->name = CopyText(templ.name);
    r->second = CopyText(templ.second);
    r->commandSize = r->command ? static_cast<std::uint32_t>(std::strlen(r->command) + 1) : 0;
    SYM_RebuildAutoloadTable();
    return r;
}

void SYM_RebuildAutoloadTable() {
    SymRecordTable &t = g_autoload.table;
    auto *cells =
        static_cast<void **>(HOST_Malloc((static_cast<std::size_t>(g_autoload.count) + 1) * sizeof(void *)));
    RaiseIfNull(cells);
    int n = 0;
    // An entry whose texts were released takes no part any more.
    for (int i = 0; i < g_autoload.count; ++i)
        if (g_autoload.entries[i]->command)
            cells[n++] = g_autoload.entries[i];
    cells[n] = nullptr;
    const bool spaces = SYM_AddressSpaceMode();
    auto before = [spaces](const void *x, const void *y) {
        const auto *a = static_cast<const SymAutoloadRecord *>(x);
        const auto *b = static_cast<const SymAutoloadRecord *>(y);
        if (spaces && (a->access & 0xFFFFu) != (b->access & 0xFFFFu))
            return (a->access & 0xFFFFu) < (b->access & 0xFFFFu);
        return a->start < b->start;
    };
    // Insertion keeps equal entries in the order they were added; the lists are short.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && before(cells[j], cells[j - 1]); --j)
            std::swap(cells[j], cells[j - 1]);
    if (t.cells != g_emptyCells)
        HOST_Free(t.cells);
    t.cells = cells;
    t.count = n;
    t.directoryCount = 0;
    if (spaces) {
        for (int i = 0; i < n; ++i) {
            const std::uint32_t s = static_cast<SymAutoloadRecord *>(cells[i])->access & 0xFFFFu;
            if (i > 0 && s == (static_cast<SymAutoloadRecord *>(cells[i - 1])->access & 0xFFFFu)) {
                ++t.directory[t.directoryCount - 1].count;
                continue;
            }
            if (t.directoryCount == t.directoryCapacity) {
                const int grown = 2 * t.directoryCapacity + 16;
                auto *d = static_cast<SymRecordSlice *>(
                    HOST_Realloc(t.directory, static_cast<std::size_t>(grown) * sizeof(SymRecordSlice)));
                RaiseIfNull(d);
                t.directory = d;
                t.directoryCapacity = grown;
            }
            t.directory[t.directoryCount++] = SymRecordSlice{cells + i, 1};
        }
    }
    SymbolTablesReset();
}

const SymRecordTable &SYM_AutoloadTable() {
    return g_autoload.table;
}

void SYM_ResetAutoload() {
    FreeAutoload();
    SymbolTablesReset();
}

bool SYM_AutoloadPending(bool target) {
    return target ? g_autoload.pendingTarget : g_autoload.pending;
}

void SYM_ClearAutoloadPending() {
    g_autoload.pending = g_autoload.pendingTarget = false;
}

SymAutoloadRecord *SYM_FindAutoloadRangeAt(const ParAddress *address) {
    return FindAutoload(address, g_addr.autoload);
}

SymAutoloadRecord *SYM_FindAutoloadRangeEx(const ParAddress *address, ParAddress *outAddress,
                                           std::uint32_t *outLow, std::uint32_t *outHigh) {
    SymAutoloadRecord *r = FindAutoload(address, g_addr.autoload);
    const Cache &c = g_addr.autoload;
    if (outLow)
        *outLow = c.low;
    if (outHigh)
        *outHigh = c.high;
    if (outAddress)
        *outAddress = ParAddress{c.low, address->access, address->attribute};
    return r;
}

void SYM_SetAutoloadRequest(SymAutoloadRecord *record, std::uint32_t state) {
    if (!record)
        return;
    record->words[1] = state;
    if (state == SYM_AUTOLOAD_REQUESTED)
        g_autoload.pending = true;
    else if (state == SYM_AUTOLOAD_REQUESTED_TARGET)
        g_autoload.pendingTarget = true;
}

int SYM_RequestAutoloadAt(const ParAddress *address, int kind) {
    if (!g_autoload.table.count)
        return 0;
    SymAutoloadRecord *r = SYM_FindAutoloadRangeAt(address);
    if (!r || r->words[1] != SYM_AUTOLOAD_IDLE)
        return 0;
    SYM_SetAutoloadRequest(r, kind == 1 ? SYM_AUTOLOAD_REQUESTED_TARGET : SYM_AUTOLOAD_REQUESTED);
    return 1;
}

int SYM_RequestAutoloadDefaultAt(const ParAddress *address) {
    return SYM_RequestAutoloadAt(address, 0);
}

void SYM_MarkAutoloadAt(const ParAddress *address) {
    if (g_autoload.table.count)
        SYM_RequestAutoloadAt(address, 0);
}
