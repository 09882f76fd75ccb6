#include "win/displaylist.h"

#include "host/display.h"
#include "host/messages.h"
#include "hostcmd/history.h"
#include "win/filedialog.h"
#include "win/input/canvas.h"
#include "win/menu/display.h"
#include "win/output/dialogmsg.h"
#include "win/output/sink.h"
#include "win/passes.h"

#include <utf8proc.h>

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The most bytes one cell can take in a text stream (cursor op, 32-bit attribute, repeat flush,
// escape, UTF-8), with room for the 0x04 0x0E that ends a continued block.
constexpr std::size_t kCellMargin = 48;
constexpr std::size_t kStatusTextLimit = 4199;
constexpr std::size_t kDragTextLimit = 16384;

std::uint8_t *HostOpen() {
    return HOST_BeginDisplayBlock();
}
void HostSend(std::size_t length) {
    HOST_FlushDisplayBlock(static_cast<int>(length));
}
void HostRelease() {
    HOST_EndDisplayBlock();
}
constexpr WinDisplayBlockIo kHostIo{HostOpen, HostSend, HostRelease, WIN_DISPLAY_BLOCK_CAPACITY,
                                    WIN_DISPLAY_BLOCK_RESERVE};

struct Progress {
    int value = -1; // -1 none, 0..200 half per cent
    std::string text;
    bool bar = false; // the bouncing bar
    int barPosition = 0, barStep = 5;
    int sent = -1; // -1 off, 0..200 a value, 1000 the bar
};

struct ListState {
    WinDisplayBlockIo io = kHostIo;
    // The open list.
    std::uint8_t *base = nullptr; // the length field
    std::uint8_t *p = nullptr;
    std::uint8_t *end = nullptr;
    bool open = false;
    bool cut = false;       // a write did not fit: the list is not sent
    bool continued = false; // the list went on from an earlier block: its last block is always sent
    // Encoder.
    std::int64_t attribute = -1;
    bool wide = false;
    int repeat = 0;
    int last = -1;
    std::size_t lastPosition = 0;
    int cursorColumn = 0, cursorLine = -10;
    int lineWindow = -1; // window number of the open 0x1F op
    std::size_t lineHeader = 0;
    int overflows = 0;
    std::vector<std::vector<std::uint8_t>> pendingRequests;
    // Shadows.
    std::vector<WinCell> messageSent;
    bool messageValid = false;
    std::string commandSent;
    int commandCursorSent = -1;
    bool commandValid = false;
    int softkeyCount = -1;
    std::vector<int> softkeyLengths, softkeyFlags;
    std::vector<std::string> softkeyLabels;
    int busy = 0, busySent = -1;
    bool scriptStopped = false;
    Progress progress;
    WinDisplaySources sources{};
    int screenColumns = 80;
    void (*answer)(int) = nullptr;
    void (*nameAnswer)(const char *) = nullptr;
};
ListState g;

std::size_t Offset() {
    return static_cast<std::size_t>(g.p - g.base);
}
std::size_t Room() {
    return g.open ? static_cast<std::size_t>(g.end - g.p) : 0;
}

void Put(std::uint8_t b) {
    if (g.p < g.end)
        *g.p++ = b;
    else
        g.cut = true;
}
void Put16(unsigned v) {
    Put(static_cast<std::uint8_t>(v));
    Put(static_cast<std::uint8_t>(v >> 8));
}
void PutNum(int v) {
    if (v >= 0 && v < 255) {
        Put(static_cast<std::uint8_t>(v));
    } else {
        Put(0xFF);
        Put16(static_cast<unsigned>(v) & 0xFFFF);
    }
}
void PutText(const char *text, std::size_t limit = SIZE_MAX) {
    if (text)
        for (std::size_t i = 0; i < limit && text[i]; ++i)
            Put(static_cast<std::uint8_t>(text[i]));
    Put(0);
}
// A text without its trailing blanks, then NUL.
void PutTrimmed(const std::string &text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ')
        --n;
    for (std::size_t i = 0; i < n; ++i)
        Put(static_cast<std::uint8_t>(text[i]));
    Put(0);
}

void ReportOverflow(const char *what) {
    ++g.overflows;
    HOST_ShowErrorMessage(what);
}

void SendRequestNow(const std::vector<std::uint8_t> &r) {
    std::uint8_t *base = g.io.open();
    if (!base)
        return;
    std::memcpy(base + 2, r.data(), r.size());
    base[0] = static_cast<std::uint8_t>(r.size());
    base[1] = static_cast<std::uint8_t>(r.size() >> 8);
    g.io.send(r.size());
}

// A single request in a block of its own; while a list is open it waits until the list is sent.
void SendRequest(std::vector<std::uint8_t> r) {
    if (r.size() > g.io.capacity) {
        ReportOverflow("!!display request too large for its block; not sent");
        return;
    }
    if (g.open)
        g.pendingRequests.push_back(std::move(r));
    else
        SendRequestNow(r);
}

struct Request {
    std::vector<std::uint8_t> bytes{0x00, '#'};
    Request &Byte(unsigned b) {
        bytes.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    Request &U16(unsigned v) { return Byte(v & 0xFF).Byte((v >> 8) & 0xFF); }
    Request &U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Request &Num(int v) {
        return v >= 0 && v < 255 ? Byte(static_cast<unsigned>(v))
                                 : Byte(0xFF).U16(static_cast<unsigned>(v) & 0xFFFF);
    }
    Request &Text(const char *text, std::size_t limit = SIZE_MAX) {
        if (text)
            for (std::size_t i = 0; i < limit && text[i]; ++i)
                Byte(static_cast<unsigned char>(text[i]));
        return Byte(0);
    }
    void Send() { SendRequest(std::move(bytes)); }
};

bool OpenList() {
    if (g.open)
        return true;
    std::uint8_t *base = g.io.open();
    if (!base)
        return false;
    g.base = base;
    g.p = base + 2;
    g.end = base + 2 + g.io.capacity;
    g.open = true;
    g.cut = false;
    g.continued = false;
    Put(0x00);
    Put('#');
    WIN_ResetEncoder();
    return true;
}

// Hands the open block over (or releases it when nothing follows the '#'), then the requests that
// waited for it.
void SubmitBlock() {
    const std::size_t length = static_cast<std::size_t>(g.p - g.base) - 2;
    if (g.cut) {
        g.io.release();
        ReportOverflow("!!display list does not fit its block; not sent");
    } else if (length > 2) {
        g.base[0] = static_cast<std::uint8_t>(length);
        g.base[1] = static_cast<std::uint8_t>(length >> 8);
        g.io.send(length);
    } else {
        g.io.release();
    }
    g.open = false;
    g.cut = false;
}

void SendPendingRequests() {
    auto pending = std::move(g.pendingRequests);
    g.pendingRequests.clear();
    for (const auto &r : pending)
        SendRequestNow(r);
}

void CloseList() {
    if (!g.open)
        return;
    if (Offset() > 4 || g.continued)
        Put(0x0D);
    SubmitBlock();
    SendPendingRequests();
}

// True while the open block holds nothing but its header (and the reopened 0x1F op).
bool FreshBlock() {
    const std::size_t header = g.lineWindow >= 0 ? 6 : 4;
    return Offset() <= header;
}

// Continues the list in a new block when fewer than `need` bytes remain.
void EnsureRoom(std::size_t need, int kind) {
    if (g.open && Room() < need && !FreshBlock())
        WIN_FlushDisplayBlock(kind);
}

std::uint32_t Effective(std::int32_t tag, const WinCell &cell) {
    return static_cast<std::uint32_t>(tag) | ((cell.attribute >> 8) & 0xFFFF);
}
bool Graphic(std::uint32_t effective) {
    return (effective & 0xFF) >= 0xF0;
}
bool AttributeGraphic() {
    return g.attribute < 0 || Graphic(static_cast<std::uint32_t>(g.attribute));
}

void CursorOp(int column, int line) {
    WIN_FlushRepeat();
    g.last = -1;
    Put(0x02);
    PutNum(column);
    PutNum(line);
    g.cursorColumn = column;
    g.cursorLine = line;
}

void EncodeCell8(const WinCell &cell) {
    WIN_EncodeChar(cell.code <= 0xFF ? static_cast<int>(cell.code) : '?');
}

void EncodeCellText(const WinCell &cell, bool eightBit) {
    if (eightBit)
        EncodeCell8(cell);
    else
        WIN_EncodeCodePoint(cell.code == WIN_CELL_CONTINUATION ? -1 : static_cast<std::int64_t>(cell.code));
}

struct LineView {
    WinCell *cells = nullptr;
    WinCell *sent = nullptr;
    std::int32_t tag = 0;
    int width = 0;
    bool all = false;
};

// Bounds of a line: nothing outside the buffers is read.
bool ViewLine(WinRecord &w, int i, int lineOffset, int columnOffset, int width, LineView &v) {
    const int bufferLine = i + lineOffset;
    if (!w.cells || !w.sent || i < 0 || i >= w.bufferHeight || bufferLine < 0 ||
        bufferLine >= w.bufferHeight || columnOffset < 0 || columnOffset >= w.bufferWidth)
        return false;
    v.cells = w.cells + static_cast<std::ptrdiff_t>(bufferLine) * w.bufferWidth + columnOffset;
    v.sent = w.sent + static_cast<std::ptrdiff_t>(i) * w.bufferWidth;
    v.width = std::min(width, w.bufferWidth - columnOffset);
    v.tag = w.lineTags ? w.lineTags[bufferLine] : 0;
    const std::int32_t sentTag = w.sentLineTags ? w.sentLineTags[i] : 0;
    v.all = v.tag != sentTag;
    if (w.sentLineTags)
        w.sentLineTags[i] = v.tag;
    return v.width > 0;
}

// Graphic cells of graphic windows go through the canvas encoder, which counts cells in the grid
// of the graphic buffer (it starts at the data area) while the text stream counts visible columns
// and lines; its stream converts the cursor between the two.
struct CanvasGrid {
    int columnShift = 0, lineShift = 0;     // the shown fixed columns and lines
    int cursorColumn = 0, cursorLine = -10; // the text stream's cursor in grid units
};
CanvasGrid g_grid;

void GridFromStream() {
    g_grid.cursorColumn = g.cursorColumn - g_grid.columnShift;
    g_grid.cursorLine = g.cursorLine - g_grid.lineShift;
}
void StreamFromGrid() {
    g.cursorColumn = g_grid.cursorColumn + g_grid.columnShift;
    g.cursorLine = g_grid.cursorLine + g_grid.lineShift;
}
int TakeNum(const std::uint8_t *&p, const std::uint8_t *end) {
    if (p >= end)
        return 0;
    if (*p != 0xFF)
        return *p++;
    if (end - p < 3)
        return p = end, 0;
    const int v = p[1] | (p[2] << 8);
    p += 3;
    return v;
}
void CanvasWrite(const std::uint8_t *bytes, std::size_t n) {
    if (n > 0 && bytes[0] == 0x02) {
        // The cursor op: its grid cell becomes the visible cell.
        const std::uint8_t *p = bytes + 1, *end = bytes + n;
        const int column = TakeNum(p, end);
        const int line = TakeNum(p, end);
        CursorOp(column + g_grid.columnShift, line + g_grid.lineShift);
        GridFromStream();
        return;
    }
    for (std::size_t k = 0; k < n; ++k)
        Put(bytes[k]);
}
std::size_t CanvasRoom() {
    return Room();
}
void CanvasFlush() {
    StreamFromGrid();
    WIN_FlushDisplayBlock(WIN_FLUSH_TEXT_CONTINUES);
    GridFromStream();
}
void CanvasAttribute(std::int64_t attribute) {
    WIN_EncodeAttribute(attribute);
}
const WinCanvasStream kCanvasStream{CanvasWrite,          CanvasRoom,         CanvasFlush, CanvasAttribute,
                                    &g_grid.cursorColumn, &g_grid.cursorLine, &g.attribute};

bool CanvasWindow(const WinRecord &w) {
    return (w.creationFlags & (WIN_CREATE_GRAPHIC_A | WIN_CREATE_GRAPHIC_B)) && w.graphic && w.graphicSent;
}

// A run of equal graphic cells, visible columns first..last of line i: every cell of it when its
// text cells changed (colour or first sending), else the cells whose pixels changed.
void EncodeGraphicRun(WinRecord &w, int i, int first, int last, std::uint32_t attribute, bool all) {
    first = std::max(first, w.shownFixedColumns); // the graphic buffer covers the data area only
    const int line = i - w.shownFixedLines;
    if (first > last || line < 0)
        return;
    WIN_FlushRepeat();
    g.last = -1;
    g_grid.columnShift = w.shownFixedColumns;
    g_grid.lineShift = w.shownFixedLines;
    WIN_SetCanvasStream(&kCanvasStream);
    const int from = first - w.shownFixedColumns, to = last - w.shownFixedColumns;
    const bool full = (w.creationFlags & WIN_CREATE_GRAPHIC_A) != 0;
    if (all) {
        CursorOp(first, i);
        GridFromStream();
        (full ? WIN_CanvasSendFullCells : WIN_CanvasSendStripCells)(&w, from, to, line, attribute);
    } else {
        GridFromStream();
        (full ? WIN_CanvasEncodeFullCells : WIN_CanvasEncodeStripCells)(&w, from, to, line, attribute);
    }
    StreamFromGrid();
}

void EncodeLineCells(WinRecord &w, int i, int lineOffset, int columnOffset, int width, bool eightBit) {
    LineView v;
    if (!ViewLine(w, i, lineOffset, columnOffset, width, v))
        return;
    auto changed = [&](int c) { return v.all || !(v.cells[c] == v.sent[c]); };
    if (!eightBit) {
        // A changed tail resends its whole wide character.
        for (int c = 1; c < v.width; ++c) {
            if (v.cells[c].code != WIN_CELL_CONTINUATION || !changed(c))
                continue;
            int k = c;
            while (k > 0 && v.cells[k - 1].code == WIN_CELL_CONTINUATION)
                --k;
            for (int j = std::max(k - 1, 0); j < c; ++j)
                v.sent[j] = {WIN_CELL_CONTINUATION, WIN_CELL_CONTINUATION};
        }
    }
    // The pixels of a graphic cell can change while its text cell stays: those are always looked at.
    const bool canvas = CanvasWindow(w);
    int c = 0;
    while (c < v.width) {
        const bool graphic = Graphic(Effective(v.tag, v.cells[c]));
        if (!changed(c) && !(canvas && graphic)) {
            ++c;
            continue;
        }
        EnsureRoom(kCellMargin, WIN_FLUSH_TEXT_CONTINUES);
        if (graphic && canvas) {
            const WinCell run = v.cells[c];
            const int first = c;
            bool textChanged = false;
            while (c < v.width && v.cells[c] == run) {
                textChanged = textChanged || changed(c);
                v.sent[c] = v.cells[c];
                ++c;
            }
            EncodeGraphicRun(w, i, first, c - 1, Effective(v.tag, run), textChanged);
            continue;
        }
        if (graphic) {
            // Graphic cells outside graphic windows have no pixels to send: nothing is written and
            // the cursor position is unknown afterwards.
            const WinCell run = v.cells[c];
            while (c < v.width && v.cells[c] == run && changed(c))
                ++c;
            WIN_FlushRepeat();
            g.last = -1;
            g.cursorLine = -10;
            continue;
        }
        bool needCursor =
            g.cursorLine != i || c < g.cursorColumn || c - g.cursorColumn > 3 || AttributeGraphic();
        for (int k = g.cursorColumn; !needCursor && k < c; ++k) {
            const std::uint32_t e = Effective(v.tag, v.cells[k]);
            needCursor = static_cast<std::int64_t>(e) != g.attribute || Graphic(e);
        }
        if (needCursor) {
            CursorOp(c, i);
        } else {
            for (int k = g.cursorColumn; k < c; ++k)
                EncodeCellText(v.cells[k], eightBit);
        }
        while (c < v.width && changed(c) && !Graphic(Effective(v.tag, v.cells[c]))) {
            EnsureRoom(kCellMargin, WIN_FLUSH_TEXT_CONTINUES);
            if (g.cursorLine != i)
                CursorOp(c, i); // the line went on in a new block
            WIN_EncodeAttribute(Effective(v.tag, v.cells[c]));
            EncodeCellText(v.cells[c], eightBit);
            v.sent[c] = v.cells[c];
            ++c;
        }
    }
    if (g.cursorLine == i && g.cursorColumn >= 0 && g.cursorColumn < v.width && !AttributeGraphic() &&
        static_cast<std::int64_t>(Effective(v.tag, v.cells[g.cursorColumn])) == g.attribute)
        EncodeCellText(v.cells[g.cursorColumn], eightBit);
}

void SendScrollBars(WinRecord &w) {
    bool changed = w.zoomStep != w.zoomStepSent;
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 3; ++k)
            changed = changed || w.scrollBar[b][k] != w.scrollBarSent[b][k];
    if (!changed)
        return;
    for (int b = 0; b < 2; ++b) {
        Put('!');
        Put(static_cast<std::uint8_t>(w.windowNumber));
        if (w.zoomStep >= 0)
            Put(static_cast<std::uint8_t>(w.zoomStep + 0x20));
        const int total = w.scrollBar[b][0], position = w.scrollBar[b][1], visible = w.scrollBar[b][2];
        const std::uint8_t bar = static_cast<std::uint8_t>(b + 1);
        if (total < 0) {
            Put(0x40 | bar);
        } else if (visible >= total) {
            Put(0x80 | bar);
        } else {
            Put(bar);
            Put16(static_cast<unsigned>(total));
            Put16(static_cast<unsigned>(position));
            Put16(static_cast<unsigned>(visible));
        }
        for (int k = 0; k < 3; ++k)
            w.scrollBarSent[b][k] = w.scrollBar[b][k];
    }
    w.zoomStepSent = w.zoomStep;
}

void SendColumnEdges(const WinRecord &w) {
    Put('>');
    Put(static_cast<std::uint8_t>(w.windowNumber));
    long edge = -static_cast<long>(w.viewState[0]);
    for (const int *e = w.columnTable; *e != -1 && *e != -2; ++e) {
        if (*e < 0) {
            edge += -static_cast<long>(*e); // hidden: its width counts, its edge is not sent
            continue;
        }
        edge += *e;
        if (edge >= 0 && edge < 254) {
            Put(static_cast<std::uint8_t>(edge));
        } else if (edge >= 254 && edge <= 65535) {
            Put(0xFE);
            Put16(static_cast<unsigned>(edge));
        } else {
            Put(0xFE);
            Put16(0xFFFF);
        }
    }
    Put(0xFF);
}

int StateBits(const WinRecord &w) {
    return (w.stateByte ? 1 : 0) | (w.viewState[12] != 0 ? 4 : 0) | (w.transparent ? 8 : 0);
}

std::string TextOf(const char *text, std::size_t limit) {
    return text ? std::string(text, strnlen(text, limit)) : std::string();
}

// Colour bytes travel plus one so that no byte is 0; 255 stays 255 rather than wrapping to the
// terminator.
std::uint8_t ColourByte(std::uint8_t c) {
    return c == 0xFF ? 0xFF : static_cast<std::uint8_t>(c + 1);
}

void EncodeSoftkeysAndCommandLine(int count, const WinSoftkey *keys, const std::string &line, int cursor) {
    bool headerChanged = count != g.softkeyCount;
    for (int k = 0; !headerChanged && k < count; ++k)
        headerChanged = keys[k].length != g.softkeyLengths[k] || keys[k].flags != g.softkeyFlags[k];
    if (headerChanged) {
        EnsureRoom(static_cast<std::size_t>(count) + 8, WIN_FLUSH_LIST_CONTINUES);
        Put(0x15);
        Put(0xFF);
        Put(0x00);
        Put(0xFF);
        for (int k = 0; k < count; ++k)
            Put(static_cast<std::uint8_t>(keys[k].flags != 0 ? keys[k].flags : keys[k].length));
        Put(0x00);
        g.softkeyCount = count;
        g.softkeyLengths.assign(static_cast<std::size_t>(count), 0);
        g.softkeyFlags.assign(static_cast<std::size_t>(count), -1);
        g.softkeyLabels.assign(static_cast<std::size_t>(count), std::string());
        for (int k = 0; k < count; ++k)
            g.softkeyLengths[k] = keys[k].length;
    }
    if (!g.commandValid || line != g.commandSent || cursor != g.commandCursorSent) {
        EnsureRoom(line.size() + 8, WIN_FLUSH_LIST_CONTINUES);
        Put(0x15);
        Put(0x00);
        Put(static_cast<std::uint8_t>(cursor));
        PutTrimmed(line);
        g.commandSent = line;
        g.commandCursorSent = cursor;
        g.commandValid = true;
    }
    for (int k = 0; k < count; ++k) {
        const std::string label = keys[k].label ? keys[k].label : "";
        if (!headerChanged && label == g.softkeyLabels[k] && keys[k].flags == g.softkeyFlags[k])
            continue;
        EnsureRoom(label.size() + 8, WIN_FLUSH_LIST_CONTINUES);
        Put(0x15);
        Put(static_cast<std::uint8_t>(k + 1));
        Put(static_cast<std::uint8_t>(keys[k].flags));
        PutTrimmed(label);
        g.softkeyLabels[k] = label;
        g.softkeyFlags[k] = keys[k].flags;
    }
}

// Steps 3 of the passes: the command line as the device writes it, and the softkeys.
struct CommandLineSnapshot {
    bool present = false;
    std::string line;
    int cursor = 0;
    int count = 0;
    WinSoftkey keys[WIN_MAX_SOFTKEYS] = {};
};

CommandLineSnapshot TakeCommandLine() {
    CommandLineSnapshot s;
    if (!g.sources.commandLine)
        return s;
    std::vector<char> buffer(WIN_COMMAND_TEXT_LIMIT + 1, '\0');
    WIN_SetOutputToString(buffer.data(), static_cast<int>(buffer.size()));
    WinSinkState &sink = WIN_Sink();
    sink.ops->SetCursor(0, 0);
    sink.attribute = WIN_MakeAttribute(0xD000);
    s.cursor = g.sources.commandLine();
    const int length = std::clamp(sink.cursorColumn, 0, static_cast<int>(WIN_COMMAND_TEXT_LIMIT));
    s.line.assign(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(length)));
    s.present = true;
    WIN_SetOutputToCells(nullptr, 0); // the buffer goes away: leave no target pointing at it
    if (g.sources.softkeys)
        s.count = std::min(g.sources.softkeys(s.keys, WIN_MAX_SOFTKEYS), WIN_MAX_SOFTKEYS);
    return s;
}

