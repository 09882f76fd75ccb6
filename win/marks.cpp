#include "win/marks.h"

#include "host/display.h"
#include "host/messages.h"
#include "host/utf8.h"
#include "win/input/area.h"
#include "win/output/update.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <cstring>

namespace {

struct MarksModule {
    WinRecord *markWindow = nullptr;
    WinRecord *markRangeWindow = nullptr;
    WinRecord *lastMarked = nullptr;
    std::uint8_t lastGlued = 0;
    WinMarkTextFn markText = nullptr;
    WinMarkRequest request;
    int modeWord = 0;
    WinMouseCell mouse;
    // The picked item.
    WinRecord *pickWindow = nullptr;
    std::string pickText;
    int pickKind = 0;
    int pickX1 = 0, pickY1 = 0, pickX2 = 0, pickY2 = 0;
    int pickState = 0;
    int takenNumber = 0;
    // The clipboard is always kept here; in screen mode it is mirrored to the screen driver.
    int clipMode = 0;
    std::string clip;
    std::string pasteContext[2];
    std::string pasteBuffer;
    std::string shared;
    std::string drop;
    WinRequestSender sender = nullptr;
};
MarksModule g;

// A single request in a display block of its own (clipboard writes never happen while a display
// list is being built, so the block is free).
void SendToHost(const std::uint8_t *bytes, std::size_t length) {
    std::uint8_t *base = HOST_BeginDisplayBlock();
    if (!base)
        return;
    length = std::min<std::size_t>(length, 0xFFFF);
    std::memcpy(base + 2, bytes, length);
    base[0] = static_cast<std::uint8_t>(length);
    base[1] = static_cast<std::uint8_t>(length >> 8);
    HOST_FlushDisplayBlock(static_cast<int>(length));
}

void Send(const std::vector<std::uint8_t> &bytes) {
    if (g.sender)
        g.sender(bytes.data(), bytes.size());
    else
        SendToHost(bytes.data(), bytes.size());
}

int ScrollColumn(const WinRecord *w) {
    return static_cast<int>(w->viewState[0]);
}
int ScrollLine(const WinRecord *w) {
    return static_cast<int>(w->viewState[1]);
}
int &StateOf(WinRecord *w) {
    return w->markRange[4];
}

WinCell *CellAt(WinRecord *w, int column, int line) {
    if (!w->cells || column < 0 || line < 0 || column >= w->bufferWidth || line >= w->bufferHeight)
        return nullptr;
    return &w->cells[static_cast<std::size_t>(line) * w->bufferWidth + column];
}

void EndMarkOf(WinRecord *w) {
    if (StateOf(w) != 0 || w->markRange[0] != -1) {
        StateOf(w) = 0;
        w->updateFlags |= WIN_UPDATE_MARK;
    }
    const std::uint32_t now = HOST_MillisecondsSinceStart();
    if (w->hintPending && now - w->hintStart > 1000)
        w->hintPending = 0;
}

// Pairs of colour ranges (bits 8..16) that a second highlight exchanges.
struct SwapPair {
    std::uint32_t low, high, other;
};
constexpr SwapPair kTableA[] = {{0x0400, 0x0700, 0xB400}, {0x1000, 0x1F00, 0xE000}, {0x2000, 0x2F00, 0x3000},
                                {0xC400, 0xC700, 0xD400}, {0xCE00, 0xCF00, 0xDE00}, {0x0800, 0x0D00, 0xD800},
                                {0xB000, 0xB100, 0xB200}};
constexpr SwapPair kTableB[] = {{0x0400, 0x0700, 0x15400}, {0x1000, 0x1F00, 0x16000},
                                {0x2000, 0x2F00, 0x17000}, {0x0800, 0x0D00, 0x15800},
                                {0xC400, 0xC700, 0x18400}, {0xCE00, 0xCF00, 0x15E00},
                                {0xB000, 0xB100, 0x18000}};

template <std::size_t N> std::uint32_t Swap(const SwapPair (&table)[N], std::uint32_t colour) {
    constexpr std::uint32_t kBits = 0x1FF00;
    const std::uint32_t v = colour & kBits;
    for (const SwapPair &p : table) {
        const std::uint32_t span = p.high - p.low;
        if (v >= p.low && v <= p.high)
            return (colour & ~kBits) | (v - p.low + p.other);
        if (v >= p.other && v <= p.other + span)
            return (colour & ~kBits) | (v - p.other + p.low);
    }
    return colour;
}

void TrimBlanks(std::string &text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
}

// Buffer-line text of columns first..last (clipped to the buffer).
std::string LineText(WinRecord *w, int line, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, w->bufferWidth - 1);
    if (last < first)
        return {};
    const WinCell *row = &w->cells[static_cast<std::size_t>(line) * w->bufferWidth];
    while (first > 0 && row[first].code == WIN_CELL_CONTINUATION)
        --first;
    return WIN_CellsToText(row + first, last - first + 1);
}

