#include "script/stack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cmd/execute.h"
#include "emu/services.h"
#include "host/display.h"
#include "host/error.h"
#include "host/eventlist.h"
#include "host/file/fileobj.h"
#include "host/mainloop.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "hostcmd/services.h"
#include "remote/devevents.h"
#include "remote/services.h"
#include "script/commands/channels.h"
#include "script/commands/wait.h"
#include "script/descfile.h"
#include "script/events.h"
#include "script/loader.h"
#include "script/pbreak.h"
#include "win/displaylist.h"
#include "win/input/area.h"
#include "win/input/events.h"
#include "win/message.h"
#include "win/passes.h"

namespace {
inline constexpr int kPostSlots = 32;
inline constexpr std::size_t kPostRing = 16384;
inline constexpr int kHookInterval = 20;
inline constexpr std::uint32_t kPollGraceUs = 1000;
// Between polls the clock is read only as often as the pace of the recent lines needs to notice
// the next poll time when it comes: a clock read costs about as much as a short line. The cap
// bounds how late a sudden slow line can make the poll.
inline constexpr std::uint32_t kMaxClockSkip = 16;
inline constexpr std::uint32_t kRefreshPeriodMs = 200;

struct PostedSlot {
    std::size_t offset;
    void *argument;
    void (*callback)(int, void *);
};

bool DefaultBreakProbe();
void DefaultExecutor();

struct KelStackState {
    KelStackFrame frames[KEL_STACK_SLOTS];
    int top = 0;
    bool running = false;
    int stepState = 0;
    KelStackFrame *stepTarget = nullptr;
    std::uint32_t changeCounter = 0;
    bool insideRunLoop = false;
    bool stopRequest = false;
    bool returnRequest = false;
    bool fullRefresh = false;
    bool partialRefresh = false;
    int screenUpdateMode = 1;
    int statusRefresh = 0;
    std::uint64_t executed = 0;
    KelLineRecord *executing = nullptr;
    int dialogWait = 0;
    int endState = 0;
    char baseArgs[KEL_ARG_TEXT_SIZE] = {};
    PostedSlot posted[kPostSlots] = {};
    char ring[kPostRing] = {};
    int readIndex = 0;
    int writeIndex = 0;
    std::size_t ringOffset = 0;
    bool areaRequestPosted = false;
    bool (*breakProbe)() = DefaultBreakProbe;
    bool (*errorHook)() = nullptr;
    void (*executor)() = DefaultExecutor;
    std::string errorFile;
    int errorLine = 0;
    // The error being raised has its place recorded already (a load error, an error of the engine
    // itself): the message shows that place rather than the line now executing.
    bool errorPlacePending = false;
    // The engine runs a script line now (commands typed while a script stands are no line of it).
    bool lineRunning = false;
};
KelStackState g_stack;

KelStackFrame &Top() {
    return g_stack.frames[g_stack.top];
}

void CopyLimited(char *destination, const char *text) {
    std::size_t n = text ? std::strlen(text) : 0;
    if (n >= KEL_ARG_TEXT_SIZE)
        n = KEL_ARG_TEXT_SIZE - 1;
    if (n)
        std::memmove(destination, text, n);
    destination[n] = 0;
}

// The break key or the stop button, as the input events have flagged it. Taking the request also
// drops the key events queued behind the break: what was typed ahead belongs to what it stops.
bool DefaultBreakProbe() {
    if (!WIN_BreakRequested())
        return false;
    WIN_PollBreakSimple();
    return true;
}

// The statement text of a line with its continuation parts: each part up to its comment, the
// backslash that continues it dropped.
std::string JoinedLine(KelLineRecord *line, KelLineRecord **last) {
    std::string text;
    KelLineRecord *part = line;
    for (;;) {
        const char *begin = part == line ? KEL_LineCommand(part) : part->text;
        std::string piece = begin;
        if (part->commentOffset >= 0) {
            const std::size_t cut =
                static_cast<std::size_t>(part->commentOffset) - static_cast<std::size_t>(begin - part->text);
            piece.resize(std::min(piece.size(), cut));
        }
        const bool continues = (part->flags & KEL_LF_CONTINUES) && part[1].kind != KEL_LINE_END;
        if (continues) {
            while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
                piece.pop_back();
            if (!piece.empty() && piece.back() == '\\')
                piece.pop_back();
        }
        text += piece;
        if (!continues)
            break;
        ++part;
    }
    *last = part;
    return text;
}

// Without the macro engine a line runs as it stands.
void DefaultExecutor() {
    KelStackFrame &frame = Top();
    KelLineRecord *line = frame.currentLine;
    g_stack.executing = line;
    KelLineRecord *last = line;
    const std::string text = JoinedLine(line, &last);
    frame.currentLine = last + 1;
    CBF_ExecuteCommandLine(text.c_str());
}

bool IsCallLevel(const KelStackFrame &frame) {
    return frame.kind >= KEL_FRAME_SCRIPT && frame.kind <= KEL_FRAME_SUBROUTINE;
}

void ReleaseFrame(KelStackFrame &frame) {
    frame.events = nullptr; // event records live in the frame's pool
    for (KelScopeEntry *entry = frame.scopeChain; entry;) {
        KelScopeEntry *next = entry->next;
        if (entry->release)
            entry->release(entry);
        entry = next;
    }
    frame.scopeChain = nullptr;
    HOST_PoolDestroy(&frame.pool);
}

// Loop and condition frames after a line: see the frame kinds.
void ExamineLoopFrames() {
    for (;;) {
        KelStackFrame &top = Top();
        switch (top.kind) {
        case KEL_FRAME_WHILE:
            top.kind = KEL_FRAME_WHILE_ENTERED;
            return;
        case KEL_FRAME_WHILE_ENTERED:
            KEL_PopFrame();
            --Top().currentLine;
            continue;
        case KEL_FRAME_REPEAT:
            top.kind = KEL_FRAME_REPEAT_ENTERED;
            return;
        case KEL_FRAME_REPEAT_ENTERED: {
            static const char *const whileWords[] = {"WHILE", "V.WHILE", "VAR.WHILE"};
            if (top.repeatCount != -1) {
                if (--top.repeatCount <= 0) {
                    KelLineRecord *after = top.currentLine;
                    KEL_PopFrame();
                    Top().currentLine = after;
                    return;
                }
                KEL_SkipEmptyLines();
                if (KEL_LineStartsWithWord(top.currentLine, whileWords, 3)) {
                    HOST_ErrorText("!!RePeaT <count> followed by WHILE <condition> is deprecated! Use empty "
                                   "block (...) to separate RePeaT from WHILE command");
                    return;
                }
                top.currentLine = g_stack.frames[g_stack.top - 1].currentLine;
                return;
            }
            KEL_SkipEmptyLines();
            if (KEL_LineStartsWithWord(top.currentLine, whileWords, 3))
                top.kind = KEL_FRAME_REPEAT_WHILE;
            else
                top.currentLine = g_stack.frames[g_stack.top - 1].currentLine;
            return;
        }
        case KEL_FRAME_REPEAT_WHILE:
            return;
        case KEL_FRAME_IF:
            top.kind = KEL_FRAME_IF_ENTERED;
            return;
        case KEL_FRAME_IF_ENTERED: {
            static const char *const elseWord[] = {"ELSE"};
            KelLineRecord *after = top.currentLine;
            KEL_PopFrame();
            Top().currentLine = after;
            KEL_SkipEmptyLines();
            while (KEL_LineStartsWithWord(Top().currentLine, elseWord, 1)) {
                KEL_AdvanceLine();
                KEL_SkipStatement();
                KEL_SkipEmptyLines();
            }
            continue;
        }
        case KEL_FRAME_ELSE:
            top.kind = KEL_FRAME_ELSE_ENTERED;
            return;
        case KEL_FRAME_ELSEIF:
            top.kind = KEL_FRAME_ELSEIF_ENTERED;
            return;
        case KEL_FRAME_ELSE_ENTERED:
        case KEL_FRAME_ELSEIF_ENTERED: {
            KelLineRecord *after = top.currentLine;
            KEL_PopFrame();
            Top().currentLine = after;
            continue;
        }
        default:
            return;
        }
    }
}

bool PollDue(std::uint32_t deadlineMs) {
    HOST_PollScreen();
    return g_stack.stopRequest || WIN_BreakRequested() || EMU_TimeReached(deadlineMs) ||
           HOST_EventCount() > 0 || RCL_Pending();
}

void ShowAreaCallback(void *) {
    KEL_ShowAreaLater();
}

void RecordErrorPosition(const char *file, int line) {
    g_stack.errorFile = file ? std::string(file).substr(0, 1298) : std::string();
    g_stack.errorLine = line;
}

// Set while an error with a recorded place unwinds; the message is shown on the way.
struct PendingErrorPlace {
    PendingErrorPlace() { g_stack.errorPlacePending = true; }
    ~PendingErrorPlace() { g_stack.errorPlacePending = false; }
    PendingErrorPlace(const PendingErrorPlace &) = delete;
    PendingErrorPlace &operator=(const PendingErrorPlace &) = delete;
};

// Where a script stopped (program texts that are no file have names in parentheses and no useful
// line).
void ShowErrorPosition() {
    const std::string &file = g_stack.errorFile;
    if (file.empty() || file[0] == '(')
        return;
    char where[1400];
    const int n = std::snprintf(where, sizeof where, "Script stopped at line %d of %s", g_stack.errorLine,
                                file.c_str());
    AREA_WriteErrorLine(0, where,
                        static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof where) - 1)));
}
} // namespace

