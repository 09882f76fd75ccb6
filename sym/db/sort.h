// The sort and merge routines every table builder shares: the run merge that turns the re-sort of
// a sorted table extended by new entries into a concatenation, the iterative quicksorts, the
// keyed name sorts and the space directories of address-space mode.
#pragma once

#include <atomic>
#include <cstdint>

#include "sym/db/sortorder.h"

// A slice of a space-ordered table: the entries of one address space.
struct SymSpaceSlice {
    SymbolRecord **first;
    int count;
};

// Entry of the keyed sorts: two 64-bit keys compared as unsigned numbers, then the tie-break.
struct SymKeyEntry {
    void *record;
    const char *text;
    std::uint64_t key1;
    std::uint64_t key2;
};
// Compares two key entries when their keys are equal.
using SymKeyCompare = int (*)(const SymKeyEntry *first, const SymKeyEntry *second);
// The tie-break of the named symbol table's key sort: the name order of the two records.
int SYM_CompareNamedKey(const SymKeyEntry *first, const SymKeyEntry *second);

// The cancel word of the background type sort: 1 asks it to stop, it answers 2.
std::atomic<int> &SYM_TypeSortCancelWord();

// Full sort by start, equal starts by the tie-break (null: any order).
void SYM_SortByStart(SymbolRecord **table, int count, SymCompare tiebreak);
// Orders the runs by their first start and concatenates them: 0, or -1 (table unchanged) when a
// junction is out of order or the work array cannot be had.
int SYM_MergeRuns(SymbolRecord **table, int count, SymRun *runs, int runCount, SymCompare tiebreak);
// By address space only; the polling variant lets the display refresh on any thread.
void SYM_SortBySpace(SymbolRecord **table, int count);
void SYM_SortBySpacePolling(SymbolRecord **table, int count);
int SYM_MergeSpaceRuns(SymbolRecord **table, int count, SymRun *runs, int runCount);
void SYM_SortPointers(void **table, int count, SymCompare compare);
// False when the sort gave up on the type-sort cancel word (only off the main thread).
bool SYM_SortKeys(SymKeyEntry *entries, int count, SymKeyCompare tiebreak);
// The name order of SYM_CompareSymbolNames through name keys.
void SYM_SortNamedKeys(SymbolRecord **table, int count);
// The two keys of the first 16 case-folded characters of a text.
void SYM_NameKeys(const char *text, std::size_t length, std::uint64_t *key1, std::uint64_t *key2);

// The sorting scheme of the address tables: split into runs (at most count / 50), merge, or sort.
void SYM_SortAddressRuns(SymbolRecord **table, int count, SymCompare tiebreak);

// One slice per run of equal space; the directory grows to 2 × capacity + 256 when full. The
// number of slices, or -1 when it cannot grow off the main thread (on it, out of memory raises).
int SYM_BuildSpaceDirectory(SymbolRecord **table, int count, SymSpaceSlice **directory, int *capacity);

// Line records by start, equal starts by their serial (the order they were recorded in); by space
// first when spaces is set.
void SYM_SortLinesByStart(SymLineRecord **lines, int count, bool spaces);

// Sorts a context's linked symbol list and relinks it.
void SYM_SortSymbolList(std::uint32_t count, SymbolRecord **head, SymbolRecord **tail);
void SYM_SortSymbolListSpaceFirst(std::uint32_t count, SymbolRecord **head, SymbolRecord **tail);
// The context's functions sorted by start, null-terminated, in the temporary memory of the turn.
int SYM_SortedContextFunctions(SymLoadContext *context, SymbolRecord ***out);
