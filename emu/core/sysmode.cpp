#include "emu/core/sysmode.h"

#include <algorithm>
#include <cstring>

#include "emu/backends.h"
#include "emu/connmode.h"
#include "emu/core/corestate.h"
#include "emu/core/events.h"
#include "emu/core/init.h"
#include "emu/core/notify.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/log.h"
#include "emu/message.h"
#include "emu/runcontrol.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "hll/context.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "sr/packagetree.h"
#include "win/message.h"
#include "win/passes.h"

namespace {

struct SysModeState {
    EmuModeSwitchSeam seam{.fireSysUp = EMU_FireSysUp, .fireSysDown = EMU_FireSysDown};
    std::vector<std::uint32_t> idcodes;
    std::vector<EmuJtagTap> taps;
};
SysModeState g_mode;

// Back ends by interface flags.
constexpr std::uint32_t kHostSideBackEnds = EMU_IF_QNX | EMU_IF_HOST | EMU_IF_GDB;
constexpr std::uint32_t kCoreCountBackEnds = 0x3480200;
// The back ends that take their port and core texts with the mode request.
constexpr std::uint32_t kTextPayloadBackEnds = EMU_IF_GDI | EMU_IF_MCD | EMU_IF_HOST_BACKEND;
constexpr std::uint32_t kWithoutHardware = EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE;
constexpr std::uint32_t kRegisterShadowBackEnds = 0xFC966B0;
// Interface flags under which the layers count every mode but Down as an attach.
constexpr std::uint32_t kAttachOnlyBackEnds = EMU_IF_VADARUDO | EMU_IF_REMOTE;

constexpr std::uint32_t kSettleMs = 500;
// Pauses between repeated requests, so that a back end that answers at once is not flooded.
constexpr int kSettlePauseMs = 10;
constexpr int kResetWaitPauseMs = 50;
constexpr int kProgressFull = 200;
constexpr std::uint8_t kStatusReset = 24;
constexpr std::uint8_t kStatusResetWait = 47;

bool PipelinedGroup(std::uint32_t flags) {
    return (flags & EMU_IF_PIPELINED_GROUP) && !(flags & EMU_IF_NO_PIPELINING);
}

bool Reached(std::uint32_t now, std::uint32_t deadline) {
    return static_cast<std::int32_t>(now - deadline) >= 0;
}

// What a requested mode sends and gives the cores beforehand.
struct ModeRow {
    int requested;
    std::uint32_t parameter;
    int emulationMemoryMode;
    bool coresRunning;
};
constexpr ModeRow kModeTable[] = {
    {EMU_MODE_DOWN, 0, 0, false},        {EMU_MODE_STANDBY, 3, 3, true},  {EMU_MODE_NODEBUG, 1, 3, true},
    {EMU_MODE_STANDBY_WAKE, 1, 3, true}, {EMU_MODE_PREPARE, 16, 8, true}, {EMU_MODE_UP, 8, 8, false},
    {EMU_MODE_GO, 2, 8, true},           {EMU_MODE_ATTACH, 4, 8, true},
};

const ModeRow *FindMode(int mode) {
    for (const ModeRow &row : kModeTable)
        if (row.requested == mode)
            return &row;
    return nullptr;
}

int ResultMode(int mode, int old, std::uint32_t interfaceFlags) {
    switch (mode) {
    case EMU_MODE_PREPARE:
        if (old == EMU_MODE_UP_STANDBY)
            return EMU_MODE_PREPARE_STANDBY;
        return (interfaceFlags & kWithoutHardware) ? EMU_MODE_UP : EMU_MODE_PREPARE;
    case EMU_MODE_UP:
        return old == EMU_MODE_PREPARE_STANDBY ? EMU_MODE_UP_STANDBY : EMU_MODE_UP;
    case EMU_MODE_GO:
    case EMU_MODE_ATTACH:
        return old == EMU_MODE_UP_STANDBY || old == EMU_MODE_PREPARE_STANDBY ? EMU_MODE_UP_STANDBY
                                                                             : EMU_MODE_UP;
    default:
        return mode;
    }
}

void AccessLog(int status) {
    if (g_mode.seam.accessLog)
        g_mode.seam.accessLog(3, status);
}

// The text of the recorded status for a command error: the back end's own text, else the
// status's message identifier.
[[noreturn]] void RaiseRecordedStatus() {
    const TargetStatus &status = EMU_TargetStatus();
    EMU_ResolveStatusMessage(status);
    if (EMU_StatusCurrentAnchor()[0])
        WIN_ThrowError(EMU_StatusCurrentAnchor());
    WIN_ThrowErrorF("target error %d", status.code);
}

int FillStandardParameters(EmuMessage *message) {
    const auto fill = EMU_RunControlSeam().writeRunParameters;
    return fill ? std::clamp(fill(message->bytes, 0), 16, EMU_MSG_HEADER) : 16;
}

// Sends through a transport of its own (not the one EMU_MsgSend would take), copies the first
// replyBytes of the reply out and completes; status 24 counts as success here.
int ExchangeVia(EmuTransportFn send, EmuMessage *message, int totalLength, int extent, std::uint8_t *reply,
                int replyBytes) {
    message->bytes[EMU_MSG_EXTENT] = static_cast<std::uint8_t>(extent);
    message->bytes[EMU_MSG_STATUS] = 0;
    EMU_MsgCheckReply(message, send(message, totalLength));
    if (EMU_MsgWaitReply(message) == kStatusReset)
        message->bytes[EMU_MSG_STATUS] = 1;
    if (reply && replyBytes > 0)
        std::memcpy(reply, message->Payload(), static_cast<std::size_t>(replyBytes));
    return EMU_MsgComplete(message);
}

// The code-39 state query after a mode change; a failure is reported without ending the switch.
int QueryStateReported(EmuTransportFn send) {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 39;
    const int status = ExchangeVia(send, message, 16, 16, nullptr, 0);
    if (status != 1) {
        EMU_SetError(status);
        EMU_RaiseDeviceError();
    }
    return 1;
}

// Polls the state for at most 500 ms until the back end reports the target settled (reply byte
// 144 is 0); then, or when it never settles, a code-39 state query decides. Any outcome of the
// query is reported here; the switch goes on as a success.
int SettleAfterMode(EmuTransportFn poll, EmuTransportFn query) {
    const EmuWaitServices &wait = EMU_WaitServices();
    const std::uint32_t deadline = wait.nowMs() + kSettleMs;
    while (!Reached(wait.nowMs(), deadline)) {
        EmuMessage *message = EMU_MsgAlloc();
        message->bytes[EMU_MSG_CODE] = 2;
        message->bytes[EMU_MSG_SUBCODE] = 0;
        message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(EMU_Run().currentCore);
        std::uint8_t busy = 1;
        const int status = ExchangeVia(poll, message, 16, 16, &busy, 1);
        if (status != 1 || busy == 0)
            return status;
        wait.sleepMs(kSettlePauseMs);
    }
    return QueryStateReported(query);
}

int SendEmulationMemoryOnly(int emulationMemoryMode) {
    if (emulationMemoryMode == 0)
        return 1;
    const EmuLinkServices &link = EMU_LinkServices();
    if (!link.linkAddressConfigured || !link.linkAddressConfigured()) {
        // The mode is stored anyway: the modules themselves were set.
        EMU_SetError(148);
        EMU_RaiseDeviceError();
        return 1;
    }
    if (emulationMemoryMode == 8)
        return SettleAfterMode(EMU_TransportLink, EMU_TransportLinkChecked);
    return 1;
}

// The form of the host-side back ends and the link library: the parameter's high byte where the
// others carry the core, and the back end's set-up text as the payload.
int BuildHostSideForm(EmuMessage *message, std::uint32_t parameter, int *extent) {
    *extent = FillStandardParameters(message);
    message->bytes[EMU_MSG_CODE] = 1;
    message->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(parameter);
    message->bytes[EMU_MSG_CORE] = static_cast<std::uint8_t>(parameter >> 8);
    const std::string &text = EMU_ConnectionState().gdbArgument;
    const std::size_t length = std::min<std::size_t>(text.size(), EMU_MSG_PAYLOAD_MAX - 1);
    std::memcpy(message->Payload(), text.data(), length);
    message->Payload()[length] = 0;
    return EMU_MSG_HEADER + static_cast<int>(length) + 1;
}

int BuildModeMessage(EmuMessage *message, std::uint32_t parameter, std::uint32_t interfaceFlags,
                     int *extent) {
    message->bytes[EMU_MSG_CODE] = 1;
    if (PipelinedGroup(interfaceFlags)) {
        message->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(parameter);
        message->bytes[16] = static_cast<std::uint8_t>(parameter >> 8);
        message->bytes[17] = 0;
        *extent = 18;
        return 18;
    }
    int length = FillStandardParameters(message);
    message->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(parameter);
    int requestExtent = length;
    if (interfaceFlags & kCoreCountBackEnds) {
        message->bytes[19] = static_cast<std::uint8_t>(SYS_ConfigSeam().coreIndex);
        message->bytes[40] = static_cast<std::uint8_t>(EMU_CoreCount());
        int configuration = 0;
        if (const auto parameters = SYS_ConfigSeam().modeParameters)
            configuration = std::clamp(parameters(message->bytes + 41, EMU_MSG_TOTAL_MAX - 41), 0,
                                       EMU_MSG_TOTAL_MAX - 41);
        length = std::max(length, 41 + configuration);
        requestExtent = std::max(std::min(length, EMU_MSG_HEADER), 26);
    }
    if (interfaceFlags & kTextPayloadBackEnds)
        if (const auto payload = SYS_ConfigSeam().modeBackendPayload)
            length = std::max(length, std::clamp(payload(parameter, message->Payload(), EMU_MSG_PAYLOAD_MAX),
                                                 0, EMU_MSG_TOTAL_MAX));
    *extent = requestExtent;
    return std::max({length, requestExtent, 16});
}

// Run-mode debugging through the monitor: the monitor hears of the Down before the back end.
void NotifyMonitorOfDown() {
    const BackendSeam &backends = BACKEND_Seam();
    if (!backends.monitorRunModeActive || !backends.monitorTransport)
        return;
    EmuMessage *message = EMU_MsgAlloc();
    const int extent = FillStandardParameters(message);
    message->bytes[EMU_MSG_CODE] = 1;
    message->bytes[EMU_MSG_SUBCODE] = 0;
    message->bytes[EMU_MSG_EXTENT] = static_cast<std::uint8_t>(extent);
    message->bytes[EMU_MSG_STATUS] = 0;
    EMU_MsgCheckReply(message, backends.monitorTransport(message, extent));
    EMU_MsgCompleteInto(message, nullptr);
}

// The mode message proper, in the form the back end takes; its status.
int SendModeMessage(std::uint32_t parameter, std::uint32_t interfaceFlags) {
    EmuMessage *message = EMU_MsgAlloc();
    int extent = 16;
    if (interfaceFlags & (kHostSideBackEnds | EMU_IF_LINK_LIBRARY)) {
        const int total = BuildHostSideForm(message, parameter, &extent);
        if (interfaceFlags & EMU_IF_LINK_LIBRARY)
            return ExchangeVia(EMU_TransportLinkLibrary, message, total, extent, nullptr, 0);
        return EMU_MsgTransact(message, total, extent);
    }
    const int total = BuildModeMessage(message, parameter, interfaceFlags, &extent);
    EMU_MsgSend(message, total, extent);
    return EMU_MsgComplete(message);
}

int SendLinkLibrary(std::uint32_t parameter) {
    const int status = SendModeMessage(parameter, EMU_InterfaceFlags());
    EMU_SetError(status);
    const std::uint32_t low = parameter & 0xFF;
    if (status != 1 || low == 0)
        return status;
    if (low == 1 || low == 2)
        return SettleAfterMode(EMU_TransportLinkLibrary, EMU_TransportLinkLibrary);
    return QueryStateReported(EMU_TransportLinkLibrary);
}

struct ModeRequest {
    int mode;
    std::uint32_t parameter;
    int emulationMemoryMode;
    bool keepPower;
    bool send;
    bool evaluate;
};

int SendMode(const ModeRequest &request, std::uint32_t interfaceFlags) {
    MmuMemorySeam &memory = MMU_TargetMemorySeam();
    if (interfaceFlags & EMU_IF_EMULATION_ONLY) {
        if (memory.setEmulationMemoryMode)
            memory.setEmulationMemoryMode(request.emulationMemoryMode);
        return SendEmulationMemoryOnly(request.emulationMemoryMode);
    }
    if (interfaceFlags & EMU_IF_EMULATION_MEMORY) {
        int mode = request.emulationMemoryMode;
        if (mode != 0 && !memory.emulationMemoryAllowsMode8)
            mode = 3;
        if (memory.setEmulationMemoryMode)
            memory.setEmulationMemoryMode(mode);
        if (!request.evaluate)
            return 1;
    }
    if (interfaceFlags & EMU_IF_LINK_LIBRARY)
        return SendLinkLibrary(request.parameter);
    if (request.mode == EMU_MODE_DOWN && !request.keepPower && !(interfaceFlags & kHostSideBackEnds))
        NotifyMonitorOfDown();
    return SendModeMessage(request.parameter, interfaceFlags);
}

void ResetView(int mode) {
    MmuMemorySeam &memory = MMU_TargetMemorySeam();
    if (mode != EMU_MODE_DOWN && memory.invalidateCaches)
        memory.invalidateCaches();
    EmuRunState &run = EMU_Run();
    run.currentCore = 0;
    EMU_SelectCurrentCoreContext(false);
    EMU_ResetCoreStates();
    EMU_SetAllCoresRunning(false);
    // With every core stopped no start of the run control is under way any more.
    run.startState = 0;
    run.stepping = 0;
    EMU_SetSystemMode(EMU_MODE_DOWN);
    EMU_ClearStopReasons();
    if (memory.resetRegisterBlock)
        memory.resetRegisterBlock();
    run.registerWriteBack = false;
    run.systemReady = true;
    run.standByArmed = false;
}

// Waits while the back end holds the target in reset, repeating the request with the reset-wait
// flag; false when the user broke the wait.
bool WaitForTargetReset(int *status, std::uint32_t parameter, std::uint32_t deadline,
                        std::uint32_t interfaceFlags) {
    const EmuWaitServices &wait = EMU_WaitServices();
    bool shown = false;
    bool completed = true;
    while (*status == kStatusResetWait) {
        const std::uint32_t now = wait.nowMs();
        if (Reached(now, deadline))
            break;
        const std::uint32_t remaining = deadline - now;
        WIN_ShowProgress(static_cast<int>(remaining * kProgressFull / EMU_MODE_RESET_WAIT_MS),
                         "Waiting for target reset...");
        shown = true;
        wait.pollDisplay();
        if (wait.userBreak()) {
            WIN_PrintInterrupted();
            completed = false;
            break;
        }
        wait.sleepMs(kResetWaitPauseMs);
        // Set, not added: a repeated wait must not carry into the bits above it.
        parameter |= EMU_MODE_PARAM_RESET_WAIT;
        *status = SendModeMessage(parameter, interfaceFlags);
        EMU_SetError(*status);
    }
    if (shown)
        WIN_ClearProgress();
    return completed;
}

void CommitAllCores() {
    EMU_CommitConfigAllCores(0);
}

void RefreshBreakpoints() {
    if (const auto refresh = EMU_RunControlSeam().refreshBreakpoints)
        refresh();
}

void ReinitAttach(std::uint32_t interfaceFlags) {
    EmuRunState &run = EMU_Run();
    run.runModeRequest = 0;
    if (interfaceFlags & EMU_IF_LINK_LIBRARY) {
        EMU_ResetCoreStates();
        if (!(interfaceFlags & kHostSideBackEnds))
            EMU_ReadCoreContext(run.currentCore, 0);
        EMU_RefreshCoreContext(0);
        CommitAllCores();
        RefreshBreakpoints();
        return;
    }
    EMU_QueryAttachCoreStates(1, 1);
    CommitAllCores();
    RefreshBreakpoints();
    bool someStopped = false;
    for (int i = 0; i < EMU_CoreCount(); ++i)
        someStopped = someStopped || run.cores[i].xrunning == 0;
    if (someStopped)
        EMU_SetAllCoresRunning(false);
    else
        EMU_NotifyTargetRunning(11);
}

void ReinitUp(std::uint32_t interfaceFlags) {
    if (g_mode.seam.resetTraceView)
        g_mode.seam.resetTraceView();
    EMU_ResetCoreStates();
    EMU_StateLineLocationReset();
    EMU_RefreshCoreContext(0);
    if (interfaceFlags & kRegisterShadowBackEnds)
        EMU_WriteBackRegisters();
    HLL_ContextResetCaches();
    CommitAllCores();
    RefreshBreakpoints();
}

void FireModeEvents(int old, int now) {
    const bool wasUp = old > EMU_MODE_PREPARE && old != EMU_MODE_PREPARE_STANDBY;
    const bool isUp = now > EMU_MODE_PREPARE && now != EMU_MODE_PREPARE_STANDBY;
    if (!wasUp && isUp) {
        if (g_mode.seam.resetTraceArming)
            g_mode.seam.resetTraceArming();
        g_mode.seam.fireSysUp();
        if (g_mode.seam.multicoreStart)
            g_mode.seam.multicoreStart();
    }
    // Once, also for a Prepare (4 or 13) going down.
    if (old >= EMU_MODE_PREPARE && now < EMU_MODE_PREPARE)
        g_mode.seam.fireSysDown();
}

void ReinitLayers(int mode, int old, int now, std::uint32_t interfaceFlags) {
    SysConfigSeam &config = SYS_ConfigSeam();
    if (mode != EMU_MODE_STANDBY && config.commitSystemConfig)
        config.commitSystemConfig();
    MmuMemorySeam &memory = MMU_TargetMemorySeam();
    if (memory.resetAccessSequences)
        memory.resetAccessSequences();
    if (memory.invalidateCaches)
        memory.invalidateCaches();
    if (const auto reset = EMU_RunControlSeam().resetForModeSwitch)
        reset();
    HLL_ContextReset();
    if (g_mode.seam.disableTaskDetection && g_mode.seam.disableTaskDetection())
        WIN_PrintWarning("Task detection disabled due to SYStem.Mode switch.");
    EMU_ClearStopConditionState();

    int layers = mode;
    if ((interfaceFlags & kAttachOnlyBackEnds) && layers != EMU_MODE_DOWN)
        layers = EMU_MODE_ATTACH;
    if ((interfaceFlags & EMU_IF_EMULATION_MEMORY) && layers == EMU_MODE_STANDBY)
        layers = EMU_MODE_DOWN;
    switch (layers) {
    case EMU_MODE_DOWN:
    case EMU_MODE_PREPARE:
    case EMU_MODE_PREPARE_STANDBY:
        break;
    case EMU_MODE_STANDBY:
        CommitAllCores();
        EMU_NotifyTargetRunning(0x40000B);
        break;
    case EMU_MODE_NODEBUG:
    case EMU_MODE_STANDBY_WAKE:
        EMU_Run().runModeRequest = 0;
        EMU_StateLineLocationReset();
        break;
    case EMU_MODE_GO:
        CommitAllCores();
        EMU_NotifyTargetRunning(11);
        break;
    case EMU_MODE_ATTACH:
        ReinitAttach(interfaceFlags);
        break;
    default:
        ReinitUp(interfaceFlags);
        break;
    }
    FireModeEvents(old, now);
    config.debugPortLocked = now != EMU_MODE_DOWN && now != EMU_MODE_NODEBUG;
    if (now != EMU_MODE_STANDBY && now != EMU_MODE_STANDBY_WAKE)
        EMU_PollState(0);
}

} // namespace

