// Data.LOAD.Elf on the built-in simulator: the segments land in target memory, the entry address
// becomes the PC and the symbols are found in the program-wide tables after the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backends/simul/simcores.h"
#include "cpu/iss.h"
#include "emu/core/runstate.h"
#include "emu/registerblock.h"
#include "emu/target/memory.h"
#include "emu/target/registeraccess.h"
#include "emu/transport.h"
#include "sym/db/addrtables.h"
#include "sym/db/basetypes.h"
#include "sym/db/delete.h"
#include "sym/db/lookup.h"
#include "sym/db/store.h"
#include "sym/db/tables.h"
#include "sym/db/typerec.h"
#include "sym/lines.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/loadformat.h"
#include "testing/corpus.h"
#include "testing/elfimage.h"
#include "testing/fixture.h"
#include "win/message.h"

namespace {

std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : words)
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    return bytes;
}

class ElfLoadOnSimulator : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        EMU_InstallRegisterAccess();
        EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
        ASSERT_EQ(QVX_RunCommand("SYStem.CPU NiosII").error, "");
        ASSERT_EQ(QVX_RunCommand("SYStem.Up").error, "");
    }
    std::string Save(const ElfImage &image, const char *name) {
        const std::vector<std::uint8_t> bytes = image.Build();
        const std::string path = (TempDir() / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return path;
    }
    static std::vector<std::uint8_t> Read(std::uint32_t address, std::uint32_t n) {
        std::vector<std::uint8_t> bytes(n);
        EXPECT_EQ(EMU_ReadMemory(-1, ParAddress{address, 0x21000000u, 0}, n, 1, bytes.data()), 1);
        return bytes;
    }
    static std::uint32_t Pc() {
        RegisterBlock &block = EMU_LiveContext(0);
        block.values.valid = 0;
        EXPECT_EQ(EMU_ReadRegisters(block, 0), 1);
        return block.values.regs[ISS_PC];
    }
    // The symbol at or before the address, as the address display names it.
    static std::string SymbolAt(std::uint32_t address, std::uint32_t access) {
        const ParAddress a{address, access, 0};
        const SymbolRecord *s = SYM_FindPrecedingSymbol(&a);
        return s ? std::string(s->name, s->nameLength) : "";
    }
    static ElfImage Program() {
        ElfImage image;
        image.entry = 0x10004;
        const std::vector<std::uint8_t> code = Words({0x01000A84, 0x00801744, 0x003B683A, 0x003FFF06});
        const std::vector<std::uint8_t> data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        image.segments.push_back({1, 0x10000, 0x10000, code, 0, 4});
        image.segments.push_back({1, 0x20000, 0x20000, data, 0x18, 4});
        image.sections.push_back({".text", 1, 6, 0x10000, code, 0, 52 + 64});
        image.sections.push_back({".data", 1, 3, 0x20000, data, 0, 52 + 64 + 16});
        image.symbols = {{"_start", 0x10000, 4, 0x12, 0, 1},
                         {"loop", 0x1000C, 4, 0x02, 0, 1},
                         {"table", 0x20000, 8, 0x11, 0, 2}};
        return image;
    }
};

TEST_F(ElfLoadOnSimulator, WritesSegmentsSetsThePcAndFindsTheSymbols) {
    const ElfImage image = Program();
    const auto result = QVX_RunCommand("Data.LOAD.Elf " + Save(image, "prog.elf"));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(Read(0x10000, 16), image.segments[0].bytes);
    EXPECT_EQ(Read(0x20000, 8), image.segments[1].bytes);
    EXPECT_EQ(Pc(), 0x10004u);
    EXPECT_EQ(SymbolAt(0x10000, 0x10000000u), "_start");
    EXPECT_EQ(SymbolAt(0x1000C, 0x10000000u), "loop");
    EXPECT_EQ(SymbolAt(0x20004, 0x20000000u), "table");
}

TEST_F(ElfLoadOnSimulator, AddressArgumentAndOptionsMoveTheLoad) {
    const ElfImage image = Program();
    const std::string path = Save(image, "prog.elf");
    // The load address argument is an offset for every segment and for the entry.
    ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + path + " 0x100000 /NoSYMBOL").error, "");
    EXPECT_EQ(Read(0x110000, 16), image.segments[0].bytes);
    EXPECT_EQ(Pc(), 0x110004u);
    // LOCATEAT moves the first segment to the address, the others keep their distance.
    ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + path + " /LOCATEAT 0x40000 /CODEZERO").error, "");
    EXPECT_EQ(Read(0x40000, 16), image.segments[0].bytes);
    EXPECT_EQ(Read(0x50000, 8), image.segments[1].bytes);
    EXPECT_EQ(Pc(), 0x40004u);
}

