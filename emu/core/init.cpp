#include "emu/core/init.h"
#include "emu/core/layers.h"
#include "hll/context.h"

#include <cstring>
#include <string>

#include "cmd/cmdtable.h"
#include "cmd/device.h"
#include "cmd/execute.h"
#include "emu/connmode.h"
#include "emu/core/corestate.h"
#include "emu/core/events.h"
#include "emu/core/notify.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/core/runstate.h"
#include "emu/core/start.h"
#include "emu/core/sysmode.h"
#include "emu/log.h"
#include "emu/message.h"
#include "emu/runcontrol.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/targetmemory.h"
#include "emu/transport.h"
#include "host/file/fsops.h"
#include "host/file/path.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "trace/list/track.h"

namespace {

// The module scan's device mask when the module bus reported no device at all.
inline constexpr std::uint32_t kNoDeviceMask = 0x1000001;
// After-command keep-alive: every 11th call, and then no more often than this.
inline constexpr unsigned kKeepAliveCalls = 11;
inline constexpr std::uint32_t kKeepAliveIntervalMs = 500;
// A step hook waiting for its result asks for a window update this often.
inline constexpr std::uint32_t kStepHookUpdateMs = 1000;
// The shared box link's length request.
inline constexpr int kKeepAliveLength = 20;

const char *const kFirmwareUpdateCommands[] = {
    "CD.RUN ~~/demo/etc/firmware/icd_firmwareupdate.kph",
    "CD.RUN ~~/demo/etc/hardware/icd_firmwareupdate.kph",
};

// Boot errors 1 to 16: the part of the box that did not come up.
const char *const kBootErrorNames[] = {
    "PCIe link down",
    "PCIe switch port 1 failed",
    "PCIe switch port 2 failed",
    "PCIe switch port 3 failed",
    "PCIe switch configuration failed",
    "management FPGA not configured",
    "management FPGA clock not locked",
    "management FPGA reference clock missing",
    "management FPGA version mismatch",
    "trace module power-up failed",
    "trace module clock not locked",
    "probe module power-up failed",
    "probe module clock not locked",
    "sub-controller not responding",
    "power supply out of range",
    "temperature sensor failed",
};

struct InitState {
    int phase = 0;
    char *errorText = nullptr;
    std::size_t errorTextSize = 0;
    bool noDebugger = false;
    EmuListingWidths widths;
    EmuBusAccess bus[EMU_BUS_KINDS];
    EmuHookServices services;
    unsigned afterCommandCalls = 0;
    bool keepAliveTimed = false;
    std::uint32_t lastKeepAliveMs = 0;
    std::uint32_t lastStepHookUpdateMs = 0;
    bool lastStepHookUpdateSet = false;
    // The stop a step hook waited for has been processed (until the core runs again).
    bool stopProcessed = false;
};
InitState g_init;

bool ErrorTextWritten() {
    return g_init.errorText && g_init.errorTextSize && g_init.errorText[0] != 0;
}

// Groups the chosen back end cannot serve are locked in every table of the root command table;
// the group tables themselves arrive with their subsystems.
void LockGroup(const char *key, bool locked) {
    for (CBF_entry *entry = CBF_RootCommandTable(); entry && (entry->type & 0x1F) != CBF_TYPEEND; ++entry)
        if ((entry->type & 0x1F) == CBF_TYPEINCLUDE && entry->next)
            CBF_SetEntryLocked(CBF_TableOf(entry->next), key, locked);
}

void LockCommandsByBackEnd() {
    const std::uint32_t flags = EMU_InterfaceFlags();
    LockGroup("LOADRBF", (flags & EMU_IF_PIPELINED_GROUP) == 0);
    LockGroup("GDB", (flags & EMU_IF_GDB) == 0);
    LockGroup("VE", (flags & EMU_IF_NO_HARDWARE) != 0);
}

bool AddressesCarrySpaceIds() {
    return (SYS_ConfigSeam().spaceIdSetting & 0x1F) != 0;
}

// Recorded and shown; the turn goes on.
void ApplyPending(int (*work)()) {
    if (!work)
        return;
    const int status = work();
    if (status != 1) {
        EMU_SetError(status);
        EMU_RaiseDeviceError();
    }
}

int BusReadInfoZero(int, std::uint32_t, std::uint8_t *buffer, int length) {
    if (buffer && length > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(length));
    return 1;
}

bool FileExists(const char *path) {
    const int attributes = FILE_GetInfo(path, 0);
    return attributes >= 0 && (attributes & 1) == 0;
}

// The command for a box whose module bus reported nothing: the firmware update when one of its
// scripts is there, else the hardware listing.
void ProposeFirmwareUpdate() {
    CBF_EditText() = "VERSION.HARDWARE";
    for (const char *command : kFirmwareUpdateCommands) {
        char path[FILE_PATH_BUFFER];
        const char *script = command + std::strlen("CD.RUN ");
        if (FILE_ExpandPath(path, script) == nullptr && FileExists(path)) {
            CBF_EditText() = command;
            break;
        }
    }
    CBF_EditCursor() = static_cast<int>(
        std::strlen(CBF_GetCurrentDevice() ? CBF_GetCurrentDevice()->prompt : "") + CBF_EditText().size());
}

// The stop a script step hook waited for: the layers' stop processing, the core context, then the
// script event of the stop.
void ProcessStop(const EmuHookServices &services) {
    if (services.runStopProcessing)
        services.runStopProcessing();
    EMU_RefreshCoreContext(0);
    if (EMU_ConnectionUp(EMU_SystemMode()))
        EMU_FireStopEvent(services.stopAddress ? services.stopAddress() : 0);
}

bool StartCheck(char *message, std::size_t size) {
    return EMU_Init(message, size) == 1;
}

void TurnEnd(int restore) {
    EMU_AfterCommand(restore != 0);
}

} // namespace