EmuModeSwitchSeam &EMU_ModeSwitchSeam() {
    return g_mode.seam;
}

void EMU_SwitchSystemMode(std::uint32_t modeAndFlags) {
    const std::uint32_t interfaceFlags = EMU_InterfaceFlags();
    if (interfaceFlags & EMU_IF_NO_DEBUGGER)
        return;

    std::uint32_t flags = modeAndFlags & 0xFF00;
    // Without any of the partial-switch bits the switch is complete.
    if (!(flags & 0xF000))
        flags |= EMU_MODE_RESET_VIEW | EMU_MODE_REINIT_LAYERS;
    const bool partial = (modeAndFlags & 0xF000) != 0;
    const bool send = !partial || (flags & (EMU_MODE_PARAM_0x400 | EMU_MODE_NO_EVALUATION));
    const bool evaluate = !partial || !(flags & EMU_MODE_NO_EVALUATION);
    const bool resetView = flags & EMU_MODE_RESET_VIEW;
    const bool reinit = flags & EMU_MODE_REINIT_LAYERS;

    int mode = static_cast<int>(modeAndFlags & 0xFF);
    const int old = EMU_SystemMode();
    if (resetView && mode != EMU_MODE_DOWN && g_mode.seam.correlateTimebase)
        g_mode.seam.correlateTimebase();
    const EmuWaitServices &wait = EMU_WaitServices();
    const std::uint32_t deadline = wait.nowMs() + EMU_MODE_RESET_WAIT_MS;
    if (resetView)
        ResetView(mode);

    if ((interfaceFlags & EMU_IF_REMOTE) && mode == EMU_MODE_UP)
        mode = EMU_MODE_ATTACH;
    const ModeRow *row = FindMode(mode);
    // A mode nobody knows is a switch to Down in every respect.
    if (!row) {
        EMU_LogPrintf("system mode %d unknown, switching down", mode);
        mode = EMU_MODE_DOWN;
        row = FindMode(mode);
    }
    ModeRequest request{mode, row->parameter, row->emulationMemoryMode, (flags & EMU_MODE_KEEP_POWER) != 0,
                        send, evaluate};
    if (mode == EMU_MODE_DOWN && request.keepPower)
        request.parameter = EMU_MODE_KEEP_POWER;
    if (flags & EMU_MODE_PARAM_0x400)
        request.parameter += 0x400;
    const int result = ResultMode(mode, old, interfaceFlags);
    EmuRunState &run = EMU_Run();
    if (mode == EMU_MODE_STANDBY || mode == EMU_MODE_STANDBY_WAKE || result == EMU_MODE_UP_STANDBY ||
        result == EMU_MODE_PREPARE_STANDBY)
        run.standByArmed = true;
    if (resetView)
        EMU_SetAllCoresRunning(row->coresRunning &&
                               !(mode == EMU_MODE_ATTACH && (interfaceFlags & EMU_IF_LINK_LIBRARY)));

    if (send) {
        int status = SendMode(request, interfaceFlags);
        if (!evaluate) {
            AccessLog(status);
        } else {
            EMU_SetError(status);
            if (!WaitForTargetReset(&status, request.parameter, deadline, interfaceFlags))
                return;
            AccessLog(status);
            if (status >= 128) {
                EMU_SetSystemMode(EMU_MODE_DOWN);
                if (mode != EMU_MODE_DOWN) {
                    EMU_MsgClearPendingEvent();
                    if (g_mode.seam.notifyRemoteError)
                        g_mode.seam.notifyRemoteError();
                    SYS_SystemDown(1);
                    EMU_SetError(status);
                    RaiseRecordedStatus();
                }
            } else if (status != 1 && status != 6 && status != 8) {
                EMU_RaiseDeviceError();
            }
        }
    }

    EMU_SetSystemMode(result);
    run.runModeActive = false;
    run.runModeStopPending = false;
    if (reinit)
        ReinitLayers(mode, old, result, interfaceFlags);
    if (const auto locks = SYS_ConfigSeam().modeSwitched)
        locks(result);
}

