#include "emu/break/stop.h"

#include <climits>
#include <cstring>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/result.h"
#include "emu/argparse.h"
#include "emu/break/commit.h"
#include "emu/break/edit.h"
#include "emu/break/onchip.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/runcontrol.h"
#include "emu/target/memory.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"

namespace {

// Interface flags of the back ends that cannot tell core, machine and task at a stop.
constexpr std::uint32_t kNoContextChecks = 0x8002000u;
constexpr std::uint32_t kDataTypes = 0x3C18u;
// The single step of an AfterStep condition: quiet, without evaluating the stop again.
constexpr std::uint32_t kAfterStepFlags = 0x8002083u;

struct StopModule {
    BreakStopReason reason;
    BreakStopServices services;
    bool identified = false;
    BreakpointRecord *counted = nullptr; // whose pass this stop counted
};
StopModule g_stop;

void ResetStopModule() {
    g_stop = StopModule{};
}
QVX_REGISTER_RESET(ResetStopModule, QVX_RESET_SUBSYSTEM)

std::uint32_t Low32(const ParAddress &a) {
    return static_cast<std::uint32_t>(a.address);
}

bool Stops(const BreakpointRecord &r) {
    return (r.actions & BREAK_ACT_STOPPING) != 0;
}

bool Enabled(const BreakpointRecord &r) {
    return (r.options & BREAK_OPT_INACTIVE) == 0;
}

bool StopWasStep() {
    const EmuRunState &run = EMU_Run();
    return run.stepping == 2 || run.startState == 2;
}

bool SameSpace(const ParAddress &a, const ParAddress &b, bool spaces) {
    return !spaces || BREAK_SpaceKeyOf(a) == BREAK_SpaceKeyOf(b);
}

bool Contains(const BreakpointRecord &r, const ParAddress &address, bool spaces) {
    const std::uint32_t a = Low32(address);
    return SameSpace(r.start, address, spaces) && Low32(r.start) <= a && a <= Low32(r.end);
}

bool Bound(const BreakpointRecord &r, std::uint32_t taskLow, std::uint32_t taskHigh, std::uint32_t machineId,
           std::int32_t core) {
    if (r.options & BREAK_OPT_CORE)
        return r.core == core;
    if (r.options & BREAK_OPT_TASK)
        return r.taskMagic == (std::uint64_t{taskHigh} << 32 | taskLow);
    if (r.options & BREAK_OPT_MACHINE)
        return r.machineId == machineId;
    return false;
}

BreakpointRecord *FindIn(BreakpointList &list, const ParAddress &address, std::uint32_t typeMask,
                         std::uint32_t stateMask, std::uint32_t taskLow, std::uint32_t taskHigh,
                         std::uint32_t machineId, std::int32_t core, bool spaces, bool onlyCommittedState) {
    BreakpointRecord *found = nullptr;
    for (BreakpointRecord *r : list.committed) {
        if (!r)
            break;
        if (onlyCommittedState && r->state == 0)
            continue;
        if (!Contains(*r, address, spaces) || !Enabled(*r))
            continue;
        if (stateMask != 0xFFFF && !(r->state & stateMask))
            continue;
        if (typeMask == static_cast<std::uint32_t>(INT_MAX))
            return r;
        if (!(r->typeMask & typeMask) || !Stops(*r))
            continue;
        if (!found)
            found = r;
        else if (Bound(*r, taskLow, taskHigh, machineId, core))
            return r;
    }
    return found;
}

ParAddress ProgramCounterAddress(std::int32_t delta) {
    const RegisterBlock &ctx = EMU_ActiveContext();
    const std::uint32_t pc = ctx.values.regs[REG_PP] + static_cast<std::uint32_t>(delta);
    return ParAddress{pc, ctx.values.regs[REG_PROGRAM_ACCESS], ctx.values.regs[REG_PROGRAM_SPACE]};
}

void SetHit(BreakpointRecord *hit) {
    g_stop.reason.hit = hit;
    BREAK_SetLastHitRecord(hit);
}

bool FindProgramHitSpaces(const ParAddress &programAddress, const ParAddress &dataAddress,
                          std::uint32_t taskLow, std::uint32_t taskHigh, std::uint32_t machineId,
                          std::int32_t core, bool spaces) {
    BreakStopReason &reason = g_stop.reason;
    BreakpointRecord *soft = FindIn(BREAK_List(), programAddress, BREAK_TYPES_PROGRAM, BREAK_STATE_SOFT,
                                    taskLow, taskHigh, machineId, core, spaces, false);
    if (!soft)
        soft = FindIn(BREAK_RemovalList(), programAddress, BREAK_TYPES_PROGRAM, BREAK_STATE_SOFT, taskLow,
                      taskHigh, machineId, core, spaces, false);
    // A break code that was not in memory cannot have stopped the core.
    if (soft && (soft->state & (BREAK_STATE_IN_MEMORY | BREAK_STATE_SHARED_CODE))) {
        SetHit(soft);
        reason.spot = (soft->actions & BREAK_ACT_SPOT) != 0;
        if (!(soft->options & BREAK_OPT_RUN_TEMPORARY))
            reason.flags = BREAK_HitFlags(*soft) | BREAK_STOP_PROGRAM;
        reason.eventWords[0] = 0;
        reason.eventWords[1] = BREAK_EVENT_SOFTWARE;
        reason.eventWords[2] = 0;
        return true;
    }
    BreakpointRecord *programmed = nullptr;
    BreakpointRecord *candidate = nullptr;
    for (BreakpointRecord *r : BREAK_ProgrammedList().committed) {
        if (!r)
            break;
        if (r->state && Contains(*r, dataAddress, spaces) && Enabled(*r) &&
            (r->typeMask & BREAK_TYPES_PROGRAM) && Stops(*r)) {
            programmed = r;
            break;
        }
    }
    if (programmed)
        candidate = BREAK_FindUserEntry(*programmed, programmed->start, false);
    if (!candidate) {
        candidate =
            FindIn(BREAK_List(), dataAddress, BREAK_TYPES_PROGRAM, BREAK_STATE_ONCHIP | BREAK_STATE_HARD,
                   taskLow, taskHigh, machineId, core, spaces, false);
        if (!candidate)
            candidate = FindIn(BREAK_RemovalList(), dataAddress, BREAK_TYPES_PROGRAM,
                               BREAK_STATE_ONCHIP | BREAK_STATE_HARD, taskLow, taskHigh, machineId, core,
                               spaces, false);
    }
    if (!candidate || !(candidate->state & (BREAK_STATE_ONCHIP | BREAK_STATE_HARD)))
        return false;
    const BreakpointRecord &copy = programmed ? *programmed : *candidate;
    SetHit(candidate);
    reason.spot = (candidate->actions & BREAK_ACT_SPOT) != 0;
    if (!(candidate->options & BREAK_OPT_RUN_TEMPORARY)) {
        reason.flags = BREAK_HitFlags(copy) | BREAK_STOP_PROGRAM;
        if ((reason.flags & (BREAK_STOP_ADDRESS_CHECK | BREAK_STOP_VALUE_CHECK)) ==
                BREAK_STOP_ADDRESS_CHECK &&
            !(candidate->options & BREAK_OPT_EXCLUDE)) {
            if (Contains(*candidate, dataAddress, false))
                reason.flags &= ~BREAK_STOP_ADDRESS_CHECK;
            else
                reason.hitOutside = true;
        }
    }
    reason.eventWords[0] = copy.comparatorMask;
    reason.eventWords[1] = (copy.eventId & 0xFFFFFFu) | BREAK_EVENT_ONCHIP;
    reason.eventWords[2] = 0;
    return true;
}

bool HitQualified(const BreakpointRecord &r, std::uint32_t trigger, const ParAddress *dataAddress) {
    const bool equal = trigger == r.comparatorMask;
    const bool shares = (trigger & r.comparatorMask) != 0;
    const bool inRange = dataAddress && Contains(r, *dataAddress, false);
    switch (r.hitQualifier) {
    case 1:
        return equal;
    case 2:
        return shares;
    case 4:
        return inRange;
    case 5:
        return equal && (!dataAddress || inRange);
    case 6:
        return shares && (!dataAddress || inRange);
    default:
        return false;
    }
}

BreakCounterRecord *CounterOf(const BreakpointRecord &r) {
    std::vector<BreakCounterRecord> &table = BREAK_CounterTable();
    if (!(r.options & BREAK_OPT_COUNT) || r.counterIndex < 0 ||
        static_cast<std::size_t>(r.counterIndex) >= table.size())
        return nullptr;
    return &table[static_cast<std::size_t>(r.counterIndex)];
}

const BreakCommandRecord *CommandOf(const BreakpointRecord &r) {
    const std::vector<BreakCommandRecord> &table = BREAK_CommandTable();
    if (!(r.options & BREAK_OPT_CMD) || r.commandIndex < 0 ||
        static_cast<std::size_t>(r.commandIndex) >= table.size())
        return nullptr;
    return &table[static_cast<std::size_t>(r.commandIndex)];
}

bool ContextChecksSkipped() {
    return (EMU_InterfaceFlags() & kNoContextChecks) != 0;
}

void Publish() {
    EmuRunState &run = EMU_Run();
    run.stopReasonFlags[0] = g_stop.reason.flags;
    for (int i = 0; i < 3; ++i)
        run.stopReasonFlags[i + 1] = g_stop.reason.eventWords[i];
}

// The record that was hit, while it is still a breakpoint (a command text may have deleted it).
BreakpointRecord *Hit() {
    BreakpointRecord *hit = g_stop.reason.hit;
    return hit && hit->state != 0 ? hit : nullptr;
}

} // namespace

