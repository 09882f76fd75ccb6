#include "emu/config/cpu.h"
#include "emu/core/sysmode.h"

#include "cmd/cmdtable.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/scan.h"
#include "emu/config/apply.h"
#include "emu/config/backendcfg.h"
#include "emu/config/debugport.h"
#include "emu/config/jtagchain.h"
#include "emu/config/modecmds.h"
#include "emu/config/modules.h"
#include "emu/config/options.h"
#include "emu/config/syscmds.h"
#include "emu/log.h"
#include "emu/sysconfig.h"
#include "emu/transport.h"
#include "host/file/prefs.h"
#include "host/zrtl/resetreg.h"
#include "win/input/area.h"
#include "win/message.h"
#include "win/output/textutil.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// This build's processors; all take the CPU index as their identification code.
const CpuRecord kCpuList[] = {
    {CPU_ID_IS_INDEX, 1, 0, "NiosII", nullptr},
    {CPU_ID_IS_INDEX, 2, 0, "NiosIIE", nullptr},
    {CPU_ID_IS_INDEX, 3, 0, "NiosIIF", nullptr},
    {CPU_ID_IS_INDEX, 4, 0, "NiosIIS", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
constexpr int kCpuCount = sizeof(kCpuList) / sizeof(kCpuList[0]) - 1;

// The access code NEXTCPUALL asks for, so that stepping through hidden CPUs stays a tool of the
// maker's own tests.
constexpr std::uint64_t kNextCpuAllCode = 0x4E43505541ull;

constexpr std::uint32_t kBreakInstruction = 0x003DA03A;
constexpr std::uint32_t kChainMarker = 0x7FFFFFFF;

struct KeywordText {
    char shortForm[65];
    char longForm[65];
};

struct CpuModuleState {
    // The "_ok_" record, one entry per CPU, the end record.
    std::array<CBF_entry, kCpuCount + 2> keywords{};
    std::array<KeywordText, kCpuCount> texts{};
    bool keywordsBuilt = false;
    std::vector<void (*)()> cpuChangeHooks;
    bool lockTaken = false;
};
CpuModuleState g_cpu;

void ResetCpuModule() {
    g_cpu.keywordsBuilt = false;
    g_cpu.cpuChangeHooks.clear();
    g_cpu.lockTaken = false;
}

CCpuSettings &Cpu() {
    return SYS_State().cpu;
}

std::uint32_t Flags() {
    return EMU_InterfaceFlags();
}

int KeywordHandler(std::intptr_t value);

void BuildKeywordTable() {
    CpuModuleState &m = g_cpu;
    int n = 0;
    m.keywords[n++] = {CBF_TYPEOK, "_ok_", "", "  [ok]   ", 0, nullptr, nullptr, "@(=)_cbf_entryok"};
    const CpuRecord *previous = nullptr;
    for (int i = 0; kCpuList[i].name != nullptr; ++i) {
        const CpuRecord &r = kCpuList[i];
        if (std::strlen(r.name) >= 64)
            continue;
        const bool alias = (r.flags & CPU_ALIAS) != 0;
        const std::uint16_t flags = alias && previous ? previous->flags : r.flags;
        std::uint32_t type = alias ? 0x801 : CBF_TYPECOMMAND;
        if (flags & (CPU_HIDE1 | CPU_HIDE2))
            type |= CBF_FLAGNOSOFTKEY;
        if (flags & CPU_DISABLED)
            type |= CBF_FLAGDISABLED;
        KeywordText &t = m.texts[n - 1];
        WIN_FitString(t.shortForm, r.name, 64, WIN_FIT_SHORT | WIN_FIT_TERMINATE);
        t.longForm[0] = '\0';
        if (std::strlen(t.shortForm) < std::strlen(r.name))
            WIN_FitString(t.longForm, r.name, 64, WIN_FIT_UPPER | WIN_FIT_TERMINATE);
        m.keywords[n++] = {
            type,           t.shortForm, t.longForm, alias ? "" : r.name, reinterpret_cast<std::intptr_t>(&r),
            KeywordHandler, nullptr,     nullptr};
        if (!alias)
            previous = &r;
    }
    m.keywords[n] = {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr};
    m.keywordsBuilt = true;
}

const CpuRecord *RecordOf(const CBF_entry &entry) {
    return reinterpret_cast<const CpuRecord *>(entry.next);
}

void SetLock(CBF_entry *table, const char *key, bool locked) {
    CBF_SetEntryLocked(table, key, locked);
}
// The run-mode keywords of SYStem.Mode and, for Up and Attach, the SYStem commands of the same name.
void LockModeKeyword(const char *key, bool locked) {
    SetLock(SYS_ModeKeywordTable(), key, locked);
    if (std::strcmp(key, "UP") == 0 || std::strcmp(key, "ATTACH") == 0)
        SetLock(SYS_ModeCommands(), key, locked);
}
void LockModeKeywords(std::initializer_list<const char *> keys, bool locked) {
    for (const char *k : keys)
        LockModeKeyword(k, locked);
}

void ApplyRunModeLocks() {
    const std::uint32_t f = Flags();
    LockModeKeywords({"NODEBUG", "PREPARE", "GO", "ATTACH", "STANDBY"}, true);
    LockModeKeyword("UP", false);
    if (f & 0x2)
        LockModeKeywords({"GO", "NODEBUG", "STANDBY"}, false);
    if (f & EMU_IF_MCD)
        LockModeKeywords({"ATTACH", "NODEBUG"}, false);
    if (f & 0x4)
        LockModeKeywords({"GO", "ATTACH"}, false);
    if (f & (EMU_IF_GDB | EMU_IF_QNX)) {
        LockModeKeyword("UP", true);
        LockModeKeyword("ATTACH", false);
        if (f & EMU_IF_GDB)
            LockModeKeywords({"PREPARE", "NODEBUG"}, false);
    }
    if (f & EMU_IF_HOST)
        LockModeKeywords({"GO", "ATTACH", "NODEBUG"}, false);
    if (f & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE))
        LockModeKeywords({"ATTACH", "PREPARE"}, false);
}

void ResetChainFixedParts(JtagChainEntry &e, std::int32_t fixed) {
    e.IRPRE = std::max(e.IRPRE, 0);
    e.IRPOST = std::max(e.IRPOST, 0);
    e.DRPRE = std::max(e.DRPRE, 0);
    e.DRPOST = std::max(e.DRPOST, 0);
    e.fixedIRPRE = e.fixedIRPOST = e.fixedDRPRE = e.fixedDRPOST = fixed;
}

template <typename Table> void ResetChainTable(Table &table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        ResetChainFixedParts(table[i], i == 0 ? 0 : static_cast<std::int32_t>(kChainMarker));
}
template <typename Table> void CompleteChainTable(Table &table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i].fixedIRPRE != static_cast<std::int32_t>(kChainMarker))
            continue;
        table[i].fixedIRPRE = table[0].fixedIRPRE;
        table[i].fixedIRPOST = table[0].fixedIRPOST;
        table[i].fixedDRPRE = table[0].fixedDRPRE;
        table[i].fixedDRPOST = table[0].fixedDRPOST;
    }
}

