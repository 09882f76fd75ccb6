// Message-area output channels: the fan-out of one AREA line to the AREA's log file, pipe and the
// console streams, and three small routines of the AREA commands.
#pragma once

#include <cstddef>
#include <cstdint>

// A display cell: a character (Unicode code point) and its attribute.
struct WinCell {
    std::uint32_t character;
    std::uint32_t attribute;
};
static_assert(sizeof(WinCell) == 8);

// Up to 4096 cells into UTF-8 text (at most 16383 bytes, terminated): the byte count.
std::size_t AREA_CellsToText(char *text, const WinCell *cells, std::size_t count);

// Writes one AREA line to the AREA's channels. A failed write never unwinds: the AREA's outputs are
// closed and the error is shown.
void AREA_WriteOutputs(int area, const WinCell *cells, std::size_t count, bool completeLine);

// Handler of the option NoSelect (NS) of AREA creation, and the flag it sets.
void AREA_OptNoSelect();
bool AREA_NoSelectRequested();
void AREA_ClearNoSelect();

// The part of an AREA record the AREA list is sorted by.
struct AreaListEntry {
    std::uint8_t inUse;
    const char *name;
};
// qsort comparison of two AreaListEntry pointers: in use first, then by name without case, then
// by the name's bytes.
int AREA_CompareEntries(const void *a, const void *b);

// The fields of a window showing an AREA that a clear resets.
struct AreaViewWindow {
    int area;
    std::uint8_t changed;
    std::int64_t top, cursor, markStart, markEnd;
    std::int64_t lineCount;
    std::int64_t scroll;
    int state;
    std::uint32_t flags;
};
// Window callback after an AREA was cleared: 0 without a window, else 1.
int AREA_ResetView(AreaViewWindow *window);
