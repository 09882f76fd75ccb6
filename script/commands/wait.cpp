#include "script/commands/wait.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "host/display.h"
#include "host/file/fileobj.h"
#include "host/loophooks.h"
#include "host/mainloop.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "remote/devevents.h"
#include "script/commands/macros.h"
#include "script/commands/runtime.h"
#include "script/functions/conventions.h"
#include "script/stack.h"
#include "win/displaylist.h"
#include "win/input/area.h"
#include "win/message.h"

namespace {

constexpr std::int64_t kUnitsPerMs = 12800000;
constexpr std::int64_t kUnitsPerUs = 12800;
constexpr std::int64_t kMaxWaitUnits = 27487790668800000LL;
constexpr std::int64_t kMaxWaitSeconds = 2147483647000000LL;

struct WaitState {
    std::uint64_t deadline = 0; // 0 none, 1 unlimited, else on the clock below
    bool micro = false;
    std::uint32_t runTime = 0; // bit 0: measured on the target's run-time counter
    std::uint64_t runTimeDeadline = 0;
    bool timedOut = false;
    // The script line the wait belongs to, so that a wait left behind by a stopped script does
    // not carry over to the next one.
    const void *line = nullptr;
    std::uint64_t lineCount = 0;
    int inkeyState = 0; // 0 idle, 1 waiting, 2 a key arrived
    int inkeyKey = 0;
    bool enterPending = false; // the AREA's input line belongs to ENTER
    bool enterDone = false;
    char enterText[257] = {};
    void (*areaInputMode)(int area, bool on, bool enter) = nullptr;
    int timeoutDepth = 0; // commands run by TIMEOUT wait in place, bounded by its deadline
};
WaitState g_wait;

bool InScript() {
    return g_wait.timeoutDepth == 0 && KEL_IsRunning() && KEL_InsideRunLoop() &&
           KEL_GetExecutingLine() != nullptr;
}

// The wait of the current command.
struct WaitRequest {
    bool hasCondition = false;
    bool condition = false;
    bool hasTime = false;
    std::uint64_t amount = 0; // microseconds or milliseconds
    bool micro = false;
    std::int64_t units = 0; // time units (for /RunTime)
    const char *conditionText = nullptr;
};

void SetWaitFromUnits(WaitRequest &w, std::int64_t units) {
    w.hasTime = true;
    w.units = units;
    if (units / kUnitsPerUs < 1000000000)
        w.micro = true, w.amount = static_cast<std::uint64_t>(units / kUnitsPerUs);
    else
        w.micro = false, w.amount = static_cast<std::uint64_t>(units / kUnitsPerMs);
    if (w.amount == 0)
        w.amount = 1;
}

void ReadTimeArgument(WaitRequest &w, std::uint32_t type, const char *start) {
    const ParResult &r = PAR_Result();
    if (type == PAR_TYPE_TIME) {
        const std::int64_t units = r.value.t.time;
        if (units < 0) {
            CBF_SetScanPosition(start);
            CBF_Error("##cbf_valtoosmall");
        }
        if (units > kMaxWaitUnits) {
            CBF_SetScanPosition(start);
            CBF_Error("##cbf_valtoolarge");
        }
        SetWaitFromUnits(w, units);
    } else if (type & PAR_TYPE_INTEGERS) {
        const bool negative = NUM_BigIsNegative(&r.value.i);
        const std::int64_t seconds = static_cast<std::int64_t>(NUM_BigWord(&r.value.i, 0));
        if (negative || seconds < 0) {
            CBF_SetScanPosition(start);
            CBF_Error("##cbf_valtoosmall");
        }
        if (!NUM_BigFitsSigned64(&r.value.i) || seconds > kMaxWaitSeconds) {
            CBF_SetScanPosition(start);
            CBF_Error("##cbf_valtoolarge");
        }
        w.hasTime = true;
        w.units = seconds > INT64_MAX / (kUnitsPerMs * 1000) ? INT64_MAX : seconds * kUnitsPerMs * 1000;
        if (seconds < 1000)
            w.micro = true, w.amount = static_cast<std::uint64_t>(seconds) * 1000000;
        else
            w.micro = false, w.amount = static_cast<std::uint64_t>(seconds) * 1000;
        if (w.amount == 0)
            w.amount = 1;
    }
}

int SetRunTimeOption(std::intptr_t value) {
    g_wait.runTime |= static_cast<std::uint32_t>(value) & 1;
    return 1;
}

CBF_entry waitOptions[] = {
    {CBF_TYPECOMMAND, "RT", "RUNTIME", "RunTime", 1, KEL_SetRunTimeWait, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// Reads the arguments of WAIT (screen: SCREEN.WAIT).
WaitRequest ScanWait(bool screen) {
    if (CBF_GetRepeatCount() > 1)
        CBF_Error("#CBF_REPEATERROR");
    WaitRequest w;
    const char *start = CBF_SkipSpaces();
    std::uint32_t types = PAR_TYPE_BOOLEAN | PAR_TYPE_TIME | PAR_TYPE_INTEGER;
    if (screen)
        types |= PAR_TYPE_EMPTY;
    const bool empty = *start == 0 || *start == '/';
    if (!(screen && empty)) {
        w.conditionText = start;
        const std::uint32_t type = CBF_ScanExpressionArgumentPrompt(types, "<condition>|<time>");
        if (type == PAR_TYPE_BOOLEAN) {
            w.hasCondition = true;
            w.condition = NUM_BigWord(&PAR_Result().value.i, 0) != 0;
            const char *second = CBF_SkipSpaces();
            if (*second && *second != '/') {
                const std::uint32_t t = CBF_ScanExpressionArgumentPrompt(
                    PAR_TYPE_TIME | PAR_TYPE_INTEGER | PAR_TYPE_EMPTY, "<time>");
                ReadTimeArgument(w, t, second);
            }
        } else {
            w.conditionText = nullptr;
            ReadTimeArgument(w, type, start);
        }
    }
    if (!screen) {
        g_wait.runTime = 0;
        CBF_ScanOptions(waitOptions);
    }
    return w;
}

std::uint64_t NowOn(bool micro) {
    const std::uint64_t us = HOST_GetTimeMicroseconds();
    return micro ? us : us / 1000;
}

bool Passed(std::uint64_t deadline, bool micro, bool runTime) {
    if (runTime)
        return RUN_TargetRunTime() >= g_wait.runTimeDeadline;
    return NowOn(micro) >= deadline;
}

// One execution of a wait inside a running script: true when the wait is over.
bool ScriptWaitStep(const WaitRequest &w, bool screen) {
    const void *line = KEL_GetExecutingLine();
    const std::uint64_t count = KEL_GetExecutedLineCount();
    if (g_wait.deadline != 0 && (g_wait.line != line || count != g_wait.lineCount + 1))
        g_wait.deadline = 0;
    g_wait.line = line;
    g_wait.lineCount = count;
    const bool runTime = !screen && (g_wait.runTime & 1);
    if (g_wait.deadline == 0) {
        if (!w.hasTime) {
            g_wait.deadline = 1;
        } else {
            g_wait.micro = w.micro;
            g_wait.deadline = std::max<std::uint64_t>(NowOn(w.micro) + w.amount, 2);
            if (runTime)
                g_wait.runTimeDeadline = RUN_TargetRunTime() + static_cast<std::uint64_t>(w.units);
        }
    }
    if (w.hasCondition && w.condition) {
        g_wait.deadline = 0;
        return true;
    }
    if (g_wait.deadline != 1 && Passed(g_wait.deadline, g_wait.micro, runTime)) {
        g_wait.timedOut = true;
        g_wait.deadline = 0;
        return true;
    }
    if (!w.hasCondition && g_wait.deadline != 1 && !runTime) {
        const std::uint64_t now = NowOn(g_wait.micro);
        const std::uint64_t remaining = g_wait.deadline > now ? g_wait.deadline - now : 0;
        const std::uint64_t remainingMs = g_wait.micro ? remaining / 1000 : remaining;
        if (remainingMs > 40)
            KEL_SetStatusRefresh(static_cast<int>(std::min<std::uint64_t>(remainingMs - 20, 100)));
    }
    if (screen)
        KEL_RequestPartialRefresh();
    KEL_RewindToExecutingLine();
    // The line runs again in the next turn of the main loop: what the script waits for (a target
    // that stops, a window that changes) comes from the work of that turn. A short pause keeps a
    // long wait from spinning.
    KEL_ReturnToMainLoop();
    HOST_BroadcastDeviceEvent(HOST_DEVICE_EVENT_SCRIPT_WAITS);
    HOST_SleepMilliseconds(0);
    return false;
}

// A wait typed by the user: waits here, keeping the screen alive.
void TypedWait(WaitRequest w, bool screen) {
    const bool runTime = !screen && (g_wait.runTime & 1);
    const bool micro = w.micro;
    const std::uint64_t deadline = w.hasTime ? NowOn(micro) + w.amount : 0;
    const std::uint64_t runTimeDeadline = RUN_TargetRunTime() + static_cast<std::uint64_t>(w.units);
    const char *conditionAt = w.conditionText;
    HOST_BroadcastDeviceEvent(HOST_DEVICE_EVENT_SCRIPT_WAITS);
    for (;;) {
        if (w.hasCondition && w.condition)
            return;
        if (w.hasTime) {
            const bool over = runTime ? RUN_TargetRunTime() >= runTimeDeadline : NowOn(micro) >= deadline;
            if (over) {
                g_wait.timedOut = true;
                return;
            }
        }
        if (WIN_PollBreak()) {
            // The deadline of TIMEOUT ends the wait as timed out; the break key interrupts it.
            if (WIN_TimedOut()) {
                g_wait.timedOut = true;
                return;
            }
            WIN_PrintInterrupted();
            WIN_ThrowError(nullptr);
        }
        // The main loop does not turn while this command runs: its per-turn work (the target
        // state poll among it) runs here, or a condition on the target's state never changes.
        HOST_RunTurnHooks();
        HOST_UpdateScreenIdle();
        HOST_TempFreeAll();
        FILE_CloseTurnFiles();
        if (w.hasCondition && conditionAt) {
            const char *after = CBF_GetScanPosition();
            CBF_SetScanPosition(conditionAt);
            CBF_ScanExpressionArgument(PAR_TYPE_BOOLEAN | CBF_EXPR_NO_PROMPT);
            w.condition = NUM_BigWord(&PAR_Result().value.i, 0) != 0;
            CBF_SetScanPosition(after);
            if (w.condition)
                return;
        }
        HOST_SleepMilliseconds(0);
    }
}

CBF_entry screenTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "SCREEN0", "SCREEN0", "", 0, KEL_CmdScreenDisplay, nullptr,
     "@(=)kel_screen"},
    {CBF_TYPECOMMAND, "DISPLAY", "DISPLAY", "display", 0, KEL_CmdScreenDisplay, nullptr, "@(=)kel_screen"},
    {CBF_TYPECOMMAND, "WAIT", "WAIT", "WAIT", 1, KEL_CmdWait, nullptr, "@(=)kel_screen_wait"},
    {CBF_TYPECOMMAND, "OFF", "OFF", "OFF", 0, KEL_CmdScreenMode, nullptr, "@(=)kel_screen"},
    {CBF_TYPECOMMAND, "ON", "ON", "ON", 1, KEL_CmdScreenMode, nullptr, "@(=)kel_screen"},
    {CBF_TYPECOMMAND, "AL", "ALWAYS", "ALways", 2, KEL_CmdScreenMode, nullptr, "@(=)kel_screen"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPECOMMAND, "WAIT", "WAIT", "WAIT", 0, KEL_CmdWait, nullptr, "@(=)kel_wait"},
    {CBF_TYPECOMMAND, "TIMEOUT", "TIMEOUT", "TIMEOUT", 0, KEL_CmdTimeout, nullptr, "@(=)kel_timeout"},
    {CBF_TYPECOMMAND, "INKEY", "INKEY", "INKEY", 0, KEL_CmdInkey, nullptr, "@(=)kel_inkey"},
    {CBF_TYPECOMMAND, "ENTER", "ENTER", "ENTER", 0, KEL_CmdEnter, nullptr, "@(=)kel_enter"},
    {CBF_TYPECOMMAND, "BEEP", "BEEP", "BEEP", 0, KEL_CmdBeep, nullptr, "@(=)kel_beep"},
    {CBF_TYPEPRECOMMAND, "SCREEN", "SCREEN", "SCREEN", CBF_TableRef(screenTable), nullptr, nullptr,
     "@(=)kel_screen"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void FuncTimeout(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, g_wait.timedOut);
}

KelFunctionRecord MakeTimeoutRow() {
    KelFunctionRecord row{};
    row.flags = KEL_FN_CANONICAL;
    std::snprintf(row.name, sizeof row.name, "%s", "TIMEOUT");
    row.handler = FCT_Conventional<FuncTimeout>;
    row.resultKind = KEL_KIND_BOOLEAN;
    return row;
}

KelFunctionRecord g_functions[] = {
    MakeTimeoutRow(),
    KelFunctionRecord{},
};

void ShowScreenMode() {
    static const char *const names[] = {"screen: OFF", "screen: ON", "screen: ALways"};
    const int mode = std::clamp(KEL_GetScreenUpdateMode(), 0, 2);
    WIN_StatusMessage(names[mode]);
}

} // namespace

int KEL_CmdWait(std::intptr_t value) {
    const bool screen = value == 1;
    const char *start = CBF_SkipSpaces();
    WaitRequest w = ScanWait(screen);
    if (!CBF_EndOfArguments())
        return 1;
    g_wait.timedOut = false;
    WIN_ClearTimedOut();
    if (screen && *start == 0) {
        HOST_ForceUpdate(1);
        return 1;
    }
    if (InScript()) {
        ScriptWaitStep(w, screen);
        return 1;
    }
    TypedWait(w, screen);
    return 1;
}

int KEL_SetRunTimeWait(std::intptr_t value) {
    return SetRunTimeOption(value);
}

int KEL_CmdTimeout(std::intptr_t) {
    const char *start = CBF_SkipSpaces();
    CBF_ScanExpressionArgumentPrompt(PAR_TYPE_TIME, "<time>");
    const std::int64_t units = PAR_Result().value.t.time;
    if (units < 0) {
        CBF_SetScanPosition(start);
        CBF_Error("##cbf_valtoosmall");
    }
    const std::string command = CBF_SkipSpaces();
    CBF_PushStringPrompt("<command>", "");
    CBF_SetScanPosition(CBF_GetScanPosition() + std::strlen(CBF_GetScanPosition()));
    if (!CBF_EndOfArguments())
        return 1;
    g_wait.timedOut = false;
    WIN_ClearTimedOut();
    const std::int64_t ms = std::min<std::int64_t>(units / kUnitsPerMs, 0x7FFFFFFF);
    std::uint32_t deadline = HOST_MillisecondsSinceStart() + static_cast<std::uint32_t>(ms);
    WIN_SetOneShotBreakDeadline(deadline ? deadline : 1);
    ++g_wait.timeoutDepth;
    struct Clear {
        ~Clear() {
            --g_wait.timeoutDepth;
            WIN_SetOneShotBreakDeadline(0);
            if (WIN_TimedOut())
                g_wait.timedOut = true;
        }
    } clear;
    if (!command.empty() && CBF_ExecuteCommandLine(command.c_str()) != 1 && !WIN_TimedOut())
        WIN_ThrowError(nullptr);
    return 1;
}

int KEL_CmdInkey(std::intptr_t) {
    if (CBF_GetRepeatCount() > 1)
        CBF_Error("#CBF_REPEATERROR");
    const char *names = CBF_GetScanPosition();
    KEL_SplitIntoMacros("", 1, true, true);
    if (!CBF_EndOfArguments())
        return 1;
    if (g_wait.inkeyState != 2) {
        if (!KEL_IsRunning())
            CBF_Error("#kel_notrun");
        if (g_wait.inkeyState == 0) {
            HOST_ForceUpdate(1);
            WIN_SendInkeyRequest();
            g_wait.inkeyState = 1;
            g_wait.inkeyKey = 0;
        }
        // Without a screen no key can come: the run ends as any headless run with nothing to do.
        HOST_EndIdleHeadlessRun();
        KEL_RewindToExecutingLine();
        KEL_ReturnToMainLoop();
        HOST_SleepMilliseconds(0);
        return 1;
    }
    // A key arrived.
    g_wait.inkeyState = 0;
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(g_wait.inkeyKey) & 0xFFFF);
    CBF_SetScanPosition(names);
    KEL_SplitIntoMacros(text, 1, false, true);
    return 1;
}

