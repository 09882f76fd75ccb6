#include "script/stacklist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emu/services.h"
#include "host/file/fileobj.h"
#include "host/zrtl/resetreg.h"
#include "script/commands/channels.h"
#include "script/commands/macros.h"
#include "script/commands/wait.h"
#include "script/events.h"
#include "script/loader.h"
#include "script/stack.h"
#include "win/marks.h"
#include "win/output/format.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

struct StackListState {
    KelStackPick pick;
    int line = 0;   // the listing's next line
    int widest = 0; // widest line written
};
StackListState g_list;

WinSinkState &Sink() {
    return WIN_Sink();
}

void SetAttribute(unsigned attribute) {
    Sink().attribute = WIN_MakeAttribute(attribute);
}

void Text(const char *text) {
    Sink().ops->PutString(text ? text : "");
}

void Number(int value) {
    WIN_PrintUDec(static_cast<std::uint32_t>(value < 0 ? 0 : value));
}

// Ends the line: the rest blanked in the current attribute, the next line begun.
void EndLine() {
    WinSinkState &s = Sink();
    g_list.widest = std::max(g_list.widest, s.cursorColumn);
    const WinCell blank = WIN_CellOf(s.attribute + ' ');
    WIN_BlankToLineEnd(blank.code, blank.attribute);
    ++g_list.line;
    s.ops->SetCursor(0, g_list.line);
}

KelStackFrame *FrameAt(int index) {
    return KEL_GetBaseFrame() + index;
}

// The 0-based index of a frame's current line: the 1-based number of the line before it, which is
// the calling line (or the loop's line) of the frame above.
int CurrentIndex(const KelStackFrame *frame) {
    if (!frame->firstLine || !frame->currentLine)
        return 0;
    return static_cast<int>(frame->currentLine - frame->firstLine);
}

void CallerPart(int index) {
    const KelStackFrame *frame = FrameAt(index);
    if (frame->noReturn || index - 1 == 0)
        return;
    SetAttribute(KEL_LIST_ATTR_NOTE);
    Text(" from line ");
    Number(CurrentIndex(FrameAt(index - 1)));
    SetAttribute(KEL_LIST_ATTR_TEXT);
}

// The name of a SUBROUTINE block: the SUBROUTINE line above its "(" line.
std::string SubroutineName(const KelStackFrame *frame, const KelLineRecord *open) {
    if (!frame->firstLine)
        return "";
    for (const KelLineRecord *line = open - 1; line >= frame->firstLine; --line) {
        if (line->kind == KEL_LINE_EMPTY)
            continue;
        if (line->kind != KEL_LINE_SUBROUTINE)
            return "";
        const char *p = KEL_LineCommand(line);
        while (*p && *p != ' ' && *p != '\t')
            ++p;
        while (*p == ' ' || *p == '\t')
            ++p;
        std::size_t n = 0;
        while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != ';' && p[n] != '/')
            ++n;
        return std::string(p, n);
    }
    return "";
}

