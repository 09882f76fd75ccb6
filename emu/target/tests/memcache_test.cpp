// The memory cache: which reads reach the target, what the replies carry, the refresh of old
// lines, the recycling of the line table; and the cache in the memory layer's requests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emu/target/memcache.h"
#include "emu/target/tests/memoryfixture.h"
#include "testing/fixture.h"

namespace {

constexpr std::uint32_t kStructures = 0x80;
constexpr std::uint32_t kWindowPass = 0x20000;

struct RunRead {
    std::uint64_t address;
    std::uint32_t length;
    friend bool operator==(const RunRead &, const RunRead &) = default;
};
std::ostream &operator<<(std::ostream &out, const RunRead &r) {
    return out << std::hex << "{0x" << r.address << ", " << std::dec << r.length << "}";
}

// A target whose byte at a is (a & 0xFF) + offset, with a clock, an update pass and a status of its
// own, recording the runs read.
struct FakeTarget {
    std::uint32_t now = 1000, pass = 1;
    bool stopped = true;
    int status = 1;
    std::uint8_t offset = 0;
    std::uint64_t badByte = ~std::uint64_t{0};
    std::vector<RunRead> reads;
};
FakeTarget *g_target = nullptr;

class MemoryCacheTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        saved_ = EMU_CacheServices();
        g_target = &target_;
        MemCacheServices s;
        s.readRun = [](int, const ParAddress &a, std::uint32_t n, int, std::uint32_t, std::uint8_t *data,
                       std::uint8_t *status, bool *byteErrors) {
            g_target->reads.push_back({a.address, n});
            for (std::uint32_t i = 0; i < n; ++i) {
                data[i] = static_cast<std::uint8_t>(((a.address + i) & 0xFF) + g_target->offset);
                status[i] = a.address + i == g_target->badByte ? 0x16 : 1;
                *byteErrors |= status[i] != 1;
            }
            return g_target->status;
        };
        s.nowMs = [] { return g_target->now; };
        s.updatePass = [] { return g_target->pass; };
        s.targetStopped = [] { return g_target->stopped; };
        EMU_CacheServices() = s;
    }
    void TearDown() override {
        EMU_ResetMemoryCache();
        EMU_CacheServices() = saved_;
        g_target = nullptr;
        QvxTest::TearDown();
    }
    static ParAddress At(std::uint64_t a) { return ParAddress{a, 0x11000000, 0}; }
    // Reads and returns the reply status; the bytes in data.
    static int Read(std::uint64_t address, std::uint32_t length, std::uint32_t flags,
                    std::vector<std::uint8_t> *data = nullptr, std::vector<std::uint8_t> *status = nullptr) {
        std::vector<std::uint8_t> d(length), s(length);
        int reply = 0;
        EXPECT_TRUE(EMU_CacheRead(0, At(address), length, 4, flags, d.data(), s.data(), &reply));
        if (data)
            *data = d;
        if (status)
            *status = s;
        return reply;
    }
    FakeTarget target_;
    MemCacheServices saved_;
};

TEST_F(MemoryCacheTest, ReadsWithinTheHoldTimeSendOneRequest) {
    std::vector<std::uint8_t> data;
    ASSERT_EQ(Read(0x1006, 4, kStructures, &data), 1);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x06, 0x07, 0x08, 0x09}));
    // Widened to the whole line.
    EXPECT_EQ(target_.reads, (std::vector<RunRead>{{0x1000, 16}}));
    target_.now += 1999; // stopped, structures: the lines keep for two seconds
    ASSERT_EQ(Read(0x1004, 8, kStructures, &data), 1);
    EXPECT_EQ(target_.reads.size(), 1u);

    // After a write (one flush) the same bytes come from the target again.
    target_.offset = 0x40;
    EMU_InvalidateTargetCaches();
    ASSERT_EQ(Read(0x1006, 4, kStructures, &data), 1);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x46, 0x47, 0x48, 0x49}));
    EXPECT_EQ(target_.reads.size(), 2u);
}

TEST_F(MemoryCacheTest, MissesAndTheHitsBetweenThemAreOneRead) {
    Read(0x2010, 4, kStructures);
    target_.reads.clear();
    // Lines 0x2000 and 0x2020 miss; the hit between them goes along.
    Read(0x2000, 0x30, kStructures);
    EXPECT_EQ(target_.reads, (std::vector<RunRead>{{0x2000, 0x30}}));
    EXPECT_EQ(EMU_CacheStatistics().gaps, 1u);
}

