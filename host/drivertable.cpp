#include "host/drivertable.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emu/connmode.h"
#include "emu/hbx.h"
#include "host/config.h"
#include "host/display.h"
#include "host/drivers/filesys.h"
#include "host/drivers/netlink.h"
#include "host/drivers/nettcp.h"
#include "host/drivers/port.h"
#include "host/drivers/printer.h"
#include "host/drivers/tcpserver.h"
#include "host/osdriver.h"
#include "host/screenlink.h"
#include "host/startup.h"
#include "host/zrtl/resetreg.h"
#include "remote/tcf.h"

namespace {

constexpr int kTableSize = HOST_DRIVER_SLOTS + 1; // with the scratch slot
constexpr int kMaxRclPorts = 8;
constexpr std::size_t kSectionMessageBytes = 1044;
constexpr std::size_t kInitMessageBytes = 4096;

// Reply of the boot and transport slots: {length 0, status 2}.
void StatusTwoDriver(const std::uint8_t *, std::uint8_t *reply, HostWord *) {
    HOST_PutU16(reply, 0);
    HOST_PutU16(reply + 2, 2);
}

// Slot 4: the screen driver's screen-output slot, or nothing while the screen is off.
void ScreenOutputDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    HOST_PutU16(reply, 0);
    if (HOST_IsScreenOff())
        return;
    HOST_ScreenOutput(request, reply, -1, HOST_GetU16(request));
}

void SoundDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    HOST_PutU16(reply, 0);
    HOST_ScreenSound(request, reply);
}

// The "WINDOWS" printer: printing through the screen driver.
void WindowsPrinterDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    HOST_PutU16(reply, 0);
    HOST_ScreenPrinter(request, reply);
}

bool EqualsNoCase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// An "RCL=" slot before its value selects a driver.
void RclPlaceholderDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    if (request[2] == HDRV_Describe) {
        std::uint8_t description[66] = {0x31, 0x10, 0x10};
        std::memcpy(description + 3, "RCL (empty)", 11);
        HOST_SetDriverReply(reply, description, sizeof description);
        return;
    }
    HOST_PutU16(reply, 0);
}

struct DriverKind {
    const char *name;
    int kind; // min(slot, 10) of the slots it may fill
    HostDriverFn handler;
};
const DriverKind kDriverKinds[] = {
    {"RAW", 10, PRN_RawDriver},
    {"LJ", 10, PRN_LjDriver},
    {"PCL", 10, PRN_PclDriver},
    {"PS", 10, PRN_PsDriver},
    {"NETASSIST", 10, PORT_Driver},
    {"NETLINK", 10, NETLINK_Driver},
    {"WINDOWS", 10, WindowsPrinterDriver},
    {"NETTCP", 10, NETTCP_HostDriver},
};

struct DriverTableState {
    HostDriverSlot slots[kTableSize]{};
    int count = 0;
    std::uint8_t stateList[kTableSize + 1]{};
    void (*logHook)(const std::uint8_t *) = nullptr;
    std::unique_ptr<std::uint8_t[]> ownRequest, ownReply;
    const std::uint8_t *lastReply = nullptr;
    // Section bookkeeping.
    int rclPorts = 0;
    int vadarUdoSlot = -1; // slot of the running VadarUdo port driver
    int icSlot = -1;       // slot of the latest "IC=" section
    bool tcpServer = false, gdb = false, tcf = false, simulink = false;
    // Watched sockets.
    int socketCount = 0;
    int sockets[HOST_MAX_SOCKETS];
    int rowPosition[HOST_MAX_SOCKETS];
};
DriverTableState g_drv;

