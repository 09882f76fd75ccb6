#include "host/file/fileobj.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "cmd/num/textfield.h"
#include "host/file/fileerror.h"
#include "host/file/fsops.h"
#include "host/file/fsreq.h"
#include "host/file/path.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

namespace {

struct FileState {
    FileObject *head = nullptr;
    bool perTurnFiles = false;
    std::uint32_t useCounter = 0;
    FileStatistics stats{};
};
FileState g;

constexpr std::uint32_t kNoHandle = 0xFFFFFFFF;
constexpr std::uint32_t kErrorBits = 0xF8FF;
constexpr std::int64_t kBlockMask = FILE_BLOCK_SIZE - 1;

FileObject *const kInvalid = reinterpret_cast<FileObject *>(~std::uintptr_t{0});

std::uint32_t SetsFor(std::uint32_t flags, std::int64_t size) {
    if (flags & FILE_OPEN_DIRECT)
        return 0;
    std::uint32_t sets = 64;
    if ((flags & (FILE_OPEN_WRITE | FILE_OPEN_NO_INFO)) == 0) {
        const std::int64_t blocks = (size + kBlockMask) / FILE_BLOCK_SIZE;
        sets = 1;
        while (sets < 64 && static_cast<std::int64_t>(sets) < blocks)
            sets <<= 1;
    }
    if ((flags & FILE_OPEN_TEMPORARY) && sets < 256)
        sets = 256;
    return std::min<std::uint32_t>(sets, 4096);
}

void ClearPointers(FileObject *f) {
    f->begin = f->cursor = f->end = nullptr;
}

void SetPending(FileDescriptor *d, std::uint32_t code) {
    if (d->pendingError == 0)
        d->pendingError = code;
}

// Sends a positioned read or write of the slot's data.
std::uint32_t Transfer(FileDescriptor *d, std::uint8_t code, FileSlot *slot, std::uint32_t length,
                       std::uint32_t *transferred = nullptr) {
    const std::int64_t position = d->hostPosition == slot->position ? -1 : slot->position;
    CHostFsRequest request(code);
    request.U32(d->handle)
        .U32(static_cast<std::uint32_t>(position))
        .U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(position) >> 32))
        .U16(static_cast<std::uint16_t>(length));
    HOST_FsSetDirectBuffer(slot->data);
    const FileFsReply reply = FILE_FsSend(request);
    HOST_FsSetDirectBuffer(nullptr);
    if (transferred)
        *transferred = reply.status == 0 && reply.length >= 6 ? HOST_GetU32(reply.At(2)) : 0;
    return reply.status;
}

void WriteBack(FileObject *f) {
    FileDescriptor *d = f->descriptor;
    FileSlot *slot = d->currentSlot;
    if (slot == nullptr || !(slot->flags & FILE_SLOT_MODIFIED) || slot->position > d->hostExtent)
        return;
    const std::int64_t length = std::min<std::int64_t>(d->size - slot->position, FILE_BLOCK_SIZE);
    if (length > 0) {
        g.stats.bytesWritten += static_cast<std::uint64_t>(length);
        if (d->handle == kNoHandle) {
            SetPending(d, FILE_ERR_NFD);
        } else {
            const std::uint32_t status = Transfer(d, HFSREQ_Write, slot, static_cast<std::uint32_t>(length));
            d->hostPosition = slot->position + length;
            d->hostExtent = std::max(d->hostExtent, d->hostPosition);
            if (status != 0) {
                d->hostPosition = -1;
                SetPending(d, status);
            }
        }
    }
    slot->flags &= ~FILE_SLOT_MODIFIED;
    d->flags &= ~FILE_SLOT_MODIFIED;
}

std::uint32_t SendClose(FileDescriptor *d, std::uint32_t flags) {
    CHostFsRequest request(HFSREQ_Close);
    request.U16(static_cast<std::uint16_t>((flags | FILE_OPEN_NO_INFO) >> 16)).U32(d->handle);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    return reply.status;
}

