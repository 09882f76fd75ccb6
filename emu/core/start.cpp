// The debugger start after the boot of the debug hardware: the interface mode, the debug-cable
// adapter and cable and whether they fit the module, the boot of the module's firmware, the version
// match and the Refresh thread. An incompatibility leaves the debugger disabled behind the guard
// transport with its message, so that the hardware listing and the host functions stay available.
#include "emu/core/start.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "emu/connmode.h"
#include "emu/core/corestate.h"
#include "emu/core/init.h"
#include "emu/core/poll.h"
#include "emu/debughardware.h"
#include "emu/hbx/config.h"
#include "emu/log.h"
#include "emu/message.h"
#include "emu/runcontrol.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "host/messages.h"
#include "host/version/version.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/dbgfuncs.h"
#include "win/input/area.h"
#include "win/passes.h"

namespace {

// Host-side back ends take memory transfers of at most 4,096 bytes.
constexpr std::uint32_t kHostSideBackEnds = 0xF492204;
constexpr std::uint32_t kHostSideTransferLimit = 4096;
constexpr std::uint32_t kControllerFlags = 0x800060;
constexpr int kExtensionCode = 125;
constexpr int kHeadIdCode = 123;
constexpr int kMessageExtent = 28;

struct StartModule {
    EmuStartState state;
    EmuStartServices services;
    bool subControllerUp = false;
};
StartModule g_start;
// What the composition root registered; a reset returns to it.
EmuStartServices g_wiring;

void ResetStart() {
    g_start = StartModule{};
    g_start.services = g_wiring;
}

void LockEntry(const char *name, bool locked) {
    if (CBF_entry *table = EMU_DebuggerCommandTable())
        CBF_SetEntryLocked(table, name, locked);
}

bool ModuleNew() {
    const EmuStartServices &s = g_start.services;
    return !s.moduleNewToInstance || s.moduleNewToInstance();
}

std::string ProgramVersion() {
    return VER_VersionText(&QVXVER_Version);
}

EmuMessage *NewMessage(int code, int subCode) {
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = static_cast<std::uint8_t>(code);
    message->bytes[EMU_MSG_SUBCODE] = static_cast<std::uint8_t>(subCode);
    return message;
}

// The extension controller of a known adapter: its firmware text, its reset and its start.
void PrepareCableExtension() {
    EmuMessage *message = NewMessage(kExtensionCode, 0);
    message->SetU16(16, 1);
    message->SetU16(18, 256);
    message->Payload()[0] = 4;
    EMU_MsgSendToController(message, 399);
    if (EMU_MsgWaitReply(message) == 1 && message->Payload()[0] == 37) {
        const char *text = reinterpret_cast<const char *>(message->Payload() + 1);
        g_start.state.adapterFirmware.assign(text, strnlen(text, 252));
    } else {
        HOST_ShowWarningMessage("Failed to read Debug Cable Extension controller version");
    }
    EMU_MsgComplete(message);
    SYS_ConfigSeam().isolationFirmware = g_start.state.adapterFirmware;
    if (ModuleNew())
        EMU_ResetCableExtension();
    message = NewMessage(kExtensionCode, 1);
    message->bytes[16] = 1;
    EMU_MsgSendToController(message, EMU_MSG_HEADER);
    EMU_MsgComplete(message);
}

// Step of the start that identifies the adapter; false when an adapter sits on a module that
// cannot take one (the debugger is then disabled).
bool IdentifyAdapter() {
    EmuStartState &st = g_start.state;
    EmuAdapterIdentity identity;
    if (!g_start.services.readAdapterIdentity || !g_start.services.readAdapterIdentity(&identity))
        return true;
    if (!identity.contentsValid)
        HOST_ShowWarningMessage("Unexpected EEPROM contents on Debug Cable Adapter");
    char text[128];
    std::snprintf(text, sizeof text, "%s_%d", identity.name.c_str(), identity.serial);
    st.adapterIdentification = text;
    SYS_ConfigSeam().isolationPcb = text;
    if (EMU_ModuleScan().generation == 0) {
        const std::string &backEnd = EMU_DebugHardwareSeam().interfaceName;
        HOST_ErrorPrintf("Galvanic Isolation Adapter can't be used with a \"%s\"",
                         backEnd.empty() ? "debug module" : backEnd.c_str());
        AREA_Print(0, "  You require a Velmor with USB 2, USB 3 or Ethernet.");
        AREA_Print(
            0, "  Your debug cable might work on this debug module without the Galvanic Isolation Adapter.");
        EMU_DisableDebugger(2);
        return false;
    }
    if (identity.name == "Quessel") {
        st.adapterKind = EMU_ADAPTER_QUESSEL;
    } else if (identity.name == "Quessar") {
        st.adapterKind = EMU_ADAPTER_QUESSAR;
    } else {
        st.adapterKind = EMU_ADAPTER_UNKNOWN;
        HOST_ShowWarningMessage(
            "Detected unknown Debug Cable Adapter, detecting the Debug Cable will likely fail");
        return true;
    }
    PrepareCableExtension();
    return true;
}

void IdentifyCable() {
    EmuStartState &st = g_start.state;
    const EmuModuleScan &scan = EMU_ModuleScan();
    EmuCableRecord record;
    if (g_start.services.readCableRecord && g_start.services.readCableRecord(&record)) {
        st.cable = record;
        // The cable as the ID.* and hardware.* script functions report it.
        EmuCableInfo &info = EMU_DebugHardwareSeam().cable;
        info.id = record.type == EMU_CABLE_NONE ? 0 : record.type;
        info.version = record.revision;
    }
    if (scan.generation >= 1) {
        const int design = st.fpgaDesign;
        if (design != 101 && design != 113 && design != 120) {
            st.fpgaDesign = 0;
            EMU_SetInterfaceMode(EMU_InterfaceFlags() & ~std::uint32_t{EMU_IF_MODULE_GEN1});
        }
    }
    if (scan.deviceKind == 41)
        st.cableName = "Pirrik";
    else if (scan.deviceKind == 43)
        st.cableName = "Brennic device";
    else if (st.cable.secondAreaOnly)
        st.cableName = "NexusAdapter";
    else
        st.cableName = "debug cable";
}

// The cable types an isolation adapter passes; "" when it does.
std::string IsolationAdapterCheck(std::uint16_t adapter, std::uint16_t cable) {
    static constexpr std::uint16_t kQuesselAccepts[] = {
        41,    2113,  2369,  2625,  2881,  3137,  3150,  3649,  4930,          13621,
        14390, 16720, 16721, 16725, 16760, 19792, 29288, 29304, EMU_CABLE_NONE};
    static constexpr std::uint16_t kQuesselKnownUnfit[] = {0,   40,  208,   209,   212,
                                                           216, 220, 28724, 28726, 28751};
    static constexpr std::uint16_t kQuessarAccepts[] = {16720, 16721, 16760};
    auto in = [cable](const auto &list) {
        for (std::uint16_t type : list)
            if (type == cable)
                return true;
        return false;
    };
    const char *message = "Unsupported combination of isolation adapter and debug cable";
    if (adapter == EMU_ADAPTER_QUESSEL) {
        if (in(kQuesselAccepts))
            return "";
        return std::string(message) + (in(kQuesselKnownUnfit) ? "" : "; contact Arnholm support for details");
    }
    return in(kQuessarAccepts) ? "" : message;
}

// The isolation adapter's checks of the cable; false when the debugger was disabled.
bool CheckIsolationAdapter() {
    const EmuStartState &st = g_start.state;
    if (st.adapterKind != EMU_ADAPTER_QUESSEL && st.adapterKind != EMU_ADAPTER_QUESSAR)
        return true;
    const std::string refused = IsolationAdapterCheck(st.adapterKind, st.cable.type);
    if (!refused.empty()) {
        HOST_ErrorPrintf("%s", refused.c_str());
        EMU_DisableDebugger(2);
        return false;
    }
    if (st.cable.revision > 6 && st.adapterFirmware == "Quessel driver revision 0.1.0") {
        HOST_ErrorPrintf(
            "Galvanic isolation adapter firmware is too old for this cable. Please contact Arnholm support.");
        EMU_DisableDebugger(1);
        return false;
    }
    return true;
}

bool NameInList(const char *list, const char *name) {
    const std::size_t length = std::strlen(name);
    for (const char *p = list; *p;) {
        const char *end = std::strchr(p, ',');
        const std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (n == length && strncasecmp(p, name, n) == 0)
            return true;
        p += n + (end ? 1 : 0);
    }
    return false;
}

void CheckCableFitsModule() {
    const EmuStartState &st = g_start.state;
    if (!(EMU_InterfaceFlags() & EMU_IF_PIPELINED_GROUP))
        return;
    if (st.cable.type == EMU_CABLE_NONE) {
        if (EMU_ModuleScan().emulationMemory)
            EMU_SetInterfaceMode(EMU_IF_EMULATION_MEMORY | EMU_IF_EMULATION_ONLY);
        return;
    }
    char text[512];
    if (EMU_CableCompatibility(text, sizeof text) == 0)
        return;
    HOST_ErrorPrintf("%s %s", text, "(No debug driver has been loaded)");
    CBF_ExecuteCommandLine("VERSION.HARDWARE");
    EMU_DisableDebugger(1);
}

bool ThreeBlankBytesAtHeads() {
    std::uint8_t bytes[3] = {};
    const auto read = g_start.services.readCableMemory;
    return read && read(0xA0000, bytes, 3) == 1 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF;
}

void MatchDriverVersion() {
    const int status = EMU_VerifyPackageTreeVersion();
    if (status != 1) {
        EMU_LogPrintf("Internal error (EMU_VerifyPackageTreeVersion, %d)", status);
        EMU_SetError(102);
        return;
    }
    const QvxVersionRecord &driver = EMU_DriverVersionRecord();
    // Without a component name the match names the driver by the kind of link.
    std::string file(driver.Project, strnlen(driver.Project, sizeof driver.Project));
    if (!file.empty())
        file += EMU_ConnectionState().mciLibraryInProcess ? ".dll" : ".qvx";
    if (EMU_MatchVersions(&QVXVER_Version, &driver, file.c_str()) != 1) {
        EMU_SetError(102);
        EMU_RaiseDeviceError();
    }
}

} // namespace

