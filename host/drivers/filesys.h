// The file-system host driver (fixed driver slot 3, "file system").
//
// Every file, directory and named-pipe operation that reaches the operating system goes through
// it. Requests arrive as {16-bit length of code and payload, code byte, payload}; the reply is
// {16-bit length, 16-bit status, payload}, where the length counts the status word and the
// payload. All integers in payloads and replies are little-endian. Paths are NUL-terminated
// UTF-8 texts, used as the name to open exactly as given (never passed through a shell).
//
// On this platform named pipes are FIFOs in the file system, shortcuts (".lnk") are not
// supported, and final paths are the canonical paths with symbolic links resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/drivertable.h"
#include "host/hostif.h"

// Request codes.
enum HostFsRequest : std::uint8_t {
    HFSREQ_Reset = 0x00,
    HFSREQ_Stop = 0x01,
    HFSREQ_ConfigLine = 0x02,
    HFSREQ_Describe = 0x03,
    HFSREQ_Delete = 0x14,      // path
    HFSREQ_Rename = 0x15,      // path, path
    HFSREQ_Flush = 0x17,       // 16-bit flags, 32-bit handle
    HFSREQ_Open = 0x18,        // 16-bit open flags, path
    HFSREQ_Close = 0x19,       // 16-bit flags, 32-bit handle
    HFSREQ_Read = 0x1A,        // 32-bit handle, 32-bit position low, high, 16-bit count
    HFSREQ_Write = 0x1B,       // as read, then the data
    HFSREQ_Truncate = 0x1C,    // 32-bit handle
    HFSREQ_WorkingDir = 0x30,  // none; text reply
    HFSREQ_SystemDir = 0x31,   // none; text reply
    HFSREQ_TempDir = 0x32,     // none; text reply
    HFSREQ_OpenDir = 0x33,     // path, pattern
    HFSREQ_CloseDir = 0x34,    // 32-bit slot
    HFSREQ_ReadDir = 0x35,     // 16-bit maximum entries, 16-bit reply capacity, 32-bit slot
    HFSREQ_ChangeDir = 0x36,   // path ("" = root)
    HFSREQ_MakeDir = 0x37,     // path
    HFSREQ_RemoveDir = 0x38,   // path
    HFSREQ_InstanceId = 0x39,  // none; text reply
    HFSREQ_HomeDir = 0x3A,     // none; text reply
    HFSREQ_ConfigFile = 0x3B,  // byte form
    HFSREQ_HelpDir = 0x3C,     // none; text reply
    HFSREQ_FirmwareDir = 0x3D, // none; text reply
    HFSREQ_FirmwareCpuDir = 0x3E,
    HFSREQ_ExecutablePath = 0x3F,
    HFSREQ_ResolveShortcut = 0x41, // path; text reply
    HFSREQ_Stat = 0x42,            // path
    HFSREQ_CheckAccess = 0x43,     // byte access bits, path; status only
    HFSREQ_Magic = 0x44,           // none
    HFSREQ_FreeBytes = 0x45,       // path
    HFSREQ_ListTree = 0x46,        // 16-bit depth limit, 16-bit unused, 32-bit slot
    HFSREQ_OpenPipe = 0x50,        // 16-bit pipe flags, name, NUL, 32-bit buffer size
    HFSREQ_ClosePipe = 0x51,       // 16-bit unused, 32-bit pipe number
    HFSREQ_ReadPipe = 0x52,        // 32-bit pipe number, 32-bit unused, 16-bit maximum
    HFSREQ_WritePipe = 0x53,       // 32-bit pipe number, 32-bit unused, 16-bit count, data
    HFSREQ_AppDataDir = 0x54,      // none; text reply
    HFSREQ_FinalPath = 0x55,       // path; text reply
    HFSREQ_CoreFirmwarePath = 0x56,
};

// Reply status words. Any other value is a file error code (HFS_ERR_...).
inline constexpr std::uint16_t HFS_STATUS_DONE = 0;
inline constexpr std::uint16_t HFS_STATUS_UNKNOWN_OR_PENDING = 0xFFFF;
inline constexpr std::uint16_t HFS_STATUS_NO_CLIENT = 0xFFFE;

// File error codes as the driver reports them (status words, and negated by the direct
// functions).
enum HostFsError : std::uint16_t {
    HFS_ERR_END_OF_DATA = 0x1,
    HFS_ERR_BUSY = 0x2,
    HFS_ERR_ACCESS_DENIED = 0x4,
    HFS_ERR_OTHER = 0x8,
    HFS_ERR_BAD_FORMAT = 0x10,
    HFS_ERR_NOT_FOUND = 0x20,
    HFS_ERR_EXISTS = 0x40,
    HFS_ERR_IS_DIRECTORY = 0x80,
    HFS_ERR_TOO_MANY_OPEN = 0x200,
    HFS_ERR_BAD_OPEN_MODE = 0x1000,
};

