// The tables the generation merges on the main thread while its workers sort the symbols: modules,
// lines, macros, stack records, frame rules, attributes, imports, patches, relocation information,
// load-map ranges and references. Each table holds pointers into the contexts' arenas, a null cell
// behind the last entry; the address-ordered ones carry a space directory in address-space mode.
#pragma once

#include <cstdint>

#include "sym/db/extrarec.h"
#include "sym/db/tables.h"

// A table of records that do not begin with a SymbolRecord head; every record begins with its
// 32-bit start address (macros excepted). Callers cast the cells to the table's record type.
struct SymRecordSlice {
    void **first;
    int count;
};
struct SymRecordTable {
    void **cells;
    int count;
    SymRecordSlice *directory;
    int directoryCount;
    int directoryCapacity;
};

// A marker of the marker, code-marker or function-marker list: a copy of the command's template
// whose third further word became the list link.
struct SymMarkerRecord {
    std::uint32_t start, end, access, space;
    std::uint32_t flags;  // 0x0800/0x2000 open a marker range, 0x1000/0x4000 end it
    std::uint32_t second; // carried by the range a marker opens
    SymMarkerRecord *link;
    std::uintptr_t extra; // function markers: the name
};
// A range between an opening and an ending marker, or a gap (flags 0).
struct SymMarkerRange {
    std::uint32_t start, end, flags, second;
};

// An import the loaders recorded: the name of an imported module.
struct SymImportRecord {
    const char *name;
    std::uint32_t nameLength;
    std::uint32_t returned; // handed out by the import iteration
    void *link;             // next import of the context; after generation the owning context
};

// Modules by start (merged and nested), chained in address order; the top-level modules (no parent)
// by name, load order and start.
const SymTable &SYM_ModuleTable();
const SymTable &SYM_TopLevelModuleTable();
// SymLineRecord, by start and serial; chained in table order and per source file.
const SymRecordTable &SYM_LineTable();
// The line table for the source-file layer, which drops rows in place (then SYM_SortLineTable).
SymRecordTable &SYM_LineTableForUpdate();
const SymRecordTable &SYM_StackTable();      // SymStackRecord
const SymRecordTable &SYM_FrameRuleTable();  // SymFrameRule
const SymRecordTable &SYM_AttributeTable();  // SymAttributeRecord
const SymRecordTable &SYM_ImportTable();     // SymImportRecord
const SymRecordTable &SYM_PatchTable();      // SymLoaderRecord
const SymRecordTable &SYM_RelocInfoTable();  // SymLoaderRecord
const SymRecordTable &SYM_LoadMapTable();    // SymLoadRange
const SymRecordTable &SYM_MacroTable();      // SymMacroRecord
const SymRecordTable &SYM_ReferenceTable();  // SymReferenceRecord by address
const SymRecordTable &SYM_ReferenceByName(); // the same records by the referenced name

// Write access for the removal of a program's entries (sym/db/delete.cpp).
SymRecordTable &SYM_EditRecordTable(const SymRecordTable &table);

// Empties the tables merged from the programs (the markers stay); they point into the programs'
// records, so this comes before the programs go.
void SYM_ClearMergedTables();

// The marker lists (not tied to a load) and the tables rebuilt from them.
enum SymMarkerList { SYM_MARKERS, SYM_CODE_MARKERS, SYM_FUNCTION_MARKERS, SYM_MARKER_LISTS };
// Appends a copy of the template to the list; with rebuild, the list's table is rebuilt.
void SYM_AddMarker(const SymMarkerRecord *templ, bool rebuild);
void SYM_AddCodeMarker(const SymMarkerRecord *templ, bool rebuild);
void SYM_AddFunctionMarker(const SymMarkerRecord *templ, bool rebuild);
void SYM_ResetMarkers();
void SYM_ResetCodeMarkers();
void SYM_ResetFunctionMarkers();
const SymRecordTable &SYM_MarkerTable(SymMarkerList list);
void SYM_RebuildMarkerTable();
void SYM_RebuildCodeMarkerTable();
void SYM_RebuildFunctionMarkerTable();
// The ranges of the marker table, in address order, covering 0 to 0xFFFFFFFF.
const SymMarkerRange *SYM_MarkerRanges(int *count);
// The OR of every marker's flag word, and of their second words.
std::uint32_t SYM_MarkerFlagSummary(std::uint32_t *secondSummary);
// The flag word of the marker range covering the offset (its second word in outSecond); 0 when none.
std::uint32_t SYM_FindMarkerRangeAt(std::uint32_t offset, std::uint32_t *outSecond);

