#include "cmd/num/numfloat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

using F128 = __float128;

NumFloat Rec(uint64_t m, int e, uint8_t s = 0, uint8_t p = 20) {
    NumFloat x{};
    x.m = m;
    x.e = static_cast<int16_t>(e);
    x.s = s;
    x.p = p;
    return x;
}

NumFloat FromDouble(double d) {
    NumFloat x;
    NUM_FloatFromDouble(&x, d);
    return x;
}

NumFloat FromInt32(int32_t v) {
    NumFloat x;
    NUM_FloatFromInt32(&x, v);
    return x;
}

NumFloat FromInt64(int64_t v) {
    NumFloat x;
    NUM_FloatFromInt64(&x, v);
    return x;
}

// 2^n as a binary128, built from its bit pattern so that no library scaling is involved.
F128 Pow2(int n) {
    if (n < -16382) // the values in these tests stay far from binary128's subnormals
        return Pow2(n + 16000) * Pow2(-16000);
    if (n > 16383)
        return Pow2(n - 16000) * Pow2(16000);
    F128 r;
    uint64_t words[2] = {0, static_cast<uint64_t>(n + 16383) << 48};
    std::memcpy(&r, words, sizeof r);
    return r;
}

// The exact value of a finite record (64 mantissa bits fit binary128's 113).
F128 Exact(NumFloat x) {
    if (x.p == NUM_FLOAT_P_ZERO)
        return x.s ? -F128(0) : F128(0);
    F128 v = F128(x.m) * Pow2(x.e);
    return x.s ? -v : v;
}

F128 Abs(F128 v) {
    return v < 0 ? -v : v;
}

// Random normalised finite records: full 64-bit mantissas, exponents in a range binary128 holds.
class RecordSource {
public:
    explicit RecordSource(int exponentSpread = 200) : spread_(exponentSpread) {}
    NumFloat Next() {
        const uint64_t m = engine_() | 0x8000000000000000ULL;
        const int e = static_cast<int>(engine_() % (2 * spread_ + 1)) - spread_ - 63;
        return Rec(m, e, engine_() & 1);
    }
    std::mt19937_64 &Engine() { return engine_; }

private:
    int spread_;
    std::mt19937_64 engine_{0xF10A7};
};

TEST(NumFloat, IntegerConstruction) {
    struct Case {
        NumFloat got;
        uint64_t m;
        int e;
        uint8_t s;
        uint8_t p;
    };
    NumFloat u32, u64;
    NUM_FloatFromUInt32(&u32, 0xFFFFFFFFu);
    NUM_FloatFromUInt64(&u64, 1);
    const Case cases[] = {
        {FromInt32(INT32_MIN), 0x8000000000000000ULL, -32, 1, 10},
        {FromInt32(1), 0x8000000000000000ULL, -63, 0, 10},
        {FromInt32(-3), 0xC000000000000000ULL, -62, 1, 10},
        {u32, 0xFFFFFFFF00000000ULL, -32, 0, 10},
        {FromInt64(INT64_MIN), 0x8000000000000000ULL, 0, 1, 20},
        {FromInt64(INT64_MAX), 0xFFFFFFFFFFFFFFFEULL, -1, 0, 20},
        {u64, 0x8000000000000000ULL, -63, 0, 20},
        {FromInt32(0), 0, 0, 0, NUM_FLOAT_P_ZERO},
        {FromInt64(0), 0, 0, 0, NUM_FLOAT_P_ZERO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.m << " " << std::dec << c.e);
        EXPECT_EQ(c.got.m, c.m);
        EXPECT_EQ(c.got.e, c.e);
        EXPECT_EQ(c.got.s, c.s);
        EXPECT_EQ(c.got.p, c.p);
    }
}

