#include "data/loadwrite.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "data/loaddrv.h"
#include "data/loadopts.h"
#include "emu/target/memory.h"
#include "emu/targetstatus.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/statefuncs.h"
#include "sym/load/loaderror.h"
#include "sym/load/loadformat.h"
#include "win/message.h"
#include "win/passes.h"

namespace {

constexpr std::uint32_t kNoIncrementFlag = 32;
constexpr std::size_t kCombineBuffer = 0x4000;
constexpr std::uint32_t kVmClass = 0x000E0000u;
constexpr std::uint32_t kClassMask = 0x000E0000u;
constexpr int kVerifyError = 15;

struct LoadQueueEntry {
    ParAddress address;
    std::uint32_t length = 0;
    int accessWidth = 0;
    int alignUnit = 0;
    std::uint32_t unitOffset = 0;
    std::uint32_t alignedLength = 0;
    std::uint32_t accessFlags = 0;
    std::vector<std::uint8_t> data;
};

struct WriteState {
    std::deque<LoadQueueEntry> writeBack;
    bool queueActive = false;
    std::deque<LoadQueueEntry> verify;
    bool verifyPending = false;
    bool havePreviousEnd = false;
    ParAddress previousEnd;
    bool haveNoIncrementAddress = false;
    ParAddress noIncrementAddress;
    std::vector<std::uint8_t> combine;
    ParAddress combineStart;
    bool foundDifference = false;
    ParAddress differenceAddress;
};
WriteState g;

void ResetWritePath() {
    g = WriteState{};
}

LoadCommandState &C() {
    return LOAD_Command();
}
LoadOptionState &O() {
    return LOAD_Options();
}

// The first failure of the command is reported once; later writes are refused.
int Fail(int status, const ParAddress *at = nullptr) {
    if (!C().failed) {
        C().failed = true;
        if (at != nullptr)
            EMU_SetErrorAtAddress(status, *at);
        else
            EMU_SetError(status);
        const char *anchor = EMU_StatusCurrentAnchor();
        C().failureId = anchor != nullptr ? anchor : "";
        LOAD_ReportErrorText(anchor);
    }
    return -1;
}

bool IsVm(const ParAddress &address) {
    return (address.access & kClassMask) == kVmClass;
}

ParAddress Advance(ParAddress a, std::uint64_t n) {
    a.address += n;
    return a;
}

std::uint8_t ReverseBits(std::uint8_t b) {
    static const auto table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            std::uint8_t r = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (i & (1 << bit))
                    r |= static_cast<std::uint8_t>(0x80 >> bit);
            t[static_cast<std::size_t>(i)] = r;
        }
        return t;
    }();
    return table[b];
}

// A write of the target, split into blocks of at most writeBlock bytes, with block-size learning.
int TargetWrite(const ParAddress &address, std::uint32_t length, int width, const std::uint8_t *data) {
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint32_t n =
            std::min<std::uint32_t>(length - done, std::max<std::uint32_t>(C().writeBlock, 1));
        const auto start = std::chrono::steady_clock::now();
        const int r =
            EMU_WriteMemory(-1, Advance(address, O().noIncrement ? 0 : done), n, width, data + done);
        if (r != 1)
            return Fail(r);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        // The learning rule counts in 1/12.8 us ticks, as the link's timers do.
        LOAD_LearnBlockSize(n, static_cast<std::uint64_t>(elapsed.count()) * 12800);
        done += n;
    }
    return 1;
}

void AppendVerify(const ParAddress &address, std::uint32_t length, int width, int unit,
                  const std::uint8_t *data) {
    LoadQueueEntry e;
    e.address = address;
    e.length = length;
    e.accessWidth = width;
    e.alignUnit = unit;
    e.accessFlags = O().noIncrement ? kNoIncrementFlag : 0;
    if (unit > 0) {
        const std::uint64_t u = static_cast<std::uint64_t>(unit);
        e.address.address = address.address / u * u;
        e.unitOffset = static_cast<std::uint32_t>(address.address - e.address.address);
        e.alignedLength = static_cast<std::uint32_t>((e.unitOffset + length + u - 1) / u * u);
    } else {
        e.alignedLength = length;
    }
    e.data.assign(data, data + length);
    g.verify.push_back(std::move(e));
    if (O().verifyMode == 2 || O().verifyMode == 3) {
        g.verifyPending = true;
        C().stepSlice = LOAD_FAST_SLICE_MS;
    }
}

