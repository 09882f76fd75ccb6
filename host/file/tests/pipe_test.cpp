#include "host/file/pipe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/drivers/filesys.h"
#include "host/drivertable.h"
#include "host/file/fileerror.h"
#include "host/file/fileobj.h"

namespace fs = std::filesystem;

namespace {

// Requests seen by the driver table's log hook.
std::vector<std::vector<std::uint8_t>> g_requests;
void LogRequest(const std::uint8_t *request) {
    if (request)
        g_requests.emplace_back(request, request + 2 + HOST_GetU16(request));
}

class PipeTest : public testing::Test {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        HOST_ResetFileSystemDriver();
        FILE_ErrorReset();
        std::string pattern = (fs::path(testing::TempDir()) / "qvxpipeXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        name_ = (dir_ / "pipe").string();
    }
    void TearDown() override {
        HOST_SetDriverLogHook(nullptr);
        HOST_ResetFileSystemDriver();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Writes with n = 0 and reads until the queue is empty and nothing more arrives.
    std::string Drain(FilePipe *writer, FilePipe *reader) {
        std::string got;
        char buffer[70000];
        for (int round = 0; round < 10000; ++round) {
            int w = FILE_WritePipe(writer, nullptr, 0);
            EXPECT_NE(w, -1);
            int n = FILE_ReadPipe(reader, buffer, sizeof buffer);
            EXPECT_GE(n, 0);
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
            if (w == 0 && n == 0)
                break;
        }
        return got;
    }

    fs::path dir_;
    std::string name_;
};

std::string Pattern(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7) % 251);
    return s;
}

TEST_F(PipeTest, SizesTheQueueAndCapsTheDriverBuffer) {
    HOST_SetDriverLogHook(LogRequest);
    struct Case {
        std::uint32_t size;
        std::size_t capacity;
        std::uint32_t sent;
    } cases[] = {
        {0, 4096 + 256 + 256, 4096},
        {0x200000, 0x200000 + 0x20000 + 256, 0x100000},
    };
    for (const Case &c : cases) {
        g_requests.clear();
        FilePipe *pipe = FILE_OpenPipe(name_.c_str(), FILE_OPEN_CREATE | FILE_OPEN_READ, c.size);
        ASSERT_NE(pipe, nullptr);
        EXPECT_EQ(pipe->capacity, c.capacity);
        ASSERT_FALSE(g_requests.empty());
        const std::vector<std::uint8_t> &open = g_requests.front();
        EXPECT_EQ(open[3], HFSREQ_OpenPipe);
        EXPECT_EQ(HOST_GetU16(open.data() + 4), HFS_PIPE_CREATE | HFS_PIPE_INBOUND);
        EXPECT_EQ(HOST_GetU32(open.data() + open.size() - 4), c.sent);
        EXPECT_EQ(FILE_ClosePipe(pipe), 0);
    }
}

TEST_F(PipeTest, FailuresAreRecordedWithoutRaising) {
    EXPECT_EQ(FILE_OpenPipe(name_.c_str(), FILE_OPEN_READ, 0), nullptr);
    EXPECT_EQ(FILE_GetLastError().code, FILE_ERR_NFD);
    EXPECT_STREQ(FILE_GetLastError().name, name_.c_str());
    std::string longName(FILE_PIPE_MAX_NAME + 1, 'p');
    EXPECT_EQ(FILE_OpenPipe(longName.c_str(), FILE_OPEN_CREATE | FILE_OPEN_READ, 0), nullptr);

    FilePipe *reader = FILE_OpenPipe(name_.c_str(), FILE_OPEN_CREATE | FILE_OPEN_READ, 0);
    ASSERT_NE(reader, nullptr);
    char buffer[16];
    EXPECT_EQ(FILE_ReadPipe(reader, buffer, sizeof buffer), 0); // nothing there is not an error
    EXPECT_EQ(FILE_WritePipe(reader, "x", 1), -1);              // wrong direction
    EXPECT_EQ(FILE_GetLastError().code, FILE_ERR_ACCESS);
    EXPECT_EQ(FILE_ClosePipe(reader), 0);
}

