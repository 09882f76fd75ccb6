#include "sym/load/dwarf/dwscope.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "sym/db/addrformat.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwlists.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwsubprogram.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/dwarf/dwwalk.h"
#include "sym/load/dwarf/locdecode.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"

using namespace dw;

namespace {

constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr std::uint32_t kTagCatchBlock = 0x25;
constexpr std::uint32_t kTagTryBlock = 0x32;
constexpr std::uint32_t kTagModule = 0x1e;
constexpr std::uint32_t kTagCallSiteParameter = 0x49;
constexpr std::uint32_t kTagGnuCallSiteParameter = 0x410a;
// Far more ranges than any compiler writes for one block; a list that goes on is damaged.
constexpr int kRangeLimit = 0x10000;

// One inlined call's piece, kept until its function's level closes.
struct InlinedPiece {
    std::uint32_t start, end;    // inclusive
    int depth;                   // nesting among the function's inlined calls
    const SymTypeRecord *origin; // the inlined function's type; its declaration names it
};

struct FunctionBuild {
    SymbolRecord *function = nullptr;
    SymbolRecord *lastParameter = nullptr; // where the next parameter is linked in
    std::vector<InlinedPiece> inlined;
};

struct Level {
    int depth; // the scope depth of the children
    DwarfLevelView view;
    int build;                          // index into functions, -1 outside functions
    std::vector<SymbolRecord *> copies; // the inlined calls enclosing the level, innermost last
};

struct ScopeState {
    std::vector<Level> levels;
    std::vector<FunctionBuild> functions;
    // Locals whose type is a variable entry (or still a placeholder for one): named and typed
    // through it once the unit is read.
    std::vector<SymbolRecord *> wrapped;
    // The call-site lists of the load's functions: normal calls, tail calls.
    std::map<const SymbolRecord *, std::pair<DwarfCallSite *, DwarfCallSite *>> calls;
    DwarfScopeCounts counts{};
};
ScopeState g_scope;

const Level &UnitLevel() {
    static const Level unit{
        0, DwarfLevelView{DWARF_LEVEL_UNIT, DWARF_LEVEL_UNIT, nullptr, nullptr, false, 0}, -1, {}};
    return unit;
}

// The level the entry being read lies in: levels whose children are done are closed first.
const Level &Top() {
    const int depth = DWARF_ScopeDepth();
    while (!g_scope.levels.empty() && g_scope.levels.back().depth > depth)
        g_scope.levels.pop_back();
    return g_scope.levels.empty() ? UnitLevel() : g_scope.levels.back();
}

void Push(Level level) {
    Top();
    level.depth = DWARF_ScopeDepth() + 1;
    g_scope.levels.push_back(std::move(level));
}

// The function's inlined calls as the address formatting reads them: from each boundary up to the
// next one the innermost inlined function there (null where none is). Built once the unit is read:
// an abstract instance may follow the calls that inline it.
void FinishFunction(const FunctionBuild &f) {
    if (!f.function || f.inlined.empty())
        return;
    const std::uint32_t base = f.function->start;
    std::vector<std::uint32_t> bounds;
    for (const InlinedPiece &p : f.inlined) {
        if (p.end + 1 == p.start || p.start < base)
            continue;
        bounds.push_back(p.start - base);
        bounds.push_back(p.end - base + 1);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    if (bounds.empty())
        return;
    auto *table = static_cast<SymInlineEntry *>(SYM_Alloc((bounds.size() + 1) * sizeof(SymInlineEntry)));
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const std::uint32_t at = base + bounds[i];
        const SymbolRecord *callee = nullptr;
        int deepest = -1;
        for (const InlinedPiece &p : f.inlined)
            if (p.depth > deepest && at >= p.start && at <= p.end && p.end + 1 != p.start) {
                deepest = p.depth;
                callee = p.origin && p.origin->kind == SYM_TYPE_FUNCTION && p.origin->attributes
                             ? reinterpret_cast<const SymbolRecord *>(p.origin->attributes)
                             : nullptr;
            }
        table[i] = SymInlineEntry{bounds[i], callee};
    }
    table[bounds.size()] = SymInlineEntry{0xFFFFFFFFu, nullptr};
    f.function->inlineTable = table;
}

bool Has(const DwarfAbbrev *abbrev, int attribute) {
    for (const DwarfAttrSpec *spec = abbrev->specs; spec->attr || spec->form; ++spec)
        if (spec->attr == attribute)
            return true;
    return false;
}

// The attribute record keeps the values of earlier entries where an entry has no such attribute.
void ReadAttrs(const DwarfAbbrev *abbrev) {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    a.name = DwarfText{};
    a.location = DwarfLocation{};
    a.entryPc = 0;
    a.callFile = a.callLine = 0;
    DWARF_ReadDieAttributes(abbrev);
}

struct Range {
    std::uint32_t start, end; // inclusive; end = start - 1 when empty
};

bool GhsZeroRule() {
    const ElfLoadOptions &o = ELF_Options();
    return DWARF_Producer().ghsVersion != 0 || o.ghsVersion != 0;
}

// The ranges of a scope DIE, in list order.
std::vector<Range> ScopeRanges(const DwarfAbbrev *abbrev, std::uint32_t offset,
                               const SymbolRecord *function) {
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    std::vector<Range> out;
    if (Has(abbrev, AT_ranges)) {
        const int read = DWARF_ReadEntryRanges(a, offset, 0, 0, [&](std::uint32_t start, std::uint32_t end) {
            if (end > start && out.size() < static_cast<std::size_t>(kRangeLimit))
                out.push_back(Range{start, end - 1});
        });
        if (read == 2)
            DWARF_WarnWrongItem(DWARF_Unit().slot, offset);
        return out;
    }
    if (!Has(abbrev, AT_low_pc) || !Has(abbrev, AT_high_pc) || abbrev->pcPairCount == 0) {
        out.push_back(Range{kNoAddress, kNoAddress - 1});
        return out;
    }
    std::uint32_t low = a.lowPc[0];
    std::uint32_t high = a.highPc[0];
    if (function && GhsZeroRule()) {
        if (low == 0)
            low = function->start;
        if (high == 0)
            high = function->end + 1;
    }
    if (low == kNoAddress)
        out.push_back(Range{kNoAddress, kNoAddress - 1});
    else
        out.push_back(Range{low, std::max(high, low) - 1});
    return out;
}

// A range that continues the one before it joins it.
std::vector<Range> Merge(const std::vector<Range> &ranges) {
    std::vector<Range> out;
    for (const Range &r : ranges) {
        if (!out.empty() && out.back().end + 1 != out.back().start && r.start == out.back().end + 1) {
            out.back().end = r.end;
            continue;
        }
        out.push_back(r);
    }
    return out;
}

SymbolRecord *NewScopeRecord(const Range &r, std::uint16_t kind, std::uint16_t cls, SymbolRecord *parent) {
    const DwarfSubprogramOptions &o = DWARF_SubprogramOptions();
    SymbolRecord templ{};
    templ.start = r.start;
    templ.end = r.end;
    if (r.end + 1 != r.start)
        DWARF_CheckRange(templ.start, &templ.end);
    templ.access = o.access;
    templ.space = o.space;
    templ.kind = kind;
    templ.attributes = cls;
    templ.scope = parent;
    ++g_scope.counts.scopeRecords;
    return SYM_NewLocalBlock(&templ, nullptr);
}

// Lexical, catch and try blocks and inlined calls.
bool ReadScope(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const bool inlinedCall = abbrev->tag == TAG_inlined_subroutine;
    Level child = Top();
    child.view.levelKind = DWARF_LEVEL_PLAIN;
    child.view.buildsParameters = false;
    if (inlinedCall)
        child.view.scopeKind = DWARF_LEVEL_INLINE;
    SymbolRecord *function = child.view.function;
    if (function) {
        if (!DWARF_CurrentModule())
            DWARF_AbandonUnit(offset);
        const std::vector<Range> ranges = Merge(ScopeRanges(abbrev, offset, function));
        SymbolRecord *parent = child.view.scope ? child.view.scope : function->locals;
        SymbolRecord *entry = nullptr, *firstPiece = nullptr;
        SymTypeRecord *origin = inlinedCall && Has(abbrev, AT_abstract_origin)
                                    ? DWARF_TypeAtOffset(a.abstractOriginRef.dieOffset)
                                    : nullptr;
        const bool hasEntryPc = Has(abbrev, AT_entry_pc);
        for (const Range &r : ranges) {
            SymbolRecord *record = nullptr;
            if (!inlinedCall) {
                record = NewScopeRecord(r, DWARF_SCOPE_BLOCK, 65, parent);
            } else {
                // The piece the call enters first is the call's own; the others are its pieces.
                const bool isEntry = Has(abbrev, AT_ranges)
                                         ? (hasEntryPc ? a.entryPc == r.start : &r == &ranges.front())
                                         : true;
                record = NewScopeRecord(r, isEntry ? DWARF_SCOPE_INLINED_ENTRY : DWARF_SCOPE_INLINED_PIECE,
                                        66, parent);
                if (Has(abbrev, AT_call_file) && Has(abbrev, AT_call_line)) {
                    record->loaderWord2 = static_cast<std::uint32_t>(a.callFile);
                    record->firstLine = static_cast<std::uint32_t>(a.callLine);
                }
                record->type = origin;
                g_scope.functions[static_cast<std::size_t>(child.build)].inlined.push_back(
                    InlinedPiece{r.start, r.end, child.view.inlinedDepth, origin});
                if (isEntry && !entry)
                    entry = record;
                if (!firstPiece)
                    firstPiece = record;
            }
            if (!entry && !inlinedCall)
                entry = record;
        }
        // Without any range (an empty list) the scope still exists for its locals.
        if (ranges.empty())
            entry = NewScopeRecord(Range{kNoAddress, kNoAddress - 1},
                                   inlinedCall ? DWARF_SCOPE_INLINED_ENTRY : DWARF_SCOPE_BLOCK,
                                   inlinedCall ? 66 : 65, parent);
        // An entry PC that starts none of the pieces: the locals go to the first one.
        if (!entry)
            entry = firstPiece;
        if (inlinedCall) {
            ++g_scope.counts.inlinedCalls;
            ++child.view.inlinedDepth;
            child.copies.push_back(entry);
        } else {
            ++g_scope.counts.blocks;
        }
        child.view.scope = entry;
    }
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
        Push(std::move(child));
    return false;
}

// Labels: named ones with an address become symbols of their function or unit.
bool ReadLabel(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const Level &level = Top();
    const bool named = a.name.text && a.name.length;
    std::uint32_t address = kNoAddress;
    if (Has(abbrev, AT_location) && (a.location.kind == 0x1040 || a.location.kind == 0x5040))
        address = a.location.value;
    else if (Has(abbrev, AT_low_pc) && abbrev->pcPairCount)
        address = a.lowPc[0];
    SymbolRecord *owner = level.view.function ? level.view.function : DWARF_ScopeOwner();
    const ElfLoadOptions &o = ELF_Options();
    SymModuleRecord *module = DWARF_CurrentModule();
    const bool moduleAtZero = !module || module->head.start == 0;
    const bool dropZero = address == 0 && !moduleAtZero && !o.zeroSym && !o.anySym;
    if (named && owner && address != kNoAddress && !dropZero && !ELF_AddrInFilteredSection(address)) {
        const DwarfSubprogramOptions &so = DWARF_SubprogramOptions();
        SymbolRecord templ{};
        templ.start = address;
        templ.end = address - 1;
        templ.access = so.access;
        templ.space = so.space;
        templ.kind = SYM_KIND_LABEL;
        templ.attributes = level.view.function ? 0x44 : 0x42;
        templ.scope = owner;
        SYM_NewSymbolNamed(&templ, a.name.text, a.name.length);
        ++g_scope.counts.labels;
    }
    (void)offset;
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN) {
        Level child = level;
        child.view.levelKind = DWARF_LEVEL_PLAIN;
        child.view.buildsParameters = false;
        Push(std::move(child));
    }
    return false;
}

