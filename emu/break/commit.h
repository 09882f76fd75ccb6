// The breakpoint commit: turns the breakpoint list into software, on-chip, hardware and marker
// breakpoints; run control reads its result before every Go.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "emu/break/record.h"

// Flags of BREAK_CommitEx (and the commit flags of BREAK_Set).
constexpr std::uint32_t BREAK_COMMIT_NO_REPORT = 0x2; // return a failure, do not report it
constexpr std::uint32_t BREAK_COMMIT_DEFER = 0x4;     // BREAK_Set: the caller commits later
constexpr std::uint32_t BREAK_COMMIT_INTERNAL = 0x8;  // run control's temporaries; not reported
constexpr std::uint32_t BREAK_COMMIT_NO_SCRIPT_CHECK = 0x10;
constexpr std::uint32_t BREAK_COMMIT_NO_MERGE = 0x40; // do not merge duplicates
constexpr std::uint32_t BREAK_COMMIT_QUIET = 0x42;

// Result: 1 or 0 success, negative a breakpoint error code (also BREAK_LastCommitResult).
int BREAK_CommitEx(std::uint32_t flags);
int BREAK_Commit();
int BREAK_CommitNoScriptCheck();
int BREAK_CommitQuiet();
// Negative while the last commit failed: run control refuses to start the target.
std::int32_t BREAK_LastCommitResult();
void BREAK_SetLastCommitResult(std::int32_t result);
// Rebuilds the range list from the placed records of the lists.
void BREAK_BuildRangeList();
// Break.RESet's part of the commit state: the implementation masks and on-chip-only ranges.
void BREAK_ResetCommitState();

// Request words of the processor callbacks.
constexpr std::uint32_t BREAK_REQUEST_PREPARE = 0x1;
constexpr std::uint32_t BREAK_REQUEST_STOPPED = 0x10;
constexpr std::uint32_t BREAK_REQUEST_RUNNING = 0x20;
constexpr std::uint32_t BREAK_REQUEST_UPDATE_STOP = 0x40;

// Installed by the processor support and the back end; each returns 1 or a breakpoint error code.
using BreakProcessorCallback = int (*)(BreakpointList &list, std::uint32_t request);
struct BreakProcessorCallbacks {
    BreakProcessorCallback software = nullptr;
    BreakProcessorCallback onchip = nullptr;
    BreakProcessorCallback exclude = nullptr;
};
BreakProcessorCallbacks &BREAK_ProcessorCallbacks();

// Software breakpoints and on-chip programming as the edits of a running target use them.
// Modes of BREAK_PatchMemory: 0 write savedCode, 1 and verify, 2 write breakCode, 3 and verify,
// 4 read the instruction into savedCode, 8 verify that memory holds breakCode. 1 or a status.
int BREAK_PatchMemory(int core, const ParAddress &address, std::uint8_t *savedCode, std::uint8_t *breakCode,
                      int mode, int length);
// Builds the debug-module entry for an address (translated in place): mode, 0 the host writes the
// address itself, -1 page not present, -2 no translation.
int BREAK_PrepareSoftEntry(int core, ParAddress *address, std::uint8_t *entry, int length, int mode);
// Fills breakCode and breakCodeLength of a record with the processor's break code.
void BREAK_FillBreakCode(BreakpointRecord &record);
// Debug-module software-breakpoint mode (entries of mode 2; the module does the work).
bool BREAK_DebugModuleSoftMode();
// Builds and programs the on-chip list; 1, 4, 5 or a breakpoint error code.
int BREAK_ProgramOnchip(std::uint32_t request);
