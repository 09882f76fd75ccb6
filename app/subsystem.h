// The subsystem record: what a subsystem hands the program so that the layers below it can reach
// it without knowing it. The composition root (app/subsystems.cpp) holds the program's ordered
// list; a new subsystem is one more record there.
#pragma once

#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/par/functable.h"
#include "host/zrtl/resetreg.h"
#include "win/diag.h"

struct AppSubsystem {
    const char *name = "";
    // Other wiring, made once when the record is registered: the services the host calls through
    // host/loophooks.h, input services, executors.
    void (*wire)() = nullptr;
    // When the system starts (after the command framework is up, before the target connects),
    // and at program exit.
    void (*init)() = nullptr;
    void (*exit)() = nullptr;
    // Tables entered in the root command table, in this order, behind those of earlier records.
    std::vector<CBF_entry *(*)()> commandTables = {};
    // Script-function tables linked at the end of the general chain, in this order; then the
    // installer, for tables that go elsewhere in the chain.
    std::vector<KelFunctionRecord *(*)()> functionTables = {};
    void (*installFunctions)() = nullptr;
    // Called at system up, down and initialisation (SYS_MODULE_*).
    void (*featureModule)(int call) = nullptr;
    HostDiagHandlerFn diagHandler = nullptr;
    // Work of every main-loop turn.
    void (*turnHook)() = nullptr;
    // Back to the start-up state (QVX_ResetAll); modules of the landed core register their own.
    void (*reset)() = nullptr;
    int resetFloor = QVX_RESET_SUBSYSTEM;
};

// Registers one record (a second record of the same name is ignored).
void APP_RegisterSubsystem(const AppSubsystem &subsystem);
// Registers the program's list, once; the program's start and the shared test fixture call it.
void APP_RegisterSubsystems();
// The records registered so far, in order.
const std::vector<AppSubsystem> &APP_Subsystems();
