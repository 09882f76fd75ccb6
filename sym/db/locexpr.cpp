#include "sym/db/locexpr.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "emu/addrtext.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/target/memory.h"
#include "emu/target/registeraccess.h"
#include "emu/targetstatus.h"
#include "host/zrtl/resetreg.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "win/output/sink.h"

namespace {

constexpr int kStackSize = 256;
constexpr int kBranchLimit = 1000;
constexpr int kBranchTargets = 2048;
constexpr std::uint32_t kScratchSize = 4096;
constexpr int kStatusUnavailable = 37;

// The target layer behind the evaluator when no caller installed another.
class CDwarfTargetLayer final : public IDwarfLocationTarget {
public:
    bool BigEndian() override { return SYM_StoreSeam().targetBigEndian && SYM_StoreSeam().targetBigEndian(); }
    int ReadMemory(const ParAddress &address, std::uint32_t length, int accessOption1, int accessOption2,
                   std::uint8_t *buffer) override {
        return DWARF_ReadLocationMemory(address, length, 0, accessOption1, accessOption2, buffer);
    }
    int WriteMemory(const ParAddress &address, std::uint32_t length, const std::uint8_t *buffer) override {
        return DWARF_WriteLocationMemory(address, length, 0, buffer);
    }
    int ReadRegister(const RegisterBlock *registers, std::uint32_t reg, std::uint32_t byteOffset,
                     std::uint32_t length, bool wordAccess, std::uint8_t *buffer) override {
        return DWARF_ReadRegisterBytes(registers, reg, byteOffset, length, wordAccess, buffer);
    }
    int WriteRegister(std::uint32_t reg, std::uint32_t byteOffset, std::uint32_t length, bool wordAccess,
                      const std::uint8_t *data, int type) override {
        return DWARF_WriteRegisterBytes(reg, byteOffset, length, wordAccess, data, type);
    }
    // The frame unwinder and the HLL evaluator are not wired to this layer yet: no caller frame and
    // no DWARF procedure values.
    int CallerRegisters(const RegisterBlock &, RegisterBlock *) override { return -1; }
    int ReadProcedureValue(const RegisterBlock *, std::uint32_t, std::uint64_t *) override { return -1; }
    int WriteProcedureValue(const RegisterBlock *, std::uint32_t, std::uint64_t) override { return -1; }
    std::string RegisterName(std::uint32_t reg) override {
        int count = 0;
        const RegisterNameRecord *table = EMU_RegisterNameTable(REG_TABLE_GENERAL, &count);
        for (int i = 0; table && i < count; ++i)
            if (!table[i].field && table[i].value == reg)
                return table[i].name;
        return std::to_string(reg);
    }
};

struct LocExprState {
    CDwarfTargetLayer layer;
    IDwarfLocationTarget *target = &layer;
    std::uint32_t relocLow = 1, relocHigh = 0, relocOffset = 0;
};
LocExprState g_loc;

void DWARF_ResetLocationExpressions() {
    g_loc.target = &g_loc.layer;
    g_loc.relocLow = 1;
    g_loc.relocHigh = 0;
    g_loc.relocOffset = 0;
}
QVX_REGISTER_RESET(DWARF_ResetLocationExpressions, QVX_RESET_SUBSYSTEM)

std::uint64_t GetLe(const std::uint8_t *p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Bytes in the target's byte order <-> a number.
std::uint64_t FromTarget(const std::uint8_t *p, std::uint32_t n, bool bigEndian) {
    n = std::min<std::uint32_t>(n, 8);
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        v = (v << 8) | p[bigEndian ? i : n - 1 - i];
    return v;
}
void ToTarget(std::uint8_t *p, std::uint64_t v, std::uint32_t n, bool bigEndian) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t byte = i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0;
        p[bigEndian ? n - 1 - i : i] = byte;
    }
}

int RegisterOperandLength(const std::uint8_t *p) {
    return p[0] == DWLOC_REGISTER_ESCAPE ? 3 : 1;
}
std::uint32_t RegisterOperand(const std::uint8_t *p) {
    return p[0] == DWLOC_REGISTER_ESCAPE ? static_cast<std::uint32_t>(GetLe(p + 1, 2)) : p[0];
}

long NestedLength(const std::uint8_t *p, std::size_t limit, int depth);

// The bytes of the operation at p (opcode included), or -1 for an unknown opcode, an operation
// that runs past limit or entry values nested too deep.
long OperationLength(const std::uint8_t *p, std::size_t limit, int depth) {
    auto fits = [&](long n) { return static_cast<std::size_t>(n) <= limit ? n : -1L; };
    if (limit == 0)
        return -1;
    const std::uint8_t op = p[0];
    switch (op) {
    case DWLOC_ADDR:
    case DWLOC_CONST8U:
    case DWLOC_CONST8S:
    case DWLOC_BIT_PIECE:
        return fits(9);
    case DWLOC_CONST4U:
    case DWLOC_CONST4S:
    case DWLOC_BRA:
    case DWLOC_SKIP:
    case DWLOC_PIECE:
    case DWLOC_CALL4:
    case DWLOC_CONVERT:
    case DWLOC_REINTERPRET:
    case DWLOC_PARAMETER_REF:
        return fits(5);
    case DWLOC_PICK:
    case DWLOC_DEREF_SIZE:
    case DWLOC_XDEREF_SIZE:
    case DWLOC_AARCH64_SIGN:
        return fits(2);
    case DWLOC_DEREF_TYPE:
        return fits(6);
    case DWLOC_IMPLICIT_POINTER:
        return fits(17);
    case DWLOC_REGX:
    case DWLOC_BREGX:
    case DWLOC_REGVAL_TYPE: {
        if (limit < 2)
            return -1;
        const long reg = RegisterOperandLength(p + 1);
        return fits(1 + reg + (op == DWLOC_BREGX ? 8 : op == DWLOC_REGVAL_TYPE ? 4 : 0));
    }
    case DWLOC_IMPLICIT_VALUE: {
        if (limit < 5)
            return -1;
        const std::uint64_t n = GetLe(p + 1, 4);
        return n > limit - 5 ? -1 : static_cast<long>(5 + n);
    }
    case DWLOC_CONST_TYPE:
        return limit < 6 || static_cast<std::size_t>(6 + p[5]) > limit ? -1 : 6 + p[5];
    case DWLOC_ENTRY_VALUE: {
        if (depth + 1 >= DWLOC_NESTING_LIMIT)
            return -1;
        const long nested = NestedLength(p + 1, limit - 1, depth + 1);
        return nested < 0 ? -1 : 1 + nested;
    }
    default:
        if (op == DWLOC_DEREF || op == 0x12 || op == 0x13 || op == 0x14 || op == 0x16 || op == 0x17 ||
            op == 0x18 || (op >= 0x19 && op <= 0x22) || (op >= 0x24 && op <= 0x27) ||
            (op >= 0x29 && op <= 0x2E) || op == DWLOC_PUSH_OBJECT_ADDRESS || op == 0x9B ||
            op == DWLOC_CALL_FRAME_CFA || op == DWLOC_STACK_VALUE || op == DWLOC_OPTIMISED_AWAY ||
            op == DWLOC_UNINIT || op == DWLOC_ADDRESS_CLASS)
            return 1;
        return -1;
    }
}

