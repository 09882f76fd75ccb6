#include "emu/target/cores.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "cmd/errcodes.h"
#include "cmd/execute.h"
#include "cmd/par/valargs.h"
#include "cmd/scan.h"
#include "emu/core/corestate.h"
#include "emu/core/poll.h"
#include "emu/core/runstate.h"
#include "emu/sysconfig.h"
#include "emu/target/registeraccess.h"
#include "emu/target/translation.h"
#include "emu/targetstatus.h"
#include "emu/transport.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"
#include "sr/packagetree.h"
#include "win/changeword.h"

namespace {

struct CoreTables {
    // Explicitly assigned map; until then the default assignment holds.
    bool assigned = false;
    int map[EMU_CORE_TABLE_SIZE] = {};
    int pairCount = 0;
    int pairBig[EMU_CORE_TABLE_SIZE];
    int pairLittle[EMU_CORE_TABLE_SIZE];
    int corePair[EMU_CORE_TABLE_SIZE];
    int coreIsBig[EMU_CORE_TABLE_SIZE];
    int pendingCore = -1;
    int stateCode[EMU_MAX_CORES];
    bool allCoreStates = false;
    bool singleCoreMode = false;
    std::uint32_t extraCoreMask = 0;
    bool assignmentUndefined = false;
    EmuCoreSeam seam;

    CoreTables() {
        std::fill(std::begin(pairBig), std::end(pairBig), EMU_CORE_NONE);
        std::fill(std::begin(pairLittle), std::end(pairLittle), EMU_CORE_NONE);
        std::fill(std::begin(corePair), std::end(corePair), EMU_CORE_NONE);
        std::fill(std::begin(coreIsBig), std::end(coreIsBig), EMU_CORE_NONE);
        std::fill(std::begin(stateCode), std::end(stateCode), 1);
    }
};
CoreTables g_cores;

void ResetCores() {
    g_cores = CoreTables{};
    // The group's entries are static: a one-core configuration of an earlier start disabled them.
    if (CBF_entry *table = EMU_CoreCommandTable()) {
        CBF_SetEntryDisabled(table, "CORE", false);
        CBF_SetEntryDisabled(table, "THREAD", false);
    }
}

bool ValidCore(int index) {
    return index >= 0 && index < EMU_CoreCount();
}

bool StateKnown(int index) {
    return !ValidCore(index) || EMU_Run().cores[index].known;
}

bool Tracking() {
    return g_cores.seam.contextTrackingActive && g_cores.seam.contextTrackingActive();
}

void PollCurrentCore() {
    if (g_cores.seam.pollCoreState)
        g_cores.seam.pollCoreState();
    else if (EMU_ConnectionUp(EMU_SystemMode()))
        EMU_PollState(0);
}

// The current core's own block becomes the context again, with what it still owes the target.
void BackToCurrentCore(int flags) {
    if (Tracking()) {
        if (g_cores.seam.leaveTrackedContext)
            g_cores.seam.leaveTrackedContext();
        return;
    }
    EMU_SelectCurrentCoreContext((flags & 4) == 0);
    EMU_RefreshCoreContext((flags & 2) ? 0x100 : 0);
    EMU_FlushPendingRegisters();
}

int PhysicalCount() {
    return std::clamp(static_cast<int>(SYS_ConfigSeam().coreNames.size()), 1, EMU_CORE_TABLE_SIZE);
}

int MapEntry(int index) {
    if (g_cores.assigned)
        return g_cores.map[index];
    static int defaults[EMU_CORE_TABLE_SIZE];
    EMU_DefaultCoreAssignment(defaults, PhysicalCount(), EMU_CoreCount());
    return defaults[index];
}

void CommandGroupAllowed() {
    const bool allowed =
        g_cores.seam.multiCoreAllowed ? g_cores.seam.multiCoreAllowed() : EMU_PhysicalCoreCount() > 1;
    if (CBF_entry *table = EMU_CoreCommandTable()) {
        CBF_SetEntryDisabled(table, "CORE", !allowed);
        CBF_SetEntryDisabled(table, "THREAD", !allowed);
    }
}

} // namespace

