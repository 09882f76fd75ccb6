#include "host/drivers/filesys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/drivertable.h"
#include "host/os/dirs.h"
#include "host/os/env.h"
#include "host/os/files.h"
#include "host/os/fs.h"
#include "host/osdriver.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::size_t kPathLimit = 260; // the listing's limit on directory and search paths
constexpr std::size_t kReadDirReserve = 1045;
constexpr std::size_t kTreeInitialBytes = 50000;
constexpr std::size_t kTreeChunkBytes = 16380;
constexpr std::size_t kTreeNameLimit = 65533;
constexpr std::size_t kPipeTableStart = 10;
constexpr std::size_t kPipeTableGrowLimit = 512;
constexpr std::size_t kMaxPipeRead = 0xFFFF - 2;
constexpr std::size_t kDateTimeTextMax = 31;

enum DirState : int { kDirFree = -1, kDirEmpty = -2, kDirOpen = 0 };

struct DirSlot {
    int state = kDirFree;
    std::unique_ptr<COsDirReader> reader;
    bool more = false;
    OsDirEntry current;
    std::string base;    // directory text with its separator ("" for the working directory)
    std::string pattern; // name pattern of the current find
    // Recursive listing.
    bool hasTree = false;
    std::vector<std::uint8_t> tree;
    std::size_t treeRead = 0;
    std::uint16_t treeStatus = 1;
};

struct PipeEntry {
    bool inUse = false;
    bool writer = false;
    bool created = false; // this side made the FIFO and removes it at close
    int fd = -1;          // -1 while a writer waits for its reader
    std::size_t bufferSize = 0;
    std::string path;
    std::vector<std::uint8_t> pending; // data of a write the pipe has not taken yet
};

struct FsState {
    int diagFd = -1;
    std::uint8_t eol = 1;
    DirSlot dirs[HFS_DIR_SLOTS];
    std::vector<PipeEntry> pipes;
    std::set<int> files;
    std::u16string wide; // HOST_ConvertCodePage's buffer; grows, never shrinks
    void *directBuffer = nullptr;
    int lastError = 0;
};
FsState g_fs;

// -----------------------------------------------------------------------------------------------
// Reply writing

void SetLength(std::uint8_t *reply, std::size_t length) {
    HOST_PutU16(reply, static_cast<std::uint16_t>(length));
}

void Status(std::uint8_t *reply, std::uint16_t status) {
    SetLength(reply, 2);
    HOST_PutU16(reply + 2, status);
}

void TextReply(std::uint8_t *reply, const char *text) {
    std::size_t n = std::strlen(text);
    if (n > HOST_DRIVER_MAX_PAYLOAD - 3)
        n = HOST_DRIVER_MAX_PAYLOAD - 3;
    HOST_PutU16(reply + 2, 0);
    std::memcpy(reply + 4, text, n);
    reply[4 + n] = 0;
    SetLength(reply, n + 3);
}

// Appends little-endian fields behind the status word.
class CReplyWriter {
public:
    explicit CReplyWriter(std::uint8_t *reply, std::uint16_t status = 0) : reply_(reply), pos_(4) {
        HOST_PutU16(reply + 2, status);
    }
    CReplyWriter &U16(std::uint16_t v) {
        HOST_PutU16(reply_ + pos_, v);
        pos_ += 2;
        return *this;
    }
    CReplyWriter &U32(std::uint32_t v) {
        HOST_PutU32(reply_ + pos_, v);
        pos_ += 4;
        return *this;
    }
    CReplyWriter &U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        return U32(static_cast<std::uint32_t>(v >> 32));
    }
    CReplyWriter &Bytes(const void *p, std::size_t n) {
        if (n)
            std::memcpy(reply_ + pos_, p, n);
        pos_ += n;
        return *this;
    }
    void Finish() { SetLength(reply_, pos_ - 2); }

private:
    std::uint8_t *reply_;
    std::size_t pos_;
};

// -----------------------------------------------------------------------------------------------
// Errors

std::uint16_t MapError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EHOSTUNREACH:
    case ENETUNREACH:
        return HFS_ERR_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return HFS_ERR_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return HFS_ERR_ACCESS_DENIED;
    case ENOEXEC:
        return HFS_ERR_BAD_FORMAT;
    case EEXIST:
        return HFS_ERR_EXISTS;
    case EBUSY:
        return HFS_ERR_BUSY;
    case EPIPE:
    case ENODATA:
        return HFS_ERR_END_OF_DATA;
    case EISDIR:
        return HFS_ERR_IS_DIRECTORY;
    default:
        return HFS_ERR_OTHER;
    }
}

void Diag(const char *label, int error) {
    if (g_fs.diagFd < 0)
        return;
    char line[400];
    std::string text = OS_ErrorText(error);
    if (text.size() > 256)
        text.resize(256);
    int n = text.empty() ? std::snprintf(line, sizeof line, "%s: %08x\n", label, static_cast<unsigned>(error))
                         : std::snprintf(line, sizeof line, "%s: %08x %s\n", label,
                                         static_cast<unsigned>(error), text.c_str());
    if (n > 0) {
        int ignored;
        OS_FileWriteAll(g_fs.diagFd, line,
                        std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1), &ignored);
    }
}

// Records a failed call (error is an errno value) and returns the status for it.
std::uint16_t Fail(const char *label, int error) {
    std::uint16_t status = MapError(error);
    g_fs.lastError = status;
    Diag(label, error);
    return status;
}

// Records a failure that has no system error behind it.
std::uint16_t FailWith(const char *label, std::uint16_t status) {
    g_fs.lastError = status;
    Diag(label, 0);
    return status;
}

void FailReply(std::uint8_t *reply, const char *label, int error) {
    Status(reply, Fail(label, error));
}

// -----------------------------------------------------------------------------------------------
// Request payload with bounds

class CPayload {
public:
    CPayload(const std::uint8_t *request) {
        std::uint16_t length = HOST_GetU16(request);
        p_ = request + 3;
        n_ = length > 0 ? length - 1u : 0u;
    }
    bool Has(std::size_t offset, std::size_t bytes) const { return offset + bytes <= n_; }
    std::uint8_t U8(std::size_t o) const { return Has(o, 1) ? p_[o] : 0; }
    std::uint16_t U16(std::size_t o) const { return Has(o, 2) ? HOST_GetU16(p_ + o) : 0; }
    std::uint32_t U32(std::size_t o) const { return Has(o, 4) ? HOST_GetU32(p_ + o) : 0; }
    // The NUL-terminated text at offset; false when it has no terminator inside the payload.
    bool Text(std::size_t o, const char **text, std::size_t *next = nullptr) const {
        if (o >= n_)
            return false;
        const void *nul = std::memchr(p_ + o, 0, n_ - o);
        if (!nul)
            return false;
        *text = reinterpret_cast<const char *>(p_ + o);
        if (next)
            *next = static_cast<std::size_t>(static_cast<const std::uint8_t *>(nul) - p_) + 1;
        return true;
    }
    const std::uint8_t *At(std::size_t o) const { return p_ + o; }
    std::size_t Size() const { return n_; }

private:
    const std::uint8_t *p_;
    std::size_t n_;
};

// -----------------------------------------------------------------------------------------------
// Life cycle and configuration

