#include "sym/db/typerec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/num/floattext.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/db/typecomplete.h"
#include "sym/load/loaderror.h"
#include "win/output/format.h"

namespace {

constexpr int kProbeLimit = 30;
constexpr int kInternDepth = 30;
// Modifier chains are short in any sane file; a longer one is a loop in a damaged file.
constexpr int kModifierLimit = 100;
constexpr int kNameBuffer = 0x8000;

struct TypeState {
    SymTypeRecordLong **intern = nullptr;
    std::size_t internSize = 0;
    std::uint32_t internOverflow = 0;
    SymTypeRecordLong *tempHead = nullptr;
    SymTypeRecordLong *tempTail = nullptr;

    SymbolRecord **globals = nullptr;
    std::size_t globalSize = 0;
    std::uint32_t globalOverflow = 0;
    HostPool *globalArena = nullptr;
    SymbolRecord *globalHead = nullptr;
    SymbolRecord *globalTail = nullptr;
    std::uint32_t globalCount = 0;
    SymbolRecord *currentGlobal = nullptr;

    char name[kNameBuffer];
};
TypeState g_types;
SymTypeDisplaySeam g_display;

void SYM_ResetTypes() {
    HOST_Free(g_types.intern);
    HOST_Free(g_types.globals);
    HOST_PoolDestroy(&g_types.globalArena);
    SYM_DestroyTempArena();
    g_types = TypeState{};
    g_display = SymTypeDisplaySeam{};
}

std::uint32_t DisplaySetting() {
    return g_display.setting ? g_display.setting() : 0;
}

bool IsModifier(int kind) {
    return kind >= SYM_TYPE_ALIAS && kind <= SYM_TYPE_RESTRICT;
}

// The type behind the modifiers by structure alone: interning and size completion run while a
// load is open and must not consult the program-wide type table.
SymTypeRecord *StripModifiersOnly(SymTypeRecord *type) {
    for (int step = 0; type && IsModifier(type->kind) && type->data && step < kModifierLimit; ++step)
        type = static_cast<SymTypeRecord *>(type->data);
    return type;
}

// Kinds whose data is one target type and whose count word is compared and hashed with it.
bool RefersToTarget(int kind) {
    switch (kind) {
    case SYM_TYPE_POINTER:
    case SYM_TYPE_PLACEHOLDER:
    case SYM_TYPE_FILE:
    case SYM_TYPE_SET:
    case SYM_TYPE_REFERENCE:
        return true;
    default:
        return IsModifier(kind);
    }
}

std::size_t TableSize(std::uint64_t hint, bool largest) {
    if (largest && hint > 500000000u)
        return 15485863;
    if (hint > 100000000u)
        return 2750159;
    if (hint > 10000000u)
        return 1000003;
    return 100003;
}

std::uint32_t Word(const std::uint8_t *p, std::size_t k) {
    return p[k] | p[k + 1] << 8 | p[k + 2] << 16 | static_cast<std::uint32_t>(p[k + 3]) << 24;
}

std::uint32_t HashUpTo16(const std::uint8_t *p, std::size_t n) {
    if (n < 1)
        return 0;
    if (n <= 3) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
        return 103u * n + 101u * v;
    }
    std::uint32_t h = 103u * n + 79u * Word(p, 0) + 83u * Word(p, n - 4);
    if (n > 8)
        h += 89u * Word(p, 4) + 97u * Word(p, n - 8);
    return h;
}

std::uint32_t ShortNameHash(const char *name, std::size_t length) {
    return HashUpTo16(reinterpret_cast<const std::uint8_t *>(name), length);
}

SymTypeRecordLong *AsLong(SymTypeRecord *type) {
    // Only the records of the temporary arena are known to be in the long form.
    return SYM_InTempArena(type) ? reinterpret_cast<SymTypeRecordLong *>(type) : nullptr;
}

SymTypeRecord *SecondType(const SymTypeRecord *type) {
    return reinterpret_cast<SymTypeRecord *>(type->count);
}

SymTypeRecord **Parameters(const SymTypeRecord *type) {
    return reinterpret_cast<SymTypeRecord **>(type->count);
}

std::uint32_t MemberCount(const SymTypeRecord *type) {
    return static_cast<std::uint32_t>(type->count);
}

std::uint32_t EnumCount(const SymTypeRecord *type) {
    return static_cast<std::uint32_t>(type->count) & 0xFFFFFF;
}

std::uint32_t StrideOf(const SymTypeRecord *array) {
    return static_cast<std::uint32_t>(array->count) >> 24;
}

// Appends a record to the current context's type list.
void AppendType(SymTypeRecord *type) {
    SYM_AppendToList(SYM_LIST_TYPES, type, offsetof(SymTypeRecord, link));
}

SymTypeRecord *NewType(std::size_t size, bool temp, const SymTypeRecord *templ, const char *name,
                       std::size_t length) {
    length = std::min<std::size_t>(length, 0xFFFF); // name lengths are 16-bit
    const std::size_t nameAt = (size + 7) & ~std::size_t{7};
    const std::size_t total = nameAt + (length ? length + 1 : 0);
    auto *type = static_cast<SymTypeRecord *>(temp ? SYM_AllocTemp(total) : SYM_Alloc(total));
    std::memset(type, 0, size);
    std::memcpy(type, templ, SYM_TYPE_TEMPLATE);
    if (length) {
        char *text = reinterpret_cast<char *>(type) + nameAt;
        std::memcpy(text, name, length);
        text[length] = 0;
        type->name = text;
        type->nameLength = static_cast<std::uint16_t>(length);
    } else {
        // A nameless record's name is the empty text its own length field holds.
        type->name = reinterpret_cast<const char *>(&type->nameLength);
        type->nameLength = 0;
    }
    return type;
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetTypes, QVX_RESET_SUBSYSTEM)

