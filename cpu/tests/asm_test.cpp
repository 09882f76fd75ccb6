// The assembler: encodings of every instruction form against the instruction fields, the
// pseudo-instructions, the errors with their identifiers, labels, EQU and ORG, and the round trip
// assembler text -> code -> disassembly -> the same code.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cpu/disengine.h"
#include "cpu/iss.h"
#include "cpu/nios2asm.h"
#include "cpu/tests/issbench.h"
#include "testing/fixture.h"

using namespace isstest;

namespace {

class Asm : public QvxTest {};

std::uint32_t Word(const std::vector<std::uint8_t> &b, std::size_t at = 0) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint32_t Assemble(const std::string &line, std::uint32_t address = 0x1000) {
    const std::vector<AsmChunk> chunks = ASM_AssembleText(line, address);
    EXPECT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].bytes.size(), 4u) << line;
    return chunks[0].bytes.size() == 4 ? Word(chunks[0].bytes) : 0;
}

std::string ErrorOf(const std::string &text, std::uint32_t address = 0x1000) {
    try {
        ASM_AssembleText(text, address);
    } catch (const AsmError &e) {
        return e.what();
    }
    return "";
}

// The disassembly with the mnemonic column closed up to one blank.
std::string Disassemble(std::uint32_t word, std::uint32_t address) {
    std::uint8_t b[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                         std::uint8_t(word >> 24)};
    char first[256], second[256];
    DIS_DisassembleLine(ParAddress{address, 0, 0}, b, 0, first, sizeof first, second, sizeof second, nullptr);
    std::string t = first;
    if (t.size() <= 10)
        return t.substr(0, t.find(' '));
    return t.substr(0, t.find(' ')) + " " + t.substr(10);
}

struct Encoding {
    const char *line;
    std::uint32_t word;
};

TEST_F(Asm, EncodingsAndPseudoInstructions) {
    const Encoding cases[] = {
        {"nop", 0x0001883A},
        {"add r2,r3,r4", RType(0x31, 3, 4, 2)},
        {"ADD R2, R3, R4 ; a comment", RType(0x31, 3, 4, 2)},
        {"mov r2,r3", RType(0x31, 3, 0, 2)},
        {"movi r2,-1", IType(0x04, 0, 2, 0xFFFF)},
        {"movia r2,0x1234", IType(0x04, 0, 2, 0x1234)},
        {"movui r2,0xFFFF", IType(0x14, 0, 2, 0xFFFF)},
        {"movhi r2,0x8000", IType(0x34, 0, 2, 0x8000)},
        {"addi r2,r3,#-0x10", IType(0x04, 3, 2, 0xFFF0)},
        {"subi r2,r3,5", IType(0x04, 3, 2, 0xFFFB)},
        {"andi r2,r3,0xFFFF", IType(0x0C, 3, 2, 0xFFFF)},
        {"andi r2,r3,-0x1", IType(0x0C, 3, 2, 0xFFFF)},
        {"addi sp,SP,-8", IType(0x04, 27, 27, 0xFFF8)},
        {"add zero,at,ra", RType(0x31, 1, 31, 0)},
        {"cmpgti r2,r3,5", IType(0x08, 3, 2, 6)},
        {"cmpleui r2,r3,7", IType(0x30, 3, 2, 8)},
        {"cmpgt r2,r3,r4", RType(0x10, 4, 3, 2)},
        {"cmpleu r2,r3,r4", RType(0x28, 4, 3, 2)},
        {"bgt r2,r3,0x1000", IType(0x16, 3, 2, 0xFFFC)},
        {"bleu r2,r3,0x1008", IType(0x2E, 3, 2, 4)},
        {"bne r2,r3,$+8", IType(0x1E, 2, 3, 4)},
        {"beq r2,r3,$", IType(0x26, 2, 3, 0xFFFC)},
        {"br $-0x10", IType(0x06, 0, 0, 0xFFEC)},
        {"br 0x1004", IType(0x06, 0, 0, 0)},
        {"call 0x2000", JType(0x00, 0x2000)},
        {"jmpi $+0x10", JType(0x01, 0x1010)},
        {"callr r5", RType(0x1D, 5, 0, 31)},
        {"jmp ra", RType(0x0D, 31, 0, 0)},
        {"ret", 0xF800283A},
        {"bret", 0xF000483A},
        {"eret", 0xEF80083A},
        {"trap", 0x003B683A},
        {"break", 0x003DA03A},
        {"break 5", RType(0x34, 0, 0, 30, 5)},
        {"ldw r4,8(sp)", IType(0x17, 27, 4, 8)},
        {"stb r2,-4(r3)", IType(0x05, 3, 2, 0xFFFC)},
        {"ldhuio r2,0x10(r3)", IType(0x2B, 3, 2, 0x10)},
        {"flushda 0x10(r3)", IType(0x1B, 3, 0, 0x10)},
        {"initd -4(r3)", IType(0x33, 3, 0, 0xFFFC)},
        {"flushi r3", RType(0x0C, 3, 0, 0)},
        {"flushp", RType(0x04, 0, 0, 0)},
        {"sync", RType(0x36, 0, 0, 0)},
        {"slli r2,r3,31.", RType(0x12, 3, 0, 2, 31)},
        {"nextpc r2", RType(0x1C, 0, 0, 2)},
        {"rdctl r2,ctl5", RType(0x26, 0, 0, 2, 5)},
        {"rdctl r2,ienable", RType(0x26, 0, 0, 2, 3)},
        {"wrctl status,r2", RType(0x2E, 2, 0, 0, 0)},
        {"custom 253.,r2,r3,r4", CustomWord(253, 3, 4, 2, true) | 3u << 15},
        {"custom 253.,c1,r3,r4", CustomWord(253, 3, 4, 1, false) | 3u << 15},
        {"custom 0x10,r2,c3,c4", CustomWord(0x10, 3, 4, 2, true)},
    };
    for (const Encoding &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Assemble(c.line), c.word);
    }
}

