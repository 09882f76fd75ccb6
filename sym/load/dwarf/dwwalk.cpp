#include "sym/load/dwarf/dwwalk.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sym/db/basetypes.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwlists.h"
#include "sym/load/dwarf/dwscope.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwsubprogram.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/dwarf/locdecode.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"

using namespace dw;

namespace {

// Typedef and qualifier chains longer than this are treated as damaged.
constexpr int kChainLimit = 64;
constexpr int kMaxQualifiedName = 32766;

struct PrefixLevel {
    int depth; // the scope depth of the namespace's children
    std::string name;
};

struct WalkState {
    DwarfWalkCounts counts{};
    std::vector<PrefixLevel> prefixes;
    // Variables whose type was not complete when they were read (forward references).
    std::vector<SymbolRecord *> unsized;
    // External declarations entered by this load, by name.
    std::set<std::string> externals;
};
WalkState g_walk;

// The attribute record keeps the values of earlier entries where an entry has no such attribute:
// the fields the walker tests by value start empty.
void ReadAttrs(const DwarfAbbrev *abbrev) {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    a.name = a.linkageName = DwarfText{};
    a.external = a.declaration = a.prototyped = a.dataLocationDeref = 0;
    a.location = DwarfLocation{};
    a.constValue.form = 0;
    DWARF_ReadDieAttributes(abbrev);
}

bool Has(const DwarfAbbrev *abbrev, int attribute) {
    for (const DwarfAttrSpec *spec = abbrev->specs; spec->attr || spec->form; ++spec)
        if (spec->attr == attribute)
            return true;
    return false;
}

// The namespace path that encloses the entry being read.
const std::string &Prefix() {
    static const std::string empty;
    const int depth = DWARF_ScopeDepth();
    while (!g_walk.prefixes.empty() && g_walk.prefixes.back().depth > depth)
        g_walk.prefixes.pop_back();
    return g_walk.prefixes.empty() ? empty : g_walk.prefixes.back().name;
}

std::string Qualified(const DwarfText &name) {
    std::string plain = name.text ? std::string(name.text, name.length) : std::string();
    const std::string &prefix = Prefix();
    if (prefix.empty() || plain.empty() || prefix.size() + 2 + plain.size() > kMaxQualifiedName)
        return plain;
    return prefix + "::" + plain;
}

// The load's warning "#load_wwrongitems" at the entry's place in its section.
void WarnAt(std::uint32_t offset) {
    DWARF_WarnWrongItem(DWARF_Unit().slot, offset);
}

bool IsChainKind(int kind) {
    return kind == SYM_TYPE_TYPEDEF || kind == SYM_TYPE_CONST || kind == SYM_TYPE_VOLATILE ||
           kind == SYM_TYPE_RESTRICT || kind == SYM_TYPE_ALIAS;
}

SymTypeRecord *Resolve(const DwarfTypeRef &ref) {
    if (ref.signature) {
        SymTypeRecord *t = DWARF_TypeBySignature(static_cast<std::uint32_t>(ref.signature),
                                                 static_cast<std::uint32_t>(ref.signature >> 32));
        return t ? t : DWARF_UnknownType();
    }
    return DWARF_TypeAtOffset(ref.dieOffset);
}

SymTypeRecord *VoidType() {
    SymTypeDomain *domain = SYM_CurrentTypeDomain();
    SymTypeRecord *v = domain ? domain->baseTypes[SYM_BASE_VOID] : nullptr;
    if (v)
        return v;
    SymTypeRecord t{};
    t.kind = SYM_TYPE_VOID;
    if (domain)
        return domain->baseTypes[SYM_BASE_VOID] = SYM_NewTypeRecordNamed(&t, "void", 4);
    return SYM_NewTypeRecordNamed(&t, "void", 4);
}

SymTypeRecord *TypeOf(const DwarfAbbrev *abbrev) {
    return Has(abbrev, AT_type) ? Resolve(DWARF_DieAttrs().typeRef) : VoidType();
}

// A typedef or qualifier whose target chain leads back to itself would make every later type query
// loop: the reference is cut and becomes UNKNOWN.
void BreakCycle(SymTypeRecord *record, std::uint32_t offset) {
    if (!IsChainKind(record->kind))
        return;
    auto *next = static_cast<SymTypeRecord *>(record->data);
    for (int step = 0; next && step < kChainLimit; ++step) {
        if (next == record || step == kChainLimit - 1) {
            WarnAt(offset);
            record->data = DWARF_UnknownType();
            ++g_walk.counts.brokenCycles;
            return;
        }
        if (!IsChainKind(next->kind))
            return;
        next = static_cast<SymTypeRecord *>(next->data);
    }
}

// Puts the type built for the entry at its offset: into a fresh record, into the placeholder that
// forward references made, or behind a forwarding record of another name.
SymTypeRecord *Store(std::uint32_t offset, const SymTypeRecord &templ, const std::string &name) {
    SymTypeRecord t = templ;
    if (!name.empty()) {
        const char *copy = nullptr;
        SYM_AddBytes(&copy, name.data(), name.size());
        t.name = copy;
        t.nameLength = static_cast<std::uint16_t>(name.size());
        t.flags |= SYM_TYPE_FLAG_SORTED;
    }
    SymTypeRecord **slot = DWARF_OffsetMapSlot(offset);
    SymTypeRecord *record = *slot;
    if (!record) {
        record = *slot = SYM_NewTypeRecordNamed(&t, t.name, t.nameLength);
    } else if (record->kind == SYM_TYPE_PLACEHOLDER) {
        if (name.empty()) {
            t.name = record->name;
            t.nameLength = record->nameLength;
        }
        std::memcpy(static_cast<void *>(record), &t, SYM_TYPE_TEMPLATE);
    } else if (record->kind == SYM_TYPE_ALIAS) {
        if (record->nameLength == t.nameLength &&
            (t.nameLength == 0 || std::memcmp(record->name, t.name, t.nameLength) == 0)) {
            std::memcpy(static_cast<void *>(record), &t, SYM_TYPE_TEMPLATE);
        } else {
            SymTypeRecord *fresh = SYM_NewTypeRecordNamed(&t, t.name, t.nameLength);
            record->data = fresh;
            record = fresh;
        }
    } else {
        // The entry is defined twice.
        DWARF_AbandonUnit(offset);
    }
    ++g_walk.counts.types;
    BreakCycle(record, offset);
    return record;
}

// ---- Base types ---------------------------------------------------------------------------------

int BuiltinSlot(int kind, std::int64_t size) {
    const bool isSigned = kind == SYM_TYPE_SIGNED;
    switch (kind) {
    case SYM_TYPE_SIGNED:
    case SYM_TYPE_UNSIGNED:
        switch (size) {
        case 1:
            return isSigned ? SYM_BASE_SIGNED_CHAR : SYM_BASE_UNSIGNED_CHAR;
        case 2:
            return isSigned ? SYM_BASE_SHORT : SYM_BASE_UNSIGNED_SHORT;
        case 4:
            return isSigned ? SYM_BASE_INT : SYM_BASE_UNSIGNED_INT;
        case 8:
            return isSigned ? SYM_BASE_LONG_LONG : SYM_BASE_UNSIGNED_LONG_LONG;
        default:
            return -1;
        }
    case SYM_TYPE_FLOAT:
        return size == 4 ? SYM_BASE_FLOAT : size == 8 ? SYM_BASE_DOUBLE : -1;
    case SYM_TYPE_BOOL:
        return SYM_BASE_BOOL;
    default:
        return -1;
    }
}

// Other built-ins of the same kind and size whose name may match (char and long).
int AlternateSlot(int slot) {
    switch (slot) {
    case SYM_BASE_SIGNED_CHAR:
        return SYM_BASE_CHAR;
    case SYM_BASE_INT:
        return SYM_BASE_LONG;
    case SYM_BASE_UNSIGNED_INT:
        return SYM_BASE_UNSIGNED_LONG;
    case SYM_BASE_LONG_LONG:
        return SYM_BASE_LONG;
    case SYM_BASE_UNSIGNED_LONG_LONG:
        return SYM_BASE_UNSIGNED_LONG;
    default:
        return -1;
    }
}

bool ReadBaseType(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const std::int64_t size = Has(abbrev, AT_byte_size) ? static_cast<std::int64_t>(a.byteSize) : 0;
    std::string name = a.name.text ? std::string(a.name.text, a.name.length) : std::string();
    SymTypeRecord t{};
    t.size = static_cast<std::int32_t>(size);
    if (!Has(abbrev, AT_encoding) || size == 0) {
        t.kind = SYM_TYPE_VOID;
    } else {
        switch (a.encoding) {
        case 1: // address
            t.kind = SYM_TYPE_POINTER;
            t.data = VoidType();
            if (name.empty())
                name = "address";
            break;
        case 2:
            t.kind = SYM_TYPE_BOOL;
            if (t.size < 1)
                t.size = 1;
            break;
        case 3:
            t.kind = SYM_TYPE_COMPLEX;
            break;
        case 4:
            t.kind = SYM_TYPE_FLOAT;
            if (size == 2)
                t.count = 45; // half precision
            break;
        case 5:
        case 6:
            t.kind = SYM_TYPE_SIGNED;
            break;
        case 7:
        case 8:
            t.kind = SYM_TYPE_UNSIGNED;
            break;
        case 9:
            t.kind = SYM_TYPE_IMAGINARY;
            break;
        default:
            t.kind = SYM_TYPE_UNKNOWN;
            if (name.empty())
                name = "undef";
            break;
        }
    }
    SymTypeDomain *domain = SYM_CurrentTypeDomain();
    const int slot = BuiltinSlot(t.kind, size);
    if (domain && slot >= 0) {
        for (int s : {slot, AlternateSlot(slot)}) {
            SymTypeRecord *builtin = s >= 0 ? domain->baseTypes[s] : nullptr;
            if (!builtin || builtin->kind != t.kind || builtin->size != t.size)
                continue;
            const bool sameName = name.empty() || (builtin->nameLength == name.size() &&
                                                   std::memcmp(builtin->name, name.data(), name.size()) == 0);
            if (!sameName)
                continue;
            SymTypeRecord **at = DWARF_OffsetMapSlot(offset);
            if (*at && (*at)->kind == SYM_TYPE_PLACEHOLDER) {
                // Earlier references hold the placeholder: it forwards to the built-in.
                SymTypeRecord alias{};
                alias.kind = SYM_TYPE_TYPEDEF;
                alias.data = builtin;
                alias.size = builtin->size;
                Store(offset, alias, std::string(builtin->name, builtin->nameLength));
            } else if (!*at) {
                *at = builtin;
            } else {
                DWARF_AbandonUnit(offset);
            }
            return false;
        }
    }
    if (t.kind == SYM_TYPE_VOID && name.empty())
        name = "void";
    Store(offset, t, name);
    return false;
}

// ---- Derived types ------------------------------------------------------------------------------

bool ReadDerivedType(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    SymTypeRecord t{};
    std::string name = a.name.text ? std::string(a.name.text, a.name.length) : std::string();
    const std::int32_t pointerSize = DWARF_Unit().addressSize ? DWARF_Unit().addressSize : 4;
    switch (abbrev->tag) {
    case TAG_pointer_type:
        t.kind = SYM_TYPE_POINTER;
        t.size = Has(abbrev, AT_byte_size) ? static_cast<std::int32_t>(a.byteSize) : pointerSize;
        break;
    case TAG_reference_type:
    case TAG_rvalue_reference_type:
        t.kind = SYM_TYPE_REFERENCE;
        t.size = Has(abbrev, AT_byte_size) ? static_cast<std::int32_t>(a.byteSize) : pointerSize;
        break;
    case TAG_typedef:
        t.kind = SYM_TYPE_TYPEDEF;
        name = Qualified(a.name);
        break;
    case TAG_const_type:
        t.kind = SYM_TYPE_CONST;
        break;
    case TAG_volatile_type:
        t.kind = SYM_TYPE_VOLATILE;
        break;
    case TAG_restrict_type:
        t.kind = SYM_TYPE_RESTRICT;
        break;
    case TAG_set_type:
        t.kind = SYM_TYPE_SET;
        t.size = Has(abbrev, AT_byte_size) ? static_cast<std::int32_t>(a.byteSize) : 0;
        break;
    default: // packed and unspecified types
        t.kind = SYM_TYPE_ALIAS;
        break;
    }
    t.data = TypeOf(abbrev);
    Store(offset, t, name);
    return false;
}

bool ReadMemberPointer(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    SymTypeRecord t{};
    SymTypeRecord *member = TypeOf(abbrev);
    t.data = member;
    const bool method = member && member->kind == SYM_TYPE_FUNCTION;
    t.kind = method ? SYM_TYPE_METHOD_POINTER : SYM_TYPE_MEMBER_POINTER;
    if (method)
        t.flags |= 0x10;
    t.size = method ? 8 : (DWARF_Unit().addressSize ? DWARF_Unit().addressSize : 4);
    if (Has(abbrev, AT_containing_type))
        t.count = reinterpret_cast<std::uintptr_t>(Resolve(a.containingTypeRef));
    Store(offset, t, a.name.text ? std::string(a.name.text, a.name.length) : std::string());
    return false;
}

// The bounds of a subrange or an array dimension.
void Bounds(const DwarfAbbrev *abbrev, std::int64_t *low, std::int64_t *high) {
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    if (Has(abbrev, AT_count)) {
        *low = 0;
        *high = static_cast<std::int64_t>(a.count) - 1;
        return;
    }
    if (Has(abbrev, AT_lower_bound)) {
        *low = a.lowerBound;
    } else {
        DwarfUnitModuleInfo *info =
            DWARF_CurrentModule() ? DWARF_UnitModuleInfo(DWARF_CurrentModule()) : nullptr;
        *low = info ? info->lowerBound : 0;
    }
    *high = Has(abbrev, AT_upper_bound) ? a.upperBound : -1;
}

SymTypeRecord *IntType() {
    SymTypeDomain *domain = SYM_CurrentTypeDomain();
    SymTypeRecord *t = domain ? domain->baseTypes[SYM_BASE_INT] : nullptr;
    return t ? t : DWARF_UnknownType();
}

bool ReadSubrange(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    auto *range = static_cast<SymRangeInfo *>(SYM_Alloc(sizeof(SymRangeInfo)));
    Bounds(abbrev, &range->low, &range->high);
    range->base = Has(abbrev, AT_type) ? Resolve(a.typeRef) : IntType();
    SymTypeRecord t{};
    t.kind = SYM_TYPE_RANGE;
    t.size = Has(abbrev, AT_byte_size) ? static_cast<std::int32_t>(a.byteSize) : 0;
    t.data = range;
    t.count = 1;
    Store(offset, t, a.name.text ? std::string(a.name.text, a.name.length) : std::string());
    return false;
}

// A child the reader of its parent does not use: read and passed over with its own children.
void PassOver(const DwarfAbbrev *abbrev) {
    ReadAttrs(abbrev);
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
        DWARF_SkipChildren();
}

bool ReadArray(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const std::string name = a.name.text ? std::string(a.name.text, a.name.length) : std::string();
    const std::int64_t byteSize = Has(abbrev, AT_byte_size) ? static_cast<std::int64_t>(a.byteSize) : 0;
    const bool columnMajor = Has(abbrev, AT_ordering) && a.ordering != 0;
    const bool descriptor = a.dataLocationDeref != 0;
    SymTypeRecord *element = TypeOf(abbrev);

    struct Dimension {
        std::int64_t low, high;
        SymTypeRecord *index;
    };
    std::vector<Dimension> dims;
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN) {
        std::uint32_t at = 0;
        while (const DwarfAbbrev *child = DWARF_NextChild(&at)) {
            if (child->tag != TAG_subrange_type && child->tag != TAG_enumeration_type) {
                PassOver(child);
                continue;
            }
            ReadAttrs(child);
            // The unit loop warns for the abandoned unit.
            if (dims.size() >= kDwarfMaxArrayDimensions)
                DWARF_AbandonUnit(at);
            Dimension d{};
            if (child->tag == TAG_subrange_type) {
                Bounds(child, &d.low, &d.high);
                d.index = Has(child, AT_type) ? Resolve(DWARF_DieAttrs().typeRef) : IntType();
            } else {
                // An enumeration as the index type: its extent is not known here.
                d.low = 0;
                d.high = -1;
                d.index = IntType();
            }
            dims.push_back(d);
            if (child->attrMask2 & DWARF_MASK2_CHILDREN)
                DWARF_SkipChildren();
        }
    }
    if (dims.empty())
        dims.push_back({0, -1, IntType()});

