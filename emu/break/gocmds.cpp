#include "emu/break/gocmds.h"

#include <vector>

#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/result.h"
#include "cmd/scan.h"
#include "emu/argparse.h"
#include "emu/break/breakset.h"
#include "emu/break/runctl.h"
#include "emu/break/step.h"
#include "emu/break/store.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/target/status.h"
#include "win/changeword.h"
#include "win/message.h"

namespace {

constexpr std::size_t kMaxAddresses = 255;
// Command values of the Go rows: bit 0x10000 a temporary-breakpoint request, the low two bits the
// debug mode to set first (plus one), bit 4 a backward run.
constexpr std::intptr_t kTemporary = 0x10000;
constexpr std::intptr_t kModeBits = 3;
constexpr std::intptr_t kBackward = 4;
// Window update flags after one step and after several.
constexpr std::uint32_t kUpdateOneStep = 7;
constexpr std::uint32_t kUpdateSteps = 3;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

const char *const kModeMessages[] = {"debugmode : ASM", "debugmode : MIX", "debugmode : HLL"};

struct GoEntry {
    ParAddress start;
    ParAddress end;
    bool range = false;
};

std::vector<GoEntry> ScanGoAddresses(ParResult *first, bool *haveFirst) {
    std::vector<GoEntry> out;
    for (;;) {
        const char *p = CBF_SkipSpaces();
        if (*p == '/' || (*p == 0 && Executing()))
            return out;
        const char *start = CBF_MarkArgumentStart();
        const std::uint32_t type =
            EMU_ParseArgumentPrompt(PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | PAR_TYPE_EMPTY |
                                        EMU_ARG_SLASH | EMU_ARG_ONE_RANGE | EMU_ARG_PROGRAM_CLASS,
                                    " <address> ", 0);
        if (type == PAR_TYPE_EMPTY)
            return out;
        const ParResult &r = PAR_Result();
        if (!*haveFirst) {
            *first = r;
            *haveFirst = true;
        }
        std::vector<GoEntry> found;
        if (type == PAR_TYPE_ADDRESSRANGE) {
            for (std::uint32_t i = 0; i + 1 < r.value.adrr.elnumber && i + 1 < PAR_MAX_BOUNDS; i += 2)
                found.push_back(
                    {r.value.adrr.elemente[i].Address(), r.value.adrr.elemente[i + 1].Address(), true});
        } else if (type == PAR_TYPE_ADDRESS) {
            found.push_back({r.value.adr.Address(), r.value.adr.Address(), false});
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

int CmdGoNext(std::intptr_t) {
    EMU_CmdEndAndUpdate();
    if (Executing())
        EMU_GoNext();
    return 1;
}

int CmdGoReturn(std::intptr_t) {
    EMU_CmdEndAndUpdate();
    if (Executing())
        EMU_GoReturn();
    return 1;
}

int CmdGoUp(std::intptr_t) {
    CBF_MarkArgumentStart();
    const std::uint32_t type =
        EMU_ParseArgumentPrompt(PAR_TYPE_ADDRESS | PAR_TYPE_INTEGERS | PAR_TYPE_EMPTY | EMU_ARG_PROGRAM_CLASS,
                                " <level>|<address> ", 0);
    const ParResult r = PAR_Result();
    EMU_CmdEnd();
    if (!Executing())
        return 1;
    if (type == PAR_TYPE_ADDRESS) {
        const ParAddress at = r.value.adr.Address();
        EMU_GoUp(0, &at);
    } else if (type == PAR_TYPE_EMPTY) {
        EMU_GoUp(1, nullptr);
    } else {
        EMU_GoUp(static_cast<int>(NUM_BigWord(&r.value.i, 0)), nullptr);
    }
    return 1;
}

int CmdStepOver(std::intptr_t) {
    EMU_CmdEndAndUpdate();
    if (Executing()) {
        EMU_StepOver();
        WIN_ChangeSeam().changeWord |= kUpdateOneStep;
    }
    return 1;
}

constexpr std::uint32_t C = CBF_TYPECOMMAND;
constexpr std::uint32_t Locked = CBF_TYPECOMMAND | CBF_FLAGLOCKED;

// Rows whose engines this build does not have (variable steps, Java and monitor starts, the
// backward engines, Step.Diverge) are locked: the framework answers them with "##cbf_lockcomm".
CBF_entry goTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "", "", "direct", kTemporary, EMU_CmdGo, nullptr, nullptr},
    {C, "A", "ASM", "Asm", kTemporary | 1, EMU_CmdGo, nullptr, nullptr},
    {C, "H", "HLL", "Hll", kTemporary | 3, EMU_CmdGo, nullptr, nullptr},
    {C, "M", "MIX", "Mix", kTemporary | 2, EMU_CmdGo, nullptr, nullptr},
    {C, "R", "RETURN", "Return", 0, CmdGoReturn, nullptr, nullptr},
    {C, "N", "NEXT", "Next", 0, CmdGoNext, nullptr, nullptr},
    {C, "U", "UP", "Up", 0, CmdGoUp, nullptr, nullptr},
    {Locked, "T", "TILL", "Till", 0, nullptr, nullptr, nullptr},
    {Locked, "C", "CHANGE", "Change", 0, nullptr, nullptr, nullptr},
    {Locked, "J", "JAVA", "Java", 0, nullptr, nullptr, nullptr},
    {Locked, "MON", "MONITOR", "MONitor", 0, nullptr, nullptr, nullptr},
    {Locked, "B", "BACK", "Back", kTemporary | kBackward, nullptr, nullptr, nullptr},
    {Locked, "BE", "BACKENTRY", "BackEntry", 0, nullptr, nullptr, nullptr},
    {Locked, "TW", "TILLWARNING", "TillWarning", 0, nullptr, nullptr, nullptr},
    {Locked, "BTW", "BACKTILLWARNING", "BackTillWarning", 1, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry stepTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "", "", "single", 0, EMU_CmdStep, nullptr, nullptr},
    {C, "A", "ASM", "Asm", 1, EMU_CmdStep, nullptr, nullptr},
    {C, "H", "HLL", "Hll", 3, EMU_CmdStep, nullptr, nullptr},
    {C, "M", "MIX", "Mix", 2, EMU_CmdStep, nullptr, nullptr},
    {C, "O", "OVER", "Over", 0, CmdStepOver, nullptr, nullptr},
    {Locked, "D", "DIVERGE", "Diverge", 0, nullptr, nullptr, nullptr},
    {Locked, "T", "TILL", "Till", 0, nullptr, nullptr, nullptr},
    {Locked, "C", "CHANGE", "Change", 0, nullptr, nullptr, nullptr},
    {Locked, "B", "BACK", "Back", 0, nullptr, nullptr, nullptr},
    {Locked, "BO", "BACKOVER", "BackOver", 0, nullptr, nullptr, nullptr},
    {Locked, "BT", "BACKTILL", "BackTill", 0, nullptr, nullptr, nullptr},
    {Locked, "BC", "BACKCHANGE", "BackChange", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry modeTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "", "", "switch", EMU_DEBUG_SWITCH, EMU_CmdMode, nullptr, nullptr},
    {C, "A", "ASM", "Asm", EMU_DEBUG_ASM, EMU_CmdMode, nullptr, nullptr},
    {C, "H", "HLL", "Hll", EMU_DEBUG_HLL, EMU_CmdMode, nullptr, nullptr},
    {C, "M", "MIX", "Mix", EMU_DEBUG_MIX, EMU_CmdMode, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "G", "GO", "Go", CBF_TableRef(goTable), nullptr, nullptr, nullptr},
    {CBF_TYPEPRECOMMAND, "S", "STEP", "Step", CBF_TableRef(stepTable), nullptr, nullptr, nullptr},
    {CBF_TYPEPRECOMMAND, "MODE", "MODE", "Mode", CBF_TableRef(modeTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

int EMU_CmdMode(std::intptr_t kind) {
    if (!Executing() && kind >= EMU_DEBUG_ASM && kind <= EMU_DEBUG_HLL)
        WIN_StatusMessage(kModeMessages[kind]);
    EMU_CmdEnd();
    if (Executing())
        EMU_SetDebugMode(static_cast<int>(kind));
    return 1;
}

int EMU_CmdStep(std::intptr_t kind) {
    std::uint64_t count = 1;
    CBF_MarkArgumentStart();
    const std::uint32_t type = EMU_ParseArgumentPrompt(PAR_TYPE_INTEGERS | PAR_TYPE_EMPTY, " <count> ", 0);
    if (type != PAR_TYPE_EMPTY)
        count = NUM_BigWord(&PAR_Result().value.i, 0);
    EMU_CmdEnd();
    if (!Executing())
        return 1;
    if (kind != 0)
        EMU_SetDebugMode(static_cast<int>(kind) - 1);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (WIN_PollBreak()) {
            WIN_PrintInterrupted();
            break;
        }
        if (!EMU_Step())
            break;
    }
    if (count != 0)
        WIN_ChangeSeam().changeWord |= count == 1 ? kUpdateOneStep : kUpdateSteps;
    return 1;
}

int EMU_CmdGo(std::intptr_t flags) {
    ParResult first;
    bool haveFirst = false;
    const std::vector<GoEntry> entries = ScanGoAddresses(&first, &haveFirst);
    BreakOptionSet set;
    BREAK_ScanOptions(haveFirst ? &first : nullptr, BREAK_SCAN_SET, BREAK_WANT_ALL, &set);
    EMU_CmdEnd();
    if (!Executing())
        return 1;
    if (const std::intptr_t mode = flags & kModeBits; mode != 0)
        EMU_SetDebugMode(static_cast<int>(mode) - 1);
    if (EMU_Run().virtualExecution)
        EMU_ErrorVmActive();
    std::uint32_t goFlags = EMU_START_GO;
    for (const GoEntry &e : entries)
        BREAK_Set(e.start, e.range ? &e.end : nullptr, 0, set.typeMask, set.options | BREAK_OPT_TEMPORARY,
                  set.actions, &set.data, &set.condition, &set.command,
                  set.operandValid ? &set.operandStart : nullptr,
                  set.operandValid ? &set.operandEnd : nullptr, static_cast<std::uint32_t>(set.task),
                  static_cast<std::uint32_t>(set.task >> 32), set.machine, set.core,
                  static_cast<std::int32_t>(set.count));
    if (!entries.empty())
        goFlags |= EMU_GO_KEEP_REACHED_CODE;
    if (set.singleCore)
        goFlags |= EMU_GO_CURRENT_CORE_ONLY | EMU_GO_NO_SYNC_PARTNERS;
    EMU_SelectCurrentCoreContext(false);
    EMU_RefreshCoreContext(0);
    EMU_Go(goFlags);
    return 1;
}

CBF_entry *EMU_RunCommandTable() {
    return commandTable;
}
