// Hand-made DWARF units, written here from the published format, read through a whole ELF load.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"
#include "testing/elfimage.h"
#include "testing/fixture.h"

namespace {
// DWARF constants, from the format's tables.
enum {
    TAG_compile_unit = 0x11,
    TAG_type_unit = 0x41,
    TAG_subprogram = 0x2e,
    TAG_variable = 0x34,
    TAG_base_type = 0x24,
    TAG_structure_type = 0x13,
    TAG_lexical_block = 0x0b,
    AT_name = 0x03,
    AT_producer = 0x25,
    AT_language = 0x13,
    AT_low_pc = 0x11,
    AT_high_pc = 0x12,
    AT_type = 0x49,
    AT_byte_size = 0x0b,
    AT_const_value = 0x1c,
    AT_location = 0x02,
    AT_decl_line = 0x3b,
    AT_str_offsets_base = 0x72,
    AT_addr_base = 0x73,
    AT_signature = 0x69,
    F_addr = 0x01,
    F_data1 = 0x0b,
    F_data2 = 0x05,
    F_data4 = 0x06,
    F_string = 0x08,
    F_strp = 0x0e,
    F_udata = 0x0f,
    F_ref_addr = 0x10,
    F_ref4 = 0x13,
    F_indirect = 0x16,
    F_sec_offset = 0x17,
    F_exprloc = 0x18,
    F_block2 = 0x03,
    F_strx1 = 0x25,
    F_addrx1 = 0x29,
    F_ref_sig8 = 0x20,
    F_implicit_const = 0x21,
};

struct Bytes {
    std::vector<std::uint8_t> v;
    bool big = false;
    Bytes &N(std::uint64_t x, int n) {
        for (int i = 0; i < n; ++i)
            v.push_back(static_cast<std::uint8_t>(big ? x >> (8 * (n - 1 - i)) : x >> (8 * i)));
        return *this;
    }
    Bytes &U8(std::uint64_t x) { return N(x, 1); }
    Bytes &U16(std::uint64_t x) { return N(x, 2); }
    Bytes &U32(std::uint64_t x) { return N(x, 4); }
    Bytes &U64(std::uint64_t x) { return N(x, 8); }
    Bytes &Uleb(std::uint64_t x) {
        do {
            std::uint8_t b = x & 0x7F;
            x >>= 7;
            v.push_back(x ? b | 0x80 : b);
        } while (x);
        return *this;
    }
    Bytes &Sleb(std::int64_t x) {
        for (;;) {
            std::uint8_t b = x & 0x7F;
            x >>= 7;
            if ((x == 0 && !(b & 0x40)) || (x == -1 && (b & 0x40))) {
                v.push_back(b);
                return *this;
            }
            v.push_back(b | 0x80);
        }
    }
    Bytes &Str(const std::string &s) {
        v.insert(v.end(), s.begin(), s.end());
        v.push_back(0);
        return *this;
    }
    Bytes &Raw(const std::vector<std::uint8_t> &b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(v.size()); }
};

// An abbreviation: code, tag, children and the attribute/form pairs (implicit constants after).
struct Abbrev {
    Abbrev(std::uint32_t c, std::uint32_t t, bool k, std::vector<std::pair<int, int>> s,
           std::vector<std::int64_t> i = {})
        : code(c), tag(t), children(k), specs(std::move(s)), implicit(std::move(i)) {}
    std::uint32_t code, tag;
    bool children;
    std::vector<std::pair<int, int>> specs;
    std::vector<std::int64_t> implicit; // one per implicit_const spec, in order
};
std::vector<std::uint8_t> AbbrevTable(const std::vector<Abbrev> &list, bool terminate = true) {
    Bytes b;
    for (const Abbrev &a : list) {
        b.Uleb(a.code).Uleb(a.tag).U8(a.children ? 1 : 0);
        std::size_t k = 0;
        for (auto [attr, form] : a.specs) {
            b.Uleb(attr).Uleb(form);
            if (form == F_implicit_const)
                b.Sleb(a.implicit.at(k++));
        }
        b.U8(0).U8(0);
    }
    if (terminate)
        b.U8(0);
    return b.v;
}

struct UnitHeader {
    int version = 4;
    bool is64 = false;
    std::uint32_t abbrevOffset = 0;
    int addressSize = 4;
    int unitType = 1; // version 5
    bool typeUnit = false;
    std::uint64_t signature = 0;
    std::uint32_t typeOffset = 0; // from the unit start
};
// A unit around its DIE bytes.
std::vector<std::uint8_t> Unit(const UnitHeader &h, const std::vector<std::uint8_t> &dies, bool big = false) {
    Bytes rest;
    rest.big = big;
    rest.U16(h.version);
    const int off = h.is64 ? 8 : 4;
    if (h.version >= 5)
        rest.U8(h.unitType).U8(h.addressSize).N(h.abbrevOffset, off);
    else
        rest.N(h.abbrevOffset, off).U8(h.addressSize);
    if (h.typeUnit)
        rest.U64(h.signature).N(h.typeOffset, off);
    rest.Raw(dies);
    Bytes unit;
    unit.big = big;
    if (h.is64)
        unit.U32(0xFFFFFFFF).U64(rest.Size());
    else
        unit.U32(rest.Size());
    return unit.Raw(rest.v).v;
}
std::uint32_t HeaderSize(const UnitHeader &h) {
    const int off = h.is64 ? 8 : 4;
    std::uint32_t n = (h.is64 ? 12 : 4) + 2 + off + 1 + (h.version >= 5 ? 1 : 0);
    if (h.typeUnit)
        n += 8 + off;
    return n;
}

struct Seen {
    std::uint32_t tag, offset;
    std::string name;
    std::uint32_t low, high, typeOffset;
    std::uint64_t signature, byteSize;
    std::int32_t constLength;
    std::uint64_t constValue;
};
std::vector<Seen> g_seen;

bool Record(const DwarfAbbrev *abbrev, std::uint32_t offset) {
    DwarfDieAttrs &a = DWARF_DieAttrs();
    a.name = DwarfText{"", 0};
    a.lowPc[0] = a.highPc[0] = 0;
    a.typeRef = DwarfTypeRef{};
    a.constValue.length = 0;
    DWARF_ReadDieAttributes(abbrev);
    g_seen.push_back(Seen{abbrev->tag, offset, std::string(a.name.text ? a.name.text : "", a.name.length),
                          a.lowPc[0], a.highPc[0], a.typeRef.dieOffset, a.typeRef.signature, a.byteSize,
                          a.constValue.length, a.constValue.value});
    return false;
}

class DwarfUnitsTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        context_ = SYM_NewLoadContext(false);
        SYM_SetProgramName(context_, "prog", 4);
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
            if (g_atEnd)
                g_atEnd();
            DWARF_EndDebugInfo();
        };
        g_seen.clear();
        g_atEnd = nullptr;
        DWARF_ClearTagHandlers();
        for (std::uint32_t tag : {TAG_compile_unit, TAG_type_unit, TAG_subprogram, TAG_variable,
                                  TAG_base_type, TAG_structure_type, TAG_lexical_block})
            DWARF_SetTagHandler(tag, Record);
    }
    void TearDown() override {
        for (std::uint32_t tag : {TAG_compile_unit, TAG_type_unit, TAG_subprogram, TAG_variable,
                                  TAG_base_type, TAG_structure_type, TAG_lexical_block})
            DWARF_SetTagHandler(tag, nullptr);
        QvxTest::TearDown();
    }

    struct Sections {
        std::vector<std::uint8_t> info, abbrev, str, types, strOffsets, addr;
    };
    int Load(const Sections &s, bool big = false, std::uint32_t infoAlign = 1) {
        ElfImage image;
        image.bigEndian = big;
        image.sections.push_back({".text", 1, 6, 0x1000, std::vector<std::uint8_t>(0x40, 0)});
        auto add = [&](const char *name, const std::vector<std::uint8_t> &bytes) {
            if (!bytes.empty())
                image.sections.push_back({name, 1, 0, 0, bytes});
        };
        add(".debug_info", s.info);
        add(".debug_abbrev", s.abbrev);
        add(".debug_str", s.str);
        add(".debug_types", s.types);
        add(".debug_str_offsets", s.strOffsets);
        add(".debug_addr", s.addr);
        const std::string path = (TempDir() / "d.elf").string();
        std::vector<std::uint8_t> bytes = image.Build();
        if (infoAlign != 1)
            SetSectionWord(bytes, image, ".debug_info", 32, infoAlign);
        if (patch_)
            patch_(bytes, image);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        return ELF_RunLoad(path.c_str());
    }
    // A little-endian word of a section header: 20 sh_size, 32 sh_addralign.
    static void SetSectionWord(std::vector<std::uint8_t> &bytes, const ElfImage &image, const char *name,
                               int field, std::uint32_t value) {
        const std::uint32_t shoff = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | bytes[35] << 24;
        const std::size_t at = shoff + 40 * image.IndexOf(name) + field;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    static int Warnings() {
        int n = 0;
        for (const std::string &line : ELF_LoadLog())
            n += line.rfind("#load_wwrongitems", 0) == 0;
        return n;
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const Seen &s : g_seen)
            out.push_back(s.name);
        return out;
    }

    static inline std::function<void()> g_atEnd;
    std::function<void(std::vector<std::uint8_t> &, const ElfImage &)> patch_;
    SymLoadContext *context_ = nullptr;
};