SymTypeDisplaySeam &SYM_TypeDisplaySeam() {
    return g_display;
}

// ---- Creation ----

SymTypeRecord *SymNewTypeRecord(const SymTypeRecord *templ) {
    SymTypeRecord *type = NewType(sizeof(SymTypeRecord), false, templ, nullptr, 0);
    AppendType(type);
    return type;
}

SymTypeRecord *SYM_NewTypeRecordNamed(const SymTypeRecord *templ, const char *name, std::size_t length) {
    SymTypeRecord *type = NewType(sizeof(SymTypeRecord), false, templ, name, length);
    AppendType(type);
    return type;
}

SymTypeRecordLong *SYM_NewTypeRecordLong(const SymTypeRecord *templ, const char *name, std::size_t length) {
    auto *type =
        reinterpret_cast<SymTypeRecordLong *>(NewType(sizeof(SymTypeRecordLong), false, templ, name, length));
    AppendType(&type->type);
    return type;
}

SymTypeRecordLong *SYM_NewTypeRecordLongUnnamed(const SymTypeRecord *templ) {
    return SYM_NewTypeRecordLong(templ, nullptr, 0);
}

SymTypeRecordLong *SYM_NewTempTypeNamed(const SymTypeRecord *templ, const char *name, std::size_t length) {
    auto *type =
        reinterpret_cast<SymTypeRecordLong *>(NewType(sizeof(SymTypeRecordLong), true, templ, name, length));
    type->forward = 1;
    if (g_types.tempTail)
        g_types.tempTail->type.link = type;
    else
        g_types.tempHead = type;
    g_types.tempTail = type;
    return type;
}

SymTypeRecordLong *SYM_NewTempType(const SymTypeRecord *templ) {
    return SYM_NewTempTypeNamed(templ, nullptr, 0);
}

// ---- Hashing and interning ----

std::uint32_t SYM_HashBytes(const void *bytes, std::size_t n) {
    const auto *p = static_cast<const std::uint8_t *>(bytes);
    std::uint32_t h = HashUpTo16(p, n);
    if (n <= 16)
        return h;
    std::size_t k = 8;
    for (; k < n - 12; k += 8)
        h += Word(p, k) + Word(p, k + 4);
    if (k < n - 8)
        h += Word(p, k);
    return h;
}

std::uint32_t SYM_TypeHash(SymTypeRecord *type, int depth, bool withMembers) {
    SymTypeRecordLong *cached = AsLong(type);
    if (cached) {
        if (withMembers && cached->fullHash)
            return cached->fullHash;
        if (!withMembers && cached->headerHash)
            return cached->headerHash;
    }
    std::uint32_t h = (type->nameLength ? SYM_HashBytes(type->name, type->nameLength) : 0) +
                      13u * type->flags + 653u * static_cast<std::uint32_t>(type->size) + 1277u * type->kind +
                      static_cast<std::uint32_t>(type->attributes);
    if (depth <= 1)
        return h;
    const int d = depth - 1;
    auto hashOf = [&](SymTypeRecord *other) { return other ? SYM_TypeHash(other, d, withMembers) : 0u; };
    // Every kind that refers to one target type is hashed as a pointer.
    switch (RefersToTarget(type->kind) ? int{SYM_TYPE_POINTER} : int{type->kind}) {
    case SYM_TYPE_POINTER:
        h += 17u * static_cast<std::uint32_t>(type->count);
        if (type->data)
            h += 1531u * hashOf(static_cast<SymTypeRecord *>(type->data));
        break;
    case SYM_TYPE_ARRAY:
    case SYM_TYPE_BITARRAY:
        if (const auto *info = static_cast<const SymArrayInfo *>(type->data))
            h += 953u * static_cast<std::uint32_t>(info->high) + 7u * hashOf(info->element);
        break;
    case SYM_TYPE_STRUCT:
    case SYM_TYPE_UNION:
    case SYM_TYPE_CLASS: {
        const std::uint32_t count = MemberCount(type);
        h += 17u * count;
        const auto *members = static_cast<const SymMember *>(type->data);
        for (std::uint32_t i = 0; members && i < count; ++i) {
            h += 1847u * (members[i].bitWidth & 0xFF) + ShortNameHash(members[i].name, members[i].nameLength);
            if (withMembers && members[i].type)
                h += 4133u * SYM_TypeHash(members[i].type, d, type->nameLength == 0);
        }
        break;
    }
    case SYM_TYPE_ENUM: {
        h += 17u * static_cast<std::uint32_t>(type->count);
        const std::uint32_t n = EnumCount(type);
        const auto *list = static_cast<const SymEnumerator *>(type->data);
        if (n && list) {
            auto add = [&](std::uint32_t i) {
                h += 683u * static_cast<std::uint32_t>(list[i].value) +
                     ShortNameHash(list[i].name, list[i].nameLength);
            };
            add(0);
            for (std::uint32_t i = n - 1; i > 0; i /= 2)
                add(i);
        }
        break;
    }
    case SYM_TYPE_FUNCTION:
        if (type->data)
            h = 2u * h + 1531u * hashOf(static_cast<SymTypeRecord *>(type->data));
        if (SymTypeRecord **params = Parameters(type))
            for (; *params; ++params)
                h += 4133u * hashOf(*params);
        break;
    case SYM_TYPE_SECOND:
    case SYM_TYPE_MEMBER_POINTER:
    case SYM_TYPE_METHOD_POINTER:
        h += hashOf(SecondType(type));
        [[fallthrough]];
    case SYM_TYPE_WRAPPER:
        h += 1531u * hashOf(static_cast<SymTypeRecord *>(type->data));
        break;
    default:
        break;
    }
    if (cached)
        (withMembers ? cached->fullHash : cached->headerHash) = h;
    return h;
}

