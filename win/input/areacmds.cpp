// The AREA commands, the AREA.* script functions, the AREA window and the AREA list window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"
#include "host/file/path.h"
#include "host/file/pipe.h"
#include "host/file/textfile.h"
#include "host/messages.h"
#include "host/screenlink.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/store.h"
#include "remote/devevents.h"
#include "win/displaylist.h"
#include "win/input/area.h"
#include "win/input/areacmds.h"
#include "win/input/areaimpl.h"
#include "win/input/pointer.h"
#include "win/marks.h"
#include "win/menu/display.h"
#include "win/message.h"
#include "win/output/format.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr int kNameSize = 64;
constexpr const char *kForbidden = "\"',;/\\*&";
constexpr std::uint32_t kOpenMode = 0x97000000u;
constexpr std::uint32_t kCreateBit = 0x10000000u;
constexpr std::uint32_t kNoFileCache = 0x10000u;
constexpr std::uint32_t kPipeBuffer = 65536;
constexpr int kLeftPaneColumns = 21;
constexpr int kStampColumns = 20;
constexpr std::size_t kSelectionLimit = 32766;
// Until the screen driver reports its screen, a common terminal-sized screen.
constexpr int kScreenColumns = 160, kScreenLines = 50;

struct AreaCmdState {
    bool noSelect = false;
    bool create = false;
    bool append = false;
    bool noFileCache = false;
    std::string selection; // the text of the last mark copy
    // The AREA and window a local menu was opened for; its entries act on them when chosen.
    int menuArea = -1;
    WinRecord *menuWindow = nullptr;
};
AreaCmdState g_cmd;

AreaModule &M() {
    return AREA_Module();
}

int AreaOfWindow(const WinRecord *w) {
    if (!w || w->tag < AREA_WINDOW_TAG || w->tag >= AREA_WINDOW_TAG + AREA_COUNT)
        return -1;
    return static_cast<int>(w->tag - AREA_WINDOW_TAG);
}

std::vector<WinRecord *> WindowsOf(int area) {
    std::vector<WinRecord *> out;
    for (int i = 0; i < WIN_WindowCount(); ++i)
        if (WinRecord *w = WIN_WindowAt(i); w && AreaOfWindow(w) == area)
            out.push_back(w);
    return out;
}

// ---- Local menus ----

// Menu records carry this entry flag as their check mark.
constexpr std::uint32_t kMenuChecked = CBF_FLAGEXACTCASE;

enum : int { kAreaClear, kAreaSelect, kAreaCopy, kAreaSave };
enum : int { kListView, kListSelect, kListDelete, kListStream, kListCloseStream };

int AreaMenuEntry(std::intptr_t action);
int ListMenuEntry(std::intptr_t action);

