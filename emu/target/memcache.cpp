#include "emu/target/memcache.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "emu/linklock.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::uint32_t kProbeStep = 17;
constexpr std::uint32_t kWindowPass = 0x20000; // read for a window update pass
constexpr std::uint32_t kStructures = 0x80;    // data structures of OS awareness and HLL views
constexpr std::uint32_t kForceWidth = 0x4000;
constexpr std::uint32_t kTolerant = 0x10;
constexpr std::uint32_t kBlockMask = 0x3FF; // 1 KiB blocks of the window refill
// Run times in host milliseconds: at least this is slow, below half of it fast.
constexpr std::uint32_t kSlowRunMs = 50;

// The key of a line as a run's reader took it; its store skips lines recycled meanwhile.
struct RunEntry {
    int line = -1;
    ParAddress address;
    std::uint16_t core = 0;
    std::uint8_t length = 0, width = 0;
    std::uint32_t flags = 0;
};

struct CacheState {
    std::vector<CacheLine> lines;
    std::vector<std::int32_t> hash;
    std::vector<std::int32_t> queue; // line indices; -1 a left entry
    std::uint32_t queued = 0;
    std::uint32_t allocPointer = 0;
    std::uint32_t generation = 1;
    std::uint32_t maxRunLines = 16;
    bool slow = false, fast = false;
    MemCacheStatistics stats;

    // The Refresh thread and what it shares with the main thread, under lock.
    std::mutex lock;
    std::condition_variable wake, idleChanged;
    std::thread thread;
    bool stop = false, restart = false, runListInvalid = false, idle = true, statePollRequested = false;
    std::vector<std::vector<int>> runList;
    std::size_t runPosition = 0;

    ~CacheState() {
        // A thread still running at the program's end would end it with terminate.
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> guard(lock);
                stop = true;
            }
            wake.notify_all();
            thread.join();
        }
    }
};
CacheState g_cache;
MemCacheServices g_services;

std::uint32_t Now() {
    return g_services.nowMs ? g_services.nowMs() : 0;
}
std::uint32_t Pass() {
    return g_services.updatePass ? g_services.updatePass() : 0;
}
std::uint32_t Period() {
    return g_services.updatePeriodMs ? g_services.updatePeriodMs() : 100;
}

// The line table grows as lines are first taken, which is the order the round robin takes them in
// anyway; a read of a few lines need not build all of them.
void EnsureTables() {
    if (!g_cache.hash.empty())
        return;
    g_cache.lines.clear();
    // Room for all, so that a line taken never moves the others.
    g_cache.lines.reserve(EMU_CACHE_LINES);
    g_cache.hash.assign(EMU_CACHE_HASH_SLOTS, 0);
    g_cache.queue.clear();
    g_cache.queue.reserve(1024);
    g_cache.queued = 0;
    g_cache.allocPointer = 0;
    g_cache.maxRunLines = 16;
    g_cache.slow = g_cache.fast = false;
}

std::uint32_t SlotOf(const ParAddress &address) {
    const auto low = static_cast<std::uint32_t>(address.address);
    return ((low + address.access) & 0x7FFFFFFFu) % EMU_CACHE_HASH_SLOTS;
}

bool Matches(const CacheLine &l, int core, const ParAddress &address, int length, int width,
             std::uint32_t flags, std::int64_t usePass) {
    return l.hashSlot != 0 && l.address == address && l.core == core && l.width == width &&
           l.flags == flags && (length < 0 || l.length == length) && (usePass < 0 || l.usePass == usePass);
}

// Under the lock. length and usePass below 0 match any.
bool LookupLocked(int core, const ParAddress &address, int length, int width, std::uint32_t flags,
                  std::int64_t usePass, int *outLine, int *outSlot) {
    EnsureTables();
    std::uint32_t slot = SlotOf(address);
    int firstDeleted = -1;
    for (std::uint32_t probe = 0; probe < EMU_CACHE_HASH_SLOTS; ++probe) {
        const std::int32_t v = g_cache.hash[slot];
        if (v == 0) {
            *outLine = -1;
            *outSlot = firstDeleted >= 0 ? firstDeleted : static_cast<int>(slot);
            return false;
        }
        if (v < 0) {
            if (firstDeleted < 0)
                firstDeleted = static_cast<int>(slot);
        } else if (Matches(g_cache.lines[static_cast<std::size_t>(v - 1)], core, address, length, width,
                           flags, usePass)) {
            *outLine = v - 1;
            *outSlot = static_cast<int>(slot);
            return g_cache.lines[static_cast<std::size_t>(v - 1)].generation == g_cache.generation;
        }
        slot = (slot + kProbeStep) % EMU_CACHE_HASH_SLOTS;
    }
    *outLine = -1;
    *outSlot = firstDeleted;
    return false;
}

