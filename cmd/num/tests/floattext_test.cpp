#include "cmd/num/floattext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

NumFloat Rec(uint64_t m, int e, uint8_t s = 0, uint8_t p = 20) {
    NumFloat x{};
    x.m = m;
    x.e = static_cast<int16_t>(e);
    x.s = s;
    x.p = p;
    return x;
}

NumFloat FromDouble(double d, uint8_t p = 20) {
    NumFloat x;
    NUM_FloatFromDouble(&x, d);
    if (!NUM_FloatIsSpecialPrecision(x.p))
        x.p = p;
    return x;
}

std::string Text(NumFloat v, int digits, int fraction) {
    char buf[NUM_FLOAT_TEXT_MAX + 8];
    std::memset(buf, '#', sizeof buf);
    const int n = NUM_FloatToTextEx(buf, v, digits, fraction);
    EXPECT_LE(n, NUM_FLOAT_TEXT_MAX);
    EXPECT_EQ(buf[n], '#') << "no terminator is written";
    return std::string(buf, static_cast<size_t>(n));
}

// Significant digits (without trailing zeros) and the decimal exponent of the leading one.
struct DecimalForm {
    std::string digits;
    int k;
    bool negative;
};

// Reads any text the formatter writes back into digits and exponent.
DecimalForm Parse(const std::string &text) {
    DecimalForm r{"", 0, false};
    size_t i = text.find_first_not_of(' ');
    if (text[i] == '-') {
        r.negative = true;
        ++i;
    }
    int pointAt = -1, exponent = 0;
    std::string all;
    for (; i < text.size(); ++i) {
        if (text[i] == '.')
            pointAt = static_cast<int>(all.size());
        else if (text[i] == 'e')
            exponent = std::atoi(text.c_str() + i + 1);
        else if (text[i] >= '0' && text[i] <= '9')
            all += text[i];
        if (text[i] == 'e')
            break;
    }
    if (pointAt < 0)
        pointAt = static_cast<int>(all.size());
    const size_t first = all.find_first_not_of('0');
    if (first == std::string::npos)
        return r;
    r.k = pointAt - 1 - static_cast<int>(first) + exponent;
    r.digits = all.substr(first);
    r.digits.erase(r.digits.find_last_not_of('0') + 1);
    return r;
}

// Adds one unit at the last digit of a digit string; a carry out of the first digit adds a digit.
bool Increment(std::string &d) {
    for (size_t i = d.size(); i-- > 0;) {
        if (d[i] != '9') {
            ++d[i];
            return false;
        }
        d[i] = '0';
    }
    d.insert(d.begin(), '1');
    d.pop_back();
    return true;
}

// The digits the formatter promises, from glibc's exact expansion of the value: 20 digits
// truncated, rounded half up to 19, then half up to n.
DecimalForm Oracle(long double v, int n) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.40Le", std::fabs(v));
    std::string all;
    for (const char *c = buf; *c && *c != 'e'; ++c)
        if (*c != '.')
            all += *c;
    int k = std::atoi(std::strchr(buf, 'e') + 1);
    std::string d = all.substr(0, 19);
    if (all[19] >= '5' && Increment(d))
        ++k;
    if (n < 19) {
        const bool up = d[static_cast<size_t>(n)] >= '5';
        d.resize(static_cast<size_t>(n));
        if (up && Increment(d))
            ++k;
    }
    d.erase(d.find_last_not_of('0') + 1);
    return {d, k, v < 0};
}

long double Value(NumFloat x) {
    long double v = std::ldexp(static_cast<long double>(x.m), x.e);
    return x.s ? -v : v;
}

