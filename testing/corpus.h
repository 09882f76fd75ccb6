// ELF programs built by the machine's own compiler for the loader and symbol tests: a C program of
// two units sharing a header and a C++ program, for a little-endian (i386) and a big-endian
// (PowerPC) 32-bit target, DWARF 4 and 5, unoptimised and optimised. They are built once per test
// process into a temporary folder; the real tools (nm, readelf, llvm-dwarfdump, addr2line, ...)
// then serve as the reference for what the loaders read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct TstCorpusProgram {
    std::string name; // e.g. "c-le-dwarf4-O0"
    std::filesystem::path path;
    bool cplusplus = false;
    bool bigEndian = false;
    int dwarfVersion = 4;
    bool optimized = false;
};

// Every program of the corpus; empty when the compiler or linker is missing or fails, with the
// reason in whyMissing (for GTEST_SKIP).
const std::vector<TstCorpusProgram> &TST_Corpus(std::string *whyMissing = nullptr);

// The programs matching a filter (any of the fields; -1 / empty: any).
std::vector<TstCorpusProgram> TST_CorpusSelect(int cplusplus = -1, int bigEndian = -1, int dwarfVersion = -1,
                                               int optimized = -1);

// The standard output of a shell command (a reference tool run on a corpus file); sets *status to
// the exit status when given.
std::string TST_RunTool(const std::string &command, int *status = nullptr);

// Skips the running test with the reason when the corpus cannot be built.
#define TST_CORPUS_OR_SKIP()                                                                                 \
    do {                                                                                                     \
        std::string corpusWhy_;                                                                              \
        if (TST_Corpus(&corpusWhy_).empty())                                                                 \
            GTEST_SKIP() << corpusWhy_;                                                                      \
    } while (0)