void EMU_RegisterStartServices(const EmuStartServices &services) {
    g_wiring = services;
    g_start.services = services;
}

EmuStartServices &EMU_StartServices() {
    return g_start.services;
}

const EmuStartState &EMU_StartState() {
    return g_start.state;
}

bool EMU_StartDebugger(int flags) {
    EmuStartState &st = g_start.state;
    const EmuStartServices &services = g_start.services;
    const HbxConfig &hbx = HBX_Config();
    if (hbx.debug)
        EMU_SetLinkTimeout(0);
    EMU_Run().lastPollMs = EMU_TimeNowMs();
    // The network link test waits for the end of the start; only network links offer it.
    LockEntry("IFCONFIG", true);
    struct UnlockLinkTest {
        bool network;
        ~UnlockLinkTest() {
            if (network)
                LockEntry("IFCONFIG", false);
        }
    } unlockLinkTest{hbx.ethernetMode != 0};
    st = EmuStartState{};
    g_start.subControllerUp = false;
    SYS_ConfigSeam().isolationPcb.clear();
    SYS_ConfigSeam().isolationFirmware.clear();
    EMU_DebugHardwareSeam().cable.id = 0;
    EMU_DebugHardwareSeam().cable.version = 0;
    LockEntry("SYS", false);
    // The system start of the run control: mode Down, the module scan evaluated and the message
    // ring made for it, before anything here reads them.
    EMU_SystemStart();

    const EmuModuleScan &scan = EMU_ModuleScan();
    const bool emulationMemory = scan.emulationMemory;
    // A start step like the host's own: on the status line, not in the message area.
    WIN_ShowProgress(0, "Starting up debugger...");

    EMU_SelectInterfaceMode(EMU_ConnectionState().mode, emulationMemory);
    const std::uint32_t remembered = EMU_InterfaceFlags();
    // A shared link to a box matters only for a back end that uses the box's debug hardware: the
    // viewer and the simulator on a network link have no module bus to find.
    const bool sharedLink = EMU_LinkKind() == 2 && !(remembered & EMU_IF_NO_DEBUG_HARDWARE);
    if (sharedLink) {
        if (EMU_ConnectionState().noDebugger) {
            EMU_SetInterfaceMode(EMU_IF_NO_DEBUGGER);
        } else if (!EMU_ModuleBusControllerFound()) {
            HOST_ErrorPrintf("Passive DEBUG interface not supported by this software.");
            if (scan.deviceMask != EMU_SCAN_NO_DEVICE)
                AREA_Print(0, "  Please contact Arnholm support for details.");
            EMU_DisableDebugger(1);
        } else {
            EMU_SetInterfaceMode(EMU_IF_PIPELINED | (emulationMemory ? EMU_IF_EMULATION_MEMORY : 0u) |
                                 (scan.generation >= 1 ? EMU_IF_MODULE_GEN1 : 0u));
        }
    }
    if (hbx.linkActive && EMU_ModuleBusControllerFound() &&
        !(EMU_ModuleAddress(scan.busControllerPosition) & 0x8000))
        st.warpPossible = true;

    if (!(EMU_InterfaceFlags() & EMU_IF_NO_DEBUG_HARDWARE)) {
        if ((EMU_InterfaceFlags() & EMU_IF_PIPELINED_GROUP) && ModuleNew()) {
            if (services.bringUpSubController && !services.bringUpSubController())
                return false;
            g_start.subControllerUp = true;
            st.fpgaDesign = services.queryDesign ? services.queryDesign() : 0;
        }
        const bool adapterFits = (EMU_InterfaceFlags() & EMU_IF_EMULATION_ONLY) || IdentifyAdapter();
        if (adapterFits)
            IdentifyCable();
    }

    if (CheckIsolationAdapter())
        CheckCableFitsModule();

    if (EMU_LinkKind() != 1)
        LockEntry("EXTEND", true);
    if (SYS_ConfigSeam().initCpuSettings)
        SYS_ConfigSeam().initCpuSettings(flags);
    // A disabled debugger keeps the flags its guard was installed with.
    if (sharedLink && !EMU_GuardActive())
        EMU_SetInterfaceMode(remembered);
    if (EMU_GuardActive())
        return true;

    const bool alreadyInitialised = services.moduleAlreadyInitialised && services.moduleAlreadyInitialised();
    if (!alreadyInitialised && services.bootDebugModule && !services.bootDebugModule())
        return false;
    const std::uint32_t mode = EMU_InterfaceFlags();
    st.moduleFirmwareRunning = !(mode & EMU_IF_NO_DEBUG_HARDWARE);
    if ((mode & EMU_IF_MCI) && services.syncControllerFile)
        services.syncControllerFile();

    if ((mode & EMU_IF_PIPELINED_GROUP) && st.moduleFirmwareRunning) {
        if (!EMU_ReadCableHeadIds()) {
            CBF_ExecuteCommandLine("VERSION.HARDWARE");
            if (!ThreeBlankBytesAtHeads() && !SYS_ConfigSeam().allowUnidentifiedCableHeads)
                EMU_DisableDebugger(2);
        }
        if (!(flags & 2)) {
            if (services.checkCableTermination)
                services.checkCableTermination();
            if (services.checkPendingUpgrade)
                services.checkPendingUpgrade();
        }
    }

    if (!EMU_GuardActive() &&
        ((mode & EMU_IF_MCI) || ((mode & EMU_IF_PIPELINED) && st.moduleFirmwareRunning)))
        MatchDriverVersion();

    const bool fastResponse = services.fastResponse && services.fastResponse();
    if ((mode & EMU_IF_PIPELINED_GROUP) && !(mode & EMU_IF_NO_PIPELINING) && !fastResponse &&
        !EMU_ConnectionState().mciLibraryInProcess) {
        EMU_SetRefreshThreadEnabled(true);
        EMU_RefreshThreadRestart();
    }

    if (services.initSharedResourceClient) {
        const int status = services.initSharedResourceClient();
        if (status != 1) {
            EMU_SetError(status);
            EMU_RaiseDeviceError();
        }
    }
    if ((mode & EMU_IF_PIPELINED_GROUP) && services.setTracePositionNumber)
        services.setTracePositionNumber(scan.tracePositionNumber);
    if (mode & kHostSideBackEnds)
        st.transferLimit = kHostSideTransferLimit;
    return true;
}