void EMU_ApplySystemMode(std::uint32_t request) {
    if (const auto apply = SYS_ConfigSeam().applySystemMode)
        apply(request);
    else
        EMU_SwitchSystemMode(request);
}

void SYS_SystemDown(int flags) {
    if (const auto down = SYS_ConfigSeam().systemDown) {
        down(flags);
        return;
    }
    // A Down switch that fails reports through the poll again: once at a time.
    static bool running = false;
    if (running)
        return;
    running = true;
    struct Done {
        ~Done() { running = false; }
    } done;
    EMU_ApplySystemMode(EMU_MODE_DOWN | static_cast<std::uint32_t>(flags) << 16);
}

// ---- Attach ----

int EMU_QueryAttachCoreStates(int requireAll, int value) {
    if (!PipelinedGroup(EMU_InterfaceFlags()))
        return 1;
    EmuRunState &run = EMU_Run();
    const int cores = EMU_CoreCount();
    if (!requireAll &&
        std::all_of(run.cores, run.cores + cores, [](const EmuCoreState &c) { return c.known; }))
        return 1;

    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 69;
    CPackageTreeWriter writer(message->Payload(), EMU_MSG_PAYLOAD_MAX);
    for (int core = 0; core < cores; ++core) {
        writer.BeginPackage(writer.Current(), 1, -16);
        writer.WriteUInt32(writer.Current(), static_cast<std::uint32_t>(core));
        writer.BeginPackage(writer.Current(), 17, -16);
        writer.WriteUInt8(writer.Current(), static_cast<std::uint8_t>(value));
    }
    const std::uint32_t size = writer.Finish();
    message->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(size));
    EMU_MsgSend(message, EMU_MSG_HEADER + static_cast<int>(size), 16);
    const std::vector<std::uint8_t> reply(message->Payload(), message->Payload() + message->ReplyLength());
    const int status = EMU_MsgComplete(message);
    if (status != 1)
        return status;

    // Per core: its index, bit 0 running, the state byte and the state text.
    PackageTreeReader reader;
    PackageTreeReaderLevel *level =
        PackageTreeReader_Init(&reader, reply.data(), static_cast<std::uint32_t>(reply.size()));
    for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level)) {
        if (level->id != 1)
            continue;
        std::uint32_t core = 0;
        std::uint8_t flags = 0, state = 0;
        char text[sizeof EmuCoreState{}.textBuffer] = {};
        const bool clean = PackageTreeReader_ReadsCleanly(level, [&] {
            core = PackageTreeReader_ReadUInt32(level);
            flags = PackageTreeReader_ReadUInt8(level);
            state = PackageTreeReader_ReadUInt8(level);
            PackageTreeReader_CopyString(level, text, sizeof text);
        });
        if (!clean || core >= static_cast<std::uint32_t>(cores)) {
            EMU_LogPrintf("attach state of core %u ignored", core);
            continue;
        }
        EmuCoreState &target = run.cores[core];
        EMU_SetCoreStateText(target, text, sizeof text);
        target.attachState = state;
        target.xrunning = flags & 1;
        target.known = true;
    }
    return status;
}