void SYM_BeginTypeInterning(std::uint64_t sizeHint) {
    HOST_Free(g_types.intern);
    const std::size_t size = TableSize(sizeHint, true);
    g_types.intern = static_cast<SymTypeRecordLong **>(HOST_Calloc(size, sizeof(SymTypeRecordLong *)));
    if (!g_types.intern)
        LOAD_RaiseOutOfMemory();
    g_types.internSize = size;
    g_types.internOverflow = 0;
    g_types.tempHead = g_types.tempTail = nullptr;
    SYM_CreateTempArena();
}

std::size_t SYM_TypeInterningSlots() {
    return g_types.intern ? g_types.internSize : 0;
}

std::uintptr_t SYM_InternType(SymTypeRecordLong *temp) {
    const std::uint32_t h = SYM_TypeHash(&temp->type, kInternDepth, true);
    SymTypeRecordLong **empty = nullptr;
    std::size_t slot = h % g_types.internSize;
    for (int probe = 0; probe < kProbeLimit; ++probe, slot = (slot + 1) % g_types.internSize) {
        SymTypeRecordLong *entry = g_types.intern[slot];
        if (!entry) {
            empty = &g_types.intern[slot];
            break;
        }
        if (!SYM_TypesDiffer(&entry->type, &temp->type, kInternDepth))
            return reinterpret_cast<std::uintptr_t>(entry);
    }
    SymTypeRecordLong *canonical = SYM_NewTypeRecordLong(&temp->type, temp->type.name, temp->type.nameLength);
    canonical->fullHash = temp->fullHash;
    canonical->headerHash = temp->headerHash;
    if (empty)
        *empty = canonical;
    else
        ++g_types.internOverflow;
    return reinterpret_cast<std::uintptr_t>(canonical) | 1;
}

void SYM_InternTempTypes() {
    for (SymTypeRecordLong *t = g_types.tempHead; t; t = static_cast<SymTypeRecordLong *>(t->type.link))
        t->forward = SYM_InternType(t);
    for (SymTypeRecordLong *t = g_types.tempHead; t; t = static_cast<SymTypeRecordLong *>(t->type.link))
        if (t->forward & 1)
            SYM_MakeTypePermanent(reinterpret_cast<SymTypeRecord *>(t->forward & ~std::uintptr_t{1}));
}

void SYM_ResetTempTypes() {
    SYM_ResetTempArena();
    g_types.tempHead = g_types.tempTail = nullptr;
}

void SYM_EndTypeInterning() {
    SYM_DestroyTempArena();
    g_types.tempHead = g_types.tempTail = nullptr;
    HOST_FreeAndClear(g_types.intern);
    g_types.internSize = 0;
    if (g_types.internOverflow) {
        g_types.internOverflow = 0;
        LOAD_Warning("#load_hashovr");
    }
}

// ---- Making interned types permanent ----

namespace {
SymTypeRecord *Twin(SymTypeRecord *type) {
    if (!SYM_InTempArena(type))
        return type;
    const std::uintptr_t forward = reinterpret_cast<SymTypeRecordLong *>(type)->forward;
    return forward > 1 ? reinterpret_cast<SymTypeRecord *>(forward & ~std::uintptr_t{1}) : type;
}

void Redirect(SymTypeRecord *&type) {
    type = Twin(type);
}

void RedirectData(SymTypeRecord *type) {
    type->data = Twin(static_cast<SymTypeRecord *>(type->data));
}

template <typename T> T *CopyArray(const void *from, std::size_t count) {
    return static_cast<T *>(SYM_CopyBytes(from, count * sizeof(T)));
}

const char *CopyName(const char *name, std::size_t length) {
    if (!name)
        return nullptr;
    const char *copy;
    SYM_AddBytes(&copy, name, length);
    return copy;
}

constexpr std::size_t kHeaderSpan = (sizeof(SymMemberHeader) + 7) & ~std::size_t{7};

void CopyMembers(SymTypeRecord *type) {
    const std::uint32_t count = MemberCount(type);
    auto *members = static_cast<SymMember *>(type->data);
    if (!members)
        return;
    std::size_t front = 0;
    const SymMemberHeader *header = nullptr;
    if (type->flags & SYM_TYPE_FLAG_EXTENDED) {
        header =
            reinterpret_cast<const SymMemberHeader *>(reinterpret_cast<const char *>(members) - kHeaderSpan);
        front = kHeaderSpan + header->methodCount * sizeof(SymMethod) +
                header->templateCount * sizeof(SymTemplateParam);
    }
    char *block = static_cast<char *>(
        SYM_CopyBytes(reinterpret_cast<const char *>(members) - front, front + count * sizeof(SymMember)));
    auto *copy = reinterpret_cast<SymMember *>(block + front);
    for (std::uint32_t i = 0; i < count; ++i) {
        SymMember &m = copy[i];
        m.name = CopyName(m.name, m.nameLength);
        if ((m.flags & SYM_MEMBER_STATIC) && (m.flags & SYM_MEMBER_UNLINKED)) {
            const char *text = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(m.position));
            if (text)
                m.position = reinterpret_cast<std::uintptr_t>(CopyName(text, std::strlen(text)));
        }
        Redirect(m.type);
    }
    if (header) {
        auto *methods = reinterpret_cast<SymMethod *>(block + front - kHeaderSpan) - header->methodCount;
        for (int i = 0; i < header->methodCount; ++i) {
            SymMethod &m = methods[i];
            const bool sameLinkage = m.linkageName == m.name;
            m.name = CopyName(m.name, m.nameLength);
            m.linkageName = sameLinkage ? m.name : CopyName(m.linkageName, m.linkageLength);
            Redirect(m.type);
            Redirect(m.second);
        }
        auto *params = reinterpret_cast<SymTemplateParam *>(methods) - header->templateCount;
        for (int i = 0; i < header->templateCount; ++i) {
            params[i].name = CopyName(params[i].name, params[i].nameLength);
            Redirect(params[i].type);
        }
    }
    type->data = copy;
}
} // namespace

