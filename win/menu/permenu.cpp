// Peripheral menus built from the register tree of a peripheral file, and menu files deferred by
// WAIT until their condition holds, with the PENDing list window.
#include "win/menu/permenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/descfile.h"
#include "win/input/cmdline.h"
#include "win/marks.h"
#include "win/menu/compile.h"
#include "win/menu/display.h"
#include "win/menu/slots.h"
#include "win/output/cells.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

constexpr int kDefaultDeepest = 255;
constexpr std::size_t kPathArea = 4198;
constexpr int kMenuFileType = 15;
constexpr std::uint32_t kWaitParserOptions = 0x2810D0;
constexpr int kPollEvery = 10;
constexpr WinTag kPendingTag = WIN_MakeTag('M', 'P', 'N', 'D');
constexpr int kFileColumn = 30;

struct PerState {
    MenuPerLoader loader = nullptr;
    MenuPerFree release = nullptr;
    MenuPerSource *table[MENU_PERMENU_MAX] = {};
    int pollCounter = 0;
    MenuWaitParser parser = nullptr;
    MenuWaitChecker checker = nullptr;
    PendingMenu pending[MENU_PENDING_MAX];
    int count = 0;
    int selected = 0;
    const char *currentFile = nullptr; // PerMenu file of the current compilation position
    // A WAIT of this pass whose condition does not hold: reading stops behind it.
    std::string stopSource;
    int stopPass = -1;
};
PerState g_per;

void ReleaseSource(MenuPerSource *source) {
    if (source && g_per.release)
        g_per.release(source);
}

// ---- PerMenu records ----

bool Shown(const MenuPerGroup &g) {
    return (g.flags & 0x200) != 0;
}

bool ShownBelow(const MenuPerSource &s, int i) {
    for (int j = i + 1; j <= i + s.groups[i].below && j < s.groupCount; ++j)
        if (Shown(s.groups[j]))
            return true;
    return false;
}

MenuRecord *NewRecord(std::int32_t kind, const char *text) {
    MenuRecord *r = MENU_AllocRecord();
    MENU_CountItems(1);
    if (MENU_CompilePass() == 2) {
        r->kind = kind;
        r->text = text;
    }
    return r;
}

// Builds the records of the shown groups in [first, end) as one level; returns its first record.
MenuRecord *BuildLevel(const MenuPerSource &s, const char *pool, int first, int end) {
    const bool emit = MENU_CompilePass() == 2;
    MenuRecord *head = nullptr, *last = nullptr;
    auto link = [&](MenuRecord *r) {
        if (!emit)
            return;
        if (last)
            last->next = r;
        else
            head = r;
        last = r;
    };
    for (int i = first; i < end && i < s.groupCount;) {
        const MenuPerGroup &g = s.groups[i];
        if (!Shown(g)) {
            ++i; // its shown sub-groups stand on this level
            continue;
        }
        const char *name = emit && pool ? pool + g.nameOffset : nullptr;
        if (!ShownBelow(s, i)) {
            MenuRecord *item = NewRecord(MENU_KIND_ITEM, name);
            if (emit) {
                item->callback = MENU_PerViewItem;
                item->child = item;
            }
            link(item);
        } else {
            MenuRecord *popup = NewRecord(MENU_KIND_POPUP, name);
            link(popup);
            MenuRecord *own = nullptr;
            if (g.ownContent) {
                own = NewRecord(MENU_KIND_ITEM, name);
                MenuRecord *separator = NewRecord(MENU_KIND_SEPARATOR, emit ? "" : nullptr);
                if (emit) {
                    own->callback = MENU_PerViewItem;
                    own->child = popup;
                    own->next = separator;
                }
            }
            MenuRecord *children = BuildLevel(s, pool, i + 1, i + 1 + g.below);
            if (emit) {
                if (own) {
                    own->next->next = children;
                    popup->child = own;
                } else {
                    popup->child = children;
                }
            }
        }
        i += g.below + 1;
    }
    return head;
}

