#include "win/menu/iconedit.h"

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "host/file/fileargs.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/messages.h"
#include "win/displaylist.h"
#include "win/input/canvas.h"
#include "win/input/pointer.h"
#include "win/input/settings.h"
#include "win/marks.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kCreationFlags = 0x20D052F;
constexpr WinTag kTag = 0x424D5045; // "BMPE"
constexpr std::size_t kMaxLine = 1000;
constexpr std::size_t kContextSize = 510;
constexpr std::uint32_t kContextAttribute = 0x12800;
constexpr std::uint32_t kContextIconAttribute = 0x12A00;

struct Published {
    const void *source = nullptr;
    std::string fileName;
    std::int64_t offset = -1;
};

struct EditorState {
    IconPixels buffers[2]{};
    int bufferCount = 0;
    Published published;
    std::map<WinRecord *, std::unique_ptr<IconEditData>> windows;
};
EditorState g;

struct FoundIcon {
    std::int64_t start = 0, end = 0; // first character of the text, its closing "]" (or "]" line)
    bool multiLine = false;
    bool signature = false;
    std::size_t lineIndex = 0; // the line holding the text (the first row line of a multi-line icon)
};

struct FileLine {
    std::int64_t offset;
    std::string text; // without the line end
};

bool ReadWholeFile(const std::string &name, std::string &out) {
    FileObject *file = FILE_Open(name.c_str(), FILE_OPEN_READ);
    if (!file)
        return false;
    out.clear();
    char piece[kMaxLine];
    for (;;) {
        std::int64_t n = FILE_Read(file, piece, sizeof piece);
        if (n <= 0)
            break;
        out.append(piece, static_cast<std::size_t>(n));
    }
    FILE_Close(file);
    return true;
}

// Lines of at most 1000 characters, each with its start offset; a longer line continues as the next.
std::vector<FileLine> SplitLines(const std::string &content) {
    std::vector<FileLine> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        std::size_t next = end == std::string::npos ? content.size() : end + 1;
        std::size_t textEnd = end == std::string::npos ? content.size() : end;
        if (textEnd - pos > kMaxLine) {
            textEnd = pos + kMaxLine;
            next = textEnd;
        }
        std::string text = content.substr(pos, textEnd - pos);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        lines.push_back({static_cast<std::int64_t>(pos), std::move(text)});
        pos = next;
    }
    return lines;
}

char FirstNonBlank(const std::string &text) {
    for (char c : text)
        if (c != ' ' && c != '\t')
            return c;
    return 0;
}

bool IsRowCharacter(char c) {
    return c == ',' || (c >= '0' && c <= '9') || ICON_IsPixelCode(static_cast<unsigned char>(c)) >= 0;
}

// Every icon of the file in order.
std::vector<FoundIcon> FindIcons(const std::vector<FileLine> &lines, std::int64_t fileSize) {
    std::vector<FoundIcon> icons;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &text = lines[i].text;
        if (FirstNonBlank(text) == '[') {
            FoundIcon icon;
            icon.multiLine = true;
            icon.lineIndex = i + 1;
            icon.start = i + 1 < lines.size() ? lines[i + 1].offset : fileSize;
            icon.end = fileSize;
            std::size_t j = i + 1;
            for (; j < lines.size(); ++j)
                if (FirstNonBlank(lines[j].text) == ']') {
                    icon.end = lines[j].offset;
                    break;
                }
            icons.push_back(icon);
            i = j; // the rows and the "]" line belong to this icon
            continue;
        }
        std::size_t from = 0;
        for (;;) {
            std::size_t q = text.find("\"[", from);
            if (q == std::string::npos)
                break;
            std::size_t begin = q + 2;
            std::size_t close = text.find(']', begin);
            if (close == std::string::npos)
                break;
            bool signature = begin < close && text[begin] == '=';
            if (!signature && !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                           text.begin() + static_cast<std::ptrdiff_t>(close), IsRowCharacter))
                break;
            FoundIcon icon;
            icon.signature = signature;
            icon.lineIndex = i;
            icon.start = lines[i].offset + static_cast<std::int64_t>(begin);
            icon.end = lines[i].offset + static_cast<std::int64_t>(close);
            icons.push_back(icon);
            from = close + 1;
        }
    }
    return icons;
}

std::string ReplaceExtension(const std::string &name, const char *extension) {
    std::size_t slash = name.find_last_of('/');
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return name.substr(0, dot) + extension;
    return name + extension;
}

// Keeps the previous version of a file before it is replaced (SETUP.BAKfile).
bool RenameToBackup(const std::string &name) {
    std::string backup = ReplaceExtension(name, ".bak");
    if (FILE_IsFile(backup.c_str()) > 0)
        FILE_Delete(backup.c_str(), 0);
    return FILE_Rename(name.c_str(), backup.c_str(), 0) == 1;
}

