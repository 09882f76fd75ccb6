// The host line services of the operating-system driver's request 17: up to nine serial ports,
// nine outgoing TCP connections and nine listening TCP sockets, each addressed by an index from
// 1 to 9.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int HOST_LINE_SLOTS = 9;

enum HostLineSubCode : std::uint8_t {
    HLINE_SERIAL_TRANSFER = 0x00,
    HLINE_SERIAL_OPEN = 0x01,
    HLINE_SERIAL_CLOSE = 0x02,
    HLINE_SERIAL_BREAK = 0x03,
    HLINE_TCP_EXCHANGE = 0x10,
    HLINE_TCP_CONNECT = 0x11,
    HLINE_TCP_CLOSE = 0x12,
    HLINE_LISTEN_OPEN = 0x21,
    HLINE_LISTEN_CLOSE = 0x22,
    HLINE_LISTEN_ACCEPT = 0x23,
    HLINE_LISTEN_RECEIVE = 0x24,
    HLINE_LISTEN_SEND = 0x25,
};

// Serves one sub-request (sub-code byte first, length bytes) into reply {16-bit length, byte
// index, byte flag, data}. A failed operation answers without data (length 0 or a partial reply).
void HOST_LineService(const std::uint8_t *request, std::size_t length, std::uint8_t *reply);

// The device a serial port name opens: "COM" and one or two digits name the n-th serial device,
// any other name is the device path itself.
std::string HOST_SerialDeviceName(const char *name);

// The port a listener index is bound to, -1 when the index is free (tests and diagnostics).
int HOST_LineListenPort(int index);

// Closes every line (start-up and tests).
void HOST_ResetLines();
