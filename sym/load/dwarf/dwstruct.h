// Structures, unions and classes: one DIE with its children becomes one type record with its member
// list (base classes, data members, static members, methods, template parameters).
#pragma once

#include <cstddef>
#include <cstdint>

struct DwarfAbbrev;
struct SymTypeRecord;

// Reads the structure (kind 6), union (7) or class (8) at dieOffset, its children included. 0 on
// success; 1 when the offset already holds a type of another kind or a child could not be read.
int DWARF_ReadStructType(const DwarfAbbrev *abbrev, std::uint32_t dieOffset, const char *scopePrefix,
                         std::size_t scopePrefixLength, int kind);

// Forgets the scope of a load that ended while a class was read.
void DWARF_ResetStructReader();

// Installs the handlers for the structure, union and class tags in the walker's table.
void DWARF_RegisterStructHandlers();

// What the class reader needs of its neighbours until they are wired here. readSubprogram: reads a
// member function DIE whose abbreviation code was read (attributes and children) and gives its
// function type or null. findLabel: the address of an ELF label, false when none.
struct DwarfStructSeam {
    SymTypeRecord *(*readSubprogram)(const DwarfAbbrev *abbrev, std::uint32_t dieOffset) = nullptr;
    bool (*findLabel)(const char *name, std::size_t length, std::uint32_t *address) = nullptr;
};
DwarfStructSeam &DWARF_StructSeam();

// Follows the type reference at typeOffset through typedefs and qualifiers in the DIE stream: true
// when the chain comes back to selfOffset (a record that would contain itself).
bool DWARF_TypeChainReaches(std::uint32_t typeOffset, std::uint32_t selfOffset);
