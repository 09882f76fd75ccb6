// Address arithmetic, address ranges and their set operations, and the numeric range builders.
// Each routine works on the popped left operand and the current right operand (PAR_PoppedResult,
// PAR_Result), leaves its result in the current ParResult and returns 0 or a failure code that
// the evaluation turns into a PAR error. Without a model: PAR error 299.
#pragma once

#include <cstdint>

// Operator codes are the scanner's token codes ('+' 64, '-' 65, '*' 66, '/' 67, '%' 88).

// address op address: 0, 1 division by zero, 2 types differ (both types in the insert texts),
// -1 operator not handled or invalid type. '-' gives a Hex integer, the others an address.
int PAR_Adr_Compute_Adr(int op);
// address op integer: 0, 1 division by zero, -1 operator not handled or invalid type.
int PAR_AddressIntegerArithmetic(int op);
// integer op address: 0, 1 division by zero, 2 invalid type, -1 operator not handled.
int PAR_IntegerAddressArithmetic(int op);

// start address '--' end address: 0, 1 invalid type, 2 types differ, 4 end below start,
// 5 space ids or segments differ.
int PAR_AddressRangeFromAddresses();
// start address '--' end offset: 0, 1 invalid type, 2 end below start, 3 end beyond the segment
// (or beyond the highest offset of a 32-bit type).
int PAR_AddressRangeFromEnd();
// start address '++' count: 0, 1 invalid type, 2 the end passes the highest offset.
int PAR_AddressRangeFromLength();

// Failure codes of the set operations and complements.
enum : int {
    PAR_SET_EMPTY = 1, // empty result
    PAR_SET_TYPES_DIFFER = 3,
    PAR_SET_CLASSES_DIFFER = 4,
    PAR_SET_SPACES_DIFFER = 5,
    PAR_SET_TOO_MANY_BOUNDS = 6, // the result needs more than 16 bounds (PAR error 313)
    PAR_SET_INVALID_TYPE = 7,
};
// '||', '&&', '^^' on addresses and address ranges (an address counts as a one-address range).
// '^^' adds 300, 200 or 100 to the failure of its union, intersection or complement step.
int PAR_AddressRangeUnion();
int PAR_AddressRangeIntersection();
int PAR_AddressRangeSymmetricDifference();
// '!' on the address or address range in the current ParResult.
int PAR_AddressComplement();
int PAR_AddressRangeComplement();

// Numeric ranges (Range results of NumBigInt bounds). 0, or 2 more than 16 bounds.
int PAR_IntegerRangeFromEnd();    // a--b, wrapping at the top
int PAR_IntegerRangeFromLength(); // a++n, split at the top
// '!' on a numeric range: 0, 1 empty result, 2 more than 16 bounds.
int PAR_RangeComplement();
