#include "emu/core/devtable.h"

#include "cmd/device.h"

// Placeholders until the device table services are built.
void DEV_BuildPromptTable() {}
bool DEV_StartDevices(char *, std::size_t) {
    return true;
}
bool DEV_CheckDebugger(char *, std::size_t) {
    return true;
}
DeviceDescriptor *DEV_FindDefaultDevice() {
    return CBF_DeviceTable()[0];
}
void DEV_LockUnavailableGroups() {}
void DEV_TurnHook() {}
void DEV_TurnEnd(int) {}
void DEV_Shutdown() {}
