// File objects: every file the program reads or writes, buffered through a private two-way
// set-associative cache of 16 KiB blocks, or direct. All host actions are requests to the
// file-system driver. Functions return -1 (or null) on failure after recording FileLastError and
// raise it when its code is in the object's error mask (the low 16 bits of the open flags).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t FILE_BLOCK_SIZE = 0x4000;
inline constexpr std::uint32_t FILE_CHECK_WORD = 0x44628F43;

// Open flags.
enum : std::uint32_t {
    FILE_OPEN_MASK = 0x0000FFFF, // error mask
    FILE_OPEN_DIRECT = 0x00010000,
    FILE_OPEN_TEMPORARY = 0x00020000,
    FILE_OPEN_NO_INFO = 0x00100000,
    FILE_OPEN_PER_TURN = 0x00200000,
    FILE_OPEN_SHARED = 0x00400000,
    FILE_OPEN_READ = 0x01000000,
    FILE_OPEN_WRITE = 0x02000000,
    FILE_OPEN_READ_WRITE = 0x03000000,
    FILE_OPEN_CREATE = 0x04000000,
    FILE_OPEN_TRUNCATE = 0x10000000,
    FILE_OPEN_NEW = 0x20000000,
    FILE_OPEN_TEXT = 0x80000000,
};
inline constexpr std::uint32_t FILE_SLOT_MODIFIED = 0x100;

struct FileSlot {
    std::uint32_t flags;   // FILE_SLOT_MODIFIED and error codes
    std::int64_t position; // -1 empty
    std::uint32_t stamp;
    std::uint8_t *data; // FILE_BLOCK_SIZE bytes
};

struct FileDescriptor {
    std::uint32_t flags;
    std::int64_t blockPosition;
    std::int64_t hostPosition; // -1 unknown
    std::int64_t hostExtent;
    std::uint32_t pendingError;
    std::uint32_t handle; // 0xFFFFFFFF none
    std::int64_t size;
    std::int64_t time;
    std::uint32_t sets;
    FileSlot *currentSlot;
    char name[1044];
    FileSlot *slots; // 2 * sets
};

struct FileObject {
    FileObject *next;
    FileObject *previous;
    std::uint32_t flags;
    std::int64_t blockBase;
    std::uint32_t blockOffset;
    FileDescriptor *descriptor;
    FileSlot *slot;
    std::uint8_t *begin;
    std::uint8_t *cursor;
    std::uint8_t *end;
    std::uint8_t reserved;
    std::uint32_t check;
    int encoding;           // text encoding mode
    std::int64_t textDelta; // converted minus raw length of the text read
};

struct FileStatistics {
    std::uint64_t cacheMisses, cacheHits, bytesRead, bytesWritten;
};
const FileStatistics &FILE_GetStatistics();

// Opening: the object, or null after recording the error.
FileObject *FILE_OpenIn(const char *name, std::uint32_t flags, const char *baseDirectory);
FileObject *FILE_Open(const char *name, std::uint32_t flags);
FileObject *FILE_OpenInTempDir(const char *name, std::uint32_t flags);
bool FILE_CanOpen(const char *resolvedName, std::uint32_t flags);

// Closing: 0, or -1 (also for a null object, then silently).
int FILE_Close(FileObject *file);
void FILE_CloseTurnFiles();

std::int64_t FILE_Read(FileObject *file, void *buffer, std::size_t n);
int FILE_ReadByte(FileObject *file);
std::int64_t FILE_ReadInPlace(FileObject *file, const std::uint8_t **out, std::size_t n);
std::int64_t FILE_ReadString(FileObject *file, char *buffer, std::size_t n);
std::int64_t FILE_ReadUntil(FileObject *file, char *buffer, std::size_t n, char terminator);
std::int64_t FILE_Write(FileObject *file, const void *data, std::size_t n);
int FILE_PutChar(FileObject *file, int byte);
int FILE_Flush(FileObject *file);
int FILE_Truncate(FileObject *file);

std::int64_t FILE_Seek(FileObject *file, std::uint32_t position);
std::int64_t FILE_Seek64(FileObject *file, std::int64_t position);
std::int64_t FILE_Tell(FileObject *file);
std::int64_t FILE_Tell64(FileObject *file);
std::int64_t FILE_GetSize(FileObject *file);
std::int64_t FILE_GetSize64(FileObject *file);
std::int64_t FILE_GetTime64(FileObject *file);
const char *FILE_GetName(FileObject *file);
const char *FILE_GetNamePart(FileObject *file);

// Loads the block at the cursor (mode FILE_OPEN_READ or FILE_OPEN_WRITE): 1 data there, 0 at the
// end of the file, -1 after recording an error. For the text layer.
int FILE_Refill(FileObject *file, std::uint32_t mode);
// True for a valid object; otherwise records 0x08 for "undefined" and raises it.
bool FILE_CheckObject(FileObject *file);
// The open files, newest first (tests and the statistics).
FileObject *FILE_FirstOpenFile();
// Forgets the open-file list without closing (FILE_Init) .
void FILE_ResetOpenFiles();
