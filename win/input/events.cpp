#include "win/input/events.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/cmdline.h"
#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "host/display.h"
#include "host/eventlist.h"
#include "host/loophooks.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/services.h"
#include "remote/devevents.h"
#include "win/displaylist.h"
#include "win/input/cmdline.h"
#include "win/input/pointer.h"
#include "win/input/settings.h"
#include "win/marks.h"
#include "win/menu/compile.h"
#include "win/menu/display.h"
#include "win/message.h"
#include "win/output/dialogitems.h"
#include "win/window.h"

namespace {
// Window notification codes of the events that reach a window's event callback.
inline constexpr int kNotifyWindowText = 40;
inline constexpr int kNotify99 = 99;
inline constexpr int kNotifyButton = 103;
inline constexpr int kNotifyInputLine = 115;
inline constexpr int kNotify120 = 120;
// A message stays at least this long and disappears with the next real user action.
inline constexpr std::uint32_t kMessageMinimumMs = 1000;
inline constexpr std::size_t kDialogTextMax = 4198;
inline constexpr std::uint32_t kDialogWindowFlag = 4;

void PointerText(WinRecord *window, int x, int y, bool flag, const char *) {
    WIN_SendPointerEvent(window->windowNumber, x, y, flag ? 1 : 0);
}

// The services that exist in this build; the others stay without action.
WinInputServices DefaultServices() {
    WinInputServices services{};
    services.mouse = WIN_HandleMouseEvent;
    services.scroll = WIN_HandleScrollEvent;
    services.pointerText = PointerText;
    services.endMarks = WIN_ClearAllMarks;
    services.dialogItem = WIN_DialogItemEvent;
    return services;
}

struct InputState {
    std::vector<std::uint16_t> deferred;
    WinInputServices services = DefaultServices();
    // Text and value of the event now handed to a window's event callback.
    std::string eventText;
    int eventValue = 0;
    std::string findText;
    int pressedItem = -1;
    int windowListChanges = 0;
};
InputState g_input;

const std::uint16_t *Head() {
    return HOST_EventWords();
}

void Consume(std::size_t n) {
    HOST_ConsumeEvents(n);
}

WinRecord *WindowByNumber(int number) {
    for (int i = 0; i < WIN_WindowCount(); ++i) {
        WinRecord *w = WIN_WindowAt(i);
        if (w && w->windowNumber == number)
            return w;
    }
    return nullptr;
}

std::int16_t Signed(std::uint16_t word) {
    return static_cast<std::int16_t>(word);
}

std::uint32_t Word32(const std::uint16_t *words) {
    return static_cast<std::uint32_t>(words[0]) | static_cast<std::uint32_t>(words[1]) << 16;
}

std::string EventText(const std::uint16_t *words, std::size_t n) {
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(i % 2 == 0 ? words[i / 2] & 0xFF : words[i / 2] >> 8);
    return text;
}

// Calls the window's event callback with the window current; 0 when it has none.
int Notify(WinRecord *window, int code) {
    if (!window->callbacks.event)
        return 0;
    WIN_SetCurrentWindow(window);
    return window->callbacks.event(window, code);
}

// Consumes the events behind the first one that have the same code and the same first `keys`
// words; returns how many events were taken in all and leaves the last one's words in *last.
int Collapse(std::size_t size, std::size_t keys, std::vector<std::uint16_t> *last) {
    const std::uint16_t *words = Head();
    last->assign(words, words + size);
    Consume(size);
    int count = 1;
    for (;;) {
        const std::size_t available = HOST_EventCount();
        const std::uint16_t *next = Head();
        if (available == 0 || next[0] != (*last)[0])
            break;
        const std::size_t n = WIN_InputEventSize(next, available);
        if (n == 0 || n < keys + 1 || size < keys + 1)
            break;
        if (!std::equal(next + 1, next + 1 + keys, last->begin() + 1))
            break;
        last->assign(next, next + n);
        size = n;
        Consume(n);
        ++count;
    }
    return count;
}

bool IsLineOrPageStep(int action) {
    switch (action) {
    case 0x01:
    case 0x02:
    case 0x04:
    case 0x08:
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x18:
    case 0x51:
    case 0x52:
    case 0x54:
    case 0x58:
    case 0x61:
    case 0x62:
    case 0x64:
    case 0x68:
        return true;
    default:
        return false;
    }
}

void ScrollEvent(std::size_t size) {
    const std::uint16_t action = Head()[2];
    std::vector<std::uint16_t> last;
    int amount = 0;
    if (IsLineOrPageStep(action)) {
        amount = Collapse(size, 2, &last);
    } else if (action == 0x31 || action == 0x32) {
        Collapse(size, 2, &last);
        amount = Signed(last[3]);
    } else if (action == 0x34 || action == 0x35 || action == 0x81 || action == 0x82) {
        // Summed while the events come: the last one's words do not hold the sum.
        amount = Signed(Head()[3]);
        last.assign(Head(), Head() + size);
        Consume(size);
        while (HOST_EventCount() >= 4 && Head()[0] == WIN_EVENT_SCROLL && Head()[1] == last[1] &&
               Head()[2] == action) {
            amount += Signed(Head()[3]);
            Consume(4);
        }
    } else {
        last.assign(Head(), Head() + size);
        Consume(size);
        amount = Signed(last[3]);
    }
    WinRecord *window = WindowByNumber(last[1]);
    if (window && g_input.services.scroll)
        g_input.services.scroll(window, action, amount);
}

void WindowSize(WinRecord *window, const std::uint16_t *w) {
    if (window->hidden || window->minimised)
        return;
    window->clientWidth = w[4];
    window->clientHeight = w[5];
    const int columns = w[2], lines = w[3];
    if (columns == window->width && lines == window->height)
        return;
    if (columns > window->width || lines > window->height)
        window->definitionPending = 1;
    WIN_ClampSize(window, columns, lines);
    WIN_RecomputeDataArea(window);
    WIN_AllocateCells(window);
    WIN_InvalidateWindowDisplay(*window);
    window->updateFlags |= 2;
    if (w[6] || window->showState == 1 || !window->glued || !window->focus)
        return;
    for (int i = 0; i < WIN_WindowCount(); ++i) {
        WinRecord *other = WIN_WindowAt(i);
        if (other == window || !other->glued || other->hidden || other->minimised ||
            other->page != window->page || other->callbacks.update != window->callbacks.update ||
            other->width == window->width)
            continue;
        WIN_RequestResize(*other, window->width, other->height);
    }
}

void Repaint(WinRecord *window, const std::uint16_t *w) {
    if (window->minimised)
        WIN_MoveToFrontQuiet(window);
    window->definitionPending = 0;
    int right = std::min<int>(w[2], window->bufferWidth - 1);
    int bottom = std::min<int>(w[3], window->bufferHeight - 1);
    const int left = w[4], top = w[5];
    if (!window->sent || right < left || bottom < top)
        return;
    for (int line = top; line <= bottom; ++line)
        for (int column = left; column <= right; ++column)
            window->sent[static_cast<std::size_t>(line) * window->bufferWidth + column] =
                WinCell{0xFFFFFFFFu, 0xFFFFFFFFu};
    WIN_MarkCellsChanged(*window, top, bottom);
    window->updateFlags |= 0x800;
}

void CloseRequest(WinRecord *window) {
    if (window->callbacks.closeRequest) {
        WIN_SetCurrentWindow(window);
        if (window->callbacks.closeRequest(window) == 0)
            return;
    }
    WIN_ForgetCommandLineWindow(window);
    WIN_Close(window);
    WIN_SetCurrentWindow(nullptr);
}

void Splitter(WinRecord *window, int splitter, int size) {
    window->updateFlags |= 0x10002;
    if (size < 0)
        size = 0;
    if (splitter == 1) {
        window->shownFixedColumns = std::min(size, window->fixedColumns);
        WIN_RecomputeDataArea(window);
        WIN_InvalidateWindowDisplay(*window);
        if (!window->glued || !window->focus)
            return;
        for (int i = 0; i < WIN_WindowCount(); ++i) {
            WinRecord *other = WIN_WindowAt(i);
            if (other == window || !other->glued || other->page != window->page ||
                other->callbacks.update != window->callbacks.update)
                continue;
            other->shownFixedColumns = std::min(window->shownFixedColumns, other->fixedColumns);
            other->updateFlags |= 0x10002;
            WIN_RecomputeDataArea(other);
            WIN_InvalidateWindowDisplay(*other);
        }
        return;
    }
    if (splitter == 2)
        window->shownFixedLines = size < window->fixedLines ? size : std::max(window->fixedLines - 1, 0);
    WIN_RecomputeDataArea(window);
    WIN_InvalidateWindowDisplay(*window);
}

void SoftkeyCount(int count) {
    CBF_SetSoftkeyCount(std::max(count, 0));
}

void ScreenSize(const std::uint16_t *w) {
    int cellWidth = 1, cellHeight = 1;
    WIN_GetFontCellSize(0, &cellWidth, &cellHeight);
    const int columns = std::max(40, w[1] / std::max(cellWidth, 1));
    const int lines = std::max(10, w[2] / std::max(cellHeight, 1));
    WIN_SetScreenSize(columns, lines);
    SoftkeyCount(Signed(w[3]));
    CBF_RedrawCommandLine();
    WIN_SetCommandLineRedraw();
}

// 0x6210: positions are always kept; the order only when the records name every window.
void WindowOrder(const std::uint16_t *w) {
    const int records = w[1];
    std::vector<WinRecord *> order;
    bool complete = records == WIN_WindowCount();
    for (int i = 0; i < records; ++i) {
        const std::uint16_t *record = w + 2 + 8 * i;
        WinRecord *window = WindowByNumber(record[0]);
        if (!window) {
            complete = false;
            continue;
        }
        window->positionX = Signed(record[2]);
        window->positionY = Signed(record[3]);
        if (std::find(order.begin(), order.end(), window) != order.end())
            complete = false;
        order.push_back(window);
    }
    ++g_input.windowListChanges;
    if (!complete)
        return;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        WIN_ListRemove(*it);
        WIN_ListAddFront(*it);
    }
    WIN_SelectPageOfWindows();
}

