#include "sym/db/typequery.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>

#include "awareness/machines.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/demangle.h"
#include "sym/db/extrarec.h"
#include "sym/db/lookup.h"
#include "sym/db/sortorder.h"
#include "sym/db/store.h"
#include "sym/db/symname.h"
#include "sym/db/sympath.h"
#include "sym/db/symresolve.h"
#include "sym/db/tables.h"
#include "sym/db/typecomplete.h"

namespace {

constexpr const char *kNotFound = "##sym_notfnd";
// Candidates of the demangled walk of a type lookup.
constexpr int kDemangledWalkLimit = 10001;
// A qualified function name that long is no member function of any class a lookup could find.
constexpr std::size_t kClassNameLimit = 256;

struct TypeQueryState {
    int cursor = -1; // cell of the last name match
    SymTypeLookupError error;
    // The current class: the function last found, its space, its result; the PC whose lookup
    // found no function.
    SymbolRecord *classFunction = nullptr;
    std::uint32_t classSpace = 0;
    SymTypeRecord *classResult = nullptr;
    bool missValid = false;
    ParAddress missPc{};
    std::uint32_t changeSeen = 0;
};
TypeQueryState g_query;
SymTypeQuerySeam g_querySeam;

void SYM_ResetTypeQueries() {
    g_query = TypeQueryState{};
}

bool IsTagKind(int kind) {
    return kind == SYM_TYPE_STRUCT || kind == SYM_TYPE_UNION || kind == SYM_TYPE_CLASS;
}

std::string_view NameOf(const SymTypeRecord *type) {
    return type->name ? std::string_view(type->name, type->nameLength) : std::string_view();
}

// The first named cell whose name sorts at or behind the text; the type table's name order.
int LowerBound(std::string_view name) {
    const SymTypeTable &types = SYM_TypeTable();
    int low = 0;
    int high = types.namedCount;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const SymTypeRecord *t = types.cells[mid];
        if (SYM_CompareTextsNoCase(t->name, t->name ? t->nameLength : 0, name.data(), name.size()) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool CellHasName(int cell, std::string_view name) {
    const SymTypeTable &types = SYM_TypeTable();
    if (cell < 0 || cell >= types.namedCount)
        return false;
    const std::string_view stored = NameOf(types.cells[cell]);
    return SYM_NamesEqual(stored.data(), stored.size(), name.data(), name.size());
}

bool StartsFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

SymLoadContext *FindProgram(const std::string &name) {
    if (g_querySeam.findProgramByName)
        return g_querySeam.findProgramByName(name.c_str());
    return SYM_FindProgramByName(name.c_str(), 0);
}

int FindMachine(const std::string &text) {
    if (!text.empty() && text.size() <= 2 && std::isdigit(static_cast<unsigned char>(text[0])) &&
        (text.size() == 1 || std::isdigit(static_cast<unsigned char>(text[1]))))
        return std::atoi(text.c_str());
    if (g_querySeam.findMachineByName)
        return g_querySeam.findMachineByName(text.c_str());
    const int machine = TASK_FindMachineByName(text.c_str());
    return machine == 255 ? -1 : machine;
}

// Who may answer the lookup.
struct Scope {
    int kind = 0;                      // required kind, 0: any
    SymLoadContext *program = nullptr; // a program given by path
    bool machineForm = false;
    bool address = false;
};

bool Admitted(const SymTypeRecord *t, const Scope &scope) {
    if (scope.kind && t->kind != scope.kind)
        return false;
    const void *owner = t->link;
    if (!owner || scope.machineForm)
        return true;
    if (!scope.program && !scope.address)
        return true;
    if (scope.program && owner == scope.program)
        return true;
    return scope.address && SYM_AddressSpaceMode();
}

SymTypeRecord *FirstAdmitted(std::string_view name, const Scope &scope) {
    if (name.empty())
        return nullptr;
    const SymTypeTable &types = SYM_TypeTable();
    for (int cell = LowerBound(name); CellHasName(cell, name); ++cell)
        if (Admitted(types.cells[cell], scope))
            return types.cells[cell];
    return nullptr;
}

// The demangled walk: stored names that begin with the typed name's encoded form.
SymTypeRecord *FindDemangled(const std::string &name, const Scope &scope) {
    int encodedLength = 0;
    const char *encoded = SYM_EncodeQualifiedTypeName(name.c_str(), &encodedLength);
    if (!encoded || encodedLength <= 0)
        return nullptr;
    const std::string key(encoded, static_cast<std::size_t>(encodedLength));
    const SymTypeTable &types = SYM_TypeTable();
    int walked = 0;
    for (int cell = LowerBound(key); cell < types.namedCount && walked < kDemangledWalkLimit;
         ++cell, ++walked) {
        SymTypeRecord *t = types.cells[cell];
        if (!StartsFolded(NameOf(t), key))
            break;
        int length = 0;
        const char *text =
            SYM_DemangleClassName(t->name, t->nameLength, SYM_DemangleSettings().detail, &length);
        if (text && std::string_view(text, static_cast<std::size_t>(length)) == name && Admitted(t, scope))
            return t;
    }
    return nullptr;
}

bool TypeNamesEqual(const std::string &text, const SymTypeRecord *base) {
    if (!base || !base->name || base->nameLength != text.size())
        return false;
    const std::string stored(base->name, base->nameLength);
    if (g_querySeam.typeNamesEqual)
        return g_querySeam.typeNamesEqual(text.c_str(), stored.c_str()) == 0;
    return stored == text;
}

bool CurrentPc(ParAddress *out) {
    if (g_querySeam.framePc)
        return g_querySeam.framePc(out);
    const SymRegisterSeam &regs = SYM_RegisterSeam();
    if (!regs.valid || !regs.pc || !regs.valid())
        return false;
    *out = regs.pc();
    return true;
}

} // namespace
QVX_REGISTER_RESET(SYM_ResetTypeQueries, QVX_RESET_SUBSYSTEM)

SymTypeQuerySeam &SYM_TypeQuerySeam() {
    return g_querySeam;
}

const SymTypeLookupError &SYM_LastTypeLookupError() {
    return g_query.error;
}

SymTypeRecord *SYM_StripTypeModifiersEx(SymTypeRecord *type) {
    return SYM_StripTypeModifiers(type);
}

std::int32_t SYM_GetTypeSize(SymTypeRecord *type) {
    type = SYM_StripTypeModifiersEx(type);
    if (!type)
        return 0;
    if (type->size)
        return type->size;
    switch (type->kind) {
    case SYM_TYPE_ARRAY: {
        const auto *info = static_cast<const SymArrayInfo *>(type->data);
        if (!info)
            return 0;
        SymTypeRecord *element = SYM_StripTypeModifiersEx(info->element);
        if (!element)
            return 0;
        if (element->size == 0 && IsTagKind(element->kind))
            element = SYM_FindCompleteTagType(element);
        const std::int32_t elementSize = element->size;
        if (elementSize <= 0)
            return 0;
        // 32-bit arithmetic, as the target's sizes are.
        const std::uint32_t count =
            static_cast<std::uint32_t>(info->high) - static_cast<std::uint32_t>(info->low) + 1u;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(elementSize) * count);
    }
    case SYM_TYPE_STRUCT:
    case SYM_TYPE_UNION:
    case SYM_TYPE_CLASS: {
        if (!type->name || !type->nameLength)
            return 0;
        SYM_FindTypeByNameLength(type->name, type->nameLength);
        const SymTypeTable &types = SYM_TypeTable();
        const std::string_view name = NameOf(type);
        for (int cell = g_query.cursor; CellHasName(cell, name); ++cell) {
            SymTypeRecord *c = types.cells[cell];
            if (c == type || c->kind != type->kind || c->link != type->link)
                continue;
            if (!c->size && !c->data)
                return 0;
            if (c->flags & SYM_TYPE_FLAG_EXTENDED) {
                const SymMemberHeader *header = SYM_MemberHeader(c);
                const auto *members = static_cast<const SymMember *>(c->data);
                bool derives = false;
                for (int i = 0; header && members && i < header->baseCount && !derives; ++i)
                    derives = members[i].type == type;
                if (derives)
                    continue;
            }
            return c->size;
        }
        return 0;
    }
    default:
        return 0;
    }
}

SymTypeRecord *SYM_FindTypeByNameLength(const char *name, std::size_t length) {
    // The background name sort must have finished: the search relies on the order.
    SYM_FinishTypeSort();
    g_query.cursor = -1;
    if (!name)
        return nullptr;
    const std::string_view text(name, length);
    const int cell = LowerBound(text);
    g_query.cursor = cell;
    if (!CellHasName(cell, text))
        return nullptr;
    return SYM_TypeTable().cells[cell];
}

SymTypeRecord *SYM_FindTypeByName(const char *name) {
    return SYM_FindTypeByNameLength(name, name ? std::strlen(name) : 0);
}

SymTypeRecord *SYM_NextTypeByName() {
    const SymTypeTable &types = SYM_TypeTable();
    const int cell = g_query.cursor;
    if (cell < 0 || cell + 1 >= types.namedCount)
        return nullptr;
    if (NameOf(types.cells[cell]) != NameOf(types.cells[cell + 1]))
        return nullptr;
    g_query.cursor = cell + 1;
    return types.cells[cell + 1];
}

SymTypeRecord *SYM_LookupType(const char *name) {
    return SYM_LookupTypeEx(name, nullptr);
}

SymTypeRecord *SYM_LookupTypeEx(const char *name, const ParAddress *address) {
    g_query.error = SymTypeLookupError{kNotFound, 0};
    SYM_SetLastPathError(kNotFound, 0);
    if (!name)
        return nullptr;
    SYM_FinishTypeSort();
    std::string_view text(name);
    Scope scope;
    scope.address = address != nullptr;
    std::string_view tagWord;
    static constexpr struct {
        const char *word;
        int kind;
    } kTags[] = {{"struct ", SYM_TYPE_STRUCT},
                 {"union ", SYM_TYPE_UNION},
                 {"class ", SYM_TYPE_CLASS},
                 {"enum ", SYM_TYPE_ENUM}};
    for (const auto &tag : kTags) {
        if (text.substr(0, std::strlen(tag.word)) == tag.word) {
            scope.kind = tag.kind;
            tagWord = text.substr(0, std::strlen(tag.word));
            text.remove_prefix(tagWord.size());
            break;
        }
    }
    if (!text.empty() && text[0] == '\\') {
        auto take = [&text](std::size_t n) {
            if (text.substr(0, n) != std::string_view("\\\\\\\\").substr(0, n))
                return false;
            text.remove_prefix(n);
            return true;
        };
        auto component = [&text]() {
            const std::size_t end = text.find('\\');
            std::string part(text.substr(0, end));
            text.remove_prefix(end == std::string_view::npos ? text.size() : end);
            return part;
        };
        if (text.size() >= 3 && text.substr(0, 3) == "\\\\\\") {
            text.remove_prefix(3);
            const int machine = FindMachine(component());
            if (machine != 0)
                return nullptr;
            scope.machineForm = true;
            if (text.substr(0, 4) == "\\\\\\\\") {
                take(4);
            } else if (text.substr(0, 2) == "\\\\") {
                take(2);
                scope.program = FindProgram(component());
                if (!scope.program || !take(2))
                    return nullptr;
                scope.machineForm = false;
            } else {
                return nullptr;
            }
        } else if (text.substr(0, 2) == "\\\\") {
            take(2);
            scope.program = FindProgram(component());
            if (!scope.program || !take(2))
                return nullptr;
        } else {
            return nullptr;
        }
        if (text.empty() || text.find('\\') != std::string_view::npos)
            return nullptr;
    }
    const std::string bare(text);
    if (!tagWord.empty())
        if (SymTypeRecord *t = FirstAdmitted(std::string(tagWord) + bare, scope))
            return t;
    if (SymTypeRecord *t = FirstAdmitted(bare, scope))
        return t;
    if (SYM_DemangleSettings().on)
        if (SymTypeRecord *t = FindDemangled(bare, scope))
            return t;
    SymTypeDomain *domain = SYM_CurrentTypeDomain();
    for (SymTypeRecord *base : domain->baseTypes)
        if (TypeNamesEqual(bare, base) && (!scope.kind || base->kind == scope.kind))
            return base;
    return nullptr;
}

int SYM_IsSignedType(SymTypeRecord *type) {
    type = SYM_StripTypeModifiers(type);
    if (!type)
        return 0;
    switch (type->kind) {
    case SYM_TYPE_SIGNED:
    case SYM_TYPE_FLOAT:
    case SYM_TYPE_CHAR:
    case SYM_TYPE_IMAGINARY:
    case SYM_TYPE_COMPLEX:
        return 1;
    case SYM_TYPE_ENUM:
        return (type->count & (1u << 25)) ? 0 : 1;
    case SYM_TYPE_RANGE: {
        const auto *info = static_cast<const SymRangeInfo *>(type->data);
        if (!info || info->low >= 0)
            return 0;
        const SymTypeRecord *base = SYM_StripTypeModifiers(info->base);
        return base && base->kind == SYM_TYPE_SIGNED ? 1 : 0;
    }
    default:
        return 0;
    }
}

SymTypeRecord *SYM_FindCurrentClassType() {
    ParAddress pc;
    if (!CurrentPc(&pc))
        return nullptr;
    if (g_query.changeSeen != SYM_ChangeCounter()) {
        // The tables changed: remembered records may be gone.
        g_query.classFunction = nullptr;
        g_query.missValid = false;
        g_query.changeSeen = SYM_ChangeCounter();
    }
    const std::uint32_t space = SYM_AddressSpaceId(&pc);
    if (SymbolRecord *f = g_query.classFunction) {
        if (pc.address >= f->start && pc.address <= f->end &&
            (!SYM_AddressSpaceMode() || space == g_query.classSpace))
            return g_query.classResult;
    }
    if (g_query.missValid && g_query.missPc == pc)
        return nullptr;
    SymbolRecord *function = SYM_FindSymbolAt(&pc);
    if (!function) {
        g_query.missValid = true;
        g_query.missPc = pc;
        return nullptr;
    }
    if (function->kind & SYM_KIND_FUNCTION) {
        SymFunctionRecord *record = reinterpret_cast<SymFunctionRecord *>(function);
        if (record->function.owner)
            function = record->function.owner;
    }
    g_query.missValid = false;
    g_query.classFunction = function;
    g_query.classSpace = space;
    g_query.classResult = nullptr;
    if (!function->name)
        return nullptr;
    std::string name(function->name, function->nameLength);
    if (SYM_DemangleSettings().on) {
        int length = 0;
        if (const char *text = SYM_DemangleName(function->name, function->nameLength, 0, &length))
            name.assign(text, static_cast<std::size_t>(length));
    }
    if (name.find(':') == std::string::npos)
        return nullptr;
    name = name.substr(0, name.find('('));
    if (name.size() > kClassNameLimit)
        name.resize(kClassNameLimit);
    const std::size_t last = name.rfind("::");
    if (last == std::string::npos || last == 0)
        return nullptr;
    const std::string owner = name.substr(0, last);
    SymTypeRecord *t = SYM_FindTypeByName(owner.c_str());
    for (; t; t = SYM_NextTypeByName()) {
        if (t->kind == SYM_TYPE_STRUCT || t->kind == SYM_TYPE_CLASS) {
            g_query.classResult = t;
            break;
        }
    }
    return g_query.classResult;
}
