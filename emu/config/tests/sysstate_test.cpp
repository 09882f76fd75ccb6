#include <gtest/gtest.h>

#include "emu/config/sysstate.h"
#include "testing/fixture.h"

namespace {

class SysStateTest : public QvxTest {};

// The settings a test or a session changed are back at their start-up values after the reset
// every test and every start runs, unset markers included.
TEST_F(SysStateTest, ResetRestoresStartUpValues) {
    SysState &state = SYS_State();
    state.jtag.chain[1023].DRPRE = 255;
    state.jtag.TAPState = 12;
    state.cpu.coreIdCodes[0] = 3;
    state.options.simulator.EXCADDR = 0x1000;
    state.timing.port = "localhost:2331";
    state.jtagScan.JtagClockHz = 10000000;

    QVX_TestResetAll();
    const SysState &fresh = SYS_State();
    EXPECT_EQ(fresh.jtag.chain[1023].DRPRE, 0);
    EXPECT_EQ(fresh.jtag.TAPState, 7);
    EXPECT_EQ(fresh.cpu.coreIdCodes[0], 0xFFFFu);
    EXPECT_EQ(fresh.cpu.coreWord[5], -1);
    EXPECT_EQ(fresh.options.simulator.EXCADDR, 32u);
    EXPECT_EQ(fresh.options.simulator.IVRCode, -1);
    EXPECT_TRUE(fresh.timing.port.empty());
    EXPECT_EQ(fresh.jtagScan.JtagClockHz, 1);
}

} // namespace
