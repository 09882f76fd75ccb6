#include "cmd/par/compare.h"

#include "cmd/num/numfloat.h"
#include "cmd/par/tests/addr_fixture.h"

namespace {

constexpr int kLess = 58, kLessEqual = 59, kEqual = 60, kNotEqual = 61, kGreaterEqual = 62, kGreater = 63;
constexpr int kOps[] = {kLess, kLessEqual, kEqual, kNotEqual, kGreaterEqual, kGreater};
constexpr uint32_t D = 0x21100000u, P = 0x11100000u, NC = 0x00040000u;

using Comparisons = AddressTest;

// Expected outcome of the six operators: a letter per operator, T, F, or a failure digit.
using Outcomes = const char *;

void Check(const std::function<void()> &setUp, int (*fn)(int), Outcomes expected, const char *what) {
    for (int i = 0; i < 6; ++i) {
        setUp();
        const int failure = fn(kOps[i]);
        const char want = expected[i];
        if (want == 'T' || want == 'F') {
            ASSERT_EQ(failure, 0) << what << " op " << kOps[i];
            EXPECT_EQ(ReadBoolean(PAR_Result()), want == 'T') << what << " op " << kOps[i];
        } else {
            EXPECT_EQ(failure, want - '0') << what << " op " << kOps[i];
        }
    }
}

TEST_F(Comparisons, Addresses) {
    struct Case {
        const char *what;
        uint32_t la;
        uint64_t lo;
        uint32_t ra;
        uint64_t ro;
        uint32_t rtype;
        Outcomes outcomes; // < <= == != >= >
    } cases[] = {
        {"D:0x100 vs P:0x100", D, 0x100, P, 0x100, 32, "FTTFTF"},
        {"D:0x100 vs D:0x200", D, 0x100, D, 0x200, 32, "TTFTFF"},
        {"D:0xFFFFFFFF vs D:0", D, 0xFFFFFFFF, D, 0, 32, "FFFTTT"},
        {"D:0x100 vs NC:0x200", D, 0x100, NC, 0x200, 32, "33FT33"},
        {"space 1 vs space 2", D | 1, 0x100, D | 2, 0x100, 32, "44FT44"},
        {"type 32 vs type 12", D, 0x100, D, 0x100, 12, "111111"},
    };
    for (const Case &c : cases) {
        Check(
            [&] {
                SetAddr(PAR_PoppedResult(), c.la, c.lo);
                SetAddr(PAR_Result(), c.ra, c.ro, 0, c.rtype);
            },
            PAR_CompareAddresses, c.outcomes, c.what);
    }
    EXPECT_EQ(PAR_CompareAddressError(1), 278);
    EXPECT_EQ(PAR_CompareAddressError(3), 295);
    EXPECT_EQ(PAR_CompareAddressError(4), 342);
}

TEST_F(Comparisons, AddressesWithRanges) {
    struct Case {
        const char *what;
        bool rangeLeft;
        uint64_t address;
        Outcomes outcomes;
    } cases[] = {
        // range D:0x100--0x1FF||0x300--0x3FF
        {"range vs 0x150", true, 0x150, "FFTFFF"},  {"range vs 0x200", true, 0x200, "FFFTFF"},
        {"range vs 0x400", true, 0x400, "TTFTFF"},  {"range vs 0x3FF", true, 0x3FF, "FTTFFF"},
        {"range vs 0xFF", true, 0xFF, "FFFTTT"},    {"0xFF vs range", false, 0xFF, "TTFTFF"},
        {"0x100 vs range", false, 0x100, "FTTFFF"}, {"0x400 vs range", false, 0x400, "FFFTTT"},
    };
    for (const Case &c : cases) {
        Check(
            [&] {
                ParResult &range = c.rangeLeft ? PAR_PoppedResult() : PAR_Result();
                ParResult &address = c.rangeLeft ? PAR_Result() : PAR_PoppedResult();
                SetAddrRange(range, D, {{0x100, 0x1FF}, {0x300, 0x3FF}});
                SetAddr(address, D, c.address);
            },
            c.rangeLeft ? PAR_CompareRangeWithAddress : PAR_CompareAddressWithRange, c.outcomes, c.what);
    }
    // D:0x100--0x1FF < D:0x1FF is false, < D:0x200 true.
    SetAddrRange(PAR_PoppedResult(), D, {{0x100, 0x1FF}});
    SetAddr(PAR_Result(), D, 0x1FF);
    ASSERT_EQ(PAR_CompareRangeWithAddress(kLess), 0);
    EXPECT_FALSE(ReadBoolean(PAR_Result()));
    // Different classes: equality answers, ordering fails.
    SetAddrRange(PAR_PoppedResult(), D, {{0x100, 0x1FF}});
    SetAddr(PAR_Result(), NC, 0x150);
    EXPECT_EQ(PAR_CompareRangeWithAddress(kLess), 3);

    Check(
        [] {
            SetAddrRange(PAR_PoppedResult(), D, {{0x100, 0x1FF}});
            SetAddrRange(PAR_Result(), P, {{0x100, 0x1FF}});
        },
        PAR_CompareAddressRanges, "FTTFTF", "equal ranges");
    Check(
        [] {
            SetAddrRange(PAR_PoppedResult(), D, {{0x100, 0x1FF}});
            SetAddrRange(PAR_Result(), D, {{0x200, 0x2FF}});
        },
        PAR_CompareAddressRanges, "TTFTFF", "disjoint ranges");
}

TEST_F(Comparisons, NumbersFloatsMasks) {
    Check(
        [] {
            SetInt(PAR_PoppedResult(), 3);
            SetInt(PAR_Result(), 5);
        },
        PAR_CompareIntegers, "TTFTFF", "3 vs 5");
    // Narrow fixed-width values compare signed unless marked unsigned.
    Check(
        [] {
            SetInt(PAR_PoppedResult(), ~uint64_t(0));
            SetInt(PAR_Result(), 1);
        },
        PAR_CompareIntegers, "TTFTFF", "-1 vs 1");
    Check(
        [] {
            NUM_BigResetState();
            NUM_NarrowMode() = 0;
            NUM_BigFromUnsigned64(&PAR_PoppedResult().value.i, 7);
            PAR_PoppedResult().value.type = PAR_OP_INTEGER;
            NUM_BigFromSigned64(&PAR_Result().value.i, -7); // 16-byte wide value 2^64 - 7
            PAR_Result().value.type = PAR_OP_INTEGER;
        },
        PAR_CompareIntegers, "TTFTFF", "wide 7 vs 2^64-7");
    NUM_BigResetState();

    Check(
        [] {
            NumFloat f;
            NUM_FloatFromDouble(&f, 1.5);
            PAR_SetFloat(PAR_PoppedResult(), f);
            SetInt(PAR_Result(), 2);
        },
        PAR_CompareFloats, "TTFTFF", "1.5 vs 2");
    Check(
        [] {
            NumFloat f;
            NUM_FloatFromDouble(&f, 5.0);
            PAR_SetFloat(PAR_PoppedResult(), f);
            SetRange(PAR_Result(), {{1, 10}});
        },
        PAR_CompareIntegerWithRange, "FFTFFF", "5.0 vs 1--10");
    Check(
        [] {
            NumFloat f;
            NUM_FloatFromDouble(&f, 1e12);
            PAR_SetFloat(PAR_PoppedResult(), f);
            SetRange(PAR_Result(), {{1, 10}});
        },
        PAR_CompareIntegerWithRange, "111111", "float beyond 32 bits");

    // 0y1x0 matches 0y100 and 0y110: value 0y100, don't-care mask 0y010.
    auto mask = [](ParResult &r) {
        r.value.type = PAR_OP_BITMASK;
        NUM_BigFromUnsigned64(&r.value.bitmask.value_bits, 0x4);
        NUM_BigFromUnsigned64(&r.value.bitmask.mask_bits, 0x2);
        r.length = PAR_LENGTH_BITMASK;
    };
    for (uint64_t x : {0x4u, 0x6u, 0x5u, 0x0u}) {
        const bool match = x == 0x4 || x == 0x6;
        SetInt(PAR_PoppedResult(), x);
        mask(PAR_Result());
        ASSERT_EQ(PAR_CompareIntegerWithBitmask(kEqual), 0);
        EXPECT_EQ(ReadBoolean(PAR_Result()), match) << x;
        mask(PAR_PoppedResult());
        SetInt(PAR_Result(), x);
        ASSERT_EQ(PAR_CompareBitmaskWithInteger(kNotEqual), 0);
        EXPECT_EQ(ReadBoolean(PAR_Result()), !match) << x;
    }
    SetInt(PAR_PoppedResult(), 4);
    mask(PAR_Result());
    EXPECT_EQ(PAR_CompareIntegerWithBitmask(kLess), 1);
}

TEST_F(Comparisons, ResultCarriesTheLeftOperandsVariableFlag) {
    SetInt(PAR_PoppedResult(), 1);
    PAR_PoppedResult().s_variable = 1;
    SetInt(PAR_Result(), 1);
    PAR_Result().s_variable = 0;
    PAR_CompareIntegers(kEqual);
    EXPECT_EQ(PAR_Result().s_variable, 1u);
    EXPECT_EQ(PAR_Result().length, PAR_BIGINT_LENGTH);
}

} // namespace
