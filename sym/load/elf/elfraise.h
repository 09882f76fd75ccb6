// The warnings of the ELF loader with their detail (file, position, section), which also go into
// the load log that tests and the DIAG output read.
#pragma once

#include <string>
#include <vector>

#include "sym/load/loaderror.h"

void ELF_Warn(const char *id, const char *detail = nullptr);
const std::vector<std::string> &ELF_LoadLog();
void ELF_ClearLoadLog();