int HeaderLength(const std::uint8_t *p, std::size_t limit, int *addressSize) {
    *addressSize = 4;
    if (limit >= 2 && p[0] == DWLOC_HEADER) {
        *addressSize = p[1];
        return (p[1] >= 1 && p[1] <= 8) ? 2 : -1;
    }
    return 0;
}

// Walks an expression to its zero byte: its length with the zero byte, or -1. The branch targets
// must each start an operation of this expression (or be its zero byte).
long NestedLength(const std::uint8_t *p, std::size_t limit, int depth) {
    int addressSize = 4;
    long pos = HeaderLength(p, limit, &addressSize);
    if (pos < 0)
        return -1;
    const long firstOp = pos;
    std::uint32_t targets[kBranchTargets];
    int targetCount = 0;
    while (true) {
        if (static_cast<std::size_t>(pos) >= limit)
            return -1;
        if (p[pos] == 0)
            break;
        const long n = OperationLength(p + pos, limit - pos, depth);
        if (n < 0)
            return -1;
        if (p[pos] == DWLOC_BRA || p[pos] == DWLOC_SKIP) {
            if (targetCount == kBranchTargets)
                return -1;
            targets[targetCount++] = static_cast<std::uint32_t>(GetLe(p + pos + 1, 4));
        }
        pos += n;
    }
    const long end = pos;
    if (targetCount == 0)
        return end + 1;
    // Every target must start one of the operations or be the zero byte: a target inside an
    // operand would run the operand's bytes as operations.
    std::sort(targets, targets + targetCount);
    int next = 0;
    for (long at = firstOp; next < targetCount; at += OperationLength(p + at, limit - at, depth)) {
        if (targets[next] < static_cast<std::uint64_t>(at))
            return -1;
        while (next < targetCount && targets[next] == static_cast<std::uint64_t>(at))
            ++next;
        if (at == end)
            break;
    }
    return next == targetCount ? end + 1 : -1;
}

struct Entry {
    std::uint8_t kind;
    std::uint8_t size;
    std::uint32_t attribute;
    std::uint64_t value;
};

enum LocKind { LOC_NONE, LOC_MEMORY, LOC_REGISTER, LOC_VALUE, LOC_IMPLICIT };

std::int64_t Signed(const Entry &e) {
    if (e.size == 4)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(e.value));
    return static_cast<std::int64_t>(e.value);
}
std::uint64_t Unsigned(const Entry &e) {
    return e.size == 4 ? (e.value & 0xFFFFFFFFu) : e.value;
}

class Evaluator {
public:
    Evaluator(std::uint8_t *expression, int mode, const RegisterBlock *registers, std::uint8_t *buffer,
              std::uint32_t offset, std::uint32_t length, int option1, int option2, std::uint32_t *covered,
              ParAddress *addressOut)
        : expr_(expression), mode_(mode), registers_(registers), buffer_(buffer), offset_(offset),
          length_(length), option1_(option1), option2_(option2), covered_(covered), addressOut_(addressOut),
          target_(DWARF_LocationTarget()), bigEndian_(target_->BigEndian()) {}

    int Run();
    int usage = 0;

private:
    bool Check() const { return mode_ & DWLOC_MODE_CHECK; }
    bool Push(std::uint64_t value, std::uint8_t kind = 2, std::uint8_t size = 0) {
        if (depth_ == kStackSize)
            return false;
        stack_[depth_++] = Entry{kind, size ? size : static_cast<std::uint8_t>(addressSize_), 0, value};
        return true;
    }
    int ReadMemory(std::uint64_t address, std::uint32_t n, std::uint8_t *out, std::uint32_t space = 0);
    int ReadRegisterValue(std::uint32_t reg, std::uint64_t *value);
    int Piece(std::uint32_t size);
    int BitPiece(std::uint32_t size, std::uint32_t bitOffset);
    int Finish();
    int CallChainWrite(long pos);
    int EntryValue(long pos, std::uint64_t *value);
    void Raise(std::uint32_t n) {
        if (covered_ && n > *covered_)
            *covered_ = n;
    }
    ParAddress DataAddress(std::uint64_t address, std::uint32_t space) const {
        ParAddress a;
        a.address = address & 0xFFFFFFFFu;
        if (registers_)
            a.access = registers_->values.regs[REG_DATA_ACCESS] & PAR_ACC_CLASS_MASK;
        a.access |= space & PAR_ACC_SPACEID_MASK;
        return a;
    }

    std::uint8_t *expr_;
    int mode_;
    const RegisterBlock *registers_;
    std::uint8_t *buffer_;
    std::uint32_t offset_, length_;
    int option1_, option2_;
    std::uint32_t *covered_;
    ParAddress *addressOut_;
    IDwarfLocationTarget *target_;
    bool bigEndian_;

    int addressSize_ = 4;
    Entry stack_[kStackSize];
    int depth_ = 0;
    LocKind kind_ = LOC_NONE;
    std::uint32_t register_ = 0;
    const std::uint8_t *implicit_ = nullptr;
    std::uint32_t implicitLength_ = 0;
    std::uint64_t piecePosition_ = 0;
    bool pieces_ = false;
    bool bits_ = false;
    std::uint32_t accumulator_ = 0;
    std::uint32_t bitPosition_ = 0;
};

int Evaluator::ReadMemory(std::uint64_t address, std::uint32_t n, std::uint8_t *out, std::uint32_t space) {
    usage |= DWLOC_USED_MEMORY;
    if (Check()) {
        std::memset(out, 0, n);
        return 1;
    }
    return target_->ReadMemory(DataAddress(address, space), n, option1_, option2_, out);
}

int Evaluator::ReadRegisterValue(std::uint32_t reg, std::uint64_t *value) {
    usage |= DWLOC_USED_REGISTER;
    *value = 0;
    if (Check())
        return 1;
    std::uint8_t bytes[8] = {};
    const int status =
        target_->ReadRegister(registers_, reg, 0, static_cast<std::uint32_t>(addressSize_), false, bytes);
    if (status != 1)
        return status;
    *value = FromTarget(bytes, static_cast<std::uint32_t>(addressSize_), bigEndian_);
    return 1;
}

// The window of the object that the part [start, start + size) provides: false when none.
struct Overlap {
    std::uint64_t first, end; // object positions
};
bool WindowOverlap(std::uint64_t start, std::uint64_t size, std::uint64_t wFirst, std::uint64_t wEnd,
                   Overlap *o) {
    o->first = std::max(start, wFirst);
    o->end = std::min(start + size, wEnd);
    return o->first < o->end;
}

