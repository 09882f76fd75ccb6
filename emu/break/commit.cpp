#include "emu/break/commit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "emu/break/onchip.h"
#include "emu/break/software.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/services.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"

namespace {

// Commit flags that keep a failure unreported.
constexpr std::uint32_t kSilentFlags = BREAK_COMMIT_NO_REPORT | BREAK_COMMIT_INTERNAL;
// The commit stops the core for an update with this break kind, waits for it and restarts it.
constexpr int kUpdateBreakKind = 77;
constexpr int kUpdateWaitMs = 500;
constexpr std::uint32_t kUpdateWaitFlags = 13;
constexpr std::uint32_t kUpdateRestartFlags = 12;
// SYStem.CpuBreak Enable; SYStem.CpuSpot SINGLE and Enable.
constexpr std::uint32_t kCpuBreakEnable = 1;
constexpr std::uint32_t kCpuSpotSingle = 2;
constexpr std::uint32_t kCpuSpotEnable = 3;
// Actions placed on chip whatever the type: the bus and trace actions and WATCH.
constexpr std::uint32_t kOnchipActions = 0x7EC0E000u;
// Marker actions: Alpha to Echo and the bus trigger lines.
constexpr std::uint32_t kMarkerActions = 0x1FE0u;
// MAP.BOnchip and MAP.DenyAccess.
constexpr std::uint32_t kMapOnchipAttributes = 0x40000100u;
// onchipFlags: the requirement bits (6-11) and what sets them.
constexpr std::uint32_t kRequirementBits = 0xFC0u;
constexpr std::uint32_t kNeedsPassFail = 0x80u, kNeedsCount = 0x100u, kNeedsTask = 0x200u,
                        kNeedsMachine = 0x400u, kNeedsCore = 0x800u;
constexpr std::uint32_t kHostEvaluated = 0x40u, kHostEvaluatedParts = 0xF80u;
// A software record gets each fallback to on chip once; bounded restarts of the commit.
constexpr int kMaxRetries = 4;
// The failure whose message was shown already.
constexpr int kReported = -1;

// The breakpoint error codes the commit raises itself; -2000 is never shown.
constexpr int kErrNoOnchip = -413, kErrNoHard = -414, kErrNoCSoft = -417, kErrNoDSoft = -424,
              kErrNoRSoft = -446, kErrNoStopAndResume = -478, kErrSilent = -2000;

constexpr int kStatusTimeout = 6;
constexpr int kStatusTime = 8;

struct CommitModule {
    std::int32_t lastResult = 1;
    BreakProcessorCallbacks callbacks;
    BreakCommitServices services;
    BreakMethodSets methods;
    std::vector<BreakAddressRange> onchipOnly;
    std::uint32_t markerActions = 0;
    bool softwareExists = false;
    std::vector<bool> conditionUsed, commandUsed;
};
CommitModule g_commit;

void ResetCommitModule() {
    g_commit = CommitModule{};
}
QVX_REGISTER_RESET(ResetCommitModule, QVX_RESET_SUBSYSTEM)

struct Anchor {
    int code;
    const char *anchor;
};
constexpr Anchor kAnchors[] = {
    {kErrNoOnchip, "#emu_noonchip"}, {kErrNoHard, "#emu_nohard"},
    {kErrNoCSoft, "#emu_nocsoft"},   {kErrNoDSoft, "#emu_nodsoft"},
    {kErrNoRSoft, "#emu_norsoft"},   {kErrNoStopAndResume, "#emu_nostopandresumebp"},
};

bool Stops(const BreakpointRecord &r) {
    return (r.actions & BREAK_ACT_STOPPING) != 0;
}
bool IsProgram(const BreakpointRecord &r) {
    return (r.typeMask & BREAK_TYPES_PROGRAM) != 0;
}
bool Disabled(const BreakpointRecord &r) {
    return (r.options & BREAK_OPT_INACTIVE) != 0;
}
bool CurrentCoreRuns() {
    return EMU_CurrentCoreState().xrunning != 0;
}
bool TargetRuns() {
    return CurrentCoreRuns() || EMU_AnyCoreRunning();
}

std::vector<BreakpointRecord *> Committed(BreakpointList &list) {
    std::vector<BreakpointRecord *> out;
    for (BreakpointRecord *r : list.committed) {
        if (!r)
            break;
        out.push_back(r);
    }
    return out;
}

void SetMethod(BreakpointRecord &r, std::uint16_t method, bool automatic) {
    r.state = static_cast<std::uint16_t>(r.state | method | (automatic ? BREAK_STATE_AUTO_METHOD : 0));
    if (method == BREAK_STATE_SOFT)
        g_commit.softwareExists = true;
    if (method == BREAK_STATE_MARKER)
        g_commit.markerActions |= r.actions;
}

bool InsideOnchipOnlyRange(const BreakpointRecord &r) {
    const auto start = static_cast<std::uint32_t>(r.start.address);
    const auto end = static_cast<std::uint32_t>(r.end.address);
    return std::any_of(
        g_commit.onchipOnly.begin(), g_commit.onchipOnly.end(),
        [&](const BreakAddressRange &range) { return range.start <= start && end <= range.end; });
}

// Rule 10 of the automatic choice: a stopping program breakpoint goes into memory unless it must
// be on chip (a range, an on-chip-only or deny-access address, an earlier software failure).
void ClassifyProgram(BreakpointRecord &r) {
    const BreakCommitServices &s = g_commit.services;
    const bool mapOnchip = s.mapAttributes && (s.mapAttributes(r.start) & kMapOnchipAttributes);
    if (InsideOnchipOnlyRange(r) || mapOnchip || r.rangeGiven || (r.state & BREAK_STATE_SOFT_FAILED))
        SetMethod(r, BREAK_STATE_ONCHIP, true);
    else
        SetMethod(r, BREAK_STATE_SOFT, true);
}

void ClassifyAutomatic(BreakpointRecord &r) {
    const BreakMethodSets &m = g_commit.methods;
    const bool stops = Stops(r);
    if ((r.actions & m.onchipMarkers) || ((r.typeMask & m.onchipTypes) && stops))
        return SetMethod(r, BREAK_STATE_ONCHIP, true);
    if ((r.actions & m.hardMarkers) || ((r.typeMask & m.hardTypes) && stops))
        return SetMethod(r, BREAK_STATE_HARD, true);
    if (r.actions & m.softMarkers)
        return SetMethod(r, BREAK_STATE_MARKER, true);
    if ((r.typeMask & m.softTypes) && stops)
        return SetMethod(r, BREAK_STATE_SOFT, true);
    if ((r.actions & kOnchipActions) || (r.actions & (m.tronchipActions | m.triggerActions)))
        return SetMethod(r, BREAK_STATE_ONCHIP, true);
    if (IsProgram(r) && stops)
        return ClassifyProgram(r);
    SetMethod(r, (r.actions & kMarkerActions) ? BREAK_STATE_MARKER : BREAK_STATE_ONCHIP, false);
}

void MarkSideEntries(BreakpointList &list, const BreakpointRecord &r) {
    auto mark = [](auto &table, std::int32_t index) {
        if (index >= 0 && static_cast<std::size_t>(index) < table.size())
            table[static_cast<std::size_t>(index)].flags |= 1u;
    };
    if (r.options & BREAK_OPT_COUNT)
        mark(BREAK_CounterTable(), r.counterIndex);
    if (r.options & BREAK_OPT_DATA)
        mark(list.dataCompares, r.dataCompareIndex);
    // Condition and command entries keep their flag words to their own bits (HLL, AfterStep,
    // RESUME); which of them are in use the commit notes beside them.
    auto use = [](std::vector<bool> &used, std::int32_t index) {
        if (index >= 0 && static_cast<std::size_t>(index) < used.size())
            used[static_cast<std::size_t>(index)] = true;
    };
    if (r.options & BREAK_OPT_CONDITION)
        use(g_commit.conditionUsed, r.conditionIndex);
    if (r.options & BREAK_OPT_CMD)
        use(g_commit.commandUsed, r.commandIndex);
}

void ClearInUse(BreakpointList &list) {
    list.lookupCursor = 0;
    BREAK_RangeList().lookupCursor = 0;
    for (BreakDataCompare &e : list.dataCompares)
        e.flags &= ~BREAK_DATA_IN_USE;
    for (BreakCounterRecord &e : BREAK_CounterTable())
        e.flags &= ~BREAK_COUNTER_IN_USE;
    g_commit.conditionUsed.assign(BREAK_ConditionTable().size(), false);
    g_commit.commandUsed.assign(BREAK_CommandTable().size(), false);
}

// Texts of condition and command entries that no committed record uses are emptied (freed).
void FreeUnusedTexts() {
    std::vector<BreakConditionRecord> &conditions = BREAK_ConditionTable();
    for (std::size_t i = 0; i < conditions.size() && i < g_commit.conditionUsed.size(); ++i)
        if (!g_commit.conditionUsed[i])
            conditions[i].text[0] = 0;
    std::vector<BreakCommandRecord> &commands = BREAK_CommandTable();
    for (std::size_t i = 0; i < commands.size() && i < g_commit.commandUsed.size(); ++i)
        if (!g_commit.commandUsed[i])
            commands[i].text[0] = 0;
}

const char *TextOf(const std::vector<BreakConditionRecord> &table, const BreakpointRecord &r) {
    const std::int32_t i = r.conditionIndex;
    return (r.options & BREAK_OPT_CONDITION) && i >= 0 && static_cast<std::size_t>(i) < table.size()
               ? table[static_cast<std::size_t>(i)].text
               : "";
}
const char *TextOf(const std::vector<BreakCommandRecord> &table, const BreakpointRecord &r) {
    const std::int32_t i = r.commandIndex;
    return (r.options & BREAK_OPT_CMD) && i >= 0 && static_cast<std::size_t>(i) < table.size()
               ? table[static_cast<std::size_t>(i)].text
               : "";
}
std::int64_t CounterTarget(const BreakpointRecord &r) {
    const auto &table = BREAK_CounterTable();
    const std::int32_t i = r.counterIndex;
    return (r.options & BREAK_OPT_COUNT) && i >= 0 && static_cast<std::size_t>(i) < table.size()
               ? table[static_cast<std::size_t>(i)].target
               : 0;
}

bool SameBreakpoint(const BreakpointList &list, const BreakpointRecord &a, const BreakpointRecord &b) {
    constexpr std::uint32_t kIgnoredOptions = 0xC0000u;
    if (static_cast<std::uint32_t>(a.start.address) != static_cast<std::uint32_t>(b.start.address) ||
        static_cast<std::uint32_t>(a.end.address) != static_cast<std::uint32_t>(b.end.address) ||
        BREAK_SpaceKeyOf(a.start) != BREAK_SpaceKeyOf(b.start) || a.typeMask != b.typeMask ||
        a.actions != b.actions || a.rangeGiven != b.rangeGiven ||
        (a.options & ~kIgnoredOptions) != (b.options & ~kIgnoredOptions) || a.taskMagic != b.taskMagic ||
        a.machineId != b.machineId || a.core != b.core || !BREAK_SameDataCompare(list, a, b))
        return false;
    if (a.typeMask & (BREAK_TYPE_MEMORY_READ | BREAK_TYPE_MEMORY_WRITE))
        return a.dataStart == b.dataStart && a.dataEnd == b.dataEnd && a.dataEndGiven == b.dataEndGiven;
    return true;
}

bool SameExtras(const BreakpointRecord &a, const BreakpointRecord &b) {
    const auto &conditions = BREAK_ConditionTable();
    const auto &commands = BREAK_CommandTable();
    return std::strcmp(TextOf(conditions, a), TextOf(conditions, b)) == 0 &&
           std::strcmp(TextOf(commands, a), TextOf(commands, b)) == 0 && CounterTarget(a) == CounterTarget(b);
}

// Stops the running core for an update; 1 or a negative result.
int StopForUpdate(bool &stopped) {
    if (stopped)
        return 1;
    const std::uint32_t spot = SYS_State().options.CpuSpot;
    if (spot != kCpuSpotSingle && spot != kCpuSpotEnable) {
        EMU_SetError(kStatusTime);
        EMU_RaiseDeviceError();
        return kReported;
    }
    EMU_Break(kUpdateBreakKind);
    if (EMU_WaitStoppedEx(kUpdateWaitMs, kUpdateWaitFlags) != 0 || CurrentCoreRuns()) {
        EMU_SetError(kStatusTimeout);
        EMU_RaiseDeviceError();
        return kReported;
    }
    stopped = true;
    return 1;
}

// Step 10: the CPU access rules.
int CheckPermissions(const std::vector<BreakpointRecord *> &list) {
    const SysOptionState &o = SYS_State().options;
    for (const BreakpointRecord *r : list) {
        if (Disabled(*r))
            continue;
        if (o.CpuBreak != kCpuBreakEnable && Stops(*r)) {
            HOST_ErrorText("#emu_bpnonstop");
            return kReported;
        }
        if (o.CpuSpot != kCpuSpotEnable && (r->actions & BREAK_ACT_SPOT)) {
            HOST_ErrorText("#emu_bpnonspot");
            return kReported;
        }
    }
    return 1;
}

// Step 12: what a software breakpoint or a marker cannot do. A break code at an address that is
// not a multiple of its length would straddle two instructions and corrupt both.
int CheckSoftwareAndMarkers(const std::vector<BreakpointRecord *> &list, std::uint32_t flags) {
    const int codeLength = BREAK_BreakCodeLength();
    for (BreakpointRecord *r : list) {
        if (r->state & BREAK_STATE_SOFT) {
            if (Stops(*r) && r->rangeGiven)
                return kErrNoRSoft;
            if (r->options & BREAK_OPT_DATA)
                return kErrNoDSoft;
            if (!Stops(*r))
                return kErrNoCSoft;
            if (codeLength > 0 && static_cast<std::uint32_t>(r->start.address) % codeLength != 0) {
                if (!(flags & kSilentFlags))
                    HOST_ErrorText("#emu_bpsoftalign");
                return kReported;
            }
        } else if ((r->state & BREAK_STATE_MARKER) && !(r->actions & kMarkerActions)) {
            return kErrNoCSoft;
        }
    }
    return 1;
}

// Step 17: unless the target may be stopped and resumed freely, a software breakpoint that needs
// the host on every hit cannot be placed.
int CheckStopAndResume(const std::vector<BreakpointRecord *> &list) {
    if (SYS_State().options.CpuSpot == kCpuSpotEnable)
        return 1;
    for (const BreakpointRecord *r : list) {
        if (!IsProgram(*r) || !(r->state & BREAK_STATE_SOFT) || !(r->actions & BREAK_ACT_STOP))
            continue;
        if (r->onchipError || r->onchipError2 || (r->onchipFlags & kHostEvaluated) ||
            (r->onchipFlags & kHostEvaluatedParts) || r->dataError || (r->options & BREAK_OPT_CONDITION))
            return kErrNoStopAndResume;
    }
    return 1;
}

// A software record that could not be placed: automatic ones fall back to on chip when the
// processor can do that (the commit then starts over); true when it fell back.
bool FallBackToOnchip(BreakpointRecord &r) {
    if (!(r.state & BREAK_STATE_AUTO_METHOD) || !g_commit.callbacks.onchip)
        return false;
    r.state = static_cast<std::uint16_t>((r.state & ~BREAK_STATE_SOFT) | BREAK_STATE_SOFT_FAILED);
    return true;
}

// Step 18 without a software callback and with the core stopped: every changed software record is
// test-written (read, break code, instruction back), so that an address that cannot take a break
// code is found now and not at the next Go.
int TestWriteSoftware(const std::vector<BreakpointRecord *> &list, bool &retry) {
    if (BREAK_ValidateSoft(&retry) != 1 && !retry)
        return kReported;
    for (BreakpointRecord *r : list) {
        constexpr std::uint16_t kChangedSoft = BREAK_STATE_SOFT | BREAK_STATE_CHANGED;
        if ((r->state & kChangedSoft) != kChangedSoft)
            continue;
        BREAK_FillBreakCode(*r);
        r->patchAddress = r->start;
        const int core = (r->options & BREAK_OPT_CORE) ? r->core : -1;
        int status = BREAK_PatchMemory(core, r->patchAddress, r->savedCode.data(), r->breakCode.data(),
                                       BREAK_PATCH_READ, r->breakCodeLength);
        if (status == 1) {
            status = BREAK_PatchMemory(core, r->patchAddress, r->savedCode.data(), r->breakCode.data(),
                                       BREAK_PATCH_WRITE_VERIFY, r->breakCodeLength);
            // The instruction goes back even after a failed verify: the write may have landed.
            const int restored =
                BREAK_PatchMemory(core, r->patchAddress, r->savedCode.data(), r->breakCode.data(),
                                  BREAK_PATCH_RESTORE_VERIFY, r->breakCodeLength);
            if (status == 1)
                status = restored;
        }
        if (status == 1) {
            r->state = static_cast<std::uint16_t>(
                (r->state | BREAK_STATE_CONFIRMED) &
                ~(BREAK_STATE_IN_MEMORY | BREAK_STATE_CHANGED | BREAK_STATE_SHARED_CODE));
            continue;
        }
        if (FallBackToOnchip(*r)) {
            retry = true;
            continue;
        }
        return status;
    }
    return 1;
}

// Step 18 while the core runs or is stopped for the update: the changed software records are
// written into memory now.
int WriteSoftwareNow(const std::vector<BreakpointRecord *> &list, bool &retry) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        BreakpointRecord &r = *list[i];
        constexpr std::uint16_t kChangedSoft = BREAK_STATE_SOFT | BREAK_STATE_CHANGED;
        if ((r.state & kChangedSoft) != kChangedSoft)
            continue;
        if (i > 0 && (list[i - 1]->state & BREAK_STATE_IN_MEMORY) &&
            (list[i - 1]->state & BREAK_STATE_SOFT) &&
            static_cast<std::uint32_t>(list[i - 1]->start.address) ==
                static_cast<std::uint32_t>(r.start.address)) {
            r.state = static_cast<std::uint16_t>((r.state | BREAK_STATE_SHARED_CODE) & ~BREAK_STATE_CHANGED);
            continue;
        }
        BREAK_FillBreakCode(r);
        r.patchAddress = r.start;
        const int core = (r.options & BREAK_OPT_CORE) ? r.core : -1;
        int status = BREAK_PatchMemory(core, r.patchAddress, r.savedCode.data(), r.breakCode.data(),
                                       BREAK_PATCH_READ, r.breakCodeLength);
        if (status == 1)
            status = BREAK_PatchMemory(core, r.patchAddress, r.savedCode.data(), r.breakCode.data(),
                                       BREAK_PATCH_WRITE_VERIFY, r.breakCodeLength);
        if (status == 1) {
            r.state = static_cast<std::uint16_t>((r.state | BREAK_STATE_IN_MEMORY | BREAK_STATE_CONFIRMED) &
                                                 ~BREAK_STATE_CHANGED);
            continue;
        }
        if (FallBackToOnchip(r)) {
            retry = true;
            continue;
        }
        return status;
    }
    return 1;
}

