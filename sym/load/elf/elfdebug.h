// The steps of an ELF load after the symbol table: the debug sections are read in a fixed order and
// handed to their readers. The DWARF, stabs and vendor readers plug in through ElfDebugReaders;
// a reader that is not built in leaves its sections unread.
#pragma once

#include <cstdint>

// Each reader step returns 1 to be called again and 0 when done.
struct ElfDebugReaders {
    int (*ehFrame)() = nullptr;                        // .eh_frame
    int (*patches)() = nullptr;                        // .ghpepatch
    int (*findSeparateDebugFile)() = nullptr;          // 1: a separate debug file was opened
    int (*dwarf1Entries)() = nullptr;                  // .debug
    int (*dwarf1Lines)(bool withSourceInfo) = nullptr; // .line
    void (*startDebugInfo)() = nullptr;
    void (*probeRanges)() = nullptr;        // once .debug_ranges is in memory
    int (*readUnits)(bool types) = nullptr; // .debug_info, .debug_types
    int (*readMacinfo)() = nullptr;
    int (*readMacro)() = nullptr;
    int (*readLines)() = nullptr;  // .debug_line
    int (*readFrames)() = nullptr; // .debug_frame
    void (*freeDieTables)() = nullptr;
    void (*postPass)(int step) = nullptr; // steps 44 to 50
    int (*stabs)() = nullptr;             // 1 while the stabs reader runs
};
ElfDebugReaders &ELF_DebugReaders();

// Runs the step of the debug sequence stored in the loader state: 1 = call again, 0 = load done.
int ELF_DebugStep();

// The .debug_str and .debug_line_str contents (NUL-terminated behind their size) and their length
// caches, in the load context's arena; the sections read whole into heap buffers, freed by
// ELF_FreeSectionBuffers.
const std::uint8_t *ELF_SectionBuffer(int slot, std::uint32_t *size);
std::uint16_t *ELF_StringLengthCache(int slot);
void ELF_FreeSectionBuffers();
void ELF_FreeDieTables();
// Every buffer of the debug sequence, at the end of a load in any state.
void ELF_ReleaseDebugBuffers();
