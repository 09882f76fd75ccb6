#include "emu/core/run.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "emu/backends.h"
#include "emu/core/corestate.h"
#include "emu/core/init.h"
#include "emu/core/notify.h"
#include "emu/core/poll.h"
#include "emu/core/runstate.h"
#include "emu/instructionset.h"
#include "emu/message.h"
#include "emu/runcontrol.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "sr/sharedresource.h"
#include "win/message.h"

namespace {

// Bigger register sets than this are not taken from a step reply.
constexpr int kStepRegisterSetMax = 4096;
constexpr int kSyncRecordMax = 15104;
constexpr int kStepWaitMs = 500;
constexpr int kRunAtWaitMs = 10000;
constexpr std::uint32_t kHoldMs = 1000;
constexpr int kRegisterStatus = 32;
// The flags with which a step waits when the stop-cause hook is skipped: quiet, no stop conditions.
constexpr std::uint32_t kStepWaitSkipCause = 0x208;
// Back ends whose waits get 200 ms more.
constexpr std::uint32_t kSlowStopBackends = 0xA480000;
// Back ends that sample program counters without stopping the target.
constexpr std::uint32_t kSampleRunningBackends = 0x800430;

struct RunModule {
    // The step cleared the interrupt enable bit of register 32.
    bool interruptEnableMasked = false;
    // The condition that let the last evaluation continue (-1 none).
    int failedCondition = -1;
    std::minstd_rand jitter{12345};
};
RunModule g_run;

void ResetRunModule() {
    g_run = RunModule{};
}
QVX_REGISTER_RESET(ResetRunModule, QVX_RESET_SUBSYSTEM)

bool IsStepKind(int kind) {
    return kind == EMU_START_STEP || kind == EMU_START_STEP_ALT;
}

bool CurrentCoreRuns() {
    return EMU_CurrentCoreState().xrunning != 0;
}

bool PipelinedGroup() {
    const std::uint32_t flags = EMU_InterfaceFlags();
    return (flags & EMU_IF_PIPELINED_GROUP) != 0 && (flags & EMU_IF_NO_PIPELINING) == 0;
}

// A deadline that is never 0, which means "none" to the run state.
std::uint32_t HoldUntil() {
    const std::uint32_t until = EMU_TimeNowMs() + kHoldMs;
    return until == 0 ? 1 : until;
}

// Records the status and reports it as the device error; a refused start leaves no step or go
// pending behind, or the run state would read as running.
bool Refuse(int status) {
    EMU_Run().stepping = 0;
    EMU_SetError(status);
    EMU_TestDeviceError();
    return false;
}

// The standard run-control parameters from offset 16; returns the payload bytes they take.
int WriteRunParameters(EmuMessage *message, std::uint32_t flags) {
    const RunControlSeam &rc = EMU_RunControlSeam();
    if (rc.writeRunParameters)
        return std::clamp(rc.writeRunParameters(message->bytes, flags) - EMU_MSG_HEADER, 0,
                          EMU_MSG_PAYLOAD_MAX - 32);
    message->SetU32(EMU_MSG_ADDRESS, flags);
    return 0;
}

// The interrupt mask option of the debug mode in use (HLL or assembler).
bool InterruptsMasked() {
    const SysConfigSeam &sys = SYS_ConfigSeam();
    return (EMU_Run().debugMode & 3) == 2 ? sys.imaskHll : sys.imaskAsm;
}

// Steps with interrupt masking on the back ends that cannot mask themselves: the interrupt
// enable bit is cleared in the register block for the step and set again after the stop.
void MaskInterruptsForStart(std::uint32_t flags) {
    const int kind = static_cast<int>(flags & EMU_GO_KIND_MASK);
    if (!(IsStepKind(kind) || kind == EMU_START_GO_AWARE) || !InterruptsMasked())
        return;
    if ((EMU_InterfaceFlags() & (EMU_IF_EMULATION_ONLY | EMU_IF_LINK_LIBRARY)) == 0 || kind == 8)
        return;
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    if (!mem.registerValue || !mem.setRegisterValue)
        return;
    const std::uint64_t status = mem.registerValue(kRegisterStatus);
    if ((status & 1) == 0)
        return;
    mem.setRegisterValue(kRegisterStatus, status & ~std::uint64_t{1});
    EMU_Run().registerWriteBack = true;
    g_run.interruptEnableMasked = true;
}

// Tells the instances that run in lock-step; -1 aborted, 2 the partners carried it out, else
// the flags to go on with.
int TellPartners(std::uint32_t *flags) {
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    if (!mem.vadarUdoGoBreak || (*flags & (EMU_GO_NO_SYNC | EMU_GO_NO_SYNC_PARTNERS)))
        return 1;
    const int kind = static_cast<int>(*flags & EMU_GO_KIND_MASK);
    const bool leads = mem.vadarUdoLeads && mem.vadarUdoLeads();
    int request = 0;
    if (kind == EMU_START_GO || kind == EMU_START_CONTINUE)
        request = leads ? 103 : 71;
    else if (kind == EMU_START_GO_AWARE)
        request = leads ? 104 : 72;
    else if (IsStepKind(kind))
        request = leads ? 116 : 84;
    if (request == 0)
        return 1;
    const int result = mem.vadarUdoGoBreak(request);
    if (result == 1)
        *flags |= leads ? EMU_GO_SYNCHRONISED : EMU_GO_PARTNERS_TOLD;
    return result;
}

// What a refused or aborted start returns: its status, or 0 when the partners aborted it.
int NotStarted() {
    const int code = EMU_TargetStatus().code;
    return code == 1 ? 0 : code;
}

void LoadStepRegisters(const std::uint8_t *data, int length) {
    if (length > kStepRegisterSetMax) {
        HOST_WarningPrintf("register set of %d bytes after the step not loaded: please contact technical "
                           "support",
                           length);
        return;
    }
    if (MMU_TargetMemorySeam().loadRegisterSet)
        MMU_TargetMemorySeam().loadRegisterSet(data, length);
}

} // namespace

