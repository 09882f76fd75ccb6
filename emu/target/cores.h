// Core selection and assignment: which core the debugger looks at, which physical core each
// logical core is, big.LITTLE pairs, and the CORE commands and functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct RegisterBlock;
struct KelFunctionRecord;
struct CBF_entry;
class CPackageTreeWriter;

// Entries of the assignment tables; the logical core count is further limited by EMU_MAX_CORES.
inline constexpr int EMU_CORE_TABLE_SIZE = 1024;
// Marks "no core" in the pair tables.
inline constexpr int EMU_CORE_NONE = -3;
// The window-update flag of a core change.
inline constexpr std::uint32_t EMU_CHANGED_CORE = 0x80000;

// What a caller keeps to look at another core and switch back.
struct CoreSelectionSave {
    int saved = 0;
    int core = 0;
    RegisterBlock *context = nullptr;
};

// What later subsystems and the configuration answer; a null entry gives the answer of "nothing
// there yet" (no context tracking, the state poll of the debugger core, the CORE group allowed
// with several physical cores, no big.LITTLE support).
struct EmuCoreSeam {
    // Context tracking shows a reconstructed context: it is left, loaded and read instead.
    bool (*contextTrackingActive)() = nullptr;
    void (*leaveTrackedContext)() = nullptr;
    void (*loadTrackedContext)(int core) = nullptr;
    // Reads the current core's state (the poll).
    int (*pollCoreState)() = nullptr;
    // The current task of a core, for the core list ("" none).
    std::string (*coreTask)(int core) = nullptr;
    // The symbol at an address, for the core list ("" none).
    std::string (*symbolAt)(std::uint32_t address) = nullptr;
    // The CPU allows several cores / big.LITTLE assignments.
    bool (*multiCoreAllowed)() = nullptr;
    bool (*bigLittleSupported)() = nullptr;
    // The sending of the system options and the system configuration (null: nothing to send).
    int (*sendSystemOptions)() = nullptr;
    int (*commitSystemConfig)() = nullptr;
    // The pipelined server's package (null: not sent).
    void (*sendAssignmentPackage)(const std::uint8_t *bytes, std::uint32_t size) = nullptr;
    // The CORE and second-core settings of the configuration (1-based, 0 = not set).
    int coreSetting = 0;
    int secondCoreSetting = 0;
};
EmuCoreSeam &EMU_CoreSeam();

// Switching.
int EMU_SwitchCore(int index, int flags);
int EMU_SwitchToCore(int index);
int EMU_SaveAndSelectCore(int index, CoreSelectionSave &save);
int EMU_SaveAndSelectCoreEx(int index, CoreSelectionSave &save, int flags);
void EMU_RestoreSelectedCore(CoreSelectionSave &save);
void EMU_RestoreSelectedCoreEx(CoreSelectionSave &save, int flags);
void EMU_SetPendingCore(int index);
void EMU_EnsureCoreStateKnown(int index);
void EMU_ResetCurrentCore();

// Per-core state the poll reports beside the run state: the TargetStatusCode (1 = active) and
// whether the module reports every core's state with each poll.
void EMU_SetCoreStateCode(int index, int code);
int EMU_CoreStateCode(int index);
void EMU_SetAllCoreStates(bool reported);

// Names and arguments. The formatters write at most size - 1 characters and return the length.
int EMU_FormatCoreNumber(char *buffer, std::size_t size, int number, int index);
int EMU_FormatCoreLabel(char *buffer, std::size_t size, int index, int kind);
std::string EMU_CoreName(int index);
// One integer argument in [low, high] ("##cbf_valtoosmall", "##cbf_valtoolarge"); fallback when it
// is left out or while typing.
std::int64_t EMU_ScanIntegerInRange(const char *prompt, std::int64_t fallback, std::int64_t low,
                                    std::int64_t high);
int EMU_ParseCoreArgument(int *outPair, int *outCore, bool optional);
int EMU_ResolvePhysicalCore(int pair, int core);
int EMU_SelectPairCore(int pair);
int EMU_CorePair(int index, int *outIsBig);
int EMU_PhysicalToLogical(int physical);
// Records 65 ("cannot determine big/little core") and returns it.
int EMU_ErrorUnknownCoreType();
int EMU_ParseCoreOption(CoreSelectionSave &save);

// Assignment.
void EMU_DefaultCoreAssignment(int *map, int physicalCount, int count);
void EMU_ResetCoreAssignment(int physicalCount, int count);
void EMU_ApplyCoreAssignment(int count, const int *map);
void EMU_SetCoreCount(int n);
void EMU_WriteCoreAssignmentPackage(CPackageTreeWriter &writer);
int EMU_PublishCoreAssignment(const int *map);
// Replaces the big.LITTLE pairs (big and little logical core of each, EMU_CORE_NONE for none) and
// rebuilds the per-core pair tables; 0 pairs ends big.LITTLE.
void EMU_SetCorePairs(int pairCount, const int *big, const int *little);

// The tables as the commands, windows and tests read them.
int EMU_PhysicalCoreCount();
int EMU_LogicalToPhysical(int index);
int EMU_CorePairCount();
int EMU_CorePairMember(int pair, bool big);
bool EMU_BigLittle();
bool EMU_SingleCoreMode();
void EMU_SetSingleCoreMode(bool on);
int EMU_PendingCore();
std::uint32_t EMU_ExtraCoreMask();
void EMU_SetExtraCoreMask(std::uint32_t mask);
bool EMU_CoreAssignmentUndefined();
void EMU_SetCoreAssignmentUndefined(bool undefined);
// Tells the windows that the current core changed.
void EMU_AnnounceCoreChange();

// The "assignment: ..." text of the status line.
std::string EMU_CoreAssignmentText();

// The CORE command group, its functions and the stored-settings line.
CBF_entry *EMU_CoreCommandTable();
KelFunctionRecord *EMU_CoreFunctionTable();
std::string EMU_CoreSettingsLine();
// The rows of the core list window as text (sel, core, stop, state, pc, symbol, task).
std::string EMU_CoreListRow(int index);
// The "Cores" menu: the labels of its items and the command of each.
int EMU_CoreMenuCount();
std::string EMU_CoreMenuLabel(int index, bool *checked);
std::string EMU_CoreMenuCommand(int index);
// The menu as a command table of menu items (rebuilt by each call; valid until the next).
CBF_entry *EMU_CoreMenuTable();
// The CORE.List and CORE.SHOWACTIVE windows.
int EMU_CmdCoreList(std::intptr_t);
int EMU_CmdCoreShowActive(std::intptr_t);
