#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sym/db/extrarec.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfpatch.h"
#include "sym/load/elf/elfraise.h"
#include "testing/corpus.h"
#include "testing/elfimage.h"
#include "testing/fixture.h"

namespace {
std::map<std::uint32_t, std::uint8_t> g_memory;
std::vector<std::uint32_t> g_starts;
std::vector<std::string> g_printed;

int Write(const ParAddress &address, const std::uint8_t *data, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i)
        g_memory[static_cast<std::uint32_t>(address.address + i)] = data[i];
    return 1;
}
void QueueStart(std::uint32_t address) {
    g_starts.push_back(address);
}
void Print(const char *text) {
    g_printed.push_back(text);
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<std::uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

std::vector<std::uint8_t> Pattern(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 7);
    return v;
}

std::string Shell(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class ElfLoadTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_memory.clear();
        g_starts.clear();
        g_printed.clear();
        context_ = SYM_NewLoadContext(false);
        SYM_SetProgramName(context_, "prog", 4);
        ELF_LoadResetOptions();
        // The program's wiring joins the loader to the Data.LOAD driver; these tests stand in for it.
        ElfLoadEnvironment &env = ELF_Environment();
        env = ElfLoadEnvironment{};
        env.write = Write;
        env.queueStart = QueueStart;
        env.print = Print;
        env.contextName = "prog";
        ELF_ClearLoadLog();
    }

    std::string Save(const std::vector<std::uint8_t> &bytes, const std::string &name = "t.elf") {
        const std::string path = (TempDir() / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return path;
    }
    int Load(const ElfImage &image) { return ELF_RunLoad(Save(image.Build()).c_str()); }

    static std::map<std::string, const SymbolRecord *> Symbols() {
        std::map<std::string, const SymbolRecord *> out;
        for (auto *s = static_cast<const SymbolRecord *>(SYM_CurrentContext()->lists[SYM_LIST_SYMBOLS].head);
             s; s = s->link)
            out[std::string(s->name, s->nameLength)] = s;
        return out;
    }
    static std::vector<const SymSectionRecord *> Sections() {
        std::vector<const SymSectionRecord *> out;
        for (auto *s =
                 static_cast<const SymSectionRecord *>(SYM_CurrentContext()->lists[SYM_LIST_SECTIONS].head);
             s; s = s->link)
            out.push_back(s);
        return out;
    }
    static bool Logged(const std::string &prefix) {
        for (const std::string &line : ELF_LoadLog())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    static std::vector<std::uint8_t> Memory(std::uint32_t address, std::uint32_t n) {
        std::vector<std::uint8_t> out;
        for (std::uint32_t i = 0; i < n; ++i) {
            auto it = g_memory.find(address + i);
            out.push_back(it == g_memory.end() ? 0xEE : it->second);
        }
        return out;
    }

    // A small Nios II program: code and data segments, .text/.data/.bss and a symbol table.
    static ElfImage Program() {
        ElfImage image;
        image.entry = 0x1000;
        image.segments.push_back({1, 0x1000, 0x1000, Pattern(0x40, 1), 0, 4});
        image.segments.push_back({1, 0x2000, 0x8000, Pattern(0x10, 2), 0x30, 4});
        image.sections.push_back({".text", 1, 6, 0x1000, Pattern(0x40, 1)});
        image.sections.push_back({".data", 1, 3, 0x2000, Pattern(0x10, 2)});
        ElfImageSection bss{".bss", 8, 3, 0x2010};
        bss.size = 0x20;
        image.sections.push_back(bss);
        image.symbols = {
            {"main", 0x1000, 0x20, 0x12, 0, 1},       {"helper", 0x1020, 0x20, 0x02, 0, 1},
            {"counter", 0x2000, 4, 0x11, 0, 2},       {"buffer", 0x2010, 0x20, 0x11, 0, 3},
            {"__crc_thing", 0x2004, 0, 0x10, 0, 2},   {"at_zero", 0, 4, 0x11, 0, 2},
            {"absolute", 0x5000, 0, 0x10, 0, 0xfff1}, {"file.c", 0, 0, 0x04, 0, 0xfff1},
            {"unloaded", 0x3000, 4, 0x11, 0, 4},
        };
        // Segments are placed behind the headers; put the sections' contents at the same spots.
        image.sections[0].offset = 52 + 64;
        image.sections[1].offset = 52 + 64 + 0x40;
        return image;
    }

    SymLoadContext *context_ = nullptr;
};

TEST_F(ElfLoadTest, WritesSegmentsQueuesEntryAndEntersSymbols) {
    ASSERT_EQ(Load(Program()), 0) << ELF_LastLoadError();
    EXPECT_EQ(Memory(0x1000, 0x40), Pattern(0x40, 1));
    // The second segment goes to its physical address; without CODEZERO only its file bytes.
    EXPECT_EQ(Memory(0x8000, 0x10), Pattern(0x10, 2));
    EXPECT_EQ(Memory(0x8010, 1), Bytes({0xEE}));
    EXPECT_EQ(g_memory.count(0x2000), 0u);
    EXPECT_EQ(g_starts, std::vector<std::uint32_t>{0x1000});

    auto symbols = Symbols();
    ASSERT_TRUE(symbols.count("main"));
    EXPECT_EQ(symbols["main"]->start, 0x1000u);
    EXPECT_EQ(symbols["main"]->end, 0x101Fu);
    EXPECT_EQ(symbols["main"]->attributes, 65);
    EXPECT_EQ(symbols["helper"]->attributes, 66);
    EXPECT_EQ(symbols["main"]->access, ELF_Environment().programAccess);
    EXPECT_EQ(symbols["counter"]->access, ELF_Environment().dataAccess);
    EXPECT_EQ(symbols["buffer"]->end, 0x202Fu);
    EXPECT_EQ(symbols["absolute"]->kind, 257); // untyped outside the section table
    EXPECT_EQ(symbols["absolute"]->end, 0x4FFFu);
    for (const char *dropped : {"__crc_thing", "at_zero", "file.c", "unloaded"})
        EXPECT_FALSE(symbols.count(dropped)) << dropped;

    // The allocated sections are registered with their kinds and ranges; the program's code range
    // covers the text.
    auto sections = Sections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(std::string(sections[0]->head.name), ".text");
    EXPECT_EQ(sections[0]->head.kind, 5 | 0x20);
    EXPECT_EQ(sections[1]->head.kind, 3 | 0x20);
    EXPECT_EQ(sections[2]->head.kind, 3); // no contents in the file
    EXPECT_EQ(sections[2]->head.end, 0x202Fu);
    // .data lies in a segment loaded elsewhere: it carries its load address.
    EXPECT_EQ(sections[1]->data[2], 0x8000u);
    EXPECT_EQ(context_->head.start, 0x1000u);
    EXPECT_EQ(context_->head.end, 0x103Fu);
}

TEST_F(ElfLoadTest, SymbolOptions) {
    struct Case {
        const char *what;
        void (*set)(ElfLoadOptions &);
        std::vector<std::string> present, absent;
    } cases[] = {
        {"ANYSYM keeps crc, zero and unloaded symbols",
         [](ElfLoadOptions &o) { o.anySym = o.zeroSym = true; },
         {"__crc_thing", "at_zero", "unloaded"},
         {}},
        {"ZEROSYM keeps only the zero one",
         [](ElfLoadOptions &o) { o.zeroSym = true; },
         {"at_zero"},
         {"__crc_thing", "unloaded"}},
        {"STRIPPREFIX",
         [](ElfLoadOptions &o) { std::strcpy(o.stripPrefix, "he"), o.stripPrefixLength = 2; },
         {"lper", "main"},
         {"helper"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QvxTest::TearDown();
        SetUp();
        c.set(ELF_Options());
        ASSERT_EQ(Load(Program()), 0) << ELF_LastLoadError();
        auto symbols = Symbols();
        for (const std::string &name : c.present)
            EXPECT_TRUE(symbols.count(name)) << name;
        for (const std::string &name : c.absent)
            EXPECT_FALSE(symbols.count(name)) << name;
    }
}

TEST_F(ElfLoadTest, SegmentPlacementOptions) {
    struct Case {
        const char *what;
        void (*set)(ElfLoadOptions &);
        std::uint32_t address;
        std::vector<std::uint8_t> expect;
        std::uint32_t absentAt;
    } cases[] = {
        {"CODEZERO fills the memory size with zeros", [](ElfLoadOptions &o) { o.codeZero = true; }, 0x8010,
         std::vector<std::uint8_t>(0x20, 0), 0x2000},
        {"LOGLOAD writes to the virtual address", [](ElfLoadOptions &o) { o.logLoad = true; }, 0x2000,
         Pattern(0x10, 2), 0x8000},
        {"LOCATEAT moves the first segment and keeps the distances",
         [](ElfLoadOptions &o) { o.locateAtPending = true, o.locateAt = 0x40000; }, 0x47000, Pattern(0x10, 2),
         0x8000},
        {"NOFILEHDR trims nothing when the header is not loaded",
         [](ElfLoadOptions &o) { o.headerOmission = 1; }, 0x1000, Pattern(0x40, 1), 0x2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QvxTest::TearDown();
        SetUp();
        c.set(ELF_Options());
        ASSERT_EQ(Load(Program()), 0) << ELF_LastLoadError();
        EXPECT_EQ(Memory(c.address, static_cast<std::uint32_t>(c.expect.size())), c.expect);
        EXPECT_EQ(g_memory.count(c.absentAt), 0u);
    }
}

TEST_F(ElfLoadTest, HeaderOmissionTrimsTheSegmentThatHoldsTheHeaders) {
    // One segment from file offset 0 that holds the ELF header, the program headers and the code.
    ElfImage image;
    image.segments.push_back({1, 0x1000, 0x1000, {}, 0, 4, 0});
    image.sections.push_back({".text", 1, 6, 0x1054, Pattern(0x20, 9), 0x54});
    std::vector<std::uint8_t> bytes = image.Build();
    // Let the segment cover headers and code: file size 0x74.
    bytes[52 + 16] = 0x74, bytes[52 + 20] = 0x74;
    const std::string path = Save(bytes);

    ELF_Options().headerOmission = 1;
    ASSERT_EQ(ELF_RunLoad(path.c_str()), 0) << ELF_LastLoadError();
    EXPECT_EQ(g_memory.count(0x1033), 0u);
    EXPECT_EQ(Memory(0x1034, 0x74 - 52), std::vector<std::uint8_t>(bytes.begin() + 52, bytes.begin() + 0x74));

    // NoPHDRS with the table strictly inside the segment: loaded whole, with the warning.
    QvxTest::TearDown();
    SetUp();
    ELF_Options().headerOmission = 2;
    ASSERT_EQ(ELF_RunLoad(Save(bytes).c_str()), 0) << ELF_LastLoadError();
    EXPECT_EQ(Memory(0x1000, 0x74), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 0x74));
    EXPECT_TRUE(Logged("!!Option /NoPHDRS ignored"));
}

TEST_F(ElfLoadTest, BigEndianFileLoadsSwappedWithTheByteOrderWarning) {
    ElfImage image = Program();
    image.bigEndian = true;
    ASSERT_EQ(Load(image), 0) << ELF_LastLoadError();
    EXPECT_TRUE(Logged("#load_invmagic"));
    EXPECT_EQ(Symbols()["counter"]->start, 0x2000u);
    EXPECT_EQ(Memory(0x1000, 4), Bytes({1, 8, 15, 22}));
    EXPECT_EQ(g_starts, std::vector<std::uint32_t>{0x1000});
}

TEST_F(ElfLoadTest, DiagnosticLinePerSegment) {
    ELF_Environment().diag = true;
    ASSERT_EQ(Load(Program()), 0) << ELF_LastLoadError();
    ASSERT_GE(g_printed.size(), 2u);
    EXPECT_EQ(g_printed[0], "loading prog.header #0 of \"prog\" to 00001000++3f");
    EXPECT_EQ(g_printed[1], "loading prog.header #1 of \"prog\" to 00008000++f");
}

TEST_F(ElfLoadTest, SectionLoadWritesChosenSections) {
    ELF_Options().sectionLoad = true;
    std::strcpy(ELF_Options().loadSectionName, "!.text");
    ASSERT_EQ(Load(Program()), 0) << ELF_LastLoadError();
    EXPECT_EQ(g_memory.count(0x1000), 0u);
    EXPECT_EQ(Memory(0x2000, 0x10), Pattern(0x10, 2)); // sections go to their own addresses
    EXPECT_EQ(g_memory.count(0x2010), 0u);             // .bss has no file data
    EXPECT_TRUE(Symbols().count("main"));
}

TEST_F(ElfLoadTest, HostileFilesEndWithAClearError) {
    const std::vector<std::uint8_t> good = Program().Build();
    auto put32 = [](std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const std::uint32_t shoff = good[32] | good[33] << 8 | good[34] << 16 | good[35] << 24;
    const std::size_t symtabHeader = shoff + 40 * 4, strtabHeader = shoff + 40 * 5;
    struct Case {
        const char *what;
        std::function<void(std::vector<std::uint8_t> &)> mutate;
        std::string error;
    } cases[] = {
        {"not an ELF file", [&](auto &b) { b[1] = 'X'; }, "#load_wrongform"},
        {"truncated in the header", [](auto &b) { b.resize(30); }, "#file_erreof"},
        {"truncated in the section headers", [&](auto &b) { b.resize(shoff + 50); }, "#load_wrongitem"},
        {"bad ident version", [](auto &b) { b[6] = 2; }, "#load_wrongitem"},
        {"bad class", [](auto &b) { b[4] = 7; }, "#load_wrongitem"},
        {"relocatable without RELOC", [](auto &b) { b[16] = 1; }, "#load_hasreloc"},
        {"section headers beyond the file", [&](auto &b) { put32(b, 32, 0x7FFFFFF0); }, "#load_wrongitem"},
        {"huge section count", [](auto &b) { b[48] = 0xFE, b[49] = 0xFF; }, "#load_wrongitem"},
        {"huge program-header count", [](auto &b) { b[44] = 0xFF, b[45] = 0xFE; }, "#load_wrongitem"},
        {"short section-header entries", [](auto &b) { b[46] = 8; }, "#load_wrongitem"},
        {"name-table index out of range", [](auto &b) { b[50] = 0x40; }, "#load_wrongitem"},
        {"string table beyond the file", [&](auto &b) { put32(b, strtabHeader + 20, 0x7FFFFFFF); },
         "#file_erreof"},
        {"symbol name offset beyond the string table", [&](auto &b) { put32(b, shoff + 40 * 5 + 20, 3); },
         "#load_wrongitems"},
        {"symbol table beyond the file", [&](auto &b) { put32(b, symtabHeader + 16, 0x7FFFFF00); },
         "#load_seekerr"},
        {"segment beyond the file", [&](auto &b) { put32(b, 52 + 4, 0x7FFFFF00); }, "#load_seekerr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QvxTest::TearDown();
        SetUp();
        std::vector<std::uint8_t> bytes = good;
        c.mutate(bytes);
        EXPECT_EQ(ELF_RunLoad(Save(bytes).c_str()), -1);
        EXPECT_EQ(ELF_LastLoadError(), c.error);
    }
}

TEST_F(ElfLoadTest, UnnamedSectionWhenTheNameIsOutsideTheNameTable) {
    ElfImage image = Program();
    std::vector<std::uint8_t> bytes = image.Build();
    const std::uint32_t shoff = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | bytes[35] << 24;
    bytes[shoff + 40] = 0xFF, bytes[shoff + 41] = 0xFF; // .text's name offset
    ASSERT_EQ(ELF_RunLoad(Save(bytes).c_str()), 0) << ELF_LastLoadError();
    EXPECT_EQ(std::string(Sections()[0]->head.name), "unnamed");
}

TEST(ElfLeb128, DecodesAndFlagsOverlongNumbers) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint64_t unsignedValue;
        std::int64_t signedValue;
        int length;
    } cases[] = {
        {{0x02}, 2, 2, 1},
        {{0x7F}, 127, -1, 1},
        {{0x80, 0x01}, 128, 128, 2},
        {{0xE5, 0x8E, 0x26}, 624485, 624485, 3},
        {{0xC0, 0xBB, 0x78}, 0x1E1DC0, -123456, 3},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, ~0ull, -1, 10},
    };
    for (const Case &c : cases) {
        int length = -1;
        EXPECT_EQ(DWARF_DecodeUleb(c.bytes.data(), &length), c.unsignedValue);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(DWARF_DecodeSleb(c.bytes.data(), &length), c.signedValue);
        EXPECT_EQ(length, c.length);
    }
    const std::vector<std::uint8_t> overlong(10, 0x80);
    int length = -1;
    DWARF_DecodeUleb(overlong.data(), &length);
    EXPECT_EQ(length, 0);
}

// A host program built by the compiler on this machine, checked against readelf and nm.
class ElfHostFileTest : public ElfLoadTest {
protected:
    void SetUp() override {
        ElfLoadTest::SetUp();
        const std::string source = (TempDir() / "prog.c").string();
        std::ofstream(source) << "int counter = 3;\nstatic int hidden(int x) { return x + counter; }\n"
                                 "int main(void) { return hidden(2); }\n";
        path_ = (TempDir() / "prog").string();
        if (std::system(("gcc -g -O0 -no-pie -o " + path_ + " " + source + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "gcc cannot build the host program";
        if (Shell("which readelf nm").empty())
            GTEST_SKIP() << "readelf or nm missing";
    }
    std::string path_;
};

TEST_F(ElfHostFileTest, SectionSlotsAndSymbolsMatchTheBinutils) {
    ELF_Environment().write = nullptr; // a host binary is not written anywhere
    ASSERT_EQ(ELF_RunLoad(path_.c_str()), 0) << ELF_LastLoadError();
    EXPECT_FALSE(Logged("#load_invmagic")); // never for 64-bit files

    // readelf -SW: [Nr] Name Type Address Off Size ...
    std::istringstream sections(Shell("readelf -SW " + path_));
    std::string line;
    int checked = 0;
    const std::map<std::string, ElfSlotId> slots = {
        {".debug_info", ELF_SLOT_DEBUG_INFO}, {".debug_abbrev", ELF_SLOT_DEBUG_ABBREV},
        {".debug_line", ELF_SLOT_DEBUG_LINE}, {".debug_str", ELF_SLOT_DEBUG_STR},
        {".symtab", ELF_SLOT_SYMTAB},         {".strtab", ELF_SLOT_STRTAB},
        {".eh_frame", ELF_SLOT_EH_FRAME},
    };
    while (std::getline(sections, line)) {
        const auto close = line.find(']');
        if (line.find('[') == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        std::string name, type, address, offset, size;
        fields >> name >> type >> address >> offset >> size;
        auto it = slots.find(name);
        if (it == slots.end())
            continue;
        SCOPED_TRACE(name);
        const ElfSectionSlot *slot = ELF_Slot(it->second);
        EXPECT_EQ(std::string(slot->name), name);
        EXPECT_EQ(slot->fileOffset, std::stoull(offset, nullptr, 16));
        EXPECT_EQ(slot->size, std::stoull(size, nullptr, 16));
        ++checked;
    }
    EXPECT_GE(checked, 6);

    // nm: value type name; every defined function and object is entered at its value.
    std::istringstream nm(Shell("nm " + path_));
    auto symbols = Symbols();
    int found = 0;
    while (std::getline(nm, line)) {
        std::istringstream fields(line);
        std::string value, type, name;
        if (!(fields >> value >> type >> name) || (type != "T" && type != "t" && type != "D" && type != "d"))
            continue;
        if (name == "main" || name == "counter" || name == "hidden") {
            ASSERT_TRUE(symbols.count(name)) << name;
            EXPECT_EQ(symbols[name]->start, static_cast<std::uint32_t>(std::stoull(value, nullptr, 16)))
                << name;
            ++found;
        }
    }
    EXPECT_EQ(found, 3);
}

TEST_F(ElfHostFileTest, NoDebugKeepsSymbolsButEmptiesTheDebugSlots) {
    ELF_Environment().write = nullptr;
    ELF_Options().noDebug = true;
    ASSERT_EQ(ELF_RunLoad(path_.c_str()), 0) << ELF_LastLoadError();
    EXPECT_EQ(ELF_Slot(ELF_SLOT_DEBUG_INFO)->size, 0u);
    EXPECT_EQ(ELF_Slot(ELF_SLOT_DEBUG_LINE)->size, 0u);
    EXPECT_TRUE(Symbols().count("main"));
}
} // namespace

namespace {
std::vector<std::string> g_calls;
std::vector<std::uint8_t> g_strings, g_abbrev;

TEST_F(ElfHostFileTest, DebugSequenceReadsTheStringSectionsAndCallsTheReadersInOrder) {
    ELF_Environment().write = nullptr;
    g_calls.clear();
    ElfDebugReaders &r = ELF_DebugReaders();
    r.ehFrame = [] { return g_calls.push_back("eh_frame"), 0; };
    r.startDebugInfo = [] {
        // The strings are in place before the units are read.
        std::uint32_t size = 0;
        const std::uint8_t *data = ELF_SectionBuffer(ELF_SLOT_DEBUG_STR, &size);
        g_strings.assign(data, data + size);
        data = ELF_SectionBuffer(ELF_SLOT_DEBUG_ABBREV, &size);
        g_abbrev.assign(data, data + size);
        g_calls.push_back("start");
    };
    // A reader that asks to be called again runs until it says it is done.
    static int units;
    units = 0;
    r.readUnits = [](bool types) {
        return g_calls.push_back(types ? "types" : "units"), ++units < 3 ? 1 : 0;
    };
    r.readLines = [] { return g_calls.push_back("lines"), 0; };
    r.readFrames = [] { return g_calls.push_back("frames"), 0; };
    r.postPass = [](int step) { g_calls.push_back("post" + std::to_string(step)); };
    ASSERT_EQ(ELF_RunLoad(path_.c_str()), 0) << ELF_LastLoadError();

    std::vector<std::string> expect = {"eh_frame", "start", "units", "units", "units", "lines"};
    if (ELF_Slot(ELF_SLOT_DEBUG_FRAME)->size)
        expect.push_back("frames");
    for (int step = 44; step <= 50; ++step)
        expect.push_back("post" + std::to_string(step));
    // .debug_types is absent from a gcc 64-bit DWARF 5 program: no "types" call.
    EXPECT_EQ(g_calls, expect);

    auto fileBytes = [&](const char *section) {
        std::ifstream in(path_, std::ios::binary);
        std::vector<std::uint8_t> all((std::istreambuf_iterator<char>(in)), {});
        std::istringstream table(Shell("readelf -SW " + path_));
        std::string line;
        while (std::getline(table, line)) {
            const auto close = line.find(']');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(line.substr(close + 1));
            std::string name, type, address, offset, size;
            fields >> name >> type >> address >> offset >> size;
            if (name == section) {
                const auto at = std::stoull(offset, nullptr, 16), n = std::stoull(size, nullptr, 16);
                return std::vector<std::uint8_t>(all.begin() + at, all.begin() + at + n);
            }
        }
        return std::vector<std::uint8_t>();
    };
    EXPECT_EQ(g_strings, fileBytes(".debug_str"));
    EXPECT_EQ(g_abbrev, fileBytes(".debug_abbrev"));
    EXPECT_FALSE(g_strings.empty());
    // The whole-read buffers are gone after the load.
    EXPECT_EQ(ELF_Slot(ELF_SLOT_DEBUG_ABBREV)->data, nullptr);
}
} // namespace

namespace {
std::vector<std::string> g_patches;

TEST_F(ElfLoadTest, PatchTableAndItsNames) {
    ElfImage image = Program();
    std::vector<std::uint8_t> patch = {1, 0, 0, 0};
    auto entry = [&](std::uint32_t address, int kind, std::vector<std::uint8_t> a,
                     std::vector<std::uint8_t> b) {
        for (int k = 0; k < 4; ++k)
            patch.push_back(static_cast<std::uint8_t>(address >> (8 * k)));
        patch.insert(patch.end(),
                     {0, 0, static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(a.size())});
        patch.insert(patch.end(), a.begin(), a.end());
        patch.insert(patch.end(), b.begin(), b.end());
    };
    entry(0x1000, 2, {'a', 'b'}, {'c', 'd'}); // at 4
    entry(0x2000, 9, {'x'}, {'y'});           // at 16
    entry(0x3000, 5, {'p'}, {'q'});           // at 26: unknown kind ends the table
    std::vector<std::uint8_t> aerie = {4, 0, 0,   0,   'f', 'i', 'r', 's', 't', 0, 0,   0, 16, 0,
                                       0, 0, 's', 'e', 'c', 0,   99,  0,   0,   0, 'z', 0, 0,  0};
    image.sections.push_back({".ghpepatch", 1, 0, 0, patch});
    image.sections.push_back({".aerie", 1, 0, 0, aerie});
    g_patches.clear();
    // The entries live for the load: look at them from the last reader step.
    ELF_DebugReaders().postPass = [](int step) {
        if (step != 50)
            return;
        for (std::uint32_t p : {4u, 16u, 26u}) {
            const ElfPatchEntry *e = ELF_PatchEntryAt(p);
            if (e)
                g_patches.push_back(std::to_string(p) + ":" + std::to_string(e->kind) + ":" +
                                    std::string(reinterpret_cast<const char *>(e->original), e->count) + ">" +
                                    std::string(reinterpret_cast<const char *>(e->replacement), e->count) +
                                    ":" + e->name);
        }
    };
    ASSERT_EQ(Load(image), 0) << ELF_LastLoadError();
    EXPECT_EQ(g_patches, (std::vector<std::string>{"4:2:ab>cd:first", "16:9:x>y:sec"}));
    int warnings = 0;
    for (const std::string &line : ELF_LoadLog())
        warnings += line.rfind("#load_wwrongitems", 0) == 0;
    EXPECT_EQ(warnings, 2); // the unknown kind and the name of no entry
    // One patch record per entry, with the address and the fixed access word.
    const auto &list = context_->lists[SYM_LIST_PATCHES];
    ASSERT_EQ(list.count, 2u);
    const auto *first = static_cast<const SymLoaderRecord *>(list.head);
    EXPECT_EQ(first->start, 0x1000u);
    EXPECT_EQ(first->access, 0x11100000u);
    EXPECT_EQ(ELF_PatchEntryCount(), 0u); // released with the load
}
} // namespace

namespace {
TEST_F(ElfLoadTest, ProducerOptionsChooseTheDemanglingStyle) {
    struct Case {
        const char *what;
        void (*set)(ElfLoadOptions &);
        int style;
    } cases[] = {
        {"none", [](ElfLoadOptions &) {}, 1},
        {"IA64", [](ElfLoadOptions &o) { o.ia64 = o.gnu = true; }, 2048},
        {"GNU", [](ElfLoadOptions &o) { o.gnu = true; }, 112},
        {"GNU WRS", [](ElfLoadOptions &o) { o.gnu = o.wrs = true; }, 48},
        {"GHS", [](ElfLoadOptions &o) { o.ghsVersion = 1; }, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QvxTest::TearDown();
        SetUp();
        c.set(ELF_Options());
        ELF_Options().prefix = std::string(c.what) == "GNU";
        ASSERT_EQ(Load(Program()), 0) << ELF_LastLoadError();
        EXPECT_EQ(context_->demangleStyle, c.style);
        EXPECT_EQ(context_->firstLeadingChar, ELF_Options().prefix ? '_' : -1);
    }
}
} // namespace

namespace {
TEST_F(ElfLoadTest, DebugSectionTableFromTheSectionHeaders) {
    ElfImage image = Program();
    const std::vector<std::uint8_t> abbrev = {1, 0x11, 1, 0x03, 0x08, 0, 0, 0, 0, 0xAA, 0xBB};
    image.sections.push_back({".debug_info", 1, 0, 0x500, Pattern(8, 3)});
    image.sections.push_back({".debug_info", 1, 0, 0, Pattern(12, 4)});
    image.sections.push_back({".rela.debug_info", 4, 0, 0, Pattern(24, 5)});
    image.sections.push_back({".rel.debug_loclists", 9, 0, 0, Pattern(16, 6)});
    image.sections.push_back({".debug_loclists", 1, 0, 0, Pattern(4, 7)});
    image.sections.push_back({".stab", 1, 0, 0x40, Pattern(12, 8)});
    image.sections.push_back({".debuginfo", 1, 0, 0, abbrev});
    // A section of core 2 (field 3) and one of core 0 (field 1).
    image.sections.push_back({".core2", 1, 0x60000002, 0x9000, Pattern(4, 9)});
    image.sections.push_back({".core0", 1, 0x20000002, 0xA000, Pattern(4, 9)});
    ELF_Options().relocInfo = true;
    ELF_Options().coreMask = 1;
    // The excluded ranges serve the readers during the load.
    static bool inCore2, inCore0;
    inCore2 = inCore0 = false;
    ELF_DebugReaders().postPass = [](int step) {
        if (step == 44)
            inCore2 = ELF_AddrInFilteredSection(0x9003), inCore0 = ELF_AddrInFilteredSection(0xA000);
    };
    ASSERT_EQ(Load(image), 0) << ELF_LastLoadError();

    // The second .debug_info replaced the first with a warning, and then .debuginfo replaced both.
    EXPECT_TRUE(Logged("#load_wwrongitem"));
    const ElfSectionSlot *info = ELF_Slot(ELF_SLOT_DEBUG_INFO);
    EXPECT_STREQ(info->name, ".debuginfo");
    // The combined section's abbreviations end with 0, 0 after 9 bytes; the unit data follows.
    const ElfSectionSlot *abbrevSlot = ELF_Slot(ELF_SLOT_DEBUG_ABBREV);
    EXPECT_EQ(abbrevSlot->size, 9u);
    EXPECT_EQ(ELF_SectionInfo().combinedInfoStart, 8u);
    // Only the RELA form pairs with .debug_loclists; the REL one is a relocation section of its own.
    EXPECT_EQ(info->relocSize, 24u);
    EXPECT_EQ(ELF_Slot(ELF_SLOT_DEBUG_LOCLISTS)->relocSize, 0u);
    EXPECT_TRUE(ELF_SectionInfo().relaFormat == false); // the REL section came last
    EXPECT_EQ(ELF_SectionInfo().relocSectionCount, 1u);
    // A stabs section at a non-zero address is used with the warning.
    EXPECT_EQ(ELF_Slot(ELF_SLOT_STAB)->size, 12u);
    EXPECT_TRUE(Logged("#load_debnotzero"));
    // The section of the core that is not selected is excluded and not registered.
    EXPECT_TRUE(inCore2);
    EXPECT_FALSE(inCore0);
    bool core0 = false, core2 = false;
    for (const SymSectionRecord *s : Sections()) {
        core0 |= std::string(s->head.name) == ".core0";
        core2 |= std::string(s->head.name) == ".core2";
    }
    EXPECT_TRUE(core0);
    EXPECT_FALSE(core2);
}

TEST_F(ElfLoadTest, ExtendedSectionAndSegmentCounts) {
    std::vector<std::uint8_t> bytes = Program().Build();
    const std::uint32_t shoff = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | bytes[35] << 24;
    const std::uint16_t shnum = static_cast<std::uint16_t>(bytes[48] | bytes[49] << 8);
    // e_shnum 0 and e_phnum 0xFFFF: the counts stand in section header 0 (sh_size, sh_info).
    bytes[48] = bytes[49] = 0;
    bytes[44] = bytes[45] = 0xFF;
    bytes[shoff + 20] = static_cast<std::uint8_t>(shnum);
    bytes[shoff + 28] = 2;
    ASSERT_EQ(ELF_RunLoad(Save(bytes).c_str()), 0) << ELF_LastLoadError();
    EXPECT_EQ(Memory(0x8000, 0x10), Pattern(0x10, 2));
    EXPECT_TRUE(Symbols().count("main"));
}
} // namespace

namespace {
// Every byte of the headers and tables set to values that break bounds: the load either runs or
// ends with a message identifier, never reads or writes outside what it owns (the sanitizers
// watch).
TEST_F(ElfLoadTest, MutatedFilesLoadOrFailCleanly) {
    ElfImage image = Program();
    image.sections.push_back({".debug_info", 1, 0, 0, Pattern(16, 3)});
    image.sections.push_back({".debug_str", 1, 0, 0, Pattern(16, 4)});
    const std::vector<std::uint8_t> good = image.Build();
    // The ELF header byte by byte; in the program and section headers the low and the high byte of
    // every word, where offsets, sizes and counts go out of range.
    std::vector<std::size_t> positions;
    for (std::size_t at = 0; at < 52; ++at)
        positions.push_back(at);
    const std::uint32_t shoff = good[32] | good[33] << 8 | good[34] << 16 | good[35] << 24;
    for (std::size_t at = 52; at < 52 + 64; at += 4)
        positions.insert(positions.end(), {at, at + 3});
    for (std::size_t at = shoff + 40; at < good.size(); at += 4)
        positions.insert(positions.end(), {at, at + 3});
    int failed = 0, loaded = 0;
    for (std::size_t at : positions) {
        for (std::uint8_t v : {std::uint8_t(0x80), std::uint8_t(0xFF)}) {
            if (good[at] == v)
                continue;
            std::vector<std::uint8_t> bytes = good;
            bytes[at] = v;
            g_memory.clear();
            const int result = ELF_RunLoad(Save(bytes).c_str());
            if (result == 0) {
                ++loaded;
            } else {
                ++failed;
                EXPECT_EQ(ELF_LastLoadError().rfind("#", 0), 0u) << "byte " << at << " = " << int(v);
            }
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);
}
} // namespace

// Every function and object nm lists for a compiler-built program of either byte order is entered
// at its address, the statics of two units that share a name included.
TEST_F(ElfLoadTest, CorpusSymbolsMatchNm) {
    TST_CORPUS_OR_SKIP();
    ELF_Environment().write = nullptr;
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        std::multimap<std::string, std::uint32_t> entered;
        for (auto *s = static_cast<const SymbolRecord *>(SYM_CurrentContext()->lists[SYM_LIST_SYMBOLS].head);
             s; s = s->link)
            entered.emplace(std::string(s->name, s->nameLength), s->start);
        std::istringstream nm(TST_RunTool("nm --defined-only " + program.path.string()));
        std::string line;
        int checked = 0;
        while (std::getline(nm, line)) {
            std::istringstream fields(line);
            std::string value, type, name;
            if (!(fields >> value >> type >> name) ||
                std::string("TtDdBb").find(type[0]) == std::string::npos || name[0] == '.' ||
                (name[0] == '_' && name.rfind("_Z", 0) != 0))
                continue;
            const auto address = static_cast<std::uint32_t>(std::stoull(value, nullptr, 16));
            bool found = false;
            for (auto [it, end] = entered.equal_range(name); it != end; ++it)
                found = found || it->second == address;
            EXPECT_TRUE(found) << name << " at " << value;
            ++checked;
        }
        EXPECT_GE(checked, program.cplusplus ? 6 : 10);
    }
}
