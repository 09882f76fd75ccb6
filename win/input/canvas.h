// The bitmap canvas of graphic windows: a pixel buffer that belongs to the window (32-bit colour
// numbers of the screen driver, row after row with the graphic buffer width as stride), drawing
// primitives on it, the scroll bars and scales of chart windows, and the encoding of changed
// graphic cells inside a window's text stream. Full-cell windows (creation flag 0x20) cover cell
// width x cell height pixels per text cell; strip-cell windows (0x40) cell width pixels of one
// row, so that a text line is one pixel row. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct WinRecord;

// Bit 0x80 of a pixel marks it highlighted; bit patterns draw set bits in this value.
inline constexpr std::uint32_t WIN_CANVAS_HIGHLIGHT = 0x80;
inline constexpr std::uint32_t WIN_CANVAS_PATTERN_SET = 64;

// Pixels.
void WIN_CanvasSetPixel(WinRecord *window, int x, int y, std::uint32_t value, bool orMode);
void WIN_CanvasSetPixelUnchecked(WinRecord *window, int x, int y, std::uint32_t value, bool orMode);
void WIN_CanvasHLine(WinRecord *window, int y, int x0, int x1, std::uint32_t value, bool orMode);
void WIN_CanvasVLine(WinRecord *window, int x, int y0, int y1, std::uint32_t value, bool orMode);
void WIN_CanvasFillRect(WinRecord *window, int x0, int y0, int x1, int y1, std::uint32_t value, bool orMode);
void WIN_CanvasSetRow(WinRecord *window, int y, std::uint32_t bits, bool set);
void WIN_CanvasSetColumn(WinRecord *window, int x, std::uint32_t bits, bool set);
// Clipped line; 0 when (part of) it was drawn, else the outcode that made it invisible
// (1 right, 2 above, 4 left, 8 below).
int WIN_CanvasDrawLine(WinRecord *window, int x0, int y0, int x1, int y1, std::uint32_t value, bool plain);
// pattern: bit x (byte x / 8, bit x % 8) for pixel column x; rowMask: the same for rows (cell
// lines for strip cells), null = every row.
void WIN_CanvasDrawBitRows(WinRecord *window, int x0, int y0, int x1, int y1, const std::uint8_t *pattern,
                           const std::uint8_t *rowMask);
void WIN_CanvasHighlightRect(WinRecord *window, int x0, int y0, int x1, int y1);
void WIN_CanvasClearHighlight(WinRecord *window);
void WIN_CanvasMoveColumns(WinRecord *window, int to, int from, int count);
void WIN_CanvasMoveLines(WinRecord *window, int to, int from, int count);
bool WIN_CanvasRegionDiffers(const std::uint32_t *a, const std::uint32_t *b, int width, int height,
                             int stride);
void WIN_CanvasCopyRegion(std::uint32_t *to, const std::uint32_t *from, int width, int height, int stride);

// Where the cell encoder writes: the open display list's text stream. The cursor and the
// attribute are shared with the line encoder of the display list.
struct WinCanvasStream {
    void (*write)(const std::uint8_t *bytes, std::size_t n);
    std::size_t (*room)();                        // bytes left in the open block
    void (*flush)();                              // sends the block; the text stream continues
    void (*setAttribute)(std::int64_t attribute); // the attribute op
    int *cursorColumn;
    int *cursorLine;
    std::int64_t *attribute;
};
// Null: nothing is encoded (the sent copy stays as it is).
void WIN_SetCanvasStream(const WinCanvasStream *stream);

// Cells of one text line, first to last column (cells of the graphic buffer's grid; the cursor op
// carries the same numbers): the Encode forms send the cells that changed against the sent copy,
// the Send forms every cell (after the caller's cursor op).
void WIN_CanvasEncodeStripCells(WinRecord *window, int firstColumn, int lastColumn, int line,
                                std::int64_t attribute);
void WIN_CanvasEncodeFullCells(WinRecord *window, int firstColumn, int lastColumn, int line,
                               std::int64_t attribute);
void WIN_CanvasSendStripCells(WinRecord *window, int firstColumn, int lastColumn, int line,
                              std::int64_t attribute);
void WIN_CanvasSendFullCells(WinRecord *window, int firstColumn, int lastColumn, int line,
                             std::int64_t attribute);

// Scroll bars of charts, in millionths of the total.
void WIN_CanvasSetHScrollBar(WinRecord *window, int bits, std::int64_t total, bool isSigned, bool skip,
                             std::int64_t start, std::int64_t unit);
void WIN_CanvasSetVScrollBar(WinRecord *window, int bits, std::int64_t total, bool isSigned, bool skip,
                             std::int64_t start, std::int64_t unit);

// Value scales in the left pane and in the header; tickBits receives one bit per pixel row
// (column) that carries a tick.
void WIN_CanvasDrawScale(WinRecord *window, bool integerMode, bool isSigned, bool decimal, bool time,
                         bool logarithmic, std::int64_t bottom, double valuePerPixel, std::uint8_t *tickBits);
void WIN_CanvasDrawHScale(WinRecord *window, bool integerMode, bool isSigned, bool decimal, bool time,
                          bool logarithmic, std::int64_t bottom, double valuePerPixel,
                          std::uint8_t *tickBits);

// Horizontal scales of trace charts in the two header lines; the time form returns its fine step
// in time units, the count form 0.
std::int64_t WIN_CanvasDrawTimeScale(WinRecord *window, std::int64_t firstPosition,
                                     std::int64_t secondPosition, std::int64_t referenceTime, int zoomCode,
                                     std::int64_t timePerPixel16, std::uint8_t *tickBits, bool timeForm);
std::int64_t WIN_CanvasTimeScale(WinRecord *window, std::int64_t leftTime, std::int64_t referenceTime,
                                 std::int64_t timePerPixel16, std::uint8_t *tickBits);
std::int64_t WIN_CanvasCountScale(WinRecord *window, std::int64_t left256, std::int64_t unitsPerPixel256,
                                  std::uint8_t *tickBits);

void WIN_ResetCanvas();
