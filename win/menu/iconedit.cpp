#include "win/menu/iconedit.h"

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "host/file/fileargs.h"
#include "host/file/fileobj.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/messages.h"
#include "hostcmd/filenames.h"
#include "win/displaylist.h"
#include "win/input/canvas.h"
#include "win/input/pointer.h"
#include "win/input/settings.h"
#include "win/marks.h"
#include "win/output/dialogitems.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

#include "host/zrtl/resetreg.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kCreationFlags = 0x20D052F;
constexpr std::uint32_t kPreviewFlags = 0x1048F;
constexpr std::uint32_t kFindFlags = 0x10004; // a dialog window on the fine grid
constexpr int kFindCapacity = 256;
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
        // The canvas area is made of the window's graphic cells: without them the line encoder
        // has no cells to send the pixels in. The texts below are written over them.
        WIN_SelectOutputArea(WIN_AREA_BODY);
        WIN_FillArea(static_cast<std::uint32_t>(w->windowNumber),
                     static_cast<std::uint32_t>(d.canvasAttribute));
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
    // The texts share the canvas's lines (the data area, below the fixed line), so that each
    // palette letter stands beside its box and the pointer finds both at one position.
    WIN_SelectOutputArea(WIN_AREA_BODY_FULL);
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
        const int backup = SETUP_BackupFilesEnabled() ? COM_MakeBackup(d.fileName.c_str()) : 0;
        if (backup < 0 || (backup == 0 && FILE_Delete(d.fileName.c_str(), 0) != 1)) {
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
        return d.iconNumber > 0 && !d.modified;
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
        return ICONED_ShowPreview(d) ? 1 : 0;
    case ICONED_FIND:
        return window && ICONED_OpenFind(window) ? 1 : 0;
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

// ---- the editor's dialog ----

namespace {

constexpr std::uint32_t kToolRows = 1;    // group of the tool rows
constexpr std::uint32_t kControlRows = 2; // group of the upper control rows
constexpr std::uint32_t kAllRows = kToolRows | kControlRows;
constexpr int kGreyed = 2;
constexpr int kPreviewCapacity = 300;
constexpr int kNumberCapacity = 16;
constexpr int kOffsetCapacity = 40;
constexpr const char kFormatChoices[] = "NATIVE,RLE,SIGNATURE";
constexpr const char *const kFormatNames[] = {"NATIVE", "RLE", "SIGNATURE"};

// The icons of the buttons that have no picture of the screen driver, drawn here and written in
// the signature form on first use.
enum IconButton {
    ICON_ZOOM_IN,
    ICON_ZOOM_OUT,
    ICON_COPY,
    ICON_MIRROR_LR,
    ICON_MIRROR_TB,
    ICON_ROTATE,
    ICON_SCHEME,
    ICON_BUTTON_COUNT
};

void Fill(IconPixels &icon, int x0, int y0, int x1, int y1, char code) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            icon[static_cast<std::size_t>(y * 16 + x)] = code;
}

void Outline(IconPixels &icon, int x0, int y0, int x1, int y1, char code) {
    Fill(icon, x0, y0, x1, y0, code);
    Fill(icon, x0, y1, x1, y1, code);
    Fill(icon, x0, y0, x0, y1, code);
    Fill(icon, x1, y0, x1, y1, code);
}

IconPixels ButtonPicture(int which) {
    IconPixels icon;
    icon.fill(' ');
    switch (which) {
    case ICON_ZOOM_IN:
        Fill(icon, 7, 2, 8, 13, 'X');
        Fill(icon, 2, 7, 13, 8, 'X');
        break;
    case ICON_ZOOM_OUT:
        Fill(icon, 2, 7, 13, 8, 'X');
        break;
    case ICON_COPY:
        Outline(icon, 1, 1, 9, 10, 'x');
        Fill(icon, 6, 5, 14, 14, 'W');
        Outline(icon, 6, 5, 14, 14, 'X');
        break;
    case ICON_MIRROR_LR:
        Fill(icon, 1, 4, 6, 11, 'B');
        Outline(icon, 9, 4, 14, 11, 'B');
        Fill(icon, 7, 1, 8, 14, 'x');
        break;
    case ICON_MIRROR_TB:
        Fill(icon, 4, 1, 11, 6, 'B');
        Outline(icon, 4, 9, 11, 14, 'B');
        Fill(icon, 1, 7, 14, 8, 'x');
        break;
    case ICON_ROTATE:
        Fill(icon, 3, 3, 12, 4, 'R');
        Fill(icon, 11, 3, 12, 12, 'R');
        Fill(icon, 9, 10, 14, 11, 'R');
        Fill(icon, 10, 12, 13, 12, 'R');
        break;
    default:
        Fill(icon, 1, 1, 7, 7, '@');
        Fill(icon, 8, 1, 14, 7, 'S');
        Fill(icon, 1, 8, 7, 14, 's');
        Outline(icon, 1, 1, 14, 14, 'X');
        break;
    }
    return icon;
}

const char *ButtonIcon(int which) {
    static std::string labels[ICON_BUTTON_COUNT];
    std::string &label = labels[which];
    if (label.empty()) {
        char signature[ICON_SIGNATURE_BUFFER];
        const IconPixels icon = ButtonPicture(which);
        if (ICON_EncodeSignature(signature, icon) > 0)
            label = std::string("[") + signature + "]";
        else
            label = "[" + RowsText(icon, 1) + "]";
    }
    return label.c_str();
}

struct EditorContext {
    WinRecord *window;
    IconEditData *data;
};

EditorContext Current() {
    WinRecord *w = WIN_CurrentWindow();
    return {w, ICONED_Data(w)};
}

// After a change the whole window is drawn again and the dialog's values follow.
void Changed(const EditorContext &c) {
    if (c.window && c.data && c.data->redraw)
        c.window->updateFlags |= WIN_UPDATE_FULL;
}

int CopyText(char *buffer, const std::string &text) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(WIN_ITEM_TEXT_MAX));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// Whether the check box or pressed button of an action is on.
bool ActionOn(const IconEditData &d, int action) {
    switch (action) {
    case ICONED_TRACK:
        return d.track != 0;
    case ICONED_CURSOR:
        return (d.state & ICONED_STATE_CURSOR_MODE) != 0;
    case ICONED_GRID:
        return d.gridLine != 0;
    case ICONED_SCHEME:
        return d.schemeFlag;
    default:
        return false;
    }
}

