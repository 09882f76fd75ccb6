#include "win/output/sink.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <cstring>

namespace {

constexpr char kBlanks[] = "        "; // eight blanks: short gaps are copied, longer ones filled

struct SinkState {
    WinSinkState sink{nullptr, WIN_SINK_CELLS, 0, 0, 0};
    WinClipRect clip{-1, -1, 0, 0};
    WinCell *target = nullptr;   // the cell of (first column, first line)
    WinRecord *window = nullptr; // whose buffer the target lies in, to record changed lines
    int stride = 0;
    WinCell *line = nullptr; // the cell of (first column, cursor line)
    int lineFirst = 1, lineLast = 0;
    int utf8Expected = 0;
    int utf8Count = 0;
    unsigned char utf8Bytes[4] = {};
    char *text = nullptr;
    bool track = false;
    std::int32_t lineEnds[WIN_LINE_END_LINES] = {};
    int trackLineOffset = 0, trackColumnOffset = 0;
    int tabSize = 8;
    const WinCell *messageCells = nullptr;
    int messageCellCount = 0;
    int cellPixels = 8;
    WinCell scratch[WIN_CELL_SCRATCH_SIZE] = {};
};
SinkState g;

std::uint32_t AttrLow() {
    return static_cast<std::uint32_t>(g.sink.attribute);
}
std::uint32_t AttrHigh() {
    return static_cast<std::uint32_t>(g.sink.attribute >> 32);
}
WinCell Blank() {
    return WIN_CellOf(g.sink.attribute + 32);
}

bool InLine(int column) {
    return column >= g.lineFirst && column <= g.lineLast;
}
WinCell &At(int column) {
    return g.line[column - g.clip.firstColumn];
}

void UpdateLine() {
    const int l = g.sink.cursorLine;
    if (g.target && l >= g.clip.firstLine && l <= g.clip.lastLine) {
        g.line = g.target + static_cast<std::ptrdiff_t>(l - g.clip.firstLine) * g.stride;
        g.lineFirst = g.clip.firstColumn;
        g.lineLast = g.clip.lastColumn;
        if (g.window && g.lineFirst <= g.lineLast) {
            const int bufferLine = static_cast<int>((g.line - g.window->cells) / g.window->bufferWidth);
            WIN_MarkCellsChanged(*g.window, bufferLine, bufferLine);
        }
    } else {
        g.line = nullptr;
        g.lineFirst = 1;
        g.lineLast = 0;
    }
}

// Writes one character of display width w at the cursor (step 4 of PutChar).
void StoreChar(std::uint32_t code, int w) {
    if (InLine(g.sink.cursorColumn))
        At(g.sink.cursorColumn) = {code | AttrLow(), AttrHigh()};
    ++g.sink.cursorColumn;
    for (int i = 1; i < w; ++i, ++g.sink.cursorColumn) {
        if (InLine(g.sink.cursorColumn))
            At(g.sink.cursorColumn) = {WIN_CELL_CONTINUATION, AttrHigh()};
    }
}

void StoreBlanks(int n) {
    const WinCell blank = Blank();
    for (int i = 0; i < n; ++i, ++g.sink.cursorColumn) {
        if (InLine(g.sink.cursorColumn))
            At(g.sink.cursorColumn) = blank;
    }
}

// ---- cell implementation ----

void CellPutChar(std::uint32_t code) {
    if ((code & ~0xFFFu) == 0xE000u) {
        StoreChar(code, 1);
        return;
    }
    if (code > 0xFF) {
        StoreChar('?', 1);
        return;
    }
    const unsigned byte = code;
    if (byte < 0x80) {
        const bool broken = g.utf8Expected != 0;
        g.utf8Expected = 0;
        g.utf8Count = 0;
        StoreChar(broken ? '?' : byte, 1);
        return;
    }
    if (byte < 0xC0) {
        if (g.utf8Expected == 0) {
            StoreChar('?', 1);
            return;
        }
        g.utf8Bytes[g.utf8Count++] = static_cast<unsigned char>(byte);
        if (--g.utf8Expected > 0)
            return;
        std::uint32_t cp = '?';
        int w = 1;
        const int used = WIN_DecodeUtf8(reinterpret_cast<const char *>(g.utf8Bytes),
                                        static_cast<std::size_t>(g.utf8Count), &cp, &w);
        const bool ok = used == g.utf8Count;
        g.utf8Count = 0;
        StoreChar(ok ? cp : '?', ok ? w : 1);
        return;
    }
    // A new lead byte: a sequence it interrupts is shown as '?' rather than vanishing.
    if (g.utf8Expected != 0) {
        g.utf8Expected = 0;
        g.utf8Count = 0;
        StoreChar('?', 1);
    }
    if (byte < 0xF8) {
        g.utf8Expected = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        g.utf8Bytes[0] = static_cast<unsigned char>(byte);
        g.utf8Count = 1;
        return;
    }
    StoreChar('?', 1);
}

void CellPutCell(std::uint32_t code, std::uint32_t attribute) {
    if (InLine(g.sink.cursorColumn))
        At(g.sink.cursorColumn) = {code, attribute};
    ++g.sink.cursorColumn;
}

enum class Tail { Bytes, Columns };

// The three-phase writer of PutString, PutStringMax and PutChars. Reads at most `bytes` bytes and
// never past a NUL; stops after `columns` columns when columns >= 0. Returns the columns used.
int CellWrite(const char *text, std::size_t bytes, int columns, Tail tail) {
    const int start = g.sink.cursorColumn;
    std::size_t i = 0;
    auto used = [&] { return g.sink.cursorColumn - start; };
    auto room = [&] { return columns < 0 ? 0x7FFFFFFF : columns - used(); };
    while (room() > 0 && i < bytes && text[i] != '\0') {
        if (tail == Tail::Bytes && g.sink.cursorColumn > g.lineLast && g.sink.cursorColumn >= g.lineFirst) {
            // Past the last stored column PutString no longer decodes: one column per byte.
            g.sink.cursorColumn += static_cast<int>(strnlen(text + i, bytes - i));
            break;
        }
        std::uint32_t code;
        int w;
        i += static_cast<std::size_t>(WIN_DecodeUtf8(text + i, bytes - i, &code, &w));
        if (w > room()) {
            StoreBlanks(room());
            break;
        }
        if (g.sink.cursorColumn < g.lineFirst) {
            // Left of the stored columns: a wide character straddling the edge leaves blanks.
            const int inside = g.sink.cursorColumn + w - g.lineFirst;
            if (inside > 0 && g.lineFirst <= g.lineLast) {
                g.sink.cursorColumn += w - inside;
                StoreBlanks(inside);
            } else {
                g.sink.cursorColumn += w;
            }
            continue;
        }
        StoreChar(code, w);
    }
    return used();
}

int CellPutString(const char *text) {
    return CellWrite(text, std::strlen(text), -1, Tail::Bytes);
}

int CellPutStringMax(const char *text, int n) {
    if (n <= 0)
        return 0;
    return CellWrite(text, std::strlen(text), n, Tail::Columns);
}

int CellPutChars(const char *text, int n) {
    if (n <= 0)
        return 0;
    // A text that ends before n columns are used is padded with blanks, never read past its end.
    const int used = CellWrite(text, static_cast<std::size_t>(n) * 4, n, Tail::Columns);
    StoreBlanks(n - used);
    return n;
}

void CellPutCells(const WinCell *cells, int n) {
    for (int i = 0; i < n; ++i, ++g.sink.cursorColumn) {
        if (InLine(g.sink.cursorColumn))
            At(g.sink.cursorColumn) = cells[i];
    }
}

void CellSetCursor(int column, int line) {
    g.sink.cursorColumn = column;
    g.sink.cursorLine = line;
    g.utf8Expected = 0;
    g.utf8Count = 0;
    UpdateLine();
}

void CellFillRect(int lastColumn, int lastLine, int firstColumn, int firstLine, std::uint32_t code,
                  std::uint32_t attribute) {
    if (!g.target)
        return;
    const int c0 = std::max(firstColumn, g.clip.firstColumn), c1 = std::min(lastColumn, g.clip.lastColumn);
    const int l0 = std::max(firstLine, g.clip.firstLine), l1 = std::min(lastLine, g.clip.lastLine);
    if (c0 > c1 || l0 > l1)
        return;
    if (g.window) {
        const int first =
            static_cast<int>((g.target - g.window->cells) / g.window->bufferWidth) + l0 - g.clip.firstLine;
        WIN_MarkCellsChanged(*g.window, first, first + l1 - l0);
    }
    for (int l = l0; l <= l1; ++l) {
        WinCell *row = g.target + static_cast<std::ptrdiff_t>(l - g.clip.firstLine) * g.stride;
        WIN_FillCells(row + (c0 - g.clip.firstColumn), code, attribute, c1 - c0 + 1);
    }
}

// ---- string implementation ----

void StringStore(int column, std::uint32_t code) {
    if (g.text && column >= g.clip.firstColumn && column <= g.clip.lastColumn)
        g.text[column - g.clip.firstColumn] = static_cast<char>(code & 0xFF);
}

void StringPutChar(std::uint32_t code) {
    StringStore(g.sink.cursorColumn++, code);
}

void StringPutCell(std::uint32_t code, std::uint32_t) {
    StringPutChar(code);
}

int StringCopy(const char *text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        StringPutChar(static_cast<unsigned char>(text[i]));
    return static_cast<int>(n);
}

int StringPutString(const char *text) {
    return StringCopy(text, std::strlen(text));
}

int StringPutStringMax(const char *text, int n) {
    return n <= 0 ? 0 : StringCopy(text, strnlen(text, static_cast<std::size_t>(n)));
}

int StringPutChars(const char *text, int n) {
    if (n <= 0)
        return 0;
    const std::size_t len = strnlen(text, static_cast<std::size_t>(n));
    StringCopy(text, len);
    for (std::size_t i = len; i < static_cast<std::size_t>(n); ++i)
        StringPutChar(' ');
    return n;
}

void StringPutCells(const WinCell *cells, int n) {
    for (int i = 0; i < n; ++i)
        StringPutChar(cells[i].code);
}

void StringSetCursor(int column, int line) {
    g.sink.cursorColumn = column;
    g.sink.cursorLine = line;
}

void StringFillRect(int lastColumn, int, int firstColumn, int, std::uint32_t code, std::uint32_t) {
    const int c0 = std::max(firstColumn, g.clip.firstColumn), c1 = std::min(lastColumn, g.clip.lastColumn);
    if (!g.text || c0 > c1)
        return;
    std::memset(g.text + (c0 - g.clip.firstColumn), static_cast<int>(code & 0xFF),
                static_cast<std::size_t>(c1 - c0 + 1));
}

constexpr WinOutputSink kCellSink{CellPutChar,  CellPutCell,  CellPutString, CellPutStringMax,
                                  CellPutChars, CellPutCells, CellSetCursor, CellFillRect};
constexpr WinOutputSink kStringSink{StringPutChar,  StringPutCell,  StringPutString, StringPutStringMax,
                                    StringPutChars, StringPutCells, StringSetCursor, StringFillRect};

void InstallCells() {
    g.window = nullptr;
    g.sink.ops = &kCellSink;
    g.sink.kind = WIN_SINK_CELLS;
    g.text = nullptr;
}

const WinOutputSink &Ops() {
    return *WIN_Sink().ops;
}

void FillBlanks(int lastColumn, int lastLine, int firstColumn, int firstLine) {
    const WinCell blank = Blank();
    Ops().FillRect(lastColumn, lastLine, firstColumn, firstLine, blank.code, blank.attribute);
}

bool CursorLineInClip() {
    return g.sink.cursorLine >= g.clip.firstLine && g.sink.cursorLine <= g.clip.lastLine;
}

// The line-end table entry of an area line, or null outside the table.
std::int32_t *LineEnd(int areaLine) {
    const int windowLine = areaLine + g.trackLineOffset;
    if (windowLine < 0 || windowLine >= WIN_LINE_END_LINES)
        return nullptr;
    return &g.lineEnds[windowLine];
}

bool Tracking() {
    return g.track && g.sink.kind == WIN_SINK_CELLS;
}

} // namespace

