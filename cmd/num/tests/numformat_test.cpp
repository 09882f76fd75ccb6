#include "cmd/num/numformat.h"

#include "cmd/num/floattext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

template <typename T> Bytes BytesOf(T v) {
    Bytes b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

Bytes LE(uint64_t v, int n) {
    Bytes b(static_cast<size_t>(n));
    for (auto &c : b) {
        c = static_cast<uint8_t>(v);
        v >>= 8;
    }
    return b;
}

// The stored bytes in a heap block of exactly the format's size, so that a read past it is caught
// by the address sanitizer.
NumFloat Decode(int format, const Bytes &b) {
    Bytes exact(b);
    exact.resize(static_cast<size_t>(NUM_FloatFormatBytes(format)), 0xEE);
    exact.shrink_to_fit();
    NumFloat x;
    NUM_FloatFromTargetFormat(&x, format, exact.data());
    return x;
}

Bytes Encode(int format, NumFloat v) {
    Bytes b(NUM_FLOAT_FORMAT_MAX_BYTES + 1, 0xEE);
    NUM_FloatToTargetFormat(format, b.data(), v);
    const size_t n = static_cast<size_t>(NUM_FloatFormatBytes(format));
    for (size_t i = n; i < b.size(); ++i)
        EXPECT_EQ(b[i], 0xEE) << "format " << format << " wrote past its " << n << " bytes";
    b.resize(n);
    return b;
}

NumFloat FromLong(long double v) {
    // Exact: a long double's 64-bit mantissa is the record's.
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

std::string Hex(const Bytes &b) {
    std::string s;
    char t[4];
    for (uint8_t c : b) {
        std::snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    return s;
}

TEST(NumFormat, NamesPrefixesAndSizes) {
    struct Case {
        int format;
        const char *name;
        const char *prefix;
        int bytes;
    };
    const Case cases[] = {
        {1, "ieee", "%F.I ", 4},
        {2, "ieee-double", "%F.ID ", 8},
        {13, "ieee-ext-80", "%F.IX80 ", 10},
        {23, "rtosuh-double", "%F.RTOSUHD ", 8},
        {43, "ieee-quad", "%F.IQ ", 16},
        {48, "fract-72-g", "%F.F72G ", 9},
        {49, "fract-16u", "%F.F16U ", 4},
        {47, "unknown", "", 2},
        {25, "unknown", "", 4},
        {26, "unknown", "", 4},
        {0, "unknown", "", 4},
        {50, "unknown", "", 4},
        {-1, "unknown", "", 4},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(NUM_FloatFormatName(c.format), c.name) << c.format;
        EXPECT_STREQ(NUM_FloatFormatPrefix(c.format), c.prefix) << c.format;
        EXPECT_EQ(NUM_FloatFormatBytes(c.format), c.bytes) << c.format;
    }
}

// Stored patterns and the values they hold, read from the layouts of the formats.
TEST(NumFormat, DecodeTable) {
    struct Case {
        int format;
        Bytes bytes;
        long double value; // NAN for the NaN records
        uint8_t p;
    };
    const Case cases[] = {
        {1, {0x00, 0x00, 0x80, 0x3F}, 1.0L, 8},
        {1, {0x00, 0x00, 0x80, 0x7F}, HUGE_VALL, NUM_FLOAT_P_INFINITY},
        {1, {0x01, 0x00, 0x80, 0x7F}, NAN, NUM_FLOAT_P_NAN},
        {1, {0x00, 0x00, 0x00, 0x80}, -0.0L, NUM_FLOAT_P_ZERO},
        {25, {0x00, 0x00, 0x80, 0x3F}, 1.0L, 8}, // unknown numbers read as format 1
        {5, {0x3F, 0x80, 0x00, 0x00}, 1.0L, 8},
        {7, {0x80, 0x3F, 0x00, 0x00}, 1.0L, 8},
        {9, {0x80, 0x40, 0x00, 0x00}, 1.0L, 8}, // PDP-11 F 1.0 is 040200 octal
        {9, {0x80, 0xC0, 0x00, 0x00}, -1.0L, 8},
        {9, {0x00, 0x00, 0x00, 0x00}, 0.0L, NUM_FLOAT_P_ZERO},
        {9, {0x00, 0x80, 0x00, 0x00}, NAN, NUM_FLOAT_P_NAN}, // the reserved operand
        {10, {0x80, 0x40, 0, 0, 0, 0, 0, 0}, 1.0L, 18},
        {10, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0L, NUM_FLOAT_P_ZERO},
        {18, LE(0x8000, 2), -1.0L, 5},
        {18, LE(0x4000, 2), 0.5L, 5},
        {31, {0x40}, 0.5L, 3},
        {32, {0x80}, 0.5L, 3},
        {12, LE(0x80000000, 4), -1.0L, 8},
        {12, LE(0xC0000000, 4), -0.5L, 8},
        {11, LE(0x8000, 2), -1.0L, 4},
        {11, LE(0x4000, 2), 0.5L, 4},
        {11, LE(0x0000, 2), 0.0L, NUM_FLOAT_P_ZERO},
        {28, LE(0x8000000000000000ULL, 8), -1.0L, 19},
        {28, LE(0x4000000000000000ULL, 8), 0.5L, 19},
        {27, LE(1ULL << 46, 8), 1.0L, 14},
        {27, LE(3ULL << 46, 8), 3.0L, 19},
        {27, LE(0x8000000000000000ULL, 8), -131072.0L, 19},
        {30, {0, 0, 0, 0x80, 0xFF}, -1.0L, 10},
        {30, {0, 0, 0, 0, 0x01}, 2.0L, 10},
        {48, {0xAB, 0, 0, 0, 0, 0, 0, 0x80, 0}, 1.0L, 24}, // byte 0 not used
        {49, {0xFF, 0xFF, 0x00, 0xC0}, -0.5L, 5},
        {37, LE(0x8000000000000000ULL, 8), 0.5L, 20},
        {3, LE(0x80000041, 4), 1.0L, 7},
        {3, LE(0x800000C1, 4), -1.0L, 7},
        {3, LE(0x7FFFFFFF, 4), 0.0L, NUM_FLOAT_P_ZERO},
        {6, LE(0x40000001, 4), 1.0L, 4},
        {6, LE(0xC000FFFF, 4), -0.25L, 4},
        {6, LE(0x80000005, 4), 0.0L, NUM_FLOAT_P_ZERO},
        {24, LE(0xC0000001, 4), -1.0L, 4},
        {24, LE(0x8000FFFE, 4), -0.25L, 4},
        {24, LE(0x0000FFFF, 4), 0.0L, NUM_FLOAT_P_ZERO},
        {22, LE(0x01400000, 4), 1.0L, 7},
        {22, LE(0xFEC00000, 4), -0.125L, 7},
        {22, LE(0x7F400000, 4), NAN, NUM_FLOAT_P_NAN},
        {22, LE(0xFF400000, 4), NAN, NUM_FLOAT_P_NAN},
        {22, LE(0, 4), 0.0L, NUM_FLOAT_P_ZERO},
        {23, {0, 0, 0, 0, 0, 0, 0x40, 0x01}, 1.0L, 18},
        {23, {1, 0, 0, 0, 0, 0, 0x40, 0x01}, 1.0L + std::ldexp(1.0L, -54), 18},
        {23, {0, 0, 0, 0, 0, 0, 0x40, 0x7F}, NAN, NUM_FLOAT_P_NAN},
        {45, LE(0x3C00, 2), 1.0L, 4},
        {45, LE(0x0001, 2), std::ldexp(1.0L, -24), 4},
        {45, LE(0x7C00, 2), HUGE_VALL, NUM_FLOAT_P_INFINITY},
        {46, LE(0x7C00, 2), 65536.0L, 4},
        {46, LE(0xFFFF, 2), -131008.0L, 4},
        {47, LE(0x3F80, 2), 1.0L, 4},
        {47, LE(0x0001, 2), std::ldexp(1.0L, -133), 8},
        {47, LE(0xFF80, 2), -HUGE_VALL, NUM_FLOAT_P_INFINITY},
        {44, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F, 0x12, 0x34}, 1.0L, 21},
        {4, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x12, 0x34, 0xFF, 0x3F}, 1.0L, 21},
        {13, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}, NAN, NUM_FLOAT_P_NAN},
        {13, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0xFF, 0xFF}, NAN, NUM_FLOAT_P_SNAN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ": " << Hex(c.bytes));
        const NumFloat x = Decode(c.format, c.bytes);
        EXPECT_EQ(x.p, c.p);
        if (std::isnan(c.value))
            continue;
        const long double v = Value(x);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    }
    // Extended NaNs carry sign 0 whatever is stored.
    EXPECT_EQ(Decode(13, {0, 0, 0, 0, 0, 0, 0, 0xA0, 0xFF, 0xFF}).s, 0);
}

