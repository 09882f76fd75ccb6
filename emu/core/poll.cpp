#include "emu/core/poll.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "cmd/errcodes.h"
#include "cmd/execute.h"
#include "emu/backends.h"
#include "emu/core/corestate.h"
#include "emu/core/events.h"
#include "emu/core/notify.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/core/sysmode.h"
#include "emu/linklock.h"
#include "emu/log.h"
#include "emu/message.h"
#include "emu/pollreply.h"
#include "emu/runcontrol.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "hll/context.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "sr/packagetree.h"
#include "win/message.h"

namespace {

constexpr std::uint32_t kChangeTag = 0x832AB63C;
constexpr int kChangeTreeMax = 15356;
constexpr std::uint32_t kHoldMs = 1000;
// Back ends whose stop is only known by polling, even while the core is believed stopped.
constexpr std::uint32_t kConfirmStopByPoll = 0xE482000;
// Back ends whose stopped reply may name another core to make current.
constexpr std::uint32_t kStopNamesCore = 0x2480610;
constexpr std::uint32_t kPowerByCode3 = 0x1800220;

struct RefreshResult {
    bool pending = false;
    int status = 0;
    std::uint32_t timeMs = 0;
    std::vector<std::uint8_t> reply;
};

struct PollState {
    EmuPollLayers layers;
    // What the power handling compared last turn.
    bool lastPower = true;
    std::uint32_t lastPowerBits = 0;
    bool lastResetActive = false;
    bool overloadShown = false;
    int changePolls = 0; // polls that carried changes, 0 to 99
    char errorText[48] = {};
    // Under g_refreshLock: the stored result, and the core the handed-over poll is for (the Refresh
    // thread does not read the run state).
    RefreshResult refresh;
    int refreshCore = 0;
};
PollState g_poll;
// Taken by the Refresh thread while it stores a result and by the main thread while it takes one.
std::mutex g_refreshLock;

void ResetPoll() {
    std::lock_guard<std::mutex> guard(g_refreshLock);
    g_poll = PollState{};
}
QVX_REGISTER_RESET(ResetPoll, QVX_RESET_SUBSYSTEM)

TargetStatus &Status() {
    return EMU_TargetStatus();
}

const char *StatusText(const TargetStatus &status) {
    EMU_ResolveStatusMessage(status);
    const char *anchor = EMU_StatusCurrentAnchor();
    return anchor[0] ? anchor : EMU_DeviceErrorText(status.code);
}

void MarkStatesUndetermined() {
    for (EmuCoreState &core : EMU_Run().cores)
        core.known = false;
    EMU_ResetCoreStates();
}

// Before reading a reply: no core has a state text, the polled ones are known.
void MarkPolled(bool allCores) {
    EmuRunState &run = EMU_Run();
    for (int i = 0; i < EMU_CoreCount(); ++i) {
        if (!allCores && i != run.currentCore)
            continue;
        run.cores[i].stateText = nullptr;
        run.cores[i].known = true;
    }
}

// Shows a failing status that ends the system (power fail and other codes of 128 and above): in
// the message line when a script is waiting for POWERDOWN, else as message text.
void ShowSystemStatus(int code) {
    const char *text = EMU_DeviceErrorText(code);
    if (EMU_IsPowerDownRegistered())
        HOST_ShowErrorMessage(text);
    else
        HOST_ErrorText(text);
}

// Without the configuration's checks (0x20000), the other instances following (0x200).
void ReturnToStandBy() {
    EMU_ApplySystemMode(EMU_MODE_STANDBY | 0x20000 | 0x200);
}

void SystemDown() {
    SYS_SystemDown(0);
}

struct Transitions {
    bool started = false;
    bool stopped = false;
    std::uint8_t stopCause = 0;
    bool runModeEndedStopped = false;
};

void HandleTransitions(const Transitions &t, std::uint32_t pollFlags, int *result) {
    EmuRunState &run = EMU_Run();
    const std::uint32_t now = EMU_TimeNowMs();
    if (t.stopped) {
        run.someCoreRunning = EMU_AnyCoreRunning();
        EMU_RunStopHooksTrace();
        EMU_RefreshCoreContext(0);
        if (!(pollFlags & EMU_POLL_NO_RESTORE_BREAKPOINTS) && EMU_RunControlSeam().afterStop)
            EMU_RunControlSeam().afterStop();
        if (!(pollFlags & EMU_POLL_NO_STOP_PROCESSING)) {
            EMU_RunStopHooks();
            if (!(pollFlags & EMU_POLL_SKIP_STOP_CONDITIONS)) {
                EMU_ClearStopConditionState();
                run.stopCause = t.stopCause;
                EMU_RefreshCoreContext(0);
                std::uint32_t conditionFlags = 0;
                const bool stands = EMU_CheckStopCondition(&conditionFlags);
                if (!stands && !(pollFlags & EMU_POLL_ACCEPT_STOP)) {
                    if (!EMU_AnyCoreRunning())
                        EMU_Go(0xC | (conditionFlags & 0x40000));
                    run.restartingUntilMs = now + kHoldMs;
                } else {
                    run.runModeStopPending = false;
                    // The run control's start state ends with the accepted stop, so that the next
                    // start is announced (GO) again.
                    run.startState = 0;
                    if (pollFlags & EMU_POLL_REFRESH_BREAKPOINTS)
                        *result = g_poll.layers.refreshBreakpoints ? g_poll.layers.refreshBreakpoints() : 1;
                }
            }
        }
    } else if (t.started) {
        run.someCoreRunning = true;
        run.registerWriteBack = false;
        EMU_NotifyTargetRunning(11);
        EMU_StateLineLocationReset();
    } else {
        EmuCoreState &current = EMU_CurrentCoreState();
        if (t.runModeEndedStopped) {
            current.known = false;
            EMU_RefreshCoreContext(0);
        }
        if ((current.stateFlags & 0x2) && !EMU_AnyCoreRunning()) {
            MarkStatesUndetermined();
            EMU_RefreshCoreContext(0);
        }
        if ((current.stateFlags & 0x4) && g_poll.layers.reverifyBreakpoints)
            g_poll.layers.reverifyBreakpoints();
    }
    for (int i = 0; i < EMU_CoreCount(); ++i)
        run.cores[i].stateFlags &= ~0xEu;
    if (run.restartingUntilMs && EMU_TimeReached(run.restartingUntilMs))
        run.restartingUntilMs = 0;
    if (run.resetSeenUntilMs && EMU_TimeReached(run.resetSeenUntilMs)) {
        run.resetSeenUntilMs = 0;
        run.resetSeen = false;
    }
    if (run.eventIndicatorUntilMs && EMU_TimeReached(run.eventIndicatorUntilMs))
        run.eventIndicatorUntilMs = 0;
    if (EMU_CurrentCoreState().xrunning == 0)
        EMU_CurrentCoreState().runningConfirmed = true;
}

// The running state of the current core changed by the poll: which transition it is.
void NoteRunning(EmuCoreState &core, bool running, Transitions &t) {
    const bool was = core.xrunning == 1;
    core.xrunning = running ? 1 : 0;
    if (!EMU_ConnectionUp(EMU_SystemMode()))
        return;
    if (running && !was)
        t.started = true;
    else if (!running && was)
        t.stopped = true;
}

EmuMessage *AllocPollRequest(int core) {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 2;
    message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(core);
    return message;
}

// ---- Links that are not pipelined ----

void PowerByCode3() {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 3;
    EMU_MsgSend(message, EMU_MSG_HEADER, 20);
    EMU_Run().targetPower = EMU_MsgComplete(message) == 1;
}

// Emulation memory without a debug cable: only power is known.
void PowerByCode12() {
    EmuRunState &run = EMU_Run();
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 12;
    message->bytes[EMU_MSG_EXTENT] = 16;
    EMU_MsgCheckReply(message, EMU_TransportLinkChecked(message, EMU_MSG_HEADER));
    // A reply too short to hold both bytes tells nothing, least of all a power loss.
    const bool complete = message->ReplyLength() >= 3;
    const std::uint8_t powered = message->bytes[146];
    const std::uint8_t alive = message->bytes[145];
    if (EMU_MsgComplete(message) != 1 || !complete)
        return;
    run.targetPower = powered != 0;
    if (EMU_ConnectionUp(EMU_SystemMode()) && alive == 0) {
        EMU_SetError(128);
        if (run.standByArmed)
            ReturnToStandBy();
        else
            SystemDown();
    }
}

int PlainPoll(std::uint32_t pollFlags) {
    EmuRunState &run = EMU_Run();
    const std::uint32_t flags = EMU_InterfaceFlags();
    const int result = run.currentCore;
    int refreshed = -1;
    if (flags & EMU_IF_EMULATION_ONLY) {
        PowerByCode12();
        return result;
    }
    run.targetPower = true;
    if (flags & kPowerByCode3)
        PowerByCode3();
    EmuCoreState &current = EMU_CurrentCoreState();
    if (!EMU_ConnectionUp(EMU_SystemMode()))
        return result;
    if (current.xrunning != 1 && !(current.xrunning == 0 && (flags & kConfirmStopByPoll)))
        return result;
    // Run-mode debugging answers through its monitor until a request is made.
    if (run.runModeActive && run.runModeRequest == 0)
        return result;

    const EmuPollBackEnd backEnd = EMU_PollBackEndOf(flags);
    EmuMessage *message = AllocPollRequest(run.currentCore);
    message->bytes[EMU_MSG_SUBCODE] = run.runModeRequest;
    message->SetU32(EMU_MSG_ADDRESS, pollFlags);
    const int sent = EMU_MsgSend(message, EMU_MSG_HEADER, 20);
    const int status = sent == 0 ? EMU_MsgWaitReply(message) : sent;
    run.lastPollMs = EMU_TimeNowMs();
    MarkPolled(false);

    if (status == 123) {
        EMU_MsgComplete(message);
        current.stateText = "LOCKED";
        return result;
    }
    const bool readable = status == 1 || status == 6 || status == 8 || (status >= 23 && status <= 25) ||
                          status == 29 || status == 30;
    if (!readable) {
        EMU_MsgComplete(message);
        EMU_RaiseDeviceError();
        return result;
    }
    const EmuPollReply reply = EMU_DecodePollReply(backEnd, message->Payload(), message->ReplyLength());
    EMU_MsgComplete(message);

    const int cores = EMU_CoreCount();
    const bool mayName =
        (flags & kStopNamesCore) || (backEnd == EmuPollBackEnd::Gdb && reply.switchToStoppingCore);
    if (cores > 1 && mayName && !reply.running && backEnd != EmuPollBackEnd::Remote &&
        reply.stoppingCore >= 0 && reply.stoppingCore < cores && run.cores[reply.stoppingCore].xrunning == 1)
        run.currentCore = reply.stoppingCore;
    EmuCoreState &core = EMU_CurrentCoreState();

    if (backEnd == EmuPollBackEnd::Remote && reply.stateByte)
        core.stateText = reply.stateByte == 1   ? "NO CONNECTION"
                         : reply.stateByte == 2 ? "WAITING"
                                                : "UNKNOWN";
    if (backEnd == EmuPollBackEnd::Mcd && reply.stateByte)
        core.stateText = reply.stateByte == 4 || reply.stateByte == 5 ? "HALTED" : "UNKNOWN";
    bool running = reply.running;
    if (backEnd == EmuPollBackEnd::Mcd && (reply.stateByte == 4 || reply.stateByte == 5))
        running = false;

    Transitions t;
    t.stopCause = reply.stopCause;
    const bool wasRunning = core.xrunning == 1;
    NoteRunning(core, running, t);
    if (backEnd == EmuPollBackEnd::Gdb || backEnd == EmuPollBackEnd::Qnx) {
        core.stateFlags |= reply.stateFlags;
        if (reply.signalPresent)
            run.stopSignal = reply.signal;
    }
    if (reply.windowUpdate && running)
        run.windowUpdate = true;
    if (!running && !wasRunning && !core.runningConfirmed && EMU_ConnectionUp(EMU_SystemMode())) {
        run.someCoreRunning = false;
        t.stopped = true;
    }
    HandleTransitions(t, pollFlags, &refreshed);
    return refreshed < 0 ? run.currentCore : refreshed;
}

// ---- Pipelined links ----

bool IsModulePackage(std::uint32_t id) {
    switch (id) {
    case 9:
    case 21:
    case 22:
    case 23:
    case 25:
    case 27:
    case 28:
    case 29:
    case 30:
    case 32:
        return true;
    default:
        return false;
    }
}

struct TreeOutcome {
    bool toStandBy = false;
    bool systemDown = false;
    bool powered = false;
    int newCurrent = -1;
    bool haveTrace = false;
    std::uint8_t traceByte = 0;
};

void ReadStatusBytes(PackageTreeReaderLevel *level, TreeOutcome &out) {
    EmuRunState &run = EMU_Run();
    const bool standBy = EMU_SystemMode() == EMU_MODE_STANDBY;
    while (PackageTreeReader_Remaining(level) > 0) {
        const int code = PackageTreeReader_ReadUInt8(level);
        if (code == 1) {
            if (standBy)
                out.powered = true;
            continue;
        }
        EMU_SetError(code);
        if (code >= 128) {
            if (run.standByArmed && (code == 128 || code == 161)) {
                if (!out.systemDown)
                    out.toStandBy = true;
                continue;
            }
            out.systemDown = true;
            ShowSystemStatus(code);
            continue;
        }
        EMU_RaiseDeviceError();
        if (code == 48 && g_poll.layers.reverifyBreakpoints)
            g_poll.layers.reverifyBreakpoints();
    }
}

void ReadThreadState(PackageTreeReaderLevel *level, int thread, Transitions &t) {
    EmuRunState &run = EMU_Run();
    std::uint32_t word = 0, flags = 0, powerBits = 0;
    bool hasPowerBits = false;
    const bool clean = PackageTreeReader_ReadsCleanly(level, [&] {
        word = PackageTreeReader_ReadVarUInt(level);
        flags = PackageTreeReader_ReadVarUInt(level);
        PackageTreeReader_ReadUInt8(level);
        PackageTreeReader_ReadUInt8(level);
        if (PackageTreeReader_Remaining(level) >= 4) {
            powerBits = PackageTreeReader_ReadVarUInt(level);
            hasPowerBits = true;
        }
    });
    if (!clean || thread < 0 || thread >= EMU_CoreCount())
        return;
    EmuCoreState &core = run.cores[thread];
    const bool runMode = (word & 0x8) != 0;
    const bool running = runMode ? (word & 0x10) != 0 : (word & 0x1) != 0;
    const bool down = EMU_SystemMode() == EMU_MODE_DOWN;
    if (thread != run.currentCore) {
        if (run.runModeActive && BACKEND_Seam().monitorRunModeActive)
            return;
        core.stateFlags |= flags;
        if (!down)
            core.xrunning = running ? 1 : 0;
        core.known = true;
        return;
    }
    run.targetPower = (word & 0x2) != 0;
    const bool wasRunMode = run.runModeActive;
    run.runModeActive = runMode;
    run.runModeStopPending = (word & 0x40) != 0;
    if (word & 0x100) {
        run.resetSeen = true;
        run.resetSeenUntilMs = EMU_TimeNowMs() + kHoldMs;
    }
    if (hasPowerBits)
        run.powerBits |= powerBits;
    run.resetLine = (word & 0x20) != 0 || (run.powerBits & 0x1) != 0;
    core.stateFlags |= flags;
    if (!down && !(runMode && BACKEND_Seam().monitorRunModeActive))
        NoteRunning(core, running, t);
    if (wasRunMode && !runMode && !running)
        t.runModeEndedStopped = true;
}

void ReadThermal(PackageTreeReaderLevel *level) {
    EmuRunState &run = EMU_Run();
    const bool overload = PackageTreeReader_ReadUInt8(level) == 1;
    if (overload && !g_poll.overloadShown) {
        g_poll.overloadShown = true;
        HOST_ErrorText("#emu_errthover");
        EMU_LogPrintf("THERMAL OVERLOAD. Please give the debugger a minute to cool down.");
    }
    if (!overload)
        g_poll.overloadShown = false;
    run.thermalOverload = overload;
}

void ReadTree(const std::uint8_t *data, std::uint32_t size, TreeOutcome &out, Transitions &t) {
    EmuRunState &run = EMU_Run();
    const int cores = EMU_CoreCount();
    int thread = run.currentCore;
    PackageTreeReader reader;
    PackageTreeReaderLevel *level = PackageTreeReader_Init(&reader, data, size);
    while (level->id != 0) {
        const std::uint32_t id = level->id;
        const bool ownThread = thread >= 0 && thread < cores;
        if (IsModulePackage(id)) {
            if (g_poll.layers.modulePackage)
                g_poll.layers.modulePackage(id, level, thread);
        } else {
            switch (id) {
            case 3:
                ReadStatusBytes(level, out);
                break;
            case 4:
                if (ownThread)
                    EMU_SetCoreStateText(run.cores[thread],
                                         reinterpret_cast<const char *>(reader.buffer + level->cursor),
                                         PackageTreeReader_Remaining(level));
                break;
            case 5: {
                const std::uint8_t cause = PackageTreeReader_ReadUInt8(level);
                if (thread == run.currentCore && g_poll.layers.simulatorStopCause)
                    g_poll.layers.simulatorStopCause(cause);
                break;
            }
            case 6:
                ReadThreadState(level, thread, t);
                break;
            case 10:
                out.traceByte = PackageTreeReader_ReadUInt8(level);
                out.haveTrace = true;
                break;
            case 12:
            case 35: {
                const std::uint8_t state = PackageTreeReader_ReadUInt8(level);
                if (g_poll.layers.analyzerState)
                    g_poll.layers.analyzerState(id == 12 ? 0 : 1, state, level);
                break;
            }
            case 17:
                ReadThermal(level);
                break;
            case 33: {
                const std::uint32_t n = PackageTreeReader_ReadVarUInt(level);
                // A thread the configuration does not have takes nothing that follows.
                thread = n < static_cast<std::uint32_t>(cores) ? static_cast<int>(n) : -1;
                break;
            }
            case 34: {
                const std::uint32_t n = PackageTreeReader_ReadVarUInt(level);
                if (n != 0xFFFF && n < static_cast<std::uint32_t>(cores))
                    out.newCurrent = static_cast<int>(n);
                break;
            }
            default:
                break;
            }
        }
        if (!PackageTreeReader_Next(level))
            break;
    }
    if (reader.damaged)
        EMU_LogPrintf("state poll: damaged package tree in the reply (%u bytes)", size);
}

void ApplyStandByPowerUp() {
    EmuRunState &run = EMU_Run();
    WIN_ClearMessageState(-1);
    EMU_SetSystemMode(EMU_MODE_UP_STANDBY);
    run.systemReady = false;
    run.runModeRequest = 0;
    run.registerWriteBack = false;
    EMU_SetAllCoresRunning(true);
    EMU_NotifyTargetRunning(0x80000B);
    EMU_StateLineLocationReset();
    EMU_FireSysUp();
}

// Reads a pipelined reply (the payload behind the skipped first byte) and acts on it.
int ApplyPipelinedReply(const std::uint8_t *payload, std::uint32_t length, std::uint32_t pollFlags) {
    EmuRunState &run = EMU_Run();
    int result = -1;
    MarkPolled(true);
    TreeOutcome out;
    Transitions t;
    if (length > 1)
        ReadTree(payload + 1, length - 1, out, t);
    if (out.newCurrent >= 0 && out.newCurrent != run.currentCore) {
        run.currentCore = out.newCurrent;
        EMU_SelectCurrentCoreContext(true);
    }
    if (out.haveTrace && g_poll.layers.traceByte)
        g_poll.layers.traceByte(out.traceByte);
    if (out.toStandBy && !out.systemDown)
        ReturnToStandBy();
    else if (out.systemDown)
        SystemDown();
    else if (out.powered && EMU_SystemMode() == EMU_MODE_STANDBY)
        ApplyStandByPowerUp();
    HandleTransitions(t, pollFlags, &result);
    return result < 0 ? run.currentCore : result;
}

int PipelinedPoll(std::uint32_t pollFlags) {
    EmuRunState &run = EMU_Run();
    const EmuCoreState &current = EMU_CurrentCoreState();
    if (current.xrunning == 2 || current.xrunning == 3)
        return current.xrunning;

    EmuMessage *message = AllocPollRequest(run.currentCore);
    int total = 16;
    if (g_poll.layers.writeChanges) {
        CPackageTreeWriter writer(message->Payload() + 4, kChangeTreeMax);
        if (g_poll.layers.writeChanges(writer) > 0) {
            const std::uint32_t size = writer.Finish();
            message->SetU32(EMU_MSG_PAYLOAD, kChangeTag);
            message->bytes[EMU_MSG_SUBCODE] = 1;
            total = EMU_MSG_HEADER + 4 + static_cast<int>(size);
            g_poll.changePolls = (g_poll.changePolls + 1) % 100;
        }
    }
    if ((pollFlags & EMU_POLL_BACKGROUND_OK) && total == 16 && EMU_RefreshThreadEnabled() &&
        g_poll.layers.handToRefreshThread) {
        EMU_MsgRelease(message);
        {
            std::lock_guard<std::mutex> guard(g_refreshLock);
            g_poll.refreshCore = run.currentCore;
        }
        if (g_poll.layers.handToRefreshThread())
            return run.currentCore;
        message = AllocPollRequest(run.currentCore);
    }
    const int sent = EMU_MsgSend(message, total, 16);
    const int status = sent == 0 ? EMU_MsgWaitReply(message) : sent;
    if (status != 1) {
        EMU_MsgComplete(message);
        EMU_RaiseDeviceError();
        return run.currentCore;
    }
    const std::vector<std::uint8_t> reply(message->Payload(), message->Payload() + message->ReplyLength());
    EMU_MsgComplete(message);
    run.lastPollMs = EMU_TimeNowMs();
    return ApplyPipelinedReply(reply.data(), static_cast<std::uint32_t>(reply.size()), pollFlags);
}

// ---- Asynchronous events ----

void TakeAsyncEvent(const EmuPendingEvent &event) {
    EmuRunState &run = EMU_Run();
    const int code = event.status.code;
    const char *text = StatusText(event.status);
    switch (code) {
    case 167:
        // The module's core dump is taken by its own layer; the user learns of the loss.
        HOST_ShowErrorMessage(text);
        break;
    case 168:
    case 169:
        run.moduleInitialised = false;
        EMU_SetLinkDeclaredLost(true);
        EMU_SetTransport(EMU_TransportNoHardware);
        EMU_MsgCreateRing(EMU_MsgRingSize());
        HOST_ShowErrorMessage(text);
        break;
    default:
        if (run.standByArmed && (code == 128 || code == 161)) {
            ReturnToStandBy();
            break;
        }
        if (EMU_IsPowerDownRegistered())
            HOST_ShowErrorMessage(text);
        else
            HOST_ErrorText(text);
        SystemDown();
        break;
    }
}

void ReportStatus(const TargetStatus &status) {
    if (!EMU_MsgPendingEvent().pending)
        HOST_ShowErrorMessage(StatusText(status));
}

} // namespace

