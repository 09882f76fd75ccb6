// The sYmbol.* functions over the programs of the test corpus, loaded with Data.LOAD.Elf: the
// ranges of every function and object nm lists, the sections readelf lists, and the messages the
// functions raise, all as a script line sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emu/target/registeraccess.h"
#include "emu/transport.h"
#include "sym/db/symresolve.h"
#include "sym/db/tables.h"
#include "testing/corpus.h"
#include "testing/fixture.h"

namespace {

class SymFuncsCorpusTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        Start();
    }
    static void Start() {
        EMU_InstallRegisterAccess();
        EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
        ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosII").error, "");
        ASSERT_EQ(QVX_RunCommand("SYStem.Up").error, "");
    }
    static void Load(const TstCorpusProgram &program) {
        QVX_TestResetAll();
        Start();
        ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + program.path.string() + " /NoCODE").error, "");
        ASSERT_EQ(SYM_ProgramCount(), 1);
    }
};

// What PRINT shows for the expression; the error identifier instead when it raised one.
std::string Print(const std::string &expression) {
    const QvxCommandResult r = QVX_RunCommand("PRINT " + expression);
    if (!r.error.empty())
        return "error " + r.error;
    return r.lines.empty() ? std::string("<no line>") : r.lines.back();
}

std::string Address(std::uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "C:0x%08X", value);
    return text;
}
std::string Hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}
bool EndsWith(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct NmSymbol {
    std::string name;
    char type;
    std::uint32_t address;
    std::uint32_t size;
};

// nm's sized functions and objects whose names occur once (statics of two units share theirs).
std::vector<NmSymbol> SizedSymbols(const TstCorpusProgram &program) {
    std::istringstream nm(TST_RunTool("nm -n -S --defined-only " + program.path.string()));
    std::vector<NmSymbol> all;
    std::map<std::string, int> seen;
    for (std::string line; std::getline(nm, line);) {
        std::istringstream fields(line);
        std::string value, size, type, name;
        if (!(fields >> value >> size >> type >> name))
            continue;
        ++seen[name];
        if (std::string("TtDdBbRr").find(type[0]) == std::string::npos || name[0] == '.' || name[0] == '_')
            continue;
        all.push_back({name, type[0], static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)),
                       static_cast<std::uint32_t>(std::stoul(size, nullptr, 16))});
    }
    std::vector<NmSymbol> unique;
    for (const NmSymbol &s : all)
        if (seen[s.name] == 1 && s.size > 0)
            unique.push_back(s);
    return unique;
}

TEST_F(SymFuncsCorpusTest, RangesAndNamesAgreeWithNm) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        Load(program);
        const bool functionRecords = SYM_FunctionTable().count > 0;
        int checked = 0;
        for (const NmSymbol &s : SizedSymbols(program)) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(Print("sYmbol.EXIST(" + s.name + ")"), "TRUE ");
            EXPECT_EQ(Print("sYmbol.BEGIN(" + s.name + ")"), Address(s.address));
            EXPECT_EQ(Print("sYmbol.END(" + s.name + ")"), Address(s.address + s.size - 1));
            EXPECT_EQ(Print("sYmbol.SIZEOF(" + s.name + ")"), Hex(s.size));
            EXPECT_EQ(Print("sYmbol.RANGE(" + s.name + ")"),
                      Address(s.address) + "--" + Address(s.address + s.size - 1).substr(2));
            for (std::uint32_t at : {s.address, s.address + s.size / 2, s.address + s.size - 1}) {
                EXPECT_TRUE(EndsWith(Print("sYmbol.NAME(" + Address(at) + ")"), "\\" + s.name))
                    << Address(at);
                // Function records come from the debug information; without them nothing covers.
                if (functionRecords && (s.type == 'T' || s.type == 't'))
                    EXPECT_TRUE(EndsWith(Print("sYmbol.FUNCTION(" + Address(at) + ")"), "\\" + s.name))
                        << Address(at);
            }
            ++checked;
        }
        EXPECT_GE(checked, 3);
    }
}

TEST_F(SymFuncsCorpusTest, SectionListAgreesWithReadelf) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        Load(program);
        std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> readelf;
        std::istringstream out(TST_RunTool("readelf -SW " + program.path.string()));
        for (std::string line; std::getline(out, line);) {
            const std::size_t close = line.find(']');
            if (line.find('[') == std::string::npos || close == std::string::npos)
                continue;
            std::istringstream fields(line.substr(close + 1));
            std::string name, type, address, offset, size;
            if ((fields >> name >> type >> address >> offset >> size) && type != "Type")
                readelf[name] = {static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                                 static_cast<std::uint32_t>(std::stoul(size, nullptr, 16))};
        }
        const int count = std::stoi(Print("sYmbol.List.SECtion.COUNT()"));
        ASSERT_GE(count, 2);
        const std::string prefix = "\\\\" + std::string(SYM_ProgramAt(0)->programName) + "\\";
        for (int i = 1; i <= count; ++i) {
            const std::string index = std::to_string(i) + ".";
            const std::string path = Print("sYmbol.List.SECtion.PATH(" + index + ")");
            ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
            const std::string name = path.substr(prefix.size());
            ASSERT_TRUE(readelf.count(name)) << name;
            const auto [address, size] = readelf[name];
            EXPECT_EQ(Print("sYmbol.List.SECtion.BEGIN(" + index + ")"), Address(address)) << name;
            EXPECT_EQ(Print("sYmbol.List.SECtion.SIZE(" + index + ")"), Hex(size)) << name;
            // The path leads back to the same section.
            EXPECT_EQ(Print("sYmbol.SECEXIST(" + path + ")"), "TRUE ") << name;
            EXPECT_EQ(Print("sYmbol.SECADDRESS(" + path + ")"), Address(address)) << name;
            if (size > 0)
                EXPECT_EQ(Print("sYmbol.SECNAME(" + Address(address + size - 1) + ")"), path) << name;
        }
        EXPECT_EQ(Print("sYmbol.List.SECtion.SIZE(" + std::to_string(count + 1) + ".)"),
                  "error ##cbf_valtoolarge");
    }
}