void ResetCacheGeometry(CacheGeometry &c) {
    c = CacheGeometry{};
}

void ShowDeprecationWarning(const CpuRecord *r) {
    if (r == nullptr || r->name == nullptr || (r->flags & CPU_REMOVABLE) == 0)
        return;
    char key[128];
    std::snprintf(key, sizeof key, "SYStem.CPU.%s.DeprecationWarning", r->name);
    std::uint8_t show = 1;
    PREF_GetBool(key, &show, 1);
    if (!show)
        return;
    WIN_StatusMessagef("Support for CPU %s might be removed", r->name);
    const char *rule = "----------------------------------------------------------------";
    AREA_Print(0, rule);
    AREA_Printf(0, "Support for CPU %s might be removed in further versions of QUORVEX", r->name);
    AREA_Print(0, "because nobody seems to use this CPU any longer.");
    AREA_Printf(0, "If you are using %s, please contact Arnholm", r->name);
    AREA_Print(0, "support and ask to keep the support for this CPU.");
    AREA_Print(0, rule);
}

// The copy of a text with a bound, as the fixed buffers of the settings hold it.
std::string Bounded(const char *text, std::size_t limit) {
    if (text == nullptr)
        return {};
    return std::string(text, strnlen(text, limit));
}

bool AddToList(CpuFileList &list, const char *name) {
    if (name == nullptr || *name == '\0' || list.used >= list.slots || CpuFileList_Find(list, name) >= 0)
        return false;
    if (static_cast<int>(list.entries.size()) <= list.used)
        list.entries.resize(list.used + 1);
    list.entries[list.used++] = name;
    return true;
}

