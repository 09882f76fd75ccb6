// The system modes as commands: SYStem.Mode and its keywords, SYStem.Up / Down / Attach,
// SYStem.RESetTarget, SYStem.state, the mode locks, the status-line field and the script
// functions.
#pragma once

#include <cstdint>

struct CBF_entry;
struct KelFunctionRecord;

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
// Writes the back-end texts of a mode request into its payload (room bytes); the request length,
// 0 on back ends that take none.
int EMU_FillModeBackendPayload(std::uint32_t request, std::uint8_t *payload, int room);

// The SYStem.Mode keywords (the optional-keyword record first); their values are the modes.
CBF_entry *SYS_ModeKeywordTable();
// The mode field of the status line: event 1 shows the "System" menu, event 4 the settings window.
void SYS_ModeStatusMenu(int eventKind);
// Tag of the system settings window.
inline constexpr std::uint32_t SYS_STATE_WINDOW_TAG = 0x53595344;
// SYStem.Mode(), SYStem.Up(), SYStem.Up.isLOCKED().
KelFunctionRecord *SYS_ModeFunctionTable();
// Puts the mode handling into the debugger core's seams (the apply step, the system-down path,
// the commit, the locks after each switch and the status-line field).
void SYS_InstallModeHandling();
