#include "cmd/num/doubletext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using u128 = unsigned __int128;

// Natural numbers of up to 2560 bits for the exact conversions and the power tables.
struct Nat {
    static constexpr int kLimbs = 80;
    uint32_t limb[kLimbs];
    int size = 0; // limbs in use; the top one is non-zero
};

void NatSet(Nat &a, uint64_t v) {
    a.size = 0;
    while (v != 0) {
        a.limb[a.size++] = static_cast<uint32_t>(v);
        v >>= 32;
    }
}

void NatMulSmall(Nat &a, uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < a.size; ++i) {
        uint64_t p = static_cast<uint64_t>(a.limb[i]) * m + carry;
        a.limb[i] = static_cast<uint32_t>(p);
        carry = p >> 32;
    }
    if (carry != 0) {
        a.limb[a.size++] = static_cast<uint32_t>(carry);
    }
}

void NatMulPow10(Nat &a, int e) {
    static const uint32_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    for (; e >= 9; e -= 9) {
        NatMulSmall(a, 1000000000);
    }
    if (e > 0) {
        NatMulSmall(a, kPow10[e]);
    }
}

int NatBits(const Nat &a) {
    return a.size == 0 ? 0 : (a.size - 1) * 32 + 32 - __builtin_clz(a.limb[a.size - 1]);
}

bool NatBit(const Nat &a, int bit) {
    int i = bit / 32;
    return bit >= 0 && i < a.size && ((a.limb[i] >> (bit % 32)) & 1);
}

// 64 bits of a starting at bit position low (bits beyond the top are zero).
uint64_t NatBitsAt(const Nat &a, int low) {
    uint64_t v = 0;
    for (int i = 63; i >= 0; --i) {
        v = (v << 1) | (NatBit(a, low + i) ? 1 : 0);
    }
    return v;
}

bool NatAnyBelow(const Nat &a, int bit) {
    for (int i = 0; i < a.size && i * 32 < bit; ++i) {
        uint32_t mask = bit - i * 32 >= 32 ? ~0u : ((1u << (bit - i * 32)) - 1);
        if (a.limb[i] & mask) {
            return true;
        }
    }
    return false;
}

void NatShiftLeft(Nat &a, int bits) {
    if (a.size == 0 || bits == 0) {
        return;
    }
    int words = bits / 32, b = bits % 32;
    int newSize = a.size + words + 1;
    for (int i = newSize - 1; i >= 0; --i) {
        int src = i - words;
        uint32_t high = src >= 0 && src < a.size ? a.limb[src] : 0;
        uint32_t low = src - 1 >= 0 && src - 1 < a.size ? a.limb[src - 1] : 0;
        a.limb[i] = b == 0 ? high : (high << b) | (low >> (32 - b));
    }
    a.size = newSize;
    while (a.size > 0 && a.limb[a.size - 1] == 0) {
        --a.size;
    }
}

void NatShiftRight1(Nat &a) {
    for (int i = 0; i < a.size; ++i) {
        a.limb[i] = (a.limb[i] >> 1) | (i + 1 < a.size ? a.limb[i + 1] << 31 : 0);
    }
    while (a.size > 0 && a.limb[a.size - 1] == 0) {
        --a.size;
    }
}

int NatCompare(const Nat &a, const Nat &b) {
    if (a.size != b.size) {
        return a.size < b.size ? -1 : 1;
    }
    for (int i = a.size - 1; i >= 0; --i) {
        if (a.limb[i] != b.limb[i]) {
            return a.limb[i] < b.limb[i] ? -1 : 1;
        }
    }
    return 0;
}

// a -= b for a >= b.
void NatSub(Nat &a, const Nat &b) {
    int64_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        int64_t d = static_cast<int64_t>(a.limb[i]) - (i < b.size ? b.limb[i] : 0) - borrow;
        borrow = d < 0;
        a.limb[i] = static_cast<uint32_t>(d);
    }
    while (a.size > 0 && a.limb[a.size - 1] == 0) {
        --a.size;
    }
}

