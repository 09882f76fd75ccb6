#include "host/os/files.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {
void FillInfo(const struct stat &st, OsFileInfo *info) {
    info->isDirectory = S_ISDIR(st.st_mode);
    info->isRegular = S_ISREG(st.st_mode);
    info->isFifo = S_ISFIFO(st.st_mode);
    info->isSymlink = S_ISLNK(st.st_mode);
    info->readOnly = (st.st_mode & 0222) == 0;
    info->size = static_cast<std::uint64_t>(st.st_size);
    info->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    info->modifiedMs = static_cast<int>(st.st_mtim.tv_nsec / 1000000);
}

int Result(int rc) {
    return rc == 0 ? 0 : -errno;
}
} // namespace

int OS_FileOpen(const char *path, int access, OsOpenDisposition disposition) {
    int flags = O_CLOEXEC;
    switch (access) {
    case OS_ACCESS_READ:
        flags |= O_RDONLY;
        break;
    case OS_ACCESS_WRITE:
        flags |= O_WRONLY;
        break;
    case OS_ACCESS_READ_WRITE:
        flags |= O_RDWR;
        break;
    default:
        return -EINVAL;
    }
    switch (disposition) {
    case OsOpenDisposition::OpenExisting:
        break;
    case OsOpenDisposition::TruncateExisting:
        flags |= O_TRUNC;
        break;
    case OsOpenDisposition::CreateIfMissing:
        flags |= O_CREAT;
        break;
    case OsOpenDisposition::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OsOpenDisposition::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    }
    // O_TRUNC on a file opened only for reading is undefined; emptying needs write access.
    if ((flags & O_TRUNC) && access == OS_ACCESS_READ)
        flags = (flags & ~O_RDONLY) | O_RDWR;
    // Not blocking while opening, so a FIFO or device under the name cannot stall the caller;
    // transfers on the file then block as usual.
    int fd;
    do
        fd = ::open(path, flags | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -errno;
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int OS_FileClose(int fd) {
    return Result(::close(fd));
}

std::int64_t OS_FileRead(int fd, void *buffer, std::size_t count) {
    ssize_t n;
    do
        n = ::read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return n >= 0 ? n : -errno;
}

std::int64_t OS_FileWriteAll(int fd, const void *buffer, std::size_t count, int *error) {
    const char *p = static_cast<const char *>(buffer);
    std::size_t done = 0;
    *error = 0;
    while (done < count) {
        ssize_t n = ::write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t OS_FileSeek(int fd, std::int64_t offset, int whence) {
    int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
    off_t r = ::lseek(fd, static_cast<off_t>(offset), w);
    return r >= 0 ? static_cast<std::int64_t>(r) : -errno;
}

int OS_FileSync(int fd) {
    return Result(::fsync(fd));
}

int OS_FileTruncate(int fd, std::uint64_t length) {
    return Result(::ftruncate(fd, static_cast<off_t>(length)));
}

int OS_FileStatFd(int fd, OsFileInfo *info) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -errno;
    FillInfo(st, info);
    return 0;
}

int OS_FileStat(const char *path, OsFileInfo *info, bool followLinks) {
    struct stat st {};
    if ((followLinks ? ::stat(path, &st) : ::lstat(path, &st)) != 0)
        return -errno;
    FillInfo(st, info);
    return 0;
}

int OS_FileUnlink(const char *path) {
    return Result(::unlink(path));
}

int OS_FileRenameNoReplace(const char *from, const char *to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -errno;
    // File systems without the no-replace flag: check, then rename.
    struct stat st {};
    if (::lstat(to, &st) == 0)
        return -EEXIST;
    return Result(::rename(from, to));
}

int OS_FileCopyNew(const char *from, const char *to) {
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -errno;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : errno ? errno : EINVAL;
        ::close(in);
        return -e;
    }
    int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return -e;
    }
    std::vector<char> buffer(1 << 16);
    int error = 0;
    for (;;) {
        std::int64_t n = OS_FileRead(in, buffer.data(), buffer.size());
        if (n < 0) {
            error = static_cast<int>(-n);
            break;
        }
        if (n == 0)
            break;
        if (OS_FileWriteAll(out, buffer.data(), static_cast<std::size_t>(n), &error) != n)
            break;
    }
    if (!error) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    if (error) {
        ::unlink(to);
        return -error;
    }
    return 0;
}

int OS_MakeDir(const char *path) {
    return Result(::mkdir(path, 0777));
}

int OS_RemoveDir(const char *path) {
    return Result(::rmdir(path));
}

int OS_ChangeDir(const char *path) {
    return Result(::chdir(path));
}

int OS_CheckAccess(const char *path, int modes) {
    int mode = 0;
    if (modes & OS_ACCESS_READ)
        mode |= R_OK;
    if (modes & OS_ACCESS_WRITE)
        mode |= W_OK;
    if (modes & OS_ACCESS_EXECUTE)
        mode |= X_OK;
    return Result(::faccessat(AT_FDCWD, path, mode ? mode : F_OK, AT_EACCESS));
}

int OS_FreeBytes(const char *path, std::uint64_t *bytes) {
    struct statvfs st {};
    if (::statvfs(path, &st) != 0)
        return -errno;
    *bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return 0;
}

std::string OS_ErrorText(int error) {
    char buffer[256];
    // The GNU form returns the text, which need not be the buffer.
    const char *text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? text : "";
}

bool OS_LocalTime(std::int64_t seconds, OsLocalTime *out) {
    std::time_t t = static_cast<std::time_t>(seconds);
    struct tm tm {};
    if (!::localtime_r(&t, &tm))
        return false;
    *out = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year + 1900, tm.tm_wday};
    return true;
}