// Buttons and check boxes: the value word names the action.
int ActionItem(WinDialogItem *item, char *buffer, char *state, const char *text) {
    const EditorContext c = Current();
    const int action = item->valueWord;
    if (!c.data) {
        if (buffer)
            buffer[0] = '\0';
        return text ? 0 : kGreyed;
    }
    const int itemState =
        (ICONED_ActionEnabled(*c.data, action) ? 0 : kGreyed) | (ActionOn(*c.data, action) ? 1 : 0);
    if (text) {
        ICONED_DoAction(c.window, *c.data, action);
        Changed(c);
        return 0;
    }
    if (buffer) {
        buffer[0] = '\0';
        if (state)
            *state = static_cast<char>(itemState & kGreyed);
        return 0;
    }
    return itemState;
}

int FormatItem(WinDialogItem *, char *buffer, char *, const char *text) {
    const EditorContext c = Current();
    if (!c.data)
        return buffer ? CopyText(buffer, "") : 0;
    if (text) {
        ICONED_SetFormatChoice(*c.data, text);
        c.data->redraw = true;
        Changed(c);
        return 0;
    }
    if (buffer)
        return CopyText(buffer, kFormatNames[std::clamp(c.data->format, 0, 2)]);
    return 0;
}

int NumberItem(WinDialogItem *, char *buffer, char *, const char *text) {
    const EditorContext c = Current();
    if (!c.data)
        return buffer ? CopyText(buffer, "") : 0;
    if (text) {
        ICONED_EnterNumber(*c.data, text);
        Changed(c);
        return 0;
    }
    if (buffer)
        return CopyText(buffer, std::to_string(c.data->iconNumber));
    return 0;
}

int OffsetItem(WinDialogItem *item, char *buffer, char *, const char *) {
    const EditorContext c = Current();
    if (!buffer)
        return 0;
    const char *label = WIN_ItemLabel(item);
    if (!c.data)
        return CopyText(buffer, label);
    const std::int64_t value = item->variable ? c.data->textEnd : c.data->textStart;
    return CopyText(buffer, std::string(label) + std::to_string(value));
}