TEST(NumFloat, DoublesConvertExactlyBothWays) {
    std::mt19937_64 engine(17);
    const double fixed[] = {1.0, -2.5, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, 0.1, 1e-310};
    auto check = [](double d) {
        NumFloat x = FromDouble(d);
        EXPECT_EQ(x.p, 20);
        EXPECT_TRUE(x.m >> 63) << d;
        EXPECT_TRUE(Exact(x) == F128(d)) << d;
        EXPECT_EQ(NUM_FloatToDouble(x), d);
    };
    for (double d : fixed)
        check(d);
    for (int i = 0; i < 2000; ++i) {
        double d;
        uint64_t bits = engine();
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d) && d != 0)
            check(d);
    }
    EXPECT_EQ(FromDouble(0.0).p, NUM_FLOAT_P_ZERO);
    EXPECT_EQ(FromDouble(HUGE_VAL).p, NUM_FLOAT_P_INFINITY);
    EXPECT_EQ(FromDouble(-HUGE_VAL).s, 1);
    EXPECT_EQ(FromDouble(NAN).p, NUM_FLOAT_P_NAN);
    EXPECT_EQ(NUM_FloatToDouble(NUM_FloatInfinity(1)), -HUGE_VAL);
    EXPECT_EQ(NUM_FloatToDouble(NUM_FloatNaN()), 0.0);
}

// The four operations truncate: the result lies within a few units of the last mantissa bit of the
// exact result (for sums, of the larger operand, since no guard bit is kept).
TEST(NumFloat, ArithmeticAgainstBinary128) {
    RecordSource src;
    for (int i = 0; i < 20000; ++i) {
        const NumFloat a = src.Next();
        NumFloat b = src.Next();
        if (i % 4 == 0) // close exponents exercise cancellation and carries
            b.e = static_cast<int16_t>(a.e - static_cast<int>(src.Engine()() % 3));
        const F128 ea = Exact(a), eb = Exact(b);
        NumFloat r;
        const F128 ulpLarger = Pow2((a.e > b.e ? a.e : b.e) + 2); // a few units of the larger operand

        NUM_FloatAdd(&r, a, b);
        EXPECT_LE(Abs(Exact(r) - (ea + eb)), ulpLarger) << i;
        NUM_FloatSubtract(&r, a, b); // b - a
        EXPECT_LE(Abs(Exact(r) - (eb - ea)), ulpLarger) << i;

        NUM_FloatMultiply(&r, a, b);
        const F128 product = ea * eb;
        EXPECT_LE(Abs(Exact(r) - product), Abs(product) * Pow2(-61)) << i;
        EXPECT_EQ(r.s, a.s ^ b.s);

        NUM_FloatDivide(&r, a, b); // b / a
        const F128 quotient = eb / ea;
        EXPECT_LE(Abs(Exact(r) - quotient), Abs(quotient) * Pow2(-61)) << i;
    }
}

