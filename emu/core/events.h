// The script events of the debugger (ON and GLOBALON keywords SYSUP ... POWERDOWN) and the
// routines that fire them to the script engine and the subscribed remote clients.
#pragma once

struct CBF_entry;

void EMU_FireEvent(const char *eventName);
// True when a script action ran for the name.
bool EMU_FireEventHandled(const char *eventName);
void EMU_FireAnalyzerBreak();
void EMU_FireAnalyzerTrigger();
void EMU_FireNuvetteBreak();
void EMU_FireNuvetteTrigger();
void EMU_FireOnchipTraceBreak();
void EMU_FireOnchipTraceTrigger();
void EMU_FireGo();
void EMU_FirePowerDown();
void EMU_FirePowerUp();
void EMU_FireReset();
void EMU_FireSysDown();
void EMU_FireSysUp();
void EMU_FireCoreSwitch();
void EMU_FireTrigger();
bool EMU_IsPowerDownRegistered();
// After an accepted stop at pc: "PBREAKAT 0x..." when defined, else "PBREAK".
void EMU_FireStopEvent(unsigned long long pc);
