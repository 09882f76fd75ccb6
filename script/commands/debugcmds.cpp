#include "script/commands/debugcmds.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cmd/execute.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/scan.h"
#include "host/file/path.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/pdebug.h"
#include "script/commands/flow.h"
#include "script/commands/macros.h"
#include "script/functions/conventions.h"
#include "script/loader.h"
#include "script/pbreak.h"
#include "script/stack.h"
#include "script/stacklist.h"
#include "win/input/cmdline.h"
#include "win/marks.h"
#include "win/message.h"
#include "win/output/format.h"
#include "win/output/sink.h"
#include "win/output/update.h"
#include "win/window.h"

namespace {

// The script window's owner state.
struct ScriptWindowData final : WinOwnerState {
    std::int32_t pickedLine = -1;  // -1 none
    std::int32_t partnerLine = -1; // bracket partner of the picked line, -1 none
    std::int32_t pickKind = 0;     // 0 line, 1 macro or expression, 2 HLL variable, 3 breakpoint column
    std::int32_t pickIsVariable = 0;
    std::int32_t firstLine = -1;   // -1, or the line given to PLIST
    std::int32_t lastCurrent = -1; // the current line last drawn
    std::int32_t userScrolled = 0;
};

struct DebugState {
    KelEditorServices editor;
    std::string pickedItem; // the expression picked in a script or macro window
    int macroPickKind = 0;  // 1 macro, 2 other scope object
};
DebugState g_debug;

// Left pane of the script window: the mark character, the block guides and bracket glyph, the
// current-line arrow, the line number and the breakpoint mark.
constexpr int kLeftColumns = 15;
constexpr int kGuideColumns = 6;
constexpr int kArrowColumn = 7;
constexpr int kNumberColumn = 8;
constexpr int kBreakpointColumn = 14;
constexpr std::uint32_t kAttrLeft = 0xC400;
constexpr std::uint32_t kAttrText = 0;
constexpr std::uint32_t kAttrComment = 0x0300;
constexpr std::uint32_t kAttrPartner = 0x1E00;
constexpr std::uint32_t kAttrCurrent = 0x1C00;
constexpr std::uint32_t kGlyphGuide = 0x2502; // vertical guide
constexpr std::uint32_t kGlyphOpen = 0x250C;  // block starts
constexpr std::uint32_t kGlyphClose = 0x2514; // block ends
constexpr std::uint32_t kBreakpointMark = '*';
constexpr std::uint32_t kBreakpointOffMark = 'o';
constexpr int kTabSize = 8;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

int TopIndex() {
    return KEL_FrameIndex(KEL_GetCurrentFrame());
}

KelStackFrame *FrameAt(int index) {
    return KEL_GetBaseFrame() + index;
}

bool ScriptLoaded() {
    KelStackFrame *top = KEL_GetCurrentFrame();
    return TopIndex() > 0 && top->firstLine;
}

bool FromScript() {
    return TopIndex() > 0 && CBF_GetLineSource() == CBF_SOURCE_STRING;
}

bool EncryptedSteppingOn() {
    return KEL_GetBreakpointLock(2) != 0;
}

// The first frame below the top that is not encrypted (walking over encrypted script frames).
KelStackFrame *BelowEncrypted() {
    int i = TopIndex();
    while (i > 0 && FrameAt(i)->kind >= KEL_FRAME_SCRIPT && FrameAt(i)->encrypted)
        --i;
    return FrameAt(i);
}

// Resumes the stopped script for one step.
void ResumeForStep() {
    KEL_IncrementChangeCounter();
    KEL_PassBreakpointsOnce(KEL_GetCurrentFrame());
    KEL_SetBreakpointHit(0);
    KEL_StartRunning();
}

ScriptWindowData *DataOf(WinRecord *window) {
    return WIN_OwnerState<ScriptWindowData>(window);
}

int CurrentIndex(const KelStackFrame *frame) {
    if (!frame->firstLine || !frame->currentLine)
        return -1;
    return static_cast<int>(frame->currentLine - frame->firstLine);
}

std::string ExpandTabs(const char *text, int length) {
    std::string out;
    for (int i = 0; i < length && text[i]; ++i) {
        if (text[i] == '\t') {
            do
                out += ' ';
            while (out.size() % kTabSize);
        } else {
            out += text[i];
        }
    }
    return out;
}

// The start of the continued line that holds line i (continuation parts belong to it).
int StatementStart(const KelStackFrame *frame, int i) {
    while (i > 0 && (frame->firstLine[i].flags & KEL_LF_CONTINUATION))
        --i;
    return i;
}

// ---- commands ----

int CmdPstepWithFile(const char *file, const char *args) {
    // A stopped or running instance of the same script ends first.
    if (KEL_IsRunning() || FromScript()) {
        for (int i = 1; i <= TopIndex(); ++i) {
            const KelStackFrame *frame = FrameAt(i);
            if (frame->kind >= KEL_FRAME_SCRIPT && frame->kind <= KEL_FRAME_AUTOLOAD && frame->fileName &&
                FILE_PathEqual(frame->fileName, file) == 0) {
                while (TopIndex() >= i)
                    KEL_PopFrame();
                break;
            }
        }
    }
    KEL_SetSingleStep(true);
    KEL_OpenScriptWindow(-1, false);
    KEL_LoadScriptFile("PSTEP", file, args, !KEL_IsRunning(), nullptr, false, 0);
    return 1;
}

KelFunctionRecord g_functions[8];

void FuncFile(ParResult *result, const ParResult *const *) {
    FCT_SetString(result, KEL_GetScriptName());
}

void FuncLine(ParResult *result, const ParResult *const *) {
    const int index = CurrentIndex(KEL_GetCurrentFrame());
    FCT_SetInteger(result, index < 0 ? 0 : index + 1);
}

void FuncCallerFile(ParResult *result, const ParResult *const *args) {
    const KelStackFrame *frame =
        KEL_GetCallerFrame(static_cast<int>(FCT_ArgClamped(args[0], -1, KEL_STACK_SLOTS)));
    FCT_SetString(result, frame && frame->fileName ? frame->fileName : "");
}

void FuncCallerLine(ParResult *result, const ParResult *const *args) {
    const KelStackFrame *frame =
        KEL_GetCallerFrame(static_cast<int>(FCT_ArgClamped(args[0], -1, KEL_STACK_SLOTS)));
    const int index = frame ? CurrentIndex(frame) : -1;
    FCT_SetInteger(result, index < 0 ? 0 : index);
}

void FuncStackDepth(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, TopIndex());
}

