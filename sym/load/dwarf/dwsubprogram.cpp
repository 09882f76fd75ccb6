#include "sym/load/dwarf/dwsubprogram.h"

#include <cstring>
#include <functional>

#include "host/zrtl/resetreg.h"
#include "sym/db/extrarec.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwlabels.h"
#include "sym/load/dwarf/dwlists.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/dwarf/dwscope.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/dwarf/locconvert.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"

namespace {

constexpr std::uint32_t kNoFrameRegister = 87;
constexpr std::uint32_t kClosingFrameWord = 0x40000;
constexpr std::uint8_t kTypePlaceholder = 15;
constexpr std::uint8_t kTypeFlagInline = 0x80;

struct SubprogramState {
    DwarfMethodNames names;
    DwarfSubprogramOptions options;
    std::uint32_t inlineCounter = 0;
    SymStackRecord *lastFrameRecord = nullptr;
};
SubprogramState g_sub;

void ResetSubprogramReader() {
    const DwarfSubprogramOptions options = g_sub.options;
    g_sub = SubprogramState{};
    g_sub.options = options;
}

bool Has(const DwarfAbbrev *abbrev, int attribute) {
    for (const DwarfAttrSpec *spec = abbrev->specs; spec->attr || spec->form; ++spec)
        if (spec->attr == attribute)
            return true;
    return false;
}

std::uint32_t Read32(const std::uint8_t *p, bool bigEndian) {
    return bigEndian
               ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
               : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}

void AddFrameRecord(std::uint32_t start, std::int32_t offset, std::uint32_t rule) {
    const DwarfSubprogramOptions &o = g_sub.options;
    if (g_sub.lastFrameRecord && g_sub.lastFrameRecord->start == start) {
        g_sub.lastFrameRecord->offset = offset;
        g_sub.lastFrameRecord->rule = rule;
        return;
    }
    SymStackRecord templ{};
    templ.start = start;
    templ.access = o.access;
    templ.space = o.space;
    templ.offset = offset;
    templ.rule = rule;
    g_sub.lastFrameRecord = SYM_AddStackRecord(&templ);
}

// The frame base an expression of a list entry names: false for an operation the frame base cannot
// have, or operations that do not end exactly at the expression's end.
bool DecodeFrameBase(const std::uint8_t *p, const std::uint8_t *end, std::uint32_t *reg, std::int64_t *value,
                     bool *outOfTable) {
    *reg = kNoFrameRegister;
    *value = 0;
    auto uleb = [&](std::uint64_t *out) {
        int n = 0;
        if (p >= end)
            return false;
        *out = DWARF_DecodeUleb(p, &n);
        if (n <= 0 || p + n > end)
            return false;
        p += n;
        return true;
    };
    auto sleb = [&](std::int64_t *out) {
        int n = 0;
        if (p >= end)
            return false;
        *out = DWARF_DecodeSleb(p, &n);
        if (n <= 0 || p + n > end)
            return false;
        p += n;
        return true;
    };
    const bool big = DWARF_Stream().swap;
    while (p < end) {
        const std::uint8_t op = *p++;
        std::uint64_t u = 0;
        std::int64_t s = 0;
        if (op == 0x03) { // addr
            if (end - p < 4)
                return false;
            *value = Read32(p, big);
            p += 4;
        } else if (op == 0x06 || op == 0x96) { // deref, nop
        } else if (op == 0x23) {               // plus_uconst
            if (!uleb(&u))
                return false;
            *value = static_cast<std::int64_t>(u);
        } else if (op >= 0x50 && op <= 0x6f) {
            *reg = op - 0x50;
            *value = 0;
        } else if (op == 0x90) {
            if (!uleb(&u))
                return false;
            *reg = static_cast<std::uint32_t>(u);
            *value = 0;
        } else if (op >= 0x70 && op <= 0x8f) {
            if (!sleb(&s))
                return false;
            *reg = op - 0x70;
            *value = s;
        } else if (op == 0x92) {
            if (!uleb(&u) || !sleb(&s))
                return false;
            *reg = static_cast<std::uint32_t>(u);
            *value = s;
        } else if (op == 0xa1 || op == 0xfb) { // addrx, GNU_addr_index
            if (!uleb(&u))
                return false;
            std::uint32_t size = 0;
            const std::uint8_t *addr = ELF_SectionBuffer(ELF_SLOT_DEBUG_ADDR, &size);
            const std::uint64_t at = DWARF_DieAttrs().addrBase + u * 4;
            if (!addr || at + 4 > size) {
                *outOfTable = true;
                return false;
            }
            *value = Read32(addr + at, big);
        } else {
            return false;
        }
    }
    return p == end;
}

SymTypeRecord *NewFunctionType(SymTypeRecord *returnType) {
    SymTypeRecord t{};
    t.kind = SYM_TYPE_FUNCTION;
    t.data = returnType;
    return SymNewTypeRecord(&t);
}

// The function type of the DIE, registered at its offset: a placeholder that earlier references
// hold is turned into the function type in place so that they see it too.
SymTypeRecord *MakeFunctionType(std::uint32_t dieOffset, SymTypeRecord *returnType) {
    SymTypeRecord **slot = DWARF_OffsetMapSlot(dieOffset);
    if (*slot && (*slot)->kind == kTypePlaceholder) {
        (*slot)->kind = SYM_TYPE_FUNCTION;
        (*slot)->data = returnType;
        (*slot)->count = 0;
        return *slot;
    }
    SymTypeRecord *type = NewFunctionType(returnType);
    *slot = type;
    return type;
}

SymTypeRecord *ReturnTypeOf(const DwarfAbbrev *abbrev, const DwarfDieAttrs &a) {
    if (Has(abbrev, dw::AT_specification) && a.specificationRef.dieOffset) {
        SymTypeRecord *declared = DWARF_TypeAtOffset(a.specificationRef.dieOffset);
        if (declared && declared->kind == SYM_TYPE_FUNCTION)
            return static_cast<SymTypeRecord *>(declared->data);
    }
    if (Has(abbrev, dw::AT_abstract_origin) && a.abstractOriginRef.dieOffset && !Has(abbrev, dw::AT_type)) {
        SymTypeRecord *origin = DWARF_TypeAtOffset(a.abstractOriginRef.dieOffset);
        if (origin && origin->kind == SYM_TYPE_FUNCTION)
            return static_cast<SymTypeRecord *>(origin->data);
    }
    if (Has(abbrev, dw::AT_type) && a.typeRef.dieOffset)
        return DWARF_TypeAtOffset(a.typeRef.dieOffset);
    return DWARF_UnknownType();
}

struct Range {
    std::uint32_t start, end; // end exclusive
};

// The code ranges of the DIE in order; false when its range list cannot be read.
bool CollectRanges(const DwarfAbbrev *abbrev, const DwarfDieAttrs &a, std::uint32_t dieOffset, Range *out,
                   int *count, int capacity) {
    *count = 0;
    if (!Has(abbrev, dw::AT_ranges)) {
        for (int i = 0; i < abbrev->pcPairCount && i < 10 && *count < capacity; ++i) {
            const std::uint32_t start = a.lowPc[i];
            const std::uint32_t end = a.highPc[i] ? a.highPc[i] : start;
            out[(*count)++] = Range{start, end};
        }
        return true;
    }
    return DWARF_ReadEntryRanges(a, dieOffset, g_sub.options.access, g_sub.options.space,
                                 [&](std::uint32_t start, std::uint32_t end) {
                                     if (*count < capacity)
                                         out[(*count)++] = Range{start, end};
                                 }) != 0;
}

void SetMethodNames(const char *display, std::size_t displayLength, const char *linkage,
                    std::size_t linkageLength, SymTypeRecord *type) {
    DwarfMethodNames &m = g_sub.names;
    m.display = display;
    m.displayLength = static_cast<std::uint16_t>(displayLength > 0xffff ? 0xffff : displayLength);
    m.linkage = linkage;
    m.linkageLength = static_cast<std::uint16_t>(linkageLength > 0xffff ? 0xffff : linkageLength);
    m.functionType = type;
}

bool WalkerHandler(const DwarfAbbrev *abbrev, std::uint32_t dieOffset) {
    if (DWARF_ReadSubprogram(abbrev, dieOffset, nullptr, 0) != 0)
        DWARF_AbandonUnit(dieOffset);
    return false;
}

} // namespace

