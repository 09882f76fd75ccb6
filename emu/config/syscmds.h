// The SYStem command group. Each module of the configuration keeps the rows of its own commands in
// a table of its own; the group table includes them, so that the modules stay apart.
#pragma once

struct CBF_entry;

CBF_entry *SYS_CommandTable();

// The rows of each module (tables ending with CBF_TYPEEND).
CBF_entry *SYS_CpuCommands();
CBF_entry *SYS_ModeCommands();
CBF_entry *SYS_DebugPortCommands();
CBF_entry *SYS_JtagCommands();
CBF_entry *SYS_OptionCommands();
