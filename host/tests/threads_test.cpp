#include "host/threads.h"

#include "host/display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct HostThreadsTest : ::testing::Test {
    void SetUp() override {
        OS_ThreadRegistryReset();
        HOST_ResetThreads();
    }
    void TearDown() override {
        HOST_ResetThreads();
        OS_ThreadRegistryReset();
    }
};

TEST_F(HostThreadsTest, NeverInitialisedLockIsAlwaysFree) {
    HostLock lock{};
    EXPECT_EQ(HOST_Lock(&lock), 0);
    int otherResult = -1;
    std::thread([&] { otherResult = HOST_Lock(&lock); }).join(); // blocks nobody
    EXPECT_EQ(otherResult, 0);
    EXPECT_EQ(HOST_Unlock(&lock), 0);
    EXPECT_EQ(HOST_LockDestroy(&lock), 0);
    EXPECT_EQ(HOST_LockWith(&lock, nullptr), 0);
    EXPECT_EQ(HOST_UnlockWith(&lock, nullptr), 0);
}

TEST_F(HostThreadsTest, SecondInitKeepsTheMutexAndItsHolder) {
    HostLock lock{};
    ASSERT_EQ(HOST_LockInit(&lock), 0);
    ASSERT_EQ(HOST_Lock(&lock), 0);
    EXPECT_EQ(HOST_LockInit(&lock), 0);
    // Had the second init made a new mutex, this thread would no longer hold it.
    EXPECT_EQ(HOST_Unlock(&lock), 0);
    EXPECT_EQ(HOST_LockDestroy(&lock), 0);
}

TEST_F(HostThreadsTest, ConcurrentInitialisationMakesOneWorkingLock) {
    HostLock lock{};
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            EXPECT_EQ(HOST_LockInit(&lock), 0);
            for (int i = 0; i < 5000; ++i) {
                HOST_Lock(&lock);
                counter = counter + 1;
                HOST_Unlock(&lock);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, 30000);
    EXPECT_EQ(HOST_LockDestroy(&lock), 0);
}

TEST_F(HostThreadsTest, DestroyWaitsForTheUnlockAndThenClearsTheRecord) {
    HostLock lock{};
    ASSERT_EQ(HOST_LockInit(&lock), 0);
    ASSERT_EQ(HOST_Lock(&lock), 0);
    EXPECT_EQ(HOST_LockDestroy(&lock), 16);
    int otherUnlock = -1;
    std::thread([&] { otherUnlock = HOST_Unlock(&lock); }).join();
    EXPECT_EQ(otherUnlock, 1);
    EXPECT_EQ(HOST_Unlock(&lock), 0);
    EXPECT_EQ(HOST_LockDestroy(&lock), 0);
    EXPECT_EQ(lock.initialised.load(), 0u);
    EXPECT_EQ(HOST_Lock(&lock), 0); // free again: does nothing
    EXPECT_EQ(HOST_Unlock(&lock), 0);
}

TEST_F(HostThreadsTest, NamedLockMarksItsPartner) {
    HostLock lock{}, image{};
    ASSERT_EQ(HOST_LockInitNamed(&lock, &image, nullptr, "qvx-test-host-named"), 0);
    EXPECT_EQ(image.initialised.load(), 1u);
    EXPECT_EQ(HOST_Lock(&lock), 0);
    EXPECT_EQ(HOST_LockDestroyNamed(&lock, &image), 16);
    EXPECT_EQ(HOST_Unlock(&lock), 0);
    EXPECT_EQ(HOST_LockDestroyNamed(&lock, &image), 0);
    EXPECT_EQ(image.initialised.load(), 0u);
}