// The abbreviations most tests share: 1 a unit with children, 2 a variable, 3 a base type.
std::vector<Abbrev> CommonAbbrevs() {
    return {{1, TAG_compile_unit, true, {{AT_name, F_string}, {AT_low_pc, F_addr}, {AT_high_pc, F_data4}}},
            {2, TAG_variable, false, {{AT_name, F_string}, {AT_type, F_ref4}}},
            {3, TAG_base_type, false, {{AT_name, F_string}, {AT_byte_size, F_data1}}}};
}
// A unit named name: a base type "int" and a variable of that type, at the given unit offset.
std::vector<std::uint8_t> SimpleDies(const std::string &name, const UnitHeader &h, bool big = false) {
    Bytes d;
    d.big = big;
    d.Uleb(1).Str(name).U32(0x1000).U32(0x20);
    const std::uint32_t intOffset = HeaderSize(h) + d.Size();
    d.Uleb(3).Str("int").U8(4);
    d.Uleb(2).Str("v_" + name).U32(intOffset);
    d.U8(0);
    return d.v;
}

TEST_F(DwarfUnitsTest, UnitsOfBothFormatsAndEveryVersionAreRead) {
    struct Case {
        int version;
        bool is64;
        bool big;
    } cases[] = {{2, false, false}, {3, false, true}, {4, false, false}, {5, false, false},
                 {4, true, false},  {5, true, true},  {2, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.is64 ? " 64-bit" : "") +
                     (c.big ? " BE" : ""));
        TearDown();
        SetUp();
        UnitHeader h;
        h.version = c.version;
        h.is64 = c.is64;
        Sections s;
        s.abbrev = AbbrevTable(CommonAbbrevs());
        Bytes dies;
        dies.big = c.big;
        dies.Uleb(1).Str("a.c").U32(0x1000).U32(0x20);
        const std::uint32_t intOffset = HeaderSize(h) + dies.Size();
        dies.Uleb(3).Str("int").U8(4).Uleb(2).Str("v").U32(intOffset).U8(0);
        s.info = Unit(h, dies.v, c.big);
        const std::vector<std::uint8_t> first = s.info;
        const std::vector<std::uint8_t> second = Unit(h, SimpleDies("b.c", h, c.big), c.big);
        s.info.insert(s.info.end(), second.begin(), second.end());
        ASSERT_EQ(Load(s, c.big), 0) << ELF_LastLoadError();
        EXPECT_EQ(Warnings(), 0);
        EXPECT_EQ(DWARF_ReadCounts().units, 2u);
        EXPECT_EQ(DWARF_ReadCounts().dies, 6u);
        ASSERT_EQ(g_seen.size(), 6u);
        EXPECT_EQ(Names(), (std::vector<std::string>{"a.c", "int", "v", "b.c", "int", "v_b.c"}));
        EXPECT_EQ(g_seen[0].low, 0x1000u);
        EXPECT_EQ(g_seen[0].high, 0x1020u); // high_pc as an offset from low_pc
        EXPECT_EQ(g_seen[2].typeOffset, intOffset);
        EXPECT_EQ(g_seen[5].typeOffset, first.size() + HeaderSize(h) + 4 + 8 + 1); // in the second unit
        EXPECT_EQ(g_seen[1].byteSize, 4u);
    }
}