void EncodeMessageLine() {
    if (!g.sources.messageLine)
        return;
    const int columns = std::clamp(g.screenColumns, 1, 4095);
    std::vector<WinCell> row(static_cast<std::size_t>(columns), WinCell{' ', 0x8000});
    WinRecord *current = WIN_CurrentWindow();
    WIN_SetCurrentWindow(nullptr);
    WIN_SetOutputToCells(row.data(), columns);
    WinSinkState &sink = WIN_Sink();
    sink.attribute = WIN_MakeAttribute(0x8000);
    sink.ops->SetCursor(0, 0);
    g.sources.messageLine();
    WIN_SetOutputToCells(nullptr, 0);
    WIN_SetCurrentWindow(current);
    if (g.messageValid && row == g.messageSent)
        return;
    EnsureRoom(row.size() * 12 + 16, WIN_FLUSH_LIST_CONTINUES);
    Put('%');
    WIN_ResetEncoder();
    g.wide = false;
    for (const WinCell &cell : row) {
        WIN_EncodeAttribute((cell.attribute >> 8) & 0xFFFF);
        // The message line is 8-bit: characters it cannot show become '?', tails of wide ones blanks.
        if (cell.code == WIN_CELL_CONTINUATION)
            WIN_EncodeChar(' ');
        else
            EncodeCell8(cell);
    }
    WIN_FlushRepeat();
    Put(0x04);
    g.messageSent = row;
    g.messageValid = true;
}

