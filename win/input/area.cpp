// The AREA table, the rings of lines and their writers and readers. The commands, script functions
// and windows of the AREAs are in areacmds.cpp.
#include "win/input/area.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/pipe.h"
#include "host/file/textfile.h"
#include "host/messages.h"
#include "host/screenlink.h"
#include "host/utf8.h"
#include "host/zrtl/resetreg.h"
#include "win/input/areaimpl.h"
#include "win/message.h"
#include "win/output/cells.h"
#include "win/output/sink.h"

// The line fan-out of the file layer (host/file/areaout.h). That header has its own spelling of the
// display cell, with the same layout; it is declared here so that one translation unit does not
// see both spellings.
void AREA_WriteOutputs(int area, const WinCell *cells, std::size_t count, bool completeLine);

namespace {

constexpr int kTextCells = 4095;
constexpr std::size_t kPrintfBuffer = 4200;
constexpr std::int64_t kUnitsPerMs = 12800000;
constexpr std::uint32_t kGlyphSeparator = 5;
constexpr WinCell kBlank{32, 0};

AreaModule g;

bool Valid(int area) {
    // AREA 0 exists from the first use on, whoever writes first during start-up.
    if (!g.started)
        AREA_ResetAll();
    return area >= 0 && area < AREA_COUNT && g.records[area].inUse;
}

std::int64_t Now() {
    // One common origin for every stamp (the program start); 0 means "never written".
    const auto us = static_cast<std::int64_t>(HOST_GetTimeMicroseconds());
    return std::max<std::int64_t>(us * (kUnitsPerMs / 1000), 1);
}

std::uint32_t MapAttribute(std::uint32_t attribute) {
    attribute = (attribute & ~0x100u) | AREA_CELL_BIT;
    if ((attribute & 0x1FD00u) == 0x8D00u)
        attribute += 0x1400u;
    else if ((attribute & 0x1FF00u) == 0x8900u)
        attribute += 0x800u;
    else if ((attribute & 0x1F000u) == 0x8000u)
        attribute |= 0x1000u;
    return attribute;
}

std::uint32_t AcceptedAttribute(std::uint32_t attribute) {
    attribute &= ~0x100u;
    if (attribute == 0x9000u || attribute == 0x9200u || attribute == 0x9600u || attribute == 0xA000u ||
        (attribute >= 0x13000u && attribute <= 0x14E00u))
        return attribute;
    return AREA_ATTR_NORMAL;
}

WinCell *Slot(AreaRecord &r, int slot) {
    return r.cells.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(r.columns);
}

int NewestSlot(const AreaRecord &r) {
    return (r.ringStart + r.lines - 1) % r.lines;
}

// Lines are thousands of cells wide and every new line of output blanks one: copying the blanks
// in doubling blocks lets the library's block moves do it, several times faster than a cell loop.
void BlankSlot(AreaRecord &r, int slot) {
    WinCell *line = Slot(r, slot);
    const std::size_t count = static_cast<std::size_t>(std::max(r.columns, 0));
    if (count == 0)
        return;
    line[0] = kBlank;
    for (std::size_t done = 1; done < count;) {
        const std::size_t chunk = std::min(done, count - done);
        std::memcpy(line + done, line, chunk * sizeof(WinCell));
        done += chunk;
    }
}

// Copies at most the line's width; a wide character cut at the end becomes blanks.
void CopyIntoSlot(AreaRecord &r, int slot, int at, const WinCell *cells, int count) {
    WinCell *line = Slot(r, slot);
    const int n = std::clamp(std::min(count, r.columns - at), 0, r.columns);
    for (int i = 0; i < n; ++i)
        line[at + i] = {cells[i].code, MapAttribute(cells[i].attribute)};
    if (n < count && n > 0 && cells[n].code == WIN_CELL_CONTINUATION) {
        int k = at + n - 1;
        while (k > at && line[k].code == WIN_CELL_CONTINUATION)
            line[k--] = kBlank;
        line[k] = kBlank;
    }
}

void WriteDeferredFirst(int area) {
    // Queued messages come first, so that AREA 0 keeps the order of events.
    if (area == 0)
        HOST_FlushMessageQueue(1);
}

// Cells as text for the console copy and the loggers: tails of wide characters are skipped.
std::vector<WinCell> Printable(const WinCell *cells, int count) {
    std::vector<WinCell> out;
    out.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        if (cells[i].code == WIN_CELL_CONTINUATION)
            continue;
        WinCell c = cells[i];
        if (c.code == kGlyphSeparator)
            c.code = '-';
        else if (c.code < 32)
            c.code = ' ';
        out.push_back(c);
    }
    return out;
}