void Unlink(FileObject *f) {
    if (f->previous)
        f->previous->next = f->next;
    else
        g.head = f->next;
    if (f->next)
        f->next->previous = f->previous;
    f->next = f->previous = nullptr;
}

std::int64_t SeekBuffered(FileObject *f, std::int64_t position, bool clamp) {
    const std::int64_t size = f->descriptor->size;
    if (clamp) {
        position = std::clamp<std::int64_t>(position, 0, size);
    }
    const std::int64_t base = position & ~kBlockMask;
    const auto offset = static_cast<std::uint32_t>(position & kBlockMask);
    if (f->begin != nullptr && base == f->blockBase) {
        f->cursor = f->begin + offset;
    } else {
        ClearPointers(f);
        f->blockBase = base;
        f->blockOffset = offset;
    }
    return position;
}

} // namespace

const FileStatistics &FILE_GetStatistics() {
    return g.stats;
}
FileObject *FILE_FirstOpenFile() {
    return g.head;
}

bool FILE_CheckObject(FileObject *file) {
    if (file != nullptr && file != kInvalid && file->check == FILE_CHECK_WORD)
        return true;
    FILE_RecordError(FILE_ERR_PHYSICAL, FILE_MASK_ALWAYS, "undefined");
    return false;
}

FileObject *FILE_OpenIn(const char *name, std::uint32_t flags, const char *baseDirectory) {
    char resolved[FILE_PATH_BUFFER];
    if (FILE_ResolvePath(resolved, name, baseDirectory) != nullptr) {
        FILE_RecordError(FILE_ERR_SYNTAX, flags & FILE_OPEN_MASK, name);
        return nullptr;
    }
    std::uint32_t driverFlags = flags | FILE_OPEN_READ;
    if (flags & FILE_OPEN_TRUNCATE)
        driverFlags |= FILE_OPEN_NO_INFO;
    CHostFsRequest request(HFSREQ_Open);
    request.U16(static_cast<std::uint16_t>(driverFlags >> 16)).Text(resolved);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0 || reply.length < HFS_OPEN_REPLY_LENGTH) {
        FILE_RecordError(reply.status != 0 ? reply.status : FILE_ERR_PHYSICAL, flags & FILE_OPEN_MASK,
                         resolved);
        return nullptr;
    }
    const std::uint32_t handle = HOST_GetU32(reply.At(HFS_OPEN_REPLY_HANDLE));
    std::int64_t size = static_cast<std::int64_t>(HFS_ReplyU64(reply.reply, HFS_OPEN_REPLY_SIZE));
    std::int64_t time = static_cast<std::int64_t>(HFS_ReplyU64(reply.reply, HFS_OPEN_REPLY_TIME));
    if (flags & FILE_OPEN_TRUNCATE)
        size = time = 0;

    const std::uint32_t sets = SetsFor(flags, size);
    const std::size_t slotCount = 2u * sets;
    const std::size_t bytes = sizeof(FileObject) + sizeof(FileDescriptor) + slotCount * sizeof(FileSlot) +
                              slotCount * FILE_BLOCK_SIZE;
    auto *block = static_cast<std::uint8_t *>(HOST_Malloc(bytes));
    if (block == nullptr) {
        FileDescriptor temp{};
        temp.handle = handle;
        SendClose(&temp, flags);
        FILE_RecordError(FILE_ERR_NOSPACE, FILE_MASK_ALWAYS, name);
        return nullptr;
    }
    auto *f = new (block) FileObject{};
    auto *d = new (block + sizeof(FileObject)) FileDescriptor{};
    auto *slots = reinterpret_cast<FileSlot *>(block + sizeof(FileObject) + sizeof(FileDescriptor));
    std::uint8_t *data = block + sizeof(FileObject) + sizeof(FileDescriptor) + slotCount * sizeof(FileSlot);
    for (std::size_t i = 0; i < slotCount; ++i)
        new (&slots[i]) FileSlot{0, -1, 0, data + i * FILE_BLOCK_SIZE};
    d->flags = flags & 0x030F0000;
    d->blockPosition = -1;
    d->hostPosition = 0;
    d->hostExtent = size;
    d->handle = handle;
    d->size = size;
    d->time = time;
    d->sets = sets;
    d->slots = slots;
    CBF_StrCopy(d->name, resolved, sizeof d->name);
    f->flags = flags;
    f->descriptor = d;
    f->check = FILE_CHECK_WORD;
    f->next = g.head;
    if (g.head)
        g.head->previous = f;
    g.head = f;
    if (flags & FILE_OPEN_PER_TURN)
        g.perTurnFiles = true;
    return f;
}