BreakStopReason &BREAK_StopReason() {
    return g_stop.reason;
}

void BREAK_ClearStopReason() {
    g_stop.reason = BreakStopReason{};
    g_stop.identified = false;
    g_stop.counted = nullptr;
}

BreakStopServices &BREAK_StopServices() {
    return g_stop.services;
}

std::uint32_t BREAK_HitFlags(const BreakpointRecord &r) {
    std::uint32_t flags = 0;
    if (r.onchipError)
        flags |= BREAK_STOP_ADDRESS_CHECK;
    if (r.onchipError2)
        flags |= BREAK_STOP_ADDRESS2_CHECK;
    if (r.onchipFlags & BREAK_ONCHIP_HOST_HIT)
        flags |= BREAK_STOP_RANGE_CHECK;
    if (r.dataError)
        flags |= BREAK_STOP_DATA_CHECK;
    if (r.onchipFlags & BREAK_ONCHIP_NEEDS_COUNT)
        flags |= BREAK_STOP_COUNT_CHECK;
    if (r.onchipFlags & BREAK_ONCHIP_NEEDS_MACHINE)
        flags |= BREAK_STOP_MACHINE_CHECK;
    if (r.onchipFlags & BREAK_ONCHIP_NEEDS_TASK)
        flags |= BREAK_STOP_TASK_CHECK;
    if (r.onchipFlags & BREAK_ONCHIP_NEEDS_CORE)
        flags |= BREAK_STOP_CORE_CHECK;
    if (r.onchipFlags & BREAK_ONCHIP_NEEDS_PASS_FAIL)
        flags |= BREAK_STOP_PASS_FAIL_CHECK;
    if (r.onchipFlags & BREAK_ONCHIP_DATA_BY_HOST)
        flags |= BREAK_STOP_VALUE_CHECK;
    return flags;
}

