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

// Needed by cpu: SYS_OptionKeywordTable and SYS_MemAccessKeywordTable of the system options.
namespace {
CBF_entry SYS_OptionKeywordRows[] = {
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
CBF_entry SYS_MemAccessKeywordRows[] = {
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
} // namespace
CBF_entry *SYS_OptionKeywordTable() {
    return SYS_OptionKeywordRows;
}
CBF_entry *SYS_MemAccessKeywordTable() {
    return SYS_MemAccessKeywordRows;
}

// Needed by cpu: SYS_ResetCoreCounts of the settings reset.
void SYS_ResetCoreCounts() {}