TEST_F(HostThreadsTest, ConditionHandsItemsFromProducerToConsumer) {
    HostLock lock{};
    HostCondition cond{};
    ASSERT_EQ(HOST_LockInit(&lock), 0);
    ASSERT_EQ(HOST_CondInit(&cond), 0);
    std::vector<int> queue;
    std::vector<int> received;
    std::thread consumer([&] {
        HOST_Lock(&lock);
        while (received.size() < 50) {
            while (queue.empty())
                HOST_CondWait(&cond, &lock);
            received.insert(received.end(), queue.begin(), queue.end());
            queue.clear();
        }
        HOST_Unlock(&lock);
    });
    for (int i = 0; i < 50; ++i) {
        HOST_Lock(&lock);
        queue.push_back(i);
        EXPECT_EQ(HOST_CondSignal(&cond), 0);
        HOST_Unlock(&lock);
    }
    consumer.join();
    ASSERT_EQ(received.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(received[i], i);
    EXPECT_EQ(HOST_CondDestroy(&cond), 0);
    EXPECT_EQ(HOST_CondDestroy(&cond), -1);
    EXPECT_EQ(HOST_LockDestroy(&lock), 0);
}

TEST_F(HostThreadsTest, ConditionCallsWithoutAUsableRecordFail) {
    HostLock freeLock{};
    HostCondition cond{};
    EXPECT_EQ(HOST_CondSignal(&cond), -1);
    ASSERT_EQ(HOST_CondInit(&cond), 0);
    EXPECT_EQ(HOST_CondWait(&cond, &freeLock), -1); // a never initialised lock guards nothing
    EXPECT_EQ(HOST_CondWait(&cond, nullptr), -1);
    EXPECT_EQ(HOST_CondBroadcast(&cond), 0);
    EXPECT_EQ(HOST_CondDestroy(&cond), 0);
}

struct ThreadProbe {
    std::atomic<bool> release{false};
    HostThread *self = nullptr;
    bool isGui = true;
};

void *Probe(void *argument) {
    auto *probe = static_cast<ThreadProbe *>(argument);
    probe->self = HOST_ThreadSelf();
    probe->isGui = HOST_IsRegisteredThread();
    while (!probe->release.load())
        std::this_thread::yield();
    return argument;
}

TEST_F(HostThreadsTest, CreatedThreadFindsItsRecordAndJoinReturnsItsResult) {
    ThreadProbe probe;
    HostThread *thread = nullptr;
    ASSERT_EQ(HOST_ThreadCreate(&thread, nullptr, Probe, &probe, "probe"), 0);
    ASSERT_NE(thread, nullptr);
    EXPECT_GE(HOST_ThreadCpuTime(thread), 0);
    probe.release = true;
    void *result = nullptr;
    ASSERT_EQ(HOST_ThreadJoin(thread, &result), 0);
    EXPECT_EQ(result, &probe);
    EXPECT_EQ(probe.self, thread);
    EXPECT_FALSE(probe.isGui);
}

TEST_F(HostThreadsTest, ThreadCreationRejectsBadArguments) {
    ThreadProbe probe;
    HostThread *thread = reinterpret_cast<HostThread *>(&probe);
    EXPECT_EQ(HOST_ThreadCreate(nullptr, nullptr, Probe, &probe, "x"), -1);
    EXPECT_EQ(HOST_ThreadCreateUnnamed(&thread, nullptr, nullptr, &probe), -1);
    EXPECT_EQ(thread, nullptr);
    EXPECT_EQ(HOST_ThreadJoin(nullptr, nullptr), -1);
    EXPECT_EQ(HOST_ThreadCpuTime(nullptr), -1);
    EXPECT_EQ(HOST_ThreadEqual(nullptr, nullptr), 0);
}

TEST_F(HostThreadsTest, FullRegistryStillCreatesThreadsThatAreNotFound) {
    std::vector<OsThread> fillers(OS_THREAD_REGISTRY_SIZE);
    for (auto &f : fillers)
        ASSERT_EQ(OS_ThreadRegister(&f), 0);
    ThreadProbe probe;
    probe.release = true;
    HostThread *thread = nullptr;
    ASSERT_EQ(HOST_ThreadCreateUnnamed(&thread, nullptr, Probe, &probe), 0);
    EXPECT_EQ(HOST_ThreadJoin(thread, nullptr), 0);
    EXPECT_EQ(probe.self, nullptr);
}

TEST_F(HostThreadsTest, ThreadsNotMadeByTheHostHaveNoRecord) {
    HostThread *seen = reinterpret_cast<HostThread *>(1);
    std::thread([&] { seen = HOST_ThreadSelf(); }).join();
    EXPECT_EQ(seen, nullptr);
}

TEST_F(HostThreadsTest, OnlyTheRegisteredGuiThreadIsRecognised) {
    EXPECT_FALSE(HOST_IsRegisteredThread());
    HostThread *guiRecord = nullptr;
    std::atomic<bool> registered{false}, checked{false};
    bool guiSeesItself = false;
    std::thread gui([&] {
        EXPECT_EQ(HOST_RegisterGuiThread(), 0);
        guiSeesItself = HOST_IsRegisteredThread();
        guiRecord = HOST_ThreadSelf();
        registered = true;
        while (!checked.load())
            std::this_thread::yield();
    });
    while (!registered.load())
        std::this_thread::yield();
    EXPECT_TRUE(guiSeesItself);
    EXPECT_NE(guiRecord, nullptr);
    EXPECT_FALSE(HOST_IsRegisteredThread());
    checked = true;
    gui.join();
}

TEST_F(HostThreadsTest, RingPassesBuffersBetweenTwoThreads) {
    HostBufferRing ring;
    ASSERT_EQ(HOST_RingCreate(&ring), 0);
    // The producer owns all four buffers at first; each one comes back released before it is reused.
    std::vector<std::string> consumed;
    std::thread consumer([&] {
        while (std::uint8_t *buffer = HOST_RingWaitFilled(&ring)) {
            consumed.emplace_back(reinterpret_cast<char *>(buffer));
            HOST_RingRelease(&ring, buffer);
        }
    });
    for (int i = 0; i < 10; ++i) {
        if (i >= HOST_RING_BUFFERS) {
            ASSERT_EQ(HOST_RingWaitReleased(&ring), HOST_RingCurrent(&ring));
        }
        std::snprintf(reinterpret_cast<char *>(HOST_RingCurrent(&ring)), HOST_RING_BUFFER_SIZE, "item %d", i);
        ASSERT_EQ(HOST_RingNext(&ring), 0);
    }
    for (int i = 0; i < HOST_RING_BUFFERS; ++i)
        ASSERT_NE(HOST_RingWaitReleased(&ring), nullptr);
    std::uint8_t foreign[HOST_RING_BUFFER_SIZE];
    EXPECT_EQ(HOST_RingRelease(&ring, foreign), -1);
    EXPECT_EQ(HOST_RingClose(&ring), 0); // the consumer sees the end of pipe A
    consumer.join();
    ASSERT_EQ(consumed.size(), 10u);
    EXPECT_EQ(consumed.front(), "item 0");
    EXPECT_EQ(consumed.back(), "item 9");
    EXPECT_EQ(HOST_RingNext(&ring), -1);
    EXPECT_EQ(HOST_RingCreate(nullptr), -2);
    EXPECT_EQ(HOST_RingClose(nullptr), -2);
}

TEST_F(HostThreadsTest, SharedMemoryIsSharedByName) {
    // Unique per run: test processes of several builds may run at once.
    std::string name = "qvx-test-host-shm-" + std::to_string(HOST_TimeBaseRaw());
    HostSharedMemory a, b;
    void *pa = nullptr;
    void *pb = nullptr;
    ASSERT_EQ(HOST_MapSharedMemory(&a, &pa, 24, name.c_str()), 0);
    ASSERT_EQ(HOST_MapSharedMemory(&b, &pb, 24, name.c_str()), 0);
    std::strcpy(static_cast<char *>(pa), "pipe status");
    EXPECT_STREQ(static_cast<char *>(pb), "pipe status");
    EXPECT_STREQ(a.name, name.c_str());
    HOST_UnmapSharedMemory(&a, &pa);
    HOST_UnmapSharedMemory(&b, &pb);
    EXPECT_EQ(pa, nullptr);
    EXPECT_EQ(a.inUse, 0);

    std::string tooLong(256, 'x');
    void *p = reinterpret_cast<void *>(1);
    EXPECT_EQ(HOST_MapSharedMemory(&a, &p, 24, tooLong.c_str()), -1);
    EXPECT_EQ(HOST_MapSharedMemory(&a, &p, 0, "zero"), -1);
}

} // namespace