// ---- stack ----

void KEL_Init() {
    KEL_ResetStack();
}

KelStackFrame *KEL_GetCurrentFrame() {
    return &Top();
}
KelStackFrame *KEL_GetBaseFrame() {
    return &g_stack.frames[0];
}
int KEL_FrameIndex(const KelStackFrame *frame) {
    if (frame < g_stack.frames || frame >= g_stack.frames + KEL_STACK_SLOTS)
        return -1;
    return static_cast<int>(frame - g_stack.frames);
}

KelStackFrame *KEL_PushFrame(const KelStackFrame *templateFrame) {
    if (g_stack.top >= KEL_STACK_SLOTS - 1)
        CBF_Error("#kel_stackov");
    const std::uint32_t mask = Top().eventMask;
    KelStackFrame &frame = g_stack.frames[g_stack.top + 1];
    frame = *templateFrame;
    ++g_stack.top;
    frame.pool = nullptr;
    frame.scopeChain = nullptr;
    frame.events = nullptr;
    frame.macroLock = 0;
    frame.commandContext = nullptr;
    frame.popCallback = nullptr;
    frame.popArgument = nullptr;
    frame.noReturn = 0;
    frame.globalEventTarget = 0;
    frame.errorHandler = 0;
    frame.running = g_stack.running ? 1 : 0;
    frame.eventMask = mask;
    return &frame;
}

