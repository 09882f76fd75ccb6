#include "win/window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "emu/log.h"
#include "host/display.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "remote/devevents.h"
#include "win/displaylist.h"
#include "win/input/pointer.h"
#include "win/menu/display.h"
#include "win/message.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/passes.h"

namespace {

struct Timer {
    WinHookFn function;
    std::uint32_t deadline;
};

struct Page {
    DeviceDescriptor *device = nullptr;
    std::string commandLine;
    std::string companion;
    std::string name;
    int flags = 0;
};

struct WindowsState {
    std::vector<WinRecord *> list; // front first
    std::unique_ptr<WinRecord> owned[WIN_NUMBER_SLOTS];
    WinRecord *slots[WIN_NUMBER_SLOTS] = {};
    int nextNumber = 0;
    int serial = 0;
    WinRecord *current = nullptr;
    WinPendingPlacement pending;
    int defaultColumns = 100, defaultLines = 25;
    // Until the screen driver reports its screen, a common terminal-sized screen.
    int screenColumns = 160, screenLines = 50;
    int fontCell[3][2] = {{8, 16}, {9, 18}, {11, 22}};
    std::uint32_t prefix = 0;
    int prefixFont = 0;
    WinRecord *replaced = nullptr;
    WinRecord *activateNext = nullptr;
    std::vector<WinHookFn> hooks;
    std::vector<Timer> timers;
    std::vector<Page> pages;
    int currentPage = 0;
    int scrollDeltas[2] = {};
};
WindowsState g_win;

std::uint32_t NowMs() {
    return HOST_MillisecondsSinceStart();
}

void Renumber() {
    for (std::size_t i = 0; i < g_win.list.size(); ++i)
        g_win.list[i]->listPosition = static_cast<int>(i);
}

void MoveTo(WinRecord *w, std::size_t position) {
    auto it = std::find(g_win.list.begin(), g_win.list.end(), w);
    if (it == g_win.list.end())
        return;
    g_win.list.erase(it);
    position = std::min(position, g_win.list.size());
    g_win.list.insert(g_win.list.begin() + static_cast<std::ptrdiff_t>(position), w);
    Renumber();
}

int DefaultUpdate(WinRecord *) {
    return 1;
}
int DefaultEvent(WinRecord *, int) {
    return 0;
}
void DefaultPeriodic(WinRecord *) {}
void DefaultCloseHook(WinRecord *) {}

bool NameInUse(const std::string &name) {
    return std::any_of(g_win.list.begin(), g_win.list.end(),
                       [&](const WinRecord *w) { return w->name == name; });
}

std::string CommandTail(const std::string &text) {
    const auto pos = text.find("::");
    return pos == std::string::npos ? text : text.substr(pos + 2);
}

bool PendingPlacementSet() {
    const WinPendingPlacement &p = g_win.pending;
    return p.x != -1 || p.y != -1 || p.width != -1 || p.height != -1 || p.state != -1 ||
           p.fixedColumns != -1 || p.fixedLines != -1 || !p.name.empty() || p.headerGiven || p.page != -1;
}

void SaveViewStates(WinRecord *w) {
    for (auto &saved : w->savedViewStates)
        std::copy(std::begin(w->viewState), std::end(w->viewState), saved);
}

void AttachCellsOrFail(WinRecord *w) {
    if (!WIN_AllocateCells(w))
        HOST_OutOfMemory();
}

// The fixed part of the window's buffer as new cells show it.
void FillFresh(WinRecord *w) {
    const int bw = w->bufferWidth;
    for (int l = 0; l < w->bufferHeight; ++l) {
        WinCell *row = w->cells + static_cast<std::size_t>(l) * bw;
        if (l < w->fixedLines)
            WIN_FillCells(row, ' ', l + 1 == w->fixedLines ? WIN_ATTR_LAST_FIXED_LINE : WIN_ATTR_LEFT_PANE,
                          bw);
        else
            WIN_FillCells(row, WIN_GLYPH_FILLER, WIN_ATTR_FRAME, bw);
    }
}

} // namespace

WinRecord *WIN_CurrentWindow() {
    return g_win.current;
}

void WIN_SetCurrentWindow(WinRecord *window) {
    g_win.current = window;
}

int WIN_WindowCount() {
    return static_cast<int>(g_win.list.size());
}

WinRecord *WIN_WindowAt(int position) {
    if (position < 0 || position >= WIN_WindowCount())
        return nullptr;
    return g_win.list[static_cast<std::size_t>(position)];
}

void WIN_ListAddFront(WinRecord *window) {
    WIN_ListRemove(window);
    g_win.list.insert(g_win.list.begin(), window);
    Renumber();
}

void WIN_ListRemove(WinRecord *window) {
    std::erase(g_win.list, window);
    Renumber();
    if (g_win.current == window)
        g_win.current = nullptr;
}

void WIN_ResetWindowList() {
    for (const auto &owned : g_win.owned) {
        WIN_SinkForgetWindow(owned.get());
        WIN_PointerForgetWindow(owned.get());
    }
    // The records (and their owner states) are freed only once the list is empty again, so that
    // an owner state's destructor finds a consistent window list.
    WindowsState closed = std::move(g_win);
    g_win = WindowsState{};
}

WinPendingPlacement &WIN_PendingPlacement() {
    return g_win.pending;
}

