// Time values: signed 64-bit counts of the time tick 1/12,800,000,000 s (78.125 ps), their
// literals (1.5ms, 10NS, 2ks), their fixed-width texts, and the scale codes with which trace code
// converts between tick rates.
#pragma once

#include <cstdint>

constexpr int64_t NUM_TICKS_PER_SECOND = 12800000000;
constexpr int64_t NUM_TICKS_PER_MILLISECOND = 12800000;
constexpr int64_t NUM_TICKS_PER_MICROSECOND = 12800;

// Reads a time literal: decimal digits with at most one point, then the unit letter K, M, U or N
// (each optionally followed by S) or S alone, in any case. Without a unit the literal fails, unless
// an end position is asked for: the number then counts as seconds. Returns 0 with the tick count
// stored and *end at the unit's last character (or the first character not used); otherwise a
// non-zero value (1 + the offset where reading stopped) and nothing is stored.
int NUM_ParseTime(const char *text, int64_t *result, const char **end);

// Writes exactly 10 characters (no terminator): the time scaled to ks, s, ms or us with three
// decimals, or with the nanosecond form to tenths of ns below 1 us. Returns 10.
int NUM_FormatTime10(char *buffer, int64_t time, bool nanosecondForm);
// Writes exactly 20 characters: seconds with 9 decimals and the unit. Returns 20.
int NUM_FormatInt64Decimal(char *buffer, int64_t time);
// Writes exactly 22 characters: seconds with 10 decimals and the unit. Returns 22.
int NUM_FormatTimeSeconds22(char *buffer, int64_t time);

// A scale code holds a mantissa m in its low 4 bits and an exponent k above them (arithmetic
// shift by 4); it stands for the factor (16 + m) / 16 * 2^k.
int64_t NUM_ScaleByCode(int32_t code, int64_t value);
int64_t NUM_UnscaleByCode(int32_t code, int64_t value);

// The time texts use the exponent form ("e-3" in place of "ms") while the TIMEFORM setting is on
// or the window system exports window contents as plain text.
void NUM_SetTimeFormExponent(bool on);
void NUM_SetTimePlainExport(bool on);
void NUM_TimeResetState();
