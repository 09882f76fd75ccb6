// A line of a text window of this library: the text from the line's start in one cell attribute,
// blanks to its end.
#pragma once

#include <cstdint>
#include <string>

void EMU_PutWindowLine(int line, const std::string &text, std::uint32_t attribute);
