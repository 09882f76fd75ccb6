#include "host/file/fsops.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/num/textfield.h"
#include "host/file/fileerror.h"
#include "host/file/fsreq.h"
#include "host/file/path.h"
#include "host/memory.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::size_t kEntryBuffer = 0x4000;

struct SearchRecord {
    std::uint32_t mask = 0;
    std::string name;
};

struct FsOpsState {
    FileInfo info{};
    SearchRecord searches[HFS_DIR_SLOTS];
};
FsOpsState g;

int NameRequest(std::uint8_t code, const char *name, std::uint32_t mask) {
    CHostFsRequest request(code);
    request.Text(name);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0) {
        FILE_RecordError(reply.status, mask, name);
        return -1;
    }
    return 1;
}

bool HasWildcard(const std::string &s) {
    return s.find_first_of("*?") != std::string::npos;
}
bool IsSep(char c) {
    return c == '/' || c == '\\';
}

} // namespace

const FileInfo &FILE_GetInfoRecord() {
    return g.info;
}

int FILE_Delete(const char *name, std::uint32_t mask) {
    return NameRequest(HFSREQ_Delete, name, mask);
}

int FILE_HostDelete(const char *name) {
    CHostFsRequest request(HFSREQ_Delete);
    request.Text(name);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    return reply.status == 0 ? 1 : -1;
}

int FILE_Rename(const char *oldName, const char *newName, std::uint32_t mask) {
    char a[FILE_PATH_BUFFER], b[FILE_PATH_BUFFER];
    CBF_StrCopy(a, oldName, sizeof a);
    CBF_StrCopy(b, newName, sizeof b);
    CHostFsRequest request(HFSREQ_Rename);
    request.Text(a).Text(b);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0) {
        FILE_RecordError(reply.status, mask, reply.status == FILE_ERR_EXIST ? newName : oldName);
        return -1;
    }
    return 1;
}

int FILE_MakeDir(const char *name, std::uint32_t mask) {
    return NameRequest(HFSREQ_MakeDir, name, mask);
}
int FILE_MakeDirPath(const char *name, std::uint32_t mask) {
    const std::string path = name ? name : "";
    // Each prefix ending before a separator, then the whole name; the root is never made.
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/' && path[end] != '\\')
            continue;
        const std::string prefix = path.substr(0, end);
        if (prefix.back() == ':' || FILE_GetInfo(prefix.c_str(), 0) >= 0)
            continue;
        if (FILE_MakeDir(prefix.c_str(), mask) < 0)
            return -1;
    }
    return 1;
}

int FILE_RemoveDir(const char *name, std::uint32_t mask) {
    return NameRequest(HFSREQ_RemoveDir, name, mask);
}

int FILE_GetInfo(const char *name, std::uint32_t mask) {
    char bounded[FILE_PATH_BUFFER];
    CBF_StrCopy(bounded, name, sizeof bounded);
    CHostFsRequest request(HFSREQ_Stat);
    request.Text(bounded);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0 || reply.length < 22) {
        FILE_RecordError(reply.status != 0 ? reply.status : FILE_ERR_PHYSICAL, mask, name);
        return -1;
    }
    FileInfo &info = g.info;
    info.attributes = HOST_GetU32(reply.At(HFS_STAT_REPLY_KIND));
    info.size = HFS_ReplyU64(reply.reply, HFS_STAT_REPLY_SIZE);
    info.time = static_cast<std::int64_t>(HFS_ReplyU64(reply.reply, HFS_STAT_REPLY_TIME));
    info.dateText[0] = '\0';
    if (reply.length >= 25 && reply.length >= HFS_STAT_REPLY_LOCAL + 12) {
        const std::uint8_t *w = reply.At(HFS_STAT_REPLY_LOCAL);
        info.seconds = HOST_GetU16(w);
        info.minutes = HOST_GetU16(w + 2);
        info.hours = HOST_GetU16(w + 4);
        info.day = HOST_GetU16(w + 6);
        info.month = HOST_GetU16(w + 8);
        info.year = HOST_GetU16(w + 10);
        if (reply.length > HFS_STAT_REPLY_TEXT) {
            const std::size_t n = reply.length - HFS_STAT_REPLY_TEXT;
            std::size_t i = 0;
            const auto *text = reinterpret_cast<const char *>(reply.At(HFS_STAT_REPLY_TEXT));
            for (; i < n && i < sizeof info.dateText - 1 && text[i]; ++i)
                info.dateText[i] = text[i];
            info.dateText[i] = '\0';
        }
        if (info.dateText[0] == '\0') {
            static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
            int year = info.year;
            if (year < 100)
                year += year <= 50 ? 2000 : 1900;
            std::snprintf(info.dateText, sizeof info.dateText, "%s %d %02d:%02d:%02d %d",
                          months[(info.month % 12 + 12) % 12], info.day, info.hours, info.minutes,
                          info.seconds, year);
        }
    }
    return static_cast<int>(info.attributes);
}

