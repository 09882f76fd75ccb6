// Structures, unions and classes. The handler reads the children itself: members, bases, methods,
// template parameters and static members go into one member list; other children (nested types) go
// through the walker's table with the class name as their scope.
#include "sym/load/dwarf/dwstruct.h"

#include <cstring>
#include <string>
#include <vector>

#include "sym/db/store.h"
#include "sym/db/typecomplete.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/dwarf/dwwalk.h"
#include "sym/load/elf/elfload.h"

namespace {
constexpr std::uint8_t kTypeNamed = 0x04;
constexpr std::uint8_t kTypeHeader = 0x08;
constexpr std::uint8_t kTypeBasesOrStatics = 0x10;
constexpr std::uint8_t kTypeBitFields = 0x80;
constexpr std::uint16_t kMemberBitField = 0x1000;
constexpr int kMaxTemplateParams = 20;
constexpr std::size_t kHeaderSpan = (sizeof(SymMemberHeader) + 7) & ~std::size_t{7};
// Bounds the typedef and qualifier chain followed from a member type.
constexpr int kChainLimit = 64;

struct StructState {
    DwarfStructSeam seam;
    // The class whose children are read, for nested types handed to the walker.
    std::string scope;
    // The caller's DIE record while a type chain is followed.
    DwarfDieAttrs kept;
};

StructState g_struct;

// Gives the enclosing class's scope back however the children end (a broken unit unwinds).
struct ScopeGuard {
    std::string saved;
    explicit ScopeGuard(const std::string &inner) : saved(g_struct.scope) { g_struct.scope = inner; }
    ~ScopeGuard() { g_struct.scope = saved; }
};

std::string Text(const DwarfText &t) {
    return t.text ? std::string(t.text, t.length) : std::string();
}

const char *Keep(const std::string &s) {
    if (s.empty())
        return nullptr;
    return static_cast<const char *>(SYM_CopyBytes(s.data(), s.size()));
}

void *Allocate(std::size_t size) {
    return SYM_HaveTempArena() ? SYM_AllocTemp(size) : SYM_Alloc(size);
}

void ClearAttrs() {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    a.name = a.linkageName = DwarfText{nullptr, 0};
    a.typeRef = a.specificationRef = a.signatureRef = DwarfTypeRef{};
    a.constValue.length = 0;
    a.constValue.form = 0;
    a.location = a.memberLocation = DwarfLocation{};
    a.byteSize = a.bitSize = a.bitOffset = a.dataBitOffset = 0;
    a.declFile = a.declLine = a.virtuality = 0;
    a.vtableIndex = -1;
    a.memberFlags = 0;
    a.declaration = a.external = a.artificial = 0;
}

// Which attributes the DIE's abbreviation holds: the summary masks do not tell bit sizes from bit
// offsets of value 0, so look at the attribute entries.
bool Has(const DwarfAbbrev *abbrev, int attr) {
    for (const DwarfAttrSpec *s = abbrev->specs; s->attr || s->form; ++s)
        if (s->attr == attr)
            return true;
    return false;
}

SymTypeRecord *TypeOf(const DwarfTypeRef &ref) {
    if (ref.signature) {
        SymTypeRecord *t = DWARF_TypeBySignature(static_cast<std::uint32_t>(ref.signature),
                                                 static_cast<std::uint32_t>(ref.signature >> 32));
        return t ? t : DWARF_UnknownType();
    }
    return DWARF_TypeAtOffset(ref.dieOffset);
}

void SetName(SymTypeRecord *t, const std::string &name) {
    t->name = Keep(name);
    t->nameLength = static_cast<std::uint16_t>(name.size());
}

bool StartsWith(const std::string &s, const char *prefix) {
    return s.rfind(prefix, 0) == 0;
}

struct Work {
    std::vector<SymMember> members; // base classes first
    int baseCount = 0;
    std::vector<SymMethod> methods;
    std::vector<SymTemplateParam> templates;
    bool bitFields = false;
    bool basesOrStatics = false;
    int hiddenPointers = 0;
};

// The default member function reader: the attributes, the children skipped, a function type that
// holds the return type.
SymTypeRecord *ReadMethodPlain(const DwarfAbbrev *abbrev, std::uint32_t) {
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
        DWARF_SkipChildren();
    SymTypeRecord t{};
    t.kind = SYM_TYPE_FUNCTION;
    return SymNewTypeRecord(&t);
}

void ReadMember(Work &w, const DwarfAbbrev *abbrev, std::uint32_t childOffset, std::uint32_t selfOffset,
                const std::string &className, int kind) {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    ClearAttrs();
    a.memberFlags = kind == SYM_TYPE_CLASS ? 2 : 0;
    DWARF_ReadDieAttributes(abbrev);
    const std::string name = Text(a.name);
    const DwarfTypeRef typeRef = a.typeRef;
    const DwarfLocation loc = a.memberLocation;
    const bool hasLoc = Has(abbrev, dw::AT_data_member_location);
    const bool hasBitSize = Has(abbrev, dw::AT_bit_size);
    const bool hasDataBitOffset = Has(abbrev, dw::AT_data_bit_offset);
    const bool hasBitOffset = Has(abbrev, dw::AT_bit_offset);
    const std::uint64_t bitSize = a.bitSize, bitOffset = a.bitOffset, dataBitOffset = a.dataBitOffset,
                        byteSize = a.byteSize;
    const std::uint16_t flags = a.memberFlags;
    const bool isConst = a.constValue.length != 0 && !ELF_Options().noConst;
    const bool isVariable = abbrev->tag == dw::TAG_variable;
    const bool hasLinkage = a.linkageName.length != 0;
    const bool declaration = a.declaration == 1;
    // The definition of a static member outside the class names only this declaration: it takes the
    // member's name and type from the entry left at the declaration's offset.
    if (declaration && typeRef.dieOffset && !name.empty())
        DWARF_StoreDeclaration(childOffset, TypeOf(typeRef), name, a.external != 0);
    const std::uint32_t locAddress = a.location.value;
    const bool absolute = Has(abbrev, dw::AT_location) && a.location.kind == 0x40;
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
        DWARF_SkipChildren();

    // A static data member of DWARF 4 and 5: a constant is not entered, and one placed without a
    // linker name belongs to the scope rather than the class.
    if (isVariable && (name.empty() || !typeRef.dieOffset || isConst || (absolute && !hasLinkage)))
        return;

    SymMember m{};
    m.name = Keep(name);
    m.nameLength = static_cast<std::uint16_t>(name.size());
    m.flags = flags & 0x23;

    if (isConst || declaration || absolute) {
        // A static member: placed by its address, found through its linker name when no location
        // is given.
        std::uint32_t address = locAddress;
        bool placed = absolute || isConst;
        if (!placed && g_struct.seam.findLabel) {
            const std::string itanium = "_ZN" + std::to_string(className.size()) + className +
                                        std::to_string(name.size()) + name + "E";
            placed = g_struct.seam.findLabel(itanium.data(), itanium.size(), &address);
            if (!placed) {
                const std::string cfront = name + "__" + std::to_string(className.size()) + className;
                placed = g_struct.seam.findLabel(cfront.data(), cfront.size(), &address);
            }
        }
        if (!placed)
            return;
        m.flags |= SYM_MEMBER_STATIC;
        m.position = isConst ? 0 : address;
        m.type = TypeOf(typeRef);
        w.members.push_back(m);
        w.basesOrStatics = true;
        return;
    }

    std::uint64_t position = 0;
    if (hasLoc) {
        if (loc.kind == 0x200) {
            DWARF_WarnWrongItem(DWARF_Unit().slot, childOffset);
        } else {
            position = std::uint64_t{loc.value} * 8;
        }
    } else if (hasDataBitOffset) {
        position = dataBitOffset;
    }
    if (kind == SYM_TYPE_UNION)
        position = 0;
    if (hasBitSize) {
        m.bitWidth = static_cast<std::uint32_t>(bitSize > 127 ? 127 : bitSize);
        if (hasDataBitOffset && !hasLoc) {
            if (kind != SYM_TYPE_UNION)
                position = dataBitOffset + (hasBitOffset ? bitOffset : 0);
        } else {
            // The storage unit's byte offset, the bit offset counted from its most significant bit
            // and the storage unit's size.
            const std::uint64_t unit =
                (hasLoc && loc.kind != 0x200 && kind != SYM_TYPE_UNION) ? loc.value : 0;
            position = (unit & 0xFFFFFFFFu) | ((bitOffset & 0xFFFF) << 32) | ((byteSize & 0xFF) << 48);
            m.flags |= kMemberBitField;
            w.bitFields = true;
        }
    }
    m.position = position;
    if (typeRef.dieOffset && DWARF_TypeChainReaches(typeRef.dieOffset, selfOffset)) {
        DWARF_WarnWrongItem(DWARF_Unit().slot, childOffset);
        m.type = DWARF_UnknownType();
    } else {
        m.type = TypeOf(typeRef);
    }
    w.members.push_back(m);
}

void ReadBase(Work &w, const DwarfAbbrev *abbrev) {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    ClearAttrs();
    DWARF_ReadDieAttributes(abbrev);
    SymMember m{};
    m.flags = a.memberFlags & 0x3;
    if (a.memberLocation.kind == 0x40 || a.memberLocation.kind == 0)
        m.position = std::uint64_t{a.memberLocation.value} * 8;
    else
        m.flags |= SYM_MEMBER_VIRTUAL_BASE;
    if (ELF_Options().metrowerks)
        m.flags |= SYM_MEMBER_VIRTUAL_BASE;
    m.type = TypeOf(a.typeRef);
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
        DWARF_SkipChildren();
    w.members.insert(w.members.begin() + w.baseCount, m);
    ++w.baseCount;
    w.basesOrStatics = true;
    if (m.flags & SYM_MEMBER_VIRTUAL_BASE)
        w.hiddenPointers += 2;
}

void ReadTemplateParam(Work &w, const DwarfAbbrev *abbrev) {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    ClearAttrs();
    DWARF_ReadDieAttributes(abbrev);
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN)
        DWARF_SkipChildren();
    if (static_cast<int>(w.templates.size()) >= kMaxTemplateParams || !Has(abbrev, dw::AT_type))
        return;
    SymTemplateParam p{};
    const std::string name = Text(a.name);
    p.name = Keep(name);
    p.nameLength = static_cast<std::uint16_t>(name.size());
    p.type = TypeOf(a.typeRef);
    if (abbrev->tag == dw::TAG_template_value_parameter && a.constValue.length != 0) {
        std::uint8_t bytes[256];
        std::size_t n;
        if (a.constValue.length < 0) {
            // An integer in the parameter type's size and the target's byte order.
            n = p.type && p.type->size > 0 && p.type->size <= 8 ? static_cast<std::size_t>(p.type->size) : 4;
            const bool big = DWARF_Stream().swap;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t b = static_cast<std::uint8_t>(a.constValue.value >> (8 * i));
                bytes[big ? n - 1 - i : i] = b;
            }
        } else {
            n = static_cast<std::size_t>(a.constValue.length);
            std::memcpy(bytes, a.constValue.bytes, n);
        }
        p.value = static_cast<const std::uint8_t *>(SYM_CopyBytes(bytes, n));
        p.valueLength = static_cast<std::uint16_t>(n);
    }
    w.templates.push_back(p);
}

