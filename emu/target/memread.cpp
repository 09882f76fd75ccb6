#include <algorithm>
#include <cstring>
#include <vector>

#include "emu/core/corestate.h"
#include "emu/core/runstate.h"
#include "emu/message.h"
#include "emu/services.h"
#include "emu/target/cores.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/valuebuffer.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::uint32_t kScratchSize = 15360;
constexpr std::uint32_t kEdgeSize = 7688;
constexpr std::uint32_t kWholeBlock = 0x40000000u;

struct ReadState {
    EmuMemoryServices services;
    // Set only while an awareness hook runs, so that the hook's own reads take the normal path.
    bool hookRunning = false;
    // Shared by the aligned reads; aligned reads do not nest.
    std::vector<std::uint8_t> scratchData = std::vector<std::uint8_t>(kScratchSize);
    std::vector<std::uint8_t> scratchStatus = std::vector<std::uint8_t>(kScratchSize);
};
ReadState &St() {
    static ReadState state;
    return state;
}
void ResetRead() {
    St() = ReadState{};
}
QVX_REGISTER_RESET(ResetRead, QVX_RESET_SUBSYSTEM);

bool IsAbsolute(const ParAddress &a) {
    return (a.access & PAR_ACC_A) != 0;
}
bool TranslationOn() {
    return MMU_TargetMemorySeam().translationEnabled;
}

bool PipelinedServer() {
    const std::uint32_t flags = EMU_InterfaceFlags();
    return (flags & EMU_IF_PIPELINED_GROUP) && !(flags & EMU_IF_NO_PIPELINING);
}

void SetStatus(std::uint8_t *status, std::uint32_t at, std::uint32_t n, int value) {
    if (status)
        std::memset(status + at, value, n);
}

std::uint32_t AwarenessMask() {
    const EmuMemoryServices &s = St().services;
    return s.awarenessHookMask && s.awarenessHook ? s.awarenessHookMask() : 0;
}

int ReadBlocksThroughHooks(int core, const ParAddress &address, std::uint32_t length, int width,
                           std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                           std::uint32_t *done, std::uint32_t limit, std::uint32_t mask) {
    std::uint32_t total = 0;
    ParAddress at = address;
    while (total < length) {
        ParAddress physical;
        std::uint32_t left = 0;
        const bool translated = EMU_TranslateForMemory(at, &physical, &left);
        std::uint32_t piece = std::min({std::min(left, kWholeBlock), length - total, limit});
        bool ok = true;
        if (translated) {
            std::uint32_t blockDone = 0;
            const int r = EMU_ReadBlock(core, at, &piece, width, buffer + total,
                                        status ? status + total : nullptr, flags, &blockDone);
            if (done)
                *done = total + blockDone;
            if (r != 1)
                return r;
            if (mask & 4)
                ok = EMU_CallAwarenessHook(4, at, buffer + total, piece);
        } else if (mask & 1) {
            std::memset(buffer + total, EMU_TimeNowMs() % 1000 <= 500 ? 0x55 : 0xAA, piece);
            ok = EMU_CallAwarenessHook(1, at, buffer + total, piece);
        } else {
            ok = false;
        }
        if (!ok) {
            if (done)
                *done = total;
            return EMU_SetErrorAtAddress(116, at);
        }
        total += piece;
        at = EMU_AdvanceAddress(at, piece);
    }
    if (done)
        *done = length;
    return 1;
}

std::uint32_t RoundUp(std::uint32_t n, std::uint32_t unit) {
    return (n + unit - 1) / unit * unit;
}

} // namespace

EmuMemoryServices &EMU_MemoryServices() {
    return St().services;
}

bool EMU_IsVmAddress(const ParAddress &address) {
    return ((address.access >> 16) & 0xF) == 0xE;
}

ParAddress EMU_AdvanceAddress(const ParAddress &address, std::uint32_t n) {
    ParAddress a = address;
    a.address = a.address <= 0xFFFFFFFFu ? (a.address + n) & 0xFFFFFFFFu : a.address + n;
    return a;
}

bool EMU_TranslateForMemory(const ParAddress &logical, ParAddress *physical, std::uint32_t *bytesLeft) {
    EMU_TranslateBlockCached(logical, physical, bytesLeft, nullptr, MMU_TargetMemorySeam().tableWalkMode);
    return physical->access != 0 || physical->attribute != 0;
}

