#include "sr/packagetree.h"

#include <algorithm>
#include <cstring>

#include "emu/log.h"

namespace {

constexpr std::uint32_t kEscape8 = 0xFFu;
constexpr std::uint32_t kEscape16 = 0xFFFFu;
constexpr std::uint32_t kEscape32 = 0xFFFFFFFFu;

// Little-endian stores into a scratch field; the caller copies it once it knows it fits.
struct Field {
    std::uint8_t bytes[16];
    std::uint32_t size = 0;
    void Put(std::uint64_t value, std::uint32_t width) {
        for (std::uint32_t i = 0; i < width; ++i)
            bytes[size++] = static_cast<std::uint8_t>(value >> (8 * i));
    }
};

std::uint32_t IdWidth(std::uint32_t id) {
    return id < kEscape8 ? 1 : id < kEscape16 ? 3 : 7;
}

void PutVarUInt(Field &field, std::uint64_t value, bool wide) {
    if (value < kEscape8) {
        field.Put(value, 1);
    } else if (value < kEscape16) {
        field.Put(kEscape8, 1);
        field.Put(value, 2);
    } else if (value < kEscape32 || !wide) {
        field.Put(kEscape8, 1);
        field.Put(kEscape16, 2);
        field.Put(value, 4);
    } else {
        field.Put(kEscape8, 1);
        field.Put(kEscape16, 2);
        field.Put(kEscape32, 4);
        field.Put(value, 8);
    }
}

void PutVarSInt(Field &field, std::int64_t value, bool wide) {
    const auto raw = static_cast<std::uint64_t>(value);
    if (value >= -127 && value <= 127) {
        field.Put(raw, 1);
    } else if (value >= -32767 && value <= 32767) {
        field.Put(0x80, 1);
        field.Put(raw, 2);
    } else if ((value >= -2147483647 && value <= 2147483647) || !wide) {
        field.Put(0x80, 1);
        field.Put(0x8000, 2);
        field.Put(raw, 4);
    } else {
        field.Put(0x80, 1);
        field.Put(0x8000, 2);
        field.Put(0x80000000u, 4);
        field.Put(raw, 8);
    }
}

// ---- writer ----

bool Refuse(CPackageTreeWriterLevel *level) {
    // The package cannot be completed: it goes, so that no half-written package reaches a reader.
    level->owner->overflow = true;
    level->cursor = level->itemStart;
    return false;
}

bool Fits(CPackageTreeWriterLevel *level, std::uint64_t count) {
    CPackageTreeWriter *writer = level->owner;
    if (writer->excessLevels)
        return false;
    if (writer->overflow || level->finished)
        return count == 0 && !level->finished;
    const std::uint64_t used = level->cursor - level->itemStart;
    if (level->openId != 0)
        return count <= CPackageTreeWriter_Room(level);
    return std::uint64_t(level->committed) + used + count + 1 <= level->capacity;
}

bool Store(CPackageTreeWriterLevel *level, const void *bytes, std::uint32_t count) {
    if (!Fits(level, count)) {
        if (!level->owner->excessLevels && !level->finished)
            Refuse(level);
        return false;
    }
    if (bytes && count)
        std::memcpy(level->owner->buffer + level->cursor, bytes, count);
    level->cursor += count;
    return true;
}

bool StoreField(CPackageTreeWriterLevel *level, const Field &field) {
    return Store(level, field.bytes, field.size);
}

CPackageTreeWriterLevel *WriterEnter(CPackageTreeWriter *writer, const char *who) {
    CPackageTreeWriterLevel *parent = &writer->levels[writer->levelCount];
    if (writer->excessLevels || writer->levelCount + 1 >= SR_PACKAGE_TREE_LEVELS) {
        EMU_LogPrintf("%s m_nLevelCount exceed range", who);
        // The package whose list cannot be written would go out without it; it goes instead.
        if (!writer->excessLevels)
            CPackageTreeWriter_DropItem(parent);
        ++writer->excessLevels;
        return parent;
    }
    CPackageTreeWriterLevel *child = &writer->levels[writer->levelCount + 1];
    *child = CPackageTreeWriterLevel{};
    child->owner = writer;
    child->start = child->cursor = child->itemStart = parent->cursor;
    child->capacity = CPackageTreeWriter_Room(parent);
    ++writer->levelCount;
    return child;
}

// ---- reader ----

bool Damaged(PackageTreeReaderLevel *level) {
    level->owner->damaged = true;
    return false;
}

// Reads a little-endian number of width bytes at pos, below end.
bool Take(const std::uint8_t *buffer, std::uint32_t &pos, std::uint32_t end, std::uint32_t width,
          std::uint64_t &value) {
    if (pos > end || end - pos < width)
        return false;
    value = 0;
    for (std::uint32_t i = 0; i < width; ++i)
        value |= std::uint64_t(buffer[pos + i]) << (8 * i);
    pos += width;
    return true;
}

bool TakeVarUInt(const std::uint8_t *buffer, std::uint32_t &pos, std::uint32_t end, bool wide,
                 std::uint64_t &value) {
    std::uint32_t p = pos;
    if (!Take(buffer, p, end, 1, value))
        return false;
    if (value == kEscape8 && !Take(buffer, p, end, 2, value))
        return false;
    if (value == kEscape16 && !Take(buffer, p, end, 4, value))
        return false;
    if (wide && value == kEscape32 && !Take(buffer, p, end, 8, value))
        return false;
    pos = p;
    return true;
}

bool TakeVarSInt(const std::uint8_t *buffer, std::uint32_t &pos, std::uint32_t end, bool wide,
                 std::int64_t &value) {
    std::uint32_t p = pos;
    std::uint64_t raw = 0;
    if (!Take(buffer, p, end, 1, raw))
        return false;
    value = static_cast<std::int8_t>(raw);
    if (value == -128) {
        if (!Take(buffer, p, end, 2, raw))
            return false;
        value = static_cast<std::int16_t>(raw);
    }
    if (value == -32768) {
        if (!Take(buffer, p, end, 4, raw))
            return false;
        value = static_cast<std::int32_t>(raw);
    }
    if (wide && value == INT32_MIN) {
        if (!Take(buffer, p, end, 8, raw))
            return false;
        value = static_cast<std::int64_t>(raw);
    }
    pos = p;
    return true;
}

std::uint32_t RegionEnd(const PackageTreeReaderLevel *level) {
    return level->start + level->size;
}

std::uint32_t PackageEnd(const PackageTreeReaderLevel *level) {
    return level->packageStart + level->length;
}

// A damaged header ends the list; its cursor goes to the region's end, so that a parent leaving
// the list skips the rest of the region as well.
bool EndDamaged(PackageTreeReaderLevel *level) {
    level->id = 0;
    level->length = 0;
    level->cursor = RegionEnd(level);
    return Damaged(level);
}

bool ReadHeaderAt(PackageTreeReaderLevel *level, std::uint32_t pos) {
    level->packageStart = level->cursor = pos;
    level->id = level->length = 0;
    const std::uint32_t end = RegionEnd(level);
    if (pos >= end)
        return false;
    const std::uint8_t *buffer = level->owner->buffer;
    std::uint64_t id = 0;
    std::uint64_t length = 0;
    if (!TakeVarUInt(buffer, pos, end, false, id))
        return EndDamaged(level);
    if (id == 0) {
        level->cursor = pos;
        return false;
    }
    if (!TakeVarUInt(buffer, pos, end, false, length))
        return EndDamaged(level);
    if (length == 0) {
        level->cursor = pos;
        return false;
    }
    // A length shorter than its own header or running past the region: the list ends here.
    if (length < pos - level->packageStart || length > end - level->packageStart)
        return EndDamaged(level);
    level->id = static_cast<std::uint32_t>(id);
    level->length = static_cast<std::uint32_t>(length);
    level->cursor = pos;
    return true;
}

// Field reads stay inside the current package; a read past it answers nothing more from it.
bool FieldFailed(PackageTreeReaderLevel *level) {
    level->cursor = std::max(level->cursor, PackageEnd(level));
    return Damaged(level);
}

std::uint64_t ReadFixed(PackageTreeReaderLevel *level, std::uint32_t width) {
    std::uint64_t value = 0;
    if (!Take(level->owner->buffer, level->cursor, PackageEnd(level), width, value)) {
        FieldFailed(level);
        return 0;
    }
    return value;
}

std::uint64_t ReadVarU(PackageTreeReaderLevel *level, bool wide) {
    std::uint64_t value = 0;
    if (!TakeVarUInt(level->owner->buffer, level->cursor, PackageEnd(level), wide, value)) {
        FieldFailed(level);
        return 0;
    }
    return value;
}

std::int64_t ReadVarS(PackageTreeReaderLevel *level, bool wide) {
    std::int64_t value = 0;
    if (!TakeVarSInt(level->owner->buffer, level->cursor, PackageEnd(level), wide, value)) {
        FieldFailed(level);
        return 0;
    }
    return value;
}

} // namespace

