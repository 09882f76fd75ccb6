// The modules of a load once its compile units are read: ranges cut so that they nest, and short
// names that stay unique among the load's modules.
#pragma once

#include <cstddef>

struct SymModuleRecord;

// Cuts every module range that contains the start or end of another module of the current load
// into pieces at those boundaries; the pieces carry the module's name and refer to it.
void ELF_SplitModuleRanges();
// Folds the pieces into their modules' names and, unless the load option MODULEPATH is set, gives
// every module of the load the shortest of the display names that no other module shares.
void ELF_FixModules();
// The module a piece of a split module belongs to; null for a module that is no piece.
SymModuleRecord *ELF_PrimaryModule(const SymModuleRecord *module);
