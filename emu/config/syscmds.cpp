#include "emu/config/syscmds.h"

#include "cmd/cmdtable.h"
#include "emu/config/backendcfg.h"

namespace {

CBF_entry groupTable[] = {
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "SYS", "SYSTEM", "SYStem", CBF_TableRef(groupTable), nullptr, nullptr,
     "@(=):system."},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *SYS_CommandTable() {
    // The module tables are reached through functions, so the includes are filled on first use.
    if (groupTable[0].next == 0) {
        groupTable[0].next = CBF_TableRef(SYS_CpuCommands());
        groupTable[1].next = CBF_TableRef(SYS_ModeCommands());
        groupTable[2].next = CBF_TableRef(SYS_DebugPortCommands());
        groupTable[3].next = CBF_TableRef(SYS_JtagCommands());
        groupTable[4].next = CBF_TableRef(SYS_OptionCommands());
        groupTable[5].next = CBF_TableRef(SYS_BackendConfigCommands());
    }
    return commandTable;
}
