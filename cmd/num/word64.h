// 64-bit word arithmetic shared by the big integers, the software floating point and the trace
// and statistics code: carries, full products, 128/64 division, fixed-point ratios, bit counts.
//
// Every function is pure; none raises an error. Out-of-range divisions answer 0.
#pragma once

#include <cstdint>

// out = x + y + carryIn (carryIn 0 or 1); returns the carry out.
unsigned NUM_AddCarry64(unsigned carryIn, uint64_t x, uint64_t y, uint64_t *out);
// out = x - y - borrowIn (borrowIn 0 or 1); returns the borrow out.
unsigned NUM_SubtractBorrow64(unsigned borrowIn, uint64_t x, uint64_t y, uint64_t *out);

// The full 128-bit product: returns the low word, writes the high word.
uint64_t NUM_Multiply64Full(uint64_t x, uint64_t y, uint64_t *high);
// Low 64 bits of the product (signed and unsigned alike).
uint64_t NUM_Multiply64(uint64_t x, uint64_t y);
// High 64 bits of the unsigned product.
uint64_t NUM_MultiplyHigh64(uint64_t x, uint64_t y);

// Quotient of (high:low) / divisor, remainder into *remainder (may be null). The quotient must fit
// one word (high < divisor); otherwise, and for a zero divisor, quotient and remainder are 0.
uint64_t NUM_Divide128By64(uint64_t low, uint64_t high, uint64_t divisor, uint64_t *remainder);
// x / d with a 32-bit remainder (may be null); a zero divisor gives 0 and remainder 0.
uint64_t NUM_Divide64By32(uint64_t x, uint32_t d, uint32_t *remainder);
// 32-bit x / d with remainder (may be null); a zero divisor gives 0 and remainder 0.
uint32_t NUM_DivMod32(uint32_t x, uint32_t d, uint32_t *remainder);

// The 0.64 fixed-point fraction v / u = floor(v * 2^64 / u) for v < u; 0 otherwise.
uint64_t NUM_Fraction64(uint64_t u, uint64_t v);
// The 32.32 fixed-point ratio n / d = floor(n * 2^32 / d) when it fits 64 bits; 0 otherwise.
uint64_t NUM_Ratio32(uint64_t d, uint64_t n);

// Leading zero bits; 64 for 0.
unsigned NUM_LeadingZeros64(uint64_t x);
// High word of (high:low) << n; high for n = 0. Larger n shift the full 128-bit value.
uint64_t NUM_FunnelShiftLeft64(uint64_t low, uint64_t high, unsigned n);
// Low word of (high:low) >> n; low for n = 0. Larger n shift the full 128-bit value.
uint64_t NUM_FunnelShiftRight64(uint64_t low, uint64_t high, unsigned n);
// Bit 0 of the result is the XOR of all bits of x; the other bits have no meaning.
uint64_t NUM_Parity64(uint64_t x);
// Number of set bits.
unsigned NUM_PopCount32(uint32_t x);

// Little-endian 64-bit load and store at any alignment; the store returns the address.
uint64_t NUM_Load64(const void *address);
void *NUM_Store64(void *address, uint64_t value);