std::string CellText(const WinCell *cells, int count) {
    std::string text;
    for (const WinCell &c : Printable(cells, count))
        HOST_AppendUtf8(text, c.code);
    return text;
}

bool ConsoleCopy(int area) {
    return area == 0 && (HOST_IsScreenOff() || g.consoleCopy);
}

void ToOutputs(int area, const WinCell *cells, int count, bool completeLine, bool console = true) {
    AreaRecord &r = g.records[area];
    if (r.out.logFile || r.out.pipe || (r.out.flags & (AREA_OUT_STDOUT | AREA_OUT_STDERR))) {
        const std::vector<WinCell> text = Printable(cells, count);
        AREA_WriteOutputs(area, text.data(), text.size(), completeLine);
    }
    // Without a screen the console shows AREA 0, errors on the standard error stream.
    if (console && completeLine && ConsoleCopy(area))
        AREA_WriteConsole(CellText(cells, count).c_str(), g.errorLine ? 1 : 0);
}

void ToLoggers(const WinCell *cells, int count) {
    (void)cells;
    (void)count;
    // The diagnostic loggers other than logger 0 do not exist on this host.
}

void AdvanceRing(AreaRecord &r) {
    const bool wasFull = r.validLines >= r.lines;
    r.ringStart = (r.ringStart + 1) % r.lines;
    if (r.validLines < r.lines)
        ++r.validLines;
    if (wasFull)
        AREA_NoteOldestLineDropped(static_cast<int>(&r - g.records));
}

// Converts UTF-8 into cells: an invalid sequence gives "?", control characters are shown as "?"
// too (a raw control code would be taken for a glyph); a wide character fills its cells.
int TextToCells(const char *text, std::size_t length, std::uint32_t attribute, WinCell *cells, int max) {
    int n = 0;
    std::size_t at = 0;
    while (at < length && n < max) {
        std::uint32_t code = 0;
        int width = 1;
        const int used = WIN_DecodeUtf8(text + at, length - at, &code, &width);
        if (used <= 0)
            break;
        at += static_cast<std::size_t>(used);
        if (code == '\t')
            code = ' ';
        else if (code < 32 || code == 0x7F || (code >= 0x80 && code < 0xA0))
            code = '?';
        width = std::max(width, 1);
        if (width > 1 && n + width > max - 1) {
            while (n < max)
                cells[n++] = kBlank;
            break;
        }
        cells[n++] = {code, attribute};
        for (int i = 1; i < width && n < max; ++i)
            cells[n++] = {WIN_CELL_CONTINUATION, attribute};
    }
    return n;
}

} // namespace

AreaModule &AREA_Module() {
    return g;
}

AreaRecord *AREA_Record(int area) {
    return Valid(area) ? &g.records[area] : nullptr;
}

// ---- Writing ----