void WIN_ResetPendingPlacement() {
    g_win.pending = WinPendingPlacement{};
}

void WIN_SetWindowPrefix(std::uint32_t bits, int font) {
    g_win.prefix = bits;
    g_win.prefixFont = std::clamp(font, 0, 2);
}

std::uint32_t WIN_GetWindowPrefix() {
    return g_win.prefix;
}

void WIN_SetScreenSize(int columns, int lines) {
    g_win.screenColumns = std::max(columns, 1);
    g_win.screenLines = std::max(lines, 1);
}

void WIN_GetScreenSize(int *columns, int *lines) {
    if (columns)
        *columns = g_win.screenColumns;
    if (lines)
        *lines = g_win.screenLines;
}

void WIN_SetFontCellSize(int font, int width, int height) {
    if (font < 0 || font > 2)
        return;
    g_win.fontCell[font][0] = std::max(width, 1);
    g_win.fontCell[font][1] = std::max(height, 1);
}

// Compares addresses only, so it may be asked about a record that was freed.
void WIN_GetFontCellSize(int font, int *width, int *height) {
    font = std::clamp(font, 0, 2);
    if (width)
        *width = g_win.fontCell[font][0];
    if (height)
        *height = g_win.fontCell[font][1];
}

bool WIN_IsOpen(const WinRecord *window) {
    return window &&
           std::find(std::begin(g_win.slots), std::end(g_win.slots), window) != std::end(g_win.slots);
}

bool WIN_IsListed(const WinRecord *window) {
    return window && (WIN_IsOpen(window) ||
                      std::find(g_win.list.begin(), g_win.list.end(), window) != g_win.list.end());
}

WinRecord *WIN_Create(std::uint32_t flags, int fixedColumns, int fixedLines, int sideTitleColumns,
                      int topTitleLines, std::unique_ptr<WinOwnerState> ownerState) {
    const char *command = CBF_CurrentCommandLine();
    if ((flags & WIN_CREATE_REUSE) && !(flags & WIN_CREATE_ON_SCREEN) && g_win.prefix == 0 &&
        !g_win.replaced && !PendingPlacementSet() && command && *command) {
        if (WinRecord *open = WIN_FindByCommand(command)) {
            MoveTo(open, 0);
            WIN_ActivateWindow(*open);
            WIN_ResetPendingPlacement();
            g_win.current = nullptr;
            return nullptr;
        }
    }
    int defaultColumns = g_win.defaultColumns, defaultLines = g_win.defaultLines;
    if (flags & WIN_CREATE_ON_SCREEN) {
        defaultColumns = g_win.screenColumns;
        defaultLines = g_win.screenLines;
        flags |= WIN_CREATE_EXTERNAL;
    }
    if (WIN_WindowCount() >= WIN_MAX_WINDOWS)
        WIN_ThrowError("#win_toomany");
    // Negative sizes from a creator would put the buffer origin before its start.
    fixedColumns = std::max(fixedColumns, 0);
    fixedLines = std::max(fixedLines, 0);
    sideTitleColumns = std::max(sideTitleColumns, 0);
    topTitleLines = std::max(topTitleLines, 0);

    std::unique_ptr<WinRecord> record;
    try {
        record = std::make_unique<WinRecord>();
    } catch (const std::bad_alloc &) {
        HOST_OutOfMemory();
    }
    WinRecord *w = record.get();
    w->ownerState = std::move(ownerState);
    w->creationFlags = flags;
    if (fixedColumns < sideTitleColumns || (topTitleLines != 0 && topTitleLines > fixedLines - 1))
        EMU_LogPrintf("warning: bad window geometry, call technical support");

    int number = -1;
    for (int n = g_win.nextNumber; n < WIN_MAX_WINDOWS && number < 0; ++n)
        if (!g_win.slots[n])
            number = n;
    for (int n = 0; n < WIN_MAX_WINDOWS && number < 0; ++n)
        if (!g_win.slots[n])
            number = n;
    g_win.nextNumber = g_win.nextNumber + 1 >= WIN_MAX_WINDOWS ? 0 : g_win.nextNumber + 1;
    w->windowNumber = number;
    w->fixedColumns = fixedColumns;
    w->fixedLines = fixedLines;
    w->sideTitleColumns = sideTitleColumns;
    w->topTitleLines = topTitleLines;

    if (!g_win.pending.name.empty()) {
        w->name = g_win.pending.name.substr(0, WIN_NAME_SIZE - 1);
        g_win.pending.name.clear();
    } else {
        char name[8];
        for (int n = 0; n <= 127; ++n) {
            std::snprintf(name, sizeof name, "W%03d", n);
            if (!NameInUse(name))
                break;
        }
        w->name = name;
    }
    w->creationSerial = ++g_win.serial;
    w->updateFlags = 4;
    w->callbacks = WinCallbackSet{DefaultPeriodic, DefaultUpdate, WIN_DefaultScroll, DefaultEvent,    nullptr,
                                  nullptr,         nullptr,       nullptr,           DefaultCloseHook};
    const char *help = CBF_GetHelpContext();
    w->helpContext = help && *help ? help : "@(=)_nohelp";
    w->device = CBF_GetCurrentDevice();
    if (g_win.pending.headerGiven) {
        WIN_SetHeaderText(w, g_win.pending.header.c_str());
        g_win.pending.header.clear();
        g_win.pending.headerGiven = false;
    }
    if (g_win.replaced) {
        WIN_SyncWithScreen();
        w->page = g_win.replaced->page;
        w->scriptDialog = g_win.replaced->scriptDialog;
        w->focus = g_win.replaced->focus;
        w->font = g_win.replaced->font;
    } else {
        w->page = g_win.currentPage;
        w->font = g_win.prefixFont;
    }
    w->cellWidth = g_win.fontCell[w->font][0];
    w->cellHeight = g_win.fontCell[w->font][1];
    WIN_ClampSize(w, defaultColumns, defaultLines);
    w->shownFixedColumns = fixedColumns;
    w->shownFixedLines = std::max(fixedLines - 1, 0);
    if (!(flags & WIN_CREATE_ON_SCREEN)) {
        const std::uint32_t p = g_win.prefix;
        if (p & WIN_PREFIX_FREEZE)
            w->stateByte = WIN_STATE_FREEZE_NEXT;
        w->background = (p & WIN_PREFIX_BACK) ? 1 : 0;
        w->resist = (p & WIN_PREFIX_RESIST) ? 1 : 0;
        w->transparent = (p & WIN_PREFIX_TRANS) ? 1 : 0;
        w->external = (p & WIN_PREFIX_EXT) ? 1 : 0;
        w->glued = (p & WIN_PREFIX_GLUE) ? 1 : 0;
    }
    WIN_RecomputeDataArea(w);
    if (!WIN_AllocateCells(w))
        HOST_OutOfMemory(); // the record is freed with `record`; nothing was listed yet

    g_win.owned[number] = std::move(record);
    g_win.slots[number] = w;
    g_win.list.insert(g_win.list.begin(), w);
    Renumber();
    g_win.current = w;

    WIN_RecordCommand(w);
    WIN_SelectOutputArea(4);
    WinSinkState &sink = WIN_Sink();
    sink.ops->SetCursor(0, 0);
    sink.attribute = WIN_MakeAttribute(fixedLines == 1 ? WIN_ATTR_LAST_FIXED_LINE : WIN_ATTR_LEFT_PANE);

    w->showState = 1;
    if (w->creationFlags & WIN_CREATE_EXTERNAL)
        w->external = 1;
    if (w->external)
        w->creationFlags |= WIN_CREATE_EXTERNAL;
    if (w->creationFlags & WIN_CREATE_DIALOG) {
        w->callbacks.periodicHook = [](WinRecord *window) { WIN_MarkForPeriodicUpdate(window, 0); };
        w->iconNumber = 5;
    }
    return w;
}