TEST(NumFloat, SpecialOperands) {
    const NumFloat pz = NUM_FloatZero(0), nz = NUM_FloatZero(1);
    const NumFloat pinf = NUM_FloatInfinity(0), ninf = NUM_FloatInfinity(1);
    const NumFloat nan = NUM_FloatNaN(), two = FromInt32(2), mtwo = FromInt32(-2);
    enum Op { Add, Sub, Mul, Div };
    struct Case {
        const char *what;
        Op op;
        NumFloat first, second;
        uint8_t p;
        uint8_t s;
    };
    const Case cases[] = {
        {"-0 + +0", Add, nz, pz, NUM_FLOAT_P_ZERO, 0},
        {"+0 + -0", Add, pz, nz, NUM_FLOAT_P_ZERO, 0},
        {"-0 + -0", Add, nz, nz, NUM_FLOAT_P_ZERO, 1},
        {"2 + -2", Add, two, mtwo, NUM_FLOAT_P_ZERO, 0},
        {"inf + -inf", Add, pinf, ninf, NUM_FLOAT_P_NAN, 0},
        {"inf + inf", Add, pinf, pinf, NUM_FLOAT_P_INFINITY, 0},
        {"-inf + 0", Add, ninf, pz, NUM_FLOAT_P_INFINITY, 1},
        {"nan + 2", Add, nan, two, NUM_FLOAT_P_NAN, 0},
        {"0 + -2", Add, pz, mtwo, 10 /* -2 itself */, 1},
        {"nan - nan", Sub, nan, nan, NUM_FLOAT_P_NAN, 0},
        {"inf - inf", Sub, pinf, pinf, NUM_FLOAT_P_NAN, 0},
        {"-2 * 0", Mul, mtwo, pz, NUM_FLOAT_P_ZERO, 1},
        {"-2 * inf", Mul, mtwo, pinf, NUM_FLOAT_P_INFINITY, 1},
        {"inf * 0", Mul, pinf, pz, NUM_FLOAT_P_NAN, 0},
        {"inf * -inf", Mul, pinf, ninf, NUM_FLOAT_P_INFINITY, 1},
        {"nan * inf", Mul, nan, pinf, NUM_FLOAT_P_NAN, 0},
        {"2 / 0", Div, pz, two, NUM_FLOAT_P_INFINITY, 0},
        {"-2 / 0", Div, pz, mtwo, NUM_FLOAT_P_INFINITY, 1},
        {"0 / 0", Div, pz, pz, NUM_FLOAT_P_INFINITY, 0},
        {"inf / inf", Div, pinf, pinf, NUM_FLOAT_P_NAN, 0},
        {"2 / -inf", Div, ninf, two, NUM_FLOAT_P_ZERO, 1},
        {"-inf / 2", Div, two, ninf, NUM_FLOAT_P_INFINITY, 1},
        {"0 / -2", Div, mtwo, pz, NUM_FLOAT_P_ZERO, 1},
        {"nan / 2", Div, two, nan, NUM_FLOAT_P_NAN, 0},
    };
    for (const Case &c : cases) {
        NumFloat r;
        switch (c.op) {
        case Add:
            NUM_FloatAdd(&r, c.first, c.second);
            break;
        case Sub:
            NUM_FloatSubtract(&r, c.first, c.second);
            break;
        case Mul:
            NUM_FloatMultiply(&r, c.first, c.second);
            break;
        case Div:
            NUM_FloatDivide(&r, c.first, c.second);
            break;
        }
        EXPECT_EQ(r.p, c.p) << c.what;
        EXPECT_EQ(r.s, c.s) << c.what;
    }
    // Subtrahend first: 3 - 1.
    NumFloat r;
    NUM_FloatSubtract(&r, FromInt32(1), FromInt32(3));
    EXPECT_TRUE(NUM_FloatEqual(r, FromInt32(2)));
    // A special result of two specials compares like the canonical value.
    NUM_FloatMultiply(&r, pinf, pinf);
    EXPECT_TRUE(NUM_FloatLess(FromDouble(1e300), r));
}

TEST(NumFloat, PrecisionFollowsTheLessPreciseOperand) {
    NumFloat r;
    NUM_FloatAdd(&r, FromInt32(1), FromInt64(1));
    EXPECT_EQ(r.p, 10);
    NUM_FloatMultiply(&r, FromInt64(3), FromDouble(0.5));
    EXPECT_EQ(r.p, 20);
    NUM_FloatDivide(&r, FromInt64(3), FromInt32(7));
    EXPECT_EQ(r.p, 10);
}

TEST(NumFloat, ThirdTimesThreeRoundsByPrecision) {
    NumFloat third, r;
    NUM_FloatDivide(&third, FromInt32(3), FromInt32(1));
    NUM_FloatMultiply(&r, third, FromInt32(3));
    EXPECT_EQ(r.m, 0xFFFFFFFFFFFFFFFEULL);
    EXPECT_EQ(r.e, -64);
    EXPECT_EQ(NUM_FloatToInt32(r), 1); // ten digits: the rounding carries into the next bit
    NUM_FloatDivide(&third, FromInt64(3), FromInt64(1));
    NUM_FloatMultiply(&r, third, FromInt64(3));
    EXPECT_EQ(NUM_FloatToInt64(r), 0);
}

