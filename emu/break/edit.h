// Editing existing breakpoints: delete and enable by range (splitting what sticks out), one record
// at a time, suspending around a step, temporaries, the CPU access rules and Break.Init. Every
// operation commits and takes what it removed out of a running target, or rolls the edit back.
#pragma once

#include <cstdint>

#include "cmd/par/address.h"
#include "emu/break/record.h"

// Match flag bit 0: compare the address space of record and range (when spaces are significant).
constexpr std::uint32_t BREAK_MATCH_SPACE = 0x1;

// True while the currently selected core runs.
bool BREAK_CurrentCoreRuns();

// Removes the types typeMask from the breakpoints in from..to (to null: from alone; from null:
// every address). optionFilter (bits of BREAK_OPT_METHODS) keeps only records of those
// implementations; actionMask only records with one of those actions.
void BREAK_DeleteRange(const ParAddress *from, const ParAddress *to, std::uint32_t matchFlags,
                       std::uint32_t typeMask, std::uint32_t optionFilter, std::uint32_t actionMask);
// Enables (disable false) or disables the breakpoints in the range; optionFilter bit BREAK_OPT_CORE
// keeps only records bound to core.
void BREAK_EnableRange(const ParAddress &from, const ParAddress *to, std::uint32_t flags,
                       std::uint32_t typeMask, std::uint32_t optionFilter, std::uint32_t reserved,
                       std::int32_t core, bool disable);
void BREAK_DeleteEntry(BreakpointRecord &record);
void BREAK_SetEntryEnabled(BreakpointRecord &record, bool enable);
// DISableHIT after a stop: no copy for the removal list.
void BREAK_DisableRecord(BreakpointRecord &record);
void BREAK_SuspendAll();
void BREAK_SuspendSpots();
void BREAK_DeleteTemporary();
void BREAK_DeleteRunTemporaries();
void BREAK_DisableSpace(std::uint16_t spaceId);
// After SYStem.CpuBreak or SYStem.CpuSpot changed: disables what the CPU no longer allows. Raises
// "#emu_bpnonstop" or "#emu_bpnonspot" when that would need a change of the running core.
void BREAK_ApplyCpuAccessRules();
// Break.Init: pass counters back to 0, every record to be placed again.
void BREAK_Init();
// DeleteHIT: the breakpoint of the last stop goes with the next BREAK_DeleteTemporary.
void BREAK_MarkHitTemporary();
// Stops the running core so that breakpoints can be changed (SYStem.CpuSpot must allow it); false,
// with the status recorded and the commit result -1, when it cannot be stopped.
bool BREAK_StopForUpdate();
// Restarts a core stopped for an update.
void BREAK_RestartAfterUpdate();
// Final step of BREAK_Set and the edits: takes the removed records out of a running target.
void BREAK_ApplyPendingRemovals();