void SetFixedSlots() {
    for (HostDriverSlot &slot : g_drv.slots)
        slot = HostDriverSlot{};
    g_drv.slots[HDRV_SLOT_OS] = {HOST_OsDriver, "operating system", 0};
    g_drv.slots[HDRV_SLOT_BOOT] = {StatusTwoDriver, "boot and line-test", 0};
    g_drv.slots[HDRV_SLOT_TRANSPORT] = {StatusTwoDriver, "transport layer", 0};
    g_drv.slots[HDRV_SLOT_FILESYSTEM] = {HOST_FileSystemDriver, "file system", 0};
    g_drv.slots[HDRV_SLOT_SCREEN] = {ScreenOutputDriver, "screen output", 0};
    g_drv.slots[5] = {HOST_NullDriver, nullptr, 0};
    g_drv.slots[HDRV_SLOT_KEYBOARD] = {HOST_NullDriver, "keyboard", 0};
    g_drv.slots[HDRV_SLOT_SOUND] = {SoundDriver, "sound", 0};
    g_drv.slots[HDRV_SLOT_LINK] = {HOST_NullDriver, "VORDEX", 0};
    g_drv.slots[HDRV_SLOT_NETLINK] = {NETLINK_Driver, "NetLink", 0};
}

std::uint8_t *OwnBlock(std::unique_ptr<std::uint8_t[]> &block) {
    if (!block)
        block = std::make_unique<std::uint8_t[]>(HOST_DRIVER_BLOCK_BYTES);
    return block.get();
}

void Message(char *message, std::size_t size, const std::string &text) {
    if (size)
        std::snprintf(message, size, "%s", text.c_str());
}

std::string LinePrefix(int lineNumber) {
    return "Line " + std::to_string(lineNumber) + ", ";
}

// Sends a request {slot, code, payload} and returns the reply block.
const std::uint8_t *Send(int slot, int code, const void *payload, std::size_t length) {
    std::vector<std::uint8_t> request(length + 4);
    HOST_BuildDriverRequest(request.data(), slot, code, payload, length);
    return HOST_SendDriverRequest(request.data());
}

// A reply's text behind skip bytes of its payload. The link slot's first word is a result code
// rather than a length and its texts run past it: there the text ends at its terminator within
// the block.
std::string ReplyText(const std::uint8_t *reply, std::size_t skip, int slot) {
    std::size_t length = HOST_GetU16(reply);
    if (length <= skip)
        return {};
    if (slot == HDRV_SLOT_LINK)
        length = HOST_DRIVER_MAX_PAYLOAD;
    const char *text = reinterpret_cast<const char *>(reply + 2 + skip);
    return std::string(text, strnlen(text, length - skip));
}

void EndStateList() {
    g_drv.stateList[g_drv.count] = 0;
}

// Starts the ports of the network port drivers in use: the remote-control ports, the VadarUdo
// port of the IC= section, the GDB port and the MATLAB/Simulink link. A remote-control port that a
// NETTCP driver serves is marked so.
void StartPortDrivers() {
    for (int slot = HDRV_SLOT_FIRST_CONFIGURED; slot < g_drv.count; ++slot) {
        int port = static_cast<int>(g_drv.slots[slot].state);
        if (g_drv.slots[slot].handler == NETTCP_HostDriver && port >= 0 && port < PORT_RCL_COUNT)
            PORT_MarkNetTcp(port);
        if (g_drv.slots[slot].handler != PORT_Driver)
            continue;
        if (port >= 0 && port < PORT_RCL_COUNT)
            PORT_StartRemoteControl(port);
        else if (port == PORT_VADARUDO && slot == g_drv.vadarUdoSlot)
            PORT_StartVadarUdo(port);
        else if (port == PORT_GDB)
            PORT_StartGdb(port);
        else if (port == PORT_SIMULINK)
            PORT_StartSimulink(port);
    }
}

// Takes a free slot from 10 for a section; -1 when the table is full.
int TakeFreeSlot(const char *name, HostWord state, HostDriverFn handler) {
    int slot = HOST_FindFreeDriverSlot();
    if (slot < 0)
        return -1;
    g_drv.slots[slot] = {handler, name, state};
    return slot;
}