FileObject *FILE_Open(const char *name, std::uint32_t flags) {
    return FILE_OpenIn(name, flags, FILE_GetCurrentDirectory());
}

FileObject *FILE_OpenInTempDir(const char *name, std::uint32_t flags) {
    return FILE_OpenIn(name, flags, FILE_GetTempDirectory());
}

bool FILE_CanOpen(const char *resolvedName, std::uint32_t flags) {
    const std::uint32_t driverFlags = (flags & 0xFF100000) | FILE_OPEN_NO_INFO;
    CHostFsRequest request(HFSREQ_Open);
    request.U16(static_cast<std::uint16_t>(driverFlags >> 16)).Text(resolvedName);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0 || reply.length < 6)
        return false;
    FileDescriptor temp{};
    temp.handle = HOST_GetU32(reply.At(HFS_OPEN_REPLY_HANDLE));
    SendClose(&temp, driverFlags);
    return true;
}

int FILE_Refill(FileObject *f, std::uint32_t mode) {
    FileDescriptor *d = f->descriptor;
    if (f->flags & FILE_OPEN_DIRECT) {
        FILE_RecordError(FILE_ERR_PHYSICAL, f->flags & FILE_OPEN_MASK, d->name);
        return -1;
    }
    WriteBack(f);
    const std::int64_t newPosition =
        f->begin ? f->blockBase + (f->cursor - f->begin) : f->blockBase + f->blockOffset;
    ClearPointers(f);
    f->blockBase = newPosition & ~kBlockMask;
    f->blockOffset = static_cast<std::uint32_t>(newPosition & kBlockMask);
    d->blockPosition = f->blockBase;

    FileSlot *slot = d->currentSlot;
    if (slot != nullptr && slot->position == f->blockBase) {
        ++g.stats.cacheHits;
    } else {
        const std::uint32_t set = static_cast<std::uint32_t>(f->blockBase / FILE_BLOCK_SIZE) & (d->sets - 1);
        FileSlot *ways = &d->slots[2 * set];
        if (ways[0].position == f->blockBase) {
            slot = &ways[0];
            ++g.stats.cacheHits;
        } else if (ways[1].position == f->blockBase) {
            slot = &ways[1];
            ++g.stats.cacheHits;
        } else {
            slot = ways[1].stamp < ways[0].stamp ? &ways[1] : &ways[0];
            slot->position = f->blockBase;
            slot->flags = d->flags & 0xFFFF0000;
            if (f->blockBase < d->size) {
                ++g.stats.cacheMisses;
                g.stats.bytesRead += FILE_BLOCK_SIZE;
                const auto length = static_cast<std::uint32_t>(
                    std::min<std::int64_t>(d->size - f->blockBase, FILE_BLOCK_SIZE));
                std::uint32_t got = 0;
                const std::uint32_t status = Transfer(d, HFSREQ_Read, slot, length, &got);
                if (status != 0) {
                    d->hostPosition = -1;
                    SetPending(d, status);
                } else {
                    if (got < length) {
                        // The file shrank behind our back: never hand out what the slot held before.
                        std::memset(slot->data + got, 0, length - got);
                    }
                    d->hostPosition = f->blockBase + got;
                }
            }
        }
    }
    slot->stamp = ++g.useCounter;
    d->currentSlot = slot;
    f->slot = slot;
    if (mode == FILE_OPEN_WRITE) {
        slot->flags |= FILE_SLOT_MODIFIED;
        d->flags |= FILE_SLOT_MODIFIED;
    }
    if (newPosition > d->size) {
        FILE_RecordError(FILE_ERR_EOF, f->flags & FILE_OPEN_MASK, d->name);
        return -1;
    }
    f->begin = slot->data;
    f->cursor = f->begin + f->blockOffset;
    f->end = f->begin + (((newPosition | kBlockMask) < d->size) ? FILE_BLOCK_SIZE : (d->size & kBlockMask));
    if (d->pendingError) {
        slot->flags |= d->pendingError & kErrorBits;
        d->pendingError = 0;
    }
    if (slot->flags & kErrorBits) {
        ClearPointers(f);
        FILE_RecordError(slot->flags & kErrorBits, f->flags & FILE_OPEN_MASK, d->name);
        return -1;
    }
    return newPosition == d->size ? 0 : 1;
}

