// Comparison operators on integers, floats, bit masks, numeric ranges, addresses and address
// ranges. Each routine compares the popped left operand (PAR_PoppedResult) with the current
// right operand (PAR_Result) and leaves a Boolean in the current ParResult; s_variable of the
// result is set when the left operand's was. The operator is the scanner's token code:
// '<' 58, '<=' 59, '==' 60, '!=' 61, '>=' 62, '>' 63.
#pragma once

#include <cstdint>

// Integer kinds (Binary, Hex, Integer, Ascii, Boolean). Returns 0.
int PAR_CompareIntegers(int op);
// Floats; an integer operand is taken by its low 64 bits as a signed value. Returns 0.
int PAR_CompareFloats(int op);
// Integer (or Float) left, Range right: 0, or 1 a Float outside the signed 32-bit range.
int PAR_CompareIntegerWithRange(int op);
// '==' and '!=' only: 0, or 1 another operator (PAR error 388).
int PAR_CompareIntegerWithBitmask(int op);
int PAR_CompareBitmaskWithInteger(int op);

// Address comparisons: 0, or 1 types differ (278), 2 invalid type (224), 3 classes differ for an
// ordering operator (295), 4 spaces or segments differ for an ordering operator (342).
int PAR_CompareAddresses(int op);
int PAR_CompareAddressWithRange(int op);
int PAR_CompareRangeWithAddress(int op);
int PAR_CompareAddressRanges(int op);
// The PAR error number of an address comparison failure.
int PAR_CompareAddressError(int failure);