QVX_REGISTER_RESET(ResetCores, QVX_RESET_SUBSYSTEM)

EmuCoreSeam &EMU_CoreSeam() {
    return g_cores.seam;
}

void EMU_AnnounceCoreChange() {
    WIN_ChangeSeam().changeWord |= EMU_CHANGED_CORE;
}

int EMU_SwitchCore(int index, int flags) {
    EmuRunState &run = EMU_Run();
    if (index < 0 || index == run.currentCore)
        return 1;
    // The per-core tables end at the core count: another index has no state to switch to.
    if (!ValidCore(index))
        return 0;
    BackToCurrentCore(flags);
    if (!StateKnown(index))
        while (EMU_RefreshResultPending())
            EMU_ApplyRefreshResult();
    for (int round = 0; round < 100; ++round) {
        run.currentCore = index;
        if (!StateKnown(index))
            PollCurrentCore();
        MMU_FlushTranslationCache(false);
        if (Tracking() && g_cores.seam.loadTrackedContext)
            g_cores.seam.loadTrackedContext(index);
        EMU_RefreshCoreContext((flags & 2) ? 0x100 : 0);
        if (!(flags & 4))
            EMU_AnnounceCoreChange();
        if (run.currentCore == index)
            return 1;
    }
    HOST_WarningPrintf("Cannot change to requested thread");
    return 0;
}

int EMU_SwitchToCore(int index) {
    return EMU_SwitchCore(index, 1);
}

int EMU_SaveAndSelectCore(int index, CoreSelectionSave &save) {
    return EMU_SaveAndSelectCoreEx(index, save, 0);
}

int EMU_SaveAndSelectCoreEx(int index, CoreSelectionSave &save, int flags) {
    EmuRunState &run = EMU_Run();
    save.saved = 0;
    if (index == -1 || index != run.currentCore) {
        save.saved = 1;
        save.core = run.currentCore;
        save.context = &EMU_ActiveContext();
        if (!Tracking()) {
            EMU_SelectCurrentCoreContext(false);
            EMU_RefreshCoreContext(0);
            EMU_FlushPendingRegisters();
        }
    }
    g_cores.pendingCore = -1;
    if (index >= 0 && index != run.currentCore)
        return EMU_SwitchCore(index, flags | 4);
    return 1;
}

void EMU_RestoreSelectedCore(CoreSelectionSave &save) {
    EMU_RestoreSelectedCoreEx(save, 0);
}

void EMU_RestoreSelectedCoreEx(CoreSelectionSave &save, int flags) {
    if (!save.saved)
        return;
    EmuRunState &run = EMU_Run();
    if (g_cores.pendingCore < 0 && save.core != run.currentCore) {
        if (StateKnown(save.core)) {
            run.currentCore = save.core;
            if (save.context)
                EMU_SetActiveContext(save.context);
            MMU_FlushTranslationCache(false);
            EMU_AnnounceCoreChange();
        } else {
            EMU_SwitchCore(save.core, flags | 4);
        }
    }
    if (g_cores.pendingCore >= 0) {
        const int pending = g_cores.pendingCore;
        g_cores.pendingCore = -1;
        EMU_SwitchCore(pending, flags);
    }
    save.saved = 0;
}

void EMU_SetPendingCore(int index) {
    g_cores.pendingCore = index;
    if (ValidCore(index) && index != EMU_Run().currentCore) {
        EMU_Run().currentCore = index;
        EMU_AnnounceCoreChange();
    }
}

void EMU_EnsureCoreStateKnown(int index) {
    if (StateKnown(index))
        return;
    CoreSelectionSave save;
    EMU_SaveAndSelectCore(index, save);
    EMU_RestoreSelectedCore(save);
}

void EMU_ResetCurrentCore() {
    EMU_Run().currentCore = 0;
    g_cores.pendingCore = -1;
    g_cores.singleCoreMode = false;
    EMU_AnnounceCoreChange();
    CommandGroupAllowed();
}

void EMU_SetCoreStateCode(int index, int code) {
    if (index >= 0 && index < EMU_MAX_CORES)
        g_cores.stateCode[index] = code;
}

