// The line-program reader on hand-made programs (written from the DWARF format) and on the line
// tables of compiler-made programs, checked against llvm-dwarfdump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sym/db/store.h"
#include "sym/load/dwarf/dwline.h"
#include "sym/load/dwarf/tests/sections.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"
#include "testing/corpus.h"
#include "testing/elfimage.h"
#include "testing/fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- Writing line programs ----------------------------------------------------------------

struct Writer {
    bool big = false;
    Bytes b;
    void U8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void Fixed(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            U8(static_cast<std::uint8_t>(v >> (8 * (big ? n - 1 - i : i))));
    }
    void Uleb(std::uint64_t v) {
        do {
            std::uint8_t byte = v & 0x7f;
            v >>= 7;
            U8(v ? byte | 0x80 : byte);
        } while (v);
    }
    void Sleb(std::int64_t v) {
        for (;;) {
            std::uint8_t byte = v & 0x7f;
            v >>= 7;
            const bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
            U8(done ? byte : byte | 0x80);
            if (done)
                return;
        }
    }
    void Str(const std::string &s) {
        b.insert(b.end(), s.begin(), s.end());
        U8(0);
    }
    void Append(const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
};

struct Header {
    int version = 4;
    bool big = false;
    std::uint8_t minInst = 1, defaultStmt = 1, lineRange = 14, opcodeBase = 13;
    std::int8_t lineBase = -5;
    Bytes opLengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    std::vector<std::string> dirs;
    struct File {
        std::string name;
        unsigned dir;
    };
    std::vector<File> files;
};

// A whole unit: header, tables and the program.
Bytes Unit(const Header &h, const Bytes &program) {
    Writer t{h.big, {}};
    t.U8(h.minInst);
    if (h.version >= 4)
        t.U8(1);
    t.U8(h.defaultStmt);
    t.U8(static_cast<std::uint8_t>(h.lineBase));
    t.U8(h.lineRange);
    t.U8(h.opcodeBase);
    for (int i = 1; i < h.opcodeBase; ++i)
        t.U8(i - 1 < static_cast<int>(h.opLengths.size()) ? h.opLengths[i - 1] : 0);
    if (h.version < 5) {
        for (const std::string &d : h.dirs)
            t.Str(d);
        t.U8(0);
        for (const auto &f : h.files) {
            t.Str(f.name);
            t.Uleb(f.dir);
            t.Uleb(0);
            t.Uleb(0);
        }
        t.U8(0);
    } else {
        t.U8(1); // directory format: path as string
        t.Uleb(1);
        t.Uleb(0x08);
        t.Uleb(h.dirs.size());
        for (const std::string &d : h.dirs)
            t.Str(d);
        t.U8(2); // file format: path string, directory udata
        t.Uleb(1);
        t.Uleb(0x08);
        t.Uleb(2);
        t.Uleb(0x0f);
        t.Uleb(h.files.size());
        for (const auto &f : h.files) {
            t.Str(f.name);
            t.Uleb(f.dir);
        }
    }
    Writer u{h.big, {}};
    Writer rest{h.big, {}};
    rest.Fixed(h.version, 2);
    if (h.version == 5) {
        rest.U8(4);
        rest.U8(0);
    }
    rest.Fixed(t.b.size(), 4);
    rest.Append(t.b);
    rest.Append(program);
    u.Fixed(rest.b.size(), 4);
    u.Append(rest.b);
    return u.b;
}

struct Program {
    Writer w;
    explicit Program(bool big = false) { w.big = big; }
    Program &SetAddress(std::uint32_t a) {
        w.U8(0);
        w.Uleb(5);
        w.U8(2);
        w.Fixed(a, 4);
        return *this;
    }
    Program &EndSequence() {
        w.U8(0);
        w.Uleb(1);
        w.U8(1);
        return *this;
    }
    Program &Copy() { return Op(1); }
    Program &AdvancePc(unsigned n) {
        w.U8(2);
        w.Uleb(n);
        return *this;
    }
    Program &AdvanceLine(int n) {
        w.U8(3);
        w.Sleb(n);
        return *this;
    }
    Program &SetFile(unsigned n) {
        w.U8(4);
        w.Uleb(n);
        return *this;
    }
    // A special opcode for the default header (line_base -5, line_range 14, opcode_base 13).
    // Lines outside its reach go through advance_line first.
    Program &Special(int line, unsigned address) {
        if (line < -5 || line > 8) {
            AdvanceLine(line);
            line = 0;
        }
        return Op(static_cast<std::uint8_t>((line + 5) + 14 * address + 13));
    }
    Program &Op(std::uint8_t op) {
        w.U8(op);
        return *this;
    }
};

struct Row {
    std::uint32_t start, end;
    int line;
    std::string file;
    bool operator==(const Row &o) const {
        return start == o.start && end == o.end && line == o.line && file == o.file;
    }
};
std::ostream &operator<<(std::ostream &os, const Row &r) {
    return os << std::hex << "{0x" << r.start << "-0x" << r.end << std::dec << " " << r.file << ":" << r.line
              << "}";
}

std::string BaseName(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

class DwarfLineTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        context_ = SYM_NewLoadContext(false);
        ELF_FillSectionSlot(ELF_Slot(ELF_SLOT_DEBUG_LINE), 1, 0x1000, 0, 0, 0, 0, ".debug_line");
        ELF_ClearLoadLog();
        DWARF_LineOptions() = DwarfLineOptions{};
    }