// A module: with DW_AT_specification it renames the current module ("X_" in front of its name).
bool ReadModule(const DwarfAbbrev *abbrev, std::uint32_t) {
    ReadAttrs(abbrev);
    if (Has(abbrev, AT_specification)) {
        if (SymModuleRecord *module = DWARF_CurrentModule()) {
            std::string name = "X_";
            if (module->head.name)
                name.append(module->head.name, module->head.nameLength);
            const char *copy = nullptr;
            SYM_AddBytes(&copy, name.data(), name.size());
            module->head.name = copy;
            module->head.nameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), 0xFFFF));
        }
    }
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
        DWARF_OpenPlainLevel(DWARF_LEVEL_PLAIN, DWARF_LEVEL_PLAIN);
    return false;
}

void ReadCallAttrs(const DwarfAbbrev *abbrev) {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    a.callTarget = {};
    a.callValue = {};
    a.lowPc[0] = 0;
    ReadAttrs(abbrev);
}

// A call site of a function: the record linked in front of the function's normal or tail-call list.
bool ReadCallSite(const DwarfAbbrev *abbrev, std::uint32_t) {
    ReadCallAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const Level &level = Top();
    const bool hasReturn = Has(abbrev, AT_call_return_pc) || Has(abbrev, AT_low_pc);
    const bool keep = level.view.function && hasReturn && !ELF_Options().noCallInfo;
    if (!keep) {
        if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
            DWARF_SkipChildren();
        return true;
    }
    const std::uint32_t returnAddress = a.lowPc[0];
    const bool tail = Has(abbrev, AT_call_tail_call) || Has(abbrev, AT_GNU_tail_call);
    std::uint8_t targetKind = DWARF_CALL_TARGET_NONE;
    const void *target = nullptr;
    std::uint32_t targetLength = 0;
    if (Has(abbrev, AT_call_origin) || Has(abbrev, AT_abstract_origin)) {
        targetKind = DWARF_CALL_TARGET_ORIGIN;
        target = DWARF_TypeAtOffset(a.abstractOriginRef.dieOffset);
    } else if (a.callTarget.bytes && a.callTarget.length) {
        targetKind = DWARF_CALL_TARGET_EXPRESSION;
        target = SYM_CopyBytes(a.callTarget.bytes, a.callTarget.length);
        targetLength = a.callTarget.length;
    }
    std::vector<DwarfCallSiteParameter> parameters;
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN) {
        std::uint32_t at = 0;
        while (const DwarfAbbrev *child = DWARF_NextChild(&at)) {
            ReadCallAttrs(child);
            if (child->attrMask2 & DWARF_MASK2_CHILDREN)
                DWARF_SkipChildren();
            if (child->tag != kTagCallSiteParameter && child->tag != kTagGnuCallSiteParameter)
                continue;
            const DwarfDieAttrs &c = DWARF_DieAttrs();
            if (!Has(child, AT_location) || c.location.kind == 0 || !c.callValue.bytes ||
                parameters.size() >= 255)
                continue;
            DwarfCallSiteParameter p{};
            p.flags = 0x80000000u;
            if (c.location.kind == DWARF_LOC_REGISTER) {
                if (c.location.value == DWARF_LOC_PROGRAM)
                    continue; // a register the caller cannot name
                p.location = static_cast<std::uint32_t>(c.location.reg);
            } else if (c.location.kind == DWARF_LOC_REGISTER_OFFSET) {
                p.location = c.location.value;
                p.flags |= 0x1;
            } else {
                DWARF_WarnWrongLocDesc(DWARF_Unit().slot, at);
                continue;
            }
            p.value = static_cast<const std::uint8_t *>(SYM_CopyBytes(c.callValue.bytes, c.callValue.length));
            p.valueLength = c.callValue.length;
            parameters.push_back(p);
        }
    }
    const std::size_t size = offsetof(DwarfCallSite, parameters) +
                             std::max<std::size_t>(parameters.size(), 1) * sizeof(DwarfCallSiteParameter);
    auto *site = static_cast<DwarfCallSite *>(SYM_Alloc(size));
    std::memset(static_cast<void *>(site), 0, size);
    site->returnAddress = returnAddress;
    site->target = target;
    site->targetLength = targetLength;
    site->targetKind = targetKind;
    site->parameterCount = static_cast<std::uint8_t>(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i)
        site->parameters[i] = parameters[i];
    auto &lists = g_scope.calls[level.view.function];
    DwarfCallSite *&head = tail ? lists.second : lists.first;
    site->previous = head;
    head = site;
    ++g_scope.counts.callSites;
    return true;
}

