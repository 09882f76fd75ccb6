// Step modes at the borders of encrypted and awareness programs: a step stays out of them unless
// breakpoints are switched on for their kind.
#include <algorithm>
#include <vector>

#include "cmd/device.h"
#include "remote/devevents.h"
#include "script/pbreak.h"
#include "script/stack.h"
#include "script/tests/kel_fixture.h"

namespace {

TEST_F(KelStack, SingleStepStepsOverAwarenessProgramsUnlessSwitchedOn) {
    const char text[] = "PRINT 1";
    for (const bool switchedOn : {false, true}) {
        Reset();
        KEL_SetBreakpointLock(3, switchedOn ? 1 : 0);
        KEL_SetSingleStep(true);
        KEL_RunScriptText(text, 1, sizeof text - 1, nullptr, nullptr, nullptr, "TASK.CONFIG", nullptr);
        ASSERT_EQ(KEL_FrameIndex(KEL_GetCurrentFrame()), 1);
        if (switchedOn) {
            // Stepping into it: the program stands stopped at its first line.
            EXPECT_FALSE(KEL_IsRunning());
        } else {
            EXPECT_TRUE(KEL_IsRunning());
            EXPECT_EQ(KEL_GetStepState(), 2);
            EXPECT_EQ(KEL_GetStepTarget(), KEL_GetBaseFrame());
        }
    }
}

TEST_F(KelStack, RunModeInEncryptedScriptStepsOutOnlyWhileSwitchIsOff) {
    for (const bool switchedOn : {false, true}) {
        Reset();
        KEL_SetBreakpointLock(2, switchedOn ? 1 : 0);
        KEL_RunScriptString("PRINT 1\nPRINT 2", "");
        KEL_StopScript();
        KEL_GetCurrentFrame()->encrypted = 1;
        KEL_StartRunMode(1);
        if (switchedOn) {
            EXPECT_EQ(KEL_GetStepState(), 1);
            EXPECT_EQ(KEL_GetStepTarget(), nullptr);
        } else {
            EXPECT_EQ(KEL_GetStepState(), 3);
            EXPECT_EQ(KEL_GetStepTarget(), KEL_GetBaseFrame());
        }
    }
}

} // namespace

namespace {

std::vector<int> g_deviceEvents;
void NoteDeviceEvent(DeviceDescriptor *, int code) {
    g_deviceEvents.push_back(code);
}

// The devices learn when a script starts running, once, not on every resume of a running one.
TEST_F(KelStack, StartingAStoppedScriptTellsTheDevices) {
    HOST_ResetDeviceNotifyHandlers();
    HOST_SetDeviceNotifyHandler(CBF_HostDevice(), NoteDeviceEvent);
    g_deviceEvents.clear();
    KEL_SetSingleStep(true);
    KEL_RunScriptString("PRINT 1\nPRINT 2", "");
    ASSERT_FALSE(KEL_IsRunning());
    KEL_StartRunMode(1);
    KEL_StartRunMode(1);
    EXPECT_EQ(std::count(g_deviceEvents.begin(), g_deviceEvents.end(), HOST_DEVICE_EVENT_SCRIPT_STARTS), 1);
    HOST_ResetDeviceNotifyHandlers();
}

} // namespace
