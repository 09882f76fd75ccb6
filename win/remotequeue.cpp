#include "win/remotequeue.h"

#include <cstdio>
#include <cstring>

#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "emu/log.h"
#include "host/drivertable.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "remote/services.h"

namespace {

// A poll whose reply could not take everything marks it "full" (payload {0xFFFF, 0xFFFF, 0x2000}
// and nothing else): what is left comes with the next poll. A few polls in a row take it without
// letting one flooding client hold the main loop.
constexpr int kPollRounds = 8;
constexpr std::uint16_t kReplyFull = 0x2000;
constexpr std::size_t kReplyHead = 6; // length word and the 0xFFFF 0xFFFF marker

constexpr std::uint8_t kTcpQueryPort = 11;
constexpr std::uint8_t kTcpQueryConnections = 13;
constexpr std::uint8_t kTcpServerRecord = 1;

struct RemoteQueueState {
    RclRequestQueue queue{};
    RclClientRecord clients[RCL_MAX_CLIENTS];
    RclChannel channels[RCL_MAX_CHANNELS];
    RclReplyState reply;
    RclActivityObserver observer = nullptr;
    bool lastPollFull = false;
    int tcpAnswer = 0;
};
RemoteQueueState g_rq;

bool IsFullMarker(const std::uint8_t *reply) {
    return HOST_GetU16(reply) == kReplyHead && HOST_GetU16(reply + kReplyHead) == kReplyFull;
}

void QueueReply(const std::uint8_t *reply) {
    g_rq.lastPollFull = IsFullMarker(reply);
    RCL_QueueAppend(reply);
}

// Builds {length, slot, code, head, body} in the host's request block and runs it; the reply goes
// to the queue. False when the request does not fit one block.
bool Execute(int slot, int code, const std::uint8_t *head, std::size_t headLength, const void *body,
             std::size_t bodyLength) {
    if (headLength + bodyLength + 2 > HOST_DRIVER_MAX_PAYLOAD)
        return false;
    std::uint8_t *block = HOST_DriverRequestBlock();
    HOST_PutU16(block, static_cast<std::uint16_t>(headLength + bodyLength + 2));
    block[2] = static_cast<std::uint8_t>(slot);
    block[3] = static_cast<std::uint8_t>(code);
    if (headLength)
        std::memcpy(block + 4, head, headLength);
    if (bodyLength)
        std::memcpy(block + 4 + headLength, body, bodyLength);
    HOST_SendRequestBlock(QueueReply);
    return true;
}

// The 16-bit status word of the last reply, -1 when it brought none.
int LastReplyStatus() {
    const std::uint8_t *reply = HOST_DriverReplyBlock();
    return HOST_GetU16(reply) >= 2 ? HOST_GetU16(reply + 2) : -1;
}

void TcpAnswer(const std::uint8_t *reply) {
    g_rq.tcpAnswer = HOST_GetU16(reply) >= 2 ? HOST_GetU16(reply + 2) : 0;
}

int TcpQuery(std::uint8_t query) {
    std::uint8_t *block = HOST_DriverRequestBlock();
    const std::uint8_t request[8] = {6, 0, HDRV_SLOT_OS, RCL_REQ_TCP_QUERY, query, kTcpServerRecord, 0, 0};
    std::memcpy(block, request, sizeof request);
    g_rq.tcpAnswer = 0;
    HOST_SendRequestBlock(TcpAnswer);
    return g_rq.tcpAnswer;
}

KelFunctionRecord Row(const char *name, KelFunctionHandler handler) {
    return PAR_FunctionRow(name, handler, PAR_OP_INTEGER);
}

KelFunctionRecord *Functions() {
    static KelFunctionRecord table[] = {
        Row("RCL.TCP.PORT", FCT_RclTcpPort),
        Row("RCL.TCP.NrUsedCons", FCT_RclTcpConnections),
        KelFunctionRecord{},
    };
    return table;
}

} // namespace

void RCL_QueueAppend(const std::uint8_t *reply) {
    const std::size_t length = HOST_GetU16(reply);
    if (length < 5 || IsFullMarker(reply))
        return;
    const std::size_t n = length - 4;
    if (g_rq.queue.fill + n > RCL_QUEUE_BYTES) {
        HOST_ErrorText("#win_queueover");
        return;
    }
    std::memcpy(g_rq.queue.bytes + g_rq.queue.fill, reply + kReplyHead, n);
    g_rq.queue.fill += n;
}