void FuncCommandAvailable(ParResult *result, const ParResult *const *args) {
    std::int64_t available = 0;
    if (CBF_FunctionCommandAvailable(&available, FCT_ArgText(args[0])))
        FCT_SetBoolean(result, available != 0);
}

template <KelFunctionHandler H> constexpr KelFunctionHandler C = FCT_Conventional<H>;

void BuildFunctionTable() {
    if (g_functions[0].name[0])
        return;
    g_functions[0] = PAR_FunctionRow("__FILE__", C<FuncFile>, KEL_KIND_STRING);
    g_functions[1] = PAR_FunctionRow("__LINE__", C<FuncLine>, KEL_KIND_INTEGER);
    g_functions[2] =
        PAR_FunctionRow("KELPHORN.CALLER.FILE", C<FuncCallerFile>, KEL_KIND_STRING, {KEL_KIND_INTEGER});
    g_functions[3] =
        PAR_FunctionRow("KELPHORN.CALLER.LINE", C<FuncCallerLine>, KEL_KIND_INTEGER, {KEL_KIND_INTEGER});
    g_functions[4] = PAR_FunctionRow("KELPHORN.StackDepth", C<FuncStackDepth>, KEL_KIND_INTEGER);
    g_functions[5] = PAR_FunctionRow("KELPHORN.CoMmanD.AVAILable", C<FuncCommandAvailable>, KEL_KIND_BOOLEAN,
                                     {KEL_KIND_STRING}, KEL_FN_CANONICAL, KEL_FUNC_RAWTEXT(0));
}