void RebuildHash() {
    std::fill(g_cache.hash.begin(), g_cache.hash.end(), 0);
    for (std::size_t i = 0; i < g_cache.lines.size(); ++i) {
        CacheLine &l = g_cache.lines[i];
        if (!l.hashSlot)
            continue;
        std::uint32_t slot = SlotOf(l.address);
        while (g_cache.hash[slot] != 0)
            slot = (slot + kProbeStep) % EMU_CACHE_HASH_SLOTS;
        g_cache.hash[slot] = static_cast<std::int32_t>(i + 1);
        l.hashSlot = slot + 1;
    }
}

// Under the lock: recycles the next line neither held by a read nor queued; -1 when all are.
int AllocLineLocked(int core, const ParAddress &address, int length, int width, std::uint32_t flags) {
    EnsureTables();
    std::uint32_t i = g_cache.allocPointer;
    int wraps = 0;
    for (;;) {
        if (i >= g_cache.lines.size()) {
            if (g_cache.lines.size() < EMU_CACHE_LINES) {
                i = static_cast<std::uint32_t>(g_cache.lines.size());
                g_cache.lines.emplace_back();
                break;
            }
            i = 0;
            if (++wraps == 2)
                return -1;
        }
        const CacheLine &l = g_cache.lines[i];
        if (!l.inUse && !l.queuePos)
            break;
        ++i;
    }
    CacheLine &line = g_cache.lines[i];
    if (line.hashSlot)
        g_cache.hash[line.hashSlot - 1] = -1;
    line = CacheLine{};
    line.address = address;
    line.core = static_cast<std::uint16_t>(core);
    line.length = static_cast<std::uint8_t>(length);
    line.width = static_cast<std::uint8_t>(width);
    line.flags = flags;
    line.generation = g_cache.generation;
    g_cache.allocPointer = i + 1;
    // Passing the end of the table left deleted marks everywhere: the probe paths start afresh.
    if (wraps)
        RebuildHash();
    int found = -1, slot = -1;
    LookupLocked(core, address, length, width, flags, -1, &found, &slot);
    if (slot < 0)
        return -1;
    g_cache.hash[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(i + 1);
    line.hashSlot = static_cast<std::uint32_t>(slot) + 1;
    return static_cast<int>(i);
}

void EnqueueLocked(int line) {
    CacheLine &l = g_cache.lines[static_cast<std::size_t>(line)];
    if (l.queuePos || g_cache.queued >= EMU_CACHE_LINES)
        return;
    g_cache.queue.push_back(line);
    l.queuePos = static_cast<std::uint32_t>(g_cache.queue.size());
    ++g_cache.queued;
}

void DequeueLocked(CacheLine &l) {
    if (!l.queuePos)
        return;
    g_cache.queue[l.queuePos - 1] = -1;
    l.queuePos = 0;
    --g_cache.queued;
}

std::vector<RunEntry> CaptureRun(const std::vector<int> &run) {
    std::vector<RunEntry> entries;
    entries.reserve(run.size());
    for (int index : run) {
        const CacheLine &l = g_cache.lines[static_cast<std::size_t>(index)];
        entries.push_back({index, l.address, l.core, l.length, l.width, l.flags});
    }
    return entries;
}

bool SameKey(const CacheLine &l, const RunEntry &e) {
    return l.hashSlot != 0 && l.address == e.address && l.core == e.core && l.length == e.length &&
           l.width == e.width && l.flags == e.flags;
}

// Fills a run of contiguous lines with one read. Called without the lock; the Refresh thread fills
// only runs of which a line is still queued.
void FillRun(const std::vector<int> &run, bool background) {
    std::unique_lock<std::mutex> guard(g_cache.lock);
    if (run.empty() || g_cache.hash.empty())
        return;
    if (background && std::none_of(run.begin(), run.end(), [](int i) {
            return g_cache.lines[static_cast<std::size_t>(i)].queuePos != 0;
        }))
        return;
    const std::vector<RunEntry> entries = CaptureRun(run);
    const std::uint32_t generation = g_cache.generation;
    const std::uint32_t pass = Pass();
    // A core that is down or running answers every read alike: no read is made.
    for (const RunEntry &e : entries) {
        const CacheLine &l = g_cache.lines[static_cast<std::size_t>(e.line)];
        if (l.generation == generation && (l.status == 4 || l.status == 8)) {
            const std::uint8_t status = l.status;
            for (const RunEntry &f : entries) {
                CacheLine &m = g_cache.lines[static_cast<std::size_t>(f.line)];
                m.status = status;
                std::memset(m.byteStatus, status, sizeof m.byteStatus);
                DequeueLocked(m);
            }
            return;
        }
    }
    std::uint32_t total = 0;
    for (const RunEntry &e : entries)
        total += e.length;
    ++g_cache.stats.targetReads;
    guard.unlock();

    std::vector<std::uint8_t> data(total, 0), status(total, 1);
    bool byteErrors = false;
    const std::uint32_t started = Now();
    const RunEntry &first = entries.front();
    const int result = g_services.readRun
                           ? g_services.readRun(first.core, first.address, total, first.width, first.flags,
                                                data.data(), status.data(), &byteErrors)
                           : 255;
    const std::uint32_t finished = Now();

    guard.lock();
    // A flush while the read was under way: what it brought may predate the change.
    if (generation != g_cache.generation || g_cache.hash.empty())
        return;
    std::uint32_t offset = 0;
    for (const RunEntry &e : entries) {
        CacheLine &l = g_cache.lines[static_cast<std::size_t>(e.line)];
        const std::uint32_t n = e.length;
        if (SameKey(l, e)) {
            if (result == 1) {
                std::memcpy(l.data, data.data() + offset, n);
                std::memcpy(l.byteStatus, status.data() + offset, n);
                l.partial = byteErrors &&
                            std::any_of(l.byteStatus, l.byteStatus + n, [](std::uint8_t s) { return s > 1; });
            } else {
                std::memset(l.data, 0xFF, sizeof l.data);
                std::memset(l.byteStatus, result, sizeof l.byteStatus);
                l.partial = 0;
            }
            l.status = static_cast<std::uint8_t>(result);
            l.fillTime = finished;
            l.fillPass = pass;
            l.generation = generation;
            DequeueLocked(l);
        }
        offset += n;
    }
    if (result == 1 && !byteErrors && entries.size() >= 4) {
        const std::uint32_t elapsed = finished - started;
        if (elapsed >= kSlowRunMs)
            g_cache.slow = true;
        else if (entries.size() >= g_cache.maxRunLines && elapsed < kSlowRunMs / 2)
            g_cache.fast = true;
    }
}

// Under the lock: the lines around a window read up to its whole 1 KiB block join the run.
void ExtendToBlock(std::vector<int> &run, std::vector<int> &extra) {
    const CacheLine &head = g_cache.lines[static_cast<std::size_t>(run.front())];
    const int core = head.core, width = head.width;
    const std::uint32_t flags = head.flags;
    auto take = [&](std::uint64_t at) -> int {
        ParAddress a = head.address;
        a.address = at;
        int line = -1, slot = -1;
        LookupLocked(core, a, EMU_CACHE_LINE_BYTES, width, flags, -1, &line, &slot);
        if (line >= 0 && g_cache.lines[static_cast<std::size_t>(line)].inUse)
            return -1;
        if (line < 0)
            line = AllocLineLocked(core, a, EMU_CACHE_LINE_BYTES, width, flags);
        if (line < 0)
            return -1;
        g_cache.lines[static_cast<std::size_t>(line)].inUse = 1;
        extra.push_back(line);
        ++g_cache.stats.gaps;
        return line;
    };
    const CacheLine *last = &g_cache.lines[static_cast<std::size_t>(run.back())];
    std::uint64_t next = last->address.address + last->length;
    while (run.size() < EMU_CACHE_MAX_RUN && (next & kBlockMask) != 0 && next <= 0xFFFFFFFFu) {
        const int line = take(next);
        if (line < 0)
            break;
        run.push_back(line);
        next += EMU_CACHE_LINE_BYTES;
    }
    std::uint64_t start = g_cache.lines[static_cast<std::size_t>(run.front())].address.address;
    while (run.size() < EMU_CACHE_MAX_RUN && (start & kBlockMask) != 0 && start >= EMU_CACHE_LINE_BYTES) {
        const int line = take(start - EMU_CACHE_LINE_BYTES);
        if (line < 0)
            break;
        run.insert(run.begin(), line);
        start -= EMU_CACHE_LINE_BYTES;
    }
}

struct Chunk {
    std::uint64_t address;
    std::uint32_t length;
};

void Chunks(std::vector<Chunk> &chunks, std::uint64_t start, std::uint32_t length, int width, bool widened) {
    chunks.clear();
    const std::uint64_t end = start + length;
    if (widened) {
        for (std::uint64_t a = start & ~std::uint64_t{15}; a < end; a += EMU_CACHE_LINE_BYTES)
            chunks.push_back({a, EMU_CACHE_LINE_BYTES});
        return;
    }
    std::uint32_t first = std::min<std::uint32_t>(length, EMU_CACHE_LINE_BYTES - (start & 15));
    if (width > 0 && first % static_cast<std::uint32_t>(width) != 0)
        first = std::min<std::uint32_t>(length, EMU_CACHE_LINE_BYTES);
    chunks.push_back({start, first});
    for (std::uint64_t a = start + first; a < end; a += EMU_CACHE_LINE_BYTES)
        chunks.push_back(
            {a, static_cast<std::uint32_t>(std::min<std::uint64_t>(EMU_CACHE_LINE_BYTES, end - a))});
}

void ThreadMain() {
    std::unique_lock<std::mutex> guard(g_cache.lock);
    while (!g_cache.stop) {
        if (g_cache.restart) {
            g_cache.restart = false;
            g_cache.runPosition = 0;
        }
        if (g_cache.statePollRequested) {
            g_cache.runList.clear();
            g_cache.runPosition = 0;
            guard.unlock();
            if (g_services.statePoll)
                g_services.statePoll();
            if (g_services.wakeUp)
                g_services.wakeUp();
            guard.lock();
            g_cache.statePollRequested = false;
            continue;
        }
        if (g_cache.runListInvalid || g_cache.runPosition >= g_cache.runList.size()) {
            g_cache.runListInvalid = false;
            g_cache.runList.clear();
            g_cache.runPosition = 0;
            g_cache.idle = true;
            g_cache.idleChanged.notify_all();
            g_cache.wake.wait(guard, [] { return g_cache.stop || !g_cache.idle; });
            continue;
        }
        const std::vector<int> run = g_cache.runList[g_cache.runPosition++];
        guard.unlock();
        FillRun(run, true);
        guard.lock();
    }
    g_cache.idle = true;
    g_cache.idleChanged.notify_all();
}

} // namespace