void EncodeProgressOff() {
    Progress &pr = g.progress;
    if (pr.sent == -1 && pr.value == -1 && !pr.bar)
        return;
    Put('=');
    Put(0xFF);
    Put(0x00);
    pr.value = -1;
    pr.sent = -1;
    pr.bar = false;
}

} // namespace

void WIN_SetDisplayBlockIo(const WinDisplayBlockIo *io) {
    g.io = io ? *io : kHostIo;
}

void WIN_ResetEncoder() {
    g.attribute = -1;
    g.cursorLine = -10;
    g.repeat = 0;
    g.last = -1;
}

void WIN_EncodeChar(int character) {
    if (!g.open)
        return; // primitives write only into an open list
    ++g.cursorColumn;
    if (character == g.last && g.repeat < 0xFFFE) {
        ++g.repeat;
        return;
    }
    WIN_FlushRepeat();
    g.lastPosition = Offset();
    if (character >= 0 && character <= 4)
        Put(0x00);
    Put(static_cast<std::uint8_t>(character));
    g.last = character;
}

void WIN_FlushRepeat() {
    if (!g.open)
        return; // primitives write only into an open list
    if (g.repeat == 0 || g.last < 0) {
        g.repeat = 0;
        return;
    }
    if (g.repeat == 1) {
        if (g.last <= 4)
            Put(0x00);
        Put(static_cast<std::uint8_t>(g.last));
    } else {
        g.p = g.base + g.lastPosition;
        Put(0x03);
        PutNum(g.repeat + 1);
        Put(static_cast<std::uint8_t>(g.last));
    }
    g.repeat = 0;
}

