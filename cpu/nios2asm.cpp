#include "cpu/nios2asm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "cmd/execute.h"
#include "cmd/par/addrutil.h"
#include "cmd/par/parser.h"
#include "cmd/par/result.h"
#include "cpu/iss.h"
#include "cpu/nios2fields.h"
#include "host/zrtl/resetreg.h"

namespace {

using namespace nios2;

struct AssemblerState {
    std::string expression; // the text the expression parser scans
};
AssemblerState g;

void ResetAssembler() {
    g = AssemblerState{};
}

// Operand classes.
enum : std::uint32_t {
    C_NONE = 0x1,
    C_CONST5 = 0x4,
    C_CONST8 = 0x8,
    C_CUSTOM_N = 0x10,
    C_CONST16 = 0x20,
    C_REG = 0x40,
    C_ADDR_ABS = 0x100,
    C_ADDR_200 = 0x200,
    C_ADDR_NEAR = 0x400,
    C_ADDR_FAR = 0x800,
    C_ADDR_1000 = 0x1000,
    C_CACHE_MEM = 0x2000,
    C_MEM = 0x4000,
    C_CTL = 0x8000,
    C_CUSTOM_REG = 0x10000,
    C_BRANCH = 0xD00,
    C_JUMP = 0x1F00,
    C_CUSTOM_OPERAND = 0x10040,
};

// Operand encoders.
enum Enc : int {
    E_NONE,
    E_RA,
    E_RB,
    E_RC,
    E_IMM16,
    E_IMM16_NEG,
    E_IMM16_PLUS1,
    E_IMM5,
    E_BREAK5,
    E_CUSTOM_N,
    E_CUSTOM_A,
    E_CUSTOM_B,
    E_CUSTOM_C,
    E_CTL,
    E_BRANCH,
    E_JUMP,
    E_MEM,
    E_EQU,
    E_ORG,
};

struct Form {
    const char *name;
    std::uint32_t opcode;
    std::uint32_t mask[4];
    Enc enc[4];
};

constexpr std::uint32_t I(unsigned op) {
    return IType(op, 0, 0, 0);
}
constexpr std::uint32_t R(unsigned opx) {
    return RType(opx, 0, 0, 0, 0);
}
constexpr std::uint32_t N = C_NONE;

#define RRR(name, opx)                                                                                       \
    {                                                                                                        \
        name, R(opx), {C_REG, C_REG, C_REG, N}, {                                                            \
            E_RC, E_RA, E_RB                                                                                 \
        }                                                                                                    \
    }
#define RRR_SWAP(name, opx)                                                                                  \
    {                                                                                                        \
        name, R(opx), {C_REG, C_REG, C_REG, N}, {                                                            \
            E_RC, E_RB, E_RA                                                                                 \
        }                                                                                                    \
    }
#define RRI(name, op)                                                                                        \
    {                                                                                                        \
        name, I(op), {C_REG, C_REG, C_CONST16, N}, {                                                         \
            E_RB, E_RA, E_IMM16                                                                              \
        }                                                                                                    \
    }
#define RRI1(name, op)                                                                                       \
    {                                                                                                        \
        name, I(op), {C_REG, C_REG, C_CONST16, N}, {                                                         \
            E_RB, E_RA, E_IMM16_PLUS1                                                                        \
        }                                                                                                    \
    }
#define BRANCH(name, op)                                                                                     \
    {                                                                                                        \
        name, I(op), {C_REG, C_REG, C_BRANCH, N}, {                                                          \
            E_RA, E_RB, E_BRANCH                                                                             \
        }                                                                                                    \
    }
#define BRANCH_SWAP(name, op)                                                                                \
    {                                                                                                        \
        name, I(op), {C_REG, C_REG, C_BRANCH, N}, {                                                          \
            E_RB, E_RA, E_BRANCH                                                                             \
        }                                                                                                    \
    }
#define LDST(name, op)                                                                                       \
    {                                                                                                        \
        name, I(op), {C_REG, C_MEM, N, N}, {                                                                 \
            E_RB, E_MEM                                                                                      \
        }                                                                                                    \
    }
#define CACHE(name, op)                                                                                      \
    {                                                                                                        \
        name, I(op), {C_CACHE_MEM, N, N, N}, {                                                               \
            E_MEM                                                                                            \
        }                                                                                                    \
    }
#define SHIFTI(name, opx)                                                                                    \
    {                                                                                                        \
        name, R(opx), {C_REG, C_REG, C_CONST5, N}, {                                                         \
            E_RC, E_RA, E_IMM5                                                                               \
        }                                                                                                    \
    }
#define FIXED(name, word)                                                                                    \
    {                                                                                                        \
        name, word, {N, N, N, N}, {}                                                                         \
    }

// clang-format off
const Form kForms[] = {
    RRR("ADD", 0x31), RRI("ADDI", 0x04), RRR("AND", 0x0E), RRI("ANDHI", 0x2C), RRI("ANDI", 0x0C),
    BRANCH("BEQ", 0x26), BRANCH("BGE", 0x0E), BRANCH("BGEU", 0x2E), BRANCH_SWAP("BGT", 0x16),
    BRANCH_SWAP("BGTU", 0x36), BRANCH_SWAP("BLE", 0x0E), BRANCH_SWAP("BLEU", 0x2E), BRANCH("BLT", 0x16),
    BRANCH("BLTU", 0x36), BRANCH("BNE", 0x1E),
    {"BR", I(0x06), {C_BRANCH, N, N, N}, {E_BRANCH}},
    FIXED("BREAK", 0x003DA03A),
    {"BREAK", 0x003DA03A, {C_CONST5, N, N, N}, {E_BREAK5}},
    FIXED("BRET", 0xF000483A),
    {"CALL", JType(0x00, 0), {C_JUMP, N, N, N}, {E_JUMP}},
    {"CALLR", RType(0x1D, 0, 0, 31, 0), {C_REG, N, N, N}, {E_RA}},
    RRR("CMPEQ", 0x20), RRI("CMPEQI", 0x20), RRR("CMPGE", 0x08), RRI("CMPGEI", 0x08), RRR("CMPGEU", 0x28),
    RRI("CMPGEUI", 0x28), RRR_SWAP("CMPGT", 0x10), RRI1("CMPGTI", 0x08), RRR_SWAP("CMPGTU", 0x30),
    RRI1("CMPGTUI", 0x28), RRR_SWAP("CMPLE", 0x08), RRI1("CMPLEI", 0x10), RRR_SWAP("CMPLEU", 0x28),
    RRI1("CMPLEUI", 0x30), RRR("CMPLT", 0x10), RRI("CMPLTI", 0x10), RRR("CMPLTU", 0x30), RRI("CMPLTUI", 0x30),
    RRR("CMPNE", 0x18), RRI("CMPNEI", 0x18),
    {"CUSTOM", I(kOpCustom), {C_CUSTOM_N, C_CUSTOM_OPERAND, C_CUSTOM_OPERAND, C_CUSTOM_OPERAND},
     {E_CUSTOM_N, E_CUSTOM_C, E_CUSTOM_A, E_CUSTOM_B}},
    RRR("DIV", 0x25), RRR("DIVU", 0x24), FIXED("ERET", 0xEF80083A), CACHE("FLUSHD", 0x3B),
    {"FLUSHI", R(0x0C), {C_REG, N, N, N}, {E_RA}}, FIXED("FLUSHP", R(0x04)), CACHE("INITD", 0x33),
    {"INITI", R(0x29), {C_REG, N, N, N}, {E_RA}}, {"JMP", R(0x0D), {C_REG, N, N, N}, {E_RA}},
    LDST("LDB", 0x07), LDST("LDBIO", 0x27), LDST("LDBU", 0x03), LDST("LDBUIO", 0x23), LDST("LDH", 0x0F),
    LDST("LDHIO", 0x2F), LDST("LDHU", 0x0B), LDST("LDHUIO", 0x2B), LDST("LDW", 0x17), LDST("LDWIO", 0x37),
    {"MOV", R(0x31), {C_REG, C_REG, N, N}, {E_RC, E_RA}},
    {"MOVHI", I(0x34), {C_REG, C_CONST16, N, N}, {E_RB, E_IMM16}},
    {"MOVI", I(0x04), {C_REG, C_CONST16, N, N}, {E_RB, E_IMM16}},
    {"MOVIA", I(0x04), {C_REG, C_CONST16, N, N}, {E_RB, E_IMM16}},
    {"MOVUI", I(0x14), {C_REG, C_CONST16, N, N}, {E_RB, E_IMM16}},
    RRR("MUL", 0x27), RRI("MULI", 0x24), RRR("MULXSS", 0x1F), RRR("MULXSU", 0x17), RRR("MULXUU", 0x07),
    {"NEXTPC", R(0x1C), {C_REG, N, N, N}, {E_RC}}, FIXED("NOP", 0x0001883A), RRR("NOR", 0x06),
    RRR("OR", 0x16), RRI("ORHI", 0x34), RRI("ORI", 0x14),
    {"RDCTL", R(0x26), {C_REG, C_CTL, N, N}, {E_RC, E_CTL}}, FIXED("RET", 0xF800283A),
    RRR("ROL", 0x03), SHIFTI("ROLI", 0x02), RRR("ROR", 0x0B), RRR("SLL", 0x13), SHIFTI("SLLI", 0x12),
    RRR("SRA", 0x3B), SHIFTI("SRAI", 0x3A), RRR("SRL", 0x1B), SHIFTI("SRLI", 0x1A),
    LDST("STB", 0x05), LDST("STBIO", 0x25), LDST("STH", 0x0D), LDST("STHIO", 0x2D), LDST("STW", 0x15),
    LDST("STWIO", 0x35), RRR("SUB", 0x39),
    {"SUBI", I(0x04), {C_REG, C_REG, C_CONST16, N}, {E_RB, E_RA, E_IMM16_NEG}},
    FIXED("SYNC", R(0x36)), FIXED("TRAP", 0x003B683A),
    {"WRCTL", R(0x2E), {C_CTL, C_REG, N, N}, {E_CTL, E_RA}},
    RRR("XOR", 0x1E), RRI("XORHI", 0x3C), RRI("XORI", 0x1C),
    {"EQU", 0, {C_CONST8, N, N, N}, {E_EQU}},
    {"ORG", 0, {C_ADDR_ABS, N, N, N}, {E_ORG}},
    CACHE("FLUSHDA", 0x1B), {"JMPI", JType(0x01, 0), {C_JUMP, N, N, N}, {E_JUMP}}, CACHE("INITDA", 0x13),
};
// clang-format on

struct Register {
    const char *name;
    std::uint32_t value; // 0x8000 + n general, 0x2000 + n custom, 0x4000 + n control
};
constexpr std::uint32_t kGeneral = 0x8000, kCustom = 0x2000, kControl = 0x4000;

bool EqualNoCase(const std::string &a, const char *b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The register names; 0 when the word is none.
std::uint32_t RegisterValue(const std::string &word) {
    static const Register named[] = {
        {"ZERO", kGeneral + 0},    {"AT", kGeneral + 1},      {"ET", kGeneral + 24},
        {"BT", kGeneral + 25},     {"GP", kGeneral + 26},     {"SP", kGeneral + 27},
        {"FP", kGeneral + 28},     {"EA", kGeneral + 29},     {"BA", kGeneral + 30},
        {"RA", kGeneral + 31},     {"STATUS", kControl + 0},  {"ESTATUS", kControl + 1},
        {"BSTATUS", kControl + 2}, {"IENABLE", kControl + 3}, {"IPENDING", kControl + 4},
        {"CPUID", kControl + 5},
    };
    for (const Register &r : named)
        if (EqualNoCase(word, r.name))
            return r.value;
    struct Numbered {
        const char *prefix;
        std::uint32_t base;
        unsigned count;
    };
    static const Numbered numbered[] = {
        {"R", kGeneral, 32}, {"C", kCustom, 16}, {"CR", kControl, 32}, {"CTL", kControl, 32}};
    for (const Numbered &n : numbered) {
        const std::size_t p = std::strlen(n.prefix);
        if (word.size() <= p || word.size() > p + 2 || !EqualNoCase(word.substr(0, p), n.prefix))
            continue;
        if (!std::all_of(word.begin() + static_cast<long>(p), word.end(), ::isdigit))
            continue;
        if (word.size() == p + 2 && word[p] == '0')
            continue;
        const unsigned v = static_cast<unsigned>(std::stoi(word.substr(p)));
        if (v < n.count)
            return n.base + v;
    }
    return 0;
}

// A word written like a register name but naming none ("r32", "ctl40").
bool LooksLikeRegister(const std::string &word) {
    for (const char *prefix : {"R", "C", "CR", "CTL"}) {
        const std::size_t p = std::strlen(prefix);
        if (word.size() > p && EqualNoCase(word.substr(0, p), prefix) &&
            std::all_of(word.begin() + static_cast<long>(p), word.end(), ::isdigit))
            return true;
    }
    return false;
}

bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '/';
}
bool IsNameChar(char c) {
    return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

std::string Trim(const std::string &s, std::size_t *offset) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    if (offset)
        *offset += b;
    return s.substr(b, e - b);
}

struct Operand {
    std::uint32_t cls = 0;
    std::int64_t value = 0;
    unsigned reg = 0;       // register number (and base register of memory operands)
    std::uint32_t kind = 0; // register kind of register operands
    bool relative = false;  // a "$" form: value is the offset from the instruction
    std::size_t position = 0;
};

struct AsmRun {
    std::map<std::string, std::int64_t> labels;
    bool finalPass = true;
    std::uint32_t address = 0;
};

bool IsIdentifier(const std::string &s) {
    if (s.empty() || !IsNameStart(s[0]))
        return false;
    return std::all_of(s.begin(), s.end(), IsNameChar);
}

std::string Upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The value of an expression through the debugger's parser; a label of the run stands for itself.
std::int64_t Evaluate(AsmRun &run, const std::string &text, std::size_t position) {
    if (text.empty())
        throw AsmError("##ASS_Syntax_Error", position);
    if (std::count(text.begin(), text.end(), '\'') % 2 != 0)
        throw AsmError("##ASS_Syntax_Error", position);
    if (IsIdentifier(text)) {
        if (const auto it = run.labels.find(Upper(text)); it != run.labels.end())
            return it->second;
        if (!run.finalPass)
            return 0; // a label further down: pass 2 has its value
    }
    // The parser scans where the command framework scans; an error it raises points into this
    // copy, which stays until the next expression.
    g.expression = text;
    const char *saved = CBF_GetScanPosition();
    const std::uint32_t type = PAR_ParseText(g.expression.c_str(), PAR_TYPE_INTEGERS | PAR_TYPE_ADDRESS, 0);
    CBF_SetScanPosition(saved);
    const ParResult &r = PAR_Result();
    if (type == PAR_TYPE_ADDRESS)
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(r.value.adr.address));
    if (!NUM_BigFitsSigned64(&r.value.i))
        throw AsmError("##ASS_Constant_too_large", position);
    return static_cast<std::int64_t>(PAR_IntegerLow64(r.value.i));
}

