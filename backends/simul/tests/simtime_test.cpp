#include "backends/simul/simtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/fixture.h"
#include "win/message.h"

namespace {

// What the timer callbacks saw, in firing order.
struct Firing {
    int id;
    std::uint64_t time;
    std::uint32_t kind;
};
std::vector<Firing> g_fired;

int Record(SimulProcessor *, void *record, void *privateWord) {
    const auto *header = static_cast<const SimulCallbackHeader *>(record);
    g_fired.push_back(
        {static_cast<int>(reinterpret_cast<std::intptr_t>(privateWord)), header->time, header->kind});
    return 0;
}

void *Id(int id) {
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(id));
}

std::vector<int> FiredIds() {
    std::vector<int> ids;
    for (const Firing &f : g_fired)
        ids.push_back(f.id);
    return ids;
}

class SimtimeTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_fired.clear();
        SIMUL_SetRunning(true);
    }
    SimulTimer *Timer(int id) { return SIMUL_CreateHostTimer(Record, Id(id)); }
    static int Start(SimulTimer *t, int flags, std::uint64_t value) {
        return SIMUL_StartTimer(nullptr, t, flags, &value);
    }
    static std::uint64_t Frequency(int clock) {
        std::uint64_t hz = 0;
        SIMUL_GetClockFrequency(nullptr, clock, &hz);
        return hz;
    }
    static std::uint64_t Period(int clock) {
        std::uint64_t ps = 0;
        SIMUL_GetClockPeriod(nullptr, clock, &ps);
        return ps;
    }
    static int SetFrequency(int selector, std::uint64_t hz) {
        return SIMUL_SetClockFrequency(nullptr, selector, &hz);
    }
};

