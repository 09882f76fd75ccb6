// The history window (HISTory.type): the command history, oldest line at the top, the line the
// cursor-key recall shows highlighted; its lines can be executed, copied and dragged.
#include "hostcmd/histwin.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cmd/cmdline.h"
#include "cmd/execute.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/history.h"
#include "win/input/pointer.h"
#include "win/marks.h"
#include "win/output/cells.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr WinTag kHistoryTag = WIN_MakeTag('H', 'I', 'S', 'T');
constexpr std::uint32_t kNormal = 0x9000;
constexpr std::uint32_t kHighlight = 0x9200;

enum : int { kCopyLine = 1, kExecute, kCopyToCommandLine };

int MenuEntry(std::intptr_t action);

CBF_entry menu[] = {
    {CBF_TYPETITLE, "", "", "History", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "Copy line", kCopyLine, MenuEntry, nullptr, nullptr},
    {CBF_TYPESEPARATOR, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUDEFAULT, "", "", "Execute", kExecute, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "Copy to cmdline", kCopyToCommandLine, MenuEntry, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

struct HistoryWindowState {
    std::string selected; // the entry a click picked; "" none
};
HistoryWindowState g_win;

void Put(const char *text, std::size_t n, std::uint32_t attribute) {
    WinSinkState &sink = WIN_Sink();
    sink.attribute = WIN_MakeAttribute(attribute);
    WIN_PutBytes(text, static_cast<int>(n));
}

int Update(WinRecord *w) {
    WinSinkState &sink = WIN_Sink();
    WIN_SelectOutputArea(WIN_AREA_BODY);
    const char *recalled = COM_HistoryRecalledEntry();
    const int match = COM_HistoryRecallMatch();
    const int matchLength = COM_HistoryRecallTextLength();
    int width = 1;
    int line = 0;
    for (; const char *entry = COM_HistoryEntry(line); ++line) {
        const std::size_t n = std::strlen(entry);
        width = std::max(width, static_cast<int>(n) + 1);
        sink.ops->SetCursor(0, line);
        if (entry != recalled) {
            Put(entry, n, kNormal);
        } else if (match < 0) {
            Put(entry, n, kHighlight);
        } else {
            // Only the text the recall looks for stands out.
            const std::size_t at = static_cast<std::size_t>(match);
            const std::size_t length = std::min(static_cast<std::size_t>(matchLength), n - at);
            Put(entry, at, kNormal);
            Put(entry + at, length, kHighlight);
            Put(entry + at + length, n - at - length, kNormal);
        }
        WIN_BlankToLineEnd(' ', kNormal);
    }
    sink.ops->SetCursor(0, line);
    WIN_ClearToEnd();
    // The window scrolls from the bottom: while it shows the newest line it follows new ones.
    const int visible = w->dataLines > 0 ? w->dataLines : std::max(w->height - w->shownFixedLines, 1);
    int top = static_cast<int>(w->viewState[1]);
    if (top + visible >= line)
        WIN_ClearScrolledAway();
    if (WIN_FollowsEnd())
        top = std::max(line - visible, 0);
    w->viewState[1] = top;
    w->contentHeight = std::max(line, 1);
    w->contentWidth = width;
    WIN_SetVScrollBar(w->contentHeight, top, visible);
    return 1;
}

void ExecuteLine(const std::string &line) {
    CBF_SetCommandLineText(line.c_str());
    WIN_ClearAllMarks();
    CBF_EnterCommandLine();
}

int MenuEntry(std::intptr_t action) {
    // A copy: executing the line changes the history.
    const std::string line = g_win.selected;
    if (line.empty())
        return 1;
    switch (action) {
    case kCopyLine:
        WIN_CopyTextToClipboard(line.c_str(), nullptr);
        break;
    case kExecute:
        ExecuteLine(line);
        break;
    case kCopyToCommandLine:
        CBF_SetCommandLineText(line.c_str());
        break;
    default:
        break;
    }
    return 1;
}

int Event(WinRecord *w, int code) {
    switch (code) {
    case 1: {
        const bool any = !g_win.selected.empty();
        for (CBF_entry *e = menu; CBF_EntryType(e) != CBF_TYPEEND; ++e)
            if (e->handler == MenuEntry)
                e->type = any ? (e->type & ~CBF_FLAGDISABLED) : (e->type | CBF_FLAGDISABLED);
        w->localMenuSource = menu;
        w->localMenuFlags &= ~1;
        return 1;
    }
    case 2: {
        const int line = WIN_MouseCell().scrolledLine;
        const char *entry = COM_HistoryEntry(line);
        if (!entry || !*entry)
            return 0;
        g_win.selected = entry;
        WIN_SetMark(w, WIN_WHOLE, WIN_WHOLE, line);
        return 1;
    }
    case 4:
        if (g_win.selected.empty())
            return 0;
        MenuEntry(kExecute);
        return 1;
    case 12:
        return g_win.selected.empty() ? 0 : MenuEntry(kCopyLine);
    case 102:
        return g_win.selected.empty() ? 0 : MenuEntry(kCopyToCommandLine);
    case 107:
        WIN_DropBuffer() = g_win.selected;
        return 1;
    default:
        return 0;
    }
}

} // namespace

void HIST_OpenWindow() {
    WinRecord *w = WIN_CreateTagged(WIN_CREATE_MARKS | WIN_CREATE_REUSE, 0, 0, 0, 0, nullptr, kHistoryTag);
    if (!w)
        return; // an open history window came to the front
    w->callbacks.update = Update;
    w->callbacks.event = Event;
    const int height = COM_HistorySize() > 0 ? std::min(COM_HistorySize(), WIN_MAX_HEIGHT) : 10;
    w->contentHeight = height;
    // The newest line, at the bottom, is the one in view.
    w->viewState[1] = std::max(COM_HistoryCount() - height, 0);
    WIN_Show();
}

void HIST_RedrawWindow() {
    if (WinRecord *w = WIN_FindByTag(kHistoryTag))
        w->updateFlags |= WIN_UPDATE_FULL;
}

void HIST_ResetWindow() {
    g_win = HistoryWindowState{};
}

QVX_REGISTER_RESET(HIST_ResetWindow, QVX_RESET_SERVICES)