    // The innermost dimension is built first; the outermost one is the entry's own record.
    const std::size_t n = dims.size();
    SymTypeRecord *inner = element;
    for (std::size_t i = 0; i < n; ++i) {
        const Dimension &d = columnMajor ? dims[i] : dims[n - 1 - i];
        auto *info = static_cast<SymArrayInfo *>(SYM_Alloc(sizeof(SymArrayInfo)));
        info->low = static_cast<std::int32_t>(d.low);
        info->high = static_cast<std::int32_t>(d.high);
        info->element = inner;
        info->index = d.index;
        SymTypeRecord t{};
        t.kind = SYM_TYPE_ARRAY;
        t.data = info;
        const bool outermost = i + 1 == n;
        const std::int64_t count = d.high - d.low + 1;
        if (outermost && byteSize > 0)
            t.size = static_cast<std::int32_t>(byteSize);
        else if (count > 0 && inner && inner->size > 0 && count * inner->size < 0x7FFFFFFF)
            t.size = static_cast<std::int32_t>(count * inner->size);
        if (outermost && !descriptor) {
            inner = Store(offset, t, name);
        } else {
            inner = SymNewTypeRecord(&t);
            ++g_walk.counts.types;
        }
    }
    if (descriptor) {
        SymTypeRecord ref{};
        ref.kind = SYM_TYPE_REFERENCE;
        ref.size = DWARF_Unit().addressSize ? DWARF_Unit().addressSize : 4;
        ref.data = inner;
        Store(offset, ref, name);
    }
    return true;
}

