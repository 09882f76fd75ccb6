#include "sym/load/dwarf/locconvert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/zrtl/resetreg.h"
#include "sym/db/locexpr.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwops.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"

namespace {

using namespace dwop;

struct ConvertState {
    DwarfExprUnit unit;
};
ConvertState g_convert;

void DWARF_ResetExpressionConverter() {
    g_convert = ConvertState{};
}
QVX_REGISTER_RESET(DWARF_ResetExpressionConverter, QVX_RESET_SUBSYSTEM)

// The operations stored as their own opcode alone.
bool StoredAlone(std::uint8_t op) {
    return op == OP_deref || (op >= 0x12 && op <= 0x14) || (op >= 0x16 && op <= 0x22) ||
           (op >= 0x24 && op <= 0x27) || (op >= 0x29 && op <= 0x2e) || op == 0x97 || op == 0x9b ||
           op == 0x9c || op == 0x9f || op == 0xe0 || op == 0xf0 || op == 0xfd;
}

enum class Failure { None, LocDesc, Item };

// One conversion: the outermost input's start for the positions in the warnings, and the first
// failure met.
struct Job {
    const std::uint8_t *base;
    std::uint32_t sectionOffset;
    Failure failure = Failure::None;
    std::uint32_t failedAt = 0;

    bool Fail(Failure kind, const std::uint8_t *at) {
        if (failure == Failure::None) {
            failure = kind;
            failedAt = sectionOffset + static_cast<std::uint32_t>(at - base);
        }
        return false;
    }
};

class Translator {
public:
    Translator(Job &job, const std::uint8_t *in, const std::uint8_t *end, int depth, std::uint8_t *out,
               std::size_t capacity)
        : job_(job), in_(in), end_(end), depth_(depth), out_(out), capacity_(capacity) {}

    bool Run(std::size_t *length);

private:
    const DwarfExprUnit &unit() const { return g_convert.unit; }
    bool Put(std::uint64_t value, int n) {
        if (o_ + static_cast<std::size_t>(n) + 1 > capacity_)
            return job_.Fail(Failure::LocDesc, op_);
        for (int i = 0; i < n; ++i)
            out_[o_++] = static_cast<std::uint8_t>(value >> (8 * i));
        return true;
    }
    bool PutBytes(const std::uint8_t *bytes, std::size_t n) {
        if (o_ + n + 1 > capacity_)
            return job_.Fail(Failure::LocDesc, op_);
        std::memcpy(out_ + o_, bytes, n);
        o_ += n;
        return true;
    }
    bool Fixed(int n, std::uint64_t *value) {
        if (end_ - p_ < n)
            return job_.Fail(Failure::LocDesc, op_);
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p_[unit().bigEndian ? i : n - 1 - i];
        p_ += n;
        *value = v;
        return true;
    }
    bool Uleb(std::uint64_t *value) {
        std::uint64_t v = 0;
        for (int i = 0; i < 10; ++i) {
            if (p_ >= end_)
                return job_.Fail(Failure::Item, op_);
            const std::uint8_t b = *p_++;
            v |= std::uint64_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) {
                *value = v;
                return true;
            }
        }
        return job_.Fail(Failure::Item, op_);
    }
    bool Uleb32(std::uint64_t *value) {
        if (!Uleb(value))
            return false;
        return *value <= 0xFFFFFFFFu || job_.Fail(Failure::Item, op_);
    }
    bool Sleb(std::int64_t *value) {
        std::uint64_t v = 0;
        for (int i = 0; i < 10; ++i) {
            if (p_ >= end_)
                return job_.Fail(Failure::Item, op_);
            const std::uint8_t b = *p_++;
            v |= std::uint64_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) {
                const int bits = 7 * (i + 1);
                if (bits < 64 && (b & 0x40))
                    v |= ~std::uint64_t(0) << bits;
                *value = static_cast<std::int64_t>(v);
                return true;
            }
        }
        return job_.Fail(Failure::Item, op_);
    }
    bool Register(std::uint64_t reg) { return Put(reg < 32 ? reg : DWLOC_NO_REGISTER, 1); }
    bool TypeOperand(std::uint64_t dieOffset);
    bool AddrEntry(std::uint64_t index, std::uint64_t *value);
    bool Operation();

    Job &job_;
    const std::uint8_t *in_, *end_;
    int depth_;
    std::uint8_t *out_;
    std::size_t capacity_;
    std::size_t o_ = 0;
    const std::uint8_t *p_ = nullptr;
    const std::uint8_t *op_ = nullptr;
    std::vector<std::int32_t> map_;
    struct Branch {
        std::size_t operand;
        std::int64_t target;
        const std::uint8_t *at;
    };
    std::vector<Branch> branches_;
};

