// The CORE command group, the CORE script functions, the rows of the core list and the "Cores" menu.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/dispatch.h"
#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/core/corestate.h"
#include "emu/core/events.h"
#include "emu/core/poll.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/target/cores.h"
#include "emu/targetstatus.h"
#include "script/functions/conventions.h"
#include "win/changeword.h"
#include "win/message.h"

namespace {

bool Executing() {
    return CBF_GetExecuteMode() != 0;
}

[[noreturn]] void RaiseStatus(int code) {
    EMU_SetError(code);
    EMU_CheckDeviceError();
    // The check raises every code above 1.
    CBF_Error("#emu_errfatal");
}

// Consumes the word at the scan position when it is keyword (any case) followed by a blank or the end.
bool TakeWord(const char *keyword) {
    const char *p = CBF_SkipSpaces();
    const std::size_t n = std::strlen(keyword);
    if (strncasecmp(p, keyword, n) != 0 || (p[n] && p[n] != ' ' && p[n] != '\t'))
        return false;
    CBF_SetScanPosition(p + n);
    CBF_SkipSpaces();
    return true;
}

bool AtEnd() {
    const char *p = CBF_SkipSpaces();
    return *p == 0;
}

} // namespace

std::int64_t EMU_ScanIntegerInRange(const char *prompt, std::int64_t fallback, std::int64_t low,
                                    std::int64_t high) {
    const char *start = CBF_GetScanPosition();
    const std::uint32_t type = CBF_ScanValue(prompt);
    if (type == PAR_TYPE_EMPTY || !Executing())
        return fallback;
    const NumBigInt &v = PAR_Result().value.i;
    const std::int64_t value =
        NUM_BigFitsSigned64(&v) ? static_cast<std::int64_t>(PAR_IntegerLow64(v)) : INT64_MAX;
    if (value < low) {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("##cbf_valtoosmall");
    }
    if (value > high) {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("##cbf_valtoolarge");
    }
    return value;
}