int Evaluator::Piece(std::uint32_t size) {
    pieces_ = true;
    const std::uint64_t start = piecePosition_;
    const std::uint64_t wFirst = offset_, wEnd = std::uint64_t(offset_) + length_;
    Overlap o;
    if (WindowOverlap(start, size, wFirst, wEnd, &o)) {
        const std::uint32_t count = static_cast<std::uint32_t>(o.end - o.first);
        std::uint8_t *place = buffer_ ? buffer_ + (o.first - wFirst) : nullptr;
        const bool read = mode_ & DWLOC_MODE_READ, write = mode_ & DWLOC_MODE_WRITE;
        bool provided = true;
        if (kind_ == LOC_NONE) {
            if (wFirst >= start && wFirst < start + size)
                return 0;
            provided = false;
        } else if (depth_ != 1 || (kind_ != LOC_MEMORY && kind_ != LOC_REGISTER && kind_ != LOC_VALUE)) {
            return 0;
        } else if (kind_ == LOC_MEMORY) {
            usage |= DWLOC_USED_MEMORY;
            if (Check()) {
            } else if ((read || write) && place) {
                const ParAddress a = DataAddress(stack_[0].value + (o.first - start), 0);
                const int status = read ? target_->ReadMemory(a, count, option1_, option2_, place)
                                        : target_->WriteMemory(a, count, place);
                if (status != 1)
                    return status;
            } else {
                return 0;
            }
        } else if (start < wFirst) {
            provided = false; // a register or value piece that begins before the window
        } else if (kind_ == LOC_REGISTER) {
            usage |= DWLOC_USED_REGISTER;
            if (Check()) {
            } else if ((read || write) && place) {
                const int status = read ? target_->ReadRegister(registers_, register_, 0, count, false, place)
                                        : target_->WriteRegister(register_, 0, count, false, place, 2);
                if (status != 1)
                    return status;
            } else {
                return 0;
            }
        } else { // value
            if (Check()) {
            } else if (read && place) {
                std::uint8_t bytes[8];
                const std::uint32_t width = std::min<std::uint32_t>(size, 8);
                ToTarget(bytes, stack_[0].value, width, bigEndian_);
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint64_t at = o.first - start + i;
                    place[i] = at < width ? bytes[at] : 0;
                }
            } else {
                return 0;
            }
        }
        if (provided)
            Raise(static_cast<std::uint32_t>(o.end - wFirst));
    }
    piecePosition_ += size;
    depth_ = 0;
    kind_ = LOC_NONE;
    return 1;
}

int Evaluator::BitPiece(std::uint32_t size, std::uint32_t bitOffset) {
    pieces_ = true;
    bits_ = true;
    if (mode_ & DWLOC_MODE_ADDRESS)
        return 0;
    if (kind_ != LOC_NONE) {
        if ((kind_ != LOC_VALUE && kind_ != LOC_REGISTER) || depth_ != 1)
            return 0;
        const std::uint64_t mask = size >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << size) - 1;
        if (Check()) {
        } else if (mode_ & DWLOC_MODE_READ) {
            const std::uint64_t bits = bitOffset >= 64 ? 0 : (stack_[0].value >> bitOffset) & mask;
            if (bitPosition_ < 32)
                accumulator_ |= static_cast<std::uint32_t>(bits << bitPosition_);
        } else if ((mode_ & DWLOC_MODE_WRITE) && kind_ == LOC_REGISTER && buffer_) {
            const std::uint64_t source = FromTarget(buffer_, std::min<std::uint32_t>(length_, 8), bigEndian_);
            const std::uint64_t bits = bitPosition_ >= 64 ? 0 : (source >> bitPosition_) & mask;
            std::uint64_t value = stack_[0].value;
            if (bitOffset < 64)
                value = (value & ~(mask << bitOffset)) | (bits << bitOffset);
            std::uint8_t bytes[8];
            ToTarget(bytes, value, static_cast<std::uint32_t>(addressSize_), bigEndian_);
            const int status = target_->WriteRegister(register_, 0, static_cast<std::uint32_t>(addressSize_),
                                                      false, bytes, 3);
            if (status != 1)
                return status;
        } else {
            return 0;
        }
    }
    bitPosition_ += size;
    depth_ = 0;
    kind_ = LOC_NONE;
    return 1;
}

// In write mode a call4 assigns the buffer to the procedure: alone at the end, or as a chain of
// call4 and piece pairs.
int Evaluator::CallChainWrite(long pos) {
    std::uint32_t procedure = static_cast<std::uint32_t>(GetLe(expr_ + pos + 1, 4));
    pos += 5;
    if (expr_[pos] == 0) {
        const std::uint64_t value = buffer_ ? FromTarget(buffer_, length_, bigEndian_) : 0;
        return target_->WriteProcedureValue(registers_, procedure, value);
    }
    std::uint64_t position = piecePosition_;
    const std::uint64_t wFirst = offset_, wEnd = std::uint64_t(offset_) + length_;
    while (true) {
        if (expr_[pos] != DWLOC_PIECE)
            return 0;
        const std::uint32_t size = static_cast<std::uint32_t>(GetLe(expr_ + pos + 1, 4));
        pos += 5;
        Overlap o;
        if (buffer_ && WindowOverlap(position, size, wFirst, wEnd, &o)) {
            const std::uint64_t value = FromTarget(buffer_ + (o.first - wFirst),
                                                   static_cast<std::uint32_t>(o.end - o.first), bigEndian_);
            const int status = target_->WriteProcedureValue(registers_, procedure, value);
            if (status != 1)
                return status;
            Raise(static_cast<std::uint32_t>(o.end - wFirst));
        }
        position += size;
        if (expr_[pos] == 0)
            return 1;
        if (expr_[pos] != DWLOC_CALL4)
            return 0;
        procedure = static_cast<std::uint32_t>(GetLe(expr_ + pos + 1, 4));
        pos += 5;
    }
}

// The nested expression runs in the calling frame and is only ever read there, never written: its
// value is an input of this expression.
int Evaluator::EntryValue(long pos, std::uint64_t *value) {
    if (mode_ & DWLOC_MODE_CALLER)
        return -1;
    std::uint32_t n = (mode_ & (DWLOC_MODE_READ | DWLOC_MODE_WRITE)) && length_
                          ? std::min<std::uint32_t>(length_, 8)
                          : static_cast<std::uint32_t>(addressSize_);
    std::uint8_t scratch[kScratchSize] = {};
    std::uint32_t covered = 0;
    int nestedUsage = 0;
    const int nestedMode = Check() ? DWLOC_MODE_CHECK : DWLOC_MODE_READ;
    const int result = DWARF_EvaluateLocationInCaller(expr_ + pos + 1, nestedMode, registers_, scratch, 0, n,
                                                      option1_, option2_, &covered, &nestedUsage, nullptr);
    if (result == -1 || covered < n)
        return -1;
    if (result != 1)
        return result;
    usage |= nestedUsage | DWLOC_USED_ENTRY_VALUE;
    *value = FromTarget(scratch, n, bigEndian_);
    return 1;
}