    SymModuleRecord *Module(const char *name, std::uint32_t start = 0x1000) {
        SymModuleRecord t{};
        t.head.start = start;
        t.head.end = start + 0xfff;
        return SYM_NewModule(&t, name, std::strlen(name));
    }

    DwarfLineResult Read(const Bytes &section, SymModuleRecord *module = nullptr, const char *name = nullptr,
                         bool big = false) {
        bytes_ = section;
        DwarfLineSection s;
        s.data = bytes_.data();
        s.size = static_cast<std::uint32_t>(bytes_.size());
        s.bigEndian = big;
        s.slot = ELF_Slot(ELF_SLOT_DEBUG_LINE);
        DwarfLineUnit u;
        u.module = module;
        u.name = name;
        u.compDir = "/src";
        return DWARF_ReadLineProgram(s, 0, u);
    }

    std::vector<Row> Rows() const {
        std::vector<Row> out;
        for (auto *r = static_cast<SymLineRecord *>(context_->lists[SYM_LIST_LINES].head); r; r = r->link)
            out.push_back({r->start, r->end, r->line, r->sourceFile ? BaseName(r->sourceFile->path) : "?"});
        return out;
    }

    int Warnings() const {
        return static_cast<int>(std::count(ELF_LoadLog().begin(), ELF_LoadLog().end(),
                                           std::string("#load_wwrongitems .debug_line")));
    }

    SymLoadContext *context_ = nullptr;
    Bytes bytes_;
};

// ---- File tables and the main-file filter --------------------------------------------------

Bytes ThreeFileUnit(int version, bool big = false) {
    Header h;
    h.version = version;
    h.big = big;
    // Version 5 counts directories and files from 0 and repeats the compilation directory and the
    // unit's file as entry 0.
    if (version == 5) {
        h.dirs = {"/src", "/src/include"};
        h.files = {{"main.c", 0}, {"main.c", 0}, {"defs.h", 1}, {"other.c", 0}};
    } else {
        h.dirs = {"/src/include"};
        h.files = {{"main.c", 0}, {"defs.h", 1}, {"other.c", 0}};
    }
    const unsigned first = version == 5 ? 1 : 1;
    Program p(big);
    p.SetAddress(0x1000).Special(9, 0).Special(1, 4); // main.c 10, 11
    p.SetFile(first + 1).Special(10, 4);              // defs.h 21
    p.SetFile(first + 2).Special(10, 4);              // other.c 31
    p.SetFile(first).Special(-20, 4);                 // main.c 11
    p.AdvancePc(4).EndSequence();
    return Unit(h, p.w.b);
}