std::int64_t FILE_Read(FileObject *f, void *buffer, std::size_t n) {
    if (!FILE_CheckObject(f))
        return -1;
    auto *out = static_cast<std::uint8_t *>(buffer);
    if (f->flags & FILE_OPEN_DIRECT) {
        g.stats.bytesRead += n;
        const std::int64_t r = HOST_FsReadDirect(f->descriptor->handle, buffer, n);
        if (r < 0) {
            FILE_RecordError(static_cast<std::uint32_t>(-r), f->flags & FILE_OPEN_MASK, f->descriptor->name);
            return -1;
        }
        return r;
    }
    std::size_t copied = 0;
    while (copied < n) {
        if (f->cursor == f->end) {
            const int r = FILE_Refill(f, FILE_OPEN_READ);
            if (r == 0)
                return static_cast<std::int64_t>(copied);
            if (r < 0)
                return -1;
        }
        const std::size_t c = std::min<std::size_t>(n - copied, static_cast<std::size_t>(f->end - f->cursor));
        std::memcpy(out + copied, f->cursor, c);
        f->cursor += c;
        copied += c;
    }
    return static_cast<std::int64_t>(copied);
}

int FILE_ReadByte(FileObject *f) {
    std::uint8_t byte = 0;
    return FILE_Read(f, &byte, 1) == 1 ? byte : -1;
}

std::int64_t FILE_ReadInPlace(FileObject *f, const std::uint8_t **out, std::size_t n) {
    if (!FILE_CheckObject(f))
        return -1;
    if (f->cursor == f->end) {
        const int r = FILE_Refill(f, FILE_OPEN_READ);
        if (r <= 0)
            return r;
    }
    const std::size_t c = std::min<std::size_t>(n, static_cast<std::size_t>(f->end - f->cursor));
    *out = f->cursor;
    f->cursor += c;
    return static_cast<std::int64_t>(c);
}

std::int64_t FILE_ReadUntil(FileObject *f, char *buffer, std::size_t n, char terminator) {
    if (!FILE_CheckObject(f))
        return -1;
    std::size_t count = 0;
    while (count < n) {
        if (f->cursor == f->end) {
            const int r = FILE_Refill(f, FILE_OPEN_READ);
            if (r < 0)
                return -1;
            if (r == 0) {
                if (count < n)
                    buffer[count] = '\0';
                return static_cast<std::int64_t>(count);
            }
        }
        const std::uint8_t *p = f->cursor;
        const std::size_t avail = std::min<std::size_t>(n - count, static_cast<std::size_t>(f->end - p));
        const void *hit = std::memchr(p, static_cast<unsigned char>(terminator), avail);
        const std::size_t c =
            hit ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(hit) - p) : avail;
        std::memcpy(buffer + count, p, c);
        count += c;
        f->cursor += c;
        if (hit) {
            ++f->cursor;
            buffer[count] = '\0';
            return static_cast<std::int64_t>(count);
        }
    }
    return static_cast<std::int64_t>(n);
}

