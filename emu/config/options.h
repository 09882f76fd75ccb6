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