std::string DerivedName(const char *file) {
    std::string name = file ? file : "";
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".per") == 0)
        name.resize(name.size() - 4);
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name.compare(0, 3, "per") == 0)
        name = name.substr(3);
    return name;
}

// ---- Deferred files ----

void AppendPending(const char *file, const std::string &expression, bool cpu) {
    PendingMenu &p = g_per.pending[g_per.count++];
    p = PendingMenu{};
    std::snprintf(p.file, sizeof p.file, "%s", file);
    std::snprintf(p.expression, sizeof p.expression, "%s", expression.c_str());
    p.cpu = cpu ? 1 : 0;
    if (g_per.count == 1)
        WIN_HookEvent(MENU_PendingPoll);
}

void RedrawPendingWindow() {
    if (WinRecord *w = WIN_FindByTag(kPendingTag))
        w->updateFlags |= WIN_UPDATE_FULL;
}

void ProgramEntry(int index) {
    if (index < 0 || index >= g_per.count)
        return;
    char command[1200];
    std::snprintf(command, sizeof command, "MENU.Program \"%s\"", g_per.pending[index].file);
    WIN_ExecuteDeviceCommand(command);
}

void RemoveSelected() {
    if (g_per.selected < 0 || g_per.selected >= g_per.count)
        return;
    MENU_RemovePending(g_per.selected);
    if (g_per.count == 0)
        WIN_ClearAllMarks();
    else if (g_per.selected >= g_per.count)
        g_per.selected = g_per.count - 1;
    RedrawPendingWindow();
}

int PendingProgramEntry(std::intptr_t) {
    if (CBF_GetExecuteMode())
        ProgramEntry(g_per.selected);
    return 1;
}
int PendingRemoveEntry(std::intptr_t) {
    if (CBF_GetExecuteMode())
        RemoveSelected();
    return 1;
}

