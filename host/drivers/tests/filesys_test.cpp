#include "host/drivers/filesys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/config.h"
#include "host/drivertable.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A reply copied out of the reply block: {length, status, payload}.
struct Reply {
    Bytes bytes;
    std::uint16_t Length() const { return HOST_GetU16(bytes.data()); }
    std::uint16_t Status() const { return HFS_ReplyStatus(bytes.data()); }
    std::uint32_t U32(std::size_t offset) const { return HOST_GetU32(bytes.data() + 2 + offset); }
    std::uint64_t U64(std::size_t offset) const { return HFS_ReplyU64(bytes.data(), offset); }
    std::string Text(std::size_t offset = 2) const {
        return std::string(reinterpret_cast<const char *>(bytes.data() + 2 + offset));
    }
    std::string Data() const { return std::string(bytes.begin() + 4, bytes.begin() + 2 + Length()); }
};

Reply Send(CHostFsRequest &request) {
    const std::uint8_t *r = HOST_SendDriverRequest(request.Data());
    return Reply{Bytes(r, r + 2 + HOST_GetU16(r))};
}

Reply Send(std::uint8_t code) {
    CHostFsRequest request(code);
    return Send(request);
}

Reply PathRequest(std::uint8_t code, const std::string &path) {
    CHostFsRequest request(code);
    request.Text(path.c_str());
    return Send(request);
}

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool RunningAsRoot() {
    // Root passes every permission check, so denial cannot be shown.
    std::error_code ec;
    fs::path probe = fs::path(testing::TempDir()) / ("qvx_root_probe_" + std::to_string(::getpid()));
    WriteAll(probe, "x");
    fs::permissions(probe, fs::perms::none, ec);
    bool root = std::ifstream(probe).is_open();
    fs::permissions(probe, fs::perms::owner_all, ec);
    fs::remove(probe, ec);
    return root;
}