void EmptyList(CpuFileList &list) {
    list.used = 0;
}

void AddCommaSeparated(CpuFileList *first, CpuFileList *second, const std::string &text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(start, end - start);
        if (first)
            AddToList(*first, name.c_str());
        if (second)
            AddToList(*second, name.c_str());
        start = end + 1;
    }
}

int FoldChar(char c) {
    return std::toupper(static_cast<unsigned char>(c));
}
bool AtWordEnd(const char *p) {
    return *p == '\0' || *p == ' ';
}

void ReInitialise(void *) {
    CpuModuleState &m = g_cpu;
    SysState &st = SYS_State();
    ShowDeprecationWarning(st.cpuSelection.selected);
    m.lockTaken = true;
    SYS_BindTargetSystemComponents(false, 14, 0);
    st.cpu.coreNumber = 1;
    st.debugPort.lowestCore = 1;
    st.debugPort.highestCore = 254;
    SYS_ApplyCpu(true);
    SYS_UpdateBackendHooks();
    st.cpu.assignedCores = st.cpu.CpuMinCores;
    SYS_BuildDebugPortList();
    EMU_SetInterfaceMode(EMU_InterfaceFlags());
    SYS_PublishCoreSelection(static_cast<int>(st.debugPort.CurrentCore),
                             static_cast<int>(st.debugPort.CurrentChip));
    SYS_BindTargetSystemComponents(true, 14, 0);
    SYS_CommitSystemConfig();
    SYS_ApplyConfigChange(0);
    SYS_SendSystemOptions();
    // A hook may register another; the copy keeps the loop sound.
    const std::vector<void (*)()> hooks = m.cpuChangeHooks;
    for (auto hook : hooks)
        hook();
    SYS_ApplyConfigChange(0);
    m.lockTaken = false;
}

int KeywordHandler(std::intptr_t value) {
    const CpuRecord *r = reinterpret_cast<const CpuRecord *>(value);
    if (!CBF_EndOfArguments())
        return 1;
    SysCpuSelection &sel = SYS_State().cpuSelection;
    if (r->cpuIndex != sel.selectedIndex) {
        SYS_SwitchCpu(r->cpuIndex);
        SYS_ReloadCpuMenus();
    }
    return 1;
}

// The word as typed, up to a blank or the end of the line.
std::string ScanRawWord() {
    const char *p = CBF_GetScanPosition();
    const char *e = p;
    while (*e != '\0' && *e != ' ' && *e != '\t')
        ++e;
    CBF_SetWordStart(p);
    CBF_SetScanPosition(e);
    return std::string(p, e);
}

int CpuCommand(std::intptr_t) {
    const char *start = CBF_GetScanPosition();
    if (CBF_TryExecuteKeyword(SYS_CpuKeywordTable()))
        return 1;
    CBF_SetScanPosition(start);
    std::string pattern = ScanRawWord();
    const bool wildcard = pattern.find_first_of("?*") != std::string::npos;
    if (!pattern.empty() && !wildcard)
        CBF_ErrorAtArgument("##cbf_serror");
    if (SYS_CountCpuMatches(nullptr, pattern.c_str()) == 0)
        CBF_ErrorAtArgument("##cbf_serror");
    const char *rest = CBF_GetScanPosition();
    if (*rest == ' ' || *rest == '\t') {
        std::string tail = rest;
        for (char &c : tail)
            c = static_cast<char>(FoldChar(c));
        pattern += tail;
        if (pattern.size() > 511)
            pattern.resize(511);
        CBF_SetScanPosition(rest + std::strlen(rest));
    }
    CBF_SkipSpaces();
    if (!CBF_EndOfArguments())
        return 1;
    SYS_OpenCpuListWindow(pattern.c_str());
    return 1;
}

