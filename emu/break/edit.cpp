// Editing existing breakpoints. Every operation works on the committed list as it was when the
// operation started, commits, and hands what it took away from a running core to
// BREAK_ApplyPendingRemovals, which takes it out of the target or rolls the edit back.
#include "emu/break/edit.h"

#include <algorithm>
#include <vector>

#include "emu/break/commit.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/messages.h"

namespace {

// Target statuses of an update stop that cannot be made.
constexpr int TARGET_STATUS_TIMEOUT = 6; // "#emu_errtimeout": the core did not stop
constexpr int TARGET_STATUS_TIME = 8;    // "#emu_errtime": no permission to stop the core

constexpr int UPDATE_BREAK_KIND = 77;
constexpr int UPDATE_STOP_TIMEOUT_MS = 500;
constexpr std::uint32_t UPDATE_STOP_WAIT_FLAGS = 13;
constexpr std::uint32_t UPDATE_RESTART_KIND = 12;
constexpr std::uint32_t UPDATE_RESTART_HOLD_MS = 1000;
constexpr std::uint32_t RUNTIME_ACCESS_BIT = 0x80000000u;

// SYStem.CpuBreak Enable and SYStem.CpuSpot SINGLE and Enable.
constexpr std::uint32_t CPUBREAK_ENABLE = 1;
constexpr std::uint32_t CPUSPOT_SINGLE = 2;
constexpr std::uint32_t CPUSPOT_ENABLE = 3;

struct EditRange {
    ParAddress start, end;
    bool everywhere = false;
};

std::uint32_t Low32(const ParAddress &address) {
    return static_cast<std::uint32_t>(address.address);
}

ParAddress WithLow32(ParAddress address, std::uint32_t low) {
    address.address = (address.address & ~0xFFFFFFFFull) | low;
    return address;
}

EditRange NormalisedRange(const ParAddress *from, const ParAddress *to, std::uint32_t typeMask) {
    EditRange range;
    if (from == nullptr) {
        range.everywhere = true;
        range.start = ParAddress{0, PAR_ACC_GENERIC, 0};
        range.end = ParAddress{0xFFFFFFFFu, PAR_ACC_GENERIC, 0};
        return range;
    }
    range.start = *from;
    range.end = to != nullptr ? *to : *from;
    BREAK_NormaliseRange(&range.start, &range.end, (typeMask & BREAK_TYPES_PROGRAM_CLASS) != 0);
    if (to == nullptr) {
        range.end = range.start;
    }
    return range;
}

bool RangeMatch(const BreakpointRecord &record, std::uint32_t typeMask, const EditRange &range,
                std::uint32_t matchFlags) {
    if ((record.typeMask & typeMask) == 0) {
        return false;
    }
    if (range.everywhere) {
        return true;
    }
    if ((matchFlags & BREAK_MATCH_SPACE) != 0 && BREAK_AddressSpacesSignificant() &&
        BREAK_SpaceKeyOf(record.start) != BREAK_SpaceKeyOf(range.start)) {
        return false;
    }
    return Low32(record.start) <= Low32(range.end) && Low32(record.end) >= Low32(range.start);
}

bool ImplementationMatch(const BreakpointRecord &record, std::uint32_t filter) {
    if ((filter & BREAK_OPT_HARD) != 0 && (record.options & BREAK_OPT_HARD) == 0 &&
        (record.state & BREAK_STATE_HARD) == 0) {
        return false;
    }
    if ((filter & BREAK_OPT_ONCHIP) != 0 && (record.options & BREAK_OPT_ONCHIP) == 0 &&
        (record.state & BREAK_STATE_ONCHIP) == 0) {
        return false;
    }
    if ((filter & BREAK_OPT_SOFT) != 0 && (record.options & BREAK_OPT_SOFT) == 0 &&
        (record.state & (BREAK_STATE_SOFT | BREAK_STATE_MARKER)) == 0) {
        return false;
    }
    return true;
}

bool Inactive(const BreakpointRecord &record) {
    return (record.options & BREAK_OPT_INACTIVE) != 0;
}

// The committed records as they are now: the loops of the edits append split-off records and free
// others, which must not change what the loop visits.
std::vector<BreakpointRecord *> CommittedSnapshot() {
    return BREAK_List().committed;
}

void KeepForRemoval(const BreakpointRecord &record) {
    if (BREAK_CurrentCoreRuns()) {
        BREAK_AddRecordCopy(BREAK_RemovalList(), record, nullptr);
    }
}

void Free(BreakpointRecord &record) {
    BREAK_FreeRecord(BREAK_List(), record);
}

void Disable(BreakpointRecord &record) {
    record.state &= BREAK_STATE_KEEP_ON_DISABLE;
    record.options |= BREAK_OPT_DISABLED;
}

void Suspend(BreakpointRecord &record) {
    record.options |= BREAK_OPT_SUSPENDED;
    record.state &= BREAK_STATE_KEEP_ON_SUSPEND;
}

void ClearChangedMarks() {
    for (BreakpointRecord *record : BREAK_List().committed) {
        record->state &= static_cast<std::uint16_t>(~BREAK_STATE_CHANGED);
    }
}

// The edit cannot reach the running target: what it removed comes back, what it added or changed
// is disabled (or freed when it was disabled already).
void RollBack() {
    BreakpointList &list = BREAK_List();
    for (BreakpointRecord *record : CommittedSnapshot()) {
        if ((record->state & BREAK_STATE_CHANGED) == 0) {
            continue;
        }
        if ((record->options & BREAK_OPT_DISABLED) == 0) {
            Disable(*record);
        } else {
            Free(*record);
        }
    }
    BreakpointList &removals = BREAK_RemovalList();
    for (std::size_t i = 0; i < removals.recordCount; ++i) {
        BREAK_AllocRecord(list)->CopyFrom(removals.Record(i));
    }
    BREAK_EmptyList(removals);
    BREAK_CommitEx(1);
}

bool MayStopCoreForAccess() {
    const std::uint32_t spot = SYS_State().options.CpuSpot;
    return spot == CPUSPOT_SINGLE || spot == CPUSPOT_ENABLE;
}

bool RunTimeMemoryAccess() {
    return SYS_State().commit.bpRuntimeAccess;
}

bool OnchipChangeNeedsStop() {
    return !SYS_ConfigSeam().runtimeAccessAvailable && (EMU_InterfaceFlags() & 0x410u) == 0;
}

} // namespace

