#include "script/commands/oncmd.h"

#include <cstring>
#include <string>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/services.h"
#include "host/zrtl/resetreg.h"
#include "script/events.h"
#include "script/loader.h"
#include "script/stack.h"

namespace {

inline constexpr std::intptr_t kCodeError = 0x01;
inline constexpr std::intptr_t kCodeAlways = 0x41;
inline constexpr std::intptr_t kCodeCommand = 0x21;
inline constexpr std::intptr_t kCodeTime = 0x31;
inline constexpr std::int64_t kUnitsPerMs = 12800000;

#define ON_EVENT(name, longname, softkey, code)                                                              \
    { CBF_TYPEKEYWORD, name, longname, softkey, code, KEL_OnEvent, nullptr, nullptr }
#define ON_ACTION(flags, name, longname, softkey, kind)                                                      \
    { CBF_TYPEKEYWORD | (flags), name, longname, softkey, kind, KEL_OnAction, nullptr, nullptr }
#define ON_END                                                                                               \
    { CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr }

CBF_entry eventTable[] = {
    ON_EVENT("ERROR", "ERROR", "ERROR", kCodeError),     ON_EVENT("STOP", "STOP", "STOP", kCodeError),
    ON_EVENT("ALWAYS", "ALWAYS", "ALWAYS", kCodeAlways), ON_EVENT("CMD", "COMMAND", "CoMmanD", kCodeCommand),
    ON_EVENT("TIME", "TIME", "TIME", kCodeTime),         ON_END,
};

CBF_entry actionTable[] = {
    ON_ACTION(0, "INHERIT", "INHERIT", "inherit", KEL_EVENT_INHERIT),
    ON_ACTION(0, "GOTO", "GOTO", "GOTO", KEL_EVENT_GOTO),
    ON_ACTION(0, "JUMPTO", "JUMPTO", "JUMPTO", KEL_EVENT_JUMPTO),
    ON_ACTION(0, "GOSUB", "GOSUB", "GOSUB", KEL_EVENT_GOSUB),
    ON_ACTION(0, "DO", "DO", "DO", KEL_EVENT_DO),
    ON_ACTION(0, "CONT", "CONTINUE", "CONTinue", KEL_EVENT_CONTINUE),
    ON_ACTION(0, "DEF", "DEFAULT", "DEFault", KEL_EVENT_DEFAULT),
    ON_ACTION(CBF_FLAGNOSOFTKEY, "NOTHING", "NOTHING", "NOTHING", KEL_EVENT_DEFAULT),
    ON_ACTION(CBF_FLAGDISABLED, "EXEC", "EXECUTE", "EXECute", KEL_EVENT_EXECUTE),
    ON_END,
};

CBF_entry commandTable[] = {
    {CBF_TYPECOMMAND, "ON", "ON", "ON", 0, KEL_CmdOn, nullptr, "@(=)kel_on"},
    {CBF_TYPECOMMAND, "GLOBALON", "GLOBALON", "GLOBALON", 1, KEL_CmdOn, nullptr, "@(=)kel_globalon"},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}, // the user commands
    ON_END,
};

// The declaration being read: cleared at the start of every ON and GLOBALON.
struct PendingEvent {
    char name[KEL_EVENT_NAME_SIZE];
    int global;
    std::uint32_t code;
    std::uint32_t period;
};

struct OnState {
    PendingEvent pending{};
};
OnState g_on;

int ReadEventRest(std::uint32_t code);

// Wiring: the event table a debugger registered in place of the script's own.
CBF_entry *(*g_eventTableSource)() = nullptr;

CBF_entry &ActionEntry(std::intptr_t kind, const char *name) {
    for (CBF_entry *e = actionTable; e->type != CBF_TYPEEND; ++e)
        if (e->next == kind && std::strcmp(e->name, name) == 0)
            return *e;
    return actionTable[0];
}

void SetPendingName(const char *text) {
    std::strncpy(g_on.pending.name, text, sizeof g_on.pending.name - 1);
    g_on.pending.name[sizeof g_on.pending.name - 1] = 0;
}

bool IsCommandNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == 0x40 ||
           c == '+' || c == '-' || c == '_';
}

// ON and GLOBALON keep their records where the other declarations of their level are.
KelStackFrame *OwnerFrame() {
    return g_on.pending.global ? KEL_GetBaseFrame() : KEL_GetBlockFrame();
}

void RemovePendingEvent() {
    if (g_on.pending.code == kCodeTime)
        KEL_SetTimeDeadline(0);
    KEL_RemoveEvent(OwnerFrame(), g_on.pending.name);
}

