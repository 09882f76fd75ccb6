#include "cmd/num/bigint.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

class BigIntTest : public testing::Test {
protected:
    void SetUp() override { NUM_BigResetState(); }
    void TearDown() override { NUM_BigResetState(); }
};

// A wide (growing, signed) value of the given length holding v.
NumBigInt Wide(i128 v, uint32_t length = 16, uint32_t flags = 0) {
    NumBigInt r;
    r.length = length;
    r.flags = flags;
    for (unsigned i = 0; i < length / 8; ++i) {
        NUM_BigSetWord(&r, i,
                       i < 2 ? static_cast<uint64_t>(static_cast<u128>(v) >> (64 * i)) : (v < 0 ? ~0ull : 0));
    }
    return r;
}

NumBigInt Narrow(int64_t v) {
    NumBigInt r;
    r.length = 8;
    r.flags = NUM_BIG_FIXED;
    NUM_BigSetWord(&r, 0, static_cast<uint64_t>(v));
    return r;
}

// The value of a record that must fit 128 bits; fails the test otherwise.
i128 Value(const NumBigInt &r) {
    unsigned words = r.length / 8;
    bool negative = NUM_BigIsNegative(&r);
    u128 v = 0;
    for (unsigned i = 0; i < 2; ++i) {
        v |= static_cast<u128>(NUM_BigWord(&r, i)) << (64 * i);
    }
    i128 value = static_cast<i128>(v);
    uint64_t ext = (words > 2 || negative) ? (value < 0 ? ~0ull : 0) : 0;
    for (unsigned i = 2; i < words; ++i) {
        EXPECT_EQ(NUM_BigWord(&r, i), ext) << "value does not fit 128 bits";
    }
    if (words > 2 && NUM_BigIsNegative(&r) != (value < 0)) {
        ADD_FAILURE() << "value does not fit 128 bits";
    }
    if (words <= 2 && !negative && value < 0) {
        ADD_FAILURE() << "non-negative value beyond 127 bits";
    }
    return value;
}

std::string Decimal(const NumBigInt &r, bool signedText = true, bool marker = false) {
    char buffer[NUM_BIG_DECIMAL_TEXT_SIZE];
    int n = signedText ? NUM_BigToSignedDecimalText(&r, buffer, marker)
                       : NUM_BigToDecimalText(&r, buffer, marker);
    return std::string(buffer, n);
}

std::string Int128Text(i128 v) {
    u128 m = v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v);
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m);
    return v < 0 ? "-" + s : s;
}

TEST_F(BigIntTest, ConstructionFollowsWidthMode) {
    NumBigInt r;
    NUM_NarrowMode() = 1;
    NUM_BigFromSigned64(&r, -1);
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(r.flags, NUM_BIG_FIXED);
    EXPECT_EQ(Value(r), -1);

    NUM_NarrowMode() = 0;
    NUM_BigFromSigned64(&r, -1);
    EXPECT_EQ(r.length, 16u);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(Decimal(r), "18446744073709551615");
    NUM_BigFromUnsigned64(&r, 0x8000000000000000);
    EXPECT_EQ(r.length, 8u);
    EXPECT_TRUE(NUM_BigIsNegative(&r)) << "bit 63 reads as the sign";
}

