// Number script functions: FORMAT.* (numbers, texts and times as text of a width), the numeric
// CONVert.* functions (time units, floats, sign extension, kinds, bit masks, octal text), math.*
// (integer, time and float arithmetic) and RANDOM.*, with the pseudo-random generators and the
// small routines these share.
#pragma once

#include <cstdint>

struct KelFunctionRecord;
struct NumBigInt;
struct ParResult;

// The table rows (end row last; its link may chain a further table).
KelFunctionRecord *FCT_NumberFunctionTable();

// ---- Pseudo-random generators ----
// One drand48 step of the script generator (seeded from the clock on first use): the upper 32
// bits of the new state.
uint32_t FCT_Random();
// The same for the internal generator, which scripts cannot seed.
uint32_t FCT_RandomInternal();
// Sets the script generator's state to high:low and marks it seeded.
void FCT_RandomSeed(uint32_t low, uint32_t high);

// ---- Shared routines ----
// Ticks of 78.125 ps to nanoseconds, halves rounded away from zero.
int64_t FCT_TimeToNanoseconds(int64_t ticks);
// Decimal digits of an unsigned 64-bit value (1 to 20).
int FCT_DecimalDigitCount(uint64_t value);
// Copy of value whose length becomes n bytes (at most 264): zero words appended, longer values cut.
void NUM_BigSetLength(NumBigInt *out, const NumBigInt *value, uint32_t n);
// Extends in place to n bytes (at most 264) with the sign of a negative signed value, else with
// zeros, and marks the value unsigned.
void NUM_BigSignExtend(NumBigInt *value, uint32_t n);

// Start-up state: both generators unseeded.
void FCT_NumberResetState();
