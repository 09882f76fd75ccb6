// Entry of the expression parser and its error convention. Every address, number, range, string
// or time a command argument holds is read by PAR_ParseExpression: a syntax pass predicts the
// possible result types, an evaluation computes the value into PAR_Result(). Main thread only;
// the parser is not reentrant.
#pragma once

#include <cstdint>

#include "cmd/par/result.h"

// Reads the expression at the command framework's scan position. Returns the ParResultType of
// the result (Error only when the caller's flags make errors quiet); the value is in PAR_Result().
// The scan position moves to p_ib and the line counter counts the line feeds taken.
uint32_t PAR_ParseExpression(uint32_t allowedTypes, uint32_t flags);

// The same on a text of its own (for callers that do not scan a command line): the scan
// position is set to text first. Returns the type as above.
uint32_t PAR_ParseText(const char *text, uint32_t allowedTypes, uint32_t flags);

// Raises parser error code at position: the current result becomes an Error with the identifier
// "@(=)##PAR_nnn"; it is quiet (unwinds to the pass's own recovery point) or raised through
// CBF_Error as the caller's flags say, or becomes the end-of-text signal in the typing pass.
[[noreturn]] void PAR_Error(int code, const char *position);

// Insert texts of the next PAR_Error (cleared when it is raised).
void PAR_SetInsert1(const char *text);
void PAR_SetInsert2(const char *text);

// The message the symbol layer leaves for a failed lookup; error 219 raises it.
void PAR_SetExternalMessage(const char *text);
const char *PAR_GetExternalMessage();

// Lines the last parse took (line feeds in strings, plus a consumed terminating line feed).
int PAR_LinesTaken();

// True in the typing pass of a command (the command framework runs a line in execute mode 0).
bool PAR_TypingPass();

// Parser version string.
const char *PAR_Version();

// ---- Shared by the parser's own modules (scanner, grammar, evaluation, diagnostics) ----

// State of the pass that runs.
struct ParPassState {
    const char *expressionStart = nullptr;
    uint32_t flags = 0; // the caller's flags ("s_switches")
    bool evaluate = false;
    int depth = 0; // nesting of parentheses, braces and unary operators
    // Scanned flags of address parts.
    bool segmentScanned = false, bankScanned = false, machineIdScanned = false, accessScanned = false;
    uint32_t filenameScanned = 0;
    bool errorFlag = false;
};
ParPassState &PAR_Pass();

// Begins a pass: stores text start and flags, empties value stack and buffers.
void PAR_BeginPass(const char *text, uint32_t flags, bool evaluate);
// Value stack: push a copy of the current result (error 270 when it passes 50,000 bytes), pop
// the top entry into the popped-operand record.
void PAR_PushResult();
void PAR_PopResult();
int PAR_StackDepth();
// Deepest nesting of parentheses, braces and unary operators; deeper raises error 270.
constexpr int PAR_MAX_NESTING = 200;

// Unwinds a quiet error to the recovery point of the running pass.
struct ParQuietError {};

// Start-up state of the whole parser (result records, stacks, buffers, tables of functions stay).
void PAR_ResetState();