void KEL_PopFrame() {
    if (g_stack.top == 0)
        return;
    KelStackFrame &frame = Top();
    void (*callback)(void *) = frame.popCallback;
    void *argument = frame.popArgument;
    const std::int32_t poppedKind = frame.kind;
    ReleaseFrame(frame);
    frame = KelStackFrame{};
    --g_stack.top;
    if (!Top().running) {
        g_stack.running = false;
        g_stack.stepState = 0;
        g_stack.stepTarget = nullptr;
    }
    if (g_stack.stepTarget && KEL_FrameIndex(g_stack.stepTarget) > g_stack.top)
        g_stack.stepTarget = nullptr;
    ++g_stack.changeCounter;
    // The breakpoints point into the popped script's lines; those of the new top take over.
    if (poppedKind >= KEL_FRAME_SCRIPT && poppedKind <= KEL_FRAME_SUBROUTINE)
        KEL_ResolveBreakpoints(&Top());
    if (callback)
        callback(argument);
}

void KEL_ReturnToCaller(const char *returnText) {
    int i = g_stack.top;
    while (i > 0 && g_stack.frames[i].kind > KEL_FRAME_SUBROUTINE)
        --i;
    if (g_stack.frames[i].kind != KEL_FRAME_GOSUB && g_stack.frames[i].kind != KEL_FRAME_SUBROUTINE)
        CBF_Error("#kel_stackun");
    const bool noReturn = g_stack.frames[i].noReturn != 0;
    std::string text = returnText ? returnText : "";
    while (g_stack.top >= i)
        KEL_PopFrame();
    if (!noReturn && g_stack.top > 0 && Top().argText)
        CopyLimited(Top().argText, text.c_str());
}

KelStackFrame *KEL_GetBlockFrame() {
    int i = g_stack.top;
    while (i > 0 && g_stack.frames[i].kind > KEL_FRAME_BLOCK)
        --i;
    return &g_stack.frames[i];
}

KelStackFrame *KEL_GetCallerFrame(int n) {
    if (n < 0)
        return nullptr;
    // The frame reached after passing n call levels: when the call stands inside a block, that
    // block's frame holds the live current line, not the script frame below it.
    for (int i = g_stack.top; i > 0; --i) {
        KelStackFrame &frame = g_stack.frames[i];
        if (frame.encrypted)
            return nullptr;
        if (n == 0)
            return &frame;
        if (IsCallLevel(frame))
            --n;
    }
    return nullptr;
}

