#include "host/os/threads.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct MutexFixture : ::testing::Test {
    OsMutex mutex{};
    void SetUp() override { ASSERT_EQ(OS_MutexInit(&mutex), OS_OK); }
    void TearDown() override {
        while (mutex.locked.load() && mutex.owner.load() == OS_ThreadCurrentId())
            OS_MutexUnlock(&mutex);
        OS_MutexDestroy(&mutex);
    }
};

TEST(OsMutexTest, ResultCodesOfBadRecords) {
    OsMutex zeroed{};
    EXPECT_EQ(OS_MutexInit(nullptr), OS_INVALID);
    EXPECT_EQ(OS_MutexDestroy(nullptr), OS_INVALID);
    EXPECT_EQ(OS_MutexLock(nullptr), OS_INVALID);
    EXPECT_EQ(OS_MutexUnlock(nullptr), OS_INVALID);
    EXPECT_EQ(OS_MutexLock(&zeroed), OS_INVALID);
    EXPECT_EQ(OS_MutexUnlock(&zeroed), OS_INVALID);
    EXPECT_EQ(OS_MutexDestroy(&zeroed), OS_INVALID);
}

TEST_F(MutexFixture, SecondInitIsBusyAndDestroyedRecordCanBeReinitialised) {
    EXPECT_EQ(OS_MutexInit(&mutex), OS_BUSY);
    EXPECT_EQ(OS_MutexDestroy(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexLock(&mutex), OS_INVALID);
    EXPECT_EQ(OS_MutexInit(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexLock(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexUnlock(&mutex), OS_OK);
}

TEST_F(MutexFixture, DestroyWhileLockedIsBusyAndLeavesItUsable) {
    ASSERT_EQ(OS_MutexLock(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexDestroy(&mutex), OS_BUSY);
    // Held by another thread as well.
    std::thread([&] { EXPECT_EQ(OS_MutexDestroy(&mutex), OS_BUSY); }).join();
    EXPECT_EQ(OS_MutexUnlock(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexLock(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexUnlock(&mutex), OS_OK);
}

TEST_F(MutexFixture, UnlockByAnotherThreadIsRefused) {
    ASSERT_EQ(OS_MutexLock(&mutex), OS_OK);
    int result = -99;
    std::thread([&] { result = OS_MutexUnlock(&mutex); }).join();
    EXPECT_EQ(result, OS_NOT_OWNER);
    EXPECT_EQ(OS_MutexUnlock(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexUnlock(&mutex), OS_NOT_OWNER);
}

TEST_F(MutexFixture, OwnerMayLockAgainAndHoldsItUntilTheLastUnlock) {
    ASSERT_EQ(OS_MutexLock(&mutex), OS_OK);
    ASSERT_EQ(OS_MutexLock(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexUnlock(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexDestroy(&mutex), OS_BUSY);
    EXPECT_EQ(OS_MutexUnlock(&mutex), OS_OK);
    EXPECT_EQ(OS_MutexDestroy(&mutex), OS_OK);
}

TEST_F(MutexFixture, ExcludesConcurrentWriters) {
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                OS_MutexLock(&mutex);
                counter = counter + 1;
                OS_MutexUnlock(&mutex);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(OsNamedMutexTest, TwoRecordsOfOneNameExcludeEachOther) {
    // Named mutexes serve several processes; two records in one process take the same path.
    OsMutex first{}, second{};
    ASSERT_EQ(OS_MutexInitNamed(&first, "qvx-test/named mutex"), OS_OK);
    ASSERT_EQ(OS_MutexInitNamed(&second, "qvx-test/named mutex"), OS_OK);
    ASSERT_EQ(OS_MutexLock(&first), OS_OK);
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        OS_MutexLock(&second);
        acquired = true;
        OS_MutexUnlock(&second);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());
    EXPECT_EQ(OS_MutexUnlock(&first), OS_OK);
    other.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(OS_MutexDestroy(&first), OS_OK);
    EXPECT_EQ(OS_MutexDestroy(&second), OS_OK);
}

TEST(OsNamedMutexTest, RejectsMissingName) {
    OsMutex m{};
    EXPECT_EQ(OS_MutexInitNamed(&m, nullptr), OS_INVALID);
    EXPECT_EQ(OS_MutexInitNamed(&m, ""), OS_INVALID);
}

struct CondFixture : ::testing::Test {
    OsMutex mutex{};
    OsCondition cond{};
    void SetUp() override {
        ASSERT_EQ(OS_MutexInit(&mutex), OS_OK);
        ASSERT_EQ(OS_CondInit(&cond), OS_OK);
    }
    void TearDown() override {
        EXPECT_EQ(OS_CondDestroy(&cond), OS_OK);
        EXPECT_EQ(OS_MutexDestroy(&mutex), OS_OK);
    }
    void WaitForWaiters(int n) {
        while (cond.waiters.load() < n)
            std::this_thread::yield();
    }
};

TEST_F(CondFixture, SignalWakesOneWaiterWithTheMutexHeld) {
    bool ready = false;
    int seenOwnerCheck = -1;
    std::thread waiter([&] {
        OS_MutexLock(&mutex);
        while (!ready)
            OS_CondWait(&cond, &mutex);
        // The mutex is ours again: a second thread's unlock would be refused.
        seenOwnerCheck = mutex.owner.load() == OS_ThreadCurrentId();
        OS_MutexUnlock(&mutex);
    });
    WaitForWaiters(1);
    OS_MutexLock(&mutex);
    ready = true;
    EXPECT_EQ(OS_CondSignal(&cond), OS_OK);
    OS_MutexUnlock(&mutex);
    waiter.join();
    EXPECT_EQ(seenOwnerCheck, 1);
}

TEST_F(CondFixture, BroadcastWakesEveryWaiter) {
    bool go = false;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            OS_MutexLock(&mutex);
            while (!go)
                OS_CondWait(&cond, &mutex);
            OS_MutexUnlock(&mutex);
            ++woken;
        });
    }
    WaitForWaiters(3);
    EXPECT_EQ(OS_CondDestroy(&cond), OS_BUSY);
    OS_MutexLock(&mutex);
    go = true;
    EXPECT_EQ(OS_CondBroadcast(&cond), OS_OK);
    OS_MutexUnlock(&mutex);
    for (auto &t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
}

TEST_F(CondFixture, SignalAndBroadcastWithoutWaitersReturnAtOnce) {
    EXPECT_EQ(OS_CondSignal(&cond), OS_OK);
    EXPECT_EQ(OS_CondBroadcast(&cond), OS_OK);
}

TEST_F(CondFixture, WaitNeedsTheMutexHeldExactlyOnce) {
    EXPECT_EQ(OS_CondWait(&cond, &mutex), OS_INVALID); // not held
    OS_MutexLock(&mutex);
    OS_MutexLock(&mutex);
    EXPECT_EQ(OS_CondWait(&cond, &mutex), OS_INVALID); // held twice: would never be released
    OS_MutexUnlock(&mutex);
    OS_MutexUnlock(&mutex);
    OsCondition zeroed{};
    EXPECT_EQ(OS_CondWait(&zeroed, &mutex), OS_INVALID);
    EXPECT_EQ(OS_CondSignal(&zeroed), OS_INVALID);
    EXPECT_EQ(OS_CondInit(&cond), OS_OK); // again: no change
}

void *ReturnArgument(void *argument) {
    return argument;
}

void *WaitForRelease(void *argument) {
    auto *release = static_cast<std::atomic<bool> *>(argument);
    while (!release->load())
        std::this_thread::yield();
    return nullptr;
}

struct RegistryFixture : ::testing::Test {
    void SetUp() override { OS_ThreadRegistryReset(); }
    void TearDown() override { OS_ThreadRegistryReset(); }
};

TEST_F(RegistryFixture, HoldsOneHundredThreadsAndCreationSucceedsBeyond) {
    std::vector<OsThread> records(OS_THREAD_REGISTRY_SIZE);
    for (int i = 0; i < OS_THREAD_REGISTRY_SIZE; ++i) {
        records[i].id = 1000 + i;
        ASSERT_EQ(OS_ThreadRegister(&records[i]), OS_OK) << i;
    }
    OsThread extra{};
    EXPECT_EQ(OS_ThreadRegister(&extra), OS_FAILED);

    std::atomic<bool> release{false};
    OsThread thread{};
    ASSERT_EQ(OS_ThreadCreate(&thread, nullptr, WaitForRelease, &release), OS_OK);
    EXPECT_EQ(OS_ThreadFind(thread.id), nullptr);
    release = true;
    EXPECT_EQ(OS_ThreadJoin(&thread, nullptr), OS_OK);

    EXPECT_EQ(OS_ThreadFind(1042), &records[42]);
    EXPECT_EQ(OS_ThreadUnregister(&records[42]), OS_OK);
    EXPECT_EQ(OS_ThreadUnregister(&records[42]), OS_FAILED);
    EXPECT_EQ(OS_ThreadFind(1042), nullptr);
    EXPECT_EQ(OS_ThreadRegister(&extra), OS_OK); // the freed entry is reused
}

TEST_F(RegistryFixture, CreatedThreadIsRegisteredUntilJoined) {
    std::atomic<bool> release{false};
    OsThread thread{};
    ASSERT_EQ(OS_ThreadCreate(&thread, nullptr, WaitForRelease, &release), OS_OK);
    EXPECT_EQ(OS_ThreadFind(thread.id), &thread);
    EXPECT_EQ(OS_ThreadEqual(thread.id, thread.handle), 1);
    EXPECT_EQ(OS_ThreadEqual(thread.id, OS_ThreadCurrentId()), 0);
    release = true;
    ASSERT_EQ(OS_ThreadJoin(&thread, nullptr), OS_OK);
    EXPECT_EQ(OS_ThreadFind(thread.id), nullptr);
    EXPECT_EQ(OS_ThreadJoin(&thread, nullptr), OS_FAILED); // handle closed
}

TEST_F(RegistryFixture, JoinDeliversTheResultAndBadCallsFail) {
    OsThread thread{};
    int value = 7;
    ASSERT_EQ(OS_ThreadCreate(&thread, nullptr, ReturnArgument, &value), OS_OK);
    void *result = nullptr;
    ASSERT_EQ(OS_ThreadJoin(&thread, &result), OS_OK);
    EXPECT_EQ(result, &value);
    EXPECT_EQ(OS_ThreadCreate(nullptr, nullptr, ReturnArgument, nullptr), OS_FAILED);
    EXPECT_EQ(OS_ThreadCreate(&thread, nullptr, nullptr, nullptr), OS_FAILED);
    EXPECT_EQ(OS_ThreadJoin(nullptr, nullptr), OS_FAILED);
}

TEST_F(RegistryFixture, ThreadSelfRegistersTheCallerOnce) {
    OsThread self{};
    ASSERT_EQ(OS_ThreadSelf(&self), OS_OK);
    ASSERT_EQ(OS_ThreadSelf(&self), OS_OK);
    EXPECT_EQ(OS_ThreadFind(OS_ThreadCurrentId()), &self);
    EXPECT_EQ(OS_ThreadUnregister(&self), OS_OK);
    EXPECT_EQ(OS_ThreadFind(OS_ThreadCurrentId()), nullptr); // it was registered only once
}

TEST(OsThreadTest, NameIsCutToWhatTheSystemKeeps) {
    std::atomic<bool> release{false};
    OsThread thread{};
    ASSERT_EQ(OS_ThreadCreate(&thread, nullptr, WaitForRelease, &release), OS_OK);
    OS_ThreadSetName(&thread, "a-very-long-thread-name");
    char name[64] = {};
    pthread_getname_np(static_cast<pthread_t>(thread.handle), name, sizeof name);
    EXPECT_STREQ(name, "a-very-long-thr");
    EXPECT_GE(OS_ThreadCpuTimeMs(&thread), 0);
    release = true;
    OS_ThreadJoin(&thread, nullptr);
    EXPECT_EQ(OS_ThreadCpuTimeMs(&thread), -1);
}

} // namespace
