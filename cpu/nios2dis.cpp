// The Nios II decoder of the disassembler: mnemonic, pseudo-instructions, operand slots,
// control-flow flags and data access of one instruction word.

#include <bit>
#include <cstring>

#include "cpu/disengine.h"
#include "cpu/iss.h"
#include "cpu/nios2fields.h"

namespace {

using namespace nios2;

// clang-format off
constexpr const char *kMnemonics[110] = {
    "add", "addi", "and", "andhi", "andi", "beq", "bge", "bgeu", "blt", "bltu",
    "bne", "br", "break", "bret", "call", "callr", "cmpeq", "cmpeqi", "cmpge", "cmpgei",
    "cmpgeu", "cmpgeui", "cmplt", "cmplti", "cmpltu", "cmpltui", "cmpne", "cmpnei", "div", "divu",
    "eret", "flushd", "flushi", "flushp", "jmp", "ldb", "ldbio", "ldbu", "ldbuio", "ldh",
    "ldhio", "ldhu", "ldhuio", "ldw", "ldwio", "mul", "muli", "mulxss", "mulxsu", "mulxuu",
    "nextpc", "nor", "or", "orhi", "ori", "rdctl", "ret", "rol", "roli", "ror",
    "sll", "slli", "sra", "srai", "srl", "srli", "stb", "stbio", "sth", "sthio",
    "stw", "stwio", "sub", "sync", "trap", "custom", "wrctl", "xor", "xorhi", "xori",
    "initi", "initd", "mov", "nop", "movi", "movui", "movhi", "flushda", "jmpi", "initda",
    "rdprs", "wrprs", "fabss", "fnegs", "fcmpnes", "fcmpqes", "fcmpges", "fcmpgts", "fcmples", "fcmplts",
    "fmaxs", "fmins", "round", "fixsi", "floatis", "fsqrts", "fmuls", "fadds", "fsubs", "fdivs",
};
// clang-format on

enum Mn : int {
    ADD,
    ADDI,
    AND,
    ANDHI,
    ANDI,
    BEQ,
    BGE,
    BGEU,
    BLT,
    BLTU,
    BNE,
    BR,
    BREAK,
    BRET,
    CALL,
    CALLR,
    CMPEQ,
    CMPEQI,
    CMPGE,
    CMPGEI,
    CMPGEU,
    CMPGEUI,
    CMPLT,
    CMPLTI,
    CMPLTU,
    CMPLTUI,
    CMPNE,
    CMPNEI,
    DIV,
    DIVU,
    ERET,
    FLUSHD,
    FLUSHI,
    FLUSHP,
    JMP,
    LDB,
    LDBIO,
    LDBU,
    LDBUIO,
    LDH,
    LDHIO,
    LDHU,
    LDHUIO,
    LDW,
    LDWIO,
    MUL,
    MULI,
    MULXSS,
    MULXSU,
    MULXUU,
    NEXTPC,
    NOR,
    OR,
    ORHI,
    ORI,
    RDCTL,
    RET,
    ROL,
    ROLI,
    ROR,
    SLL,
    SLLI,
    SRA,
    SRAI,
    SRL,
    SRLI,
    STB,
    STBIO,
    STH,
    STHIO,
    STW,
    STWIO,
    SUB,
    SYNC,
    TRAP,
    CUSTOM,
    WRCTL,
    XOR,
    XORHI,
    XORI,
    INITI,
    INITD,
    MOV,
    NOP,
    MOVI,
    MOVUI,
    MOVHI,
    FLUSHDA,
    JMPI,
    INITDA,
    RDPRS,
    WRPRS,
    FABSS,
    ROUND = 102,
};

// The floating-point names of custom N = 224..255 (0: none).
int FloatName(unsigned n) {
    if (n >= 224 && n <= 233)
        return FABSS + static_cast<int>(n - 224);
    if (n >= 248 && n <= 255)
        return ROUND + static_cast<int>(n - 248);
    return 0;
}

enum Builder : int {
    B_UNDEF,
    B_ADDI,
    B_ORI,
    B_ORHI,
    B_IMM,
    B_MEM,
    B_BRANCH,
    B_BR,
    B_CALL,
    B_JMPI,
    B_CACHE_MEM,
    B_CUSTOM,
    B_RTYPE,
    // R-type builders
    B_RRR,
    B_ADD,
    B_SHIFTI,
    B_NEXTPC,
    B_RDCTL,
    B_WRCTL,
    B_CALLR,
    B_JMP,
    B_RET,
    B_ERET,
    B_TRAP,
    B_BREAK,
    B_NONE,
    B_CACHE_REG,
    B_WRPRS,
};

struct Entry {
    Builder builder;
    int mnemonic;
};

constexpr Entry U = {B_UNDEF, 0};
// clang-format off
constexpr Entry kMain[64] = {
    /*00*/ {B_CALL, CALL}, {B_JMPI, JMPI}, U, {B_MEM, LDBU}, {B_ADDI, ADDI}, {B_MEM, STB}, {B_BR, BR}, {B_MEM, LDB},
    /*08*/ {B_IMM, CMPGEI}, U, U, {B_MEM, LDHU}, {B_IMM, ANDI}, {B_MEM, STH}, {B_BRANCH, BGE}, {B_MEM, LDH},
    /*10*/ {B_IMM, CMPLTI}, U, U, {B_CACHE_MEM, INITDA}, {B_ORI, ORI}, {B_MEM, STW}, {B_BRANCH, BLT}, {B_MEM, LDW},
    /*18*/ {B_IMM, CMPNEI}, U, U, {B_CACHE_MEM, FLUSHDA}, {B_IMM, XORI}, U, {B_BRANCH, BNE}, U,
    /*20*/ {B_IMM, CMPEQI}, U, U, {B_MEM, LDBUIO}, {B_IMM, MULI}, {B_MEM, STBIO}, {B_BRANCH, BEQ}, {B_MEM, LDBIO},
    /*28*/ {B_IMM, CMPGEUI}, U, U, {B_MEM, LDHUIO}, {B_IMM, ANDHI}, {B_MEM, STHIO}, {B_BRANCH, BGEU}, {B_MEM, LDHIO},
    /*30*/ {B_IMM, CMPLTUI}, U, {B_CUSTOM, CUSTOM}, {B_CACHE_MEM, INITD}, {B_ORHI, ORHI}, {B_MEM, STWIO}, {B_BRANCH, BLTU}, {B_MEM, LDWIO},
    /*38*/ {B_IMM, RDPRS}, U, {B_RTYPE, 0}, {B_CACHE_MEM, FLUSHD}, {B_IMM, XORHI}, U, U, U,
};
constexpr Entry kRType[64] = {
    /*00*/ U, {B_ERET, ERET}, {B_SHIFTI, ROLI}, {B_RRR, ROL}, {B_NONE, FLUSHP}, {B_RET, RET}, {B_RRR, NOR}, {B_RRR, MULXUU},
    /*08*/ {B_RRR, CMPGE}, {B_RET, BRET}, U, {B_RRR, ROR}, {B_CACHE_REG, FLUSHI}, {B_JMP, JMP}, {B_RRR, AND}, U,
    /*10*/ {B_RRR, CMPLT}, U, {B_SHIFTI, SLLI}, {B_RRR, SLL}, {B_WRPRS, WRPRS}, U, {B_RRR, OR}, {B_RRR, MULXSU},
    /*18*/ {B_RRR, CMPNE}, U, {B_SHIFTI, SRLI}, {B_RRR, SRL}, {B_NEXTPC, NEXTPC}, {B_CALLR, CALLR}, {B_RRR, XOR}, {B_RRR, MULXSS},
    /*20*/ {B_RRR, CMPEQ}, U, U, U, {B_RRR, DIVU}, {B_RRR, DIV}, {B_RDCTL, RDCTL}, {B_RRR, MUL},
    /*28*/ {B_RRR, CMPGEU}, {B_CACHE_REG, INITI}, U, U, U, {B_TRAP, TRAP}, {B_WRCTL, WRCTL}, U,
    /*30*/ {B_RRR, CMPLTU}, {B_ADD, ADD}, U, U, {B_BREAK, BREAK}, U, {B_NONE, SYNC}, U,
    /*38*/ U, {B_RRR, SUB}, {B_SHIFTI, SRAI}, {B_RRR, SRA}, U, U, U, U,
};
// clang-format on

struct Nios2DecoderState {
    std::uint32_t word = 0;
    int mnemonic = 0;
};
// Kept while one instruction is decoded; main thread only.
Nios2DecoderState g;

void Operand(DisDecodeContext *c, DisOperandKind kind, std::int64_t value, std::int64_t second = 0) {
    if (c->operandCount < 5)
        c->operands[c->operandCount++] = DisOperand{kind, value, second};
}
void Reg(DisDecodeContext *c, unsigned n) {
    Operand(c, DIS_OP_REGISTER, n);
}
std::int64_t Signed16(std::uint32_t w) {
    return static_cast<std::int16_t>(Imm16(w));
}

void Build(DisDecodeContext *c, Builder builder) {
    const std::uint32_t w = g.word;
    const unsigned a = FieldA(w), b = FieldB(w), rc = FieldC(w);
    switch (builder) {
    case B_UNDEF:
        c->undefined = true;
        Operand(c, DIS_OP_WORD, w);
        break;
    case B_RTYPE: {
        const Entry &e = kRType[Opx(w)];
        g.mnemonic = e.mnemonic;
        Build(c, e.builder);
        break;
    }
    case B_ADDI:
        if (a == 0) {
            g.mnemonic = MOVI;
            Reg(c, b);
            Operand(c, DIS_OP_SIGNED, Signed16(w));
            break;
        }
        if (a == ISS_R_SP && b == ISS_R_SP)
            c->flags |= DIS_FLOW_STACK_FRAME;
        [[fallthrough]];
    case B_IMM:
        Reg(c, b);
        Reg(c, a);
        Operand(c, DIS_OP_SIGNED, Signed16(w));
        break;
    case B_ORI:
    case B_ORHI:
        if (a == 0) {
            g.mnemonic = builder == B_ORI ? MOVUI : MOVHI;
            Reg(c, b);
            Operand(c, DIS_OP_UNSIGNED, Imm16(w));
            break;
        }
        Reg(c, b);
        Reg(c, a);
        Operand(c, DIS_OP_SIGNED, Signed16(w));
        break;
    case B_MEM: {
        const unsigned op = Op(w);
        const bool load = (op & 2) != 0;
        c->record->dataAccess = load ? 1 : 2;
        c->record->dataSize = static_cast<std::uint8_t>(1u << ((op >> 3) & 3));
        if (load && c->record->dataSize == 4 && a == ISS_R_SP)
            c->flags |= DIS_FLOW_STACK_FRAME;
        Reg(c, b);
        Operand(c, DIS_OP_MEMORY, Signed16(w), a);
        break;
    }
    case B_BRANCH:
        Reg(c, a);
        Reg(c, b);
        Operand(c, DIS_OP_BRANCH, Signed16(w));
        c->flags |= DIS_FLOW_PC_RELATIVE | DIS_FLOW_DIRECT_COND;
        break;
    case B_BR:
        Operand(c, DIS_OP_BRANCH, Signed16(w));
        c->flags |= DIS_FLOW_PC_RELATIVE | DIS_FLOW_DIRECT_JUMP;
        break;
    case B_CALL:
        Operand(c, DIS_OP_JUMP, Imm26(w));
        c->flags |= DIS_FLOW_PC_RELATIVE | DIS_FLOW_LINK | DIS_FLOW_DIRECT_JUMP;
        break;
    case B_JMPI:
        Operand(c, DIS_OP_JUMP, Imm26(w));
        c->flags |= DIS_FLOW_PC_RELATIVE | DIS_FLOW_DIRECT_JUMP;
        break;
    case B_CACHE_MEM:
        Operand(c, DIS_OP_MEMORY, Signed16(w), a);
        break;
    case B_CACHE_REG:
        Reg(c, a);
        break;
    case B_CUSTOM: {
        const unsigned n = CustomN(w);
        const int fp = ISS_CpuConfig().floatingPoint && WriteRc(w) ? FloatName(n) : 0;
        if (fp)
            g.mnemonic = fp;
        else
            Operand(c, DIS_OP_SIGNED, static_cast<std::int8_t>(n));
        if (WriteRc(w))
            Reg(c, rc);
        if (ReadRa(w))
            Reg(c, a);
        if (ReadRb(w))
            Reg(c, b);
        break;
    }
    case B_RRR:
        Reg(c, rc);
        Reg(c, a);
        Reg(c, b);
        break;
    case B_ADD:
        if (b == 0) {
            if (a == 0 && rc == 0) {
                g.mnemonic = NOP;
                break;
            }
            g.mnemonic = MOV;
            if (rc == ISS_R_SP && a == 28)
                c->flags |= DIS_FLOW_STACK_FRAME;
            Reg(c, rc);
            Reg(c, a);
            break;
        }
        Build(c, B_RRR);
        break;
    case B_SHIFTI:
        Reg(c, rc);
        Reg(c, a);
        Operand(c, DIS_OP_SIGNED, Imm5(w));
        break;
    case B_NEXTPC:
        Reg(c, rc);
        c->flags |= DIS_FLOW_PC_RELATIVE;
        break;
    case B_RDCTL:
        Reg(c, rc);
        Operand(c, DIS_OP_CONTROL, Imm5(w));
        break;
    case B_WRCTL:
        Operand(c, DIS_OP_CONTROL, Imm5(w));
        Reg(c, a);
        break;
    case B_CALLR:
        Reg(c, a);
        c->flags |= DIS_FLOW_PC_RELATIVE | DIS_FLOW_LINK | DIS_FLOW_INDIRECT_JUMP;
        break;
    case B_JMP:
        Reg(c, a);
        c->flags |= DIS_FLOW_INDIRECT_JUMP;
        break;
    case B_RET:
        c->flags |= DIS_FLOW_RETURN | DIS_FLOW_INDIRECT_JUMP;
        break;
    case B_ERET:
        c->flags |= DIS_FLOW_EXCEPTION_RETURN | DIS_FLOW_RETURN | DIS_FLOW_INDIRECT_JUMP;
        break;
    case B_TRAP:
        c->flags |= DIS_FLOW_LINK | DIS_FLOW_INDIRECT_JUMP;
        break;
    case B_BREAK:
        if (Imm5(w) != 0)
            Operand(c, DIS_OP_UNSIGNED, Imm5(w));
        c->flags |= DIS_FLOW_BREAK;
        break;
    case B_NONE:
        break;
    case B_WRPRS:
        if (b != 0) {
            Build(c, B_UNDEF);
            break;
        }
        Reg(c, rc);
        Reg(c, a);
        break;
    }
}

} // namespace

void DIS_DecodeNios2(DisDecodeContext *context) {
    std::uint32_t w;
    std::memcpy(&w, context->bytes, 4);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap32(w);
    if (ISS_CpuConfig().bigEndian)
        w = __builtin_bswap32(w);
    g.word = w;
    const Entry &e = kMain[Op(w)];
    g.mnemonic = e.mnemonic;
    Build(context, e.builder);
    context->mnemonic = kMnemonics[g.mnemonic];
}