void CloseDirSlot(DirSlot &slot) {
    slot = DirSlot{};
}

void ResetDirs() {
    for (DirSlot &slot : g_fs.dirs)
        CloseDirSlot(slot);
}

void CloseDiag() {
    if (g_fs.diagFd >= 0)
        OS_FileClose(g_fs.diagFd);
    g_fs.diagFd = -1;
}

void ConfigLine(const CPayload &in, std::uint8_t *reply) {
    const char *line = "";
    in.Text(0, &line);
    if (std::strncmp(line, "DIAG", 4) == 0) {
        CloseDiag();
        int fd = OS_FileOpen("diag.qvx", OS_ACCESS_WRITE, OsOpenDisposition::CreateAlways);
        if (fd >= 0)
            g_fs.diagFd = fd;
        SetLength(reply, 0);
        return;
    }
    const char *value = nullptr;
    if (HOST_MatchConfigKey(line, "EOL", &value)) {
        std::string v(value);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
            v.pop_back();
        if (v == "LF" || v == "CR") {
            g_fs.eol = v == "LF" ? 1 : 3;
            SetLength(reply, 0);
            return;
        }
    }
    // A refusal: 32 bytes, status 0 and the text.
    std::memset(reply + 2, 0, 32);
    std::memcpy(reply + 4, "syntax error", 12);
    SetLength(reply, 32);
}

void Describe(std::uint8_t *reply) {
    std::uint8_t *r = reply + 2;
    std::memset(r, 0, HFS_INFO_RECORD_BYTES);
    r[0] = 0x03;
    r[1] = 0x1A;
    r[2] = '0';
    std::memcpy(r + 3, "NT File System", 14);
    r[0x40] = g_fs.eol;
    r[0x41] = '/';
    r[0x42] = 0x80;
    r[0x43] = 0x50;
    r[0x44] = 0x00;
    r[0x45] = 0x50;
    r[0x46] = 0x02;
    SetLength(reply, HFS_INFO_RECORD_BYTES);
}

// -----------------------------------------------------------------------------------------------
// Files

bool KnownFile(std::uint32_t handle) {
    return handle <= 0x7FFFFFFF && g_fs.files.count(static_cast<int>(handle)) != 0;
}

void OpenFile(const CPayload &in, std::uint8_t *reply) {
    std::uint16_t flags = in.U16(0);
    const char *path;
    if (!in.Text(2, &path)) {
        Status(reply, FailWith("openex", HFS_ERR_OTHER));
        return;
    }
    int access;
    switch (flags & HFS_OPEN_ACCESS_MASK) {
    case HFS_OPEN_READ:
        access = OS_ACCESS_READ;
        break;
    case HFS_OPEN_WRITE:
        access = OS_ACCESS_WRITE;
        break;
    case HFS_OPEN_READ_WRITE:
        access = OS_ACCESS_READ_WRITE;
        break;
    default:
        Status(reply, FailWith("openex", HFS_ERR_BAD_OPEN_MODE));
        return;
    }
    OsOpenDisposition disposition;
    if ((flags & (HFS_OPEN_NEW | HFS_OPEN_CREATE)) == (HFS_OPEN_NEW | HFS_OPEN_CREATE))
        disposition = OsOpenDisposition::CreateNew;
    else if (flags & HFS_OPEN_CREATE)
        disposition =
            flags & HFS_OPEN_TRUNCATE ? OsOpenDisposition::CreateAlways : OsOpenDisposition::CreateIfMissing;
    else if (flags & HFS_OPEN_TRUNCATE)
        disposition = OsOpenDisposition::TruncateExisting;
    else
        disposition = OsOpenDisposition::OpenExisting;
    int fd = OS_FileOpen(path, access, disposition);
    if (fd < 0) {
        FailReply(reply, "openex", -fd);
        return;
    }
    OsFileInfo info;
    int rc = OS_FileStatFd(fd, &info);
    if (rc == 0 && info.isDirectory) {
        OS_FileClose(fd);
        Status(reply, FailWith("openex", HFS_ERR_IS_DIRECTORY));
        return;
    }
    if (rc != 0 && !(flags & HFS_OPEN_NO_INFO)) {
        OS_FileClose(fd);
        FailReply(reply, "openex", -rc);
        return;
    }
    g_fs.files.insert(fd);
    CReplyWriter w(reply);
    w.U32(static_cast<std::uint32_t>(fd));
    if (flags & HFS_OPEN_NO_INFO)
        w.U64(0).U64(0);
    else
        w.U64(info.size).U64(static_cast<std::uint64_t>(info.modified));
    w.Finish();
}

void CloseFile(const CPayload &in, std::uint8_t *reply) {
    std::uint16_t flags = in.U16(0);
    std::uint32_t handle = in.U32(2);
    if (!KnownFile(handle)) {
        FailReply(reply, "closeex", EBADF);
        return;
    }
    int fd = static_cast<int>(handle);
    g_fs.files.erase(fd);
    if (flags & HFS_CLOSE_NO_INFO) {
        int rc = OS_FileClose(fd);
        if (rc < 0)
            FailReply(reply, "closeex", -rc);
        else
            Status(reply, 0);
        return;
    }
    OsFileInfo info;
    int rc = OS_FileSync(fd);
    // Files that cannot be synchronised (pipes, terminals) are still closed cleanly.
    if (rc == -EINVAL || rc == -EROFS)
        rc = 0;
    if (rc == 0)
        rc = OS_FileStatFd(fd, &info);
    int closed = OS_FileClose(fd);
    if (rc == 0)
        rc = closed;
    if (rc < 0) {
        FailReply(reply, "closeex", -rc);
        return;
    }
    CReplyWriter(reply)
        .U32(0xFFFFFFFF)
        .U64(info.size)
        .U64(static_cast<std::uint64_t>(info.modified))
        .Finish();
}

void FlushFile(const CPayload &in, std::uint8_t *reply) {
    std::uint32_t handle = in.U32(2);
    if (KnownFile(handle))
        OS_FileSync(static_cast<int>(handle));
    Status(reply, 0);
}

// Sets the position of a positioned transfer; 0 or -errno.
int Position(int fd, std::uint32_t low, std::uint32_t high) {
    if (low == HFS_CURRENT_POSITION && high == HFS_CURRENT_POSITION)
        return 0;
    std::uint64_t pos = static_cast<std::uint64_t>(high) << 32 | low;
    if (pos > 0x7FFFFFFFFFFFFFFFull)
        return -EINVAL;
    std::int64_t r = OS_FileSeek(fd, static_cast<std::int64_t>(pos), 0);
    return r < 0 ? static_cast<int>(r) : 0;
}