// floor(n / d) for a quotient below 2^(maxBits + 1); *inexact tells whether a remainder was left.
u128 NatDivide(Nat n, const Nat &d, int maxBits, bool *inexact) {
    Nat shifted = d;
    NatShiftLeft(shifted, maxBits);
    u128 q = 0;
    for (int i = maxBits; i >= 0; --i) {
        if (NatCompare(n, shifted) >= 0) {
            NatSub(n, shifted);
            q |= static_cast<u128>(1) << i;
        }
        NatShiftRight1(shifted);
    }
    if (inexact) {
        *inexact = n.size != 0;
    }
    return q;
}

// Correct rounding (to nearest, ties to even) of mant * 2^exp2 plus a sticky part below mant;
// mant has bit 63 set.
double RoundToDouble(uint64_t mant, int exp2, bool sticky) {
    int topExp = exp2 + 63;
    if (topExp > 1023) {
        return HUGE_VAL;
    }
    int unitExp = std::max(topExp - 52, -1074);
    int shift = unitExp - exp2;
    if (shift > 64) {
        return 0.0;
    }
    uint64_t m;
    bool half, below;
    if (shift == 64) {
        m = 0;
        half = mant >> 63;
        below = (mant << 1) != 0 || sticky;
    } else {
        m = mant >> shift;
        uint64_t halfBit = uint64_t{1} << (shift - 1);
        uint64_t rest = mant & ((halfBit << 1) - 1);
        half = (rest & halfBit) != 0;
        below = (rest & (halfBit - 1)) != 0 || sticky;
    }
    if (half && (below || (m & 1))) {
        ++m;
    }
    return std::ldexp(static_cast<double>(m), unitExp);
}

int DecimalDigitCount(uint64_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// The double nearest to digits * 10^exponent, computed exactly.
double DecimalToDouble(uint64_t digits, long exponent) {
    if (digits == 0) {
        return 0.0;
    }
    int count = DecimalDigitCount(digits);
    if (count + exponent > 310) {
        return HUGE_VAL;
    }
    if (count + exponent < -343) {
        return 0.0;
    }
    Nat n;
    NatSet(n, digits);
    if (exponent >= 0) {
        NatMulPow10(n, static_cast<int>(exponent));
        int bits = NatBits(n);
        if (bits <= 64) {
            uint64_t v = NatBitsAt(n, 0);
            return RoundToDouble(v << (64 - bits), bits - 64, false);
        }
        return RoundToDouble(NatBitsAt(n, bits - 64), bits - 64, NatAnyBelow(n, bits - 64));
    }
    Nat power;
    NatSet(power, 1);
    NatMulPow10(power, static_cast<int>(-exponent));
    int shift = NatBits(power) - NatBits(n) + 65;
    NatShiftLeft(n, shift);
    bool inexact;
    u128 q = NatDivide(n, power, 66, &inexact);
    int qBits = 128 - (static_cast<uint64_t>(q >> 64) ? __builtin_clzll(static_cast<uint64_t>(q >> 64))
                                                      : 64 + __builtin_clzll(static_cast<uint64_t>(q)));
    int drop = qBits - 64;
    uint64_t mant = static_cast<uint64_t>(q >> drop);
    bool sticky = inexact || (q & ((static_cast<u128>(1) << drop) - 1)) != 0;
    return RoundToDouble(mant, drop - shift, sticky);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

int EndStatus(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u <= ' ' || u == 0x7F) ? NUM_DOUBLE_END_BLANK : NUM_DOUBLE_END_PRINTABLE;
}

// Exponent accumulations saturate: a text of millions of digits must not overflow them.
constexpr long kExponentLimit = 1000000;

void Bump(long &exponent, long delta) {
    exponent = std::clamp(exponent + delta, -kExponentLimit, kExponentLimit);
}

// Reads the exponent digits after the exponent letter (optional sign, at most three significant
// digits) and adds them to *exponent; p is left at the first character not used. Returns 0 or a
// reader status.
int ReadExponent(const char *&p, long *exponent) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!IsDigit(*p)) {
        return NUM_DOUBLE_NO_EXPONENT_DIGITS;
    }
    long value = 0;
    int significant = 0;
    int status = 0;
    for (; IsDigit(*p); ++p) {
        if (value == 0 && *p == '0') {
            continue;
        }
        if (significant == 3) {
            status = NUM_DOUBLE_EXPONENT_TOO_LONG;
            break;
        }
        value = value * 10 + (*p - '0');
        ++significant;
    }
    Bump(*exponent, negative ? -value : value);
    return status;
}

