#include "cmd/device.h"

#include "cmd/execute.h"
#include "cmd/par/diagnose.h"
#include "host/file/prefcmds.h"
#include "host/version/vercmds.h"
#include "hostcmd/commands.h"
#include "script/commands.h"
#include "script/commands/oncmd.h"
#include "win/input/areacmds.h"
#include "win/input/profile.h"
#include "win/input/settings.h"
#include "win/menu/iconedit.h"
#include "win/menu/slots.h"

namespace {

#define CBF_INCLUDE_RECORD                                                                                   \
    { CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr }

// The includes are filled at run time, so that the table does not depend on the order in which
// static tables of different files are initialised.
CBF_entry rootTable[] = {
    CBF_INCLUDE_RECORD, // device qualifiers
    CBF_INCLUDE_RECORD, // script commands
    CBF_INCLUDE_RECORD, // general host commands
    CBF_INCLUDE_RECORD, // diagnostic options
    CBF_INCLUDE_RECORD, // preferences
    CBF_INCLUDE_RECORD, // versions
    CBF_INCLUDE_RECORD, // AREA message windows
    CBF_INCLUDE_RECORD, // SETUP settings of the window system
    CBF_INCLUDE_RECORD, // IFCONFIG counter profiles
    CBF_INCLUDE_RECORD, // ON and GLOBALON with the user commands of their events
    CBF_INCLUDE_RECORD, // MENU commands
    CBF_INCLUDE_RECORD, // BITMAPEDIT icon editor
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

DeviceDescriptor hostDevice{"::", "", "   ::    ", rootTable, false};
DeviceDescriptor debuggerDevice{"B::", "B", "    B    ", rootTable, false};
DeviceDescriptor *deviceTable[] = {&hostDevice, &debuggerDevice, nullptr};

CBF_entry qualifierTable[] = {
    {CBF_TYPEQUALIFIER, "", "", "   ::    ", reinterpret_cast<std::intptr_t>(&hostDevice),
     CBF_SelectDeviceCommand, nullptr, nullptr},
    {CBF_TYPEQUALIFIER, "B", "B", "    B    ", reinterpret_cast<std::intptr_t>(&debuggerDevice),
     CBF_SelectDeviceCommand, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void LinkRoot() {
    rootTable[0].next = CBF_TableRef(qualifierTable);
    rootTable[1].next = CBF_TableRef(KEL_CommandTable());
    rootTable[2].next = CBF_TableRef(COM_CommandTable());
    rootTable[3].next = CBF_TableRef(PAR_DiagnosticCommandTable());
    rootTable[4].next = CBF_TableRef(PREF_CommandTable());
    rootTable[5].next = CBF_TableRef(VER_CommandTable());
    rootTable[6].next = CBF_TableRef(AREA_CommandTable());
    rootTable[7].next = CBF_TableRef(SETUP_CommandTable());
    rootTable[8].next = CBF_TableRef(PROF_CommandTable());
    rootTable[9].next = CBF_TableRef(KEL_OnCommandTable());
    rootTable[10].next = CBF_TableRef(MENU_CommandTable());
    rootTable[11].next = CBF_TableRef(ICONED_CommandTable());
}

struct RootLinker {
    RootLinker() { LinkRoot(); }
} rootLinker;

} // namespace

DeviceDescriptor **CBF_DeviceTable() {
    return deviceTable;
}
DeviceDescriptor *CBF_HostDevice() {
    return &hostDevice;
}
DeviceDescriptor *CBF_DebuggerDevice() {
    return &debuggerDevice;
}
CBF_entry *CBF_DeviceQualifierTable() {
    return qualifierTable;
}
CBF_entry *CBF_RootCommandTable() {
    LinkRoot();
    return rootTable;
}