bool SkipWithChildren(const DwarfAbbrev *abbrev, std::uint32_t) {
    DWARF_ReadDieAttributes(abbrev);
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
        DWARF_SkipChildren();
    return true;
}

constexpr std::uint8_t kTypeWrapper = 31;
constexpr std::uint8_t kTypePlaceholder = 15;

// Locals whose type was not complete (or not read yet) when they were: named, typed and sized
// once the unit is read.
void NoteWrapped(SymbolRecord *local) {
    const bool unsized = (local->attributes & 0x60) && local->end + 1 == local->start;
    if (unsized ||
        (local->type && (local->type->kind == kTypeWrapper || local->type->kind == kTypePlaceholder)))
        g_scope.wrapped.push_back(local);
}

// A nameless local takes the name of the first variable entry that has one; its type becomes the
// entry's target.
void Unwrap(SymbolRecord *local) {
    SymTypeRecord *type = local->type;
    for (int step = 0; type && type->kind == kTypeWrapper && step < 30; ++step) {
        if (local->nameLength == 0 && type->nameLength) {
            local->name = type->name;
            local->nameLength = type->nameLength;
        }
        type = static_cast<SymTypeRecord *>(type->data);
    }
    if (type && type->kind != kTypeWrapper)
        local->type = type;
    if ((local->attributes & 0x60) && local->end + 1 == local->start && local->type) {
        SYM_CompleteTypeSizeDeep(local->type);
        if (local->type->size > 0)
            local->end = local->start + static_cast<std::uint32_t>(local->type->size) - 1;
    }
}