TEST_F(Asm, BytesFollowTheTargetByteOrder) {
    EXPECT_EQ(ASM_AssembleText("nop", 0)[0].bytes, (std::vector<std::uint8_t>{0x3A, 0x88, 0x01, 0x00}));
    ISS_CpuConfig().bigEndian = true;
    EXPECT_EQ(ASM_AssembleText("nop", 0)[0].bytes, (std::vector<std::uint8_t>{0x00, 0x01, 0x88, 0x3A}));
}

struct Failure {
    const char *text;
    const char *error;
};

TEST_F(Asm, ErrorsAndTheirIdentifiers) {
    const std::string longLabel = std::string(256, 'a') + ": nop";
    const Failure cases[] = {
        {"addi r2,r3,70000.", "##ASS_16Bit_Value"},
        {"addi r2,r3,-0x9000", "##ASS_16Bit_Value"}, // would come out as +0x7000
        {"andi r2,r3,0x10000", "##ASS_16Bit_Value"},
        {"ldw r2,0x10000(r3)", "##ASS_16Bit_Value"},
        {"slli r2,r3,32.", "##ASS_Constant_too_large"},
        {"custom 0x100,r2,r3,r4", "##ASS_Unkn_Adr_Art"},
        {"break 0x20", "##ASS_Constant_too_large"},
        {"ldw r2,0(ctl1)", "##ASS_Register"},
        {"add r2,r3,r32", "##ASS_Register"},
        {"add r2,r3", "##ASS_Comma_expected"},
        {"add", "##ASS_Operand"},
        {"ret r2", "##ASS_No_More_Input"},
        {"add r2,r3,r4,r5", "##ASS_No_More_Input"},
        {"add r2,r3,5", "##ASS_Unkn_Adr_Art"},
        {"wrctl r2,r3", "##ASS_Unkn_Adr_Art"},
        {"frobnicate r2", "##ASS_Syntax_Error"},
        {"movi r2,'a", "##ASS_Syntax_Error"},
        // Far and misaligned branch and jump targets are refused, never cut.
        {"br 0x9004", "##ASS_16Bit_Value"},
        {"bne r2,r3,$+0x8004", "##ASS_16Bit_Value"},
        {"br 0x1006", "##ASS_Constant_too_large"},
        {"call 0x10000000", "##ASS_Constant_too_large"},
        {"jmpi 0x1002", "##ASS_Constant_too_large"},
        {longLabel.c_str(), "##ASS_Syntax_Error"},
        {"x EQU 0x100", "##ASS_Unkn_Adr_Art"},
        {"ORG $", "##ASS_Unkn_Adr_Art"},
    };
    for (const Failure &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(c.text), c.error);
    }
    // A branch displacement at the edge of its field.
    EXPECT_EQ(Assemble("br 0x9000", 0x1000), IType(0x06, 0, 0, 0x7FFC));
    EXPECT_EQ(Assemble("br 0x4", 0x8000), IType(0x06, 0, 0, 0x8000));
}