bool Translator::TypeOperand(std::uint64_t dieOffset) {
    std::uint8_t kind = 0, size = 0;
    if (dieOffset != 0 && unit().typeAt) {
        const std::int64_t offset =
            static_cast<std::int64_t>(dieOffset + unit().baseOffset - unit().sectionBase);
        const SymTypeRecord *type = unit().typeAt(offset);
        if (type && type->kind != SYM_TYPE_PLACEHOLDER && type->kind != SYM_TYPE_UNKNOWN) {
            kind = type->kind;
            size = static_cast<std::uint8_t>(std::clamp<std::int32_t>(type->size, 0, 255));
        }
    }
    return Put(kind, 1) && Put(size, 1) && Put(0, 2);
}

bool Translator::AddrEntry(std::uint64_t index, std::uint64_t *value) {
    const std::uint32_t width = unit().addressSize == 8 ? 8 : 4;
    const std::uint64_t at = unit().addrBase + index * width;
    if (!unit().debugAddr || index > 0xFFFFFFFFu || at + width > unit().debugAddrSize)
        return job_.Fail(Failure::LocDesc, op_);
    std::uint64_t v = 0;
    const std::uint8_t *q = unit().debugAddr + at;
    for (std::uint32_t i = 0; i < width; ++i)
        v = (v << 8) | q[unit().bigEndian ? i : width - 1 - i];
    *value = v & 0xFFFFFFFFu;
    return true;
}

