#include "emu/break/breakset.h"

#include <cstring>
#include <string>
#include <vector>

#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/argparse.h"
#include "emu/break/breakcmds.h"
#include "emu/break/breaklist.h"
#include "emu/break/runctl.h"
#include "emu/break/software.h"
#include "emu/break/store.h"
#include "emu/config/sysstate.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/run.h"
#include "emu/registerblock.h"
#include "emu/target/cores.h"
#include "emu/targetstatus.h"
#include "host/zrtl/resetreg.h"

namespace {

constexpr std::size_t kMaxAddresses = 255;
constexpr std::uint32_t kReadWrite = BREAK_TYPE_READ | BREAK_TYPE_WRITE;
constexpr std::uint32_t kMemoryReadWrite = BREAK_TYPE_MEMORY_READ | BREAK_TYPE_MEMORY_WRITE;
constexpr std::uint32_t kRegisterReadWrite = BREAK_TYPE_REGISTER_READ | BREAK_TYPE_REGISTER_WRITE;
constexpr std::uint32_t kAllTypes = 0x7FFFFFFF;
constexpr std::uint32_t kAllActions = 0x7FFFFFFF;
constexpr std::size_t kConditionLimit = 254;
constexpr std::size_t kCommandLimit = 3999;

// The command value bits of BREAK_CmdSet.
constexpr std::intptr_t kStopWithoutAddress = 0x10000;
constexpr std::intptr_t kNoWait = 0x100;
constexpr std::intptr_t kDebugModeMask = 0xF;

// The state of one option scan, read and written by the row handlers.
struct BreakSetState {
    BreakOptionSet set;
    std::uint32_t mode = 0;
    bool typeGiven = false;
    bool dataGiven = false;
};
BreakSetState g_scan;

void ResetBreakSetState() {
    g_scan = BreakSetState{};
}
QVX_REGISTER_RESET(ResetBreakSetState, QVX_RESET_SUBSYSTEM);

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

int OptType(std::intptr_t value);
int OptMemory(std::intptr_t value);
int OptRegister(std::intptr_t value);
int OptVar(std::intptr_t value);
int OptAll(std::intptr_t value);
int OptMarker(std::intptr_t value);
int OptExclusive(std::intptr_t value);
int OptMethod(std::intptr_t value);
int OptFlag(std::intptr_t value);
int OptData(std::intptr_t value);
int OptTask(std::intptr_t value);
int OptMachine(std::intptr_t value);
int OptCore(std::intptr_t value);
int OptSingleCore(std::intptr_t value);
int OptCount(std::intptr_t value);
int OptCondition(std::intptr_t value);
int OptVarCondition(std::intptr_t value);
int OptAfterStep(std::intptr_t value);
int OptCmd(std::intptr_t value);
int OptResume(std::intptr_t value);
int OptDialog(std::intptr_t value);
int OptIgnore(std::intptr_t value);

constexpr std::uint32_t C = CBF_TYPECOMMAND;
constexpr std::uint32_t NoLabel = CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY;

// Rows are matched in order against their short or long form: "RW" finds ReadWrite first.
CBF_entry optionTable[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    {C, "P", "PROGRAM", "Program", BREAK_TYPE_PROGRAM, OptType, nullptr, nullptr},
    {C, "RW", "READWRITE", "ReadWrite", kReadWrite, OptType, nullptr, nullptr},
    {C, "R", "READ", "Read", BREAK_TYPE_READ, OptType, nullptr, nullptr},
    {C, "W", "WRITE", "Write", BREAK_TYPE_WRITE, OptType, nullptr, nullptr},
    {C, "PP", "PROGRAMPASS", "ProgramPass", BREAK_TYPE_PROGRAM_PASS, OptType, nullptr, nullptr},
    {C, "PF", "PROGRAMFAIL", "ProgramFail", BREAK_TYPE_PROGRAM_FAIL, OptType, nullptr, nullptr},
    {C, "MRW", "MEMORYREADWRITE", "MemoryReadWrite", kMemoryReadWrite, OptMemory, nullptr, nullptr},
    {C, "MR", "MEMORYREAD", "MemoryRead", BREAK_TYPE_MEMORY_READ, OptMemory, nullptr, nullptr},
    {C, "MW", "MEMORYWRITE", "MemoryWrite", BREAK_TYPE_MEMORY_WRITE, OptMemory, nullptr, nullptr},
    {C, "RRW", "REGISTERREADWRITE", "RegisterReadWrite", kRegisterReadWrite, OptRegister, nullptr, nullptr},
    {C, "RR", "REGISTERREAD", "RegisterRead", BREAK_TYPE_REGISTER_READ, OptRegister, nullptr, nullptr},
    {C, "RW", "REGISTERWRITE", "RegisterWrite", BREAK_TYPE_REGISTER_WRITE, OptRegister, nullptr, nullptr},
    {C, "VRW", "VARREADWRITE", "VarReadWrite", 0xC00, OptVar, nullptr, nullptr},
    {C, "VR", "VARREAD", "VarRead", 0x400, OptVar, nullptr, nullptr},
    {C, "VW", "VARWRITE", "VarWrite", 0x800, OptVar, nullptr, nullptr},
    {C, "ALL", "ALL", "ALL", 0, OptAll, nullptr, nullptr},
    {C, "A", "ALPHA", "Alpha", BREAK_ACT_ALPHA, OptMarker, nullptr, nullptr},
    {C, "B", "BETA", "Beta", BREAK_ACT_BETA, OptMarker, nullptr, nullptr},
    {NoLabel, "B", "BRAVO", "", BREAK_ACT_BETA, OptMarker, nullptr, nullptr},
    {C, "C", "CHARLY", "Charly", BREAK_ACT_CHARLY, OptMarker, nullptr, nullptr},
    {NoLabel, "C", "CHARLIE", "", BREAK_ACT_CHARLY, OptMarker, nullptr, nullptr},
    {C, "D", "DELTA", "Delta", BREAK_ACT_DELTA, OptMarker, nullptr, nullptr},
    {C, "E", "ECHO", "Echo", BREAK_ACT_ECHO, OptMarker, nullptr, nullptr},
    {C, "S", "SPOT", "Spot", BREAK_ACT_SPOT, OptExclusive, nullptr, nullptr},
    {C, "WATCH", "WATCH", "WATCH", BREAK_ACT_WATCH, OptExclusive, nullptr, nullptr},
    {C, "TE", "TRACEENABLE", "TraceEnable", BREAK_ACT_TRACE_ENABLE, OptExclusive, nullptr, nullptr},
    {C, "TD", "TRACEDATA", "TraceData", BREAK_ACT_TRACE_DATA, OptExclusive, nullptr, nullptr},
    {C, "TON", "TRACEON", "TraceON", BREAK_ACT_TRACE_ON, OptExclusive, nullptr, nullptr},
    {C, "TOFF", "TRACEOFF", "TraceOFF", BREAK_ACT_TRACE_OFF, OptExclusive, nullptr, nullptr},
    {C, "TT", "TRACETRIGGER", "TraceTrigger", BREAK_ACT_TRACE_TRIGGER, OptExclusive, nullptr, nullptr},
    {C, "BT", "BUSTRIGGER", "BusTrigger", BREAK_ACT_BUS_TRIGGER, OptExclusive, nullptr, nullptr},
    {C, "BC", "BUSCOUNT", "BusCount", BREAK_ACT_BUS_COUNT, OptExclusive, nullptr, nullptr},
    {C, "O", "ONCHIP", "Onchip", BREAK_OPT_ONCHIP, OptMethod, nullptr, nullptr},
    {C, "HARD", "HARD", "HARD", BREAK_OPT_HARD, OptMethod, nullptr, nullptr},
    {C, "SOFT", "SOFT", "SOFT", BREAK_OPT_SOFT, OptMethod, nullptr, nullptr},
    {C, "DIS", "DISABLE", "DISable", BREAK_OPT_DISABLED, OptFlag, nullptr, nullptr},
    {C, "DISHIT", "DISABLEHIT", "DISableHIT", BREAK_OPT_DISABLE_HIT, OptFlag, nullptr, nullptr},
    {C, "DHIT", "DELETEHIT", "DeleteHIT", BREAK_OPT_DELETE_HIT, OptFlag, nullptr, nullptr},
    {C, "T", "TEMPORARY", "Temporary", BREAK_OPT_TEMPORARY, OptFlag, nullptr, nullptr},
    {C, "NM", "NOMARK", "NoMark", BREAK_OPT_NO_MARK, OptFlag, nullptr, nullptr},
    {C, "EX", "EXCLUDE", "EXclude", BREAK_OPT_EXCLUDE, OptFlag, nullptr, nullptr},
    {C, "DATA", "DATA", "DATA", 0, OptData, nullptr, nullptr},
    {C, "TASK", "TASK", "TASK", 0, OptTask, nullptr, nullptr},
    {C, "MACHINE", "MACHINE", "MACHINE", 0, OptMachine, nullptr, nullptr},
    {C, "CORE", "CORE", "CORE", 0, OptCore, nullptr, nullptr},
    {C, "SCORE", "SINGLECORE", "SingleCORE", 0, OptSingleCore, nullptr, nullptr},
    {C, "COUNT", "COUNT", "COUNT", 0, OptCount, nullptr, nullptr},
    {C, "COND", "CONDITION", "CONDition", 0, OptCondition, nullptr, nullptr},
    {C, "VCOND", "VARCONDITION", "VarCONDition", 0, OptVarCondition, nullptr, nullptr},
    {C, "AS", "AFTERSTEP", "AfterStep", 0, OptAfterStep, nullptr, nullptr},
    {C, "CMD", "CMD", "CMD", 0, OptCmd, nullptr, nullptr},
    {C, "RESUME", "RESUME", "RESUME", 0, OptResume, nullptr, nullptr},
    {C, "DIALOG", "DIALOG", "DIALOG", 1, OptDialog, nullptr, nullptr},
    {C, "DIALOGADVANCED", "DIALOGADVANCED", "DIALOGADVANCED", 2, OptDialog, nullptr, nullptr},
    {NoLabel, "ANH", "ALLNOTHLL", "", 0, OptAll, nullptr, nullptr},
    {NoLabel, "H", "HLL", "", 0, OptIgnore, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int OptWidth(std::intptr_t value);

// The width word after "/DATA.": accepted once (each row locks DATA).
CBF_entry widthTable[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    {C, "AUTO", "AUTO", "auto", 0, OptWidth, nullptr, nullptr},
    {C, "B", "BYTE", "Byte", 1, OptWidth, nullptr, nullptr},
    {C, "W", "WORD", "Word", 2, OptWidth, nullptr, nullptr},
    {NoLabel, "SHORT", "SHORT", "", 2, OptWidth, nullptr, nullptr},
    {C, "L", "LONG", "Long", 4, OptWidth, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// ---- Locking and hiding rows -------------------------------------------------------------------

using RowList = std::initializer_list<const char *>;

void Lock(RowList rows) {
    for (const char *row : rows)
        CBF_SetEntryLocked(optionTable, row, true);
}
void Hide(RowList rows) {
    for (const char *row : rows)
        CBF_SetEntryDisabled(optionTable, row, true);
}

const RowList kMarkers = {"ALPHA", "BETA", "BRAVO", "CHARLY", "CHARLIE", "DELTA", "ECHO"};
const RowList kExclusive = {"SPOT",     "WATCH",        "TRACEENABLE", "TRACEDATA", "TRACEON",
                            "TRACEOFF", "TRACETRIGGER", "BUSTRIGGER",  "BUSCOUNT"};
const RowList kConditionRows = {"CONDITION", "VARCONDITION", "AFTERSTEP", "CMD", "RESUME"};
const RowList kOperandRows = {"MEMORYREADWRITE", "MEMORYREAD",    "MEMORYWRITE",  "REGISTERREADWRITE",
                              "REGISTERREAD",    "REGISTERWRITE", "VARREADWRITE", "VARREAD",
                              "VARWRITE",        "PROGRAMPASS",   "PROGRAMFAIL"};

std::uint32_t Capabilities() {
    return BREAK_Capabilities();
}
bool RegisterBreakpoints() {
    return (Capabilities() & BREAK_CAP_REGISTER) != 0;
}
bool ReadBreakpoints() {
    return (Capabilities() & BREAK_CAP_NO_READ) == 0;
}

// Every row shown and unlocked, then what the mode, the wanted outputs and the processor exclude.
void PrepareTable(std::uint32_t wanted) {
    for (CBF_entry *e = optionTable + 1; e->type != CBF_TYPEEND; ++e)
        e->type &= ~(CBF_FLAGDISABLED | CBF_FLAGLOCKED);
    for (CBF_entry *e = widthTable + 1; e->type != CBF_TYPEEND; ++e)
        e->type &= ~(CBF_FLAGDISABLED | CBF_FLAGLOCKED);
    // No processor of this build has a hardware breakpoint unit of the debug module.
    Lock({"HARD"});
    if (!(wanted & BREAK_WANT_CORE))
        Hide({"CORE"});
    if (!(wanted & BREAK_WANT_SINGLE_CORE))
        Hide({"SINGLECORE"});
    const std::uint32_t mode = g_scan.mode;
    if (mode & BREAK_SCAN_RESTRICTED) {
        Hide(kMarkers);
        Hide(kExclusive);
        Hide(kConditionRows);
        Hide({"SPOT", "ALL", "ALLNOTHLL", "DISABLE", "DISABLEHIT", "DELETEHIT", "TEMPORARY", "DIALOG",
              "DIALOGADVANCED"});
    } else if (mode & BREAK_SCAN_SET) {
        Hide({"ALL", "ALLNOTHLL"});
    }
    if (!(wanted & BREAK_WANT_DATA) || !(mode & BREAK_SCAN_SET)) {
        Lock({"DATA"});
        Lock(kConditionRows);
    }
    const std::uint32_t caps = Capabilities();
    const struct {
        std::uint32_t bit;
        const char *row;
    } capabilityRows[] = {
        {BREAK_CAP_TRACEENABLE, "TRACEENABLE"},   {BREAK_CAP_TRACEDATA, "TRACEDATA"},
        {BREAK_CAP_TRACEON, "TRACEON"},           {BREAK_CAP_TRACEOFF, "TRACEOFF"},
        {BREAK_CAP_TRACETRIGGER, "TRACETRIGGER"}, {BREAK_CAP_BUSTRIGGER, "BUSTRIGGER"},
        {BREAK_CAP_BUSCOUNT, "BUSCOUNT"},         {BREAK_CAP_WATCH, "WATCH"},
    };
    for (const auto &row : capabilityRows)
        if (!(caps & row.bit))
            Lock({row.row});
    if (!RegisterBreakpoints())
        Lock({"REGISTERREADWRITE", "REGISTERREAD", "REGISTERWRITE"});
    // No processor description of this build gives the pass/fail flag.
    Lock({"PROGRAMPASS", "PROGRAMFAIL"});
    if (!ReadBreakpoints())
        Lock({"READWRITE", "READ", "MEMORYREADWRITE", "MEMORYREAD", "VARREADWRITE", "VARREAD",
              "REGISTERREADWRITE", "REGISTERREAD"});
}

// ---- Row handlers ------------------------------------------------------------------------------

// The next character after the option word (blanks skipped) starts an operand.
bool OperandFollows() {
    const char c = *CBF_SkipSpaces();
    return c != 0 && c != '\n' && c != '\t' && c != '/';
}

void LockAfterType() {
    Lock(kOperandRows);
}

int OptType(std::intptr_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    if (bits == kReadWrite && OperandFollows() && RegisterBreakpoints())
        return OptRegister(BREAK_TYPE_REGISTER_WRITE);
    g_scan.set.typeMask |= bits;
    g_scan.typeGiven = true;
    if (bits & (BREAK_TYPE_PROGRAM | BREAK_TYPE_PROGRAM_PASS | BREAK_TYPE_PROGRAM_FAIL))
        Lock({"READWRITE", "READ", "WRITE"});
    else
        Lock({"PROGRAM"});
    LockAfterType();
    return 1;
}

void LockAfterOperand() {
    Lock({"PROGRAM", "PROGRAMPASS", "PROGRAMFAIL", "READWRITE", "READ", "WRITE"});
}

int OptMemory(std::intptr_t value) {
    CBF_MarkArgumentStart();
    const std::uint32_t type = EMU_ParseArgumentPrompt(
        PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | EMU_ARG_ONE_RANGE | EMU_ARG_DATA_CLASS, " <address> ", 0);
    const ParResult &r = PAR_Result();
    BreakOptionSet &s = g_scan.set;
    if (type == PAR_TYPE_ADDRESSRANGE) {
        s.operandStart = r.value.adrr.elemente[0].Address();
        s.operandEnd = r.value.adrr.elemente[1].Address();
    } else if (type == PAR_TYPE_ADDRESS) {
        s.operandStart = s.operandEnd = r.value.adr.Address();
    } else if (Executing()) {
        CBF_ErrorSyntaxAtArgument();
    }
    s.operandValid = 1;
    s.typeMask |= static_cast<std::uint32_t>(value);
    g_scan.typeGiven = true;
    LockAfterOperand();
    return 1;
}

int OptRegister(std::intptr_t value) {
    CBF_MarkArgumentStart();
    char name[32] = {};
    CbfStringExtras extras;
    extras.forbidden = " /,;";
    CBF_ScanStringEx("  <reg>  ", name, sizeof name, CBF_SCAN_FORBIDDEN | CBF_SCAN_REQUIRED, extras);
    if (Executing()) {
        const RegisterNameRecord *reg = EMU_FindRegisterName(name);
        if (!reg || reg->field)
            CBF_ErrorAtArgument("##emu_wrongreg");
        BreakOptionSet &s = g_scan.set;
        s.operandStart = s.operandEnd = ParAddress{reg->value, 0, 0};
        s.operandValid = 1;
    }
    g_scan.set.typeMask |= static_cast<std::uint32_t>(value);
    g_scan.typeGiven = true;
    LockAfterOperand();
    return 1;
}

// Variables need the symbol layer, which has none to offer yet.
int OptVar(std::intptr_t) {
    CBF_MarkArgumentStart();
    CBF_ErrorAtArgument("@(=)##PAR_219");
}

int OptAll(std::intptr_t) {
    g_scan.set.typeMask = kAllTypes;
    g_scan.typeGiven = true;
    return 1;
}

void LockAfterAction() {
    Lock(kExclusive);
    Lock(kConditionRows);
}

int OptMarker(std::intptr_t value) {
    BreakOptionSet &s = g_scan.set;
    s.actions = (s.actions & BREAK_ACT_MARKERS) | static_cast<std::uint32_t>(value);
    LockAfterAction();
    Lock({"ALL", "ALLNOTHLL"});
    return 1;
}

int OptExclusive(std::intptr_t value) {
    g_scan.set.actions = static_cast<std::uint32_t>(value);
    LockAfterAction();
    Lock(kMarkers);
    Lock({"ALL", "ALLNOTHLL"});
    return 1;
}

// One method per breakpoint: the written-back line names only one, so a second would be lost.
int OptMethod(std::intptr_t value) {
    g_scan.set.options |= static_cast<std::uint32_t>(value);
    Lock({"ONCHIP", "HARD", "SOFT"});
    return 1;
}

int OptFlag(std::intptr_t value) {
    g_scan.set.options |= static_cast<std::uint32_t>(value);
    return 1;
}

int OptWidth(std::intptr_t value) {
    BreakDataCompare &d = g_scan.set.data;
    d.flags =
        (d.flags & ~BREAK_DATA_WIDTH_MASK) | (static_cast<std::uint32_t>(value) << BREAK_DATA_WIDTH_SHIFT);
    return 1;
}

std::uint64_t Low64(const NumBigInt &v) {
    return PAR_IntegerLow64(v);
}

int OptData(std::intptr_t) {
    Lock({"DATA"});
    BreakDataCompare &d = g_scan.set.data;
    if (CBF_GetDelimiter() == CBF_DELIM_DOT) {
        CBF_PushTable(widthTable);
        CBF_ScanWord(0);
        CBF_entry *e = CBF_LookupWord(widthTable);
        if (!e) {
            CBF_SetScanPosition(CBF_GetWordStart());
            CBF_Error(CBF_Match().lockedMatch ? "##cbf_lockkeyw" : "##cbf_invkeyw");
        }
        CBF_SetCurrentEntry(e);
        CBF_SkipSpaces();
        e->handler(e->next);
    }
    const char *p = CBF_SkipSpaces();
    if (*p == '!') {
        d.flags |= BREAK_DATA_NEGATED;
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
    }
    CBF_MarkArgumentStart();
    const std::uint32_t type =
        EMU_ParseArgumentPrompt(PAR_TYPE_INTEGERS | PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE |
                                    PAR_TYPE_RANGE | PAR_TYPE_BITMASK | PAR_TYPE_EMPTY | EMU_ARG_SLASH,
                                " <value> ", 0);
    if (!Executing() || type == PAR_TYPE_EMPTY)
        return 1;
    const ParResult &r = PAR_Result();
    switch (type) {
    case PAR_TYPE_ADDRESS:
        d.value = r.value.adr.address & 0xFFFFFFFFu;
        d.mask = 0;
        break;
    case PAR_TYPE_BITMASK:
        d.value = Low64(r.value.bitmask.value_bits);
        d.mask = Low64(r.value.bitmask.mask_bits);
        break;
    case PAR_TYPE_RANGE:
        if (r.value.r.elnumber != 2)
            CBF_ErrorSyntaxAtArgument();
        d.value = Low64(r.value.r.elemente[0]);
        d.mask = Low64(r.value.r.elemente[1]);
        d.flags |= BREAK_DATA_RANGE;
        break;
    case PAR_TYPE_ADDRESSRANGE:
        if (r.value.adrr.elnumber != 2)
            CBF_ErrorSyntaxAtArgument();
        d.value = r.value.adrr.elemente[0].address;
        d.mask = r.value.adrr.elemente[1].address;
        d.flags |= BREAK_DATA_RANGE;
        break;
    default:
        d.value = Low64(r.value.i);
        d.mask = 0;
        if (NUM_BigIsNegative(&r.value.i))
            d.flags |= BREAK_DATA_SIGNED;
        break;
    }
    d.flags |= BREAK_DATA_IN_USE;
    g_scan.dataGiven = true;
    return 1;
}

// Tasks and machines need the OS awareness, which has none to offer yet.
int OptTask(std::intptr_t) {
    CBF_MarkArgumentStart();
    CBF_ErrorAtArgument("##task_nstask");
}
int OptMachine(std::intptr_t) {
    CBF_MarkArgumentStart();
    CBF_ErrorAtArgument("##task_nsmachine");
}

int OptCore(std::intptr_t) {
    int pair = -1, core = -1;
    EMU_ParseCoreArgument(&pair, &core, true);
    g_scan.set.core = core >= 0 ? core : EMU_Run().currentCore;
    g_scan.set.options |= BREAK_OPT_CORE;
    return 1;
}

int OptSingleCore(std::intptr_t) {
    g_scan.set.singleCore = 1;
    return 1;
}

int OptCount(std::intptr_t) {
    CBF_MarkArgumentStart();
    const std::uint32_t type = CBF_ScanExpressionArgumentPrompt(PAR_TYPE_INTEGERS, " <count> ");
    if (!Executing() || type == PAR_TYPE_EMPTY)
        return 1;
    const NumBigInt &n = PAR_Result().value.i;
    if (NUM_BigIsNegative(&n))
        CBF_ErrorValueTooSmallAtArgument();
    std::uint64_t count = 0;
    if (!PAR_IntegerFits(n, 32, &count))
        CBF_ErrorValueTooLargeAtArgument();
    g_scan.set.count = static_cast<std::uint32_t>(count);
    g_scan.set.options |= BREAK_OPT_COUNT;
    return 1;
}

void LockAfterCondition() {
    Lock(kMarkers);
    Lock({"ALL", "ALLNOTHLL"});
}

int OptCondition(std::intptr_t) {
    LockAfterCondition();
    CBF_MarkArgumentStart();
    const char *start = CBF_SkipSpaces();
    // Checked for its syntax only: the condition is evaluated when the breakpoint is hit.
    PAR_ParseExpression(PAR_TYPE_BOOLEAN, PAR_FLAG_SYNTAX_ONLY | PAR_FLAG_CONSUME_END);
    const char *end = CBF_GetScanPosition();
    while (end > start && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n'))
        --end;
    const auto length = static_cast<std::size_t>(end - start);
    if (length >= kConditionLimit)
        CBF_ErrorValueTooLargeAtArgument();
    BreakConditionRecord &c = g_scan.set.condition;
    std::memcpy(c.text, start, length);
    c.text[length] = 0;
    c.flags &= ~BREAK_CONDITION_HLL;
    CBF_SkipSpaces();
    return 1;
}

// HLL conditions need the symbol layer, which has none to offer yet.
int OptVarCondition(std::intptr_t) {
    LockAfterCondition();
    CBF_MarkArgumentStart();
    CBF_ErrorAtArgument("@(=)##PAR_219");
}

int OptAfterStep(std::intptr_t) {
    g_scan.set.condition.flags |= BREAK_CONDITION_AFTER_STEP;
    return 1;
}

int OptCmd(std::intptr_t) {
    LockAfterCondition();
    CBF_MarkArgumentStart();
    std::vector<char> text(PAR_MAX_STRING + 1);
    CBF_ScanStringEx(" <command> ", text.data(), static_cast<int>(text.size()),
                     CBF_SCAN_DQUOTE_DOUBLED | CBF_SCAN_REQUIRED);
    BreakCommandRecord &c = g_scan.set.command;
    const std::size_t stored = std::strlen(c.text);
    const std::size_t added = std::strlen(text.data());
    if (stored + added + 2 > kCommandLimit)
        CBF_ErrorValueTooLargeAtArgument();
    if (stored > 0)
        c.text[stored] = '\n';
    std::memcpy(c.text + stored + (stored > 0 ? 1 : 0), text.data(), added + 1);
    return 1;
}

int OptResume(std::intptr_t) {
    g_scan.set.command.flags |= BREAK_COMMAND_RESUME;
    return 1;
}

int OptDialog(std::intptr_t value) {
    g_scan.set.dialogMode = static_cast<int>(value);
    return 1;
}

int OptIgnore(std::intptr_t) {
    return 1;
}

// ---- Scanner steps after the options -----------------------------------------------------------

std::uint32_t DefaultType(const ParResult *first) {
    const std::uint32_t mode = g_scan.mode;
    if (mode & BREAK_SCAN_RESTRICTED)
        return BREAK_TYPE_ANY;
    if (!(mode & BREAK_SCAN_SET))
        return kAllTypes;
    std::uint32_t access = 0;
    if (first) {
        if (first->value.type == PAR_TYPE_ADDRESSRANGE)
            access = first->value.adrr.elemente[0].access;
        else if (first->value.type == PAR_TYPE_ADDRESS)
            access = first->value.adr.access;
    }
    const std::uint32_t space = (access >> 28) & 3;
    const bool data = space == 2 || (space != 1 && (mode & BREAK_SCAN_HLL));
    if (!data)
        return BREAK_TYPE_PROGRAM;
    const std::uint32_t actions = g_scan.set.actions;
    if (actions & (BREAK_ACT_STOP | BREAK_ACT_SPOT | BREAK_ACT_COVERAGE))
        return ReadBreakpoints() ? kReadWrite : BREAK_TYPE_WRITE;
    return (Capabilities() & (BREAK_CAP_NO_READ | BREAK_CAP_DEFAULT_WRITE)) ? BREAK_TYPE_WRITE : kReadWrite;
}

// Cuts a value to 8w bits, sign-extending it when asked.
std::uint64_t CutToWidth(std::uint64_t value, unsigned width, bool sign) {
    const unsigned bits = 8 * width;
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    value &= mask;
    if (sign && (value >> (bits - 1)) & 1)
        value |= ~mask;
    return value;
}

void NormaliseData() {
    BreakDataCompare &d = g_scan.set.data;
    if (!(g_scan.mode & BREAK_SCAN_KEEP_SIGNED))
        d.flags &= ~BREAK_DATA_SIGNED;
    unsigned width = (d.flags & BREAK_DATA_WIDTH_MASK) >> BREAK_DATA_WIDTH_SHIFT;
    const unsigned defaultWidth = (g_scan.mode >> BREAK_SCAN_WIDTH_SHIFT) & 0xF;
    if (width == 0 && defaultWidth >= 1 && defaultWidth <= 8) {
        width = defaultWidth;
        d.flags |= width << BREAK_DATA_WIDTH_SHIFT;
    }
    if (width >= 1 && width <= 7) {
        const bool sign = (d.flags & BREAK_DATA_SIGNED) != 0;
        d.value = CutToWidth(d.value, width, sign);
        d.mask = CutToWidth(d.mask, width, sign && (d.flags & BREAK_DATA_RANGE));
    }
    g_scan.set.options |= BREAK_OPT_DATA;
}

void ScanOptionWords() {
    for (;;) {
        const char *p = CBF_SkipSpaces();
        if (p[0] != '/' || p[1] == '/')
            return;
        CBF_SetScanPosition(p + 1);
        CBF_SkipSpaces();
        CBF_PushTable(optionTable);
        CBF_ScanWord(0);
        CBF_entry *e = CBF_LookupWord(optionTable);
        if (!e) {
            if (g_scan.mode & BREAK_SCAN_TOLERANT) {
                CBF_SetScanPosition(p);
                return;
            }
            CBF_SetScanPosition(CBF_GetWordStart());
            CBF_Error(CBF_Match().lockedMatch ? "##cbf_lockkeyw" : "##cbf_invkeyw");
        }
        CBF_SetCurrentEntry(e);
        if (CBF_GetDelimiter() != CBF_DELIM_DOT)
            CBF_SkipSpaces();
        e->handler(e->next);
    }
}

// ---- Break.Set ---------------------------------------------------------------------------------

using SetAddress = BreakAddressArgument;

// An address typed without an access class keeps the generic class for the store to complete.
// The bounds of a plain number range come 64 bits wide; the top of a range that wraps is the top
// of the address space.
ParAddress Typed(const ParAddressElement &element, bool classTyped) {
    ParAddress a = element.Address();
    if (!classTyped)
        a.access = (a.access & 0xFFFFu) | PAR_ACC_GENERIC;
    if (const std::uint32_t highest = PAR_RequireAddressModel().highestOffset;
        highest != 0 && a.address > highest)
        a.address = highest;
    return a;
}

} // namespace

std::vector<BreakAddressArgument> BREAK_ScanAddressArguments(ParResult *first, bool *haveFirst,
                                                             std::uint32_t (*tag)(const ParResult &, int),
                                                             int tagArgument) {
    std::vector<BreakAddressArgument> out;
    for (;;) {
        const char *p = CBF_SkipSpaces();
        if (*p == '/' || (*p == 0 && Executing()))
            return out;
        const char *start = CBF_MarkArgumentStart();
        const std::uint32_t type =
            EMU_ParseArgumentPrompt(PAR_TYPE_ADDRESS | PAR_TYPE_ADDRESSRANGE | PAR_TYPE_EMPTY |
                                        EMU_ARG_SLASH | EMU_ARG_ONE_RANGE | EMU_ARG_FOUR_BOUNDS,
                                    " <address> ", 0);
        if (type == PAR_TYPE_EMPTY)
            return out;
        const ParResult &r = PAR_Result();
        const bool classTyped = r.scaninfo.s_accessmode_scanned != 0;
        if (!*haveFirst) {
            *first = r;
            *haveFirst = true;
        }
        const std::uint32_t flags = tag ? tag(r, tagArgument) : 0;
        std::vector<BreakAddressArgument> found;
        if (type == PAR_TYPE_ADDRESSRANGE) {
            for (std::uint32_t i = 0; i + 1 < r.value.adrr.elnumber && i + 1 < PAR_MAX_BOUNDS; i += 2)
                found.push_back({Typed(r.value.adrr.elemente[i], classTyped),
                                 Typed(r.value.adrr.elemente[i + 1], classTyped), true, flags});
        } else {
            const ParAddress a = Typed(r.value.adr, classTyped);
            found.push_back({a, a, false, flags});
        }
        if (out.size() + found.size() > kMaxAddresses) {
            CBF_SetScanPosition(start);
            CBF_ErrorSyntaxAtArgument();
        }
        out.insert(out.end(), found.begin(), found.end());
        if (*CBF_SkipSpaces() == ',') {
            CBF_SetScanPosition(CBF_GetScanPosition() + 1);
        }
    }
}

namespace {

// A plain Break: stop the target and, unless asked not to, wait a second for the stop.
void StopTarget(std::intptr_t value) {
    if (!EMU_Break(1) || (value & kNoWait))
        return;
    // The quiet wait leaves the break codes in memory (the stops that restart the target at once
    // need them there). This stop is final: the stopped program must not meet them, whether the
    // wait saw the stop or the target had stopped before the Break came.
    EMU_WaitStoppedEx(1000, 8);
    if (EMU_AnyCoreRunning()) {
        EMU_SetError(2);
        EMU_TestDeviceError();
        return;
    }
    BREAK_AfterStop(true);
}

int CmdReset(std::intptr_t) {
    CBF_EndOfArguments();
    if (Executing())
        BREAK_Reset();
    return 1;
}

// The group's default row is Break.direct: a plain "Break" stops the target.
CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "", "", "direct", kStopWithoutAddress, BREAK_CmdSet, nullptr,
     nullptr},
    {C, "S", "SET", "Set", 0, BREAK_CmdSet, nullptr, nullptr},
    {C, "A", "ASM", "Asm", kStopWithoutAddress | 1, BREAK_CmdSet, nullptr, nullptr},
    {C, "H", "HLL", "Hll", kStopWithoutAddress | 3, BREAK_CmdSet, nullptr, nullptr},
    {C, "M", "MIX", "Mix", kStopWithoutAddress | 2, BREAK_CmdSet, nullptr, nullptr},
    {C, "REQ", "REQUEST", "REQuest", kStopWithoutAddress | kNoWait, BREAK_CmdSet, nullptr, nullptr},
    {C, "D", "DELETE", "Delete", 0, BREAK_CmdDelete, nullptr, nullptr},
    {C, "EN", "ENABLE", "ENable", 0, BREAK_CmdEnable, nullptr, nullptr},
    {C, "DIS", "DISABLE", "DISable", 1, BREAK_CmdEnable, nullptr, nullptr},
    {C, "L", "LIST", "List", 0, BREAK_CmdList, nullptr, nullptr},
    {C, "PASS", "PASS", "PASS", 0, BREAK_CmdPass, nullptr, nullptr},
    {C, "I", "INIT", "Init", 0, BREAK_CmdInit, nullptr, nullptr},
    {C | CBF_FLAGNOSOFTKEY, "CLEAR", "CLEAR", "CLEAR", 0, BREAK_CmdClear, nullptr, nullptr},
    {C, "RES", "RESET", "RESet", 0, CmdReset, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "B", "BREAK", "Break", CBF_TableRef(groupTable), nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

CBF_entry *BREAK_CommandGroupTable() {
    return commandTable;
}

std::uint32_t BREAK_Capabilities() {
    return SYS_State().backendHooks.capability;
}

void BREAK_ScanOptions(const ParResult *first, std::uint32_t mode, std::uint32_t wanted,
                       BreakOptionSet *out) {
    g_scan = BreakSetState{};
    g_scan.mode = mode;
    PrepareTable(wanted);
    ScanOptionWords();
    BreakOptionSet &s = g_scan.set;
    if (!g_scan.typeGiven)
        s.typeMask = DefaultType(first);
    if (s.actions == BREAK_ACT_STOP && !(mode & BREAK_SCAN_SET))
        s.actions = kAllActions;
    if (g_scan.dataGiven)
        NormaliseData();
    if (s.condition.text[0])
        s.options |= BREAK_OPT_CONDITION;
    if (s.command.text[0])
        s.options |= BREAK_OPT_CMD;
    if (out)
        *out = s;
}

int BREAK_CmdSet(std::intptr_t value) {
    ParResult first;
    bool haveFirst = false;
    const std::vector<SetAddress> addresses = BREAK_ScanAddressArguments(&first, &haveFirst);
    BreakOptionSet set;
    BREAK_ScanOptions(haveFirst ? &first : nullptr, BREAK_SCAN_SET, BREAK_WANT_DATA | BREAK_WANT_CORE, &set);
    CBF_EndOfArguments();
    if (!Executing())
        return 1;
    const int kind = static_cast<int>(value & kDebugModeMask);
    if (kind >= 1 && kind <= 3)
        EMU_SetDebugMode(kind - 1);
    if (set.dialogMode == 0 && addresses.empty() && (value & kStopWithoutAddress)) {
        StopTarget(value);
        return 1;
    }
    if (set.dialogMode != 0 || addresses.empty())
        return 1; // the breakpoint dialog comes with the Break.List window
    const std::uint32_t options = set.options | static_cast<std::uint32_t>(value & BREAK_OPT_TEMPORARY);
    for (const SetAddress &a : addresses)
        BREAK_Set(a.start, a.range ? &a.end : nullptr, 0, set.typeMask, options, set.actions, &set.data,
                  &set.condition, &set.command, set.operandValid ? &set.operandStart : nullptr,
                  set.operandValid ? &set.operandEnd : nullptr, static_cast<std::uint32_t>(set.task),
                  static_cast<std::uint32_t>(set.task >> 32), set.machine, set.core,
                  static_cast<std::int32_t>(set.count));
    return 1;
}
