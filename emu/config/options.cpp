#include "emu/config/options.h"

void SYS_ResetSettings(int) {}
void SYS_SetDefaultSettings(int) {}
void SYS_PollingOff() {}
void SYS_PollingRestore() {}
void SYS_ShutdownConnection(int) {}
