#include "emu/config/options.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd/cmdtable.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/num/numfloat.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/functable.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/config/apply.h"
#include "emu/config/cpu.h"
#include "emu/config/debugport.h"
#include "emu/config/jtagchain.h"
#include "emu/config/modules.h"
#include "emu/config/syscmds.h"
#include "emu/config/sysstate.h"
#include "emu/config/tableflags.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/sysmode.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "sr/packagetree.h"
#include "win/message.h"

namespace {

struct OptionsModuleState {
    // The stop-and-go time word; MemAccess and CPUACCESS clear it.
    std::uint64_t stopAndGoTime = 0;
    bool resetRunning = false;
    // The /Target (1) and /Host (2) options of the pause being scanned.
    std::uint32_t pauseFlags = 0;
};
OptionsModuleState g;

void RestoreStartFlags();

void ResetOptionsModule() {
    g = OptionsModuleState{};
    // The locks and disables the CPU apply and the settings reset put on the option rows go with
    // the reset.
    RestoreStartFlags();
}

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

bool Finished() {
    return CBF_EndOfArguments() && Executing();
}

SysOptionState &Opt() {
    return SYS_State().options;
}
SysTimingState &Timing() {
    return SYS_State().timing;
}

std::uint32_t Flags() {
    return EMU_InterfaceFlags();
}
// Pipelined servers: the debug module's channel, unless pipelining is switched off.
bool PipelinedServer() {
    return (Flags() & 0x800020) != 0 && (Flags() & EMU_IF_NO_PIPELINING) == 0;
}

// The settings the debugger core and the target layer read through the seam.
void PublishToSeam() {
    SysConfigSeam &seam = SYS_ConfigSeam();
    const SysOptionState &o = Opt();
    seam.imaskAsm = o.IMASKASM != 0;
    seam.imaskHll = o.IMASKHLL != 0;
    seam.spotting = static_cast<int>(o.CpuSpot);
    seam.memAccess = o.MemAccess;
}

void Commit() {
    PublishToSeam();
    SYS_CommitSystemConfig();
}

// ---- Scanning helpers ---------------------------------------------------------------------------

// An optional keyword of a value table; false when none was typed (a word that is not one raises).
bool ScanValueKeyword(CBF_entry *table, std::uint32_t *value) {
    if (CBF_MatchKeyword(table, 0)) {
        if (Executing())
            *value = static_cast<std::uint32_t>(CBF_Match().entry->next);
        return true;
    }
    if (CBF_GetWordBuffer()[0] != 0)
        CBF_ErrorAtArgument(CBF_Match().lockedMatch ? "##cbf_lockkeyw" : "##cbf_invkeyw");
    return false;
}

// An optional integer of at most 32 bits (signed values allowed when allowNegative); false when
// left out.
bool ScanWord(const char *prompt, bool allowNegative, std::int64_t *value) {
    if (*CBF_SkipSpaces() == 0 && Executing())
        return false;
    CBF_MarkArgumentStart();
    const std::uint32_t type = CBF_ScanExpressionArgumentPrompt(PAR_TYPE_INTEGERS | PAR_TYPE_EMPTY, prompt);
    if (type == PAR_TYPE_EMPTY || !Executing())
        return false;
    const NumBigInt &n = PAR_Result().value.i;
    if (NUM_BigIsNegative(&n)) {
        NumBigInt magnitude{};
        NUM_BigNegate(&magnitude, &n);
        if (!allowNegative || !NUM_BigFitsUnsigned64(&magnitude) ||
            NUM_BigWord(&magnitude, 0) > 0x80000000ull)
            CBF_ErrorValueTooSmallAtArgument();
        *value = -static_cast<std::int64_t>(NUM_BigWord(&magnitude, 0));
        return true;
    }
    if (!NUM_BigFitsUnsigned64(&n) || NUM_BigWord(&n, 0) > 0xFFFFFFFFull)
        CBF_ErrorValueTooLargeAtArgument();
    *value = static_cast<std::int64_t>(NUM_BigWord(&n, 0));
    return true;
}

// An optional time value in units of the settings; false when left out.
bool ScanTime(const char *prompt, std::int64_t *value) {
    if (*CBF_SkipSpaces() == 0 && Executing())
        return false;
    CBF_MarkArgumentStart();
    const std::uint32_t type = CBF_ScanExpressionArgumentPrompt(PAR_TYPE_TIME | PAR_TYPE_EMPTY, prompt);
    if (type != PAR_TYPE_TIME || !Executing())
        return false;
    *value = PAR_Result().value.t.time;
    if (*value < 0)
        CBF_ErrorValueTooSmallAtArgument();
    return true;
}

// The label of the entry holding the value (the keyword rows carry their value in next).
const char *ValueLabel(CBF_entry *table, std::uint32_t value) {
    for (CBF_entry *e = table; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (static_cast<std::uint32_t>(e->next) == value)
            return CBF_GetEntryLabel(e);
    return "";
}

void ShowKeyword(const char *prefix, CBF_entry *table, std::uint32_t value) {
    WIN_StatusMessagef("%s%s", prefix, ValueLabel(table, value));
}

// ---- Keyword tables -----------------------------------------------------------------------------

#define SYS_VALUE(shortName, longName, label, value)                                                         \
    { CBF_TYPEVALUEKEYWORD, shortName, longName, label, value, nullptr, nullptr, nullptr }
#define SYS_HIDDEN_VALUE(shortName, longName, label, value)                                                  \
    { CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, shortName, longName, label, value, nullptr, nullptr, nullptr }
#define SYS_TABLE_END                                                                                        \
    { CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr }

CBF_entry dtmKeywords[] = {
    SYS_VALUE("OFF", "OFF", "OFF", 0),
    SYS_VALUE("RA", "READADDRESS", "ReadAddress", 1),
    SYS_VALUE("WA", "WRITEADDRESS", "WriteAddress", 2),
    SYS_VALUE("RWA", "READWRITEADDRESS", "ReadWriteAddress", 3),
    SYS_VALUE("RD", "READDATA", "ReadData", 4),
    SYS_VALUE("R", "READ", "Read", 5),
    SYS_VALUE("W", "WRITE", "Write", 6),
    SYS_VALUE("RW", "READWRITE", "ReadWrite", 7),
    SYS_TABLE_END,
};
CBF_entry syncKeywords[] = {
    SYS_VALUE("ALL", "ALL", "ALL", 0),
    SYS_VALUE("4", "4", "4", 1),
    SYS_VALUE("16", "16", "16", 2),
    SYS_VALUE("64", "64", "64", 3),
    SYS_TABLE_END,
};
CBF_entry endianKeywords[] = {
    SYS_VALUE("AUTO", "AUTO", "AUTO", 2),
    SYS_VALUE("L", "LITTLE", "Little", 0),
    SYS_VALUE("B", "BIG", "Big", 1),
    SYS_TABLE_END,
};
CBF_entry muldivKeywords[] = {
    SYS_VALUE("NONE", "NONE", "NONE", 0),
    SYS_VALUE("MUL", "MUL", "MUL", 1),
    SYS_VALUE("DIV", "DIV", "DIV", 2),
    SYS_VALUE("MULDIV", "MULDIV", "MULDIV", 3),
    SYS_TABLE_END,
};
CBF_entry quartusKeywords[] = {
    SYS_VALUE("GEN", "GENERIC", "GENeric", 0),
    SYS_VALUE("13_0", "13_0", "13_0", 1),
    SYS_TABLE_END,
};

// ---- SYStem.Option ------------------------------------------------------------------------------

enum OptionId : int {
    OPT_IMASKASM,
    OPT_IMASKHLL,
    OPT_ICFLUSH,
    OPT_DCFLUSH,
    OPT_BTM,
    OPT_DTM,
    OPT_SYNC,
    OPT_CFGCLK,
    OPT_DBGALL,
    OPT_FSS,
    OPT_EXCADDR,
    OPT_TOFF,
    OPT_ENDIANNESS,
    OPT_MULDIV,
    OPT_IVRCODE,
    OPT_TRACEPORTENA,
    OPT_MMUSPACES,
    OPT_FEXCADDR,
    OPT_SIMMMU,
    OPT_LOCALRESET,
    OPT_QUARTUS,
    OPT_PIDWIDTH,
    OPT_TRACEPORTSEL,
    OPT_TRACEID,
    OPT_FPH,
};

// The ON/OFF bytes; null for the options of another kind.
std::uint8_t *OnOffByte(int id) {
    SysOptionState &o = Opt();
    switch (id) {
    case OPT_IMASKASM:
        return &o.IMASKASM;
    case OPT_IMASKHLL:
        return &o.IMASKHLL;
    case OPT_ICFLUSH:
        return &o.ICFLUSH;
    case OPT_DCFLUSH:
        return &o.DCFLUSH;
    case OPT_BTM:
        return &o.trace.BTM;
    case OPT_DBGALL:
        return &o.nios.DBGALL;
    case OPT_FSS:
        return &o.trace.FSS;
    case OPT_TOFF:
        return &o.trace.TOFF;
    case OPT_MMUSPACES:
        return &o.MMUSPACES;
    case OPT_LOCALRESET:
        return &o.nios.LocalRESet;
    case OPT_FPH:
        return &o.trace.FPH;
    default:
        return nullptr;
    }
}

int OptionOnOff(std::intptr_t id) {
    std::uint8_t *byte = OnOffByte(static_cast<int>(id));
    bool on = *byte != 0;
    CBF_ScanOnOff(&on);
    if (!Finished())
        return 1;
    *byte = on ? 1 : 0;
    Commit();
    return 1;
}

// A keyword option: stored, and committed where the configuration carries it.
int OptionKeyword(std::intptr_t id) {
    SysOptionState &o = Opt();
    CBF_entry *table = nullptr;
    std::uint32_t value = 0;
    switch (id) {
    case OPT_DTM:
        table = dtmKeywords, value = o.trace.DTM;
        break;
    case OPT_SYNC:
        table = syncKeywords, value = o.trace.SYNC;
        break;
    case OPT_ENDIANNESS:
        table = endianKeywords, value = o.Endianness;
        break;
    case OPT_MULDIV:
        table = muldivKeywords, value = o.simulator.MULDIV;
        break;
    default:
        table = quartusKeywords, value = o.nios.QUARTUS;
        break;
    }
    const bool given = ScanValueKeyword(table, &value);
    if (!Finished() || !given)
        return 1;
    switch (id) {
    case OPT_DTM:
        // Read by the trace hardware when it is programmed; no commit.
        o.trace.DTM = static_cast<std::uint8_t>(value);
        break;
    case OPT_SYNC:
        o.trace.SYNC = static_cast<std::uint8_t>(value);
        break;
    case OPT_MULDIV:
        o.simulator.MULDIV = static_cast<std::uint8_t>(value);
        break;
    case OPT_ENDIANNESS:
        o.Endianness = static_cast<std::uint8_t>(value);
        Commit();
        break;
    default:
        o.nios.QUARTUS = value;
        Commit();
        break;
    }
    return 1;
}

// The simulator's words; read by the simulator when it configures its CPU, so no commit.
int OptionSimulatorWord(std::intptr_t id) {
    SimulatorOptions &sim = Opt().simulator;
    std::int64_t value = 0;
    const bool given =
        ScanWord(id == OPT_SIMMMU || id == OPT_IVRCODE ? "<value>" : "<address>", id == OPT_IVRCODE, &value);
    if (!Finished())
        return 1;
    switch (id) {
    case OPT_EXCADDR:
        sim.EXCADDR = given ? static_cast<std::uint32_t>(value) : 32;
        break;
    case OPT_FEXCADDR:
        sim.FEXCADDR = given ? static_cast<std::uint32_t>(value) : 0;
        break;
    case OPT_SIMMMU:
        sim.SIMMMU = given ? static_cast<std::uint32_t>(value) & 0xFFF : 0;
        break;
    default:
        sim.IVRCode = given ? static_cast<std::int32_t>(value) : -1;
        break;
    }
    return 1;
}

int OptionCfgClk(std::intptr_t) {
    std::uint64_t hz = 0;
    if (CBF_ScanFrequency(&hz) == 0)
        hz = 10000000;
    if (!Finished())
        return 1;
    std::uint8_t code = 4;
    if (hz >= 10000000)
        code = 0;
    else if (hz >= 5000000)
        code = 1;
    else if (hz >= 2500000)
        code = 2;
    else if (hz >= 1250000)
        code = 3;
    Opt().nios.CFGCLK = code;
    Commit();
    return 1;
}

int OptionTraceWord(std::intptr_t id) {
    TraceOptions &trace = Opt().trace;
    std::int64_t value = 0;
    const bool given = ScanWord(id == OPT_PIDWIDTH ? " <bits>  " : "  <id>   ", false, &value);
    if (!Finished())
        return 1;
    if (id == OPT_PIDWIDTH) {
        if (given)
            trace.PIDWidth = static_cast<std::uint32_t>(value);
    } else {
        trace.TraceID = given ? static_cast<std::uint32_t>(value) : 1;
    }
    return 1;
}

// TracePortEna and TracePortSEL share the byte: bit 7 marks a multiplexer selection (bits 0-6),
// else it is the ON/OFF flag.
int OptionTracePortEna(std::intptr_t) {
    SysOptionState &o = Opt();
    const bool selection = (o.TracePortEna & 0x80) != 0;
    bool on = o.TracePortEna != 0;
    CBF_ScanOnOff(&on);
    if (!Finished())
        return 1;
    if (selection) {
        if (!on) {
            o.TracePortEna = 0;
            SYS_State().commit.tracePortChange = 0x80;
        }
    } else {
        o.TracePortEna = on ? 1 : 0;
    }
    Commit();
    return 1;
}

int OptionTracePortSel(std::intptr_t) {
    SysOptionState &o = Opt();
    std::int64_t value = 0;
    const bool given = ScanWord(" mux-sel  ", false, &value);
    if (!Finished())
        return 1;
    std::uint8_t &change = SYS_State().commit.tracePortChange;
    if (given) {
        const auto byte = static_cast<std::uint8_t>((value & 0x7F) | 0x80);
        if (byte == o.TracePortEna)
            return 1;
        o.TracePortEna = change = byte;
    } else {
        if ((o.TracePortEna & 0x80) == 0)
            return 1;
        o.TracePortEna = 0;
        change = 0x80;
    }
    Commit();
    return 1;
}

#define SYS_OPTION(type, shortName, longName, label, id, handler, help)                                      \
    { type, shortName, longName, label, id, handler, nullptr, help }

CBF_entry optionTable[] = {
    SYS_OPTION(CBF_TYPECOMMAND, "IMASKASM", "IMASKASM", "IMASKASM", OPT_IMASKASM, OptionOnOff,
               "@(+)SYS_O_IMASKASM"),
    SYS_OPTION(CBF_TYPECOMMAND, "IMASKHLL", "IMASKHLL", "IMASKHLL", OPT_IMASKHLL, OptionOnOff,
               "@(+)SYS_O_IMASKHLL"),
    SYS_OPTION(CBF_TYPECOMMAND, "ICFLUSH", "ICFLUSH", " ICFLUSH  ", OPT_ICFLUSH, OptionOnOff,
               "@(+)SYS_O_ICFLUSH;bdm*;sim*"),
    SYS_OPTION(CBF_TYPECOMMAND, "DCFLUSH", "DCFLUSH", "DCFLUSH", OPT_DCFLUSH, OptionOnOff,
               "@(+)SYS_O_DCFLUSH;bdm*;sim*"),
    SYS_OPTION(CBF_TYPECOMMAND, "BTM", "BTM", "BTM", OPT_BTM, OptionOnOff, "@(+)SYS_O_BTM;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "DTM", "DTM", "DTM", OPT_DTM, OptionKeyword, "@(+)SYS_O_DTM;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "SYNC", "SYNC", "SYNC", OPT_SYNC, OptionKeyword, "@(+)SYS_O_SYNC;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "CFGCLK", "CFGCLK", "CFGCLK", OPT_CFGCLK, OptionCfgClk,
               "@(+)SYS_O_CFGCLK;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "DBGALL", "DBGALL", "DBGALL", OPT_DBGALL, OptionOnOff,
               "@(+)SYS_O_DBGALL;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "FSS", "FSS", "FSS", OPT_FSS, OptionOnOff, "@(+)SYS_O_FSS;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "EXCADDR", "EXCADDR", "EXCADDR", OPT_EXCADDR, OptionSimulatorWord,
               "@(+)SYS_O_EXCADDR;sim*"),
    SYS_OPTION(CBF_TYPECOMMAND, "TOFF", "TOFF", "TOFF", OPT_TOFF, OptionOnOff, "@(+)SYS_O_TOFF;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "E", "ENDIANNESS", "Endianness", OPT_ENDIANNESS, OptionKeyword,
               "@(+)SYS_O_E"),
    SYS_OPTION(CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "E", "ENDIANESS", "Endianess", OPT_ENDIANNESS,
               OptionKeyword, "@(+)SYS_O_E"),
    SYS_OPTION(CBF_TYPECOMMAND, "MULDIV", "MULDIV", "MULDIV", OPT_MULDIV, OptionKeyword,
               "@(+)SYS_O_MULDIV;sim*"),
    SYS_OPTION(CBF_TYPECOMMAND, "IVRC", "IVRCODE", "IVRCode", OPT_IVRCODE, OptionSimulatorWord,
               "@(+)SYS_O_IVRC;sim*"),
    SYS_OPTION(CBF_TYPECOMMAND, "TPE", "TRACEPORTENA", "TracePortEna", OPT_TRACEPORTENA, OptionTracePortEna,
               "@(+)SYS_O_TPE"),
    SYS_OPTION(CBF_TYPECOMMAND, "MMU", "MMUSPACES", "MMUSPACES", OPT_MMUSPACES, OptionOnOff, "@(+)SYS_O_MMU"),
    SYS_OPTION(CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "FEXCADDR", "FEXCADDR", "FEXCADDR", OPT_FEXCADDR,
               OptionSimulatorWord, "@(+)SYS_O_FEXCADDR;sim*"),
    SYS_OPTION(CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "SIMMMU", "SIMMMU", "SIMMMU", OPT_SIMMMU,
               OptionSimulatorWord, "@(+)SYS_O_SIMMMU;sim*"),
    SYS_OPTION(CBF_TYPECOMMAND, "LRES", "LOCALRESET", "LocalRESet", OPT_LOCALRESET, OptionOnOff,
               "@(+)SYS_O_LRES;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "QUARTUS", "QUARTUS", "QUARTUS", OPT_QUARTUS, OptionKeyword,
               "@(+)SYS_O_QUARTUS;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "PIDW", "PIDWIDTH", "PIDWidth", OPT_PIDWIDTH, OptionTraceWord,
               "@(+)SYS_O_PIDW;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "TPSEL", "TRACEPORTSEL", "TracePortSEL", OPT_TRACEPORTSEL, OptionTracePortSel,
               "@(+)SYS_O_TPSEL;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "TID", "TRACEID", " TraceID ", OPT_TRACEID, OptionTraceWord,
               "@(+)SYS_O_TID;bdmnios"),
    SYS_OPTION(CBF_TYPECOMMAND, "FPH", "FPH", "FPH", OPT_FPH, OptionOnOff, "@(+)SYS_O_FPH;bdmnios"),
    SYS_TABLE_END,
};

int CmdOption(std::intptr_t table) {
    if (CBF_GetDelimiter() == CBF_DELIM_DOT)
        return CBF_ExecuteKeyword(CBF_TableOf(table));
    CBF_ExecuteOptionalKeyword(CBF_TableOf(table));
    return 1;
}

// ---- Run-time access ----------------------------------------------------------------------------

enum : std::uint32_t { CPUACCESS_DENIED = 0, CPUACCESS_ENABLE = 1, CPUACCESS_NONSTOP = 2 };
enum : std::uint32_t { CPUSPOT_DENIED = 0, CPUSPOT_ENABLE = 3 };

int SetMemAccess(std::intptr_t value);
int SetCpuBreak(std::intptr_t value);
int SetCpuSpot(std::intptr_t value);
int SetCpuAccess(std::intptr_t value);

#define SYS_ACCESS(type, shortName, longName, label, value, handler)                                         \
    { type, shortName, longName, label, value, handler, nullptr, nullptr }

CBF_entry memAccessKeywords[] = {
    SYS_ACCESS(CBF_TYPEKEYWORD, "E", "ENABLE", "Enable", SYS_MEMACCESS_ENABLE, SetMemAccess),
    SYS_ACCESS(CBF_TYPEKEYWORD | CBF_FLAGNOSOFTKEY, "CPU", "CPU", "CPU", SYS_MEMACCESS_ENABLE, SetMemAccess),
    SYS_ACCESS(CBF_TYPEKEYWORD, "SAG", "STOPANDGO", "StopAndGo", SYS_MEMACCESS_STOPANDGO, SetMemAccess),
    SYS_ACCESS(CBF_TYPEKEYWORD, "D", "DENIED", "Denied", SYS_MEMACCESS_DENIED, SetMemAccess),
    SYS_TABLE_END,
};
CBF_entry cpuBreakKeywords[] = {
    SYS_ACCESS(CBF_TYPEKEYWORD, "D", "DENIED", "Denied", 0, SetCpuBreak),
    SYS_ACCESS(CBF_TYPEKEYWORD, "E", "ENABLE", "Enable", 1, SetCpuBreak),
    SYS_TABLE_END,
};
CBF_entry cpuSpotKeywords[] = {
    SYS_ACCESS(CBF_TYPEKEYWORD, "D", "DENIED", "Denied", CPUSPOT_DENIED, SetCpuSpot),
    SYS_ACCESS(CBF_TYPEKEYWORD, "T", "TARGET", "Target", 1, SetCpuSpot),
    SYS_ACCESS(CBF_TYPEKEYWORD, "SINGLE", "SINGLE", "SINGLE", 2, SetCpuSpot),
    SYS_ACCESS(CBF_TYPEKEYWORD, "E", "ENABLE", "Enable", CPUSPOT_ENABLE, SetCpuSpot),
    SYS_TABLE_END,
};
CBF_entry cpuAccessKeywords[] = {
    SYS_ACCESS(CBF_TYPEKEYWORD, "E", "ENABLE", "Enable", CPUACCESS_ENABLE, SetCpuAccess),
    SYS_ACCESS(CBF_TYPEKEYWORD, "D", "DENIED", "Denied", CPUACCESS_DENIED, SetCpuAccess),
    SYS_ACCESS(CBF_TYPEKEYWORD, "N", "NONSTOP", "Nonstop", CPUACCESS_NONSTOP, SetCpuAccess),
    SYS_TABLE_END,
};

// The breakpoint core, the on-chip trigger unit, the snooper and the sampling analysis follow the
// break and spot settings.
void NotifyAccessChange() {
    if (SYS_ConfigSeam().runtimeAccessChanged)
        SYS_ConfigSeam().runtimeAccessChanged();
}

// Re-applies the CPU's default access value when stop-and-go is on; false when refused.
bool ReapplyDefaultAccess() {
    if (Opt().MemAccess != SYS_MEMACCESS_STOPANDGO)
        return true;
    return SYS_ApplyMemAccess(SYS_State().cpu.CpuDefaultAccess);
}

int SetMemAccess(std::intptr_t value) {
    if (Finished())
        SYS_ApplyMemAccess(static_cast<std::uint32_t>(value));
    return 1;
}

int SetCpuBreak(std::intptr_t value) {
    if (!Finished())
        return 1;
    SysOptionState &o = Opt();
    o.CpuBreak = static_cast<std::uint32_t>(value);
    o.CPUACCESS = CPUACCESS_DENIED;
    Commit();
    NotifyAccessChange();
    ShowKeyword("cpubreak: ", cpuBreakKeywords, o.CpuBreak);
    return 1;
}

int SetCpuSpot(std::intptr_t value) {
    if (!Finished())
        return 1;
    SysOptionState &o = Opt();
    o.CpuSpot = static_cast<std::uint32_t>(value);
    o.CPUACCESS = CPUACCESS_DENIED;
    if (o.CpuSpot != CPUSPOT_ENABLE && !ReapplyDefaultAccess())
        return 1;
    Commit();
    NotifyAccessChange();
    ShowKeyword("cpustop: ", cpuSpotKeywords, o.CpuSpot);
    return 1;
}

int SetCpuAccess(std::intptr_t value) {
    if (!Finished())
        return 1;
    SysOptionState &o = Opt();
    if (value == CPUACCESS_ENABLE) {
        if (o.MemAccess == SYS_MEMACCESS_DENIED) {
            if (o.CpuSpot != CPUSPOT_ENABLE) {
                HOST_ShowWarningMessage("#emu_nonspot");
                return 1;
            }
            o.MemAccess = SYS_MEMACCESS_STOPANDGO;
            g.stopAndGoTime = 0;
        }
        o.CpuBreak = 1;
        o.CpuSpot = CPUSPOT_ENABLE;
    } else {
        if (!ReapplyDefaultAccess())
            return 1;
        const bool nonstop = value == CPUACCESS_NONSTOP;
        o.CpuBreak = nonstop ? 0 : 1;
        o.CpuSpot = nonstop ? CPUSPOT_DENIED : CPUSPOT_ENABLE;
    }
    o.CPUACCESS = static_cast<std::uint32_t>(value);
    Commit();
    NotifyAccessChange();
    ShowKeyword("cpuaccess(deprecated): ", cpuAccessKeywords, o.CPUACCESS);
    return 1;
}

int CmdMemAccess(std::intptr_t) {
    CBF_ExecuteOptionalKeyword(memAccessKeywords);
    return 1;
}
int CmdCpuBreak(std::intptr_t) {
    ShowKeyword("cpubreak: ", cpuBreakKeywords, Opt().CpuBreak);
    CBF_ExecuteOptionalKeyword(cpuBreakKeywords);
    return 1;
}
int CmdCpuSpot(std::intptr_t) {
    ShowKeyword("cpustop: ", cpuSpotKeywords, Opt().CpuSpot);
    CBF_ExecuteOptionalKeyword(cpuSpotKeywords);
    return 1;
}
int CmdCpuAccess(std::intptr_t) {
    ShowKeyword("cpuaccess(deprecated): ", cpuAccessKeywords, Opt().CPUACCESS);
    CBF_ExecuteOptionalKeyword(cpuAccessKeywords);
    return 1;
}

// ---- Polling, pause, lock, break time-out, port -------------------------------------------------

CBF_entry pollRunningKeywords[] = {
    SYS_VALUE("DEF", "DEFAULT", "DEFault", SYS_POLL_DEFAULT),
    SYS_VALUE("FAST", "FAST", "FAST", SYS_POLL_FAST),
    SYS_VALUE("CONT", "CONTINUOUS", "CONTinuous", SYS_POLL_CONTINUOUS),
    SYS_VALUE("OFF", "OFF", "OFF", SYS_POLL_OFF),
    SYS_VALUE("SLOW", "SLOW", "SLOW", SYS_POLL_SLOW),
    SYS_TABLE_END,
};
CBF_entry pollStoppedKeywords[] = {
    SYS_VALUE("DEF", "DEFAULT", "DEFault", SYS_POLL_DEFAULT),
    SYS_VALUE("OFF", "OFF", "OFF", SYS_POLL_OFF),
    SYS_VALUE("SIG", "SIGNALS", "SIGnals", SYS_POLL_SIGNALS),
    SYS_TABLE_END,
};

void ShowPolling(std::uint32_t running, std::uint32_t stopped) {
    WIN_StatusMessagef("polling running: %s, polling stopped: %s", ValueLabel(pollRunningKeywords, running),
                       ValueLabel(pollStoppedKeywords, stopped));
}

int CmdPolling(std::intptr_t) {
    SysTimingState &t = Timing();
    std::uint32_t running = t.pollingRunning, stopped = t.pollingStopped;
    WIN_StatusMessagef("polling running: %s", ValueLabel(pollRunningKeywords, running));
    ScanValueKeyword(pollRunningKeywords, &running);
    WIN_StatusMessagef("polling stopped: %s", ValueLabel(pollStoppedKeywords, stopped));
    ScanValueKeyword(pollStoppedKeywords, &stopped);
    ShowPolling(running, stopped);
    if (!Finished())
        return 1;
    if (running != t.pollingRunning || stopped != t.pollingStopped) {
        t.pollingRunning = static_cast<std::uint8_t>(running);
        t.pollingStopped = static_cast<std::uint8_t>(stopped);
        SYS_SendSystemOptions();
    }
    ShowPolling(t.pollingRunning, t.pollingStopped);
    return 1;
}

int PauseOption(std::intptr_t bit) {
    g.pauseFlags |= static_cast<std::uint32_t>(bit);
    return 1;
}
CBF_entry pauseOptions[] = {
    {CBF_TYPECOMMAND, "TARGET", "TARGET", "Target", 1, PauseOption, nullptr, nullptr},
    {CBF_TYPECOMMAND, "HOST", "HOST", "Host", 2, PauseOption, nullptr, nullptr},
    SYS_TABLE_END,
};

int CmdPause(std::intptr_t) {
    g.pauseFlags = 0;
    CBF_MarkArgumentStart();
    CBF_ScanExpressionArgumentPrompt(PAR_TYPE_TIME | CBF_EXPR_SLASH, "<time>");
    const std::int64_t time = Executing() ? PAR_Result().value.t.time : 0;
    CBF_ExecuteOptions(pauseOptions);
    if (!Finished())
        return 1;
    if (time < 0)
        CBF_ErrorValueTooSmall();
    if (!PipelinedServer()) {
        const std::int64_t us = time / 12800;
        if (g.pauseFlags & 1) {
            char line[64];
            std::snprintf(line, sizeof line, "WAIT %lldus", static_cast<long long>(us));
            CBF_ExecuteCommandLine(line);
        } else if (us < 1000000) {
            EMU_WaitServices().busyWaitUs(us);
        } else {
            EMU_WaitServices().sleepMs(static_cast<int>(us / 1000));
        }
        return 1;
    }
    // The debug box waits itself: a package (id 9) with the time in 10 ns and the flag word.
    std::uint8_t buffer[64];
    CPackageTreeWriter writer(buffer, sizeof buffer);
    CPackageTreeWriterLevel *list = writer.Current();
    CPackageTreeWriter_BeginPackage(list, 9, 12);
    CPackageTreeWriter_WriteUInt64(list, static_cast<std::uint64_t>(time) / 128);
    CPackageTreeWriter_WriteUInt32(list, g.pauseFlags);
    CPackageTreeWriter_CloseItem(list);
    const std::uint32_t length = CPackageTreeWriter_Finish(&writer);
    const auto send = SYS_ConfigSeam().sendHostPackages;
    if (send && send(buffer, length) != 1)
        EMU_RaiseDeviceError();
    return 1;
}

int CmdLock(std::intptr_t) {
    SysTimingState &t = Timing();
    bool on = t.lock != 0;
    CBF_ScanOnOff(&on);
    if (!Finished())
        return 1;
    const std::uint8_t value = on ? 1 : 0;
    if (value == t.lock)
        return 1;
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 17;
    message->bytes[EMU_MSG_SUBCODE] = value;
    if (EMU_MsgTransact(message, 16, 16) != 1)
        EMU_RaiseDeviceError();
    t.lock = value;
    return 1;
}

int CmdBreakTimeout(std::intptr_t) {
    std::int64_t time = 0;
    const bool given = ScanTime("<time>", &time);
    if (given && static_cast<std::uint64_t>(time) >= SYS_BREAKTIMEOUT_LIMIT)
        CBF_ErrorAtArgument("##cbf_valtoolarge");
    if (!Finished() || !given)
        return 1;
    Timing().breakTimeout = static_cast<std::uint64_t>(time);
    Commit();
    return 1;
}

int CmdPort(std::intptr_t) {
    // Read into a larger buffer, so that a text too long for the setting is refused, not cut.
    char text[2 * SYS_PORT_TEXT_SIZE] = {};
    CBF_SkipSpaces();
    CBF_MarkArgumentStart();
    CBF_ScanStringEx((Flags() & EMU_IF_GDB) ? "<host:port>" : "<dev>", text, sizeof text, CBF_SCAN_DQUOTE);
    if (std::strlen(text) >= SYS_PORT_TEXT_SIZE)
        CBF_ErrorTooLongSpec();
    if (!Finished())
        return 1;
    Timing().port = text;
    return 1;
}

// ---- Virtual timing -----------------------------------------------------------------------------

enum VtKind { VT_SCALE, VT_BOOL, VT_CLOCK, VT_TIME };
struct VtValue {
    VtKind kind;
    double VirtualTiming::*scale;
    bool VirtualTiming::*flag;
    std::uint64_t VirtualTiming::*time;
};
const VtValue kVtValues[] = {
    {VT_SCALE, &VirtualTiming::TimeScale, nullptr, nullptr},
    {VT_SCALE, &VirtualTiming::PauseScale, nullptr, nullptr},
    {VT_BOOL, nullptr, &VirtualTiming::TimeinTargetTime, nullptr},
    {VT_BOOL, nullptr, &VirtualTiming::PauseinTargetTime, nullptr},
    {VT_TIME, nullptr, nullptr, &VirtualTiming::MaxPause},
    {VT_TIME, nullptr, nullptr, &VirtualTiming::MaxTimeout},
    {VT_SCALE, &VirtualTiming::HardwareTimeoutScale, nullptr, nullptr},
    {VT_BOOL, nullptr, &VirtualTiming::HardwareTimeout, nullptr},
    {VT_CLOCK, nullptr, nullptr, nullptr},
    {VT_TIME, nullptr, nullptr, &VirtualTiming::OperationPause},
    {VT_TIME, nullptr, nullptr, &VirtualTiming::PollingPause},
};

void ShowVtSetting(const VtValue &v) {
    const VirtualTiming &vt = Timing().virtualTiming;
    if (v.kind == VT_SCALE)
        WIN_StatusMessagef("current setting: %g", vt.*v.scale != 0.0 ? 1.0 / (vt.*v.scale) : 0.0);
    else if (v.kind == VT_BOOL)
        WIN_StatusMessagef("current setting: %s", vt.*v.flag ? "ON" : "OFF");
    else if (v.kind == VT_CLOCK)
        WIN_StatusMessagef("current setting: %u", vt.InternalClock);
    else
        WIN_StatusMessagef("current setting: %llu", static_cast<unsigned long long>(vt.*v.time));
}

int VtSetting(std::intptr_t number) {
    const VtValue &v = kVtValues[number];
    VirtualTiming &vt = Timing().virtualTiming;
    ShowVtSetting(v);
    switch (v.kind) {
    case VT_SCALE: {
        CBF_MarkArgumentStart();
        const std::uint32_t type =
            CBF_ScanExpressionArgumentPrompt(PAR_TYPE_FLOAT | PAR_TYPE_INTEGER | PAR_TYPE_EMPTY, "<factor>");
        if (!Finished() || type == PAR_TYPE_EMPTY)
            return 1;
        const double x = type == PAR_TYPE_FLOAT ? NUM_FloatToDouble(PAR_Result().value.f)
                                                : static_cast<double>(PAR_IntegerLow64(PAR_Result().value.i));
        if (x < 1e-7)
            CBF_ErrorValueTooSmall();
        if (x > 1e7)
            CBF_ErrorValueTooLarge();
        vt.*v.scale = 1.0 / x;
        break;
    }
    case VT_BOOL: {
        bool on = vt.*v.flag;
        CBF_ScanOnOff(&on);
        if (!Finished())
            return 1;
        vt.*v.flag = on;
        break;
    }
    case VT_CLOCK: {
        std::uint64_t hz = 0;
        CBF_ScanFrequency(&hz);
        if (!Finished())
            return 1;
        if (hz > 0xFFFFFFFFull)
            CBF_ErrorValueTooLarge();
        vt.InternalClock = static_cast<std::uint32_t>(hz);
        return 1;
    }
    case VT_TIME: {
        std::int64_t t = 0;
        const bool given = ScanTime("<time>", &t);
        if (!Finished() || !given)
            return 1;
        vt.*v.time = static_cast<std::uint64_t>(t) * 100 / 1280;
        return 1;
    }
    }
    ShowVtSetting(v);
    return 1;
}

CBF_entry vtTable[] = {
    {CBF_TYPECOMMAND, "TS", "TIMESCALE", "TimeScale", 0, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "PS", "PAUSESCALE", "PauseScale", 1, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "TITT", "TIMEINTARGETTIME", "TimeinTargetTime", 2, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "PITT", "PAUSEINTARGETTIME", "PauseinTargetTime", 3, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "MP", "MAXPAUSE", "MaxPause", 4, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "MT", "MAXTIMEOUT", "MaxTimeout", 5, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "HTS", "HARDWARETIMEOUTSCALE", "HardwareTimeoutScale", 6, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "HT", "HARDWARETIMEOUT", "HardwareTimeout", 7, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "IC", "INTERNALCLOCK", "InternalClock", 8, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "OP", "OPERATIONPAUSE", "OperationPause", 9, VtSetting, nullptr, nullptr},
    {CBF_TYPECOMMAND, "PP", "POLLINGPAUSE", "PollingPause", 10, VtSetting, nullptr, nullptr},
    SYS_TABLE_END,
};

int CmdReset(std::intptr_t) {
    if (!Finished())
        return 1;
    SYS_ResetSettings(8);
    SYS_ApplyConfigChange(0);
    SYS_ReloadCpuMenus();
    return 1;
}

// ---- SYStem.CONFIG rows of the timing settings --------------------------------------------------

int CmdEmuRtckTimeout(std::intptr_t) {
    std::int64_t time = 0;
    const bool given = ScanTime("<time>", &time);
    if (!Finished() || !given)
        return 1;
    const std::uint64_t ms = static_cast<std::uint64_t>(time) / SYS_TIME_UNITS_PER_MS;
    if (ms > 0xFFFFFFFFull)
        CBF_ErrorValueTooLarge();
    SysTimingState &t = Timing();
    // While the debug port is locked the emulated RTCK may not be switched on or off.
    if (SYS_State().debugPort.DebugPortLockByte != 0 && (ms == 0) != (t.emuRtckTimeoutMs == 0))
        CBF_Error("##cbf_lockcomm");
    t.emuRtckTimeoutMs = static_cast<std::uint32_t>(ms);
    if (ms != 0)
        CBF_ExecuteCommandLine("NTIMESCC");
    return 1;
}

int CmdDebugTimeScale(std::intptr_t) {
    std::int64_t multiplier = 1;
    if (ScanWord("<multiplier>", false, &multiplier)) {
        if (multiplier < 1)
            CBF_ErrorValueTooSmallAtArgument();
        if (multiplier > 1024)
            CBF_ErrorValueTooLargeAtArgument();
    }
    if (!Finished() || !PipelinedServer())
        return 1;
    int exponent = 0;
    while (exponent < 10 && (std::int64_t{1} << exponent) < multiplier)
        ++exponent;
    if (Flags() & EMU_IF_MCI) {
        const double stored = Timing().virtualTiming.TimeScale;
        const double x = stored != 0.0 ? 1.0 / stored : 0.0;
        const double scale = static_cast<double>(1 << exponent);
        if (x != 0.0 && x < 1.0 && x != scale)
            HOST_WarningPrintf(
                "!!SYS.CONFIG.DEBUGTIMESCALE %d. overrides SYS.VT.TIMESCALE %f by SYS.VT.TIMESCALE "
                "%f. Please do not use DEBUGTIMESCALE and TIMESCALE in the same context!",
                static_cast<int>(multiplier), x, scale);
        char line[64];
        std::snprintf(line, sizeof line, "SYS.VT.TIMESCALE %d.0", 1 << exponent);
        CBF_ExecuteCommandLine(line);
        return 1;
    }
    Timing().debugTimeScale = static_cast<std::uint8_t>(exponent);
    if (exponent != 0)
        CBF_ExecuteCommandLine("NTIMESCC");
    return 1;
}

int CmdFakeAnalyzer(std::intptr_t) {
    if (!Finished())
        return 1;
    Timing().fakeAnalyzer = true;
    SYS_ApplyConfigChange(0);
    return 1;
}

CBF_entry configRows[] = {
    {CBF_TYPECOMMAND, "EMURTCKTIMEOUT", "EMURTCKTIMEOUT", "EMURTCKTimeout", 0, CmdEmuRtckTimeout, nullptr,
     nullptr},
    {CBF_TYPECOMMAND, "DEBUGTIMESCALE", "DEBUGTIMESCALE", "DEBUGTIMESCALE", 0, CmdDebugTimeScale, nullptr,
     nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "FAKEANALYZER", "FAKEANALYZER", "FAKEANALYZER", 0, CmdFakeAnalyzer,
     nullptr, nullptr},
    SYS_TABLE_END,
};

// ---- The module's SYStem rows -------------------------------------------------------------------

CBF_entry SYS_OptionCommandsRows[] = {
    {CBF_TYPEPRECOMMAND, "O", "OPTION", " Option  ", CBF_TableRef(optionTable), CmdOption, nullptr,
     "@(=)emu:sys.o"},
    {CBF_TYPECOMMAND, "MA", "MEMACCESS", "MemAccess", 0, CmdMemAccess, nullptr, nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "ACCESS", "ACCESS", "ACCESS", 0, CmdMemAccess, nullptr, nullptr},
    {CBF_TYPECOMMAND, "CB", "CPUBREAK", "CpuBreak", 0, CmdCpuBreak, nullptr, nullptr},
    {CBF_TYPECOMMAND, "CS", "CPUSPOT", "CpuSpot", 0, CmdCpuSpot, nullptr, nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "CA", "CPUACCESS", "CPUACCESS", 0, CmdCpuAccess, nullptr, nullptr},
    {CBF_TYPECOMMAND, "RES", "RESET", "RESet", 0, CmdReset, nullptr, "@(=)emu:sys.res"},
    {CBF_TYPECOMMAND, "POLLING", "POLLING", "POLLING", 0, CmdPolling, nullptr, "@(=)emu:sys.polling"},
    {CBF_TYPECOMMAND, "PAUSE", "PAUSE", "PAUSE", 0, CmdPause, nullptr, "@(=)emu:sys.pause;bdm*;nexus*"},
    {CBF_TYPECOMMAND, "LOCK", "LOCK", "LOCK", 0, CmdLock, nullptr, "@(+)SYS_LOCK;bdm*;nexus*"},
    {CBF_TYPECOMMAND, "BREAKTIMEOUT", "BREAKTIMEOUT", "BREAKTIMEOUT", 0, CmdBreakTimeout, nullptr, nullptr},
    {CBF_TYPECOMMAND, "PORT", "PORT", "PORT", 0, CmdPort, nullptr, nullptr},
    {CBF_TYPEPRECOMMAND | CBF_FLAGDISABLED, "VT", "VIRTUALTIMING", "VirtualTiming", CBF_TableRef(vtTable),
     nullptr, nullptr, nullptr},
    SYS_TABLE_END,
};

// Locks that follow the back end: IVRCode is kept by every back end, the break time-out exists only
// on pipelined servers, the port only where the back end talks to a port, the virtual timing only
// on the library link.
void SetBackendLocks() {
    const std::uint32_t flags = Flags();
    CBF_SetEntryLocked(optionTable, "IVRCODE", true);
    CBF_SetEntryLocked(SYS_OptionCommandsRows, "BREAKTIMEOUT", !PipelinedServer());
    CBF_SetEntryLocked(SYS_OptionCommandsRows, "PORT", (flags & 0x802020) == 0);
    CBF_SetEntryDisabled(SYS_OptionCommandsRows, "VIRTUALTIMING", (flags & EMU_IF_MCI) == 0);
    CBF_SetEntrySoftkeyHidden(SYS_OptionCommandsRows, "POLLING", !PipelinedServer());
}

// ---- Script functions ---------------------------------------------------------------------------

void FnMmuSpaces(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, Opt().MMUSPACES);
}

void FnMemAccess(ParResult *result, const ParResult *const *) {
    if (!Executing()) {
        FCT_SetString(result, "");
        return;
    }
    for (CBF_entry *e = memAccessKeywords; CBF_EntryType(e) != CBF_TYPEEND; ++e) {
        if (static_cast<std::uint32_t>(e->next) == Opt().MemAccess) {
            FCT_SetString(result, e->longname && *e->longname ? e->longname : e->name);
            return;
        }
    }
    FCT_SetString(result, "");
}

void FnAccessDenied(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, Opt().MemAccess == SYS_MEMACCESS_DENIED);
}