// Several abbreviations pre-decoded, implicit constants, indirect forms, version 5 string and
// address indexes through their bases given after the name in the unit DIE.
TEST_F(DwarfUnitsTest, Version5IndexedFormsUseTheBasesOfTheirUnit) {
    Sections s;
    s.abbrev = AbbrevTable(
        {{1,
          TAG_compile_unit,
          true,
          {{AT_name, F_strx1},
           {AT_low_pc, F_addrx1},
           {AT_high_pc, F_data4},
           {AT_str_offsets_base, F_sec_offset},
           {AT_addr_base, F_sec_offset}}},
         {2, TAG_variable, false, {{AT_name, F_string}, {AT_const_value, F_indirect}}},
         {4, TAG_base_type, false, {{AT_name, F_string}, {AT_byte_size, F_implicit_const}}, {-5}},
         {3, TAG_subprogram, false, {{AT_name, F_strp}, {AT_high_pc, F_addr}, {AT_low_pc, F_addr}}}});
    Bytes str;
    str.Str("unit.c").Str("func");
    s.str = str.v;
    Bytes offsets; // a version 5 header (length, version, padding), then the offsets
    offsets.U32(12).U16(5).U16(0).U32(0).U32(7);
    s.strOffsets = offsets.v;
    Bytes addr;
    addr.U32(12).U16(5).U8(4).U8(0).U32(0x4000).U32(0x5000);
    s.addr = addr.v;
    UnitHeader h;
    h.version = 5;
    Bytes d;
    d.Uleb(1).U8(0).U8(1).U32(0x40).U32(8).U32(8);
    d.Uleb(2).Str("k").Uleb(F_data2).U16(0x1234);
    d.Uleb(4).Str("t");
    d.Uleb(3).U32(7).U32(0x1100).U32(0x1000);
    d.U8(0);
    s.info = Unit(h, d.v);
    ASSERT_EQ(Load(s), 0) << ELF_LastLoadError();
    EXPECT_EQ(Warnings(), 0);
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0].name, "unit.c");
    EXPECT_EQ(g_seen[0].low, 0x5000u);
    EXPECT_EQ(g_seen[0].high, 0x5040u);
    EXPECT_EQ(g_seen[1].name, "k");
    EXPECT_EQ(g_seen[1].constLength, -1);
    EXPECT_EQ(g_seen[1].constValue, 0x1234u);
    EXPECT_EQ(g_seen[2].byteSize, static_cast<std::uint64_t>(-5));
    EXPECT_EQ(g_seen[3].name, "func");
    EXPECT_EQ(g_seen[3].low, 0x1000u); // the pair matches in either order
    EXPECT_EQ(g_seen[3].high, 0x1100u);
}

