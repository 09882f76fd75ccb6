// The system options (SYStem.Option, MemAccess, CpuBreak, CpuSpot), the settings reset and the
// timing settings (polling, pause, lock, break time-out, port, time scale, virtual timing).
#pragma once

// The reset sequence; SYStem.RESet uses flags 8.
void SYS_ResetSettings(int flags);
void SYS_SetDefaultSettings(int flags);
// The temporary polling switch-off of the trace hardware.
void SYS_PollingOff();
void SYS_PollingRestore();
void SYS_ShutdownConnection(int client);

// Needed by cpu: the SYStem.Option keyword table (EXCADDR, FEXCADDR, MULDIV, MMUSPACES, IVRCODE
// and the hidden Endianess "E") and the MemAccess keyword table (Enable "E"), whose flags the CPU
// apply sets.
struct CBF_entry;
CBF_entry *SYS_OptionKeywordTable();
CBF_entry *SYS_MemAccessKeywordTable();
// Needed by cpu: SYS_ResetCoreCounts of the settings reset (core number, assigned-core count,
// assignable limit, multicore flag).
void SYS_ResetCoreCounts();