WinSinkState &WIN_Sink() {
    if (!g.sink.ops)
        g.sink.ops = &kCellSink;
    return g.sink;
}

WinClipRect WIN_SinkClip() {
    return g.clip;
}

void WIN_SetOutputToCells(WinCell *cells, int cellsPerLine) {
    InstallCells();
    g.target = cells;
    g.stride = std::max(cellsPerLine, 0);
    g.clip = {g.stride - 1, 0, 0, 0};
    UpdateLine();
}

void WIN_SetOutputToString(char *buffer, int size) {
    g.text = buffer;
    g.window = nullptr;
    g.clip = {std::max(size, 0) - 1, 0, 0, 0};
    g.sink.ops = &kStringSink;
    g.sink.kind = WIN_SINK_STRING;
    g.target = nullptr;
    UpdateLine();
}

void WIN_SelectOutputArea(int area) {
    InstallCells();
    WinRecord *w = WIN_CurrentWindow();
    if (area < 0 || area > 7)
        return;
    if (!w || !w->cells) {
        g.target = nullptr;
        g.clip = {-1, -1, 0, 0};
        UpdateLine();
        return;
    }
    if (area < 4 && (w->stateByte & 0x04) && w->clipByte == 0)
        area += 4;
    const int bw = w->bufferWidth, bh = w->bufferHeight;
    // Title parts larger than the fixed part would put the target before the buffer.
    const int fixedColumns = std::clamp(w->fixedColumns, 0, bw),
              fixedLines = std::clamp(w->fixedLines, 0, bh);
    const int titleLines = std::clamp(w->topTitleLines, 0, fixedLines);
    const int titleColumns = std::clamp(w->sideTitleColumns, 0, fixedColumns);
    const int scrollColumn = static_cast<int>(w->viewState[0]),
              scrollLine = static_cast<int>(w->viewState[1]);
    const int bodyWidth = std::min(w->width - w->shownFixedColumns, bw - fixedColumns);
    const int bodyHeight = std::min(w->height - w->shownFixedLines, bh - fixedLines);
    const int fullWidth = bw - fixedColumns, fullHeight = bh - fixedLines;
    WinCell *origin = w->cells + static_cast<std::ptrdiff_t>(fixedLines) * bw + fixedColumns;
    g.stride = bw;
    g.window = w;
    switch (area) {
    case 0:
    case 4:
        g.target = w->cells;
        g.clip = {bw - 1, bh - 1, 0, 0};
        g.trackLineOffset = 0;
        g.trackColumnOffset = 0;
        break;
    case 1:
    case 5:
        g.target = origin - static_cast<std::ptrdiff_t>(titleLines) * bw;
        g.clip = {scrollColumn + (area == 1 ? bodyWidth : fullWidth) - 1, titleLines - 1, scrollColumn, 0};
        g.trackLineOffset = fixedLines - titleLines;
        g.trackColumnOffset = fixedColumns - scrollColumn;
        break;
    case 2:
    case 6:
        g.target = origin - titleColumns;
        g.clip = {titleColumns - 1, scrollLine + (area == 2 ? bodyHeight : fullHeight) - 1, 0, scrollLine};
        g.trackLineOffset = fixedLines - scrollLine;
        g.trackColumnOffset = fixedColumns - titleColumns;
        break;
    default: // 3, 7
        g.target = origin;
        g.clip = {scrollColumn + (area == 3 ? bodyWidth : fullWidth) - 1,
                  scrollLine + (area == 3 ? bodyHeight : fullHeight) - 1, scrollColumn, scrollLine};
        g.trackLineOffset = fixedLines - scrollLine;
        g.trackColumnOffset = fixedColumns - scrollColumn;
        break;
    }
    UpdateLine();
}

