#include "emu/break/breakcmds.h"

#include <vector>

#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/scan.h"
#include "emu/argparse.h"
#include "emu/break/breakset.h"
#include "emu/break/commit.h"
#include "emu/break/edit.h"
#include "emu/break/software.h"
#include "emu/core/poll.h"

namespace {

// More addresses than one command line should ever need: the 256th is refused.
// Match flag of an address typed with a machine id (Break.Delete only).
constexpr std::uint32_t kMatchMachine = 32;

using RangeArgument = BreakAddressArgument;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

std::uint32_t MatchFlags(const ParResult &r, int machineCounts) {
    if (r.scaninfo.s_segment_scanned)
        return BREAK_MATCH_SPACE;
    if (machineCounts && r.scaninfo.s_machineid_scanned)
        return kMatchMachine;
    return 0;
}

// Addresses, ranges and lists of ranges up to the first option or the end of the line, each with
// its match flags.
std::vector<RangeArgument> ScanRanges(bool machineCounts, ParResult *first, bool *haveFirst) {
    return BREAK_ScanAddressArguments(first, haveFirst, MatchFlags, machineCounts ? 1 : 0);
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
        BREAK_DeleteRange(&r.start, r.range ? &r.end : nullptr, r.tag, set.typeMask, methods, set.actions);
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
        BREAK_EnableRange(r.start, r.range ? &r.end : nullptr, r.tag, set.typeMask, filter, set.actions,
                          set.core, value != 0);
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

BreakLentHandlers &BREAK_LentHandlers() {
    static BreakLentHandlers handlers;
    return handlers;
}

int BREAK_CmdPass(std::intptr_t) {
    if (BREAK_LentHandlers().pass)
        return BREAK_LentHandlers().pass(0);
    CBF_EndOfArguments();
    if (Executing())
        CBF_Error("#emu_errncmd");
    return 1;
}

int BREAK_CmdClear(std::intptr_t) {
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    EMU_ApplyRefreshResult();
    if (BREAK_LentHandlers().clearProgram)
        BREAK_LentHandlers().clearProgram();
    else
        BREAK_Commit();
    return 1;
}