CBF_entry pendingLocalMenu[] = {
    {CBF_TYPEMENUDEFAULT, "EDIT", "EDIT", "[:program]Edit", 0, PendingProgramEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "DELETE", "DELETE", "[:remove]Delete", 0, PendingRemoveEntry, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void PutPadded(WinSinkState &sink, const std::string &text, int width, std::uint32_t attribute) {
    std::string cell = text.substr(0, static_cast<std::size_t>(std::max(width, 0)));
    cell.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
    sink.attribute = WIN_MakeAttribute(attribute);
    sink.ops->PutString(cell.c_str());
}

} // namespace

// ---- Hooks and services ----

void MENU_SetWaitHooks(MenuWaitParser parser, MenuWaitChecker checker) {
    g_per.parser = parser;
    g_per.checker = checker;
}

void MENU_SetPerMenuLoader(MenuPerLoader loader, MenuPerFree release) {
    g_per.loader = loader;
    g_per.release = release;
}

const char *MENU_CurrentPerMenuFile() {
    return g_per.currentFile;
}

void MENU_PerMenuBeginCompile() {
    g_per.stopSource.clear();
    g_per.stopPass = -1;
    for (MenuPerSource *&s : g_per.table) {
        if (s && s->temporary)
            ReleaseSource(s);
        s = nullptr;
    }
}

bool MENU_IsWaitingSource(const char *source) {
    // Both passes must stop at the same line: a file deferred by an earlier compilation is read up
    // to its WAIT again (so that the part before it stays installed), not dropped from its start.
    if (!source || g_per.stopPass != MENU_CompilePass() || g_per.stopSource != source)
        return false;
    const int i = MENU_FindPending(source);
    return i >= 0 && !g_per.pending[i].released;
}

// ---- PERMENU ----

int MENU_KwPerMenu(std::intptr_t) {
    char file[MENU_ARG_BUFFER] = {};
    char name[MENU_ARG_BUFFER] = {};
    CBF_SetCurrentEntry(nullptr);
    MENU_ScanQuoted(file);
    MENU_ScanQuoted(name);
    int deepest = kDefaultDeepest;
    const char *p = CBF_GetScanPosition();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p && *p != '\n' && *p != '\r') {
        // The menu text is no command line: the value is read with the expression parser directly.
        CBF_SetScanPosition(p);
        PAR_ParseExpression(PAR_TYPE_INTEGERS, 0);
        const std::int64_t v = static_cast<std::int64_t>(PAR_IntegerLow64(PAR_Result().value.i));
        if (v < 1)
            CBF_ErrorAtArgument("##cbf_valtoosmall");
        if (v > 255)
            CBF_ErrorAtArgument("##cbf_valtoolarge");
        deepest = static_cast<int>(v) - 1;
    }
    MENU_EndOfLine();
    const int pass = MENU_CompilePass();
    if (pass == 0)
        return 1;
    if (!file[0] && MENU_CpuMenuSwitch())
        return 1;
    const bool disabled = MENU_TakeEnableResult();
    const int position = MENU_PerMenuCount();
    MenuPerSource *source = nullptr;
    if (!disabled) {
        if (pass == 1) {
            if (position >= MENU_PERMENU_MAX)
                MENU_ErrorAtLineStart("!#Maximum number of PerMenus reached.");
            source = g_per.loader ? g_per.loader(file, deepest) : nullptr;
            g_per.table[position] = source;
        } else if (position < MENU_PERMENU_MAX) {
            source = g_per.table[position];
        }
    }
    std::string title = name;
    if (title.empty())
        title = source ? DerivedName(source->file) : DerivedName(file);
    if (!source && !disabled)
        title = std::string("ERROR (") + file + ")";
    const bool emit = pass == 2;
    const char *text = MENU_PoolCopy(title.c_str(), title.size());
    MenuRecord *record = MENU_AllocRecord();
    if (source) {
        const char *command = file[0] ? source->file : ",";
        const char *commandCopy = MENU_PoolCopy(command, std::strlen(command));
        const char *pool = MENU_PoolCopy(source->strings ? source->strings : "",
                                         static_cast<std::size_t>(std::max(source->stringSize, 0)));
        if (emit) {
            record->kind = static_cast<std::int32_t>(MENU_KIND_POPUP) | MENU_FLAG_PERMENU |
                           (disabled ? MENU_FLAG_DISABLED : 0);
            record->text = text;
            record->command = commandCopy;
        }
        MENU_LinkRecord(record);
        g_per.currentFile = source->file;
        MenuRecord *children = BuildLevel(*source, pool, 0, source->groupCount);
        if (emit)
            record->child = children;
        g_per.currentFile = nullptr;
    } else {
        const char *empty = MENU_PoolCopy("", 0);
        if (emit) {
            record->kind = 0x82 | (disabled ? MENU_FLAG_DISABLED : 0);
            record->text = text;
            record->command = empty;
        }
        MENU_LinkRecord(record);
    }
    MENU_CountItems(1);
    if (emit && position < MENU_PERMENU_MAX && g_per.table[position]) {
        if (g_per.table[position]->temporary)
            ReleaseSource(g_per.table[position]);
        g_per.table[position] = nullptr;
    }
    MENU_IncrementPerMenuCount();
    return 1;
}

void MENU_PerViewItem(void *argument) {
    auto *record = static_cast<MenuRecord *>(argument);
    if (!record)
        return;
    // A group's own item carries its pop-up; the item itself is the pop-up's first child.
    if ((record->kind & 4) && record->child)
        record = record->child;
    std::string path = record->text ? record->text : "";
    MenuRecord *current = record;
    MenuRecord *q = record - 1;
    for (;; --q) {
        if (q->kind == MENU_KIND_END)
            return; // not inside a PerMenu
        if (q->kind & 4) {
            bool contains = false;
            for (MenuRecord *c = q->child; c && !contains; c = c->next)
                contains = c == current;
            if (contains) {
                if (q->kind & MENU_FLAG_PERMENU)
                    break;
                const std::size_t n = std::strlen(q->text ? q->text : "");
                if (path.size() + n + 1 > kPathArea) {
                    HOST_ErrorPrintf("Peripheral menu buffer underflow. Please contact Arnholm support");
                    return;
                }
                path = std::string(q->text ? q->text : "") + "," + path;
                current = q;
            }
        }
    }
    const std::string command =
        std::string("PER.view ") + (q->command ? q->command : "") + " \"" + path + "\"";
    MENU_ExecuteCommandText(command.c_str());
}

