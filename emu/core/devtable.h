// The services that walk the device table: the start-up check, the default device, the prompt
// table, the per-turn, turn-end and shutdown handlers and the locking of unusable groups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct CBF_entry;
struct DeviceDescriptor;

void DEV_BuildPromptTable();
bool DEV_StartDevices(char *message, std::size_t size);
bool DEV_CheckDebugger(char *message, std::size_t size);
DeviceDescriptor *DEV_FindDefaultDevice();
void DEV_LockUnavailableGroups();
void DEV_TurnHook();
void DEV_TurnEnd(int n);
void DEV_Shutdown();

// One entry of the prompt table: word 0 the kind (3, or 131 for a device that is never the
// default), words 1 and 2 the further prompt texts and word 3 the softkey text (a duplicate's
// number applied), word 5 the root command table, word 7 the help prefix; words 4 and 6 are 0.
using DevPromptEntry = std::array<std::intptr_t, 8>;
const std::vector<DevPromptEntry> &DEV_PromptTable();

// The device table the services walk (null-terminated); null: the command framework's.
void DEV_SetDeviceTable(DeviceDescriptor **table);