std::int64_t FILE_ReadString(FileObject *f, char *buffer, std::size_t n) {
    return FILE_ReadUntil(f, buffer, n, '\0');
}

std::int64_t FILE_Write(FileObject *f, const void *data, std::size_t n) {
    if (!FILE_CheckObject(f))
        return -1;
    FileDescriptor *d = f->descriptor;
    if (f->flags & FILE_OPEN_DIRECT) {
        g.stats.bytesWritten += n;
        const std::int64_t r = HOST_FsWriteDirect(d->handle, data, n);
        if (r < 0) {
            FILE_RecordError(static_cast<std::uint32_t>(-r), f->flags & FILE_OPEN_MASK, d->name);
            return -1;
        }
        return static_cast<std::int64_t>(n);
    }
    const auto *in = static_cast<const std::uint8_t *>(data);
    std::size_t done = 0;
    while (done < n) {
        if (f->begin != nullptr && f->cursor < f->begin + FILE_BLOCK_SIZE) {
            f->slot->flags |= FILE_SLOT_MODIFIED;
            d->flags |= FILE_SLOT_MODIFIED;
        } else if (FILE_Refill(f, FILE_OPEN_WRITE) < 0) {
            return -1;
        }
        const std::size_t c =
            std::min<std::size_t>(n - done, static_cast<std::size_t>(f->begin + FILE_BLOCK_SIZE - f->cursor));
        std::memcpy(f->cursor, in + done, c);
        f->cursor += c;
        done += c;
        const std::int64_t position = f->blockBase + (f->cursor - f->begin);
        if (position > d->size) {
            d->size = position;
            f->end = f->cursor;
        } else if (f->cursor > f->end) {
            f->end = f->cursor;
        }
    }
    return static_cast<std::int64_t>(n);
}

int FILE_PutChar(FileObject *f, int byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    return FILE_Write(f, &b, 1) == 1 ? b : -1;
}

int FILE_Flush(FileObject *f) {
    if (!FILE_CheckObject(f))
        return -1;
    FileDescriptor *d = f->descriptor;
    WriteBack(f);
    CHostFsRequest request(HFSREQ_Flush);
    request.U16(static_cast<std::uint16_t>((d->flags >> 16) | 0x10)).U32(d->handle);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    std::uint32_t code = d->pendingError ? d->pendingError : reply.status;
    d->pendingError = 0;
    if (code != 0) {
        FILE_RecordError(code, f->flags & FILE_OPEN_MASK, d->name);
        return -1;
    }
    return 0;
}

int FILE_Truncate(FileObject *f) {
    if (!FILE_CheckObject(f))
        return -1;
    FileDescriptor *d = f->descriptor;
    for (std::uint32_t i = 0; i < 2 * d->sets; ++i) {
        d->slots[i].position = -1;
        d->slots[i].stamp = 0;
        d->slots[i].flags = 0;
    }
    d->currentSlot = nullptr;
    d->blockPosition = -1;
    d->hostPosition = -1;
    d->hostExtent = d->size = 0;
    d->pendingError = 0;
    d->flags &= ~FILE_SLOT_MODIFIED;
    f->blockBase = 0;
    f->blockOffset = 0;
    f->slot = nullptr;
    ClearPointers(f);
    CHostFsRequest request(HFSREQ_Truncate);
    request.U32(d->handle).U16(0);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0) {
        FILE_SetCode(reply.status);
        return -1;
    }
    return 1;
}

std::int64_t FILE_Seek64(FileObject *f, std::int64_t position) {
    if (!FILE_CheckObject(f))
        return -1;
    if (f->flags & FILE_OPEN_DIRECT) {
        const std::int64_t r = HOST_FsSeekDirect(f->descriptor->handle, position);
        if (r < 0) {
            FILE_RecordError(static_cast<std::uint32_t>(-r), f->flags & FILE_OPEN_MASK, f->descriptor->name);
            return -1;
        }
        return r;
    }
    return SeekBuffered(f, position, true);
}