TEST(NumFloat, IntegerConversions) {
    struct Case {
        NumFloat x;
        int32_t i32;
        int64_t i64;
        uint64_t u64;
        int64_t rounded;
    };
    const Case cases[] = {
        {FromDouble(3e9), INT32_MAX, 3000000000LL, 3000000000ULL, 3000000000LL},
        {FromDouble(-3e9), INT32_MIN, -3000000000LL, UINT64_MAX, -3000000000LL},
        {FromDouble(2.4), 2, 2, 2, 2},
        {FromDouble(-2.5), -2, -2, UINT64_MAX, -3},
        {FromDouble(2.5), 2, 2, 2, 3},
        {FromDouble(0.49), 0, 0, 0, 0},
        {FromDouble(-0.3), 0, 0, 0, 0},
        {FromInt32(-1), -1, -1, UINT64_MAX, -1},
        {FromDouble(1e19), INT32_MAX, INT64_MAX, 10000000000000000000ULL, INT64_MAX},
        {FromDouble(-1e19), INT32_MIN, INT64_MIN, UINT64_MAX, INT64_MIN},
        {FromDouble(2e19), INT32_MAX, INT64_MAX, UINT64_MAX, INT64_MAX},
        {FromInt64(INT64_MIN), INT32_MIN, INT64_MIN, UINT64_MAX, INT64_MIN},
        {NUM_FloatInfinity(0), INT32_MAX, INT64_MAX, UINT64_MAX, INT64_MAX},
        {NUM_FloatInfinity(1), INT32_MIN, INT64_MIN, UINT64_MAX, INT64_MIN},
        {NUM_FloatNaN(), INT32_MIN, 0, 0, 0},
        {Rec(0, 0, 0, NUM_FLOAT_P_SNAN), INT32_MIN, 0, 0, 0},
        {NUM_FloatZero(1), 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(NUM_FloatToDouble(c.x));
        EXPECT_EQ(NUM_FloatToInt32(c.x), c.i32);
        EXPECT_EQ(NUM_FloatToInt64(c.x), c.i64);
        EXPECT_EQ(NUM_FloatToUInt64(c.x), c.u64);
        EXPECT_EQ(NUM_FloatRoundToInt64(c.x), c.rounded);
    }
}

TEST(NumFloat, RoundMantissa) {
    EXPECT_EQ(NUM_FloatRoundMantissa(100, 18), 105u);
    EXPECT_EQ(NUM_FloatRoundMantissa(100, 10), 500000100u);
    EXPECT_EQ(NUM_FloatRoundMantissa(100, 0), 5000000000000000100ULL);
    EXPECT_EQ(NUM_FloatRoundMantissa(100, 19), 100u);
    EXPECT_EQ(NUM_FloatRoundMantissa(100, NUM_FLOAT_P_ZERO), 100u);
}

TEST(NumFloat, Comparison) {
    const NumFloat pz = NUM_FloatZero(0), nz = NUM_FloatZero(1);
    const NumFloat one = FromInt32(1), mone = FromInt32(-1), big = FromDouble(1e300);
    struct Case {
        NumFloat a, b;
        bool less, equal;
    };
    const Case cases[] = {
        {one, FromInt64(1), false, true}, // precision is ignored
        {NUM_FloatInfinity(0), NUM_FloatInfinity(1), false, false},
        {NUM_FloatInfinity(1), NUM_FloatInfinity(1), false, true},
        {mone, one, true, false},
        {one, mone, false, false},
        {mone, pz, true, false},
        {pz, one, true, false},
        {nz, mone, false, false},
        {nz, pz, true, false},
        {nz, nz, false, true}, // no value is below itself
        {pz, pz, false, true},
        {big, NUM_FloatInfinity(0), true, false},
        {NUM_FloatInfinity(1), FromDouble(-1e300), true, false},
        {NUM_FloatNaN(), NUM_FloatNaN(), false, true},
        {Rec(0x40, 10), Rec(0x8000000000000000ULL, -47), false, true}, // compared after normalising
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << NUM_FloatToDouble(c.a) << " vs " << NUM_FloatToDouble(c.b));
        EXPECT_EQ(NUM_FloatLess(c.a, c.b), c.less);
        EXPECT_EQ(NUM_FloatEqual(c.a, c.b), c.equal);
    }
    RecordSource src;
    for (int i = 0; i < 5000; ++i) {
        const NumFloat a = src.Next();
        NumFloat b = i % 3 ? src.Next() : a;
        if (i % 5 == 0)
            b.e = a.e;
        EXPECT_EQ(NUM_FloatLess(a, b), Exact(a) < Exact(b)) << i;
        EXPECT_EQ(NUM_FloatEqual(a, b), Exact(a) == Exact(b)) << i;
    }
}

