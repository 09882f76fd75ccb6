// The NETTCP driver: remote control over TCP for "RCL=" and "RCL2=" sections whose value selects
// the driver kind "NETTCP". Each instance listens on its port, accepts up to eight clients that
// speak the framed message stream, and hands their requests to the operating-system driver's poll.
#pragma once

#include <cstdint>

#include "host/hostif.h"

inline constexpr int NETTCP_MAX_INSTANCES = 8;
inline constexpr int NETTCP_MAX_CONNECTIONS = 8;
inline constexpr int NETTCP_CONNECTION_RECORDS = 16;
inline constexpr int NETTCP_DEFAULT_PORT = 20000;
// The poll reply never grows beyond this many payload bytes.
inline constexpr int NETTCP_POLL_REPLY_LIMIT = 16640;

enum NetTcpRequest : std::uint8_t {
    NETTCP_REQ_ANSWER = 0x09,
    NETTCP_REQ_PORT = 0x0B,
    NETTCP_REQ_NOTIFY = 0x0C,
    NETTCP_REQ_CONNECTIONS = 0x0D,
};

// Message kinds on the stream.
enum NetTcpKind : std::int32_t {
    NETTCP_KIND_HELLO = 1,
    NETTCP_KIND_HELLO_ANSWER = 2,
    NETTCP_KIND_REQUEST = 16,
    NETTCP_KIND_ANSWER = 17,
    NETTCP_KIND_NOTIFY = 18,
    NETTCP_KIND_ANSWER2 = 33,
};

// The driver-table entry of the kind "NETTCP": the first request of a slot sets up its instance,
// tied to the slot; the slot's state word (the port record number) stays as it is.
void NETTCP_HostDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);
// One request to an instance (driver view {16-bit length, code, payload}).
void NETTCP_Driver(const std::uint8_t *request, std::uint8_t *reply, int instance);

// Instances: index 0 to 7, -1 when none.
int NETTCP_InstanceForSlot(int slot);
int NETTCP_InstanceForPortRecord(int portRecord);
int NETTCP_InstanceCount();
int NETTCP_ListenPort(int instance); // the bound port, -1 when not listening

// The poll of the operating-system driver: the prepare step marks every instance, then each
// marked instance appends what its clients sent to the poll reply {16-bit length, data}.
void NETTCP_RequestPoll(int instance);
void NETTCP_RequestPollAll();
bool NETTCP_PollRequested(int instance);
void NETTCP_Poll(int instance, std::uint8_t *reply);
void NETTCP_PollAll(std::uint8_t *reply);

// Closes everything and forgets all instances (start-up and tests).
void NETTCP_Reset();
