#include "emu/break/step.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "emu/break/codeflow.h"
#include "emu/break/commit.h"
#include "emu/break/diverge.h"
#include "emu/break/edit.h"
#include "emu/break/record.h"
#include "emu/break/runctl.h"
#include "emu/break/software.h"
#include "emu/break/store.h"
#include "emu/core/corestate.h"
#include "emu/core/events.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/targetstatus.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "win/changeword.h"
#include "win/message.h"
#include "win/passes.h"

namespace {

constexpr int kWaitMs = 500;
constexpr int kGoUpWaitMs = 1000;
// Single steps of the fallbacks (quiet, kind 3), of the plain machine step, and of the step over
// an indirect jump or call.
constexpr std::uint32_t kStepQuiet = 0x83;
constexpr std::uint32_t kStepPlain = 3;
constexpr std::uint32_t kStepIndirect = 0x20083;
constexpr std::size_t kMaxExits = 1024;
constexpr int kMaxLineRounds = 64;
// The temporary breakpoints of run control: Temporary and run-control temporary.
constexpr std::uint32_t kTempOptions = BREAK_OPT_TEMPORARY | BREAK_OPT_RUN_TEMPORARY;

struct StepModule {
    EmuStepServices services;
    std::map<std::uint64_t, EmuFunctionExits> exits;
    // Set at the start of every run to temporary breakpoints: the commit may place them on chip.
    bool onchipRequest = false;
    FlowTarget targets[EMU_FLOW_MAX_TARGETS];
    FlowInstructionRecord records[EMU_FLOW_MAX_RECORDS];
};
StepModule g_st;

void ResetStepModule() {
    g_st.services = EmuStepServices{};
    g_st.exits.clear();
    g_st.onchipRequest = false;
}
QVX_REGISTER_RESET(ResetStepModule, QVX_RESET_SUBSYSTEM)

bool CoreRuns() {
    return EMU_CurrentCoreState().xrunning != 0;
}

bool Refuse(int status) {
    EMU_SetError(status);
    EMU_TestDeviceError();
    return false;
}

bool Show(const char *anchor) {
    HOST_ErrorText(anchor);
    return false;
}

bool TerminalStopped() {
    const auto f = EMU_RunControlNeighbours().terminalStopped;
    return f && f();
}

void MarkWindows() {
    WIN_ChangeSeam().changeWord |= WIN_CHANGED_REGISTERS;
}

// A step acts on the core, also while a task or frame context is viewed.
void SelectCoreContext() {
    if (&EMU_ActiveContext() != &EMU_LiveContext(EMU_Run().currentCore)) {
        EMU_SelectCurrentCoreContext(false);
        EMU_RefreshCoreContext(0);
    }
}

// What every step that touches the target checks and announces first.
bool Prepare() {
    EMU_ProcessRefreshResults();
    if (BREAK_LastCommitResult() < 0)
        return Show("#emu_bpinvalid");
    if (TerminalStopped())
        return Show("#emu_termstopped");
    SelectCoreContext();
    MarkWindows();
    EMU_FireGo();
    if (CoreRuns())
        return Refuse(2);
    if (EMU_SystemMode() == EMU_MODE_DOWN)
        return Refuse(4);
    return true;
}

// The checks of the Go variants.
bool CommonChecks() {
    EMU_ProcessRefreshResults();
    if (CoreRuns() || EMU_ContextValidOrError() != 1)
        return Show("#emu_errrun");
    if (BREAK_LastCommitResult() < 0)
        return Show("#emu_bpinvalid");
    if (TerminalStopped())
        return Show("#emu_termstopped");
    return true;
}

int DecodeAt(const ParAddress &address, std::uint32_t *length, std::uint32_t *flags) {
    if (!g_st.services.decodeAt)
        return EMU_SetError(10);
    return g_st.services.decodeAt(address, length, flags);
}

bool LineAt(const ParAddress &address, FlowLine *out) {
    const auto f = EMU_CodeFlowServices().lineAt;
    return f && f(address, out);
}

bool AtLineStart(const ParAddress &address) {
    FlowLine l;
    return LineAt(address, &l) && l.start.address == address.address;
}

bool Contains(const std::vector<ParAddress> &list, const ParAddress &address) {
    return std::any_of(list.begin(), list.end(),
                       [&](const ParAddress &a) { return a.address == address.address; });
}

bool Stepping() {
    WIN_ShowProgress(-1, "Stepping...");
    if (WIN_PollBreak()) {
        WIN_ClearProgress();
        WIN_PrintInterrupted();
        return false;
    }
    return true;
}

// Single steps until done says so; false when a step failed or the user broke in.
template <class Done> bool StepUntil(std::uint32_t flags, Done done) {
    for (;;) {
        if (EMU_StepAndWait(flags) != 1)
            return false;
        if (done(EMU_ProgramAddress())) {
            WIN_ClearProgress();
            return true;
        }
        if (!Stepping())
            return false;
    }
}

bool SetAll(const std::vector<ParAddress> &targets, bool shownOnly) {
    for (const ParAddress &t : targets) {
        if (shownOnly && g_st.services.isAddressShown && !g_st.services.isAddressShown(t))
            continue;
        if (EMU_SetTempBreakpoint(t, 0) < 0)
            return false;
    }
    return true;
}

void AddDivergeTargets(int count) {
    for (int i = 0; i < count; ++i) {
        const FlowTarget &t = g_st.targets[i];
        if (!t.isTarget)
            continue;
        if (!t.isEnd)
            EMU_DivergeAddTarget(t.address);
        else if (!(t.flags & FLOW_RETURN))
            EMU_DivergeAddIndirect(t.address);
    }
}

const FlowTarget *EndAt(const ParAddress &address, int count) {
    for (int i = 0; i < count; ++i)
        if (g_st.targets[i].isEnd && g_st.targets[i].address.address == address.address)
            return &g_st.targets[i];
    return nullptr;
}

void SuspendForStep() {
    if (EMU_StepSettings().stepNoBreak)
        BREAK_SuspendAll();
    else
        BREAK_SuspendSpots();
}

// Waits for the run of a step; true when it stopped. The run of a step is over with its stop: the
// state line no longer shows it going.
bool WaitForStep(int timeoutMs) {
    if (CoreRuns() && EMU_WaitStoppedEx(timeoutMs, 0) != 0)
        return false;
    EMU_Run().stepping = 0;
    return true;
}

// Runs (kind 1) to the targets and waits; false when the run could not start or still runs.
bool RunAndWait(const std::vector<ParAddress> &targets) {
    if (!EMU_RunToTargets(targets, EMU_START_GO_AWARE, kStepQuiet, false))
        return false;
    if (!WaitForStep(kWaitMs))
        return false;
    EMU_DivergeAddReached(EMU_ProgramAddress());
    return true;
}

// Analyses the rest of the line at address in the mode; the targets, or -1.
int AnalyseLine(const ParAddress &address, const FlowLine &line, int mode) {
    EmuFlowBuffers buffers{g_st.targets, g_st.records};
    const int r = EMU_AnalyseCodeFlow(address, line.endPlus1 - 1, mode, &line, buffers);
    if (r != 1)
        return -1;
    const int count = EMU_FlowTargetCount();
    AddDivergeTargets(count);
    return count;
}

std::vector<ParAddress> PlainTargets(int count) {
    std::vector<ParAddress> out;
    for (int i = 0; i < count; ++i)
        if (g_st.targets[i].isTarget)
            out.push_back(g_st.targets[i].address);
    return out;
}

} // namespace

