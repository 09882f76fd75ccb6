// Nios II on-chip breakpoints: the callback that turns the on-chip list into instruction and data
// trigger slots of the debug module and sends them, the debug words read at each stop, and the
// stop reason of a Nios II core.
#pragma once

#include <cstdint>
#include <vector>

#include "emu/break/record.h"

// The debug-module resource image: five blocks of 16 words, of which the first 8 are used.
inline constexpr int NIOS2_ONCHIP_IMAGE_WORDS = 80;
inline constexpr int NIOS2_ONCHIP_SLOTS = 8;
enum Nios2OnchipImage : int {
    NIOS2_IMAGE_INSTRUCTION_ADDRESS = 0,
    NIOS2_IMAGE_DATA_ADDRESS = 16,
    NIOS2_IMAGE_DATA_VALUE = 32,
    NIOS2_IMAGE_INSTRUCTION_CONTROL = 48,
    NIOS2_IMAGE_DATA_CONTROL = 64,
};
// Control-word bits.
enum Nios2OnchipControl : std::uint32_t {
    NIOS2_CTRL_INSTRUCTION = 0x300000,
    NIOS2_CTRL_DATA_READ = 0x3300000,
    NIOS2_CTRL_DATA_WRITE = 0x2B00000,
    NIOS2_CTRL_DATA_READ_WRITE = 0x3B00000,
    NIOS2_CTRL_PAIR = 0x400000,
    NIOS2_CTRL_COMPARE_VALUE = 0x4000000,
    NIOS2_CTRL_STOP = 0x8000000,
    NIOS2_CTRL_TRACE_TRIGGER = 0x10000000,
    NIOS2_CTRL_TRACE_OFF = 0x20000000,
    NIOS2_CTRL_TRACE_ON = 0x40000000,
    NIOS2_CTRL_TRACE_DATA = 0x80000000,
};
// The debug-module message that carries the image (code 66, sub-code 0) and the debug words
// (code 65, sub-code 3).
inline constexpr int NIOS2_ONCHIP_MESSAGE = 66;
inline constexpr int NIOS2_DEBUG_WORDS_MESSAGE = 65;
inline constexpr int NIOS2_DEBUG_WORDS_SUBCODE = 3;
// Register words of the debug words: the slot counts (bits 24-31 instruction, 16-23 data).
inline constexpr int NIOS2_SLOT_COUNT_WORD = 67;
// The comparator number an instruction slot reports is the slot + this; a data slot the slot + 1.
inline constexpr std::uint32_t NIOS2_INSTRUCTION_TRIGGER_BASE = 17;

// The on-chip callback of the Nios II debug module: 1, 4 (a breakpoint lies at the program
// pointer and the request lets the core step off first) or a breakpoint error code.
int BREAK_CommitOnchipNios2(BreakpointList &list, std::uint32_t request);
// After a reset or a mode switch: the next commit sends the image again.
void BREAK_ForgetOnchipNios2();

// The generic breakpoint list of the back ends that place breakpoints themselves: one 56-byte
// record per breakpoint (at most 255), sent with code 64, sub-code 1.
inline constexpr int NIOS2_LIST_MESSAGE = 64;
inline constexpr int NIOS2_LIST_SUBCODE = 1;
inline constexpr int NIOS2_LIST_RECORD_SIZE = 56;
inline constexpr int NIOS2_LIST_MAX = 255;
int BREAK_CommitListNios2(BreakpointList &list, std::uint32_t request);
// After a reset or a mode switch: the next commit sends the list again.
void BREAK_ForgetListNios2();
// The software breakpoints a back end that places them itself (the GDB back end) is to set: the
// program breakpoints the commit placed as software breakpoints, at most 256.
inline constexpr int NIOS2_SOFT_TABLE_MAX = 256;
struct Nios2SoftEntry {
    std::uint32_t address = 0;
    std::uint32_t length = 4;
    std::uint32_t access = 0;
    std::uint32_t space = 0;
};
struct Nios2SoftTable {
    std::vector<Nios2SoftEntry> entries;
};
const Nios2SoftTable &BREAK_SoftTableNios2();
// The software-breakpoint callback: fills the table; 1, 4 (a breakpoint lies at the program pointer
// and the request lets the core step off first; the table stays as it was) or an error code.
int BREAK_CollectSoftwareNios2(BreakpointList &list, std::uint32_t request);
// Reads the eight debug words into register words 65-72 of the current register image.
int EMU_ReadDebugWordsNios2();
