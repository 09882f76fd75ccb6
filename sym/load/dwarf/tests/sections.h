// The contents of one section of a corpus file, as llvm-objcopy writes them out (empty when the
// file has no such section).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/corpus.h"

inline std::vector<std::uint8_t> DumpSection(const std::filesystem::path &elf, const char *name,
                                             const std::filesystem::path &dir) {
    const std::filesystem::path out = dir / (elf.filename().string() + name);
    std::filesystem::remove(out);
    int status = 0;
    TST_RunTool("llvm-objcopy --dump-section " + std::string(name) + "=" + out.string() + " " + elf.string() +
                    " /dev/null 2>/dev/null",
                &status);
    std::ifstream in(out, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