EmuStepServices &EMU_StepServices() {
    return g_st.services;
}

ParAddress EMU_ProgramAddress() {
    const RegisterBlock &b = EMU_ActiveContext();
    const std::uint32_t access = b.values.regs[REG_PROGRAM_ACCESS];
    return ParAddress{b.values.regs[REG_PP], access ? access : REG_DEFAULT_PROGRAM_ACCESS,
                      b.values.regs[REG_PROGRAM_SPACE]};
}

int EMU_SetTempBreakpoint(const ParAddress &address, int divergeCondition) {
    BreakConditionRecord condition{};
    std::uint32_t options = kTempOptions;
    if (divergeCondition) {
        std::snprintf(condition.text, sizeof condition.text, "%s", "!Step.Diverge.ReachedTarget(PP())");
        condition.flags = 4;
        options |= BREAK_OPT_CONDITION;
    }
    BREAK_Set(address, nullptr, 0, BREAK_TYPE_PROGRAM, options, BREAK_ACT_STOP, nullptr,
              divergeCondition ? &condition : nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1, 0);
    return BREAK_LastCommitResult() < 0 ? -1 : 0;
}

int EMU_SetTempBreakpointAt(const ParAddress &address) {
    return EMU_SetTempBreakpoint(address, 0);
}

bool EMU_RunToTargets(const std::vector<ParAddress> &targets, int startKind, std::uint32_t stepFlags,
                      bool shownOnly) {
    g_st.onchipRequest = true;
    if (SetAll(targets, shownOnly))
        return EMU_Go(static_cast<std::uint32_t>(startKind) | EMU_GO_KEEP_REACHED_CODE);
    // The breakpoints cannot be placed: walk there instruction by instruction.
    BREAK_DeleteRunTemporaries();
    g_st.onchipRequest = false;
    const bool arrived = StepUntil(stepFlags, [&](const ParAddress &now) {
        return BREAK_IsBreakpointAt(now.address) || Contains(targets, now);
    });
    EMU_DivergeAddReached(EMU_ProgramAddress());
    return arrived;
}

