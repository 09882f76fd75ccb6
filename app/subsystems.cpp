// The program's subsystems, in order. The order is the order of the root command table (the
// top-level softkeys follow it) and of the general script-function chain.
#include "app/elfloader.h"
#include "app/gdb.h"
#include "app/runcontrol.h"
#include "app/simulator.h"
#include "app/subsystem.h"
#include "app/symbolformat.h"
#include "app/symbolpaths.h"

#include "backends/simul/simcmds.h"
#include "cmd/cmdline.h"
#include "cmd/editsvc.h"
#include "cmd/par/diagnose.h"
#include "cpu/disassembler.h"
#include "cpu/disengine.h"
#include "cpu/dissettings.h"
#include "cpu/listing.h"
#include "cpu/nios2asm.h"
#include "data/loaddrv.h"
#include "emu/addrtext.h"
#include "emu/argcomplete.h"
#include "emu/break/breakset.h"
#include "emu/break/diverge.h"
#include "emu/break/edit.h"
#include "emu/break/gocmds.h"
#include "emu/break/runctl.h"
#include "emu/config/cpu.h"
#include "emu/config/debugport.h"
#include "emu/config/jtagchain.h"
#include "emu/config/modecmds.h"
#include "emu/config/modules.h"
#include "emu/config/options.h"
#include "emu/config/syscmds.h"
#include "emu/connmode.h"
#include "emu/core/devtable.h"
#include "emu/core/events.h"
#include "emu/core/init.h"
#include "emu/core/notify.h"
#include "emu/core/runstate.h"
#include "emu/debughardware.h"
#include "emu/diagcmds.h"
#include "emu/hbx.h"
#include "emu/hbx/config.h"
#include "emu/hbx/timebase.h"
#include "emu/message.h"
#include "emu/services.h"
#include "emu/sysconfig.h"
#include "emu/target/cores.h"
#include "emu/target/datafuncs.h"
#include "emu/target/map.h"
#include "emu/target/memcache.h"
#include "emu/target/memcachewire.h"
#include "emu/target/memory.h"
#include "emu/target/pipeline.h"
#include "emu/target/regcmds.h"
#include "emu/target/registeraccess.h"
#include "emu/target/status.h"
#include "emu/target/translation.h"
#include "emu/targetmemory.h"
#include "host/display.h"
#include "host/file/prefcmds.h"
#include "host/loophooks.h"
#include "host/version/vercmds.h"
#include "hostcmd/commands.h"
#include "hostcmd/helpdb.h"
#include "hostcmd/history.h"
#include "hostcmd/hostdevice.h"
#include "hostcmd/path.h"
#include "hostcmd/services.h"
#include "hostcmd/store.h"
#include "hostcmd/storecmd.h"
#include "remote/services.h"
#include "script/commands.h"
#include "script/commands/channels.h"
#include "script/commands/debugcmds.h"
#include "script/commands/oncmd.h"
#include "script/commands/wait.h"
#include "script/dialogs/dialogcmds.h"
#include "script/events.h"
#include "script/functions/conventions.h"
#include "script/functions/dbgfuncs.h"
#include "script/functions/osfuncs.h"
#include "script/functions/statefuncs.h"
#include "script/loader.h"
#include "script/services.h"
#include "script/stack.h"
#include "sr/sharedresource.h"
#include "sym/db/symfuncs.h"
#include "sym/load/detect.h"
#include "sym/load/loadformat.h"
#include "win/input/area.h"
#include "win/input/areacmds.h"
#include "win/input/events.h"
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
    engine.waitsForKey = KEL_InkeyWaiting;
    HOST_SetScriptEngine(engine);
}

// A key for INKEY and a line typed into an AREA for ENTER come back as input events.
void StartScriptInput() {
    WinInputServices &services = WIN_InputServices();
    services.scriptKey = KEL_KeyHook;
    services.areaInputDone = [](WinRecord *window, const char *text) {
        if (const int area = AREA_WindowArea(window); area >= 0)
            KEL_AreaInputDone(area, text);
    };
    KEL_SetAreaInputModeHook(AREA_SetInputMode);
}