TEST_F(DwarfUnitsTest, TypeUnitsRegisterTheirSignatures) {
    Sections s;
    s.abbrev = AbbrevTable({{1, TAG_type_unit, true, {}},
                            {2, TAG_structure_type, false, {{AT_name, F_string}, {AT_byte_size, F_data1}}},
                            {3, TAG_compile_unit, true, {{AT_name, F_string}}},
                            {4, TAG_variable, false, {{AT_name, F_string}, {AT_type, F_ref_sig8}}}});
    const std::uint64_t signature = 0x1122334455667788ull;
    UnitHeader cu;
    Bytes d;
    d.Uleb(3).Str("a.c").Uleb(4).Str("s").U64(signature).U8(0);
    s.info = Unit(cu, d.v);
    UnitHeader tu;
    tu.typeUnit = true;
    tu.signature = signature;
    tu.typeOffset = HeaderSize(tu) + 1;
    Bytes t;
    t.Uleb(1).Uleb(2).Str("S").U8(8).U8(0);
    s.types = Unit(tu, t.v);
    bool checked = false;
    g_atEnd = [&] {
        if (checked)
            return; // the load's finish releases the tables once more
        SymTypeRecord *type = DWARF_TypeBySignature(0x55667788u, 0x11223344u);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->kind, SYM_TYPE_PLACEHOLDER);
        EXPECT_EQ(*DWARF_OffsetMapSlot(tu.typeOffset), type);
        checked = true;
    };
    ASSERT_EQ(Load(s), 0) << ELF_LastLoadError();
    EXPECT_TRUE(checked);
    EXPECT_EQ(Warnings(), 0);
    EXPECT_EQ(DWARF_ReadCounts().typeUnits, 1u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.c", "s", "", "S"}));
    EXPECT_EQ(g_seen[1].signature, signature);
}

TEST_F(DwarfUnitsTest, Dwarf3RefAddrReachesIntoAnotherUnit) {
    Sections s;
    s.abbrev = AbbrevTable({{1, TAG_compile_unit, true, {{AT_name, F_string}}},
                            {2, TAG_base_type, false, {{AT_name, F_string}, {AT_byte_size, F_data1}}},
                            {3, TAG_variable, false, {{AT_name, F_string}, {AT_type, F_ref_addr}}}});
    UnitHeader h;
    h.version = 3;
    Bytes a;
    a.Uleb(1).Str("a.c").Uleb(2).Str("long").U8(4).U8(0);
    s.info = Unit(h, a.v);
    const std::uint32_t longOffset = HeaderSize(h) + 1 + 4;
    Bytes b;
    b.Uleb(1).Str("b.c").Uleb(3).Str("x").U32(longOffset).U8(0);
    const std::vector<std::uint8_t> second = Unit(h, b.v);
    s.info.insert(s.info.end(), second.begin(), second.end());
    ASSERT_EQ(Load(s), 0) << ELF_LastLoadError();
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[3].typeOffset, longOffset);
}

