// The debug port, connector and core selection, the debug-port type table, and the debug-port
// module that binds this instance to its component of the shared tree.
#pragma once

#include "emu/config/modules.h"

#include <cstdint>

// True when the working type table has a record for the type that is neither disabled nor locked.
bool SYS_IsDebugPortTypeUsable(int type);
void SYS_BuildDebugPortList();
void SYS_SetRuntimeLocks();
void SYS_SetKeywordVisibility();
void SYS_PublishCoreNames();
bool SYS_IsFamilyC150();

// Registered as "DebugPort" (id 0); its apply serves the request bytes in this order.
class CModuleInterfaceDebugPort : public CModuleInterface {
public:
    CModuleInterfaceDebugPort() : CModuleInterface(0, "DebugPort") {}
    int Apply() override;
    int OnTargetSystemBinding(bool attached, std::uint32_t changeFlags, std::uint32_t extra) override;

    std::uint8_t rebind = 0;
    std::uint8_t rebuildTypes = 0;
    std::uint8_t applyType = 0;
    std::uint8_t commit = 0;
};

CModuleInterfaceDebugPort *SYS_CreateDebugPortModule();
int SYS_BindDebugPortComponent(bool attach, bool keepExisting, std::uint32_t changeFlags,
                               std::uint32_t extra);
bool SYS_IsDebugPortTypeLocked();
int SYS_SendCjtagSettings();
void SYS_UpdateDebugPortKindCommands();

// Needed by mode: the keyword of a debug-port type in the working type table (null when it has
// none).
const char *SYS_DebugPortTypeKeyword(int type);
