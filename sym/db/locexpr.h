// Stored location expressions: the compact byte programs the DWARF loaders keep for the locations of
// variables, parameters, frame bases and call-site values, and the one evaluator that reads, writes,
// addresses, computes, checks, prints or relocates them. Target memory and registers are reached
// through an access interface that the caller can replace (the default one goes to the target
// layer); the register context of the frame is a RegisterBlock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cmd/par/address.h"

struct RegisterBlock;

// A stored expression: an optional header (0x01, address size), operations, a zero byte.
using DwarfLocationExpression = std::uint8_t;

// Stored opcodes that differ from the DWARF ones or have no DWARF counterpart.
enum DwarfStoredOp : std::uint8_t {
    DWLOC_HEADER = 0x01,
    DWLOC_ADDR = 0x03,
    DWLOC_DEREF = 0x06,
    DWLOC_CONST4U = 0x0C,
    DWLOC_CONST4S = 0x0D,
    DWLOC_CONST8U = 0x0E,
    DWLOC_CONST8S = 0x0F,
    DWLOC_PICK = 0x15,
    DWLOC_PLUS = 0x22,
    DWLOC_BRA = 0x28,
    DWLOC_SKIP = 0x2F,
    DWLOC_REGX = 0x90,
    DWLOC_BREGX = 0x92,
    DWLOC_PIECE = 0x93,
    DWLOC_DEREF_SIZE = 0x94,
    DWLOC_XDEREF_SIZE = 0x95,
    DWLOC_PUSH_OBJECT_ADDRESS = 0x97,
    DWLOC_CALL4 = 0x99,
    DWLOC_CALL_FRAME_CFA = 0x9C,
    DWLOC_BIT_PIECE = 0x9D,
    DWLOC_IMPLICIT_VALUE = 0x9E,
    DWLOC_STACK_VALUE = 0x9F,
    DWLOC_OPTIMISED_AWAY = 0xE0,
    DWLOC_AARCH64_SIGN = 0xEA,
    DWLOC_UNINIT = 0xF0,
    DWLOC_IMPLICIT_POINTER = 0xF2,
    DWLOC_ENTRY_VALUE = 0xF3,
    DWLOC_CONST_TYPE = 0xF4,
    DWLOC_REGVAL_TYPE = 0xF5,
    DWLOC_DEREF_TYPE = 0xF6,
    DWLOC_CONVERT = 0xF7,
    DWLOC_REINTERPRET = 0xF9,
    DWLOC_PARAMETER_REF = 0xFA,
    DWLOC_ADDRESS_CLASS = 0xFD,
};
// The escape of a register operand: 16-bit register number follows.
inline constexpr std::uint8_t DWLOC_REGISTER_ESCAPE = 0xFF;
// Register numbers of 32 and above are stored as this one.
inline constexpr std::uint32_t DWLOC_NO_REGISTER = 87;
// Entry values nest at most this deep; a deeper expression is invalid.
inline constexpr int DWLOC_NESTING_LIMIT = 8;

// Mode bits.
inline constexpr int DWLOC_MODE_READ = 0x01;
inline constexpr int DWLOC_MODE_WRITE = 0x02;
inline constexpr int DWLOC_MODE_PRINT = 0x04;
inline constexpr int DWLOC_MODE_CHECK = 0x08;
inline constexpr int DWLOC_MODE_ADDRESS = 0x10;
inline constexpr int DWLOC_MODE_VALUE = 0x20;
inline constexpr int DWLOC_MODE_CALLER = 0x40;
inline constexpr int DWLOC_MODE_RELOCATE = 0x80;

// Usage bits.
inline constexpr int DWLOC_USED_MEMORY = 0x02;
inline constexpr int DWLOC_USED_REGISTER = 0x04;
inline constexpr int DWLOC_USED_ENTRY_VALUE = 0x10;