int EMU_CoreStateCode(int index) {
    return index >= 0 && index < EMU_MAX_CORES ? g_cores.stateCode[index] : 0;
}

void EMU_SetAllCoreStates(bool reported) {
    g_cores.allCoreStates = reported;
}

// ---- names and arguments ----

bool EMU_BigLittle() {
    return g_cores.pairCount > 0;
}

std::string EMU_CoreName(int index) {
    char text[32];
    EMU_FormatCoreNumber(text, sizeof text, 0, index);
    return text;
}

int EMU_FormatCoreNumber(char *buffer, std::size_t size, int number, int index) {
    if (!size)
        return 0;
    int n = 0;
    if (index < 0)
        n = number < 0 ? std::snprintf(buffer, size, "%s", "") : std::snprintf(buffer, size, "%d.", number);
    else if (!EMU_BigLittle())
        n = std::snprintf(buffer, size, "%d.", index);
    else if (index >= EMU_CoreCount() || index >= EMU_CORE_TABLE_SIZE || g_cores.corePair[index] < 0)
        n = std::snprintf(buffer, size, "error");
    else
        n = std::snprintf(buffer, size, "%d%c", g_cores.corePair[index],
                          g_cores.coreIsBig[index] ? 'b' : 'l');
    return std::min(n, static_cast<int>(size) - 1);
}

int EMU_FormatCoreLabel(char *buffer, std::size_t size, int index, int kind) {
    if (!size)
        return 0;
    std::string text;
    if (!EMU_BigLittle()) {
        if (kind == 3)
            text = "";
        else
            text = std::to_string(index) + (kind == 1 ? "." : "");
    } else if (index < 0 || index >= EMU_CORE_TABLE_SIZE || g_cores.corePair[index] < 0) {
        text = kind == 0 ? "" : "error";
    } else {
        text = std::to_string(g_cores.corePair[index]) + (g_cores.coreIsBig[index] ? "b" : "l");
        if (kind == 0 && g_cores.allCoreStates && ValidCore(index)) {
            const EmuCoreState &core = EMU_Run().cores[index];
            if (core.stateText && core.stateText[0]) {
                text += std::string(" (") + core.stateText + ")";
            } else if (EMU_CoreStateCode(index) != 1) {
                const std::string message = EMU_StatusText(EMU_CoreStateCode(index));
                if (message.size() < 40)
                    text += " (" + message + ")";
            }
        }
    }
    std::snprintf(buffer, size, "%s", text.c_str());
    return static_cast<int>(std::min(text.size(), size - 1));
}

namespace {

int ScanCoreNumber(bool optional) {
    if (!optional && CBF_GetExecuteMode() != 0 && *CBF_SkipSpaces() == 0)
        CBF_ErrorAtArgument("##cbf_valtoosmall");
    return static_cast<int>(EMU_ScanIntegerInRange(" <core> ", -1, 0, EMU_CoreCount() - 1));
}

} // namespace

int EMU_ParseBigLittleCoreName(const char *word, int *outPair, int *outCore) {
    *outPair = -1;
    *outCore = -1;
    const std::size_t length = std::strlen(word);
    std::size_t digits = 0;
    while (digits < length && std::isdigit(static_cast<unsigned char>(word[digits])))
        ++digits;
    if (digits == 0 || digits > 9)
        return -1;
    const int number = std::atoi(std::string(word, digits).c_str());
    const char *rest = word + digits;
    if (rest[0] == 0 || (rest[0] == '.' && rest[1] == 0)) {
        if (rest[0] == 0 && number >= 10)
            return -2;
        if (number >= g_cores.pairCount)
            return -1;
        *outPair = number;
        return 1;
    }
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[0])));
    if ((kind != 'b' && kind != 'l') || rest[1] != 0 || number >= g_cores.pairCount)
        return -1;
    const int core = kind == 'b' ? g_cores.pairBig[number] : g_cores.pairLittle[number];
    if (core < 0)
        return -1;
    *outCore = core;
    return 1;
}