CBF_entry debugTable[] = {
    {CBF_TYPECOMMAND, "PSTEP", "PSTEP", "PSTEP", 0, KEL_CmdPstep, nullptr, "@(=)kel_pstep"},
    {CBF_TYPECOMMAND, "PSTEPOVER", "PSTEPOVER", "PSTEPOVER", 2, KEL_CmdPstepOver, nullptr,
     "@(=)kel_pstepover"},
    {CBF_TYPECOMMAND, "PSTEPOUT", "PSTEPOUT", "PSTEPOUT", 3, KEL_CmdPstepOver, nullptr, "@(=)kel_pstepout"},
    {CBF_TYPECOMMAND, "PSKIP", "PSKIP", "PSKIP", 0, KEL_CmdPskip, nullptr, "@(=)kel_pskip"},
    {CBF_TYPECOMMAND, "PLIST", "PLIST", "PLIST", 0, KEL_CmdPlist, nullptr, "@(=)kel_plist"},
    {CBF_TYPECOMMAND, "PEDIT", "PEDIT", "PEDIT", 0, KEL_CmdPedit, nullptr, ":edit"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// Local menus. The values name the actions of KEL_ScriptMenuAction / KEL_BreakpointMenuAction.
enum : int { kGoTill = 0, kSetPc, kBreakDialog, kToggle, kDisable, kEnable, kEditHere };
CBF_entry scriptMenu[] = {
    {CBF_TYPETITLE, "Kelphorn", "Kelphorn", "Kelphorn", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "GOTILL", "GOTILL", "[:pgotill]Go Till", kGoTill, KEL_ScriptMenuAction, nullptr,
     nullptr},
    {CBF_TYPEMENUITEM, "HERE", "HERE", "[:phere]Set PC Here", kSetPc, KEL_ScriptMenuAction, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "BREAK", "BREAK", "[:pbreakset]Breakpoint...", kBreakDialog, KEL_ScriptMenuAction,
     nullptr, nullptr},
    {CBF_TYPEMENUDEFAULT, "TOGGLE", "TOGGLE", "Toggle breakpoint", kToggle, KEL_ScriptMenuAction, nullptr,
     nullptr},
    {CBF_TYPEMENUITEM, "DISABLE", "DISABLE", "[:pbreakgray]Disable breakpoint", kDisable,
     KEL_ScriptMenuAction, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "ENABLE", "ENABLE", "[:pbreakred]Enable breakpoint", kEnable, KEL_ScriptMenuAction,
     nullptr, nullptr},
    {CBF_TYPEMENUITEM, "EDIT", "EDIT", "[:edit]Edit Here", kEditHere, KEL_ScriptMenuAction, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry breakpointMenu[] = {
    {CBF_TYPETITLE, "Breakpoint", "Breakpoint", "Breakpoint", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "SET", "SET", "[:pbreakset]Set...", kBreakDialog, KEL_BreakpointMenuAction, nullptr,
     nullptr},
    {CBF_TYPEMENUITEM, "CHANGE", "CHANGE", "[:pbreakset]Change...", kBreakDialog, KEL_BreakpointMenuAction,
     nullptr, nullptr},
    {CBF_TYPEMENUDEFAULT, "DELETE", "DELETE", "[:remove]Delete", kToggle, KEL_BreakpointMenuAction, nullptr,
     nullptr},
    {CBF_TYPEMENUITEM, "DISABLE", "DISABLE", "[:pbreakgray]Disable", kDisable, KEL_BreakpointMenuAction,
     nullptr, nullptr},
    {CBF_TYPEMENUITEM, "ENABLE", "ENABLE", "[:pbreakred]Enable", kEnable, KEL_BreakpointMenuAction, nullptr,
     nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void SetEnabled(CBF_entry *entry, bool enabled) {
    if (enabled)
        entry->type &= ~CBF_FLAGDISABLED;
    else
        entry->type |= CBF_FLAGDISABLED;
}

// The breakpoint of a line index of the top frame, null for none.
KelBreakpoint *BreakpointOf(int index) {
    if (!ScriptLoaded() || index < 0)
        return nullptr;
    return KEL_FindBreakpointAtLine(KEL_GetCurrentFrame(), index);
}

void PrepareMenus(WinRecord *window) {
    ScriptWindowData *data = DataOf(window);
    const bool loaded = ScriptLoaded();
    const bool allOff = KEL_GetBreakpointLock(0) != 0;
    const int picked = data ? data->pickedLine : -1;
    const KelStackFrame *top = KEL_GetCurrentFrame();
    const bool embedded = top->fileName && top->fileName[0] == '(';
    const bool isCurrent = loaded && picked >= 0 && picked == CurrentIndex(top);
    const KelBreakpoint *bp = BreakpointOf(picked);
    const bool usable = loaded && picked >= 0 && !allOff && !top->pbreakOff;
    SetEnabled(&scriptMenu[1], loaded && picked >= 0 && !isCurrent);
    SetEnabled(&scriptMenu[2], loaded && picked >= 0 && !isCurrent);
    SetEnabled(&scriptMenu[3], usable);
    SetEnabled(&scriptMenu[4], usable);
    SetEnabled(&scriptMenu[5], usable && bp && !(bp->flags & KEL_BP_DISABLED));
    SetEnabled(&scriptMenu[6], usable && bp && (bp->flags & KEL_BP_DISABLED));
    SetEnabled(&scriptMenu[7], loaded && !embedded);
    SetEnabled(&breakpointMenu[1], usable && !bp);
    SetEnabled(&breakpointMenu[2], usable && bp);
    SetEnabled(&breakpointMenu[3], usable && bp);
    SetEnabled(&breakpointMenu[4], usable && bp && !(bp->flags & KEL_BP_DISABLED));
    SetEnabled(&breakpointMenu[5], usable && bp && (bp->flags & KEL_BP_DISABLED));
}

bool IsExpressionChar(const char *text, int i, int length) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char prev = i > 0 ? text[i - 1] : 0;
    const char next = i + 1 < length ? text[i + 1] : 0;
    if (std::isalnum(c) || c == '_' || c == '$' || c == '.')
        return true;
    if (c == '*')
        return prev == '.' || (prev == '>' && i >= 2 && text[i - 2] == '-');
    if (c == ':')
        return prev == ':' || next == ':';
    if (c == '-')
        return next == '>';
    if (c == '>')
        return prev == '-';
    if (c == '^')
        return next == '.';
    return false;
}

} // namespace

// ---- commands ----

int KEL_CmdPstep(std::intptr_t) {
    char file[4200] = {};
    const char *p = CBF_SkipSpaces();
    const bool withFile = *p != 0;
    char args[KEL_ARG_TEXT_SIZE] = {};
    if (withFile) {
        CBF_ScanStringEx("<script>", file, sizeof file, CBF_SCAN_DQUOTE_DOUBLED | CBF_SCAN_REQUIRED);
        KEL_ScanArgumentText(args);
    }
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (withFile)
        return CmdPstepWithFile(file, args);
    if (TopIndex() == 0) {
        // Without a script the command switches single-step mode for the next script started.
        const bool wasSingle = KEL_GetStepState() == 1;
        KEL_SetSingleStep(!wasSingle);
        WIN_PrintInfoNoArea(wasSingle ? "run mode" : "single step mode");
        return 1;
    }
    if (KEL_GetCurrentFrame()->encrypted && !EncryptedSteppingOn())
        KEL_SetStepMode(3, BelowEncrypted());
    else
        KEL_SetSingleStep(true);
    ResumeForStep();
    return 1;
}

int KEL_CmdPstepOver(std::intptr_t value) {
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (TopIndex() == 0)
        CBF_Error("#kel_notrun");
    KelStackFrame *top = KEL_GetCurrentFrame();
    if (!top->encrypted || EncryptedSteppingOn()) {
        if (value == 2) {
            KEL_SetStepMode(2, top);
        } else {
            // Out of the nearest call level: to the frame below it.
            int i = TopIndex();
            while (i > 0 && FrameAt(i)->kind > KEL_FRAME_SUBROUTINE)
                --i;
            KEL_SetStepMode(3, FrameAt(i > 0 ? i - 1 : 0));
        }
    } else {
        KEL_SetStepMode(3, BelowEncrypted());
    }
    ResumeForStep();
    return 1;
}

int KEL_CmdPskip(std::intptr_t) {
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (!ScriptLoaded() || KEL_IsRunning() || FromScript())
        return 1;
    KEL_SkipEmptyLines();
    KelStackFrame *top = KEL_GetCurrentFrame();
    KelLineRecord *line = top->currentLine;
    if (!line)
        return 1;
    switch (line->kind) {
    case KEL_LINE_COMMAND:
        KEL_AdvanceLine();
        KEL_SkipEmptyLines();
        break;
    case KEL_LINE_OPEN:
        top->currentLine = KEL_MatchingLine(line) ? KEL_MatchingLine(line) : line;
        KEL_AdvanceLine();
        KEL_SkipCommentLine();
        break;
    case KEL_LINE_CLOSE:
        CBF_Error("#kel_nest");
    default:
        break;
    }
    KEL_IncrementChangeCounter();
    return 1;
}

int KEL_CmdPlist(std::intptr_t) {
    int first = -1;
    if (KEL_ScanJumpTarget(false) && Executing()) {
        const KelJumpTarget &target = KEL_GetJumpTarget();
        KelStackFrame *top = KEL_GetCurrentFrame();
        if (target.frame != top && !(target.frame && target.frame->firstLine == top->firstLine))
            CBF_Error("#kel_labnloc");
        first = static_cast<int>(target.line - top->firstLine);
    }
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    KEL_OpenScriptWindow(first, true);
    return 1;
}

int KEL_CmdPedit(std::intptr_t) {
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    // The script editor is not part of this program yet: without it there is nothing to open.
    if (!g_debug.editor.openAt)
        CBF_ErrorNotImplemented();
    const KelStackFrame *top = KEL_GetCurrentFrame();
    const int index = CurrentIndex(top);
    g_debug.editor.openAt(KEL_GetScriptName(), index < 0 ? 0 : index + 1);
    return 1;
}

CBF_entry *KEL_DebugCommandTable() {
    return debugTable;
}

KelFunctionRecord *KEL_DebugFunctionTable() {
    BuildFunctionTable();
    return g_functions;
}

void KEL_InstallDebugFunctionTable() {
    PAR_LinkFunctionTable(KEL_DebugFunctionTable());
}

// ---- the script window ----

WinRecord *KEL_OpenScriptWindow(int firstLine, bool plist) {
    auto state = std::make_unique<ScriptWindowData>();
    state->firstLine = firstLine;
    WinRecord *w = WIN_Create(0x84008, 15, 1, 15, 0, std::move(state));
    if (!w)
        return nullptr;
    ScriptWindowData *data = DataOf(w);
    w->tag = plist ? KEL_PLIST_WINDOW_TAG : KEL_PSTEP_WINDOW_TAG;
    w->callbacks.periodicHook = [](WinRecord *window) { WIN_MarkForPeriodicUpdate(window, 0); };
    w->callbacks.update = KEL_ScriptWindowUpdate;
    w->callbacks.scroll = KEL_ScriptWindowScroll;
    w->callbacks.event = KEL_ScriptWindowEvent;
    w->callbacks.markText = KEL_ScriptWindowMarkText;
    w->localMenuSource = scriptMenu;
    w->helpContext = "@(=)108";
    if (firstLine >= 0) {
        w->viewState[1] = firstLine;
        // The given line is shown first: the current line counts as drawn already.
        data->lastCurrent = CurrentIndex(KEL_GetCurrentFrame());
    }
    w->requestedColumns = 80;
    w->requestedLines = 16;
    WIN_ComputeGeometry(0);
    return w;
}

int KEL_ScriptWindowUpdate(WinRecord *window) {
    ScriptWindowData *data = DataOf(window);
    WinSinkState &sink = WIN_Sink();
    const KelStackFrame *top = KEL_GetCurrentFrame();
    if (!ScriptLoaded() || top->encrypted) {
        WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
        WIN_BlankArea();
        WIN_SelectOutputArea(WIN_AREA_BODY);
        WIN_BlankArea();
        sink.ops->SetCursor(static_cast<int>(window->viewState[0]), static_cast<int>(window->viewState[1]));
        sink.attribute = WIN_MakeAttribute(kAttrText);
        sink.ops->PutString(KEL_GetStepState() == 1 ? "single step" : "no script loaded");
        window->contentHeight = 1;
        window->contentWidth = 16;
        return 1;
    }
    const int count = top->lineCount;
    const int current = CurrentIndex(top);
    const int visible = std::max(window->dataLines, 1);
    if (data && current != data->lastCurrent) {
        data->lastCurrent = current;
        if (!data->userScrolled) {
            int scroll = static_cast<int>(window->viewState[1]);
            if (count > visible) {
                const int above = visible / 10, below = visible / 3;
                if (current < scroll + above)
                    scroll = current - above;
                else if (current > scroll + visible - 1 - below)
                    scroll = current - (visible - 1 - below);
                scroll = std::clamp(scroll, 0, std::max(count - visible, 0));
            } else {
                scroll = 0;
            }
            window->viewState[1] = scroll;
        }
    }
    window->contentHeight = count;
    const int scroll = static_cast<int>(window->viewState[1]);
    const int last = std::min(count, scroll + visible + 1);
    int widest = 0;
    // Left pane.
    WIN_SelectOutputArea(WIN_AREA_LEFTPANE);
    for (int i = scroll; i < last; ++i) {
        const KelLineRecord &line = top->firstLine[i];
        sink.ops->SetCursor(0, i);
        sink.attribute = WIN_MakeAttribute(kAttrLeft);
        const char mark = line.kind == KEL_LINE_EMPTY   ? '/'
                          : line.kind == KEL_LINE_OPEN  ? '('
                          : line.kind == KEL_LINE_CLOSE ? ')'
                                                        : ' ';
        sink.ops->PutCell(static_cast<std::uint8_t>(mark), kAttrLeft);
        const int depth = line.depth;
        const int guides = std::min(std::max(depth - 1, 0), kGuideColumns - 1);
        for (int g = 0; g < kGuideColumns; ++g) {
            std::uint32_t glyph = ' ';
            if (g < guides)
                glyph = kGlyphGuide;
            if (g == guides && line.kind == KEL_LINE_OPEN)
                glyph = kGlyphOpen;
            if (g == guides - 1 && line.kind == KEL_LINE_CLOSE)
                glyph = kGlyphClose; // ")" carries the depth of the block it closes less one
            sink.ops->PutCell(glyph, kAttrLeft);
        }
        sink.ops->PutCell(i == current ? '>' : ' ', kAttrLeft);
        char number[16] = "";
        if (!(line.flags & KEL_LF_CONTINUATION))
            std::snprintf(number, sizeof number, "%6d", i + 1);
        else
            std::snprintf(number, sizeof number, "%6s", "");
        sink.ops->SetCursor(kNumberColumn, i);
        sink.ops->PutString(number);
        KelBreakpointColours colours{};
        const KelBreakpoint *bp =
            KEL_GetBreakpointAtLine(const_cast<KelStackFrame *>(top), StatementStart(top, i), &colours);
        sink.ops->SetCursor(kBreakpointColumn, i);
        sink.ops->PutCell(bp ? ((bp->flags & KEL_BP_DISABLED) ? kBreakpointOffMark : kBreakpointMark) : ' ',
                          kAttrLeft);
    }
    // Text.
    WIN_SelectOutputArea(WIN_AREA_BODY);
    const int partner = data ? data->partnerLine : -1;
    for (int i = scroll; i < last; ++i) {
        const KelLineRecord &line = top->firstLine[i];
        sink.ops->SetCursor(0, i);
        const int length = static_cast<int>(std::strlen(line.text));
        const int comment = line.commentOffset >= 0 ? std::min<int>(line.commentOffset, length) : length;
        std::uint32_t textAttr = i == partner ? kAttrPartner : i == current ? kAttrCurrent : kAttrText;
        sink.attribute = WIN_MakeAttribute(textAttr);
        const std::string code = ExpandTabs(line.text, comment);
        sink.ops->PutString(code.c_str());
        if (comment < length) {
            sink.attribute = WIN_MakeAttribute(i == partner ? kAttrPartner : kAttrComment);
            const std::string rest = ExpandTabs(line.text + comment, length - comment);
            sink.ops->PutString(rest.c_str());
        }
        widest = std::max(widest, sink.cursorColumn);
        const WinCell blank = WIN_CellOf(WIN_MakeAttribute(textAttr) + ' ');
        WIN_BlankToLineEnd(blank.code, blank.attribute);
    }
    sink.attribute = WIN_MakeAttribute(kAttrText);
    sink.ops->SetCursor(0, last);
    WIN_ClearToEnd();
    window->contentWidth = std::max(widest, window->contentWidth);
    WIN_UpdateHScrollBar();
    WIN_UpdateVScrollBar();
    return count > scroll + visible ? 2 : 1;
}

int KEL_ScriptWindowScroll(WinRecord *window) {
    const int result = WIN_DefaultScroll(window);
    if (ScriptWindowData *data = DataOf(window); data && WIN_ScrollDeltas()[1] != 0)
        data->userScrolled = 1;
    return result;
}

void KEL_ScriptWindowMarkText(WinRecord *window) {
    std::string text = std::string("file: ") + KEL_GetScriptName();
    if (const ScriptWindowData *data = DataOf(window); data && data->pickedLine >= 0)
        text += " | line: " + std::to_string(data->pickedLine + 1);
    WIN_Sink().ops->PutString(text.c_str());
}

int KEL_ScriptWindowPickedLine(WinRecord *window) {
    const ScriptWindowData *data = DataOf(window);
    return data ? data->pickedLine : -1;
}

void KEL_ScriptWindowPickLine(WinRecord *window, int line) {
    ScriptWindowData *data = DataOf(window);
    if (!data)
        return;
    data->pickedLine = line;
    data->partnerLine = -1;
    data->pickKind = 0;
    const KelStackFrame *top = KEL_GetCurrentFrame();
    if (ScriptLoaded() && line >= 0 && line < top->lineCount) {
        const KelLineRecord &record = top->firstLine[line];
        if ((record.kind == KEL_LINE_OPEN || record.kind == KEL_LINE_CLOSE) && record.matchingDistance)
            data->partnerLine = static_cast<int>(KEL_MatchingLine(&record) - top->firstLine);
    }
    window->updateFlags |= WIN_UPDATE_NEEDED;
}

int KEL_ScriptWindowEvent(WinRecord *window, int code) {
    ScriptWindowData *data = DataOf(window);
    if (!data || KEL_GetCurrentFrame()->encrypted)
        return 0;
    const WinMouseCell &mouse = WIN_MouseCell();
    const int line = mouse.scrolledLine;
    const KelStackFrame *top = KEL_GetCurrentFrame();
    const bool onLine = ScriptLoaded() && line >= 0 && line < top->lineCount;
    switch (code) {
    case 1:
    case 112:
    case 114:
        PrepareMenus(window);
        window->localMenuSource = code == 112 ? breakpointMenu : scriptMenu;
        return 0;
    case 2:
    case 104: {
        if (!onLine)
            return 0;
        KEL_ScriptWindowPickLine(window, line);
        g_debug.pickedItem.clear();
        if (code == 104) {
            data->pickKind = 3; // the breakpoint column
            return 1;
        }
        int start = 0, end = 0;
        const std::string text = ExpandTabs(top->firstLine[line].text, 4199);
        if (KEL_FindExpressionExtent(text.c_str(), mouse.scrolledColumn, &start, &end)) {
            g_debug.pickedItem =
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1));
            data->pickIsVariable = (top->firstLine[line].flags & KEL_LF_VAR) ? 1 : 0;
            data->pickKind = data->pickIsVariable ? 2 : 1;
            WIN_SetMark(window, start, end, line);
        } else {
            WIN_SetMark(window, 0x10001000, 0x10001000, line);
        }
        return 1;
    }
    case 3:
    case 105: {
        if (code == 3 && data->pickKind == 2 && !g_debug.pickedItem.empty()) {
            WIN_SetCommandLine("", ("V.ASSIGN " + g_debug.pickedItem + " = ").c_str(), -1);
            return 1;
        }
        if (code == 3 && data->pickKind == 1 && !g_debug.pickedItem.empty() && g_debug.pickedItem[0] == '&') {
            std::string name = g_debug.pickedItem;
            name.erase(std::remove(name.begin(), name.end(), '('), name.end());
            name.erase(std::remove(name.begin(), name.end(), ')'), name.end());
            WIN_SetCommandLine("", (name + "=").c_str(), -1);
            return 1;
        }
        const bool hasBreakpoint = BreakpointOf(data->pickedLine) != nullptr;
        KEL_ScriptCommand(window, "PBREAK", code == 105 && hasBreakpoint ? 21 : 13);
        return 1;
    }
    case 18:
        KEL_ScriptCommand(window, "PBREAK", 525);
        return 1;
    case 28:
        KEL_ScriptCommand(window, "PBREAK", 277);
        return 1;
    case 29:
        KEL_ScriptCommand(window, "PBREAK", 533);
        return 1;
    default:
        return 0;
    }
}

int KEL_ScriptMenuAction(std::intptr_t entry) {
    WinRecord *window = WIN_CurrentWindow();
    switch (entry) {
    case kGoTill:
        KEL_ScriptCommand(window, "CONT", 5);
        break;
    case kSetPc:
        KEL_ScriptCommand(window, "GOTONE", 6);
        break;
    case kBreakDialog:
        KEL_ScriptCommand(window, "PBREAK", 0x2C);
        break;
    case kToggle:
        KEL_ScriptCommand(window, "PBREAK", 13);
        break;
    case kDisable:
        KEL_ScriptCommand(window, "PBREAK", 0x20D);
        break;
    case kEnable:
        KEL_ScriptCommand(window, "PBREAK", 0x115);
        break;
    case kEditHere: {
        const int line = KEL_ScriptWindowPickedLine(window);
        if (g_debug.editor.openAt && ScriptLoaded())
            g_debug.editor.openAt(KEL_GetScriptName(), line < 0 ? 1 : line + 1);
        else
            CBF_ErrorNotImplemented();
        break;
    }
    default:
        break;
    }
    return 1;
}

int KEL_BreakpointMenuAction(std::intptr_t entry) {
    return KEL_ScriptMenuAction(entry);
}

std::string KEL_ScriptCommandText(WinRecord *window, const char *word, std::uint32_t flags) {
    const ScriptWindowData *data = DataOf(window);
    if (!data || !ScriptLoaded() || data->pickedLine < 0)
        return "";
    const KelStackFrame *top = KEL_GetCurrentFrame();
    const int statement = StatementStart(top, std::min(data->pickedLine, top->lineCount - 1));
    const KelBreakpoint *bp =
        (flags & 0x38) ? KEL_FindBreakpointAtLine(const_cast<KelStackFrame *>(top), statement) : nullptr;
    int lineNumber = statement + 1;
    if (bp && bp->line > 0)
        lineNumber = bp->line;
    std::string text = word;
    if (flags & 8)
        text += (bp || (flags & 0x200)) ? ".D" : ".S";
    if (flags & 0x10) {
        if (!bp)
            text += ".S";
        else if ((flags & 0x100) || (!(flags & 0x200) && (bp->flags & KEL_BP_DISABLED)))
            text += ".EN";
        else
            text += ".DIS";
    }
    const bool embedded = top->fileName && top->fileName[0] == '(';
    std::string file = top->fileName ? top->fileName : "";
    if (file.find(' ') != std::string::npos)
        file = "\"" + file + "\"";
    if (flags & 4) {
        if (flags & 3) {
            text += " " + std::to_string(lineNumber) + ".";
            if ((flags & 3) == 1 && !embedded)
                text += " " + file;
        } else {
            text += " " + file + " " + std::to_string(lineNumber) + ".";
        }
    }
    if ((flags & 0x10) && !bp && (flags & 0x200))
        text += " /DIS";
    if (flags & 0x20)
        text += " /DIALOG";
    return text;
}

int KEL_ScriptCommand(WinRecord *window, const char *word, std::uint32_t flags) {
    const std::string text = KEL_ScriptCommandText(window, word, flags);
    if (text.empty())
        return 0;
    // The line runs with the prompt of the window's device.
    WinRecord *previous = WIN_CurrentWindow();
    WIN_SetCurrentWindow(window);
    struct Restore {
        WinRecord *window;
        ~Restore() { WIN_SetCurrentWindow(WIN_IsListed(window) ? window : nullptr); }
    } restore{previous};
    return WIN_ExecuteDeviceCommand(text.c_str());
}

int KEL_FindExpressionExtent(const char *text, int column, int *start, int *end) {
    char line[4200];
    std::snprintf(line, sizeof line, "%s", text ? text : "");
    const int length = static_cast<int>(std::strlen(line));
    if (column < 0 || column >= length)
        return 0;
    int s = column, e = column;
    if (line[column] == ')') {
        // Back to the matching "(" and the name before it.
        int depth = 0;
        for (s = column; s >= 0; --s) {
            if (line[s] == ')')
                ++depth;
            else if (line[s] == '(' && --depth == 0)
                break;
        }
        if (s < 0)
            return 0;
        e = column;
        --s;
        while (s >= 0 && IsExpressionChar(line, s, length))
            --s;
        ++s;
    } else if (line[column] == '[' || line[column] == ']') {
        // An index expression with the name before it.
        int open = column;
        if (line[column] == ']')
            while (open >= 0 && line[open] != '[')
                --open;
        if (open < 0)
            return 0;
        e = open;
        while (e < length && line[e] != ']')
            ++e;
        if (e >= length)
            e = length - 1;
        s = open - 1;
        while (s >= 0 && IsExpressionChar(line, s, length))
            --s;
        ++s;
    } else {
        if (!IsExpressionChar(line, column, length))
            return 0;
        while (s > 0 && IsExpressionChar(line, s - 1, length))
            --s;
        while (e + 1 < length && IsExpressionChar(line, e + 1, length))
            ++e;
        if (e + 1 < length && line[e + 1] == '(') {
            int depth = 0;
            for (int i = e + 1; i < length; ++i) {
                if (line[i] == '(')
                    ++depth;
                else if (line[i] == ')' && --depth == 0) {
                    e = i;
                    break;
                }
            }
        }
    }
    if (s > 0 && std::strchr("&!*@\\", line[s - 1]))
        --s;
    *start = s;
    *end = e;
    return 1;
}

namespace {
struct TipEvaluation {
    const char *text;
    bool valued = false;
};
void EvaluateTip(void *argument) {
    auto *tip = static_cast<TipEvaluation *>(argument);
    const std::uint32_t type = PAR_ParseText(tip->text, PAR_TYPE_ALL_VALUES, 0);
    tip->valued = type != PAR_TYPE_EMPTY && type != PAR_TYPE_ERROR;
}
} // namespace

bool KEL_ValueTipText(const char *picked, char *out, int capacity) {
    if (!out || capacity <= 0)
        return false;
    std::string text = std::string(picked ? picked : "").substr(0, 256);
    std::string result = text;
    char expanded[KEL_LINE_BUFFER_SIZE];
    std::snprintf(expanded, sizeof expanded, "%s", text.c_str());
    KEL_ExpandMacros(expanded, static_cast<int>(sizeof expanded), static_cast<int>(sizeof expanded) - 1);
    bool appended = false;
    if (text != expanded) {
        result += " = ";
        result += expanded;
        appended = true;
    }
    const char *saved = CBF_GetScanPosition();
    TipEvaluation tip{expanded};
    const bool ok = CBF_CallWithErrorTrap(EvaluateTip, &tip);
    if (ok && tip.valued) {
        char value[4200];
        KEL_FormatResultText(value, static_cast<int>(sizeof value));
        if (std::strcmp(value, expanded) != 0) {
            result += " = ";
            result += value;
            appended = true;
        }
    }
    CBF_SetScanPosition(saved);
    if (static_cast<int>(result.size()) >= capacity) {
        result.resize(static_cast<std::size_t>(capacity - 1));
        for (std::size_t i = result.size() >= 3 ? result.size() - 3 : 0; i < result.size(); ++i)
            result[i] = '.';
    }
    std::memcpy(out, result.c_str(), result.size() + 1);
    return appended;
}

// ---- the macro window ----

WinRecord *KEL_OpenMacroWindow() {
    WinRecord *w = WIN_Create(0x80008, 0, 1, 0, 0, nullptr);
    if (!w)
        return nullptr;
    w->tag = KEL_PMACRO_WINDOW_TAG;
    w->markRange[0] = 0x10001000;
    w->callbacks.periodicHook = [](WinRecord *window) { WIN_MarkForPeriodicUpdate(window, 0); };
    w->callbacks.update = KEL_MacroWindowUpdate;
    w->callbacks.scroll = KEL_MacroWindowScroll;
    w->callbacks.event = KEL_MacroWindowEvent;
    w->helpContext = "@(=)106";
    w->requestedColumns = 80;
    w->requestedLines = 16;
    WIN_Show();
    return w;
}

int KEL_MacroWindowUpdate(WinRecord *window) {
    return KEL_ListStack(window);
}

int KEL_MacroWindowEvent(WinRecord *window, int code) {
    const WinMouseCell &mouse = WIN_MouseCell();
    switch (code) {
    case 2: {
        KelStackPick &pick = KEL_StackPick();
        pick.active = true;
        pick.line = mouse.scrolledLine;
        pick.column = mouse.scrolledColumn;
        pick.result = 0;
        WinRecord *previous = WIN_CurrentWindow();
        WIN_SetCurrentWindow(window);
        KEL_ListStack(window);
        WIN_SetCurrentWindow(previous);
        pick.active = false;
        g_debug.macroPickKind = pick.result;
        g_debug.pickedItem = pick.result == 1 ? pick.name : "";
        if (pick.result)
            WIN_SetMark(window, pick.firstColumn, pick.lastColumn, pick.line);
        return pick.result ? 1 : 0;
    }
    case 3:
        if (g_debug.macroPickKind == 1 && !g_debug.pickedItem.empty()) {
            WIN_SetCommandLine("", (g_debug.pickedItem + "=").c_str(), -1);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// ---- toolbar ----

namespace {
void PushEditorText(bool stopped) {
    std::string text, name;
    if (!g_debug.editor.getCurrentText || g_debug.editor.getCurrentText(&text, &name) <= 0)
        return;
    if (text.empty() || text.back() != '\n')
        text += '\n';
    if (stopped)
        KEL_SetSingleStep(true);
    KEL_RunEmbeddedProgram(text.c_str(), text.size(), name.c_str(), 0, "");
    KEL_GetCurrentFrame()->pbreakOff = KEL_GetBreakpointLock(0) ? 1 : 0;
}
} // namespace

void KEL_ToolbarDo() {
    struct Run {
        static void Call(void *) { PushEditorText(false); }
    };
    CBF_CallWithErrorTrap(Run::Call, nullptr);
}

void KEL_ToolbarDebug() {
    struct Run {
        static void Call(void *) { PushEditorText(true); }
    };
    if (!g_debug.editor.getCurrentText)
        return;
    CBF_CallWithErrorTrap(Run::Call, nullptr);
    CBF_ExecuteCommandLine("PLIST");
}

void KEL_ToolbarConfig() {
    CFG_OpenScriptDebugConfig("KELPHORN debug configuration");
}

void KEL_ToolbarEdit() {
    if (!ScriptLoaded())
        return;
    std::string name = KEL_GetScriptName();
    if (name.find(' ') != std::string::npos)
        name = "\"" + name + "\"";
    CBF_ExecuteCommandLine(("WR.WE.PEDIT " + name).c_str());
}

// ---- frame counts ----

int KEL_CountFrames(int mode) {
    int count = 0;
    for (int i = 1; i <= TopIndex(); ++i) {
        const KelStackFrame *frame = FrameAt(i);
        if (frame->encrypted)
            continue;
        const int kind = frame->kind;
        if (mode == 0) {
            count += kind >= KEL_FRAME_SCRIPT && kind <= KEL_FRAME_AUTOLOAD;
        } else if (mode == 1) {
            count += kind >= KEL_FRAME_SCRIPT && kind <= KEL_FRAME_SUBROUTINE;
        } else {
            const bool loopFrame = kind == 9 || kind == 11 || kind == 14 || kind == 16 || kind == 18;
            if (!loopFrame || FrameAt(i - 1)->kind != KEL_FRAME_BLOCK)
                ++count;
        }
    }
    return count;
}

void KEL_SetEditorServices(const KelEditorServices *services) {
    g_debug.editor = services ? *services : KelEditorServices{};
}

void KEL_ResetDebugCommands() {
    g_debug = DebugState{};
    KEL_ResetStackList();
}

QVX_REGISTER_RESET(KEL_ResetDebugCommands, QVX_RESET_SERVICES)