std::vector<SymbolRecord *> Targets(const Level &level, bool parameter) {
    std::vector<SymbolRecord *> out;
    if (parameter && level.view.buildsParameters)
        return out;
    out.push_back(level.view.scope);
    // The innermost scope is already the innermost inlined call when the local lies right in it.
    for (auto it = level.copies.rbegin(); it != level.copies.rend(); ++it)
        if (*it != level.view.scope)
            out.push_back(*it);
    return out;
}

} // namespace

DwarfLevelView DWARF_CurrentLevel() {
    return Top().view;
}

void DWARF_OpenFunctionLevel(SymbolRecord *function, std::uint8_t kind) {
    Top();
    Level level{};
    level.view.levelKind = kind;
    level.view.scopeKind = kind;
    level.view.function = function;
    level.view.scope = function ? function->locals : nullptr;
    level.view.buildsParameters = function != nullptr;
    level.build = -1;
    if (function) {
        FunctionBuild build;
        build.function = function;
        build.lastParameter = function->locals;
        g_scope.functions.push_back(std::move(build));
        level.build = static_cast<int>(g_scope.functions.size() - 1);
    }
    Push(std::move(level));
}

void DWARF_OpenPlainLevel(std::uint8_t levelKind, std::uint8_t scopeKind) {
    Level level = Top();
    level.view.levelKind = levelKind;
    level.view.scopeKind = scopeKind;
    level.view.buildsParameters = false;
    Push(std::move(level));
}