TEST_F(BigIntTest, GrowthInWideModeAndWrapInNarrowMode) {
    NumBigInt one, r;
    NUM_NarrowMode() = 0;
    NUM_BigFromUnsigned64(&one, 1);
    NUM_BigFromUnsigned64(&r, 0x7FFFFFFFFFFFFFFF);
    NUM_BigAdd(&r, &r, &one);
    EXPECT_EQ(r.length, 16u);
    EXPECT_EQ(Value(r), static_cast<i128>(1) << 63);

    NUM_NarrowMode() = 1;
    NUM_BigFromUnsigned64(&one, 1);
    NUM_BigFromUnsigned64(&r, 0x7FFFFFFFFFFFFFFF);
    NUM_BigAdd(&r, &r, &one);
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(Value(r), INT64_MIN);

    // Negating the most negative 8-byte value gives its magnitude in 16 bytes.
    NumBigInt minimum = Wide(INT64_MIN, 8);
    NUM_BigNegate(&r, &minimum);
    EXPECT_EQ(r.length, 16u);
    EXPECT_EQ(Value(r), static_cast<i128>(1) << 63);

    // Doubling grows to 264 bytes and then wraps.
    NumBigInt v = Wide(1, 8);
    for (int i = 0; i < 2112; ++i) {
        NUM_BigAdd(&v, &v, &v);
        ASSERT_LE(v.length, NUM_BIG_MAX_BYTES);
    }
    EXPECT_EQ(v.length, NUM_BIG_MAX_BYTES);
    EXPECT_EQ(NUM_BigWord(&v, 32), 0u) << "2^2111 shifted out";
    for (unsigned i = 0; i < 33; ++i) {
        EXPECT_EQ(NUM_BigWord(&v, i), 0u);
    }
}

TEST_F(BigIntTest, UnsignedCarryGrowsAndNegativeScalarCarryDoesNot) {
    NumBigInt max = Wide(static_cast<i128>(~0ull), 8, NUM_BIG_UNSIGNED), one = Wide(1, 8), r;
    NUM_BigAdd(&r, &max, &one);
    EXPECT_EQ(r.length, 16u);
    EXPECT_EQ(Value(r), static_cast<i128>(1) << 64);

    NumBigInt minusOne = Wide(-1, 8);
    NUM_BigAddScalar(&minusOne, 1);
    EXPECT_EQ(minusOne.length, 8u);
    EXPECT_EQ(Value(minusOne), 0);

    NumBigInt allOnes = Wide(static_cast<i128>(~0ull), 8, NUM_BIG_UNSIGNED);
    NUM_BigAddScalar(&allOnes, 2);
    EXPECT_EQ(Value(allOnes), (static_cast<i128>(1) << 64) + 1);
}

TEST_F(BigIntTest, SignedDivisionAndModulo) {
    struct Case {
        int64_t a, b, quotient, remainder;
    };
    const Case cases[] = {{-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1},
                          {7, 2, 3, 1},    {5, 0, 0, 0},   {0, 5, 0, 0}};
    for (uint8_t narrow : {0, 1}) {
        NUM_NarrowMode() = narrow;
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.a << " / " << c.b << " narrow " << int{narrow});
            NumBigInt a = narrow ? Narrow(c.a) : Wide(c.a, 8), b = narrow ? Narrow(c.b) : Wide(c.b, 8), r;
            NUM_BigDivide(&r, &a, &b);
            EXPECT_EQ(Value(r), c.quotient);
            NUM_BigModulo(&r, &a, &b);
            EXPECT_EQ(Value(r), c.remainder);
        }
    }
    // The most negative 64-bit value divided by -1 wraps in narrow mode instead of trapping.
    NumBigInt a = Narrow(INT64_MIN), b = Narrow(-1), r;
    NUM_BigDivide(&r, &a, &b);
    EXPECT_EQ(Value(r), INT64_MIN);
}