// The DSP formats 14, 20 and 21 add a tenth of a stored unit, so that decimal output rounds up.
TEST(NumFormat, DspMantissaFormats) {
    struct Case {
        int format;
        Bytes bytes;
        long double value;
        int mantissaBits; // the unit the added tenth refers to
    };
    const Case cases[] = {
        {14, {0x00, 0x20, 0x00, 0x00, 0x00, 0x40}, 1.0L, 22},
        {14, {0x00, 0x20, 0x00, 0x00, 0x00, 0xC0}, -1.0L, 22},
        {20, {0x80, 0x00, 0x00, 0x00, 0x00, 0x40}, 1.0L, 23},
        {20, {0x7E, 0x00, 0x00, 0x00, 0x00, 0xA0}, -0.375L, 23},
        {21, {0x80, 0x00, 0x00, 0x40}, 1.0L, 15},
        {21, {0x80, 0x00, 0x00, 0xC0}, -1.0L, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Hex(c.bytes));
        const long double v = Value(Decode(c.format, c.bytes));
        EXPECT_NE(v, c.value);
        EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.value),
                    std::fabs(static_cast<double>(c.value)) * std::ldexp(1.0, -c.mantissaBits));
        EXPECT_EQ(Encode(c.format, Decode(c.format, c.bytes)), c.bytes);
    }
    EXPECT_EQ(Decode(14, {0x34, 0x12, 0x00, 0, 0, 0}).p, NUM_FLOAT_P_ZERO);
}

