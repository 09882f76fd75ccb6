// Structures, unions and classes read from the corpus programs, checked against llvm-dwarfdump, and a
// hand-made unit whose member type leads back to its own structure.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sym/db/store.h"
#include "sym/db/typecomplete.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwstruct.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"
#include "testing/corpus.h"
#include "testing/elfimage.h"
#include "testing/fixture.h"

namespace {

struct MemberModel {
    std::string name;
    std::uint64_t position = 0;
    unsigned bitWidth = 0;
    std::uint16_t flags = 0;
    bool operator==(const MemberModel &) const = default;
};
std::ostream &operator<<(std::ostream &os, const MemberModel &m) {
    return os << m.name << "@" << m.position << "/" << m.bitWidth << " flags " << m.flags;
}
struct TypeModel {
    std::string name;
    int kind = 0;
    std::int32_t size = 0;
    std::vector<MemberModel> members;
    int bases = -1, methods = -1, templates = -1, vtableMember = -2;
    bool firstMemberUnknown = false;
};

// A DIE of llvm-dwarfdump's listing.
struct DumpDie {
    std::uint32_t offset;
    std::string tag;
    int depth;
    std::map<std::string, std::string> attrs;
};
std::vector<DumpDie> ParseDump(const std::string &text) {
    std::vector<DumpDie> dies;
    const std::regex die(R"(^0x([0-9a-f]+):( +)(DW_TAG_\w+))");
    const std::regex attr(R"(^ +(DW_AT_\w+)\s+\((.*)\)$)");
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, die)) {
            dies.push_back(DumpDie{static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)),
                                   m[3],
                                   static_cast<int>(m[2].length()),
                                   {}});
        } else if (!dies.empty() && std::regex_search(line, m, attr)) {
            dies.back().attrs[m[1]] = m[2];
        }
    }
    return dies;
}
std::uint64_t Number(const std::string &v) {
    return std::stoull(v, nullptr, 0);
}
std::string Quoted(const std::string &v) {
    const auto a = v.find('"'), b = v.rfind('"');
    return a == std::string::npos || b == a ? v : v.substr(a + 1, b - a - 1);
}

std::map<std::uint32_t, TypeModel> g_read;
// The compile-unit reader that sets the language switches is not part of these tests: the program's
// language stands in for it.
bool g_cUnits = false;
std::vector<std::uint32_t> g_wanted;

TypeModel Capture(std::uint32_t offset) {
    TypeModel out;
    SymTypeRecord *t = *DWARF_OffsetMapSlot(offset);
    if (!t)
        return out;
    out.name.assign(t->name ? t->name : "", t->nameLength);
    out.kind = t->kind;
    out.size = t->size;
    auto *members = static_cast<SymMember *>(t->data);
    for (std::uintptr_t i = 0; members && i < t->count; ++i)
        out.members.push_back(
            MemberModel{std::string(members[i].name ? members[i].name : "", members[i].nameLength),
                        members[i].position, members[i].bitWidth & 0x7F, members[i].flags});
    if (members && t->count) {
        out.firstMemberUnknown = members[0].type == DWARF_UnknownType();
    }
    if (const SymMemberHeader *h = SYM_MemberHeader(t)) {
        out.bases = h->baseCount;
        out.methods = h->methodCount;
        out.templates = h->templateCount;
        out.vtableMember = h->vtableMember;
    }
    return out;
}

class DwarfStructTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        SYM_NewLoadContext(false);
        ELF_LoadResetOptions();
        ElfLoadEnvironment &env = ELF_Environment();
        env = ElfLoadEnvironment{};
        env.write = [](const ParAddress &, const std::uint8_t *, std::uint32_t) { return 1; };
        env.print = [](const char *) {};
        env.contextName = "prog";
        ELF_ClearLoadLog();
        ElfDebugReaders &r = ELF_DebugReaders();
        r.startDebugInfo = DWARF_StartDebugInfo;
        r.readUnits = [](bool types) { return DWARF_ReadUnits(types); };
        r.freeDieTables = [] {
            for (std::uint32_t offset : g_wanted)
                g_read[offset] = Capture(offset);
            DWARF_EndDebugInfo();
        };
        g_read.clear();
        g_wanted.clear();
        DWARF_ClearTagHandlers();
        DWARF_InstallUnitEntryHandler();
        DWARF_RegisterStructHandlers();
        g_cUnits = false;
        DWARF_SetUnitResetHook([] { DWARF_Producer().cUnit = g_cUnits; });
    }
    void TearDown() override {
        for (std::uint32_t tag : {0x11u, 0x3cu, 0x4au, 0x13u, 0x02u, 0x17u})
            DWARF_SetTagHandler(tag, nullptr);
        DWARF_SetUnitResetHook(nullptr);
        ElfDebugReaders &r = ELF_DebugReaders();
        r = ElfDebugReaders{};
        QvxTest::TearDown();
    }
    static int Warnings() {
        int n = 0;
        for (const std::string &line : ELF_LoadLog())
            n += line.rfind("#load_wwrongitems", 0) == 0;
        return n;
    }
};

// The expected member list of a structure DIE from llvm-dwarfdump: bases first, then the data
// members in file order, static members (declarations) left out.
TypeModel Expected(const std::vector<DumpDie> &dies, std::size_t index) {
    const DumpDie &s = dies[index];
    TypeModel t;
    t.name = Quoted(s.attrs.at("DW_AT_name"));
    t.size = static_cast<std::int32_t>(Number(s.attrs.at("DW_AT_byte_size")));
    t.kind = s.tag == "DW_TAG_class_type" ? 8 : s.tag == "DW_TAG_union_type" ? 7 : 6;
    const bool isUnion = t.kind == 7;
    std::vector<MemberModel> bases, data;
    int methods = 0, templates = 0;
    for (std::size_t i = index + 1; i < dies.size() && dies[i].depth > s.depth; ++i) {
        const DumpDie &c = dies[i];
        if (c.depth != s.depth + 2)
            continue;
        auto attr = [&](const char *name) { return c.attrs.count(name) ? c.attrs.at(name) : std::string(); };
        if (c.tag == "DW_TAG_inheritance") {
            bases.push_back(MemberModel{"", Number(attr("DW_AT_data_member_location")) * 8, 0, 0});
        } else if (c.tag == "DW_TAG_member" && !c.attrs.count("DW_AT_declaration")) {
            MemberModel m{Quoted(attr("DW_AT_name")), 0, 0, 0};
            if (c.attrs.count("DW_AT_data_member_location"))
                m.position = Number(attr("DW_AT_data_member_location")) * 8;
            if (c.attrs.count("DW_AT_bit_size")) {
                m.bitWidth = static_cast<unsigned>(Number(attr("DW_AT_bit_size")));
                if (c.attrs.count("DW_AT_data_bit_offset")) {
                    m.position = Number(attr("DW_AT_data_bit_offset"));
                } else {
                    m.position = (m.position / 8) | (Number(attr("DW_AT_bit_offset")) << 32) |
                                 (Number(attr("DW_AT_byte_size")) << 48);
                    m.flags = 0x1000;
                }
            }
            if (isUnion)
                m.position = m.flags == 0x1000 ? m.position & ~0xFFFFFFFFull : 0;
            if (m.name.rfind("_vptr", 0) == 0)
                m.flags |= 0x20;
            if (attr("DW_AT_accessibility").find("protected") != std::string::npos)
                m.flags |= 1;
            else if (attr("DW_AT_accessibility").find("private") != std::string::npos ||
                     (t.kind == 8 && attr("DW_AT_accessibility").empty()))
                m.flags |= 2;
            data.push_back(m);
        } else if (c.tag == "DW_TAG_subprogram" && c.attrs.count("DW_AT_name")) {
            ++methods;
        } else if ((c.tag == "DW_TAG_template_type_parameter" ||
                    c.tag == "DW_TAG_template_value_parameter") &&
                   c.attrs.count("DW_AT_type")) {
            ++templates;
        }
    }
    t.members = bases;
    t.members.insert(t.members.end(), data.begin(), data.end());
    const bool header = !bases.empty() || methods || templates;
    t.bases = header ? static_cast<int>(bases.size()) : -1;
    t.methods = header ? methods : -1;
    t.templates = header ? templates : -1;
    return t;
}