void FindEvent(WinRecord *window, const std::uint16_t *w) {
    const int kind = w[2] & 0xFF;
    if (kind == 7) {
        g_input.findText = EventText(w + 4, w[3]);
        if (g_input.services.find)
            g_input.services.find(nullptr, 7, g_input.findText.c_str(), "");
        return;
    }
    if (!window)
        return;
    WIN_SetCurrentWindow(window);
    auto copy = [](std::intptr_t *to, const std::intptr_t *from) {
        std::copy(from, from + WIN_VIEW_WORDS, to);
    };
    switch (kind) {
    case 4:
        copy(window->savedViewStates[1], window->viewState);
        break;
    case 5:
        copy(window->viewState, window->savedViewStates[1]);
        window->updateFlags |= 2;
        break;
    case 8: {
        const bool followCleared = window->savedViewStates[1][12] == 0 && window->savedViewStates[2][12] != 0;
        copy(window->viewState, window->savedViewStates[2]);
        if (followCleared) {
            window->viewState[12] = 0;
            window->updateFlags |= 0x200;
        }
        window->updateFlags |= 0x10002;
        break;
    }
    case 9:
        copy(window->viewState, window->savedViewStates[0]);
        window->updateFlags |= 2;
        break;
    default: {
        const int findLength = w[3] & 0xFF, replaceLength = w[3] >> 8;
        const std::string all = EventText(w + 4, static_cast<std::size_t>(findLength + replaceLength));
        if (g_input.services.find)
            g_input.services.find(window, w[2], all.substr(0, findLength).c_str(),
                                  all.substr(findLength).c_str());
        break;
    }
    }
}