int EMU_BlockUnit(const ParAddress &address, int width, std::uint32_t flags) {
    if (EMU_AccessServices().mapHasBusWidths && !EMU_IsVmAddress(address)) {
        ParAddress physical;
        if (EMU_TranslateForMemory(address, &physical, nullptr))
            if (const int bus = static_cast<int>(EMU_MapAttributesOf(physical) & EMU_MAP_BUS_WIDTH); bus > 0)
                return bus;
    }
    if ((flags & EMU_MAF_FORCE_WIDTH) && width > 1)
        return width;
    return 0;
}

bool EMU_CallAwarenessHook(int kind, const ParAddress &address, std::uint8_t *data, std::uint32_t length) {
    St().hookRunning = true;
    const bool ok = St().services.awarenessHook(kind, address, data, length);
    St().hookRunning = false;
    return ok;
}
bool EMU_AwarenessHookRunning() {
    return St().hookRunning;
}

bool EMU_IsPerByteAccessError(int code) {
    switch (code) {
    case 16:
    case 17:
    case 22:
    case 37:
    case 62:
    case 68:
    case 99:
    case 112:
    case 114:
    case 115:
    case 116:
        return true;
    default:
        return false;
    }
}

int EMU_ReadUnalignedForcedWidth(int core, const ParAddress &alignedAddress, std::uint32_t alignedLength,
                                 int unit, std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                                 std::uint32_t misalignment, std::uint32_t *length, std::uint32_t *done) {
    const auto u = static_cast<std::uint32_t>(unit);
    std::uint32_t limit = EMU_MaxBlockSize();
    if (flags & EMU_MAF_TOLERANT)
        limit /= 2;
    if (alignedLength > limit)
        alignedLength -= 2 * u;
    alignedLength = std::min(alignedLength, kEdgeSize / u * u);
    std::uint8_t edgeData[kEdgeSize];
    std::uint8_t edgeStatus[kEdgeSize];
    std::uint32_t n = alignedLength;
    EmuMessage *request = EMU_PrepareReadRequest(core, alignedAddress, &n, unit, flags);
    std::uint32_t got = 0;
    const int r =
        EMU_CompleteReadRequest(core, alignedAddress, n, unit, request, edgeData, edgeStatus, flags, &got);
    const std::uint32_t read = n > misalignment ? n - misalignment : 0;
    *length = std::min(*length, read);
    if (done)
        *done = std::min(*length, got > misalignment ? got - misalignment : 0);
    if (r != 1)
        return r;
    std::memcpy(buffer, edgeData + misalignment, *length);
    if ((flags & EMU_MAF_TOLERANT) && status)
        std::memcpy(status, edgeStatus + misalignment, *length);
    return 1;
}

int EMU_ReadBlock(int core, const ParAddress &address, std::uint32_t *length, int width, std::uint8_t *buffer,
                  std::uint8_t *status, std::uint32_t flags, std::uint32_t *done) {
    const int unit = EMU_BlockUnit(address, width, flags);
    if (unit > 0) {
        flags |= EMU_MAF_FORCE_WIDTH;
        const auto u = static_cast<std::uint32_t>(unit);
        // Modulo rather than a mask, so that units which are not powers of two (BUS24) align too.
        const auto m = static_cast<std::uint32_t>(address.address % u);
        if (m != 0 || *length % u != 0) {
            ParAddress aligned = address;
            aligned.address -= m;
            return EMU_ReadUnalignedForcedWidth(core, aligned, RoundUp(*length + m, u), unit, buffer, status,
                                                flags, m, length, done);
        }
        width = unit;
    }
    EmuMessage *request = EMU_PrepareReadRequest(core, address, length, width, flags);
    return EMU_CompleteReadRequest(core, address, *length, width, request, buffer, status, flags, done);
}

