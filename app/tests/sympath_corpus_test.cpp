// Symbol and section paths over the programs of the test corpus, loaded with Data.LOAD.Elf: every
// global function and object nm lists resolves by its program-level path and as an expression
// operand to nm's address, and every allocated section readelf lists resolves by its section path.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "emu/target/registeraccess.h"
#include "emu/transport.h"
#include "sym/db/sympath.h"
#include "sym/db/symresolve.h"
#include "testing/corpus.h"
#include "testing/fixture.h"

namespace {

class SymPathCorpusTest : public QvxTest {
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
};

TEST_F(SymPathCorpusTest, GlobalNamesAndSectionsResolveToTheToolsAddresses) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + program.path.string() + " /NoCODE").error, "");
        ASSERT_EQ(SYM_ProgramCount(), 1);
        const std::string prog = SYM_ProgramAt(0)->programName;
        // Names nm lists more than once (statics of two units) are ambiguous at program level.
        std::istringstream nm(TST_RunTool("nm --defined-only " + program.path.string()));
        std::multiset<std::string> seen;
        std::vector<std::pair<std::string, std::uint32_t>> globals;
        for (std::string line; std::getline(nm, line);) {
            std::istringstream fields(line);
            std::string value, type, name;
            if (!(fields >> value >> type >> name))
                continue;
            seen.insert(name);
            if (std::string("TDB").find(type[0]) != std::string::npos && name[0] != '.' && name[0] != '_')
                globals.emplace_back(name, static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)));
        }
        int checked = 0;
        for (const auto &[name, address] : globals) {
            if (seen.count(name) != 1)
                continue;
            SymbolRecord *s = SYM_ResolveSymbolPath(("\\\\" + prog + "\\\\" + name).c_str(), nullptr, 1, 0, 0,
                                                    0, nullptr, nullptr);
            ASSERT_NE(s, nullptr) << name << " " << SYM_LastPathError().id;
            EXPECT_EQ(s->start, address) << name;
            ParAddressElement out{};
            ASSERT_EQ(SYM_EvalSymbolOperand(name.c_str(), &out), 1) << name << " " << SYM_LastPathError().id;
            EXPECT_EQ(out.address, address) << name;
            ++checked;
        }
        EXPECT_GE(checked, 3);
        // Sections: "[nr] name type address offset size ..." of the allocated ones.
        std::istringstream readelf(TST_RunTool("readelf -SW " + program.path.string()));
        int sections = 0;
        for (std::string line; std::getline(readelf, line);) {
            const std::size_t close = line.find(']');
            if (line.find('[') == std::string::npos || close == std::string::npos)
                continue;
            std::istringstream fields(line.substr(close + 1));
            std::string name, type, address, offset, size, es, flags;
            if (!(fields >> name >> type >> address >> offset >> size >> es >> flags) ||
                flags.find('A') == std::string::npos || type == "NULL")
                continue;
            SymSectionRecord *section =
                SYM_ResolveSectionPathSimple(("`\\\\" + prog + "\\" + name + "`").c_str());
            ASSERT_NE(section, nullptr) << name << " " << SYM_LastPathError().id;
            EXPECT_EQ(section->head.start, std::stoul(address, nullptr, 16)) << name;
            ++sections;
        }
        EXPECT_GE(sections, 2);
        // The next program alone in a fresh database.
        QVX_TestResetAll();
        Start();
    }
}

} // namespace
