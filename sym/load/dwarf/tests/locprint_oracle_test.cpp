// The printed stored form of location expressions against llvm-dwarfdump's decoding of the same
// attribute: expressions that the compiler wrote into the corpus programs (their bytes as readelf
// shows them) and a unit of rarer expressions assembled by the compiler's assembler.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emu/registerblock.h"
#include "sym/db/locexpr.h"
#include "sym/db/tests/symdbtest.h"
#include "sym/load/dwarf/locconvert.h"
#include "sym/load/elf/elfload.h"
#include "testing/corpus.h"
#include "win/output/sink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kFrameBase = 27;

class NamedRegisters : public IDwarfLocationTarget {
public:
    bool BigEndian() override { return false; }
    int ReadMemory(const ParAddress &, std::uint32_t, int, int, std::uint8_t *) override { return 2; }
    int WriteMemory(const ParAddress &, std::uint32_t, const std::uint8_t *) override { return 2; }
    int ReadRegister(const RegisterBlock *registers, std::uint32_t reg, std::uint32_t byteOffset,
                     std::uint32_t length, bool wordAccess, std::uint8_t *buffer) override {
        return DWARF_ReadRegisterBytes(registers, reg, byteOffset, length, wordAccess, buffer);
    }
    int WriteRegister(std::uint32_t, std::uint32_t, std::uint32_t, bool, const std::uint8_t *, int) override {
        return 37;
    }
    int CallerRegisters(const RegisterBlock &, RegisterBlock *) override { return -1; }
    int ReadProcedureValue(const RegisterBlock *, std::uint32_t, std::uint64_t *) override { return -1; }
    int WriteProcedureValue(const RegisterBlock *, std::uint32_t, std::uint64_t) override { return -1; }
    std::string RegisterName(std::uint32_t reg) override { return "R" + std::to_string(reg); }
};