Operand ParseOperand(AsmRun &run, const std::string &raw, std::size_t position) {
    Operand op;
    std::size_t offset = position;
    const std::string text = Trim(raw, &offset);
    op.position = offset;
    if (text.empty())
        throw AsmError("##ASS_Syntax_Error", offset);
    if (const std::uint32_t reg = RegisterValue(text)) {
        op.kind = reg & 0xF000;
        op.reg = reg & 0xFF;
        op.cls = op.kind == kGeneral ? C_REG : op.kind == kControl ? C_CTL : C_CUSTOM_REG;
        return op;
    }
    if (LooksLikeRegister(text))
        throw AsmError("##ASS_Register", offset);
    if (text[0] == '#') {
        op.value = Evaluate(run, Trim(text.substr(1), nullptr), offset + 1);
        op.cls = op.value >= -256 && op.value <= 255 ? std::uint32_t{0x2C} : std::uint32_t{C_CONST16};
        return op;
    }
    if (text[0] == '$') {
        const std::string rest = Trim(text.substr(1), nullptr);
        op.relative = true;
        if (rest.empty()) {
            op.cls = 0xC00;
            return op;
        }
        if (rest[0] != '+' && rest[0] != '-')
            throw AsmError("##ASS_Syntax_Error", offset + 1);
        const std::int64_t n = Evaluate(run, Trim(rest.substr(1), nullptr), offset + 2);
        op.value = rest[0] == '+' ? n : -n;
        op.cls = (rest[0] == '+' ? n >= 0 && n < 256 : -n >= -256 && -n <= 255) ? C_ADDR_NEAR : C_ADDR_FAR;
        return op;
    }
    // A displacement and a register in parentheses at the end: a memory operand.
    if (text.back() == ')') {
        int depth = 0;
        std::size_t open = std::string::npos;
        for (std::size_t i = text.size(); i-- > 0;) {
            depth += text[i] == ')' ? 1 : text[i] == '(' ? -1 : 0;
            if (depth == 0) {
                open = i;
                break;
            }
        }
        if (open != std::string::npos && open > 0) {
            const std::string inner = Trim(text.substr(open + 1, text.size() - open - 2), nullptr);
            const std::uint32_t reg = RegisterValue(inner);
            if (reg || LooksLikeRegister(inner)) {
                if ((reg & 0xF000) != kGeneral)
                    throw AsmError("##ASS_Register", offset + open + 1);
                op.reg = reg & 0xFF;
                op.value = Evaluate(run, Trim(text.substr(0, open), nullptr), offset);
                if (op.value < -65536 || op.value > 65535)
                    throw AsmError("##ASS_16Bit_Value", offset);
                op.cls = C_CACHE_MEM | C_MEM;
                return op;
            }
        }
    }
    const bool sign = text[0] == '+' || text[0] == '-';
    op.value = Evaluate(run, text, offset);
    op.cls = op.value >= -256 && op.value <= 255 ? 0xD3C : 0xD20;
    if (sign)
        op.cls &= ~static_cast<std::uint32_t>(C_CUSTOM_N);
    return op;
}

