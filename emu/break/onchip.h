// On-chip breakpoint programming: the on-chip list built from the breakpoint list, the processor's
// on-chip callback that turns it into debug-unit resources, the checks on what the callback
// could do, the programmed copy that the stop evaluation reads, and the breakpoint error codes
// with the message anchors in which every placement failure is reported.
#pragma once

#include <cstdint>

#include "emu/break/record.h"

// The breakpoint error codes the breakpoint core itself raises or tests; the full vocabulary is
// the anchor table of BREAK_ErrorAnchorOf.
enum BreakErrorCode : int {
    BREAK_ERR_TRANSFER = -5,
    BREAK_ERR_REFUSED = -1,
    BREAK_ERR_NO_ONCHIP = -413,
    BREAK_ERR_NO_HARD = -414,
    BREAK_ERR_TYPE_ONCHIP = -415,
    BREAK_ERR_NO_CONTEXT = -420,
    BREAK_ERR_NO_MACHINE = -421,
    BREAK_ERR_DATA_ONCHIP = -425,
    BREAK_ERR_TOO_MANY_ONCHIP = -430,
    BREAK_ERR_TOO_MANY_HARD = -431,
    BREAK_ERR_TOO_MANY_SOFT = -432,
    BREAK_ERR_RANGE_ONCHIP = -445,
    BREAK_ERR_STOP_AND_RESUME = -478,
    BREAK_ERR_ONE_ADVANCED = -479,
    BREAK_ERR_SILENT = -2000,
};

// The breakpoint error of the last failure: code, the errorReference of the record that caused it
// and an insert text (null when none).
struct BreakErrorRecord {
    int code = 0;
    std::uint32_t errorReference = 0;
    const char *text = nullptr;
};
// Records the breakpoint error and returns code.
int CT_SetError(int code, std::uint32_t reference, const char *text);
const BreakErrorRecord &BREAK_LastError();

// The message anchor of a breakpoint error code (null for -2000, which is never shown).
const char *BREAK_ErrorAnchorOf(int code);
// Shows the anchor of code: below -500 as a warning, else as an error; -2000 not at all.
void BREAK_ReportError(int code, const char *text);

// Break.CONFIG.InexactAddress, InexactData and InexactTrigger: accept what the debug unit can only
// approximate.
struct BreakInexactSettings {
    bool address = false;
    bool data = false;
    bool trigger = false;
};
BreakInexactSettings &BREAK_InexactSettings();

// onchipFlags bits the programming and the callbacks exchange.
enum BreakOnchipFlags : std::uint32_t {
    BREAK_ONCHIP_DONE = 0x1,
    BREAK_ONCHIP_DATA_BY_HOST = 0x2, // the host checks the DATA value at every hit
    BREAK_ONCHIP_AT_PC = 0x8,        // not placed: it lies at the program pointer
    BREAK_ONCHIP_HOST_HIT = 0x40,
    BREAK_ONCHIP_NEEDS_PASS_FAIL = 0x80,
    BREAK_ONCHIP_NEEDS_COUNT = 0x100,
    BREAK_ONCHIP_NEEDS_TASK = 0x200,
    BREAK_ONCHIP_NEEDS_MACHINE = 0x400,
    BREAK_ONCHIP_NEEDS_CORE = 0x800,
    BREAK_ONCHIP_ALL_CORES = 0x1000,
};

// The request words of the on-chip programming beside those of commit.h.
enum BreakOnchipRequest : std::uint32_t {
    BREAK_ONCHIP_CHECK = 0x8,
    BREAK_ONCHIP_LEAVING = 0x80,
    BREAK_ONCHIP_HANDLED = 0x100,
    BREAK_ONCHIP_STEP = 0x1000,
    BREAK_ONCHIP_NO_BREAKPOINTS = 0x2000,
    // Any of these: the callback takes no breakpoints (everything is removed).
    BREAK_ONCHIP_REMOVE_ALL = 0x7000,
};

// The on-chip list from the on-chip records of the breakpoint list; 1.
int BREAK_BuildOnchipList(BreakpointList &breakpointList, BreakpointList &onchipList);
// The OR of the actions of the records of the last on-chip list.
std::uint32_t BREAK_OnchipActionSummary();
// The hardware records with exclude breakpoints replaced by their complement ranges; 1 or -431.
int BREAK_BuildExcludeList(BreakpointList &breakpointList, BreakpointList &excludeList);
// At most one set of host-evaluated data breakpoint parts; 1 or -479.
int BREAK_CheckAdvanced(BreakpointList &list);
// What the callback left undone; 1 or the first error (recorded with CT_SetError).
int BREAK_CheckOnchipResults(BreakpointList &list);
// The result fields of every committed record back to "nothing placed".
void BREAK_ResetOnchipResults(BreakpointList &list);

// The set of host-evaluated data breakpoints the stop evaluation checks; valid after a check that
// found one.
struct BreakAdvancedSet {
    bool valid = false;
    bool spot = false;
    std::int32_t commandIndex = -1, dataIndex = -1, conditionIndex = -1, counterIndex = -1;
    std::uint64_t taskMagic = 0;
    std::uint32_t machineId = 255;
};
const BreakAdvancedSet &BREAK_AdvancedSet();

// Programs the on-chip list for a start (stores the result as the commit result); without an
// on-chip callback -413 when there is something to place on chip, else 1.
int BREAK_ProgramOnchipForGo(int request);
void BREAK_ProgramOnchipAfterProlog();
// Before a single step the debug unit is emptied; 1 without an on-chip callback.
int BREAK_ProgramOnchipForStep();