// Reads until count bytes or the end of the file.
std::int64_t ReadFull(int fd, std::uint8_t *buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        std::int64_t n = OS_FileRead(fd, buffer + done, count - done);
        if (n < 0)
            return done ? static_cast<std::int64_t>(done) : n;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

void ReadFile(const CPayload &in, std::uint8_t *reply) {
    void *direct = g_fs.directBuffer;
    g_fs.directBuffer = nullptr;
    if (!in.Has(0, 14)) {
        Status(reply, FailWith("readex", HFS_ERR_OTHER));
        return;
    }
    std::uint32_t handle = in.U32(0);
    std::size_t count = in.U16(12);
    if (!KnownFile(handle)) {
        FailReply(reply, "readex", EBADF);
        return;
    }
    int fd = static_cast<int>(handle);
    if (int rc = Position(fd, in.U32(4), in.U32(8)); rc < 0) {
        FailReply(reply, "readex", -rc);
        return;
    }
    if (!direct && count > HFS_MAX_READ_REPLY_DATA)
        count = HFS_MAX_READ_REPLY_DATA;
    std::uint8_t *target = direct ? static_cast<std::uint8_t *>(direct) : reply + 4;
    std::int64_t n = ReadFull(fd, target, count);
    if (n < 0) {
        FailReply(reply, "readex", static_cast<int>(-n));
        return;
    }
    if (n == 0) {
        g_fs.lastError = HFS_ERR_END_OF_DATA;
        Status(reply, HFS_ERR_END_OF_DATA);
        return;
    }
    HOST_PutU16(reply + 2, 0);
    if (direct) {
        HOST_PutU32(reply + 4, static_cast<std::uint32_t>(n));
        SetLength(reply, 6);
    } else {
        SetLength(reply, static_cast<std::size_t>(n) + 2);
    }
}

void WriteFile(const CPayload &in, std::uint8_t *reply) {
    const void *direct = g_fs.directBuffer;
    g_fs.directBuffer = nullptr;
    std::size_t count = in.U16(12);
    // The data must be there: behind the header in the request, or in the direct buffer.
    if (!in.Has(0, 14) || (!direct && !in.Has(14, count))) {
        Status(reply, FailWith("writeex", HFS_ERR_OTHER));
        return;
    }
    std::uint32_t handle = in.U32(0);
    if (!KnownFile(handle)) {
        FailReply(reply, "writeex", EBADF);
        return;
    }
    int fd = static_cast<int>(handle);
    if (int rc = Position(fd, in.U32(4), in.U32(8)); rc < 0) {
        FailReply(reply, "writeex", -rc);
        return;
    }
    int error = 0;
    std::int64_t n = OS_FileWriteAll(fd, direct ? direct : in.At(14), count, &error);
    if (n != static_cast<std::int64_t>(count)) {
        FailReply(reply, "writeex", error ? error : ENOSPC);
        return;
    }
    Status(reply, 0);
}

void TruncateFile(const CPayload &in, std::uint8_t *reply) {
    std::uint32_t handle = in.U32(0);
    if (!KnownFile(handle)) {
        FailReply(reply, "trunc", EBADF);
        return;
    }
    int fd = static_cast<int>(handle);
    int rc = OS_FileTruncate(fd, 0);
    // A later write must start at the new end, not leave a hole of zeros before it.
    if (rc == 0) {
        std::int64_t pos = OS_FileSeek(fd, 0, 0);
        rc = pos < 0 ? static_cast<int>(pos) : 0;
    }
    if (rc < 0)
        FailReply(reply, "trunc", -rc);
    else
        Status(reply, 0);
}

void PathOp(const CPayload &in, std::uint8_t *reply, const char *label, int (*op)(const char *)) {
    const char *path;
    if (!in.Text(0, &path)) {
        Status(reply, FailWith(label, HFS_ERR_OTHER));
        return;
    }
    int rc = op(path);
    if (rc < 0)
        FailReply(reply, label, -rc);
    else
        Status(reply, 0);
}

int DeletePath(const char *path) {
    return OS_FileUnlink(path);
}

int ChangeDir(const char *path) {
    return OS_ChangeDir(path[0] ? path : "/");
}

void RenameFile(const CPayload &in, std::uint8_t *reply) {
    const char *from;
    const char *to;
    std::size_t next = 0;
    if (!in.Text(0, &from, &next) || !in.Text(next, &to)) {
        Status(reply, FailWith("move", HFS_ERR_OTHER));
        return;
    }
    int rc = OS_FileRenameNoReplace(from, to);
    if (rc == -EXDEV) {
        // Across file systems: copy, then remove the original; nothing is lost when either fails.
        rc = OS_FileCopyNew(from, to);
        if (rc == -EISDIR)
            rc = -EXDEV;
        if (rc == 0) {
            rc = OS_FileUnlink(from);
            if (rc < 0)
                OS_FileUnlink(to);
        }
    }
    if (rc < 0)
        FailReply(reply, "move", -rc);
    else
        Status(reply, 0);
}

void StatPath(const CPayload &in, std::uint8_t *reply) {
    const char *path;
    if (!in.Text(0, &path)) {
        Status(reply, FailWith("statex", HFS_ERR_OTHER));
        return;
    }
    OsFileInfo info;
    if (int rc = OS_FileStat(path, &info); rc < 0) {
        FailReply(reply, "statex", -rc);
        return;
    }
    if (info.isDirectory) {
        CReplyWriter(reply).U32(HFS_KIND_DIRECTORY).U64(0).U64(0).Finish();
        return;
    }
    OsLocalTime lt{};
    OS_LocalTime(info.modified, &lt);
    std::string date = OS_FormatLocalDate(info.modified);
    std::string time = OS_FormatLocalTime(info.modified);
    date.resize(std::min(date.size(), kDateTimeTextMax));
    time.resize(std::min(time.size(), kDateTimeTextMax));
    std::string text = date + " " + time;
    CReplyWriter w(reply);
    w.U32(info.readOnly ? HFS_KIND_READ_ONLY_FILE : HFS_KIND_FILE)
        .U64(info.size)
        .U64(static_cast<std::uint64_t>(info.modified));
    for (int v : {lt.second, lt.minute, lt.hour, lt.day, lt.month, lt.year, lt.weekday, 0, info.modifiedMs})
        w.U16(static_cast<std::uint16_t>(v));
    w.Bytes(text.c_str(), text.size() + 1).Finish();
}

std::string ParentOf(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

void CheckAccess(const CPayload &in, std::uint8_t *reply) {
    std::uint8_t bits = in.U8(0);
    const char *path;
    if (!in.Text(1, &path)) {
        Status(reply, FailWith("access", HFS_ERR_OTHER));
        return;
    }
    OsFileInfo info;
    if (int rc = OS_FileStat(path, &info); rc < 0) {
        Status(reply, rc == -ENOENT || rc == -ENOTDIR ? HFS_ERR_NOT_FOUND : HFS_ERR_ACCESS_DENIED);
        return;
    }
    constexpr std::uint8_t kChanging = 0x02 | 0x08 | 0x10 | 0x20 | 0x40 | 0x80;
    if (info.readOnly && !info.isDirectory && (bits & kChanging)) {
        Status(reply, HFS_ERR_ACCESS_DENIED);
        return;
    }
    int self = 0;
    int parent = 0;
    if (bits & HFS_ACCESS_EXECUTE)
        self |= OS_ACCESS_EXECUTE;
    if (bits & HFS_ACCESS_READ)
        self |= OS_ACCESS_READ;
    if (bits & (HFS_ACCESS_WRITE_ATTRIBUTES | HFS_ACCESS_APPEND))
        self |= OS_ACCESS_WRITE;
    if (info.isDirectory) {
        // Creating in or deleting from a directory needs write and search permission on it.
        if (bits & (HFS_ACCESS_WRITE | HFS_ACCESS_DELETE_CHILD))
            self |= OS_ACCESS_WRITE | OS_ACCESS_EXECUTE;
        if (bits & HFS_ACCESS_DELETE)
            parent |= OS_ACCESS_WRITE | OS_ACCESS_EXECUTE;
    } else {
        if (bits & HFS_ACCESS_WRITE)
            self |= OS_ACCESS_WRITE;
        // Deleting a file is a right on its directory.
        if (bits & (HFS_ACCESS_DELETE_CHILD | HFS_ACCESS_DELETE))
            parent |= OS_ACCESS_WRITE | OS_ACCESS_EXECUTE;
    }
    if ((self && OS_CheckAccess(path, self) != 0) ||
        (parent && OS_CheckAccess(ParentOf(path).c_str(), parent) != 0)) {
        Status(reply, HFS_ERR_ACCESS_DENIED);
        return;
    }
    Status(reply, 0);
}

void FreeBytes(const CPayload &in, std::uint8_t *reply) {
    const char *path = "";
    in.Text(0, &path);
    std::uint64_t bytes = 0;
    if (OS_FreeBytes(path[0] ? path : ".", &bytes) != 0)
        bytes = 0;
    CReplyWriter(reply).U64(bytes).Finish();
}

// -----------------------------------------------------------------------------------------------
// Directories

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Starts a find on dir + pattern in the slot: true when the directory could be read (it may have
// no matching entries), false with *error for failures other than "not found".
bool StartFind(DirSlot &slot, const std::string &search, int *error) {
    std::string dir;
    std::string pattern;
    std::size_t slash = search.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        pattern = search;
    } else {
        dir = search.substr(0, slash + 1);
        pattern = search.substr(slash + 1);
    }
    if (pattern.empty())
        pattern = "*";
    slot.pattern = pattern;
    slot.more = false;
    slot.reader.reset();
    int e = 0;
    slot.reader = COsDirReader::Open(dir.c_str(), &e);
    if (!slot.reader) {
        if (e == ENOENT || e == ENOTDIR)
            return true;
        *error = e;
        return false;
    }
    return true;
}

// Moves to the next entry that matches the slot's pattern.
void Advance(DirSlot &slot) {
    slot.more = false;
    if (!slot.reader)
        return;
    while (slot.reader->Next(&slot.current)) {
        if (OS_MatchPattern(slot.pattern.c_str(), slot.current.name.c_str())) {
            slot.more = true;
            return;
        }
    }
    slot.reader.reset();
}

DirSlot *SlotAt(std::uint32_t index) {
    if (index >= static_cast<std::uint32_t>(HFS_DIR_SLOTS) || g_fs.dirs[index].state == kDirFree)
        return nullptr;
    return &g_fs.dirs[index];
}

void OpenDir(const CPayload &in, std::uint8_t *reply) {
    int index = -1;
    for (int i = 0; i < HFS_DIR_SLOTS && index < 0; ++i)
        if (g_fs.dirs[i].state == kDirFree)
            index = i;
    if (index < 0) {
        Status(reply, FailWith("opendir", HFS_ERR_TOO_MANY_OPEN));
        return;
    }
    const char *path;
    const char *pattern = "";
    std::size_t next = 0;
    if (!in.Text(0, &path, &next)) {
        Status(reply, FailWith("opendir", HFS_ERR_OTHER));
        return;
    }
    in.Text(next, &pattern);
    std::size_t pathLen = std::strlen(path);
    std::size_t patternLen = std::strlen(pattern);
    if (pathLen >= kPathLimit || patternLen >= kPathLimit ||
        pathLen + (patternLen ? patternLen : 1) >= kPathLimit) {
        Status(reply, FailWith("opendir", HFS_ERR_OTHER));
        return;
    }
    DirSlot &slot = g_fs.dirs[index];
    CloseDirSlot(slot);
    slot.base = path;
    if (!slot.base.empty() && !IsSeparator(slot.base.back()))
        slot.base += '/';
    int error = 0;
    if (!StartFind(slot, slot.base + (patternLen ? pattern : "*"), &error)) {
        CloseDirSlot(slot);
        Status(reply, Fail("opendir", error));
        return;
    }
    Advance(slot);
    slot.state = slot.more ? kDirOpen : kDirEmpty;
    CReplyWriter(reply).U32(static_cast<std::uint32_t>(index)).Finish();
}

void CloseDir(const CPayload &in, std::uint8_t *reply) {
    DirSlot *slot = SlotAt(in.U32(0));
    if (!slot) {
        Status(reply, HFS_ERR_NOT_FOUND);
        return;
    }
    CloseDirSlot(*slot);
    Status(reply, 0);
}

// Appends a directory-entry record.
void AppendRecord(std::vector<std::uint8_t> &out, std::uint8_t kind, const std::string &text) {
    std::size_t at = out.size();
    out.resize(at + text.size() + 4);
    HOST_PutU16(out.data() + at, static_cast<std::uint16_t>(text.size() + 4));
    out[at + 2] = kind;
    std::memcpy(out.data() + at + 3, text.data(), text.size());
    out[at + 3 + text.size()] = 0;
}

std::uint8_t EntryKind(const OsDirEntry &e) {
    return static_cast<std::uint8_t>((e.isDirectory ? HFS_ENTRY_DIRECTORY : 0) |
                                     (e.readOnly || e.hidden ? HFS_ENTRY_ATTRIBUTE : 0));
}

void ReadDir(const CPayload &in, std::uint8_t *reply) {
    std::uint16_t maxEntries = in.U16(0);
    std::size_t capacity = std::min<std::size_t>(in.U16(2), HOST_DRIVER_MAX_PAYLOAD);
    DirSlot *slot = SlotAt(in.U32(4));
    if (!slot) {
        Status(reply, HFS_ERR_NOT_FOUND);
        return;
    }
    std::vector<std::uint8_t> records;
    std::uint16_t count = 0;
    if (capacity >= HFS_READDIR_MIN_CAPACITY) {
        std::size_t limit = capacity - kReadDirReserve;
        while (count < maxEntries && slot->state != kDirEmpty && slot->more && 4 + records.size() < limit) {
            AppendRecord(records, EntryKind(slot->current), slot->current.name);
            ++count;
            Advance(*slot);
        }
    }
    CReplyWriter(reply).U16(count).Bytes(records.data(), records.size()).Finish();
}

// Collects the recursive listing into the slot's result buffer.
void CollectTree(DirSlot &slot, std::uint16_t depthLimit) {
    std::vector<std::string> level{""};
    std::size_t levelIndex = 0; // the entry of `level` whose find is running
    int levelCount = 0;
    bool stoppedEarly = false;
    auto out = [&](std::uint8_t kind, const std::string &text) {
        try {
            AppendRecord(slot.tree, kind, text);
            return true;
        } catch (const std::bad_alloc &) {
            return false;
        }
    };
    for (;;) {
        // The entries of the current find.
        while (slot.more) {
            const OsDirEntry &e = slot.current;
            const std::string &rel = level[levelIndex];
            bool ok = true;
            if (e.isDirectory) {
                if (e.name != "." && e.name != "..")
                    ok = out(
                        static_cast<std::uint8_t>(HFS_ENTRY_DIRECTORY | (EntryKind(e) & HFS_ENTRY_ATTRIBUTE)),
                        rel + e.name);
            } else {
                std::string text = rel.size() + e.name.size() >= kTreeNameLimit ? e.name : rel + e.name;
                ok = out(EntryKind(e), text);
            }
            if (!ok) {
                stoppedEarly = true;
                break;
            }
            Advance(slot);
        }
        if (stoppedEarly)
            break;
        // The next directory of this level, else the next level.
        if (levelIndex + 1 < level.size()) {
            ++levelIndex;
            std::string search = slot.base + level[levelIndex] + slot.pattern;
            if (search.size() >= kPathLimit) {
                stoppedEarly = true;
                break;
            }
            int error = 0;
            if (StartFind(slot, search, &error))
                Advance(slot);
            continue;
        }
        if (depthLimit && levelCount >= depthLimit)
            break;
        std::string pattern = slot.pattern;
        std::vector<std::string> nextLevel;
        for (const std::string &rel : level) {
            int error = 0;
            auto reader =
                COsDirReader::Open((slot.base.empty() ? std::string(".") : slot.base + rel).c_str(), &error);
            if (!reader)
                continue;
            OsDirEntry e;
            while (reader->Next(&e)) {
                if (!e.isDirectory || e.name == "." || e.name == "..")
                    continue;
                std::string sub = rel + e.name + "/";
                if (sub.size() < kPathLimit)
                    nextLevel.push_back(std::move(sub));
            }
        }
        if (nextLevel.empty())
            break;
        ++levelCount;
        level = std::move(nextLevel);
        levelIndex = 0;
        std::string search = slot.base + level[0] + pattern;
        if (search.size() >= kPathLimit) {
            stoppedEarly = true;
            break;
        }
        int error = 0;
        if (StartFind(slot, search, &error))
            Advance(slot);
    }
    slot.treeStatus = stoppedEarly && slot.more ? 3 : 1;
    slot.more = false;
    slot.reader.reset();
}

void ListTree(const CPayload &in, std::uint8_t *reply) {
    DirSlot *slot = SlotAt(in.U32(4));
    if (!slot) {
        Status(reply, HFS_ERR_NOT_FOUND);
        return;
    }
    if (slot->base.empty()) {
        slot->tree = {};
        slot->hasTree = false;
        Status(reply, FailWith("listtree", HFS_ERR_OTHER));
        return;
    }
    if (!slot->hasTree) {
        slot->hasTree = true;
        slot->tree.reserve(kTreeInitialBytes);
        slot->treeRead = 0;
        CollectTree(*slot, in.U16(0));
    }
    std::size_t start = slot->treeRead;
    std::size_t end = start;
    std::uint16_t count = 0;
    while (end + 2 <= slot->tree.size()) {
        std::size_t len = HOST_GetU16(slot->tree.data() + end);
        if (end + len - start + 4 >= kTreeChunkBytes)
            break;
        end += len;
        ++count;
    }
    if (count == 0) {
        std::uint16_t status = slot->treeStatus;
        slot->tree = {};
        slot->hasTree = false;
        slot->treeRead = 0;
        CReplyWriter(reply, status).U16(0).Finish();
        return;
    }
    slot->treeRead = end;
    CReplyWriter(reply).U16(count).Bytes(slot->tree.data() + start, end - start).Finish();
}

// -----------------------------------------------------------------------------------------------
// Host directories and names

void DirectoryText(std::uint8_t *reply, const char *text) {
    TextReply(reply, text);
}

void WorkingDir(std::uint8_t *reply) {
    std::string cwd = OS_GetCwd();
    if (cwd.empty()) {
        Status(reply, FailWith("reportpwd", HFS_ERR_OTHER));
        return;
    }
    TextReply(reply, cwd.c_str());
}

void HomeDir(std::uint8_t *reply) {
    auto home = OS_GetEnv("HOME");
    if (!home || home->empty())
        home = OS_UserHomeDir();
    if (!home || home->empty()) {
        Status(reply, HFS_ERR_OTHER);
        return;
    }
    TextReply(reply, home->c_str());
}

void ConfigFileNames(const CPayload &in, std::uint8_t *reply) {
    const HostDirectories &d = HOST_GetDirectories();
    if (in.U8(0) != 1) {
        TextReply(reply, d.configFile);
        return;
    }
    std::size_t n1 = std::strlen(d.configFile);
    std::size_t n2 = std::strlen(d.startupScript);
    std::uint8_t *p = reply + 2;
    HOST_PutU16(p, 4);
    HOST_PutU16(p + 2, static_cast<std::uint16_t>(n1 + 1));
    HOST_PutU16(p + 4, static_cast<std::uint16_t>(n2 + 1));
    std::memcpy(p + 6, d.configFile, n1 + 1);
    std::memcpy(p + 6 + n1 + 1, d.startupScript, n2 + 1);
    SetLength(reply, 6 + n1 + 1 + n2 + 1);
}

void AppDataDir(std::uint8_t *reply) {
    const HostDirectories &d = HOST_GetDirectories();
    if (d.homeDir[0]) {
        TextReply(reply, d.homeDir);
        return;
    }
    // The per-user settings folder of this platform.
    std::string base;
    if (auto xdg = OS_GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
        base = *xdg;
    else if (auto home = OS_GetEnv("HOME"); home && !home->empty())
        base = *home + "/.config";
    else if (auto pw = OS_UserHomeDir())
        base = *pw + "/.config";
    if (base.empty()) {
        Status(reply, HFS_STATUS_UNKNOWN_OR_PENDING);
        return;
    }
    if (base.back() != '/')
        base += '/';
    base += "QUORVEX/";
    TextReply(reply, base.c_str());
}

void Magic(std::uint8_t *reply) {
    HOST_PutU32(reply + 2, HOST_OsMagicFlags());
    HOST_PutU32(reply + 6, 0);
    HOST_PutU32(reply + 10, 0);
    SetLength(reply, 12);
}

bool EndsWithLnk(const std::string &path) {
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char &c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == ".lnk";
}

void FinalPath(const char *path, std::uint8_t *reply) {
    auto real = OS_RealPath(path);
    if (!real) {
        OsFileInfo info;
        int rc = OS_FileStat(path, &info);
        FailReply(reply, "resolve", rc < 0 ? -rc : ENOENT);
        return;
    }
    TextReply(reply, real->c_str());
}

void ResolveShortcut(const char *path, std::uint8_t *reply) {
    std::string p(path);
    if (!EndsWithLnk(p)) {
        OsFileInfo info;
        if (OS_FileStat(path, &info, false) == 0) {
            if (info.isSymlink)
                FinalPath(path, reply);
            else
                TextReply(reply, path);
            return;
        }
        if (p.size() >= 256) {
            FailReply(reply, "resolve", ENOENT);
            return;
        }
        p += ".lnk";
    }
    // Shell shortcuts do not exist on this platform: a missing one is not found, an existing one
    // cannot be read.
    OsFileInfo info;
    int rc = OS_FileStat(p.c_str(), &info);
    Status(reply, rc < 0 ? Fail("resolve", -rc) : FailWith("resolve", HFS_ERR_BAD_FORMAT));
}

void Resolve(const CPayload &in, std::uint8_t code, std::uint8_t *reply) {
    const char *path;
    if (!in.Text(0, &path)) {
        Status(reply, FailWith("resolve", HFS_ERR_OTHER));
        return;
    }
    if (code == HFSREQ_FinalPath)
        FinalPath(path, reply);
    else
        ResolveShortcut(path, reply);
}

// -----------------------------------------------------------------------------------------------
// Named pipes (FIFOs)

PipeEntry *PipeAt(std::uint32_t number) {
    if (number == 0 || number > g_fs.pipes.size() || !g_fs.pipes[number - 1].inUse)
        return nullptr;
    return &g_fs.pipes[number - 1];
}

// A free entry's index, growing the table; -1 when it is full.
int FreePipeIndex() {
    for (std::size_t i = 0; i < g_fs.pipes.size(); ++i)
        if (!g_fs.pipes[i].inUse)
            return static_cast<int>(i);
    if (g_fs.pipes.empty()) {
        g_fs.pipes.resize(kPipeTableStart);
        return 0;
    }
    if (g_fs.pipes.size() >= kPipeTableGrowLimit)
        return -1;
    std::size_t at = g_fs.pipes.size();
    g_fs.pipes.resize(at * 2);
    return static_cast<int>(at);
}

void ClosePipeEntry(PipeEntry &p) {
    if (p.fd >= 0)
        OS_FileClose(p.fd);
    if (p.created)
        OS_FileUnlink(p.path.c_str());
    p = PipeEntry{};
}

// Connects a writer whose reader was missing; 0, -ENXIO while there is still none, or -errno.
int ConnectWriter(PipeEntry &p) {
    if (p.fd >= 0)
        return 0;
    int fd = OS_OpenFifo(p.path.c_str(), true);
    if (fd < 0)
        return fd;
    OS_SetPipeSize(fd, p.bufferSize);
    p.fd = fd;
    return 0;
}

void OpenPipe(const CPayload &in, std::uint8_t *reply) {
    std::uint16_t flags = in.U16(0);
    const char *name;
    std::size_t next = 0;
    if (!in.Text(2, &name, &next) || !name[0]) {
        Status(reply, FailWith("openpipe", HFS_ERR_OTHER));
        return;
    }
    std::size_t bufferSize = in.Has(next, 4) ? in.U32(next) : 0;
    std::uint16_t access = flags & HFS_PIPE_ACCESS_MASK;
    // A FIFO carries data one way; a two-way pipe has no FIFO form.
    if (access != HFS_PIPE_INBOUND && access != HFS_PIPE_OUTBOUND) {
        Status(reply, FailWith("openpipe", HFS_ERR_BAD_OPEN_MODE));
        return;
    }
    int index = FreePipeIndex();
    if (index < 0) {
        Status(reply, FailWith("openpipe", HFS_ERR_TOO_MANY_OPEN));
        return;
    }
    PipeEntry p;
    p.writer = access == HFS_PIPE_OUTBOUND;
    p.path = name;
    p.bufferSize = bufferSize;
    if (flags & HFS_PIPE_CREATE) {
        int rc = OS_MakeFifo(name);
        if (rc < 0 && rc != -EEXIST) {
            FailReply(reply, "openpipe", -rc);
            return;
        }
        p.created = rc == 0;
    }
    int fd = OS_OpenFifo(name, p.writer);
    if (fd < 0 && !(p.writer && fd == -ENXIO)) {
        ClosePipeEntry(p);
        FailReply(reply, "openpipe", -fd);
        return;
    }
    p.fd = fd < 0 ? -1 : fd;
    if (p.fd >= 0)
        OS_SetPipeSize(p.fd, bufferSize);
    p.inUse = true;
    g_fs.pipes[static_cast<std::size_t>(index)] = std::move(p);
    CReplyWriter(reply).U32(static_cast<std::uint32_t>(index + 1)).Finish();
}

void ClosePipe(const CPayload &in, std::uint8_t *reply) {
    PipeEntry *p = PipeAt(in.U32(2));
    if (!p) {
        FailReply(reply, "closepipe", EBADF);
        return;
    }
    ClosePipeEntry(*p);
    Status(reply, 0);
}

void ReadPipe(const CPayload &in, std::uint8_t *reply) {
    PipeEntry *p = PipeAt(in.U32(0));
    if (!p) {
        FailReply(reply, "readpipe", EBADF);
        return;
    }
    if (p->writer) {
        FailReply(reply, "readpipe", EACCES);
        return;
    }
    std::size_t max = std::min<std::size_t>(in.U16(8), kMaxPipeRead);
    std::int64_t n = p->fd >= 0 && max > 0 ? OS_PipeRead(p->fd, reply + 4, max) : 0;
    if (n < 0) {
        FailReply(reply, "readpipe", static_cast<int>(-n));
        return;
    }
    // Nothing there (no client yet, or no data): an empty reply.
    if (n == 0) {
        SetLength(reply, 0);
        return;
    }
    HOST_PutU16(reply + 2, 0);
    SetLength(reply, static_cast<std::size_t>(n) + 2);
}

// Sends what the pipe takes of the pending data; 0 all gone, 1 some left, or -errno.
int FlushPending(PipeEntry &p) {
    std::int64_t n = OS_PipeWrite(p.fd, p.pending.data(), p.pending.size());
    if (n < 0)
        return static_cast<int>(n);
    p.pending.erase(p.pending.begin(), p.pending.begin() + n);
    return p.pending.empty() ? 0 : 1;
}

// The reader went away: the writer waits for the next one.
void LoseReader(PipeEntry &p) {
    p.pending.clear();
    if (p.fd >= 0)
        OS_FileClose(p.fd);
    p.fd = -1;
}

void WritePipe(const CPayload &in, std::uint8_t *reply) {
    PipeEntry *p = PipeAt(in.U32(0));
    std::size_t count = in.U16(8);
    if (!in.Has(0, 10) || !in.Has(10, count)) {
        Status(reply, FailWith("writepipe", HFS_ERR_OTHER));
        return;
    }
    if (!p) {
        FailReply(reply, "writepipe", EBADF);
        return;
    }
    if (!p->writer) {
        FailReply(reply, "writepipe", EACCES);
        return;
    }
    if (!p->pending.empty()) {
        int rc = FlushPending(*p);
        if (rc < 0) {
            LoseReader(*p);
            FailReply(reply, "writepipe", -rc);
            return;
        }
        if (rc > 0) {
            // Still busy with the earlier data: the new data is not taken.
            Status(reply, count ? static_cast<std::uint16_t>(HFS_ERR_BUSY) : HFS_STATUS_UNKNOWN_OR_PENDING);
            return;
        }
    }
    if (count == 0) {
        Status(reply, 0);
        return;
    }
    if (int rc = ConnectWriter(*p); rc < 0) {
        if (rc == -ENXIO)
            Status(reply, HFS_STATUS_NO_CLIENT);
        else
            FailReply(reply, "writepipe", -rc);
        return;
    }
    std::int64_t n = OS_PipeWrite(p->fd, in.At(10), count);
    if (n < 0) {
        LoseReader(*p);
        FailReply(reply, "writepipe", static_cast<int>(-n));
        return;
    }
    if (static_cast<std::size_t>(n) < count) {
        // The rest goes out on later polls, as an overlapped write would.
        p->pending.assign(in.At(10) + n, in.At(10) + count);
        Status(reply, HFS_STATUS_UNKNOWN_OR_PENDING);
        return;
    }
    Status(reply, 0);
}

} // namespace

// -------------------------------------------------------------------------------------------------
// Requests

CHostFsRequest::CHostFsRequest(std::uint8_t code) {
    bytes_.assign(4, '\0');
    bytes_[2] = static_cast<char>(HDRV_SLOT_FILESYSTEM);
    bytes_[3] = static_cast<char>(code);
}

CHostFsRequest &CHostFsRequest::U8(std::uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
}

CHostFsRequest &CHostFsRequest::U16(std::uint16_t v) {
    std::uint8_t b[2];
    HOST_PutU16(b, v);
    return Bytes(b, 2);
}

CHostFsRequest &CHostFsRequest::U32(std::uint32_t v) {
    std::uint8_t b[4];
    HOST_PutU32(b, v);
    return Bytes(b, 4);
}

CHostFsRequest &CHostFsRequest::Text(const char *text) {
    return Bytes(text, std::strlen(text) + 1);
}

CHostFsRequest &CHostFsRequest::Bytes(const void *data, std::size_t n) {
    if (n)
        bytes_.append(static_cast<const char *>(data), n);
    return *this;
}

const std::uint8_t *CHostFsRequest::Data() {
    std::size_t n = bytes_.size() - 2;
    if (n > HOST_DRIVER_MAX_PAYLOAD)
        n = HOST_DRIVER_MAX_PAYLOAD;
    HOST_PutU16(reinterpret_cast<std::uint8_t *>(bytes_.data()), static_cast<std::uint16_t>(n));
    return reinterpret_cast<const std::uint8_t *>(bytes_.data());
}

void HOST_FileSystemDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *) {
    CPayload in(request);
    std::uint8_t code = HOST_GetU16(request) >= 1 ? request[2] : 0xFF;
    const HostDirectories &d = HOST_GetDirectories();
    switch (code) {
    case HFSREQ_Reset:
        ResetDirs();
        SetLength(reply, 0);
        return;
    case HFSREQ_Stop:
        CloseDiag();
        SetLength(reply, 0);
        return;
    case HFSREQ_ConfigLine:
        return ConfigLine(in, reply);
    case HFSREQ_Describe:
        return Describe(reply);
    case HFSREQ_Delete:
        return PathOp(in, reply, "remove", DeletePath);
    case HFSREQ_Rename:
        return RenameFile(in, reply);
    case HFSREQ_Flush:
        return FlushFile(in, reply);
    case HFSREQ_Open:
        return OpenFile(in, reply);
    case HFSREQ_Close:
        return CloseFile(in, reply);
    case HFSREQ_Read:
        return ReadFile(in, reply);
    case HFSREQ_Write:
        return WriteFile(in, reply);
    case HFSREQ_Truncate:
        return TruncateFile(in, reply);
    case HFSREQ_WorkingDir:
        return WorkingDir(reply);
    case HFSREQ_SystemDir:
        return DirectoryText(reply, d.systemDir);
    case HFSREQ_TempDir:
        return DirectoryText(reply, d.tempDir);
    case HFSREQ_OpenDir:
        return OpenDir(in, reply);
    case HFSREQ_CloseDir:
        return CloseDir(in, reply);
    case HFSREQ_ReadDir:
        return ReadDir(in, reply);
    case HFSREQ_ChangeDir:
        return PathOp(in, reply, "chdir", ChangeDir);
    case HFSREQ_MakeDir:
        return PathOp(in, reply, "mkdir", OS_MakeDir);
    case HFSREQ_RemoveDir:
        return PathOp(in, reply, "rmdir", OS_RemoveDir);
    case HFSREQ_InstanceId:
        return DirectoryText(reply, d.instanceName);
    case HFSREQ_HomeDir:
        return HomeDir(reply);
    case HFSREQ_ConfigFile:
        return ConfigFileNames(in, reply);
    case HFSREQ_HelpDir:
        return DirectoryText(reply, d.helpDir);
    case HFSREQ_FirmwareDir:
        return DirectoryText(reply, d.firmwareDir);
    case HFSREQ_FirmwareCpuDir:
        return DirectoryText(reply, d.firmwareCpuDir);
    case HFSREQ_ExecutablePath:
        return DirectoryText(reply, d.executablePath);
    case HFSREQ_ResolveShortcut:
    case HFSREQ_FinalPath:
        return Resolve(in, code, reply);
    case HFSREQ_Stat:
        return StatPath(in, reply);
    case HFSREQ_CheckAccess:
        return CheckAccess(in, reply);
    case HFSREQ_Magic:
        return Magic(reply);
    case HFSREQ_FreeBytes:
        return FreeBytes(in, reply);
    case HFSREQ_ListTree:
        return ListTree(in, reply);
    case HFSREQ_OpenPipe:
        return OpenPipe(in, reply);
    case HFSREQ_ClosePipe:
        return ClosePipe(in, reply);
    case HFSREQ_ReadPipe:
        return ReadPipe(in, reply);
    case HFSREQ_WritePipe:
        return WritePipe(in, reply);
    case HFSREQ_AppDataDir:
        return AppDataDir(reply);
    case HFSREQ_CoreFirmwarePath:
        return DirectoryText(reply, d.coreFirmwareDir);
    default:
        Status(reply, HFS_STATUS_UNKNOWN_OR_PENDING);
        return;
    }
}

int HOST_FsLastError() {
    return g_fs.lastError;
}

// -------------------------------------------------------------------------------------------------
// Direct transfers

namespace {
std::int64_t DirectFail(const char *label, int error) {
    return -static_cast<std::int64_t>(Fail(label, error));
}
} // namespace

std::int64_t HOST_FsReadDirect(std::uint32_t handle, void *buffer, std::size_t count) {
    if (!KnownFile(handle))
        return DirectFail("readdirect", EBADF);
    std::int64_t n = ReadFull(static_cast<int>(handle), static_cast<std::uint8_t *>(buffer), count);
    return n < 0 ? DirectFail("readdirect", static_cast<int>(-n)) : n;
}

std::int64_t HOST_FsWriteDirect(std::uint32_t handle, const void *buffer, std::size_t count) {
    if (!KnownFile(handle))
        return DirectFail("writedirect", EBADF);
    int error = 0;
    std::int64_t n = OS_FileWriteAll(static_cast<int>(handle), buffer, count, &error);
    if (n != static_cast<std::int64_t>(count))
        return DirectFail("writedirect", error ? error : ENOSPC);
    return n;
}

std::int64_t HOST_FsSeekDirect(std::uint32_t handle, std::int64_t position) {
    if (!KnownFile(handle))
        return DirectFail("seekdirect", EBADF);
    if (position < 0)
        return DirectFail("seekdirect", EINVAL);
    std::int64_t r = OS_FileSeek(static_cast<int>(handle), position, 0);
    if (r < 0)
        return DirectFail("seekdirect", static_cast<int>(-r));
    if (r != position)
        return DirectFail("seekdirect", EINVAL);
    return r;
}

std::int64_t HOST_FsTellDirect(std::uint32_t handle) {
    if (!KnownFile(handle))
        return DirectFail("telldirect", EBADF);
    std::int64_t r = OS_FileSeek(static_cast<int>(handle), 0, 1);
    return r < 0 ? DirectFail("telldirect", static_cast<int>(-r)) : r;
}

void HOST_FsSetDirectBuffer(void *buffer) {
    g_fs.directBuffer = buffer;
}

void *HOST_FsDirectBuffer() {
    return g_fs.directBuffer;
}

void HOST_FsReportPwd(std::uint8_t *reply) {
    WorkingDir(reply);
}

void HOST_FsResolve(const std::uint8_t *request, std::uint8_t *reply) {
    CPayload in(request);
    std::uint8_t code = HOST_GetU16(request) >= 1 ? request[2] : 0;
    Resolve(in, code == 'U' ? HFSREQ_FinalPath : HFSREQ_ResolveShortcut, reply);
}

bool HOST_FsDefaultTempDir(char *text, std::size_t size) {
    std::string dir;
    if (auto env = OS_GetEnv("TMPDIR"); env && !env->empty())
        dir = *env;
    else
        dir = OS_SystemTempPath();
    if (dir.empty() || dir.size() > 255 || dir.size() + 1 > size)
        return false;
    std::memcpy(text, dir.c_str(), dir.size() + 1);
    return true;
}

// -------------------------------------------------------------------------------------------------
// Text conversions

int HOST_Utf8ToWide(const char *text, char16_t *wide, std::size_t capacity) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    std::size_t out = 0;
    auto put = [&](char16_t c) {
        if (out + 1 >= capacity)
            return false;
        wide[out++] = c;
        return true;
    };
    while (*s) {
        std::uint32_t cp;
        int extra;
        if (*s < 0x80) {
            cp = *s;
            extra = 0;
        } else if ((*s & 0xE0) == 0xC0) {
            cp = *s & 0x1F;
            extra = 1;
        } else if ((*s & 0xF0) == 0xE0) {
            cp = *s & 0x0F;
            extra = 2;
        } else if ((*s & 0xF8) == 0xF0) {
            cp = *s & 0x07;
            extra = 3;
        } else {
            return -1;
        }
        ++s;
        for (int i = 0; i < extra; ++i, ++s) {
            if ((*s & 0xC0) != 0x80)
                return -1;
            cp = cp << 6 | (*s & 0x3F);
        }
        static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return -1;
        bool ok = cp < 0x10000 ? put(static_cast<char16_t>(cp))
                               : put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10))) &&
                                     put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        if (!ok)
            return -1;
    }
    if (capacity == 0)
        return -1;
    wide[out] = 0;
    return static_cast<int>(out);
}