// 0x6221: the column entries hold a width in 28 bits and 4 flag bits; a negative entry is a hidden
// column, -1 ends the list.
void ColumnWidth(WinRecord *window, int column, int edge) {
    if (!window->columnTable)
        return;
    int *entries = const_cast<int *>(window->columnTable);
    window->updateFlags |= 0x1020002;
    int sum = 0, visible = 0;
    for (int i = 0; entries[i] != -1 && entries[i] != -2; ++i) {
        if (entries[i] < 0)
            continue;
        const int width = entries[i] & 0x0FFFFFFF;
        if (visible++ < column) {
            sum += width;
            continue;
        }
        int newWidth = edge + static_cast<int>(window->viewState[0]) - sum;
        if (newWidth <= 0)
            newWidth = (i == 0 && window->fixedColumns == 0) ? 1 : 0;
        entries[i] = (entries[i] & ~0x0FFFFFFF) | (newWidth & 0x0FFFFFFF);
        return;
    }
}

// 0x620C: the value replies answer the pending message box, the names the pending chooser; texts
// and records go to their owners.
void HostReply(const std::uint16_t *w, std::size_t size) {
    const int kind = w[1] >> 8, length = w[1] & 0xFF;
    switch (kind) {
    case 3:
    case 6:
    case 7:
    case 9:
    case 12:
        if (size > 3)
            WIN_AnswerMessageBox(w[3]);
        return;
    case 10:
        if (length != 0)
            WIN_ShowFatalError(EventText(w + 3, static_cast<std::size_t>(length)).c_str());
        WIN_AnswerMessageBox(length == 0 ? 1 : 0);
        return;
    case 1:
    case 2:
    case 8:
    case 11:
    case 18:
        // A chooser of ours waits for the name; any other goes to the file-name reply.
        if (WIN_AnswerFileDialog(EventText(w + 3, static_cast<std::size_t>(length)).c_str()))
            return;
        [[fallthrough]];
    default:
        if (g_input.services.hostReply)
            g_input.services.hostReply(kind, w + 2, length);
        return;
    }
}

void ScriptCall(const std::uint16_t *w) {
    if (w[3] != 4 || !g_input.services.scriptCall)
        return;
    struct Call {
        std::uint32_t address;
        int a, b;
    } call{Word32(w + 4), w[2], w[1]};
    CBF_CallWithErrorTrap(
        [](void *p) {
            auto *c = static_cast<Call *>(p);
            g_input.services.scriptCall(c->address, c->a, c->b);
        },
        &call);
}

void MenuRequest(int menu) {
    if (menu == 0x101) {
        CBF_ExecuteCommandLine("AREA");
        return;
    }
    if (g_input.services.menuRequest)
        g_input.services.menuRequest(menu);
}

void Help(int kind, int code) {
    if (g_input.services.help)
        g_input.services.help(kind, code);
}

// The events the command line, rather than a window's dialog, is the softkey target of.
bool ResetsParseStack(std::uint16_t code) {
    return code == WIN_EVENT_COMMAND_LINE || code == WIN_EVENT_WINDOW_COMMAND ||
           code == WIN_EVENT_LOCAL_BUTTON || code == WIN_EVENT_WINDOW_FONT;
}

bool MessageSurvives(std::uint16_t code) {
    return code == WIN_EVENT_REPAINT || code == WIN_EVENT_WINDOW_ORDER || code == WIN_EVENT_CONTEXT_HELP ||
           code == WIN_EVENT_FRAME_GEOMETRY || code == WIN_EVENT_NOTIFY_99;
}

void ExpireMessage(std::uint16_t code) {
    if (MessageSurvives(code))
        return;
    WIN_ReleaseMessageHold();
    const std::uint32_t stamp = WIN_MessageState().shownTime;
    if (stamp == 0)
        return;
    if (HOST_MillisecondsSinceStart() - stamp > kMessageMinimumMs)
        WIN_ClearMessageState(0x50);
}

// ---- local buttons ----

// Button number of the default button (the bar entry of kind 16 whose value is 1).
inline constexpr int kDefaultButton = 255;
// Type word of the bar entries (labels, gaps and fixed controls) of a local-button list. The bar
// shows the window's own buttons only up to the first of them, so the count stops there too: n
// must name the same button here as in the bar the menu layer encodes.
inline constexpr std::uint32_t kBarEntry = 0x10;