EmuHookServices &EMU_HookServices() {
    return g_init.services;
}

const char *EMU_BootErrorName(int number) {
    if (number < 1 || number > 16)
        return nullptr;
    return kBootErrorNames[number - 1];
}

void EMU_RegisterBusAccess(int kind, const EmuBusAccess &access) {
    if (kind >= 0 && kind < EMU_BUS_KINDS)
        g_init.bus[kind] = access;
}

EmuBusAccess EMU_BusAccess(int kind) {
    if (kind < 0 || kind >= EMU_BUS_KINDS)
        return {};
    return g_init.bus[kind];
}

EmuListingWidths EMU_ListingColumnWidths() {
    return g_init.widths;
}

int EMU_InitPhase() {
    return g_init.phase;
}

int EMU_Init(char *errorText, std::size_t errorTextSize) {
    EMU_SetCpuFamilyNios();
    EMU_UpdateMainTitle();
    g_init.noDebugger = EMU_ConnectionState().noDebugger;
    CBF_DebuggerDevice()->noDebugger = g_init.noDebugger;
    if (g_init.noDebugger)
        return 1;

    g_init.errorText = errorText;
    g_init.errorTextSize = errorTextSize;
    if (errorText && errorTextSize)
        errorText[0] = 0;
    EMU_SetStartErrorBuffer(errorText, errorTextSize);
    EMU_SelectCore();

    g_init.phase = 1;
    EMU_StartLayers();
    g_init.phase = 2;
    if (const auto initialise = g_init.services.initModuleInterfaces; initialise && !initialise()) {
        if (!ErrorTextWritten())
            EMU_StartErrorText("module interfaces failed to initialise");
        return 0;
    }

    g_init.phase = 3;
    // The cores' run states only: the mode and the settings of the run state stay.
    EmuRunState &run = EMU_Run();
    for (EmuCoreState &core : run.cores) {
        core.xrunning = 0;
        core.known = false;
        core.stateText = nullptr;
        core.textBuffer[0] = 0;
        core.runningConfirmed = false;
    }
    run.someCoreRunning = false;
    run.lastStoppedCore = -1;
    EMU_ResetCoreStates();

    EMU_InstallCallbacks();

    SYS_ConfigSeam().littleEndian = true;
    const std::uint32_t deviceMask = EMU_ModuleScanDeviceMask();
    CBF_DebuggerDevice()->debugPortMask = deviceMask == kNoDeviceMask ? 0 : ~deviceMask;

    g_init.widths = AddressesCarrySpaceIds() ? EmuListingWidths{19, 29} : EmuListingWidths{12, 22};
    LIST_TrackSeam().addressColumnWidth = g_init.widths.address;
    LIST_TrackSeam().symbolColumnWidth = g_init.widths.addressWithSymbol;

    SYS_ConfigSeam().hostBackEnd = false;
    SYS_ConfigSeam().hostBreakpointHandling = false;

    MmuMemorySeam &registers = MMU_TargetMemorySeam();
    registers.pcAccess = EMU_DEFAULT_PROGRAM_ACCESS;
    registers.pcAttribute = 0;
    registers.dataAccess = EMU_DEFAULT_DATA_ACCESS;
    registers.dataAttribute = 0;
    EMU_GlobalReset(1);

    if (ErrorTextWritten())
        return 0;

    EMU_LinkKeepAlive();
    LockCommandsByBackEnd();

    g_init.phase = 4;
    if (errorText && errorTextSize)
        errorText[0] = 0;
    return 1;
}