int EMU_ParseCoreArgument(int *outPair, int *outCore, bool optional) {
    *outPair = -1;
    *outCore = -1;
    if (!EMU_BigLittle()) {
        const int core = ScanCoreNumber(optional);
        *outPair = core;
        *outCore = core;
        return 1;
    }
    CBF_PushStringPrompt(" <core> ", nullptr);
    char word[32] = {};
    const char *start = CBF_GetScanPosition();
    CBF_ScanToken(word, 31, 0, nullptr);
    if (!word[0]) {
        if (!optional && CBF_GetExecuteMode() != 0)
            CBF_ErrorAtArgument("##cbf_invval");
        return 1;
    }
    if (CBF_GetExecuteMode() == 0)
        return 1;
    const int result = EMU_ParseBigLittleCoreName(word, outPair, outCore);
    if (result == -2) {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("!!expected decimal '.'");
    }
    if (result < 0) {
        CBF_SetScanPosition(start);
        CBF_ErrorAtArgument("##cbf_invval");
    }
    return 1;
}

int EMU_ResolvePhysicalCore(int pair, int core) {
    if (core >= 0 || pair < 0)
        return core;
    return EMU_SelectPairCore(pair);
}

int EMU_SelectPairCore(int pair) {
    if (!EMU_BigLittle())
        return pair;
    if (!EMU_ConnectionUp(EMU_SystemMode()))
        return -2;
    if (pair < 0 || pair >= g_cores.pairCount)
        return -2;
    auto rank = [](int core) {
        if (!ValidCore(core))
            return -1;
        const bool stopped = EMU_Run().cores[core].xrunning == 0;
        return (EMU_CoreStateCode(core) == 1 ? 2 : 0) + (stopped ? 1 : 0);
    };
    const int big = g_cores.pairBig[pair];
    const int little = g_cores.pairLittle[pair];
    int first = little, second = big;
    if (big == EMU_Run().currentCore)
        std::swap(first, second);
    int firstRank = -1, secondRank = -1;
    if (!g_cores.allCoreStates) {
        if (ValidCore(first)) {
            EMU_EnsureCoreStateKnown(first);
            firstRank = rank(first);
            if (firstRank == 3)
                return first;
        }
        if (ValidCore(second)) {
            EMU_EnsureCoreStateKnown(second);
            secondRank = rank(second);
        }
    } else {
        firstRank = rank(first);
        secondRank = rank(second);
    }
    if (firstRank > secondRank && firstRank >= 2)
        return first;
    if (secondRank > firstRank && secondRank >= 2)
        return second;
    return -2;
}

int EMU_CorePair(int index, int *outIsBig) {
    if (!EMU_BigLittle()) {
        if (outIsBig)
            *outIsBig = EMU_CORE_NONE;
        return index;
    }
    if (index < 0 || index >= EMU_CoreCount()) {
        if (outIsBig)
            *outIsBig = EMU_CORE_NONE;
        return EMU_CORE_NONE;
    }
    if (outIsBig)
        *outIsBig = g_cores.coreIsBig[index];
    return g_cores.corePair[index];
}

int EMU_PhysicalToLogical(int physical) {
    for (int i = 0; i < EMU_CoreCount(); ++i)
        if (MapEntry(i) == physical)
            return i;
    return -1;
}

int EMU_ErrorUnknownCoreType() {
    EMU_SetError(65);
    return 65;
}

int EMU_ParseCoreOption(CoreSelectionSave &save) {
    save.saved = 0;
    const char *p = CBF_GetScanPosition();
    const char *value = nullptr;
    bool quoted = false;
    for (; *p; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (!quoted && *p == '/' && strncasecmp(p + 1, "CORE", 4) == 0)
            value = p + 5;
    }
    if (!value)
        return -1;
    while (*value == ' ' || *value == '\t')
        ++value;
    int index = -1;
    if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(value[2])))
        index = static_cast<int>(std::strtol(std::string(value + 2, 1).c_str(), nullptr, 16));
    else if (std::isdigit(static_cast<unsigned char>(value[0])))
        index = std::isdigit(static_cast<unsigned char>(value[1])) ? (value[0] - '0') * 10 + (value[1] - '0')
                                                                   : value[0] - '0';
    if (index < 0 || index >= EMU_CoreCount())
        return -1;
    EMU_SaveAndSelectCoreEx(index, save, 1);
    EMU_RefreshCoreContext(0);
    return index;
}