std::uint32_t SR_VarUIntSize(std::uint64_t value, bool wide) {
    Field field;
    PutVarUInt(field, value, wide);
    return field.size;
}

std::uint32_t SR_VarSIntSize(std::int64_t value, bool wide) {
    Field field;
    PutVarSInt(field, value, wide);
    return field.size;
}

// ---- writer ----

void CPackageTreeWriter_Init(CPackageTreeWriter *writer, void *buffer, std::uint32_t capacity) {
    writer->buffer = static_cast<std::uint8_t *>(buffer);
    writer->levelCount = 0;
    writer->overflow = false;
    writer->excessLevels = 0;
    writer->size = 0;
    for (CPackageTreeWriterLevel &level : writer->levels)
        level = CPackageTreeWriterLevel{writer};
    writer->levels[0].capacity = buffer ? capacity : 0;
}

void CPackageTreeWriter_CloseItem(CPackageTreeWriterLevel *level) {
    const std::uint32_t n = level->cursor - level->itemStart;
    if (n == 0)
        return;
    level->committed += n;
    if (level->openId != 0) {
        Field header;
        PutVarUInt(header, level->openId, false);
        switch (level->headerSize - header.size) {
        case 1:
            header.Put(n, 1);
            break;
        case 3:
            header.Put(kEscape8, 1);
            header.Put(n, 2);
            break;
        default:
            header.Put(kEscape8, 1);
            header.Put(kEscape16, 2);
            header.Put(n, 4);
            break;
        }
        std::memcpy(level->owner->buffer + level->itemStart, header.bytes, header.size);
    }
    level->itemStart = level->cursor;
}