namespace {

std::int64_t ScanInteger(const char *prompt, std::int64_t fallback, std::int64_t low, std::int64_t high) {
    return EMU_ScanIntegerInRange(prompt, fallback, low, high);
}

bool LockedMode() {
    return EMU_SystemMode() > 3;
}

int MaxLogicalCores() {
    return std::min(EMU_PhysicalCoreCount(), EMU_MAX_CORES);
}

// ---- CORE.select and CORE.SINGLE ----

int CmdSelect(std::intptr_t single) {
    int pair = -1, core = -1;
    EMU_ParseCoreArgument(&pair, &core, true);
    if (!CBF_EndOfArguments())
        return 1;
    EmuRunState &run = EMU_Run();
    int target = core;
    if (pair >= 0 && core < 0) {
        target = EMU_SelectPairCore(pair);
        if (target < -1)
            RaiseStatus(EMU_ErrorUnknownCoreType());
    }
    const int count = EMU_CoreCount();
    const int next = (run.currentCore + 1) % count;
    if (pair < 0 && core < 0) {
        if (single)
            target = EMU_SingleCoreMode() ? next : run.currentCore;
        else
            target = EMU_SingleCoreMode() ? run.currentCore : next;
    }
    if ((EMU_SingleCoreMode() || single) && EMU_CurrentCoreState().xrunning)
        RaiseStatus(2);
    if (target != run.currentCore) {
        EMU_SwitchCore(target, 1);
        WIN_ChangeSeam().changeWord |= WIN_CHANGED_REGISTERS;
        EMU_FireCoreSwitch();
    }
    EMU_SetSingleCoreMode(single != 0);
    return 1;
}

// ---- assignment ----

void ShowAssignment() {
    WIN_StatusMessage(EMU_CoreAssignmentText().c_str());
}

bool SameAssignment(int count, const std::vector<int> &map) {
    if (EMU_BigLittle() || count != EMU_CoreCount())
        return false;
    for (int i = 0; i < count; ++i)
        if (EMU_LogicalToPhysical(i) != map[static_cast<std::size_t>(i)])
            return false;
    return true;
}

void ApplyIfAllowed(int count, std::vector<int> &map, int pairs, const int *big, const int *little) {
    if (LockedMode())
        CBF_Error("#CBF_LOCKCOMM");
    map.resize(EMU_CORE_TABLE_SIZE, 0);
    EMU_SetCorePairs(pairs, big, little);
    EMU_ApplyCoreAssignment(count, map.data());
}

int CmdAssign(std::intptr_t) {
    if (!Executing())
        ShowAssignment();
    const int physical = EMU_PhysicalCoreCount();
    std::vector<int> map;
    std::vector<bool> used(static_cast<std::size_t>(physical), false);
    auto take = [&](const char *prompt) {
        const char *start = CBF_GetScanPosition();
        const int value = static_cast<int>(ScanInteger(prompt, 1, 1, physical)) - 1;
        if (Executing()) {
            if (used[static_cast<std::size_t>(value)]) {
                CBF_SetScanPosition(start);
                CBF_ErrorAtArgument("##cbf_invval");
            }
            used[static_cast<std::size_t>(value)] = true;
            if (static_cast<int>(map.size()) >= MaxLogicalCores()) {
                CBF_SetScanPosition(start);
                CBF_ErrorAtArgument("##cbf_valtoolarge");
            }
        }
        map.push_back(value);
    };
    const bool bigLittleForm =
        EMU_CoreSeam().bigLittleSupported && EMU_CoreSeam().bigLittleSupported() && TakeWord("BIGLITTLE");
    std::vector<int> big, little;
    if (bigLittleForm) {
        while (!AtEnd()) {
            const int before = static_cast<int>(map.size());
            int b = EMU_CORE_NONE, l = EMU_CORE_NONE;
            if (!TakeWord("NONE")) {
                take(" <big core> ");
                b = before;
            }
            if (AtEnd())
                CBF_ErrorAtArgument("##cbf_needkeyword");
            if (!TakeWord("NONE")) {
                take(" <little core> ");
                l = static_cast<int>(map.size()) - 1;
            }
            big.push_back(b);
            little.push_back(l);
        }
    } else {
        while (!AtEnd())
            take(" <physical core> ");
    }
    if (!CBF_EndOfArguments())
        return 1;
    const int count = static_cast<int>(map.size());
    if (count > 0) {
        const bool samePairs = [&] {
            if (static_cast<int>(big.size()) != EMU_CorePairCount())
                return false;
            for (std::size_t p = 0; p < big.size(); ++p)
                if (EMU_CorePairMember(static_cast<int>(p), true) != big[p] ||
                    EMU_CorePairMember(static_cast<int>(p), false) != little[p])
                    return false;
            return true;
        }();
        const bool same = bigLittleForm
                              ? samePairs && count == EMU_CoreCount() &&
                                    [&] {
                                        for (int i = 0; i < count; ++i)
                                            if (EMU_LogicalToPhysical(i) != map[static_cast<std::size_t>(i)])
                                                return false;
                                        return true;
                                    }()
                              : SameAssignment(count, map);
        if (!same)
            ApplyIfAllowed(count, map, static_cast<int>(big.size()), big.data(), little.data());
    }
    EMU_SetCoreAssignmentUndefined(false);
    ShowAssignment();
    return 1;
}

int CmdNumber(std::intptr_t) {
    const int n = static_cast<int>(ScanInteger(" <number> ", 1, 1, MaxLogicalCores()));
    if (!CBF_EndOfArguments())
        return 1;
    std::vector<int> map(EMU_CORE_TABLE_SIZE);
    EMU_DefaultCoreAssignment(map.data(), EMU_PhysicalCoreCount(), n);
    if (SameAssignment(n, map))
        return 1;
    ApplyIfAllowed(n, map, 0, nullptr, nullptr);
    return 1;
}

std::string PairsText() {
    std::string text = "big/little core assignment: ";
    for (int p = 0; p < EMU_CorePairCount(); ++p) {
        for (const bool big : {true, false}) {
            const int core = EMU_CorePairMember(p, big);
            text += (p || !big ? " " : "") + (core >= 0 ? std::to_string(core) : std::string("NONE"));
        }
    }
    return text;
}

int CmdBigLittle(std::intptr_t) {
    if (!Executing())
        WIN_StatusMessage(PairsText().c_str());
    const int count = EMU_CoreCount();
    std::vector<int> big, little;
    std::vector<bool> used(static_cast<std::size_t>(count), false);
    auto take = [&](const char *prompt) {
        if (TakeWord("NONE") || AtEnd())
            return static_cast<int>(EMU_CORE_NONE);
        const char *start = CBF_GetScanPosition();
        const int core = static_cast<int>(ScanInteger(prompt, 0, 0, count - 1));
        if (Executing()) {
            if (used[static_cast<std::size_t>(core)]) {
                CBF_SetScanPosition(start);
                CBF_ErrorAtArgument("##cbf_invval");
            }
            used[static_cast<std::size_t>(core)] = true;
        }
        return core;
    };
    while (!AtEnd() && static_cast<int>(big.size()) < count) {
        big.push_back(take(" <big core> "));
        little.push_back(take(" <little core> "));
    }
    if (!CBF_EndOfArguments())
        return 1;
    bool same = static_cast<int>(big.size()) == EMU_CorePairCount();
    for (std::size_t p = 0; same && p < big.size(); ++p)
        same = EMU_CorePairMember(static_cast<int>(p), true) == big[p] &&
               EMU_CorePairMember(static_cast<int>(p), false) == little[p];
    if (!same)
        EMU_SetCorePairs(static_cast<int>(big.size()), big.data(), little.data());
    WIN_StatusMessage(PairsText().c_str());
    return 1;
}

int CmdAddRemove(std::intptr_t add) {
    const int core = static_cast<int>(ScanInteger(" <core> ", 0, 0, 30));
    if (!CBF_EndOfArguments())
        return 1;
    const std::uint32_t bit = 1u << core;
    EMU_SetExtraCoreMask(add ? EMU_ExtraCoreMask() | bit : EMU_ExtraCoreMask() & ~bit);
    if (EMU_CoreSeam().commitSystemConfig)
        EMU_CoreSeam().commitSystemConfig();
    EMU_SetCoreAssignmentUndefined(false);
    return 1;
}

CBF_entry groupTable[] = {
    {CBF_TYPECOMMAND | CBF_FLAGNOSOFTKEY, "", "", "", 0, CmdSelect, nullptr, "@(=):core.select"},
    {CBF_TYPECOMMAND, "", "SELECT", "select", 0, CmdSelect, nullptr, "@(=):core.select"},
    {CBF_TYPECOMMAND, "SINGLE", "SINGLE", "SINGLE", 1, CmdSelect, nullptr, "@(=):core.single"},
    {CBF_TYPECOMMAND, "ADD", "ADD", "ADD", 1, CmdAddRemove, nullptr, "@(=):core.add"},
    {CBF_TYPECOMMAND, "RM", "REMOVE", "ReMove", 0, CmdAddRemove, nullptr, "@(=):core.remove"},
    {CBF_TYPECOMMAND, "ASSIGN", "ASSIGN", "ASSIGN", 0, CmdAssign, nullptr, "@(=):core.assign"},
    {CBF_TYPECOMMAND, "NUM", "NUMBER", "NUMber", 0, CmdNumber, nullptr, "@(=):core.number"},
    {CBF_TYPECOMMAND, "BIGLITTLE", "BIGLITTLE", "BIGLITTLE", 0, CmdBigLittle, nullptr, "@(=):core.biglittle"},
    {CBF_TYPECOMMAND, "SHOWACTIVE", "SHOWACTIVE", "SHOWACTIVE", 0, EMU_CmdCoreShowActive, nullptr,
     "@(=):core.showactive"},
    {CBF_TYPECOMMAND, "L", "LIST", "List", 0, EMU_CmdCoreList, nullptr, "@(=):core.list"},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// ADD and ReMove change the system configuration, which only Down lets change.
int CmdGroup(std::intptr_t table) {
    const bool locked = EMU_SystemMode() != EMU_MODE_DOWN;
    CBF_SetEntryLocked(groupTable, "ADD", locked);
    CBF_SetEntryLocked(groupTable, "REMOVE", locked);
    return CBF_ExecuteSubCommand(CBF_TableOf(table));
}

CBF_entry commandTable[] = {
    {CBF_TYPEPRECOMMAND, "CORE", "CORE", "CORE", CBF_TableRef(groupTable), CmdGroup, nullptr, "@(=):core."},
    {CBF_TYPEPRECOMMAND | CBF_FLAGNOSOFTKEY, "THREAD", "THREAD", "", CBF_TableRef(groupTable), CmdGroup,
     nullptr, "@(=):core."},
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};

// ---- functions ----

void FnCore(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, EMU_Run().currentCore);
}

void FnCoreNumber(ParResult *result, const ParResult *const *) {
    FCT_SetInteger(result, EMU_CoreCount());
}

int CoreByName(const std::string &name) {
    if (name.empty())
        return EMU_Run().currentCore;
    for (int i = 0; i < EMU_CoreCount(); ++i) {
        const std::string own = EMU_CoreName(i);
        if (strcasecmp(own.c_str(), name.c_str()) == 0)
            return i;
        // Without big.LITTLE a core is also named by its number alone.
        if (!EMU_BigLittle() && own.substr(0, own.size() - 1) == name)
            return i;
    }
    return -1;
}

void FnIsActive(ParResult *result, const ParResult *const *args) {
    std::string name = FCT_ArgText(args[0]);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    while (!name.empty() && name.front() == ' ')
        name.erase(0, 1);
    const int core = CoreByName(name);
    if (core < 0)
        FCT_Error("!!unkonwn core name");
    if (!FCT_Executing() || !EMU_ConnectionUp(EMU_SystemMode())) {
        FCT_SetBoolean(result, false);
        return;
    }
    EMU_EnsureCoreStateKnown(core);
    FCT_SetBoolean(result, EMU_CoreStateCode(core) == 1);
}

void RefuseBigLittle() {
    if (EMU_BigLittle())
        FCT_Error("!!not supported for big.LITTLE systems");
}

void FnIsAssigned(ParResult *result, const ParResult *const *args) {
    RefuseBigLittle();
    const int physical = static_cast<int>(FCT_ArgInRange(args[0], 1, EMU_PhysicalCoreCount()));
    FCT_SetBoolean(result, EMU_PhysicalToLogical(physical - 1) >= 0);
}

void FnLogicalToPhysical(ParResult *result, const ParResult *const *args) {
    RefuseBigLittle();
    const int index = static_cast<int>(FCT_ArgInRange(args[0], 0, EMU_CoreCount() - 1));
    FCT_SetInteger(result, EMU_LogicalToPhysical(index) + 1);
}

void FnPhysicalToLogical(ParResult *result, const ParResult *const *args) {
    RefuseBigLittle();
    const int physical = static_cast<int>(FCT_ArgInRange(args[0], 1, EMU_PhysicalCoreCount()));
    const int index = EMU_PhysicalToLogical(physical - 1);
    if (index < 0)
        FCT_Error("##cbf_invval");
    FCT_SetInteger(result, index);
}

void FnNames(ParResult *result, const ParResult *const *args) {
    int index = static_cast<int>(FCT_ArgClamped(args[0], -2, EMU_MAX_CORES));
    if (index == -1)
        index = EMU_Run().currentCore;
    FCT_SetString(result, index >= 0 && index < EMU_CoreCount() ? EMU_CoreName(index).c_str() : "");
}

template <KelFunctionHandler H> constexpr KelFunctionHandler C = FCT_Conventional<H>;

KelFunctionRecord StringRow(const char *name, KelFunctionHandler handler, std::uint32_t result) {
    KelFunctionRecord row =
        PAR_FunctionRow(name, handler, result, {KEL_KIND_STRING}, KEL_FN_CANONICAL | KEL_FN_OPTIONALARGS);
    row.rawTextArgs = KEL_FUNC_RAWTEXT(0);
    return row;
}

KelFunctionRecord g_functions[] = {
    PAR_FunctionRow("CORE", C<FnCore>, KEL_KIND_INTEGER),
    PAR_FunctionRow("CORE.NUMBER", C<FnCoreNumber>, KEL_KIND_INTEGER),
    PAR_FunctionRow("CORENUMBER", C<FnCoreNumber>, KEL_KIND_INTEGER, {}, KEL_FN_ALIAS),
    StringRow("CORE.ISACTIVE", C<FnIsActive>, KEL_KIND_BOOLEAN),
    PAR_FunctionRow("CORE.ISASSIGNED", C<FnIsAssigned>, KEL_KIND_BOOLEAN, {KEL_KIND_INTEGER}),
    PAR_FunctionRow("CORE.LOGICALTOPHYSICAL", C<FnLogicalToPhysical>, KEL_KIND_INTEGER, {KEL_KIND_INTEGER}),
    PAR_FunctionRow("CORE.PHYSICALTOLOGICAL", C<FnPhysicalToLogical>, KEL_KIND_INTEGER, {KEL_KIND_INTEGER}),
    PAR_FunctionRow("CORE.NAMES", C<FnNames>, KEL_KIND_STRING, {KEL_KIND_INTEGER}),
    KelFunctionRecord{},
};

} // namespace

CBF_entry *EMU_CoreCommandTable() {
    return commandTable;
}

KelFunctionRecord *EMU_CoreFunctionTable() {
    return g_functions;
}

std::string EMU_CoreSettingsLine() {
    if (CBF_GetEntryLockState(commandTable, "CORE") || CBF_IsEntryDisabledByName(commandTable, "CORE"))
        return "";
    std::string line = "CORE.ASSIGN";
    for (int i = 0; i < EMU_CoreCount(); ++i)
        line += " " + std::to_string(EMU_LogicalToPhysical(i) + 1);
    return line;
}

int EMU_CoreMenuCount() {
    return EMU_CoreCount();
}

std::string EMU_CoreMenuLabel(int index, bool *checked) {
    char label[96];
    EMU_FormatCoreLabel(label, sizeof label, index, 0);
    if (checked)
        *checked = index == EMU_Run().currentCore;
    return label;
}

std::string EMU_CoreMenuCommand(int index) {
    return "CORE " + EMU_CoreName(index);
}
