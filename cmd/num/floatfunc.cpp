#include "cmd/num/floatfunc.h"

namespace {

// Constants are built at compile time, so that no static initialisation order can see them unset.
constexpr NumFloat K(uint64_t m, int e) {
    return NumFloat{m, static_cast<int16_t>(e), 0, 20, 0};
}

constexpr NumFloat kLog2E = K(0xB8AA3B295C17F0BBULL, -63);
constexpr NumFloat kLn2 = K(0xB17217F7D1CF79ABULL, -64);
constexpr NumFloat kLn10 = K(0x935D8DDDAAA8AC16ULL, -62);
constexpr NumFloat kInvLn10 = K(0xDE5BD8A937287195ULL, -65);
constexpr NumFloat kHalfPi = K(0x3243F6A8885A308DULL, -61); // not normalised, as the operations accept
constexpr NumFloat kPi = K(0xC90FDAA22168C234ULL, -62);
constexpr NumFloat kTwoPi = K(0xC90FDAA22168C234ULL, -61);
constexpr NumFloat kExpLimit = K(0x8000000000000000ULL, -54); // 512

NumFloat Add(NumFloat a, NumFloat b) {
    return *NUM_FloatAdd(&a, a, b);
}
// a - b
NumFloat Sub(NumFloat a, NumFloat b) {
    return *NUM_FloatSubtract(&a, b, a);
}
NumFloat Mul(NumFloat a, NumFloat b) {
    return *NUM_FloatMultiply(&a, a, b);
}
// a / b
NumFloat Div(NumFloat a, NumFloat b) {
    return *NUM_FloatDivide(&a, b, a);
}

bool IsNaN(NumFloat x) {
    return x.p == NUM_FLOAT_P_NAN || x.p == NUM_FLOAT_P_SNAN;
}

// Renormalises a remainder mantissa: by bytes, then by bits; false when the exponent would fall
// below the given limits (the remainder is then too small for the record and counts as zero).
bool Renormalise(uint64_t &m, int &e) {
    while (m < (1ULL << 56)) {
        if (e - 8 < -32760)
            return false;
        m <<= 8;
        e -= 8;
    }
    while (!(m >> 63)) {
        if (e - 1 < -32767)
            return false;
        m <<= 1;
        e -= 1;
    }
    return true;
}

} // namespace

NumFloat *NUM_FloatExp(NumFloat *out, NumFloat x) {
    NUM_FloatNormalize(&x);
    if (IsNaN(x)) {
        *out = NUM_FloatNaN();
        return out;
    }
    if (x.p == NUM_FLOAT_P_ZERO) {
        *out = NUM_FloatOne();
        return out;
    }
    if (NUM_FloatLess(kExpLimit, x)) {
        *out = NUM_FloatInfinity();
        return out;
    }
    if (x.p == NUM_FLOAT_P_INFINITY) { // negative infinity
        *out = NUM_FloatZero();
        return out;
    }
    const NumFloat y = Mul(x, kLog2E);
    NumFloat absY, nf;
    NUM_FloatAbs(&absY, y);
    int32_t n = NUM_FloatToInt32(absY);
    if (y.s) {
        NUM_FloatFromInt32(&nf, n);
        n = NUM_FloatEqual(nf, absY) ? -n : -n - 1;
    }
    NUM_FloatFromInt32(&nf, n);
    NumFloat f = Sub(y, nf); // in [0, 1)
    bool timesSqrt2 = false;
    if (NUM_FloatLess(NUM_FloatHalf(), f)) {
        f = Sub(f, NUM_FloatHalf());
        timesSqrt2 = true;
    }
    // 2^f by a rational approximation in f^2.
    const NumFloat z = Mul(f, f);
    const NumFloat q = Add(Mul(Add(z, K(0xE92F287AE89542C0ULL, -56)), z), K(0x8881B17C3A652AD2ULL, -51));
    const NumFloat p = Add(Mul(Add(Mul(K(0xBD2E42AB70BDAA7BULL, -69), z), K(0xA19DD4989F60DB06ULL, -59)), z),
                           K(0xBD3D047F734DBD67ULL, -53));
    const NumFloat fp = Mul(f, p);
    NumFloat r = Div(Add(q, fp), Sub(q, fp));
    if (timesSqrt2)
        r = Mul(r, NUM_FloatSqrt2());
    // Below the record's smallest exponent the result is zero, not a wrapped exponent.
    if (r.e + static_cast<int64_t>(n) < INT16_MIN) {
        *out = NUM_FloatZero();
        return out;
    }
    return NUM_FloatScale2(out, r, n);
}

NumFloat *NUM_FloatExp10(NumFloat *out, NumFloat x) {
    return NUM_FloatExp(out, Mul(x, kLn10));
}