// Preview items: the value pointer field tells which icon (null the editor's own, else buffer 1
// or 2 by the byte it points to).
int PreviewItem(WinDialogItem *item, char *buffer, char *, const char *) {
    if (!buffer)
        return 0;
    const EditorContext c = Current();
    const auto *which = static_cast<const std::uint8_t *>(item->valuePointer);
    if (!which)
        return CopyText(buffer, ICONED_PreviewText(c.data && c.data->loaded ? &c.data->pixels : nullptr));
    const bool filled = ICONED_BufferCount() >= *which;
    return CopyText(buffer, ICONED_PreviewText(filled ? &ICONED_Buffer(*which) : nullptr));
}

// Items on the fine grid: columns and lines of the window converted to half columns and quarter
// lines.
WinDialogItem Placed(std::uint32_t group, int kind, int column, int line, int columns, int lines = 1) {
    WinDialogItem item{};
    item.mask = group;
    item.kind = kind;
    item.x = WIN_POS_ABS(2 * column);
    item.x2 = 2 * (column + columns) - 1;
    item.y = WIN_POS_ABS(4 * line);
    item.y2 = 4 * (line + lines) - 1;
    return item;
}

WinDialogItem Action(std::uint32_t group, int kind, int column, int line, int columns, const char *label,
                     int action) {
    WinDialogItem item = Placed(group, kind, column, line, columns);
    item.text = label;
    item.callback = ActionItem;
    item.valueWord = action;
    return item;
}

WinDialogItem Static(std::uint32_t group, int column, int line, int columns, const char *label) {
    WinDialogItem item = Placed(group, WIN_ITEM_STATIC, column, line, columns);
    item.text = label;
    return item;
}

WinDialogItem Output(std::uint32_t group, int column, int line, int columns, WinItemCallback callback,
                     int capacity, const char *label = "") {
    WinDialogItem item = Placed(group, WIN_ITEM_OUTPUT, column, line, columns);
    item.text = label;
    item.callback = callback;
    item.valueWord = capacity;
    return item;
}

std::uint8_t g_bufferOne = 1, g_bufferTwo = 2;
int g_endMarker = 1;

