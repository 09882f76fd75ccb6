// Literal forms of the scanner: the same value written in several radixes, characters, strings,
// masks, times and floats, and the codes of malformed literals.
#include "cmd/par/tests/partest.h"

#include "cmd/par/scanner.h"

TEST_F(ParTest, LiteralForms) {
    struct Case {
        const char *text;
        uint32_t type;
        uint64_t low; // low 64 bits of the value (integers, Ascii)
    } cases[] = {
        {"0x1F", PAR_TYPE_HEX, 31},       {"1F", PAR_TYPE_HEX, 31},      {"31.", PAR_TYPE_INTEGER, 31},
        {"0y11111", PAR_TYPE_BINARY, 31}, {"1e3", PAR_TYPE_HEX, 0x1E3},  {"'a'", PAR_TYPE_ASCII, 0x61},
        {"''", PAR_TYPE_ASCII, 0},        {"'''", PAR_TYPE_ASCII, 0x27}, {"0x0001", PAR_TYPE_HEX, 1},
    };
    for (const Case &c : cases) {
        ParOutcome o = ParRun(c.text);
        EXPECT_EQ(o.error, "") << c.text;
        EXPECT_EQ(o.type, c.type) << c.text;
        EXPECT_EQ(ParLow64(), c.low) << c.text;
    }
    for (const char *f : {"1.5", "1.e5", "1.E-5", "2.5e+3"})
        EXPECT_EQ(ParRun(f).type, PAR_TYPE_FLOAT) << f;
    struct TimeCase {
        const char *text;
        int64_t ticks;
    } times[] = {{"10ms", 128000000}, {"1.5s", 19200000000}, {"5.5ms", 70400000}, {"2ks", 25600000000000}};
    for (const TimeCase &t : times) {
        EXPECT_EQ(ParRun(t.text).type, PAR_TYPE_TIME) << t.text;
        EXPECT_EQ(PAR_Result().value.t.time, t.ticks) << t.text;
    }
}

TEST_F(ParTest, StringsKeepDoubledQuotes) {
    ASSERT_EQ(ParRun("\"a\"\"b\"").type, PAR_TYPE_STRING);
    EXPECT_STREQ(PAR_Result().value.s, "a\"b");
    EXPECT_EQ(PAR_Result().length, 4u);
}

TEST_F(ParTest, MalformedLiterals) {
    struct Case {
        const char *text;
        const char *error;
        int offset;
    } cases[] = {
        {"1x", "@(=)##PAR_385", 1},   {".5", "@(=)##PAR_386", 0},    {"0x5ms", "@(=)##PAR_109", 3},
        {"1k", "@(=)##PAR_124", 1},   {"'ab'", "@(=)##PAR_105", 0},  {"\"abc", "@(=)##PAR_106", 4},
        {"=1", "@(=)##PAR_104", 0},   {"1<>2", "@(=)##PAR_385", 1},  {"0x", "@(=)##PAR_132", 2},
        {"0y", "@(=)##PAR_131", 2},   {"0y12", "@(=)##PAR_121", 3},  {"foo!=1", "@(=)##PAR_104", 4},
        {"1(", "@(=)##PAR_108", 1},   {"0g", "@(=)##PAR_130", 1},    {"\\", "@(=)##PAR_107", 1},
        {"abc{", "@(=)##PAR_115", 3}, {"1<=<2", "@(=)##PAR_385", 3}, {"1!2", "@(=)##PAR_385", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ParRun(c.text).error, c.error) << c.text;
        EXPECT_EQ(CBF_GetScanPosition() - c.text, c.offset) << c.text;
    }
}

TEST_F(ParTest, TokensOfNamesAndNumbers) {
    struct Case {
        const char *text;
        int token;
        const char *tokenText;
    } cases[] = {
        {"sin(", PAR_TK_FUNCTION, "SIN"},
        {"a::b", PAR_TK_SYMBOL, "a::b"},
        {"P:", PAR_TK_CLASS_PREFIX, "P"},
        {"0x10:", PAR_TK_NUMBER_COLON, "0x10"},
        {"0x10::", PAR_TK_NUMBER_2COLON, "0x10"},
        {"0x10:::", PAR_TK_NUMBER_3COLON, "0x10"},
        {"\\12", PAR_TK_LINE_REF, "\\12"},
        {"func\\", PAR_TK_SCOPE_PART, "func"},
        {"10..20", PAR_TK_HEX, "10"},
        {"||", PAR_TK_OROR, ""},
    };
    for (const Case &c : cases) {
        PAR_BeginPass(c.text, 0, false);
        EXPECT_EQ(PAR_NextToken(), c.token) << c.text;
        EXPECT_STREQ(PAR_Token().text, c.tokenText) << c.text;
    }
    // With flag 0x2 a name before '(' is a symbol and the '(' stays.
    PAR_BeginPass("sin(", PAR_FLAG_PAREN_ENDS, false);
    EXPECT_EQ(PAR_NextToken(), PAR_TK_SYMBOL);
    EXPECT_EQ(PAR_NextToken(), PAR_TK_LPAREN);
}

TEST_F(ParTest, RawArgumentsEndAtDepthZero) {
    PAR_BeginPass("a(b,c) \"x,y\",z", 0, false);
    PAR_SetRawArgumentMode(true);
    ASSERT_EQ(PAR_NextToken(), PAR_TK_STRING);
    EXPECT_STREQ(PAR_Token().text, "a(b,c) \"x,y\"");
    EXPECT_EQ(PAR_NextToken(), PAR_TK_COMMA);
    PAR_BeginPass("\"file name\")", 0, false);
    PAR_SetRawArgumentMode(true);
    ASSERT_EQ(PAR_NextToken(), PAR_TK_STRING);
    EXPECT_STREQ(PAR_Token().text, "file name");
    for (const auto &[text, error] :
         {std::pair{"abc", "@(=)##PAR_381"}, {"\"abc", "@(=)##PAR_383"}, {"(abc", "@(=)##PAR_384"}}) {
        PAR_BeginPass(text, 0, false);
        PAR_SetRawArgumentMode(true);
        try {
            PAR_NextToken();
            ADD_FAILURE() << text;
        } catch (const HostErrorUnwind &e) {
            EXPECT_EQ(e.Id(), error) << text;
        }
    }
}
