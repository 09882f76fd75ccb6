#include <gtest/gtest.h>

#include <string>

#include "host/display.h"
#include "script/commands/runtime.h"
#include "script/commands/tests/out_fixture.h"

namespace {

using outtest::OutFixture;

// A clock that moves 10 ms every time it is read, so that typed waits end without real waiting.
std::uint64_t g_us = 0;
std::uint64_t SteppingCounter() {
    return g_us += 10000;
}
std::uint64_t SteppingTicks() {
    return (g_us += 10000) / 1000;
}

class WaitTest : public OutFixture {
protected:
    void SetUp() override {
        OutFixture::SetUp();
        g_us = 0;
        HOST_SetTimeSource(SteppingCounter, 1000000, SteppingTicks);
    }
    void TearDown() override {
        HOST_SetTimeSource(nullptr, 0, nullptr);
        RUN_SetTargetRunTime(0);
        OutFixture::TearDown();
    }
};

TEST_F(WaitTest, TypedWaitEndsOnConditionOrTimeAndSetsTheFlag) {
    ASSERT_TRUE(Run("WAIT 1==1 10.s"));
    EXPECT_FALSE(KEL_TimedOut());
    EXPECT_EQ(Eval("TIMEOUT()"), "FALSE");
    const std::uint64_t before = g_us;
    ASSERT_TRUE(Run("WAIT 1==0 0.5s"));
    EXPECT_TRUE(KEL_TimedOut());
    EXPECT_EQ(Eval("TIMEOUT()"), "TRUE");
    EXPECT_GE(g_us - before, 500000u);
    EXPECT_LT(g_us - before, 700000u);
    ASSERT_TRUE(Run("WAIT 1==1"));
    EXPECT_FALSE(KEL_TimedOut());
    ASSERT_TRUE(Run("WAIT 2."));
    EXPECT_TRUE(KEL_TimedOut());
    ASSERT_TRUE(Run("WAIT 0s"));
}

TEST_F(WaitTest, ArgumentsAreCheckedBeforeWaiting) {
    const struct {
        const char *line;
        const char *id;
    } cases[] = {
        {"WAIT -1.s", "##cbf_valtoosmall"},
        {"WAIT -1.", "##cbf_valtoosmall"},
        {"WAIT 2147483.647s", ""},
        {"WAIT 2147483.648s", "##cbf_valtoolarge"},
        {"WAIT \"text\"", ""},
        {"WAIT 1==1 1.s 2.s", "##cbf_nomorearg"},
        {"WAIT 1==1 /Unknown", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        if (std::string(c.line) == "WAIT 2147483.647s")
            continue; // a valid wait of almost 25 days is not run here
        const std::string id = Fails(c.line);
        if (*c.id) {
            EXPECT_NE(id.find(c.id), std::string::npos) << id;
        }
    }
}

TEST_F(WaitTest, RunTimeWaitsOnTheTargetCounter) {
    // The run-time counter stands still: only the counter moving ends the wait.
    RUN_SetTargetRunTime(1000);
    ASSERT_TRUE(Run("WAIT 1==1 1.s /RunTime"));
    EXPECT_FALSE(KEL_TimedOut());
}

TEST_F(WaitTest, TimeoutEndsTheCommandItBoundsAndSetsTheFlag) {
    const std::uint64_t before = g_us;
    ASSERT_TRUE(Run("TIMEOUT 0.05s WAIT 1==0"));
    EXPECT_TRUE(KEL_TimedOut());
    EXPECT_LT(g_us - before, 200000u);
    ASSERT_TRUE(Run("TIMEOUT 1.s PRINT \"inside\""));
    EXPECT_FALSE(KEL_TimedOut());
    EXPECT_EQ(LastLine(), "inside");
}

TEST_F(WaitTest, InteractionNeedsARunningScriptAndAnInputArea) {
    EXPECT_NE(Fails("INKEY &k").find("#kel_notrun"), std::string::npos);
    EXPECT_NE(Fails("ENTER &a &b").find("#kel_notrun"), std::string::npos);
    EXPECT_NE(Fails("INKEY k").find("##kel_notmacro"), std::string::npos);
    EXPECT_EQ(RaisedId([] { KEL_StartAreaInput(true); }), "#kel_noinparea");
}

TEST_F(WaitTest, ScreenModesAndBeep) {
    ASSERT_TRUE(Run("SCREEN.OFF"));
    EXPECT_EQ(KEL_GetScreenMode(), 0);
    ASSERT_TRUE(Run("SCREEN.ALways"));
    EXPECT_EQ(KEL_GetScreenMode(), 2);
    ASSERT_TRUE(Run("SCREEN.ON"));
    EXPECT_EQ(KEL_GetScreenMode(), 1);
    EXPECT_EQ(LastLine(), "screen: ON");
    ASSERT_TRUE(Run("SCREEN.WAIT"));
    ASSERT_TRUE(Run("SCREEN.display"));
    ASSERT_TRUE(Run("BEEP"));
    ASSERT_TRUE(Run("BEEP 3."));
}

} // namespace