std::vector<WinDialogItem> BuildEditorItems() {
    std::vector<WinDialogItem> items;
    auto add = [&](WinDialogItem item) { items.push_back(item); };
    // The upper control row.
    add(Action(kControlRows, WIN_ITEM_BUTTON, 0, 0, 6, "Show", ICONED_SHOW));
    add(Action(kControlRows, WIN_ITEM_BUTTON, 7, 0, 6, "Save", ICONED_SAVE));
    add(Action(kControlRows, WIN_ITEM_BUTTON, 14, 0, 6, "Undo", ICONED_UNDO));
    add(Action(kControlRows, WIN_ITEM_CHECKBOX, 21, 0, 8, "Track", ICONED_TRACK));
    add(Action(kControlRows, WIN_ITEM_CHECKBOX, 30, 0, 9, "Cursor", ICONED_CURSOR));
    add(Action(kControlRows, WIN_ITEM_CHECKBOX, 40, 0, 7, "Grid", ICONED_GRID));
    add(Static(kControlRows, 48, 0, 7, "Encode:"));
    WinDialogItem format = Placed(kControlRows, WIN_ITEM_PULLDOWN, 55, 0, 12);
    format.text = kFormatChoices;
    format.callback = FormatItem;
    add(format);
    add(Static(kControlRows, 68, 0, 5, "Zoom:"));
    add(Action(kControlRows, WIN_ITEM_BUTTON, 74, 0, 3, ButtonIcon(ICON_ZOOM_IN), ICONED_ZOOM_IN));
    add(Action(kControlRows, WIN_ITEM_BUTTON, 78, 0, 3, ButtonIcon(ICON_ZOOM_OUT), ICONED_ZOOM_OUT));
    // The tool rows.
    add(Action(kToolRows, WIN_ITEM_BUTTON, 1, 2, 3, "[:up]", ICONED_ROLL_UP));
    add(Action(kToolRows, WIN_ITEM_BUTTON, 5, 2, 3, "[:left]", ICONED_ROLL_LEFT));
    add(Action(kToolRows, WIN_ITEM_BUTTON, 9, 2, 3, "[:right]", ICONED_ROLL_RIGHT));
    add(Action(kToolRows, WIN_ITEM_BUTTON, 13, 2, 3, "[:down]", ICONED_ROLL_DOWN));
    add(Action(kToolRows, WIN_ITEM_BUTTON, 18, 2, 3, ButtonIcon(ICON_COPY), ICONED_COPY));
    add(Action(kToolRows, WIN_ITEM_BUTTON, 22, 2, 3, "[:empty]", ICONED_PASTE1));
    WinDialogItem previewOne = Output(kToolRows, 26, 2, 3, PreviewItem, kPreviewCapacity, "[:empty]");
    previewOne.valuePointer = &g_bufferOne;
    add(previewOne);
    add(Action(kToolRows, WIN_ITEM_BUTTON, 30, 2, 3, "[:empty]", ICONED_PASTE2));
    WinDialogItem previewTwo = Output(kToolRows, 34, 2, 3, PreviewItem, kPreviewCapacity, "[:empty]");
    previewTwo.valuePointer = &g_bufferTwo;
    add(previewTwo);
    add(Action(kToolRows, WIN_ITEM_BUTTON, 39, 2, 3, ButtonIcon(ICON_MIRROR_LR), ICONED_MIRROR_LR));
    add(Action(kToolRows, WIN_ITEM_BUTTON, 43, 2, 3, ButtonIcon(ICON_MIRROR_TB), ICONED_MIRROR_TB));
    add(Action(kToolRows, WIN_ITEM_BUTTON, 47, 2, 3, ButtonIcon(ICON_ROTATE), ICONED_ROTATE));
    add(Action(kToolRows, WIN_ITEM_BUTTON, 52, 2, 9, "[:trash]clear", ICONED_CLEAR));
    add(Action(kToolRows, WIN_ITEM_BUTTON, 62, 2, 3, ButtonIcon(ICON_SCHEME), ICONED_SCHEME));
    WinDialogItem frame = Placed(kToolRows, WIN_ITEM_FRAME, 0, 1, 82, 3);
    frame.text = "Bitmap";
    add(frame);
    // The lower control row.
    add(Action(kControlRows, WIN_ITEM_BUTTON, 0, 4, 3, "[:up3d]", ICONED_PREVIOUS));
    add(Action(kControlRows, WIN_ITEM_BUTTON, 4, 4, 3, "[:down3d]", ICONED_NEXT));
    add(Output(kControlRows, 8, 4, 3, PreviewItem, kPreviewCapacity, "[:empty]"));
    add(Action(kControlRows, WIN_ITEM_BUTTON, 12, 4, 10, "[:FIND]Find...", ICONED_FIND));
    add(Static(kControlRows, 23, 4, 3, "Nr:"));
    WinDialogItem number = Placed(kControlRows, WIN_ITEM_EDIT, 27, 4, 6);
    number.callback = NumberItem;
    number.valueWord = kNumberCapacity;
    add(number);
    add(Output(kControlRows, 34, 4, 14, OffsetItem, kOffsetCapacity, "Start: "));
    WinDialogItem end = Output(kControlRows, 49, 4, 14, OffsetItem, kOffsetCapacity, "End: ");
    end.variable = &g_endMarker;
    add(end);
    add(WinDialogItem{});
    return items;
}

// ---- the preview window (Show) ----

struct PreviewData {
    std::string test, enabled, disabled; // the icon with " Test", " Enabled", " Disabled"
    std::vector<WinDialogItem> items;
    CBF_entry menu[4];
};

// ---- the find dialog (Find...) ----

struct FindData {
    WinRecord *editor = nullptr;
    int editorSerial = 0;
    std::string text;
    std::vector<WinDialogItem> items;
};

struct DialogState {
    std::vector<WinDialogItem> editorItems;
    std::map<WinRecord *, std::unique_ptr<PreviewData>> previews;
    std::map<WinRecord *, std::unique_ptr<FindData>> finds;
};
DialogState gd;

