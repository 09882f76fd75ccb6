#include "emu/config/jtagchain.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/execute.h"
#include "cmd/num/bigint.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/result.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/config/apply.h"
#include "emu/config/cpu.h"
#include "emu/config/debugport.h"
#include "emu/config/syscmds.h"
#include "emu/config/tableflags.h"
#include "emu/core/poll.h"
#include "emu/core/sysmode.h"
#include "emu/message.h"
#include "emu/sysconfig.h"
#include "emu/targetstatus.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "script/functions/conventions.h"
#include "win/marks.h"
#include "win/message.h"
#include "win/output/cells.h"
#include "win/output/sink.h"
#include "win/window.h"

namespace {

constexpr const char *kNotDownScan =
    "System is not down. Refusing to scan JTAG chain while debugger is accessing target.";
constexpr const char *kNotDownModify =
    "System is not down. Refusing to modify JTAG settings while debugger is accessing target.";
constexpr int kChainColumnWidths[] = {36, 11, 7, 7, 7, 7};

struct JtagChainModule {
    std::array<std::unique_ptr<CMultitap>, SYS_MULTITAP_SLOTS> multitap;
    // The chain window: its selected device row (-1 none) and the menu items enabled when it opened.
    int selectedRow = -1;
    std::array<bool, SYS_TAP_KINDS> tapKindEnabled{};
};
JtagChainModule g_jtag;

void RestoreStartFlags();

void ResetJtagChainModule() {
    g_jtag = JtagChainModule{};
    RestoreStartFlags();
    g_jtag.multitap[0] = std::make_unique<CMultitapNone>();
}
QVX_REGISTER_RESET(ResetJtagChainModule, QVX_RESET_SUBSYSTEM)

SysJtagChainState &Jtag() {
    return SYS_State().jtag;
}

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

// The cores the chain settings are given for; a target whose cores are not named yet has one.
int ConfiguredCores() {
    const std::size_t named = SYS_ConfigSeam().coreNames.size();
    return static_cast<int>(std::clamp<std::size_t>(named, 1, SYS_MAX_CORES));
}

// The chain may be scanned and changed only while the debugger does not access the target.
bool SystemIsDown() {
    const int mode = SYS_ConfigSeam().systemMode;
    return mode == SYS_MODE_DOWN || mode == SYS_MODE_NODEBUG;
}

using ScannedValue = SysScannedValue;
ScannedValue ScanBounded(const char *prompt, std::int64_t low, std::int64_t high) {
    return SYS_ScanBounded(prompt, low, high);
}

// ---- Chain positions ----

enum ChainWord : int { kIrPre = 0, kIrPost = 1, kDrPre = 2, kDrPost = 3 };

std::int32_t &Relative(JtagChainEntry &e, int word) {
    switch (word) {
    case kIrPre:
        return e.IRPRE;
    case kIrPost:
        return e.IRPOST;
    case kDrPre:
        return e.DRPRE;
    default:
        return e.DRPOST;
    }
}
std::int32_t Fixed(const JtagChainEntry &e, int word) {
    switch (word) {
    case kIrPre:
        return e.fixedIRPRE;
    case kIrPost:
        return e.fixedIRPOST;
    case kDrPre:
        return e.fixedDRPRE;
    default:
        return e.fixedDRPOST;
    }
}

int CmdChainBits(std::intptr_t word) {
    const std::int64_t maximum = word == kIrPre || word == kIrPost ? 65535 : 255;
    auto &chain = Jtag().chain;
    std::vector<std::int32_t> values;
    std::int64_t lowest = 0;
    for (int i = 0; i < ConfiguredCores(); ++i) {
        lowest -= Fixed(chain[static_cast<std::size_t>(i)], static_cast<int>(word));
        const char *start = CBF_SkipSpaces();
        const ScannedValue v = ScanBounded(" <bits>  ", INT32_MIN, maximum);
        if (!v.given)
            break;
        if (v.value < lowest) {
            CBF_SetScanPosition(start);
            CBF_ErrorValueTooSmallAtArgument();
        }
        if (v.hexWithoutPoint && CBF_GetRadixMode() != 10 && (v.value < -9 || v.value > 9))
            WIN_PrintWarning("Value without '.' interpreted as hexadecimal number");
        values.push_back(static_cast<std::int32_t>(v.value));
    }
    if (!CBF_EndOfArguments())
        return 1;
    bool changed = false;
    auto store = [&](JtagChainEntry &entry, std::int32_t value) {
        std::int32_t &cell = Relative(entry, static_cast<int>(word));
        changed |= cell != value;
        cell = value;
    };
    if (values.size() >= 2) {
        for (std::size_t i = 0; i < values.size(); ++i)
            store(chain[i], values[i]);
    } else {
        for (JtagChainEntry &entry : chain)
            store(entry, values.empty() ? 0 : values[0]);
    }
    if (changed)
        SYS_ApplyConfigChange(0);
    return 1;
}

// ---- TAP state, TCK level, tri-state and slave ----

CBF_entry tapStateKeywords[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    {CBF_TYPEVALUEKEYWORD, "RTI", "RUNTESTIDLE", "RunTestIdle", 12, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "SELDR", "SELECTDRSCAN", "SELectDRscan", 7, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "SELIR", "SELECTIRSCAN", "SELectIRscan", 4, nullptr, nullptr,
     nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "CDR", "CAPTUREDR", "CaptureDR", 6, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "CIR", "CAPTUREIR", "CaptureIR", 14, nullptr, nullptr,
     nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "E1DR", "EXIT1DR", "Exit1DR", 1, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "E1IR", "EXIT1IR", "Exit1IR", 9, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "E2DR", "EXIT2DR", "Exit2DR", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "E2IR", "EXIT2IR", "Exit2IR", 8, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "PDR", "PAUSEDR", "PauseDR", 3, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "PIR", "PAUSEIR", "PauseIR", 11, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "SDR", "SHIFTDR", "ShiftDR", 2, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "SIR", "SHIFTIR", "ShiftIR", 10, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "UDR", "UPDATEDR", "UpdateDR", 5, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "UIR", "UPDATEIR", "UpdateIR", 13, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "TLR", "TESTLOGICRESET", "TestLogicReset", 15, nullptr,
     nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry tckLevelKeywords[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    {CBF_TYPEVALUEKEYWORD, "L", "LOW", "Low", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "H", "HIGH", "High", 1, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// The keyword of a value of a keyword table, or the number when none has it.
std::string KeywordText(const CBF_entry *table, std::int64_t value) {
    for (const CBF_entry *e = table; CBF_EntryType(e) != CBF_TYPEEND; ++e)
        if (CBF_EntryType(e) == CBF_TYPEVALUEKEYWORD && e->next == value)
            return e->softkey;
    return std::to_string(value) + ".";
}

// A keyword of the table or a value within the bounds; false when nothing was given.
bool ScanKeywordOrValue(CBF_entry *table, std::int64_t low, std::int64_t high, std::int64_t *out) {
    if (CBF_ScanKeyword(table)) {
        *out = CBF_Match().entry->next;
        return true;
    }
    const ScannedValue v = ScanBounded(" <value> ", low, high);
    if (v.given)
        *out = v.value;
    return v.given;
}

void ShowTapState() {
    WIN_StatusMessage(("Multicore TAP state is " + KeywordText(tapStateKeywords, Jtag().TAPState)).c_str());
}
void ShowTckLevel() {
    WIN_StatusMessage(
        ("Assumed TCK level when debugger in tristate is " + KeywordText(tckLevelKeywords, Jtag().TCKLevel))
            .c_str());
}

int CmdTapState(std::intptr_t) {
    ShowTapState();
    std::int64_t value = 0;
    const char *start = CBF_SkipSpaces();
    const bool given = ScanKeywordOrValue(tapStateKeywords, 0, 15, &value);
    if (!given && Executing() && *start == '\0')
        CBF_ErrorNeedKeyword();
    if (!CBF_EndOfArguments())
        return 1;
    if (value != Jtag().TAPState) {
        Jtag().TAPState = static_cast<std::int32_t>(value);
        SYS_CommitSystemConfig();
        ShowTapState();
    }
    return 1;
}

int CmdTckLevel(std::intptr_t) {
    ShowTckLevel();
    std::int64_t value = 0;
    const bool given = ScanKeywordOrValue(tckLevelKeywords, 0, 1, &value);
    if (!CBF_EndOfArguments())
        return 1;
    if (given)
        Jtag().TCKLevel = static_cast<std::int32_t>(value);
    SYS_CommitSystemConfig();
    ShowTckLevel();
    return 1;
}

int CmdFlagByte(std::intptr_t which) {
    std::uint8_t &flag = which == 0 ? Jtag().TriState : Jtag().Slave;
    bool on = flag != 0;
    CBF_ScanOnOff(&on);
    if (!CBF_EndOfArguments())
        return 1;
    flag = on ? 1 : 0;
    SYS_ApplyConfigChange(0);
    return 1;
}

// ---- Extra cycles (shared with the debug box) ----

int CmdAddCycles(std::intptr_t pause) {
    const ScannedValue dr = ScanBounded("<DR>", 0, 65535);
    const ScannedValue ir = ScanBounded("<IR>", 0, 65535);
    if (!CBF_EndOfArguments())
        return 1;
    const std::uint64_t half =
        static_cast<std::uint64_t>(dr.value) << 16 | static_cast<std::uint64_t>(ir.value);
    if (!SYS_SetDebugPortAddCycles(pause != 0, static_cast<std::uint32_t>(half)))
        CBF_Error("##cbf_lockcomm");
    return 1;
}

// ---- cJTAG ----

CBF_entry cjtagFlagKeywords[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    {CBF_TYPEVALUEKEYWORD, "NOTCA", "NOTCA", "  NOTCA  ", 0x1, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "NOKEEPER", "NOKEEPER", "NOKEEPER ", 0x2, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "INVSREDGE", "INVSREDGE", "INVSREDGE", 0x4, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "OLDOPCODES", "OLDOPCODES", "OLDOPCODES", 0x8, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "APFCUNLCK", "APFCUNLCK", "APFCUNLCK", 0x10, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "USEOAC", "USEOAC", " USEOAC  ", 0x20, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD, "INVTMSCIN", "INVTMSCIN", "INVTMSCIN", 0x40, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGNOSOFTKEY, "OACSEL", "OACSEL", "OACSEL", -1, nullptr, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
constexpr std::uint32_t kCjtagUseOac = 0x20;

bool IsCjtagPortType() {
    const std::uint32_t type = SYS_State().debugPort.DebugPortType;
    return type == 4 || type == 6;
}

void ShowCjtagFlags() {
    char text[80];
    const SysJtagChainState &j = Jtag();
    if ((j.CJtagFlags & kCjtagUseOac) && j.CJtagOacsel != 0)
        std::snprintf(text, sizeof text, "CJTAGFLAGS: 0x%x OACSEL %d", j.CJtagFlags,
                      static_cast<int>(j.CJtagOacsel));
    else
        std::snprintf(text, sizeof text, "CJTAGFLAGS: 0x%x", j.CJtagFlags);
    WIN_StatusMessage(text);
}

CBF_entry *FindConfigEntry(const char *key);

int CmdCjtagFlags(std::intptr_t) {
    ShowCjtagFlags();
    std::uint32_t flags = 0;
    std::uint32_t oacsel = 0;
    CBF_SetEntryDisabled(cjtagFlagKeywords, "OACSEL", true);
    while (*CBF_SkipSpaces() != '\0') {
        if (flags & kCjtagUseOac)
            CBF_SetEntryDisabled(cjtagFlagKeywords, "OACSEL", false);
        if (CBF_ScanKeyword(cjtagFlagKeywords)) {
            const std::intptr_t value = CBF_Match().entry->next;
            if (value == -1)
                oacsel = static_cast<std::uint32_t>(ScanBounded(" <value> ", 0, UINT32_MAX).value);
            else
                flags |= static_cast<std::uint32_t>(value);
            continue;
        }
        // A keyword not offered here (OACSEL before USEOAC) is no number either.
        const char *word = CBF_GetWordBuffer();
        if (std::isalpha(static_cast<unsigned char>(word[0])) &&
            std::strspn(word, "0123456789ABCDEFabcdef") != std::strlen(word))
            CBF_ErrorInvalidKeyword();
        const ScannedValue v = ScanBounded(" <value> ", INT32_MIN, UINT32_MAX);
        if (!v.given)
            break;
        flags |= static_cast<std::uint32_t>(v.value);
    }
    if (!CBF_EndOfArguments())
        return 1;
    if (!(flags & kCjtagUseOac))
        oacsel = 0;
    SysJtagChainState &j = Jtag();
    if (flags == j.CJtagFlags && oacsel == j.CJtagOacsel)
        return 1;
    if (CBF_entry *entry = FindConfigEntry("CJTAGFLAGS"); entry && (entry->type & CBF_FLAGOWNER))
        CBF_Error("##cbf_lockcomm");
    SYS_StoreCjtagFlags(flags, oacsel);
    SYS_SendCjtagSettings();
    ShowCjtagFlags();
    return 1;
}

int CmdCjtagTca(std::intptr_t) {
    const char *start = CBF_SkipSpaces();
    const std::uint32_t type = CBF_ScanValue(" <value> ");
    std::uint64_t value = 1;
    if (type != PAR_TYPE_EMPTY && Executing()) {
        const NumBigInt &v = PAR_Result().value.i;
        if (!NUM_BigFitsUnsigned64(&v) && !NUM_BigFitsSigned64(&v)) {
            CBF_SetScanPosition(start);
            CBF_ErrorValueTooLargeAtArgument();
        }
        value = PAR_IntegerLow64(v);
    }
    if (!CBF_EndOfArguments())
        return 1;
    Jtag().CJtagTca = value;
    SYS_CommitSystemConfig();
    return 1;
}

// ---- Multi-TAP ----

CBF_entry multitapKeywords[] = {
    {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"},
    {CBF_TYPEVALUEKEYWORD, "NONE", "NONE", "NONE", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGDISABLED, "PTAP", "PRIMARYTAP", "PrimaryTAP", 4, nullptr, nullptr,
     nullptr},
    {CBF_TYPEVALUEKEYWORD | CBF_FLAGDISABLED, "JSEQ", "JTAGSEQUENCE", "JtagSEQuence", 5, nullptr, nullptr,
     nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int CmdMultitap(std::intptr_t) {
    if (!CBF_ScanKeyword(multitapKeywords)) {
        if (CBF_GetWordBuffer()[0] != 0)
            CBF_ErrorInvalidKeyword();
        if (!CBF_EndOfArguments())
            return 1;
        CBF_ExecuteCommandLine("SYStem.CONFIG.state /MultiTap");
        return 1;
    }
    const std::intptr_t value = CBF_Match().entry->next;
    if (!CBF_EndOfArguments())
        return 1;
    const int slot = static_cast<int>(value & 0xFFFF);
    if (slot == 0) {
        for (int i = 1; i < SYS_MULTITAP_SLOTS; ++i)
            if (CMultitap *m = SYS_MultitapSlot(i))
                m->Deselect();
        SYS_CommitSystemConfig();
    } else if (CMultitap *m = SYS_MultitapSlot(slot)) {
        m->Select(static_cast<int>(value >> 16));
    }
    return 1;
}

// ---- Nios II chain settings ----

int CmdNiosChainValue(std::intptr_t which) {
    const ScannedValue v = ScanBounded(" <value> ", INT32_MIN, UINT32_MAX);
    if (!CBF_EndOfArguments())
        return 1;
    const std::int32_t value = v.given ? static_cast<std::int32_t>(v.value) : -1;
    SysJtagChainState &j = Jtag();
    (which == 0 ? j.InstanceNR : which == 1 ? j.CPUID : j.JtagUartNR) = value;
    SYS_CommitSystemConfig();
    return 1;
}

int CmdJtagUartSync(std::intptr_t) {
    const ScannedValue v = ScanBounded(" <value> ", INT32_MIN, UINT32_MAX);
    std::vector<bool> bits;
    if (v.given) {
        while (bits.size() < 128) {
            const ScannedValue bit = ScanBounded("<sync bit>", INT64_MIN, INT64_MAX);
            if (!bit.given)
                break;
            bits.push_back(bit.value != 0);
        }
    }
    if (!CBF_EndOfArguments())
        return 1;
    JtagUartSync &sync = Jtag().JtagUartSYNC;
    if (!v.given) {
        sync.value = 0;
        sync.bitCount = 0;
        sync.mask[0] = 0;
    } else {
        sync.value = static_cast<std::uint32_t>(v.value);
        sync.bitCount = static_cast<std::uint32_t>(bits.size());
        if (bits.empty())
            sync.mask[0] = 0;
        else
            sync.mask.fill(0);
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[i])
                sync.mask[i / 32] |= 1u << (i % 32);
    }
    SYS_CommitSystemConfig();
    return 1;
}

// ---- SYStem.DETECT ----

// The options of the DaisyChain line being read.
int g_detectOptions = 0;
extern CBF_entry daisyChainOptions[];

int OptDetect(std::intptr_t value) {
    g_detectOptions |= static_cast<int>(value);
    // The generic scan takes no further options.
    if (value == 1)
        CBF_LockAllEntries(daisyChainOptions);
    return 1;
}

CBF_entry daisyChainOptions[] = {
    {CBF_TYPECOMMAND, "G", "GENERIC", "Generic", 1, OptDetect, nullptr, nullptr},
    {CBF_TYPECOMMAND, "TRST", "TRST", "TRST", 2, OptDetect, nullptr, nullptr},
    {CBF_TYPECOMMAND, "RESET", "RESET", "RESET", 4, OptDetect, nullptr, nullptr},
    {CBF_TYPECOMMAND, "IDCODETRST", "IDCODETRST", "IDCODETRST", 0x10, OptDetect, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

void RunDetection(int kind, int options) {
    EMU_DetectJtagChain(kind, 0, 0, options);
    SYS_ReloadCpuMenus();
}

int CmdDetect(std::intptr_t kind) {
    g_detectOptions = 0;
    if (kind == 2) {
        CBF_UnlockAllEntries(daisyChainOptions);
        CBF_SkipSpaces();
        CBF_ScanOptions(daisyChainOptions);
    }
    const int options = g_detectOptions;
    if (!CBF_EndOfArguments())
        return 1;
    if (kind == 2 && options != 0)
        RunDetection(9, options);
    else
        RunDetection(static_cast<int>(kind), 0);
    return 1;
}

int CmdScanCpuIds(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 52;
    message->bytes[EMU_MSG_SUBCODE] = 1;
    EMU_MsgSend(message, EMU_MSG_HEADER, 16);
    const int status = EMU_MsgComplete(message);
    if (status != 1) {
        EMU_SetError(status);
        EMU_CheckDeviceError();
    }
    return 1;
}

int CmdShowChain(std::intptr_t) {
    if (!CBF_EndOfArguments())
        return 1;
    SYS_ShowChain();
    return 1;
}

// ---- The JTAG clock ----

int CmdJtagClock(std::intptr_t) {
    const char *start = CBF_SkipSpaces();
    std::uint64_t hz = 0;
    if (CBF_ScanFrequency(&hz) == 0) {
        CBF_EndOfArguments();
        return 1;
    }
    if (Executing()) {
        const std::uint64_t lowest = 1000;
        if (hz < lowest) {
            CBF_SetScanPosition(start);
            CBF_ErrorValueTooSmallAtArgument();
        }
        if (hz > 100000000) {
            CBF_SetScanPosition(start);
            CBF_ErrorValueTooLargeAtArgument();
        }
    }
    if (!CBF_EndOfArguments())
        return 1;
    SYS_State().jtagScan.JtagClockHz = static_cast<std::int32_t>(hz);
    SYS_CommitSystemConfig();
    return 1;
}

// ---- Tables ----

CBF_entry jtagKeywords[] = {
    {CBF_TYPECOMMAND, "IRPRE", "IRPRE", "IRPRE", kIrPre, CmdChainBits, nullptr,
     "@(+)SYS_CONFIG_IRPRE;bdm*;nexus*"},
    {CBF_TYPECOMMAND, "IRPOST", "IRPOST", "IRPOST", kIrPost, CmdChainBits, nullptr,
     "@(+)SYS_CONFIG_IRPOST;bdm*;nexus*"},
    {CBF_TYPECOMMAND, "DRPRE", "DRPRE", "DRPRE", kDrPre, CmdChainBits, nullptr,
     "@(+)SYS_CONFIG_DRPRE;bdm*;nexus*"},
    {CBF_TYPECOMMAND, "DRPOST", "DRPOST", "DRPOST", kDrPost, CmdChainBits, nullptr,
     "@(+)SYS_CONFIG_DRPOST;bdm*;nexus*"},
    {CBF_TYPECOMMAND, "TS", "TRISTATE", "TriState", 0, CmdFlagByte, nullptr, "@(+)SYS_CONFIG_TRISTATE;bdm*"},
    {CBF_TYPECOMMAND, "S", "SLAVE", "Slave", 1, CmdFlagByte, nullptr, "@(+)SYS_CONFIG_SLAVE;bdm*"},
    {CBF_TYPECOMMAND, "TAPS", "TAPSTATE", "TAPState", 0, CmdTapState, nullptr,
     "@(+)SYS_CONFIG_TAPSTATE;bdm*"},
    {CBF_TYPECOMMAND, "TCKL", "TCKLEVEL", "TCKLevel", 0, CmdTckLevel, nullptr,
     "@(+)SYS_CONFIG_TCKLEVEL;bdm*"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry debugPortKeywords[] = {
    {CBF_TYPECOMMAND, "TS", "TRISTATE", "TriState", 0, CmdFlagByte, nullptr, "@(+)SYS_CONFIG_TRISTATE;bdm*"},
    {CBF_TYPECOMMAND, "S", "SLAVE", "Slave", 1, CmdFlagByte, nullptr, "@(+)SYS_CONFIG_SLAVE;bdm*"},
    {CBF_TYPECOMMAND, "CJTAGFLAGS", "CJTAGFLAGS", "CJTAGFLAGS", 0, CmdCjtagFlags, nullptr,
     "@(+)SYS_CONFIG_CJTAGFLAGS;bdm*"},
    {CBF_TYPECOMMAND, "CJTAGTCA", "CJTAGTCA", "CJTAGTCA", 0, CmdCjtagTca, nullptr,
     "@(+)SYS_CONFIG_CJTAGTCA;bdm*"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry configKeywords[] = {
    {CBF_TYPEINCLUDE, "", "", "jtag", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEINCLUDE, "", "", "debugport", 0, nullptr, nullptr, nullptr},
    {CBF_TYPECOMMAND, "ADDRTICYCLES", "ADDRTICYCLES", "ADDRTICYCLES", 0, CmdAddCycles, nullptr,
     "@(+)SYS_CONFIG_ADDRTICYCLES;bdm*"},
    {CBF_TYPECOMMAND, "ADDPAUSECYCLES", "ADDPAUSECYCLES", "ADDPAUSECYCLES", 1, CmdAddCycles, nullptr,
     "@(+)SYS_CONFIG_ADDPAUSECYCLES;bdm*"},
    {CBF_TYPECOMMAND, "MULTITAP", "MULTITAP", "MULTITAP ", 0, CmdMultitap, nullptr,
     "@(=)emu:SYS.CONFIG.MULTITAP;"},
    {CBF_TYPECOMMAND, "INR", "INSTANCENR", "InstanceNR", 0, CmdNiosChainValue, nullptr,
     "@(+)SYS_CONFIG_INSTANCENR;bdmnios"},
    {CBF_TYPECOMMAND, "CPUID", "CPUID", "CPUID", 1, CmdNiosChainValue, nullptr,
     "@(+)SYS_CONFIG_CPUID;bdmnios"},
    {CBF_TYPECOMMAND, "JUNR", "JTAGUARTNR", "JtagUartNR", 2, CmdNiosChainValue, nullptr,
     "@(+)SYS_CONFIG_JTAGUARTNR;bdmnios"},
    {CBF_TYPECOMMAND, "JUSYNC", "JTAGUARTSYNC", "JtagUartSYNC", 0, CmdJtagUartSync, nullptr,
     "@(+)SYS_CONFIG_JTAGUARTSYNC;bdmnios"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry detectTable[] = {
    {CBF_TYPECOMMAND, "DC", "DAISYCHAIN", "DaisyChain", 2, CmdDetect, nullptr, "@(+)SYS_DETECT_DC;bdm*"},
    {CBF_TYPECOMMAND, "IDC", "IDCODE", "IDCode", 3, CmdDetect, nullptr, "@(+)SYS_DETECT_IDC;bdm*"},
    {CBF_TYPECOMMAND, "JC", "JTAGCLOCK", "JtagClock", 4, CmdDetect, nullptr, "@(+)SYS_DETECT_JC;bdm*"},
    {CBF_TYPECOMMAND, "SHOWC", "SHOWCHAIN", "SHOWChain", 0, CmdShowChain, nullptr,
     "@(=)emu:sys.detect.showc;bdm*;nexus*"},
    {CBF_TYPECOMMAND, "SCIDS", "SCANCPUIDS", "ScanCpuIDS", 0, CmdScanCpuIds, nullptr,
     "@(+)SYS_DETECT_SCIDS;bdmnios"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry SYS_JtagCommandsRows[] = {
    {CBF_TYPEPRECOMMAND, "DETECT", "DETECT", "DETECT", CBF_TableRef(detectTable), nullptr, nullptr,
     "@(+)SYS_DETECT;bdm*"},
    {CBF_TYPECOMMAND, "JC", "JTAGCLOCK", "JtagClock", 0, CmdJtagClock, nullptr, "@(+)SYS_JC;bdm*"},
    {CBF_TYPECOMMAND, "BC", "BDMCLOCK", "", 0, CmdJtagClock, nullptr, "@(+)SYS_JC;bdm*"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

CBF_entry *FindConfigEntry(const char *key) {
    return CBF_FindEntryDeep(SYS_JtagConfigTable(), key);
}

// ---- Script functions ----

void FnChainWord(ParResult *result, const ParResult *const *args, int word) {
    const std::size_t index = static_cast<std::size_t>(FCT_ArgClamped(args[0], 0, SYS_MAX_CORES - 1));
    JtagChainEntry &entry = Jtag().chain[index];
    FCT_SetInteger(result, static_cast<std::int64_t>(Relative(entry, word)) + Fixed(entry, word));
}
void FnIrPre(ParResult *r, const ParResult *const *a) {
    FnChainWord(r, a, kIrPre);
}
void FnIrPost(ParResult *r, const ParResult *const *a) {
    FnChainWord(r, a, kIrPost);
}
void FnDrPre(ParResult *r, const ParResult *const *a) {
    FnChainWord(r, a, kDrPre);
}
void FnDrPost(ParResult *r, const ParResult *const *a) {
    FnChainWord(r, a, kDrPost);
}

void FnJtagTap(ParResult *result, const ParResult *const *args) {
    std::string name = FCT_ArgText(args[0]);
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char *const kWords[] = {"IRPRE", "IRPOST", "DRPRE", "DRPOST"};
    int word = -1;
    std::string part;
    for (int i = 0; i < 4 && word < 0; ++i) {
        const std::size_t n = std::strlen(kWords[i]);
        if (name.compare(0, n, kWords[i]) == 0 && (name.size() == n || name[n] == '.')) {
            word = i;
            part = name.substr(n);
        }
    }
    if (word < 0 || (!part.empty() && part != ".FIXED" && part != ".ABSOLUTE"))
        FCT_Error("##cbf_invval");
    const std::int64_t core = FCT_ArgInRange(args[1], 0, ConfiguredCores());
    JtagChainEntry &entry = Jtag().chain[static_cast<std::size_t>(core == 0 ? 0 : core - 1)];
    std::int64_t value = Relative(entry, word);
    if (part == ".FIXED")
        value = Fixed(entry, word);
    else if (part == ".ABSOLUTE")
        value += Fixed(entry, word);
    FCT_SetInteger(result, value);
}

void FnSlave(ParResult *result, const ParResult *const *) {
    FCT_SetBoolean(result, Jtag().Slave != 0);
}
void FnTapState(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, Jtag().TAPState);
}

template <KelFunctionHandler H> constexpr KelFunctionHandler C = FCT_Conventional<H>;
constexpr std::uint32_t I = KEL_KIND_INTEGER, B = KEL_KIND_BOOLEAN, S = KEL_KIND_STRING;

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("SYStem.CONFIG.IRPRE", C<FnIrPre>, I, {I}),
    PAR_FunctionRow("SYStem.CONFIG.IRPOST", C<FnIrPost>, I, {I}),
    PAR_FunctionRow("SYStem.CONFIG.DRPRE", C<FnDrPre>, I, {I}),
    PAR_FunctionRow("SYStem.CONFIG.DRPOST", C<FnDrPost>, I, {I}),
    PAR_FunctionRow("SYStem.CONFIG.JTAGTAP", C<FnJtagTap>, I, {S, I}, KEL_FN_CANONICAL, KEL_FUNC_RAWTEXT(0)),
    PAR_FunctionRow("SYStem.CONFIG.Slave", C<FnSlave>, B),
    PAR_FunctionRow("SYStem.CONFIG.TAPState", C<FnTapState>, I),
    KelFunctionRecord{},
};

// ---- The chain scan ----

std::uint32_t U32At(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool Analysable(const EmuJtagTap &device) {
    return device.words[0] != 0 && device.words[0] <= 65534;
}

// ---- The chain window ----

constexpr WinTag kChainWindowTag = WIN_MakeTag('J', 'C', 'H', 'N');

int ChainMenuEntry(std::intptr_t tapKind);

CBF_entry chainMenu[] = {
    {CBF_TYPETITLE, "", "", "Set PRE / POST for...", 0, nullptr, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:reg]CPU", 0, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM | CBF_FLAGDISABLED, "", "", "[:list]DAP", 1, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM | CBF_FLAGDISABLED, "", "", "[:list]DAP2", 2, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM | CBF_FLAGDISABLED, "", "", "[:alist]ETB", 3, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM | CBF_FLAGDISABLED, "", "", "[:alist]RTP", 4, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM | CBF_FLAGDISABLED, "", "", "NEXT", 5, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM | CBF_FLAGDISABLED, "", "", "DMA", 6, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM | CBF_FLAGDISABLED, "", "", "MTAP", 7, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM | CBF_FLAGDISABLED, "", "", "CHIP", 8, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:config]View PRE / POST settings", 100, ChainMenuEntry, nullptr, nullptr},
    {CBF_TYPEMENUITEM, "", "", "[:removeall]Clear all PRE / POST settings", 101, ChainMenuEntry, nullptr,
     nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

int ChainMenuEntry(std::intptr_t action) {
    if (action == 100)
        SYS_ChainMenuViewSettings();
    else if (action == 101)
        SYS_ChainMenuClearAll();
    else
        SYS_ChainMenuSetPrePost(static_cast<int>(action));
    return 1;
}

int ChainWindowUpdate(WinRecord *w) {
    WinSinkState &sink = WIN_Sink();
    WIN_SelectOutputArea(WIN_AREA_HEADER);
    sink.ops->SetCursor(0, 0);
    sink.attribute = WIN_MakeAttribute(WIN_ATTR_LAST_FIXED_LINE);
    char header[128];
    std::snprintf(header, sizeof header, "%-*s%-11s%-7s%-7s%-7s%-7s", kChainColumnWidths[0], "Device Name",
                  "IDCODE", "IRPRE", "IRPOST", "DRPRE", "DRPOST");
    sink.ops->PutString(header);
    WIN_BlankToLineEnd(' ', WIN_ATTR_LAST_FIXED_LINE);
    WIN_SelectOutputArea(WIN_AREA_BODY);
    const auto &devices = EMU_DetectedTaps();
    int line = 0;
    for (const EmuJtagTap &device : devices) {
        const std::uint32_t attribute = line == g_jtag.selectedRow ? 0x9200u : 0x9000u;
        sink.ops->SetCursor(0, line);
        sink.attribute = WIN_MakeAttribute(attribute);
        sink.ops->PutString(SYS_ChainRowText(device, kChainColumnWidths[0]).c_str());
        WIN_BlankToLineEnd(' ', attribute);
        ++line;
    }
    w->contentHeight = static_cast<int>(devices.size()) + 1;
    w->contentWidth = kChainColumnWidths[0] + 39;
    sink.ops->SetCursor(0, line);
    WIN_ClearToEnd();
    return 1;
}

int ChainWindowEvent(WinRecord *w, int code) {
    const int row = WIN_MouseCell().scrolledLine;
    // A double click does what Enter does.
    const int result = SYS_ChainWindowEvent(code == 3 ? 4 : code, row);
    if (code == 2 && row >= 0 && static_cast<std::size_t>(row) < EMU_DetectedTaps().size())
        WIN_SetMark(w, WIN_WHOLE, WIN_WHOLE, row);
    return result;
}

bool ContainsNoCase(std::string text, const char *word) {
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text.find(word) != std::string::npos;
}

const SysTableFlags g_startFlags{jtagKeywords,         debugPortKeywords, configKeywords,   detectTable,
                                 SYS_JtagCommandsRows, cjtagFlagKeywords, multitapKeywords, daisyChainOptions,
                                 tapStateKeywords,     tckLevelKeywords,  chainMenu};

void RestoreStartFlags() {
    g_startFlags.Restore();
}

} // namespace

SysScannedValue SYS_ScanBounded(const char *prompt, std::int64_t low, std::int64_t high) {
    SysScannedValue out;
    const char *start = CBF_SkipSpaces();
    const std::uint32_t type = CBF_ScanValue(prompt);
    if (type == PAR_TYPE_EMPTY || !Executing())
        return out;
    const NumBigInt &v = PAR_Result().value.i;
    const bool fits = NUM_BigFitsSigned64(&v);
    const std::int64_t value = static_cast<std::int64_t>(PAR_IntegerLow64(v));
    if (!fits || value > high) {
        CBF_SetScanPosition(start);
        CBF_ErrorValueTooLargeAtArgument();
    }
    if (value < low) {
        CBF_SetScanPosition(start);
        CBF_ErrorValueTooSmallAtArgument();
    }
    out.given = true;
    out.value = value;
    out.hexWithoutPoint = type == PAR_TYPE_HEX && !(start[0] == '0' && (start[1] == 'x' || start[1] == 'X'));
    return out;
}

bool CMultitap::IsLocked() {
    return selected != 0 || SYS_ConfigSeam().systemMode > SYS_MODE_NODEBUG_STANDBY;
}
bool CMultitapNone::IsSelected() {
    for (int i = 1; i < SYS_MULTITAP_SLOTS; ++i)
        if (CMultitap *m = SYS_MultitapSlot(i); m && m->IsSelected())
            return false;
    return true;
}
CMultitap *SYS_MultitapSlot(int slot) {
    if (slot < 0 || slot >= SYS_MULTITAP_SLOTS)
        return nullptr;
    return g_jtag.multitap[static_cast<std::size_t>(slot)].get();
}

const char *SYS_TapKindPrefix(int tapKind) {
    static const char *const kPrefixes[SYS_TAP_KINDS] = {"",     "DAP", "DAP2", "ETB", "RTP",
                                                         "NEXT", "DMA", "MTAP", "CHIP"};
    return tapKind >= 0 && tapKind < SYS_TAP_KINDS ? kPrefixes[tapKind] : "";
}

bool SYS_TapKindPresent(int tapKind) {
    if (tapKind < 0 || tapKind >= SYS_TAP_KINDS)
        return false;
    const std::string key = std::string(SYS_TapKindPrefix(tapKind)) + "IRPRE";
    const CBF_entry *entry = FindConfigEntry(key.c_str());
    return entry && !(entry->type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED));
}

void JtagChainEntry_SetRelative(JtagChainEntry &entry, std::int32_t value) {
    entry.IRPRE = entry.IRPOST = entry.DRPRE = entry.DRPOST = value;
}

bool JtagChainEntry_IsSet(const JtagChainEntry &entry) {
    return entry.IRPRE || entry.IRPOST || entry.DRPRE || entry.DRPOST || entry.fixedIRPRE ||
           entry.fixedIRPOST || entry.fixedDRPRE || entry.fixedDRPOST;
}

void SYS_ResetJtagChainSettings() {
    SysJtagChainState &j = Jtag();
    for (auto *table : {&j.chain, &j.traceChain})
        for (JtagChainEntry &entry : *table)
            JtagChainEntry_SetRelative(entry, 0);
    j.TAPState = 7;
    j.TCKLevel = 0;
    j.TriState = 0;
    j.Slave = EMU_InstanceNumber() > 1 ? 1 : 0;
    j.CJtagTca = 1;
    j.CJtagFlags = 0;
    j.CJtagOacsel = 0;
    j.InstanceNR = j.CPUID = j.JtagUartNR = -1;
    j.JtagUartSYNC = JtagUartSync{};
}

void SYS_StoreCjtagFlags(std::uint32_t flags, std::uint32_t oacsel) {
    SysJtagChainState &j = Jtag();
    if (!IsCjtagPortType()) {
        j.CJtagFlags = 0;
        j.CJtagOacsel = 0;
        return;
    }
    j.CJtagFlags = flags;
    j.CJtagOacsel = flags & kCjtagUseOac ? oacsel : 0;
}

void SYS_SetChainPrePost(int tapKind, const EmuJtagTap &device) {
    const char *prefix = SYS_TapKindPrefix(tapKind);
    if (!Analysable(device)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Cannot set %s JTAG settings, because scan could not fully analyze this device.",
                      prefix);
        WIN_PrintWarning(text);
        return;
    }
    if (tapKind < 0 || tapKind >= SYS_TAP_KINDS)
        return;
    static const char *const kWords[] = {"IRPRE", "IRPOST", "DRPRE", "DRPOST"};
    for (int i = 0; i < 4; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "SYStem.CONFIG %s%s %i.", prefix, kWords[i],
                      static_cast<int>(device.words[i + 1]));
        if (CBF_ExecuteCommandLine(line) != 1)
            return;
    }
    WIN_PrintNote("JTAG PRE & POST parameters set.");
}

void SYS_ShowChain() {
    EMU_ApplyRefreshResult();
    if (!SystemIsDown()) {
        WIN_PrintWarning(kNotDownScan);
        return;
    }
    EMU_ClearDetectedTaps();
    EmuMessage *message = EMU_MsgAlloc();
    message->bytes[EMU_MSG_CODE] = 1;
    message->bytes[EMU_MSG_SUBCODE] = 12;
    // The IDCODE scan kind of the detection request.
    message->SetU32(EMU_MSG_PAYLOAD, 3);
    EMU_MsgSend(message, EMU_MSG_HEADER + 4, 16);
    const int length = std::min<int>(message->ReplyLength(), EMU_MSG_TOTAL_MAX - EMU_MSG_HEADER);
    const std::vector<std::uint8_t> reply(message->Payload(), message->Payload() + length);
    const int status = EMU_MsgComplete(message);
    if (status == 43) {
        HOST_ErrorText("Cannot scan JTAG Chain: Your Debug Port is not using JTAG.");
        return;
    }
    if (status != 1 || reply.size() < 4 || U32At(reply.data()) != 1)
        return;
    EMU_ReadDetectedTapTree(std::vector<std::uint8_t>(reply.begin() + 4, reply.end()));
    if (EMU_DetectedTaps().empty())
        return;
    g_jtag.selectedRow = -1;
    for (int kind = 0; kind < SYS_TAP_KINDS; ++kind)
        g_jtag.tapKindEnabled[static_cast<std::size_t>(kind)] = SYS_TapKindPresent(kind);
    for (int kind = 1; kind < SYS_TAP_KINDS; ++kind)
        CBF_SetEntryDisabledPtr(&chainMenu[kind + 1], !g_jtag.tapKindEnabled[static_cast<std::size_t>(kind)]);
    WinRecord *w =
        WIN_CreateTagged(WIN_CREATE_MARKS | WIN_CREATE_REUSE, 0, 1, 0, 1, nullptr, kChainWindowTag);
    if (!w)
        return;
    w->callbacks.update = ChainWindowUpdate;
    w->callbacks.event = ChainWindowEvent;
    w->localMenuSource = chainMenu;
    w->contentHeight = static_cast<int>(EMU_DetectedTaps().size()) + 1;
    w->contentWidth = kChainColumnWidths[0] + 39;
    WIN_Show();
}

std::string SYS_ChainRowText(const EmuJtagTap &device, int firstColumnWidth) {
    char text[256];
    const int nameWidth = std::clamp(firstColumnWidth - 1, 0, 100);
    std::string name = device.texts[0].substr(0, static_cast<std::size_t>(nameWidth));
    name.resize(static_cast<std::size_t>(firstColumnWidth), ' ');
    std::string row = name;
    if (device.flags[0])
        std::snprintf(text, sizeof text, "0x%08x ", device.idcode);
    else
        std::snprintf(text, sizeof text, "NO IDCODE ");
    row += text;
    for (int i = 1; i <= 4; ++i) {
        if (Analysable(device))
            std::snprintf(text, sizeof text, "%5u.", device.words[i]);
        else
            std::snprintf(text, sizeof text, "   ?? ");
        row += text;
    }
    return row;
}

int SYS_ChainSelectedRow() {
    return g_jtag.selectedRow;
}

int SYS_ChainWindowEvent(int kind, int row) {
    const auto &devices = EMU_DetectedTaps();
    const bool deviceRow = row >= 0 && static_cast<std::size_t>(row) < devices.size();
    switch (kind) {
    case 1:
        return 1;
    case 2:
        g_jtag.selectedRow = row;
        return 1;
    case 4: {
        if (!SystemIsDown()) {
            WIN_PrintWarning(kNotDownModify);
            return 1;
        }
        const int selected = g_jtag.selectedRow;
        if (selected < 0 || static_cast<std::size_t>(selected) >= devices.size())
            return 1;
        const EmuJtagTap device = devices[static_cast<std::size_t>(selected)];
        const bool dap = ContainsNoCase(device.texts[0], "ARM") && ContainsNoCase(device.texts[0], "DAP") &&
                         g_jtag.tapKindEnabled[1];
        SYS_SetChainPrePost(dap ? 1 : 0, device);
        WIN_ClearAllMarks();
        if (WinRecord *w = WIN_FindByTag(kChainWindowTag))
            WIN_Close(w);
        return 1;
    }
    default:
        (void)deviceRow;
        return 0;
    }
}

void SYS_ChainMenuSetPrePost(int tapKind) {
    const auto &devices = EMU_DetectedTaps();
    const int selected = g_jtag.selectedRow;
    if (selected < 0 || static_cast<std::size_t>(selected) >= devices.size())
        return;
    if (!SystemIsDown()) {
        WIN_PrintWarning(kNotDownModify);
        return;
    }
    SYS_SetChainPrePost(tapKind, devices[static_cast<std::size_t>(selected)]);
}

void SYS_ChainMenuViewSettings() {
    CBF_ExecuteCommandLine("SYStem.CONFIG /Jtag");
}

void SYS_ChainMenuClearAll() {
    EmuJtagTap cleared;
    cleared.words[0] = 4;
    for (int kind = 0; kind < SYS_TAP_KINDS; ++kind)
        if (SYS_TapKindPresent(kind))
            SYS_SetChainPrePost(kind, cleared);
}

CBF_entry *SYS_JtagConfigTable() {
    if (configKeywords[0].next == 0) {
        configKeywords[0].next = CBF_TableRef(jtagKeywords);
        configKeywords[1].next = CBF_TableRef(debugPortKeywords);
    }
    return configKeywords;
}

KelFunctionRecord *SYS_JtagFunctionTable() {
    return g_functions;
}

CBF_entry *SYS_JtagCommands() {
    return SYS_JtagCommandsRows;
}
