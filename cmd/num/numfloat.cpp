#include "cmd/num/numfloat.h"

#include "cmd/num/word64.h"

#include <cmath>

namespace {

constexpr uint64_t kTop = 0x8000000000000000ULL;

// 16-bit exponent arithmetic wraps silently, as the record's exponent does.
int16_t WrapExponent(int v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

NumFloat Make(uint64_t m, int e, uint8_t s, uint8_t p) {
    NumFloat x{};
    x.m = m;
    x.e = WrapExponent(e);
    x.s = s;
    x.p = p;
    return x;
}

bool IsNaNPrecision(uint8_t p) {
    return p == NUM_FLOAT_P_NAN || p == NUM_FLOAT_P_SNAN;
}

NumFloat Normalized(NumFloat x) {
    NUM_FloatNormalize(&x);
    return x;
}

// Canonical record of a special precision, so that comparisons of special results behave.
NumFloat Special(uint8_t p, uint8_t s) {
    switch (p) {
    case NUM_FLOAT_P_ZERO:
        return NUM_FloatZero(s);
    case NUM_FLOAT_P_INFINITY:
        return NUM_FloatInfinity(s);
    default:
        return Make(0, 0, s, p);
    }
}

// The value truncated towards zero to a signed integer of `bits` magnitude bits; saturates by sign.
int64_t TruncateSigned(NumFloat x, unsigned bits, bool roundToPrecision) {
    const int64_t maxv = static_cast<int64_t>((1ULL << bits) - 1);
    const int64_t minv = -maxv - 1;
    if (x.p == NUM_FLOAT_P_INFINITY)
        return x.s ? minv : maxv;
    if (x.p == NUM_FLOAT_P_ZERO || NUM_FloatIsSpecialPrecision(x.p))
        return 0;
    x = Normalized(x);
    if (x.p == NUM_FLOAT_P_ZERO)
        return 0;
    uint64_t m = x.m;
    int e = x.e;
    if (roundToPrecision) {
        uint64_t r = NUM_FloatRoundMantissa(m, x.p);
        if (r < m) {
            m = NUM_FloatRoundMantissa(m >> 1, x.p);
            e += 1;
        } else {
            m = r;
        }
    }
    if (e < -63)
        return 0;
    if (e <= -1) {
        uint64_t v = m >> -e;
        if (v <= static_cast<uint64_t>(maxv))
            return x.s ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    }
    return x.s ? minv : maxv;
}

// d * 10^power as m * 2^binary with m normalised, through a 96-bit working mantissa that keeps
// enough guard bits for the truncating steps not to reach the top 64. d must not be 0.
uint64_t DecimalToBinary(uint64_t d, int power, int *binary) {
    using U128 = unsigned __int128;
    const U128 top96 = static_cast<U128>(1) << 95;
    const U128 limit = static_cast<U128>(0x0FFFFFFFULL) << 64 | ~static_cast<U128>(0) >> 64;
    U128 w = d;
    int b = 0;
    for (; power < 0; ++power) {
        while (!(w & top96)) {
            w <<= 1;
            --b;
        }
        w /= 10;
    }
    for (; power > 0; --power) {
        w *= 10;
        while (w > limit) { // top 32-bit part above 0x0FFFFFFF
            w >>= 1;
            ++b;
        }
    }
    while (!(w & top96)) {
        w <<= 1;
        --b;
    }
    *binary = b + 32;
    return static_cast<uint64_t>(w >> 32);
}

} // namespace

NumFloat NUM_FloatZero(uint8_t sign) {
    return Make(0, 0, sign, NUM_FLOAT_P_ZERO);
}
NumFloat NUM_FloatInfinity(uint8_t sign) {
    return Make(kTop, NUM_FLOAT_E_INFINITY, sign, NUM_FLOAT_P_INFINITY);
}
NumFloat NUM_FloatNaN() {
    return Make(0, 0, 0, NUM_FLOAT_P_NAN);
}
NumFloat NUM_FloatOne() {
    return Make(kTop, -63, 0, 20);
}
NumFloat NUM_FloatHalf() {
    return Make(kTop, -64, 0, 20);
}
NumFloat NUM_FloatSqrt2() {
    return Make(0xB504F333F9DE6484ULL, -63, 0, 20);
}

NumFloat *NUM_FloatNormalize(NumFloat *x) {
    if ((x->m & kTop) || NUM_FloatIsSpecialPrecision(x->p))
        return x;
    if (x->m == 0) {
        x->e = 0;
        x->s = 0;
        x->p = NUM_FLOAT_P_ZERO;
        return x;
    }
    unsigned lz = NUM_LeadingZeros64(x->m);
    x->m <<= lz;
    x->e = WrapExponent(x->e - static_cast<int>(lz));
    return x;
}

NumFloat *NUM_FloatFromInt32(NumFloat *out, int32_t v) {
    uint64_t mag = v < 0 ? 0ULL - static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v);
    *out = Make(mag << 32, -32, v < 0, 10);
    return NUM_FloatNormalize(out);
}