void KEL_InkeyKeyArrived(int key) {
    if (g_wait.inkeyState != 1)
        return;
    g_wait.inkeyState = KEL_IsRunning() ? 2 : 0;
    g_wait.inkeyKey = key;
}

bool KEL_InkeyWaiting() {
    return g_wait.inkeyState == 1;
}

int KEL_CmdEnter(std::intptr_t) {
    if (CBF_GetRepeatCount() > 1)
        CBF_Error("#CBF_REPEATERROR");
    const char *names = CBF_GetScanPosition();
    KEL_SplitIntoMacros("", KEL_MACRO_MAX_NAMES, true, false);
    if (!CBF_EndOfArguments())
        return 1;
    if (!g_wait.enterDone) {
        if (!KEL_IsRunning())
            CBF_Error("#kel_notrun");
        KEL_StartAreaInput(true);
        return 1;
    }
    g_wait.enterDone = false;
    CBF_SetScanPosition(names);
    KEL_SplitIntoMacros(g_wait.enterText, KEL_MACRO_MAX_NAMES, false, false);
    KEL_SetCurrentParameters(g_wait.enterText);
    return 1;
}

void KEL_StartAreaInput(bool enter) {
    const int area = AREA_Selected();
    if (!AREA_InUse(area) || !AREA_IsShown(area))
        CBF_Error("#kel_noinparea");
    if (KEL_IsRunning()) {
        KEL_RewindToExecutingLine();
        KEL_StopScript();
    }
    g_wait.enterPending = enter;
    if (g_wait.areaInputMode)
        g_wait.areaInputMode(area, true, enter);
}

