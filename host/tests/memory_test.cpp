#include "host/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/messages.h"
#include "hostcmd/services.h"
#include "win/message.h"

namespace {

bool FailAll(std::size_t) {
    return true;
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_SetAllocFailHook(nullptr);
        HOST_MemoryReset();
        HOST_MessagesReset();
        WIN_ResetMessages();
    }
    void TearDown() override {
        HOST_SetAllocFailHook(nullptr);
        HOST_MemoryReset();
        HOST_MessagesReset();
        WIN_ResetMessages();
    }
    static std::string LastAreaLine() {
        const std::size_t n = AREA_LineCount(0);
        return n ? AREA_Line(0, n - 1) : "";
    }
    // Runs fn, which must unwind, and checks the fatal text it left on the message line and AREA 0.
    static void ExpectFatalUnwind(const std::function<void()> &fn, const char *text) {
        try {
            fn();
            ADD_FAILURE() << "no unwind";
        } catch (const HostErrorUnwind &e) {
            EXPECT_EQ(e.Id(), "") << "the fatal text is shown, not carried";
        }
        EXPECT_STREQ(WIN_MessageState().text, text);
        EXPECT_EQ(WIN_MessageState().attribute, WIN_ATTR_ERROR);
        EXPECT_EQ(LastAreaLine(), text);
    }
};

TEST_F(MemoryTest, PlainAllocatorsReturnNullForEmptyRequests) {
    EXPECT_EQ(HOST_Malloc(0), nullptr);
    EXPECT_EQ(HOST_Calloc(0, 8), nullptr);
    EXPECT_EQ(HOST_Calloc(8, 0), nullptr);
    EXPECT_EQ(HOST_TempAlloc(0), nullptr);
    EXPECT_EQ(HOST_Realloc(HOST_Malloc(16), 0), nullptr); // freed: the leak check would see it otherwise

    auto *zeroed = static_cast<unsigned char *>(HOST_Calloc(64, 4));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(zeroed[i], 0);
    HOST_FreeAndClear(zeroed);
    EXPECT_EQ(zeroed, nullptr);
    HOST_Free(nullptr);
}

