#include "sym/load/dwarf/dwreconcile.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sym/db/records.h"
#include "sym/db/sort.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwfixups.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/elf/elfload.h"

namespace {

constexpr std::int32_t kStyleIa64 = 0x800;
constexpr std::int32_t kStyleGnu2 = 0x11;
constexpr std::uint16_t kLocalBinding = 66; // attribute word of an ELF label of local binding
constexpr std::uint16_t kReturnKind = SYM_KIND_DATA;
constexpr std::uint16_t kParameterKind = SYM_KIND_DATA | 1;
constexpr std::uint16_t kRegisterVariable = 0x14;
constexpr std::uint32_t kReturnRegister = 2;

bool IsLabel(const SymbolRecord *s) {
    return s->kind == SYM_KIND_LABEL;
}
bool IsFunction(const SymbolRecord *s) {
    return (s->kind & SYM_KIND_FUNCTION) != 0;
}
bool IsVariable(const SymbolRecord *s) {
    return (s->kind & SYM_KIND_DATA) && !(s->kind & (SYM_KIND_FUNCTION | SYM_KIND_LABEL));
}
bool HasExtent(const SymbolRecord *s) {
    return s->end + 1 != s->start;
}
// A record that took a label's whole name stands for the label: the symbol is there once.
bool SameName(const SymbolRecord *a, const SymbolRecord *b) {
    return a->start == b->start && a->nameLength == b->nameLength &&
           (a->name == b->name || std::memcmp(a->name, b->name, a->nameLength) == 0);
}
bool Starts(const char *text, std::size_t length, const char *prefix) {
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

struct Reconciler {
    SymLoadContext *context;
    std::vector<SymbolRecord *> symbols; // address order; null once removed
    bool merge;
    bool ia64;
    bool gnu2;
    bool ghs;
    // Functions that took another name, with the name their scope entries still carry.
    std::unordered_map<const SymbolRecord *, std::pair<const char *, std::size_t>> renamed = {};

    // The index range [first, last) of the symbols that start where symbols[i] starts.
    std::size_t GroupEnd(std::size_t i) const {
        std::size_t k = i;
        while (k < symbols.size() && (!symbols[k] || symbols[k]->start == symbols[i]->start))
            ++k;
        return k;
    }

    // A label that can stand for a function named name[0, n): 1 prefix, 2 inner, 0 none.
    static int Candidate(const SymbolRecord *label, const char *name, std::size_t n) {
        const char *text = label->name;
        const std::size_t length = label->nameLength;
        if (!text || length < n || (length > 0 && text[0] == '$') || Starts(text, length, "__") ||
            (length > 1 && text[1] == '$'))
            return 0;
        if (n == 0 || std::memcmp(text, name, n) == 0)
            return 1;
        for (std::size_t p = 1; p + n <= length; ++p) {
            const auto before = static_cast<unsigned char>(text[p - 1]);
            if ((before <= 0x3F || before == '_') && std::memcmp(text + p, name, n) == 0)
                return 2;
        }
        return 0;
    }

    // How many leading characters of the label a function adopts, or -1 when it keeps its name.
    int DropFor(const SymbolRecord *f, const SymbolRecord *label, int candidate) const {
        const char *text = label->name;
        const std::size_t length = label->nameLength;
        const std::size_t n = f->nameLength;
        const bool underscoreThenName =
            length > n && text[0] == '_' && std::memcmp(text + 1, f->name, n) == 0;
        int drop = -1;
        if (candidate == 1) {
            drop = 0;
        } else if (ia64) {
            if ((length == n && std::memcmp(text, f->name, n) == 0) || Starts(text, length, "_Z"))
                drop = 0;
            else if (underscoreThenName)
                drop = 1;
        } else if (underscoreThenName) {
            drop = 1;
        } else if (gnu2 && Starts(text, length, "__")) {
            drop = length > 2 && text[2] == '_' ? 1 : 0;
        }
        if (drop < 0 && label->end == f->end)
            drop = 0;
        if (drop >= 0 && ghs && length > n + static_cast<std::size_t>(drop)) {
            const char after = text[n + static_cast<std::size_t>(drop)];
            if (after == '.' || after == '@')
                drop = -1;
        }
        return drop;
    }

    // The name a function takes from a label: without the dropped characters and the clone
    // suffixes; the label's own text when nothing is cut.
    void Adopt(SymbolRecord *f, const SymbolRecord *label, int drop) {
        const char *text = label->name + drop;
        const std::size_t length = label->nameLength - static_cast<std::size_t>(drop);
        const std::size_t cut = ELF_CloneSuffixCut(text, length);
        if (cut == length) {
            f->name = text;
        } else {
            const char *stored = nullptr;
            SYM_AddBytes(&stored, text, cut);
            f->name = stored;
        }
        f->nameLength = static_cast<std::uint16_t>(cut);
    }

    // The pieces and blocks that carry a function's name follow it to the new one. One pass over the
    // locals after all functions are named: a pass per renamed function costs functions times locals.
    void RenameScopeEntries() {
        if (renamed.empty())
            return;
        const SymRecordList &locals = context->lists[SYM_LIST_LOCALS];
        std::uint32_t seen = 0;
        for (auto *r = static_cast<SymbolRecord *>(locals.head); r && seen < locals.count;
             r = r->link, ++seen) {
            if (!r->scope || r->scope == r || !r->name)
                continue;
            const auto found = renamed.find(r->scope);
            if (found == renamed.end())
                continue;
            const SymbolRecord *f = r->scope;
            const auto [oldName, oldLength] = found->second;
            if (r->nameLength != oldLength)
                continue;
            if (r->name == oldName || std::memcmp(r->name, oldName, oldLength) == 0) {
                r->name = f->name;
                r->nameLength = f->nameLength;
            }
        }
    }

    // A function returning a scalar shows its value as the local "return", held in the return
    // register from just before the end of its body to its end.
    void AddReturnVariable(SymbolRecord *f) const {
        SymbolRecord *scope = f->locals;
        if (!scope || !f->type || f->type->kind != SYM_TYPE_FUNCTION)
            return;
        SymTypeRecord *result = static_cast<SymTypeRecord *>(f->type->data);
        SymTypeRecord *bare = SYM_StripTypeModifiers(result);
        if (!bare || bare->kind == SYM_TYPE_VOID ||
            (bare->kind >= SYM_TYPE_STRUCT && bare->kind <= SYM_TYPE_CLASS))
            return;
        SymbolRecord *after = scope;
        while (after->link && after->link->kind == kParameterKind)
            after = after->link;
        SymbolRecord t{};
        t.kind = kReturnKind;
        t.attributes = kRegisterVariable;
        t.start = kReturnRegister;
        t.end = kReturnRegister;
        t.type = result;
        t.scope = after == scope ? f : after->scope;
        t.validityStart = scope->end - 3;
        t.validityEnd = f->end;
        SYM_NewLocalWithName(&t, "return", 6, after);
    }

    void Function(std::size_t i) {
        SymbolRecord *f = symbols[i];
        const std::size_t groupEnd = GroupEnd(i);
        const SymbolRecord *chosen = nullptr; // C: where the label search stopped
        std::size_t chosenAt = 0;
        int drop = -1;
        if (f->nameLength == 0 || !f->name) {
            for (std::size_t k = i + 1; k < groupEnd; ++k) {
                SymbolRecord *s = symbols[k];
                if (!s)
                    continue;
                if (IsFunction(s)) {
                    symbols[k] = nullptr;
                    continue;
                }
                if (IsLabel(s)) {
                    chosen = s;
                    chosenAt = k;
                    drop = 0;
                    symbols[k] = nullptr;
                }
                break;
            }
        } else if (merge) {
            std::size_t k = i + 1;
            while (k < groupEnd && (!symbols[k] || IsFunction(symbols[k])))
                ++k;
            int candidate = 0;
            for (bool first = true; k < groupEnd && !candidate; ++k, first = false) {
                const SymbolRecord *s = symbols[k];
                if (!s || (!first && !IsLabel(s)))
                    continue;
                chosen = s;
                chosenAt = k;
                if (IsLabel(s))
                    candidate = Candidate(s, f->name, f->nameLength);
            }
            if (chosen && IsLabel(chosen))
                drop = DropFor(f, chosen, candidate);
        }
        const char *oldName = f->name;
        const std::size_t oldLength = f->nameLength;
        if (chosen && drop >= 0)
            Adopt(f, chosen, drop);
        if (chosen && IsLabel(chosen) && !HasExtent(f) && HasExtent(chosen))
            f->end = chosen->end;
        if (chosen && drop >= 0 && SameName(f, chosen))
            symbols[chosenAt] = nullptr;
        if (oldName && oldLength && (f->name != oldName || f->nameLength != oldLength))
            renamed.emplace(f, std::make_pair(oldName, oldLength));
        AddReturnVariable(f);
    }

    // A label of a variable: 1 when it matches the name name[0, n).
    bool VariableLabel(const SymbolRecord *label, const char *name, std::size_t n) const {
        const char *text = label->name;
        const std::size_t length = label->nameLength;
        if (!text)
            return false;
        if (ia64 && length >= 3 && Starts(text, length, "_Z") && text[length - 1] == 'E')
            return (length == n && std::memcmp(text, name, n) == 0) ||
                   (length - 1 >= n && std::memcmp(text + length - 1 - n, name, n) == 0);
        return length >= n && std::memcmp(text, name, n) == 0;
    }

    void Variable(std::size_t i) {
        SymbolRecord *v = symbols[i];
        const std::size_t groupEnd = GroupEnd(i);
        // The symbol behind the variable, before a label that the variable stands for goes.
        const SymbolRecord *next = nullptr;
        for (std::size_t k = i + 1; k < symbols.size() && !next; ++k)
            next = symbols[k];
        if (merge && v->name) {
            const char *former = v->name;
            const std::size_t formerLength = v->nameLength;
            for (std::size_t k = i + 1; k < groupEnd; ++k) {
                const SymbolRecord *label = symbols[k];
                if (!label || !IsLabel(label) || !VariableLabel(label, v->name, v->nameLength))
                    continue;
                std::size_t length = label->nameLength;
                if (label->attributes == kLocalBinding) {
                    std::size_t digits = 0;
                    while (digits < length && label->name[length - 1 - digits] >= '0' &&
                           label->name[length - 1 - digits] <= '9')
                        ++digits;
                    if (digits > 0 && digits < length && label->name[length - 1 - digits] == '$')
                        length -= digits + 1;
                }
                const bool mangled = ia64 && Starts(label->name, label->nameLength, "_Z");
                if (!mangled && length > formerLength &&
                    (label->name[formerLength] == '.' || label->name[formerLength] == '@'))
                    break;
                v->name = label->name;
                v->nameLength = static_cast<std::uint16_t>(length);
                if (SameName(v, label))
                    symbols[k] = nullptr;
                for (std::size_t e = i; e-- > 0;) {
                    SymbolRecord *earlier = symbols[e];
                    if (!earlier)
                        continue;
                    if (earlier->start != v->start)
                        break;
                    if (IsVariable(earlier) && earlier->nameLength == formerLength && earlier->name &&
                        std::memcmp(earlier->name, former, formerLength) == 0) {
                        earlier->name = v->name;
                        earlier->nameLength = v->nameLength;
                    }
                }
                break;
            }
        }
        SymTypeRecord *type = v->type;
        if (type && type->kind == SYM_TYPE_ARRAY && type->size == 0) {
            if (next && next->start == v->start && next->end >= next->start &&
                next->end - next->start < 0x7FFFFFFF) {
                auto *copy = static_cast<SymTypeRecord *>(SYM_CopyBytes(type, sizeof(SymTypeRecord)));
                copy->size = static_cast<std::int32_t>(next->end - next->start + 1);
                v->type = copy;
            }
        }
    }

    static void SetVariableEnd(SymbolRecord *v) {
        const SymTypeRecord *bare = SYM_StripTypeModifiers(v->type);
        if (bare && bare->size > 0)
            v->end = v->start + static_cast<std::uint32_t>(bare->size) - 1;
    }

    void Relink() {
        SymRecordList &list = context->lists[SYM_LIST_SYMBOLS];
        SymbolRecord *head = nullptr, *tail = nullptr;
        std::uint32_t count = 0;
        for (SymbolRecord *s : symbols) {
            if (!s)
                continue;
            (tail ? tail->link : head) = s;
            tail = s;
            ++count;
        }
        if (tail)
            tail->link = nullptr;
        list.head = head;
        list.tail = tail;
        list.count = count;
    }
};

} // namespace

void ELF_ReconcileSymbols() {
    SymLoadContext *context = SYM_CurrentContext();
    if (!context)
        return;
    SymRecordList &list = context->lists[SYM_LIST_SYMBOLS];
    auto *head = static_cast<SymbolRecord *>(list.head);
    auto *tail = static_cast<SymbolRecord *>(list.tail);
    if (ELF_SectionInfo().overlayMode != 0)
        SYM_SortSymbolListSpaceFirst(list.count, &head, &tail);
    else
        SYM_SortSymbolList(list.count, &head, &tail);
    list.head = head;
    list.tail = tail;

    Reconciler r{context, {}, false, false, false, false};
    r.symbols.reserve(list.count);
    std::uint32_t seen = 0;
    for (SymbolRecord *s = head; s && seen < list.count; s = s->link, ++seen)
        r.symbols.push_back(s);
    const std::int32_t style = context->demangleStyle < 0 ? 0 : context->demangleStyle;
    r.ia64 = (style & kStyleIa64) != 0;
    r.gnu2 = (style & kStyleGnu2) != 0;
    r.ghs = DWARF_Producer().ghsNames || ELF_Options().ghsNames;
    r.merge = !ELF_Options().noMerge;

    for (std::size_t i = 0; i < r.symbols.size(); ++i)
        if (r.symbols[i] && IsFunction(r.symbols[i]))
            r.Function(i);
    r.RenameScopeEntries();
    for (std::size_t i = 0; i < r.symbols.size(); ++i)
        if (r.symbols[i] && IsVariable(r.symbols[i]))
            r.Variable(i);
    for (SymbolRecord *s : r.symbols)
        if (s && IsVariable(s))
            Reconciler::SetVariableEnd(s);
    r.Relink();
}