int KEL_CountScriptLevels() {
    int count = 0;
    for (int i = 1; i <= g_stack.top; ++i) {
        const int kind = g_stack.frames[i].kind;
        if (kind >= KEL_FRAME_SCRIPT && kind <= KEL_FRAME_AUTOLOAD && !g_stack.frames[i - 1].encrypted)
            ++count;
    }
    return count;
}

KelStackFrame *KEL_RepeatCurrentLine() {
    if (!g_stack.running || g_stack.top == 0 || !Top().currentLine)
        return nullptr;
    --Top().currentLine;
    return &Top();
}

void KEL_WaitOnCurrentLine(bool force) {
    if (g_stack.top > 0 && Top().currentLine)
        --Top().currentLine;
    if (force)
        g_stack.fullRefresh = true;
}

void KEL_RewindToExecutingLine() {
    if (g_stack.running && g_stack.top > 0 && g_stack.executing)
        Top().currentLine = g_stack.executing;
}

const char *KEL_GetScriptName() {
    const char *name = Top().fileName;
    return name ? name : "";
}
const char *KEL_GetScriptDirectory() {
    const char *directory = Top().directory;
    return directory ? directory : "";
}

void KEL_SetCurrentParameters(const char *text) {
    if (g_stack.top > 0 && Top().argText)
        CopyLimited(Top().argText, text);
}

void KEL_SetFrameParameters(KelStackFrame *frame, const char *text) {
    if (!frame->pool)
        frame->pool = HOST_PoolCreateOrFail(16 * 1024, 0);
    const std::size_t length = text ? std::strlen(text) : 0;
    frame->argText = static_cast<char *>(
        HOST_PoolAlloc(&frame->pool, (KEL_ARG_TEXT_SIZE + length + 8) & ~static_cast<std::size_t>(7)));
    if (!frame->argText)
        HOST_ReportOutOfMemory();
    char *copy = frame->argText + KEL_ARG_TEXT_SIZE;
    if (length) {
        std::memcpy(copy, text, length + 1);
        CopyLimited(frame->argText, text);
        frame->passedArgs = copy;
    } else {
        frame->argText[0] = 0;
        copy[0] = 0;
        frame->passedArgs = copy;
    }
}

// ---- global state ----

bool KEL_IsRunning() {
    return g_stack.running;
}
void KEL_SetRunning(bool running) {
    g_stack.running = running;
}
int KEL_GetStepState() {
    return g_stack.stepState;
}
KelStackFrame *KEL_GetStepTarget() {
    return g_stack.stepTarget;
}
std::uint32_t KEL_GetChangeCounter() {
    return g_stack.changeCounter;
}
void KEL_IncrementChangeCounter() {
    ++g_stack.changeCounter;
}
bool KEL_InsideRunLoop() {
    return g_stack.insideRunLoop;
}
void KEL_RequestFullRefresh() {
    g_stack.fullRefresh = true;
}
void KEL_RequestPartialRefresh() {
    g_stack.partialRefresh = true;
}
void KEL_SetScreenUpdateMode(int mode) {
    g_stack.screenUpdateMode = mode;
}
int KEL_GetScreenUpdateMode() {
    return g_stack.screenUpdateMode;
}
void KEL_SetStatusRefresh(int value) {
    g_stack.statusRefresh = value;
}
std::uint64_t KEL_GetExecutedLineCount() {
    return g_stack.executed;
}
KelLineRecord *KEL_GetExecutingLine() {
    return g_stack.executing;
}
void KEL_SetExecutingLine(KelLineRecord *line) {
    g_stack.executing = line;
}
int KEL_GetDialogWait() {
    return g_stack.dialogWait;
}
void KEL_ClearDialogWait() {
    g_stack.dialogWait = 0;
}
int KEL_GetScriptEndState() {
    return g_stack.endState;
}
void KEL_SetScriptEndState(int state) {
    g_stack.endState = state;
}

// ---- running and stopping ----