// ---- JTAG chain detection ----

namespace {

struct RecordReader {
    const std::vector<std::uint8_t> &data;
    std::size_t pos = 0;
    bool Has(std::size_t n) const { return pos <= data.size() && data.size() - pos >= n; }
    std::uint32_t U32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(data[pos + i]) << (8 * i);
        pos += 4;
        return value;
    }
    std::uint8_t U8() { return data[pos++]; }
};

void ClearDetected() {
    g_mode.idcodes.clear();
    g_mode.taps.clear();
}

void AddTap(const EmuJtagTap &tap) {
    if (g_mode.idcodes.size() < EMU_JTAG_MAX_IDCODES)
        g_mode.idcodes.push_back(tap.idcode);
    if (g_mode.taps.size() < EMU_JTAG_MAX_TAPS)
        g_mode.taps.push_back(tap);
}

// Reads a TAP tree at the reader's position; false when it is damaged (nothing behind it can be
// placed then). single: the tree is to hold one TAP.
bool ReadTapTree(RecordReader &in, bool single) {
    PackageTreeReader reader;
    PackageTreeReaderLevel *level = PackageTreeReader_Init(
        &reader, in.data.data() + in.pos, static_cast<std::uint32_t>(in.data.size() - in.pos));
    int count = 0;
    for (bool more = level->id != 0; more; more = PackageTreeReader_Next(level)) {
        if (level->id == 1) {
            EmuJtagTap tap;
            char text[101];
            const bool clean = PackageTreeReader_ReadsCleanly(level, [&] {
                tap.idcode = PackageTreeReader_ReadUInt32(level);
                for (std::uint32_t &word : tap.words)
                    word = PackageTreeReader_ReadUInt32(level);
                for (std::uint8_t &flag : tap.flags)
                    flag = PackageTreeReader_ReadUInt8(level);
                for (std::string &s : tap.texts) {
                    PackageTreeReader_CopyString(level, text, sizeof text);
                    s = text;
                }
                tap.lastWord = PackageTreeReader_ReadUInt32(level);
            });
            if (!clean)
                continue;
            if (single && count == 1) {
                HOST_ShowErrorMessage("internal error - too many data");
                ++count;
                continue;
            }
            if (count++ < 1 || !single)
                AddTap(tap);
        } else if (level->id == 2 || level->id == 3) {
            SYS_ConfigSeam().jtagChainWords[level->id - 2] = PackageTreeReader_ReadUInt32(level);
        }
    }
    if (reader.damaged)
        return false;
    in.pos += level->cursor;
    return true;
}