int EMU_ReadMemoryBlocks(int core, const ParAddress &address, std::uint32_t length, int width,
                         std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                         std::uint32_t *done) {
    std::uint32_t limit = EMU_MaxBlockSize();
    if (flags & EMU_MAF_TOLERANT)
        limit /= 2;
    if (const std::uint32_t mask = AwarenessMask();
        (mask & 5) && !IsAbsolute(address) && !EMU_AwarenessHookRunning() && TranslationOn())
        return ReadBlocksThroughHooks(core, address, length, width, buffer, status, flags, done, limit, mask);

    std::uint32_t total = 0;
    ParAddress at = address;
    while (total < length) {
        std::uint32_t piece = std::min(length - total, limit);
        if (piece < length - total)
            piece &= ~3u;
        std::uint32_t blockDone = 0;
        const int r = EMU_ReadBlock(core, at, &piece, width, buffer + total,
                                    status ? status + total : nullptr, flags, &blockDone);
        if (done)
            *done = total + std::min(blockDone, piece);
        if (r != 1)
            return r;
        // A block that delivered nothing would never end the loop.
        if (piece == 0)
            return EMU_SetErrorAtAddress(116, at);
        if (!(flags & EMU_MAF_NO_INCREMENT))
            at = EMU_AdvanceAddress(at, piece);
        total += piece;
    }
    if (done)
        *done = length;
    return 1;
}

int EMU_ReadMemoryWithStatus(int core, const ParAddress &address, std::uint32_t length, int width,
                             std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags) {
    if (!(flags & EMU_MAF_TOLERANT))
        return EMU_ReadMemoryBlocks(core, address, length, width, buffer, status, flags, nullptr);
    const std::uint32_t plain = flags & ~EMU_MAF_TOLERANT;
    std::uint32_t done = 0;
    int r = EMU_ReadMemoryBlocks(core, address, length, width, buffer, nullptr, plain, &done);
    if (r == 1) {
        SetStatus(status, 0, length, 1);
        return 1;
    }
    if (!EMU_IsPerByteAccessError(r))
        return r;

    ParAddress physical;
    if (EMU_TranslateForMemory(address, &physical, nullptr) &&
        (EMU_MapAttributesOf(physical) & EMU_MAP_UPDATE_ONCE))
        return r;
    const bool vm = EMU_IsVmAddress(address);
    std::uint32_t u = vm ? 1 : width > 0 ? static_cast<std::uint32_t>(width) : length % 4 == 0 ? 4 : 1;
    const bool wholeRest = PipelinedServer() || vm;
    std::uint32_t pos = 0;
    auto at = [&](std::uint32_t p) { return EMU_AdvanceAddress(address, p); };

    if (wholeRest) {
        done = std::min(done, length);
        SetStatus(status, 0, done, 1);
        pos = done;
        if (pos >= length)
            return EMU_SetErrorAtAddress(116, at(pos));
        r = EMU_ReadMemoryBlocks(core, at(pos), length - pos, static_cast<int>(u), buffer + pos,
                                 status ? status + pos : nullptr, flags, nullptr);
        if (r == 1)
            return 1;
        if (!EMU_IsPerByteAccessError(r))
            return r;
    }
    while (pos < length && at(pos).address % u != 0) {
        r = EMU_ReadMemoryBlocks(core, at(pos), 1, 1, buffer + pos, nullptr, plain, nullptr);
        if (r != 1 && !EMU_IsPerByteAccessError(r))
            return r;
        if (r != 1)
            buffer[pos] = 0;
        SetStatus(status, pos, 1, r);
        ++pos;
    }
    while (pos < length) {
        const std::uint32_t unit = length - pos < u ? 1 : u;
        if (wholeRest) {
            std::uint32_t d = 0;
            r = EMU_ReadMemoryBlocks(core, at(pos), length - pos, static_cast<int>(unit), buffer + pos,
                                     status ? status + pos : nullptr, flags, &d);
            if (r == 1)
                return 1;
            if (!EMU_IsPerByteAccessError(r))
                return r;
            if (d > 0) {
                d = std::min(d, length - pos);
                SetStatus(status, pos, d, 1);
                pos += d;
                const std::uint32_t bad = std::min(unit, length - pos);
                std::memset(buffer + pos, 0, bad);
                SetStatus(status, pos, bad, r);
                pos += bad;
                continue;
            }
        }
        r = EMU_ReadMemoryBlocks(core, at(pos), unit, static_cast<int>(unit), buffer + pos, nullptr, plain,
                                 nullptr);
        if (r == 1) {
            SetStatus(status, pos, unit, 1);
        } else if (EMU_IsPerByteAccessError(r)) {
            std::memset(buffer + pos, 0, unit);
            SetStatus(status, pos, unit, r);
        } else {
            return r;
        }
        pos += unit;
    }
    return 1;
}