void FrameLine(int index) {
    const KelStackFrame *frame = FrameAt(index);
    const KelStackFrame *below = index > 0 ? FrameAt(index - 1) : nullptr;
    const char *args = frame->passedArgs ? frame->passedArgs : "";
    switch (frame->kind) {
    case KEL_FRAME_BASE:
        break;
    case KEL_FRAME_PYTHON:
        Text("PYthon.RUN ");
        Text(frame->fileName);
        Text(" ");
        Text(args);
        CallerPart(index);
        break;
    case KEL_FRAME_SCRIPT:
        Text(frame->commandName ? frame->commandName : "DO");
        Text(" ");
        Text(frame->fileName);
        Text(" ");
        Text(args);
        CallerPart(index);
        break;
    case KEL_FRAME_AWARENESS: {
        Text(frame->commandName ? frame->commandName : "TASK.CONFIG");
        Text(" ");
        std::string name = frame->fileName ? frame->fileName : "";
        if (name.size() >= 2 && name.front() == '(' && name.back() == ')')
            name = name.substr(1, name.size() - 2);
        Text(name.c_str());
        CallerPart(index);
        break;
    }
    case KEL_FRAME_AUTOLOAD:
        Text(frame->commandName ? frame->commandName : "sYmbol.AutoLOAD");
        if (*args) {
            Text(" \"");
            Text(args);
            Text("\"");
        }
        break;
    case KEL_FRAME_GOSUB:
    case KEL_FRAME_SUBROUTINE:
        Text("GOSUB ");
        Text(frame->fileName);
        Text(" ");
        Text(args);
        SetAttribute(KEL_LIST_ATTR_NOTE);
        if (frame->noReturn) {
            Text(" interactive");
        } else {
            Text(" from line ");
            Number(CurrentIndex(below));
        }
        SetAttribute(KEL_LIST_ATTR_TEXT);
        break;
    case KEL_FRAME_BLOCK: {
        const KelLineRecord *open = below && below->currentLine ? below->currentLine - 1 : nullptr;
        if (below && below->kind == KEL_FRAME_SUBROUTINE && open) {
            SetAttribute(KEL_LIST_ATTR_NOTE);
            Text("SUBROUTINE ");
            Text(SubroutineName(frame, open).c_str());
            Text("  ");
            SetAttribute(KEL_LIST_ATTR_TEXT);
        }
        Text("block from line ");
        Number(below ? CurrentIndex(below) : 0);
        Text(" to ");
        Number(open && open->matchingDistance ? KEL_LineNumber(frame, KEL_MatchingLine(open)) : 0);
        break;
    }
    case KEL_FRAME_WHILE:
    case KEL_FRAME_WHILE_ENTERED:
        Text("WHILE at line ");
        Number(CurrentIndex(below));
        break;
    case KEL_FRAME_IF:
    case KEL_FRAME_IF_ENTERED:
        Text("IF at line ");
        Number(CurrentIndex(below));
        break;
    case KEL_FRAME_ELSE:
    case KEL_FRAME_ELSE_ENTERED:
        Text("ELSE at line ");
        Number(CurrentIndex(below));
        break;
    case KEL_FRAME_ELSEIF:
    case KEL_FRAME_ELSEIF_ENTERED:
        Text("ELSEIF at line ");
        Number(CurrentIndex(below));
        break;
    case KEL_FRAME_REPEAT:
    case KEL_FRAME_REPEAT_ENTERED:
    case KEL_FRAME_REPEAT_WHILE:
        Text("RePeaT at line ");
        Number(CurrentIndex(below));
        if (frame->repeatCount != -1) {
            Text(", ");
            Number(frame->repeatCount);
            Text(frame->repeatCount > 1 ? " iterations remaining" : " iteration remaining");
        }
        break;
    default:
        break;
    }
}

// The macros and scope objects of a frame, newest first.
void ScopeLines(int index, int indentation, bool hidden, bool callLevelPassed) {
    const KelStackFrame *frame = FrameAt(index);
    for (KelScopeEntry *entry = frame->scopeChain; entry; entry = entry->next) {
        // Only macros and the scope objects made for other parts of the program share the
        // printable head; other entries are bookkeeping of the engine (the events' scope).
        if (entry->release != KEL_ReleaseNothing)
            continue;
        const auto *object = reinterpret_cast<const KelScopeObject *>(entry);
        if (!object->name && !object->print)
            continue;
        KEL_ListFrameMarks(frame, indentation);
        SetAttribute(KEL_LIST_ATTR_TEXT);
        const int first = Sink().cursorColumn;
        if (hidden)
            Text("(");
        if (object->privateFlag) {
            if (callLevelPassed)
                SetAttribute(KEL_LIST_ATTR_NOTE);
            Text("PRIVATE ");
            SetAttribute(KEL_LIST_ATTR_TEXT);
        }
        if (object->name) {
            const auto *macro = reinterpret_cast<const KelMacro *>(entry);
            Text(macro->name);
            Text(" = ");
            Text(macro->value);
        } else if (object->print) {
            object->print(reinterpret_cast<const KelMacro *>(entry));
        }
        if (hidden)
            Text(")");
        const int last = Sink().cursorColumn - 1;
        KelStackPick &pick = g_list.pick;
        if (pick.active && pick.line == g_list.line && pick.column >= first && pick.column <= last) {
            pick.result = object->name ? 1 : 2;
            pick.firstColumn = first;
            pick.lastColumn = last;
            pick.name = object->name ? object->name : "";
        }
        EndLine();
    }
}

const char *ActionWord(std::uint32_t action) {
    static const char *const words[] = {"DEFault", "GOTO", "JUMPTO", "GOSUB", "DO", "CONTinue", "EXECute"};
    return action < 7 ? words[action] : "DEFault";
}