std::string Hex(std::uint64_t v, int digits = 0) {
    char text[40];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return text;
}
std::string SignedHex(long long v) {
    return (v < 0 ? "-" : "") +
           Hex(v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
}
std::uint32_t Reg(unsigned long n) {
    return n < 32 ? static_cast<std::uint32_t>(n) : DWLOC_NO_REGISTER;
}

// The operations of llvm-dwarfdump's text, split at the commas outside parentheses.
std::vector<std::string> SplitOps(const std::string &text) {
    std::vector<std::string> ops;
    int depth = 0;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(')
            ++depth;
        if (c == ')')
            --depth;
        if (c == ',' && depth == 0) {
            ops.push_back(current);
            current.clear();
            if (i + 1 < text.size() && text[i + 1] == ' ')
                ++i;
            continue;
        }
        current += c;
    }
    if (!current.empty())
        ops.push_back(current);
    return ops;
}

// What the stored form of llvm-dwarfdump's operations prints; false for an operation this
// comparison does not cover (branches, calls, typed operations).
bool Expected(const std::string &llvm, std::string *out) {
    std::string text;
    for (const std::string &op : SplitOps(llvm)) {
        std::smatch m;
        std::string piece;
        const std::string name = op.substr(0, op.find_first_of(" ("));
        const std::string arg = op.size() > name.size() + 1 ? op.substr(name.size() + 1) : "";
        auto number = [&](const std::string &s) { return std::stoll(s, nullptr, 0); };
        if (name == "DW_OP_nop")
            continue;
        if (name == "DW_OP_entry_value" || name == "DW_OP_GNU_entry_value") {
            std::string inner;
            if (!Expected(op.substr(name.size() + 1, op.size() - name.size() - 2), &inner))
                return false;
            piece = "entry_value(" + inner + ")";
        } else if (name == "DW_OP_fbreg") {
            piece = "breg(R" + std::to_string(kFrameBase) + (number(arg) < 0 ? "-" : "+") +
                    Hex(static_cast<std::uint64_t>(std::llabs(number(arg)))) + ")";
        } else if (std::regex_match(name, m, std::regex("DW_OP_breg(\\d+|x)"))) {
            std::smatch off;
            if (!std::regex_search(arg, off, std::regex("([+-])(\\d+)$")))
                return false;
            const std::uint32_t reg = m[1] == "x" ? DWLOC_NO_REGISTER : Reg(std::stoul(m[1]));
            piece = "breg(R" + std::to_string(reg) + off[1].str() + Hex(std::stoull(off[2])) + ")";
        } else if (std::regex_match(name, m, std::regex("DW_OP_reg(\\d+)"))) {
            piece = "reg(R" + std::to_string(Reg(std::stoul(m[1]))) + ")";
        } else if (name == "DW_OP_regx") {
            // The tool names the registers it knows instead of giving their numbers; compilers
            // use regx for the numbers from 32 on.
            const bool numeric = !arg.empty() && std::isdigit(static_cast<unsigned char>(arg[0]));
            piece =
                "reg(R" +
                std::to_string(numeric ? Reg(static_cast<unsigned long>(number(arg))) : DWLOC_NO_REGISTER) +
                ")";
        } else if (std::regex_match(name, m, std::regex("DW_OP_lit(\\d+)"))) {
            piece = "constu(" + Hex(std::stoul(m[1])) + ")";
        } else if (std::regex_match(name, std::regex("DW_OP_const(1u|2u|4u|8u|u)"))) {
            piece = "constu(" + Hex(static_cast<std::uint64_t>(std::stoull(arg, nullptr, 0))) + ")";
        } else if (std::regex_match(name, std::regex("DW_OP_const(1s|2s|4s|8s|s)"))) {
            piece = "consts(" + SignedHex(number(arg)) + ")";
        } else if (name == "DW_OP_plus_uconst") {
            piece = "constu(" + Hex(static_cast<std::uint64_t>(std::stoull(arg, nullptr, 0))) + "), plus";
        } else if (name == "DW_OP_piece" || name == "DW_OP_deref_size" || name == "DW_OP_xderef_size" ||
                   name == "DW_OP_pick") {
            piece = name.substr(6) + "(" + std::to_string(number(arg)) + ")";
        } else if (name == "DW_OP_bit_piece") {
            std::istringstream in(arg);
            std::string size, offset;
            in >> size >> offset;
            piece = "bit_piece(" + std::to_string(number(size)) + "," + std::to_string(number(offset)) + ")";
        } else if (name == "DW_OP_implicit_value") {
            std::istringstream in(arg);
            std::string word;
            in >> word;
            piece = "implicit_value(";
            for (bool first = true; in >> word; first = false) {
                char byte[4];
                std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(number(word)));
                piece += (first ? "" : " ") + std::string(byte);
            }
            piece += ")";
        } else if (name == "DW_OP_addr") {
            piece = "addr(" + Hex(static_cast<std::uint64_t>(number(arg)), 8) + ")";
        } else if (name == "DW_OP_convert" || name == "DW_OP_reinterpret") {
            if (number(arg) != 0)
                return false;
            piece = name.substr(6) + "(?)";
        } else if (name == "DW_OP_call_frame_cfa" || name == "DW_OP_push_object_address" ||
                   name == "DW_OP_form_tls_address") {
            piece = name.substr(6) + "()";
        } else if (arg.empty() &&
                   std::regex_match(name, std::regex("DW_OP_(deref|dup|drop|over|swap|rot|xderef|abs|"
                                                     "and|div|minus|mod|mul|neg|not|or|plus|shl|"
                                                     "shr|shra|xor|eq|ge|gt|le|lt|ne|stack_value)"))) {
            piece = name.substr(6);
        } else {
            return false;
        }
        text += (text.empty() ? "" : ", ") + piece;
    }
    *out = text;
    return true;
}