void ReadMethod(Work &w, const DwarfAbbrev *abbrev, std::uint32_t offset) {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    ClearAttrs();
    // The reader of subprograms reads the attributes itself; the default one reads them here.
    SymTypeRecord *type;
    std::string name, linkage;
    std::int32_t vtableIndex = -1;
    std::uint16_t flags = 0;
    if (g_struct.seam.readSubprogram) {
        type = g_struct.seam.readSubprogram(abbrev, offset);
    } else {
        DWARF_ReadDieAttributes(abbrev);
        name = Text(a.name);
        linkage = Text(a.linkageName);
        vtableIndex = Has(abbrev, dw::AT_vtable_elem_location) ? a.vtableIndex : -1;
        flags = a.memberFlags & ~SYM_MEMBER_HIDDEN;
        type = ReadMethodPlain(abbrev, offset);
    }
    if (g_struct.seam.readSubprogram) {
        name = Text(a.name);
        linkage = Text(a.linkageName);
        vtableIndex = Has(abbrev, dw::AT_vtable_elem_location) ? a.vtableIndex : -1;
        flags = a.memberFlags & ~SYM_MEMBER_HIDDEN;
    }
    if (!type || name.empty())
        return;
    SymMethod m{};
    m.name = Keep(name);
    m.nameLength = static_cast<std::uint16_t>(name.size());
    m.linkageName = Keep(linkage);
    m.linkageLength = static_cast<std::uint16_t>(linkage.size());
    m.flags = flags;
    m.vtableIndex = static_cast<std::int16_t>(vtableIndex);
    m.type = type;
    w.methods.push_back(m);
}