bool BREAK_StopForUpdate() {
    if (!MayStopCoreForAccess()) {
        EMU_SetError(TARGET_STATUS_TIME);
        EMU_RaiseDeviceError();
        BREAK_SetLastCommitResult(-1);
        return false;
    }
    if (!EMU_Break(UPDATE_BREAK_KIND)) {
        BREAK_SetLastCommitResult(-1);
        return false;
    }
    EMU_WaitStoppedEx(UPDATE_STOP_TIMEOUT_MS, UPDATE_STOP_WAIT_FLAGS);
    if (BREAK_CurrentCoreRuns()) {
        EMU_SetError(TARGET_STATUS_TIMEOUT);
        EMU_RaiseDeviceError();
        BREAK_SetLastCommitResult(-1);
        return false;
    }
    return true;
}

void BREAK_RestartAfterUpdate() {
    const std::uint32_t until = EMU_TimeNowMs() + UPDATE_RESTART_HOLD_MS;
    EMU_Run().restartingUntilMs = until == 0 ? 1 : until;
    EMU_GoStep(UPDATE_RESTART_KIND);
}

void BREAK_DeleteRange(const ParAddress *from, const ParAddress *to, std::uint32_t matchFlags,
                       std::uint32_t typeMask, std::uint32_t optionFilter, std::uint32_t actionMask) {
    BreakpointList &list = BREAK_List();
    BREAK_EmptyList(BREAK_RemovalList());
    const EditRange range = NormalisedRange(from, to, typeMask);
    for (BreakpointRecord *record : CommittedSnapshot()) {
        if (!RangeMatch(*record, typeMask, range, matchFlags) ||
            !ImplementationMatch(*record, optionFilter) || (record->actions & actionMask) == 0) {
            continue;
        }
        KeepForRemoval(*record);
        if (!range.everywhere && Low32(record->start) < Low32(range.start)) {
            BreakpointRecord *before = BREAK_AllocRecord(list);
            before->CopyFrom(*record);
            before->end = WithLow32(range.start, Low32(range.start) - 1);
            before->state |= BREAK_STATE_CHANGED;
            record->start = range.start;
        }
        if (!range.everywhere && Low32(record->end) > Low32(range.end)) {
            BreakpointRecord *behind = BREAK_AllocRecord(list);
            behind->CopyFrom(*record);
            behind->start = WithLow32(range.end, Low32(range.end) + 1);
            behind->state |= BREAK_STATE_CHANGED;
            record->end = range.end;
        }
        record->typeMask &= ~typeMask;
        record->state |= BREAK_STATE_CHANGED;
        if ((record->typeMask & BREAK_TYPES_LIVE) == 0) {
            Free(*record);
        }
    }
    BREAK_CommitEx(0);
    BREAK_ApplyPendingRemovals();
}