void CPackageTreeWriter_BeginPackage(CPackageTreeWriterLevel *level, std::uint32_t id,
                                     std::int32_t estimate) {
    CPackageTreeWriter_CloseItem(level);
    const std::uint32_t e = static_cast<std::uint32_t>(estimate) + 14u;
    const std::uint32_t lengthBytes = e < kEscape8 ? 1 : e < kEscape16 ? 3 : 7;
    level->estimate = e;
    level->headerSize = IdWidth(id) + lengthBytes;
    level->openId = id;
    level->cursor = level->itemStart;
    CPackageTreeWriter *writer = level->owner;
    if (writer->excessLevels)
        return;
    if (writer->overflow || level->finished ||
        std::uint64_t(level->committed) + level->headerSize + 1 > level->capacity) {
        if (!level->finished)
            writer->overflow = true;
        return;
    }
    level->cursor = level->itemStart + level->headerSize;
}

CPackageTreeWriterLevel *CPackageTreeWriter_EnterSubPackageList(CPackageTreeWriter *writer) {
    return WriterEnter(writer, "CPackageTreeWriter_EnterSubPackageList");
}

CPackageTreeWriterLevel *CPackageTreeWriter::EnterSubPackageList() {
    return WriterEnter(this, "CPackageTreeWriter::EnterSubPackageList");
}

CPackageTreeWriterLevel *CPackageTreeWriter_BeginPackageList(CPackageTreeWriter *writer, std::uint32_t id,
                                                             std::int32_t estimate) {
    CPackageTreeWriter_BeginPackage(&writer->levels[writer->levelCount], id, estimate);
    return CPackageTreeWriter_EnterSubPackageList(writer);
}