void SYM_MakeTypePermanent(SymTypeRecord *type) {
    switch (type->kind) {
    case SYM_TYPE_POINTER:
    case SYM_TYPE_FILE:
    case SYM_TYPE_SET:
    case SYM_TYPE_REFERENCE:
    case SYM_TYPE_BIT:
    case SYM_TYPE_WRAPPER:
    case SYM_TYPE_ALIAS:
    case SYM_TYPE_TYPEDEF:
    case SYM_TYPE_CONST:
    case SYM_TYPE_VOLATILE:
    case SYM_TYPE_RESTRICT:
        RedirectData(type);
        break;
    case SYM_TYPE_ARRAY:
        if (type->data) {
            auto *info = CopyArray<SymArrayInfo>(type->data, 1);
            Redirect(info->element);
            Redirect(info->index);
            type->data = info;
        }
        break;
    case SYM_TYPE_BITARRAY:
        if (type->data) {
            auto *info = CopyArray<SymBitArrayInfo>(type->data, 1);
            Redirect(info->element);
            Redirect(info->index);
            type->data = info;
        }
        break;
    case SYM_TYPE_STRUCT:
    case SYM_TYPE_UNION:
    case SYM_TYPE_CLASS:
        CopyMembers(type);
        break;
    case SYM_TYPE_ENUM:
        if (type->data) {
            auto *list = CopyArray<SymEnumerator>(type->data, EnumCount(type));
            for (std::uint32_t i = 0; i < EnumCount(type); ++i)
                list[i].name = CopyName(list[i].name, list[i].nameLength);
            type->data = list;
        }
        break;
    case SYM_TYPE_FUNCTION:
        RedirectData(type);
        if (SymTypeRecord **params = Parameters(type)) {
            std::size_t n = 0;
            while (params[n])
                ++n;
            auto **copy = CopyArray<SymTypeRecord *>(params, n + 1);
            for (std::size_t i = 0; i < n; ++i)
                Redirect(copy[i]);
            type->count = reinterpret_cast<std::uintptr_t>(copy);
        }
        break;
    case SYM_TYPE_RANGE:
        if (type->data) {
            auto *info = CopyArray<SymRangeInfo>(type->data, 1);
            Redirect(info->base);
            type->data = info;
        }
        break;
    case SYM_TYPE_SECOND:
    case SYM_TYPE_MEMBER_POINTER:
    case SYM_TYPE_METHOD_POINTER:
        RedirectData(type);
        type->count = reinterpret_cast<std::uintptr_t>(Twin(SecondType(type)));
        break;
    default:
        break;
    }
}

// ---- Comparison ----

namespace {
bool BothOrNeither(const void *a, const void *b) {
    return (a == nullptr) == (b == nullptr);
}

bool NamesDiffer(const char *a, const char *b, std::size_t length) {
    return a != b && length && std::memcmp(a, b, length) != 0;
}

bool MembersDiffer(const SymMember &a, const SymMember &b) {
    if ((a.bitWidth != b.bitWidth) || a.nameLength != b.nameLength)
        return true;
    if ((a.flags & SYM_MEMBER_STATIC) && (b.flags & SYM_MEMBER_STATIC)) {
        if ((a.flags & SYM_MEMBER_UNLINKED) && (b.flags & SYM_MEMBER_UNLINKED)) {
            const char *ta = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(a.position));
            const char *tb = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(b.position));
            if (!BothOrNeither(ta, tb) || (ta && std::strcmp(ta, tb) != 0))
                return true;
        } else if (a.position != b.position) {
            return true;
        }
    } else if (a.position != b.position) {
        return true;
    }
    return NamesDiffer(a.name, b.name, a.nameLength);
}
} // namespace