// ---- Enumerations -------------------------------------------------------------------------------

bool IsCUnit() {
    SymModuleRecord *module = DWARF_CurrentModule();
    DwarfUnitModuleInfo *info = module ? DWARF_UnitModuleInfo(module) : nullptr;
    return !info || info->languageClass == DWARF_LANGUAGE_C;
}

std::int64_t FitValue(std::uint64_t value, std::int64_t size) {
    if (size <= 0 || size >= 8)
        return static_cast<std::int64_t>(value);
    const int bits = static_cast<int>(size) * 8;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    std::uint64_t v = value & mask;
    if (v & (std::uint64_t{1} << (bits - 1)))
        v |= ~mask;
    return static_cast<std::int64_t>(v);
}

bool ReadEnumeration(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const bool cUnit = IsCUnit();
    const std::string name =
        cUnit ? (a.name.text ? std::string(a.name.text, a.name.length) : std::string()) : Qualified(a.name);
    const std::int64_t size = Has(abbrev, AT_byte_size) ? static_cast<std::int64_t>(a.byteSize) : 1;
    SymTypeRecord *underlying = Has(abbrev, AT_type) ? Resolve(a.typeRef) : nullptr;

    struct Entry {
        std::int64_t value; // fitted and sign-extended
        std::uint64_t raw;
        std::string name;
    };
    std::vector<Entry> entries;
    bool isSigned = false;
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN) {
        std::uint32_t at = 0;
        while (const DwarfAbbrev *child = DWARF_NextChild(&at)) {
            if (child->tag != TAG_enumerator) {
                PassOver(child);
                continue;
            }
            ReadAttrs(child);
            const DwarfDieAttrs &c = DWARF_DieAttrs();
            if (child->attrMask2 & DWARF_MASK2_CHILDREN)
                DWARF_SkipChildren();
            if (!c.name.text || !c.name.length || !Has(child, AT_const_value))
                continue;
            const std::uint64_t raw = c.constValue.value;
            const std::int64_t fitted = FitValue(raw, size);
            // A value written as a signed constant decides by its sign; an unsigned one that only
            // fits as unsigned makes the enumeration unsigned.
            const bool signedForm =
                c.constValue.form == FORM_sdata || c.constValue.form == FORM_implicit_const;
            if (fitted < 0)
                isSigned = signedForm || (size < 8 && static_cast<std::int64_t>(raw) < 0);
            entries.push_back({fitted, raw, std::string(c.name.text, c.name.length)});
        }
    }
    // The underlying type, when the compiler named one, settles the signedness.
    if (underlying) {
        SymTypeRecord *base = underlying;
        for (int step = 0; base && IsChainKind(base->kind) && base->data && step < kChainLimit; ++step)
            base = static_cast<SymTypeRecord *>(base->data);
        if (base && base->kind == SYM_TYPE_UNSIGNED)
            isSigned = false;
        else if (base && base->kind == SYM_TYPE_SIGNED && !entries.empty())
            isSigned = true;
    }
    auto *list = entries.empty()
                     ? nullptr
                     : static_cast<SymEnumerator *>(SYM_Alloc(entries.size() * sizeof(SymEnumerator)));
    std::vector<SymEnumEntry> constants;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::int64_t v =
            isSigned
                ? entries[i].value
                : static_cast<std::int64_t>(
                      size >= 8 ? entries[i].raw : entries[i].raw & ((std::uint64_t{1} << (size * 8)) - 1));
        const char *copy = nullptr;
        SYM_AddBytes(&copy, entries[i].name.data(), entries[i].name.size());
        list[i].value = static_cast<std::uint64_t>(v);
        list[i].name = copy;
        list[i].nameLength = static_cast<std::uint16_t>(entries[i].name.size());
        constants.push_back({static_cast<std::uint32_t>(v),
                             static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32), copy,
                             static_cast<std::uint32_t>(entries[i].name.size())});
    }
    SymTypeRecord t{};
    t.kind = SYM_TYPE_ENUM;
    t.size = static_cast<std::int32_t>(size);
    t.data = list;
    t.count = entries.size() + (isSigned ? 0 : 0x2000000u);
    if (cUnit)
        t.flags |= SYM_TYPE_FLAG_SORTED | SYM_TYPE_FLAG_TAG;
    Store(offset, t, name);
    if (!constants.empty()) {
        SymbolRecord *scope = DWARF_ScopeOwner();
        SYM_AddEnumConstants(constants.data(), static_cast<int>(constants.size()), !isSigned, scope);
    }
    return true;
}