WinRecord *WIN_CreateTagged(std::uint32_t flags, int fixedColumns, int fixedLines, int sideTitleColumns,
                            int topTitleLines, std::unique_ptr<WinOwnerState> ownerState, WinTag tag) {
    // Tag 0 marks untagged windows; it never closes one of them.
    if (WinRecord *old = tag ? WIN_FindByTag(tag) : nullptr)
        WIN_Close(old);
    WinRecord *w =
        WIN_Create(flags, fixedColumns, fixedLines, sideTitleColumns, topTitleLines, std::move(ownerState));
    if (w)
        w->tag = tag;
    return w;
}

WinRecord *WIN_CreateReplacing(std::uint32_t flags, int fixedColumns, int fixedLines, int sideTitleColumns,
                               int topTitleLines, std::unique_ptr<WinOwnerState> ownerState) {
    const char *help = CBF_GetHelpContext();
    if (help && *help && !g_win.replaced) {
        for (WinRecord *open : g_win.list) {
            if (open->minimised || !open->helpContext || std::strcmp(open->helpContext, help) != 0)
                continue;
            if (!PendingPlacementSet())
                g_win.replaced = open;
            else
                WIN_Close(open);
            break;
        }
    }
    return WIN_Create(flags, fixedColumns, fixedLines, sideTitleColumns, topTitleLines,
                      std::move(ownerState));
}

WinRecord *WIN_ReplacedWindow() {
    return g_win.replaced;
}

void WIN_Show() {
    WIN_ComputeGeometry(0);
}