bool SYM_TypesDiffer(SymTypeRecord *a, SymTypeRecord *b, int depth) {
    for (;;) {
        if (a == b)
            return false;
        if (!a || !b)
            return true;
        if (a->nameLength != b->nameLength || a->kind != b->kind || a->size != b->size ||
            a->flags != b->flags || a->attributes != b->attributes)
            return true;
        if (NamesDiffer(a->name, b->name, a->nameLength))
            return true;
        if (--depth <= 0)
            return false;
        // Member and parameter types of a named record are compared by their headers only.
        const int inner = a->nameLength && depth >= 3 ? 1 : depth;
        if (RefersToTarget(a->kind)) {
            if (a->count != b->count)
                return true;
            a = static_cast<SymTypeRecord *>(a->data);
            b = static_cast<SymTypeRecord *>(b->data);
            continue;
        }
        switch (a->kind) {
        case SYM_TYPE_ARRAY:
        case SYM_TYPE_BITARRAY: {
            const auto *ia = static_cast<const SymArrayInfo *>(a->data);
            const auto *ib = static_cast<const SymArrayInfo *>(b->data);
            if (!ia || !ib)
                return !BothOrNeither(ia, ib);
            if (a->kind == SYM_TYPE_ARRAY && (ia->low != ib->low || ia->high != ib->high))
                return true;
            a = ia->element;
            b = ib->element;
            continue;
        }
        case SYM_TYPE_STRUCT:
        case SYM_TYPE_UNION:
        case SYM_TYPE_CLASS: {
            const std::uint32_t count = MemberCount(a);
            if (count != MemberCount(b))
                return true;
            const auto *ma = static_cast<const SymMember *>(a->data);
            const auto *mb = static_cast<const SymMember *>(b->data);
            if (!ma || !mb)
                return !BothOrNeither(ma, mb);
            for (std::uint32_t i = 0; i < count; ++i) {
                if (MembersDiffer(ma[i], mb[i]))
                    return true;
                if (i && ma[i].type == ma[i - 1].type && mb[i].type == mb[i - 1].type)
                    continue;
                if (SYM_TypesDiffer(ma[i].type, mb[i].type, inner))
                    return true;
            }
            return false;
        }
        case SYM_TYPE_ENUM: {
            if (a->count != b->count)
                return true;
            const auto *ea = static_cast<const SymEnumerator *>(a->data);
            const auto *eb = static_cast<const SymEnumerator *>(b->data);
            if (!ea || !eb)
                return !BothOrNeither(ea, eb);
            for (std::uint32_t i = 0; i < EnumCount(a); ++i)
                if (ea[i].value != eb[i].value || ea[i].nameLength != eb[i].nameLength ||
                    NamesDiffer(ea[i].name, eb[i].name, ea[i].nameLength))
                    return true;
            return false;
        }
        case SYM_TYPE_FUNCTION: {
            SymTypeRecord **pa = Parameters(a);
            SymTypeRecord **pb = Parameters(b);
            if (!BothOrNeither(pa, pb))
                return true;
            for (; pa && *pa && *pb; ++pa, ++pb)
                if (SYM_TypesDiffer(*pa, *pb, inner))
                    return true;
            if (pa && (*pa || *pb))
                return true;
            a = static_cast<SymTypeRecord *>(a->data);
            b = static_cast<SymTypeRecord *>(b->data);
            continue;
        }
        case SYM_TYPE_SECOND:
        case SYM_TYPE_MEMBER_POINTER:
        case SYM_TYPE_METHOD_POINTER:
            if (SYM_TypesDiffer(SecondType(a), SecondType(b), depth))
                return true;
            [[fallthrough]];
        case SYM_TYPE_WRAPPER:
            a = static_cast<SymTypeRecord *>(a->data);
            b = static_cast<SymTypeRecord *>(b->data);
            continue;
        default:
            return false;
        }
    }
}

bool SYM_TypesDifferDefault(SymTypeRecord *second, SymTypeRecord *first) {
    return SYM_TypesDiffer(first, second, kInternDepth);
}

SymTypeRecord *SYM_StripTypeModifiers(SymTypeRecord *type) {
    // A modifier chain that loops (a damaged file) ends at the limit on a modifier record.
    for (int step = 0; type && IsModifier(type->kind) && type->data && step < kModifierLimit; ++step) {
        auto *target = static_cast<SymTypeRecord *>(type->data);
        // A typedef of a nameless struct that is only declared here: another typedef of the name
        // in the same program may know the complete one.
        if (type->kind == SYM_TYPE_TYPEDEF && target->size == 0 && target->nameLength == 0 &&
            target->kind >= SYM_TYPE_STRUCT && target->kind <= SYM_TYPE_CLASS)
            return SYM_ResolveTypedefByName(type);
        type = target;
    }
    return type;
}

// ---- Type names ----