void AREA_WriteLine(int area, const WinCell *cells, int count) {
    if (!Valid(area))
        return;
    AreaRecord &r = g.records[area];
    r.changed = true;
    WriteDeferredFirst(area);
    count = std::max(count, 0);
    if (!cells)
        count = 0;
    AdvanceRing(r);
    const int slot = NewestSlot(r);
    BlankSlot(r, slot);
    CopyIntoSlot(r, slot, 0, cells, count);
    r.lineDone = true;
    r.column = 0;
    r.currentLine = r.lines - 1;
    r.stamps[static_cast<std::size_t>(slot)] = Now();
    ToOutputs(area, cells, count, true);
    ToLoggers(cells, count);
}

void AREA_WriteTextLine(int area, const char *text, std::uint32_t attribute) {
    if (!Valid(area))
        return;
    attribute = AcceptedAttribute(attribute);
    if (!text)
        text = "";
    const std::size_t length = std::strlen(text);
    // The ring keeps the AREA's width; the outputs get the whole line, so the cells hold all of it.
    std::vector<WinCell> cells;
    // A line feed inside a message begins a further line.
    std::size_t start = 0;
    do {
        const void *lf = length > start ? std::memchr(text + start, '\n', length - start) : nullptr;
        const std::size_t stop = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - text) : length;
        const std::size_t most = std::max<std::size_t>(2 * (stop - start), kTextCells);
        cells.resize(std::min<std::size_t>(most, 0x7FFFFFF0));
        const int n =
            TextToCells(text + start, stop - start, attribute, cells.data(), static_cast<int>(cells.size()));
        AREA_WriteLine(area, cells.data(), n);
        start = stop + 1;
    } while (start < length);
}

void AREA_Print(int area, const char *text) {
    AREA_WriteTextLine(area, text, AREA_ATTR_NORMAL);
}