class FileSystemDriverTest : public testing::Test {
protected:
    void SetUp() override {
        HOST_ResetDriverTable();
        HOST_ResetFileSystemDriver();
        std::string pattern = (fs::path(testing::TempDir()) / "qvxfsXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        HOST_ResetFileSystemDriver();
        HOST_ResetConfig();
        std::error_code ec;
        for (auto &entry : fs::recursive_directory_iterator(dir_, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    std::string P(const std::string &name) const { return (dir_ / name).string(); }

    Reply Open(std::uint16_t flags, const std::string &path) {
        CHostFsRequest request(HFSREQ_Open);
        request.U16(flags).Text(path.c_str());
        return Send(request);
    }
    std::uint32_t OpenOk(std::uint16_t flags, const std::string &path) {
        Reply r = Open(flags, path);
        EXPECT_EQ(r.Status(), 0) << path;
        return r.U32(HFS_OPEN_REPLY_HANDLE);
    }
    Reply Close(std::uint32_t handle, std::uint16_t flags = 0) {
        CHostFsRequest request(HFSREQ_Close);
        request.U16(flags).U32(handle);
        return Send(request);
    }
    Reply Read(std::uint32_t handle, std::uint16_t count, std::uint32_t low = HFS_CURRENT_POSITION,
               std::uint32_t high = HFS_CURRENT_POSITION) {
        CHostFsRequest request(HFSREQ_Read);
        request.U32(handle).U32(low).U32(high).U16(count);
        return Send(request);
    }
    Reply Write(std::uint32_t handle, const std::string &data, std::uint32_t low = HFS_CURRENT_POSITION,
                std::uint32_t high = HFS_CURRENT_POSITION) {
        CHostFsRequest request(HFSREQ_Write);
        request.U32(handle).U32(low).U32(high).U16(static_cast<std::uint16_t>(data.size()));
        request.Bytes(data.data(), data.size());
        return Send(request);
    }
    Reply OpenDir(const std::string &path, const std::string &pattern) {
        CHostFsRequest request(HFSREQ_OpenDir);
        request.Text(path.c_str()).Text(pattern.c_str());
        return Send(request);
    }
    // Reads directory entries: {name, kind} pairs; count is the entry count of the reply.
    std::vector<std::pair<std::string, int>> ReadDir(std::uint32_t slot, std::uint16_t capacity = 4000,
                                                     std::uint16_t max = 1000, Reply *out = nullptr) {
        CHostFsRequest request(HFSREQ_ReadDir);
        request.U16(max).U16(capacity).U32(slot);
        Reply r = Send(request);
        if (out)
            *out = r;
        return Records(r);
    }
    static std::vector<std::pair<std::string, int>> Records(const Reply &r) {
        std::vector<std::pair<std::string, int>> entries;
        if (r.Length() < 4)
            return entries;
        std::size_t count = HOST_GetU16(r.bytes.data() + 4);
        const std::uint8_t *p = r.bytes.data() + 6;
        const std::uint8_t *end = r.bytes.data() + 2 + r.Length();
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t len = HOST_GetU16(p);
            EXPECT_LE(p + len, end);
            EXPECT_EQ(p[len - 1], 0);
            entries.emplace_back(std::string(reinterpret_cast<const char *>(p + 3)), p[2]);
            p += len;
        }
        EXPECT_EQ(p, end);
        return entries;
    }

    fs::path dir_;
};

TEST_F(FileSystemDriverTest, DescribesItselfAndTakesItsConfigurationLines) {
    EXPECT_EQ(HOST_GetDriverSlot(HDRV_SLOT_FILESYSTEM)->handler, HOST_FileSystemDriver);
    Reply info = Send(HFSREQ_Describe);
    ASSERT_EQ(info.Length(), HFS_INFO_RECORD_BYTES);
    EXPECT_EQ(info.bytes[2], 0x03);
    EXPECT_EQ(info.bytes[3], 0x1A);
    EXPECT_EQ(info.Text(3), "NT File System");
    EXPECT_EQ(info.bytes[2 + 0x40], 1); // LF until told otherwise
    EXPECT_EQ(info.bytes[2 + 0x41], '/');
    EXPECT_EQ(info.bytes[2 + 0x46], 0x02);

    struct Case {
        const char *line;
        bool accepted;
        int eol;
    } cases[] = {
        {"EOL = CR", true, 3},
        {"EOL=LF", true, 1},
        {"EOL=XX", false, 1},
        {"NONSENSE", false, 1},
    };
    for (const Case &c : cases) {
        CHostFsRequest request(HFSREQ_ConfigLine);
        request.Text(c.line);
        Reply r = Send(request);
        if (c.accepted) {
            EXPECT_EQ(r.Length(), 0) << c.line;
        } else {
            EXPECT_EQ(r.Length(), 32) << c.line;
            EXPECT_EQ(r.Status(), 0);
            EXPECT_EQ(r.Text(), "syntax error");
        }
        EXPECT_EQ(Send(HFSREQ_Describe).bytes[2 + 0x40], c.eol) << c.line;
    }
    for (int code : {0x04, 0x16, 0x1D, 0x40, 0x47, 0x57, 0xFF}) {
        Reply r = Send(static_cast<std::uint8_t>(code));
        EXPECT_EQ(r.Length(), 2) << code;
        EXPECT_EQ(r.Status(), 0xFFFF) << code;
    }
}

TEST_F(FileSystemDriverTest, CreatesWritesReadsBackAndClosesAFile) {
    std::string path = P("data.bin");
    Reply opened = Open(HFS_OPEN_CREATE | HFS_OPEN_NEW | HFS_OPEN_READ_WRITE, path);
    ASSERT_EQ(opened.Status(), 0);
    ASSERT_EQ(opened.Length(), HFS_OPEN_REPLY_LENGTH);
    EXPECT_EQ(opened.U64(HFS_OPEN_REPLY_SIZE), 0u);
    std::uint32_t h = opened.U32(HFS_OPEN_REPLY_HANDLE);

    EXPECT_EQ(Write(h, "hello world").Status(), 0);
    EXPECT_EQ(Write(h, "HELLO", 0, 0).Status(), 0); // positioned: overwrite the start
    Reply r = Read(h, 100, 6, 0);
    EXPECT_EQ(r.Status(), 0);
    EXPECT_EQ(r.Data(), "world");
    // At the end of the file: status 1 and nothing else.
    r = Read(h, 100);
    EXPECT_EQ(r.Length(), 2);
    EXPECT_EQ(r.Status(), HFS_ERR_END_OF_DATA);

    Reply closed = Close(h);
    ASSERT_EQ(closed.Status(), 0);
    ASSERT_EQ(closed.Length(), HFS_OPEN_REPLY_LENGTH);
    EXPECT_EQ(closed.U32(HFS_OPEN_REPLY_HANDLE), 0xFFFFFFFFu);
    EXPECT_EQ(closed.U64(HFS_OPEN_REPLY_SIZE), 11u);
    EXPECT_NE(closed.U64(HFS_OPEN_REPLY_TIME), 0u);
    EXPECT_EQ(ReadAll(path), "HELLO world");
    // The handle is gone: using it again is refused, not passed to the system.
    EXPECT_EQ(Read(h, 10).Status(), HFS_ERR_OTHER);
    EXPECT_EQ(Close(h).Status(), HFS_ERR_OTHER);

    // Opening existing and emptying it; truncating sets the next write to the start.
    h = OpenOk(HFS_OPEN_READ_WRITE, path);
    EXPECT_EQ(Read(h, 3).Data(), "HEL");
    CHostFsRequest trunc(HFSREQ_Truncate);
    trunc.U32(h);
    EXPECT_EQ(Send(trunc).Status(), 0);
    EXPECT_EQ(Write(h, "ab").Status(), 0);
    EXPECT_EQ(Close(h, HFS_CLOSE_NO_INFO).Length(), 2);
    EXPECT_EQ(ReadAll(path), "ab");

    h = OpenOk(HFS_OPEN_WRITE | HFS_OPEN_TRUNCATE | HFS_OPEN_NO_INFO, path);
    EXPECT_EQ(Close(h).U64(HFS_OPEN_REPLY_SIZE), 0u);
}

TEST_F(FileSystemDriverTest, OpenFailuresGiveTheirCodes) {
    WriteAll(P("exists"), "x");
    fs::create_directory(P("adir"));
    struct Case {
        std::uint16_t flags;
        std::string path;
        std::uint16_t status;
    } cases[] = {
        {HFS_OPEN_READ, P("missing"), HFS_ERR_NOT_FOUND},
        {HFS_OPEN_READ, P("missing/deeper"), HFS_ERR_NOT_FOUND},
        {HFS_OPEN_CREATE | HFS_OPEN_NEW | HFS_OPEN_WRITE, P("exists"), HFS_ERR_EXISTS},
        {HFS_OPEN_READ, P("adir"), HFS_ERR_IS_DIRECTORY},
        {HFS_OPEN_READ_WRITE, P("adir"), HFS_ERR_IS_DIRECTORY},
        {0, P("exists"), HFS_ERR_BAD_OPEN_MODE},
        {HFS_OPEN_TRUNCATE | HFS_OPEN_WRITE, P("missing"), HFS_ERR_NOT_FOUND},
    };
    for (const Case &c : cases) {
        Reply r = Open(c.flags, c.path);
        EXPECT_EQ(r.Length(), 2) << c.path;
        EXPECT_EQ(r.Status(), c.status) << c.path << " flags " << c.flags;
        EXPECT_EQ(HOST_FsLastError(), c.status);
    }
    EXPECT_EQ(ReadAll(P("exists")), "x"); // a refused create-new left the file alone
    EXPECT_FALSE(fs::exists(P("missing")));
}

TEST_F(FileSystemDriverTest, MalformedRequestsAreRefusedWithoutReadingPastThem) {
    // A path without its terminator, a write whose data is shorter than its count, a short read.
    CHostFsRequest open(HFSREQ_Open);
    open.U16(HFS_OPEN_READ).Bytes("abc", 3);
    EXPECT_EQ(Send(open).Status(), HFS_ERR_OTHER);

    std::uint32_t h = OpenOk(HFS_OPEN_CREATE | HFS_OPEN_READ_WRITE, P("f"));
    CHostFsRequest write(HFSREQ_Write);
    write.U32(h).U32(0).U32(0).U16(100).Bytes("short", 5);
    EXPECT_EQ(Send(write).Status(), HFS_ERR_OTHER);
    CHostFsRequest read(HFSREQ_Read);
    read.U32(h).U32(0);
    EXPECT_EQ(Send(read).Status(), HFS_ERR_OTHER);
    Close(h);
    EXPECT_EQ(fs::file_size(P("f")), 0u);

    CHostFsRequest rename(HFSREQ_Rename);
    rename.Text(P("f").c_str()).Bytes("x", 1);
    EXPECT_EQ(Send(rename).Status(), HFS_ERR_OTHER);
    EXPECT_TRUE(fs::exists(P("f")));
}

TEST_F(FileSystemDriverTest, DirectTransfersAndTheDirectBuffer) {
    std::uint32_t h = OpenOk(HFS_OPEN_CREATE | HFS_OPEN_READ_WRITE, P("direct"));
    std::string data(100000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    EXPECT_EQ(HOST_FsWriteDirect(h, data.data(), data.size()), 100000);
    EXPECT_EQ(HOST_FsTellDirect(h), 100000);
    EXPECT_EQ(HOST_FsSeekDirect(h, 5), 5);
    std::string back(10, '\0');
    EXPECT_EQ(HOST_FsReadDirect(h, back.data(), back.size()), 10);
    EXPECT_EQ(back, data.substr(5, 10));

    // Through a request, the data goes to the direct buffer, which is used once.
    std::string big(0xFFFF, '\0');
    HOST_FsSetDirectBuffer(big.data());
    Reply r = Read(h, 0xFFFF, 1000, 0);
    EXPECT_EQ(r.Status(), 0);
    ASSERT_EQ(r.Length(), 6);
    EXPECT_EQ(r.U32(2), 0xFFFFu);
    EXPECT_EQ(big, data.substr(1000, 0xFFFF));
    EXPECT_EQ(HOST_FsDirectBuffer(), nullptr);
    r = Read(h, 4, 0, 0);
    EXPECT_EQ(r.Data(), data.substr(0, 4));

    std::string patch = "PATCH";
    HOST_FsSetDirectBuffer(patch.data());
    CHostFsRequest write(HFSREQ_Write);
    write.U32(h).U32(0).U32(0).U16(5);
    EXPECT_EQ(Send(write).Status(), 0);
    Close(h, HFS_CLOSE_NO_INFO);
    EXPECT_EQ(ReadAll(P("direct")).substr(0, 6), "PATCH" + data.substr(5, 1));

    for (std::int64_t result : {HOST_FsReadDirect(h, back.data(), 1), HOST_FsWriteDirect(h, "x", 1),
                                HOST_FsSeekDirect(h, 0), HOST_FsTellDirect(h)})
        EXPECT_EQ(result, -HFS_ERR_OTHER);
}

TEST_F(FileSystemDriverTest, RenamesDeletesAndDescribesFiles) {
    WriteAll(P("a"), "first");
    WriteAll(P("b"), "second");
    auto rename = [&](const std::string &from, const std::string &to) {
        CHostFsRequest request(HFSREQ_Rename);
        request.Text(from.c_str()).Text(to.c_str());
        return Send(request).Status();
    };
    // An existing target is never replaced.
    EXPECT_EQ(rename(P("a"), P("b")), HFS_ERR_EXISTS);
    EXPECT_EQ(ReadAll(P("a")), "first");
    EXPECT_EQ(ReadAll(P("b")), "second");
    EXPECT_EQ(rename(P("a"), P("c")), 0);
    EXPECT_EQ(ReadAll(P("c")), "first");
    EXPECT_FALSE(fs::exists(P("a")));
    EXPECT_EQ(rename(P("a"), P("d")), HFS_ERR_NOT_FOUND);

    EXPECT_EQ(PathRequest(HFSREQ_Delete, P("c")).Status(), 0);
    EXPECT_FALSE(fs::exists(P("c")));
    EXPECT_EQ(PathRequest(HFSREQ_Delete, P("c")).Status(), HFS_ERR_NOT_FOUND);

    Reply st = PathRequest(HFSREQ_Stat, P("b"));
    ASSERT_EQ(st.Status(), 0);
    EXPECT_EQ(st.U32(HFS_STAT_REPLY_KIND), HFS_KIND_FILE);
    EXPECT_EQ(st.U64(HFS_STAT_REPLY_SIZE), 6u);
    std::string text = st.Text(HFS_STAT_REPLY_TEXT);
    EXPECT_EQ(st.Length(), text.size() + 41);
    EXPECT_NE(text.find(' '), std::string::npos);
    std::uint16_t year = HOST_GetU16(st.bytes.data() + 2 + HFS_STAT_REPLY_LOCAL + 10);
    EXPECT_GE(year, 2020);

    fs::permissions(P("b"), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(PathRequest(HFSREQ_Stat, P("b")).U32(HFS_STAT_REPLY_KIND), HFS_KIND_READ_ONLY_FILE);
    Reply d = PathRequest(HFSREQ_Stat, dir_.string());
    EXPECT_EQ(d.Length(), 22);
    EXPECT_EQ(d.U32(HFS_STAT_REPLY_KIND), HFS_KIND_DIRECTORY);
    EXPECT_EQ(PathRequest(HFSREQ_Stat, P("none")).Status(), HFS_ERR_NOT_FOUND);
}

TEST_F(FileSystemDriverTest, MakesChangesAndRemovesDirectories) {
    std::string sub = P("sub");
    EXPECT_EQ(PathRequest(HFSREQ_MakeDir, sub).Status(), 0);
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(PathRequest(HFSREQ_MakeDir, sub).Status(), HFS_ERR_EXISTS);
    EXPECT_EQ(PathRequest(HFSREQ_MakeDir, P("no/such")).Status(), HFS_ERR_NOT_FOUND);
    WriteAll(sub + "/f", "x");
    EXPECT_EQ(PathRequest(HFSREQ_RemoveDir, sub).Status(), HFS_ERR_OTHER); // not empty
    EXPECT_EQ(PathRequest(HFSREQ_Delete, sub).Status(), HFS_ERR_IS_DIRECTORY);

    fs::path before = fs::current_path();
    EXPECT_EQ(PathRequest(HFSREQ_ChangeDir, sub).Status(), 0);
    Reply pwd = Send(HFSREQ_WorkingDir);
    EXPECT_EQ(pwd.Status(), 0);
    EXPECT_EQ(fs::path(pwd.Text()), fs::canonical(sub));
    EXPECT_EQ(pwd.Length(), pwd.Text().size() + 3);
    EXPECT_EQ(PathRequest(HFSREQ_ChangeDir, "").Status(), 0);
    EXPECT_EQ(fs::current_path(), fs::path("/"));
    fs::current_path(before);
    fs::remove(sub + "/f");
    EXPECT_EQ(PathRequest(HFSREQ_RemoveDir, sub).Status(), 0);
    EXPECT_FALSE(fs::exists(sub));
}

TEST_F(FileSystemDriverTest, ListsADirectoryByPattern) {
    for (const char *name : {"a.txt", "b.txt", "c.log", "[x].txt"})
        WriteAll(P(name), "x");
    fs::create_directory(P("sub.txt"));
    Reply r = OpenDir(dir_.string(), "*.txt");
    ASSERT_EQ(r.Status(), 0);
    ASSERT_EQ(r.Length(), 6);
    std::uint32_t slot = r.U32(2);
    auto entries = ReadDir(slot);
    std::set<std::pair<std::string, int>> got(entries.begin(), entries.end());
    EXPECT_EQ(got, (std::set<std::pair<std::string, int>>{
                       {"a.txt", 0}, {"b.txt", 0}, {"[x].txt", 0}, {"sub.txt", HFS_ENTRY_DIRECTORY}}));
    EXPECT_TRUE(ReadDir(slot).empty()); // exhausted

    // One entry at a time; a capacity below the minimum reads nothing.
    slot = OpenDir(dir_.string() + "/", "?.*").U32(2);
    EXPECT_TRUE(ReadDir(slot, HFS_READDIR_MIN_CAPACITY - 1).empty());
    std::set<std::string> names;
    for (int i = 0; i < 10; ++i) {
        auto one = ReadDir(slot, HFS_READDIR_MIN_CAPACITY, 1);
        if (one.empty())
            break;
        ASSERT_EQ(one.size(), 1u);
        names.insert(one[0].first);
    }
    EXPECT_EQ(names, (std::set<std::string>{"..", "a.txt", "b.txt", "c.log"})); // ".." is "?.*" too

    // A missing directory opens as an empty listing.
    r = OpenDir(P("missing"), "*");
    ASSERT_EQ(r.Status(), 0);
    EXPECT_TRUE(ReadDir(r.U32(2)).empty());

    CHostFsRequest close(HFSREQ_CloseDir);
    close.U32(r.U32(2));
    EXPECT_EQ(Send(close).Status(), 0);
    EXPECT_EQ(Send(close).Status(), HFS_ERR_NOT_FOUND);
    CHostFsRequest far(HFSREQ_ReadDir);
    far.U16(1).U16(4000).U32(HFS_DIR_SLOTS);
    EXPECT_EQ(Send(far).Status(), HFS_ERR_NOT_FOUND);
    EXPECT_EQ(OpenDir(std::string(300, 'a'), "*").Status(), HFS_ERR_OTHER);
}

TEST_F(FileSystemDriverTest, DirectorySlotsRunOutAndResetFreesThem) {
    for (int i = 0; i < HFS_DIR_SLOTS; ++i)
        ASSERT_EQ(OpenDir(dir_.string(), "*").Status(), 0);
    EXPECT_EQ(OpenDir(dir_.string(), "*").Status(), HFS_ERR_TOO_MANY_OPEN);
    EXPECT_EQ(Send(HFSREQ_Reset).Length(), 0);
    EXPECT_EQ(OpenDir(dir_.string(), "*").Status(), 0);
}

TEST_F(FileSystemDriverTest, ListsATreeInChunks) {
    fs::create_directories(P("t/d1/d2/d3"));
    WriteAll(P("t/top.c"), "x");
    WriteAll(P("t/d1/one.c"), "x");
    WriteAll(P("t/d1/one.h"), "x");
    WriteAll(P("t/d1/d2/two.c"), "x");
    WriteAll(P("t/d1/d2/d3/three.c"), "x");
    auto tree = [&](std::uint16_t depth, std::uint16_t *finalStatus) {
        std::uint32_t slot = OpenDir(P("t"), "*.c").U32(2);
        std::set<std::string> names;
        for (int calls = 0; calls < 100; ++calls) {
            CHostFsRequest request(HFSREQ_ListTree);
            request.U16(depth).U16(0).U32(slot);
            Reply r = Send(request);
            auto records = Records(r);
            if (records.empty()) {
                *finalStatus = r.Status();
                break;
            }
            EXPECT_EQ(r.Status(), 0);
            for (auto &rec : records)
                names.insert(rec.first);
        }
        return names;
    };
    std::uint16_t status = 0;
    EXPECT_EQ(tree(0, &status),
              (std::set<std::string>{"top.c", "d1/one.c", "d1/d2/two.c", "d1/d2/d3/three.c"}));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(tree(1, &status), (std::set<std::string>{"top.c", "d1/one.c"}));

    fs::create_directory(P("empty"));
    std::uint32_t slot = OpenDir(P("empty"), "*").U32(2);
    CHostFsRequest request(HFSREQ_ListTree);
    request.U16(0).U16(0).U32(slot);
    Reply r = Send(request);
    EXPECT_EQ(r.Status(), 1);
    EXPECT_EQ(r.Length(), 4);
    EXPECT_EQ(HOST_GetU16(r.bytes.data() + 4), 0);

    // Many entries come back in several chunks, each below the chunk limit, nothing lost.
    fs::create_directory(P("many"));
    for (int i = 0; i < 600; ++i)
        WriteAll(P("many/file_with_a_rather_long_name_" + std::to_string(i)), "");
    slot = OpenDir(P("many"), "*").U32(2);
    std::size_t total = 0;
    int chunks = 0;
    for (;;) {
        CHostFsRequest more(HFSREQ_ListTree);
        more.U16(0).U16(0).U32(slot);
        Reply chunk = Send(more);
        EXPECT_LT(chunk.Length(), 16380);
        auto records = Records(chunk);
        if (records.empty())
            break;
        total += records.size();
        ++chunks;
    }
    EXPECT_EQ(total, 600u);
    EXPECT_GT(chunks, 1);
}

TEST_F(FileSystemDriverTest, ChecksAccess) {
    WriteAll(P("ro"), "x");
    WriteAll(P("rw"), "x");
    fs::permissions(P("ro"), fs::perms::owner_read);
    auto check = [&](std::uint8_t bits, const std::string &path) {
        CHostFsRequest request(HFSREQ_CheckAccess);
        request.U8(bits).Text(path.c_str());
        Reply r = Send(request);
        EXPECT_EQ(r.Length(), 2);
        return r.Status();
    };
    struct Case {
        std::uint8_t bits;
        std::string path;
        std::uint16_t status;
    } cases[] = {
        {HFS_ACCESS_READ, P("ro"), 0},
        {HFS_ACCESS_WRITE, P("ro"), HFS_ERR_ACCESS_DENIED},
        {HFS_ACCESS_DELETE, P("ro"), HFS_ERR_ACCESS_DENIED},
        {0, P("ro"), 0},
        {HFS_ACCESS_READ | HFS_ACCESS_WRITE | HFS_ACCESS_DELETE, P("rw"), 0},
        {HFS_ACCESS_WRITE | HFS_ACCESS_DELETE_CHILD, dir_.string(), 0},
        {HFS_ACCESS_READ, P("missing"), HFS_ERR_NOT_FOUND},
    };
    for (const Case &c : cases)
        EXPECT_EQ(check(c.bits, c.path), c.status) << c.path << " bits " << int(c.bits);

    if (RunningAsRoot())
        GTEST_SKIP() << "running as root: permission denial cannot be shown";
    fs::permissions(P("rw"), fs::perms::none);
    EXPECT_EQ(check(HFS_ACCESS_READ, P("rw")), HFS_ERR_ACCESS_DENIED);
    EXPECT_EQ(Open(HFS_OPEN_READ, P("rw")).Status(), HFS_ERR_ACCESS_DENIED);
}

TEST_F(FileSystemDriverTest, AnswersTheHostDirectoriesAndNames) {
    HostDirectories &d = HOST_GetDirectories();
    std::snprintf(d.tempDir, sizeof d.tempDir, "%s/", dir_.c_str());
    std::snprintf(d.configFile, sizeof d.configFile, "my.qvx");
    std::snprintf(d.startupScript, sizeof d.startupScript, "start.kph");
    Reply t = Send(HFSREQ_TempDir);
    EXPECT_EQ(t.Text(), dir_.string() + "/");
    EXPECT_EQ(t.Length(), t.Text().size() + 3);

    CHostFsRequest form1(HFSREQ_ConfigFile);
    form1.U8(1);
    Reply c = Send(form1);
    EXPECT_EQ(HOST_GetU16(c.bytes.data() + 2), 4);
    EXPECT_EQ(HOST_GetU16(c.bytes.data() + 4), 7);
    EXPECT_EQ(HOST_GetU16(c.bytes.data() + 6), 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.bytes.data() + 8)), "my.qvx");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.bytes.data() + 15)), "start.kph");
    EXPECT_EQ(c.Length(), 6 + 7 + 10);
    CHostFsRequest form0(HFSREQ_ConfigFile);
    form0.U8(0);
    EXPECT_EQ(Send(form0).Text(), "my.qvx");

