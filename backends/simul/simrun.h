// Run control of the simulator host: Go, the stops with the models' Break callbacks, run slices and
// their continue predicate, the reset of the host and the per-core contexts.
#pragma once

#include <cstdint>

struct IssContext;

// Stops the simulation (a model's SIMUL_Stop, the warning path, breakpoints, a user break) and
// calls the models' Break callbacks.
void SIM_StopSimulation();
// A model's SIMUL_EndSlice: the slice ends, the simulation stays running.
void SIM_EndSlice();
// True from Go until the simulation stops.
bool SIM_Running();
// A processor input (reset or interrupt port) changed while running: the run loop re-checks the
// cores' inputs before the next instruction.
void SIM_RecheckInputs();
// The simulator reset at every system-configuration request of the debugger core; sub-code nonzero
// while the system comes up.
void SIM_ResetHost(int subCode);

// Go: the run starts, the models' Go callbacks are called.
void SIM_StartRun();
// The same stop as SIM_StopSimulation, under the name the simulator target uses.
void SIM_StopAll();
// A core asks to stop (its context's stopRequested is set; a host-side context does nothing more):
// unless the core is held, it becomes the stop core, a nonzero reason the stop reason.
void SIM_RequestStop(IssContext *ctx, int reason);
// Set by a stop that found the simulation running; taking it clears it.
bool SIM_TakeWasRunning();

// Start of a run slice (flag 0x40: not the first slice after Go): the host milliseconds of the
// start while running, else 0.
std::uint32_t SIM_SliceStart(std::uint32_t flags);
// Whether the slice goes on.
bool SIM_KeepRunning(std::uint32_t sliceStart);
// The wait that keeps simulated time in step with real time (when pacing is on).
void SIM_RealTimeThrottle();
// The slice length in host milliseconds while the screen is on (0: 10 ms).
void SIM_SetSliceMs(std::uint32_t ms);