void AREA_Printf(int area, const char *format, ...) {
    char buffer[kPrintfBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    AREA_Print(area, buffer);
}

void AREA_PrintSelected(const char *text) {
    AREA_Print(Valid(g.diagnostic) ? g.diagnostic : 0, text);
}

void AREA_WriteErrorLine(int area, const char *text, std::size_t length) {
    const std::string line(text ? text : "", text ? length : 0);
    g.errorLine = true;
    try {
        AREA_Print(area, line.c_str());
    } catch (...) {
        g.errorLine = false;
        throw;
    }
    g.errorLine = false;
}

static void Extend(int area, const WinCell *cells, int count, bool endLine) {
    AreaRecord &r = g.records[area];
    if (r.lineDone || r.validLines == 0)
        AREA_NewLine(area);
    const int slot = (r.currentLine + r.ringStart) % r.lines;
    const int at = std::clamp(r.column, 0, r.columns);
    CopyIntoSlot(r, slot, at, cells, count);
    r.changed = true;
    if (r.stamps[static_cast<std::size_t>(slot)] == 0)
        r.stamps[static_cast<std::size_t>(slot)] = Now();
    ToOutputs(area, cells, count, false);
    ToLoggers(cells, count);
    // The console cannot take a line in pieces: it gets the whole line when it ends.
    if (ConsoleCopy(area))
        r.consoleLine += CellText(cells, count);
    if (endLine) {
        ToOutputs(area, nullptr, 0, true, false);
        if (ConsoleCopy(area))
            AREA_WriteConsole(r.consoleLine.c_str(), 0);
        r.consoleLine.clear();
        r.lineDone = true;
        r.column = 0;
    } else {
        r.column = std::min(at + count, r.columns);
    }
}

void AREA_AppendText(int area, const char *text, int length, bool endLine) {
    if (!Valid(area))
        return;
    length = text ? std::max(length, 0) : 0;
    std::vector<WinCell> cells(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        cells[static_cast<std::size_t>(i)] = {byte < 32 || byte == 0x7F ? std::uint32_t{'?'} : byte,
                                              AREA_ATTR_NORMAL};
    }
    Extend(area, cells.data(), length, endLine);
}

void AREA_AppendUtf8Text(int area, const char *text, int length, bool endLine) {
    if (!Valid(area))
        return;
    length = text ? std::max(length, 0) : 0;
    AreaRecord &r = g.records[area];
    std::vector<WinCell> cells(static_cast<std::size_t>(r.columns));
    const int room = std::max(r.columns - (r.lineDone ? 0 : r.column), 0);
    const int n = TextToCells(text ? text : "", static_cast<std::size_t>(length), AREA_ATTR_NORMAL,
                              cells.data(), std::max(room, 1));
    Extend(area, cells.data(), std::min(n, room), endLine);
}

void AREA_NewLine(int area) {
    if (!Valid(area))
        return;
    AreaRecord &r = g.records[area];
    WriteDeferredFirst(area);
    r.changed = true;
    r.lineDone = false;
    r.column = 0;
    ++r.currentLine;
    if (r.validLines < r.lines)
        ++r.validLines;
    if (r.currentLine >= r.lines) {
        r.ringStart = (r.ringStart + 1) % r.lines;
        AREA_NoteOldestLineDropped(area);
        r.currentLine = r.lines - 1;
    }
    const int slot = (r.currentLine + r.ringStart) % r.lines;
    BlankSlot(r, slot);
    r.stamps[static_cast<std::size_t>(slot)] = Now();
}

int AREA_BeginLineOutput(int area) {
    if (!Valid(area))
        return 0;
    AreaRecord &r = g.records[area];
    const int slot = (r.currentLine + r.ringStart) % r.lines;
    r.stamps[static_cast<std::size_t>(slot)] = Now();
    WIN_SetOutputToCells(Slot(r, slot), r.columns);
    WinSinkState &sink = WIN_Sink();
    sink.attribute = WIN_MakeAttribute(AREA_ATTR_NORMAL | AREA_CELL_BIT);
    sink.ops->SetCursor(r.column, 0);
    return r.column;
}

void AREA_TakeColumnFromSink(int area) {
    if (!Valid(area))
        return;
    AreaRecord &r = g.records[area];
    r.column = std::clamp(WIN_Sink().cursorColumn, 0, r.columns);
}

void AREA_HomeCursor(int area) {
    if (!Valid(area))
        return;
    AreaRecord &r = g.records[area];
    r.column = 0;
    r.currentLine = 0;
    r.validLines = r.lines;
    r.changed = true;
}

void AREA_FlushLineToOutputs(int area) {
    if (!Valid(area))
        return;
    AreaRecord &r = g.records[area];
    const int slot = (r.currentLine + r.ringStart) % r.lines;
    const WinCell *line = Slot(r, slot);
    int n = 0;
    while (n < r.columns && line[n].attribute >= 0x10000u)
        ++n;
    ToOutputs(area, line, n, true);
}

void AREA_ContinueLine(int area) {
    if (!Valid(area))
        return;
    AreaRecord &r = g.records[area];
    if (r.lineDone || r.validLines == 0) {
        AREA_NewLine(area);
        return;
    }
    r.changed = true;
    WriteDeferredFirst(area);
    // The extended line replaces its earlier copy in the file.
    if (r.out.logFile) {
        int moved = 0;
        FILE_SeekLines(r.out.logFile, -1, &moved);
    }
}

// PutString: PutChars counts columns, and a run of multi-byte characters is longer in bytes.
static void SinkRun(const std::string &run) {
    if (!run.empty())
        WIN_Sink().ops->PutString(run.c_str());
}

// flushLines: every line the text finishes goes to the outputs (else only the caller sends the
// last one).
static void WriteToSink(int area, const char *text, const unsigned char *table, bool flushLines) {
    AreaRecord &r = g.records[area];
    r.changed = true;
    std::string run;
    for (const char *p = text;; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == 0 || byte == '\n') {
            SinkRun(run);
            run.clear();
            AREA_TakeColumnFromSink(area);
            if (byte == 0)
                break;
            if (flushLines)
                AREA_FlushLineToOutputs(area);
            AREA_NewLine(area);
            AREA_BeginLineOutput(area);
            continue;
        }
        run += static_cast<char>(table ? table[byte] : byte);
    }
}

