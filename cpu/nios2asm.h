// The Nios II assembler: lines of assembler text become machine code in target byte order. The
// operands that are not registers are evaluated by the debugger's expression parser; labels, EQU
// and ORG live in a table of the run until a symbol module can take them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// An assembler error: its message identifier and the offset of the offending token in the text.
struct AsmError : std::runtime_error {
    AsmError(const char *id, std::size_t position) : std::runtime_error(id), position(position) {}
    std::size_t position;
};

inline constexpr std::size_t ASM_BUFFER_LINE = 1000; // Data.Assemble
inline constexpr std::size_t ASM_BUFFER_TEXT = 5000; // windows and program files
inline constexpr int ASM_MAX_RANGES = 28;

// One stretch of code: where it goes and its bytes.
struct AsmChunk {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// Assembles the text (one or more lines) at the address; throws AsmError, or the parser's command
// error for an operand it cannot evaluate. Nothing is written here.
std::vector<AsmChunk> ASM_AssembleText(const std::string &text, std::uint32_t address,
                                       std::size_t bufferSize = ASM_BUFFER_LINE);

// What may follow the typed start of a line: the operand classes the mnemonic's forms accept at the
// next operand (0 when none), or, with lineStart set, what starts a line.
std::uint32_t ASM_ClassesAfter(const std::string &typed, bool *lineStart);

// Whether the word is a mnemonic or directive of the assembler (any case).
bool ASM_IsMnemonic(const std::string &word);

// Data.Assemble and its group table (the Data group of the root table).
int ASM_CmdAssemble(std::intptr_t);
// Data.PROGRAM (Data.ASSWIN): the editor on assembler text; Data.ReProgram: a program file
// assembled and written.
int ASM_CmdProgram(std::intptr_t);
int ASM_CmdReProgram(std::intptr_t);
struct CBF_entry;
CBF_entry *ASM_DataCommandTable();
// The editor's file kind "(ASSEMBLER)", registered by the composition root.
struct EditFileKind;
const EditFileKind *ASM_AssemblerFileKind();
