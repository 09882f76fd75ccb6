// The services that walk the device table: the start-up check, the default device, the prompt
// table, the per-turn, turn-end and shutdown handlers and the locking of unusable groups.
#pragma once

#include <cstddef>

void DEV_BuildPromptTable();
bool DEV_StartDevices(char *message, std::size_t size);
bool DEV_CheckDebugger(char *message, std::size_t size);
struct DeviceDescriptor;
DeviceDescriptor *DEV_FindDefaultDevice();
void DEV_LockUnavailableGroups();
void DEV_TurnHook();
void DEV_TurnEnd(int n);
void DEV_Shutdown();