int Evaluator::Finish() {
    const bool read = mode_ & DWLOC_MODE_READ, write = mode_ & DWLOC_MODE_WRITE;
    if (bits_ && (read || write) && !Check()) {
        if (read && buffer_)
            ToTarget(buffer_, accumulator_, length_, bigEndian_);
        Raise(length_);
        return 1;
    }
    if (pieces_) {
        if (mode_ & DWLOC_MODE_ADDRESS)
            return 0;
        if (covered_ && *covered_ == 0 && !Check())
            return 0;
        return 1;
    }
    if (kind_ == LOC_NONE)
        return 0;
    if (kind_ == LOC_IMPLICIT) {
        if (Check()) {
            Raise(length_);
            return 1;
        }
        if (!read || offset_ >= implicitLength_)
            return 0;
        const std::uint32_t n = std::min(length_, implicitLength_ - offset_);
        if (buffer_)
            std::memcpy(buffer_, implicit_ + offset_, n);
        Raise(n);
        return 1;
    }
    if (depth_ != 1)
        return 0;
    const Entry &top = stack_[0];
    if (mode_ & DWLOC_MODE_VALUE) {
        if (buffer_)
            ToTarget(buffer_, top.value, 4, bigEndian_);
        return 1;
    }
    if (Check()) {
        Raise(length_);
        return 1;
    }
    switch (kind_) {
    case LOC_VALUE: {
        if (!read || offset_ >= 8)
            return 0;
        const std::uint32_t width =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(8, std::uint64_t(offset_) + length_));
        std::uint8_t bytes[8];
        ToTarget(bytes, top.value, width, bigEndian_);
        const std::uint32_t n = std::min(length_, width - offset_);
        if (buffer_)
            std::memcpy(buffer_, bytes + offset_, n);
        Raise(n);
        return 1;
    }
    case LOC_REGISTER: {
        if (!(read || write) || !buffer_)
            return 0;
        int status;
        if (offset_ == 0) {
            status = read ? target_->ReadRegister(registers_, register_, 0, length_, false, buffer_)
                          : target_->WriteRegister(register_, 0, length_, false, buffer_, 2);
        } else if (read) {
            // The window's bytes of the register's image in the target's byte order.
            if (std::uint64_t(offset_) + length_ > 512)
                return 0;
            std::uint8_t image[512];
            status = target_->ReadRegister(registers_, register_, 0, offset_ + length_, false, image);
            if (status == 1)
                std::memcpy(buffer_, image + offset_, length_);
        } else if (std::uint64_t(offset_) + length_ <= 4) {
            status = target_->WriteRegister(register_, offset_, length_, true, buffer_, 2);
        } else {
            return 0;
        }
        if (status == 1)
            Raise(length_);
        return status;
    }
    case LOC_MEMORY: {
        if (mode_ & DWLOC_MODE_ADDRESS) {
            if (addressOut_)
                *addressOut_ = DataAddress(top.value, 0);
            return 1;
        }
        if (!(read || write) || !buffer_)
            return 0;
        usage |= DWLOC_USED_MEMORY;
        const ParAddress a = DataAddress(top.value + offset_, 0);
        const int status = read ? target_->ReadMemory(a, length_, option1_, option2_, buffer_)
                                : target_->WriteMemory(a, length_, buffer_);
        if (status == 1)
            Raise(length_);
        return status;
    }
    default:
        return 0;
    }
}

