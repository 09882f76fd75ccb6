// The evaluator of stored location expressions against a fake target: memory as a byte map,
// registers in a real register context, caller frames and DWARF procedures of the fake's own.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "emu/registerblock.h"
#include "sym/db/locexpr.h"
#include "sym/db/tests/symdbtest.h"
#include "win/output/sink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Le(Bytes &b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
Bytes Op(std::uint8_t op) {
    return {op};
}
Bytes Addr(std::uint64_t a) {
    Bytes b{DWLOC_ADDR};
    Le(b, a, 8);
    return b;
}
Bytes C4u(std::uint32_t v) {
    Bytes b{DWLOC_CONST4U};
    Le(b, v, 4);
    return b;
}
Bytes C4s(std::int32_t v) {
    Bytes b{DWLOC_CONST4S};
    Le(b, static_cast<std::uint32_t>(v), 4);
    return b;
}
Bytes C8u(std::uint64_t v) {
    Bytes b{DWLOC_CONST8U};
    Le(b, v, 8);
    return b;
}
Bytes Reg(std::uint32_t r) {
    Bytes b{DWLOC_REGX};
    if (r < 255)
        b.push_back(static_cast<std::uint8_t>(r));
    else {
        b.push_back(0xFF);
        Le(b, r, 2);
    }
    return b;
}
Bytes Breg(std::uint8_t r, std::int64_t offset) {
    Bytes b{DWLOC_BREGX, r};
    Le(b, static_cast<std::uint64_t>(offset), 8);
    return b;
}
Bytes With4(std::uint8_t op, std::uint32_t v) {
    Bytes b{op};
    Le(b, v, 4);
    return b;
}
Bytes Piece(std::uint32_t n) {
    return With4(DWLOC_PIECE, n);
}
Bytes BitPiece(std::uint32_t size, std::uint32_t offset) {
    Bytes b = With4(DWLOC_BIT_PIECE, size);
    Le(b, offset, 4);
    return b;
}
Bytes Implicit(const Bytes &data) {
    Bytes b = With4(DWLOC_IMPLICIT_VALUE, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
Bytes ConstType(std::uint8_t kind, std::uint8_t size, const Bytes &data) {
    Bytes b{DWLOC_CONST_TYPE, kind, size, 0, 0, static_cast<std::uint8_t>(data.size())};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
Bytes Entry(const Bytes &nested) {
    Bytes b{DWLOC_ENTRY_VALUE};
    b.insert(b.end(), nested.begin(), nested.end());
    return b;
}
// The operations in order and the zero byte.
Bytes Expr(std::initializer_list<Bytes> ops) {
    Bytes b;
    for (const Bytes &op : ops)
        b.insert(b.end(), op.begin(), op.end());
    b.push_back(0);
    return b;
}

constexpr std::uint8_t kDup = 0x12, kDrop = 0x13, kPlus = 0x22, kDiv = 0x1B, kShr = 0x25, kShra = 0x26,
                       kLt = 0x2D;

class FakeTarget : public IDwarfLocationTarget {
public:
    bool bigEndian = false;
    std::map<std::uint32_t, std::uint8_t> memory;
    std::map<std::uint32_t, std::uint8_t> written;
    std::vector<std::pair<std::uint32_t, Bytes>> registerWrites;
    std::map<std::uint32_t, std::uint64_t> procedures;
    std::uint32_t callerR4 = 0;
    int memoryReads = 0;

    bool BigEndian() override { return bigEndian; }
    int ReadMemory(const ParAddress &address, std::uint32_t length, int, int, std::uint8_t *buffer) override {
        ++memoryReads;
        for (std::uint32_t i = 0; i < length; ++i) {
            const auto it = memory.find(static_cast<std::uint32_t>(address.address + i));
            if (it == memory.end())
                return 2;
            buffer[i] = it->second;
        }
        return 1;
    }
    int WriteMemory(const ParAddress &address, std::uint32_t length, const std::uint8_t *buffer) override {
        for (std::uint32_t i = 0; i < length; ++i)
            written[static_cast<std::uint32_t>(address.address + i)] = buffer[i];
        return 1;
    }
    int ReadRegister(const RegisterBlock *registers, std::uint32_t reg, std::uint32_t byteOffset,
                     std::uint32_t length, bool wordAccess, std::uint8_t *buffer) override {
        return DWARF_ReadRegisterBytes(registers, reg, byteOffset, length, wordAccess, buffer);
    }
    int WriteRegister(std::uint32_t reg, std::uint32_t, std::uint32_t length, bool, const std::uint8_t *data,
                      int) override {
        registerWrites.emplace_back(reg, Bytes(data, data + length));
        return 1;
    }
    int CallerRegisters(const RegisterBlock &, RegisterBlock *caller) override {
        caller->values.regs[4] = callerR4;
        return 1;
    }
    int ReadProcedureValue(const RegisterBlock *, std::uint32_t offset, std::uint64_t *value) override {
        const auto it = procedures.find(offset);
        if (it == procedures.end())
            return -1;
        *value = it->second;
        return 1;
    }
    int WriteProcedureValue(const RegisterBlock *, std::uint32_t offset, std::uint64_t value) override {
        procedures[offset] = value;
        return 1;
    }
    std::string RegisterName(std::uint32_t reg) override { return "R" + std::to_string(reg); }
};

class LocExprTest : public SymDbTest {
protected:
    void SetUp() override {
        SymDbTest::SetUp();
        DWARF_SetLocationTarget(&target_);
        EMU_RegisterBlockInit(regs_);
        regs_.values.valid = 1;
        regs_.values.readStatus = 1;
        for (int r = 0; r < REG_WORD_COUNT; ++r) {
            regs_.values.regs[r] = 0x1000u + static_cast<std::uint32_t>(r) * 0x10u;
            regs_.status.regs[r] = 0xFFFFFFFFu;
        }
        regs_.values.regs[REG_CFA] = 0x8000;
        for (std::uint32_t a = 0x2000; a < 0x2010; ++a)
            target_.memory[a] = static_cast<std::uint8_t>(a);
    }
    void TearDown() override {
        DWARF_SetLocationTarget(nullptr);
        SymDbTest::TearDown();
    }
    struct Outcome {
        int result;
        Bytes bytes;
        std::uint32_t covered;
        int usage;
        ParAddress address;
    };
    Outcome Run(Bytes expr, int mode, std::uint32_t offset = 0, std::uint32_t length = 4, Bytes input = {}) {
        Outcome o{};
        o.bytes = input.empty() ? Bytes(length, 0xEE) : input;
        o.result = DWARF_EvaluateLocation(expr.data(), mode, &regs_, o.bytes.data(), offset, length, 0, 0,
                                          &o.covered, &o.usage, &o.address);
        return o;
    }
    std::string Print(Bytes expr, int *result = nullptr) {
        char buffer[4096] = {};
        WIN_SetOutputToString(buffer, sizeof buffer);
        WIN_Sink().cursorColumn = 0;
        const int r = DWARF_EvaluateLocation(expr.data(), DWLOC_MODE_PRINT, nullptr, nullptr, 0, 0, 0, 0,
                                             nullptr, nullptr, nullptr);
        if (result)
            *result = r;
        return std::string(buffer, static_cast<std::size_t>(WIN_Sink().cursorColumn));
    }

    FakeTarget target_;
    RegisterBlock regs_;
};

// The value of the expression in read mode as a little-endian number of `length` bytes; the result
// code when it is not 1.
struct ReadCase {
    const char *name;
    Bytes expr;
    int mode;
    std::uint32_t offset, length;
    int result;
    std::uint64_t value; // read or value mode: the bytes as a little-endian number
};

TEST_F(LocExprTest, EvaluatesTheTableOfShapes) {
    const int R = DWLOC_MODE_READ, V = DWLOC_MODE_VALUE, W = DWLOC_MODE_WRITE, A = DWLOC_MODE_ADDRESS,
              C = DWLOC_MODE_CHECK;
    const ReadCase cases[] = {
        {"empty read", Expr({}), R, 0, 4, 0, 0},
        {"empty value", Expr({}), V, 0, 4, 0, 0},
        {"empty address", Expr({}), A, 0, 4, 0, 0},
        {"empty check", Expr({}), C, 0, 4, 0, 0},
        {"addr read at offset", Expr({Addr(0x2000)}), R, 4, 4, 1, 0x07060504},
        {"addr value", Expr({Addr(0x2000)}), V, 0, 4, 1, 0x2000},
        {"addr high half dropped", Expr({Addr(0x500000000ull | 0x2000)}), V, 0, 4, 1, 0x2000},
        {"regx read", Expr({Reg(5)}), R, 0, 4, 1, 0x1050},
        {"regx address", Expr({Reg(5)}), A, 0, 4, 0, 0},
        {"breg deref", Expr({Breg(1, 0x2008 - 0x1010), Op(DWLOC_DEREF)}), V, 0, 4, 1, 0x0B0A0908},
        {"optimised away", Expr({Op(DWLOC_OPTIMISED_AWAY)}), R, 0, 4, 0, 0},
        {"stack value read", Expr({C4u(40), C4u(2), Op(kPlus), Op(DWLOC_STACK_VALUE)}), R, 0, 4, 1, 42},
        {"stack value write", Expr({C4u(40), Op(DWLOC_STACK_VALUE)}), W, 0, 4, 0, 0},
        {"stack value address", Expr({C4u(40), Op(DWLOC_STACK_VALUE)}), A, 0, 4, 0, 0},
        {"cfa plus 16", Expr({Op(DWLOC_CALL_FRAME_CFA), C4u(16), Op(kPlus)}), V, 0, 4, 1, 0x8010},
        {"const8u cut to 32 bits", Expr({C8u(0x100000001ull), Op(DWLOC_STACK_VALUE)}), V, 0, 4, 1, 1},
        {"const4s zero-extended at size 4", Expr({C4s(-1), Op(DWLOC_STACK_VALUE)}), R, 0, 8, 1,
         0xFFFFFFFFull},
        {"division by zero", Expr({C4u(1), C4u(0), Op(kDiv), Op(DWLOC_STACK_VALUE)}), R, 0, 4, 0, 0},
        {"signed division of 32-bit entries", Expr({C4s(-8), C4u(2), Op(kDiv), Op(DWLOC_STACK_VALUE)}), R, 0,
         4, 1, 0xFFFFFFFCu},
        {"shr zero-extends", Expr({C4s(-8), C4u(1), Op(kShr), Op(DWLOC_STACK_VALUE)}), R, 0, 4, 1,
         0x7FFFFFFCu},
        {"shra sign-extends", Expr({C4s(-8), C4u(1), Op(kShra), Op(DWLOC_STACK_VALUE)}), R, 0, 4, 1,
         0xFFFFFFFCu},
        {"lt compares signed", Expr({C4s(-1), C4u(1), Op(kLt), Op(DWLOC_STACK_VALUE)}), R, 0, 4, 1, 1},
        {"drop on empty stack", Expr({Op(kDrop)}), R, 0, 4, -1, 0},
        {"unknown opcode", Expr({Op(0x30)}), R, 0, 4, -1, 0},
        {"unknown opcode in check", Expr({Op(0x30)}), C, 0, 4, -1, 0},
        {"implicit value read", Expr({Implicit({1, 2, 3, 4, 5, 6})}), R, 2, 4, 1, 0x06050403},
        {"implicit value outside", Expr({Implicit({1, 2})}), R, 2, 4, 0, 0},
        {"implicit value address", Expr({Implicit({1, 2})}), A, 0, 4, 0, 0},
        {"typed constant divides signed",
         Expr({ConstType(2, 4, {0xFE, 0xFF, 0xFF, 0xFF}), C4u(2), Op(kDiv), Op(DWLOC_STACK_VALUE)}), R, 0, 4,
         1, 0xFFFFFFFFu},
        {"convert sign-extends to its size",
         Expr({ConstType(3, 1, {0xFF}), Bytes{DWLOC_CONVERT, 2, 1, 0, 0}, Op(DWLOC_STACK_VALUE)}), R, 0, 8, 1,
         0xFFFFFFFFFFFFFFFFull},
        {"deref_type reads its size", Expr({Addr(0x2004), Bytes{DWLOC_DEREF_TYPE, 2, 3, 2, 0, 0}}), R, 0, 2,
         1, 0x0504},
        {"regval_type", Expr({Bytes{DWLOC_REGVAL_TYPE, 7, 3, 4, 0, 0}}), R, 0, 4, 1, 0x1070},
        {"deref of unreadable memory", Expr({Addr(0x9000), Op(DWLOC_DEREF)}), V, 0, 4, 2, 0},
        {"read of unreadable memory", Expr({Addr(0x9000)}), R, 0, 4, 2, 0},
        {"check touches nothing", Expr({Addr(0x9000), Op(DWLOC_DEREF), Op(DWLOC_DEREF)}), C, 0, 4, 1, 0},
        {"operations that do nothing keep the kind",
         Expr({Reg(3), Op(DWLOC_UNINIT), Op(DWLOC_ADDRESS_CLASS)}), R, 0, 4, 1, 0x1030},
        {"register window", Expr({Reg(3)}), R, 1, 2, 1, 0x0010},
        {"bit pieces of values",
         Expr({C4u(0xAB), Op(DWLOC_STACK_VALUE), BitPiece(4, 4), C4u(0x3), Op(DWLOC_STACK_VALUE),
               BitPiece(4, 0)}),
         R, 0, 2, 1, 0x3A},
        {"bit piece in address mode", Expr({C4u(1), Op(DWLOC_STACK_VALUE), BitPiece(1, 0)}), A, 0, 4, 0, 0},
        {"header with address size 8",
         Expr({Bytes{DWLOC_HEADER, 8}, C8u(0x1122334455667788ull), Op(DWLOC_STACK_VALUE)}), R, 0, 8, 1,
         0x1122334455667788ull},
        {"bad header", Expr({Bytes{DWLOC_HEADER, 0}, C4u(1)}), R, 0, 4, -1, 0},
    };
    for (const ReadCase &c : cases) {
        target_.registerWrites.clear();
        const Outcome o = Run(c.expr, c.mode, c.offset, c.length);
        EXPECT_EQ(o.result, c.result) << c.name;
        if (o.result == 1 && (c.mode & (R | V))) {
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < std::min<std::size_t>(o.bytes.size(), 8); ++i)
                value |= std::uint64_t(o.bytes[i]) << (8 * i);
            EXPECT_EQ(value, c.value) << c.name;
        }
        EXPECT_TRUE(target_.registerWrites.empty()) << c.name;
    }
}

TEST_F(LocExprTest, AddressModeGivesTheAddressRecordWithTheFramesClass) {
    regs_.values.regs[REG_DATA_ACCESS] = 0x21100000u;
    const Outcome o = Run(Expr({Breg(27, -8)}), DWLOC_MODE_ADDRESS);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.address.address, 0x11B0u - 8);
    EXPECT_EQ(o.address.access, 0x21100000u);
}

TEST_F(LocExprTest, WritesGoToTheLocationAndNowhereElse) {
    Outcome o = Run(Expr({Reg(4)}), DWLOC_MODE_WRITE, 0, 4, {1, 2, 3, 4});
    EXPECT_EQ(o.result, 1);
    ASSERT_EQ(target_.registerWrites.size(), 1u);
    EXPECT_EQ(target_.registerWrites[0].first, 4u);
    EXPECT_EQ(target_.registerWrites[0].second, (Bytes{1, 2, 3, 4}));

    // A bit piece of a register: the other bits of the register stay.
    target_.registerWrites.clear();
    o = Run(Expr({Reg(4), BitPiece(4, 8)}), DWLOC_MODE_WRITE, 0, 1, {0x0A});
    EXPECT_EQ(o.result, 1);
    ASSERT_EQ(target_.registerWrites.size(), 1u);
    EXPECT_EQ(target_.registerWrites[0].second, (Bytes{0x40, 0x1A, 0, 0}));

    o = Run(Expr({Addr(0x3000)}), DWLOC_MODE_WRITE, 2, 2, {9, 8});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(target_.written, (std::map<std::uint32_t, std::uint8_t>{{0x3002, 9}, {0x3003, 8}}));
}

TEST_F(LocExprTest, PiecesServeOnlyTheWindow) {
    // A register piece, then a memory piece: a window on the second takes only memory.
    const Bytes split = Expr({Reg(2), Piece(4), Addr(0x2000), Piece(4)});
    Outcome o = Run(split, DWLOC_MODE_READ, 4, 4);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes, (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(o.covered, 4u);
    EXPECT_EQ(o.usage, DWLOC_USED_MEMORY | DWLOC_USED_REGISTER);

    o = Run(split, DWLOC_MODE_READ, 0, 8);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes, (Bytes{0x20, 0x10, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(o.covered, 8u);

    // A gap at the window's start gives nothing; one after it leaves the rest uncovered.
    const Bytes gap = Expr({Piece(4), C4u(7), Op(DWLOC_STACK_VALUE), Piece(4)});
    EXPECT_EQ(Run(gap, DWLOC_MODE_READ, 0, 4).result, 0);
    o = Run(gap, DWLOC_MODE_READ, 4, 4);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes, (Bytes{7, 0, 0, 0}));

    const Bytes tail = Expr({C4u(7), Op(DWLOC_STACK_VALUE), Piece(4), Piece(4)});
    o = Run(tail, DWLOC_MODE_READ, 0, 8);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.covered, 4u);

    // Pieces have no single address; writing a value piece is refused.
    EXPECT_EQ(Run(split, DWLOC_MODE_ADDRESS).result, 0);
    EXPECT_EQ(Run(tail, DWLOC_MODE_WRITE, 0, 4).result, 0);
    EXPECT_EQ(Run(split, DWLOC_MODE_CHECK, 0, 8).result, 1);

    // Two entries on the stack at a piece is no location.
    EXPECT_EQ(Run(Expr({C4u(1), C4u(2), Piece(4)}), DWLOC_MODE_READ).result, 0);
}

TEST_F(LocExprTest, PiecesAreWrittenWhereTheyLie) {
    const Outcome o =
        Run(Expr({Reg(2), Piece(2), Addr(0x3000), Piece(2)}), DWLOC_MODE_WRITE, 0, 4, {1, 2, 3, 4});
    EXPECT_EQ(o.result, 1);
    ASSERT_EQ(target_.registerWrites.size(), 1u);
    EXPECT_EQ(target_.registerWrites[0].second, (Bytes{1, 2}));
    EXPECT_EQ(target_.written, (std::map<std::uint32_t, std::uint8_t>{{0x3000, 3}, {0x3001, 4}}));
}

TEST_F(LocExprTest, TheStackHoldsExactly256Entries) {
    Bytes full;
    for (int i = 0; i < 256; ++i) {
        const Bytes c = C4u(static_cast<std::uint32_t>(i));
        full.insert(full.end(), c.begin(), c.end());
    }
    Bytes fits = full;
    for (int i = 0; i < 255; ++i)
        fits.push_back(kDrop);
    fits.push_back(DWLOC_STACK_VALUE);
    fits.push_back(0);
    const Outcome o = Run(fits, DWLOC_MODE_READ);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes, (Bytes{0, 0, 0, 0}));

    for (const std::uint8_t extra : Bytes{DWLOC_CONST4U, kDup, 0x14, DWLOC_PICK}) {
        Bytes over = full;
        over.push_back(extra);
        if (extra == DWLOC_CONST4U)
            Le(over, 5, 4);
        if (extra == DWLOC_PICK)
            over.push_back(0);
        over.push_back(DWLOC_STACK_VALUE);
        over.push_back(0);
        EXPECT_EQ(Run(over, DWLOC_MODE_READ).result, -1) << int(extra);
        EXPECT_EQ(Run(over, DWLOC_MODE_CHECK).result, -1) << int(extra);
    }
}

TEST_F(LocExprTest, BranchesAreCountedAndMustLandOnAnOperation) {
    // 0: const4u 1, 5: bra(5) jumps to itself with the top entry popped: const4u 3 keeps it going.
    const Bytes loop = Expr({C4u(1), With4(DWLOC_SKIP, 0)});
    EXPECT_EQ(Run(loop, DWLOC_MODE_READ).result, -1) << "the loop fills the stack first";
    const Bytes spin = Expr({With4(DWLOC_SKIP, 0)});
    EXPECT_EQ(Run(spin, DWLOC_MODE_READ).result, 0);
    const Bytes braSpin = Expr({C4u(1), Op(kDup), With4(DWLOC_BRA, 5)});
    EXPECT_EQ(Run(braSpin, DWLOC_MODE_READ).result, 0);

    // 0: const4u 0, 5: bra(20), 10: const4u 9, 15: skip(26), 20: const4u 8, 25: stack_value, 26: end.
    const Bytes choose = Expr({C4u(0), With4(DWLOC_BRA, 21), C4u(9), Op(DWLOC_STACK_VALUE),
                               With4(DWLOC_SKIP, 27), C4u(8), Op(DWLOC_STACK_VALUE)});
    Outcome o = Run(choose, DWLOC_MODE_READ);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes[0], 9);

    for (const std::uint32_t bad : {1000u, 3u, 28u}) {
        const Bytes outside = Expr({C4u(1), With4(DWLOC_BRA, bad), C4u(2), Op(DWLOC_STACK_VALUE)});
        EXPECT_EQ(Run(outside, DWLOC_MODE_READ).result, -1) << bad;
        EXPECT_EQ(Run(outside, DWLOC_MODE_CHECK).result, -1) << bad;
        EXPECT_EQ(DWARF_LocationLength(outside.data(), outside.size()), -1) << bad;
    }
    EXPECT_EQ(target_.memoryReads, 0);
}