class LocPrintOracleTest : public SymDbTest {
protected:
    void SetUp() override {
        SymDbTest::SetUp();
        DWARF_ExprUnit() = DwarfExprUnit{};
        DWARF_ExprUnit().frameBaseRegister = kFrameBase;
        DWARF_SetLocationTarget(&names_);
    }
    void TearDown() override {
        DWARF_SetLocationTarget(nullptr);
        SymDbTest::TearDown();
    }
    std::string Printed(const Bytes &raw) {
        std::vector<std::uint8_t> out(DWARF_EXPR_OUTPUT_LIMIT);
        std::size_t length = 0;
        if (!DWARF_TranslateExpression(raw.data(), raw.data() + raw.size(), ELF_SLOT_DEBUG_INFO, 0,
                                       out.data(), &length))
            return "(not converted)";
        char buffer[4096] = {};
        WIN_SetOutputToString(buffer, sizeof buffer);
        WIN_Sink().cursorColumn = 0;
        DWARF_EvaluateLocation(out.data(), DWLOC_MODE_PRINT, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr);
        return std::string(buffer, static_cast<std::size_t>(WIN_Sink().cursorColumn));
    }
    // llvm-dwarfdump's expression text of every DW_AT_location and DW_AT_frame_base given as an
    // expression, keyed by DIE offset and attribute.
    static std::map<std::string, std::string> LlvmExpressions(const std::string &file) {
        std::map<std::string, std::string> found;
        std::istringstream in(TST_RunTool("llvm-dwarfdump --debug-info '" + file + "'"));
        std::string line, die;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_search(line, m, std::regex("^0x([0-9a-f]+):\\s+DW_TAG")))
                die = std::to_string(std::stoul(m[1], nullptr, 16));
            else if (std::regex_search(line, m,
                                       std::regex("(DW_AT_location|DW_AT_frame_base)\\t\\((DW_OP_.*)\\)$")))
                found[die + " " + m[1].str()] = m[2];
        }
        return found;
    }

    NamedRegisters names_;
};

TEST_F(LocPrintOracleTest, CompilerExpressionsPrintAsLlvmDwarfdumpDecodesThem) {
    TST_CORPUS_OR_SKIP();
    int compared = 0;
    // readelf shows the bytes of expression blocks of DWARF 4 units.
    for (const TstCorpusProgram &program : TST_CorpusSelect(-1, -1, 4, -1)) {
        SCOPED_TRACE(program.name);
        DWARF_ExprUnit().bigEndian = program.bigEndian;
        const std::map<std::string, std::string> llvm = LlvmExpressions(program.path.string());
        std::istringstream in(TST_RunTool("readelf --debug-dump=info '" + program.path.string() + "'"));
        std::string line, die;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_search(line, m, std::regex("^\\s*<\\d+><([0-9a-f]+)>:")))
                die = std::to_string(std::stoul(m[1], nullptr, 16));
            if (!std::regex_search(
                    line, m,
                    std::regex("(DW_AT_location|DW_AT_frame_base)\\s*:\\s*\\d+ byte block: ([0-9a-f ]+)")))
                continue;
            Bytes raw;
            std::istringstream bytes(m[2]);
            for (std::string b; bytes >> b;)
                raw.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
            const auto it = llvm.find(die + " " + m[1].str());
            ASSERT_NE(it, llvm.end()) << line;
            std::string expected;
            if (!Expected(it->second, &expected))
                continue;
            EXPECT_EQ(Printed(raw), expected) << it->second;
            ++compared;
        }
    }
    RecordProperty("compared", compared);
    EXPECT_GT(compared, 20);
}