int Evaluator::Run() {
    const long total = DWARF_LocationLength(expr_, SIZE_MAX);
    if (total < 0)
        return -1;
    long pos = HeaderLength(expr_, static_cast<std::size_t>(total), &addressSize_);
    int taken = 0;
    auto need = [&](int n) { return depth_ >= n; };
    while (expr_[pos] != 0) {
        const std::uint8_t op = expr_[pos];
        const long n = OperationLength(expr_ + pos, static_cast<std::size_t>(total - pos), 0);
        const std::uint8_t *operand = expr_ + pos + 1;
        long next = pos + n;
        LocKind newKind = LOC_MEMORY;
        switch (op) {
        case DWLOC_ADDR:
            if (!Push(GetLe(operand, 8) & 0xFFFFFFFFu))
                return -1;
            break;
        case DWLOC_CONST4U:
            if (!Push(GetLe(operand, 4)))
                return -1;
            break;
        case DWLOC_CONST4S: {
            const std::uint32_t v = static_cast<std::uint32_t>(GetLe(operand, 4));
            const std::uint64_t value =
                addressSize_ == 4 ? v : static_cast<std::uint64_t>(std::int64_t(std::int32_t(v)));
            if (!Push(value))
                return -1;
            break;
        }
        case DWLOC_CONST8U:
        case DWLOC_CONST8S: {
            std::uint64_t v = GetLe(operand, 8);
            if (addressSize_ == 4)
                v &= 0xFFFFFFFFu;
            if (!Push(v))
                return -1;
            break;
        }
        case 0x12: // dup
            if (!need(1) || depth_ == kStackSize)
                return -1;
            stack_[depth_] = stack_[depth_ - 1];
            ++depth_;
            break;
        case 0x13: // drop
            if (!need(1))
                return -1;
            --depth_;
            break;
        case 0x14: // over
            if (!need(2) || depth_ == kStackSize)
                return -1;
            stack_[depth_] = stack_[depth_ - 2];
            ++depth_;
            break;
        case DWLOC_PICK:
            if (operand[0] >= depth_ || depth_ == kStackSize)
                return -1;
            stack_[depth_] = stack_[depth_ - 1 - operand[0]];
            ++depth_;
            break;
        case 0x16: // swap
            if (!need(2))
                return -1;
            std::swap(stack_[depth_ - 1], stack_[depth_ - 2]);
            break;
        case 0x17: { // rot
            if (!need(3))
                return -1;
            const Entry top = stack_[depth_ - 1];
            stack_[depth_ - 1] = stack_[depth_ - 2];
            stack_[depth_ - 2] = stack_[depth_ - 3];
            stack_[depth_ - 3] = top;
            break;
        }
        case DWLOC_DEREF:
        case DWLOC_DEREF_SIZE:
        case 0x18: // xderef
        case DWLOC_XDEREF_SIZE:
        case DWLOC_DEREF_TYPE: {
            const bool x = op == 0x18 || op == DWLOC_XDEREF_SIZE;
            if (!need(x ? 2 : 1))
                return -1;
            std::uint32_t size = static_cast<std::uint32_t>(addressSize_);
            if (op == DWLOC_DEREF_SIZE || op == DWLOC_XDEREF_SIZE || op == DWLOC_DEREF_TYPE)
                size = operand[0];
            if (size == 0 || size > 8)
                return -1;
            const std::uint64_t address = stack_[depth_ - 1].value;
            const std::uint32_t space = x ? static_cast<std::uint32_t>(stack_[depth_ - 2].value) : 0;
            depth_ -= x ? 2 : 1;
            std::uint8_t bytes[8];
            const int status = ReadMemory(address, size, bytes, space);
            if (status != 1)
                return status;
            const std::uint64_t value = FromTarget(bytes, size, bigEndian_);
            if (op == DWLOC_DEREF_TYPE) {
                Push(value, operand[1] ? operand[1] : 2, operand[2]);
                newKind = LOC_VALUE;
            } else {
                Push(value);
            }
            break;
        }
        case 0x19:
        case 0x1F:
        case 0x20: { // abs, neg, not
            if (!need(1))
                return -1;
            Entry &e = stack_[depth_ - 1];
            if (op == 0x19) {
                const std::int64_t v = Signed(e);
                e.value = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            } else if (op == 0x1F) {
                e.value = 0 - e.value;
            } else {
                e.value = ~e.value;
                if (e.size == 4)
                    e.value &= 0xFFFFFFFFu;
            }
            break;
        }
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x21:
        case 0x22:
        case 0x24:
        case 0x25:
        case 0x26:
        case 0x27:
        case 0x29:
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D:
        case 0x2E: {
            if (!need(2))
                return -1;
            const Entry b = stack_[depth_ - 1];
            const Entry a = stack_[depth_ - 2];
            --depth_;
            Entry &r = stack_[depth_ - 1];
            r = b;
            const std::int64_t sa = Signed(a), sb = Signed(b);
            const std::uint64_t shift = b.value;
            switch (op) {
            case 0x1A:
                r.value = a.value & b.value;
                break;
            case 0x1B:
            case 0x1D:
                if (sb == 0)
                    return 0;
                if (sb == -1)
                    r.value = op == 0x1B ? 0 - static_cast<std::uint64_t>(sa) : 0;
                else
                    r.value = static_cast<std::uint64_t>(op == 0x1B ? sa / sb : sa % sb);
                break;
            case 0x1C:
                r.value = a.value - b.value;
                break;
            case 0x1E:
                r.value = a.value * b.value;
                break;
            case 0x21:
                r.value = a.value | b.value;
                break;
            case 0x22:
                r.value = a.value + b.value;
                break;
            case 0x24:
                r.value = shift >= 64 ? 0 : a.value << shift;
                break;
            case 0x25:
                r.value = shift >= 64 ? 0 : Unsigned(a) >> shift;
                break;
            case 0x26:
                r.value = static_cast<std::uint64_t>(sa >> std::min<std::uint64_t>(shift, 63));
                break;
            case 0x27:
                r.value = a.value ^ b.value;
                break;
            case 0x29:
                r.value = sa == sb;
                break;
            case 0x2A:
                r.value = sa >= sb;
                break;
            case 0x2B:
                r.value = sa > sb;
                break;
            case 0x2C:
                r.value = sa <= sb;
                break;
            case 0x2D:
                r.value = sa < sb;
                break;
            case 0x2E:
                r.value = sa != sb;
                break;
            }
            break;
        }
        case DWLOC_BRA:
        case DWLOC_SKIP: {
            newKind = kind_;
            bool jump = true;
            if (op == DWLOC_BRA) {
                if (!need(1))
                    return -1;
                jump = stack_[--depth_].value != 0;
            }
            if (jump) {
                if (++taken > kBranchLimit)
                    return 0;
                next = static_cast<long>(GetLe(operand, 4));
            }
            break;
        }
        case DWLOC_REGX:
        case DWLOC_BREGX:
        case DWLOC_REGVAL_TYPE: {
            const std::uint32_t reg = RegisterOperand(operand);
            std::uint64_t value = 0;
            const int status = ReadRegisterValue(reg, &value);
            if (status != 1)
                return status;
            if (op == DWLOC_REGX) {
                register_ = reg;
                newKind = LOC_REGISTER;
                if (!Push(value))
                    return -1;
            } else if (op == DWLOC_BREGX) {
                const std::uint64_t offset = GetLe(operand + RegisterOperandLength(operand), 8);
                if (!Push(value + offset))
                    return -1;
            } else {
                const std::uint8_t *type = operand + RegisterOperandLength(operand);
                if (!Push(value, type[0] ? type[0] : 2, type[1]))
                    return -1;
                newKind = LOC_VALUE;
            }
            break;
        }
        case DWLOC_PIECE: {
            const int result = Piece(static_cast<std::uint32_t>(GetLe(operand, 4)));
            if (result != 1)
                return result;
            newKind = LOC_NONE;
            break;
        }
        case DWLOC_BIT_PIECE: {
            const int result = BitPiece(static_cast<std::uint32_t>(GetLe(operand, 4)),
                                        static_cast<std::uint32_t>(GetLe(operand + 4, 4)));
            if (result != 1)
                return result;
            newKind = LOC_NONE;
            break;
        }
        case DWLOC_PUSH_OBJECT_ADDRESS:
        case 0x9B: // form_tls_address
            if (!Push(0))
                return -1;
            break;
        case DWLOC_CALL4: {
            if ((mode_ & DWLOC_MODE_WRITE) && !Check())
                return CallChainWrite(pos);
            std::uint64_t value = 0;
            if (!Check()) {
                if (!(mode_ & DWLOC_MODE_READ))
                    return 0;
                if (target_->ReadProcedureValue(registers_, static_cast<std::uint32_t>(GetLe(operand, 4)),
                                                &value) != 1)
                    return -1;
            }
            if (!Push(value))
                return -1;
            newKind = LOC_VALUE;
            break;
        }
        case DWLOC_CALL_FRAME_CFA: {
            std::uint64_t value = 0;
            const int status = ReadRegisterValue(REG_CFA, &value);
            if (status != 1)
                return status;
            if (!Push(value))
                return -1;
            newKind = kind_;
            break;
        }
        case DWLOC_IMPLICIT_VALUE:
            implicit_ = operand + 4;
            implicitLength_ = static_cast<std::uint32_t>(GetLe(operand, 4));
            newKind = LOC_IMPLICIT;
            break;
        case DWLOC_STACK_VALUE:
            newKind = LOC_VALUE;
            break;
        case DWLOC_AARCH64_SIGN:
            if (!need(2))
                return -1;
            depth_ -= 2;
            Push(0);
            break;
        case DWLOC_ENTRY_VALUE: {
            std::uint64_t value = 0;
            const int result = EntryValue(pos, &value);
            if (result != 1)
                return result;
            if (!Push(value))
                return -1;
            break;
        }
        case DWLOC_CONST_TYPE: {
            const std::uint8_t count = operand[4];
            if (!Push(FromTarget(operand + 5, count, bigEndian_), operand[0] ? operand[0] : 2, operand[1]))
                return -1;
            newKind = LOC_VALUE;
            break;
        }
        case DWLOC_CONVERT:
        case DWLOC_REINTERPRET: {
            if (!need(1))
                return -1;
            Entry &e = stack_[depth_ - 1];
            e.kind = operand[0] ? operand[0] : 2;
            e.size = operand[0] ? operand[1] : static_cast<std::uint8_t>(addressSize_);
            if (op == DWLOC_CONVERT && e.size && e.size < 8) {
                const unsigned bits = e.size * 8u;
                e.value &= (std::uint64_t(1) << bits) - 1;
                if (e.kind == 2 && (e.value >> (bits - 1)) & 1)
                    e.value |= ~std::uint64_t(0) << bits;
            }
            newKind = kind_;
            break;
        }
        case DWLOC_PARAMETER_REF:
            if (!Push(0))
                return -1;
            newKind = kind_;
            break;
        default: // the operations that do nothing
            newKind = kind_;
            break;
        }
        kind_ = newKind;
        pos = next;
    }
    return Finish();
}

