#include "emu/config/apply.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "emu/config/backendcfg.h"
#include "emu/config/debugport.h"
#include "emu/config/modecmds.h"
#include "emu/config/modules.h"
#include "emu/config/syscmds.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/runstate.h"
#include "emu/core/sysmode.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "sr/component.h"
#include "win/message.h"

namespace {

struct ApplyModuleState {
    SysApplySeam seam;
};
ApplyModuleState g_apply;

// Back ends by interface flags.
// Back ends that need no pause between the Down and the new mode.
constexpr std::uint32_t kNoPauseAfterDown = 0xF496690;
constexpr std::uint32_t kCadiMcdIris = 0x3480000;
// The back ends that take the configuration as a short message without payload.
constexpr std::uint32_t kShortConfigBackEnds = 0x14200;
// The simulator and the hardware-less back end.
constexpr std::uint32_t kModelBackEnds = EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE;
constexpr int kPauseAfterDownMs = 200;
constexpr int kConfigCode = 1;
constexpr int kConfigSubCode = 255;
constexpr int kGdbOptionsCode = 8;
constexpr int kSystemOptionsCode = 58;
constexpr std::uint32_t kSlowJtagHz = 1000000;

void PutU16(std::uint8_t *p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}
void PutU32(std::uint8_t *p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void RecordAndShow(int status) {
    if (status == 1)
        return;
    EMU_SetError(status);
    HOST_ErrorText(EMU_StatusCurrentText());
}

// A failed exchange: recorded, raised as the device error.
void RaiseOnFailure(int status) {
    if (status == 1)
        return;
    EMU_SetError(status);
    EMU_RaiseDeviceError();
}

int CurrentCoreIndex() {
    return std::clamp(EMU_Run().currentCore, 0, SYS_MAX_CORES - 1);
}

// An automatic byte order that no debug module has resolved (the simulator, a short reply) is the
// processor's own, little-endian, as the simulator and the break codes already take it; reading it
// as big-endian would swap every value the memory functions return.
bool LittleEndianOrder(std::uint8_t endianness) {
    return endianness != 1;
}

void DeriveRunTimeValues(std::uint32_t flags) {
    SysState &state = SYS_State();
    SysCommitState &commit = state.commit;
    const std::uint32_t memAccess = state.options.MemAccess;
    commit.committedJtagClockHz = state.jtagScan.JtagClockHz;
    commit.stopAndGo = memAccess == 10;
    commit.memAccessDeniedOrStopAndGo = memAccess == 3 || memAccess == 10;
    commit.cpuSpot = state.options.CpuSpot == 2 || state.options.CpuSpot == 3;
    commit.slowJtag = static_cast<std::uint32_t>(state.jtagScan.JtagClockHz) < kSlowJtagHz;
    commit.littleEndian = LittleEndianOrder(state.options.Endianness);
    SYS_ConfigSeam().littleEndian = commit.littleEndian;

    // Run-time access needs a back end that offers it and a setting that does not stop the target
    // for it; the breakpoint layer's flag is always on where a host-side model answers.
    const SysApplySeam &seam = g_apply.seam;
    const bool offered = !seam.runtimeAccessOffered || seam.runtimeAccessOffered();
    commit.memRuntimeAccess = offered && !commit.memAccessDeniedOrStopAndGo;
    commit.bpRuntimeAccess = commit.memRuntimeAccess || (flags & kModelBackEnds) != 0;
    SYS_ConfigSeam().runtimeAccessAvailable = commit.memRuntimeAccess;
    commit.pipelining = (flags & EMU_IF_PIPELINED) && EMU_MsgPipelined();
}

// The DIAG option makes no sense where a simulation back end answers.
void LockDiagOption(std::uint32_t flags) {
    if (!(flags & kCadiMcdIris))
        return;
    if (CBF_entry *diag = CBF_FindEntryDeep(SYS_OptionCommands(), "DIAG")) {
        CBF_SetEntryLockedPtr(diag, true);
        CBF_SetEntryDisabledPtr(diag, true);
    }
}

void TakeOverTracePortByte(std::uint8_t r) {
    SysState &state = SYS_State();
    if (r < 128) {
        state.options.TracePortEna = r;
        if (r != state.commit.tracePortChange && g_apply.seam.tracePortAvailable)
            g_apply.seam.tracePortAvailable(r != 0);
        state.commit.tracePortChange = r;
    } else if (r >= 240) {
        state.options.TracePortEna = 1;
        state.commit.tracePortChange = 255;
    }
}

// What the debug module reports back: the clock it really uses, the byte order it resolved and
// the state of its trace port; a short reply carries only the first of them.
void TakeOverReply(const std::vector<std::uint8_t> &reply, std::int32_t oldClock) {
    SysState &state = SYS_State();
    if (reply.size() >= 12)
        state.jtagScan.JtagClockHz = static_cast<std::int32_t>(GetU32(&reply[8]));
    if (reply.size() >= 13)
        state.options.Endianness = reply[12];
    if (reply.size() >= 16)
        TakeOverTracePortByte(reply[15]);
    state.commit.littleEndian = LittleEndianOrder(state.options.Endianness);
    SYS_ConfigSeam().littleEndian = state.commit.littleEndian;
    state.commit.committedJtagClockHz = state.jtagScan.JtagClockHz;

    const auto oldHz = static_cast<std::uint64_t>(static_cast<std::uint32_t>(oldClock));
    const auto newHz = static_cast<std::uint64_t>(static_cast<std::uint32_t>(state.jtagScan.JtagClockHz));
    if (oldHz < kSlowJtagHz && oldHz * 1050 / 1000 < newHz) {
        char text[80];
        std::snprintf(text, sizeof text, "Hardware only allows a minimum frequency of %u kHz",
                      static_cast<unsigned>(newHz / 1000));
        WIN_PrintWarning(text);
    }
}

int CommitPipelined() {
    const std::int32_t oldClock = SYS_State().jtagScan.JtagClockHz;
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_SUBCODE] = kConfigSubCode;
    int mode = SYS_CONFIG_BLOCK_MODE;
    const int length = SYS_BuildConfigBlock(message, EMU_MSG_PAYLOAD_MAX, &mode);
    message->bytes[EMU_MSG_CODE] = kConfigCode;
    EMU_MsgSend(message, EMU_MSG_HEADER + length, mode);
    // The reply is taken over only after the message is completed: copy it out first.
    const int replyLength = std::min<int>(message->ReplyLength(), EMU_MSG_PAYLOAD_MAX);
    const std::vector<std::uint8_t> reply(message->Payload(), message->Payload() + replyLength);
    const int status = EMU_MsgComplete(message);
    RaiseOnFailure(status);
    if (!reply.empty())
        TakeOverReply(reply, oldClock);
    return status;
}

int CommitShort() {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = kConfigCode;
    message->bytes[EMU_MSG_SUBCODE] = kConfigSubCode;
    const int status = EMU_MsgTransact(message, EMU_MSG_HEADER, 16);
    RaiseOnFailure(status);
    return status;
}

// The GDB back end takes the SYStem.GDBconfig settings: the option byte and the inferior to attach.
int CommitGdb() {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = kGdbOptionsCode;
    message->Payload()[0] = SYS_GdbOptionsByte();
    message->Payload()[1] = static_cast<std::uint8_t>(SYS_GdbConfig().inferior);
    const int status = EMU_MsgTransact(message, 160, 16);
    RaiseOnFailure(status);
    return status;
}

struct ConfigChange {
    bool suspended = false;
    bool locked = false;
};

void RunConfigChangeSteps(void *argument) {
    auto *change = static_cast<ConfigChange *>(argument);
    SYS_ModulesSuspendApply(true);
    change->suspended = true;
    if (const SysApplyLock &lock = SYS_GetApplyLock(); lock.acquire)
        change->locked = lock.acquire(0) == 1;
    SYS_CommitSystemConfig();
    SYS_BindTargetSystemComponents(true, 64, 0);
    SYS_ModulesConfigChanged();
    SYS_ModulesSuspendApply(false);
    change->suspended = false;
    SYS_ModulesApplyAll();
    SYS_CommitSystemConfig();
    if (SYS_PipelinedServer(EMU_InterfaceFlags())) {
        const std::uint32_t kind = SYS_State().debugPort.DebugPortKind;
        // A component bound for another port kind than the one selected now is bound anew.
        const CSRComponent *component = SYS_DebugPortComponent();
        const bool rebind = component && SR_GetIndex(component) != kind;
        if (rebind)
            SYS_BindDebugPortComponent(true, false, 0, 0);
        EmuMessage *message = EMU_MsgAlloc();
        message->bytes[EMU_MSG_CODE] = kSystemOptionsCode;
        message->bytes[EMU_MSG_SUBCODE] = 1;
        message->SetU32(28, kind);
        RaiseOnFailure(EMU_MsgTransact(message, 32, 32));
        if (rebind)
            SYS_CommitSystemConfig();
    }
    SYS_ApplyDebugPortTypeChoice();
    SYS_SendCjtagSettings();
}

} // namespace

