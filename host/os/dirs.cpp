#include "host/os/dirs.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

std::unique_ptr<COsDirReader> COsDirReader::Open(const char *path, int *error) {
    DIR *dir = ::opendir(path);
    if (!dir) {
        if (error)
            *error = errno;
        return nullptr;
    }
    return std::unique_ptr<COsDirReader>(new COsDirReader(dir));
}

COsDirReader::~COsDirReader() {
    ::closedir(static_cast<DIR *>(dir_));
}

bool COsDirReader::Next(OsDirEntry *entry) {
    DIR *dir = static_cast<DIR *>(dir_);
    errno = 0;
    struct dirent *d = ::readdir(dir);
    if (!d)
        return false;
    entry->name = d->d_name;
    bool dots = entry->name == "." || entry->name == "..";
    entry->hidden = !dots && d->d_name[0] == '.';
    struct stat st {};
    if (::fstatat(::dirfd(dir), d->d_name, &st, 0) != 0 &&
        ::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Vanished between reading and looking: still listed, as a plain entry.
        entry->isDirectory = d->d_type == DT_DIR;
        entry->readOnly = false;
        return true;
    }
    entry->isDirectory = S_ISDIR(st.st_mode);
    entry->readOnly = (st.st_mode & 0222) == 0;
    return true;
}

bool OS_MatchPattern(const char *pattern, const char *name) {
    if (std::strcmp(pattern, "*.*") == 0)
        return true;
    // Only "*" and "?" are wildcards: brackets are ordinary characters in these names.
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?') {
            // One character, not one byte, of a UTF-8 name.
            ++pattern;
            ++name;
            while ((static_cast<unsigned char>(*name) & 0xC0) == 0x80)
                ++name;
        } else if (*pattern && *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}