TEST(NumFloat, SquareRoot) {
    NumFloat r;
    NUM_FloatSqrt(&r, FromInt32(4));
    EXPECT_LE(Abs(Exact(r) - 2), Pow2(-60));
    NUM_FloatSqrt(&r, FromInt32(-4));
    EXPECT_EQ(r.p, NUM_FLOAT_P_NAN);
    NUM_FloatSqrt(&r, NUM_FloatZero(1));
    EXPECT_EQ(r.p, NUM_FLOAT_P_ZERO);
    EXPECT_EQ(r.s, 1);
    NUM_FloatSqrt(&r, NUM_FloatInfinity(0));
    EXPECT_EQ(r.p, NUM_FLOAT_P_INFINITY);
    NUM_FloatSqrt(&r, NUM_FloatNaN());
    EXPECT_EQ(r.p, NUM_FLOAT_P_NAN);

    // Random values over a wide exponent range, both exponent parities: r^2 within a few units of x.
    RecordSource src(3000);
    for (int i = 0; i < 5000; ++i) {
        NumFloat x = src.Next();
        x.s = 0;
        NUM_FloatSqrt(&r, x);
        const F128 root = Exact(r);
        EXPECT_LE(Abs(root * root - Exact(x)), Exact(x) * Pow2(-60)) << i;
    }
}

TEST(NumFloat, Scale2AndNegation) {
    NumFloat r;
    NUM_FloatScale2(&r, FromInt32(3), 10);
    EXPECT_TRUE(Exact(r) == 3072);
    NUM_FloatScale2(&r, Rec(1, 0), -1); // normalised first
    EXPECT_TRUE(Exact(r) == F128(0.5));
    NUM_FloatScale2(&r, NUM_FloatInfinity(1), 5);
    EXPECT_TRUE(NUM_FloatEqual(r, NUM_FloatInfinity(1)));
    NUM_FloatScale2(&r, NUM_FloatZero(), 5);
    EXPECT_EQ(r.e, 0);
    NUM_FloatNegate(&r, FromInt32(5));
    EXPECT_TRUE(Exact(r) == -5);
    NUM_FloatAbs(&r, FromInt32(-5));
    EXPECT_TRUE(Exact(r) == 5);
}

TEST(NumFloat, Normalize) {
    NumFloat x = Rec(0, 7, 1, 10);
    x.spare = 0xABCD;
    NUM_FloatNormalize(&x);
    EXPECT_EQ(x.p, NUM_FLOAT_P_ZERO);
    EXPECT_EQ(x.s, 0);
    EXPECT_EQ(x.e, 0);
    EXPECT_EQ(x.spare, 0xABCDu);
    x = Rec(1, INT16_MIN + 10); // the 16-bit exponent wraps
    NUM_FloatNormalize(&x);
    EXPECT_EQ(x.e, static_cast<int16_t>(INT16_MIN + 10 - 63 + 65536));
}

