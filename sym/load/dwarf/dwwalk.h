// The DIE walker's handlers for every entry that is not a unit, an aggregate or a subprogram: base
// types, derived and qualified types, arrays, enumerations, function types, namespaces, variables,
// parameters and constants, labels, lexical blocks, inlined calls and call sites. They are plugged
// into the tag table of the unit reader (DWARF_SetTagHandler).
#pragma once

#include <cstdint>
#include <string>

struct SymTypeRecord;

// Registers the handlers and the unit-level reset.
void DWARF_InstallEntryWalker();

// Gives the variables of the units read so far the sizes of their now complete types; the end of
// the DIE pass calls it (the start of each unit does so too).
void DWARF_FinishEntryWalk();

// The tag handler for a member met outside an aggregate: the warning, and the entry passed over.
// Installed for the member tag once aggregates are read by a handler of their own.
struct DwarfAbbrev;
bool DWARF_WarnMisplacedMember(const DwarfAbbrev *abbrev, std::uint32_t offset);

// The deepest array nesting one array entry may describe.
inline constexpr int kDwarfMaxArrayDimensions = 20;

// What the walker went through since the last install, for the tests and the load log.
struct DwarfWalkCounts {
    std::uint32_t types;
    std::uint32_t variables;
    std::uint32_t brokenCycles; // type references that would have led back to their own record
    std::uint32_t externals;    // external declarations entered
};
DwarfWalkCounts &DWARF_WalkCounts();

// Reads the next child's abbreviation; null at the end of the children (its offset in *at). A code
// outside the unit's table abandons the unit.
const DwarfAbbrev *DWARF_NextChild(std::uint32_t *at);

// Leaves at a declaration's offset the name and type that a later entry naming it by
// DW_AT_specification or DW_AT_abstract_origin takes (a variable entry of kind 31).
struct SymTypeRecord;
void DWARF_StoreDeclaration(std::uint32_t offset, SymTypeRecord *type, const std::string &name,
                            bool external);
