// Small helpers shared by the address routines: reading integer operands as offsets and the
// offset forms of the address types.
#pragma once

#include <cstdint>

#include "cmd/num/bigint.h"
#include "cmd/par/address.h"

// The unsigned value of an integer operand when it fits in the given number of bits (at most
// 64). A fixed-width (narrow) value is read as its bit pattern; a wide negative value never fits.
inline bool PAR_IntegerFits(const NumBigInt &v, unsigned bits, uint64_t *out) {
    if (v.length == 0) {
        *out = 0;
        return true;
    }
    if (!(v.flags & NUM_BIG_FIXED) && NUM_BigIsNegative(&v))
        return false;
    for (unsigned i = 1; i < v.length / 8; ++i)
        if (NUM_BigWord(&v, i) != 0)
            return false;
    const uint64_t low = NUM_BigWord(&v, 0);
    if (bits < 64 && (low >> bits) != 0)
        return false;
    *out = low;
    return true;
}

// The low 64 bits of an integer operand (its two's-complement pattern).
inline uint64_t PAR_IntegerLow64(const NumBigInt &v) {
    return v.length == 0 ? 0 : NUM_BigWord(&v, 0);
}

// True when every word of the value is 0.
inline bool PAR_IntegerIsZero(const NumBigInt &v) {
    for (unsigned i = 0; i < v.length / 8; ++i)
        if (NUM_BigWord(&v, i) != 0)
            return false;
    return true;
}

// Real mode of types 7 and 135: bit 21 set, bits 23 and 30 clear.
inline bool PAR_RealMode(uint32_t access) {
    return (access & 0x00200000u) && !(access & 0x00800000u) && !(access & PAR_ACC_A);
}
// Processor mode of types 7 and 135: bits 23..21.
inline uint32_t PAR_ProcessorMode(uint32_t access) {
    return (access >> 21) & 7;
}

// How an address type computes with its offsets.
enum class ParOffsetForm {
    Bits32,    // low 32 bits, wrapping
    Bits64,    // 64 bits, ANDed with the model's offsetMask
    Segment16, // 16-bit offset inside the segment held in bits 31..16 of the offset
    Invalid,
};

inline ParOffsetForm PAR_OffsetForm(uint32_t type, uint32_t access) {
    if (!PAR_IsValidAddressType(type))
        return ParOffsetForm::Invalid;
    if ((type == 5 && !(access & PAR_ACC_A)) || ((type == 7 || type == 135) && PAR_RealMode(access)))
        return ParOffsetForm::Segment16;
    if (PAR_Is64BitAddressType(type))
        return ParOffsetForm::Bits64;
    return ParOffsetForm::Bits32;
}