namespace {
std::string FormatTime(std::int64_t seconds, const char *format) {
    std::time_t t = static_cast<std::time_t>(seconds);
    struct tm tm {};
    if (!::localtime_r(&t, &tm))
        return "";
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}
} // namespace

std::string OS_FormatLocalDate(std::int64_t seconds) {
    return FormatTime(seconds, "%x");
}

std::string OS_FormatLocalTime(std::int64_t seconds) {
    return FormatTime(seconds, "%X");
}

std::optional<std::string> OS_UserHomeDir() {
    struct passwd pw {};
    struct passwd *result = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) != 0 || !result || !pw.pw_dir ||
        !pw.pw_dir[0])
        return std::nullopt;
    return std::string(pw.pw_dir);
}

int OS_MakeFifo(const char *path) {
    if (::mkfifo(path, 0600) == 0)
        return 0;
    int e = errno;
    struct stat st {};
    if (e == EEXIST && ::lstat(path, &st) == 0) {
        if (!S_ISFIFO(st.st_mode))
            return -ENOTSUP; // a name taken by something that is not a pipe
        // Another user's pipe under our name could read what we write: not ours to share.
        if (st.st_uid != ::geteuid())
            return -EACCES;
    }
    return -e;
}

int OS_OpenFifo(const char *path, bool forWriting) {
    int fd;
    do
        fd = ::open(path, (forWriting ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return -ENOTSUP;
    }
    return fd;
}

std::int64_t OS_PipeRead(int fd, void *buffer, std::size_t count) {
    ssize_t n;
    do
        n = ::read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n >= 0)
        return n;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
}

std::int64_t OS_PipeWrite(int fd, const void *buffer, std::size_t count) {
    // A write to a pipe without reader raises SIGPIPE: block it for this thread and take any
    // signal this write caused, so only the EPIPE error remains.
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    bool wasPending = sigismember(&pendingBefore, SIGPIPE);
    ssize_t n;
    do
        n = ::write(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    int e = errno;
    if (n < 0 && e == EPIPE && !wasPending) {
        struct timespec zero {};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (n >= 0)
        return n;
    return e == EAGAIN || e == EWOULDBLOCK ? 0 : -e;
}

void OS_SetPipeSize(int fd, std::size_t size) {
    if (size > 0)
        ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
}