void WIN_EncodeCodePoint(std::int64_t cp) {
    if (!g.open)
        return; // primitives write only into an open list
    if (cp == -1) {
        ++g.cursorColumn;
        return;
    }
    if (cp >= 0 && cp < 127) {
        WIN_EncodeChar(static_cast<int>(cp));
        return;
    }
    if (cp < 0 || cp > 0x10FFFF || !utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(cp))) {
        WIN_EncodeChar('?'); // not a character: never sent as broken UTF-8
        return;
    }
    WIN_FlushRepeat();
    g.last = -1;
    utf8proc_uint8_t bytes[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), bytes);
    for (utf8proc_ssize_t i = 0; i < n; ++i)
        Put(bytes[i]);
    ++g.cursorColumn;
}

void WIN_EncodeAttribute(std::int64_t attribute) {
    if (!g.open)
        return; // primitives write only into an open list
    const auto a = static_cast<std::uint32_t>(attribute);
    if (g.attribute == static_cast<std::int64_t>(a))
        return;
    const std::uint32_t changed = g.attribute < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(g.attribute) ^ a;
    g.attribute = a;
    if (!g.wide && (changed & ~0xFF00u) == 0)
        return;
    WIN_FlushRepeat();
    g.last = -1;
    Put(0x01);
    const std::uint8_t a0 = a & 0xFF;
    // A low byte of 0xF7 in the short or 16-bit form would read as the escape of a longer form.
    if ((changed & 0xFFFF0000u) || a0 == 0xF7) {
        Put(0xF7);
        Put(0xF7);
        Put(a0);
        Put(g.wide ? static_cast<std::uint8_t>(a >> 8) : 0);
        Put(static_cast<std::uint8_t>(a >> 16));
        Put(static_cast<std::uint8_t>(a >> 24));
    } else if (g.wide && (changed & 0xFF00u)) {
        Put(0xF7);
        Put(a0);
        Put(static_cast<std::uint8_t>(a >> 8));
    } else {
        Put(a0);
    }
}

void WIN_EncodePrintAttribute(std::uint8_t attribute, std::uint8_t b, std::uint8_t c) {
    if (!g.open)
        return; // primitives write only into an open list
    WIN_FlushRepeat();
    g.last = -1;
    Put(0x01);
    Put(attribute);
    Put(b);
    Put(c);
}

