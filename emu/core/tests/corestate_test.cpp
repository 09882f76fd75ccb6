#include <gtest/gtest.h>

#include "emu/core/corestate.h"
#include "emu/sysconfig.h"
#include "testing/fixture.h"

class CoreStateTest : public QvxTest {};

TEST_F(CoreStateTest, ModeIsSharedWithTheConfigurationAndCoreCountIsBounded) {
    EMU_SetSystemMode(EMU_MODE_UP);
    EXPECT_EQ(SYS_ConfigSeam().systemMode, EMU_MODE_UP);
    EXPECT_TRUE(EMU_ConnectionUp(EMU_MODE_UP));
    EXPECT_FALSE(EMU_ConnectionUp(EMU_MODE_PREPARE_STANDBY));
    EXPECT_FALSE(EMU_ConnectionUp(EMU_MODE_PREPARE));
    EXPECT_EQ(EMU_CoreCount(), 1);
    SYS_ConfigSeam().coreNames.assign(200, "c");
    EXPECT_EQ(EMU_CoreCount(), EMU_MAX_CORES);
}
