#include "emu/hbx/config.h"

#include <cctype>
#include <cstring>
#include <string>

#include "emu/hbx.h"
#include "host/drivers/tcpip.h"
#include "host/drivertable.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr int kDebugLockTimeoutMs = 1000000;
constexpr int kMinPacketLength = 512;
constexpr int kMinConnTries = 10;
constexpr int kPingWithoutHardware = 16;

const char kSyntaxError[] = "syntax error";
const char kTooLarge[] = "value too large";
const char kNotANumber[] = "invalid number";
const char kNameTooLong[] = "name too long";

const char kNoInterface[] =
    "\nThe config file does not specify, which interface\nshould be used to connect to the "
    "Velmor device.\nYou need to specify (for example):\n    USB     to use an USB "
    "connection.\n    NET     to use an Ethernet connection.";

struct HbxLayerState {
    HbxConfig config;
    LinkDriverTable tables[4];
    LinkDriverTable *active = nullptr;
    bool configured = false; // a line arrived since the start or the last reset request
    int dnsRetries = 0;
    bool firmwareDownloaded = false;
    int extraConnection = 0;
};
HbxLayerState g_layer;

void CloseTransferLog() {
    if (g_layer.config.transferLog)
        std::fclose(g_layer.config.transferLog);
    g_layer.config.transferLog = nullptr;
}

// A line's keyword: true with the value (blanks behind the keyword skipped) when it matches.
bool Key(const char *line, const char *keyword, const char **value) {
    const char *cursor = line;
    if (!CFG_MatchKeyword(&cursor, keyword))
        return false;
    *value = cursor;
    return true;
}

bool Word(const char *line, const char *keyword) {
    const char *value = nullptr;
    return Key(line, keyword, &value);
}

std::string TrimRight(const char *text) {
    std::string s = text;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

// The number reader maps every text that is not a number to 0; a zero written as such is told
// apart here so that "PORT=abc" is an error, not port 0.
bool IsZeroText(const std::string &s) {
    std::size_t i = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        i = 2;
    std::size_t digits = 0;
    while (i < s.size() && s[i] == '0')
        ++i, ++digits;
    if (i + 1 == s.size() && s[i] == '.' && s[1] != 'x' && s[1] != 'X')
        ++i;
    return digits > 0 && i == s.size();
}

bool Number(const char *text, std::uint32_t *out) {
    const std::string s = TrimRight(text);
    *out = CFG_ParseNumber(s.c_str());
    return *out != 0 || IsZeroText(s);
}

// A number of at most max: null with *out set, else the error text.
const char *NumberUpTo(const char *text, std::uint32_t max, std::uint32_t *out) {
    if (!Number(text, out))
        return kNotANumber;
    return *out > max ? kTooLarge : nullptr;
}

bool EthernetSelected() {
    return g_layer.config.ethernetMode != 0;
}

void SelectNet() {
    HbxConfig &c = g_layer.config;
    if (c.ethernetMode == 0)
        c.ethernetMode = 1;
    g_layer.active = &g_layer.tables[HBX_TABLE_ETHERNET];
    c.linkActive = true;
    c.compression = 0;
}

// "USE=": empty, a device selector "D1" to "D9" with an optional "+", or bits "0"/"1" from bit 0.
bool ParseUse(const std::string &value) {
    HbxConfig &c = g_layer.config;
    if (value.empty()) {
        c.useMask = 0;
        return true;
    }
    if ((value[0] == 'D' || value[0] == 'd') && value.size() >= 2 && value[1] >= '1' && value[1] <= '9' &&
        (value.size() == 2 || (value.size() == 3 && value[2] == '+'))) {
        c.useDevice = value;
        return true;
    }
    if (value.size() > 31)
        return false;
    int mask = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '0' && value[i] != '1')
            return false;
        if (value[i] == '1')
            mask |= 1 << i;
    }
    c.useMask = mask;
    return true;
}

bool ParseEtherAddress(const std::string &value) {
    std::uint8_t bytes[6];
    std::size_t at = 0;
    for (int group = 0; group < 6; ++group) {
        if (group > 0) {
            if (at >= value.size() || (value[at] != '-' && value[at] != ':'))
                return false;
            ++at;
        }
        unsigned v = 0;
        std::size_t digits = 0;
        while (at < value.size() && std::isxdigit(static_cast<unsigned char>(value[at]))) {
            char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(value[at])));
            v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                                                                                            : ch - 'a' + 10);
            if (v > 0xFF)
                return false;
            ++at, ++digits;
        }
        if (digits == 0)
            return false;
        bytes[group] = static_cast<std::uint8_t>(v);
    }
    if (at != value.size())
        return false;
    std::memcpy(g_layer.config.etherAddress, bytes, sizeof bytes);
    g_layer.config.etherAddressSet = true;
    return true;
}