// The first byte of the entry that cannot be read.
ParAddress FirstUnreadable(const LoadQueueEntry &e) {
    std::uint8_t byte = 0;
    for (std::uint32_t i = 0; i < e.alignedLength; ++i) {
        const ParAddress at = Advance(e.address, i);
        if (EMU_ReadMemory(-1, at, 1, 1, &byte) != 1)
            return at;
    }
    return e.address;
}

// Reads back the head of the verify queue and compares it.
void ServiceVerify() {
    if (g.verify.empty())
        return;
    LoadQueueEntry e = std::move(g.verify.front());
    g.verify.pop_front();
    std::vector<std::uint8_t> read(e.alignedLength);
    const int status = EMU_ReadMemory(-1, e.address, e.alignedLength, e.accessWidth, read.data());
    if (status == 1) {
        for (std::uint32_t i = 0; i < e.length; ++i) {
            if (read[e.unitOffset + i] == e.data[i])
                continue;
            const ParAddress at = Advance(e.address, e.unitOffset + i);
            if (O().verifyMode == 3) {
                if (!g.foundDifference) {
                    g.foundDifference = true;
                    g.differenceAddress = at;
                    FCT_SetSearchHitCount(1);
                }
            } else {
                Fail(kVerifyError, &at);
            }
            break;
        }
    } else if (O().verifyMode == 3 && !g.foundDifference) {
        // An unreadable byte is a difference too: the first one found is the result.
        g.foundDifference = true;
        g.differenceAddress = FirstUnreadable(e);
        FCT_SetSearchHitCount(1);
    } else if (O().verifyMode != 3) {
        Fail(status);
    }
    C().verifiedBytes += e.length;
    if (g.verify.empty()) {
        g.verifyPending = false;
        C().stepSlice = LOAD_IdleSlice();
    }
}

int DirectUnitWrite(const LoadQueueEntry &e) {
    if (e.alignUnit > 0) {
        // Read-modify-write of the whole units that hold the data.
        const std::uint64_t u = static_cast<std::uint64_t>(e.alignUnit);
        ParAddress start = e.address;
        start.address = e.address.address / u * u;
        const std::uint32_t offset = static_cast<std::uint32_t>(e.address.address - start.address);
        const std::uint32_t span = static_cast<std::uint32_t>((offset + e.length + u - 1) / u * u);
        std::vector<std::uint8_t> unit(span);
        const int r = EMU_ReadMemory(-1, start, span, e.accessWidth, unit.data());
        if (r != 1)
            return Fail(r);
        std::memcpy(unit.data() + offset, e.data.data(), e.length);
        if (TargetWrite(start, span, e.accessWidth, unit.data()) != 1)
            return -1;
    } else if (TargetWrite(e.address, e.length, e.accessWidth, e.data.data()) != 1) {
        return -1;
    }
    C().loadedBytes += e.length;
    return 1;
}

void ServiceWriteBack() {
    if (g.writeBack.empty())
        return;
    LoadQueueEntry e = std::move(g.writeBack.front());
    g.writeBack.pop_front();
    if (!C().failed)
        DirectUnitWrite(e);
    if (g.writeBack.empty()) {
        g.queueActive = false;
        C().stepSlice = LOAD_IdleSlice();
    }
}

ParAddress WithAccessFlags(ParAddress address) {
    if (O().dualPort)
        address.access |= 0x80000000u;
    if (O().noIncrement) {
        if (!g.haveNoIncrementAddress) {
            g.haveNoIncrementAddress = true;
            g.noIncrementAddress = address;
        }
        address = g.noIncrementAddress;
    }
    return address;
}

