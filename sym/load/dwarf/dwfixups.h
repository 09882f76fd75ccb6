// Repairs of the names that the DWARF pass leaves: functions the compiler cloned carry suffixes
// (".constprop.0", ".isra.0", ...) in their ELF labels that a user never types.
#pragma once

#include <cstddef>

// The length of `name` without its clone suffixes. Each kind of suffix is cut at most once, from
// the end of the name, in a fixed order; names of 8 characters or less are left as they are.
std::size_t ELF_CloneSuffixCut(const char *name, std::size_t length);
