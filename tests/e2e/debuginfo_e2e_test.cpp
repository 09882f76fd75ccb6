// What a user sees of the debug information after Data.LOAD.Elf of the compiler-made corpus programs:
// the source file and line of every line-table row and of addresses inside rows (against addr2line),
// and the ranges, sizes, kinds and storage of global variables and file statics (against gdb's
// answers for the same file), each asked through sYmbol.* functions in a script of the real program.
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "qvx_runner.h"
#include "testing/corpus.h"

namespace {
using namespace qvx_e2e;

std::string Hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}
std::string Address(std::uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "C:0x%08X", value);
    return text;
}
std::string Quoted(const std::string &text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

const TstCorpusProgram *Find(const std::string &name) {
    for (const TstCorpusProgram &program : TST_Corpus())
        if (program.name == name)
            return &program;
    return nullptr;
}

class DebugInfoE2e : public QvxDirTest {
protected:
    // The answers of PRINT for each expression after loading the program, in order; an expression
    // whose PRINT raised an error answers "<error>" (its message is in the run's output).
    std::vector<std::string> Ask(const TstCorpusProgram &program,
                                 const std::vector<std::string> &expressions) {
        std::string script = "SYStem.CPU NiosII\nSYStem.Up\nData.LOAD.Elf \"" + program.path.string() +
                             "\" /NoCODE\nON ERROR CONTinue\n";
        for (std::size_t i = 0; i < expressions.size(); ++i)
            script += "PRINT \"@" + std::to_string(i) + "@ \" " + expressions[i] + "\n";
        Write("config.qvx", "HBX=SIMulator\n");
        Write("s.kph", script + "QUIT 0\n");
        last_ = Start({{"-s", "s.kph"}, {{"QVXSCREENOFF", "1"}}, Stdin::Null, {}});
        EXPECT_EQ(last_.exitCode, 0) << Describe(last_);
        std::vector<std::string> answers(expressions.size(), "<error>");
        std::istringstream out(last_.out);
        for (std::string line; std::getline(out, line);) {
            std::size_t close;
            if (line.size() < 3 || line[0] != '@' || (close = line.find("@ ", 1)) == std::string::npos)
                continue;
            const std::size_t index = std::stoul(line.substr(1, close - 1));
            if (index < answers.size())
                answers[index] = line.substr(close + 2);
        }
        return answers;
    }
    RunResult last_;
};

struct Row {
    std::uint32_t address;
    std::string file; // as addr2line names it
    std::string line; // "0" where addr2line has no line
};

// Every row address of the line table and the middle of every row longer than one byte.
std::vector<std::uint32_t> RowAddresses(const TstCorpusProgram &program) {
    std::set<std::uint32_t> starts, bounds;
    std::istringstream rows(TST_RunTool("objdump --dwarf=decodedline " + Quoted(program.path.string())));
    static const std::regex row(R"(\s(\d+|-)\s+0x([0-9a-f]+)(\s|$))");
    for (std::string line; std::getline(rows, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row))
            continue;
        const auto address = static_cast<std::uint32_t>(std::stoul(m[2].str(), nullptr, 16));
        bounds.insert(address);
        if (m[1].str() != "-")
            starts.insert(address);
    }
    std::vector<std::uint32_t> addresses(starts.begin(), starts.end());
    for (auto at = bounds.begin(); at != bounds.end() && std::next(at) != bounds.end(); ++at)
        if (starts.count(*at) && *std::next(at) - *at > 1)
            addresses.push_back(*at + (*std::next(at) - *at) / 2);
    return addresses;
}

// What addr2line says of each address.
std::vector<Row> RowsByAddr2line(const TstCorpusProgram &program) {
    const std::vector<std::uint32_t> addresses = RowAddresses(program);
    std::string command = "addr2line -e " + Quoted(program.path.string());
    for (std::uint32_t address : addresses)
        command += " " + Hex(address);
    std::istringstream answers(TST_RunTool(command));
    std::vector<Row> out;
    for (std::uint32_t address : addresses) {
        std::string where;
        std::getline(answers, where);
        where = where.substr(0, where.find(" (discriminator"));
        const std::size_t colon = where.rfind(':');
        Row r{address, where.substr(0, colon), colon == std::string::npos ? "0" : where.substr(colon + 1)};
        if (r.line == "?")
            r.line = "0";
        out.push_back(r);
    }
    return out;
}

