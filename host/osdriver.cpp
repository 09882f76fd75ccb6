#include "host/osdriver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/cmdline.h"
#include "host/config.h"
#include "host/drivertable.h"

namespace {

struct OsDriverState {
    HostWord hostFlags = 0;
    std::string shell = "/bin/sh";
    std::uint32_t magic = 0;
    bool selfTestOff = false;
    bool pipeWord = true;
};
OsDriverState g_os;

void SyntaxErrorReply(std::uint8_t *reply) {
    std::uint8_t payload[32] = {};
    std::memcpy(payload + 2, "syntax error", 12);
    HOST_SetDriverReply(reply, payload, sizeof payload);
}

// A directory line: expanded like the environment's directories; false when it does not fit.
bool SetDirectory(char *dest, std::size_t size, const char *value) {
    char expanded[1036];
    if (!HOST_ExpandDirectory(expanded, sizeof expanded, value) || std::strlen(expanded) >= size)
        return false;
    std::strcpy(dest, expanded);
    return true;
}

bool ConfigLine(const char *line) {
    HostDirectories &d = HOST_GetDirectories();
    const char *value = nullptr;
    auto key = [&](const char *name) { return HOST_MatchConfigKey(line, name, &value); };
    if (std::strcmp(line, "NOPIPE") == 0) {
        g_os.pipeWord = false;
        return true;
    }
    if (std::strcmp(line, "NOSELFTEST") == 0) {
        g_os.selfTestOff = true;
        return true;
    }
    if (std::strcmp(line, "NOHELPMAIN") == 0 || key("NOHELPMAIN") || key("NOMESSAGE"))
        return true;
    if (key("SHELL")) {
        g_os.shell = value;
        return true;
    }
    if (key("ID"))
        return HOST_SetInstanceId(value);
    if (key("SYS")) {
        if (!SetDirectory(d.systemDir, sizeof d.systemDir, value))
            return false;
        std::strcpy(d.systemDirSource, "config file");
        return true;
    }
    if (key("SYSFCC"))
        return SetDirectory(d.firmwareDir, sizeof d.firmwareDir, value);
    if (key("SYSFCCCPU"))
        return SetDirectory(d.firmwareCpuDir, sizeof d.firmwareCpuDir, value);
    if (key("TMP") || key("TEMP"))
        return SetDirectory(d.tempDir, sizeof d.tempDir, value);
    if (key("HELP"))
        return SetDirectory(d.helpDir, sizeof d.helpDir, value);
    if (key("COREFCC"))
        return SetDirectory(d.coreFirmwareDir, sizeof d.coreFirmwareDir, value);
    if (key("MAGIC")) {
        errno = 0;
        char *end = nullptr;
        bool hex = value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        unsigned long magic = std::strtoul(hex ? value + 2 : value, &end, hex ? 16 : 10);
        if (errno != 0 || end == value || *end != 0 || magic > 0xFFFFFFFFul)
            return false;
        g_os.magic = static_cast<std::uint32_t>(magic);
        return true;
    }
    return false;
}

// The describe reply: kind bytes, the system's name, and the driver state list behind offset 66.
void Describe(std::uint8_t *reply) {
    const std::uint8_t *list = HOST_DriverStateList();
    std::size_t listLength = std::strlen(reinterpret_cast<const char *>(list));
    // The list and its two closing zero bytes may outgrow the 88 bytes: the reply grows with it.
    std::size_t length = 66 + listLength + 3;
    if (length < 88)
        length = 88;
    std::uint8_t payload[128] = {0x01, 0x15, 0x26};
    std::memcpy(payload + 3, "Linux", 5);
    HOST_PutU16(payload + 64, 2);
    std::memcpy(payload + 66, list, listLength);
    HOST_SetDriverReply(reply, payload, length);
}

void ArgumentList(std::uint8_t selector, std::uint8_t *reply) {
    int list;
    switch (selector) {
    case 0:
        list = HOST_ARGS_SCRIPT;
        break;
    case 1:
        list = HOST_ARGS_QVX;
        break;
    case 2:
        list = HOST_ARGS_GUIOPT;
        break;
    default: {
        std::uint8_t zero[2] = {};
        HOST_SetDriverReply(reply, zero, sizeof zero);
        return;
    }
    }
    std::string payload(2, '\0');
    int entries = 0;
    for (int i = 0; i < HOST_ArgumentCount(list); ++i) {
        const char *word = HOST_Argument(list, i);
        std::size_t n = std::strlen(word) + 1;
        if (payload.size() + n > HOST_DRIVER_MAX_PAYLOAD)
            break;
        payload.append(word, n);
        ++entries;
    }
    HOST_PutU16(reinterpret_cast<std::uint8_t *>(payload.data()), static_cast<std::uint16_t>(entries));
    HOST_SetDriverReply(reply, payload.data(), payload.size());
}

} // namespace

void HOST_OsDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    std::size_t length = HOST_GetU16(request); // code and payload
    HOST_PutU16(reply, 0);
    if (length < 1)
        return;
    std::uint8_t code = request[2];
    const std::uint8_t *payload = request + 3;
    std::size_t payloadLength = length - 1;
    switch (code) {
    case HDRV_ConfigLine: {
        std::string line(reinterpret_cast<const char *>(payload),
                         strnlen(reinterpret_cast<const char *>(payload), payloadLength));
        if (!ConfigLine(line.c_str()))
            SyntaxErrorReply(reply);
        break;
    }
    case HDRV_Describe:
        Describe(reply);
        break;
    case HOSREQ_ArgumentList:
        ArgumentList(payloadLength ? payload[0] : 0xFF, reply);
        break;
    case HOSREQ_SetHostFlags:
        if (payloadLength >= 4) {
            std::uint32_t flags;
            std::memcpy(&flags, payload, 4);
            g_os.hostFlags = flags;
        }
        break;
    default:
        // Initialise, stop and the requests the full driver serves later answer nothing.
        break;
    }
}

HostWord *HOST_HostFlagsWord() {
    return &g_os.hostFlags;
}

void HOST_SendHostFlags(std::uint32_t flags) {
    std::uint8_t request[8];
    HOST_BuildDriverRequest(request, HDRV_SLOT_OS, HOSREQ_SetHostFlags, &flags, 4);
    HOST_SendDriverRequest(request);
}

const char *HOST_OsShell() {
    return g_os.shell.c_str();
}
std::uint32_t HOST_OsMagicFlags() {
    return g_os.magic;
}
bool HOST_OsSelfTestOff() {
    return g_os.selfTestOff;
}
bool HOST_OsPipeWord() {
    return g_os.pipeWord;
}

void HOST_ResetOsDriver() {
    g_os = OsDriverState{};
}