TEST_F(MemoryCacheTest, WindowReadsRefillTheWholeBlockOncePerPass) {
    Read(0x1234, 4, kWindowPass);
    EXPECT_EQ(target_.reads, (std::vector<RunRead>{{0x1000, 1024}}));
    Read(0x1300, 16, kWindowPass);
    EXPECT_EQ(target_.reads.size(), 1u) << "the same pass: the block is there";
    ++target_.pass;
    Read(0x1300, 16, kWindowPass);
    EXPECT_EQ(target_.reads.size(), 2u);
}

TEST_F(MemoryCacheTest, OldLinesAreServedAndRefreshedLater) {
    target_.stopped = false; // age limit 100 - 20 ms
    Read(0x3000, 4, kStructures);
    target_.now += 100;
    target_.offset = 1;
    std::vector<std::uint8_t> data;
    Read(0x3000, 4, kStructures, &data);
    EXPECT_EQ(data[0], 0x00) << "served from the line, queued for refresh";
    ASSERT_EQ(target_.reads.size(), 1u);
    // No Refresh thread: the main loop's turn refills it.
    EMU_CacheScheduleRefresh();
    ASSERT_EQ(target_.reads.size(), 2u);
    Read(0x3000, 4, kStructures, &data);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(target_.reads.size(), 2u);
    // Much older and a pass later: a miss, not a queued hit.
    target_.now += 1000;
    target_.pass += 2;
    Read(0x3000, 4, kStructures);
    EXPECT_EQ(target_.reads.size(), 3u);
}

TEST_F(MemoryCacheTest, FailuresAreKeptPerLineAndByte) {
    target_.status = 4;
    std::vector<std::uint8_t> data, status;
    EXPECT_EQ(Read(0x4000, 4, kStructures, &data), 4);
    EXPECT_EQ(data[0], 0xFF);
    target_.status = 1;
    EXPECT_EQ(Read(0x4000, 4, kStructures), 4) << "system down until a flush";
    EXPECT_EQ(target_.reads.size(), 1u);
    EMU_CacheFlush();
    EXPECT_EQ(Read(0x4000, 4, kStructures), 1);

    // One byte fails: the reply says so; with status bytes, the byte says so.
    target_.badByte = 0x5002;
    EXPECT_EQ(Read(0x5000, 4, kStructures), 0x16);
    EXPECT_EQ(Read(0x5000, 4, kStructures | 0x10, &data, &status), 1);
    EXPECT_EQ(status, (std::vector<std::uint8_t>{1, 1, 0x16, 1}));
}

TEST_F(MemoryCacheTest, RecyclingPastTheTableEndStillFindsEveryLine) {
    // 960 lines per read: past the end of the table and round again.
    const std::uint32_t perRead = 960 * 16;
    const std::uint32_t reads = EMU_CACHE_LINES / 960 + 2;
    for (std::uint32_t i = 0; i < reads; ++i)
        Read(std::uint64_t{i} * perRead, perRead, kStructures);
    const std::size_t sent = target_.reads.size();
    // The last read's lines are all there.
    const std::uint64_t last = std::uint64_t{reads - 1} * perRead;
    for (std::uint64_t a = last; a < last + perRead; a += 16 * 97)
        ASSERT_NE(EMU_CacheLineAt(0, At(a), 0, kStructures), nullptr) << std::hex << a;
    Read(last, perRead, kStructures);
    EXPECT_EQ(target_.reads.size(), sent);
}

// Through the memory layer, against the test module.
class MemoryCacheAccessTest : public MemoryAccessTest {};

TEST_F(MemoryCacheAccessTest, AWriteSendsTheNextReadToTheTarget) {
    std::uint8_t buffer[4] = {};
    const ParAddress a{0x1008, PAR_ACC_DATA, 0};
    ScriptedLink::The().requests.clear();
    ASSERT_EQ(EMU_ReadMemoryEx(-1, a, 4, 0, buffer, EMU_MAF_CACHE), 1);
    ASSERT_EQ(EMU_ReadMemoryEx(-1, a, 4, 0, buffer, EMU_MAF_CACHE), 1);
    EXPECT_EQ(MemoryRequestsSent(EMU_MSG_MEMORY_READ).size(), 1u);
    const std::uint8_t written[4] = {1, 2, 3, 4};
    ASSERT_EQ(EMU_WriteMemory(-1, a, 4, 0, written), 1);
    ASSERT_EQ(EMU_ReadMemoryEx(-1, a, 4, 0, buffer, EMU_MAF_CACHE), 1);
    EXPECT_EQ(MemoryRequestsSent(EMU_MSG_MEMORY_READ).size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // A read without the cache flags never asks the cache.
    ASSERT_EQ(EMU_ReadMemory(-1, a, 4, 0, buffer), 1);
    EXPECT_EQ(MemoryRequestsSent(EMU_MSG_MEMORY_READ).size(), 3u);
}

} // namespace