void WIN_BlankToLineEnd(std::uint32_t code, std::uint32_t attribute) {
    WinSinkState &s = WIN_Sink();
    if (Tracking() && (code == ' ' || code == WIN_GLYPH_FILLER) && CursorLineInClip()) {
        if (std::int32_t *end = LineEnd(s.cursorLine)) {
            const int column = s.cursorColumn + g.trackColumnOffset;
            if (s.cursorColumn > g.clip.lastColumn) {
                *end = WIN_LINE_END_FULL;
                return;
            }
            if (*end < column) {
                *end = column;
                Ops().FillRect(s.cursorColumn, s.cursorLine, s.cursorColumn, s.cursorLine, code, attribute);
                return;
            }
        }
    }
    Ops().FillRect(g.clip.lastColumn, s.cursorLine, s.cursorColumn, s.cursorLine, code, attribute);
}

void WIN_PadToColumn(int column) {
    WinSinkState &s = WIN_Sink();
    const int gap = column - s.cursorColumn;
    if (gap > 8) {
        FillBlanks(column - 1, s.cursorLine, s.cursorColumn, s.cursorLine);
        s.ops->SetCursor(column, s.cursorLine);
    } else if (gap > 0) {
        s.ops->PutChars(kBlanks, gap);
    } else {
        s.cursorColumn = column;
    }
}