// The unit writer, and with unit > 0 the partial-unit writer.
int UnitWrite(const ParAddress &given, std::uint32_t length, int width, int unit, const std::uint8_t *data) {
    if (C().failed)
        return -1;
    const ParAddress address = WithAccessFlags(given);
    if (O().verifyMode != 0) {
        if (O().verifyMode == 3 && g.foundDifference)
            return 1;
        AppendVerify(address, length, width, unit, data);
        if (O().verifyMode == 2 || O().verifyMode == 3) {
            C().loadedBytes += length;
            if (!C().pipelined)
                while (!g.verify.empty())
                    ServiceVerify();
            return 1;
        }
    }
    LoadQueueEntry e;
    e.address = address;
    e.length = length;
    e.accessWidth = width;
    e.alignUnit = unit;
    e.accessFlags = O().noIncrement ? kNoIncrementFlag : 0;
    e.data.assign(data, data + length);
    if (C().pipelined) {
        g.writeBack.push_back(std::move(e));
        g.queueActive = true;
        C().stepSlice = LOAD_FAST_SLICE_MS;
        return 1;
    }
    return DirectUnitWrite(e);
}

int VmWrite(const ParAddress &given, std::uint32_t length, const std::uint8_t *data) {
    if (C().failed)
        return -1;
    if (O().noIncrement)
        return 1;
    ParAddress address = given;
    address.access = (address.access & 0x706EFFFFu) | kVmClass;
    address.attribute &= 0xFFFF0000u;
    if (O().vmMode != 2 && O().verifyMode != 0) {
        if (O().verifyMode == 3 && g.foundDifference)
            return 1;
        AppendVerify(address, length, 1, 0, data);
        if (O().verifyMode == 2 || O().verifyMode == 3) {
            C().loadedBytes += length;
            if (!C().pipelined)
                while (!g.verify.empty())
                    ServiceVerify();
            return 1;
        }
    }
    const int r = EMU_WriteMemoryEx(-1, address, length, 1, data, 0);
    if (r != 1)
        return Fail(r);
    if (O().vmMode != 2)
        C().loadedBytes += length;
    return 1;
}

// VM image first when asked for; true when the target is not to be written.
bool VmOnly(const ParAddress &address, std::uint32_t length, const std::uint8_t *data, int *result) {
    if (O().vmMode == 0 && !IsVm(address))
        return false;
    *result = VmWrite(address, length, data);
    return O().vmMode == 1 || IsVm(address) || *result != 1;
}

int WriteTransformed(const ParAddress &address, std::uint32_t length, const std::uint8_t *data) {
    if (O().splitStride != 0) {
        const std::uint64_t width = static_cast<std::uint64_t>(std::max(O().splitWidth, 1));
        ParAddress at = address;
        at.address = address.address / width * static_cast<std::uint64_t>(O().splitStride) +
                     static_cast<std::uint64_t>(O().splitOffset);
        for (std::uint32_t done = 0; done < length; done += static_cast<std::uint32_t>(width)) {
            const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(width), length - done);
            int r = 1;
            if (!VmOnly(at, n, data + done, &r))
                r = UnitWrite(at, n, static_cast<int>(width), 0, data + done);
            if (r != 1)
                return r;
            at.address += static_cast<std::uint64_t>(O().splitStride);
        }
        return 1;
    }
    std::uint8_t piece[256];
    const int unit = O().swapKind == 1 ? 2 : O().swapKind == 2 ? 4 : O().swapKind == 3 ? 8 : 1;
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t n = std::min<std::uint32_t>(sizeof piece, length - done);
        std::memcpy(piece, data + done, n);
        for (std::uint32_t i = 0; unit > 1 && i + static_cast<std::uint32_t>(unit) <= n; i += unit)
            std::reverse(piece + i, piece + i + unit);
        if (O().bitSwap)
            for (std::uint32_t i = 0; i < n; ++i)
                piece[i] = ReverseBits(piece[i]);
        const ParAddress at = Advance(address, done);
        int r = 1;
        if (!VmOnly(at, n, piece, &r))
            r = UnitWrite(at, n, 0, 0, piece);
        if (r != 1)
            return r;
        done += n;
    }
    return 1;
}

int WriteCombined() {
    if (g.combine.empty())
        return 1;
    std::vector<std::uint8_t> data;
    data.swap(g.combine);
    return LOAD_WriteBlock(g.combineStart, static_cast<std::uint32_t>(data.size()), data.data());
}

} // namespace
QVX_REGISTER_RESET(ResetWritePath, QVX_RESET_SUBSYSTEM)

