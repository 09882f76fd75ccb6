// Package trees: the compact byte format of nested, length-prefixed packages in which the
// shared-resource framework (and several requests to the debug module) exchange their data, with
// the writer and the reader that walk it. Neither owns its buffer.
//
// The writer refuses any store that would not fit its list (or the open package's length field):
// it sets `overflow` and writes nothing from then on, so a producer that counts its room wrongly
// loses its last package instead of overrunning the buffer. The reader checks every header and
// field against the region it stands on; a damaged tree ends the list and sets `damaged`.
#pragma once

#include <cstddef>
#include <cstdint>

// The package ids of the framework. An id means something only in the list that holds it; 5 has
// two meanings (command list of the direct connection, relay).
enum SRPackageId : std::uint32_t {
    SR_PKG_END = 0,
    SR_PKG_CLIENT_DESCRIPTOR = 1,
    SR_PKG_CONNECT = 2,
    SR_PKG_ASK_DESCRIPTOR = 4,
    SR_PKG_COMMAND_LIST = 5,
    SR_PKG_RELAY = 5,
    SR_PKG_ADD_CLIENTS = 6,
    SR_PKG_CLIENT_LEFT = 7,
    SR_PKG_CREATE = 8,
    SR_PKG_UPDATE = 9,
    SR_PKG_SEND_WHOLE_TREE = 10,
    SR_PKG_FETCH_NOTIFICATIONS = 11,
    SR_PKG_WHOLE_TREE = 12,
    SR_PKG_NOTIFICATIONS = 13,
    SR_PKG_PATH = 14,
    SR_PKG_REMOVE = 15,
    SR_PKG_LEAVING_TREE = 16,
    SR_PKG_COMMITTED = 17,
    SR_PKG_TEST_BROADCAST = 18,
    SR_PKG_LINK_TARGET = 20,
    SR_PKG_OWN_DATA = 21,
    SR_PKG_EVENT = 22,
    SR_PKG_LEAVE = 23,
    SR_PKG_LEAVE_AND_LIST = 24,
    SR_PKG_DIRECT_CALL = 25,
    SR_PKG_SET_CLIENT_NAME = 28,
    SR_PKG_COMMIT_PENDING = 29,
    SR_PKG_CALL_BODY = 30,
    SR_PKG_FETCH_BY_ID = 31,
    SR_PKG_LOCK = 32,
    SR_PKG_UNLOCK = 34,
    SR_PKG_LOCK_LOST = 35,
    SR_PKG_PRESENCE_CHECK = 36,
    SR_PKG_PRESENCE_REPORT = 37,
    SR_PKG_PRESENCE_ANSWER = 38,
    SR_PKG_NOTIFICATION_LIST = 39,
    SR_PKG_CREATE_COMPLETE = 40,
    SR_PKG_STATUS = 41,
    SR_PKG_OWN_DATA_DELTA = 42,
    SR_PKG_COMMAND_LINE = 45,
    SR_PKG_SET_VADARUDO = 47,
    SR_PKG_SET_VADARUDO_ANSWER = 48,
    SR_PKG_STRING_FIRST = 49,
    SR_PKG_STRING_MIDDLE = 50,
    SR_PKG_STRING_LAST = 51,
    SR_PKG_SEQUENCED_TREE = 52,
};

// A writer and a reader each hold the top-level list and at most 19 nested lists.
inline constexpr std::uint32_t SR_PACKAGE_TREE_LEVELS = 20;
// LeaveSubPackageList: keep the list (and its package) even when it stayed empty / do not skip
// the rest of the list.
inline constexpr std::uint32_t SR_LEAVE_KEEP = 1;

class CPackageTreeWriter;

// Positions are byte offsets into the writer's buffer.
struct CPackageTreeWriterLevel {
    CPackageTreeWriter *owner = nullptr;
    std::uint32_t start = 0;     // first byte of this list
    std::uint32_t cursor = 0;    // next byte to write
    std::uint32_t itemStart = 0; // first byte of the open package (its reserved header)
    std::uint32_t committed = 0; // bytes of finished items in this list
    std::uint32_t openId = 0;    // id of the open package; 0 when none was begun in this list
    std::uint32_t capacity = 0;  // bytes this list may use
    std::uint32_t estimate = 0;  // size estimate of the open package plus 14
    std::uint32_t headerSize = 0;
    std::uint32_t finished = 0; // the end marker is written
};

void CPackageTreeWriter_Init(CPackageTreeWriter *writer, void *buffer, std::uint32_t capacity);
void CPackageTreeWriter_BeginPackage(CPackageTreeWriterLevel *level, std::uint32_t id, std::int32_t estimate);
CPackageTreeWriterLevel *CPackageTreeWriter_EnterSubPackageList(CPackageTreeWriter *writer);
CPackageTreeWriterLevel *CPackageTreeWriter_BeginPackageList(CPackageTreeWriter *writer, std::uint32_t id,
                                                             std::int32_t estimate);
