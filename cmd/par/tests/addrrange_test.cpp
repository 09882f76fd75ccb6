#include "cmd/par/addrrange.h"

#include <bitset>
#include <random>

#include "cmd/par/accessclass.h"
#include "cmd/par/tests/addr_fixture.h"

namespace {

constexpr int kPlus = 64, kMinus = 65, kStar = 66, kSlash = 67, kPercent = 88, kShl = 68;
constexpr uint32_t D = 0x21100000u, P = 0x11100000u, NC = 0x00040000u;

using AddressArithmetic = AddressTest;

TEST_F(AddressArithmetic, AddressWithInteger) {
    struct Case {
        uint64_t offset;
        int op;
        uint64_t n;
        int failure;
        uint64_t result;
    } cases[] = {
        {0x100, kPlus, 0x10, 0, 0x110},
        {0xFFFFFFF0, kPlus, 0x20, 0, 0x10},
        {0x10, kMinus, 0x20, 0, 0xFFFFFFF0},
        {0x100, kStar, 0x100, 0, 0x10000},
        {0x10000, kStar, 0x10000, 0, 0},
        {0x100, kSlash, 0x10, 0, 0x10},
        {0x105, kPercent, 0x10, 0, 5},
        {0x100, kSlash, 0, 1, 0},
        {0x100, kPercent, 0, 1, 0},
        {0x100, kShl, 1, -1, 0},
        {0x100, kPlus, 0xFFFFFFFFFFFFFFFFull, 0, 0xFF}, // -1 in narrow mode
    };
    for (const Case &c : cases) {
        SetAddr(Left(), D | 3, c.offset);
        SetInt(Right(), c.n);
        EXPECT_EQ(PAR_AddressIntegerArithmetic(c.op), c.failure) << c.offset << " op " << c.op;
        if (c.failure == 0) {
            EXPECT_EQ(Right().value.adr, (ParAddressElement{32, 0, c.result, D | 3, 0}));
        }
    }
    // Mirror: integer op address keeps the address's words.
    SetInt(Left(), 0x1000);
    SetAddr(Right(), P, 0x10);
    ASSERT_EQ(PAR_IntegerAddressArithmetic(kMinus), 0);
    EXPECT_EQ(Right().value.adr, (ParAddressElement{32, 0, 0xFF0, P, 0}));
    SetInt(Left(), 0x1000);
    SetAddr(Right(), P, 0);
    EXPECT_EQ(PAR_IntegerAddressArithmetic(kSlash), 1);
}

TEST_F(AddressArithmetic, AddressWithAddress) {
    SetAddr(Left(), D, 0x200);
    SetAddr(Right(), D, 0x100);
    ASSERT_EQ(PAR_Adr_Compute_Adr(kMinus), 0);
    EXPECT_EQ(Right().value.type, PAR_OP_HEX); // a difference is a number, not an address
    EXPECT_EQ(NUM_BigWord(&Right().value.i, 0), 0x100u);

    SetAddr(Left(), D, 0x100);
    SetAddr(Right(), D, 0x200);
    ASSERT_EQ(PAR_Adr_Compute_Adr(kMinus), 0);
    EXPECT_EQ(NUM_BigWord(&Right().value.i, 0), 0xFFFFFF00u);

    SetAddr(Left(), D, 0xFFFFFFFF);
    SetAddr(Right(), P, 2);
    ASSERT_EQ(PAR_Adr_Compute_Adr(kPlus), 0);
    EXPECT_EQ(Right().value.adr, (ParAddressElement{32, 0, 1, D, 0}));

    SetAddr(Left(), D, 0x100);
    SetAddr(Right(), D, 0);
    EXPECT_EQ(PAR_Adr_Compute_Adr(kPercent), 1);
    SetAddr(Left(), D, 0x100);
    SetAddr(Right(), D, 1, 0, 2);
    EXPECT_EQ(PAR_Adr_Compute_Adr(kPlus), 2);
    SetAddr(Left(), D, 0x100);
    SetAddr(Right(), D, 1);
    EXPECT_EQ(PAR_Adr_Compute_Adr(kShl), -1);
}

TEST_F(AddressArithmetic, RangeBuilders) {
    // P:0x100--D:0x1FF is one range in class P.
    SetAddr(Left(), P, 0x100);
    SetAddr(Right(), D, 0x1FF);
    ASSERT_EQ(PAR_AddressRangeFromAddresses(), 0);
    EXPECT_EQ(ReadAddrRange(Right()), (Intervals{{0x100, 0x1FF}}));
    EXPECT_EQ(Right().value.adrr.elemente[1].access, P);

    struct Case {
        const char *what;
        uint32_t startAccess;
        uint64_t start;
        uint32_t endAccess;
        uint64_t end;
        int failure;
    } pairs[] = {
        {"end below start", D, 0x100, D, 0xFF, 4},
        {"spaces differ", D | 1, 0x100, D | 2, 0x200, 5},
        {"equal bounds", D, 0x100, D, 0x100, 0},
    };
    for (const Case &c : pairs) {
        SetAddr(Left(), c.startAccess, c.start);
        SetAddr(Right(), c.endAccess, c.end);
        EXPECT_EQ(PAR_AddressRangeFromAddresses(), c.failure) << c.what;
    }

    struct LengthCase {
        uint64_t start, n;
        int failure;
        uint64_t end;
    } lengths[] = {{0x100, 0, 0, 0x100},
                   {0x100, 0xFF, 0, 0x1FF},
                   {0xFFFFFFF0, 0xF, 0, 0xFFFFFFFF},
                   {0xFFFFFFF0, 0x10, 2, 0},
                   {0x0, 0x100000000ull, 2, 0}};
    for (const LengthCase &c : lengths) {
        SetAddr(Left(), D, c.start);
        SetInt(Right(), c.n);
        EXPECT_EQ(PAR_AddressRangeFromLength(), c.failure) << c.start << "++" << c.n;
        if (c.failure == 0) {
            EXPECT_EQ(ReadAddrRange(Right()), (Intervals{{c.start, c.end}}));
        }
    }

    struct EndCase {
        uint64_t start, end;
        int failure;
    } ends[] = {{0x100, 0x1FF, 0}, {0x100, 0xFF, 2}, {0x100, 0x100000000ull, 3}};
    for (const EndCase &c : ends) {
        SetAddr(Left(), D, c.start);
        SetInt(Right(), c.end);
        EXPECT_EQ(PAR_AddressRangeFromEnd(), c.failure) << c.start << "--" << c.end;
        if (c.failure == 0) {
            EXPECT_EQ(ReadAddrRange(Right()), (Intervals{{c.start, c.end}}));
        }
    }
}

TEST_F(AddressArithmetic, ComplementAtTheEnds) {
    SetAddr(Right(), D, 0);
    ASSERT_EQ(PAR_AddressComplement(), 0);
    EXPECT_EQ(ReadAddrRange(Right()), (Intervals{{1, 0xFFFFFFFF}}));
    SetAddr(Right(), D, 0xFFFFFFFF);
    ASSERT_EQ(PAR_AddressComplement(), 0);
    EXPECT_EQ(ReadAddrRange(Right()), (Intervals{{0, 0xFFFFFFFE}}));
    SetAddrRange(Right(), D, {{0, 0xFFFFFFFF}});
    EXPECT_EQ(PAR_AddressRangeComplement(), PAR_SET_EMPTY);
}

TEST_F(AddressArithmetic, SetOperationFailures) {
    SetAddrRange(Left(), D, {{0x100, 0x1FF}});
    SetAddrRange(Right(), D, {{0x300, 0x3FF}});
    EXPECT_EQ(PAR_AddressRangeIntersection(), PAR_SET_EMPTY);
    SetAddrRange(Left(), D, {{0x100, 0x1FF}});
    SetAddrRange(Right(), D, {{0x300, 0x3FF}});
    ASSERT_EQ(PAR_AddressRangeUnion(), 0);
    EXPECT_EQ(ReadAddrRange(Right()), (Intervals{{0x100, 0x1FF}, {0x300, 0x3FF}}));

    struct Case {
        uint32_t leftAccess, rightAccess, rightType;
        int failure;
    } cases[] = {
        {D, P, 32, 0}, // program and data of the same address: same class for the set operations
        {D, NC, 32, PAR_SET_CLASSES_DIFFER},
        {D | 1, D | 2, 32, PAR_SET_SPACES_DIFFER},
        {D, D, 12, PAR_SET_TYPES_DIFFER},
    };
    for (const Case &c : cases) {
        SetAddrRange(Left(), c.leftAccess, {{0x100, 0x1FF}});
        SetAddrRange(Right(), c.rightAccess, {{0x180, 0x2FF}}, c.rightType);
        EXPECT_EQ(PAR_AddressRangeUnion(), c.failure) << std::hex << c.rightAccess;
    }
    // 8 + 8 interleaved intervals overlap in 15 places: too many bounds for a result.
    Intervals a, b;
    for (uint64_t i = 0; i < 8; ++i) {
        a.emplace_back(i * 0x100, i * 0x100 + 0x90);
        b.emplace_back(i * 0x100 + 0x80, i * 0x100 + 0x110);
    }
    SetAddrRange(Left(), D, a);
    SetAddrRange(Right(), D, b);
    EXPECT_EQ(PAR_AddressRangeIntersection(), PAR_SET_TOO_MANY_BOUNDS);
}

// Random lists on a small model (offsets 0..63) against sets of integers.
class AddressSetModel : public AddressTest {
protected:
    using Set = std::bitset<64>;
    ParAddressModel model_{32, PAR_AccessClassTable(32), 63, 1, 0, 0xFFFFFFFFu, {0, 0, 0}};
    std::mt19937 rng_{20261216};

