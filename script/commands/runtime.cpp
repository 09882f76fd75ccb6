#include "script/commands/runtime.h"

namespace {
std::uint64_t g_runTime = 0;
}

std::uint64_t RUN_TargetRunTime() {
    return g_runTime;
}

void RUN_SetTargetRunTime(std::uint64_t units) {
    g_runTime = units;
}