bool EndsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Source file and line of every row start and of addresses inside rows, in unoptimised and optimised
// C and C++ code of both DWARF versions.
TEST_F(DebugInfoE2e, SourceFileAndLineAgreeWithAddr2line) {
    TST_CORPUS_OR_SKIP();
    for (const char *name : {"c-le-dwarf4-O0", "c-le-dwarf5-O2", "cpp-le-dwarf5-O0", "cpp-le-dwarf4-O2"}) {
        SCOPED_TRACE(name);
        const TstCorpusProgram *program = Find(name);
        ASSERT_NE(program, nullptr);
        const std::vector<Row> rows = RowsByAddr2line(*program);
        ASSERT_GE(rows.size(), 20u);
        std::vector<std::string> asked;
        for (const Row &r : rows) {
            asked.push_back("sYmbol.SOURCELINE(" + Address(r.address) + ")");
            asked.push_back("sYmbol.SOURCEFILE(" + Address(r.address) + ")");
        }
        const std::vector<std::string> answers = Ask(*program, asked);
        int lineRows = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row &r = rows[i];
            SCOPED_TRACE(Address(r.address));
            // A row of line 0 is code the compiler gives no line; addr2line then names no line.
            if (r.line == "0")
                continue;
            ++lineRows;
            EXPECT_EQ(answers[2 * i], r.line);
            EXPECT_EQ(answers[2 * i + 1], r.file);
        }
        EXPECT_GE(lineRows, 20);
    }
}

// The function that covers each row address (and the middle of each row) is the one of nm's sized
// function symbols that covers it, or none in the padding between functions. C++ functions may show
// their linkage name or the demangled one.
TEST_F(DebugInfoE2e, FunctionsCoverTheirRows) {
    TST_CORPUS_OR_SKIP();
    for (const char *name : {"c-le-dwarf4-O0", "c-be-dwarf5-O2", "cpp-le-dwarf5-O0"}) {
        SCOPED_TRACE(name);
        const TstCorpusProgram *program = Find(name);
        ASSERT_NE(program, nullptr);
        struct Function {
            std::uint32_t start, size;
            std::string mangled, demangled;
        };
        std::vector<Function> functions;
        std::istringstream nm(TST_RunTool("nm -n -S --defined-only " + Quoted(program->path.string())));
        std::istringstream nmDemangled(
            TST_RunTool("nm -n -S -C --defined-only " + Quoted(program->path.string())));
        for (std::string line, plain; std::getline(nm, line) && std::getline(nmDemangled, plain);) {
            std::istringstream fields(line);
            std::string value, size, type, symbol;
            if (!(fields >> value >> size >> type >> symbol) ||
                std::string("TtWw").find(type[0]) == std::string::npos)
                continue;
            std::string demangled = plain.substr(plain.find(type, value.size() + size.size()) + 2);
            demangled = demangled.substr(0, demangled.find('('));
            functions.push_back({static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)),
                                 static_cast<std::uint32_t>(std::stoul(size, nullptr, 16)), symbol,
                                 demangled});
        }
        ASSERT_GE(functions.size(), 3u);
        const std::vector<std::uint32_t> addresses = RowAddresses(*program);
        std::vector<std::string> asked;
        for (std::uint32_t address : addresses)
            asked.push_back("sYmbol.FUNCTION(" + Address(address) + ")");
        const std::vector<std::string> answers = Ask(*program, asked);
        int covered = 0;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            SCOPED_TRACE(Address(addresses[i]));
            const Function *f = nullptr;
            for (const Function &candidate : functions)
                if (addresses[i] >= candidate.start && addresses[i] - candidate.start < candidate.size)
                    f = &candidate;
            if (!f) {
                EXPECT_EQ(answers[i], "");
                continue;
            }
            ++covered;
            EXPECT_TRUE(EndsWith(answers[i], "\\" + f->mangled) || EndsWith(answers[i], "\\" + f->demangled))
                << answers[i] << " for " << f->mangled;
        }
        EXPECT_GE(covered, 20);
    }
}

struct Variable {
    const char *program;
    const char *name; // as the script and gdb name it
};

