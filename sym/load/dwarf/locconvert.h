// The converter of DWARF location expressions into the stored form that the location evaluator
// runs (sym/db/locexpr.h): byte order fixed, constants and offsets widened, short forms replaced by
// their general forms, .debug_addr indexes resolved, procedure references made absolute, base-type
// references replaced by the two-byte type operand, branch offsets moved to the stored form's
// offsets and entry-value expressions converted recursively.
#pragma once

#include <cstddef>
#include <cstdint>

struct SymTypeRecord;

// What the conversion needs of the unit being read. The DWARF reader fills it for each unit
// (DWARF_ExprUnitFromReader); the subprogram reader sets the frame-base register of the function
// whose entries are read.
struct DwarfExprUnit {
    std::uint8_t addressSize = 4;
    bool bigEndian = false;       // the file's byte order
    int refSize = 4;              // DW_FORM_ref_addr and DW_OP_call_ref
    std::uint64_t baseOffset = 0; // the unit's offset in its section
    std::uint64_t sectionBase = 0;
    std::uint64_t addrBase = 0;              // DW_AT_addr_base
    std::uint32_t frameBaseRegister = 87;    // of the current function
    std::uint32_t defaultFrameRegister = 87; // GHS producers name this one in DW_OP_fbreg and DW_OP_bregx
    bool ghs = false;
    const std::uint8_t *debugAddr = nullptr;
    std::uint32_t debugAddrSize = 0;
    // The type record of a DIE offset in the section (the DIE pass's offset map).
    SymTypeRecord *(*typeAt)(std::int64_t dieOffset) = nullptr;
};
DwarfExprUnit &DWARF_ExprUnit();
// Takes the current unit's settings from the reader (unit header, stream, attributes, producer,
// .debug_addr); the frame-base register stays.
void DWARF_ExprUnitFromReader();
void DWARF_SetFrameBaseRegister(std::uint32_t reg);

// The stored form is at most this long (the zero byte included): the output buffer's size.
inline constexpr std::size_t DWARF_EXPR_OUTPUT_LIMIT = 0x1FFF0;
// Branches one expression may hold.
inline constexpr int DWARF_EXPR_BRANCH_LIMIT = 2000;

// Converts the expression from input to inputEnd, which lies at sectionOffset of the section in
// slot (an ElfSlotId, for the warnings). output: DWARF_EXPR_OUTPUT_LIMIT bytes. Returns the
// position after the input consumed and the stored length (zero byte included), or null with
// length 0 after a warning.
const std::uint8_t *DWARF_TranslateExpression(const std::uint8_t *input, const std::uint8_t *inputEnd,
                                              int slot, std::uint32_t sectionOffset, std::uint8_t *output,
                                              std::size_t *outputLength);
