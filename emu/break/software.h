// Software breakpoints: the processor's break code patched into memory before a Go and verified
// and removed after the stop, by the host itself or, in debug-module software-breakpoint mode,
// through batched requests that the debug module carries out. The memory primitive and the entry
// builder are declared with the commit (commit.h), which uses them as well.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "emu/break/commit.h"

// Modes of BREAK_PatchMemory.
enum BreakPatchMode : int {
    BREAK_PATCH_RESTORE = 0,
    BREAK_PATCH_RESTORE_VERIFY = 1,
    BREAK_PATCH_WRITE = 2,
    BREAK_PATCH_WRITE_VERIFY = 3,
    BREAK_PATCH_READ = 4,
    BREAK_PATCH_CHECK = 8,
};

// Flags of BREAK_InsertSoftForGo.
enum BreakInsertFlags : std::uint32_t {
    BREAK_INSERT_CHECK_ONLY = 0x8,
    // The core is about to leave the current address: a breakpoint there asks for a step first.
    BREAK_INSERT_LEAVING = 0x80,
    // A breakpoint at the current address was dealt with.
    BREAK_INSERT_HANDLED = 0x100,
};
// Results of BREAK_InsertSoftForGo beside 1 and -1.
enum BreakInsertResult : int {
    BREAK_INSERT_STEP_FIRST = 4,
    BREAK_INSERT_FRAME_BREAKPOINT = 6,
};

// Debug-module software-breakpoint request: message code 64 and its sub-codes; entries per request.
inline constexpr int BREAK_SOFT_REQUEST = 64;
enum BreakSoftRequest : int {
    BREAK_SOFT_VALIDATE = 1,
    BREAK_SOFT_INSERT = 2,
    BREAK_SOFT_REMOVE = 3,
};
inline constexpr int BREAK_SOFT_BATCH_MAX = 255;
inline constexpr int BREAK_SOFT_ENTRY_SIZE = 56;

// The processor's break code length (4 for Nios II; 0: no software breakpoints) and bytes.
int BREAK_BreakCodeLength();
// Writes the break code, then filler bytes up to length (at most 16 of them).
void BREAK_FillWithBreakCode(std::uint8_t *buffer, int length);
// Sets the debug-module software-breakpoint mode (off after a reset).
void BREAK_SetDebugModuleSoftMode(bool on);

// The batched requests for the changed or placed software records; 1 or a status.
int BREAK_ValidateSoft(bool *outRetry);
int BREAK_InsertSoft();
int BREAK_RemoveSoft();
// Before a Go (run control): 1, 4 (a breakpoint starts at the current address: step first), 6 (at
// the selected frame's address) or -1.
int BREAK_InsertSoftForGo(std::uint32_t flags);
// After every stop: the break codes are verified and the original instructions restored; with
// deleteTemporaries the temporary breakpoints go.
void BREAK_AfterStop(bool deleteTemporaries);

// A placed program breakpoint with a stopping action covers the address (the step rules of Go).
bool BREAK_IsBreakpointAt(std::uint64_t address);
// The first placed, stopping program breakpoint that counts at the current address (bound to no
// task or machine), the one a start evaluates before it leaves; null when none.
const BreakpointRecord *BREAK_StopBreakpointAtPc();