void ReadClockRecord(RecordReader &in) {
    const std::uint8_t result = in.U8();
    const std::uint32_t clock = in.U32();
    in.U32();
    const std::uint32_t bypass = in.U32();
    SysConfigSeam &config = SYS_ConfigSeam();
    if (result == 1) {
        WIN_StatusMessagef("Detected DR BYPASS length : %u", bypass);
        WIN_StatusMessagef("Detected JTAG clock : %u Hz", clock);
        config.jtagClockHz = clock;
        return;
    }
    config.jtagClockHz = 0;
    EMU_LogPrintf("Cannot detect JTAG clock");
    EMU_SetError(result);
    EMU_RaiseDeviceError();
}

void ReadDetectionRecords(const std::vector<std::uint8_t> &data) {
    RecordReader in{data};
    SysConfigSeam &config = SYS_ConfigSeam();
    while (in.Has(4)) {
        const std::uint32_t tag = in.U32();
        bool ok = true;
        switch (tag) {
        case 0:
            if ((ok = in.Has(4)))
                config.jtagIrLengthInfo = in.U32();
            break;
        case 1:
            ClearDetected();
            ok = ReadTapTree(in, false);
            break;
        case 2:
            if ((ok = in.Has(13)))
                ReadClockRecord(in);
            break;
        case 3:
            if ((ok = in.Has(4)))
                config.jtagChainValue3 = in.U32();
            break;
        case 4:
            if ((ok = in.Has(4))) {
                const std::uint32_t length = in.U32();
                if ((ok = in.Has(length)))
                    in.pos += length;
            }
            break;
        case 5:
            if ((ok = in.Has(1)))
                config.jtagChainFlag5 = in.U8();
            break;
        case 9:
            ok = ReadTapTree(in, true);
            break;
        default:
            if ((ok = in.Has(4)))
                in.pos += 4;
            break;
        }
        if (!ok) {
            EMU_LogPrintf("JTAG detection reply damaged at record %u", tag);
            return;
        }
    }
}

