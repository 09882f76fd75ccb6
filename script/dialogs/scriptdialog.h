// Script dialogs: the description language in which scripts build their own dialog windows, the
// record a description becomes (its properties, an item array of win/output/dialogitems.h and the
// items' texts and value buffers), the value providers through which the window system reads and
// changes the items, and the running of an item's command or command block.
// The DIALOG commands and functions that show and drive these records: script/dialogs/dialogcmds.h.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/output/dialogitems.h"

struct WinRecord;
struct ScriptDialog;

inline constexpr int DLG_STORAGE_SLOTS = 10;
inline constexpr std::size_t DLG_NAME_MAX = 63;        // characters of a dialog name
inline constexpr std::size_t DLG_MACRO_NAME_MAX = 126; // characters of a stored macro name with its "&"
inline constexpr std::size_t DLG_TEXT_ARG_MAX = 4095;  // characters of a text argument
inline constexpr std::size_t DLG_VALUE_SIZE = 256;     // characters of a list or combo-box value
inline constexpr std::size_t DLG_LIST_SIZE = 4096;     // characters of a changing choice list
inline constexpr std::uint32_t DLG_ITEM_MASK = 2;      // group bit of every item of a description
inline constexpr int DLG_FILE_TYPE = 16;               // the dialog file type ("*.dlg")
inline constexpr std::uint32_t DLG_DEFAULT_PERIOD_MS = 1000;

// An action (an item's command, INIT, UPDATE, CLOSE): empty for none, else either a plain command
// line (first byte not 0 or 1) or a block: byte 1, the 32-bit line count, the 32-bit length, then
// the block's lines each ended by a zero byte (the bracket lines included).
inline constexpr char DLG_BLOCK_MARK = 1;
inline constexpr std::size_t DLG_BLOCK_HEADER = 9;
bool DLG_IsBlockAction(const std::string &action);

// The state of one item, bound to it through its variable field.
struct ScriptDialogItemState {
    const char *label = nullptr; // upper case; null without label
    std::uint8_t disabled = 0;   // 0 enabled; see DIALOG.Disable
    std::uint8_t on = 0;         // check boxes, choose boxes, buttons; BAR: first value (0..200)
    std::uint8_t second = 0;     // BAR: second value (0..200)
    std::string action;          // the item's command
    char *value = nullptr;       // current text or value (edit fields, lists, hidden edit, texts)
    std::size_t valueSize = 0;   // characters the value buffer holds (its terminator not counted)
    char *list = nullptr;        // choice list of lists, pull-downs and combo boxes
    std::size_t listSize = 0;    // characters the list buffer holds
    ScriptDialog *dialog = nullptr;
    WinDialogItem *item = nullptr;
};

struct ScriptDialogStorage {
    std::string name; // with its "&"; empty: unused slot
    std::string value;
    bool saved = false; // false while nothing was saved
};

struct ScriptDialog {
    std::string header; // window title; "Dialog" when empty and not given
    bool headerGiven = false;
    std::string name;
    std::string icon;
    std::string closeAction, updateAction, initAction;
    std::uint32_t updateRunning = 0;
    std::uint32_t updatePeriod = DLG_DEFAULT_PERIOD_MS;
    std::uint32_t nextUpdate = 0;
    // Commands are assembled here for running; it starts with the SUBROUTINE text.
    std::string workText;
    std::uint32_t subroutineLines = 0;
    std::uint32_t subroutineSize = 0;
    ScriptDialogStorage storage[DLG_STORAGE_SLOTS];
    std::uint8_t storageDefined = 0;
    WinRecord *window = nullptr;
    // DIALOG.AREA: the callbacks of the AREA view under the dialog.
    int (*areaUpdate)(WinRecord *window) = nullptr;
    int (*areaEvent)(WinRecord *window, int code) = nullptr;
    // The items with their end record, the text arena they point into and their states.
    std::vector<WinDialogItem> items;
    std::unique_ptr<char[]> arena;
    std::size_t arenaSize = 0;
    std::vector<ScriptDialogItemState> states;
};

// The state of an item of a script dialog (null for an item of another kind of window).
ScriptDialogItemState *DLG_ItemState(const WinDialogItem *item);

// Reads a description with the dialog file type: the embedded block behind the running command,
// a file named on the command line, or nothing. Returns the result of KEL_ProcessDescriptionFile
// and updates the current and last defined dialogs.
int DLG_ReadDescription(bool keepLast);
// The line parser: builds the content at the parser's cursor into a new current dialog. 1 ok, 0
// out of memory; description errors unwind.
int DLG_BuildDescription();
// Builds a description text (lines ended by newlines) into a new dialog that becomes current,
// outside any command; the error id ("" for none) and its 1-based line are returned through the
// pointers. For tests and the editor's compile step.
ScriptDialog *DLG_BuildText(const char *text, std::string *errorId, int *errorLine);
// The 1-based line of the description at which the last build failed (0 when it did not).
int DLG_LastErrorLine();

// Runs an action of the dialog with the value text (null: none). True when something ran.
bool DLG_RunItemCommand(ScriptDialog *dialog, const std::string &action, const char *value, bool withStorage);
void DLG_FreeDescriptor(ScriptDialog *dialog);

// Selects a choose box: the other choose boxes of its label group turn off, this one on.
void DLG_SelectChooseBox(ScriptDialog *dialog, ScriptDialogItemState *state);

// UPDATE actions: the window's update callback marks a dialog due; the main loop runs it.
void DLG_MarkUpdateDue(ScriptDialog *dialog);
void DLG_RunDueUpdate();

// The five process-wide references to dialogs (null when none).
struct DlgReferences {
    ScriptDialog *current = nullptr;
    ScriptDialog *lastDefined = nullptr;
    ScriptDialog *selected = nullptr;
    ScriptDialog *due = nullptr;
    ScriptDialog *edited = nullptr;
};
DlgReferences &DLG_References();
// Clears every reference that points to the dialog.
void DLG_ForgetReferences(ScriptDialog *dialog);
// Frees the dialogs that nothing refers to and that have no window.
void DLG_CollectUnused();
// The dialog whose window it is (null when none).
ScriptDialog *DLG_DialogOwning(const WinRecord *window);
// Every dialog that exists (for tests).
int DLG_DialogCount();

// Start-up and tests: every dialog freed, every reference cleared.
void DLG_ResetBuilder();