// ---- Function types -----------------------------------------------------------------------------

bool ReadSubroutineType(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const std::string name = a.name.text ? std::string(a.name.text, a.name.length) : std::string();
    SymTypeRecord t{};
    t.kind = SYM_TYPE_FUNCTION;
    t.data = TypeOf(abbrev);
    SymModuleRecord *module = DWARF_CurrentModule();
    DwarfUnitModuleInfo *info = module ? DWARF_UnitModuleInfo(module) : nullptr;
    const bool prototyped = a.prototyped || (info && info->languageClass == DWARF_LANGUAGE_CPP);
    std::vector<SymTypeRecord *> params;
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN) {
        std::uint32_t at = 0;
        while (const DwarfAbbrev *child = DWARF_NextChild(&at)) {
            const std::uint32_t tag = child->tag;
            PassOver(child);
            if (!prototyped || params.size() >= 255)
                continue;
            if (tag == TAG_formal_parameter)
                params.push_back(TypeOf(child));
            else if (tag == TAG_unspecified_parameters)
                params.push_back(DWARF_UnknownType());
        }
    }
    if (prototyped) {
        auto **list = static_cast<SymTypeRecord **>(SYM_Alloc((params.size() + 1) * sizeof(SymTypeRecord *)));
        for (std::size_t i = 0; i < params.size(); ++i)
            list[i] = params[i];
        list[params.size()] = nullptr;
        t.count = reinterpret_cast<std::uintptr_t>(list);
    }
    Store(offset, t, name);
    return true;
}