struct PowerTables {
    struct Coarse {
        int binary, decimal;
        uint64_t up;   // 2^binary * 10^-decimal, 4.60 fixed point
        uint64_t down; // 2^-binary * 10^decimal
    };
    std::array<Coarse, 8> coarse;
    std::array<uint64_t, 103> fineUp; // 2^f * 10^-d in [0.1, 1)
    std::array<int, 103> fineUpDecimal;
    std::array<uint64_t, 103> fineDown; // 2^-f * 10^d in [0.1, 1)
    std::array<int, 103> fineDownDecimal;
};

// round(2^binary * 2^60 / 10^decimal)
uint64_t ScaledRatioUp(int binary, int decimal) {
    Nat numerator, denominator;
    NatSet(numerator, 1);
    NatShiftLeft(numerator, binary + 61);
    NatSet(denominator, 1);
    NatMulPow10(denominator, decimal);
    u128 twice = NatDivide(numerator, denominator, 66, nullptr);
    return static_cast<uint64_t>((twice + 1) >> 1);
}

// round(10^decimal * 2^60 / 2^binary)
uint64_t ScaledRatioDown(int binary, int decimal) {
    Nat power;
    NatSet(power, 1);
    NatMulPow10(power, decimal);
    if (binary <= 60) {
        NatShiftLeft(power, 60 - binary);
        return NatBitsAt(power, 0);
    }
    int low = binary - 60;
    return NatBitsAt(power, low) + (NatBit(power, low - 1) ? 1 : 0);
}

PowerTables BuildPowerTables() {
    PowerTables t{};
    const int steps[8][2] = {{970, 292}, {877, 264}, {681, 205}, {588, 177},
                             {485, 146}, {392, 118}, {196, 59},  {93, 28}};
    for (int i = 0; i < 8; ++i) {
        t.coarse[i] = {steps[i][0], steps[i][1], ScaledRatioUp(steps[i][0], steps[i][1]),
                       ScaledRatioDown(steps[i][0], steps[i][1])};
    }
    for (int f = 0; f <= 102; ++f) {
        // d is the smallest power of ten above 2^f, and the largest below 2^f for the inverse.
        Nat two, ten;
        NatSet(two, 1);
        NatShiftLeft(two, f);
        NatSet(ten, 1);
        int d = 0;
        while (NatCompare(ten, two) <= 0) {
            NatMulSmall(ten, 10);
            ++d;
        }
        t.fineUpDecimal[f] = d;
        t.fineUp[f] = ScaledRatioUp(f, d);
        int down = f == 0 ? 0 : d - 1;
        t.fineDownDecimal[f] = down;
        t.fineDown[f] = f == 0 ? 0 : ScaledRatioDown(f, down);
    }
    return t;
}

const PowerTables &Tables() {
    static const PowerTables tables = BuildPowerTables();
    return tables;
}

// floor(m * 2^binary / 10^decimal), for a result below 2^63.
uint64_t ExactScaled(uint64_t m, int binary, int decimal) {
    Nat numerator, denominator;
    NatSet(numerator, m);
    NatSet(denominator, 1);
    if (binary > 0) {
        NatShiftLeft(numerator, binary);
    } else {
        NatShiftLeft(denominator, -binary);
    }
    if (decimal < 0) {
        NatMulPow10(numerator, -decimal);
    } else {
        NatMulPow10(denominator, decimal);
    }
    return static_cast<uint64_t>(NatDivide(numerator, denominator, 63, nullptr));
}

