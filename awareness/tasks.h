// OS awareness as the debugger core's task views and state line use it until it is built. At
// start-up awareness is not active, no task's registers can be loaded and the state line has no
// task field; the awareness layer installs its own functions here when it is built (and tests put
// theirs in).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/zrtl/resetreg.h"

struct RegisterBlock;

struct TaskAwarenessSeam {
    bool active = false;
    // Loads a task's registers into a context; 1 or a status. Null: no task can be loaded (6).
    int (*loadRegisters)(RegisterBlock &context, std::uint64_t task, std::uint64_t argument) = nullptr;
    // The location text of a context for the state line (buffer of 32 characters); returns the
    // location kind (2 or 3 give the field a class of their own).
    int (*contextLocationText)(char *buffer, const RegisterBlock &context) = nullptr;
};

inline TaskAwarenessSeam &TASK_AwarenessSeam() {
    static TaskAwarenessSeam seam;
    return seam;
}
inline int TASK_LoadRegisters(RegisterBlock &context, std::uint64_t task, std::uint64_t argument) {
    return TASK_AwarenessSeam().loadRegisters ? TASK_AwarenessSeam().loadRegisters(context, task, argument)
                                              : 6;
}
inline int TASK_ContextLocationText(char *buffer, const RegisterBlock &context) {
    buffer[0] = 0;
    return TASK_AwarenessSeam().contextLocationText
               ? TASK_AwarenessSeam().contextLocationText(buffer, context)
               : 0;
}
inline void TASK_ResetAwarenessSeam() {
    TASK_AwarenessSeam() = TaskAwarenessSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_TASK_ResetAwarenessSeam{
    "TASK_ResetAwarenessSeam", TASK_ResetAwarenessSeam, QVX_RESET_SUBSYSTEM};