int EMU_MsgSendToController(EmuMessage *message, int totalLength) {
    const std::uint32_t flags = EMU_InterfaceFlags();
    const bool sharedLink = EMU_LinkKind() == 2;
    const EmuModuleScan &scan = EMU_ModuleScan();
    int status;
    if (!(flags & EMU_IF_PIPELINED_GROUP) ||
        (g_start.subControllerUp && !g_start.state.moduleFirmwareRunning)) {
        message->bytes[EMU_MSG_EXTENT] = kMessageExtent;
        message->bytes[EMU_MSG_STATUS] = 0;
        const EmuLinkServices &link = EMU_LinkServices();
        EmuTransportFn send = nullptr;
        if (sharedLink && g_start.state.moduleFirmwareRunning)
            send = EMU_TransportPipelined;
        else if ((flags & kControllerFlags) ||
                 (sharedLink && scan.controllerPosition >= 0 && scan.busControllerPosition >= 0))
            send = link.sendControllerMessage;
        else if ((flags & EMU_IF_EMULATION_ONLY) || (sharedLink && scan.emulationMemory))
            send = link.sendCoreMessage;
        if (send && totalLength >= 0 && totalLength <= EMU_MSG_TOTAL_MAX)
            EMU_MsgCheckReply(message, send(message, totalLength));
        else
            message->bytes[EMU_MSG_STATUS] = 255;
        status = message->Status();
    } else {
        status = EMU_MsgSend(message, totalLength, kMessageExtent);
    }
    // 0: the reply is still to come; its completion records it.
    if (status != 0)
        EMU_SetError(status);
    return status;
}

