// Script events: ON and GLOBALON records on the script stack, their look-up through the frames,
// the signalling that performs their actions, the one-shot timer event and the user-defined
// commands of "CMD" events. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/cmdtable.h"

struct KelStackFrame;
struct KelLineRecord;

// Actions of an event record (7 is the ON command's INHERIT, which removes the record).
enum : std::uint32_t {
    KEL_EVENT_DEFAULT = 0,
    KEL_EVENT_GOTO = 1,
    KEL_EVENT_JUMPTO = 2,
    KEL_EVENT_GOSUB = 3,
    KEL_EVENT_DO = 4,
    KEL_EVENT_CONTINUE = 5,
    KEL_EVENT_EXECUTE = 6,
    KEL_EVENT_INHERIT = 7,
};

// Trigger classes: the timer event and user-defined commands; any other value is a named event.
inline constexpr std::uint32_t KEL_EVENT_CLASS_TIME = '1';
inline constexpr std::uint32_t KEL_EVENT_CLASS_COMMAND = '!';

inline constexpr std::size_t KEL_EVENT_NAME_SIZE = 32;
inline constexpr std::size_t KEL_EVENT_TEXT_SIZE = 1044;
// A "CMD " event makes a user command only for names shorter than this.
inline constexpr std::size_t KEL_COMMAND_HOOK_NAME_MAX = 9;

// One ON or GLOBALON declaration, allocated from the pool of the frame that owns it.
struct KelEventRecord {
    KelEventRecord *next;
    std::uint32_t triggerClass;
    std::uint32_t action;
    char name[KEL_EVENT_NAME_SIZE];
    char commandText[KEL_EVENT_TEXT_SIZE]; // the script file of a DO action
    std::uint8_t searchPath;
    KelStackFrame *targetFrame;
    KelLineRecord *targetLine;
    char *executeText; // the command of an EXECute action (null: none)
    std::size_t executeCapacity;
    std::size_t executeLength;
    std::uint32_t period; // ms, ON TIME
    std::uint8_t isSubroutine;
};

KelEventRecord *KEL_AddEvent(KelStackFrame *frame, const char *name, std::uint32_t triggerClass);
int KEL_RemoveEvent(KelStackFrame *frame, const char *name);
KelEventRecord *KEL_FindEvent(const char *name, KelStackFrame **frame);
bool KEL_HasEvent(const char *name);
bool KEL_IsEventActive(const char *name);
int KEL_SignalEvent(const char *name, const char *argumentText);
int KEL_SignalEventNoArgs(const char *name);
// Releases what the top frame's records hold outside the frame (timer, user commands).
void KEL_FreeFrameEvents();
// Handler of every user command; the value is its hook.
int KEL_RunCommandHook(std::intptr_t value);

// Stores the command of an EXECute action in the record (see KelEventRecord).
void KEL_SetEventExecuteText(KelEventRecord *record, KelStackFrame *owner, const char *text,
                             std::size_t length);
// Marks a frame as the target of an event, so that the records pointing into it lose their
// target when it is popped.
void KEL_MarkEventTarget(KelStackFrame *frame);

// The ON TIME deadline in host milliseconds (EMU_TimeNowMs), 0 = none.
std::uint32_t KEL_GetTimeDeadline();
void KEL_SetTimeDeadline(std::uint32_t deadlineMs);
// The main loop's idle step: "ALWAYS", then "TIME" when its deadline passed. True when an action
// was started.
bool KEL_SignalIdleEvents();

// The table of user commands, chained behind the script commands (an include entry that is
// enabled while at least one user command exists).
CBF_entry *KEL_CommandHookInclude();
// The name of the user command being run ("CMD xxxxxxxxx").
const char *KEL_CommandHookEventName();

// Start-up and tests: drops the timer, the user commands and the dispatch flag; installs the
// ON ERROR hook of the run loop.
void KEL_ResetEvents();
