// DWARF location expressions written by hand from the published format: their stored form, the
// fast shapes of the location decoder, the rejections with their warnings, and the stored form run
// by the evaluator.
#include <cstring>
#include <string>
#include <vector>

#include "sym/db/locexpr.h"
#include "sym/db/tests/symdbtest.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/locconvert.h"
#include "sym/load/dwarf/locdecode.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/loaderror.h"
#include "win/output/sink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Le(std::uint64_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

SymTypeRecord *g_intType = nullptr;
SymTypeRecord *TypeAt(std::int64_t offset) {
    return offset == 0x130 ? g_intType : nullptr;
}

class LocConvertTest : public SymDbTest {
protected:
    void SetUp() override {
        SymDbTest::SetUp();
        DwarfExprUnit &unit = DWARF_ExprUnit();
        unit = DwarfExprUnit{};
        unit.baseOffset = 0x100;
        unit.frameBaseRegister = 27;
        unit.debugAddr = addr_;
        unit.debugAddrSize = sizeof addr_;
        unit.addrBase = 8;
        unit.typeAt = TypeAt;
        g_intType = Type(SYM_TYPE_SIGNED, 4, "int");
        ElfSectionSlot *slot = ELF_Slot(ELF_SLOT_DEBUG_INFO);
        std::strcpy(slot->name, ".debug_info");
        slot->fileOffset = 0x1000;
        LOAD_ClearWarnings();
    }
    // The stored form, or "null" when the conversion failed.
    Bytes Convert(const Bytes &in, bool *ok = nullptr) {
        std::vector<std::uint8_t> out(DWARF_EXPR_OUTPUT_LIMIT);
        std::size_t length = 99;
        const std::uint8_t *after = DWARF_TranslateExpression(in.data(), in.data() + in.size(),
                                                              ELF_SLOT_DEBUG_INFO, 0x40, out.data(), &length);
        if (ok)
            *ok = after != nullptr;
        if (!after) {
            EXPECT_EQ(length, 0u);
            return {};
        }
        EXPECT_EQ(after, in.data() + in.size());
        return Bytes(out.begin(), out.begin() + static_cast<long>(length));
    }
    std::string Print(Bytes stored) {
        char buffer[1024] = {};
        WIN_SetOutputToString(buffer, sizeof buffer);
        WIN_Sink().cursorColumn = 0;
        DWARF_EvaluateLocation(stored.data(), DWLOC_MODE_PRINT, nullptr, nullptr, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr);
        return std::string(buffer, static_cast<std::size_t>(WIN_Sink().cursorColumn));
    }

    // .debug_addr: a header of 8 bytes, then the entries 0x1000, 0, 0x2468.
    std::uint8_t addr_[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x68, 0x24, 0, 0};
};

