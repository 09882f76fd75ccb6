#include <algorithm>
#include <cstring>
#include <vector>

#include "emu/core/runstate.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/valuebuffer.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::uint32_t kVerifySize = 15360;
constexpr std::uint32_t kWholeBlock = 0x40000000u;

struct WriteState {
    // Shared by the verify calls on the main thread.
    std::vector<std::uint8_t> readBack = std::vector<std::uint8_t>(kVerifySize);
    std::vector<std::uint8_t> readStatus = std::vector<std::uint8_t>(kVerifySize);
};
WriteState &St() {
    static WriteState state;
    return state;
}
void ResetWrite() {
    St() = WriteState{};
}
QVX_REGISTER_RESET(ResetWrite, QVX_RESET_SUBSYSTEM);

std::uint32_t RoundUp(std::uint32_t n, std::uint32_t unit) {
    return (n + unit - 1) / unit * unit;
}

// Reads exactly n bytes for a merge, however the pipeline cuts them.
int ReadForMerge(int core, const ParAddress &address, std::uint32_t n, int unit, std::uint8_t *buffer,
                 std::uint32_t flags) {
    std::uint32_t total = 0;
    while (total < n) {
        const ParAddress at = EMU_AdvanceAddress(address, total);
        std::uint32_t piece = n - total;
        EmuMessage *request = EMU_PrepareReadRequest(core, at, &piece, unit, flags);
        std::uint32_t got = 0;
        const int r =
            EMU_CompleteReadRequest(core, at, piece, unit, request, buffer + total, nullptr, flags, &got);
        if (r != 1)
            return r;
        if (piece == 0)
            return EMU_SetErrorAtAddress(116, at);
        total += piece;
    }
    return 1;
}

std::uint32_t WriteHookMask() {
    const EmuMemoryServices &s = EMU_MemoryServices();
    return s.awarenessHookMask && s.awarenessHook ? s.awarenessHookMask() & 0xA : 0;
}

} // namespace

int EMU_WriteBlockRequest(int core, const ParAddress &address, std::uint32_t *length, int width,
                          const std::uint8_t *data, std::uint32_t flags) {
    EmuMessage *request = EMU_PrepareWriteRequest(core, address, length, width, data, flags);
    return EMU_CompleteWriteRequest(request);
}

int EMU_WriteUnalignedForcedWidth(int core, const ParAddress &alignedAddress, std::uint32_t alignedLength,
                                  int unit, std::uint32_t misalignment, std::uint32_t *length,
                                  const std::uint8_t *data, std::uint32_t flags) {
    const auto u = static_cast<std::uint32_t>(unit);
    std::vector<std::uint8_t> edge(std::max(alignedLength, EMU_MaxBlockSize() + 2 * u));
    const std::uint32_t readFlags = flags & ~EMU_MAF_KEEP_CACHE;
    if (alignedLength <= 16) {
        if (const int r = ReadForMerge(core, alignedAddress, alignedLength, unit, edge.data(), readFlags);
            r != 1)
            return r;
    } else {
        if (misalignment > 0)
            if (const int r = ReadForMerge(core, alignedAddress, u, unit, edge.data(), readFlags); r != 1)
                return r;
        if (*length + misalignment < alignedLength) {
            const std::uint32_t last = alignedLength - u;
            if (const int r = ReadForMerge(core, EMU_AdvanceAddress(alignedAddress, last), u, unit,
                                           edge.data() + last, readFlags);
                r != 1)
                return r;
        }
    }
    std::memcpy(edge.data() + misalignment, data, *length);
    std::uint32_t n = alignedLength;
    if (n > EMU_MaxBlockSize())
        n -= 2 * u;
    const int r = EMU_WriteBlockRequest(core, alignedAddress, &n, unit, edge.data(), flags);
    *length = std::min(*length, n > misalignment ? n - misalignment : 0);
    return r;
}