bool WriteWholeFile(const std::string &name, const std::string &content) {
    FileObject *file = FILE_Open(name.c_str(), FILE_OPEN_WRITE | FILE_OPEN_CREATE | FILE_OPEN_TRUNCATE);
    if (!file)
        return false;
    bool ok = FILE_Write(file, content.data(), content.size()) == static_cast<std::int64_t>(content.size());
    ok = FILE_Close(file) == 0 && ok;
    return ok;
}

std::string RowsText(const IconPixels &icon, int runLength) {
    char out[16 * 17 + 1];
    ICON_EncodeRows(out, icon, runLength);
    return out;
}

void MarkChanged(IconEditData &data) {
    data.modified = true;
    data.redraw = true;
}

void SetPixel(IconEditData &data, int column, int line, char code) {
    data.pixels[static_cast<std::size_t>(line * 16 + column)] = code;
    MarkChanged(data);
}

void CursorRight(IconEditData &d) {
    if (++d.cursorColumn > 15) {
        d.cursorColumn = 0;
        d.cursorLine = (d.cursorLine + 1) % 16;
    }
}
void CursorLeft(IconEditData &d) {
    if (--d.cursorColumn < 0) {
        d.cursorColumn = 15;
        d.cursorLine = (d.cursorLine + 15) % 16;
    }
}
void CursorDown(IconEditData &d) {
    if (++d.cursorLine > 15) {
        d.cursorLine = 0;
        d.cursorColumn = (d.cursorColumn + 1) % 16;
    }
}
void CursorUp(IconEditData &d) {
    if (--d.cursorLine < 0) {
        d.cursorLine = 15;
        d.cursorColumn = (d.cursorColumn + 15) % 16;
    }
}

// The grid pixel under a content pixel position; false when outside the grid.
bool GridPixelAt(const IconEditData &d, int x, int y, int *column, int *line) {
    const IconEditLayout &l = d.layout;
    int gx = x - l.leftMargin - d.gridLine, gy = y - l.topMargin - d.gridLine;
    if (gx < 0 || gy < 0 || l.pitch <= 0)
        return false;
    int c = gx / l.pitch, r = gy / l.pitch;
    if (c > 15 || r > 15)
        return false;
    *column = c;
    *line = r;
    return true;
}

// The pixel code of the palette under a content pixel position; -1 outside the palette.
int PaletteCodeAt(const IconEditData &d, int x, int y) {
    if (d.cellWidth <= 0 || d.cellHeight <= 0 || x < 0 || y < 0)
        return -1;
    int column = x / d.cellWidth - d.layout.paletteColumn;
    int line = y / d.cellHeight - d.layout.paletteTop;
    if (column < 0 || line < 0)
        return -1;
    if (column <= 1 && line < 14)
        return ICON_PaletteRows[0][line];
    if (column >= 4 && column <= 5 && line < 14)
        return ICON_PaletteRows[1][line];
    if (column >= 8 && column <= 9) {
        if (line < 4)
            return ICON_PaletteRows[2][line];
        if (line >= 5 && line < 9)
            return ICON_PaletteRows[3][line - 5];
    }
    return -1;
}

void PaintCursor(IconEditData &d) {
    if (d.activePen < 0 || d.activePen > 2)
        return;
    char pen = d.pens[d.activePen];
    if (pen)
        SetPixel(d, d.cursorColumn, d.cursorLine, pen);
}

void SetTimer(WinRecord *window, IconEditData &d, bool on) {
    if (on) {
        d.state |= ICONED_STATE_TIMER | ICONED_STATE_FOCUS;
        if (window)
            WIN_SendWindowFlag(*window, 1, 330);
    } else {
        d.state &= ~(ICONED_STATE_TIMER | ICONED_STATE_FOCUS);
        if (window)
            WIN_SendWindowFlag(*window, 0, 0);
    }
}

void DrawBox(WinRecord *w, int x0, int y0, int size, std::uint32_t colour) {
    if (size > 0)
        WIN_CanvasFillRect(w, x0, y0, x0 + size - 1, y0 + size - 1, colour, false);
}