EmuRunRequest EMU_ChooseRunRequest(std::uint32_t flags) {
    const int kind = static_cast<int>(flags & EMU_GO_KIND_MASK);
    const bool step = IsStepKind(kind);
    const bool synchronised = (flags & EMU_GO_SYNCHRONISED) != 0;
    EmuRunRequest r;
    if (flags & EMU_GO_SPECIAL)
        r.code = EMU_RUN_SPECIAL_GO;
    else if (step)
        r.code = synchronised ? EMU_RUN_STEP_SYNC : EMU_RUN_STEP;
    else
        r.code = synchronised ? EMU_RUN_GO_SYNC : EMU_RUN_GO;

    bool masked = false;
    if (kind == 9)
        masked = !EMU_Run().runModeActive;
    else if (kind == 7 || kind == 8)
        masked = (flags & EMU_GO_KIND78_SUBCODE_BIT0) != 0;
    else if (step || kind == EMU_START_GO_AWARE)
        masked = InterruptsMasked();
    r.subCode = masked ? 0x01 : 0;
    if (kind == EMU_START_STEP_ALT)
        r.subCode |= 0x02;
    if (flags & EMU_GO_CURRENT_CORE_ONLY)
        r.subCode |= 0x08;
    if (flags & EMU_GO_SUBCODE_BIT4)
        r.subCode |= 0x10;
    if (flags & EMU_GO_SUBCODE_BIT5)
        r.subCode |= 0x20;
    if ((kind == 7 || kind == 8) && EMU_RunControlSeam().startKindOption)
        r.subCode |= 0x80;

    if (flags & EMU_GO_RUNKIND_2)
        r.runKind = 2;
    else if (flags & EMU_GO_RUNKIND_4)
        r.runKind = 4;
    else if (flags & EMU_GO_RUNKIND_8)
        r.runKind = 8;
    else if (kind == EMU_START_STEP)
        r.runKind = 16;
    return r;
}