TEST_F(ElfLoadOnSimulator, RefusesWhatIsNoElfFile) {
    const std::string path = (TempDir() / "text.elf").string();
    std::ofstream(path) << "this is no object file at all, only some text\n";
    // The driver reports the load's error and ends the command.
    const auto r = QVX_RunCommand("Data.LOAD.Elf " + path);
    std::string shown;
    for (const std::string &line : r.lines)
        shown += line + "\n";
    EXPECT_NE(shown.find("LOAD_IMAGIC"), std::string::npos) << shown;
    EXPECT_NE(shown.find("LOAD_WRONGFORM"), std::string::npos) << shown;
    // An unknown option is refused by the option scanner.
    EXPECT_NE(QVX_RunCommand("Data.LOAD.Elf " + Save(Program(), "p.elf") + " /NOSUCHOPTION").error, "");
}

// A long segment goes down in several steps, and the break key, polled between them, ends the
// load: "interrupted", no summary, the file closed, the rest of the segment never written.
TEST_F(ElfLoadOnSimulator, LongLoadRunsInStepsAndTheBreakKeyEndsIt) {
    ElfImage image;
    image.entry = 0x10000;
    image.segments.push_back({1, 0x10000, 0x10000, std::vector<std::uint8_t>(0x10000, 0x5A), 0, 4});
    image.symbols = {{"_start", 0x10000, 4, 0x12, 0, 0}};
    const std::string path = Save(image, "long.elf");

    ElfLoadEnvironment &env = ELF_Environment();
    static ElfLoadEnvironment s_saved;
    static int s_writes;
    s_saved = env;
    s_writes = 0;
    // A slice that is always over: each step gives the driver its turn after five chunks.
    env.timeSlice = [] { return std::uint32_t{0}; };
    env.write = [](const ParAddress &address, const std::uint8_t *data, std::uint32_t length) {
        if (++s_writes == 7)
            WIN_RequestBreak();
        return s_saved.write(address, data, length);
    };
    const auto r = QVX_RunCommand("Data.LOAD.Elf " + path);
    env = s_saved;

    EXPECT_EQ(r.error, "");
    // The break came in the second step, which finished its five chunks before the driver looked.
    EXPECT_EQ(s_writes, 10);
    EXPECT_TRUE(QVX_AreaHas("interrupted"));
    EXPECT_FALSE(QVX_AreaHas("(ELF) loaded"));
    EXPECT_EQ(LOAD_State().file, nullptr);
    EXPECT_EQ(ELF_State().file, nullptr);
    EXPECT_EQ(Read(0x1FFFC, 4), std::vector<std::uint8_t>(4, 0));
    // Without the break the same load runs through in its normal slices.
    ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + path).error, "");
    EXPECT_EQ(Read(0x1FFFC, 4), std::vector<std::uint8_t>(4, 0x5A));
}

} // namespace

namespace {
TEST_F(ElfLoadOnSimulator, OptionsWithArgumentsAreScanned) {
    const std::string path = Save(Program(), "prog.elf");
    ASSERT_EQ(
        QVX_RunCommand("Data.LOAD.Elf " + path +
                       " /STRIPPREFIX \"_\" /FBCORE 0 2 /RemoveModuleAfterSection \".text\" /AnySym"
                       " /RELOC \".text\" AT 0x1000 /RELOC \".data\" AFTER \".text\" /MISC 4 /GCC3 /NoPHDRS")
            .error,
        "");
    const ElfLoadOptions &o = ELF_Options();
    EXPECT_STREQ(o.stripPrefix, "_");
    EXPECT_EQ(o.coreMask, 0x5u);
    EXPECT_STREQ(o.removeSectionName, ".text");
    EXPECT_TRUE(o.removeAfter);
    EXPECT_TRUE(o.anySym && o.zeroSym);
    ASSERT_EQ(o.relocCount, 2);
    EXPECT_STREQ(o.relocNames[0], ".text");
    EXPECT_EQ(o.relocTargets[0], nullptr);
    EXPECT_EQ(o.relocValues[0], 0x1000);
    EXPECT_STREQ(o.relocTargets[1], ".text");
    EXPECT_EQ(o.miscValue, 4u);
    EXPECT_TRUE(o.ia64);
    EXPECT_EQ(o.headerOmission, 2u);
    // The symbols lose the prefix.
    EXPECT_EQ(SymbolAt(0x10000, 0x10000000u), "start");

    // Every command starts from the defaults; one LOADSEC per command, a core above 6 is refused.
    ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + path).error, "");
    EXPECT_EQ(ELF_Options().relocCount, 0);
    EXPECT_FALSE(ELF_Options().anySym);
    EXPECT_NE(QVX_RunCommand("Data.LOAD.Elf " + path + " /LOADSEC \".text\" /LOADSEC \".data\"").error, "");
    EXPECT_NE(QVX_RunCommand("Data.LOAD.Elf " + path + " /FBCORE 7").error, "");
    // Without an OS awareness that places relocatable files RELOCTYPE is locked.
    EXPECT_EQ(QVX_RunCommand("Data.LOAD.Elf " + path + " /RELOCTYPE 1").error, "##cbf_lockcomm");
}
} // namespace