void DrawPixelBox(WinRecord *w, const IconEditData &d, int x0, int y0, int size, char code) {
    std::uint32_t colour = ICON_PixelColour(static_cast<unsigned char>(code));
    if (code == ' ' || ICON_IsPixelCode(static_cast<unsigned char>(code)) < 0) {
        int half = std::max(size / 2, 1);
        for (int q = 0; q < 4; ++q)
            WIN_CanvasFillRect(w, x0 + (q & 1) * half, y0 + (q >> 1) * half,
                               std::min(x0 + (q & 1) * half + half, x0 + size) - 1,
                               std::min(y0 + (q >> 1) * half + half, y0 + size) - 1,
                               (q == 0 || q == 3) ? d.checkerColour1 : d.checkerColour2, false);
        return;
    }
    DrawBox(w, x0, y0, size, colour & 0xFFFFFF);
    if (colour & ICON_COLOUR_SCHEME) { // scheme colours get a frame so they stand out of the background
        WIN_CanvasHLine(w, y0, x0, x0 + size - 1, d.gridColour, false);
        WIN_CanvasHLine(w, y0 + size - 1, x0, x0 + size - 1, d.gridColour, false);
        WIN_CanvasVLine(w, x0, y0, y0 + size - 1, d.gridColour, false);
        WIN_CanvasVLine(w, x0 + size - 1, y0, y0 + size - 1, d.gridColour, false);
    }
}

void PrintAt(int column, int line, const char *text, std::uint32_t attribute) {
    WinSinkState &s = WIN_Sink();
    s.attribute = WIN_MakeAttribute(attribute);
    s.ops->SetCursor(column, line);
    s.ops->PutString(text);
}

void Draw(WinRecord *w, IconEditData &d) {
    const IconEditLayout &l = d.layout;
    if (w->graphic && w->graphicBufferWidth > 0) {
        WIN_CanvasFillRect(w, 0, 0, w->graphicBufferWidth - 1, w->graphicBufferHeight - 1,
                           ICON_SystemColour(1) & 0xFFFFFF, false);
        WIN_CanvasFillRect(w, l.leftMargin, l.topMargin, l.leftMargin + l.gridWidth - 1,
                           l.topMargin + l.gridHeight - 1, d.gridColour, false);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                DrawPixelBox(w, d, l.leftMargin + d.gridLine + x * l.pitch,
                             l.topMargin + d.gridLine + y * l.pitch, l.box,
                             d.pixels[static_cast<std::size_t>(y * 16 + x)]);
        if (d.state & ICONED_STATE_CURSOR_SHOWN) {
            int x0 = l.leftMargin + d.cursorColumn * l.pitch, y0 = l.topMargin + d.cursorLine * l.pitch;
            int x1 = x0 + l.pitch, y1 = y0 + l.pitch;
            WIN_CanvasHLine(w, y0, x0, x1, 0xFF0000, false);
            WIN_CanvasHLine(w, y1, x0, x1, 0xFF0000, false);
            WIN_CanvasVLine(w, x0, y0, y1, 0xFF0000, false);
            WIN_CanvasVLine(w, x1, y0, y1, 0xFF0000, false);
        }
        // the icon at actual size, above the palette
        int ax = l.paletteColumn * d.cellWidth, ay = l.topMargin + 2 * d.gridLine;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                char code = d.pixels[static_cast<std::size_t>(y * 16 + x)];
                if (ICON_IsPixelCode(static_cast<unsigned char>(code)) > 0 && code != ' ')
                    WIN_CanvasSetPixel(w, ax + x, ay + y,
                                       ICON_PixelColour(static_cast<unsigned char>(code)) & 0xFFFFFF, false);
            }
        // palette boxes
        int box = std::max(d.cellHeight - 2, 1);
        auto paletteBox = [&](int column, int line, char code) {
            DrawPixelBox(w, d, (l.paletteColumn + column) * d.cellWidth,
                         (l.paletteTop + line) * d.cellHeight + 1, box, code);
        };
        for (int i = 0; i < 14; ++i) {
            paletteBox(0, i, ICON_PaletteRows[0][i]);
            paletteBox(4, i, ICON_PaletteRows[1][i]);
        }
        for (int i = 0; i < 4; ++i) {
            paletteBox(8, i, ICON_PaletteRows[2][i]);
            paletteBox(8, i + 5, ICON_PaletteRows[3][i]);
        }
    }
    WIN_SelectOutputArea(WIN_AREA_WHOLE);
    for (int i = 0; i < 14; ++i) {
        char t[2] = {ICON_PaletteRows[0][i], 0};
        PrintAt(l.paletteColumn + 2, l.paletteTop + i, t, kContextAttribute);
        t[0] = ICON_PaletteRows[1][i];
        PrintAt(l.paletteColumn + 6, l.paletteTop + i, t, kContextAttribute);
    }
    for (int i = 0; i < 4; ++i) {
        char t[2] = {ICON_PaletteRows[2][i], 0};
        PrintAt(l.paletteColumn + 10, l.paletteTop + i, t, kContextAttribute);
        PrintAt(l.paletteColumn + 10, l.paletteTop + 5 + i, ICON_SchemeNames[i], kContextAttribute);
    }
    static const char *const penNames[3] = {"Lft", "Ctr", "Rgt"};
    for (int i = 0; i < 3; ++i) {
        char t[16];
        std::snprintf(t, sizeof t, "%s %c", penNames[i], d.pens[i] ? d.pens[i] : '-');
        PrintAt(l.paletteColumn + 10 + 6 * i, l.paletteTop + 11, t, kContextAttribute);
    }
    PrintAt(l.paletteColumn + 10, l.paletteTop + 12, "Mousebutton", kContextAttribute);
    PrintAt(0, l.contextLine, "Icon:", kContextAttribute);
    for (int i = 0; i < 3; ++i)
        PrintAt(0, l.contextLine + 1 + i, d.context[i].c_str(),
                i == 1 ? kContextIconAttribute : kContextAttribute);
}

} // namespace

