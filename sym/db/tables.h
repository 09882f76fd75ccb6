// The program-wide lookup tables and their generation after a load: the lists of every context not
// merged yet are appended to the tables and sorted. The type table, the address-sorted symbol tables
// and the name-sorted symbol table are built on worker threads while the main thread merges the
// rest; the name sort of the type table runs on a fourth thread that may outlive the generation.
// When a thread cannot be started its work runs on the main thread, with the same result.
#pragma once

#include <cstdint>

#include "sym/db/sort.h"

struct HostThread;

// A table: record pointers behind each other, a null cell behind the last; with its space
// directory in address-space mode (directory count 0 otherwise).
struct SymTable {
    SymbolRecord **cells;
    int count;
    SymSpaceSlice *directory;
    int directoryCount;
    int directoryCapacity;
};

// The type table: the named types (flag 0x04, kind not 36) first, name-sorted once the type sort
// has finished, then all others.
struct SymTypeTable {
    SymTypeRecord **cells;
    int count;
    int namedCount;
};

const SymTable &SYM_AllSymbolsTable();
const SymTable &SYM_FunctionTable();
const SymTable &SYM_LocalSymbolTable();
const SymTable &SYM_LocalScopeTable();
const SymTable &SYM_EnumConstantTable();
const SymTable &SYM_DeclarationTable();
const SymTable &SYM_NamedSymbolTable();
const SymTable &SYM_SourcePositionTable();
// Sections (SymSectionRecord) by start, chained in table order.
const SymTable &SYM_SectionTable();
const SymTypeTable &SYM_TypeTable();
// The source files ordered by path; each file's table index is its cell.
SymSourceFile *const *SYM_SourceFileTable(int *count);

void SymGenerateTables();
// Empties the program-wide tables (the generation's wiring stays); they point into the programs'
// records, so this comes before the programs go.
void SYM_ClearGeneratedTables();
// Deletes every program with its symbols: the full database reset (SYM_ResetSymbolDatabase).
void SYM_DeleteAll();
// The contexts the running generation merges (chained through nextNew); null outside one.
SymLoadContext *SYM_PendingContexts();
// Called by a loader before the generation: sorts the context's line records, completes their ends
// and chains them; the loader's line option bits join the program-wide ones.
void SYM_SortLoadedSymbols(SymLoadContext *context, std::uint32_t lineOptions);
std::uint32_t SYM_LineOptions();
void SYM_WaitGenerationThreads();
// Rebuilds the address tables when a symbol changed its address in place (then marked outdated).
void SYM_EnsureTablesCurrent();
void SYM_MarkTablesOutdated();

// Write access for the removal of a program's entries (sym/db/delete.cpp), which edits the tables
// in place: compacts them, never reallocates them.
SymTable &SYM_EditTable(const SymTable &table);
SymTypeTable &SYM_EditTypeTable();
void SYM_SetSourceFileCount(int count);

// Table builders, each callable alone; 0 when memory ran out.
int SYM_SortAllSymbolsTable();
void SYM_SortSectionTable();
int SYM_BuildFunctionTable();
int SYM_BuildSourcePositionTable();
// The same, raising out of memory instead of answering 0.
void SYM_SortAllSymbolsTableOrFail();
void SYM_BuildFunctionTableOrFail();
void SYM_BuildSourcePositionTableOrFail();
void SYM_BuildNamedSymbolTable();
void SYM_SortNamedSymbolTable();
void SYM_RebuildNamedSymbolTable();
void SYM_ChainAllSymbols();
// The named table fully sorted by name, kind and start (before duplicate names are renamed).
void SYM_SortNamedSymbolTableByName();
// The local-scope table again from the local-symbol table; the locals' chains cut where a new
// scope begins.
void SYM_RebuildLocalScopeTable();
void SYM_CutLocalChains();
// Appends the pending contexts' symbols (and locals, enumeration constants, declarations) or
// source files to their tables and sorts them as the generation does.
void SYM_MergeSymbols(SymLoadContext *chain);
void SYM_MergeSourceFiles(SymLoadContext *chain);
// The chain's locals into the local-symbol and local-scope tables, their chains cut where a new
// scope begins.
void SYM_MergeLocals(SymLoadContext *chain);
// Symbols by source file (table index), then declaration line (signed).
int SYM_CompareSourcePosition(const void *first, const void *second);
void SYM_SortContextList();

// The background name sort of the type table: started after a generation; stopped (cancelled and
// joined) before the type table is touched again; finished (joined, not cancelled) for a caller that
// needs the order now.
void SYM_StartTypeSort();
void SYM_StopTypeSort();
void SYM_FinishTypeSort();

// Program-wide settings the generation takes from the loads.
struct SymLoadSettings {
    std::int32_t demangleStyle = 0;
    std::int32_t framePointer = -1;
    std::int32_t thirdRegister = -1;
    std::int32_t staticPointer = -1;
    bool cfaSwitch = false;
    SymNameCompareHook nameCompare = nullptr;
};
const SymLoadSettings &SYM_LoadSettings();
SymLoadSettings &SYM_EditLoadSettings();

// What the generation uses of other layers.
struct SymGenerationSeam {
    // Starts a worker (HOST_ThreadCreate when null); 0 when it runs.
    int (*createThread)(HostThread **out, void *(*entry)(void *), void *argument, const char *name) = nullptr;
    // The trace listing resolves its bookmarks again; the TCF agent hears of the new symbols.
    void (*refreshBookmarks)() = nullptr;
    void (*symbolChangeHook)() = nullptr;
    // The line options the load command was given (SYM_LOAD_... bits); null: none.
    unsigned (*loadLineOptions)() = nullptr;
};
enum : unsigned { SYM_LOAD_SINGLE_LINE = 1, SYM_LOAD_MULTI_LINE = 2, SYM_LOAD_SINGLE_LINE_ADJACENT = 4 };
SymGenerationSeam &SYM_GenerationSeam();