int EMU_ResetCableExtension() {
    EmuMessage *message = NewMessage(kExtensionCode, 0);
    message->SetU16(16, 2);
    message->SetU16(18, 0);
    message->SetU16(EMU_MSG_PAYLOAD, 0xFF02);
    EMU_MsgSendToController(message, EMU_MSG_HEADER + 2);
    return EMU_MsgComplete(message);
}

int EMU_ReadCableHeadIds() {
    const std::uint16_t type = g_start.state.cable.type;
    if (!(EMU_InterfaceFlags() & EMU_IF_PIPELINED_GROUP) ||
        (type != 43 && type != 209 && type != 210 && type != 212 && type != 216 && type != 220))
        return true;
    EmuMessage *message = NewMessage(kHeadIdCode, 1);
    EMU_MsgSend(message, 16, 16);
    const int status = EMU_MsgWaitReply(message);
    std::uint8_t reply[65] = {};
    const bool complete = status == 1 && message->ReplyLength() >= sizeof reply;
    if (complete)
        std::memcpy(reply, message->Payload(), sizeof reply);
    EMU_MsgComplete(message);
    if (!complete) {
        HOST_ShowErrorMessage("Failed to read IDs of debug tolvane cables. Please update QUORVEX");
        return false;
    }
    if (reply[64] == 0)
        return false;
    std::uint32_t kinds[7], revisions[7];
    bool unknownHead = false, anyHead = false;
    int main = -1;
    for (int i = 0; i < 7; ++i) {
        std::memcpy(&kinds[i], reply + 8 * i, 4);
        std::memcpy(&revisions[i], reply + 8 * i + 4, 4);
        unknownHead = unknownHead || kinds[i] == 255;
        anyHead = anyHead || kinds[i] != 0;
        const std::uint32_t k = kinds[i];
        if (main < 0 && k != 0 && k != 7 && k != 8 && k != 39 && k != 255)
            main = i;
    }
    auto refuse = [](const char *text) {
        HOST_ShowErrorMessage(text);
        return false;
    };
    if (type == 43) {
        const std::uint32_t head = main >= 0 ? kinds[main] : (unknownHead ? 255 : 0);
        if (head == 35 && revisions[main] < 4)
            HOST_ShowWarningMessage("Warning: This Brennic still has a pre-production daughter card");
        if (head == 35 || head == 36 || head == 37)
            return true;
        return refuse(head == 255 ? "Unknown daughter card at Brennic device. Please update QUORVEX"
                                  : "Please, plug Brennic daughter card & restart");
    }
    if (type == 209 || type == 210 || type == 212)
        return true;
    if (!anyHead)
        return refuse("No tolvane cable found for debugging. Please plug one & restart.");
    if (unknownHead)
        return refuse("Unknown tolvane cable detected. Please update QUORVEX");
    return true;
}