int PlaceSoftware(const std::vector<BreakpointRecord *> &list, bool running, bool &stoppedForUpdate,
                  bool &retry) {
    BreakpointList &bp = BREAK_List();
    const bool anyChanged = std::any_of(list.begin(), list.end(), [](const BreakpointRecord *r) {
        return (r->state & (BREAK_STATE_SOFT | BREAK_STATE_CHANGED)) ==
               (BREAK_STATE_SOFT | BREAK_STATE_CHANGED);
    });
    if (running && anyChanged && !SYS_State().commit.memRuntimeAccess) {
        const int stopped = StopForUpdate(stoppedForUpdate);
        if (stopped != 1)
            return stopped;
    }
    if (const BreakProcessorCallback callback = g_commit.callbacks.software) {
        int result = callback(bp, BREAK_REQUEST_PREPARE);
        if (result == 1 && (running || stoppedForUpdate))
            result = callback(bp, stoppedForUpdate ? BREAK_REQUEST_UPDATE_STOP : BREAK_REQUEST_RUNNING);
        if (result != 1)
            return result;
        for (BreakpointRecord *r : list)
            if (IsProgram(*r) && (r->state & BREAK_STATE_SOFT))
                r->state =
                    static_cast<std::uint16_t>((r->state | BREAK_STATE_IN_MEMORY) & ~BREAK_STATE_PAGED);
        MMU_TargetMemorySeam().generation++;
        return 1;
    }
    if (running || stoppedForUpdate)
        return WriteSoftwareNow(list, retry);
    return TestWriteSoftware(list, retry);
}