uint64_t MultiplyFixed(uint64_t value, uint64_t factor) {
    return static_cast<uint64_t>((static_cast<u128>(value) * factor) >> 60);
}

char *AppendDigits(char *out, const char *digits, int count) {
    std::memcpy(out, digits, count);
    return out + count;
}

char *AppendRepeated(char *out, char c, int count) {
    for (int i = 0; i < count; ++i) {
        *out++ = c;
    }
    return out;
}

char *AppendInt(char *out, long value) {
    char digits[24];
    int n = 0;
    unsigned long magnitude =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *out++ = '-';
    }
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

} // namespace

int NUM_DoubleFromText(double *out, const char *text, const char **end) {
    const char *p = text;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        return NUM_DoubleFromHexText(out, p + 2, end, negative);
    }
    uint64_t digits = 0;
    int significant = 0;
    long exponent = 0;
    bool point = false, anyDigit = false;
    int status = -1;
    for (;; ++p) {
        if (IsDigit(*p)) {
            anyDigit = true;
            if (digits == 0 && *p == '0') {
                Bump(exponent, point ? -1 : 0);
            } else if (significant < 15) {
                digits = digits * 10 + static_cast<uint64_t>(*p - '0');
                ++significant;
                Bump(exponent, point ? -1 : 0);
            } else if (!point) {
                Bump(exponent, 1);
            }
        } else if (*p == '.') {
            if (point) {
                status = NUM_DOUBLE_SECOND_POINT;
                break;
            }
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) {
        *out = 0.0;
        if (end) {
            *end = text;
        }
        return NUM_DOUBLE_NO_DIGITS;
    }
    if (status < 0 && (*p == 'e' || *p == 'E')) {
        ++p;
        int exponentStatus = ReadExponent(p, &exponent);
        if (exponentStatus != 0) {
            status = exponentStatus;
        }
    }
    if (status < 0) {
        status = EndStatus(*p);
    }
    double value = DecimalToDouble(digits, exponent);
    *out = negative ? -value : value;
    if (end) {
        *end = p;
    }
    return status;
}