void WIN_FlushDisplayBlock(int kind) {
    if (!g.open)
        return;
    if (kind == WIN_FLUSH_TEXT_CONTINUES) {
        if (!AttributeGraphic() || g.attribute < 0) {
            WIN_FlushRepeat();
            g.last = -1;
        }
        Put(0x04);
        Put(0x0E);
    } else {
        Put(kind == WIN_FLUSH_END ? 0x0D : 0x0E);
    }
    SubmitBlock();
    if (kind == WIN_FLUSH_END) {
        SendPendingRequests();
        return;
    }
    if (!OpenList())
        return;
    g.continued = true;
    if (kind == WIN_FLUSH_TEXT_CONTINUES && g.lineWindow >= 0) {
        g.lineHeader = Offset();
        Put(0x1F);
        Put(static_cast<std::uint8_t>(g.lineWindow));
    }
    WIN_ResetEncoder();
}

void WIN_EncodeLine(WinRecord &window, int line, int lineOffset, int columnOffset, int width) {
    EncodeLineCells(window, line, lineOffset, columnOffset, width, false);
}

void WIN_EncodeLine8(WinRecord &window, int line, int lineOffset, int columnOffset, int width) {
    EncodeLineCells(window, line, lineOffset, columnOffset, width, true);
}

void WIN_EncodeLineGlyphs(WinRecord &w, int i, int lineOffset, int columnOffset, int width) {
    // Look without touching the sent tags: the chosen encoder compares them itself.
    const int bufferLine = i + lineOffset;
    if (!w.cells || !w.sent || i < 0 || i >= w.bufferHeight || bufferLine < 0 ||
        bufferLine >= w.bufferHeight || columnOffset < 0 || columnOffset >= w.bufferWidth)
        return;
    const WinCell *cells = w.cells + static_cast<std::ptrdiff_t>(bufferLine) * w.bufferWidth + columnOffset;
    const WinCell *sent = w.sent + static_cast<std::ptrdiff_t>(i) * w.bufferWidth;
    const int n = std::min(width, w.bufferWidth - columnOffset);
    const bool all = w.lineTags && w.sentLineTags && w.lineTags[bufferLine] != w.sentLineTags[i];
    bool any = false, glyphs = false;
    for (int c = 0; c < n; ++c) {
        if (all || !(cells[c] == sent[c])) {
            any = true;
            glyphs = glyphs || (cells[c].code >= 0xC0 && cells[c].code <= 0xFF);
        }
    }
    if (!any)
        return;
    if (!glyphs) {
        WIN_EncodeLine8(w, i, lineOffset, columnOffset, width);
        return;
    }
    LineView v;
    if (!ViewLine(w, i, lineOffset, columnOffset, width, v))
        return;
    for (int c = 0; c < v.width; ++c) {
        EnsureRoom(kCellMargin, WIN_FLUSH_TEXT_CONTINUES);
        if (g.cursorLine != i || g.cursorColumn != c)
            CursorOp(c, i);
        WIN_EncodeAttribute(Effective(v.tag, v.cells[c]));
        EncodeCell8(v.cells[c]);
        v.sent[c] = v.cells[c];
    }
}

void WIN_EncodeWindow(WinRecord &w) {
    if (!g.open)
        return;
    EnsureRoom(g.io.reserve, WIN_FLUSH_LIST_CONTINUES);
    const auto number = static_cast<std::uint8_t>(w.windowNumber);
    if (w.hintKind == 0 && w.hintPending) {
        Put('T');
        Put(number);
        Put(12);
        Put(0x00);
        w.hintPending = 0;
    }
    if (w.updateFlags & 0x40000u) {
        // The button bar is laid out by the menu display; the status and decoration records
        // follow it.
        static std::uint8_t bar[0x4000];
        const std::size_t n = MENU_EncodeWindowButtons(&w, bar, sizeof bar);
        if (n > 0) {
            EnsureRoom(n, WIN_FLUSH_LIST_CONTINUES);
            for (std::size_t i = 0; i < n; ++i)
                Put(bar[i]);
        }
        w.updateFlags = (w.updateFlags & ~0x40000u) | 0x600000u;
    }
    if (w.updateFlags & WIN_UPDATE_STATUS_TEXT) {
        if (w.statusText) {
            Put('\'');
            Put(number);
            Put(w.statusFlag ? 5 : 4);
            Put(0);
            Put(0);
            PutText(w.statusText, kStatusTextLimit);
            Put(0x00);
        }
        w.updateFlags &= ~WIN_UPDATE_STATUS_TEXT;
    }
    if (w.updateFlags & WIN_UPDATE_DECORATION) {
        const int colour = (w.colourBytes[0] << 16) | (w.colourBytes[1] << 8) | w.colourBytes[2];
        const std::string text = TextOf(w.decorationText, kStatusTextLimit);
        const bool sendColour = colour != w.colourSent;
        const bool sendText =
            w.decorationText && text != std::string(w.decorationTextSent.begin(), w.decorationTextSent.end());
        if (sendColour || sendText) {
            Put('\'');
            Put(number);
            if (sendColour) {
                Put(9);
                Put(0);
                Put(0);
                for (std::uint8_t c : w.colourBytes)
                    Put(ColourByte(c));
                Put(0x00);
                w.colourSent = colour;
            }
            if (sendText) {
                Put(10);
                Put(0);
                Put(0);
                PutText(text.c_str());
                w.decorationTextSent.assign(text.begin(), text.end());
            }
            Put(0x00);
        }
        w.updateFlags &= ~WIN_UPDATE_DECORATION;
    }
    const std::uint32_t redraw =
        WIN_UPDATE_LINES_A | WIN_UPDATE_LINES_B | WIN_UPDATE_SCALES | WIN_UPDATE_COLUMNS;
    if (!(w.updateFlags & redraw))
        return;
    w.updateFlags &= ~(WIN_UPDATE_LINES_A | WIN_UPDATE_LINES_B);
    const int bits = StateBits(w);
    if (bits != w.stateBitsSent) {
        Put(',');
        Put(number);
        Put(static_cast<std::uint8_t>(bits));
        w.stateBitsSent = bits;
    }
    if (w.creationFlags & WIN_CREATE_DIALOG)
        WIN_EncodeDialogValues(w);
    if (!(w.creationFlags & (WIN_CREATE_MARKS | WIN_CREATE_GRAPHIC_A | WIN_CREATE_GRAPHIC_B)))
        return;
    if (w.updateFlags & WIN_UPDATE_SCALES) {
        Put('"');
        Put(number);
        Put(3);
        Put(static_cast<std::uint8_t>(w.shownFixedColumns));
        Put(static_cast<std::uint8_t>(w.shownFixedLines));
        w.updateFlags &= ~WIN_UPDATE_SCALES;
    }
    if ((w.updateFlags & WIN_UPDATE_COLUMNS) && w.columnTable) {
        SendColumnEdges(w);
        w.updateFlags &= ~(WIN_UPDATE_COLUMNS | 0x1000000u);
    }
    if (w.windowProgress != w.windowProgressSent) {
        Put('M');
        Put(number);
        Put(static_cast<std::uint8_t>(w.windowProgress));
        PutText(w.progressText, sizeof w.progressText);
        w.windowProgressSent = w.windowProgress;
    }
    if (w.skipScrollBarsOnce)
        w.skipScrollBarsOnce = 0;
    else
        SendScrollBars(w);

    g.lineWindow = w.windowNumber;
    g.lineHeader = Offset();
    Put(0x1F);
    Put(number);
    WIN_ResetEncoder();
    g.wide = (w.creationFlags & WIN_CREATE_WIDE_ATTRIBUTES) != 0;
    const int lineOffset = w.fixedLines - w.shownFixedLines;
    const int columnOffset = w.fixedColumns - w.shownFixedColumns;
    const bool glyphs = (w.creationFlags & WIN_CREATE_GLYPHS) != 0;
    // Only lines written since the last pass (or with a changed tag) can differ from what was sent,
    // unless the window shows another part of its buffer than then.
    const int geometry[4] = {lineOffset, columnOffset, w.width, w.height};
    const bool everyLine = !std::equal(geometry, geometry + 4, w.encodedGeometry);
    std::copy(geometry, geometry + 4, w.encodedGeometry);
    for (int i = 0; i < w.height; ++i) {
        const int bufferLine = i + lineOffset;
        const bool tagChanged = w.lineTags && w.sentLineTags && bufferLine >= 0 &&
                                bufferLine < w.bufferHeight && i < w.bufferHeight &&
                                w.lineTags[bufferLine] != w.sentLineTags[i];
        if (!everyLine && !tagChanged && !CanvasWindow(w) &&
            (bufferLine < w.changedFirst || bufferLine > w.changedLast))
            continue;
        EnsureRoom(g.io.reserve, WIN_FLUSH_TEXT_CONTINUES);
        if (glyphs)
            WIN_EncodeLineGlyphs(w, i, lineOffset, columnOffset, w.width);
        else
            WIN_EncodeLine(w, i, lineOffset, columnOffset, w.width);
    }
    w.changedFirst = 0x7FFFFFFF;
    w.changedLast = -1;
    WIN_FlushRepeat();
    if (Offset() == g.lineHeader + 2)
        g.p = g.base + g.lineHeader;
    else
        Put(0x04);
    g.lineWindow = -1;
    g.wide = false;
}

