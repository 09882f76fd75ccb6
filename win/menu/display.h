// Menu display and item dispatch: the installed menus and the local menus of windows encoded as
// display-list blocks for the screen driver, and chosen items (input events carrying an item id)
// found again and run. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct MenuRecord;
struct WinRecord;

// Block operations and kinds of the menu blocks.
inline constexpr std::uint8_t MENU_OP_MENU = 0x14;
inline constexpr std::uint8_t MENU_OP_TOOLBAR = 0x34;
inline constexpr std::uint8_t MENU_OP_BARS = 0x35;
inline constexpr std::uint8_t MENU_OP_BUTTONS = 0x27;
inline constexpr int MENU_SEND_MAIN = 1;
inline constexpr int MENU_SEND_LOCAL = 3;
inline constexpr int MENU_SEND_NO_LOCAL = 4;
inline constexpr std::uint8_t MENU_CONTINUATION = 0xFF;
// A menu block never reaches this size.
inline constexpr std::size_t MENU_BLOCK_LIMIT = 0x4000;
inline constexpr int MENU_FIRST_MAIN_ID = 256;
inline constexpr int MENU_STOP_ID = 0xFFFF;
inline constexpr int MENU_LOCAL_LIMIT = 10000;

// Sends the main menu bar and the toolbar of the base menu and clears the menu-changed flag.
void MENU_SendMainMenu();
// Sends a menu of the given kind (1 main bar, 3 local menu at x, y); returns the next id.
int MENU_SendMenu(int kind, MenuRecord *records, const MenuRecord *chain, int x, int y, int firstId);
// Writes the records of one level (and their pop-ups) into the open menu block; the next id.
int MENU_EncodeRecords(MenuRecord *records, const MenuRecord *chain, int firstId);
// Writes text, translated through the TRANSLATE chain, to out (no terminator); the length.
std::size_t MENU_TranslateText(char *out, const char *text, const MenuRecord *chain);
// Cuts the open menu block when n more bytes would reach the block limit.
void MENU_EnsureDisplayRoom(std::size_t n);
void MENU_SendToolbar(MenuRecord *records, const MenuRecord *chain, int firstId);
void MENU_SendToolbarState();
// The settings of the TOOLBAR and STATUSBAR commands (both shown at start); sends them.
void MENU_SetBarsShown(bool toolbar, bool statusBar);
void MENU_SendEmptyLocalMenu();

void MENU_ShowLocalMenu(WinRecord *window, int x, int y, const void *table);
void MENU_ShowTableMenu(const void *table, const char *typeName);
void MENU_SetWindowMenu(WinRecord *window, const char *typeName);
// The first child of the top-level base-menu record of that kind (1 MENU, 0x11 BUTTONS) and
// exactly that text; chain receives its TRANSLATE chain.
MenuRecord *MENU_FindBlock(const char *typeName, int kind, const MenuRecord **chain);
MenuRecord *MENU_FindWindowButtons(WinRecord *window, const MenuRecord **chain);
// Update flag of a window whose button bar must be sent again (the display pass encodes the bar
// and then sends the status and decoration records too).
inline constexpr std::uint32_t MENU_UPDATE_BUTTONS = 0x40000;
// A window's buttons may have changed (its definition was sent, its local buttons or the menu tree
// changed): sets MENU_UPDATE_BUTTONS when it has a bar now or the last bar sent held buttons.
void MENU_WindowButtonsChanged(WinRecord *window);
// The button bar of a window (operation 0x27) for the window encoder: written to out (room bytes
// at most); the byte count, 0 when it does not fit. Sets the window's stop-button code when one of
// its own buttons is named STOP.
std::size_t MENU_EncodeWindowButtons(WinRecord *window, std::uint8_t *out, std::size_t room);
// The derived menu type of a window (upper case) from its help topic.
void MENU_WindowTypeName(const char *topic, char *out, std::size_t size);

MenuRecord *MENU_FindItemById(MenuRecord *records, int id);
MenuRecord *MENU_FindRecordById(int id);

// Input events at the head of the event list: 1 consumed, 0 not a menu / history code.
int MENU_HandleSelectEvent();
int MENU_HandleHistoryEvent();

void MENU_Execute(MenuRecord *record);
void MENU_ExecuteRecord(MenuRecord *record);
void MENU_ExecuteCommandText(const char *text);
void MENU_RunTableEntry(void *entry);

// Command-table entries converted into records in out (at most max), linked from *tail; the count.
int MENU_RecordsFromCommandTable(const void *table, MenuRecord *out, int max, MenuRecord **tail);
int MENU_CopyRecords(const MenuRecord *records, MenuRecord *out, int max, MenuRecord **tail);

// The current local menu list and the window it belongs to.
MenuRecord *MENU_CurrentLocalMenu();
WinRecord *MENU_LocalMenuOwner();

// Where finished menu blocks go (content from the 0x00 '#' on, without the length field). Null:
// the host's display blocks. For tests.
void MENU_SetBlockSink(void (*sink)(const std::uint8_t *bytes, std::size_t length));
// Where history events go (the command history is not part of the window system); null: ignored.
void MENU_SetHistoryExecutor(void (*executor)(int entry));
// Plugs the menu and history events into the input layer.
void MENU_InstallInputServices();
void MENU_ResetDisplay();