TEST_F(LocExprTest, EntryValuesReadTheCallersFrame) {
    target_.callerR4 = 0x55;
    const Bytes e = Expr({Entry(Expr({Reg(4)})), Op(DWLOC_STACK_VALUE)});
    Outcome o = Run(e, DWLOC_MODE_READ);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes, (Bytes{0x55, 0, 0, 0}));
    EXPECT_EQ(o.usage, DWLOC_USED_ENTRY_VALUE | DWLOC_USED_REGISTER);

    // A write of the object never writes the caller's register that the entry value came from.
    o = Run(Expr({Entry(Expr({Reg(4)})), C4u(0x100), Op(kPlus)}), DWLOC_MODE_WRITE, 0, 4, {1, 2, 3, 4});
    EXPECT_EQ(o.result, 1);
    EXPECT_TRUE(target_.registerWrites.empty());
    EXPECT_EQ(target_.written.count(0x155), 1u);

    // An entry value inside an entry value would need the caller's caller: refused.
    const Bytes twice = Expr({Entry(Expr({Entry(Expr({Reg(4)}))})), Op(DWLOC_STACK_VALUE)});
    EXPECT_EQ(Run(twice, DWLOC_MODE_READ).result, -1);
    EXPECT_EQ(Run(Expr({Entry(Expr({Op(kDrop)}))}), DWLOC_MODE_READ).result, -1);
    EXPECT_EQ(Run(e, DWLOC_MODE_READ | DWLOC_MODE_CALLER).result, -1);
}