void WIN_BlankRemainingLines() {
    WinSinkState &s = WIN_Sink();
    if (!Tracking()) {
        FillBlanks(g.clip.lastColumn, g.clip.lastLine, g.clip.firstColumn, s.cursorLine);
        return;
    }
    const WinCell blank = Blank();
    for (int l = std::max(s.cursorLine, g.clip.firstLine); l <= g.clip.lastLine; ++l) {
        std::int32_t *end = LineEnd(l);
        if (!end)
            continue;
        *end = std::max(*end, g.clip.firstColumn + g.trackColumnOffset);
        Ops().FillRect(0, l, 0, l, blank.code, blank.attribute);
    }
}

void WIN_ClearToEnd() {
    WinSinkState &s = WIN_Sink();
    if (s.cursorLine < g.clip.firstLine)
        s.ops->SetCursor(0, g.clip.firstLine);
    const int n = g.clip.lastColumn - g.clip.firstColumn;
    for (int l = s.cursorLine; l <= g.clip.lastLine; ++l) {
        if (n > 8) {
            FillBlanks(s.cursorColumn + n - 1, l, s.cursorColumn, l);
            s.ops->SetCursor(s.cursorColumn + n, l);
        } else if (n > 0) {
            s.ops->PutChars(kBlanks, n);
        }
        s.ops->PutChar(WIN_GLYPH_SEPARATOR);
        s.ops->SetCursor(0, l + 1);
    }
}