void AREA_WriteTextToSink(int area, const char *text, const unsigned char *table) {
    if (!Valid(area) || !text)
        return;
    WriteToSink(area, text, table, false);
}

void AREA_WriteText(const char *text, const unsigned char *table, bool newLine) {
    const int area = g.selected;
    if (!Valid(area))
        return;
    AreaRecord &r = g.records[area];
    if (newLine || r.lineDone)
        AREA_NewLine(area);
    else
        AREA_ContinueLine(area);
    AREA_BeginLineOutput(area);
    if (text)
        WriteToSink(area, text, table, true);
    WIN_SetOutputToCells(nullptr, 0);
    AREA_FlushLineToOutputs(area);
}

void AREA_WriteSeparator(int area) {
    if (!Valid(area))
        return;
    std::vector<WinCell> cells(static_cast<std::size_t>(g.records[area].columns),
                               WinCell{kGlyphSeparator, AREA_ATTR_NORMAL});
    AREA_WriteLine(area, cells.data(), static_cast<int>(cells.size()));
}

void AREA_SetInputText(int area, const char *text) {
    if (!Valid(area))
        return;
    AREA_BeginLineOutput(area);
    WIN_Sink().ops->PutString(text ? text : "");
    AREA_TakeColumnFromSink(area);
    WIN_SetOutputToCells(nullptr, 0);
    g.records[area].changed = true;
}

// ---- Reading ----

int AREA_GetLineText(int area, int n, char *buffer, int size) {
    if (!Valid(area) || !buffer || size <= 0)
        return -1;
    AreaRecord &r = g.records[area];
    if (n > r.lines || n <= -r.lines)
        return -1;
    const int slot = ((r.lines + r.ringStart + n - 1) % r.lines + r.lines) % r.lines;
    const WinCell *line = Slot(r, slot);
    // The byte limit below keeps room for the terminator; every cell of a full line is converted.
    const int cells = std::min(size - 1, r.columns);
    int out = 0;
    for (int i = 0; i < cells; ++i) {
        const WinCell &c = line[i];
        if (c.attribute < 0x10000u)
            break;
        if (c.code == WIN_CELL_CONTINUATION)
            continue;
        const std::string bytes = CellText(&c, 1);
        if (out + static_cast<int>(bytes.size()) > size - 1)
            break;
        std::memcpy(buffer + out, bytes.data(), bytes.size());
        out += static_cast<int>(bytes.size());
    }
    buffer[out] = '\0';
    return out;
}

int AREA_GetCurrentLine(int area, char *buffer, int size) {
    if (!Valid(area))
        return -1;
    const AreaRecord &r = g.records[area];
    return AREA_GetLineText(area, r.currentLine + 1, buffer, size);
}

const char *AREA_GetName(int area) {
    return Valid(area) ? g.records[area].name : "";
}

int AREA_FindByName(const char *name) {
    Valid(0);
    if (!name)
        return -1;
    for (int i = 0; i < AREA_COUNT; ++i)
        if (g.records[i].inUse && std::strcmp(g.records[i].name, name) == 0)
            return i;
    return -1;
}

int AREA_GetColumns(int area) {
    return Valid(area) ? g.records[area].columns : 0;
}
int AREA_GetLines(int area) {
    return Valid(area) ? g.records[area].lines : 0;
}
int AREA_GetValidLines(int area) {
    return Valid(area) ? g.records[area].validLines : 0;
}
bool AREA_InUse(int area) {
    return Valid(area);
}
int AREA_Count() {
    Valid(0);
    return g.count;
}
int AREA_Selected() {
    Valid(0);
    return g.selected;
}
void AREA_SetSelected(int area) {
    if (Valid(area))
        g.selected = area;
}
int AREA_DiagnosticArea() {
    return g.diagnostic;
}
void AREA_SetDiagnosticArea(int area) {
    if (Valid(area))
        g.diagnostic = area;
}
int AREA_LogArea() {
    return g.logArea;
}
void AREA_SetLogArea(int area) {
    g.logArea = area;
}