namespace {
// The start itself once the refusals are passed: true when the target (or a partner) started it.
bool StartTarget(std::uint32_t flags) {
    const int kind = static_cast<int>(flags & EMU_GO_KIND_MASK);
    if (!MMU_TargetMemorySeam().vadarUdoGoBreak) {
        if (flags & EMU_GO_SUBCODE_BIT4)
            flags |= 0x2000400;
        if (IsStepKind(kind))
            flags |= EMU_GO_CURRENT_CORE_ONLY;
        if (kind >= 7 && kind <= 9)
            flags |= 0x2000400;
    }
    const int told = TellPartners(&flags);
    if (told < 0)
        return false;
    if (told == 2)
        return true;

    EMU_NotifyGoStarted(flags);
    if (MMU_TargetMemorySeam().vadarUdoCommit && MMU_TargetMemorySeam().vadarUdoCommit() != 1)
        return false;

    const EmuRunRequest request = EMU_ChooseRunRequest(flags);
    if (EMU_SendRunRequest(request.runKind, request.code, request.subCode, flags) != 1) {
        EMU_TestDeviceError();
        return false;
    }
    return kind >= 4 || EMU_TestDeviceError();
}
} // namespace

bool EMU_GoStep(std::uint32_t flags) {
    EmuRunState &run = EMU_Run();
    const int kind = static_cast<int>(flags & EMU_GO_KIND_MASK);
    run.stepping = IsStepKind(kind) ? 2 : kind == EMU_START_GO_AWARE ? 1 : 0;
    run.systemReady = false;
    EMU_NotifyTargetRunning(flags);
    MaskInterruptsForStart(flags);
    const int written = EMU_WriteBackRegisters();
    run.runModeRequest = 0;

    if (CurrentCoreRuns())
        return Refuse(2);
    if (EMU_SystemMode() == EMU_MODE_DOWN)
        return Refuse(4);
    // Starting with stale registers would run the wrong program state.
    if (written != 1)
        return Refuse(written);
    if (StartTarget(flags))
        return true;
    // Nothing started: no step or go may stay pending.
    run.stepping = 0;
    return false;
}

bool EMU_Go(std::uint32_t flags) {
    if (const auto go = EMU_RunControlSeam().go)
        return go(flags);
    return EMU_GoStep(flags);
}

int EMU_SendRunRequest(int runKind, int code, int subCode, std::uint32_t flags) {
    EmuRunState &run = EMU_Run();
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    const BackendSeam &backends = BACKEND_Seam();
    const std::uint32_t interface = EMU_InterfaceFlags();

    if (mem.invalidateCaches)
        mem.invalidateCaches();
    EMU_ResetCoreStates();
    EMU_StateLineLocationReset();
    if (flags & EMU_GO_CURRENT_CORE_ONLY)
        EMU_SetCoreRunning(run.currentCore, true, 0);
    else
        EMU_SetAllCoresRunning(true);
    if (code == EMU_RUN_GO_SYNC || code == EMU_RUN_STEP_SYNC)
        for (int i = 0; i < EMU_CoreCount(); ++i)
            run.cores[i].xrunning = 2;
    if (SR_SharedResourceSeam().synchronize)
        SR_SharedResourceSeam().synchronize(15);
    if ((code == EMU_RUN_GO || (code >= 60 && code <= 62)) && !(flags & EMU_GO_NO_FAST_POLL))
        EMU_ArmFastPoll();
    if ((interface & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE)) && !(flags & EMU_GO_NO_SYNC) &&
        ISS_Seam().resetCycleStatistics)
        ISS_Seam().resetCycleStatistics();

    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(code);
    message->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(subCode);
    int total = EMU_MSG_HEADER + WriteRunParameters(message, flags);
    if ((interface & EMU_IF_GDB) || backends.monitorRunModeActive) {
        std::uint8_t *p = message->bytes + total;
        p[0] = static_cast<std::uint8_t>(runKind);
        total += 1;
        if (runKind == 4 || runKind == 8) {
            std::uint32_t from = 0, to = 0;
            std::uint8_t option = 0;
            if (backends.runModeRange)
                backends.runModeRange(&from, &to, &option);
            message->SetU32(total, from);
            message->SetU32(total + 4, 0);
            message->SetU32(total + 8, to);
            message->SetU32(total + 12, 0);
            message->bytes[total + 16] = option;
            total += 17;
        }
    }
    EMU_MsgSendOrRunMode(message, total, 40);

    // The reply is copied out before the message is completed.
    std::vector<std::uint8_t> reply;
    if (message->Status() == 1 && (interface & EMU_IF_PIPELINED_GROUP)) {
        const int length = std::min<int>(message->ReplyLength(), EMU_MSG_PAYLOAD_MAX);
        reply.assign(message->Payload(), message->Payload() + length);
    }
    int status = EMU_MsgComplete(message);
    if (status != 1)
        return status;

    if (interface & EMU_IF_PIPELINED_GROUP) {
        if (code == EMU_RUN_STEP) {
            LoadStepRegisters(reply.data(), static_cast<int>(reply.size()));
            EMU_SetAllCoresRunning(false);
            if (!(flags & EMU_GO_SKIP_STOP_HOOKS)) {
                EMU_RunStopHooksTrace();
                EMU_RunStopHooks();
            }
        } else if (code == EMU_RUN_STEP_SYNC || code == EMU_RUN_GO_SYNC) {
            if (static_cast<int>(reply.size()) > kSyncRecordMax)
                return EMU_SetError(157);
            if (reply.empty())
                EMU_SetAllCoresRunning(true);
            else if (mem.vadarUdoSyncRecord)
                mem.vadarUdoSyncRecord(reply.data(), static_cast<int>(reply.size()));
        }
    }
    if (mem.vadarUdoWaitPartners) {
        const std::uint32_t wait = EMU_LinkTimeout() == 0 ? 1000000 : 10000;
        if (mem.vadarUdoWaitPartners(wait) != 1)
            return EMU_SetError(118);
    }
    return 1;
}

