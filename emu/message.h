// The message layer between the debugger core and its back ends. Every request is one
// EmuMessage: a 144-byte little-endian header and up to 15,360 payload bytes; the reply comes back
// in the same buffer. The order of use is always: allocate, fill, send, read the reply while the
// message is held, complete (or release). Completion records the reply status in the global
// TargetStatus, reacts to reset, power and link events, and frees the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emu/targetmemory.h"
#include "emu/targetstatus.h"

inline constexpr int EMU_MSG_HEADER = 144;
inline constexpr int EMU_MSG_PAYLOAD_MAX = 15360;
inline constexpr int EMU_MSG_TOTAL_MAX = EMU_MSG_HEADER + EMU_MSG_PAYLOAD_MAX; // 15,504
inline constexpr int EMU_MSG_BUFFER = 16544;
inline constexpr int EMU_MSG_SLOT_RESERVED = 32;
inline constexpr int EMU_MSG_SLOT_SIZE = EMU_MSG_SLOT_RESERVED + EMU_MSG_BUFFER; // 16,576
inline constexpr int EMU_MSG_RING_MAX = 6;
inline constexpr std::uint32_t EMU_LINK_TIMEOUT_DEFAULT_MS = 40000;

// Header offsets.
enum EmuMsgOffset : int {
    EMU_MSG_SLOT = 6,   // bits 0-3 ring slot, 0x10 keep the link locked, 0x40 status queried,
                        // 0x80 completion deferred
    EMU_MSG_EXTENT = 7, // request bytes holding header and parameters
    EMU_MSG_CODE = 8,
    EMU_MSG_SUBCODE = 9,
    EMU_MSG_CORE = 10,     // core index bits 0-7
    EMU_MSG_INSTANCE = 11, // bits 0-4 instance number, 5-7 core index bits 8-10
    EMU_MSG_STATUS = 12,
    EMU_MSG_AUXSTATUS = 13,
    EMU_MSG_REPLYLEN = 14, // 16 bits: payload bytes of the reply
    EMU_MSG_ADDRESS = 16,
    EMU_MSG_ACCESS = 20,
    EMU_MSG_LENGTH = 24,
    EMU_MSG_WIDTH = 28,
    EMU_MSG_SPACE = 36,
    EMU_MSG_USERDATA = 128, // sent as zero: the host keeps the completion beside the ring
    EMU_MSG_ROUTINE = 136,  // sent as zero
    EMU_MSG_PAYLOAD = EMU_MSG_HEADER,
};

inline constexpr std::uint8_t EMU_SLOT_KEEPLOCK = 0x10;
inline constexpr std::uint8_t EMU_SLOT_QUERIED = 0x40;
inline constexpr std::uint8_t EMU_SLOT_DEFERRED = 0x80;

struct EmuMessage {
    std::uint8_t bytes[EMU_MSG_BUFFER];

