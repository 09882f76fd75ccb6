#include "sym/db/delete.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "emu/frameconfig.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/addrtables.h"
#include "sym/db/gentables.h"
#include "sym/db/lookup.h"
#include "sym/db/sortorder.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"
#include "sym/db/typerec.h"
#include "sym/lines.h"
#include "sym/load/loaderror.h"
#include "win/changeword.h"

namespace {

constexpr std::uint32_t kSymbolsChangedBit = 0x800000;

SymResetSeam g_seam;

void ResetDeleteSeam() {
    g_seam = SymResetSeam{};
}

// The fixed sizes of the name set, each for names below its bound.
struct SlotSize {
    std::size_t below;
    std::size_t slots;
};
constexpr SlotSize kSlotSizes[] = {{8195, 32779}, {25001, 100003}, {250001, 1000003}};
constexpr std::size_t kLargestSlots = 2750159;

bool IsPrime(std::size_t n) {
    if (n < 2)
        return false;
    for (std::size_t d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

bool SameName(const SymName &name, const char *text, std::size_t length) {
    return name.length == length && (length == 0 || std::memcmp(name.text, text, length) == 0);
}

// Which program a record belongs to: its scope chain ends at the program record, or it lies in the
// program's arena. The arena test also catches records that were never given a scope, so no
// table keeps a pointer into an arena that is about to be freed.
class Membership {
public:
    explicit Membership(SymLoadContext *context) : context_(context) {
        for (HostPool *block = context->arena; block; block = block->previous)
            ranges_.push_back(
                {reinterpret_cast<std::uintptr_t>(block + 1), reinterpret_cast<std::uintptr_t>(block->end)});
        std::sort(ranges_.begin(), ranges_.end(),
                  [](const Range &a, const Range &b) { return a.begin < b.begin; });
    }
    bool InArena(const void *record) const {
        const auto p = reinterpret_cast<std::uintptr_t>(record);
        auto at = std::upper_bound(ranges_.begin(), ranges_.end(), p,
                                   [](std::uintptr_t v, const Range &r) { return v < r.begin; });
        return at != ranges_.begin() && p < (at - 1)->end;
    }
    bool Owns(const void *record) const { return record == context_ || InArena(record); }
    bool OwnsSymbol(const SymbolRecord *r) const {
        const SymbolRecord *root = r;
        // The bound guards against a damaged scope chain.
        for (int depth = 0; root->scope && depth < 10000; ++depth)
            root = root->scope;
        return root == &context_->head || InArena(r);
    }
    SymLoadContext *context() const { return context_; }

private:
    struct Range {
        std::uintptr_t begin, end;
    };
    SymLoadContext *context_;
    std::vector<Range> ranges_;
};

// Names given to a removal: none (every entry of the program goes), a short list walked, or the
// set for longer lists.
class NameFilter {
public:
    NameFilter(const SymName *names, int count) : names_(names), count_(names ? count : 0) {
        if (names && count > 10) {
            set_ = std::make_unique<SymNameSet>(names, count);
            if (!set_->usable())
                set_.reset();
        }
    }
    bool Active() const { return names_ != nullptr; }
    bool Matches(const char *text, std::size_t length) const {
        if (!names_)
            return true;
        if (!text)
            return false;
        if (set_)
            return set_->contains(text, length);
        for (int i = 0; i < count_; ++i)
            if (SameName(names_[i], text, length))
                return true;
        return false;
    }

private:
    const SymName *names_;
    int count_;
    std::unique_ptr<SymNameSet> set_;
};

// Drops the cells the predicate picks, keeping the order and the terminating null; the number
// dropped.
template <typename Cell, typename Pred> int Compact(Cell **cells, int &count, Pred drop) {
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (!drop(cells[i]))
            cells[kept++] = cells[i];
    const int dropped = count - kept;
    count = kept;
    cells[kept] = nullptr;
    return dropped;
}

// The space directory of a table of further records whose access word lies at accessOffset.
void RebuildRecordDirectory(SymRecordTable &t, std::size_t accessOffset) {
    t.directoryCount = 0;
    if (!SYM_AddressSpaceMode() || !t.count || !accessOffset)
        return;
    SYM_BuildSpaceDirectory(t, accessOffset);
}

// Removes the records the program owns (the record itself, or the context word at linkOffset).
int RemoveOwned(const SymRecordTable &table, const Membership &m, std::size_t contextOffset,
                std::size_t accessOffset) {
    SymRecordTable &t = SYM_EditRecordTable(table);
    const int dropped = Compact(t.cells, t.count, [&](void *r) {
        void *word;
        std::memcpy(&word, static_cast<char *>(r) + contextOffset, sizeof word);
        return m.Owns(r) || word == m.context();
    });
    if (dropped)
        RebuildRecordDirectory(t, accessOffset);
    return dropped;
}

int RemoveSymbols(const SymTable &table, const Membership &m, const NameFilter *names = nullptr) {
    SymTable &t = SYM_EditTable(table);
    return Compact(t.cells, t.count, [&](SymbolRecord *r) {
        return m.OwnsSymbol(r) && (!names || names->Matches(r->name, r->nameLength));
    });
}

void SymbolsChanged() {
    WIN_ChangeSeam().changeWord |= kSymbolsChangedBit;
    SymbolTablesReset();
}

int NameCompareNothing(const char *, const char *, std::size_t) {
    return 0;
}

} // namespace
QVX_REGISTER_RESET(ResetDeleteSeam, QVX_RESET_SUBSYSTEM)

SymResetSeam &SYM_ResetSeam() {
    return g_seam;
}

// ---- name set

std::size_t SYM_NameSetSlots(std::size_t count) {
    for (const SlotSize &s : kSlotSizes)
        if (count < s.below)
            return s.slots;
    if (count < kLargestSlots)
        return kLargestSlots;
    // More names than the largest fixed size holds: a prime of about twice the count, so that every
    // name finds a slot.
    std::size_t n = 2 * count + 1;
    while (!IsPrime(n))
        n += 2;
    return n;
}

SymNameSet::SymNameSet(const SymName *names, int count, std::size_t slots) {
    size_ = slots ? slots : SYM_NameSetSlots(count > 0 ? static_cast<std::size_t>(count) : 0);
    slots_ = static_cast<const SymName **>(HOST_Calloc(size_, sizeof *slots_));
    if (!slots_)
        return;
    for (int i = 0; i < count; ++i) {
        const SymName &name = names[i];
        std::size_t at = SYM_HashBytes(name.text, name.length) % size_;
        std::size_t probes = 0;
        while (slots_[at] && !SameName(*slots_[at], name.text, name.length) && ++probes < size_)
            at = at + 1 == size_ ? 0 : at + 1;
        if (probes == size_)
            return; // full: the caller walks the list instead
        slots_[at] = &name;
    }
    usable_ = true;
}

SymNameSet::~SymNameSet() {
    HOST_Free(slots_);
}

bool SymNameSet::contains(const char *text, std::size_t length) const {
    if (!usable_)
        return false;
    std::size_t at = SYM_HashBytes(text, length) % size_;
    for (std::size_t probes = 0; probes < size_ && slots_[at]; ++probes) {
        if (SameName(*slots_[at], text, length))
            return true;
        at = at + 1 == size_ ? 0 : at + 1;
    }
    return false;
}

// ---- removals

void SYM_RemoveContextSymbols(SymLoadContext *context, const SymName *names, int count) {
    const Membership m(context);
    const NameFilter filter(names, count);
    if (!RemoveSymbols(SYM_AllSymbolsTable(), m, filter.Active() ? &filter : nullptr))
        return;
    SYM_SortAllSymbolsTableOrFail();
    SYM_BuildFunctionTableOrFail();
}

void SYM_RemoveContextLocals(SymLoadContext *context, const SymName *names, int count) {
    const Membership m(context);
    const NameFilter filter(names, count);
    if (RemoveSymbols(SYM_LocalSymbolTable(), m, filter.Active() ? &filter : nullptr))
        SYM_RebuildLocalScopeTable();
}

void SYM_RemoveContextEnumConstants(SymLoadContext *context, const SymName *names, int count) {
    const Membership m(context);
    const NameFilter filter(names, count);
    RemoveSymbols(SYM_EnumConstantTable(), m, filter.Active() ? &filter : nullptr);
}

void SYM_RemoveContextMacros(SymLoadContext *context, const SymName *names, int count) {
    const Membership m(context);
    const NameFilter filter(names, count);
    SymRecordTable &t = SYM_EditRecordTable(SYM_MacroTable());
    Compact(t.cells, t.count, [&](void *r) {
        const auto *macro = static_cast<SymMacroRecord *>(r);
        return (m.Owns(r) || static_cast<void *>(macro->link) == context) &&
               filter.Matches(macro->name, macro->nameLength);
    });
}

void SYM_RemoveContextAttributes(SymLoadContext *context, const std::uint32_t *addresses, int count) {
    const Membership m(context);
    SymRecordTable &t = SYM_EditRecordTable(SYM_AttributeTable());
    const int dropped = Compact(t.cells, t.count, [&](void *r) {
        const auto *a = static_cast<SymAttributeRecord *>(r);
        if (!m.Owns(r) && static_cast<void *>(a->link) != context)
            return false;
        if (!addresses)
            return true;
        return std::find(addresses, addresses + count, a->start) != addresses + count;
    });
    if (dropped) {
        RebuildRecordDirectory(t, offsetof(SymAttributeRecord, access));
        SYM_SortAttributeTable();
    }
}

void SYM_RemoveContextModules(SymLoadContext *context) {
    const Membership m(context);
    if (RemoveSymbols(SYM_ModuleTable(), m))
        SYM_RebuildModuleTable();
}

void SYM_RemoveContextNamedSymbols(SymLoadContext *context) {
    const Membership m(context);
    RemoveSymbols(SYM_NamedSymbolTable(), m);
}

// ---- deletion

namespace {

void RemoveDeclarations(const Membership &m) {
    if (RemoveSymbols(SYM_DeclarationTable(), m))
        SYM_BuildSourcePositionTableOrFail();
}

void RemoveSections(const Membership &m) {
    if (RemoveSymbols(SYM_SectionTable(), m))
        SYM_SortSectionTable();
}

void RemoveSourceFiles(const Membership &m) {
    int count = 0;
    auto **files = const_cast<SymSourceFile **>(SYM_SourceFileTable(&count));
    if (!count)
        return;
    const int kept =
        count - Compact(files, count, [&](SymSourceFile *f) { return m.Owns(f) || f->link == m.context(); });
    SYM_SetSourceFileCount(kept);
    for (int i = 0; i < kept; ++i)
        files[i]->tableIndex = static_cast<std::uint32_t>(i);
}

void RemoveLines(const Membership &m) {
    SymRecordTable &t = SYM_EditRecordTable(SYM_LineTable());
    const int dropped = Compact(t.cells, t.count, [&](void *r) {
        const auto *l = static_cast<SymLineRecord *>(r);
        return m.Owns(l) || (l->sourceFile && (m.Owns(l->sourceFile) || l->sourceFile->link == m.context()));
    });
    if (dropped)
        SYM_SortLineTable(); // the table's own order again: directory and the line chains
}

void RemoveTypes(const Membership &m) {
    SYM_StopTypeSort();
    SymTypeTable &t = SYM_EditTypeTable();
    auto owned = [&](SymTypeRecord *type) { return m.Owns(type) || type->link == m.context(); };
    int named = 0, kept = 0;
    for (int i = 0; i < t.count; ++i) {
        SymTypeRecord *type = t.cells[i];
        if (owned(type))
            continue;
        if (i < t.namedCount)
            ++named;
        t.cells[kept++] = type;
    }
    t.count = kept;
    t.namedCount = named;
    t.cells[kept] = nullptr;
}

void RemoveReferences(const Membership &m) {
    // A reference into the deleted program goes as well: its target is freed with it.
    auto drop = [&](void *r) {
        const auto *ref = static_cast<SymReferenceRecord *>(r);
        return m.Owns(r) || static_cast<void *>(ref->link) == m.context() ||
               (ref->referenced && m.InArena(ref->referenced));
    };
    for (const SymRecordTable *table : {&SYM_ReferenceTable(), &SYM_ReferenceByName()}) {
        SymRecordTable &t = SYM_EditRecordTable(*table);
        Compact(t.cells, t.count, drop);
    }
}

void DestroyAndResort(SymLoadContext *context) {
    SYM_DestroyLoadContext(context);
    SYM_SortContextList();
}

} // namespace

void SYM_DeleteLoadContext(SymLoadContext *context) {
    if (!context)
        return;
    // A generation still running reads the tables on its workers.
    SYM_WaitGenerationThreads();
    const Membership m(context);
    SymbolTablesReset();
    // The derived tables (function, source-position, local-scope, top-level module and named
    // tables) are built again rather than filtered: a generation that ran out of memory half-way
    // may have left them empty for the programs that stay.
    RemoveSymbols(SYM_AllSymbolsTable(), m);
    RemoveSymbols(SYM_DeclarationTable(), m);
    SYM_SortAllSymbolsTableOrFail();
    SYM_BuildFunctionTableOrFail(); // with the source-position table
    RemoveSymbols(SYM_LocalSymbolTable(), m);
    SYM_RebuildLocalScopeTable();
    RemoveSymbols(SYM_EnumConstantTable(), m);
    RemoveSections(m);
    RemoveSourceFiles(m);
    RemoveSymbols(SYM_ModuleTable(), m);
    SYM_RebuildModuleTable();
    RemoveLines(m);
    RemoveOwned(SYM_StackTable(), m, offsetof(SymStackRecord, link), offsetof(SymStackRecord, access));
    RemoveOwned(SYM_FrameRuleTable(), m, offsetof(SymFrameRule, link), offsetof(SymFrameRule, access));
    RemoveOwned(SYM_AttributeTable(), m, offsetof(SymAttributeRecord, link),
                offsetof(SymAttributeRecord, access));
    RemoveOwned(SYM_ImportTable(), m, offsetof(SymImportRecord, link), 0);
    RemoveOwned(SYM_PatchTable(), m, offsetof(SymLoaderRecord, link), 0);
    RemoveOwned(SYM_RelocInfoTable(), m, offsetof(SymLoaderRecord, link), 0);
    RemoveOwned(SYM_LoadMapTable(), m, offsetof(SymLoadRange, link), offsetof(SymLoadRange, access));
    SYM_RebuildNamedSymbolTable();
    RemoveTypes(m);
    RemoveOwned(SYM_MacroTable(), m, offsetof(SymMacroRecord, link), 0);
    RemoveReferences(m);
    SYM_ClearContextTypeDomains(context);
    DestroyAndResort(context);
    if (g_seam.rebuildStickerIndex)
        g_seam.rebuildStickerIndex();
    SYM_StartTypeSort();
    SymbolsChanged();
}

void SYM_DeleteLoadContextByName(const char *name, bool caseSensitive) {
    if (!name || !*name)
        return;
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    for (int i = 0; i < count; ++i) {
        const char *program = contexts[i]->programName;
        if (caseSensitive ? std::strcmp(program, name) == 0 : strcasecmp(program, name) == 0) {
            SYM_DeleteLoadContext(contexts[i]);
            return;
        }
    }
}

void SYM_RemoveUserLoadContext(SymLoadContext *context) {
    if (!context)
        return;
    SYM_WaitGenerationThreads();
    SYM_RemoveContextSymbols(context, nullptr, 0);
    SYM_RemoveContextModules(context);
    SYM_RemoveContextMacros(context, nullptr, 0);
    SYM_RemoveContextAttributes(context, nullptr, 0);
    SYM_RemoveContextNamedSymbols(context);
    // What the shorter removal does not visit must not keep pointers into the area either.
    const Membership m(context);
    if (RemoveSymbols(SYM_LocalSymbolTable(), m))
        SYM_RebuildLocalScopeTable();
    RemoveSymbols(SYM_EnumConstantTable(), m);
    RemoveDeclarations(m);
    RemoveSections(m);
    RemoveSourceFiles(m);
    RemoveLines(m);
    RemoveTypes(m);
    RemoveReferences(m);
    SYM_ClearContextTypeDomains(context);
    DestroyAndResort(context);
    SYM_StartTypeSort();
    SymbolsChanged();
}

// ---- reset

void SYM_ResetSymbolDatabase() {
    // The tables first (joining every worker): they point into the programs' arenas.
    SYM_ClearGeneratedTables();
    SYM_ResetLineSerial();
    if (g_seam.freeTaskTraceStates)
        g_seam.freeTaskTraceStates();
    SymbolTablesReset();
    if (g_seam.closeSourceTextFiles)
        g_seam.closeSourceTextFiles();
    SYM_ClearMergedTables();
    int count = 0;
    for (SymLoadContext **contexts = SYM_Contexts(&count, nullptr); count > 0;
         contexts = SYM_Contexts(&count, nullptr))
        SYM_DestroyLoadContext(contexts[0]);
    SYM_ResetAutoload();

    // The settings the generation takes from the loads, at their values without a program.
    SymLoadSettings &s = SYM_EditLoadSettings();
    s = SymLoadSettings{};
    s.nameCompare = NameCompareNothing;
    s.framePointer = 27;
    s.staticPointer = -1;
    s.thirdRegister = -1;
    s.cfaSwitch = false;
    s.demangleStyle = 1;

    SYM_ResetTypeDomains();
    if (g_seam.resetSourceDirectories)
        g_seam.resetSourceDirectories(false);
    SYM_ResetMarkers();
    SYM_ResetCodeMarkers();
    SYM_ResetFunctionMarkers();
    if (g_seam.dropCoverageReferences)
        g_seam.dropCoverageReferences();
    if (g_seam.clearPendingUserModule)
        g_seam.clearPendingUserModule();
    if (const auto refresh = SYM_GenerationSeam().refreshBookmarks)
        refresh();
    if (g_seam.rebuildStickerIndex)
        g_seam.rebuildStickerIndex();
    if (const auto hook = SYM_GenerationSeam().symbolChangeHook)
        hook();
    SymbolsChanged();
}

void SYM_ResetSymbolSettings() {
    SYM_NameChars() = SymNameChars{};
    FRAME_ResetAnalysisConfig();
    SYM_ResetSymbolDatabase();
    if (g_seam.resetSourceDirectories)
        g_seam.resetSourceDirectories(true);
}

void SYM_FreeAtExit() {
    if (g_seam.closeSourceTextFiles)
        g_seam.closeSourceTextFiles();
}
