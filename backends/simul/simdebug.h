// The debugger's reads and writes of simulated memory: no breakpoint or trigger checks, no wait
// states, no bus trace; models' bus callbacks still see them, with cycle kind 0.
#pragma once

#include "backends/simul/simmem.h"

#include <cstdint>

// The access unit of a debugger request (low 32 bits) from its address, length and requested width
// (0: none).
uint64_t SIM_ChooseAccessUnit(uint32_t address, uint32_t length, uint32_t width);

// 1 done; 16 when a split access through a model failed.
int SIM_DebugRead(SimulCoreMemory &core, uint8_t *buffer, uint32_t memClass, uint32_t address,
                  uint32_t length, uint32_t width);
// 1 done; 16 when a page could not be allocated or a model's write callback or split write failed.
int SIM_DebugWrite(SimulCoreMemory &core, const uint8_t *buffer, uint32_t memClass, uint32_t address,
                   uint32_t length, uint32_t width);
