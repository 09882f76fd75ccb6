// Simulated time: one picosecond count that only moves forward, sixteen clocks whose cycle counters
// derive from it, and the queue of timed events that fire in due order while the time advances.
// Everything runs on the main thread.
#pragma once

#include <cstdint>

#include "backends/simul/simulapi.h"

// A loaded model; timers it registered go away with it.
struct SimulModel;

constexpr std::uint64_t SIMUL_TIME_NEVER = 0x7FFFFFFFFFFFFFFFull;
constexpr int SIMUL_CALLBACK_NESTING = 10000;

// One timed event: a model's registered timer or one the host made for its own timed work.
struct SimulTimer {
    SimulTimer *prev = nullptr; // queue links, both null while not queued
    SimulTimer *next = nullptr;
    SimulModel *owner = nullptr;
    SimulProcessor *processor = nullptr; // passed back to the callback
    SimulCallback callback = nullptr;
    void *privateWord = nullptr;
    int flags = 0;
    std::uint64_t due = 0;
    std::uint64_t interval = 0;
    std::uint64_t value = 0;  // as given at the last start
    std::uint64_t period = 0; // clock period the value counted, with SIMUL_TIME_CYCLES
};

// ---- Host functions of the model interface ----
void SIMUL_GetTime(SimulProcessor *processor, std::uint64_t *result);
void SIMUL_GetClockFrequency(SimulProcessor *processor, int selector, std::uint64_t *result);
void SIMUL_GetClockPeriod(SimulProcessor *processor, int selector, std::uint64_t *result);
std::uint64_t SIMUL_GetClockCycles(SimulProcessor *processor, int selector, std::uint64_t *result);
// 1, or -1 after a warning when the value is outside the arithmetic (0, or 2^36 Hz and more, also
// for a clock the change couples).
int SIMUL_SetClockFrequency(SimulProcessor *processor, int selector, const std::uint64_t *hz);
int SIMUL_SetClockPeriod(SimulProcessor *processor, int selector, const std::uint64_t *ps);
// Only while a model initialises; attaches the timer to that model. Null outside.
SimulTimer *SIMUL_RegisterTimerCallback(SimulProcessor *processor, SimulCallback callback, void *privateWord);
// 1 when queued; -1 after a warning (null timer, due time not in the future).
int SIMUL_StartTimer(SimulProcessor *processor, SimulTimer *timer, int flags, const std::uint64_t *time);
int SIMUL_StopTimer(SimulProcessor *processor, SimulTimer *timer);
void SIMUL_StopAllTimers(SimulProcessor *processor);
// Only while running and not during initialisation; 1, or -1 after a warning.
int SIMUL_Stall(SimulProcessor *processor, int flags, const std::uint64_t *time);

// ---- Host-internal ----
std::uint64_t SIMUL_CurrentTime();
// Where the current time is kept, for a loop that reads it after every step.
const std::uint64_t *SIMUL_TimeCell();
std::uint64_t SIMUL_NextEventTime();
std::uint64_t SIMUL_ClockFrequency(int clock);
std::uint64_t SIMUL_ClockCycles(int clock);
// i × the period of clock 0, i = 0..15; entry 1 is the run loop's time step.
std::uint64_t SIMUL_PeriodMultiple(int i);
// The clock generator's way in: null when set, else the text of the refusal (nothing changed).
const char *SIMUL_SetClockFrequencyHost(int selector, std::uint64_t hz);
// A timer with no owning model, for the host's own timed work.
SimulTimer *SIMUL_CreateHostTimer(SimulCallback callback, void *privateWord);
// Unloading a model: its timers leave the queue and are freed.
void SIMUL_FreeModelTimers(SimulModel *model);
// Fires every event due before t, then moves the time to t when it is later. Events due exactly
// at t fire on the next advance past it.
void SIMUL_AdvanceTo(std::uint64_t t);
// SIMUL_AdvanceTo(now + ps) without the queue walk while no event falls due.
void SIMUL_AdvanceBy(std::uint64_t ps);
// The same for a number of clock-0 cycles (a memory wait).
void SIMUL_AdvanceCycles(std::uint32_t cycles);
// The run loop's step when every core executed an instruction and the time stood still.
void SIMUL_StepTime();

// Phase of the model host the time functions obey; set by the model host and run control.
void SIMUL_SetInitialisingModel(SimulModel *model); // null when no model initialises
void SIMUL_SetRunning(bool running);
bool SIMUL_IsRunning();
// Called by the warning path after it stopped the simulation (run control's Break callbacks).
void SIMUL_SetStopHook(void (*stop)());
// The warning path: "!!" and the text as a warning, then the simulation stops.
void SIMUL_ReportWarning(const char *text);

// Model callback nesting: one counter for every callback the host makes (timers, bus accesses,
// port changes, terminals). Enter takes one unit, false (nothing taken) when that would bring the
// counter to 0; Leave gives it back.
bool SIMUL_EnterModelCall();
void SIMUL_LeaveModelCall();
int SIMUL_ModelCallsLeft();
// Back to the start value; a debugger access begins with it.
void SIMUL_ResetModelCalls();
// One call made by the host: refused (warning, -1) at the nesting limit.
int SIMUL_CallModel(SimulCallback callback, SimulProcessor *processor, void *record, void *privateWord);

// Simulator reset: nesting counter back to its start; with the system coming up the queue empties.
// The clock table keeps its values.
void SIMUL_ResetTime(bool systemUp);
// SIM.RESet: the sentinels get their due times again and the next-event time is recomputed.
void SIMUL_ResetQueueSentinels();

// Real-time pacing, off by default. The clock functions default to the host's.
void SIMUL_SetRealTimePacing(bool on);
void SIMUL_SetPacingClock(std::uint64_t (*microseconds)(), std::int64_t (*busyWait)(std::int64_t us));
// Around each run slice while running.
void SIMUL_PaceSliceStart();
void SIMUL_PaceSliceEnd();