int FILE_IsDirectory(const char *name) {
    const int attributes = FILE_GetInfo(name, 0);
    if (attributes < 0)
        return 0x100; // low byte 0: does not exist
    return (attributes & 1) ? 1 : 0;
}

int FILE_IsFile(const char *name) {
    const int attributes = FILE_GetInfo(name, 0);
    if (attributes < 0)
        return 0x100;
    return (attributes & 1) ? 0 : 1;
}

int FILE_CheckAccess(const char *name, std::uint8_t accessKinds, std::uint32_t mask) {
    CHostFsRequest request(HFSREQ_CheckAccess);
    request.U8(accessKinds).Text(name);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0) {
        FILE_RecordError(reply.status, mask, name);
        return -1;
    }
    return 1;
}

int FILE_GetFreeSpace(const char *name, std::uint64_t *freeBytes) {
    char bounded[FILE_PATH_BUFFER - 1];
    CBF_StrCopy(bounded, name, sizeof bounded);
    CHostFsRequest request(HFSREQ_FreeBytes);
    request.Text(bounded);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0)
        return -1;
    *freeBytes = reply.length >= 10 ? HFS_ReplyU64(reply.reply, 2) : 0;
    return 1;
}

int FILE_ResolveLink(char *name, bool finalName) {
    CHostFsRequest request(finalName ? HFSREQ_FinalPath : HFSREQ_ResolveShortcut);
    request.Text(name);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0) {
        FILE_RecordError(reply.status, 0, name);
        return 0;
    }
    const char *target = reply.Text();
    if (target[0] == '\0')
        return 0;
    CBF_StrCopy(name, target, static_cast<int>(FILE_PATH_BUFFER));
    return 1;
}

int FILE_DirOpen(const char *directory, const char *pattern, std::uint32_t mask) {
    char resolved[FILE_PATH_BUFFER];
    if (FILE_ResolvePath(resolved, pattern, directory) != nullptr)
        CBF_StrCopy(resolved, pattern, sizeof resolved);
    CHostFsRequest request(HFSREQ_OpenDir);
    request.Text(directory).Text(pattern);
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    if (reply.status != 0 || reply.length < 6) {
        FILE_RecordError(reply.status != 0 ? reply.status : FILE_ERR_PHYSICAL, mask, resolved);
        return -1;
    }
    const auto search = static_cast<int>(HOST_GetU32(reply.At(2)));
    if (search >= 0 && search < HFS_DIR_SLOTS)
        g.searches[search] = SearchRecord{mask, resolved};
    return search;
}

namespace {
int ReadEntries(std::uint8_t code, int search, std::size_t *totalSize, std::uint8_t *buffer, int count,
                std::size_t bufferSize) {
    const SearchRecord record =
        (search >= 0 && search < HFS_DIR_SLOTS) ? g.searches[search] : SearchRecord{0, std::string()};
    CHostFsRequest request(code);
    request.U16(static_cast<std::uint16_t>(count))
        .U16(static_cast<std::uint16_t>(bufferSize > 0xFFFF ? 0xFFFF : bufferSize))
        .U32(static_cast<std::uint32_t>(search));
    const FileFsReply reply = FILE_FsSend(request);
    FILE_SetHostStatus(reply.status);
    // The end of a recursive listing comes as status 1 or 3 without entries: no entries, not an
    // error of its own.
    const bool listingEnd = code == HFSREQ_ListTree && (reply.status == 1 || reply.status == 3);
    if (reply.status != 0 && !listingEnd) {
        FILE_RecordError(reply.status, record.mask, record.name.c_str());
        return -1;
    }
    const int entries = reply.length >= 4 ? HOST_GetU16(reply.At(2)) : 0;
    if (entries == 0) {
        FILE_RecordError(FILE_ERR_NFD, record.mask, record.name.c_str());
        return -1;
    }
    const std::size_t total = reply.length - 4;
    if (totalSize)
        *totalSize = total;
    if (total <= bufferSize)
        std::memcpy(buffer, reply.At(4), total);
    return entries;
}
} // namespace

int FILE_DirRead(int search, std::size_t *totalSize, std::uint8_t *buffer, int maximumCount,
                 std::size_t bufferSize) {
    return ReadEntries(HFSREQ_ReadDir, search, totalSize, buffer, maximumCount, bufferSize);
}

int FILE_DirReadRecursive(int search, std::size_t *totalSize, std::uint8_t *buffer, int depth,
                          std::size_t bufferSize) {
    return ReadEntries(HFSREQ_ListTree, search, totalSize, buffer, depth, bufferSize);
}