// Open flags of request 0x18.
enum HostFsOpenFlag : std::uint16_t {
    HFS_OPEN_TEMPORARY = 0x02,
    HFS_OPEN_NO_INFO = 0x10,   // reply without size and time
    HFS_OPEN_SHARE_ALL = 0x40, // others may read and write (no share modes on this platform)
    HFS_OPEN_READ = 0x100,
    HFS_OPEN_WRITE = 0x200,
    HFS_OPEN_READ_WRITE = 0x300,
    HFS_OPEN_ACCESS_MASK = 0x300,
    HFS_OPEN_CREATE = 0x400,    // create if missing
    HFS_OPEN_TRUNCATE = 0x1000, // empty the file (with CREATE: always create anew)
    HFS_OPEN_NEW = 0x2000,      // with CREATE: fail if it exists
};
// Flag of requests 0x17 and 0x19: close without reading size and time.
inline constexpr std::uint16_t HFS_CLOSE_NO_INFO = 0x10;

// Pipe flags of request 0x50.
enum HostFsPipeFlag : std::uint16_t {
    HFS_PIPE_INBOUND = 0x100,  // this side reads
    HFS_PIPE_OUTBOUND = 0x200, // this side writes
    HFS_PIPE_ACCESS_MASK = 0x300,
    HFS_PIPE_CREATE = 0x400, // server side: create the pipe and wait for a client
};

// Access bits of request 0x43.
enum HostFsAccessBit : std::uint8_t {
    HFS_ACCESS_EXECUTE = 0x01,
    HFS_ACCESS_WRITE = 0x02,
    HFS_ACCESS_READ = 0x04,
    HFS_ACCESS_DELETE_CHILD = 0x08,
    HFS_ACCESS_DELETE = 0x10,
    HFS_ACCESS_WRITE_ATTRIBUTES = 0x20,
    HFS_ACCESS_APPEND = 0x40,
};

// Reply layouts (offsets from the first byte after the length word, i.e. the status word).
inline constexpr std::size_t HFS_REPLY_STATUS = 0;
inline constexpr std::size_t HFS_REPLY_PAYLOAD = 2;
// Open (0x18) and close (0x19) replies, length 22: handle (0xFFFFFFFF after close), size low,
// size high, last-write time low, high (seconds since 1970-01-01 UTC).
inline constexpr std::size_t HFS_OPEN_REPLY_HANDLE = 2;
inline constexpr std::size_t HFS_OPEN_REPLY_SIZE = 6;
inline constexpr std::size_t HFS_OPEN_REPLY_TIME = 14;
inline constexpr std::size_t HFS_OPEN_REPLY_LENGTH = 22;
// Stat (0x42): kind (1 directory, 2 writable file, 6 read-only file), size, time, nine 16-bit
// local-time words (second, minute, hour, day, month - 1, year, day of week, 0, milliseconds),
// then "date time" text, NUL.
inline constexpr std::size_t HFS_STAT_REPLY_KIND = 2;
inline constexpr std::size_t HFS_STAT_REPLY_SIZE = 6;
inline constexpr std::size_t HFS_STAT_REPLY_TIME = 14;
inline constexpr std::size_t HFS_STAT_REPLY_LOCAL = 22;
inline constexpr std::size_t HFS_STAT_REPLY_TEXT = 40;
inline constexpr std::uint32_t HFS_KIND_DIRECTORY = 1;
inline constexpr std::uint32_t HFS_KIND_FILE = 2;
inline constexpr std::uint32_t HFS_KIND_READ_ONLY_FILE = 6;
// Directory-entry record (replies to 0x35 and 0x46): {16-bit record length = text length + 4,
// kind byte, text, NUL}.
inline constexpr std::uint8_t HFS_ENTRY_DIRECTORY = 0x01;
inline constexpr std::uint8_t HFS_ENTRY_ATTRIBUTE = 0x02; // read-only or hidden
// Read-entries requests with a smaller reply capacity read nothing.
inline constexpr std::uint16_t HFS_READDIR_MIN_CAPACITY = 1050;
inline constexpr int HFS_DIR_SLOTS = 32;
// Positioned read: both position words set to this read at the current position.
inline constexpr std::uint32_t HFS_CURRENT_POSITION = 0xFFFFFFFF;
// The most data bytes a positioned read can carry in its reply.
inline constexpr std::size_t HFS_MAX_READ_REPLY_DATA = 0xFFFF - 2;
// The driver-information record (reply to 0x03) is this many bytes after the length word.
inline constexpr std::size_t HFS_INFO_RECORD_BYTES = 81;