// ---- Printing -------------------------------------------------------------------------------

struct Printer {
    IDwarfLocationTarget *target;
    std::string out;
    const std::uint32_t *targets = nullptr;
    int targetCount = 0;

    void Hex(std::uint64_t v, int digits = 0) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, v);
        out += text;
    }
    void SignedHex(std::int64_t v) {
        if (v < 0)
            out += '-';
        Hex(v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
    }
    void Bytes(const std::uint8_t *p, std::uint32_t n) {
        char text[4];
        for (std::uint32_t i = 0; i < n; ++i) {
            std::snprintf(text, sizeof text, i ? " %02X" : "%02X", p[i]);
            out += text;
        }
    }
    void TypeName(const std::uint8_t *type) {
        const SymTypeDomain *domain = SYM_CurrentTypeDomain();
        if (type[0] && domain) {
            for (int slot = 0; slot < 17; ++slot) {
                const SymTypeRecord *t = domain->baseTypes[slot];
                if (t && t->kind == type[0] && t->size == type[1] && t->name) {
                    out.append(t->name, t->nameLength);
                    return;
                }
            }
        }
        out += '?';
    }
    // 0, or -1 at an invalid opcode; collects the branch targets into collect when given.
    int Print(const std::uint8_t *expr, int depth, std::uint32_t *collect, int *collected);
};

const char *const kOperatorNames[] = {"abs", "and",  "div",   "minus", "mod", "mul",  "neg", "not",
                                      "or",  "plus", nullptr, "shl",   "shr", "shra", "xor", nullptr,
                                      "eq",  "ge",   "gt",    "le",    "lt",  "ne"};

int Printer::Print(const std::uint8_t *expr, int depth, std::uint32_t *collect, int *collected) {
    int addressSize = 4;
    long pos = HeaderLength(expr, SIZE_MAX, &addressSize);
    if (pos < 0)
        return -1;
    bool first = true;
    char text[64];
    while (expr[pos] != 0) {
        const std::uint8_t op = expr[pos];
        const std::uint8_t *operand = expr + pos + 1;
        if (!first)
            out += ", ";
        first = false;
        if (!collect && depth == 0)
            for (int i = 0; i < targetCount; ++i)
                if (targets[i] == static_cast<std::uint32_t>(pos)) {
                    out += std::to_string(pos) + ": ";
                    break;
                }
        const long n = OperationLength(expr + pos, SIZE_MAX, depth);
        if (n < 0 && op != DWLOC_ENTRY_VALUE) {
            std::snprintf(text, sizeof text, "unknown(%02X)", op);
            out += text;
            return -1;
        }
        switch (op) {
        case DWLOC_ADDR:
            out += "addr(";
            Hex(GetLe(operand, 8), addressSize <= 4 ? 8 : 16);
            out += ')';
            break;
        case DWLOC_DEREF:
            out += "deref";
            break;
        case DWLOC_CONST4U:
            out += "constu(";
            Hex(GetLe(operand, 4));
            out += ')';
            break;
        case DWLOC_CONST4S:
            out += "consts(";
            SignedHex(std::int32_t(static_cast<std::uint32_t>(GetLe(operand, 4))));
            out += ')';
            break;
        case DWLOC_CONST8U:
            out += "constu(";
            Hex(GetLe(operand, 8));
            out += ')';
            break;
        case DWLOC_CONST8S:
            out += "consts(";
            SignedHex(static_cast<std::int64_t>(GetLe(operand, 8)));
            out += ')';
            break;
        case 0x12:
            out += "dup";
            break;
        case 0x13:
            out += "drop";
            break;
        case 0x14:
            out += "over";
            break;
        case DWLOC_PICK:
            out += "pick(" + std::to_string(operand[0]) + ")";
            break;
        case 0x16:
            out += "swap";
            break;
        case 0x17:
            out += "rot";
            break;
        case 0x18:
            out += "xderef";
            break;
        case DWLOC_BRA:
        case DWLOC_SKIP: {
            const std::uint32_t to = static_cast<std::uint32_t>(GetLe(operand, 4));
            out += (op == DWLOC_BRA ? "bra(" : "skip(") + std::to_string(to) + ")";
            if (collect && depth == 0) {
                if (*collected == kBranchTargets)
                    return -1;
                collect[(*collected)++] = to;
            }
            break;
        }
        case DWLOC_REGX:
            out += "reg(" + target->RegisterName(RegisterOperand(operand)) + ")";
            break;
        case DWLOC_BREGX: {
            out += "breg(" + target->RegisterName(RegisterOperand(operand));
            const std::int64_t offset =
                static_cast<std::int64_t>(GetLe(operand + RegisterOperandLength(operand), 8));
            out += offset < 0 ? "-" : "+";
            Hex(offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset));
            out += ')';
            break;
        }
        case DWLOC_PIECE:
            out +=
                "piece(" + std::to_string(std::int32_t(static_cast<std::uint32_t>(GetLe(operand, 4)))) + ")";
            break;
        case DWLOC_DEREF_SIZE:
            out += "deref_size(" + std::to_string(operand[0]) + ")";
            break;
        case DWLOC_XDEREF_SIZE:
            out += "xderef_size(" + std::to_string(operand[0]) + ")";
            break;
        case DWLOC_PUSH_OBJECT_ADDRESS:
            out += "push_object_address()";
            break;
        case DWLOC_CALL4:
            out += "call(";
            Hex(GetLe(operand, 4));
            out += ')';
            break;
        case 0x9B:
            out += "form_tls_address()";
            break;
        case DWLOC_CALL_FRAME_CFA:
            out += "call_frame_cfa()";
            break;
        case DWLOC_BIT_PIECE:
            out += "bit_piece(" + std::to_string(GetLe(operand, 4)) + "," +
                   std::to_string(GetLe(operand + 4, 4)) + ")";
            break;
        case DWLOC_IMPLICIT_VALUE:
            out += "implicit_value(";
            Bytes(operand + 4, static_cast<std::uint32_t>(GetLe(operand, 4)));
            out += ')';
            break;
        case DWLOC_STACK_VALUE:
            out += "stack_value";
            break;
        case DWLOC_OPTIMISED_AWAY:
            out += "optaway";
            break;
        case DWLOC_AARCH64_SIGN:
            out += "AARCH64_sign";
            break;
        case DWLOC_UNINIT:
            out += "uninit";
            break;
        case DWLOC_IMPLICIT_POINTER:
            out += "GNU_implicit_pointer";
            break;
        case DWLOC_ENTRY_VALUE:
            out += "entry_value(";
            if (depth + 1 >= DWLOC_NESTING_LIMIT)
                return -1;
            if (Print(operand, depth + 1, nullptr, nullptr) < 0)
                return -1;
            out += ')';
            break;
        case DWLOC_CONST_TYPE:
            out += "const_type(";
            Bytes(operand + 5, operand[4]);
            out += ')';
            break;
        case DWLOC_REGVAL_TYPE:
            out += "regval_type(" + target->RegisterName(RegisterOperand(operand)) + ",";
            TypeName(operand + RegisterOperandLength(operand));
            out += ')';
            break;
        case DWLOC_DEREF_TYPE:
            out += "deref_type(" + std::to_string(operand[0]) + ",";
            TypeName(operand + 1);
            out += ')';
            break;
        case DWLOC_CONVERT:
        case DWLOC_REINTERPRET:
            out += op == DWLOC_CONVERT ? "convert(" : "reinterpret(";
            TypeName(operand);
            out += ')';
            break;
        case DWLOC_PARAMETER_REF:
            out += "parameter_ref(";
            Hex(GetLe(operand, 4));
            out += ')';
            break;
        case DWLOC_ADDRESS_CLASS:
            out += "address_class";
            break;
        default:
            if (op >= 0x19 && op <= 0x2E && kOperatorNames[op - 0x19])
                out += kOperatorNames[op - 0x19];
            break;
        }
        pos += n;
    }
    return 0;
}