// Native IEEE values decode exactly and encode back to the same bytes, in every byte order.
TEST(NumFormat, IeeeRoundTripAgainstHostTypes) {
    std::mt19937_64 engine(31);
    auto randomBits = [&](int exponentBits, int fractionBits, int totalBits) {
        uint64_t v = engine();
        if (totalBits < 64)
            v &= (1ULL << totalBits) - 1;
        switch (engine() % 8) { // favour zero, subnormal and special exponents
        case 0:
            v &= ~(((1ULL << exponentBits) - 1) << fractionBits);
            break;
        case 1:
            v |= ((1ULL << exponentBits) - 1) << fractionBits;
            break;
        default:
            break;
        }
        return v;
    };
    struct Order {
        int format;
        int base;
        std::vector<int> from; // stored byte i comes from native byte from[i]
    };
    const Order orders[] = {
        {1, 1, {0, 1, 2, 3}},
        {5, 1, {3, 2, 1, 0}},
        {7, 1, {2, 3, 0, 1}},
        {2, 2, {0, 1, 2, 3, 4, 5, 6, 7}},
        {8, 2, {6, 7, 4, 5, 2, 3, 0, 1}},
        {17, 2, {4, 5, 6, 7, 0, 1, 2, 3}},
    };
    for (int i = 0; i < 4000; ++i) {
        const bool isDouble = i % 2;
        Bytes native;
        long double expected;
        if (isDouble) {
            double d;
            uint64_t bits = randomBits(11, 52, 64);
            std::memcpy(&d, &bits, 8);
            native = BytesOf(d);
            expected = d;
        } else {
            float f;
            uint32_t bits = static_cast<uint32_t>(randomBits(8, 23, 32));
            std::memcpy(&f, &bits, 4);
            native = BytesOf(f);
            expected = f;
        }
        for (const Order &o : orders) {
            if ((o.base == 2) != isDouble)
                continue;
            Bytes stored(native.size());
            for (size_t k = 0; k < stored.size(); ++k)
                stored[k] = native[static_cast<size_t>(o.from[k])];
            SCOPED_TRACE(testing::Message() << "format " << o.format << ": " << Hex(stored));
            const NumFloat x = Decode(o.format, stored);
            if (std::isnan(expected)) {
                EXPECT_EQ(x.p, NUM_FLOAT_P_NAN);
                continue;
            }
            EXPECT_EQ(Value(x), expected);
            EXPECT_EQ(std::signbit(Value(x)), std::signbit(expected));
            EXPECT_EQ(Encode(o.format, x), stored);
        }
    }
}

