// The orders of the symbol tables: the comparators with their keys and tie-breaks, the name
// comparison with its leading and trailing characters, the in-order check and the splitting of a
// table into the ascending runs that the run merge consumes.
//
// Comparators only read records and the program-wide settings, so two tables holding the same
// records may be sorted on two threads at once.
#pragma once

#include <cstdint>

#include "sym/db/extrarec.h"
#include "sym/db/records.h"

// A comparator of two records (not of table cells): negative when the first sorts first.
using SymCompare = int (*)(const void *first, const void *second);

// One ascending run of a table: its first cell and its length.
struct SymRun {
    SymbolRecord **first;
    int length;
};

// The name-matching characters (-1 unset): program-wide settings the name orders follow. The full
// reset sets them to -1. The address-space switch is extrarec.h's.
struct SymNameChars {
    int firstLeading = -1;
    int secondLeading = -1;
    int trailing = -1;
};
SymNameChars &SYM_NameChars();

// The address space of a record: bits 0-15 of its access word.
inline std::uint32_t SYM_SpaceOf(const SymbolRecord *record) {
    return record->access & 0xFFFFu;
}

// Case-insensitive comparison of two counted texts through the fold table; texts that fold equal
// are ordered by the second table, so 0 only for identical texts.
int SYM_CompareTextsNoCase(const char *a, std::size_t aLength, const char *b, std::size_t bLength);

int SYM_CompareSymbolNames(const void *first, const void *second);
int SYM_CompareSymbolTie(const void *first, const void *second);
int SYM_CompareSymbolSpaceFirst(const void *first, const void *second);
int SYM_CompareNameFlagsStart(const void *first, const void *second);
int SYM_CompareNameLoadStart(const void *first, const void *second);
int SYM_CompareTypes(const void *first, const void *second);
// Records whose first word is a text pointer.
int SYM_CompareTextNoCase(const void *first, const void *second);
int SYM_CompareSpaceStart(const void *first, const void *second);
int SYM_CompareStart(const void *first, const void *second);
int SYM_CompareNone(const void *first, const void *second);
// Runs (SymRun) by the start, or by the space, of their first entry.
int SYM_CompareRunStart(const void *first, const void *second);
int SYM_CompareRunSpace(const void *first, const void *second);

// 1 when the table is out of order by start and tie-break (null: equal starts are in order).
int SYM_IsTableUnsorted(SymbolRecord *const *table, int count, SymCompare tiebreak);
// The ascending runs of the table: their number, 0 when the table is one run, -1 when more than
// maxRuns would be needed or runs is null.
int SYM_SplitAscendingRuns(SymbolRecord **table, int count, SymRun *runs, int maxRuns, SymCompare tiebreak);
// Completes the line records of one address space of a context, sorted by start: drops duplicate
// rows, sets every row's end and chains the rows through their list link. sections is the
// context's first section record (or null). The count of rows left.
int SYM_CompleteLineEnds(SymLineRecord **lines, int count, const struct SymSectionRecord *sections);

// The runs of equal address space.
int SYM_SplitSpaceRuns(SymbolRecord **table, int count, SymRun *runs, int maxRuns);
