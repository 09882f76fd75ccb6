#include "win/output/columns.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "win/marks.h"
#include "win/output/format.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

struct ColumnState {
    int picked = -1; // column of the last header hit test
};
ColumnState g_columns;

bool IsEnd(int entry) {
    return entry == WIN_COLUMN_END;
}

// The entry at index, or WIN_COLUMN_END when the table ends before it (also without a table).
int EntryAt(const WinRecord *window, int index) {
    if (!window || !window->columnTable || index < 0)
        return WIN_COLUMN_END;
    const int *table = window->columnTable;
    for (int i = 0;; ++i) {
        if (IsEnd(table[i]))
            return WIN_COLUMN_END;
        if (i == index)
            return table[i];
    }
}

// Display columns of a UTF-8 text, counted as characters (continuation bytes take none).
int TextColumns(const char *text) {
    int n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if ((*p & 0xC0) != 0x80)
            ++n;
    return n;
}

// The position of the last n characters of a text.
const char *LastCharacters(const char *text, int n) {
    const char *p = text + std::strlen(text);
    while (p > text && n > 0) {
        --p;
        while (p > text && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
            --p;
        --n;
    }
    return p;
}

WinSinkState &Sink() {
    return WIN_Sink();
}

void PutCutMark() {
    Sink().ops->PutChar(WIN_GLYPH_CUT);
}

} // namespace

int WIN_ColumnEntryWidth(int entry) {
    if (entry < 0)
        return 0; // the end, or a column the owner hides
    return static_cast<int>(static_cast<std::uint32_t>(entry) & WIN_COLUMN_WIDTH_MASK);
}

int WIN_ColumnEntrySortState(int entry) {
    if (entry < 0)
        return 0;
    return static_cast<int>((static_cast<std::uint32_t>(entry) & WIN_COLUMN_SORT_MASK) >> 28);
}

int WIN_ColumnsTotalWidth(const WinRecord *window) {
    if (!window || !window->columnTable)
        return 0;
    int total = 0;
    for (const int *e = window->columnTable; !IsEnd(*e); ++e)
        total += WIN_ColumnEntryWidth(*e);
    return total;
}

bool WIN_ColumnRange(const WinRecord *window, int index, int *start, int *end) {
    if (!window || !window->columnTable || index < 0)
        return false;
    int position = 0;
    for (int i = 0; !IsEnd(window->columnTable[i]); ++i) {
        const int width = WIN_ColumnEntryWidth(window->columnTable[i]);
        if (i == index) {
            *start = position;
            *end = position + width - 1;
            return true;
        }
        position += width;
    }
    return false;
}

void WIN_PrintHeaderCell(WinRecord *window, const char *title, int index) {
    if (!title)
        title = "";
    const int entry = EntryAt(window, index);
    const int w = WIN_ColumnEntryWidth(entry);
    if (w <= 0)
        return;
    const int state = WIN_ColumnEntrySortState(entry);
    // A sorted column too narrow for its marker is drawn like an unsorted one, so that the
    // columns after it stay in place.
    if ((state == 1 || state == 2) && w >= 3) {
        WIN_PrintStringPadded(title, w - 3);
        Sink().ops->PutString(state == 1 ? " v" : " ^");
    } else {
        WIN_PrintStringPadded(title, w - 1);
    }
    WIN_PutColumnSeparator();
}

void WIN_PrintColumnCell(WinRecord *window, const char *text, int index) {
    if (!text)
        text = "";
    WinSinkState &s = Sink();
    const int right = window ? static_cast<int>(window->viewState[0]) + window->dataColumns : 0;
    const int start = s.cursorColumn;
    const int entry = EntryAt(window, index);
    int end;
    if (IsEnd(entry)) {
        s.ops->PutString(text);
        if (s.cursorColumn < right) {
            WIN_PadToColumn(right);
            return;
        }
        end = s.cursorColumn;
    } else {
        const int w = WIN_ColumnEntryWidth(entry);
        if (w == 0)
            return;
        const int c = w - 1;
        const int length = TextColumns(text);
        if (c < 1) {
            // No room for any text: the separator alone keeps the column's width.
            end = 0;
        } else {
            if (length > c) {
                WIN_PrintStringPadded(text, w - 2);
                PutCutMark();
            } else {
                WIN_PrintStringPadded(text, c);
            }
            end = start + length;
        }
        WIN_PutColumnSeparator();
    }
    if (start < right && end > right) {
        const int column = s.cursorColumn, line = s.cursorLine;
        s.ops->SetCursor(right - 1, line);
        PutCutMark();
        s.ops->SetCursor(column, line);
    }
}

void WIN_PrintColumnCellTail(WinRecord *window, const char *text, int index) {
    if (!text)
        text = "";
    const int w = WIN_ColumnEntryWidth(EntryAt(window, index));
    const int c = w - 1;
    if (c < 0)
        return;
    if (c >= 1) {
        if (TextColumns(text) > c) {
            PutCutMark();
            WIN_PrintStringPadded(LastCharacters(text, w - 2), w - 2);
        } else {
            WIN_PrintStringPadded(text, c);
        }
    }
    WIN_PutColumnSeparator();
}