bool SYS_PipelinedServer(std::uint32_t flags) {
    return (flags & (EMU_IF_PIPELINED | EMU_IF_MCI)) && !(flags & EMU_IF_NO_PIPELINING);
}

SysApplySeam &SYS_ApplySeamOf() {
    return g_apply.seam;
}

void SYS_ApplySystemMode(std::uint32_t request) {
    const int mode = static_cast<int>(request & SYS_REQ_MODE_MASK);
    const bool noPrePost = request & SYS_REQ_SWITCH_ONLY;
    const std::uint32_t flags = EMU_InterfaceFlags();
    const SysApplySeam &seam = g_apply.seam;

    if (!noPrePost && mode != SYS_MODE_DOWN && mode != SYS_MODE_NODEBUG) {
        if (seam.threadDefinitionsPending && seam.threadDefinitionsPending()) {
            HOST_ErrorText("##EMU_NDEFTHREADS");
            return;
        }
        if (SYS_PipelinedServer(flags)) {
            const int type = static_cast<int>(SYS_State().debugPort.DebugPortType);
            if (!SYS_IsDebugPortTypeUsable(type)) {
                const char *keyword = SYS_DebugPortTypeKeyword(type);
                WIN_ThrowErrorF("debug port type %s not usable for this connector/CPU!",
                                keyword && *keyword ? keyword : "<unknown>");
            }
        }
    }

    if ((request & SYS_REQ_SYNC_INSTANCES) && seam.headModeSync) {
        std::uint8_t abort = 0;
        const int status = seam.headModeSync(request, &abort);
        if (status != 1) {
            EMU_SetError(status);
            EMU_TestDeviceError();
            return;
        }
        if (abort)
            return;
    }
    if (request & SYS_REQ_STOP_AFTER_SYNC)
        return;

    bool pre = true, post = true, standbyAllowed = true;
    if (request & SYS_REQ_PARTIAL_MASK) {
        pre = request & EMU_MODE_RESET_VIEW;
        post = request & EMU_MODE_REINIT_LAYERS;
        standbyAllowed = request & (EMU_MODE_PARAM_0x400 | EMU_MODE_NO_EVALUATION);
    }
    if (noPrePost)
        pre = post = false;

    if (pre) {
        WIN_SetBusy();
        if (seam.prepareModeSwitch)
            seam.prepareModeSwitch(mode);
        EMU_SelectCurrentCoreContext(true);
        EMU_ResetCoreStates();
        RecordAndShow(SYS_ModulesModeChange(mode, true));
    }

    // A standby request while up keeps the connection: only the marker changes.
    const int current = EMU_SystemMode();
    if (!noPrePost && mode == SYS_MODE_STANDBY && current >= SYS_MODE_PREPARE) {
        if (!standbyAllowed)
            return;
        EMU_Run().standByArmed = true;
        EMU_SetSystemMode(current >= 5 && current != SYS_MODE_PREPARE_STANDBY ? SYS_MODE_UP_STANDBY
                                                                              : SYS_MODE_PREPARE_STANDBY);
        return;
    }

    if (pre) {
        if (current != SYS_MODE_DOWN && current != SYS_MODE_PREPARE && current != SYS_MODE_PREPARE_STANDBY &&
            mode != SYS_MODE_ATTACH && mode != SYS_MODE_NODEBUG) {
            EMU_SwitchSystemMode(SYS_MODE_DOWN);
            if (!(flags & kNoPauseAfterDown))
                EMU_WaitServices().sleepMs(kPauseAfterDownMs);
        }
        if (!(request & SYS_REQ_NO_COMMIT))
            SYS_CommitSystemConfig();
    }

    EMU_SwitchSystemMode(request);

    if (post) {
        if (SYS_State().cpu.StandByAllowed)
            CBF_SetEntryLocked(SYS_ModeKeywordTable(), "STANDBY", false);
        SYS_CommitSystemConfig();
        RecordAndShow(SYS_ModulesModeChange(mode, false));
        if (seam.modeSwitched)
            seam.modeSwitched(EMU_SystemMode());
    }
}

