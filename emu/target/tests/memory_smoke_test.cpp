#include <vector>

#include "emu/core/corestate.h"
#include "emu/target/memory.h"
#include "testing/fixture.h"
#include "testing/memorymodule.h"

namespace {

class MemorySmokeTest : public MemoryModuleTest {};

TEST_F(MemorySmokeTest, WriteThenReadBackThroughTheTestModule) {
    ParAddress a;
    a.address = 0x1FFE;
    a.access = PAR_ACC_DATA;
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5};
    ASSERT_EQ(EMU_WriteMemory(-1, a, 5, 1, data.data()), 1);
    std::vector<std::uint8_t> back(5);
    ASSERT_EQ(EMU_ReadMemory(-1, a, 5, 1, back.data()), 1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(MemoryModule::The().Get(0x2000), 3);
}

} // namespace