BreakpointRecord *BREAK_FindAt(const ParAddress &address, std::uint32_t typeMask, std::uint32_t stateMask,
                               std::uint32_t taskLow, std::uint32_t taskHigh, std::uint32_t machineId,
                               std::int32_t core) {
    return FindIn(BREAK_List(), address, typeMask, stateMask, taskLow, taskHigh, machineId, core,
                  BREAK_AddressSpacesSignificant(), false);
}

BreakpointRecord *BREAK_FindPendingAt(const ParAddress &address, std::uint32_t typeMask,
                                      std::uint32_t stateMask) {
    return FindIn(BREAK_RemovalList(), address, typeMask, stateMask, 0, 0, 0, -1,
                  BREAK_AddressSpacesSignificant(), false);
}

BreakpointRecord *BREAK_FindProgrammedAt(const ParAddress &address, std::uint32_t typeMask) {
    return FindIn(BREAK_ProgrammedList(), address, typeMask, 0xFFFF, 0, 0, 0, -1,
                  BREAK_AddressSpacesSignificant(), true);
}

bool BREAK_FindProgramHit(const ParAddress &programAddress, const ParAddress &dataAddress,
                          std::uint32_t taskLow, std::uint32_t taskHigh, std::uint32_t machineId,
                          std::int32_t core) {
    if (StopWasStep())
        return false;
    const bool spaces = BREAK_AddressSpacesSignificant();
    if (FindProgramHitSpaces(programAddress, dataAddress, taskLow, taskHigh, machineId, core, spaces))
        return true;
    return spaces &&
           FindProgramHitSpaces(programAddress, dataAddress, taskLow, taskHigh, machineId, core, false);
}

