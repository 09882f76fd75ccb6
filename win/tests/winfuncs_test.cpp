#include "win/winfuncs.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/eval.h"
#include "cmd/par/functable.h"
#include "cmd/par/parser.h"
#include "cmd/par/tests/interp_reset.h"
#include "cmd/par/valargs.h"
#include "testing/testdevice.h"
#include "win/displaylist.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

std::string g_value;

// EVAL <expression>: the value as text (strings as they are, numbers in decimal, TRUE/FALSE).
int Eval(std::intptr_t) {
    const std::uint32_t type =
        CBF_ScanExpressionArgument(PAR_TYPE_STRING | PAR_TYPE_INTEGER | PAR_TYPE_BOOLEAN);
    if (!CBF_EndOfArguments())
        return 1;
    if (type == PAR_TYPE_STRING)
        g_value = PAR_Result().value.s;
    else if (type == PAR_TYPE_BOOLEAN)
        g_value = NUM_BigWord(&PAR_Result().value.i, 0) ? "TRUE" : "FALSE";
    else
        g_value = std::to_string(NUM_BigWord(&PAR_Result().value.i, 0));
    return 1;
}

// The line runs with the device prompt in front, so the device's qualifier must be known.
CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPECOMMAND, "EV", "EVAL", "EVal", 0, Eval, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

std::uint8_t g_block[4096];
std::uint8_t *OpenBlock() {
    return g_block;
}
void Ignore(std::size_t) {}
void Release() {}

class WindowFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParResetInterpreter();
        PAR_SetGeneralFunctionTable(WIN_FunctionTable());
        QVX_UseTestRootTable(root);
        static const WinDisplayBlockIo io{OpenBlock, Ignore, Release, sizeof g_block - 2, 256};
        WIN_SetDisplayBlockIo(&io);
        WIN_ResetWindowList();
        WIN_InitPages();
    }
    void TearDown() override {
        CBF_Reset();
        PAR_FunctionTableResetState();
        WIN_ResetWindowList();
        WIN_ResetSink();
        WIN_SetDisplayBlockIo(nullptr);
    }
    // The value, or "error <id>".
    static std::string Value(const std::string &expression) {
        g_value = "<unset>";
        if (CBF_ExecuteCommandLine(("EVAL " + expression).c_str()) != 1)
            return std::string("error ") + CBF_GetLastError();
        return g_value;
    }
};

TEST_F(WindowFunctionsTest, AnswerAboutOpenWindows) {
    WinRecord *w = WIN_Create(WIN_CREATE_MARKS, 2, 3, 0, 0, nullptr);
    WIN_Show();
    WIN_SetWindowCommand(w, 3, 3, "T::Data.dump 0x100");
    WIN_PendingPlacement().name = "Second";
    WIN_Create(WIN_CREATE_MARKS, 0, 0, 0, 0, nullptr);
    WIN_Show();
    const int page = WIN_CreatePage("Other");
    WIN_SelectPage(page, false);
    WIN_PendingPlacement().name = "Third";
    WIN_Create(WIN_CREATE_MARKS, 0, 0, 0, 0, nullptr);
    WIN_Show();

    const std::string width = std::to_string(w->width);
    const struct {
        const char *expression;
        const char *value;
    } cases[] = {
        {"WINdow.COMMAND(W000)", "T::Data.dump 0x100"},
        {"WINdow.COMMAND(\"W000\")", "T::Data.dump 0x100"},
        {"WINdow.COMMAND(Second)", ""},
        {"WINdow.EXIST(Second)", "TRUE"},
        {"WINdow.NAME(Fourth)", "FALSE"},
        {"WINdow.LIST()", "Third,Second,W000"},
        {"WINdow.LIST(P000)", "Second,W000"},
        {"WINdow.LIST(Other)", "Third"},
        {"WINdow.POSition(W000,HSIZE)", width.c_str()},
        {"WINdow.POSition(W000,vscale)", "2"},
        {"WINdow.COMMAND(Nothing)", "error ##FCT_WINDOWNAMENOTFOUND"},
        {"WINdow.EXIST(\"\")", "error ##FCT_WINDOWNAMEEMPTY"},
        {"WINdow.LIST(Nowhere)", "error ##com_invpage"},
        {"WINdow.POSition(W000,DEPTH)", "error ##FCT_ITEMNAMENOTFOUND"},
        {"WINdow.POSition(W000,\"\")", "error ##FCT_POSITEMNAMEEMPTY"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Value(c.expression), c.value) << c.expression;
}

} // namespace