void ICONED_ApplyColours(IconEditData &d) {
    if (!d.schemeFlag) {
        d.gridColour = 0x6C6C78;
        d.checkerColour1 = 0xE0E0E8;
        d.checkerColour2 = 0xC0C0C8;
        return;
    }
    std::uint32_t fifth = ICON_SystemColour(4) & 0xFFFFFF;
    std::uint32_t grid = 0;
    for (int shift = 0; shift < 24; shift += 8)
        grid |= ((((fifth >> shift) & 0xFF) * 160 / 256) & 0xFF) << shift;
    d.gridColour = grid;
    d.checkerColour1 = ICON_SystemColour(5) & 0xFFFFFF;
    d.checkerColour2 = fifth;
}

void ICONED_Init(IconEditData &data, const std::string &fileName) {
    data = IconEditData{};
    data.fileName = fileName;
    data.pendingPosition = 0;
    data.pixels.fill(' ');
    ICONED_ApplyColours(data);
}

void ICONED_Load(IconEditData &d, int number, std::int64_t position) {
    std::string content;
    d.redraw = true;
    if (!ReadWholeFile(d.fileName, content)) {
        d.pixels.fill(' ');
        d.iconNumber = 0;
        d.loaded = true;
        d.modified = false;
        d.multiLine = false;
        d.textStart = d.textEnd = 0;
        d.fileSize = 0;
        for (auto &c : d.context)
            c.clear();
        return;
    }
    const auto fileSize = static_cast<std::int64_t>(content.size());
    const std::vector<FileLine> lines = SplitLines(content);
    const std::vector<FoundIcon> icons = FindIcons(lines, fileSize);
    const bool byNumber = position == INT64_MAX;
    int found = -1;
    for (std::size_t k = 0; k < icons.size(); ++k) {
        const FoundIcon &icon = icons[k];
        bool hit = byNumber ? static_cast<int>(k) + 1 == number
                            : (icon.multiLine ? icon.start : icon.end + 1) >= position;
        if (hit) {
            found = static_cast<int>(k);
            break;
        }
    }
    if (icons.empty()) {
        HOST_ErrorText("File contains no valid bitmap!");
        d.pixels.fill(0);
        d.iconNumber = 0;
        d.loaded = false;
        d.modified = false;
        d.fileSize = fileSize;
        return;
    }
    if (found < 0)
        return; // behind the last icon: keep what is shown
    const FoundIcon &icon = icons[static_cast<std::size_t>(found)];
    IconPixels pixels;
    pixels.fill(' ');
    bool sawCount = false;
    int format = ICONED_NATIVE;
    if (icon.multiLine) {
        int row = 0;
        for (std::size_t j = icon.lineIndex; j < lines.size() && lines[j].offset < icon.end; ++j)
            ICON_DecodeRowLine(pixels, row++, lines[j].text.c_str(), &sawCount);
    } else {
        std::string text = content.substr(static_cast<std::size_t>(icon.start),
                                          static_cast<std::size_t>(icon.end - icon.start));
        if (icon.signature) {
            format = ICONED_SIGNATURE;
            ICON_DecodeSignature(pixels, text.data() + 1);
        } else {
            ICON_DecodeRows(pixels, text.c_str(), 0, &sawCount);
        }
    }
    if (format != ICONED_SIGNATURE && sawCount)
        format = ICONED_RLE;
    d.pixels = pixels;
    d.format = format;
    d.multiLine = icon.multiLine;
    d.iconNumber = found + 1;
    d.textStart = icon.start;
    d.textEnd = icon.end;
    d.fileSize = fileSize;
    d.loaded = true;
    d.modified = false;
    for (int i = 0; i < 3; ++i) {
        std::ptrdiff_t index = static_cast<std::ptrdiff_t>(icon.lineIndex) - 1 + i;
        d.context[i] = index >= 0 && index < static_cast<std::ptrdiff_t>(lines.size())
                           ? lines[static_cast<std::size_t>(index)].text.substr(0, kContextSize)
                           : std::string();
    }
    if (byNumber)
        ICONED_PublishPosition(&d, d.fileName, icon.start);
}