bool EMU_BreakRequest(int kind) {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = EMU_RUN_BREAK;
    int total = 0, extent = 0;
    if (PipelinedGroup()) {
        message->SetU32(16, static_cast<std::uint32_t>(kind));
        message->SetU32(20, 0);
        total = extent = 24;
    } else {
        total = EMU_MSG_HEADER + WriteRunParameters(message, static_cast<std::uint32_t>(kind));
        extent = 40;
    }
    if (kind != 4)
        EMU_ArmFastPoll();
    EMU_MsgSend(message, total, extent);
    int status = EMU_MsgComplete(message);
    // A break of kind 2 meets a target that has stopped already or cannot be stopped further:
    // that is what it asked for.
    static constexpr int kBreak2Success[] = {3, 6, 8, 52, 53, 57, 58, 64, 70};
    if (kind == 2 &&
        std::find(std::begin(kBreak2Success), std::end(kBreak2Success), status) != std::end(kBreak2Success))
        status = EMU_SetError(1);
    if (status >= 2)
        EMU_TestDeviceError();
    return status == 1;
}

bool EMU_Break(int kind) {
    if (const auto breakTarget = EMU_RunControlSeam().breakTarget)
        return breakTarget(kind);
    return EMU_BreakRequest(kind);
}

bool EMU_CheckStopCondition(std::uint32_t *outFlags) {
    const RunControlSeam &rc = EMU_RunControlSeam();
    EmuRunState &run = EMU_Run();
    const bool stepping = run.stepping == 2;
    const bool spotting = SYS_ConfigSeam().spotting >= 2;
    g_run.failedCondition = -1;

    if (!stepping && rc.pendingStopRequest && rc.pendingStopRequest()) {
        if (spotting) {
            if (outFlags)
                *outFlags |= 0x200000;
            return false;
        }
        HOST_ShowWarningMessage("#emu_stopnonspot");
        return true;
    }
    if (!rc.conditionMet)
        return true;
    for (int condition = 0; condition < RUN_COND_END; ++condition) {
        if (rc.conditionMet(condition))
            continue;
        if (stepping) {
            EMU_ClearStopConditionState();
            return true;
        }
        if (spotting) {
            g_run.failedCondition = condition;
            return false;
        }
        HOST_ShowWarningMessage("#emu_stopnonspot");
        return true;
    }
    if (rc.conditionsMet)
        rc.conditionsMet();
    if (!stepping && rc.pendingStopAction && rc.pendingStopAction())
        run.restartingUntilMs = HoldUntil();
    return true;
}

void EMU_ClearStopConditionState() {
    if (EMU_RunControlSeam().clearStopConditionState)
        EMU_RunControlSeam().clearStopConditionState();
}