// The walk of NEXTCPU and NEXTCPUALL; excluded are the CPUs with any of the record flags.
void StepToNextCpu(std::uint16_t excluded) {
    CBF_entry *table = SYS_CpuKeywordTable();
    SysCpuSelection &sel = SYS_State().cpuSelection;
    int pos = sel.NextCpuPosition;
    bool found = false;
    for (int i = pos + 1; CBF_EntryType(&table[i]) != CBF_TYPEEND; ++i) {
        CBF_entry &e = table[i];
        if (CBF_EntryType(&e) != CBF_TYPECOMMAND || (e.type & (CBF_FLAGDISABLED | CBF_FLAGLOCKED)))
            continue;
        if (i > 0 && CBF_EntryType(&table[i - 1]) == CBF_TYPECOMMAND && table[i - 1].next == e.next)
            continue;
        if (RecordOf(e)->flags & excluded)
            continue;
        SYS_SwitchCpu(RecordOf(e)->cpuIndex);
        SYS_ReloadCpuMenus();
        pos = i;
        found = true;
        break;
    }
    sel.NextCpuPosition = pos;
    sel.nextCpuFound = found ? 1 : 0;
}

int NextCpuCommand(std::intptr_t) {
    if (CBF_EndOfArguments())
        StepToNextCpu(CPU_HIDE1 | CPU_HIDE2);
    return 1;
}

int NextCpuAllCommand(std::intptr_t) {
    // The access code is a plain hexadecimal number; anything else is refused.
    std::string word = ScanRawWord();
    const char *digits = word.c_str();
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits += 2;
    char *end = nullptr;
    const unsigned long long code = std::strtoull(digits, &end, 16);
    if (word.empty() || *digits == '\0' || *end != '\0' || code != kNextCpuAllCode)
        CBF_ErrorAtArgument("##cbf_invval");
    if (CBF_EndOfArguments())
        StepToNextCpu(CPU_HIDE2);
    return 1;
}

CBF_entry cpuCommandRows[] = {
    {CBF_TYPECOMMAND, "CPU", "", "   CPU   ", 0, CpuCommand, nullptr, "@(+)SYS_CPU;bdm*;nexus*;mon*;sim*"},
    {CBF_TYPECOMMAND, "NEXTCPU", "", "", 0, NextCpuCommand, nullptr, nullptr},
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "NEXTCPUALL", "", "", 0, NextCpuAllCommand, nullptr, nullptr},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

} // namespace

void SYS_InitCpuSettings(int resetKind) {
    SysState &st = SYS_State();
    if (resetKind == 1)
        st.cpu = CCpuSettings{};
    SYS_CpuKeywordTable();
    SYS_SetDefaultSettings(resetKind);
    SYS_ResetCoreCounts();
    SYS_ApplyCpu(true);
    SYS_UpdateBackendHooks();
    st.cpu.assignedCores = st.cpu.CpuMinCores;
    SYS_BuildDebugPortList();
    ShowDeprecationWarning(SYS_FindCpuRecord(st.cpuSelection.selectedIndex));
    SYS_ReloadCpuMenus();
}

