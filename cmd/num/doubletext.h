// Host doubles read from and written to text without the runtime library's locale-dependent
// conversions (JSON values, SVF files).
#pragma once

#include <cstdint>

// Statuses of the readers.
enum : int {
    NUM_DOUBLE_END_BLANK = 0,            // the number ended at a blank, a control character or the end
    NUM_DOUBLE_END_PRINTABLE = 1,        // another printable character follows directly
    NUM_DOUBLE_SECOND_POINT = 2,         // a second decimal point
    NUM_DOUBLE_NO_DIGITS = 259,          // no digits
    NUM_DOUBLE_NO_EXPONENT_DIGITS = 260, // an exponent letter without exponent digits
    NUM_DOUBLE_EXPONENT_TOO_LONG = 261,  // more than three significant exponent digits
};

// Room for every text NUM_DoubleToText and NUM_DoubleDigitsToText write, terminator included.
constexpr int NUM_DOUBLE_TEXT_SIZE = 48;

// Reads decimal text (blanks and tabs first, one sign, at most 15 significant digits, an optional
// exponent) or, after "0x", hexadecimal text, rounded to the nearest double. The double is always
// written; *end (may be null) receives the first character not used.
int NUM_DoubleFromText(double *out, const char *text, const char **end);
// Reads the hexadecimal digits after "0x", with an optional point and a binary exponent "p".
int NUM_DoubleFromHexText(double *out, const char *text, const char **end, bool negative);

// Writes the terminated text of the value with about 15 significant digits and always a point:
// 1.5, 100.0, 0.001, 1.0E20, 1.25E-20; both zeros as 0.0.
void NUM_DoubleToText(char *buffer, double value);
// Writes the terminated text of digits * 10^exponent.
void NUM_DoubleDigitsToText(char *buffer, bool negative, uint64_t digits, int exponent);
