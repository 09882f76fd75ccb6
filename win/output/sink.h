// The output sink: the one process-wide target through which update callbacks and the printing
// primitives write, either into a window area's cells or into a character buffer. Main thread
// only. Writes outside the clip rectangle are dropped, but the cursor always advances, so the
// callers' column arithmetic stays right.
#pragma once

#include "win/output/cells.h"

#include <cstdint>

inline constexpr int WIN_SINK_CELLS = 0;
inline constexpr int WIN_SINK_STRING = 10;

// The eight operations, in their slot order.
struct WinOutputSink {
    void (*PutChar)(std::uint32_t code);
    void (*PutCell)(std::uint32_t code, std::uint32_t attribute);
    int (*PutString)(const char *text);
    int (*PutStringMax)(const char *text, int n);
    int (*PutChars)(const char *text, int n);
    void (*PutCells)(const WinCell *cells, int n);
    void (*SetCursor)(int column, int line);
    void (*FillRect)(int lastColumn, int lastLine, int firstColumn, int firstLine, std::uint32_t code,
                     std::uint32_t attribute);
};

// The sink's state that writers read and set directly: the installed operations, the kind, the
// cursor (which may lie outside the clip rectangle) and the current attribute.
struct WinSinkState {
    const WinOutputSink *ops;
    int kind;
    int cursorColumn;
    int cursorLine;
    std::uint64_t attribute; // low word ORed into codes, high word the attribute word
};
WinSinkState &WIN_Sink();

// The clip rectangle (inclusive).
struct WinClipRect {
    int lastColumn, lastLine, firstColumn, firstLine;
};
WinClipRect WIN_SinkClip();

// Set-up.
void WIN_SetOutputToCells(WinCell *cells, int cellsPerLine);
// Never writes a terminator: the caller terminates the text at the final cursor column.
void WIN_SetOutputToString(char *buffer, int size);

inline constexpr int WIN_AREA_WHOLE = 0;
inline constexpr int WIN_AREA_HEADER = 1;
inline constexpr int WIN_AREA_LEFTPANE = 2;
inline constexpr int WIN_AREA_BODY = 3;
inline constexpr int WIN_AREA_HEADER_FULL = 5;
inline constexpr int WIN_AREA_LEFTPANE_FULL = 6;
inline constexpr int WIN_AREA_BODY_FULL = 7;
// Makes a pane of the current window the target (nothing is stored without a current window).
void WIN_SelectOutputArea(int area);

// Blanking and padding helpers ("blank" = the current attribute + 32).
void WIN_BlankToLineEnd(std::uint32_t code, std::uint32_t attribute);
void WIN_PadToColumn(int column);
void WIN_BlankRemainingLines();
void WIN_ClearToEnd();
void WIN_ClearWindowContent();
void WIN_BlankArea();
void WIN_FillArea(std::uint32_t code, std::uint32_t attribute);
void WIN_PutCellRun(std::uint32_t code, std::uint32_t attribute, int n);
void WIN_PutCharRun(std::uint32_t character, int n);
void WIN_PutColumnSeparator();
void WIN_PutBytes(const char *bytes, int n);
void WIN_PutTab();
void WIN_DrawMessageCells();
void WIN_SetLineTag(std::int32_t value);
void WIN_SetAllLineTags(std::int32_t value);

// Line-end tracking while a window is printed or saved as text: trailing blanks are recorded in
// the line-end table instead of being stored (-1 nothing recorded, 4095 written to the end).
inline constexpr int WIN_LINE_END_LINES = 255;
inline constexpr std::int32_t WIN_LINE_END_FULL = 4095;
void WIN_SetTrackLineEnds(bool on);
bool WIN_TrackLineEnds();
std::int32_t *WIN_LineEndTable(); // WIN_LINE_END_LINES entries
void WIN_MarkLineEnd();
void WIN_FillToCursor();
void WIN_FillLinesWithText(const char *text);

// Seams to parts that do not exist yet: the tab-size setting of the set-up commands (8 until
// they take it over), and the message-line cells that the message line prepares.
void WIN_SetSinkTabSize(int columns);
void WIN_SetPreparedMessageCells(const WinCell *cells, int count);

// Drops a target that lies in the window's cells (the window closes or its buffer moves), so that
// no write reaches freed cells; output is discarded until an area is selected again.
void WIN_SinkForgetWindow(const WinRecord *window);

// Start-up and tests: cell implementation, no target, cursor (0, 0), attribute 0, no tracking.
void WIN_ResetSink();

// The names the formatters' stand-in sink used, kept so that its users work unchanged against this
// sink: a single line of cells / a character buffer with the cursor at (0, 0), the cell width in
// pixels, a reset, and a scratch row of cells.
inline constexpr int WIN_CELL_SCRATCH_SIZE = 4096;
void WIN_SeamOutputToCells(WinCell *cells, int count);
void WIN_SeamOutputToString(char *buffer, int size);
int WIN_WindowCellPixels(const WinRecord *window);
void WIN_SeamSetCellPixels(int pixels);
void WIN_SinkResetState();
WinCell *WIN_CellScratch();
