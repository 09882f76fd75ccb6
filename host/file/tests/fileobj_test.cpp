#include "filefixture.h"

#include <cstring>
#include <vector>

namespace {

using FileObjects = FileFixture;

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return s;
}

TEST_F(FileObjects, WriteAcrossABlockAndReadBack) {
    const std::string data = Pattern(FILE_BLOCK_SIZE + 1);
    FileObject *f = FILE_Open("out.bin", 0x16200000);
    ASSERT_NE(f, nullptr);
    // In two writes so the second one starts the second block.
    ASSERT_EQ(FILE_Write(f, data.data(), FILE_BLOCK_SIZE), FILE_BLOCK_SIZE);
    ASSERT_EQ(FILE_PutChar(f, data.back()), static_cast<unsigned char>(data.back()));
    EXPECT_EQ(FILE_GetSize64(f), 16385);
    EXPECT_EQ(Get("out.bin").size(), static_cast<std::size_t>(FILE_BLOCK_SIZE)); // first block written back
    ASSERT_EQ(FILE_Close(f), 0);
    EXPECT_EQ(Get("out.bin"), data);

    f = FILE_Open("out.bin", FILE_OPEN_READ | FILE_MASK_ALL_BUT_EOF);
    ASSERT_NE(f, nullptr);
    std::vector<char> back(20000);
    EXPECT_EQ(FILE_Read(f, back.data(), back.size()), 16385);
    EXPECT_EQ(std::string(back.data(), 16385), data);
    EXPECT_EQ(FILE_Read(f, back.data(), 10), 0);
    EXPECT_EQ(FILE_Seek64(f, 99999), 16385); // clamped
    EXPECT_EQ(FILE_Seek64(f, 16380), 16380);
    EXPECT_EQ(FILE_ReadByte(f), static_cast<unsigned char>(data[16380]));
    EXPECT_EQ(FILE_Tell64(f), 16381);
    EXPECT_EQ(FILE_Close(f), 0);
}

TEST_F(FileObjects, OverwriteInTheMiddleKeepsTheRest) {
    const std::string data = Pattern(3 * FILE_BLOCK_SIZE + 100);
    Put("mid.bin", data);
    FileObject *f = FILE_Open("mid.bin", FILE_OPEN_READ_WRITE | FILE_MASK_ALL);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FILE_Seek64(f, FILE_BLOCK_SIZE - 2), FILE_BLOCK_SIZE - 2);
    ASSERT_EQ(FILE_Write(f, "WXYZ", 4), 4);
    ASSERT_EQ(FILE_Seek64(f, 0), 0);
    char head[3];
    ASSERT_EQ(FILE_Read(f, head, 3), 3);
    ASSERT_EQ(FILE_Close(f), 0);
    std::string expected = data;
    expected.replace(FILE_BLOCK_SIZE - 2, 4, "WXYZ");
    EXPECT_EQ(Get("mid.bin"), expected);
}

TEST_F(FileObjects, EmptyFileAndSmallFileGetFewSets) {
    Put("empty", "");
    Put("small", Pattern(3 * FILE_BLOCK_SIZE));
    FileObject *e = FILE_Open("empty", FILE_OPEN_READ);
    FileObject *s = FILE_Open("small", FILE_OPEN_READ);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(e->descriptor->sets, 1u);
    EXPECT_EQ(s->descriptor->sets, 4u);
    char c;
    EXPECT_EQ(FILE_Read(e, &c, 1), 0);
    FILE_Close(e);
    FILE_Close(s);
}

TEST_F(FileObjects, ReadUntilAndInPlace) {
    Put("strings", std::string("one\0two:rest", 12));
    FileObject *f = FILE_Open("strings", FILE_OPEN_READ);
    ASSERT_NE(f, nullptr);
    char buf[16];
    EXPECT_EQ(FILE_ReadString(f, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "one");
    EXPECT_EQ(FILE_ReadUntil(f, buf, sizeof buf, ':'), 3);
    EXPECT_STREQ(buf, "two");
    const std::uint8_t *p = nullptr;
    EXPECT_EQ(FILE_ReadInPlace(f, &p, 100), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p), 4), "rest");
    EXPECT_EQ(FILE_ReadInPlace(f, &p, 100), 0);
    FILE_Close(f);
}