bool Translator::Operation() {
    op_ = p_;
    const std::uint8_t op = *p_++;
    std::uint64_t u = 0, u2 = 0;
    std::int64_t s = 0;
    if (StoredAlone(op))
        return Put(op, 1);
    if (op >= OP_lit0 && op <= OP_lit31)
        return Put(DWLOC_CONST4U, 1) && Put(op - OP_lit0, 4);
    if (op >= OP_reg0 && op <= OP_reg31)
        return Put(DWLOC_REGX, 1) && Register(op - OP_reg0);
    if (op >= OP_breg0 && op <= OP_breg31)
        return Sleb(&s) && Put(DWLOC_BREGX, 1) && Register(op - OP_breg0) &&
               Put(static_cast<std::uint64_t>(s), 8);
    switch (op) {
    case OP_addr:
        return Fixed(unit().addressSize, &u) && Put(DWLOC_ADDR, 1) && Put(u & 0xFFFFFFFFu, 4) && Put(0, 4);
    case OP_const1u:
    case OP_const2u:
    case OP_const4u:
        return Fixed(op == OP_const1u   ? 1
                     : op == OP_const2u ? 2
                                        : 4,
                     &u) &&
               Put(DWLOC_CONST4U, 1) && Put(u, 4);
    case OP_const1s:
    case OP_const2s:
    case OP_const4s: {
        const int n = op == OP_const1s ? 1 : op == OP_const2s ? 2 : 4;
        if (!Fixed(n, &u))
            return false;
        const int shift = 64 - 8 * n;
        s = static_cast<std::int64_t>(u << shift) >> shift;
        return Put(DWLOC_CONST4S, 1) && Put(static_cast<std::uint64_t>(s), 4);
    }
    case OP_const8u:
        return Fixed(8, &u) && Put(DWLOC_CONST8U, 1) && Put(u, 8);
    case OP_const8s:
        return Fixed(8, &u) && Put(DWLOC_CONST8S, 1) && Put(u, 8);
    case OP_constu:
        return Uleb(&u) && Put(DWLOC_CONST8U, 1) && Put(u, 8);
    case OP_consts:
        return Sleb(&s) && Put(DWLOC_CONST8S, 1) && Put(static_cast<std::uint64_t>(s), 8);
    case OP_plus_uconst:
        return Uleb(&u) && Put(DWLOC_CONST8U, 1) && Put(u, 8) && Put(DWLOC_PLUS, 1);
    case OP_pick:
        return Fixed(1, &u) && Put(DWLOC_PICK, 1) && Put(u, 1);
    case OP_bra:
    case OP_skip: {
        if (!Fixed(2, &u))
            return false;
        if (branches_.size() == DWARF_EXPR_BRANCH_LIMIT)
            return job_.Fail(Failure::LocDesc, op_);
        const std::int64_t target = (p_ - in_) + static_cast<std::int16_t>(static_cast<std::uint16_t>(u));
        if (!Put(op, 1))
            return false;
        branches_.push_back(Branch{o_, target, op_});
        return Put(0, 4);
    }
    case OP_regx:
        return Uleb(&u) && Put(DWLOC_REGX, 1) && Register(u);
    case OP_bregx: {
        if (!Uleb(&u) || !Sleb(&s))
            return false;
        if (unit().ghs)
            u = unit().defaultFrameRegister;
        return Put(DWLOC_BREGX, 1) && Register(u) && Put(static_cast<std::uint64_t>(s), 8);
    }
    case OP_fbreg: {
        if (!Sleb(&s) || !Put(DWLOC_BREGX, 1))
            return false;
        const std::uint32_t reg = unit().ghs ? unit().defaultFrameRegister : unit().frameBaseRegister;
        if (reg >= 255 && !(Put(DWLOC_REGISTER_ESCAPE, 1) && Put(reg, 2)))
            return false;
        if (reg < 255 && !Put(reg, 1))
            return false;
        return Put(static_cast<std::uint64_t>(s), 8);
    }
    case OP_piece:
        return Uleb32(&u) && Put(DWLOC_PIECE, 1) && Put(u, 4);
    case OP_deref_size:
    case OP_xderef_size:
        return Fixed(1, &u) && Put(op, 1) && Put(u, 1);
    case OP_nop:
        return true;
    case OP_call2:
    case OP_call4:
        return Fixed(op == OP_call2 ? 2 : 4, &u) && Put(DWLOC_CALL4, 1) && Put(u + unit().baseOffset, 4);
    case OP_call_ref:
        // A call_ref operand is an offset in the section already, not in the unit.
        return Fixed(unit().refSize == 8 ? 8 : 4, &u) && Put(DWLOC_CALL4, 1) && Put(u, 4);
    case OP_GNU_parameter_ref:
        return Fixed(4, &u) && Put(DWLOC_PARAMETER_REF, 1) && Put(u + unit().baseOffset, 4);
    case OP_bit_piece:
        return Uleb32(&u) && Uleb32(&u2) && Put(DWLOC_BIT_PIECE, 1) && Put(u, 4) && Put(u2, 4);
    case OP_implicit_value: {
        if (!Uleb(&u))
            return false;
        if (u > 0x10000 || u > static_cast<std::uint64_t>(end_ - p_))
            return job_.Fail(Failure::LocDesc, op_);
        if (!Put(DWLOC_IMPLICIT_VALUE, 1) || !Put(u, 4) || !PutBytes(p_, u))
            return false;
        p_ += u;
        return true;
    }
    case OP_implicit_pointer:
    case OP_GNU_implicit_pointer:
        return Fixed(unit().refSize == 8 ? 8 : 4, &u) && Sleb(&s) && Put(DWLOC_IMPLICIT_POINTER, 1) &&
               Put(u, 8) && Put(static_cast<std::uint64_t>(s), 4) && Put(0, 4);
    case OP_addrx:
    case OP_GNU_addr_index:
    case OP_constx:
        if (!Uleb(&u) || !AddrEntry(u, &u2))
            return false;
        return Put(op == OP_constx ? DWLOC_CONST8U : DWLOC_ADDR, 1) && Put(u2, 4) && Put(0, 4);
    case OP_entry_value:
    case OP_GNU_entry_value: {
        if (!Uleb(&u))
            return false;
        if (u > static_cast<std::uint64_t>(end_ - p_) || depth_ + 1 >= DWLOC_NESTING_LIMIT)
            return job_.Fail(Failure::LocDesc, op_);
        if (!Put(DWLOC_ENTRY_VALUE, 1))
            return false;
        Translator nested(job_, p_, p_ + u, depth_ + 1, out_ + o_, capacity_ - o_);
        std::size_t length = 0;
        if (!nested.Run(&length))
            return false;
        o_ += length;
        p_ += u;
        return true;
    }
    case OP_const_type:
    case OP_GNU_const_type: {
        if (!Uleb(&u) || !Fixed(1, &u2))
            return false;
        if (u2 > static_cast<std::uint64_t>(end_ - p_))
            return job_.Fail(Failure::LocDesc, op_);
        if (!Put(DWLOC_CONST_TYPE, 1) || !TypeOperand(u) || !Put(u2, 1) || !PutBytes(p_, u2))
            return false;
        p_ += u2;
        return true;
    }
    case OP_regval_type:
    case OP_GNU_regval_type:
        return Uleb(&u) && Uleb(&u2) && Put(DWLOC_REGVAL_TYPE, 1) && Register(u) && TypeOperand(u2);
    case OP_deref_type:
    case OP_GNU_deref_type:
        return Fixed(1, &u2) && Uleb(&u) && Put(DWLOC_DEREF_TYPE, 1) && Put(u2, 1) && TypeOperand(u);
    case OP_convert:
    case OP_GNU_convert:
        return Uleb(&u) && Put(DWLOC_CONVERT, 1) && TypeOperand(u);
    case OP_reinterpret:
    case OP_GNU_reinterpret:
        return Uleb(&u) && Put(DWLOC_REINTERPRET, 1) && TypeOperand(u);
    case OP_AARCH64_sign:
        return Uleb(&u) && Put(DWLOC_AARCH64_SIGN, 1) && Put(u, 1);
    default:
        return job_.Fail(Failure::LocDesc, op_);
    }
}

