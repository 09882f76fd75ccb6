#include "script/commands.h"

#include <cstring>
#include <string>

#include "cmd/execute.h"
#include "cmd/scan.h"
#include "host/file/path.h"
#include "script/commands/channels.h"
#include "script/commands/flow.h"
#include "script/commands/print.h"
#include "script/commands/wait.h"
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
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *KEL_CommandTable() {
    commandTable[0].next = CBF_TableRef(KEL_PrintCommandTable());
    commandTable[1].next = CBF_TableRef(KEL_FlowCommandTable());
    commandTable[2].next = CBF_TableRef(KEL_ChannelCommandTable());
    commandTable[3].next = CBF_TableRef(KEL_WaitCommandTable());
    return commandTable;
}