TEST_F(LocPrintOracleTest, AssembledExpressionsPrintAsLlvmDwarfdumpDecodesThem) {
    int status = 0;
    TST_RunTool("clang --version", &status);
    if (status != 0)
        GTEST_SKIP() << "clang is not installed";
    const std::vector<Bytes> expressions = {
        {0x91, 0x6c},
        {0x75, 0x10, 0x06},
        {0x30, 0x9f},
        {0x10, 0xac, 0x02, 0x11, 0x7e, 0x22, 0x9f},
        {0x55, 0x93, 0x04, 0x56, 0x93, 0x02},
        {0xa3, 0x01, 0x51, 0x9f},
        {0xa3, 0x02, 0x75, 0x08, 0x06, 0x9f},
        {0x9c, 0x23, 0x10},
        {0x08, 0x05, 0x09, 0xfb, 0x1c, 0x9f},
        {0x9e, 0x02, 0xab, 0xcd},
        {0x53, 0x9d, 0x08, 0x00},
        {0x94, 0x02, 0x95, 0x01},
        {0x15, 0x01},
        {0x96, 0x9f},
        {0x03, 0x78, 0x56, 0x34, 0x12},
        {0x90, 0x28},
        {0x92, 0x21, 0x7c},
        {0x0e, 1, 0, 0, 0, 1, 0, 0, 0},
        {0x0f, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
        {0x0a, 0x34, 0x12, 0x0b, 0xfe, 0xff, 0x0d, 0xff, 0xff, 0xff, 0xff, 0x22, 0x22},
        {0x12, 0x13, 0x14, 0x16, 0x17, 0x19, 0x1f, 0x20, 0x24, 0x25, 0x26, 0x27, 0x29,
         0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x1b, 0x1d, 0x1e, 0x21, 0x1a, 0x18, 0x97, 0x9b},
        {0xa8, 0x00},
        {0x4f, 0x8f, 0x7f, 0x6f},
    };
    // One DWARF 4 unit: a compile unit whose children are variables with these locations.
    Bytes body = {0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4, 1};
    for (const Bytes &e : expressions) {
        body.push_back(2);
        body.push_back(static_cast<std::uint8_t>(e.size()));
        body.insert(body.end(), e.begin(), e.end());
    }
    body.push_back(0);
    const std::uint32_t length = static_cast<std::uint32_t>(body.size()) - 4;
    for (int i = 0; i < 4; ++i)
        body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    std::string source = ".section .debug_abbrev,\"\",@progbits\n"
                         ".byte 1,0x11,1,0,0, 2,0x34,0,2,0x18,0,0, 0\n"
                         ".section .debug_info,\"\",@progbits\n";
    for (const std::uint8_t b : body)
        source += ".byte " + std::to_string(b) + "\n";
    const std::string assembly = WriteFile("locations.s", source);
    const std::string object = (TempDir() / "locations.o").string();
    TST_RunTool("clang -c --target=i386-unknown-linux-gnu '" + assembly + "' -o '" + object + "' 2>&1",
                &status);
    ASSERT_EQ(status, 0);

    std::vector<std::string> llvm;
    std::istringstream in(TST_RunTool("llvm-dwarfdump --debug-info '" + object + "'"));
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, std::regex("DW_AT_location\\t\\((.*)\\)$")))
            llvm.push_back(m[1]);
    ASSERT_EQ(llvm.size(), expressions.size());
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        std::string expected;
        ASSERT_TRUE(Expected(llvm[i], &expected)) << llvm[i];
        EXPECT_EQ(Printed(expressions[i]), expected) << llvm[i];
    }
}

