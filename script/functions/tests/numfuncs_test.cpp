// The FORMAT.*, CONVert.*, math.* and RANDOM.* functions evaluated in expressions of command lines.
#include "script/functions/numfuncs.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

#include "cmd/num/bigint.h"
#include "script/functions/statefuncs.h"
#include "script/functions/tests/eval_fixture.h"

namespace {

class NumberFunctions : public qvx_fct_test::EvalFixture {
protected:
    void SetUp() override {
        EvalFixture::SetUp();
        FCT_InstallNumberAndStateTables();
        FCT_NumberResetState();
    }
};

struct Case {
    std::string expression;
    std::string value; // as EvalFixture::Value writes it
};

void Check(std::initializer_list<Case> cases) {
    for (const Case &c : cases)
        EXPECT_EQ(qvx_fct_test::EvalFixture::Value(c.expression), c.value) << c.expression;
}

TEST_F(NumberFunctions, IntegerFormatsPadToTheWidthAndNeverCut) {
    Check({
        {"FORMAT.HEX(8,0x1F)", "S:0000001F"},
        {"FORMAT.HEX(-1,0x1F)", "S:000000000000001F"},
        {"FORMAT.HEX(2,0x123)", "S:123"},
        {"FORMAT.HEX(0,0)", "S:0"},
        {"FORMAT.HEX(100,1)", "S:0000000000000001"}, // limited to 16 in signed mode
        {"FORMAT.HEX(0,-1)", "S:FFFFFFFFFFFFFFFF"},
        {"FORMAT.Decimal(4,-5)", "S:  -5"},
        {"FORMAT.Decimal(0,-5)", "S:-5"},
        {"FORMAT.DecimalU(0,-1)", "S:18446744073709551615"},
        {"FORMAT.DecimalU(5,42.)", "S:   42"},
        {"FORMAT.UDECIMAL(5,42.)", "S:   42"},
        {"FORMAT.DecimalUZ(5,42.)", "S:00042"},
        {"FORMAT.UDECIMALZ(5,42.)", "S:00042"},
        {"FORMAT.BINary(8,5)", "S:00000101"},
        {"FORMAT.BINary(0,5)", "S:101"},
        {"FORMAT.BINary(0,0)", "S:0"},
        {"FORMAT.BINary(-1,-1)", "S:" + std::string(64, '1')},
        {"FORMAT.OCT(4,8.)", "S:0010"},
        {"FORMAT.OCT(0,-1)", "S:1777777777777777777777"},
    });
}

TEST_F(NumberFunctions, WideNumbersRaiseTheLimits) {
    CBF_SetRadixSetting(0x110); // wide numbers
    Check({
        {"STRing.LENgth(FORMAT.HEX(-1,1))", "I:528"},
        {"STRing.LENgth(FORMAT.BINary(-1,1))", "I:2112"},
        {"STRing.LENgth(FORMAT.Decimal(-1,1))", "I:528"},
        {"STRing.LENgth(FORMAT.DecimalU(-1,1))", "I:792"},
        {"STRing.LENgth(FORMAT.OCT(-1,1))", "I:792"},
        {"FORMAT.HEX(0,0x123456789ABCDEF0123)", "S:123456789ABCDEF0123"},
        {"math.SIGNUM(CONVert.OCTaltoint(\"1" + std::string(21, '7') + "\"))", "I:1"},
        {"FORMAT.HEX(0,CONVert.SignedOct(0x1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF))", "S:" + std::string(32, 'F')},
        {"RADIX()", "H:16"},
    });
    CBF_SetRadixSetting(0x10);
}

TEST_F(NumberFunctions, TextAndCharacterFormatsAlignCutAndFill) {
    Check({
        {"FORMAT.STRing(\"abc\",-5,'*')", "S:**abc"},
        {"FORMAT.STRing(\"abc\",5,'*')", "S:abc**"},
        {"FORMAT.STRing(\"abc\",2,'*')", "S:ab"},
        {"FORMAT.STRing(\"abc\",-2,'*')", "S:bc"},
        {"FORMAT.STRing(\"abc\",0,'*')", "S:"},
        {"FORMAT.CHAR('x',-3,'.')", "S:..x"},
        {"FORMAT.CHAR('x',3,'.')", "S:x.."},
        {"FORMAT.CHAR('x',0,'.')", "S:"},
        {"STRing.LENgth(FORMAT.STRing(\"a\",10000,' '))", "I:4095"},
    });
}

TEST_F(NumberFunctions, TimeFormatRoundsAndPicksTheUnit) {
    Check({
        {"FORMAT.Time(0,3,\"auto\",1.5ms)", "S:1.500ms"},
        {"FORMAT.Time(0,0,\"s\",1.5ms)", "S:0s "},
        {"FORMAT.Time(0,0,\"S\",0.6s)", "S:1s "},
        {"FORMAT.Time(0,1,\"ms\",1.25ms)", "S:1.3ms"},
        {"FORMAT.Time(0,1,\"ms\",1.24ms)", "S:1.2ms"},
        {"FORMAT.Time(0,1,\"ms\",1.26ms)", "S:1.3ms"},
        {"FORMAT.Time(0,2,\"auto\",999.999us)", "S:1.00ms"}, // rounding moves to the next unit
        {"FORMAT.Time(0,0,\"ns\",-1.4ns)", "S:-1ns"},
        {"FORMAT.Time(0,0,\"us\",-0.4us)", "S:0us"}, // rounded to 0 loses the sign
        {"FORMAT.Time(8,2,\"ms\",-1.5ms)", "S: -1.50ms"},
        {"FORMAT.Time(10.,2,\"ms\",1.5ms)", "S:    1.50ms"},
        {"FORMAT.Time(2,2,\"ms\",1.5ms)", "S:1.50ms"},
        {"FORMAT.Time(6,0,\"ms\",15ms)", "S:  15ms"},
        {"FORMAT.Time(0,4,\"ns\",3ns)", "S:3.0000ns"},
        {"FORMAT.Time(0,2,\"ks\",1500s)", "S:1.50ks"},
        {"FORMAT.Time(-1,0,\"ms\",1ms)", "error ##cbf_valtoosmall"},
        {"FORMAT.Time(0,-1,\"ms\",1ms)", "error ##cbf_valtoosmall"},
        {"FORMAT.Time(0,0,\"min\",1ms)", "error ##cbf_invval"},
    });
}

TEST_F(NumberFunctions, TimeConversionsTruncateAndRound) {
    Check({
        {"CONVert.TIMESTOINT(2.9s)", "I:2"},
        {"CONVert.TIMESTOINT(-2.9s)", "I:-2"},
        {"CONVert.TIMEMSTOINT(1.5s)", "I:1500"},
        {"CONVert.TIMEUSTOINT(1.5ms)", "I:1500"},
        {"CONVert.TIMENSTOINT(1.5us)", "I:1500"},
        {"CONVert.TIMERAWTOHEX(1ns)", "H:12"}, // 12.8 ticks, stored whole
        {"TEST.TIMEISVALID(0s)", "B:TRUE"},
    });
    EXPECT_EQ(FCT_TimeToNanoseconds(32), 3); // 2.5 rounds away from zero
    EXPECT_EQ(FCT_TimeToNanoseconds(-32), -3);
    EXPECT_EQ(FCT_TimeToNanoseconds(31), 2);
    EXPECT_EQ(FCT_TimeToNanoseconds(INT64_MAX), 720575940379279360LL);
    EXPECT_EQ(FCT_DecimalDigitCount(0), 1);
    EXPECT_EQ(FCT_DecimalDigitCount(UINT64_MAX), 20);
    EXPECT_EQ(FCT_DecimalDigitCount(1000), 4);
}

TEST_F(NumberFunctions, KindAndSignConversions) {
    Check({
        {"CONVert.SignedByte(0x80)", "H:-128"},
        {"CONVert.SignedByte(0x17F)", "H:127"},
        {"CONVert.SignedWord(0xFFFF)", "H:-1"},
        {"CONVert.SignedLong(0x80000000)", "H:-2147483648"},
        {"CONVert.SignedQuad(0x12)", "H:18"},
        {"CONVert.HEXTOINT(0x10)", "I:16"},
        {"CONVert.INTTOHEX(16.)", "H:16"},
        {"CONVert.BOOLTOINT(TRUE())", "H:1"},
        {"CONVert.INTTOBOOL(0.)", "B:FALSE"},
        {"CONVert.INTTOBOOL(-3.)", "B:TRUE"},
        {"CONVert.MASKTOINT(CONVert.INTTOMASK(0x12,0xF0))", "H:18"},
        {"CONVert.MASKMTOINT(CONVert.INTTOMASK(0x12,0xF0))", "H:240"},
        {"CONVert.FLOATTOINT(CONVert.INTTOFLOAT(-7.))", "I:-7"},
        {"CONVert.FLOATTOINT(math.FNAN())", "I:0"},
        {"CONVert.FLOATTOINT(math.FINF())", "I:9223372036854775807"},
        {"FORMAT.FLOAT(0,3,CONVert.LINEAR11TOFLOAT(0xF801))", "S:0.500"},
        {"FORMAT.FLOAT(0,2,CONVert.LINEAR11TOFLOAT(0x0803))", "S:6.00"},
        {"FORMAT.FLOAT(0,2,CONVert.LINEAR16TOFLOAT(0x0003,0x1F))", "S:1.50"},
        {"FORMAT.FLOAT(0,1,CONVert.LINEAR16TOFLOAT(0xFFFE,0x02))", "S:-8.0"},
    });
}

TEST_F(NumberFunctions, OctalTextIsCheckedStrictly) {
    Check({
        {"CONVert.OCTaltoint(\"  17\")", "I:15"},
        {"CONVert.OCTaltoint(\"1" + std::string(21, '7') + "\")", "I:-1"}, // 2^64 - 1
        {"CONVert.OCTaltoint(\"2" + std::string(21, '0') + "\")", "error ##PAR_298"},
        {"CONVert.OCTaltoint(\"" + std::string(23, '0') + "\")", "error ##PAR_298"},
        {"CONVert.OCTaltoint(\"17 \")", "error !!unexpected character in octal string"},
        {"CONVert.OCTaltoint(\"18\")", "error !!unexpected character in octal string"},
        {"CONVert.OCTaltoint(\"   \")", "error !!octal string may not be empty"},
    });
}

TEST_F(NumberFunctions, IntegerAndTimeArithmetic) {
    Check({
        {"math.ABS(-5.)", "I:5"},
        {"math.ABS(5.)", "I:5"},
        {"math.SIGN(0.)", "I:1"},
        {"math.SIGNUM(0.)", "I:0"},
        {"math.SIGN(-4.)", "I:-1"},
        {"math.SIGNUM(9.)", "I:1"},
        {"math.MAX(-3.,2.)", "I:2"},
        {"math.MIN(-3.,2.)", "I:-3"},
        {"math.TimeMAX(1ms,-2s)", "T:12800000"},
        {"math.TimeMIN(1ms,-2s)", "T:-25600000000"},
    });
}

TEST_F(NumberFunctions, FloatArithmetic) {
    Check({
        {"FORMAT.FLOAT(0,2,math.FSQRT(16.0))", "S:4.00"},
        {"FORMAT.FLOAT(0,2,math.FABS(-2.5))", "S:2.50"},
        {"FORMAT.FLOAT(0,2,math.FMAX(1.5,-2.5))", "S:1.50"},
        {"FORMAT.FLOAT(0,2,math.FMIN(1.5,-2.5))", "S:-2.50"},
        {"FORMAT.FLOAT(0,2,math.FMOD(7.0,3.0))", "S:1.00"},
        {"FORMAT.FLOAT(0,2,math.FPOW(2.0,10.0))", "S:1024.00"},
        {"FORMAT.FLOAT(0,3,math.FLOG(math.FEXP(1.0)))", "S:1.000"},
        {"FORMAT.FLOAT(0,1,math.FLOG10(1000.0))", "S:3.0"},
        {"FORMAT.FLOAT(0,1,math.FEXP10(2.0))", "S:100.0"},
        {"FORMAT.FLOAT(0,3,math.FSIN(0.0))", "S:0.000"},
        {"FORMAT.FLOAT(0,3,math.FCOS(0.0))", "S:1.000"},
        {"FORMAT.FLOAT(8,2,1.5)", "S:    1.50"},
    });
}

TEST_F(NumberFunctions, FloatPrecisionIsLimited) {
    EXPECT_EQ(Value("FORMAT.FLOAT(0,25.,1.5)"), Value("FORMAT.FLOAT(0,20.,1.5)"));
    EXPECT_EQ(Value("FORMAT.FLOAT(0,-7,1.5)"), Value("FORMAT.FLOAT(0,-1,1.5)"));
    // Widths are limited to 30 and a text that does not fit loses digits, not characters.
    EXPECT_EQ(Value("STRing.LENgth(FORMAT.FLOAT(100.,3,1.5))"), "I:30");
    EXPECT_EQ(Value("FORMAT.FLOAT(3,3,1.25)"), "S:1.3");
}

TEST_F(NumberFunctions, RandomRangesAndSeeding) {
    Check({
        {"RANDOM.RANGE(5.,4.)", "error !!<max> argument must not be smaller than <min> argument"},
        {"RANDOM.RANGE.HEX(5,4)", "error !!<max> argument must not be smaller than <min> argument"},
        {"RANDOM.RANGE(3.,3.)", "I:3"},
    });
    for (int i = 0; i < 50; ++i) {
        const std::string v = Value("RANDOM.RANGE(-2.,2.)");
        ASSERT_TRUE(v == "I:-2" || v == "I:-1" || v == "I:0" || v == "I:1" || v == "I:2") << v;
    }
    FCT_RandomSeed(42, 0);
    const std::string a = Value("RANDOM()"), b = Value("RANDOM()");
    FCT_RandomSeed(42, 0);
    EXPECT_EQ(Value("RANDOM()"), a);
    EXPECT_EQ(Value("RANDOM()"), b);
    EXPECT_NE(a, b);
    // One drand48 step from state 42: (42 x 0x5DEECE66D + 0xB0000) >> 32.
    FCT_RandomSeed(42, 0);
    EXPECT_EQ(FCT_Random(), static_cast<uint32_t>((42ull * 0x5DEECE66DULL + 0xB0000ULL) >> 32));
    // The typing pass neither steps the generator nor gives a value.
    FCT_RandomSeed(7, 0);
    EXPECT_EQ(Typed("RANDOM()"), "H:0");
    FCT_RandomSeed(7, 0);
    const std::string first = Value("RANDOM()");
    FCT_RandomSeed(7, 0);
    Typed("RANDOM()");
    EXPECT_EQ(Value("RANDOM()"), first);
    EXPECT_NE(FCT_RandomInternal(), FCT_RandomInternal());
}

TEST_F(NumberFunctions, RangeOfTheWhole64BitsIsAccepted) {
    const std::string v = Value("RANDOM.RANGE(-0x8000000000000000,0x7FFFFFFFFFFFFFFF)");
    EXPECT_EQ(v.substr(0, 2), "I:") << v;
    const std::string h = Value("RANDOM.RANGE.HEX(0x8000000000000000,0x7FFFFFFFFFFFFFFF)");
    EXPECT_EQ(h.substr(0, 2), "H:") << h;
    CBF_SetRadixSetting(0x110); // wide numbers
    EXPECT_EQ(Value("RANDOM.RANGE(0.,0x10000000000000000)"), "error !!Range (<max> - <min>) is too big.");
    EXPECT_EQ(Value("RANDOM.RANGE(-1.,-1.)"), "I:-1");
    // Outside signed mode the hex bounds compare unsigned.
    EXPECT_EQ(Value("FORMAT.DecimalU(0,RANDOM.RANGE.HEX(0xFFFFFFFFFFFFFFFF,0xFFFFFFFFFFFFFFFF))"),
              "S:18446744073709551615");
    EXPECT_EQ(Value("math.SIGNUM(RANDOM.RANGE.HEX(0x8000000000000000,0xFFFFFFFFFFFFFFFF))"), "I:1");
    CBF_SetRadixSetting(0x10);
}

} // namespace