MemCacheServices &EMU_CacheServices() {
    return g_services;
}

void EMU_CacheInit() {
    std::lock_guard<std::mutex> guard(g_cache.lock);
    EnsureTables();
}

bool EMU_CacheLookup(int core, const ParAddress &address, std::uint32_t length, int width,
                     std::uint32_t flags, std::int64_t usePass, int *outLine, int *outSlot) {
    std::lock_guard<std::mutex> guard(g_cache.lock);
    return LookupLocked(core, address, static_cast<int>(length), width, flags & EMU_CACHE_KEY_FLAGS, usePass,
                        outLine, outSlot);
}

const CacheLine *EMU_CacheLineAt(int core, const ParAddress &address, int width, std::uint32_t flags) {
    std::lock_guard<std::mutex> guard(g_cache.lock);
    int line = -1, slot = -1;
    LookupLocked(core, address, -1, width, flags & EMU_CACHE_KEY_FLAGS, -1, &line, &slot);
    return line < 0 ? nullptr : &g_cache.lines[static_cast<std::size_t>(line)];
}

bool EMU_CacheRead(int core, const ParAddress &address, std::uint32_t length, int width, std::uint32_t flags,
                   std::uint8_t *data, std::uint8_t *status, int *replyStatus) {
    if (length == 0)
        return false;
    std::unique_lock<std::mutex> guard(g_cache.lock);
    EnsureTables();
    ++g_cache.stats.accesses;
    const std::uint32_t period = Period();
    const bool stopped = g_services.targetStopped && g_services.targetStopped();
    const std::uint32_t h = stopped && (flags & kStructures) ? std::max<std::uint32_t>(2000, 2 * period)
                                                             : (period > 20 ? period - 20 : 0);
    const std::uint32_t pass = Pass();
    const std::uint32_t now = Now();
    const bool widened = (flags & (kWindowPass | kStructures)) != 0;
    const int lineWidth = widened && !(flags & kForceWidth) ? 0 : width;
    const std::uint32_t key = flags & EMU_CACHE_KEY_FLAGS;

    // Reads run on the main thread only: the lists keep their room from one read to the next.
    static std::vector<Chunk> chunks;
    static std::vector<int> lineOf;
    static std::vector<char> missed;
    Chunks(chunks, address.address, length, width, widened);
    lineOf.clear();
    missed.clear();
    auto release = [&] {
        for (int i : lineOf)
            g_cache.lines[static_cast<std::size_t>(i)].inUse = 0;
    };
    for (const Chunk &c : chunks) {
        ParAddress a = address;
        a.address = c.address;
        int line = -1, slot = -1;
        const bool current =
            LookupLocked(core, a, static_cast<int>(c.length), lineWidth, key, -1, &line, &slot);
        bool miss = false;
        if (line < 0) {
            line = AllocLineLocked(core, a, static_cast<int>(c.length), lineWidth, key);
            if (line < 0) {
                release();
                return false;
            }
            miss = true;
        } else {
            CacheLine &l = g_cache.lines[static_cast<std::size_t>(line)];
            if (!current) {
                miss = true;
            } else if (flags & kWindowPass) {
                miss = static_cast<std::int32_t>(pass - l.fillPass) > 0;
            } else {
                const std::uint32_t age = now - l.fillTime;
                if (age > h && !l.queuePos) {
                    if (age > 2 * h + 60 && static_cast<std::int32_t>(pass - l.fillPass - 1) > 0)
                        miss = true;
                    else
                        EnqueueLocked(line);
                }
            }
        }
        CacheLine &l = g_cache.lines[static_cast<std::size_t>(line)];
        l.staleMark = 0;
        l.inUse = 1;
        lineOf.push_back(line);
        missed.push_back(miss);
    }

    std::vector<int> extra;
    const auto firstMiss = std::find(missed.begin(), missed.end(), 1);
    if (firstMiss != missed.end()) {
        const auto from = static_cast<std::size_t>(firstMiss - missed.begin());
        const std::size_t to =
            static_cast<std::size_t>(missed.rend() - std::find(missed.rbegin(), missed.rend(), 1));
        // The hits between the misses go along, so that one read covers the whole run.
        std::vector<int> run(lineOf.begin() + static_cast<std::ptrdiff_t>(from),
                             lineOf.begin() + static_cast<std::ptrdiff_t>(to));
        g_cache.stats.gaps +=
            static_cast<std::uint32_t>(std::count(missed.begin() + static_cast<std::ptrdiff_t>(from),
                                                  missed.begin() + static_cast<std::ptrdiff_t>(to), 0));
        if (flags & kWindowPass)
            ExtendToBlock(run, extra);
        ++g_cache.stats.misses;
        // Runs longer than a reply are read in pieces.
        guard.unlock();
        for (std::size_t i = 0; i < run.size(); i += EMU_CACHE_MAX_RUN)
            FillRun(std::vector<int>(run.begin() + static_cast<std::ptrdiff_t>(i),
                                     run.begin() + static_cast<std::ptrdiff_t>(
                                                       std::min(run.size(), i + EMU_CACHE_MAX_RUN))),
                    false);
        guard.lock();
    }

    int reply = 1;
    const std::uint64_t start = address.address, end = start + length;
    for (int index : lineOf) {
        CacheLine &l = g_cache.lines[static_cast<std::size_t>(index)];
        l.inUse = 0;
        l.usePass = pass;
        const std::uint64_t from = std::max(start, l.address.address);
        const std::uint64_t until = std::min(end, l.address.address + l.length);
        if (from < until) {
            const auto n = static_cast<std::size_t>(until - from);
            std::memcpy(data + (from - start), l.data + (from - l.address.address), n);
            if (status)
                std::memcpy(status + (from - start), l.byteStatus + (from - l.address.address), n);
            if (!(flags & kTolerant) && l.partial)
                for (std::size_t k = 0; k < n; ++k)
                    if (l.byteStatus[from - l.address.address + k] > 1)
                        reply = l.byteStatus[from - l.address.address + k];
        }
        if (l.status > 1)
            reply = l.status;
    }
    for (int index : extra)
        g_cache.lines[static_cast<std::size_t>(index)].inUse = 0;
    *replyStatus = reply;
    return true;
}