bool BREAK_IdentifyStop(std::int32_t pcDelta1, std::int32_t pcDelta2) {
    BreakStopReason &reason = g_stop.reason;
    const RegisterBlock &ctx = EMU_ActiveContext();
    const std::int32_t core = EMU_Run().currentCore;
    if (BREAK_FindProgramHit(ProgramCounterAddress(pcDelta1), ProgramCounterAddress(pcDelta2),
                             ctx.values.taskMagicLow, ctx.values.taskMagicHigh, ctx.values.machineId, core)) {
        reason.eventWords[1] = BREAK_EVENT_SOFTWARE;
        reason.eventWords[2] = 0;
        return true;
    }
    if (!BREAK_AdvancedSet().valid || StopWasStep())
        return reason.flags != 0;
    for (BreakpointRecord *r : BREAK_List().committed) {
        if (!r)
            break;
        if (!Enabled(*r) || !Stops(*r) || !(r->typeMask & kDataTypes))
            continue;
        const BreakpointRecord *copy = BREAK_FindCommittedCopy(*r);
        if (!copy || copy->hitQualifier != 0)
            continue;
        reason.flags |= BREAK_HitFlags(*copy) | BREAK_STOP_DATA |
                        (reason.hit ? static_cast<std::uint32_t>(BREAK_STOP_AMBIGUOUS) : 0u);
        reason.eventWords[0] = copy->comparatorMask;
        reason.eventWords[1] = (copy->eventId & 0xFFFFFFu) | BREAK_EVENT_ONCHIP;
        reason.eventWords[2] = 0;
        reason.spot = (r->actions & BREAK_ACT_SPOT) != 0;
        SetHit(r);
    }
    if ((reason.flags & BREAK_STOP_AMBIGUOUS) && (reason.flags & BREAK_STOP_HOST_CHECKS)) {
        SetHit(nullptr);
        reason.spot = false;
    }
    return reason.flags != 0;
}

bool BREAK_FindHitByTrigger(std::uint32_t triggerWord, const ParAddress *dataAddress) {
    if (StopWasStep() || (triggerWord == 0 && !dataAddress))
        return false;
    BreakStopReason &reason = g_stop.reason;
    const std::int32_t currentCore = EMU_Run().currentCore;
    for (BreakpointRecord *r : BREAK_ProgrammedList().committed) {
        if (!r)
            break;
        if (!r->state || !Stops(*r))
            continue;
        if ((r->options & BREAK_OPT_CORE) && !(r->onchipFlags & BREAK_ONCHIP_NEEDS_CORE) &&
            r->core != currentCore)
            continue;
        if (!HitQualified(*r, triggerWord, dataAddress))
            continue;
        reason.eventWords[0] = triggerWord;
        reason.eventWords[1] = (r->eventId & 0xFFFFFFu) | BREAK_EVENT_ONCHIP;
        reason.eventWords[2] = 0;
        BreakpointRecord *user =
            BREAK_FindUserEntry(*r, dataAddress ? *dataAddress : r->start, dataAddress != nullptr);
        if (!user)
            return false;
        SetHit(user);
        reason.hitOutside = dataAddress && r->onchipError && !(user->options & BREAK_OPT_EXCLUDE) &&
                            !Contains(*r, *dataAddress, false);
        reason.spot = (user->actions & BREAK_ACT_SPOT) != 0;
        const bool program = (r->typeMask & BREAK_TYPES_PROGRAM) != 0;
        reason.flags = BREAK_HitFlags(*r);
        if (!program)
            reason.flags |= BREAK_STOP_DATA;
        else if (!(r->options & BREAK_OPT_RUN_TEMPORARY))
            reason.flags |= BREAK_STOP_PROGRAM;
        return true;
    }
    return false;
}

bool BREAK_FindHitByTriggerWord(std::uint32_t triggerWord) {
    return BREAK_FindHitByTrigger(triggerWord, nullptr);
}