bool EMU_StopAfterStep() {
    EmuRunState &run = EMU_Run();
    run.stepping = 0;
    if (run.stopMessage[0] == 0)
        std::strncpy(run.stopMessage, "stopped after stepping", sizeof run.stopMessage - 1);
    std::uint32_t out = 0;
    const RunControlSeam &rc = EMU_RunControlSeam();
    if (EMU_CheckStopCondition(&out)) {
        if (rc.refreshBreakpoints)
            rc.refreshBreakpoints();
        return true;
    }
    run.restartingUntilMs = HoldUntil();
    if (g_run.failedCondition == RUN_COND_COUNT_ONLY && rc.takeBackCount)
        rc.takeBackCount();
    return false;
}

void EMU_SetStepKind(std::uint32_t flags) {
    const int kind = static_cast<int>(flags & EMU_GO_KIND_MASK);
    EMU_Run().stepping = IsStepKind(kind) ? 2 : kind == EMU_START_GO_AWARE ? 1 : 0;
    EMU_ClearStopReasons();
}

bool EMU_GoTillAddress(const ParAddress &address) {
    const RunControlSeam &rc = EMU_RunControlSeam();
    // Without run control no temporary breakpoint can be set: a go would not stop there.
    if (!rc.setTemporaryBreakpoint)
        return Refuse(10);
    if (rc.setTemporaryBreakpoint(address) != 1)
        return false;
    return EMU_Go(0);
}

int EMU_StepAndWait(std::uint32_t flags) {
    if (CurrentCoreRuns())
        return EMU_SetError(2);
    if (EMU_SystemMode() == EMU_MODE_DOWN)
        return EMU_SetError(4);
    const RunControlSeam &rc = EMU_RunControlSeam();
    if (rc.commitBreakpoints)
        rc.commitBreakpoints();
    if (MMU_TargetMemorySeam().stepProlog)
        MMU_TargetMemorySeam().stepProlog();
    EMU_Run().stepping = 2;
    EMU_RefreshCoreContext(0);
    if (!EMU_Go(flags))
        return NotStarted();
    const bool skipCause = (flags & EMU_GO_SKIP_STOP_CAUSE) != 0;
    if (EMU_WaitStoppedEx(kStepWaitMs, skipCause ? kStepWaitSkipCause : 8) != 0)
        return EMU_SetError(2);
    if (!(flags & EMU_GO_SKIP_STOP_HOOKS))
        EMU_RunStopHooks();
    EMU_RefreshCoreContext(0);
    if (!skipCause)
        EMU_StopAfterStep();
    return 1;
}

int EMU_StepAndWait3() {
    return EMU_StepAndWait(3);
}

int EMU_StepAndWaitQuiet() {
    return EMU_StepAndWait(0x2083);
}

int EMU_RunAtAndWait(std::uint64_t address, bool noWait) {
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    if (mem.setProgramCounter) {
        mem.setProgramCounter(address);
        EMU_Run().registerWriteBack = true;
    }
    if (!EMU_Go(0))
        return NotStarted();
    if (noWait)
        return 1;
    if (EMU_WaitStoppedEx(kRunAtWaitMs, 8) != 0)
        return EMU_SetError(6);
    EMU_RefreshCoreContext(0);
    return 1;
}

int EMU_WaitStopped(int timeoutMs) {
    return EMU_WaitStoppedEx(timeoutMs, 0);
}

int EMU_WaitStoppedQuiet(int timeoutMs) {
    return EMU_WaitStoppedEx(timeoutMs, 8);
}