NumFloat *NUM_FloatFromUInt32(NumFloat *out, uint32_t v) {
    *out = Make(static_cast<uint64_t>(v) << 32, -32, 0, 10);
    return NUM_FloatNormalize(out);
}

NumFloat *NUM_FloatFromInt64(NumFloat *out, int64_t v) {
    uint64_t mag = v < 0 ? 0ULL - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    *out = Make(mag, 0, v < 0, 20);
    return NUM_FloatNormalize(out);
}

NumFloat *NUM_FloatFromUInt64(NumFloat *out, uint64_t v) {
    *out = Make(v, 0, 0, 20);
    return NUM_FloatNormalize(out);
}

NumFloat *NUM_FloatFromDouble(NumFloat *out, double x) {
    if (std::isnan(x)) {
        *out = NUM_FloatNaN();
        return out;
    }
    if (std::isinf(x)) {
        *out = NUM_FloatInfinity(x < 0);
        return out;
    }
    if (x == 0) {
        *out = NUM_FloatZero();
        return out;
    }
    int k = 0;
    double f = std::frexp(std::fabs(x), &k);
    // f has 53 significant bits, so f * 2^63 is exact.
    *out = Make(static_cast<uint64_t>(std::ldexp(f, 63)), k - 63, x < 0, 20);
    return NUM_FloatNormalize(out);
}

bool NUM_FloatFromText(const char *text, NumFloat *out, const char **end) {
    const char *c = text;
    uint8_t sign = 0;
    if (*c == '+' || *c == '-')
        sign = *c++ == '-';
    uint64_t d = 0;
    int decimalExponent = 0;
    bool anyDigit = false;
    bool point = false;
    for (;; ++c) {
        if (*c == '.' && !point) {
            point = true;
            continue;
        }
        if (*c < '0' || *c > '9')
            break;
        if (d >= 1844674407370955161ULL)
            return false;
        d = d * 10 + static_cast<uint64_t>(*c - '0');
        anyDigit = true;
        if (point)
            --decimalExponent;
    }
    if (!anyDigit)
        return false;
    if (*c == 'E' || *c == 'e') {
        const char *x = c + 1;
        bool negative = false;
        if (*x == '+' || *x == '-')
            negative = *x++ == '-';
        if (*x >= '0' && *x <= '9') {
            int written = 0;
            for (; *x >= '0' && *x <= '9'; ++x) {
                written = written * 10 + (*x - '0');
                if (written > 400)
                    return false;
            }
            decimalExponent += negative ? -written : written;
            c = x;
        }
    }
    NumFloat v = NUM_FloatZero();
    if (d != 0) {
        int binary = 0;
        uint64_t m = DecimalToBinary(d, decimalExponent, &binary);
        // A long run of fraction digits can ask for a value below the smallest record; that is
        // zero, not a wrapped exponent.
        if (binary >= INT16_MIN)
            v = Make(m, binary, sign, 18);
    }
    *out = v;
    if (end)
        *end = c;
    return true;
}