int LOAD_WriteBlock(const ParAddress &address, std::uint32_t length, const std::uint8_t *data) {
    if (length == 0)
        return C().failed ? -1 : 1;
    if (!O().loadCode)
        return 1;
    if (O().partialVerify) {
        O().verifyMode = g.havePreviousEnd && g.previousEnd == address ? 0 : 1;
        g.previousEnd = Advance(address, length);
        g.havePreviousEnd = true;
    }
    if (O().transformActive)
        return WriteTransformed(address, length, data);
    int result = 1;
    if (VmOnly(address, length, data, &result))
        return result;
    const int width = O().accessWidth;
    if (width < 2)
        return UnitWrite(address, length, width, 0, data);
    // Unaligned head and tail by read-modify-write of their unit, the aligned middle at once.
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t begin = address.address, end = address.address + length;
    const std::uint64_t middleBegin = std::min(end, (begin + w - 1) / w * w);
    const std::uint64_t middleEnd = std::max(middleBegin, end / w * w);
    const int middleWidth = width <= 16 ? width : 0;
    if (middleBegin > begin) {
        const int r = UnitWrite(address, static_cast<std::uint32_t>(middleBegin - begin), width, width, data);
        if (r != 1)
            return r;
    }
    if (middleEnd > middleBegin) {
        const int r = UnitWrite(Advance(address, middleBegin - begin),
                                static_cast<std::uint32_t>(middleEnd - middleBegin), middleWidth, 0,
                                data + (middleBegin - begin));
        if (r != 1)
            return r;
    }
    if (end > middleEnd)
        return UnitWrite(Advance(address, middleEnd - begin), static_cast<std::uint32_t>(end - middleEnd),
                         width, width, data + (middleEnd - begin));
    return 1;
}

int LOAD_WriteBuffered(const ParAddress &address, std::uint32_t length, const std::uint8_t *data) {
    const std::size_t limit = std::min<std::size_t>(C().combineSize, kCombineBuffer);
    if (!g.combine.empty()) {
        const ParAddress next = Advance(g.combineStart, g.combine.size());
        if (next == address) {
            if (g.combine.size() >= limit) {
                if (WriteCombined() != 1)
                    return -1;
            } else if (g.combine.size() + length <= limit) {
                g.combine.insert(g.combine.end(), data, data + length);
                return 1;
            } else {
                const std::uint32_t top = static_cast<std::uint32_t>(limit - g.combine.size());
                g.combine.insert(g.combine.end(), data, data + top);
                if (WriteCombined() != 1)
                    return -1;
                return LOAD_WriteBuffered(Advance(address, top), length - top, data + top);
            }
        } else if (WriteCombined() != 1) {
            return -1;
        }
    }
    if (length == 0)
        return 1;
    if ((length % 16 == 0 && length >= limit / 2) || address.address % 16 != 0 || length > limit)
        return LOAD_WriteBlock(address, length, data);
    g.combineStart = address;
    g.combine.assign(data, data + length);
    return 1;
}

int LOAD_FlushBuffered() {
    return WriteCombined();
}

void LOAD_PrepareRange() {
    LoadCommandState &c = C();
    if (!c.haveRange)
        c.rangeStart = c.offset;
    if (O().splitStride != 0) {
        const std::uint64_t stride = static_cast<std::uint64_t>(O().splitStride);
        const std::uint64_t width = static_cast<std::uint64_t>(O().splitWidth);
        c.offset.address = c.offset.address / stride * width;
        if (c.haveRange) {
            c.rangeStart.address = width * (c.rangeStart.address / stride);
            c.rangeEnd.address = width * ((c.rangeEnd.address + 1) / stride) - 1;
        }
    }
    c.rangeBase = c.rangeStart.address;
    c.earlyCollect = 0;
    if (O().fixedBlockSize != 0) {
        c.earlyCollect = 1000;
        c.writeBlock = c.combineSize =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(O().fixedBlockSize), LOAD_LINK_MAX_BLOCK);
    } else if (O().accessWidth > 256) {
        const int w = O().accessWidth;
        c.writeBlock = c.combineSize = w > 2048 ? 4096 : w > 1024 ? 2048 : w > 512 ? 1024 : 512;
    }
    LOAD_LearnBlockSize(0, 0);
}