void WIN_PutListBytes(const void *bytes, std::size_t n) {
    if (!g.open)
        return;
    const auto *b = static_cast<const std::uint8_t *>(bytes);
    for (std::size_t i = 0; i < n; ++i)
        Put(b[i]);
}

void WIN_PutListNumber(int value) {
    if (g.open)
        PutNum(value);
}

namespace {
// Bytes of a block that holds nothing but its header and the op with its window number.
constexpr std::size_t kDialogHeader = 6;

void ContinueDialogMessage(std::uint8_t op, int windowNumber, std::size_t bytes) {
    if (!g.open || Room() >= bytes + 100 || Offset() <= kDialogHeader)
        return;
    Put(0xFF);
    WIN_FlushDisplayBlock(WIN_FLUSH_LIST_CONTINUES);
    Put(op);
    Put(static_cast<std::uint8_t>(windowNumber));
}
} // namespace

void WIN_ContinueDialogDescription(int windowNumber, std::size_t bytes) {
    ContinueDialogMessage('1', windowNumber, bytes);
}

void WIN_ContinueDialogValues(int windowNumber, std::size_t bytes) {
    ContinueDialogMessage('2', windowNumber, bytes);
}

void WIN_SendDialogDescription(WinRecord &w) {
    if (g.open) {
        WIN_BuildDialogDescription(&w);
        return;
    }
    if (!OpenList())
        return;
    WIN_BuildDialogDescription(&w);
    CloseList();
}

void WIN_EncodeDialogValues(WinRecord &w) {
    if (!g.open || w.dialogValues.empty() || w.dialogValuesSent.size() != w.dialogValues.size())
        return;
    EnsureRoom(kDialogHeader + 100, WIN_FLUSH_LIST_CONTINUES);
    const std::size_t mark = Offset();
    Put('2');
    Put(static_cast<std::uint8_t>(w.windowNumber));
    if (WIN_SendDialogValueChanges(w.windowNumber, w.dialogValues.data(), w.dialogValuesSent.data(),
                                   w.dialogValues.size()) == 0)
        g.p = g.base + mark; // nothing changed: the message is dropped
    else
        Put(0x00);
}

void WIN_SetDisplaySources(const WinDisplaySources &sources) {
    g.sources = sources;
}

void WIN_SetScreenColumns(int columns) {
    g.screenColumns = columns;
}

// The command history goes out whole when it changed; the driver offers it for re-running.
static void EncodeHistory() {
    if (!HIST_TakeChanged())
        return;
    std::vector<unsigned char> record(HIST_RecordSize());
    const unsigned char *end = HIST_WriteHistoryRecord(record.data(), record.size());
    if (!end)
        return;
    const std::size_t length = static_cast<std::size_t>(end - record.data());
    EnsureRoom(length + 1, WIN_FLUSH_LIST_CONTINUES);
    if (Room() < length + 1)
        return;
    Put('B');
    for (std::size_t i = 0; i < length; ++i)
        Put(record[i]);
}

void WIN_EncodeDisplayPass() {
    g.busy = g.sources.scriptRunning && g.sources.scriptRunning() ? 2 : 0;
    const CommandLineSnapshot commandLine = TakeCommandLine();
    if (!OpenList())
        return;
    if (g.scriptStopped) {
        Put('<');
        g.scriptStopped = false;
    }
    EncodeProgressOff();
    if (commandLine.present)
        EncodeSoftkeysAndCommandLine(std::max(commandLine.count, 0), commandLine.keys, commandLine.line,
                                     commandLine.cursor);
    EncodeMessageLine();
    EncodeHistory();
    for (int k = WIN_WindowCount() - 1; k >= 0; --k) {
        WinRecord *w = WIN_WindowAt(k);
        if (w && !w->hidden && !w->minimised && !w->definitionPending)
            WIN_EncodeWindow(*w);
    }
    if (g.busy != g.busySent) {
        EnsureRoom(8, WIN_FLUSH_LIST_CONTINUES);
        Put(0x08);
        Put(static_cast<std::uint8_t>(g.busy));
        g.busySent = g.busy;
    }
    CloseList();
}

int WIN_BuildCommandLineList(int) {
    const CommandLineSnapshot commandLine = TakeCommandLine();
    if (!commandLine.present)
        return 0;
    if (commandLine.count < 0)
        return commandLine.count;
    if (g.open || !OpenList())
        return 0;
    EncodeSoftkeysAndCommandLine(commandLine.count, commandLine.keys, commandLine.line, commandLine.cursor);
    CloseList();
    return 0;
}

void WIN_InvalidateWindowDisplay(WinRecord &w) {
    if (w.sent)
        WIN_FillCells(w.sent, WIN_CELL_CONTINUATION, WIN_CELL_CONTINUATION, w.bufferWidth * w.bufferHeight);
    if (w.sentLineTags)
        std::fill(w.sentLineTags, w.sentLineTags + w.bufferHeight, -1);
    for (auto &bar : w.scrollBarSent)
        bar[0] = -3;
    w.stateBitsSent = -1;
    w.colourSent = -1;
    w.decorationTextSent.clear();
    w.updateFlags |= 0x620800u;
    WIN_MarkCellsChanged(w, 0, w.bufferHeight - 1);
}