void CPackageTreeWriter_BeginPackageRest(CPackageTreeWriterLevel *level, std::uint32_t id);
void CPackageTreeWriter_CloseItem(CPackageTreeWriterLevel *level);
// Appends count bytes (only reserves them when bytes is null); with dropLast the last one is left out.
bool CPackageTreeWriter_WriteBytes(CPackageTreeWriterLevel *level, const void *bytes, std::uint32_t count,
                                   bool dropLast);
void CPackageTreeWriter_DropItem(CPackageTreeWriterLevel *level);
// The field stores: false (and nothing written) when the field does not fit.
bool CPackageTreeWriter_WriteUInt8(CPackageTreeWriterLevel *level, std::uint8_t value);
bool CPackageTreeWriter_WriteUInt16(CPackageTreeWriterLevel *level, std::uint16_t value);
bool CPackageTreeWriter_WriteUInt32(CPackageTreeWriterLevel *level, std::uint32_t value);
bool CPackageTreeWriter_WriteUInt64(CPackageTreeWriterLevel *level, std::uint64_t value);
bool CPackageTreeWriter_WriteVarUInt(CPackageTreeWriterLevel *level, std::uint32_t value);
bool CPackageTreeWriter_WriteVarUInt64(CPackageTreeWriterLevel *level, std::uint64_t value);
bool CPackageTreeWriter_WriteVarSInt(CPackageTreeWriterLevel *level, std::int32_t value);
bool CPackageTreeWriter_WriteVarSInt64(CPackageTreeWriterLevel *level, std::int64_t value);
// The text and its NUL; a null text is written as "".
bool CPackageTreeWriter_WriteString(CPackageTreeWriterLevel *level, const char *text);
std::uint32_t CPackageTreeWriter_Room(const CPackageTreeWriterLevel *level);
std::uint32_t CPackageTreeWriter_FreeRoom(const CPackageTreeWriterLevel *level);
CPackageTreeWriterLevel *CPackageTreeWriter_LeaveSubPackageList(CPackageTreeWriter *writer,
                                                                std::uint32_t flags);
std::uint32_t CPackageTreeWriter_Finish(CPackageTreeWriter *writer);

// The number of bytes the encodings take.
std::uint32_t SR_VarUIntSize(std::uint64_t value, bool wide);
std::uint32_t SR_VarSIntSize(std::int64_t value, bool wide);

class CPackageTreeWriter {
public:
    using Level = CPackageTreeWriterLevel;

    CPackageTreeWriter() = default;
    CPackageTreeWriter(void *buffer, std::uint32_t capacity) { Init(buffer, capacity); }
    CPackageTreeWriter(const CPackageTreeWriter &) = delete; // the levels point back at it
    CPackageTreeWriter &operator=(const CPackageTreeWriter &) = delete;

    void Init(void *buffer, std::uint32_t capacity) { CPackageTreeWriter_Init(this, buffer, capacity); }
    Level *Current() { return &levels[levelCount]; }
    void BeginPackage(Level *level, std::uint32_t id, std::int32_t estimate) {
        CPackageTreeWriter_BeginPackage(level, id, estimate);
    }
    // As the plain functions; the diagnostic line names the method.
    Level *EnterSubPackageList();
    Level *BeginPackageList(std::uint32_t id, std::int32_t estimate);
    void BeginPackageRest(Level *level, std::uint32_t id) { CPackageTreeWriter_BeginPackageRest(level, id); }
    void CloseItem(Level *level) { CPackageTreeWriter_CloseItem(level); }
    bool WriteBytes(Level *level, const void *bytes, std::uint32_t count, bool dropLast) {
        return CPackageTreeWriter_WriteBytes(level, bytes, count, dropLast);
    }
    void DropItem(Level *level) { CPackageTreeWriter_DropItem(level); }
    bool WriteUInt8(Level *level, std::uint8_t value) { return CPackageTreeWriter_WriteUInt8(level, value); }
    bool WriteUInt16(Level *level, std::uint16_t value) {
        return CPackageTreeWriter_WriteUInt16(level, value);
    }
    bool WriteUInt32(Level *level, std::uint32_t value) {
        return CPackageTreeWriter_WriteUInt32(level, value);
    }
    bool WriteUInt64(Level *level, std::uint64_t value) {
        return CPackageTreeWriter_WriteUInt64(level, value);
    }
    bool WriteVarUInt(Level *level, std::uint32_t value) {
        return CPackageTreeWriter_WriteVarUInt(level, value);
    }
    bool WriteVarUInt64(Level *level, std::uint64_t value) {
        return CPackageTreeWriter_WriteVarUInt64(level, value);
    }
    bool WriteVarSInt(Level *level, std::int32_t value) {
        return CPackageTreeWriter_WriteVarSInt(level, value);
    }
    bool WriteVarSInt64(Level *level, std::int64_t value) {
        return CPackageTreeWriter_WriteVarSInt64(level, value);
    }
    bool WriteString(Level *level, const char *text) { return CPackageTreeWriter_WriteString(level, text); }
    static std::uint32_t Room(const Level *level) { return CPackageTreeWriter_Room(level); }
    static std::uint32_t FreeRoom(const Level *level) { return CPackageTreeWriter_FreeRoom(level); }
    Level *LeaveSubPackageList(std::uint32_t flags) {
        return CPackageTreeWriter_LeaveSubPackageList(this, flags);
    }
    std::uint32_t Finish() { return CPackageTreeWriter_Finish(this); }