TEST_F(DwarfLineTest, MainFileFilterKeepsTheUnitsOwnRowsUnlessInclude) {
    struct Case {
        int version;
        bool big;
        bool include;
        const char *unitName;
        std::vector<Row> rows;
    };
    const std::vector<Row> onlyMain = {
        {0x1000, 0xfff, 10, "main.c"}, {0x1004, 0x1003, 11, "main.c"}, {0x1010, 0x1013, 11, "main.c"}};
    const std::vector<Row> all = {{0x1000, 0xfff, 10, "main.c"},
                                  {0x1004, 0x1003, 11, "main.c"},
                                  {0x1008, 0x1007, 21, "defs.h"},
                                  {0x100c, 0x100b, 31, "other.c"},
                                  {0x1010, 0x1013, 11, "main.c"}};
    std::vector<Row> everyC = all;
    everyC.erase(everyC.begin() + 2);
    const Case cases[] = {
        {4, false, false, "main.c", onlyMain}, {4, true, false, "main.c", onlyMain},
        {4, false, true, "main.c", all},       {5, false, false, "main.c", onlyMain},
        {5, true, true, "main.c", all},        {4, false, false, "lost.c", everyC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.big ? " big" : " little")
                                        << (c.include ? " INCLUDE" : "") << " unit " << c.unitName);
        SetUp();
        DWARF_LineOptions().includeLines = c.include;
        SymModuleRecord *module = Module(c.unitName);
        const DwarfLineResult r = Read(ThreeFileUnit(c.version, c.big), module, c.unitName, c.big);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.next, bytes_.size());
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Warnings(), 0);
        // The unit's own file is the module's primary source; decl_file indexes find the entries.
        ASSERT_NE(module->primarySource, nullptr);
        EXPECT_STREQ(module->primarySource->path, "/src/main.c");
        ASSERT_GE(r.fileCount, 3u);
        const unsigned header = c.version == 5 ? 2 : 2;
        EXPECT_STREQ(r.files[header]->path, "/src/include/defs.h");
    }
}

// ---- Rows: merging, ends, suppressed sequences -----------------------------------------------

