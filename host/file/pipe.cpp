#include "host/file/pipe.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/drivers/filesys.h"
#include "host/drivertable.h"
#include "host/file/fileerror.h"
#include "host/memory.h"

namespace {

constexpr std::size_t kDefaultBuffer = 4096;
constexpr std::uint32_t kDriverBufferLimit = 0x100000;
constexpr std::uint16_t kWrapMark = 0xFFFF;
// The longest queue record: its 16-bit length must stay below the wrap mark.
constexpr std::size_t kMaxRecord = 0xFFFE;
// Open flags of the file layer that choose the pipe's direction and side.
constexpr std::uint32_t kPipeFlagBits = 0x07000000;

struct Reply {
    std::uint16_t length;        // 0 = no reply
    std::uint16_t status;        // 8 when there was no reply
    const std::uint8_t *payload; // behind the status word
};

Reply Send(CHostFsRequest &request) {
    const std::uint8_t *r = HOST_SendDriverRequest(request.Data());
    Reply reply{HOST_GetU16(r), 0, r + 4};
    reply.status = reply.length >= 2 ? HOST_GetU16(r + 2) : static_cast<std::uint16_t>(FILE_ERR_PHYSICAL);
    return reply;
}

// Queue ---------------------------------------------------------------------------------------

bool QueueEmpty(FilePipe *pipe) {
    std::uint8_t *q = pipe->Queue();
    if (pipe->readIndex != pipe->writeIndex && HOST_GetU16(q + pipe->readIndex) == kWrapMark)
        pipe->readIndex = 0;
    if (pipe->readIndex == pipe->writeIndex) {
        pipe->readIndex = pipe->writeIndex = 0;
        return true;
    }
    return false;
}

// Stores one record; false when it does not fit.
bool PutRecord(FilePipe *pipe, const std::uint8_t *data, std::size_t n) {
    QueueEmpty(pipe);
    std::uint8_t *q = pipe->Queue();
    std::size_t need = n + 2;
    std::size_t at;
    if (pipe->readIndex <= pipe->writeIndex) {
        if (pipe->writeIndex + need + 2 <= pipe->capacity) {
            at = pipe->writeIndex;
        } else if (pipe->readIndex > 0 && need < pipe->readIndex) {
            // Every write index leaves room for this mark.
            HOST_PutU16(q + pipe->writeIndex, kWrapMark);
            at = 0;
        } else {
            return false;
        }
    } else {
        if (pipe->writeIndex + need >= pipe->readIndex)
            return false;
        at = pipe->writeIndex;
    }
    HOST_PutU16(q + at, static_cast<std::uint16_t>(n));
    std::memcpy(q + at + 2, data, n);
    pipe->writeIndex = at + need;
    return true;
}

// Queues the data as records of at most kMaxRecord bytes, all or nothing; false (recorded) when
// the queue is full.
bool Enqueue(FilePipe *pipe, const std::uint8_t *data, std::size_t n) {
    std::size_t savedWrite = pipe->writeIndex;
    std::size_t savedRead = pipe->readIndex;
    for (std::size_t done = 0; done < n;) {
        std::size_t part = std::min(n - done, kMaxRecord);
        if (!PutRecord(pipe, data + done, part)) {
            pipe->writeIndex = savedWrite;
            pipe->readIndex = savedRead;
            FILE_RecordError(FILE_ERR_NOSPACE, FILE_MASK_NONE, "");
            return false;
        }
        done += part;
    }
    return true;
}

// Removes count bytes from the head record; a rest stays at the head with its length.
void RemoveFromHead(FilePipe *pipe, std::size_t count) {
    std::uint8_t *q = pipe->Queue();
    std::size_t length = HOST_GetU16(q + pipe->readIndex);
    if (count >= length) {
        pipe->readIndex += length + 2;
        QueueEmpty(pipe);
        return;
    }
    pipe->readIndex += count;
    HOST_PutU16(q + pipe->readIndex, static_cast<std::uint16_t>(length - count));
}

// Driver writes ------------------------------------------------------------------------------

enum class WriteResult { Done, Pending, Partial, Error };

WriteResult SendWrite(FilePipe *pipe, const std::uint8_t *data, std::size_t n, std::size_t *taken) {
    CHostFsRequest request(HFSREQ_WritePipe);
    request.U32(pipe->handle).U32(0xFFFFFFFF).U16(static_cast<std::uint16_t>(n)).Bytes(data, n);
    Reply reply = Send(request);
    *taken = 0;
    switch (reply.status) {
    case HFS_STATUS_DONE:
        if (reply.length < 2)
            break;
        *taken = n;
        return WriteResult::Done;
    case HFS_STATUS_UNKNOWN_OR_PENDING:
        // The driver holds the data and finishes it on its own.
        *taken = n;
        return WriteResult::Pending;
    case HFS_STATUS_NO_CLIENT:
        // Taken in part; without a count (no client yet) nothing was taken.
        *taken = reply.length >= 4 ? std::min<std::size_t>(HOST_GetU16(reply.payload), n) : 0;
        return WriteResult::Partial;
    default:
        break;
    }
    FILE_RecordError(reply.status, FILE_MASK_NONE, "");
    return WriteResult::Error;
}

} // namespace

