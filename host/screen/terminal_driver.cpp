// The terminal screen driver (qvxscreenterm.so): draws the host's display lists in a text terminal
// with ncurses and turns keys, mouse and resizes into the host's input events. It edits the command
// line itself, as every screen driver does, and tells the host after each edit (0x6202).
//
// Screen rows: a title bar, the window area (console text behind the windows), the message line,
// the command line and the softkeys. The program's standard output and error are taken off the
// terminal while the screen is drawn and shown in the window area, so that console text cannot
// scribble over the screen; at the end they go back to the terminal with the text collected.
//
// It reaches the host only through the host-interface table; one thread (the host's main thread)
// draws and reads the keys, a second one only collects the console text.
#define NCURSES_WIDECHAR 1
#include "host/hostif.h"
#include "host/os/console.h"
#include "host/os/process.h"
#include "host/os/termcapture.h"
#include "host/screen/driver_common.h"
#include "host/screen/term_chooser.h"
#include "host/screen/term_dialog.h"
#include "host/screen/term_model.h"
#include "win/passes.h"

#include <ncursesw/ncurses.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

inline constexpr int kSyntaxErrorExitCode = 5;
inline constexpr int kNoTerminalExitCode = 1;
inline constexpr std::size_t kLogLines = 2000;
inline constexpr std::uint8_t kScreenInfoRequest = 3;
// Rows that are not window area: title bar, message line, command line, softkeys.
inline constexpr int kFixedRows = 4;
// The pixels a cell stands for. The host measures some things in pixels (script dialogs limit an
// item to a share of the screen's pixel size, the mouse travels in pixels), so a cell counts as the
// usual text-mode cell rather than as one pixel.
inline constexpr int kCellWidthPixels = 8;
inline constexpr int kCellHeightPixels = 16;
// Keys taken per read: a storm of keys is taken in parts, so that the host keeps turning (and a
// script keeps running) between them.
inline constexpr int kKeysPerRead = 512;
// The longest line a script's input line takes (the host keeps 256 bytes).
inline constexpr std::size_t kInputLineBytes = 256;

// Console text collected by the reader thread; shared with the main thread under its lock.
struct CapturedText {
    std::mutex lock;
    std::condition_variable ended;
    std::string pending;
    bool atEnd = false;
};

struct TerminalDriverState {
    HostScreenInterface *host = nullptr;
    HostScreenDriverTable table{};
    std::shared_ptr<COsWakeEvent> wake;
    COsOutputCapture capture;
    std::shared_ptr<CapturedText> captured; // shared with the reader, which may outlive us
    SCREEN *term = nullptr;
    bool inputOpen = false;
    int resizeHandle = -1;
    std::vector<int> sockets;

    TermScreen screen;
    std::deque<std::string> log;
    std::string partialLogLine;
    std::string message;
    bool asking = false; // a question holds the message line until it is answered
    // An open file or directory chooser: it holds the message line and takes every key until it is
    // answered; requests behind it wait in the screen's queue.
    std::optional<TermChooser> chooser;
    TermCommandLine command;
    bool editPending = false; // the line was edited since it was last told to the host
    std::string inputLine;    // typed into the input line a script waits for (ENTER)
    int columns = 80, lines = 24;
    bool dirty = true;
    // Set by the first display list with content: only a host that draws through display lists
    // knows the layout events (screen size, metrics), so they are not sent before.
    bool hostDrawsScreen = false;
    // The open menu: the main menu bar (F10 or Alt+letter) or a local menu the host sent. path
    // holds the selected entry of each open level, the bar's first; barColumns where the bar's
    // entries begin in the title row.
    enum class MenuMode { Closed, Bar, Local } menuMode = MenuMode::Closed;
    std::vector<int> menuPath;
    std::vector<int> barColumns;
    // The keyboard: the command line, or an item or button of a window (F6 switches; a window
    // whose dialog arrives takes it once).
    TermDialogFocus focus;
    std::vector<int> focusOffered;     // windows whose dialog has had the keyboard offered once
    std::map<int, short> graphicPairs; // colour pairs made for graphic cells, by their colours
    // The menu bar as drawn and chosen from: the host's, and a "Tools" pop-up with the toolbar's
    // items, so that the keyboard reaches them; toolColumns where the toolbar row's buttons lie.
    std::vector<TermMenuItem> mainBar;
    struct ToolButton {
        int first, last; // columns
        std::size_t index;
    };
    std::vector<ToolButton> toolColumns;
};
TerminalDriverState g_term;

// Colour pairs of the message line's kinds; the pairs of graphic cells' colours follow them.
enum : short { kPairError = 1, kPairTyped = 2, kPairDigitGroup = 3, kFirstGraphicPair = 8 };

template <typename Fn> Fn HostCallback(int slot) {
    if (!g_term.host)
        return nullptr;
    return reinterpret_cast<Fn>(g_term.host->slot[slot]);
}

// ---- events to the host ----

void PostCommandLine(std::uint16_t kind);

// A plain edit is told to the host once per batch of keys, with the whole line, so that a paste
// costs the queue one line and not one line per key; any other event sends it first, to keep
// the order.
void FlushEdit() {
    if (!g_term.editPending)
        return;
    g_term.editPending = false;
    PostCommandLine(WIN_LINE_KIND_EDITED);
}

void PutEvents(const std::vector<std::uint16_t> &words) {
    if (words.empty())
        return;
    if (words[0] != WIN_EVENT_COMMAND_LINE)
        FlushEdit();
    if (auto put = HostCallback<HostPutInputFn>(HIF_PutInput))
        put(words.data(), static_cast<int>(words.size() * sizeof(std::uint16_t)));
}

void AppendText(std::vector<std::uint16_t> &words, const std::string &text) {
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto low = static_cast<std::uint8_t>(text[i]);
        auto high = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
        words.push_back(static_cast<std::uint16_t>(low | (high << 8)));
    }
}

void PostCommandLine(std::uint16_t kind) {
    std::string text = g_term.command.edit;
    if (text.size() > WIN_COMMAND_LINE_SIZE - 1) {
        text.resize(WIN_COMMAND_LINE_SIZE - 1);
        kind |= WIN_LINE_TEXT_CUT;
    }
    const auto cursor = static_cast<std::uint16_t>(std::min(g_term.command.cursor, text.size()) & 0xFFF);
    std::vector<std::uint16_t> words = {WIN_EVENT_COMMAND_LINE, static_cast<std::uint16_t>(text.size()),
                                        cursor, kind};
    AppendText(words, text);
    // The line carries the whole text: it replaces any edit not sent yet.
    g_term.editPending = false;
    PutEvents(words);
    // Completion, history and softkeys make the host choose the line; its answer may equal a line
    // typed before and must still replace the edit.
    const unsigned plainKind = kind & ~WIN_LINE_TEXT_CUT;
    g_term.command.NoteSent(text, plainKind != WIN_LINE_KIND_EDITED && plainKind != WIN_LINE_KIND_ENTER &&
                                      plainKind != WIN_LINE_KIND_CLEARED);
}

// Answer to a message box (0x620C): the kind in the high byte, a two-byte value.
void PostDialogReply(int kind, int value) {
    PutEvents({0x620C, static_cast<std::uint16_t>((kind << 8) | 2), 0, static_cast<std::uint16_t>(value)});
}

// The toolbar takes the row under the title bar while the host shows it.
int ToolbarRows() {
    return g_term.screen.toolbarShown && !g_term.screen.toolbar.empty() ? 1 : 0;
}
// The first row of the window area.
int AreaTop() {
    return 1 + ToolbarRows();
}
int AreaRows() {
    return std::max(1, g_term.lines - kFixedRows - ToolbarRows());
}
// The rows a framed dialog window's dialog takes above its cells.
int DialogRows(const TermWindow &w) {
    return w.dialog.empty() ? 0 : std::clamp(w.dialogRows, 0, TERM_MAX_WINDOW_SIDE);
}

// The screen size reaches the host as changed metrics (0x6229): the host then reads the screen
// information again, which carries the columns and lines of the window area.
void PostScreenSize() {
    if (!g_term.hostDrawsScreen)
        return;
    PutEvents({0x6229});
}