    EXPECT_EQ(Send(HFSREQ_Magic).Length(), 12);
    Reply free = PathRequest(HFSREQ_FreeBytes, dir_.string());
    EXPECT_EQ(free.Length(), 10);
    EXPECT_GT(free.U64(2), 0u);
    EXPECT_EQ(Send(HFSREQ_HomeDir).Status(), 0);
    EXPECT_EQ(Send(HFSREQ_AppDataDir).Status(), 0);
    char temp[300];
    EXPECT_TRUE(HOST_FsDefaultTempDir(temp, sizeof temp));
    EXPECT_FALSE(HOST_FsDefaultTempDir(temp, 1));
}

TEST_F(FileSystemDriverTest, ResolvesLinksAndRefusesShortcuts) {
    WriteAll(P("target"), "x");
    fs::create_symlink(P("target"), P("link"));
    std::string real = fs::canonical(P("target")).string();
    EXPECT_EQ(PathRequest(HFSREQ_FinalPath, P("link")).Text(), real);
    EXPECT_EQ(PathRequest(HFSREQ_ResolveShortcut, P("link")).Text(), real);
    EXPECT_EQ(PathRequest(HFSREQ_ResolveShortcut, P("target")).Text(), P("target"));
    EXPECT_EQ(PathRequest(HFSREQ_ResolveShortcut, P("nothing")).Status(), HFS_ERR_NOT_FOUND);
    WriteAll(P("app.LNK"), "not a link");
    EXPECT_EQ(PathRequest(HFSREQ_ResolveShortcut, P("app.LNK")).Status(), HFS_ERR_BAD_FORMAT);
    EXPECT_EQ(PathRequest(HFSREQ_FinalPath, P("nothing")).Status(), HFS_ERR_NOT_FOUND);

    std::string request = "xxU" + P("link");
    request.push_back('\0');
    HOST_PutU16(reinterpret_cast<std::uint8_t *>(request.data()),
                static_cast<std::uint16_t>(request.size() - 2));
    std::vector<std::uint8_t> reply(HOST_DRIVER_BLOCK_BYTES);
    HOST_FsResolve(reinterpret_cast<const std::uint8_t *>(request.data()), reply.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(reply.data() + 4)), real);
}

