// The machines of the OS awareness as the symbol paths and the program lookups use them until the
// awareness layer is built. At start-up there is one machine, number 0, without a name: no name
// maps to a machine and every machine other than 0 is unknown ("##task_nsmachine"). The awareness
// layer installs its own functions here when it is built (and tests put theirs in).
#pragma once

#include <cstddef>
#include <cstdio>

#include "host/zrtl/resetreg.h"

struct TaskMachineSeam {
    // The machine number whose name equals the text; 255 for an empty text or no match.
    int (*findMachineByName)(const char *name) = nullptr;
    // Writes the name of a machine (flag 1: the quoted form); the number of characters.
    int (*formatMachineName)(char *buffer, std::size_t size, int machine, int flags) = nullptr;
};

inline TaskMachineSeam &TASK_MachineSeam() {
    static TaskMachineSeam seam;
    return seam;
}
inline int TASK_FindMachineByName(const char *name) {
    if (!name || !*name)
        return 255;
    return TASK_MachineSeam().findMachineByName ? TASK_MachineSeam().findMachineByName(name) : 255;
}
inline int TASK_FormatMachineName(char *buffer, std::size_t size, int machine, int flags) {
    if (TASK_MachineSeam().formatMachineName)
        return TASK_MachineSeam().formatMachineName(buffer, size, machine, flags);
    if (!size)
        return 0;
    // Without awareness a machine has only its number.
    const int n = std::snprintf(buffer, size, "%d", machine);
    return n < 0 ? 0 : (static_cast<std::size_t>(n) < size ? n : static_cast<int>(size - 1));
}
inline void TASK_ResetMachineSeam() {
    TASK_MachineSeam() = TaskMachineSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_TASK_ResetMachineSeam{
    "TASK_ResetMachineSeam", TASK_ResetMachineSeam, QVX_RESET_SUBSYSTEM};