std::string ICONED_EncodeText(const IconEditData &d) {
    if (d.format == ICONED_SIGNATURE) {
        char out[ICON_SIGNATURE_BUFFER];
        if (ICON_EncodeSignature(out, d.pixels) > 0)
            return out;
        return RowsText(d.pixels, 1);
    }
    return RowsText(d.pixels, d.format == ICONED_RLE ? 1 : 0);
}

int ICONED_Save(IconEditData &d) {
    std::string content;
    const bool exists = ReadWholeFile(d.fileName, content);
    if (exists && (static_cast<std::int64_t>(content.size()) != d.fileSize || d.textStart > d.textEnd ||
                   d.textEnd > static_cast<std::int64_t>(content.size()))) {
        // the offsets of the icon text no longer fit the file: writing would damage other text
        HOST_ErrorText("File changed since the icon was loaded!");
        return 0;
    }
    std::string text;
    if (d.multiLine) {
        const char *eol =
            exists && d.textStart >= 2 && content[static_cast<std::size_t>(d.textStart) - 2] == '\r' ? "\r\n"
                                                                                                     : "\n";
        int runLength = d.format == ICONED_NATIVE ? 0 : 1;
        for (int y = 0; y < 16; ++y) {
            IconPixels row;
            row.fill(' ');
            std::copy_n(d.pixels.begin() + y * 16, 16, row.begin());
            std::string line = RowsText(row, runLength);
            line = line.substr(0, line.find(','));
            text += line + eol;
        }
        if (!exists)
            text = std::string("[\n") + text + "]\n";
    } else {
        text = ICONED_EncodeText(d);
        if (!exists)
            text = "\"[" + text + "]\"\n";
    }
    std::string result;
    if (exists) {
        result = content.substr(0, static_cast<std::size_t>(d.textStart)) + text +
                 content.substr(static_cast<std::size_t>(d.textEnd));
    } else {
        result = text;
    }
    const std::string temporary = ReplaceExtension(d.fileName, ".$$$");
    if (!WriteWholeFile(temporary, result)) {
        FILE_Delete(temporary.c_str(), 0);
        HOST_ErrorPrintf("Cannot write %s", temporary.c_str());
        return 0;
    }
    if (exists) {
        // renames never replace a file: the old one goes to the backup or away first; the new text
        // stays in the temporary file until it has taken the name
        if (SETUP_BackupFilesEnabled() ? !RenameToBackup(d.fileName)
                                       : FILE_Delete(d.fileName.c_str(), 0) != 1) {
            HOST_ErrorPrintf("Cannot replace %s", d.fileName.c_str());
            return 0;
        }
    }
    if (FILE_Rename(temporary.c_str(), d.fileName.c_str(), 0) != 1) {
        HOST_ErrorPrintf("Cannot replace %s, the new text is in %s", d.fileName.c_str(), temporary.c_str());
        return 0;
    }
    d.modified = false;
    return 1;
}

void ICONED_Layout(IconEditData &d, int cw, int ch) {
    cw = std::max(cw, 1);
    ch = std::max(ch, 1);
    d.cellWidth = cw;
    d.cellHeight = ch;
    IconEditLayout &l = d.layout;
    l.box = ch + 2 * d.zoom;
    l.box -= l.box & 1;
    l.pitch = l.box + d.gridLine;
    l.gridWidth = d.gridLine + l.pitch * 16;
    l.gridHeight = d.gridLine + l.pitch * 16;
    l.leftMargin = 2 * cw;
    l.topMargin = ch;
    const int right = l.leftMargin + l.gridWidth - 1;
    l.lastGridColumn = right / cw;
    l.lastGridLine = (l.topMargin + d.gridLine + l.pitch * 16 - 1) / ch;
    l.paletteColumn = l.lastGridColumn + (right % cw ? 3 : 2);
    const int top = l.topMargin + 2 * d.gridLine + 16 + 2;
    l.paletteTop = top / ch + 1 + (top % ch > ch / 2 ? 1 : 0);
    l.contentWidth = l.paletteColumn + 25;
    const int bottom = l.topMargin + l.gridHeight - 1;
    const int u = bottom / ch + (bottom % ch ? 2 : 1);
    l.contentHeight = std::max(l.paletteTop + 15, u);
    l.contextLine = l.contentHeight + 1;
}

