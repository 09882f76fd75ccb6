#include "app/subsystem.h"

#include <cstring>

#include "cmd/device.h"
#include "cmd/init.h"
#include "emu/services.h"
#include "host/loophooks.h"
#include "hostcmd/services.h"

namespace {

std::vector<AppSubsystem> &Records() {
    static std::vector<AppSubsystem> records;
    return records;
}

// Feature modules, diagnostic switches and exit clean-ups are lists the system's start fills (the
// resets empty them), so they are entered at every start rather than once.
void StartSubsystems() {
    const std::vector<AppSubsystem> &records = Records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const AppSubsystem &record = records[i];
        if (record.featureModule)
            SYS_RegisterModule(record.name, record.featureModule);
        if (record.diagHandler)
            HOST_RegisterDiagHandler(record.diagHandler);
        if (record.exit)
            COM_RegisterExitCleanup(record.name, record.exit);
        if (record.init)
            record.init();
    }
}

} // namespace

void APP_RegisterSubsystem(const AppSubsystem &subsystem) {
    for (const AppSubsystem &record : Records())
        if (std::strcmp(record.name, subsystem.name) == 0)
            return;
    // A copy: wiring may register further records and move the list.
    const AppSubsystem record = subsystem;
    Records().push_back(record);
    if (record.wire)
        record.wire();
    for (CBF_entry *(*table)() : record.commandTables)
        CBF_RegisterRootTable(table());
    if (!record.functionTables.empty() || record.installFunctions) {
        const std::vector<KelFunctionRecord *(*)()> tables = record.functionTables;
        void (*install)() = record.installFunctions;
        CBF_RegisterFunctionTables(record.name, [tables, install] {
            for (KelFunctionRecord *(*table)() : tables)
                PAR_LinkFunctionTable(table());
            if (install)
                install();
        });
    }
    if (record.turnHook)
        HOST_RegisterTurnHook(record.name, record.turnHook);
    if (record.reset)
        QVX_RegisterReset(record.name, record.reset, record.resetFloor);
    HOST_RegisterStartHook("subsystems", StartSubsystems);
}

const std::vector<AppSubsystem> &APP_Subsystems() {
    return Records();
}
