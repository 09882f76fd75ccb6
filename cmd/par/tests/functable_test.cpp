// Script-function tables: lookup through the name index and outside it, short forms, the cache,
// canonical spellings, argument checks and calls from expressions.
#include "cmd/par/tests/partest.h"

#include <cstring>

#include "cmd/par/functable.h"

namespace {

int gCalls = 0;

void Length(ParResult *r, const ParResult *const *args) {
    ++gCalls;
    PAR_SetUnsigned(*r, PAR_OP_INTEGER, std::strlen(args[0]->value.s));
}
void Sum(ParResult *r, const ParResult *const *args) {
    ++gCalls;
    uint64_t total = 0;
    for (int i = 0; i < 3; ++i)
        if (args[i])
            total += NUM_BigWord(&args[i]->value.i, 0);
    PAR_SetUnsigned(*r, PAR_OP_HEX, total);
}
void Half(ParResult *r, const ParResult *const *args) {
    ++gCalls;
    NumFloat two{}, out{};
    NUM_FloatFromInt64(&two, 2);
    NUM_FloatDivide(&out, two, args[0]->value.f);
    PAR_SetFloat(*r, out);
}
void Cat(ParResult *r, const ParResult *const *args) {
    PAR_SetUnsigned(*r, PAR_OP_INTEGER, std::strlen(args[0]->value.s) + NUM_BigWord(&args[1]->value.i, 0));
}
void Nothing(ParResult *, const ParResult *const *) {}
void Access(ParResult *r, const ParResult *const *) {
    PAR_SetBoolean(*r, true);
}

KelFunctionRecord Row(uint8_t flags, const char *name, KelFunctionHandler h = nullptr, uint32_t result = 0,
                      uint32_t count = 0, std::initializer_list<uint32_t> kinds = {}, uint32_t raw = 0) {
    KelFunctionRecord r{};
    r.flags = flags;
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.handler = h;
    r.resultKind = result;
    r.argCount = count;
    r.rawTextArgs = raw;
    int i = 0;
    for (uint32_t k : kinds)
        r.argKinds[i++] = k;
    return r;
}

struct Tables {
    KelFunctionRecord general[12];
    KelFunctionRecord extra[6];
    Tables() {
        general[0] = Row(KEL_FN_MARKER, "PATRICIA START");
        general[1] = Row(KEL_FN_CANONICAL, "STRing.LENgth", Length, 4, 1, {7});
        general[2] = Row(KEL_FN_CANONICAL, "SUM", Sum, 3, 3, {4, 4, 4});
        general[3] = Row(KEL_FN_CANONICAL | KEL_FN_OPTIONALARGS, "SUMopt", Sum, 3, 3, {4, 4, 4});
        general[4] = Row(KEL_FN_CANONICAL, "HALF", Half, 5, 1, {5});
        general[5] = Row(KEL_FN_DISABLED, "OFF", Sum, 3, 0);
        general[6] = Row(KEL_FN_HIDDEN, "VERSION.PYRCL", Sum, 3, 0);
        general[7] = Row(KEL_FN_CANONICAL, "OS.FILE.ACCESS", Access, 1, 0);
        general[8] = Row(KEL_FN_CANONICAL, "OS.DIR.ACCESS", Access, 1, 0);
        general[9] = Row(KEL_FN_MARKER, "PATRICIA END");
        general[10] = Row(KEL_FN_ALIAS | KEL_FN_NOCACHE, "OS.ACCESS", Access, 1, 0);
        general[11] = Row(0, "");
        general[11].next = extra;
        extra[0] = Row(KEL_FN_CANONICAL, "lower", Access, 1, 0);
        extra[1] = Row(KEL_FN_CANONICAL, "RAW", Length, 4, 1, {7}, 1);
        extra[2] = Row(KEL_FN_CANONICAL, "CAT", Cat, 4, 2, {7, 4});
        extra[3] = Row(KEL_FN_CANONICAL, "SIX", Cat, 4, 6, {7, 7, 7, 7, 7, 4});
        extra[4] = Row(KEL_FN_CANONICAL, "NOTHING", Nothing, 4, 0);
        extra[5] = Row(0, "");
    }
};

} // namespace

class FunctionTableTest : public ParTest {
protected:
    void SetUp() override {
        ParTest::SetUp();
        PAR_SetGeneralFunctionTable(tables.general);
        gCalls = 0;
    }
    Tables tables;
};

TEST_F(FunctionTableTest, LookupThroughIndexAndChain) {
    EXPECT_EQ(tables.general[0].index, nullptr);
    EXPECT_EQ(PAR_FindFunction(tables.general, "STR.LEN", '.'), &tables.general[1]);
    void *index = tables.general[0].index;
    EXPECT_NE(index, nullptr);
    EXPECT_EQ(PAR_FindFunction(tables.general, "string.length", '.'), &tables.general[1]);
    EXPECT_EQ(PAR_FindFunction(tables.general, "STRING_LEN", '_'), &tables.general[1]);
    EXPECT_EQ(tables.general[0].index, index); // built once
    EXPECT_EQ(PAR_FindFunction(tables.general, "STRI.LEN", '.'), nullptr);
    EXPECT_EQ(PAR_FindFunction(tables.general, "OS.ACCESS", '.'), &tables.general[10]);
    EXPECT_EQ(PAR_FindFunction(tables.general, "RAW", '.'), &tables.extra[1]);
    // A row whose name starts in lower case is tried for every text.
    EXPECT_EQ(PAR_FindFunction(tables.general, "LOWER", '.'), &tables.extra[0]);
    // Two canonical rows for one handler: the alias keeps its own spelling.
    EXPECT_STREQ(PAR_CanonicalFunctionName(tables.general, &tables.general[10]), "OS.ACCESS");
}