// ---- Namespaces and skipped entries --------------------------------------------------------------

bool ReadNamespace(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    DwarfText text = a.name;
    static const char kAnonymous[] = "(anonymous namespace)";
    if (!text.text || !text.length)
        text = DwarfText{kAnonymous, sizeof kAnonymous - 1};
    const std::string name = Qualified(text);
    SymTypeRecord t{};
    t.kind = SYM_TYPE_NAMESPACE;
    // A namespace is reopened by every unit and header: only its first entry makes the record.
    SymTypeRecord **slot = DWARF_OffsetMapSlot(offset);
    if (!*slot || (*slot)->kind == SYM_TYPE_PLACEHOLDER)
        Store(offset, t, name);
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
        g_walk.prefixes.push_back({DWARF_ScopeDepth() + 1, name});
    return false;
}

bool SkipWithChildren(const DwarfAbbrev *abbrev, std::uint32_t) {
    PassOver(abbrev);
    return true;
}

} // namespace

bool DWARF_WarnMisplacedMember(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    WarnAt(offset);
    PassOver(abbrev);
    return true;
}

namespace {

// ---- Variables, parameters and constants --------------------------------------------------------

void WrapperEntry(std::uint32_t offset, SymTypeRecord *type, const std::string &name, bool external) {
    SymTypeRecord t{};
    t.kind = SYM_TYPE_WRAPPER;
    t.data = type;
    if (external)
        t.flags |= 0x80;
    SymTypeRecord **slot = DWARF_OffsetMapSlot(offset);
    if (*slot && (*slot)->kind != SYM_TYPE_PLACEHOLDER)
        return;
    Store(offset, t, name);
}

// The valid range of a local: its function's range, from DW_AT_start_scope on when it has one.
void SetValidity(SymbolRecord &t, const SymbolRecord *function, const DwarfAbbrev *abbrev) {
    t.validityStart = function->start;
    t.validityEnd = function->end;
    if (Has(abbrev, AT_start_scope))
        t.validityStart += static_cast<std::uint32_t>(DWARF_DieAttrs().startScope);
}

// Fills the location words of a local from one decoded location; false when it gives none.
bool LocalLocation(SymbolRecord &t, const DwarfLocation &loc, std::uint16_t storage,
                   const SymTypeRecord *type) {
    const std::int32_t size = type && type->size > 0 ? type->size : 0;
    if (loc.kind == DWARF_LOC_ADDRESS || loc.kind == DWARF_LOC_ADDRESS_ZERO) {
        t.attributes = static_cast<std::uint16_t>(storage | 0x40);
        t.start = loc.value;
        t.end = size > 0 ? loc.value + static_cast<std::uint32_t>(size) - 1 : loc.value - 1;
        t.access = ELF_Environment().dataAccess;
        return true;
    }
    if (loc.kind == DWARF_LOC_REGISTER) {
        // A register, or a location program (0xFE000000) the evaluator runs.
        t.attributes = static_cast<std::uint16_t>(storage | 0x10);
        // The program itself lives in the arena behind a host pointer, which no word of the
        // record can hold: the local only says that a program describes it.
        const bool program = loc.value == DWARF_LOC_PROGRAM;
        t.start = program ? DWARF_LOC_PROGRAM : static_cast<std::uint32_t>(loc.reg);
        t.end = t.start - 1;
        t.access = program ? 0 : static_cast<std::uint32_t>(loc.reg);
        t.loaderWord = t.access;
        return true;
    }
    if (loc.kind == DWARF_LOC_REGISTER_OFFSET) {
        t.attributes = static_cast<std::uint16_t>(storage | 0x20);
        t.start = loc.value;
        t.end = size > 0 ? loc.value + static_cast<std::uint32_t>(size) - 1 : loc.value - 1;
        t.access = static_cast<std::uint32_t>(loc.reg);
        t.loaderWord = static_cast<std::uint32_t>(loc.reg);
        return true;
    }
    return false;
}

struct ListLocals {
    SymbolRecord templ;
    const std::string *name;
    const SymTypeRecord *type;
    bool parameter;
    int slot;
    const std::uint8_t *section;
    std::uint32_t made;
};

// One local per entry of a location list, valid for the entry's range.
void ListEntry(void *user, const DwarfLocationEntry &entry) {
    auto &l = *static_cast<ListLocals *>(user);
    if (entry.end <= entry.start || !DWARF_LocationSeam().decode)
        return;
    DwarfLocation loc{};
    const auto at = static_cast<std::uint32_t>(entry.expression - l.section);
    if (!DWARF_LocationSeam().decode(entry.expression, entry.expression + entry.length, l.slot, at, false,
                                     &loc))
        return;
    SymbolRecord t = l.templ;
    if (!LocalLocation(t, loc, 4, l.type))
        return;
    t.validityStart = entry.start;
    t.validityEnd = entry.end - 1;
    if (DWARF_EnterLocal(t, l.name->data(), l.name->size(), l.parameter))
        ++l.made;
}

std::uint32_t ReadLocalList(const SymbolRecord &templ, const std::string &name, const SymTypeRecord *type,
                            bool parameter, std::uint32_t listOffset, std::uint32_t offset) {
    const bool v5 = DWARF_Unit().version >= 5;
    std::uint32_t size = 0;
    const ElfSlotId id = v5 ? ELF_SLOT_DEBUG_LOCLISTS : ELF_SLOT_DEBUG_LOC;
    const std::uint8_t *data = ELF_SectionBuffer(id, &size);
    DwarfListSection section;
    section.data = data;
    section.size = size;
    section.bigEndian = DWARF_Stream().swap;
    section.slot = ELF_Slot(id);
    DwarfListSection addrSection;
    addrSection.data = ELF_SectionBuffer(ELF_SLOT_DEBUG_ADDR, &addrSection.size);
    addrSection.bigEndian = section.bigEndian;
    DwarfAddressTable addresses;
    addresses.section = &addrSection;
    addresses.base = static_cast<std::uint32_t>(DWARF_DieAttrs().addrBase);
    DwarfListCursor cursor;
    cursor.section = &section;
    cursor.pos = listOffset;
    cursor.addresses = &addresses;
    DwarfListBase base;
    if (DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(DWARF_CurrentModule()))
        base.address = info->baseAddress;
    ListLocals user{templ, &name, type, parameter, static_cast<int>(id), data, 0};
    DwarfLocationListOptions options;
    options.ulebLengths = DWARF_SubprogramOptions().ulebLocLengths;
    if (!data || DWARF_ReadLocationList(v5 ? DWARF_LOCLIST_V5 : DWARF_LOCLIST_V4, cursor, base, options,
                                        ListEntry, &user))
        DWARF_WarnWrongLocDesc(DWARF_Unit().slot, offset);
    return user.made;
}

// The value bytes of a constant: the block, or the number in the type's size and the target's order.
std::vector<std::uint8_t> ConstantBytes(const SymTypeRecord *type) {
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    if (a.constValue.length >= 0)
        return std::vector<std::uint8_t>(
            a.constValue.bytes, a.constValue.bytes + std::min<std::int32_t>(a.constValue.length, 256));
    const SymTypeRecord *base = type;
    for (int step = 0; base && IsChainKind(base->kind) && base->data && step < kChainLimit; ++step)
        base = static_cast<const SymTypeRecord *>(base->data);
    std::int32_t size = base && base->size >= 1 && base->size <= 8 ? base->size : 8;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    const bool big = DWARF_Stream().swap;
    for (std::int32_t i = 0; i < size; ++i)
        out[static_cast<std::size_t>(big ? size - 1 - i : i)] =
            static_cast<std::uint8_t>(a.constValue.value >> (8 * i));
    return out;
}

// An extern declaration of the unit: one per name and load.
void ExternalDeclaration(SymTypeRecord *type, const std::string &name) {
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    std::string entered = a.linkageName.text && a.linkageName.length
                              ? std::string(a.linkageName.text, a.linkageName.length)
                              : name;
    if (!g_walk.externals.insert(entered).second)
        return;
    SymbolRecord t{};
    t.kind = 128;
    t.attributes = 1;
    t.type = type;
    t.start = 0xFFFFFFFFu;
    t.end = t.start - 1;
    if (SymModuleRecord *module = DWARF_CurrentModule())
        t.scope = &module->head;
    SYM_NewDeclarationNamed(&t, entered.data(), entered.size());
    ++g_walk.counts.externals;
}

bool ReadVariable(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    ReadAttrs(abbrev);
    const DwarfDieAttrs &a = DWARF_DieAttrs();
    const bool hasOrigin = Has(abbrev, AT_abstract_origin);
    const bool hasSpec = Has(abbrev, AT_specification);
    if (!hasOrigin && !hasSpec && !Has(abbrev, AT_type))
        return false;
    SymTypeRecord *type = nullptr;
    std::string name = a.name.text ? std::string(a.name.text, a.name.length) : std::string();
    if (hasOrigin || hasSpec) {
        SymTypeRecord *declared = Resolve(hasOrigin ? a.abstractOriginRef : a.specificationRef);
        type = declared;
        if (declared && declared->kind == SYM_TYPE_WRAPPER && declared->data) {
            type = static_cast<SymTypeRecord *>(declared->data);
            if (name.empty() && declared->nameLength)
                name.assign(declared->name, declared->nameLength);
        }
        // Later references to this entry resolve to its declaration.
        SymTypeRecord **slot = DWARF_OffsetMapSlot(offset);
        if (!*slot)
            *slot = declared;
    } else {
        type = TypeOf(abbrev);
    }
    const bool parameter = abbrev->tag == TAG_formal_parameter;
    const bool hasLocation = Has(abbrev, AT_location) && a.location.kind != 0;
    const bool isConst = Has(abbrev, AT_const_value) && !ELF_Options().noConst;
    const DwarfLevelView level = DWARF_CurrentLevel();
    SymbolRecord *function = level.function;
    const bool inFunction = function != nullptr;
    const bool inlineContext =
        level.levelKind == DWARF_LEVEL_ABSTRACT || level.levelKind == DWARF_LEVEL_INLINE ||
        level.scopeKind == DWARF_LEVEL_ABSTRACT || level.scopeKind == DWARF_LEVEL_INLINE;
    const std::string wrapperName = name.empty() ? (hasOrigin || hasSpec ? std::string() : "unnamed") : name;

    // Entries of abstract instances and of function declarations only describe what concrete
    // entries refer to.
    if (!inFunction && ((level.scopeKind == DWARF_LEVEL_ABSTRACT && !hasSpec) ||
                        ((level.levelKind == DWARF_LEVEL_FUNCTION || level.levelKind == DWARF_LEVEL_INLINE) &&
                         !name.empty()))) {
        WrapperEntry(offset, type, wrapperName, a.external != 0);
        return false;
    }
    // Inside an inlined call an entry of its own (no origin) can still be referred to.
    if (inFunction && level.scopeKind == DWARF_LEVEL_INLINE && !hasOrigin)
        WrapperEntry(offset, type, wrapperName, a.external != 0);
    if (!hasLocation && !isConst) {
        if (a.declaration || inlineContext) {
            WrapperEntry(offset, type, wrapperName, a.external != 0);
        }
        if (a.external && !name.empty() && Has(abbrev, AT_type) && level.levelKind == DWARF_LEVEL_UNIT &&
            !ELF_Options().noExternals)
            ExternalDeclaration(type, name);
        return false;
    }
    if (name.empty() && !hasOrigin && !hasSpec)
        return false;

    SymbolRecord t{};
    t.kind = parameter ? 129 : 128;
    t.type = type;
    t.scope = inFunction ? function : DWARF_ScopeOwner();
    const std::uint16_t storage = inFunction ? 4 : (a.external ? 1 : 2);
    if (Has(abbrev, AT_decl_line))
        t.firstLine = static_cast<std::uint32_t>(a.declLine);
    if (type && type->size <= 0)
        SYM_CompleteTypeSize(type, 0);

    if (isConst && !hasLocation) {
        if (!inFunction)
            return false; // constants of a unit or namespace have no symbol record to go to
        const std::vector<std::uint8_t> bytes = ConstantBytes(type);
        t.attributes = static_cast<std::uint16_t>(storage | 8);
        t.start = 0;
        t.end = t.start - 1;
        SetValidity(t, function, abbrev);
        if (DWARF_EnterLocalConstant(t, name.data(), name.size(), bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size())))
            ++g_walk.counts.variables;
        return false;
    }
    const DwarfLocation loc = a.location;
    if (loc.kind == DWARF_LOC_ADDRESS || loc.kind == DWARF_LOC_ADDRESS_ZERO) {
        const std::uint32_t address = loc.value;
        const bool nullAddress =
            loc.kind == DWARF_LOC_ADDRESS_ZERO && !ELF_Options().zeroSym && !ELF_Options().anySym;
        if (nullAddress || ELF_AddrInFilteredSection(address))
            return false;
        t.attributes = static_cast<std::uint16_t>(storage | 0x40);
        t.start = address;
        std::int32_t size = type ? type->size : 0;
        t.end = size > 0 ? address + static_cast<std::uint32_t>(size) - 1 : address - 1;
        t.access = ELF_Environment().dataAccess;
        if (inFunction) {
            // A function-local static: listed with the globals, its scope the function.
            t.attributes = static_cast<std::uint16_t>(2 | 0x40);
        }
        SymbolRecord *symbol = SYM_NewSymbolNamed(&t, name.data(), name.size());
        if (size <= 0 && type)
            g_walk.unsized.push_back(symbol);
        ++g_walk.counts.variables;
        return false;
    }
    if (!inFunction)
        return false; // only static addresses make symbols outside functions
    if (loc.kind == 0x200) {
        g_walk.counts.variables += ReadLocalList(t, name, type, parameter, loc.value, offset);
        return false;
    }
    if (!LocalLocation(t, loc, storage, type))
        return false;
    SetValidity(t, function, abbrev);
    if (DWARF_EnterLocal(t, name.data(), name.size(), parameter))
        ++g_walk.counts.variables;
    return false;
}