TEST_F(FileSystemDriverTest, PipesCarryDataBetweenServerAndClient) {
    std::string name = P("pipe");
    auto open = [&](std::uint16_t flags, std::uint32_t size = 0) {
        CHostFsRequest request(HFSREQ_OpenPipe);
        request.U16(flags).Text(name.c_str()).U32(size);
        return Send(request);
    };
    auto write = [&](std::uint32_t pipe, const std::string &data) {
        CHostFsRequest request(HFSREQ_WritePipe);
        request.U32(pipe).U32(0).U16(static_cast<std::uint16_t>(data.size())).Bytes(data.data(), data.size());
        return Send(request);
    };
    auto read = [&](std::uint32_t pipe, std::uint16_t max) {
        CHostFsRequest request(HFSREQ_ReadPipe);
        request.U32(pipe).U32(0).U16(max);
        return Send(request);
    };
    EXPECT_EQ(open(HFS_PIPE_INBOUND).Status(), HFS_ERR_NOT_FOUND); // no such pipe to connect to
    EXPECT_EQ(open(HFS_PIPE_CREATE | HFS_PIPE_ACCESS_MASK).Status(), HFS_ERR_BAD_OPEN_MODE);
    EXPECT_EQ(open(HFS_PIPE_CREATE).Status(), HFS_ERR_BAD_OPEN_MODE);

    Reply server = open(HFS_PIPE_CREATE | HFS_PIPE_OUTBOUND, 8192);
    ASSERT_EQ(server.Status(), 0);
    std::uint32_t out = server.U32(2);
    EXPECT_EQ(write(out, "early").Status(), HFS_STATUS_NO_CLIENT);

    Reply client = open(HFS_PIPE_INBOUND);
    ASSERT_EQ(client.Status(), 0);
    std::uint32_t in = client.U32(2);
    EXPECT_NE(in, out);
    EXPECT_EQ(read(in, 100).Length(), 0); // nothing there yet
    EXPECT_EQ(write(out, "hello").Status(), 0);
    Reply got = read(in, 3);
    EXPECT_EQ(got.Status(), 0);
    EXPECT_EQ(got.Data(), "hel");
    EXPECT_EQ(read(in, 100).Data(), "lo");
    EXPECT_EQ(read(out, 10).Status(), HFS_ERR_ACCESS_DENIED); // wrong direction

    // More than the pipe holds: the rest stays pending in the driver until the reader takes it.
    std::string big(60000, 'z');
    std::string received;
    int pendingSeen = 0;
    for (int i = 0; i < 4; ++i) {
        Reply w = write(out, big);
        if (w.Status() == HFS_STATUS_UNKNOWN_OR_PENDING) {
            ++pendingSeen;
            for (int polls = 0; polls < 1000; ++polls) {
                Reply r = read(in, 0xFFFF);
                if (r.Length() > 2)
                    received += r.Data();
                Reply poll = write(out, "");
                if (poll.Status() == 0)
                    break;
                ASSERT_EQ(poll.Status(), HFS_STATUS_UNKNOWN_OR_PENDING);
            }
        } else {
            ASSERT_EQ(w.Status(), 0);
        }
    }
    for (Reply r = read(in, 0xFFFF); r.Length() > 2; r = read(in, 0xFFFF))
        received += r.Data();
    EXPECT_EQ(received, std::string(240000, 'z'));
    EXPECT_GT(pendingSeen, 0);

    // The reader leaves: the write fails once, then the writer waits for a new client.
    CHostFsRequest close(HFSREQ_ClosePipe);
    close.U16(0).U32(in);
    EXPECT_EQ(Send(close).Status(), 0);
    EXPECT_EQ(write(out, "lost").Status(), HFS_ERR_END_OF_DATA);
    EXPECT_EQ(write(out, "later").Status(), HFS_STATUS_NO_CLIENT);
    CHostFsRequest closeOut(HFSREQ_ClosePipe);
    closeOut.U16(0).U32(out);
    EXPECT_EQ(Send(closeOut).Status(), 0);
    EXPECT_FALSE(fs::exists(name)); // the creating side removes the pipe
    EXPECT_EQ(Send(closeOut).Status(), HFS_ERR_OTHER);
}