TEST_F(MemoryTest, FailVariantsShowTheFatalTextAndUnwind) {
    struct Case {
        const char *name;
        std::function<void()> run;
        bool failHeap; // make every heap allocation fail first
        const char *text;
    };
    void *kept = nullptr;
    const Case cases[] = {
        {"malloc of 0", [] { HOST_MallocOrFail(0); }, false, "FATAL ERROR: out of memory"},
        {"malloc", [] { HOST_MallocOrFail(32); }, true, "FATAL ERROR: out of memory"},
        {"calloc of 0", [] { HOST_CallocOrFail(0); }, false, "FATAL ERROR: out of memory"},
        {"calloc", [] { HOST_CallocOrFail(32); }, true, "FATAL ERROR: out of memory"},
        {"realloc", [&] { HOST_ReallocOrFail(kept, 4096); }, true, "FATAL ERROR: out of memory"},
        {"pool", [] { HOST_PoolCreateOrFail(0, 0); }, true, "FATAL ERROR: out of memory"},
        {"temp of 0", [] { HOST_TempAllocOrFail(0); }, false, "FATAL ERROR: out of temporary memory"},
        {"temp", [] { HOST_TempAllocOrFail(32); }, true, "FATAL ERROR: out of temporary memory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WIN_ResetMessages();
        kept = HOST_Malloc(16);
        std::memcpy(kept, "still here", 11);
        HOST_SetAllocFailHook(c.failHeap ? FailAll : nullptr);
        ExpectFatalUnwind(c.run, c.text);
        HOST_SetAllocFailHook(nullptr);
        EXPECT_STREQ(static_cast<char *>(kept), "still here"); // a failed realloc keeps the block
        HOST_Free(kept);
    }
}

TEST_F(MemoryTest, ReallocKeepsTheOldBlockOnFailureAndGrowsOtherwise) {
    auto *block = static_cast<char *>(HOST_Malloc(8));
    std::memcpy(block, "abcdefg", 8);
    HOST_SetAllocFailHook(FailAll);
    EXPECT_EQ(HOST_Realloc(block, 1 << 20), nullptr);
    HOST_SetAllocFailHook(nullptr);
    EXPECT_STREQ(block, "abcdefg");
    block = static_cast<char *>(HOST_Realloc(block, 1 << 20));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abcdefg");
    HOST_Free(block);
}

TEST_F(MemoryTest, StrReplace) {
    char *s = HOST_StrReplace(nullptr, "alpha");
    EXPECT_STREQ(s, "alpha");
    EXPECT_EQ(HOST_StrReplace(s, s), s); // same pointer: nothing happens
    s = HOST_StrReplace(s, s + 2);       // the text may lie inside the string
    EXPECT_STREQ(s, "pha");
    s = HOST_StrReplace(s, nullptr);
    EXPECT_STREQ(s, "");
    s = HOST_StrReplace(s, "beta");

    HOST_SetAllocFailHook(FailAll);
    char *same = HOST_StrReplace(s, "a much longer replacement text");
    HOST_SetAllocFailHook(nullptr);
    EXPECT_EQ(same, s);
    EXPECT_STREQ(s, "beta");
    EXPECT_STREQ(WIN_MessageState().text, "FATAL ERROR: out of memory"); // shown, no unwind
    HOST_Free(s);
}

TEST_F(MemoryTest, TempTableHoldsAThousandBlocksPerTurn) {
    for (int i = 0; i < HOST_TEMP_TABLE_SIZE; ++i)
        ASSERT_NE(HOST_TempAlloc(16), nullptr) << i;
    EXPECT_EQ(HOST_TempAlloc(16), nullptr);
    ExpectFatalUnwind([] { HOST_TempAllocOrFail(16); }, "FATAL ERROR: out of temporary memory");
    HOST_TempFreeAll();
    EXPECT_EQ(HOST_TempCount(), 0);
    EXPECT_NE(HOST_TempAlloc(16), nullptr);
}

TEST_F(MemoryTest, TempFreeRemovesOnlyTheMatchingBlock) {
    void *a = HOST_TempAlloc(8);
    void *b = HOST_TempAlloc(8);
    void *c = HOST_TempAlloc(8);
    int outside = 0;
    HOST_TempFree(&outside); // not in the table: left alone
    EXPECT_EQ(HOST_TempCount(), 3);
    HOST_TempFree(b);
    EXPECT_EQ(HOST_TempCount(), 2);
    HOST_TempFree(b); // already gone: no second free
    EXPECT_EQ(HOST_TempCount(), 2);
    // a and c are still recorded: freeing them works, and the turn's end has nothing left to free.
    HOST_TempFree(c);
    HOST_TempFree(a);
    EXPECT_EQ(HOST_TempCount(), 0);
}

struct Tracked : CHostTempObject {
    explicit Tracked(int *deleted, bool spawn = false) : deleted_(deleted), spawn_(spawn) {}
    ~Tracked() override {
        ++*deleted_;
        if (spawn_) // a destructor that registers another object must not be lost or crash
            HOST_TempRegisterObject(new Tracked(deleted_));
    }
    int *deleted_;
    bool spawn_;
};

TEST_F(MemoryTest, TempObjectsAreDeletedAtTheEndOfTheTurn) {
    int deleted = 0;
    for (int i = 0; i < 40; ++i) // well past several growth steps of the table
        ASSERT_TRUE(HOST_TempRegisterObject(new Tracked(&deleted, i == 0)));
    EXPECT_EQ(deleted, 0);
    HOST_TempFreeAll();
    EXPECT_EQ(deleted, 41);
    EXPECT_FALSE(HOST_TempRegisterObject(nullptr));
}

TEST_F(MemoryTest, TempObjectRegistrationFailsCleanlyWhenTheTableCannotGrow) {
    int deleted = 0;
    HOST_SetAllocFailHook(FailAll);
    auto *object = new Tracked(&deleted);
    EXPECT_FALSE(HOST_TempRegisterObject(object));
    HOST_SetAllocFailHook(nullptr);
    HOST_TempFreeAll();
    EXPECT_EQ(deleted, 0); // the caller still owns it
    delete object;
}

TEST_F(MemoryTest, ObjectsStillHeldAtExitAreDeletedByTheExitCleanUp) {
    COM_Reset();
    int deleted = 0;
    ASSERT_TRUE(HOST_TempRegisterObject(new Tracked(&deleted)));
    COM_RunExitCleanups();
    EXPECT_EQ(deleted, 1);
    COM_Reset();
}

// ---- Pools ----

class PoolTest : public MemoryTest {
protected:
    void TearDown() override {
        HOST_PoolDestroy(&pool);
        MemoryTest::TearDown();
    }
    std::uint8_t *Take(std::size_t n) { return static_cast<std::uint8_t *>(HOST_PoolAlloc(&pool, n)); }
    HostPool *pool = nullptr;
};

TEST_F(PoolTest, CreationDefaults) {
    struct Case {
        std::size_t first, standard, threshold;
        bool ex;
        std::size_t wantFirst, wantStandard, wantThreshold;
    };
    const Case cases[] = {
        {0, 0, 5, false, 0x100000, 0x100000, 0x10000}, // size 0: defaults, threshold ignored
        {4096, 4096, 0, false, 4096, 4096, 0},         // both used unchanged
        {0, 4096, 100, true, 4096, 4096, 100},         // first 0: the standard size
        {100, 0, 7, true, 100, 0x100000, 0x10000},     // standard 0: defaults
        {8192, 1024, 0, true, 8192, 1024, 0},
    };
    for (const Case &c : cases) {
        pool = c.ex ? HOST_PoolCreateEx(c.first, c.standard, c.threshold)
                    : HOST_PoolCreate(c.first, c.threshold);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(static_cast<std::size_t>(pool->end - pool->next), c.wantFirst);
        EXPECT_EQ(pool->blockSize, c.wantStandard);
        EXPECT_EQ(pool->threshold, c.wantThreshold);
        HOST_PoolDestroy(&pool);
        EXPECT_EQ(pool, nullptr);
    }
}

TEST_F(PoolTest, LargeRequestWithLittleRoomLeftOpensANewStandardBlock) {
    pool = HOST_PoolCreate(0, 0);
    HostPool *first = pool;
    ASSERT_NE(Take(1000000), nullptr); // 48,576 bytes left: below the threshold
    std::uint8_t *big = Take(100000);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(pool, first);
    EXPECT_EQ(Take(16), big + 100000); // the new block is current
    EXPECT_EQ(pool->previous, first);
}

TEST_F(PoolTest, LargeRequestWithRoomLeftGetsADedicatedBlock) {
    pool = HOST_PoolCreate(0, 0);
    HostPool *first = pool;
    std::uint8_t *start = Take(950000); // 98,576 left: not enough, but above the threshold
    ASSERT_NE(Take(100000), nullptr);
    EXPECT_EQ(pool, first);
    EXPECT_EQ(Take(16), start + 950000); // small requests still come from the first block
    // A reset frees the dedicated block too (the leak check sees it otherwise) and empties the first.
    EXPECT_EQ(HOST_PoolReset(&pool), start);
    EXPECT_EQ(pool, first);
    EXPECT_EQ(pool->previous, nullptr);
}

TEST_F(PoolTest, RequestOfTheStandardSizeGetsAFullBlockOfItsOwn) {
    pool = HOST_PoolCreate(4096, 0);
    HostPool *first = pool;
    ASSERT_NE(Take(4096 + 1), nullptr); // does not fit the first block
    HostPool *own = pool;
    EXPECT_NE(own, first);
    EXPECT_EQ(own->next, own->end);
    ASSERT_NE(Take(4096), nullptr);
    EXPECT_EQ(pool->next, pool->end);
    std::uint8_t *small = Take(8);
    EXPECT_EQ(static_cast<std::size_t>(pool->end - pool->next), 4096u - 8);
    EXPECT_EQ(small + 8, pool->next);
}

TEST_F(PoolTest, ReleaseToAMarkFreesWhatCameAfterIt) {
    pool = HOST_PoolCreate(4096, 0);
    HostPool *first = pool;
    void *startMark = HOST_PoolMark(&pool);
    Take(1000);
    void *mark = HOST_PoolMark(&pool);
    for (int i = 0; i < 20; ++i) // several further blocks
        ASSERT_NE(Take(1000), nullptr);
    ASSERT_NE(pool, first);
    HOST_PoolReleaseTo(&pool, mark);
    EXPECT_EQ(pool, first);
    EXPECT_EQ(Take(8), mark);

    for (int i = 0; i < 20; ++i)
        ASSERT_NE(Take(1000), nullptr);
    HOST_PoolReleaseTo(&pool, startMark); // a mark taken before any allocation empties the pool
    EXPECT_EQ(pool, first);
    EXPECT_EQ(HOST_PoolMark(&pool), startMark);
}

TEST_F(PoolTest, FailedOrImpossibleRequestsLeaveThePoolUnchanged) {
    pool = HOST_PoolCreate(4096, 0);
    HostPool *first = pool;
    Take(4000);
    void *mark = HOST_PoolMark(&pool);
    HOST_SetAllocFailHook(FailAll);
    EXPECT_EQ(Take(200), nullptr);
    HOST_SetAllocFailHook(nullptr);
    EXPECT_EQ(Take(std::numeric_limits<std::size_t>::max() - 24), nullptr); // the header would overflow
    EXPECT_EQ(pool, first);
    EXPECT_EQ(HOST_PoolMark(&pool), mark);
    EXPECT_NE(Take(96), nullptr); // what still fits comes from the block
    EXPECT_EQ(pool, first);
}

// ---- Process figures ----

TEST_F(MemoryTest, MemoryLoadFormula) {
    struct Case {
        std::uint64_t totalPhys, availPhys, totalVirt, availVirt;
        int want;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},                     // unknown totals
        {999, 0, 999, 0, 0},                 // totals below 1000 bytes count as 0
        {8000, 4000, 1000000, 1000000, 500}, // physical half used
        {8000, 8000, 1000000, 250000, 750},  // the larger of the two
        {8000, 9000, 1000, 2000, 0},         // more available than total
        {1999, 0, 0, 0, 1000},               // never above 1000
    };
    for (const Case &c : cases)
        EXPECT_EQ(HOST_MemoryLoadOf(c.totalPhys, c.availPhys, c.totalVirt, c.availVirt), c.want);
    const int load = HOST_MemoryLoad();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 1000);
    EXPECT_GT(HOST_WorkingSetSize(), 0u);
}

} // namespace
