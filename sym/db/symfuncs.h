// The sYmbol.* functions of the expression language: symbol ranges and kinds, the function, name
// and section at an address, the loaded programs, sections and load-map entries.
#pragma once

#include "cmd/par/functable.h"

KelFunctionRecord *SYM_ScriptFunctionTable();