NumFloat *NUM_FloatFromDecimal(NumFloat *x) {
    if (x->m == 0) {
        x->e = 0;
        return x;
    }
    int binary = 0;
    x->m = DecimalToBinary(x->m, x->e, &binary);
    x->e = WrapExponent(binary);
    return x;
}

NumFloat *NUM_FloatScale2(NumFloat *out, NumFloat x, int n) {
    x = Normalized(x);
    if (!NUM_FloatIsSpecialPrecision(x.p))
        x.e = WrapExponent(x.e + n);
    *out = x;
    return out;
}

NumFloat *NUM_FloatAdd(NumFloat *out, NumFloat a, NumFloat b) {
    a = Normalized(a);
    b = Normalized(b);
    const bool aSpecial = NUM_FloatIsSpecialPrecision(a.p);
    const bool bSpecial = NUM_FloatIsSpecialPrecision(b.p);
    if (aSpecial && bSpecial) {
        if (IsNaNPrecision(a.p) || IsNaNPrecision(b.p))
            *out = NUM_FloatNaN();
        else if (a.p == NUM_FLOAT_P_ZERO && b.p == NUM_FLOAT_P_ZERO)
            *out = NUM_FloatZero(a.s & b.s); // -0 + +0 is +0
        else if (a.p == NUM_FLOAT_P_INFINITY && b.p == NUM_FLOAT_P_INFINITY && a.s != b.s)
            *out = NUM_FloatNaN();
        else
            *out = a.p == NUM_FLOAT_P_INFINITY ? a : b;
        return out;
    }
    if (aSpecial) {
        *out = a.p == NUM_FLOAT_P_ZERO ? b : a;
        return out;
    }
    if (bSpecial) {
        *out = b.p == NUM_FLOAT_P_ZERO ? a : b;
        return out;
    }
    const uint8_t p = NUM_FloatMinPrecision(a.p, b.p);
    // Align on the larger exponent; the smaller operand loses the bits shifted out.
    NumFloat &big = a.e >= b.e ? a : b;
    NumFloat &small = a.e >= b.e ? b : a;
    const int diff = big.e - small.e;
    const uint64_t smallM = diff >= 64 ? 0 : small.m >> diff;
    NumFloat r{};
    if (a.s == b.s) {
        r = Make((big.m >> 1) + (smallM >> 1), big.e + 1, big.s, p);
    } else if (big.m > smallM) {
        r = Make(big.m - smallM, big.e, big.s, p);
    } else if (big.m < smallM) {
        r = Make(smallM - big.m, big.e, small.s, p);
    } else {
        r = Make(0, 0, 0, p);
    }
    r.spare = a.spare;
    *out = *NUM_FloatNormalize(&r);
    return out;
}

NumFloat *NUM_FloatSubtract(NumFloat *out, NumFloat subtrahend, NumFloat minuend) {
    subtrahend.s ^= 1;
    return NUM_FloatAdd(out, subtrahend, minuend);
}

NumFloat *NUM_FloatMultiply(NumFloat *out, NumFloat a, NumFloat b) {
    a = Normalized(a);
    b = Normalized(b);
    const uint8_t s = a.s ^ b.s;
    const uint8_t p = NUM_FloatMinPrecision(a.p, b.p);
    const bool aSpecial = NUM_FloatIsSpecialPrecision(a.p);
    const bool bSpecial = NUM_FloatIsSpecialPrecision(b.p);
    if (aSpecial && bSpecial) {
        const bool infTimesZero = (a.p == NUM_FLOAT_P_INFINITY && b.p == NUM_FLOAT_P_ZERO) ||
                                  (a.p == NUM_FLOAT_P_ZERO && b.p == NUM_FLOAT_P_INFINITY);
        *out = Special(infTimesZero ? NUM_FLOAT_P_NAN : p, s);
        return out;
    }
    if (aSpecial || bSpecial) {
        NumFloat r = aSpecial ? a : b;
        r.s = s;
        *out = r;
        return out;
    }
    NumFloat r = Make(NUM_MultiplyHigh64(a.m, b.m), a.e + b.e + 64, s, p);
    r.spare = a.spare;
    *out = *NUM_FloatNormalize(&r);
    return out;
}

