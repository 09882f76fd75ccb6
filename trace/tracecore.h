// The trace core as the debugger core's state line reads it until the trace core is built. At
// start-up no trace method is chosen (state 0, OFF) and there is no trace-port field; the trace
// core fills this in when it is built (and tests put values in).
#pragma once

#include "host/zrtl/resetreg.h"

// TRACE_MethodState values with a meaning of their own in the state line.
enum TraceMethodState : int {
    TRACE_STATE_OFF = 0,
    TRACE_STATE_ARM = 1,
    TRACE_STATE_BREAK = 2,
    TRACE_STATE_TRIGGER = 3,
    TRACE_STATE_DISABLED = 4,
    TRACE_STATE_SPY = 8,
};

struct TraceCoreSeam {
    int methodState = TRACE_STATE_OFF;
    // The trace-port field of the state line (at most 15 characters) and its class; null: the
    // feature is not present.
    void (*portField)(char *text, int *fieldClass) = nullptr;
};

inline TraceCoreSeam &TRACE_CoreSeam() {
    static TraceCoreSeam seam;
    return seam;
}
inline void TRACE_ResetCoreSeam() {
    TRACE_CoreSeam() = TraceCoreSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_TRACE_ResetCoreSeam{
    "TRACE_ResetCoreSeam", TRACE_ResetCoreSeam, QVX_RESET_SUBSYSTEM};