void BREAK_EnableRange(const ParAddress &from, const ParAddress *to, std::uint32_t flags,
                       std::uint32_t typeMask, std::uint32_t optionFilter, std::uint32_t, std::int32_t core,
                       bool disable) {
    BREAK_EmptyList(BREAK_RemovalList());
    const EditRange range = NormalisedRange(&from, to, typeMask);
    for (BreakpointRecord *record : CommittedSnapshot()) {
        if (!RangeMatch(*record, typeMask, range, flags) || !ImplementationMatch(*record, optionFilter)) {
            continue;
        }
        if ((optionFilter & BREAK_OPT_CORE) != 0 &&
            ((record->options & BREAK_OPT_CORE) == 0 || record->core != core)) {
            continue;
        }
        if (disable) {
            if ((record->options & BREAK_OPT_DISABLED) != 0) {
                continue;
            }
            KeepForRemoval(*record);
            Disable(*record);
            record->state |= BREAK_STATE_CHANGED;
        } else if ((record->options & BREAK_OPT_DISABLED) != 0) {
            record->options &= ~BREAK_OPT_DISABLED;
            record->state |= BREAK_STATE_CHANGED;
        }
    }
    BREAK_CommitEx(flags);
    BREAK_ApplyPendingRemovals();
}

void BREAK_DeleteEntry(BreakpointRecord &record) {
    BREAK_EmptyList(BREAK_RemovalList());
    KeepForRemoval(record);
    // Not handed back to the free search: the caller may still hold the record.
    record.typeMask = 0;
    record.state = 0;
    BREAK_CommitEx(0);
    BREAK_ApplyPendingRemovals();
}

void BREAK_SetEntryEnabled(BreakpointRecord &record, bool enable) {
    BREAK_EmptyList(BREAK_RemovalList());
    const bool disabled = (record.options & BREAK_OPT_DISABLED) != 0;
    if (enable == !disabled) {
        return;
    }
    if (enable) {
        record.options &= ~BREAK_OPT_DISABLED;
        record.state |= BREAK_STATE_CHANGED;
    } else {
        KeepForRemoval(record);
        Disable(record);
    }
    BREAK_CommitEx(0);
    BREAK_ApplyPendingRemovals();
}

void BREAK_DisableRecord(BreakpointRecord &record) {
    record.options |= BREAK_OPT_DISABLED;
    record.state &= BREAK_STATE_KEEP_ON_SUSPEND;
    BREAK_CommitEx(0);
}

void BREAK_SuspendAll() {
    for (BreakpointRecord *record : BREAK_List().committed) {
        if (!Inactive(*record)) {
            Suspend(*record);
        }
    }
    BREAK_SetTemporariesExist(true);
    BREAK_CommitEx(0);
}

void BREAK_SuspendSpots() {
    for (BreakpointRecord *record : BREAK_List().committed) {
        if (!Inactive(*record) && (record->actions & BREAK_ACT_SPOT) != 0) {
            Suspend(*record);
        }
    }
    BREAK_SetTemporariesExist(true);
    BREAK_CommitEx(0);
}

void BREAK_DeleteTemporary() {
    if (!BREAK_TemporariesExist()) {
        return;
    }
    BREAK_EmptyList(BREAK_RemovalList());
    BREAK_SetTemporariesExist(false);
    for (BreakpointRecord *record : CommittedSnapshot()) {
        if ((record->options & BREAK_OPT_TEMPORARY) != 0 && !Inactive(*record)) {
            KeepForRemoval(*record);
            Free(*record);
        } else if ((record->options & BREAK_OPT_SUSPENDED) != 0) {
            record->options &= ~BREAK_OPT_SUSPENDED;
            if ((record->options & BREAK_OPT_TEMPORARY) != 0) {
                BREAK_SetTemporariesExist(true);
            }
        }
    }
    BREAK_CommitEx(BREAK_COMMIT_QUIET);
    BREAK_ApplyPendingRemovals();
}

