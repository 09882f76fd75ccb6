// Value and expression arguments of command handlers: conversions, single ranges, frequencies,
// numbers outside the command line and data lists.
#include "cmd/par/tests/partest.h"

#include "cmd/par/valargs.h"

namespace {

template <typename Fn> std::string Catch(Fn fn) {
    try {
        fn();
    } catch (const HostErrorUnwind &e) {
        return e.Id();
    }
    return "";
}

uint32_t ScanArg(const char *text, uint32_t flags) {
    CBF_SetScanPosition(text);
    return CBF_ScanExpressionArgument(flags);
}

} // namespace

TEST_F(ParTest, ExpressionArgumentConversions) {
    ASSERT_EQ(ScanArg("0x100", PAR_TYPE_ADDRESS), PAR_TYPE_ADDRESS);
    EXPECT_EQ(PAR_Result().value.adr.address, 0x100u);
    EXPECT_EQ(PAR_Result().value.adr.access, PAR_ACC_GENERIC);
    EXPECT_EQ(ScanArg("0x100", PAR_TYPE_ADDRESS | PAR_TYPE_HEX), PAR_TYPE_HEX);
    ASSERT_EQ(ScanArg("0x100--0x1FF", PAR_TYPE_ADDRESSRANGE), PAR_TYPE_ADDRESSRANGE);
    EXPECT_EQ(PAR_Result().value.adrr.elemente[1].address, 0x1FFu);
    CBF_SetRadixSetting(0x0A);
    ASSERT_EQ(ScanArg("2", PAR_TYPE_TIME), PAR_TYPE_TIME);
    EXPECT_EQ(PAR_Result().value.t.time, 25600000000);
    ASSERT_EQ(ScanArg("1.5", PAR_TYPE_TIME), PAR_TYPE_TIME);
    EXPECT_EQ(PAR_Result().value.t.time, 19200000000);
    ASSERT_EQ(ScanArg("-1.5", PAR_TYPE_TIME), PAR_TYPE_TIME);
    EXPECT_EQ(PAR_Result().value.t.time, -19200000000);
    EXPECT_EQ(Catch([] { ScanArg("1.0e30", PAR_TYPE_TIME); }), "##conv_ovf");
    EXPECT_EQ(ScanArg("/", PAR_TYPE_HEX | CBF_EXPR_SLASH), PAR_TYPE_EMPTY);
    EXPECT_EQ(ScanArg("7", PAR_TYPE_HEX | CBF_EXPR_NO_CONVERT | PAR_TYPE_INTEGER), PAR_TYPE_INTEGER);
}

TEST_F(ParTest, SingleRangeRequired) {
    uint32_t one = PAR_TYPE_RANGE | CBF_EXPR_ONE_RANGE;
    EXPECT_EQ(ScanArg("1--5", one), PAR_TYPE_RANGE);
    EXPECT_EQ(Catch([&] { ScanArg("5--1", one); }), "##cbf_simplerange");
    // A range that wraps around the top becomes one range from its start to its end.
    ASSERT_EQ(ScanArg("5--1", one | CBF_EXPR_WRAP_RANGE), PAR_TYPE_RANGE);
    EXPECT_EQ(PAR_Result().value.r.elnumber, 2u);
    EXPECT_EQ(NUM_BigWord(&PAR_Result().value.r.elemente[0], 0), 5u);
    EXPECT_EQ(NUM_BigWord(&PAR_Result().value.r.elemente[1], 0), 1u);
}

TEST_F(ParTest, Frequencies) {
    struct Case {
        const char *text;
        int result;
        uint64_t value;
    } cases[] = {{"100.", 2, 100},  {"2.5", 3, 2500000}, {"10MHz", 1, 10000000},
                 {"1.5k", 1, 1500}, {"0.001K", 1, 1},    {"3GHZ", 1, 3000000000}};
    for (const Case &c : cases) {
        CBF_SetScanPosition(c.text);
        uint64_t out = 0;
        EXPECT_EQ(CBF_ScanFrequency(&out), c.result) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
    for (const char *bad : {"1HX", "1.2.3M", "123456789012345678M", "10Mx"}) {
        CBF_SetScanPosition(bad);
        uint64_t out = 0;
        EXPECT_EQ(Catch([&] { CBF_ScanFrequency(&out); }), "##cbf_serror") << bad;
    }
    CBF_SetScanPosition("10.");
    uint64_t out = 0;
    EXPECT_EQ(CBF_ScanFrequencyInRange(&out, 1000000, 100000000), 2);
    EXPECT_EQ(out, 10000000u);
    CBF_SetScanPosition("1k");
    EXPECT_EQ(Catch([&] { CBF_ScanFrequencyInRange(&out, 1000000, 100000000); }), "##cbf_valtoosmall");
}

TEST_F(ParTest, NumbersOutsideTheCommandLine) {
    struct Case {
        const char *text;
        int radix;
        int64_t value;
        int used;
        int rest; // characters left
    } cases[] = {{"  1F rest", 0, 0x1F, 16, 5},
                 {"0x10", 10, 16, 16, 0},
                 {"-12.", 16, -12, 10, 0},
                 {"12. x", 16, 12, 10, 2},
                 {"77", 8, 63, 8, 0}};
    for (const Case &c : cases) {
        const char *p = c.text;
        EXPECT_EQ(CBF_ParseNumber(&p, c.radix), c.value) << c.text;
        EXPECT_EQ(CBF_LastParseRadix(), c.used) << c.text;
        EXPECT_EQ(std::strlen(p), size_t(c.rest)) << c.text;
    }
    const char *hex = " deadBEEF12345678abc";
    EXPECT_EQ(CBF_ParseHex64(&hex), 0xDEADBEEF12345678u);
    EXPECT_STREQ(hex, "abc");
}

TEST_F(ParTest, DataLists) {
    CBF_ValueArgsResetState();
    CBF_SetScanPosition("\"AB\" 0x1234 %Word 0x5678 %BE 0x9ABC");
    CBF_ScanDataList(0);
    const CbfDataList &d = CBF_DataList();
    std::vector<uint8_t> bytes(d.bytes, d.bytes + d.length);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x41, 0x42, 0x34, 0x78, 0x56, 0x9A, 0xBC}));
    EXPECT_EQ(d.commonWidth, 0);
    std::string longList;
    for (int i = 0; i < 1025; ++i)
        longList += "1 ";
    CBF_SetScanPosition(longList.c_str());
    EXPECT_EQ(Catch([] { CBF_ScanDataList(0); }), "##cbf_toolongspec");
}
