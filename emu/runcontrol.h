// Run control as the script functions read it until it is built. At start-up the debug mode is
// assembler and target errors have the generic message; run control fills this in when it is
// built (and tests put values in).
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

struct EmuMessage;

struct RunControlSeam {
    uint32_t debugModeWord = 0;
    // The message identifier of a target error recorded at an address (null: a generic one).
    const char *(*errorAtAddress)(int status, const ParAddress &address) = nullptr;
    // Records a target status in the global record and returns it (null: the record is only
    // written, see EMU_SetError).
    int (*setError)(int code) = nullptr;

    // The standard parameters of a run request for the message's core, written behind the header
    // fields; their length (null: the bare 16-byte header).
    int (*fillParameters)(EmuMessage *message) = nullptr;
    // The mode switch drops the on-chip trace and breakpoint resources and the run-control pools,
    // and afterwards refreshes and re-commits the breakpoints (null: nothing to do).
    void (*resetForModeSwitch)() = nullptr;
    void (*refreshBreakpoints)() = nullptr;
};

inline RunControlSeam &EMU_RunControlSeam() {
    static RunControlSeam seam;
    return seam;
}
inline void EMU_ResetRunControlSeam() {
    EMU_RunControlSeam() = RunControlSeam{};
}
// Records the code (0 counts as success, 1) with its message identifier in the global target
// status and returns it; run control may take it over.
int EMU_SetError(int code);

// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_EMU_ResetRunControlSeam{
    "EMU_ResetRunControlSeam", EMU_ResetRunControlSeam, QVX_RESET_SUBSYSTEM};