// Ranges, sizes, kinds and storage of globals and template instances, in both byte orders and both
// optimisation levels.
TEST_F(DebugInfoE2e, GlobalsAgreeWithGdb) {
    TST_CORPUS_OR_SKIP();
    const Variable variables[] = {
        {"c-le-dwarf4-O0", "table"},         {"c-le-dwarf4-O0", "origin"},
        {"c-le-dwarf4-O0", "matrix"},        {"c-le-dwarf4-O0", "last_word"},
        {"c-le-dwarf4-O0", "current_state"}, {"c-le-dwarf4-O0", "operation"},
        {"c-be-dwarf5-O2", "matrix"},        {"c-be-dwarf5-O2", "origin"},
        {"cpp-le-dwarf5-O0", "g_ints"},      {"cpp-le-dwarf5-O0", "g_doubles"},
        {"cpp-le-dwarf5-O0", "g_color"},     {"cpp-be-dwarf4-O2", "g_doubles"},
    };
    int gdbStatus = 0;
    TST_RunTool("gdb --version", &gdbStatus);
    if (gdbStatus != 0)
        GTEST_SKIP() << "gdb is not installed: no reference for the variables";
    std::map<std::string, std::vector<const Variable *>> byProgram;
    for (const Variable &v : variables)
        byProgram[v.program].push_back(&v);
    for (const auto &[name, list] : byProgram) {
        SCOPED_TRACE(name);
        const TstCorpusProgram *program = Find(name);
        ASSERT_NE(program, nullptr);
        std::string command = "gdb -nx -batch";
        for (const Variable *v : list)
            command += " -ex " + Quoted(std::string("print sizeof(") + v->name + ")") + " -ex " +
                       Quoted(std::string("print &") + v->name) + " -ex " +
                       Quoted(std::string("info address ") + v->name);
        std::istringstream gdb(TST_RunTool(command + " " + Quoted(program->path.string()) + " 2>&1"));
        std::vector<std::string> asked;
        struct Expected {
            std::uint32_t size, address;
            bool staticStorage;
        };
        std::vector<Expected> expected;
        static const std::regex value(R"(^\$\d+ = (\d+)$)"), pointer(R"(^\$\d+ = \(.*\) 0x([0-9a-f]+))");
        for (const Variable *v : list) {
            std::string size, address, info;
            std::getline(gdb, size);
            std::getline(gdb, address);
            std::getline(gdb, info);
            std::smatch s, a;
            ASSERT_TRUE(std::regex_search(size, s, value)) << v->name << ": " << size;
            ASSERT_TRUE(std::regex_search(address, a, pointer)) << v->name << ": " << address;
            expected.push_back({static_cast<std::uint32_t>(std::stoul(s[1].str())),
                                static_cast<std::uint32_t>(std::stoul(a[1].str(), nullptr, 16)),
                                info.find("static storage") != std::string::npos});
            for (const char *function : {"RANGE", "SIZEOF", "TYPE", "ISSTATIC", "ISSTACK", "ISREGISTER"})
                asked.push_back(std::string("sYmbol.") + function + "(" + v->name + ")");
        }
        const std::vector<std::string> answers = Ask(*program, asked);
        for (std::size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(list[i]->name);
            const Expected &e = expected[i];
            const std::string *a = &answers[6 * i];
            EXPECT_EQ(a[0], Address(e.address) + "--" + Address(e.address + e.size - 1).substr(2));
            EXPECT_EQ(a[1], Hex(e.size));
            EXPECT_EQ(a[2], "0x3");
            EXPECT_EQ(a[3], e.staticStorage ? "TRUE " : "FALSE");
            EXPECT_EQ(a[4], "FALSE");
            EXPECT_EQ(a[5], "FALSE");
        }
    }
}

