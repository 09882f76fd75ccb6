// The system modes as commands: SYStem.Mode and its keywords, SYStem.Up / Down / Attach,
// SYStem.RESetTarget, the mode locks, the status-line field and the script functions.
#pragma once

#include <cstdint>

// The mode request of a command; no further arguments are accepted.
int SYS_ModeCommand(int mode);
// Switches to Down from inside the debugger core; 0 while already running.
int SYS_ForceSystemDown(int skipCommit);
void SYS_UpdateModeLocks(int newMode);
int SYS_UnsecureErase();
int SYS_ResetTargetRemote();
// The two characters the status line shows for a mode ("  " for Down).
const char *SYS_ModeStatusCode(int mode);
void EMU_FillExceptionControlBytes(std::uint32_t request);
void EMU_FillModeBackendPayload(std::uint32_t request);

// Needed by cpu: the SYStem.Mode keyword table (keywords Up, NoDebug, Prepare, Go, Attach, StandBy,
// long names in upper case), whose locks the CPU apply sets.
struct CBF_entry;
CBF_entry *SYS_ModeKeywordTable();