TEST_F(SymFuncsCorpusTest, MessagesAndQuietAnswers) {
    TST_CORPUS_OR_SKIP();
    const std::vector<TstCorpusProgram> programs = TST_CorpusSelect(0, 0, 4, 0);
    ASSERT_FALSE(programs.empty());
    Load(programs[0]);
    const struct {
        const char *expression;
        const char *shown;
    } cases[] = {
        {"sYmbol.EXIST(no_such_symbol)", "FALSE"},
        {"sYmbol.TYPE(no_such_symbol)", "0x0"},
        // main is the debug information's function (its label stands for the same symbol).
        {"sYmbol.TYPE(main)", "0x2"},
        {"sYmbol.NAME.AT(no_such_symbol,C:0x0)", ""},
        {"sYmbol.SECEXIST(\\\\nowhere\\.text)", "FALSE"},
        {"sYmbol.BEGIN(no_such_symbol)", "error ##sym_notfnd"},
        {"sYmbol.SIZEOF(no_such_symbol)", "error ##sym_notfnd"},
        {"sYmbol.ISFUNCTION(no_such_symbol)", "error ##sym_notfnd"},
        {"sYmbol.List.MAP.BEGIN(0.)", "error !!index out of range"},
        {"sYmbol.List.MAP.RANGE(100.)", "error !!index out of range"}, // past the segments
        {"sYmbol.List.MAP.SIZE(0.)", "error ##cbf_valtoosmall"},
        {"sYmbol.List.SECtion.BEGIN(0.)", "error ##cbf_valtoosmall"},
        {"sYmbol.List.Program.SIZE(2.)", "error ##cbf_valtoolarge"},
        {"sYmbol.List.Program.COUNT()", "1"},
        {"sYmbol.SOURCEFILE(C:0x10)", ""},
        {"sYmbol.SOURCELINE(C:0x10)", "0"},
        {"sYmbol.List.SOURCE(0,5,0)", "error ##FCT_PARAMVALUETOOHUGE"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Print(c.expression), c.shown) << c.expression;
}

// Source files and lines of function starts agree with addr2line; the file iteration hands out every
// file once, then an empty text, then starts again.
TEST_F(SymFuncsCorpusTest, SourceFilesAgreeWithAddr2line) {
    TST_CORPUS_OR_SKIP();
    const std::vector<TstCorpusProgram> programs = TST_CorpusSelect(0, -1, -1, 0);
    ASSERT_FALSE(programs.empty());
    for (const TstCorpusProgram &program : programs) {
        SCOPED_TRACE(program.name);
        Load(program);
        int checked = 0;
        for (const NmSymbol &s : SizedSymbols(program)) {
            if (s.type != 'T' && s.type != 't')
                continue;
            char address[16];
            std::snprintf(address, sizeof address, "0x%x", s.address);
            std::string where = TST_RunTool("addr2line -e " + program.path.string() + " " + address);
            where = where.substr(0, where.find('\n'));
            const std::size_t colon = where.rfind(':');
            ASSERT_NE(colon, std::string::npos) << where;
            EXPECT_EQ(Print("sYmbol.SOURCEFILE(" + Address(s.address) + ")"), where.substr(0, colon))
                << s.name;
            EXPECT_EQ(Print("sYmbol.SOURCELINE(" + Address(s.address) + ")"), where.substr(colon + 1))
                << s.name;
            ++checked;
        }
        EXPECT_GE(checked, 2);
        for (int round = 0; round < 2; ++round) {
            std::vector<std::string> files;
            for (std::string file = Print("sYmbol.List.SOURCE(0,0,0)"); !file.empty() && files.size() < 100;
                 file = Print("sYmbol.List.SOURCE(0,0,0)"))
                files.push_back(file);
            ASSERT_GE(files.size(), 2u);
            int sources = 0;
            for (const std::string &file : files)
                sources += EndsWith(file, "/main.c") || EndsWith(file, "/util.c");
            EXPECT_EQ(sources, 2);
            for (std::size_t i = 1; i < files.size(); ++i)
                EXPECT_NE(files[i], files[i - 1]);
        }
    }
}

} // namespace