TEST(NumFloat, TextReading) {
    struct Case {
        const char *text;
        bool ok;
        int used; // characters read; -1 for all
        long double value;
    };
    const Case cases[] = {
        {"1.5e3", true, 5, 1500},
        {"1.5e3x", true, 5, 1500},
        {"-0.25", true, 5, -0.25},
        {"+7.", true, 3, 7},
        {".5", true, 2, 0.5},
        {"12e", true, 2, 12}, // no exponent digits: the exponent is not read
        {"12e+", true, 2, 12},
        {"3E-2", true, 4, 0.03L},
        {"1.2.3", true, 3, 1.2L},
        {"18446744073709551615", false, 0, 0},
        {"1844674407370955161", true, 19, 1844674407370955161.0L},
        {"0.0000000000000000000000001844674407370955161", true, -1, 1844674407370955161e-43L},
        {"1e400", true, 5, 1e400L},
        {"1e401", false, 0, 0},
        {"1e-401", false, 0, 0},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {".", false, 0, 0},
        {"e5", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        NumFloat x = Rec(123, 4);
        const char *end = nullptr;
        const bool ok = NUM_FloatFromText(c.text, &x, &end);
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(x.m, 123u);
            continue;
        }
        EXPECT_EQ(end - c.text, c.used < 0 ? static_cast<long>(std::strlen(c.text)) : c.used);
        EXPECT_EQ(x.p, 18);
        const long double got = static_cast<long double>(Exact(x));
        EXPECT_LE(std::fabs(got - c.value), std::fabs(c.value) * 1e-18L);
    }
    NumFloat zero;
    const char *end;
    ASSERT_TRUE(NUM_FloatFromText("0.000", &zero, &end));
    EXPECT_EQ(zero.p, NUM_FLOAT_P_ZERO);
    // Callers that do not need the end position pass null.
    EXPECT_TRUE(NUM_FloatFromText("2.5", &zero, nullptr));
    // Far below the smallest record: zero, not a wrapped exponent.
    std::string tiny = "0." + std::string(12000, '0') + "1";
    NumFloat t;
    ASSERT_TRUE(NUM_FloatFromText(tiny.c_str(), &t, &end));
    EXPECT_EQ(t.p, NUM_FLOAT_P_ZERO);
    EXPECT_EQ(end, tiny.c_str() + tiny.size());
}

// Decimal text within two units of the last bit of strtold's correctly rounded value.
TEST(NumFloat, TextReadingAgainstStrtold) {
    std::mt19937_64 engine(99);
    for (int i = 0; i < 3000; ++i) {
        char text[64];
        const unsigned long long digits = engine() % 1000000000000000000ULL;
        const int point = static_cast<int>(engine() % 19);
        const int exponent = static_cast<int>(engine() % 601) - 300;
        std::snprintf(text, sizeof text, "%llu", digits);
        std::string s = text;
        if (point < static_cast<int>(s.size()))
            s.insert(s.size() - point, ".");
        s += "e" + std::to_string(exponent);
        NumFloat x;
        const char *end;
        ASSERT_TRUE(NUM_FloatFromText(s.c_str(), &x, &end)) << s;
        EXPECT_EQ(*end, '\0');
        const long double oracle = std::strtold(s.c_str(), nullptr);
        if (oracle == 0) {
            EXPECT_EQ(x.p, NUM_FLOAT_P_ZERO);
            continue;
        }
        EXPECT_LE(std::fabs(static_cast<long double>(Exact(x)) - oracle), std::fabs(oracle) * 0x1p-62L) << s;
    }
}

TEST(NumFloat, FromDecimal) {
    NumFloat x = Rec(15, -1);
    NUM_FloatFromDecimal(&x);
    EXPECT_EQ(x.m, 0xC000000000000000ULL);
    EXPECT_EQ(x.e, -63); // 1.5
    x = Rec(0, 5);
    NUM_FloatFromDecimal(&x);
    EXPECT_EQ(x.e, 0);
}

} // namespace
