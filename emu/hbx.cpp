#include "emu/hbx.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/drivertable.h"
#include "host/zrtl/resetreg.h"

namespace {

// Names in their short-form spelling: the upper-case letters are required, the lower-case ones
// may be left out at the end.
struct HbxDevice {
    const char *spelling;
    const char *name;
    int code;
    HbxHostDriverFn driver;
    const char *kindName;
};
const HbxDevice kDevices[] = {
    {"INTERACTIVECONNECTION", "INTERACTIVECONNECTION", HBX_DEVICE_INTERACTIVE, HBX_NullHostDriver,
     "interactive connection"},
    {"SIMulator", "SIMULATOR", HBX_DEVICE_SIMULATOR, HBX_AcceptConfigLine, "simulator"},
};

const char *const kModeKeywords[] = {"NORMAL", "AUTOABORT", "QUERYCONNECT", "AUTOCONNECT", "AUTORETRY"};

// Link keywords a back end without hardware accepts without effect.
const char *const kAcceptedKeys[] = {"CORE", "HOSTPORT", "INSTANCE",  "NODE",      "PACKLEN",
                                     "POOL", "PORT",     "PROXYNAME", "PROXYPORT", "USE"};
const char *const kAcceptedWords[] = {"DEBUG", "NET", "SMALLBLOCKS", "USB"};

struct HbxState {
    HostWord connection[3] = {};
};
HbxState g_hbx;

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

void RefuseLine(std::uint8_t *reply) {
    std::uint8_t payload[32] = {};
    std::memcpy(payload + 2, "HBX driver syntax error", 23);
    HOST_SetDriverReply(reply, payload, sizeof payload);
}

} // namespace

int HBX_DeviceCode(const char *name) {
    for (const HbxDevice &device : kDevices)
        if (MatchSpelling(name, device.spelling))
            return device.code;
    return -1;
}

const char *HBX_DeviceName(int code) {
    const HbxDevice *device = FindByCode(code);
    return device ? device->name : "";
}

int HBX_ValidateDevice(int code, char *message, std::size_t size) {
    if (FindByCode(code))
        return 0;
    std::snprintf(message, size, "Device code %d is not supported.", code);
    return -1;
}

HbxHostDriverFn HBX_DeviceDriver(int code) {
    const HbxDevice *device = FindByCode(code);
    return device ? device->driver : nullptr;
}

const char *HBX_DeviceKindName(int code) {
    const HbxDevice *device = FindByCode(code);
    return device ? device->kindName : nullptr;
}

void HBX_NullHostDriver(const std::uint8_t *, std::uint8_t *reply, HostWord *) {
    HOST_PutU16(reply, 0);
}

void HBX_AcceptConfigLine(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    HOST_PutU16(reply, 0);
    std::size_t length = HOST_GetU16(request);
    if (length < 1 || request[2] != HDRV_ConfigLine)
        return;
    const char *text = reinterpret_cast<const char *>(request + 3);
    std::string line(text, strnlen(text, length - 1));
    const char *value = nullptr;
    if (HOST_MatchConfigKey(line.c_str(), "CONNECTIONMODE", &value)) {
        int mode = HBX_ConnectionModeCode(value);
        g_hbx.connection[0] = static_cast<HostWord>(mode < 0 ? int{HOST_CONN_NORMAL} : mode);
        if (mode < 0)
            RefuseLine(reply);
        return;
    }
    for (const char *key : kAcceptedKeys)
        if (HOST_MatchConfigKey(line.c_str(), key, &value))
            return;
    for (const char *word : kAcceptedWords)
        if (line == word)
            return;
    RefuseLine(reply);
}

HostWord *HBX_ConnectionBlock() {
    return g_hbx.connection;
}

int HBX_ConnectionModeCode(const char *keyword) {
    for (int mode = 0; mode < 5; ++mode) {
        const char *k = kModeKeywords[mode];
        std::size_t i = 0;
        while (k[i] && std::toupper(static_cast<unsigned char>(keyword[i])) == k[i])
            ++i;
        if (k[i] == 0 && keyword[i] == 0)
            return mode;
    }
    return -1;
}

void HBX_Reset() {
    g_hbx = HbxState{};
}

QVX_REGISTER_RESET(HBX_Reset, QVX_RESET_SUBSYSTEM)