    void SetUp() override {
        AddressTest::SetUp();
        PAR_SetCurrentAddressModel(&model_);
    }

    // A random list of up to three intervals, built through the union routine itself.
    Set RandomList(ParResult &into) {
        Set set;
        const int count = int(rng_() % 3) + 1;
        Intervals list;
        for (int i = 0; i < count; ++i) {
            uint64_t a = rng_() % 64, b = rng_() % 64;
            if (a > b)
                std::swap(a, b);
            for (uint64_t x = a; x <= b; ++x)
                set.set(x);
            list.emplace_back(a, b);
        }
        SetAddrRange(Right(), D, {list[0]});
        for (size_t i = 1; i < list.size(); ++i) {
            PAR_CopyResult(Left(), Right());
            SetAddrRange(Right(), D, {list[i]});
            EXPECT_EQ(PAR_AddressRangeUnion(), 0);
        }
        PAR_CopyResult(into, Right());
        return set;
    }

    static void ExpectNormalForm(const Intervals &list) {
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_LE(list[i].first, list[i].second);
            if (i > 0) {
                EXPECT_GT(list[i].first, list[i - 1].second + 1) << "not merged";
            }
        }
    }

    static Set ToSet(const Intervals &list) {
        Set set;
        for (auto [a, b] : list)
            for (uint64_t x = a; x <= b && x < 64; ++x)
                set.set(x);
        return set;
    }
};