SymbolRecord *DWARF_EnterLocal(const SymbolRecord &templ, const char *name, std::size_t length,
                               bool parameter) {
    const Level &level = Top();
    if (!level.view.function)
        return nullptr;
    SymbolRecord *first = nullptr;
    if (parameter && level.view.buildsParameters && level.build >= 0) {
        FunctionBuild &f = g_scope.functions[static_cast<std::size_t>(level.build)];
        SymbolRecord t = templ;
        t.scope = level.view.scope;
        first = SYM_NewLocalNamedAfter(&t, name, length, f.lastParameter);
        f.lastParameter = first;
        NoteWrapped(first);
        ++g_scope.counts.locals;
        return first;
    }
    for (SymbolRecord *scope : Targets(level, parameter)) {
        SymbolRecord t = templ;
        t.scope = scope ? scope : level.view.function->locals;
        SymbolRecord *record = SYM_NewLocalNamed(&t, name, length);
        NoteWrapped(record);
        if (!first)
            first = record;
        ++g_scope.counts.locals;
    }
    return first;
}

SymbolRecord *DWARF_EnterLocalConstant(const SymbolRecord &templ, const char *name, std::size_t length,
                                       const std::uint8_t *value, std::uint32_t valueLength) {
    const Level &level = Top();
    if (!level.view.function)
        return nullptr;
    SymbolRecord *first = nullptr;
    std::vector<std::uint8_t> bytes(SYM_VALUE_OFFSET + valueLength + 8, 0);
    auto *t = reinterpret_cast<SymValueRecord *>(bytes.data());
    for (SymbolRecord *scope : Targets(level, false)) {
        std::memcpy(&t->head, &templ, sizeof(SymbolRecord));
        t->head.scope = scope ? scope : level.view.function->locals;
        std::memcpy(t->value, value, valueLength);
        SymValueRecord *record = SYM_NewLocalValueNamed(t, name, length, valueLength, nullptr);
        NoteWrapped(&record->head);
        if (!first)
            first = &record->head;
        ++g_scope.counts.locals;
    }
    return first;
}