// ---- console text ----

void AddLogText(const std::string &text) {
    for (char c : text) {
        if (c == '\n') {
            g_term.log.push_back(std::move(g_term.partialLogLine));
            g_term.partialLogLine.clear();
            if (g_term.log.size() > kLogLines)
                g_term.log.pop_front();
        } else if (c != '\r') {
            g_term.partialLogLine += c;
        }
    }
    g_term.dirty = true;
}

void TakeCapturedText() {
    if (!g_term.captured)
        return;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(g_term.captured->lock);
        text.swap(g_term.captured->pending);
    }
    if (!text.empty())
        AddLogText(text);
}

void ReadCaptured(std::shared_ptr<CapturedText> captured, int handle, std::shared_ptr<COsWakeEvent> wake) {
    char buffer[4096];
    for (;;) {
        long n = OS_ReadSome(handle, buffer, sizeof buffer);
        std::lock_guard<std::mutex> guard(captured->lock);
        if (n <= 0) {
            captured->atEnd = true;
            captured->ended.notify_all();
            return;
        }
        captured->pending.append(buffer, static_cast<std::size_t>(n));
        wake->Signal();
    }
}

// ---- drawing ----

wchar_t TerminalGlyph(char32_t c) {
    return static_cast<wchar_t>(TERM_ShownGlyph(c));
}

std::wstring Widen(const std::string &text) {
    std::wstring out;
    for (char32_t c : TERM_DecodeText(text))
        out += TerminalGlyph(c);
    return out;
}

// attribute: as the display list carries it, the host's attribute byte in the low byte.
attr_t CellAttribute(std::uint32_t attribute, std::uint8_t style = 0) {
    attr_t a = A_NORMAL;
    const unsigned kind = attribute & 0xFF;
    if (((attribute & 0x100) != 0) != ((style & TERM_STYLE_REVERSE) != 0))
        a |= A_REVERSE;
    if (style & TERM_STYLE_DIM)
        a |= A_DIM;
    if (style & TERM_STYLE_UNDERLINE)
        a |= A_UNDERLINE;
    if (style & TERM_STYLE_BOLD)
        a |= A_BOLD;
    if (kind == 0x85)
        a |= A_BOLD | (has_colors() ? COLOR_PAIR(kPairError) : 0);
    else if (kind == 0x89)
        a |= A_BOLD;
    else if (kind == 0x84) // the typed word behind the candidates
        a |= A_BOLD | (has_colors() ? COLOR_PAIR(kPairTyped) : 0);
    else if (kind == 0x8B) // every other digit group of a typed number
        a |= A_BOLD | (has_colors() ? COLOR_PAIR(kPairDigitGroup) : A_UNDERLINE);
    return a;
}

// The terminal colour nearest to 0xRRGGBB: the 6x6x6 cube of 256-colour terminals, else the
// eight basic colours; -1 (the terminal's own) for none.
short TerminalColour(std::uint32_t rgb) {
    if (rgb == TERM_NO_COLOUR)
        return -1;
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (COLORS >= 256)
        return static_cast<short>(16 + 36 * ((r * 5 + 127) / 255) + 6 * ((g * 5 + 127) / 255) +
                                  (b * 5 + 127) / 255);
    return static_cast<short>((r >= 128 ? COLOR_RED : 0) | (g >= 128 ? COLOR_GREEN : 0) |
                              (b >= 128 ? COLOR_BLUE : 0));
}

// A colour pair for the colours of a graphic cell, made on first use; 0 when the terminal has no
// colours or no pair is left.
short GraphicPair(std::uint32_t foreground, std::uint32_t background) {
    if (!has_colors() || (foreground == TERM_NO_COLOUR && background == TERM_NO_COLOUR))
        return 0;
    const short fg = TerminalColour(foreground), bg = TerminalColour(background);
    const int key = (fg + 1) * 0x10000 + (bg + 1);
    auto it = g_term.graphicPairs.find(key);
    if (it != g_term.graphicPairs.end())
        return it->second;
    const int next = kFirstGraphicPair + static_cast<int>(g_term.graphicPairs.size());
    if (next >= COLOR_PAIRS || next > SHRT_MAX)
        return 0;
    init_pair(static_cast<short>(next), fg, bg);
    g_term.graphicPairs.emplace(key, static_cast<short>(next));
    return static_cast<short>(next);
}

void PutCell(int row, int column, const TermCell &cell) {
    if (cell.cp == TERM_CONTINUATION || row < 0 || column < 0 || row >= g_term.lines ||
        column >= g_term.columns)
        return;
    wchar_t text[2] = {TerminalGlyph(cell.cp), 0};
    cchar_t c{};
    // setcchar takes the colour from its pair argument, not from the attribute's colour bits.
    const short graphicPair = GraphicPair(cell.foreground, cell.background);
    const attr_t attribute = graphicPair ? A_NORMAL : CellAttribute(cell.attribute, cell.style);
    const short pair = graphicPair ? graphicPair : static_cast<short>(PAIR_NUMBER(attribute));
    setcchar(&c, text, attribute & ~A_COLOR, pair, nullptr);
    mvadd_wch(row, column, &c);
}

void PutText(int row, int column, const std::string &text, attr_t attribute, int limit) {
    if (row < 0 || row >= g_term.lines || column >= g_term.columns)
        return;
    std::wstring wide = Widen(text);
    const int room = std::min(limit, g_term.columns - column);
    if (room <= 0)
        return;
    if (static_cast<int>(wide.size()) > room)
        wide.resize(static_cast<std::size_t>(room));
    attron(attribute);
    mvaddnwstr(row, column, wide.c_str(), static_cast<int>(wide.size()));
    attroff(attribute);
}

void FillRow(int row, attr_t attribute) {
    PutText(row, 0, std::string(static_cast<std::size_t>(g_term.columns), ' '), attribute, g_term.columns);
}

void DrawTitleBar() {
    FillRow(0, A_REVERSE);
    std::string title = g_term.screen.mainTitle.empty() ? "QUORVEX" : g_term.screen.mainTitle;
    g_term.barColumns.clear();
    if (!g_term.mainBar.empty()) {
        title += " ";
        for (const TermMenuItem &item : g_term.mainBar) {
            g_term.barColumns.push_back(static_cast<int>(TERM_DecodeText(title).size()));
            if (!item.IsSeparator() && !item.IsStandardItem())
                title += " " + TERM_MenuLabel(item.text) + " ";
        }
        title += " ";
    }
    if (g_term.screen.busy)
        title += "  [busy]";
    if (g_term.screen.progress >= 0)
        title += "  " + std::to_string(g_term.screen.progress / 2) + "% " + g_term.screen.progressText;
    else if (g_term.screen.progress == -2)
        title += "  ... " + g_term.screen.progressText;
    const std::string &status = g_term.screen.statusText;
    if (!status.empty() && !(g_term.screen.progress != -1 && status == g_term.screen.progressText))
        title += "  " + status;
    // Where the keys go, when not to the command line.
    if (g_term.screen.keyRequested)
        title += "  [a key for the script]";
    else if (g_term.screen.inputWindow >= 0)
        title += "  [a line for the script in window " + std::to_string(g_term.screen.inputWindow) + "]";
    else if (g_term.focus.window >= 0)
        title += "  [keys to window " + std::to_string(g_term.focus.window) + ": Esc/F6 back]";
    PutText(0, 0, title, A_REVERSE, g_term.columns);
}

// ---- menus ----

using MenuList = std::vector<TermMenuItem>;

// A tool item's label: its tooltip, else the name of its icon.
std::string ToolLabel(const TermToolItem &item) {
    if (!item.tooltip.empty())
        return item.tooltip;
    const std::string &image = item.image;
    if (image.size() > 3 && image.compare(0, 2, "[:") == 0 && image.back() == ']')
        return image.substr(2, image.size() - 3);
    return image;
}

TermMenuItem ToolMenuItem(const TermToolItem &tool) {
    TermMenuItem item;
    item.kind = tool.kind;
    item.id = tool.id;
    item.text = ToolLabel(tool);
    return item;
}