    std::uint8_t *buffer = nullptr;
    std::uint32_t levelCount = 0; // 0 = the top-level list
    Level levels[SR_PACKAGE_TREE_LEVELS];
    // A store did not fit: nothing more is written until Init. The caller sends what was written
    // and calls again.
    bool overflow = false;
    // Lists entered beyond the level limit: nothing is written until they are left again.
    std::uint32_t excessLevels = 0;
    std::uint32_t size = 0; // the tree's size once finished
};

struct PackageTreeReader;

// Positions are byte offsets into the reader's buffer.
struct PackageTreeReaderLevel {
    PackageTreeReader *owner = nullptr;
    std::uint32_t start = 0;        // first byte of the list
    std::uint32_t cursor = 0;       // next byte to read
    std::uint32_t packageStart = 0; // first byte of the current package
    std::uint32_t id = 0;           // current package id; 0 at the end of the list
    std::uint32_t size = 0;         // bytes of the list's region
    std::uint32_t length = 0;       // total length of the current package
};

struct PackageTreeReader {
    const std::uint8_t *buffer = nullptr;
    std::uint32_t levelCount = 0;
    PackageTreeReaderLevel levels[SR_PACKAGE_TREE_LEVELS];
    // Lists entered beyond the level limit; leaving them only counts down.
    std::uint32_t excessLevels = 0;
    // A header or field ran past its region, or the tree nested too deep.
    bool damaged = false;

    PackageTreeReaderLevel *Current() { return &levels[levelCount]; }
};

// Runs the reads and tells whether they stayed inside their package; the reader's own damage mark
// is sticky and keeps what it had.
template <class Read> bool PackageTreeReader_ReadsCleanly(PackageTreeReaderLevel *level, Read read) {
    PackageTreeReader *reader = level->owner;
    const bool damagedBefore = reader->damaged;
    reader->damaged = false;
    read();
    const bool clean = !reader->damaged;
    reader->damaged = reader->damaged || damagedBefore;
    return clean;
}

// Sets the reader's top-level list onto the buffer and reads the first header; returns that level.
PackageTreeReaderLevel *PackageTreeReader_Init(PackageTreeReader *reader, const void *buffer,
                                               std::uint32_t size);
bool PackageTreeReader_ReadHeader(PackageTreeReaderLevel *level);
bool PackageTreeReader_Next(PackageTreeReaderLevel *level);
bool PackageTreeReader_Reread(PackageTreeReaderLevel *level);
PackageTreeReaderLevel *PackageTreeReader_EnterSubPackageList(PackageTreeReader *reader);
PackageTreeReaderLevel *PackageTreeReader_EnterIfId(PackageTreeReader *reader, std::uint32_t id);
PackageTreeReaderLevel *PackageTreeReader_LeaveSubPackageList(PackageTreeReader *reader, std::uint32_t flags);
PackageTreeReaderLevel *PackageTreeReader_LeaveAll(PackageTreeReader *reader);
bool PackageTreeReader_FindId(PackageTreeReaderLevel *level, std::uint32_t id);
std::uint32_t PackageTreeReader_Remaining(const PackageTreeReaderLevel *level);
// The field readers read inside the current package only; past its end they answer 0 (a string
// ""), mark the reader damaged and leave the cursor at the package's end.
std::uint8_t PackageTreeReader_ReadUInt8(PackageTreeReaderLevel *level);
std::uint16_t PackageTreeReader_ReadUInt16(PackageTreeReaderLevel *level);
std::uint32_t PackageTreeReader_ReadUInt32(PackageTreeReaderLevel *level);
std::uint64_t PackageTreeReader_ReadUInt64(PackageTreeReaderLevel *level);
std::uint32_t PackageTreeReader_ReadVarUInt(PackageTreeReaderLevel *level);
std::uint64_t PackageTreeReader_ReadVarUInt64(PackageTreeReaderLevel *level);
std::int32_t PackageTreeReader_ReadVarSInt(PackageTreeReaderLevel *level);
std::int64_t PackageTreeReader_ReadVarSInt64(PackageTreeReaderLevel *level);
const char *PackageTreeReader_ReadString(PackageTreeReaderLevel *level);
// Copies the string into out (n bytes, truncated to n - 1 characters and terminated); its full length.
std::uint32_t PackageTreeReader_CopyString(PackageTreeReaderLevel *level, char *out, std::uint32_t n);
// Raw bytes of the package; false (nothing copied) when fewer remain.
bool PackageTreeReader_ReadBytes(PackageTreeReaderLevel *level, void *out, std::uint32_t count);