bool IsOwnButton(const CBF_entry *e) {
    return !(e->type & CBF_FLAGDISABLED);
}

CBF_entry *NthOwnButton(CBF_entry *list, int n) {
    for (CBF_entry *e = list; e && CBF_EntryType(e) != CBF_TYPEEND && e->type != kBarEntry; ++e)
        if (IsOwnButton(e) && n-- == 0)
            return e;
    return nullptr;
}

int OwnButtonCount(const CBF_entry *list) {
    int count = 0;
    for (const CBF_entry *e = list; e && CBF_EntryType(e) != CBF_TYPEEND && e->type != kBarEntry; ++e)
        count += IsOwnButton(e) ? 1 : 0;
    return count;
}

CBF_entry *DefaultButton(CBF_entry *list) {
    for (CBF_entry *e = list; e && CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEVALUEKEYWORD && e->next == 1 && !(e->type & CBF_FLAGDISABLED))
            return e;
    return nullptr;
}

void RunOwnButton(WinRecord *window, CBF_entry *entry) {
    // A locked button is shown greyed: pressing it does nothing.
    if (entry->type & CBF_FLAGLOCKED)
        return;
    if (entry->handler) {
        WIN_ClearMessageState(1);
        WIN_SetCurrentWindow(window);
        entry->handler(entry->next);
        return;
    }
    const char *command = CBF_GetEntryName(entry);
    if (!*command)
        return;
    WIN_ClearAllMarks();
    WIN_SetCurrentWindow(window);
    WIN_ExecuteDeviceCommand(command);
}

// Codes the dispatcher leaves to the main loop: menus, history, pages and the unused 0x62xx codes.
int DispatchOther(std::uint16_t code) {
    if (code >= WIN_EVENT_HISTORY_FIRST && code <= WIN_EVENT_HISTORY_LAST && g_input.services.historyEvent) {
        if (g_input.services.historyEvent(code - WIN_EVENT_HISTORY_FIRST)) {
            Consume(1);
            return 1;
        }
    }
    if (code >= WIN_EVENT_MENU_FIRST && code <= WIN_EVENT_MENU_ITEM && g_input.services.menuSelect) {
        const std::size_t size = WIN_InputEventSize(Head(), HOST_EventCount());
        if (size == 0)
            return 0;
        const int identifier = code >= WIN_EVENT_MENU_REPEAT ? Head()[1] : code - WIN_EVENT_MENU_FIRST;
        // Taken off the queue before the item runs: an item that fails must not stay queued and
        // run again every turn.
        Consume(size);
        // Auto-repeat of a held toolbar button: one press is enough.
        const auto dropRepeats = [&] {
            if (code == WIN_EVENT_MENU_REPEAT)
                while (HOST_EventCount() >= 2 && Head()[0] == WIN_EVENT_MENU_REPEAT &&
                       Head()[1] == identifier)
                    Consume(2);
        };
        try {
            g_input.services.menuSelect(identifier);
        } catch (...) {
            dropRepeats();
            throw;
        }
        dropRepeats();
        return 1;
    }
    if (code >= WIN_EVENT_PAGE_FIRST && code <= WIN_EVENT_PAGE_LAST) {
        Consume(1);
        const int page = code - WIN_EVENT_PAGE_FIRST;
        if (page >= WIN_PageCount())
            WIN_CreatePage(nullptr);
        WIN_SelectPage(std::min(page, WIN_PageCount() - 1), true);
        return 1;
    }
    return 0;
}
} // namespace

std::size_t WIN_InputEventSize(const std::uint16_t *words, std::size_t count) {
    if (count == 0 || !words)
        return 0;
    const std::uint16_t code = words[0];
    // Sizes from content need the words that give them.
    auto from = [&](std::size_t needed, auto compute) -> std::size_t {
        if (count < needed)
            return 0;
        return compute();
    };
    std::size_t size = 1;
    switch (code) {
    case WIN_EVENT_BREAK:
        WIN_RequestBreak();
        break;
    case WIN_EVENT_MENU_REPEAT:
    case WIN_EVENT_MENU_ITEM:
        size = 2;
        break;
    case 0x6200:
        size = 7;
        break;
    case 0x6201:
        size = 6;
        break;
    case 0x6202:
        size = from(2, [&] { return (words[1] + 1u) / 2 + 4; });
        break;
    case 0x6203:
        size = 2;
        break;
    case 0x6204:
    case 0x6205:
    case 0x6206:
        size = 4;
        break;
    case 0x6207:
        size = 5;
        break;
    case 0x6208:
        size = 3;
        break;
    case 0x6209:
        size = 8;
        break;
    case 0x620A:
        size = 3;
        if (count >= 3)
            if (WinRecord *window = WindowByNumber(words[1]);
                window && window->stopButton >= 0 && words[2] == window->stopButton)
                WIN_RequestBreak();
        break;
    case 0x620B:
        size = 5;
        break;
    case 0x620C:
        size = from(2, [&] { return ((words[1] & 0xFFu) + 1) / 2 + 3; });
        break;
    // Sized as if w4 were the length of a trailing text, and consumed the same way by the
    // dispatcher, so that a driver that sends one cannot desynchronise the queue.
    case 0x620D:
        size = from(5, [&] { return (words[4] + 1u) / 2 + 5; });
        break;
    case 0x620E:
        size = from(3, [&] { return (words[2] + 1u) / 2 + 3; });
        break;
    case 0x620F:
        size = 2;
        break;
    case 0x6210:
        size = from(2, [&] { return 8u * words[1] + 2; });
        break;
    case 0x6211:
        size = from(3, [&] { return (words[2] + 1u) / 2 + 6; });
        break;
    case 0x6212:
        size = 5;
        break;
    case 0x6213:
        size = from(4, [&] {
            if ((words[2] & 0xFF) == 7)
                return (words[3] + 1u) / 2 + 4;
            return ((words[3] & 0xFFu) + (words[3] >> 8) + 1) / 2 + 4;
        });
        break;
    case 0x6218:
        size = from(6, [&] { return (words[5] + 1u) / 2 + 6; });
        break;
    case 0x6219:
        size = 3;
        break;
    case 0x621A:
        size = 6;
        break;
    case 0x621C:
        size = 2;
        break;
    case 0x621D:
        size = 3;
        break;
    case 0x621F:
        size = 5;
        break;
    case 0x6221:
        size = 4;
        break;
    case 0x6222:
        size = from(2, [&] { return (words[1] + 1u) / 2 + 2; });
        break;
    case 0x6223:
    case 0x6224:
        size = 2;
        break;
    case 0x6225:
        size = 8;
        break;
    case 0x6226:
        size = from(3, [&] { return words[2] + 3u; });
        break;
    case 0x6227:
        size = 4;
        break;
    case 0x6228:
        size = from(3, [&] { return (words[2] + 1u) / 2 + 3; });
        break;
    case 0x6230:
        size = 4;
        break;
    default:
        break;
    }
    return size <= count ? size : 0;
}