EmuPollLayers &EMU_PollLayers() {
    return g_poll.layers;
}

const char *EMU_DeviceErrorText(int code) {
    if (EMU_IsFatalStatus(code))
        return "#emu_errfatal";
    const char *anchor = EMU_StatusIdentifier(code);
    if (anchor[0])
        return anchor;
    std::snprintf(g_poll.errorText, sizeof g_poll.errorText, "!!target error %d", code);
    return g_poll.errorText;
}

int EMU_PollState(std::uint32_t pollFlags) {
    if (!(pollFlags & EMU_POLL_APPLY_BACKGROUND)) {
        // A poll the Refresh thread still sends must land before this one.
        EMU_LinkLock();
        EMU_LinkUnlock();
        while (EMU_RefreshResultPending())
            EMU_ApplyRefreshResult();
    }
    if (EMU_MsgPipelined())
        return PipelinedPoll(pollFlags);
    return PlainPoll(pollFlags);
}

int EMU_PollStateAfterStop() {
    return EMU_PollState(EMU_POLL_REFRESH_BREAKPOINTS);
}

void EMU_ArmFastPoll() {
    EmuRunState &run = EMU_Run();
    run.stateChanged = true;
    run.windowUpdate = true;
    const std::uint32_t lead = run.pollIntervalMs > 40 ? run.pollIntervalMs / 2 : 20;
    run.fastPollDeadlineMs = EMU_TimeNowMs() + lead;
    if (run.fastPollDeadlineMs == 0)
        run.fastPollDeadlineMs = 1;
}

