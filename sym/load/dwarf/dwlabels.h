// ELF labels found by name while the DIE pass runs: static members and member functions of classes
// are placed at the address of their linker symbol, whose mangled name the class reader builds.
// Also the probe that tells whether the producer wrote .debug_ranges entries as offsets.
#pragma once

#include <cstddef>
#include <cstdint>

struct SymbolRecord;

// Which labels a table holds (by the shape of their names):
//   1  "_" + name whose first "__" after the first character is followed by a digit (keyed and
//      renamed without the leading "_")
//   2  names starting with "__sf_"
//   3  names whose first "__" is followed by a digit (cfront member names)
//   4  "_ZN...E" (Itanium nested names)
//   any other: "_" followed by a digit
// The table is rebuilt for the current load context's labels; a label whose key is in it already
// is not entered again.
void DWARF_BuildLabelTable(int kind);
// The label with exactly this name in the table last built, or null. "#load_hashovr" is warned
// when the table filled up while it was built.
SymbolRecord *DWARF_FindLabel(const char *name, std::size_t length);
// The kind the table was last built for (0: none since the last reset).
int DWARF_LabelTableKind();
// Forgets the table (start of the DIE pass of a load); the probe result stays.
void DWARF_ResetLabelTable();
// Forgets the table and the probe result (end of the DIE pass).
void DWARF_EndLabelLookups();
// The class reader's lookup: the address of the label of a mangled (kind 4) or cfront (kind 3)
// member name, building the table of that kind on first use in a load.
bool DWARF_FindMemberLabel(const char *name, std::size_t length, std::uint32_t *address);

// Classifies the .debug_ranges section in memory; its result is read by the range-list readers.
void DWARF_ProbeRangeLists();
// Whether the probe ran for this load and found the entries to be offsets from their unit's base.
bool DWARF_RangeListsProbed();
bool DWARF_RangesAreOffsets();
// Whether a version-4 range entry that begins at 0 is code the linker dropped.
bool DWARF_DropZeroRanges();