void WIN_CopyEventText(char *dest, const std::uint16_t *words, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        dest[i] = static_cast<char>(i % 2 == 0 ? words[i / 2] & 0xFF : words[i / 2] >> 8);
    dest[n] = 0;
}

namespace {
int DispatchSized(std::uint16_t code, std::size_t size);
} // namespace

int WIN_DispatchInputEvent() {
    WIN_SetCommandLineHandler(WIN_DefaultCommandLineHandler());
    const std::size_t available = HOST_EventCount();
    if (available == 0)
        return 0;
    const std::uint16_t code = Head()[0];
    ExpireMessage(code);
    const bool unused =
        code == 0x6216 || code == 0x6217 || code == 0x6220 || (code >= 0x622A && code <= 0x622F);
    if (code < 0x6200 || code > 0x6230 || unused)
        return DispatchOther(code);

    const std::size_t size = WIN_InputEventSize(Head(), available);
    if (size == 0) {
        // The rest of the queue is a cut event: it cannot be read, and what follows is not an
        // event boundary either.
        Consume(available);
        return 1;
    }
    if (ResetsParseStack(code))
        CBF_ResetArgumentList();
    return DispatchSized(code, size);
}

namespace {
int DispatchSized(std::uint16_t code, std::size_t size) {
    // The words stay valid only until the next consume: handlers work on a copy.
    const std::vector<std::uint16_t> event(Head(), Head() + size);
    const std::uint16_t *w = event.data();
    WinRecord *window = nullptr;
    switch (code) {
    case WIN_EVENT_SCROLL:
        ScrollEvent(size);
        return 1;
    case WIN_EVENT_WINDOW_MOVED: {
        // Collapsed per window and move kind: only the last position counts.
        std::vector<std::uint16_t> last = event;
        Consume(size);
        while (HOST_EventCount() >= 5 && Head()[0] == WIN_EVENT_WINDOW_MOVED && Head()[1] == last[1] &&
               Head()[4] == last[4]) {
            last.assign(Head(), Head() + 5);
            Consume(5);
        }
        window = WindowByNumber(last[1]);
        if (window && !window->hidden && !window->minimised) {
            window->positionX = Signed(last[2]);
            window->positionY = Signed(last[3]);
        }
        return 1;
    }
    case WIN_EVENT_MOUSE:
        if (w[2] == 8) {
            std::vector<std::uint16_t> last;
            Collapse(size, 2, &last);
            if ((window = WindowByNumber(last[1])) && g_input.services.mouse)
                g_input.services.mouse(window, 8, Signed(last[3]), Signed(last[4]));
            return 1;
        }
        break;
    case WIN_EVENT_DIALOG_ITEM: {
        std::vector<std::uint16_t> last;
        // Keys: window, then kind and item behind the length and cursor words.
        Consume(size);
        last = event;
        while (HOST_EventCount() >= 6 && Head()[0] == WIN_EVENT_DIALOG_ITEM && Head()[1] == last[1] &&
               Head()[4] == last[4] && Head()[5] == last[5]) {
            const std::size_t n = WIN_InputEventSize(Head(), HOST_EventCount());
            if (n == 0)
                break;
            last.assign(Head(), Head() + n);
            Consume(n);
        }
        std::string text = last[4] == 4 ? std::string() : EventText(last.data() + 6, last[2]);
        if (text.size() > kDialogTextMax)
            text.resize(kDialogTextMax);
        CBF_EditCursor() = CBF_PromptLength() + (last[3] & 0xFF);
        if ((window = WindowByNumber(last[1])) && g_input.services.dialogItem)
            g_input.services.dialogItem(window, last[4], last[5], text.c_str());
        return 1;
    }
    default:
        break;
    }

    Consume(size);
    switch (code) {
    case WIN_EVENT_WINDOW_SIZE:
        if ((window = WindowByNumber(w[1])))
            WindowSize(window, w);
        break;
    case WIN_EVENT_REPAINT:
        if ((window = WindowByNumber(w[1])))
            Repaint(window, w);
        break;
    case WIN_EVENT_COMMAND_LINE:
        WIN_HandleCommandLineEvent(w, size);
        break;
    case WIN_EVENT_CLOSE_REQUEST:
        if ((window = WindowByNumber(w[1])))
            CloseRequest(window);
        break;
    case WIN_EVENT_SPLITTER:
        if ((window = WindowByNumber(w[1])))
            Splitter(window, w[2], Signed(w[3]));
        break;
    case WIN_EVENT_SCREEN_SIZE:
        ScreenSize(w);
        break;
    case WIN_EVENT_WINDOW_COMMAND:
        if ((window = WindowByNumber(w[1])))
            WIN_HandleWindowCommand(window, Signed(w[2]));
        break;
    case WIN_EVENT_EDITOR_TEXT:
        if ((window = WindowByNumber(w[1])) && g_input.services.editorText)
            g_input.services.editorText(window, Word32(w + 4), Word32(w + 2));
        break;
    case WIN_EVENT_LOCAL_BUTTON:
        if ((window = WindowByNumber(w[1])))
            WIN_PressLocalButton(window, w[2]);
        break;
    case WIN_EVENT_MOUSE:
    case WIN_EVENT_MOUSE_RAW:
        if ((window = WindowByNumber(w[1])) && g_input.services.mouse)
            g_input.services.mouse(window, w[2], Signed(w[3]), Signed(w[4]));
        break;
    case WIN_EVENT_HOST_REPLY:
        HostReply(w, size);
        break;
    case WIN_EVENT_EDITOR_POSITION:
        if ((window = WindowByNumber(w[1])) && g_input.services.editorPosition)
            g_input.services.editorPosition(window, Word32(w + 2));
        break;
    case WIN_EVENT_INPUT_LINE:
        if ((window = WindowByNumber(w[1]))) {
            g_input.eventText = EventText(w + 3, w[2]);
            if (Notify(window, kNotifyInputLine) == 0 && g_input.services.areaInputDone)
                g_input.services.areaInputDone(window, g_input.eventText.c_str());
        }
        WIN_SetCommandLineRedraw();
        break;
    case WIN_EVENT_SCRIPT_KEY:
        if (g_input.services.scriptKey)
            g_input.services.scriptKey(w[1]);
        break;
    case WIN_EVENT_WINDOW_ORDER:
        WindowOrder(w);
        break;
    case WIN_EVENT_DIALOG_RESIZED:
        if ((window = WindowByNumber(w[1]))) {
            WIN_ClampSize(window, w[2], w[3]);
            WIN_RecomputeDataArea(window);
            WIN_AllocateCells(window);
            window->updateFlags |= 0x80E;
        }
        break;
    case WIN_EVENT_FIND:
        FindEvent(WindowByNumber(w[1]), w);
        break;
    case WIN_EVENT_CONTEXT_HELP:
        Help(WIN_HELP_CONTEXT, 0);
        break;
    case WIN_EVENT_MAIN_WINDOW_CLOSED:
        if (g_input.services.quit)
            g_input.services.quit();
        else
            COM_Quit(0, nullptr);
        break;
    case WIN_EVENT_POINTER_TEXT:
        if ((window = WindowByNumber(w[1])) && g_input.services.pointerText) {
            g_input.findText = EventText(w + 6, w[5]);
            g_input.services.pointerText(window, Signed(w[2]), Signed(w[3]), w[4] != 0,
                                         g_input.findText.c_str());
        }
        break;
    case WIN_EVENT_NOTIFY_120:
        if ((window = WindowByNumber(w[1]))) {
            g_input.eventValue = w[2];
            Notify(window, kNotify120);
        }
        break;
    case WIN_EVENT_FRAME_GEOMETRY:
        WIN_StoreMainFrameGeometry(w[1], Signed(w[2]), Signed(w[3]), w[4], w[5]);
        break;
    case WIN_EVENT_END_MARKS:
        if (g_input.services.endMarks)
            g_input.services.endMarks();
        break;
    case WIN_EVENT_ITEM_HELP:
        // A page event right behind is the page softkey itself: its help is the page command's.
        if (HOST_EventCount() > 0 && Head()[0] >= WIN_EVENT_PAGE_FIRST && Head()[0] <= 0x410F)
            Help(WIN_HELP_CODE, 1001);
        else if (w[1] < WIN_EVENT_MENU_FIRST)
            Help(WIN_HELP_CODE, w[1]);
        else
            Help(WIN_HELP_MENU_ITEM, w[1] - WIN_EVENT_MENU_FIRST);
        break;
    case WIN_EVENT_HELP_MODE_ITEM:
        WIN_ShowItemHelp(Signed(w[1]), w[2]);
        break;
    case WIN_EVENT_TOOLTIP_HELP:
        Help(WIN_HELP_TOOLTIP, 0);
        break;
    case WIN_EVENT_COLUMN_WIDTH:
        if ((window = WindowByNumber(w[1])))
            ColumnWidth(window, w[2], Signed(w[3]));
        break;
    case WIN_EVENT_DRIVER_ERROR:
        WIN_ShowFatalError(EventText(w + 2, std::min<std::size_t>(w[1], 255)).c_str());
        break;
    case WIN_EVENT_MENU_REQUEST:
        MenuRequest(w[1]);
        break;
    case WIN_EVENT_SOFTKEY_COUNT:
        SoftkeyCount(Signed(w[1]));
        break;
    case WIN_EVENT_SCRIPT_CALL:
        ScriptCall(w);
        break;
    case WIN_EVENT_UI_SETTING:
        WIN_StoreUiSetting(w[1], w[2] > 0 ? w[3] : 0);
        break;
    case WIN_EVENT_NOTIFY_99:
        if ((window = WindowByNumber(w[1]))) {
            WinRecord *current = WIN_CurrentWindow();
            Notify(window, kNotify99);
            WIN_SetCurrentWindow(current);
        }
        break;
    case WIN_EVENT_WINDOW_TEXT:
        if ((window = WindowByNumber(w[1]))) {
            g_input.eventText = EventText(w + 3, w[2]);
            Notify(window, kNotifyWindowText);
        }
        WIN_SetCommandLineRedraw();
        break;
    case WIN_EVENT_SCREEN_METRICS:
        WIN_ReadScreenMetrics();
        WIN_LayoutAllWindows();
        break;
    case WIN_EVENT_WINDOW_FONT:
        if ((window = WindowByNumber(w[1]))) {
            WIN_SetCurrentWindow(window);
            window->font = 0;
            WIN_SetFontCellSize(0, w[2], w[3]);
            WIN_ResizeWindowPixels(window, window->cellWidth * window->width,
                                   window->cellHeight * window->height);
        }
        break;
    default:
        // 0x6102 and the codes without an action within 0x6200-0x6230.
        break;
    }
    return 1;
}
} // namespace