int EMU_ReadMemoryByPages(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                          std::uint8_t *status, std::uint32_t flags) {
    if (length == 0)
        return 1;
    flags |= EMU_MAF_PAGEWISE;
    const EmuMemoryServices &s = St().services;
    const auto shadow = EMU_AccessServices().translationShadow;
    const bool pageWise = shadow && shadow() && TranslationOn() && !IsAbsolute(address) &&
                          !(s.targetStateBit3 && s.targetStateBit3());
    if (!pageWise)
        return EMU_ReadMemoryWithStatus(core, address, length, 0, buffer, status, flags);
    std::uint32_t total = 0;
    ParAddress at = address;
    while (total < length) {
        ParAddress physical;
        std::uint32_t left = 0;
        const bool translated = EMU_TranslateForMemory(at, &physical, &left);
        const std::uint32_t piece = std::min(std::min(left, kWholeBlock), length - total);
        std::uint8_t *pieceStatus = status ? status + total : nullptr;
        int r;
        if (translated) {
            r = EMU_ReadMemoryWithStatus(core, at, piece, 0, buffer + total, pieceStatus, flags);
        } else {
            // Untranslated pages come from the host memory image.
            ParAddress image = at;
            image.access = (image.access & 0x706EFFFFu) | 0x000E0000u;
            image.attribute &= 0xFFFF0000u;
            r = EMU_ReadMemoryWithStatus(core, image, piece, 0, buffer + total, pieceStatus, flags);
            if (r == 1 && (flags & EMU_MAF_TOLERANT) && pieceStatus)
                for (std::uint32_t i = 0; i < piece; ++i)
                    if (pieceStatus[i] == 1)
                        pieceStatus[i] = 0;
        }
        if (r != 1)
            return r;
        total += piece;
        at = EMU_AdvanceAddress(at, piece);
    }
    return 1;
}

int EMU_ReadMemoryOnCore(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                         std::uint8_t *status, std::uint32_t flags) {
    if (core < -1)
        return EMU_ErrorUnknownCoreType();
    // Selecting a core that is not configured would read another core's memory.
    if (core >= EMU_CoreCount())
        return EMU_SetErrorAtAddress(51, address);
    CoreSelectionSave save;
    const int selected = EMU_SaveAndSelectCore(core, save);
    if (selected != 1)
        return selected;
    const int r = EMU_ReadMemoryByPages(-1, address, length, buffer, status, flags);
    EMU_RestoreSelectedCore(save);
    return r;
}

namespace {
int ReadPagesOf(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                std::uint8_t *status, std::uint32_t flags) {
    if (core == -1 || core == EMU_Run().currentCore)
        return EMU_ReadMemoryByPages(-1, address, length, buffer, status, flags);
    return EMU_ReadMemoryOnCore(core, address, length, buffer, status, flags);
}
} // namespace

int EMU_ReadMemoryAligned(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                          std::uint8_t *status, std::uint32_t flags) {
    ReadState &s = St();
    std::uint32_t total = 0;
    ParAddress at = address;
    // Longer requests than the scratch buffers take are read in scratch-sized pieces.
    while (total < length) {
        const auto m = static_cast<std::uint32_t>(at.address % 4);
        const std::uint32_t piece = std::min(length - total, kScratchSize - 8);
        const std::uint32_t aligned = RoundUp(piece + m, 4);
        std::uint8_t *pieceStatus = status ? status + total : nullptr;
        if (aligned > piece) {
            ParAddress start = at;
            start.address -= m;
            const int r = ReadPagesOf(core, start, aligned, s.scratchData.data(),
                                      pieceStatus ? s.scratchStatus.data() : nullptr, flags);
            if (r != 1)
                return r;
            std::memcpy(buffer + total, s.scratchData.data() + m, piece);
            if ((flags & EMU_MAF_TOLERANT) && pieceStatus)
                std::memcpy(pieceStatus, s.scratchStatus.data() + m, piece);
        } else {
            const int r = ReadPagesOf(core, at, piece, buffer + total, pieceStatus, flags);
            if (r != 1)
                return r;
        }
        total += piece;
        at = EMU_AdvanceAddress(at, piece);
    }
    return 1;
}