template <KelFunctionHandler H> constexpr KelFunctionHandler C = FCT_Conventional<H>;

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("SYSTEM.OPTION.MMUSPACES", C<FnMmuSpaces>, KEL_KIND_INTEGER),
    PAR_FunctionRow("SYSTEM.MMU", C<FnMmuSpaces>, KEL_KIND_INTEGER, {}, KEL_FN_ALIAS),
    PAR_FunctionRow("SYSTEM.MEMACCESS", C<FnMemAccess>, KEL_KIND_STRING),
    PAR_FunctionRow("SYSTEM.ACCESS.DENIED", C<FnAccessDenied>, KEL_KIND_BOOLEAN),
    KelFunctionRecord{},
};

const SysTableFlags g_startFlags{optionTable, memAccessKeywords, configRows, SYS_OptionCommandsRows};

void RestoreStartFlags() {
    g_startFlags.Restore();
}

} // namespace

// ---- Entry points -------------------------------------------------------------------------------

bool SYS_ApplyMemAccess(std::uint32_t value) {
    SysOptionState &o = Opt();
    if ((o.CPUACCESS == CPUACCESS_ENABLE && value == SYS_MEMACCESS_DENIED) ||
        value == SYS_MEMACCESS_STOPANDGO) {
        if (o.CpuSpot != CPUSPOT_ENABLE) {
            HOST_ShowWarningMessage("#emu_nonspot");
            return false;
        }
        value = SYS_MEMACCESS_STOPANDGO;
    }
    o.MemAccess = value;
    g.stopAndGoTime = 0;
    Commit();
    return true;
}

