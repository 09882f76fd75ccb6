// The loaded peripheral models as run control sees them: their Go, Break and Reset callbacks in
// registration order and the processor record every model call receives.
#pragma once

struct SimulProcessor;

SimulProcessor *SIMUL_Processor();
// Words 0 to 4 of the processor record, written at every simulator reset with the system coming up.
void SIMUL_WriteProcessorWords(bool bigEndian);
// The callbacks of all models in registration order with the record kind and the current time.
void SIMUL_CallGoCallbacks();    // kind 512
void SIMUL_CallBreakCallbacks(); // kind 1024
void SIMUL_CallResetCallbacks(); // kind 64