QVX_REGISTER_RESET(ResetSubprogramReader, QVX_RESET_SUBSYSTEM)

DwarfMethodNames &DWARF_MethodNames() {
    return g_sub.names;
}

DwarfSubprogramOptions &DWARF_SubprogramOptions() {
    return g_sub.options;
}

std::uint32_t DWARF_FrameBaseRegisterWord(std::uint32_t reg) {
    return reg >= 32 ? 0x10057u : (reg | 0x10000u);
}

void DWARF_ReadFrameBaseList(std::uint32_t offset) {
    std::uint32_t size = 0;
    const std::uint8_t *data = ELF_SectionBuffer(ELF_SLOT_DEBUG_LOC, &size);
    if (!data || offset >= size)
        return;
    const bool big = DWARF_Stream().swap;
    std::uint32_t base = 0;
    bool baseSet = false;
    DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(DWARF_CurrentModule());
    if (info)
        base = info->baseAddress;
    std::uint32_t pos = offset;
    bool first = true;
    while (pos + 8 <= size) {
        const std::uint32_t at = pos;
        const std::uint32_t start = Read32(data + pos, big);
        const std::uint32_t end = Read32(data + pos + 4, big);
        pos += 8;
        if (start == 0 && end == 0)
            return;
        if (start == 0xffffffffu) {
            base = end;
            baseSet = true;
            first = false;
            continue;
        }
        // A list whose first entry holds a full address does not count from the base.
        if (first && baseSet && start > 0xffffff)
            base = 0;
        first = false;
        std::uint64_t length = 0;
        if (g_sub.options.ulebLocLengths) {
            int n = 0;
            length = pos < size ? DWARF_DecodeUleb(data + pos, &n) : 0;
            if (n <= 0 || pos + n > size) {
                DWARF_WarnWrongLocDesc(ELF_Slot(ELF_SLOT_DEBUG_LOC), at);
                return;
            }
            pos += n;
        } else {
            if (pos + 2 > size) {
                DWARF_WarnWrongLocDesc(ELF_Slot(ELF_SLOT_DEBUG_LOC), at);
                return;
            }
            length = big ? (data[pos] << 8 | data[pos + 1]) : (data[pos + 1] << 8 | data[pos]);
            pos += 2;
        }
        if (length > size - pos) {
            DWARF_WarnWrongLocDesc(ELF_Slot(ELF_SLOT_DEBUG_LOC), at);
            return;
        }
        std::uint32_t reg = 0;
        std::int64_t value = 0;
        bool outOfTable = false;
        if (!DecodeFrameBase(data + pos, data + pos + length, &reg, &value, &outOfTable)) {
            DWARF_WarnWrongLocDesc(ELF_Slot(ELF_SLOT_DEBUG_LOC), pos);
            return;
        }
        pos += static_cast<std::uint32_t>(length);
        AddFrameRecord(base + start, static_cast<std::int32_t>(value), DWARF_FrameBaseRegisterWord(reg));
    }
}