void RebuildMainBar() {
    g_term.mainBar = g_term.screen.menuBar;
    if (!ToolbarRows())
        return;
    TermMenuItem tools;
    tools.kind = 4;
    tools.text = "&Tools";
    for (const TermToolItem &tool : g_term.screen.toolbar)
        tools.children.push_back(ToolMenuItem(tool));
    g_term.mainBar.push_back(std::move(tools));
}

// The toolbar as a row of buttons with their labels; separators as a bar.
void DrawToolbar() {
    g_term.toolColumns.clear();
    if (!ToolbarRows())
        return;
    FillRow(1, A_NORMAL);
    int column = 0;
    for (std::size_t i = 0; i < g_term.screen.toolbar.size() && column < g_term.columns; ++i) {
        const TermToolItem &tool = g_term.screen.toolbar[i];
        if ((tool.kind & 0x7F) == 0x10) {
            PutText(1, column, "\u2502 ", A_NORMAL, g_term.columns - column);
            column += 2;
            continue;
        }
        const std::string text = "[" + ToolLabel(tool) + "]";
        const int width = static_cast<int>(TERM_DecodeText(text).size());
        PutText(1, column, text, (tool.kind & 0x80) ? A_DIM : A_BOLD, g_term.columns - column);
        g_term.toolColumns.push_back({column, column + width - 1, i});
        column += width + 1;
    }
}