TEST_F(AddressSetModel, OperationsMatchIntegerSets) {
    ParResult left, right;
    for (int round = 0; round < 300; ++round) {
        const Set l = RandomList(left);
        const Set r = RandomList(right);
        struct Op {
            int (*fn)();
            Set expected;
        } ops[] = {{PAR_AddressRangeUnion, l | r},
                   {PAR_AddressRangeIntersection, l & r},
                   {PAR_AddressRangeSymmetricDifference, l ^ r}};
        for (const Op &op : ops) {
            PAR_CopyResult(Left(), left);
            PAR_CopyResult(Right(), right);
            const int failure = op.fn();
            if (op.expected.none()) {
                EXPECT_NE(failure, 0);
                continue;
            }
            ASSERT_EQ(failure, 0) << "round " << round;
            const Intervals got = ReadAddrRange(Right());
            ExpectNormalForm(got);
            EXPECT_EQ(ToSet(got), op.expected) << "round " << round;
        }
        PAR_CopyResult(Right(), left);
        if (l.all()) {
            EXPECT_EQ(PAR_AddressRangeComplement(), PAR_SET_EMPTY);
        } else {
            ASSERT_EQ(PAR_AddressRangeComplement(), 0);
            const Intervals got = ReadAddrRange(Right());
            ExpectNormalForm(got);
            EXPECT_EQ(ToSet(got), ~l) << "round " << round;
        }
    }
}

} // namespace
