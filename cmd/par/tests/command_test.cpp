// Expressions read by a command handler through the real command framework: the execute pass
// raises the parser's identifiers, the typing pass stops quietly where the typed text ends.
#include "cmd/par/tests/partest.h"

#include "cmd/device.h"
#include "cmd/par/diagnose.h"
#include "cmd/par/valargs.h"
#include "testing/testdevice.h"
#include "win/message.h"

namespace {

uint64_t gValue = 0;
uint32_t gType = 0;
int gActed = 0;

int Eval(std::intptr_t) {
    gType = CBF_ScanExpressionArgument(PAR_TYPE_HEX | PAR_TYPE_INTEGER | PAR_TYPE_ADDRESS | PAR_TYPE_STRING);
    if (gType == PAR_TYPE_HEX || gType == PAR_TYPE_INTEGER)
        gValue = NUM_BigWord(&PAR_Result().value.i, 0);
    CBF_EndOfArguments();
    ++gActed;
    return 1;
}

// Lines run with the device's prompt in front: the root table knows its qualifier.
CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(PAR_DiagnosticCommandTable()),
     nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "EV", "EVAL", "EVal", 0, Eval, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

class ParCommandTest : public ParTest {
protected:
    void SetUp() override {
        ParTest::SetUp();
        QVX_UseTestRootTable(root);
        gValue = 0, gType = 0, gActed = 0;
    }
    // A typing pass over the whole text, as the line editor runs it for every key.
    static void Type(const std::string &text) {
        CBF_EditText() = text;
        CBF_EditCursor() = 3 + int(text.size());
        CBF_SetMessageMode(0);
        CBF_RunEditLine();
    }
    void TearDown() override {
        CBF_Reset();
        ParTest::TearDown();
    }
};

TEST_F(ParCommandTest, ExecutePassEvaluatesAndRaises) {
    EXPECT_EQ(CBF_ExecuteCommandLine("EVAL 1+2*3"), 1);
    EXPECT_EQ(gValue, 7u);
    EXPECT_EQ(gActed, 1);
    EXPECT_EQ(CBF_ExecuteCommandLine("EVAL 1/0"), 0);
    EXPECT_STREQ(CBF_GetLastError(), "@(=)##PAR_233");
    EXPECT_EQ(CBF_ExecuteCommandLine("EVAL (1"), 0);
    EXPECT_STREQ(CBF_GetLastError(), "@(=)##PAR_246");
    EXPECT_EQ(CBF_ExecuteCommandLine("EVAL 1.5"), 0);
    EXPECT_STREQ(CBF_GetLastError(), "@(=)##STDPAR_101");
    EXPECT_EQ(gActed, 1);
}

TEST_F(ParCommandTest, TypingPassStopsAtTheEndOfTheText) {
    // Unfinished input is no error while typing; the action does not run.
    for (const char *typed : {"EVAL 1+", "EVAL (1+2", "EVAL \"abc", "EVAL 0x", "EVAL 1+2"}) {
        Type(typed);
        EXPECT_FALSE(CBF_GetErrorFlag())
            << typed << " " << CBF_GetLastError() << " mode " << CBF_GetExecuteMode();
    }
    // Errors that the end of the text did not cause are reported while typing.
    Type("EVAL 1/0 ");
    EXPECT_TRUE(CBF_GetErrorFlag());
    EXPECT_STREQ(CBF_GetLastError(), "@(=)##PAR_233");
    EXPECT_EQ(gActed, 0);
}

TEST_F(ParCommandTest, DiagoptSwitchesTheDumpOn) {
    AREA_Clear(0);
    ASSERT_EQ(CBF_ExecuteCommandLine("DIAGOPT 1"), 1) << CBF_GetLastError();
    EXPECT_TRUE(PAR_DiagnosticsOn());
    ASSERT_EQ(CBF_ExecuteCommandLine("EVAL 0x10+'a'"), 1);
    std::vector<std::string> lines;
    for (size_t i = 0; i < AREA_LineCount(0); ++i)
        lines.push_back(AREA_Line(0, i));
    auto has = [&](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    // The argument scanners parse with flag 0x200: only the evaluation runs and dumps.
    EXPECT_FALSE(has("----- PAR-Diagnose : Syntaxcheck-Version -----")) << all;
    EXPECT_TRUE(has("----- PAR-Diagnose : Interpreter-Version -----")) << all;
    EXPECT_TRUE(has("\"0x10+'a'\""));
    EXPECT_TRUE(has("Result.value.type : 0x40 : Hex"));
    EXPECT_TRUE(has("Result.value.i    : 0x71"));
    ASSERT_EQ(CBF_ExecuteCommandLine("DIAGOPT 0"), 1);
    EXPECT_FALSE(PAR_DiagnosticsOn());
}