// Virtual-table pointers and other hidden members by the names compilers give them.
int FindVirtualTablePointer(Work &w) {
    int vptr = -1;
    for (std::size_t i = static_cast<std::size_t>(w.baseCount); i < w.members.size(); ++i) {
        SymMember &m = w.members[i];
        const std::string name = m.name ? std::string(m.name, m.nameLength) : std::string();
        if (name.empty() || name[0] != '_')
            break;
        if (name == "__VPTR" || name == "__vptr") {
            vptr = static_cast<int>(i);
        } else if (StartsWith(name, "__b_") || StartsWith(name, "__v_")) {
        } else if (StartsWith(name, "_vptr.")) {
            std::string copy = name;
            copy[5] = '_';
            m.name = Keep(copy);
            vptr = static_cast<int>(i);
        } else if (StartsWith(name, "_vptr$")) {
            vptr = static_cast<int>(i);
        } else {
            break;
        }
        m.flags |= SYM_MEMBER_HIDDEN;
    }
    return vptr;
}

// The member list: template parameters, methods and the header in front of the members when the
// type has any of them.
void Attach(SymTypeRecord *t, Work &w, int vptr) {
    const bool header = w.baseCount || !w.methods.empty() || !w.templates.empty();
    const std::size_t memberBytes = w.members.size() * sizeof(SymMember);
    if (!header) {
        t->data = w.members.empty() ? nullptr : Allocate(memberBytes);
        if (t->data)
            std::memcpy(t->data, w.members.data(), memberBytes);
        t->count = w.members.size();
        return;
    }
    const std::size_t templBytes = w.templates.size() * sizeof(SymTemplateParam);
    const std::size_t methodBytes = w.methods.size() * sizeof(SymMethod);
    char *block = static_cast<char *>(Allocate(templBytes + methodBytes + kHeaderSpan + memberBytes + 8));
    std::memset(block, 0, templBytes + methodBytes + kHeaderSpan + memberBytes + 8);
    if (templBytes)
        std::memcpy(block, w.templates.data(), templBytes);
    if (methodBytes)
        std::memcpy(block + templBytes, w.methods.data(), methodBytes);
    auto *h = reinterpret_cast<SymMemberHeader *>(block + templBytes + methodBytes);
    h->baseCount = static_cast<std::uint16_t>(w.baseCount);
    h->methodCount = static_cast<std::uint16_t>(w.methods.size());
    h->templateCount = static_cast<std::uint16_t>(w.templates.size());
    h->vtableMember = static_cast<std::int16_t>(vptr);
    h->hiddenPointers = static_cast<std::uint8_t>(w.hiddenPointers);
    char *members = block + templBytes + methodBytes + kHeaderSpan;
    if (memberBytes)
        std::memcpy(members, w.members.data(), memberBytes);
    t->data = members;
    t->count = w.members.size();
    t->flags |= kTypeHeader;
}