TEST_F(DwarfUnitsTest, GarbageBetweenUnitsIsSkipped) {
    for (int gap = 1; gap <= 4; ++gap) {
        SCOPED_TRACE(gap);
        TearDown();
        SetUp();
        Sections s;
        s.abbrev = AbbrevTable(CommonAbbrevs());
        UnitHeader h;
        s.info = Unit(h, SimpleDies("a.c", h));
        s.info.insert(s.info.end(), gap, 0xEE);
        const std::vector<std::uint8_t> second = Unit(h, SimpleDies("b.c", h));
        s.info.insert(s.info.end(), second.begin(), second.end());
        ASSERT_EQ(Load(s), 0) << ELF_LastLoadError();
        EXPECT_EQ(DWARF_ReadCounts().units, 2u);
        EXPECT_EQ(Warnings(), 0);
        // The second unit's references count from where it really starts.
        EXPECT_EQ(g_seen.back().typeOffset, s.info.size() - second.size() + HeaderSize(h) + 4 + 8 + 1);
    }
}

// Units padded to the section's alignment, and the same section unpadded although aligned.
TEST_F(DwarfUnitsTest, AlignedSectionsAreReadWithOrWithoutPadding) {
    for (bool padded : {true, false}) {
        SCOPED_TRACE(padded ? "padded" : "not padded");
        TearDown();
        SetUp();
        Sections s;
        s.abbrev = AbbrevTable(CommonAbbrevs());
        UnitHeader h;
        for (const char *name : {"a.c", "bb.c", "ccc.c"}) {
            const std::vector<std::uint8_t> u = Unit(h, SimpleDies(name, h));
            s.info.insert(s.info.end(), u.begin(), u.end());
            while (padded && s.info.size() % 4)
                s.info.push_back(0);
        }
        ASSERT_EQ(Load(s, false, 4), 0) << ELF_LastLoadError();
        EXPECT_EQ(Warnings(), 0);
        EXPECT_EQ(DWARF_ReadCounts().units, 3u);
        EXPECT_EQ(g_seen.back().name, "v_ccc.c");
    }
}

TEST_F(DwarfUnitsTest, AddressSizeEightIsSkippedAndOddSizesWarn) {
    Sections s;
    s.abbrev = AbbrevTable(CommonAbbrevs());
    UnitHeader wide;
    wide.addressSize = 8;
    UnitHeader narrow;
    narrow.addressSize = 2;
    UnitHeader normal;
    for (const UnitHeader &h : {wide, narrow, normal, wide}) {
        const std::vector<std::uint8_t> u = Unit(h, SimpleDies("u", h));
        s.info.insert(s.info.end(), u.begin(), u.end());
    }
    // The last unit skipped too: the section ends there, the load does not fail.
    ASSERT_EQ(Load(s), 0) << ELF_LastLoadError();
    EXPECT_EQ(DWARF_ReadCounts().units, 2u);
    EXPECT_EQ(Warnings(), 3); // the skipped units and the two-byte addresses
}