void Warn() {
    HOST_ShowWarningMessage("selection buffer overflow!");
}

// Runs the consumer on one piece; false ends the selection (with the warning).
bool Hand(WinSelectionConsumer consumer, void *context, const std::string &text) {
    if (consumer(context, text.c_str(), text.size() + 1) == 0) {
        Warn();
        return false;
    }
    return true;
}

} // namespace

WinMarkRequest &WIN_MarkRequest() {
    return g.request;
}
WinRecord *WIN_MarkWindow() {
    return g.markWindow;
}
WinRecord *WIN_MarkRangeWindow() {
    return g.markRangeWindow;
}
WinRecord *WIN_LastMarkedWindow() {
    return g.lastMarked;
}
WinMarkTextFn WIN_MarkTextCallback() {
    return g.markText;
}
void WIN_ClearMarkTextCallback() {
    g.markText = nullptr;
}

WinMouseCell &WIN_MouseCell() {
    return g.mouse;
}

void WIN_SetMouseCellRaw(WinRecord *window, int column, int line) {
    g.mouse.window = window;
    g.mouse.rawColumn = column;
    g.mouse.rawLine = line;
    if (window) {
        g.mouse.pixelOriginX = window->positionX;
        g.mouse.pixelOriginY = window->positionY;
    }
}

int WIN_LocateMouseCell() {
    WinMouseCell &m = g.mouse;
    WinRecord *w = WIN_CurrentWindow();
    m.column = m.rawColumn;
    m.line = m.rawLine;
    m.mode = (m.rawColumn < 0 ? 1 : 0) | (m.rawLine < 0 ? 2 : 0);
    g.modeWord = m.mode;
    g.request.modeFlags = m.mode;
    m.charWord = m.colourWord = m.valueBits = 0;
    if (!w) {
        m.scrolledColumn = m.rawColumn;
        m.scrolledLine = m.rawLine;
        m.inData = 0;
        return 1;
    }
    m.scrolledColumn = m.rawColumn + ScrollColumn(w);
    m.scrolledLine = m.rawLine + ScrollLine(w);
    m.inData = m.rawColumn >= 0 && m.rawLine >= 0 && m.rawColumn < w->dataColumns && m.rawLine < w->dataLines;
    if (const WinCell *cell = CellAt(w, m.rawColumn + w->fixedColumns, m.rawLine + w->fixedLines)) {
        m.charWord = cell->code;
        m.colourWord = cell->attribute;
        m.valueBits = cell->attribute >> 16;
    }
    return 1;
}

int &WIN_MarkModeWord() {
    return g.modeWord;
}

int WIN_ColumnToPixelX(WinRecord *w) {
    return w ? g.mouse.column * w->cellWidth + g.mouse.pixelOriginX : 0;
}
int WIN_LineToPixelY(WinRecord *w) {
    return w ? g.mouse.line * w->cellHeight + g.mouse.pixelOriginY : 0;
}
int WIN_ScrolledColumnToPixelX(WinRecord *w) {
    return w ? g.mouse.scrolledColumn * w->cellWidth + g.mouse.pixelOriginX : 0;
}
int WIN_ScrolledLineToPixelY(WinRecord *w) {
    return w ? g.mouse.scrolledLine * w->cellHeight + g.mouse.pixelOriginY : 0;
}

