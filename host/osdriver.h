// The operating-system host driver (driver slot 0), as far as start-up and the main loop need it:
// the life-cycle requests, its configuration lines, the argument lists (request 10) and the host
// flags (request 38).
#pragma once

#include <cstdint>

#include "host/hostif.h"

enum HostOsRequest : std::uint8_t {
    HOSREQ_ArgumentList = 10, // payload byte 0: 0 script parameters, 1 "--qvx-" options, 2 GUI options
    HOSREQ_SetHostFlags = 38, // 32-bit payload: the start-up state flags
};

// Start-up state flags (host-interface slot 12).
enum HostStartupFlag : std::uint32_t {
    HOST_FLAG_SYSTEM_STARTED = 0x1,
    HOST_FLAG_STARTUP_FAILED = 0x2,
    HOST_FLAG_MAIN_LOOP = 0x4,
};

void HOST_OsDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// The host flags word (its address is host-interface slot 12).
HostWord *HOST_HostFlagsWord();
// Sends request 38 with the flags through the driver table (the main loop's way).
void HOST_SendHostFlags(std::uint32_t flags);
// Settings of the driver's configuration lines.
const char *HOST_OsShell();        // "SHELL=", default "/bin/sh"
std::uint32_t HOST_OsMagicFlags(); // "MAGIC="
bool HOST_OsSelfTestOff();         // "NOSELFTEST"
bool HOST_OsPipeWord();            // cleared by "NOPIPE"

void HOST_ResetOsDriver();