void EMU_PeriodicStatePoll() {
    EmuRunState &run = EMU_Run();
    if (!run.moduleInitialised)
        return;
    const EmuPendingEvent event = EMU_MsgPendingEvent();
    if (event.pending || event.reverifyBreakpoints)
        EMU_MsgClearPendingEvent();
    if (event.pending) {
        if (MMU_TargetMemorySeam().refreshStop)
            MMU_TargetMemorySeam().refreshStop();
        TakeAsyncEvent(event);
        run.stateChanged = true;
    }
    if (event.reverifyBreakpoints && g_poll.layers.reverifyBreakpoints)
        g_poll.layers.reverifyBreakpoints();
    EMU_ApplyRefreshResult();

    const std::uint32_t now = EMU_TimeNowMs();
    const bool stateChanged = run.stateChanged || EMU_MsgTakeStateChanged();
    std::uint32_t flags = 0;
    if ((EMU_InterfaceFlags() & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE)) && EMU_AnyCoreRunning()) {
        flags = 0x2040;
    } else if (stateChanged) {
        run.stateChanged = false;
        if (run.fastPollDeadlineMs && EMU_TimeReached(run.fastPollDeadlineMs))
            run.fastPollDeadlineMs = 0;
        run.windowUpdate = true;
        flags = 0x2040;
    } else if (run.fastPollDeadlineMs) {
        if (EMU_TimeReached(run.fastPollDeadlineMs))
            run.fastPollDeadlineMs = 0;
        if (EMU_RefreshResultPending())
            return;
        run.windowUpdate = true;
        flags = 0x2840;
    } else {
        const bool restartHeld = run.restartingUntilMs != 0 && EMU_AnyCoreRunning();
        if (!restartHeld) {
            const std::uint32_t wait = run.pollIntervalMs > 20 ? run.pollIntervalMs - 20 : 0;
            if (now - run.lastPollMs < wait)
                return;
            if (EMU_RefreshResultPending())
                return;
        }
        flags = 0x2840;
    }
    EMU_PollState(flags);
    if (!EMU_AnyCoreRunning()) {
        run.stateChanged = false;
        run.fastPollDeadlineMs = 0;
    }
}