void WIN_ComputeGeometry(int placementFlags) {
    WinRecord *w = g_win.current;
    if (!w)
        return;
    if (w->parent)
        w->device = w->parent->device;
    if (w->requestedFixedColumns >= 0)
        w->shownFixedColumns = std::max(std::min(w->requestedFixedColumns, w->fixedColumns), 0);
    if (w->requestedFixedLines >= 0)
        w->shownFixedLines = std::max(std::min(w->requestedFixedLines, w->fixedLines), 0);

    auto wanted = [](int requested, int content, int fallback) {
        int value = requested > 0 && requested != WIN_WHOLE ? requested : content;
        return value <= 0 || value == WIN_WHOLE ? fallback : value;
    };
    int width =
        std::min(wanted(w->requestedColumns, w->contentWidth, g_win.defaultColumns) + w->shownFixedColumns,
                 w->bufferWidth);
    int height =
        std::min(wanted(w->requestedLines, w->contentHeight, g_win.defaultLines) + w->shownFixedLines,
                 w->bufferHeight);
    if (!(w->creationFlags & WIN_CREATE_DIALOG)) {
        if (w->external) {
            if (width > 2 * g_win.defaultColumns)
                width = g_win.defaultColumns;
            if (height > 2 * g_win.defaultLines)
                height = g_win.defaultLines;
        } else {
            const int sc = g_win.screenColumns, sl = g_win.screenLines;
            const int threeQuartersColumns = sc - sc / 4;
            const int threeQuartersLines = sl - sl / 4 - w->preferredHeight;
            if (width > threeQuartersColumns)
                width = std::min(threeQuartersColumns, g_win.defaultColumns);
            if (height > threeQuartersLines)
                height = std::min(threeQuartersLines, g_win.defaultLines);
            width = std::min(width, sc);
            height = std::min(height, sl - w->preferredHeight);
        }
    }
    w->updateFlags |= 0x2000E;

    WinRecord *replaced = g_win.replaced;
    if (replaced && replaced != w && replaced != w->child) {
        w->positionX = replaced->positionX;
        w->positionY = replaced->positionY;
        WIN_ClampSize(w, replaced->width, replaced->height);
        w->shownFixedColumns = std::min(w->shownFixedColumns, replaced->shownFixedColumns);
        w->shownFixedLines = std::min(w->shownFixedLines, replaced->shownFixedLines);
        WIN_RecomputeDataArea(w);
        SaveViewStates(w);
        AttachCellsOrFail(w);
        if (replaced->callbacks.copyViewState)
            replaced->callbacks.copyViewState(w, replaced);
        w->hidden = 1;
        WIN_Close(replaced); // ends replace mode
        g_win.current = w;
        w->hidden = 0;
        if (w->background)
            WIN_SendToBack(w);
        WIN_SendWindowDefinition(*w, 15, false);
        MENU_WindowButtonsChanged(w);
        w->showState = 2;
        return;
    }

    w->width = width;
    w->height = height;
    WinPendingPlacement &p = g_win.pending;
    if (p.fixedColumns >= 0)
        w->shownFixedColumns = std::clamp(p.fixedColumns, 0, w->fixedColumns);
    if (p.fixedLines >= 0)
        w->shownFixedLines = std::clamp(p.fixedLines, 0, std::max(w->fixedLines - 1, 0));
    if (p.x >= 0) {
        w->positionX = p.x;
        placementFlags |= 1;
    }
    if (p.y >= 0) {
        w->positionY = p.y;
        placementFlags |= 2;
    }
    if (p.width >= 0) {
        w->width = std::min(p.width, WIN_MAX_WIDTH);
        placementFlags |= 4;
    }
    if (p.height >= 0) {
        w->height = std::min(p.height, WIN_MAX_HEIGHT);
        placementFlags |= 8;
    }
    if (p.state == 1)
        w->minimised = 1;
    else if (p.state == 2)
        w->maximised = 1;
    WIN_ApplyColumnWidths(w);
    WIN_ResetPendingPlacement();

    if (w->glued) {
        for (WinRecord *other : g_win.list) {
            if (other == w || !other->glued || other->page != w->page || other->hidden || other->minimised ||
                other->callbacks.update != w->callbacks.update)
                continue;
            w->positionX = other->positionX;
            if (!(placementFlags & 2)) {
                const int pixels =
                    other->clientHeight > 0 ? other->clientHeight : other->height * other->cellHeight;
                w->positionY = other->positionY + pixels;
            }
            w->width = other->width;
            if (!(placementFlags & 8))
                w->height = 6;
            w->shownFixedColumns = std::min(other->shownFixedColumns, w->fixedColumns);
            placementFlags = 15;
            break;
        }
    }
    if (w->creationFlags & WIN_CREATE_MINIMISED)
        w->minimised = 1;
    WIN_RecomputeDataArea(w);
    SaveViewStates(w);
    AttachCellsOrFail(w);
    if (w->background)
        WIN_SendToBack(w);
    WIN_SortWindowsForPage();
    WIN_SendWindowDefinition(*w, placementFlags, false);
    // A window with buttons gets its bar once the driver knows the window.
    MENU_WindowButtonsChanged(w);
    w->showState = 2;
}

