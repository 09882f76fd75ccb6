#include <gtest/gtest.h>

#include <string>

#include "script/commands/tests/out_fixture.h"

namespace {

using outtest::OutFixture;

class PrintTest : public OutFixture {};

struct FormatCase {
    const char *arguments; // behind PRINTF
    const char *expected;
};

TEST_F(PrintTest, PrintfFormatsMatchTheCRulesAndTheExtensions) {
    const FormatCase cases[] = {
        {"\"plain %% text\"", "plain % text"},
        {"\"%d|%5d|%-5d|%05d\" 42. 42. 42. 42.", "42|   42|42   |00042"},
        {"\"%+d % d %i\" 7. 7. -3.", "+7  7 -3"},
        {"\"%x %X %#x %#X %#x\" 255. 255. 255. 255. 0", "ff FF 0xff 0xFF 0"},
        {"\"%o %#o\" 8. 8.", "10 10"},
        {"\"%.5d|%8.3x|%-#6x|\" 12. 0xA 0x1F", "00012|     00a|0x1f  |"},
        {"\"%.0d|\" 0", "|"},
        {"\"%u\" -1", "18446744073709551615"},
        {"\"%hhx %hx %lx %llx\" 0x1234 0x12345 0x123456789 0x12", "34 2345 23456789 12"},
        {"\"%hhd\" 0xFF", "-1"},
        {"\"%c%c\" 0x41 'b'", "Ab"},
        {"\"%s|%8s|%-8s|%.2s\" \"abc\" \"abc\" \"abc\" \"abc\"", "abc|     abc|abc     |ab"},
        {"\"%5.2f\" 1.0s", " 1.00"},
        {"\"%.3f %e\" 2.5 1000.", "2.500 1.000000e+03"},
        {"\"%F|%g\" 0.5 0.25", "0.500000|0.25"},
        {"\"%d\" 2.9", "2"},
        {"\"%*d|%-*d|%.*d\" 4. 1. 4. 2. 3. 5.", "   1|2   |005"},
        {"\"%!y %#!y %8!y\" 5. 5. 5.", "101 0y101      101"},
        {"\"%n<%d>\" \"ignored\" 3.", "<3>"},
        {"\"%d\" 1==1", "1"},
        {"\"%#.8!A\" 0x1234", "C:0x00001234"},
        {"\"%.8!A\" P:0x10", "P:00000010"},
        {"\"%14!A|%-14!A|\" D:0x10 D:0x10", "          D:10|D:10          |"},
        {"\"%#!R\" 0x10--0x1F", "C:0x10--0x1F"},
        {"\"%p\" 0x100", "0x100"},
        {"\"%ld\" 0x100000000", "0"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        if (Run(std::string("PRINTF ") + c.arguments)) {
            EXPECT_EQ(LastLine(), c.expected);
        }
    }
}

TEST_F(PrintTest, PrintfRejectsBadFormatsAndArguments) {
    const struct {
        const char *arguments;
        const char *id;
    } cases[] = {
        {"\"%!.8A\" 0x10", "##cbf_serror"},
        {"\"%q\" 1.", "##CBF_INVALIDSPECIFIER"},
        {"\"%!Q\" 1.", "##CBF_INVALIDSPECIFIER"},
        {"\"%l.\" 1.", "##CBF_INVALIDSPECIFIER"},
        {"\"%d\"", ""},
        {"\"%s\" 1.", ""},
        {"\"%d\" 1. 2.", "##cbf_nomorearg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string id = Fails(std::string("PRINTF ") + c.arguments);
        if (*c.id) {
            EXPECT_NE(id.find(c.id), std::string::npos) << id;
        }
    }
    std::string thirtyOne = "PRINTF \"";
    std::string arguments;
    for (int i = 0; i < 31; ++i)
        thirtyOne += "%d", arguments += " 1.";
    EXPECT_NE(Fails(thirtyOne + "\"" + arguments).find("##cbf_tmitems"), std::string::npos);
}

TEST_F(PrintTest, PrintfResultStopsAtTheBufferLimit) {
    ASSERT_TRUE(Run("PRINTF %AREA A000 \"%4000d%4000d|\" 1. 2."));
    ASSERT_TRUE(Run("SPRINTF &long \"%4000d%4000d|\" 1. 2."));
    const std::string text = Macro("&long");
    EXPECT_EQ(text.size(), 4199u);
    EXPECT_EQ(text.substr(3990, 10), std::string(9, ' ') + "1");
}

TEST_F(PrintTest, SprintfStoresIntoTheMacro) {
    ASSERT_TRUE(Run("SPRINTF &out \"%03d-%s\" 7. \"x\""));
    EXPECT_EQ(Macro("&out"), "007-x");
    EXPECT_NE(Fails("SPRINTF out \"x\"").find("##kel_notmacro"), std::string::npos);
    EXPECT_NE(Fails("SPRINTF").find("##cbf_morearg"), std::string::npos);
    EXPECT_NE(Fails("SPRINTF &9x \"x\"").find("##kel_invmacro"), std::string::npos);
}

TEST_F(PrintTest, PrintWritesEachTypeInItsForm) {
    const FormatCase cases[] = {
        {"1==1 1==2", "TRUE FALSE"},
        {"\"a\" \"b\"", "ab"},
        {"10.", "10"},
        {"0x1F", "0x1F"},
        {"%Decimal 0x1F %Hex 10.", "310xA"},
        {"%BINary 5.", "0y101"},
        {"%Ascii 0x41", "A"},
        {"'z'", "z"},
        {"1.--5.", "0x1--0x5"},
        // Addresses carry the display name of their class.
        {"D:0x10 ED:0x10 NC:0x10 P:0x10 0x10+2:0x100",
         "D:0x00000010ED:0x00000010NC:0x00000010P:0x00000010C:0x00000110"},
        {"D:0x10--0x1F", "D:0x00000010--0x0000001F"},
        // Characters of several bytes or two columns take no blanks behind them.
        {"\"é\" \"中\"", "é中"},
        {"%String \"é中\"", "é中"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        if (Run(std::string("PRINT ") + c.arguments)) {
            EXPECT_EQ(LastLine(), c.expected);
        }
    }
    ASSERT_TRUE(Run("ECHO 1==1 'z' 10."));
    EXPECT_EQ(LastLine(), "TRUE()'z'10.");
    ASSERT_TRUE(Run("PRINTF \"%s|\" \"中é\""));
    EXPECT_EQ(LastLine(), "中é|");
}

TEST_F(PrintTest, PrintOptionsSelectTheLineAndAreRefusedOutOfPlace) {
    ASSERT_TRUE(Run("PRINT \"first\""));
    ASSERT_TRUE(Run("PRINT %CONTinue \" second\""));
    EXPECT_EQ(LastLine(), "first second");
    ASSERT_TRUE(Run("PRINT %COLOR RED \"red\" %ERROR \"e\""));
    EXPECT_EQ(LastLine(), "rede");
    EXPECT_NE(Fails("PRINT \"x\" %AREA A000").find("##cbf_invkeyw"), std::string::npos);
    EXPECT_NE(Fails("PRINT %COLOR PINK \"x\"").find("##cbf_invkeyw"), std::string::npos);
    EXPECT_NE(Fails("PRINT %UNKNOWN \"x\"").find("##cbf_invkeyw"), std::string::npos);
    EXPECT_NE(Fails("ECHO %ATTR 1 \"x\"").find("##cbf_invkeyw"), std::string::npos);
    ASSERT_TRUE(Run("PRINT %String \"a\nb\""));
}

} // namespace
