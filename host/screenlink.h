// Host side of the screen-driver link: the forwarders through the screen driver's table and the
// state of the link. The table is the loaded library's, or the host's own stub table when the
// screen is off.
#pragma once

#include "host/hostif.h"

// The host-interface table handed to the screen driver (lives for the whole run).
HostScreenInterface *HOST_GetInterfaceTable();
// The screen driver's table, or null before the library stored it.
HostScreenDriverTable *HOST_GetScreenDriverTable();
// Installs a driver table directly (start-up and tests).
void HOST_SetScreenDriverTable(HostScreenDriverTable *table);

// Forwarders, one per slot in use; each is a no-op (or returns 0) while no table is installed.
void HOST_ScreenStatusText(const char *text);   // slot 2
void HOST_ScreenMessage(const char *text);      // slot 3
void HOST_ScreenErrorBox(const char *text);     // slot 4
int HOST_ScreenQuery(const char *text);         // slot 5, nonzero = yes
void HOST_ScreenConsoleError(const char *text); // slot 7
int HOST_ScreenFatalDialog(const char *text);   // slot 8
[[noreturn]] void HOST_Exit(int exitCode);      // flushes stdout/stderr, then slot 9
void HOST_ScreenSocketsChanged();               // slot 10
void HOST_ScreenWake();                         // slot 11
void HOST_ScreenPreWait();                      // slot 12
int HOST_ScreenWait(int timeoutMs);             // slot 13
void HOST_ScreenOutput(const void *request, void *reply, int block, int length);                  // slot 14
void HOST_ScreenSound(const void *request, void *reply);                                          // slot 15
void HOST_ScreenPrinter(const void *request, void *reply);                                        // slot 18
int HOST_ScreenRunProcess(const char *commandLine, const char *outputFile, int wait, int hidden); // slot 19

// HOST_ScreenOff (host-interface slot 8).
bool HOST_IsScreenOff();
// Sets HOST_ScreenOff; driver slot 4 then acts as the null driver (its handler checks the flag).
void HOST_SetScreenOff();