void EventLines(int index, int indentation) {
    const KelStackFrame *frame = FrameAt(index);
    for (const KelEventRecord *event = frame->events; event; event = event->next) {
        KEL_ListFrameMarks(frame, indentation);
        SetAttribute(KEL_LIST_ATTR_TEXT);
        Text(index == 0 ? "GLOBALON " : "ON ");
        Text(event->name);
        if (event->triggerClass == KEL_EVENT_CLASS_TIME) {
            const std::uint32_t deadline = KEL_GetTimeDeadline();
            const std::uint32_t now = EMU_TimeNowMs();
            const std::int32_t left = static_cast<std::int32_t>(deadline - now);
            const std::uint32_t tenths = deadline && left > 0 ? static_cast<std::uint32_t>(left) / 100 : 0;
            char text[32];
            std::snprintf(text, sizeof text, " %u.%us", tenths / 10, tenths % 10);
            Text(text);
        }
        Text(" ");
        Text(ActionWord(event->action));
        switch (event->action) {
        case KEL_EVENT_DO:
            Text(" ");
            Text(event->commandText);
            break;
        case KEL_EVENT_EXECUTE:
            Text(" ");
            Text(event->executeText && event->executeText[0] ? event->executeText : "<nothing>");
            break;
        case KEL_EVENT_GOTO:
        case KEL_EVENT_JUMPTO:
        case KEL_EVENT_GOSUB:
            if (event->targetFrame) {
                Text(" ");
                Text(event->targetFrame->fileName);
                Text(" ");
                Number(KEL_LineNumber(event->targetFrame, event->targetLine));
                Text(".");
            } else {
                Text(" <missing>");
            }
            break;
        default:
            break;
        }
        EndLine();
    }
}

void ChannelLines() {
    for (int n = 0; n < KEL_CHANNEL_COUNT; ++n) {
        const KelChannel *channel = KEL_GetChannel(n);
        if (!channel || !channel->file)
            continue;
        SetAttribute(KEL_LIST_ATTR_TEXT);
        Text("FILE #");
        Number(n);
        Text(" \"");
        Text(FILE_GetName(channel->file));
        Text("\"");
        Text(channel->owner == 2 ? " (kelphorn)" : "           ");
        EndLine();
    }
}

} // namespace

KelStackPick &KEL_StackPick() {
    return g_list.pick;
}

void KEL_ListFrameMarks(const KelStackFrame *frame, int indentation) {
    WinSinkState &s = Sink();
    s.ops->SetCursor(0, g_list.line);
    for (int column = 0; column < indentation; ++column) {
        std::uint32_t attribute = KEL_LIST_ATTR_NOTE;
        if (column == 0 && frame->callerMark)
            attribute = KEL_LIST_ATTR_CALLER;
        else if (column == 0 && frame->explicitMacros)
            attribute = KEL_LIST_ATTR_EXPLICIT;
        s.ops->PutCell(KEL_LIST_GLYPH_INDENT, attribute);
    }
    s.ops->SetCursor(indentation, g_list.line);
}

int KEL_ListStack(WinRecord *window) {
    WIN_SelectOutputArea(WIN_AREA_BODY);
    WinSinkState &s = Sink();
    g_list.line = 0;
    g_list.widest = 0;
    if (g_list.pick.active)
        g_list.pick.result = 0;
    s.ops->SetCursor(0, 0);
    const int top = KEL_FrameIndex(KEL_GetCurrentFrame());
    if (KEL_InkeyWaiting()) {
        KEL_ListFrameMarks(FrameAt(top), top);
        SetAttribute(KEL_LIST_ATTR_INKEY);
        Text("INKEY: Press any key to continue");
        SetAttribute(KEL_LIST_ATTR_TEXT);
        EndLine();
    }
    bool hidden = false;
    bool callLevelPassed = false;
    for (int index = top; index >= 0; --index) {
        const KelStackFrame *frame = FrameAt(index);
        // An encrypted script and everything below it stay out of sight.
        if (frame->encrypted)
            break;
        const int indentation = index;
        KEL_ListFrameMarks(frame, indentation);
        SetAttribute(KEL_LIST_ATTR_TEXT);
        FrameLine(index);
        EndLine();
        hidden = hidden || frame->macroLock;
        ScopeLines(index, indentation, hidden, callLevelPassed);
        EventLines(index, indentation);
        KEL_ListFrameMarks(frame, indentation);
        s.ops->PutCell(KEL_LIST_GLYPH_CLOSE, KEL_LIST_ATTR_NOTE);
        SetAttribute(0);
        EndLine();
        if (frame->kind >= KEL_FRAME_SCRIPT && frame->kind <= KEL_FRAME_SUBROUTINE)
            callLevelPassed = true;
    }
    ChannelLines();
    SetAttribute(0);
    const int lines = g_list.line;
    if (window) {
        window->contentWidth = g_list.widest;
        window->contentHeight = lines;
    }
    WIN_UpdateHScrollBar();
    WIN_UpdateVScrollBar();
    const int visible = window ? window->dataLines : 0;
    const int scroll = window ? static_cast<int>(window->viewState[1]) : 0;
    if (lines - scroll > visible)
        return 2;
    s.ops->SetCursor(0, lines);
    WIN_ClearToEnd();
    return 1;
}

int KEL_MacroWindowScroll(WinRecord *window) {
    const int result = WIN_DefaultScroll(window);
    if (result == 2)
        WIN_ClearMark(window);
    return result;
}

void KEL_ResetStackList() {
    g_list = StackListState{};
}

QVX_REGISTER_RESET(KEL_ResetStackList, QVX_RESET_SERVICES)
