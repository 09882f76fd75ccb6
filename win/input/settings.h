// User-interface settings that must outlive the screen driver's own state: the switches the driver
// reports, the font sizes of windows and dialogs, the font of one window (every window keeps its
// pixel size and gets a new size in cells), the main frame geometry kept for stored layouts, the
// style-sheet status text and the SETUP.ASCIITEXT and SETUP.BAKfile commands. Main thread only.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

struct WinRecord;
struct WinDialogItem;

// Event 0x6226: setting 1 "Ui.SnapWindows", 2 "Ui.GlobalFindDialog", 3 "Ui.WinExtAlwaysOnTop" is
// stored as a Boolean preference (true for any value but 0); other settings are ignored. Returns
// 1 when a preference was stored.
int WIN_StoreUiSetting(int setting, int value);
// The preference name of a setting, null for unknown settings.
const char *WIN_UiSettingName(int setting);

// Event 0x621A: the main frame geometry as the screen driver last reported it (read by STOre).
struct WinMainFrameGeometry {
    int showState = 0, left = 0, top = 0, width = 0, height = 0;
    bool known = false;
};
void WIN_StoreMainFrameGeometry(int showState, int left, int top, int width, int height);
const WinMainFrameGeometry &WIN_MainFrameGeometry();

// Font sizes: sends "FONTSIZE=%i" / "DIALOGFONTSIZE=%i" (dialog non-zero) as a screen-setting
// request, re-reads the screen metrics, lays out all windows and asks for a full refresh.
void WIN_SetFontSize(int size, int dialog);
// Any "name=value" setting text, without the final refresh request.
void WIN_SendScreenSetting(const char *text);
// Wheel zoom: the current window font size plus the amount, then as WIN_SetFontSize.
void WIN_ZoomFontSize(int amount);
// The window font size last set (0 until one was set).
int WIN_CurrentFontSize();

// Re-reads the screen metrics: the cell size of the three font slots. Installed by the screen
// side; without a reader the sizes stay as they are.
using WinMetricsReader = void (*)();
void WIN_SetMetricsReader(WinMetricsReader reader);
void WIN_ReadScreenMetrics();

// Pixel-preserving layout: every window keeps its pixel size under its (new) cell size.
void WIN_LayoutAllWindows();
// The same for one window with a new font slot (0 small, 1 medium, 2 large).
void WIN_SetWindowFontIndex(WinRecord *window, int font);
// New size in cells from a pixel size (rounded up), then as the layout.
void WIN_ResizeWindowPixels(WinRecord *window, int pixelWidth, int pixelHeight);

// The style sheet of the exports (empty: the default "qvxtransform.xsl") and its status text.
void WIN_SetStyleSheet(const char *file);
const char *WIN_StyleSheet();
void WIN_ShowStyleSheet();
// The text WIN_ShowStyleSheet shows (at most 256 characters, a long file name cut at its start).
void WIN_FormatStyleSheetStatus(char *out, int size);

// SETUP group of the root command table.
CBF_entry *SETUP_CommandTable();
CBF_entry *SETUP_GroupTable();
// The table of SETUP commands that subsystems above the core bring (null: none).
void SETUP_SetSubsystemTable(CBF_entry *table);
int SETUP_CmdAsciiText(std::intptr_t value);
int SETUP_CmdBakFile(std::intptr_t value);
// The backup-file switch and the display mode of non-ASCII characters.
bool SETUP_BackupFilesEnabled();
void SETUP_SetBackupFiles(bool on);
void SETUP_SetAsciiMode(int mode);
int SETUP_AsciiMode();

// The script debug configuration dialog (one at a time, tag "SPDB", help "@(=):setup.pdebug"):
// the parameter field with the recent parameters as its list, the clear, Ok and Reset buttons
// and one check box per option. Its item mask is 3, plus 4 while the scripts are removed before
// debugging (the macro row) and 8 while the script window is not external (the on-top row); the
// rows follow the options at the next update. Null when no window could be made.
WinRecord *WIN_OpenScriptDebugDialog(const char *title);
// The mask the options ask for, and the count of changes the dialog's items made (each one lays
// the dialog out again).
std::uint32_t PDEBUG_DialogMask();
int PDEBUG_ChangeCount();
// Item callbacks (contract of WinItemCallback in win/output/dialogitems.h). The parameter field
// shows the parameter text and asks for its command to run when a text is committed; a button's
// and a check box's value word is its index: buttons 0 clear (greyed while there is nothing to
// clear), 1 Ok (closes the dialog), 2 Reset (runs its command); a check box toggles its option.
int PDEBUG_ParamField(WinDialogItem *item, char *buffer, char *state, const char *text);
int PDEBUG_Button(WinDialogItem *item, char *buffer, char *state, const char *text);
int PDEBUG_Option(WinDialogItem *item, char *buffer, char *state, const char *text);

// Start-up and tests.
void WIN_ResetSettings();