void WIN_ClearWindowContent() {
    WinSinkState &s = WIN_Sink();
    WIN_SelectOutputArea(WIN_AREA_BODY);
    s.ops->SetCursor(0, s.cursorLine);
    s.attribute = WIN_MakeAttribute(0);
    WIN_BlankRemainingLines();
    WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
    s.ops->SetCursor(0, s.cursorLine);
    s.attribute = WIN_MakeAttribute(WIN_ATTR_LEFT_PANE);
    WIN_ClearToEnd();
}

void WIN_BlankArea() {
    FillBlanks(g.clip.lastColumn, g.clip.lastLine, g.clip.firstColumn, g.clip.firstLine);
}

void WIN_FillArea(std::uint32_t code, std::uint32_t attribute) {
    Ops().FillRect(g.clip.lastColumn, g.clip.lastLine, g.clip.firstColumn, g.clip.firstLine, code, attribute);
}

void WIN_PutCellRun(std::uint32_t code, std::uint32_t attribute, int n) {
    if (n <= 0)
        return;
    WinSinkState &s = WIN_Sink();
    s.ops->FillRect(s.cursorColumn + n - 1, s.cursorLine, s.cursorColumn, s.cursorLine, code, attribute);
    s.cursorColumn += n;
}

void WIN_PutCharRun(std::uint32_t character, int n) {
    const WinCell cell = WIN_CellOf(WIN_Sink().attribute + character);
    WIN_PutCellRun(cell.code, cell.attribute, n);
}