TEST_F(FileSystemDriverTest, PipeTableGrowsToItsLimit) {
    std::string name = P("many");
    CHostFsRequest create(HFSREQ_OpenPipe);
    create.U16(HFS_PIPE_CREATE | HFS_PIPE_INBOUND).Text(name.c_str()).U32(0);
    std::set<std::uint32_t> numbers;
    Reply r;
    for (int i = 0; i < 700; ++i) {
        r = Send(create);
        if (r.Status() != 0)
            break;
        numbers.insert(r.U32(2));
    }
    EXPECT_EQ(numbers.size(), 640u);
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(r.Status(), HFS_ERR_TOO_MANY_OPEN);
}

TEST(FileSystemPathText, EscapesReservedCharactersExceptTheDriveColon) {
    struct Case {
        std::u16string in;
        std::u16string out;
        bool changed;
    } cases[] = {
        {u"C:\\dir\\file", u"C:\\dir\\file", false},
        {u"c:\\a:b",
         u"c:\\a\xF03A"
         u"b",
         true},
        {u"C:/dir", u"C\xF03A/dir", true},
        {u"C:name", u"C\xF03Aname", true},
        {u"1:\\x", u"1\xF03A\\x", true},
        {u"a\"<>|b",
         u"a\xF022\xF03C\xF03E\xF07C"
         u"b",
         true},
        {u"", u"", false},
    };
    for (const Case &c : cases) {
        std::u16string s = c.in;
        EXPECT_EQ(HOST_EscapeReservedPathChars(s.data()), c.changed);
        EXPECT_EQ(s, c.out);
        HOST_UnescapeReservedPathChars(s.data());
        EXPECT_EQ(s, c.in);
    }
    std::u16string listed = u"a\xF03A"
                            u"b";
    HOST_UnescapeReservedPathChars(listed.data());
    EXPECT_EQ(listed, u"a:b");
}

