// The printer drivers "RAW", "LJ", "PCL" and "PS" of the printer slot: they write the print stream
// of the printing commands into a file or device and can hand the finished file to a spool command.
#pragma once

#include <cstdint>

#include "host/hostif.h"

enum PrnKind : int { PRN_KIND_RAW, PRN_KIND_LJ, PRN_KIND_PCL, PRN_KIND_PS };

enum PrnRequest : std::uint8_t {
    PRN_REQ_OPEN = 0x59,
    PRN_REQ_CLOSE = 0x5A,
    PRN_REQ_WRITE = 0x5F,
};

// The common driver; the kind only changes the information record.
void PRN_Driver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state, int kind);
// The driver-table entries of the four kinds.
void PRN_RawDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);
void PRN_LjDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);
void PRN_PclDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);
void PRN_PsDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// The end-of-line bytes a printer was configured with ("EOL="); "\r\n" for an unknown state.
const char *PRN_EndOfLine(const HostWord *state);
// How long a spool command may run before it is ended (milliseconds; default 2 minutes).
void PRN_SetSpoolTimeout(int milliseconds);
void PRN_Reset();
