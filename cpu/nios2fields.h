// The fields of a Nios II instruction word, shared by the simulator, the disassembler and the
// assembler so that the three agree on one layout.
#pragma once

#include <cstdint>

namespace nios2 {

inline constexpr unsigned Op(std::uint32_t w) {
    return w & 0x3F;
}
inline constexpr unsigned Opx(std::uint32_t w) {
    return (w >> 11) & 0x3F;
}
inline constexpr unsigned FieldA(std::uint32_t w) {
    return w >> 27;
}
inline constexpr unsigned FieldB(std::uint32_t w) {
    return (w >> 22) & 31;
}
inline constexpr unsigned FieldC(std::uint32_t w) {
    return (w >> 17) & 31;
}
inline constexpr unsigned Imm5(std::uint32_t w) {
    return (w >> 6) & 31;
}
inline constexpr std::uint32_t Imm16(std::uint32_t w) {
    return (w >> 6) & 0xFFFF;
}
inline constexpr std::uint32_t SImm16(std::uint32_t w) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(Imm16(w))));
}
inline constexpr std::uint32_t Imm26(std::uint32_t w) {
    return w >> 6;
}
// Custom instructions: N and the register-use bits.
inline constexpr unsigned CustomN(std::uint32_t w) {
    return (w >> 6) & 0xFF;
}
inline constexpr bool WriteRc(std::uint32_t w) {
    return (w >> 14) & 1;
}
inline constexpr bool ReadRb(std::uint32_t w) {
    return (w >> 15) & 1;
}
inline constexpr bool ReadRa(std::uint32_t w) {
    return (w >> 16) & 1;
}
inline constexpr std::uint32_t kOpRType = 0x3A;
inline constexpr std::uint32_t kOpCustom = 0x32;

// The word builders of the three formats, with every field cut to its width.
inline constexpr std::uint32_t IType(unsigned op, unsigned a, unsigned b, std::uint32_t imm16) {
    return ((a & 31u) << 27) | ((b & 31u) << 22) | ((imm16 & 0xFFFFu) << 6) | (op & 0x3Fu);
}
inline constexpr std::uint32_t RType(unsigned opx, unsigned a, unsigned b, unsigned c, unsigned imm5) {
    return ((a & 31u) << 27) | ((b & 31u) << 22) | ((c & 31u) << 17) | ((opx & 0x3Fu) << 11) |
           ((imm5 & 31u) << 6) | kOpRType;
}
inline constexpr std::uint32_t JType(unsigned op, std::uint32_t index26) {
    return ((index26 & 0x3FFFFFFu) << 6) | (op & 0x3Fu);
}

} // namespace nios2
