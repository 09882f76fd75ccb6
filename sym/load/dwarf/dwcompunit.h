// The top DIE of a unit (compile, partial, type and skeleton units) as a module of the load: its
// name, language, producer, code ranges and line table. Units whose code the linker dropped keep a
// module without a range, so their types and line records still have an owner.
#pragma once

#include <cstdint>

struct DwarfAbbrev;
struct SymModuleRecord;

// What the units of a load tell the readers that come after them.
struct DwarfCompileUnitFlags {
    bool cppOrJava;
    bool ada;
    bool rust;
    bool arrayBaseOne;       // Ada and Modula arrays count from 1
    std::int32_t listBase;   // base of location and frame-base lists; -1: the unit's low_pc
    bool fdeAtZero;          // some unit kept code at address 0
    std::uint32_t nameCount; // numbered unit names handed out (unnamed_N, artificial_N)
};
DwarfCompileUnitFlags &DWARF_CompileUnitFlags();

// The language class of a DW_AT_language value, as the producer detection takes it.
std::uint32_t DWARF_UnitLanguageClass(std::uint32_t language);

// The handler of the unit DIE: false to go on with its children, true to skip the unit.
bool DWARF_BeginCompileUnit(const DwarfAbbrev *abbrev, std::uint32_t dieOffset);

// Registers DWARF_BeginCompileUnit for the unit tags.
void DWARF_InstallCompileUnitHandler();
