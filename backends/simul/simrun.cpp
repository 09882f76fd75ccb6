#include "backends/simul/simrun.h"

// Placeholder until run control is built.
void SIM_StopSimulation() {}
void SIM_EndSlice() {}
bool SIM_Running() {
    return false;
}
void SIM_RecheckInputs() {}
void SIM_ResetHost(int) {}