TEST(FloatText, Layouts) {
    struct Case {
        NumFloat v;
        int digits, fraction;
        const char *text;
    };
    NumFloat third, two, three, twoThirds;
    NUM_FloatFromInt32(&two, 2);
    NUM_FloatFromInt32(&three, 3);
    NUM_FloatDivide(&twoThirds, three, two);
    NUM_FloatFromInt64(&third, 3);
    const Case cases[] = {
        {FromDouble(1.5), 10, 0, "1.5"},
        {FromDouble(100), 10, 0, "100.0"},
        {FromDouble(1234567), 10, 0, "1234567.0"},
        {FromDouble(12345678), 10, 0, "12.345678e+6"},
        {FromDouble(0.001234), 10, 0, "0.001234"},
        {FromDouble(0.0001234), 10, 0, "123.4e-6"},
        {FromDouble(-2.5), 10, 0, "-2.5"},
        {FromDouble(-2.5), 10, 3, "      -2.500"},
        {FromDouble(2.5), 10, 3, "       2.500"},
        {FromDouble(99.5), 3, 0, "99.5"},
        {FromDouble(999.5), 3, 0, "1.0e+3"}, // rounding carries into a new digit
        {FromDouble(5e10), 1, 0, "5.e+10"},  // one digit: no room for engineering notation
        {FromDouble(12345678), 2, 0, "12.e+6"},
        {FromDouble(123456), 2, 0, "1.2e+5"}, // k >= n: exponent form
        {FromDouble(1.5), 10, -1, "1.5"},     // exponent 0 is not written
        {FromDouble(1234.5), 10, -1, "1.2345e+3"},
        {FromDouble(0.5), 10, -1, "500.0e-3"},
        {twoThirds, 20, 0, "0.6666666666666666666"},
        {FromDouble(0.0006), 5, 3, "  0.001"}, // re-rounded to the one digit that fits
        {FromDouble(0.0004), 5, 3, "  0.000"},
        {FromDouble(-0.0004), 5, 3, " -0.000"},
        {FromDouble(0.96), 5, 1, "    1.0"}, // carry moves the value to k = 0
        {FromDouble(9.99), 3, 1, " 10.0"},
        {FromDouble(1.25), 3, 1, "  1.3"},         // halves round up
        {FromDouble(0.1449999), 5, 2, "   0.14"},  // rounded once, from the exact digits
        {FromDouble(123456.0), 5, 2, "123.46e+3"}, // too large for the fixed field
        {FromDouble(0.05), 4, 2, "  0.05"},
        {FromDouble(7), 4, 9, " 7.000"}, // fraction digits limited to digits - 1
        {NUM_FloatZero(0), 5, 2, "   0.00"},
        {NUM_FloatZero(1), 5, 0, "-0.0"},
        {NUM_FloatZero(0), 5, -1, "0.0"},
        {NUM_FloatZero(1), 3, 4, "-0.00"},
        {NUM_FloatInfinity(0), 5, 0, "INF"},
        {NUM_FloatInfinity(1), 5, 2, "-INF"},
        {Rec(0, 0, 1, NUM_FLOAT_P_NAN), 5, 0, "-NAN"},
        {NUM_FloatNaN(), 5, 0, "NAN"},
        {Rec(0, 0, 0, NUM_FLOAT_P_SNAN), 5, 0, "SNAN"},
        {Rec(0, 0, 1, NUM_FLOAT_P_SNAN), 5, 0, "-SNAN"},
        {Rec(1ULL << 63, 0, 0, 0x90), 5, 0, "???"},
        {Rec(1ULL << 63, 32704), 19, -1, "707.7305155224773945e+9861"}, // 2^32767
        {Rec(~0ULL, 32767), 19, -1, "13.05532369299766571e+9882"},
        {Rec(1ULL << 63, -32768), 19, -1, "6.516161048987468142e-9846"},
        {Rec(~0ULL, -32768), 10, -1, "13.0323221e-9846"},
        {Rec(1, 0), 20, 0, "1.0"}, // normalised first
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text(c.v, c.digits, c.fraction), c.text) << c.text;
    // Digit counts: 0 or less counts as 1, more than 19 as 19.
    EXPECT_EQ(Text(FromDouble(2.0 / 3), 0, 0), "0.7");
    EXPECT_EQ(Text(FromDouble(2.0 / 3), -5, 0), "0.7");
    EXPECT_EQ(Text(twoThirds, 25, 0), Text(twoThirds, 19, 0));
}