int SYS_ApplyCpu(bool reinit) {
    SysState &st = SYS_State();
    CCpuSettings &c = st.cpu;
    const std::uint32_t f = Flags();
    ApplyRunModeLocks();
    CBF_SetEntryDisabled(SYS_MemAccessKeywordTable(), "E", (f & 0x404490) == 0);
    if (reinit)
        SYS_ModulesSuspendApply(true);

    for (auto *table : {&st.jtag.chain, &st.jtag.traceChain})
        ResetChainTable(*table);
    for (int slot = 0; slot < SYS_MULTITAP_SLOTS; ++slot)
        if (CMultitap *t = SYS_MultitapSlot(slot))
            t->Deselect();
    for (int slot = 0; slot < SYS_MULTITAP_SLOTS; ++slot)
        if (CMultitap *t = SYS_MultitapSlot(slot))
            t->Reset();
    c.analyzerTraceMode = 0xFFF;
    ResetCacheGeometry(c.instructionCache);
    ResetCacheGeometry(c.dataCache);
    c.cacheModel = 0;
    c.CpuMaxCores = 1;
    const std::int32_t savedJtagClock = st.jtagScan.JtagClockHz;
    st.jtagScan.JtagClockHz = 0;

    c.coreIdCodes.fill(0xFFFF);
    c.coreTypes.fill(0xFFFF);
    c.coreWord.fill(-1);
    c.coreAddress.fill(0);
    c.coreWord2.fill(0);
    c.StandByAllowed = 0;
    const CpuRecord *record = SYS_FindCpuRecord(st.cpuSelection.selectedIndex);
    c.coreIdCodes[0] = (record->flags & CPU_ID_IS_INDEX) ? record->cpuIndex : (record->idWord & 0xFFFF);

    EmptyList(c.perFiles);
    EmptyList(c.menuFiles);
    EmptyList(c.demoFolders);
    c.selectedDemoFolder = 0;
    CCpuSettings_ParseFileSpec(record->fileSpec);
    CCpuSettings_InitForCpu();

    if (c.coreTypes[0] == 0xFFFF)
        c.coreTypes[0] = st.cpuSelection.selectedIndex;
    SYS_ReplicateCoreTables(c);

    if (((record->idWord >> 16) & 0xFF) == 0xFF)
        LockModeKeywords({"GO", "ATTACH", "STANDBY", "UP"}, true);
    if ((CBF_GetEntryLockState(SYS_ModeKeywordTable(), "STANDBY") & 1) == 0)
        c.StandByAllowed = 1;
    if (c.StandByAllowed)
        LockModeKeyword("STANDBY", false);

    for (auto *table : {&st.jtag.chain, &st.jtag.traceChain})
        CompleteChainTable(*table);

    SysDebugPortState &dp = st.debugPort;
    if (dp.CurrentCore < dp.lowestCore || dp.CurrentCore > dp.highestCore) {
        if (!((f & 0x2480000) && dp.CurrentCore == 255)) {
            dp.CurrentCore = std::clamp(dp.CurrentCore, dp.lowestCore, dp.highestCore);
            c.assignedCores = c.CpuMinCores;
        }
    }
    if (c.CpuMaxCores < c.CpuMinCores || c.assignableLimit < c.CpuMinCores || c.CpuMaxCores < c.coreNumber) {
        EMU_LogPrintf("CPU '%s' supports only %d core%s, reset core number to %d!",
                      record->name ? record->name : "", static_cast<int>(c.CpuMaxCores),
                      c.CpuMaxCores == 1 ? "" : "s", static_cast<int>(c.CpuMaxCores));
        c.CpuMinCores = std::min({c.CpuMinCores, c.CpuMaxCores, c.assignableLimit});
        c.coreNumber = std::max(std::min(c.coreNumber, c.CpuMaxCores), c.CpuMinCores);
        c.assignedCores = c.CpuMinCores;
    }
    c.coreNumber = std::max(c.coreNumber, c.CpuMinCores);
    if (c.coreNumber > 1 || c.CpuMaxCores > 1)
        c.MultiCoreTarget = 1;
    if (st.jtagScan.JtagClockHz == 0)
        st.jtagScan.JtagClockHz = savedJtagClock;

    if (reinit)
        SYS_ModulesSuspendApply(false);
    SYS_ApplyBackendBreakpointHooks();
    if (f & EMU_IF_HOST)
        st.options.MemAccess = 10;
    else if (f & 0x4490)
        st.options.MemAccess = 2;
    c.CpuDefaultAccess = st.options.MemAccess;
    return 0;
}

void SYS_ReplicateCoreTables(CCpuSettings &c) {
    const std::uint32_t maxCores = std::min<std::uint32_t>(c.CpuMaxCores, SYS_MAX_CORES);
    std::uint32_t k = 1;
    while (k < maxCores && c.coreTypes[k] != 0xFFFF)
        ++k;
    for (std::uint32_t i = k; i < maxCores; ++i)
        c.coreTypes[i] = c.coreTypes[(i - k) % k];

    std::uint32_t l = 0;
    while (l < maxCores && c.coreIdCodes[l] != 0xFFFF)
        ++l;
    if (l == 0)
        return;
    const int shift = (c.coreAddress[0] & 0x80000000u) ? 8 : 0;
    c.coreAddress[0] &= 0x7FFFFFFFu;
    std::uint32_t m = 0, g = 0;
    for (std::uint32_t j = 0; l + j < maxCores; ++j) {
        const std::uint32_t i = j % l;
        if (i == 0 && ++m == 4) {
            m = 0;
            ++g;
        }
        c.coreIdCodes[l + j] = c.coreIdCodes[i];
        c.coreWord[l + j] = c.coreWord[i];
        c.coreWord2[l + j] = c.coreWord2[i];
        c.coreAddress[l + j] = c.coreAddress[i] + (m << shift) + (g << (shift + 8));
    }
}

