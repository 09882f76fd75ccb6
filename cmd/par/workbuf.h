// Work buffers of the parser: two name buffers in which the evaluation assembles symbol and scope
// names from several tokens, the argument store that holds evaluated function arguments until
// the function is called, the character-before-string operator and the parser's warnings.
#pragma once

#include <cstdint>

#include "cmd/par/result.h"

constexpr int PAR_NAME_BUFFER_SIZE = 4096;

// Append the current token text to name buffer A or B (error 267 when it would not fit).
void PAR_AppendNameA();
void PAR_AppendNameB();
// Append an arbitrary text (the parts of a symbol path) with the same limit.
void PAR_AppendNameTextA(const char *text, int length);
void PAR_AppendNameTextB(const char *text, int length);
void PAR_ResetNameB();
const char *PAR_NameA();
const char *PAR_NameB();
void PAR_ResetNameBuffers();

// Copies the current result's value into the argument store; null for a value of length 0.
// Raises 258 for an operand code outside 1..13 and 257 when the store is full.
void *PAR_StoreArgument();
// Position of the store's end, to rewind to after a call has used its arguments.
uint32_t PAR_ArgumentStoreMark();
void PAR_RewindArgumentStore(uint32_t mark);
// Moves the stored argument at mark into the current result in the declared kind (operand
// code); returns the operand code. Raises 398 (string too long), 224 and 358 (addresses) and
// 377 with "PAR_fetch_range" for a malformed range.
uint32_t PAR_FetchArgument(uint32_t mark, uint32_t kind);
void PAR_ResetArgumentStore();

// The '+' of an Ascii left operand (in the popped record) and a String (current result):
// the character goes in front of the string. Raises 266 at position when it would pass 4,095.
void PAR_PrependCharacter(const char *position);

// Reports parser warning code at position through the command framework; the parse goes on.
void PAR_Warning(int code, const char *position);
