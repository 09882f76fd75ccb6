#include "cmd/init.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/device.h"
#include "cmd/execute.h"
#include "cmd/garbage.h"
#include "cmd/par/functable.h"
#include "host/messages.h"
#include "win/message.h"

namespace {

struct FunctionInstaller {
    std::string name;
    std::function<void()> install;
};

// Registrations are the program's wiring, made once at start: no reset clears them.
std::vector<FunctionInstaller> &Installers() {
    static std::vector<FunctionInstaller> installers;
    return installers;
}

} // namespace

void CBF_RegisterFunctionTables(const char *name, std::function<void()> install) {
    if (!name || !install)
        return;
    for (FunctionInstaller &entry : Installers())
        if (entry.name == name) {
            entry.install = std::move(install);
            return;
        }
    Installers().push_back({name, std::move(install)});
}

void CBF_InstallFunctionTables() {
    for (std::size_t i = 0; i < Installers().size(); ++i)
        Installers()[i].install();
}

void CBF_Init() {
    // The function tables of every subsystem, chained in registration order: every command context
    // finds them after its own table.
    CBF_InstallFunctionTables();
    CBF_SetRadixSetting(0x10);
    CBF_SetHelpContext(nullptr);
    CBF_EditText().clear();
    CBF_SetMessageMode(0);
    CBF_CreateGarbageLists();
    CBF_ResetParseStack();
    DeviceDescriptor *device = CBF_DebuggerDevice();
    CBF_SetMainLineDevice(device);
    CBF_SelectCommandLine(device);
    CBF_EditCursor() =
        static_cast<int>(std::char_traits<char>::length(device->prompt) + CBF_EditText().size());

    CBF_SetLineSource(CBF_SOURCE_MAINLINE);
    CBF_SetMessageMode(1);

    // A first quiet typing pass, so that the softkeys show the top-level commands.
    CBF_ResetParseStack();
    CBF_SetMessageMode(3);
    CBF_RunEditLine();
    CBF_SetMessageMode(1);

    WIN_ShowMessageLine(HOST_ShowBanner, WIN_MSG_BANNER, "@(=)_logo");
}

void CBF_Exit() {
    CBF_DeleteAllGarbageLists();
}

void CBF_InitEntry(CBF_entry *entry, std::uint32_t type, const char *name, const char *longname,
                   const char *label, std::intptr_t next, CbfHandler handler, const char *help) {
    if (entry == nullptr) {
        return;
    }
    entry->type = type;
    entry->name = name;
    entry->longname = longname;
    entry->softkey = label != nullptr ? label : "";
    entry->next = next;
    entry->handler = handler;
    entry->member = nullptr;
    entry->helpandfilter = help;
}

HostBufferRef HOST_MakeBufferRef(void *pointer, std::size_t size) {
    return HostBufferRef{pointer, size};
}

void CBF_ParseBeginHook() {}
void CBF_ParseEndHook() {}
