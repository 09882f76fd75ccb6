#include "emu/config/cpu.h"
#include "cmd/cmdtable.h"
#include "emu/config/syscmds.h"

void SYS_InitCpuSettings(int) {}
int SYS_ApplyCpu(bool) {
    return 0;
}
void CCpuSettings_InitForCpu() {}
void CCpuSettings_ParseFileSpec(const char *) {}
void CCpuSettings_AddFileName(const char *) {}
int CpuFileList_Find(const CpuFileList &, const char *) {
    return -1;
}
void CpuFileList_Join(const CpuFileList &, char *buffer, int size) {
    if (buffer && size > 0)
        buffer[0] = '\0';
}
std::string SYS_GetPerFileList() {
    return "per_notify.per";
}
void SYS_ReloadCpuMenus() {}
std::string SYS_GetSelectedDemoFolder() {
    return {};
}
std::string SYS_GetDemoFolder(int) {
    return {};
}
int SYS_CountCpuMatches(std::vector<const CpuRecord *> *, const char *) {
    return 0;
}
int SYS_MatchCpuPattern(const char *, const char *) {
    return 1;
}
void SYS_ApplyBackendBreakpointHooks() {}

const CpuRecord *SYS_CpuList() {
    static const CpuRecord end{};
    return &end;
}
CBF_entry *SYS_CpuKeywordTable() {
    return nullptr;
}
int SYS_SwitchCpu(int) {
    return 1;
}
void SYS_GetCpuName(char *buffer, int length) {
    if (buffer && length > 0)
        buffer[0] = '\0';
}
const CpuRecord *SYS_FindCpuRecord(int) {
    return SYS_CpuList();
}
void SYS_ReapplyCpu() {}

void SYS_UpdateBackendHooks() {}

// PLACEHOLDER: the rows of this module's SYStem commands.
namespace {
CBF_entry SYS_CpuCommandsRows[] = {
    {CBF_TYPEEND, nullptr, nullptr, "", 0, nullptr, nullptr, nullptr},
};
} // namespace
CBF_entry *SYS_CpuCommands() {
    return SYS_CpuCommandsRows;
}