CPackageTreeWriterLevel *CPackageTreeWriter::BeginPackageList(std::uint32_t id, std::int32_t estimate) {
    CPackageTreeWriter_BeginPackage(Current(), id, estimate);
    return EnterSubPackageList();
}

void CPackageTreeWriter_BeginPackageRest(CPackageTreeWriterLevel *level, std::uint32_t id) {
    const std::uint32_t room = CPackageTreeWriter_FreeRoom(level);
    CPackageTreeWriter_BeginPackage(level, id, room ? static_cast<std::int32_t>(room) - 16 : -15);
}

bool CPackageTreeWriter_WriteBytes(CPackageTreeWriterLevel *level, const void *bytes, std::uint32_t count,
                                   bool dropLast) {
    if (dropLast) {
        if (count == 0)
            return true;
        --count;
    }
    if (!Store(level, bytes, count))
        return false;
    if (level->openId == 0) {
        level->committed += count;
        level->itemStart += count;
    }
    return true;
}

void CPackageTreeWriter_DropItem(CPackageTreeWriterLevel *level) {
    level->cursor = level->itemStart;
}

bool CPackageTreeWriter_WriteUInt8(CPackageTreeWriterLevel *level, std::uint8_t value) {
    return Store(level, &value, 1);
}

bool CPackageTreeWriter_WriteUInt16(CPackageTreeWriterLevel *level, std::uint16_t value) {
    Field field;
    field.Put(value, 2);
    return StoreField(level, field);
}

bool CPackageTreeWriter_WriteUInt32(CPackageTreeWriterLevel *level, std::uint32_t value) {
    Field field;
    field.Put(value, 4);
    return StoreField(level, field);
}

bool CPackageTreeWriter_WriteUInt64(CPackageTreeWriterLevel *level, std::uint64_t value) {
    Field field;
    field.Put(value, 8);
    return StoreField(level, field);
}

bool CPackageTreeWriter_WriteVarUInt(CPackageTreeWriterLevel *level, std::uint32_t value) {
    Field field;
    PutVarUInt(field, value, false);
    return StoreField(level, field);
}

bool CPackageTreeWriter_WriteVarUInt64(CPackageTreeWriterLevel *level, std::uint64_t value) {
    Field field;
    PutVarUInt(field, value, true);
    return StoreField(level, field);
}

bool CPackageTreeWriter_WriteVarSInt(CPackageTreeWriterLevel *level, std::int32_t value) {
    Field field;
    PutVarSInt(field, value, false);
    return StoreField(level, field);
}

bool CPackageTreeWriter_WriteVarSInt64(CPackageTreeWriterLevel *level, std::int64_t value) {
    Field field;
    PutVarSInt(field, value, true);
    return StoreField(level, field);
}

bool CPackageTreeWriter_WriteString(CPackageTreeWriterLevel *level, const char *text) {
    if (!text)
        text = "";
    const std::size_t length = std::strlen(text) + 1;
    if (length > UINT32_MAX) {
        Refuse(level);
        return false;
    }
    return Store(level, text, static_cast<std::uint32_t>(length));
}

std::uint32_t CPackageTreeWriter_Room(const CPackageTreeWriterLevel *level) {
    if (level->owner->overflow || level->owner->excessLevels)
        return 0;
    const std::uint64_t used = level->cursor - level->itemStart;
    if (used >= level->estimate)
        return 0;
    if (level->committed + used + 1 >= level->capacity)
        return 0;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(level->estimate - used, level->capacity - level->committed - used - 1));
}

std::uint32_t CPackageTreeWriter_FreeRoom(const CPackageTreeWriterLevel *level) {
    if (level->owner->overflow || level->owner->excessLevels)
        return 0;
    const std::uint64_t taken = std::uint64_t(level->committed) + (level->cursor - level->itemStart) + 1;
    return taken < level->capacity ? static_cast<std::uint32_t>(level->capacity - taken) : 0;
}