// ---- assignment ----

int EMU_PhysicalCoreCount() {
    return PhysicalCount();
}

int EMU_LogicalToPhysical(int index) {
    return index >= 0 && index < EMU_CORE_TABLE_SIZE ? MapEntry(index) : -1;
}

int EMU_CorePairCount() {
    return g_cores.pairCount;
}

int EMU_CorePairMember(int pair, bool big) {
    if (pair < 0 || pair >= EMU_CORE_TABLE_SIZE)
        return EMU_CORE_NONE;
    return big ? g_cores.pairBig[pair] : g_cores.pairLittle[pair];
}

bool EMU_SingleCoreMode() {
    return g_cores.singleCoreMode;
}
void EMU_SetSingleCoreMode(bool on) {
    g_cores.singleCoreMode = on;
}
int EMU_PendingCore() {
    return g_cores.pendingCore;
}
std::uint32_t EMU_ExtraCoreMask() {
    return g_cores.extraCoreMask;
}
void EMU_SetExtraCoreMask(std::uint32_t mask) {
    g_cores.extraCoreMask = mask;
}
bool EMU_CoreAssignmentUndefined() {
    return g_cores.assignmentUndefined;
}
void EMU_SetCoreAssignmentUndefined(bool undefined) {
    g_cores.assignmentUndefined = undefined;
}

void EMU_DefaultCoreAssignment(int *map, int physicalCount, int count) {
    const EmuCoreSeam &seam = g_cores.seam;
    const int start = (seam.coreSetting ? seam.coreSetting - 1 : 0) -
                      (seam.secondCoreSetting ? seam.secondCoreSetting - 1 : 0);
    const int entries = std::clamp(count, 0, EMU_CORE_TABLE_SIZE);
    const int last = std::max(physicalCount - 1, 0);
    for (int i = 0; i < EMU_CORE_TABLE_SIZE; ++i) {
        int value = 0;
        if (i < entries) {
            if (start >= 0 && start + count <= physicalCount)
                value = std::min(start + i, last);
            else if (count <= physicalCount)
                value = std::min(physicalCount - count + i, last);
        }
        map[i] = value;
    }
}

void EMU_SetCorePairs(int pairCount, const int *big, const int *little) {
    pairCount = std::clamp(pairCount, 0, EMU_CORE_TABLE_SIZE);
    std::fill(std::begin(g_cores.pairBig), std::end(g_cores.pairBig), EMU_CORE_NONE);
    std::fill(std::begin(g_cores.pairLittle), std::end(g_cores.pairLittle), EMU_CORE_NONE);
    std::fill(std::begin(g_cores.corePair), std::end(g_cores.corePair), EMU_CORE_NONE);
    std::fill(std::begin(g_cores.coreIsBig), std::end(g_cores.coreIsBig), EMU_CORE_NONE);
    g_cores.pairCount = pairCount;
    for (int p = 0; p < pairCount; ++p) {
        g_cores.pairBig[p] = big[p] < 0 ? EMU_CORE_NONE : big[p];
        g_cores.pairLittle[p] = little[p] < 0 ? EMU_CORE_NONE : little[p];
        if (big[p] >= 0 && big[p] < EMU_CORE_TABLE_SIZE) {
            g_cores.corePair[big[p]] = p;
            g_cores.coreIsBig[big[p]] = 1;
        }
        if (little[p] >= 0 && little[p] < EMU_CORE_TABLE_SIZE) {
            g_cores.corePair[little[p]] = p;
            g_cores.coreIsBig[little[p]] = 0;
        }
    }
}

void EMU_ResetCoreAssignment(int physicalCount, int count) {
    EMU_DefaultCoreAssignment(g_cores.map, physicalCount, count);
    g_cores.assigned = true;
    EMU_SetCorePairs(0, nullptr, nullptr);
}