// Splits at the commas that stand outside parentheses and character constants.
std::vector<std::pair<std::string, std::size_t>> SplitOperands(const std::string &text, std::size_t base) {
    std::vector<std::pair<std::string, std::size_t>> out;
    int depth = 0;
    bool quote = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c == '\'')
            quote = !quote;
        if (quote && i < text.size())
            continue;
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c == ',' && depth <= 0) {
            out.emplace_back(text.substr(start, i - start), base + start);
            start = i + 1;
        }
    }
    return out;
}

std::uint32_t Check16(std::int64_t v, std::size_t position) {
    // Signed fields take -32768 .. 32767 and unsigned ones 0 .. 65535; a value below -32768 would
    // come out with the other sign.
    if (v < -32768 || v > 65535)
        throw AsmError("##ASS_16Bit_Value", position);
    return static_cast<std::uint32_t>(v) & 0xFFFF;
}

void Encode(std::uint32_t *word, Enc enc, const Operand &op, std::uint32_t at) {
    const auto field = [word](unsigned shift, std::uint32_t v, std::uint32_t bits) {
        *word |= (v & bits) << shift;
    };
    switch (enc) {
    case E_NONE:
    case E_EQU:
    case E_ORG:
        break;
    case E_RA:
        field(27, op.reg, 31);
        break;
    case E_RB:
        field(22, op.reg, 31);
        break;
    case E_RC:
        field(17, op.reg, 31);
        break;
    case E_IMM16:
        field(6, Check16(op.value, op.position), 0xFFFF);
        break;
    case E_IMM16_NEG:
        field(6, Check16(-op.value, op.position), 0xFFFF);
        break;
    case E_IMM16_PLUS1:
        field(6, Check16(op.value + 1, op.position), 0xFFFF);
        break;
    case E_IMM5:
        if (op.value < -32 || op.value > 31)
            throw AsmError("##ASS_Constant_too_large", op.position);
        field(6, static_cast<std::uint32_t>(op.value), 31);
        break;
    case E_BREAK5:
        if (op.value < 0 || op.value > 31)
            throw AsmError("##ASS_Constant_too_large", op.position);
        field(6, static_cast<std::uint32_t>(op.value), 31);
        break;
    case E_CUSTOM_N:
        if (op.value < -256 || op.value > 255)
            throw AsmError("##ASS_Constant_too_large", op.position);
        field(6, static_cast<std::uint32_t>(op.value), 0xFF);
        break;
    case E_CUSTOM_A:
    case E_CUSTOM_B:
    case E_CUSTOM_C: {
        const unsigned shift = enc == E_CUSTOM_A ? 27 : enc == E_CUSTOM_B ? 22 : 17;
        const unsigned use = enc == E_CUSTOM_A ? 16 : enc == E_CUSTOM_B ? 15 : 14;
        field(shift, op.reg, 31);
        if (op.kind == kGeneral)
            *word |= 1u << use;
        break;
    }
    case E_CTL:
        field(6, op.reg, 31);
        break;
    case E_BRANCH: {
        const std::int64_t disp = op.relative ? op.value - 4 : op.value - (static_cast<std::int64_t>(at) + 4);
        // A branch that cannot reach or lands between instructions is refused, never cut.
        if (disp < -32768 || disp > 32767)
            throw AsmError("##ASS_16Bit_Value", op.position);
        if (disp & 3)
            throw AsmError("##ASS_Constant_too_large", op.position);
        field(6, static_cast<std::uint32_t>(disp), 0xFFFF);
        break;
    }
    case E_JUMP: {
        const std::int64_t target = op.relative ? static_cast<std::int64_t>(at) + op.value : op.value;
        // call and jmpi reach only the 256 MiB region of the instruction itself.
        if (target < 0 || target > 0xFFFFFFFFll || (target & 3) ||
            (static_cast<std::uint32_t>(target) & 0xF0000000u) != (at & 0xF0000000u))
            throw AsmError("##ASS_Constant_too_large", op.position);
        field(6, static_cast<std::uint32_t>(target) >> 2, 0x3FFFFFF);
        break;
    }
    case E_MEM:
        field(27, op.reg, 31);
        field(6, Check16(op.value, op.position), 0xFFFF);
        break;
    }
}

