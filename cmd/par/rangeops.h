// Range, string and time operators: set operations on numeric range lists, moving a range list,
// comparisons of ranges, strings, times and time ranges, string concatenation and padding. Each
// routine takes the popped left operand (PAR_PoppedResult) and the current right operand
// (PAR_Result) and leaves its result in the current ParResult. Comparison operators are the
// scanner's token codes ('<' 58 ... '>' 63).
#pragma once

#include <cstdint>

constexpr uint32_t PAR_MAX_STRING_TEXT = 4095; // characters of a String result

// Set operations: 0; PAR_SET_EMPTY (the current record keeps its value); PAR_SET_TOO_MANY_BOUNDS
// when the result needs more than 16 bounds (PAR error 313). The codes are those of addrrange.h.
int PAR_RangeUnion();
int PAR_RangeIntersect();
int PAR_RangeXor();
// Moves every bound by the integer n (a negative n moves the other way), splitting an interval
// that wraps at the top or below zero. 0, or PAR_SET_TOO_MANY_BOUNDS.
int PAR_RangeShiftUp();
int PAR_RangeShiftDown();

// Comparisons: leave a Boolean; they cannot fail.
void PAR_CompareRangeNumber(int op);
void PAR_CompareRanges(int op);
void PAR_CompareStrings(int op);
void PAR_CompareTimes(int op);
void PAR_CompareTimeTimerange(int op);
void PAR_CompareTimerangeTime(int op);
void PAR_CompareTimeranges(int op);

// String + character and String + String; a result beyond 4,095 characters raises PAR error 266
// at position.
void PAR_StringAppendChar(const char *position);
void PAR_StringConcat(const char *position);
// String << n (copies of the last character behind) and String >> n (copies of the first in
// front); a negative n pads the other side. The count is limited to 4,096, the result to 4,095
// characters.
void PAR_StringPadRight();
void PAR_StringPadLeft();