TEST_F(FileObjects, OpenErrorsFollowTheMask) {
    struct Case {
        const char *name;
        std::uint32_t flags;
        const char *raised;
        std::uint32_t code;
    } cases[] = {
        {"missing.txt", FILE_OPEN_READ, "", FILE_ERR_NFD},
        {"missing.txt", FILE_OPEN_READ | FILE_MASK_ALL, "#FILE_ERRNFD", FILE_ERR_NFD},
        {"missing.txt", FILE_OPEN_READ | FILE_MASK_ALL_BUT_NFD, "", FILE_ERR_NFD},
        {"a//b", FILE_OPEN_READ | FILE_MASK_ALL, "##FILE_ERRSYNTAX", FILE_ERR_SYNTAX},
        {"../../../../../../../../../../../../..", FILE_OPEN_READ, "", FILE_ERR_SYNTAX},
        {".", FILE_OPEN_READ, "", FILE_ERR_ISDIR},
        {"~~~/../../../../../../../../../../../../../../../../../../../../../../etc/x", FILE_OPEN_READ, "",
         FILE_ERR_SYNTAX},
    };
    for (const Case &c : cases) {
        FileObject *f = reinterpret_cast<FileObject *>(1);
        EXPECT_EQ(RaisedId([&] { f = FILE_Open(c.name, c.flags); }), c.raised) << c.name;
        EXPECT_EQ(FILE_GetLastError().code, c.code) << c.name;
        if (c.raised[0] == '\0') {
            EXPECT_EQ(f, nullptr);
        }
    }
}

TEST_F(FileObjects, OverlongNamesAreRefused) {
    const std::string longName(2000, 'n');
    EXPECT_EQ(FILE_Open(longName.c_str(), FILE_OPEN_READ), nullptr);
    EXPECT_STREQ(FILE_GetLastError().identifier, "##FILE_ERRSYNTAX");
    EXPECT_EQ(std::strlen(FILE_GetLastError().name), 511u);
}

TEST_F(FileObjects, UnreadableFile) {
    Put("secret", "x");
    std::filesystem::permissions(Path("secret"), std::filesystem::perms::none);
    if (std::ifstream(Path("secret")).good())
        GTEST_SKIP() << "running with rights that ignore file permissions";
    EXPECT_FALSE(FILE_CanOpen(Path("secret").c_str(), FILE_OPEN_READ));
    EXPECT_EQ(FILE_Open("secret", FILE_OPEN_READ), nullptr);
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_ERRACCESS");
}

TEST_F(FileObjects, CanOpenAndCacheStatistics) {
    Put("stats.bin", Pattern(2 * FILE_BLOCK_SIZE));
    EXPECT_TRUE(FILE_CanOpen(Path("stats.bin").c_str(), FILE_OPEN_READ));
    EXPECT_FALSE(FILE_CanOpen(Path("none.bin").c_str(), FILE_OPEN_READ));
    EXPECT_EQ(FILE_FirstOpenFile(), nullptr);
    const FileStatistics before = FILE_GetStatistics();
    FileObject *f = FILE_Open("stats.bin", FILE_OPEN_READ);
    ASSERT_NE(f, nullptr);
    char buf[16];
    FILE_Read(f, buf, sizeof buf);
    FILE_Seek64(f, FILE_BLOCK_SIZE);
    FILE_Read(f, buf, sizeof buf);
    FILE_Seek64(f, 0);
    FILE_Read(f, buf, sizeof buf); // still cached
    FILE_Close(f);
    const FileStatistics &after = FILE_GetStatistics();
    EXPECT_EQ(after.cacheMisses - before.cacheMisses, 2u);
    EXPECT_EQ(after.cacheHits - before.cacheHits, 1u);
    EXPECT_EQ(after.bytesRead - before.bytesRead, 2u * FILE_BLOCK_SIZE);
}