int EMU_WaitStoppedEx(int timeoutMs, std::uint32_t flags) {
    const std::uint32_t interface = EMU_InterfaceFlags();
    const EmuWaitServices &wait = EMU_WaitServices();
    if (CurrentCoreRuns() && timeoutMs > 10) {
        std::int64_t t = timeoutMs;
        if (interface & kSlowStopBackends)
            t += 200;
        if ((interface & EMU_IF_GDB) || BACKEND_Seam().monitorRunModeActive)
            t *= 2;
        if (interface & EMU_IF_HOST)
            t += 400;
        // Deadlines compare by signed difference on the wrapping clock: half its range at most.
        t = std::min<std::int64_t>(t, 0x7FFFFFFF);
        const std::uint32_t start = EMU_TimeNowMs();
        const std::uint32_t deadline = start + static_cast<std::uint32_t>(t);
        while (!EMU_TimeReached(deadline)) {
            EMU_PollState(flags);
            if (!CurrentCoreRuns())
                break;
            if (flags & 0x80) {
                if (wait.userBreak()) {
                    WIN_PrintInterrupted();
                    return 2;
                }
            } else {
                wait.pollDisplay();
            }
            if (flags & 0x400) {
                const std::uint32_t elapsed = EMU_TimeNowMs() - start;
                wait.sleepMs(static_cast<int>(std::min<std::uint32_t>((elapsed + 4) / 8 + 1, 10)));
            }
        }
        if (CurrentCoreRuns())
            EMU_PollState(flags);
    } else if (timeoutMs <= 10 && !(interface & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE))) {
        EMU_PollState(flags);
    }
    if (CurrentCoreRuns() || ((interface & EMU_IF_MCD) && timeoutMs <= 10))
        return 1;
    if (flags & 8)
        return 0;
    EMU_BenchmarkAfterStop();
    if (EMU_RunControlSeam().refreshBreakpoints)
        EMU_RunControlSeam().refreshBreakpoints();
    EMU_RefreshCoreContext(0);
    return 0;
}

int EMU_WriteBackRegisters() {
    EmuRunState &run = EMU_Run();
    if (!run.registerWriteBack)
        return 1;
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    if (mem.setRegisters) {
        const int status = mem.setRegisters();
        if (status != 1)
            return status;
    }
    if (mem.registerValue && mem.registerShadow && mem.setRegisterChecked) {
        const std::uint64_t value = mem.registerValue(kRegisterStatus);
        if (mem.registerShadow(kRegisterStatus) != value) {
            const int status = mem.setRegisterChecked(kRegisterStatus, value);
            if (status != 1)
                return status;
        }
    }
    run.registerWriteBack = false;
    return 1;
}

bool EMU_TakeMaskedInterruptEnable() {
    const bool masked = g_run.interruptEnableMasked;
    g_run.interruptEnableMasked = false;
    return masked;
}

int EMU_RegisterAccessUnsupported() {
    return EMU_SetError(127);
}

int EMU_RegisterPartUnsupported(std::uint8_t *to, const std::uint8_t *from) {
    if (to && from)
        std::memcpy(to, from, 16);
    return EMU_RegisterAccessUnsupported();
}

int EMU_QueryBreakpointFlags(int core, const ParAddress &address, int count, std::uint64_t *outFlags,
                             int mode) {
    return EMU_QueryBreakpointFlagPairs(core, address, count, outFlags, nullptr, mode);
}

int EMU_QueryBreakpointFlagPairs(int, const ParAddress &address, int count, std::uint64_t *outFlags,
                                 std::uint64_t *outFlags2, int mode) {
    const RunControlSeam &rc = EMU_RunControlSeam();
    const auto &list = rc.breakRanges;
    const std::uint32_t space = address.access & 0xFFFF;
    const bool masked = mode == 2 || mode == -2;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t a = address.address + static_cast<std::uint64_t>(i);
        std::uint64_t words[2] = {0, 0};
        // The last entry that starts at or before the address is the only one that can cover it.
        auto it =
            std::upper_bound(list.begin(), list.end(), a,
                             [](std::uint64_t v, const RunControlSeam::BreakRange &r) { return v < r.from; });
        if (it != list.begin()) {
            const RunControlSeam::BreakRange &r = *std::prev(it);
            if (a <= r.to && (rc.breakRangesShared || r.space == space)) {
                words[0] = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.flags[0]));
                words[1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.flags[1]));
            }
        }
        if (masked) {
            words[0] &= rc.breakMarkMask;
            words[1] &= rc.breakMarkMask;
        }
        if (outFlags)
            outFlags[i] = words[0];
        if (outFlags2)
            outFlags2[i] = words[1];
    }
    return 1;
}