void WIN_BeginMark(WinRecord *w) {
    if (!w)
        return;
    g.lastMarked = w;
    g.lastGlued = w->glued;
    WIN_ClearAllMarks();
    StateOf(w) = WIN_MARK_MARKING;
    std::copy(std::begin(w->viewState), std::end(w->viewState), w->savedViewStates[0]);
    g.markText = w->callbacks.markText;
    g.markWindow = w;
    g.markRangeWindow = nullptr;
    g.request.modeFlags = g.modeWord;
    g.request.startLine = WIN_WHOLE;
    g.request.endLine = WIN_WHOLE;
    w->updateFlags |= WIN_UPDATE_MARK;
}

void WIN_SetMark(WinRecord *w, int startColumn, int endColumn, int line) {
    WIN_SetMarkRange(w, startColumn, endColumn, line, line);
}

void WIN_SetMarkNewMode(WinRecord *w, int startColumn, int endColumn, int line) {
    g.modeWord = 0;
    WIN_SetMark(w, startColumn, endColumn, line);
}

void WIN_SetMarkRange(WinRecord *w, int startColumn, int endColumn, int startLine, int endLine) {
    if (!w)
        return;
    WIN_BeginMark(w);
    g.request.startColumn = startColumn;
    g.request.endColumn = endColumn;
    g.request.startLine = startLine;
    g.request.endLine = endLine;
    g.markRangeWindow = w;
}

void WIN_StartMarkAll(WinRecord *w) {
    WIN_SetMarkRange(w, 0, -1, WIN_WHOLE, WIN_WHOLE);
}

namespace {
// Marks the run of cells on the mouse line around the mouse cell for which same(cell) holds.
template <typename Same> void MarkRunAtCursor(WinRecord *w, Same same) {
    const int line = g.mouse.rawLine + w->fixedLines;
    const int column = g.mouse.rawColumn + w->fixedColumns;
    if (!CellAt(w, column, line))
        return;
    int first = column, last = column;
    while (first - 1 >= w->fixedColumns && same(*CellAt(w, first - 1, line)))
        --first;
    while (last + 1 < w->bufferWidth && same(*CellAt(w, last + 1, line)))
        ++last;
    // The request is in content coordinates.
    const int sc = ScrollColumn(w) - w->fixedColumns;
    const int content = line - w->fixedLines + ScrollLine(w);
    WIN_SetMarkRange(w, first + sc, last + sc, content, content);
    WIN_ComputeMarkRange(w, first + sc, last + sc, content);
}
} // namespace

std::uint32_t WIN_MarkFieldAtCursor(WinRecord *w) {
    if (!w)
        return 0;
    const std::uint32_t field = g.mouse.colourWord >> 24;
    if (field == 0)
        return 0;
    MarkRunAtCursor(w, [field](const WinCell &c) { return (c.attribute >> 24) == field; });
    return g.mouse.colourWord >> 16;
}

std::uint32_t WIN_MarkMatchingAtCursor(WinRecord *w, std::uint32_t characterMask,
                                       std::uint32_t attributeMask) {
    if (!w)
        return 0;
    const std::uint32_t code = g.mouse.charWord & characterMask;
    const std::uint32_t attribute = g.mouse.colourWord & attributeMask;
    if (code == 0 && attribute == 0)
        return 0;
    MarkRunAtCursor(w, [&](const WinCell &c) {
        return (c.code & characterMask) == code && (c.attribute & attributeMask) == attribute;
    });
    return g.mouse.colourWord >> 16;
}

