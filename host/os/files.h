// File, FIFO and file-system calls of the file-system host driver. Every function that can fail
// returns a negative errno value (or reports it through an out parameter); paths are used as the
// names to open exactly as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct OsFileInfo {
    bool isDirectory = false;
    bool isRegular = false;
    bool isFifo = false;
    bool isSymlink = false; // only from OS_FileStat with followLinks false
    bool readOnly = false;  // nobody has write permission (the closest thing to a read-only attribute)
    std::uint64_t size = 0;
    std::int64_t modified = 0; // seconds since 1970-01-01 UTC
    int modifiedMs = 0;        // and milliseconds
};

enum class OsOpenDisposition {
    OpenExisting,
    TruncateExisting,
    CreateIfMissing,
    CreateAlways, // create, or empty an existing file
    CreateNew,    // fail when it exists
};
enum OsAccessMode : int { OS_ACCESS_READ = 1, OS_ACCESS_WRITE = 2, OS_ACCESS_READ_WRITE = 3 };

// Opens a file; the descriptor or -errno. Never opens through a final symbolic link when the file
// is to be created new.
int OS_FileOpen(const char *path, int access, OsOpenDisposition disposition);
int OS_FileClose(int fd);
// Reads at most count bytes at the current position (retries interrupted calls); count or -errno.
std::int64_t OS_FileRead(int fd, void *buffer, std::size_t count);
// Writes all count bytes unless an error stops it; the number written, *error = errno then.
std::int64_t OS_FileWriteAll(int fd, const void *buffer, std::size_t count, int *error);
// Sets the position from the start (whence 0), the current position (1) or the end (2); the new
// position or -errno.
std::int64_t OS_FileSeek(int fd, std::int64_t offset, int whence);
int OS_FileSync(int fd);
int OS_FileTruncate(int fd, std::uint64_t length);
int OS_FileStatFd(int fd, OsFileInfo *info);
int OS_FileStat(const char *path, OsFileInfo *info, bool followLinks = true);

int OS_FileUnlink(const char *path);
// Renames without replacing an existing target (-EEXIST then); -EXDEV across file systems.
int OS_FileRenameNoReplace(const char *from, const char *to);
// Copies a regular file to a new file (which must not exist) with its permissions and
// modification time; a failed copy leaves no target behind.
int OS_FileCopyNew(const char *from, const char *to);
int OS_MakeDir(const char *path);
int OS_RemoveDir(const char *path);
int OS_ChangeDir(const char *path);
// Whether the caller may use the path in the given ways (OS_ACCESS_... bits, 4 for execute or
// search); 0 or -errno.
inline constexpr int OS_ACCESS_EXECUTE = 4;
int OS_CheckAccess(const char *path, int modes);
// Free bytes available to the caller on the path's file system.
int OS_FreeBytes(const char *path, std::uint64_t *bytes);

// The system's text for an errno value.
std::string OS_ErrorText(int error);

struct OsLocalTime {
    int second, minute, hour, day, month /* 0 to 11 */, year, weekday;
};
bool OS_LocalTime(std::int64_t seconds, OsLocalTime *out);
// The user's date and time formats for a time (locale's "%x" and "%X").
std::string OS_FormatLocalDate(std::int64_t seconds);
std::string OS_FormatLocalTime(std::int64_t seconds);

// The home directory from the password database; nullopt when there is none.
std::optional<std::string> OS_UserHomeDir();

// FIFOs (the named pipes of this platform). All descriptors are non-blocking.
// Creates the FIFO (for this user only); 0, -EEXIST when this user's FIFO of that name already
// exists, -EACCES when it belongs to another user.
int OS_MakeFifo(const char *path);
// Opens a FIFO for reading or writing (never blocking); -ENXIO for writing while it has no reader.
int OS_OpenFifo(const char *path, bool forWriting);
// Reads what is there: the count, 0 when nothing is waiting or no writer is connected, or -errno.
std::int64_t OS_PipeRead(int fd, void *buffer, std::size_t count);
// Writes what the pipe takes now: the count (0 when full), or -errno (-EPIPE when the reader has
// gone; no signal is raised).
std::int64_t OS_PipeWrite(int fd, const void *buffer, std::size_t count);
// Asks for a pipe buffer of about size bytes; the system may refuse.
void OS_SetPipeSize(int fd, std::size_t size);