NumFloat *NUM_FloatDivide(NumFloat *out, NumFloat divisor, NumFloat dividend) {
    NumFloat y = Normalized(divisor);
    NumFloat x = Normalized(dividend);
    const uint8_t s = x.s ^ y.s;
    if (IsNaNPrecision(x.p) || IsNaNPrecision(y.p)) {
        *out = NUM_FloatNaN();
    } else if (y.p == NUM_FLOAT_P_ZERO) {
        *out = NUM_FloatInfinity(s);
    } else if (y.p == NUM_FLOAT_P_INFINITY) {
        if (x.p == NUM_FLOAT_P_INFINITY)
            *out = NUM_FloatNaN();
        else if (x.p == 0)
            *out = Make(0, 0, s, 0);
        else
            *out = NUM_FloatZero(s);
    } else if (NUM_FloatIsSpecialPrecision(x.p)) {
        x.s = s;
        *out = x;
    } else {
        // x.m / 2 < y.m, so the quotient fits one word.
        NumFloat r = Make(NUM_Fraction64(y.m, x.m >> 1), x.e - y.e - 63, s, NUM_FloatMinPrecision(x.p, y.p));
        r.spare = x.spare;
        *out = *NUM_FloatNormalize(&r);
    }
    return out;
}

NumFloat *NUM_FloatNegate(NumFloat *out, NumFloat x) {
    x.s ^= 1;
    *out = x;
    return out;
}

NumFloat *NUM_FloatAbs(NumFloat *out, NumFloat x) {
    x.s = 0;
    *out = x;
    return out;
}

NumFloat *NUM_FloatSqrt(NumFloat *out, NumFloat x) {
    x = Normalized(x);
    if (x.p == NUM_FLOAT_P_ZERO) {
        *out = NUM_FloatZero(x.s);
        return out;
    }
    if (x.s || IsNaNPrecision(x.p)) {
        *out = NUM_FloatNaN();
        return out;
    }
    if (x.p == NUM_FLOAT_P_INFINITY) {
        *out = x;
        return out;
    }
    const int k = x.e;
    NumFloat xr = x; // x scaled into [0.5, 1)
    xr.e = -64;
    const NumFloat c1 = Make(0x925119CE075F7000ULL, -64, 0, 20); // 0.57155
    const NumFloat c2 = Make(0xC203C4B09E98D800ULL, -64, 0, 20); // 0.75787
    NumFloat y0, q, z;
    NUM_FloatAdd(&y0, xr, c2);
    NUM_FloatMultiply(&y0, c1, y0);
    NUM_FloatDivide(&q, y0, xr);
    NUM_FloatAdd(&z, y0, q); // twice the first Newton iterate of xr
    int t = k + 64;
    if (t & 1) {
        NUM_FloatMultiply(&z, z, NUM_FloatSqrt2());
        t = k + 63;
    }
    z.e = WrapExponent(z.e + t / 2);
    // Two Newton steps on x: y2 = z/4 + x/z, y3 = (y2 + x/y2) / 2.
    NumFloat quarter = z;
    quarter.e = WrapExponent(quarter.e - 2);
    NUM_FloatDivide(&q, z, x);
    if (q.p == NUM_FLOAT_P_NAN)
        q.p = x.p;
    NumFloat y2, y3;
    NUM_FloatAdd(&y2, quarter, q);
    NUM_FloatDivide(&q, y2, x);
    if (q.p == NUM_FLOAT_P_NAN)
        q.p = x.p;
    NUM_FloatAdd(&y3, y2, q);
    if (!NUM_FloatIsSpecialPrecision(y3.p))
        y3.e = WrapExponent(y3.e - 1);
    // The linear start value is up to 1.7 % off, which three steps only bring to about 5e-17; a
    // fourth step takes the result to the last bits of the mantissa.
    NumFloat y4;
    NUM_FloatDivide(&q, y3, x);
    NUM_FloatAdd(&y4, y3, q);
    if (!NUM_FloatIsSpecialPrecision(y4.p))
        y4.e = WrapExponent(y4.e - 1);
    *out = y4;
    return out;
}

