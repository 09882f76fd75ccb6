// The global reset of the debugger (start-up, RESet, SELFTEST) and the run-state notifications
// that tell the feature layers that the target is about to run, has started or has stopped.
#pragma once

#include <cstdint>

struct CBF_entry;

void EMU_GlobalReset(int flags);
void EMU_ClearStopReasons();
void EMU_MarkViewsChanged();
void EMU_MarkRunStateChanged();
void EMU_ArmStopHooks(int flags);
void EMU_NotifyTargetRunning(std::uint32_t flags);
void EMU_NotifyGoStarted(std::uint32_t flags);
void EMU_RunStopHooks();
void EMU_RunStopHooksTrace();
void EMU_RunIndicatorUpdate();
// RESet, SELFTEST and CORESCC.
CBF_entry *EMU_ResetCommandTable();
