// The run state as the user sees it: the state text, the state line, the main window title and
// the STATE.* script functions; and the operations on the current core's register context.
#pragma once

#include <cstddef>

struct KelFunctionRecord;

bool EMU_BuildStateText(char *text, int *classOut);
void EMU_UpdateMainTitle();
void EMU_UpdateTitleAndClients();
void EMU_SetCpuFamilyNios();
void EMU_StartErrorText(const char *message);
// The error-text buffer of the start (null: none registered).
void EMU_SetStartErrorBuffer(char *buffer, std::size_t size);
void EMU_StateLineLocationReset();
int EMU_SelectCurrentCoreContext(bool markChanged);
void EMU_RefreshCoreContext(int flags);
void EMU_ReadCoreContext(int core, int flags);
void EMU_ResetCoreStates();
int EMU_SetAllCoresRunning(bool running);
int EMU_SetCoreRunning(int core, bool running, int source);
// STATE.RUN, STATE.POWER, ... and TIME.ZERO.
KelFunctionRecord *EMU_StateFunctionTable();
