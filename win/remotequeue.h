// The remote request queue and the replies to remote clients. Remote clients (the remote API over
// UDP or TCP, VadarUdo partners) reach the program through host drivers; what they send is
// collected in one byte queue that the main loop's request server consumes from the front, and
// every reply goes back through the driver that the client's connection needs. Main thread only:
// the drivers deliver requests only inside the synchronous requests made here and in the main
// loop's poll.
#pragma once

#include <cstddef>
#include <cstdint>

struct KelFunctionRecord;
struct ParResult;

inline constexpr std::size_t RCL_QUEUE_BYTES = 32766;
inline constexpr int RCL_MAX_CLIENTS = 16; // client 0 is the default client
inline constexpr int RCL_MAX_CHANNELS = 32;

// Raw requests as the drivers deliver them, oldest first.
struct RclRequestQueue {
    std::uint8_t bytes[RCL_QUEUE_BYTES];
    std::size_t fill;
};

// Protocol kinds of a client's connection.
inline constexpr std::int32_t RCL_PROTOCOL_PLAIN = 0;
inline constexpr std::int32_t RCL_PROTOCOL_CHANNEL = 2; // through a port-driver channel

struct RclClientRecord {
    std::int32_t pendingRequest = -1; // head word of the request being served, -1 = none
    std::int32_t protocol = RCL_PROTOCOL_PLAIN;
    std::int32_t livenessDeadline = 0; // host milliseconds
    std::int32_t driverSlot = 0;
    std::int32_t channel = 0;
};

// Channel kinds of the transmit channels.
inline constexpr std::int32_t RCL_CHANNEL_NONE = 0;
inline constexpr std::int32_t RCL_CHANNEL_PORT = 2;

struct RclChannel {
    std::int32_t kind = RCL_CHANNEL_NONE;
    std::int32_t driverSlot = 0;
    std::uint8_t device = 0;
};

// Process-wide reply state.
struct RclReplyState {
    std::int32_t currentRequest = -1; // -1 after a reply
    std::uint64_t payloadBytesSent = 0;
    std::int32_t lastFlag = 0;
};

// Driver request codes of the operating-system driver used here.
inline constexpr int RCL_REQ_POLL = 33;
inline constexpr int RCL_REQ_REPLY_DEFAULT = 34;
inline constexpr int RCL_REQ_TRANSMIT = 36;
inline constexpr int RCL_REQ_REPLY_CLIENT = 37;
inline constexpr int RCL_REQ_TCP_QUERY = 47;
// Request codes of a port driver's channel.
inline constexpr int RCL_REQ_CHANNEL_REPLY = 9;
inline constexpr int RCL_REQ_CHANNEL_TRANSMIT = 12;

// Appends the requests carried by a poll reply ({16-bit length, 0xFFFF, 0xFFFF, requests}) to the
// queue. A full queue reports "#win_queueover" and drops the new bytes.
void RCL_QueueAppend(const std::uint8_t *reply);
// Sends a reply to the client's pending request; flag is remembered as the last reply's flag word.
void RCL_SendReply(int client, std::uint32_t status, const void *bytes, std::size_t length, int flag);
// A reply without payload whose status is the pending request word ORed with 0x00FE (0xFFFF for
// a client without a pending request).
void RCL_SendStatusReply(int client);
// Sends unsolicited data to a transmit channel; the driver's reply status, or the channel kind
// minus 2 for a channel of a kind that cannot transmit.
int RCL_Transmit(int channel, int flags, const void *bytes, std::size_t length);
// Asks the operating-system driver for pending requests (they are queued).
void RCL_PollDriverRequests();

// The queue and the records (the request server of the remote API reads and consumes them).
RclRequestQueue &RCL_Queue();
// Removes n bytes from the front of the queue.
void RCL_QueueConsume(std::size_t n);
// Client 0..RCL_MAX_CLIENTS-1, else null.
RclClientRecord *RCL_Client(int client);
// Channel 0..RCL_MAX_CHANNELS-1, else null.
RclChannel *RCL_Channel(int channel);
RclReplyState &RCL_ReplyState();

// The remote-activity observer of the remote-control layer: told about a reply (event 1, the
// client) and a plain transmit (event 2, the channel). Null removes it.
inline constexpr int RCL_EVENT_REPLY = 1;
inline constexpr int RCL_EVENT_TRANSMIT = 2;
using RclActivityObserver = void (*)(int event, int clientOrChannel);
void RCL_SetActivityObserver(RclActivityObserver observer);

// Script functions RCL.TCP.PORT and RCL.TCP.NrUsedCons, and their table row chain.
void FCT_RclTcpPort(ParResult *result, const ParResult *const *args);
void FCT_RclTcpConnections(ParResult *result, const ParResult *const *args);
KelFunctionRecord *RCL_FunctionTable();

// Empties the queue and resets every record (start-up and tests).
void RCL_ResetQueue();