void BREAK_DeleteRunTemporaries() {
    BREAK_EmptyList(BREAK_RemovalList());
    BREAK_SetTemporariesExist(false);
    for (BreakpointRecord *record : CommittedSnapshot()) {
        if ((record->options & BREAK_OPT_RUN_TEMPORARY) != 0) {
            KeepForRemoval(*record);
            Free(*record);
        }
    }
    BREAK_CommitEx(BREAK_COMMIT_QUIET);
    BREAK_ApplyPendingRemovals();
}

void BREAK_DisableSpace(std::uint16_t spaceId) {
    for (BreakpointRecord *record : BREAK_List().committed) {
        if (!Inactive(*record) && BREAK_SpaceKeyOf(record->start) == spaceId) {
            Disable(*record);
        }
    }
    BREAK_SetTemporariesExist(true);
    BREAK_CommitEx(0);
}

void BREAK_ApplyCpuAccessRules() {
    const SysOptionState &options = SYS_State().options;
    const struct {
        bool denied;
        std::uint32_t action;
        const char *refusal;
    } rules[] = {
        {options.CpuBreak != CPUBREAK_ENABLE, BREAK_ACT_STOP, "#emu_bpnonstop"},
        {options.CpuSpot != CPUSPOT_ENABLE, BREAK_ACT_SPOT, "#emu_bpnonspot"},
    };
    for (const auto &rule : rules) {
        if (!rule.denied) {
            continue;
        }
        for (BreakpointRecord *record : CommittedSnapshot()) {
            if (Inactive(*record) || (record->actions & rule.action) == 0) {
                continue;
            }
            // Disabling would have to take the breakpoint out of the running core, which the
            // setting just forbade.
            if (BREAK_CurrentCoreRuns()) {
                HOST_ErrorText(rule.refusal);
                return;
            }
            BREAK_SetEntryEnabled(*record, false);
        }
    }
}

void BREAK_Init() {
    for (BreakCounterRecord &counter : BREAK_CounterTable()) {
        counter.current = 0;
    }
    for (BreakpointRecord *record : BREAK_List().committed) {
        record->state &= static_cast<std::uint16_t>(~BREAK_STATE_SOFT_FAILED);
        record->state |= BREAK_STATE_CHANGED;
    }
    BREAK_CommitEx(0);
}

void BREAK_MarkHitTemporary() {
    BreakpointRecord *hit = BREAK_LastHitRecord();
    if (hit == nullptr) {
        return;
    }
    hit->options |= BREAK_OPT_TEMPORARY;
    BREAK_SetTemporariesExist(true);
}

