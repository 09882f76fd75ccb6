// Placeholder bodies; the command stand-in replaces them.
#include "cmd/services.h"

#include "host/error.h"

int CBF_GetExecuteMode() { return -1; }
void CBF_ExecuteCommandLine(const char*) {}
void CBF_FinishCommand(int) {}
void CBF_SelectCommandLine() {}
void CBF_ResetArgumentList() {}
bool CBF_CallWithErrorTrap(void (*fn)(void*), void* argument) {
    try {
        fn(argument);
        return true;
    } catch (const HostErrorUnwind&) {
        return false;
    }
}
const char* CBF_CurrentCommandLine() { return ""; }
void CBF_Reset() {}