int EMU_WriteBlock(int core, const ParAddress &address, std::uint32_t *length, int width,
                   const std::uint8_t *data, std::uint32_t flags) {
    const int unit = EMU_BlockUnit(address, width, flags);
    if (unit == 0)
        return EMU_WriteBlockRequest(core, address, length, width, data, flags);
    const auto u = static_cast<std::uint32_t>(unit);
    const auto m = static_cast<std::uint32_t>(address.address % u);
    if (m == 0 && *length % u == 0)
        return EMU_WriteBlockRequest(core, address, length, unit, data, flags | EMU_MAF_FORCE_WIDTH);
    ParAddress aligned = address;
    aligned.address -= m;
    return EMU_WriteUnalignedForcedWidth(core, aligned, RoundUp(*length + m, u), unit, m, length, data,
                                         flags | EMU_MAF_FORCE_WIDTH);
}

int EMU_WriteMemoryEx(int core, const ParAddress &address, std::uint32_t length, int width,
                      const std::uint8_t *data, std::uint32_t flags) {
    const std::uint32_t mask = WriteHookMask();
    const bool hooks =
        mask != 0 && !(address.access & PAR_ACC_A) && MMU_TargetMemorySeam().translationEnabled;
    std::uint32_t total = 0;
    ParAddress at = address;
    while (total < length) {
        std::uint32_t piece = std::min(length - total, EMU_MaxBlockSize());
        if (hooks) {
            ParAddress physical;
            std::uint32_t left = 0;
            const bool translated = EMU_TranslateForMemory(at, &physical, &left);
            piece = std::min(piece, std::min(left, kWholeBlock));
            auto *bytes = const_cast<std::uint8_t *>(data + total);
            if (translated) {
                if (const int r = EMU_WriteBlock(core, at, &piece, width, data + total, flags); r != 1)
                    return r;
                if ((mask & 8) && !EMU_CallAwarenessHook(8, at, bytes, piece))
                    return EMU_SetErrorAtAddress(116, at);
            } else if (!(mask & 2) || !EMU_CallAwarenessHook(2, at, bytes, piece)) {
                return EMU_SetErrorAtAddress(116, at);
            }
        } else if (const int r = EMU_WriteBlock(core, at, &piece, width, data + total, flags); r != 1) {
            return r;
        }
        if (piece == 0)
            return EMU_SetErrorAtAddress(116, at);
        total += piece;
        at = EMU_AdvanceAddress(at, piece);
    }
    return 1;
}

int EMU_WriteMemory(int core, const ParAddress &address, std::uint32_t length, int width,
                    const std::uint8_t *data) {
    return EMU_WriteMemoryEx(core, address, length, width, data, 0);
}

namespace {
// One verify chunk (at most the size of the read-back buffer). found is set when mode 3 recorded
// or had already recorded a difference, so the later chunks keep the first one.
int VerifyChunk(int core, const ParAddress &address, std::uint32_t length, int width,
                const std::uint8_t *data, std::uint32_t flags, int mode, bool *found) {
    WriteState &s = St();
    const EmuMemoryServices &services = EMU_MemoryServices();
    auto alreadyFound = [&] { return *found || (services.searchResultSet && services.searchResultSet()); };
    std::uint32_t done = 0;
    int r = EMU_ReadMemoryBlocks(core, address, length, width, s.readBack.data(), nullptr, flags, &done);
    std::uint32_t differs = length;
    if (r == 1) {
        for (std::uint32_t i = 0; i < length; ++i)
            if (s.readBack[i] != data[i]) {
                differs = i;
                break;
            }
        if (differs == length)
            return 1;
        if (mode != 3)
            return EMU_SetErrorAtAddress(15, EMU_AdvanceAddress(address, differs));
    } else if (EMU_IsPerByteAccessError(r)) {
        if (mode != 3)
            return r;
        if (alreadyFound())
            return 1;
        r = EMU_ReadMemoryWithStatus(core, address, length, width, s.readBack.data(), s.readStatus.data(),
                                     flags | EMU_MAF_TOLERANT);
        if (r != 1)
            return r;
        for (std::uint32_t i = 0; i < length; ++i)
            if (s.readStatus[i] != 1) {
                differs = i;
                break;
            }
        if (differs == length)
            return 1;
    } else {
        return r;
    }
    if (alreadyFound())
        return 1;
    *found = true;
    if (services.recordDifference)
        services.recordDifference(EMU_AdvanceAddress(address, differs));
    return 1;
}
} // namespace

