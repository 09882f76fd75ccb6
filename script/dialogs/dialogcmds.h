// The DIALOG commands and functions: showing the dialogs that descriptions build
// (script/dialogs/scriptdialog.h), selecting one, changing and reading its items by label, running
// its buttons, closing it, the macro storage of a dialog, and the message boxes and file choosers
// offered to scripts. Also the dialog window's callbacks. Main thread only.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

struct WinRecord;
struct ScriptDialog;
struct ScriptDialogItemState;
struct KelFunctionRecord;

// The DIALOG command group (linked into the root table by the script commands).
CBF_entry *DLG_CommandTable();
int DLG_CmdDialog(std::intptr_t value);
// DIALOG.BOOLEAN, DIALOG.EXIST, DIALOG.STRing, DIALOG.STRing2; linked into the general chain.
KelFunctionRecord *DLG_FunctionTable();
void DLG_InstallFunctionTables();

// The dialog window of a dialog: created, measured and shown (the dialog becomes its owner).
WinRecord *DLG_ShowWindow(ScriptDialog *dialog);
// The dialog that owns a window (null for other windows).
ScriptDialog *DLG_DialogOfWindow(const WinRecord *window);
// The open script dialog window with that name (byte-exact), null when none.
ScriptDialog *DLG_FindByName(const char *name);
// The selected dialog, else the first open script dialog window's dialog (which becomes selected);
// null when there is none.
ScriptDialog *DLG_SelectedDialog();
// The item with the label ("name:label" looks in the open dialog of that name); null when none.
ScriptDialogItemState *DLG_FindItem(const char *label);

// Window callbacks.
int DLG_WindowUpdate(WinRecord *window);
int DLG_OnCloseRequest(WinRecord *window);
void DLG_OnWindowClosed(WinRecord *window);
// Program end: the last defined dialog is freed when it has no window.
void DLG_FreeLastUnshown();

// Start-up and tests: every dialog, reference and pending answer cleared.
void DLG_ResetDialogs();
