// Values, types and printed forms of whole expressions, in both width modes, and the errors
// that bad expressions raise.
#include "cmd/par/tests/partest.h"

namespace {

struct ValueCase {
    const char *text;
    uint32_t type;
    const char *printed;
};

void CheckValues(const ValueCase *cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ValueCase &c = cases[i];
        ParOutcome o = ParRun(c.text);
        EXPECT_EQ(o.error, "") << c.text;
        EXPECT_EQ(o.type, c.type) << c.text;
        if (o.error.empty()) {
            EXPECT_EQ(ParPrinted(), c.printed) << c.text;
        }
    }
}

const ValueCase kNarrowValues[] = {
    {"1+2*3", PAR_TYPE_HEX, "Result.value.i    : 0x7"},
    {"1*2<<3", PAR_TYPE_HEX, "Result.value.i    : 0x10"},
    {"0x1F", PAR_TYPE_HEX, "Result.value.i    : 0x1F"},
    {"31.", PAR_TYPE_INTEGER, "Result.value.i    : 0x1F : 31."},
    {"10.-3.", PAR_TYPE_INTEGER, "Result.value.i    : 0x7 : 7."},
    // Each level binds to the left and below the next one up.
    {"10.-3.-2.", PAR_TYPE_INTEGER, "Result.value.i    : 0x5 : 5."},
    {"0x10>>2>>1", PAR_TYPE_HEX, "Result.value.i    : 0x2"},
    {"2*3+4*5", PAR_TYPE_HEX, "Result.value.i    : 0x1A"},
    {"7&3^1|8", PAR_TYPE_HEX, "Result.value.i    : 0xA"},
    {"1+2<3+4&&5*6>7", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    {"0y101+1", PAR_TYPE_HEX, "Result.value.i    : 0x6"},
    {"0y101|0y10", PAR_TYPE_BINARY,
     "Result.value.i    : 0x7 : 0y0000000000000000000000000000000000000000000000000000000000000111"},
    {"'a'+'b'", PAR_TYPE_INTEGER, "Result.value.i    : 0xC3 : 195."},
    {"'a'|'b'", PAR_TYPE_ASCII, "Result.value.i    : 0x63 : 'c'"},
    // Both passes agree on these: Ascii products are Integer, shifted Ascii stays Ascii.
    {"'a'*'b'", PAR_TYPE_INTEGER, "Result.value.i    : 0x2522 : 9506."},
    {"'0'<<1", PAR_TYPE_ASCII, "Result.value.i    : 0x60 : '`'"},
    {"0x10<<-4", PAR_TYPE_HEX, "Result.value.i    : 0x1"},
    {"'a'+\"bc\"", PAR_TYPE_STRING, "Result.value.s    : \"abc\""},
    {"\"ab\"+\"cd\"", PAR_TYPE_STRING, "Result.value.s    : \"abcd\""},
    {"\"abc\"<<2", PAR_TYPE_STRING, "Result.value.s    : \"abccc\""},
    {"\"abc\">>1", PAR_TYPE_STRING, "Result.value.s    : \"aabc\""},
    {"3==(1--5)", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    {"7==(1--5)", PAR_TYPE_BOOLEAN, "Result.value.i    : FALSE"},
    {"(1==1)&&(2!=2)", PAR_TYPE_BOOLEAN, "Result.value.i    : FALSE"},
    {"!(1==2)", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    {"1.5==1.5", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    {"\"abc\"==\"abc\"", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    {"0x13==0x1x", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    {"1--5", PAR_TYPE_RANGE, "Result.value.r.elnumber : 2.\nResult.value.r.elemente : 0x1--0x5"},
    {"1++5", PAR_TYPE_RANGE, "Result.value.r.elnumber : 2.\nResult.value.r.elemente : 0x1--0x6"},
    {"!1", PAR_TYPE_RANGE,
     "Result.value.r.elnumber : 4.\nResult.value.r.elemente : 0x0--0x0||0x2--0xFFFFFFFFFFFFFFFF"},
    {"5--1", PAR_TYPE_RANGE,
     "Result.value.r.elnumber : 4.\nResult.value.r.elemente : 0x0--0x1||0x5--0xFFFFFFFFFFFFFFFF"},
    {"!1--2", PAR_TYPE_RANGE,
     "Result.value.r.elnumber : 4.\nResult.value.r.elemente : 0x0--0x0||0x3--0xFFFFFFFFFFFFFFFF"},
    {"(1--3)||(5--7)", PAR_TYPE_RANGE,
     "Result.value.r.elnumber : 4.\nResult.value.r.elemente : 0x1--0x3||0x5--0x7"},
    {"(1--5)&&(3--9)", PAR_TYPE_RANGE, "Result.value.r.elnumber : 2.\nResult.value.r.elemente : 0x3--0x5"},
    {"0x1x", PAR_TYPE_BITMASK,
     "Result.value.bitmask.value_bits : 0x0000000000000010\nResult.value.bitmask.mask_bits  : "
     "0x000000000000000F"},
    {"0y1x0", PAR_TYPE_BITMASK,
     "Result.value.bitmask.value_bits : 0x0000000000000004\nResult.value.bitmask.mask_bits  : "
     "0x0000000000000002"},
    {"0x1x&0xF0", PAR_TYPE_BITMASK,
     "Result.value.bitmask.value_bits : 0x0000000000000010\nResult.value.bitmask.mask_bits  : "
     "0x0000000000000000"},
    {"0x1x|0x3", PAR_TYPE_BITMASK,
     "Result.value.bitmask.value_bits : 0x0000000000000013\nResult.value.bitmask.mask_bits  : "
     "0x000000000000000C"},
    {"1.5", PAR_TYPE_FLOAT,
     "Result.value.f.m : 0xC000000000000000\nResult.value.f.e : FFC1\nResult.value.f.s : 0\nResult.value.f.p "
     ": 12"},
    {"10ms", PAR_TYPE_TIME, "Result.value.t.time : 0x0000000007A12000\nResult.value.t.time : 0.01s"},
    {"10s/4", PAR_TYPE_TIME, "Result.value.t.time : 0x0000000773594000\nResult.value.t.time : 2.5s"},
    {"1s+500ms", PAR_TYPE_TIME, "Result.value.t.time : 0x000000047868C000\nResult.value.t.time : 1.5s"},
    {"1s--2s", PAR_TYPE_TIMERANGE,
     "Result.value.tr   : 0x00000002FAF08000--0x00000005F5E10000\nResult.value.tr   : 1s--2s"},
    {"0x8000000000000000/-1", PAR_TYPE_HEX, "Result.value.i    : 0x8000000000000000"},
    {"0x8000000000000000%-1", PAR_TYPE_HEX, "Result.value.i    : 0x0"},
    {"0xFFFFFFFFFFFFFFFF+1", PAR_TYPE_HEX, "Result.value.i    : 0x0"},
    {"1<<64.", PAR_TYPE_HEX, "Result.value.i    : 0x8000000000000000"},
    {"{1+2}", PAR_TYPE_HEX, "Result.value.i    : 0x3"},
    {"-(5.)", PAR_TYPE_INTEGER, "Result.value.i    : 0xFFFFFFFFFFFFFFFB : 18446744073709551611."},
    {"'''==0x27", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    // A top bound typed, made by a wrap or by a complement is one and the same bound.
    {"(5--1)==(0--1||5--0xFFFFFFFFFFFFFFFF)", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    {"(!1)==(0--0||2--0xFFFFFFFFFFFFFFFF)", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
};

const ValueCase kWideValues[] = {
    {"0xFFFFFFFFFFFFFFFF+1", PAR_TYPE_HEX, "Result.value.i    : 0x0"},
    {"1<<64.", PAR_TYPE_HEX, "Result.value.i    : 0x0"},
    {"(1<<64.)>>64.", PAR_TYPE_HEX, "Result.value.i    : 0x1"},
    {"18446744073709551616.==0x10000000000000000", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    {"99999999999999999999.-99999999999999999998.", PAR_TYPE_INTEGER, "Result.value.i    : 0x1 : 1."},
    // Nineteen digits fill one word: a value with its top bit set is still positive.
    {"9999999999999999999.>0", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
    {"(-9999999999999999999.)<0", PAR_TYPE_BOOLEAN, "Result.value.i    : TRUE"},
};

struct ErrorCase {
    const char *text;
    const char *error;
    int offset; // expected error position in the text, -1 not checked
};

const ErrorCase kErrors[] = {
    {"1/0", "@(=)##PAR_233", 2},
    {"1.5/0", "@(=)##PAR_233", 4},
    {"1%0", "@(=)##PAR_233", 2},
    {"1==1==1", "@(=)##PAR_200", 4},
    {"1--2--3", "@(=)##PAR_200", 4},
    {"-1--2", "@(=)##PAR_291", 1},
    {"1.5<<1", "@(=)##PAR_237", 3},
    {"(1==1)<(2==2)", "@(=)##PAR_408", 5},
    {"5<0y1x", "@(=)##PAR_388", 0},
    {"0x1x==1.5", "@(=)##PAR_390", -1},
    {"(1+2", "@(=)##PAR_246", 4},
    {"(1 + 2)", "@(=)##PAR_246", 2},
    {"{1+2", "@(=)##PAR_252", 4},
    {"1)", "@(=)##PAR_348", 1},
    {"1]", "@(=)##PAR_347", 1},
    {"1}", "@(=)##PAR_200", 1},
    {"foo", "@(=)##PAR_219", 0},
    {"?", "@(=)##PAR_220", 0},
    {"f(1)", "@(=)##PAR_265", 0},
    {"f(1,)", "@(=)##PAR_253", 4},
    {"1s*2", "@(=)##STDPAR_101", 0},
    {"1+", "@(=)##PAR_253", 2},
    {"\"a\"-\"b\"", "@(=)##PAR_230", 3},
    {"1+\"a\"", "@(=)##PAR_229", 2},
    {"1+1s", "@(=)##PAR_229", 2},
    {"2*1s", "@(=)##STDPAR_101", 0},
    {"2/1s", "@(=)##PAR_404", 2},
    {"1s+1", "@(=)##PAR_370", 3},
    {"0x7FFFFFFFFFFFFFFFs", "@(=)##PAR_109", -1},
    {"0x10000000000000000", "@(=)##PAR_298", -1},
    {"18446744073709551616.", "@(=)##PAR_298", -1},
    {"9223372036854775808.", "@(=)##PAR_298", -1},
    {"3000000000.0+P:0", "@(=)##PAR_304", 0},
    {"-3000000000.0+P:0", "@(=)##PAR_305", 0},
    // The syntax pass lets a Float meet a bit mask; the evaluation refuses it.
    {"1.5==0x1x", "@(=)##PAR_217", 5},
    {"~1.5", "@(=)##PAR_289", 1},
    {"!\"a\"", "@(=)##PAR_288", 1},
    {"(1--5)&&(7--9)", "@(=)##PAR_283", 6},
    {"D:0x100++0xFFFFFF00", "@(=)##PAR_251", 8},
};

} // namespace

TEST_F(ParTest, ValuesNarrow) {
    CheckValues(kNarrowValues, std::size(kNarrowValues));
    // 64 significant binary digits fit; a 65th is refused rather than dropped.
    std::string binary = "0y" + std::string(64, '1');
    EXPECT_EQ(ParRun(binary.c_str()).type, PAR_TYPE_BINARY);
    binary = "0y1" + std::string(64, '0');
    EXPECT_EQ(ParRun(binary.c_str()).error, "@(=)##PAR_298");
}

TEST_F(ParTest, ValuesWide) {
    NUM_NarrowMode() = 0;
    CheckValues(kWideValues, std::size(kWideValues));
    // Wide numbers end at 512 hexadecimal or 2,048 binary digits.
    std::string hex = "0x" + std::string(512, 'F');
    EXPECT_EQ(ParRun(hex.c_str()).type, PAR_TYPE_HEX);
    hex += "F";
    EXPECT_EQ(ParRun(hex.c_str()).error, "@(=)##PAR_298");
    std::string binary = "0y1" + std::string(2048, '0');
    EXPECT_EQ(ParRun(binary.c_str()).error, "@(=)##PAR_298");
    std::string decimal = std::string(700, '9') + ".";
    EXPECT_EQ(ParRun(decimal.c_str()).error, "@(=)##PAR_298");
}

TEST_F(ParTest, ErrorsAndPositions) {
    for (const ErrorCase &c : kErrors) {
        ParOutcome o = ParRun(c.text);
        EXPECT_EQ(o.type, PAR_TYPE_ERROR) << c.text;
        EXPECT_EQ(o.error, c.error) << c.text;
        if (c.offset >= 0 && o.error.rfind("@(=)##PAR_", 0) == 0) {
            EXPECT_EQ(CBF_GetScanPosition() - c.text, c.offset) << c.text;
        }
    }
    // Command arguments are evaluated without the syntax pass: the pairs of the type table still
    // raise their own codes.
    for (const char *text : {"1+1s", "1+\"a\"", "'a'+1s"})
        EXPECT_EQ(ParRun(text, kAllTypes, PAR_FLAG_EVALUATE_ONLY).error, "@(=)##PAR_229") << text;
    EXPECT_EQ(ParRun("1+(1==1)", kAllTypes, PAR_FLAG_EVALUATE_ONLY).error, "@(=)##PAR_226");
}

TEST_F(ParTest, StarAndShiftEndOnlyAsTheFirstOperatorOfTheirLevel) {
    struct Case {
        const char *text;
        uint32_t flags;
        uint64_t value;
        int end; // where the scan stops
    } cases[] = {
        {"1+2*3", PAR_FLAG_STAR_ENDS, 3, 3},   {"2*3*4", PAR_FLAG_STAR_ENDS, 2, 1},
        {"2-1*3", PAR_FLAG_STAR_ENDS, 1, 3},   {"4<<1", PAR_FLAG_SHIFT_ENDS, 4, 1},
        {"1+4<<1", PAR_FLAG_SHIFT_ENDS, 5, 3}, {"2*3*4", 0, 24, 5},
    };
    for (const Case &c : cases) {
        ParOutcome o = ParRun(c.text, kAllTypes, c.flags);
        EXPECT_EQ(o.error, "") << c.text;
        EXPECT_EQ(ParLow64(), c.value) << c.text;
        EXPECT_EQ(CBF_GetScanPosition() - c.text, c.end) << c.text;
    }
}

TEST_F(ParTest, DecimalAndStrictRadix) {
    CBF_SetRadixSetting(0x0A);
    EXPECT_EQ(ParRun("10").type, PAR_TYPE_INTEGER);
    EXPECT_EQ(ParLow64(), 10u);
    const char *text = "1F";
    EXPECT_EQ(ParRun(text).error, "@(=)##PAR_385");
    EXPECT_EQ(CBF_GetScanPosition(), text + 1);
    CBF_SetRadixSetting(0x01);
    EXPECT_EQ(ParRun("10").error, "@(=)##PAR_385");
    EXPECT_EQ(ParRun("0x10").type, PAR_TYPE_HEX);
    EXPECT_EQ(ParRun("16.").type, PAR_TYPE_INTEGER);
    EXPECT_EQ(ParLow64(), 16u);
}

TEST_F(ParTest, AddressesWithClassPrefixes) {
    ASSERT_EQ(ParRun("P:0x100+4").type, PAR_TYPE_ADDRESS);
    EXPECT_EQ(PAR_Result().value.adr.address, 0x104u);
    EXPECT_EQ(PAR_Result().value.adr.type, 32u);
    EXPECT_TRUE(PAR_Result().scaninfo.s_accessmode_scanned);
    ASSERT_EQ(ParRun("P:0x200-P:0x100").type, PAR_TYPE_HEX);
    EXPECT_EQ(ParLow64(), 0x100u);
    ASSERT_EQ(ParRun("D:0x10--0x20").type, PAR_TYPE_ADDRESSRANGE);
    EXPECT_EQ(PAR_Result().value.adrr.elnumber, 2u);
    // A prefix alone is an Empty result that keeps its class.
    const char *text = "D:";
    ASSERT_EQ(ParRun(text).type, PAR_TYPE_EMPTY);
    EXPECT_NE(PAR_Result().value.adr.access, 0u);
    // The Float 1.5 added to an address adds 1.
    ASSERT_EQ(ParRun("P:0x100+1.5").type, PAR_TYPE_ADDRESS);
    EXPECT_EQ(PAR_Result().value.adr.address, 0x101u);
    // Segment and space numbers of a right operand leave the pending left operand alone.
    for (uint32_t flags : {0u, uint32_t(PAR_FLAG_EVALUATE_ONLY)}) {
        ASSERT_EQ(ParRun("5:0x100==5:0x100", kAllTypes, flags).type, PAR_TYPE_BOOLEAN) << flags;
        EXPECT_EQ(ParLow64(), 1u);
        ASSERT_EQ(ParRun("0x10+2:0x100", kAllTypes, flags).type, PAR_TYPE_ADDRESS) << flags;
        EXPECT_EQ(PAR_Result().value.adr.address, 0x110u);
        EXPECT_EQ(PAR_Result().value.adr.access & PAR_ACC_SPACEID_MASK, 2u);
        ASSERT_EQ(ParRun("(1+2:0x10)-(2:0x20-0x10)", kAllTypes, flags).type, PAR_TYPE_HEX) << flags;
        EXPECT_EQ(ParLow64(), 1u);
    }
}

TEST_F(ParTest, SymbolLookupCallback) {
    PAR_SetSymbolLookup([](const char *path, ParAddressElement *address, ParResult *) -> int {
        if (std::string(path) == "main") {
            *address = ParAddressElement{32, 0, 0x1000, PAR_ACC_GENERIC, 0};
            return 0;
        }
        PAR_SetExternalMessage("symbol not found");
        return -1;
    });
    ASSERT_EQ(ParRun("main+0x10").type, PAR_TYPE_ADDRESS);
    EXPECT_EQ(PAR_Result().value.adr.address, 0x1010u);
    EXPECT_EQ(PAR_Result().s_variable, 1u);
    // The symbol layer's own message is what the user sees.
    EXPECT_EQ(ParRun("nosuch").error, "symbol not found");
    // Flag 0x80 returns the failed lookup as an Error result instead.
    EXPECT_EQ(ParRun("nosuch", kAllTypes, PAR_FLAG_QUIET_219).type, PAR_TYPE_ERROR);
    EXPECT_EQ(PAR_Result().value.error.no, 219u);
}