int DWARF_ReadSubprogram(const DwarfAbbrev *abbrev, std::uint32_t dieOffset, const char *, int inScope) {
    DWARF_ReadDieAttributes(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    g_sub.names = DwarfMethodNames{};
    g_sub.names.vtableIndex = Has(abbrev, dw::AT_vtable_elem_location) ? a.vtableIndex : -1;
    const bool hasName = Has(abbrev, dw::AT_name) && a.name.text;
    const bool hasLinkage = Has(abbrev, DWARF_AT_LINKAGE) && a.linkageName.text;
    const bool hasSpec = Has(abbrev, dw::AT_specification);
    const bool hasOrigin = Has(abbrev, dw::AT_abstract_origin);
    const bool isInline = Has(abbrev, dw::AT_inline) && a.inlineCode >= 1;
    const bool external = Has(abbrev, dw::AT_external) && a.external;
    const bool hasCode = abbrev->pcPairCount > 0 || Has(abbrev, dw::AT_ranges) ||
                         Has(abbrev, dw::AT_call_return_pc) || Has(abbrev, dw::AT_call_pc);
    SymbolRecord *owner = nullptr;
    SymTypeRecord *type = nullptr;

    if (hasCode && (hasName || hasLinkage || hasSpec || hasOrigin)) {
        Range ranges[64];
        int count = 0;
        const bool listRead = CollectRanges(abbrev, a, dieOffset, ranges, &count, 64);
        type = MakeFunctionType(dieOffset, ReturnTypeOf(abbrev, a));
        SymModuleRecord *module = DWARF_CurrentModule();
        const bool unitHasCodeElsewhere = module && module->head.start != 0;
        int first = -1;
        for (int i = 0; listRead && i < count; ++i) {
            if (ranges[i].start == 0 && unitHasCodeElsewhere && !g_sub.options.zeroSym)
                continue;
            first = i;
            break;
        }
        if (first >= 0) {
            std::uint32_t start = ranges[first].start, end = ranges[first].end;
            const bool fromPairs = !Has(abbrev, dw::AT_ranges);
            Range pieces[64];
            int pieceCount = 0;
            for (int i = first + 1; i < count; ++i) {
                const Range r = ranges[i];
                if (r.start == 0 && unitHasCodeElsewhere && !g_sub.options.zeroSym)
                    continue;
                if (fromPairs && r.start <= end && r.end >= start) {
                    if (r.start < start)
                        start = r.start;
                    if (r.end > end)
                        end = r.end;
                    continue;
                }
                if (!fromPairs && g_sub.options.ignoreSubFunctions)
                    continue;
                bool duplicate = false;
                for (int k = 0; k < pieceCount; ++k)
                    duplicate |= pieces[k].start == r.start && pieces[k].end == r.end;
                if (!duplicate)
                    pieces[pieceCount++] = r;
            }
            SymbolRecord templ{};
            templ.start = start;
            templ.end = end - 1; // the symbol's end is its last byte
            templ.access = g_sub.options.access;
            templ.space = g_sub.options.space;
            templ.attributes = external ? 0x41 : 0x42;
            if (Has(abbrev, dw::AT_decl_line))
                templ.firstLine = static_cast<std::uint32_t>(a.declLine);
            DwarfNames names{a.linkageName.text, hasLinkage ? a.linkageName.length : 0, a.name.text,
                             hasName ? a.name.length : 0};
            int choice = hasLinkage && DWARF_Producer().useLinkageNames ? 2
                         : hasName                                      ? 1
                         : hasLinkage                                   ? 2
                                                                        : 0;
            // A concrete instance of an inline function read before it carries the abstract
            // instance's name; one read later is named by the fix-ups from the ELF labels.
            if (choice == 0 && hasOrigin && a.abstractOriginRef.dieOffset) {
                const SymTypeRecord *origin = DWARF_TypeAtOffset(a.abstractOriginRef.dieOffset);
                if (origin && origin->kind == SYM_TYPE_FUNCTION && (origin->flags & kTypeFlagInline) &&
                    origin->attributes) {
                    const auto *decl = reinterpret_cast<const SymbolRecord *>(origin->attributes);
                    names.first = decl->name;
                    names.firstLength = decl->nameLength;
                    choice = 2;
                }
            }
            if (isInline)
                type->flags |= kTypeFlagInline;
            SymFunctionRecord *function = DWARF_CreateFunction(templ, names, choice, 0, type);
            type->attributes = reinterpret_cast<std::uintptr_t>(&function->head);
            for (int k = 0; k < pieceCount; ++k) {
                SymbolRecord *piece =
                    DWARF_CreateBlock(pieces[k].start, pieces[k].end - 1, templ.access, templ.space);
                if (!piece)
                    continue;
                piece->scope = &function->head;
                piece->name = function->head.name;
                piece->nameLength = function->head.nameLength;
                piece->type = type;
            }
            owner = &function->head;
            SetMethodNames(hasName ? a.name.text : function->head.name,
                           hasName ? a.name.length : function->head.nameLength, function->head.name,
                           function->head.nameLength, type);

            // The frame base of the function's locals.
            if (Has(abbrev, dw::AT_frame_base) && a.frameBase.isList) {
                std::uint32_t locSize = 0;
                ELF_SectionBuffer(ELF_SLOT_DEBUG_LOC, &locSize);
                if (DWARF_Unit().version < 5 && a.frameBase.listOffset >= locSize)
                    return 1;
                if (DWARF_Unit().version < 5)
                    DWARF_ReadFrameBaseList(a.frameBase.listOffset);
                if (end > start)
                    AddFrameRecord(end, 0, kClosingFrameWord);
                DWARF_SetFrameBaseRegister(kNoFrameRegister);
            } else if (Has(abbrev, dw::AT_frame_base) && a.frameBase.reg >= 0) {
                DWARF_SetFrameBaseRegister(static_cast<std::uint32_t>(a.frameBase.reg));
            } else {
                DWARF_SetFrameBaseRegister(kNoFrameRegister);
            }
        } else if (listRead && count == 0 && Has(abbrev, dw::AT_ranges)) {
            DWARF_WarnWrongItem(DWARF_Unit().slot, dieOffset);
        }
    } else if (!hasCode && isInline) {
        // An abstract instance: a declaration with a pseudo range of its own.
        type = MakeFunctionType(dieOffset, ReturnTypeOf(abbrev, a));
        SymbolRecord templ{};
        templ.start = g_sub.inlineCounter + 1;
        templ.end = g_sub.inlineCounter;
        ++g_sub.inlineCounter;
        templ.type = type;
        templ.kind = SYM_KIND_FUNCTION;
        if (Has(abbrev, dw::AT_decl_line))
            templ.firstLine = static_cast<std::uint32_t>(a.declLine);
        if (SymModuleRecord *module = DWARF_CurrentModule())
            templ.scope = &module->head;
        const char *name = hasLinkage ? a.linkageName.text : hasName ? a.name.text : "";
        const std::size_t length = hasLinkage ? a.linkageName.length : hasName ? a.name.length : 0;
        SymbolRecord *decl = SYM_NewDeclarationNamed(&templ, name, length);
        type->flags |= kTypeFlagInline;
        type->attributes = reinterpret_cast<std::uintptr_t>(decl);
        SetMethodNames(hasName ? a.name.text : name, hasName ? a.name.length : length, name, length, type);
    } else if (!hasCode && (hasLinkage || (hasName && !inScope)) && external) {
        type = MakeFunctionType(dieOffset, ReturnTypeOf(abbrev, a));
        SetMethodNames(hasName ? a.name.text : a.linkageName.text,
                       hasName ? a.name.length : a.linkageName.length,
                       hasLinkage ? a.linkageName.text : a.name.text,
                       hasLinkage ? a.linkageName.length : a.name.length, type);
    } else if (hasName || hasSpec || hasOrigin || (Has(abbrev, dw::AT_declaration) && a.declaration)) {
        type = MakeFunctionType(dieOffset, ReturnTypeOf(abbrev, a));
    }

    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN) {
        if (DWARF_ScopeDepth() >= kDwarfMaxScopeDepth)
            return 1;
        DWARF_SetChildScopeOwner(owner);
        DWARF_OpenFunctionLevel(owner, !owner && isInline ? DWARF_LEVEL_ABSTRACT
                                       : owner && Has(abbrev, dw::AT_inline) && a.inlineCode
                                           ? DWARF_LEVEL_INLINE
                                           : DWARF_LEVEL_FUNCTION);
    }
    return 0;
}

