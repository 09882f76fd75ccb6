#include "emu/core/events.h"

// Placeholders until the debugger's events are built.
void EMU_FireEvent(const char *eventName) {
    EMU_FireEventHandled(eventName);
}
bool EMU_FireEventHandled(const char *) {
    return false;
}
void EMU_FireAnalyzerBreak() {}
void EMU_FireAnalyzerTrigger() {}
void EMU_FireNuvetteBreak() {}
void EMU_FireNuvetteTrigger() {}
void EMU_FireOnchipTraceBreak() {}
void EMU_FireOnchipTraceTrigger() {}
void EMU_FireGo() {}
void EMU_FirePowerDown() {}
void EMU_FirePowerUp() {}
void EMU_FireReset() {}
void EMU_FireSysDown() {}
void EMU_FireSysUp() {}
void EMU_FireCoreSwitch() {}
void EMU_FireTrigger() {}
bool EMU_IsPowerDownRegistered() {
    return false;
}
void EMU_FireStopEvent(unsigned long long) {}