void ResetUnit() {
    g_walk.prefixes.clear();
    if (DWARF_ReadCounts().units == 0 && DWARF_ReadCounts().typeUnits == 0) {
        // The first unit of a load: what earlier loads left refers to records that may be gone.
        g_walk.externals.clear();
        DWARF_BeginScopeLoad();
    }
    DWARF_FinishEntryWalk();
}

} // namespace

void DWARF_FinishEntryWalk() {
    DWARF_ResetScopeWalk();
    for (SymbolRecord *symbol : g_walk.unsized) {
        // A definition read before its declaration (a static member defined ahead of its class)
        // took the declaration's placeholder, which has since become the declaration's entry.
        if (symbol->type->kind == SYM_TYPE_WRAPPER && symbol->type->data)
            symbol->type = static_cast<SymTypeRecord *>(symbol->type->data);
        SYM_CompleteTypeSizeDeep(symbol->type);
        if (symbol->type->size > 0)
            symbol->end = symbol->start + static_cast<std::uint32_t>(symbol->type->size) - 1;
    }
    g_walk.unsized.clear();
}

DwarfWalkCounts &DWARF_WalkCounts() {
    return g_walk.counts;
}

void DWARF_InstallEntryWalker() {
    g_walk = WalkState{};
    DWARF_SetTagHandler(TAG_base_type, ReadBaseType);
    for (std::uint32_t tag :
         {TAG_pointer_type, TAG_reference_type, TAG_rvalue_reference_type, TAG_typedef, TAG_const_type,
          TAG_volatile_type, TAG_restrict_type, TAG_packed_type, TAG_unspecified_type, TAG_set_type})
        DWARF_SetTagHandler(tag, ReadDerivedType);
    DWARF_SetTagHandler(TAG_ptr_to_member_type, ReadMemberPointer);
    DWARF_SetTagHandler(TAG_subrange_type, ReadSubrange);
    DWARF_SetTagHandler(TAG_array_type, ReadArray);
    DWARF_SetTagHandler(TAG_enumeration_type, ReadEnumeration);
    DWARF_SetTagHandler(TAG_subroutine_type, ReadSubroutineType);
    DWARF_SetTagHandler(TAG_namespace, ReadNamespace);
    DWARF_SetTagHandler(TAG_GHS_namespace, ReadNamespace);
    constexpr std::uint32_t kImportedUnit = 0x3d;
    for (std::uint32_t tag :
         {std::uint32_t{TAG_imported_declaration}, std::uint32_t{TAG_template_type_parameter},
          std::uint32_t{TAG_template_value_parameter}, std::uint32_t{TAG_thrown_type}, kImportedUnit})
        DWARF_SetTagHandler(tag, SkipWithChildren);
    // A member outside an aggregate is only recognisable once aggregates have their reader, which
    // installs DWARF_WarnMisplacedMember for the member tag.
    DWARF_SetTagHandler(TAG_variable, ReadVariable);
    DWARF_SetTagHandler(TAG_formal_parameter, ReadVariable);
    DWARF_InstallScopeHandlers();
    DWARF_SetUnitResetHook(ResetUnit);
}

const DwarfAbbrev *DWARF_NextChild(std::uint32_t *at) {
    *at = DWARF_Stream().pos;
    const std::uint64_t code = DWARF_GetUleb();
    if (code == 0)
        return nullptr;
    const DwarfAbbrevTable *table = DWARF_CurrentAbbrevTable();
    if (!table || code >= table->count || !table->byCode[code])
        DWARF_AbandonUnit(*at);
    ++DWARF_ReadCounts().dies;
    return table->byCode[code];
}

void DWARF_StoreDeclaration(std::uint32_t offset, SymTypeRecord *type, const std::string &name,
                            bool external) {
    WrapperEntry(offset, type, name, external);
}