void WIN_PadToColumnEnd(WinRecord *window, int index) {
    if (!window || !window->columnTable || index < 0)
        return;
    int e = 0;
    for (int i = 0; i <= index && !IsEnd(window->columnTable[i]); ++i)
        e += WIN_ColumnEntryWidth(window->columnTable[i]);
    WIN_PadToColumn(e - 1);
    WIN_PutColumnSeparator();
}

void WIN_ClearColumnContent() {
    WinRecord *window = WIN_CurrentWindow();
    WinSinkState &s = Sink();
    WIN_SelectOutputArea(WIN_AREA_BODY);
    const int firstLine = s.cursorLine;
    s.ops->SetCursor(0, firstLine);
    const WinClipRect clip = WIN_SinkClip();
    for (int line = firstLine; line <= clip.lastLine; ++line) {
        s.attribute = WIN_MakeAttribute(0);
        if (window && window->columnTable)
            for (int i = 0; !IsEnd(window->columnTable[i]); ++i)
                if (WIN_ColumnEntryWidth(window->columnTable[i]) > 0)
                    WIN_PadToColumnEnd(window, i);
        WIN_BlankToLineEnd(32, 0);
        s.ops->SetCursor(0, line + 1);
    }
    WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
    s.ops->SetCursor(0, firstLine);
    s.attribute = WIN_MakeAttribute(WIN_ATTR_LEFT_PANE);
    WIN_ClearToEnd();
}

int WIN_HitTestHeaderColumn(WinRecord *window) {
    g_columns.picked = -1;
    if (!window || !window->columnTable)
        return 0;
    const int m = WIN_MouseCell().column;
    if (m < 0)
        return 0;
    const int h = static_cast<int>(window->viewState[0]);
    const int *table = window->columnTable;
    int start = 0;
    for (int i = 0; !IsEnd(table[i]); ++i) {
        const int width = WIN_ColumnEntryWidth(table[i]);
        const int end = start + width - 1;
        if (width > 0 && m + h >= start && m + h <= end) {
            if (!(static_cast<std::uint32_t>(table[i]) & WIN_COLUMN_SORTABLE) || table[i] < 0)
                return 0;
            g_columns.picked = i;
            WIN_SetMark(window, std::max(start - h, 0), std::max(end - h, 0), window->fixedLines - 1);
            return 1;
        }
        start += width;
    }
    return 0;
}

int WIN_CycleColumnSort(WinRecord *window) {
    WIN_ClearAllMarks();
    if (g_columns.picked < 0 || !window || !window->columnTable)
        return 0;
    // The owner keeps the table; the sort state lives in its entries.
    int *table = const_cast<int *>(window->columnTable);
    int previous = -1;
    for (int i = 0; !IsEnd(table[i]); ++i) {
        if (table[i] < 0)
            continue;
        if (i == g_columns.picked)
            previous = WIN_ColumnEntrySortState(table[i]);
        table[i] = static_cast<int>(static_cast<std::uint32_t>(table[i]) & ~WIN_COLUMN_SORT_MASK);
    }
    if (previous < 0)
        return 0; // the table changed since the hit test
    std::uint32_t next = 0;
    if (previous == 0 || previous == 3)
        next = WIN_COLUMN_SORT_UP;
    else if (previous == 2)
        next = WIN_COLUMN_SORT_DOWN;
    table[g_columns.picked] = static_cast<int>(static_cast<std::uint32_t>(table[g_columns.picked]) | next);
    window->updateFlags |= 0x02;
    return 1;
}

int WIN_PickedHeaderColumn() {
    return g_columns.picked;
}

int WIN_SortedColumn(const WinRecord *window, int *state) {
    if (!window || !window->columnTable)
        return -1;
    for (int i = 0; !IsEnd(window->columnTable[i]); ++i) {
        const int s = WIN_ColumnEntrySortState(window->columnTable[i]);
        if (s == 1 || s == 2) {
            if (state)
                *state = s;
            return i;
        }
    }
    return -1;
}

void WIN_SortRows(int *rows, int count, bool descending, WinRowCompare compare, const void *context) {
    if (!rows || count < 2 || !compare)
        return;
    // A bottom-up merge sort: stable, and no allocation per step beyond one scratch array.
    std::vector<int> scratch(static_cast<std::size_t>(count));
    int *from = rows, *to = scratch.data();
    auto before = [&](int a, int b) {
        return descending ? compare(context, b, a) < 0 : compare(context, a, b) < 0;
    };
    for (int width = 1; width < count; width *= 2) {
        for (int left = 0; left < count; left += 2 * width) {
            const int middle = std::min(left + width, count), right = std::min(left + 2 * width, count);
            int i = left, j = middle, k = left;
            while (i < middle && j < right)
                to[k++] = before(from[j], from[i]) ? from[j++] : from[i++];
            while (i < middle)
                to[k++] = from[i++];
            while (j < right)
                to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != rows)
        std::copy(from, from + count, rows);
}

void WIN_ResetColumns() {
    g_columns = ColumnState{};
}

QVX_REGISTER_RESET(WIN_ResetColumns, QVX_RESET_WINDOWS)