TEST_F(FileObjects, FileShrinkingWhileOpen) {
    Put("shrink.bin", Pattern(4 * FILE_BLOCK_SIZE));
    FileObject *f = FILE_Open("shrink.bin", FILE_OPEN_READ);
    ASSERT_NE(f, nullptr);
    std::filesystem::resize_file(Path("shrink.bin"), FILE_BLOCK_SIZE + 100);
    std::vector<char> buf(FILE_BLOCK_SIZE);
    ASSERT_EQ(FILE_Seek64(f, FILE_BLOCK_SIZE), FILE_BLOCK_SIZE);
    ASSERT_EQ(FILE_Read(f, buf.data(), buf.size()), FILE_BLOCK_SIZE);
    EXPECT_EQ(std::string(buf.data(), 100), Pattern(FILE_BLOCK_SIZE + 100).substr(FILE_BLOCK_SIZE));
    EXPECT_EQ(std::string(buf.data() + 100, 200), std::string(200, '\0')) << "nothing stale is handed out";
    ASSERT_EQ(FILE_Seek64(f, 3 * FILE_BLOCK_SIZE), 3 * FILE_BLOCK_SIZE);
    EXPECT_EQ(FILE_Read(f, buf.data(), 10), -1);
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_ERREOF");
    EXPECT_EQ(FILE_Close(f), 0);
}

TEST_F(FileObjects, CreateNewOnlyRefusesAnExistingFile) {
    Put("there", "x");
    EXPECT_EQ(FILE_Open("there", FILE_OPEN_WRITE | FILE_OPEN_CREATE | FILE_OPEN_NEW), nullptr);
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_ERREXIST");
    EXPECT_EQ(FILE_GetLastError().name, Path("there"));
}

TEST_F(FileObjects, ClosingNothingRecordsNothing) {
    FILE_RecordError(FILE_ERR_EOF, 0, "before");
    EXPECT_EQ(FILE_Close(nullptr), -1);
    EXPECT_EQ(FILE_Close(reinterpret_cast<FileObject *>(~std::uintptr_t{0})), -1);
    EXPECT_STREQ(FILE_GetLastError().name, "before");
}

TEST_F(FileObjects, PerTurnFilesCloseAtTurnEnd) {
    FileObject *f = FILE_Open("turn.txt", 0x16200000 | FILE_MASK_ALL);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FILE_Write(f, "kept", 4), 4);
    FileObject *other = FILE_Open("stay.txt", 0x16000000);
    ASSERT_NE(other, nullptr);
    FILE_CloseTurnFiles();
    EXPECT_EQ(Get("turn.txt"), "kept");
    EXPECT_EQ(FILE_FirstOpenFile(), other);
    FILE_Close(other);
}

TEST_F(FileObjects, TurnEndCloseErrorIsShownNotRaised) {
    FileObject *f = FILE_Open("vanish.txt", 0x16200000 | FILE_MASK_ALL);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(FILE_Write(f, "data", 4), 4);
    f->descriptor->handle = 0x7FFFFFF0; // the host handle is gone
    EXPECT_EQ(RaisedId([] { FILE_CloseTurnFiles(); }), "");
    EXPECT_EQ(FILE_FirstOpenFile(), nullptr);
    EXPECT_NE(std::string(WIN_MessageState().text).find(", file " + Path("vanish.txt")), std::string::npos);
}

TEST_F(FileObjects, TemporaryFilesAreDeletedOnClose) {
    char name[FILE_PATH_BUFFER];
    FileObject *f = FILE_OpenTempFile(name, 0x16000000 | FILE_OPEN_TEMPORARY);
    ASSERT_NE(f, nullptr);
    EXPECT_GE(f->descriptor->sets, 256u);
    EXPECT_TRUE(std::filesystem::exists(name));
    FILE_Close(f);
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(FileObjects, DirectFilesBypassTheCache) {
    FileObject *f = FILE_Open("direct", 0x16000000 | FILE_OPEN_DIRECT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FILE_Write(f, "abcdef", 6), 6);
    EXPECT_EQ(Get("direct"), "abcdef");
    EXPECT_EQ(FILE_Seek64(f, 2), 2);
    char buf[4] = {};
    EXPECT_EQ(FILE_Read(f, buf, 3), 3);
    EXPECT_STREQ(buf, "cde");
    FILE_Close(f);
}

} // namespace