TEST_F(FunctionTableTest, ExistenceTest) {
    EXPECT_TRUE(PAR_FunctionExists(" \"STR.LEN(x)\" "));
    EXPECT_FALSE(PAR_FunctionExists("VERSION.PYRCL"));
    EXPECT_FALSE(PAR_FunctionExists("OFF"));
    EXPECT_FALSE(PAR_FunctionExists("PATRICIA START"));
}

TEST_F(FunctionTableTest, ArgumentKinds) {
    ASSERT_EQ(PAR_BeginFunctionCall("SUM"), 0);
    PAR_Result().value.type = PAR_OP_FLOAT;
    EXPECT_EQ(PAR_CheckFunctionArgument(PAR_OP_FLOAT), 1);
    EXPECT_EQ(PAR_CheckFunctionArgument(PAR_OP_HEX), 0);
    EXPECT_EQ(PAR_CheckFunctionArgument(PAR_OP_ASCII), 0);
    EXPECT_EQ(PAR_CheckFunctionArgument(PAR_OP_INTEGER), 0);
    EXPECT_EQ(PAR_CheckFunctionArgument(PAR_OP_INTEGER), 2);
    PAR_EndFunctionCall();
    EXPECT_EQ(PAR_BeginFunctionCall("OFF"), 1);
    EXPECT_EQ(PAR_BeginFunctionCall("NOPE"), 2);
}

TEST_F(FunctionTableTest, CallsFromExpressions) {
    struct Case {
        const char *text;
        uint32_t type;
        uint64_t low;
    } cases[] = {
        {"STR.LEN(\"abcd\")+1", PAR_TYPE_INTEGER, 5},
        {"SUM(1,2,3)", PAR_TYPE_HEX, 6},
        {"SUM(1, 2, SUM(1,1,1))", PAR_TYPE_HEX, 6},
        {"SUMOPT(5)", PAR_TYPE_HEX, 5},
    };
    for (const Case &c : cases) {
        ParOutcome o = ParRun(c.text);
        EXPECT_EQ(o.error, "") << c.text;
        EXPECT_EQ(o.type, c.type) << c.text;
        EXPECT_EQ(ParLow64(), c.low) << c.text;
    }
    // Raw text runs to the comma or parenthesis at depth 0.
    ASSERT_EQ(ParRun("RAW(a (b,c))").type, PAR_TYPE_INTEGER);
    EXPECT_EQ(ParLow64(), 7u);
    EXPECT_EQ(ParRun("RAW(a b,1)").error, "@(=)##PAR_274");
    struct ErrorCase {
        const char *text;
        const char *error;
    } errors[] = {
        {"SUM(1,2)", "@(=)##PAR_275"},     {"SUM(1,2,3,4)", "@(=)##PAR_274"},
        {"HALF(1)", "@(=)##PAR_273"},      {"NOPE(1)", "@(=)##PAR_265"},
        {"OFF()", "@(=)##PAR_264"},        {"OS.ACCESS(1)", "@(=)##PAR_272"},
        {"SUM( 1,2,3)", "@(=)##PAR_268"},  {"SUM(1,2,3", "@(=)##PAR_381"},
        {"NOTHING()", "@(=)##STDPAR_102"},
    };
    for (const ErrorCase &e : errors)
        EXPECT_EQ(ParRun(e.text).error, e.error) << e.text;
    // The insert text names what was expected or not found.
    ParRun("HALF(1)");
    ASSERT_EQ(CBF_GetLastErrorInserts().size(), 1u);
    EXPECT_EQ(CBF_GetLastErrorInserts()[0], "FLOAT");
    ParRun("NOPE(1)");
    ASSERT_EQ(CBF_GetLastErrorInserts().size(), 1u);
    EXPECT_EQ(CBF_GetLastErrorInserts()[0], "NOPE");
}

TEST_F(FunctionTableTest, TooManyArgumentBytesFillTheStore) {
    // Nested calls keep their arguments stored until they are made.
    std::string text;
    std::string big = "\"" + std::string(4000, 'x') + "\",";
    for (int i = 0; i < 4; ++i)
        text += "SIX(" + big + big + big + big + big + "0+";
    text += "1" + std::string(4, ')');
    EXPECT_EQ(ParRun(text.c_str(), kAllTypes, PAR_FLAG_EVALUATE_ONLY).error, "@(=)##PAR_257");
    // A few levels fit.
    std::string small = "CAT(\"ab\",0+CAT(\"c\",1))";
    ASSERT_EQ(ParRun(small.c_str()).type, PAR_TYPE_INTEGER);
    EXPECT_EQ(ParLow64(), 4u);
}