int PreviewButton(WinDialogItem *item, char *buffer, char *state, const char *text) {
    if (text)
        return 0; // pressing it shows how the button looks, nothing more
    if (buffer) {
        buffer[0] = '\0';
        if (state)
            *state = static_cast<char>(item->valueWord);
        return 0;
    }
    return item->valueWord;
}

int PreviewMenuEntry(std::intptr_t) {
    return 1;
}

int PreviewUpdate(WinRecord *window) {
    const int flushed = WIN_FlushDialog(window);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WinSinkState &s = WIN_Sink();
    s.attribute = WIN_MakeAttribute(0);
    s.ops->SetCursor(0, 0);
    WIN_BlankArea();
    s.ops->SetCursor(0, 0);
    s.ops->PutString("Right click for pulldown");
    return flushed < 0 ? -1 : 1;
}

int PreviewEvent(WinRecord *window, int code) {
    if (WIN_DialogEventHook(window, code))
        return 1;
    return code == 1 || code == 114 ? 1 : 0;
}

void PreviewClose(WinRecord *window) {
    gd.previews.erase(window);
}

WinRecord *EditorOf(const FindData &f) {
    return f.editor && WIN_IsListed(f.editor) && f.editor->creationSerial == f.editorSerial ? f.editor
                                                                                            : nullptr;
}

int FindTextItem(WinDialogItem *, char *buffer, char *, const char *text) {
    auto it = gd.finds.find(WIN_CurrentWindow());
    if (it == gd.finds.end())
        return buffer ? CopyText(buffer, "") : 0;
    FindData &f = *it->second;
    if (text) {
        f.text = text;
        return 0;
    }
    return buffer ? CopyText(buffer, f.text) : 0;
}

int FindNextItem(WinDialogItem *, char *buffer, char *state, const char *text) {
    auto it = gd.finds.find(WIN_CurrentWindow());
    WinRecord *editor = it == gd.finds.end() ? nullptr : EditorOf(*it->second);
    IconEditData *d = ICONED_Data(editor);
    const int itemState = d && !d->modified && !it->second->text.empty() ? 0 : kGreyed;
    if (text) {
        if (itemState == 0 && ICONED_FindText(*d, it->second->text.c_str()))
            editor->updateFlags |= WIN_UPDATE_FULL;
        return 0;
    }
    if (buffer) {
        buffer[0] = '\0';
        if (state)
            *state = static_cast<char>(itemState);
        return 0;
    }
    return itemState;
}

void FindClose(WinRecord *window) {
    gd.finds.erase(window);
}

} // namespace

WinDialogItem *ICONED_DialogItems() {
    if (gd.editorItems.empty())
        gd.editorItems = BuildEditorItems();
    return gd.editorItems.data();
}

WinRecord *ICONED_ShowPreview(const IconEditData &d) {
    if (!d.loaded)
        return nullptr;
    auto data = std::make_unique<PreviewData>();
    std::string icon = "[";
    for (int y = 0; y < 16; ++y) {
        if (y)
            icon += ',';
        icon.append(d.pixels.data() + y * 16, 16);
    }
    icon += "]";
    data->test = icon + " Test";
    data->enabled = icon + " Enabled";
    data->disabled = icon + " Disabled";
    std::vector<WinDialogItem> &items = data->items;
    const char *const labels[3] = {"Enabled button", "Disabled button", "Static text"};
    for (int row = 0; row < 3; ++row) {
        items.push_back(Static(1, 0, row, 16, labels[row]));
        WinDialogItem shown = Placed(1, row < 2 ? WIN_ITEM_BUTTON : WIN_ITEM_STATIC, 17, row, 12);
        shown.text = data->test.c_str();
        if (row < 2) {
            shown.callback = PreviewButton;
            shown.valueWord = row == 0 ? 0 : kGreyed;
        }
        items.push_back(shown);
    }
    items.push_back(WinDialogItem{});
    data->menu[0] = {CBF_TYPETITLE, "", "", "Preview Icon in PullDown", 0, nullptr, nullptr, nullptr};
    data->menu[1] = {CBF_TYPEMENUITEM | CBF_FLAGLOCKED,
                     "",
                     "",
                     data->disabled.c_str(),
                     0,
                     PreviewMenuEntry,
                     nullptr,
                     nullptr};
    data->menu[2] = {CBF_TYPEMENUITEM, "", "", data->enabled.c_str(), 0, PreviewMenuEntry, nullptr, nullptr};
    data->menu[3] = {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr};

    WinRecord *w = WIN_Create(kPreviewFlags, 0, 1, 0, 0, nullptr);
    if (!w)
        return nullptr;
    w->callbacks.update = PreviewUpdate;
    w->callbacks.event = PreviewEvent;
    w->callbacks.closeHook = PreviewClose;
    w->localMenuSource = data->menu;
    w->localMenuFlags &= ~1;
    WIN_SetDialogItems(w, data->items.data(), 1);
    WIN_MeasureDialog(w);
    gd.previews[w] = std::move(data);
    WIN_Show();
    return w;
}