bool NUM_FloatEqual(NumFloat a, NumFloat b) {
    a = Normalized(a);
    b = Normalized(b);
    if (NUM_FloatIsSpecialPrecision(a.p) || NUM_FloatIsSpecialPrecision(b.p))
        return a.p == b.p && a.s == b.s;
    return a.m == b.m && a.e == b.e && a.s == b.s;
}

bool NUM_FloatLess(NumFloat a, NumFloat b) {
    a = Normalized(a);
    b = Normalized(b);
    const bool aZero = a.p == NUM_FLOAT_P_ZERO;
    const bool bZero = b.p == NUM_FLOAT_P_ZERO;
    if (aZero && bZero)
        return a.s && !b.s; // -0 < +0, and no zero is below itself
    if (a.s != b.s || bZero)
        return a.s != 0;
    if (aZero)
        return b.s == 0;
    bool magnitudeLess;
    if (a.e != b.e)
        magnitudeLess = a.e < b.e;
    else if (a.m != b.m)
        magnitudeLess = a.m < b.m;
    else
        return false;
    return a.s ? !magnitudeLess : magnitudeLess;
}

bool NUM_FloatIsNegative(NumFloat x) {
    return x.s != 0;
}
bool NUM_FloatIsZero(NumFloat x) {
    return x.p == NUM_FLOAT_P_ZERO;
}
bool NUM_FloatIsInfinite(NumFloat x) {
    return x.p == NUM_FLOAT_P_INFINITY;
}

double NUM_FloatToDouble(NumFloat x) {
    x = Normalized(x);
    if (x.p == NUM_FLOAT_P_INFINITY)
        return x.s ? -HUGE_VAL : HUGE_VAL;
    if (NUM_FloatIsSpecialPrecision(x.p))
        return 0;
    double v = std::ldexp(static_cast<double>(x.m), x.e);
    return x.s ? -v : v;
}

int32_t NUM_FloatToInt32(NumFloat x) {
    if (IsNaNPrecision(x.p))
        return INT32_MIN;
    return static_cast<int32_t>(TruncateSigned(x, 31, true));
}

int64_t NUM_FloatToInt64(NumFloat x) {
    return TruncateSigned(x, 63, true);
}

uint64_t NUM_FloatToUInt64(NumFloat x) {
    if (x.p == NUM_FLOAT_P_INFINITY)
        return UINT64_MAX;
    if (NUM_FloatIsSpecialPrecision(x.p))
        return 0;
    x = Normalized(x);
    if (x.p == NUM_FLOAT_P_ZERO)
        return 0;
    uint64_t m = NUM_FloatRoundMantissa(x.m, x.p);
    int e = x.e;
    if (m < x.m) {
        m = NUM_FloatRoundMantissa(x.m >> 1, x.p);
        e += 1;
    }
    if (e < -63)
        return 0;
    // Every positive value below 2^64 converts, e = 0 included.
    if (!x.s && e <= 0)
        return e == 0 ? m : m >> -e;
    return UINT64_MAX;
}

int64_t NUM_FloatRoundToInt64(NumFloat x) {
    x = Normalized(x);
    if (NUM_FloatIsSpecialPrecision(x.p))
        return TruncateSigned(x, 63, false);
    NumFloat r;
    if (x.s)
        NUM_FloatSubtract(&r, NUM_FloatHalf(), x);
    else
        NUM_FloatAdd(&r, x, NUM_FloatHalf());
    return TruncateSigned(r, 63, false);
}

uint64_t NUM_FloatRoundMantissa(uint64_t m, uint8_t p) {
    if (p > 18)
        return m;
    uint64_t half = 5;
    for (int i = p; i < 18; ++i)
        half *= 10;
    return m + half;
}