TEST_F(SimtimeTest, EventsDueAtTheSameTimeFireInStartOrder) {
    struct Launch {
        int id;
        int flags;
        std::uint64_t value;
    };
    struct Case {
        const char *name;
        std::uint64_t startTime;
        std::vector<Launch> starts;
        std::vector<int> order;
    };
    const std::vector<Case> cases = {
        {"absolute", 0, {{1, 0, 5000}, {2, 0, 5000}, {3, 0, 5000}}, {1, 2, 3}},
        {"relative and absolute meet",
         1000,
         {{1, 0, 3000}, {2, SIMUL_TIME_RELATIVE, 2000}, {3, 0, 3000}},
         {1, 2, 3}},
        {"behind earlier, before later",
         0,
         {{1, 0, 9000}, {2, 0, 4000}, {3, 0, 1000}, {4, 0, 4000}, {5, 0, 4000}},
         {3, 2, 4, 5, 1}},
        {"cycles meet picoseconds", 0, {{1, SIMUL_TIME_CYCLES, 3}, {2, 0, 300000}}, {1, 2}},
        {"restart moves behind", 0, {{1, 0, 2000}, {2, 0, 2000}, {1, 0, 2000}}, {2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        SIMUL_SetRunning(true);
        g_fired.clear();
        SIMUL_AdvanceTo(c.startTime);
        std::vector<SimulTimer *> timers(8, nullptr);
        for (const Launch &s : c.starts) {
            if (!timers[s.id])
                timers[s.id] = Timer(s.id);
            ASSERT_EQ(Start(timers[s.id], s.flags, s.value), 1);
        }
        SIMUL_AdvanceTo(1000000);
        EXPECT_EQ(FiredIds(), c.order);
    }
}

TEST_F(SimtimeTest, DueTimeNotInTheFutureIsRefusedAndStopsTheSimulation) {
    struct Case {
        const char *name;
        int flags;
        std::uint64_t value;
    };
    // The current time is 5000 ps when each starts.
    const Case cases[] = {
        {"absolute equal to now", 0, 5000},
        {"absolute before now", 0, 10},
        {"absolute zero", 0, 0},
        {"relative zero", SIMUL_TIME_RELATIVE, 0},
        {"periodic with period zero", SIMUL_TIME_PERIODIC, 0},
        {"zero cycles", SIMUL_TIME_RELATIVE | SIMUL_TIME_CYCLES, 0},
        {"absolute cycles before now", SIMUL_TIME_CYCLES, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        SIMUL_SetRunning(true);
        g_fired.clear();
        SIMUL_AdvanceTo(5000);
        SimulTimer *t = Timer(1);
        ASSERT_EQ(Start(t, 0, 9000), 1); // the refused restart takes it out of the queue as well
        EXPECT_EQ(Start(t, c.flags, c.value), -1);
        EXPECT_TRUE(QVX_AreaHas("trying to set timed event to past"));
        EXPECT_FALSE(SIMUL_IsRunning());
        EXPECT_EQ(SIMUL_NextEventTime(), SIMUL_TIME_NEVER);
        SIMUL_AdvanceTo(UINT64_MAX);
        EXPECT_TRUE(g_fired.empty());
    }
}

TEST_F(SimtimeTest, NullTimerIsRefused) {
    std::uint64_t value = 100;
    EXPECT_EQ(SIMUL_StartTimer(nullptr, nullptr, 0, &value), -1);
    // A warning: marked on the message line, plain in the AREA.
    EXPECT_STREQ(WIN_MessageState().text, "!!SIMUL_StartTimer called with zero timer id");
    EXPECT_TRUE(QVX_AreaHas("SIMUL_StartTimer called with zero timer id"));
    EXPECT_FALSE(SIMUL_IsRunning());
    EXPECT_EQ(SIMUL_StopTimer(nullptr, nullptr), -1);
    EXPECT_TRUE(QVX_AreaHas("SIMUL_StopTimer called with zero timer id"));
}

TEST_F(SimtimeTest, AdvanceFiresOnlyEventsDueBeforeTheTarget) {
    SimulTimer *a = Timer(1);
    SimulTimer *b = Timer(2);
    Start(a, 0, 1000);
    Start(b, 0, 2000);
    EXPECT_EQ(SIMUL_NextEventTime(), 1000u);

    SIMUL_AdvanceTo(1000);
    EXPECT_TRUE(g_fired.empty()) << "an event due exactly at the target waits for the next advance";
    EXPECT_EQ(SIMUL_CurrentTime(), 1000u);

    SIMUL_AdvanceTo(1500);
    ASSERT_EQ(FiredIds(), std::vector<int>{1});
    EXPECT_EQ(g_fired[0].time, 1000u);
    EXPECT_EQ(g_fired[0].kind, SIMUL_CALL_TIMER);
    EXPECT_EQ(SIMUL_CurrentTime(), 1500u);
    EXPECT_EQ(SIMUL_NextEventTime(), 2000u);

    SIMUL_AdvanceTo(100); // time never goes back
    EXPECT_EQ(SIMUL_CurrentTime(), 1500u);

    SIMUL_StopTimer(nullptr, b);
    SIMUL_StopTimer(nullptr, b); // not queued: left alone
    EXPECT_EQ(SIMUL_NextEventTime(), SIMUL_TIME_NEVER);
    SIMUL_AdvanceTo(10000);
    EXPECT_EQ(FiredIds(), std::vector<int>{1});
    EXPECT_TRUE(SIMUL_IsRunning());
}

SimulTimer *g_self = nullptr;
int g_stopAfter = 0;
int StopSelf(SimulProcessor *processor, void *record, void *privateWord) {
    Record(processor, record, privateWord);
    if (static_cast<int>(g_fired.size()) == g_stopAfter)
        SIMUL_StopTimer(processor, g_self);
    return 0;
}

TEST_F(SimtimeTest, PeriodicTimerRepeatsUntilItsCallbackStopsIt) {
    g_self = SIMUL_CreateHostTimer(StopSelf, Id(7));
    g_stopAfter = 3;
    Start(g_self, SIMUL_TIME_PERIODIC, 1000);
    SIMUL_AdvanceTo(100000);
    ASSERT_EQ(g_fired.size(), 3u);
    for (std::size_t i = 0; i < g_fired.size(); ++i)
        EXPECT_EQ(g_fired[i].time, 1000 * (i + 1));
    EXPECT_EQ(SIMUL_NextEventTime(), SIMUL_TIME_NEVER);
}

TEST_F(SimtimeTest, StopAllTimersEmptiesTheQueue) {
    Start(Timer(1), 0, 1000);
    Start(Timer(2), SIMUL_TIME_PERIODIC, 300);
    SIMUL_StopAllTimers(nullptr);
    EXPECT_EQ(SIMUL_NextEventTime(), SIMUL_TIME_NEVER);
    SIMUL_AdvanceTo(10000);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(SimtimeTest, ClocksStartAtTheClockGeneratorDefault) {
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(Frequency(c), 10000000u) << c;
        EXPECT_EQ(Period(c), 100000u) << c;
    }
    EXPECT_EQ(SIMUL_PeriodMultiple(1), 100000u);
    EXPECT_EQ(SIMUL_PeriodMultiple(15), 1500000u);
    SIMUL_StepTime();
    SIMUL_StepTime();
    EXPECT_EQ(SIMUL_CurrentTime(), 200000u);
    EXPECT_EQ(SIMUL_ClockCycles(0), 2u);
}

TEST_F(SimtimeTest, CycleCountStaysContinuousAcrossFrequencyChanges) {
    struct Step {
        int clock;
        std::uint64_t hz;
        std::uint64_t spanPs;       // run at the new frequency afterwards
        std::uint64_t cyclesGained; // by that clock over the span
    };
    const Step steps[] = {
        {0, 100000000, 1000000, 100},     {0, 1000000000, 3000000, 3000}, {0, 1, 2000000, 0},
        {5, 32768, 1000000000000, 32768}, {5, 68719476735, 1000, 68},     {2, 3, 1000000000000, 3},
        {9, 20000000, 3000000, 60},       {9, 50000000, 3000000, 150},
    };
    std::uint64_t before[16];
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.clock) + " at " + std::to_string(s.hz) + " Hz");
        for (int c = 0; c < 16; ++c)
            before[c] = SIMUL_ClockCycles(c);
        ASSERT_EQ(SetFrequency(s.clock, s.hz), 1);
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(SIMUL_GetClockCycles(nullptr, c, nullptr), before[c]) << "clock " << c;
        SIMUL_AdvanceTo(SIMUL_CurrentTime() + s.spanPs);
        std::uint64_t cycles = 0;
        EXPECT_EQ(SIMUL_GetClockCycles(nullptr, s.clock, &cycles), before[s.clock] + s.cyclesGained);
        EXPECT_EQ(cycles, before[s.clock] + s.cyclesGained);
    }
}