void CCpuSettings_InitForCpu() {
    SysState &st = SYS_State();
    CCpuSettings &c = st.cpu;
    const std::uint32_t f = Flags();
    EmptyList(c.perFiles);
    AddToList(c.perFiles, "nios");
    AddToList(c.demoFolders, "nios");

    CBF_entry *options = SYS_OptionKeywordTable();
    for (const char *key : {"EXCADDR", "ENDIANESS", "MULDIV", "MMUSPACES", "FEXCADDR"})
        CBF_SetEntryDisabled(options, key, true);
    CBF_SetEntryLocked(options, "IVRCODE", true);
    if (f & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE)) {
        for (const char *key : {"EXCADDR", "ENDIANESS", "MULDIV", "MMUSPACES", "FEXCADDR"})
            CBF_SetEntryDisabled(options, key, false);
        c.coreNumber = 1;
        c.CpuMaxCores = 32;
        c.CpuMinCores = 1;
    } else {
        st.backendHooks.commitRoutine = SYS_BREAK_ONCHIP;
        st.backendHooks.capability = 0x2400000;
    }
    if (f & EMU_IF_PIPELINED_GROUP) {
        LockModeKeywords({"NODEBUG", "GO", "ATTACH"}, false);
        st.options.trace.PIDWidth = (st.options.trace.PIDWidth & ~0xFFu) | 1;
        st.backendHooks.capability |= 0x7C000000;
        c.CpuWindowMask = 0x13;
    } else {
        c.CpuWindowMask = 7;
    }

    c.instructionCache.ways = 1;
    c.instructionCache.attribute = 0;
    c.instructionCache.indexingMode = 2;
    c.dataCache.ways = 1;
    c.dataCache.attribute = 0;
    c.dataCache.indexingMode = 2;
    const int index = st.cpuSelection.selectedIndex;
    if (index == 3) {
        c.dataCache.lineSize = 16;
        c.dataCache.sets = 128;
    }
    if (index == 3 || index == 4) {
        c.instructionCache.lineSize = 32;
        c.instructionCache.sets = 128;
        c.cacheModel = 3;
    }
}

void CCpuSettings_ParseFileSpec(const char *text) {
    if (text == nullptr || *text == '\0')
        return;
    CCpuSettings &c = Cpu();
    const std::string spec = Bounded(text, 255);
    const std::size_t slash = spec.find('/');
    if (slash == std::string::npos) {
        AddCommaSeparated(&c.perFiles, &c.menuFiles, spec);
        return;
    }
    AddCommaSeparated(&c.perFiles, nullptr, spec.substr(0, slash));
    AddCommaSeparated(&c.menuFiles, nullptr, spec.substr(slash + 1));
}

void CCpuSettings_AddFileName(const char *name) {
    AddToList(Cpu().perFiles, name);
    AddToList(Cpu().menuFiles, name);
}

int CpuFileList_Find(const CpuFileList &list, const char *name) {
    if (name == nullptr || *name == '\0')
        return -1;
    for (int i = 0; i < list.used && i < static_cast<int>(list.entries.size()); ++i)
        if (list.entries[i] == name)
            return i;
    return -1;
}

void CpuFileList_Join(const CpuFileList &list, char *buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    buffer[0] = '\0';
    const bool named = list.name != nullptr && *list.name != '\0';
    const char *prefix = named ? list.name : "";
    const char *dot = named ? "." : "";
    int at = 0;
    for (int i = 0; i < list.used && i < static_cast<int>(list.entries.size()); ++i) {
        const int n =
            std::snprintf(buffer + at, static_cast<std::size_t>(size - at), i == 0 ? "%s%s%s%s" : ",%s%s%s%s",
                          prefix, list.entries[i].c_str(), dot, prefix);
        if (n < 0 || at + n >= size) {
            // Only whole names: a cut one would name another file.
            buffer[at] = '\0';
            break;
        }
        at += n;
    }
}

std::string SYS_GetPerFileList() {
    char buffer[256];
    CpuFileList_Join(Cpu().perFiles, buffer, sizeof buffer);
    return buffer[0] ? buffer : "per_notify.per";
}

std::string SYS_GetMenuFileList() {
    char buffer[97];
    CpuFileList_Join(Cpu().menuFiles, buffer, sizeof buffer);
    return buffer;
}

void SYS_ReloadCpuMenus() {
    // The CPU-specific menus come with the menu subsystem; until then only the generation moves.
    SysCpuSelection &sel = SYS_State().cpuSelection;
    sel.generation = sel.selectedIndex;
}

