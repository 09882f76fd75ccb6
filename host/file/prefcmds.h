// The hidden PREFS command group: list, read, set, delete preferences, show the files, write
// changes, reload or reset the store. Output goes to AREA 0.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

// The group record's table: one PREFS entry leading to the group's commands (for inclusion in a
// root command table).
CBF_entry *PREF_CommandTable();
// The group's own table ("_ok_" first, then state, Set, SetTemp, Get, Delete, Files, STOre, ReSCan,
// RESet).
CBF_entry *PREF_GroupTable();

int PREF_CmdState(std::intptr_t value);
int PREF_CmdSet(std::intptr_t temporary);
int PREF_CmdGet(std::intptr_t value);
int PREF_CmdDelete(std::intptr_t value);
int PREF_CmdFiles(std::intptr_t value);
int PREF_CmdStore(std::intptr_t value);
int PREF_CmdRescan(std::intptr_t value);
int PREF_CmdReset(std::intptr_t value);
