#include "host/os/fs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
OsFileKind KindOf(const struct stat &st) {
    if (S_ISREG(st.st_mode))
        return OsFileKind::Regular;
    if (S_ISDIR(st.st_mode))
        return OsFileKind::Directory;
    return OsFileKind::Other;
}
} // namespace

std::optional<std::string> OS_RealPath(const char *path) {
    char *resolved = ::realpath(path, nullptr);
    if (!resolved)
        return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

OsFileKind OS_GetFileKind(const char *path) {
    struct stat st {};
    if (::stat(path, &st) != 0)
        return OsFileKind::Missing;
    return KindOf(st);
}

std::unique_ptr<COsReadFile> COsReadFile::Open(const char *path, int *error) {
    std::FILE *file = std::fopen(path, "rb");
    if (!file) {
        if (error)
            *error = errno;
        return nullptr;
    }
    return std::unique_ptr<COsReadFile>(new COsReadFile(file, path));
}

COsReadFile::~COsReadFile() {
    std::fclose(file_);
}

int COsReadFile::ReadLine(char *buffer, std::size_t size) {
    if (size == 0)
        return 0;
    std::size_t n = 0;
    while (n + 1 < size) {
        int c = std::getc(file_);
        if (c == EOF) {
            if (std::ferror(file_)) {
                buffer[n] = 0;
                return -1;
            }
            break;
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    return static_cast<int>(n);
}

OsFileKind COsReadFile::Kind() const {
    struct stat st {};
    if (::fstat(::fileno(file_), &st) != 0)
        return OsFileKind::Missing;
    return KindOf(st);
}

bool OS_IsOwnPrivateFile(const char *path) {
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool OS_MakePrivateDirectory(const char *path) {
    if (::mkdir(path, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0;
}

std::string OS_UserIdText() {
    return std::to_string(static_cast<unsigned long>(::geteuid()));
}