int PrintExpression(const std::uint8_t *expr) {
    Printer printer;
    printer.target = DWARF_LocationTarget();
    std::uint32_t targets[kBranchTargets];
    int count = 0;
    int result = printer.Print(expr, 0, targets, &count);
    if (result == 0 && count > 0) {
        printer.out.clear();
        printer.targets = targets;
        printer.targetCount = count;
        result = printer.Print(expr, 0, nullptr, nullptr);
    }
    if (WIN_Sink().ops)
        WIN_Sink().ops->PutChars(printer.out.data(), static_cast<int>(printer.out.size()));
    return result;
}

int Relocate(std::uint8_t *expr, int depth) {
    const long total = NestedLength(expr, SIZE_MAX, depth);
    if (total < 0)
        return -1;
    int addressSize = 4;
    long pos = HeaderLength(expr, static_cast<std::size_t>(total), &addressSize);
    while (expr[pos] != 0) {
        const long n = OperationLength(expr + pos, static_cast<std::size_t>(total - pos), depth);
        if (expr[pos] == DWLOC_ADDR) {
            const std::uint32_t low = static_cast<std::uint32_t>(GetLe(expr + pos + 1, 4));
            if (low >= g_loc.relocLow && low <= g_loc.relocHigh) {
                const std::uint32_t moved = low + g_loc.relocOffset;
                for (int i = 0; i < 8; ++i)
                    expr[pos + 1 + i] = i < 4 ? static_cast<std::uint8_t>(moved >> (8 * i)) : 0;
            }
        } else if (expr[pos] == DWLOC_ENTRY_VALUE) {
            Relocate(expr + pos + 1, depth + 1);
        }
        pos += n;
    }
    return 0;
}

} // namespace

void DWARF_SetLocationTarget(IDwarfLocationTarget *target) {
    g_loc.target = target ? target : &g_loc.layer;
}

IDwarfLocationTarget *DWARF_LocationTarget() {
    return g_loc.target;
}

void DWARF_SetLocationRelocation(std::uint32_t low, std::uint32_t high, std::uint32_t offset) {
    g_loc.relocLow = low;
    g_loc.relocHigh = high;
    g_loc.relocOffset = offset;
}

long DWARF_LocationLength(const DwarfLocationExpression *expression, std::size_t limit) {
    return NestedLength(expression, limit, 0);
}

int DWARF_EvaluateLocation(DwarfLocationExpression *expression, int mode, const RegisterBlock *registers,
                           std::uint8_t *buffer, std::uint32_t offset, std::uint32_t length,
                           int accessOption1, int accessOption2, std::uint32_t *coveredOut, int *usageOut,
                           ParAddress *addressOut) {
    if (usageOut)
        *usageOut = 0;
    if (!expression)
        return -1;
    if (mode & DWLOC_MODE_RELOCATE)
        return Relocate(expression, 0) < 0 ? -1 : 0;
    if (mode & DWLOC_MODE_PRINT)
        return PrintExpression(expression);
    Evaluator evaluator(expression, mode, registers, buffer, offset, length, accessOption1, accessOption2,
                        coveredOut, addressOut);
    const int result = evaluator.Run();
    if (usageOut)
        *usageOut = evaluator.usage;
    return result;
}

int DWARF_EvaluateLocationInCaller(DwarfLocationExpression *expression, int mode,
                                   const RegisterBlock *registers, std::uint8_t *buffer, std::uint32_t offset,
                                   std::uint32_t length, int accessOption1, int accessOption2,
                                   std::uint32_t *coveredOut, int *usageOut, ParAddress *addressOut) {
    if (usageOut)
        *usageOut = 0;
    if (!registers && !(mode & DWLOC_MODE_CHECK))
        return -1;
    // The copy is large; it lives on the heap so that nested evaluations keep the stack small.
    auto caller = std::make_unique<RegisterBlock>();
    if (registers) {
        EMU_RegisterBlockCopy(*caller, *registers);
        if (!(mode & DWLOC_MODE_CHECK) &&
            DWARF_LocationTarget()->CallerRegisters(*registers, caller.get()) != 1)
            return -1;
    }
    return DWARF_EvaluateLocation(expression, mode | DWLOC_MODE_CALLER, registers ? caller.get() : nullptr,
                                  buffer, offset, length, accessOption1, accessOption2, coveredOut, usageOut,
                                  addressOut);
}

const DwarfLocationExpression *DWARF_UnpackRegisterLocation(std::uint32_t word,
                                                            const DwarfLocationExpression *expression,
                                                            RegisterPiece *pieces, std::uint16_t tag) {
    int n = 0;
    auto add = [&](std::uint32_t reg, std::uint32_t none) {
        pieces[n++] = RegisterPiece{static_cast<std::uint16_t>(reg == none ? 1 : 16), tag, reg};
    };
    if (word == DWLOC_WORD_EXPRESSION) {
        pieces[0] = RegisterPiece{0, tag, 0};
        return expression;
    }
    if ((word & 0xFF000000u) == 0xFD000000u) {
        pieces[n++] = RegisterPiece{1, tag, 0};
    } else if (word & 0x80000000u) {
        add(word & 0xFF, 255);
        add((word >> 8) & 0xFF, 255);
        add((word >> 16) & 0x7F, 127);
        add((word >> 24) & 0x7F, 127);
    } else if (word & 0x40000000u) {
        add(word & 0xFF, 255);
        add((word >> 8) & 0xFF, 255);
        add((word >> 16) & 0xFF, 255);
    } else if (word & 0x20000000u) {
        add(word & 0xFF, 255);
        add((word >> 8) & 0xFF, 255);
    } else {
        pieces[n++] = RegisterPiece{16, tag, word};
    }
    pieces[n] = RegisterPiece{0, tag, 0};
    return nullptr;
}

