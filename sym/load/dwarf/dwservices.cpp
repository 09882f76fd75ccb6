#include "sym/load/dwarf/dwservices.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/extrarec.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"

namespace {
constexpr std::uint32_t kHashSize = 100003;
constexpr std::uint32_t kRangeLimit = 0x1000000;
constexpr std::uint8_t kNodeState = 0xFF;

// The offset map keeps one entry per 64 offsets and expands a bucket into nodes of four only where
// two of its offsets are used, so that a large section costs little.
struct MapNode;
struct MapEntry {
    std::uint8_t state = 0;
    SymTypeRecord *value = nullptr;
    MapNode *node = nullptr;
};
struct MapNode {
    MapEntry child[4];
};

struct SignatureEntry {
    std::uint32_t low, high;
    SymTypeRecord *type;
};

struct ScopeLevel {
    SymbolRecord *owner;
    std::uint32_t pendingMark; // pending children when the level was entered
};

struct ServiceState {
    std::uint32_t capacity = 0;
    std::vector<MapEntry> buckets;
    std::deque<MapNode> nodes;
    std::uint32_t highestPlaceholder = 0;
    std::vector<SignatureEntry> signatures;
    std::uint32_t signatureProbe = 0;
    std::vector<SymModuleRecord *> modules;
    std::uint32_t moduleProbe = 0;
    SymModuleRecord *currentModule = nullptr;
    int depth = 0;
    ScopeLevel levels[kDwarfMaxScopeDepth + 2]{};
    std::vector<SymbolRecord *> pending;
    SymTypeRecord *unknown = nullptr; // when the domain has none
    SymLoadContext *unknownContext = nullptr;
};
ServiceState g_svc;

void ResetServices() {
    g_svc.~ServiceState();
    new (&g_svc) ServiceState();
}

const ElfSectionSlot *CurrentSlot() {
    const ElfSectionSlot *slot = DWARF_Unit().slot;
    return slot ? slot : ELF_Slot(ELF_SLOT_DEBUG_INFO);
}

void Warn() {
    DWARF_WarnWrongItem(CurrentSlot(), DWARF_Stream().pos);
}

std::uint32_t HashText(const char *name, std::size_t length) {
    return SYM_HashBytes(name, length);
}
} // namespace
QVX_REGISTER_RESET(ResetServices, QVX_RESET_SUBSYSTEM)

void DWARF_InitOffsetMap(std::uint32_t capacity) {
    g_svc.buckets.clear();
    g_svc.nodes.clear();
    g_svc.highestPlaceholder = 0;
    g_svc.capacity = capacity;
    try {
        g_svc.buckets.assign((std::size_t(capacity) + 63) / 64, MapEntry{});
    } catch (const std::bad_alloc &) {
        LOAD_RaiseOutOfMemory();
    }
}

void DWARF_BeginDiePass(std::uint32_t capacity) {
    g_svc.currentModule = nullptr;
    g_svc.depth = 0;
    g_svc.pending.clear();
    DWARF_FreeDieTables();
    if (!ELF_SectionInfo().splitUnitMode)
        g_svc.modules.assign(kHashSize, nullptr);
    DWARF_InitOffsetMap(capacity);
    DWARF_SelectTypeDomain(1, nullptr);
}

void DWARF_FreeDieTables() {
    std::vector<SignatureEntry>().swap(g_svc.signatures);
    g_svc.buckets.clear();
    g_svc.nodes.clear();
    g_svc.unknown = nullptr;
    g_svc.unknownContext = nullptr;
}

