#include "backends/simul/simports.h"

// Placeholder until the ports are built: no input is ever raised.
std::uint64_t SIM_CoreInputs(int) {
    return 0;
}
int SIM_SetLine(int, int) {
    return 1;
}
