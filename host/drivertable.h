// The host driver table: everything outside the process is reached through host drivers, each
// one function that takes a length-prefixed request and writes a length-prefixed reply.
//
// Request as built by the caller: {16-bit length of what follows, slot byte, code byte,
// payload}. The driver sees it from offset 1 on, with the 16-bit word there rewritten to the
// length of code and payload: {16-bit length, code, payload}. Reply: {16-bit length of the
// payload, payload}. 16-bit words are in host byte order. Driver requests run on the main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostif.h"

inline constexpr int HOST_DRIVER_SLOTS = 30;
inline constexpr int HOST_DRIVER_SCRATCH_SLOT = 30; // swallows the ignored sections
// The largest payload a 16-bit length word describes; request and reply blocks hold it.
inline constexpr std::size_t HOST_DRIVER_MAX_PAYLOAD = 0xFFFF;
inline constexpr std::size_t HOST_DRIVER_BLOCK_BYTES = HOST_DRIVER_MAX_PAYLOAD + 8;

// Common request codes.
enum HostDriverCode : std::uint8_t {
    HDRV_Init = 0,
    HDRV_Stop = 1,
    HDRV_ConfigLine = 2,
    HDRV_Describe = 3,
    HDRV_ResetConfig = 4,
};

// Fixed slots.
enum HostDriverSlotId : int {
    HDRV_SLOT_OS = 0,
    HDRV_SLOT_BOOT = 1,
    HDRV_SLOT_TRANSPORT = 2,
    HDRV_SLOT_FILESYSTEM = 3,
    HDRV_SLOT_SCREEN = 4,
    HDRV_SLOT_KEYBOARD = 6,
    HDRV_SLOT_SOUND = 7,
    HDRV_SLOT_LINK = 8,
    HDRV_SLOT_NETLINK = 9,
    HDRV_SLOT_FIRST_CONFIGURED = 10,
};

// A driver: request (driver view), reply (capacity HOST_DRIVER_BLOCK_BYTES), the slot's state
// word. Request and reply are separate buffers.
using HostDriverFn = void (*)(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

struct HostDriverSlot {
    HostDriverFn handler; // null = empty slot
    const char *name;     // used in messages; may be null
    HostWord state;       // driver-specific (the port index of port drivers)
};

// Small helpers for building and reading the byte formats.
// Little-endian fields of requests, replies and wire formats.
inline std::uint16_t HOST_GetU16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void HOST_PutU16(std::uint8_t *p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}
inline std::uint32_t HOST_GetU32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void HOST_PutU32(std::uint8_t *p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Builds a request {length, slot, code, payload} into out (capacity at least length + 4);
// returns the total size.
std::size_t HOST_BuildDriverRequest(std::uint8_t *out, int slot, int code, const void *payload,
                                    std::size_t payloadLength);
// Sets a reply to the given payload (cut to HOST_DRIVER_MAX_PAYLOAD).
void HOST_SetDriverReply(std::uint8_t *reply, const void *payload, std::size_t length);

// The null driver: an empty reply to every request.
void HOST_NullDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// Table access.
HostDriverSlot *HOST_GetDriverSlot(int slot); // 0 to 30, else null
int HOST_DriversInUse();                      // the count of initialised slots
// The driver state list: one byte per slot in use (255 = no description), ended by a zero byte.
const std::uint8_t *HOST_DriverStateList();

// The request and reply blocks (HOST_DRIVER_BLOCK_BYTES each; main thread only).
std::uint8_t *HOST_DriverRequestBlock();
std::uint8_t *HOST_DriverReplyBlock();
// Called with every request before it is dispatched and with null after it.
void HOST_SetDriverLogHook(void (*hook)(const std::uint8_t *request));

// Copies the request into the request block, dispatches it (log hook around it) and returns the
// reply block.
const std::uint8_t *HOST_SendDriverRequest(const std::uint8_t *request);
// Dispatches a request in place (its length word is rewritten) into reply.
void HOST_DispatchDriverRequest(std::uint8_t *request, std::uint8_t *reply);
// Dispatches the request already built in the request block, then calls the continuation with
// the reply, if given.
void HOST_SendRequestBlock(void (*continuation)(const std::uint8_t *reply));
// Copies the last reply into buffer: its first 16-bit word holds the capacity on entry; the
// payload follows it and the word becomes the reply length, or 0xFFFF when the reply was cut.
void HOST_GetDriverReply(std::uint8_t *buffer);
// The last reply's first payload byte (0 when empty); payload and length describe the rest.
int HOST_SplitDriverReply(const std::uint8_t **payload, int *length);

// Life cycle.
int HOST_InitDriver(int slot, char *message, std::size_t size); // 0 or 2
void HOST_StopDriver(int slot, int argument);
int HOST_DriverConfigLine(int slot, const char *line, char *message, std::size_t size); // 0 or -1
// Host-interface slots 22, 21, 25.
extern "C" void HOST_StopDrivers(int argument);
extern "C" int HOST_Init();
extern "C" int HOST_StartDrivers();
void HOST_StopDriversAtExit(int exitCode);

// Driver selection.
int HOST_FindFreeDriverSlot();
int HOST_SelectDriverByName(const char *name, int slot, char *message, std::size_t size); // 0 or -1
int HOST_SelectSectionDrivers(char *message, std::size_t size, bool *hbxSeen);            // 0 or 2
// Matches "KEY", optional blanks or tabs, "=", optional blanks or tabs; true with *value at the
// text after them. Case-sensitive. A key given with its "=" ("PRINTER=") is matched the same way.
bool HOST_MatchConfigKey(const char *line, const char *key, const char **value);
int HOST_StartVadarUdo(int port, char *message, std::size_t size); // 0 or -1
// Makes the "HBX=" value and its lines the link configuration and lets the link driver accept them.
int HOST_ApplyLinkSection(const char *value, const char *const *lines, int count, char *message,
                          std::size_t size); // 0 or -1
// Installs slot 8's host driver for the device named at the start of the "HBX=" value (at most
// 63 characters, up to a blank; the rest is the connection mode's argument) and sets the link
// kind; 0, or -1 with "\"HBX=%s\"\nIllegal HBX device name." or the refusal of the mode.
int HOST_InstallLinkHostDriver(const char *value, char *message, std::size_t size);
bool HOST_IsInteractiveConnection();
int HOST_LinkDriverLookup(const char *name); // the connection mode; 0 when unknown
const char *HOST_LinkDriverName(int mode);   // "" when unknown
int HOST_NoSocketHook(int socket, void *unused);

// Connection mode of the debug-hardware link (word 0 of host-interface slot 7).
int HOST_ConnectionMode();

// Watched sockets (host-interface slots 10 and 11: an int count and an int array of 12).
inline constexpr int HOST_MAX_SOCKETS = 12;
int HOST_AddSocketRow(); // row 0 to 11, or -1
void HOST_SetSocket(int row, int socket);
void HOST_RemoveSocketRow(int row);
int HOST_SocketCount();
const int *HOST_SocketArray();

// Publishes the driver side's host variables and callbacks in the host-interface table: slots 7
// (connection block), 10, 11 (sockets), 12 (host flags), 21 (HOST_Init), 22 (HOST_StopDrivers),
// 25 (HOST_StartDrivers).
void HOST_InstallDriverInterface();

// Back to the fixed slots only (start-up and tests).
void HOST_ResetDriverTable();
