#include "backends/plugins/plugins.h"

#include "host/os/dl.h"
#include "host/zrtl/resetreg.h"
#include "win/message.h"

#include <string>

namespace {

struct PluginState {
    int lastSimulatorResult = 0;
};

PluginState g;

// The fatal-error line keeps to the length the message line takes.
constexpr std::size_t kReasonLimit = 2088;

void ReportFatal(const std::string &reason) {
    WIN_ShowFatalError(reason.substr(0, kReasonLimit).c_str());
}

void ResetPlugins() {
    g = PluginState{};
}

QVX_REGISTER_RESET(ResetPlugins, QVX_RESET_SUBSYSTEM)

} // namespace

void *PLUG_Open(const char *file) {
    std::string reason;
    void *library = OS_LibraryOpen(file, &reason);
    if (!library)
        ReportFatal(reason);
    return library;
}

void *PLUG_Entry(void *library, const char *exportName) {
    std::string reason;
    void *entry = OS_LibrarySymbol(library, exportName, &reason);
    if (!entry) {
        ReportFatal(reason);
        PLUG_Release(library);
    }
    return entry;
}

int PLUG_Release(void *library) {
    return OS_LibraryClose(library);
}

void *PLUG_LoadSimulatorModel(void *processor, void *initRecord, const char *file) {
    void *library = PLUG_Open(file);
    if (!library)
        return nullptr;
    void *entry = PLUG_Entry(library, "SIMUL_Interface");
    if (!entry)
        return nullptr;
    using Interface = int (*)(void *, void *);
    g.lastSimulatorResult = reinterpret_cast<Interface>(entry)(processor, initRecord);
    if (g.lastSimulatorResult == 1)
        return library;
    WIN_ShowFatalError("Model initialization failed");
    PLUG_Release(library);
    return nullptr;
}

int PLUG_LastSimulatorResult() {
    return g.lastSimulatorResult;
}