TEST_F(LocPrintOracleTest, ValuesOfStaticAndFrameLocationsAgreeWithGdb) {
    TST_CORPUS_OR_SKIP();
    int status = 0;
    TST_RunTool("gdb --version", &status);
    if (status != 0)
        GTEST_SKIP() << "gdb is not installed";
    constexpr std::uint32_t kFrameBaseValue = 0x10000;
    RegisterBlock registers;
    EMU_RegisterBlockInit(registers);
    registers.values.valid = 1;
    registers.values.readStatus = 1;
    for (int r = 0; r < REG_WORD_COUNT; ++r)
        registers.status.regs[r] = 0xFFFFFFFFu;
    registers.values.regs[kFrameBase] = kFrameBaseValue;
    int compared = 0;
    for (const TstCorpusProgram &program : TST_CorpusSelect(-1, -1, 4, -1)) {
        SCOPED_TRACE(program.name);
        DWARF_ExprUnit().bigEndian = program.bigEndian;
        // Variables with their function ("" at file level) and the bytes of their location.
        struct Variable {
            std::string function, name;
            Bytes location;
        };
        std::vector<Variable> variables;
        std::istringstream in(TST_RunTool("readelf --debug-dump=info '" + program.path.string() + "'"));
        std::string line, function, tag;
        int level = 0;
        Variable current;
        std::smatch m;
        auto flush = [&] {
            if ((tag == "DW_TAG_variable" || tag == "DW_TAG_formal_parameter") && !current.name.empty() &&
                !current.location.empty())
                variables.push_back(current);
            current = Variable{};
        };
        while (std::getline(in, line)) {
            if (std::regex_search(line, m,
                                  std::regex("^\\s*<(\\d+)><[0-9a-f]+>: Abbrev Number: \\d+ \\((\\w+)\\)"))) {
                flush();
                level = std::stoi(m[1]);
                tag = m[2];
                if (level <= 1)
                    function.clear();
                current.function = level >= 2 ? function : "";
            } else if (std::regex_search(line, m,
                                         std::regex("DW_AT_name\\s*:.*?([A-Za-z_][A-Za-z_0-9]*)\\s*$"))) {
                current.name = m[1];
                if (tag == "DW_TAG_subprogram" && level == 1)
                    function = m[1];
            } else if (std::regex_search(
                           line, m, std::regex("DW_AT_location\\s*:\\s*\\d+ byte block: ([0-9a-f ]+)"))) {
                std::istringstream bytes(m[1]);
                for (std::string b; bytes >> b;)
                    current.location.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
            }
        }
        flush();

        std::string command = "gdb -batch";
        for (const Variable &v : variables)
            command += v.function.empty() ? " -ex 'info address " + v.name + "'"
                                          : " -ex 'info scope " + v.function + "'";
        // What gdb says of each variable: "static <address>" or "frame <offset>".
        std::map<std::string, std::string> gdb;
        std::istringstream said(TST_RunTool(command + " '" + program.path.string() + "' 2>&1"));
        std::string scope;
        while (std::getline(said, line)) {
            if (std::regex_search(line, m, std::regex("^Scope for (\\w+):")))
                scope = m[1];
            else if (std::regex_search(
                         line, m,
                         std::regex("^Symbol \"(\\w+)\" is static storage at address (0x[0-9a-f]+)")))
                gdb[" " + m[1].str()] = "static " + m[2].str();
            else if (std::regex_search(
                         line, m, std::regex("^Symbol (\\w+) is static storage at address (0x[0-9a-f]+)")))
                gdb[scope + " " + m[1].str()] = "static " + m[2].str();
            else if (std::regex_search(
                         line, m,
                         std::regex(
                             "^Symbol (\\w+) is a variable at frame base reg \\$\\w+ offset 0\\+(-?\\d+),")))
                gdb[scope + " " + m[1].str()] = "frame " + m[2].str();
        }
        // A name that two units or two overloads share names no single variable for gdb.
        std::map<std::string, int> uses;
        for (const Variable &v : variables)
            ++uses[v.function + " " + v.name];
        for (Variable &v : variables) {
            const auto it = gdb.find(v.function + " " + v.name);
            if (it == gdb.end() || uses[v.function + " " + v.name] > 1)
                continue;
            std::vector<std::uint8_t> out(DWARF_EXPR_OUTPUT_LIMIT);
            std::size_t length = 0;
            ASSERT_NE(DWARF_TranslateExpression(v.location.data(), v.location.data() + v.location.size(),
                                                ELF_SLOT_DEBUG_INFO, 0, out.data(), &length),
                      nullptr)
                << v.name;
            std::uint8_t value[4] = {};
            ASSERT_EQ(DWARF_EvaluateLocation(out.data(), DWLOC_MODE_VALUE, &registers, value, 0, 4, 0, 0,
                                             nullptr, nullptr, nullptr),
                      1)
                << v.name;
            const std::uint32_t got =
                value[0] | value[1] << 8 | value[2] << 16 | std::uint32_t(value[3]) << 24;
            const std::string &expected = it->second;
            if (expected.rfind("static ", 0) == 0)
                EXPECT_EQ(got, std::stoul(expected.substr(7), nullptr, 16)) << v.function << " " << v.name;
            else
                EXPECT_EQ(static_cast<std::int32_t>(got - kFrameBaseValue), std::stoi(expected.substr(6)))
                    << v.function << " " << v.name;
            ++compared;
        }
    }
    RecordProperty("compared", compared);
    EXPECT_GT(compared, 10);
}

} // namespace