TEST_F(DwarfStructTest, CorpusStructuresMatchLlvmDwarfdump) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        const std::vector<DumpDie> dies =
            ParseDump(TST_RunTool("llvm-dwarfdump --debug-info " + program.path.string()));
        std::vector<std::size_t> defined;
        for (std::size_t i = 0; i < dies.size(); ++i)
            if ((dies[i].tag == "DW_TAG_structure_type" || dies[i].tag == "DW_TAG_class_type" ||
                 dies[i].tag == "DW_TAG_union_type") &&
                dies[i].attrs.count("DW_AT_byte_size") && dies[i].attrs.count("DW_AT_name")) {
                defined.push_back(i);
                g_wanted.push_back(dies[i].offset);
            }
        g_cUnits = !program.cplusplus;
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        EXPECT_EQ(Warnings(), 0);
        std::map<std::string, int> seen;
        for (std::size_t i : defined) {
            const TypeModel want = Expected(dies, i);
            const TypeModel &got = g_read[dies[i].offset];
            SCOPED_TRACE(want.name);
            ++seen[want.name];
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.size, want.size);
            EXPECT_EQ(got.members, want.members);
            EXPECT_EQ(got.bases, want.bases);
            EXPECT_EQ(got.methods, want.methods);
            EXPECT_EQ(got.templates, want.templates);
            // The class with a virtual function holds its own virtual-table pointer; its heir has it
            // in the base.
            if (want.name == "Shape")
                EXPECT_EQ(got.vtableMember, 0);
            if (want.name == "Rect")
                EXPECT_EQ(got.vtableMember, -1);
        }
        if (program.cplusplus) {
            for (const char *name : {"Shape", "Rect", "Buffer<int, 8>", "Buffer<double, 4>"})
                EXPECT_GT(seen[name], 0) << name;
        } else {
            EXPECT_GT(seen["point"], 0);
            EXPECT_GT(seen["word"], 0);
        }
    }
}

// Bit fields checked against gdb's own layout of struct point (bit position and width).
TEST_F(DwarfStructTest, PointBitFieldsMatchGdb) {
    TST_CORPUS_OR_SKIP();
    int gdbStatus = 1;
    TST_RunTool("command -v gdb-multiarch || command -v gdb", &gdbStatus);
    if (gdbStatus != 0)
        GTEST_SKIP() << "gdb is not installed";
    for (const TstCorpusProgram &program : TST_CorpusSelect(0, 0)) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        const std::vector<DumpDie> dies =
            ParseDump(TST_RunTool("llvm-dwarfdump --debug-info " + program.path.string()));
        for (const DumpDie &d : dies)
            if (d.tag == "DW_TAG_structure_type" && d.attrs.count("DW_AT_name") &&
                Quoted(d.attrs.at("DW_AT_name")) == "point" && d.attrs.count("DW_AT_byte_size"))
                g_wanted.push_back(d.offset);
        ASSERT_FALSE(g_wanted.empty());
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        const TypeModel &got = g_read[g_wanted[0]];
        // "/* offset | size */  /*  8: 0 | 4 */  unsigned int flags : 3;" ; bit = 8 * byte + bit.
        const std::string gdb =
            TST_RunTool("$(command -v gdb-multiarch || command -v gdb) -batch -ex 'ptype /o struct point' " +
                        program.path.string() + " 2>/dev/null");
        const std::regex row(R"(/\*\s+(\d+):\s*(\d+)\s*\|\s*\d+\s*\*/\s+[\w ]+?\s(\w+)\s*:\s*(\d+);)");
        int checked = 0;
        for (std::sregex_iterator it(gdb.begin(), gdb.end(), row), end; it != end; ++it) {
            const std::string name = (*it)[3];
            const std::uint64_t bit = std::stoull((*it)[1]) * 8 + std::stoull((*it)[2]);
            const unsigned width = static_cast<unsigned>(std::stoul((*it)[4]));
            bool found = false;
            for (const MemberModel &m : got.members) {
                if (m.name != name)
                    continue;
                found = true;
                EXPECT_EQ(m.bitWidth, width) << name;
                if (!(m.flags & 0x1000))
                    EXPECT_EQ(m.position, bit) << name;
            }
            EXPECT_TRUE(found) << name;
            ++checked;
        }
        EXPECT_EQ(checked, 3) << gdb;
    }
}

