// The host device: the "::" prompt's descriptor in the device table, its own commands (ERROR.RESet,
// Eval, WELCOME.STARTUP), its initialisation, the texts it gives the title and the status line,
// and its answer to device events.
#pragma once

#include <cstddef>

#include "cmd/cmdtable.h"

// The host device's own entries of the root command table.
CBF_entry *COM_HostDeviceTable();
// Fills the host's descriptor in the device table (prompt texts, help anchor, event hook).
void COM_InstallHostDevice();
// Initialisation at program start, after the command tables exist.
void COM_HostDeviceInit();

// The welcome dialog puts its command table in place of the host's one-entry table and makes the
// WELCOME entry visible; null goes back to the host's table, hidden again.
void WELCOME_RegisterCommands(CBF_entry *table);

// Forgets the last error and the last message (identifier, help anchor, text, inserts, counters)
// and clears the message line; remote interfaces call it before they run a command.
void HOST_ResetErrorRecords();

// The main window's title: "QUORVEX Development System", or " <script file>" while a script is on
// the script stack (" embedded file" for an embedded one).
const char *COM_HostTitleText();
// The 27-character script field of the status line, padded with blanks; returns its state
// (0 no script or blank, 1 stopped, 2 running).
inline constexpr std::size_t COM_STATUS_FIELD_SIZE = 27;
int COM_HostStatusText(char (&field)[COM_STATUS_FIELD_SIZE + 1]);
// The host device's answer to a device event (HOST_BroadcastDeviceEvent): 0 accepted, -1 not its.
int COM_HostDeviceEvent(int code);

// Command handlers.
int COM_CmdErrorReset(std::intptr_t);
int COM_CmdEval(std::intptr_t);
int COM_CmdWelcomeStartup(std::intptr_t);