int NUM_DoubleFromHexText(double *out, const char *text, const char **end, bool negative) {
    const char *p = text;
    uint64_t mantissa = 0;
    long exponent = 0;
    bool point = false, anyDigit = false, sticky = false;
    int status = -1;
    for (;; ++p) {
        int h = HexValue(*p);
        if (h >= 0) {
            anyDigit = true;
            if (mantissa < (uint64_t{1} << 60)) {
                // More bits than a double holds are kept; the rounding below decides on them.
                mantissa = mantissa * 16 + static_cast<uint64_t>(h);
                Bump(exponent, point ? -4 : 0);
            } else {
                sticky |= h != 0;
                Bump(exponent, point ? 0 : 4);
            }
        } else if (*p == '.') {
            if (point) {
                status = NUM_DOUBLE_SECOND_POINT;
                break;
            }
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) {
        *out = negative ? -0.0 : 0.0;
        if (end) {
            *end = text;
        }
        return NUM_DOUBLE_NO_DIGITS;
    }
    if (status < 0 && (*p == 'p' || *p == 'P')) {
        ++p;
        int exponentStatus = ReadExponent(p, &exponent);
        if (exponentStatus != 0) {
            status = exponentStatus;
        }
    }
    if (status < 0) {
        status = EndStatus(*p);
    }
    double value = 0.0;
    if (mantissa != 0) {
        int normalise = __builtin_clzll(mantissa);
        long exp2 = std::clamp<long>(exponent - normalise, -5000, 5000);
        value = RoundToDouble(mantissa << normalise, static_cast<int>(exp2), sticky);
    }
    *out = std::copysign(value, negative ? -1.0 : 1.0);
    if (end) {
        *end = p;
    }
    return status;
}

void NUM_DoubleToText(char *buffer, double value) {
    if (std::isnan(value)) {
        std::strcpy(buffer, "NaN");
        return;
    }
    if (std::isinf(value)) {
        std::strcpy(buffer, value < 0 ? "-Inf" : "Inf");
        return;
    }
    bool negative = value < 0;
    if (value == 0) {
        NUM_DoubleDigitsToText(buffer, false, 0, 0);
        return;
    }
    int k;
    double fraction = std::frexp(std::fabs(value), &k);
    const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53))
                              << 8; // value = mantissa * 2^(k-61)
    uint64_t v = mantissa;
    int f = k - 61;
    int decimal = 0;
    const PowerTables &t = Tables();
    while (std::abs(f) > 102) {
        const PowerTables::Coarse *step = &t.coarse.back();
        for (const auto &c : t.coarse) {
            if (c.binary <= std::abs(f)) {
                step = &c;
                break;
            }
        }
        if (f > 0) {
            v = MultiplyFixed(v, step->up);
            f -= step->binary;
            decimal += step->decimal;
        } else {
            v = MultiplyFixed(v, step->down);
            f += step->binary;
            decimal -= step->decimal;
        }
    }
    if (f >= 0) {
        v = MultiplyFixed(v, t.fineUp[f]);
        decimal += t.fineUpDecimal[f];
    } else {
        v = MultiplyFixed(v, t.fineDown[-f]);
        decimal -= t.fineDownDecimal[-f];
    }
    // The table products are off by a few units at most; where that could change the rounding of
    // the last digit or the digit count, the scaled value is computed exactly.
    constexpr uint64_t kMargin = 16;
    constexpr uint64_t kTenPow18 = 1000000000000000000u;
    uint64_t dropped = v % 1000;
    if ((dropped > 500 - kMargin && dropped < 500 + kMargin) ||
        (v > kTenPow18 - kMargin && v < kTenPow18 + kMargin)) {
        v = ExactScaled(mantissa, k - 61, decimal);
    }
    NUM_DoubleDigitsToText(buffer, negative, (v + 500) / 1000, decimal + 3);
}

void NUM_DoubleDigitsToText(char *buffer, bool negative, uint64_t digits, int decimalExponent) {
    char *out = buffer;
    long exponent = decimalExponent;
    if (negative) {
        *out++ = '-';
    }
    if (digits == 0) {
        std::strcpy(out, "0.0");
        return;
    }
    while (digits % 10 == 0) {
        digits /= 10;
        ++exponent;
    }
    char text[20];
    int count = 0;
    for (uint64_t d = digits; d != 0; d /= 10) {
        ++count;
    }
    for (int i = count - 1; i >= 0; --i, digits /= 10) {
        text[i] = static_cast<char>('0' + digits % 10);
    }
    long point = static_cast<long>(count) + exponent;
    if (exponent >= -15 && !(exponent >= 0 && point > 15)) {
        if (exponent < 0 && point <= 0) {
            out = AppendDigits(out, "0.", 2);
            out = AppendRepeated(out, '0', static_cast<int>(-point));
            out = AppendDigits(out, text, count);
        } else if (exponent < 0) {
            out = AppendDigits(out, text, static_cast<int>(point));
            *out++ = '.';
            out = AppendDigits(out, text + point, count - static_cast<int>(point));
        } else {
            out = AppendDigits(out, text, count);
            out = AppendRepeated(out, '0', static_cast<int>(exponent));
            out = AppendDigits(out, ".0", 2);
        }
    } else if (count > 1) {
        *out++ = text[0];
        *out++ = '.';
        out = AppendDigits(out, text + 1, count - 1);
        *out++ = 'E';
        out = AppendInt(out, point - 1);
    } else {
        *out++ = text[0];
        out = AppendDigits(out, ".0E", 3);
        out = AppendInt(out, exponent);
    }
    *out = '\0';
}
