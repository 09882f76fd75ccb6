// Big integers: the two's-complement numbers of 8 to 264 bytes that the command language, the
// expression parser and the script engine compute with.
//
// A value is negative when the top bit of its top word is set and NUM_BIG_UNSIGNED is clear. Where
// an operation needs a word beyond an operand's length it uses the operand's extension word (all
// ones for a negative value, else zero). Values that are not NUM_BIG_FIXED grow word by word (up
// to 264 bytes) instead of losing a carry or a sign; fixed-width values wrap. No operation raises
// an error: callers reject zero divisors, ranges and overflows themselves.
#pragma once

#include <cstdint>

constexpr uint32_t NUM_BIG_UNSIGNED = 0x1;
constexpr uint32_t NUM_BIG_FIXED = 0x80000000u;
constexpr uint32_t NUM_BIG_MAX_BYTES = 264;

// Buffer sizes that hold the longest text of each form.
constexpr int NUM_BIG_DECIMAL_TEXT_SIZE = 640; // "-", 636 digits, "."
constexpr int NUM_BIG_BINARY_TEXT_SIZE = 2116; // "0y", 2112 digits
constexpr int NUM_BIG_HEX_TEXT_SIZE = 536;     // "-", "0x", 528 digits
constexpr int NUM_BIG_OCTAL_TEXT_SIZE = 708;   // 704 digits

struct NumBigInt {
    uint32_t length = 0; // value bytes in use: a multiple of 8, 8 to 264 (0: never filled)
    uint32_t flags = 0;  // NUM_BIG_UNSIGNED, NUM_BIG_FIXED
    alignas(8) uint8_t bytes[NUM_BIG_MAX_BYTES]; // little-endian 64-bit words (only length bytes defined)
};

// 1 while numbers are limited to 64 bits, 0 in the wide radix modes. The command framework copies
// the RADIX setting into it at the start of every command; main thread only.
uint8_t &NUM_NarrowMode();
// Start-up state of this module (narrow mode on).
void NUM_BigResetState();

// Word i of the value (i below length / 8) and its store.
uint64_t NUM_BigWord(const NumBigInt *value, unsigned i);
void NUM_BigSetWord(NumBigInt *value, unsigned i, uint64_t word);
bool NUM_BigIsNegative(const NumBigInt *value);

// Construction and copying.
void NUM_BigFromUnsigned64(NumBigInt *record, uint64_t value);
// In wide mode a negative value becomes the 16-byte non-negative 2^64 + value.
void NUM_BigFromSigned64(NumBigInt *record, int64_t value);
void NUM_BigCopy(NumBigInt *destination, const NumBigInt *source);
// Sets the length (capped at 264): new words get the extension word, a smaller length truncates.
void NUM_BigExtend(NumBigInt *record, uint32_t newLength);
void NUM_BigExtendCopy(const NumBigInt *source, NumBigInt *destination, uint32_t newLength);
// A fixed-width value of count bytes (at most 264; least significant first unless reversed),
// padded to whole words with zeros (zero-extend, or a non-negative top byte) or with 0xFF.
void NUM_BigFromBytes(NumBigInt *record, const uint8_t *bytes, uint32_t count, bool zeroExtend, bool reverse,
                      bool swap16);
// The low count bytes (bytes above the length are the extension byte), reversed when asked.
void NUM_BigToBytes(const NumBigInt *record, uint8_t *destination, uint32_t count, bool reverse, bool swap16);
bool NUM_BigFitsUnsigned64(const NumBigInt *record);
bool NUM_BigFitsSigned64(const NumBigInt *record);

// Arithmetic and logic: out may be the same record as an operand.
void NUM_BigAdd(NumBigInt *out, const NumBigInt *a, const NumBigInt *b);
void NUM_BigSubtract(NumBigInt *out, const NumBigInt *a, const NumBigInt *b);
void NUM_BigNegate(NumBigInt *out, const NumBigInt *a);
void NUM_BigMultiply(NumBigInt *out, const NumBigInt *a, const NumBigInt *b);
// Product of the operands' bit patterns at their own lengths, read as unsigned.
void NUM_BigMultiplyUnsigned(NumBigInt *out, const NumBigInt *a, const NumBigInt *b);
void NUM_BigMultiplyScalar(NumBigInt *record, uint64_t factor);
void NUM_BigAddScalar(NumBigInt *record, uint64_t addend);
// Quotient truncated toward zero; remainder with the sign of a. A zero divisor gives 0.
void NUM_BigDivide(NumBigInt *out, const NumBigInt *a, const NumBigInt *b);
void NUM_BigModulo(NumBigInt *out, const NumBigInt *a, const NumBigInt *b);
// Unsigned division of the bit patterns; remainder may be null. Both results get the header
// {longer length, ORed flags}. A zero dividend or divisor gives 0 and 0.
void NUM_BigDivModUnsigned(NumBigInt *quotient, const NumBigInt *a, const NumBigInt *b, NumBigInt *remainder);
void NUM_BigAnd(NumBigInt *out, const NumBigInt *a, const NumBigInt *b);
void NUM_BigOr(NumBigInt *out, const NumBigInt *a, const NumBigInt *b);
void NUM_BigXor(NumBigInt *out, const NumBigInt *a, const NumBigInt *b);
void NUM_BigNot(NumBigInt *out, const NumBigInt *a);
// The result starts with a's header. Right shifts below 64 bits are arithmetic for signed values;
// the whole-word part of a right shift fills with zeros.
void NUM_BigShiftLeft(NumBigInt *out, const NumBigInt *a, unsigned bits);
void NUM_BigShiftRight(NumBigInt *out, const NumBigInt *a, unsigned bits);

// Comparison.
bool NUM_BigEqual(const NumBigInt *a, const NumBigInt *b);
bool NUM_BigLess(const NumBigInt *a, const NumBigInt *b);
bool NUM_BigLessUnsigned(const NumBigInt *a, const NumBigInt *b);
bool NUM_BigLessEqualUnsigned(const NumBigInt *a, const NumBigInt *b);
bool NUM_BigGreaterUnsigned(const NumBigInt *a, const NumBigInt *b);
bool NUM_BigGreaterEqualUnsigned(const NumBigInt *a, const NumBigInt *b);

// Text: each writes without terminator and returns the number of characters.
int NUM_BigToDecimalText(const NumBigInt *record, char *buffer, bool decimalMarker);
int NUM_BigToSignedDecimalText(const NumBigInt *record, char *buffer, bool decimalMarker);
int NUM_BigToBinaryText(const NumBigInt *record, char *buffer, bool prefix);
// Upper-case hexadecimal of the bits: with zeroBeforeLetter a "0" goes in front of a leading
// letter digit; with prefix the text starts with "0x" instead.
int NUM_BigToHexText(const NumBigInt *record, char *buffer, bool zeroBeforeLetter, bool prefix);
int NUM_BigToSignedHexText(const NumBigInt *record, char *buffer, bool zeroBeforeLetter, bool prefix);
int NUM_BigToOctalText(const NumBigInt *record, char *buffer);

// Copies the source and sets the length to n bytes (at most 264), new words zero.
void NUM_BigZeroExtendCopy(const NumBigInt *source, NumBigInt *destination, uint32_t length);
// Extends in place to n bytes (at most 264) and marks the value fixed-width and unsigned.
void NUM_BigMakeUnsignedWidth(NumBigInt *record, uint32_t length);