TEST(NumFormat, ExtendedAndQuadAgainstHostTypes) {
    std::mt19937_64 engine(77);
    for (int i = 0; i < 4000; ++i) {
        uint64_t mant = engine();
        unsigned se = static_cast<unsigned>(engine() & 0xFFFF);
        if (i % 5 == 0)
            se &= 0x8000; // denormals
        // The explicit leading bit is set exactly for normal numbers, as the hardware stores them.
        if ((se & 0x7FFF) == 0)
            mant &= ~(1ULL << 63);
        else
            mant |= 1ULL << 63;
        if ((se & 0x7FFF) == 0x7FFF)
            continue;
        Bytes b = LE(mant, 8);
        b.push_back(static_cast<uint8_t>(se));
        b.push_back(static_cast<uint8_t>(se >> 8));
        long double ld;
        std::memcpy(&ld, b.data(), 10);
        SCOPED_TRACE(Hex(b));
        const NumFloat x = Decode(13, b);
        EXPECT_EQ(Value(x), ld);
        if (ld != 0) {
            EXPECT_EQ(Encode(13, x), b);
        }

        // binary128 holding the same value: the record keeps the top 64 bits, so it is exact.
        const __float128 q = ld;
        const Bytes qb = BytesOf(q);
        EXPECT_EQ(Value(Decode(43, qb)), ld);
        if (ld != 0 && std::fabs(ld) >= LDBL_MIN) {
            EXPECT_EQ(Encode(43, FromLong(ld)), qb);
        }
    }
    // A binary128 subnormal reads at its own scale.
    __float128 tiny = 1;
    for (int k = 0; k < 16390; ++k)
        tiny /= 2;
    EXPECT_EQ(Value(Decode(43, BytesOf(tiny))), std::ldexp(1.0L, -16390));
}

// Rounding a wider value into single, double and binary16 agrees with the host's conversion,
// which rounds to nearest (ties, where the two rules differ, are left out).
TEST(NumFormat, RoundingAgainstHostConversions) {
    std::mt19937_64 engine(8);
    for (int i = 0; i < 5000; ++i) {
        const long double v = std::ldexp(static_cast<long double>(engine() | 1ULL << 63),
                                         static_cast<int>(engine() % 200) - 163);
        const NumFloat x = FromLong(i % 2 ? -v : v);
        const uint64_t low = x.m & ((1ULL << 40) - 1);
        if (low != 1ULL << 39 && std::fabs(v) >= FLT_MIN && std::fabs(v) <= FLT_MAX) {
            EXPECT_EQ(Encode(1, x), BytesOf(static_cast<float>(i % 2 ? -v : v))) << static_cast<double>(v);
        }
        if ((x.m & 0x7FF) != 0x400) {
            EXPECT_EQ(Encode(2, x), BytesOf(static_cast<double>(i % 2 ? -v : v))) << static_cast<double>(v);
        }
        const float f = static_cast<float>(
            std::ldexp(static_cast<double>(engine() >> 11), -53 - static_cast<int>(engine() % 20)) * 65504);
        const NumFloat hf = FromLong(f);
        if (f >= 6.103515625e-05f && (hf.m & ((1ULL << 53) - 1)) != 1ULL << 52) {
            EXPECT_EQ(Encode(45, hf), BytesOf(static_cast<_Float16>(f))) << f;
        }
    }
}