// ---- Machine steps ----

namespace {

bool StepAsmPrepared() {
    const ParAddress from = EMU_ProgramAddress();
    EMU_DivergeAddSteppedFrom(from, 0);
    if (EMU_StepAndWait(kStepPlain) != 1) {
        EMU_TestDeviceError();
        return false;
    }
    if (g_st.services.stopReason)
        g_st.services.stopReason();
    if (!CoreRuns())
        EMU_DivergeAddReached(EMU_ProgramAddress());
    return true;
}

void StepOverAsmPrepared() {
    const ParAddress pc = EMU_ProgramAddress();
    std::uint32_t length = 0, flags = 0;
    if (const int r = DecodeAt(pc, &length, &flags); r != 1) {
        EMU_SetError(r);
        EMU_TestDeviceError();
        return;
    }
    if (!(flags & FLOW_CALL)) {
        StepAsmPrepared();
        return;
    }
    ParAddress after = pc;
    after.address += length;
    EMU_DivergeAddSteppedFrom(pc, 0);
    EMU_DivergeAddReached(pc);
    EMU_DivergeAddTarget(after);
    SuspendForStep();
    if (!EMU_RunToTargets({after}, EMU_START_GO_AWARE, kStepPlain, false))
        return;
    if (!WaitForStep(kWaitMs))
        return;
    EMU_DivergeAddReached(EMU_ProgramAddress());
}

} // namespace

bool EMU_Step() {
    EMU_ProcessRefreshResults();
    if (EMU_DebugMode() == EMU_DEBUG_HLL)
        return EMU_StepHll();
    return EMU_StepAsm();
}

bool EMU_StepAsm() {
    return Prepare() && StepAsmPrepared();
}

void EMU_StepOverAsm() {
    if (Prepare())
        StepOverAsmPrepared();
}

// ---- Line steps ----

bool EMU_StepHll() {
    if (!Prepare())
        return false;
    EMU_StepLineInto(EMU_ProgramAddress(), false);
    return true;
}