FilePipe *FILE_OpenPipe(const char *name, std::uint32_t flags, std::uint32_t bufferSize) {
    if (std::strlen(name) > FILE_PIPE_MAX_NAME) {
        FILE_RecordError(FILE_ERR_PHYSICAL, FILE_MASK_NONE, name);
        return nullptr;
    }
    std::size_t size = bufferSize ? bufferSize : kDefaultBuffer;
    CHostFsRequest request(HFSREQ_OpenPipe);
    request.U16(static_cast<std::uint16_t>((flags & kPipeFlagBits) >> 16))
        .Text(name)
        .U32(static_cast<std::uint32_t>(std::min<std::size_t>(size, kDriverBufferLimit)));
    Reply reply = Send(request);
    if (reply.status != 0 || reply.length < 6) {
        FILE_RecordError(reply.status ? std::uint32_t{reply.status} : std::uint32_t{FILE_ERR_PHYSICAL},
                         FILE_MASK_NONE, name);
        return nullptr;
    }
    std::uint32_t handle = HOST_GetU32(reply.payload);
    std::size_t capacity = size + size / 16 + 256;
    void *block = HOST_Malloc(sizeof(FilePipe) + capacity);
    if (!block) {
        // The driver's pipe must not outlive the failed open.
        CHostFsRequest close(HFSREQ_ClosePipe);
        close.U16(0).U32(handle);
        Send(close);
        FILE_RecordError(FILE_ERR_NOSPACE, FILE_MASK_ALWAYS, name);
        return nullptr;
    }
    return new (block) FilePipe{handle, 0, 0, capacity, FILE_PIPE_IDLE};
}

int FILE_ClosePipe(FilePipe *pipe) {
    if (!pipe)
        return -1;
    CHostFsRequest request(HFSREQ_ClosePipe);
    request.U16(0).U32(pipe->handle);
    HOST_Free(pipe);
    Reply reply = Send(request);
    if (reply.status != 0) {
        FILE_RecordError(reply.status, FILE_MASK_NONE, "pipe");
        return -1;
    }
    return 0;
}

int FILE_ReadPipe(FilePipe *pipe, void *buffer, int maximum) {
    if (maximum <= 0)
        return 0;
    std::uint16_t max = static_cast<std::uint16_t>(std::min(maximum, 0xFFFF));
    CHostFsRequest request(HFSREQ_ReadPipe);
    request.U32(pipe->handle).U32(0xFFFFFFFF).U16(max);
    Reply reply = Send(request);
    // An empty reply: nothing is there yet.
    if (reply.length == 0)
        return 0;
    if (reply.status != 0) {
        FILE_RecordError(reply.status, FILE_MASK_NONE, "pipe");
        return -1;
    }
    std::size_t n = std::min<std::size_t>(reply.length - 2u, max);
    std::memcpy(buffer, reply.payload, n);
    return static_cast<int>(n);
}

int FILE_WritePipe(FilePipe *pipe, const void *data, int n) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    std::size_t taken = 0;
    auto queueNew = [&](std::size_t from) { return Enqueue(pipe, bytes + from, count - from) ? -2 : -1; };

    if (pipe->state == FILE_PIPE_PENDING) {
        switch (SendWrite(pipe, nullptr, 0, &taken)) {
        case WriteResult::Error:
            return -1;
        case WriteResult::Pending:
            return queueNew(0);
        default:
            pipe->state = FILE_PIPE_IDLE;
        }
    }
    while (!QueueEmpty(pipe)) {
        const std::uint8_t *head = pipe->Queue() + pipe->readIndex;
        std::size_t part = std::min<std::size_t>(HOST_GetU16(head), FILE_PIPE_MAX_SEND);
        WriteResult r = SendWrite(pipe, head + 2, part, &taken);
        if (r == WriteResult::Error)
            return -1;
        if (taken)
            RemoveFromHead(pipe, taken);
        if (r == WriteResult::Pending) {
            pipe->state = FILE_PIPE_PENDING;
            return queueNew(0);
        }
        if (r == WriteResult::Partial) {
            pipe->state = FILE_PIPE_PARTIAL;
            return queueNew(0);
        }
    }
    pipe->state = FILE_PIPE_IDLE;
    if (count == 0)
        return 0;
    for (std::size_t done = 0; done < count;) {
        std::size_t part = std::min(count - done, FILE_PIPE_MAX_SEND);
        WriteResult r = SendWrite(pipe, bytes + done, part, &taken);
        if (r == WriteResult::Error)
            return -1;
        done += taken;
        if (r == WriteResult::Pending) {
            pipe->state = FILE_PIPE_PENDING;
            return queueNew(done);
        }
        if (r == WriteResult::Partial) {
            pipe->state = FILE_PIPE_PARTIAL;
            return queueNew(done);
        }
    }
    return n;
}
