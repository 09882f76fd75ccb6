#include "backends/simul/simtime.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/display.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::uint64_t kPsPerSecond = 1000000000000ull;
// Frequencies from here on no longer fit the cycle factor's arithmetic (frequency << 28).
constexpr std::uint64_t kFrequencyLimit = 1ull << 36;
// Until the clock generator sets them, the clocks run at its no-hardware default.
constexpr std::uint64_t kStartFrequency = 10000000;

struct SimulClock {
    std::uint64_t frequency = 0;
    std::uint64_t period = 0;
    std::uint64_t reference = 0;
    std::uint64_t baseCycles = 0;
    std::uint64_t factor = 0;
};

struct SimtimeState {
    std::uint64_t now = 0;
    std::uint64_t nextEvent = SIMUL_TIME_NEVER;
    SimulClock clocks[16];
    std::uint64_t ratio = 1;
    std::uint64_t periodMultiples[16] = {};
    SimulTimer head;
    SimulTimer tail;
    std::vector<std::unique_ptr<SimulTimer>> timers;
    int nesting = SIMUL_CALLBACK_NESTING;
    SimulModel *initModel = nullptr;
    bool running = false;
    void (*stopHook)() = nullptr;
    bool pacing = false;
    std::uint64_t (*microseconds)() = HOST_GetTimeMicroseconds;
    std::int64_t (*busyWait)(std::int64_t) = HOST_BusyWaitMicroseconds;
    bool paceNoted = false;
    std::uint64_t paceSimStart = 0;
    std::uint64_t paceHostStart = 0;
};

SimtimeState g;

std::uint64_t High64(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}