void WIN_ResendAll() {
    WIN_ResendCommandLine();
    g.commandValid = false;
    g.softkeyCount = -1;
    for (int k = 0; k < WIN_WindowCount(); ++k)
        if (WinRecord *w = WIN_WindowAt(k))
            WIN_InvalidateWindowDisplay(*w);
}

void WIN_ResendCommandLine() {
    g.messageValid = false;
}

void WIN_NoteScriptStopped() {
    g.scriptStopped = true;
}

void WIN_SetProgress(int value, const char *text) {
    Progress &pr = g.progress;
    if (!text) {
        pr.value = -1;
        pr.text.clear();
        pr.bar = false;
        return;
    }
    if (value == -1) {
        if (!pr.bar) {
            pr.bar = true;
            pr.barPosition = 0;
            pr.barStep = 5;
        }
    } else if (value >= 0 && value <= 200) {
        pr.value = value;
        pr.bar = false;
    }
    pr.text = TextOf(text, 248);
}

void WIN_RefreshStatusLine(int) {
    Progress &pr = g.progress;
    if (!pr.bar && pr.value == -1 && pr.sent == -1)
        return;
    Request r;
    r.Byte('=');
    if (pr.bar) {
        g.messageValid = false;
        r.Byte(0xFE)
            .Byte(static_cast<unsigned>(pr.barPosition + 20))
            .Byte(static_cast<unsigned>(pr.barPosition));
        r.Text(pr.text.c_str());
        pr.barPosition += pr.barStep;
        if (pr.barPosition >= 180 || pr.barPosition <= 0)
            pr.barStep = -pr.barStep;
        pr.sent = 1000;
    } else if (pr.value >= 0) {
        g.messageValid = false;
        r.Byte(static_cast<unsigned>(pr.value)).Text(pr.text.c_str());
        pr.sent = pr.value;
    } else {
        r.Byte(0xFF).Byte(0x00);
        pr.sent = -1;
    }
    r.Byte(0x0D).Send();
}

void WIN_ClearStatusProgress() {
    Progress &pr = g.progress;
    const bool shown = pr.sent != -1;
    pr.value = -1;
    pr.bar = false;
    pr.text.clear();
    if (shown)
        WIN_RefreshStatusLine(0);
}

void WIN_SendBusyState() {
    if (g.busy == g.busySent)
        return;
    Request().Byte(0x08).Byte(static_cast<unsigned>(g.busy)).Byte(0x0D).Send();
    g.busySent = g.busy;
}

void WIN_SetBusyState() {
    g.busy = 2;
    WIN_SendBusyState();
}

void WIN_SendWindowDefinition(WinRecord &w, int placementFlags, bool noSync) {
    (void)noSync; // the layout events around it are processed by the input side once it exists
    w.clientWidth = 0;
    w.clientHeight = 0;
    w.definitionPending = 1;
    // A newly defined window knows no items yet: its next flush sends the description again.
    if (w.items)
        w.updateFlags |= 0x800000u;
    int bars = 0;
    if (w.creationFlags & WIN_CREATE_BARS_WHEN_NEEDED) {
        bars |= w.contentWidth > w.width - w.shownFixedColumns ? 1 : 0;
        bars |= w.contentHeight > w.height - w.shownFixedLines ? 2 : 0;
    } else {
        bars = 3;
    }
    bars |= (w.creationFlags & 0x100000u) ? 4 : 0;
    bars |= (w.creationFlags & 0x200000u) ? 8 : 0;
    Request r;
    r.Byte(0x1E).Byte(static_cast<unsigned>(w.windowNumber));
    r.Byte(static_cast<unsigned>((w.hidden ? 1 : 0) + 2 * (w.minimised ? 1 : 0) + 4 * (w.maximised ? 1 : 0)));
    r.Byte(static_cast<unsigned>(w.iconNumber));
    if ((w.iconNumber & 0xFF) == 255)
        r.Text(w.iconText);
    r.U16(w.creationFlags & 0xFFFFu & ~WIN_CREATE_WIDE_ATTRIBUTES);
    r.Byte(static_cast<unsigned>(w.definitionWord)).Byte(w.clipByte).Byte(static_cast<unsigned>(bars));
    r.Byte(static_cast<unsigned>(placementFlags))
        .Byte(static_cast<unsigned>(w.cellWidth))
        .Byte(static_cast<unsigned>(w.cellHeight));
    r.Num(w.contentWidth).Num(w.contentHeight);
    r.Byte(static_cast<unsigned>(w.fixedColumns)).Byte(static_cast<unsigned>(w.fixedLines - 1));
    r.U16(static_cast<unsigned>(w.positionX) & 0xFFFF).U16(static_cast<unsigned>(w.positionY) & 0xFFFF);
    r.Num(w.width).Num(w.height);
    r.Byte(static_cast<unsigned>(w.shownFixedColumns)).Byte(static_cast<unsigned>(w.shownFixedLines));
    if ((w.creationFlags & WIN_CREATE_DIALOG) && (w.creationFlags & WIN_CREATE_ANY_FRAME))
        r.Byte(static_cast<unsigned>(w.preferredHeight))
            .U16(static_cast<unsigned>(w.preferredWidth) & 0xFFFF);
    r.Text(w.headerText && *w.headerText ? w.headerText : w.commandText.c_str());
    r.Byte(static_cast<unsigned>(w.buttonCount));
    r.Send();
}

void WIN_SendTitle(const WinRecord *window, const char *text) {
    if (window)
        Request()
            .Byte(',')
            .Byte(static_cast<unsigned>(window->windowNumber))
            .Byte(static_cast<unsigned>(StateBits(*window)) | 0x80)
            .Text(text)
            .Byte(0x0D)
            .Send();
    else
        Request().Byte('8').Text(text).Byte(0x0D).Send();
}

void WIN_CloseOnScreen(const WinRecord &window, const WinRecord *activate) {
    Request()
        .Byte('#')
        .Byte(static_cast<unsigned>(window.windowNumber))
        .Byte(activate ? 1 : 0)
        .Byte(activate ? static_cast<unsigned>(activate->windowNumber) : 0)
        .Send();
    WIN_SyncWithScreen();
}

void WIN_RequestResize(const WinRecord &window, int columns, int lines) {
    Request()
        .Byte('/')
        .Byte(static_cast<unsigned>(window.windowNumber))
        .Byte(3)
        .Num(columns)
        .Num(lines)
        .Send();
}

void WIN_RequestWindowState(const WinRecord &window, int kind) {
    Request()
        .Byte('/')
        .Byte(static_cast<unsigned>(window.windowNumber))
        .Byte(static_cast<unsigned>(kind))
        .Send();
    WIN_SyncWithScreen();
}

void WIN_ActivateWindow(const WinRecord &window) {
    WIN_RequestWindowState(window, 4);
}