void KEL_RunScript() {
    struct InsideFlag {
        InsideFlag() { g_stack.insideRunLoop = true; }
        ~InsideFlag() {
            g_stack.stopRequest = false;
            g_stack.insideRunLoop = false;
        }
    } inside;
    g_stack.returnRequest = false;
    g_stack.endState = 0;
    WIN_SetBusyState();
    std::uint32_t refreshDeadline = EMU_TimeNowMs();
    g_stack.fullRefresh = g_stack.partialRefresh = false;
    int hookCountdown = kHookInterval;
    std::uint32_t graceStart = 0, nextPoll = 0;
    if (!Top().firstLine) {
        KEL_EndScript("");
        KEL_StopScript();
        return;
    }
    std::uint32_t lastRead = 0, passesSinceRead = 0, clockSkip = 0;
    auto nonZero = [](std::uint32_t t) { return t ? t : 1u; };
    while (g_stack.running) {
        bool poll = false;
        const bool clockSkipped = nextPoll != 0 && clockSkip > 0;
        if (clockSkipped) {
            --clockSkip;
            ++passesSinceRead;
        } else if (const std::uint32_t now = static_cast<std::uint32_t>(HOST_GetTimeMicroseconds());
                   nextPoll != 0 && static_cast<std::int32_t>(now - nextPoll) < 0) {
            // Half the passes the recent pace fits before the poll time, at a microsecond a pass
            // at the least.
            const std::uint64_t perPass =
                std::max<std::uint64_t>(1, (now - lastRead) / (std::uint64_t{passesSinceRead} + 1));
            clockSkip = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(kMaxClockSkip, (nextPoll - now) / (2 * perPass)));
            lastRead = now;
            passesSinceRead = 0;
        } else {
            lastRead = now;
            passesSinceRead = 0;
            clockSkip = 0;
            poll = PollDue(refreshDeadline);
            if (poll) {
                graceStart = nextPoll = 0;
            } else if (graceStart == 0) {
                graceStart = nonZero(now + kPollGraceUs);
            } else if (static_cast<std::int32_t>(now - graceStart) >= 0) {
                nextPoll = nonZero(now + kPollGraceUs);
            }
        }
        bool refreshDue = false;
        if (g_stack.statusRefresh || poll) {
            const std::uint32_t nowMs = EMU_TimeNowMs();
            refreshDeadline = nowMs + kRefreshPeriodMs;
            WIN_RefreshStatusLine(poll ? 0 : g_stack.statusRefresh);
            WIN_KeepLinkAlive(nowMs);
            g_stack.statusRefresh = 0;
            refreshDue = true;
            const bool broken = g_stack.breakProbe && g_stack.breakProbe();
            if (broken || g_stack.stopRequest) {
                WIN_DropKeyEvents();
                WIN_ResendCommandLine();
                if (KEL_SignalStopEvent())
                    break;
                g_stack.stopRequest = false;
                continue;
            }
            RCL_FetchRequests();
            WIN_ProcessInputWhileBusy();
            hookCountdown = 0;
        }
        KEL_RunPostedCommands();
        if (!g_stack.running)
            break;
        // Restarted on the passes that read the clock: between them it would read the clock once
        // more per line only to move the deadlines by less than the poll grace.
        if (!clockSkipped)
            WIN_StartRefreshTimer();
        if (--hookCountdown < 0) {
            WIN_RunEventHooks();
            hookCountdown = kHookInterval;
        }
        if (const std::uint32_t due = KEL_GetTimeDeadline(); due && EMU_TimeReached(due))
            KEL_SignalEventNoArgs("TIME");
        if (KEL_CheckBreakpoint(&Top())) {
            KEL_SetBreakpointHit(1);
            break;
        }
        KelStackFrame &top = Top();
        KelLineRecord *line = top.currentLine;
        bool commandLine = false;
        bool skipChecks = false;
        switch (line ? line->kind : std::uint32_t{KEL_LINE_END}) {
        case KEL_LINE_END:
            KEL_EndScript("");
            break;
        case KEL_LINE_COMMAND:
            commandLine = true;
            KEL_ExecuteCurrentLine();
            ++g_stack.executed;
            break;
        case KEL_LINE_EMPTY:
            KEL_AdvanceLine();
            skipChecks = true;
            break;
        case KEL_LINE_OPEN: {
            KEL_AdvanceLine();
            KelStackFrame *block = KEL_PushFrame(&top);
            block->kind = KEL_FRAME_BLOCK;
            block->commandContext = CBF_GetCurrentDevice();
            ++g_stack.executed;
            break;
        }
        case KEL_LINE_CLOSE: {
            g_stack.executing = line;
            KEL_AdvanceLine();
            if (top.kind != KEL_FRAME_BLOCK)
                KEL_RaiseScriptError("#kel_nest");
            if (top.commandContext && top.commandContext != CBF_GetCurrentDevice())
                CBF_SelectCommandLine(top.commandContext);
            KelLineRecord *after = top.currentLine;
            KEL_PopFrame();
            Top().currentLine = after;
            ++g_stack.executed;
            if (Top().kind == KEL_FRAME_SUBROUTINE)
                KEL_ReturnToCaller("");
            break;
        }
        case KEL_LINE_SUBROUTINE:
            KEL_SkipStatement();
            break;
        default:
            KEL_AdvanceLine();
            break;
        }
        if (!skipChecks) {
            if (COM_GetExitState() >= 10)
                break;
            if (g_stack.running && g_stack.stepState) {
                const int targetIndex = KEL_FrameIndex(g_stack.stepTarget);
                const bool goOn = g_stack.stepTarget && g_stack.top > targetIndex &&
                                  (g_stack.top > targetIndex + 1 || IsCallLevel(Top()));
                if (!goOn) {
                    KEL_SkipEmptyLines();
                    g_stack.stepState = 0;
                    g_stack.stepTarget = nullptr;
                    KEL_StopScript();
                }
            }
        }
        ExamineLoopFrames();
        if (g_stack.fullRefresh || g_stack.screenUpdateMode > 1)
            HOST_ForceUpdate(1);
        else if (g_stack.partialRefresh || (commandLine && refreshDue))
            HOST_UpdateScreenIdle();
        g_stack.fullRefresh = g_stack.partialRefresh = false;
        HOST_TempFreeAll();
        FILE_CloseTurnFiles();
        // A stop request goes first: the next pass handles it, which a return would lose.
        if (g_stack.returnRequest && g_stack.running && !g_stack.stopRequest) {
            g_stack.returnRequest = false;
            return;
        }
        g_stack.returnRequest = false;
    }
    KEL_StopScript();
}