// ---- WAIT ----

int MENU_KwWait(std::intptr_t) {
    if (!g_per.parser || !g_per.checker) {
        HOST_WarningPrintf("Could not parse WAIT expression");
        const char *p = CBF_GetScanPosition();
        while (*p && *p != '\n')
            ++p;
        CBF_SetScanPosition(p);
        MENU_EndOfLine();
        return 1;
    }
    const char *start = CBF_GetScanPosition();
    const char *p = start;
    while (*p == ' ' || *p == '\t')
        ++p;
    CBF_SetScanPosition(p);
    std::string expression;
    if (*p && *p != '\n' && *p != '\r') {
        g_per.parser(kWaitParserOptions);
        expression.assign(start, static_cast<std::size_t>(CBF_GetScanPosition() - start));
    }
    MENU_EndOfLine();
    if (MENU_CompilePass() == 0)
        return 1;
    if (g_per.checker(expression.c_str()) == 0)
        return 1;
    // A file deferred already is checked before the limit, so that the emitting pass stops where
    // the counting pass stopped even when the list is full now.
    const char *source = MENU_CurrentSourceName();
    if (!source)
        return 1;
    if (MENU_FindPending(source) >= 0) {
        g_per.stopSource = source;
        g_per.stopPass = MENU_CompilePass();
        return 1;
    }
    if (g_per.count >= MENU_PENDING_MAX) {
        HOST_WarningPrintf("Maximum number of WAIT expressions reached");
        return 1;
    }
    if (expression.size() >= sizeof(PendingMenu::expression)) {
        HOST_WarningPrintf("Could not parse WAIT expression");
        return 1;
    }
    AppendPending(source, expression, MENU_CompilingCpuMenu());
    g_per.stopSource = source;
    g_per.stopPass = MENU_CompilePass();
    RedrawPendingWindow();
    return 1;
}

int MENU_PendingCount() {
    return g_per.count;
}
const PendingMenu *MENU_PendingAt(int index) {
    return index >= 0 && index < g_per.count ? &g_per.pending[index] : nullptr;
}

int MENU_FindPending(const char *file) {
    for (int i = 0; file && i < g_per.count; ++i)
        if (std::strcmp(g_per.pending[i].file, file) == 0)
            return i;
    return -1;
}

void MENU_RemovePending(int index) {
    if (index < 0 || index >= g_per.count)
        return;
    for (int i = index; i + 1 < g_per.count; ++i)
        g_per.pending[i] = g_per.pending[i + 1];
    g_per.pending[--g_per.count] = PendingMenu{};
    RedrawPendingWindow();
}

void MENU_RemoveCpuPending() {
    for (int i = 0; i < g_per.count; ++i)
        if (g_per.pending[i].cpu) {
            MENU_RemovePending(i);
            return;
        }
}

void MENU_PendingPoll() {
    if (!g_per.checker) {
        HOST_WarningPrintf("Could not parse WAIT expression");
        return;
    }
    if (++g_per.pollCounter < kPollEvery)
        return;
    g_per.pollCounter = 0;
    for (int i = 0; i < g_per.count;) {
        PendingMenu &p = g_per.pending[i];
        const bool holds = g_per.checker(p.expression) == 0;
        p.released = holds ? 1 : 0;
        if (!holds) {
            ++i;
            continue;
        }
        const PendingMenu entry = p;
        KEL_ProcessDescriptionFile(entry.cpu ? 4 : 2, 0, entry.file, kMenuFileType,
                                   entry.cpu ? MENU_CompileCpuFile : MENU_CompileNormalFile, nullptr, nullptr,
                                   -1);
        // Reading may have appended or removed entries: find this one again.
        const int at = MENU_FindPending(entry.file);
        if (at >= 0 && g_per.pending[at].released)
            MENU_RemovePending(at);
        else if (at < 0 || at != i)
            continue;
        else
            ++i;
        if (g_per.count == 0)
            WIN_UnhookEvent(MENU_PendingPoll);
    }
}