int SYS_CommitSystemConfig() {
    const std::uint32_t flags = EMU_InterfaceFlags();
    SYS_UpdateDebugPortKindCommands();
    DeriveRunTimeValues(flags);
    LockDiagOption(flags);
    if (SYS_PipelinedServer(flags))
        return CommitPipelined();
    if (flags & EMU_IF_GDB)
        return CommitGdb();
    if (flags & (kShortConfigBackEnds | EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE | kCadiMcdIris))
        return CommitShort();
    return 1;
}

int SYS_BuildConfigBlock(EmuMessage *message, int capacity, int *replyMode) {
    if (replyMode)
        *replyMode = SYS_CONFIG_BLOCK_MODE;
    if (!message || capacity < SYS_CONFIG_BLOCK_SIZE)
        return 0;
    const SysState &state = SYS_State();
    message->SetU32(16, 0);
    message->SetU32(20, 0);
    std::uint8_t *p = message->Payload();
    const std::uint16_t cpu = state.cpuSelection.selectedIndex;
    p[0] = static_cast<std::uint8_t>(cpu);
    p[1] = static_cast<std::uint8_t>(cpu >> 8);
    p[2] = static_cast<std::uint8_t>(state.options.MemAccess);
    PutU32(p + 3, 0);
    p[7] = 0;
    PutU32(p + 8, static_cast<std::uint32_t>(state.jtagScan.JtagClockHz));
    p[12] = state.options.Endianness;
    p[13] = static_cast<std::uint8_t>(cpu);
    p[14] = g_apply.seam.cableVariant ? g_apply.seam.cableVariant() : 0;
    // A selection just switched off is told as 255, so that the module drops its multiplexer.
    const std::uint8_t tracePort = state.options.TracePortEna;
    p[15] = tracePort == 0 && state.commit.tracePortChange == 128 ? 255 : tracePort;
    PutU16(p + 16, 5);
    p[18] = 0;

    const JtagChainEntry &chain = state.jtag.chain[CurrentCoreIndex()];
    PutU32(p + 20, static_cast<std::uint32_t>(chain.IRPRE + chain.fixedIRPRE));
    PutU32(p + 24, static_cast<std::uint32_t>(chain.IRPOST + chain.fixedIRPOST));
    PutU32(p + 28, static_cast<std::uint32_t>(chain.DRPRE + chain.fixedDRPRE));
    PutU32(p + 32, static_cast<std::uint32_t>(chain.DRPOST + chain.fixedDRPOST));
    p[36] = state.jtag.TriState;
    p[37] = static_cast<std::uint8_t>(state.jtag.TAPState);
    p[38] = static_cast<std::uint8_t>(state.jtag.TCKLevel);
    p[39] = state.jtag.Slave;
    p[40] = 1;
    p[41] = 1;
    p[42] = state.options.nios.CFGCLK;
    p[43] = state.options.nios.DBGALL;
    PutU32(p + 44, static_cast<std::uint32_t>(state.jtag.InstanceNR));
    p[48] = state.options.nios.LocalRESet;
    PutU32(p + 52, state.options.nios.QUARTUS);
    PutU32(p + 56, static_cast<std::uint32_t>(state.jtag.CPUID));
    PutU32(p + 60, static_cast<std::uint32_t>(state.jtag.JtagUartNR));
    const JtagUartSync &sync = state.jtag.JtagUartSYNC;
    PutU32(p + 64, sync.bitCount);
    PutU32(p + 68, sync.value);
    for (std::size_t i = 0; i < sync.mask.size(); ++i)
        PutU32(p + 72 + 4 * i, sync.mask[i]);
    return SYS_CONFIG_BLOCK_SIZE;
}