TEST_F(LocExprTest, EntryValuesNestOnlyToTheLimit) {
    auto nest = [](int depth) {
        Bytes e = Expr({Reg(4)});
        for (int i = 0; i < depth; ++i)
            e = Expr({Entry(e)});
        return e;
    };
    const Bytes deep = nest(DWLOC_NESTING_LIMIT - 1);
    EXPECT_GT(DWARF_LocationLength(deep.data(), deep.size()), 0);
    const Bytes tooDeep = nest(DWLOC_NESTING_LIMIT);
    EXPECT_EQ(DWARF_LocationLength(tooDeep.data(), tooDeep.size()), -1);
    Bytes copy = tooDeep;
    EXPECT_EQ(Run(copy, DWLOC_MODE_CHECK).result, -1);
    int result = 0;
    Print(tooDeep, &result);
    EXPECT_EQ(result, -1);
}

TEST_F(LocExprTest, RegistersThatAreNotValidAreUnavailable) {
    regs_.status.regs[6] = 0xFFFF0000u;
    EXPECT_EQ(Run(Expr({Reg(6)}), DWLOC_MODE_READ).result, 37);
    EXPECT_EQ(Run(Expr({Breg(6, 4)}), DWLOC_MODE_VALUE).result, 37);
    EXPECT_EQ(Run(Expr({Reg(6)}), DWLOC_MODE_CHECK).result, 1);
    regs_.values.valid = 0;
    regs_.values.readStatus = 8;
    EXPECT_EQ(Run(Expr({Reg(5)}), DWLOC_MODE_READ).result, 8);
    EXPECT_EQ(Run(Expr({Reg(300)}), DWLOC_MODE_CHECK).result, 1);
}