TEST(FileSystemPathText, ConvertsBetweenUtf8AndUtf16WithinCapacity) {
    char16_t wide[8];
    EXPECT_EQ(HOST_Utf8ToWide("a\xC3\xA9\xF0\x9F\x98\x80", wide, 8), 4); // a, e-acute, surrogate pair
    EXPECT_EQ(wide[1], 0xE9);
    EXPECT_EQ(wide[2], 0xD83D);
    char back[16];
    EXPECT_EQ(HOST_WideToUtf8(wide, back, sizeof back), 7);
    EXPECT_STREQ(back, "a\xC3\xA9\xF0\x9F\x98\x80");
    for (const char *bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"})
        EXPECT_EQ(HOST_Utf8ToWide(bad, wide, 8), -1) << bad;
    EXPECT_EQ(HOST_Utf8ToWide("abcdefgh", wide, 8), -1); // no room for the terminator
    EXPECT_EQ(HOST_WideToUtf8(wide, back, 3), -1);
    const char16_t lone[] = {0xDC00, 0};
    EXPECT_EQ(HOST_WideToUtf8(lone, back, sizeof back), -1);
}

} // namespace

namespace {

TEST(FileSystemPathText, ConvertsBetweenUtf8AndTheAnsiCodePage) {
    struct Case {
        std::string from;
        bool fromUtf8;
        bool toUtf8;
        std::string to;
    } cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC", true, false, "caf\xE9 \x80"}, // e-acute and the euro sign
        {"caf\xE9 \x80", false, true, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"\xE4\xB8\xAD|\xF0\x9F\x98\x80", true, false, "?|?"}, // not in the code page
        {"plain", true, true, "plain"},
        {"", true, false, ""},
    };
    for (const Case &c : cases) {
        char out[64];
        std::size_t n =
            HOST_ConvertCodePage(c.from.data(), c.from.size(), out, sizeof out, c.fromUtf8, c.toUtf8);
        EXPECT_EQ(std::string(out, n), c.to) << c.from;
    }
    char small[3];
    EXPECT_EQ(HOST_ConvertCodePage("abcd", 4, small, sizeof small, false, false), 0u);
    EXPECT_EQ(HOST_ConvertCodePage("\xC3", 1, small, sizeof small, true, false), 0u);
}

TEST_F(FileSystemDriverTest, WritesFailuresToTheDiagnosticFile) {
    fs::path before = fs::current_path();
    ASSERT_EQ(PathRequest(HFSREQ_ChangeDir, dir_.string()).Status(), 0);
    CHostFsRequest diag(HFSREQ_ConfigLine);
    diag.Text("DIAG");
    EXPECT_EQ(Send(diag).Length(), 0);
    EXPECT_EQ(Open(HFS_OPEN_READ, "missing.txt").Status(), HFS_ERR_NOT_FOUND);
    EXPECT_EQ(Send(HFSREQ_Stop).Length(), 0);
    fs::current_path(before);
    std::string text = ReadAll(dir_ / "diag.qvx");
    EXPECT_EQ(text.rfind("openex: 00000002 ", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
}

} // namespace