TEST_F(Asm, LabelsEquAndOrgOverSeveralLines) {
    const std::vector<AsmChunk> chunks = ASM_AssembleText("start: movi r5,0\n"
                                                          "loop:  addi r5,r5,step\n"
                                                          "       bne r5,r6,loop\n"
                                                          "       br done\n"
                                                          "step EQU 2\n"
                                                          "       ORG 0x2000\n"
                                                          "done:  br start\n",
                                                          0x1000, ASM_BUFFER_TEXT);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].address, 0x1000u);
    ASSERT_EQ(chunks[0].bytes.size(), 16u);
    EXPECT_EQ(Word(chunks[0].bytes, 4), IType(0x04, 5, 5, 2));
    EXPECT_EQ(Word(chunks[0].bytes, 8), IType(0x1E, 5, 6, 0xFFF8));
    EXPECT_EQ(Word(chunks[0].bytes, 12), IType(0x06, 0, 0, 0x2000 - 0x1010));
    EXPECT_EQ(chunks[1].address, 0x2000u);
    EXPECT_EQ(Word(chunks[1].bytes), IType(0x06, 0, 0, (0x1000 - 0x2004) & 0xFFFF));

    std::string many;
    for (int i = 0; i < ASM_MAX_RANGES; ++i)
        many += "ORG 0x" + std::to_string(i + 1) + "000\nnop\n";
    EXPECT_EQ(ASM_AssembleText(many, 0, ASM_BUFFER_TEXT).size(), 28u);
    EXPECT_EQ(ErrorOf(many + "ORG 0x50000\nnop\n"), "##ASS_TooMuchRanges");
    std::string longText;
    for (int i = 0; i < 240; ++i)
        longText += "nop\n";
    EXPECT_EQ(ErrorOf(longText), "##ASS_CodeTooLong");
}

