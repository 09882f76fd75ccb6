// General host commands as the host level needs them: program exit, exit clean-ups and the
// autostart log. A thin stand-in until the host commands replace it; the message texts and the
// help database are hostcmd/help.h and hostcmd/helpdb.h.
#pragma once

// Program exit state: the main loop turns while the state is below 10.
void COM_Quit(int exitCode, const char *message);
int COM_GetExitState();
int COM_GetExitCode();
const char *COM_GetClosingMessage(); // null when none
// Shows the closing message, shuts the devices and engines down, runs the exit clean-ups and
// stops all host drivers.
void COM_Shutdown();
// Exit clean-ups run by the shutdown, in registration order.
void COM_RegisterExitCleanup(const char *name, void (*cleanup)());
void COM_RunExitCleanups();

// Autostart log (file in the temporary directory).
const char *COM_AutostartLogName();
bool COM_AutostartLogOpen(const char *reason);
void COM_AutostartLogLine(const char *line);
void COM_AutostartLogClose();

void COM_Reset();