// "INSTANCE=", and "CORE=" while the instance is unset.
const char *ParseInstance(const std::string &value) {
    HbxConfig &c = g_layer.config;
    if (value == "AUTO") {
        // AUTO is chosen at connection and needs the link to choose it on; before a link keyword
        // it reads as a number, which is 0.
        c.instance = c.usbLinkKind != 0 || EthernetSelected() ? HBX_INSTANCE_AUTO : 0;
        return nullptr;
    }
    std::uint32_t n = 0;
    if (!Number(value.c_str(), &n))
        return kNotANumber;
    if (n > 16)
        return kTooLarge;
    c.instance = static_cast<int>(n);
    return nullptr;
}

// One line; null when accepted, else the error text.
const char *ParseLine(const char *line) {
    HbxConfig &c = g_layer.config;
    const char *value = nullptr;
    std::uint32_t n = 0;
    if (Key(line, "NUMBER=", &value)) {
        if (!Number(value, &n))
            return TrimRight(value).empty() ? kSyntaxError : kNotANumber;
        if (n == 0)
            return kSyntaxError;
        c.deviceNumber = static_cast<int>(n - 1);
        return nullptr;
    }
    if (Key(line, "DEV=", &value))
        return nullptr;
    if (Word(line, "PODPC=") || Word(line, "ADDRESS=") || Word(line, "PARPORT="))
        return kSyntaxError;
    if (Key(line, "USE=", &value))
        return ParseUse(TrimRight(value)) ? nullptr : kSyntaxError;
    if (Key(line, "INSTANCE=", &value)) {
        if (c.instance != HBX_INSTANCE_UNSET)
            return "INSTANCE= must be before CORE=";
        return ParseInstance(TrimRight(value));
    }
    if (Key(line, "CORE=", &value)) {
        if (c.instance == HBX_INSTANCE_UNSET)
            return ParseInstance(TrimRight(value));
        if (!Number(value, &n))
            return kNotANumber;
        if (n > 254)
            return kTooLarge;
        c.core = static_cast<int>(n);
        return nullptr;
    }
    if (Word(line, "DEBUG")) {
        HBX_SetDebugMode();
        return nullptr;
    }
    if (Word(line, "USB")) {
        g_layer.active = &g_layer.tables[HBX_TABLE_USB];
        c.usbLinkKind = 1;
        c.linkActive = true;
        c.nodeName.clear();
        return nullptr;
    }
    const bool proxyName = Key(line, "PROXYNAME=", &value);
    if (proxyName || Key(line, "PROXYPORT=", &value)) {
        if (c.usbLinkKind == 0)
            return kSyntaxError;
        const std::string text = TrimRight(value);
        if (proxyName) {
            c.proxyName = text.substr(0, HBX_PROXY_NAME_MAX);
        } else {
            if (const char *error = NumberUpTo(value, 0xFFFF, &n))
                return error;
            c.proxyPort = static_cast<int>(n);
        }
        g_layer.active = &g_layer.tables[HBX_TABLE_PROXY];
        c.usbLinkKind = 20;
        c.linkActive = true;
        return nullptr;
    }
    if (Word(line, "CITRIX")) {
        g_layer.active = &g_layer.tables[HBX_TABLE_CITRIX];
        c.citrix = true;
        c.linkActive = true;
        c.nodeName.clear();
        return nullptr;
    }
    if (Word(line, "NETTCP")) {
        c.ethernetMode = 8;
        SelectNet();
        return nullptr;
    }
    if (Word(line, "NET")) {
        SelectNet();
        return nullptr;
    }
    if (Word(line, "SMALLBLOCKS")) {
        c.maxTransfer = 4096;
        c.compression = 1;
        return nullptr;
    }
    if (Word(line, "AUTOABORT") || Word(line, "AUTORETRY") || Word(line, "AUTOCONNECT")) {
        HBX_SetConnectionMode(Word(line, "AUTOABORT")   ? HOST_CONN_AUTOABORT
                              : Word(line, "AUTORETRY") ? HOST_CONN_AUTORETRY
                                                        : HOST_CONN_AUTOCONNECT);
        return nullptr;
    }
    if (Key(line, "CONNECTIONMODE=", &value)) {
        int mode = HBX_ConnectionModeCode(value);
        HBX_SetConnectionMode(mode < 0 ? int{HOST_CONN_NORMAL} : mode);
        return mode < 0 ? kSyntaxError : nullptr;
    }
    if (Key(line, "PACKLEN=", &value)) {
        if (const char *error = NumberUpTo(value, 0x7FFFFFFF, &n))
            return error;
        c.packetLength = static_cast<int>(n);
        return c.packetLength < kMinPacketLength ? "PACKLEN must be greater 512" : nullptr;
    }
    if (Key(line, "DELAY=", &value)) {
        if (const char *error = NumberUpTo(value, 0x7FFFFFFF, &n))
            return error;
        c.delay = static_cast<int>(n);
        return nullptr;
    }
    const bool connDelay = Key(line, "CONNDELAY=", &value);
    if (connDelay || Key(line, "CONNTRIES=", &value)) {
        if (!EthernetSelected())
            return kSyntaxError;
        if (const char *error = NumberUpTo(value, 0x7FFFFFFF, &n))
            return error;
        if (connDelay)
            c.connDelay = static_cast<int>(n);
        else
            c.connTries = n < kMinConnTries ? kMinConnTries : static_cast<int>(n);
        return nullptr;
    }
    if (Key(line, "DNSRETRIES=", &value)) {
        if (const char *error = NumberUpTo(value, 0x7FFFFFFF, &n))
            return error;
        g_layer.dnsRetries = static_cast<int>(n);
        return nullptr;
    }
    const bool port = Key(line, "PORT=", &value);
    if (port || Key(line, "HOSTPORT=", &value)) {
        if (const char *error = NumberUpTo(value, 0xFFFF, &n))
            return error;
        std::uint16_t &field = !port ? c.hostPort : c.ethernetMode == 8 ? c.tcpPort : c.udpPort;
        field = static_cast<std::uint16_t>(n);
        return nullptr;
    }
    for (const char *parallel : {"LPT1", "LPT2", "LPT3", "SLOW", "EPP", "FAST", "ECP"})
        if (Word(line, parallel))
            return kSyntaxError;
    if (Word(line, "NOWARP")) {
        c.noWarp = true;
        return nullptr;
    }
    if (Word(line, "NOPIPE"))
        return nullptr;
    if (Word(line, "NOCOMPRESS")) {
        c.compression = 0;
        return nullptr;
    }
    if (Word(line, "COMPRESS")) {
        c.compression = 1;
        return nullptr;
    }
    if (Key(line, "NODE=", &value)) {
        const std::string text = TrimRight(value);
        if (text.size() > HBX_NODE_NAME_MAX)
            return kNameTooLong;
        const bool usbOrCitrix = c.usbLinkKind != 0 || c.citrix;
        c.nodeName = text;
        if (!usbOrCitrix)
            SelectNet();
        return nullptr;
    }
    if (Key(line, "POOL=", &value)) {
        const std::string text = TrimRight(value);
        if (text.size() > HBX_NODE_NAME_MAX)
            return kNameTooLong;
        std::string list = text;
        for (char &ch : list)
            if (ch == ',')
                ch = 0;
        list.push_back(0);
        c.nodeName = list;
        c.pool = true;
        SelectNet();
        return nullptr;
    }
    if (Word(line, "BROADCAST")) {
        c.broadcast = true;
        return nullptr;
    }
    if (Key(line, "ETHERADDRESS=", &value))
        return ParseEtherAddress(TrimRight(value)) ? nullptr : kSyntaxError;
    if (Word(line, "DIAG")) {
        CloseTransferLog();
        c.transferLog = std::fopen("diag.qvx", "wb");
        return c.transferLog ? nullptr : "cannot open diag.qvx";
    }
    return kSyntaxError;
}