// Bad input: each broken unit is followed by a good one, which must still be read; the same broken
// unit last in the section stops the load with the format error.
TEST_F(DwarfUnitsTest, BrokenUnitsWarnAndTheNextUnitIsRead) {
    struct Case {
        const char *what;
        std::vector<Abbrev> abbrevs;
        std::function<std::vector<std::uint8_t>(const UnitHeader &)> dies;
        UnitHeader header;
    };
    auto nested = [](int depth) {
        return [depth](const UnitHeader &) {
            Bytes d;
            d.Uleb(1).Str("deep");
            for (int i = 0; i < depth; ++i)
                d.Uleb(4);
            for (int i = 0; i <= depth; ++i)
                d.U8(0);
            return d.v;
        };
    };
    std::vector<Abbrev> withBlock = CommonAbbrevs();
    withBlock.push_back({4, TAG_lexical_block, true, {}});
    std::vector<Abbrev> undefinedForm = CommonAbbrevs();
    undefinedForm.push_back({4, TAG_variable, false, {{AT_name, 0x7f}}});
    std::vector<Abbrev> indirect = CommonAbbrevs();
    indirect.push_back({4, TAG_variable, false, {{AT_name, F_indirect}}});
    std::vector<Abbrev> tooMany = CommonAbbrevs();
    tooMany.push_back({4, TAG_variable, false, {}});
    for (int i = 0; i < 257; ++i)
        tooMany.back().specs.push_back({AT_decl_line, F_data1});
    std::vector<Abbrev> childrenOnBase = CommonAbbrevs();
    childrenOnBase[2].children = true;
    std::vector<Abbrev> elevenPairs = CommonAbbrevs();
    elevenPairs.push_back({4, TAG_subprogram, false, {}});
    for (int i = 0; i < 11; ++i) {
        elevenPairs.back().specs.push_back({AT_low_pc, F_addr});
        elevenPairs.back().specs.push_back({AT_high_pc, F_addr});
    }
    std::vector<Abbrev> baseTypes = CommonAbbrevs();
    baseTypes.push_back({4, TAG_variable, false, {{0x35, F_data1}}});
    auto simple = [](const UnitHeader &h) { return SimpleDies("bad", h); };
    auto code = [](std::uint32_t c, std::vector<std::uint8_t> tail) {
        return [c, tail](const UnitHeader &) {
            Bytes d;
            d.Uleb(1).Str("bad").U32(0).U32(0).Uleb(c).Raw(tail).U8(0);
            return d.v;
        };
    };
    UnitHeader plain;
    UnitHeader badVersion;
    badVersion.version = 9;
    const Case cases[] = {
        {"abbreviation code out of range", CommonAbbrevs(), code(77, {}), plain},
        {"undefined form", undefinedForm, code(4, {'x', 0}), plain},
        {"indirect chain", indirect, code(4, {F_indirect, F_string, 'x', 0}), plain},
        {"indirect to form 0", indirect, code(4, {0}), plain},
        {"nesting past 512", withBlock, nested(600), plain},
        {"257 attributes", tooMany, simple, plain},
        {"children on a base type", childrenOnBase, simple, plain},
        {"eleven pc pairs", elevenPairs, simple, plain},
        {"DW_AT_base_types", baseTypes, simple, plain},
        {"DIE running past its unit", CommonAbbrevs(),
         [](const UnitHeader &) {
             Bytes d;
             d.Uleb(1).Str("bad").U32(0x1000);
             return d.v;
         },
         plain},
        {"inline string without its end", CommonAbbrevs(),
         [](const UnitHeader &) {
             Bytes d;
             d.Uleb(1).Raw({'a', 'b'});
             return d.v;
         },
         plain},
        {"version 9", CommonAbbrevs(), simple, badVersion},
    };
    for (const Case &c : cases) {
        for (bool last : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (last ? " (last)" : ""));
            TearDown();
            SetUp();
            Sections s;
            s.abbrev = AbbrevTable(CommonAbbrevs());
            const std::uint32_t badAbbrev = static_cast<std::uint32_t>(s.abbrev.size());
            const std::vector<std::uint8_t> more = AbbrevTable(c.abbrevs);
            s.abbrev.insert(s.abbrev.end(), more.begin(), more.end());
            UnitHeader bad = c.header;
            bad.abbrevOffset = badAbbrev;
            UnitHeader good;
            const std::vector<std::uint8_t> b = Unit(bad, c.dies(bad));
            const std::vector<std::uint8_t> g = Unit(good, SimpleDies("good.c", good));
            s.info = last ? g : b;
            s.info.insert(s.info.end(), (last ? b : g).begin(), (last ? b : g).end());
            const int result = Load(s);
            if (last) {
                EXPECT_NE(result, 0);
                EXPECT_EQ(ELF_LastLoadError(), "#load_wrongitems");
            } else {
                ASSERT_EQ(result, 0) << ELF_LastLoadError();
                EXPECT_EQ(Warnings(), 1);
                EXPECT_EQ(g_seen.back().name, "v_good.c");
            }
        }
    }
}