namespace {
const char *WholeText(int kind) {
    switch (kind) {
    case SYM_TYPE_BITMASK:
        return "bitmask";
    case SYM_TYPE_STRUCT:
        return "struct";
    case SYM_TYPE_UNION:
        return "union";
    case SYM_TYPE_CLASS:
        return "class";
    case SYM_TYPE_ENUM:
        return "enum";
    case SYM_TYPE_RANGE:
    case SYM_TYPE_RANGE2:
        return "range";
    case SYM_TYPE_EXTRACT:
        return "xtract";
    case SYM_TYPE_STRING:
        return "string";
    case SYM_TYPE_BIT:
        return "bit";
    case SYM_TYPE_TYPEDEF:
        return "typedef";
    default:
        return nullptr;
    }
}

const char *Tag(const SymTypeRecord *type) {
    if (!(type->flags & SYM_TYPE_FLAG_TAG))
        return "";
    switch (type->kind) {
    case SYM_TYPE_STRUCT:
        return "struct ";
    case SYM_TYPE_UNION:
        return "union ";
    case SYM_TYPE_CLASS:
        return "class ";
    case SYM_TYPE_ENUM:
        return "enum ";
    default:
        return "";
    }
}

std::string FormatText(int limit, SymTypeRecord *type, bool withScope, int depth);

// The bounds of an array group: the range style or the count style, as the display setting says.
std::string Bounds(std::int32_t low, std::int32_t high) {
    const std::uint32_t setting = DisplaySetting();
    if (setting & 0x1AC)
        return std::to_string(low) + ".." + std::to_string(high);
    if (!(setting & 0x40))
        return std::to_string(static_cast<std::uint32_t>(high) + 1u);
    return {};
}

std::string ClassText(int limit, SymTypeRecord *cls, bool withScope, int depth) {
    if (!cls)
        return "void";
    if (cls->nameLength)
        return std::string(cls->name, cls->nameLength);
    return depth <= 1 ? "?" : FormatText(limit, cls, withScope, depth - 1);
}

std::string FormatText(int limit, SymTypeRecord *type, bool withScope, int depth) {
    if (!type)
        return "?";
    SymTypeRecord *base = nullptr;
    int reserve = 20;
    if (type->nameLength) {
        base = type;
    } else {
        switch (type->kind) {
        case SYM_TYPE_POINTER:
        case SYM_TYPE_FUNCTION:
        case SYM_TYPE_FILE:
        case SYM_TYPE_SET:
        case SYM_TYPE_REFERENCE:
        case SYM_TYPE_CONST:
        case SYM_TYPE_VOLATILE:
        case SYM_TYPE_RESTRICT:
        case SYM_TYPE_MEMBER_POINTER:
        case SYM_TYPE_METHOD_POINTER:
            base = static_cast<SymTypeRecord *>(type->data);
            reserve =
                type->kind == SYM_TYPE_MEMBER_POINTER || type->kind == SYM_TYPE_METHOD_POINTER ? 50 : 20;
            break;
        case SYM_TYPE_ARRAY:
        case SYM_TYPE_BITARRAY: {
            const auto *info = static_cast<const SymArrayInfo *>(type->data);
            base = info ? info->element : nullptr;
            reserve = type->kind == SYM_TYPE_ARRAY ? 30 : 40;
            break;
        }
        default:
            if (const char *whole = WholeText(type->kind))
                return whole;
            return "?";
        }
        if (base == type)
            return "???";
    }

    std::string text;
    if (!base) {
        text = "?";
    } else if (base->nameLength) {
        text = Tag(base);
        const std::string_view name(base->name, base->nameLength);
        if (withScope && name.find(' ') == std::string_view::npos)
            if (SymLoadContext *owner = SYM_ContextOfRecord(base))
                text += "\\\\" + std::string(owner->head.name, owner->head.nameLength) + "\\\\";
        const int room = std::max(limit - reserve - 8, 0);
        text += name.substr(0, static_cast<std::size_t>(room));
    } else {
        text = depth <= 1 ? "?" : FormatText(limit - reserve, base, withScope, depth - 1);
    }
    if (base == type)
        return text;

    bool declarator = false;
    if (text.size() > 3 && text.back() == ')') {
        text.resize(text.size() - 3);
        declarator = true;
    }
    switch (type->kind) {
    case SYM_TYPE_POINTER:
        text += base && base->kind == SYM_TYPE_FUNCTION && declarator ? " (*" : " *";
        break;
    case SYM_TYPE_ARRAY: {
        const auto *info = static_cast<const SymArrayInfo *>(type->data);
        if (!info) {
            text += " []";
            break;
        }
        std::int32_t high = info->high;
        SymTypeRecord *element = StripModifiersOnly(info->element);
        if (info->low == high + 1 && element && element->size > 0)
            high = type->size / element->size + info->low - 1;
        const std::string group = "[" + Bounds(info->low, high) + "]";
        const std::size_t blank = text.rfind(' ');
        if (!text.empty() && text.back() == ']' && blank != std::string::npos && text[blank + 1] == '[')
            text.insert(blank + 1, group);
        else
            text += " " + group;
        break;
    }
    case SYM_TYPE_FUNCTION:
        text += " ()";
        break;
    case SYM_TYPE_FILE:
        text += " file";
        break;
    case SYM_TYPE_SET:
        text += " set";
        break;
    case SYM_TYPE_REFERENCE:
        if (!(DisplaySetting() & 0x40))
            text += " &";
        break;
    case SYM_TYPE_MEMBER_POINTER:
        text += " " + ClassText(limit - reserve, SecondType(type), withScope, depth) + "::*";
        break;
    case SYM_TYPE_METHOD_POINTER:
        text += " (" + ClassText(limit - reserve, SecondType(type), withScope, depth) + "::*";
        break;
    case SYM_TYPE_BITARRAY: {
        const auto *info = static_cast<const SymBitArrayInfo *>(type->data);
        if (!info) {
            text += " []";
            break;
        }
        const std::uint32_t setting = DisplaySetting();
        const std::string bounds = setting & 0x1AC
                                       ? std::to_string(info->low) + ".." + std::to_string(info->high)
                                       : std::to_string(static_cast<std::uint32_t>(info->high) + 1u);
        text += " [" + bounds + "]:" + std::to_string(info->width);
        break;
    }
    case SYM_TYPE_CONST:
    case SYM_TYPE_VOLATILE:
    case SYM_TYPE_RESTRICT: {
        static const char *const words[] = {"const", "volatile", "restrict"};
        const char *word = words[type->kind - SYM_TYPE_CONST];
        const int k = base ? base->kind : -1;
        if (k == SYM_TYPE_POINTER || k == SYM_TYPE_ARRAY || k == SYM_TYPE_FUNCTION ||
            k == SYM_TYPE_REFERENCE || k == SYM_TYPE_BITARRAY)
            text += std::string(" ") + word;
        else
            text = std::string(word) + " " + text;
        break;
    }
    default:
        break;
    }
    if (declarator)
        text += ")()";
    return text;
}
} // namespace

int SYM_FormatTypeName(char *out, int limit, SymTypeRecord *type, bool withScope, int depth) {
    if (limit <= 0)
        return 0;
    const std::string text = FormatText(limit, type, withScope, std::max(depth, 1));
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(limit - 1));
    std::memcpy(out, text.data(), length);
    out[length] = 0;
    return static_cast<int>(length);
}

const char *SYM_GetName(SymTypeRecord *type, int *outLength, bool formatAlways) {
    if (!type->nameLength || (type->flags & SYM_TYPE_FLAG_TAG) || formatAlways) {
        const int length = SYM_FormatTypeName(g_types.name, kNameBuffer, type, formatAlways, 100);
        if (outLength)
            *outLength = length;
        return g_types.name;
    }
    if (outLength)
        *outLength = type->nameLength;
    return type->name;
}

// ---- Constant values ----