bool BREAK_IsConditional(const BreakpointRecord &r) {
    const BreakCommandRecord *command = CommandOf(r);
    if ((r.options & BREAK_OPT_CONDITION) || (command && (command->flags & BREAK_COMMAND_RESUME)) ||
        (r.actions & BREAK_ACT_SPOT))
        return true;
    if (r.state & BREAK_STATE_ONCHIP) {
        for (const BreakpointRecord *copy : BREAK_OnchipList().committed) {
            if (!copy)
                break;
            if (copy->serialNumber == r.serialNumber &&
                (copy->onchipError || copy->onchipError2 || copy->dataError || (copy->onchipFlags & 0xFC0u)))
                return true;
        }
        return false;
    }
    return (r.options & 0x6000D0u) != 0 || (r.typeMask & 0xF000u) != 0;
}

int BREAK_CheckCondition(const BreakpointRecord &r) {
    const std::vector<BreakConditionRecord> &table = BREAK_ConditionTable();
    if (!(r.options & BREAK_OPT_CONDITION) || r.conditionIndex < 0 ||
        static_cast<std::size_t>(r.conditionIndex) >= table.size())
        return 0;
    const BreakConditionRecord condition = table[static_cast<std::size_t>(r.conditionIndex)];
    if (condition.text[0] == 0)
        return 0;
    if (condition.flags & BREAK_CONDITION_AFTER_STEP) {
        if (EMU_StepAndWait(kAfterStepFlags) != 1)
            return 0;
        EMU_RefreshCoreContext(0);
    }
    if (condition.flags & BREAK_CONDITION_HLL) {
        const int value = g_stop.services.evaluateHll ? g_stop.services.evaluateHll(condition.text) : -1;
        return value == 0 ? 1 : 0;
    }
    if (!EMU_ParseArgumentFromText(condition.text, PAR_TYPE_BOOLEAN, 0))
        return 0;
    NumBigInt zero;
    NUM_BigFromUnsigned64(&zero, 0);
    return NUM_BigEqual(&PAR_Result().value.i, &zero) ? 1 : 0;
}

bool BREAK_MatchDataCompare(const BreakDataCompare &entry, std::uint32_t valueLow, std::uint32_t valueHigh,
                            int width) {
    const std::uint64_t value = std::uint64_t{valueHigh} << 32 | valueLow;
    bool match;
    if (entry.flags & BREAK_DATA_RANGE) {
        if (entry.flags & BREAK_DATA_SIGNED) {
            std::int64_t v = static_cast<std::int64_t>(value);
            if (width == 1)
                v = static_cast<std::int8_t>(value);
            else if (width == 2)
                v = static_cast<std::int16_t>(value);
            else if (width == 4)
                v = static_cast<std::int32_t>(value);
            match = static_cast<std::int64_t>(entry.value) <= v && v <= static_cast<std::int64_t>(entry.mask);
        } else {
            match = entry.value <= value && value <= entry.mask;
        }
    } else {
        const std::uint64_t widthMask =
            (width >= 1 && width <= 7) ? (std::uint64_t{1} << (8 * width)) - 1 : ~std::uint64_t{0};
        match = ((value ^ entry.value) & ~entry.mask & widthMask) == 0;
    }
    return (entry.flags & BREAK_DATA_NEGATED) ? !match : match;
}