std::uint64_t MulSat(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

std::uint64_t AddSat(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// frequency × 2^64 / 10^12 without a division: 0x119799812DEA1119 is the integer part of 2^100 / 10^12.
// Rounded up: the truncated factor counts one cycle short at every exact multiple of the period (two
// periods read as one cycle, an event 70 cycles ahead kept only 69 across a clock change).
std::uint64_t CycleFactor(std::uint64_t frequency) {
    return High64(frequency << 28, 0x119799812DEA1119ull) + 1;
}

bool FrequencyValid(std::uint64_t frequency) {
    return frequency != 0 && frequency < kFrequencyLimit;
}

std::uint64_t CyclesNow(const SimulClock &clock) {
    return clock.baseCycles + High64(clock.factor, g.now - clock.reference);
}

void UpdateNextEvent() {
    g.nextEvent = g.head.next->due;
}

void Unlink(SimulTimer *t) {
    if (!t->prev)
        return;
    t->prev->next = t->next;
    t->next->prev = t->prev;
    t->prev = t->next = nullptr;
    UpdateNextEvent();
}

void InsertBefore(SimulTimer *t, SimulTimer *before) {
    t->prev = before->prev;
    t->next = before;
    before->prev->next = t;
    before->prev = t;
}

// Equal due times keep the order of queuing: a new event goes behind every event due no later.
void Insert(SimulTimer *t) {
    if (t->due >= g.tail.prev->due) {
        InsertBefore(t, &g.tail);
    } else if (t->due < g.head.next->due) {
        InsertBefore(t, g.head.next);
    } else {
        SimulTimer *p = g.head.next;
        while (p->due <= t->due)
            p = p->next;
        InsertBefore(t, p);
    }
    UpdateNextEvent();
}

void LinkSentinels() {
    g.head.due = 0;
    g.tail.due = SIMUL_TIME_NEVER;
    g.head.prev = nullptr;
    g.head.next = &g.tail;
    g.tail.prev = &g.head;
    g.tail.next = nullptr;
    UpdateNextEvent();
}

void Warn(const char *text) {
    SIMUL_ReportWarning(text);
}

// Due time of a start or a stall: cycles of the flagged clock, relative or absolute.
std::uint64_t DueTime(int flags, std::uint64_t value, std::uint64_t *interval, std::uint64_t *period) {
    std::uint64_t span = value;
    if (flags & SIMUL_TIME_CYCLES) {
        *period = g.clocks[flags & SIMUL_TIME_CLOCK_MASK].period;
        span = MulSat(value, *period);
    }
    *interval = span;
    return (flags & (SIMUL_TIME_RELATIVE | SIMUL_TIME_PERIODIC)) ? AddSat(g.now, span) : span;
}

int Start(SimulTimer *timer, int flags, std::uint64_t value) {
    Unlink(timer);
    timer->value = value;
    timer->flags = flags;
    timer->due = DueTime(flags, value, &timer->interval, &timer->period);
    if (timer->due <= g.now) {
        Warn("trying to set timed event to past");
        return -1;
    }
    Insert(timer);
    return 1;
}

// Events counting cycles of clock c move to its new period and keep the cycles still to go.
void Reschedule(int c, std::uint64_t oldFactor) {
    const std::uint64_t period = g.clocks[c].period;
    for (;;) {
        SimulTimer *t = g.head.next;
        while (t != &g.tail && !((t->flags & SIMUL_TIME_CYCLES) && (t->flags & SIMUL_TIME_CLOCK_MASK) == c &&
                                 t->period != period))
            t = t->next;
        if (t == &g.tail)
            return;
        std::uint64_t remaining = High64(oldFactor, t->due - g.now);
        if (remaining == 0)
            remaining = 1;
        Unlink(t);
        // A periodic event keeps its full count for the restarts after this one.
        if (!(t->flags & SIMUL_TIME_PERIODIC))
            t->value = remaining;
        t->period = period;
        t->interval = MulSat(remaining, period);
        t->due = AddSat(g.now, t->interval);
        t->flags |= SIMUL_TIME_RELATIVE;
        if (t->due <= g.now) {
            Warn("trying to set timed event to past");
            continue;
        }
        Insert(t);
    }
}

void ChangeClock(int c, std::uint64_t frequency, std::uint64_t period) {
    SimulClock &clock = g.clocks[c];
    const std::uint64_t oldFactor = clock.factor;
    clock.baseCycles = CyclesNow(clock);
    clock.reference = g.now;
    clock.frequency = frequency;
    clock.period = period;
    clock.factor = CycleFactor(frequency);
    Reschedule(c, oldFactor);
    if (c == 0)
        for (int i = 0; i < 16; ++i)
            g.periodMultiples[i] = static_cast<std::uint64_t>(i) * period;
}

// Checks everything the change touches before changing anything, so a refusal leaves the table as
// it was.
const char *SetClock(int selector, std::uint64_t frequency, std::uint64_t period, const char *valueError) {
    const int c = selector & SIMUL_TIME_CLOCK_MASK;
    std::uint64_t ratio = g.ratio;
    const auto sel = static_cast<std::uint32_t>(selector);
    if ((sel & 0x0E) == 0 && sel >= 256)
        ratio = sel >> 8;
    if (!FrequencyValid(frequency) || period == 0)
        return valueError;
    std::uint64_t coupled = 0;
    if (c == 0) {
        coupled = frequency / ratio;
    } else if (c == 1) {
        if (__builtin_mul_overflow(ratio, frequency, &coupled))
            coupled = 0;
    }
    if (c <= 1 && !FrequencyValid(coupled))
        return "clock ratio out of range";
    g.ratio = ratio;
    ChangeClock(c, frequency, period);
    if (c == 0)
        ChangeClock(1, coupled, kPsPerSecond / coupled);
    else if (c == 1)
        ChangeClock(0, coupled, kPsPerSecond / coupled);
    return nullptr;
}

bool FireNext() {
    SimulTimer *t = g.head.next;
    if (t == &g.tail)
        return false;
    Unlink(t);
    if (t->due > g.now)
        g.now = t->due;
    // Queued again before the callback runs, so the callback can stop it for good.
    if (t->flags & SIMUL_TIME_PERIODIC)
        Start(t, t->flags, t->value);
    if (t->callback) {
        SimulCallbackHeader record{SIMUL_CALL_TIMER, 0, g.now};
        SIMUL_CallModel(t->callback, t->processor, &record, t->privateWord);
    }
    return true;
}

void SimtimeReset() {
    g.timers.clear();
    g = SimtimeState{};
    LinkSentinels();
    for (int c = 0; c < 16; ++c)
        ChangeClock(c, kStartFrequency, kPsPerSecond / kStartFrequency);
}

QVX_REGISTER_RESET(SimtimeReset, QVX_RESET_SUBSYSTEM)

// The state is usable before the first reset runs.
const bool g_started = (SimtimeReset(), true);

} // namespace

void SIMUL_GetTime(SimulProcessor *, std::uint64_t *result) {
    *result = g.now;
}

void SIMUL_GetClockFrequency(SimulProcessor *, int selector, std::uint64_t *result) {
    *result = g.clocks[selector & SIMUL_TIME_CLOCK_MASK].frequency;
}

void SIMUL_GetClockPeriod(SimulProcessor *, int selector, std::uint64_t *result) {
    *result = g.clocks[selector & SIMUL_TIME_CLOCK_MASK].period;
}

std::uint64_t SIMUL_GetClockCycles(SimulProcessor *, int selector, std::uint64_t *result) {
    const std::uint64_t cycles = CyclesNow(g.clocks[selector & SIMUL_TIME_CLOCK_MASK]);
    if (result)
        *result = cycles;
    return cycles;
}

int SIMUL_SetClockFrequency(SimulProcessor *, int selector, const std::uint64_t *hz) {
    const std::uint64_t frequency = hz ? *hz : 0;
    const std::uint64_t period = frequency ? kPsPerSecond / frequency : 0;
    if (const char *error = SetClock(selector, frequency, period, "clock frequency out of range")) {
        Warn(error);
        return -1;
    }
    return 1;
}

int SIMUL_SetClockPeriod(SimulProcessor *, int selector, const std::uint64_t *ps) {
    const auto period = static_cast<std::int64_t>(ps ? *ps : 0);
    const std::int64_t frequency = period > 0 ? static_cast<std::int64_t>(kPsPerSecond) / period : 0;
    if (const char *error = SetClock(selector, static_cast<std::uint64_t>(frequency),
                                     static_cast<std::uint64_t>(period), "clock period out of range")) {
        Warn(error);
        return -1;
    }
    return 1;
}

SimulTimer *SIMUL_RegisterTimerCallback(SimulProcessor *processor, SimulCallback callback,
                                        void *privateWord) {
    if (!g.initModel) {
        Warn("SIMUL_RegisterTimerCallback called from outside SIMUL_Init");
        return nullptr;
    }
    try {
        auto timer = std::make_unique<SimulTimer>();
        timer->owner = g.initModel;
        timer->processor = processor;
        timer->callback = callback;
        timer->privateWord = privateWord;
        g.timers.push_back(std::move(timer));
    } catch (const std::bad_alloc &) {
        Warn("SIMUL_RegisterTimerCallback out of memory");
        return nullptr;
    }
    return g.timers.back().get();
}

int SIMUL_StartTimer(SimulProcessor *, SimulTimer *timer, int flags, const std::uint64_t *time) {
    if (!timer) {
        Warn("SIMUL_StartTimer called with zero timer id");
        return -1;
    }
    return Start(timer, flags, time ? *time : 0);
}

int SIMUL_StopTimer(SimulProcessor *, SimulTimer *timer) {
    if (!timer) {
        Warn("SIMUL_StopTimer called with zero timer id");
        return -1;
    }
    Unlink(timer);
    return 1;
}

void SIMUL_StopAllTimers(SimulProcessor *) {
    while (g.head.next != &g.tail)
        Unlink(g.head.next);
    g.nextEvent = SIMUL_TIME_NEVER;
}

int SIMUL_Stall(SimulProcessor *, int flags, const std::uint64_t *time) {
    if (g.initModel) {
        Warn("SIMUL_Stall called from SIMUL_Init");
        return -1;
    }
    if (!g.running) {
        Warn("SIMUL_Stall called while stopped");
        return -1;
    }
    std::uint64_t interval = 0;
    std::uint64_t period = 0;
    const std::uint64_t target = DueTime(flags, time ? *time : 0, &interval, &period);
    if (target <= g.now) {
        Warn("trying to set timed event to past");
        return -1;
    }
    SIMUL_AdvanceTo(target);
    return 1;
}

std::uint64_t SIMUL_CurrentTime() {
    return g.now;
}

const std::uint64_t *SIMUL_TimeCell() {
    return &g.now;
}

std::uint64_t SIMUL_NextEventTime() {
    return g.nextEvent;
}

std::uint64_t SIMUL_ClockFrequency(int clock) {
    return g.clocks[clock & SIMUL_TIME_CLOCK_MASK].frequency;
}

std::uint64_t SIMUL_ClockCycles(int clock) {
    return CyclesNow(g.clocks[clock & SIMUL_TIME_CLOCK_MASK]);
}

std::uint64_t SIMUL_PeriodMultiple(int i) {
    return g.periodMultiples[i & 15];
}

const char *SIMUL_SetClockFrequencyHost(int selector, std::uint64_t hz) {
    return SetClock(selector, hz, hz ? kPsPerSecond / hz : 0, "clock frequency out of range");
}

SimulTimer *SIMUL_CreateHostTimer(SimulCallback callback, void *privateWord) {
    auto timer = std::make_unique<SimulTimer>();
    timer->callback = callback;
    timer->privateWord = privateWord;
    g.timers.push_back(std::move(timer));
    return g.timers.back().get();
}

void SIMUL_FreeModelTimers(SimulModel *model) {
    if (!model)
        return;
    for (auto &t : g.timers)
        if (t->owner == model)
            Unlink(t.get());
    std::erase_if(g.timers, [model](const std::unique_ptr<SimulTimer> &t) { return t->owner == model; });
}

void SIMUL_AdvanceTo(std::uint64_t t) {
    while (t > g.nextEvent && FireNext()) {
    }
    if (t > g.now)
        g.now = t;
}

void SIMUL_AdvanceBy(std::uint64_t ps) {
    const std::uint64_t t = g.now + ps;
    if (t > g.nextEvent) {
        SIMUL_AdvanceTo(t);
        return;
    }
    if (t > g.now)
        g.now = t;
}

void SIMUL_AdvanceCycles(std::uint32_t cycles) {
    if (cycles != 0)
        SIMUL_AdvanceBy(cycles * g.periodMultiples[1]);
}

void SIMUL_StepTime() {
    SIMUL_AdvanceTo(AddSat(g.now, g.periodMultiples[1]));
}

void SIMUL_SetInitialisingModel(SimulModel *model) {
    g.initModel = model;
}

void SIMUL_SetRunning(bool running) {
    g.running = running;
}

bool SIMUL_IsRunning() {
    return g.running;
}

void SIMUL_SetStopHook(void (*stop)()) {
    g.stopHook = stop;
}

void SIMUL_ReportWarning(const char *text) {
    HOST_ShowWarningMessage((std::string("!!") + text).c_str());
    g.running = false;
    if (g.stopHook)
        g.stopHook();
}

bool SIMUL_EnterModelCall() {
    if (g.nesting <= 1)
        return false;
    --g.nesting;
    return true;
}

void SIMUL_LeaveModelCall() {
    ++g.nesting;
}

int SIMUL_ModelCallsLeft() {
    return g.nesting;
}

void SIMUL_ResetModelCalls() {
    g.nesting = SIMUL_CALLBACK_NESTING;
}

int SIMUL_CallModel(SimulCallback callback, SimulProcessor *processor, void *record, void *privateWord) {
    if (!SIMUL_EnterModelCall()) {
        Warn("too many callbacks, possible callback recursion");
        return -1;
    }
    struct Depth {
        ~Depth() { SIMUL_LeaveModelCall(); }
    } depth;
    return callback(processor, record, privateWord);
}

void SIMUL_ResetTime(bool systemUp) {
    g.nesting = SIMUL_CALLBACK_NESTING;
    if (systemUp)
        SIMUL_StopAllTimers(nullptr);
}

void SIMUL_ResetQueueSentinels() {
    g.head.due = 0;
    g.tail.due = SIMUL_TIME_NEVER;
    UpdateNextEvent();
}

void SIMUL_SetRealTimePacing(bool on) {
    g.pacing = on;
}

void SIMUL_SetPacingClock(std::uint64_t (*microseconds)(), std::int64_t (*busyWait)(std::int64_t us)) {
    g.microseconds = microseconds ? microseconds : HOST_GetTimeMicroseconds;
    g.busyWait = busyWait ? busyWait : HOST_BusyWaitMicroseconds;
}

void SIMUL_PaceSliceStart() {
    g.paceNoted = g.pacing && g.running;
    if (!g.paceNoted)
        return;
    g.paceSimStart = g.now;
    g.paceHostStart = g.microseconds();
}

void SIMUL_PaceSliceEnd() {
    if (!g.paceNoted || !g.pacing)
        return;
    g.paceNoted = false;
    const std::uint64_t simUs = (g.now - g.paceSimStart) / 1000000;
    const std::uint64_t hostUs = g.microseconds() - g.paceHostStart;
    if (simUs >= 1 && simUs <= 1000000 && hostUs < simUs)
        g.busyWait(static_cast<std::int64_t>(simUs - hostUs));
}