void WIN_NoteArrivedInput(std::size_t from) {
    const std::uint16_t *words = HOST_EventWords();
    const std::size_t count = HOST_EventCount();
    while (from < count) {
        const std::size_t size = WIN_InputEventSize(words + from, count - from);
        if (size == 0)
            return;
        from += size;
    }
}

void WIN_ProcessInputWhileBusy() {
    while (HOST_EventCount() > 0) {
        const std::size_t available = HOST_EventCount();
        const std::uint16_t code = Head()[0];
        const std::size_t size = WIN_InputEventSize(Head(), available);
        if (size == 0) {
            Consume(available);
            return;
        }
        switch (code) {
        case 0x6200:
        case 0x6201:
        case 0x6206:
        case 0x6207:
        case 0x6209:
        case 0x620D:
        case 0x620F:
        case 0x6210:
        case 0x6212:
        case 0x621A:
        case 0x6221:
        case 0x6224:
            WIN_DispatchInputEvent();
            break;
        case WIN_EVENT_MAIN_WINDOW_CLOSED:
            // Closing the main window (or the end of the console's input) must not be lost while
            // busy: it waits behind the running script and the lines typed before it. A script that
            // waits for a key would wait for ever: the program quits now.
            if (HOST_ScriptWaitsForKey()) {
                WIN_DispatchInputEvent();
                break;
            }
            WIN_DeferInputEvent(Head(), 1);
            Consume(1);
            break;
        case WIN_EVENT_COMMAND_LINE:
            WIN_DeferInputEvent(Head(), size);
            Consume(size);
            break;
        case WIN_EVENT_QUEUE_OVERFLOW:
            // Lost input is worth a word even while busy.
            Consume(1);
            HOST_ErrorText("#win_queueover");
            break;
        case WIN_EVENT_BREAK:
            // The break drops the lines deferred before it, but not those typed after it: they stay
            // queued until the break has been handled.
            Consume(size);
            return;
        default:
            // The break key and the stop button have set the break request while being sized.
            Consume(size);
            break;
        }
    }
}