void ReportFailure(int code, std::uint32_t flags) {
    if ((flags & kSilentFlags) || code == kReported || code == kErrSilent)
        return;
    if (g_commit.services.reportError)
        return g_commit.services.reportError(code, nullptr);
    if (code < -500)
        HOST_ShowWarningMessage(BREAK_CommitErrorAnchor(code));
    else
        HOST_ErrorText(BREAK_CommitErrorAnchor(code));
}

// Steps 3 to 21; the result, negative on failure.
int CommitOnce(std::uint32_t flags, bool &stoppedForUpdate, bool &retry) {
    BreakpointList &bp = BREAK_List();
    ClearInUse(bp);
    BREAK_BuildCommittedList(bp);
    if (!(flags & BREAK_COMMIT_NO_MERGE) && BREAK_MergeDuplicates())
        BREAK_BuildCommittedList(bp);
    if (g_commit.services.preCommit)
        g_commit.services.preCommit();
    std::vector<BreakpointRecord *> list = Committed(bp);
    for (BreakpointRecord *r : list) {
        r->onchipError = r->onchipError2 = r->dataError = 0;
        r->onchipFlags &= ~kRequirementBits;
        if (r->typeMask & (BREAK_TYPE_PROGRAM_PASS | BREAK_TYPE_PROGRAM_FAIL))
            r->onchipFlags |= kNeedsPassFail;
        if (r->options & BREAK_OPT_COUNT)
            r->onchipFlags |= kNeedsCount;
        if (r->options & BREAK_OPT_TASK)
            r->onchipFlags |= kNeedsTask;
        if (r->options & BREAK_OPT_MACHINE)
            r->onchipFlags |= kNeedsMachine;
        if (r->options & BREAK_OPT_CORE)
            r->onchipFlags |= kNeedsCore;
    }
    BREAK_Classify(bp);

    int result = CheckPermissions(list);
    if (result == 1)
        result = CheckSoftwareAndMarkers(list, flags);
    if (result != 1)
        return result;

    const bool running = TargetRuns();
    const bool onchipChanged = std::any_of(list.begin(), list.end(), [](const BreakpointRecord *r) {
        return (r->state & (BREAK_STATE_ONCHIP | BREAK_STATE_CHANGED)) ==
               (BREAK_STATE_ONCHIP | BREAK_STATE_CHANGED);
    });
    const bool runtimeOnchip = SYS_State().commit.bpRuntimeAccess;
    if (running && onchipChanged && !runtimeOnchip) {
        result = StopForUpdate(stoppedForUpdate);
        if (result != 1)
            return result;
    }
    const bool anyOnchip = std::any_of(list.begin(), list.end(), [](const BreakpointRecord *r) {
        return (r->state & BREAK_STATE_ONCHIP) != 0;
    });
    if (anyOnchip && !g_commit.callbacks.onchip)
        return kErrNoOnchip;
    if (g_commit.callbacks.onchip && (!running || onchipChanged)) {
        result = BREAK_ProgramOnchip(BREAK_REQUEST_PREPARE);
        if (result == 1)
            result = BREAK_CheckAdvanced(BREAK_OnchipList());
        if (result == 1 && (running || stoppedForUpdate))
            result =
                BREAK_ProgramOnchip(stoppedForUpdate ? BREAK_REQUEST_UPDATE_STOP : BREAK_REQUEST_RUNNING);
        if (result < 0)
            return result;
    }
    const bool anyHard = std::any_of(list.begin(), list.end(), [](const BreakpointRecord *r) {
        return (r->state & BREAK_STATE_HARD) != 0;
    });
    if (anyHard) {
        if (!g_commit.callbacks.exclude)
            return kErrNoHard;
        result = g_commit.callbacks.exclude(BREAK_ExcludeList(), BREAK_REQUEST_PREPARE);
        if (result == 1)
            result = g_commit.callbacks.exclude(BREAK_ExcludeList(),
                                                running ? BREAK_REQUEST_RUNNING : BREAK_REQUEST_STOPPED);
        if (result < 0)
            return result;
    }
    result = CheckStopAndResume(list);
    if (result != 1)
        return result;

    result = PlaceSoftware(list, running && !stoppedForUpdate, stoppedForUpdate, retry);
    if (retry)
        return 1;
    if (result != 1) {
        if (!(flags & kSilentFlags))
            EMU_RaiseDeviceError();
        return kReported;
    }
    FreeUnusedTexts();
    if (!(flags & BREAK_COMMIT_NO_SCRIPT_CHECK) && g_commit.services.scriptCheck &&
        g_commit.services.scriptCheck())
        return kReported;
    return 0;
}

} // namespace