void EMU_StepLineInto(const ParAddress &start, bool analyseOnly) {
    ParAddress address = start;
    FlowLine line;
    if (!LineAt(address, &line)) {
        if (analyseOnly)
            return;
        EMU_DivergeAddSteppedFrom(address, 0);
        EMU_DivergeAddReached(address);
        if (EMU_StepAndWait(kStepPlain) != 1)
            EMU_TestDeviceError();
        return;
    }
    const auto untilLineStart = [](const ParAddress &now) {
        return BREAK_IsBreakpointAt(now.address) || AtLineStart(now);
    };
    if (EMU_StepSettings().stepByStep) {
        if (analyseOnly)
            return;
        EMU_DivergeAddReached(address);
        StepUntil(kStepQuiet, untilLineStart);
        return;
    }
    for (int round = 0; round < kMaxLineRounds; ++round) {
        if (!LineAt(address, &line) || line.endPlus1 <= line.start.address) {
            if (!LineAt(address, &line) && EMU_StepSettings().stepAutoAsm)
                return;
            StepUntil(kStepQuiet, untilLineStart);
            EMU_DivergeAddReached(EMU_ProgramAddress());
            return;
        }
        EMU_DivergeAddSteppedFrom(address, static_cast<std::int32_t>(line.endPlus1 - address.address));
        EMU_DivergeAddReached(address);
        const int count = AnalyseLine(address, line, EMU_FLOW_LINE);
        if (analyseOnly || count < 0) {
            // An analysis that failed leaves the target where it stands.
            return;
        }
        if (!EndAt(address, count)) {
            SuspendForStep();
            if (!RunAndWait(PlainTargets(count)))
                return;
            address = EMU_ProgramAddress();
            if (AtLineStart(address) || BREAK_IsBreakpointAt(address.address)) {
                MarkWindows();
                return;
            }
            const FlowTarget *end = EndAt(address, count);
            if (!end || end->flags == 0)
                continue;
        }
        // An indirect jump or call: one step over it, then on from where it went.
        if (EMU_StepAndWait(kStepIndirect) != 1)
            return;
        address = EMU_ProgramAddress();
        EMU_DivergeAddReached(address);
        if (BREAK_IsBreakpointAt(address.address) || AtLineStart(address))
            return;
        if (!Stepping())
            return;
    }
}

bool EMU_StepLineOver() {
    ParAddress address = EMU_ProgramAddress();
    FlowLine line;
    if (!LineAt(address, &line))
        return EMU_StepSettings().stepAutoAsm;
    if (line.endPlus1 <= line.start.address)
        return false;
    EMU_DivergeAddSteppedFrom(address, static_cast<std::int32_t>(line.endPlus1 - address.address));
    EMU_DivergeAddReached(address);
    const int count = AnalyseLine(address, line, EMU_FLOW_LINE_OVER);
    if (count < 0)
        return false;
    if (!EndAt(address, count)) {
        SuspendForStep();
        if (!RunAndWait(PlainTargets(count)))
            return true;
        address = EMU_ProgramAddress();
        const FlowTarget *end = EndAt(address, count);
        if (!end || end->flags == 0) {
            MarkWindows();
            return true;
        }
    }
    if (EMU_StepAndWait(kStepIndirect) == 1)
        EMU_DivergeAddReached(EMU_ProgramAddress());
    return true;
}

void EMU_StepOver() {
    if (EMU_DebugMode() != EMU_DEBUG_HLL) {
        EMU_StepOverAsm();
        return;
    }
    if (EMU_Run().virtualExecution) {
        Refuse(45);
        return;
    }
    if (!Prepare())
        return;
    FlowLine line;
    if (!LineAt(EMU_ProgramAddress(), &line)) {
        StepOverAsmPrepared();
        return;
    }
    if (!EMU_StepSettings().stepByStep && EMU_StepLineOver())
        return;
    // Without the breakpoints at the line's exits: one line step that may enter a call.
    EMU_StepLineInto(EMU_ProgramAddress(), false);
}

// ---- Go.Next, Go.Return, Go.Up ----

void EMU_GoNext() {
    if (!CommonChecks())
        return;
    const ParAddress pc = EMU_ProgramAddress();
    ParAddress target = pc;
    bool found = false;
    FlowLine line, next;
    const auto after = EMU_CodeFlowServices().lineAtOrAfter;
    if (EMU_DebugMode() == EMU_DEBUG_HLL && LineAt(pc, &line) && after) {
        ParAddress from = pc;
        from.address = line.endPlus1;
        if (after(from, &next) && next.start.address != pc.address) {
            target = next.start;
            found = true;
        }
    }
    if (!found) {
        std::uint32_t length = 0, flags = 0;
        if (const int r = DecodeAt(pc, &length, &flags); r != 1) {
            EMU_SetError(r);
            EMU_TestDeviceError();
            return;
        }
        target.address = pc.address + length;
    }
    EMU_RunToTargets({target}, EMU_START_GO, kStepQuiet, false);
}