TEST(FloatText, OwnPrecision) {
    NumFloat v;
    NUM_FloatFromInt32(&v, 1000000007);
    char buf[NUM_FLOAT_TEXT_MAX];
    EXPECT_EQ(std::string(buf, static_cast<size_t>(NUM_FloatToText(buf, v))), "1.000000007e+9");
    EXPECT_EQ(std::string(buf, static_cast<size_t>(NUM_FloatToText(buf, FromDouble(0.1, 8)))), "0.1");
    EXPECT_EQ(std::string(buf, static_cast<size_t>(NUM_FloatToText(buf, FromDouble(0.1, 17)))),
              "0.10000000000000001");
}

// Digits and exponent against glibc's exact decimal expansion, over the whole long double range.
TEST(FloatText, DigitsAgainstExactExpansion) {
    std::mt19937_64 engine(4711);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t m = engine() | 0x8000000000000000ULL;
        int e;
        switch (i % 4) {
        case 0:
            e = static_cast<int>(engine() % 32700) - 16400;
            break;
        case 1: // integers and small fractions, where exact ties are common
            e = static_cast<int>(engine() % 130) - 100;
            break;
        default:
            e = static_cast<int>(engine() % 400) - 200;
            break;
        }
        NumFloat v = Rec(i % 8 == 1 ? m & ~0xFFFFULL : m, e, engine() & 1);
        const int n = 1 + static_cast<int>(engine() % 19);
        const int fraction = i % 2 ? -1 : 0;
        const std::string text = Text(v, n, fraction);
        const DecimalForm got = Parse(text);
        const DecimalForm want = Oracle(Value(v), n);
        ASSERT_EQ(got.digits, want.digits) << text << " n=" << n;
        ASSERT_EQ(got.k, want.k) << text << " n=" << n;
        EXPECT_EQ(got.negative, v.s != 0) << text;
        if (fraction < 0) {
            const char *ex = std::strchr(text.c_str(), 'e');
            if (ex && n >= 3) {
                EXPECT_EQ(std::atoi(ex + 1) % 3, 0) << text;
            }
        }
    }
}

// Seventeen digits identify every double: the text reads back to the same double.
TEST(FloatText, SeventeenDigitsRoundTripThroughStrtod) {
    std::mt19937_64 engine(12);
    for (int i = 0; i < 5000; ++i) {
        double d;
        const uint64_t bits = engine();
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d) || d == 0)
            continue;
        const std::string text = Text(FromDouble(d), 17, i % 2 ? 0 : -1);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    }
}

// The fixed layout is right-aligned in digits + 2 columns and shows exactly f fraction digits.
TEST(FloatText, FixedLayoutWidth) {
    std::mt19937_64 engine(5);
    for (int i = 0; i < 5000; ++i) {
        const double d =
            std::ldexp(static_cast<double>(engine() >> 11), static_cast<int>(engine() % 80) - 90);
        const int n = 2 + static_cast<int>(engine() % 18);
        const int f = 1 + static_cast<int>(engine() % static_cast<unsigned>(n - 1));
        const std::string text = Text(FromDouble(i % 2 ? -d : d), n, f);
        if (Parse(text).k > n - f - 1)
            continue; // too large for the field: exponent form
        ASSERT_EQ(text.size(), static_cast<size_t>(n + 2)) << text;
        EXPECT_EQ(text.size() - text.find('.') - 1, static_cast<size_t>(f)) << text;
        // The shown value is the value rounded to f places (up to the digits it has).
        const double shown = std::strtod(text.c_str(), nullptr);
        EXPECT_LE(std::fabs(shown - (i % 2 ? -d : d)), 0.5000001 * std::pow(10.0, -f) + std::fabs(d) * 1e-15)
            << text << " " << d;
    }
}

} // namespace