void SYS_SendSystemOptions() {
    if (!SYS_PipelinedServer(EMU_InterfaceFlags()))
        return;
    const SysState &state = SYS_State();
    const SysApplySeam &seam = g_apply.seam;
    const std::uint8_t running = state.timing.pollingRunning;
    const std::uint8_t stopped = state.timing.pollingStopped;
    int poll = 0;
    if (running == SYS_POLL_FAST)
        poll = 1;
    else if (running == SYS_POLL_CONTINUOUS)
        poll = 2;
    else if (running == SYS_POLL_DEFAULT && seam.runningPollRequest)
        poll = seam.runningPollRequest();

    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = kSystemOptionsCode;
    message->bytes[EMU_MSG_SUBCODE] = 0;
    std::uint8_t *b = message->bytes;
    b[28] = seam.trBusOut;
    b[29] = seam.trBusSet;
    b[30] = 0;
    b[31] = static_cast<std::uint8_t>(poll);
    b[32] = seam.trBusOutGo;
    b[33] = running == SYS_POLL_OFF;
    b[34] = running == SYS_POLL_SLOW;
    b[35] = 0;
    b[36] = stopped == SYS_POLL_DEFAULT;
    b[37] = stopped == SYS_POLL_DEFAULT || stopped == SYS_POLL_SIGNALS;
    b[38] = state.commit.optionRequestMask != 0;
    const int status = EMU_MsgTransact(message, SYS_SYSTEM_OPTIONS_MODE, SYS_SYSTEM_OPTIONS_MODE);
    // 51: the module has no options to take, which is no failure.
    if (status != 1 && status != 51) {
        EMU_SetError(status);
        EMU_RaiseDeviceError();
    }
}

