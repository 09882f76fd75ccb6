// Installed menus: the base menu and the add-on menus merged into it, the user and internal menu
// texts, the MENU command group and the MENU.EXIST / CPU.MENUFILE script functions.
#pragma once

#include <cstdint>

#include "win/menu/compile.h"

struct KelFunctionRecord;

inline constexpr int MENU_SLOT_COUNT = 200;
inline constexpr const char *MENU_DEFAULT_FILE = "qvx.men";

// One installed menu. The slot owns the compiled block (and with it the script buffer); the
// block's records may be linked into the base tree.
struct MenuSlot {
    const char *name = nullptr;   // NAME (upper case) in the block, or null
    const char *source = nullptr; // file or internal name it was compiled from
    MenuRecord *first = nullptr;  // null: slot free; also the block (MENU_FreeCompiled)
    MenuRecord *end = nullptr;    // the end record of the block
    MenuScriptBuffer *script = nullptr;
    std::uint32_t cpu = 0; // 1: compiled as a CPU menu
};

// The installation step at the end of a compilation.
void MENU_InstallCompiled(MenuCompileResult *result);
// Installs the compiler hooks of the slot and deferred-menu modules.
void MENU_InstallCompileHooks();

// The slot table and the process-wide menu state.
MenuSlot *MENU_Slot(int index);
MenuRecord *MENU_BaseMenu(); // first record of slot 0, or null
bool MENU_MenuChanged();
void MENU_SetMenuChanged(bool on);
const void *MENU_BaseContext(); // the command context current when the base menu was installed
const char *MENU_ForcedName();  // "" when none
void MENU_ClearForcedName();
const char *MENU_LastCpuMenuFile(); // "" when none
void MENU_SetLastCpuMenuFile(const char *file);
bool MENU_CpuMenuSwitch();
void MENU_SetCpuMenuSwitch(bool on); // on: MENU_SetCpuMenuFiles does nothing
const char *MENU_CpuMenuFiles();     // "" when none

// Operations for other parts.
bool MENU_DefineInternalMenu(const char *name, const char *text, bool keep);
void MENU_SetCpuMenuFiles(const char *list, bool force);
void MENU_ReloadAll();
void MENU_CreateInternalMenus();
void MENU_FreeInternalMenus();
void MENU_RegisterEditorKind();
bool MENU_DeleteSlots(const char *file, const char *name);
bool MENU_DeleteSlotByNameOrFile(const char *file, const char *name);
void MENU_DeleteCpuSlot();
int MENU_FindSlot(const char *file, const char *name);

// Merging an add-on list into a base list and taking a record range out again.
MenuRecord *MENU_MergeRecords(MenuRecord *top, MenuRecord *base, MenuRecord *addon,
                              const MenuRecord *rangeStart, const MenuRecord *rangeEnd, int depth,
                              std::uint32_t cpu);
MenuRecord *MENU_UnlinkRange(MenuRecord *top, MenuRecord *list, const MenuRecord *rangeStart,
                             const MenuRecord *rangeEnd);
bool MENU_NamesEqual(const MenuRecord *base, const MenuRecord *other);

// Line parsers for KEL_ProcessDescriptionFile.
void MENU_CompileNormalFile(const char *displayName);
void MENU_CompileCpuFile(const char *displayName);

// The MENU command group (included in the root command table) and the MENU.* / CPU.* functions,
// ended by an end row whose next field chains on.
CBF_entry *MENU_CommandTable();
KelFunctionRecord *MENU_FunctionTable();
// Links the MENU functions at the end of the general function chain (once).
void MENU_InstallFunctionTables();

// Frees every slot, the user texts, the internal buffers and the forced name (start-up and tests).
void MENU_ResetSlots();

// Menu labels compare with their icon skipped ("[:name]" or an encoded icon), letter case and '&'
// ignored; ',' ends a name.
const char *MENU_SkipIcon(const char *label);
bool MENU_LabelsMatch(const char *a, const char *b);