void EMU_ApplyCoreAssignment(int count, const int *map) {
    if (count != EMU_CoreCount()) {
        EMU_ResetCurrentCore();
    }
    std::copy(map, map + std::clamp(count, 0, EMU_CORE_TABLE_SIZE), g_cores.map);
    std::fill(g_cores.map + std::clamp(count, 0, EMU_CORE_TABLE_SIZE), g_cores.map + EMU_CORE_TABLE_SIZE, 0);
    g_cores.assigned = true;
    EMU_SetCoreCount(count);
    if (g_cores.seam.sendSystemOptions)
        g_cores.seam.sendSystemOptions();
    EMU_PublishCoreAssignment(g_cores.map);
}

void EMU_SetCoreCount(int n) {
    EMU_Run().logicalCoreCount = std::clamp(std::min({n, PhysicalCount(), EMU_MAX_CORES}), 1, EMU_MAX_CORES);
    EMU_ResizeRegisterBlocks();
    const std::uint32_t flags = EMU_InterfaceFlags();
    if ((flags & 0x800020u) && !(flags & 0x10000000u) && g_cores.seam.sendAssignmentPackage) {
        std::vector<std::uint8_t> buffer(16 * 1024);
        CPackageTreeWriter writer(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        EMU_WriteCoreAssignmentPackage(writer);
        if (!writer.overflow)
            g_cores.seam.sendAssignmentPackage(buffer.data(), writer.size);
    }
}

void EMU_WriteCoreAssignmentPackage(CPackageTreeWriter &writer) {
    const int count = EMU_CoreCount();
    CPackageTreeWriterLevel *level = writer.Current();
    writer.BeginPackage(level, 5, count * 4);
    for (int i = 0; i < count; ++i)
        writer.WriteUInt32(level, static_cast<std::uint32_t>(MapEntry(i)));
    writer.BeginPackage(level, 6, 9);
    writer.WriteUInt32(level, static_cast<std::uint32_t>(count));
    writer.WriteUInt8(level, EMU_BigLittle() ? 1 : 0);
    writer.WriteUInt32(level, static_cast<std::uint32_t>(PhysicalCount()));
    if (EMU_BigLittle()) {
        writer.BeginPackage(level, 8, count * 3);
        for (int i = 0; i < count; ++i) {
            const int pair = g_cores.corePair[i];
            const bool big = g_cores.coreIsBig[i] == 1;
            int partner = -1;
            if (pair >= 0)
                partner = big ? g_cores.pairLittle[pair] : g_cores.pairBig[pair];
            writer.WriteUInt8(level, big ? 1 : 0);
            writer.WriteUInt16(
                level, static_cast<std::uint16_t>(static_cast<std::int16_t>(partner < 0 ? -1 : partner)));
        }
    }
    writer.BeginPackage(level, 7, 0);
    writer.CloseItem(level);
    writer.Finish();
}

int EMU_PublishCoreAssignment(const int *) {
    // The shared-resource client that carries the assignment to the other instances on the box
    // comes with the framework's client; without it there is nobody to tell.
    return 1;
}

std::string EMU_CoreAssignmentText() {
    std::string text = "assignment: ";
    if (g_cores.assignmentUndefined)
        return text + "undefined";
    const int count = EMU_CoreCount();
    std::vector<int> physical;
    if (EMU_BigLittle()) {
        text += "BIGLITTLE";
        for (int p = 0; p < g_cores.pairCount; ++p) {
            for (const int core : {g_cores.pairBig[p], g_cores.pairLittle[p]}) {
                if (core >= 0) {
                    text += " " + std::to_string(MapEntry(core) + 1);
                    physical.push_back(MapEntry(core));
                } else {
                    text += " NONE";
                }
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            text += (i ? ", " : "") + std::to_string(MapEntry(i) + 1);
            physical.push_back(MapEntry(i));
        }
    }
    const std::vector<std::string> &names = SYS_ConfigSeam().coreNames;
    std::string list;
    for (const int p : physical)
        if (p >= 0 && static_cast<std::size_t>(p) < names.size() && !names[p].empty())
            list += (list.empty() ? "" : ", ") + names[p];
    if (!list.empty())
        text += " (" + list + ")";
    constexpr std::size_t kRoom = 1023;
    if (text.size() > kRoom)
        text = text.substr(0, kRoom - 3) + "...";
    return text;
}