void EMU_Exit() {
    if (g_init.noDebugger)
        return;
    g_init.phase = 5;
    EMU_ApplyRefreshResult();
    if (EMU_SystemMode() != EMU_MODE_NODEBUG)
        SYS_CallModules(SYS_MODULE_DOWN);
    g_init.phase = 6;
    EMU_ExitLayers();
    g_init.phase = 7;
}

void EMU_AfterCommand(bool restore) {
    const EmuHookServices &services = g_init.services;
    if (restore) {
        if (services.restoreSelections)
            services.restoreSelections();
        HLL_ContextUndoNesting();
    }

    EmuRunState &run = EMU_Run();
    const bool stepHook = services.stepHookActive && services.stepHookActive();
    if (!stepHook || EMU_CurrentCoreState().xrunning != 0)
        g_init.stopProcessed = false;
    if (stepHook && EMU_SystemMode() != EMU_MODE_STANDBY) {
        if (EMU_CurrentCoreState().xrunning == 0) {
            // Once per stop: every later command would otherwise run the stop actions again.
            if (!g_init.stopProcessed) {
                g_init.stopProcessed = true;
                ProcessStop(services);
            }
        } else if (const std::uint32_t now = EMU_TimeNowMs();
                   !g_init.lastStepHookUpdateSet || now - g_init.lastStepHookUpdateMs >= kStepHookUpdateMs) {
            g_init.lastStepHookUpdateSet = true;
            g_init.lastStepHookUpdateMs = now;
            run.windowUpdate = true;
        }
    }

    EMU_RunLayerPeriodicServices();

    // A script runs this after every line: the clock is read only on the calls that need it.
    if (++g_init.afterCommandCalls % kKeepAliveCalls == 0) {
        if (const std::uint32_t now = EMU_TimeNowMs();
            !g_init.keepAliveTimed || now - g_init.lastKeepAliveMs >= kKeepAliveIntervalMs) {
            g_init.keepAliveTimed = true;
            g_init.lastKeepAliveMs = now;
            EMU_LinkKeepAlive();
            if (services.timeBaseService)
                services.timeBaseService();
        }
    }

    EMU_PowerStateChanged();
}

void EMU_PerTurn() {
    EMU_PeriodicStatePoll();
    EMU_RunIndicatorUpdate();
    const EmuHookServices &services = g_init.services;
    if (services.stepHookActive && services.stepHookActive())
        EMU_Run().windowUpdate = true;
    ApplyPending(services.applyModulePending);
    ApplyPending(services.syncSharedResources);
    ApplyPending(services.releaseClientLock);
}

