// Argument parsing of the debugger's commands: one routine that wraps the expression parser with
// a mask of accepted result types, the placeholder softkeys, the conversions between related
// types (number to address, seconds to time, range to address range, bookmark name to address),
// the completion of an address's access class and space ID from the current core, and the
// laying out of numbers as target bytes. The result is left in PAR_Result(). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmd/par/valargs.h"

// Option bits of the flags word; its low part is the mask of accepted ParResultType bits. The
// bits shared with the framework's expression arguments keep their meaning there.
enum : std::uint32_t {
    EMU_ARG_SLASH = CBF_EXPR_SLASH,            // "/" ends the argument as Empty
    EMU_ARG_ONE_RANGE = CBF_EXPR_ONE_RANGE,    // a Range becomes an Addressrange of one range
    EMU_ARG_FORMAT = CBF_EXPR_FORMAT,          // "%" starts a format switch the caller reads
    EMU_ARG_KEEP_END = CBF_EXPR_KEEP_END,      // the terminating token is left unconsumed
    EMU_ARG_FOUR_BOUNDS = CBF_EXPR_WRAP_RANGE, // with EMU_ARG_ONE_RANGE: four bounds accepted too
    EMU_ARG_NO_PROMPT = CBF_EXPR_NO_PROMPT,    // no softkey set-up
    EMU_ARG_PROGRAM_CLASS = 0x1000000,         // addresses get the current core's program class
    EMU_ARG_DATA_CLASS = 0x2000000,            // addresses get the current core's data class
    EMU_ARG_RETRY = 0x4000000,                 // a failed parse is tried once more
    EMU_ARG_SYMBOL = CBF_EXPR_SYMBOL,          // a symbol name is accepted (implies Address)
    EMU_ARG_KEEP_CLASS = 0x80000000,           // with a class bit: only the space ID is completed
};

// Each returns the ParResultType of the result (Empty 0x80000, Error 0x40000000).
std::uint32_t EMU_ParseArgument(std::uint32_t flags, std::uint32_t parserFlags);
std::uint32_t EMU_ParseArgumentDefault(std::uint32_t flags);
std::uint32_t EMU_ParseArgumentPrompt(std::uint32_t flags, const char *prompt, std::uint32_t parserFlags);
std::uint32_t EMU_ParseArgumentPrompts(std::uint32_t flags, const char *prompt1, const char *prompt2,
                                       std::uint32_t parserFlags);
std::uint32_t EMU_ParseArgumentPrompts3(std::uint32_t flags, const char *prompt1, const char *prompt2,
                                        const char *prompt3, std::uint32_t parserFlags);
// Parses a text of the program's own as the execution pass would; false when it raised an error
// (the error stays recorded as the framework's last error). Modes 0 and 1 parse alike here.
bool EMU_ParseArgumentFromText(const char *text, std::uint32_t flags, int mode);
// Parses one or more numbers into size bytes, little-endian; returns the result type, or
// Integer when several values were given.
std::uint32_t EMU_ParseValueBytes(std::uint8_t *buffer, std::size_t size, std::uint32_t flags);

// True when the last parse gave an address its space ID from the current core.
bool EMU_ArgumentSpaceIdCompleted();

void EMU_ResetArgumentParser();
