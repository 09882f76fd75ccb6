#include "cmd/num/word64.h"

#include <array>

namespace {

using u128 = unsigned __int128;

constexpr std::array<uint8_t, 256> MakeByteBitCounts() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>((i & 1) + table[i >> 1]);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kByteBitCounts = MakeByteBitCounts();

} // namespace

unsigned NUM_AddCarry64(unsigned carryIn, uint64_t x, uint64_t y, uint64_t *out) {
    uint64_t sum = x + y;
    unsigned carry = sum < x;
    uint64_t result = sum + (carryIn & 1);
    carry += result < sum;
    *out = result;
    return carry;
}

unsigned NUM_SubtractBorrow64(unsigned borrowIn, uint64_t x, uint64_t y, uint64_t *out) {
    uint64_t diff = x - y;
    unsigned borrow = x < y;
    uint64_t result = diff - (borrowIn & 1);
    borrow += diff < (borrowIn & 1);
    *out = result;
    return borrow;
}

uint64_t NUM_Multiply64Full(uint64_t x, uint64_t y, uint64_t *high) {
    u128 product = static_cast<u128>(x) * y;
    *high = static_cast<uint64_t>(product >> 64);
    return static_cast<uint64_t>(product);
}

uint64_t NUM_Multiply64(uint64_t x, uint64_t y) {
    return x * y;
}

uint64_t NUM_MultiplyHigh64(uint64_t x, uint64_t y) {
    return static_cast<uint64_t>((static_cast<u128>(x) * y) >> 64);
}

// Long division in two 32-bit digit steps on the normalised divisor; each digit estimate is at
// most two too large and is corrected before it is used.
uint64_t NUM_Divide128By64(uint64_t low, uint64_t high, uint64_t divisor, uint64_t *remainder) {
    if (high >= divisor) {
        if (remainder) {
            *remainder = 0;
        }
        return 0;
    }
    if (high == 0) {
        if (remainder) {
            *remainder = low % divisor;
        }
        return low / divisor;
    }
    constexpr uint64_t kBase = uint64_t{1} << 32;
    unsigned shift = NUM_LeadingZeros64(divisor);
    uint64_t v = divisor << shift;
    uint64_t vHigh = v >> 32;
    uint64_t vLow = v & 0xFFFFFFFFu;
    uint64_t top = (high << shift) | (shift ? low >> (64 - shift) : 0);
    uint64_t rest = low << shift;
    uint64_t restHigh = rest >> 32;
    uint64_t restLow = rest & 0xFFFFFFFFu;

    uint64_t q1 = top / vHigh;
    uint64_t rhat = top - q1 * vHigh;
    while (q1 >= kBase || q1 * vLow > kBase * rhat + restHigh) {
        --q1;
        rhat += vHigh;
        if (rhat >= kBase) {
            break;
        }
    }
    uint64_t middle = top * kBase + restHigh - q1 * v;
    uint64_t q0 = middle / vHigh;
    rhat = middle - q0 * vHigh;
    while (q0 >= kBase || q0 * vLow > kBase * rhat + restLow) {
        --q0;
        rhat += vHigh;
        if (rhat >= kBase) {
            break;
        }
    }
    if (remainder) {
        *remainder = (middle * kBase + restLow - q0 * v) >> shift;
    }
    return q1 * kBase + q0;
}

uint64_t NUM_Divide64By32(uint64_t x, uint32_t d, uint32_t *remainder) {
    if (d == 0) {
        if (remainder) {
            *remainder = 0;
        }
        return 0;
    }
    if (remainder) {
        *remainder = static_cast<uint32_t>(x % d);
    }
    return x / d;
}

uint32_t NUM_DivMod32(uint32_t x, uint32_t d, uint32_t *remainder) {
    if (d == 0) {
        if (remainder) {
            *remainder = 0;
        }
        return 0;
    }
    if (remainder) {
        *remainder = x % d;
    }
    return x / d;
}

uint64_t NUM_Fraction64(uint64_t u, uint64_t v) {
    return NUM_Divide128By64(0, v, u, nullptr);
}

// The quotient fits 64 bits exactly when n < d * 2^32, which is what the division checks.
uint64_t NUM_Ratio32(uint64_t d, uint64_t n) {
    return NUM_Divide128By64(n << 32, n >> 32, d, nullptr);
}

unsigned NUM_LeadingZeros64(uint64_t x) {
    return x ? static_cast<unsigned>(__builtin_clzll(x)) : 64;
}

uint64_t NUM_FunnelShiftLeft64(uint64_t low, uint64_t high, unsigned n) {
    if (n == 0) {
        return high;
    }
    if (n < 64) {
        return (high << n) | (low >> (64 - n));
    }
    return n < 128 ? low << (n - 64) : 0;
}

uint64_t NUM_FunnelShiftRight64(uint64_t low, uint64_t high, unsigned n) {
    if (n == 0) {
        return low;
    }
    if (n < 64) {
        return (low >> n) | (high << (64 - n));
    }
    return n < 128 ? high >> (n - 64) : 0;
}

uint64_t NUM_Parity64(uint64_t x) {
    uint32_t lowHalf = static_cast<uint32_t>(x);
    uint32_t highHalf = static_cast<uint32_t>(x >> 32);
    for (unsigned shift : {16u, 8u, 4u, 2u, 1u}) {
        lowHalf ^= lowHalf >> shift;
        highHalf ^= highHalf >> shift;
    }
    return lowHalf ^ (highHalf & 1);
}

unsigned NUM_PopCount32(uint32_t x) {
    if (x < 256) {
        return kByteBitCounts[x];
    }
    if (x < 65536) {
        return kByteBitCounts[x & 0xFF] + kByteBitCounts[x >> 8];
    }
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (x * 0x01010101u) >> 24;
}

uint64_t NUM_Load64(const void *address) {
    const auto *bytes = static_cast<const uint8_t *>(address);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

void *NUM_Store64(void *address, uint64_t value) {
    auto *bytes = static_cast<uint8_t *>(address);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return address;
}