std::string SYS_GetSelectedDemoFolder() {
    return SYS_GetDemoFolder(Cpu().selectedDemoFolder);
}

std::string SYS_GetDemoFolder(int index) {
    const CpuFileList &l = Cpu().demoFolders;
    if (index < 0 || index >= l.used || index >= static_cast<int>(l.entries.size()))
        return {};
    return l.entries[index];
}

int SYS_CountCpuMatches(std::vector<const CpuRecord *> *out, const char *pattern) {
    std::string p = Bounded(pattern, 255);
    const bool wildcard = p.find_first_of("?*") != std::string::npos;
    const bool blanks = p.find(' ') != std::string::npos;
    if (!wildcard) {
        p += "*";
        if (p != "*")
            p = "*" + p;
    }
    const bool all = p.empty() || p == "*";
    CBF_entry *table = SYS_CpuKeywordTable();
    int count = 0;
    for (int i = 1; CBF_EntryType(&table[i]) != CBF_TYPEEND; ++i) {
        CBF_entry &e = table[i];
        if (e.type & (CBF_FLAGNOSOFTKEY | CBF_FLAGDISABLED | CBF_FLAGLOCKED))
            continue;
        const char *label = e.softkey;
        while (*label == ' ')
            ++label;
        if (*label == '\0')
            continue;
        bool match = all || SYS_MatchCpuPattern(p.c_str(), label) == 0;
        if (!match && blanks) {
            for (std::size_t at = p.find(' '); at != std::string::npos && !match; at = p.find(' ', at + 1))
                if (p[at + 1] != ' ' && p[at + 1] != '\0')
                    match = SYS_MatchCpuPattern(p.c_str() + at + 1, label) == 0;
        }
        if (!match)
            continue;
        if (out)
            out->push_back(RecordOf(e));
        ++count;
    }
    return count;
}

int SYS_MatchCpuPattern(const char *patternWord, const char *name) {
    const char *p = patternWord;
    const char *n = name;
    while (!AtWordEnd(p)) {
        if (*p == '*') {
            ++p;
            if (AtWordEnd(p))
                return 0;
            for (; !AtWordEnd(n); ++n)
                if (FoldChar(*n) == FoldChar(*p) && SYS_MatchCpuPattern(p, n) == 0)
                    return 0;
            return FoldChar(*p);
        }
        if (AtWordEnd(n))
            return FoldChar(*p);
        if (*p != '?' && FoldChar(*p) != FoldChar(*n))
            return FoldChar(*p) - FoldChar(*n);
        ++p;
        ++n;
    }
    return AtWordEnd(n) ? 0 : -FoldChar(*n);
}

void SYS_ApplyBackendBreakpointHooks() {
    SysState &st = SYS_State();
    SysBackendHooks &h = st.backendHooks;
    const std::uint32_t f = Flags();
    if (f & (EMU_IF_GDB | EMU_IF_QNX)) {
        h.capability = 0;
        h.commitRoutine = SYS_BREAK_NONE;
        h.secondRoutine = h.gdbBreakSoft == 1 ? SYS_BREAK_NONE : SYS_BREAK_GDB_SOFTLIST;
        st.cpu.CpuWindowMask = 0x13;
    }
    if (f & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE)) {
        h.capability = 0x7C41D010;
        h.commitRoutine = SYS_BREAK_SIMULATOR;
        h.snoopMode[0] = 1;
        h.snoopMode[1] = 0;
    }
    if (f & 0x4080) {
        h.capability = 0;
        h.commitRoutine = SYS_BREAK_NONE;
        h.snoopMode[0] = h.snoopMode[1] = 0;
    }
    if ((f & EMU_IF_MCD) && h.onchipTriggerFlag) {
        h.capability = 0x74400000;
        h.secondRoutine = SYS_BREAK_NONE;
        h.commitRoutine = SYS_BREAK_LIBRARY;
    }
    if (f & (EMU_IF_CADI | EMU_IF_IRIS)) {
        h.capability = 0;
        h.secondRoutine = SYS_BREAK_NONE;
        h.commitRoutine = SYS_BREAK_LIBRARY;
    }
}

const CpuRecord *SYS_CpuList() {
    return kCpuList;
}

CBF_entry *SYS_CpuKeywordTable() {
    if (!g_cpu.keywordsBuilt)
        BuildKeywordTable();
    return g_cpu.keywords.data();
}

