#include "emu/hbx.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/drivers/tcpip.h"
#include "host/drivertable.h"
#include "host/zrtl/resetreg.h"

namespace {

// Names in their short-form spelling: the upper-case letters are required, the lower-case ones
// may be left out at the end.
struct HbxDevice {
    const char *spelling;
    int code;
};
const HbxDevice kDevices[] = {
    {"TSI", HBX_DEVICE_TSI},
    {"SIMTSI", HBX_DEVICE_SIMTSI},
    {"ARCINT", HBX_DEVICE_ARCINT},
    {"SCS", HBX_DEVICE_SCS},
    {"CUStom", HBX_DEVICE_CUSTOM},
    {"ICD", HBX_DEVICE_ICD},
    {"INTERACTIVECONNECTION", HBX_DEVICE_INTERACTIVE},
    {"*SIMulator", HBX_DEVICE_SIMULATOR_BOX},
    {"SIMulator", HBX_DEVICE_SIMULATOR},
    {"*VIEWER", HBX_DEVICE_VIEWER_BOX},
    {"VIEWER", HBX_DEVICE_VIEWER},
    {"DEBug", HBX_DEVICE_DEBUG},
    {"FLAsh", HBX_DEVICE_FLASH},
    {"IC", HBX_DEVICE_IC},
    {"REMOTE", HBX_DEVICE_REMOTE},
    {"GDI", HBX_DEVICE_GDI},
    {"MDI", HBX_DEVICE_MDI},
    {"GDB-EPOC", HBX_DEVICE_GDB_EPOC},
    {"GDB", HBX_DEVICE_GDB},
    {"QNX", HBX_DEVICE_QNX},
    {"HOST", HBX_DEVICE_HOST},
    {"HOST.TCP", HBX_DEVICE_HOST_TCP},
    {"CADI", HBX_DEVICE_CADI},
    {"IRIS", HBX_DEVICE_IRIS},
    {"MCD", HBX_DEVICE_MCD},
    {"DLL", HBX_DEVICE_DLL},
    {"MONITOR", HBX_DEVICE_MONITOR},
    {"MCILIB", HBX_DEVICE_MCILIB},
    {"MCISERVER", HBX_DEVICE_MCISERVER},
};

const char *const kModeKeywords[] = {"NORMAL", "AUTOABORT", "QUERYCONNECT", "AUTOCONNECT", "AUTORETRY"};

// Link keywords a back end without a box accepts without effect.
const char *const kAcceptedKeys[] = {"CORE=", "HOSTPORT=", "INSTANCE=",  "NODE=",      "PACKLEN=",
                                     "POOL=", "PORT=",     "PROXYNAME=", "PROXYPORT=", "USE="};
const char *const kAcceptedWords[] = {"DEBUG", "NET", "SMALLBLOCKS", "USB"};

struct HbxState {
    HostWord connection[3] = {};
    int linkKind = HBX_LINK_NONE;
};
HbxState g_hbx;

// Registrations are the program's wiring, made once at start: no reset clears them.
struct HbxWiring {
    HbxHostDriverFn hostDriver = nullptr;
    HbxHostDriverFn mciDriver = nullptr;
};
HbxWiring g_wiring;

bool MatchSpelling(const char *text, const char *spelling) {
    std::size_t n = std::strlen(text);
    std::size_t required = 0;
    while (spelling[required] && !std::islower(static_cast<unsigned char>(spelling[required])))
        ++required;
    if (n < required || n > std::strlen(spelling))
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(spelling[i])))
            return false;
    return true;
}

const HbxDevice *FindByCode(int code) {
    for (const HbxDevice &device : kDevices)
        if (device.code == code)
            return &device;
    return nullptr;
}

// A mode whose driver is not registered (a build or test without the HBX layer) must not look
// connected.
void UnavailableDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    if (request[2] == HDRV_Init)
        HBX_SetReply(reply, HBX_RESULT_FATAL, "The debug link of this connection mode is not available.");
    else
        HBX_SetReply(reply, HBX_RESULT_OK, nullptr);
}

// The other accepted modes: result code 0 to every request, and not the interactive connection.
void ZeroResultDriver(const std::uint8_t *, std::uint8_t *reply, HostWord *) {
    HBX_SetReply(reply, HBX_RESULT_OK, nullptr);
}

void HbxHostDriverOrUnavailable(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    (g_wiring.hostDriver ? g_wiring.hostDriver : UnavailableDriver)(request, reply, state);
}

void MciHostDriverOrUnavailable(const std::uint8_t *request, std::uint8_t *reply, HostWord *state) {
    (g_wiring.mciDriver ? g_wiring.mciDriver : UnavailableDriver)(request, reply, state);
}

} // namespace

int HBX_DeviceCode(const char *name) {
    for (const HbxDevice &device : kDevices)
        if (MatchSpelling(name, device.spelling))
            return device.code;
    return -1;
}

const char *HBX_DeviceName(int code) {
    static thread_local char name[32];
    const HbxDevice *device = FindByCode(code);
    if (!device)
        return "";
    std::size_t i = 0;
    for (; device->spelling[i] && i + 1 < sizeof name; ++i)
        name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(device->spelling[i])));
    name[i] = 0;
    return name;
}

HbxHostDriverFn HBX_DeviceDriver(int code) {
    switch (code) {
    case HBX_DEVICE_ICD:
    case HBX_DEVICE_DEBUG:
    case HBX_DEVICE_FLASH:
    case HBX_DEVICE_SIMULATOR_BOX:
    case HBX_DEVICE_VIEWER_BOX:
        return HbxHostDriverOrUnavailable;
    case HBX_DEVICE_SIMULATOR:
    case HBX_DEVICE_VIEWER:
        return HBX_AcceptConfigLine;
    case HBX_DEVICE_MCILIB:
    case HBX_DEVICE_MCISERVER:
        return MciHostDriverOrUnavailable;
    case HBX_DEVICE_INTERACTIVE:
        return HBX_NullHostDriver;
    default:
        return FindByCode(code) ? ZeroResultDriver : nullptr;
    }
}