void EMU_RefreshThreadPoll() {
    int core = 0;
    {
        std::lock_guard<std::mutex> guard(g_refreshLock);
        core = g_poll.refreshCore;
    }
    EmuMessage *message = AllocPollRequest(core);
    const int sent = EMU_MsgSend(message, 16, 16);
    RefreshResult result;
    result.status = sent == 0 ? EMU_MsgWaitReply(message) : sent;
    result.reply.assign(message->Payload(), message->Payload() + message->ReplyLength());
    result.timeMs = EMU_TimeNowMs();
    result.pending = true;
    // The main thread records and reports the status when it applies the result.
    TargetStatus ignored;
    EMU_MsgCompleteInto(message, &ignored);
    std::lock_guard<std::mutex> guard(g_refreshLock);
    g_poll.refresh = std::move(result);
}

bool EMU_RefreshResultPending() {
    std::lock_guard<std::mutex> guard(g_refreshLock);
    return g_poll.refresh.pending;
}

void EMU_ApplyRefreshResult() {
    RefreshResult result;
    {
        std::lock_guard<std::mutex> guard(g_refreshLock);
        if (!g_poll.refresh.pending)
            return;
        result = std::move(g_poll.refresh);
        g_poll.refresh = RefreshResult{};
    }
    if (result.status == 1) {
        EMU_Run().lastPollMs = result.timeMs;
        ApplyPipelinedReply(result.reply.data(), static_cast<std::uint32_t>(result.reply.size()),
                            EMU_POLL_APPLY_BACKGROUND | EMU_POLL_PERIODIC);
        return;
    }
    EMU_SetError(result.status);
    ReportStatus(Status());
}