    std::uint8_t Code() const { return bytes[EMU_MSG_CODE]; }
    std::uint8_t SubCode() const { return bytes[EMU_MSG_SUBCODE]; }
    std::uint8_t Status() const { return bytes[EMU_MSG_STATUS]; }
    std::uint16_t ReplyLength() const { return GetU16(EMU_MSG_REPLYLEN); }
    std::uint8_t *Payload() { return bytes + EMU_MSG_PAYLOAD; }
    std::uint16_t GetU16(int offset) const {
        return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
    }
    std::uint32_t GetU32(int offset) const {
        return static_cast<std::uint32_t>(bytes[offset]) |
               static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
    }
    void SetU16(int offset, std::uint16_t value) {
        bytes[offset] = static_cast<std::uint8_t>(value);
        bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    void SetU32(int offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

// A slot of the ring: 32 reserved bytes ahead of the message.
struct EmuMessageSlot {
    std::uint8_t reserved[EMU_MSG_SLOT_RESERVED];
    EmuMessage message;
};
static_assert(sizeof(EmuMessageSlot) == EMU_MSG_SLOT_SIZE);

// A transport: sends the message and, when the reply is there, leaves it in the same buffer with a
// non-zero status. Returns how many bytes of the message the reply occupies (header and payload),
// or a negative value when it does not say (a reply still outstanding).
using EmuTransportFn = int (*)(EmuMessage *message, int totalLength);
// A deferred completion: elapsed is device time (1/12,800 µs) since the allocation.
using EmuCompletionFn = void (*)(EmuMessage *message, void *userData, std::int64_t elapsed);

// The message ring: 1 slot, or 6 for a module with the pipelined channel. Emptied and the position
// set to 0; other counts are taken as 1.
void EMU_MsgCreateRing(int slots);
int EMU_MsgRingSize();
int EMU_MsgRingPosition();
// Moves the position to the next slot (wrapping); the pipelined transport does it after a send.
void EMU_MsgAdvanceRing();
// The pipelined channel is in use: a ring of 6, the pipelined group and pipelining not switched off.
bool EMU_MsgPipelined();
// The code of the last message sent from a slot (0 when none).
std::uint8_t EMU_MsgLastCode(int slot);
std::uint64_t EMU_MsgSentCount();

EmuMessage *EMU_MsgAlloc();
EmuMessage *EMU_MsgAllocShared();
void EMU_MsgRelease(EmuMessage *message);
bool EMU_MsgIsShared(const EmuMessage *message);
// Device time (1/12,800 µs) now and at the last allocation (0: not known).
std::int64_t EMU_MsgDeviceTimeNow();
std::int64_t EMU_MsgAllocTime();
int EMU_MsgSend(EmuMessage *message, int totalLength, int requestExtent);
int EMU_MsgSendAsync(EmuMessage *message, int totalLength, int requestExtent);
int EMU_MsgSendRaw(EmuMessage *message, int totalLength, int requestExtent);
int EMU_MsgSendOrRunMode(EmuMessage *message, int totalLength, int requestExtent);
// -1 while the monitor's run mode is not active.
int EMU_RunModeTransact(EmuMessage *message);
int EMU_CmdState(EmuMessage *message);
int EMU_MsgWaitReply(EmuMessage *message);
int EMU_MsgComplete(EmuMessage *message);
int EMU_MsgCompleteInto(EmuMessage *message, TargetStatus *record);
int EMU_MsgTransact(EmuMessage *message, int totalLength, int requestExtent);
void EMU_MsgCompleteAsync(EmuMessage *message, EmuCompletionFn routine, void *userData);
int EMU_MsgDrainAsync();
bool EMU_MsgCompleteOneAsync();
int EMU_MsgSlotBusy();

// Checks a reply as it arrives: a reply length above the payload, or above what the transport
// says it wrote (written < 0: unknown), is not trusted: status 157, length 0.
void EMU_MsgCheckReply(EmuMessage *message, int written);

// The pending asynchronous event: set by a lost or overtaken message (167), a link event (168),
// link loss (169) or another status of 128 and above; the state poll reports and clears it.
struct EmuPendingEvent {
    bool pending = false;
    bool reverifyBreakpoints = false; // a reset was detected (status 48)
    TargetStatus status;
};
const EmuPendingEvent &EMU_MsgPendingEvent();
void EMU_MsgRecordPendingEvent(int code);
void EMU_MsgClearPendingEvent();
// Main-loop flags: poll the target state soon, update the windows. Reading clears.
bool EMU_MsgTakeStateChanged();
bool EMU_MsgTakeWindowUpdate();

// Milliseconds without a reply after which a message is lost; 0 waits without limit (the user's
// break still ends the wait).
void EMU_SetLinkTimeout(std::uint32_t ms);
std::uint32_t EMU_LinkTimeout();
// Instance number on a shared debug box (bits 0-4 of header byte 11).
void EMU_SetInstanceNumber(int instance);
int EMU_InstanceNumber();

// What the layer uses of the link and the host. The HBX layer fills in the link part when it is
// registered; tests replace the clock and the waits.
struct EmuLinkServices {
    // HBX link kind: 1 the debug box link, 2 shared, 6 the module design with the abort exchange
    // (0: no link).
    int (*linkKind)() = nullptr;
    bool (*linkAddressConfigured)() = nullptr;
    bool slowLink = false;
    // Channel 2 (core messages) and channel 18 (the module-bus controller), as transports.
    EmuTransportFn sendCoreMessage = nullptr;
    EmuTransportFn sendControllerMessage = nullptr;
    // The control exchange on channel 66 that carries the link's abort word.
    void (*channel66Exchange)(const std::uint8_t *word, int length) = nullptr;
    // Device time in 1/12,800 µs (null: the host's microsecond clock scaled).
    std::int64_t (*deviceTimeNow)() = nullptr;
};
void EMU_SetLinkServices(const EmuLinkServices &services);
// The link services a reset returns to: what the composition root wired (the HBX layer).
void EMU_RegisterLinkServices(const EmuLinkServices &services);
const EmuLinkServices &EMU_LinkServices();
int EMU_LinkKind();

struct EmuWaitServices {
    std::uint32_t (*nowMs)() = nullptr;
    void (*sleepMs)(int ms) = nullptr;
    void (*busyWaitUs)(std::int64_t us) = nullptr;
    void (*displayNoOp)() = nullptr;
    void (*pollDisplay)() = nullptr;
    // The user asked to stop (break key); consumed by the call.
    bool (*userBreak)() = nullptr;
    // Remote-debug participation: while active it is served in every pass and the wait is not paced.
    bool (*remoteDebugActive)() = nullptr;
    void (*serveRemoteDebug)() = nullptr;
    // Marks the state of every core as undetermined (reset and power events).
    void (*resetCoreStates)() = nullptr;
};
// Nulls take the host's own services (and the registered core-state reset).
void EMU_SetWaitServices(const EmuWaitServices &services);
// The debugger core's reset of the core states for reset and power events; a reset of the layer
// keeps it.
void EMU_RegisterCoreStateReset(void (*reset)());
// The services in use (every entry set): long waits of the debugger core use the same.
const EmuWaitServices &EMU_WaitServices();

void EMU_ResetMessages();