bool WIN_AllocateCells(WinRecord *w) {
    if (!w)
        return false;
    const bool graphicA = (w->creationFlags & WIN_CREATE_GRAPHIC_A) != 0;
    const bool graphicB = (w->creationFlags & WIN_CREATE_GRAPHIC_B) != 0;
    const int dataColumns = std::max(w->dataColumns, 0), dataLines = std::max(w->dataLines, 0);
    int graphicWidth = 0, graphicHeight = 0;
    if (graphicB) {
        graphicWidth = dataColumns * w->cellWidth;
        graphicHeight = dataLines;
    } else if (graphicA) {
        graphicWidth = std::max(w->dataWidth, 0);
        graphicHeight = std::max(w->dataHeight, 0);
    }
    const bool graphicCovered = !(graphicA || graphicB) || (w->graphicBufferWidth >= graphicWidth &&
                                                            w->graphicBufferHeight >= graphicHeight);
    if (w->cells && w->bufferWidth >= w->fixedColumns + dataColumns &&
        w->bufferHeight >= w->fixedLines + dataLines && graphicCovered)
        return true;

    const bool existed = w->cells != nullptr;
    int columns = dataColumns, lines = dataLines;
    if (existed) {
        columns += columns / 2;
        lines += lines / 2;
    }
    columns = std::clamp(columns, 64, WIN_MAX_WIDTH) + w->fixedColumns;
    lines = std::clamp(lines, 32, WIN_MAX_HEIGHT) + w->fixedLines;
    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(lines);
    std::size_t graphicLength = 0;
    if (graphicA || graphicB)
        graphicLength =
            (static_cast<std::size_t>(graphicWidth) * static_cast<std::size_t>(graphicHeight) + 7) / 8 * 8;

    std::vector<WinCell> cellStore;
    std::vector<std::int32_t> tagStore;
    std::vector<std::uint32_t> graphicStore;
    try {
        cellStore.resize(2 * count);
        tagStore.resize(2 * ((static_cast<std::size_t>(lines) + 1) / 2 * 2));
        graphicStore.resize(2 * graphicLength);
    } catch (const std::bad_alloc &) {
        return false;
    }
    WinRecord fresh;
    fresh.cells = cellStore.data();
    fresh.bufferWidth = columns;
    fresh.bufferHeight = lines;
    fresh.fixedLines = w->fixedLines;
    FillFresh(&fresh);
    WinCell *sent = cellStore.data() + count;
    WIN_FillCells(sent, WIN_CELL_CONTINUATION, 0xFFFFFFFFu, static_cast<int>(count));
    const std::size_t tagHalf = tagStore.size() / 2;
    std::fill(tagStore.begin() + static_cast<std::ptrdiff_t>(tagHalf), tagStore.end(), -1);

    if (existed) {
        const int copyColumns = std::min(columns, w->bufferWidth),
                  copyLines = std::min(lines, w->bufferHeight);
        for (int l = 0; l < copyLines; ++l) {
            std::copy_n(w->cells + static_cast<std::size_t>(l) * w->bufferWidth, copyColumns,
                        cellStore.data() + static_cast<std::size_t>(l) * columns);
            if (w->lineTags)
                tagStore[static_cast<std::size_t>(l)] = w->lineTags[l];
        }
        if (w->graphic && graphicLength) {
            const int gw = std::min(graphicWidth, w->graphicBufferWidth),
                      gh = std::min(graphicHeight, w->graphicBufferHeight);
            for (int l = 0; l < gh; ++l)
                std::copy_n(w->graphic + static_cast<std::size_t>(l) * w->graphicBufferWidth, gw,
                            graphicStore.data() + static_cast<std::size_t>(l) * graphicWidth);
        }
    }
    WIN_SinkForgetWindow(w);
    w->cellStore = std::move(cellStore);
    w->tagStore = std::move(tagStore);
    w->graphicStore = std::move(graphicStore);
    w->bufferWidth = columns;
    w->bufferHeight = lines;
    w->cells = w->cellStore.data();
    w->sent = w->cells + count;
    w->lineTags = w->tagStore.data();
    w->sentLineTags = w->lineTags + tagHalf;
    w->graphicLength = static_cast<int>(graphicLength);
    w->graphicBufferWidth = graphicWidth;
    w->graphicBufferHeight = graphicHeight;
    w->graphic = graphicLength ? w->graphicStore.data() : nullptr;
    w->graphicSent = graphicLength ? w->graphicStore.data() + graphicLength : nullptr;
    w->encodedGeometry[0] = -1;
    WIN_MarkCellsChanged(*w, 0, w->bufferHeight - 1);
    return true;
}

void WIN_NoOperation() {}
void WIN_NoOperation2() {}

void WIN_Close(WinRecord *window) {
    WIN_Delete(window, false);
}

void WIN_SetWindowToActivateNext(WinRecord *window) {
    g_win.activateNext = window;
}

