// Editing existing breakpoints.
#include "emu/break/edit.h"

#include "emu/break/commit.h"
#include "emu/break/store.h"

void BREAK_DeleteRange(const ParAddress *, const ParAddress *, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t) {}
void BREAK_EnableRange(const ParAddress &, const ParAddress *, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t, std::int32_t, bool) {}
void BREAK_DeleteEntry(BreakpointRecord &) {}
void BREAK_SetEntryEnabled(BreakpointRecord &, bool) {}
void BREAK_DisableRecord(BreakpointRecord &) {}
void BREAK_SuspendAll() {}
void BREAK_SuspendSpots() {}
void BREAK_DeleteTemporary() {}
void BREAK_DeleteRunTemporaries() {}
void BREAK_DisableSpace(std::uint16_t) {}
void BREAK_ApplyCpuAccessRules() {}
void BREAK_Init() {}
void BREAK_MarkHitTemporary() {}
void BREAK_ApplyPendingRemovals() {
    for (BreakpointRecord *record : BREAK_List().committed) {
        record->state &= static_cast<std::uint16_t>(~BREAK_STATE_CHANGED);
    }
    BREAK_EmptyList(BREAK_RemovalList());
}
