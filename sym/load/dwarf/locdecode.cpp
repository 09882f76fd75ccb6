#include "sym/load/dwarf/locdecode.h"

#include <algorithm>
#include <vector>

#include "sym/db/store.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwops.h"
#include "sym/load/dwarf/locconvert.h"
#include "sym/load/elf/elfload.h"

namespace {

using namespace dwop;

constexpr std::uint32_t kNoRegister = 87;

enum class Read { Ok, Short, Bad };

// Reads of the operands; a fixed operand that runs past the end leaves the expression to the
// general converter, which reports it.
struct Cursor {
    const std::uint8_t *p, *end;
    bool bigEndian;
    Read status = Read::Ok;

    bool More() const { return p < end; }
    std::uint64_t Fixed(int n) {
        if (status != Read::Ok || end - p < n) {
            status = status == Read::Ok ? Read::Short : status;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[bigEndian ? i : n - 1 - i];
        p += n;
        return v;
    }
    std::uint64_t Uleb() {
        std::uint64_t v = 0;
        for (int i = 0; status == Read::Ok; ++i) {
            if (i == 10) {
                status = Read::Bad;
                break;
            }
            if (p >= end) {
                status = Read::Short;
                break;
            }
            const std::uint8_t b = *p++;
            v |= std::uint64_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80))
                return v;
        }
        return 0;
    }
    std::int64_t Sleb() {
        std::uint64_t v = 0;
        for (int i = 0; status == Read::Ok; ++i) {
            if (i == 10) {
                status = Read::Bad;
                break;
            }
            if (p >= end) {
                status = Read::Short;
                break;
            }
            const std::uint8_t b = *p++;
            v |= std::uint64_t(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) {
                const int bits = 7 * (i + 1);
                if (bits < 64 && (b & 0x40))
                    v |= ~std::uint64_t(0) << bits;
                return static_cast<std::int64_t>(v);
            }
        }
        return 0;
    }
};

std::uint32_t Reg(std::uint64_t reg) {
    return reg < 32 ? static_cast<std::uint32_t>(reg) : kNoRegister;
}

// The entry of .debug_addr: false when the index lies outside.
bool AddrEntry(std::uint64_t index, std::uint32_t *value) {
    const DwarfExprUnit &unit = DWARF_ExprUnit();
    const std::uint32_t width = unit.addressSize == 8 ? 8 : 4;
    const std::uint64_t at = unit.addrBase + index * width;
    if (!unit.debugAddr || index > 0xFFFFFFFFu || at + width > unit.debugAddrSize)
        return false;
    std::uint64_t v = 0;
    const std::uint8_t *q = unit.debugAddr + at;
    for (std::uint32_t i = 0; i < width; ++i)
        v = (v << 8) | q[unit.bigEndian ? i : width - 1 - i];
    *value = static_cast<std::uint32_t>(v);
    return true;
}

bool IsConstant(std::uint8_t op) {
    return op == OP_const1u || op == OP_const1s || op == OP_const2u || op == OP_const2s || op == OP_const4u ||
           op == OP_const4s || op == OP_consts;
}

// The signed value of a constant operation whose opcode was read.
std::int64_t ConstantOperand(Cursor &c, std::uint8_t op) {
    switch (op) {
    case OP_const1u:
        return static_cast<std::int64_t>(c.Fixed(1));
    case OP_const1s:
        return static_cast<std::int8_t>(c.Fixed(1));
    case OP_const2u:
        return static_cast<std::int64_t>(c.Fixed(2));
    case OP_const2s:
        return static_cast<std::int16_t>(c.Fixed(2));
    case OP_const4u:
        return static_cast<std::int64_t>(c.Fixed(4));
    case OP_const4s:
        return static_cast<std::int32_t>(c.Fixed(4));
    case OP_constu:
        return static_cast<std::int64_t>(c.Uleb());
    case OP_consts:
        return c.Sleb();
    default:
        return static_cast<std::int64_t>(op - OP_lit0);
    }
}

// GCC's virtual-base offset of a member: dup (or push_object_address), deref, a constant, minus or
// plus, deref, plus. True with the table offset when the expression is exactly that.
bool VirtualBaseShape(Cursor c, std::int32_t *offset) {
    if (!c.More() || *c.p++ != OP_deref || !c.More())
        return false;
    const std::uint8_t constant = *c.p++;
    if (!((constant >= OP_lit0 && constant <= OP_lit31) || constant == OP_const1u || constant == OP_constu ||
          constant == OP_consts))
        return false;
    std::int64_t value = ConstantOperand(c, constant);
    if (c.status != Read::Ok || !c.More())
        return false;
    const std::uint8_t sign = *c.p++;
    if (sign != OP_minus && sign != OP_plus)
        return false;
    if (sign == OP_minus)
        value = -value;
    if (c.end - c.p != 2 || c.p[0] != OP_deref || c.p[1] != OP_plus)
        return false;
    *offset = static_cast<std::int32_t>(value);
    return true;
}