void WIN_Delete(WinRecord *w, bool keepChild) {
    if (!WIN_IsOpen(w) || w->showState < 0)
        return;
    // A close hook that raises an error must not leave a half-closed window in the list: the
    // close is finished first and the error passed on afterwards.
    std::exception_ptr error;
    WinRecord *previous = g_win.current;
    WinRecord *child = w->child;
    w->showState = -1; // being closed: a nested close of the same window does nothing
    try {
        HOST_BroadcastDeviceEvent(HOST_DEVICE_EVENT_WINDOW_CLOSED);
        WIN_SendToBack(w);
        w->minimised = 1;
        g_win.current = w;
        if (w->callbacks.closeHook)
            w->callbacks.closeHook(w);
    } catch (...) {
        error = std::current_exception();
    }
    w->minimised = 1;
    child = w->child;
    if (child) {
        if (keepChild && child->resist) {
            child->parent = nullptr;
        } else {
            try {
                WIN_Delete(child, false);
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
    }
    if (w->parent && w->parent->child == w)
        w->parent->child = nullptr;
    if (w->previousSibling)
        w->previousSibling->nextSibling = w->nextSibling;
    if (w->nextSibling)
        w->nextSibling->previousSibling = w->previousSibling;

    if (!w->printed) {
        WinRecord *activate =
            WIN_IsOpen(g_win.activateNext) && g_win.activateNext != w ? g_win.activateNext : nullptr;
        g_win.activateNext = nullptr;
        w->definitionPending = 1;
        try {
            WIN_CloseOnScreen(*w, activate);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    if (g_win.replaced == w)
        g_win.replaced = nullptr;
    if (g_win.activateNext == w)
        g_win.activateNext = nullptr;

    g_win.current =
        previous == w || (previous && previous == child) || !WIN_IsOpen(previous) ? nullptr : previous;
    if (g_win.current == w)
        g_win.current = nullptr;
    std::erase(g_win.list, w);
    Renumber();
    WIN_SinkForgetWindow(w);
    WIN_PointerForgetWindow(w); // marks, picks, focus and selection must not outlive the window
    const int number = w->windowNumber;
    g_win.slots[number] = nullptr;
    g_win.owned[number].reset();
    if (error)
        std::rethrow_exception(error);
}

void WIN_BringToFront(WinRecord *window) {
    if (!window)
        return;
    MoveTo(window, 0);
    WIN_ActivateWindow(*window);
}

void WIN_SendToBack(WinRecord *window) {
    auto it = std::find(g_win.list.begin(), g_win.list.end(), window);
    if (it == g_win.list.end())
        return;
    g_win.list.erase(it);
    auto stop =
        std::find_if(g_win.list.begin(), g_win.list.end(), [](const WinRecord *w) { return w->minimised; });
    g_win.list.insert(stop, window);
    Renumber();
}

void WIN_Minimise(WinRecord *window) {
    if (!window)
        return;
    WIN_SendToBack(window);
    window->minimised = 1;
}

void WIN_MoveToFrontQuiet(WinRecord *window) {
    if (!window)
        return;
    MoveTo(window, 0);
    window->hidden = 0;
}

void WIN_SortWindowsForPage() {
    const int page = g_win.currentPage;
    auto rank = [page](const WinRecord *w) {
        if (w->page != page)
            return 3;
        if (w->minimised)
            return 2;
        return w->background ? 1 : 0;
    };
    std::stable_sort(g_win.list.begin(), g_win.list.end(),
                     [&](const WinRecord *a, const WinRecord *b) { return rank(a) < rank(b); });
    Renumber();
}

WinRecord *WIN_FindByCommand(const char *text) {
    if (!text || !*text)
        return nullptr;
    DeviceDescriptor *device = CBF_GetCurrentDevice();
    for (WinRecord *w : g_win.list) {
        if (w->device != device || w->hidden || (w->creationFlags & 0x1000080u) || (w->stateByte & 0x05) ||
            w->commandText.empty())
            continue;
        if (CommandTail(w->commandText) == text)
            return w;
    }
    return nullptr;
}

WinRecord *WIN_FindByTag(WinTag tag) {
    // The window the user works in wins; only an ambiguous choice is worth asking the screen for
    // its current stacking order.
    WinRecord *only = nullptr;
    int count = 0;
    for (WinRecord *w : g_win.list) {
        if (w->tag != tag || w->showState < 0 || w->hidden || w->minimised)
            continue;
        if (w == g_win.current || w->focus)
            return w;
        only = w;
        ++count;
    }
    if (count <= 1)
        return only;
    WIN_SyncWithScreen();
    for (WinRecord *w : g_win.list)
        if (w->tag == tag && w->showState >= 0 && !w->hidden && !w->minimised)
            return w;
    return nullptr;
}

WinRecord *WIN_FindByNameExact(const char *name) {
    if (!name)
        return nullptr;
    for (WinRecord *w : g_win.list)
        if (w->name == name)
            return w;
    return nullptr;
}

WinRecord *WIN_FindByName(const char *name, bool mustExist) {
    std::string upper = name ? name : "";
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "WinTOP": the capitals are required, the rest may be left out.
    if (upper.empty() || upper == "WTOP" || upper == "WITOP" || upper == "WINTOP") {
        WIN_SyncWithScreen();
        WinRecord *front = WIN_WindowCount() > 0 && !WIN_WindowAt(0)->minimised ? WIN_WindowAt(0) : nullptr;
        if (!front && mustExist)
            CBF_Error("#com_nowindow");
        return front;
    }
    for (WinRecord *w : g_win.list)
        if (w->showState >= 0 && w->name == name)
            return w;
    if (mustExist)
        CBF_Error("##FCT_WINDOWNAMENOTFOUND", {name});
    return nullptr;
}

void WIN_SetWindowCommand(WinRecord *window, int prefixLength, int prefixAndFlagsLength, const char *text) {
    if (!window)
        return;
    if (!text) {
        window->commandText.clear();
        window->prefixLength = window->prefixAndFlagsLength = 0;
        return;
    }
    window->commandText.assign(text, strnlen(text, WIN_COMMAND_TEXT_SIZE - 1));
    const int length = static_cast<int>(window->commandText.size());
    window->prefixLength = std::clamp(prefixLength, 0, length);
    window->prefixAndFlagsLength = std::clamp(prefixAndFlagsLength, window->prefixLength, length);
}

void WIN_RecordCommand(WinRecord *w) {
    if (!w)
        return;
    if (w->fixedLines < 1) {
        WIN_SetWindowCommand(w, 0, 0, nullptr);
        return;
    }
    std::string text = w->device && w->device->prompt ? w->device->prompt : "";
    const int promptLength = static_cast<int>(text.size());
    static const struct {
        std::uint8_t WinRecord::*byte;
        std::uint8_t mask;
        const char *word;
    } kPrefixes[] = {{&WinRecord::stateByte, WIN_STATE_FREEZE_NEXT, "wf."},
                     {&WinRecord::background, 1, "wb."},
                     {&WinRecord::resist, 1, "wr."},
                     {&WinRecord::transparent, 1, "wt."},
                     {&WinRecord::external, 1, "we."},
                     {&WinRecord::glued, 1, "wg."}};
    for (const auto &prefix : kPrefixes)
        if (w->*prefix.byte & prefix.mask)
            text += prefix.word;
    const int prefixLength = static_cast<int>(text.size());
    const char *command = CBF_CurrentCommandLine();
    text += command ? command : "";
    WIN_SetWindowCommand(w, promptLength, prefixLength, text.c_str());
}

void WIN_SetHeaderText(WinRecord *window, const char *text) {
    if (!window)
        return;
    window->headerStore = text ? text : "";
    window->headerText = text ? window->headerStore.c_str() : nullptr;
}

void WIN_SetDialogItems(WinRecord *window, WinDialogItem *items, std::uint32_t mask) {
    if (!window)
        return;
    window->items = items;
    window->itemMask = mask;
    window->updateFlags |= 0x800000u; // layout changed: the description goes out again
}

void WIN_SetFont(WinRecord *window, int font) {
    if (!window)
        return;
    window->font = std::clamp(font, 0, 2);
    window->cellWidth = g_win.fontCell[window->font][0];
    window->cellHeight = g_win.fontCell[window->font][1];
}

void WIN_ClampSize(WinRecord *window, int columns, int lines) {
    if (!window)
        return;
    window->width = std::clamp(columns, 0, WIN_MAX_WIDTH);
    window->height = std::clamp(lines, 0, WIN_MAX_HEIGHT);
}

void WIN_RecomputeDataArea(WinRecord *w) {
    if (!w)
        return;
    w->dataColumns = w->width - w->shownFixedColumns;
    w->dataLines = w->height - w->shownFixedLines;
    w->dataWidth = w->dataColumns * w->cellWidth;
    w->dataHeight = w->dataLines * w->cellHeight;
}

void WIN_ApplyColumnWidths(WinRecord *w) {
    std::vector<int> &widths = g_win.pending.columnWidths;
    if (!w || !w->columnTable || widths.empty())
        return;
    // The column table belongs to the owner; its entries are changed in place.
    int *table = const_cast<int *>(w->columnTable);
    std::size_t k = 0;
    for (int i = 0; table[i] != -1 && table[i] != -2 && k < widths.size(); ++i, ++k) {
        const int pending = widths[k];
        if (pending == -1)
            continue;
        if (table[i] == -2 || table[i] < 0)
            table[i] = pending;
        else
            table[i] = static_cast<int>((static_cast<std::uint32_t>(table[i]) & 0xF0000000u) |
                                        (static_cast<std::uint32_t>(pending) & 0x0FFFFFFFu));
    }
}

void WIN_SetDefaultSize(int columns, int lines) {
    g_win.defaultColumns = std::max(columns, 0);
    g_win.defaultLines = std::max(lines, 0);
}

void WIN_GetDefaultSize(int *columns, int *lines) {
    if (columns)
        *columns = g_win.defaultColumns;
    if (lines)
        *lines = g_win.defaultLines;
}

int *WIN_ScrollDeltas() {
    return g_win.scrollDeltas;
}

int WIN_DefaultScroll(WinRecord *w) {
    if (!w)
        return 1;
    const int maxColumn = std::max(w->contentWidth - w->dataColumns, 0);
    const int maxLine = std::max(w->contentHeight - w->dataLines, 0);
    const auto column = static_cast<int>(std::clamp<std::intptr_t>(w->viewState[0] + g_win.scrollDeltas[0], 0,
                                                                   static_cast<std::intptr_t>(maxColumn)));
    const auto line = static_cast<int>(std::clamp<std::intptr_t>(w->viewState[1] + g_win.scrollDeltas[1], 0,
                                                                 static_cast<std::intptr_t>(maxLine)));
    const bool vertical = line != w->viewState[1];
    if (column != w->viewState[0])
        w->updateFlags |= WIN_UPDATE_COLUMNS;
    w->viewState[0] = column;
    w->viewState[1] = line;
    return vertical ? 2 : 1;
}

int WIN_HookEvent(WinHookFn function) {
    if (!function || std::find(g_win.hooks.begin(), g_win.hooks.end(), function) != g_win.hooks.end())
        return 0;
    if (static_cast<int>(g_win.hooks.size()) >= WIN_MAX_EVENT_HOOKS) {
        HOST_FatalErrorDelayed("hooking up event");
        return 0;
    }
    g_win.hooks.push_back(function);
    return 1;
}

int WIN_UnhookEvent(WinHookFn function) {
    const auto before = g_win.hooks.size();
    std::erase(g_win.hooks, function);
    return g_win.hooks.size() != before ? 1 : 0;
}

void WIN_RunEventHooks() {
    // Hooks may unhook themselves or others; run what was hooked when the round started, unless
    // it was removed meanwhile.
    const std::vector<WinHookFn> hooks = g_win.hooks;
    for (WinHookFn hook : hooks)
        if (std::find(g_win.hooks.begin(), g_win.hooks.end(), hook) != g_win.hooks.end())
            hook();
}

namespace {
void RunTimersHook() {
    WIN_RunTimers();
}
} // namespace

void WIN_StartTimer(WinHookFn function, std::uint32_t delayMs) {
    if (!function)
        return;
    if (static_cast<int>(g_win.timers.size()) >= WIN_MAX_TIMERS) {
        HOST_FatalErrorDelayed("hooking up event");
        return;
    }
    const std::uint32_t now = NowMs();
    g_win.timers.push_back({function, now + delayMs});
    // Signed distances: a timer already due (deadline just behind now) must sort first, not wrap
    // round to the end.
    std::stable_sort(g_win.timers.begin(), g_win.timers.end(), [now](const Timer &a, const Timer &b) {
        return static_cast<std::int32_t>(a.deadline - now) < static_cast<std::int32_t>(b.deadline - now);
    });
    WIN_HookEvent(RunTimersHook);
}

bool WIN_IsTimerPending(WinHookFn function) {
    return std::any_of(g_win.timers.begin(), g_win.timers.end(),
                       [&](const Timer &t) { return t.function == function; });
}

int WIN_RunTimers() {
    while (!g_win.timers.empty()) {
        const std::uint32_t now = NowMs();
        const Timer first = g_win.timers.front();
        const auto remaining = static_cast<std::int32_t>(first.deadline - now);
        if (remaining > 0)
            return remaining;
        // Removed before the call, so a timer that starts itself again is kept.
        g_win.timers.erase(g_win.timers.begin());
        first.function();
    }
    WIN_UnhookEvent(RunTimersHook);
    return -1;
}

void WIN_InitPages() {
    g_win.pages.clear();
    Page page;
    page.device = CBF_GetCurrentDevice();
    page.name = "P000";
    g_win.pages.push_back(page);
    g_win.currentPage = 0;
}

int WIN_CreatePage(const char *name) {
    if (static_cast<int>(g_win.pages.size()) >= WIN_MAX_PAGES)
        return -1;
    Page page;
    page.device = CBF_GetCurrentDevice();
    if (name && *name) {
        page.name.assign(name, strnlen(name, WIN_NAME_SIZE - 1));
    } else {
        char text[8];
        for (int n = 0; n < 1000; ++n) {
            std::snprintf(text, sizeof text, "P%03d", n);
            if (WIN_FindPage(text) < 0)
                break;
        }
        page.name = text;
    }
    g_win.pages.push_back(page);
    return static_cast<int>(g_win.pages.size()) - 1;
}

void WIN_DeletePage(int page) {
    if (page < 0 || page >= WIN_PageCount() || WIN_PageCount() == 1)
        return;
    g_win.pages.erase(g_win.pages.begin() + page);
    for (WinRecord *w : g_win.list)
        if (w->page > page)
            --w->page;
    if (g_win.currentPage > page || g_win.currentPage >= WIN_PageCount())
        --g_win.currentPage;
}

void WIN_RenamePage(int page, const char *name) {
    if (page < 0 || page >= WIN_PageCount() || !name)
        return;
    g_win.pages[static_cast<std::size_t>(page)].name.assign(name, strnlen(name, WIN_NAME_SIZE - 1));
}

int WIN_FindPage(const char *name) {
    if (!name)
        return -1;
    for (std::size_t i = 0; i < g_win.pages.size(); ++i)
        if (g_win.pages[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int WIN_PageCount() {
    return static_cast<int>(g_win.pages.size());
}

int WIN_CurrentPage() {
    return g_win.currentPage;
}

const char *WIN_PageName(int page) {
    return page >= 0 && page < WIN_PageCount() ? g_win.pages[static_cast<std::size_t>(page)].name.c_str()
                                               : nullptr;
}

void WIN_SelectPage(int page, bool switchCommandLine) {
    if (g_win.pages.empty())
        WIN_InitPages();
    if (page < 0 || page >= WIN_PageCount())
        return;
    WIN_SyncWithScreen();
    const int old = g_win.currentPage;
    g_win.currentPage = page;
    if (switchCommandLine && old != page && old < WIN_PageCount()) {
        Page &from = g_win.pages[static_cast<std::size_t>(old)];
        from.device = CBF_GetCurrentDevice();
        from.commandLine = CBF_EditText();
        const Page &to = g_win.pages[static_cast<std::size_t>(page)];
        if (to.device)
            CBF_SelectCommandLine(to.device);
        CBF_EditText() = to.commandLine;
    }
    for (WinRecord *w : g_win.list) {
        if (w->resist)
            w->page = page;
        const std::uint8_t hidden = w->page == page ? 0 : 1;
        const bool changed = w->hidden != hidden;
        w->hidden = hidden;
        if (switchCommandLine && changed)
            WIN_RequestWindowState(*w, hidden ? 0 : 1);
    }
    WIN_SortWindowsForPage();
}

void WIN_SelectPageOfWindows() {
    int lowest = -1;
    for (const WinRecord *w : g_win.list)
        if (lowest < 0 || w->page < lowest)
            lowest = w->page;
    WIN_SelectPage(lowest < 0 ? 0 : lowest, false);
}

QVX_REGISTER_RESET(WIN_ResetWindowList, QVX_RESET_WINDOWS)