void KEL_StartRunning() {
    ++g_stack.changeCounter;
    if (g_stack.top == 0)
        return;
    if (!g_stack.running)
        HOST_BroadcastDeviceEvent(HOST_DEVICE_EVENT_SCRIPT_STARTS);
    g_stack.dialogWait = 0;
    g_stack.running = true;
    Top().running = 1;
    if (g_stack.insideRunLoop)
        g_stack.stopRequest = false;
}

void KEL_StartRunMode(int mode) {
    if (g_stack.top == 0)
        CBF_Error("#kel_notrun");
    if (Top().encrypted && !KEL_GetBreakpointLock(2)) {
        if (mode == 0) {
            g_stack.stepTarget = nullptr;
            return;
        }
        g_stack.stepState = 3;
        int i = g_stack.top;
        while (i > 0 && g_stack.frames[i].kind >= KEL_FRAME_SCRIPT && g_stack.frames[i].encrypted)
            --i;
        g_stack.stepTarget = &g_stack.frames[i];
    } else {
        g_stack.stepState = mode;
        if (mode == 0) {
            g_stack.stepTarget = nullptr;
            return;
        }
        if (mode == 1) {
            g_stack.stepTarget = nullptr;
        } else if (mode == 2) {
            g_stack.stepTarget = &Top();
        } else {
            int i = g_stack.top;
            while (i > 0 && g_stack.frames[i].kind >= KEL_FRAME_BLOCK)
                --i;
            g_stack.stepTarget = &g_stack.frames[i > 0 ? i - 1 : 0];
        }
    }
    KEL_PassBreakpointsOnce(&Top());
    KEL_StartRunning();
}

void KEL_StopScript() {
    if (g_stack.running)
        WIN_NoteScriptStopped();
    g_stack.running = false;
    if (Top().running)
        ++g_stack.changeCounter;
    Top().running = 0;
}

void KEL_StopScriptForStep() {
    const bool wasRunning = g_stack.running;
    const bool stepping = g_stack.stepState == 1 || (g_stack.stepState == 2 && g_stack.stepTarget == &Top());
    KEL_StopScript();
    g_stack.dialogWait = wasRunning && !stepping ? 1 : 0;
}

bool KEL_HandleScriptError() {
    if (g_stack.executing && g_stack.top > 0)
        RecordErrorPosition(Top().fileName, KEL_LineNumber(&Top(), g_stack.executing));
    if (g_stack.errorHook && g_stack.errorHook())
        return false;
    if (HOST_MessageQueueExists() && !g_stack.areaRequestPosted) {
        if (HOST_PostCallback(ShowAreaCallback, nullptr) == 0)
            g_stack.areaRequestPosted = true;
    }
    if (g_stack.running)
        g_stack.endState = 1;
    if (g_stack.executing && g_stack.top > 0)
        ShowErrorPosition();
    KEL_StopScript();
    return true;
}

void KEL_RequestStop() {
    if (g_stack.insideRunLoop)
        g_stack.stopRequest = true;
}

void KEL_ReturnToMainLoop() {
    if (g_stack.insideRunLoop)
        g_stack.returnRequest = true;
}

