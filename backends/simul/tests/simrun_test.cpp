// Run control of the simulator host: stop requests and their reasons, the run slices and their
// continue predicate, and the host reset with the cores' paths into the freed memory.
#include "backends/simul/simcores.h"
#include "backends/simul/simmem.h"
#include "backends/simul/simports.h"
#include "backends/simul/simrun.h"
#include "cpu/iss.h"
#include "cpu/simtarget.h"

#include "testing/fixture.h"

#include <gtest/gtest.h>

namespace {

class SimRun : public QvxClockTest {
protected:
    void SetUp() override {
        QvxClockTest::SetUp();
        SIM_AllocCores(2);
    }
    static IssContext *Core(int i) { return SIM_Core(i); }
};

TEST_F(SimRun, StopRequestsKeepTheFirstReasonUnlessAHeldCoreAsks) {
    struct Request {
        int core;
        int reason;
        bool hold;
        bool hostSide;
    };
    struct Case {
        const char *what;
        Request first, second;
        int wantCore, wantReason;
    } cases[] = {
        {"second without reason", {1, 4, false, false}, {0, 0, false, false}, 0, 4},
        {"second with reason", {1, 4, false, false}, {0, 1, false, false}, 0, 1},
        {"held core", {1, 2, false, false}, {0, 4, true, false}, 1, 2},
        {"host-side context", {1, 2, false, false}, {0, 4, false, true}, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SIM_StartRun();
        ASSERT_TRUE(SIM_Running());
        EXPECT_EQ(SIM_RunStatus().stopCore, 0xFFFF);
        for (const Request *r : {&c.first, &c.second}) {
            IssContext *ctx = Core(r->core);
            SIM_CoreMemory(ctx)->hold = r->hold;
            ctx->runMode = r->hostSide ? 2 : 0;
            SIM_RequestStop(ctx, r->reason);
            EXPECT_EQ(ctx->stopRequested, 1);
            ctx->runMode = 0;
            SIM_CoreMemory(ctx)->hold = false;
        }
        EXPECT_FALSE(SIM_Running());
        EXPECT_EQ(ISS_RunState(), ISS_RUN_STOPPED);
        EXPECT_EQ(SIM_RunStatus().stopCore, c.wantCore);
        EXPECT_EQ(SIM_RunStatus().stopReason, c.wantReason);
        EXPECT_TRUE(SIM_TakeWasRunning());
        EXPECT_FALSE(SIM_TakeWasRunning());
    }
}

TEST_F(SimRun, FirstSliceEndsAfterTheSecondPollLaterSlicesAtTheirDeadline) {
    SIM_StartRun();
    const std::uint32_t start = SIM_SliceStart(0);
    EXPECT_TRUE(SIM_KeepRunning(start));
    EXPECT_FALSE(SIM_KeepRunning(start));

    SIM_SetSliceMs(5);
    const std::uint32_t next = SIM_SliceStart(0x40);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(SIM_KeepRunning(next)) << i;
    AdvanceMs(6);
    EXPECT_FALSE(SIM_KeepRunning(next));

    // A model ends the slice; the simulation goes on with the next one.
    const std::uint32_t third = SIM_SliceStart(0x40);
    SIM_EndSlice();
    EXPECT_FALSE(SIM_KeepRunning(third));
    EXPECT_TRUE(SIM_Running());
    EXPECT_NE(SIM_SliceStart(0x40), 0u);
    EXPECT_EQ(ISS_RunState(), ISS_RUN_RUNNING);

    // Inputs are re-checked only while the slice runs; stopped, a slice does not start.
    SIM_RecheckInputs();
    EXPECT_EQ(ISS_RunState(), ISS_RUN_REEVALUATE);
    SIM_StopSimulation();
    SIM_RecheckInputs();
    EXPECT_EQ(ISS_RunState(), ISS_RUN_STOPPED);
    EXPECT_EQ(SIM_SliceStart(0x40), 0u);
    EXPECT_FALSE(SIM_KeepRunning(0));
}

TEST_F(SimRun, HostResetFreesMemoryTheCoresHadFound) {
    IssContext *ctx = Core(0);
    const std::uint8_t word[4] = {0x04, 0x00, 0x40, 0x08};
    ASSERT_EQ(SIM_WriteMemory(ctx, word, 0x100, 4, 4), 1);
    // The fetch remembers the page of the block.
    EXPECT_EQ(SIM_FetchInstruction(ctx, 0x100, ISS_ACCESS_FETCH | 4), 0x08400004);
    ASSERT_GT(SIM_PageCount(), 0u);
    SIM_ResetHost(1);
    EXPECT_EQ(SIM_PageCount(), 0u);
    EXPECT_EQ(SIM_FetchInstruction(ctx, 0x100, ISS_ACCESS_FETCH | 4), 0);
    std::uint32_t value = 1, status = 0;
    EXPECT_EQ(SIM_ReadData(ctx, 0x100, ISS_ACCESS_DATA | 4, &value, ISS_KNOWN, &status), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(status, ISS_KNOWN);
    // Never-written memory reads 0 without creating a page.
    EXPECT_EQ(SIM_PageCount(), 0u);
}

TEST_F(SimRun, HostResetDropsTheProcessorInputs) {
    SIM_SetLine(-1, 1); // reset request of core 0
    SIM_SetLine(-5, 1); // interrupt request line 3
    ASSERT_EQ(SIM_CoreInputs(0), 0x11u);
    SIM_ResetHost(1);
    EXPECT_EQ(SIM_CoreInputs(0), 0u);
    EXPECT_EQ(SIM_PortUsedBits(), 0u);
}

} // namespace