void SYS_SetSystemOptionBits(std::uint32_t mask, bool on) {
    std::uint32_t &bits = SYS_State().commit.optionRequestMask;
    bits = on ? bits | mask : bits & ~mask;
    SYS_SendSystemOptions();
}

void SYS_ApplyConfigChange(int) {
    SysCommitState &commit = SYS_State().commit;
    commit.configChanging = true;
    ConfigChange change;
    CBF_CallWithErrorTrap(RunConfigChangeSteps, &change);
    if (change.locked) {
        if (const SysApplyLock &lock = SYS_GetApplyLock(); lock.release)
            lock.release();
    }
    if (change.suspended)
        SYS_ModulesSuspendApply(false);
    commit.configChanging = false;
}

int SYS_BindTargetSystemComponents(bool attach, std::uint32_t changeFlags, std::uint32_t extra) {
    if (!attach && (extra & 0x40))
        return 1;
    SYS_NotifyTargetSystemBinding(attach, changeFlags, extra);
    return 1;
}

void SYS_NotifyTargetSystemBinding(bool attach, std::uint32_t changeFlags, std::uint32_t extra) {
    RecordAndShow(SYS_ModulesTargetSystemBinding(attach, changeFlags, extra));
}

int SYS_PublishCoreSelection(int, int) {
    return 1;
}

std::int32_t SYS_CheckBreakpointConfig() {
    return 0;
}

void SYS_GdbMonitorDiag(int, int) {}

void SYS_ResetApplyModule() {
    g_apply = ApplyModuleState{};
}

QVX_REGISTER_RESET(SYS_ResetApplyModule, QVX_RESET_SUBSYSTEM)