struct LineResult {
    bool hasCode = false;
    std::uint32_t word = 0;
    bool org = false;
    std::uint32_t orgAddress = 0;
};

void DefineLabel(AsmRun &run, const std::string &name, std::int64_t value, std::size_t position) {
    if (name.size() > 255)
        throw AsmError("##ASS_Syntax_Error", position);
    run.labels[Upper(name)] = value;
}

LineResult AssembleLine(AsmRun &run, const std::string &line, std::size_t base) {
    LineResult result;
    // The comment after ";" (outside character constants) is dropped.
    std::string text = line;
    bool quote = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'')
            quote = !quote;
        else if (text[i] == ';' && !quote) {
            text.resize(i);
            break;
        }
    }
    std::size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
    auto word = [&](std::size_t from, std::size_t *end) {
        std::size_t e = from;
        while (e < text.size() && IsNameChar(text[e]))
            ++e;
        *end = e;
        return text.substr(from, e - from);
    };
    std::size_t end = pos;
    std::string first = word(pos, &end);
    if (first.empty()) {
        if (pos < text.size())
            throw AsmError("##ASS_Syntax_Error", base + pos);
        return result;
    }
    std::string label;
    std::size_t labelPosition = 0;
    std::size_t after = end;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t'))
        ++after;
    if (after < text.size() && text[after] == ':') {
        label = first;
        labelPosition = base + pos;
        pos = after + 1;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        first = word(pos, &end);
    } else if (!ASM_IsMnemonic(first)) {
        // "name EQU value" names its label without a colon.
        std::size_t e2 = after;
        const std::string second = word(after, &e2);
        if (EqualNoCase(second, "EQU")) {
            label = first;
            labelPosition = base + pos;
            pos = after;
            first = second;
            end = e2;
        }
    }
    if (first.empty()) {
        if (pos < text.size())
            throw AsmError("##ASS_Syntax_Error", base + pos);
        if (!label.empty())
            DefineLabel(run, label, run.address, labelPosition);
        return result;
    }
    const std::string mnemonic = Upper(first);
    std::vector<const Form *> forms;
    for (const Form &f : kForms)
        if (mnemonic == f.name)
            forms.push_back(&f);
    if (forms.empty())
        throw AsmError("##ASS_Syntax_Error", base + pos);
    const bool equ = mnemonic == "EQU", org = mnemonic == "ORG";
    if (!label.empty() && !equ)
        DefineLabel(run, label, run.address, labelPosition);
    if (equ && label.empty())
        throw AsmError("##ASS_Syntax_Error", base + pos);
    const std::string rest = text.substr(end);
    std::vector<Operand> operands;
    if (!Trim(rest, nullptr).empty()) {
        for (const auto &[part, at] : SplitOperands(rest, base + end)) {
            const std::size_t index = operands.size();
            if (index >= 4)
                throw AsmError("##ASS_No_More_Input", at);
            Operand op = ParseOperand(run, part, at);
            std::vector<const Form *> left;
            for (const Form *f : forms)
                if (f->mask[index] & op.cls && f->mask[index] != C_NONE)
                    left.push_back(f);
            if (left.empty()) {
                const bool noMore = std::all_of(forms.begin(), forms.end(),
                                                [&](const Form *f) { return f->mask[index] == C_NONE; });
                throw AsmError(noMore ? "##ASS_No_More_Input" : "##ASS_Unkn_Adr_Art", op.position);
            }
            forms = left;
            operands.push_back(op);
        }
    }
    const Form *form = nullptr;
    for (const Form *f : forms)
        if (operands.size() == 4 || f->mask[operands.size()] == C_NONE) {
            form = f;
            break;
        }
    if (!form) {
        if (!run.finalPass)
            return result;
        throw AsmError(operands.empty() ? "##ASS_Operand" : "##ASS_Comma_expected", base + text.size());
    }
    if (equ) {
        if (operands[0].value < -256 || operands[0].value > 255)
            throw AsmError("##ASS_Unkn_Adr_Art", operands[0].position);
        DefineLabel(run, label, operands[0].value, labelPosition);
        return result;
    }
    if (org) {
        if (operands[0].relative)
            throw AsmError("##ASS_Unkn_Adr_Art", operands[0].position);
        result.org = true;
        result.orgAddress = static_cast<std::uint32_t>(operands[0].value);
        return result;
    }
    result.hasCode = true;
    result.word = form->opcode;
    // Pass 1 only measures: its forward references have no values yet.
    if (!run.finalPass)
        return result;
    for (std::size_t i = 0; i < operands.size(); ++i)
        Encode(&result.word, form->enc[i], operands[i], run.address);
    return result;
}

