// The module record of a DWARF compile unit: its name, range, language class, line table and the
// unit's own source file. The compile-unit handler makes it from the unit DIE's attributes; a unit
// with a line table is queued for the line reader at the same time.
#pragma once

#include <cstdint>

struct SymModuleRecord;
struct SymSourceFile;

// The attributes of the unit DIE the module is made from.
struct DwarfUnitModuleInput {
    const char *name = nullptr; // DW_AT_name
    const char *compDir = nullptr;
    const char *producer = nullptr;
    bool hasLanguage = false;
    std::uint32_t language = 0;
    bool hasRange = false; // DW_AT_low_pc with DW_AT_high_pc (as an address, the end excluded)
    std::uint32_t lowPc = 0;
    std::uint32_t highPc = 0;
    bool hasRanges = false;     // DW_AT_ranges: code in pieces
    std::int64_t stmtList = -1; // -1: none
    std::int64_t macroInfo = -1;
    std::int64_t macros = -1;
    std::uint32_t access = 0; // the code access words of the load
    std::uint32_t space = 0;
};

// Language classes of the evaluator.
enum : std::uint32_t {
    DWARF_LANGUAGE_C = 1,
    DWARF_LANGUAGE_CPP = 2,
    DWARF_LANGUAGE_MODULA2 = 4,
    DWARF_LANGUAGE_PASCAL = 8,
    DWARF_LANGUAGE_ADA = 32,
    DWARF_LANGUAGE_JAVA = 64,
    DWARF_LANGUAGE_OTHER = 1024,
};

// What the DWARF reader keeps with a unit's module (behind the record).
struct DwarfUnitModuleInfo {
    std::uint32_t languageClass;
    std::int32_t lowerBound; // the default lower array bound of the language
    std::uint32_t language;  // DW_AT_language, 0 when absent
    std::int64_t lineOffset; // -1: no line table
    std::int64_t macroInfo;
    std::int64_t macros;
    std::uint32_t baseAddress; // for range and location lists
    const char *compDir;       // null under RELPATH
    const char *producer;
    SymSourceFile *sourceFile;
    SymModuleRecord *continues; // the module this unit continues, or null
};

// Makes the unit's module, or reuses the previous one when the unit repeats its name (the merge is
// counted for the end of the load). Returns the unit's source-file record; *module gets the module.
SymSourceFile *DWARF_NewUnitModule(const DwarfUnitModuleInput &unit, SymModuleRecord **module);
// The unit information of a module made by DWARF_NewUnitModule; null for other modules.
DwarfUnitModuleInfo *DWARF_UnitModuleInfo(SymModuleRecord *module);
// Units that continued the module before them during this load.
int DWARF_UnitModuleMerges();
// Makes the unit DIEs (compile, partial and skeleton units) modules through DWARF_NewUnitModule until
// the compile-unit reader takes the tags over.
void DWARF_InstallUnitEntryHandler();
// Forgets the previous unit (start of a load).
void DWARF_ResetUnitModules();
