#include "cmd/num/floattext.h"

#include "cmd/num/word64.h"

#include <array>
#include <cstring>

namespace {

using U128 = unsigned __int128;

constexpr uint64_t kTen19 = 10000000000000000000ULL;
constexpr U128 kTen20 = static_cast<U128>(kTen19) * 10;

// A power of ten as a normalised 128-bit mantissa (bit 127 set) and a binary exponent.
struct WidePower {
    U128 m;
    int e;
};

// Top 128 bits of the 256-bit product, renormalised; truncates.
constexpr WidePower WideMultiply(WidePower a, WidePower b) {
    const uint64_t a0 = static_cast<uint64_t>(a.m), a1 = static_cast<uint64_t>(a.m >> 64);
    const uint64_t b0 = static_cast<uint64_t>(b.m), b1 = static_cast<uint64_t>(b.m >> 64);
    const U128 p00 = static_cast<U128>(a0) * b0;
    const U128 p01 = static_cast<U128>(a0) * b1;
    const U128 p10 = static_cast<U128>(a1) * b0;
    const U128 p11 = static_cast<U128>(a1) * b1;
    const U128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    U128 high = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
    int e = a.e + b.e + 128;
    const U128 lowTop = static_cast<uint64_t>(mid); // bits 64..127 of the product
    if (!(high >> 127)) {
        high = high << 1 | lowTop >> 63;
        --e;
    }
    return {high, e};
}

// 10^(2^i) and 10^-(2^i) for i = 0..13, enough for every decimal exponent a record can have. The
// positive powers up to 10^32 are exact; the others carry errors far below the 20 digits used.
struct PowerTables {
    std::array<WidePower, 14> up{};
    std::array<WidePower, 14> down{};
};

constexpr PowerTables MakePowerTables() {
    PowerTables t;
    t.up[0] = {static_cast<U128>(10) << 124, -124};
    // 1/10 = 0.CCCC... hex; the last unit rounded up.
    t.down[0] = {(~static_cast<U128>(0) / 5 * 4) + 1, -131};
    for (int i = 1; i < 14; ++i) {
        t.up[i] = WideMultiply(t.up[i - 1], t.up[i - 1]);
        t.down[i] = WideMultiply(t.down[i - 1], t.down[i - 1]);
    }
    return t;
}

constexpr PowerTables kPowers = MakePowerTables();

WidePower PowerOfTen(int k) {
    const auto &table = k < 0 ? kPowers.down : kPowers.up;
    unsigned n = k < 0 ? -k : k;
    WidePower r{static_cast<U128>(1) << 127, -127};
    for (int i = 0; n != 0; ++i, n >>= 1)
        if (n & 1)
            r = WideMultiply(r, table[i]);
    return r;
}

U128 PowerOfTenExact(int k) {
    U128 r = 1;
    while (k-- > 0)
        r *= 10;
    return r;
}

// floor(m * 2^e * 10^k) for results below 2^127.
U128 ScaledValue(uint64_t m, int e, int k) {
    // Integers below 2^128 are divided exactly, so that digits of large integers are never off by one.
    if (k < 0 && e >= 0 && e <= 64 && -k <= 38)
        return (static_cast<U128>(m) << e) / PowerOfTenExact(-k);
    const WidePower p = PowerOfTen(k);
    const uint64_t p0 = static_cast<uint64_t>(p.m), p1 = static_cast<uint64_t>(p.m >> 64);
    const U128 lo = static_cast<U128>(m) * p0;
    const U128 hi = static_cast<U128>(m) * p1;
    const U128 top = hi + (lo >> 64); // bits 64..191 of the 192-bit product
    const int shift = -(e + p.e + 64);
    if (shift <= 0)
        return top << -shift;
    return shift >= 128 ? 0 : top >> shift;
}

// A finite value as D * 10^(k - 18) with D of exactly 19 digits.
struct Decimal {
    uint64_t d;
    int k;
};

uint64_t DivideTenRounding(uint64_t d) {
    return d / 10 + (d % 10 > 4 ? 1 : 0);
}

// Decimal conversion of a normalised finite m * 2^e: 20 correct digits, then to 19 with rounding.
// Exact where the power of ten or the integer division is exact.
Decimal DecimalScale(uint64_t m, int e) {
    int k = static_cast<int>((static_cast<int64_t>(e) + 63) * 78913 >> 18); // ~ (e + 63) * log10(2)
    U128 d20;
    for (;;) {
        d20 = ScaledValue(m, e, 19 - k);
        if (d20 < kTen19)
            --k;
        else if (d20 >= kTen20)
            ++k;
        else
            break;
    }
    Decimal r{static_cast<uint64_t>(d20 / 10) + (d20 % 10 > 4 ? 1 : 0), k};
    if (r.d >= kTen19) {
        r.d = DivideTenRounding(r.d);
        ++r.k;
    }
    return r;
}

// The first `count` digits of the value rounded to that many digits (none for count <= 0, though
// rounding to 0 digits may still carry into a new leading digit); the digits beyond are zeros.
struct Digits {
    char text[19];
    int count;
    int k;
};

Digits RoundDigits(Decimal base, int count) {
    Digits r{};
    uint64_t d = base.d;
    r.k = base.k;
    if (count >= 0) {
        d = NUM_FloatRoundMantissa(d, static_cast<uint8_t>(count));
        if (d >= kTen19) {
            d = DivideTenRounding(d);
            ++r.k;
        }
    }
    r.count = count < 0 ? 0 : count > 19 ? 19 : count;
    if (r.k != base.k && r.count == 0)
        r.count = 1; // rounding to no digits carried into a new leading 1
    for (int i = 18; i >= 0; --i) {
        r.text[i] = static_cast<char>('0' + d % 10);
        d /= 10;
    }
    for (int i = r.count; i < 19; ++i)
        r.text[i] = '0';
    return r;
}

class Writer {
public:
    explicit Writer(char *buffer) : buf_(buffer) {}
    void Put(char c) { buf_[len_++] = c; }
    void Put(const char *s) {
        while (*s)
            Put(*s++);
    }
    void Repeat(char c, int n) {
        for (int i = 0; i < n; ++i)
            Put(c);
    }
    void PutDigits(const char *d, int n) {
        for (int i = 0; i < n; ++i)
            Put(d[i]);
    }
    void PutUnsigned(unsigned v) {
        char tmp[12];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n)
            Put(tmp[--n]);
    }
    int Length() const { return len_; }

private:
    char *buf_;
    int len_ = 0;
};