void KEL_SetSingleStep(bool flag) {
    g_stack.stepTarget = nullptr;
    g_stack.stepState = flag ? 1 : 0;
}

void KEL_SetStepMode(int state, KelStackFrame *target) {
    g_stack.stepState = state;
    g_stack.stepTarget = target;
}

void KEL_RunTight() {
    if (!Top().firstLine) {
        KEL_EndScript("");
        return;
    }
    while (g_stack.running) {
        KelLineRecord *line = Top().currentLine;
        if (!line || line->kind == KEL_LINE_END) {
            KEL_EndScript("");
            return;
        }
        if (line->kind != KEL_LINE_COMMAND || std::strncmp(KEL_LineCommand(line), "IF ", 3) == 0) {
            KEL_AdvanceLine();
            continue;
        }
        KEL_ExecuteCurrentLine();
    }
    KEL_StopScript();
}

void KEL_EndScript(const char *returnText) {
    std::string text = returnText ? returnText : "";
    while (g_stack.top > 0 && Top().kind > KEL_FRAME_AUTOLOAD)
        KEL_PopFrame();
    if (g_stack.top > 0 && Top().kind >= KEL_FRAME_SCRIPT) {
        const bool noReturn = Top().noReturn != 0;
        KEL_PopFrame();
        if (g_stack.top == 0)
            CopyLimited(g_stack.baseArgs, text.c_str());
        else if (!noReturn && Top().argText)
            CopyLimited(Top().argText, text.c_str());
    } else if (g_stack.top == 0) {
        CopyLimited(g_stack.baseArgs, text.c_str());
    }
    if (g_stack.top == 0) {
        g_stack.running = false;
        g_stack.stepState = 0;
        g_stack.stepTarget = nullptr;
        KEL_CloseScriptChannels(); // the outermost script ended: its files must not stay open
    }
}

void KEL_EndAllScripts() {
    while (g_stack.top > 0)
        KEL_PopFrame();
    g_stack.running = false;
    g_stack.stepState = 0;
    g_stack.stepTarget = nullptr;
}

// ---- posted commands ----

int KEL_PostCommand(const KelPostRequest &request) {
    const std::size_t length = (request.text ? std::strlen(request.text) : 0) + 1;
    if (length > kPostRing)
        return -1;
    const int pending = (g_stack.writeIndex - g_stack.readIndex + kPostSlots) % kPostSlots;
    if (pending >= kPostSlots - 1)
        return -3;
    std::size_t offset = g_stack.ringOffset;
    if (offset + length > kPostRing)
        offset = 0;
    if (pending > 0) {
        // The oldest pending text must stay intact.
        const std::size_t oldest = g_stack.posted[g_stack.readIndex].offset;
        const std::size_t oldestEnd = oldest + std::strlen(g_stack.ring + oldest) + 1;
        const bool overlaps = offset < oldestEnd && oldest < offset + length;
        if (overlaps)
            return -2;
    }
    std::memcpy(g_stack.ring + offset, request.text ? request.text : "", length);
    g_stack.posted[g_stack.writeIndex] = {offset, request.argument, request.callback};
    g_stack.writeIndex = (g_stack.writeIndex + 1) % kPostSlots;
    g_stack.ringOffset = offset + length;
    return 0;
}

int KEL_PostedCommandCount() {
    return (g_stack.writeIndex - g_stack.readIndex + kPostSlots) % kPostSlots;
}

void KEL_RunPostedCommands() {
    while (g_stack.readIndex != g_stack.writeIndex) {
        const PostedSlot slot = g_stack.posted[g_stack.readIndex];
        // The text is copied out, so that a command posted while this one runs may reuse the ring.
        std::string text = g_stack.ring + slot.offset;
        g_stack.readIndex = (g_stack.readIndex + 1) % kPostSlots;
        if (slot.callback)
            slot.callback(1, slot.argument);
        CBF_ExecuteCommandLine(text.c_str());
        if (slot.callback)
            slot.callback(0, slot.argument);
    }
}

// ---- services ----

void KEL_KeyHook(int key) {
    KEL_InkeyKeyArrived(key);
}

void KEL_ShowAreaLater() {
    g_stack.areaRequestPosted = false;
    AREA_ShowWindow(0);
}

void KEL_SetBreakProbe(bool (*probe)()) {
    g_stack.breakProbe = probe ? probe : DefaultBreakProbe;
}

bool KEL_SignalStopEvent() {
    // An ON STOP handler takes the break and the script goes on in it.
    if (KEL_SignalEventNoArgs("STOP"))
        return false;
    KEL_StopScript();
    return true;
}