TEST_F(SimtimeTest, ClockRatioCouplesCoreAndBusClock) {
    ASSERT_EQ(SetFrequency(0x200, 100000000), 1);
    EXPECT_EQ(Frequency(0), 100000000u);
    EXPECT_EQ(Frequency(1), 50000000u);
    EXPECT_EQ(Period(1), 20000u);
    EXPECT_EQ(SIMUL_PeriodMultiple(1), 10000u);
    EXPECT_EQ(SIMUL_PeriodMultiple(3), 30000u);

    // The bus clock drives the core clock by the stored ratio.
    ASSERT_EQ(SetFrequency(1, 30000000), 1);
    EXPECT_EQ(Frequency(0), 60000000u);
    EXPECT_EQ(Period(0), 16666u);

    // A ratio in the selector of clock 1 is stored as well.
    ASSERT_EQ(SetFrequency(0x301, 1000000), 1);
    EXPECT_EQ(Frequency(0), 3000000u);

    // Other clocks are not coupled.
    ASSERT_EQ(SetFrequency(4, 1234), 1);
    EXPECT_EQ(Frequency(0), 3000000u);
    EXPECT_EQ(Frequency(1), 1000000u);

    std::uint64_t ps = 250;
    ASSERT_EQ(SIMUL_SetClockPeriod(nullptr, 0, &ps), 1);
    EXPECT_EQ(Frequency(0), 4000000000u);
    EXPECT_EQ(Frequency(1), 4000000000u / 3);
}