void EMU_ProcessRefreshResults() {
    if (MMU_TargetMemorySeam().refreshStop)
        MMU_TargetMemorySeam().refreshStop();
    while (EMU_RefreshResultPending())
        EMU_ApplyRefreshResult();
}

void EMU_CmdEnd() {
    CBF_EndOfArguments();
}

void EMU_CmdEndAndUpdate() {
    EMU_CmdEnd();
    EMU_ProcessRefreshResults();
}

void EMU_CmdEndAndUpdate2() {
    EMU_CmdEndAndUpdate();
}

int EMU_CheckDeviceError() {
    const TargetStatus &status = Status();
    if (status.code < 2)
        return status.code;
    if (EMU_MsgPendingEvent().pending)
        WIN_ThrowError(nullptr);
    WIN_ThrowError(StatusText(status));
}

bool EMU_TestDeviceError() {
    const TargetStatus &status = Status();
    if (status.code >= 2 && !EMU_MsgPendingEvent().pending)
        HOST_ErrorText(StatusText(status));
    return status.code == 1;
}

int EMU_RaiseDeviceError() {
    const TargetStatus &status = Status();
    if (status.code >= 2)
        ReportStatus(status);
    return status.code;
}

void EMU_ResetCoresOnTarget() {
    MmuMemorySeam &memory = MMU_TargetMemorySeam();
    memory.generation++;
    EMU_Run().currentCore = 0;
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 19;
    message->bytes[EMU_MSG_CORE] = 0;
    if (EMU_MsgTransact(message, 16, 16) == 1)
        MarkStatesUndetermined();
    else
        EMU_TestDeviceError();
}