int ICONED_HandleEvent(WinRecord *window, IconEditData &d, int code, int x, int y) {
    switch (code) {
    case ICONED_EV_LEFT_DOWN:
    case ICONED_EV_CENTRE_DOWN:
    case ICONED_EV_RIGHT_DOWN: {
        const int pen = code == ICONED_EV_LEFT_DOWN ? 0 : code == ICONED_EV_CENTRE_DOWN ? 1 : 2;
        int column, line;
        if (GridPixelAt(d, x, y, &column, &line)) {
            d.cursorColumn = column;
            d.cursorLine = line;
            d.activePen = pen;
            PaintCursor(d);
            d.redraw = true;
            if (window)
                WIN_BeginMark(window);
        } else {
            int paletteCode = PaletteCodeAt(d, x, y);
            if (paletteCode >= 0) {
                d.pens[pen] = static_cast<char>(paletteCode);
                d.redraw = true;
            }
        }
        return 1;
    }
    case ICONED_EV_MOVE: {
        int column, line;
        if (d.activePen < 0 || !GridPixelAt(d, x, y, &column, &line))
            return 1;
        while (d.cursorColumn != column || d.cursorLine != line) {
            if (d.cursorColumn != column)
                d.cursorColumn += d.cursorColumn < column ? 1 : -1;
            else
                d.cursorLine += d.cursorLine < line ? 1 : -1;
            PaintCursor(d);
        }
        d.redraw = true;
        return 1;
    }
    case ICONED_EV_FOCUS_GAINED:
    case ICONED_EV_FOCUS_LOST:
        if (code == ICONED_EV_FOCUS_GAINED)
            d.state |= ICONED_STATE_FOCUS;
        else
            d.state &= ~(ICONED_STATE_FOCUS | ICONED_STATE_CURSOR_SHOWN);
        if (d.state & ICONED_STATE_CURSOR_MODE)
            d.redraw = true;
        return 1;
    case ICONED_EV_TIMER:
        if ((d.state & ICONED_STATE_CURSOR_MODE) && (d.state & ICONED_STATE_FOCUS)) {
            d.state ^= ICONED_STATE_CURSOR_SHOWN;
            d.redraw = true;
        }
        return 1;
    case ICONED_EV_COPY: {
        std::string text = "[" + ICONED_EncodeText(d) + "]";
        WIN_CopyTextToClipboard(text.c_str(), nullptr);
        if (window)
            WIN_StartMarkAll(window);
        return 1;
    }
    case ICONED_EV_RIGHT:
        CursorRight(d);
        d.redraw = true;
        return 1;
    case ICONED_EV_LEFT:
        CursorLeft(d);
        d.redraw = true;
        return 1;
    case ICONED_EV_DOWN:
        CursorDown(d);
        d.redraw = true;
        return 1;
    case ICONED_EV_UP:
        CursorUp(d);
        d.redraw = true;
        return 1;
    default:
        break;
    }
    if (code >= 256 && code <= 511) {
        int ch = code - 256;
        if (ICON_IsPixelCode(ch) >= 0) {
            SetPixel(d, d.cursorColumn, d.cursorLine, static_cast<char>(ch));
            CursorRight(d);
        }
        return 1;
    }
    return 0;
}

void ICONED_Roll(IconEditData &d, int dx, int dy) {
    IconPixels old = d.pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            d.pixels[static_cast<std::size_t>(y * 16 + x)] =
                old[static_cast<std::size_t>(((y - dy + 16) % 16) * 16 + (x - dx + 16) % 16)];
    MarkChanged(d);
}

void ICONED_MirrorLeftRight(IconEditData &d) {
    for (int y = 0; y < 16; ++y)
        std::reverse(d.pixels.begin() + y * 16, d.pixels.begin() + y * 16 + 16);
    MarkChanged(d);
}

void ICONED_MirrorTopBottom(IconEditData &d) {
    for (int y = 0; y < 8; ++y)
        std::swap_ranges(d.pixels.begin() + y * 16, d.pixels.begin() + y * 16 + 16,
                         d.pixels.begin() + (15 - y) * 16);
    MarkChanged(d);
}

void ICONED_RotateClockwise(IconEditData &d) {
    IconPixels old = d.pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            d.pixels[static_cast<std::size_t>(y * 16 + x)] = old[static_cast<std::size_t>((15 - x) * 16 + y)];
    MarkChanged(d);
}

void ICONED_Clear(IconEditData &d) {
    d.pixels.fill(' ');
    d.cursorColumn = d.cursorLine = 0;
    d.pens[0] = d.pens[1] = d.pens[2] = 0;
    d.activePen = -1;
    MarkChanged(d);
}

void ICONED_Copy(const IconEditData &d) {
    g.buffers[1] = g.buffers[0];
    g.buffers[0] = d.pixels;
    g.bufferCount = std::min(g.bufferCount + 1, 2);
}

int ICONED_Paste(IconEditData &d, int buffer) {
    if (buffer < 1 || buffer > 2 || g.bufferCount < buffer)
        return 0;
    const IconPixels &from = g.buffers[buffer - 1];
    for (std::size_t i = 0; i < 256; ++i)
        if (from[i] != ' ')
            d.pixels[i] = from[i];
    MarkChanged(d);
    return 1;
}

