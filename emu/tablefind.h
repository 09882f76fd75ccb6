// Lookups in command tables by name and by value, searching included tables too.
#pragma once

#include <cstdint>

#include "cmd/cmdtable.h"

// The command, subcommand or precommand whose short or long form is the name (either case);
// null when none. Names of 512 characters or more match nothing.
CBF_entry *EMU_FindTableEntryByName(CBF_entry *table, const char *name);
// The command or subcommand whose value is the given one; null when none.
CBF_entry *EMU_FindTableEntryByValue(CBF_entry *table, std::intptr_t value);
