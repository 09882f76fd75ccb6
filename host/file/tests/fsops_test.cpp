#include "filefixture.h"

#include <algorithm>
#include <set>

namespace {

using FsOps = FileFixture;

std::set<std::string> FindAll(const char *pattern, unsigned flags, int *first) {
    OsFirstFileNextFile finder(flags);
    char name[FILE_PATH_BUFFER];
    std::set<std::string> names;
    *first = finder.FindFirst(name, pattern);
    while (name[0] != '\0') {
        names.insert(name);
        finder.FindNext(name);
    }
    return names;
}

TEST_F(FsOps, CreateRenameDelete) {
    Put("a.txt", "A");
    Put("b.txt", "B");
    const std::string a = Path("a.txt"), b = Path("b.txt"), c = Path("c.txt");
    EXPECT_EQ(FILE_Rename(a.c_str(), b.c_str(), 0), -1);
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_ERREXIST");
    EXPECT_EQ(FILE_GetLastError().name, b);
    EXPECT_EQ(FILE_Rename(a.c_str(), c.c_str(), 0), 1);
    EXPECT_EQ(Get("c.txt"), "A");
    EXPECT_EQ(FILE_Rename(a.c_str(), c.c_str(), 0), -1);
    EXPECT_EQ(FILE_GetLastError().name, a);
    EXPECT_EQ(FILE_Delete(c.c_str(), 0), 1);
    EXPECT_EQ(RaisedId([&] { FILE_Delete(c.c_str(), FILE_MASK_ALL); }), "#FILE_ERRNFD");

    const std::string d = Path("dir");
    EXPECT_EQ(FILE_MakeDir(d.c_str(), 0), 1);
    EXPECT_EQ(FILE_MakeDir(d.c_str(), 0), -1);
    EXPECT_EQ(FILE_IsDirectory(d.c_str()), 1);
    EXPECT_EQ(FILE_IsFile(d.c_str()), 0);
    EXPECT_EQ(FILE_IsFile(b.c_str()), 1);
    EXPECT_EQ(FILE_IsDirectory(Path("none").c_str()) & 0xFF, 0);
    EXPECT_EQ(FILE_IsFile(Path("none").c_str()) & 0xFF, 0);
    EXPECT_EQ(FILE_RemoveDir(d.c_str(), 0), 1);
    EXPECT_EQ(FILE_RemoveDir(d.c_str(), 0), -1);
}

TEST_F(FsOps, InfoAndAccess) {
    Put("i.bin", "12345");
    ASSERT_GE(FILE_GetInfo(Path("i.bin").c_str(), 0), 0);
    const FileInfo &info = FILE_GetInfoRecord();
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.attributes & 1, 0u);
    EXPECT_GT(info.time, 1600000000);
    EXPECT_NE(info.dateText[0], '\0');
    EXPECT_EQ(FILE_GetInfo(Path("none").c_str(), 0), -1);
    EXPECT_EQ(FILE_CheckAccess(Path("i.bin").c_str(), HFS_ACCESS_READ, 0), 1);
    EXPECT_EQ(FILE_CheckAccess(Path("none").c_str(), HFS_ACCESS_READ, 0), -1);
    EXPECT_EQ(FILE_GetLastError().code, FILE_ERR_NFD);
    std::uint64_t freeBytes = 0;
    EXPECT_EQ(FILE_GetFreeSpace(dir_.c_str(), &freeBytes), 1);
}

TEST_F(FsOps, WildcardSearches) {
    for (const char *f : {"src/a.c", "src/b.h", "src/x/c.c", "src/x/y/d.c", "top.c"})
        Put(f, "x");
    int first = 99;
    EXPECT_EQ(FindAll("src/*.c", 0, &first), (std::set<std::string>{"a.c"}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(FindAll("src/*.c", OsFirstFileNextFile::FULL_NAMES, &first),
              (std::set<std::string>{Path("src/a.c")}));
    EXPECT_EQ(FindAll("src/**/*.c", OsFirstFileNextFile::FORWARD_SLASHES, &first),
              (std::set<std::string>{"a.c", "x/c.c", "x/y/d.c"}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(FindAll("src/*.zz", 0, &first), std::set<std::string>{});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(RaisedId([&] { FindAll("nodir/*.c", 0, &first); }), "");
    EXPECT_EQ(first, 1);
    EXPECT_STREQ(FILE_GetLastError().identifier, "#FILE_ERRNFD");
    struct Bad {
        const char *pattern;
    } bad[] = {{"src/**/x/*.c"}, {"a/**/b/**/c"}, {"sr*/x/*.c"}, {"a//b"}};
    for (const Bad &b : bad) {
        EXPECT_TRUE(FindAll(b.pattern, 0, &first).empty()) << b.pattern;
        EXPECT_EQ(first, -1) << b.pattern;
    }
}

TEST_F(FsOps, SearchObjectCanBeReused) {
    Put("one.k", "");
    Put("two.k", "");
    OsFirstFileNextFile finder;
    char name[FILE_PATH_BUFFER];
    ASSERT_EQ(finder.FindFirst(name, "*.k"), 0);
    ASSERT_EQ(finder.FindFirst(name, "*.k"), 0); // starts over
    std::set<std::string> names{name};
    for (finder.FindNext(name); name[0]; finder.FindNext(name))
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"one.k", "two.k"}));
    finder.FindNext(name);
    EXPECT_STREQ(name, "");
}

} // namespace
