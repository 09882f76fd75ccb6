#include "cmd/num/numformat.h"

#include "cmd/num/floattext.h"
#include "cmd/num/word64.h"

#include <cstring>

namespace {

struct FormatEntry {
    int number;
    const char *name;
    const char *prefix;
    int bytes;
};

// clang-format off
constexpr FormatEntry kFormats[] = {
    {1, "ieee", "%F.I ", 4},
    {2, "ieee-double", "%F.ID ", 8},
    {3, "mffp", "%F.MFFP ", 4},
    {4, "ieee-ext-96g", "%F.IX96G ", 12},
    {5, "ieee-rev", "%F.IR ", 4},
    {6, "dsp-16", "%F.D16 ", 4},
    {7, "ieee-swapped", "%F.IS ", 4},
    {8, "ieee-double-swapped", "%F.IDS ", 8},
    {9, "pdp11", "%F.P11 ", 4},
    {10, "pdp11-double", "%F.P11D ", 8},
    {11, "dsp-16-fix", "%F.D16F ", 2},
    {12, "dsp-32-fix", "%F.D32F ", 4},
    {13, "ieee-ext-80", "%F.IX80 ", 10},
    {14, "m56-dsp", "%F.M56 ", 6},
    {15, "fract-24", "%F.F24 ", 3},
    {16, "fract-48", "%F.F48 ", 6},
    {17, "ieee-double-toggle", "%F.IDT ", 8},
    {18, "fract-16", "%F.F16 ", 2},
    {19, "fract-32", "%F.F32 ", 4},
    {20, "m560-dsp", "%F.M560 ", 6},
    {21, "m561-dsp", "%F.M561 ", 4},
    {22, "rtosuh", "%F.RTOSUH ", 4},
    {23, "rtosuh-double", "%F.RTOSUHD ", 8},
    {24, "dsp16-c", "%F.D16C ", 4},
    {27, "laccum", "%F.LACCUM ", 8},
    {28, "fract-64", "%F.F64 ", 8},
    {29, "micro", "%F.MICRO ", 4},
    {30, "fract-40-g", "%F.F40G ", 5},
    {31, "fract-8", "%F.F8 ", 1},
    {32, "ufract-8", "%F.UF8 ", 1},
    {33, "ufract-16", "%F.UF16 ", 2},
    {34, "ufract-24", "%F.UF24 ", 3},
    {35, "ufract-32", "%F.UF32 ", 4},
    {36, "ufract-48", "%F.UF48 ", 6},
    {37, "ufract-64", "%F.UF64 ", 8},
    {38, "milli", "%F.MILLI ", 4},
    {39, "micro64", "%F.MICRO64 ", 8},
    {40, "milli64", "%F.MILLI64 ", 8},
    {41, "nano64", "%F.NANO64 ", 8},
    {42, "pico64", "%F.PICO64 ", 8},
    {43, "ieee-quad", "%F.IQ ", 16},
    {44, "ieee-ext-96", "%F.IX96 ", 12},
    {45, "ieee-half", "%F.IH ", 2},
    {46, "arm-half", "%F.AH ", 2},
    {47, nullptr, nullptr, 2},
    {48, "fract-72-g", "%F.F72G ", 9},
    {49, "fract-16u", "%F.F16U ", 4},
};
// clang-format on

const FormatEntry *FindFormat(int number) {
    for (const auto &f : kFormats)
        if (f.number == number)
            return &f;
    return nullptr;
}

// Fixed-point layouts: total bits, fraction bits, signedness, decoded precision, first byte used.
struct FixedLayout {
    int number;
    int bits;
    int fraction;
    bool isSigned;
    uint8_t precision;
    int offset;
};

constexpr FixedLayout kFixed[] = {
    {15, 24, 23, true, 7, 0},   {16, 48, 47, true, 15, 0},  {18, 16, 15, true, 5, 0},
    {19, 32, 31, true, 10, 0},  {27, 64, 46, true, 19, 0},  {28, 64, 63, true, 19, 0},
    {30, 40, 31, true, 10, 0},  {31, 8, 7, true, 3, 0},     {48, 64, 55, true, 24, 1},
    {49, 16, 15, true, 5, 2},   {32, 8, 8, false, 3, 0},    {33, 16, 16, false, 5, 0},
    {34, 24, 24, false, 7, 0},  {35, 32, 32, false, 10, 0}, {36, 48, 48, false, 15, 0},
    {37, 64, 64, false, 20, 0},
};

const FixedLayout *FindFixed(int number) {
    for (const auto &f : kFixed)
        if (f.number == number)
            return &f;
    return nullptr;
}

uint64_t LoadLE(const uint8_t *b, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | b[i];
    return v;
}

void StoreLE(uint8_t *b, int n, uint64_t v) {
    for (int i = 0; i < n; ++i, v >>= 8)
        b[i] = static_cast<uint8_t>(v);
}

int64_t SignExtend(uint64_t v, int bits) {
    if (bits >= 64)
        return static_cast<int64_t>(v);
    const uint64_t signBit = 1ULL << (bits - 1);
    v &= (signBit << 1) - 1;
    return static_cast<int64_t>((v ^ signBit) - signBit);
}

uint64_t Magnitude(int64_t v) {
    return v < 0 ? 0ULL - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

NumFloat Record(uint64_t m, int16_t e, uint8_t s, uint8_t p) {
    NumFloat x{};
    x.m = m;
    x.e = e;
    x.s = s;
    x.p = p;
    return x;
}

// A finite decoded value m * 2^e, normalised; exponents beyond the record's range become zero or
// infinity rather than wrapping.
NumFloat Finite(uint64_t m, int e, uint8_t s, uint8_t p) {
    if (m == 0)
        return NUM_FloatZero();
    const unsigned lz = NUM_LeadingZeros64(m);
    m <<= lz;
    e -= static_cast<int>(lz);
    if (e < INT16_MIN)
        return NUM_FloatZero(s);
    if (e > INT16_MAX)
        return NUM_FloatInfinity(s);
    return Record(m, static_cast<int16_t>(e), s, p);
}

NumFloat NaNWithSign(uint8_t s, uint8_t p = NUM_FLOAT_P_NAN) {
    return Record(0, 0, s, p);
}

// IEEE binary formats with a hidden leading bit. shift places the mantissa in m.
NumFloat DecodeIeee(uint64_t bits, int expBits, int fracBits, int shift, uint8_t p, uint8_t subnormalP,
                    bool hasSpecials = true) {
    const uint64_t fracMask = (1ULL << fracBits) - 1;
    const int expMax = (1 << expBits) - 1;
    const int bias = (1 << (expBits - 1)) - 1;
    const uint8_t s = static_cast<uint8_t>(bits >> (expBits + fracBits) & 1);
    const int exp = static_cast<int>(bits >> fracBits) & expMax;
    const uint64_t frac = bits & fracMask;
    if (exp == 0 && frac == 0)
        return NUM_FloatZero(s);
    if (hasSpecials && exp == expMax)
        return frac == 0 ? NUM_FloatInfinity(s) : NaNWithSign(s);
    if (exp == 0)
        return Finite(frac << shift, 1 - bias - fracBits - shift, s, subnormalP);
    return Finite((frac | (1ULL << fracBits)) << shift, exp - bias - fracBits - shift, s, p);
}

// 80-bit extended: explicit leading bit. Denormals share the scale of exponent 1 (2^-16445 per
// mantissa unit), as in the hardware format.
NumFloat DecodeExtended(const uint8_t *b) {
    const uint64_t mant = LoadLE(b, 8);
    const unsigned se = static_cast<unsigned>(LoadLE(b + 8, 2));
    const int exp = static_cast<int>(se & 0x7FFF);
    const uint8_t s = static_cast<uint8_t>(se >> 15);
    if (exp == 0x7FFF) {
        if ((mant & 0x7FFFFFFFFFFFFFFFULL) == 0)
            return NUM_FloatInfinity(s);
        return NaNWithSign(0, (mant & 0x4000000000000000ULL) ? NUM_FLOAT_P_NAN : NUM_FLOAT_P_SNAN);
    }
    if (mant == 0)
        return NUM_FloatZero(s);
    return Finite(mant, exp == 0 ? -16445 : exp - 16446, s, 21);
}

NumFloat DecodeQuad(const uint8_t *b) {
    const uint64_t fracHigh = LoadLE(b + 6, 8); // fraction bits 111..48
    const uint64_t fracLow = LoadLE(b, 6);
    const unsigned se = static_cast<unsigned>(LoadLE(b + 14, 2));
    const int exp = static_cast<int>(se & 0x7FFF);
    const uint8_t s = static_cast<uint8_t>(se >> 15);
    if (exp == 0x7FFF)
        return fracHigh == 0 && fracLow == 0 ? NUM_FloatInfinity(s) : NaNWithSign(s);
    if (exp == 0 && fracHigh == 0 && fracLow == 0)
        return NUM_FloatZero(s);
    if (exp == 0) // subnormal: 0.fraction x 2^-16382
        return Finite(fracHigh >> 1, -16445, s, 20);
    return Finite(0x8000000000000000ULL | fracHigh >> 1, exp - 16446, s, 20);
}

// PDP-11 F and D formats: sign, 8-bit exponent excess 128, hidden bit, value 0.1f x 2^(E-128).
// E = 0 is zero, or with the sign set the machine's reserved operand, read as NaN.
NumFloat DecodePdp(uint64_t pattern, int fracBits, uint8_t p) {
    const int totalBits = fracBits + 9;
    const uint8_t s = static_cast<uint8_t>(pattern >> (totalBits - 1) & 1);
    const int exp = static_cast<int>(pattern >> fracBits) & 0xFF;
    const uint64_t frac = pattern & ((1ULL << fracBits) - 1);
    if (exp == 0)
        return s ? NUM_FloatNaN() : NUM_FloatZero();
    return Finite(frac | (1ULL << fracBits), exp - 128 - (fracBits + 1), s, p);
}

// Two's-complement fraction field.
NumFloat DecodeTwos(uint64_t raw, int bits, int fraction, uint8_t p) {
    const int64_t v = SignExtend(raw, bits);
    return Finite(Magnitude(v), -fraction, v < 0, p);
}

// Reorders stored bytes: out[i] = in[order[i]].
void Reorder(const uint8_t *in, uint8_t *out, const int *order, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = in[order[i]];
}

constexpr int kOrderRev4[] = {3, 2, 1, 0};
constexpr int kOrderSwap16[] = {2, 3, 0, 1};
constexpr int kOrderUnits16Rev[] = {6, 7, 4, 5, 2, 3, 0, 1};
constexpr int kOrderHalves32[] = {4, 5, 6, 7, 0, 1, 2, 3};

NumFloat ScaleConstant(uint64_t m, int16_t e) {
    return Record(m, e, 0, 20);
}
NumFloat Micro() {
    return ScaleConstant(0x8637BD05AF6C69B4ULL, -83);
}
NumFloat Milli() {
    return ScaleConstant(0x83126E978D4FDF3BULL, -73);
}

NumFloat ScaledCount(int64_t count, bool is32, NumFloat scale) {
    NumFloat v, r;
    if (is32)
        NUM_FloatFromInt32(&v, static_cast<int32_t>(count));
    else
        NUM_FloatFromInt64(&v, count);
    return *NUM_FloatMultiply(&r, v, scale);
}

// Decoding with the 0x19999998 low word of the DSP formats 14, 20 and 21: a tenth of a stored
// unit, so that decimal output rounds up at the last digit.
NumFloat DecodeDspMantissa(int64_t mantissa, int shift, int e, uint8_t p) {
    if (mantissa == 0)
        return NUM_FloatZero();
    return Finite((Magnitude(mantissa) << shift) | 0x19999998ULL, e, mantissa < 0, p);
}

NumFloat Decode(int format, const uint8_t *b) {
    uint8_t t[16];
    switch (format) {
    case 2:
        return DecodeIeee(LoadLE(b, 8), 11, 52, 1, 17, 17);
    case 3: {
        const uint32_t w = static_cast<uint32_t>(LoadLE(b, 4));
        if (!(w & 0x80000000U))
            return NUM_FloatZero();
        return Finite(static_cast<uint64_t>(w >> 8) << 40, static_cast<int>(w & 0x7F) - 128, (w >> 7) & 1, 7);
    }
    case 4:
        std::memcpy(t, b, 8);
        t[8] = b[10];
        t[9] = b[11];
        return DecodeExtended(t);
    case 5:
        Reorder(b, t, kOrderRev4, 4);
        return DecodeIeee(LoadLE(t, 4), 8, 23, 32, 8, 8);
    case 6: {
        const uint32_t w = static_cast<uint32_t>(LoadLE(b, 4));
        const uint64_t mag = (w >> 16) & 0x7FFF;
        if (mag == 0)
            return NUM_FloatZero();
        return Finite(mag << 49, static_cast<int16_t>(w & 0xFFFF) - 64, w >> 31, 4);
    }
    case 7:
        Reorder(b, t, kOrderSwap16, 4);
        return DecodeIeee(LoadLE(t, 4), 8, 23, 32, 8, 8);
    case 8:
        Reorder(b, t, kOrderUnits16Rev, 8);
        return DecodeIeee(LoadLE(t, 8), 11, 52, 1, 17, 17);
    case 9:
        Reorder(b, t, kOrderSwap16, 4);
        return DecodePdp(LoadLE(t, 4), 23, 8);
    case 10:
        Reorder(b, t, kOrderUnits16Rev, 8);
        return DecodePdp(LoadLE(t, 8), 55, 18);
    case 11:
    case 12: {
        const int bits = format == 11 ? 16 : 32;
        const uint64_t w = LoadLE(b, bits / 8);
        const uint8_t s = static_cast<uint8_t>(w >> (bits - 1) & 1);
        const uint64_t mag = w & ((1ULL << (bits - 1)) - 1);
        if (mag == 0) // the sign alone reads as -1.0
            return s ? Record(0x8000000000000000ULL, -63, 1, format == 11 ? 4 : 8) : NUM_FloatZero();
        return Finite(mag, -(bits - 1), s, format == 11 ? 4 : 8);
    }
    case 13:
    case 44:
        return DecodeExtended(b);
    case 14:
        return DecodeDspMantissa(SignExtend(LoadLE(b + 3, 3), 24), 40, static_cast<int>(LoadLE(b, 2)) - 8254,
                                 7);
    case 17:
        Reorder(b, t, kOrderHalves32, 8);
        return DecodeIeee(LoadLE(t, 8), 11, 52, 1, 17, 17);
    case 20:
        return DecodeDspMantissa(SignExtend(LoadLE(b + 3, 3), 24), 40, b[0] - 190, 7);
    case 21:
        return DecodeDspMantissa(SignExtend(LoadLE(b + 2, 2), 16), 48, b[0] - 190, 5);
    case 22:
    case 23: {
        const bool isDouble = format == 23;
        const uint32_t w = static_cast<uint32_t>(LoadLE(b + (isDouble ? 4 : 0), 4));
        const uint32_t low = isDouble ? static_cast<uint32_t>(LoadLE(b, 4)) : 0;
        const uint8_t s = (w >> 23) & 1;
        // rtosuh-double's exponent is the 7 bits 30..24
        const int exp =
            isDouble ? static_cast<int>(SignExtend((w >> 24) & 0x7F, 7)) : static_cast<int8_t>(w >> 24);
        if (!isDouble && w == 0)
            return NUM_FloatZero();
        if ((exp & 0x7F) == 0x7F)
            return NaNWithSign(s);
        const uint64_t mant = isDouble ? (static_cast<uint64_t>(w & 0x7FFFFF) << 32 | low) << 9
                                       : static_cast<uint64_t>(w & 0x7FFFFF) << 41;
        return Finite(mant, exp - 64, s, isDouble ? 18 : 7);
    }
    case 24: {
        const uint32_t w = static_cast<uint32_t>(LoadLE(b, 4));
        if (w < 0x10000)
            return NUM_FloatZero();
        const int16_t mant = static_cast<int16_t>(w >> 16);
        return Finite(Magnitude(mant) << 48, static_cast<int16_t>(w & 0xFFFF) - 63, mant < 0, 4);
    }
    case 27: {
        const int64_t v = static_cast<int64_t>(LoadLE(b, 8));
        const uint64_t mag = Magnitude(v);
        return Finite(mag, -46, v < 0, mag <= (1ULL << 46) ? 14 : 19);
    }
    case 29:
        return ScaledCount(SignExtend(LoadLE(b, 4), 32), true, Micro());
    case 38:
        return ScaledCount(SignExtend(LoadLE(b, 4), 32), true, Milli());
    case 39:
        return ScaledCount(static_cast<int64_t>(LoadLE(b, 8)), false, Micro());
    case 40:
        return ScaledCount(static_cast<int64_t>(LoadLE(b, 8)), false, Milli());
    case 41: {
        NumFloat nano;
        NUM_FloatMultiply(&nano, Milli(), Micro());
        return ScaledCount(static_cast<int64_t>(LoadLE(b, 8)), false, nano);
    }
    case 42: {
        NumFloat pico;
        NUM_FloatMultiply(&pico, Micro(), Micro());
        return ScaledCount(static_cast<int64_t>(LoadLE(b, 8)), false, pico);
    }
    case 43:
        return DecodeQuad(b);
    case 45:
        return DecodeIeee(LoadLE(b, 2), 5, 10, 32, 4, 4);
    case 46:
        return DecodeIeee(LoadLE(b, 2), 5, 10, 32, 4, 4, false);
    case 47:
        return DecodeIeee(LoadLE(b, 2), 8, 7, 32, 4, 8);
    default:
        break;
    }
    if (const FixedLayout *f = FindFixed(format))
        return f->isSigned
                   ? DecodeTwos(LoadLE(b + f->offset, f->bits / 8), f->bits, f->fraction, f->precision)
                   : Finite(LoadLE(b, f->bits / 8), -f->fraction, 0, f->precision);
    return DecodeIeee(LoadLE(b, 4), 8, 23, 32, 8, 8);
}

// ---- encoding ----

struct IeeeLayout {
    int fracBits;
    int expMax;
    int offset;    // biased exponent = e + offset for a normalised m
    int roundBits; // k of NUM_FloatRoundToBits
    int width;
};

constexpr IeeeLayout kSingle{23, 255, 190, 39, 32};
constexpr IeeeLayout kDouble{52, 2047, 1086, 10, 64};
constexpr IeeeLayout kTopHalfSingle{7, 255, 190, 55, 16};

// IEEE single, double and the top half of a single: overflow writes the NaN pattern, and a
// subnormal that would shift away writes the smallest normal number instead.
uint64_t EncodeIeee(const IeeeLayout &l, NumFloat x) {
    NUM_FloatNormalize(&x);
    const uint64_t sign = static_cast<uint64_t>(x.s & 1) << (l.width - 1);
    const uint64_t fracMask = (1ULL << l.fracBits) - 1;
    const uint64_t expField = static_cast<uint64_t>(l.expMax) << l.fracBits;
    const uint64_t nanPattern = sign | expField | fracMask;
    const uint64_t smallestNormal = sign | 1ULL << l.fracBits;
    if (x.p == NUM_FLOAT_P_ZERO)
        return sign;
    if (x.p == NUM_FLOAT_P_INFINITY)
        return sign | expField;
    if (NUM_FloatIsSpecialPrecision(x.p))
        return nanPattern;
    NUM_FloatRoundToBits(&x, l.roundBits);
    uint64_t mant = x.m >> (63 - l.fracBits);
    const int biased = x.e + l.offset;
    if (biased >= l.expMax)
        return nanPattern;
    if (biased <= 0) {
        // A value shifted out completely is written as the smallest normal number, so that no
        // non-zero value becomes zero; a mantissa of 1 is still a valid subnormal.
        const int shift = 1 - biased;
        mant = shift >= 64 ? 0 : mant >> shift;
        return mant == 0 ? smallestNormal : sign | mant;
    }
    return sign | static_cast<uint64_t>(biased) << l.fracBits | (mant & fracMask);
}

void EncodeExtended(uint8_t *dest, NumFloat x) {
    NUM_FloatNormalize(&x);
    const unsigned sign = (x.s & 1U) << 15;
    uint64_t mant = 0;
    unsigned exp = 0;
    switch (x.p) {
    case NUM_FLOAT_P_ZERO:
        break;
    case NUM_FLOAT_P_INFINITY:
        exp = 0x7FFF;
        mant = 0x8000000000000000ULL;
        break;
    case NUM_FLOAT_P_NAN:
        exp = 0x7FFF;
        mant = 0xC000000000000000ULL;
        break;
    case NUM_FLOAT_P_SNAN:
        exp = 0x7FFF;
        mant = 0xA000000000000000ULL;
        break;
    default: {
        const int biased = x.e + 16446;
        if (biased >= 0x7FFF) {
            exp = 0x7FFF;
            mant = ~0ULL;
        } else if (biased <= 0) {
            const int shift = 1 - biased;
            mant = shift >= 64 ? 0 : x.m >> shift;
            if (mant == 0) {
                exp = 1;
                mant = 0x8000000000000000ULL;
            }
        } else {
            exp = static_cast<unsigned>(biased);
            mant = x.m;
        }
    }
    }
    StoreLE(dest, 8, mant);
    StoreLE(dest + 8, 2, sign | exp);
}

void EncodeQuad(uint8_t *dest, NumFloat x) {
    NUM_FloatNormalize(&x);
    const unsigned sign = (x.s & 1U) << 15;
    std::memset(dest, 0, 16);
    auto allOnes = [&] {
        std::memset(dest, 0xFF, 16);
        dest[15] = static_cast<uint8_t>(sign ? 0xFF : 0x7F);
    };
    if (x.p == NUM_FLOAT_P_ZERO) {
        StoreLE(dest + 14, 2, sign);
        return;
    }
    if (x.p == NUM_FLOAT_P_INFINITY) {
        StoreLE(dest + 14, 2, sign | 0x7FFF);
        return;
    }
    if (NUM_FloatIsSpecialPrecision(x.p)) {
        allOnes();
        return;
    }
    const int biased = x.e + 16446;
    if (biased >= 0x7FFF) {
        allOnes();
        return;
    }
    if (biased <= 0) {
        StoreLE(dest + 14, 2, sign | 1);
        return;
    }
    StoreLE(dest + 6, 8, x.m << 1);
    StoreLE(dest + 14, 2, sign | static_cast<unsigned>(biased));
}

uint16_t EncodeHalf(NumFloat x, bool arm) {
    NUM_FloatNormalize(&x);
    const uint16_t sign = static_cast<uint16_t>((x.s & 1U) << 15);
    if (x.p == NUM_FLOAT_P_ZERO)
        return sign;
    if (x.p == NUM_FLOAT_P_INFINITY)
        return sign | (arm ? 0x7FFF : 0x7C00);
    if (NUM_FloatIsSpecialPrecision(x.p))
        return sign | (arm ? 0 : 0x7FFF);
    NUM_FloatRoundToBits(&x, 52);
    const unsigned mant = static_cast<unsigned>(x.m >> 53);
    const int biased = x.e + 78;
    if (biased >= (arm ? 32 : 31))
        return sign | 0x7FFF;
    if (biased <= 0) {
        const int shift = 1 - biased;
        return sign | static_cast<uint16_t>(shift >= 11 ? 0 : mant >> shift);
    }
    return sign | static_cast<uint16_t>(biased << 10) | static_cast<uint16_t>(mant & 0x3FF);
}

// PDP-11 F (fracBits 23, rounded like IEEE single) and D (fracBits 55, truncated). The machine has
// no infinity: overflow and infinity saturate by sign; NaN writes the reserved operand.
uint64_t EncodePdp(NumFloat x, int fracBits) {
    NUM_FloatNormalize(&x);
    const int totalBits = fracBits + 9;
    const uint64_t sign = static_cast<uint64_t>(x.s & 1) << (totalBits - 1);
    const uint64_t fracMask = (1ULL << fracBits) - 1;
    const uint64_t largest = sign | 0xFFULL << fracBits | fracMask;
    if (x.p == NUM_FLOAT_P_ZERO)
        return 0;
    if (x.p == NUM_FLOAT_P_INFINITY)
        return largest;
    if (NUM_FloatIsSpecialPrecision(x.p))
        return 1ULL << (totalBits - 1);
    if (fracBits == 23)
        NUM_FloatRoundToBits(&x, 39);
    const int exp = x.e + 192;
    if (exp > 255)
        return largest;
    if (exp <= 0)
        return sign | 1ULL << fracBits;
    return sign | static_cast<uint64_t>(exp) << fracBits | ((x.m >> (63 - fracBits)) & fracMask);
}

void EncodeScaled(int format, uint8_t *dest, NumFloat x) {
    int64_t factor = 0;
    bool is32 = false;
    switch (format) {
    case 29:
        factor = 1000000;
        is32 = true;
        break;
    case 38:
        factor = 1000;
        is32 = true;
        break;
    case 39:
        factor = 1000000;
        break;
    case 40:
        factor = 1000;
        break;
    case 41:
        factor = 1000000000;
        break;
    default:
        factor = 1000000000000;
        break;
    }
    NumFloat f, r;
    NUM_FloatFromInt64(&f, factor);
    NUM_FloatMultiply(&r, x, f);
    int64_t count = is32 ? NUM_FloatToInt32(r) : NUM_FloatToInt64(r);
    // The scale constants and the products truncate, so a decoded count comes back a few units of
    // the last bit below itself and would be written back one lower (1 micro as 0). A product
    // within 16 units of the next integer counts as that integer.
    const int64_t limit = r.s ? (is32 ? INT32_MIN : INT64_MIN) : (is32 ? INT32_MAX : INT64_MAX);
    if (!NUM_FloatIsSpecialPrecision(r.p) && count != limit) {
        NumFloat nudged = r;
        NUM_FloatNormalize(&nudged);
        if (nudged.m + 16 < nudged.m) {
            nudged.m = (nudged.m >> 1) + 8;
            nudged.e = static_cast<int16_t>(nudged.e + 1);
        } else {
            nudged.m += 16;
        }
        const int64_t up = is32 ? NUM_FloatToInt32(nudged) : NUM_FloatToInt64(nudged);
        if (up == count + (r.s ? -1 : 1))
            count = up;
    }
    StoreLE(dest, is32 ? 4 : 8, static_cast<uint64_t>(count));
}

// The top bits of m for the DSP formats: the magnitude field, or the saturated field on overflow.
struct DspField {
    uint64_t mant;
    int exp;
    bool zero;
};

// Biased exponent clamped to [lo, hi]: above saturates to the largest magnitude, below is zero.
DspField DspClamp(uint64_t mant, int exp, int lo, int hi, uint64_t maxMant) {
    if (exp > hi)
        return {maxMant, hi, false};
    if (exp < lo)
        return {0, 0, true};
    return {mant, exp, false};
}

void EncodeDsp(int format, uint8_t *dest, NumFloat x) {
    NUM_FloatNormalize(&x);
    const int bytes = NUM_FloatFormatBytes(format);
    std::memset(dest, 0, static_cast<size_t>(bytes));
    const bool negative = x.s != 0;
    const bool nan = x.p == NUM_FLOAT_P_NAN || x.p == NUM_FLOAT_P_SNAN;
    const bool infinite = x.p == NUM_FLOAT_P_INFINITY;
    if (x.p == NUM_FLOAT_P_ZERO || (nan && format != 22 && format != 23))
        return;
    // Infinity has no pattern of its own in these formats; it saturates like an overflow.
    const int huge = 1 << 20;
    switch (format) {
    case 3: { // mffp
        NUM_FloatRoundToBits(&x, 39);
        DspField f =
            infinite ? DspField{0xFFFFFF, 127, false} : DspClamp(x.m >> 40, x.e + 128, 0, 127, 0xFFFFFF);
        if (!f.zero)
            StoreLE(dest, 4,
                    f.mant << 8 | static_cast<uint64_t>(negative) << 7 | static_cast<uint64_t>(f.exp));
        return;
    }
    case 6: { // dsp-16
        DspField f = DspClamp(x.m >> 49, infinite ? huge : x.e + 64, INT16_MIN, INT16_MAX, 0x7FFF);
        if (!f.zero)
            StoreLE(dest, 4,
                    static_cast<uint64_t>(negative) << 31 | f.mant << 16 |
                        (static_cast<uint64_t>(f.exp) & 0xFFFF));
        return;
    }
    case 14: { // m56-dsp
        DspField f = DspClamp(x.m >> 41, infinite ? huge : x.e + 8255, 0, 0xFFFF, 0x7FFFFF);
        if (!f.zero) {
            StoreLE(dest, 2, static_cast<uint64_t>(f.exp));
            StoreLE(dest + 3, 3, negative ? 0 - f.mant : f.mant);
        }
        return;
    }
    case 20:
    case 21: { // m560-dsp, m561-dsp
        uint64_t mant;
        int e = x.e;
        if (format == 20) {
            mant = (x.m >> 41) + (x.m >> 40 & 1); // rounded at the next lower bit
            if (mant >> 23) {
                mant >>= 1;
                ++e;
            }
        } else {
            mant = x.m >> 49;
        }
        const uint64_t maxMant = format == 20 ? 0x7FFFFF : 0x7FFF;
        DspField f = DspClamp(mant, infinite ? huge : e + 191, 0, 255, maxMant);
        if (!f.zero) {
            dest[0] = static_cast<uint8_t>(f.exp);
            if (format == 20)
                StoreLE(dest + 3, 3, negative ? 0 - f.mant : f.mant);
            else
                StoreLE(dest + 2, 2, negative ? 0 - f.mant : f.mant);
        }
        return;
    }
    case 22:
    case 23: { // rtosuh, rtosuh-double
        const bool isDouble = format == 23;
        const int mantBits = isDouble ? 55 : 23;
        const int hiExp = isDouble ? 63 : 126;
        const int loExp = isDouble ? -64 : -128;
        const uint64_t mantMask = (1ULL << mantBits) - 1;
        uint64_t mant = mantMask;
        int exp = 0x7F; // low 7 bits all ones: the NaN pattern, also written on overflow
        if (!nan && !infinite) {
            NUM_FloatRoundToBits(&x, isDouble ? 8 : 40);
            mant = x.m >> (64 - mantBits);
            exp = x.e + 64;
            if (exp < loExp)
                return;
            if (exp > hiExp) {
                mant = mantMask;
                exp = 0x7F;
            } else if (exp == -1) {
                // -1 reads as NaN; the leading bit is stored, so the value moves to exponent 0.
                mant = (mant + 1) >> 1;
                exp = 0;
            }
        }
        const uint64_t word = static_cast<uint64_t>(exp & 0xFF) << 24 |
                              static_cast<uint64_t>(negative) << 23 | (mant >> (mantBits - 23));
        if (isDouble) {
            StoreLE(dest, 4, mant & 0xFFFFFFFF);
            StoreLE(dest + 4, 4, word);
        } else {
            StoreLE(dest, 4, word);
        }
        return;
    }
    case 24: { // dsp16-c
        DspField f = DspClamp(x.m >> 49, infinite ? huge : x.e + 64, INT16_MIN, INT16_MAX, 0x7FFF);
        if (!f.zero)
            StoreLE(dest, 4,
                    ((negative ? 0 - f.mant : f.mant) & 0xFFFF) << 16 |
                        (static_cast<uint64_t>(f.exp) & 0xFFFF));
        return;
    }
    default:
        return;
    }
}

uint32_t SignMagnitude(NumFloat x, int magnitudeBits) {
    NUM_FloatNormalize(&x);
    const uint32_t signBit = 1U << magnitudeBits;
    const uint32_t maxMag = signBit - 1;
    if (x.p == NUM_FLOAT_P_ZERO || x.p == NUM_FLOAT_P_NAN || x.p == NUM_FLOAT_P_SNAN)
        return 0;
    const bool negative = x.s != 0;
    if (x.p != NUM_FLOAT_P_INFINITY) {
        const uint64_t mag = (x.m >> 1) + (x.m & 1);  // m / 2 rounded at its lowest bit
        const int shift = -(x.e + 1 + magnitudeBits); // to magnitudeBits fraction bits
        if (shift > 0) {
            const uint64_t v = shift >= 64 ? 0 : mag >> shift;
            if (v == 0)
                return 0; // the sign alone would read as -1.0
            if (v <= maxMag)
                return (negative ? signBit : 0) | static_cast<uint32_t>(v);
        }
    }
    return negative ? signBit : maxMag; // -1.0, or the largest positive fraction
}

} // namespace

NumFloat *NUM_FloatFromTargetFormat(NumFloat *out, int format, const uint8_t *bytes) {
    *out = Decode(format, bytes);
    return out;
}

void NUM_FloatToTargetFormat(int format, uint8_t *dest, NumFloat value) {
    uint8_t t[16];
    switch (format) {
    case 2:
        StoreLE(dest, 8, EncodeIeee(kDouble, value));
        return;
    case 3:
    case 6:
    case 14:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        EncodeDsp(format, dest, value);
        return;
    case 4:
        EncodeExtended(t, value);
        std::memcpy(dest, t, 8);
        dest[8] = dest[9] = 0;
        dest[10] = t[8];
        dest[11] = t[9];
        return;
    case 5:
        StoreLE(t, 4, EncodeIeee(kSingle, value));
        Reorder(t, dest, kOrderRev4, 4);
        return;
    case 7:
        StoreLE(t, 4, EncodeIeee(kSingle, value));
        Reorder(t, dest, kOrderSwap16, 4);
        return;
    case 8:
        StoreLE(t, 8, EncodeIeee(kDouble, value));
        Reorder(t, dest, kOrderUnits16Rev, 8);
        return;
    case 9:
        StoreLE(t, 4, EncodePdp(value, 23));
        Reorder(t, dest, kOrderSwap16, 4);
        return;
    case 10:
        StoreLE(t, 8, EncodePdp(value, 55));
        Reorder(t, dest, kOrderUnits16Rev, 8);
        return;
    case 11: {
        StoreLE(dest, 2, SignMagnitude(value, 15));
        return;
    }
    case 12:
        StoreLE(dest, 4, NUM_FloatToSignMagnitude32(value));
        return;
    case 13:
        EncodeExtended(dest, value);
        return;
    case 17:
        StoreLE(t, 8, EncodeIeee(kDouble, value));
        Reorder(t, dest, kOrderHalves32, 8);
        return;
    case 29:
    case 38:
    case 39:
    case 40:
    case 41:
    case 42:
        EncodeScaled(format, dest, value);
        return;
    case 43:
        EncodeQuad(dest, value);
        return;
    case 44:
        EncodeExtended(dest, value);
        dest[10] = dest[11] = 0;
        return;
    case 45:
    case 46:
        StoreLE(dest, 2, EncodeHalf(value, format == 46));
        return;
    case 47:
        StoreLE(dest, 2, EncodeIeee(kTopHalfSingle, value));
        return;
    default:
        break;
    }
    if (const FixedLayout *f = FindFixed(format)) {
        const int bytes = NUM_FloatFormatBytes(format);
        std::memset(dest, 0, static_cast<size_t>(bytes));
        StoreLE(dest + f->offset, f->bits / 8, NUM_FloatToFixed(value, f->fraction, f->bits, f->isSigned));
        return;
    }
    StoreLE(dest, 4, EncodeIeee(kSingle, value));
}

const char *NUM_FloatFormatName(int format) {
    const FormatEntry *f = FindFormat(format);
    return f && f->name ? f->name : "unknown";
}

const char *NUM_FloatFormatPrefix(int format) {
    const FormatEntry *f = FindFormat(format);
    return f && f->prefix ? f->prefix : "";
}

int NUM_FloatFormatBytes(int format) {
    const FormatEntry *f = FindFormat(format);
    return f ? f->bytes : 4;
}

int NUM_FloatTextFromIeee(char *text, const uint8_t *bytes) {
    NumFloat v;
    NUM_FloatFromTargetFormat(&v, 1, bytes);
    return NUM_FloatToTextEx(text, v, v.p, 0);
}

int NUM_FloatTextFromIeeeDouble(char *text, const uint8_t *bytes) {
    NumFloat v;
    NUM_FloatFromTargetFormat(&v, 2, bytes);
    return NUM_FloatToTextEx(text, v, v.p, 0);
}

NumFloat *NUM_FloatRoundToBits(NumFloat *x, int k) {
    NUM_FloatNormalize(x);
    if (NUM_FloatIsSpecialPrecision(x->p))
        return x;
    const uint64_t add = 1ULL << k;
    if (x->m + add < x->m) {
        x->m >>= 1;
        x->e = static_cast<int16_t>(static_cast<uint16_t>(x->e + 1));
    }
    x->m += add;
    return x;
}

uint64_t NUM_FloatToFixed(NumFloat x, int fractionBits, int totalBits, bool isSigned) {
    NUM_FloatNormalize(&x);
    if (x.p == NUM_FLOAT_P_ZERO || x.p == NUM_FLOAT_P_NAN || x.p == NUM_FLOAT_P_SNAN)
        return 0;
    const bool negative = x.s != 0;
    const uint64_t fieldMask = totalBits >= 64 ? ~0ULL : (1ULL << totalBits) - 1;
    // Largest magnitudes: two's complement reaches one further on the negative side.
    const uint64_t maxPositive = isSigned ? fieldMask >> 1 : fieldMask;
    const uint64_t maxNegative = isSigned ? (fieldMask >> 1) + 1 : 0;
    uint64_t mag = 0;
    bool tooLarge = x.p == NUM_FLOAT_P_INFINITY;
    if (!tooLarge) {
        const int shift = -(x.e + fractionBits);
        if (shift < 0)
            tooLarge = true;
        else
            mag = shift >= 64 ? 0 : x.m >> shift;
    }
    if (negative) {
        if (tooLarge || mag > maxNegative)
            mag = maxNegative;
        return (0 - mag) & fieldMask;
    }
    if (tooLarge || mag > maxPositive)
        mag = maxPositive;
    return mag;
}

uint32_t NUM_FloatToSignMagnitude32(NumFloat x) {
    return SignMagnitude(x, 31);
}
