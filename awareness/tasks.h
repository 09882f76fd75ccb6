// OS awareness as the debugger core's task views, state line, mode switch, run notifications and
// reset use it until it is built. At start-up awareness and task detection are not active, no
// task's registers can be loaded, the state line has no task field and nobody listens to the
// notifications; the awareness layer installs its own functions here when it is built (and tests
// put theirs in).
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
    // Task detection (switched off by a mode switch, which warns about it).
    bool detectionActive = false;
    // Told of a start of kind 3 and of each stop; null: nobody listens.
    void (*targetStarting)(int kind) = nullptr;
    void (*targetStopped)() = nullptr;
    void (*markDatabaseChanged)() = nullptr;
    void (*switchTaskSpace)(std::uint32_t spaceId) = nullptr;
    // Resets the awareness database (RESet).
    void (*resetDatabase)() = nullptr;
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
inline void TASK_NotifyStarting(int kind) {
    if (TASK_AwarenessSeam().targetStarting)
        TASK_AwarenessSeam().targetStarting(kind);
}
inline void TASK_NotifyStopped() {
    if (TASK_AwarenessSeam().targetStopped)
        TASK_AwarenessSeam().targetStopped();
}
// Switches task detection off; true when it was on (the caller warns).
inline bool TASK_DisableDetection() {
    const bool wasActive = TASK_AwarenessSeam().detectionActive;
    TASK_AwarenessSeam().detectionActive = false;
    return wasActive;
}
inline void TASK_MarkDatabaseChanged() {
    if (TASK_AwarenessSeam().markDatabaseChanged)
        TASK_AwarenessSeam().markDatabaseChanged();
}
inline void TASK_SwitchTaskSpace(std::uint32_t spaceId) {
    if (TASK_AwarenessSeam().switchTaskSpace)
        TASK_AwarenessSeam().switchTaskSpace(spaceId);
}
inline void TASK_ResetDatabase() {
    if (TASK_AwarenessSeam().resetDatabase)
        TASK_AwarenessSeam().resetDatabase();
}
inline void TASK_ResetAwarenessSeam() {
    TASK_AwarenessSeam() = TaskAwarenessSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_TASK_ResetAwarenessSeam{
    "TASK_ResetAwarenessSeam", TASK_ResetAwarenessSeam, QVX_RESET_SUBSYSTEM};