void BREAK_ApplyPendingRemovals() {
    BreakpointList &list = BREAK_List();
    BreakpointList &removals = BREAK_RemovalList();
    const int mode = EMU_SystemMode();
    if (!BREAK_CurrentCoreRuns() ||
        (EMU_Run().lockSetting && (mode <= EMU_MODE_PREPARE || mode == EMU_MODE_PREPARE_STANDBY))) {
        // Software breakpoints of a stopped core are written at the next Go.
        ClearChangedMarks();
        return;
    }
    if (BREAK_LastCommitResult() < 0) {
        RollBack();
        return;
    }
    const BreakProcessorCallbacks &callbacks = BREAK_ProcessorCallbacks();
    bool stoppedForUpdate = false;
    if (callbacks.software != nullptr) {
        bool softRemoved = false;
        for (std::size_t i = 0; i < removals.recordCount; ++i) {
            BreakpointRecord &removed = removals.Record(i);
            if ((removed.typeMask & BREAK_TYPES_PROGRAM) != 0 && (removed.state & BREAK_STATE_SOFT) != 0) {
                removed.state &= static_cast<std::uint16_t>(~BREAK_STATE_IN_MEMORY);
                softRemoved = true;
            }
        }
        if (softRemoved && !RunTimeMemoryAccess()) {
            if (!BREAK_StopForUpdate()) {
                RollBack();
                return;
            }
            stoppedForUpdate = true;
        }
        int result = callbacks.software(list, BREAK_REQUEST_PREPARE);
        if (result > 0) {
            result = callbacks.software(list, BREAK_CurrentCoreRuns() ? BREAK_REQUEST_RUNNING
                                                                      : BREAK_REQUEST_UPDATE_STOP);
        }
        BREAK_SetLastCommitResult(result);
    }

    bool onchipChanged = false;
    bool onchipNeedsStop = false;
    for (std::size_t i = removals.recordCount; i-- > 0;) {
        BreakpointRecord &removed = removals.Record(i);
        constexpr std::uint16_t SOFT_IN_MEMORY = BREAK_STATE_SOFT | BREAK_STATE_IN_MEMORY;
        constexpr std::uint16_t SOFT_SHARED = BREAK_STATE_SOFT | BREAK_STATE_SHARED_CODE;
        if ((removed.state & SOFT_IN_MEMORY) == SOFT_IN_MEMORY) {
            BreakpointRecord *heir = nullptr;
            for (BreakpointRecord *record : list.committed) {
                if (record->start.address == removed.start.address &&
                    BREAK_SpaceKeyOf(record->start) == BREAK_SpaceKeyOf(removed.start) &&
                    (record->state & SOFT_SHARED) == SOFT_SHARED) {
                    heir = record;
                    break;
                }
            }
            if (heir != nullptr) {
                // Another breakpoint at the address still wants the code: it takes it over.
                heir->state = static_cast<std::uint16_t>((heir->state & ~BREAK_STATE_SHARED_CODE) |
                                                         BREAK_STATE_IN_MEMORY);
                heir->breakCodeLength = removed.breakCodeLength;
                heir->patchAddress = removed.patchAddress;
                std::copy_n(removed.savedCode.begin(), 16, heir->savedCode.begin());
                std::copy_n(removed.breakCode.begin(), 16, heir->breakCode.begin());
                removed.state = static_cast<std::uint16_t>((removed.state & ~BREAK_STATE_IN_MEMORY) |
                                                           BREAK_STATE_SHARED_CODE);
                continue;
            }
            ParAddress address = removed.patchAddress;
            if (removed.breakCodeLength == 0) {
                BREAK_FillBreakCode(removed);
            }
            const int core = (removed.options & BREAK_OPT_CORE) != 0 ? removed.core : -1;
            if (!RunTimeMemoryAccess()) {
                if (!stoppedForUpdate) {
                    if (!BREAK_StopForUpdate()) {
                        RollBack();
                        return;
                    }
                    stoppedForUpdate = true;
                }
                if (BREAK_PrepareSoftEntry(core, &address, nullptr, removed.breakCodeLength,
                                           BREAK_DebugModuleSoftMode() ? 2 : 0) < 0) {
                    continue;
                }
            } else {
                address.access |= RUNTIME_ACCESS_BIT;
            }
            if (BREAK_PatchMemory(core, address, removed.savedCode.data(), removed.breakCode.data(), 0,
                                  removed.breakCodeLength) != 1) {
                EMU_RaiseDeviceError();
                RollBack();
                return;
            }
        } else if ((removed.state & BREAK_STATE_ONCHIP) != 0) {
            onchipChanged = true;
            onchipNeedsStop = onchipNeedsStop || OnchipChangeNeedsStop();
        }
    }

    if (onchipChanged) {
        if (onchipNeedsStop && !stoppedForUpdate && BREAK_CurrentCoreRuns()) {
            if (!BREAK_StopForUpdate()) {
                RollBack();
                return;
            }
            stoppedForUpdate = true;
        }
        if (callbacks.onchip != nullptr) {
            int result = BREAK_ProgramOnchip(BREAK_REQUEST_PREPARE);
            BREAK_SetLastCommitResult(result);
            if (result > 0 && (stoppedForUpdate || BREAK_CurrentCoreRuns())) {
                result =
                    BREAK_ProgramOnchip(stoppedForUpdate ? BREAK_REQUEST_UPDATE_STOP : BREAK_REQUEST_RUNNING);
                BREAK_SetLastCommitResult(result);
            }
        }
    }
    if (stoppedForUpdate) {
        BREAK_RestartAfterUpdate();
    }
    ClearChangedMarks();
    BREAK_BuildRangeList();
    BREAK_EmptyList(removals);
}