void EMU_CacheMarkQueuedStale() {
    std::lock_guard<std::mutex> guard(g_cache.lock);
    const std::uint32_t pass = Pass();
    const std::uint32_t mark = pass == 0xFFFFFFFFu ? 1 : pass + 1;
    for (std::int32_t q : g_cache.queue)
        if (q >= 0)
            g_cache.lines[static_cast<std::size_t>(q)].staleMark = mark;
}

void EMU_CacheFlush() {
    // A fill under way when the generation moves on discards what it read (FillRun), so the
    // Refresh thread need not be idle first: a write must never wait for a background read.
    {
        std::lock_guard<std::mutex> guard(g_cache.lock);
        ++g_cache.generation;
    }
    EMU_CacheMarkQueuedStale();
}

void EMU_InvalidateTargetCaches() {
    if (g_services.memoryChanged)
        g_services.memoryChanged();
    EMU_CacheFlush();
    if (g_services.invalidateOtherCaches)
        g_services.invalidateOtherCaches();
}

void EMU_ResetTargetCaches() {
    EMU_CacheFlush();
    if (g_services.resetOtherCaches)
        g_services.resetOtherCaches();
}

void EMU_CacheScheduleRefresh() {
    std::unique_lock<std::mutex> guard(g_cache.lock);
    if (g_cache.queued == 0 || (g_services.refreshHeld && g_services.refreshHeld()))
        return;
    if (g_cache.slow) {
        if (g_cache.maxRunLines > 4)
            g_cache.maxRunLines /= 2;
    } else if (g_cache.fast && g_cache.maxRunLines < 4096) {
        g_cache.maxRunLines *= 2;
    }
    g_cache.slow = g_cache.fast = false;

    // The queue without the lines a flush found queued in an earlier pass, renumbered.
    const std::uint32_t pass = Pass();
    std::vector<std::int32_t> queue;
    queue.reserve(g_cache.queued);
    for (std::int32_t q : g_cache.queue) {
        if (q < 0)
            continue;
        CacheLine &l = g_cache.lines[static_cast<std::size_t>(q)];
        if (l.staleMark && static_cast<std::int32_t>(l.staleMark - 1 - pass) < 0) {
            l.queuePos = 0;
            continue;
        }
        l.inRun = 0;
        queue.push_back(q);
        l.queuePos = static_cast<std::uint32_t>(queue.size());
    }
    g_cache.queue.swap(queue);
    g_cache.queued = static_cast<std::uint32_t>(g_cache.queue.size());

    const std::size_t limit = std::min<std::uint32_t>(g_cache.maxRunLines, EMU_CACHE_MAX_RUN);
    std::vector<std::vector<int>> runs;
    for (std::size_t i = 0; i < g_cache.queue.size(); ++i) {
        const int start = g_cache.queue[i];
        if (start < 0)
            continue;
        CacheLine &head = g_cache.lines[static_cast<std::size_t>(start)];
        if (head.inRun || head.staleMark)
            continue;
        head.inRun = 1;
        std::vector<int> run{start};
        ParAddress next = head.address;
        next.address += head.length;
        while (run.size() < limit) {
            int line = -1, slot = -1;
            LookupLocked(head.core, next, -1, head.width, head.flags, -1, &line, &slot);
            if (line < 0)
                break;
            CacheLine &l = g_cache.lines[static_cast<std::size_t>(line)];
            if (l.queuePos && l.inRun)
                break;
            if (!l.queuePos) {
                EnqueueLocked(line);
                if (!l.queuePos)
                    break;
                ++g_cache.stats.gaps;
            }
            l.inRun = 1;
            run.push_back(line);
            next.address += l.length;
        }
        runs.push_back(std::move(run));
    }
    if (g_cache.thread.joinable()) {
        g_cache.runList = std::move(runs);
        g_cache.runPosition = 0;
        g_cache.restart = true;
        g_cache.runListInvalid = false;
        g_cache.idle = false;
        guard.unlock();
        g_cache.wake.notify_all();
        return;
    }
    guard.unlock();
    for (const std::vector<int> &run : runs) {
        if (g_services.refreshTimeUp && g_services.refreshTimeUp())
            break;
        FillRun(run, false);
    }
    if (g_services.memoryChanged)
        g_services.memoryChanged();
}