std::vector<std::uint8_t> &Scratch() {
    static std::vector<std::uint8_t> output(DWARF_EXPR_OUTPUT_LIMIT);
    return output;
}

const std::uint8_t *General(const std::uint8_t *expr, const std::uint8_t *end, int slot,
                            std::uint32_t sectionOffset, DwarfLocation *result) {
    *result = DwarfLocation{};
    std::size_t length = 0;
    std::vector<std::uint8_t> &output = Scratch();
    const std::uint8_t *after =
        DWARF_TranslateExpression(expr, end, slot, sectionOffset, output.data(), &length);
    if (!after)
        return nullptr;
    result->kind = DWARF_LOC_REGISTER;
    result->value = DWARF_LOC_PROGRAM;
    result->reg = reinterpret_cast<std::uintptr_t>(SYM_CopyBytes(output.data(), length));
    return after;
}

void WarnAt(int slot, std::uint32_t sectionOffset, const std::uint8_t *expr, const std::uint8_t *at) {
    const ElfSectionSlot *where =
        ELF_Slot(static_cast<ElfSlotId>(std::clamp<int>(slot, 0, ELF_SLOT_COUNT - 1)));
    DWARF_WarnWrongLocDesc(where, sectionOffset + static_cast<std::uint32_t>(at - expr));
}

} // namespace