int EMU_DeviceEventHook(int kind) {
    const EmuHookServices &services = g_init.services;
    switch (kind) {
    case 0:
        EMU_ApplyRefreshResult();
        return 1;
    case 1:
        return 1;
    case -2:
    case -3:
        if (services.listHardware)
            services.listHardware(kind == -2);
        return 0;
    case -4:
    case -7:
        if (services.listSoftware)
            services.listSoftware(kind == -7);
        return 0;
    case -5:
    case -6:
    case -11:
        EMU_ApplyRefreshResult();
        return 0;
    case -8:
        EMU_UpdateTitleAndClients();
        return 0;
    case -9:
    case -10:
    case -12:
        if (const auto stop = MMU_TargetMemorySeam().refreshStop)
            stop();
        return 0;
    default:
        return 0;
    }
}

void EMU_SelectCore() {
    CBF_SelectCommandLine(CBF_DebuggerDevice());
}

void EMU_SystemStart() {
    EMU_SetSystemMode(EMU_MODE_DOWN);
    EmuRunState &run = EMU_Run();
    run.runModeStopPending = false;
    EMU_ClearStopConditionState();
    run.targetPower = true;

    if (const auto bootErrors = g_init.services.bootErrors) {
        const int *errors = bootErrors();
        if (errors && *errors) {
            for (const int *e = errors; *e; ++e) {
                if (const char *name = EMU_BootErrorName(*e))
                    EMU_LogPrintf("fcc.qvx boot error : %s", name);
                else
                    EMU_LogPrintf("fcc.qvx boot error : %d", *e);
            }
            HOST_WarningPrintf("%s", "fcc.qvx had boot errors, see area window.");
        }
    }

    EMU_EvaluateModuleScan();
    EMU_MsgCreateRing(EMU_ModuleBusControllerFound() ? 6 : 1);
    // A bus without any device calls for a firmware update, but only where a debug box was
    // chosen: the back ends without debug hardware have no bus to report.
    const int connection = EMU_ConnectionState().mode;
    if (EMU_ModuleScanDeviceMask() == kNoDeviceMask && connection != 0 &&
        !(EMU_InterfaceFlagsOfMode(connection, false) & EMU_IF_NO_DEBUG_HARDWARE))
        ProposeFirmwareUpdate();
}

void EMU_InstallCallbacks() {
    EmuBusAccess info;
    info.read = BusReadInfoZero;
    EMU_RegisterBusAccess(11, info);
}

void EMU_CommitConfigAllCores(int) {
    EMU_Run().currentCore = 0;
    if (EMU_InterfaceFlags() & (EMU_IF_GDB | EMU_IF_QNX))
        return;
    if (const auto commit = SYS_ConfigSeam().commitSystemConfig)
        commit();
}

void EMU_LinkKeepAlive() {
    if (EMU_LinkKind() == 2 && g_init.services.sendLengthRequest)
        g_init.services.sendLengthRequest(kKeepAliveLength);
}

void EMU_BenchmarkAfterStop() {}

void EMU_InstallDebuggerDevice() {
    DeviceDescriptor *device = CBF_DebuggerDevice();
    device->helpPrefix = "emu:";
    device->title = "Debugger";
    device->stateLineAnchor = "@(=)_emu_stateline";
    device->startCheck = StartCheck;
    device->perTurn = EMU_PerTurn;
    device->turnEnd = TurnEnd;
    device->shutdown = EMU_Exit;
    device->deviceEvent = EMU_DeviceEventHook;
    device->select = EMU_SelectCore;
}

int EMU_TestModeDiagHandler(int code, int argument, int, std::int64_t) {
    if (code != EMU_DIAG_TEST_SWITCH_MODE)
        return code;
    EMU_SwitchSystemMode(static_cast<std::uint32_t>(argument));
    return 0;
}

namespace {
void ResetInit() {
    g_init = InitState{};
}
} // namespace
QVX_REGISTER_RESET(ResetInit, QVX_RESET_SUBSYSTEM)