TEST_F(SimtimeTest, OutOfRangeClockSettingsAreRefusedAndChangeNothing) {
    struct Case {
        const char *name;
        bool period;
        int selector;
        std::uint64_t value;
        const char *text;
    };
    const Case cases[] = {
        {"frequency 0", false, 3, 0, "clock frequency out of range"},
        {"frequency 2^36", false, 3, 1ull << 36, "clock frequency out of range"},
        {"frequency 2^64-1", false, 0, UINT64_MAX, "clock frequency out of range"},
        {"period 0", true, 3, 0, "clock period out of range"},
        {"period above a second", true, 3, 1000000000001ull, "clock period out of range"},
        {"negative period", true, 3, static_cast<std::uint64_t>(-100), "clock period out of range"},
        {"period too short", true, 3, 14, "clock period out of range"},
        {"ratio leaves the bus clock at 0 Hz", false, 0x1000, 10, "clock ratio out of range"},
        {"bus clock times ratio too fast", false, 0x4001, 1ull << 33, "clock ratio out of range"},
        {"huge ratio", false, static_cast<int>(0xFFFFFF01u), 10000, "clock ratio out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        SIMUL_SetRunning(true);
        SIMUL_AdvanceTo(1000000);
        const int result = c.period ? SIMUL_SetClockPeriod(nullptr, c.selector, &c.value)
                                    : SetFrequency(c.selector, c.value);
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(QVX_AreaHas(c.text));
        EXPECT_FALSE(SIMUL_IsRunning());
        for (int k = 0; k < 16; ++k) {
            EXPECT_EQ(Frequency(k), 10000000u);
            EXPECT_EQ(SIMUL_ClockCycles(k), 10u);
        }
        // The ratio stayed 1.
        ASSERT_EQ(SetFrequency(0, 20000000), 1);
        EXPECT_EQ(Frequency(1), 20000000u);
        EXPECT_NE(SIMUL_SetClockFrequencyHost(c.selector, c.period ? 0 : c.value), nullptr);
    }
    EXPECT_EQ(SIMUL_SetClockFrequencyHost(0x400, 80000000), nullptr);
    EXPECT_EQ(Frequency(1), 20000000u);
}

TEST_F(SimtimeTest, CycleCountedEventsKeepTheirRemainingCyclesWhenTheClockChanges) {
    SimulTimer *once = Timer(1);
    SimulTimer *periodic = Timer(2);
    SimulTimer *picoseconds = Timer(3);
    SimulTimer *otherClock = Timer(4);
    // Bus clock at 10 MHz: 100 ns a cycle.
    Start(once, SIMUL_TIME_RELATIVE | SIMUL_TIME_CYCLES | 1, 120);
    Start(periodic, SIMUL_TIME_PERIODIC | SIMUL_TIME_CYCLES | 1, 50);
    Start(picoseconds, 0, 9000000);
    Start(otherClock, SIMUL_TIME_CYCLES | 7, 80);
    SIMUL_AdvanceTo(3000000); // 30 bus cycles; nothing due yet
    EXPECT_TRUE(g_fired.empty());

    ASSERT_EQ(SetFrequency(0x200, 100000000), 1); // bus clock now 50 MHz, 20 ns a cycle
    SIMUL_AdvanceTo(100000000);
    // periodic: 20 cycles left -> 3.4 µs, then every 50 cycles (1 µs); once: 90 left -> 4.8 µs;
    // the picosecond event and clock 7 keep their times.
    ASSERT_GE(g_fired.size(), 5u);
    EXPECT_EQ(g_fired[0].id, 2);
    EXPECT_EQ(g_fired[0].time, 3000000u + 20 * 20000);
    EXPECT_EQ(g_fired[1].id, 2);
    EXPECT_EQ(g_fired[1].time, 3400000u + 50 * 20000);
    EXPECT_EQ(g_fired[2].id, 1);
    EXPECT_EQ(g_fired[2].time, 3000000u + 90 * 20000);
    std::vector<std::uint64_t> times;
    for (const Firing &f : g_fired)
        if (f.id == 3 || f.id == 4)
            times.push_back(f.time * 10 + f.id);
    EXPECT_EQ(times, (std::vector<std::uint64_t>{8000000 * 10 + 4, 9000000 * 10 + 3}));
    std::uint64_t last = 0;
    for (const Firing &f : g_fired)
        if (f.id == 2) {
            if (last) {
                EXPECT_EQ(f.time - last, 1000000u) << "the periodic event repeats its full 50 cycles";
            }
            last = f.time;
        }
}

TEST_F(SimtimeTest, StallAdvancesOnlyWhileRunning) {
    Start(Timer(1), 0, 1500);
    std::uint64_t value = 1000;

    SIMUL_SetRunning(false);
    EXPECT_EQ(SIMUL_Stall(nullptr, SIMUL_TIME_RELATIVE, &value), -1);
    EXPECT_TRUE(QVX_AreaHas("SIMUL_Stall called while stopped"));
    EXPECT_EQ(SIMUL_CurrentTime(), 0u);

    SIMUL_SetRunning(true);
    int model = 0;
    SIMUL_SetInitialisingModel(reinterpret_cast<SimulModel *>(&model));
    EXPECT_EQ(SIMUL_Stall(nullptr, SIMUL_TIME_RELATIVE, &value), -1);
    EXPECT_TRUE(QVX_AreaHas("SIMUL_Stall called from SIMUL_Init"));
    SIMUL_SetInitialisingModel(nullptr);

    SIMUL_SetRunning(true);
    EXPECT_EQ(SIMUL_Stall(nullptr, SIMUL_TIME_RELATIVE, &value), 1);
    EXPECT_EQ(SIMUL_CurrentTime(), 1000u);
    value = 2;
    EXPECT_EQ(SIMUL_Stall(nullptr, SIMUL_TIME_CYCLES, &value), 1); // absolute: cycle 2 of clock 0
    EXPECT_EQ(SIMUL_CurrentTime(), 200000u);
    EXPECT_EQ(FiredIds(), std::vector<int>{1});
    value = 150000;
    EXPECT_EQ(SIMUL_Stall(nullptr, 0, &value), -1);
    EXPECT_TRUE(QVX_AreaHas("trying to set timed event to past"));
    EXPECT_EQ(SIMUL_CurrentTime(), 200000u);
}

int StallInside(SimulProcessor *processor, void *record, void *privateWord) {
    Record(processor, record, privateWord);
    std::uint64_t value = 2;
    SIMUL_Stall(processor, SIMUL_TIME_RELATIVE, &value);
    return 0;
}

int g_depth = 0;
int g_deepest = 0;
int Nest(SimulProcessor *processor, void *record, void *privateWord) {
    g_deepest = std::max(g_deepest, ++g_depth);
    const int result = SIMUL_CallModel(Nest, processor, record, privateWord);
    --g_depth;
    return result;
}

TEST_F(SimtimeTest, TheTenThousandthNestedCallIsRefused) {
    g_depth = g_deepest = 0;
    SimulCallbackHeader header{SIMUL_CALL_TIMER, 0, 0};
    EXPECT_EQ(SIMUL_CallModel(Nest, nullptr, &header, nullptr), -1);
    EXPECT_EQ(g_deepest, SIMUL_CALLBACK_NESTING - 1);
    EXPECT_TRUE(QVX_AreaHas("too many callbacks, possible callback recursion"));
}

TEST_F(SimtimeTest, TimerCallbacksNestedTooDeeplyAreRefused) {
    // Every firing stalls past the next firing of the same 1 ps timer: each call nests one deeper.
    SimulTimer *t = SIMUL_CreateHostTimer(StallInside, Id(1));
    Start(t, SIMUL_TIME_PERIODIC, 1);
    SIMUL_AdvanceTo(2);
    EXPECT_TRUE(QVX_AreaHas("too many callbacks, possible callback recursion"));
    EXPECT_FALSE(SIMUL_IsRunning());
    ASSERT_GE(g_fired.size(), static_cast<std::size_t>(SIMUL_CALLBACK_NESTING - 1));
    SIMUL_StopTimer(nullptr, t);

    // The counter unwound: a fresh call goes through.
    SIMUL_SetRunning(true);
    g_fired.clear();
    SimulCallbackHeader header{SIMUL_CALL_TIMER, 0, 0};
    EXPECT_EQ(SIMUL_CallModel(Record, nullptr, &header, Id(9)), 0);
    EXPECT_EQ(FiredIds(), std::vector<int>{9});
}

TEST_F(SimtimeTest, ModelTimersAreRegisteredOnlyDuringInitialisationAndFreedWithTheModel) {
    EXPECT_EQ(SIMUL_RegisterTimerCallback(nullptr, Record, Id(1)), nullptr);
    EXPECT_TRUE(QVX_AreaHas("SIMUL_RegisterTimerCallback called from outside SIMUL_Init"));
    SIMUL_SetRunning(true);

    int modelA = 0;
    int modelB = 0;
    auto *a = reinterpret_cast<SimulModel *>(&modelA);
    auto *b = reinterpret_cast<SimulModel *>(&modelB);
    SIMUL_SetInitialisingModel(a);
    SimulTimer *ta = SIMUL_RegisterTimerCallback(nullptr, Record, Id(1));
    SIMUL_SetInitialisingModel(b);
    SimulTimer *tb = SIMUL_RegisterTimerCallback(nullptr, Record, Id(2));
    SIMUL_SetInitialisingModel(nullptr);
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    SimulTimer *host = Timer(3);
    Start(ta, 0, 1000);
    Start(tb, 0, 2000);
    Start(host, 0, 3000);

    SIMUL_FreeModelTimers(a);
    SIMUL_FreeModelTimers(nullptr); // host timers have no model to go with
    EXPECT_EQ(SIMUL_NextEventTime(), 2000u);
    SIMUL_AdvanceTo(10000);
    EXPECT_EQ(FiredIds(), (std::vector<int>{2, 3}));
}

TEST_F(SimtimeTest, SimulatorResetEmptiesTheQueueOnlyWhenTheSystemComesUp) {
    SetFrequency(0, 50000000);
    Start(Timer(1), 0, 1000);
    SIMUL_ResetTime(false);
    EXPECT_EQ(SIMUL_NextEventTime(), 1000u);
    SIMUL_ResetQueueSentinels();
    EXPECT_EQ(SIMUL_NextEventTime(), 1000u);
    SIMUL_ResetTime(true);
    EXPECT_EQ(SIMUL_NextEventTime(), SIMUL_TIME_NEVER);
    EXPECT_EQ(Frequency(0), 50000000u);
    SIMUL_AdvanceTo(5000);
    EXPECT_TRUE(g_fired.empty());
}

std::uint64_t g_hostUs = 0;
std::int64_t g_waited = -1;
std::uint64_t FakeMicroseconds() {
    return g_hostUs;
}
std::int64_t FakeBusyWait(std::int64_t us) {
    g_waited = us;
    g_hostUs += static_cast<std::uint64_t>(us);
    return 0;
}

TEST_F(SimtimeTest, PacingWaitsForTheHostToCatchUp) {
    struct Case {
        const char *name;
        bool pacing;
        bool running;
        std::uint64_t simulatedPs;
        std::uint64_t hostUs;
        std::int64_t waited; // -1: no wait
    };
    const Case cases[] = {
        {"host faster", true, true, 100000000, 30, 70},
        {"host slower", true, true, 100000000, 130, -1},
        {"host equal", true, true, 100000000, 100, -1},
        {"below one simulated microsecond", true, true, 999999, 0, -1},
        {"exactly one simulated microsecond", true, true, 1000000, 0, 1},
        {"a simulated second", true, true, 1000000000000, 1, 999999},
        {"more than a simulated second", true, true, 1000001000000, 1, -1},
        {"pacing off", false, true, 100000000, 30, -1},
        {"stopped", true, false, 100000000, 30, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVX_TestResetAll();
        SIMUL_SetPacingClock(FakeMicroseconds, FakeBusyWait);
        SIMUL_SetRealTimePacing(c.pacing);
        SIMUL_SetRunning(c.running);
        g_hostUs = 5000;
        g_waited = -1;
        SIMUL_AdvanceTo(7000000);
        SIMUL_PaceSliceStart();
        SIMUL_AdvanceTo(7000000 + c.simulatedPs);
        g_hostUs += c.hostUs;
        SIMUL_PaceSliceEnd();
        EXPECT_EQ(g_waited, c.waited);
    }
}

} // namespace
