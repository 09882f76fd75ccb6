#include "cmd/num/floatfunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

NumFloat FromLong(long double v) {
    NumFloat x{};
    if (v == 0) {
        x.p = NUM_FLOAT_P_ZERO;
        x.s = std::signbit(v);
        return x;
    }
    int k;
    const long double f = std::frexp(std::fabs(v), &k);
    x.m = static_cast<uint64_t>(std::ldexp(f, 64));
    x.e = static_cast<int16_t>(k - 64);
    x.s = v < 0;
    x.p = 20;
    return x;
}

long double Value(NumFloat x) {
    NUM_FloatNormalize(&x);
    if (x.p == NUM_FLOAT_P_ZERO)
        return x.s ? -0.0L : 0.0L;
    if (x.p == NUM_FLOAT_P_INFINITY)
        return x.s ? -HUGE_VALL : HUGE_VALL;
    if (NUM_FloatIsSpecialPrecision(x.p))
        return NAN;
    const long double v = std::ldexp(static_cast<long double>(x.m), x.e);
    return x.s ? -v : v;
}

using Fn = NumFloat *(*)(NumFloat *, NumFloat);

long double Apply(Fn f, long double x) {
    NumFloat r;
    f(&r, FromLong(x));
    return Value(r);
}

long double Mod(long double y, long double x) {
    NumFloat r;
    NUM_FloatMod(&r, FromLong(y), FromLong(x));
    return Value(r);
}

const long double kPi = 3.14159265358979323846264338327950288L;

TEST(FloatFunc, SpecialArguments) {
    struct Case {
        const char *what;
        Fn f;
        NumFloat x;
        long double want; // NAN: the result is NaN
    };
    const NumFloat nan = NUM_FloatNaN();
    const Case cases[] = {
        {"exp 0", NUM_FloatExp, FromLong(0), 1},
        {"exp -0", NUM_FloatExp, FromLong(-0.0L), 1},
        {"exp 600", NUM_FloatExp, FromLong(600), HUGE_VALL},
        {"exp inf", NUM_FloatExp, NUM_FloatInfinity(0), HUGE_VALL},
        {"exp -inf", NUM_FloatExp, NUM_FloatInfinity(1), 0},
        {"exp -30000", NUM_FloatExp, FromLong(-30000), 0},
        {"exp nan", NUM_FloatExp, nan, NAN},
        {"log 1", NUM_FloatLog, FromLong(1), 0},
        {"log -1", NUM_FloatLog, FromLong(-1), 0},
        {"log 0", NUM_FloatLog, FromLong(0), -HUGE_VALL},
        {"log -0", NUM_FloatLog, FromLong(-0.0L), -HUGE_VALL},
        {"log inf", NUM_FloatLog, NUM_FloatInfinity(0), HUGE_VALL},
        {"log nan", NUM_FloatLog, nan, NAN},
        {"log10 0", NUM_FloatLog10, FromLong(0), -HUGE_VALL},
        {"log10 -5", NUM_FloatLog10, FromLong(-5), 0},
        {"sin 0", NUM_FloatSin, FromLong(0), 0},
        {"sin -0", NUM_FloatSin, FromLong(-0.0L), -0.0L},
        {"sin inf", NUM_FloatSin, NUM_FloatInfinity(0), NAN},
        {"sin nan", NUM_FloatSin, nan, NAN},
        {"cos 0", NUM_FloatCos, FromLong(0), 1},
    };
    for (const Case &c : cases) {
        NumFloat r;
        c.f(&r, c.x);
        if (std::isnan(c.want)) {
            EXPECT_EQ(r.p, NUM_FLOAT_P_NAN) << c.what;
            continue;
        }
        const long double v = Value(r);
        if (c.want == 0 || std::isinf(c.want)) {
            EXPECT_EQ(v, c.want) << c.what;
            EXPECT_EQ(std::signbit(v), std::signbit(c.want)) << c.what;
        } else {
            EXPECT_NEAR(static_cast<double>(v - c.want), 0, 1e-18) << c.what;
        }
    }
    NumFloat one;
    NUM_FloatExp(&one, FromLong(0));
    EXPECT_EQ(one.m, 0x8000000000000000ULL); // exactly one
    EXPECT_EQ(one.e, -63);
    // A precision byte of 0xFB passes through sine unchanged.
    NumFloat odd = FromLong(2);
    odd.p = 0xFB;
    NumFloat r;
    NUM_FloatSin(&r, odd);
    EXPECT_EQ(r.m, odd.m);
    EXPECT_EQ(r.p, 0xFB);
}

TEST(FloatFunc, KnownValues) {
    EXPECT_NEAR(static_cast<double>(Apply(NUM_FloatExp, 1) - std::exp(1.0L)), 0, 1e-18);
    EXPECT_EQ(Apply(NUM_FloatExp10, 223), HUGE_VALL); // beyond the exponential limit of 512
    EXPECT_NEAR(static_cast<double>(Apply(NUM_FloatLog10, 1000) - 3), 0, 3e-17);
    EXPECT_NEAR(static_cast<double>(Apply(NUM_FloatExp10, 3) - 1000), 0, 1e-13);
    EXPECT_NEAR(static_cast<double>(Apply(NUM_FloatSin, kPi)), 0, 1e-18);
    EXPECT_NEAR(static_cast<double>(Apply(NUM_FloatSin, -kPi / 2) + 1), 0, 1e-18);
    EXPECT_NEAR(static_cast<double>(Apply(NUM_FloatCos, kPi) + 1), 0, 1e-18);
    EXPECT_NEAR(static_cast<double>(Apply(NUM_FloatCos, 0) - 1), 0, 1e-18);
    EXPECT_NEAR(static_cast<double>(Apply(NUM_FloatLog, 2)), static_cast<double>(std::log(2.0L)), 1e-19);
}