void EMU_RefreshThreadStop() {
    if (!g_cache.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(g_cache.lock);
        g_cache.stop = true;
        g_cache.idle = false;
    }
    g_cache.wake.notify_all();
    g_cache.thread.join();
    std::lock_guard<std::mutex> guard(g_cache.lock);
    g_cache.stop = false;
    g_cache.idle = true;
    g_cache.statePollRequested = false;
    g_cache.runList.clear();
    g_cache.runPosition = 0;
}

void EMU_RefreshThreadStart() {
    EMU_RefreshThreadStop();
    if (!g_services.backgroundAllowed || !g_services.backgroundAllowed())
        return;
    {
        std::lock_guard<std::mutex> guard(g_cache.lock);
        g_cache.stop = false;
        g_cache.statePollRequested = false;
        g_cache.runListInvalid = true;
        g_cache.idle = false;
    }
    g_cache.thread = std::thread(ThreadMain);
}

bool EMU_RefreshThreadRunning() {
    return g_cache.thread.joinable();
}

void EMU_RefreshWaitIdle() {
    if (!g_cache.thread.joinable())
        return;
    std::unique_lock<std::mutex> guard(g_cache.lock);
    g_cache.restart = false;
    g_cache.runListInvalid = true;
    // A thread waiting for the link this thread holds would never become idle.
    if (EMU_LinkLockDepth() > 0)
        return;
    g_cache.idleChanged.wait(guard, [] { return g_cache.idle; });
}

