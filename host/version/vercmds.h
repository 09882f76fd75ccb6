// The VERSION command group and the VERSION script functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmd/cmdtable.h"
#include "cmd/par/functable.h"

// A table holding the VERSION group entry (for inclusion in a root command table) and the
// group's own table.
CBF_entry *VER_CommandTable();
// Forgets the last version list shown.
void VER_ResetCommands();
CBF_entry *VER_GroupTable();
// The VERSION functions as a function table (end row's next is free for chaining).
KelFunctionRecord *VER_FunctionTable();

int VER_CmdView(std::intptr_t value);
int VER_CmdSoftware(std::intptr_t extended);
int VER_CmdHardware(std::intptr_t extended);
int VER_CmdEnvironment(std::intptr_t value);
int VER_CmdLicenses(std::intptr_t value);

// The component lines of the software list (from the operating-system driver's request 0x0E).
std::vector<std::string> VER_PrintComponents(bool detailed);

// The lists of this build are shown as lines of AREA 0 (no text-list windows here); the last list
// stays readable.
void VER_ShowTextList(const std::vector<std::string> &lines);
const std::vector<std::string> &VER_LastTextList();