void AREA_SortList() {
    std::stable_sort(std::begin(g.order), std::end(g.order), [](int a, int b) {
        const AreaRecord &x = g.records[a], &y = g.records[b];
        if (x.inUse != y.inUse)
            return x.inUse;
        const int c = strcasecmp(x.name, y.name);
        if (c != 0)
            return c < 0;
        return std::strcmp(x.name, y.name) < 0;
    });
}

int AREA_SortedAt(int i) {
    Valid(0);
    if (i < 0 || i >= AREA_COUNT || !g.records[g.order[i]].inUse)
        return -1;
    return g.order[i];
}

std::size_t AREA_LineCount(int area) {
    return static_cast<std::size_t>(AREA_GetValidLines(area));
}

const char *AREA_Line(int area, std::size_t index) {
    g.lineText.clear();
    if (!Valid(area) || index >= static_cast<std::size_t>(g.records[area].validLines))
        return "";
    const AreaRecord &r = g.records[area];
    // Content line L (0 = oldest valid) is line lines - validLines + L + 1 from the top.
    const int n = r.lines - r.validLines + static_cast<int>(index) + 1;
    std::vector<char> buffer(static_cast<std::size_t>(r.columns) * 4 + 8);
    AREA_GetLineText(area, n == r.lines ? 0 : n, buffer.data(), static_cast<int>(buffer.size()));
    g.lineText = buffer.data();
    return g.lineText.c_str();
}

// ---- Management ----

static void NameFree(int area, int number) {
    std::snprintf(g.records[area].name, sizeof g.records[area].name, "A%03i", number);
}

int AREA_Allocate(int columns, int lines) {
    Valid(0);
    if (g.count >= AREA_COUNT)
        WIN_ThrowError("#win_tmareas");
    int area = -1;
    for (int i = 0; i < AREA_COUNT && area < 0; ++i)
        if (!g.records[g.order[i]].inUse)
            area = g.order[i];
    if (area < 0)
        WIN_ThrowError("#win_tmareas");
    AreaRecord &r = g.records[area];
    r = AreaRecord{};
    r.inUse = true;
    r.columns = std::clamp(columns, AREA_MIN_COLUMNS, AREA_MAX_COLUMNS);
    r.lines = std::clamp(lines, AREA_MIN_LINES, AREA_MAX_LINES);
    r.cells.assign(static_cast<std::size_t>(r.columns) * static_cast<std::size_t>(r.lines), kBlank);
    r.stamps.assign(static_cast<std::size_t>(r.lines), 0);
    if (g.nameCounter < 999) {
        NameFree(area, g.nameCounter++);
    } else {
        // The counter is used up: the first of 999, 1, 2, ..., 998, 0 that no AREA carries.
        for (int k = 0; k < 1000; ++k) {
            char name[8];
            std::snprintf(name, sizeof name, "A%03i", k == 0 ? 999 : (999 + k) % 999);
            if (AREA_FindByName(name) < 0) {
                std::snprintf(r.name, sizeof r.name, "%s", name);
                break;
            }
        }
    }
    ++g.count;
    AREA_Clear(area);
    AREA_SortList();
    return area;
}

void AREA_Resize(int area, int columns, int lines) {
    if (!Valid(area))
        return;
    AreaRecord &r = g.records[area];
    r.columns = std::clamp(columns, AREA_MIN_COLUMNS, AREA_MAX_COLUMNS);
    r.lines = std::clamp(lines, AREA_MIN_LINES, AREA_MAX_LINES);
    r.cells.assign(static_cast<std::size_t>(r.columns) * static_cast<std::size_t>(r.lines), kBlank);
    r.stamps.assign(static_cast<std::size_t>(r.lines), 0);
    AREA_Clear(area);
}