void SYS_PublishOptionSettings() {
    SetBackendLocks();
    PublishToSeam();
}

std::uint64_t SYS_StopAndGoTime() {
    return g.stopAndGoTime;
}

void SYS_ResetCoreCounts() {
    SysDebugPortState &port = SYS_State().debugPort;
    port.lowestCore = 1;
    port.highestCore = 254;
    // One core, the first; the debugger core counts the cores by their names.
    SysConfigSeam &seam = SYS_ConfigSeam();
    seam.coreIndex = 0;
    if (seam.coreNames.size() > 1)
        seam.coreNames.resize(1);
}

void SYS_SetDefaultSettings(int flags) {
    SysState &s = SYS_State();
    const std::uint32_t iface = Flags();
    SysOptionState &o = s.options;
    SysTimingState &t = s.timing;

    o.MemAccess = (iface & EMU_IF_HOST) ? SYS_MEMACCESS_STOPANDGO : SYS_MEMACCESS_DENIED;
    g.stopAndGoTime = 0;
    t.pollingRunning = t.pollingStopped = SYS_POLL_DEFAULT;

    SYS_ResetJtagChainSettings();
    if ((flags & 1) == 0)
        t.emuRtckTimeoutMs = 0;

    SYS_ResetDebugPortSettings();
    if ((flags & 1) == 0) {
        t.debugTimeScale = 0;
        t.virtualTiming = VirtualTiming{};
    }
    t.fakeAnalyzer = false;

    const SysOptionState defaults;
    o.IMASKASM = o.IMASKHLL = 0;
    o.ICFLUSH = o.DCFLUSH = 1;
    o.TracePortEna = 1;
    o.MMUSPACES = 0;
    o.trace = defaults.trace;
    o.simulator = defaults.simulator;
    o.nios = defaults.nios;
    o.Endianness = (iface & 0x2410) ? 0 : 2;
    o.CpuBreak = 1;
    o.CpuSpot = CPUSPOT_ENABLE;
    o.CPUACCESS = CPUACCESS_DENIED;
    s.commit.tracePortChange = 0;
    s.jtagScan.JtagClockHz = 1000000;
    t.breakTimeout = 3000ull * SYS_TIME_UNITS_PER_MS;

    s.cpuSelection.selectedIndex = 1;
    s.cpuSelection.selected = SYS_FindCpuRecord(1);

    SetBackendLocks();
    PublishToSeam();
}