int ICONED_BufferCount() {
    return g.bufferCount;
}

const IconPixels &ICONED_Buffer(int buffer) {
    return g.buffers[buffer == 2 ? 1 : 0];
}

std::string ICONED_PreviewText(const IconPixels *icon) {
    if (!icon)
        return "[:empty]";
    std::string text = "[";
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            char c = (*icon)[static_cast<std::size_t>(y * 16 + x)];
            text += ICON_IsPixelCode(static_cast<unsigned char>(c)) >= 0 ? c : ' ';
        }
        text += y < 15 ? ',' : ']';
    }
    return text;
}

int ICONED_ParseNumber(const char *text) {
    const char *p = text ? text : "";
    while (*p == ' ')
        ++p;
    if (!*p)
        return 1;
    long value = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') {
        value = std::min(value * 10 + (*p - '0'), static_cast<long>(INT_MAX));
        ++p;
    }
    if (p == digits)
        return -1;
    if (*p == '.')
        ++p;
    while (*p == ' ')
        ++p;
    if (*p)
        return -1;
    return value < 1 ? 1 : static_cast<int>(value);
}

void ICONED_EnterNumber(IconEditData &d, const char *text) {
    int number = ICONED_ParseNumber(text);
    if (number > 0)
        ICONED_Load(d, number, INT64_MAX);
}

void ICONED_SetFormatChoice(IconEditData &d, const char *choice) {
    int format = choice && choice[0] == 'R'   ? ICONED_RLE
                 : choice && choice[0] == 'S' ? ICONED_SIGNATURE
                                              : ICONED_NATIVE;
    if (format != d.format) {
        d.format = format;
        d.modified = true;
    }
}

bool ICONED_ActionEnabled(const IconEditData &d, int action) {
    switch (action) {
    case ICONED_SHOW:
        return d.loaded;
    case ICONED_SAVE:
        return d.loaded && d.modified;
    case ICONED_UNDO:
        return d.modified && d.iconNumber > 0;
    case ICONED_ZOOM_IN:
        return d.zoom <= 15;
    case ICONED_ZOOM_OUT:
        return d.zoom > 0;
    case ICONED_PASTE1:
        return g.bufferCount >= 1;
    case ICONED_PASTE2:
        return g.bufferCount >= 2;
    case ICONED_PREVIOUS:
        return d.iconNumber >= 2 && !d.modified;
    case ICONED_NEXT:
        return !d.modified;
    case ICONED_FIND:
        return false; // the file commands' find dialog is not available yet
    default:
        return true;
    }
}

int ICONED_DoAction(WinRecord *window, IconEditData &d, int action) {
    if (!ICONED_ActionEnabled(d, action))
        return 0;
    d.redraw = true;
    switch (action) {
    case ICONED_SHOW:
        return 0; // the preview window needs the dialog items of windows
    case ICONED_SAVE:
        if (!ICONED_Save(d))
            return 0;
        ICONED_Load(d, d.iconNumber > 0 ? d.iconNumber : 1, INT64_MAX);
        return 1;
    case ICONED_UNDO:
        ICONED_Load(d, d.iconNumber, INT64_MAX);
        return 1;
    case ICONED_TRACK:
        d.track = !d.track;
        return 1;
    case ICONED_CURSOR:
        d.state ^= ICONED_STATE_CURSOR_MODE;
        SetTimer(window, d, (d.state & ICONED_STATE_CURSOR_MODE) != 0);
        if (!(d.state & ICONED_STATE_CURSOR_MODE))
            d.state &= ~ICONED_STATE_CURSOR_SHOWN;
        return 1;
    case ICONED_GRID:
        d.gridLine = d.gridLine ? 0 : 1;
        return 1;
    case ICONED_ZOOM_IN:
        ++d.zoom;
        return 1;
    case ICONED_ZOOM_OUT:
        --d.zoom;
        return 1;
    case ICONED_ROLL_UP:
        ICONED_Roll(d, 0, -1);
        return 1;
    case ICONED_ROLL_LEFT:
        ICONED_Roll(d, -1, 0);
        return 1;
    case ICONED_ROLL_RIGHT:
        ICONED_Roll(d, 1, 0);
        return 1;
    case ICONED_ROLL_DOWN:
        ICONED_Roll(d, 0, 1);
        return 1;
    case ICONED_COPY:
        ICONED_Copy(d);
        return 1;
    case ICONED_PASTE1:
        return ICONED_Paste(d, 1);
    case ICONED_PASTE2:
        return ICONED_Paste(d, 2);
    case ICONED_MIRROR_LR:
        ICONED_MirrorLeftRight(d);
        return 1;
    case ICONED_MIRROR_TB:
        ICONED_MirrorTopBottom(d);
        return 1;
    case ICONED_ROTATE:
        ICONED_RotateClockwise(d);
        return 1;
    case ICONED_CLEAR:
        ICONED_Clear(d);
        return 1;
    case ICONED_SCHEME:
        d.schemeFlag = !d.schemeFlag;
        ICONED_ApplyColours(d);
        return 1;
    case ICONED_PREVIOUS:
        ICONED_Load(d, d.iconNumber - 1, INT64_MAX);
        return 1;
    case ICONED_NEXT:
        ICONED_Load(d, d.iconNumber + 1, INT64_MAX);
        return 1;
    default:
        return 0;
    }
}

