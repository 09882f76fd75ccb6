// The register window's text, for the window and for its readers in tests and logs.
#pragma once

#include <string>
#include <vector>

#include "emu/registerblock.h"

// The register cells of the block in the number of columns, then the STATUS fields line.
struct WinRecord;

// The "Register.Set" line that a double click on the window's cell places on the command line
// ("" when no register is drawn there).
std::string EMU_RegisterWindowSetLine(WinRecord *window, int line, int column);
std::vector<std::string> EMU_RegisterWindowLines(const RegisterBlock &block, int columns);