NumFloat *NUM_FloatLog(NumFloat *out, NumFloat x) {
    NUM_FloatNormalize(&x);
    if (x.p == NUM_FLOAT_P_ZERO) {
        *out = NUM_FloatInfinity(1);
        return out;
    }
    if (IsNaN(x)) {
        *out = NUM_FloatNaN();
        return out;
    }
    if (x.s) {
        *out = NUM_FloatZero();
        return out;
    }
    if (x.p == NUM_FLOAT_P_INFINITY) {
        *out = x;
        return out;
    }
    int k = x.e + 63;
    NumFloat w = x; // in [1, 2)
    w.e = -63;
    if (NUM_FloatLess(NUM_FloatSqrt2(), w)) {
        w.e = -64;
        ++k;
    }
    const NumFloat one = NUM_FloatOne();
    const NumFloat s = Div(Sub(w, one), Add(w, one));
    const NumFloat z = Mul(s, s);
    NumFloat t = K(0xAD8CB8DE76F9F79FULL, -66);
    const NumFloat coefficients[] = {
        K(0xB975D9BFCE9E4CBEULL, -66), K(0xE3926B6041BB348EULL, -66), K(0x92491E0EC6663265ULL, -65),
        K(0xCCCCCCD728EBFB67ULL, -65), K(0xAAAAAAAAA709A302ULL, -64), K(0x8000000000002F04ULL, -62),
    };
    for (const NumFloat &c : coefficients)
        t = Add(c, Mul(z, t));
    NumFloat kf;
    NUM_FloatFromInt32(&kf, k);
    *out = Add(Mul(kf, kLn2), Mul(s, t));
    return out;
}

NumFloat *NUM_FloatLog10(NumFloat *out, NumFloat x) {
    NumFloat l;
    NUM_FloatLog(&l, x);
    return NUM_FloatMultiply(out, l, kInvLn10);
}

NumFloat *NUM_FloatSin(NumFloat *out, NumFloat x) {
    NUM_FloatNormalize(&x);
    if (x.p == NUM_FLOAT_P_ZERO || x.p == 0xFB) {
        *out = x;
        return out;
    }
    if (NUM_FloatIsSpecialPrecision(x.p)) {
        *out = NUM_FloatNaN();
        return out;
    }
    // |x| mod 2pi by long division on the mantissa.
    uint64_t m = x.m;
    int e = x.e;
    const uint64_t twoPiM = kTwoPi.m;
    while (e >= -61) {
        if (m < twoPiM) {
            if (e == -61)
                break;
            m <<= 1; // the lost top bit is restored by the wrapping subtraction below
            --e;
        }
        m -= twoPiM;
        if (m == 0 || !Renormalise(m, e)) {
            *out = NUM_FloatZero(x.s);
            return out;
        }
    }
    NumFloat r = x;
    r.m = m;
    r.e = static_cast<int16_t>(e);
    if (r.s) {
        r.s = 0;
        if (NUM_FloatLess(kPi, r))
            r = Sub(r, kTwoPi);
        r.s ^= 1;
    }
    if (NUM_FloatLess(kPi, r))
        r = Sub(r, kTwoPi);
    // sin(r) = sin(pi - r): folding into [-pi/2, pi/2] keeps the series' truncation near 1e-16
    // instead of 5e-10 at the ends of [-pi, pi].
    NumFloat absR;
    NUM_FloatAbs(&absR, r);
    if (NUM_FloatLess(kHalfPi, absR)) {
        NumFloat signedPi = kPi;
        signedPi.s = r.s;
        r = Sub(signedPi, r);
    }
    // Taylor series from the inside out. Two terms beyond the 19th power (1/506, 1/420) take the
    // truncation at pi/2 from 2.6e-16 to 5e-21, so that sin(pi/2) and cos(0) come out as 1.
    const NumFloat z = Mul(r, r);
    const NumFloat reciprocals[] = {
        K(0x9C09C09C09C09C0AULL, -72), K(0xBFA02FE80BFA02FEULL, -72), K(0xF0F0F0F0F0F0F0F0ULL, -72),
        K(0x1381381381381381ULL, -68), K(0x1A41A41A41A41A41ULL, -68), K(0x253C8253C8253C82ULL, -68),
        K(0x38E38E38E38E38E3ULL, -68), K(0x6186186186186186ULL, -68), K(0xCCCCCCCCCCCCCCCDULL, -68),
        K(0xAAAAAAAAAAAAAAAAULL, -66),
    };
    const NumFloat one = NUM_FloatOne();
    NumFloat t = Sub(one, Mul(z, K(0x81848DA8FAF0D277ULL, -72)));
    for (const NumFloat &c : reciprocals)
        t = Sub(one, Mul(Mul(z, c), t));
    *out = Mul(r, t);
    return out;
}

NumFloat *NUM_FloatCos(NumFloat *out, NumFloat x) {
    return NUM_FloatSin(out, Add(x, kHalfPi));
}

NumFloat *NUM_FloatMod(NumFloat *out, NumFloat y, NumFloat x) {
    NUM_FloatNormalize(&x);
    NUM_FloatNormalize(&y);
    if (NUM_FloatIsSpecialPrecision(y.p)) {
        *out = NUM_FloatNaN();
        return out;
    }
    if (x.p == NUM_FLOAT_P_ZERO) {
        *out = NUM_FloatZero(x.s);
        return out;
    }
    if (NUM_FloatIsSpecialPrecision(x.p)) {
        *out = NUM_FloatNaN();
        return out;
    }
    uint64_t m = x.m;
    int e = x.e;
    while (e >= y.e) {
        if (m < y.m) {
            if (e <= y.e)
                break;
            m <<= 1; // 64-bit wrap; the subtraction below gives the exact difference
            --e;
        }
        m -= y.m;
        if (m == 0 || !Renormalise(m, e)) {
            *out = NUM_FloatZero(x.s);
            return out;
        }
    }
    x.m = m;
    x.e = static_cast<int16_t>(e);
    *out = x;
    return out;
}