TEST(NumFormat, EncodeLimits) {
    auto d = [](long double v) { return FromLong(v); };
    NumFloat nan = NUM_FloatNaN(), negNan = NUM_FloatNaN();
    negNan.s = 1;
    struct Case {
        int format;
        NumFloat v;
        Bytes bytes;
    };
    const Case cases[] = {
        {1, d(1e39L), LE(0x7FFFFFFF, 4)}, // overflow writes NaN, not infinity
        {1, d(-1e39L), LE(0xFFFFFFFF, 4)},
        {1, d(1e-50L), LE(0x00800000, 4)}, // underflow writes the smallest normal number
        {1, d(-1e-50L), LE(0x80800000, 4)},
        {1, d(std::ldexp(1.0L, -140)), LE(0x00000200, 4)},
        {1, d(std::ldexp(1.0L, -148)), LE(0x00000002, 4)},
        {1, d(std::ldexp(1.0L, -149)), LE(0x00000001, 4)}, // the smallest subnormal is kept
        {1, d(std::ldexp(1.0L, -150)), LE(0x00800000, 4)}, // what would become zero is not
        {1, NUM_FloatInfinity(1), LE(0xFF800000, 4)},
        {1, negNan, LE(0xFFFFFFFF, 4)},
        {1, NUM_FloatZero(1), LE(0x80000000, 4)},
        {26, d(1.0L), LE(0x3F800000, 4)}, // unknown numbers write format 1
        {2, d(1e309L), LE(0x7FFFFFFFFFFFFFFFULL, 8)},
        {2, d(1e-330L), LE(0x0010000000000000ULL, 8)},
        {2, NUM_FloatInfinity(0), LE(0x7FF0000000000000ULL, 8)},
        {47, d(1.0L), LE(0x3F80, 2)},
        {47, d(1e39L), LE(0x7FFF, 2)},
        {47, d(-1e-50L), LE(0x8080, 2)},
        {47, NUM_FloatInfinity(0), LE(0x7F80, 2)},
        {45, d(65504.0L), LE(0x7BFF, 2)},
        {45, d(65536.0L), LE(0x7FFF, 2)},
        {45, d(std::ldexp(1.0L, -24)), LE(0x0001, 2)},
        {45, d(1e-9L), LE(0x0000, 2)},
        {45, NUM_FloatInfinity(1), LE(0xFC00, 2)},
        {45, nan, LE(0x7FFF, 2)},
        {46, d(65536.0L), LE(0x7C00, 2)},
        {46, d(1e6L), LE(0x7FFF, 2)},
        {46, NUM_FloatInfinity(0), LE(0x7FFF, 2)},
        {46, nan, LE(0x0000, 2)},
        {43, NUM_FloatInfinity(1), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
        {43,
         nan,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {43, d(std::ldexp(1.0L, -16390)), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}},
        // 80-bit specials keep their meaning instead of turning into zero or a small number.
        {13, NUM_FloatInfinity(1), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}},
        {13, nan, {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F}},
        {13, NUM_FloatZero(1), {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x80}},
        {44, d(1.0L), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F, 0, 0}},
        {4, d(1.0L), {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0xFF, 0x3F}},
        {9, d(1.0L), {0x80, 0x40, 0x00, 0x00}},
        {9, NUM_FloatZero(1), {0, 0, 0, 0}},
        {9, nan, {0x00, 0x80, 0x00, 0x00}},
        {9, d(-1e39L), {0xFF, 0xFF, 0xFF, 0xFF}},
        {9, d(1e-40L), {0x80, 0x00, 0x00, 0x00}},
        {10, d(1.0L), {0x80, 0x40, 0, 0, 0, 0, 0, 0}},
        {10, NUM_FloatInfinity(0), {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "format " << c.format << " value " << static_cast<double>(Value(c.v)));
        EXPECT_EQ(Hex(Encode(c.format, c.v)), Hex(c.bytes));
    }
}

// Every format's own patterns survive decode and encode; values survive encode and decode to
// the format's resolution.
TEST(NumFormat, RoundTripsOfTheOtherFormats) {
    struct Layout {
        int format;
        int mantissaBits;   // resolution of a value inside the range
        long double lo, hi; // magnitudes the format holds
    };
    const Layout layouts[] = {
        {3, 24, 1e-15L, 1e15L},
        {6, 15, 1e-100L, 1e100L},
        {9, 24, 1e-30L, 1e30L},
        {10, 56, 1e-30L, 1e30L},
        {14, 23, 1e-100L, 1e100L},
        {20, 23, 1e-30L, 1e30L},
        // rtosuh stores values of exponent -1 with one bit less
        {21, 15, 1e-30L, 1e30L},
        {22, 22, 1e-30L, 1e30L},
        {23, 54, 1e-15L, 1e15L},
        {24, 15, 1e-100L, 1e100L},
    };
    std::mt19937_64 engine(3);
    for (const Layout &l : layouts) {
        for (int i = 0; i < 500; ++i) {
            const long double mag =
                std::exp(std::log(l.lo) + (std::log(l.hi) - std::log(l.lo)) *
                                              static_cast<long double>(engine() % 1000000) / 1e6L);
            const long double v = i % 2 ? -mag : mag;
            const Bytes b = Encode(l.format, FromLong(v));
            SCOPED_TRACE(testing::Message()
                         << "format " << l.format << " " << static_cast<double>(v) << ": " << Hex(b));
            const NumFloat back = Decode(l.format, b);
            ASSERT_FALSE(NUM_FloatIsSpecialPrecision(back.p));
            EXPECT_LE(std::fabs(Value(back) - v), mag * std::ldexp(1.0L, 1 - l.mantissaBits));
            EXPECT_EQ(Encode(l.format, back), b);
        }
    }
    // rtosuh cannot store exponent -1 (it reads as NaN): such values move to exponent 0.
    const Bytes b = Encode(22, FromLong(0.75L));
    EXPECT_EQ(Value(Decode(22, b)), 0.75L);
}

