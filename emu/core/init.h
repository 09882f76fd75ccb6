// The debugger core's hooks in the interpreter: initialisation, the system start, the per-turn
// and after-command work, device events and shutdown.
#pragma once

#include <cstddef>

int EMU_Init(char *errorText, std::size_t errorTextSize);
void EMU_Exit();
void EMU_AfterCommand(bool restore);
void EMU_PerTurn();
int EMU_DeviceEventHook(int kind);
void EMU_SelectCore();
void EMU_SystemStart();
void EMU_InstallCallbacks();
void EMU_CommitConfigAllCores(int flag);
void EMU_LinkKeepAlive();
void EMU_BenchmarkAfterStop();
// The initialisation phase (1 to 7; 0 before EMU_Init).
int EMU_InitPhase();