const EmuFunctionExits *EMU_GetFunctionExits(const ParAddress &address) {
    const auto functionAt = EMU_CodeFlowServices().functionAt;
    std::uint64_t start = 0, endPlus1 = 0;
    if (!functionAt || !functionAt(address, &start, &endPlus1) || endPlus1 <= start)
        return nullptr;
    EmuFunctionExits &e = g_st.exits[start];
    if (e.epilogsAnalysed && e.returnsAnalysed)
        return &e;
    e.functionStart = start;
    ParAddress from = address;
    from.address = start;
    const auto collect = [&](const ParAddress &at, std::uint64_t last, int mode,
                             std::vector<ParAddress> &out) {
        EmuFlowBuffers buffers{g_st.targets, nullptr};
        if (EMU_AnalyseCodeFlow(at, last, mode, nullptr, buffers) != 1)
            return false;
        const int count = EMU_FlowTargetCount();
        if (static_cast<std::size_t>(count) > kMaxExits)
            return false;
        for (int i = 0; i < count; ++i)
            if (g_st.targets[i].isTarget && !g_st.targets[i].isEnd)
                out.push_back(g_st.targets[i].address);
        return true;
    };
    std::vector<ParAddress> returns, epilogs;
    if (!e.returnsAnalysed && collect(from, endPlus1 - 1, EMU_FLOW_RETURNS, returns)) {
        e.returnInstructions = returns;
        e.returnsAnalysed = true;
    }
    if (!e.epilogsAnalysed && collect(from, endPlus1 - 1, EMU_FLOW_EPILOGS, epilogs)) {
        e.epilogStarts = epilogs;
        e.epilogsAnalysed = true;
    }
    if (e.epilogsAnalysed && !e.returnsAnalysed) {
        std::vector<ParAddress> all;
        bool ok = true;
        for (const ParAddress &epilog : e.epilogStarts) {
            FlowLine l;
            const std::uint64_t last = LineAt(epilog, &l) ? l.endPlus1 - 1 : endPlus1 - 1;
            std::vector<ParAddress> found;
            ok = ok && collect(epilog, last, EMU_FLOW_RETURNS, found);
            if (found.empty())
                found.push_back(epilog);
            all.insert(all.end(), found.begin(), found.end());
        }
        if (ok) {
            e.returnInstructions = all;
            e.returnsAnalysed = true;
        }
    } else if (!e.epilogsAnalysed && e.returnsAnalysed) {
        e.epilogStarts = e.returnInstructions;
        e.epilogsAnalysed = true;
    }
    return &e;
}

bool EMU_GoReturn() {
    if (!CommonChecks())
        return false;
    const ParAddress pc = EMU_ProgramAddress();
    const EmuFunctionExits *exits = EMU_GetFunctionExits(pc);
    if (!exits)
        return Show("#emu_nofunc");
    if (exits->returnsAnalysed && Contains(exits->returnInstructions, pc))
        return Show("#emu_nogoret3");
    const bool atEpilog = exits->epilogsAnalysed && Contains(exits->epilogStarts, pc);
    const bool analysed = atEpilog ? exits->returnsAnalysed : exits->epilogsAnalysed;
    const std::vector<ParAddress> &chosen = atEpilog ? exits->returnInstructions : exits->epilogStarts;
    if (!analysed || chosen.size() > kMaxExits)
        return Show("#emu_nogoret");
    if (chosen.empty())
        return Show("#emu_nogoret2");
    return EMU_RunToTargets(chosen, EMU_START_GO, kStepQuiet, true);
}

void EMU_GoUp(int levels, const ParAddress *address) {
    if (!CommonChecks())
        return;
    SelectCoreContext();
    EMU_FireGo();
    if (CoreRuns()) {
        Refuse(2);
        return;
    }
    if (EMU_SystemMode() == EMU_MODE_DOWN) {
        Refuse(4);
        return;
    }
    ParAddress target{};
    const ParAddress at = address ? *address : EMU_ProgramAddress();
    if (!g_st.services.findCallerFrame) {
        Show("#emu_noframe");
        return;
    }
    if (!g_st.services.findCallerFrame(address ? 0 : levels, at, &target))
        return;
    if (!EMU_RunToTargets({target}, EMU_START_GO, kStepQuiet, false))
        return;
    WaitForStep(kGoUpWaitMs);
    if (!CoreRuns() && EMU_DebugMode() == EMU_DEBUG_HLL) {
        const ParAddress now = EMU_ProgramAddress();
        FlowLine l;
        if (now.address == target.address && LineAt(now, &l) && l.start.address != now.address)
            EMU_Step();
    }
}