int HOST_WideToUtf8(const char16_t *wide, char *text, std::size_t capacity) {
    std::size_t out = 0;
    for (std::size_t i = 0; wide[i]; ++i) {
        std::uint32_t cp = wide[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF)
                return -1;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return -1;
        }
        char buf[4];
        int n;
        if (cp < 0x80) {
            buf[0] = static_cast<char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            buf[0] = static_cast<char>(0xC0 | cp >> 6);
            buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            buf[0] = static_cast<char>(0xE0 | cp >> 12);
            buf[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            buf[0] = static_cast<char>(0xF0 | cp >> 18);
            buf[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            buf[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        if (out + static_cast<std::size_t>(n) + 1 > capacity)
            return -1;
        std::memcpy(text + out, buf, static_cast<std::size_t>(n));
        out += static_cast<std::size_t>(n);
    }
    if (capacity == 0)
        return -1;
    text[out] = 0;
    return static_cast<int>(out);
}

bool HOST_EscapeReservedPathChars(char16_t *wide) {
    bool changed = false;
    for (std::size_t i = 0; wide[i]; ++i) {
        char16_t c = wide[i];
        if (c != u'"' && c != u'<' && c != u'>' && c != u'|' && c != u':')
            continue;
        bool driveColon = c == u':' && i == 1 &&
                          ((wide[0] >= u'A' && wide[0] <= u'Z') || (wide[0] >= u'a' && wide[0] <= u'z')) &&
                          wide[2] == u'\\';
        if (driveColon)
            continue;
        wide[i] = static_cast<char16_t>(c | 0xF000);
        changed = true;
    }
    return changed;
}

void HOST_UnescapeReservedPathChars(char16_t *wide) {
    for (std::size_t i = 0; wide[i]; ++i) {
        char16_t c = wide[i];
        if (c == 0xF022 || c == 0xF03C || c == 0xF03E || c == 0xF07C || c == 0xF03A)
            wide[i] = static_cast<char16_t>(c & 0xFF);
    }
}

namespace {
// Windows-1252 at 0x80 to 0x9F; the other bytes are the same code points. Unused bytes map to
// themselves, as the system conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t AnsiToWide(unsigned char c) {
    return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c;
}

char WideToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}
} // namespace

std::size_t HOST_ConvertCodePage(const char *source, std::size_t sourceLength, char *target,
                                 std::size_t targetCapacity, bool sourceIsUtf8, bool targetIsUtf8) {
    std::u16string &wide = g_fs.wide;
    std::size_t n = 0;
    try {
        // One UTF-16 unit per source byte at most, plus the terminator the conversion writes.
        if (wide.size() < sourceLength + 1)
            wide.resize(sourceLength + 1);
        if (sourceIsUtf8) {
            std::string text(source, sourceLength);
            int units = HOST_Utf8ToWide(text.c_str(), wide.data(), wide.size());
            if (units < 0)
                return 0;
            n = static_cast<std::size_t>(units);
        } else {
            for (; n < sourceLength; ++n)
                wide[n] = AnsiToWide(static_cast<unsigned char>(source[n]));
            wide[n] = 0;
        }
    } catch (const std::bad_alloc &) {
        return 0;
    }
    if (targetIsUtf8) {
        // Convert into a scratch buffer with room for the terminator, then copy the bytes.
        std::string out(n * 3 + 1, '\0');
        int bytes = HOST_WideToUtf8(wide.c_str(), out.data(), out.size());
        if (bytes < 0 || static_cast<std::size_t>(bytes) > targetCapacity)
            return 0;
        std::memcpy(target, out.data(), static_cast<std::size_t>(bytes));
        return static_cast<std::size_t>(bytes);
    }
    if (n > targetCapacity)
        return 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A surrogate pair is one character: one "?".
        if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < n) {
            wide.erase(i + 1, 1);
            --n;
        }
        target[i] = WideToAnsi(wide[i]);
    }
    return n;
}

void HOST_ResetFileSystemDriver() {
    ResetDirs();
    CloseDiag();
    for (PipeEntry &p : g_fs.pipes)
        if (p.inUse)
            ClosePipeEntry(p);
    g_fs.pipes.clear();
    for (int fd : g_fs.files)
        OS_FileClose(fd);
    g_fs.files.clear();
    g_fs.eol = 1;
    g_fs.directBuffer = nullptr;
    g_fs.lastError = 0;
}

QVX_REGISTER_RESET(HOST_ResetFileSystemDriver, QVX_RESET_HOST)