// How the evaluator reaches the target. Statuses are target status codes (1 = success).
class IDwarfLocationTarget {
public:
    virtual ~IDwarfLocationTarget() = default;
    virtual bool BigEndian() = 0;
    virtual int ReadMemory(const ParAddress &address, std::uint32_t length, int accessOption1,
                           int accessOption2, std::uint8_t *buffer) = 0;
    virtual int WriteMemory(const ParAddress &address, std::uint32_t length, const std::uint8_t *buffer) = 0;
    virtual int ReadRegister(const RegisterBlock *registers, std::uint32_t reg, std::uint32_t byteOffset,
                             std::uint32_t length, bool wordAccess, std::uint8_t *buffer) = 0;
    virtual int WriteRegister(std::uint32_t reg, std::uint32_t byteOffset, std::uint32_t length,
                              bool wordAccess, const std::uint8_t *data, int type) = 0;
    // Fills caller with the context of the frame that called the one of frame: 1, or a failure.
    virtual int CallerRegisters(const RegisterBlock &frame, RegisterBlock *caller) = 0;
    // The value of a DWARF procedure and its assignment: 1 or -1.
    virtual int ReadProcedureValue(const RegisterBlock *registers, std::uint32_t offset,
                                   std::uint64_t *value) = 0;
    virtual int WriteProcedureValue(const RegisterBlock *registers, std::uint32_t offset,
                                    std::uint64_t value) = 0;
    virtual std::string RegisterName(std::uint32_t reg) = 0;
};

// The target the evaluator uses; null restores the default (the target layer). A reset restores it.
void DWARF_SetLocationTarget(IDwarfLocationTarget *target);
IDwarfLocationTarget *DWARF_LocationTarget();

// The symbol relocation command's range (inclusive bounds) and offset, used by relocate mode.
void DWARF_SetLocationRelocation(std::uint32_t low, std::uint32_t high, std::uint32_t offset);

// Runs the expression. Results: 1 done; 0 no usable location for this mode or window (also the
// normal end of print and relocate mode); -1 invalid expression; else the failed access's status.
int DWARF_EvaluateLocation(DwarfLocationExpression *expression, int mode, const RegisterBlock *registers,
                           std::uint8_t *buffer, std::uint32_t offset, std::uint32_t length,
                           int accessOption1, int accessOption2, std::uint32_t *coveredOut, int *usageOut,
                           ParAddress *addressOut);
// The same in the context of the calling frame (entry values are refused there).
int DWARF_EvaluateLocationInCaller(DwarfLocationExpression *expression, int mode,
                                   const RegisterBlock *registers, std::uint8_t *buffer, std::uint32_t offset,
                                   std::uint32_t length, int accessOption1, int accessOption2,
                                   std::uint32_t *coveredOut, int *usageOut, ParAddress *addressOut);

// The length of a stored expression including its zero byte, when every operation is known, the
// entry values nest within the limit and every branch lands on an operation of the expression;
// else -1. At most limit bytes are looked at.
long DWARF_LocationLength(const DwarfLocationExpression *expression, std::size_t limit);

// The register-location word of symbols without a stored expression.
inline constexpr std::uint32_t DWLOC_WORD_EXPRESSION = 0xFE000000u;
struct RegisterPiece {
    std::uint16_t kind; // 16 register, 1 no register, 0 end of the list
    std::uint16_t tag;
    std::uint32_t reg;
};
// pieces: room for five entries.
const DwarfLocationExpression *DWARF_UnpackRegisterLocation(std::uint32_t word,
                                                            const DwarfLocationExpression *expression,
                                                            RegisterPiece *pieces, std::uint16_t tag);

// The evaluator's access to the target layer.
int DWARF_ReadLocationMemory(const ParAddress &address, std::uint32_t length, int width, int accessOption1,
                             int accessOption2, std::uint8_t *buffer);
int DWARF_WriteLocationMemory(const ParAddress &address, std::uint32_t length, int width,
                              const std::uint8_t *buffer);
int DWARF_ReadRegisterBytes(const RegisterBlock *registers, std::uint32_t reg, std::uint32_t byteOffset,
                            std::uint32_t length, bool wordAccess, std::uint8_t *buffer);
// Copies register words into bytes in the target's byte order; the bytes copied.
std::uint32_t DWARF_CopyRegisterBytes(std::uint8_t *target, const std::uint32_t *words,
                                      std::uint32_t firstWord, std::uint32_t byteOffset, std::uint32_t length,
                                      bool wordAccess, bool bigEndian);
int DWARF_WriteRegisterBytes(std::uint32_t reg, std::uint32_t byteOffset, std::uint32_t length,
                             bool wordAccess, const std::uint8_t *data, int type);