const char *HBX_DeviceKindName(int code) {
    switch (code) {
    case HBX_DEVICE_ICD:
    case HBX_DEVICE_DEBUG:
    case HBX_DEVICE_FLASH:
        return "HBX";
    case HBX_DEVICE_SIMULATOR_BOX:
    case HBX_DEVICE_SIMULATOR:
        return "simulator";
    case HBX_DEVICE_VIEWER_BOX:
    case HBX_DEVICE_VIEWER:
        return "viewer";
    case HBX_DEVICE_INTERACTIVE:
        return "interactive connection";
    case HBX_DEVICE_MCILIB:
    case HBX_DEVICE_MCISERVER:
        return "MCI";
    default:
        return FindByCode(code) ? "VORDEX" : nullptr;
    }
}

int HBX_DeviceLinkKind(int code) {
    switch (code) {
    case HBX_DEVICE_ICD:
    case HBX_DEVICE_DEBUG:
    case HBX_DEVICE_FLASH:
        return HBX_LINK_HARDWARE;
    case HBX_DEVICE_SIMULATOR_BOX:
    case HBX_DEVICE_VIEWER_BOX:
        return HBX_LINK_BOX_ATTACHED;
    default:
        return HBX_LINK_NONE;
    }
}

void HBX_RegisterHostDriver(HbxHostDriverFn driver) {
    g_wiring.hostDriver = driver;
}

void HBX_RegisterMciHostDriver(HbxHostDriverFn driver) {
    g_wiring.mciDriver = driver;
}

int HBX_LinkKind() {
    return g_hbx.linkKind;
}

void HBX_SetLinkKind(int kind) {
    g_hbx.linkKind = kind;
}

bool HBX_HardwarePresent() {
    return g_hbx.linkKind == HBX_LINK_HARDWARE;
}

void HBX_SetReply(std::uint8_t *reply, int resultCode, const char *text) {
    HOST_PutU16(reply, static_cast<std::uint16_t>(resultCode));
    std::size_t at = 2;
    if (resultCode == HBX_RESULT_CONFIG_LINE) {
        HOST_PutU16(reply + 2, 0);
        at = 4;
    }
    std::size_t n = text ? strnlen(text, HOST_DRIVER_MAX_PAYLOAD - at) : 0;
    if (n)
        std::memcpy(reply + at, text, n);
    reply[at + n] = 0;
}

int HBX_ReplyCode(const std::uint8_t *reply) {
    return HOST_GetU16(reply);
}

const char *HBX_ReplyText(const std::uint8_t *reply) {
    int code = HBX_ReplyCode(reply);
    if (code == HBX_RESULT_OK)
        return "";
    return reinterpret_cast<const char *>(reply + (code == HBX_RESULT_CONFIG_LINE ? 4 : 2));
}

void HBX_NullHostDriver(const std::uint8_t *, std::uint8_t *reply, HostWord *) {
    HBX_SetReply(reply, HBX_RESULT_OK, nullptr);
}

void HBX_AcceptConfigLine(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    HBX_SetReply(reply, HBX_RESULT_OK, nullptr);
    std::size_t length = HOST_GetU16(request);
    if (length < 1 || request[2] != HDRV_ConfigLine)
        return;
    const char *text = reinterpret_cast<const char *>(request + 3);
    std::string line(text, strnlen(text, length - 1));
    const char *cursor = line.c_str();
    if (CFG_MatchKeyword(&cursor, "CONNECTIONMODE=")) {
        int mode = HBX_ConnectionModeCode(cursor);
        bool accepted = mode == HOST_CONN_NORMAL || mode == HOST_CONN_AUTOABORT;
        HBX_SetConnectionMode(accepted ? mode : int{HOST_CONN_NORMAL});
        if (!accepted)
            HBX_SetReply(reply, HBX_RESULT_CONFIG_LINE, "HBX driver syntax error");
        return;
    }
    for (const char *key : kAcceptedKeys) {
        cursor = line.c_str();
        if (CFG_MatchKeyword(&cursor, key))
            return;
    }
    for (const char *word : kAcceptedWords) {
        cursor = line.c_str();
        if (CFG_MatchKeyword(&cursor, word))
            return;
    }
    HBX_SetReply(reply, HBX_RESULT_CONFIG_LINE, "HBX driver syntax error");
}

HostWord *HBX_ConnectionBlock() {
    return g_hbx.connection;
}

int HBX_ConnectionMode() {
    return static_cast<int>(g_hbx.connection[0]);
}

void HBX_SetConnectionMode(int mode) {
    g_hbx.connection[0] = static_cast<HostWord>(mode);
}

int HBX_ConnectionModeCode(const char *keyword) {
    for (int mode = 0; mode < 5; ++mode) {
        const char *k = kModeKeywords[mode];
        std::size_t i = 0;
        while (k[i] && std::toupper(static_cast<unsigned char>(keyword[i])) == k[i])
            ++i;
        // Trailing blanks of the line do not make another keyword.
        std::size_t end = i;
        while (k[i] == 0 && (keyword[end] == ' ' || keyword[end] == '\t'))
            ++end;
        if (k[i] == 0 && keyword[end] == 0)
            return mode;
    }
    return -1;
}

void HBX_Reset() {
    g_hbx = HbxState{};
}

QVX_REGISTER_RESET(HBX_Reset, QVX_RESET_SUBSYSTEM)
