// The breakpoint commit: turns the breakpoint list into software, on-chip, hardware and marker
// breakpoints; run control reads its result before every Go.
#pragma once

#include <cstdint>
#include <vector>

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

// The anchor of the negative codes the commit raises itself, for the report when no on-chip
// layer reports them (BreakCommitServices::reportError).
const char *BREAK_CommitErrorAnchor(int code);

// The implementation masks of Break.CONFIG.METHOD (cleared by Break.RESet) and the on-chip actions
// of the on-chip trace settings and trigger programs that the classification reads.
struct BreakMethodSets {
    std::uint32_t onchipTypes = 0, onchipMarkers = 0;
    std::uint32_t hardTypes = 0, hardMarkers = 0;
    std::uint32_t softTypes = 0, softMarkers = 0;
    std::uint32_t tronchipActions = 0;
    std::uint32_t triggerActions = 0;
};
BreakMethodSets &BREAK_MethodSets();
// The on-chip-only address ranges of Break.CONFIG.METHOD: a program breakpoint inside one is
// placed on chip.
struct BreakAddressRange {
    std::uint32_t start = 0, end = 0;
};
std::vector<BreakAddressRange> &BREAK_OnchipOnlyRanges();
// The marker actions of the records the last commit placed as markers, and whether it placed
// software breakpoints.
std::uint32_t BREAK_MarkerActions();
bool BREAK_SoftwareBreakpointsExist();

// The implementation decision for every committed record of the list.
void BREAK_Classify(BreakpointList &list);
// Frees the duplicates among neighbours of the committed list; true when any went.
bool BREAK_MergeDuplicates();

// What the commit and Go ask of the on-chip layer and of the layers that come later; a null entry
// answers "not there": nothing is on chip (1), errors are shown with the commit's own anchors, no
// memory attributes, no pre-commit work, no script check.
struct BreakCommitServices {
    // Programs the on-chip list for a start (request 8, 128, 256 or 8192): 1, 4, 5 or an error code.
    int (*programOnchipForGo)(int request) = nullptr;
    // Reports a breakpoint error with its anchor and insert text (text may be null).
    void (*reportError)(int code, const char *text) = nullptr;
    // Reports the errors the on-chip layer collected during the commit.
    void (*reportDeferredErrors)() = nullptr;
    // The memory attribute bits of an address (MAP).
    std::uint32_t (*mapAttributes)(const ParAddress &address) = nullptr;
    void (*preCommit)() = nullptr;
    // The script layer's breakpoint check: true stops the commit.
    bool (*scriptCheck)() = nullptr;
};
BreakCommitServices &BREAK_CommitServices();
// Programs the on-chip list for a start through the on-chip layer: 1 when there is none.
int BREAK_ProgramOnchipForGoRequest(int request);