int EMU_WriteMemoryVerify(int core, const ParAddress &address, std::uint32_t length, int width,
                          const std::uint8_t *data, std::uint32_t flags, int verifyMode) {
    if (verifyMode == 0 || verifyMode == 1) {
        if (const int r = EMU_WriteMemoryEx(core, address, length, width, data, flags); r != 1)
            return r;
        if (verifyMode == 0)
            return 1;
    }
    bool found = false;
    for (std::uint32_t total = 0; total < length;) {
        const std::uint32_t piece = std::min(length - total, kVerifySize);
        const int r = VerifyChunk(core, EMU_AdvanceAddress(address, total), piece, width, data + total, flags,
                                  verifyMode, &found);
        if (r != 1 || found)
            return r;
        total += piece;
    }
    return 1;
}

int EMU_WriteMemoryMerged(const ParAddress &address, const std::uint8_t *data, std::uint32_t length,
                          int verifyMode) {
    const EmuAccessServices &s = EMU_AccessServices();
    const bool flashOwns = s.flashProgramsAddress && s.flashProgramsAddress(address);
    if (EMU_IsVmAddress(address) || flashOwns || length == 0)
        return EMU_WriteMemoryVerify(-1, address, length, 0, data, 0, verifyMode);
    const auto m = static_cast<std::uint32_t>(address.address % 4);
    const std::uint32_t n = RoundUp(length + m, 4);
    ParAddress start = address;
    start.address -= m;
    std::vector<std::uint8_t> words(n);
    if (n > length) {
        const int r = EMU_ReadMemoryAligned(-1, start, n, words.data(), nullptr, 0);
        if (EMU_IsPerByteAccessError(r))
            return EMU_WriteMemoryVerify(-1, address, length, 0, data, 0, verifyMode);
        if (r != 1)
            return r;
    }
    std::memcpy(words.data() + m, data, length);
    return EMU_WriteMemoryVerify(-1, start, n, 0, words.data(), 0, verifyMode);
}

bool EMU_CanQueueWrites() {
    const EmuAccessServices &s = EMU_AccessServices();
    if (!EMU_MsgPipelined())
        return false;
    if (s.flashHookActive && s.flashHookActive())
        return false;
    if (s.mapHasBusWidths)
        return false;
    return !(WriteHookMask() && MMU_TargetMemorySeam().translationEnabled);
}

namespace {
int WriteValue(const ParAddress &address, std::uint64_t value, int size) {
    std::uint8_t bytes[8];
    EMU_PutValueToBuffer(bytes, value, size, EMU_IsLittleEndian());
    return EMU_WriteMemoryEx(-1, address, static_cast<std::uint32_t>(size), size, bytes, 0);
}
} // namespace
int EMU_WriteByte(const ParAddress &address, const std::uint8_t *value) {
    return WriteValue(address, *value, 1);
}
int EMU_WriteWord(const ParAddress &address, const std::uint16_t *value) {
    return WriteValue(address, *value, 2);
}
int EMU_WriteTriByte(const ParAddress &address, const std::uint32_t *value) {
    return WriteValue(address, *value & 0xFFFFFFu, 3);
}
int EMU_WriteLong(const ParAddress &address, const std::uint32_t *value) {
    return WriteValue(address, *value, 4);
}
int EMU_WriteQuad(const ParAddress &address, const std::uint64_t *value) {
    return WriteValue(address, *value, 8);
}
