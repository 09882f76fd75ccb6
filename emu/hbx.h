// The debug link's device table as the host driver table needs it: the device names of the
// "HBX=" section with their codes and the host driver each selects for slot 8, and the
// connection-mode keywords. A thin stand-in until the debug-hardware link replaces it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostif.h"

enum HbxDeviceCode : int {
    HBX_DEVICE_INTERACTIVE = 7, // "INTERACTIVECONNECTION": an instance without debugger
    HBX_DEVICE_SIMULATOR = 9,   // "SIMulator": the instruction-set simulator
};

using HbxHostDriverFn = void (*)(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// Device code of a name (case-insensitive; lower-case letters of the table's spelling may be
// left out at the end), or -1.
int HBX_DeviceCode(const char *name);
// Upper-case name of a device code, "" when unknown.
const char *HBX_DeviceName(int code);
// Whether the link accepts the device; 0, or -1 with a message.
int HBX_ValidateDevice(int code, char *message, std::size_t size);
// The host driver for slot 8 and the name of its link kind; null for an unknown code.
HbxHostDriverFn HBX_DeviceDriver(int code);
const char *HBX_DeviceKindName(int code);

// The driver of the interactive connection: an empty reply to every request.
void HBX_NullHostDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);
// The simulator's driver: accepts the link's configuration keywords; "CONNECTIONMODE=" sets the
// connection mode; any other line is refused with "HBX driver syntax error".
void HBX_AcceptConfigLine(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// The connection block of host-interface slot 7: three words, word 0 the connection mode.
HostWord *HBX_ConnectionBlock();
// Connection-mode keyword ("NORMAL", "AUTOABORT", "QUERYCONNECT", "AUTOCONNECT", "AUTORETRY",
// any case) → mode 0 to 4, or -1.
int HBX_ConnectionModeCode(const char *keyword);

void HBX_Reset();