bool EMU_CableTypeKnown() {
    const EmuCableRecord &cable = g_start.state.cable;
    return cable.type != EMU_CABLE_NONE && cable.description != nullptr;
}

int EMU_CableCompatibility(char *text, std::size_t size) {
    const EmuStartState &st = g_start.state;
    const EmuCableDescription *description = st.cable.description;
    char local[8];
    if (!text || size == 0) {
        text = local;
        size = sizeof local;
    }
    if (!EMU_CableTypeKnown()) {
        std::snprintf(text, size,
                      "Plugged %s is not known by this version of QUORVEX (%.128s). Please update QUORVEX.",
                      st.cableName.c_str(), ProgramVersion().c_str());
        return 3;
    }
    if (!(description->knownVariants & (1u << (st.cable.variant & 0xF)))) {
        std::snprintf(
            text, size,
            "Plugged variant of \"%s\" (0x%X) is not known by this version of QUORVEX (%.128s). Please "
            "update QUORVEX.",
            description->name, st.cable.variant, ProgramVersion().c_str());
        return 1;
    }
    if (EMU_ModuleScan().generation < description->minGeneration) {
        std::snprintf(text, size, "%s",
                      "The used debug hardware is not suitable for this version of QUORVEX or the used CPU "
                      "architecture");
        return 2;
    }
    const char *architecture = COM_GetCpuArchitectureName();
    if (description->architectures && !NameInList(description->architectures, architecture)) {
        std::snprintf(text, size, "Plugged \"%s\" is not suitable for CPU architecture \"%.70s\"",
                      description->name, architecture);
        return 4;
    }
    text[0] = 0;
    return 0;
}