void WIN_ComputeMarkRange(WinRecord *w, int startColumn, int endColumn, int line) {
    if (!w)
        return;
    if ((w->updateFlags & WIN_UPDATE_COLUMN_TABLE) && w->columnTable) {
        w->markRange[0] = -1;
        if (g.markRangeWindow == w)
            g.markRangeWindow = nullptr;
        StateOf(w) = 0;
        g.shared.clear();
        g.markText = nullptr;
        w->updateFlags |= WIN_UPDATE_SEND;
        return;
    }
    w->updateFlags |= WIN_UPDATE_SEND;
    int startLine = line, endLine = line;
    int mode = 0;
    const int state = StateOf(w);
    if (g.markRangeWindow == w && (state == 1 || state == 4 || state == 5)) {
        startColumn = g.request.startColumn;
        endColumn = g.request.endColumn;
        if (g.request.startLine != WIN_WHOLE) {
            startLine = g.request.startLine;
            endLine = g.request.endLine;
        }
        mode = g.request.modeFlags;
        if (((mode & 1) && !(0 <= startColumn && startColumn <= endColumn)) ||
            ((mode & 2) && !(0 <= startLine && startLine <= endLine))) {
            w->markRange[0] = -1;
            return;
        }
    }
    int sc = startColumn, ec = endColumn;
    if (!(mode & 1)) {
        sc = startColumn == WIN_WHOLE
                 ? w->fixedColumns - w->sideTitleColumns
                 : std::max(startColumn + w->fixedColumns - ScrollColumn(w), w->fixedColumns);
        // An end column of -1 reaches the end of the line.
        ec = endColumn == WIN_WHOLE || endColumn == -1 ? w->fixedColumns + w->width - 1
                                                       : endColumn + w->fixedColumns - ScrollColumn(w);
        if (ec < w->fixedColumns) {
            w->markRange[0] = -1;
            return;
        }
    }
    int sl = startLine, el = endLine;
    if (!(mode & 2)) {
        // The whole: every visible data line.
        sl = startLine == WIN_WHOLE ? w->fixedLines : startLine + w->fixedLines - ScrollLine(w);
        el = endLine == WIN_WHOLE ? std::max(w->bufferHeight - 1, w->fixedLines)
                                  : endLine + w->fixedLines - ScrollLine(w);
        if (el < w->fixedLines) {
            w->markRange[0] = -1;
            return;
        }
        sl = std::max(sl, w->fixedLines);
    }
    w->markRange[0] = sc;
    w->markRange[1] = ec;
    w->markRange[2] = sl;
    w->markRange[3] = el;
}

void WIN_ClearMark(WinRecord *w) {
    if (!w)
        return;
    w->markRange[0] = -1;
    if (g.markRangeWindow == w)
        g.markRangeWindow = nullptr;
}

void WIN_ClearMarkRange(WinRecord *w) {
    WIN_ClearMark(w);
}

void WIN_ClearAllMarks() {
    for (int i = 0; i < WIN_WindowCount(); ++i)
        if (WinRecord *w = WIN_WindowAt(i); w && StateOf(w) != 0)
            EndMarkOf(w);
    g.markText = nullptr;
}

void WIN_ClearMarksOfTag(WinTag tag) {
    for (int i = 0; i < WIN_WindowCount(); ++i)
        if (WinRecord *w = WIN_WindowAt(i); w && w->tag == tag && StateOf(w) != 0)
            EndMarkOf(w);
    g.markText = nullptr;
}

bool WIN_IsCellInMark(const WinRecord *w, int column, int line) {
    const int sc = w->markRange[0], ec = w->markRange[1], sl = w->markRange[2], el = w->markRange[3];
    if (sc == -1)
        return false;
    if (sl == el)
        return line == sl && column >= sc && column <= ec;
    if (line == sl)
        return column >= sc;
    if (line == el)
        return column <= ec;
    return line > sl && line < el;
}

int WIN_IsMouseInMark(WinRecord *w) {
    if (!w)
        return 0;
    const int column = g.mouse.rawColumn + w->fixedColumns, line = g.mouse.rawLine + w->fixedLines;
    switch (StateOf(w)) {
    case WIN_MARK_NOT_MOUSE:
        return 0;
    case WIN_MARK_FLAGGED_CELLS: {
        const WinCell *cell = CellAt(w, column, line);
        return cell && (cell->attribute & WIN_MARK_CELL_BIT) ? 1 : 0;
    }
    default:
        return WIN_IsCellInMark(w, column, line) ? 1 : 0;
    }
}

