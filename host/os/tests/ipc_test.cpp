#include "host/os/ipc.h"
#include "host/os/time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string UniqueName(const char *base) {
    return std::string(base) + "-" + std::to_string(OS_PerformanceCounter());
}

TEST(OsSharedMemoryTest, TwoMappingsOfOneNameShareTheBytesAndTheLastUnmapRemovesIt) {
    std::string name = UniqueName("qvx-test/shared");
    int fdA = -1, fdB = -1;
    void *a = nullptr;
    void *b = nullptr;
    ASSERT_EQ(OS_SharedMemoryMap(name.c_str(), 4096, &fdA, &a), 0);
    ASSERT_EQ(OS_SharedMemoryMap(name.c_str(), 4096, &fdB, &b), 0);
    std::strcpy(static_cast<char *>(a), "written through A");
    EXPECT_STREQ(static_cast<char *>(b), "written through A");
    OS_SharedMemoryUnmap(name.c_str(), fdA, a, 4096);
    EXPECT_STREQ(static_cast<char *>(b), "written through A"); // B still holds it
    OS_SharedMemoryUnmap(name.c_str(), fdB, b, 4096);

    ASSERT_EQ(OS_SharedMemoryMap(name.c_str(), 4096, &fdA, &a), 0);
    EXPECT_EQ(static_cast<char *>(a)[0], 0); // a fresh region
    OS_SharedMemoryUnmap(name.c_str(), fdA, a, 4096);
}

TEST(OsSharedMemoryTest, RejectsBadArguments) {
    int fd = -1;
    void *address = nullptr;
    EXPECT_EQ(OS_SharedMemoryMap(nullptr, 16, &fd, &address), -1);
    EXPECT_EQ(OS_SharedMemoryMap("", 16, &fd, &address), -1);
    EXPECT_EQ(OS_SharedMemoryMap("x", 0, &fd, &address), -1);
}

TEST(OsPipeTest, CarriesBytesAndReportsBrokenEnds) {
    int ends[2];
    ASSERT_EQ(OS_PipeCreate(ends), 0);
    EXPECT_EQ(OS_PipeWriteByte(ends[1], 200), 0);
    EXPECT_EQ(OS_PipeReadByte(ends[0]), 200);
    OS_CloseHandle(ends[1]);
    EXPECT_EQ(OS_PipeReadByte(ends[0]), -1);
    OS_CloseHandle(ends[0]);

    ASSERT_EQ(OS_PipeCreate(ends), 0);
    OS_CloseHandle(ends[0]);
    // No reader: a failure, and the process lives on.
    EXPECT_EQ(OS_PipeWriteByte(ends[1], 1), -1);
    OS_CloseHandle(ends[1]);
}

TEST(OsTimeTest, SleepLastsAtLeastTheTimeAsked) {
    EXPECT_EQ(OS_PerformanceFrequency(), 1000000000u);
    std::uint64_t before = OS_PerformanceCounter();
    OS_SleepMilliseconds(15);
    EXPECT_GE(OS_PerformanceCounter() - before, 15000000u);
    before = OS_PerformanceCounter();
    OS_SleepMilliseconds(-3);
    EXPECT_LT(OS_PerformanceCounter() - before, 5000000u);
}

} // namespace