int EMU_ReadMemoryHidingBreakpoints(const ParAddress &address, std::uint8_t *buffer, std::uint32_t length) {
    const int r = EMU_ReadMemoryAligned(-1, address, length, buffer, nullptr, EMU_MAF_CACHE);
    const EmuMemoryServices &s = St().services;
    if (r != 1 || !s.plantedBreakpoints)
        return r;
    const EmuPlantedBreakpoint *list = nullptr;
    const std::size_t count = s.plantedBreakpoints(&list);
    const std::uint64_t start = address.address, end = address.address + length;
    // From the last breakpoint that begins at or before the start: it may reach into the range.
    std::size_t i = 0;
    while (i + 1 < count && list[i + 1].address <= start)
        ++i;
    for (; i < count && list[i].address < end; ++i) {
        const EmuPlantedBreakpoint &b = list[i];
        const std::uint64_t from = std::max(start, b.address);
        const std::uint64_t to = std::min(end, b.address + std::min<std::uint32_t>(b.length, sizeof b.saved));
        for (std::uint64_t a = from; a < to; ++a)
            buffer[a - start] = b.saved[a - b.address];
    }
    return r;
}

int EMU_ReadMemoryBypassViews(const ParAddress &address, std::uint32_t length, std::uint8_t *buffer,
                              std::uint8_t *status) {
    return EMU_ReadMemoryWithStatus(-1, address, length, 0, buffer, status, EMU_MAF_TOLERANT | EMU_MAF_RAW);
}

int EMU_RefreshReadBlock(int core, const ParAddress &address, std::uint32_t length, int width,
                         std::uint8_t *buffer, std::uint8_t *status, std::uint32_t flags,
                         TargetStatus *record, bool *hadFailures) {
    const std::uint32_t plain = flags & ~EMU_MAF_TOLERANT;
    // A raw request of one piece, completed into the caller's record; nothing global changes.
    auto raw = [&](std::uint32_t at, std::uint32_t n, int w, std::uint32_t f, std::uint8_t *data,
                   std::uint8_t *st) {
        const ParAddress a = EMU_AdvanceAddress(address, at);
        EmuMessage *request = EMU_SendReadRequest(core, a, n, w, f);
        EMU_MsgWaitReply(request);
        std::uint32_t reply = std::min<std::uint32_t>(request->ReplyLength(), EMU_MSG_PAYLOAD_MAX);
        int r = request->Status();
        const bool tolerant = f & EMU_MAF_TOLERANT;
        if (r == 1) {
            std::memcpy(data, request->Payload(), std::min(n, reply));
            if (st)
                std::memset(st, 1, n);
            if (tolerant && st && reply >= 2 * n)
                std::memcpy(st, request->Payload() + n, n);
            if (reply < n)
                r = 255;
        }
        const int completed = EMU_MsgCompleteInto(request, record);
        return r == 1 ? completed : r;
    };
    bool failed = hadFailures && *hadFailures;
    auto fail = [&] {
        failed = true;
        if (hadFailures)
            *hadFailures = true;
    };
    if (!failed) {
        bool ok = true;
        for (std::uint32_t pos = 0; pos < length && ok;) {
            const std::uint32_t n = std::min(length - pos, EMU_MaxBlockSize());
            const int r = raw(pos, n, width, plain, buffer + pos, nullptr);
            if (r != 1) {
                if (!EMU_IsPerByteAccessError(r))
                    return r;
                ok = false;
            }
            pos += n;
        }
        if (ok) {
            SetStatus(status, 0, length, 1);
            return 1;
        }
        fail();
    }
    const std::uint32_t piece =
        PipelinedServer() ? EMU_MaxBlockSize() / 4 : static_cast<std::uint32_t>(std::max(width, 1));
    for (std::uint32_t pos = 0; pos < length;) {
        const std::uint32_t n = std::min(length - pos, piece);
        const int r = PipelinedServer() ? raw(pos, n, width, flags | EMU_MAF_TOLERANT, buffer + pos,
                                              status ? status + pos : nullptr)
                                        : raw(pos, n, static_cast<int>(n), plain, buffer + pos, nullptr);
        if (r == 1) {
            if (!PipelinedServer())
                SetStatus(status, pos, n, 1);
        } else if (EMU_IsPerByteAccessError(r)) {
            std::memset(buffer + pos, 0, n);
            SetStatus(status, pos, n, r);
        } else {
            return r;
        }
        if (status)
            for (std::uint32_t i = pos; i < pos + n; ++i)
                if (status[i] != 1)
                    fail();
        pos += n;
    }
    return 1;
}