bool StructHandler(const DwarfAbbrev *abbrev, std::uint32_t dieOffset) {
    const int kind = abbrev->tag == dw::TAG_class_type   ? SYM_TYPE_CLASS
                     : abbrev->tag == dw::TAG_union_type ? SYM_TYPE_UNION
                                                         : SYM_TYPE_STRUCT;
    const std::string scope = g_struct.scope;
    if (DWARF_ReadStructType(abbrev, dieOffset, scope.data(), scope.size(), kind))
        DWARF_AbandonUnit(dieOffset);
    return true;
}
} // namespace

DwarfStructSeam &DWARF_StructSeam() {
    return g_struct.seam;
}

void DWARF_ResetStructReader() {
    g_struct.scope.clear();
}

void DWARF_RegisterStructHandlers() {
    for (std::uint32_t tag : {dw::TAG_structure_type, dw::TAG_class_type, dw::TAG_union_type})
        DWARF_SetTagHandler(tag, StructHandler);
}

bool DWARF_TypeChainReaches(std::uint32_t typeOffset, std::uint32_t selfOffset) {
    DwarfStream &st = DWARF_Stream();
    const DwarfAbbrevTable *table = DWARF_CurrentAbbrevTable();
    if (!table)
        return false;
    const std::uint32_t saved = st.pos;
    // The chain is read with the attribute reader, which overwrites the DIE record of the caller.
    DwarfDieAttrs &keep = g_struct.kept;
    keep = DWARF_DieAttrs();
    bool reached = false;
    std::uint32_t at = typeOffset;
    for (int step = 0; step < kChainLimit; ++step) {
        if (at == selfOffset) {
            reached = true;
            break;
        }
        if (at < DWARF_Unit().dieStart || at >= st.end)
            break;
        st.pos = at;
        const std::uint64_t code = DWARF_GetUleb();
        if (code == 0 || code >= table->count || !table->byCode[code])
            break;
        const DwarfAbbrev *abbrev = table->byCode[code];
        const std::uint32_t tag = abbrev->tag;
        if (tag != dw::TAG_typedef && tag != dw::TAG_const_type && tag != dw::TAG_volatile_type &&
            tag != dw::TAG_restrict_type && tag != 0x47 /* atomic */)
            break;
        DwarfDieAttrs &a = DWARF_DieAttrs();
        a.typeRef = DwarfTypeRef{};
        DWARF_ReadDieAttributes(abbrev);
        if (!a.typeRef.dieOffset)
            break;
        at = a.typeRef.dieOffset;
    }
    st.pos = saved;
    DWARF_DieAttrs() = keep;
    return reached;
}