void WIN_SendWindowReply(const WinRecord &window, int a, int b, int n) {
    Request r;
    r.Byte('/').Byte(static_cast<unsigned>(window.windowNumber)).Byte(static_cast<unsigned>(5 + n));
    for (int v : {a, b}) {
        if (v >= 0 && v <= 254)
            r.Byte(static_cast<unsigned>(v));
        else
            r.Byte(0xFF).U16(static_cast<unsigned>(v) & 0xFFFF);
    }
    r.Send();
}

void WIN_SendHelpTopic(const char *topic, const char *text) {
    Request().Byte('H').Text(topic).Text(text).Send();
}

void WIN_SendNote(const char *text) {
    Request().Byte('N').Text(text).Byte(0x0D).Send();
}

void WIN_SendLayoutDone() {
    Request().Byte('&').Send();
}

void WIN_FlushScreen() {
    Request().Byte('U').Send();
    if (g.open)
        return;
    // Taking the block waits until the driver has drawn the previous one.
    if (g.io.open())
        g.io.release();
}

void WIN_SendHostReady() {
    Request().Byte('V').Send();
}

void WIN_SendItemHelpRequest() {
    Request().Byte('9').Send();
}

void WIN_SendCommandWindowContext(std::uint32_t value) {
    Request().Byte(':').U32(value).Send();
}

void WIN_SendTabSize(int size) {
    Request().Byte('@').Byte(static_cast<unsigned>(size)).Send();
}

void WIN_SendScreenSettingRequest(const char *text) {
    Request().Byte('W').Text(text).Send();
}

void WIN_SendWindowFlag(const WinRecord &window, int mode, std::uint32_t periodMs) {
    Request()
        .Byte(0x09)
        .Byte(static_cast<unsigned>(window.windowNumber))
        .Byte(static_cast<unsigned>(mode))
        .U32(periodMs)
        .Send();
}

void WIN_SendInputDone(const WinRecord &window) {
    Request().Byte(')').Byte(static_cast<unsigned>(window.windowNumber)).Byte(0).Send();
}

void WIN_SendInkeyRequest() {
    Request().Byte('<').Byte('*').Send();
}

void WIN_SendAreaCursor(const WinRecord &window, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    Request()
        .Byte('<')
        .Byte(')')
        .Byte(static_cast<unsigned>(window.windowNumber))
        .Byte(1)
        .Byte(b)
        .Byte(c)
        .Byte(d)
        .Byte(0)
        .Send();
}

void WIN_SendCommandLineState(int flags, const char *prompt, const char *text, int cursor) {
    Request r;
    r.Byte('$').Byte(static_cast<unsigned>(flags) & 0x0F);
    if (flags & 1)
        r.Text(prompt);
    if (flags & 2)
        r.Text(text, WIN_COMMAND_TEXT_LIMIT);
    if (flags & 4)
        r.U16(static_cast<unsigned>(cursor) & 0xFFFF);
    r.Send();
}

void WIN_SendFramePosition(int x, int y, int width, int height, int flags, int colour) {
    Request r;
    r.Byte(0x11);
    if (flags & 0x40)
        r.Num(width);
    else
        r.Byte(0);
    if (flags & 0x80)
        r.Num(height);
    else
        r.Byte(0);
    r.U16(static_cast<unsigned>(x) & 0xFFFF).U16(static_cast<unsigned>(y) & 0xFFFF);
    r.Byte(static_cast<unsigned>(flags)).Byte(static_cast<unsigned>(colour)).Byte(0x0D).Send();
}

void WIN_SendDrag(int windowNumber, int kind, const char *text) {
    Request()
        .Byte('3')
        .Byte(static_cast<unsigned>(kind))
        .Byte(static_cast<unsigned>(windowNumber))
        .Text(text, kDragTextLimit)
        .Send();
}

void WIN_ShowWindowHint(WinRecord &window, const char *text, int kind) {
    if (kind < 1 || kind > 4)
        return;
    window.hintKind = kind;
    window.hintPending = 1;
    window.hintStart = HOST_MillisecondsSinceStart();
    g.messageValid = false;
    const unsigned code = kind <= 2 ? 8 : kind == 3 ? 9 : 10;
    Request()
        .Byte('T')
        .Byte(static_cast<unsigned>(window.windowNumber))
        .Byte(code)
        .Text(text)
        .Byte(0x0D)
        .Send();
}

int WIN_MessageBox(const char *title, const char *text, int kind, void (*answer)(int value)) {
    if (kind < 3 || kind > 12)
        return 0;
    if (kind == 8 || kind == 10 || kind == 11)
        return 1;
    g.answer = answer;
    Request().Byte(0x16).Byte(static_cast<unsigned>(kind)).Text(text).Text(title).Send();
    return 0;
}

void WIN_AnswerMessageBox(int value) {
    auto answer = g.answer;
    g.answer = nullptr;
    if (answer)
        answer(value);
}

bool WIN_FileDialog(const char *path, int fileType, const char *title, int kind,
                    void (*answer)(const char *name)) {
    if (kind != WIN_CHOOSER_OPEN && kind != WIN_CHOOSER_OPEN_VARIANT && kind != WIN_CHOOSER_SAVE &&
        kind != WIN_CHOOSER_BROWSE)
        return false;
    const WinChooserPath where = WIN_ResolveChooserPath(path, true);
    const WinFileFilters filters = WIN_BuildFileFilters(where.name, fileType);
    g.nameAnswer = answer;
    Request r;
    r.Byte(0x16).Byte(static_cast<unsigned>(kind)).Byte(4).Byte(static_cast<unsigned>(filters.defaultFilter));
    r.Text(title).Text(where.directory.c_str());
    for (int i = 0; i < 4; ++i)
        r.Text(filters.names[i].c_str()).Text(filters.patterns[i].c_str());
    r.Send();
    return true;
}

void WIN_DirectoryDialog(const char *path, const char *title, void (*answer)(const char *name)) {
    const WinChooserPath where = WIN_ResolveChooserPath(path, false);
    g.nameAnswer = answer;
    Request().Byte(0x16).Byte(WIN_CHOOSER_DIRECTORY).Text(title).Text(where.directory.c_str()).Send();
}

void WIN_SaveDialog(const char *path, const char *title, std::uint32_t value, void (*answer)(int value)) {
    const WinChooserPath where = WIN_ResolveChooserPath(path, true);
    std::string resolved = where.directory;
    if (!where.name.empty()) {
        if (resolved.empty() || resolved.back() != '/')
            resolved += '/';
        resolved += where.name;
    }
    g.answer = answer;
    Request()
        .Byte(0x16)
        .Byte(WIN_CHOOSER_SAVE_DATA)
        .Text(resolved.c_str())
        .Text(title)
        .Byte(where.wildcard ? 1 : 0)
        .U32(value)
        .Send();
}

bool WIN_AnswerFileDialog(const char *name) {
    auto answer = g.nameAnswer;
    g.nameAnswer = nullptr;
    if (!answer)
        return false;
    answer(name ? name : "");
    return true;
}

int WIN_DisplayOverflowCount() {
    return g.overflows;
}

void WIN_ResetDisplayList() {
    const WinDisplayBlockIo io = g.io;
    if (g.open)
        g.io.release();
    g = ListState{};
    g.io = io;
}

QVX_REGISTER_RESET(WIN_ResetDisplayList, QVX_RESET_WINDOWS)