void KEL_SetErrorEventHook(bool (*hook)()) {
    g_stack.errorHook = hook;
}

void KEL_SetLineExecutor(void (*executor)()) {
    g_stack.executor = executor ? executor : DefaultExecutor;
}

void KEL_ExecuteCurrentLine() {
    struct LineRunning {
        bool saved = g_stack.lineRunning;
        LineRunning() { g_stack.lineRunning = true; }
        ~LineRunning() { g_stack.lineRunning = saved; }
    } running;
    g_stack.executor();
}

// ---- script functions ----

namespace {
// Word n of the text (quoted words without quotes); false past the last word.
bool ArgWord(const char *text, int n, std::string *out, int *count) {
    int index = 0;
    const char *p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        std::string word;
        if (*p == '"') {
            for (++p; *p; ++p) {
                if (*p == '"') {
                    if (p[1] == '"') {
                        word += '"';
                        ++p;
                        continue;
                    }
                    ++p;
                    break;
                }
                word += *p;
            }
        } else {
            while (*p && *p != ' ' && *p != '\t')
                word += *p++;
        }
        if (index == n && out) {
            *out = std::move(word);
            return true;
        }
        ++index;
    }
    if (count)
        *count = index;
    return false;
}
} // namespace

int KEL_FuncArg(int n, char *out, std::size_t size) {
    std::string word;
    if (n < 0 || n > 99 || !ArgWord(Top().argText, n, &word, nullptr))
        word.clear();
    if (size == 0)
        return 0;
    const std::size_t length = std::min(word.size(), size - 1);
    std::memcpy(out, word.data(), length);
    out[length] = 0;
    return static_cast<int>(length);
}

int KEL_FuncArgSize() {
    int count = 0;
    ArgWord(Top().argText, -1, nullptr, &count);
    return count;
}

bool KEL_FuncIsNotification() {
    return KEL_DescNotification();
}

const char *KEL_LastErrorFile() {
    return g_stack.errorFile.c_str();
}
int KEL_LastErrorLine() {
    return g_stack.errorLine;
}

void KEL_RaiseErrorAtLine(const char *messageId, int lineNumber) {
    std::string file = Top().fileName ? Top().fileName : "";
    RecordErrorPosition(file.c_str(), lineNumber);
    const PendingErrorPlace pending;
    // The half-loaded frame goes before the error unwinds.
    if (g_stack.top > 0) {
        const bool wasRunning = g_stack.running;
        KEL_EndScript("");
        if (wasRunning && g_stack.top > 0 && Top().running)
            g_stack.running = true;
    }
    CBF_Error(messageId, {file.substr(0, 511), std::to_string(lineNumber)});
}

void KEL_RaiseScriptError(const char *messageId) {
    std::string file = KEL_GetScriptName();
    const int line = KEL_LineNumber(&Top(), g_stack.executing);
    RecordErrorPosition(file.c_str(), line);
    if (g_stack.running)
        KEL_HandleScriptError();
    const PendingErrorPlace pending;
    CBF_Error(messageId, {file.substr(0, 511), std::to_string(line)});
}

bool KEL_ErrorPlace(std::string &file, int &line) {
    if (g_stack.errorPlacePending) {
        file = g_stack.errorFile;
        line = g_stack.errorLine;
    } else if (g_stack.lineRunning && g_stack.executing && g_stack.top > 0) {
        file = Top().fileName ? Top().fileName : "";
        line = KEL_LineNumber(&Top(), g_stack.executing);
    } else {
        return false;
    }
    // Program texts that are no file have names in parentheses and no useful line.
    return !file.empty() && file[0] != '(';
}

void KEL_ResetStack() {
    while (g_stack.top > 0) {
        ReleaseFrame(Top());
        Top() = KelStackFrame{};
        --g_stack.top;
    }
    ReleaseFrame(g_stack.frames[0]);
    g_stack.~KelStackState();
    new (&g_stack) KelStackState();
    KelStackFrame &base = g_stack.frames[0];
    base = KelStackFrame{};
    base.kind = KEL_FRAME_BASE;
    base.fileName = "";
    base.directory = nullptr;
    base.argText = g_stack.baseArgs;
    base.passedArgs = "";
    base.noReturn = 1;
    KEL_ResetLoader();
    KEL_ResetDescriptionFiles();
    KEL_ResetBreakpointState();
}

QVX_REGISTER_RESET(KEL_ResetStack, QVX_RESET_SERVICES)
