// The interpreter-state functions: search hits, errors, tracking, the EVAL store, the
// function-availability test and the constant queries of the host's table.
#include "script/functions/statefuncs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "cmd/num/bigint.h"
#include "cmd/num/numfloat.h"
#include "host/messages.h"
#include "script/functions/numfuncs.h"
#include "script/functions/tests/eval_fixture.h"
#include "win/message.h"

namespace {

class StateFunctions : public qvx_fct_test::EvalFixture {
protected:
    void SetUp() override {
        EvalFixture::SetUp();
        FCT_InstallNumberAndStateTables();
        FCT_StateResetState();
        WIN_ResetMessages();
        HOST_MessagesReset();
    }
    void TearDown() override {
        FCT_StateResetState();
        CBF_SetCommandLineHooks(nullptr);
        EvalFixture::TearDown();
    }
};

struct Case {
    std::string expression;
    std::string value;
};

void Check(std::initializer_list<Case> cases) {
    for (const Case &c : cases)
        EXPECT_EQ(qvx_fct_test::EvalFixture::Value(c.expression), c.value) << c.expression;
}

TEST_F(StateFunctions, NothingStoredGivesNeutralValues) {
    Check({
        {"EVAL()", "H:0"},
        {"EVAL.STRing()", "S:"},
        {"EVAL.PARAM()", "S:"},
        {"EVAL.TIme()", "T:0"},
        {"EVAL.BOOLEAN()", "B:FALSE"},
        {"EVAL.TYPE()", "H:0"},
        {"FOUND()", "B:FALSE"},
        {"FOUND.COUNT()", "I:0"},
        {"ERROR.OCCURRED()", "B:FALSE"},
        {"ERROR.ID()", "S:"},
        {"TRACK.LINE()", "I:1"},
        {"TRACK.COLUMN()", "I:1"},
        {"TRACK.TIME()", "T:0"},
    });
}

TEST_F(StateFunctions, EvalStoreOfEachKind) {
    FCT_EvalStoreString("hello");
    Check({
        {"EVAL()", "H:0"},
        {"EVAL.STRing()", "S:hello"},
        {"EVAL.PARAM()", "S:\"hello\""},
        {"EVAL.TYPE()", "H:64"},
    });
    NumBigInt v;
    NUM_BigFromSigned64(&v, -42);
    FCT_EvalStoreInteger(v, PAR_TYPE_INTEGER);
    Check({{"EVAL()", "H:-42"}, {"EVAL.PARAM()", "S:-42."}, {"EVAL.STRing()", "S:"}, {"EVAL.TYPE()", "H:8"}});
    NUM_BigFromUnsigned64(&v, 0xAB);
    FCT_EvalStoreInteger(v, PAR_TYPE_HEX);
    Check({{"EVAL()", "H:171"}, {"EVAL.PARAM()", "S:0xAB"}, {"EVAL.BOOLEAN()", "B:FALSE"}});
    NUM_BigFromUnsigned64(&v, 5);
    FCT_EvalStoreInteger(v, PAR_TYPE_BINARY);
    Check({{"EVAL.PARAM()", "S:0y101"}, {"EVAL.TYPE()", "H:2"}});
    NUM_BigFromUnsigned64(&v, 'q');
    FCT_EvalStoreInteger(v, PAR_TYPE_ASCII);
    Check({{"EVAL()", "H:113"}, {"EVAL.PARAM()", "S:'q'"}});
    NUM_BigFromUnsigned64(&v, 1);
    FCT_EvalStoreInteger(v, PAR_TYPE_BOOLEAN);
    Check({{"EVAL.BOOLEAN()", "B:TRUE"}, {"EVAL.PARAM()", "S:TRUE()"}, {"EVAL()", "H:1"}});
    NUM_BigFromUnsigned64(&v, 0);
    FCT_EvalStoreInteger(v, PAR_TYPE_BOOLEAN);
    Check({{"EVAL.BOOLEAN()", "B:FALSE"}, {"EVAL.PARAM()", "S:FALSE()"}});

    ParValue t;
    t.t.time = 12800000;
    FCT_EvalStoreValue(PAR_TYPE_TIME, PAR_LENGTH_TIME, t);
    Check({{"EVAL.TIme()", "T:12800000"},
           {"EVAL()", "H:0"},
           {"EVAL.TYPE()", "H:1024"},
           {"EVAL.PARAM()", "S:"}});

    ParValue m;
    NUM_BigFromUnsigned64(&m.bitmask.value_bits, 1);
    NUM_BigFromUnsigned64(&m.bitmask.mask_bits, 3);
    FCT_EvalStoreValue(PAR_TYPE_BITMASK, PAR_LENGTH_BITMASK, m);
    Check({{"EVAL.TYPE()", "H:16384"}});

    ParValue f;
    NUM_FloatFromInt64(&f.f, 3);
    FCT_EvalStoreValue(PAR_TYPE_FLOAT, PAR_LENGTH_FLOAT, f);
    Check({{"CONVert.FLOATTOINT(EVAL.FLOAT())", "I:3"}, {"EVAL.TYPE()", "H:16"}, {"EVAL.PARAM()", "S:3.0"}});
    FCT_EvalStoreString("x");
    Check({{"CONVert.FLOATTOINT(EVAL.FLOAT())", "I:0"}});
}

TEST_F(StateFunctions, StoredTextsAreBounded) {
    const std::string longText(5000, 'a');
    FCT_EvalStoreString(longText.c_str());
    EXPECT_EQ(FCT_EvalResult().length, 4096u);
    EXPECT_EQ(Value("STRing.LENgth(EVAL.STRing())"), "I:4095");
    // The parameter form keeps 4093 characters and its quotes.
    EXPECT_EQ(Value("STRing.LENgth(EVAL.PARAM())"), "I:4095");
}

int FormatAddress(char *buffer, const ParAddressElement *) {
    std::strcpy(buffer, "P:0x1000");
    return 8;
}

TEST_F(StateFunctions, AddressStoreKeepsItsDisplayText) {
    ParValue a;
    a.adr = ParAddressElement{};
    FCT_EvalStoreValue(PAR_TYPE_ADDRESS, PAR_LENGTH_ADDRESS, a);
    EXPECT_EQ(Value("EVAL.PARAM()"), "S:"); // no format hook
    CbfCommandLineHooks hooks;
    hooks.formatAddress = FormatAddress;
    CBF_SetCommandLineHooks(&hooks);
    FCT_EvalStoreValue(PAR_TYPE_ADDRESS, PAR_LENGTH_ADDRESS, a);
    EXPECT_EQ(Value("EVAL.PARAM()"), "S:P:0x1000");
    EXPECT_EQ(Value("EVAL.TYPE()"), "H:256");
}

TEST_F(StateFunctions, FunctionAvailability) {
    Check({
        {"KELPHORN.FUNCtion.AVAILable(STRing.MID(x))", "B:TRUE"},
        {"KELPHORN.FUNCtion.AVAILable(  \"format.hex\"  )", "B:TRUE"},
        {"KELPHORN.FUNCtion.AVAILable(EVAL.TYPE())", "B:TRUE"},
        {"KELPHORN.FUNCtion.AVAILable(NO.SUCH.FUNCTION)", "B:FALSE"},
        {"KELPHORN.FUNCtion.AVAILable(\"\")", "B:FALSE"},
        {"KELPHORN.FUNCtion.AVAILable(())", "B:FALSE"},
        {"KELPHORN.FUNCtion.AVAILable(_INTERNAL_CRASH_FCT)", "B:TRUE"},
    });
    EXPECT_EQ(Typed("KELPHORN.FUNCtion.AVAILable(STRing.MID)"), "B:FALSE");
}

TEST_F(StateFunctions, ConstantsOfTheHostTable) {
    Check({
        {"TRUE()", "B:TRUE"},
        {"FALSE()", "B:FALSE"},
        {"BDM()", "B:FALSE"},
        {"hardware.ICE()", "B:FALSE"},
        {"INTERFACE.HOST()", "B:FALSE"},
        {"SYStem.TRACEEXT()", "B:TRUE"},
        {"HEADID()", "H:0"},
        {"NOMESSAGE()", "H:0"},
        {"CPU()", "S:"},
        {"CPUFAMILY()", "S:"},
        {"hardware.STG()", "B:FALSE"},
        {"_INTERNAL_CRASH_FCT()", "H:0"},
        {"TEST.TIMEISVALID(1ns)", "B:TRUE"},
    });
    FCT_SetStimuliGeneratorPresent(true);
    EXPECT_EQ(Value("hardware.STG()"), "B:TRUE");
}

TEST_F(StateFunctions, SearchAndTrackingStates) {
    FCT_SetSearchHitCount(0x100000000ull);
    FCT_SetTrackPosition(0, 4);
    FCT_SetTrackTime(30, 10);
    Check({
        {"FOUND()", "B:TRUE"},
        {"FOUND.COUNT()", "I:4294967296"},
        {"TRACK.LINE()", "I:1"},
        {"TRACK.COLUMN()", "I:5"},
        {"TRACK.TIME()", "T:20"},
    });
}

TEST_F(StateFunctions, LastErrorOfAFailingCommand) {
    EXPECT_EQ(Value("ERROR.OCCURRED()"), "B:FALSE");
    EXPECT_EQ(Value("FORMAT.Time(0,0,\"min\",1ms)"), "error ##cbf_invval");
    EXPECT_EQ(Value("ERROR.OCCURRED()"), "B:TRUE");
    EXPECT_EQ(Value("ERROR.ID()"), "S:##cbf_invval");
    // An error the window system showed is the one it recorded.
    WinMessageLine &line = WIN_MessageState();
    line.lastErrorSet = true;
    std::strcpy(line.lastErrorHelp, "##kel_shown");
    std::strcpy(line.lastErrorCommand, "BAD.COMMAND 1");
    line.firstErrorKept = true;
    std::strcpy(line.firstErrorHelp, "##kel_first");
    line.state = 24;
    Check({
        {"ERROR.ID()", "S:##kel_shown"},
        {"ERROR.FIRSTID()", "S:##kel_first"},
        {"ERROR.CMDLINE()", "S:BAD.COMMAND 1"},
        {"WARNINGS()", "B:TRUE"},
    });
    line.state = 32;
    EXPECT_EQ(Value("WARNINGS()"), "B:FALSE");
}

} // namespace