namespace {
// Up to eight bytes in the target's byte order; signed values are sign-extended from their size.
std::uint64_t ReadNumber(const std::uint8_t *bytes, int size, bool isSigned) {
    const SymStoreSeam &seam = SYM_StoreSeam();
    const bool big = seam.targetBigEndian && seam.targetBigEndian();
    size = std::clamp(size, 0, 8);
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<std::uint64_t>(bytes[big ? i : size - 1 - i]) << (8 * (size - 1 - i));
    if (isSigned && size > 0 && size < 8 && (value >> (8 * size - 1) & 1))
        value |= ~std::uint64_t{0} << (8 * size);
    return value;
}

// A float of the IEEE single or double format; false for the formats the host cannot read.
bool ReadFloat(const std::uint8_t *bytes, int size, NumFloat *out) {
    const std::uint64_t bits = ReadNumber(bytes, size, false);
    double value;
    if (size == 4) {
        float single;
        const auto word = static_cast<std::uint32_t>(bits);
        std::memcpy(&single, &word, sizeof single);
        value = single;
    } else if (size == 8) {
        std::memcpy(&value, &bits, sizeof value);
    } else {
        return false;
    }
    NUM_FloatFromDouble(out, value);
    return true;
}

int FloatText(char *out, const std::uint8_t *bytes, int size) {
    NumFloat value;
    if (!ReadFloat(bytes, size, &value)) {
        out[0] = '?';
        return 1;
    }
    return NUM_FloatToTextEx(out, value, 8, 0);
}
} // namespace

int SYM_FormatConstantValue(char *out, SymTypeRecord *type, const std::uint8_t *valueBytes) {
    type = StripModifiersOnly(type);
    int n = 1;
    out[0] = '?';
    if (type && valueBytes) {
        const int size = type->size;
        switch (type->kind) {
        case SYM_TYPE_POINTER:
        case SYM_TYPE_UNSIGNED:
            n = WIN_FormatUDec64(out, ReadNumber(valueBytes, size, false));
            break;
        case SYM_TYPE_SIGNED:
        case SYM_TYPE_BOOL:
            n = WIN_FormatSDec64(out, static_cast<std::int64_t>(ReadNumber(valueBytes, size, true)));
            break;
        case SYM_TYPE_FLOAT:
            n = FloatText(out, valueBytes, size);
            break;
        case SYM_TYPE_IMAGINARY:
            n = FloatText(out, valueBytes, size);
            n += std::sprintf(out + n, "*I");
            break;
        case SYM_TYPE_COMPLEX: {
            const int half = size / 2;
            NumFloat imaginary;
            n = FloatText(out, valueBytes, half);
            if (!ReadFloat(valueBytes + half, half, &imaginary) || NUM_FloatToDouble(imaginary) >= 0)
                out[n++] = '+';
            n += FloatText(out + n, valueBytes + half, half);
            n += std::sprintf(out + n, "*I");
            break;
        }
        default:
            break;
        }
    }
    out[n] = 0;
    return n;
}

// ---- Size completion ----

void SYM_CompleteTypeSize(SymTypeRecord *type, int depth) {
    if (!type || depth <= 1)
        return;
    switch (type->kind) {
    case SYM_TYPE_ARRAY:
    case SYM_TYPE_BITARRAY: {
        auto *info = static_cast<SymArrayInfo *>(type->data);
        if (!info)
            return;
        const bool array = type->kind == SYM_TYPE_ARRAY;
        SymTypeRecord *element = StripModifiersOnly(info->element);
        if (type->size == 0) {
            if (element && element->size == 0)
                SYM_CompleteTypeSize(element, depth - 1);
            const std::uint32_t stride = array ? StrideOf(type) : 0;
            const std::int64_t unit = stride ? stride : (element ? element->size : 0);
            std::int64_t size = unit * (static_cast<std::int64_t>(info->high) - info->low + 1);
            const std::uint32_t offset = (static_cast<std::uint32_t>(type->count) >> 8) & 0xFF;
            if (array && offset)
                size += offset - 1;
            type->size = static_cast<std::int32_t>(size);
        } else if (info->high == -1 && info->low == 0) {
            const std::uint32_t stride = array ? StrideOf(type) : 0;
            if (stride)
                info->high = static_cast<std::int32_t>(static_cast<std::uint32_t>(type->size) / stride - 1);
            else if (element && element->size)
                info->high = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(type->size) / static_cast<std::uint32_t>(element->size) - 1);
        }
        break;
    }
    case SYM_TYPE_RANGE: {
        auto *info = static_cast<SymRangeInfo *>(type->data);
        if (type->size || !info)
            return;
        SymTypeRecord *base = StripModifiersOnly(info->base);
        if (base && base->size == 0)
            SYM_CompleteTypeSize(base, depth - 1);
        if (base)
            type->size = base->size;
        break;
    }
    default:
        break;
    }
}

void SYM_CompleteTypeSizeDeep(SymTypeRecord *type) {
    SYM_CompleteTypeSize(type, 100);
}

void SYM_CompleteContextTypeSizes(SymLoadContext *context) {
    for (auto *type = static_cast<SymTypeRecord *>(context->lists[SYM_LIST_TYPES].head); type;
         type = static_cast<SymTypeRecord *>(type->link))
        if (type->kind == SYM_TYPE_ARRAY || type->kind == SYM_TYPE_RANGE || type->kind == SYM_TYPE_BITARRAY)
            SYM_CompleteTypeSize(type, 100);
}

// ---- Debug-information globals ----

