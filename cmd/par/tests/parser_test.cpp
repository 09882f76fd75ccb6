// The parser entry: type masks, quiet errors, terminators and scan positions, the line count,
// the syntax-only flag, and the bounds on nesting and length.
#include "cmd/par/tests/partest.h"

#include <string>

TEST_F(ParTest, EmptyArguments) {
    struct Case {
        const char *text;
        int consumed; // where the scan continues
    } cases[] = {{"", 0}, {" x", 1}, {",x", 1}, {"\nx", 1}, {"/x", 0}, {";x", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(ParRun(c.text).type, PAR_TYPE_EMPTY) << c.text;
        EXPECT_EQ(CBF_GetScanPosition() - c.text, c.consumed) << c.text;
    }
    EXPECT_EQ(ParRun("", PAR_TYPE_HEX).error, "@(=)##STDPAR_100");
}

TEST_F(ParTest, TypeMaskIsCheckedBeforeEvaluation) {
    // Nothing is evaluated: the unknown symbol would otherwise raise 219.
    EXPECT_EQ(ParRun("1", PAR_TYPE_STRING).error, "@(=)##STDPAR_101");
    EXPECT_EQ(ParRun("foo", PAR_TYPE_STRING).error, "@(=)##STDPAR_101");
    // With quiet errors the entry errors become Error results.
    EXPECT_EQ(ParRun("1", PAR_TYPE_STRING, PAR_FLAG_QUIET).type, PAR_TYPE_ERROR);
    EXPECT_EQ(PAR_Result().value.error.no, 101u);
    EXPECT_STREQ(PAR_Result().value.error.search_item, "@(=)##STDPAR_101");
}

TEST_F(ParTest, QuietErrorsAndTerminators) {
    const char *text = "1}";
    ASSERT_EQ(ParRun(text, kAllTypes, PAR_FLAG_QUIET).type, PAR_TYPE_ERROR);
    EXPECT_EQ(PAR_Result().value.error.no, 200u);
    EXPECT_STREQ(PAR_Result().value.error.search_item, "@(=)##PAR_200");
    EXPECT_EQ(PAR_Result().p_ib, text + 1);
    EXPECT_EQ(CBF_GetScanPosition(), text + 1);

    const char *paren = "1)";
    EXPECT_EQ(ParRun(paren, kAllTypes, PAR_FLAG_QUIET).type, PAR_TYPE_ERROR);
    EXPECT_EQ(PAR_Result().value.error.no, 348u);
    EXPECT_EQ(ParRun(paren, kAllTypes, PAR_FLAG_CLOSE_PAREN_ENDS).type, PAR_TYPE_HEX);
    EXPECT_EQ(PAR_Result().p_ib, paren + 1);
    EXPECT_EQ(PAR_Result().scaninfo.last_symbol, 75u);

    // Flag 0x1 consumes the terminator.
    const char *blank = "1 + 2";
    EXPECT_EQ(ParRun(blank, kAllTypes, PAR_FLAG_CONSUME_END).type, PAR_TYPE_HEX);
    EXPECT_EQ(ParLow64(), 1u);
    EXPECT_EQ(CBF_GetScanPosition(), blank + 2);
    EXPECT_EQ(ParRun(blank).type, PAR_TYPE_HEX);
    EXPECT_EQ(CBF_GetScanPosition(), blank + 1);
}

TEST_F(ParTest, QuietErrorsTheCallerDidNotAskToSee) {
    // 386 is quiet with 0x4000; without 0x800 or 0x80 the entry still raises it, as itself.
    EXPECT_EQ(ParRun("1+.5", kAllTypes, PAR_FLAG_QUIET_386 | PAR_FLAG_EVALUATE_ONLY).error, "@(=)##PAR_386");
    EXPECT_EQ(ParRun("1+.5", kAllTypes, PAR_FLAG_QUIET_386).type, PAR_TYPE_ERROR);
    EXPECT_EQ(PAR_Result().value.error.no, 386u);
}

TEST_F(ParTest, SyntaxOnlyReturnsPossibleTypes) {
    EXPECT_EQ(ParRun("f(1)+1", kAllTypes, PAR_FLAG_SYNTAX_ONLY).type,
              PAR_TYPE_HEX | PAR_TYPE_INTEGER | PAR_TYPE_FLOAT | PAR_TYPE_ADDRESS);
    EXPECT_EQ(ParRun("f(a b)", kAllTypes, PAR_FLAG_SYNTAX_ONLY).type, PAR_TYPE_ALL_VALUES);
    EXPECT_EQ(ParRun("foo++4", kAllTypes, PAR_FLAG_SYNTAX_ONLY).type, PAR_TYPE_ADDRESSRANGE);
    EXPECT_EQ(ParRun("1.5==0x1x", kAllTypes, PAR_FLAG_SYNTAX_ONLY).type, PAR_TYPE_BOOLEAN);
    EXPECT_EQ(ParRun("!1--2", kAllTypes, PAR_FLAG_SYNTAX_ONLY).type, PAR_TYPE_RANGE);
}

TEST_F(ParTest, LineFeedsInStringsAreCounted) {
    ASSERT_EQ(ParRun("\"a\nb\nc\"\nnext", kAllTypes, PAR_FLAG_CONSUME_END).type, PAR_TYPE_STRING);
    EXPECT_EQ(PAR_LinesTaken(), 3);
    EXPECT_EQ(PAR_Result().scaninfo.skipped_LF_in_String, 2u);
    EXPECT_EQ(PAR_Result().scaninfo.skipped_LF, 1u);
}

TEST_F(ParTest, EvaluationOnlySkipsTheTypePrediction) {
    // Without the syntax pass the evaluation meets the bad pairs itself.
    EXPECT_EQ(ParRun("\"a\"==1", kAllTypes, PAR_FLAG_EVALUATE_ONLY).error, "@(=)##PAR_218");
    EXPECT_EQ(ParRun("1==\"a\"", kAllTypes, PAR_FLAG_EVALUATE_ONLY).error, "@(=)##PAR_389");
    // A Time product has no predicted type but a value.
    EXPECT_EQ(ParRun("1s*2", kAllTypes, PAR_FLAG_EVALUATE_ONLY).type, PAR_TYPE_TIME);
    EXPECT_EQ(PAR_Result().value.t.time, 2 * 12800000000);
}

TEST_F(ParTest, DeepNestingAndLongExpressionsFailCleanly) {
    std::string deep(5000, '(');
    deep += "1" + std::string(5000, ')');
    EXPECT_EQ(ParRun(deep.c_str()).error, "@(=)##PAR_270");
    std::string unary(5000, '~');
    unary += "1";
    EXPECT_EQ(ParRun(unary.c_str()).error, "@(=)##PAR_270");
    // Pending left operands fill the value stack.
    std::string right;
    for (int i = 0; i < 400; ++i)
        right += "1+(";
    right += "1" + std::string(400, ')');
    EXPECT_EQ(ParRun(right.c_str()).error, "@(=)##PAR_270");
    // A long flat sum needs no depth.
    std::string flat = "0";
    for (int i = 0; i < 3000; ++i)
        flat += "+1";
    ASSERT_EQ(ParRun(flat.c_str()).type, PAR_TYPE_HEX);
    EXPECT_EQ(ParLow64(), 3000u);
    // A token of 4,096 characters is too long.
    std::string name(4096, 'a');
    EXPECT_EQ(ParRun(name.c_str()).error, "@(=)##PAR_329");
}

TEST_F(ParTest, RandomTextsEndInAValueOrAnIdentifiedError) {
    // Fragments of the expression language glued at random (fixed seed): every text must give a
    // value or a parser identifier, never a crash or a silent nonsense type.
    const char *chunks[] = {"1",     "0x1F", "0y1x",      "1.5",     "'a'",  "\"s\"", "10ms", "P:", "D:",
                            "0x10:", "(",    ")",         "{",       "}",    "+",     "-",    "*",  "/",
                            "%",     "<<",   ">>",        "--",      "++",   "..",    "&&",   "||", "^^",
                            "&",     "|",    "^",         "==",      "!=",   "<",     "!",    "~",  " ",
                            ",",     "f(",   "x",         "\\",      "`",    "?",     ":",    "[",  "]",
                            "@",     "0x",   "0x10::",    "0x10:::", "\\\\", "\"a",   "''",   "1e", "0y2",
                            "N:",    "\\1",  "\\\"f\"\\", "a::b",    "\n",   "1.",    "1s",   "E:", "A:"};
    uint64_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        int count = 1 + int(seed % 12);
        for (int i = 0; i < count; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            text += chunks[(seed >> 33) % std::size(chunks)];
        }
        for (uint32_t flags : {0u, uint32_t(PAR_FLAG_QUIET), uint32_t(PAR_FLAG_EVALUATE_ONLY)}) {
            ParOutcome o = ParRun(text.c_str(), kAllTypes, flags);
            if (o.type == PAR_TYPE_ERROR) {
                std::string id = o.error.empty() ? PAR_Result().value.error.search_item : o.error;
                EXPECT_TRUE(id.rfind("@(=)##PAR_", 0) == 0 || id.rfind("@(=)##STDPAR_", 0) == 0)
                    << text << " " << id;
            } else {
                EXPECT_TRUE(PAR_CodeOfType(o.type) != 0 || o.type == PAR_TYPE_EMPTY) << text << " " << o.type;
            }
        }
    }
}
