// The run state as the user sees it: the state text, the state line, the main window title and
// the STATE.* script functions; and the operations on the current core's register context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/address.h"

struct KelFunctionRecord;
struct RegisterBlock;

// State classes (the colour of the state field).
enum EmuStateClass : int {
    EMU_CLASS_NORMAL = 0,
    EMU_CLASS_ERROR = 1,
    EMU_CLASS_RUNNING = 2,
    EMU_CLASS_RECONSTRUCTED = 3,
    EMU_CLASS_POWER_DOWN = 5,
    EMU_CLASS_BUSY = 6,
    EMU_CLASS_NOT_UP = 7,
};

// The buffer of a state text: every text fits with its terminator.
inline constexpr std::size_t EMU_STATE_TEXT_SIZE = 48;

// Returns true when the current core runs; the class may be null.
bool EMU_BuildStateText(char *text, int *classOut);

// One field of the state line. The width word holds the width in its low 16 bits and the
// window layout's second number in its high 16 bits.
struct EmuStateLineField {
    std::uint32_t width = 0;
    int fieldClass = 0;
    char text[EMU_STATE_TEXT_SIZE + 1] = {};
    void (*click)(int eventKind) = nullptr;
};
inline constexpr int EMU_STATELINE_MAX_FIELDS = 10;
// Fills the fields (room for EMU_STATELINE_MAX_FIELDS) and returns their number; mode 1 reuses
// the last task field, mode 2 reuses the last state text.
int EMU_StateLineBuild(EmuStateLineField *fields, int mode);
// The local menus of the debug-mode and trace-state fields: event kind EMU_FIELD_EVENT_MENU
// hands the menu to the presenter the window layer registers (null: nothing is shown); any other
// kind shows the field's help topic.
inline constexpr int EMU_FIELD_EVENT_MENU = 1;
inline constexpr int EMU_FIELD_MENU_MAX = 5;
struct EmuFieldMenu {
    const char *title = "";
    const char *labels[EMU_FIELD_MENU_MAX] = {};
    const char *commands[EMU_FIELD_MENU_MAX] = {};
    int checked = -1; // -1: no entry checked
    int count = 3;
    bool locked[EMU_FIELD_MENU_MAX] = {};
};
void EMU_SetFieldMenuPresenter(void (*present)(const EmuFieldMenu &menu));
// Hands a field's menu to the presenter (nothing when none is registered).
void EMU_PresentFieldMenu(const EmuFieldMenu &menu);
// The two characters the state line shows for a system mode ("  " for Down, "XX" for values
// without a code of their own).
const char *EMU_SystemModeStatusCode(int mode);
// The click callback of the system-mode field, which the system configuration provides (null: the
// field has none).
void EMU_SetSystemModeFieldClick(void (*click)(int eventKind));
void EMU_StateLineModeMenu(int eventKind);
void EMU_StateLineTraceMenu(int eventKind);
// Writes the location part of the state line through the window output.
void EMU_StateLineLocation();
// The location text EMU_StateLineLocation writes, with its class; false when it writes nothing.
bool EMU_StateLineLocationText(char *text, std::size_t size, int *classOut);
void EMU_StateLineLocationReset();
// (deadline - now + 50) / 100 on the host millisecond clock, 0 to 10.
int EMU_CountdownTenths(std::uint32_t deadlineMs);

// Where the title comes from beyond the processor family, and where it goes besides the screen.
// Nulls: no instance number or name, the screen driver has no title of its own, nothing to
// publish.
struct EmuTitleSources {
    int (*instanceNumber)() = nullptr; // 0: none
    const char *(*instanceName)() = nullptr;
    bool (*screenHasOwnTitle)() = nullptr;
    void (*publishTitle)(const char *title) = nullptr;
};
void EMU_SetTitleSources(const EmuTitleSources &sources);
void EMU_UpdateMainTitle();
void EMU_UpdateTitleAndClients();
void EMU_SuppressTitleUpdates(bool suppressed);
// The title last built ("" before the processor family is known).
const char *EMU_MainTitle();
void EMU_SetCpuFamilyNios();
bool EMU_IsLittleEndian();

void EMU_StartErrorText(const char *message);
// The error-text buffer of the start (null: none registered).
void EMU_SetStartErrorBuffer(char *buffer, std::size_t size);

// The register context the views see: the live context of a core, or a copy while a task, frame
// or reconstructed context is viewed.
RegisterBlock &EMU_LiveContext(int core);
RegisterBlock &EMU_ActiveContext();
void EMU_SetActiveContext(RegisterBlock *context);
int EMU_SelectCurrentCoreContext(bool markChanged);
void EMU_RefreshCoreContext(int flags);
void EMU_ReadCoreContext(int core, int flags);
int EMU_ContextValidOrError();
void EMU_SaveCoreContextCopy();
// The saved-context block (null before the first save).
const RegisterBlock *EMU_SavedCoreContext();
int EMU_RestoreCoreContextCopy();
int EMU_EnterTaskContext(std::uint64_t task, std::uint64_t argument);
int EMU_LoadTaskContext(RegisterBlock &context, std::uint64_t task, std::uint64_t argument, bool switchCore);
void EMU_ResetCoreStates();
// Brings the per-core table and the TraceGo sets in line with the core count (the contents of the
// cores kept stay; a new core's block is unread) and returns the current context.
RegisterBlock &EMU_ResizeRegisterBlocks();
RegisterBlock &EMU_TraceGoContext(int core);
int EMU_SetAllCoresRunning(bool running);
int EMU_SetCoreRunning(int core, bool running, int source);

// The local-menu entry that needs the program counter inside the function of the context-menu
// address: its flag word gets 0x80, cleared again when the program counter lies in that function.
void EMU_SetContextMenuAddress(const ParAddress &address);
std::uint32_t EMU_MenuEntryPcInFunction();

// STATE.RUN, STATE.POWER, ... and TIME.ZERO.
KelFunctionRecord *EMU_StateFunctionTable();