bool DWARF_FunctionHasInlinedCode(const SymbolRecord *function) {
    return function && function->inlineTable;
}

const DwarfCallSite *DWARF_CallSites(const SymbolRecord *function, bool tailCalls) {
    const auto it = g_scope.calls.find(function);
    if (it == g_scope.calls.end())
        return nullptr;
    return tailCalls ? it->second.second : it->second.first;
}

DwarfScopeCounts &DWARF_ScopeCounts() {
    return g_scope.counts;
}

void DWARF_BeginScopeLoad() {
    g_scope.calls.clear();
}

void DWARF_ResetScopeWalk() {
    for (const FunctionBuild &f : g_scope.functions)
        FinishFunction(f);
    for (SymbolRecord *local : g_scope.wrapped)
        Unwrap(local);
    g_scope.wrapped.clear();
    g_scope.levels.clear();
    g_scope.functions.clear();
}

bool DWARF_ReadAddrTableEntry(std::uint64_t index, std::uint32_t *out) {
    DwarfListSection section;
    section.data = ELF_SectionBuffer(ELF_SLOT_DEBUG_ADDR, &section.size);
    section.bigEndian = DWARF_Stream().swap;
    DwarfAddressTable table;
    table.section = &section;
    table.base = static_cast<std::uint32_t>(DWARF_DieAttrs().addrBase);
    return DWARF_ReadAddrEntry(table, index, out);
}

void DWARF_InstallScopeHandlers() {
    g_scope = ScopeState{};
    for (std::uint32_t tag : {std::uint32_t{TAG_lexical_block}, kTagCatchBlock, kTagTryBlock,
                              std::uint32_t{TAG_inlined_subroutine}})
        DWARF_SetTagHandler(tag, ReadScope);
    DWARF_SetTagHandler(TAG_label, ReadLabel);
    DWARF_SetTagHandler(kTagModule, ReadModule);
    // The abbreviation reader files the GNU call-site tag under the standard one.
    DWARF_SetTagHandler(TAG_call_site, ReadCallSite);
    // DWARF procedures are only reached through the expressions that call them.
    DWARF_SetTagHandler(TAG_dwarf_procedure, SkipWithChildren);
}