void WIN_PutColumnSeparator() {
    WinSinkState &s = WIN_Sink();
    std::uint32_t colour;
    switch ((AttrHigh() >> 8) & 0xFF) {
    case 0x01:
    case 0x79:
    case 0x7F:
        colour = 0x7F00;
        break;
    case 0x02:
        colour = 0x0600;
        break;
    case 0x03:
        colour = 0x0700;
        break;
    case 0x6C:
        colour = 0x6C00;
        break;
    case 0x7A:
    case 0x7B:
        colour = 0x7A00;
        break;
    case 0xC2:
        colour = 0xC300;
        break;
    case 0xC4:
    case 0xC5:
        colour = 0xCE00;
        break;
    case 0xC6:
    case 0xC7:
    case 0xC8:
    case 0xC9:
    case 0xCC:
    case 0xCD:
        colour = 0xCC00;
        break;
    default:
        colour = WIN_ATTR_FRAME;
        break;
    }
    s.ops->PutCell(WIN_GLYPH_SEPARATOR, colour);
}

void WIN_PutBytes(const char *bytes, int n) {
    for (int i = 0; i < n; ++i)
        Ops().PutChar(static_cast<unsigned char>(bytes[i]));
}

void WIN_PutTab() {
    WinSinkState &s = WIN_Sink();
    const int tab = g.tabSize > 0 ? g.tabSize : 8;
    // Floor division, so that columns left of the clip still reach the next stop.
    const int column = s.cursorColumn;
    const int stop = (column >= 0 ? column / tab : -((-column + tab - 1) / tab)) * tab + tab;
    while (s.cursorColumn < stop)
        s.ops->PutChar(' ');
}

void WIN_DrawMessageCells() {
    if (!g.messageCells || g.messageCellCount <= 0)
        return;
    WinSinkState &s = WIN_Sink();
    const int width = g.clip.lastColumn - g.clip.firstColumn + 1;
    s.ops->PutCells(g.messageCells, std::min(g.messageCellCount, std::max(width, 0)));
    s.attribute = WIN_MakeAttribute(g.messageCells[0].attribute & 0xFF00u);
}

void WIN_SetLineTag(std::int32_t value) {
    WinRecord *w = WIN_CurrentWindow();
    if (!w || !w->lineTags || !CursorLineInClip())
        return;
    const int index = w->fixedLines + g.sink.cursorLine - g.clip.firstLine;
    if (index >= 0 && index < w->bufferHeight) {
        w->lineTags[index] = value;
        WIN_MarkCellsChanged(*w, index, index);
    }
}

void WIN_SetAllLineTags(std::int32_t value) {
    WinRecord *w = WIN_CurrentWindow();
    if (w && w->lineTags) {
        std::fill(w->lineTags, w->lineTags + w->bufferHeight, value);
        WIN_MarkCellsChanged(*w, 0, w->bufferHeight - 1);
    }
}

void WIN_SetTrackLineEnds(bool on) {
    g.track = on;
}

bool WIN_TrackLineEnds() {
    return g.track;
}

std::int32_t *WIN_LineEndTable() {
    return g.lineEnds;
}

void WIN_MarkLineEnd() {
    if (!Tracking() || !CursorLineInClip())
        return;
    if (std::int32_t *end = LineEnd(g.sink.cursorLine)) {
        const int column = g.sink.cursorColumn > g.clip.lastColumn
                               ? WIN_LINE_END_FULL
                               : g.sink.cursorColumn + g.trackColumnOffset;
        *end = std::max(*end, column);
    }
}