void Connect(std::uint8_t *reply) {
    HbxConfig &c = g_layer.config;
    LinkDriverTable *table = g_layer.active;
    if (!table) {
        HBX_SetReply(reply, HBX_RESULT_ERROR, kNoInterface);
        return;
    }
    const bool hardware = HBX_HardwarePresent();
    if (c.instance == HBX_INSTANCE_UNSET)
        c.instance = hardware && c.linkActive ? 1 : 0;
    if (hardware) {
        // The boot of the box comes with the link drivers; until then the driver's own start is all.
        if (!table->DriverInit) {
            HBX_SetReply(reply, HBX_RESULT_FATAL, "No link driver for the configured interface.");
            return;
        }
        table->DriverInit(reply, c.useMask, c.instance);
        if (HBX_ReplyCode(reply) != HBX_RESULT_OK)
            return;
        if (g_layer.extraConnection == 0) {
            int status = HBX_Ping();
            if (status == 15) {
                HBX_SetReply(reply, HBX_RESULT_ERROR, "Mutex access failed.");
                return;
            }
            if (status != 0 && status != 1) {
                char text[80];
                std::snprintf(text, sizeof text, "Unknown return code (%d) from hardware driver", status);
                HBX_SetReply(reply, HBX_RESULT_ERROR, text);
                return;
            }
        }
    }
    if (HBX_CheckInterfaceVersion()) {
        if (table->DriverExit)
            table->DriverExit(reply);
        HBX_SetReply(
            reply, HBX_RESULT_ERROR,
            g_layer.firmwareDownloaded
                ? "Version of fcc.qvx file does not match program version.\nMake sure that new fcc.qvx "
                  "file is in QUORVEX system directory."
                : "\nfcc.qvx was not downloaded to Velmor device,\nbecause fcc.qvx is already running on "
                  "Velmor device.\nVersion of fcc.qvx on Velmor device is incompatible.\nMake sure that "
                  "all QUORVEX software parts have the same version.");
        return;
    }
    HBX_SetReply(reply, HBX_RESULT_OK, nullptr);
}

} // namespace