const char *BREAK_CommitErrorAnchor(int code) {
    for (const Anchor &a : kAnchors)
        if (a.code == code)
            return a.anchor;
    return "#emu_nosonchip";
}

BreakMethodSets &BREAK_MethodSets() {
    return g_commit.methods;
}

std::vector<BreakAddressRange> &BREAK_OnchipOnlyRanges() {
    return g_commit.onchipOnly;
}

std::uint32_t BREAK_MarkerActions() {
    return g_commit.markerActions;
}

bool BREAK_SoftwareBreakpointsExist() {
    return g_commit.softwareExists;
}

BreakCommitServices &BREAK_CommitServices() {
    return g_commit.services;
}

BreakProcessorCallbacks &BREAK_ProcessorCallbacks() {
    return g_commit.callbacks;
}

void BREAK_Classify(BreakpointList &list) {
    const bool running = CurrentCoreRuns();
    g_commit.markerActions = 0;
    g_commit.softwareExists = false;
    for (BreakpointRecord *r : Committed(list)) {
        MarkSideEntries(list, *r);
        if (running && (r->state & BREAK_STATE_METHOD_MASK)) {
            if (r->state & BREAK_STATE_SOFT)
                g_commit.softwareExists = true;
            if (r->state & BREAK_STATE_MARKER)
                g_commit.markerActions |= r->actions;
            continue;
        }
        r->state &= 0xFBF0u;
        if (Disabled(*r))
            continue;
        if (r->options & BREAK_OPT_ONCHIP)
            SetMethod(*r, BREAK_STATE_ONCHIP, false);
        else if (r->options & BREAK_OPT_HARD)
            SetMethod(*r, BREAK_STATE_HARD, false);
        else if (r->options & BREAK_OPT_SOFT)
            SetMethod(*r, IsProgram(*r) ? BREAK_STATE_SOFT : BREAK_STATE_MARKER, false);
        else
            ClassifyAutomatic(*r);
    }
}

