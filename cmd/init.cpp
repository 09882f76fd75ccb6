#include "cmd/init.h"

#include <string>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/garbage.h"
#include "cmd/par/functable.h"
#include "host/messages.h"
#include "host/version/vercmds.h"
#include "hostcmd/history.h"
#include "script/commands/channels.h"
#include "script/commands/debugcmds.h"
#include "script/dialogs/dialogcmds.h"
#include "script/functions/conventions.h"
#include "script/functions/dbgfuncs.h"
#include "script/functions/osfuncs.h"
#include "script/functions/statefuncs.h"
#include "win/input/areacmds.h"
#include "win/menu/display.h"
#include "win/menu/slots.h"
#include "win/message.h"
#include "win/remotequeue.h"
#include "win/winfuncs.h"

void CBF_Init() {
    // The general script functions: every command context finds them after its own table.
    PAR_SetGeneralFunctionTable(VER_FunctionTable());
    // The window functions follow in the chain.
    KelFunctionRecord *end = VER_FunctionTable();
    while (end->name[0] || end->flags)
        ++end;
    end->next = WIN_FunctionTable();
    // The AREA functions follow the window functions.
    for (end = WIN_FunctionTable(); end->name[0] || end->flags; ++end) {
    }
    if (end->next != AREA_FunctionTable()) {
        KelFunctionRecord *areaEnd = AREA_FunctionTable();
        while (areaEnd->name[0] || areaEnd->flags)
            ++areaEnd;
        areaEnd->next = end->next;
        end->next = AREA_FunctionTable();
    }
    // The remote-control functions (RCL.TCP.*) follow at the end of the chain.
    for (KelFunctionRecord *row = PAR_GeneralFunctionTable(); row && row != RCL_FunctionTable();) {
        if (row->name[0] || row->flags) {
            ++row;
        } else if (row->next) {
            row = row->next;
        } else {
            row->next = RCL_FunctionTable();
            break;
        }
    }
    // The script-function families (STRing.* ...) follow, and extensions link their tables behind
    // the configuration table.
    FCT_InstallFunctionTables();
    // The debugger-state functions, in the configuration table searched before the host's own.
    FCT_InstallDebuggerFunctionTables();
    // The number and interpreter-state functions (FORMAT.*, math.*, EVAL.* ...).
    FCT_InstallNumberAndStateTables();
    // The channel and wait functions of the script commands (FILE.EOF, TIMEOUT ...).
    KEL_InstallOutputFunctionTables();
    KEL_InstallDebugFunctionTable(); // __FILE__, __LINE__, KELPHORN.CALLER.*, KELPHORN.StackDepth
    // The OS, file, tokenizer and directory functions.
    FCT_InstallOsFunctionTables();
    MENU_InstallFunctionTables(); // MENU.EXIST, CPU.MENUFILE
    DLG_InstallFunctionTables();  // DIALOG.BOOLEAN, DIALOG.STRing ...
    CBF_SetRadixSetting(0x10);
    CBF_SetHelpContext(nullptr);
    CBF_EditText().clear();
    CBF_SetMessageMode(0);
    CBF_CreateGarbageLists();
    // Chosen menu items and history entries come back as input events.
    MENU_InstallInputServices();
    MENU_SetHistoryExecutor(HIST_ExecuteEntry);

    CBF_ResetParseStack();
    DeviceDescriptor *device = CBF_DebuggerDevice();
    CBF_SetMainLineDevice(device);
    CBF_SelectCommandLine(device);
    CBF_EditCursor() =
        static_cast<int>(std::char_traits<char>::length(device->prompt) + CBF_EditText().size());

    CBF_SetLineSource(CBF_SOURCE_MAINLINE);
    CBF_SetMessageMode(1);

    // A first quiet typing pass, so that the softkeys show the top-level commands.
    CBF_ResetParseStack();
    CBF_SetMessageMode(3);
    CBF_RunEditLine();
    CBF_SetMessageMode(1);

    WIN_ShowMessageLine(HOST_ShowBanner, WIN_MSG_BANNER, "@(=)_logo");
}

void CBF_Exit() {
    CBF_DeleteAllGarbageLists();
}

void CBF_InitEntry(CBF_entry *entry, std::uint32_t type, const char *name, const char *longname,
                   const char *label, std::intptr_t next, CbfHandler handler, const char *help) {
    if (entry == nullptr) {
        return;
    }
    entry->type = type;
    entry->name = name;
    entry->longname = longname;
    entry->softkey = label != nullptr ? label : "";
    entry->next = next;
    entry->handler = handler;
    entry->member = nullptr;
    entry->helpandfilter = help;
}

HostBufferRef HOST_MakeBufferRef(void *pointer, std::size_t size) {
    return HostBufferRef{pointer, size};
}

void CBF_ParseBeginHook() {}
void CBF_ParseEndHook() {}
