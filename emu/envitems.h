// The readers of the environment listing's items: the operating system, the host's directory and
// file settings, library version words and the firmware directories. Each writes the item's text
// into a buffer; an empty text means the item is not shown.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t EMU_ENVIRONMENT_TEXT_SIZE = 1044;

// The item's text into the buffer (cut to fit, always terminated); returns its length, 0 for an
// item that is not shown or not known. Names are compared exactly (upper case).
int EMU_ReadEnvironmentItem(const char *name, char *buffer, std::size_t size);
// A version word as "%i.%i.%i" from bits 24-31, 16-23 and 0-15; nothing for 0.
int EMU_FormatVersionWord(char *buffer, std::size_t size, std::uint32_t word);