TEST_F(DwarfLineTest, RowsMergeEndAndSuppressAsTheLoadAsks) {
    struct Case {
        const char *what;
        Program program;
        bool zeroSym;
        std::vector<Row> rows;
    };
    auto base = [] { return Program().SetAddress(0x1000); };
    const Case cases[] = {
        {"lines advancing by one at one address merge into the last line",
         base().Special(4, 0).Special(1, 0).Special(1, 0).Special(2, 2).AdvancePc(2).EndSequence(),
         false,
         {{0x1000, 0xfff, 7, "main.c"}, {0x1002, 0x1003, 9, "main.c"}}},
        {"end_sequence 200 bytes behind the last row ends it",
         base().Special(4, 0).AdvancePc(200).EndSequence(),
         false,
         {{0x1000, 0x10c7, 5, "main.c"}}},
        {"end_sequence 300 bytes behind the last row leaves its end",
         base().Special(4, 0).AdvancePc(300).EndSequence(),
         false,
         {{0x1000, 0xfff, 5, "main.c"}}},
        {"line 0 makes no row",
         base().Special(-1, 0).Special(5, 2).EndSequence(),
         false,
         {{0x1002, 0x1001, 5, "main.c"}}},
        {"a sequence at 0 in a module placed elsewhere makes no rows",
         Program().SetAddress(0).Special(4, 0).EndSequence().SetAddress(0x1000).Special(4, 0).EndSequence(),
         false,
         {{0x1000, 0xfff, 5, "main.c"}}},
        {"ZEROSYM keeps it",
         Program().SetAddress(0).Special(4, 0).EndSequence(),
         true,
         {{0, 0xffffffff, 5, "main.c"}}},
        {"registers restart after end_sequence",
         base().Special(9, 0).EndSequence().SetAddress(0x2000).Copy().EndSequence(),
         false,
         {{0x1000, 0xfff, 10, "main.c"}, {0x2000, 0x1fff, 1, "main.c"}}},
        {"negate_stmt stops rows until it is negated again",
         base().Special(1, 0).Op(6).Special(1, 2).Op(6).Special(1, 2).EndSequence(),
         false,
         {{0x1000, 0xfff, 2, "main.c"}, {0x1004, 0x1003, 4, "main.c"}}},
        {"an opcode with two declared operands skips both",
         base().Op(12).Op(0x81).Op(0x01).Op(0x05).Special(1, 1).EndSequence(),
         false,
         {{0x1001, 0x1000, 2, "main.c"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        DWARF_LineOptions().zeroSym = c.zeroSym;
        Header h;
        h.opLengths[11] = 2; // opcode 12 with two operands
        h.files = {{"main.c", 0}};
        const DwarfLineResult r = Read(Unit(h, c.program.w.b), Module("main.c"), "main.c");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(Rows(), c.rows);
    }
}

// ---- Bad input -------------------------------------------------------------------------------

TEST_F(DwarfLineTest, BadInputWarnsAndGoesOnWithTheNextUnit) {
    Header good;
    good.files = {{"main.c", 0}};
    const Bytes next = Unit(good, Program().SetAddress(0x3000).Copy().EndSequence().w.b);
    struct Case {
        const char *what;
        Bytes unit;
        int warnings;
        std::vector<Row> rows; // besides the next unit's
        bool ok;
    };
    auto with = [&](auto change, const Program &p) {
        Header h = good;
        change(h);
        return Unit(h, p.w.b);
    };
    Bytes truncated = Unit(good, Program().SetAddress(0x1000).Copy().w.b);
    truncated.resize(truncated.size() - 3);
    Bytes badLength = truncated;
    badLength[0] = 0x70; // past the section
    const Case cases[] = {
        {"line_range 0 is taken as 1",
         with(
             [](Header &h) {
                 h.lineRange = 0;
                 h.lineBase = 0;
             },
             Program().SetAddress(0x1000).Op(15).EndSequence()),
         1,
         {{0x1002, 0x1001, 1, "main.c"}},
         true},
        {"opcode_base 0: every opcode from 10 is special",
         with([](Header &h) { h.opcodeBase = 0; }, Program().SetAddress(0x1000).Op(20).EndSequence()),
         0,
         {{0x1001, 0x1000, 2, "main.c"}},
         true},
        {"minimum_instruction_length 0 is taken as 1",
         with([](Header &h) { h.minInst = 0; },
              Program().SetAddress(0x1000).AdvancePc(3).Copy().EndSequence()),
         1,
         {{0x1003, 0x1002, 1, "main.c"}},
         true},
        {"a directory index past the table is the compilation directory",
         with([](Header &h) { h.files[0].dir = 2; }, Program().SetAddress(0x1000).Copy().EndSequence()),
         1,
         {{0x1000, 0xfff, 1, "main.c"}},
         true},
        {"version 6 is refused", with([](Header &h) { h.version = 6; }, Program().Copy()), 1, {}, false},
        {"an unknown extended opcode is passed over",
         with([](Header &) {}, Program().SetAddress(0x1000).Op(0).Op(2).Op(0x80).Op(0).Copy().EndSequence()),
         1,
         {{0x1000, 0xfff, 1, "main.c"}},
         true},
        {"an extended opcode longer than its unit ends it",
         with([](Header &) {}, Program().SetAddress(0x1000).Copy().Op(0).Op(0x7f)),
         1,
         {{0x1000, 0xfff, 1, "main.c"}},
         false},
        {"a LEB128 operand past 32 bits ends the unit",
         with([](Header &) {},
              Program().SetAddress(0x1000).Copy().Op(2).Op(0xff).Op(0xff).Op(0xff).Op(0xff).Op(0x7f).Copy()),
         1,
         {{0x1000, 0xfff, 1, "main.c"}},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Bytes section = c.unit;
        section.insert(section.end(), next.begin(), next.end());
        const DwarfLineResult r = Read(section, Module("main.c"), "main.c");
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(Warnings(), c.warnings);
        ASSERT_EQ(r.next, c.unit.size());
        DWARF_ReadLineProgram({bytes_.data(), static_cast<std::uint32_t>(bytes_.size()), false, nullptr, 0, 0,
                               ELF_Slot(ELF_SLOT_DEBUG_LINE), nullptr},
                              r.next, DwarfLineUnit{nullptr, nullptr, 0, "/src", "main.c"});
        std::vector<Row> rows = c.rows;
        rows.push_back({0x3000, 0x2fff, 1, "main.c"});
        EXPECT_EQ(Rows(), rows);
    }
    // A unit whose length runs past the section, or that is cut short, hides what follows.
    for (const Bytes &unit : {badLength, truncated}) {
        SetUp();
        const DwarfLineResult r = Read(unit, Module("main.c"), "main.c");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.next, unit.size());
        EXPECT_EQ(Warnings(), 1);
    }
}

TEST_F(DwarfLineTest, FileSelectionOutsideTheTableIsCountedAndKeepsTheFile) {
    Header h;
    h.files = {{"main.c", 0}};
    const Bytes unit = Unit(h, Program()
                                   .SetAddress(0x1000)
                                   .Copy()
                                   .SetFile(9)
                                   .Special(1, 2)
                                   .SetFile(0)
                                   .Special(1, 2)
                                   .EndSequence()
                                   .w.b);
    const DwarfLineResult r = Read(unit, Module("main.c"), "main.c");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.badFiles, 1u);
    EXPECT_EQ(Rows(), (std::vector<Row>{{0x1000, 0xfff, 1, "main.c"},
                                        {0x1002, 0x1001, 2, "main.c"},
                                        {0x1004, 0x1003, 3, "main.c"}}));
}

TEST(DwarfLineNames, CompilationSources) {
    const struct {
        const char *name;
        bool source;
    } cases[] = {{"main.c", true},    {"x.cpp", true},  {"defs.h", false}, {"DEFS.H", false},
                 {"v.hpp", false},    {"t.tcc", false}, {"i.inl", false},  {"<built-in>", false},
                 {"Makefile", false}, {"dot.", false},  {"a.b/c", true},   {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(DWARF_IsCompilationSource(c.name), c.source) << c.name;
}

// ---- The loader step over the queued units ---------------------------------------------------

struct DriverModules {
    SymModuleRecord *first, *sharing, *second, *outside;
};
DriverModules g_modules;
std::uint32_t g_secondOffset;

TEST_F(DwarfLineTest, LoadStepReadsEveryTableOnceAndWarnsOnceForBadFiles) {
    Header h;
    h.files = {{"a.c", 0}};
    Bytes line = Unit(h, Program().SetAddress(0x1000).Copy().SetFile(7).Special(1, 2).EndSequence().w.b);
    g_secondOffset = static_cast<std::uint32_t>(line.size());
    h.files = {{"b.c", 0}};
    const Bytes second = Unit(h, Program().SetAddress(0x1100).Copy().SetFile(5).EndSequence().w.b);
    line.insert(line.end(), second.begin(), second.end());

    ElfImage image;
    image.sections.push_back({".text", 1, 6, 0x1000, Bytes(0x200, 0)});
    image.sections.push_back({".debug_info", 1, 0, 0, Bytes(16, 0)});
    image.sections.push_back({".debug_line", 1, 0, 0, line});
    const std::string path = (TempDir() / "lines.elf").string();
    const Bytes file = image.Build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()), file.size());

    ELF_LoadResetOptions();
    ELF_Environment() = ElfLoadEnvironment{};
    // The unit reader queues the units as it meets them, in its own order: here the test does.
    ELF_DebugReaders().readUnits = nullptr;
    ELF_DebugReaders().freeDieTables = nullptr;
    ELF_DebugReaders().startDebugInfo = [] {
        auto module = [](const char *name) {
            SymModuleRecord t{};
            t.head.start = 0x1000;
            return SYM_NewModule(&t, name, std::strlen(name));
        };
        g_modules = {module("b.c"), module("a2.c"), module("a.c"), module("far.c")};
        DWARF_QueueLineUnit({g_modules.second, nullptr, g_secondOffset, "/src", "b.c"});
        DWARF_QueueLineUnit({g_modules.outside, nullptr, 0x10000, "/src", "far.c"});
        DWARF_QueueLineUnit({g_modules.first, nullptr, 0, "/src", "a.c"});
        DWARF_QueueLineUnit({g_modules.sharing, nullptr, 0, "/src", "a2.c"});
    };
    ELF_DebugReaders().readLines = [] {
        std::uint64_t bytes = 0;
        return DWARF_ReadLinePrograms(&bytes);
    };
    ASSERT_EQ(ELF_RunLoad(path.c_str()), 0) << ELF_LastLoadError();

    // The load's end widens the rows' ends; what the reader made is the starts.
    std::vector<Row> rows = Rows();
    for (Row &r : rows)
        r.end = 0;
    EXPECT_EQ(rows, (std::vector<Row>{{0x1000, 0, 1, "a.c"}, {0x1002, 0, 2, "a.c"}, {0x1100, 0, 1, "b.c"}}));
    std::uint32_t count = 0, shared = 0;
    SymSourceFile *const *table = DWARF_ModuleFileTable(g_modules.first, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(table[1]->path, "/src/a.c");
    EXPECT_EQ(DWARF_ModuleFileTable(g_modules.sharing, &shared), table);
    EXPECT_EQ(DWARF_ModuleFileTable(g_modules.outside, nullptr), nullptr);
    EXPECT_EQ(DWARF_BadFileCount(), 2u);
    const std::vector<std::string> &log = ELF_LoadLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "#load_compbugsrc"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "#load_seekerr .debug_line"), 1);
}

// ---- Compiler-made line tables against llvm-dwarfdump -------------------------------------

struct OracleRow {
    std::uint32_t address;
    int line;
    std::string file;
};

// The rows of llvm-dwarfdump --debug-line that make line records: statements with a line.
std::vector<OracleRow> OracleRows(const std::string &dump) {
    std::vector<OracleRow> out;
    std::map<unsigned, std::string> files;
    std::istringstream in(dump);
    std::string text;
    unsigned current = 0;
    while (std::getline(in, text)) {
        unsigned index = 0;
        char name[512];
        if (std::sscanf(text.c_str(), "file_names[%u]:", &index) == 1) {
            current = index;
            continue;
        }
        if (std::sscanf(text.c_str(), " name: \"%511[^\"]\"", name) == 1) {
            files[current] = BaseName(name);
            continue;
        }
        if (text.rfind("debug_line[", 0) == 0)
            files.clear();
        unsigned long long address = 0;
        unsigned line = 0, column = 0, file = 0;
        if (std::sscanf(text.c_str(), "0x%llx %u %u %u", &address, &line, &column, &file) != 4)
            continue;
        if (text.find("is_stmt") == std::string::npos || text.find("end_sequence") != std::string::npos ||
            line == 0)
            continue;
        out.push_back({static_cast<std::uint32_t>(address), static_cast<int>(line), files[file]});
    }
    return out;
}

TEST_F(DwarfLineTest, CorpusRowsMatchLlvmDwarfdump) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        SetUp();
        DWARF_LineOptions().includeLines = true;
        const Bytes line = DumpSection(program.path, ".debug_line", TempDir());
        const Bytes lineStr = DumpSection(program.path, ".debug_line_str", TempDir());
        ASSERT_FALSE(line.empty());
        DwarfLineSection s;
        s.data = line.data();
        s.size = static_cast<std::uint32_t>(line.size());
        s.bigEndian = program.bigEndian;
        s.lineStr = lineStr.empty() ? nullptr : lineStr.data();
        s.lineStrSize = static_cast<std::uint32_t>(lineStr.size());
        s.slot = ELF_Slot(ELF_SLOT_DEBUG_LINE);
        int units = 0;
        for (std::uint32_t offset = 0; offset < s.size; ++units) {
            const DwarfLineResult r = DWARF_ReadLineProgram(s, offset, DwarfLineUnit{});
            ASSERT_TRUE(r.ok) << "unit at " << offset;
            ASSERT_GT(r.next, offset);
            offset = r.next;
        }
        EXPECT_EQ(Warnings(), 0);
        const std::vector<OracleRow> oracle =
            OracleRows(TST_RunTool("llvm-dwarfdump --debug-line " + program.path.string()));
        ASSERT_FALSE(oracle.empty());
        std::set<std::tuple<std::uint32_t, int, std::string>> expected;
        std::set<std::uint32_t> expectedAddresses, addresses;
        for (const OracleRow &o : oracle) {
            expected.insert({o.address, o.line, o.file});
            expectedAddresses.insert(o.address);
        }
        for (const Row &r : Rows()) {
            EXPECT_TRUE(expected.count({r.start, r.line, r.file})) << r;
            addresses.insert(r.start);
        }
        EXPECT_EQ(addresses, expectedAddresses);
        EXPECT_GE(units, 1);
    }
}

} // namespace