// Reply helpers: reply points at the length word.
inline std::uint16_t HFS_ReplyLength(const std::uint8_t *reply) {
    return HOST_GetU16(reply);
}
// The status word; 0xFFFF stands in for an empty reply (length below 2).
inline std::uint16_t HFS_ReplyStatus(const std::uint8_t *reply) {
    return HOST_GetU16(reply) >= 2 ? HOST_GetU16(reply + 2) : 0xFFFF;
}
inline const std::uint8_t *HFS_ReplyPayload(const std::uint8_t *reply) {
    return reply + 4;
}
inline std::uint64_t HFS_ReplyU64(const std::uint8_t *reply, std::size_t offset) {
    return static_cast<std::uint64_t>(HOST_GetU32(reply + 2 + offset)) |
           static_cast<std::uint64_t>(HOST_GetU32(reply + 2 + offset + 4)) << 32;
}

// Builds a driver-table request {16-bit length, slot 3, code, payload} into a buffer. The payload
// parts are appended in order; integers little-endian. Send with HOST_SendDriverRequest.
class CHostFsRequest {
public:
    explicit CHostFsRequest(std::uint8_t code);
    CHostFsRequest &U8(std::uint8_t v);
    CHostFsRequest &U16(std::uint16_t v);
    CHostFsRequest &U32(std::uint32_t v);
    CHostFsRequest &Text(const char *text); // with its NUL
    CHostFsRequest &Bytes(const void *data, std::size_t n);
    // The finished request (its length word set); valid until the next change.
    const std::uint8_t *Data();
    std::size_t Size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

// The driver entry (slot 3 handler).
void HOST_FileSystemDriver(const std::uint8_t *request, std::uint8_t *reply, HostWord *state);

// The driver's last error as a file error code (0 when none yet).
int HOST_FsLastError();

// Direct transfers for open files (no request framing). Each returns the byte count or position,
// or the negative file error code after recording it.
std::int64_t HOST_FsReadDirect(std::uint32_t handle, void *buffer, std::size_t count);
std::int64_t HOST_FsWriteDirect(std::uint32_t handle, const void *buffer, std::size_t count);
std::int64_t HOST_FsSeekDirect(std::uint32_t handle, std::int64_t position);
std::int64_t HOST_FsTellDirect(std::uint32_t handle);

// The direct-transfer buffer: when set, the next positioned read (0x1A) reads into it and the
// next positioned write (0x1B) writes from it instead of the reply or request payload. The driver
// clears it when that request has used it, so a stale address is never written later. In that
// mode the read reply is {status, 32-bit byte count} (length 6).
void HOST_FsSetDirectBuffer(void *buffer);
void *HOST_FsDirectBuffer();

// Request 0x30 without framing: writes the text reply into reply.
void HOST_FsReportPwd(std::uint8_t *reply);
// Requests 0x41 and 0x55 without framing: request is {16-bit length, code, path}.
void HOST_FsResolve(const std::uint8_t *request, std::uint8_t *reply);
// The operating system's temporary path (at most 255 characters) into text; false when none.
bool HOST_FsDefaultTempDir(char *text, std::size_t size);

// Whole-string conversions between UTF-8 and UTF-16 (capacity in characters, terminator
// included). Return the number of characters written before the terminator, or -1 when the text
// is not valid or does not fit.
int HOST_Utf8ToWide(const char *text, char16_t *wide, std::size_t capacity);
int HOST_WideToUtf8(const char16_t *wide, char *text, std::size_t capacity);
// Replaces the reserved characters " < > | : by the same code OR 0xF000 (a drive colon excepted);
// true when it changed anything. Unescape maps them back.
bool HOST_EscapeReservedPathChars(char16_t *wide);
void HOST_UnescapeReservedPathChars(char16_t *wide);

// Converts text between UTF-8 and the ANSI code page of this program (Windows-1252, the code page
// of the files that Windows tools write) through a wide-character buffer that the driver keeps
// and enlarges on demand. Characters the target cannot show become "?". Returns the target byte
// count (no terminator is added), 0 when the buffer cannot be enlarged, the source is not valid
// UTF-8 or the result does not fit.
std::size_t HOST_ConvertCodePage(const char *source, std::size_t sourceLength, char *target,
                                 std::size_t targetCapacity, bool sourceIsUtf8, bool targetIsUtf8);

// Back to the state at start (closes every open directory listing, pipe and file of the driver);
// start-up and tests.
void HOST_ResetFileSystemDriver();