int ICONED_FindText(IconEditData &d, const char *text) {
    if (!text || !*text)
        return 0;
    std::string content;
    if (!ReadWholeFile(d.fileName, content)) {
        HOST_ErrorPrintf("Cannot read %s", d.fileName.c_str());
        return 0;
    }
    // From behind the icon shown to the end, then from the start of the file.
    const std::size_t from =
        std::min(static_cast<std::size_t>(std::max<std::int64_t>(d.textEnd + 1, 0)), content.size());
    std::size_t hit = content.find(text, from);
    if (hit == std::string::npos)
        hit = content.find(text);
    if (hit == std::string::npos) {
        HOST_ErrorPrintf("Text not found: %s", text);
        return 0;
    }
    ICONED_Load(d, INT_MAX, static_cast<std::int64_t>(hit));
    return 1;
}

WinRecord *ICONED_OpenFind(WinRecord *editor) {
    if (!ICONED_Data(editor))
        return nullptr;
    auto data = std::make_unique<FindData>();
    data->editor = editor;
    data->editorSerial = editor->creationSerial;
    WinDialogItem label = Static(1, 0, 0, 6, "Find:");
    WinDialogItem field = Placed(1, WIN_ITEM_EDIT, 6, 0, 24);
    field.callback = FindTextItem;
    field.valueWord = kFindCapacity;
    WinDialogItem next = Placed(1, WIN_ITEM_DEFBUTTON, 31, 0, 11);
    next.text = "Find Next";
    next.callback = FindNextItem;
    data->items = {label, field, next, WinDialogItem{}};
    WinRecord *w = WIN_Create(kFindFlags, 0, 1, 0, 0, nullptr);
    if (!w)
        return nullptr;
    w->callbacks.closeHook = FindClose;
    WIN_SetDialogItems(w, data->items.data(), 1);
    WIN_MeasureDialog(w);
    gd.finds[w] = std::move(data);
    WIN_Show();
    return w;
}

int ICONED_Update(WinRecord *window) {
    IconEditData *d = ICONED_Data(window);
    if (!d)
        return 1;
    const int flushed = WIN_FlushDialog(window);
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
    // While descriptions may not be sent the update must come again.
    return flushed < 0 ? -1 : 1;
}

int ICONED_Event(WinRecord *window, int code) {
    IconEditData *d = ICONED_Data(window);
    if (!d)
        return 0;
    int handled = WIN_DialogEventHook(window, code);
    if (!handled) {
        // The pointer counts from the window's top left, the fixed part included; the editor's
        // positions count from the canvas, which covers the data area only.
        const WinPointerState &p = WIN_PointerState();
        int x = p.x + (static_cast<int>(window->viewState[0]) - window->shownFixedColumns) * d->cellWidth;
        int y = p.y + (static_cast<int>(window->viewState[1]) - window->shownFixedLines) * d->cellHeight;
        handled = ICONED_HandleEvent(window, *d, code, x, y);
    }
    // The item actions can close this window (a failing command); only a listed editor is drawn.
    if ((d = ICONED_Data(window)) && d->redraw)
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
    WinRecord *w = WIN_CreateTagged(kCreationFlags, 0, 1, 0, 0, nullptr, kTag);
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
    WIN_SetDialogItems(w, ICONED_DialogItems(), kAllRows);
    WIN_MeasureDialogHeight(w);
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
    gd.previews.clear();
    gd.finds.clear();
}

QVX_REGISTER_RESET(ICONED_Reset, QVX_RESET_WINDOWS)
