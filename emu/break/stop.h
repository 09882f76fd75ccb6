// After the target stopped: which breakpoint was hit (from the stop address or the debug unit's
// trigger word), what the host must still check of it (data value, condition, task, machine,
// core, pass counter), the checks themselves, and the evaluation that decides with them whether
// the stop stands, runs the breakpoint's command text and resumes the target.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "emu/break/record.h"

// The stop-reason record of the last stop; cleared by every commit.
struct BreakStopReason {
    BreakpointRecord *hit = nullptr; // of the breakpoint list
    std::uint32_t flags = 0;         // BREAK_STOP_* and the host-check bits of BREAK_HitFlags
    std::uint32_t eventWords[3] = {0, 0, 0};
    bool hitOutside = false;
    bool spot = false;
};
enum BreakStopFlags : std::uint32_t {
    BREAK_STOP_PROGRAM = 0x1,
    BREAK_STOP_DATA = 0x2,
    BREAK_STOP_ADDRESS_CHECK = 0x10,
    BREAK_STOP_DATA_CHECK = 0x20,
    BREAK_STOP_MACHINE_CHECK = 0x40,
    BREAK_STOP_TASK_CHECK = 0x80,
    BREAK_STOP_CORE_CHECK = 0x100,
    BREAK_STOP_PASS_FAIL_CHECK = 0x200,
    BREAK_STOP_ADDRESS2_CHECK = 0x400,
    BREAK_STOP_RANGE_CHECK = 0x800,
    BREAK_STOP_COUNT_CHECK = 0x1000,
    BREAK_STOP_VALUE_CHECK = 0x2000,
    BREAK_STOP_AMBIGUOUS = 0x4000,
    BREAK_STOP_HOST_CHECKS = 0x1FF0,
};
constexpr std::uint32_t BREAK_EVENT_SOFTWARE = 0x1000000;
constexpr std::uint32_t BREAK_EVENT_ONCHIP = 0x2000000;

BreakStopReason &BREAK_StopReason();
void BREAK_ClearStopReason();

// The checks the host must still make for a record (0 for none).
std::uint32_t BREAK_HitFlags(const BreakpointRecord &record);

// Identification: true when a stop reason was found. pcDelta1 and pcDelta2 are added to the PC
// for the program and the data or on-chip candidate.
bool BREAK_IdentifyStop(std::int32_t pcDelta1, std::int32_t pcDelta2);
bool BREAK_FindProgramHit(const ParAddress &programAddress, const ParAddress &dataAddress,
                          std::uint32_t taskLow, std::uint32_t taskHigh, std::uint32_t machineId,
                          std::int32_t core);
bool BREAK_FindHitByTrigger(std::uint32_t triggerWord, const ParAddress *dataAddress);
bool BREAK_FindHitByTriggerWord(std::uint32_t triggerWord);

// Lookups. typeMask INT_MAX takes the first containing record; stateMask 0xFFFF any state.
BreakpointRecord *BREAK_FindAt(const ParAddress &address, std::uint32_t typeMask, std::uint32_t stateMask,
                               std::uint32_t taskLow, std::uint32_t taskHigh, std::uint32_t machineId,
                               std::int32_t core);
BreakpointRecord *BREAK_FindPendingAt(const ParAddress &address, std::uint32_t typeMask,
                                      std::uint32_t stateMask);
BreakpointRecord *BREAK_FindProgrammedAt(const ParAddress &address, std::uint32_t typeMask);
bool BREAK_IsConditional(const BreakpointRecord &record);

// The checks: 0 when satisfied (its stop-reason bit cleared) or not applicable, 1 on a mismatch.
int BREAK_CheckCondition(const BreakpointRecord &record);
int BREAK_CheckData(const BreakpointRecord &record);
int BREAK_CheckCore(std::int32_t core);
int BREAK_CheckMachine(std::uint32_t machineId);
int BREAK_CheckTask(std::uint32_t taskLow, std::uint32_t taskHigh);
int BREAK_CheckAddressRange(const BreakpointRecord &record);
bool BREAK_MatchDataCompare(const BreakDataCompare &entry, std::uint32_t valueLow, std::uint32_t valueHigh,
                            int width);

// The line buffer a command-text line is run from; a longer line is refused.
constexpr std::size_t BREAK_COMMAND_LINE_SIZE = 260;
// Runs the non-empty lines of a command text; false at the first line that failed or was too long
// (the rest is not run).
bool BREAK_RunCommandText(const char *text);

// The range-list entry holding address (the last lookup is tried first), or null.
BreakpointRecord *BREAK_FindRangeAt(const ParAddress &address);
// Sets in word 1 of a trace record the marker bits (Alpha 0x10 to Echo 0x100) of the breakpoints
// covering address .. address + count - 1, after clearing those of the last commit's markers.
void BREAK_MarkRecordWithMarkers(std::uint32_t *traceRecord, const ParAddress &address, std::uint32_t count);
// The marker number of the lowest marker action: 0x201 (Alpha) to 0x205 (Echo); out is left as it
// is when the actions hold no marker.
void BREAK_MarkerId(std::uint32_t actions, std::int32_t *out);

// What the evaluation needs of the layers around it; null entries answer "not there".
struct BreakStopServices {
    // Decides why the target stopped and identifies the breakpoint (the processor's stop reason);
    // null: BREAK_IdentifyStop(0, 0).
    void (*identify)() = nullptr;
    // An HLL condition: 1 true, 0 false, -1 not evaluable.
    int (*evaluateHll)(const char *text) = nullptr;
};
BreakStopServices &BREAK_StopServices();

// The stop evaluation the debugger core asks after a stop (see RunStopCondition of
// emu/runcontrol.h): identification once per stop, then one answer per condition.
void BREAK_IdentifyAfterStop();
bool BREAK_StopConditionMet(int condition);
void BREAK_StopConditionsMet();
void BREAK_ClearStopConditionState();
void BREAK_TakeBackCount();
