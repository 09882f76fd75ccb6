// Run control as the script functions read it until it is built. At start-up the debug mode is
// assembler and target errors have the generic message; run control fills this in when it is
// built (and tests put values in).
#pragma once

#include <cstdint>
#include <vector>

#include "cmd/par/address.h"
#include "emu/targetstatus.h"
#include "host/zrtl/resetreg.h"

struct EmuMessage;

struct RunControlSeam {
    uint32_t debugModeWord = 0;
    // The message identifier of a target error recorded at an address (null: a generic one).
    const char *(*errorAtAddress)(int status, const ParAddress &address) = nullptr;

    // What the run requests and the stop conditions read of run control.
    // Writes the standard run-control parameters of the current core into the message from offset
    // 16 (run requests pass their flags, start kind in the low 4 bits; other requests 0); returns
    // the message length they give, header included. Null: a run request carries only its flags at
    // offset 16, other requests the bare 16-byte header.
    int (*writeRunParameters)(std::uint8_t *message, std::uint32_t flags) = nullptr;
    // The start-kind option for the start kinds 7 and 8 (sub-code bit 7).
    bool startKindOption = false;
    // Asks one condition of the breakpoint that was hit; false when it is not met. Null: no
    // breakpoint was hit (every condition met).
    bool (*conditionMet)(int condition) = nullptr;
    // The breakpoint that was hit has met its conditions: a command to run is marked pending,
    // actions run, the shared-resource layer is asked.
    void (*conditionsMet)() = nullptr;
    // A stop requested by the prolog layer or the trace trigger layer is pending.
    bool (*pendingStopRequest)() = nullptr;
    // A stop action is pending after the conditions were met.
    bool (*pendingStopAction)() = nullptr;
    // Clears the pending command, the hit record and the counters' in-progress state.
    void (*clearStopConditionState)() = nullptr;
    // A count-only breakpoint let the target continue after a step: its count is taken back.
    void (*takeBackCount)() = nullptr;
    // The breakpoint refresh after an accepted stop; returns its result.
    int (*refreshBreakpoints)() = nullptr;
    // Commits pending breakpoint changes before a step.
    void (*commitBreakpoints)() = nullptr;
    // Run control's Go and Break (null: the bare start and break requests, EMU_GoStep and
    // EMU_BreakRequest).
    bool (*go)(std::uint32_t flags) = nullptr;
    bool (*breakTarget)(int flags) = nullptr;
    // A stop the state poll saw, unless the poll keeps the breakpoints in place: the software
    // breakpoints come out of memory before the stop is evaluated.
    void (*afterStop)() = nullptr;
    // Creates the temporary breakpoint of a go-till (BREAK_Set); 1 on success.
    int (*setTemporaryBreakpoint)(const ParAddress &address) = nullptr;
    // The sorted breakpoint range list (from <= to, sorted by from, not overlapping) and whether it
    // is shared by every address space.
    struct BreakRange {
        std::uint64_t from = 0, to = 0;
        std::uint32_t space = 0;
        std::int32_t flags[2] = {};
    };
    std::vector<BreakRange> breakRanges;
    bool breakRangesShared = false;
    std::uint64_t breakMarkMask = 0;
    // The mode switch drops the on-chip trace and breakpoint resources and the run-control pools,
    // and afterwards refreshes and re-commits the breakpoints (refreshBreakpoints; null: nothing
    // to do).
    void (*resetForModeSwitch)() = nullptr;
};

// The conditions of a breakpoint hit, asked in this order.
enum RunStopCondition : int {
    RUN_COND_DATA_VALUE = 0,
    RUN_COND_PROGRAM = 1,
    RUN_COND_TASK = 2,
    RUN_COND_COUNT = 3,
    RUN_COND_COMBINED = 4,
    RUN_COND_COUNT_ONLY = 5,
    RUN_COND_END = 6,
};

inline RunControlSeam &EMU_RunControlSeam() {
    static RunControlSeam seam;
    return seam;
}
inline void EMU_ResetRunControlSeam() {
    EMU_RunControlSeam() = RunControlSeam{};
}

// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_EMU_ResetRunControlSeam{
    "EMU_ResetRunControlSeam", EMU_ResetRunControlSeam, QVX_RESET_SUBSYSTEM};