TEST_F(LocConvertTest, ConvertsEachOperationIntoItsStoredForm) {
    const struct {
        const char *name;
        Bytes in;
        Bytes out; // without the zero byte
    } cases[] = {
        {"fbreg -8", {0x91, 0x78}, Cat({{0x92, 27}, Le(static_cast<std::uint64_t>(-8), 8)})},
        {"lit5", {0x35}, Cat({{0x0C}, Le(5, 4)})},
        {"plus_uconst 16", {0x23, 0x10}, Cat({{0x0E}, Le(16, 8), {0x22}})},
        {"addr", Cat({{0x03}, Le(0x12345678, 4)}), Cat({{0x03}, Le(0x12345678, 8)})},
        {"const1s -1", {0x09, 0xFF}, Cat({{0x0D}, Le(0xFFFFFFFF, 4)})},
        {"const2u", {0x0A, 0x34, 0x12}, Cat({{0x0C}, Le(0x1234, 4)})},
        {"constu 300", {0x10, 0xAC, 0x02}, Cat({{0x0E}, Le(300, 8)})},
        {"consts -2", {0x11, 0x7E}, Cat({{0x0F}, Le(static_cast<std::uint64_t>(-2), 8)})},
        {"reg3 and regx 40", {0x53, 0x90, 0x28}, {0x90, 3, 0x90, 87}},
        {"breg5 16", {0x75, 0x10}, Cat({{0x92, 5}, Le(16, 8)})},
        {"bregx 40 -1", {0x92, 0x28, 0x7F}, Cat({{0x92, 87}, Le(static_cast<std::uint64_t>(-1), 8)})},
        {"nop disappears", {0x96, 0x9F}, {0x9F}},
        {"piece", {0x93, 0x04}, Cat({{0x93}, Le(4, 4)})},
        {"bit_piece", {0x9D, 0x03, 0x05}, Cat({{0x9D}, Le(3, 4), Le(5, 4)})},
        {"call2 is unit-relative", {0x98, 0x10, 0x00}, Cat({{0x99}, Le(0x110, 4)})},
        {"call_ref is section-relative", Cat({{0x9A}, Le(0x2000, 4)}), Cat({{0x99}, Le(0x2000, 4)})},
        {"parameter_ref", Cat({{0xFA}, Le(0x30, 4)}), Cat({{0xFA}, Le(0x130, 4)})},
        {"implicit_value", {0x9E, 0x02, 0xAA, 0xBB}, Cat({{0x9E}, Le(2, 4), {0xAA, 0xBB}})},
        {"implicit_pointer", Cat({{0xA0}, Le(0x77, 4), {0x7C}}),
         Cat({{0xF2}, Le(0x77, 8), Le(0xFFFFFFFC, 4), Le(0, 4)})},
        {"addrx", {0xA1, 0x02}, Cat({{0x03}, Le(0x2468, 8)})},
        {"GNU_addr_index", {0xFB, 0x00}, Cat({{0x03}, Le(0x1000, 8)})},
        {"constx", {0xA2, 0x02}, Cat({{0x0E}, Le(0x2468, 8)})},
        {"entry_value", {0xA3, 0x01, 0x54, 0x9F}, {0xF3, 0x90, 4, 0, 0x9F}},
        {"GNU_entry_value", {0xF3, 0x02, 0x75, 0x00}, Cat({{0xF3, 0x92, 5}, Le(0, 8), {0}})},
        {"const_type", {0xA4, 0x30, 0x04, 1, 2, 3, 4}, {0xF4, 2, 4, 0, 0, 4, 1, 2, 3, 4}},
        {"regval_type", {0xA5, 0x05, 0x30}, {0xF5, 5, 2, 4, 0, 0}},
        {"deref_type", {0xA6, 0x02, 0x30}, {0xF6, 2, 2, 4, 0, 0}},
        {"convert to an unknown type", {0xA8, 0x31}, {0xF7, 0, 0, 0, 0}},
        {"reinterpret to the generic type", {0xA9, 0x00}, {0xF9, 0, 0, 0, 0}},
        {"AARCH64 sign", {0xEA, 0x05}, {0xEA, 5}},
        {"stack operations alone",
         {0x12, 0x13, 0x14, 0x16, 0x17, 0x1C, 0x9C, 0xE0, 0xF0, 0xFD},
         {0x12, 0x13, 0x14, 0x16, 0x17, 0x1C, 0x9C, 0xE0, 0xF0, 0xFD}},
        // skip +2 over lit1 and lit2 lands on lit3: input offset 5, output offset 15.
        {"skip over two operations",
         {0x2F, 0x02, 0x00, 0x31, 0x32, 0x33},
         Cat({{0x2F}, Le(15, 4), {0x0C}, Le(1, 4), {0x0C}, Le(2, 4), {0x0C}, Le(3, 4)})},
        // bra -4 back to lit1 at input offset 0.
        {"bra backwards", {0x31, 0x28, 0xFC, 0xFF}, Cat({{0x0C}, Le(1, 4), {0x28}, Le(0, 4)})},
        {"skip to the end", {0x2F, 0x00, 0x00}, Cat({{0x2F}, Le(5, 4)})},
    };
    for (const auto &c : cases) {
        Bytes expected = c.out;
        expected.push_back(0);
        EXPECT_EQ(Convert(c.in), expected) << c.name;
        EXPECT_FALSE(LOAD_HadWarnings()) << c.name;
        Bytes stored = expected;
        EXPECT_GT(DWARF_LocationLength(stored.data(), stored.size()), 0) << c.name;
    }
}

