// Run control of the simulator host: Go, the stops with the models' Break callbacks, run slices and
// their continue predicate, the reset of the host and the per-core contexts.
#pragma once

#include <cstdint>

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