int EMU_ReadMemory(int core, const ParAddress &address, std::uint32_t length, int width,
                   std::uint8_t *buffer) {
    return EMU_ReadMemoryBlocks(core, address, length, width, buffer, nullptr, 0, nullptr);
}
int EMU_ReadMemoryData(int core, const ParAddress &address, std::uint32_t length, std::uint8_t *buffer) {
    return EMU_ReadMemoryBlocks(core, address, length, 0, buffer, nullptr, EMU_MAF_CACHE, nullptr);
}
int EMU_ReadMemoryEx(int core, const ParAddress &address, std::uint32_t length, int width,
                     std::uint8_t *buffer, std::uint32_t flags) {
    return EMU_ReadMemoryBlocks(core, address, length, width, buffer, nullptr, flags, nullptr);
}

namespace {
bool LittleFor(std::uint32_t flags) {
    if (flags & EMU_MAF_LITTLE)
        return true;
    if (flags & EMU_MAF_BIG)
        return false;
    return EMU_IsLittleEndian();
}
template <typename T> int ReadAs(int size, const ParAddress &address, T *value, std::uint32_t flags) {
    std::uint64_t v = 0;
    const int r = EMU_ReadValue(size, address, &v, flags);
    *value = static_cast<T>(v);
    return r;
}
} // namespace

int EMU_ReadValue(int size, const ParAddress &address, std::uint64_t *value, std::uint32_t flags) {
    *value = 0;
    if (size < 1 || size > 8)
        return EMU_SetErrorAtAddress(37, address);
    std::uint8_t bytes[8] = {};
    const int r = EMU_ReadMemoryEx(-1, address, static_cast<std::uint32_t>(size), size, bytes,
                                   flags & ~(EMU_MAF_LITTLE | EMU_MAF_BIG));
    if (r == 1)
        *value = EMU_GetValueFromBuffer(bytes, size, LittleFor(flags));
    return r;
}
int EMU_ReadByte(const ParAddress &address, std::uint8_t *value) {
    return ReadAs(1, address, value, EMU_MAF_CACHE);
}
int EMU_ReadByteEx(const ParAddress &address, std::uint8_t *value, std::uint32_t flags) {
    return ReadAs(1, address, value, flags);
}
int EMU_ReadWord(const ParAddress &address, std::uint16_t *value) {
    return ReadAs(2, address, value, EMU_MAF_CACHE);
}
int EMU_ReadWord16(const ParAddress &address, std::uint16_t *value, std::uint32_t flags) {
    return ReadAs(2, address, value, flags);
}
int EMU_ReadTriByte(const ParAddress &address, std::uint32_t *value) {
    return ReadAs(3, address, value, EMU_MAF_CACHE);
}
int EMU_ReadTriByteEx(const ParAddress &address, std::uint32_t *value, std::uint32_t flags) {
    return ReadAs(3, address, value, flags);
}
int EMU_ReadLong(const ParAddress &address, std::uint32_t *value) {
    return ReadAs(4, address, value, EMU_MAF_CACHE);
}
int EMU_ReadLongEx(const ParAddress &address, std::uint32_t *value, std::uint32_t flags) {
    return ReadAs(4, address, value, flags);
}
int EMU_ReadQuad(const ParAddress &address, std::uint64_t *value) {
    return EMU_ReadValue(8, address, value, EMU_MAF_CACHE);
}
int EMU_ReadQuadEx(const ParAddress &address, std::uint64_t *value, std::uint32_t flags) {
    return EMU_ReadValue(8, address, value, flags);
}
int EMU_ReadOcta(const ParAddress &address, std::uint8_t *value16, int *valueLength, std::uint32_t flags) {
    std::uint8_t bytes[16] = {};
    std::memset(value16, 0, 16);
    *valueLength = 8;
    const int r = EMU_ReadMemoryEx(-1, address, 16, 16, bytes, flags & ~(EMU_MAF_LITTLE | EMU_MAF_BIG));
    if (r != 1)
        return r;
    const bool little = LittleFor(flags);
    for (int i = 0; i < 16; ++i)
        value16[i] = bytes[little ? i : 15 - i];
    *valueLength = 16;
    return 1;
}

void EMU_InstallMemoryReads() {
    MMU_TargetMemorySeam().readMemoryAligned = [](const ParAddress &address, int n, std::uint8_t *bytes,
                                                  std::uint8_t *status) {
        if (n <= 0)
            return 1;
        return EMU_ReadMemoryAligned(-1, address, static_cast<std::uint32_t>(n), bytes, status,
                                     EMU_MAF_TOLERANT);
    };
}