const MenuList &MenuRoot() {
    return g_term.menuMode == TerminalDriverState::MenuMode::Local ? g_term.screen.localMenu : g_term.mainBar;
}
// The entries of open level k (level 0 is the root list).
const MenuList *MenuLevel(std::size_t k) {
    const MenuList *list = &MenuRoot();
    for (std::size_t i = 0; i < k; ++i) {
        const int index = g_term.menuPath[i];
        if (index < 0 || static_cast<std::size_t>(index) >= list->size() ||
            !(*list)[static_cast<std::size_t>(index)].IsPopup())
            return nullptr;
        list = &(*list)[static_cast<std::size_t>(index)].children;
    }
    return list;
}
bool Selectable(const TermMenuItem &item) {
    return !item.IsSeparator() && !item.IsStandardItem();
}
// The next selectable entry from start in direction step (wrapping), -1 when there is none.
int NextSelectable(const MenuList &list, int start, int step) {
    const int n = static_cast<int>(list.size());
    for (int k = 0; k < n; ++k) {
        const int i = ((start + step * k) % n + n) % n;
        if (Selectable(list[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}
void CloseMenu() {
    g_term.menuMode = TerminalDriverState::MenuMode::Closed;
    g_term.menuPath.clear();
    g_term.dirty = true;
}
// Opens the pop-up selected at the deepest level with its first entry selected.
void OpenSelectedPopup() {
    const MenuList *list = MenuLevel(g_term.menuPath.size());
    if (!list)
        return;
    const int first = NextSelectable(*list, 0, 1);
    if (first >= 0)
        g_term.menuPath.push_back(first);
}
void OpenBar(int index) {
    if (g_term.mainBar.empty())
        return;
    g_term.menuMode = TerminalDriverState::MenuMode::Bar;
    g_term.menuPath = {index};
    if (g_term.mainBar[static_cast<std::size_t>(index)].IsPopup())
        OpenSelectedPopup();
    g_term.dirty = true;
}
void ChooseItem(const TermMenuItem &item) {
    CloseMenu();
    if (!item.IsChoosable())
        return;
    // Ids past the range of the short form travel behind the code.
    if (item.id >= 0 && item.id <= 0xDFD)
        PutEvents({static_cast<std::uint16_t>(0x4200 + item.id)});
    else
        PutEvents({0x4FFF, static_cast<std::uint16_t>(item.id)});
}

// A key while a menu is open; false when the menu does not take it.
bool MenuKey(wint_t key, bool isKeyCode) {
    if (g_term.menuMode == TerminalDriverState::MenuMode::Closed)
        return false;
    std::size_t depth = g_term.menuPath.size();
    const MenuList *list = MenuLevel(depth - 1);
    if (!list || list->empty()) {
        CloseMenu();
        return true;
    }
    int &selected = g_term.menuPath.back();
    const bool bar = g_term.menuMode == TerminalDriverState::MenuMode::Bar;
    const bool enter = (!isKeyCode && (key == '\n' || key == '\r')) || (isKeyCode && key == KEY_ENTER);
    if (!isKeyCode && key == 27) {
        g_term.menuPath.pop_back();
        if (g_term.menuPath.empty() || (bar && g_term.menuPath.size() == 1))
            CloseMenu();
    } else if (isKeyCode && key == KEY_UP) {
        selected = NextSelectable(*list, selected - 1, -1);
    } else if (isKeyCode && key == KEY_DOWN) {
        if (bar && depth == 1)
            OpenSelectedPopup();
        else
            selected = NextSelectable(*list, selected + 1, 1);
    } else if (isKeyCode && (key == KEY_LEFT || key == KEY_RIGHT)) {
        const int step = key == KEY_LEFT ? -1 : 1;
        const TermMenuItem &item = (*list)[static_cast<std::size_t>(selected)];
        const std::size_t innermost = bar ? 2 : 1; // the level whose Left moves the bar
        if (step > 0 && item.IsPopup() && !(bar && depth == 1)) {
            OpenSelectedPopup();
        } else if (step < 0 && depth > innermost) {
            g_term.menuPath.pop_back();
        } else if (bar) {
            const int next = NextSelectable(g_term.mainBar, g_term.menuPath[0] + step, step);
            if (next >= 0)
                OpenBar(next);
        }
    } else if (enter) {
        const TermMenuItem &item = (*list)[static_cast<std::size_t>(selected)];
        if (item.IsPopup())
            OpenSelectedPopup();
        else
            ChooseItem(item);
    } else if (!isKeyCode && key < 0x80 && std::isalnum(static_cast<int>(key))) {
        // A letter chooses the entry of this level whose accelerator it is.
        const char letter = static_cast<char>(std::toupper(static_cast<int>(key)));
        for (std::size_t i = 0; i < list->size(); ++i) {
            const TermMenuItem &item = (*list)[i];
            if (!Selectable(item) || TERM_MenuAccelerator(item.text) != letter)
                continue;
            if (bar && depth == 1) {
                OpenBar(static_cast<int>(i));
            } else {
                selected = static_cast<int>(i);
                if (item.IsPopup())
                    OpenSelectedPopup();
                else
                    ChooseItem(item);
            }
            break;
        }
    }
    g_term.dirty = true;
    return true;
}

// Alt+letter: the bar entry with that accelerator.
bool OpenBarByLetter(wint_t key) {
    if (key >= 0x80 || !std::isalnum(static_cast<int>(key)))
        return false;
    const char letter = static_cast<char>(std::toupper(static_cast<int>(key)));
    const MenuList &bar = g_term.mainBar;
    for (std::size_t i = 0; i < bar.size(); ++i)
        if (Selectable(bar[i]) && TERM_MenuAccelerator(bar[i].text) == letter) {
            OpenBar(static_cast<int>(i));
            return true;
        }
    return false;
}

void OpenLocalMenuIfArrived() {
    if (!g_term.screen.localMenuArrived)
        return;
    g_term.screen.localMenuArrived = false;
    if (g_term.screen.localMenu.empty())
        return;
    const int first = NextSelectable(g_term.screen.localMenu, 0, 1);
    if (first < 0)
        return;
    g_term.menuMode = TerminalDriverState::MenuMode::Local;
    g_term.menuPath = {first};
    g_term.dirty = true;
}

// One open level as a box; returns its width.
int DrawMenuBox(const MenuList &list, int selected, int row, int column) {
    int width = 4;
    for (const TermMenuItem &item : list)
        if (Selectable(item))
            width = std::max(width, static_cast<int>(TERM_DecodeText(TERM_MenuLabel(item.text)).size()) + 4);
    column = std::max(0, std::min(column, g_term.columns - width));
    row = std::max(1, std::min(row, g_term.lines - static_cast<int>(list.size())));
    int line = row;
    for (std::size_t i = 0; i < list.size() && line < g_term.lines; ++i) {
        const TermMenuItem &item = list[i];
        if (item.IsStandardItem())
            continue;
        std::string text = item.IsSeparator() ? std::string(static_cast<std::size_t>(width), '-')
                                              : " " + TERM_MenuLabel(item.text);
        if (item.IsPopup())
            text += std::string(static_cast<std::size_t>(
                                    std::max(0, width - 2 - static_cast<int>(TERM_DecodeText(text).size()))),
                                ' ') +
                    ">";
        text += std::string(static_cast<std::size_t>(width), ' ');
        attr_t attribute = static_cast<int>(i) == selected ? A_REVERSE : A_NORMAL;
        if (item.IsDisabled())
            attribute |= A_DIM;
        PutText(line++, column, text, attribute | A_BOLD, width);
    }
    return width;
}

void DrawMenus() {
    if (g_term.menuMode == TerminalDriverState::MenuMode::Closed)
        return;
    int cursorRow = 0, cursorColumn = 0;
    getyx(stdscr, cursorRow, cursorColumn);
    const bool bar = g_term.menuMode == TerminalDriverState::MenuMode::Bar;
    int row = 1, column = 0;
    std::size_t firstBox = 0;
    if (bar) {
        const int index = g_term.menuPath[0];
        const auto &items = g_term.mainBar;
        if (index >= 0 && static_cast<std::size_t>(index) < items.size() &&
            static_cast<std::size_t>(index) < g_term.barColumns.size()) {
            column = g_term.barColumns[static_cast<std::size_t>(index)];
            PutText(0, column, " " + TERM_MenuLabel(items[static_cast<std::size_t>(index)].text) + " ",
                    A_NORMAL, g_term.columns);
        }
        firstBox = 1;
    } else {
        row = AreaTop() + g_term.screen.localMenuY;
        column = g_term.screen.localMenuX;
    }
    for (std::size_t k = firstBox; k < g_term.menuPath.size(); ++k) {
        const MenuList *list = MenuLevel(k);
        if (!list)
            break;
        const int width = DrawMenuBox(*list, g_term.menuPath[k], row, column);
        row += std::max(0, g_term.menuPath[k]);
        column += width;
    }
    move(cursorRow, cursorColumn);
}

// The host sizes a dialog's items by a default width, not by their labels: a dialog is drawn
// wider than the host's window (within the screen) until its labels and its title show whole.
void DrawWindow(const TermWindow &w);
void DrawDialogWindow(const TermWindow &w) {
    const int title = static_cast<int>(TERM_DecodeText(w.title).size() + std::to_string(w.number).size()) + 3;
    const int wanted = std::min(std::max(TERM_DialogColumns(w), title), g_term.columns - w.x);
    if (wanted <= w.width)
        return DrawWindow(w);
    TermWindow shown = w;
    shown.Resize(wanted, w.height);
    DrawWindow(shown);
}

void DrawWindow(const TermWindow &w) {
    const int top = AreaTop(), bottom = AreaTop() + AreaRows(); // rows top..bottom-1: the window area
    const int row0 = top + w.y;
    if (row0 >= top && row0 < bottom) {
        const TermHeader header = TERM_WindowHeader(w, g_term.focus);
        for (std::size_t c = 0; c < header.cells.size(); ++c)
            PutCell(row0, w.x + static_cast<int>(c), header.cells[c]);
    }
    auto drawRows = [&](int firstRow, int width, int height, const std::vector<TermCell> &cells) {
        for (int l = 0; l < height; ++l) {
            const int row = firstRow + l;
            if (row < top || row >= bottom)
                continue;
            for (int c = 0; c < width; ++c)
                PutCell(row, w.x + c, cells[static_cast<std::size_t>(l) * width + c]);
        }
    };
    const int paneRows = DialogRows(w);
    if (paneRows > 0) {
        // A framed dialog window: the dialog above, the window's cells (a canvas, an AREA) below.
        TermWindow pane = w;
        pane.cells.clear();
        pane.Resize(w.width, paneRows);
        std::vector<TermCell> paneCells = pane.cells;
        TERM_DrawDialog(pane, g_term.focus, paneCells);
        drawRows(row0 + 1, w.width, paneRows, paneCells);
        drawRows(row0 + 1 + paneRows, w.width, w.height, w.cells);
        return;
    }
    // A dialog is drawn over what the host wrote into the window.
    std::vector<TermCell> dialogCells;
    if (!w.dialog.empty()) {
        dialogCells = w.cells;
        TERM_DrawDialog(w, g_term.focus, dialogCells);
    }
    drawRows(row0 + 1, w.width, w.height, w.dialog.empty() ? w.cells : dialogCells);
}

// The text cursor in the focused edit field, when the field is on the screen.
bool PlaceDialogCursor() {
    auto it = g_term.screen.windows.find(g_term.focus.window);
    if (it == g_term.screen.windows.end())
        return false;
    const TermWindow &w = it->second;
    int column = 0, line = 0;
    if (!TERM_DialogCursor(w, g_term.focus, &column, &line))
        return false;
    const int row = AreaTop() + w.y + 1 + line;
    if (row < AreaTop() || row >= AreaTop() + AreaRows() || w.x + column >= g_term.columns)
        return false;
    move(row, w.x + column);
    return true;
}

void DrawArea() {
    const int rows = AreaRows();
    std::vector<const std::string *> shown;
    if (!g_term.partialLogLine.empty())
        shown.push_back(&g_term.partialLogLine);
    for (auto it = g_term.log.rbegin(); it != g_term.log.rend() && static_cast<int>(shown.size()) < rows;
         ++it)
        shown.push_back(&*it);
    int row = AreaTop() + rows - static_cast<int>(shown.size());
    for (auto it = shown.rbegin(); it != shown.rend(); ++it, ++row)
        PutText(row, 0, **it, A_NORMAL, g_term.columns);
    for (int number : g_term.screen.order) {
        const TermWindow &w = g_term.screen.windows.at(number);
        if (!(w.state & 3) && !w.dialog.empty())
            DrawDialogWindow(w);
        else if (!(w.state & 3))
            DrawWindow(w);
    }
}

void DrawBottom() {
    const int messageRow = g_term.lines - 3, commandRow = g_term.lines - 2, softkeyRow = g_term.lines - 1;
    const bool hostMessage = std::any_of(g_term.screen.messageLine.begin(), g_term.screen.messageLine.end(),
                                         [](const TermCell &c) { return c.cp != U' '; });
    if ((hostMessage && !g_term.asking) || g_term.message.empty()) {
        for (std::size_t c = 0; c < g_term.screen.messageLine.size(); ++c)
            PutCell(messageRow, static_cast<int>(c), g_term.screen.messageLine[c]);
    } else {
        PutText(messageRow, 0, g_term.message, A_BOLD, g_term.columns);
    }
    std::string keys;
    for (const auto &[number, label] : g_term.screen.softkeys)
        if (number <= g_term.screen.softkeyCount || g_term.screen.softkeyCount == 0)
            keys += std::to_string(number) + ":" + label + " ";
    PutText(softkeyRow, 0, keys, A_REVERSE, g_term.columns);

    // The line scrolls sideways so that the cursor stays visible; the cursor counts characters.
    const std::string line = g_term.command.prompt + g_term.command.edit;
    const std::size_t cursorBytes =
        std::min(line.size(), g_term.command.prompt.size() + g_term.command.cursor);
    const int cursor = static_cast<int>(TERM_DecodeText(line.substr(0, cursorBytes)).size());
    const std::wstring wide = Widen(line);
    const int offset = cursor >= g_term.columns ? cursor - g_term.columns + 1 : 0;
    if (offset < static_cast<int>(wide.size()))
        mvaddnwstr(commandRow, 0, wide.c_str() + offset, std::min<int>(g_term.columns, wide.size() - offset));
    move(commandRow, std::min(cursor - offset, g_term.columns - 1));
}

// The chooser's line over the message line, scrolled sideways so that its cursor stays visible;
// the cursor goes there.
void DrawChooser() {
    if (!g_term.chooser)
        return;
    const int row = g_term.lines - 3;
    std::size_t cursorBytes = 0;
    const std::string line = TERM_ChooserLine(*g_term.chooser, &cursorBytes);
    const int cursor = static_cast<int>(TERM_DecodeText(line.substr(0, cursorBytes)).size());
    const std::wstring wide = Widen(line);
    const int offset = cursor >= g_term.columns ? cursor - g_term.columns + 1 : 0;
    FillRow(row, A_NORMAL);
    if (offset < static_cast<int>(wide.size())) {
        attron(A_BOLD);
        mvaddnwstr(row, 0, wide.c_str() + offset, std::min<int>(g_term.columns, wide.size() - offset));
        attroff(A_BOLD);
    }
    move(row, std::min(cursor - offset, g_term.columns - 1));
}

// The input line a script waits for, over the last line of its window, with the cursor at its end.
void DrawInputLine() {
    auto it = g_term.screen.windows.find(g_term.screen.inputWindow);
    if (it == g_term.screen.windows.end() || (it->second.state & 3) || it->second.height <= 0)
        return;
    const TermWindow &w = it->second;
    const int row = 1 + w.y + 1 + std::clamp(g_term.screen.inputLine, 0, w.height - 1);
    if (row < 1 || row >= 1 + AreaRows() || w.x >= g_term.columns)
        return;
    const std::string text = "> " + g_term.inputLine;
    PutText(row, w.x, text + std::string(static_cast<std::size_t>(w.width), ' '), A_UNDERLINE, w.width);
    const int cursor = static_cast<int>(TERM_DecodeText(text).size());
    move(row, std::min(w.x + std::min(cursor, w.width - 1), g_term.columns - 1));
}

void Redraw() {
    if (!g_term.term)
        return;
    erase();
    DrawTitleBar();
    DrawToolbar();
    DrawArea();
    DrawBottom();
    DrawInputLine();
    PlaceDialogCursor();
    DrawMenus();
    DrawChooser();
    refresh();
    g_term.dirty = false;
}

// ---- questions ----

// Shows the text in the message line and waits for y or n (Escape answers "cancel" when asked).
int AskYesNo(const std::string &text, bool cancel) {
    g_term.message = text + (cancel ? " (y/n/Esc)" : " (y/n)");
    if (!g_term.term) {
        Redraw();
        return 0;
    }
    g_term.asking = true;
    Redraw();
    nodelay(stdscr, FALSE);
    int answer = 0;
    for (;;) {
        int key = getch();
        if (key == 'y' || key == 'Y') {
            answer = 1;
            break;
        }
        if (key == 'n' || key == 'N' || key == ERR) {
            answer = 0;
            break;
        }
        if (cancel && key == 27) {
            answer = -1;
            break;
        }
    }
    nodelay(stdscr, TRUE);
    g_term.asking = false;
    g_term.message.clear();
    g_term.dirty = true;
    return answer;
}

// Answers the host's requests in order; a chooser stays open (and the requests behind it wait)
// until the person answers it.
void AnswerDialogs() {
    auto &queue = g_term.screen.dialogs;
    while (!g_term.chooser && !queue.empty()) {
        const TermScreen::Dialog d = std::move(queue.front());
        queue.erase(queue.begin());
        const std::string text = d.title.empty() ? d.text : d.title + ": " + d.text;
        if (TERM_IsChooser(d.kind)) {
            g_term.chooser = TERM_StartChooser(d);
            g_term.dirty = true;
            continue;
        }
        switch (d.kind) {
        case 3:
        case 6:
        case 12: {
            const int answer = AskYesNo(text, d.kind == 3);
            PostDialogReply(d.kind, answer > 0 ? 3 : answer < 0 ? 1 : 0);
            break;
        }
        case 7:
        case 9:
            AddLogText(text + "\n");
            g_term.message = text;
            PostDialogReply(d.kind, 1);
            break;
        case 10:
            PutEvents(TERM_SaveRefusedReply());
            break;
        default:
            // No native dialogs here: the request is shown, and the host keeps its own defaults.
            g_term.message = text;
            break;
        }
    }
}

// ---- input ----

const TermWindow *WindowAt(int row, int column, int *x, int *y) {
    for (auto it = g_term.screen.order.rbegin(); it != g_term.screen.order.rend(); ++it) {
        const TermWindow &w = g_term.screen.windows.at(*it);
        if (w.state & 3)
            continue;
        const int top = AreaTop() + w.y + 1;
        if (column >= w.x && column < w.x + w.width && row >= top - 1 &&
            row < top + DialogRows(w) + w.height) {
            *x = column - w.x;
            *y = row - top;
            return &w;
        }
    }
    return nullptr;
}

void HandleMouse() {
    MEVENT event{};
    if (getmouse(&event) != OK)
        return;
    // A click on a toolbar button chooses its item.
    if ((event.bstate & BUTTON1_PRESSED) && ToolbarRows() && event.y == 1) {
        for (const auto &button : g_term.toolColumns)
            if (event.x >= button.first && event.x <= button.last)
                ChooseItem(ToolMenuItem(g_term.screen.toolbar[button.index]));
        return;
    }
    // A click on the command line gives it the keyboard back.
    if ((event.bstate & BUTTON1_PRESSED) && event.y == g_term.lines - 2 && g_term.focus.window >= 0) {
        TermEvents out;
        TERM_ReleaseFocus(g_term.screen, g_term.focus, out);
        PutEvents(out);
        g_term.dirty = true;
        return;
    }
    int x = 0, y = 0;
    const TermWindow *w = WindowAt(event.y, event.x, &x, &y);
    if (!w)
        return;
    auto number = static_cast<std::uint16_t>(w->number);
    if (event.bstate & BUTTON1_PRESSED) {
        // Items and buttons answer a click themselves; elsewhere the window gets the mouse.
        TermEvents out;
        if (TERM_DialogClick(g_term.screen, g_term.focus, w->number, x, y, out)) {
            g_term.screen.Raise(w->number);
            PutEvents(out);
            g_term.dirty = true;
            return;
        }
    }
    // Below a dialog the pointer is in the window's cells; on the dialog outside an item nowhere.
    y -= DialogRows(*w);
    if (y < 0 && DialogRows(*w) > 0)
        return;
    auto mouse = [&](int action) {
        PutEvents({0x620B, number, static_cast<std::uint16_t>(action),
                   static_cast<std::uint16_t>(x * kCellWidthPixels),
                   static_cast<std::uint16_t>(y * kCellHeightPixels)});
    };
    auto wheel = [&](int amount) { PutEvents({0x6204, number, 0x34, static_cast<std::uint16_t>(amount)}); };
    if (event.bstate & BUTTON1_PRESSED) {
        g_term.screen.Raise(w->number);
        g_term.dirty = true;
        mouse(2);
    }
    if (event.bstate & BUTTON1_RELEASED)
        mouse(24);
    if (event.bstate & BUTTON1_DOUBLE_CLICKED)
        mouse(3);
    if (event.bstate & BUTTON3_PRESSED)
        mouse(1);
    if (event.bstate & BUTTON4_PRESSED)
        wheel(-120);
#ifdef BUTTON5_PRESSED
    if (event.bstate & BUTTON5_PRESSED)
        wheel(120);
#endif
}

// Scrolls the front window by a page (PgUp / PgDn belong to the windows, not to the line).
void ScrollFront(int action) {
    if (g_term.screen.order.empty())
        return;
    PutEvents({0x6204, static_cast<std::uint16_t>(g_term.screen.order.back()),
               static_cast<std::uint16_t>(action), 1});
}

void EraseBefore(std::string &e, std::size_t &c) {
    const std::size_t start = TERM_PreviousChar(e, c);
    e.erase(start, c - start);
    c = start;
}

void EditKey(wint_t key, bool isKeyCode) {
    std::string &e = g_term.command.edit;
    std::size_t &c = g_term.command.cursor;
    if (!isKeyCode) {
        const std::string before = e;
        const std::size_t beforeCursor = c;
        switch (key) {
        case '\n':
        case '\r':
            c = e.size();
            g_term.message.clear();
            PostCommandLine(WIN_LINE_KIND_ENTER);
            e.clear();
            c = 0;
            g_term.command.NoteSent(e);
            return;
        case 3: // Ctrl-C
            PutEvents({WIN_EVENT_BREAK});
            return;
        case 1: // Ctrl-A
            c = 0;
            break;
        case 5: // Ctrl-E
            c = e.size();
            break;
        case 21: // Ctrl-U clears the line
            e.clear();
            c = 0;
            PostCommandLine(4);
            return;
        case '\t':
            PostCommandLine(7);
            return;
        case 8:
        case 127:
            EraseBefore(e, c);
            break;
        default:
            if (key < 0x20)
                return;
            if (key < 0x80) {
                e.insert(c++, 1, static_cast<char>(key));
            } else {
                // Code points travel as UTF-8 bytes.
                char buffer[4];
                int n = key < 0x800 ? 2 : key < 0x10000 ? 3 : 4;
                unsigned cp = static_cast<unsigned>(key);
                for (int k = n - 1; k > 0; --k, cp >>= 6)
                    buffer[k] = static_cast<char>(0x80 | (cp & 0x3F));
                buffer[0] = static_cast<char>((n == 2 ? 0xC0 : n == 3 ? 0xE0 : 0xF0) | cp);
                e.insert(c, buffer, static_cast<std::size_t>(n));
                c += static_cast<std::size_t>(n);
            }
            break;
        }
        // A full line takes no more characters (the host's limit, with its terminator).
        if (e.size() >= WIN_COMMAND_LINE_SIZE) {
            e = before;
            c = beforeCursor;
            beep();
            return;
        }
        g_term.editPending = true;
        return;
    }
    switch (key) {
    case KEY_LEFT:
        c = TERM_PreviousChar(e, c);
        break;
    case KEY_RIGHT:
        c = TERM_NextChar(e, c);
        break;
    case KEY_HOME:
        c = 0;
        break;
    case KEY_END:
        c = e.size();
        break;
    case KEY_BACKSPACE:
        EraseBefore(e, c);
        break;
    case KEY_DC:
        e.erase(c, TERM_NextChar(e, c) - c);
        break;
    case KEY_UP:
        PostCommandLine(2);
        return;
    case KEY_DOWN:
        PostCommandLine(3);
        return;
    case KEY_BTAB:
        PostCommandLine(8);
        return;
    case KEY_ENTER:
        EditKey('\n', false);
        return;
    case KEY_PPAGE:
        ScrollFront(0x18);
        return;
    case KEY_NPAGE:
        ScrollFront(0x12);
        return;
    case KEY_MOUSE:
        HandleMouse();
        return;
    case KEY_RESIZE:
        return;
    default:
        // F1..F12 press the softkeys of the list in order.
        // F10 opens the menu bar when the host sent one; else it is the tenth softkey.
        if (key == KEY_F(10) && !g_term.mainBar.empty()) {
            const int first = NextSelectable(g_term.mainBar, 0, 1);
            if (first >= 0)
                OpenBar(first);
            return;
        }
        if (key >= KEY_F(1) && key <= KEY_F(12))
            PostCommandLine(static_cast<std::uint16_t>(256 + key - KEY_F(1)));
        return;
    }
    g_term.editPending = true;
}

void TakeHostCommandLine() {
    TermScreen &s = g_term.screen;
    if (!s.commandLineFromHost)
        return;
    s.commandLineFromHost = false;
    g_term.command.TakeHostLine(s.commandLine, s.commandCursor, s.prompt);
    g_term.dirty = true;
}

// A window resized by the driver; the host is told as if the user had resized it.
void ResizeWindow(TermWindow &w, int columns, int lines) {
    if (lines == w.height && columns == w.width)
        return;
    w.Resize(columns, lines);
    PutEvents({WIN_EVENT_WINDOW_SIZE, static_cast<std::uint16_t>(w.number),
               static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(lines),
               static_cast<std::uint16_t>(columns * kCellWidthPixels),
               static_cast<std::uint16_t>(lines * kCellHeightPixels), 0});
}

// Windows that no longer fit the window area are made smaller, and the host is told their new
// size as if the user had resized them: a window that follows its end then shows its newest
// lines at its new bottom instead of below the screen.
void FitWindowsToScreen() {
    for (auto &entry : g_term.screen.windows) {
        TermWindow &w = entry.second;
        if (w.state & 3)
            continue;
        // One row of the window is its title line.
        const int lines = std::clamp(AreaRows() - 1 - w.y - DialogRows(w), 1, std::max(w.height, 1));
        const int columns = std::clamp(g_term.columns - w.x, 1, std::max(w.width, 1));
        ResizeWindow(w, columns, lines);
    }
}

void HandleResize() {
    OS_ClearResizeSignal();
    int columns = 0, lines = 0;
    if (!OS_TerminalSize(g_term.capture.TerminalHandle(), &columns, &lines))
        return;
    g_term.columns = columns;
    g_term.lines = lines;
    resizeterm(lines, columns);
    PostScreenSize();
    FitWindowsToScreen();
    g_term.dirty = true;
}

// F6: the keyboard goes from the command line to the front window that has items or buttons,
// and back.
void SwitchFocus() {
    TermEvents out;
    if (g_term.focus.window >= 0) {
        TERM_ReleaseFocus(g_term.screen, g_term.focus, out);
    } else {
        for (auto it = g_term.screen.order.rbegin(); it != g_term.screen.order.rend(); ++it)
            if (TERM_FocusWindow(g_term.screen, g_term.focus, *it))
                break;
    }
    PutEvents(out);
    g_term.dirty = true;
}

// The editing keys the dialogs and the chooser share; false for keys they leave alone.
bool EditingKey(wint_t key, bool isKeyCode, TermKey &k) {
    k = TermKey::Char;
    if (!isKeyCode) {
        switch (key) {
        case '\t':
            k = TermKey::Tab;
            break;
        case '\n':
        case '\r':
            k = TermKey::Enter;
            break;
        case 27:
            k = TermKey::Escape;
            break;
        case 8:
        case 127:
            k = TermKey::Backspace;
            break;
        default:
            if (key < 0x20)
                return false; // Ctrl-C and the other control keys keep their meaning
            break;
        }
        return true;
    }
    switch (key) {
    case KEY_BTAB:
        k = TermKey::BackTab;
        break;
    case KEY_ENTER:
        k = TermKey::Enter;
        break;
    case KEY_LEFT:
        k = TermKey::Left;
        break;
    case KEY_RIGHT:
        k = TermKey::Right;
        break;
    case KEY_UP:
        k = TermKey::Up;
        break;
    case KEY_DOWN:
        k = TermKey::Down;
        break;
    case KEY_HOME:
        k = TermKey::Home;
        break;
    case KEY_END:
        k = TermKey::End;
        break;
    case KEY_BACKSPACE:
        k = TermKey::Backspace;
        break;
    case KEY_DC:
        k = TermKey::Delete;
        break;
    default:
        return false;
    }
    return true;
}

// A key for the focused window's dialog; false when it belongs to the command line.
bool DialogKey(wint_t key, bool isKeyCode) {
    if (g_term.focus.window < 0)
        return false;
    TermKey k;
    if (!EditingKey(key, isKeyCode, k))
        return false;
    TermEvents out;
    const bool taken = TERM_DialogKey(g_term.screen, g_term.focus, k, static_cast<char32_t>(key), out);
    PutEvents(out);
    g_term.dirty = true;
    return taken;
}

// A key while a chooser is open: it edits the path; Enter answers, Escape cancels.
void ChooserKey(wint_t key, bool isKeyCode) {
    TermKey k;
    if (!isKeyCode && key == 3) { // Ctrl-C still breaks what the host runs
        PutEvents({WIN_EVENT_BREAK});
        return;
    }
    if (!isKeyCode && (key == 1 || key == 5)) // Ctrl-A, Ctrl-E
        k = key == 1 ? TermKey::Home : TermKey::End;
    else if (!EditingKey(key, isKeyCode, k))
        return;
    g_term.dirty = true;
    const TermChooserState state = TERM_ChooserKey(*g_term.chooser, k, static_cast<char32_t>(key));
    if (state == TermChooserState::Editing)
        return;
    PutEvents(TERM_ChooserReply(*g_term.chooser, state == TermChooserState::Cancelled));
    g_term.chooser.reset();
    AnswerDialogs();
}

bool IsEnter(wint_t key, bool isKeyCode) {
    return isKeyCode ? key == KEY_ENTER : key == '\r' || key == '\n';
}
bool IsBackspace(wint_t key, bool isKeyCode) {
    return isKeyCode ? key == KEY_BACKSPACE : key == 8 || key == 127;
}

// A key for a script that waits in INKEY: a character or a control key, as its code (Enter is
// 0x0D). Ctrl-C still breaks, and the other keys keep their meaning.
bool ScriptKey(wint_t key, bool isKeyCode) {
    if (!g_term.screen.keyRequested || (!isKeyCode && key == 3))
        return false;
    std::uint16_t code = 0;
    if (IsEnter(key, isKeyCode))
        code = 0x0D;
    else if (IsBackspace(key, isKeyCode))
        code = 0x08;
    else if (!isKeyCode)
        code = static_cast<std::uint16_t>(key);
    else
        return false;
    g_term.screen.keyRequested = false;
    PutEvents({WIN_EVENT_SCRIPT_KEY, code});
    g_term.dirty = true;
    return true;
}

// A key for the input line a script waits for (ENTER): the line is edited here and goes to the
// host whole with Enter. Ctrl-C still breaks, and the keys that do not edit keep their meaning.
bool InputLineKey(wint_t key, bool isKeyCode) {
    const int window = g_term.screen.inputWindow;
    if (window < 0)
        return false;
    std::string &line = g_term.inputLine;
    if (IsEnter(key, isKeyCode)) {
        std::vector<std::uint16_t> words = {WIN_EVENT_INPUT_LINE, static_cast<std::uint16_t>(window),
                                            static_cast<std::uint16_t>(line.size())};
        AppendText(words, line);
        PutEvents(words);
        line.clear();
        g_term.screen.inputWindow = -1;
    } else if (IsBackspace(key, isKeyCode)) {
        line.erase(TERM_PreviousChar(line, line.size()));
    } else if (!isKeyCode && key == 21) { // Ctrl-U
        line.clear();
    } else if (!isKeyCode && key >= 0x20 && key != 127) {
        const std::string character = TERM_Utf8(static_cast<char32_t>(key));
        if (line.size() + character.size() <= kInputLineBytes)
            line += character;
        else
            beep();
    } else {
        return false;
    }
    g_term.dirty = true;
    return true;
}

void ReadKeys() {
    bool any = false;
    for (int taken = 0; taken < kKeysPerRead; ++taken) {
        wint_t key = 0;
        int kind = get_wch(&key);
        if (kind == ERR)
            break;
        any = true;
        bool isKeyCode = kind == KEY_CODE_YES;
        if (g_term.chooser) {
            ChooserKey(key, isKeyCode);
            continue;
        }
        if (ScriptKey(key, isKeyCode) || InputLineKey(key, isKeyCode))
            continue;
        if (!isKeyCode && key == 27) {
            // Escape and a letter at once is Alt+letter: the bar entry with that accelerator.
            wint_t next = 0;
            const int nextKind = get_wch(&next);
            if (nextKind == OK && OpenBarByLetter(next))
                continue;
            // A lone Escape closes a level of an open menu, or else leaves an edit or the dialog.
            if (!MenuKey(key, false))
                DialogKey(key, false);
            if (nextKind == ERR)
                continue;
            key = next;
            isKeyCode = nextKind == KEY_CODE_YES;
        }
        if (MenuKey(key, isKeyCode))
            continue;
        if (isKeyCode && key == KEY_F(6)) {
            SwitchFocus();
            continue;
        }
        if (!DialogKey(key, isKeyCode))
            EditKey(key, isKeyCode);
    }
    // While the host is busy its typing pass would only be deferred: the edits wait here (Enter,
    // Tab and the other keys carry the whole line), so that a storm of keys costs the host's
    // queues nothing.
    if (!g_term.screen.busy)
        FlushEdit();
    // Readable but no key and hung up: the terminal went away, which closes the main window.
    if (!any && OS_HungUp(0)) {
        g_term.inputOpen = false;
        PutEvents({WIN_EVENT_MAIN_WINDOW_CLOSED});
    }
    g_term.dirty = true;
}

// A window whose dialog arrives for the first time takes the keyboard when it is in front; later
// descriptions (the layout changed) leave the keyboard where it is.
void FollowDialogs() {
    TermScreen &s = g_term.screen;
    auto &offered = g_term.focusOffered;
    offered.erase(std::remove_if(offered.begin(), offered.end(), [&](int n) { return !s.windows.count(n); }),
                  offered.end());
    for (int number : s.describedDialogs) {
        if (std::find(offered.begin(), offered.end(), number) != offered.end() || !s.windows.count(number))
            continue;
        if (s.windows.at(number).dialog.empty())
            continue;
        offered.push_back(number);
        if (!s.order.empty() && s.order.back() == number) {
            TermEvents out;
            TERM_ReleaseFocus(s, g_term.focus, out);
            PutEvents(out);
            TERM_FocusWindow(s, g_term.focus, number);
        }
    }
    s.describedDialogs.clear();
    TERM_FollowScreen(s, g_term.focus);
}

// ---- start and end ----

bool StartScreen() {
    if (!OS_IsTerminal(0) || !OS_IsTerminal(1))
        return false;
    // Only the character type follows the user's locale: the host's number formats must not.
    const char *ctype = std::setlocale(LC_CTYPE, "");
    if (!ctype || (!std::strstr(ctype, "UTF-8") && !std::strstr(ctype, "utf8")))
        std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!g_term.capture.Start())
        return false;
    g_term.term = newterm(nullptr, g_term.capture.TerminalStream(), stdin);
    if (!g_term.term) {
        g_term.capture.Stop();
        return false;
    }
    set_term(g_term.term);
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_DOUBLE_CLICKED | BUTTON3_PRESSED | BUTTON4_PRESSED
#ifdef BUTTON5_PRESSED
                  | BUTTON5_PRESSED
#endif
              ,
              nullptr);
    if (has_colors()) {
        start_color();
        use_default_colors();
        init_pair(kPairError, COLOR_RED, -1);
        init_pair(kPairTyped, COLOR_CYAN, -1);
        init_pair(kPairDigitGroup, COLOR_YELLOW, -1);
    }
    getmaxyx(stdscr, g_term.lines, g_term.columns);
    // ncurses' own resize handler is replaced by ours, which wakes the event wait.
    g_term.resizeHandle = OS_WatchResizeSignal();

    g_term.captured = std::make_shared<CapturedText>();
    std::thread(ReadCaptured, g_term.captured, g_term.capture.ReadHandle(), g_term.wake).detach();
    return true;
}

// Leaves the screen and gives the terminal back, with the console text collected meanwhile.
void EndScreen() {
    if (!g_term.term)
        return;
    endwin();
    delscreen(g_term.term);
    g_term.term = nullptr;
    g_term.capture.Stop();
    if (g_term.captured) {
        std::unique_lock<std::mutex> guard(g_term.captured->lock);
        // A child process may still hold the pipe: do not wait for it long.
        g_term.captured->ended.wait_for(guard, std::chrono::milliseconds(200),
                                        [] { return g_term.captured->atEnd; });
    }
    TakeCapturedText();
    if (!g_term.partialLogLine.empty())
        AddLogText("\n");
    for (const std::string &line : g_term.log)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// ---- the driver table ----

void TermStatusText(const char *text) {
    g_term.screen.statusText = text ? text : "";
    g_term.dirty = true;
}
void TermMessage(const char *text) {
    g_term.message = text ? text : "";
    AddLogText(g_term.message + "\n");
}
void TermPrint(const char *text) {
    AddLogText(std::string(text ? text : "") + "\n");
}
void TermError(const char *text) {
    TermMessage(text);
}
int TermQuery(const char *text) {
    return AskYesNo(text ? text : "", false) > 0 ? 1 : 0;
}
int TermFatalDialog(const char *text) {
    TermMessage(text);
    return 0;
}

void TermExit(int exitCode) {
    EndScreen();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(exitCode);
}

void TermSocketsChanged() {
    g_term.sockets = screen_driver::WatchedSockets(g_term.host);
}

void TermWake() {
    if (g_term.wake)
        g_term.wake->Signal();
}

void TermPreWait() {
    TakeCapturedText();
    if (g_term.dirty)
        Redraw();
}

int TermWait(int timeoutMs) {
    std::vector<int> handles = {g_term.wake ? g_term.wake->Handle() : -1, g_term.inputOpen ? 0 : -1,
                                g_term.resizeHandle};
    handles.insert(handles.end(), g_term.sockets.begin(), g_term.sockets.end());
    std::unique_ptr<bool[]> ready(new bool[handles.size()]);
    int n = OS_WaitReadable(handles.data(), static_cast<int>(handles.size()), timeoutMs, ready.get());
    if (n > 0) {
        if (ready[0])
            g_term.wake->Reset();
        if (ready[1])
            ReadKeys();
        if (ready[2])
            HandleResize();
    }
    TakeCapturedText();
    if (g_term.dirty)
        Redraw();
    return n;
}

void ScreenInfoReply(std::uint8_t *out) {
    // {length of what follows, status, payload}; the payload offsets are the host's.
    std::uint8_t payload[126] = {};
    std::memcpy(payload + 1, "Terminal", 9);
    payload[62] = static_cast<std::uint8_t>(std::min(g_term.columns, 255));
    payload[63] = static_cast<std::uint8_t>(std::min(AreaRows(), 255));
    payload[64] = payload[86] = payload[88] = kCellWidthPixels;
    payload[65] = payload[87] = payload[89] = kCellHeightPixels;
    const auto columns = static_cast<std::uint16_t>(g_term.columns);
    const auto lines = static_cast<std::uint16_t>(AreaRows());
    std::memcpy(payload + 68, &columns, 2);
    std::memcpy(payload + 70, &lines, 2);
    const std::uint16_t length = 2 + sizeof payload, status = 0;
    std::memcpy(out, &length, 2);
    std::memcpy(out + 2, &status, 2);
    std::memcpy(out + 4, payload, sizeof payload);
}

void TermScreenOutput(const void *request, void *reply, int block, int length) {
    if (reply)
        std::memset(reply, 0, 2);
    if (!request)
        return;
    auto *in = static_cast<const std::uint8_t *>(request);
    std::uint16_t field;
    std::memcpy(&field, in, 2);
    if (block < 0) {
        auto *out = static_cast<std::uint8_t *>(reply);
        if (!screen_driver::AnswerLevelRequest(in, out) && field >= 1 && out && in[2] == kScreenInfoRequest)
            ScreenInfoReply(out);
        return;
    }
    // The argument is the list's full length; the 16-bit field holds only its low bits.
    std::size_t size = field;
    if (length > 0 && (static_cast<std::size_t>(length) & 0xFFFF) == field)
        size = static_cast<std::size_t>(length);
    size = std::min<std::size_t>(size, 20971760);
    if (size > 2 && !g_term.hostDrawsScreen) {
        g_term.hostDrawsScreen = true;
        PostScreenSize();
    }
    const int inputWindow = g_term.screen.inputWindow;
    const int toolbarRows = ToolbarRows();
    TermDecodeResult result = TERM_DecodeBlock(g_term.screen, in + 2, size);
    if (!result.ok)
        AddLogText("Display list not drawn completely: " + result.error + "\n");
    RebuildMainBar();
    // The toolbar row came or went: the window area changed its size.
    if (ToolbarRows() != toolbarRows) {
        PostScreenSize();
        FitWindowsToScreen();
    }
    // A key asked for by a script that no longer runs would go nowhere; edits held back while
    // the host was busy go now.
    if (!g_term.screen.busy) {
        g_term.screen.keyRequested = false;
        FlushEdit();
    }
    if (g_term.screen.inputWindow != inputWindow)
        g_term.inputLine.clear();
    // New windows are acknowledged by asking for their whole content.
    for (int number : g_term.screen.definedWindows)
        if (auto it = g_term.screen.windows.find(number); it != g_term.screen.windows.end())
            PutEvents({0x6201, static_cast<std::uint16_t>(number),
                       static_cast<std::uint16_t>(std::max(0, it->second.width - 1)),
                       static_cast<std::uint16_t>(std::max(0, it->second.height - 1)), 0, 0});
    g_term.screen.definedWindows.clear();
    for (std::string &note : g_term.screen.notes)
        AddLogText(note + "\n");
    g_term.screen.notes.clear();
    TakeHostCommandLine();
    FollowDialogs();
    OpenLocalMenuIfArrived();
    AnswerDialogs();
    g_term.dirty = true;
}

void TermSound(const void *, void *reply) {
    if (reply)
        std::memset(reply, 0, 2);
    if (g_term.term)
        beep();
}
void TermPrinter(const void *, void *reply) {
    if (reply)
        std::memset(reply, 0, 2);
}

int TermRunProcess(const char *commandLine, const char *outputFile, int wait, int) {
    return OS_RunProcess(commandLine, outputFile, wait != 0);
}

void AtExit() {
    EndScreen();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
hostscreen_main(HostScreenInterface *host, void *, void *, int, HostArgumentRecord *arguments) {
    if (!host)
        return HOST_SCREEN_VERSION_MISMATCH;
    g_term.host = host;
    HostWord *slot = g_term.table.slot;
    slot[SCR_Version] = HOST_SCREEN_INTERFACE_VERSION;
    slot[SCR_StatusText] = reinterpret_cast<HostWord>(&TermStatusText);
    slot[SCR_Message] = reinterpret_cast<HostWord>(&TermMessage);
    slot[SCR_ErrorBox] = reinterpret_cast<HostWord>(&TermMessage);
    slot[SCR_Query] = reinterpret_cast<HostWord>(&TermQuery);
    slot[SCR_Print] = reinterpret_cast<HostWord>(&TermPrint);
    slot[SCR_ConsoleError] = reinterpret_cast<HostWord>(&TermError);
    slot[SCR_FatalDialog] = reinterpret_cast<HostWord>(&TermFatalDialog);
    slot[SCR_Exit] = reinterpret_cast<HostWord>(&TermExit);
    slot[SCR_SocketsChanged] = reinterpret_cast<HostWord>(&TermSocketsChanged);
    slot[SCR_Wake] = reinterpret_cast<HostWord>(&TermWake);
    slot[SCR_PreWait] = reinterpret_cast<HostWord>(&TermPreWait);
    slot[SCR_Wait] = reinterpret_cast<HostWord>(&TermWait);
    slot[SCR_ScreenOutput] = reinterpret_cast<HostWord>(&TermScreenOutput);
    slot[SCR_Sound] = reinterpret_cast<HostWord>(&TermSound);
    slot[SCR_Printer] = reinterpret_cast<HostWord>(&TermPrinter);
    slot[SCR_RunProcess] = reinterpret_cast<HostWord>(&TermRunProcess);
    if (!screen_driver::InstallTable(host, &g_term.table))
        return HOST_SCREEN_VERSION_MISMATCH;

    if (arguments && arguments->syntaxError) {
        std::fprintf(stderr, "%s\n", arguments->syntaxError);
        return kSyntaxErrorExitCode;
    }

    g_term.wake = std::make_shared<COsWakeEvent>();
    if (!StartScreen()) {
        std::fprintf(stderr, "The terminal screen driver needs a terminal on standard input and output.\n");
        return kNoTerminalExitCode;
    }
    g_term.inputOpen = true;
    std::atexit(AtExit);
    Redraw();

    if (int rc = screen_driver::StartHost(host)) {
        EndScreen();
        return rc;
    }
    TermSocketsChanged();
    PostScreenSize();
    auto run = HostCallback<HostRunFn>(HIF_Run);
    const int rc = run ? run() : 0;
    EndScreen();
    return rc;
}
