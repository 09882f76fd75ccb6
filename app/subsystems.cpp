// The program's subsystems, in order. The order is the order of the root command table (the
// top-level softkeys follow it) and of the general script-function chain.
#include "app/subsystem.h"

#include "cmd/par/diagnose.h"
#include "emu/services.h"
#include "host/display.h"
#include "host/file/prefcmds.h"
#include "host/loophooks.h"
#include "host/version/vercmds.h"
#include "hostcmd/commands.h"
#include "hostcmd/history.h"
#include "hostcmd/services.h"
#include "remote/services.h"
#include "script/commands.h"
#include "script/commands/channels.h"
#include "script/commands/debugcmds.h"
#include "script/commands/oncmd.h"
#include "script/dialogs/dialogcmds.h"
#include "script/events.h"
#include "script/functions/conventions.h"
#include "script/functions/dbgfuncs.h"
#include "script/functions/osfuncs.h"
#include "script/functions/statefuncs.h"
#include "script/services.h"
#include "script/stack.h"
#include "win/input/areacmds.h"
#include "win/input/profile.h"
#include "win/input/settings.h"
#include "win/menu/display.h"
#include "win/menu/iconedit.h"
#include "win/menu/slots.h"
#include "win/remotequeue.h"
#include "win/winfuncs.h"

namespace {

// The head of the general function chain: the host's own functions, then the window system's,
// the AREA and the remote-control functions. The script-function families place themselves
// relative to it, so it is installed first.
void InstallGeneralFunctions() {
    PAR_SetGeneralFunctionTable(VER_FunctionTable());
    PAR_LinkFunctionTable(WIN_FunctionTable());
    PAR_LinkFunctionTable(AREA_FunctionTable());
    PAR_LinkFunctionTable(RCL_FunctionTable());
}

void InstallScriptFunctions() {
    FCT_InstallFunctionTables();         // the families: STRing.* ...
    FCT_InstallDebuggerFunctionTables(); // debugger state, searched before the host's own
    FCT_InstallNumberAndStateTables();   // FORMAT.*, math.*, EVAL.* ...
    KEL_InstallOutputFunctionTables();   // FILE.EOF, TIMEOUT ...
    KEL_InstallDebugFunctionTable();     // __FILE__, __LINE__, KELPHORN.CALLER.* ...
    FCT_InstallOsFunctionTables();       // OS, file, tokenizer and directory functions
}

void WireScriptEngine() {
    HostScriptEngine engine;
    engine.isRunning = KEL_IsRunning;
    engine.turnBookkeeping = KEL_TurnBookkeeping;
    engine.step = KEL_Step;
    engine.signalIdleEvents = KEL_SignalIdleEvents;
    engine.stop = KEL_StopScript;
    engine.timeDeadline = KEL_GetTimeDeadline;
    engine.runPrivateBlock = KEL_RunPrivateBlock;
    engine.handleError = KEL_HandleError;
    HOST_SetScriptEngine(engine);
}

void WireHostCommands() {
    HostProgramServices program;
    program.quit = COM_Quit;
    program.exitState = COM_GetExitState;
    program.exitCode = COM_GetExitCode;
    program.shutdown = COM_Shutdown;
    program.helpInit = HELP_Init;
    program.autostartLogName = COM_AutostartLogName;
    program.autostartLogOpen = COM_AutostartLogOpen;
    program.autostartLogLine = COM_AutostartLogLine;
    program.recordHistory = HIST_AddEntry;
    HOST_SetProgramServices(program);
}

void WireRemoteControl() {
    HostRequestServer server;
    server.pending = RCL_Pending;
    server.currentClient = RCL_CurrentClient;
    server.fetchRequests = RCL_FetchRequests;
    server.serveRequests = RCL_ServeRequests;
    server.serveReplies = RCL_ServeReplies;
    server.turnPrepare = RCL_TurnPrepare;
    server.turnFinish = RCL_TurnFinish;
    server.notifyStateSubscribers = ICOM_NotifyStateSubscribers;
    HOST_SetRequestServer(server);
}

void WireDebuggerLink() {
    HostDebuggerLink link;
    link.connectAtStart = EMU_ConnectAtStart;
    link.refreshState = EMU_RefreshState;
    link.finishRefresh = EMU_FinishRefresh;
    link.waitForEvents = EMU_WaitForEvents;
    link.readScreenInput = EMU_ReadScreenInput;
    HOST_SetDebuggerLink(link);
}

// Chosen menu items and history entries come back as input events.
void StartMenus() {
    MENU_InstallInputServices();
    MENU_SetHistoryExecutor(HIST_ExecuteEntry);
}

} // namespace

void APP_RegisterSubsystems() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    AppSubsystem general;
    general.name = "general functions";
    general.installFunctions = InstallGeneralFunctions;
    APP_RegisterSubsystem(general);

    AppSubsystem script;
    script.name = "script engine";
    script.wire = WireScriptEngine;
    script.commandTables = {KEL_CommandTable};
    script.installFunctions = InstallScriptFunctions;
    APP_RegisterSubsystem(script);

    AppSubsystem hostCommands;
    hostCommands.name = "host commands";
    hostCommands.wire = WireHostCommands;
    hostCommands.commandTables = {COM_CommandTable};
    APP_RegisterSubsystem(hostCommands);

    AppSubsystem diagnostics;
    diagnostics.name = "expression diagnostics";
    diagnostics.commandTables = {PAR_DiagnosticCommandTable};
    APP_RegisterSubsystem(diagnostics);

    AppSubsystem preferences;
    preferences.name = "preferences";
    preferences.commandTables = {PREF_CommandTable};
    APP_RegisterSubsystem(preferences);

    AppSubsystem versions;
    versions.name = "versions";
    versions.commandTables = {VER_CommandTable};
    APP_RegisterSubsystem(versions);

    AppSubsystem areas;
    areas.name = "message areas";
    areas.commandTables = {AREA_CommandTable};
    APP_RegisterSubsystem(areas);

    AppSubsystem settings;
    settings.name = "window settings";
    settings.commandTables = {SETUP_CommandTable};
    APP_RegisterSubsystem(settings);

    AppSubsystem profiles;
    profiles.name = "counter profiles";
    profiles.commandTables = {PROF_CommandTable};
    APP_RegisterSubsystem(profiles);

    AppSubsystem events;
    events.name = "script events";
    events.commandTables = {KEL_OnCommandTable};
    APP_RegisterSubsystem(events);

    AppSubsystem menus;
    menus.name = "menus";
    menus.init = StartMenus;
    menus.commandTables = {MENU_CommandTable};
    menus.installFunctions = MENU_InstallFunctionTables;
    APP_RegisterSubsystem(menus);

    AppSubsystem iconEditor;
    iconEditor.name = "icon editor";
    iconEditor.commandTables = {ICONED_CommandTable};
    APP_RegisterSubsystem(iconEditor);

    AppSubsystem dialogs;
    dialogs.name = "script dialogs";
    dialogs.installFunctions = DLG_InstallFunctionTables;
    APP_RegisterSubsystem(dialogs);

    AppSubsystem remote;
    remote.name = "remote control";
    remote.wire = WireRemoteControl;
    APP_RegisterSubsystem(remote);

    // The stand-in of the debugger core until its libraries replace it.
    AppSubsystem debugger;
    debugger.name = "debugger link";
    debugger.wire = WireDebuggerLink;
    debugger.init = SYS_PrepareModules;
    debugger.diagHandler = EMU_DiagHandler;
    APP_RegisterSubsystem(debugger);
}
