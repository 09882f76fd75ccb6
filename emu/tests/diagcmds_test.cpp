// The DIAG group as a user types it: the dispatch of DIAG.CODE to the registered handlers, the
// AREA its output goes to, its text results, the write enable, DIAG.AreaSelect and DIAG.WAIT.
#include "emu/diagcmds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/device.h"
#include "emu/log.h"
#include "host/os/env.h"
#include "remote/devevents.h"
#include "testing/fixture.h"
#include "win/diag.h"
#include "win/input/area.h"

namespace {

struct Call {
    int code, arg1, arg2;
    std::int64_t arg3;
    friend bool operator==(const Call &, const Call &) = default;
};
std::vector<Call> g_calls;
std::vector<int> g_events;

// A module's handler by the house convention: 0 off, 1 help line, its own code on.
int Handler(int code, int arg1, int arg2, std::int64_t arg3) {
    g_calls.push_back({code, arg1, arg2, arg3});
    if (code == 1)
        EMU_LogPrintf("0x%04X print test diagnostics", 0x77);
    if (code == 0x77) {
        EMU_LogPrintf("test diagnostics on");
        EMU_DiagSetTextResult(1, "result", 6);
    }
    return code;
}

class DiagCommandTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_calls.clear();
        g_events.clear();
        HOST_ResetDiagHandlers();
        HOST_SetDeviceNotifyHandler(CBF_HostDevice(),
                                    [](DeviceDescriptor *, int code) { g_events.push_back(code); });
    }
    void TearDown() override {
        OS_SetEnv(EMU_DIAG_ACCESS_VARIABLE, nullptr);
        QvxTest::TearDown();
    }
    // The AREA lines a command added.
    std::vector<std::string> Run(const std::string &line, int area = 0) {
        const std::size_t before = QVX_AreaLines(area).size();
        QvxCommandResult r = QVX_RunCommand(line);
        EXPECT_EQ(r.error, "") << line;
        std::vector<std::string> all = QVX_AreaLines(area);
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
    }
};

TEST_F(DiagCommandTest, CodeWithoutArgumentsPrintsTheHelpHeaderAndEveryHandlersLine) {
    HOST_RegisterDiagHandler(Handler);
    HOST_RegisterDiagHandler(Handler); // twice registered, called once
    EXPECT_EQ(Run("DIAG.CODE"),
              (std::vector<std::string>{
                  "", "=== Diag Command Help ===", "Do not execute unless explicitly requested by Arnholm.",
                  "DIAG commands may crash your system if used incorrectly.",
                  "Never use DIAG commands in any script, they may change without notice.",
                  "0x0077 print test diagnostics"}));
    EXPECT_EQ(g_calls, (std::vector<Call>{{1, 0, 0, 0}}));
    EXPECT_EQ(g_events, (std::vector<int>{-11, -5}));
}

TEST_F(DiagCommandTest, CodeZeroSwitchesOffAndPrintsNothingOfItsOwn) {
    EXPECT_TRUE(Run("DIAG.CODE 1").empty()) << "no handler: no header either";
    HOST_RegisterDiagHandler(Handler);
    EXPECT_TRUE(Run("DIAG.CODE 0").empty());
    EXPECT_EQ(g_calls, (std::vector<Call>{{0, 0, 0, 0}}));
}

TEST_F(DiagCommandTest, ArgumentsReachTheHandlersAndTextResultsTheScriptFunction) {
    HOST_RegisterDiagHandler(Handler);
    Run("DIAG.CODE 0x77 -1 0xFFFFFFFF 0x123456789");
    EXPECT_EQ(g_calls, (std::vector<Call>{{0x77, -1, -1, 0x123456789}}));
    EXPECT_EQ(QVX_RunCommand("PRINT DIAG.VALUE.STRing(1)").lines, std::vector<std::string>{"result"});
    // The next call starts with empty results.
    Run("DIAG.CODE 0");
    EXPECT_EQ(QVX_RunCommand("PRINT DIAG.VALUE.STRing.LENgth(1)").lines, std::vector<std::string>{"0"});
}

TEST_F(DiagCommandTest, OutOfRangeValuesAreRefusedBeforeAnyHandlerRuns) {
    HOST_RegisterDiagHandler(Handler);
    struct Case {
        const char *line, *error;
    };
    const Case cases[] = {
        {"DIAG.CODE 0x100000000", "##cbf_valtoolarge"},
        {"DIAG.CODE 1 -0x80000001", "##cbf_valtoosmall"},
        {"DIAG.CODE 1 0 0x1FFFFFFFF", "##cbf_valtoolarge"},
        {"DIAG.CODE 1 0 0 0x10000000000000000", "@(=)##PAR_298"}, // beyond 64 bits: the parser's own
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error) << c.line;
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(DiagCommandTest, TheAreaOptionHoldsForOneCallAndAreaSelectForGood) {
    ASSERT_EQ(QVX_RunCommand("AREA.Create DIAGOUT").error, "");
    const int area = AREA_FindByName("DIAGOUT");
    ASSERT_GT(area, 0);
    HOST_RegisterDiagHandler(Handler);
    EXPECT_TRUE(Run("DIAG.CODE 0x77 /AREA DIAGOUT").empty());
    EXPECT_EQ(QVX_AreaLines(area), std::vector<std::string>{"test diagnostics on"});
    EXPECT_EQ(AREA_DiagnosticArea(), 0);

    Run("DIAG.AreaSelect DIAGOUT");
    EXPECT_EQ(AREA_DiagnosticArea(), area);
    EMU_LogPrintf("later");
    EXPECT_EQ(QVX_AreaLines(area).back(), "later");
    EXPECT_EQ(QVX_RunCommand("DIAG.AreaSelect NOSUCHAREA").error, "##com_invarea");
}

TEST_F(DiagCommandTest, TheAccessCodeFromTheEnvironmentSwitchesTheWriteEnable) {
    Run("DIAG.CODE 0x1E00 1 2 3");
    EXPECT_FALSE(EMU_DiagWriteEnabled()) << "without a configured access code nothing switches it on";
    OS_SetEnv(EMU_DIAG_ACCESS_VARIABLE, "0x1E00,1,2");
    Run("DIAG.CODE 0x1E00 1 2 0");
    EXPECT_FALSE(EMU_DiagWriteEnabled()) << "a malformed access code matches nothing";
    OS_SetEnv(EMU_DIAG_ACCESS_VARIABLE, "0x1E00,1,2,3");
    struct Case {
        const char *line;
        bool enabled;
    };
    const Case cases[] = {{"DIAG.CODE 0x1E00 1 2 3", true},
                          {"DIAG.CODE 0x77", true},
                          {"DIAG.CODE 0x1E00 1 2 4", false},
                          {"DIAG.CODE 0x1E00 1 2 3", true}};
    for (const Case &c : cases) {
        Run(c.line);
        EXPECT_EQ(EMU_DiagWriteEnabled(), c.enabled) << c.line;
    }
}

TEST_F(DiagCommandTest, WaitSleepsTheTimeAndOneMillisecond) {
    static std::vector<int> slept;
    slept.clear();
    EMU_DiagSetSleeper([](int ms) { slept.push_back(ms); });
    Run("DIAG.WAIT 1s");
    Run("DIAG.WAIT 2.5ms");
    Run("DIAG.WAIT 0s");
    EXPECT_EQ(slept, (std::vector<int>{1001, 3, 1}));
    EXPECT_EQ(QVX_RunCommand("DIAG.WAIT -1s").error, "##cbf_valtoosmall");
    EXPECT_EQ(slept.size(), 3u);
}

} // namespace