TEST_F(Asm, WhatMayFollowWhatWasTyped) {
    const struct {
        const char *typed;
        bool lineStart;
        std::uint32_t classes;
    } cases[] = {
        {"", true, 0},
        {"ld", true, 0},
        {"ldw", true, 0},
        {"ldw ", false, 0x40},
        {"ldw r2,", false, 0x4000},
        {"loop: bne r2,r3,", false, 0xD00},
        {"nop ", false, 0},
        {"break ", false, 0x4},
        {"custom 5,r2,", false, 0x10040},
        {"ldw r2,8(sp),", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        bool lineStart = false;
        EXPECT_EQ(ASM_ClassesAfter(c.typed, &lineStart), c.classes);
        EXPECT_EQ(lineStart, c.lineStart);
    }
}

// A form of the round trip: the assembler text for random operands and the word the instruction
// fields give for them.
struct Generated {
    std::string text;
    std::uint32_t word;
};

TEST_F(Asm, RoundTripThroughTheDisassembler) {
    std::mt19937 rng(31);
    auto reg = [&] { return static_cast<unsigned>(rng() % 32); };
    auto imm16 = [&] { return static_cast<std::uint32_t>(rng() % 0x10000); };
    // As the disassembler writes numbers: values 10 to 15 with two digits.
    auto hex = [](std::int64_t v) {
        const std::int64_t m = v < 0 ? -v : v;
        char b[32];
        std::snprintf(b, sizeof b, "%s0x%s%llX", v < 0 ? "-" : "", m >= 10 && m <= 15 ? "0" : "",
                      static_cast<unsigned long long>(m));
        return std::string(b);
    };
    auto r = [](unsigned n) { return "r" + std::to_string(n); };
    const std::uint32_t at = 0x00400000;
    struct Op {
        const char *name;
        unsigned code;
    };
    const Op rrr[] = {{"add", 0x31},   {"and", 0x0E},    {"cmpeq", 0x20},  {"cmpge", 0x08},  {"cmpgeu", 0x28},
                      {"cmplt", 0x10}, {"cmpltu", 0x30}, {"cmpne", 0x18},  {"div", 0x25},    {"divu", 0x24},
                      {"mul", 0x27},   {"mulxss", 0x1F}, {"mulxsu", 0x17}, {"mulxuu", 0x07}, {"nor", 0x06},
                      {"or", 0x16},    {"rol", 0x03},    {"ror", 0x0B},    {"sll", 0x13},    {"sra", 0x3B},
                      {"srl", 0x1B},   {"sub", 0x39},    {"xor", 0x1E}};
    const Op rri[] = {{"addi", 0x04},   {"andhi", 0x2C},   {"andi", 0x0C},   {"cmpeqi", 0x20},
                      {"cmpgei", 0x08}, {"cmpgeui", 0x28}, {"cmplti", 0x10}, {"cmpltui", 0x30},
                      {"cmpnei", 0x18}, {"muli", 0x24},    {"orhi", 0x34},   {"ori", 0x14},
                      {"xorhi", 0x3C},  {"xori", 0x1C}};
    const Op branch[] = {{"beq", 0x26}, {"bge", 0x0E},  {"bgeu", 0x2E},
                         {"blt", 0x16}, {"bltu", 0x36}, {"bne", 0x1E}};
    const Op mem[] = {{"ldb", 0x07},    {"ldbio", 0x27},   {"ldbu", 0x03},  {"ldbuio", 0x23},
                      {"ldh", 0x0F},    {"ldhio", 0x2F},   {"ldhu", 0x0B},  {"ldhuio", 0x2B},
                      {"ldw", 0x17},    {"ldwio", 0x37},   {"stb", 0x05},   {"stbio", 0x25},
                      {"sth", 0x0D},    {"sthio", 0x2D},   {"stw", 0x15},   {"stwio", 0x35},
                      {"flushd", 0x3B}, {"flushda", 0x1B}, {"initd", 0x33}, {"initda", 0x13}};
    const Op shifti[] = {{"roli", 0x02}, {"slli", 0x12}, {"srai", 0x3A}, {"srli", 0x1A}};
    std::vector<Generated> forms;
    for (int round = 0; round < 8; ++round) {
        for (const Op &o : rrr) {
            unsigned a = reg(), b = reg() | 1, c = reg();
            forms.push_back(
                {std::string(o.name) + " " + r(c) + "," + r(a) + "," + r(b), RType(o.code, a, b, c)});
        }
        for (const Op &o : rri) {
            unsigned a = reg() | 1, b = reg();
            const std::int64_t v = static_cast<std::int16_t>(imm16());
            forms.push_back({std::string(o.name) + " " + r(b) + "," + r(a) + "," + hex(v),
                             IType(o.code, a, b, static_cast<std::uint32_t>(v))});
        }
        for (const Op &o : branch) {
            unsigned a = reg(), b = reg();
            const std::int64_t disp = static_cast<std::int16_t>(imm16() & ~3u);
            forms.push_back({std::string(o.name) + " " + r(a) + "," + r(b) + "," + hex(at + 4 + disp),
                             IType(o.code, a, b, static_cast<std::uint32_t>(disp))});
        }
        for (const Op &o : mem) {
            unsigned a = reg(), b = reg();
            const std::int64_t v = static_cast<std::int16_t>(imm16());
            const bool cache = o.name[0] == 'f' || o.name[0] == 'i';
            forms.push_back(
                {std::string(o.name) + " " + (cache ? "" : r(b) + ",") + hex(v) + "(" + r(a) + ")",
                 IType(o.code, a, cache ? 0 : b, static_cast<std::uint32_t>(v))});
        }
        for (const Op &o : shifti) {
            unsigned a = reg(), c = reg(), n = static_cast<unsigned>(rng() % 32);
            forms.push_back(
                {std::string(o.name) + " " + r(c) + "," + r(a) + "," + hex(n), RType(o.code, a, 0, c, n)});
        }
        const std::uint32_t index = rng() % 0x100000;
        forms.push_back({"call " + hex(at + index * 4), JType(0x00, at + index * 4)});
        forms.push_back({"jmpi " + hex(at + index * 4), JType(0x01, at + index * 4)});
        forms.push_back({"br " + hex(at + 4 + static_cast<std::int16_t>(imm16() & ~3u)), 0});
        const unsigned x = reg(), y = reg() | 1, n = static_cast<unsigned>(rng() % 32);
        forms.push_back({"mov " + r(x) + "," + r(y), RType(0x31, y, 0, x)});
        forms.push_back({"movi " + r(x) + "," + hex(static_cast<std::int16_t>(imm16())), 0});
        const std::uint32_t u = imm16();
        forms.push_back({"movui " + r(x) + "," + hex(u), IType(0x14, 0, x, u)});
        forms.push_back({"movhi " + r(x) + "," + hex(imm16()), 0});
        forms.push_back({"callr " + r(x), RType(0x1D, x, 0, 31)});
        forms.push_back({"jmp " + r(x), RType(0x0D, x, 0, 0)});
        forms.push_back({"nextpc " + r(x), RType(0x1C, 0, 0, x)});
        forms.push_back({"flushi " + r(x), RType(0x0C, x, 0, 0)});
        forms.push_back({"initi " + r(x), RType(0x29, x, 0, 0)});
        forms.push_back({"rdctl " + r(x) + ",ctl" + std::to_string(n), RType(0x26, 0, 0, x, n)});
        forms.push_back({"wrctl ctl" + std::to_string(n) + "," + r(x), RType(0x2E, x, 0, 0, n)});
        forms.push_back({"break " + hex(n | 1), RType(0x34, 0, 0, 30, n | 1)});
        forms.push_back({"custom " + hex(n) + "," + r(x) + "," + r(y) + "," + r(x), 0});
    }
    for (const char *fixed : {"nop", "ret", "bret", "eret", "trap", "break", "flushp", "sync"})
        forms.push_back({fixed, 0});
    for (const Generated &f : forms) {
        SCOPED_TRACE(f.text);
        const std::uint32_t word = Assemble(f.text, at);
        if (f.word) {
            EXPECT_EQ(word, f.word);
        }
        const std::string text = Disassemble(word, at);
        EXPECT_NE(text.rfind("undef", 0), 0u) << text;
        EXPECT_EQ(Assemble(text, at), word) << text;
        EXPECT_EQ(text, f.text) << "the disassembly differs from the text assembled";
    }
}

} // namespace