namespace {
// A second load replaces the symbols of the first unless NoClear keeps them; the tables are
// generated after every load, so the new symbols are found at once.
TEST_F(ElfLoadOnSimulator, ASecondLoadReplacesTheSymbolsUnlessKept) {
    ElfImage other = Program();
    other.symbols = {{"other_start", 0x10000, 4, 0x12, 0, 1}, {"other_loop", 0x1000C, 4, 0x02, 0, 1}};
    const std::string first = Save(Program(), "first.elf");
    const std::string second = Save(other, "second.elf");
    const struct {
        const char *options;
        const char *atTable; // the first program's data symbol
        const char *atLoop;  // nullptr: both programs name the address
    } cases[] = {
        {"", "", "other_loop"},
        {" /NoClear", "table", nullptr},
        {" /NosYmbol", "table", "loop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + first).error, "");
        ASSERT_EQ(SymbolAt(0x1000C, 0x10000000u), "loop");
        ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + second + c.options).error, "");
        EXPECT_EQ(SymbolAt(0x20004, 0x20000000u), c.atTable);
        if (c.atLoop)
            EXPECT_EQ(SymbolAt(0x1000C, 0x10000000u), c.atLoop);
    }
}
} // namespace

namespace {
// The debugger core's reset of the symbol database (sym/lines.h) empties it of every program and
// leaves the built-in base types.
TEST_F(ElfLoadOnSimulator, TheDatabaseResetDropsEveryLoadedProgram) {
    ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + Save(Program(), "first.elf")).error, "");
    ASSERT_EQ(SymbolAt(0x1000C, 0x10000000u), "loop");
    SYM_ResetDatabase();
    EXPECT_EQ(SymbolAt(0x1000C, 0x10000000u), "");
    int count = 0;
    SYM_Contexts(&count, nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_NE(SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT], nullptr);
    EXPECT_STREQ(SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT]->name, "int");
    // A load afterwards finds its symbols as the first one did.
    ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + Save(Program(), "again.elf")).error, "");
    EXPECT_EQ(SymbolAt(0x1000C, 0x10000000u), "loop");
}
} // namespace

namespace {
// Two programs built by the machine's compiler, loaded over each other: deleting the second gives
// back every answer the first had alone.
TEST_F(ElfLoadOnSimulator, DeletingACompiledProgramLeavesTheOtherAsItWasAlone) {
    TST_CORPUS_OR_SKIP();
    const std::vector<TstCorpusProgram> c = TST_CorpusSelect(0, 0, 4, 0);
    const std::vector<TstCorpusProgram> cpp = TST_CorpusSelect(1, 0, 4, 0);
    ASSERT_FALSE(c.empty());
    ASSERT_FALSE(cpp.empty());
    // Every symbol nm lists for the first program bounds the addresses asked about.
    std::uint32_t low = 0xFFFFFFFFu, high = 0;
    std::istringstream nm(TST_RunTool("nm -n -S --defined-only " + c[0].path.string()));
    for (std::string line; std::getline(nm, line);) {
        const std::uint32_t address = static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16));
        if (address < 0x1000)
            continue;
        low = std::min(low, address);
        high = std::max(high, address + 0x40);
    }
    ASSERT_LT(low, high);
    auto answers = [low, high] {
        SymbolTablesReset();
        std::string out;
        auto name = [](const SymbolRecord *r) { return r ? std::string(r->name, r->nameLength) : "-"; };
        for (std::uint32_t o = low; o < high; o += 2) {
            const ParAddress a{o, 0x10000000u, 0};
            const SymModuleRecord *m = SYM_FindRangeEntryAt(&a);
            std::uint32_t from = 0, to = 0;
            SymLineRecord **line = SYM_FindLineCellAt(&a, &from, &to);
            out += name(SYM_FindSymbolAt(&a)) + "," + name(SYM_FindPrecedingSymbol(&a)) + "," +
                   name(m ? &m->head : nullptr) + "," + (line ? std::to_string((*line)->line) : "-") + "\n";
        }
        const SymTable &named = SYM_NamedSymbolTable();
        for (int i = 0; i < named.count; ++i)
            out += name(named.cells[i]) + " ";
        return out;
    };
    ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + c[0].path.string()).error, "");
    const std::string alone = answers();
    ASSERT_NE(alone.find("main"), std::string::npos);
    ASSERT_EQ(QVX_RunCommand("Data.LOAD.Elf " + cpp[0].path.string() + " /NoClear").error, "");
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_NE(answers(), alone);
    SYM_DeleteLoadContext(contexts[1]);
    EXPECT_EQ(answers(), alone);
}
} // namespace