void KEL_AreaInputDone(int area, const char *text) {
    std::snprintf(g_wait.enterText, sizeof g_wait.enterText, "%s", text ? text : "");
    AREA_Print(area, g_wait.enterText);
    if (g_wait.areaInputMode)
        g_wait.areaInputMode(area, false, g_wait.enterPending);
    if (g_wait.enterPending) {
        g_wait.enterPending = false;
        g_wait.enterDone = true;
        if (KEL_GetCurrentFrame() != KEL_GetBaseFrame())
            KEL_StartRunning();
    }
}

void KEL_SetAreaInputModeHook(void (*hook)(int area, bool on, bool enter)) {
    g_wait.areaInputMode = hook;
}

int KEL_CmdBeep(std::intptr_t) {
    const char *p = CBF_SkipSpaces();
    if (*p)
        CBF_ScanExpressionArgumentPrompt(PAR_TYPE_ALL_VALUES | PAR_TYPE_EMPTY, "<value>");
    if (CBF_EndOfArguments())
        WIN_Beep();
    return 1;
}

int KEL_CmdScreen(std::intptr_t) {
    ShowScreenMode();
    return 1;
}

int KEL_CmdScreenDisplay(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    HOST_ForceUpdate(1);
    return 1;
}

int KEL_CmdScreenMode(std::intptr_t value) {
    if (!CBF_EndOfArguments())
        return 1;
    KEL_SetScreenUpdateMode(static_cast<int>(value));
    ShowScreenMode();
    return 1;
}

CBF_entry *KEL_WaitCommandTable() {
    return commandTable;
}

KelFunctionRecord *KEL_WaitFunctionTable() {
    return g_functions;
}

bool KEL_TimedOut() {
    return g_wait.timedOut;
}

int KEL_GetScreenMode() {
    return KEL_GetScreenUpdateMode();
}

void KEL_ClearWaitState() {
    g_wait.deadline = 0;
    g_wait.runTimeDeadline = 0;
    g_wait.inkeyState = 0;
    g_wait.inkeyKey = 0;
    g_wait.enterPending = false;
    g_wait.enterDone = false;
}

void KEL_WaitResetState() {
    auto hook = g_wait.areaInputMode;
    g_wait = WaitState{};
    g_wait.areaInputMode = hook;
}

QVX_REGISTER_RESET(KEL_WaitResetState, QVX_RESET_SERVICES)
