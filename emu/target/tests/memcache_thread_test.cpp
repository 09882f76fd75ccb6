// The memory cache with its Refresh thread running: the main thread reads, writes and schedules
// refreshes while the thread fills runs and sends state polls. Built on its own with the thread
// sanitizer too (emu/target/tsan), so it uses nothing but the cache and the link lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "emu/linklock.h"
#include "emu/target/memcache.h"

namespace {

// A target whose every byte holds the version last written, read under the link lock as the
// message layer reads it.
struct SharedTarget {
    std::mutex memory;
    std::uint8_t version = 0;
    std::atomic<std::uint32_t> now{1000}, pass{1};
    std::atomic<int> backgroundReads{0}, polls{0};
    std::thread::id mainThread;
};
SharedTarget *g_shared = nullptr;

class MemoryCacheThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = EMU_CacheServices();
        EMU_ResetMemoryCache();
        g_shared = &shared_;
        shared_.mainThread = std::this_thread::get_id();
        MemCacheServices s;
        s.readRun = [](int, const ParAddress &, std::uint32_t n, int, std::uint32_t, std::uint8_t *data,
                       std::uint8_t *status, bool *) {
            EMU_LinkLock();
            {
                std::lock_guard<std::mutex> guard(g_shared->memory);
                for (std::uint32_t i = 0; i < n; ++i) {
                    data[i] = g_shared->version;
                    status[i] = 1;
                }
            }
            EMU_LinkUnlock();
            if (std::this_thread::get_id() != g_shared->mainThread)
                ++g_shared->backgroundReads;
            return 1;
        };
        s.nowMs = [] { return g_shared->now.load(); };
        s.updatePass = [] { return g_shared->pass.load(); };
        s.targetStopped = [] { return false; };
        s.backgroundAllowed = [] { return true; };
        s.statePoll = [] {
            EMU_LinkLock();
            ++g_shared->polls;
            EMU_LinkUnlock();
        };
        EMU_CacheServices() = s;
        EMU_LinkLockSetup();
        EMU_RefreshThreadStart();
    }
    void TearDown() override {
        EMU_RefreshThreadStop();
        EMU_LinkLockDisable();
        EMU_ResetMemoryCache();
        EMU_CacheServices() = saved_;
        g_shared = nullptr;
    }
    static std::uint8_t ReadByte(std::uint64_t address) {
        std::uint8_t data[4] = {}, status[4] = {};
        int reply = 0;
        EXPECT_TRUE(EMU_CacheRead(0, ParAddress{address, 0x11000000, 0}, 4, 0, 0x80, data, status, &reply));
        EXPECT_EQ(reply, 1);
        return data[0];
    }
    // Spins (no sleep) until the condition holds or a generous time has passed.
    template <typename Condition> static bool Eventually(Condition condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    SharedTarget shared_;
    MemCacheServices saved_;
};

TEST_F(MemoryCacheThreadTest, ReadsAfterAWriteNeverSeeOldBytesWhileTheThreadRefreshes) {
    ASSERT_TRUE(EMU_RefreshThreadRunning());
    constexpr int kLines = 64;
    for (int round = 1; round <= 40; ++round) {
        // Lines grow old and go to the thread, which refills them in the background...
        shared_.now += 200;
        ++shared_.pass;
        for (int i = 0; i < kLines; ++i)
            ReadByte(0x10000 + 16 * static_cast<std::uint64_t>(i));
        EMU_CacheScheduleRefresh();
        // ...while the main thread writes: after the write, every read gives the new bytes.
        {
            std::lock_guard<std::mutex> guard(shared_.memory);
            shared_.version = static_cast<std::uint8_t>(round);
        }
        EMU_InvalidateTargetCaches();
        for (int i = 0; i < kLines; i += 7)
            ASSERT_EQ(ReadByte(0x10000 + 16 * static_cast<std::uint64_t>(i)), round) << "round " << round;
        if (round % 8 == 0) {
            ASSERT_TRUE(EMU_RefreshRequestStatePoll());
            ASSERT_TRUE(Eventually([] { return !EMU_RefreshStatePollPending(); }));
        }
    }
    EXPECT_EQ(shared_.polls.load(), 5);
    // The thread did take part: one more round that only it may fill.
    shared_.now += 200;
    for (int i = 0; i < kLines; ++i)
        ReadByte(0x10000 + 16 * static_cast<std::uint64_t>(i));
    EMU_CacheScheduleRefresh();
    EXPECT_TRUE(Eventually([this] { return shared_.backgroundReads.load() > 0; }));
    EMU_RefreshWaitIdle();
}

TEST_F(MemoryCacheThreadTest, StopAndRestartWhileRunsArePending) {
    for (int round = 0; round < 20; ++round) {
        shared_.now += 200;
        for (int i = 0; i < 32; ++i)
            ReadByte(0x20000 + 16 * static_cast<std::uint64_t>(i));
        EMU_CacheScheduleRefresh();
        if (round % 2)
            EMU_RefreshWaitIdle();
        else
            EMU_RefreshThreadStart();
        ASSERT_TRUE(EMU_RefreshThreadRunning());
    }
}

} // namespace
