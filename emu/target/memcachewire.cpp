// The memory cache in the memory access layer: its answers as debug-module replies, its reads
// through the layer's refresh read, and the clocks, flags and threads it asks for.
#include "emu/target/memcachewire.h"

#include <atomic>
#include <cstring>

#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/linklock.h"
#include "emu/message.h"
#include "emu/services.h"
#include "emu/target/memcache.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/registeraccess.h"
#include "emu/target/translation.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "win/changeword.h"
#include "win/message.h"

namespace {

// Written by the main loop, read by the Refresh thread when it stamps a fill.
std::atomic<std::uint32_t> g_updatePass{0};

int ReadRun(int core, const ParAddress &address, std::uint32_t length, int width, std::uint32_t flags,
            std::uint8_t *data, std::uint8_t *status, bool *byteErrors) {
    TargetStatus record;
    bool failures = false;
    const int result = EMU_RefreshReadBlock(core, address, length, width, data, status,
                                            flags & ~std::uint32_t{EMU_MAF_TOLERANT}, &record, &failures);
    *byteErrors = failures;
    return result;
}

} // namespace

EmuMessage *EMU_CacheOfferRead(int core, const ParAddress &address, std::uint32_t *length, int width,
                               std::uint32_t flags) {
    const std::uint32_t n = *length;
    const bool tolerant = (flags & EMU_MAF_TOLERANT) != 0;
    if (n == 0 || (tolerant ? 2 * n : n) > EMU_MSG_PAYLOAD_MAX)
        return nullptr;
    // Main thread only: the reply is built here first, since filling a line may answer a request
    // of its own in the shared record.
    static std::uint8_t reply[EMU_MSG_PAYLOAD_MAX];
    int status = 1;
    if (!EMU_CacheRead(core, address, n, width, flags, reply, tolerant ? reply + n : nullptr, &status))
        return nullptr;
    // The shared record's stamp must not race the Refresh thread's allocations, which hold the link.
    EMU_LinkLock();
    EmuMessage *m = EMU_MsgAllocShared();
    EMU_LinkUnlock();
    std::memcpy(m->Payload(), reply, tolerant ? 2 * n : n);
    m->bytes[EMU_MSG_CODE] = EMU_MSG_MEMORY_READ;
    m->bytes[EMU_MSG_SUBCODE] = 0;
    EMU_SetRequestCore(m, core);
    EMU_SetAccessParameters(m, address, n, width, flags);
    m->SetU16(EMU_MSG_REPLYLEN, static_cast<std::uint16_t>(tolerant ? 2 * n : n));
    m->bytes[EMU_MSG_STATUS] = static_cast<std::uint8_t>(status);
    return m;
}

void EMU_CacheTurn() {
    g_updatePass.fetch_add(1, std::memory_order_relaxed);
    EMU_CacheScheduleRefresh();
}

void EMU_InstallMemoryCache() {
    MemCacheServices &services = EMU_CacheServices();
    services.readRun = ReadRun;
    services.nowMs = EMU_TimeNowMs;
    services.updatePass = [] { return g_updatePass.load(std::memory_order_relaxed); };
    services.targetStopped = [] { return !EMU_AnyCoreRunning(); };
    services.backgroundAllowed = EMU_RefreshThreadEnabled;
    services.refreshTimeUp = WIN_RefreshDue;
    services.statePoll = EMU_RefreshThreadPoll;
    services.memoryChanged = [] { WIN_ChangeSeam().changeWord |= WIN_CHANGED_MEMORY; };
    services.invalidateOtherCaches = [] { MMU_FlushTranslationCache(false); };
    services.resetOtherCaches = [] { MMU_FlushTranslationCache(true); };

    MmuMemorySeam &memory = MMU_TargetMemorySeam();
    memory.refreshStop = EMU_RefreshWaitIdle;
    memory.refreshThreadStart = EMU_RefreshThreadStart;
    memory.refreshThreadStop = EMU_RefreshThreadStop;
    memory.invalidateCaches = EMU_InvalidateTargetCaches;
    EMU_RegisterAccessHooks().invalidateTargetCaches = EMU_InvalidateTargetCaches;
    EMU_PollLayers().handToRefreshThread = EMU_RefreshRequestStatePoll;
}
