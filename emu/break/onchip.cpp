#include "emu/break/onchip.h"

#include <algorithm>
#include <vector>

#include "emu/break/breakset.h"
#include "emu/break/commit.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/targetstatus.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"

namespace {

// Capability bits the result reset reads.
constexpr std::uint32_t kCapFlashSoft = 0x1, kCapNoOnchipData = 0x8, kCapOnchipDataCompare = 0x400000;
constexpr std::uint32_t kCpuSpotEnable = 3;
// onchipFlags: what the reset before a programming clears, and the requirement bits of the commit.
constexpr std::uint32_t kResultFlags = BREAK_ONCHIP_DONE | BREAK_ONCHIP_AT_PC | BREAK_ONCHIP_HOST_HIT;
constexpr std::uint32_t kRequirementBits = 0xFC0u;
constexpr std::uint32_t kHostParts = 0xF80u;
// Types whose hit the host must identify by address when the unit gives no qualifier.
constexpr std::uint32_t kDataTypes = 0x3C18u;
constexpr std::uint32_t kTraceDataActions = BREAK_ACT_TRACE_ENABLE | BREAK_ACT_TRACE_DATA;
constexpr std::uint32_t kMarkerAndBusActions = 0x1FE0u;
constexpr std::uint32_t kCoreSelectBits = 0x30000u;
constexpr std::size_t kMaxExcludeGroups = 10;

struct OnchipModule {
    BreakErrorRecord error;
    BreakInexactSettings inexact;
    BreakAdvancedSet advanced;
    std::uint32_t actionSummary = 0;
};
OnchipModule g_onchip;

void ResetOnchipModule() {
    g_onchip = OnchipModule{};
}
QVX_REGISTER_RESET(ResetOnchipModule, QVX_RESET_SUBSYSTEM)

struct Anchor {
    int code;
    const char *anchor;
};
constexpr Anchor kAnchors[] = {
    {-999, "#emu_ctnocntfordetectbp"},
    {-998, "#emu_ctnocntfordetect"},
    {-997, "#emu_ctreservedresource"},
    {-996, "#emu_ctstateunreachable"},
    {-995, "#emu_ctbadtrace"},
    {-994, "#emu_ctprogdatamix"},
    {-499, "#emu_ctnotimes"},
    {-498, "#emu_ctnocoreclock"},
    {-497, "#emu_ctnojoincore"},
    {-496, "#emu_ctnocrosscore"},
    {-495, "#emu_ctnocntforspot"},
    {-494, "#emu_ctnocntforonoff"},
    {-493, "#emu_ctnocntforexp"},
    {-492, "#emu_ctnosuchsignal"},
    {-491, "#emu_ctcounttoolarge"},
    {-490, "#emu_cttrigandstop"},
    {-489, "#emu_ctnostop"},
    {-488, "#emu_ctnoaddress"},
    {-487, "#emu_ctnotpgoto"},
    {-486, "#emu_cttoocomplex"},
    {-485, "#emu_cttoocomplexsimple"},
    {-484, "#emu_cttoocomplexcore"},
    {-483, "#emu_ctinvalidcoreagent"},
    {-482, "#emu_ctambigumulticore"},
    {-481, "#emu_invalidtracemux"},
    {-480, "#emu_traceonoffbp"},
    {-479, "#emu_onlyoneadvbp"},
    {-478, "#emu_nostopandresumebp"},
    {-476, "#emu_confproganddata"},
    {-475, "#emu_confonchiparg"},
    {-474, "#emu_ctconflicttcmux"},
    {-473, "#emu_confonchip"},
    {-472, "#emu_nconvdonchip"},
    {-471, "#emu_nconvdonchipt"},
    {-470, "#emu_nconvdonchipmask"},
    {-469, "#emu_nconvdonchipmaskt"},
    {-468, "#emu_nconvdonchiprange"},
    {-467, "#emu_nconvdonchipranget"},
    {-466, "#emu_nconvdonchipsign"},
    {-465, "#emu_nconvdonchipsignt"},
    {-464, "#emu_nconvdonchipwidth"},
    {-463, "#emu_nconvdonchipwidtht"},
    {-462, "#emu_nconvdonchipnot"},
    {-461, "#emu_nconvdonchipnott"},
    {-460, "#emu_nconvdonchipnom"},
    {-459, "#emu_nconvdonchipnomt"},
    {-458, "#emu_nconvaonchipbad"},
    {-457, "#emu_nconvaonchip"},
    {-456, "#emu_nconvaonchipt"},
    {-455, "#emu_nconvaonchipmask"},
    {-454, "#emu_nconvaonchipmaskt"},
    {-453, "#emu_nconvaonchipnc"},
    {-452, "#emu_nconvaonchipnct"},
    {-451, "#emu_singleexclude"},
    {-450, "#emu_needexcludebp"},
    {-449, "#emu_noexcludebp"},
    {-448, "#emu_noexcludeav"},
    {-447, "#emu_nconvaonchiptl"},
    {-446, "#emu_norsoft"},
    {-445, "#emu_nconvaonchipr"},
    {-444, "#emu_ilcodeatbp"},
    {-443, "#emu_ilasoft"},
    {-442, "#emu_ilaonchip"},
    {-441, "#emu_singleshotbp"},
    {-440, "#emu_cttoomanystate"},
    {-439, "#emu_cttoomanymux"},
    {-438, "#emu_toomresources"},
    {-437, "#emu_cttoomanycounter"},
    {-436, "#emu_toommachine"},
    {-435, "#emu_toomcontext"},
    {-434, "#emu_toomanydonchip"},
    {-433, "#emu_toomonchiprw"},
    {-432, "#emu_toomonchipp"},
    {-431, "#emu_toomhard"},
    {-430, "#emu_toomonchip"},
    {-429, "#emu_nosmachine"},
    {-428, "#emu_nostask"},
    {-427, "#emu_nomachineid"},
    {-426, "#emu_nocontextid"},
    {-425, "#emu_nodonchip"},
    {-424, "#emu_nodsoft"},
    {-423, "#emu_nomasterbphere"},
    {-422, "#emu_nomasterbp"},
    {-421, "#emu_nomachinebp"},
    {-420, "#emu_nocontextbp"},
    {-417, "#emu_nocsoft"},
    {-416, "#emu_noshard"},
    {-415, "#emu_notyponchip"},
    {-414, "#emu_nohard"},
    {-413, "#emu_noonchip"},
    {-4, "#emu_errtime"},
    {-3, "#emu_ctlerrors"},
    {-2, "#emu_ctinternal"},
};

bool Stops(const BreakpointRecord &r) {
    return (r.actions & BREAK_ACT_STOPPING) != 0;
}
bool IsProgram(const BreakpointRecord &r) {
    return (r.typeMask & BREAK_TYPES_PROGRAM) != 0;
}
int Code(std::uint16_t stored) {
    return static_cast<std::int16_t>(stored);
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

std::uint32_t CoreSelectorOf(const BreakpointRecord &r) {
    if (EMU_CoreCount() <= 1)
        return 0;
    if (r.options & BREAK_OPT_CORE)
        return static_cast<std::uint32_t>(r.core + 1);
    return BREAK_CORE_SELECT_ALL;
}

void ResetResults(BreakpointRecord &r, bool requirements) {
    const std::uint32_t caps = BREAK_Capabilities();
    r.hitQualifier = r.comparatorMask = 0;
    r.onchipWords[0] = r.onchipWords[1] = 0;
    r.onchipError = r.onchipError2 = 0;
    r.onchipFlags &= ~(kResultFlags | BREAK_ONCHIP_DATA_BY_HOST | BREAK_ONCHIP_ALL_CORES);
    if (requirements) {
        r.onchipFlags &= ~kRequirementBits;
        if (r.typeMask & (BREAK_TYPE_PROGRAM_PASS | BREAK_TYPE_PROGRAM_FAIL))
            r.onchipFlags |= BREAK_ONCHIP_NEEDS_PASS_FAIL;
        if (r.options & BREAK_OPT_COUNT)
            r.onchipFlags |= BREAK_ONCHIP_NEEDS_COUNT;
        if (r.options & BREAK_OPT_TASK)
            r.onchipFlags |= BREAK_ONCHIP_NEEDS_TASK;
        if (r.options & BREAK_OPT_MACHINE)
            r.onchipFlags |= BREAK_ONCHIP_NEEDS_MACHINE;
        if (r.options & BREAK_OPT_CORE)
            r.onchipFlags |= BREAK_ONCHIP_NEEDS_CORE;
    }
    r.dataError =
        ((r.options & BREAK_OPT_DATA) && !(caps & kCapOnchipDataCompare)) ? BREAK_DATA_ERROR_NO_ONCHIP : 0;
    if (r.coreSelector & kCoreSelectBits)
        r.onchipFlags |= BREAK_ONCHIP_ALL_CORES;
    const bool dataByHost = IsProgram(r) ? (caps & kCapFlashSoft) != 0 : (caps & kCapNoOnchipData) == 0;
    if (dataByHost)
        r.onchipFlags |= BREAK_ONCHIP_DATA_BY_HOST;
}

// The error a record's result fields give, or 0.
int AddressError(const BreakpointRecord &r) {
    return r.onchipError ? Code(r.onchipError) : Code(r.onchipError2);
}

int CheckRecord(const BreakpointRecord &r) {
    const BreakInexactSettings &inexact = g_onchip.inexact;
    if (Stops(r)) {
        if (AddressError(r) && !inexact.address && !(r.options & BREAK_OPT_INEXACT_ADDRESS))
            return AddressError(r);
        if (r.dataError && !inexact.data && !(r.options & BREAK_OPT_INEXACT_DATA))
            return Code(r.dataError);
        if ((r.onchipFlags & (BREAK_ONCHIP_HOST_HIT | BREAK_ONCHIP_DATA_BY_HOST)) ==
            (BREAK_ONCHIP_HOST_HIT | BREAK_ONCHIP_DATA_BY_HOST))
            return BREAK_ERR_TYPE_ONCHIP;
        const bool hostParts = AddressError(r) || (r.onchipFlags & (BREAK_ONCHIP_HOST_HIT | kHostParts)) ||
                               r.dataError || (r.options & BREAK_OPT_CONDITION);
        if (hostParts && SYS_State().options.CpuSpot != kCpuSpotEnable)
            return BREAK_ERR_STOP_AND_RESUME;
        return 1;
    }
    if (r.actions & kTraceDataActions)
        return 1;
    if (AddressError(r) && !inexact.trigger && !(r.options & BREAK_OPT_INEXACT_ADDRESS))
        return AddressError(r);
    if (r.dataError && !inexact.trigger && !(r.options & BREAK_OPT_INEXACT_DATA))
        return Code(r.dataError);
    if (r.onchipFlags & BREAK_ONCHIP_NEEDS_PASS_FAIL)
        return BREAK_ERR_TYPE_ONCHIP;
    if (r.onchipFlags & BREAK_ONCHIP_NEEDS_TASK)
        return BREAK_ERR_NO_CONTEXT;
    if (r.onchipFlags & BREAK_ONCHIP_NEEDS_MACHINE)
        return BREAK_ERR_NO_MACHINE;
    if (r.onchipFlags & (BREAK_ONCHIP_NEEDS_COUNT | BREAK_ONCHIP_NEEDS_CORE))
        return BREAK_ERR_TYPE_ONCHIP;
    return 1;
}

// One record of a derived list in pieces: once per access type, or once per marker action.
void AddExpanded(const BreakpointRecord &r, BreakpointList &list, BreakpointList &source) {
    auto add = [&](std::uint32_t typeMask, std::uint32_t actions) {
        BreakpointRecord *copy = BREAK_AddRecordCopy(list, r, nullptr);
        copy->start.address &= 0xFFFFFFFFu;
        copy->end.address &= 0xFFFFFFFFu;
        copy->typeMask = typeMask;
        copy->actions = actions;
        if (r.dataCompareIndex >= 0 &&
            static_cast<std::size_t>(r.dataCompareIndex) < source.dataCompares.size())
            copy->dataCompareIndex = BREAK_InternDataCompare(
                list, source.dataCompares[static_cast<std::size_t>(r.dataCompareIndex)]);
    };
    if (r.actions & kMarkerAndBusActions) {
        for (std::uint32_t bit = 0x20; bit <= 0x1000; bit <<= 1)
            if (r.actions & bit)
                add(r.typeMask, bit);
        return;
    }
    for (std::uint32_t bit = 0x1; bit <= 0x10; bit <<= 1)
        if (r.typeMask & bit)
            add(bit, r.actions);
}

} // namespace

int CT_SetError(int code, std::uint32_t reference, const char *text) {
    g_onchip.error = BreakErrorRecord{code, reference, text};
    return code;
}

const BreakErrorRecord &BREAK_LastError() {
    return g_onchip.error;
}

const char *BREAK_ErrorAnchorOf(int code) {
    if (code == BREAK_ERR_SILENT)
        return nullptr;
    if (code == BREAK_ERR_TRANSFER) {
        const char *anchor = EMU_StatusCurrentAnchor();
        return anchor && anchor[0] ? anchor : "#emu_nosonchip";
    }
    for (const Anchor &a : kAnchors)
        if (a.code == code)
            return a.anchor;
    return "#emu_nosonchip";
}

void BREAK_ReportError(int code, const char *) {
    const char *anchor = BREAK_ErrorAnchorOf(code);
    if (!anchor)
        return;
    if (code < -500)
        HOST_ShowWarningMessage(anchor);
    else
        HOST_ErrorText(anchor);
}

BreakInexactSettings &BREAK_InexactSettings() {
    return g_onchip.inexact;
}

int BREAK_BuildOnchipList(BreakpointList &breakpointList, BreakpointList &onchipList) {
    g_onchip.actionSummary = 0;
    BREAK_EmptyList(onchipList);
    onchipList.dataCompares.clear();
    for (BreakpointRecord *r : Committed(breakpointList)) {
        if (!(r->state & BREAK_STATE_ONCHIP))
            continue;
        BreakpointRecord *copy = BREAK_AddRecordCopy(onchipList, *r, nullptr);
        g_onchip.actionSummary |= r->actions;
        copy->dataCompareIndex = -1;
        if ((r->options & BREAK_OPT_DATA) && r->dataCompareIndex >= 0 &&
            static_cast<std::size_t>(r->dataCompareIndex) < breakpointList.dataCompares.size())
            copy->dataCompareIndex = BREAK_InternDataCompare(
                onchipList, breakpointList.dataCompares[static_cast<std::size_t>(r->dataCompareIndex)]);
        copy->coreSelector = CoreSelectorOf(*r);
    }
    BREAK_BuildCommittedList(onchipList);
    return 1;
}

std::uint32_t BREAK_OnchipActionSummary() {
    return g_onchip.actionSummary;
}

int BREAK_BuildExcludeList(BreakpointList &breakpointList, BreakpointList &excludeList) {
    BREAK_EmptyList(excludeList);
    excludeList.dataCompares.clear();
    struct Group {
        std::uint32_t typeMask, options, actions;
    };
    std::vector<Group> groups;
    std::vector<BreakpointRecord *> hardware;
    for (BreakpointRecord *r : Committed(breakpointList))
        if (r->state & BREAK_STATE_HARD)
            hardware.push_back(r);
    int result = 1;
    for (BreakpointRecord *r : hardware) {
        if (!(r->options & BREAK_OPT_EXCLUDE)) {
            AddExpanded(*r, excludeList, breakpointList);
            continue;
        }
        const bool known = std::any_of(groups.begin(), groups.end(), [&](const Group &g) {
            return g.typeMask == r->typeMask && g.options == r->options && g.actions == r->actions;
        });
        if (known)
            continue;
        if (groups.size() == kMaxExcludeGroups) {
            if (result == 1)
                result = CT_SetError(BREAK_ERR_TOO_MANY_HARD, r->errorReference, nullptr);
            continue;
        }
        groups.push_back({r->typeMask, r->options, r->actions});
    }
    for (const Group &g : groups) {
        std::vector<BreakpointRecord *> members;
        for (BreakpointRecord *r : hardware)
            if (r->typeMask == g.typeMask && r->options == g.options && r->actions == g.actions)
                members.push_back(r);
        std::sort(members.begin(), members.end(), [](const BreakpointRecord *a, const BreakpointRecord *b) {
            return static_cast<std::uint32_t>(a->start.address) <
                   static_cast<std::uint32_t>(b->start.address);
        });
        // The gaps between the excluded ranges are the ranges that trigger.
        std::uint64_t from = 0;
        BreakpointRecord complement = *members.front();
        complement.options = (complement.options & ~BREAK_OPT_EXCLUDE) | 0x100000u;
        complement.rangeGiven = 1;
        auto addGap = [&](std::uint64_t start, std::uint64_t end) {
            BreakpointRecord gap = complement;
            gap.start.address = start;
            gap.end.address = end;
            AddExpanded(gap, excludeList, breakpointList);
        };
        for (const BreakpointRecord *r : members) {
            const auto start = static_cast<std::uint32_t>(r->start.address);
            const auto end = static_cast<std::uint32_t>(r->end.address);
            if (start > from)
                addGap(from, start - 1u);
            from = std::max<std::uint64_t>(from, std::uint64_t{end} + 1);
        }
        if (from <= 0xFFFFFFFFu)
            addGap(from, 0xFFFFFFFFu);
    }
    BREAK_BuildCommittedList(excludeList);
    return result;
}

int BREAK_CheckAdvanced(BreakpointList &list) {
    BreakAdvancedSet &set = g_onchip.advanced;
    set = BreakAdvancedSet{};
    for (const BreakpointRecord *r : Committed(list)) {
        if (!Stops(*r) || !(r->typeMask & kDataTypes) || r->hitQualifier != 0)
            continue;
        BreakAdvancedSet mine;
        mine.valid = true;
        mine.spot = (r->actions & BREAK_ACT_SPOT) != 0;
        mine.commandIndex = (r->options & BREAK_OPT_CMD) ? r->commandIndex : -1;
        mine.dataIndex = ((r->options & BREAK_OPT_DATA) && r->dataError) ? r->dataCompareIndex : -1;
        mine.conditionIndex = (r->options & BREAK_OPT_CONDITION) ? r->conditionIndex : -1;
        mine.counterIndex = (r->options & BREAK_OPT_COUNT) ? r->counterIndex : -1;
        mine.taskMagic = r->taskMagic;
        mine.machineId = r->machineId;
        if (!set.valid) {
            set = mine;
            continue;
        }
        if (mine.spot != set.spot || mine.commandIndex != set.commandIndex ||
            mine.dataIndex != set.dataIndex || mine.conditionIndex != set.conditionIndex ||
            mine.counterIndex != set.counterIndex || mine.taskMagic != set.taskMagic ||
            mine.machineId != set.machineId)
            return CT_SetError(BREAK_ERR_ONE_ADVANCED, r->errorReference, nullptr);
    }
    return 1;
}

const BreakAdvancedSet &BREAK_AdvancedSet() {
    return g_onchip.advanced;
}

int BREAK_CheckOnchipResults(BreakpointList &list) {
    for (const BreakpointRecord *r : Committed(list)) {
        const int result = CheckRecord(*r);
        if (result != 1)
            return CT_SetError(result, r->errorReference, nullptr);
    }
    return 1;
}

void BREAK_ResetOnchipResults(BreakpointList &list) {
    for (BreakpointRecord *r : Committed(list))
        ResetResults(*r, false);
}

int BREAK_ProgramOnchip(std::uint32_t request) {
    BreakpointList &onchip = BREAK_OnchipList();
    int result = BREAK_BuildOnchipList(BREAK_List(), onchip);
    if (result == 1) {
        for (BreakpointRecord *r : Committed(onchip))
            ResetResults(*r, true);
        if (const BreakProcessorCallback callback = BREAK_ProcessorCallbacks().onchip) {
            result = callback(onchip, request);
            if (result == 1)
                result = BREAK_CheckOnchipResults(onchip);
        } else if (!Committed(onchip).empty()) {
            result = CT_SetError(BREAK_ERR_NO_ONCHIP, 0, nullptr);
        }
    }
    // The stop evaluation and the list windows read what was programmed last.
    BREAK_CopyList(onchip, BREAK_ProgrammedList());
    return result;
}

int BREAK_ProgramOnchipForGo(int request) {
    int result;
    if (!BREAK_ProcessorCallbacks().onchip) {
        const std::vector<BreakpointRecord *> committed = Committed(BREAK_List());
        const bool anyOnchip = std::any_of(committed.begin(), committed.end(), [](const BreakpointRecord *r) {
            return (r->state & BREAK_STATE_ONCHIP) != 0;
        });
        result = anyOnchip ? BREAK_ERR_NO_ONCHIP : 1;
        BREAK_SetLastCommitResult(result);
        return result;
    }
    result = BREAK_ProgramOnchip(static_cast<std::uint32_t>(request));
    BREAK_SetLastCommitResult(result);
    if ((result == 4 || result == 5) && (request & BREAK_ONCHIP_CHECK)) {
        for (const BreakpointRecord *r : Committed(BREAK_OnchipList())) {
            if (!(r->onchipFlags & BREAK_ONCHIP_AT_PC))
                continue;
            if (BreakpointRecord *user = BREAK_FindUserEntry(*r, r->start, false))
                user->onchipFlags |= BREAK_ONCHIP_AT_PC;
        }
    }
    return result;
}

void BREAK_ProgramOnchipAfterProlog() {
    if (BREAK_ProcessorCallbacks().onchip)
        BREAK_ProgramOnchip(BREAK_ONCHIP_HANDLED);
}

int BREAK_ProgramOnchipForStep() {
    if (!BREAK_ProcessorCallbacks().onchip)
        return 1;
    return BREAK_ProgramOnchip(BREAK_ONCHIP_STEP);
}
