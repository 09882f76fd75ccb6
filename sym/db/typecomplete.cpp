#include "sym/db/typecomplete.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <strings.h>

#include "sym/db/demangle.h"
#include "sym/db/sortorder.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"
#include "sym/db/typequery.h"

namespace {

constexpr std::size_t kHeaderSpan = (sizeof(SymMemberHeader) + 7) & ~std::size_t{7};
// The search name of a static member is cut here.
constexpr std::size_t kStaticNameLimit = 32766;
// Candidates of one encoded key that the static-member search demangles.
constexpr int kEncodedWalkLimit = 10000;

bool IsTagKind(int kind) {
    return kind == SYM_TYPE_STRUCT || kind == SYM_TYPE_UNION || kind == SYM_TYPE_CLASS;
}
bool IsStructOrClass(const SymTypeRecord *t) {
    return t && (t->kind == SYM_TYPE_STRUCT || t->kind == SYM_TYPE_CLASS);
}
std::string_view NameOf(const SymTypeRecord *t) {
    return t && t->name ? std::string_view(t->name, t->nameLength) : std::string_view();
}
std::string_view NameOf(const SymMember &m) {
    return m.name ? std::string_view(m.name, m.nameLength) : std::string_view();
}
std::string_view NameOf(const SymbolRecord *s) {
    return s && s->name ? std::string_view(s->name, s->nameLength) : std::string_view();
}

// The struct or class a pointer member points to, or null.
SymTypeRecord *PointedClass(SymTypeRecord *type) {
    SymTypeRecord *p = SYM_StripTypeModifiers(type);
    if (!p || p->kind != SYM_TYPE_POINTER)
        return nullptr;
    SymTypeRecord *target = SYM_StripTypeModifiers(static_cast<SymTypeRecord *>(p->data));
    return IsStructOrClass(target) ? target : nullptr;
}

// Memory in the arena of the program that holds the type (the current one for a type of none).
void *AllocBeside(const void *record, std::size_t size) {
    SymLoadContext *owner = SYM_ContextOfRecord(record);
    SymLoadContext *current = SYM_CurrentContext();
    if (owner && owner != current)
        SYM_SetCurrentContext(owner);
    void *memory = SYM_Alloc(size);
    if (owner && owner != current)
        SYM_SetCurrentContext(current);
    return memory;
}

const char *CopyText(const void *beside, std::string_view text) {
    char *copy = static_cast<char *>(AllocBeside(beside, text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return copy;
}

// Replaces the type's member list by the new one, keeping what lies in front of it (template
// parameters, methods, header), whose base count becomes baseCount.
void StoreMembers(SymTypeRecord *type, const std::vector<SymMember> &members, int baseCount) {
    SymMemberHeader *header = SYM_MemberHeader(type);
    auto *old = static_cast<SymMember *>(type->data);
    std::size_t front = 0;
    if (header)
        front = kHeaderSpan + header->methodCount * sizeof(SymMethod) +
                header->templateCount * sizeof(SymTemplateParam);
    const std::size_t oldCount = static_cast<std::uint32_t>(type->count);
    SymMember *target = old;
    if (!old || members.size() > oldCount) {
        char *block = static_cast<char *>(AllocBeside(type, front + members.size() * sizeof(SymMember)));
        if (front)
            std::memcpy(block, reinterpret_cast<const char *>(old) - front, front);
        target = reinterpret_cast<SymMember *>(block + front);
        type->data = target;
    }
    std::copy(members.begin(), members.end(), target);
    type->count = members.size();
    if ((header = SYM_MemberHeader(type)) != nullptr)
        header->baseCount = static_cast<std::uint16_t>(baseCount);
}

std::vector<SymMember> MembersOf(SymTypeRecord *type) {
    const auto *members = static_cast<const SymMember *>(type->data);
    const std::size_t count = members ? static_cast<std::uint32_t>(type->count) : 0;
    return std::vector<SymMember>(members, members + count);
}

SymMember BaseEntry(SymTypeRecord *base, std::uint16_t flags) {
    SymMember entry{};
    entry.name = base->name;
    entry.nameLength = base->nameLength;
    entry.flags = flags;
    entry.type = base;
    return entry;
}

// Each virtual base's index of the first hidden member that points to it and passes the test.
template <typename Test>
void IndexVirtualBases(std::vector<SymMember> &all, int baseCount, Test pointerMember) {
    for (int b = 0; b < baseCount; ++b) {
        if (!(all[b].flags & SYM_MEMBER_VIRTUAL_BASE))
            continue;
        SYM_SetVirtualBaseIndex(all[b], -1);
        for (std::size_t m = static_cast<std::size_t>(baseCount); m < all.size(); ++m) {
            if ((all[m].flags & SYM_MEMBER_HIDDEN) && pointerMember(all[m]) &&
                PointedClass(all[m].type) == all[b].type) {
                SYM_SetVirtualBaseIndex(all[b], static_cast<std::int16_t>(m));
                break;
            }
        }
    }
}

// The first struct or class of that name other than the type itself, completed.
SymTypeRecord *FindClassNamed(std::string_view name, const SymTypeRecord *self) {
    if (name.empty())
        return nullptr;
    for (SymTypeRecord *t = SYM_FindTypeByNameLength(name.data(), name.size()); t; t = SYM_NextTypeByName()) {
        if (t == self || !IsStructOrClass(t))
            continue;
        return SYM_CompleteType(t, false);
    }
    return nullptr;
}

// Where the class text of a qualified member name starts ("__" and a digit, or "__Q"); npos when
// the name carries none.
std::size_t QualifiedSuffix(std::string_view name, std::size_t *classStart) {
    for (std::size_t k = 0; k + 2 < name.size(); ++k) {
        if (name[k] != '_' || name[k + 1] != '_')
            continue;
        const char c = name[k + 2];
        if (c == 'Q') {
            *classStart = k;
            return k;
        }
        if (c >= '0' && c <= '9') {
            std::size_t start = k + 3;
            if (start < name.size() && name[start] >= '0' && name[start] <= '9')
                ++start;
            *classStart = start;
            return k;
        }
    }
    return std::string_view::npos;
}

// Cuts a member's own-class suffix; true when the name carried one.
bool CutOwnSuffix(SymTypeRecord *type, SymMember &m, std::size_t cut) {
    m.name = CopyText(type, NameOf(m).substr(0, cut));
    m.nameLength = static_cast<std::uint16_t>(cut);
    if (cut && m.name[0] == '_')
        m.flags |= SYM_MEMBER_HIDDEN;
    return true;
}

void QualifiedMembers(SymTypeRecord *type, bool withBases) {
    const std::string_view own = NameOf(type);
    std::vector<SymMember> all = MembersOf(type);
    SymMemberHeader *header = SYM_MemberHeader(type);
    const int oldBases = header ? std::min<int>(header->baseCount, static_cast<int>(all.size())) : 0;
    std::vector<SymMember> bases(all.begin(), all.begin() + oldBases);
    std::vector<SymMember> kept;
    int qualifiedBase = -1; // the slot of the single base taken from a qualified name
    for (std::size_t i = static_cast<std::size_t>(oldBases); i < all.size(); ++i) {
        SymMember m = all[i];
        const std::string_view name = NameOf(m);
        std::size_t classStart = 0;
        const std::size_t suffix = QualifiedSuffix(name, &classStart);
        if (suffix != std::string_view::npos) {
            const std::string_view cls = name.substr(classStart);
            if (cls == own) {
                CutOwnSuffix(type, m, suffix);
                kept.push_back(m);
                continue;
            }
            if (!withBases) {
                kept.push_back(m);
                continue;
            }
            if (qualifiedBase >= 0 && NameOf(bases[static_cast<std::size_t>(qualifiedBase)]) == cls)
                continue; // a further member of the inherited part
            SymTypeRecord *base = FindClassNamed(cls, type);
            if (base && (kept.empty() || !bases.empty())) {
                const SymMember entry = BaseEntry(base, 0);
                if (qualifiedBase >= 0) {
                    bases[static_cast<std::size_t>(qualifiedBase)] = entry;
                } else {
                    bases.insert(bases.begin(), entry);
                    qualifiedBase = 0;
                }
                continue;
            }
            kept.push_back(m);
            continue;
        }
        if (!withBases) {
            kept.push_back(m);
            continue;
        }
        if (name.size() > 1 && name[0] == 'P') {
            if (SymTypeRecord *base = PointedClass(m.type)) {
                SymMember entry = BaseEntry(base, SYM_MEMBER_VIRTUAL_BASE);
                SYM_SetVirtualBaseIndex(entry, -1);
                bases.push_back(entry);
                std::string renamed(name);
                renamed[0] = '@';
                m.name = CopyText(type, renamed);
                m.flags |= SYM_MEMBER_HIDDEN;
                kept.push_back(m);
                continue;
            }
        }
        if (name.size() > 1 && name[0] == 'O') {
            const std::string_view rest = name.substr(1);
            const bool known = std::any_of(bases.begin(), bases.end(),
                                           [rest](const SymMember &b) { return NameOf(b) == rest; });
            if (known) {
                std::string renamed(name);
                renamed[0] = '_';
                m.name = CopyText(type, renamed);
                m.flags |= SYM_MEMBER_HIDDEN;
                kept.push_back(m);
                continue;
            }
            SymTypeRecord *t = SYM_StripTypeModifiers(m.type);
            if (IsStructOrClass(t)) {
                SymMember entry = BaseEntry(t, 0);
                entry.position = m.position;
                bases.push_back(entry);
                continue;
            }
        }
        if (!name.empty() && name[0] == '_')
            m.flags |= SYM_MEMBER_HIDDEN;
        kept.push_back(m);
    }
    std::vector<SymMember> result = bases;
    result.insert(result.end(), kept.begin(), kept.end());
    const int baseCount = static_cast<int>(bases.size());
    IndexVirtualBases(result, baseCount, [](const SymMember &m) { return m.nameLength && m.name[0] == '@'; });
    StoreMembers(type, result, header ? baseCount : 0);
}

SymbolRecord *const *NamedLowerBound(std::string_view name, int *outIndex) {
    const SymTable &table = SYM_NamedSymbolTable();
    int low = 0, high = table.count;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const SymbolRecord *s = table.cells[mid];
        if (SYM_CompareTextsNoCase(s->name, s->name ? s->nameLength : 0, name.data(), name.size()) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    *outIndex = low;
    return table.cells;
}

} // namespace

SymMemberHeader *SYM_MemberHeader(SymTypeRecord *type) {
    if (!type || !(type->flags & SYM_TYPE_FLAG_EXTENDED) || !type->data)
        return nullptr;
    return reinterpret_cast<SymMemberHeader *>(static_cast<char *>(type->data) - kHeaderSpan);
}

SymMethod *SYM_MethodEntries(SymTypeRecord *type) {
    SymMemberHeader *header = SYM_MemberHeader(type);
    if (!header)
        return nullptr;
    return reinterpret_cast<SymMethod *>(reinterpret_cast<char *>(header) -
                                         header->methodCount * sizeof(SymMethod));
}

std::int16_t SYM_VirtualBaseIndex(const SymMember &entry) {
    std::int16_t index;
    std::memcpy(&index, &entry.position, sizeof index);
    return index;
}

void SYM_SetVirtualBaseIndex(SymMember &entry, std::int16_t index) {
    std::memcpy(&entry.position, &index, sizeof index);
}

SymbolRecord *SYM_FindFirstSymbolNamed(const char *name, std::size_t length) {
    if (!name || !length)
        return nullptr;
    const std::string_view text(name, length);
    const SymTable &table = SYM_NamedSymbolTable();
    auto exact = [&table](std::string_view wanted) -> SymbolRecord * {
        int index = 0;
        SymbolRecord *const *cells = NamedLowerBound(wanted, &index);
        for (; index < table.count; ++index) {
            if (SYM_CompareTextsNoCase(cells[index]->name, cells[index]->nameLength, wanted.data(),
                                       wanted.size()))
                break;
            if (NameOf(cells[index]) == wanted)
                return cells[index];
        }
        return nullptr;
    };
    if (SymbolRecord *s = exact(text))
        return s;
    const int leading = SYM_NameChars().firstLeading;
    if (leading >= 0)
        if (SymbolRecord *s = exact(std::string(1, static_cast<char>(leading)) + std::string(text)))
            return s;
    if (!SYM_DemangleSettings().on || length > SYM_DEMANGLE_TEXT - 1)
        return nullptr;
    const std::string typed(text);
    const int first = SYM_PrepareLookupKeys(typed.c_str());
    if (first == 0)
        return nullptr;
    // The keys live in the work area that demangling overwrites; keep them.
    std::vector<std::string> keys;
    const SymLookupKey *forms = SYM_LookupKeys();
    for (int f = first; f < SYM_LOOKUP_KEYS && forms[f].text != SYM_LOOKUP_KEY_END; ++f)
        if (forms[f].text && forms[f].length > 0)
            keys.emplace_back(forms[f].text, static_cast<std::size_t>(forms[f].length));
    for (const std::string &key : keys) {
        int index = 0;
        SymbolRecord *const *cells = NamedLowerBound(key, &index);
        for (int walked = 0; index < table.count && walked < kEncodedWalkLimit; ++index, ++walked) {
            const std::string_view stored = NameOf(cells[index]);
            if (stored.size() < key.size() || strncasecmp(stored.data(), key.data(), key.size()) != 0)
                break;
            if (stored.compare(0, key.size(), key) != 0)
                continue;
            int n = 0;
            const char *demangled = SYM_DemangleName(stored.data(), stored.size(), -1, &n);
            if (demangled && std::string_view(demangled, static_cast<std::size_t>(n)) == typed)
                return cells[index];
            if (demangled && typed.find('(') != std::string::npos) {
                const char *full = SYM_DemangleName(stored.data(), stored.size(), 1, &n);
                if (full && std::string_view(full, static_cast<std::size_t>(n)) == typed)
                    return cells[index];
            }
        }
    }
    return nullptr;
}

SymTypeRecord *SYM_ResolveTypedefByName(SymTypeRecord *typedefType) {
    if (!typedefType)
        return nullptr;
    auto *own = static_cast<SymTypeRecord *>(typedefType->data);
    if (!typedefType->name || !typedefType->nameLength)
        return own;
    const std::string_view name = NameOf(typedefType);
    for (SymTypeRecord *t = SYM_FindTypeByNameLength(name.data(), name.size()); t; t = SYM_NextTypeByName()) {
        if (t == typedefType || t->kind != SYM_TYPE_TYPEDEF || t->link != typedefType->link)
            continue;
        auto *target = static_cast<SymTypeRecord *>(t->data);
        if (target && (target->size || target->nameLength))
            return target;
    }
    return own;
}

SymTypeRecord *SYM_FindCompleteTagType(SymTypeRecord *type) {
    if (!type || !type->name || !type->nameLength)
        return type;
    const std::string_view name = NameOf(type);
    for (SymTypeRecord *c = SYM_FindTypeByNameLength(name.data(), name.size()); c; c = SYM_NextTypeByName()) {
        if (c == type || c->kind != type->kind || c->link != type->link)
            continue;
        if (!c->size && !c->data)
            return type;
        if (c->flags & SYM_TYPE_FLAG_PENDING) {
            // Completing walks the type-name index too: find our place again afterwards.
            SYM_CompleteType(c, false);
            SymTypeRecord *again = SYM_FindTypeByNameLength(name.data(), name.size());
            while (again && again != c)
                again = SYM_NextTypeByName();
        }
        const SymMemberHeader *header = SYM_MemberHeader(c);
        if (!header)
            return c;
        const auto *members = static_cast<const SymMember *>(c->data);
        bool derives = false;
        for (int i = 0;
             i < header->baseCount && i < static_cast<int>(static_cast<std::uint32_t>(c->count)) && !derives;
             ++i)
            derives = members[i].type == type;
        if (!derives)
            return c;
    }
    return type;
}

void SYM_ExtractBasesFromMemberPrefixes(SymTypeRecord *type) {
    SymMemberHeader *header = SYM_MemberHeader(type);
    std::vector<SymMember> all = MembersOf(type);
    const int oldBases = header ? std::min<int>(header->baseCount, static_cast<int>(all.size())) : 0;
    std::vector<SymMember> bases(all.begin(), all.begin() + oldBases);
    std::vector<SymMember> others;
    for (std::size_t i = static_cast<std::size_t>(oldBases); i < all.size(); ++i) {
        SymMember m = all[i];
        const std::string_view name = NameOf(m);
        if (name.substr(0, 4) == "__b_") {
            SymTypeRecord *base = SYM_StripTypeModifiers(m.type);
            if (IsStructOrClass(base)) {
                SymMember entry = BaseEntry(base, 0);
                entry.position = m.position;
                bases.push_back(entry);
                continue;
            }
        } else if (name.substr(0, 4) == "__p_") {
            if (SymTypeRecord *base = PointedClass(m.type)) {
                SymMember entry = BaseEntry(base, SYM_MEMBER_VIRTUAL_BASE);
                SYM_SetVirtualBaseIndex(entry, -1);
                bases.push_back(entry);
                m.flags |= SYM_MEMBER_HIDDEN;
            }
        } else if (name.substr(0, 4) == "__v_" || name.substr(0, 6) == "__vptr") {
            m.flags |= SYM_MEMBER_HIDDEN;
        }
        others.push_back(m);
    }
    std::vector<SymMember> result = bases;
    result.insert(result.end(), others.begin(), others.end());
    const int baseCount = static_cast<int>(bases.size());
    IndexVirtualBases(result, baseCount, [](const SymMember &m) { return NameOf(m).substr(0, 4) == "__p_"; });
    StoreMembers(type, result, baseCount);
    if ((header = SYM_MemberHeader(type)) != nullptr) {
        header->hiddenPointers = 0;
        for (std::size_t i = static_cast<std::size_t>(baseCount); i < result.size(); ++i)
            if (NameOf(result[i]).substr(0, 6) == "__vptr")
                header->vtableMember = static_cast<std::int16_t>(i);
    }
}

void SYM_ExtractBasesFromQualifiedMembers(SymTypeRecord *type) {
    QualifiedMembers(type, true);
}

void SYM_StripOwnClassSuffixes(SymTypeRecord *type) {
    QualifiedMembers(type, false);
}

void SYM_ResolveBaseTypes(SymMember *members, int baseCount, int memberCount) {
    if (!members)
        return;
    const int n = std::min(baseCount, memberCount);
    for (int i = 0; i < n; ++i) {
        SymMember &entry = members[i];
        if (entry.type || !entry.nameLength)
            continue;
        const std::string_view name = NameOf(entry);
        for (SymTypeRecord *t = SYM_FindTypeByNameLength(name.data(), name.size()); t;
             t = SYM_NextTypeByName()) {
            entry.type = t;
            if (!entry.nameLength) {
                entry.name = t->name;
                entry.nameLength = t->nameLength;
            }
            break;
        }
    }
}

void SYM_LinkStaticMembers(SymTypeRecord *type, SymMember *members, int count) {
    if (!members)
        return;
    for (int i = 0; i < count; ++i) {
        SymMember &m = members[i];
        if ((m.flags & (SYM_MEMBER_UNLINKED | SYM_MEMBER_STATIC)) !=
            (SYM_MEMBER_UNLINKED | SYM_MEMBER_STATIC))
            continue;
        const char *location = reinterpret_cast<const char *>(static_cast<std::uintptr_t>(m.position));
        if (!location)
            continue;
        std::string search(location);
        if (m.flags & SYM_MEMBER_QUALIFIED)
            search = std::string(NameOf(type)) + "::" + search;
        if (search.size() > kStaticNameLimit)
            search.resize(kStaticNameLimit);
        SymbolRecord *symbol = SYM_FindFirstSymbolNamed(search.data(), search.size());
        if (!symbol)
            continue;
        const bool variable = symbol->kind & SYM_KIND_DATA;
        const bool label = symbol->kind == SYM_KIND_LABEL && m.type;
        if (!variable && !label)
            continue;
        if (variable)
            m.type = symbol->type;
        m.position = reinterpret_cast<std::uintptr_t>(symbol);
        m.flags &= static_cast<std::uint16_t>(~(SYM_MEMBER_UNLINKED | SYM_MEMBER_QUALIFIED));
        if (symbol->attributes & 0x08)
            m.flags |= SYM_MEMBER_LINKED_ATTR;
    }
}

SymTypeRecord *SYM_CompleteType(SymTypeRecord *type, bool replaceIncomplete) {
    if (!type)
        return nullptr;
    if (type->size == 0 && IsTagKind(type->kind) && replaceIncomplete)
        return SYM_FindCompleteTagType(type);
    if (!(type->flags & SYM_TYPE_FLAG_PENDING) || !IsTagKind(type->kind))
        return type;
    // Cleared first: completion looks other types up, and they may lead back here.
    type->flags &= static_cast<std::uint8_t>(~SYM_TYPE_FLAG_PENDING);
    if (SymMemberHeader *header = SYM_MemberHeader(type)) {
        if (header->flags & SYM_HEADER_PREFIX_BASES) {
            if (type->kind == SYM_TYPE_UNION)
                SYM_StripOwnClassSuffixes(type);
            else
                SYM_ExtractBasesFromMemberPrefixes(type);
            if ((header = SYM_MemberHeader(type)) != nullptr)
                header->flags &= static_cast<std::uint8_t>(~SYM_HEADER_PREFIX_BASES);
            return type;
        }
        if (header->flags & SYM_HEADER_QUALIFIED_BASES) {
            if (type->kind == SYM_TYPE_UNION)
                SYM_StripOwnClassSuffixes(type);
            else
                SYM_ExtractBasesFromQualifiedMembers(type);
            if ((header = SYM_MemberHeader(type)) != nullptr)
                header->flags &= static_cast<std::uint8_t>(~SYM_HEADER_QUALIFIED_BASES);
            return type;
        }
    }
    auto *members = static_cast<SymMember *>(type->data);
    const int count = members ? static_cast<int>(static_cast<std::uint32_t>(type->count)) : 0;
    SymMemberHeader *header = SYM_MemberHeader(type);
    const int bases = header ? std::min<int>(header->baseCount, count) : 0;
    SYM_LinkStaticMembers(type, members + bases, count - bases);
    if (header) {
        SYM_ResolveBaseTypes(members, header->baseCount, count);
        SymMethod *methods = SYM_MethodEntries(type);
        for (int i = 0; i < header->methodCount; ++i) {
            SymMethod &method = methods[i];
            if (method.type || !method.linkageName || !method.linkageLength)
                continue;
            SymbolRecord *symbol = SYM_FindFirstSymbolNamed(method.linkageName, method.linkageLength);
            if (symbol && (symbol->kind & SYM_KIND_FUNCTION) && symbol->type)
                method.type = static_cast<SymTypeRecord *>(symbol->type->data);
        }
    }
    return type;
}