CPackageTreeWriterLevel *CPackageTreeWriter_LeaveSubPackageList(CPackageTreeWriter *writer,
                                                                std::uint32_t flags) {
    if (writer->excessLevels) {
        --writer->excessLevels;
        return &writer->levels[writer->levelCount];
    }
    if (writer->levelCount == 0)
        return &writer->levels[0];
    CPackageTreeWriterLevel *child = &writer->levels[writer->levelCount];
    CPackageTreeWriterLevel *parent = &writer->levels[writer->levelCount - 1];
    bool complete = true;
    if (!child->finished) {
        CPackageTreeWriter_CloseItem(child);
        if (std::uint64_t(child->committed) + 1 <= child->capacity) {
            writer->buffer[child->cursor++] = 0;
            ++child->committed;
            child->finished = 1;
        } else {
            writer->overflow = true;
            complete = false;
        }
    }
    const std::uint32_t size = child->committed;
    if (complete && (size > 1 || (flags & SR_LEAVE_KEEP)))
        parent->cursor += size;
    else
        parent->cursor = parent->itemStart;
    --writer->levelCount;
    return parent;
}

std::uint32_t CPackageTreeWriter_Finish(CPackageTreeWriter *writer) {
    while (writer->excessLevels || writer->levelCount)
        CPackageTreeWriter_LeaveSubPackageList(writer, 0);
    CPackageTreeWriterLevel *top = &writer->levels[0];
    if (!top->finished) {
        CPackageTreeWriter_CloseItem(top);
        if (std::uint64_t(top->committed) + 1 <= top->capacity) {
            writer->buffer[top->cursor++] = 0;
            ++top->committed;
        } else {
            writer->overflow = true;
        }
        top->finished = 1;
        writer->size = top->committed;
    }
    return writer->size;
}

// ---- reader ----

PackageTreeReaderLevel *PackageTreeReader_Init(PackageTreeReader *reader, const void *buffer,
                                               std::uint32_t size) {
    reader->buffer = static_cast<const std::uint8_t *>(buffer);
    reader->levelCount = 0;
    reader->excessLevels = 0;
    reader->damaged = false;
    PackageTreeReaderLevel *top = &reader->levels[0];
    *top = PackageTreeReaderLevel{reader};
    top->size = buffer ? size : 0;
    PackageTreeReader_ReadHeader(top);
    return top;
}

bool PackageTreeReader_ReadHeader(PackageTreeReaderLevel *level) {
    return ReadHeaderAt(level, level->start);
}

bool PackageTreeReader_Next(PackageTreeReaderLevel *level) {
    const std::uint32_t next = level->packageStart + level->length;
    level->packageStart = level->cursor = next;
    level->id = level->length = 0;
    if (next - level->start >= level->size)
        return false;
    return ReadHeaderAt(level, next);
}

bool PackageTreeReader_Reread(PackageTreeReaderLevel *level) {
    return ReadHeaderAt(level, level->packageStart);
}

PackageTreeReaderLevel *PackageTreeReader_EnterSubPackageList(PackageTreeReader *reader) {
    PackageTreeReaderLevel *parent = reader->Current();
    if (reader->excessLevels || reader->levelCount + 1 >= SR_PACKAGE_TREE_LEVELS) {
        if (!reader->excessLevels) {
            EMU_LogPrintf("PackageTreeReader_EnterSubPackageList m_nLevelCount exceed range");
            // What follows cannot be placed in the tree: the list ends, as for any damaged tree.
            parent->packageStart = parent->cursor = RegionEnd(parent);
            parent->id = parent->length = 0;
            reader->damaged = true;
        }
        ++reader->excessLevels;
        return parent;
    }
    PackageTreeReaderLevel *child = &reader->levels[reader->levelCount + 1];
    *child = PackageTreeReaderLevel{reader};
    child->start = parent->cursor;
    const std::uint32_t end = PackageEnd(parent);
    child->size = parent->cursor < end ? end - parent->cursor : 0;
    ++reader->levelCount;
    PackageTreeReader_ReadHeader(child);
    return child;
}

PackageTreeReaderLevel *PackageTreeReader_EnterIfId(PackageTreeReader *reader, std::uint32_t id) {
    if (reader->Current()->id != id)
        return nullptr;
    return PackageTreeReader_EnterSubPackageList(reader);
}

