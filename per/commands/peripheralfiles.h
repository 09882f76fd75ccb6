// The peripheral-file engine as the script functions reach it until it is built. At start-up no
// notification names a file; the engine fills this in when it is built (and tests put values in).
#pragma once

#include "host/zrtl/resetreg.h"
#include <string>

struct PerSeam {
    std::string notificationFiles; // comma-separated
    int cpuDependencyFlag = 0;     // PerCpuDependencyFlag
};

inline PerSeam &PER_PeripheralFilesSeam() {
    static PerSeam seam;
    return seam;
}
inline void PER_ResetPeripheralFilesSeam() {
    PER_PeripheralFilesSeam() = PerSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_PER_ResetPeripheralFilesSeam{
    "PER_ResetPeripheralFilesSeam", PER_ResetPeripheralFilesSeam, QVX_RESET_SUBSYSTEM};
