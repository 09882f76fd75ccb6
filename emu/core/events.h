// The script events of the debugger: the event table of ON and GLOBALON (SYSUP ... POWERDOWN, then
// the script engine's own), the TRIGGER and PBREAKAT keywords, and the routines that fire an event
// to the script actions, the subscribed remote clients and the TCF agent's hook.
#pragma once

#include <cstdint>

struct CBF_entry;

// The event keywords of ON and GLOBALON; the script's general events are included as "other".
CBF_entry *EMU_EventTable();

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
// After an accepted stop at pc: "PBREAKAT 0x..." when defined, else (or when no action ran for it)
// "PBREAK".
void EMU_FireStopEvent(unsigned long long pc);

// The trigger bus of the debug box as the events read it: the sticky triggered flag, read and
// cleared in one (null: no trigger bus, nothing ever triggered).
struct EmuTriggerBusSeam {
    bool (*takeTriggered)() = nullptr;
};
EmuTriggerBusSeam &EMU_TriggerBusSeam();
// Once per main-loop turn (the state poll's power and event handling): fires TRIGGER when the bus
// triggered since the last look; only while a TRIGGER event is registered.
void EMU_PollTriggerEvent();
