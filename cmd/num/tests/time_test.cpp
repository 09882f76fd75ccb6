#include "cmd/num/timeval.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

class TimeTest : public testing::Test {
protected:
    void SetUp() override { NUM_TimeResetState(); }
    void TearDown() override { NUM_TimeResetState(); }
};

TEST_F(TimeTest, ParsesLiterals) {
    struct Case {
        const char *text;
        int64_t ticks;
        int endOffset; // offset of *end when an end position is requested
    };
    const Case cases[] = {
        {"1s", 12800000000, 1},
        {"1.5ms", 19200000, 4},
        {"10NS", 128, 3},
        {"1us", 12800, 2},
        {"2ks", 25600000000000, 2},
        {"2k", 25600000000000, 1},
        {"+3m", 38400000, 2},
        {"0.3ns", 3, 4},        // 3.84 ticks, truncated
        {"0.019ns", 0, 6},      // digits dropped below 10^-10 s before scaling
        {"5.5u+1", 70400, 3},   // characters after the unit are not examined
        {"7 ", 89600000000, 1}, // no unit: seconds, ends at the first unused character
        {"-1ms", -12800000, 3}, // a leading minus is accepted (and stored negated)
        {"720575940379ms", 9223372036851200000, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int64_t ticks = 0;
        const char *end = nullptr;
        ASSERT_EQ(NUM_ParseTime(c.text, &ticks, &end), 0);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(end - c.text, c.endOffset);
        if (c.text[c.endOffset] != ' ') {
            ticks = 0;
            EXPECT_EQ(NUM_ParseTime(c.text, &ticks, nullptr), 0);
            EXPECT_EQ(ticks, c.ticks);
        }
    }
}

TEST_F(TimeTest, RejectsBadLiteralsWithoutStoring) {
    const char *bad[] = {"1.2.3s", "5", "ms", "", "99999999999999999999ns", "720575940380ms", "1e3s"};
    for (const char *text : bad) {
        int64_t ticks = 77;
        EXPECT_NE(NUM_ParseTime(text, &ticks, nullptr), 0) << text;
        EXPECT_EQ(ticks, 77) << text;
    }
    int64_t ticks = 77;
    EXPECT_NE(NUM_ParseTime("100000000000ks", &ticks, nullptr), 0) << "10^11 ks must not wrap into range";
    EXPECT_EQ(NUM_ParseTime("5", &ticks, nullptr), 2) << "1 + the offset of the missing unit";
}

TEST_F(TimeTest, WholeUnitsMatchExactArithmetic) {
    std::mt19937_64 engine(3);
    struct Unit {
        const char *suffix;
        int64_t ticksPerUnitTimes10; // exact ticks of 10 units
    } units[] = {
        {"ks", 128000000000000}, {"s", 128000000000}, {"ms", 128000000}, {"us", 128000}, {"ns", 128}};
    for (int i = 0; i < 2000; ++i) {
        const Unit &u = units[engine() % 5];
        uint64_t value = engine() % 1000000;
        std::string text = std::to_string(value / 10) + "." + std::to_string(value % 10) + u.suffix;
        int64_t ticks;
        ASSERT_EQ(NUM_ParseTime(text.c_str(), &ticks, nullptr), 0) << text;
        EXPECT_EQ(ticks, static_cast<int64_t>(static_cast<__int128>(value) * u.ticksPerUnitTimes10 / 100))
            << text;
    }
}

TEST_F(TimeTest, TenColumnText) {
    struct Case {
        int64_t ticks;
        bool nanosecondForm;
        const char *text;
        const char *exponentText;
    };
    const Case cases[] = {
        {12800000000, false, "   1.000s ", "   1.000  "},
        {19200000, false, "   1.500ms", "   1.50e-3"},
        {-12800, false, "  -1.000us", "  -1.00e-6"},
        {100, true, "     7.8ns", "     7.e-9"},
        {1, true, "   0.000  ", "   0.000  "},
        {-1, true, "   0.000  ", "   0.000  "},
        {0, false, "   0.000us", "   0.00e-6"},
        {12793599, false, " 999.500us", " 999.50e-6"},
        {12793600, false, "   1.000ms", "   1.00e-3"},
        {12799993600, false, "   1.000s ", "   1.000  "},    // rounding carries into seconds
        {12799993600000, false, "   1.000ks", "   1.000e3"}, // ... and into kiloseconds
        {12799993599999, false, " 999.999s ", " 999.999  "},
        {12800000000000, false, "   1.000ks", "   1.000e3"},
        {-9876543210000000, false, "-771.605ks", ""},
        {12800000000000000, false, "  1000.0ks", ""},
        {INT64_MAX, false, " 720575 ks", " 720575 e3"},
        {INT64_MIN, false, "-720575 ks", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ticks);
        char buffer[11] = "##########";
        EXPECT_EQ(NUM_FormatTime10(buffer, c.ticks, c.nanosecondForm), 10);
        EXPECT_EQ(std::string(buffer, 10), std::string(c.text).substr(0, 10));
        EXPECT_EQ(buffer[10], '\0') << "nothing beyond the 10 columns";
        if (*c.exponentText) {
            NUM_SetTimeFormExponent(true);
            NUM_FormatTime10(buffer, c.ticks, c.nanosecondForm);
            EXPECT_EQ(std::string(buffer, 10), c.exponentText);
            NUM_SetTimeFormExponent(false);
        }
    }
}

TEST_F(TimeTest, SecondsTexts) {
    struct Case {
        int64_t ticks;
        const char *text20;
        const char *text22;
    };
    const Case cases[] = {
        {12800000000, "        1.000000000s", "         1.0000000000s"},
        {-12800000000, "       -1.000000000s", "        -1.0000000000s"},
        {128, "        0.000000010s", "         0.0000000100s"},
        {1, "        0.000000000s", "         0.0000000001s"},
        {-1, "       -0.000000000s", "        -0.0000000001s"},
        {1279999999, "        0.100000000s", "         0.0999999999s"}, // 20 columns: rounding carries into q
        {-1280000000000000000, "-100000000.00000000s", "-100000000.0000000000s"},
        {0, "        0.000000000s", "         0.0000000000s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ticks);
        char buffer[22];
        EXPECT_EQ(NUM_FormatInt64Decimal(buffer, c.ticks), 20);
        EXPECT_EQ(std::string(buffer, 20), c.text20);
        EXPECT_EQ(NUM_FormatTimeSeconds22(buffer, c.ticks), 22);
        EXPECT_EQ(std::string(buffer, 22), c.text22);
    }
    char buffer[22];
    NUM_SetTimePlainExport(true);
    NUM_FormatTimeSeconds22(buffer, 12800000000);
    EXPECT_EQ(std::string(buffer, 22), "         1.0000000000 ");
    NUM_FormatInt64Decimal(buffer, 12800000000);
    EXPECT_EQ(std::string(buffer, 20), "        1.000000000 ");
}

TEST_F(TimeTest, ScaleCodes) {
    struct Case {
        int32_t code;
        int64_t value, scaled, unscaled;
    };
    const Case cases[] = {
        {0x18, 100, 300, 33}, // factor 1.5 * 2
        {0x20, -5, -20, -2},  // factor 4, arithmetic shift back
        {0x08, 100, 150, 66}, // factor 1.5
        {0x08, -100, -150, -66},
        {-0x10, 100, 0, 200}, // factor 1/2: scaling by m = 0 and a negative exponent gives 0
        {0x400, 1, 0, 0},     // 2^64
        {0x448, 1, 0, 0},     // (24/16) * 2^68
        {static_cast<int32_t>(0x80000008), 100, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(NUM_ScaleByCode(c.code, c.value), c.scaled);
        EXPECT_EQ(NUM_UnscaleByCode(c.code, c.value), c.unscaled);
    }
}

} // namespace