bool BREAK_MergeDuplicates() {
    BreakpointList &list = BREAK_List();
    std::vector<BreakpointRecord *> committed = Committed(list);
    bool merged = false;
    for (std::size_t i = 1; i < committed.size(); ++i) {
        BreakpointRecord *earlier = committed[i - 1];
        BreakpointRecord *later = committed[i];
        if (!earlier || !SameBreakpoint(list, *earlier, *later))
            continue;
        constexpr std::uint16_t kHeld = BREAK_STATE_IN_MEMORY | BREAK_STATE_SHARED_CODE;
        BreakpointRecord *dropped = nullptr;
        if (!SameExtras(*earlier, *later))
            dropped = (later->state & BREAK_STATE_CHANGED) ? earlier : later;
        else if (!(earlier->state & kHeld))
            dropped = earlier;
        else if (!(later->state & kHeld))
            dropped = later;
        if (!Disabled(*earlier) || !Disabled(*later)) {
            earlier->options &= ~BREAK_OPT_DISABLED;
            later->options &= ~BREAK_OPT_DISABLED;
        }
        if (!dropped)
            continue;
        BREAK_FreeRecord(list, *dropped);
        merged = true;
        // The survivor is compared with the next neighbour.
        if (dropped == later)
            committed[i] = earlier;
    }
    return merged;
}