void ICONED_PublishPosition(const void *source, const std::string &fileName, std::int64_t offset) {
    g.published = Published{source, fileName, offset};
}

IconEditData *ICONED_Data(WinRecord *window) {
    auto it = g.windows.find(window);
    return it == g.windows.end() ? nullptr : it->second.get();
}

void ICONED_Periodic(WinRecord *window) {
    IconEditData *d = ICONED_Data(window);
    if (!d)
        return;
    const Published &p = g.published;
    if (d->track && p.source && p.source != d && p.fileName == d->fileName && p.offset >= 0 &&
        p.offset < d->fileSize) {
        d->pendingPosition = p.offset;
        g.published.source = nullptr; // taken
    }
    window->updateFlags |= WIN_UPDATE_PERIODIC;
}

int ICONED_Update(WinRecord *window) {
    IconEditData *d = ICONED_Data(window);
    if (!d)
        return 1;
    if (d->pendingPosition >= 0) {
        std::int64_t position = d->pendingPosition;
        d->pendingPosition = -1;
        ICONED_Load(*d, INT_MAX, position);
    }
    if (d->redraw) {
        d->redraw = false;
        ICONED_Layout(*d, window->cellWidth, window->cellHeight);
        window->contentWidth = d->layout.contentWidth;
        window->contentHeight = d->layout.contextLine + 4;
        Draw(window, *d);
    }
    return 1;
}

int ICONED_Event(WinRecord *window, int code) {
    IconEditData *d = ICONED_Data(window);
    if (!d)
        return 0;
    const WinPointerState &p = WIN_PointerState();
    int x = p.x + static_cast<int>(window->viewState[0]) * d->cellWidth;
    int y = p.y + static_cast<int>(window->viewState[1]) * d->cellHeight;
    const int handled = ICONED_HandleEvent(window, *d, code, x, y);
    if (d->redraw)
        window->updateFlags |= WIN_UPDATE_FULL;
    return handled;
}

void ICONED_Close(WinRecord *window) {
    auto it = g.windows.find(window);
    if (it == g.windows.end())
        return;
    if (it->second->state & ICONED_STATE_TIMER)
        WIN_SendWindowFlag(*window, 0, 0);
    if (g.published.source == it->second.get())
        g.published.source = nullptr;
    g.windows.erase(it);
}

WinRecord *ICONED_Open(const char *fileName) {
    WinRecord *w = WIN_CreateTagged(kCreationFlags, 0, 1, 0, 0, 0, kTag);
    if (!w)
        return nullptr;
    auto data = std::make_unique<IconEditData>();
    ICONED_Init(*data, fileName);
    ICONED_Layout(*data, w->cellWidth, w->cellHeight);
    w->callbacks.periodicHook = ICONED_Periodic;
    w->callbacks.update = ICONED_Update;
    w->callbacks.event = ICONED_Event;
    w->callbacks.closeHook = ICONED_Close;
    w->contentWidth = data->layout.contentWidth;
    w->contentHeight = data->layout.contextLine + 4;
    w->requestedColumns = data->layout.contentWidth;
    w->requestedLines = data->layout.contextLine + 4;
    g.windows[w] = std::move(data);
    WIN_Show();
    return w;
}

namespace {

int CmdBitmapEdit(std::intptr_t) {
    char name[FILE_PATH_BUFFER];
    CBF_ScanFileName(name, 0);
    if (!CBF_EndOfArguments())
        return 1;
    ICONED_Open(name);
    return 1;
}

CBF_entry commandTable[] = {
    {CBF_TYPECOMMAND, "BITMAPEDIT", "BITMAPEDIT", "BITMAPEDIT", 0, CmdBitmapEdit, nullptr, "@(=):bitmapedit"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *ICONED_CommandTable() {
    return commandTable;
}

void ICONED_Reset() {
    g.buffers[0] = IconPixels{};
    g.buffers[1] = IconPixels{};
    g.bufferCount = 0;
    g.published = Published{};
    g.windows.clear();
}
