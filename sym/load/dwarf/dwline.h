// The reader of DWARF line-number programs (versions 2 to 5): file and directory tables, the
// source-file records of their entries and the rows of the state machine as line records of the
// current load context. The unit reader queues every compile unit with a line table; the ELF
// loader then calls DWARF_ReadLinePrograms step by step.
#pragma once

#include <cstddef>
#include <cstdint>

struct SymModuleRecord;
struct SymSourceFile;
struct ElfSectionSlot;

// The load options the line reader follows. The ELF wiring fills them in from the Data.LOAD and
// Data.LOAD.ELF options before the lines are read.
struct DwarfLineOptions {
    bool includeLines = false; // rows of headers and other included files too
    bool columns = false;      // keep the column of each row
    bool forceLines = false;   // every row is a statement
    bool zeroSym = false;      // sequences at address 0 are real
    bool anySym = false;
    bool relPath = false;  // no compilation directory in front of relative paths
    bool relPath2 = false; // no include directory in front of file names
    bool bugfix2 = false;  // negate_stmt also makes a row
    bool bugfix8 = false;  // prologue_end ends the row before it; no merging of rows
};
DwarfLineOptions &DWARF_LineOptions();

// One compile unit whose line table is to be read.
struct DwarfLineUnit {
    SymModuleRecord *module = nullptr; // owns the rows
    SymModuleRecord *fileModule =
        nullptr;                      // makes the source files (a secondary copy's primary); null: module
    std::uint32_t offset = 0;         // DW_AT_stmt_list
    const char *compDir = nullptr;    // DW_AT_comp_dir, null when absent
    const char *name = nullptr;       // DW_AT_name of the unit
    const char *secondName = nullptr; // another name the unit's own file may have
    std::uint32_t access = 0;         // access and space words of the unit's code
    std::uint32_t space = 0;
    bool discarded = false; // the unit's code was dropped: its sequences make no rows
};

// The section bytes and the strings a line program reads. Offsets in warnings are relative to
// the section; data[0] is the section's first byte.
struct DwarfLineSection {
    const std::uint8_t *data = nullptr;
    std::uint32_t size = 0;
    bool bigEndian = false;
    const std::uint8_t *lineStr = nullptr; // .debug_line_str
    std::uint32_t lineStrSize = 0;
    std::uint32_t lineStrAddress = 0; // subtracted from line_strp offsets
    const ElfSectionSlot *slot = nullptr;
    const ElfSectionSlot *lineStrSlot = nullptr;
};

// What one line program gave.
struct DwarfLineResult {
    std::uint32_t next = 0; // the section offset behind the unit
    bool ok = false;        // false: the unit was malformed (warned) or absent
    std::uint32_t rows = 0; // line records made
    std::uint32_t badFiles = 0;
    SymSourceFile **files = nullptr; // the source-file record of every file-table entry
    std::uint32_t fileCount = 0;
};

// Reads the line program at `offset` of the section for the unit: the rows become line records of
// the current load context. Never reads outside the section.
DwarfLineResult DWARF_ReadLineProgram(const DwarfLineSection &section, std::uint32_t offset,
                                      const DwarfLineUnit &unit);

// Queues a unit for DWARF_ReadLinePrograms (the unit reader calls it for every unit with
// DW_AT_stmt_list). Units sharing a line-table offset share its file table; it is read once.
void DWARF_QueueLineUnit(const DwarfLineUnit &unit);
// Queues a function's declaration line, turned into a line record of the function's start once
// the unit's file table is known (fileIndex as in DW_AT_decl_file).
void DWARF_QueueFunctionLine(SymModuleRecord *module, std::uint32_t start, std::uint32_t access,
                             std::uint32_t space, std::uint32_t fileIndex, std::int32_t line);
// The step of the ELF loader: 1 while units remain after the time slice, 0 when all are read.
// byteCount: line-program bytes read so far.
int DWARF_ReadLinePrograms(std::uint64_t *byteCount);
// The file table a module's DW_AT_decl_file indexes refer to; null when none was read.
SymSourceFile *const *DWARF_ModuleFileTable(const SymModuleRecord *module, std::uint32_t *count);
// How many DW_LNS_set_file operands lay outside their file table during this load.
std::uint32_t DWARF_BadFileCount();
// Forgets the queue, the file tables and the counters (start of a load and reset).
void DWARF_ResetLineReader();

// False for headers and pseudo-files: names that start with "<", that end in ".h" or ".H", or in
// ".inl", ".hpp", ".ipp", ".hxx", ".tcc"; otherwise true when a "." stands before the last character.
bool DWARF_IsCompilationSource(const char *name);

// The source-file record of a file-table entry: its name joined with its directory (index 1 to
// dirCount, unless relPath2) and the compilation directory (for a relative path, unless relPath),
// normalised. Index -1 names the unit's own file. The module's primary source is reused when the
// path equals it, and becomes this record when the module has none and primary is set.
SymSourceFile *DWARF_GetLineFileRecord(SymModuleRecord *module, const char *compDir, const char *name,
                                       const char *directory, std::uint64_t modificationTime,
                                       std::uint64_t fileSize, bool primary);
