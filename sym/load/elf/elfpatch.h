// The vendor patch table of an ELF file (.ghpepatch) and the names of its entries (.aerie).
#pragma once

#include <cstdint>
#include <string>

struct SymLoaderRecord;

struct ElfPatchEntry {
    std::uint32_t address;
    std::uint8_t kind;  // 1, 2, 3 or 9
    std::uint8_t count; // bytes in each of the two strings, at most 16
    std::uint8_t original[16];
    std::uint8_t replacement[16];
    std::string name; // from .aerie
    SymLoaderRecord *record;
};

// Reads .ghpepatch from its slot; always 0 (one call does the whole section).
int ELF_ReadPatchSection();
// Reads the .aerie names of the patch entries.
void ELF_ReadPatchNames();
// The entry that starts at this byte position of .ghpepatch, or null.
const ElfPatchEntry *ELF_PatchEntryAt(std::uint32_t position);
std::uint32_t ELF_PatchEntryCount();
void ELF_FreePatchEntries();