int BREAK_CheckData(const BreakpointRecord &r) {
    BreakStopReason &reason = g_stop.reason;
    if (!(reason.flags & BREAK_STOP_VALUE_CHECK) || !(r.options & BREAK_OPT_DATA))
        return 0;
    const BreakpointList &list = BREAK_List();
    if (r.dataCompareIndex < 0 || static_cast<std::size_t>(r.dataCompareIndex) >= list.dataCompares.size())
        return 0;
    const BreakDataCompare &entry = list.dataCompares[static_cast<std::size_t>(r.dataCompareIndex)];
    int width = static_cast<int>((entry.flags & BREAK_DATA_WIDTH_MASK) >> BREAK_DATA_WIDTH_SHIFT);
    if (r.rangeGiven) {
        const std::uint32_t length = Low32(r.end) - Low32(r.start) + 1;
        // The unit compares whole accesses; a longer or misaligned range has no single value.
        if (length > 4 || Low32(r.start) % length != 0)
            return 0;
        width = static_cast<int>(length);
    }
    if (width <= 0)
        width = 4;
    std::uint8_t bytes[8] = {};
    const int readWidth = width > 8 ? 8 : width;
    if (EMU_ReadMemory(-1, r.start, static_cast<std::uint32_t>(readWidth), 0, bytes) != 1) {
        EMU_RaiseDeviceError();
        return 0;
    }
    std::uint64_t value = 0;
    // Nios II data is little-endian unless the configuration says otherwise.
    const bool little = SYS_State().options.Endianness != 1;
    for (int i = 0; i < readWidth; ++i)
        value |= std::uint64_t{bytes[little ? i : readWidth - 1 - i]} << (8 * i);
    const std::uint64_t widthMask = width >= 4 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
    bool match;
    if (entry.flags & BREAK_DATA_RANGE)
        match = (entry.value & widthMask) <= (value & widthMask) &&
                (value & widthMask) <= (entry.mask & widthMask);
    else
        match = ((value ^ entry.value) & ~entry.mask & widthMask) == 0;
    if (entry.flags & BREAK_DATA_NEGATED)
        match = !match;
    if (!match)
        return 1;
    reason.flags &= ~BREAK_STOP_DATA_CHECK;
    return 0;
}

int BREAK_CheckCore(std::int32_t core) {
    if (ContextChecksSkipped())
        return 0;
    if (EMU_Run().currentCore != core)
        return 1;
    g_stop.reason.flags &= ~BREAK_STOP_CORE_CHECK;
    return 0;
}

int BREAK_CheckMachine(std::uint32_t machineId) {
    if (ContextChecksSkipped())
        return 0;
    const RegisterBlock &ctx = EMU_ActiveContext();
    if (ctx.values.machineId != 0 && ctx.values.machineId != machineId)
        return 1;
    g_stop.reason.flags &= ~BREAK_STOP_MACHINE_CHECK;
    return 0;
}

int BREAK_CheckTask(std::uint32_t taskLow, std::uint32_t taskHigh) {
    if (ContextChecksSkipped())
        return 0;
    const RegisterBlock &ctx = EMU_ActiveContext();
    if (ctx.kind != REG_KIND_TASK_COPY &&
        (ctx.values.taskMagicLow != taskLow || ctx.values.taskMagicHigh != taskHigh))
        return 1;
    g_stop.reason.flags &= ~BREAK_STOP_TASK_CHECK;
    return 0;
}

int BREAK_CheckAddressRange(const BreakpointRecord &r) {
    const bool inside = Contains(r, ProgramCounterAddress(0), false);
    if (inside == ((r.options & BREAK_OPT_EXCLUDE) != 0))
        return 1;
    g_stop.reason.flags &= ~BREAK_STOP_RANGE_CHECK;
    return 0;
}

