// The built-in simulator wired as the debugger core's back end: its transport, the model host's
// services in the simulator target's seam, and the instruction handlers' services.
#pragma once

void APP_WireSimulator();

#include <vector>

struct MapRange;
// Hands the memory attribute map to the simulator's memory model: bus widths, wait states and
// write protection.
void APP_ApplyMemoryMapToSimulator(const std::vector<MapRange> &ranges);