void AREA_Clear(int area) {
    if (!Valid(area))
        return;
    AreaRecord &r = g.records[area];
    std::fill(r.cells.begin(), r.cells.end(), kBlank);
    std::fill(r.stamps.begin(), r.stamps.end(), 0);
    r.changed = true;
    r.lineDone = false;
    r.currentLine = r.lines - 1;
    r.ringStart = r.column = r.validLines = 0;
    AREA_ResetWindowsOf(area);
}

AreaOutputs *AREA_GetOutputs(int area) {
    return area >= 0 && area < AREA_COUNT ? &g.records[area].out : nullptr;
}

const char *AREA_GetOutputName(int area) {
    if (!Valid(area) || !g.records[area].hasOutputName)
        return nullptr;
    return g.records[area].outputName.c_str();
}

void AREA_CloseOutputs(int area) {
    AreaOutputs *out = AREA_GetOutputs(area);
    if (!out)
        return;
    AreaRecord &r = g.records[area];
    FileObject *log = out->logFile;
    FilePipe *pipe = out->pipe;
    if (log || pipe)
        AREA_BroadcastFlush();
    out->logFile = nullptr;
    out->pipe = nullptr;
    out->flags = 0;
    r.outputName.clear();
    r.hasOutputName = false;
    // Closing also follows a failed write: it shows its own failure and never unwinds.
    if (log) {
        log->flags &= ~FILE_OPEN_MASK;
        if (FILE_Close(log) != 0)
            HOST_ShowInfoMessage(FILE_GetLastError().identifier);
    }
    if (pipe && FILE_ClosePipe(pipe) != 0)
        HOST_ShowInfoMessage(FILE_GetLastError().identifier);
}

void AREA_Free(int area) {
    if (area <= 0 || area >= AREA_COUNT || !g.records[area].inUse)
        return;
    AREA_CloseWindowsOf(area);
    AREA_CloseOutputs(area);
    g.records[area] = AreaRecord{};
    --g.count;
    AREA_SortList();
}

void AREA_ResetAll() {
    g.started = true;
    for (int i = 0; i < AREA_COUNT; ++i) {
        if (i > 0)
            AREA_CloseWindowsOf(i);
        AREA_CloseOutputs(i);
        g.records[i] = AreaRecord{};
        g.order[i] = i;
    }
    g.count = 0;
    g.nameCounter = 0;
    g.selected = 0;
    g.diagnostic = 0;
    if (g.logArea != 0)
        g.logArea = -1;
    const int lines = g.initialLines > 0 ? g.initialLines : AREA_DEFAULT_LINES;
    AREA_Allocate(AREA_ScreenColumns() - 2, lines);
}

void AREA_WriteConsole(const char *text, int stream) {
    std::FILE *out = stream == 1 ? stderr : stdout;
    std::fputs(text ? text : "", out);
    std::fputc('\n', out);
    // Standard output and standard error often go to one terminal or log: keep their order.
    std::fflush(out);
}

void AREA_SetDefaultLines(int lines) {
    if (lines < AREA_MIN_LINES || lines > AREA_MAX_LINES)
        return;
    g.initialLines = lines;
    // Before anything was written AREA 0 can take the size at once.
    if (Valid(0) && g.records[0].validLines == 0 && g.records[0].lines != lines)
        AREA_Resize(0, g.records[0].columns, lines);
}

void AREA_SetConsoleCopy(bool on) {
    g.consoleCopy = on;
}

void AREA_ResetModule() {
    AREA_ResetCommands();
    AREA_CloseWindowsOf(0);
    for (int i = 0; i < AREA_COUNT; ++i)
        AREA_CloseOutputs(i);
    g = AreaModule{};
    AREA_ResetAll();
}

QVX_REGISTER_RESET(AREA_ResetModule, QVX_RESET_WINDOWS)
