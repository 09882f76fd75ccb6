#include "host/file/areaout.h"

#include <cstdlib>
#include <thread>
#include <vector>

#include "filefixture.h"
#include "host/file/pipe.h"

namespace {

std::vector<WinCell> Cells(const std::string &text) {
    std::vector<WinCell> cells;
    for (unsigned char c : text)
        cells.push_back({c, 0x9000});
    return cells;
}

class AreaOutputsTest : public FileFixture {
protected:
    void TearDown() override {
        for (int i = 0; i < AREA_COUNT; ++i)
            AREA_CloseOutputs(i);
        FileFixture::TearDown();
    }
};

TEST_F(AreaOutputsTest, LogFileGetsChunksAndTheLineEnd) {
    FileObject *log = FILE_Open("area.log", 0x96200000);
    ASSERT_NE(log, nullptr);
    AREA_GetOutputs(3)->logFile = log;
    std::string longLine;
    for (int i = 0; i < 5000; ++i)
        longLine += static_cast<char>('a' + i % 26);
    AREA_WriteOutputs(3, Cells(longLine).data(), 5000, true);
    AREA_WriteOutputs(3, Cells("tail   ").data(), 7, true);
    AREA_WriteOutputs(3, Cells("part   ").data(), 7, false);
    const std::vector<WinCell> unicode = {{0xE4, 0}, {0x20AC, 0}};
    AREA_WriteOutputs(3, unicode.data(), unicode.size(), true);
    AREA_CloseOutputs(3);
    EXPECT_EQ(AREA_GetOutputs(3)->logFile, nullptr);
    EXPECT_EQ(Get("area.log"), longLine + "\ntail\npart   \xC3\xA4\xE2\x82\xAC\n");
}

TEST_F(AreaOutputsTest, FailedLogWriteClosesTheOutputsWithoutUnwinding) {
    Put("ro.log", "");
    FileObject *log = FILE_Open("ro.log", FILE_OPEN_READ | FILE_OPEN_DIRECT | FILE_MASK_ALL);
    ASSERT_NE(log, nullptr);
    AREA_GetOutputs(1)->logFile = log;
    EXPECT_EQ(RaisedId([] { AREA_WriteOutputs(1, Cells("x").data(), 1, true); }), "");
    EXPECT_EQ(AREA_GetOutputs(1)->logFile, nullptr);
    EXPECT_EQ(FILE_FirstOpenFile(), nullptr);
    EXPECT_STREQ(WIN_MessageState().text, FILE_GetLastError().identifier);
}

TEST_F(AreaOutputsTest, PipeCarriesTheLine) {
    const std::string name = Path("area.fifo");
    FilePipe *server = FILE_OpenPipe(name.c_str(), FILE_OPEN_READ | FILE_OPEN_CREATE, 0);
    if (server == nullptr)
        GTEST_SKIP() << "no named pipe: " << FILE_GetLastError().text;
    FilePipe *client = FILE_OpenPipe(name.c_str(), FILE_OPEN_WRITE, 0);
    if (client == nullptr) {
        FILE_ClosePipe(server);
        GTEST_SKIP() << "cannot connect to the pipe: " << FILE_GetLastError().text;
    }
    AREA_GetOutputs(2)->pipe = client;
    AREA_WriteOutputs(2, Cells("hello  ").data(), 7, true);
    std::string got;
    char buf[64];
    for (int i = 0; i < 200 && got.size() < 6; ++i) {
        const int n = FILE_ReadPipe(server, buf, sizeof buf);
        if (n > 0)
            got.append(buf, static_cast<std::size_t>(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, "hello\n");
    FILE_ClosePipe(server);
}

TEST(AreaList, SortOrder) {
    AreaListEntry a{1, "beta"}, b{0, "alpha"}, c{1, "Alpha"}, d{1, "alpha"}, e{1, "ALPHA"};
    std::vector<const AreaListEntry *> list{&a, &b, &c, &d, &e};
    std::qsort(list.data(), list.size(), sizeof list[0], AREA_CompareEntries);
    std::vector<const AreaListEntry *> expected{&e, &c, &d, &a, &b};
    EXPECT_EQ(list, expected);
}

TEST(AreaList, ResetViewAndNoSelect) {
    EXPECT_EQ(AREA_ResetView(nullptr), 0);
    WIN_ResetMessages();
    while (!AREA_InUse(4)) // only AREAs in use take lines
        AREA_Allocate(80, 10);
    AREA_Print(4, "one");
    AREA_Print(4, "two");
    AreaViewWindow w{4, 0, 5, 6, 7, 8, 0, 9, 1, 0};
    EXPECT_EQ(AREA_ResetView(&w), 1);
    EXPECT_EQ(w.changed, 1);
    EXPECT_EQ(w.top + w.cursor + w.markStart + w.markEnd + w.scroll, 0);
    EXPECT_EQ(w.lineCount, 2);
    EXPECT_EQ(w.state, 0);
    EXPECT_EQ(w.flags, 0x20Eu);
    AREA_ClearNoSelect();
    AREA_OptNoSelect();
    EXPECT_TRUE(AREA_NoSelectRequested());
}

} // namespace
