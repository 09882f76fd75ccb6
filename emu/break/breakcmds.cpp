#include "emu/break/breakcmds.h"

#include <vector>

#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/scan.h"
#include "emu/argparse.h"
#include "emu/break/breakset.h"
#include "emu/break/edit.h"
#include "emu/break/software.h"
#include "emu/core/poll.h"

namespace {

// More addresses than one command line should ever need: the 256th is refused.
constexpr std::size_t kMaxAddresses = 255;
// Match flag of an address typed with a machine id (Break.Delete only).
constexpr std::uint32_t kMatchMachine = 32;

struct RangeArgument {
    ParAddress start;
    ParAddress end;
    bool range = false;
    std::uint32_t matchFlags = 0;
};

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

// An address typed without an access class keeps the generic class for the store to complete, as
// Break.Set leaves it, so that both find the same breakpoint.
ParAddress Typed(const ParAddressElement &element, bool classTyped) {
    ParAddress a = element.Address();
    if (!classTyped)
        a.access = (a.access & 0xFFFFu) | PAR_ACC_GENERIC;
    if (const std::uint32_t highest = PAR_RequireAddressModel().highestOffset;
        highest != 0 && a.address > highest)
        a.address = highest;
    return a;
}

std::uint32_t MatchFlags(const ParResult &r, bool machineCounts) {
    if (r.scaninfo.s_segment_scanned)
        return BREAK_MATCH_SPACE;
    if (machineCounts && r.scaninfo.s_machineid_scanned)
        return kMatchMachine;
    return 0;
}

// Addresses, ranges and lists of ranges up to the first option or the end of the line.
std::vector<RangeArgument> ScanRanges(bool machineCounts, ParResult *first, bool *haveFirst) {
    std::vector<RangeArgument> out;
    for (;;) {
        const char *p = CBF_SkipSpaces();
        if (*p == '/' || (*p == 0 && Executing()))
            return out;
        const char *start = CBF_MarkArgumentStart();
        const std::uint32_t type =
            EMU_ParseArgumentPrompt(PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | PAR_TYPE_EMPTY |
                                        EMU_ARG_SLASH | EMU_ARG_ONE_RANGE | EMU_ARG_FOUR_BOUNDS,
                                    " <address> ", 0);
        if (type == PAR_TYPE_EMPTY)
            return out;
        const ParResult &r = PAR_Result();
        if (!*haveFirst) {
            *first = r;
            *haveFirst = true;
        }
        const bool classTyped = r.scaninfo.s_accessmode_scanned != 0;
        const std::uint32_t flags = MatchFlags(r, machineCounts);
        std::vector<RangeArgument> found;
        if (type == PAR_TYPE_ADDRESSRANGE) {
            for (std::uint32_t i = 0; i + 1 < r.value.adrr.elnumber && i + 1 < PAR_MAX_BOUNDS; i += 2)
                found.push_back({Typed(r.value.adrr.elemente[i], classTyped),
                                 Typed(r.value.adrr.elemente[i + 1], classTyped), true, flags});
        } else {
            const ParAddress a = Typed(r.value.adr, classTyped);
            found.push_back({a, a, false, flags});
        }
        if (out.size() + found.size() > kMaxAddresses) {
            CBF_SetScanPosition(start);
            CBF_ErrorSyntaxAtArgument();
        }
        out.insert(out.end(), found.begin(), found.end());
        if (*CBF_SkipSpaces() == ',')
            CBF_SetScanPosition(CBF_GetScanPosition() + 1);
    }
}

} // namespace

int BREAK_CmdDelete(std::intptr_t) {
    ParResult first;
    bool haveFirst = false;
    const std::vector<RangeArgument> ranges = ScanRanges(true, &first, &haveFirst);
    BreakOptionSet set;
    BREAK_ScanOptions(haveFirst ? &first : nullptr, 0, 0, &set);
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    EMU_ApplyRefreshResult();
    const std::uint32_t methods = set.options & BREAK_OPT_METHODS;
    if (ranges.empty()) {
        BREAK_DeleteRange(nullptr, nullptr, 0, set.typeMask, methods, set.actions);
        return 1;
    }
    for (const RangeArgument &r : ranges)
        BREAK_DeleteRange(&r.start, r.range ? &r.end : nullptr, r.matchFlags, set.typeMask, methods,
                          set.actions);
    return 1;
}

int BREAK_CmdEnable(std::intptr_t value) {
    ParResult first;
    bool haveFirst = false;
    std::vector<RangeArgument> ranges = ScanRanges(false, &first, &haveFirst);
    BreakOptionSet set;
    BREAK_ScanOptions(haveFirst ? &first : nullptr, 0, BREAK_WANT_CORE, &set);
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    EMU_ApplyRefreshResult();
    if (ranges.empty()) {
        // Without an address every breakpoint of the 32-bit offset space is meant.
        RangeArgument all;
        all.start = ParAddress{0, 0, 0};
        all.end = ParAddress{0xFFFFFFFFu, 0, 0};
        all.range = true;
        ranges.push_back(all);
    }
    const std::uint32_t filter = set.options & (BREAK_OPT_METHODS | BREAK_OPT_CORE);
    for (const RangeArgument &r : ranges)
        BREAK_EnableRange(r.start, r.range ? &r.end : nullptr, r.matchFlags, set.typeMask, filter,
                          set.actions, set.core, value != 0);
    return 1;
}

int BREAK_CmdInit(std::intptr_t) {
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    EMU_ApplyRefreshResult();
    if (!BREAK_CurrentCoreRuns()) {
        BREAK_AfterStop(false);
        BREAK_DeleteTemporary();
    }
    BREAK_Init();
    return 1;
}