void WIN_FillToCursor() {
    if (!Tracking() || !CursorLineInClip())
        return;
    std::int32_t *end = LineEnd(g.sink.cursorLine);
    const int column = g.sink.cursorColumn + g.trackColumnOffset;
    if (!end || *end < 0 || *end >= column)
        return;
    const int from = *end - g.trackColumnOffset;
    WinCell fill = Blank();
    if (InLine(from))
        fill = At(from);
    Ops().FillRect(g.sink.cursorColumn - 1, g.sink.cursorLine, from, g.sink.cursorLine, fill.code,
                   fill.attribute);
    *end = g.sink.cursorColumn > g.clip.lastColumn ? WIN_LINE_END_FULL : column;
}

void WIN_FillLinesWithText(const char *text) {
    WinSinkState &s = WIN_Sink();
    const int startColumn = s.cursorColumn;
    if (s.cursorLine < g.clip.firstLine)
        s.ops->SetCursor(startColumn, g.clip.firstLine);
    for (int l = s.cursorLine; l <= g.clip.lastLine; ++l) {
        s.ops->PutString(text);
        const unsigned low = AttrLow() & 0xFF;
        std::int32_t *end = Tracking() && (low == 0 || low == 250) ? LineEnd(l) : nullptr;
        const WinCell blank = Blank();
        if (end) {
            // The blanks stay virtual: only the line end is recorded.
            *end = std::max(*end, s.cursorColumn > g.clip.lastColumn ? WIN_LINE_END_FULL
                                                                     : s.cursorColumn + g.trackColumnOffset);
            s.ops->FillRect(s.cursorColumn, l, s.cursorColumn, l, blank.code, blank.attribute);
        } else {
            s.ops->FillRect(g.clip.lastColumn, l, s.cursorColumn, l, blank.code, blank.attribute);
        }
        s.ops->SetCursor(startColumn, l + 1);
    }
}

void WIN_SetSinkTabSize(int columns) {
    g.tabSize = columns;
}

void WIN_SetPreparedMessageCells(const WinCell *cells, int count) {
    g.messageCells = cells;
    g.messageCellCount = count;
}

void WIN_SinkForgetWindow(const WinRecord *window) {
    if (!window || g.window != window)
        return;
    g.target = nullptr;
    g.window = nullptr;
    g.clip = {-1, -1, 0, 0};
    UpdateLine();
}

void WIN_ResetSink() {
    const int pixels = g.cellPixels;
    g.sink = WinSinkState{&kCellSink, WIN_SINK_CELLS, 0, 0, 0};
    g.clip = {-1, -1, 0, 0};
    g.target = nullptr;
    g.window = nullptr;
    g.stride = 0;
    g.text = nullptr;
    g.utf8Expected = g.utf8Count = 0;
    g.track = false;
    std::fill(std::begin(g.lineEnds), std::end(g.lineEnds), -1);
    g.trackLineOffset = g.trackColumnOffset = 0;
    g.tabSize = 8;
    g.messageCells = nullptr;
    g.messageCellCount = 0;
    g.cellPixels = pixels;
    UpdateLine();
}

void WIN_SeamOutputToCells(WinCell *cells, int count) {
    WIN_SetOutputToCells(cells, cells ? count : 0);
    WIN_Sink().ops->SetCursor(0, 0);
}

void WIN_SeamOutputToString(char *buffer, int size) {
    WIN_SetOutputToString(buffer, buffer ? size : 0);
    WIN_Sink().ops->SetCursor(0, 0);
}

int WIN_WindowCellPixels(const WinRecord *) {
    return g.cellPixels;
}

void WIN_SeamSetCellPixels(int pixels) {
    g.cellPixels = std::max(1, pixels);
}

void WIN_SinkResetState() {
    WIN_ResetSink();
    g.cellPixels = 8;
}

WinCell *WIN_CellScratch() {
    return g.scratch;
}

QVX_REGISTER_RESET(WIN_SinkResetState, QVX_RESET_WINDOWS)