bool EMU_RefreshRequestStatePoll() {
    if (!g_cache.thread.joinable())
        return false;
    {
        std::lock_guard<std::mutex> guard(g_cache.lock);
        if (g_cache.statePollRequested)
            return true;
        g_cache.statePollRequested = true;
        g_cache.idle = false;
    }
    g_cache.wake.notify_all();
    return true;
}

bool EMU_RefreshStatePollPending() {
    std::lock_guard<std::mutex> guard(g_cache.lock);
    return g_cache.statePollRequested;
}

MemCacheStatistics EMU_CacheStatistics() {
    std::lock_guard<std::mutex> guard(g_cache.lock);
    MemCacheStatistics s = g_cache.stats;
    s.maxRunLines = g_cache.maxRunLines;
    return s;
}

void EMU_ResetMemoryCache() {
    EMU_RefreshThreadStop();
    std::lock_guard<std::mutex> guard(g_cache.lock);
    // The tables (23 MB) are made again on first use, not at every reset.
    std::vector<CacheLine>().swap(g_cache.lines);
    std::vector<std::int32_t>().swap(g_cache.hash);
    std::vector<std::int32_t>().swap(g_cache.queue);
    g_cache.queued = 0;
    g_cache.allocPointer = 0;
    g_cache.generation = 1;
    g_cache.maxRunLines = 16;
    g_cache.slow = g_cache.fast = false;
    g_cache.stats = MemCacheStatistics{};
    g_cache.restart = g_cache.runListInvalid = g_cache.statePollRequested = false;
    g_cache.idle = true;
}

QVX_REGISTER_RESET(EMU_ResetMemoryCache, QVX_RESET_SUBSYSTEM)
