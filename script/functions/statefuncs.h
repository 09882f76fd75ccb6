// Interpreter-state script functions: what the last commands left for scripts (search hits,
// errors, warnings, the tracking position, the selection), the EVAL result store that commands
// fill, the function-availability test and the constant functions of the host's own table, which
// answer when no debugger table provides the name.
#pragma once

#include <cstdint>

#include "cmd/par/result.h"

struct KelFunctionRecord;

// The table rows (end row last; its link may chain a further table).
KelFunctionRecord *FCT_StateFunctionTable();

// Links the number and the interpreter-state tables at the end of the general table's chain.
// Safe to call again.
void FCT_InstallNumberAndStateTables();

// ---- The EVAL result store ----
struct EvalResult {
    uint32_t type = 0;   // ParResultType bit, 0 when nothing was stored
    uint32_t length = 0; // bytes of the value (texts with their terminator)
    ParValue value;
    char addressText[4096] = {}; // display text of an address value ("" without a format hook)
};
const EvalResult &FCT_EvalResult();
// Stores a typed value (type is a ParResultType bit; length the bytes of value in use).
void FCT_EvalStoreValue(uint32_t type, uint32_t length, const ParValue &value);
void FCT_EvalStoreInteger(const NumBigInt &value, uint32_t type);
// Stores at most 4095 characters with type String.
void FCT_EvalStoreString(const char *text);

// ---- States kept here until their owners provide them ----
// Hit count of the last search (the search commands set it).
void FCT_SetSearchHitCount(uint64_t count);
uint64_t FCT_SearchHitCount();
// Tracking position of text windows (line and column from 0) and the trace views' tracked time
// and time reference.
void FCT_SetTrackPosition(int64_t line, int64_t column);
void FCT_SetTrackTime(int64_t time, int64_t reference);
// Presence of the stimuli generator (set by the debug-hardware layer).
void FCT_SetStimuliGeneratorPresent(bool present);

// Start-up state: nothing stored, no hits, no tracking.
void FCT_StateResetState();