namespace {
// The CPU apply with what follows from it: the back end's breakpoint hooks and the debug ports the
// CPU allows. The reset runs it before and after the interface mode is set again.
void ApplyCpuSettings() {
    SYS_ApplyCpu(true);
    SYS_UpdateBackendHooks();
    SYS_BuildDebugPortList();
}
} // namespace

void SYS_ResetSettings(int flags) {
    SysState &s = SYS_State();
    g.resetRunning = true;
    if ((flags & 0x40) == 0 && EMU_Run().systemMode != 0)
        EMU_ApplySystemMode(EMU_MODE_KEEP_POWER);

    const std::uint32_t core = s.debugPort.CurrentCore, chip = s.debugPort.CurrentChip;
    const std::uint16_t cpu = s.cpuSelection.selectedIndex;
    SYS_ModulesSuspendApply(true);
    if ((flags & 1) == 0)
        SYS_BindTargetSystemComponents(false, 15, 0);
    s.cpuSelection.selectedIndex = 0;
    s.cpuSelection.selected = nullptr;

    SYS_SetDefaultSettings(flags);
    SYS_ResetCoreCounts();
    if (flags & 0xC) {
        s.cpuSelection.selectedIndex = cpu;
        s.cpuSelection.selected = SYS_FindCpuRecord(cpu);
        s.debugPort.CurrentChip = chip;
        s.debugPort.CurrentCore = core;
    }
    ApplyCpuSettings();

    EMU_SetInterfaceMode(EMU_InterfaceFlags());
    if ((flags & 0x40) == 0)
        SYS_PublishCoreSelection(static_cast<int>(s.debugPort.CurrentCore),
                                 static_cast<int>(s.debugPort.CurrentChip));
    if (EMU_Run().systemMode != 0)
        EMU_ApplySystemMode(EMU_MODE_KEEP_POWER);
    ApplyCpuSettings();

    char name[65] = {};
    SYS_GetCpuName(name, 64);
    SYS_ConfigSeam().cpuName = name;
    SYS_BindTargetSystemComponents(true, 15, 0);

    if ((flags & 0x20) == 0) {
        SYS_ApplyConfigChange(0);
        if (PipelinedServer()) {
            EmuMessage *message = EMU_MsgAlloc();
            message->bytes[EMU_MSG_CODE] = 58;
            message->bytes[EMU_MSG_SUBCODE] = 6;
            message->SetU32(EMU_MSG_ADDRESS, static_cast<std::uint32_t>(flags) & ~0x40u);
            if (EMU_MsgTransact(message, 20, 20) != 1) {
                g.resetRunning = false;
                SYS_ModulesSuspendApply(false);
                EMU_RaiseDeviceError();
            }
        }
    }
    SYS_ModulesSuspendApply(false);
    SYS_ModulesApplyPending();
    SetBackendLocks();
    g.resetRunning = false;
}

