#include "host/version/vercmds.h"

#include <gtest/gtest.h>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/address.h"
#include "cmd/par/eval.h"
#include "cmd/par/parser.h"
#include "cmd/par/tests/interp_reset.h"
#include "cmd/par/valargs.h"
#include "host/messages.h"
#include "host/version/version.h"
#include "host/version/versioninfo.h"
#include "testing/testdevice.h"
#include "win/message.h"

namespace {

std::string g_text;
std::uint64_t g_number = 0;

int Eval(std::intptr_t) {
    std::uint32_t type = CBF_ScanExpressionArgument(PAR_TYPE_STRING | PAR_TYPE_INTEGER | PAR_TYPE_BOOLEAN);
    if (!CBF_EndOfArguments())
        return 1;
    if (type == PAR_TYPE_STRING)
        g_text = PAR_Result().value.s;
    else
        g_number = NUM_BigWord(&PAR_Result().value.i, 0);
    return 1;
}

CBF_entry root[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", reinterpret_cast<std::intptr_t>(QVX_TestQualifiers()), nullptr,
     nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "EV", "EVAL", "EVal", 0, Eval, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

class VerCmdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParResetInterpreter();
        PAR_SetGeneralFunctionTable(VER_FunctionTable());
        root[1].next = CBF_TableRef(VER_CommandTable());
        QVX_UseTestRootTable(root);
        VER_ResetComponents();
        g_text.clear();
        g_number = 0;
    }
    void TearDown() override {
        CBF_Reset();
        PAR_FunctionTableResetState();
        VER_ResetComponents();
    }
    std::string Text(const char *expression) {
        g_text = "<unset>";
        std::string line = std::string("EVAL ") + expression;
        EXPECT_EQ(CBF_ExecuteCommandLine(line.c_str()), 1) << expression << ": " << CBF_GetLastError();
        return g_text;
    }
};

TEST_F(VerCmdsTest, Functions) {
    EXPECT_EQ(Text("VERSION.SOFTWARE2(HOST,ReleaseYear)"), std::to_string(QVXVER_Version.ReleaseYear) + ".");
    EXPECT_EQ(Text("VERSION.SOFTWARE2(korrinth,Unknown)"), "");
    EXPECT_EQ(Text("VERSION.SOFTWARE()"), HOST_FormatSoftwareVersion());
    EXPECT_EQ(Text("VERSION.SOFTWARE.TYPE()"), HOST_FormatSoftwareVersion().substr(0, 1));
    EXPECT_EQ(Text("VERSION.PYRCL(1.0.0)"), "OK");
    EXPECT_EQ(Text("VERSION.PYRCL(0.9.9)"), "QUORVEX requires client version of at least 1.0.0");
    EXPECT_EQ(Text("VERSION.PYRCL(1.0.0rc1)"), "QUORVEX requires client version of at least 1.0.0");
    EXPECT_EQ(CBF_ExecuteCommandLine("EVAL VERSION.BUILD()"), 1);
    EXPECT_EQ(g_number, QVXVER_Version.LastChangedRev);
    EXPECT_EQ(CBF_ExecuteCommandLine("EVAL VERSION.SOFTWARE2(NOSUCH,Project)"), 0);
    EXPECT_STREQ(CBF_GetLastError(), "##CBF_INVKEYWORDWITHARG");
    EXPECT_EQ(CBF_GetLastErrorInserts(), std::vector<std::string>{"NOSUCH"});
}

TEST_F(VerCmdsTest, SoftwareListAndLicenses) {
    ASSERT_EQ(CBF_ExecuteCommandLine("VERSION.SOFTWARE"), 1) << CBF_GetLastError();
    const std::vector<std::string> &list = VER_LastTextList();
    ASSERT_GE(list.size(), 5u);
    EXPECT_EQ(list[0], "QUORVEX for Nios II");
    EXPECT_EQ(list[2], "   Software Version: " + HOST_FormatSoftwareVersion());
    EXPECT_EQ(list[4], std::string(77, '-'));
    EXPECT_NE(list.back().find("Korrinth ("), std::string::npos);
    EXPECT_EQ(CBF_ExecuteCommandLine("VERSION.SOFTWARE extra"), 0);

    ASSERT_EQ(CBF_ExecuteCommandLine("VERSION.TPL"), 1) << CBF_GetLastError();
    EXPECT_EQ(VER_LastTextList().front(), "QUORVEX 3rd party license information");
    EXPECT_EQ(VER_LastTextList().back(), "in the sub-directory \"licenses\" of your QUORVEX installation!");
}

TEST_F(VerCmdsTest, WordSizeAndCopyrightYearsAreTheBuildsOwn) {
    const std::string bits = std::to_string(sizeof(void *) * 8) + "-bit";
    ASSERT_EQ(CBF_ExecuteCommandLine("VERSION.SOFTWARE"), 1) << CBF_GetLastError();
    EXPECT_EQ(VER_LastTextList().at(1), "   " + VER_ReleaseText(&QVXVER_Version) + " (" + bits + ")");
    ASSERT_EQ(CBF_ExecuteCommandLine("VERSION.view"), 1) << CBF_GetLastError();
    const std::vector<std::string> &panel = VER_LastTextList();
    ASSERT_GE(panel.size(), 3u);
    EXPECT_EQ(panel[1], std::string("Copyright (c) ") + VER_CopyrightYears() + " Quorvex");
    EXPECT_EQ(panel[2].rfind("Software: ", 0), 0u);
    EXPECT_NE(panel[2].find("(" + bits + ")"), std::string::npos) << panel[2];
    HOST_ShowBanner();
    EXPECT_NE(std::string(WIN_MessageState().text).find(VER_CopyrightYears()), std::string::npos)
        << WIN_MessageState().text;
}

} // namespace
