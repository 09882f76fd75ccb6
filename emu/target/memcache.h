// The memory cache: answers the small, repeated reads of windows and high-level views from 16-byte
// lines held on the host, refreshes lines that grew old in runs in the background (the "Refresh"
// thread) or, when the link allows no second thread, on the main thread, and carries the periodic
// state poll on the same thread. A flush is one generation increment: every write, register write,
// translation change and state change makes every line stale at once.
//
// Reads, flushes and the scheduling run on the main thread; the Refresh thread only fills runs and
// sends the state poll. Line fills, the refresh queue and the run list change under the cache's
// lock. The cache reaches the target and the window system only through MemCacheServices, so that
// it can be built and exercised alone (the thread-sanitizer test does).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"

inline constexpr std::uint32_t EMU_CACHE_LINES = 0x40000;
inline constexpr std::uint32_t EMU_CACHE_HASH_SLOTS = 1000003;
inline constexpr std::uint32_t EMU_CACHE_LINE_BYTES = 16;
inline constexpr std::uint32_t EMU_CACHE_MAX_RUN = 960;
// Access flags that take part in a line's key.
inline constexpr std::uint32_t EMU_CACHE_KEY_FLAGS = 0x24183;

struct CacheLine {
    ParAddress address;
    std::uint16_t core = 0;
    std::uint8_t length = 0;
    std::uint8_t width = 0;
    std::uint32_t flags = 0;
    std::uint8_t status = 0;
    std::uint8_t inUse = 0;
    std::uint8_t inRun = 0;
    std::uint8_t partial = 0;
    std::uint32_t generation = 0;
    std::uint32_t hashSlot = 0; // slot + 1; 0 none
    std::uint32_t queuePos = 0; // position + 1; 0 not queued
    std::uint32_t fillTime = 0;
    std::uint32_t fillPass = 0;
    std::uint32_t usePass = 0;
    std::uint32_t staleMark = 0;
    std::uint8_t data[EMU_CACHE_LINE_BYTES] = {};
    std::uint8_t byteStatus[EMU_CACHE_LINE_BYTES] = {};
};

// What the cache asks of the layers around it. A null entry: nothing there (host time 0, update
// pass 0, period 100 ms, target running, no background thread, nothing to invalidate).
struct MemCacheServices {
    // One read of a run; data and one status per byte (1 readable, above 1 its error). Returns 1 or
    // the status of the read; byteErrors is set when single bytes failed.
    int (*readRun)(int core, const ParAddress &address, std::uint32_t length, int width, std::uint32_t flags,
                   std::uint8_t *data, std::uint8_t *status, bool *byteErrors) = nullptr;
    std::uint32_t (*nowMs)() = nullptr;
    std::uint32_t (*updatePass)() = nullptr;
    std::uint32_t (*updatePeriodMs)() = nullptr;
    bool (*targetStopped)() = nullptr;
    // The link allows background exchanges on a second thread.
    bool (*backgroundAllowed)() = nullptr;
    // Refreshing is held (a reconstructed context is shown, the JTAG port is locked).
    bool (*refreshHeld)() = nullptr;
    // The main thread's refresh ends when the update pass's refresh time is up.
    bool (*refreshTimeUp)() = nullptr;
    // Sends the state poll from the Refresh thread and keeps its result for the main thread, then
    // wakes the main thread.
    void (*statePoll)() = nullptr;
    void (*wakeUp)() = nullptr;
    // EMU_InvalidateTargetCaches: the memory-changed update flag; the other caches made stale with
    // the memory cache (translations, HLL frames, update-once shadow).
    void (*memoryChanged)() = nullptr;
    void (*invalidateOtherCaches)() = nullptr;
    void (*resetOtherCaches)() = nullptr;
};
MemCacheServices &EMU_CacheServices();

struct MemCacheStatistics {
    std::uint32_t accesses = 0, misses = 0, targetReads = 0, gaps = 0, maxRunLines = 0;
};

// Allocates the tables (once; a reset releases them).
void EMU_CacheInit();
// Serves a read from the cache: data and (when status is given) one status per byte; the reply
// status in *replyStatus. False when the cache cannot serve it (no line free): read the target.
bool EMU_CacheRead(int core, const ParAddress &address, std::uint32_t length, int width, std::uint32_t flags,
                   std::uint8_t *data, std::uint8_t *status, int *replyStatus);
// Finds a line: true when found and of the current generation; the line or -1, and the slot where
// a new line of that key would go.
bool EMU_CacheLookup(int core, const ParAddress &address, std::uint32_t length, int width,
                     std::uint32_t flags, std::int64_t usePass, int *outLine, int *outSlot);
void EMU_CacheFlush();
void EMU_CacheMarkQueuedStale();
void EMU_InvalidateTargetCaches();
void EMU_ResetTargetCaches();
// From the main loop: builds refresh runs of the queued lines and hands them to the Refresh thread
// or fills them here.
void EMU_CacheScheduleRefresh();

// The Refresh thread: (re)started with the interface mode; stopped and joined.
void EMU_RefreshThreadStart();
void EMU_RefreshThreadStop();
bool EMU_RefreshThreadRunning();
// Lets the Refresh thread finish what it fills and waits until it is idle.
void EMU_RefreshWaitIdle();
// Hands the state poll to the Refresh thread; false when no thread can take it.
bool EMU_RefreshRequestStatePoll();
bool EMU_RefreshStatePollPending();

MemCacheStatistics EMU_CacheStatistics();
// The line of an address (for tests and the diagnostic switch); null when none is held.
const CacheLine *EMU_CacheLineAt(int core, const ParAddress &address, int width, std::uint32_t flags);

void EMU_ResetMemoryCache();