bool BREAK_RunCommandText(const char *text) {
    const char *p = text;
    while (*p) {
        const char *end = std::strchr(p, '\n');
        const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (length > 0) {
            // A line is run whole or not at all: a cut command could do something else.
            if (length >= BREAK_COMMAND_LINE_SIZE) {
                HOST_ErrorText("##cbf_valtoolarge");
                return false;
            }
            char line[BREAK_COMMAND_LINE_SIZE];
            std::memcpy(line, p, length);
            line[length] = 0;
            if (CBF_ExecuteCommandLine(line) == 0)
                return false;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return true;
}

BreakpointRecord *BREAK_FindRangeAt(const ParAddress &address) {
    BreakpointList &ranges = BREAK_RangeList();
    const bool spaces = BREAK_AddressSpacesSignificant();
    const std::size_t n = ranges.committed.size();
    for (std::size_t k = 0; k < 2 && ranges.lookupCursor + k < n; ++k) {
        BreakpointRecord *r = ranges.committed[ranges.lookupCursor + k];
        if (r && Contains(*r, address, spaces)) {
            ranges.lookupCursor += k;
            return r;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        BreakpointRecord *r = ranges.committed[i];
        if (!r)
            break;
        if (Contains(*r, address, spaces)) {
            ranges.lookupCursor = i;
            return r;
        }
    }
    return nullptr;
}

void BREAK_MarkRecordWithMarkers(std::uint32_t *traceRecord, const ParAddress &address, std::uint32_t count) {
    const std::uint32_t last = BREAK_MarkerActions();
    traceRecord[1] &= ~((last & 0xFFFFFFE0u) >> 1);
    if (last & 0x80000000u)
        traceRecord[1] &= ~0x80000000u;
    const bool spaces = BREAK_AddressSpacesSignificant();
    std::uint32_t collected = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        ParAddress at = address;
        at.address = static_cast<std::uint32_t>(address.address + i);
        for (const BreakpointRecord *r : BREAK_RangeList().committed) {
            if (!r)
                break;
            if (Contains(*r, at, spaces))
                collected |= r->actions & BREAK_ACT_MARKERS;
        }
    }
    traceRecord[1] |= collected >> 1;
}

void BREAK_MarkerId(std::uint32_t actions, std::int32_t *out) {
    constexpr std::int32_t kFirstMarker = 0x201;
    for (int i = 0; i < 5; ++i) {
        if (actions & (BREAK_ACT_ALPHA << i)) {
            *out = kFirstMarker + i;
            return;
        }
    }
}

void BREAK_IdentifyAfterStop() {
    BREAK_ClearStopReason();
    // The core ran: what the conditions and DATA checks read must come from the target.
    MMU_TargetMemorySeam().generation++;
    g_stop.identified = true;
    if (g_stop.services.identify)
        g_stop.services.identify();
    else
        BREAK_IdentifyStop(0, 0);
    Publish();
}

bool BREAK_StopConditionMet(int condition) {
    if (!g_stop.identified)
        BREAK_IdentifyAfterStop();
    BreakpointRecord *hit = Hit();
    if (!hit)
        return true;
    BreakStopReason &reason = g_stop.reason;
    switch (condition) {
    case RUN_COND_DATA_VALUE:
        return BREAK_CheckData(*hit) == 0;
    case RUN_COND_PROGRAM:
        if ((reason.flags & BREAK_STOP_RANGE_CHECK) && BREAK_CheckAddressRange(*hit) != 0)
            return false;
        return BREAK_CheckCondition(*hit) == 0;
    case RUN_COND_TASK:
        if ((reason.flags & BREAK_STOP_CORE_CHECK) && (hit->options & BREAK_OPT_CORE) &&
            BREAK_CheckCore(hit->core))
            return false;
        if ((reason.flags & BREAK_STOP_MACHINE_CHECK) && (hit->options & BREAK_OPT_MACHINE) &&
            BREAK_CheckMachine(hit->machineId))
            return false;
        if ((reason.flags & BREAK_STOP_TASK_CHECK) && (hit->options & BREAK_OPT_TASK) &&
            BREAK_CheckTask(static_cast<std::uint32_t>(hit->taskMagic),
                            static_cast<std::uint32_t>(hit->taskMagic >> 32)))
            return false;
        return true;
    case RUN_COND_COUNT: {
        BreakCounterRecord *counter = CounterOf(*hit);
        if (!counter || !(reason.flags & BREAK_STOP_COUNT_CHECK))
            return true;
        ++counter->current;
        g_stop.counted = hit;
        if (counter->current < counter->target)
            return false;
        // The counter starts again for the next round of passes.
        counter->current = 0;
        reason.flags &= ~BREAK_STOP_COUNT_CHECK;
        return true;
    }
    case RUN_COND_COUNT_ONLY: {
        // Every condition holds: the hit's own actions, then its command text. RESUME lets the
        // target run on after the command text ran.
        Publish();
        const std::uint32_t options = hit->options;
        const BreakCommandRecord *command = CommandOf(*hit);
        const BreakCommandRecord text = command ? *command : BreakCommandRecord{};
        if (options & BREAK_OPT_DELETE_HIT)
            BREAK_MarkHitTemporary();
        if (options & BREAK_OPT_DISABLE_HIT)
            BREAK_DisableRecord(*hit);
        if (!command || text.text[0] == 0)
            return true;
        const bool ran = BREAK_RunCommandText(text.text);
        return !(ran && (text.flags & BREAK_COMMAND_RESUME));
    }
    default:
        return true;
    }
}

void BREAK_StopConditionsMet() {
    Publish();
}

void BREAK_ClearStopConditionState() {
    g_stop.counted = nullptr;
}

void BREAK_TakeBackCount() {
    if (!g_stop.counted)
        return;
    if (BreakCounterRecord *counter = CounterOf(*g_stop.counted); counter && counter->current > 0)
        --counter->current;
    g_stop.counted = nullptr;
}
