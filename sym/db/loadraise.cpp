#include "sym/db/loadraise.h"

#include "host/error.h"
#include "host/memory.h"
#include "host/messages.h"
#include "host/zrtl/resetreg.h"

namespace {
struct LoadRaiseState {
    bool hadWarnings = false;
};
LoadRaiseState g_raise;

void LOAD_ResetRaise() {
    g_raise = LoadRaiseState{};
}
} // namespace
QVX_REGISTER_RESET(LOAD_ResetRaise, QVX_RESET_SUBSYSTEM)

int LOAD_RunWithRecovery(const std::function<void()> &work) {
    try {
        work();
        return 0;
    } catch (const HostErrorUnwind &) {
        return -1;
    }
}

void LOAD_ReportErrorText(const char *text) {
    g_raise.hadWarnings = true;
    HOST_ErrorText(text);
}

void LOAD_RaiseError(const char *id) {
    LOAD_ReportErrorText(id);
    HOST_Unwind(id);
}

void LOAD_RaiseOutOfMemory() {
    HOST_ReportOutOfMemory();
    LOAD_Abort();
}

void LOAD_Abort() {
    HOST_Unwind();
}

void LOAD_Warning(const char *id) {
    g_raise.hadWarnings = true;
    HOST_ShowWarningMessage(id);
}

bool LOAD_HadWarnings() {
    return g_raise.hadWarnings;
}

void LOAD_ClearWarnings() {
    g_raise.hadWarnings = false;
}
