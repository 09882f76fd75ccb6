// Operations on names rather than open files: delete, rename, directories, file information,
// access checks, links, and iteration over directory entries with wildcards ("**" recursive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The file information record, overwritten by each FILE_GetInfo.
struct FileInfo {
    std::uint32_t attributes; // bit 0 directory
    std::uint64_t size;
    std::int64_t time; // seconds since 1970 (the driver's)
    int seconds, minutes, hours, day, month /* 0 = January */, year;
    char dateText[32];
};
const FileInfo &FILE_GetInfoRecord();

int FILE_Delete(const char *name, std::uint32_t mask);
int FILE_HostDelete(const char *name); // only the last host status is set
int FILE_Rename(const char *oldName, const char *newName, std::uint32_t mask);
int FILE_MakeDir(const char *name, std::uint32_t mask);
// Makes the directory and every missing directory above it; 1, or -1 with the error of the first
// one that could not be made.
int FILE_MakeDirPath(const char *name, std::uint32_t mask);
int FILE_RemoveDir(const char *name, std::uint32_t mask);
int FILE_GetInfo(const char *name, std::uint32_t mask);
int FILE_IsDirectory(const char *name);
int FILE_IsFile(const char *name);
int FILE_CheckAccess(const char *name, std::uint8_t accessKinds, std::uint32_t mask);
int FILE_GetFreeSpace(const char *name, std::uint64_t *freeBytes);
// name holds FILE_PATH_BUFFER bytes; 1 when it was replaced by its target.
int FILE_ResolveLink(char *name, bool finalName);

int FILE_DirOpen(const char *directory, const char *pattern, std::uint32_t mask);
int FILE_DirRead(int search, std::size_t *totalSize, std::uint8_t *buffer, int maximumCount,
                 std::size_t bufferSize);
int FILE_DirReadRecursive(int search, std::size_t *totalSize, std::uint8_t *buffer, int depth,
                          std::size_t bufferSize);
void FILE_DirClose(int search);

// Iterates the names that match a pattern; "**" as one component searches recursively.
class OsFirstFileNextFile {
public:
    enum : unsigned { FULL_NAMES = 0x01, FORWARD_SLASHES = 0x02 };
    explicit OsFirstFileNextFile(unsigned flags = 0) : constructionFlags_(flags), flags_(flags) {}
    virtual ~OsFirstFileNextFile();
    OsFirstFileNextFile(const OsFirstFileNextFile &) = delete;
    OsFirstFileNextFile &operator=(const OsFirstFileNextFile &) = delete;

    // 0 with the first name in out (FILE_PATH_BUFFER bytes); 1 nothing matches; -1 invalid
    // pattern; -2 no memory for the entry buffer.
    int FindFirst(char *out, const char *pattern);
    // The next name, or "" at the end.
    void FindNext(char *out);
    void Close();

private:
    bool ReadBatch(int maximumCount);
    void TakeName(char *out);

    unsigned constructionFlags_;
    unsigned flags_;
    int search_ = -1;
    bool recursive_ = false;
    std::uint8_t *buffer_ = nullptr;
    std::size_t offset_ = 0;
    int left_ = 0;
    std::string directory_;
};

void FILE_FsOpsReset();
