// The evaluation, the second pass of the parser: the same grammar as the syntax pass
// (cmd/par/grammar.h) with every operand carrying its value.
#pragma once

#include <cstdint>

#include "cmd/num/numfloat.h"
#include "cmd/par/address.h"
#include "cmd/par/grammar.h"
#include "cmd/par/result.h"

// Leaves the value, its ParResultType, p_ib and scaninfo in PAR_Result(), or an Error result
// when an error was quiet.
void PAR_Evaluate(const char *text, uint32_t flags);

// Symbol lookup of the current command-line context (the symbol layer): resolves the written
// path (name buffer B holds it whole, name buffer A the plain name) into an address, or stores a
// value in result. Answers 0 for an address in *address, 1 for a value left in *result, -1 when
// the name is unknown (after PAR_SetExternalMessage with its message, if it has one).
using ParSymbolLookupFn = int (*)(const char *path, ParAddressElement *address, ParResult *result);
// Segment-name lookup: the segment number, or -1 when the name is unknown.
using ParSegmentNameFn = int64_t (*)(const char *name);
void PAR_SetSymbolLookup(ParSymbolLookupFn fn);
void PAR_SetSegmentNameLookup(ParSegmentNameFn fn);

// Operators on the popped left operand and the current right operand (operand codes in
// value.type); the result is left in the current record.
void PAR_EvalBinary(int op, const ParOperatorPositions &at);
void PAR_EvalUnary(int op, const char *behind);
// Primaries that need the context.
void PAR_EvalSymbol(const char *start, const char *end);
void PAR_EvalFunctionCall(const char *nameStart);
int64_t PAR_EvalSegmentName(const char *name, const char *at);
void PAR_EvalApplyClass(const char *className, uint32_t access, uint32_t attribute, const char *operandAt);
void PAR_EvalBitAddress(const char *byteAt);

// A Float where an integer is needed: it must lie in the signed 32-bit range (above raises
// aboveError, below belowError, at position).
int64_t PAR_FloatToInteger(const NumFloat &value, const char *position, int aboveError, int belowError);

// Start-up state (callbacks removed).
void PAR_EvalResetState();