void WIN_SetSecondHighlight(WinRecord *w, int a, int b, int line, int kind) {
    if (!w)
        return;
    const int bufferLine = line + w->fixedLines - ScrollLine(w);
    if (bufferLine < w->fixedLines) {
        w->secondHighlight[1] = -1;
        return;
    }
    w->secondHighlight[0] = kind;
    w->secondHighlight[1] = a == -1 ? w->fixedColumns - w->sideTitleColumns
                                    : std::max(w->fixedColumns, a + w->fixedColumns - ScrollColumn(w));
    w->secondHighlight[2] = b == -1 ? -1 : b + w->fixedColumns - ScrollColumn(w);
    w->secondHighlight[3] = bufferLine;
}

void WIN_ClearSecondHighlight() {
    if (WinRecord *w = WIN_CurrentWindow())
        w->secondHighlight[1] = -1;
}

std::uint32_t WIN_SwapHighlightColoursA(std::uint32_t colour) {
    return Swap(kTableA, colour);
}
std::uint32_t WIN_SwapHighlightColoursB(std::uint32_t colour) {
    return Swap(kTableB, colour);
}

void WIN_ToggleMarkCells(WinRecord *w, int line, int first, int last) {
    if (!w || !w->cells || line < 0 || line >= w->bufferHeight)
        return;
    first = std::max(first, 0);
    last = std::min(last, w->bufferWidth - 1);
    if (first > last)
        return;
    WinCell *row = &w->cells[static_cast<std::size_t>(line) * w->bufferWidth];
    while (first > 0 && row[first].code == WIN_CELL_CONTINUATION)
        --first;
    while (last + 1 < w->bufferWidth && row[last + 1].code == WIN_CELL_CONTINUATION)
        ++last;
    for (int c = first; c <= last; ++c)
        if (((row[c].attribute >> 8) & 0xFF) < 0xF0)
            row[c].attribute ^= WIN_MARK_CELL_BIT;
}

void WIN_ApplyHighlights(WinRecord *w) {
    if (!w || !w->cells)
        return;
    const int *h = w->secondHighlight;
    if (h[1] != -1 && h[3] >= 0 && h[3] < w->bufferHeight) {
        const int first = std::max(h[1], 0);
        const int last = h[2] == -1 ? w->bufferWidth - 1 : std::min(h[2], w->bufferWidth - 1);
        WinCell *row = &w->cells[static_cast<std::size_t>(h[3]) * w->bufferWidth];
        for (int c = first; c <= last; ++c)
            row[c].attribute = h[0] == 0 ? WIN_SwapHighlightColoursA(row[c].attribute)
                                         : WIN_SwapHighlightColoursB(row[c].attribute);
    }
    const int sc = w->markRange[0], ec = w->markRange[1], sl = w->markRange[2], el = w->markRange[3];
    if (sc == -1 || el < sl)
        return;
    if (sl == el) {
        WIN_ToggleMarkCells(w, sl, sc, ec);
        return;
    }
    WIN_ToggleMarkCells(w, sl, sc, w->bufferWidth - 1);
    for (int line = std::max(sl + 1, 0); line < el && line < w->bufferHeight; ++line)
        WIN_ToggleMarkCells(w, line, w->fixedColumns, w->bufferWidth - 1);
    WIN_ToggleMarkCells(w, el, w->fixedColumns, ec);
}

void WIN_SetCellRangeFlag(WinRecord *w, int firstColumn, int lastColumn, int line) {
    if (!w || !w->cells || line < 0 || line >= w->bufferHeight)
        return;
    firstColumn = std::max(firstColumn, 0);
    lastColumn = std::min(lastColumn, w->bufferWidth - 1);
    for (int c = firstColumn; c <= lastColumn; ++c)
        w->cells[static_cast<std::size_t>(line) * w->bufferWidth + c].attribute |= WIN_CELL_RANGE_FLAG;
}

