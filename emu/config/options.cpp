#include "emu/config/options.h"
#include "cmd/cmdtable.h"
#include "emu/config/syscmds.h"

void SYS_ResetSettings(int) {}
void SYS_SetDefaultSettings(int) {}
void SYS_PollingOff() {}
void SYS_PollingRestore() {}
void SYS_ShutdownConnection(int) {}

// PLACEHOLDER: the rows of this module's SYStem commands.
namespace {
CBF_entry SYS_OptionCommandsRows[] = {
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
} // namespace
CBF_entry *SYS_OptionCommands() {
    return SYS_OptionCommandsRows;
}
