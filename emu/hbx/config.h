// The HBX layer's configuration: the settings of the "HBX=" section and their parser, the link
// driver tables and the choice of the active one, and the HBX host driver of slot 8 that
// connects, disconnects and hands over the configuration lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/hostif.h"

struct HbxWarpRequest;

// The operations of a link driver; a null entry is an operation the driver does not offer.
struct LinkDriverTable {
    void (*DriverInit)(std::uint8_t *reply, int useMask, int instance) = nullptr;
    void (*InitPostBoot)() = nullptr;
    // Reply length in bytes (the reply in the same buffer), negative on link failure. Mode 0 plain,
    // 2 compressed, 1 and 3 control exchanges, -1 shut the link down.
    int (*Driver)(int mode, int moduleAddress, int channel, std::uint8_t *buffer, int length) = nullptr;
    void (*DriverExit)(std::uint8_t *reply) = nullptr;
    void (*WarpLimits)(int *blocks, int *blockLength) = nullptr;
    void (*WarpControl)(HbxWarpRequest *request) = nullptr;
    int (*WarpPoll)(std::uint8_t **block) = nullptr;
    // 0 locked, 1 time-out, 2 link not open, 3 no lock object.
    int (*Lock)(int timeoutMs) = nullptr;
    int (*Unlock)() = nullptr;
    int (*ListDevices)(std::uint32_t *list, int words, const std::uint32_t *selector) = nullptr;
    int (*ResetBox)(char *message) = nullptr;
};

// The four table objects; the drivers fill them in.
enum HbxTableKind : int { HBX_TABLE_USB = 0, HBX_TABLE_ETHERNET, HBX_TABLE_PROXY, HBX_TABLE_CITRIX };
LinkDriverTable *HBX_TableObject(HbxTableKind kind);
// The active table, null until a link keyword was parsed.
LinkDriverTable *HBX_ActiveTable();

inline constexpr int HBX_INSTANCE_UNSET = -1;
inline constexpr int HBX_INSTANCE_AUTO = -34254;
inline constexpr std::size_t HBX_NODE_NAME_MAX = 255;
inline constexpr std::size_t HBX_PROXY_NAME_MAX = 71;

struct HbxConfig {
    int deviceNumber = 0;
    int useMask = -1;
    std::string useDevice; // "" = none
    int instance = HBX_INSTANCE_UNSET;
    int core = -1;
    bool linkActive = false;
    std::uint8_t usbLinkKind = 0;
    std::uint8_t ethernetMode = 0;
    bool citrix = false;
    int compression = 2;
    int maxTransfer = 15360;
    int packetLength = 1024;
    int lockTimeoutMs = 40000;
    int linkMaxBlock = 15360;
    bool debug = false;
    int delay = 0;
    int connDelay = 0;
    int connTries = 20;
    std::uint16_t udpPort = 20000;
    std::uint16_t tcpPort = 0;
    std::uint16_t hostPort = 0;
    // For "POOL=" a list: the names end in NUL each and the list in an empty name.
    std::string nodeName;
    bool pool = false;
    bool broadcast = false;
    std::uint8_t etherAddress[6] = {};
    bool etherAddressSet = false;
    std::string proxyName = "localhost";
    int proxyPort = 8455;
    bool noWarp = false;
    std::FILE *transferLog = nullptr;
};

// The settings (the connection mode is the host's connection-mode word, HBX_ConnectionMode).
const HbxConfig &HBX_Config();
void HBX_ResetConfig();
// One line of the section; the reply gets result code 0 or 32 with the text.
void HBX_ParseConfigLine(const char *line, std::uint8_t *reply);

// The HBX host driver: 0 connect, 1 disconnect, 2 configuration line, 3 describe, 4 reset.
void HBX_HostDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// 0, 1 without an active table, else the lock slot's result.
int HBX_AcquireLink();
void HBX_SetAutoAbort();
void HBX_SetDebugMode();
// kind 1 USB, 2 Ethernet: 0 or negative (-2 another kind, -3 no list operation).
int HBX_ListDevices(int kind, std::uint32_t *list, int words, const std::uint32_t *selector);
int HBX_Disconnect();
// Without hardware: 16; and no interface mismatch.
int HBX_Ping();
bool HBX_CheckInterfaceVersion();

// Set by the link drivers.
void HBX_SetFirmwareDownloaded(bool downloaded);
void HBX_SetExtraConnection(int count);

void HBX_ResetLayer();
