// The debug link as the host start-up needs it: the device names of the "HBX=" section with their
// connection-mode numbers, the host driver each name installs in slot 8, the link kind, the
// connection-mode word shared with the screen driver and the two small host drivers of the back
// ends without a debug box. The HBX layer itself (emu/hbx/) registers its host driver here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostif.h"

// Connection-mode numbers of the device names (the "driver code").
enum HbxDeviceCode : int {
    HBX_DEVICE_TSI = 1,
    HBX_DEVICE_SIMTSI = 2,
    HBX_DEVICE_ARCINT = 3,
    HBX_DEVICE_SCS = 4,
    HBX_DEVICE_CUSTOM = 5,
    HBX_DEVICE_ICD = 6,
    HBX_DEVICE_INTERACTIVE = 7, // "INTERACTIVECONNECTION": an instance without debugger
    HBX_DEVICE_SIMULATOR_BOX = 8,
    HBX_DEVICE_SIMULATOR = 9,
    HBX_DEVICE_VIEWER_BOX = 10,
    HBX_DEVICE_VIEWER = 11,
    HBX_DEVICE_DEBUG = 12,
    HBX_DEVICE_FLASH = 14,
    HBX_DEVICE_IC = 15,
    HBX_DEVICE_REMOTE = 16,
    HBX_DEVICE_GDI = 18,
    HBX_DEVICE_MDI = 20,
    HBX_DEVICE_GDB_EPOC = 21,
    HBX_DEVICE_GDB = 22,
    HBX_DEVICE_QNX = 23,
    HBX_DEVICE_HOST = 24,
    HBX_DEVICE_HOST_TCP = 25,
    HBX_DEVICE_CADI = 27,
    HBX_DEVICE_IRIS = 28,
    HBX_DEVICE_MCD = 29,
    HBX_DEVICE_DLL = 31,
    HBX_DEVICE_MONITOR = 32,
    HBX_DEVICE_MCILIB = 33,
    HBX_DEVICE_MCISERVER = 34,
};

// The HBX link kind: 1 while the back end is the debug hardware, 2 while a simulator or viewer
// back end runs with a debug box attached, 0 otherwise.
enum HbxLinkKind : int { HBX_LINK_NONE = 0, HBX_LINK_HARDWARE = 1, HBX_LINK_BOX_ATTACHED = 2 };

using HbxHostDriverFn = void (*)(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// Connection-mode number of a device name (case-insensitive; lower-case letters of the table's
// spelling may be left out at the end), or -1.
int HBX_DeviceCode(const char *name);
// Upper-case name of a connection-mode number, "" when unknown.
const char *HBX_DeviceName(int code);
// The host driver that a connection mode installs in slot 8, the name the slot carries and the
// link kind the mode sets; null for an unknown code.
HbxHostDriverFn HBX_DeviceDriver(int code);
const char *HBX_DeviceKindName(int code);
int HBX_DeviceLinkKind(int code);

// The HBX layer's host driver (debug hardware and the back ends with a box attached) and the MCI
// connection host driver, registered by the composition root. Until one is, its modes get a
// driver that refuses the connection.
void HBX_RegisterHostDriver(HbxHostDriverFn driver);
void HBX_RegisterMciHostDriver(HbxHostDriverFn driver);

int HBX_LinkKind();
void HBX_SetLinkKind(int kind);
// hardwarePresent: link kind 1.
bool HBX_HardwarePresent();

// The driver of the interactive connection: result code 0 to every request.
void HBX_NullHostDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);
// The driver of the simulator and viewer back ends without a box: accepts the link keywords
// without effect; "CONNECTIONMODE=" with "NORMAL" or "AUTOABORT" sets the connection mode (any
// other value sets NORMAL and is an error); every other line is refused with result code 32 and
// "HBX driver syntax error".
void HBX_AcceptConfigLine(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// Host-driver replies of the link: {16-bit result code, text}; for result code 32 (an error in a
// configuration line) a 16-bit 0 stands between the code and the text. The text is always
// terminated within the reply.
enum HbxResultCode : int {
    HBX_RESULT_OK = 0,
    HBX_RESULT_ERROR = 20,
    HBX_RESULT_CONFIG_LINE = 32,
    HBX_RESULT_FATAL = 40,
    HBX_RESULT_LINK = 50,
    HBX_RESULT_DESCRIPTION = 64,
    HBX_RESULT_CONFLICT = 70,
};
void HBX_SetReply(std::uint8_t *reply, int resultCode, const char *text);
int HBX_ReplyCode(const std::uint8_t *reply);
// The reply's text ("" for result code 0).
const char *HBX_ReplyText(const std::uint8_t *reply);

// The connection block of host-interface slot 7: three words, word 0 the connection mode.
HostWord *HBX_ConnectionBlock();
int HBX_ConnectionMode();
void HBX_SetConnectionMode(int mode);
// Connection-mode keyword ("NORMAL", "AUTOABORT", "QUERYCONNECT", "AUTOCONNECT", "AUTORETRY",
// exact case) → mode 0 to 4, or -1.
int HBX_ConnectionModeCode(const char *keyword);

void HBX_Reset();