void MENU_ClearPending() {
    if (g_per.count)
        WIN_UnhookEvent(MENU_PendingPoll);
    for (PendingMenu &p : g_per.pending)
        p = PendingMenu{};
    g_per.count = 0;
    RedrawPendingWindow();
}

// ---- Commands and the list window ----

int MENU_CmdPendingReset(std::intptr_t) {
    CBF_EndOfArguments();
    const bool run = CBF_GetExecuteMode() != 0; // finishing the command ends the execute pass
    CBF_FinishCommand(1);
    if (run)
        MENU_ClearPending();
    return 1;
}

int MENU_CmdPendingList(std::intptr_t) {
    CBF_EndOfArguments();
    if (!CBF_GetExecuteMode())
        return 1;
    WinRecord *w = WIN_CreateTagged(0x8000A, 0, 2, 0, 1, nullptr, kPendingTag);
    if (!w)
        return 1;
    w->callbacks.periodicHook = [](WinRecord *window) { WIN_MarkForPeriodicUpdate(window, 0); };
    w->callbacks.update = MENU_PendingListUpdate;
    w->callbacks.event = MENU_PendingListEvent;
    w->requestedColumns = 60;
    w->requestedLines = 10;
    w->contentWidth = 60;
    w->contentHeight = MENU_PENDING_MAX;
    WIN_Show();
    return 1;
}

int MENU_PendingListUpdate(WinRecord *window) {
    WinSinkState &sink = WIN_Sink();
    if (window->updateFlags & 2) {
        WIN_SelectOutputArea(WIN_AREA_HEADER);
        sink.ops->SetCursor(0, 0);
        PutPadded(sink, " file ", kFileColumn - 1, 0xC800);
        PutPadded(sink, "|", 1, 0xC800);
        PutPadded(sink, " expression ", 12, 0xC800);
        WIN_BlankToLineEnd(' ', 0xC800);
    }
    WIN_SelectOutputArea(WIN_AREA_BODY);
    const int lines = std::max(10, window->dataLines);
    for (int line = 0; line < lines; ++line) {
        sink.ops->SetCursor(0, line);
        if (line < g_per.count) {
            const PendingMenu &p = g_per.pending[line];
            PutPadded(sink, " ", 1, 0);
            PutPadded(sink, p.file, kFileColumn - 2, p.cpu ? 0x0400 : 0);
            PutPadded(sink, "|", 1, 0);
            PutPadded(sink, std::string(" ") + (p.expression[0] ? p.expression : "SYStem.Up()"),
                      1 + static_cast<int>(std::strlen(p.expression[0] ? p.expression : "SYStem.Up()")), 0);
        } else {
            PutPadded(sink, "", kFileColumn - 1, 0);
            PutPadded(sink, "|", 1, 0);
        }
        WIN_BlankToLineEnd(' ', 0);
    }
    sink.ops->SetCursor(0, lines);
    WIN_ClearToEnd();
    if (window->markRange[3] && g_per.count) {
        WIN_ComputeMarkRange(window, 0x10001000, 0x10001000, g_per.selected);
    } else {
        WIN_ClearMark(window);
    }
    return 1;
}

int MENU_PendingListEvent(WinRecord *window, int code) {
    const int line = WIN_MouseCell().scrolledLine;
    if (line < 0 || line >= g_per.count)
        return 0;
    switch (code) {
    case 1:
        window->localMenuSource = pendingLocalMenu;
        return 1;
    case 2:
        g_per.selected = line;
        WIN_BeginMark(window);
        return 1;
    case 4:
        ProgramEntry(g_per.selected);
        return 1;
    case 18:
        RemoveSelected();
        return 1;
    default:
        return 0;
    }
}

void MENU_ResetPerMenu() {
    MENU_PerMenuBeginCompile();
    if (g_per.count)
        WIN_UnhookEvent(MENU_PendingPoll);
    g_per = PerState{};
}

QVX_REGISTER_RESET(MENU_ResetPerMenu, QVX_RESET_WINDOWS)
