// Decimal text of software floating-point values: the one formatter behind expression results,
// float display formats, script results and variables.
#pragma once

#include "cmd/num/numfloat.h"

// Room for the longest text the formatters write.
constexpr int NUM_FLOAT_TEXT_MAX = 32;

// Writes the value with `digits` significant digits (clamped to 1..19) and returns the length; no
// terminator is written. fractionDigits > 0 gives that many fraction digits in a right-aligned field
// of digits + 2 characters, 0 the free form, < 0 the exponent form (exponent a multiple of 3).
int NUM_FloatToTextEx(char *buffer, NumFloat value, int digits, int fractionDigits);
// The value with its own precision in the free form.
int NUM_FloatToText(char *buffer, NumFloat value);