TEST_F(LocExprTest, DwarfProceduresAreReadAndAssigned) {
    target_.procedures[0x40] = 0x11223344;
    Outcome o = Run(Expr({With4(DWLOC_CALL4, 0x40)}), DWLOC_MODE_READ);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.bytes, (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(Run(Expr({With4(DWLOC_CALL4, 0x44)}), DWLOC_MODE_READ).result, -1);
    EXPECT_EQ(Run(Expr({With4(DWLOC_CALL4, 0x40)}), DWLOC_MODE_ADDRESS).result, 0);

    o = Run(Expr({With4(DWLOC_CALL4, 0x50), Piece(2), With4(DWLOC_CALL4, 0x60), Piece(2)}), DWLOC_MODE_WRITE,
            0, 4, {1, 2, 3, 4});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(target_.procedures[0x50], 0x0201u);
    EXPECT_EQ(target_.procedures[0x60], 0x0403u);
    EXPECT_EQ(Run(Expr({With4(DWLOC_CALL4, 0x50), Piece(2), C4u(1)}), DWLOC_MODE_WRITE).result, 0);
}

TEST_F(LocExprTest, BigEndianTargetsGetTheirByteOrder) {
    target_.bigEndian = true;
    Outcome o = Run(Expr({C4u(0x11223344), Op(DWLOC_STACK_VALUE)}), DWLOC_MODE_READ);
    EXPECT_EQ(o.bytes, (Bytes{0x11, 0x22, 0x33, 0x44}));
    o = Run(Expr({Reg(5)}), DWLOC_MODE_READ, 2, 2);
    EXPECT_EQ(o.bytes, (Bytes{0x10, 0x50})) << "the register's last two bytes in big-endian order";
    o = Run(Expr({Addr(0x2000), Op(DWLOC_DEREF)}), DWLOC_MODE_VALUE);
    EXPECT_EQ(o.bytes, (Bytes{0x00, 0x01, 0x02, 0x03}));
}

TEST_F(LocExprTest, PrintsTheOperations) {
    const struct {
        Bytes expr;
        const char *text;
        int result;
    } cases[] = {
        {Expr({Breg(3, -8)}), "breg(R3-0x8)", 0},
        {Expr({Addr(0x1234), Op(DWLOC_DEREF), C4u(16), Op(kPlus)}),
         "addr(0x00001234), deref, constu(0x10), plus", 0},
        {Expr({Bytes{DWLOC_HEADER, 8}, Addr(0x1234)}), "addr(0x0000000000001234)", 0},
        {Expr({C4s(-2), C8u(0x100000000ull),
               Bytes{DWLOC_CONST8S, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
         "consts(-0x2), constu(0x100000000), consts(-0x1)", 0},
        {Expr({Reg(5), Piece(4), Implicit({0xAB, 1}), Piece(2), BitPiece(3, 1)}),
         "reg(R5), piece(4), implicit_value(AB 01), piece(2), bit_piece(3,1)", 0},
        {Expr({Entry(Expr({Reg(4)})), Op(DWLOC_STACK_VALUE)}), "entry_value(reg(R4)), stack_value", 0},
        {Expr({Op(DWLOC_CALL_FRAME_CFA), With4(DWLOC_CALL4, 0x2A), Op(DWLOC_OPTIMISED_AWAY)}),
         "call_frame_cfa(), call(0x2A), optaway", 0},
        {Expr({Bytes{DWLOC_CONVERT, 2, 4, 0, 0}, Bytes{DWLOC_REINTERPRET, 0, 0, 0, 0},
               Bytes{DWLOC_CONVERT, 2, 3, 0, 0}}),
         "convert(int), reinterpret(?), convert(?)", 0},
        {Expr({C4u(1), Op(0x30)}), "constu(0x1), unknown(30)", -1},
        // 0: const4u 1, 5: bra(15), 10: const4u 2, 15: stack_value.
        {Expr({C4u(1), With4(DWLOC_BRA, 15), C4u(2), Op(DWLOC_STACK_VALUE)}),
         "constu(0x1), bra(15), constu(0x2), 15: stack_value", 0},
    };
    for (const auto &c : cases) {
        int result = 99;
        EXPECT_EQ(Print(c.expr, &result), c.text);
        EXPECT_EQ(result, c.result) << c.text;
    }
}

TEST_F(LocExprTest, RelocationMovesOnlyAddressesInTheRange) {
    DWARF_SetLocationRelocation(0x1000, 0x1FFF, 0x100);
    Bytes e = Expr({Addr(0x1FFF), Addr(0x500002000ull), Entry(Expr({Addr(0x1000)}))});
    EXPECT_EQ(DWARF_EvaluateLocation(e.data(), DWLOC_MODE_RELOCATE, nullptr, nullptr, 0, 0, 0, 0, nullptr,
                                     nullptr, nullptr),
              0);
    EXPECT_EQ(e, Expr({Addr(0x20FF), Addr(0x500002000ull), Entry(Expr({Addr(0x1100)}))}));
}

TEST_F(LocExprTest, UnpacksRegisterLocationWords) {
    const struct {
        std::uint32_t word;
        std::vector<std::pair<int, std::uint32_t>> pieces; // kind, register
    } cases[] = {
        {0xFD000123u, {{1, 0}}},
        {5u, {{16, 5}}},
        {0x20000000u | 0xFF03u, {{16, 3}, {1, 255}}},
        {0x40000000u | 0x020104u, {{16, 4}, {16, 1}, {16, 2}}},
        {0x80000000u | 0x7F7F0201u, {{16, 1}, {16, 2}, {1, 127}, {1, 127}}},
    };
    const std::uint8_t expr[] = {0};
    for (const auto &c : cases) {
        RegisterPiece pieces[5];
        EXPECT_EQ(DWARF_UnpackRegisterLocation(c.word, expr, pieces, 7), nullptr);
        std::size_t i = 0;
        for (; pieces[i].kind != 0; ++i) {
            ASSERT_LT(i, c.pieces.size()) << std::hex << c.word;
            EXPECT_EQ(pieces[i].kind, c.pieces[i].first);
            EXPECT_EQ(pieces[i].reg, c.pieces[i].second);
            EXPECT_EQ(pieces[i].tag, 7);
        }
        EXPECT_EQ(i, c.pieces.size()) << std::hex << c.word;
    }
    RegisterPiece pieces[5];
    EXPECT_EQ(DWARF_UnpackRegisterLocation(DWLOC_WORD_EXPRESSION, expr, pieces, 7), expr);
}

TEST_F(LocExprTest, RegisterBytesComeFromTheContextWords) {
    regs_.values.regs[10] = 0x44332211;
    regs_.values.regs[11] = 0x88776655;
    std::uint8_t out[8] = {};
    EXPECT_EQ(DWARF_ReadRegisterBytes(&regs_, 10, 0, 6, false, out), 1);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(DWARF_ReadRegisterBytes(&regs_, 10, 1, 2, true, out), 1);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x22, 0x33}));
    EXPECT_EQ(DWARF_ReadRegisterBytes(&regs_, 10, 0, 9, false, out), 37) << "no copy of nine bytes";
    EXPECT_EQ(DWARF_ReadRegisterBytes(&regs_, REG_WORD_COUNT - 1, 0, 8, false, out), 37);
    EXPECT_EQ(DWARF_ReadRegisterBytes(&regs_, 600, 0, 4, false, out), 37);
    // One bit: register word 10, bit 4.
    EXPECT_EQ(DWARF_ReadRegisterBytes(&regs_, 0x8000u | (4u << 10) | 10u, 0, 1, false, out), 1);
    EXPECT_EQ(out[0], 1);
}

} // namespace
