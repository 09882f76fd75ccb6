// Register values between a RegisterBlock and the core, through debug-module messages 29, 30 and
// 31: whole-set reads, one message per written register, whole-set writes against the cached
// block, and the register changes around a call of code on the target. Every operation returns a
// target status code (1 = success) recorded with EMU_SetError.
#pragma once

#include <cstdint>

#include "emu/registerblock.h"

inline constexpr int EMU_MSG_REGISTER_PREPARE = 29;
inline constexpr int EMU_MSG_REGISTER_READ = 30;
inline constexpr int EMU_MSG_REGISTER_WRITE = 31;
inline constexpr int EMU_MSG_REGISTER_SET_READ = 65; // sub-code 4
inline constexpr int EMU_REGISTER_SET_SUBCODE = 4;

// Read modes: 0 full; 2 only the words (no derived-value update); 3 without the machine words and
// the task lookup.
int EMU_ReadRegisters(RegisterBlock &block, int mode);
// Takes a 73-word image that came with a module status packet as a completed read.
void EMU_LoadRegisterImage(RegisterBlock &block, const std::uint32_t *image, int mode);
int EMU_PrepareRegisterAccess();
// Reads the 32 general registers of shadow register set regset into words 0-31 of block and makes
// regset the block's register set; valid and readStatus follow the result. A core without shadow
// sets, or a set beyond their number, gives 14 without a message.
int EMU_ReadShadowRegisterSet(RegisterBlock &block, int regset);

int EMU_WriteRegisterRaw(RegisterBlock &block, int number, std::uint32_t value);
int EMU_SetRegister(int number, std::uint32_t value);
int EMU_SetRegisterInBlock(RegisterBlock &block, int number, std::uint32_t value);
int EMU_SetRegisterMasked(RegisterBlock &block, int number, std::uint32_t mask, std::uint32_t value);
// As EMU_SetRegister; a failure shows the status's message instead of being returned quietly.
int EMU_SetRegisterChecked(int number, std::uint32_t value);
int EMU_WriteRegisterSet(RegisterBlock &block, const RegisterImage &newValues, bool onlyChanged);
int EMU_SetRegisters(const RegisterImage &newValues);
int EMU_WriteRegisterBlock(const RegisterBlock &block, bool clearFirst);
// STATUS is changed in the block by others and written lazily: writes the block's STATUS when it
// differs from what was last exchanged with the target.
int EMU_FlushPendingRegisters();
int EMU_WriteFpuRegisters(const RegisterBlock &block);
int EMU_WriteExtraRegisters(const RegisterBlock &block, int flags);
int EMU_MapDebugRegisterNumber(const RegisterBlock &block, int number);
bool EMU_AccessClassesCompatible(std::uint32_t accessA, std::uint32_t accessB, bool strict);

// The link offset of a register: number * 4, with the current register set in bits 16 and up
// when the core has shadow register sets.
std::uint32_t EMU_RegisterOffset(const RegisterBlock &block, int number);

// The register changes with which a host function calls code on the target, and their undoing.
struct TargetCallRecord {
    RegisterBlock saved; // the current context before the call
    std::uint32_t entryAddress = 0;
    std::uint32_t returnAddress = 0; // for r31
    std::uint32_t argument = 0;      // for r4
    std::uint32_t stackPointer = 0;  // for r27
};
int EMU_PrepareTargetCall(const std::uint32_t *entryAddress, std::uint32_t returnAddress,
                          std::uint32_t argument, std::uint32_t size1, std::uint32_t size2);
int EMU_SaveForTargetCall(const std::uint32_t *entryAddress, std::uint32_t returnAddress,
                          std::uint32_t argument, std::uint32_t size1, std::uint32_t size2,
                          TargetCallRecord &record);
int EMU_ApplyTargetCall(const TargetCallRecord &record);
int EMU_ReapplyTargetCall();
int EMU_RestoreAfterTargetCall();

// What the register layer tells the layers above it (null: that layer is not there).
struct RegisterAccessHooks {
    void (*invalidateTargetCaches)() = nullptr;
    void (*invalidateDisassembly)() = nullptr;
    void (*registerChanged)(int number) = nullptr;
    // A write of TLBACC makes the translation layer's cached table flags stale.
    void (*translationTablesChanged)() = nullptr;
};
RegisterAccessHooks &EMU_RegisterAccessHooks();

// Installs the register layer in the debugger core's seams (register access and target memory).
void EMU_InstallRegisterAccess();