void DWARF_ResetSubprograms() {
    ResetSubprogramReader();
}

void DWARF_InstallSubprogramHandler() {
    DWARF_SetTagHandler(dw::TAG_subprogram, WalkerHandler);
}

int DWARF_ReadEntryRanges(const DwarfDieAttrs &a, std::uint32_t dieOffset, std::uint32_t access,
                          std::uint32_t space,
                          const std::function<void(std::uint32_t, std::uint32_t)> &emit) {
    const bool v5 = DWARF_Unit().version >= 5;
    std::uint32_t size = 0;
    const std::uint8_t *data = ELF_SectionBuffer(v5 ? ELF_SLOT_DEBUG_RNGLISTS : ELF_SLOT_DEBUG_RANGES, &size);
    if (!data || a.rangesOffset >= size) {
        DWARF_WarnWrongItem(DWARF_Unit().slot, dieOffset);
        return 0;
    }
    DwarfListSection section;
    section.data = data;
    section.size = size;
    section.bigEndian = DWARF_Stream().swap;
    DwarfListSection addrSection;
    addrSection.data = ELF_SectionBuffer(ELF_SLOT_DEBUG_ADDR, &addrSection.size);
    addrSection.bigEndian = section.bigEndian;
    DwarfAddressTable addresses;
    addresses.section = &addrSection;
    addresses.base = static_cast<std::uint32_t>(a.addrBase);
    DwarfListCursor cursor;
    cursor.section = &section;
    cursor.pos = static_cast<std::uint32_t>(a.rangesOffset);
    cursor.addresses = &addresses;
    cursor.dropZero = !v5 && DWARF_DropZeroRanges();
    DwarfListBase base;
    if (DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(DWARF_CurrentModule()))
        base.address = info->baseAddress;
    base.access = access;
    base.space = space;
    // A list that never ends is cut off: each entry consumes bytes, so the guard only stops garbage.
    for (int guard = 0; guard < 0x100000; ++guard) {
        std::uint32_t start = 0, end = 0;
        const int r = v5 ? DWARF_NextRangeV5(&cursor, &base, &start, &end)
                         : DWARF_NextRangeV4(&cursor, &base, &start, &end);
        if (r == 0)
            break;
        if (r == 2)
            emit(start, end);
    }
    return cursor.bad ? 2 : 1;
}