LinkDriverTable *HBX_TableObject(HbxTableKind kind) {
    return kind >= HBX_TABLE_USB && kind <= HBX_TABLE_CITRIX ? &g_layer.tables[kind] : nullptr;
}

LinkDriverTable *HBX_ActiveTable() {
    return g_layer.active;
}

const HbxConfig &HBX_Config() {
    return g_layer.config;
}

void HBX_ResetConfig() {
    CloseTransferLog();
    g_layer.config = HbxConfig{};
    g_layer.active = nullptr;
    HBX_SetConnectionMode(HOST_CONN_NORMAL);
}

void HBX_ParseConfigLine(const char *line, std::uint8_t *reply) {
    if (!g_layer.configured) {
        HBX_ResetConfig();
        g_layer.configured = true;
    }
    const char *error = ParseLine(line);
    HBX_SetReply(reply, error ? HBX_RESULT_CONFIG_LINE : HBX_RESULT_OK, error);
}

void HBX_HostDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    HBX_SetReply(reply, HBX_RESULT_OK, nullptr);
    const std::size_t length = HOST_GetU16(request);
    if (length < 1)
        return;
    switch (request[2]) {
    case HDRV_Init:
        Connect(reply);
        break;
    case HDRV_Stop:
        if (g_layer.active && g_layer.active->DriverExit)
            g_layer.active->DriverExit(reply);
        break;
    case HDRV_ConfigLine: {
        const char *text = reinterpret_cast<const char *>(request + 3);
        const std::string line(text, strnlen(text, length - 1));
        HBX_ParseConfigLine(line.c_str(), reply);
        break;
    }
    case HDRV_Describe: {
        std::uint8_t description[64] = {0x01, 0x12, 0x26};
        std::memcpy(description + 3, "VORDEX Interface", 16);
        HOST_PutU16(reply, HBX_RESULT_DESCRIPTION);
        std::memcpy(reply + 2, description, sizeof description);
        break;
    }
    case HDRV_ResetConfig:
        HBX_ResetConfig();
        g_layer.configured = false;
        break;
    default:
        break;
    }
}

int HBX_AcquireLink() {
    LinkDriverTable *table = g_layer.active;
    if (!table)
        return 1;
    return table->Lock ? table->Lock(g_layer.config.lockTimeoutMs) : 0;
}

void HBX_SetAutoAbort() {
    HBX_SetConnectionMode(HOST_CONN_AUTOABORT);
}

void HBX_SetDebugMode() {
    g_layer.config.debug = true;
    g_layer.config.lockTimeoutMs = kDebugLockTimeoutMs;
    HBX_SetConnectionMode(HOST_CONN_AUTORETRY);
}

int HBX_ListDevices(int kind, std::uint32_t *list, int words, const std::uint32_t *selector) {
    if (kind != 1 && kind != 2)
        return -2;
    const LinkDriverTable &table = g_layer.tables[kind == 1 ? HBX_TABLE_USB : HBX_TABLE_ETHERNET];
    if (!table.ListDevices)
        return -3;
    return table.ListDevices(list, words, selector);
}

int HBX_Disconnect() {
    HBX_SetLinkKind(HBX_LINK_NONE);
    LinkDriverTable *table = g_layer.active;
    if (!table || !table->Driver)
        return 0;
    return table->Driver(-1, 0, 0, nullptr, 0);
}

int HBX_Ping() {
    // The exchange with the box comes with the transfer layer; without hardware there is none.
    return kPingWithoutHardware;
}

bool HBX_CheckInterfaceVersion() {
    // The version exchange needs the transfer layer; without hardware there is nothing to compare.
    return false;
}

void HBX_SetFirmwareDownloaded(bool downloaded) {
    g_layer.firmwareDownloaded = downloaded;
}

void HBX_SetExtraConnection(int count) {
    g_layer.extraConnection = count;
}

void HBX_ResetLayer() {
    CloseTransferLog();
    g_layer = HbxLayerState{};
}

QVX_REGISTER_RESET(HBX_ResetLayer, QVX_RESET_SUBSYSTEM)
