// The simulated signals: one bit array that models read and write, whose lowest bits are the
// processor's own inputs (per core: a reset request and 32 interrupt request lines).
#pragma once

#include <cstdint>

// Core c's inputs: bit 0 its reset request, bits 1 to 32 its interrupt request lines 0 to 31.
std::uint64_t SIM_CoreInputs(int core);
// Sets one port bit from the host (port numbers as the models use them: -1 is core 0's reset,
// -(L + 2) its interrupt request line L).
int SIM_SetLine(int port, int level);