// The merges of the generation: the lists of a chain of contexts (linked through nextNew; the
// generation passes its pending chain) appended to their tables, then sorted. Out of memory raises.
void SYM_MergeModules(SymLoadContext *chain);
void SYM_MergeLines(SymLoadContext *chain);
void SYM_MergeMacros(SymLoadContext *chain);
void SYM_MergeStackRecords(SymLoadContext *chain);
void SYM_MergeFrameRules(SymLoadContext *chain);
void SYM_MergeAttributes(SymLoadContext *chain);
void SYM_MergeImports(SymLoadContext *chain);
void SYM_MergePatches(SymLoadContext *chain);
void SYM_MergeRelocInfo(SymLoadContext *chain);
void SYM_MergeLoadMap(SymLoadContext *chain);
void SYM_MergeReferences(SymLoadContext *chain);

// Rebuilds of single tables, each callable alone.
void SYM_RebuildModuleTable();
void SYM_SortLineTable();
void SYM_RebuildLineChains();
void SYM_SortMacroTable();
void SYM_SortStackTable();
void SYM_SortFrameRuleTable();
void SYM_SortAttributeTable();
void SYM_SortLoadMapTable();
// The first overlap of two recorded load ranges goes to the load driver's overlap warning.
void SYM_CheckLoadMapOverlap();

// Builds the function's block map from its block scopes (kind 0x41, 0x42) and stores it in the
// function record; the number of entries, the framing ones (offset 0 and all ones) included.
int SYM_BuildBlockMap(SymFunctionRecord *function);

// Comparators of these tables (records, not cells).
int SYM_CompareLineSerial(const void *first, const void *second);
int SYM_CompareLineInFile(const void *first, const void *second);
int SYM_CompareModuleTie(const void *first, const void *second);
int SYM_CompareLoadRangeOrder(const void *first, const void *second);
int SYM_CompareMacros(const void *first, const void *second);
int SYM_CompareMacroKeys(const SymKeyEntry *first, const SymKeyEntry *second);
int SYM_CompareReferenceAddress(const void *first, const void *second);
int SYM_CompareReferenceName(const void *first, const void *second);
int SYM_CompareSpaceStartRule(const void *first, const void *second);
int SYM_CompareSpaceStartOrder(const void *first, const void *second);
// Block-map entries (SymBlockMapEntry) by offset.
int SYM_CompareOffset(const void *first, const void *second);

// What the merges report through the load driver.
struct SymMergeSeam {
    // Two frame-rule programs at one address (LOAD_WarnFrameOverlap); the default warns.
    void (*warnFrameOverlap)(std::uint32_t address, const char *programName) = nullptr;
    // Two load ranges overlap (LOAD_WarnOverlap); the driver decides whether the load asked for it.
    void (*warnOverlap)(const SymLoadRange *first, const SymLoadRange *second,
                        const char *programName) = nullptr;
    // Whether two frame-rule programs are the same (SYM_CompareFramePrograms): 0 equal; when null,
    // programs count as different.
    int (*compareFramePrograms)(const std::uint8_t *first, const std::uint8_t *second) = nullptr;
};
SymMergeSeam &SYM_MergeSeam();

// The space directory of a table of further records ordered by space, whose access word lies at
// accessOffset; raises when it cannot grow.
void SYM_BuildSpaceDirectory(SymRecordTable &table, std::size_t accessOffset);