void Append(std::vector<std::uint8_t> &out, std::uint32_t word) {
    const bool big = ISS_CpuConfig().bigEndian;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(word >> (big ? 24 - 8 * i : 8 * i)));
}

std::vector<AsmChunk> RunPass(AsmRun &run, const std::string &text, std::uint32_t address,
                              std::size_t bufferSize) {
    std::vector<AsmChunk> chunks(1);
    chunks[0].address = address;
    run.address = address;
    std::size_t total = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        const LineResult r = AssembleLine(run, text.substr(start, nl - start), start);
        if (r.org) {
            if (static_cast<int>(chunks.size()) >= ASM_MAX_RANGES)
                throw AsmError("##ASS_TooMuchRanges", start);
            if (chunks.back().bytes.empty())
                chunks.back().address = r.orgAddress;
            else
                chunks.push_back(AsmChunk{r.orgAddress, {}});
            run.address = r.orgAddress;
        } else if (r.hasCode) {
            if (total + 4 + 50 > bufferSize)
                throw AsmError("##ASS_CodeTooLong", start);
            Append(chunks.back().bytes, r.word);
            total += 4;
            run.address += 4;
        }
        start = nl + 1;
    }
    return chunks;
}

} // namespace

std::uint32_t ASM_ClassesAfter(const std::string &typed, bool *lineStart) {
    std::size_t pos = 0;
    while (pos < typed.size() && (typed[pos] == ' ' || typed[pos] == '\t'))
        ++pos;
    std::size_t end = pos;
    while (end < typed.size() && IsNameChar(typed[end]))
        ++end;
    // A label before the mnemonic.
    std::size_t after = end;
    while (after < typed.size() && (typed[after] == ' ' || typed[after] == '\t'))
        ++after;
    if (after < typed.size() && typed[after] == ':') {
        pos = after + 1;
        while (pos < typed.size() && (typed[pos] == ' ' || typed[pos] == '\t'))
            ++pos;
        end = pos;
        while (end < typed.size() && IsNameChar(typed[end]))
            ++end;
    }
    // Still at the mnemonic: what starts a line is offered.
    *lineStart = end == typed.size() || !ASM_IsMnemonic(typed.substr(pos, end - pos));
    if (*lineStart)
        return 0;
    const std::string mnemonic = Upper(typed.substr(pos, end - pos));
    const std::string rest = typed.substr(end);
    std::size_t index = 0;
    int depth = 0;
    for (char c : rest) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        index += c == ',' && depth <= 0;
    }
    std::uint32_t classes = 0;
    for (const Form &f : kForms)
        if (mnemonic == f.name && index < 4 && f.mask[index] != C_NONE)
            classes |= f.mask[index];
    return classes;
}

QVX_REGISTER_RESET(ResetAssembler, QVX_RESET_SUBSYSTEM)

bool ASM_IsMnemonic(const std::string &word) {
    const std::string upper = Upper(word);
    return std::any_of(std::begin(kForms), std::end(kForms), [&](const Form &f) { return upper == f.name; });
}

std::vector<AsmChunk> ASM_AssembleText(const std::string &text, std::uint32_t address,
                                       std::size_t bufferSize) {
    AsmRun run;
    if (text.find('\n') == std::string::npos)
        return RunPass(run, text, address, bufferSize);
    // Pass 1 defines the labels; a second pass resolves the references to labels further down.
    run.finalPass = false;
    RunPass(run, text, address, bufferSize);
    run.finalPass = true;
    return RunPass(run, text, address, bufferSize);
}