int DWARF_ReadLocationMemory(const ParAddress &address, std::uint32_t length, int width, int accessOption1,
                             int accessOption2, std::uint8_t *buffer) {
    ParAddress a = address;
    EMU_AddressDefaultDataClass(&a);
    const std::uint32_t flags =
        accessOption2 ? 0x80u : (static_cast<std::uint32_t>(accessOption1 & 0xFF) << 8);
    return EMU_ReadMemoryEx(-1, a, length, width, buffer, flags);
}

int DWARF_WriteLocationMemory(const ParAddress &address, std::uint32_t length, int width,
                              const std::uint8_t *buffer) {
    ParAddress a = address;
    EMU_AddressDefaultDataClass(&a);
    return EMU_WriteMemory(-1, a, length, width, buffer);
}

std::uint32_t DWARF_CopyRegisterBytes(std::uint8_t *target, const std::uint32_t *words,
                                      std::uint32_t firstWord, std::uint32_t byteOffset, std::uint32_t length,
                                      bool wordAccess, bool bigEndian) {
    if (wordAccess) {
        const std::uint32_t start = byteOffset & 3;
        if (length == 0 || start + length > 4)
            return 0;
        std::uint8_t bytes[4];
        ToTarget(bytes, words[firstWord], 4, bigEndian);
        std::memcpy(target, bytes + start, length);
        return length;
    }
    const bool known =
        (length >= 1 && length <= 8) || length == 12 || length == 16 || length == 20 || length == 24;
    if (!known)
        return 0;
    const std::uint32_t count = (length + 3) / 4;
    for (std::uint32_t w = 0; w < count; ++w) {
        std::uint8_t bytes[4];
        ToTarget(bytes, words[firstWord + w], 4, bigEndian);
        const std::uint32_t n = std::min<std::uint32_t>(4, length - 4 * w);
        // A part word is the value's low bytes.
        std::memcpy(target + 4 * w, bigEndian ? bytes + 4 - n : bytes, n);
    }
    return length;
}

int DWARF_ReadRegisterBytes(const RegisterBlock *registers, std::uint32_t reg, std::uint32_t byteOffset,
                            std::uint32_t length, bool wordAccess, std::uint8_t *buffer) {
    if (!registers)
        return EMU_SetError(kStatusUnavailable);
    if (!registers->values.valid) {
        const int status =
            registers->values.readStatus != 1 ? registers->values.readStatus : REG_STATUS_NOT_READ;
        return EMU_SetError(status);
    }
    if (length > 512)
        return EMU_SetError(kStatusUnavailable);
    const bool bigEndian = DWARF_LocationTarget()->BigEndian();
    if (reg & 0x8000) {
        const std::uint32_t word = reg & 0x3FF, bit = (reg >> 10) & 0xF;
        if (word >= REG_WORD_COUNT || !(length == 1 || length == 2 || length == 4))
            return EMU_SetError(kStatusUnavailable);
        if (!((registers->status.regs[word] >> bit) & 1))
            return EMU_SetError(kStatusUnavailable);
        ToTarget(buffer, (registers->values.regs[word] >> bit) & 1, length, bigEndian);
        return 1;
    }
    const std::uint32_t first = reg + (wordAccess ? 0 : byteOffset / 4);
    const std::uint32_t words = wordAccess ? 1 : (length + 3) / 4;
    if (first >= REG_WORD_COUNT || words > REG_WORD_COUNT - first)
        return EMU_SetError(kStatusUnavailable);
    std::uint8_t validity[512];
    const std::uint32_t done = DWARF_CopyRegisterBytes(buffer, registers->values.regs, first, byteOffset,
                                                       length, wordAccess, bigEndian);
    DWARF_CopyRegisterBytes(validity, registers->status.regs, first, byteOffset, length, wordAccess,
                            bigEndian);
    if (done == 0)
        return EMU_SetError(kStatusUnavailable);
    for (std::uint32_t i = 0; i < done; ++i)
        if (validity[i] != 0xFF)
            return EMU_SetError(kStatusUnavailable);
    return 1;
}

int DWARF_WriteRegisterBytes(std::uint32_t reg, std::uint32_t byteOffset, std::uint32_t length,
                             bool wordAccess, const std::uint8_t *data, int type) {
    const bool bigEndian = DWARF_LocationTarget()->BigEndian();
    if (reg & 0x8000) {
        const std::uint32_t word = reg & 0x3FF, bit = (reg >> 10) & 0xF;
        if (!(length == 1 || length == 2 || length == 4))
            return EMU_SetError(10);
        const std::uint32_t value = static_cast<std::uint32_t>(FromTarget(data, length, bigEndian) & 1);
        return EMU_SetRegisterMasked(EMU_ActiveContext(), static_cast<int>(word), 1u << bit, value << bit);
    }
    if (length < 1 || length > 8)
        return EMU_SetError(10);
    if (wordAccess) {
        if (length > 4)
            return EMU_SetError(kStatusUnavailable);
        const RegisterBlock &live = EMU_ActiveContext();
        if (reg >= REG_WORD_COUNT)
            return EMU_SetError(kStatusUnavailable);
        const std::uint32_t start = byteOffset & 3;
        if (start + length > 4)
            return EMU_SetError(kStatusUnavailable);
        std::uint8_t bytes[4];
        ToTarget(bytes, live.values.regs[reg], 4, bigEndian);
        std::memcpy(bytes + start, data, length);
        return EMU_SetRegister(static_cast<int>(reg),
                               static_cast<std::uint32_t>(FromTarget(bytes, 4, bigEndian)));
    }
    std::uint64_t value = FromTarget(data, length, bigEndian);
    if (type == SYM_TYPE_SIGNED && length < 8 && ((value >> (8 * length - 1)) & 1))
        value |= ~std::uint64_t(0) << (8 * length);
    if (length <= 4)
        return EMU_SetRegister(static_cast<int>(reg), static_cast<std::uint32_t>(value));
    // Two consecutive registers in the target's word order.
    const std::uint32_t low = static_cast<std::uint32_t>(value),
                        high = static_cast<std::uint32_t>(value >> 32);
    int status = EMU_SetRegister(static_cast<int>(reg), bigEndian ? high : low);
    if (status == 1)
        status = EMU_SetRegister(static_cast<int>(reg + 1), bigEndian ? low : high);
    return status;
}