PackageTreeReaderLevel *PackageTreeReader_LeaveSubPackageList(PackageTreeReader *reader,
                                                              std::uint32_t flags) {
    if (reader->excessLevels) {
        --reader->excessLevels;
        return reader->Current();
    }
    if (reader->levelCount == 0)
        return reader->Current();
    PackageTreeReaderLevel *child = reader->Current();
    PackageTreeReaderLevel *parent = &reader->levels[reader->levelCount - 1];
    if (!(flags & SR_LEAVE_KEEP)) {
        while (PackageTreeReader_Next(child)) {
        }
        parent->cursor += child->cursor - child->start;
    }
    --reader->levelCount;
    return parent;
}

PackageTreeReaderLevel *PackageTreeReader_LeaveAll(PackageTreeReader *reader) {
    while (reader->excessLevels || reader->levelCount)
        PackageTreeReader_LeaveSubPackageList(reader, 0);
    return reader->Current();
}

bool PackageTreeReader_FindId(PackageTreeReaderLevel *level, std::uint32_t id) {
    for (bool more = PackageTreeReader_ReadHeader(level); more; more = PackageTreeReader_Next(level))
        if (level->id == id)
            return true;
    return false;
}

std::uint32_t PackageTreeReader_Remaining(const PackageTreeReaderLevel *level) {
    const std::uint32_t end = PackageEnd(level);
    return level->cursor < end ? end - level->cursor : 0;
}

std::uint8_t PackageTreeReader_ReadUInt8(PackageTreeReaderLevel *level) {
    return static_cast<std::uint8_t>(ReadFixed(level, 1));
}

std::uint16_t PackageTreeReader_ReadUInt16(PackageTreeReaderLevel *level) {
    return static_cast<std::uint16_t>(ReadFixed(level, 2));
}

std::uint32_t PackageTreeReader_ReadUInt32(PackageTreeReaderLevel *level) {
    return static_cast<std::uint32_t>(ReadFixed(level, 4));
}

std::uint64_t PackageTreeReader_ReadUInt64(PackageTreeReaderLevel *level) {
    return ReadFixed(level, 8);
}

std::uint32_t PackageTreeReader_ReadVarUInt(PackageTreeReaderLevel *level) {
    return static_cast<std::uint32_t>(ReadVarU(level, false));
}

std::uint64_t PackageTreeReader_ReadVarUInt64(PackageTreeReaderLevel *level) {
    return ReadVarU(level, true);
}

std::int32_t PackageTreeReader_ReadVarSInt(PackageTreeReaderLevel *level) {
    return static_cast<std::int32_t>(ReadVarS(level, false));
}

std::int64_t PackageTreeReader_ReadVarSInt64(PackageTreeReaderLevel *level) {
    return ReadVarS(level, true);
}

const char *PackageTreeReader_ReadString(PackageTreeReaderLevel *level) {
    const std::uint32_t end = PackageEnd(level);
    if (level->cursor < end) {
        const std::uint8_t *text = level->owner->buffer + level->cursor;
        if (const void *nul = std::memchr(text, 0, end - level->cursor)) {
            level->cursor += static_cast<std::uint32_t>(static_cast<const std::uint8_t *>(nul) - text) + 1;
            return reinterpret_cast<const char *>(text);
        }
    }
    FieldFailed(level);
    return "";
}

std::uint32_t PackageTreeReader_CopyString(PackageTreeReaderLevel *level, char *out, std::uint32_t n) {
    const char *text = PackageTreeReader_ReadString(level);
    const std::size_t length = std::strlen(text);
    if (n > 0) {
        const std::size_t copied = std::min<std::size_t>(length, n - 1);
        std::memcpy(out, text, copied);
        out[copied] = '\0';
    }
    return static_cast<std::uint32_t>(length);
}

bool PackageTreeReader_ReadBytes(PackageTreeReaderLevel *level, void *out, std::uint32_t count) {
    if (PackageTreeReader_Remaining(level) < count)
        return FieldFailed(level);
    std::memcpy(out, level->owner->buffer + level->cursor, count);
    level->cursor += count;
    return true;
}
