// Waiting and user interaction in scripts: WAIT, SCREEN.WAIT, TIMEOUT, INKEY, ENTER, BEEP and the
// SCREEN group. A waiting script never blocks the main loop: the command steps the script back to
// its own line and returns, so that it runs again in a later turn.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

struct KelFunctionRecord;

// Handlers.
int KEL_CmdWait(std::intptr_t value); // 0 WAIT, 1 SCREEN.WAIT
int KEL_SetRunTimeWait(std::intptr_t value);
int KEL_CmdTimeout(std::intptr_t value);
int KEL_CmdInkey(std::intptr_t value);
int KEL_CmdEnter(std::intptr_t value);
int KEL_CmdBeep(std::intptr_t value);
int KEL_CmdScreen(std::intptr_t value);
int KEL_CmdScreenDisplay(std::intptr_t value);
int KEL_CmdScreenMode(std::intptr_t value); // 0 OFF, 1 ON, 2 ALways
CBF_entry *KEL_WaitCommandTable();
// TIMEOUT().
KelFunctionRecord *KEL_WaitFunctionTable();

// Switches the selected AREA window to input mode (enter: the line is the ENTER target).
void KEL_StartAreaInput(bool enter);
// The AREA's input handling calls it when the user ends the input line.
void KEL_AreaInputDone(int area, const char *text);

// The timed-out flag of the last WAIT or TIMEOUT.
bool KEL_TimedOut();
// Screen mode: 0 OFF, 1 ON, 2 ALways.
int KEL_GetScreenMode();
// Clears the wait deadline and the INKEY and ENTER states (all scripts removed).
void KEL_ClearWaitState();

// INKEY: true while a script waits for a key; the input handling hands the key over.
bool KEL_InkeyWaiting();
void KEL_InkeyKeyArrived(int key);
// The AREA window's input mode (on: show the input line; enter: it belongs to ENTER). The owner of
// AREA input installs it; without one the AREA takes no input line.
void KEL_SetAreaInputModeHook(void (*hook)(int area, bool on, bool enter));

// Start-up and tests.
void KEL_WaitResetState();
