// Flow-control statements of the script language.
#include "script/commands/flow.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/file/fileargs.h"
#include "host/file/path.h"
#include "script/commands/channels.h"
#include "script/commands/macros.h"
#include "script/commands/pbreakcmds.h"
#include "script/commands/print.h"
#include "script/commands/wait.h"
#include "script/loader.h"
#include "script/pbreak.h"
#include "script/stack.h"
#include "win/message.h"

namespace {

constexpr std::int64_t kMaxCount = 2147483647;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

KelStackFrame &Top() {
    return *KEL_GetCurrentFrame();
}

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

bool ScriptOnStack() {
    return KEL_FrameIndex(KEL_GetCurrentFrame()) > 0;
}

// A line of a running script, as opposed to a line typed or sent by the user.
bool FromScript() {
    return ScriptOnStack() && CBF_GetLineSource() == CBF_SOURCE_STRING;
}

// The nearest script frame (kinds 2 to 4) from the top, or null.
KelStackFrame *ScriptFrame() {
    KelStackFrame *base = KEL_GetBaseFrame();
    for (int i = KEL_FrameIndex(KEL_GetCurrentFrame()); i > 0; --i)
        if (base[i].kind >= KEL_FRAME_SCRIPT && base[i].kind <= KEL_FRAME_AUTOLOAD)
            return &base[i];
    return nullptr;
}

void Resume() {
    if (ScriptOnStack())
        KEL_StartRunning();
}

bool ScanCondition() {
    CBF_ScanExpressionArgument(PAR_TYPE_BOOLEAN);
    const NumBigInt &value = PAR_Result().value.i;
    const unsigned words = value.length ? value.length / 8 : 1;
    for (unsigned i = 0; i < words; ++i)
        if (NUM_BigWord(&value, i) != 0)
            return true;
    return false;
}

// A body may not start at a label or a SUBROUTINE definition.
void CheckNoSubroutineHere() {
    KEL_SkipCommentLine();
    const KelLineRecord *line = Top().currentLine;
    if (line &&
        (line->kind == KEL_LINE_SUBROUTINE || (line->kind != KEL_LINE_END && line->commandOffset > 0)))
        CBF_Error("#kel_nosubhere");
}

KelStackFrame *PushKind(std::int32_t kind) {
    KelStackFrame *frame = KEL_PushFrame(&Top());
    frame->kind = kind;
    return frame;
}

// The first and second word of a line's command, upper-cased.
void LineWords(const KelLineRecord *line, std::string *first, std::string *second) {
    const char *p = KEL_LineCommand(line);
    for (std::string *word : {first, second}) {
        while (IsBlank(*p))
            ++p;
        word->clear();
        while (*p && !IsBlank(*p))
            *word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
    }
}

void ShowTruth(bool truth) {
    WIN_PrintInfoNoArea(truth ? "TRUE" : "FALSE");
}

void CheckNoCommandRepeat() {
    if (CBF_GetRepeatCount() > 0)
        CBF_Error("#CBF_REPEATERROR");
}

CBF_entry flowTable[] = {
    {CBF_TYPECOMMAND, "DO", "DO", "DO", 0, KEL_CmdDo, nullptr, "@(=)kel_do"},
    {CBF_TYPECOMMAND, "RUN", "RUN", "RUN", 1, KEL_CmdDo, nullptr, "@(=)kel_run"},
    {CBF_TYPECOMMAND, "DODECRYPT", "DODECRYPT", "DODECRYPT", 2, KEL_CmdDo, nullptr, "@(=)kel_dodecrypt"},
    {CBF_TYPECOMMAND, "STOP", "STOP", "STOP", 0, KEL_CmdStop, nullptr, "@(=)kel_stop"},
    {CBF_TYPECOMMAND, "CONT", "CONTINUE", "CONTinue", 0, KEL_CmdContinue, nullptr, "@(=)kel_continue"},
    {CBF_TYPECOMMAND, "GOTO", "GOTO", "GOTO", 0, KEL_CmdGoto, nullptr, "@(=)kel_goto"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "GOTONE", "GOTONE", "GOTONE", 1, KEL_CmdGoto, nullptr,
     "@(=)kel_goto"},
    {CBF_TYPECOMMAND, "JUMPTO", "JUMPTO", "JUMPTO", 0, KEL_CmdJumpTo, nullptr, "@(=)kel_jumpto"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "JUMPTONE", "JUMPTONE", "JUMPTONE", 1, KEL_CmdJumpTo, nullptr,
     "@(=)kel_jumpto"},
    {CBF_TYPECOMMAND, "GOSUB", "GOSUB", "GOSUB", 0, KEL_CmdGosub, nullptr, "@(=)kel_gosub"},
    {CBF_TYPECOMMAND, "PRIVATE", "PRIVATE", "PRIVATE", 2, KEL_CmdDeclareMacros, nullptr, "@(=)kel_private"},
    {CBF_TYPECOMMAND, "LOCAL", "LOCAL", "LOCAL", 0, KEL_CmdDeclareMacros, nullptr, "@(=)kel_local"},
    {CBF_TYPECOMMAND, "GLOBAL", "GLOBAL", "GLOBAL", 1, KEL_CmdDeclareMacros, nullptr, "@(=)kel_global"},
    {CBF_TYPECOMMAND, "ENTRY", "ENTRY", "ENTRY", 0, KEL_CmdEntry, nullptr, "@(=)kel_entry"},
    {CBF_TYPECOMMAND, "RETURN", "RETURN", "RETURN", 0, KEL_CmdReturn, nullptr, "@(=)kel_return"},
    {CBF_TYPECOMMAND, "IF", "IF", "IF", 0, KEL_CmdIf, nullptr, "@(=)kel_if"},
    {CBF_TYPECOMMAND, "ELSE", "ELSE", "ELSE", 0, KEL_CmdElse, nullptr, "@(=)kel_else"},
    {CBF_TYPECOMMAND, "RPT", "REPEAT", "RePeaT", 0, KEL_CmdRepeat, nullptr, "@(=)kel_repeat"},
    {CBF_TYPECOMMAND, "WHILE", "WHILE", "WHILE", 0, KEL_CmdWhile, nullptr, "@(=)kel_while"},
    {CBF_TYPECOMMAND, "END", "END", "END", 0, KEL_CmdEnd, nullptr, "@(=)kel_end"},
    {CBF_TYPECOMMAND, "ENDDO", "ENDDO", "ENDDO", 0, KEL_CmdEndDo, nullptr, "@(=)kel_enddo"},
    {CBF_TYPECOMMAND, "PARAMS", "PARAMETERS", "PARAMeterS", 1, KEL_CmdParameters, nullptr,
     "@(=)kel_parameters"},
    {CBF_TYPECOMMAND, "RETURNVALUES", "RETURNVALUES", "RETURNVALUES", 0, KEL_CmdParameters, nullptr,
     "@(=)kel_returnvalues"},
    {CBF_TYPECOMMAND, "SUBROUTINE", "SUBROUTINE", "SUBROUTINE", 0, KEL_CmdSubroutine, nullptr,
     "@(=)kel_subroutine"},
    {CBF_TYPEPRECOMMAND, "PMACRO", "PMACRO", "PMACRO", 0, nullptr, nullptr, "@(=)kel_pmacro."},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "_MACROASSIGN", "_MACROASSIGN", "", 0, KEL_CmdMacroAssign, nullptr,
     "@(=)kel_assign"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *KEL_FlowCommandTable() {
    for (CBF_entry *e = flowTable; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEPRECOMMAND)
            e->next = CBF_TableRef(KEL_PmacroTable());
    KEL_InstallMacroExecutor();
    return flowTable;
}

void KEL_ScanArgumentText(char *destination) {
    CBF_PushStringPrompt("<args>", "");
    const char *p = CBF_CheckInputLeft();
    const std::size_t length = std::strlen(p);
    CBF_SetScanPosition(p + length);
    if (!Executing() || !destination)
        return;
    if (length >= KEL_ARG_TEXT_SIZE)
        CBF_Error("#cbf_linetoolong");
    std::memcpy(destination, p, length + 1);
    KEL_ExpandLine(destination, static_cast<int>(KEL_ARG_TEXT_SIZE));
}

void KEL_StopAllScripts(bool closeWindows) {
    (void)closeWindows; // the script system owns no windows yet
    KEL_EndAllScripts();
    KEL_StopScript();
}

constexpr std::uint32_t kScriptFileType = 3; // "*.kph"

int KEL_CmdDo(std::intptr_t value) {
    char key[260] = {};
    if (value == 2) {
        CBF_ScanExpressionArgument(PAR_TYPE_STRING);
        std::snprintf(key, sizeof key, "%.256s", PAR_Result().value.s);
    }
    KelStackFrame *running = KEL_IsRunning() ? ScriptFrame() : nullptr;
    char file[4200] = {};
    const char *p = CBF_SkipSpaces();
    const bool defaulted = *p == 0 && running && running->fileName;
    if (defaulted)
        std::snprintf(file, sizeof file, "%s", running->fileName);
    else
        CBF_ScanFileNameEx(file, kScriptFileType, "<script>", nullptr, nullptr); // ".kph" when none given
    char args[KEL_ARG_TEXT_SIZE] = {};
    KEL_ScanArgumentText(args);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (value == 1) {
        KEL_StopAllScripts(false);
    } else if (defaulted) {
        KEL_EndScript("");
    } else if (!KEL_IsRunning()) {
        // Typed while no script runs: a stopped instance of the same script is replaced.
        KelStackFrame *base = KEL_GetBaseFrame();
        for (int i = 1; i <= KEL_FrameIndex(KEL_GetCurrentFrame()); ++i) {
            const KelStackFrame &frame = base[i];
            if (frame.kind >= KEL_FRAME_SCRIPT && frame.kind <= KEL_FRAME_AUTOLOAD && frame.fileName &&
                FILE_PathEqual(frame.fileName, file) == 0) {
                while (KEL_FrameIndex(KEL_GetCurrentFrame()) >= i)
                    KEL_PopFrame();
                break;
            }
        }
    }
    static const char *const names[] = {"DO", "RUN", "DODECRYPT"};
    // A script not found under the name given is looked for in the search path.
    KEL_LoadScriptFile(names[value >= 0 && value <= 2 ? value : 0], file, args, !KEL_IsRunning(),
                       value == 2 ? key : nullptr, true, 0);
    return 1;
}

int KEL_CmdStop(std::intptr_t) {
    if (*CBF_SkipSpaces())
        KEL_PrintItems(KEL_PRINT_TARGET_STOP);
    else if (!CBF_EndOfArguments())
        return 1;
    if (Executing())
        KEL_StopScript();
    return 1;
}

int KEL_CmdContinue(std::intptr_t) {
    std::int32_t line = 0;
    char file[KEL_BP_FILE_SIZE] = {};
    const bool lineGiven = KEL_ScanBreakpointLine(&line);
    const bool fileGiven = KEL_ScanBreakpointFile(file);
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    // Continuing to a line: a temporary breakpoint there, gone at the next stop.
    if (fileGiven) {
        KEL_AddBreakpoint(KEL_GetCurrentFrame(), 0x200301, line ? line : 1, file);
    } else if (lineGiven) {
        if (ScriptOnStack())
            KEL_AddBreakpoint(KEL_GetCurrentFrame(), 0x200301, line, KEL_GetScriptName());
        else
            KEL_AddBreakpoint(KEL_GetCurrentFrame(), 0x200101, line, "");
    }
    if (!ScriptOnStack())
        CBF_Error("#kel_notrun");
    if (FromScript()) {
        KelStackFrame *base = KEL_GetBaseFrame();
        const int index = KEL_FrameIndex(KEL_GetCurrentFrame());
        if (index > 1)
            base[index - 1].running = 1;
    }
    // Continuing from a breakpoint runs its line instead of stopping there again.
    KEL_PassBreakpointsOnce(KEL_GetCurrentFrame());
    KEL_SetBreakpointHit(0);
    Resume();
    return 1;
}

int KEL_CmdGoto(std::intptr_t value) {
    const int found = KEL_ScanJumpTarget(false);
    if (!CBF_EndOfArguments() || !Executing() || !found || !ScriptOnStack())
        return 1;
    const KelJumpTarget target = KEL_GetJumpTarget();
    if (!target.frame || !target.line)
        return 1;
    const char *mine = ScriptFrame() ? ScriptFrame()->fileName : Top().fileName;
    if (!mine || !target.frame->fileName || std::strcmp(mine, target.frame->fileName) != 0 ||
        target.line < Top().firstLine || target.line >= Top().firstLine + Top().lineCount)
        CBF_Error("#kel_labnloc");
    const bool user = !FromScript();
    KEL_GotoLine(target.frame, target.line, user ? 0 : 1);
    if (user && value == 0)
        Resume();
    return 1;
}

int KEL_CmdJumpTo(std::intptr_t value) {
    const int found = KEL_ScanJumpTarget(false);
    if (!CBF_EndOfArguments() || !Executing() || !found || !ScriptOnStack())
        return 1;
    const KelJumpTarget target = KEL_GetJumpTarget();
    if (!target.frame || !target.line)
        return 1;
    KEL_JumpToLine(target.frame, target.line);
    if (!FromScript() && value == 0)
        Resume();
    return 1;
}

int KEL_CmdGosub(std::intptr_t) {
    const int found = KEL_ScanJumpTarget(true);
    if (!found)
        CBF_ErrorNeedKeyword();
    const KelJumpTarget target = Executing() ? KEL_GetJumpTarget() : KelJumpTarget{};
    char args[KEL_ARG_TEXT_SIZE] = {};
    KEL_ScanArgumentText(args);
    if (!CBF_EndOfArguments() || !Executing() || !ScriptOnStack() || !target.frame || !target.line)
        return 1;
    const bool user = !FromScript();
    KEL_CallSubroutine(target.frame, target.line, args, user, target.subroutine);
    if (user)
        Resume();
    return 1;
}

int KEL_CmdReturn(std::intptr_t) {
    char text[KEL_ARG_TEXT_SIZE] = {};
    KEL_ScanArgumentText(text);
    if (CBF_EndOfArguments() && Executing() && ScriptOnStack())
        KEL_ReturnToCaller(text);
    return 1;
}

int KEL_CmdEndDo(std::intptr_t) {
    char text[KEL_ARG_TEXT_SIZE] = {};
    KEL_ScanArgumentText(text);
    if (CBF_EndOfArguments() && Executing())
        KEL_EndScript(text);
    return 1;
}

int KEL_CmdEnd(std::intptr_t) {
    if (CBF_EndOfArguments() && Executing()) {
        KEL_StopAllScripts(true);
        // END also closes the channels opened from the command line, and no wait, INKEY or ENTER
        // of a removed script may outlive it.
        KEL_CloseAllChannels();
        KEL_ClearWaitState();
        KEL_SetBreakpointHit(0);
    }
    return 1;
}

int KEL_CmdSubroutine(std::intptr_t) {
    char name[128];
    CBF_ScanStringEx("<name>", name, sizeof name - 1, CBF_SCAN_REQUIRED);
    if (CBF_EndOfArguments() && Executing() && FromScript())
        KEL_SkipStatement();
    return 1;
}

void KEL_ConditionIf(bool truth) {
    if (!ScriptOnStack()) {
        ShowTruth(truth);
        return;
    }
    CheckNoSubroutineHere();
    if (truth) {
        PushKind(KEL_FRAME_IF);
        return;
    }
    KEL_SkipStatement();
    KEL_SkipCommentLine();
    static const char *const elseWord[] = {"ELSE"};
    KelLineRecord *line = Top().currentLine;
    if (!line || !KEL_LineStartsWithWord(line, elseWord, 1))
        return;
    std::string first, second;
    LineWords(line, &first, &second);
    if (second == "IF" || second == "V.IF" || second == "VAR.IF") {
        KEL_AdvanceLine();
        KelStackFrame *frame = PushKind(KEL_FRAME_ELSEIF);
        frame->currentLine = line;
        return;
    }
    KEL_AdvanceLine();
    PushKind(KEL_FRAME_ELSE);
    CheckNoSubroutineHere();
}

int KEL_CmdIf(std::intptr_t) {
    const bool truth = ScanCondition();
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (!FromScript()) {
        ShowTruth(truth);
        return 1;
    }
    KEL_ConditionIf(truth);
    return 1;
}

int KEL_CmdElse(std::intptr_t) {
    const char *p = CBF_SkipSpaces();
    if (*p) {
        if (Executing() && KEL_IsRunning() && Top().kind == KEL_FRAME_ELSEIF_ENTERED) {
            KelLineRecord *after = Top().currentLine;
            KEL_PopFrame();
            Top().currentLine = after;
        }
        CBF_ExecuteCommandWord(CBF_RootCommandTable());
        return 1;
    }
    if (CBF_EndOfArguments() && Executing() && FromScript())
        KEL_SkipStatement();
    return 1;
}

void KEL_ConditionWhile(bool truth) {
    if (!ScriptOnStack()) {
        ShowTruth(truth);
        return;
    }
    KelStackFrame &top = Top();
    if (top.kind == KEL_FRAME_REPEAT_WHILE) {
        if (truth) {
            top.currentLine = KEL_GetBaseFrame()[KEL_FrameIndex(&top) - 1].currentLine;
        } else {
            KelLineRecord *after = top.currentLine;
            KEL_PopFrame();
            Top().currentLine = after;
        }
        return;
    }
    if (!truth) {
        KEL_SkipStatement();
        return;
    }
    PushKind(KEL_FRAME_WHILE);
    CheckNoSubroutineHere();
}

int KEL_CmdWhile(std::intptr_t) {
    CheckNoCommandRepeat();
    const bool truth = ScanCondition();
    if (!CBF_EndOfArguments() || !Executing())
        return 1;
    if (!FromScript()) {
        ShowTruth(truth);
        return 1;
    }
    KEL_ConditionWhile(truth);
    return 1;
}

int KEL_CmdRepeat(std::intptr_t) {
    const char *p = CBF_SkipSpaces();
    std::int64_t count = -1;
    // A count is a number expression; anything else starts the repeated command.
    if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '(' || *p == '-' || *p == '+') {
        CBF_MarkArgumentStart();
        const std::uint32_t type = CBF_ScanExpressionArgument(PAR_TYPE_INTEGERS);
        if (type != PAR_TYPE_EMPTY) {
            const NumBigInt &value = PAR_Result().value.i;
            if (NUM_BigIsNegative(&value))
                CBF_ErrorValueTooSmallAtArgument();
            if (!NUM_BigFitsUnsigned64(&value) ||
                NUM_BigWord(&value, 0) > static_cast<std::uint64_t>(kMaxCount))
                CBF_ErrorValueTooLargeAtArgument();
            count = static_cast<std::int64_t>(NUM_BigWord(&value, 0));
            if (count == 0)
                count = kMaxCount;
        }
    }
    p = CBF_SkipSpaces();
    if (*p) {
        if (Executing()) {
            if (CBF_GetRepeatCount() == 0) {
                CBF_SetRepeatCount(static_cast<int>(count < 0 ? 1 : count));
            } else if (WIN_BreakRequested()) {
                WIN_PrintInterrupted();
                CBF_SetRepeatCount(0);
                CBF_StopParse();
            }
        }
        CBF_ExecuteCommandWord(CBF_RootCommandTable());
        return 1;
    }
    CheckNoCommandRepeat();
    if (!CBF_EndOfArguments() || !Executing() || !FromScript())
        return 1;
    CheckNoSubroutineHere();
    static const char *const loopWords[] = {"WHILE", "V.WHILE", "VAR.WHILE", "REPEAT", "RPT"};
    if (Top().currentLine && KEL_LineStartsWithWord(Top().currentLine, loopWords, 5))
        CBF_Error("#CBF_REPEATERROR");
    KelStackFrame *frame = PushKind(KEL_FRAME_REPEAT);
    frame->repeatCount = static_cast<std::int32_t>(count);
    return 1;
}