SymTypeRecord **DWARF_OffsetMapSlot(std::uint32_t offset) {
    if (offset >= g_svc.capacity) {
        Warn();
        offset = 0;
        if (g_svc.buckets.empty())
            DWARF_InitOffsetMap(1);
    }
    const std::uint8_t key = 0x40 | (offset & 63);
    MapEntry *entry = &g_svc.buckets[offset >> 6];
    for (int shift = 4;; shift -= 2) {
        if (entry->state == 0) {
            entry->state = key;
            entry->value = nullptr;
            return &entry->value;
        }
        if (entry->state == key)
            return &entry->value;
        if (entry->state != kNodeState) {
            // Two offsets share the entry: move the one there into a node one level down. Six key
            // bits over three levels: at the last level two keys cannot meet.
            MapNode &node = g_svc.nodes.emplace_back();
            node.child[(entry->state >> shift) & 3] = MapEntry{entry->state, entry->value, nullptr};
            entry->state = kNodeState;
            entry->value = nullptr;
            entry->node = &node;
        }
        entry = &entry->node->child[(key >> shift) & 3];
    }
}

SymTypeRecord *DWARF_UnknownType() {
    if (SymTypeDomain *domain = SYM_CurrentTypeDomain())
        if (domain->baseTypes[38])
            return domain->baseTypes[38];
    if (!g_svc.unknown || g_svc.unknownContext != SYM_CurrentContext()) {
        SymTypeRecord t{};
        t.kind = SYM_TYPE_VOID;
        g_svc.unknown = SYM_NewTypeRecordNamed(&t, "UNKNOWN", 7);
        g_svc.unknownContext = SYM_CurrentContext();
    }
    return g_svc.unknown;
}

SymTypeRecord *DWARF_TypeAtOffset(std::int64_t offset) {
    if (offset < 0) {
        Warn();
        return DWARF_UnknownType();
    }
    if (offset == 0)
        return DWARF_UnknownType();
    SymTypeRecord **slot = DWARF_OffsetMapSlot(static_cast<std::uint32_t>(offset));
    if (*slot)
        return *slot;
    SymTypeRecord t{};
    t.kind = SYM_TYPE_PLACEHOLDER;
    t.count = static_cast<std::uintptr_t>(offset);
    *slot = SymNewTypeRecord(&t);
    if (static_cast<std::uint64_t>(offset) + 1 > g_svc.highestPlaceholder)
        g_svc.highestPlaceholder = static_cast<std::uint32_t>(offset + 1);
    return *slot;
}

std::uint32_t DWARF_HighestPlaceholder() {
    return g_svc.highestPlaceholder;
}

void DWARF_InitSignatureTable() {
    if (!g_svc.signatures.empty())
        return;
    try {
        g_svc.signatures.assign(kHashSize, SignatureEntry{});
    } catch (const std::bad_alloc &) {
        LOAD_RaiseOutOfMemory();
    }
}

SymTypeRecord *DWARF_TypeBySignature(std::uint32_t low, std::uint32_t high) {
    DWARF_InitSignatureTable();
    std::uint32_t probe = (low ^ high) % kHashSize;
    for (std::uint32_t n = 0; n < kHashSize; ++n) {
        const SignatureEntry &e = g_svc.signatures[probe];
        if (!e.type) {
            g_svc.signatureProbe = probe;
            return nullptr;
        }
        if (e.low == low && e.high == high)
            return e.type;
        probe = (probe + 1) % kHashSize;
    }
    // Every entry taken: the next insertion has no place.
    g_svc.signatureProbe = kHashSize;
    LOAD_Warning("#load_hashovr");
    return nullptr;
}

void DWARF_AddSignature(std::uint32_t low, std::uint32_t high, SymTypeRecord *type) {
    if (g_svc.signatureProbe >= g_svc.signatures.size())
        return;
    g_svc.signatures[g_svc.signatureProbe] = SignatureEntry{low, high, type};
}

SymTypeRecord *DWARF_MakePointerType(SymTypeRecord *target) {
    SymTypeRecord t{};
    t.kind = SYM_TYPE_POINTER;
    t.size = DWARF_Unit().addressSize == 8 ? 8 : 4;
    t.data = target;
    return SymNewTypeRecord(&t);
}