TEST(NumFormat, FixedPointFormats) {
    struct Layout {
        int format, bits, fraction, offset;
        bool isSigned;
    };
    const Layout layouts[] = {
        {15, 24, 23, 0, true},  {16, 48, 47, 0, true},  {18, 16, 15, 0, true},  {19, 32, 31, 0, true},
        {27, 64, 46, 0, true},  {28, 64, 63, 0, true},  {30, 40, 31, 0, true},  {31, 8, 7, 0, true},
        {48, 64, 55, 1, true},  {49, 16, 15, 2, true},  {32, 8, 8, 0, false},   {33, 16, 16, 0, false},
        {34, 24, 24, 0, false}, {35, 32, 32, 0, false}, {36, 48, 48, 0, false}, {37, 64, 64, 0, false},
    };
    std::mt19937_64 engine(21);
    for (const Layout &l : layouts) {
        SCOPED_TRACE(testing::Message() << "format " << l.format);
        const int size = NUM_FloatFormatBytes(l.format);
        const uint64_t mask = l.bits == 64 ? ~0ULL : (1ULL << l.bits) - 1;
        auto stored = [&](uint64_t raw) {
            Bytes b(static_cast<size_t>(size), 0);
            for (int k = 0; k < l.bits / 8; ++k)
                b[static_cast<size_t>(l.offset + k)] = static_cast<uint8_t>(raw >> (8 * k));
            return b;
        };
        auto value = [&](uint64_t raw) {
            long double v;
            if (l.isSigned && (raw >> (l.bits - 1) & 1))
                v = -static_cast<long double>((0 - raw) & mask);
            else
                v = static_cast<long double>(raw);
            return std::ldexp(v, -l.fraction);
        };
        for (int i = 0; i < 300; ++i) {
            const uint64_t raw = engine() & mask;
            const NumFloat x = Decode(l.format, stored(raw));
            EXPECT_EQ(Value(x), value(raw)) << raw;
            EXPECT_EQ(Encode(l.format, x), stored(raw)) << raw;
        }
        const uint64_t maxRaw = l.isSigned ? mask >> 1 : mask;
        const uint64_t minRaw = l.isSigned ? (mask >> 1) + 1 : 0;
        const long double top = std::ldexp(1.0L, l.bits - l.fraction - (l.isSigned ? 1 : 0));
        // Values beyond the field saturate instead of storing the mantissa's low bytes.
        EXPECT_EQ(Encode(l.format, FromLong(top)), stored(maxRaw));
        EXPECT_EQ(Encode(l.format, FromLong(top * 1000)), stored(maxRaw));
        EXPECT_EQ(Encode(l.format, NUM_FloatInfinity(0)), stored(maxRaw));
        EXPECT_EQ(Encode(l.format, FromLong(-top * 1000)), stored(minRaw));
        EXPECT_EQ(Encode(l.format, NUM_FloatNaN()), stored(0));
        // Truncated towards zero: a value just inside one unit stores the unit below.
        const long double unit = std::ldexp(1.0L, -l.fraction);
        EXPECT_EQ(Encode(l.format, FromLong(unit * 2.75L)), stored(2));
        if (l.isSigned) {
            EXPECT_EQ(Encode(l.format, FromLong(-unit * 2.75L)), stored((0 - 2ULL) & mask));
        }
    }
}

