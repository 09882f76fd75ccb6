// Every breakpoint written back as the Break.Set line that recreates it: for copying and pasting
// breakpoints, for the command line and for the stored-settings script.
#pragma once

#include "emu/break/record.h"

// Address modes of BREAK_FormatCommand and BREAK_FormatAddressText.
enum BreakAddressMode : int {
    BREAK_ADDR_PLAIN = 0,
    BREAK_ADDR_PLAIN_COMMENT = 1, // plain, with the symbolic form as a trailing comment
    BREAK_ADDR_SYMBOLIC = 2,
    BREAK_ADDR_SYMBOLIC_VAR = 3, // symbolic, HLL variable forms allowed
};
// Case modes of BREAK_FormatCommand.
enum BreakCaseMode : int {
    BREAK_CASE_AS_SPELLED = 0,
    BREAK_CASE_SHORT = 4, // only the capitals of each name: " /RW", "B.S"
};

// Writes the line that recreates the breakpoint; returns its length. A line that does not fit
// into size - 1 characters is dropped: the buffer holds an empty text and the result is 0.
int BREAK_FormatCommand(char *buffer, int size, const BreakpointRecord &bp, int addressMode, int caseMode);
// The address or address range of the breakpoint; 1 when it was written as an HLL expression or a
// source-line reference (the caller then writes the Var. form), else 0.
int BREAK_FormatAddressText(char *buffer, int size, const BreakpointRecord &bp, int mode);
// The watched register or memory operand; 1 when it was written as an HLL variable.
int BREAK_FormatOperandText(char *buffer, int size, const BreakpointRecord &bp, bool symbolic);
// The DATA test; returns its length.
int BREAK_FormatDataCompare(char *buffer, int size, const BreakDataCompare &data, bool widthKeyword,
                            bool variableForm);