SymModuleRecord *DWARF_FindModuleByName(const char *name, std::size_t length) {
    const std::uint32_t size = static_cast<std::uint32_t>(g_svc.modules.size());
    if (size == 0) {
        LOAD_Warning("#load_hashovr");
        return nullptr;
    }
    std::uint32_t probe = HashText(name, length) % size;
    for (std::uint32_t n = 0; n + 1 < size; ++n) {
        SymModuleRecord *m = g_svc.modules[probe];
        if (!m) {
            g_svc.moduleProbe = probe;
            return nullptr;
        }
        if (m->head.nameLength == length && std::memcmp(m->head.name, name, length) == 0)
            return m;
        probe = (probe + 1) % size;
    }
    g_svc.moduleProbe = size;
    LOAD_Warning("#load_hashovr");
    return nullptr;
}

void DWARF_InsertModule(SymModuleRecord *module) {
    if (g_svc.moduleProbe < g_svc.modules.size() && !g_svc.modules[g_svc.moduleProbe])
        g_svc.modules[g_svc.moduleProbe] = module;
}

void DWARF_SetCurrentModule(SymModuleRecord *module) {
    g_svc.currentModule = module;
}

SymModuleRecord *DWARF_CurrentModule() {
    return g_svc.currentModule;
}

int DWARF_ScopeDepth() {
    return g_svc.depth;
}

void DWARF_SetScopeDepth(int depth) {
    g_svc.depth = depth;
    if (depth <= 0)
        g_svc.pending.clear();
}

void DWARF_PushScope(SymbolRecord *owner) {
    if (g_svc.depth < 0 || g_svc.depth > kDwarfMaxScopeDepth)
        return;
    g_svc.levels[g_svc.depth] = ScopeLevel{owner, static_cast<std::uint32_t>(g_svc.pending.size())};
}

SymbolRecord *DWARF_ScopeOwner() {
    for (int d = std::min(g_svc.depth, kDwarfMaxScopeDepth); d >= 0; --d)
        if (g_svc.levels[d].owner)
            return g_svc.levels[d].owner;
    return g_svc.currentModule ? &g_svc.currentModule->head : nullptr;
}

void DWARF_AddPendingChild(SymbolRecord *child) {
    g_svc.pending.push_back(child);
}

int DWARF_PopScope() {
    --g_svc.depth;
    if (g_svc.depth < 0)
        return -1;
    if (g_svc.depth > kDwarfMaxScopeDepth)
        return g_svc.depth;
    ScopeLevel &level = g_svc.levels[g_svc.depth];
    if (level.pendingMark < g_svc.pending.size()) {
        // The children of the closed level become the owner's null-terminated list.
        const std::size_t n = g_svc.pending.size() - level.pendingMark;
        auto **list = static_cast<SymbolRecord **>(SYM_Alloc((n + 1) * sizeof(SymbolRecord *)));
        std::memcpy(list, g_svc.pending.data() + level.pendingMark, n * sizeof(SymbolRecord *));
        list[n] = nullptr;
        if (level.owner && (level.owner->kind & SYM_KIND_SCOPE))
            level.owner->inlineTable = list;
        g_svc.pending.resize(level.pendingMark);
    }
    level.owner = nullptr;
    return g_svc.depth;
}

bool DWARF_CheckRange(std::uint32_t start, std::uint32_t *end) {
    if (*end + 1 == start)
        return true;
    if (*end - start >= kRangeLimit) {
        *end = start - 1;
        Warn();
        return false;
    }
    return true;
}

