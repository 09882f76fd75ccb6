#include "script/events.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "emu/services.h"
#include "host/error.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "script/commands/wait.h"
#include "script/loader.h"
#include "script/stack.h"

namespace {

inline constexpr std::size_t kPoolBlock = 16 * 1024;

// One user command of a "CMD" event: its command record and the continuation record that leads
// to the next hook's, so that the hooks form one command table.
struct KelCommandHook {
    CBF_entry command;
    CBF_entry continuation;
    KelCommandHook *previous;
    KelCommandHook *next;
    KelEventRecord *record;
    char name[KEL_COMMAND_HOOK_NAME_MAX + 1];
};

// The frame's share of the events module in its scope chain: its release runs when the frame is
// popped (the frame's event list is gone by then, hence the copy kept here).
struct EventScope {
    KelScopeEntry entry;
    KelStackFrame *frame;
    KelEventRecord *events;
};

CBF_entry emptyTable[] = {
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

struct EventState {
    std::uint32_t timeDeadline = 0;
    bool dispatching = false;
    char commandEventName[4 + KEL_COMMAND_HOOK_NAME_MAX + 1] = "CMD xxxxxxxxx";
    KelCommandHook *firstHook = nullptr;
    KelCommandHook *lastHook = nullptr;
    // The hooks are part of a command table that outlives frames: they are kept here, not in the
    // pool of the frame that declared them.
    std::list<KelCommandHook> hooks;
    CBF_entry hookInclude[2] = {
        {CBF_TYPEINCLUDE | CBF_FLAGDISABLED, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
        {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    };
};
EventState g_events;

std::uint32_t MaskBit(const char *name) {
    const unsigned first = static_cast<unsigned char>(name[0]);
    return 1u << ((first - 1u) % 32u);
}

void *PoolAllocOrFail(KelStackFrame *frame, std::size_t size) {
    if (!frame->pool)
        frame->pool = HOST_PoolCreateOrFail(kPoolBlock, 0);
    void *memory = HOST_PoolAlloc(&frame->pool, (size + 7) & ~static_cast<std::size_t>(7));
    if (!memory)
        HOST_OutOfMemory();
    return memory;
}

void ReleaseScope(KelScopeEntry *entry);

EventScope *FindScope(KelStackFrame *frame) {
    for (KelScopeEntry *entry = frame->scopeChain; entry; entry = entry->next)
        if (entry->release == ReleaseScope)
            return reinterpret_cast<EventScope *>(entry);
    return nullptr;
}

EventScope *ScopeOf(KelStackFrame *frame) {
    if (EventScope *scope = FindScope(frame))
        return scope;
    auto *scope = static_cast<EventScope *>(PoolAllocOrFail(frame, sizeof(EventScope)));
    scope->entry.release = ReleaseScope;
    scope->entry.next = frame->scopeChain;
    scope->frame = frame;
    scope->events = frame->events;
    frame->scopeChain = &scope->entry;
    return scope;
}

void SetEvents(KelStackFrame *frame, KelEventRecord *first) {
    frame->events = first;
    ScopeOf(frame)->events = first;
}

void RefreshHookInclude() {
    CBF_entry &include = g_events.hookInclude[0];
    if (g_events.firstHook) {
        include.type &= ~CBF_FLAGDISABLED;
        include.next = CBF_TableRef(&g_events.firstHook->command);
    } else {
        include.type |= CBF_FLAGDISABLED;
        include.next = CBF_TableRef(emptyTable);
    }
}

void RemoveHookOf(const KelEventRecord *record) {
    for (KelCommandHook *hook = g_events.firstHook; hook; hook = hook->next) {
        if (hook->record != record)
            continue;
        if (hook->previous) {
            hook->previous->next = hook->next;
            hook->previous->continuation.next = hook->next ? CBF_TableRef(&hook->next->command) : 0;
        } else {
            g_events.firstHook = hook->next;
        }
        if (hook->next)
            hook->next->previous = hook->previous;
        else
            g_events.lastHook = hook->previous;
        RefreshHookInclude();
        g_events.hooks.remove_if([hook](const KelCommandHook &h) { return &h == hook; });
        return;
    }
}

void AddHook(KelEventRecord *record, const char *commandName) {
    KelCommandHook *hook = &g_events.hooks.emplace_back();
    std::memset(hook, 0, sizeof *hook);
    std::strncpy(hook->name, commandName, KEL_COMMAND_HOOK_NAME_MAX);
    hook->command = {
        CBF_TYPECOMMAND,    hook->name, nullptr, hook->name, reinterpret_cast<std::intptr_t>(hook),
        KEL_RunCommandHook, nullptr,    nullptr};
    hook->continuation = {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr};
    hook->record = record;
    hook->previous = g_events.lastHook;
    if (g_events.lastHook) {
        g_events.lastHook->next = hook;
        g_events.lastHook->continuation.next = CBF_TableRef(&hook->command);
    } else {
        g_events.firstHook = hook;
    }
    g_events.lastHook = hook;
    RefreshHookInclude();
}

bool IsCommandEventName(const char *name) {
    return std::strncmp(name, "CMD ", 4) == 0;
}

// What the frame's records hold outside the frame.
void FreeRecordsOf(KelEventRecord *first) {
    for (KelEventRecord *record = first; record; record = record->next) {
        if (record->triggerClass == KEL_EVENT_CLASS_TIME)
            g_events.timeDeadline = 0;
        else if (record->triggerClass == KEL_EVENT_CLASS_COMMAND)
            RemoveHookOf(record);
    }
}

// A popped frame: its records go with its pool; the records of the frames below that jump into
// it (GLOBALON ones among them) lose their target, so that their jump actions do nothing.
void ReleaseScope(KelScopeEntry *entry) {
    auto *scope = reinterpret_cast<EventScope *>(entry);
    // A frame being popped has lost its list already; one whose scope chain is merely being
    // emptied keeps its records and what they hold.
    if (scope->frame->events)
        return;
    FreeRecordsOf(scope->events);
    scope->events = nullptr;
    KelStackFrame *base = KEL_GetBaseFrame();
    const int index = KEL_FrameIndex(scope->frame);
    for (int i = 0; i < index; ++i)
        for (KelEventRecord *record = base[i].events; record; record = record->next)
            if (record->targetFrame == scope->frame) {
                record->targetFrame = nullptr;
                record->targetLine = nullptr;
            }
}

void Unlink(KelStackFrame *frame, KelEventRecord *record) {
    KelEventRecord *first = frame->events;
    if (first == record) {
        SetEvents(frame, record->next);
        return;
    }
    for (KelEventRecord *p = first; p; p = p->next)
        if (p->next == record) {
            p->next = record->next;
            return;
        }
}

// Resumes the script whose frame an action has just set up.
void Resume() {
    KEL_StartRunning();
}

// A subroutine called into a stopped script returns into it running: the frame the script
// stopped in is marked running again (the pop of the subroutine's frame checks it).
void ResumeCaller() {
    KelStackFrame *top = KEL_GetCurrentFrame();
    if (KEL_FrameIndex(top) > 0)
        top->running = 1;
}

// Sets and clears the dispatch flag around the start of an action, also when it unwinds.
struct DispatchGuard {
    DispatchGuard() { g_events.dispatching = true; }
    ~DispatchGuard() { g_events.dispatching = false; }
};

bool InsideErrorHandler() {
    KelStackFrame *base = KEL_GetBaseFrame();
    for (int i = KEL_FrameIndex(KEL_GetCurrentFrame()); i > 0; --i)
        if (base[i].errorHandler)
            return true;
    return false;
}

// The run loop's ON ERROR: an action taken leaves the script running. An error raised while the
// action is being set up (a DO of a missing file) must not replace the error being handled: the
// event then counts as not handled. An error of the handler itself is not handled either: it
// would start the handler again and again until the stack is full.
bool ErrorEventHook() {
    if (InsideErrorHandler())
        return false;
    const int before = KEL_FrameIndex(KEL_GetCurrentFrame());
    try {
        if (KEL_SignalEventNoArgs("ERROR") == 0)
            return false;
    } catch (const HostErrorUnwind &) {
        return false;
    }
    if (KEL_FrameIndex(KEL_GetCurrentFrame()) > before)
        KEL_GetBaseFrame()[before + 1].errorHandler = 1;
    return true;
}

} // namespace

KelEventRecord *KEL_AddEvent(KelStackFrame *frame, const char *name, std::uint32_t triggerClass) {
    KEL_SetErrorEventHook(ErrorEventHook);
    char truncated[KEL_EVENT_NAME_SIZE];
    std::strncpy(truncated, name ? name : "", sizeof truncated - 1);
    truncated[sizeof truncated - 1] = 0;
    for (KelEventRecord *record = frame->events; record; record = record->next)
        if (std::strcmp(record->name, truncated) == 0)
            return record;
    auto *record = static_cast<KelEventRecord *>(PoolAllocOrFail(frame, sizeof(KelEventRecord)));
    std::memset(record, 0, sizeof *record);
    record->triggerClass = triggerClass;
    record->action = KEL_EVENT_DEFAULT;
    std::memcpy(record->name, truncated, sizeof truncated);
    if (triggerClass == KEL_EVENT_CLASS_COMMAND && IsCommandEventName(truncated) &&
        std::strlen(truncated + 4) <= KEL_COMMAND_HOOK_NAME_MAX)
        AddHook(record, truncated + 4);
    record->next = frame->events;
    SetEvents(frame, record);
    // The frames above the owner (a condition or loop body running the ON) search through it.
    if (truncated[0] && KEL_FrameIndex(frame) >= 0) {
        KelStackFrame *base = KEL_GetBaseFrame();
        for (int i = KEL_FrameIndex(KEL_GetCurrentFrame()); i >= KEL_FrameIndex(frame); --i)
            base[i].eventMask |= MaskBit(truncated);
    }
    return record;
}

int KEL_RemoveEvent(KelStackFrame *frame, const char *name) {
    for (KelEventRecord *record = frame->events; record; record = record->next) {
        if (std::strncmp(record->name, name, KEL_EVENT_NAME_SIZE - 1) != 0)
            continue;
        if (IsCommandEventName(record->name))
            RemoveHookOf(record);
        Unlink(frame, record);
        return 1;
    }
    return 0;
}

KelEventRecord *KEL_FindEvent(const char *name, KelStackFrame **frame) {
    if (!name || !name[0])
        return nullptr;
    KelStackFrame *top = KEL_GetCurrentFrame();
    if (!(top->eventMask & MaskBit(name)))
        return nullptr;
    KelStackFrame *base = KEL_GetBaseFrame();
    for (int i = KEL_FrameIndex(top); i >= 0; --i)
        for (KelEventRecord *record = base[i].events; record; record = record->next)
            if (std::strcmp(record->name, name) == 0) {
                if (frame)
                    *frame = &base[i];
                return record;
            }
    return nullptr;
}

bool KEL_HasEvent(const char *name) {
    return KEL_FindEvent(name, nullptr) != nullptr;
}

bool KEL_IsEventActive(const char *name) {
    const KelEventRecord *record = KEL_FindEvent(name, nullptr);
    return record && record->action != KEL_EVENT_DEFAULT;
}

int KEL_SignalEvent(const char *name, const char *argumentText) {
    KelStackFrame *owner = nullptr;
    KelEventRecord *record = KEL_FindEvent(name, &owner);
    if (!record || g_events.dispatching || record->action == KEL_EVENT_DEFAULT)
        return 0;
    const char *arguments = argumentText ? argumentText : "";
    DispatchGuard guard;
    if (record->triggerClass == KEL_EVENT_CLASS_TIME) {
        Unlink(owner, record);
        g_events.timeDeadline = 0;
    }
    switch (record->action) {
    case KEL_EVENT_GOTO:
        if (!record->targetLine)
            return 0;
        KEL_GotoLine(record->targetFrame, record->targetLine, 0);
        Resume();
        break;
    case KEL_EVENT_JUMPTO:
        if (!record->targetLine)
            return 0;
        KEL_JumpToLine(record->targetFrame, record->targetLine);
        Resume();
        break;
    case KEL_EVENT_GOSUB:
        if (!record->targetLine)
            return 0;
        {
            const bool scriptRuns = KEL_IsRunning();
            ResumeCaller();
            KEL_CallSubroutine(record->targetFrame, record->targetLine, arguments, !scriptRuns,
                               record->isSubroutine != 0);
        }
        Resume();
        break;
    case KEL_EVENT_DO: {
        // The frame's command name lives as long as the records of the frame that owns it.
        std::string command = record->triggerClass == KEL_EVENT_CLASS_TIME
                                  ? "ON TIME " + std::to_string(record->period) + ".ms DO"
                                  : std::string("ON ") + record->name + " DO";
        const int callerMark = KEL_IsRunning() && record->triggerClass == KEL_EVENT_CLASS_COMMAND
                                   ? KEL_GetCurrentFrame()->callerMark
                                   : 0;
        auto *commandName = static_cast<char *>(PoolAllocOrFail(owner, command.size() + 1));
        std::memcpy(commandName, command.c_str(), command.size() + 1);
        const std::string file = record->commandText;
        KEL_LoadScriptFile(commandName, file.c_str(), arguments, false, nullptr, record->searchPath != 0,
                           callerMark);
        break;
    }
    case KEL_EVENT_CONTINUE:
        Resume();
        break;
    case KEL_EVENT_EXECUTE:
        if (record->executeText && record->executeLength) {
            const std::string text(record->executeText, record->executeLength);
            KEL_RunScriptText(text.c_str(), 1, text.size(), arguments, nullptr, nullptr, nullptr, nullptr);
        }
        break;
    default:
        return 0;
    }
    // The action replaces what the script was waiting for.
    KEL_ClearWaitState();
    return 1;
}

int KEL_SignalEventNoArgs(const char *name) {
    return KEL_SignalEvent(name, "");
}

void KEL_FreeFrameEvents() {
    FreeRecordsOf(KEL_GetCurrentFrame()->events);
}

namespace {
bool RecordLives(const KelEventRecord *wanted) {
    KelStackFrame *base = KEL_GetBaseFrame();
    for (int i = KEL_FrameIndex(KEL_GetCurrentFrame()); i >= 0; --i)
        for (const KelEventRecord *record = base[i].events; record; record = record->next)
            if (record == wanted)
                return true;
    return false;
}
} // namespace

int KEL_RunCommandHook(std::intptr_t value) {
    auto *hook = reinterpret_cast<KelCommandHook *>(value);
    if (!RecordLives(hook->record)) {
        // Its declaration went without taking the command along.
        RemoveHookOf(hook->record);
        CBF_ErrorInvalidCommand();
    }
    CBF_PushStringPrompt("<arguments>", "");
    const char *rest = CBF_CheckInputLeft();
    std::string arguments = rest;
    CBF_SetScanPosition(rest + arguments.size());
    while (!arguments.empty() && (arguments.back() == ' ' || arguments.back() == '\t'))
        arguments.pop_back();
    if (!CBF_EndOfArguments())
        return 1;
    std::snprintf(g_events.commandEventName, sizeof g_events.commandEventName, "CMD %.9s", hook->name);
    const std::string name = g_events.commandEventName;
    KEL_SignalEvent(name.c_str(), arguments.c_str());
    return 1;
}

void KEL_SetEventExecuteText(KelEventRecord *record, KelStackFrame *owner, const char *text,
                             std::size_t length) {
    if (record->executeText && record->executeCapacity > length) {
        // the buffer it has is large enough
    } else if (length < KEL_EVENT_TEXT_SIZE) {
        record->executeText = record->commandText;
        record->executeCapacity = KEL_EVENT_TEXT_SIZE;
    } else {
        record->executeText = static_cast<char *>(PoolAllocOrFail(owner, length + 1));
        record->executeCapacity = length + 1;
    }
    std::memcpy(record->executeText, text, length);
    record->executeText[length] = 0;
    record->executeLength = length;
}

void KEL_MarkEventTarget(KelStackFrame *frame) {
    if (!frame)
        return;
    frame->globalEventTarget = 1;
    ScopeOf(frame);
}

std::uint32_t KEL_GetTimeDeadline() {
    return g_events.timeDeadline;
}

void KEL_SetTimeDeadline(std::uint32_t deadlineMs) {
    g_events.timeDeadline = deadlineMs;
}

bool KEL_SignalIdleEvents() {
    if (KEL_SignalEventNoArgs("ALWAYS"))
        return true;
    const std::uint32_t deadline = g_events.timeDeadline;
    if (deadline && EMU_TimeReached(deadline)) {
        if (KEL_SignalEventNoArgs("TIME"))
            return true;
        // No one takes it any more (a DEFault record, a lost target): it is not due again.
        if (g_events.timeDeadline == deadline)
            g_events.timeDeadline = 0;
    }
    return false;
}

CBF_entry *KEL_CommandHookInclude() {
    if (!g_events.firstHook)
        RefreshHookInclude();
    return g_events.hookInclude;
}

const char *KEL_CommandHookEventName() {
    return g_events.commandEventName;
}

void KEL_ResetEvents() {
    g_events.timeDeadline = 0;
    g_events.dispatching = false;
    std::strcpy(g_events.commandEventName, "CMD xxxxxxxxx");
    g_events.firstHook = g_events.lastHook = nullptr;
    RefreshHookInclude();
    g_events.hooks.clear();
    KEL_SetErrorEventHook(ErrorEventHook);
}

QVX_REGISTER_RESET(KEL_ResetEvents, QVX_RESET_SERVICES)