// Differential checks against the host's long double functions over wide ranges, including the
// ends of the reduced ranges where series and rational approximations are weakest.
TEST(FloatFunc, AgainstLongDouble) {
    std::mt19937_64 engine(2024);
    auto uniform = [&](long double lo, long double hi) {
        return lo + (hi - lo) * static_cast<long double>(engine() >> 11) / 9007199254740992.0L;
    };
    for (int i = 0; i < 4000; ++i) {
        // The argument is scaled by a 64-bit log2(e), so the error grows with |x|. Arguments above
        // 512 give infinity.
        const long double ex = uniform(-700, 512);
        const long double expWant = std::exp(ex);
        EXPECT_LE(std::fabs(Apply(NUM_FloatExp, ex) - expWant), expWant * (1e-17L + std::fabs(ex) * 3e-19L))
            << static_cast<double>(ex);

        const long double e10 = uniform(-300, 222);
        const long double e10Want = std::pow(10.0L, e10);
        EXPECT_LE(std::fabs(Apply(NUM_FloatExp10, e10) - e10Want),
                  e10Want * (1e-17L + std::fabs(e10) * 1e-18L))
            << static_cast<double>(e10);

        const long double lx = std::exp(uniform(-5000, 5000));
        EXPECT_LE(std::fabs(Apply(NUM_FloatLog, lx) - std::log(lx)),
                  1e-16L + std::fabs(std::log(lx)) * 1e-18L)
            << static_cast<double>(lx);
        EXPECT_LE(std::fabs(Apply(NUM_FloatLog10, lx) - std::log10(lx)),
                  1e-16L + std::fabs(std::log10(lx)) * 1e-18L)
            << static_cast<double>(lx);
        const long double near1 = uniform(0.5L, 2.0L);
        EXPECT_LE(std::fabs(Apply(NUM_FloatLog, near1) - std::log(near1)), 1e-16L)
            << static_cast<double>(near1);

        // Reduction by a 64-bit 2 pi: the error grows with the number of periods removed.
        const long double s = uniform(-100, 100);
        const long double trigTolerance = 2e-18L + std::fabs(s) * 2e-19L;
        EXPECT_LE(std::fabs(Apply(NUM_FloatSin, s) - std::sin(s)), trigTolerance) << static_cast<double>(s);
        EXPECT_LE(std::fabs(Apply(NUM_FloatCos, s) - std::cos(s)), trigTolerance) << static_cast<double>(s);
    }
}

// The remainder is exact, as fmod is: the same long division on the same 64-bit mantissas.
TEST(FloatFunc, RemainderIsExact) {
    struct Case {
        long double y, x, want;
    };
    const Case cases[] = {
        {3, -7, -1}, {3, 7, 1}, {-3, 7, 1}, {3, 2, 2}, {2.5L, 7, 2}, {0.5L, 3, 0},
    };
    for (const Case &c : cases) {
        const long double r = Mod(c.y, c.x);
        EXPECT_EQ(r, c.want) << static_cast<double>(c.x) << " mod " << static_cast<double>(c.y);
        EXPECT_EQ(std::signbit(r), std::signbit(c.want));
    }
    NumFloat r;
    NUM_FloatMod(&r, FromLong(0), FromLong(5));
    EXPECT_EQ(r.p, NUM_FLOAT_P_NAN);
    NUM_FloatMod(&r, NUM_FloatInfinity(0), FromLong(5));
    EXPECT_EQ(r.p, NUM_FLOAT_P_NAN);
    NUM_FloatMod(&r, FromLong(5), NUM_FloatInfinity(0));
    EXPECT_EQ(r.p, NUM_FLOAT_P_NAN);
    NUM_FloatMod(&r, FromLong(5), FromLong(-0.0L));
    EXPECT_EQ(r.p, NUM_FLOAT_P_ZERO);
    EXPECT_EQ(r.s, 1);
    NUM_FloatMod(&r, FromLong(-3), FromLong(-6));
    EXPECT_EQ(r.p, NUM_FLOAT_P_ZERO);
    EXPECT_EQ(r.s, 1);

    std::mt19937_64 engine(9);
    for (int i = 0; i < 5000; ++i) {
        const long double x = std::ldexp(static_cast<long double>(engine() | 1ULL << 63),
                                         static_cast<int>(engine() % 400) - 263);
        const long double y = std::ldexp(static_cast<long double>(engine() | 1ULL << 63),
                                         static_cast<int>(engine() % 200) - 163);
        const long double sx = i % 2 ? -x : x, sy = i % 3 ? y : -y;
        EXPECT_EQ(Mod(sy, sx), std::fmod(sx, sy)) << i;
    }
}

} // namespace