SymFunctionRecord *DWARF_CreateFunction(const SymbolRecord &scopeTemplate, const DwarfNames &names,
                                        int nameChoice, std::uint32_t attributeFlags,
                                        SymTypeRecord *functionType) {
    const char *name = "";
    std::size_t length = 0;
    if (nameChoice & 2) {
        name = names.first;
        length = names.firstLength;
    } else if (nameChoice & 1) {
        name = names.second;
        length = names.secondLength;
    }
    SymbolRecord templ = scopeTemplate;
    DWARF_CheckRange(templ.start, &templ.end);
    SymModuleRecord *module = g_svc.currentModule;
    if (module && templ.end + 1 != templ.start && templ.end > module->endHint)
        module->endHint = templ.end;
    templ.kind = SYM_KIND_FUNCTION;
    templ.scope = module ? &module->head : nullptr;
    templ.type = functionType;
    SymFunctionRecord *function = SYM_NewFunctionNamed(&templ, name, length);
    if (functionType && functionType->kind == SYM_TYPE_FUNCTION && (functionType->flags & 0x40))
        function->function.prototypeMarks[0] = function->function.prototypeMarks[1] = 1;
    if ((attributeFlags & 0x60) == 0x60)
        function->function.visibilityMarks[0] = function->function.visibilityMarks[1] = 1;
    else if (attributeFlags & 0x80)
        function->function.visibilityMarks[1] = 1;
    SymbolRecord scope{};
    scope.start = templ.start;
    scope.end = templ.end;
    scope.access = templ.access;
    scope.space = templ.space;
    scope.kind = SYM_KIND_SCOPE;
    scope.attributes = 0x41;
    scope.scope = &function->head;
    function->head.locals = SYM_NewLocalBlock(&scope, nullptr);
    return function;
}

SymbolRecord *DWARF_CreateBlock(std::uint32_t start, std::uint32_t end, std::uint32_t access,
                                std::uint32_t space) {
    DWARF_CheckRange(start, &end);
    SymbolRecord templ{};
    templ.start = start;
    templ.end = end;
    templ.access = access;
    templ.space = space;
    templ.kind = SYM_KIND_SCOPE;
    templ.scope = DWARF_ScopeOwner();
    return SYM_NewLocalBlock(&templ, nullptr);
}

DwarfMacroParts DWARF_SplitMacro(const char *text, std::size_t length) {
    std::size_t i = 0;
    int parens = 0;
    for (; i < length; ++i) {
        const char c = text[i];
        if (c == '(')
            ++parens;
        else if (c == ')' && parens > 0)
            --parens;
        else if ((c == ' ' || c == '\t') && parens == 0)
            break;
    }
    DwarfMacroParts parts{i, i};
    while (parts.bodyStart < length && (text[parts.bodyStart] == ' ' || text[parts.bodyStart] == '\t'))
        ++parts.bodyStart;
    return parts;
}

SymMacroRecord *DWARF_CreateMacro(const char *text, std::size_t length) {
    const DwarfMacroParts parts = DWARF_SplitMacro(text, length);
    const char *body = nullptr;
    SYM_AddBytes(&body, text + parts.bodyStart, length - parts.bodyStart);
    return SYM_AddMacro(text, parts.nameLength, body, static_cast<std::uint32_t>(length - parts.bodyStart));
}

bool DWARF_BuildTemplateName(std::string *result, const SymTemplateParam *params, int count, const char *base,
                             std::size_t length, bool allowUnknown) {
    constexpr std::size_t kLongest = 0x7FFF;
    if (count < 1 || (length >= 3 && std::memcmp(base, "__N", 3) == 0))
        return false;
    std::string name(base, length);
    name += '<';
    for (int i = 0; i < count; ++i) {
        const SymTemplateParam &p = params[i];
        if (i)
            name += ", ";
        if (!p.type) {
            name += '?';
        } else if (p.value) {
            char text[SYM_CONSTANT_TEXT];
            const int n = SYM_FormatConstantValue(text, p.type, p.value);
            name.append(text, static_cast<std::size_t>(std::max(n, 0)));
        } else {
            int n = 0;
            const char *typeName = SYM_GetName(p.type, &n, false);
            const std::string_view text(typeName, static_cast<std::size_t>(std::max(n, 0)));
            if (!allowUnknown && text.find('?') != std::string_view::npos)
                return false;
            name += text;
        }
        if (name.size() > kLongest)
            return false;
    }
    name += '>';
    if (name.size() > kLongest)
        return false;
    *result = std::move(name);
    return true;
}
