// The CPU settings, the CPU list and its selection, and the back end's breakpoint hooks that
// depend on the selected CPU.
#pragma once

#include "emu/config/sysstate.h"

#include <string>
#include <vector>

struct CBF_entry;

// The per-CPU part of the system reset (1 at the initial reset).
void SYS_InitCpuSettings(int resetKind);
// The CPU apply; reinit also resets the configuration component model and suspends the module
// applies meanwhile. Returns 0.
int SYS_ApplyCpu(bool reinit);
void CCpuSettings_InitForCpu();
void CCpuSettings_ParseFileSpec(const char *text);
void CCpuSettings_AddFileName(const char *name);
// Index of the first entry equal to the name (case-sensitive), -1 for none or an empty name.
int CpuFileList_Find(const CpuFileList &list, const char *name);
// The list as one text ("pernios.per,..."), cut where the buffer ends.
void CpuFileList_Join(const CpuFileList &list, char *buffer, int size);
std::string SYS_GetPerFileList();
// The menu-file list joined as the menu reload takes it (at most 96 characters).
std::string SYS_GetMenuFileList();
void SYS_ReloadCpuMenus();
std::string SYS_GetSelectedDemoFolder();
std::string SYS_GetDemoFolder(int index);
// Counts the CPU names matching a pattern, and lists them when out is given.
int SYS_CountCpuMatches(std::vector<const CpuRecord *> *out, const char *pattern);
// 0 when the name matches the pattern word.
int SYS_MatchCpuPattern(const char *patternWord, const char *name);
void SYS_ApplyBackendBreakpointHooks();
// The display line of one SYStem.GDBconfig option with its value, shown on the status line.
std::string SYS_FormatGdbConfigOption(const CBF_entry *entry, int value);
void SYS_ShowGdbConfigOption(const CBF_entry *entry, int value);
// Steps of the CPU apply: the per-core tables copied from their set entries up to CpuMaxCores.
void SYS_ReplicateCoreTables(CCpuSettings &cpu);

// The static CPU list (ends with a record without name) and the keyword table made from it.
const CpuRecord *SYS_CpuList();
CBF_entry *SYS_CpuKeywordTable();
// The CPU switch sequence.
int SYS_SwitchCpu(int index);
void SYS_GetCpuName(char *buffer, int length);
const CpuRecord *SYS_FindCpuRecord(int index);
void SYS_ReapplyCpu();
// The subsystems that re-read CPU-dependent state after a CPU change register here; called in the
// order of registration, once each.
void SYS_AddCpuChangeHook(void (*hook)());
// The CPU list window with the CPUs matching the pattern.
void SYS_OpenCpuListWindow(const char *pattern);

// The software-breakpoint instruction and the retry word for the back end; after every CPU change
// and at SYStem.RESet.
void SYS_UpdateBackendHooks();