void WIN_ProcessGeometryEvents() {
    WIN_RefreshStatusLine(0);
    while (HOST_EventCount() > 0) {
        switch (Head()[0]) {
        case 0x6200:
        case 0x6201:
        case 0x6206:
        case 0x6207:
        case 0x6209:
        case 0x620D:
        case 0x6210:
        case 0x6212:
        case 0x621A:
        case 0x6221:
        case 0x6224:
            WIN_DispatchInputEvent();
            break;
        default:
            return;
        }
    }
}

bool WIN_DeferInputEvent(const std::uint16_t *words, std::size_t count) {
    if (!words || count == 0)
        return false;
    auto &queue = g_input.deferred;
    std::size_t position = queue.size();
    if (words[0] == WIN_EVENT_COMMAND_LINE) {
        for (std::size_t at = 0; at < queue.size();) {
            const std::size_t n = WIN_InputEventSize(queue.data() + at, queue.size() - at);
            if (n == 0)
                break;
            // A line is never overwritten across another event (a deferred quit stays last).
            if (queue[at] != WIN_EVENT_COMMAND_LINE)
                position = queue.size();
            else if (position == queue.size() && n >= 4 && (queue[at + 3] & 0x7FFF) != WIN_LINE_KIND_ENTER)
                position = at;
            at += n;
        }
    }
    if (position + count > WIN_DEFERRED_QUEUE_WORDS) {
        HOST_ShowWarningMessage("Too many command lines typed while busy: line dropped");
        return false;
    }
    queue.resize(position);
    queue.insert(queue.end(), words, words + count);
    return true;
}