void EMU_RefreshAfterTargetReset() {
    MMU_TargetMemorySeam().generation++;
    HLL_ContextReset();
    MarkStatesUndetermined();
}

void EMU_PowerStateChanged() {
    EmuRunState &run = EMU_Run();
    const bool indicatorChanged = ((run.powerBits ^ g_poll.lastPowerBits) & 0x4) != 0;
    if (run.targetPower && !g_poll.lastPower) {
        g_poll.lastPower = true;
        if (!indicatorChanged) {
            if ((EMU_InterfaceFlags() & EMU_IF_EMULATION_ONLY) && EMU_SystemMode() == EMU_MODE_STANDBY)
                EMU_SwitchSystemMode(EMU_MODE_STANDBY_WAKE);
            EMU_FirePowerUp();
        }
    } else if (!run.targetPower && g_poll.lastPower) {
        if (EMU_SystemMode() < EMU_MODE_PREPARE) {
            g_poll.lastPower = false;
            if (!indicatorChanged)
                EMU_FirePowerDown();
        }
    } else {
        const bool resetActive = run.resetLine || run.resetSeen;
        if (resetActive && !g_poll.lastResetActive && !indicatorChanged)
            EMU_FireReset();
        g_poll.lastResetActive = resetActive;
    }
    g_poll.lastPowerBits = run.powerBits;
    run.powerBits = 0;
    EMU_PollTriggerEvent();
}