namespace {
void KeysOf(SymTypeRecord *type, std::uint32_t *sizeKey, std::uint32_t *kindKey) {
    *sizeKey = *kindKey = 0;
    if (!type)
        return;
    *sizeKey = static_cast<std::uint32_t>(type->size);
    *kindKey = type->size < 0 ? 0xFFFFFFFFu : (type->kind | 0x800000u);
}

SymbolRecord *NewGlobal(SymTypeRecord *type, const char *name, std::size_t length, std::uint32_t sizeKey,
                        std::uint32_t kindKey) {
    if (!g_types.globalArena)
        g_types.globalArena = HOST_PoolCreate(HOST_POOL_DEFAULT_BLOCK, HOST_POOL_DEFAULT_THRESHOLD);
    void *memory =
        g_types.globalArena ? HOST_PoolAlloc(&g_types.globalArena, SYM_HEAD_WITHOUT_VALIDITY) : nullptr;
    if (!memory)
        LOAD_RaiseOutOfMemory();
    auto *global = static_cast<SymbolRecord *>(memory);
    std::memset(global, 0, SYM_HEAD_WITHOUT_VALIDITY);
    global->access = sizeKey;
    global->space = kindKey;
    global->name = name;
    global->nameLength = static_cast<std::uint16_t>(length);
    global->kind = type ? SYM_KIND_DATA : SYM_KIND_FUNCTION;
    global->attributes = 0x80;
    global->type = type;
    if (g_types.globalTail)
        g_types.globalTail->link = global;
    else
        g_types.globalHead = global;
    g_types.globalTail = global;
    ++g_types.globalCount;
    return global;
}
} // namespace

void SYM_BeginDebugGlobals(std::uint64_t sizeHint) {
    HOST_Free(g_types.globals);
    const std::size_t size = TableSize(sizeHint, false);
    g_types.globals = static_cast<SymbolRecord **>(HOST_Calloc(size, sizeof(SymbolRecord *)));
    if (!g_types.globals)
        LOAD_RaiseError("#load_memov");
    g_types.globalSize = size;
    g_types.globalOverflow = 0;
}

void SYM_EndDebugGlobals() {
    HOST_FreeAndClear(g_types.globals);
    g_types.globalSize = 0;
    g_types.globalOverflow = 0;
}

SymbolRecord *SYM_NewDebugGlobal(SymTypeRecord *type) {
    std::uint32_t sizeKey, kindKey;
    KeysOf(StripModifiersOnly(type), &sizeKey, &kindKey);
    return NewGlobal(type, nullptr, 0, sizeKey, kindKey);
}

SymbolRecord *SYM_NewDebugGlobalNamed(SymTypeRecord *type, const char *name, std::size_t length) {
    SymbolRecord *global = SYM_NewDebugGlobal(type);
    global->nameLength = static_cast<std::uint16_t>(SYM_AddBytes(&global->name, name, length));
    return global;
}

SymbolRecord *SYM_DebugGlobals(std::uint32_t *count) {
    if (count)
        *count = g_types.globalCount;
    return g_types.globalHead;
}

SymbolRecord *SYM_FindDebugGlobal(std::uint32_t sizeKey, std::uint32_t kindKey, const char *name,
                                  std::size_t length, SymbolRecord ***slotOut) {
    if (slotOut)
        *slotOut = nullptr;
    if (!g_types.globals)
        return nullptr;
    std::size_t slot = SYM_HashBytes(name, length) % g_types.globalSize;
    for (int probe = 0; probe < kProbeLimit; ++probe, slot = (slot + 1) % g_types.globalSize) {
        SymbolRecord *entry = g_types.globals[slot];
        if (!entry) {
            if (slotOut)
                *slotOut = &g_types.globals[slot];
            return nullptr;
        }
        if (entry->nameLength == length && std::memcmp(entry->name, name, length) == 0 &&
            entry->access == sizeKey && entry->space == kindKey)
            return entry;
    }
    ++g_types.globalOverflow;
    return nullptr;
}

SymbolRecord *SYM_FindOrAddDebugGlobal(SymTypeRecord *type, const char *name, std::size_t length,
                                       bool byIdentity, bool fresh) {
    std::uint32_t sizeKey = 0, kindKey = 0;
    if (type) {
        SymTypeRecord *stripped = StripModifiersOnly(type);
        if (stripped && stripped->kind == SYM_TYPE_PLACEHOLDER) {
            // Placeholders are never shared.
            return g_types.currentGlobal = NewGlobal(type, name, length, 0, 0);
        }
        KeysOf(stripped, &sizeKey, &kindKey);
    }
    SymbolRecord **slot = nullptr;
    if (!byIdentity) {
        SymbolRecord *found = SYM_FindDebugGlobal(sizeKey, kindKey, name, length, &slot);
        if (found && !fresh)
            return g_types.currentGlobal = found;
    } else if (g_types.globals) {
        SymbolRecord *next = g_types.currentGlobal ? g_types.currentGlobal->link : nullptr;
        if (!fresh && next && next->name == name && next->access == sizeKey && next->space == kindKey)
            return g_types.currentGlobal = next;
        std::size_t at = (31u * reinterpret_cast<std::uintptr_t>(name)) % g_types.globalSize;
        int probe = 0;
        for (; probe < kProbeLimit; ++probe, at = (at + 1) % g_types.globalSize) {
            SymbolRecord *entry = g_types.globals[at];
            if (!entry) {
                slot = &g_types.globals[at];
                break;
            }
            if (entry->name == name && entry->access == sizeKey && entry->space == kindKey && !fresh)
                return g_types.currentGlobal = entry;
        }
        if (probe == kProbeLimit)
            ++g_types.globalOverflow;
    }
    SymbolRecord *global = NewGlobal(type, name, length, sizeKey, kindKey);
    if (slot)
        *slot = global;
    return g_types.currentGlobal = global;
}