CBF_entry areaMenu[] = {
    {CBF_TYPETITLE, "", "", "Message Area", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:removeall]Clear", kAreaClear, AreaMenuEntry, nullptr, "@(=):area.clear"},
    {CBF_TYPEMENUITEM, "", "", "[:here]Select", kAreaSelect, AreaMenuEntry, nullptr, "@(=):area.select"},
    {CBF_TYPEMENUITEM, "", "", "[:copy]Copy\tCtrl+C", kAreaCopy, AreaMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:esave]Save...", kAreaSave, AreaMenuEntry, nullptr, "@(=):area.save"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
constexpr int kAreaMenuSelect = 2;

CBF_entry listMenu[] = {
    {CBF_TYPETITLE, "", "", "Message Area", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:area]View", kListView, ListMenuEntry, nullptr, "@(=):area.view"},
    {CBF_TYPEMENUITEM, "", "", "Select", kListSelect, ListMenuEntry, nullptr, "@(=):area.select"},
    {CBF_TYPEMENUITEM, "", "", "[:remove]Delete", kListDelete, ListMenuEntry, nullptr, "@(=):area.delete"},
    {CBF_TYPEMENUITEM, "", "", "[:esaveas]Stream to file...", kListStream, ListMenuEntry, nullptr,
     "@(=):area.open"},
    {CBF_TYPEMENUITEM, "", "", "[:esaveclose]Close stream to file", kListCloseStream, ListMenuEntry, nullptr,
     "@(=):area.close"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void SetEntryFlag(CBF_entry &entry, std::uint32_t flag, bool on) {
    entry.type = on ? (entry.type | flag) : (entry.type & ~flag);
}

// Runs an AREA command for the AREA a menu was opened for. Names hold no blanks or separators
// (AREA.Create forbids them), so that the name stays one argument.
void RunForArea(const char *format, int area) {
    const AreaRecord *r = AREA_Record(area);
    if (!r)
        return;
    char line[160];
    std::snprintf(line, sizeof line, format, r->name);
    MENU_ExecuteCommandText(line);
}

// The AREA's window comes to the front, or the AREA command opens one.
void ShowAreaWindow(int area) {
    const std::vector<WinRecord *> windows = WindowsOf(area);
    if (!windows.empty()) {
        WIN_BringToFront(windows.front());
        return;
    }
    RunForArea("AREA %s", area);
}

int AreaMenuEntry(std::intptr_t action) {
    const int area = g_cmd.menuArea;
    switch (action) {
    case kAreaClear:
        RunForArea("AREA.CLEAR %s", area);
        break;
    case kAreaSelect:
        RunForArea("AREA.Select %s", area);
        break;
    case kAreaCopy:
        if (g_cmd.menuWindow && WIN_IsListed(g_cmd.menuWindow))
            WIN_CopyMarkToClipboard(g_cmd.menuWindow);
        break;
    case kAreaSave:
        RunForArea("AREA.SAVE %s *", area); // the asterisk asks for the file name
        break;
    default:
        break;
    }
    return 1;
}

int ListMenuEntry(std::intptr_t action) {
    const int area = g_cmd.menuArea;
    switch (action) {
    case kListView:
        if (AREA_InUse(area))
            ShowAreaWindow(area);
        break;
    case kListSelect:
        RunForArea("AREA.Select %s", area);
        break;
    case kListDelete:
        RunForArea("AREA.Delete %s", area);
        break;
    case kListStream:
        RunForArea("AREA.OPEN %s *", area);
        break;
    case kListCloseStream:
        RunForArea("AREA.CLOSE %s", area);
        break;
    default:
        break;
    }
    return 1;
}

// ---- The AREA window ----

void WindowHook(WinRecord *w) {
    const AreaRecord *r = AREA_Record(AreaOfWindow(w));
    if (r && r->changed)
        w->updateFlags |= WIN_UPDATE_PERIODIC;
}

// Windows whose AREA no longer exists close themselves.
void CloseOrphanWindows() {
    for (int i = WIN_WindowCount() - 1; i >= 0; --i) {
        WinRecord *w = WIN_WindowAt(i);
        const int area = AreaOfWindow(w);
        if (area >= 0 && !AREA_InUse(area))
            WIN_Close(w);
    }
}

int VisibleLines(const WinRecord *w) {
    return w->dataLines > 0 ? w->dataLines : std::max(w->height - w->shownFixedLines, 1);
}

int WindowUpdate(WinRecord *w) {
    const int area = AreaOfWindow(w);
    AreaRecord *r = AREA_Record(area);
    if (!r) {
        // Closed from a timer: the update pass still uses the record after this call.
        WIN_StartTimer(CloseOrphanWindows, 0);
        WIN_SelectOutputArea(WIN_AREA_WHOLE);
        WIN_ClearWindowContent();
        return 1;
    }
    r->changed = false;
    const int visible = VisibleLines(w);
    int top = static_cast<int>(w->viewState[1]);
    if (top + visible >= r->validLines)
        WIN_ClearScrolledAway();
    const bool follows = WIN_FollowsEnd();
    if (follows)
        top = std::max(r->validLines - visible, 0);
    w->viewState[1] = top;
    const int bodyWidth = std::max(w->width - w->shownFixedColumns, 1);
    w->viewState[0] = std::clamp(static_cast<int>(w->viewState[0]), 0, std::max(r->columns - bodyWidth, 0));
    w->contentWidth = r->columns;
    w->contentHeight = std::max(r->validLines, 1);
    WIN_SetHScrollBar(r->columns, static_cast<int>(w->viewState[0]), bodyWidth);
    WIN_SetVScrollBar(w->contentHeight, top, visible);

    WinSinkState &sink = WIN_Sink();
    std::vector<WinCell> line(static_cast<std::size_t>(r->columns));
    for (int i = visible - 1; i >= 0; --i) {
        const int content = top + i;
        WIN_SelectOutputArea(WIN_AREA_BODY);
        sink.ops->SetCursor(0, content);
        if (content >= r->validLines) {
            WIN_FillArea(WIN_GLYPH_FILLER, WIN_ATTR_FRAME);
            sink.ops->SetCursor(0, content);
            WIN_BlankToLineEnd(WIN_GLYPH_FILLER, WIN_ATTR_FRAME);
            continue;
        }
        const int slot = (r->ringStart + r->lines - r->validLines + content) % r->lines;
        const WinCell *cells = r->cells.data() + static_cast<std::size_t>(slot) * r->columns;
        for (int c = 0; c < r->columns; ++c) {
            const std::uint32_t a = cells[c].attribute & 0xFFFFFFu & ~AREA_CELL_BIT;
            line[static_cast<std::size_t>(c)] = {cells[c].code, a ? a : AREA_ATTR_NORMAL};
        }
        sink.ops->PutCells(line.data(), r->columns);
        if (w->fixedColumns > 0) {
            WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
            sink.ops->SetCursor(0, content);
            const std::int64_t stamp = r->stamps[static_cast<std::size_t>(slot)];
            sink.attribute = WIN_MakeAttribute(WIN_ATTR_LEFT_PANE);
            if (stamp != 0)
                WIN_PrintTimeSeconds(stamp);
            else
                WIN_PutCharRun(' ', kStampColumns);
            sink.ops->SetCursor(kStampColumns, content);
            sink.ops->PutCell(WIN_GLYPH_SEPARATOR, WIN_ATTR_LEFT_PANE);
        }
    }
    return follows ? 1 : 2;
}

int WindowScroll(WinRecord *w) {
    const AreaRecord *r = AREA_Record(AreaOfWindow(w));
    const int before = static_cast<int>(w->viewState[1]);
    WIN_ClampVScroll();
    WIN_DefaultScroll(w);
    const int after = static_cast<int>(w->viewState[1]);
    if (r && after + VisibleLines(w) >= r->validLines)
        WIN_ClearScrolledAway();
    else
        WIN_SetScrolledAway();
    if (w->markRange[0] != -1) {
        w->markRange[2] -= after - before;
        w->markRange[3] -= after - before;
    }
    return after != before ? 2 : 1;
}

std::string LineText(int area, int content) {
    const AreaRecord *r = AREA_Record(area);
    if (!r || content < 0 || content >= r->validLines)
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(r->columns) * 4 + 8);
    const int n = r->lines - r->validLines + content + 1;
    AREA_GetLineText(area, n == r->lines ? 0 : n, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

// Copies the marked lines, first marked column of the first line to the last of the last line.
void CopyMark(WinRecord *w, int area) {
    g_cmd.selection.clear();
    if (w->markRange[0] == -1)
        return;
    const int first = std::min(w->markRange[2], w->markRange[3]);
    const int last = std::max(w->markRange[2], w->markRange[3]);
    std::string text;
    for (int l = first; l <= last; ++l) {
        std::string line = LineText(area, l);
        if (l == last && w->markRange[1] >= 0 && static_cast<std::size_t>(w->markRange[1]) + 1 < line.size())
            line.resize(static_cast<std::size_t>(w->markRange[1]) + 1);
        if (l == first)
            line.erase(0, std::min(line.size(), static_cast<std::size_t>(std::max(w->markRange[0], 0))));
        if (l != first)
            text += '\n';
        text += line;
        if (text.size() > kSelectionLimit) {
            WIN_SharedTextBuffer().clear();
            WIN_PrintWarning("selection buffer overflow!");
            return;
        }
    }
    g_cmd.selection = text;
    WIN_SharedTextBuffer() = text;
}

int WindowEvent(WinRecord *w, int code) {
    const int area = AreaOfWindow(w);
    switch (code) {
    case 1:
    case 114:
        // The "Select" entry shows whether this AREA is the selected one.
        g_cmd.menuArea = area;
        g_cmd.menuWindow = w;
        SetEntryFlag(areaMenu[kAreaMenuSelect], kMenuChecked, area == M().selected);
        w->localMenuSource = areaMenu;
        w->localMenuFlags &= ~1;
        return 1;
    case 2: {
        g_cmd.selection = LineText(area, static_cast<int>(w->viewState[1]) + WIN_PointerState().line);
        return 1;
    }
    case 3:
        CopyMark(w, area);
        return 1;
    default:
        return 0;
    }
}

// reuse: an open window made by the same command line comes to the front instead.
void OpenWindow(int area, bool reuse) {
    AreaRecord *r = AREA_Record(area);
    if (!r)
        return;
    const bool existed = !WindowsOf(area).empty();
    WinRecord *w =
        WIN_CreateTagged(WIN_CREATE_MARKS | (reuse ? WIN_CREATE_REUSE : 0u), kLeftPaneColumns, 1,
                         kLeftPaneColumns, 0, nullptr, AREA_WINDOW_TAG + static_cast<WinTag>(area));
    if (!w)
        return; // an open window of the same command came to the front
    w->callbacks.periodicHook = WindowHook;
    w->callbacks.update = WindowUpdate;
    w->callbacks.scroll = WindowScroll;
    w->callbacks.event = WindowEvent;
    w->contentWidth = r->columns;
    // The window is sized for the lines the AREA can hold, not for the few it holds now: a window
    // opened on an empty AREA would otherwise stay one line high and show only the newest line.
    w->contentHeight = std::max(r->lines, 1);
    if (!existed) {
        w->viewState[0] = 0;
        w->viewState[1] = r->validLines;
    }
    WIN_Show();
    r->changed = true;
}

// ---- The AREA list window ----

int ListUpdate(WinRecord *w) {
    WinSinkState &sink = WIN_Sink();
    WIN_SelectOutputArea(WIN_AREA_HEADER);
    sink.ops->SetCursor(0, 0);
    sink.attribute = WIN_MakeAttribute(WIN_ATTR_LAST_FIXED_LINE);
    sink.ops->PutString("area name        columns  lines output file");
    WIN_BlankToLineEnd(' ', WIN_ATTR_LAST_FIXED_LINE);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    int line = 0;
    for (int i = 0; i < AREA_COUNT; ++i) {
        const int area = AREA_SortedAt(i);
        if (area < 0)
            break;
        const AreaRecord *r = AREA_Record(area);
        char text[4200];
        const char *out = AREA_GetOutputName(area);
        std::snprintf(text, sizeof text, "%-16s %6i. %6i. %s", r->name, r->columns, r->lines, out ? out : "");
        sink.ops->SetCursor(0, line);
        sink.attribute = WIN_MakeAttribute(area == M().selected ? 0x9200u : 0x9000u);
        sink.ops->PutString(text);
        WIN_BlankToLineEnd(' ', area == M().selected ? 0x9200u : 0x9000u);
        ++line;
    }
    w->contentHeight = std::max(line, 5);
    w->contentWidth = 80;
    sink.ops->SetCursor(0, line);
    WIN_ClearToEnd();
    return 1;
}

void RedrawListWindow();

// The AREA on a content line of the list window; -1 below the last one.
int ListAreaAt(int line) {
    return line >= 0 && line < AREA_COUNT ? AREA_SortedAt(line) : -1;
}

int ListEvent(WinRecord *w, int code) {
    const int line = WIN_MouseCell().scrolledLine;
    const int area = ListAreaAt(line);
    switch (code) {
    case 1:
    case 114: {
        if (area < 0)
            return 0; // no AREA under the pointer: an empty menu
        g_cmd.menuArea = area;
        g_cmd.menuWindow = w;
        const bool hasFile = AREA_Record(area)->out.logFile != nullptr;
        for (CBF_entry *e = listMenu; CBF_EntryType(e) != CBF_TYPEEND; ++e) {
            if (e->handler != ListMenuEntry)
                continue;
            bool offered = true;
            if (e->next == kListDelete)
                offered = area != 0;
            else if (e->next == kListStream)
                offered = !hasFile;
            else if (e->next == kListCloseStream)
                offered = hasFile;
            SetEntryFlag(*e, CBF_FLAGDISABLED, !offered);
        }
        w->localMenuSource = listMenu;
        w->localMenuFlags &= ~1;
        return 1;
    }
    case 2:
        // A click picks the AREA's line, so that a double click on it can follow.
        if (area < 0)
            return 0;
        WIN_SetMark(w, WIN_WHOLE, WIN_WHOLE, line);
        return 1;
    case 3:
        if (area < 0)
            return 0;
        M().selected = area;
        RedrawListWindow();
        ShowAreaWindow(area);
        return 1;
    default:
        return 0;
    }
}

void OpenListWindow() {
    WinRecord *w = WIN_CreateTagged(WIN_CREATE_MARKS | WIN_CREATE_REUSE, 0, 1, 0, 1, nullptr, AREA_LIST_TAG);
    if (!w)
        return;
    w->callbacks.update = ListUpdate;
    w->callbacks.event = ListEvent;
    w->contentHeight = std::max(M().count, 5);
    w->contentWidth = 80;
    WIN_Show();
}

void RedrawListWindow() {
    if (WinRecord *w = WIN_FindByTag(AREA_LIST_TAG))
        w->updateFlags |= WIN_UPDATE_FULL;
}

// ---- Arguments ----

int ParseAreaArgument(bool mustExist) {
    char name[kNameSize];
    CbfStringExtras extras;
    extras.forbidden = kForbidden;
    CBF_ScanStringEx("<area>", name, sizeof name, CBF_SCAN_FORBIDDEN | CBF_SCAN_SLASH_OPTIONS, extras);
    if (!name[0])
        return 0;
    const int area = AREA_FindByName(name);
    if (area < 0 && mustExist)
        CBF_Error("##com_invarea");
    return area;
}

// An area name for AREA.Create: the name itself (empty when left out).
std::string ScanName() {
    char name[kNameSize];
    CbfStringExtras extras;
    extras.forbidden = kForbidden;
    CBF_ScanStringEx("<area>", name, sizeof name, CBF_SCAN_FORBIDDEN | CBF_SCAN_SLASH_OPTIONS, extras);
    return name;
}

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

int ScanSize(const char *prompt, int fallback, int minimum, int maximum) {
    if (*CBF_GetScanPosition() == '/' || *CBF_GetScanPosition() == 0) {
        if (CBF_GetExecuteMode() == 0 && *CBF_GetScanPosition() == 0)
            CBF_ScanValue(prompt);
        return fallback;
    }
    const std::uint32_t type = CBF_ScanValue(prompt);
    if (type == PAR_TYPE_EMPTY)
        return fallback;
    const auto value = static_cast<std::int64_t>(PAR_IntegerLow64(PAR_Result().value.i));
    // While typing, "4" may still become "40.": the range is checked when the line runs.
    if (!Executing())
        return fallback;
    if (value < minimum)
        CBF_ErrorValueTooSmall();
    if (value > maximum)
        CBF_ErrorValueTooLarge();
    return static_cast<int>(value);
}

int OptNoSelect(std::intptr_t) {
    g_cmd.noSelect = true;
    return 1;
}
int OptCreate(std::intptr_t) {
    g_cmd.create = true;
    return 1;
}
int OptAppend(std::intptr_t) {
    g_cmd.append = true;
    return 1;
}
int OptNoFileCache(std::intptr_t) {
    g_cmd.noFileCache = true;
    return 1;
}

CBF_entry createOptions[] = {
    {CBF_TYPECOMMAND, "NS", "NOSELECT", "NoSelect", 0, OptNoSelect, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry openOptions[] = {
    {CBF_TYPECOMMAND, "C", "CREATE", "Create", 0, OptCreate, nullptr, nullptr},
    {CBF_TYPECOMMAND, "A", "APPEND", "Append", 0, OptAppend, nullptr, nullptr},
    {CBF_TYPECOMMAND, "NFC", "NOFILECACHE", "NoFileCache", 0, OptNoFileCache, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void ClearOptions() {
    g_cmd.noSelect = g_cmd.create = g_cmd.append = g_cmd.noFileCache = false;
}

// ---- Commands ----

int CmdView(std::intptr_t) {
    const int area = ParseAreaArgument(true);
    CBF_EndOfArguments();
    if (Executing())
        OpenWindow(area, true);
    return 1;
}

int CmdList(std::intptr_t) {
    CBF_EndOfArguments();
    if (Executing())
        OpenListWindow();
    return 1;
}

int CmdSelect(std::intptr_t) {
    const int area = ParseAreaArgument(true);
    CBF_EndOfArguments();
    if (Executing()) {
        M().selected = area;
        RedrawListWindow();
    }
    return 1;
}

int CmdClear(std::intptr_t) {
    const int area = ParseAreaArgument(false);
    CBF_EndOfArguments();
    if (Executing() && area >= 0)
        AREA_Clear(area);
    return 1;
}

int CmdCreate(std::intptr_t) {
    ClearOptions();
    const std::string name = ScanName();
    const int columns = ScanSize("<columns>", AREA_ScreenColumns() - 2, AREA_MIN_COLUMNS, AREA_MAX_COLUMNS);
    const int lines = ScanSize("<lines>", AREA_ScreenLines() - 3, AREA_MIN_LINES, AREA_MAX_LINES);
    CBF_ScanOptions(createOptions);
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    int area = name.empty() ? -1 : AREA_FindByName(name.c_str());
    if (area < 0) {
        area = AREA_Allocate(columns, lines);
        if (!name.empty()) {
            std::snprintf(AREA_Record(area)->name, kNameSize, "%s", name.c_str());
            AREA_SortList();
        }
    } else if (AREA_GetColumns(area) != columns || AREA_GetLines(area) != lines) {
        AREA_Resize(area, columns, lines);
    }
    if (!g_cmd.noSelect)
        M().selected = area;
    RedrawListWindow();
    return 1;
}

int CmdDelete(std::intptr_t) {
    char name[kNameSize];
    CbfStringExtras extras;
    extras.forbidden = kForbidden;
    CBF_ScanStringEx("<area>", name, sizeof name, CBF_SCAN_FORBIDDEN | CBF_SCAN_REQUIRED, extras);
    const int area = AREA_FindByName(name);
    if (area < 0)
        CBF_Error("##com_invarea");
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    for (WinRecord *w : WindowsOf(area))
        WIN_Close(w);
    if (area == 0) {
        AREA_CloseOutputs(0);
        AREA_Clear(0);
        return 1;
    }
    if (M().selected == area)
        M().selected = 0;
    if (M().diagnostic == area)
        M().diagnostic = 0;
    if (M().logArea == area)
        M().logArea = -1;
    AREA_Free(area);
    RedrawListWindow();
    return 1;
}

// The file argument of AREA.SAVE and AREA.OPEN.
std::string ScanFile() {
    char path[FILE_PATH_BUFFER];
    CBF_ScanFileName(path, CBF_FILE_NO_WILDCARDS);
    return path;
}

int CmdSave(std::intptr_t) {
    const int area = ParseAreaArgument(true);
    const std::string file = ScanFile();
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    const AreaRecord *r = AREA_Record(area);
    if (!r)
        CBF_Error("##com_invarea");
    FileObject *f = FILE_Open(file.c_str(), kOpenMode | FILE_MASK_ALL);
    bool started = false;
    std::vector<char> buffer(static_cast<std::size_t>(r->columns) * 4 + 8);
    bool failed = false;
    for (int n = 1; n <= r->lines && !failed; ++n) {
        AREA_GetLineText(area, n == r->lines ? 0 : n, buffer.data(), static_cast<int>(buffer.size()));
        if (!started && !buffer[0])
            continue;
        started = true;
        f->flags &= ~FILE_OPEN_MASK;
        failed = FILE_WriteString(f, buffer.data()) < 0;
    }
    f->flags &= ~FILE_OPEN_MASK;
    const bool closeFailed = FILE_Close(f) != 0;
    if (failed || closeFailed)
        WIN_ThrowError(FILE_GetLastError().identifier);
    return 1;
}

int CmdOpen(std::intptr_t) {
    ClearOptions();
    const int area = ParseAreaArgument(true);
    const std::string file = ScanFile();
    CBF_ScanOptions(openOptions);
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    if (g_cmd.create && g_cmd.append)
        CBF_Error("!!Options /Append and /Create can not be used at the same time");
    AREA_CloseOutputs(area);
    std::uint32_t mode = kOpenMode | FILE_MASK_ALL;
    if (g_cmd.append)
        mode &= ~kCreateBit;
    if (g_cmd.noFileCache)
        mode |= kNoFileCache;
    FileObject *f = FILE_Open(file.c_str(), mode);
    if (g_cmd.append)
        FILE_Seek64(f, FILE_GetSize64(f));
    AreaRecord *r = AREA_Record(area);
    r->out.logFile = f;
    r->outputName = file;
    r->hasOutputName = true;
    RedrawListWindow();
    return 1;
}

int CmdPipe(std::intptr_t) {
    const int area = ParseAreaArgument(true);
    char name[FILE_PIPE_MAX_NAME + 1];
    CBF_ScanStringEx("<pipe>", name, sizeof name, CBF_SCAN_DQUOTE | CBF_SCAN_REQUIRED);
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    AREA_CloseOutputs(area);
    // A pipe another program created is joined; else it is created and waits for its reader.
    FilePipe *pipe = FILE_OpenPipe(name, FILE_OPEN_WRITE, kPipeBuffer);
    if (!pipe)
        pipe = FILE_OpenPipe(name, FILE_OPEN_WRITE | FILE_OPEN_CREATE, kPipeBuffer);
    if (!pipe)
        WIN_ThrowError(FILE_GetLastError().identifier);
    AreaRecord *r = AREA_Record(area);
    r->out.pipe = pipe;
    r->outputName = name;
    r->hasOutputName = true;
    return 1;
}

int CmdConsole(std::intptr_t stream) {
    const int area = ParseAreaArgument(true);
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    AREA_CloseOutputs(area);
    AreaRecord *r = AREA_Record(area);
    r->out.flags = stream ? AREA_OUT_STDERR : AREA_OUT_STDOUT;
    r->outputName = stream ? "stderr" : "stdout";
    r->hasOutputName = true;
    return 1;
}

int CmdClose(std::intptr_t) {
    const bool given = *CBF_GetScanPosition() != 0;
    const int area = ParseAreaArgument(true);
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    if (given) {
        AREA_CloseOutputs(area);
    } else {
        for (int i = 0; i < AREA_COUNT; ++i)
            AREA_CloseOutputs(i);
    }
    RedrawListWindow();
    return 1;
}

int CmdReset(std::intptr_t) {
    CBF_EndOfArguments();
    if (Executing()) {
        AREA_ResetAll();
        RedrawListWindow();
    }
    return 1;
}

int CmdBroadcast(std::intptr_t code) {
    CBF_EndOfArguments();
    if (Executing())
        HOST_BroadcastDeviceEvent(static_cast<int>(code));
    return 1;
}

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "AREA0", "AREA0", "", 0, CmdView, nullptr, "@(=):area.view"},
    {CBF_TYPECOMMAND, "VIEW", "VIEW", "view", 0, CmdView, nullptr, "@(=):area.view"},
    {CBF_TYPECOMMAND, "L", "LIST", "List", 0, CmdList, nullptr, "@(=):area.list"},
    {CBF_TYPECOMMAND, "S", "SELECT", "Select", 0, CmdSelect, nullptr, "@(=):area.select"},
    {CBF_TYPECOMMAND, "CLEAR", "CLEAR", "CLEAR", 0, CmdClear, nullptr, "@(=):area.clear"},
    {CBF_TYPECOMMAND, "C", "CREATE", "Create", 0, CmdCreate, nullptr, "@(=):area.create"},
    {CBF_TYPECOMMAND, "D", "DELETE", "Delete", 0, CmdDelete, nullptr, "@(=):area.delete"},
    {CBF_TYPECOMMAND, "SAVE", "SAVE", "SAVE", 0, CmdSave, nullptr, "@(=):area.save"},
    {CBF_TYPECOMMAND, "OPEN", "OPEN", "OPEN", 0, CmdOpen, nullptr, "@(=):area.open"},
    {CBF_TYPECOMMAND, "PIPE", "PIPE", "PIPE", 0, CmdPipe, nullptr, "@(=):area.pipe"},
    {CBF_TYPECOMMAND, "STDOUT", "STDOUT", "STDOUT", 0, CmdConsole, nullptr, "@(=):area.stdout"},
    {CBF_TYPECOMMAND, "STDERR", "STDERR", "STDERR", 1, CmdConsole, nullptr, "@(=):area.stderr"},
    {CBF_TYPECOMMAND, "CLOSE", "CLOSE", "CLOSE", 0, CmdClose, nullptr, "@(=):area.close"},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, CmdReset, nullptr, "@(=):area.reset"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "FLUSH", "FLUSH", "FLUSH", -5, CmdBroadcast, nullptr,
     "@(=):area.flush"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "PURGE", "PURGE", "PURGE", -6, CmdBroadcast, nullptr,
     "@(=):area.purge"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "AREA", "AREA", "AREA", CBF_TableRef(groupTable), nullptr, nullptr, "@(=):area."},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// ---- Script functions ----

// A name argument without its double quotes and trailing blanks.
std::string NameArgument(const ParResult *arg) {
    std::string name = arg ? arg->value.s : "";
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    return name;
}

int AreaOfArgument(const ParResult *arg) {
    const std::string name = NameArgument(arg);
    return name.empty() ? 0 : AREA_FindByName(name.c_str());
}

void SetText(ParResult *r, const std::string &text) {
    PAR_SetString(*r, text.c_str(), text.size());
}

void FnCount(ParResult *r, const ParResult *const *) {
    PAR_SetUnsigned(*r, PAR_OP_INTEGER, static_cast<std::uint64_t>(M().count));
}
void FnMaxCount(ParResult *r, const ParResult *const *) {
    PAR_SetUnsigned(*r, PAR_OP_INTEGER, AREA_COUNT);
}
void FnExist(ParResult *r, const ParResult *const *args) {
    const std::string name = NameArgument(args[0]);
    PAR_SetBoolean(*r, !name.empty() && AREA_FindByName(name.c_str()) >= 0);
}
void FnLine(ParResult *r, const ParResult *const *args) {
    const int area = AreaOfArgument(args[0]);
    if (CBF_GetExecuteMode() == 0 || area < 0 || !args[1]) {
        SetText(r, "");
        return;
    }
    const auto n = static_cast<std::int64_t>(PAR_IntegerLow64(args[1]->value.i));
    std::vector<char> buffer(static_cast<std::size_t>(AREA_GetColumns(area)) * 4 + 8);
    const int length = n < -32768 || n > 32767 ? -1
                                               : AREA_GetLineText(area, static_cast<int>(n), buffer.data(),
                                                                  static_cast<int>(buffer.size()));
    SetText(r, length < 0 ? "" : buffer.data());
}
void FnName(ParResult *r, const ParResult *const *args) {
    const auto i = args[0] ? static_cast<std::int64_t>(PAR_IntegerLow64(args[0]->value.i)) : -1;
    const int area = i >= 0 && i < AREA_COUNT ? AREA_SortedAt(static_cast<int>(i)) : -1;
    SetText(r, area < 0 ? "" : AREA_GetName(area));
}
void FnSelected(ParResult *r, const ParResult *const *) {
    SetText(r, AREA_GetName(M().selected));
}
void FnColumns(ParResult *r, const ParResult *const *args) {
    PAR_SetUnsigned(*r, PAR_OP_INTEGER, static_cast<std::uint64_t>(AREA_GetColumns(AreaOfArgument(args[0]))));
}
void FnLines(ParResult *r, const ParResult *const *args) {
    PAR_SetUnsigned(*r, PAR_OP_INTEGER, static_cast<std::uint64_t>(AREA_GetLines(AreaOfArgument(args[0]))));
}
void FnValidLines(ParResult *r, const ParResult *const *args) {
    PAR_SetUnsigned(*r, PAR_OP_INTEGER,
                    static_cast<std::uint64_t>(AREA_GetValidLines(AreaOfArgument(args[0]))));
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler, std::uint32_t result,
                      std::initializer_list<std::uint32_t> kinds = {}) {
    std::uint32_t raw = 0, i = 0;
    for (std::uint32_t kind : kinds) {
        if (kind == PAR_OP_STRING)
            raw |= 1u << i;
        ++i;
    }
    return PAR_FunctionRow(name, handler, result, kinds, KEL_FN_CANONICAL, raw);
}

KelFunctionRecord g_functions[] = {
    Row("AREA.COUNT", FnCount, PAR_OP_INTEGER),
    Row("AREA.MAXCOUNT", FnMaxCount, PAR_OP_INTEGER),
    Row("AREA.EXIST", FnExist, PAR_OP_BOOLEAN, {PAR_OP_STRING}),
    Row("AREA.LINE", FnLine, PAR_OP_STRING, {PAR_OP_STRING, PAR_OP_INTEGER}),
    Row("AREA.NAME", FnName, PAR_OP_STRING, {PAR_OP_INTEGER}),
    Row("AREA.SELECTed", FnSelected, PAR_OP_STRING),
    Row("AREA.SIZE.COLUMNS", FnColumns, PAR_OP_INTEGER, {PAR_OP_STRING}),
    Row("AREA.SIZE.LINES", FnLines, PAR_OP_INTEGER, {PAR_OP_STRING}),
    Row("AREA.VALIDLINES", FnValidLines, PAR_OP_INTEGER, {PAR_OP_STRING}),
    KelFunctionRecord{},
};

} // namespace

CBF_entry *AREA_CommandTable() {
    return commandTable;
}

KelFunctionRecord *AREA_FunctionTable() {
    return g_functions;
}

const std::string &AREA_SelectionText() {
    return g_cmd.selection;
}

void AREA_ResetCommands() {
    g_cmd = AreaCmdState{};
}

// ---- Window side of the AREA module ----

void AREA_NoteOldestLineDropped(int area) {
    for (WinRecord *w : WindowsOf(area)) {
        if (w->markRange[0] == -1)
            continue;
        if (std::min(w->markRange[2], w->markRange[3]) <= 0) {
            WIN_ClearAllMarks();
            return;
        }
        --w->markRange[2];
        --w->markRange[3];
    }
}

void AREA_ResetWindowsOf(int area) {
    const AreaRecord *r = AREA_Record(area);
    for (WinRecord *w : WindowsOf(area)) {
        WinRecord *current = WIN_CurrentWindow();
        WIN_SetCurrentWindow(w);
        w->viewState[0] = 0;
        w->viewState[1] = 0;
        if (w->markRange[0] != -1)
            WIN_ClearMark(w);
        w->contentWidth = r ? r->columns : w->contentWidth;
        w->contentHeight = 0;
        WIN_ClearScrolledAway();
        w->updateFlags |= WIN_UPDATE_FULL;
        WIN_SetCurrentWindow(current);
    }
}

void AREA_CloseWindowsOf(int area) {
    for (WinRecord *w : WindowsOf(area))
        WIN_Close(w);
}

void AREA_BroadcastFlush() {
    HOST_BroadcastDeviceEvent(-5);
}

// Without a screen nothing limits the width: AREA 0 then keeps whole lines.
int AREA_ScreenColumns() {
    return HOST_IsScreenOff() ? AREA_MAX_COLUMNS + 2 : kScreenColumns;
}
int AREA_ScreenLines() {
    return kScreenLines;
}

void AREA_ShowWindow(int area) {
    if (!AREA_InUse(area))
        return;
    const std::vector<WinRecord *> windows = WindowsOf(area);
    if (!windows.empty()) {
        WIN_BringToFront(windows.front());
        return;
    }
    // Opened directly rather than through an "AREA" command line: callers run inside commands.
    OpenWindow(area, false);
}

bool AREA_IsShown(int area) {
    return AREA_InUse(area) && !WindowsOf(area).empty();
}

bool AREA_IsAreaWindow(const WinRecord *window) {
    return AreaOfWindow(window) >= 0;
}

void AREA_RefreshWindows() {
    for (int i = 0; i < WIN_WindowCount(); ++i) {
        WinRecord *w = WIN_WindowAt(i);
        if (!AREA_IsAreaWindow(w) || !w->callbacks.update)
            continue;
        WinRecord *current = WIN_CurrentWindow();
        WIN_SetCurrentWindow(w);
        WIN_AfterUpdate(w, w->callbacks.update(w));
        WIN_SetCurrentWindow(current);
    }
}

int AREA_ParseArgument() {
    return ParseAreaArgument(true);
}

void AREA_InitDialogView(int area, WinRecord *window) {
    const AreaRecord *r = AREA_Record(area);
    if (!r || !window)
        return;
    window->contentWidth = r->columns;
    window->contentHeight = r->lines;
    window->tag = AREA_WINDOW_TAG + static_cast<WinTag>(area);
    window->helpContext = "@(=):dialog.area";
    window->callbacks.update = WindowUpdate;
    window->callbacks.scroll = WindowScroll;
    window->callbacks.event = WindowEvent;
}

void AREA_PlaceInputCursor(WinRecord *window) {
    const AreaRecord *r = AREA_Record(AreaOfWindow(window));
    if (!r)
        return;
    const int top = static_cast<int>(window->viewState[1]);
    WIN_Sink().cursorLine = top + VisibleLines(window) - 1;
    WIN_Sink().cursorColumn = r->column;
}

int AREA_WindowArea(const WinRecord *window) {
    return AreaOfWindow(window);
}

void AREA_SetInputMode(int area, bool on, bool enter) {
    const std::vector<WinRecord *> windows = WindowsOf(area);
    const AreaRecord *r = AREA_Record(area);
    if (windows.empty() || !r)
        return;
    WinRecord &window = *windows.back();
    if (!on) {
        WIN_SendInputDone(window);
        return;
    }
    // The input line is the window's last visible line, from the AREA's current column on.
    const auto fit = [](int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 254)); };
    WIN_SendAreaCursor(window, fit(r->column), fit(VisibleLines(&window) - 1), enter ? 1 : 0);
}

void AREA_StoreSettings(void (*line)(const char *text)) {
    if (!line)
        return;
    char text[4400];
    std::string quoted;
    for (int i = 0; i < AREA_COUNT; ++i) {
        const int area = AREA_SortedAt(i);
        if (area < 0)
            break;
        const AreaRecord *r = AREA_Record(area);
        std::snprintf(text, sizeof text, "AREA.Create %-16s %6i. %6i.", r->name, r->columns, r->lines);
        line(text);
        // A file name is read back as written between its quotes; one that cannot be is left out.
        if (const char *out = AREA_GetOutputName(area); out && COM_StoreQuote(quoted, out, false)) {
            std::snprintf(text, sizeof text, "AREA.OPEN   %-16s %s /Append", r->name, quoted.c_str());
            line(text);
        }
    }
    std::snprintf(text, sizeof text, "AREA.Select %-16s", AREA_GetName(M().selected));
    line(text);
}

QVX_REGISTER_RESET(AREA_ResetCommands, QVX_RESET_WINDOWS)