void WireHostCommands() {
    HostProgramServices program;
    program.quit = COM_Quit;
    program.exitState = COM_GetExitState;
    program.exitCode = COM_GetExitCode;
    program.shutdown = COM_Shutdown;
    program.helpInit = HELP_Load;
    program.autostartLogName = COM_AutostartLogName;
    program.autostartLogOpen = COM_AutostartLogOpen;
    program.autostartLogLine = COM_AutostartLogLine;
    program.recordHistory = HIST_RecordTypedLine;
    program.recordFile = COM_FileHistoryAdd;
    HOST_SetProgramServices(program);
    COM_InstallHostDevice();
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

// The devices' start checks run the debugger core's initialisation, and through its global reset
// the debugger start; a refusal ends the program's start with its message. The groups a back end
// cannot use are locked once an interactive connection is made, not here.
bool StartDevices(char *message, std::size_t size) {
    if (!EMU_ConnectAtStart(message, size))
        return false;
    DEV_BuildPromptTable();
    return DEV_StartDevices(message, size);
}

void WireDebuggerLink() {
    HostDebuggerLink link;
    link.connectAtStart = StartDevices;
    link.refreshState = EMU_RefreshState;
    link.finishRefresh = EMU_FinishRefresh;
    link.waitForEvents = EMU_WaitForEvents;
    link.readScreenInput = EMU_ReadScreenInput;
    link.commandEnd = DEV_TurnEnd;
    link.shutdownDevices = DEV_Shutdown;
    HOST_SetDebuggerLink(link);
    EMU_InstallDebuggerDevice();
}

// The state functions of the run state, at the end of the general chain.
void InstallStateFunctions() {
    PAR_LinkFunctionTable(EMU_StateFunctionTable());
}

// The debugger start runs the per-CPU part of the system reset with the start's reset kind.
void WireCpuSettings() {
    SYS_ConfigSeam().initCpuSettings = SYS_InitCpuSettings;
}

void WireHbxLayer() {
    HBX_RegisterHostDriver(HBX_HostDriver);
    EMU_VersionContext().useMask = [] { return HBX_Config().useMask; };
    // The message layer's view of the link. The HBX channels (core messages, the module-bus
    // controller, the channel-66 exchange) come with the HBX transfer; until then their requests
    // fail with status 255.
    EmuLinkServices link;
    link.linkKind = HBX_LinkKind;
    link.deviceTimeNow = HBX_DeviceTimeNow;
    EMU_RegisterLinkServices(link);
}

// The address texts read the settings where the system configuration, the register layer and the
// auxiliary processor keep them; the entries left null answer with the defaults.
void WireAddressTexts() {
    EmuAddressServices services;
    services.spaceIdSetting = [] { return SYS_ConfigSeam().spaceIdSetting; };
    services.machineIdSetting = [] { return SYS_ConfigSeam().machineIdSetting; };
    services.currentCore = [] {
        const MmuMemorySeam &registers = MMU_TargetMemorySeam();
        EmuCoreClassPairs pairs;
        pairs.valid = registers.registersValid;
        if (pairs.valid) {
            pairs.programAccess = registers.pcAccess;
            pairs.programAttribute = registers.pcAttribute;
            pairs.dataAccess = registers.dataAccess;
            pairs.dataAttribute = registers.dataAttribute;
        }
        return pairs;
    };
    services.apuTranslate = [](ParAddress *address) {
        if (const auto translate = EMU_DebugHardwareSeam().apuTranslate)
            *address = translate(*address);
    };
    services.apuTranslateRange = [](ParAddress *start, ParAddress *end) {
        if (const auto translate = EMU_DebugHardwareSeam().apuTranslate) {
            *start = translate(*start);
            *end = translate(*end);
        }
    };
    EMU_RegisterAddressServices(services);
}

// The seam's reset runs before this one (name order).
void WireCoreSwitch() {
    MMU_TargetMemorySeam().switchToCore = [](int core) { EMU_SwitchToCore(core); };
}

// Chosen menu items and history entries come back as input events.
void StartMenus() {
    MENU_InstallInputServices();
    MENU_SetHistoryExecutor(COM_FileHistoryExecute);
}

void WireSrModuleTables() {
    SrSharedResourceSeam &seam = SR_SharedResourceSeam();
    seam.registerModuleFactoryItems = SYS_ModulesRegisterFactoryItems;
    seam.declareModuleUIDNames = SYS_ModulesDeclareUIDNames;
    SYS_SetApplyLock({SR_LockAcquire, SR_LockRelease});
}

// The memory attribute map and the memory cache answer in the access layer; the simulator's memory
// model follows the map. The breakpoint commit joins the map's commit with the breakpoint library.
void WireMemoryMapAndCache() {
    EmuAccessServices services;
    services.mapAttributes = MAP_AccessAttributes;
    services.cacheLookup = EMU_CacheOfferRead;
    services.cacheInvalidate = EMU_InvalidateTargetCaches;
    EMU_RegisterAccessServices(services);
    MAP_Seam().handToBackEnd = APP_ApplyMemoryMapToSimulator;
    EMU_InstallMemoryCache();
}

int StoreRegisterSection(std::intptr_t) {
    EMU_StoreRegisterSettings(COM_StoreLine);
    return 1;
}

// The STOre sections of the subsystems above the core: the disassembler's and the registers'.
CBF_entry g_storeSections[] = {
    {CBF_TYPEINCLUDE, "", "", "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "R", "REGISTER", "Register", 0, StoreRegisterSection, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The script functions disassemble through the engine; SETUP.DIS and its STOre section join the
// core's tables. The seam's reset runs before this one (name order).
void WireDisassembler() {
    DIS_DisassemblerSeam().disassemble = DIS_DisassembleForScript;
    SETUP_SetSubsystemTable(DIS_SetupCommandTable());
    g_storeSections[0].next = CBF_TableRef(DIS_StoreSectionTable());
    COM_StoreSetSubsystemSections(g_storeSections);
}

} // namespace

void APP_RegisterSubsystems() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    APP_RegisterSubsystem({.name = "general functions", .installFunctions = InstallGeneralFunctions});
    APP_RegisterSubsystem({.name = "script engine",
                           .wire = WireScriptEngine,
                           .init = StartScriptInput,
                           .commandTables = {KEL_CommandTable},
                           .installFunctions = InstallScriptFunctions});
    APP_RegisterSubsystem({.name = "host commands",
                           .wire = WireHostCommands,
                           .init = COM_HostDeviceInit,
                           .commandTables = {COM_CommandTable, COM_HostDeviceTable}});
    APP_RegisterSubsystem({.name = "history lists",
                           .init = HIST_Init,
                           .commandTables = {HIST_CommandTable},
                           .functionTables = {HIST_FunctionTable}});
    // DO and the other searched opens of the script loader go through the search path; the script
    // loader's reset (same floor, name order) runs before this one.
    APP_RegisterSubsystem({.name = "search paths",
                           .wire = [] { KEL_SetSearchedOpen(PATH_OpenSearched); },
                           .commandTables = {PATH_CommandTable},
                           .functionTables = {PATH_FunctionTable},
                           .reset = [] { KEL_SetSearchedOpen(PATH_OpenSearched); },
                           .resetFloor = QVX_RESET_SERVICES});
    // The request of AutoSTOre is written when the program ends.
    APP_RegisterSubsystem(
        {.name = "stored settings",
         .exit = [] { CBF_CallWithErrorTrap([](void *) { COM_StoreAutoWrite(); }, nullptr); },
         .commandTables = {COM_StoreCommandTable}});
    APP_RegisterSubsystem({.name = "expression diagnostics", .commandTables = {PAR_DiagnosticCommandTable}});
    APP_RegisterSubsystem({.name = "preferences", .commandTables = {PREF_CommandTable}});
    APP_RegisterSubsystem({.name = "versions", .commandTables = {VER_CommandTable}});
    APP_RegisterSubsystem({.name = "message areas", .commandTables = {AREA_CommandTable}});
    APP_RegisterSubsystem({.name = "window settings", .commandTables = {SETUP_CommandTable}});
    APP_RegisterSubsystem({.name = "counter profiles", .commandTables = {PROF_CommandTable}});
    APP_RegisterSubsystem({.name = "script events", .commandTables = {KEL_OnCommandTable}});
    APP_RegisterSubsystem({.name = "menus",
                           .init = StartMenus,
                           .commandTables = {MENU_CommandTable},
                           .installFunctions = MENU_InstallFunctionTables});
    APP_RegisterSubsystem({.name = "icon editor", .commandTables = {ICONED_CommandTable}});
    APP_RegisterSubsystem({.name = "script dialogs", .installFunctions = DLG_InstallFunctionTables});
    APP_RegisterSubsystem({.name = "remote control", .wire = WireRemoteControl});
    APP_RegisterSubsystem({.name = "diagnostics", .commandTables = {EMU_DiagCommandTable}});
    APP_RegisterSubsystem({.name = "address texts", .wire = WireAddressTexts});
    // The seam's entries are cleared by its own reset, which runs before this one (name order).
    APP_RegisterSubsystem({.name = "address translation",
                           .wire = MMU_RegisterTranslationSeam,
                           .reset = MMU_RegisterTranslationSeam});
    APP_RegisterSubsystem({.name = "argument completion",
                           .wire = [] { CBF_SetSymbolCompletionHandler(EMU_SymbolCompletionHandler); }});
    // The register block's reads and writes in the debugger core's seams (which the resets empty).
    APP_RegisterSubsystem({.name = "register access", .init = EMU_InstallRegisterAccess});
    // The aligned read in the seam the script functions and the debugger core read memory through.
    APP_RegisterSubsystem({.name = "target memory reads", .init = EMU_InstallMemoryReads});
    // The host's link to the debugger; the debugger core is its device.
    APP_RegisterSubsystem({.name = "debugger link",
                           .wire = WireDebuggerLink,
                           .init = SYS_PrepareModules,
                           .diagHandler = EMU_DiagHandler});
    // ON and GLOBALON take the debugger's event table (the script's own events included).
    APP_RegisterSubsystem({.name = "debugger core",
                           .wire =
                               [] {
                                   KEL_SetOnEventTableSource(EMU_EventTable);
                                   EMU_RegisterCoreStateReset(EMU_ResetCoreStates);
                               },
                           .commandTables = {EMU_ResetCommandTable},
                           .installFunctions = InstallStateFunctions,
                           .diagHandler = EMU_TestModeDiagHandler,
                           .turnHook = DEV_TurnHook});
    APP_RegisterSubsystem({.name = "HBX layer", .wire = WireHbxLayer, .diagHandler = HBX_TimebaseDiagSwitch});
    // The CPU settings' part of the debugger start; the seam's own reset runs before this one.
    APP_RegisterSubsystem({.name = "system CPU settings", .wire = WireCpuSettings, .reset = WireCpuSettings});
    APP_RegisterSubsystem({.name = "target status", .functionTables = {EMU_TargetStatusFunctionTable}});
    // The seam's and the core hooks' entries are cleared by their own resets, which run before this
    // one (name order).
    APP_RegisterSubsystem(
        {.name = "module interfaces", .wire = SYS_InstallModuleRegistry, .reset = SYS_InstallModuleRegistry});
    APP_RegisterSubsystem({.name = "system configuration", .commandTables = {SYS_CommandTable}});
    APP_RegisterSubsystem({.name = "memory functions", .functionTables = {EMU_DataFunctionTable}});
    APP_RegisterSubsystem({.name = "symbol functions", .functionTables = {SYM_ScriptFunctionTable}});
    // The run layer switches cores through the core selection.
    APP_RegisterSubsystem({.name = "cores",
                           .wire = WireCoreSwitch,
                           .commandTables = {EMU_CoreCommandTable},
                           .functionTables = {EMU_CoreFunctionTable},
                           .reset = WireCoreSwitch});
    // The mode requests go through the configuration's apply step from here on; the seams it fills
    // are cleared by their own resets, which run before this one.
    APP_RegisterSubsystem({.name = "system modes",
                           .wire = SYS_InstallModeHandling,
                           .functionTables = {SYS_ModeFunctionTable},
                           .reset = SYS_InstallModeHandling});
    // The system options: their script functions, and the seam values of the run-time access rules.
    APP_RegisterSubsystem({.name = "system options",
                           .wire = SYS_PublishOptionSettings,
                           .functionTables = {SYS_OptionFunctionTable},
                           .reset = SYS_PublishOptionSettings});
    // The modules' factory items and UID names join the component tree's start; the seam's own reset
    // runs before this one (name order).
    APP_RegisterSubsystem(
        {.name = "shared-resource module tables", .wire = WireSrModuleTables, .reset = WireSrModuleTables});
    // The debug port and the JTAG chain: the debug-port module joins the registry at start-up.
    APP_RegisterSubsystem({.name = "debug port and JTAG chain",
                           .init = [] { SYS_CreateDebugPortModule(); },
                           .functionTables = {SYS_JtagFunctionTable}});
    APP_RegisterSubsystem(
        {.name = "simulator models", .wire = SIM_RegisterModelLayer, .commandTables = {SIM_CommandTable}});
    // The built-in simulator behind the simulator transport; the seams it fills are cleared by their
    // own resets, which run before this one (name order).
    APP_RegisterSubsystem(
        {.name = "simulator target", .wire = APP_WireSimulator, .reset = APP_WireSimulator});
    // The GDB remote back end behind the GDB transport; the transport seam is cleared by its own
    // reset, which runs before this one (name order).
    APP_RegisterSubsystem({.name = "gdb back end", .wire = APP_WireGdb, .reset = APP_WireGdb});
    // The seams the cache fills are cleared by their own resets, which run before this one.
    APP_RegisterSubsystem({.name = "memory map and cache",
                           .wire = WireMemoryMapAndCache,
                           .exit = EMU_RefreshThreadStop,
                           .commandTables = {MAP_CommandTable},
                           .turnHook = EMU_CacheTurn,
                           .reset = EMU_InstallMemoryCache});
    // Data.Assemble's rows join the Data group of the data commands.
    APP_RegisterSubsystem({.name = "disassembler and assembler",
                           .wire =
                               [] {
                                   WireDisassembler();
                                   DATA_IncludeInGroup(CBF_TableOf(ASM_DataCommandTable()[0].next));
                                   EDIT_RegisterFileKind(ASM_AssemblerFileKind(), 0);
                               },
                           .commandTables = {LIST_CommandTable},
                           .diagHandler = DIS_PrintCacheStatistics,
                           .reset = WireDisassembler});
    APP_RegisterSubsystem({.name = "register commands",
                           .commandTables = {EMU_RegisterCommandTable},
                           .functionTables = {EMU_RegisterFunctionTable}});
    // Data.LOAD and Data.SAVE with the Binary format; the ELF and the other formats join the registry
    // from their own records.
    APP_RegisterSubsystem({.name = "load and save driver",
                           .wire = DATA_WireLoadDriver,
                           .init = LOAD_RegisterFileTypeTitles,
                           .commandTables = {DATA_LoadCommandTable},
                           .functionTables = {LOAD_FunctionTable},
                           .reset = DATA_WireLoadDriver});
    // The ELF format joins the registry and the driver gets its symbol side; the name sorts the reset
    // behind those of the driver and the loader, which empty what this one fills.
    APP_RegisterSubsystem(
        {.name = "loader wiring of the ELF format", .wire = APP_WireElfLoader, .reset = APP_WireElfLoader});
    // Symbolic address texts for the state line and the List window's labels; the name sorts the
    // reset behind the seams' own.
    APP_RegisterSubsystem({.name = "symbol formatting wiring",
                           .wire = APP_WireSymbolFormatting,
                           .reset = APP_WireSymbolFormatting});
    // The parser's reset removes its symbol lookup; this one runs after it (same floor, name order).
    APP_RegisterSubsystem({.name = "symbol paths",
                           .wire = APP_WireSymbolPaths,
                           .reset = APP_WireSymbolPaths,
                           .resetFloor = QVX_RESET_COMMANDS});
    // Break.Set and the rest of the Break group's rows that create breakpoints.
    APP_RegisterSubsystem({.name = "breakpoint commands", .commandTables = {BREAK_CommandGroupTable}});
    // Breakpoints follow SYStem.CpuBreak and SYStem.CpuSpot; the seam's own reset runs before this
    // one (name order).
    const auto wireBreakAccessRules = [] {
        SYS_ConfigSeam().runtimeAccessChanged = BREAK_ApplyCpuAccessRules;
    };
    APP_RegisterSubsystem(
        {.name = "breakpoint access rules", .wire = wireBreakAccessRules, .reset = wireBreakAccessRules});
    // Go, Step and Mode, and the reached-code record's script function.
    APP_RegisterSubsystem({.name = "run commands",
                           .commandTables = {EMU_RunCommandTable},
                           .functionTables = {EMU_DivergeFunctionTable}});
    APP_RegisterSubsystem({.name = "run control",
                           .wire = APP_WireRunControl,
                           .init = EMU_InitRunControl,
                           .reset = APP_WireRunControl});
}