namespace {

// A whole load of each corpus program: the unit reader makes the modules and queues their tables,
// the line step reads them; the rows are those llvm-dwarfdump decodes, headers only under INCLUDE.
TEST_F(DwarfLineTest, CorpusLoadsMakeTheRowsOfTheirUnits) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_Corpus()) {
        for (bool include : {true, false}) {
            SCOPED_TRACE(program.name + (include ? " INCLUDE" : ""));
            QvxTest::SetUp();
            context_ = SYM_NewLoadContext(false);
            ELF_LoadResetOptions();
            ELF_Environment() = ElfLoadEnvironment{};
            ELF_Environment().includeLines = include;
            ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
            const std::vector<OracleRow> oracle =
                OracleRows(TST_RunTool("llvm-dwarfdump --debug-line " + program.path.string()));
            std::set<std::tuple<std::uint32_t, int, std::string>> expected;
            std::set<std::uint32_t> expectedAddresses, addresses;
            for (const OracleRow &o : oracle) {
                expected.insert({o.address, o.line, o.file});
                if (include || o.file.find(".h") == std::string::npos)
                    expectedAddresses.insert(o.address);
            }
            for (auto *r = static_cast<SymLineRecord *>(context_->lists[SYM_LIST_LINES].head); r;
                 r = r->link) {
                const std::string file = BaseName(r->sourceFile->path);
                EXPECT_TRUE(expected.count({r->start, r->line, file}))
                    << Row{r->start, r->end, r->line, file};
                EXPECT_TRUE(include || file.find(".h") == std::string::npos) << file;
                ASSERT_NE(r->module, nullptr);
                addresses.insert(r->start);
            }
            EXPECT_EQ(addresses, expectedAddresses);
            for (const std::string &line : ELF_LoadLog())
                EXPECT_EQ(line.find("debug_line"), std::string::npos) << line;
            EXPECT_EQ(DWARF_BadFileCount(), 0u);
        }
    }
}

} // namespace