// The locals and parameters gdb's "info scope" lists for a function, named by module, function and
// name: each is a variable, on the stack where gdb places it at an offset from the frame base, in a
// register where gdb names one.
TEST_F(DebugInfoE2e, LocalsAgreeWithGdbInfoScope) {
    TST_CORPUS_OR_SKIP();
    struct Scope {
        const char *program, *module, *function;
    };
    const Scope scopes[] = {
        {"c-le-dwarf4-O0", "main", "compute"},  {"c-le-dwarf4-O0", "main", "main"},
        {"c-le-dwarf4-O0", "util", "util_sum"}, {"c-be-dwarf5-O0", "main", "compute"},
        {"c-be-dwarf5-O0", "util", "util_sum"}, {"c-le-dwarf5-O2", "util", "util_sum"},
    };
    int gdbStatus = 0;
    TST_RunTool("gdb --version", &gdbStatus);
    if (gdbStatus != 0)
        GTEST_SKIP() << "gdb is not installed: no reference for the locals";
    static const std::regex stack(R"(^Symbol (\w+) is a variable at frame base reg \$\w+ offset)"),
        reg(R"(^Symbol (\w+) is a variable in \$\w+)");
    int checked = 0;
    for (const Scope &scope : scopes) {
        SCOPED_TRACE(std::string(scope.program) + " " + scope.function);
        const TstCorpusProgram *program = Find(scope.program);
        ASSERT_NE(program, nullptr);
        std::istringstream gdb(TST_RunTool("gdb -nx -batch -ex " +
                                           Quoted(std::string("info scope ") + scope.function) + " " +
                                           Quoted(program->path.string()) + " 2>&1"));
        std::vector<std::pair<std::string, bool>> locals; // name, on the stack (else in a register)
        for (std::string line; std::getline(gdb, line);) {
            std::smatch m;
            if (std::regex_search(line, m, stack))
                locals.emplace_back(m[1].str(), true);
            else if (std::regex_search(line, m, reg))
                locals.emplace_back(m[1].str(), false);
        }
        if (locals.empty())
            continue; // everything optimised out or in location lists
        std::vector<std::string> asked;
        for (const auto &local : locals) {
            const std::string path =
                std::string("\\") + scope.module + "\\" + scope.function + "\\" + local.first;
            for (const char *function : {"TYPE", "ISSTACK", "ISREGISTER", "ISSTATIC"})
                asked.push_back(std::string("sYmbol.") + function + "(" + path + ")");
        }
        const std::vector<std::string> answers = Ask(*program, asked);
        for (std::size_t i = 0; i < locals.size(); ++i) {
            SCOPED_TRACE(locals[i].first);
            EXPECT_EQ(answers[4 * i], "0x3");
            EXPECT_EQ(answers[4 * i + 1], locals[i].second ? "TRUE " : "FALSE");
            EXPECT_EQ(answers[4 * i + 2], locals[i].second ? "FALSE" : "TRUE ");
            EXPECT_EQ(answers[4 * i + 3], "FALSE");
            ++checked;
        }
    }
    EXPECT_GE(checked, 8);
}

// The one unit of the C++ program is a module like each unit of the C program: its globals, functions
// and the locals of its functions answer to paths that start with the module's short name.
TEST_F(DebugInfoE2e, ModulePathsOfTheCppUnit) {
    TST_CORPUS_OR_SKIP();
    const TstCorpusProgram *program = Find("cpp-le-dwarf5-O0");
    ASSERT_NE(program, nullptr);
    const std::vector<std::string> answers =
        Ask(*program, {"sYmbol.TYPE(\\shapes\\g_ints)", "sYmbol.TYPE(\\shapes\\main)",
                       "sYmbol.TYPE(\\shapes\\main\\r)", "sYmbol.ISSTACK(\\shapes\\main\\r)"});
    EXPECT_EQ(answers[0], "0x3");
    EXPECT_EQ(answers[1], "0x2");
    EXPECT_EQ(answers[2], "0x3");
    EXPECT_EQ(answers[3], "TRUE ");
}

// A class's static data member is defined outside the class, its entry pointing at the declaration
// inside it: whatever name the symbol shows at its address, that name leads to a variable of gdb's
// size at gdb's address.
TEST_F(DebugInfoE2e, ClassStaticMemberAgreesWithGdb) {
    TST_CORPUS_OR_SKIP();
    int gdbStatus = 0;
    TST_RunTool("gdb --version", &gdbStatus);
    if (gdbStatus != 0)
        GTEST_SKIP() << "gdb is not installed: no reference for the member";
    for (const char *name : {"cpp-le-dwarf5-O0", "cpp-be-dwarf4-O2", "cpp-le-dwarf4-O0"}) {
        SCOPED_TRACE(name);
        const TstCorpusProgram *program = Find(name);
        ASSERT_NE(program, nullptr);
        std::istringstream gdb(
            TST_RunTool("gdb -nx -batch -ex 'print sizeof(geo::Rect::instances)' -ex 'print "
                        "&geo::Rect::instances' " +
                        Quoted(program->path.string()) + " 2>&1"));
        static const std::regex value(R"(^\$\d+ = (\d+)$)"), pointer(R"(^\$\d+ = \(.*\) 0x([0-9a-f]+))");
        std::string sizeLine, addressLine;
        std::getline(gdb, sizeLine);
        std::getline(gdb, addressLine);
        std::smatch s, a;
        ASSERT_TRUE(std::regex_search(sizeLine, s, value)) << sizeLine;
        ASSERT_TRUE(std::regex_search(addressLine, a, pointer)) << addressLine;
        const auto size = static_cast<std::uint32_t>(std::stoul(s[1].str()));
        const auto address = static_cast<std::uint32_t>(std::stoul(a[1].str(), nullptr, 16));
        const std::string path = Ask(*program, {"sYmbol.NAME(" + Address(address) + ")"})[0];
        const std::string member = path.substr(path.rfind('\\') + 1);
        ASSERT_FALSE(member.empty()) << path;
        const std::vector<std::string> answers =
            Ask(*program, {"sYmbol.RANGE(" + member + ")", "sYmbol.SIZEOF(" + member + ")",
                           "sYmbol.TYPE(" + member + ")", "sYmbol.ISSTATIC(" + member + ")"});
        EXPECT_EQ(answers[0], Address(address) + "--" + Address(address + size - 1).substr(2)) << member;
        EXPECT_EQ(answers[1], Hex(size)) << member;
        EXPECT_EQ(answers[2], "0x3") << member;
        EXPECT_EQ(answers[3], "TRUE ") << member;
    }
}