TEST(NumFormat, SignMagnitudeFractions) {
    struct Case {
        long double v;
        uint32_t d32;
        uint16_t d16;
    };
    const Case cases[] = {
        {0.5L, 0x40000000, 0x4000},
        {-0.5L, 0xC0000000, 0xC000},
        {0.0L, 0, 0},
        {-0.0L, 0, 0},
        {1.0L, 0x7FFFFFFF, 0x7FFF}, // saturates: all ones would read as a negative value
        {5.0L, 0x7FFFFFFF, 0x7FFF},
        {-1.0L, 0x80000000, 0x8000}, // the pattern that reads as -1.0
        {-7.0L, 0x80000000, 0x8000},
        {1e-12L, 0, 0},
        {-1e-12L, 0, 0}, // the sign alone would read as -1.0
        {-1e-6L, 0x80000863, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<double>(c.v));
        EXPECT_EQ(NUM_FloatToSignMagnitude32(FromLong(c.v)), c.d32);
        EXPECT_EQ(Encode(12, FromLong(c.v)), LE(c.d32, 4));
        EXPECT_EQ(Encode(11, FromLong(c.v)), LE(c.d16, 2));
    }
    EXPECT_EQ(Encode(12, NUM_FloatInfinity(1)), LE(0x80000000, 4));
}

TEST(NumFormat, ScaledCounts) {
    char text[NUM_FLOAT_TEXT_MAX];
    auto show = [&](const NumFloat &x) {
        return std::string(text, static_cast<size_t>(NUM_FloatToText(text, x)));
    };
    EXPECT_EQ(show(Decode(29, LE(1500000, 4))), "1.5");
    EXPECT_EQ(Decode(29, LE(1500000, 4)).p, 10);
    EXPECT_EQ(show(Decode(38, LE(static_cast<uint32_t>(-2500), 4))), "-2.5");
    EXPECT_EQ(show(Decode(41, LE(123, 8))), "123.0e-9");
    EXPECT_EQ(Decode(41, LE(123, 8)).p, 20);
    EXPECT_NEAR(static_cast<double>(Value(Decode(42, LE(7, 8)))), 7e-12, 7e-12 * 1e-17);
    EXPECT_EQ(Encode(38, FromLong(1.5L)), LE(1500, 4));
    EXPECT_EQ(Encode(38, FromLong(3e6L)), LE(0x7FFFFFFF, 4));
    EXPECT_EQ(Encode(38, FromLong(-3e6L)), LE(0x80000000, 4));
    EXPECT_EQ(Encode(29, NUM_FloatNaN()), LE(0x80000000, 4));
    EXPECT_EQ(Encode(42, FromLong(1e20L)), LE(0x7FFFFFFFFFFFFFFFULL, 8));
    // Counts read and written back are unchanged (64-bit counts up to 2^53: beyond that the
    // 64-bit mantissa no longer holds every count after scaling).
    std::mt19937_64 engine(2);
    for (int format : {29, 38, 39, 40, 41, 42}) {
        const int size = NUM_FloatFormatBytes(format);
        for (int i = 0; i < 300; ++i) {
            uint64_t raw = engine() >> (11 + engine() % 53);
            if (i % 2)
                raw = 0 - raw;
            const Bytes b = LE(raw, size);
            EXPECT_EQ(Encode(format, Decode(format, b)), b) << format << " " << Hex(b);
        }
    }
}

TEST(NumFormat, TextOfStoredIeeeValues) {
    char text[NUM_FLOAT_TEXT_MAX];
    auto single = [&](float f) {
        const Bytes b = BytesOf(f);
        return std::string(text, static_cast<size_t>(NUM_FloatTextFromIeee(text, b.data())));
    };
    auto dbl = [&](double d) {
        const Bytes b = BytesOf(d);
        return std::string(text, static_cast<size_t>(NUM_FloatTextFromIeeeDouble(text, b.data())));
    };
    EXPECT_EQ(single(0.1f), "0.1");
    EXPECT_EQ(single(1e10f), "10.0e+9");
    EXPECT_EQ(single(-HUGE_VALF), "-INF");
    EXPECT_EQ(single(-0.0f), "-0.0");
    EXPECT_EQ(dbl(0.1), "0.10000000000000001");
    EXPECT_EQ(dbl(NAN), "NAN");
    EXPECT_EQ(dbl(-123.25), "-123.25");
}

} // namespace
