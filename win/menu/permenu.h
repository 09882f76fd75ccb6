// Peripheral menus (PERMENU) and deferred menu files (WAIT) with their list window.
#pragma once

#include <cstdint>

struct MenuRecord;
struct WinRecord;

// What the peripheral-file engine's PerMenu loader returns.
struct MenuPerGroup {
    std::uint32_t flags = 0; // 0x200: a group that is shown
    int below = 0;           // number of entries below it (subtree size)
    int nameOffset = 0;      // offset of its name in the string block
    bool ownContent = false; // it has register content of its own
};
struct MenuPerSource {
    const MenuPerGroup *groups = nullptr; // pre-order
    int groupCount = 0;
    const char *strings = nullptr;
    int stringSize = 0;
    char file[1044] = {};   // the resolved peripheral file name
    bool temporary = false; // freed after the emitting pass unless the loader keeps it
};
using MenuPerLoader = MenuPerSource *(*)(const char *file, int deepestLevel);
// Frees a temporary source (installed with the loader; null: delete).
using MenuPerFree = void (*)(MenuPerSource *source);

inline constexpr int MENU_PENDING_MAX = 10;
inline constexpr int MENU_PERMENU_MAX = 4;

struct PendingMenu {
    char file[1044] = {};
    char expression[500] = {};
    std::uint8_t released = 0;
    std::uint8_t cpu = 0;
};

// Expression hooks of the debugger core: the parser reads an expression at the scan position,
// the checker gives 0 when the condition holds.
using MenuWaitParser = void (*)(std::uint32_t options);
using MenuWaitChecker = int (*)(const char *text);
void MENU_SetWaitHooks(MenuWaitParser parser, MenuWaitChecker checker);

void MENU_SetPerMenuLoader(MenuPerLoader loader, MenuPerFree release = nullptr);
const char *MENU_CurrentPerMenuFile();
void MENU_PerViewItem(void *record);

// Keyword handlers of the menu language.
int MENU_KwPerMenu(std::intptr_t value);
int MENU_KwWait(std::intptr_t value);

// The compiler's hooks: start of a compilation (clears the PerMenu table), and whether the
// source is a deferred file still waiting (reading stops there).
void MENU_PerMenuBeginCompile();
bool MENU_IsWaitingSource(const char *source);

// The deferred list.
int MENU_PendingCount();
const PendingMenu *MENU_PendingAt(int index);
int MENU_FindPending(const char *file);
void MENU_RemovePending(int index);
void MENU_RemoveCpuPending(); // the first entry that belongs to a CPU menu
void MENU_PendingPoll();
void MENU_ClearPending();

// Commands MENU.PENDing.List / RESet and the list window.
int MENU_CmdPendingList(std::intptr_t value);
int MENU_CmdPendingReset(std::intptr_t value);
int MENU_PendingListUpdate(WinRecord *window);
int MENU_PendingListEvent(WinRecord *window, int code);

void MENU_ResetPerMenu();
