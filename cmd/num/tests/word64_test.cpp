#include "cmd/num/word64.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using u128 = unsigned __int128;

// Random words that often sit near the edges where carries and corrections happen.
class WordSource {
public:
    uint64_t Next() {
        uint64_t r = engine_();
        switch (engine_() % 6) {
        case 0:
            return r >> (engine_() % 64);
        case 1:
            return ~(r >> (engine_() % 64));
        case 2:
            return uint64_t{1} << (engine_() % 64);
        case 3:
            return r & 0xFFFFFFFF;
        default:
            return r;
        }
    }

private:
    std::mt19937_64 engine_{0x5EED};
};

TEST(Word64, EdgeCases) {
    uint64_t out = 7;
    EXPECT_EQ(NUM_AddCarry64(1, ~uint64_t{0}, 0, &out), 1u);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(NUM_SubtractBorrow64(1, 0, 0, &out), 1u);
    EXPECT_EQ(out, ~uint64_t{0});

    uint64_t rem = 9;
    EXPECT_EQ(NUM_Divide128By64(0, 1, 3, &rem), ~uint64_t{0} / 3);
    EXPECT_EQ(rem, 1u);
    EXPECT_EQ(NUM_Divide128By64(0, 5, 5, &rem), 0u);
    EXPECT_EQ(rem, 0u);
    EXPECT_EQ(NUM_Divide128By64(123, 0, 0, &rem), 0u) << "zero divisor";
    EXPECT_EQ(NUM_Fraction64(3, 1), ~uint64_t{0} / 3);
    EXPECT_EQ(NUM_Fraction64(3, 3), 0u);
    EXPECT_EQ(NUM_LeadingZeros64(0), 64u);
    EXPECT_EQ(NUM_LeadingZeros64(1), 63u);
    EXPECT_EQ(NUM_PopCount32(0xFFFFFFFF), 32u);

    uint32_t rem32 = 5;
    EXPECT_EQ(NUM_Divide64By32(100, 0, &rem32), 0u) << "zero divisor must not trap";
    EXPECT_EQ(rem32, 0u);
    EXPECT_EQ(NUM_DivMod32(100, 0, &rem32), 0u);
    EXPECT_EQ(NUM_DivMod32(100, 7, &rem32), 14u);
    EXPECT_EQ(rem32, 2u);

    // 32.32 ratios: 1/2 is 0x80000000; n must stay below d * 2^32; large divisors keep all bits of n.
    EXPECT_EQ(NUM_Ratio32(2, 1), 0x80000000u);
    EXPECT_EQ(NUM_Ratio32(1, uint64_t{1} << 32), 0u);
    EXPECT_EQ(NUM_Ratio32(0, 1), 0u);
    EXPECT_EQ(NUM_Ratio32(uint64_t{1} << 32, 0xFFFF), 0xFFFFu);
    EXPECT_EQ(NUM_Ratio32(uint64_t{1} << 60, ~uint64_t{0}), 0xFFFFFFFFFu);

    EXPECT_EQ(NUM_FunnelShiftLeft64(0x8000000000000000, 1, 1), 3u);
    EXPECT_EQ(NUM_FunnelShiftLeft64(5, 9, 0), 9u);
    EXPECT_EQ(NUM_FunnelShiftRight64(0, 3, 1), 0x8000000000000000u);
    EXPECT_EQ(NUM_FunnelShiftRight64(5, 9, 0), 5u);
}

TEST(Word64, UnalignedLoadStoreIsLittleEndian) {
    uint8_t buffer[16] = {};
    EXPECT_EQ(NUM_Store64(buffer + 3, 0x0102030405060708), buffer + 3);
    EXPECT_EQ(buffer[3], 0x08);
    EXPECT_EQ(buffer[10], 0x01);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[11], 0);
    EXPECT_EQ(NUM_Load64(buffer + 3), 0x0102030405060708u);
}

TEST(Word64, RandomAgainstInt128) {
    WordSource source;
    for (int i = 0; i < 20000; ++i) {
        uint64_t x = source.Next();
        uint64_t y = source.Next();
        unsigned carryIn = i & 1;
        SCOPED_TRACE(testing::Message() << std::hex << "x=" << x << " y=" << y << " c=" << carryIn);

        uint64_t out;
        u128 sum = static_cast<u128>(x) + y + carryIn;
        EXPECT_EQ(NUM_AddCarry64(carryIn, x, y, &out), static_cast<unsigned>(sum >> 64));
        EXPECT_EQ(out, static_cast<uint64_t>(sum));
        u128 diff = static_cast<u128>(x) - y - carryIn;
        EXPECT_EQ(NUM_SubtractBorrow64(carryIn, x, y, &out), static_cast<unsigned>((diff >> 64) & 1));
        EXPECT_EQ(out, static_cast<uint64_t>(diff));

        u128 product = static_cast<u128>(x) * y;
        uint64_t high;
        EXPECT_EQ(NUM_Multiply64Full(x, y, &high), static_cast<uint64_t>(product));
        EXPECT_EQ(high, static_cast<uint64_t>(product >> 64));
        EXPECT_EQ(NUM_MultiplyHigh64(x, y), high);
        EXPECT_EQ(NUM_Multiply64(x, y), static_cast<uint64_t>(product));

        // (high:low) / divisor with high < divisor, plus the overflowing case.
        uint64_t divisor = y ? y : 1;
        uint64_t top = x % divisor;
        uint64_t low = source.Next();
        u128 dividend = (static_cast<u128>(top) << 64) | low;
        uint64_t rem;
        EXPECT_EQ(NUM_Divide128By64(low, top, divisor, &rem), static_cast<uint64_t>(dividend / divisor));
        EXPECT_EQ(rem, static_cast<uint64_t>(dividend % divisor));
        EXPECT_EQ(NUM_Divide128By64(low, divisor, divisor, &rem), 0u);

        uint64_t u = x | 1, v = y;
        uint64_t expectedFraction = v < u ? static_cast<uint64_t>((static_cast<u128>(v) << 64) / u) : 0;
        EXPECT_EQ(NUM_Fraction64(u, v), expectedFraction);
        u128 ratio = x ? (static_cast<u128>(y) << 32) / x : 0;
        EXPECT_EQ(NUM_Ratio32(x, y), ratio >> 64 ? 0 : static_cast<uint64_t>(ratio));

        unsigned n = static_cast<unsigned>(low % 64);
        u128 pair = (static_cast<u128>(x) << 64) | y;
        EXPECT_EQ(NUM_FunnelShiftLeft64(y, x, n), static_cast<uint64_t>((pair << n) >> 64));
        EXPECT_EQ(NUM_FunnelShiftRight64(y, x, n), static_cast<uint64_t>(pair >> n));

        EXPECT_EQ(NUM_LeadingZeros64(x), x ? static_cast<unsigned>(__builtin_clzll(x)) : 64u);
        EXPECT_EQ(NUM_Parity64(x) & 1, static_cast<uint64_t>(__builtin_parityll(x)));
        uint32_t word32 = static_cast<uint32_t>(x >> (n % 33));
        EXPECT_EQ(NUM_PopCount32(word32), static_cast<unsigned>(__builtin_popcount(word32)));
        uint32_t d32 = static_cast<uint32_t>(y >> (n % 33));
        if (d32) {
            uint32_t rem32;
            EXPECT_EQ(NUM_Divide64By32(x, d32, &rem32), x / d32);
            EXPECT_EQ(rem32, x % d32);
        }
    }
}

} // namespace
