// Builds small 32-bit ELF images for the loader tests: program headers, sections with their
// contents, a symbol table and the string tables, in either byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ElfImageSegment {
    std::uint32_t type = 1;
    std::uint32_t vaddr = 0, paddr = 0;
    std::vector<std::uint8_t> bytes; // file contents
    std::uint32_t memsz = 0;         // 0: the file size
    std::uint32_t align = 4;
    std::int64_t offset = -1; // -1: placed after the headers
};

struct ElfImageSection {
    std::string name;
    std::uint32_t type = 1; // SHT_PROGBITS
    std::uint32_t flags = 0;
    std::uint32_t addr = 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t size = 0;   // for SHT_NOBITS
    std::int64_t offset = -1; // -1: placed after the previous contents
};

struct ElfImageSymbol {
    std::string name;
    std::uint32_t value = 0, size = 0;
    std::uint8_t info = 0x12; // global function
    std::uint8_t other = 0;
    std::uint16_t shndx = 1;
};

struct ElfImage {
    bool bigEndian = false;
    std::uint16_t type = 2; // ET_EXEC
    std::uint16_t machine = 113;
    std::uint32_t entry = 0;
    std::vector<ElfImageSegment> segments;
    std::vector<ElfImageSection> sections; // index 0 (null) is added in front
    std::vector<ElfImageSymbol> symbols;   // a .symtab and .strtab are added when not empty

    std::vector<std::uint8_t> Build() const;
    // Section-header index of a named section once built (the null section is 0).
    int IndexOf(const std::string &name) const;
};
