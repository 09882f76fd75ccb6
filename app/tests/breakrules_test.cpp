// The breakpoint list follows the CPU's access settings as the user changes them.
#include <gtest/gtest.h>

#include "emu/break/record.h"
#include "emu/break/store.h"
#include "emu/core/corestate.h"
#include "testing/fixture.h"

namespace {

class BreakAccessRules : public QvxTest {
protected:
    static void SetBreakpoint(std::uint32_t offset, std::uint32_t actions) {
        BREAK_Set(ParAddress{offset, PAR_ACC_GENERIC, 0}, nullptr, 0, BREAK_TYPE_PROGRAM, 0, actions, nullptr,
                  nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0);
    }
    static bool Disabled(std::size_t index) {
        return (BREAK_List().committed.at(index)->options & BREAK_OPT_DISABLED) != 0;
    }
};

TEST_F(BreakAccessRules, CpuBreakAndCpuSpotDisableWhatTheyForbid) {
    SetBreakpoint(0x1000, BREAK_ACT_STOP);
    SetBreakpoint(0x2000, BREAK_ACT_SPOT);

    EMU_CurrentCoreState().xrunning = 1;
    EXPECT_EQ(QVX_RunCommand("SYStem.CpuBreak Denied").error, "");
    EXPECT_TRUE(QVX_AreaHas("EMU_BPNONSTOP"));
    EXPECT_FALSE(Disabled(0));

    EMU_CurrentCoreState().xrunning = 0;
    EXPECT_EQ(QVX_RunCommand("SYStem.CpuBreak Denied").error, "");
    EXPECT_TRUE(Disabled(0));
    EXPECT_FALSE(Disabled(1));
    EXPECT_EQ(QVX_RunCommand("SYStem.CpuSpot Denied").error, "");
    EXPECT_TRUE(Disabled(1));
}

} // namespace