TEST_F(LocConvertTest, FollowsTheUnitsSettings) {
    DwarfExprUnit &unit = DWARF_ExprUnit();
    unit.addressSize = 8;
    unit.refSize = 8;
    EXPECT_EQ(Convert(Cat({{0x03}, Le(0x500001234ull, 8), {0x9A}, Le(0x80, 8)})),
              Cat({{0x01, 0x08, 0x03}, Le(0x1234, 8), {0x99}, Le(0x80, 4), {0}}));
    unit.addressSize = 4;
    unit.bigEndian = true;
    EXPECT_EQ(Convert({0x0A, 0x12, 0x34, 0x98, 0x00, 0x10}),
              Cat({{0x0C}, Le(0x1234, 4), {0x99}, Le(0x110, 4), {0}}));
    unit.bigEndian = false;
    unit.frameBaseRegister = 300;
    EXPECT_EQ(Convert({0x91, 0x08}), Cat({{0x92, 0xFF}, Le(300, 2), Le(8, 8), {0}}));
    unit.ghs = true;
    unit.defaultFrameRegister = 14;
    EXPECT_EQ(Convert({0x92, 0x05, 0x08}), Cat({{0x92, 14}, Le(8, 8), {0}}));
}

TEST_F(LocConvertTest, RejectsWhatItCannotConvertWithAWarningAtTheOperation) {
    const struct {
        const char *name;
        Bytes in;
        std::uint32_t at; // input offset of the failing operation
        const char *warning;
    } cases[] = {
        {"unknown opcode", {0x31, 0xA7}, 1, "#load_wwronglocdescs"},
        {"entry value holding an unknown opcode", {0x31, 0xA3, 0x02, 0x31, 0xE5}, 4, "#load_wwronglocdescs"},
        {"branch outside the expression", {0x2F, 0x10, 0x00, 0x31}, 0, "#load_wwronglocdescs"},
        {"branch before the expression", {0x31, 0x2F, 0xF0, 0xFF}, 1, "#load_wwronglocdescs"},
        {"branch into an operand", {0x0A, 0x01, 0x02, 0x2F, 0xFB, 0xFF}, 3, "#load_wwronglocdescs"},
        {"truncated operand", {0x31, 0x0C, 0x01}, 1, "#load_wwronglocdescs"},
        {"implicit value longer than the expression", {0x9E, 0x05, 0x01}, 0, "#load_wwronglocdescs"},
        {"entry value longer than the expression", {0xA3, 0x05, 0x31}, 0, "#load_wwronglocdescs"},
        {"addrx outside .debug_addr", {0xA1, 0x03}, 0, "#load_wwronglocdescs"},
        {"LEB128 of eleven bytes", Cat({{0x10}, Bytes(10, 0x80), {0x01}}), 0, "#load_wwrongitems"},
        {"LEB128 that ends with the expression", {0x10, 0x80}, 0, "#load_wwrongitems"},
        {"piece size beyond 32 bits", {0x93, 0x80, 0x80, 0x80, 0x80, 0x10}, 0, "#load_wwrongitems"},
    };
    for (const auto &c : cases) {
        LOAD_ClearWarnings();
        bool ok = true;
        EXPECT_TRUE(Convert(c.in, &ok).empty()) << c.name;
        EXPECT_FALSE(ok) << c.name;
        EXPECT_TRUE(LOAD_HadWarnings()) << c.name;
        EXPECT_EQ(LOAD_MessageParam(1), std::to_string(0x1000 + 0x40 + c.at)) << c.name;
    }
}

