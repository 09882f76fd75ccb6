// The search-path window (PATH.List): one line per directory with its index; the entries' menu
// shows, deletes and moves a directory, the background menu empties, extends and stores the list.
// Every action runs as a command line, so that it is logged and can be repeated.
#include "hostcmd/pathwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/zrtl/resetreg.h"
#include "hostcmd/path.h"
#include "win/marks.h"
#include "win/menu/display.h"
#include "win/output/cells.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr WinTag kPathTag = WIN_MakeTag('P', 'A', 'T', 'H');
constexpr std::uint32_t kNormal = 0x9000;

enum : int { kShow = 1, kDelete, kUp, kDown, kDeleteAll, kAddDir, kStore };

int MenuEntry(std::intptr_t action);

CBF_entry entryMenu[] = {
    {CBF_TYPETITLE, "", "", "Search Path", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUDEFAULT, "", "", "[:foldersearch]Show", kShow, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:folderrem]Delete", kDelete, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:backtree]Up", kUp, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:downtree]Down", kDown, MenuEntry, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry backgroundMenu[] = {
    {CBF_TYPETITLE, "", "", "Search Path", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:folderrem]Delete All", kDeleteAll, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:folderadd]Add Dir...", kAddDir, MenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:save]Store...", kStore, MenuEntry, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

struct PathWindowState {
    std::string selected; // the directory a click or the menu picked; "" none
};
PathWindowState g_win;

int Update(WinRecord *w) {
    WinSinkState &sink = WIN_Sink();
    WIN_SelectOutputArea(WIN_AREA_HEADER);
    sink.ops->SetCursor(0, 0);
    sink.attribute = WIN_MakeAttribute(WIN_ATTR_LAST_FIXED_LINE);
    sink.ops->PutString("dirindex");
    WIN_PutColumnSeparator();
    sink.ops->PutString("directory");
    WIN_BlankToLineEnd(' ', WIN_ATTR_LAST_FIXED_LINE);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    int width = 60;
    const int count = PATH_Count();
    for (int n = 0; n < count; ++n) {
        const char *directory = PATH_Entry(n);
        char index[16];
        std::snprintf(index, sizeof index, "   %3i  ", n);
        sink.ops->SetCursor(0, n);
        sink.attribute = WIN_MakeAttribute(kNormal);
        sink.ops->PutString(index);
        WIN_PutColumnSeparator();
        sink.ops->PutString(directory);
        WIN_BlankToLineEnd(' ', kNormal);
        width = std::max(width, static_cast<int>(std::strlen(directory)) + 8);
    }
    sink.ops->SetCursor(0, count);
    WIN_BlankToLineEnd(WIN_GLYPH_FILLER, WIN_ATTR_FRAME);
    sink.ops->SetCursor(0, count + 1);
    WIN_ClearToEnd();
    w->contentHeight = count + 1;
    w->contentWidth = width;
    return 1;
}

void Run(const char *command, const std::string &directory) {
    const std::string line = std::string(command) + " \"" + directory + "\"";
    MENU_ExecuteCommandText(line.c_str());
}

int MenuEntry(std::intptr_t action) {
    const std::string directory = g_win.selected;
    switch (action) {
    case kShow:
        Run("DIR", directory);
        break;
    case kDelete:
        Run("PATH.DELete", directory);
        break;
    case kUp:
        Run("PATH.UP", directory);
        break;
    case kDown:
        Run("PATH.DOWN", directory);
        break;
    case kDeleteAll:
        MENU_ExecuteCommandText("PATH.RESet");
        break;
    case kAddDir:
        MENU_ExecuteCommandText("PATH.Set *");
        break;
    case kStore:
        MENU_ExecuteCommandText("STOre * PATH");
        break;
    default:
        break;
    }
    return 1;
}

// The directory on a content line, or null below the last one.
const char *EntryAt(int line) {
    return PATH_Entry(line);
}

int Event(WinRecord *w, int code) {
    const char *directory = EntryAt(WIN_MouseCell().scrolledLine);
    switch (code) {
    case 1:
        if (directory)
            g_win.selected = directory;
        w->localMenuSource = directory ? entryMenu : backgroundMenu;
        w->localMenuFlags &= ~1;
        return 1;
    case 2:
        if (!directory)
            return 0;
        g_win.selected = directory;
        WIN_SetMark(w, WIN_WHOLE, WIN_WHOLE, WIN_MouseCell().scrolledLine);
        return 1;
    case 4:
        if (g_win.selected.empty())
            return 0;
        return MenuEntry(kShow);
    case 16:
    case 18:
        if (g_win.selected.empty())
            return 0;
        return MenuEntry(kDelete);
    default:
        return 0;
    }
}

} // namespace

void PATH_OpenWindow() {
    WinRecord *w = WIN_CreateTagged(WIN_CREATE_MARKS | WIN_CREATE_REUSE, 0, 1, 0, 1, nullptr, kPathTag);
    if (!w)
        return; // an open search-path window came to the front
    w->callbacks.update = Update;
    w->callbacks.event = Event;
    w->contentHeight = PATH_Count() + 1;
    w->contentWidth = 60;
    WIN_Show();
}

void PATH_RedrawWindow() {
    if (WinRecord *w = WIN_FindByTag(kPathTag))
        w->updateFlags |= WIN_UPDATE_FULL;
}

void PATH_ResetWindow() {
    g_win = PathWindowState{};
}

QVX_REGISTER_RESET(PATH_ResetWindow, QVX_RESET_SERVICES)
