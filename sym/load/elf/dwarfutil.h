// Small services the DWARF readers share: qualified names, the registry of macro units already
// read, path comparison, module display names and the position of bit-field members.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes prefix, "::" and name in the load context's arena (the temporary arena in pack mode for
// the Temp form); a result longer than the record limit leaves the name as it is.
void DWARF_PrependScope(const char **name, std::size_t *length, const char *prefix, std::size_t prefixLength);
void DWARF_PrependScopeTemp(const char **name, std::size_t *length, const char *prefix,
                            std::size_t prefixLength);

// True when the .debug_macro unit at this file offset was entered before; enters it otherwise.
bool DWARF_RegisterMacroUnit(std::uint64_t offset);
void DWARF_FreeMacroUnits();

// A reference quadruple of a DIE attribute: set when any word is.
bool DWARF_RefIsSet(const std::uint32_t *reference);

// Paths compared character by character with "/" and "\" equal: the difference of the first bytes
// that differ.
int ELF_ComparePaths(const void *a, const void *b);

// A module's display name inside its path: offset and length.
struct ElfNamePart {
    std::uint16_t offset;
    std::uint8_t length;
};
ElfNamePart ELF_ModuleNameBase(const char *path, std::size_t length);
ElfNamePart ELF_ModuleNameFile(const char *path, std::size_t length);
ElfNamePart ELF_ModuleNameParent(const char *path, std::size_t length);
ElfNamePart ELF_ModuleNameTrimmed(const char *path, std::size_t length, std::size_t commonLength);
ElfNamePart ELF_ModuleNameFull(const char *path, std::size_t length);

// The bit position of a bit-field member: byte offset e, DWARF bit offset d (from the most
// significant bit), bit size c, storage size f bytes.
std::int64_t ELF_BitFieldPosition(bool bigEndian, std::int64_t e, std::int64_t d, std::int64_t c,
                                  std::int64_t f, bool bugfix9);

// Shortens the names of the marked modules by the rule where the short names stay unique: a module
// whose short name another marked module shares keeps its full name. slots: size of the hash table
// the caller prepared. True when two modules would get the same name.
struct SymModuleRecord;
using ElfModuleNameRule = ElfNamePart (*)(const char *path, std::size_t length);
bool LOAD_HashModuleNames(ElfModuleNameRule shorten, SymModuleRecord *const *marked, int count, int slots);
