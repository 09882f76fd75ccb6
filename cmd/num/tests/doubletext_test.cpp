#include "cmd/num/doubletext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

std::string Text(double v) {
    char buffer[NUM_DOUBLE_TEXT_SIZE];
    NUM_DoubleToText(buffer, v);
    return buffer;
}

bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(DoubleText, WritesCompactTextWithPoint) {
    struct Case {
        double value;
        const char *text;
    };
    const Case cases[] = {
        {1.5, "1.5"},
        {100, "100.0"},
        {0.001, "0.001"},
        {1e20, "1.0E20"},
        {1.25e-20, "1.25E-20"},
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {3.141592653589793, "3.14159265358979"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1e14, "100000000000000.0"},
        {1e15, "1.0E15"},
        {1e-15, "0.000000000000001"},
        {1e-16, "1.0E-16"},
        {123456.789, "123456.789"},
        {DBL_MAX, "1.797693134862316E308"},
        {DBL_MIN, "2.2250738585072E-308"},
        {4.9406564584124654e-324, "4.94065645841247E-324"},
        {NAN, "NaN"},
        {INFINITY, "Inf"},
        {-INFINITY, "-Inf"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text(c.value), c.text) << c.text;
    }
}

TEST(DoubleText, WritesDigits) {
    struct Case {
        bool negative;
        uint64_t digits;
        int exponent;
        const char *text;
    };
    const Case cases[] = {
        {false, 123, -1, "12.3"},
        {true, 0, 5, "-0.0"},
        {false, 1200, 0, "1200.0"},
        {false, 5, -20, "5.0E-20"},
        {false, 12, 20, "1.2E21"},
        {true, 25, -3, "-0.025"},
        {false, 7, 14, "700000000000000.0"},
        {false, 18446744073709551615u, -5, "184467440737095.51615"},
        {false, 1, 2147483647, "1.0E2147483647"},
    };
    for (const Case &c : cases) {
        char buffer[NUM_DOUBLE_TEXT_SIZE];
        NUM_DoubleDigitsToText(buffer, c.negative, c.digits, c.exponent);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(DoubleText, ReadsWithStatus) {
    struct Case {
        const char *text;
        int status;
        double value;
        int endOffset; // -1: not checked
    };
    const Case cases[] = {
        {"12.5", 0, 12.5, 4},
        {"12.5x", 1, 12.5, 4},
        {"1.2.3", 2, 1.2, 3},
        {"abc", 259, 0.0, 0},
        {"1e", 260, 1.0, 2},
        {"1e+", 260, 1.0, 3},
        {"1e1234", 261, 1e123, 5},
        {"1e0001", 0, 10.0, 6},
        {"0x1.8p1", 0, 3.0, 7},
        {"-0x10", 0, -16.0, 5},
        {"0x", 259, 0.0, -1},
        {"0x1.8.", 2, 1.5, 5},
        {"  -7", 0, -7.0, 4},
        {"\t+4 rest", 0, 4.0, 3},
        {"1.5\n", 0, 1.5, 3},
        {"00x1", 1, 0.0, 2},
        {".5", 0, 0.5, 2},
        {"1e-400", 0, 0.0, 6},
        {"1e400", 0, INFINITY, 5},
        {"-", 259, 0.0, 0},
        {"1234567890123456789", 0, 1234567890123450000.0, 19},
        {"0.12345678901234567", 0, 0.123456789012345, 19},
        {"5\x80", 1, 5.0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        double value = 99;
        const char *end = nullptr;
        EXPECT_EQ(NUM_DoubleFromText(&value, c.text, &end), c.status);
        EXPECT_EQ(value, c.value);
        if (c.endOffset >= 0) {
            EXPECT_EQ(end - c.text, c.endOffset);
        }
    }
    double value;
    EXPECT_EQ(NUM_DoubleFromHexText(&value, "", nullptr, true), 259);
    EXPECT_TRUE(std::signbit(value));
    EXPECT_EQ(NUM_DoubleFromHexText(&value, "fFp-4", nullptr, false), 0);
    EXPECT_EQ(value, 255.0 / 16);
    std::string manyDigits(100000, '9');
    EXPECT_EQ(NUM_DoubleFromText(&value, manyDigits.c_str(), nullptr), 0);
    EXPECT_EQ(value, INFINITY) << "digits beyond the fifteenth only raise the exponent";
}

// Up to 15 significant digits the reader rounds exactly as strtod does, denormals included.
TEST(DoubleText, ReadsLikeStrtod) {
    std::mt19937_64 engine(11);
    for (int i = 0; i < 20000; ++i) {
        uint64_t digits = engine() % 1000000000000000u >> (engine() % 50);
        int exponent = static_cast<int>(engine() % 680) - 360;
        char text[64];
        int pointAt = static_cast<int>(engine() % 4);
        std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(digits), exponent);
        std::string s = text;
        size_t ePos = s.find('e');
        if (pointAt > 0 && ePos > static_cast<size_t>(pointAt)) {
            s.insert(ePos - pointAt, ".");
        }
        if (engine() & 1) {
            s.insert(0, "-");
        }
        double expected = std::strtod(s.c_str(), nullptr);
        double value;
        ASSERT_EQ(NUM_DoubleFromText(&value, s.c_str(), nullptr), 0) << s;
        ASSERT_TRUE(SameBits(value, expected)) << s;

        uint64_t mantissa = engine() >> (engine() % 64);
        int binaryExponent = static_cast<int>(engine() % 1999) - 999;
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(mantissa));
        std::string hex = text;
        hex.insert(engine() % (hex.size() + 1), ".");
        std::snprintf(text, sizeof text, "0x%sp%d", hex.c_str(), binaryExponent);
        expected = std::strtod(text, nullptr);
        ASSERT_EQ(NUM_DoubleFromText(&value, text, nullptr), 0) << text;
        ASSERT_TRUE(SameBits(value, expected)) << text;
    }
}

// The decimal digits of a double rounded half up to n significant digits, read back as a double.
double RoundedHalfUp(double value, int n) {
    char exact[64];
    std::snprintf(exact, sizeof exact, "%.30e", std::fabs(value));
    std::string digits = std::string(1, exact[0]) + std::string(exact + 2, 30);
    int exponent = std::atoi(std::strchr(exact, 'e') + 1);
    std::string kept = digits.substr(0, n);
    if (digits[n] >= '5') {
        int i = n - 1;
        while (i >= 0 && kept[i] == '9') {
            kept[i--] = '0';
        }
        if (i < 0) {
            kept.insert(0, "1");
            ++exponent;
        } else {
            ++kept[i];
        }
    }
    std::string text = kept + "e" + std::to_string(exponent - n + 1);
    return std::copysign(std::strtod(text.c_str(), nullptr), value);
}

// The writer keeps 15 or 16 significant digits, rounded half up.
TEST(DoubleText, WritesFifteenOrSixteenDigitsRoundedHalfUp) {
    EXPECT_EQ(Text(22288361890695.25), "22288361890695.3") << "an exact tie rounds up";
    std::mt19937_64 engine(5);
    for (int i = 0; i < 20000; ++i) {
        double value;
        uint64_t bits = engine();
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        std::string text = Text(value);
        ASSERT_NE(text.find('.'), std::string::npos) << text;
        double back = std::strtod(text.c_str(), nullptr);
        EXPECT_TRUE(back == RoundedHalfUp(value, 15) || back == RoundedHalfUp(value, 16)) << text;
    }
}

} // namespace
