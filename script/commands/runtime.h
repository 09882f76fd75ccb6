// The target's run-time counter as the script engine sees it. Without a run-time measurement
// method the counter stands still; the owner of run-time measurement replaces this.
#pragma once

#include <cstdint>

// Run-time counter of the target in time units (12,800,000 per millisecond).
std::uint64_t RUN_TargetRunTime();
// Tests and the measurement method set the counter.
void RUN_SetTargetRunTime(std::uint64_t units);