TEST_F(LocConvertTest, BoundsNestingAndBranchCount) {
    // Entry values nested within the bound convert; one more level is refused.
    auto nest = [](int depth) {
        Bytes e = {0x54};
        for (int i = 0; i < depth; ++i)
            e = Cat({{0xA3, static_cast<std::uint8_t>(e.size())}, e});
        return e;
    };
    bool ok = false;
    const Bytes deepest = Convert(nest(DWLOC_NESTING_LIMIT - 1), &ok);
    EXPECT_TRUE(ok);
    Bytes stored = deepest;
    EXPECT_GT(DWARF_LocationLength(stored.data(), stored.size()), 0);
    Convert(nest(DWLOC_NESTING_LIMIT), &ok);
    EXPECT_FALSE(ok);

    Bytes branches;
    for (int i = 0; i < DWARF_EXPR_BRANCH_LIMIT; ++i)
        branches.insert(branches.end(), {0x2F, 0x00, 0x00});
    Convert(branches, &ok);
    EXPECT_TRUE(ok);
    branches.insert(branches.end(), {0x2F, 0x00, 0x00});
    Convert(branches, &ok);
    EXPECT_FALSE(ok);

    // The stored form of 14000 addr and drop pairs would be longer than the limit.
    Bytes many;
    for (int i = 0; i < 14000; ++i)
        many.insert(many.end(), {0x03, 1, 2, 3, 4, 0x13});
    Convert(many, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(LocConvertTest, TheStoredFormComputesWhatTheExpressionMeans) {
    // if (lit0) 7 else 9, as a value: bra over the else branch.
    // 0: lit0, 1: bra +6, 4: lit9, 5: stack_value, 6: skip +2, 9: lit7, 10: stack_value, 11: end
    Bytes stored = Convert({0x30, 0x28, 0x05, 0x00, 0x39, 0x9F, 0x2F, 0x02, 0x00, 0x37, 0x9F});
    std::uint8_t value[4] = {};
    EXPECT_EQ(DWARF_EvaluateLocation(stored.data(), DWLOC_MODE_READ, nullptr, value, 0, 4, 0, 0, nullptr,
                                     nullptr, nullptr),
              1);
    EXPECT_EQ(value[0], 9);
    EXPECT_EQ(Print(stored), "constu(0x0), bra(21), constu(0x9), stack_value, skip(27), 21: constu(0x7), "
                             "stack_value");
}

TEST_F(LocConvertTest, DecodesTheCommonShapesDirectly) {
    DWARF_ExprUnit().frameBaseRegister = 11;
    const struct {
        const char *name;
        Bytes in;
        bool member;
        std::uint16_t kind;
        std::uint32_t value;
        std::uint64_t reg;
        std::int32_t vbase;
    } cases[] = {
        {"fbreg -20", {0x91, 0x6C}, false, 0x20, static_cast<std::uint32_t>(-20), 11, 0},
        {"fbreg with a constant and plus", Cat({{0x91, 0x78, 0x0D}, Le(4, 4), {0x22}}), false, 0x20,
         static_cast<std::uint32_t>(-4), 11, 0},
        {"addr 0", Cat({{0x03}, Le(0, 4)}), false, 0x5040, 0, 0, 0},
        {"addr", Cat({{0x03}, Le(0x4000, 4)}), false, 0x1040, 0x4000, 0, 0},
        {"addr and a literal", Cat({{0x03}, Le(0x4000, 4), {0x34, 0x22}}), false, 0x1040, 0x4004, 0, 0},
        {"addrx", {0xA1, 0x02}, false, 0x1040, 0x2468, 0, 0},
        {"constx", {0xA2, 0x00}, false, 0x40, 0x1000, 0, 0},
        {"regx 40", {0x90, 0x28}, false, 0x10, 0, 87, 0},
        {"reg7", {0x57}, false, 0x10, 0, 7, 0},
        {"reg7 and plus_uconst", {0x57, 0x23, 0x0C}, false, 0x20, 12, 7, 0},
        {"breg1 8", {0x71, 0x08}, false, 0x20, 8, 1, 0},
        {"breg1 8 and a literal subtracted", {0x71, 0x08, 0x32, 0x1C}, false, 0x20, 6, 1, 0},
        {"plus_uconst 8", {0x23, 0x08}, true, 0x40, 8, 0, 0},
        {"constu", {0x10, 0x0C}, true, 0x40, 12, 0, 0},
        {"const and plus_uconst", {0x08, 0x04, 0x23, 0x04}, true, 0x40, 8, 0, 0},
        {"virtual base", {0x12, 0x06, 0x10, 0x18, 0x1C, 0x06, 0x22}, true, 0xC40, 0, 0, -24},
        {"virtual base through the object", {0x97, 0x06, 0x38, 0x22, 0x06, 0x22}, true, 0xC40, 0, 0, 8},
        {"piece alone", {0x93, 0x04}, false, 0, 0xFD000000u, 0, 0},
        {"nop", {0x96}, false, 0, 0, 0, 0},
        {"breg1 8 deref in a member", {0x71, 0x08, 0x06}, true, 0x420, 8, 1, 0},
        {"deref_size in a member", {0x71, 0x08, 0x94, 0x04}, true, 0x420, 8, 1, 0},
    };
    for (const auto &c : cases) {
        DwarfLocation r{};
        const std::uint8_t *after = DWARF_DecodeLocation(c.in.data(), c.in.data() + c.in.size(),
                                                         ELF_SLOT_DEBUG_INFO, 0x40, c.member, &r);
        EXPECT_EQ(after, c.in.data() + c.in.size()) << c.name;
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.value, c.value) << c.name;
        EXPECT_EQ(r.reg, c.reg) << c.name;
        EXPECT_EQ(r.vbaseOffset, c.vbase) << c.name;
    }
    EXPECT_FALSE(LOAD_HadWarnings());
}

TEST_F(LocConvertTest, HandsOtherExpressionsToTheConverter) {
    const struct {
        const char *name;
        Bytes in;
        bool member;
        const char *printed;
    } cases[] = {
        {"deref outside a member", {0x71, 0x08, 0x06}, false, "breg(R1+0x8), deref"},
        {"constant value", {0x30, 0x9F}, false, "constu(0x0), stack_value"},
        {"pieces", {0x55, 0x93, 0x04, 0x56, 0x93, 0x04}, false, "reg(R5), piece(4), reg(R6), piece(4)"},
        {"piece then more", {0x93, 0x04, 0x56, 0x93, 0x04}, false, "piece(4), reg(R6), piece(4)"},
        {"virtual base shape outside a member",
         {0x12, 0x06, 0x10, 0x18, 0x1C, 0x06, 0x22},
         false,
         "dup, deref, constu(0x18), minus, deref, plus"},
        {"entry value", {0xA3, 0x01, 0x54, 0x9F}, false, "entry_value(reg(R4)), stack_value"},
    };
    struct Names : IDwarfLocationTarget {
        bool BigEndian() override { return false; }
        int ReadMemory(const ParAddress &, std::uint32_t, int, int, std::uint8_t *) override { return 2; }
        int WriteMemory(const ParAddress &, std::uint32_t, const std::uint8_t *) override { return 2; }
        int ReadRegister(const RegisterBlock *, std::uint32_t, std::uint32_t, std::uint32_t, bool,
                         std::uint8_t *) override {
            return 37;
        }
        int WriteRegister(std::uint32_t, std::uint32_t, std::uint32_t, bool, const std::uint8_t *,
                          int) override {
            return 37;
        }
        int CallerRegisters(const RegisterBlock &, RegisterBlock *) override { return -1; }
        int ReadProcedureValue(const RegisterBlock *, std::uint32_t, std::uint64_t *) override { return -1; }
        int WriteProcedureValue(const RegisterBlock *, std::uint32_t, std::uint64_t) override { return -1; }
        std::string RegisterName(std::uint32_t reg) override { return "R" + std::to_string(reg); }
    } names;
    DWARF_SetLocationTarget(&names);
    for (const auto &c : cases) {
        DwarfLocation r{};
        const std::uint8_t *after = DWARF_DecodeLocation(c.in.data(), c.in.data() + c.in.size(),
                                                         ELF_SLOT_DEBUG_INFO, 0x40, c.member, &r);
        EXPECT_EQ(after, c.in.data() + c.in.size()) << c.name;
        EXPECT_EQ(r.kind, 0x10) << c.name;
        ASSERT_EQ(r.value, DWARF_LOC_PROGRAM) << c.name;
        auto *program = reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(r.reg));
        EXPECT_EQ(SYM_ContextOfRecord(program), context_) << c.name;
        Bytes stored(program, program + DWARF_LocationLength(program, DWARF_EXPR_OUTPUT_LIMIT));
        EXPECT_EQ(Print(stored), c.printed) << c.name;
    }
    DWARF_SetLocationTarget(nullptr);

    // Operands that cannot be read warn at the operation and give no location.
    const Bytes bad[] = {Cat({{0x91}, Bytes(10, 0xFF), {0x01}}), {0xA1, 0x09}, {0x53, 0xE5}};
    for (const Bytes &in : bad) {
        LOAD_ClearWarnings();
        DwarfLocation r{};
        EXPECT_EQ(
            DWARF_DecodeLocation(in.data(), in.data() + in.size(), ELF_SLOT_DEBUG_INFO, 0x40, false, &r),
            nullptr);
        EXPECT_TRUE(LOAD_HadWarnings());
        EXPECT_EQ(r.kind, 0);
    }
}

} // namespace