int EMU_SampleTargetState(const EmuSampleRequest &request) {
    EmuRunState &run = EMU_Run();
    MmuMemorySeam &mem = MMU_TargetMemorySeam();
    const std::uint32_t interface = EMU_InterfaceFlags();
    const int savedCore = run.currentCore;
    const int first = request.core < 0 ? 0 : request.core;
    const int last = request.core < 0 ? EMU_CoreCount() - 1 : request.core;
    if (first < 0 || last >= EMU_CoreCount())
        return EMU_SetError(10);
    const bool withoutStop =
        (interface & kSampleRunningBackends) != 0 && request.mode != 1 && !request.hasValue;
    bool stoppedHere = false;
    int result = 1;

    for (int core = first; core <= last && result == 1; ++core) {
        EmuSampleResult *out = request.results ? &request.results[core] : nullptr;
        if (withoutStop) {
            if (core == first && request.jitterUs != 0) {
                std::uniform_int_distribution<std::uint32_t> pick(0, request.jitterUs);
                EMU_WaitServices().busyWaitUs(pick(g_run.jitter));
            }
            EmuMessage *message = EMU_MsgAlloc();
            message->bytes[EMU_MSG_CODE] = EMU_RUN_SAMPLE;
            int total = 0, extent = 0;
            if (PipelinedGroup()) {
                message->bytes[EMU_MSG_SUBCODE] = 2;
                message->SetU16(16, static_cast<std::uint16_t>(core));
                message->bytes[18] = static_cast<std::uint8_t>(request.mode);
                message->SetU32(20, request.jitterUs);
                total = extent = 24;
            } else {
                message->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(request.mode);
                total = EMU_MSG_HEADER + WriteRunParameters(message, 0);
                message->SetU32(total, request.jitterUs);
                total += 4;
                extent = 40;
            }
            EMU_MsgSend(message, total, extent);
            const int replyLength = message->ReplyLength();
            std::uint8_t *p = message->Payload();
            if (message->Status() == 1 && out && replyLength >= 12) {
                out->pc = static_cast<std::uint64_t>(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11];
                out->pcAccess = 0x11100000;
                if (PipelinedGroup() && replyLength >= 16) {
                    const auto status = static_cast<std::int32_t>(message->GetU32(EMU_MSG_PAYLOAD + 12));
                    if (status != -1)
                        out->status = status;
                }
            }
            const int status = EMU_MsgComplete(message);
            if (status != 1) {
                result = status;
                if (request.reportErrors && status != 6 && status != 8)
                    EMU_RaiseDeviceError();
            }
            continue;
        }

        const int spotting = SYS_ConfigSeam().spotting;
        if (request.strict ? spotting != 3 : (spotting != 2 && spotting != 3)) {
            HOST_ShowWarningMessage(request.strict ? "#emu_nonspot" : "#emu_nonspots");
            result = 0;
            break;
        }
        if (mem.switchToCore && core != run.currentCore)
            mem.switchToCore(core);
        run.currentCore = core;
        if (core == first) {
            EMU_PollState(0);
            if (CurrentCoreRuns()) {
                if (!EMU_Break(72)) {
                    result = EMU_TargetStatus().code;
                    break;
                }
                stoppedHere = true;
                EMU_WaitStoppedEx(kStepWaitMs, out ? 9 : 13);
            }
        }
        if (out) {
            out->pc = mem.programCounter ? mem.programCounter() : 0;
            out->pcAccess = mem.pcAccess;
            out->pcAttribute = mem.pcAttribute;
            if (request.hasValue && mem.readMemoryAligned) {
                const int width = request.valueWidth == 2 || request.valueWidth == 3 ||
                                          request.valueWidth == 4 || request.valueWidth == 8
                                      ? request.valueWidth
                                      : 1;
                std::uint8_t bytes[8] = {}, status[8] = {};
                if (mem.readMemoryAligned(request.valueAddress, width, bytes, status) == 1) {
                    std::uint64_t value = 0;
                    const bool little = SYS_ConfigSeam().littleEndian;
                    for (int i = 0; i < width; ++i)
                        value |= static_cast<std::uint64_t>(bytes[little ? i : width - 1 - i]) << (8 * i);
                    out->value = value;
                    out->valueRead = true;
                }
            }
        }
        EMU_PollState(0);
    }
    if (stoppedHere) {
        run.spotUntilMs = HoldUntil();
        EMU_GoStep(EMU_START_CONTINUE);
    }
    if (mem.switchToCore && run.currentCore != savedCore)
        mem.switchToCore(savedCore);
    run.currentCore = savedCore;
    return result;
}