void LOAD_LearnBlockSize(std::uint32_t length, std::uint64_t elapsed) {
    LoadCommandState &c = C();
    std::uint32_t size = c.writeBlock;
    if (O().fixedBlockSize == 0 && length != 0 && length >= c.writeBlock) {
        // A full block went through: try a larger one, up to what the link carries.
        size = std::min<std::uint32_t>(c.writeBlock * 2, LOAD_LINK_MAX_BLOCK);
    }
    if (O().splitWidth > 2)
        size = std::max<std::uint32_t>(size / static_cast<std::uint32_t>(O().splitWidth), 1) *
               static_cast<std::uint32_t>(O().splitWidth);
    if (size != c.writeBlock && O().learnDiag) {
        char line[128];
        std::snprintf(line, sizeof line, "learning blocksize: time %d us, latency %d us, new blocksize %x",
                      static_cast<int>(elapsed / 12800), 0, size);
        WIN_PrintInfo(line);
    }
    c.writeBlock = size;
    if (!c.pipelined)
        c.combineSize = size;
    if (c.earlyCollect < 1000)
        c.earlyCollect = c.writeBlock + 16 < LOAD_LINK_MAX_BLOCK ? c.earlyCollect + 1 : 1001;
}

void LOAD_ServiceQueues() {
    if (g.queueActive)
        ServiceWriteBack();
    else if (g.verifyPending)
        ServiceVerify();
}

void LOAD_ArmVerifyQueue() {
    if (!g.verify.empty()) {
        g.verifyPending = true;
        C().stepSlice = LOAD_FAST_SLICE_MS;
    }
}

int LOAD_FinishEngine(bool abort) {
    if (abort) {
        g.writeBack.clear();
        g.queueActive = false;
        g.verify.clear();
        g.verifyPending = false;
        return 0;
    }
    // A failing flush has been reported and marked the command failed.
    LOAD_FlushBuffered();
    while (!g.writeBack.empty()) {
        ServiceWriteBack();
        LOAD_UpdateProgress();
        if (WIN_PollBreak())
            return 1;
    }
    while (!g.verify.empty()) {
        ServiceVerify();
        LOAD_UpdateProgress();
        if (WIN_PollBreak())
            return 1;
    }
    g.verifyPending = false;
    return 0;
}

void LOAD_UpdateProgress() {
    LoadCommandState &c = C();
    LoadState &s = LOAD_State();
    int value = -1;
    std::string text = s.progressText;
    if (O().loadCode && c.progressTotal != 0) {
        const bool verifying = c.verifiedBytes != 0;
        const std::uint64_t counted = verifying ? c.verifiedBytes : c.loadedBytes;
        value = static_cast<int>(std::min<std::uint64_t>(counted, c.progressTotal) * 200 / c.progressTotal);
        if (verifying)
            text = "Verifying...";
        if (counted >= c.progressTotal && (verifying || O().verifyMode == 0)) {
            if (c.symbolTotal != 0) {
                text = "Loading symbols...";
                c.progressTotal = 0;
            }
            if (O().goAfterLoad && c.symbolTotal != 0) {
                // The program may run while its symbols are still being read.
                O().goAfterLoad = false;
                LOAD_StartTarget();
            }
        }
    } else if (c.symbolTotal != 0) {
        value = static_cast<int>(std::min(c.symbolDone, c.symbolTotal) * 200 / c.symbolTotal);
        text = "Loading symbols...";
    }
    if (value >= 0 && (value != c.lastProgress || text != s.progressText)) {
        c.lastProgress = value;
        LOAD_ShowProgress(value, text.c_str());
    }
}

void LOAD_ClearQueues() {
    ResetWritePath();
}

bool LOAD_FoundDifference(ParAddress *address) {
    if (g.foundDifference && address != nullptr)
        *address = g.differenceAddress;
    return g.foundDifference;
}

int LOAD_WriteBackQueueLength() {
    return static_cast<int>(g.writeBack.size());
}
int LOAD_VerifyQueueLength() {
    return static_cast<int>(g.verify.size());
}