int WIN_MoveListMark(WinRecord *w, int key, int *index, int count) {
    if (!w || !index || count <= 0 || (key != WIN_KEY_DOWN && key != WIN_KEY_UP))
        return 0;
    const bool hasMark = g.markWindow == w && StateOf(w) != 0;
    if (key == WIN_KEY_DOWN) {
        if (!hasMark)
            *index = 0;
        else if (*index < count - 1)
            ++*index;
        else {
            WIN_ClearAllMarks();
            return 1;
        }
    } else {
        if (!hasMark)
            *index = count - 1;
        else if (*index > 0)
            --*index;
        else {
            WIN_ClearAllMarks();
            return 1;
        }
    }
    *index = std::clamp(*index, 0, count - 1);
    WIN_SetMark(w, WIN_WHOLE, WIN_WHOLE, *index);
    // Keep the marked line between the first and the last visible body line.
    const int first = ScrollLine(w), last = first + std::max(w->dataLines, 1) - 1;
    const int delta = *index < first ? *index - first : *index > last ? *index - last : 0;
    if (delta != 0 && w->callbacks.scroll) {
        int *deltas = WIN_ScrollDeltas();
        deltas[0] = 0;
        deltas[1] = delta;
        WinRecord *previous = WIN_CurrentWindow();
        WIN_SetCurrentWindow(w);
        w->callbacks.scroll(w);
        if (WIN_IsListed(previous))
            WIN_SetCurrentWindow(previous);
    }
    return 1;
}

void WIN_SetPickedItem(WinRecord *w, const char *text, int kind, int x1, int y1, int x2, int y2) {
    g.pickWindow = w;
    g.pickText.assign(text ? text : "");
    if (g.pickText.size() > WIN_PICK_TEXT_SIZE - 1)
        g.pickText.resize(WIN_PICK_TEXT_SIZE - 1);
    g.pickKind = kind;
    g.pickX1 = x1;
    g.pickY1 = y1;
    g.pickX2 = x2;
    g.pickY2 = y2;
    g.pickState |= 1;
}

int WIN_TakePickedItem() {
    // A window closed since the pick cannot be taken.
    if (!(g.pickState & 1) || !g.pickWindow || !WIN_IsListed(g.pickWindow))
        return 0;
    g.takenNumber = g.pickWindow->windowNumber;
    g.pickState = 2;
    return g.takenNumber;
}

void WIN_ClearPickedText() {
    g.pickText.clear();
}
void WIN_ReleasePick(WinRecord *w) {
    if (g.pickWindow != w)
        return;
    g.pickWindow = nullptr;
    g.pickText.clear();
    g.pickState &= ~1;
}
const char *WIN_PickedText() {
    return g.pickText.c_str();
}
int WIN_PickState() {
    return g.pickState;
}

