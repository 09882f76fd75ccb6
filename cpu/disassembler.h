// The disassembler as the script functions call it until the instruction-set support is built.
// At start-up there is none; the instruction-set support fills this in when it is built (and
// tests put one in).
#pragma once

#include <cstdint>
#include <string>

#include "cmd/par/address.h"
#include "host/zrtl/resetreg.h"

// The result of disassembling one instruction.
struct DisLine {
    std::string line;
    std::string operands;
    int length = 0; // 0: not decodable
};

struct DisassemblerSeam {
    // Disassembles the bytes as standing at the address; null: no disassembler.
    bool (*disassemble)(const ParAddress &address, const uint8_t *bytes, int count, DisLine *out) = nullptr;
    int lastInstructionLength = 0; // DisLastInstructionLength
};

inline DisassemblerSeam &DIS_DisassemblerSeam() {
    static DisassemblerSeam seam;
    return seam;
}
inline void DIS_ResetDisassemblerSeam() {
    DIS_DisassemblerSeam() = DisassemblerSeam{};
}
// Registered once for the program, by whichever file first includes this.
inline const QvxResetRegistrar qvxResetRegistrar_DIS_ResetDisassemblerSeam{
    "DIS_ResetDisassemblerSeam", DIS_ResetDisassemblerSeam, QVX_RESET_SUBSYSTEM};