int BREAK_CommitEx(std::uint32_t flags) {
    // The stop-reason words of the last stop refer to the list as it was.
    bool stoppedForUpdate = false;
    int result = 0;
    for (int attempt = 0;; ++attempt) {
        bool retry = false;
        result = CommitOnce(flags, stoppedForUpdate, retry);
        if (!retry || attempt >= kMaxRetries)
            break;
    }
    g_commit.lastResult = result;
    if (result < 0)
        ReportFailure(result, flags);
    if (g_commit.services.reportDeferredErrors)
        g_commit.services.reportDeferredErrors();
    BREAK_BuildRangeList();
    if (stoppedForUpdate) {
        EMU_Run().restartingUntilMs = EMU_TimeNowMs() + 1000;
        EMU_GoStep(kUpdateRestartFlags);
    }
    return result;
}

int BREAK_Commit() {
    return BREAK_CommitEx(0);
}
int BREAK_CommitNoScriptCheck() {
    return BREAK_CommitEx(BREAK_COMMIT_NO_SCRIPT_CHECK);
}
int BREAK_CommitQuiet() {
    return BREAK_CommitEx(BREAK_COMMIT_QUIET);
}
std::int32_t BREAK_LastCommitResult() {
    return g_commit.lastResult;
}
void BREAK_SetLastCommitResult(std::int32_t result) {
    g_commit.lastResult = result;
}

void BREAK_BuildRangeList() {
    BreakpointList &ranges = BREAK_RangeList();
    BREAK_EmptyList(ranges);
    for (const BreakpointRecord *r : Committed(BREAK_List()))
        if ((r->state & (BREAK_STATE_SOFT | BREAK_STATE_ONCHIP | BREAK_STATE_HARD | BREAK_STATE_MARKER)) ||
            Disabled(*r))
            BREAK_AddRecordCopy(ranges, *r, nullptr);
    BREAK_BuildCommittedList(ranges);
}

void BREAK_ResetCommitState() {
    g_commit.methods = BreakMethodSets{};
    g_commit.onchipOnly.clear();
}

int BREAK_ProgramOnchipForGoRequest(int request) {
    if (const auto program = g_commit.services.programOnchipForGo)
        return program(request);
    return 1;
}
