#include "script/commands.h"

#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "host/file/path.h"
#include "script/commands/channels.h"
#include "script/commands/debugcmds.h"
#include "script/commands/flow.h"
#include "script/commands/pbreakcmds.h"
#include "script/commands/print.h"
#include "script/commands/wait.h"
#include "script/dialogs/dialogcmds.h"
#include "script/loader.h"
#include "script/services.h"
#include "win/message.h"

namespace {

// Linked at run time: output first (PRINT is among the first softkeys), the statements of the
// script language (DO, ENDDO, IF, ...), file channels, waiting and user interaction.
CBF_entry commandTable[] = {
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}, // PBREAK
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}, // PSTEP, PLIST ...
    {CBF_TYPEINCLUDE, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr}, // DIALOG
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *KEL_CommandTable() {
    commandTable[0].next = CBF_TableRef(KEL_PrintCommandTable());
    commandTable[1].next = CBF_TableRef(KEL_FlowCommandTable());
    commandTable[2].next = CBF_TableRef(KEL_ChannelCommandTable());
    commandTable[3].next = CBF_TableRef(KEL_WaitCommandTable());
    commandTable[4].next = CBF_TableRef(KEL_PbreakCommandTable());
    commandTable[5].next = CBF_TableRef(KEL_DebugCommandTable());
    commandTable[6].next = CBF_TableRef(DLG_CommandTable());
    return commandTable;
}