void DetectJtag(int kind, int b, int c, int d) {
    const bool pipelined = PipelinedGroup(EMU_InterfaceFlags());
    if (pipelined && kind == 0) {
        if (c)
            DetectJtag(6, b, c, d);
        else if (b)
            DetectJtag(1, b, c, d);
    }
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 1;
    message->bytes[EMU_MSG_SUBCODE] = 12;
    message->SetU32(EMU_MSG_PAYLOAD, static_cast<std::uint32_t>(kind));
    message->SetU32(EMU_MSG_PAYLOAD + 4, static_cast<std::uint32_t>(d));
    EMU_MsgSend(message, 152, 16);
    const std::vector<std::uint8_t> reply(message->Payload(), message->Payload() + message->ReplyLength());
    const int status = EMU_MsgComplete(message);
    if (status != 1) {
        if (kind == 2 || kind == 3)
            ClearDetected();
        EMU_SetError(status);
        RaiseRecordedStatus();
    }
    ReadDetectionRecords(reply);
    if (pipelined && kind == 6 && b)
        DetectJtag(1, b, c, d);
}

} // namespace

void EMU_DetectJtagChain(int kind, int b, int c, int d) {
    if (kind != 4) {
        EMU_ApplySystemMode(std::uint32_t{EMU_MODE_DOWN} | EMU_MODE_KEEP_POWER);
    }
    DetectJtag(kind, b, c, d);
}

const std::vector<std::uint32_t> &EMU_DetectedIdcodes() {
    return g_mode.idcodes;
}
const std::vector<EmuJtagTap> &EMU_DetectedTaps() {
    return g_mode.taps;
}

void EMU_ClearDetectedTaps() {
    ClearDetected();
}

bool EMU_ReadDetectedTapTree(const std::vector<std::uint8_t> &tree) {
    RecordReader in{tree};
    return ReadTapTree(in, false);
}

void EMU_ResetSystemModeModule() {
    g_mode = SysModeState{};
}

QVX_REGISTER_RESET(EMU_ResetSystemModeModule, QVX_RESET_SUBSYSTEM)