// The statics of one name in the two units of the C program, each named by its unit's module: the
// variable's range and size as gdb gives them for 'unit.c'::name, the function's start as gdb gives
// it and its size as nm does; all of them at fixed addresses (static, neither stack nor register).
TEST_F(DebugInfoE2e, FileStaticsOfEachUnit) {
    TST_CORPUS_OR_SKIP();
    struct Static {
        const char *path, *gdbName;
        bool function;
    };
    const Static statics[] = {
        {"\\main\\counter", "'main.c'::counter", false},
        {"\\util\\counter", "'util.c'::counter", false},
        {"\\main\\helper", "'main.c'::helper", true},
        {"\\util\\helper", "'util.c'::helper", true},
    };
    int gdbStatus = 0;
    TST_RunTool("gdb --version", &gdbStatus);
    if (gdbStatus != 0)
        GTEST_SKIP() << "gdb is not installed: no reference for the statics";
    for (const char *name : {"c-le-dwarf4-O0", "c-be-dwarf4-O0"}) {
        SCOPED_TRACE(name);
        const TstCorpusProgram *program = Find(name);
        ASSERT_NE(program, nullptr);
        std::map<std::uint32_t, std::uint32_t> nmSizes;
        std::istringstream nm(TST_RunTool("nm -S --defined-only " + Quoted(program->path.string())));
        for (std::string line; std::getline(nm, line);) {
            std::istringstream fields(line);
            std::string value, size;
            if (fields >> value >> size && size.size() == 8)
                nmSizes[std::stoul(value, nullptr, 16)] = std::stoul(size, nullptr, 16);
        }
        std::string command = "gdb -nx -batch";
        for (const Static &s : statics)
            command += " -ex " + Quoted(std::string("print &") + s.gdbName);
        std::istringstream gdb(TST_RunTool(command + " " + Quoted(program->path.string()) + " 2>&1"));
        static const std::regex pointer(R"(^\$\d+ = \(.*\) 0x([0-9a-f]+))");
        std::vector<std::string> asked;
        std::vector<std::uint32_t> starts;
        for (const Static &s : statics) {
            std::string address;
            std::getline(gdb, address);
            std::smatch a;
            ASSERT_TRUE(std::regex_search(address, a, pointer)) << s.gdbName << ": " << address;
            starts.push_back(static_cast<std::uint32_t>(std::stoul(a[1].str(), nullptr, 16)));
            ASSERT_TRUE(nmSizes.count(starts.back())) << s.gdbName;
            for (const char *function : {"RANGE", "TYPE", "ISSTATIC", "ISSTACK", "ISREGISTER"})
                asked.push_back(std::string("sYmbol.") + function + "(" + s.path + ")");
        }
        ASSERT_NE(starts[0], starts[1]);
        ASSERT_NE(starts[2], starts[3]);
        const std::vector<std::string> answers = Ask(*program, asked);
        for (std::size_t i = 0; i < std::size(statics); ++i) {
            SCOPED_TRACE(statics[i].path);
            const std::string *a = &answers[5 * i];
            const std::uint32_t end = starts[i] + nmSizes[starts[i]] - 1;
            EXPECT_EQ(a[0], Address(starts[i]) + "--" + Address(end).substr(2));
            EXPECT_EQ(a[1], statics[i].function ? "0x2" : "0x3");
            EXPECT_EQ(a[2], "TRUE ");
            EXPECT_EQ(a[3], "FALSE");
            EXPECT_EQ(a[4], "FALSE");
        }
    }
}

} // namespace
