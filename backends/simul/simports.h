// The simulated signals: one bit array that models read and write, whose lowest bits are the
// processor's own inputs (per core: a reset request and 32 interrupt request lines).
#pragma once

#include <cstdint>

#include "backends/simul/simulapi.h"

struct SimulModel;
struct SimulPortCallback;

// Core c's inputs: bit 0 its reset request, bits 1 to 32 its interrupt request lines 0 to 31.
std::uint64_t SIM_CoreInputs(int core);
// Sets one port bit from the host (port numbers as the models use them: -1 is core 0's reset,
// -(L + 2) its interrupt request line L).
int SIM_SetLine(int port, int level);

// ---- Host functions of the model interface ----
// 1; -1 for a width outside 1..32 (1..64) or an invalid port number, and during initialisation.
int SIMUL_GetPort(SimulProcessor *processor, int port, int width, std::uint32_t *result);
int SIMUL_GetPort64(SimulProcessor *processor, int port, int width, std::uint64_t *result);
// 1, -1, or the first negative result of a port-change callback.
int SIMUL_SetPort(SimulProcessor *processor, int port, int width, const std::uint32_t *value);
int SIMUL_SetPort64(SimulProcessor *processor, int port, int width, const std::uint64_t *value);
// Only while a model initialises; the index takes the callback at the next rebuild.
void *SIMUL_RegisterPortChangeCallback(SimulProcessor *processor, SimulCallback callback, void *priv,
                                       int port, int width, int recordWidth);

// ---- Host-internal ----
// After a model was loaded or unloaded.
void SIM_RebuildPortIndex();
// Unloading a model: its port-change callbacks go.
void SIM_RemovePortCallbacks(SimulModel *model);
// The simulator reset: the array and the index are freed; the callbacks stay.
void SIM_ResetPorts();
// Bits of the array in use.
std::uint32_t SIM_PortUsedBits();