// Chooses the slot of one section by its key; -1 with the error text.
int SelectSectionSlot(const char *line, const char **value, bool *hbxSeen, std::string &error) {
    struct FixedKey {
        const char *key;
        int slot;
    };
    static const FixedKey kFixed[] = {{"SOUND", HDRV_SLOT_SOUND},
                                      {"SCREEN", HDRV_SLOT_SCREEN},
                                      {"FILE", HDRV_SLOT_FILESYSTEM},
                                      {"OS", HDRV_SLOT_OS},
                                      {"HPERLINK", HDRV_SLOT_LINK}};
    for (const FixedKey &k : kFixed)
        if (HOST_MatchConfigKey(line, k.key, value))
            return k.slot;
    for (const char *ignored : {"MOUSE", "BOOT", "LINK"}) {
        if (HOST_MatchConfigKey(line, ignored, value)) {
            g_drv.slots[HOST_DRIVER_SCRATCH_SLOT] = {HOST_NullDriver, nullptr, 0};
            return HOST_DRIVER_SCRATCH_SLOT;
        }
    }
    if (HOST_MatchConfigKey(line, "PRINTER", value)) {
        int slot = TakeFreeSlot("printer", 0, nullptr);
        if (slot < 0)
            error = std::string("Illegal configuration section:\n") + line;
        return slot;
    }
    if (HOST_MatchConfigKey(line, "TCPSERVER", value)) {
        if (g_drv.tcpServer) {
            error = "Only one TCPServer possible";
            return -1;
        }
        int slot = TakeFreeSlot("TCPSERVER", 0, TCPSRV_Driver);
        if (slot < 0)
            error = "No space in Drivertable left for TCPServer";
        else
            g_drv.tcpServer = true;
        return slot;
    }
    for (const char *rcl : {"RCL", "RCL2"}) {
        if (!HOST_MatchConfigKey(line, rcl, value))
            continue;
        int slot = g_drv.rclPorts < kMaxRclPorts
                       ? TakeFreeSlot(rcl, static_cast<HostWord>(g_drv.rclPorts), RclPlaceholderDriver)
                       : -1;
        if (slot < 0)
            error = std::string("No space in Drivertable left for ") + rcl;
        else
            ++g_drv.rclPorts;
        return slot;
    }
    if (HOST_MatchConfigKey(line, "GDB", value)) {
        if (g_drv.gdb) {
            error = "Only one GDB server possible";
            return -1;
        }
        int slot = TakeFreeSlot("GDB", 11, PORT_Driver);
        if (slot < 0)
            error = "No space in Drivertable left for GDB";
        else
            g_drv.gdb = true;
        return slot;
    }
    if (HOST_MatchConfigKey(line, "IC", value)) {
        int slot = TakeFreeSlot("VadarUdo", 10, PORT_Driver);
        if (slot < 0)
            error = "No space in Drivertable left for VadarUdo";
        else
            g_drv.icSlot = slot;
        return slot;
    }
    if (HOST_MatchConfigKey(line, "TCF", value)) {
        // Only the first "TCF=" section sets up the agent's driver.
        int slot = TakeFreeSlot("TCF", 12, g_drv.tcf ? nullptr : TCF_PortDriver);
        if (slot < 0)
            error = "No space in Drivertable left for TCF";
        else
            g_drv.tcf = true;
        return slot;
    }
    if (HOST_MatchConfigKey(line, "SIMULINK", value)) {
        int slot = TakeFreeSlot("MATLAB/Simulink", 13, g_drv.simulink ? nullptr : PORT_Driver);
        if (slot < 0)
            error = "Only one connection to MATLAB/Simulink possible";
        else
            g_drv.simulink = true;
        return slot;
    }
    if (HOST_MatchConfigKey(line, "HBX", value)) {
        *hbxSeen = true;
        char message[kSectionMessageBytes];
        if (HOST_InstallLinkHostDriver(*value, message, sizeof message) != 0) {
            error = message;
            return -1;
        }
        return HDRV_SLOT_LINK;
    }
    error = std::string("Illegal configuration section:\n") + line;
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Byte formats

std::size_t HOST_BuildDriverRequest(std::uint8_t *out, int slot, int code, const void *payload,
                                    std::size_t payloadLength) {
    if (payloadLength > HOST_DRIVER_MAX_PAYLOAD - 2)
        payloadLength = HOST_DRIVER_MAX_PAYLOAD - 2;
    HOST_PutU16(out, static_cast<std::uint16_t>(payloadLength + 2));
    out[2] = static_cast<std::uint8_t>(slot);
    out[3] = static_cast<std::uint8_t>(code);
    if (payloadLength)
        std::memmove(out + 4, payload, payloadLength);
    return payloadLength + 4;
}

void HOST_SetDriverReply(std::uint8_t *reply, const void *payload, std::size_t length) {
    if (length > HOST_DRIVER_MAX_PAYLOAD)
        length = HOST_DRIVER_MAX_PAYLOAD;
    if (length)
        std::memmove(reply + 2, payload, length);
    HOST_PutU16(reply, static_cast<std::uint16_t>(length));
}

void HOST_NullDriver(const std::uint8_t *, std::uint8_t *reply, HostWord *) {
    HOST_PutU16(reply, 0);
}

// ---------------------------------------------------------------------------------------------
// Table and dispatch

HostDriverSlot *HOST_GetDriverSlot(int slot) {
    if (slot < 0 || slot >= kTableSize)
        return nullptr;
    return &g_drv.slots[slot];
}

int HOST_DriversInUse() {
    return g_drv.count;
}

const std::uint8_t *HOST_DriverStateList() {
    return g_drv.stateList;
}

std::uint8_t *HOST_DriverRequestBlock() {
    if (std::uint8_t *block = HOST_RequestBlock())
        return block;
    return OwnBlock(g_drv.ownRequest);
}

std::uint8_t *HOST_DriverReplyBlock() {
    if (std::uint8_t *block = HOST_ReplyBlock())
        return block;
    return OwnBlock(g_drv.ownReply);
}

void HOST_SetDriverLogHook(void (*hook)(const std::uint8_t *)) {
    g_drv.logHook = hook;
}

void HOST_DispatchDriverRequest(std::uint8_t *request, std::uint8_t *reply) {
    g_drv.lastReply = reply;
    std::uint16_t length = HOST_GetU16(request);
    // A driver that writes nothing has answered with an empty reply.
    HOST_PutU16(reply, 0);
    if (length < 2)
        return;
    HostDriverSlot *slot = HOST_GetDriverSlot(request[2]);
    if (!slot || !slot->handler)
        return;
    // The driver sees {length of code and payload, code, payload} from offset 1 on.
    HOST_PutU16(request + 1, static_cast<std::uint16_t>(length - 1));
    slot->handler(request + 1, reply, &slot->state);
}

const std::uint8_t *HOST_SendDriverRequest(const std::uint8_t *request) {
    std::uint8_t *block = HOST_DriverRequestBlock();
    std::memmove(block, request, static_cast<std::size_t>(HOST_GetU16(request)) + 2);
    if (g_drv.logHook)
        g_drv.logHook(block);
    std::uint8_t *reply = HOST_DriverReplyBlock();
    HOST_DispatchDriverRequest(block, reply);
    if (g_drv.logHook)
        g_drv.logHook(nullptr);
    return reply;
}

void HOST_SendRequestBlock(void (*continuation)(const std::uint8_t *reply)) {
    std::uint8_t *block = HOST_DriverRequestBlock();
    if (g_drv.logHook)
        g_drv.logHook(block);
    std::uint8_t *reply = HOST_DriverReplyBlock();
    HOST_DispatchDriverRequest(block, reply);
    if (g_drv.logHook)
        g_drv.logHook(nullptr);
    if (continuation)
        continuation(reply);
}

void HOST_GetDriverReply(std::uint8_t *buffer) {
    std::uint16_t capacity = HOST_GetU16(buffer);
    if (!g_drv.lastReply) {
        HOST_PutU16(buffer, 0);
        return;
    }
    std::uint16_t length = HOST_GetU16(g_drv.lastReply);
    std::uint16_t n = length < capacity ? length : capacity;
    std::memmove(buffer + 2, g_drv.lastReply + 2, n);
    HOST_PutU16(buffer, length > capacity ? 0xFFFF : length);
}

int HOST_SplitDriverReply(const std::uint8_t **payload, int *length) {
    const std::uint8_t *reply = g_drv.lastReply ? g_drv.lastReply : HOST_DriverReplyBlock();
    int n = HOST_GetU16(reply);
    if (n == 0) {
        *payload = reply + 2;
        *length = 0;
        return 0;
    }
    *payload = reply + 3;
    *length = n - 1;
    return reply[2];
}

// ---------------------------------------------------------------------------------------------
// Life cycle

int HOST_InitDriver(int slot, char *message, std::size_t size) {
    const std::uint8_t *reply = Send(slot, HDRV_Init, nullptr, 0);
    if (HOST_GetU16(reply) == 0)
        return 0;
    std::string text = ReplyText(reply, 0, slot);
    const char *name = g_drv.slots[slot].name ? g_drv.slots[slot].name : "device";
    Message(message, size,
            std::string("FATAL ERROR from ") + name + "-driver.\n" + HOST_SkipBlanks(text.c_str()));
    return 2;
}

void HOST_StopDriver(int slot, int argument) {
    std::uint8_t byte = static_cast<std::uint8_t>(argument);
    Send(slot, HDRV_Stop, &byte, 1);
}

void HOST_StopDrivers(int argument) {
    for (int slot = g_drv.count - 1; slot >= 0; --slot) {
        HOST_StopDriver(slot, argument);
        // A driver may shrink the table while it stops.
        if (slot > g_drv.count)
            slot = g_drv.count;
    }
    HOST_DeleteConfigFile();
}

void HOST_StopDriversAtExit(int) {
    HOST_StopDrivers(0);
}

int HOST_DriverConfigLine(int slot, const char *line, char *message, std::size_t size) {
    const std::uint8_t *reply = Send(slot, HDRV_ConfigLine, line, std::strlen(line) + 1);
    if (HOST_GetU16(reply) == 0)
        return 0;
    // A refusal is {16-bit status, text}.
    std::string text = ReplyText(reply, 2, slot);
    Message(message, size, text.empty() ? std::string("syntax error") : text);
    return -1;
}

int HOST_StartDrivers() {
    g_drv.count = 0;
    if (g_drv.slots[HDRV_SLOT_OS].handler) {
        HOST_ScreenStatusText("Starting up host...");
        while (g_drv.count < HOST_DRIVER_SLOTS && g_drv.slots[g_drv.count].handler) {
            char message[kInitMessageBytes];
            if (HOST_InitDriver(g_drv.count, message, sizeof message) != 0) {
                if (HOST_ConnectionMode() == HOST_CONN_AUTOABORT || HOST_IsScreenOff())
                    HOST_ConsoleError(message, 2);
                else
                    HOST_FatalErrorDialog(message);
                HOST_StopDrivers(0);
                return 2;
            }
            ++g_drv.count;
        }
    }
    EndStateList();
    if (g_drv.icSlot >= 0 && g_drv.icSlot < g_drv.count)
        g_drv.vadarUdoSlot = g_drv.icSlot;
    StartPortDrivers();
    for (int slot = 0; slot < g_drv.count; ++slot) {
        const std::uint8_t *reply = Send(slot, HDRV_Describe, nullptr, 0);
        g_drv.stateList[slot] = HOST_GetU16(reply) == 0 ? 255 : reply[2];
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Selection

int HOST_FindFreeDriverSlot() {
    for (int slot = HDRV_SLOT_FIRST_CONFIGURED; slot < HOST_DRIVER_SLOTS; ++slot)
        if (!g_drv.slots[slot].handler)
            return slot;
    return -1;
}

bool HOST_MatchConfigKey(const char *line, const char *key, const char **value) {
    std::size_t n = std::strlen(key);
    if (n && key[n - 1] == '=')
        --n;
    if (std::strncmp(line, key, n) != 0)
        return false;
    const char *p = line + n;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '=')
        return false;
    ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    *value = p;
    return true;
}

int HOST_SelectDriverByName(const char *name, int slot, char *message, std::size_t size) {
    int kind = slot < 10 ? slot : 10;
    for (const DriverKind &entry : kDriverKinds) {
        if (entry.kind == kind && std::strcmp(entry.name, name) == 0) {
            g_drv.slots[slot].handler = entry.handler;
            return 0;
        }
    }
    for (int s = g_drv.count - 1; s >= 0; --s)
        HOST_StopDriver(s, 0);
    HOST_DeleteConfigFile();
    Message(message, size, std::string("FATAL ERROR selecting device-driver ") + name);
    return -1;
}

int HOST_SelectSectionDrivers(char *message, std::size_t size, bool *hbxSeen) {
    *hbxSeen = false;
    ICfgFile *file = HOST_GetConfigFile();
    if (!file)
        return 0;
    // Selection may delete the configuration-file object: work on copies of each section.
    std::vector<std::vector<std::pair<std::string, int>>> sections;
    for (int s = 0;; ++s) {
        int line = file->SectionFirstLine(s);
        if (line < 0)
            break;
        std::vector<std::pair<std::string, int>> lines;
        for (const char *text; (text = file->LineText(line)) && text[0]; ++line)
            lines.emplace_back(text, file->LineNumber(line));
        sections.push_back(std::move(lines));
    }
    for (const auto &section : sections) {
        if (section.empty())
            continue;
        const std::string &first = section[0].first;
        std::string prefix = LinePrefix(section[0].second);
        const char *value = "";
        std::string error;
        int slot = SelectSectionSlot(first.c_str(), &value, hbxSeen, error);
        if (slot < 0) {
            Message(message, size, prefix + error);
            return 2;
        }
        // The link device chose slot 8's driver already; ignored sections take no driver.
        bool chosen = (slot == HDRV_SLOT_LINK && HOST_MatchConfigKey(first.c_str(), "HBX", &value)) ||
                      slot == HOST_DRIVER_SCRATCH_SLOT;
        if (!chosen) {
            bool selected = true;
            // Loading the file switched the screen off for "OFF" in any case, so its section must
            // select the null driver for the same value rather than fail the start.
            if (std::strcmp(value, "OFF") == 0 || (slot == HDRV_SLOT_SCREEN && EqualsNoCase(value, "OFF"))) {
                g_drv.slots[slot].handler = HOST_NullDriver;
                if (slot == HDRV_SLOT_SCREEN)
                    HOST_SetScreenOff();
            } else if (value[0]) {
                // A fixed slot keeps its driver when the name is unknown: the section still fails.
                char ignored[kSectionMessageBytes];
                selected = HOST_SelectDriverByName(value, slot, ignored, sizeof ignored) == 0;
            }
            if (!selected || !g_drv.slots[slot].handler) {
                Message(message, size, prefix + first + " (no such driver)");
                return 2;
            }
        }
        for (std::size_t i = 1; i < section.size(); ++i) {
            char refusal[kSectionMessageBytes];
            if (HOST_DriverConfigLine(slot, section[i].first.c_str(), refusal, sizeof refusal) != 0) {
                Message(message, size,
                        LinePrefix(section[i].second) + refusal + ": '" + section[i].first + "'");
                return 2;
            }
        }
    }
    return 0;
}

int HOST_Init() {
    char message[kSectionMessageBytes] = "";
    int result = 0;
    ICfgFile *file = HOST_GetConfigFile();
    if (file && file->GetMessage()) {
        Message(message, sizeof message, file->GetMessage());
        result = 2;
    }
    if (result == 0)
        result = HOST_ReadEnvironment(message, sizeof message);
    bool hbxSeen = false;
    if (result == 0)
        result = HOST_SelectSectionDrivers(message, sizeof message, &hbxSeen);
    if (result == 0 && !hbxSeen) {
        if (HOST_InstallLinkHostDriver("INTERACTIVECONNECTION", message, sizeof message) != 0)
            result = 2;
    }
    if (result == 0) {
        bool printer = false;
        for (int slot = HDRV_SLOT_FIRST_CONFIGURED; slot < HOST_DRIVER_SLOTS; ++slot)
            if (g_drv.slots[slot].name && std::strcmp(g_drv.slots[slot].name, "printer") == 0)
                printer = true;
        if (!printer) {
            int slot = TakeFreeSlot("printer", 0, nullptr);
            if (slot < 0 || HOST_SelectDriverByName("WINDOWS", slot, message, sizeof message) != 0) {
                Message(message, sizeof message, "FATAL ERROR selecting device-driver WINDOWS");
                result = 2;
            }
        }
    }
    if (result != 0)
        HOST_FatalErrorDialog(message);
    return result;
}

int HOST_StartVadarUdo(int port, char *message, std::size_t size) {
    Message(message, size, "");
    if (g_drv.vadarUdoSlot >= 0) {
        int slot = g_drv.vadarUdoSlot;
        HOST_StopDriver(slot, 0);
        g_drv.stateList[slot] = 255;
        g_drv.slots[slot] = HostDriverSlot{};
        g_drv.vadarUdoSlot = -1;
        if (slot == g_drv.count - 1) {
            while (g_drv.count > 0 && !g_drv.slots[g_drv.count - 1].handler)
                --g_drv.count;
            EndStateList();
        }
    }
    if (port == 0)
        return 0;
    int slot = TakeFreeSlot("VadarUdo", 10, PORT_Driver);
    if (slot < 0) {
        Message(message, size, "No space in driver table left for VadarUdo");
        return -1;
    }
    char line[32];
    std::snprintf(line, sizeof line, "PORT=%d", port);
    if (HOST_DriverConfigLine(slot, line, message, size) != 0 || HOST_InitDriver(slot, message, size) != 0) {
        HOST_StopDriver(slot, 0);
        g_drv.slots[slot] = HostDriverSlot{};
        return -1;
    }
    g_drv.vadarUdoSlot = slot;
    PORT_StartVadarUdo(PORT_VADARUDO);
    g_drv.stateList[slot] = 0x33;
    if (slot >= g_drv.count) {
        // Slots between the old end and this one hold no driver; mark them undescribed.
        for (int s = g_drv.count; s < slot; ++s)
            g_drv.stateList[s] = 255;
        g_drv.count = slot + 1;
        EndStateList();
    }
    return 0;
}

int HOST_ApplyLinkSection(const char *value, const char *const *lines, int count, char *message,
                          std::size_t size) {
    if (ICfgFile *file = HOST_GetConfigFile()) {
        if (file->ReplaceSection("HBX", value, lines, count) != 0) {
            Message(message, size, file->GetMessage() ? file->GetMessage() : "");
            return -1;
        }
    }
    if (HOST_InstallLinkHostDriver(value, message, size) != 0)
        return -1;
    std::uint8_t reset[2] = {0, 0};
    Send(HDRV_SLOT_LINK, HDRV_ResetConfig, reset, sizeof reset);
    for (int i = 0; i < count && lines && lines[i]; ++i)
        if (HOST_DriverConfigLine(HDRV_SLOT_LINK, lines[i], message, size) != 0)
            return -1;
    return HOST_InitDriver(HDRV_SLOT_LINK, message, size) == 0 ? 0 : -1;
}

bool HOST_IsInteractiveConnection() {
    return g_drv.slots[HDRV_SLOT_LINK].handler == HBX_NullHostDriver;
}

int HOST_InstallLinkHostDriver(const char *value, char *message, std::size_t size) {
    char device[64];
    std::size_t n = 0;
    while (value[n] && static_cast<unsigned char>(value[n]) > 0x20 && n < sizeof device - 1) {
        device[n] = value[n];
        ++n;
    }
    device[n] = 0;
    int code = HOST_LinkDriverLookup(device);
    // A longer name than the table can hold is no name of it, even when its start is.
    if (code == 0 || static_cast<unsigned char>(value[n]) > 0x20) {
        Message(message, size, std::string("\"HBX=") + value + "\"\nIllegal HBX device name.");
        return -1;
    }
    const char *argument = value + n;
    char refusal[512] = "";
    if (!EMU_AcceptConnectionMode(code, device, argument, refusal, sizeof refusal)) {
        Message(message, size, std::string("\"HBX=") + value + "\"\n" + refusal);
        return -1;
    }
    HostDriverSlot &slot = g_drv.slots[HDRV_SLOT_LINK];
    slot.handler = HBX_DeviceDriver(code);
    slot.name = HBX_DeviceKindName(code);
    slot.state = 0;
    HBX_SetLinkKind(HBX_DeviceLinkKind(code));
    return 0;
}

int HOST_LinkDriverLookup(const char *name) {
    int code = HBX_DeviceCode(name);
    return code < 0 ? 0 : code;
}

const char *HOST_LinkDriverName(int mode) {
    return HBX_DeviceName(mode);
}

int HOST_NoSocketHook(int, void *) {
    return 0;
}

int HOST_ConnectionMode() {
    HostWord block = HOST_GetInterfaceTable()->slot[HIF_ConnectionMode];
    if (!block)
        return HOST_CONN_NORMAL;
    return static_cast<int>(reinterpret_cast<const HostWord *>(block)[0]);
}

// ---------------------------------------------------------------------------------------------
// Watched sockets

int HOST_AddSocketRow() {
    if (g_drv.socketCount >= HOST_MAX_SOCKETS)
        return -1;
    for (int row = 0; row < HOST_MAX_SOCKETS; ++row) {
        if (g_drv.rowPosition[row] < 0) {
            g_drv.rowPosition[row] = g_drv.socketCount;
            g_drv.sockets[g_drv.socketCount++] = -1;
            return row;
        }
    }
    return -1;
}

void HOST_SetSocket(int row, int socket) {
    if (row < 0 || row >= HOST_MAX_SOCKETS || g_drv.rowPosition[row] < 0)
        return;
    g_drv.sockets[g_drv.rowPosition[row]] = socket;
    HOST_ScreenSocketsChanged();
}

void HOST_RemoveSocketRow(int row) {
    if (row < 0 || row >= HOST_MAX_SOCKETS || g_drv.rowPosition[row] < 0)
        return;
    int position = g_drv.rowPosition[row];
    g_drv.rowPosition[row] = -1;
    for (int p = position; p + 1 < g_drv.socketCount; ++p)
        g_drv.sockets[p] = g_drv.sockets[p + 1];
    for (int &other : g_drv.rowPosition)
        if (other > position)
            --other;
    --g_drv.socketCount;
    g_drv.sockets[g_drv.socketCount] = -1;
    HOST_ScreenSocketsChanged();
}

int HOST_SocketCount() {
    return g_drv.socketCount;
}

const int *HOST_SocketArray() {
    return g_drv.sockets;
}

// ---------------------------------------------------------------------------------------------

void HOST_InstallDriverInterface() {
    HostScreenInterface *table = HOST_GetInterfaceTable();
    table->slot[HIF_ConnectionMode] = reinterpret_cast<HostWord>(HBX_ConnectionBlock());
    table->slot[HIF_SocketCount] = reinterpret_cast<HostWord>(&g_drv.socketCount);
    table->slot[HIF_Sockets] = reinterpret_cast<HostWord>(g_drv.sockets);
    table->slot[HIF_HostFlags] = reinterpret_cast<HostWord>(HOST_HostFlagsWord());
    table->slot[HIF_HostInit] = reinterpret_cast<HostWord>(&HOST_Init);
    table->slot[HIF_StopDrivers] = reinterpret_cast<HostWord>(&HOST_StopDrivers);
    table->slot[HIF_StartDrivers] = reinterpret_cast<HostWord>(&HOST_StartDrivers);
}

void HOST_ResetDriverTable() {
    g_drv.count = 0;
    std::memset(g_drv.stateList, 0, sizeof g_drv.stateList);
    g_drv.logHook = nullptr;
    g_drv.lastReply = nullptr;
    g_drv.rclPorts = 0;
    g_drv.vadarUdoSlot = -1;
    g_drv.icSlot = -1;
    g_drv.tcpServer = g_drv.gdb = g_drv.tcf = g_drv.simulink = false;
    g_drv.socketCount = 0;
    for (int i = 0; i < HOST_MAX_SOCKETS; ++i) {
        g_drv.sockets[i] = -1;
        g_drv.rowPosition[i] = -1;
    }
    SetFixedSlots();
}

namespace {
// The table holds its fixed drivers from program start.
struct DriverTableInit {
    DriverTableInit() { HOST_ResetDriverTable(); }
} g_driverTableInit;
} // namespace

QVX_REGISTER_RESET(HOST_ResetDriverTable, QVX_RESET_HOST)