bool EMU_CableSupported() {
    return EMU_CableCompatibility(nullptr, 0) == 0;
}

int EMU_CopyCoreStateText(char *destination) {
    const char *text = EMU_CurrentCoreState().stateText;
    // The module's texts fill the whole 32-byte buffer when they are 31 characters or longer.
    const std::size_t length = text ? strnlen(text, sizeof EmuCoreState{}.textBuffer - 1) : 0;
    if (destination) {
        std::memcpy(destination, text ? text : "", length);
        destination[length] = 0;
    }
    return static_cast<int>(length);
}

const char *EMU_ParseStateOptions(const char *text, int *kindOut, bool *flagOut) {
    if (!text)
        return text;
    while (text[0] == ';') {
        int kind = -1;
        switch (text[1]) {
        case ';':
            return text + 1;
        case 'F':
            kind = 4;
            break;
        case 'I':
            kind = 6;
            break;
        case 'N':
            kind = 0;
            break;
        case 'O':
            kind = 5;
            break;
        case 'P':
            if (flagOut)
                *flagOut = true;
            break;
        default:
            // Not an option: the text is shown as the module sent it.
            return text;
        }
        if (kind >= 0 && kindOut)
            *kindOut = kind;
        text += 2;
    }
    return text;
}

QVX_REGISTER_RESET(ResetStart, QVX_RESET_SUBSYSTEM)