// A handler that takes a DIE's children itself: the walker goes on with the DIE's sibling.
TEST_F(DwarfUnitsTest, AHandlerMaySkipTheChildrenOfItsDie) {
    Sections s;
    std::vector<Abbrev> abbrevs = CommonAbbrevs();
    abbrevs.push_back({4, TAG_structure_type, true, {{AT_name, F_string}}});
    abbrevs.push_back({5, TAG_lexical_block, true, {}});
    s.abbrev = AbbrevTable(abbrevs);
    UnitHeader h;
    Bytes d;
    d.Uleb(1).Str("a.c").U32(0).U32(0);
    d.Uleb(4).Str("S").Uleb(5).Uleb(3).Str("hidden").U8(1).U8(0).Uleb(3).Str("inner").U8(2).U8(0);
    d.Uleb(3).Str("after").U8(4).U8(0);
    s.info = Unit(h, d.v);
    DWARF_SetTagHandler(TAG_structure_type, [](const DwarfAbbrev *abbrev, std::uint32_t offset) {
        Record(abbrev, offset);
        DWARF_SkipChildren();
        return true;
    });
    ASSERT_EQ(Load(s), 0) << ELF_LastLoadError();
    EXPECT_EQ(Warnings(), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.c", "S", "after"}));
    EXPECT_EQ(DWARF_ReadCounts().dies, 6u);
}

TEST_F(DwarfUnitsTest, ASectionPastTheEndOfTheFileStopsTheLoad) {
    Sections s;
    s.abbrev = AbbrevTable(CommonAbbrevs());
    UnitHeader h;
    s.info = Unit(h, SimpleDies("a.c", h));
    patch_ = [](std::vector<std::uint8_t> &bytes, const ElfImage &image) {
        SetSectionWord(bytes, image, ".debug_info", 20, 0x7F000000); // near 2 GiB
    };
    EXPECT_NE(Load(s), 0);
    EXPECT_EQ(ELF_LastLoadError().rfind("#", 0), 0u);
    EXPECT_EQ(DWARF_ReadCounts().units, 0u);
}

TEST_F(DwarfUnitsTest, UnitLengthPastTheSectionStopsTheLoad) {
    Sections s;
    s.abbrev = AbbrevTable(CommonAbbrevs());
    UnitHeader h;
    s.info = Unit(h, SimpleDies("a.c", h));
    s.info[0] = 0xF0; // the length reaches far beyond the section
    EXPECT_NE(Load(s), 0);
    EXPECT_EQ(ELF_LastLoadError(), "#load_wrongitems");
}

TEST_F(DwarfUnitsTest, StringOffsetPastTheSectionWarnsAndReadsOn) {
    Sections s;
    s.abbrev = AbbrevTable(
        {{1, TAG_compile_unit, true, {{AT_name, F_strp}}}, {2, TAG_variable, false, {{AT_name, F_strp}}}});
    Bytes str;
    str.Str("first").Str("second");
    s.str = str.v;
    UnitHeader h;
    Bytes d;
    d.Uleb(1).U32(6).Uleb(2).U32(0x999).U8(0);
    s.info = Unit(h, d.v);
    ASSERT_EQ(Load(s), 0) << ELF_LastLoadError();
    EXPECT_EQ(Warnings(), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"second", "first"})); // offset 0 stands in
}

TEST_F(DwarfUnitsTest, DuplicatedCodesEndTheTableAndChainTheNext) {
    // Two tables without terminators one after the other; both units name abbreviation offset 0.
    Sections s;
    std::vector<std::uint8_t> first = AbbrevTable(CommonAbbrevs(), false);
    std::vector<Abbrev> other = CommonAbbrevs();
    other[0].specs = {
        {AT_name, F_string}, {AT_language, F_data1}, {AT_low_pc, F_addr}, {AT_high_pc, F_data4}};
    std::vector<std::uint8_t> second = AbbrevTable(other);
    s.abbrev = first;
    s.abbrev.insert(s.abbrev.end(), second.begin(), second.end());
    UnitHeader h;
    s.info = Unit(h, SimpleDies("a.c", h));
    Bytes d;
    d.Uleb(1).Str("b.c").U8(12).U32(0x2000).U32(4).U8(0);
    const std::vector<std::uint8_t> u2 = Unit(h, d.v);
    s.info.insert(s.info.end(), u2.begin(), u2.end());
    ELF_Options().chainedAbbrev = true;
    ASSERT_EQ(Load(s), 0) << ELF_LastLoadError();
    EXPECT_EQ(Warnings(), 0); // the repeated code is 1
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.c", "int", "v_a.c", "b.c"}));
    EXPECT_EQ(g_seen.back().low, 0x2000u);
}

