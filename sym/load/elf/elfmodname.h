// Module names given late: a line table that names a unit's source renames the unit's module and
// joins it with an earlier module of that name, the way the compile-unit reader joins units of one
// name; and the lookup of a module of the current load by name, for readers of other formats that
// meet the sources the DWARF passes have made modules of.
//
// The module hash and the piece links belong to the DWARF reader; it plugs them in here.
#pragma once

#include <cstddef>
#include <cstdint>

struct SymModuleRecord;

struct ElfModuleLinks {
    // The module hash of the pass: by name, and by the unit's alternative (second) name. A failed
    // lookup by name leaves the position where insert puts the next module.
    SymModuleRecord *(*findByName)(const char *name, std::size_t length) = nullptr;
    SymModuleRecord *(*findBySecondName)(const char *name, std::size_t length) = nullptr;
    void (*insert)(SymModuleRecord *module) = nullptr;
    // Where a module keeps the link to the first module of its name (null inside: it is a primary);
    // null when the module has no unit data of the reader.
    SymModuleRecord **(*firstPiece)(SymModuleRecord *module) = nullptr;
    // The module's line-table offset, -1 when it has none.
    std::int64_t (*lineTable)(SymModuleRecord *module) = nullptr;
};
ElfModuleLinks &ELF_ModuleLinks();

// Renames the module and links it with the module it continues; returns that module, or the module
// itself when there is none. alternateName (or null) is another name the source may go by.
SymModuleRecord *ELF_LinkModuleName(SymModuleRecord *module, const char *name, std::size_t length,
                                    const char *alternateName);
// The module of the current load with this name, by name first and then by second name; null when
// there is none.
SymModuleRecord *ELF_FindModuleByName(const char *name, std::size_t length);

// Whether the load met compile units of one name more than once (cleared at the start of a load).
bool ELF_DuplicateUnitsFound();
void ELF_ClearDuplicateUnits();
