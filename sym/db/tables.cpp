#include "sym/db/tables.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

#include "host/memory.h"
#include "host/threads.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/delete.h"
#include "sym/db/demangle.h"
#include "sym/db/extrarec.h"
#include "sym/db/gentables.h"
#include "sym/db/lookup.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/loaderror.h"
#include "win/changeword.h"
#include "win/message.h"

namespace {

SymbolRecord *g_emptyCells[1] = {nullptr};

constexpr std::uint32_t kSymbolsChangedBit = 0x800000;

enum Worker { WORKER_TYPES, WORKER_SYMBOLS, WORKER_NAMED, WORKER_TYPE_SORT, WORKER_COUNT };

struct TablesState {
    SymTable allSymbols{g_emptyCells, 0, nullptr, 0, 0};
    SymTable functions{g_emptyCells, 0, nullptr, 0, 0};
    SymTable locals{g_emptyCells, 0, nullptr, 0, 0};
    SymTable localScopes{g_emptyCells, 0, nullptr, 0, 0};
    SymTable enumConstants{g_emptyCells, 0, nullptr, 0, 0};
    SymTable declarations{g_emptyCells, 0, nullptr, 0, 0};
    SymTable named{g_emptyCells, 0, nullptr, 0, 0};
    SymTable sourcePositions{g_emptyCells, 0, nullptr, 0, 0};
    SymTable sections{g_emptyCells, 0, nullptr, 0, 0};
    SymTypeTable types{reinterpret_cast<SymTypeRecord **>(g_emptyCells), 0, 0};
    SymTypeRecord **newTypes = nullptr; // the type table the type worker fills
    SymSourceFile **sourceFiles = reinterpret_cast<SymSourceFile **>(g_emptyCells);
    int sourceFileCount = 0;
    SymLoadContext *pending = nullptr;
    SymLoadSettings settings;
    HostThread *threads[WORKER_COUNT] = {};
    bool started[WORKER_COUNT] = {};
    std::atomic<bool> done[WORKER_COUNT] = {};
    std::atomic<bool> failure{false};
    SymKeyEntry *typeKeys = nullptr;
    bool tablesOutdated = false;
    std::uint32_t lineOptions = 0;
};
TablesState g_tables;
SymGenerationSeam g_seam;

void FreeCells(SymTable &table) {
    if (table.cells != g_emptyCells)
        HOST_Free(table.cells);
    HOST_Free(table.directory);
    table = SymTable{g_emptyCells, 0, nullptr, 0, 0};
}

template <typename T> void FreeArray(T **&cells) {
    if (reinterpret_cast<SymbolRecord **>(cells) != g_emptyCells)
        HOST_Free(cells);
    cells = reinterpret_cast<T **>(g_emptyCells);
}

// Named to run before the store's reset (resets of a floor run in name order): the type-sort thread
// must be joined before the arenas holding its types are freed.
void ClearGeneratedTables() {
    SYM_StopTypeSort();
    SYM_WaitGenerationThreads();
    for (SymTable *t : {&g_tables.allSymbols, &g_tables.functions, &g_tables.locals, &g_tables.localScopes,
                        &g_tables.enumConstants, &g_tables.declarations, &g_tables.named,
                        &g_tables.sourcePositions, &g_tables.sections})
        FreeCells(*t);
    FreeArray(g_tables.types.cells);
    FreeArray(g_tables.sourceFiles);
    HOST_Free(g_tables.newTypes);
    g_tables.newTypes = nullptr;
    g_tables.types = SymTypeTable{g_tables.types.cells, 0, 0};
    g_tables.sourceFileCount = 0;
    g_tables.pending = nullptr;
    g_tables.settings = SymLoadSettings{};
    g_tables.failure = false;
    g_tables.tablesOutdated = false;
    g_tables.lineOptions = 0;
}

void SYM_ResetGeneratedTables() {
    ClearGeneratedTables();
    g_seam = SymGenerationSeam{};
}

// Room for more entries behind the table's count; false when memory ran out.
template <typename T> bool Grow(T **&cells, int count, std::size_t more) {
    const std::size_t size = (static_cast<std::size_t>(count) + more + 1) * sizeof(T *);
    void *old = reinterpret_cast<SymbolRecord **>(cells) == g_emptyCells ? nullptr : cells;
    auto *grown = static_cast<T **>(HOST_Realloc(old, size));
    if (!grown)
        return false;
    if (!old)
        grown[0] = nullptr;
    cells = grown;
    return true;
}

std::uint32_t PendingCount(SymListIndex list, SymLoadContext *chain) {
    std::uint64_t n = 0;
    for (SymLoadContext *c = chain; c; c = c->nextNew)
        n += c->lists[list].count;
    return static_cast<std::uint32_t>(n);
}

// Appends the pending contexts' list to the table; clearLinks empties each record's list link.
// Records whose list link is not the head's name where it lies.
void AppendList(SymTable &table, SymListIndex list, bool clearLinks, SymLoadContext *chain,
                std::size_t linkOffset = offsetof(SymbolRecord, link)) {
    const std::uint32_t more = PendingCount(list, chain);
    if (!more)
        return;
    if (!Grow(table.cells, table.count, more))
        LOAD_RaiseOutOfMemory();
    for (SymLoadContext *c = chain; c; c = c->nextNew) {
        std::uint32_t seen = 0;
        auto *r = static_cast<SymbolRecord *>(c->lists[list].head);
        // The count bounds the walk: a damaged list may loop.
        while (r && seen++ < c->lists[list].count) {
            auto &link = *reinterpret_cast<SymbolRecord **>(reinterpret_cast<char *>(r) + linkOffset);
            SymbolRecord *next = link;
            if (clearLinks)
                link = nullptr;
            table.cells[table.count++] = r;
            r = next;
        }
    }
    table.cells[table.count] = nullptr;
}

bool IsNamedType(const SymTypeRecord *t) {
    return (t->flags & SYM_TYPE_FLAG_SORTED) && t->kind != SYM_TYPE_ALIAS;
}

void GenerateTypeTable() {
    SymTypeTable &old = g_tables.types;
    SymTypeRecord **cells = g_tables.newTypes;
    int n = 0;
    for (int i = 0; i < old.namedCount; ++i)
        cells[n++] = old.cells[i];
    for (SymLoadContext *c = g_tables.pending; c; c = c->nextNew) {
        SymRecordList &list = c->lists[SYM_LIST_TYPES];
        SymTypeRecord *kept = nullptr;
        SymTypeRecord *keptTail = nullptr;
        std::uint32_t keptCount = 0, seen = 0;
        for (auto *t = static_cast<SymTypeRecord *>(list.head); t && seen < list.count; ++seen) {
            auto *next = static_cast<SymTypeRecord *>(t->link);
            if (IsNamedType(t)) {
                t->link = c;
                cells[n++] = t;
            } else {
                t->link = nullptr;
                (keptTail ? keptTail->link : reinterpret_cast<void *&>(kept)) = t;
                keptTail = t;
                ++keptCount;
            }
            t = next;
        }
        list.head = kept;
        list.tail = keptTail;
        list.count = keptCount;
    }
    const int namedCount = n;
    for (int i = old.namedCount; i < old.count; ++i)
        cells[n++] = old.cells[i];
    for (SymLoadContext *c = g_tables.pending; c; c = c->nextNew) {
        SymRecordList &list = c->lists[SYM_LIST_TYPES];
        std::uint32_t seen = 0;
        for (auto *t = static_cast<SymTypeRecord *>(list.head); t && seen < list.count; ++seen) {
            auto *next = static_cast<SymTypeRecord *>(t->link);
            t->link = c;
            cells[n++] = t;
            t = next;
        }
    }
    cells[n] = nullptr;
    FreeArray(old.cells);
    old = SymTypeTable{cells, n, namedCount};
    g_tables.newTypes = nullptr;
}

void *TypeWorker(void *) {
    GenerateTypeTable();
    g_tables.done[WORKER_TYPES].store(true, std::memory_order_release);
    return nullptr;
}

void SymbolWork() {
    if (!SYM_SortAllSymbolsTable() || !SYM_BuildFunctionTable())
        g_tables.failure = true;
}

void *SymbolWorker(void *) {
    SymbolWork();
    g_tables.done[WORKER_SYMBOLS].store(true, std::memory_order_release);
    return nullptr;
}

void *NamedWorker(void *) {
    SYM_SortNamedSymbolTable();
    g_tables.done[WORKER_NAMED].store(true, std::memory_order_release);
    return nullptr;
}

// Starts the worker, or runs its work here when no thread can be had.
void RunWorker(Worker w, void *(*entry)(void *), const char *name) {
    g_tables.done[w] = false;
    HostThread *thread = nullptr;
    const int rc = g_seam.createThread ? g_seam.createThread(&thread, entry, nullptr, name)
                                       : HOST_ThreadCreate(&thread, nullptr, entry, nullptr, name);
    if (rc == 0 && thread) {
        g_tables.threads[w] = thread;
        g_tables.started[w] = true;
        return;
    }
    entry(nullptr);
}

void *TypeSortWorker(void *);

bool TypeSortWork(bool onMain) {
    SymTypeTable &types = g_tables.types;
    SymKeyEntry *keys = g_tables.typeKeys;
    const int n = types.namedCount;
    for (int i = 0; i < n; ++i) {
        SymTypeRecord *t = types.cells[i];
        keys[i].record = t;
        keys[i].text = t->name;
        SYM_NameKeys(t->name ? t->name : "", t->name ? t->nameLength : 0, &keys[i].key1, &keys[i].key2);
        if (i % 1000 == 999) {
            if (onMain) {
                WIN_PollDisplay();
            } else {
                int asked = 1;
                if (SYM_TypeSortCancelWord().compare_exchange_strong(asked, 2))
                    return false;
            }
        }
    }
    const bool finished = SYM_SortKeys(keys, n, [](const SymKeyEntry *a, const SymKeyEntry *b) {
        return SYM_CompareTypes(a->record, b->record);
    });
    if (!finished)
        return false;
    for (int i = 0; i < n; ++i)
        types.cells[i] = static_cast<SymTypeRecord *>(keys[i].record);
    return true;
}

void *TypeSortWorker(void *) {
    TypeSortWork(false);
    g_tables.done[WORKER_TYPE_SORT].store(true, std::memory_order_release);
    return nullptr;
}

void JoinWorker(Worker w) {
    if (!g_tables.started[w])
        return;
    HOST_ThreadJoin(g_tables.threads[w], nullptr);
    g_tables.threads[w] = nullptr;
    g_tables.started[w] = false;
    g_tables.done[w] = false;
}

// The demangler follows the style the loads brought; it is set up when a load asked for it or
// demangling is already on.
void ApplyDemangleSettings() {
    bool requested = false;
    for (SymLoadContext *c = g_tables.pending; c; c = c->nextNew)
        requested = requested || c->demangleRequest;
    SymDemangleSettings &demangle = SYM_DemangleSettings();
    if (g_tables.settings.demangleStyle > 0)
        demangle.style = static_cast<std::uint32_t>(g_tables.settings.demangleStyle);
    if (requested || demangle.on)
        SYM_InitDemangler();
}

void TakeSettings() {
    SymNameChars &chars = SYM_NameChars();
    SymLoadSettings &s = g_tables.settings;
    for (SymLoadContext *c = g_tables.pending; c; c = c->nextNew) {
        if (c->demangleStyle != -1 && (c->demangleStyle & 0xFFFF) > (s.demangleStyle & 0xFFFF))
            s.demangleStyle = c->demangleStyle;
        if (c->firstLeadingChar != -1) {
            chars.firstLeading = c->firstLeadingChar;
            chars.trailing = -1;
        }
        if (c->secondLeadingChar != -1) {
            chars.secondLeading = c->secondLeadingChar;
            chars.trailing = -1;
        }
        if (c->trailingChar != -1) {
            chars.trailing = c->trailingChar;
            chars.firstLeading = -1;
        }
        if (c->framePointer != -1)
            s.framePointer = c->framePointer;
        if (c->thirdRegister != -1)
            s.thirdRegister = c->thirdRegister;
        if (c->staticPointer != -1)
            s.staticPointer = c->staticPointer;
        if (c->cfaSwitch)
            s.cfaSwitch = true;
        if (c->nameCompare)
            s.nameCompare = c->nameCompare;
    }
    ApplyDemangleSettings();
}

// A record that begins a new scope: the first scope record of a function, or a data object of its own.
bool BeginsScope(const SymbolRecord *r) {
    if (r->kind == SYM_KIND_SCOPE)
        return r->scope && (r->scope->kind & SYM_KIND_FUNCTION);
    return (r->kind & SYM_KIND_DATA) && !(r->attributes & 0x04);
}

void MergeLocals(SymLoadContext *chain) {
    SymTable &locals = g_tables.locals;
    SymTable &scopes = g_tables.localScopes;
    const std::uint32_t more = PendingCount(SYM_LIST_LOCALS, chain);
    if (!more)
        return;
    if (!Grow(locals.cells, locals.count, more) || !Grow(scopes.cells, scopes.count, more))
        LOAD_RaiseOutOfMemory();
    for (SymLoadContext *c = chain; c; c = c->nextNew) {
        const SymRecordList &list = c->lists[SYM_LIST_LOCALS];
        SymbolRecord *prev = nullptr;
        std::uint32_t seen = 0;
        for (auto *r = static_cast<SymbolRecord *>(list.head); r && seen < list.count; ++seen) {
            SymbolRecord *next = r->link;
            if (prev && BeginsScope(r))
                prev->link = nullptr;
            locals.cells[locals.count++] = r;
            if (r->kind == 0x41 || r->kind == 0x42)
                scopes.cells[scopes.count++] = r;
            prev = r;
            r = next;
        }
    }
    locals.cells[locals.count] = nullptr;
    scopes.cells[scopes.count] = nullptr;
}

void MergeSourceFiles(SymLoadContext *chain) {
    const std::uint32_t more = PendingCount(SYM_LIST_SOURCE_FILES, chain);
    if (more) {
        if (!Grow(g_tables.sourceFiles, g_tables.sourceFileCount, more))
            LOAD_RaiseOutOfMemory();
        for (SymLoadContext *c = chain; c; c = c->nextNew) {
            const SymRecordList &list = c->lists[SYM_LIST_SOURCE_FILES];
            std::uint32_t seen = 0;
            for (auto *f = static_cast<SymSourceFile *>(list.head); f && seen < list.count; ++seen) {
                auto *next = static_cast<SymSourceFile *>(f->link);
                f->link = c;
                g_tables.sourceFiles[g_tables.sourceFileCount++] = f;
                f = next;
            }
        }
        g_tables.sourceFiles[g_tables.sourceFileCount] = nullptr;
    }
    SYM_SortPointers(reinterpret_cast<void **>(g_tables.sourceFiles), g_tables.sourceFileCount,
                     SYM_CompareTextNoCase);
    for (int i = 0; i < g_tables.sourceFileCount; ++i)
        g_tables.sourceFiles[i]->tableIndex = static_cast<std::uint32_t>(i);
}

void AppendSymbolLists(SymLoadContext *chain) {
    AppendList(g_tables.allSymbols, SYM_LIST_SYMBOLS, false, chain);
    MergeLocals(chain);
    AppendList(g_tables.enumConstants, SYM_LIST_ENUM_CONSTANTS, false, chain);
    AppendList(g_tables.declarations, SYM_LIST_DECLARATIONS, true, chain);
}

bool IsSpaceOrdered(SymbolRecord *const *cells, int count) {
    for (int i = 1; i < count; ++i)
        if (SYM_SpaceOf(cells[i]) < SYM_SpaceOf(cells[i - 1]))
            return false;
    return true;
}

// Orders the table by space (through its runs where that is cheap) and rebuilds its directory.
bool OrderBySpace(SymTable &table) {
    SymbolRecord **cells = table.cells;
    const int count = table.count;
    if (!IsSpaceOrdered(cells, count)) {
        const int maxRuns = count / 50;
        auto *runs =
            maxRuns ? static_cast<SymRun *>(HOST_Malloc(static_cast<std::size_t>(maxRuns) * sizeof(SymRun)))
                    : nullptr;
        const int n = SYM_SplitSpaceRuns(cells, count, runs, maxRuns);
        if (n < 0 || (n > 0 && SYM_MergeSpaceRuns(cells, count, runs, n) < 0))
            SYM_SortBySpace(cells, count);
        HOST_Free(runs);
    }
    const int slices = SYM_BuildSpaceDirectory(cells, count, &table.directory, &table.directoryCapacity);
    if (slices < 0)
        return false;
    table.directoryCount = slices;
    return true;
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetGeneratedTables, QVX_RESET_SUBSYSTEM)

const SymTable &SYM_AllSymbolsTable() {
    return g_tables.allSymbols;
}
const SymTable &SYM_FunctionTable() {
    return g_tables.functions;
}
const SymTable &SYM_LocalSymbolTable() {
    return g_tables.locals;
}
const SymTable &SYM_LocalScopeTable() {
    return g_tables.localScopes;
}
const SymTable &SYM_EnumConstantTable() {
    return g_tables.enumConstants;
}
const SymTable &SYM_DeclarationTable() {
    return g_tables.declarations;
}
const SymTable &SYM_NamedSymbolTable() {
    return g_tables.named;
}
const SymTable &SYM_SourcePositionTable() {
    return g_tables.sourcePositions;
}
const SymTable &SYM_SectionTable() {
    return g_tables.sections;
}
const SymTypeTable &SYM_TypeTable() {
    return g_tables.types;
}
SymSourceFile *const *SYM_SourceFileTable(int *count) {
    if (count)
        *count = g_tables.sourceFileCount;
    return g_tables.sourceFiles;
}
const SymLoadSettings &SYM_LoadSettings() {
    return g_tables.settings;
}
SymGenerationSeam &SYM_GenerationSeam() {
    return g_seam;
}

void SYM_SortSectionTable() {
    SymTable &t = g_tables.sections;
    t.directoryCount = 0;
    if (SYM_AddressSpaceMode() && t.count) {
        if (!OrderBySpace(t))
            LOAD_RaiseOutOfMemory();
        for (int s = 0; s < t.directoryCount; ++s)
            SYM_SortAddressRuns(t.directory[s].first, t.directory[s].count, nullptr);
    } else {
        SYM_SortAddressRuns(t.cells, t.count, nullptr);
    }
    for (int i = 0; i < t.count; ++i)
        reinterpret_cast<SymSectionRecord *>(t.cells[i])->link =
            i + 1 < t.count ? reinterpret_cast<SymSectionRecord *>(t.cells[i + 1]) : nullptr;
}

int SYM_SortAllSymbolsTable() {
    SymTable &t = g_tables.allSymbols;
    t.directoryCount = 0;
    if (SYM_AddressSpaceMode() && t.count) {
        if (!OrderBySpace(t))
            return 0;
        for (int s = 0; s < t.directoryCount; ++s)
            SYM_SortAddressRuns(t.directory[s].first, t.directory[s].count, SYM_CompareSymbolTie);
    } else {
        SYM_SortAddressRuns(t.cells, t.count, SYM_CompareSymbolTie);
    }
    SYM_ChainAllSymbols();
    return 1;
}

void SYM_ChainAllSymbols() {
    SymTable &t = g_tables.allSymbols;
    for (int i = 0; i + 1 < t.count; ++i)
        t.cells[i]->link = t.cells[i + 1];
    if (t.count)
        t.cells[t.count - 1]->link = nullptr;
}

int SYM_BuildFunctionTable() {
    const SymTable &all = g_tables.allSymbols;
    SymTable &f = g_tables.functions;
    int n = 0;
    for (int i = 0; i < all.count; ++i)
        n += (all.cells[i]->kind & SYM_KIND_FUNCTION) != 0;
    FreeCells(f);
    auto *cells =
        static_cast<SymbolRecord **>(HOST_Malloc((static_cast<std::size_t>(n) + 1) * sizeof(SymbolRecord *)));
    if (!cells)
        return 0;
    for (int i = 0; i < all.count; ++i)
        if (all.cells[i]->kind & SYM_KIND_FUNCTION)
            cells[f.count++] = all.cells[i];
    cells[f.count] = nullptr;
    f.cells = cells;
    if (SYM_AddressSpaceMode() && f.count) {
        if (!OrderBySpace(f))
            return 0;
        for (int s = 0; s < f.directoryCount; ++s)
            if (SYM_IsTableUnsorted(f.directory[s].first, f.directory[s].count, SYM_CompareSymbolTie))
                SYM_SortByStart(f.directory[s].first, f.directory[s].count, SYM_CompareSymbolTie);
    } else if (SYM_IsTableUnsorted(f.cells, f.count, SYM_CompareSymbolTie)) {
        SYM_SortByStart(f.cells, f.count, SYM_CompareSymbolTie);
    }
    return SYM_BuildSourcePositionTable();
}

int SYM_BuildSourcePositionTable() {
    SymTable &p = g_tables.sourcePositions;
    FreeCells(p);
    const SymTable &f = g_tables.functions;
    const SymTable &d = g_tables.declarations;
    const std::size_t most = static_cast<std::size_t>(f.count) + d.count;
    auto *cells = static_cast<SymbolRecord **>(HOST_Malloc((most + 1) * sizeof(SymbolRecord *)));
    if (!cells)
        return 0;
    int n = 0;
    for (const SymTable *t : {&f, &d})
        for (int i = 0; i < t->count; ++i)
            if (t->cells[i]->sourceFile)
                cells[n++] = t->cells[i];
    cells[n] = nullptr;
    p.cells = cells;
    p.count = n;
    auto *keys =
        static_cast<SymKeyEntry *>(HOST_Malloc((static_cast<std::size_t>(n) + 1) * sizeof(SymKeyEntry)));
    if (!keys) {
        SYM_SortPointers(reinterpret_cast<void **>(cells), n, SYM_CompareSourcePosition);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        const SymbolRecord *r = cells[i];
        const auto line = static_cast<std::int64_t>(static_cast<std::int32_t>(r->firstLine));
        keys[i] = SymKeyEntry{cells[i], nullptr,
                              static_cast<std::uint64_t>(line) |
                                  static_cast<std::uint64_t>(r->sourceFile->tableIndex) << 32,
                              r->start};
    }
    SYM_SortKeys(keys, n, nullptr);
    for (int i = 0; i < n; ++i)
        cells[i] = static_cast<SymbolRecord *>(keys[i].record);
    HOST_Free(keys);
    return 1;
}

void SYM_BuildNamedSymbolTable() {
    SymTable &named = g_tables.named;
    FreeCells(named);
    const std::size_t most = static_cast<std::size_t>(g_tables.allSymbols.count) + g_tables.locals.count +
                             g_tables.enumConstants.count;
    auto *cells = static_cast<SymbolRecord **>(HOST_Malloc((most + 1) * sizeof(SymbolRecord *)));
    if (!cells)
        LOAD_RaiseOutOfMemory();
    int n = 0;
    for (int i = 0; i < g_tables.allSymbols.count; ++i) {
        SymbolRecord *r = g_tables.allSymbols.cells[i];
        if ((r->attributes & 0x04) && (r->kind & 0x8000))
            continue;
        if ((r->kind & SYM_KIND_FUNCTION) && reinterpret_cast<SymFunctionRecord *>(r)->function.owner)
            continue;
        cells[n++] = r;
    }
    for (int i = 0; i < g_tables.locals.count; ++i) {
        SymbolRecord *r = g_tables.locals.cells[i];
        if (!(r->kind & SYM_KIND_SCOPE) && !(r->attributes & 0x04))
            cells[n++] = r;
    }
    for (int i = 0; i < g_tables.enumConstants.count; ++i)
        cells[n++] = g_tables.enumConstants.cells[i];
    cells[n] = nullptr;
    named.cells = cells;
    named.count = n;
}

void SYM_SortNamedSymbolTable() {
    SymTable &named = g_tables.named;
    SYM_SortNamedKeys(named.cells, named.count);
    SymLoadSettings &s = g_tables.settings;
    if ((s.demangleStyle & 0x40) && named.count && named.cells[0]->name && named.cells[0]->nameLength >= 2 &&
        std::memcmp(named.cells[0]->name, "_$", 2) == 0)
        s.demangleStyle &= ~0x40;
}

void SYM_RebuildNamedSymbolTable() {
    SYM_BuildNamedSymbolTable();
    SYM_SortNamedSymbolTable();
}

int SYM_CompareSourcePosition(const void *first, const void *second) {
    const auto *x = static_cast<const SymbolRecord *>(first);
    const auto *y = static_cast<const SymbolRecord *>(second);
    if (x->sourceFile != y->sourceFile && x->sourceFile->tableIndex != y->sourceFile->tableIndex)
        return x->sourceFile->tableIndex < y->sourceFile->tableIndex ? -1 : 1;
    const auto a = static_cast<std::int32_t>(x->firstLine), b = static_cast<std::int32_t>(y->firstLine);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void SYM_SortAllSymbolsTableOrFail() {
    if (!SYM_SortAllSymbolsTable())
        LOAD_RaiseOutOfMemory();
}

void SYM_BuildFunctionTableOrFail() {
    if (!SYM_BuildFunctionTable())
        LOAD_RaiseOutOfMemory();
}

void SYM_BuildSourcePositionTableOrFail() {
    if (!SYM_BuildSourcePositionTable())
        LOAD_RaiseOutOfMemory();
}

void SYM_MergeLocals(SymLoadContext *chain) {
    MergeLocals(chain);
}

SymLoadContext *SYM_PendingContexts() {
    return g_tables.pending;
}

void SYM_MergeSymbols(SymLoadContext *chain) {
    AppendSymbolLists(chain);
    if (!SYM_SortAllSymbolsTable() || !SYM_BuildFunctionTable())
        LOAD_RaiseOutOfMemory();
    SYM_RebuildNamedSymbolTable();
    SymbolTablesReset();
}

void SYM_MergeSourceFiles(SymLoadContext *chain) {
    MergeSourceFiles(chain);
    SymbolLineCacheReset();
}

void SYM_SortNamedSymbolTableByName() {
    SYM_SortPointers(reinterpret_cast<void **>(g_tables.named.cells), g_tables.named.count,
                     SYM_CompareNameFlagsStart);
}

void SYM_RebuildLocalScopeTable() {
    SymTable &scopes = g_tables.localScopes;
    FreeCells(scopes);
    const SymTable &locals = g_tables.locals;
    auto *cells = static_cast<SymbolRecord **>(
        HOST_Malloc((static_cast<std::size_t>(locals.count) + 1) * sizeof(SymbolRecord *)));
    if (!cells)
        LOAD_RaiseOutOfMemory();
    for (int i = 0; i < locals.count; ++i)
        if (locals.cells[i]->kind == 0x41 || locals.cells[i]->kind == 0x42)
            cells[scopes.count++] = locals.cells[i];
    cells[scopes.count] = nullptr;
    scopes.cells = cells;
}

void SYM_CutLocalChains() {
    const SymTable &locals = g_tables.locals;
    for (int i = 1; i < locals.count; ++i)
        if (locals.cells[i - 1]->link == locals.cells[i] && BeginsScope(locals.cells[i]))
            locals.cells[i - 1]->link = nullptr;
}

void SYM_SortContextList() {
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    if (!count)
        return;
    // The sorted copy stands behind the terminating null of the context array.
    SymLoadContext **sorted = contexts + count + 1;
    for (int i = 0; i < count; ++i) {
        contexts[i]->nextNew = nullptr;
        sorted[i] = contexts[i];
    }
    SYM_SortPointers(reinterpret_cast<void **>(sorted), count, SYM_CompareNameLoadStart);
}

void SYM_WaitGenerationThreads() {
    for (Worker w : {WORKER_TYPES, WORKER_NAMED, WORKER_SYMBOLS}) {
        if (!g_tables.started[w])
            continue;
        while (!g_tables.done[w].load(std::memory_order_acquire)) {
            WIN_PollDisplay();
            std::this_thread::yield();
        }
        JoinWorker(w);
    }
}

void SYM_StopTypeSort() {
    SYM_TypeSortCancelWord() = 1;
    if (g_tables.typeKeys) {
        JoinWorker(WORKER_TYPE_SORT);
        HOST_Free(g_tables.typeKeys);
        g_tables.typeKeys = nullptr;
    }
    SYM_TypeSortCancelWord() = 0;
}

void SYM_FinishTypeSort() {
    if (!g_tables.typeKeys)
        return;
    JoinWorker(WORKER_TYPE_SORT);
    HOST_Free(g_tables.typeKeys);
    g_tables.typeKeys = nullptr;
}

void SYM_StartTypeSort() {
    SymTypeTable &types = g_tables.types;
    if (!types.namedCount)
        return;
    g_tables.typeKeys = static_cast<SymKeyEntry *>(
        HOST_Malloc(static_cast<std::size_t>(types.namedCount) * sizeof(SymKeyEntry)));
    if (!g_tables.typeKeys) {
        SYM_SortPointers(reinterpret_cast<void **>(types.cells), types.namedCount, SYM_CompareTypes);
        return;
    }
    HostThread *thread = nullptr;
    const int rc = g_seam.createThread
                       ? g_seam.createThread(&thread, TypeSortWorker, nullptr, "SortTypeTableThread")
                       : HOST_ThreadCreate(&thread, nullptr, TypeSortWorker, nullptr, "SortTypeTableThread");
    if (rc == 0 && thread) {
        g_tables.threads[WORKER_TYPE_SORT] = thread;
        g_tables.started[WORKER_TYPE_SORT] = true;
        return;
    }
    TypeSortWork(true);
    HOST_Free(g_tables.typeKeys);
    g_tables.typeKeys = nullptr;
}

std::uint32_t SYM_LineOptions() {
    return g_tables.lineOptions;
}

void SYM_SortLoadedSymbols(SymLoadContext *context, std::uint32_t lineOptions) {
    if (g_seam.loadLineOptions) {
        const unsigned given = g_seam.loadLineOptions();
        if (given & SYM_LOAD_SINGLE_LINE)
            lineOptions &= ~0x02u;
        if (given & SYM_LOAD_MULTI_LINE)
            lineOptions |= 0x02u;
        if (given & SYM_LOAD_SINGLE_LINE_ADJACENT)
            lineOptions |= 0x82u;
    }
    g_tables.lineOptions |= lineOptions;
    SymRecordList &list = context->lists[SYM_LIST_LINES];
    if (!list.count)
        return;
    auto *lines = static_cast<SymLineRecord **>(HOST_MallocOrFail(list.count * sizeof(SymLineRecord *)));
    int n = 0;
    for (auto *l = static_cast<SymLineRecord *>(list.head); l && static_cast<std::uint32_t>(n) < list.count;
         l = l->link)
        lines[n++] = l;
    const bool spaces = SYM_AddressSpaceMode();
    SYM_SortLinesByStart(lines, n, spaces);
    const auto *sections = static_cast<const SymSectionRecord *>(context->lists[SYM_LIST_SECTIONS].head);
    // Each space on its own; the slices are chained behind each other.
    int kept = 0;
    SymLineRecord *tail = nullptr;
    for (int begin = 0; begin < n;) {
        int end = begin + 1;
        while (spaces && end < n && (lines[end]->access & 0xFFFF) == (lines[begin]->access & 0xFFFF))
            ++end;
        if (!spaces)
            end = n;
        const int left = SYM_CompleteLineEnds(lines + begin, end - begin, sections);
        if (tail)
            tail->link = lines[begin];
        std::memmove(lines + kept, lines + begin, static_cast<std::size_t>(left) * sizeof *lines);
        kept += left;
        tail = lines[kept - 1];
        begin = end;
    }
    list.head = lines[0];
    list.tail = tail;
    list.count = static_cast<std::uint32_t>(kept);
    HOST_Free(lines);
}

void SYM_ClearGeneratedTables() {
    ClearGeneratedTables();
}

void SYM_DeleteAll() {
    SYM_ResetSymbolDatabase();
}

SymTable &SYM_EditTable(const SymTable &table) {
    return const_cast<SymTable &>(table);
}

SymTypeTable &SYM_EditTypeTable() {
    return g_tables.types;
}

void SYM_SetSourceFileCount(int count) {
    if (count < 0 || count > g_tables.sourceFileCount)
        return;
    g_tables.sourceFileCount = count;
    g_tables.sourceFiles[count] = nullptr;
}

SymLoadSettings &SYM_EditLoadSettings() {
    return g_tables.settings;
}

void SYM_MarkTablesOutdated() {
    g_tables.tablesOutdated = true;
}

void SYM_EnsureTablesCurrent() {
    if (!g_tables.tablesOutdated)
        return;
    SYM_SortSectionTable();
    SYM_RebuildModuleTable();
    if (!SYM_SortAllSymbolsTable() || !SYM_BuildFunctionTable())
        LOAD_RaiseOutOfMemory();
    g_tables.tablesOutdated = false;
}

void SymGenerateTables() {
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    SymLoadContext *tail = nullptr;
    g_tables.pending = nullptr;
    for (int i = 0; i < count; ++i) {
        SymLoadContext *c = contexts[i];
        c->nextNew = nullptr;
        if (c->merged)
            continue;
        c->merged = 1;
        (tail ? tail->nextNew : g_tables.pending) = c;
        tail = c;
    }
    WIN_ChangeSeam().changeWord |= kSymbolsChangedBit;
    SymbolTablesReset();
    TakeSettings();
    SYM_StopTypeSort();

    // Whatever unwinds from here must not leave a worker running on the tables.
    try {
        if (const std::uint32_t newTypes = PendingCount(SYM_LIST_TYPES, g_tables.pending)) {
            g_tables.newTypes = static_cast<SymTypeRecord **>(HOST_Malloc(
                (static_cast<std::size_t>(newTypes) + g_tables.types.count + 1) * sizeof(SymTypeRecord *)));
            if (!g_tables.newTypes)
                LOAD_RaiseOutOfMemory();
            RunWorker(WORKER_TYPES, TypeWorker, "Thread:SYM_GenerateTypeTable");
        }
        SymLoadContext *const chain = g_tables.pending;
        SYM_MergeModules(chain);
        AppendSymbolLists(chain);
        // Before the symbol worker starts: it reads the files' table indexes for the
        // source-position table.
        MergeSourceFiles(chain);
        SYM_BuildNamedSymbolTable();
        g_tables.failure = false;
        RunWorker(WORKER_SYMBOLS, SymbolWorker, "Thread:SYM_GenerateSymbolTable");
        RunWorker(WORKER_NAMED, NamedWorker, "Thread:SYM_GenerateNamedSymbolTable");
        SYM_MergeMacros(chain);
        AppendList(g_tables.sections, SYM_LIST_SECTIONS, false, chain, offsetof(SymSectionRecord, link));
        SYM_SortSectionTable();
        SYM_MergeLines(chain);
        SYM_MergeStackRecords(chain);
        SYM_MergeFrameRules(chain);
        SYM_MergeAttributes(chain);
        SYM_MergeImports(chain);
        SYM_MergePatches(chain);
        SYM_MergeRelocInfo(chain);
        SYM_MergeLoadMap(chain);
        SYM_MergeReferences(chain);
    } catch (...) {
        SYM_WaitGenerationThreads();
        g_tables.pending = nullptr;
        throw;
    }
    SYM_WaitGenerationThreads();
    g_tables.pending = nullptr;
    if (g_tables.failure)
        LOAD_RaiseOutOfMemory();
    SYM_SortContextList();
    if (g_seam.refreshBookmarks)
        g_seam.refreshBookmarks();
    SYM_StartTypeSort();
    if (g_seam.symbolChangeHook)
        g_seam.symbolChangeHook();
}
