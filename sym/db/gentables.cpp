#include "sym/db/gentables.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/file/block.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/lookup.h"
#include "sym/db/sort.h"
#include "sym/db/store.h"
#include "sym/load/loaderror.h"

namespace {

void *g_emptyRecords[1] = {nullptr};
SymbolRecord *g_emptySymbols[1] = {nullptr};

// How a record kind lays out the words the address orders read.
struct Layout {
    std::size_t link;
    std::size_t access; // offset of the access word; 0: the table has no space order
};
constexpr Layout kLines{offsetof(SymLineRecord, link), offsetof(SymLineRecord, access)};
constexpr Layout kStack{offsetof(SymStackRecord, link), offsetof(SymStackRecord, access)};
constexpr Layout kFrames{offsetof(SymFrameRule, link), offsetof(SymFrameRule, access)};
constexpr Layout kAttributes{offsetof(SymAttributeRecord, link), offsetof(SymAttributeRecord, access)};
constexpr Layout kLoaderRecords{offsetof(SymLoaderRecord, link), 0};
constexpr Layout kLoadMap{offsetof(SymLoadRange, link), offsetof(SymLoadRange, access)};
constexpr Layout kMacros{offsetof(SymMacroRecord, link), 0};
constexpr Layout kImports{offsetof(SymImportRecord, link), 0};
constexpr Layout kReferences{offsetof(SymReferenceRecord, link), 0};
constexpr Layout kMarkers{offsetof(SymMarkerRecord, link), offsetof(SymMarkerRecord, access)};

struct MarkerList {
    SymMarkerRecord *head = nullptr;
    SymMarkerRecord *tail = nullptr;
    SymRecordTable table{g_emptyRecords, 0, nullptr, 0, 0};
};

constexpr SymRecordTable kEmpty{g_emptyRecords, 0, nullptr, 0, 0};

struct GenTablesState {
    SymTable modules{g_emptySymbols, 0, nullptr, 0, 0};
    SymTable topModules{g_emptySymbols, 0, nullptr, 0, 0};
    SymRecordTable lines = kEmpty;
    SymRecordTable stack = kEmpty;
    SymRecordTable frames = kEmpty;
    SymRecordTable attributes = kEmpty;
    SymRecordTable imports = kEmpty;
    SymRecordTable patches = kEmpty;
    SymRecordTable relocs = kEmpty;
    SymRecordTable loadMap = kEmpty;
    SymRecordTable macros = kEmpty;
    SymRecordTable references = kEmpty;
    SymRecordTable referencesByName = kEmpty;
    MarkerList markers[SYM_MARKER_LISTS];
    SymMarkerRange *ranges = nullptr;
    int rangeCount = 0;
    int lastRange = 0;
    std::uint32_t flagSummary = 0;
    std::uint32_t secondSummary = 0;
};
GenTablesState g_gen;
SymMergeSeam g_mergeSeam;

void FreeTable(SymRecordTable &t) {
    if (t.cells != g_emptyRecords)
        HOST_Free(t.cells);
    HOST_Free(t.directory);
    t = kEmpty;
}

void FreeSymbols(SymTable &t) {
    if (t.cells != g_emptySymbols)
        HOST_Free(t.cells);
    HOST_Free(t.directory);
    t = SymTable{g_emptySymbols, 0, nullptr, 0, 0};
}

void FreeMarkerNodes(MarkerList &list) {
    for (SymMarkerRecord *m = list.head; m;) {
        SymMarkerRecord *next = m->link;
        HOST_Free(m);
        m = next;
    }
    list.head = list.tail = nullptr;
}

void ClearProgramTables() {
    for (SymRecordTable *t :
         {&g_gen.lines, &g_gen.stack, &g_gen.frames, &g_gen.attributes, &g_gen.imports, &g_gen.patches,
          &g_gen.relocs, &g_gen.loadMap, &g_gen.macros, &g_gen.references, &g_gen.referencesByName})
        FreeTable(*t);
    FreeSymbols(g_gen.modules);
    FreeSymbols(g_gen.topModules);
}

void SYM_ResetMergedTables() {
    ClearProgramTables();
    for (MarkerList &list : g_gen.markers) {
        FreeMarkerNodes(list);
        FreeTable(list.table);
    }
    HOST_Free(g_gen.ranges);
    g_gen.ranges = nullptr;
    g_gen.rangeCount = g_gen.lastRange = 0;
    g_gen.flagSummary = g_gen.secondSummary = 0;
    g_mergeSeam = SymMergeSeam{};
}

template <typename T> T *&LinkOf(void *record, std::size_t offset) {
    return *reinterpret_cast<T **>(static_cast<char *>(record) + offset);
}

std::uint32_t StartOf(const void *record) {
    return *static_cast<const std::uint32_t *>(record);
}

std::uint32_t WordAt(const void *record, std::size_t offset) {
    std::uint32_t w;
    std::memcpy(&w, static_cast<const char *>(record) + offset, sizeof w);
    return w;
}

int CompareUnsigned(std::uint64_t a, std::uint64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Room for more cells behind the count; raises when memory ran out.
template <typename T> void Grow(T **&cells, T **empty, int count, std::size_t more) {
    const std::size_t size = (static_cast<std::size_t>(count) + more + 1) * sizeof(T *);
    void *old = cells == empty ? nullptr : cells;
    auto *grown = static_cast<T **>(HOST_Realloc(old, size));
    if (!grown)
        LOAD_RaiseOutOfMemory();
    cells = grown;
}

// Appends the pending contexts' list; withContext stores the owning context in each record's link.
// The list counts bound the walks: a damaged list may loop.
void AppendPending(SymRecordTable &t, SymListIndex list, std::size_t linkOffset, bool withContext,
                   SymLoadContext *chain) {
    std::uint64_t more = 0;
    for (SymLoadContext *c = chain; c; c = c->nextNew)
        more += c->lists[list].count;
    if (!more)
        return;
    Grow(t.cells, g_emptyRecords, t.count, more);
    for (SymLoadContext *c = chain; c; c = c->nextNew) {
        std::uint32_t seen = 0;
        for (void *r = c->lists[list].head; r && seen++ < c->lists[list].count;) {
            void *&link = LinkOf<void>(r, linkOffset);
            void *next = link;
            if (withContext)
                link = c;
            t.cells[t.count++] = r;
            r = next;
        }
    }
    t.cells[t.count] = nullptr;
}

// The sorting scheme of the address tables for records of any layout: ascending runs (a start jump
// of more than 1024 begins one) put in order of their first entries when their junctions fit, else
// a full sort. The sorts are stable, so equal entries keep the order of the merge.
void SortByRuns(void **cells, int count, SymCompare tiebreak) {
    if (count < 2)
        return;
    auto before = [tiebreak](const void *a, const void *b) {
        if (StartOf(a) != StartOf(b))
            return StartOf(a) < StartOf(b);
        return tiebreak && tiebreak(a, b) < 0;
    };
    auto continues = [tiebreak](const void *prev, const void *cur) {
        if (StartOf(cur) > StartOf(prev))
            return StartOf(cur) - StartOf(prev) <= 1024;
        return StartOf(cur) == StartOf(prev) && (!tiebreak || tiebreak(prev, cur) <= 0);
    };
    struct Run {
        int first, length;
    };
    const int maxRuns = count / 50;
    Run *runs =
        maxRuns ? static_cast<Run *>(HOST_Malloc(static_cast<std::size_t>(maxRuns) * sizeof(Run))) : nullptr;
    int n = 0;
    bool split = true;
    for (int begin = 0, i = 1; i <= count; ++i) {
        if (i < count && continues(cells[i - 1], cells[i]))
            continue;
        if (begin == 0 && i == count) {
            HOST_Free(runs);
            return; // one run: in order already
        }
        if (n >= maxRuns) {
            split = false;
            break;
        }
        runs[n++] = Run{begin, i - begin};
        begin = i;
    }
    bool merged = false;
    if (split) {
        std::stable_sort(runs, runs + n, [cells](const Run &x, const Run &y) {
            return StartOf(cells[x.first]) < StartOf(cells[y.first]);
        });
        bool fits = true;
        for (int r = 1; r < n && fits; ++r)
            fits = !before(cells[runs[r].first], cells[runs[r - 1].first + runs[r - 1].length - 1]);
        auto *joined =
            fits ? static_cast<void **>(HOST_Malloc(static_cast<std::size_t>(count) * sizeof(void *)))
                 : nullptr;
        if (joined) {
            int at = 0;
            for (int r = 0; r < n; ++r) {
                std::memcpy(joined + at, cells + runs[r].first,
                            static_cast<std::size_t>(runs[r].length) * sizeof(void *));
                at += runs[r].length;
            }
            std::memcpy(cells, joined, static_cast<std::size_t>(count) * sizeof(void *));
            HOST_Free(joined);
            merged = true;
        }
    }
    HOST_Free(runs);
    if (!merged)
        std::stable_sort(cells, cells + count, before);
}

std::uint32_t SpaceAt(const void *record, std::size_t accessOffset) {
    return WordAt(record, accessOffset) & 0xFFFFu;
}

// Builds the directory of a table ordered by space; raises when it cannot grow.
void BuildDirectory(SymRecordTable &t, std::size_t accessOffset) {
    int n = 0;
    for (int i = 0; i < t.count; ++i) {
        if (i > 0 && SpaceAt(t.cells[i], accessOffset) == SpaceAt(t.cells[i - 1], accessOffset)) {
            ++t.directory[n - 1].count;
            continue;
        }
        if (n >= t.directoryCapacity) {
            const int grown = 2 * t.directoryCapacity + 256;
            auto *bigger = static_cast<SymRecordSlice *>(
                HOST_Realloc(t.directory, static_cast<std::size_t>(grown) * sizeof(SymRecordSlice)));
            if (!bigger)
                LOAD_RaiseOutOfMemory();
            t.directory = bigger;
            t.directoryCapacity = grown;
        }
        t.directory[n++] = SymRecordSlice{t.cells + i, 1};
    }
    t.directoryCount = n;
}

// An address table: in address-space mode by space first (with its directory), then each space by
// start and tie-break.
void SortAddressTable(SymRecordTable &t, const Layout &layout, SymCompare tiebreak) {
    t.directoryCount = 0;
    if (layout.access && SYM_AddressSpaceMode() && t.count) {
        const std::size_t at = layout.access;
        std::stable_sort(t.cells, t.cells + t.count,
                         [at](const void *a, const void *b) { return SpaceAt(a, at) < SpaceAt(b, at); });
        BuildDirectory(t, at);
        for (int s = 0; s < t.directoryCount; ++s)
            SortByRuns(t.directory[s].first, t.directory[s].count, tiebreak);
    } else {
        SortByRuns(t.cells, t.count, tiebreak);
    }
}

// Removes the cells marked null by a walk and closes the table again.
void Compact(SymRecordTable &t) {
    int kept = 0;
    for (int i = 0; i < t.count; ++i)
        if (t.cells[i])
            t.cells[kept++] = t.cells[i];
    t.count = kept;
    t.cells[kept] = nullptr;
}

SymLoadContext *ScopeRoot(const SymbolRecord *r) {
    const SymbolRecord *root = r;
    for (int depth = 0; root->scope && depth < 10000; ++depth)
        root = root->scope;
    if (root != r && (root->kind & SYM_KIND_PROGRAM))
        return reinterpret_cast<SymLoadContext *>(const_cast<SymbolRecord *>(root));
    return SYM_ContextOfRecord(r);
}

SymModuleRecord *Mod(SymbolRecord *r) {
    return reinterpret_cast<SymModuleRecord *>(r);
}

const char *ProgramName(const void *context) {
    return context ? static_cast<const SymLoadContext *>(context)->programName : "";
}

} // namespace

void SYM_BuildSpaceDirectory(SymRecordTable &table, std::size_t accessOffset) {
    BuildDirectory(table, accessOffset);
}
QVX_REGISTER_RESET(SYM_ResetMergedTables, QVX_RESET_SUBSYSTEM)

const SymTable &SYM_ModuleTable() {
    return g_gen.modules;
}
const SymTable &SYM_TopLevelModuleTable() {
    return g_gen.topModules;
}
SymRecordTable &SYM_LineTableForUpdate() {
    return g_gen.lines;
}
const SymRecordTable &SYM_LineTable() {
    return g_gen.lines;
}
const SymRecordTable &SYM_StackTable() {
    return g_gen.stack;
}
const SymRecordTable &SYM_FrameRuleTable() {
    return g_gen.frames;
}
const SymRecordTable &SYM_AttributeTable() {
    return g_gen.attributes;
}
const SymRecordTable &SYM_ImportTable() {
    return g_gen.imports;
}
const SymRecordTable &SYM_PatchTable() {
    return g_gen.patches;
}
const SymRecordTable &SYM_RelocInfoTable() {
    return g_gen.relocs;
}
const SymRecordTable &SYM_LoadMapTable() {
    return g_gen.loadMap;
}
const SymRecordTable &SYM_MacroTable() {
    return g_gen.macros;
}
const SymRecordTable &SYM_ReferenceTable() {
    return g_gen.references;
}
const SymRecordTable &SYM_ReferenceByName() {
    return g_gen.referencesByName;
}
SymRecordTable &SYM_EditRecordTable(const SymRecordTable &table) {
    return const_cast<SymRecordTable &>(table);
}
SymMergeSeam &SYM_MergeSeam() {
    return g_mergeSeam;
}

// ---- comparators

int SYM_CompareLineSerial(const void *first, const void *second) {
    const auto *a = static_cast<const SymLineRecord *>(first);
    const auto *b = static_cast<const SymLineRecord *>(second);
    return CompareUnsigned(a->serial, b->serial);
}

int SYM_CompareLineInFile(const void *first, const void *second) {
    const auto *a = static_cast<const SymLineRecord *>(first);
    const auto *b = static_cast<const SymLineRecord *>(second);
    if (a->line != b->line)
        return a->line < b->line ? -1 : 1;
    if ((SYM_LineOptions() & 0x01) && a->column != b->column)
        return a->column < b->column ? -1 : 1;
    if (const int d = CompareUnsigned(a->start, b->start))
        return d;
    return CompareUnsigned(a->serial, b->serial);
}

int SYM_CompareModuleTie(const void *first, const void *second) {
    const auto *a = static_cast<const SymbolRecord *>(first);
    const auto *b = static_cast<const SymbolRecord *>(second);
    if (const int d = CompareUnsigned(a->end, b->end))
        return d;
    return SYM_CompareTextsNoCase(a->name ? a->name : "", a->name ? a->nameLength : 0, b->name ? b->name : "",
                                  b->name ? b->nameLength : 0);
}

int SYM_CompareLoadRangeOrder(const void *first, const void *second) {
    return CompareUnsigned(static_cast<const SymLoadRange *>(first)->serial,
                           static_cast<const SymLoadRange *>(second)->serial);
}

int SYM_CompareMacros(const void *first, const void *second) {
    const auto *a = static_cast<const SymMacroRecord *>(first);
    const auto *b = static_cast<const SymMacroRecord *>(second);
    if (const int d = SYM_CompareTextsNoCase(a->name, a->nameLength, b->name, b->nameLength))
        return d;
    if (a->sourceFile != b->sourceFile) {
        if (!a->sourceFile || !b->sourceFile)
            return a->sourceFile ? 1 : -1;
        if (const int d = SYM_CompareTextsNoCase(a->sourceFile->path, a->sourceFile->pathLength,
                                                 b->sourceFile->path, b->sourceFile->pathLength))
            return d;
    }
    if (const int d = CompareUnsigned(a->words[1], b->words[1]))
        return d;
    return CompareUnsigned(a->words[0], b->words[0]);
}

int SYM_CompareMacroKeys(const SymKeyEntry *first, const SymKeyEntry *second) {
    return SYM_CompareMacros(first->record, second->record);
}

int SYM_CompareReferenceAddress(const void *first, const void *second) {
    return CompareUnsigned(StartOf(first), StartOf(second));
}

int SYM_CompareReferenceName(const void *first, const void *second) {
    const auto *a = static_cast<const SymReferenceRecord *>(first);
    const auto *b = static_cast<const SymReferenceRecord *>(second);
    if (!a->referenced || !b->referenced) {
        if (a->referenced || b->referenced)
            return a->referenced ? -1 : 1;
    } else {
        const char *x = *static_cast<const char *const *>(a->referenced);
        const char *y = *static_cast<const char *const *>(b->referenced);
        if (const int d = BLOCK_StrCmpNoCase(x ? x : "", y ? y : ""))
            return d;
    }
    return CompareUnsigned(a->key, b->key);
}

int SYM_CompareSpaceStartRule(const void *first, const void *second) {
    const auto *a = static_cast<const SymFrameRule *>(first);
    const auto *b = static_cast<const SymFrameRule *>(second);
    if (const int d = CompareUnsigned(a->access & 0xFFFFu, b->access & 0xFFFFu))
        return d;
    if (const int d = CompareUnsigned(a->start, b->start))
        return d;
    return a->program[0] - b->program[0];
}

int SYM_CompareSpaceStartOrder(const void *first, const void *second) {
    const auto *a = static_cast<const SymLoadRange *>(first);
    const auto *b = static_cast<const SymLoadRange *>(second);
    if (const int d = CompareUnsigned(a->access & 0xFFFFu, b->access & 0xFFFFu))
        return d;
    if (const int d = CompareUnsigned(a->start, b->start))
        return d;
    const auto x = static_cast<std::int32_t>(a->serial), y = static_cast<std::int32_t>(b->serial);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// ---- modules

void SYM_MergeModules(SymLoadContext *chain) {
    SymTable &t = g_gen.modules;
    std::uint64_t more = 0;
    for (SymLoadContext *c = chain; c; c = c->nextNew)
        more += c->lists[SYM_LIST_MODULES].count;
    if (more) {
        Grow(t.cells, g_emptySymbols, t.count, more);
        for (SymLoadContext *c = chain; c; c = c->nextNew) {
            std::uint32_t seen = 0;
            const SymRecordList &list = c->lists[SYM_LIST_MODULES];
            for (auto *r = static_cast<SymbolRecord *>(list.head); r && seen++ < list.count;) {
                SymbolRecord *next = r->link;
                t.cells[t.count++] = r;
                r = next;
            }
        }
        t.cells[t.count] = nullptr;
    }
    SYM_RebuildModuleTable();
}

namespace {
// Two modules of one family. Modules without a parent are no family: two neighbouring translation
// units stay two modules.
bool SameParent(const SymModuleRecord *a, const SymModuleRecord *b) {
    return a->parent && a->parent == b->parent;
}

// A and B cover the same range: which one stays. Returns the survivor, or null when both stay.
SymbolRecord *DuplicateSurvivor(SymbolRecord *a, SymbolRecord *b) {
    SymModuleRecord *ma = Mod(a), *mb = Mod(b);
    if (mb->parent == ma || SameParent(ma, mb))
        return a;
    if (ma->parent == mb)
        return b;
    return nullptr;
}

// Sorts a module slice by start and tie-break.
void SortModules(SymbolRecord **cells, int count) {
    if (SYM_IsTableUnsorted(cells, count, SYM_CompareModuleTie))
        SYM_SortByStart(cells, count, SYM_CompareModuleTie);
}

void BuildModuleDirectory(SymTable &t) {
    t.directoryCount = 0;
    if (SYM_AddressSpaceMode() && t.count) {
        const int n = SYM_BuildSpaceDirectory(t.cells, t.count, &t.directory, &t.directoryCapacity);
        if (n < 0)
            LOAD_RaiseOutOfMemory();
        t.directoryCount = n;
    }
}
} // namespace

void SYM_RebuildModuleTable() {
    SymTable &t = g_gen.modules;
    const bool spaces = SYM_AddressSpaceMode();
    // 1. Sort.
    if (spaces && t.count) {
        SYM_SortBySpace(t.cells, t.count);
        BuildModuleDirectory(t);
        for (int s = 0; s < t.directoryCount; ++s)
            SortModules(t.directory[s].first, t.directory[s].count);
    } else {
        SortModules(t.cells, t.count);
    }
    auto sameSpace = [spaces](const SymbolRecord *a, const SymbolRecord *b) {
        return !spaces || SYM_SpaceOf(a) == SYM_SpaceOf(b);
    };
    // 2. Duplicates: the same range twice within one family.
    int kept = 0;
    for (int i = 0; i < t.count; ++i) {
        SymbolRecord *b = t.cells[i];
        if (kept) {
            SymbolRecord *a = t.cells[kept - 1];
            if (a->start == b->start && a->end == b->end && sameSpace(a, b)) {
                if (SymbolRecord *survivor = DuplicateSurvivor(a, b)) {
                    t.cells[kept - 1] = survivor;
                    continue;
                }
            }
        }
        t.cells[kept++] = b;
    }
    t.count = kept;
    // 3. Joins: pieces of one module a little apart become one.
    kept = 0;
    for (int i = 0; i < t.count; ++i) {
        SymbolRecord *b = t.cells[i];
        if (!kept) {
            t.cells[kept++] = b;
            continue;
        }
        SymbolRecord *a = t.cells[kept - 1];
        const bool apart = (b->start > a->end && b->start - a->end > 256) || !sameSpace(a, b) ||
                           ScopeRoot(a) != ScopeRoot(b) || b->start == a->start ||
                           (i + 1 < t.count && t.cells[i + 1]->start == b->start);
        if (!apart) {
            SymModuleRecord *ma = Mod(a), *mb = Mod(b);
            if (mb->parent == ma || SameParent(ma, mb)) {
                if (b->end > a->end)
                    a->end = b->end;
                ma->endHint = std::max(ma->endHint, mb->endHint);
                continue;
            }
            if (ma->parent == mb) {
                b->start = a->start;
                t.cells[kept - 1] = b;
                continue;
            }
        }
        t.cells[kept++] = b;
    }
    t.count = kept;
    t.cells[t.count] = nullptr;
    // 4. Chain the survivors; every family starts empty again.
    for (int i = 0; i < t.count; ++i) {
        t.cells[i]->link = i + 1 < t.count ? t.cells[i + 1] : nullptr;
        Mod(t.cells[i])->nextSibling = nullptr;
        Mod(t.cells[i])->lastChild = Mod(t.cells[i]);
    }
    // 5. Top level and child chains.
    SymTable &top = g_gen.topModules;
    FreeSymbols(top);
    top.cells = static_cast<SymbolRecord **>(
        HOST_Malloc((static_cast<std::size_t>(t.count) + 1) * sizeof(SymbolRecord *)));
    if (!top.cells) {
        top.cells = g_emptySymbols;
        LOAD_RaiseOutOfMemory();
    }
    for (int i = 0; i < t.count; ++i) {
        SymModuleRecord *m = Mod(t.cells[i]);
        if (!m->parent) {
            top.cells[top.count++] = t.cells[i];
        } else {
            m->parent->lastChild->nextSibling = m;
            m->parent->lastChild = m;
        }
        if ((i > 0 && t.cells[i - 1]->start == m->head.start) ||
            (i + 1 < t.count && t.cells[i + 1]->start == m->head.start))
            m->head.kind = 0x11;
    }
    top.cells[top.count] = nullptr;
    // 6.
    SYM_SortPointers(reinterpret_cast<void **>(top.cells), top.count, SYM_CompareNameLoadStart);
    BuildModuleDirectory(t);
}

// ---- lines

void SYM_MergeLines(SymLoadContext *chain) {
    AppendPending(g_gen.lines, SYM_LIST_LINES, kLines.link, false, chain);
    SYM_SortLineTable();
}

void SYM_SortLineTable() {
    SortAddressTable(g_gen.lines, kLines, SYM_CompareLineSerial);
    SYM_RebuildLineChains();
}

void SYM_RebuildLineChains() {
    int files = 0;
    SymSourceFile *const *table = SYM_SourceFileTable(&files);
    for (int i = 0; i < files; ++i) {
        table[i]->lineRecordCount = 0;
        table[i]->lineChainHead = nullptr;
        table[i]->lineChainTail = nullptr;
    }
    SymRecordTable &t = g_gen.lines;
    for (int i = 0; i < t.count; ++i)
        static_cast<SymLineRecord *>(t.cells[i])->fileLink = nullptr;
    for (int i = 0; i < t.count; ++i) {
        auto *l = static_cast<SymLineRecord *>(t.cells[i]);
        l->link = i + 1 < t.count ? static_cast<SymLineRecord *>(t.cells[i + 1]) : nullptr;
        if (SymSourceFile *f = l->sourceFile) {
            if (f->lineChainTail)
                static_cast<SymLineRecord *>(f->lineChainTail)->fileLink = l;
            else
                f->lineChainHead = l;
            f->lineChainTail = l;
            ++f->lineRecordCount;
        }
    }
    // Each space slice is a chain of its own.
    for (int s = 0; s < t.directoryCount; ++s)
        static_cast<SymLineRecord *>(t.directory[s].first[t.directory[s].count - 1])->link = nullptr;
}

// ---- macros

void SYM_MergeMacros(SymLoadContext *chain) {
    AppendPending(g_gen.macros, SYM_LIST_MACROS, kMacros.link, true, chain);
    SYM_SortMacroTable();
}

void SYM_SortMacroTable() {
    SymRecordTable &t = g_gen.macros;
    if (t.count < 2)
        return;
    auto *keys =
        static_cast<SymKeyEntry *>(HOST_Malloc(static_cast<std::size_t>(t.count) * sizeof(SymKeyEntry)));
    if (!keys) {
        SYM_SortPointers(t.cells, t.count, SYM_CompareMacros);
        return;
    }
    for (int i = 0; i < t.count; ++i) {
        const auto *m = static_cast<const SymMacroRecord *>(t.cells[i]);
        keys[i].record = t.cells[i];
        keys[i].text = m->name;
        SYM_NameKeys(m->name ? m->name : "", m->name ? m->nameLength : 0, &keys[i].key1, &keys[i].key2);
    }
    SYM_SortKeys(keys, t.count, SYM_CompareMacroKeys);
    for (int i = 0; i < t.count; ++i)
        t.cells[i] = keys[i].record;
    HOST_Free(keys);
}

// ---- stack records, frame rules, attributes

void SYM_MergeStackRecords(SymLoadContext *chain) {
    AppendPending(g_gen.stack, SYM_LIST_STACK, kStack.link, true, chain);
    SYM_SortStackTable();
}

void SYM_SortStackTable() {
    SortAddressTable(g_gen.stack, kStack, nullptr);
}

void SYM_MergeFrameRules(SymLoadContext *chain) {
    AppendPending(g_gen.frames, SYM_LIST_FRAME_RULES, kFrames.link, true, chain);
    SYM_SortFrameRuleTable();
}

namespace {
int SameProgram(const std::uint8_t *a, const std::uint8_t *b) {
    if (g_mergeSeam.compareFramePrograms)
        return g_mergeSeam.compareFramePrograms(a, b);
    // A program's length is known only to its reader, and a zero byte may stand inside it: without
    // the reader two programs count as different, so that neither is dropped.
    return a == b ? 0 : 1;
}

void WarnFrameOverlap(const SymFrameRule *rule) {
    const char *program = ProgramName(rule->link);
    if (g_mergeSeam.warnFrameOverlap)
        g_mergeSeam.warnFrameOverlap(rule->start, program);
    else
        LOAD_Warning("#load_frameoverlap");
}
} // namespace

void SYM_SortFrameRuleTable() {
    SymRecordTable &t = g_gen.frames;
    SortAddressTable(t, kFrames, [](const void *a, const void *b) {
        return static_cast<const SymFrameRule *>(a)->program[0] -
               static_cast<const SymFrameRule *>(b)->program[0];
    });
    const bool spaces = SYM_AddressSpaceMode();
    bool dropped = false;
    int a = -1; // the last entry kept
    for (int i = 0; i < t.count; ++i) {
        auto *rb = static_cast<SymFrameRule *>(t.cells[i]);
        if (a < 0) {
            a = i;
            continue;
        }
        auto *ra = static_cast<SymFrameRule *>(t.cells[a]);
        if (ra->start != rb->start || (spaces && (ra->access & 0xFFFFu) != (rb->access & 0xFFFFu))) {
            a = i;
            continue;
        }
        int drop = 0; // 1: A goes, 2: B goes
        if (ra->link == rb->link) {
            if (ra->program[0] == 0)
                drop = 1;
            else if (rb->program[0] == 0)
                drop = 2;
            else if (rb->program[0] == 2)
                drop = 1;
            else if (ra->program[0] == 2)
                drop = 2;
            else if (SameProgram(ra->program, rb->program) == 0)
                drop = 1;
        }
        if (drop == 1) {
            t.cells[a] = nullptr;
            a = i;
            dropped = true;
        } else if (drop == 2) {
            t.cells[i] = nullptr;
            dropped = true;
        } else {
            WarnFrameOverlap(ra);
            a = i;
        }
    }
    if (dropped) {
        Compact(t);
        if (t.directoryCount)
            BuildDirectory(t, kFrames.access);
    }
}

void SYM_MergeAttributes(SymLoadContext *chain) {
    AppendPending(g_gen.attributes, SYM_LIST_ATTRIBUTES, kAttributes.link, true, chain);
    SYM_SortAttributeTable();
}

void SYM_SortAttributeTable() {
    SymRecordTable &t = g_gen.attributes;
    SortAddressTable(t, kAttributes, nullptr);
    const bool spaces = SYM_AddressSpaceMode();
    bool dropped = false;
    for (int i = 0; i + 1 < t.count; ++i) {
        auto *e = static_cast<SymAttributeRecord *>(t.cells[i]);
        auto *n = static_cast<SymAttributeRecord *>(t.cells[i + 1]);
        if (!spaces && e->start == n->start && (e->access & 0xFFFFu) == (n->access & 0xFFFFu)) {
            n->attribute |= e->attribute;
            t.cells[i] = nullptr;
            dropped = true;
        } else {
            e->attribute &= ~0x200u;
        }
    }
    if (dropped) {
        Compact(t);
        if (t.directoryCount)
            BuildDirectory(t, kAttributes.access);
    }
}

// ---- imports, patches, relocation information

void SYM_MergeImports(SymLoadContext *chain) {
    AppendPending(g_gen.imports, SYM_LIST_IMPORTS, kImports.link, true, chain);
}

void SYM_MergePatches(SymLoadContext *chain) {
    AppendPending(g_gen.patches, SYM_LIST_PATCHES, kLoaderRecords.link, true, chain);
    SortByRuns(g_gen.patches.cells, g_gen.patches.count, nullptr);
}

void SYM_MergeRelocInfo(SymLoadContext *chain) {
    AppendPending(g_gen.relocs, SYM_LIST_RELOC_INFO, kLoaderRecords.link, true, chain);
    SortByRuns(g_gen.relocs.cells, g_gen.relocs.count, nullptr);
}

// ---- load map

void SYM_MergeLoadMap(SymLoadContext *chain) {
    AppendPending(g_gen.loadMap, SYM_LIST_LOAD_MAP, kLoadMap.link, true, chain);
    SYM_SortLoadMapTable();
    SYM_CheckLoadMapOverlap();
}

void SYM_SortLoadMapTable() {
    SortAddressTable(g_gen.loadMap, kLoadMap, SYM_CompareLoadRangeOrder);
}

void SYM_CheckLoadMapOverlap() {
    const SymRecordTable &t = g_gen.loadMap;
    const bool spaces = SYM_AddressSpaceMode();
    for (int i = 0; i + 1 < t.count; ++i) {
        const auto *a = static_cast<const SymLoadRange *>(t.cells[i]);
        const auto *b = static_cast<const SymLoadRange *>(t.cells[i + 1]);
        if (!a->serial || !b->serial || a->end < b->start)
            continue;
        if (spaces && (a->access != b->access || a->space != b->space))
            continue;
        if (g_mergeSeam.warnOverlap)
            g_mergeSeam.warnOverlap(a, b, ProgramName(b->link));
        return;
    }
}

// ---- references

void SYM_MergeReferences(SymLoadContext *chain) {
    SymRecordTable &t = g_gen.references;
    AppendPending(t, SYM_LIST_REFERENCES, kReferences.link, true, chain);
    SymRecordTable &byName = g_gen.referencesByName;
    if (t.count) {
        Grow(byName.cells, g_emptyRecords, 0, static_cast<std::size_t>(t.count));
        std::memcpy(byName.cells, t.cells, (static_cast<std::size_t>(t.count) + 1) * sizeof(void *));
        byName.count = t.count;
    }
    if (t.count > 1) {
        std::stable_sort(t.cells, t.cells + t.count,
                         [](const void *a, const void *b) { return SYM_CompareReferenceAddress(a, b) < 0; });
        std::stable_sort(byName.cells, byName.cells + byName.count,
                         [](const void *a, const void *b) { return SYM_CompareReferenceName(a, b) < 0; });
    }
}

// ---- block maps

int SYM_CompareOffset(const void *first, const void *second) {
    return CompareUnsigned(static_cast<const SymBlockMapEntry *>(first)->offset,
                           static_cast<const SymBlockMapEntry *>(second)->offset);
}

namespace {
bool IsMappedBlock(const SymbolRecord *b, const SymbolRecord *f) {
    return (b->kind == 0x41 || b->kind == 0x42) && b->end >= b->start && b->start >= f->start &&
           b->end <= f->end;
}

// The entry whose offset is the boundary, or -1.
int FindBoundary(const SymBlockMapEntry *map, int count, std::uint32_t offset) {
    const SymBlockMapEntry *at = std::lower_bound(
        map, map + count, offset, [](const SymBlockMapEntry &e, std::uint32_t o) { return e.offset < o; });
    return at < map + count && at->offset == offset ? static_cast<int>(at - map) : -1;
}
} // namespace

int SYM_BuildBlockMap(SymFunctionRecord *function) {
    const SymbolRecord *f = &function->head;
    const SymbolRecord *first = f->locals;
    // The chain of the function's locals ends where the next function's begins; the bound guards
    // against a damaged chain.
    constexpr std::uint32_t kWalkLimit = 0x1000000;
    std::uint32_t blocks = 0, walked = 0;
    for (const SymbolRecord *r = first; r && walked < kWalkLimit; r = r->link, ++walked)
        blocks += IsMappedBlock(r, f);
    const std::size_t most = 2 * static_cast<std::size_t>(blocks) + 3;
    const std::size_t bytes = most * sizeof(SymBlockMapEntry);
    auto *map = static_cast<SymBlockMapEntry *>(SYM_AllocForSymbolProgram(f, bytes));
    if (!map) {
        // A function whose scope chain does not lead to its program: the arena that holds it.
        SymLoadContext *owner = SYM_ContextOfRecord(f);
        map = owner && owner->arena ? static_cast<SymBlockMapEntry *>(HOST_PoolAlloc(&owner->arena, bytes))
                                    : nullptr;
    }
    if (!map)
        LOAD_RaiseOutOfMemory();
    int n = 0;
    map[n++] = SymBlockMapEntry{0, nullptr};
    map[n++] = SymBlockMapEntry{f->end - f->start + 1, nullptr};
    walked = 0;
    for (const SymbolRecord *r = first; r && walked < kWalkLimit; r = r->link, ++walked) {
        if (!IsMappedBlock(r, f))
            continue;
        map[n++] = SymBlockMapEntry{r->start - f->start, nullptr};
        map[n++] = SymBlockMapEntry{r->end + 1 - f->start, nullptr};
    }
    std::sort(map, map + n,
              [](const SymBlockMapEntry &a, const SymBlockMapEntry &b) { return a.offset < b.offset; });
    n = static_cast<int>(std::unique(map, map + n,
                                     [](const SymBlockMapEntry &a, const SymBlockMapEntry &b) {
                                         return a.offset == b.offset;
                                     }) -
                         map);
    if (map[n - 1].offset != 0xFFFFFFFFu)
        map[n++] = SymBlockMapEntry{0xFFFFFFFFu, nullptr};
    // Blocks in list order: an inner block listed after its outer one overwrites it.
    walked = 0;
    for (const SymbolRecord *r = first; r && walked < kWalkLimit; r = r->link, ++walked) {
        if (!IsMappedBlock(r, f))
            continue;
        const int from = FindBoundary(map, n, r->start - f->start);
        const int to = FindBoundary(map, n, r->end + 1 - f->start);
        if (from < 0 || to < 0) {
            LOAD_Warning("#load_inconsp");
            break;
        }
        for (int i = from; i < to; ++i)
            map[i].block = const_cast<SymbolRecord *>(r);
    }
    function->function.blockMap = map;
    function->function.blockMapCount = static_cast<std::uint32_t>(n);
    return n;
}

// ---- markers

namespace {
void AddMarker(SymMarkerList which, const SymMarkerRecord *templ) {
    auto *m = static_cast<SymMarkerRecord *>(HOST_MallocOrFail(sizeof(SymMarkerRecord)));
    *m = *templ;
    m->link = nullptr;
    MarkerList &list = g_gen.markers[which];
    (list.tail ? list.tail->link : list.head) = m;
    list.tail = m;
}

// The list's table: its nodes in list order, then sorted as an address table.
void BuildMarkerTable(SymMarkerList which, SymCompare tiebreak) {
    MarkerList &list = g_gen.markers[which];
    SymRecordTable &t = list.table;
    t.count = 0;
    std::size_t n = 0;
    for (SymMarkerRecord *m = list.head; m; m = m->link)
        ++n;
    Grow(t.cells, g_emptyRecords, 0, n);
    for (SymMarkerRecord *m = list.head; m; m = m->link)
        t.cells[t.count++] = m;
    t.cells[t.count] = nullptr;
    SortAddressTable(t, kMarkers, tiebreak);
}

void PushRange(std::uint32_t start, std::uint32_t end, std::uint32_t flags, std::uint32_t second) {
    g_gen.ranges[g_gen.rangeCount++] = SymMarkerRange{start, end, flags, second};
}

int CompareFunctionMarkers(const void *first, const void *second) {
    const auto *a = static_cast<const SymMarkerRecord *>(first);
    const auto *b = static_cast<const SymMarkerRecord *>(second);
    if (const int d = CompareUnsigned(a->flags, b->flags))
        return d;
    return CompareUnsigned(a->extra, b->extra);
}
} // namespace

void SYM_AddMarker(const SymMarkerRecord *templ, bool rebuild) {
    AddMarker(SYM_MARKERS, templ);
    if (rebuild)
        SYM_RebuildMarkerTable();
}

void SYM_AddCodeMarker(const SymMarkerRecord *templ, bool rebuild) {
    AddMarker(SYM_CODE_MARKERS, templ);
    if (rebuild)
        SYM_RebuildCodeMarkerTable();
}

void SYM_AddFunctionMarker(const SymMarkerRecord *templ, bool rebuild) {
    AddMarker(SYM_FUNCTION_MARKERS, templ);
    if (rebuild)
        SYM_RebuildFunctionMarkerTable();
}

void SYM_ClearMergedTables() {
    ClearProgramTables();
}

void SYM_ResetMarkers() {
    FreeMarkerNodes(g_gen.markers[SYM_MARKERS]);
    SYM_RebuildMarkerTable();
}

void SYM_ResetCodeMarkers() {
    FreeMarkerNodes(g_gen.markers[SYM_CODE_MARKERS]);
    SYM_RebuildCodeMarkerTable();
}

void SYM_ResetFunctionMarkers() {
    FreeMarkerNodes(g_gen.markers[SYM_FUNCTION_MARKERS]);
    SYM_RebuildFunctionMarkerTable();
}

const SymRecordTable &SYM_MarkerTable(SymMarkerList list) {
    return g_gen.markers[list].table;
}

void SYM_RebuildMarkerTable() {
    g_gen.flagSummary = g_gen.secondSummary = 0;
    for (SymMarkerRecord *m = g_gen.markers[SYM_MARKERS].head; m; m = m->link) {
        g_gen.flagSummary |= m->flags;
        g_gen.secondSummary |= m->second;
    }
    BuildMarkerTable(SYM_MARKERS, nullptr);
    const SymRecordTable &t = g_gen.markers[SYM_MARKERS].table;
    // Every marker adds at most two ranges (a gap and its own), the rest one more.
    HOST_Free(g_gen.ranges);
    g_gen.ranges = static_cast<SymMarkerRange *>(
        HOST_MallocOrFail((2 * static_cast<std::size_t>(t.count) + 1) * sizeof(SymMarkerRange)));
    g_gen.rangeCount = 0;
    g_gen.lastRange = 0;
    bool open = false;
    // The first offset not covered yet.
    std::uint32_t next = 0;
    bool full = false; // the ranges reach 0xFFFFFFFF
    for (int i = 0; i < t.count && !full; ++i) {
        const auto *m = static_cast<const SymMarkerRecord *>(t.cells[i]);
        if (m->flags & (0x0800 | 0x2000)) {
            if (open) {
                // A range still open ends in front of the next one.
                SymMarkerRange &last = g_gen.ranges[g_gen.rangeCount - 1];
                if (m->start > last.start) {
                    last.end = m->start - 1;
                    next = m->start;
                } else {
                    --g_gen.rangeCount; // an empty range: the new one takes its place
                    next = last.start;
                }
            }
            if (m->start > next)
                PushRange(next, m->start - 1, 0, 0);
            PushRange(m->start, 0xFFFFFFFFu, m->flags, m->second);
            open = true;
        } else if (m->flags & (0x1000 | 0x4000)) {
            if (!open) {
                if (m->start < next)
                    continue; // inside ranges already closed: nothing left to end
                PushRange(next, 0xFFFFFFFFu, m->flags & 0x1000 ? 0x0800 : 0x2000, 0);
            }
            g_gen.ranges[g_gen.rangeCount - 1].end = m->start;
            open = false;
            full = m->start == 0xFFFFFFFFu;
            next = m->start + 1;
        }
    }
    if (!open && !full)
        PushRange(next, 0xFFFFFFFFu, 0, 0);
    SymbolTablesReset();
}

void SYM_RebuildCodeMarkerTable() {
    BuildMarkerTable(SYM_CODE_MARKERS, nullptr);
    SymbolTablesReset();
}

void SYM_RebuildFunctionMarkerTable() {
    BuildMarkerTable(SYM_FUNCTION_MARKERS, CompareFunctionMarkers);
    SymbolTablesReset();
}

const SymMarkerRange *SYM_MarkerRanges(int *count) {
    *count = g_gen.rangeCount;
    return g_gen.ranges;
}

std::uint32_t SYM_MarkerFlagSummary(std::uint32_t *secondSummary) {
    if (secondSummary)
        *secondSummary = g_gen.secondSummary;
    return g_gen.flagSummary;
}

std::uint32_t SYM_FindMarkerRangeAt(std::uint32_t offset, std::uint32_t *outSecond) {
    if (outSecond)
        *outSecond = 0;
    const int n = g_gen.rangeCount;
    if (!n)
        return 0;
    // Neighbouring lookups mostly stay in the range found last.
    for (int k = 0; k < n; ++k) {
        const int i = (g_gen.lastRange + k) % n;
        const SymMarkerRange &r = g_gen.ranges[i];
        if (offset >= r.start && offset <= r.end) {
            g_gen.lastRange = i;
            if (outSecond)
                *outSecond = r.second;
            return r.flags;
        }
    }
    return 0;
}
