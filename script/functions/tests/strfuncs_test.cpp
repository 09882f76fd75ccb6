// The STRing.* functions evaluated in expressions of command lines.
#include "script/functions/strfuncs.h"

#include <gtest/gtest.h>

#include <string>

#include "script/functions/tests/eval_fixture.h"

namespace {

using StringFunctions = qvx_fct_test::EvalFixture;

struct Case {
    const char *expression;
    const char *value; // as EvalFixture::Value writes it
};

void Check(const Case *begin, const Case *end) {
    for (const Case *c = begin; c != end; ++c)
        EXPECT_EQ(qvx_fct_test::EvalFixture::Value(c->expression), c->value) << c->expression;
}

TEST_F(StringFunctions, CutAndMidGiveTheEmptyTextOutsideTheText) {
    const Case cases[] = {
        {"STRing.CUT(\"abc\",3)", "S:"},
        {"STRing.CUT(\"abc\",-3)", "S:"},
        {"STRing.CUT(\"abc\",0)", "S:abc"},
        {"STRing.CUT(\"abcdef\",2)", "S:cdef"},
        {"STRing.CUT(\"abcdef\",-2)", "S:abcd"},
        {"STRing.CUT(\"abc\",0x7FFFFFFFFFFFFFFF)", "S:"},
        {"STRing.CUT(\"abc\",-0x7FFFFFFFFFFFFFFF)", "S:"},
        {"STRing.CUT(\"\",1)", "S:"},
        {"STRing.MID(\"abc\",1,100)", "S:bc"},
        {"STRing.MID(\"abc\",3,1)", "S:"},
        {"STRing.MID(\"abc\",-1,2)", "S:"},
        {"STRing.MID(\"abc\",0,0)", "S:"},
        {"STRing.MID(\"abc\",1,-5)", "S:"},
        {"STRing.MID(\"abcdef\",2,3)", "S:cde"},
        {"STRing.MID(\"abcdef\",2.,3.)", "S:cde"}, // decimal Integer for Hex arguments
        {"STRing.MID(\"\",0,1)", "S:"},
        {"STRing.MID(\"abc\",0x7FFFFFFFFFFFFFFF,1)", "S:"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST_F(StringFunctions, ScanForwardAndBackward) {
    const Case cases[] = {
        {"STRing.SCAN(\"abcabc\",\"bc\",0)", "H:1"},
        {"STRing.SCAN(\"abcabc\",\"bc\",2)", "H:4"},
        {"STRing.SCAN(\"abcabc\",\"bc\",6)", "H:-1"},
        {"STRing.SCAN(\"abcabc\",\"bc\",-1)", "H:-1"},
        {"STRing.SCAN(\"abcabc\",\"\",0)", "H:-1"},
        {"STRing.SCAN(\"abcabc\",\"cb\",0)", "H:-1"},
        {"STRing.SCANBack(\"abcabc\",\"bc\",3)", "H:1"},
        {"STRing.SCANBack(\"abcabc\",\"bc\",4)", "H:1"}, // the occurrence at 4 ends at 5
        {"STRing.SCANBack(\"abcabc\",\"bc\",5)", "H:4"},
        {"STRing.SCANBack(\"abcabc\",\"bc\",6)", "H:-1"},
        {"STRing.SCANBack(\"abcabc\",\"bc\",-1)", "H:-1"},
        {"STRing.SCANBack(\"abcabc\",\"bc\",1)", "H:-1"},
        {"STRing.SCANBack(\"abcabc\",\"a\",0)", "H:0"},
        {"STRing.SCANBack(\"\",\"a\",0)", "H:-1"},
        {"STRing.SCANBack(\"abc\",\"\",2)", "H:-1"},
        {"STRing.SCANBack(\"abc\",\"abcd\",2)", "H:-1"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST_F(StringFunctions, ScanAndExtractReadsKeyValueItems) {
    const Case cases[] = {
        {"STRing.SCANAndExtract(\"NAME=abc SIZE=4\",\"SIZE=\",\"none\")", "S:4"},
        {"STRing.SCANAndExtract(\"NAME=abc SIZE=4\",\"NAME=\",\"none\")", "S:abc"},
        {"STRing.SCANAndExtract(\"NAME=abc\tSIZE=4\",\"SIZE=\",\"none\")", "S:4"},
        {"STRing.SCANAndExtract(\"A=1 B=\"\"x y\"\"\",\"B=\",\"d\")", "S:\"x y\""},
        {"STRing.SCANAndExtract(\"\"\"B=x y\"\" C=2\",\"B=\",\"d\")", "S:x y"},
        {"STRing.SCANAndExtract(\"\"\"B=a\"\"\"\"b\"\" C\",\"B=\",\"d\")", "S:a\"b"},
        {"STRing.SCANAndExtract(\"\"\"A B=1\"\" B=2\",\"B=\",\"d\")", "S:2"}, // inside quotes: no match
        {"STRing.SCANAndExtract(\"XB=1\",\"B=\",\"d\")", "S:d"},
        {"STRing.SCANAndExtract(\"A=1\",\"C=\",\"d\")", "S:d"},
        {"STRing.SCANAndExtract(\"A= B=2\",\"A=\",\"d\")", "S:"},
        {"STRing.SCANAndExtract(\"A=1 B=\",\"B=\",\"d\")", "S:"},
        {"STRing.SCANAndExtract(\"\",\"A=\",\"d\")", "S:d"},
        {"STRing.SCANAndExtract(\"A=1\",\"\",\"d\")", "S:d"},
        {"STRing.SCANAndExtract(\"A\",\"A=1\",\"d\")", "S:d"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST_F(StringFunctions, CharactersCountsAndComparisonsWorkOnBytes) {
    const Case cases[] = {
        {"STRing.CHAR(\"abc\",0)", "H:97"},
        {"STRing.CHAR(\"abc\",3)", "H:-1"},
        {"STRing.CHAR(\"abc\",-1)", "H:-1"},
        {"STRing.CHAR(\"\xC3\xA9\",1)", "H:169"}, // bytes, not characters
        {"STRing.LENgth(\"\xC3\xA9\")", "I:2"},
        {"STRing.LENgth(\"abc\")", "I:3"},
        {"STRing.LENgth(\"\")", "I:0"},
        {"STRing.COUNT(\"aaaa\",\"aa\")", "I:2"},
        {"STRing.COUNT(\"aAa\",\"a\")", "I:2"},
        {"STRing.COUNT(\"abc\",\"\")", "I:0"},
        {"STRing.COUNT(\"ab\",\"abc\")", "I:0"},
        {"STRing.ComPare(\"Abc\",\"a*\")", "B:FALSE"},
        {"STRing.ComPare(\"abc\",\"a*\")", "B:TRUE"},
        {"STRing.ComPare(\"abc\",\"a?c\")", "B:TRUE"},
        {"STRing.ComPare(\"abc\",\"a?\")", "B:FALSE"},
        {"STRing.FIND(\"abc\",\"xyc\")", "B:TRUE"},
        {"STRing.FIND(\"abc\",\"xyz\")", "B:FALSE"},
        {"STRing.FIND(\"\",\"a\")", "B:FALSE"},
        {"STRing.FIND(\"abc\",\"\")", "B:FALSE"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST_F(StringFunctions, CaseTrimAndQuotes) {
    const Case cases[] = {
        {"STRing.UPpeR(\"abc-Z\xC3\xA9\")", "S:ABC-Z\xC3\xA9"},
        {"STRing.UPPER(\"x\")", "S:X"},
        {"STR.UPR(\"x\")", "S:X"},
        {"STRing.LoWeR(\"ABC-a\xC3\x89\")", "S:abc-a\xC3\x89"},
        {"CONVert.TOUPPER(\"ab\")", "S:AB"},
        {"CONV.TOLOWER(\"AB\")", "S:ab"},
        {"STRing.TRIM(\" \t a b \t \")", "S:a b"},
        {"STRing.TRIM(\"   \")", "S:"},
        {"STRing.ESCapeQuotes(\"a\"\"b\")", "S:a\"\"b"},
        {"STRing.ESCapeQuotes(\"\")", "S:"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST_F(StringFunctions, EscapeQuotesStopsPast4090Characters) {
    // 750 quotes, doubled three times over: 6000 would be the full result.
    const std::string quotes = "\"" + std::string(1500, '"') + "\"";
    const std::string nested =
        "STRing.ESCapeQuotes(STRing.ESCapeQuotes(STRing.ESCapeQuotes(" + quotes + ")))";
    EXPECT_EQ(Value("STRing.LENgth(" + nested + ")"), "I:4092");
    EXPECT_EQ(Value("STRing.LENgth(STRing.ESCapeQuotes(STRing.ESCapeQuotes(" + quotes + ")))"), "I:3000");
}

TEST_F(StringFunctions, ReplaceForwardAndBackward) {
    const Case cases[] = {
        {"STRing.Replace(\"a-b-c\",\"-\",\"+\",-1)", "S:a-b+c"},
        {"STRing.Replace(\"a-b-c\",\"-\",\"+\",1)", "S:a+b-c"},
        {"STRing.Replace(\"a-b-c\",\"-\",\"+\",0)", "S:a+b+c"},
        {"STRing.Replace(\"a-b-c\",\"-\",\"+\",-5000)", "S:a+b+c"},
        {"STRing.Replace(\"a-b-c\",\"-\",\"+\",5000)", "S:a+b+c"},
        {"STRing.Replace(\"aaa\",\"aa\",\"X\",-1)", "S:aX"}, // backward matches do not overlap either
        {"STRing.Replace(\"aaa\",\"aa\",\"X\",0)", "S:Xa"},
        {"STRing.Replace(\"abc\",\"\",\"X\",0)", "S:abc"},
        {"STRing.Replace(\"abc\",\"\",\"X\",-1)", "S:abc"},
        {"STRing.Replace(\"\",\"a\",\"X\",-1)", "S:"},
        {"STRing.Replace(\"ab\",\"abc\",\"X\",-1)", "S:ab"},
        {"STRing.Replace(\"abcb\",\"b\",\"\",0)", "S:ac"},
        {"STRing.Replace(\"abc\",\"b\",\"xyz\",0)", "S:axyzc"},
    };
    Check(std::begin(cases), std::end(cases));

    const std::string text = "\"" + std::string(100, 'a') + "\"";
    const std::string wide = "\"" + std::string(50, 'b') + "\"";
    EXPECT_EQ(Value("STRing.Replace(" + text + ",\"a\"," + wide + ",0)"), "error ##FCT_RESULTSTRINGTOOLONG");
    EXPECT_EQ(Value("STRing.Replace(" + text + ",\"a\"," + wide + ",-90.)"),
              "error ##FCT_RESULTSTRINGTOOLONG");
    EXPECT_EQ(Value("STRing.LENgth(STRing.Replace(" + text + ",\"a\"," + wide + ",-80.))"), "I:4020");
}

TEST_F(StringFunctions, CodePointToUtf8AcceptsUnicodeScalarValuesOnly) {
    const Case cases[] = {
        {"CONVert.CodePointToUtf8(0x20AC)", "S:\xE2\x82\xAC"},
        {"CONVert.CodePointToUtf8(0x41)", "S:A"},
        {"CONVert.CodePointToUtf8(0x10FFFF)", "S:\xF4\x8F\xBF\xBF"},
        {"CONVert.CodePointToUtf8(0x7FF)", "S:\xDF\xBF"},
        {"CONVert.CodePointToUtf8(0)", "S:"},
        {"UTF8.FROMCP(0xE9)", "S:\xC3\xA9"},
        {"CONVert.CodePointToUtf8(0xD800)", "error ##FCT_PARAMVALUETOOHUGE 0x00110000"},
        {"CONVert.CodePointToUtf8(0xDFFF)", "error ##FCT_PARAMVALUETOOHUGE 0x00110000"},
        {"CONVert.CodePointToUtf8(0x110000)", "error ##FCT_PARAMVALUETOOHUGE 0x00110000"},
        {"CONVert.CodePointToUtf8(-1)", "error ##FCT_PARAMVALUETOOHUGE 0x00110000"},
        {"CONVert.CodePointToUtf8(0x7FFFFFFFFFFFFFFF)", "error ##FCT_PARAMVALUETOOHUGE 0x00110000"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST_F(StringFunctions, CodePointToUtf8GivesTheEmptyTextInTheTypingPass) {
    EXPECT_EQ(Typed("CONVert.CodePointToUtf8(0xD800)"), "S:");
    EXPECT_EQ(Typed("STRing.UPpeR(\"ab\")"), "S:AB"); // pure functions compute in both passes
}

TEST_F(StringFunctions, ArgumentsOfTheWrongKindAreRefused) {
    const Case cases[] = {
        {"STRing.LENgth(1)", "error @(=)##PAR_273 STRING"},
        {"STRing.CUT(\"abc\",\"x\")", "error @(=)##PAR_273 INTNUMERIC"},
        {"STRing.MID(\"abc\",1.5,1)", "error @(=)##PAR_273 INTNUMERIC"},
        {"STRing.CUT(\"abc\",1==1)", "error @(=)##PAR_273 INTNUMERIC"},
        {"STRing.CUT(\"abc\")", "error @(=)##PAR_275"},
        {"STRing.CUT(\"abc\",1,2)", "error @(=)##PAR_274"},
        {"STRing.NOSUCH(\"abc\")", "error @(=)##PAR_265 STRING.NOSUCH"},
    };
    Check(std::begin(cases), std::end(cases));
}

} // namespace