TEST_F(DwarfUnitsTest, TheStepReturnsAfterItsTimeSliceAndResumes) {
    Sections s;
    s.abbrev = AbbrevTable(CommonAbbrevs());
    UnitHeader h;
    for (int i = 0; i < 5; ++i) {
        const std::vector<std::uint8_t> u = Unit(h, SimpleDies("u" + std::to_string(i), h));
        s.info.insert(s.info.end(), u.begin(), u.end());
    }
    static int calls;
    calls = 0;
    ELF_DebugReaders().readUnits = [](bool types) {
        ++calls;
        return DWARF_ReadUnits(types);
    };
    DWARF_SetTimeSlice(0);
    const int result = Load(s);
    DWARF_SetTimeSlice(100);
    ASSERT_EQ(result, 0) << ELF_LastLoadError();
    EXPECT_EQ(DWARF_ReadCounts().units, 5u);
    EXPECT_GE(calls, 5); // one unit per call, then the end of the section
    EXPECT_EQ(g_seen.size(), 15u);
}
} // namespace

#include <regex>
#include <sstream>

#include "testing/corpus.h"

namespace {
// Every unit and DIE of the compiler-made programs is walked without a warning; the counts match
// what llvm-dwarfdump lists, and the unit names and subprogram names are read as it reads them.
TEST_F(DwarfUnitsTest, CorpusUnitsAndDiesMatchLlvmDwarfdump) {
    TST_CORPUS_OR_SKIP();
    const std::regex die(R"(^0x[0-9a-f]+: +(DW_TAG_\w+))");
    const std::regex name(R"(^ +DW_AT_name\s+\(\"([^"]*)\"\))");
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        TearDown();
        SetUp();
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        EXPECT_EQ(Warnings(), 0);
        std::istringstream dump(TST_RunTool("llvm-dwarfdump --debug-info " + program.path.string()));
        std::string line, lastTag;
        std::uint32_t units = 0;
        std::uint64_t dies = 0;
        std::vector<std::string> names; // of units and subprograms, in file order
        bool wantName = false;
        while (std::getline(dump, line)) {
            std::smatch m;
            if (line.find(" Unit: length = ") != std::string::npos)
                ++units;
            if (std::regex_search(line, m, die)) {
                ++dies;
                lastTag = m[1];
                wantName = lastTag == "DW_TAG_compile_unit" || lastTag == "DW_TAG_subprogram";
            } else if (wantName && std::regex_search(line, m, name)) {
                names.push_back(m[1]);
                wantName = false;
            }
        }
        ASSERT_GT(units, 0u);
        EXPECT_EQ(DWARF_ReadCounts().units, units);
        EXPECT_EQ(DWARF_ReadCounts().dies, dies);
        std::vector<std::string> read;
        for (const Seen &s : g_seen)
            if ((s.tag == TAG_compile_unit || s.tag == TAG_subprogram) && !s.name.empty())
                read.push_back(s.name);
        EXPECT_EQ(read, names);
    }
}
} // namespace

namespace {
// Every byte of a small file's units and abbreviations set to a few hostile values: the load ends
// with its warnings or its format error, never a crash or a read outside (the sanitizers watch).
TEST_F(DwarfUnitsTest, MutatedUnitsAndAbbreviationsNeverCrash) {
    std::vector<Abbrev> abbrevs = CommonAbbrevs();
    abbrevs.push_back(
        {4, TAG_subprogram, true, {{AT_name, F_strp}, {AT_const_value, F_block2}, {AT_location, F_exprloc}}});
    Sections base;
    base.abbrev = AbbrevTable(abbrevs);
    base.str = Bytes().Str("name").v;
    UnitHeader h;
    UnitHeader v5;
    v5.version = 5;
    for (const UnitHeader &u : {h, v5}) {
        Bytes d;
        d.Uleb(1).Str("m.c").U32(0x1000).U32(0x10);
        d.Uleb(4).U32(0).U16(3).Raw({1, 2, 3}).Uleb(2).Raw({0x91, 0x7c});
        d.Uleb(3).Str("int").U8(4).U8(0).U8(0);
        const std::vector<std::uint8_t> unit = Unit(u, d.v);
        base.info.insert(base.info.end(), unit.begin(), unit.end());
    }
    int loaded = 0, failed = 0;
    for (int section = 0; section < 2; ++section) {
        const std::size_t n = section == 0 ? base.info.size() : base.abbrev.size();
        for (std::size_t at = 0; at < n; ++at) {
            for (std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                Sections s = base;
                std::vector<std::uint8_t> &bytes = section == 0 ? s.info : s.abbrev;
                if (bytes[at] == value)
                    continue;
                bytes[at] = value;
                ELF_ClearLoadLog();
                if (Load(s) == 0) {
                    ++loaded;
                } else {
                    ++failed;
                    ASSERT_EQ(ELF_LastLoadError().rfind("#", 0), 0u)
                        << section << " " << at << " " << int(value);
                }
            }
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);
}
} // namespace
