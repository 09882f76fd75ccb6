// Command execution as the host level needs it: a thin stand-in until the command framework
// replaces it. It knows only the few commands a start-up script needs.
#pragma once

// Execute mode of the running command: 0 typing pass, 1 execute, 2 remote line; -1 when no
// command runs.
int CBF_GetExecuteMode();
// Executes one command line (errors unwind as HostErrorUnwind).
void CBF_ExecuteCommandLine(const char *line);
void CBF_FinishCommand(int status);
void CBF_SelectCommandLine();
void CBF_ResetArgumentList();
// Runs fn(argument) under a recovery point of its own; false after an error.
bool CBF_CallWithErrorTrap(void (*fn)(void *), void *argument);
// The command line that is executing (empty when none).
const char *CBF_CurrentCommandLine();
void CBF_Reset();
