#include "sym/load/elf/elfmodname.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/records.h"
#include "sym/db/store.h"

namespace {

struct ModuleNameState {
    ElfModuleLinks links;
    bool duplicates = false;
};
ModuleNameState g;

void ResetModuleNames() {
    g.duplicates = false;
}

SymModuleRecord **FirstPiece(SymModuleRecord *module) {
    return g.links.firstPiece ? g.links.firstPiece(module) : nullptr;
}

SymModuleRecord *LinkOf(SymModuleRecord *module) {
    SymModuleRecord **link = FirstPiece(module);
    return link ? *link : nullptr;
}

void SetLink(SymModuleRecord *module, SymModuleRecord *to) {
    if (SymModuleRecord **link = FirstPiece(module))
        *link = to;
}

std::int64_t LineTable(SymModuleRecord *module) {
    return g.links.lineTable ? g.links.lineTable(module) : -1;
}

SymModuleRecord *ByName(const char *name, std::size_t length) {
    return g.links.findByName ? g.links.findByName(name, length) : nullptr;
}

SymModuleRecord *BySecondName(const char *name, std::size_t length) {
    return g.links.findBySecondName ? g.links.findBySecondName(name, length) : nullptr;
}

void Insert(SymModuleRecord *module) {
    if (g.links.insert)
        g.links.insert(module);
}

// The modules of the current load that link to the module as their first piece.
std::vector<SymModuleRecord *> PiecesOf(SymModuleRecord *module) {
    std::vector<SymModuleRecord *> pieces;
    const SymLoadContext *context = SYM_CurrentContext();
    if (!context)
        return pieces;
    for (auto *m = static_cast<SymbolRecord *>(context->lists[SYM_LIST_MODULES].head); m; m = m->link) {
        auto *piece = reinterpret_cast<SymModuleRecord *>(m);
        if (piece != module && LinkOf(piece) == module)
            pieces.push_back(piece);
    }
    return pieces;
}

} // namespace
QVX_REGISTER_RESET(ResetModuleNames, QVX_RESET_SUBSYSTEM)

ElfModuleLinks &ELF_ModuleLinks() {
    return g.links;
}

bool ELF_DuplicateUnitsFound() {
    return g.duplicates;
}

void ELF_ClearDuplicateUnits() {
    g.duplicates = false;
}

SymModuleRecord *ELF_LinkModuleName(SymModuleRecord *module, const char *name, std::size_t length,
                                    const char *alternateName) {
    // Names are at most as long as the symbol records can say.
    length = std::min<std::size_t>(length, 0x7FFF);
    const char *copy = nullptr;
    SYM_AddBytes(&copy, name, length);
    module->head.name = copy;
    module->head.nameLength = static_cast<std::uint16_t>(length);
    const bool primary = LinkOf(module) == nullptr;
    const std::int64_t ownTable = LineTable(module);

    // Pieces with a line table of their own are other units that only shared the old name: they
    // leave this module and the first of them leads the rest.
    if (primary) {
        const std::vector<SymModuleRecord *> pieces = PiecesOf(module);
        if (!pieces.empty())
            g.duplicates = true;
        SymModuleRecord *leader = nullptr;
        for (SymModuleRecord *piece : pieces) {
            const std::int64_t table = LineTable(piece);
            if (table == -1 || table == ownTable)
                continue;
            SetLink(piece, leader);
            if (!leader)
                leader = piece;
        }
    }

    SymModuleRecord *candidate = ByName(name, length);
    // A module already entered under the new name is no earlier module of that name.
    if (candidate == module)
        candidate = nullptr;
    if (candidate) {
        g.duplicates = true;
    } else {
        Insert(module);
        if (!alternateName) {
            candidate = BySecondName(name, length);
            if (candidate == module)
                candidate = nullptr;
            if (candidate)
                g.duplicates = true;
        }
    }
    if (alternateName) {
        const std::size_t alternateLength = std::strlen(alternateName);
        SymModuleRecord *found = ByName(alternateName, alternateLength);
        if (!found && !BySecondName(alternateName, alternateLength))
            Insert(module);
        if (found && !candidate && found != module) {
            candidate = found;
            g.duplicates = true;
        }
    }
    if (candidate && LinkOf(candidate))
        candidate = LinkOf(candidate);
    // Never a link to itself: that would make the module its own first piece.
    if (candidate == module)
        candidate = nullptr;

    if (primary)
        for (SymModuleRecord *piece : PiecesOf(module)) {
            const std::int64_t table = LineTable(piece);
            if (table != -1 && table != ownTable)
                continue;
            piece->head.name = module->head.name;
            piece->head.nameLength = module->head.nameLength;
            if (candidate)
                SetLink(piece, candidate);
        }
    SetLink(module, candidate);
    return candidate ? candidate : module;
}

SymModuleRecord *ELF_FindModuleByName(const char *name, std::size_t length) {
    if (SymModuleRecord *module = ByName(name, length))
        return module;
    return BySecondName(name, length);
}