// Number of digits in d[from..to) without trailing zeros.
int TrimmedLength(const char *d, int from, int to) {
    while (to > from && d[to - 1] == '0')
        --to;
    return to - from;
}

void WriteExponentForm(Writer &w, const Digits &dg, bool negative) {
    if (negative)
        w.Put('-');
    int extra = (dg.k + 30000000) % 3;
    if (dg.count - 1 < extra)
        extra = 0;
    w.PutDigits(dg.text, 1 + extra);
    const int exponent = dg.k - extra;
    w.Put('.');
    const int remaining = dg.count - 1 - extra;
    if (remaining > 0) {
        int n = TrimmedLength(dg.text, 1 + extra, dg.count);
        if (n == 0)
            w.Put('0');
        else
            w.PutDigits(dg.text + 1 + extra, n);
    }
    if (exponent != 0) {
        w.Put(exponent > 0 ? "e+" : "e-");
        w.PutUnsigned(static_cast<unsigned>(exponent > 0 ? exponent : -exponent));
    }
}

void WriteFreeForm(Writer &w, const Digits &dg, bool negative) {
    if (dg.k < -3 || dg.k > 6 || dg.k >= dg.count) {
        WriteExponentForm(w, dg, negative);
        return;
    }
    if (negative)
        w.Put('-');
    if (dg.k < 0) {
        w.Put("0.");
        w.Repeat('0', -(dg.k + 1));
        w.PutDigits(dg.text, TrimmedLength(dg.text, 0, dg.count));
        return;
    }
    w.PutDigits(dg.text, dg.k + 1);
    w.Put('.');
    int n = TrimmedLength(dg.text, dg.k + 1, dg.count);
    if (n == 0)
        w.Put('0');
    else
        w.PutDigits(dg.text + dg.k + 1, n);
}

void WriteFixed(Writer &w, Decimal base, int n, int f, bool negative) {
    const char signChar = negative ? '-' : ' ';
    Digits dg = RoundDigits(base, n);
    for (;;) {
        if (dg.k < 0) {
            const int zeros = -(dg.k + 1);
            const int fit = f - zeros;
            if ((fit > 0 ? fit : 0) < dg.count) {
                // Fewer places than rounded digits: round again from the unrounded digits, so that
                // no value is rounded twice.
                dg = RoundDigits(base, fit);
                continue;
            }
            w.Repeat(' ', n - f - 1);
            w.Put(signChar);
            w.Put("0.");
            const int z = zeros < f ? zeros : f;
            w.Repeat('0', z);
            const int places = f - z;
            w.PutDigits(dg.text, places); // digits beyond the rounded count are zeros
            return;
        }
        if (dg.k <= n - f - 1) {
            const int count = dg.k + 1 + f;
            if (count < dg.count) {
                dg = RoundDigits(base, count);
                continue;
            }
            w.Repeat(' ', n - f - dg.k - 1);
            w.Put(signChar);
            w.PutDigits(dg.text, dg.k + 1);
            w.Put('.');
            w.PutDigits(dg.text + dg.k + 1, f);
            return;
        }
        WriteExponentForm(w, RoundDigits(base, n), negative);
        return;
    }
}

} // namespace

int NUM_FloatToTextEx(char *buffer, NumFloat value, int digits, int fractionDigits) {
    Writer w(buffer);
    NUM_FloatNormalize(&value);
    const bool negative = value.s != 0;
    const int n = digits < 1 ? 1 : digits > 19 ? 19 : digits;
    switch (value.p) {
    case NUM_FLOAT_P_SNAN:
        w.Put(negative ? "-SNAN" : "SNAN");
        return w.Length();
    case NUM_FLOAT_P_NAN:
        w.Put(negative ? "-NAN" : "NAN");
        return w.Length();
    case NUM_FLOAT_P_INFINITY:
        w.Put(negative ? "-INF" : "INF");
        return w.Length();
    case NUM_FLOAT_P_ZERO:
        if (fractionDigits <= 0) {
            w.Put(negative ? "-0.0" : "0.0");
        } else {
            const int f = fractionDigits < n - 1 ? fractionDigits : n - 1;
            w.Repeat(' ', n - f - 1);
            w.Put(negative ? '-' : ' ');
            w.Put("0.");
            w.Repeat('0', f);
        }
        return w.Length();
    default:
        break;
    }
    if (value.p >= 0x80) {
        w.Put("???");
        return w.Length();
    }
    const Decimal base = DecimalScale(value.m, value.e);
    if (fractionDigits > 0)
        WriteFixed(w, base, n, fractionDigits < n - 1 ? fractionDigits : n - 1, negative);
    else if (fractionDigits == 0)
        WriteFreeForm(w, RoundDigits(base, n), negative);
    else
        WriteExponentForm(w, RoundDigits(base, n), negative);
    return w.Length();
}

int NUM_FloatToText(char *buffer, NumFloat value) {
    return NUM_FloatToTextEx(buffer, value, value.p, 0);
}
