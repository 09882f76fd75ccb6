// Floating-point and fixed-point number formats of target memory, selected by format number:
// decoding stored bytes into a NumFloat, encoding a NumFloat into the format's bytes, and the
// formats' names and display prefixes. Bytes are given in address order.
//
// Decoding and encoding never fail: an unknown format number is IEEE single ("ieee", format 1);
// overflow writes the format's NaN or saturated pattern, underflow its smallest normal number or 0.
#pragma once

#include "cmd/num/numfloat.h"

#include <cstdint>

// Largest stored size of any format, for callers' buffers.
constexpr int NUM_FLOAT_FORMAT_MAX_BYTES = 16;

// Decodes the stored bytes of the format (NUM_FloatFormatBytes of them); returns out.
NumFloat *NUM_FloatFromTargetFormat(NumFloat *out, int format, const uint8_t *bytes);
// Encodes the value into NUM_FloatFormatBytes (format) bytes at dest.
void NUM_FloatToTargetFormat(int format, uint8_t *dest, NumFloat value);

// "unknown" and "" for numbers without an entry.
const char *NUM_FloatFormatName(int format);
const char *NUM_FloatFormatPrefix(int format);
// Stored size in bytes; 4 for numbers without an entry (they are read as format 1).
int NUM_FloatFormatBytes(int format);

// Text of a stored IEEE single (4 bytes) or double (8 bytes) with the value's own precision, as
// NUM_FloatToTextEx writes it (no terminator); returns the length. The buffer holds NUM_FLOAT_TEXT_MAX.
int NUM_FloatTextFromIeee(char *text, const uint8_t *bytes);
int NUM_FloatTextFromIeeeDouble(char *text, const uint8_t *bytes);

// Rounds m for a format that keeps its top 63 - k bits (adds 2^k; a carry out of bit 63 first
// shifts m right with the exponent one higher). Special values and zero are left alone.
NumFloat *NUM_FloatRoundToBits(NumFloat *x, int k);
// The value as a fixed-point number with fractionBits fraction bits in a field of totalBits bits
// (two's complement when isSigned), truncated towards zero and saturated at the field's limits.
uint64_t NUM_FloatToFixed(NumFloat x, int fractionBits, int totalBits, bool isSigned);
// Sign-magnitude fraction: bit 31 the sign, bits 30..0 the magnitude / 2^31; values of magnitude 1
// or more saturate (a negative one to 0x80000000, which reads as -1.0).
uint32_t NUM_FloatToSignMagnitude32(NumFloat x);