void SYS_PollingOff() {
    SysTimingState &t = Timing();
    t.savedPollingRunning = t.pollingRunning;
    t.savedPollingStopped = t.pollingStopped;
    t.pollingRunning = t.pollingStopped = SYS_POLL_OFF;
    SYS_SendSystemOptions();
}

void SYS_PollingRestore() {
    SysTimingState &t = Timing();
    t.pollingRunning = t.savedPollingRunning;
    t.pollingStopped = t.savedPollingStopped;
    SYS_SendSystemOptions();
}

void SYS_ShutdownConnection(int) {
    EMU_MsgDrainAsync();
    if ((Flags() & 0x1c802a0) == 0)
        return;
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 23;
    EMU_MsgTransact(message, 16, 16);
}

CBF_entry *SYS_OptionCommands() {
    return SYS_OptionCommandsRows;
}

CBF_entry *SYS_OptionConfigCommands() {
    return configRows;
}

KelFunctionRecord *SYS_OptionFunctionTable() {
    return g_functions;
}

QVX_REGISTER_RESET(ResetOptionsModule, QVX_RESET_SUBSYSTEM)

CBF_entry *SYS_OptionKeywordTable() {
    return optionTable;
}
CBF_entry *SYS_MemAccessKeywordTable() {
    return memAccessKeywords;
}
