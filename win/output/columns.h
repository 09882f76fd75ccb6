// Column tables of list windows: header titles with their sort markers, cells cut to the column
// widths, column separators, the header hit test and the cycling of a column's sort state. The
// window keeps the table (WinRecord::columnTable); each list window sorts its own data by the state
// it reads back. Main thread only.
#pragma once

#include <cstdint>

struct WinRecord;

// One entry of a column table: the width (separator included) in bits 0 to 27, the sort state in
// bits 28 and 29, the sortable flag in bit 30. The table ends with WIN_COLUMN_END; other negative
// entries (and -2) are columns the owner has hidden: they take no cells.
inline constexpr int WIN_COLUMN_END = -1;
inline constexpr std::uint32_t WIN_COLUMN_WIDTH_MASK = 0x0FFFFFFF;
inline constexpr std::uint32_t WIN_COLUMN_SORT_MASK = 0x30000000;
inline constexpr std::uint32_t WIN_COLUMN_SORT_DOWN = 0x10000000; // " v"
inline constexpr std::uint32_t WIN_COLUMN_SORT_UP = 0x20000000;   // " ^"
inline constexpr std::uint32_t WIN_COLUMN_SORTABLE = 0x40000000;
// Builds an entry.
inline int WIN_ColumnEntry(int width, bool sortable, int sortState = 0) {
    return static_cast<int>((static_cast<std::uint32_t>(width) & WIN_COLUMN_WIDTH_MASK) |
                            (sortable ? WIN_COLUMN_SORTABLE : 0u) |
                            ((static_cast<std::uint32_t>(sortState) & 3u) << 28));
}
// The width an entry takes on the screen (0 for a hidden column).
int WIN_ColumnEntryWidth(int entry);
// The sort state of an entry: 0 unsorted, 1 " v", 2 " ^".
int WIN_ColumnEntrySortState(int entry);

int WIN_ColumnsTotalWidth(const WinRecord *window);
// start = the widths before the column, end = start + width - 1; false when there is no such column.
bool WIN_ColumnRange(const WinRecord *window, int index, int *start, int *end);

// Cell writers of a row: consecutive indexes fill exactly the columns of the table.
void WIN_PrintHeaderCell(WinRecord *window, const char *title, int index);
void WIN_PrintColumnCell(WinRecord *window, const char *text, int index);
void WIN_PrintColumnCellTail(WinRecord *window, const char *text, int index);
void WIN_PadToColumnEnd(WinRecord *window, int index);
// Blanks the rest of the current window's body column by column and the rest of its left pane.
void WIN_ClearColumnContent();

// Header clicks: the hit test picks the sortable column under the mouse (the column of the last
// mouse event, WIN_MouseCell) and marks its header (1); the cycle gives the picked column its next
// sort state (unsorted -> " ^" -> " v" -> unsorted) and clears all others (1 when a column was
// picked).
int WIN_HitTestHeaderColumn(WinRecord *window);
int WIN_CycleColumnSort(WinRecord *window);
// The column picked by the last hit test, -1 when none.
int WIN_PickedHeaderColumn();

// The sorted column of a table and its state (1 " v", 2 " ^"); -1 when no column is sorted.
int WIN_SortedColumn(const WinRecord *window, int *state);

// Stable sort of row numbers for list windows: compare(context, a, b) < 0 when row a's key comes
// before row b's in ascending order. Rows with equal keys keep their order in both directions.
using WinRowCompare = int (*)(const void *context, int rowA, int rowB);
void WIN_SortRows(int *rows, int count, bool descending, WinRowCompare compare, const void *context);

// Start-up and tests: nothing picked.
void WIN_ResetColumns();