// Whether the word at the scan position is an action keyword: ON TIME then has no value.
bool ActionKeywordFollows() {
    const char *p = CBF_SkipSpaces();
    std::string word;
    for (; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'); ++p)
        word += static_cast<char>(*p >= 'a' ? *p - 'a' + 'A' : *p);
    if (word.empty() || (*p != 0 && *p != ' ' && *p != '\t' && *p != ','))
        return false;
    for (const CBF_entry *e = actionTable; e->type != CBF_TYPEEND; ++e) {
        const std::size_t n = std::strlen(e->name);
        if (word.size() >= n && word.size() <= std::strlen(e->longname) &&
            std::strncmp(e->longname, word.c_str(), word.size()) == 0)
            return true;
    }
    return false;
}

// The rest of the line, blanks at its end dropped; the typing pass stops where it ends.
std::string RestOfLine(const char *prompt) {
    CBF_PushStringPrompt(prompt, "");
    const char *p = CBF_CheckInputLeft();
    std::string text(p);
    CBF_SetScanPosition(p + text.size());
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

} // namespace

CBF_entry *KEL_OnCommandTable() {
    commandTable[2].next = CBF_TableRef(KEL_CommandHookInclude());
    return commandTable;
}

CBF_entry *KEL_OnEventTable() {
    return eventTable;
}

void KEL_SetOnEventTableSource(CBF_entry *(*source)()) {
    g_eventTableSource = source;
}

int KEL_CmdOn(std::intptr_t global) {
    CBF_entry *table = g_eventTableSource ? g_eventTableSource() : nullptr;
    return KEL_OnWithTable(table ? table : eventTable, static_cast<int>(global));
}

int KEL_OnWithTable(CBF_entry *table, int global) {
    g_on.pending = PendingEvent{};
    g_on.pending.global = global;
    KEL_OnCommandTable();
    CBF_PushTable(table); // the event keywords are the softkeys while the event is typed
    CBF_ExecuteNextWord(table);
    return 1;
}

int KEL_OnEvent(std::intptr_t code) {
    SetPendingName(CBF_GetWordBuffer());
    return ReadEventRest(static_cast<std::uint32_t>(code));
}

int KEL_OnRecordEvent(const char *name) {
    SetPendingName(name);
    return ReadEventRest(0);
}

namespace {

int ReadEventRest(std::uint32_t code) {
    g_on.pending.code = code;
    CBF_SetEntryDisabledPtr(&ActionEntry(KEL_EVENT_EXECUTE, "EXEC"), true);
    CBF_SetEntryLockedPtr(&ActionEntry(KEL_EVENT_CONTINUE, "CONT"), false);
    switch (code) {
    case kCodeCommand: {
        char name[64];
        CBF_ScanStringEx("<name>", name, sizeof name, 0);
        if (CBF_GetExecuteMode() != 0) {
            if (!name[0])
                CBF_Error("##KEL_MISSINGCMDNAME");
            for (const char *c = name; *c; ++c)
                if (!IsCommandNameChar(*c))
                    CBF_Error("##KEL_INVALIDCMDNAME");
        }
        std::string eventName = "CMD " + std::string(name).substr(0, 10);
        for (char &c : eventName)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        SetPendingName(eventName.c_str());
        CBF_SetEntryDisabledPtr(&ActionEntry(KEL_EVENT_EXECUTE, "EXEC"), false);
        break;
    }
    case kCodeTime: {
        if (ActionKeywordFollows())
            break;
        const std::uint32_t type = CBF_ScanExpressionArgumentPrompt(PAR_TYPE_TIME | PAR_TYPE_EMPTY, "<time>");
        if (CBF_GetExecuteMode() != 0 && type == PAR_TYPE_TIME) {
            const std::int64_t units = PAR_Result().value.t.time;
            if (units < 0)
                CBF_ErrorInvalidValueAtArgument();
            const std::int64_t ms = units / kUnitsPerMs;
            g_on.pending.period = static_cast<std::uint32_t>(ms < 1 ? 1 : ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms);
        }
        break;
    }
    case kCodeAlways:
        CBF_SetEntryLockedPtr(&ActionEntry(KEL_EVENT_CONTINUE, "CONT"), true);
        break;
    default:
        break;
    }
    CBF_SkipComma();
    if (CBF_ExecuteKeywordIfAny(actionTable))
        return 1;
    if (CBF_GetExecuteMode() != 0 && g_on.pending.code == kCodeTime && g_on.pending.period != 0)
        CBF_Error("##KEL_MISSINGTIMEACTION");
    if (CBF_EndOfArguments())
        RemovePendingEvent();
    return 1;
}

} // namespace

int KEL_OnAction(std::intptr_t kind) {
    KelJumpTarget target{};
    bool handlerFollows = false;
    std::string file;
    std::string command;
    switch (kind) {
    case KEL_EVENT_GOTO:
    case KEL_EVENT_JUMPTO:
    case KEL_EVENT_GOSUB: {
        const int found = KEL_ScanJumpTarget(kind == KEL_EVENT_GOSUB);
        if (found && CBF_GetExecuteMode() != 0)
            target = KEL_GetJumpTarget();
        if (!CBF_EndOfArguments())
            return 1;
        if (found) {
            if (kind == KEL_EVENT_GOTO && target.frame != KEL_GetCurrentFrame())
                CBF_Error("#kel_labnloc");
        } else {
            if (!KEL_IsRunning())
                CBF_Error("##KEL_MISSINGLABELLINE");
            // The handler is the statement behind the ON command.
            KEL_SkipEmptyLines();
            KelStackFrame *top = KEL_GetCurrentFrame();
            target = {top, top->currentLine, false};
            handlerFollows = true;
            // A bracketed handler block called as a subroutine returns at its closing bracket.
            if (kind == KEL_EVENT_GOSUB && target.line && target.line->kind == KEL_LINE_OPEN)
                target.subroutine = true;
        }
        break;
    }
    case KEL_EVENT_DO: {
        char name[KEL_EVENT_TEXT_SIZE];
        CBF_ScanStringEx("<script>", name, sizeof name, CBF_SCAN_DQUOTE_DOUBLED | CBF_SCAN_REQUIRED);
        file = name;
        if (!CBF_EndOfArguments())
            return 1;
        break;
    }
    case KEL_EVENT_EXECUTE:
        command = RestOfLine("<command>");
        if (CBF_GetExecuteMode() == 0) {
            if (!command.empty())
                CBF_CheckCommandText(command.c_str());
            return 1;
        }
        if (command.empty())
            CBF_Error("##KEL_MISSINGCMDSTRING");
        if (!CBF_EndOfArguments())
            return 1;
        break;
    case KEL_EVENT_INHERIT:
        if (CBF_EndOfArguments())
            RemovePendingEvent();
        return 1;
    default:
        if (!CBF_EndOfArguments())
            return 1;
        break;
    }
    const PendingEvent pending = g_on.pending;
    if (pending.code == kCodeTime && pending.period == 0)
        KEL_ErrorMissingTimeValue();
    KelStackFrame *owner = OwnerFrame();
    KelEventRecord *record = KEL_AddEvent(owner, pending.name, pending.code);
    if (pending.global) {
        KelStackFrame *base = KEL_GetBaseFrame();
        const std::uint32_t bit = 1u << ((static_cast<unsigned char>(pending.name[0]) - 1u) % 32u);
        for (int i = KEL_FrameIndex(KEL_GetCurrentFrame()); i >= 0; --i)
            base[i].eventMask |= bit;
    }
    record->targetFrame = target.frame;
    record->targetLine = target.line;
    record->action = static_cast<std::uint32_t>(kind);
    record->isSubroutine = target.subroutine ? 1 : 0;
    if (kind == KEL_EVENT_DO) {
        std::strncpy(record->commandText, file.c_str(), KEL_EVENT_TEXT_SIZE - 1);
        record->commandText[KEL_EVENT_TEXT_SIZE - 1] = 0;
        record->searchPath = 0;
    }
    if (kind == KEL_EVENT_EXECUTE)
        KEL_SetEventExecuteText(record, owner, command.c_str(), command.size());
    if (target.frame)
        KEL_MarkEventTarget(target.frame);
    if (handlerFollows)
        KEL_SkipStatement();
    if (pending.code == kCodeTime) {
        record->period = pending.period;
        const std::uint32_t deadline = EMU_TimeNowMs() + pending.period;
        KEL_SetTimeDeadline(deadline ? deadline : 1);
    }
    return 1;
}

void KEL_ErrorMissingTimeValue() {
    CBF_Error("##KEL_MISSINGTIMEVAL");
}

void KEL_OnResetState() {
    g_on = OnState{};
}

QVX_REGISTER_RESET(KEL_OnResetState, QVX_RESET_SERVICES)
