#include "backends/simul/simmodels.h"

// Placeholder until the model host is built: no models are loaded.
SimulProcessor *SIMUL_Processor() {
    return nullptr;
}
void SIMUL_WriteProcessorWords(bool) {}
void SIMUL_CallGoCallbacks() {}
void SIMUL_CallBreakCallbacks() {}
void SIMUL_CallResetCallbacks() {}