void RCL_SendReply(int client, std::uint32_t status, const void *bytes, std::size_t length, int flag) {
    if (!bytes)
        length = 0;
    g_rq.reply.lastFlag = flag;
    if (g_rq.observer)
        g_rq.observer(RCL_EVENT_REPLY, client);
    g_rq.reply.currentRequest = -1;
    g_rq.reply.payloadBytesSent += length;
    RclClientRecord *record = RCL_Client(client);
    if (!record) {
        EMU_LogPrintf("ERROR: unknown client %d\n", client);
        return;
    }
    record->pendingRequest = -1;
    RCL_RecordReply(client, status, bytes, length);

    std::uint8_t head[4];
    std::size_t headLength = 0;
    int slot = HDRV_SLOT_OS, code = 0;
    if (record->protocol == RCL_PROTOCOL_PLAIN) {
        code = client == 0 ? RCL_REQ_REPLY_DEFAULT : RCL_REQ_REPLY_CLIENT;
        if (client != 0)
            head[headLength++] = static_cast<std::uint8_t>(client);
    } else if (record->protocol == RCL_PROTOCOL_CHANNEL) {
        slot = record->driverSlot;
        code = RCL_REQ_CHANNEL_REPLY;
        head[headLength++] = static_cast<std::uint8_t>(record->channel);
        head[headLength++] = 0;
    } else {
        EMU_LogPrintf("ERROR: unknown Protocol\n");
        return;
    }
    HOST_PutU16(head + headLength, static_cast<std::uint16_t>(status));
    headLength += 2;
    // A reply cut short would be taken for a complete one by the client: it is not sent at all.
    if (!Execute(slot, code, head, headLength, bytes, length))
        EMU_LogPrintf("ERROR: reply of %zu bytes too long for client %d\n", length, client);
}

void RCL_SendStatusReply(int client) {
    const RclClientRecord *record = RCL_Client(client);
    const std::int32_t pending = record ? record->pendingRequest : -1;
    const std::uint32_t status =
        pending == -1 ? 0xFFFFu : (static_cast<std::uint32_t>(pending) | 0xFEu) & 0xFFFFu;
    RCL_SendReply(client, status, nullptr, 0, 0);
}

int RCL_Transmit(int channel, int flags, const void *bytes, std::size_t length) {
    if (!bytes)
        length = 0;
    std::uint8_t head[6];
    const RclChannel *record = RCL_Channel(channel);
    if (record && record->kind == RCL_CHANNEL_PORT) {
        head[0] = record->device;
        head[1] = static_cast<std::uint8_t>(flags);
        HOST_PutU32(head + 2, static_cast<std::uint32_t>(length));
        if (!Execute(record->driverSlot, RCL_REQ_CHANNEL_TRANSMIT, head, sizeof head, bytes, length))
            return -1;
        return LastReplyStatus();
    }
    if (record && record->kind != RCL_CHANNEL_NONE)
        return record->kind - 2;
    if (g_rq.observer)
        g_rq.observer(RCL_EVENT_TRANSMIT, channel);
    head[0] = static_cast<std::uint8_t>(channel);
    head[1] = static_cast<std::uint8_t>(flags);
    HOST_PutU32(head + 2, static_cast<std::uint32_t>(length));
    if (!Execute(HDRV_SLOT_OS, RCL_REQ_TRANSMIT, head, sizeof head, bytes, length))
        return -1;
    return LastReplyStatus();
}

void RCL_PollDriverRequests() {
    const std::uint8_t poll = 0x0D;
    for (int round = 0; round < kPollRounds; ++round) {
        g_rq.lastPollFull = false;
        Execute(HDRV_SLOT_OS, RCL_REQ_POLL, &poll, 1, nullptr, 0);
        if (!g_rq.lastPollFull)
            return;
    }
}

RclRequestQueue &RCL_Queue() {
    return g_rq.queue;
}

void RCL_QueueConsume(std::size_t n) {
    RclRequestQueue &q = g_rq.queue;
    if (n >= q.fill) {
        q.fill = 0;
        return;
    }
    std::memmove(q.bytes, q.bytes + n, q.fill - n);
    q.fill -= n;
}

RclClientRecord *RCL_Client(int client) {
    return client >= 0 && client < RCL_MAX_CLIENTS ? &g_rq.clients[client] : nullptr;
}

RclChannel *RCL_Channel(int channel) {
    return channel >= 0 && channel < RCL_MAX_CHANNELS ? &g_rq.channels[channel] : nullptr;
}

RclReplyState &RCL_ReplyState() {
    return g_rq.reply;
}

void RCL_SetActivityObserver(RclActivityObserver observer) {
    g_rq.observer = observer;
}

void FCT_RclTcpPort(ParResult *result, const ParResult *const *) {
    PAR_SetUnsigned(*result, PAR_OP_INTEGER, static_cast<std::uint64_t>(TcpQuery(kTcpQueryPort)));
}

void FCT_RclTcpConnections(ParResult *result, const ParResult *const *) {
    PAR_SetUnsigned(*result, PAR_OP_INTEGER, static_cast<std::uint64_t>(TcpQuery(kTcpQueryConnections)));
}

KelFunctionRecord *RCL_FunctionTable() {
    return Functions();
}

void RCL_ResetQueue() {
    g_rq.queue.fill = 0;
    for (RclClientRecord &c : g_rq.clients)
        c = RclClientRecord{};
    for (RclChannel &c : g_rq.channels)
        c = RclChannel{};
    g_rq.reply = RclReplyState{};
    g_rq.observer = nullptr;
    g_rq.lastPollFull = false;
    g_rq.tcpAnswer = 0;
}

QVX_REGISTER_RESET(RCL_ResetQueue, QVX_RESET_WINDOWS)