int DWARF_ReadStructType(const DwarfAbbrev *abbrev, std::uint32_t dieOffset, const char *scopePrefix,
                         std::size_t scopePrefixLength, int kind) {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    ClearAttrs();
    DWARF_ReadDieAttributes(abbrev);
    const std::string rawName = Text(a.name);
    const DwarfTypeRef specRef = a.specificationRef;
    const DwarfTypeRef sigRef = a.signatureRef;
    const bool declaration = a.declaration == 1;
    std::uint64_t byteSize = declaration ? 0 : a.byteSize;
    const std::uint64_t declLine = a.declLine;
    const bool cUnit = DWARF_Producer().cUnit;

    SymTypeRecord *declared = (specRef.dieOffset || specRef.signature) ? TypeOf(specRef) : nullptr;

    std::string name;
    std::uint8_t flags = 0;
    if (!rawName.empty()) {
        flags = kTypeNamed;
        if (cUnit) {
            name = rawName;
            flags |= SYM_TYPE_FLAG_TAG;
        } else if (scopePrefixLength && scopePrefixLength + 2 + rawName.size() <= 32766) {
            name = std::string(scopePrefix, scopePrefixLength) + "::" + rawName;
        } else {
            name = rawName;
        }
    } else if (declared && declared->name) {
        name.assign(declared->name, declared->nameLength);
    }

    SymTypeRecord **slot = DWARF_OffsetMapSlot(dieOffset);
    SymTypeRecord *t = *slot;
    if (t) {
        const bool sameName =
            t->nameLength == name.size() && (name.empty() || !std::memcmp(t->name, name.data(), name.size()));
        if (t->kind == SYM_TYPE_ALIAS && !sameName) {
            SymTypeRecord fresh{};
            SymTypeRecord *record = SymNewTypeRecord(&fresh);
            t->data = record;
            t = record;
        } else if (t->kind != SYM_TYPE_ALIAS && t->kind != SYM_TYPE_PLACEHOLDER) {
            return 1;
        }
    } else {
        SymTypeRecord fresh{};
        t = SymNewTypeRecord(&fresh);
        *slot = t;
    }
    SetName(t, name);
    t->kind = static_cast<std::uint8_t>(kind);
    t->size = static_cast<std::int32_t>(byteSize);
    t->flags = flags;
    t->data = nullptr;
    t->count = 0;
    t->declLine = static_cast<std::int32_t>(declLine);
    if (declared && declared != t) {
        declared->kind = SYM_TYPE_ALIAS;
        declared->data = t;
    }

    Work w;
    if (abbrev->attrMask2 & DWARF_MASK2_CHILDREN) {
        const ScopeGuard guard(name);
        const DwarfAbbrevTable *table = DWARF_CurrentAbbrevTable();
        DwarfStream &st = DWARF_Stream();
        for (;;) {
            const std::uint32_t at = st.pos;
            const std::uint64_t code = DWARF_GetUleb();
            if (code == 0)
                break;
            if (code >= table->count || !table->byCode[code]) {
                return 1;
            }
            const DwarfAbbrev *child = table->byCode[code];
            ++DWARF_ReadCounts().dies;
            switch (child->tag) {
            case dw::TAG_member:
            case dw::TAG_variable:
                ReadMember(w, child, at, dieOffset, name, kind);
                break;
            case dw::TAG_inheritance:
                ReadBase(w, child);
                break;
            case dw::TAG_subprogram:
                if (ELF_Options().noMethods) {
                    DWARF_DispatchDie(child, at);
                    break;
                }
                ReadMethod(w, child, at);
                break;
            case dw::TAG_template_type_parameter:
            case dw::TAG_template_value_parameter:
                ReadTemplateParam(w, child);
                break;
            default:
                DWARF_DispatchDie(child, at);
                break;
            }
        }
    }

    if (!w.templates.empty() && (name.empty() || name.back() != '>')) {
        std::string full;
        if (DWARF_BuildTemplateName(&full, w.templates.data(), static_cast<int>(w.templates.size()),
                                    name.data(), name.size(), true))
            SetName(t, full);
    }
    if (declaration && byteSize == 0)
        return 0;
    if (sigRef.signature) {
        SymTypeRecord *target = TypeOf(sigRef);
        t->kind = SYM_TYPE_ALIAS;
        t->data = target;
        return 0;
    }

    const int vptr = cUnit ? -1 : FindVirtualTablePointer(w);
    if (w.bitFields)
        t->flags |= kTypeBitFields;
    if (w.basesOrStatics)
        t->flags |= kTypeBasesOrStatics;
    Attach(t, w, vptr);

    if (byteSize == 0 && !w.members.empty()) {
        const SymMember &last = w.members.back();
        if (!(last.flags & (kMemberBitField | SYM_MEMBER_STATIC)) && last.bitWidth == 0 && last.type &&
            last.type->size > 0)
            t->size =
                static_cast<std::int32_t>(last.position / 8 + static_cast<std::uint64_t>(last.type->size));
    } else if (ELF_Options().metrowerks && !w.members.empty()) {
        // That producer writes the byte size in 16 bits: the last member's end gives the bits above.
        const SymMember &last = w.members.back();
        if (!(last.flags & (kMemberBitField | SYM_MEMBER_STATIC)) && last.bitWidth == 0 && last.type &&
            last.type->size > 0) {
            const std::uint64_t end = last.position / 8 + static_cast<std::uint64_t>(last.type->size);
            if (end > byteSize && end > 0xFFFF)
                t->size = static_cast<std::int32_t>((end & ~std::uint64_t{0xFFFF}) | (byteSize & 0xFFFF));
        }
    }
    return 0;
}