bool WIN_RestoreDeferredInput() {
    if (g_input.deferred.empty())
        return false;
    std::vector<std::uint16_t> words = std::move(g_input.deferred);
    g_input.deferred.clear();
    HOST_AppendEvents(words.data(), words.size());
    return true;
}

void WIN_DropDeferredLines() {
    auto &queue = g_input.deferred;
    std::vector<std::uint16_t> kept;
    for (std::size_t at = 0; at < queue.size();) {
        const std::size_t n = WIN_InputEventSize(queue.data() + at, queue.size() - at);
        if (n == 0)
            break;
        if (queue[at] != WIN_EVENT_COMMAND_LINE)
            kept.insert(kept.end(), queue.begin() + static_cast<std::ptrdiff_t>(at),
                        queue.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    queue = std::move(kept);
}

std::size_t WIN_DeferredInputCount() {
    return g_input.deferred.size();
}

const std::uint16_t *WIN_DeferredInputWords() {
    return g_input.deferred.data();
}

void WIN_HandleWindowCommand(WinRecord *window, int command) {
    if (!window)
        return;
    WIN_SetCurrentWindow(window);
    if (command >= 0) {
        WIN_EditWindowCommand(window);
        return;
    }
    if (command >= -37 && command <= -16) {
        window->page = -command - 16;
        if (window->page >= WIN_PageCount())
            WIN_CreatePage(nullptr);
        WIN_SelectPage(std::min(window->page, WIN_PageCount() - 1), true);
        return;
    }
    auto print = [&](int variant, int argument) {
        if (g_input.services.windowPrint)
            g_input.services.windowPrint(window, variant, argument);
    };
    switch (command) {
    case -11:
        print(3, 1);
        break;
    case -10:
        print(2, 0);
        break;
    case -9:
        CBF_ExecuteCommandLine("STOre * WinTOP");
        break;
    case -8:
        window->viewState[12] = window->viewState[12] == 2 ? 0 : 2;
        window->updateFlags |= 0x200;
        break;
    case -7:
        window->transparent = !window->transparent;
        window->updateFlags |= 0x80E;
        break;
    case -6:
        print(3, 0);
        break;
    case -5:
        WIN_SetWindowFontIndex(window, 2);
        break;
    case -4:
        WIN_SetWindowFontIndex(window, 0);
        break;
    case -3:
        WIN_SetWindowFontIndex(window, 1);
        break;
    case -2:
        print(1, 0);
        break;
    case -1:
        window->stateByte ^= WIN_STATE_FROZEN;
        if (window->stateByte & WIN_STATE_FROZEN)
            HOST_BroadcastDeviceEvent(-12);
        window->updateFlags |= 0x80E;
        break;
    default:
        break;
    }
}

void WIN_PressLocalButton(WinRecord *window, int button) {
    if (!window)
        return;
    if (!(button & 0x8000) && (window->creationFlags & kDialogWindowFlag)) {
        window->updateFlags |= 8;
        g_input.pressedItem = button;
        Notify(window, kNotifyButton);
        return;
    }
    const int n = button & 0x7FFF;
    CBF_entry *list = static_cast<CBF_entry *>(const_cast<void *>(window->localButtons));
    CBF_entry *selected = nullptr;
    if (n == kDefaultButton)
        selected = DefaultButton(list);
    else
        selected = NthOwnButton(list, n);
    if (selected) {
        RunOwnButton(window, selected);
        return;
    }
    // Past the window's own buttons the count goes on into its BUTTONS block.
    int k = n - OwnButtonCount(list);
    if (k < 0)
        return;
    for (MenuRecord *r = MENU_FindWindowButtons(window, nullptr); r && (r->kind & 0xFF) != MENU_KIND_END;
         r = r->next) {
        if ((r->kind & 0x7F) == MENU_KIND_DIRECTIVE)
            continue;
        if (k-- > 0)
            continue;
        // A greyed button cannot be pressed.
        if (r->kind & MENU_FLAG_DISABLED)
            return;
        WIN_SetCurrentWindow(window);
        MENU_Execute(r);
        return;
    }
}

void WIN_ShowItemHelp(int window, int index) {
    if (window == -1) {
        const int softkey = (index & 0x7FFF) - 256;
        if (softkey >= 0 && softkey < CBF_GetSoftkeyCount())
            Help(WIN_HELP_SOFTKEY, softkey);
        return;
    }
    WinRecord *record = WindowByNumber(window);
    if (!record)
        return;
    WIN_SetCurrentWindow(record);
    Help(WIN_HELP_WINDOW_ITEM, index);
}

const char *WIN_InputEventText() {
    return g_input.eventText.c_str();
}
int WIN_InputEventValue() {
    return g_input.eventValue;
}
int WIN_PressedItem() {
    return g_input.pressedItem;
}
const char *WIN_FindText() {
    return g_input.findText.c_str();
}
int WIN_WindowListChanges() {
    return g_input.windowListChanges;
}

void WIN_SetInputServices(const WinInputServices &services) {
    g_input.services = services;
}

WinInputServices &WIN_InputServices() {
    return g_input.services;
}

void WIN_ResetInput() {
    g_input = InputState{};
}

QVX_REGISTER_RESET(WIN_ResetInput, QVX_RESET_WINDOWS)