int SYS_SwitchCpu(int index) {
    SysCpuSelection &sel = SYS_State().cpuSelection;
    SYS_ApplySystemMode(EMU_MODE_KEEP_POWER);
    if (index != sel.selectedIndex || sel.selected == nullptr) {
        sel.selectedIndex = static_cast<std::uint16_t>(index);
        sel.selected = SYS_FindCpuRecord(index);
    }
    g_cpu.lockTaken = false;
    if (!CBF_CallWithErrorTrap(ReInitialise, nullptr)) {
        // The shared-resource lock is released here once it exists; the system stays Down.
        g_cpu.lockTaken = false;
    }
    sel.cpuName = Bounded(sel.selected ? sel.selected->name : "", 64);
    SYS_ConfigSeam().cpuName = sel.cpuName;
    SYS_ApplySystemMode(EMU_MODE_KEEP_POWER);
    return 1;
}

void SYS_GetCpuName(char *buffer, int length) {
    if (buffer == nullptr || length <= 0)
        return;
    const std::string &name = SYS_State().cpuSelection.cpuName;
    const std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(length - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
}

const CpuRecord *SYS_FindCpuRecord(int index) {
    for (int i = 0; kCpuList[i].name != nullptr; ++i)
        if (kCpuList[i].cpuIndex == index && (kCpuList[i].flags & CPU_ALIAS) == 0)
            return &kCpuList[i];
    for (int i = 0; kCpuList[i].name != nullptr; ++i)
        if (kCpuList[i].cpuIndex == 0xFFFF)
            return &kCpuList[i];
    return &kCpuList[0];
}

void SYS_ReapplyCpu() {
    SYS_ApplyCpu(true);
}

void SYS_AddCpuChangeHook(void (*hook)()) {
    if (hook && std::find(g_cpu.cpuChangeHooks.begin(), g_cpu.cpuChangeHooks.end(), hook) ==
                    g_cpu.cpuChangeHooks.end())
        g_cpu.cpuChangeHooks.push_back(hook);
}

void SYS_UpdateBackendHooks() {
    SysState &st = SYS_State();
    SysBackendHooks &h = st.backendHooks;
    const std::uint32_t f = Flags();
    h.swBreakLength = 4;
    // An automatic byte order is the processor's own, little-endian, as the simulator runs it: a
    // swapped break code would be a different instruction there.
    const bool bigEndian = st.options.Endianness == 1;
    h.swBreakCode = bigEndian ? __builtin_bswap32(kBreakInstruction) : kBreakInstruction;
    if (f & EMU_IF_PIPELINED_GROUP)
        h.retryWord = h.retryFlag ? 2 : 0;
    if (f & EMU_IF_GDB) {
        h.swBreakHook = true;
        h.swBreakHookWords[0] = h.swBreakHookWords[1] = 0;
    } else if (!(f & (EMU_IF_SIMULATOR | EMU_IF_NO_HARDWARE))) {
        if (h.monitorMode && h.gdbMonitor && !h.swBreakHook)
            h.swBreakHook = true;
        else if (!h.monitorMode)
            h.swBreakHook = false;
    }
    SYS_UpdateBackendConfigKeywords();
    SYS_ApplyBackendBreakpointHooks();
    SYS_SetRuntimeLocks();
}

std::string SYS_FormatGdbConfigOption(const CBF_entry *entry, int value) {
    const char *name = entry->longname && *entry->longname ? entry->longname : entry->name;
    char line[128];
    if (std::strncmp(name, "INFERIORID", 10) == 0) {
        std::snprintf(line, sizeof line, "SYStem.GDBconfig.%s is 0x%x", name, static_cast<unsigned>(value));
        return line;
    }
    static const char *const kStates[] = {"OFF", "ON", "AUTO"};
    const char *state = value >= 0 && value <= 2 ? kStates[value] : "<unimplemented>";
    std::snprintf(line, sizeof line, "SYStem.GDBconfig.%s is %s", name, state);
    return line;
}

void SYS_ShowGdbConfigOption(const CBF_entry *entry, int value) {
    WIN_StatusMessage(SYS_FormatGdbConfigOption(entry, value).c_str());
}

CBF_entry *SYS_CpuCommands() {
    return cpuCommandRows;
}

QVX_REGISTER_RESET(ResetCpuModule, QVX_RESET_SUBSYSTEM)