// A hand-made unit: struct s { t m; } with typedef t = const s; and a well-formed pointer member.
struct Bytes {
    std::vector<std::uint8_t> v;
    Bytes &U8(unsigned x) {
        v.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Bytes &U16(unsigned x) { return U8(x & 0xFF).U8(x >> 8); }
    Bytes &U32(std::uint32_t x) { return U16(x & 0xFFFF).U16(x >> 16); }
    Bytes &Str(const std::string &s) {
        for (char c : s)
            U8(static_cast<unsigned char>(c));
        return U8(0);
    }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(v.size()); }
};

TEST_F(DwarfStructTest, AMemberTypeLeadingBackToItsStructureBecomesUnknown) {
    // Abbreviations: 1 unit, 2 structure with children, 3 member (name, type, location), 4 typedef,
    // 5 const, 6 pointer.
    Bytes ab;
    ab.U8(1).U8(0x11).U8(1).U8(0x03).U8(0x08).U8(0x13).U8(0x0b).U8(0).U8(0);
    ab.U8(2).U8(0x13).U8(1).U8(0x03).U8(0x08).U8(0x0b).U8(0x0b).U8(0).U8(0);
    ab.U8(3).U8(0x0d).U8(0).U8(0x03).U8(0x08).U8(0x49).U8(0x13).U8(0x38).U8(0x0b).U8(0).U8(0);
    ab.U8(4).U8(0x16).U8(0).U8(0x03).U8(0x08).U8(0x49).U8(0x13).U8(0).U8(0);
    ab.U8(5).U8(0x26).U8(0).U8(0x49).U8(0x13).U8(0).U8(0);
    ab.U8(6).U8(0x0f).U8(0).U8(0x0b).U8(0x0b).U8(0x49).U8(0x13).U8(0).U8(0);
    ab.U8(0);
    // The DIE offsets: header 11 bytes, unit DIE "u\0" + lang byte = 1+2+1 = 4 -> struct at 15.
    const std::uint32_t structAt = 11 + 4;
    Bytes d;
    d.U8(1).Str("u").U8(0x0c);
    d.U8(2).Str("s").U8(8);
    const std::uint32_t typedefAt =
        structAt + 4 + 2 * 8 + 1; // after the struct, its two members and their end
    const std::uint32_t constAt = typedefAt + 1 + 2 + 4;
    const std::uint32_t pointerAt = constAt + 5;
    d.U8(3).Str("m").U32(typedefAt).U8(0);
    d.U8(3).Str("n").U32(pointerAt).U8(4);
    d.U8(0); // end of the struct's children
    ASSERT_EQ(11 + d.Size(), typedefAt);
    d.U8(4).Str("t").U32(constAt);
    d.U8(5).U32(structAt);
    d.U8(6).U8(4).U32(structAt);
    d.U8(0);
    Bytes info;
    info.U32(d.Size() + 7).U16(4).U32(0).U8(4);
    info.v.insert(info.v.end(), d.v.begin(), d.v.end());

    ElfImage image;
    image.sections.push_back({".text", 1, 6, 0x1000, std::vector<std::uint8_t>(0x40, 0)});
    image.sections.push_back({".debug_info", 1, 0, 0, info.v});
    image.sections.push_back({".debug_abbrev", 1, 0, 0, ab.v});
    const std::string path = (TempDir() / "cycle.elf").string();
    const std::vector<std::uint8_t> bytes = image.Build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    g_wanted.push_back(structAt);
    ASSERT_EQ(ELF_RunLoad(path.c_str()), 0) << ELF_LastLoadError();
    EXPECT_EQ(Warnings(), 1);
    const TypeModel &got = g_read[structAt];
    EXPECT_EQ(got.name, "s");
    ASSERT_EQ(got.members.size(), 2u);
    EXPECT_EQ(got.members[0].name, "m");
    EXPECT_TRUE(got.firstMemberUnknown);
    EXPECT_EQ(got.members[1], (MemberModel{"n", 32, 0, 0}));
}

} // namespace
