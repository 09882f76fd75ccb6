// The NetLink driver (fixed slot 9, also the section driver kind "NETLINK"): module-bus frames
// over UDP to a debug module on the network. And the remote debug client: one TCP connection to
// a remote debug server carrying 8-byte framed messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostif.h"

inline constexpr int NETLINK_DEFAULT_PORT = 20000;
inline constexpr int NETLINK_MAX_DATAGRAM = 1472;
inline constexpr int NETLINK_BUFFER_BYTES = 16660;
inline constexpr int NETLINK_ANSWER_WAIT_MS = 2000;

enum NetLinkRequest : std::uint8_t {
    NETLINK_REQ_TRANSFER = 8,
    NETLINK_REQ_OPEN = 9,
    NETLINK_REQ_ADDRESS = 0x10,
};

void NETLINK_Driver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);
// The bound UDP port, -1 while closed; the configured destination port and packet length.
int NETLINK_LocalPort();
int NETLINK_DestinationPort();
int NETLINK_PacketLength();
// Closes the socket and the diagnostic file, forgets the settings (start-up and tests).
void NETLINK_Reset();

// Remote debug client. Wire: {16-bit payload length (<= 4344), 16-bit 0, "QVX" NUL, payload},
// little-endian.
inline constexpr int RDC_MAX_PAYLOAD = 4344;
inline constexpr int RDC_BUFFER_BYTES = 4352;

// Opens the connection. reply: {16-bit length 2, 16-bit 0} on success, else {16-bit 20, message}.
// display receives "host (a.b.c.d)". 0 or -1.
int RDC_Connect(std::uint8_t *reply, const char *host, int port, char *display, std::size_t size);
void RDC_Close();
bool RDC_IsConnected();
// Sends one message: the length, or -1 when not everything was sent (or the payload is too long).
int RDC_Send(const void *payload, int length);
// One complete message: its payload length with *payload pointing into the receive buffer (valid
// until the next call), or -1 when none is complete yet or the connection failed. With poll set
// the first wait is 0.
int RDC_Receive(const std::uint8_t **payload, bool poll);
// Reads up to length bytes: the first wait waitMs, then 5 s between chunks. The count read.
int RDC_ReceiveRaw(void *buffer, int length, int waitMs);