void FILE_DirClose(int search) {
    CHostFsRequest request(HFSREQ_CloseDir);
    request.U32(static_cast<std::uint32_t>(search));
    FILE_FsSend(request);
    if (search >= 0 && search < HFS_DIR_SLOTS)
        g.searches[search] = SearchRecord{};
}

OsFirstFileNextFile::~OsFirstFileNextFile() {
    Close();
}

void OsFirstFileNextFile::Close() {
    if (search_ >= 0)
        FILE_DirClose(search_);
    search_ = -1;
    HOST_FreeAndClear(buffer_);
    directory_.clear();
    left_ = 0;
    offset_ = 0;
    recursive_ = false;
    flags_ = constructionFlags_;
}

bool OsFirstFileNextFile::ReadBatch(int maximumCount) {
    if (buffer_ == nullptr)
        buffer_ = static_cast<std::uint8_t *>(HOST_Malloc(kEntryBuffer));
    if (buffer_ == nullptr)
        return false;
    std::size_t total = 0;
    const int n = recursive_ ? FILE_DirReadRecursive(search_, &total, buffer_, 0, kEntryBuffer)
                             : FILE_DirRead(search_, &total, buffer_, maximumCount, kEntryBuffer);
    if (n <= 0 || total > kEntryBuffer)
        return false;
    left_ = n;
    offset_ = 0;
    return true;
}

void OsFirstFileNextFile::TakeName(char *out) {
    const std::uint8_t *entry = buffer_ + offset_;
    const std::size_t length = HOST_GetU16(entry);
    std::string text(reinterpret_cast<const char *>(entry + 3),
                     strnlen(reinterpret_cast<const char *>(entry + 3), length > 3 ? length - 3 : 0));
    if ((flags_ & FULL_NAMES) && !directory_.empty()) {
        if (FILE_ResolvePath(out, text.c_str(), directory_.c_str()) != nullptr)
            CBF_StrCopy(out, text.c_str(), static_cast<int>(FILE_PATH_BUFFER));
    } else {
        CBF_StrCopy(out, text.c_str(), static_cast<int>(FILE_PATH_BUFFER));
    }
    if (flags_ & FORWARD_SLASHES)
        for (char *p = out; *p; ++p)
            if (*p == '\\')
                *p = '/';
    offset_ += length < 4 ? 4 : length;
    if (--left_ <= 0) {
        left_ = 0;
        HOST_FreeAndClear(buffer_);
    }
}

int OsFirstFileNextFile::FindFirst(char *out, const char *pattern) {
    out[0] = '\0';
    Close();
    char full[FILE_PATH_BUFFER];
    if (FILE_ExpandPathChecked(full, pattern) != nullptr)
        return -1;
    if (buffer_ == nullptr)
        buffer_ = static_cast<std::uint8_t *>(HOST_Malloc(kEntryBuffer));
    if (buffer_ == nullptr)
        return -2;
    const std::string s(full);
    std::string directory, name;
    // Look for "**" as a whole component.
    std::size_t star = std::string::npos;
    int stars = 0;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '*' && s[i + 1] == '*' && (i == 0 || IsSep(s[i - 1])) &&
            (i + 2 == s.size() || IsSep(s[i + 2]))) {
            ++stars;
            star = i;
        }
    }
    if (stars > 1) {
        Close();
        return -1;
    }
    if (stars == 1) {
        recursive_ = true;
        directory = star <= 1 ? std::string(1, s[0]) : s.substr(0, star - 1);
        name = star + 3 <= s.size() ? s.substr(star + 3) : std::string();
        if (name.find_first_of("/\\") != std::string::npos || HasWildcard(directory)) {
            Close();
            return -1;
        }
    } else {
        const std::size_t sep = s.find_last_of("/\\");
        directory = sep == std::string::npos ? std::string() : s.substr(0, sep + 1);
        name = sep == std::string::npos ? s : s.substr(sep + 1);
        if (directory.size() > 1 && directory[directory.size() - 2] != ':')
            directory.pop_back();
        if (HasWildcard(directory)) {
            Close();
            return -1;
        }
    }
    const int search = FILE_DirOpen(directory.c_str(), name.c_str(), FILE_MASK_ALL_BUT_NFD);
    if (search < 0) {
        Close();
        return 1;
    }
    search_ = search;
    const bool recursive = recursive_;
    if (flags_ & FULL_NAMES)
        directory_ = directory;
    recursive_ = recursive;
    if (!ReadBatch(1)) {
        Close();
        return 1;
    }
    TakeName(out);
    return 0;
}

void OsFirstFileNextFile::FindNext(char *out) {
    out[0] = '\0';
    if (search_ < 0)
        return;
    if (left_ == 0 && !ReadBatch(0xFFFF)) {
        Close();
        return;
    }
    TakeName(out);
}

void FILE_FsOpsReset() {
    g = FsOpsState{};
}

QVX_REGISTER_RESET(FILE_FsOpsReset, QVX_RESET_HOST)
