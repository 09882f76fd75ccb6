// Software floating point of the command language, the expression parser and the script engine.
//
// A NumFloat is m x 2^e with a 64-bit mantissa, a 16-bit exponent, a sign byte and a precision byte
// that carries the number of significant decimal digits the value is known to, or marks a special
// value. The four operations, comparison, square root and the integer conversions use no host
// floating point; host doubles appear only in NUM_FloatFromDouble and NUM_FloatToDouble.
//
// No operation raises an error: results saturate, wrap or become special values. The operations
// that are not commutative take the right-hand operand first (divisor before dividend, subtrahend
// before minuend). Results go to a caller's record; the functions return that record.
#pragma once

#include <cstdint>

struct NumFloat {
    uint64_t m;     // mantissa; normalised when bit 63 is set
    int16_t e;      // binary exponent (16-bit wrap)
    uint8_t s;      // 1 negative, 0 positive (zero has both signs)
    uint8_t p;      // significant decimal digits 0..0xFB, or one of the markers below
    uint32_t spare; // not read by the arithmetic
};
static_assert(sizeof(NumFloat) == 16);

// Precision markers. Read as signed bytes they are negative and order SNaN < NaN < infinity < zero,
// so the smaller precision of two operands is always the special one.
constexpr uint8_t NUM_FLOAT_P_ZERO = 0xFF;
constexpr uint8_t NUM_FLOAT_P_INFINITY = 0xFE;
constexpr uint8_t NUM_FLOAT_P_NAN = 0xFD;
constexpr uint8_t NUM_FLOAT_P_SNAN = 0xFC;
constexpr int16_t NUM_FLOAT_E_INFINITY = 0x3FFF;

inline bool NUM_FloatIsSpecialPrecision(uint8_t p) {
    return p >= NUM_FLOAT_P_SNAN;
}
// The smaller of two precisions, compared as signed bytes.
inline uint8_t NUM_FloatMinPrecision(uint8_t a, uint8_t b) {
    return static_cast<int8_t>(a) <= static_cast<int8_t>(b) ? a : b;
}

// Canonical special values and the constants the operations share.
NumFloat NUM_FloatZero(uint8_t sign = 0);
NumFloat NUM_FloatInfinity(uint8_t sign = 0);
NumFloat NUM_FloatNaN();
NumFloat NUM_FloatOne();   // {2^63, -63}, precision 20
NumFloat NUM_FloatHalf();  // {2^63, -64}, precision 20
NumFloat NUM_FloatSqrt2(); // precision 20

// Shifts a finite value until bit 63 of m is set; a zero m becomes the canonical zero (sign cleared,
// spare word kept). Special values and normalised values are left as they are.
NumFloat *NUM_FloatNormalize(NumFloat *x);

// Construction.
NumFloat *NUM_FloatFromInt32(NumFloat *out, int32_t v);   // precision 10
NumFloat *NUM_FloatFromUInt32(NumFloat *out, uint32_t v); // precision 10
NumFloat *NUM_FloatFromInt64(NumFloat *out, int64_t v);   // precision 20
NumFloat *NUM_FloatFromUInt64(NumFloat *out, uint64_t v); // precision 20
// Precision 20; a host infinity or NaN gives the infinity or NaN record.
NumFloat *NUM_FloatFromDouble(NumFloat *out, double x);
// Reads [+-]digits[.digits][(E|e)[+-]digits] at text with precision 18. On success writes *out and
// *end (the first character not read) and returns true. A text without digits, more digits than a
// 64-bit decimal integer holds, or an exponent above 400 is a failure: nothing is written.
bool NUM_FloatFromText(const char *text, NumFloat *out, const char **end);
// In place: {m = decimal integer, e = power of ten} becomes {m, e = power of two}.
NumFloat *NUM_FloatFromDecimal(NumFloat *x);
// x * 2^n; special values unchanged.
NumFloat *NUM_FloatScale2(NumFloat *out, NumFloat x, int n);

// Arithmetic.
NumFloat *NUM_FloatAdd(NumFloat *out, NumFloat a, NumFloat b);
NumFloat *NUM_FloatSubtract(NumFloat *out, NumFloat subtrahend, NumFloat minuend); // minuend - subtrahend
NumFloat *NUM_FloatMultiply(NumFloat *out, NumFloat a, NumFloat b);
NumFloat *NUM_FloatDivide(NumFloat *out, NumFloat divisor, NumFloat dividend); // dividend / divisor
NumFloat *NUM_FloatNegate(NumFloat *out, NumFloat x);
NumFloat *NUM_FloatAbs(NumFloat *out, NumFloat x);
NumFloat *NUM_FloatSqrt(NumFloat *out, NumFloat x);

// Comparison and tests.
bool NUM_FloatEqual(NumFloat a, NumFloat b);
bool NUM_FloatLess(NumFloat a, NumFloat b); // a < b
bool NUM_FloatIsNegative(NumFloat x);
bool NUM_FloatIsZero(NumFloat x);
bool NUM_FloatIsInfinite(NumFloat x);

// Conversions out.
double NUM_FloatToDouble(NumFloat x); // zero and NaNs give 0
int32_t NUM_FloatToInt32(NumFloat x); // rounded to its precision, truncated, saturated
int64_t NUM_FloatToInt64(NumFloat x);
uint64_t NUM_FloatToUInt64(NumFloat x);
int64_t NUM_FloatRoundToInt64(NumFloat x); // nearest, halves away from zero
// m + half a unit of the p-th decimal digit of m read as a 19-digit integer (p 0..18); m unchanged
// for other p. The sum may wrap; the caller then rounds m >> 1 with the exponent one higher.
uint64_t NUM_FloatRoundMantissa(uint64_t m, uint8_t p);
