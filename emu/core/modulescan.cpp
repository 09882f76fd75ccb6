// The module-bus scan: which position holds the debug module that drives the cable, where the
// module-bus controller, the trace module and the auxiliary modules sit.
#include <cstdio>
#include <cstring>
#include <string>

#include "emu/core/runstate.h"
#include "emu/core/start.h"
#include "emu/debughardware.h"
#include "emu/hbx/config.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "host/zrtl/resetreg.h"

namespace {

enum class Role {
    Unknown,
    Plain,
    Auxiliary1,
    Auxiliary2,
    Auxiliary3,
    TraceDevice,
    Unsupported,
    TraceModule,
    DebugModule,
    EmulationMemory,
};

// How a debug-module kind sets up the controller.
struct DebugModuleKind {
    int kind;
    int moduleKind;
    int generation;
    bool busController;
    bool pipelined;
    // The next position belongs to the module when it holds one of these kinds (0 ends).
    std::uint8_t takesNext[5];
};

constexpr DebugModuleKind kDebugModules[] = {
    {32, 0, 0, false, false, {}},
    {33, 0, 0, false, false, {}},
    {34, 0, 0, true, true, {33}},
    {35, 1, 0, true, true, {33}},
    {37, 3, 1, true, false, {}},
    {38, 3, 1, true, false, {}},
    {40, 3, 1, true, false, {}},
    {41, 3, 1, true, false, {}},
    {43, 3, 1, true, false, {}},
    {39, 4, 1, false, false, {24, 25, 27, 29}},
    {42, 5, 2, false, false, {24, 25, 27, 29}},
    {45, 5, 2, false, false, {}},
    {44, 6, 2, false, false, {}},
    {64, 6, 3, false, false, {}},
    {65, 6, 3, false, false, {}},
};

const DebugModuleKind *DebugModuleOf(int kind) {
    for (const DebugModuleKind &row : kDebugModules)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

Role RoleOf(int kind) {
    if (DebugModuleOf(kind))
        return Role::DebugModule;
    switch (kind) {
    case 1:
        return Role::Auxiliary1;
    case 8:
    case 12:
        return Role::Auxiliary2;
    case 136:
        return Role::Auxiliary3;
    case 16:
    case 17:
    case 28:
    case 80:
    case 82:
    case 83:
        return Role::TraceDevice;
    case 24:
    case 25:
    case 26:
    case 27:
    case 29:
    case 30:
        return Role::TraceModule;
    case 36:
    case 60:
        return Role::Plain;
    case 170:
    case 171:
    case 172:
    case 254:
        return Role::EmulationMemory;
    default:
        return kind >= 18 && kind <= 23 ? Role::Unsupported : Role::Unknown;
    }
}

bool TraceCapable(int kind) {
    const Role role = RoleOf(kind);
    return role == Role::TraceDevice || role == Role::TraceModule;
}

struct ScanState {
    std::uint8_t list[EMU_SCAN_LIST_BYTES];
    EmuModuleScan scan;
    std::string error;
    ScanState() {
        std::memset(list, EMU_SCAN_END, sizeof list);
        std::memset(scan.kinds, EMU_SCAN_END, sizeof scan.kinds);
    }
};
ScanState g_scan;

void ResetScan() {
    g_scan = ScanState{};
}

std::string ListText(const std::uint8_t *list) {
    char text[48];
    std::snprintf(text, sizeof text, " %02x %02x %02x %02x %02x %02x %02x %02x", list[0], list[1], list[2],
                  list[3], list[4], list[5], list[6], list[7]);
    return text;
}

void Write(char *out, std::size_t size, const std::string &text) {
    if (out && size)
        std::snprintf(out, size, "%s", text.c_str());
}

// The device name of the HBX configuration ("D1" to "D9", optionally "+") narrows the mask; "" when
// accepted.
std::string ApplyDeviceName(const std::string &name, const int *debugPositions, int debugCount,
                            const bool *taken, int count, std::uint32_t &mask) {
    if (name.empty())
        return "";
    if (name[0] != 'D' && name[0] != 'd')
        return "VORDEX configuration wrong";
    if (name.size() < 2 || name[1] < '1' || name[1] > '9' || (name.size() > 2 && name.substr(2) != "+"))
        return "VORDEX configuration wrong (syntax)";
    const int number = name[1] - '0';
    if (number > debugCount)
        return "VORDEX configuration wrong (no such device)";
    mask = 1u << debugPositions[number - 1];
    if (name.size() > 2)
        for (int j = 0; j < count; ++j)
            if (!taken[j])
                mask |= 1u << j;
    return "";
}

void AssignTraceModule(EmuModuleScan &scan, int position, int kind) {
    if (scan.tracePosition < 0) {
        scan.tracePosition = position;
        scan.traceKind = kind;
        int before = 0;
        for (int j = 0; j < position; ++j)
            before += TraceCapable(scan.kinds[j]) ? 1 : 0;
        scan.tracePositionNumber = 16 + before;
    }
    if (kind == 26 || kind == 30)
        scan.largeTraceMemory = true;
    if (kind == 29 && !SYS_ConfigSeam().externalTraceClockOption)
        scan.externalTraceClock = true;
}

} // namespace

std::uint32_t EMU_ModuleAddress(int position) {
    return position < 0 || position > 31 ? 0 : 0xFFFF7FFFu >> position;
}

void EMU_SetModuleBusDevices(const std::uint8_t *kinds, int length) {
    std::memset(g_scan.list, EMU_SCAN_END, sizeof g_scan.list);
    for (int i = 0; kinds && i < length && i < EMU_SCAN_LIST_BYTES; ++i)
        g_scan.list[i] = kinds[i];
}

bool EMU_CheckModuleScan(std::uint8_t *list, int length, char *errorText, std::size_t errorSize) {
    int count = 0;
    while (count < length && list[count] != EMU_SCAN_END)
        ++count;
    std::uint8_t shown[EMU_SCAN_MAX_POSITIONS];
    bool unknown = false;
    for (int j = 0; j < EMU_SCAN_MAX_POSITIONS; ++j) {
        shown[j] = j < length ? list[j] : EMU_SCAN_END;
        if (j < count && RoleOf(list[j]) == Role::Unknown) {
            shown[j] = 0x0F;
            unknown = true;
        }
    }
    if (unknown) {
        Write(errorText, errorSize, "VORDEX device scan failed (Unknown device).\n" + ListText(shown));
        return false;
    }
    if (count > EMU_SCAN_MAX_POSITIONS) {
        for (int j = EMU_SCAN_MAX_POSITIONS; j < length; ++j)
            list[j] = EMU_SCAN_END;
        Write(errorText, errorSize,
              "VORDEX device scan failed (Too many devices detected).\n" + ListText(shown));
        return false;
    }
    return true;
}

bool EMU_EvaluateModuleScan() {
    EmuModuleScan scan;
    std::memcpy(scan.kinds, g_scan.list, sizeof scan.kinds);
    g_scan.error.clear();

    char error[160] = {};
    const bool accepted = EMU_CheckModuleScan(scan.kinds, EMU_SCAN_LIST_BYTES, error, sizeof error);
    while (scan.count < EMU_SCAN_MAX_POSITIONS && scan.kinds[scan.count] != EMU_SCAN_END)
        ++scan.count;
    // The bus as ID.VORDEXDEVICE reports it: the devices and their end mark, zeros behind.
    std::uint8_t *vordex = EMU_DebugHardwareSeam().vordex;
    std::memset(vordex, 0, sizeof EMU_DebugHardwareSeam().vordex);
    std::memcpy(vordex, scan.kinds, static_cast<std::size_t>(scan.count));
    vordex[scan.count] = EMU_SCAN_END;

    // Which positions the debug modules occupy, their own and the one they take beside them.
    int debugPositions[EMU_SCAN_MAX_POSITIONS];
    bool taken[EMU_SCAN_MAX_POSITIONS] = {};
    bool moduleStart[EMU_SCAN_MAX_POSITIONS] = {};
    for (int j = 0; j < scan.count; ++j) {
        const int kind = scan.kinds[j];
        if (kind == 35 || kind == 37 || kind == 38)
            scan.slowLink = true;
        if (RoleOf(kind) == Role::EmulationMemory)
            scan.emulationMemory = true;
        if (!accepted)
            continue;
        if (RoleOf(kind) == Role::Unsupported) {
            std::snprintf(error, sizeof error,
                          "DADODORAD module not supported by this software, contact technical support");
            break;
        }
        if (const DebugModuleKind *module = DebugModuleOf(kind); module && !taken[j]) {
            debugPositions[scan.debugModules++] = j;
            taken[j] = true;
            moduleStart[j] = true;
            if (j + 1 < scan.count && std::memchr(module->takesNext, scan.kinds[j + 1], 4) != nullptr)
                taken[j + 1] = true;
        }
    }
    if (scan.slowLink && !EMU_LinkServices().slowLink) {
        EmuLinkServices link = EMU_LinkServices();
        link.slowLink = true;
        EMU_SetLinkServices(link);
    }

    if (error[0] == 0 && scan.count > 0) {
        scan.deviceMask = 0;
        for (int j = 0; j < scan.count; ++j)
            scan.deviceMask |= 1u << j;
        const std::string wrong = ApplyDeviceName(HBX_Config().useDevice, debugPositions, scan.debugModules,
                                                  taken, scan.count, scan.deviceMask);
        Write(error, sizeof error, wrong);
    }
    if (error[0] != 0) {
        scan.deviceMask = scan.count > 0 ? scan.deviceMask : EMU_SCAN_NO_DEVICE;
        g_scan.scan = scan;
        g_scan.error = error;
        EMU_StartErrorText(error);
        return false;
    }

    for (int j = 0; j < scan.count; ++j) {
        if (!(scan.deviceMask & (1u << j)))
            continue;
        const int kind = scan.kinds[j];
        switch (RoleOf(kind)) {
        case Role::Auxiliary1:
            scan.auxiliaryPosition[0] = j;
            break;
        case Role::Auxiliary2:
            scan.auxiliaryPosition[1] = j;
            break;
        case Role::Auxiliary3:
            scan.auxiliaryPosition[2] = j;
            break;
        case Role::TraceDevice:
            if (scan.firstTraceDevice == 0)
                scan.firstTraceDevice = kind;
            break;
        case Role::TraceModule:
            AssignTraceModule(scan, j, kind);
            break;
        case Role::DebugModule: {
            const DebugModuleKind *module = DebugModuleOf(kind);
            if (!moduleStart[j])
                break; // the second half of the module before it
            // The first module fixes the controller, but only until a module with the module-bus
            // controller turns up: once one is assigned, nothing later changes the roles.
            const bool first = scan.controllerPosition < 0;
            if (first || (scan.busControllerPosition < 0 && module->busController)) {
                scan.controllerPosition = j;
                scan.moduleKind = module->moduleKind;
                scan.generation = module->generation;
                scan.deviceKind = kind;
                if (module->busController)
                    scan.busControllerPosition = j;
                scan.pipelinedChannel = module->pipelined;
            }
            if (j + 1 < scan.count && taken[j + 1] && RoleOf(scan.kinds[j + 1]) == Role::TraceModule)
                AssignTraceModule(scan, j + 1, scan.kinds[j + 1]);
            break;
        }
        default:
            break;
        }
    }
    g_scan.scan = scan;
    return true;
}

const EmuModuleScan &EMU_ModuleScan() {
    return g_scan.scan;
}

const char *EMU_ModuleScanError() {
    return g_scan.error.c_str();
}

int EMU_FirstTraceDevice() {
    return g_scan.scan.firstTraceDevice;
}

std::uint32_t EMU_ModuleScanDeviceMask() {
    return g_scan.scan.deviceMask;
}

bool EMU_ModuleBusControllerFound() {
    return g_scan.scan.busControllerPosition >= 0;
}

QVX_REGISTER_RESET(ResetScan, QVX_RESET_SUBSYSTEM)