std::vector<std::uint8_t> WIN_BuildPickRecords(WinRecord *picked) {
    std::vector<std::uint8_t> out;
    auto num = [&out](long v) {
        v = std::clamp(v, 0L, 65535L);
        if (v < 255) {
            out.push_back(static_cast<std::uint8_t>(v));
        } else {
            out.push_back(0xFF);
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    if (g.pickState & 2) {
        out.push_back('D');
        out.push_back(static_cast<std::uint8_t>(g.takenNumber));
        out.insert(out.end(), 6, 0);
    } else if ((g.pickState & 1) && picked) {
        const long dx = picked->shownFixedColumns - picked->viewState[0];
        const long dy = picked->shownFixedLines - picked->viewState[1];
        out.push_back('D');
        out.push_back(static_cast<std::uint8_t>(picked->windowNumber));
        out.push_back(static_cast<std::uint8_t>(g.pickKind));
        num(std::max(g.pickX1, g.pickX2) + dx);
        num(std::max(g.pickY1, g.pickY2) + dy);
        num(g.pickX2 + dx);
        num(g.pickY2 + dy);
        out.insert(out.end(), g.pickText.begin(), g.pickText.end());
        out.push_back(0);
    }
    g.pickState = 0;
    return out;
}

void WIN_EncodePickRecords(WinRecord *picked) {
    std::vector<std::uint8_t> records = WIN_BuildPickRecords(picked);
    if (records.empty())
        return;
    records.insert(records.begin(), {0x00, '#'});
    Send(records);
}

void WIN_SetClipboardMode(int mode) {
    g.clipMode = mode ? 1 : 0;
}
int WIN_ClipboardMode() {
    return g.clipMode;
}

void WIN_ClipboardWrite(int mode, const char *text, std::size_t length) {
    if (text)
        length = ::strnlen(text, length);
    else
        length = 0;
    if (g.clipMode == 1) {
        if (mode == WIN_CLIP_CLEAR) {
            std::string().swap(g.clip);
        } else if (mode == WIN_CLIP_APPEND) {
            for (std::size_t i = 0; i < length; ++i)
                if (text[i] != '\r')
                    g.clip += text[i];
        }
        return;
    }
    // Screen mode: the program keeps its own copy of what it hands to the screen driver.
    if (mode == WIN_CLIP_CLEAR)
        g.clip.clear();
    else if (mode == WIN_CLIP_APPEND)
        g.clip.append(text, length);
    std::vector<std::uint8_t> request{0x00, '#', ';', static_cast<std::uint8_t>(mode)};
    if (mode == WIN_CLIP_APPEND)
        request.insert(request.end(), text, text + length);
    request.push_back(0);
    Send(request);
}

void WIN_ClipboardRead(char *buffer, std::size_t size) {
    if (!buffer || size == 0)
        return;
    const std::size_t n = std::min({g.clip.size(), size - 1, WIN_CLIPBOARD_READ_LIMIT});
    std::memcpy(buffer, g.clip.data(), n);
    buffer[n] = '\0';
}

std::size_t WIN_ClipboardReadAt(std::size_t offset, char *buffer, std::size_t length) {
    if (!buffer || offset >= g.clip.size())
        return 0;
    const std::size_t n = std::min({g.clip.size() - offset, length, WIN_CLIPBOARD_READ_LIMIT});
    std::memcpy(buffer, g.clip.data() + offset, n);
    return n;
}

void WIN_CopyTextToClipboard(const char *text, const char *companion) {
    const char *t = text ? text : "";
    WIN_ClipboardWrite(WIN_CLIP_CLEAR, nullptr, 0);
    WIN_ClipboardWrite(WIN_CLIP_APPEND, t, std::strlen(t));
    WIN_ClipboardWrite(WIN_CLIP_FINISH, nullptr, 0);
    if (companion) {
        g.pasteContext[0].assign(t, ::strnlen(t, WIN_PASTE_CONTEXT_SIZE - 1));
        g.pasteContext[1].assign(companion, ::strnlen(companion, WIN_PASTE_CONTEXT_SIZE - 1));
    }
}

const std::string &WIN_PasteContext(int which) {
    return g.pasteContext[which ? 1 : 0];
}

int WIN_AppendToClipboard(void *, const char *text, std::size_t length) {
    WIN_ClipboardWrite(WIN_CLIP_APPEND, text, length > 0 ? length - 1 : 0);
    return 1;
}

int WIN_AppendToBuffer(void *context, const char *text, std::size_t length) {
    auto *b = static_cast<WinTextBuffer *>(context);
    if (!b || !b->data || b->size == 0)
        return 0;
    const std::size_t n = length > 0 ? length - 1 : 0;
    std::size_t copied = 0;
    while (copied < n && b->used + 1 < b->size)
        b->data[b->used++] = text[copied++];
    b->data[b->used] = '\0';
    // A piece that did not fit means the buffer is full.
    return copied == n ? 1 : 0;
}

int WIN_ForEachSelectedLine(WinRecord *w, WinSelectionConsumer consumer, void *context) {
    if (!w || !consumer || !w->cells)
        return 0;
    const bool ownRange = g.markRangeWindow != w || g.request.startLine == WIN_WHOLE;
    if (ownRange) {
        const int sc = w->markRange[0], ec = w->markRange[1], line = w->markRange[2];
        if (sc == -1 || line < 0 || line >= w->bufferHeight)
            return 0;
        if (ec - sc + 1 > WIN_SELECTION_LINE_LIMIT) {
            Warn();
            return 0;
        }
        return Hand(consumer, context, LineText(w, line, sc, ec)) ? 1 : 0;
    }
    const int scroll = ScrollColumn(w), scrollLine = ScrollLine(w);
    const int lastData = w->bufferWidth - 1;
    int sc = g.request.startColumn == WIN_WHOLE ? w->fixedColumns
                                                : g.request.startColumn - scroll + w->fixedColumns;
    int ec = g.request.endColumn == WIN_WHOLE || g.request.endColumn == -1
                 ? lastData
                 : g.request.endColumn - scroll + w->fixedColumns;
    sc = std::max(sc, w->fixedColumns);
    ec = std::min(ec, lastData);
    const int sl = g.request.startLine - scrollLine + w->fixedLines;
    const int el = (g.request.endLine == WIN_WHOLE ? g.request.startLine : g.request.endLine) - scrollLine +
                   w->fixedLines;
    auto inBuffer = [w](int line) { return line >= w->fixedLines && line < w->bufferHeight; };
    if (sl == el) {
        if (!inBuffer(sl))
            return 0;
        if (ec - sc + 1 > WIN_SELECTION_LINE_LIMIT) {
            Warn();
            return 0;
        }
        return Hand(consumer, context, LineText(w, sl, sc, ec)) ? 1 : 0;
    }
    for (int line = sl; line <= el; ++line) {
        if (!inBuffer(line))
            continue;
        const int first = line == sl ? sc : w->fixedColumns;
        const int last = line == el ? ec : lastData;
        if (last - first + 1 > WIN_SELECTION_LINE_LIMIT) {
            Warn();
            return 0;
        }
        std::string text = LineText(w, line, first, last);
        TrimBlanks(text);
        if (line != el)
            text += '\n';
        if (!Hand(consumer, context, text))
            return 0;
    }
    return 1;
}

void WIN_CopySelectionToClipboard(WinRecord *w) {
    WIN_ClipboardWrite(WIN_CLIP_CLEAR, nullptr, 0);
    WIN_ForEachSelectedLine(w, WIN_AppendToClipboard, nullptr);
    WIN_ClipboardWrite(WIN_CLIP_FINISH, nullptr, 0);
}

void WIN_CopySelectionToPasteBuffer(WinRecord *w) {
    std::vector<char> buffer(WIN_PASTE_BUFFER_SIZE, '\0');
    WinTextBuffer b{buffer.data(), buffer.size(), 0};
    WIN_ForEachSelectedLine(w, WIN_AppendToBuffer, &b);
    g.pasteBuffer.assign(buffer.data(), b.used);
}

const char *WIN_PasteBuffer() {
    return g.pasteBuffer.c_str();
}

void WIN_CopySelectionText(WinRecord *w, std::size_t size, char *buffer) {
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    WinTextBuffer b{buffer, size, 0};
    WIN_ForEachSelectedLine(w, WIN_AppendToBuffer, &b);
}

int WIN_ClipboardDiagHandler(int code, int argument, int, std::int64_t value) {
    switch (code) {
    case 0:
        g.clipMode = 0;
        return 0;
    case 1:
        AREA_Printf(0, "0x%04X internal clipboard", 0x80);
        return 0;
    case 0x80:
        if (argument == 0)
            AREA_Printf(0, "0x%04X 1 use the internal clipboard", 0x80);
        else if (argument == 1)
            WIN_SetClipboardMode(value != 0 ? 1 : 0);
        return 0;
    default:
        return code;
    }
}

void WIN_SetClipboardRequestSender(WinRequestSender sender) {
    g.sender = sender;
}

std::string &WIN_SharedTextBuffer() {
    return g.shared;
}
std::string &WIN_DropBuffer() {
    return g.drop;
}

std::string WIN_CellsToText(const WinCell *cells, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t code = cells[i].code;
        if (code == WIN_CELL_CONTINUATION)
            continue;
        HOST_AppendUtf8(out, code < 32 ? ' ' : code);
    }
    return out;
}

void WIN_MarksForgetWindow(const WinRecord *w) {
    if (!w)
        return;
    if (g.markWindow == w) {
        g.markWindow = nullptr;
        g.markText = nullptr;
    }
    if (g.markRangeWindow == w)
        g.markRangeWindow = nullptr;
    if (g.lastMarked == w)
        g.lastMarked = nullptr;
    if (g.pickWindow == w) {
        g.pickWindow = nullptr;
        g.pickState &= ~1;
    }
    if (g.mouse.window == w)
        g.mouse.window = nullptr;
}

void WIN_ResetMarks() {
    g = MarksModule{};
}

QVX_REGISTER_RESET(WIN_ResetMarks, QVX_RESET_WINDOWS)