TEST_F(PipeTest, DataWrittenBeforeTheClientConnectsArrivesWhole) {
    FilePipe *writer = FILE_OpenPipe(name_.c_str(), FILE_OPEN_CREATE | FILE_OPEN_WRITE, 65536);
    ASSERT_NE(writer, nullptr);
    std::string data = Pattern(40000, 1);
    EXPECT_EQ(FILE_WritePipe(writer, data.data(), static_cast<int>(data.size())), -2);
    EXPECT_EQ(FILE_WritePipe(writer, nullptr, 0), -2); // still no client

    FilePipe *reader = FILE_OpenPipe(name_.c_str(), FILE_OPEN_READ, 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Drain(writer, reader), data);
    EXPECT_EQ(FILE_WritePipe(writer, nullptr, 0), 0);
    EXPECT_EQ(FILE_WritePipe(writer, "tail", 4), 4);
    char buffer[8];
    EXPECT_EQ(FILE_ReadPipe(reader, buffer, sizeof buffer), 4);
    EXPECT_EQ(FILE_ClosePipe(reader), 0);
    EXPECT_EQ(FILE_ClosePipe(writer), 0);
}

TEST_F(PipeTest, AFullQueueRefusesDataAndKeepsWhatItHolds) {
    // Queue of 64 + 4 + 256 = 324 bytes; no client, so nothing leaves it.
    FilePipe *writer = FILE_OpenPipe(name_.c_str(), FILE_OPEN_CREATE | FILE_OPEN_WRITE, 64);
    ASSERT_NE(writer, nullptr);
    std::string expected;
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
        std::string chunk = Pattern(50, i);
        int r = FILE_WritePipe(writer, chunk.data(), static_cast<int>(chunk.size()));
        if (r == -2) {
            expected += chunk;
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(FILE_GetLastError().code, FILE_ERR_NOSPACE);
            ++refused;
        }
    }
    EXPECT_EQ(expected.size(), 300u); // six records of 52 bytes fit in 324 with the wrap reserve
    EXPECT_EQ(refused, 4);
    FilePipe *reader = FILE_OpenPipe(name_.c_str(), FILE_OPEN_READ, 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Drain(writer, reader), expected);
    FILE_ClosePipe(reader);
    FILE_ClosePipe(writer);
}

TEST_F(PipeTest, QueueWrapsAroundWithoutLosingOrder) {
    // A small system pipe and a slow reader keep the queue busy, so it wraps many times.
    FilePipe *writer = FILE_OpenPipe(name_.c_str(), FILE_OPEN_CREATE | FILE_OPEN_WRITE, 20000);
    ASSERT_NE(writer, nullptr);
    FilePipe *reader = FILE_OpenPipe(name_.c_str(), FILE_OPEN_READ, 0);
    ASSERT_NE(reader, nullptr);
    std::string expected;
    std::string got;
    bool wrapped = false;
    char buffer[7000];
    for (int i = 0; i < 400; ++i) {
        std::string chunk = Pattern(1 + (static_cast<std::size_t>(i) * 977) % 5000, i);
        int r = FILE_WritePipe(writer, chunk.data(), static_cast<int>(chunk.size()));
        ASSERT_NE(r, 0);
        if (r != -1)
            expected += chunk;
        wrapped = wrapped || writer->writeIndex < writer->readIndex;
        if (i % 3 == 0) {
            int n = FILE_ReadPipe(reader, buffer, 1 + (i * 131) % static_cast<int>(sizeof buffer));
            ASSERT_GE(n, 0);
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    got += Drain(writer, reader);
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    FILE_ClosePipe(reader);
    FILE_ClosePipe(writer);
}

TEST_F(PipeTest, CarriesDataToAReaderThread) {
    FilePipe *writer = FILE_OpenPipe(name_.c_str(), FILE_OPEN_CREATE | FILE_OPEN_WRITE, 0);
    ASSERT_NE(writer, nullptr);
    std::string data = Pattern(300000, 5);
    std::string received;
    // The other side is an ordinary blocking reader, as another program would be.
    std::thread reader([&] {
        std::ifstream in(name_, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    std::size_t sent = 0;
    int result = 0;
    for (int rounds = 0; rounds < 1000000; ++rounds) {
        // New data only once the queue has gone out, so it never overflows.
        result = FILE_WritePipe(writer, nullptr, 0);
        if (result == -1 || (result == 0 && sent == data.size()))
            break;
        if (result == -2) {
            std::this_thread::yield();
            continue;
        }
        std::size_t n = std::min<std::size_t>(4000, data.size() - sent);
        result = FILE_WritePipe(writer, data.data() + sent, static_cast<int>(n));
        if (result == -1)
            break;
        sent += n;
    }
    EXPECT_EQ(result, 0);
    // Closing the writing side ends the reader's stream.
    EXPECT_EQ(FILE_ClosePipe(writer), 0);
    reader.join();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

} // namespace