const std::uint8_t *DWARF_DecodeLocation(const std::uint8_t *expr, const std::uint8_t *end, int slot,
                                         std::uint32_t sectionOffset, bool memberContext,
                                         DwarfLocation *result) {
    *result = DwarfLocation{};
    if (!expr || !end || end <= expr)
        return expr;
    const DwarfExprUnit &unit = DWARF_ExprUnit();
    Cursor c{expr, end, unit.bigEndian};
    const std::uint8_t *at = c.p;
    const std::uint8_t op = *c.p++;
    DwarfLocation r{};
    // What the continuations of step two may combine with.
    enum { NONE, CONSTANT, REGISTER, REGISTER_OFFSET, ADDRESS } shape = NONE;
    if (op == OP_addr || op == OP_addrx || op == OP_GNU_addr_index || op == OP_constx) {
        std::uint32_t value = 0;
        if (op == OP_addr) {
            value = static_cast<std::uint32_t>(c.Fixed(unit.addressSize ? unit.addressSize : 4));
        } else {
            const std::uint64_t index = c.Uleb();
            if (c.status == Read::Ok && !AddrEntry(index, &value)) {
                WarnAt(slot, sectionOffset, expr, at);
                return nullptr;
            }
        }
        r.value = value;
        r.kind = op == OP_constx ? 0x40 : value == 0 ? DWARF_LOC_ADDRESS_ZERO : DWARF_LOC_ADDRESS;
        shape = op == OP_constx ? CONSTANT : ADDRESS;
    } else if (IsConstant(op) || op == OP_const8u || op == OP_const8s || op == OP_constu) {
        const std::int64_t value = op == OP_const8u || op == OP_const8s
                                       ? static_cast<std::int64_t>(c.Fixed(8))
                                   : op == OP_constu ? static_cast<std::int64_t>(c.Uleb())
                                                     : ConstantOperand(c, op);
        r.kind = 0x40;
        r.value = static_cast<std::uint32_t>(value);
        shape = CONSTANT;
    } else if (op >= OP_lit0 && op <= OP_lit31) {
        r.value = op - OP_lit0;
    } else if ((op >= OP_reg0 && op <= OP_reg31) || op == OP_regx) {
        r.kind = DWARF_LOC_REGISTER;
        r.reg = Reg(op == OP_regx ? c.Uleb() : op - OP_reg0);
        shape = REGISTER;
    } else if ((op >= OP_breg0 && op <= OP_breg31) || op == OP_bregx || op == OP_fbreg) {
        std::uint64_t reg = op - OP_breg0;
        if (op == OP_bregx) {
            reg = c.Uleb();
            if (unit.ghs)
                reg = unit.defaultFrameRegister;
        } else if (op == OP_fbreg) {
            reg = unit.ghs ? unit.defaultFrameRegister : unit.frameBaseRegister;
        }
        std::int64_t offset = c.Sleb();
        // A frame-base offset that a constant or an address operand and plus complete.
        if (op == OP_fbreg && c.status == Read::Ok && end - c.p >= 6 &&
            (c.p[0] == OP_const4s || c.p[0] == OP_addr)) {
            Cursor look = c;
            const std::uint8_t extra = *look.p++;
            const std::int64_t add = extra == OP_const4s
                                         ? static_cast<std::int32_t>(look.Fixed(4))
                                         : static_cast<std::int64_t>(look.Fixed(unit.addressSize));
            if (look.status == Read::Ok && look.More() && *look.p == OP_plus) {
                offset += add;
                c.p = look.p + 1;
            }
        }
        r.kind = DWARF_LOC_REGISTER_OFFSET;
        r.reg = op == OP_fbreg || unit.ghs ? reg : Reg(reg);
        r.value = static_cast<std::uint32_t>(offset);
        shape = REGISTER_OFFSET;
    } else if (op == OP_plus_uconst) {
        r.kind = 0x40;
        r.value = static_cast<std::uint32_t>(c.Uleb());
        shape = CONSTANT;
    } else if (op == OP_piece) {
        c.Uleb();
        r.value = DWARF_LOC_NOWHERE;
    } else if (op == OP_nop) {
    } else if ((op == OP_dup || op == OP_push_object_address) && memberContext &&
               VirtualBaseShape(c, &r.vbaseOffset)) {
        r.kind = DWARF_LOC_VIRTUAL_BASE;
        *result = r;
        return end;
    } else {
        return General(expr, end, slot, sectionOffset, result);
    }
    if (c.status == Read::Bad) {
        WarnAt(slot, sectionOffset, expr, at);
        return nullptr;
    }
    if (c.status == Read::Short)
        return General(expr, end, slot, sectionOffset, result);

    // Step two: the continuations the shapes take.
    while (c.More()) {
        const std::uint8_t next = *c.p;
        Cursor look = c;
        ++look.p;
        if (next == OP_plus_uconst && (shape == CONSTANT || shape == REGISTER) &&
            !(r.kind & DWARF_LOC_DEREF)) {
            const std::uint64_t add = look.Uleb();
            if (look.status == Read::Bad) {
                WarnAt(slot, sectionOffset, expr, c.p);
                return nullptr;
            }
            if (look.status != Read::Ok)
                break;
            r.value += static_cast<std::uint32_t>(add);
            if (shape == REGISTER) {
                r.kind = DWARF_LOC_REGISTER_OFFSET;
                r.value = static_cast<std::uint32_t>(add);
                shape = REGISTER_OFFSET;
            }
        } else if (next >= OP_lit0 && next <= OP_lit31 && look.More() &&
                   (*look.p == OP_plus || *look.p == OP_minus) &&
                   (shape == CONSTANT || shape == REGISTER_OFFSET || shape == ADDRESS) &&
                   !(r.kind & DWARF_LOC_DEREF)) {
            const std::uint32_t n = next - OP_lit0;
            r.value = *look.p == OP_plus ? r.value + n : r.value - n;
            ++look.p;
            if (shape == ADDRESS)
                r.kind = r.value == 0 ? DWARF_LOC_ADDRESS_ZERO : DWARF_LOC_ADDRESS;
        } else if (IsConstant(next) && (shape == REGISTER_OFFSET || shape == ADDRESS) &&
                   !(r.kind & DWARF_LOC_DEREF)) {
            // A constant and plus after a register or an address: an offset of it.
            const std::int64_t add = ConstantOperand(look, next);
            if (look.status == Read::Bad) {
                WarnAt(slot, sectionOffset, expr, c.p);
                return nullptr;
            }
            if (look.status != Read::Ok || !look.More() || *look.p != OP_plus)
                break;
            ++look.p;
            r.value += static_cast<std::uint32_t>(add);
            if (shape == ADDRESS)
                r.kind = r.value == 0 ? DWARF_LOC_ADDRESS_ZERO : DWARF_LOC_ADDRESS;
        } else if ((next == OP_deref || next == OP_deref_size) && memberContext && shape != NONE &&
                   !(r.kind & DWARF_LOC_DEREF)) {
            if (next == OP_deref_size)
                look.Fixed(1);
            if (look.status != Read::Ok)
                break;
            r.kind |= DWARF_LOC_DEREF;
        } else {
            break;
        }
        c.p = look.p;
    }
    if (c.More())
        return General(expr, end, slot, sectionOffset, result);
    *result = r;
    return c.p;
}
