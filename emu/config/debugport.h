// The debug port, connector and core selection, the debug-port type table, and the debug-port
// module that binds this instance to its component of the shared tree.
#pragma once

#include "emu/config/modules.h"

#include <cstdint>

struct CBF_entry;
class CSRComponent;

// True when the working type table has a record for the type that is neither disabled nor locked.
bool SYS_IsDebugPortTypeUsable(int type);
// The first type of the working table that is usable (0 when none is).
int SYS_FirstUsableDebugPortType();
// The type a configuration change makes effective: the user's request when usable, else the first
// usable one; the type the box holds when a GUI is connected to the port or the box locked it; a
// type forced on the box above all (in *forced when given). 0: none to choose.
std::uint32_t SYS_ChooseDebugPortType(std::uint32_t *forced = nullptr);
// Stores the MIPI port mode on the bound component, rebuilds the working type table and makes the
// chosen type current.
void SYS_ApplyDebugPortTypeChoice();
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

// The keyword of a debug-port type in the working type table (null when it has none).
const char *SYS_DebugPortTypeKeyword(int type);
// ---- The type tables ----

// Whether the family code (with its sub-code) allows the debug-port type.
bool SYS_FamilyAllowsPortType(std::uint32_t familyCode, std::uint32_t subCode, int type);
// Whether the cable-head id allows the debug-port type.
bool SYS_HeadAllowsPortType(std::uint32_t headId, int type);
// The head id kept of the eight cable-head slots: the first that is not 0, 7, 8, 39 or 255, else
// the last slot's.
std::uint32_t SYS_KeptHeadId(const std::uint32_t heads[8]);
// Rebuilds the working copy of the type table from the static one; componentTypes lists the types
// the debug-port component offers (null: it lists none of its own).
void SYS_BuildDebugPortTypeTable(const std::uint32_t *componentTypes, int componentTypeCount);
// The component type the shared tree uses for a debug-port kind (0: only the box creates one).
std::int32_t SYS_DebugPortComponentType(std::uint32_t kind);
// The bound debug-port component (null when none).
CSRComponent *SYS_DebugPortComponent();
// Replaces the DR << 16 | IR half of the extra-cycles value (high half for the pause cycles);
// false when the value cannot be created.
bool SYS_SetDebugPortAddCycles(bool pause, std::uint32_t half);

// A value of the bound component changed: on the box (committed, event 4) or by a local broadcast.
void SYS_DebugPortValueChanged(std::uint32_t uid, std::uint64_t value, bool committed);

// The chip SYStem.RESet selects: the host configuration's core-use value when it names one (1 to
// 254), 1 for 0, else this instance's number; 0 on the back ends without chips.
std::uint32_t SYS_DefaultChip();
// The settings this module owns back at their SYStem.RESet values.
void SYS_ResetDebugPortSettings();

// The SYStem.CONFIG group (also SYStem.MULTICORE) and its keywords.
CBF_entry *SYS_ConfigTable();