std::int64_t FILE_Seek(FileObject *f, std::uint32_t position) {
    if (!FILE_CheckObject(f))
        return -1;
    std::int64_t p = position;
    if (f->encoding == 4)
        p += 3;
    if (f->flags & FILE_OPEN_DIRECT)
        return FILE_Seek64(f, p);
    return SeekBuffered(f, p, f->descriptor->size < (std::int64_t{1} << 32));
}

std::int64_t FILE_Tell64(FileObject *f) {
    if (!FILE_CheckObject(f))
        return -1;
    if (f->flags & FILE_OPEN_DIRECT) {
        const std::int64_t r = HOST_FsTellDirect(f->descriptor->handle);
        if (r < 0) {
            FILE_RecordError(static_cast<std::uint32_t>(-r), f->flags & FILE_OPEN_MASK, f->descriptor->name);
            return -1;
        }
        return r;
    }
    return f->blockBase + (f->begin ? f->cursor - f->begin : f->blockOffset);
}

std::int64_t FILE_Tell(FileObject *f) {
    return FILE_Tell64(f);
}
std::int64_t FILE_GetSize64(FileObject *f) {
    return FILE_CheckObject(f) ? f->descriptor->size : -1;
}
std::int64_t FILE_GetSize(FileObject *f) {
    return FILE_GetSize64(f);
}
std::int64_t FILE_GetTime64(FileObject *f) {
    return FILE_CheckObject(f) ? f->descriptor->time : -1;
}
const char *FILE_GetName(FileObject *f) {
    return FILE_CheckObject(f) ? f->descriptor->name : "";
}
const char *FILE_GetNamePart(FileObject *f) {
    return FILE_GetFileNamePart(FILE_GetName(f));
}

int FILE_Close(FileObject *f) {
    if (f == nullptr || f == kInvalid)
        return -1;
    if (!FILE_CheckObject(f))
        return -1;
    FileDescriptor *d = f->descriptor;
    ClearPointers(f);
    WriteBack(f);
    if (d->handle != kNoHandle) {
        const std::uint32_t status = SendClose(d, f->flags);
        if (status != 0)
            SetPending(d, status);
    }
    if (d->pendingError == 0) {
        d->hostPosition = -1;
        if (f->flags & FILE_OPEN_TEMPORARY)
            FILE_HostDelete(d->name);
    }
    Unlink(f);
    f->check = 0;
    const std::uint32_t pending = d->pendingError;
    const std::uint32_t mask = f->flags & FILE_OPEN_MASK;
    char name[sizeof d->name];
    std::memcpy(name, d->name, sizeof name);
    HOST_Free(f);
    if (pending != 0) {
        FILE_RecordError(pending, mask, name);
        return -1;
    }
    return 0;
}

void FILE_CloseTurnFiles() {
    if (!g.perTurnFiles)
        return;
    for (;;) {
        FileObject *f = g.head;
        while (f != nullptr && !(f->flags & FILE_OPEN_PER_TURN))
            f = f->next;
        if (f == nullptr)
            break;
        f->flags &= ~FILE_OPEN_MASK;
        if (FILE_Close(f) != 0)
            FILE_ShowLastError();
    }
    g.perTurnFiles = false;
}

void FILE_ShowSeekError(FileObject *file) {
    const std::string line = std::string("seek error in file ") + FILE_GetName(file);
    WIN_ShowFatalError(line.c_str());
}

void FILE_ResetOpenFiles() {
    while (g.head != nullptr) {
        g.head->flags &= ~FILE_OPEN_MASK;
        FILE_Close(g.head);
    }
    g.perTurnFiles = false;
}

QVX_REGISTER_RESET(FILE_ResetOpenFiles, QVX_RESET_HOST)
