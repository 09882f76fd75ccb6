// Exponential, logarithm, sine, cosine and remainder of software floating-point values, computed
// with the NumFloat operations alone. No errors: invalid arguments give NaN, zero or infinity.
#pragma once

#include "cmd/num/numfloat.h"

NumFloat *NUM_FloatExp(NumFloat *out, NumFloat x);   // e^x
NumFloat *NUM_FloatExp10(NumFloat *out, NumFloat x); // 10^x
// Natural logarithm: a zero x gives negative infinity, a negative x zero.
NumFloat *NUM_FloatLog(NumFloat *out, NumFloat x);
NumFloat *NUM_FloatLog10(NumFloat *out, NumFloat x);
NumFloat *NUM_FloatSin(NumFloat *out, NumFloat x); // radians
NumFloat *NUM_FloatCos(NumFloat *out, NumFloat x);
// Remainder of x / y with the sign of x; the divisor comes first, as for NUM_FloatDivide.
NumFloat *NUM_FloatMod(NumFloat *out, NumFloat y, NumFloat x);