bool Translator::Run(std::size_t *length) {
    *length = 0;
    map_.assign(static_cast<std::size_t>(end_ - in_) + 1, -1);
    op_ = in_;
    if (unit().addressSize != 4 && !(Put(DWLOC_HEADER, 1) && Put(unit().addressSize, 1)))
        return false;
    for (p_ = in_; p_ < end_;) {
        map_[static_cast<std::size_t>(p_ - in_)] = static_cast<std::int32_t>(o_);
        if (!Operation())
            return false;
    }
    map_[static_cast<std::size_t>(end_ - in_)] = static_cast<std::int32_t>(o_);
    out_[o_++] = 0;
    for (const Branch &b : branches_) {
        if (b.target < 0 || b.target > end_ - in_ || map_[static_cast<std::size_t>(b.target)] < 0)
            return job_.Fail(Failure::LocDesc, b.at);
        const std::uint32_t to = static_cast<std::uint32_t>(map_[static_cast<std::size_t>(b.target)]);
        for (int i = 0; i < 4; ++i)
            out_[b.operand + i] = static_cast<std::uint8_t>(to >> (8 * i));
    }
    *length = o_;
    return true;
}

} // namespace

DwarfExprUnit &DWARF_ExprUnit() {
    return g_convert.unit;
}

void DWARF_SetFrameBaseRegister(std::uint32_t reg) {
    g_convert.unit.frameBaseRegister = reg;
}

void DWARF_ExprUnitFromReader() {
    DwarfExprUnit &u = g_convert.unit;
    const DwarfUnitState &unit = DWARF_Unit();
    u.addressSize = unit.addressSize ? unit.addressSize : 4;
    u.bigEndian = DWARF_Stream().swap;
    u.refSize = unit.refAddrSize == 8 ? 8 : 4;
    u.baseOffset = unit.unitStart;
    u.sectionBase = 0;
    u.addrBase = DWARF_DieAttrs().addrBase;
    u.ghs = DWARF_Producer().ghsVersion != 0;
    u.debugAddr = ELF_SectionBuffer(ELF_SLOT_DEBUG_ADDR, &u.debugAddrSize);
    u.typeAt = DWARF_TypeAtOffset;
}

const std::uint8_t *DWARF_TranslateExpression(const std::uint8_t *input, const std::uint8_t *inputEnd,
                                              int slot, std::uint32_t sectionOffset, std::uint8_t *output,
                                              std::size_t *outputLength) {
    *outputLength = 0;
    if (!input || !inputEnd || inputEnd < input)
        return nullptr;
    Job job{input, sectionOffset};
    Translator translator(job, input, inputEnd, 0, output, DWARF_EXPR_OUTPUT_LIMIT);
    std::size_t length = 0;
    if (translator.Run(&length)) {
        *outputLength = length;
        return inputEnd;
    }
    const ElfSectionSlot *where = ELF_Slot(static_cast<ElfSlotId>(std::clamp(slot, 0, ELF_SLOT_COUNT - 1)));
    if (job.failure == Failure::Item)
        DWARF_WarnWrongItem(where, job.failedAt);
    else
        DWARF_WarnWrongLocDesc(where, job.failedAt);
    return nullptr;
}