TEST_F(BigIntTest, ShiftsAndBytes) {
    NumBigInt minus16 = Narrow(-16), r;
    NUM_BigShiftRight(&r, &minus16, 2);
    EXPECT_EQ(Value(r), -4);
    NUM_BigShiftRight(&r, &minus16, 64);
    EXPECT_EQ(Value(r), 0);
    NumBigInt unsignedTop = Wide(static_cast<i128>(0x8000000000000000ull), 8, NUM_BIG_UNSIGNED);
    NUM_BigShiftRight(&r, &unsignedTop, 63);
    EXPECT_EQ(Value(r), 1) << "logical for unsigned values";

    NumBigInt minusOne = Wide(-1, 8);
    NUM_BigShiftLeft(&r, &minusOne, 100);
    EXPECT_EQ(Value(r), -(static_cast<i128>(1) << 100));
    NumBigInt one = Wide(1, 8);
    NUM_BigShiftLeft(&r, &one, 63);
    EXPECT_EQ(Value(r), static_cast<i128>(1) << 63);
    NUM_BigShiftLeft(&r, &one, 2048);
    EXPECT_EQ(r.length, 264u);
    NumBigInt fixedOne = Narrow(1);
    NUM_BigShiftLeft(&r, &fixedOne, 70);
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(Value(r), 0);

    const uint8_t low80[] = {0x80, 0x00};
    NUM_BigFromBytes(&r, low80, 2, false, false, false);
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(r.flags, NUM_BIG_FIXED);
    EXPECT_EQ(Value(r), 128);
    const uint8_t high80[] = {0x00, 0x80};
    NUM_BigFromBytes(&r, high80, 2, false, false, false);
    EXPECT_EQ(Value(r), -32768);
    NUM_BigFromBytes(&r, high80, 2, true, false, false);
    EXPECT_EQ(Value(r), 32768);
    EXPECT_EQ(r.flags, NUM_BIG_FIXED | NUM_BIG_UNSIGNED);
    NUM_BigFromBytes(&r, high80, 2, false, true, false);
    EXPECT_EQ(Value(r), 128) << "reversed";
    const uint8_t three[] = {0x11, 0x22, 0x33};
    NUM_BigFromBytes(&r, three, 3, true, false, true);
    EXPECT_EQ(Value(r), 0x33001122) << "swap-16 after padding";

    struct Case {
        bool reverse, swap16;
        std::vector<uint8_t> expected;
    };
    NumBigInt value = Wide(-0x0102, 8); // bytes FE FE FF FF ...
    const Case cases[] = {{false, false, {0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                          {true, false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE}},
                          {false, true, {0xFE, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const Case &c : cases) {
        std::vector<uint8_t> out(10);
        NUM_BigToBytes(&value, out.data(), 10, c.reverse, c.swap16);
        EXPECT_EQ(out, c.expected) << c.reverse << c.swap16;
    }
    NumBigInt ordered = Wide(0x0807060504030201, 8);
    uint8_t out[3];
    NUM_BigToBytes(&ordered, out, 3, false, true);
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[1], 0x01);
    EXPECT_EQ(out[2], 0x04);
}

TEST_F(BigIntTest, EqualityAndOrderAcrossHeaders) {
    NumBigInt one8 = Wide(1, 8), one16 = Wide(1, 16);
    EXPECT_TRUE(NUM_BigEqual(&one8, &one16));
    NumBigInt unsignedMax = Wide(static_cast<i128>(~0ull), 8, NUM_BIG_UNSIGNED), minusOne = Wide(-1, 8);
    EXPECT_FALSE(NUM_BigEqual(&unsignedMax, &minusOne));
    EXPECT_TRUE(NUM_BigLess(&minusOne, &unsignedMax));
    EXPECT_FALSE(NUM_BigLess(&unsignedMax, &minusOne));
    EXPECT_TRUE(NUM_BigLessUnsigned(&one8, &minusOne)) << "patterns compare as unsigned";
    NumBigInt empty;
    NumBigInt zero = Wide(0, 8);
    EXPECT_FALSE(NUM_BigEqual(&empty, &zero));
    EXPECT_TRUE(NUM_BigGreaterEqualUnsigned(&one8, &one16));
    EXPECT_TRUE(NUM_BigLessEqualUnsigned(&one8, &one16));
    EXPECT_FALSE(NUM_BigGreaterUnsigned(&one8, &one16));

    NumBigInt r = Wide(INT64_MIN, 8);
    EXPECT_TRUE(NUM_BigFitsSigned64(&r));
    r = Wide(static_cast<i128>(INT64_MIN) - 1, 16);
    EXPECT_FALSE(NUM_BigFitsSigned64(&r));
    r = Wide(static_cast<i128>(~0ull), 16);
    EXPECT_TRUE(NUM_BigFitsUnsigned64(&r));
    EXPECT_FALSE(NUM_BigFitsSigned64(&r));
    EXPECT_FALSE(NUM_BigFitsUnsigned64(&minusOne));
}

TEST_F(BigIntTest, Texts) {
    NumBigInt tenPow20 = Wide(static_cast<i128>(100000000000000000000.0L), 16);
    EXPECT_EQ(Decimal(tenPow20), "100000000000000000000");
    EXPECT_EQ(Decimal(tenPow20, false, true), "100000000000000000000.");
    EXPECT_EQ(Decimal(Wide(0, 8)), "0");
    EXPECT_EQ(Decimal(Narrow(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(Decimal(Narrow(-1), false), "18446744073709551615");

    // 2^256 and 2^2048 - 1 (617 digits) exercise many 19-digit groups.
    NumBigInt one = Wide(1, 8), big, minusOne = Wide(1, 8);
    NUM_BigShiftLeft(&big, &one, 256);
    EXPECT_EQ(Decimal(big), "115792089237316195423570985008687907853269984665640564039457584007913129639936");
    NUM_BigShiftLeft(&big, &one, 2048);
    NUM_BigSubtract(&big, &big, &minusOne);
    std::string digits = Decimal(big, false);
    EXPECT_EQ(digits.size(), 617u);
    EXPECT_EQ(digits.substr(0, 10), "3231700607");
    EXPECT_EQ(digits.substr(607), "9596230655");

    char buffer[NUM_BIG_BINARY_TEXT_SIZE];
    NumBigInt five = Wide(5, 8);
    EXPECT_EQ(std::string(buffer, NUM_BigToBinaryText(&five, buffer, true)), "0y101");
    NumBigInt twoWords = Wide((static_cast<i128>(2) << 64) | 1, 16);
    EXPECT_EQ(std::string(buffer, NUM_BigToBinaryText(&twoWords, buffer, false)),
              "10" + std::string(63, '0') + "1");

    struct HexCase {
        i128 value;
        bool zeroBeforeLetter, prefix, signedText;
        const char *expected;
    };
    const HexCase hexCases[] = {
        {0, false, false, false, "0"},
        {0xAB, false, false, false, "AB"},
        {0xAB, true, false, false, "0AB"},
        {0x1B, true, false, false, "1B"},
        {0xAB, false, true, false, "0xAB"},
        {(static_cast<i128>(0xF) << 64) | 0x12, false, false, false, "F0000000000000012"},
        {-0x1F, false, true, true, "-0x1F"},
        {-1, false, false, false, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    };
    for (const HexCase &c : hexCases) {
        NumBigInt v = Wide(c.value, 16);
        int n = c.signedText ? NUM_BigToSignedHexText(&v, buffer, c.zeroBeforeLetter, c.prefix)
                             : NUM_BigToHexText(&v, buffer, c.zeroBeforeLetter, c.prefix);
        EXPECT_EQ(std::string(buffer, n), c.expected);
    }
    NumBigInt octal = Wide(8 * 8 * 8 + 7, 8);
    EXPECT_EQ(std::string(buffer, NUM_BigToOctalText(&octal, buffer)), "1007");
    NumBigInt zero = Wide(0, 8);
    EXPECT_EQ(std::string(buffer, NUM_BigToOctalText(&zero, buffer)), "0");
    NumBigInt minus = Narrow(-1);
    EXPECT_EQ(std::string(buffer, NUM_BigToOctalText(&minus, buffer)), "1777777777777777777777");
}

TEST_F(BigIntTest, LengthHelpers) {
    NumBigInt v = Wide(-2, 8), r;
    NUM_BigExtendCopy(&v, &r, 24);
    EXPECT_EQ(r.length, 24u);
    EXPECT_EQ(Value(r), -2);
    NUM_BigZeroExtendCopy(&v, &r, 16);
    EXPECT_EQ(Value(r), static_cast<i128>(~0ull - 1));
    NUM_BigZeroExtendCopy(&v, &r, 1000);
    EXPECT_EQ(r.length, NUM_BIG_MAX_BYTES) << "never beyond the record";
    NUM_BigMakeUnsignedWidth(&v, 16);
    EXPECT_EQ(v.flags, NUM_BIG_FIXED | NUM_BIG_UNSIGNED);
    EXPECT_EQ(NUM_BigWord(&v, 1), ~0ull);
    EXPECT_FALSE(NUM_BigIsNegative(&v));
}

// Narrow mode must behave exactly like wrapping 64-bit arithmetic.
TEST_F(BigIntTest, NarrowModeMatchesWrappingInt64) {
    std::mt19937_64 engine(42);
    auto next = [&] {
        uint64_t r = engine();
        return static_cast<int64_t>(engine() % 3 == 0 ? r >> (engine() % 64) : r);
    };
    for (int i = 0; i < 5000; ++i) {
        int64_t x = next(), y = next();
        uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
        SCOPED_TRACE(testing::Message() << x << " " << y);
        NumBigInt a = Narrow(x), b = Narrow(y), r;
        NUM_BigAdd(&r, &a, &b);
        EXPECT_EQ(Value(r), static_cast<int64_t>(ux + uy));
        NUM_BigSubtract(&r, &a, &b);
        EXPECT_EQ(Value(r), static_cast<int64_t>(ux - uy));
        NUM_BigMultiply(&r, &a, &b);
        EXPECT_EQ(Value(r), static_cast<int64_t>(ux * uy));
        EXPECT_EQ(r.length, 8u);
        if (y != 0 && !(x == INT64_MIN && y == -1)) {
            NUM_BigDivide(&r, &a, &b);
            EXPECT_EQ(Value(r), x / y);
            NUM_BigModulo(&r, &a, &b);
            EXPECT_EQ(Value(r), x % y);
        }
        NUM_BigXor(&r, &a, &b);
        EXPECT_EQ(Value(r), x ^ y);
        unsigned n = static_cast<unsigned>(uy % 64);
        NUM_BigShiftLeft(&r, &a, n);
        EXPECT_EQ(Value(r), static_cast<int64_t>(ux << n));
        NUM_BigShiftRight(&r, &a, n);
        EXPECT_EQ(Value(r), x >> n);
        EXPECT_EQ(NUM_BigLess(&a, &b), x < y);
        EXPECT_EQ(NUM_BigLessUnsigned(&a, &b), ux < uy);
        EXPECT_EQ(NUM_BigEqual(&a, &b), x == y);
        EXPECT_EQ(Decimal(a), Int128Text(x));
    }
}

// Wide mode gives the exact results; operands up to 2^100 keep them within 128 bits.
TEST_F(BigIntTest, WideModeMatchesInt128) {
    std::mt19937_64 engine(7);
    auto next = [&](int bits) {
        u128 r = (static_cast<u128>(engine()) << 64) | engine();
        i128 v = static_cast<i128>(r >> (128 - 1 - engine() % bits));
        return engine() & 1 ? -v : v;
    };
    for (int i = 0; i < 5000; ++i) {
        i128 x = next(100), y = next(100);
        SCOPED_TRACE(testing::Message() << Int128Text(x) << " " << Int128Text(y));
        NumBigInt a = Wide(x, engine() & 1 ? 16 : 24), b = Wide(y), r;
        if (x >= INT64_MIN && x <= INT64_MAX && (engine() & 1)) {
            a = Wide(x, 8);
        }
        NUM_BigAdd(&r, &a, &b);
        EXPECT_EQ(Value(r), x + y);
        NUM_BigSubtract(&r, &a, &b);
        EXPECT_EQ(Value(r), x - y);
        NUM_BigNegate(&r, &a);
        EXPECT_EQ(Value(r), -x);
        NUM_BigAnd(&r, &a, &b);
        EXPECT_EQ(Value(r), x & y);
        NUM_BigOr(&r, &a, &b);
        EXPECT_EQ(Value(r), x | y);
        NUM_BigNot(&r, &a);
        EXPECT_EQ(Value(r), ~x);
        EXPECT_EQ(NUM_BigLess(&a, &b), x < y);
        EXPECT_EQ(NUM_BigEqual(&a, &b), x == y);
        EXPECT_EQ(Decimal(a), Int128Text(x));
        if (y != 0) {
            NUM_BigDivide(&r, &a, &b);
            EXPECT_EQ(Value(r), x / y);
            NUM_BigModulo(&r, &a, &b);
            EXPECT_EQ(Value(r), x % y);
        }
        i128 small1 = next(60), small2 = next(60);
        NumBigInt s1 = Wide(small1, 8 + 8 * (engine() % 2)), s2 = Wide(small2, 8), p;
        NUM_BigMultiply(&p, &s1, &s2);
        EXPECT_EQ(Value(p), small1 * small2);
        uint64_t factor = engine() >> (engine() % 64);
        NUM_BigMultiplyScalar(&s1, factor);
        EXPECT_EQ(Value(s1), small1 * static_cast<i128>(factor));
        unsigned shift = static_cast<unsigned>(engine() % 26);
        NUM_BigShiftLeft(&r, &a, shift);
        EXPECT_EQ(Value(r), x * (static_cast<i128>(1) << shift));
        NUM_BigShiftRight(&r, &a, shift);
        EXPECT_EQ(Value(r), x >> shift);
    }
}

// Long division of values up to 264 bytes: quotient * divisor + remainder gives the dividend back.
TEST_F(BigIntTest, LongDivisionIdentity) {
    std::mt19937_64 engine(99);
    auto random = [&](unsigned words) {
        NumBigInt v;
        v.length = words * 8;
        v.flags = NUM_BIG_UNSIGNED;
        for (unsigned i = 0; i < words; ++i) {
            uint64_t w = engine();
            switch (engine() % 4) {
            case 0:
                w = ~0ull;
                break;
            case 1:
                w = 0;
                break;
            default:
                break;
            }
            NUM_BigSetWord(&v, i, w);
        }
        NUM_BigSetWord(&v, words - 1, NUM_BigWord(&v, words - 1) | 1);
        return v;
    };
    for (int i = 0; i < 2000; ++i) {
        unsigned na = 1 + engine() % 33, nb = 1 + engine() % na;
        NumBigInt a = random(na), b = random(nb), q, r, product, sum;
        NUM_BigDivModUnsigned(&q, &a, &b, &r);
        ASSERT_EQ(q.length, na * 8);
        ASSERT_EQ(r.length, na * 8);
        EXPECT_TRUE(NUM_BigLessUnsigned(&r, &b));
        NUM_BigMultiplyUnsigned(&product, &q, &b);
        NUM_BigAdd(&sum, &product, &r);
        EXPECT_TRUE(NUM_BigEqual(&sum, &a)) << "sizes " << na << "/" << nb;
    }
}

TEST_F(BigIntTest, ProductLengthsStayBounded) {
    NumBigInt a = Wide(-1, 8), square;
    NUM_BigShiftLeft(&a, &a, 1000); // about -2^1000, 16 words
    NUM_BigMultiply(&square, &a, &a);
    EXPECT_EQ(square.length, 256u);
    EXPECT_EQ(NUM_BigWord(&square, 31), uint64_t{1} << 16) << "2^2000";
    EXPECT_FALSE(NUM_BigIsNegative(&square));
    NumBigInt cube;
    NUM_BigMultiply(&cube, &square, &a);
    EXPECT_LE(cube.length, 264u);
    NumBigInt twoWords = Wide(static_cast<i128>(1) << 100), p;
    NUM_BigMultiply(&p, &twoWords, &twoWords);
    EXPECT_EQ(p.length, 32u) << "3 words by the significant lengths, one more for the carry";
}

} // namespace
