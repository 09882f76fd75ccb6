#include "emu/config/backendcfg.h"

#include <cstring>
#include <string>

#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/config/apply.h"
#include "emu/config/cpu.h"
#include "emu/config/sysstate.h"
#include "emu/core/poll.h"
#include "emu/message.h"
#include "emu/transport.h"
#include "host/zrtl/resetreg.h"

namespace {

struct BackendConfigState {
    SysGdbConfig gdb;
    TcfOptionFlags tcf;
};
BackendConfigState g_cfg;

enum GdbOption : int {
    GDB_OPT_SERVER,
    GDB_OPT_NONSTOP,
    GDB_OPT_EXTENDED,
    GDB_OPT_BREAKSOFT,
    GDB_OPT_POLLING,
    GDB_OPT_INFERIOR,
    GDB_OPT_MONITOR
};

constexpr int kGdbSubCommands = 34;
constexpr int kGdbOwnSubCode = 248;
constexpr int kMonitorCommand = 19;

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

bool Finished() {
    return CBF_EndOfArguments() && Executing();
}

int CmdGdbKeyword(std::intptr_t option);
int CmdTcfKeyword(std::intptr_t option);

CBF_entry gdbKeywords[] = {
    {CBF_TYPECOMMAND, "GDBSERVER", "GDBSERVER", "GDBSERVER", GDB_OPT_SERVER, CmdGdbKeyword, nullptr,
     "@(+)SYS_GDB_GDBSERVER;mongdb*"},
    {CBF_TYPECOMMAND, "NONSTOP", "NONSTOP", "NONSTOP", GDB_OPT_NONSTOP, CmdGdbKeyword, nullptr,
     "@(+)SYS_GDB_NONSTOP;mongdb*"},
    {CBF_TYPECOMMAND, "EXTENDED", "EXTENDED", "EXTENDED", GDB_OPT_EXTENDED, CmdGdbKeyword, nullptr,
     "@(+)SYS_GDB_EXTENDED;mongdb*"},
    {CBF_TYPECOMMAND, "BREAKSOFT", "BREAKSOFT", "BREAKSOFT", GDB_OPT_BREAKSOFT, CmdGdbKeyword, nullptr,
     "@(+)SYS_GDB_BREAKSOFT;mongdb*"},
    {CBF_TYPECOMMAND, "INFERIORID", "INFERIORID", "INFERIORID", GDB_OPT_INFERIOR, CmdGdbKeyword, nullptr,
     "@(+)SYS_GDB_INFERIORID;mongdb*"},
    {CBF_TYPECOMMAND, "MONITOR", "MONITOR", "MONITOR", GDB_OPT_MONITOR, CmdGdbKeyword, nullptr,
     "@(+)SYS_GDB_MONITOR;mongdb*"},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "POLLING", "POLLING", "", GDB_OPT_POLLING, CmdGdbKeyword, nullptr,
     nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry tcfKeywords[] = {
    {CBF_TYPECOMMAND, "TASKCONTEXT", "TASKCONTEXT", "TASKCONTEXT", 0, CmdTcfKeyword, nullptr,
     "@(=)emu:sys.tcf.taskcontext"},
    {CBF_TYPECOMMAND, "EXTENDED", "EXTENDED", "EXTENDED", 2, CmdTcfKeyword, nullptr,
     "@(=)emu:sys.tcf.taskcontext"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int CmdGroup(std::intptr_t table) {
    if (CBF_GetDelimiter() == CBF_DELIM_DOT)
        return CBF_ExecuteKeyword(CBF_TableOf(table));
    CBF_ExecuteOptionalKeyword(CBF_TableOf(table));
    return 1;
}

CBF_entry rows[] = {
    {CBF_TYPEPRECOMMAND | CBF_FLAGDISABLED, "GDB", "GDBCONFIG", "GDBconfig", CBF_TableRef(gdbKeywords),
     CmdGroup, nullptr, "@(=)SYS_GDB;mongdb*"},
    {CBF_TYPEPRECOMMAND, "TCF", "TCFCONFIG", "TCFconfig", CBF_TableRef(tcfKeywords), CmdGroup, nullptr,
     "@(=)emu:sys.tcf"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

const CBF_entry *KeywordEntry(int option) {
    for (const CBF_entry *e = gdbKeywords; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (static_cast<int>(e->next) == option)
            return e;
    return gdbKeywords;
}

bool *FlagOf(int option) {
    SysGdbConfig &c = g_cfg.gdb;
    switch (option) {
    case GDB_OPT_NONSTOP:
        return &c.nonStop;
    case GDB_OPT_EXTENDED:
        return &c.extended;
    case GDB_OPT_BREAKSOFT:
        return &c.breakSoft;
    default:
        return &c.polling;
    }
}

int OptionValue(int option) {
    if (option == GDB_OPT_SERVER)
        return g_cfg.gdb.server;
    if (option == GDB_OPT_INFERIOR)
        return g_cfg.gdb.inferior;
    return *FlagOf(option) ? 1 : 0;
}

// Sends the text to the GDB server as a monitor command.
void SendMonitor(const std::string &text) {
    if (!(EMU_InterfaceFlags() & EMU_IF_GDB))
        return;
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = kGdbSubCommands;
    message->bytes[EMU_MSG_SUBCODE] = kGdbOwnSubCode;
    std::uint8_t *p = message->Payload();
    const std::size_t length = std::min<std::size_t>(text.size(), EMU_MSG_PAYLOAD_MAX - 3);
    p[0] = kMonitorCommand;
    p[1] = static_cast<std::uint8_t>(length);
    std::memcpy(p + 2, text.data(), length);
    p[2 + length] = 0;
    if (EMU_MsgTransact(message, 146 + static_cast<int>(length), 16) != 1)
        EMU_RaiseDeviceError();
}

int CmdGdbKeyword(std::intptr_t id) {
    const int option = static_cast<int>(id);
    SysGdbConfig &c = g_cfg.gdb;
    if (option == GDB_OPT_MONITOR) {
        char text[4096] = {};
        CBF_SkipSpaces();
        CBF_ScanStringEx("<command>", text, sizeof text, CBF_SCAN_DQUOTE);
        if (!Finished())
            return 1;
        SendMonitor(text);
        return 1;
    }
    const CBF_entry *entry = KeywordEntry(option);
    if (Executing())
        SYS_ShowGdbConfigOption(entry, OptionValue(option));
    if (option == GDB_OPT_INFERIOR) {
        bool given = false;
        std::int64_t value = 0;
        if (*CBF_SkipSpaces() != 0 || !Executing()) {
            CBF_MarkArgumentStart();
            const std::uint32_t type =
                CBF_ScanExpressionArgumentPrompt(PAR_TYPE_INTEGERS | PAR_TYPE_EMPTY, "<id>");
            if (type != PAR_TYPE_EMPTY && Executing()) {
                const NumBigInt &n = PAR_Result().value.i;
                if (NUM_BigIsNegative(&n))
                    CBF_ErrorValueTooSmallAtArgument();
                if (!NUM_BigFitsUnsigned64(&n) || NUM_BigWord(&n, 0) > 31)
                    CBF_ErrorValueTooLargeAtArgument();
                value = static_cast<std::int64_t>(NUM_BigWord(&n, 0));
                given = true;
            }
        }
        if (!Finished())
            return 1;
        if (given)
            c.inferior = static_cast<int>(value);
    } else if (option == GDB_OPT_SERVER) {
        int mode = c.server;
        CBF_ScanOnOffAuto(&mode);
        if (!Finished())
            return 1;
        c.server = mode;
    } else {
        bool on = *FlagOf(option);
        CBF_ScanOnOff(&on);
        if (!Finished())
            return 1;
        *FlagOf(option) = on;
        if (option == GDB_OPT_NONSTOP && on)
            c.server = 1;
        if (option == GDB_OPT_BREAKSOFT)
            SYS_State().backendHooks.gdbBreakSoft = on ? 1 : 0;
    }
    SYS_ShowGdbConfigOption(entry, OptionValue(option));
    SYS_CommitSystemConfig();
    return 1;
}

int CmdTcfKeyword(std::intptr_t id) {
    bool on = id == 0 ? g_cfg.tcf.taskContext : g_cfg.tcf.extended;
    CBF_ScanOnOff(&on);
    if (!Finished())
        return 1;
    (id == 0 ? g_cfg.tcf.taskContext : g_cfg.tcf.extended) = on;
    return 1;
}

void ResetBackendConfig() {
    g_cfg = BackendConfigState{};
    CBF_SetEntryDisabled(rows, "GDBCONFIG", true);
}

} // namespace

QVX_REGISTER_RESET(ResetBackendConfig, QVX_RESET_SUBSYSTEM)

SysGdbConfig &SYS_GdbConfig() {
    return g_cfg.gdb;
}

TcfOptionFlags &TCF_Options() {
    return g_cfg.tcf;
}

std::uint8_t SYS_GdbOptionsByte() {
    const SysGdbConfig &c = g_cfg.gdb;
    return static_cast<std::uint8_t>((c.server & 3) | (c.extended ? 4 : 0) | (c.nonStop ? 8 : 0));
}

CBF_entry *SYS_BackendConfigCommands() {
    return rows;
}

void SYS_UpdateBackendConfigKeywords() {
    CBF_SetEntryDisabled(rows, "GDBCONFIG", (EMU_InterfaceFlags() & EMU_IF_GDB) == 0);
}
