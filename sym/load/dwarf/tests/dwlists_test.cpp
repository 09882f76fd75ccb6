// Range lists, location lists, the address table and package indexes on hand-made sections written
// from the DWARF format, in both byte orders.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/error.h"
#include "sym/load/dwarf/dwlists.h"
#include "sym/load/dwarf/tests/sections.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"
#include "sym/load/loaderror.h"
#include "testing/corpus.h"
#include "testing/fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Writer {
    bool big = false;
    Bytes b;
    Writer &Fixed(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * (big ? n - 1 - i : i))));
        return *this;
    }
    Writer &U8(unsigned v) { return Fixed(v, 1); }
    Writer &A(std::uint32_t v) { return Fixed(v, 4); }
    Writer &Uleb(std::uint64_t v) {
        do {
            std::uint8_t byte = v & 0x7f;
            v >>= 7;
            b.push_back(v ? byte | 0x80 : byte);
        } while (v);
        return *this;
    }
};

struct Range {
    std::uint32_t start, end;
    bool operator==(const Range &o) const { return start == o.start && end == o.end; }
};
std::ostream &operator<<(std::ostream &os, const Range &r) {
    return os << std::hex << "[0x" << r.start << ",0x" << r.end << ")";
}

class DwarfListsTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        ELF_ClearLoadLog();
    }
    static int Warnings() { return static_cast<int>(ELF_LoadLog().size()); }
};

std::vector<Range> Ranges(int (*next)(DwarfListCursor *, DwarfListBase *, std::uint32_t *, std::uint32_t *),
                          DwarfListCursor c, DwarfListBase base, bool *bad) {
    std::vector<Range> out;
    for (int guard = 0; guard < 100; ++guard) {
        std::uint32_t s = 0, e = 0;
        const int r = next(&c, &base, &s, &e);
        if (r == 0)
            break;
        if (r == 2)
            out.push_back({s, e});
    }
    *bad = c.bad;
    return out;
}

TEST_F(DwarfListsTest, RangeListsOfVersion4And5) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        Writer v4{big, {}};
        v4.A(0x10).A(0x20).A(0xffffffff).A(0x1000).A(0x10).A(0x20).A(0x30).A(0x28).A(1).A(1).A(0).A(0x8);
        v4.A(0).A(0);
        Writer addr{big, {}};
        addr.A(0xdead).A(0x2000).A(0x3000);
        Writer v5{big, {}};
        v5.U8(1).Uleb(0).U8(4).Uleb(4).Uleb(8);  // base_addressx 0 (table base skips one word)
        v5.U8(3).Uleb(1).Uleb(0x10);             // startx_length
        v5.U8(2).Uleb(0).Uleb(1);                // startx_endx
        v5.U8(5).A(0x100).U8(4).Uleb(1).Uleb(2); // base_address, offset_pair
        v5.U8(6).A(0x500).A(0x510).U8(7).A(0x600).Uleb(4);
        v5.U8(0);
        const DwarfListSection addrSection{addr.b.data(), static_cast<std::uint32_t>(addr.b.size()), big};
        const DwarfAddressTable table{&addrSection, 4, 4};

        struct Case {
            const char *what;
            Bytes bytes;
            bool v5;
            bool dropZero;
            std::vector<Range> ranges;
            bool bad;
        } cases[] = {
            {"base selection moves later entries",
             v4.b,
             false,
             false,
             {{0x10, 0x20}, {0x1010, 0x1020}, {0x1000, 0x1008}},
             false},
            {"a range at 0 is dropped with the code at 0",
             v4.b,
             false,
             true,
             {{0x10, 0x20}, {0x1010, 0x1020}},
             false},
            {"every kind of version 5",
             v5.b,
             true,
             false,
             {{0x2004, 0x2008},
              {0x3000, 0x3010},
              {0x2000, 0x3000},
              {0x101, 0x102},
              {0x500, 0x510},
              {0x600, 0x604}},
             false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            const DwarfListSection section{c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), big};
            DwarfListCursor cursor;
            cursor.section = &section;
            cursor.addresses = &table;
            cursor.dropZero = c.dropZero;
            bool bad = false;
            EXPECT_EQ(Ranges(c.v5 ? DWARF_NextRangeV5 : DWARF_NextRangeV4, cursor, {}, &bad), c.ranges);
            EXPECT_EQ(bad, c.bad);
        }
    }
}

TEST_F(DwarfListsTest, MalformedRangeListsEndWithoutReadingPastTheSection) {
    Writer addr;
    addr.A(0x2000);
    const DwarfListSection addrSection{addr.b.data(), 4, false};
    const DwarfAddressTable table{&addrSection, 0, 4};
    struct Case {
        const char *what;
        Bytes bytes;
        bool v5;
        std::vector<Range> ranges;
    } cases[] = {
        {"version 4 list without its end", Writer{}.A(0x10).A(0x20).A(0x30).b, false, {{0x10, 0x20}}},
        {"an index past .debug_addr", Writer{}.U8(6).A(1).A(2).U8(3).Uleb(1).Uleb(4).b, true, {{1, 2}}},
        {"an unknown kind", Writer{}.U8(6).A(1).A(2).U8(9).b, true, {{1, 2}}},
        {"a LEB128 that never ends", Writer{}.U8(4).U8(0x80).U8(0x80).b, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DwarfListSection section{c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), false};
        DwarfListCursor cursor;
        cursor.section = &section;
        cursor.addresses = &table;
        bool bad = false;
        EXPECT_EQ(Ranges(c.v5 ? DWARF_NextRangeV5 : DWARF_NextRangeV4, cursor, {}, &bad), c.ranges);
        EXPECT_TRUE(bad);
    }
    std::uint32_t value = 0;
    EXPECT_FALSE(DWARF_ReadAddrEntry(table, 0, &value));
    EXPECT_EQ(value, 0x2000u);
    EXPECT_TRUE(DWARF_ReadAddrEntry(table, 1, &value));
    EXPECT_TRUE(DWARF_ReadAddrEntry(table, 0x4000000000000000ull, &value));
}

struct Entry {
    std::uint32_t start, end;
    Bytes expression;
    bool operator==(const Entry &o) const {
        return start == o.start && end == o.end && expression == o.expression;
    }
};
std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << std::hex << "[0x" << e.start << ",0x" << e.end << ") " << e.expression.size() << " bytes";
}

TEST_F(DwarfListsTest, LocationListsOfEveryKind) {
    Writer addr;
    addr.A(0x4000).A(0x5000);
    const DwarfListSection addrSection{addr.b.data(), 8, false};
    const DwarfAddressTable table{&addrSection, 0, 4};
    const Bytes reg = {0x50};         // DW_OP_reg0
    const Bytes constant = {0x10, 5}; // DW_OP_constu 5
    struct Case {
        const char *what;
        DwarfLocationListKind kind;
        Bytes bytes;
        bool uleb;
        std::vector<Entry> entries;
        int warnings;
        bool outside;
    } cases[] = {
        {"version 4 with base selection and an empty expression",
         DWARF_LOCLIST_V4,
         Writer{}
             .A(0x10)
             .A(0x20)
             .Fixed(1, 2)
             .U8(0x50)
             .A(0xffffffff)
             .A(0x1000)
             .A(0x20)
             .A(0x30)
             .Fixed(0, 2)
             .A(0x30)
             .A(0x40)
             .Fixed(2, 2)
             .U8(0x10)
             .U8(5)
             .A(0)
             .A(0)
             .b,
         false,
         {{0x10, 0x20, reg}, {0x1030, 0x1040, constant}},
         0,
         false},
        {"version 4 with LEB128 lengths",
         DWARF_LOCLIST_V4,
         Writer{}.A(0x10).A(0x20).Uleb(1).U8(0x50).A(0).A(0).b,
         true,
         {{0x10, 0x20, reg}},
         0,
         false},
        {"version 5 kinds",
         DWARF_LOCLIST_V5,
         Writer{}
             .U8(1)
             .Uleb(0)
             .U8(4)
             .Uleb(0)
             .Uleb(4)
             .Uleb(1)
             .U8(0x50)
             .U8(3)
             .Uleb(1)
             .Uleb(8)
             .Uleb(1)
             .U8(0x50)
             .U8(2)
             .Uleb(0)
             .Uleb(1)
             .Uleb(0)
             .U8(7)
             .A(0x10)
             .A(0x20)
             .Uleb(2)
             .U8(0x10)
             .U8(5)
             .U8(8)
             .A(0x30)
             .Uleb(4)
             .Uleb(1)
             .U8(0x50)
             .U8(0)
             .b,
         false,
         {{0x4000, 0x4004, reg}, {0x5000, 0x5008, reg}, {0x10, 0x20, constant}, {0x30, 0x34, reg}},
         0,
         false},
        {"version 5 default location warns and goes on",
         DWARF_LOCLIST_V5,
         Writer{}.U8(5).Uleb(1).U8(0x50).U8(7).A(1).A(2).Uleb(1).U8(0x50).U8(0).b,
         false,
         {{1, 2, reg}},
         1,
         false},
        {"version 5 base address 0 ends the list",
         DWARF_LOCLIST_V5,
         Writer{}.U8(6).A(0).U8(7).A(1).A(2).Uleb(1).U8(0x50).U8(0).b,
         false,
         {},
         0,
         false},
        {"version 5 unknown kind warns and ends",
         DWARF_LOCLIST_V5,
         Writer{}.U8(7).A(1).A(2).Uleb(1).U8(0x50).U8(0x33).U8(7).A(3).A(4).Uleb(1).U8(0x50).b,
         false,
         {{1, 2, reg}},
         1,
         false},
        {"an expression longer than the section",
         DWARF_LOCLIST_V5,
         Writer{}.U8(7).A(1).A(2).Uleb(9).U8(0x50).b,
         false,
         {},
         1,
         false},
        {"split-unit kinds",
         DWARF_LOCLIST_DWO,
         Writer{}
             .U8(2)
             .Uleb(0)
             .Uleb(1)
             .Fixed(1, 2)
             .U8(0x50)
             .U8(3)
             .Uleb(1)
             .A(0x10)
             .Fixed(1, 2)
             .U8(0x50)
             .U8(0)
             .b,
         false,
         {{0x4000, 0x5000, reg}, {0x5000, 0x5010, reg}},
         0,
         false},
        {"an offset outside the section", DWARF_LOCLIST_V4, Bytes{}, false, {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ElfSectionSlot *slot = ELF_Slot(ELF_SLOT_DEBUG_LOCLISTS);
        ELF_FillSectionSlot(slot, 1, 0x2000, 0, 0, 0, 0, ".debug_loclists");
        const DwarfListSection section{c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), false,
                                       slot};
        DwarfListCursor cursor;
        cursor.section = &section;
        cursor.addresses = &table;
        std::vector<Entry> got;
        const bool outside = DWARF_ReadLocationList(
            c.kind, cursor, {}, {c.uleb},
            [](void *user, const DwarfLocationEntry &e) {
                static_cast<std::vector<Entry> *>(user)->push_back(
                    {e.start, e.end, Bytes(e.expression, e.expression + e.length)});
            },
            &got);
        EXPECT_EQ(outside, c.outside);
        EXPECT_EQ(got, c.entries);
        EXPECT_EQ(Warnings(), c.warnings);
    }
    std::uint8_t out[8] = {};
    ASSERT_TRUE(DWARF_ConstantAsValue(constant.data(), 2, out));
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x10, 5, 0x9f}));
    EXPECT_FALSE(DWARF_ConstantAsValue(reg.data(), 1, out));
}

Bytes PackageIndex(bool big, std::uint32_t version, std::uint32_t columns,
                   const std::vector<std::uint32_t> &ids,
                   const std::vector<std::vector<std::uint32_t>> &rows) {
    Writer w{big, {}};
    if (version == 5)
        w.Fixed(5, 2).Fixed(0, 2);
    else
        w.A(version);
    w.A(columns).A(static_cast<std::uint32_t>(rows.size())).A(2);
    for (int i = 0; i < 2 * 3; ++i)
        w.A(0); // two slots: signatures and row indexes
    for (std::uint32_t id : ids)
        w.A(id);
    for (const auto &row : rows)
        for (std::uint32_t v : row)
            w.A(v);
    return w.b;
}

TEST_F(DwarfListsTest, PackageIndexesKeepEachColumnAtItsSection) {
    for (bool big : {false, true}) {
        for (std::uint32_t version : {2u, 5u}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (big ? " big" : " little"));
            const Bytes index = PackageIndex(big, version, 2, {1, 3}, {{0x100, 0x10}, {0x200, 0x20}});
            const DwarfListSection section{index.data(), static_cast<std::uint32_t>(index.size()), big};
            ASSERT_EQ(LOAD_RunWithRecovery([&] { DWARF_ReadPackageIndex(section, version == 2); }), 0);
            std::uint32_t count = 0;
            const auto *rows = DWARF_PackageRows(version == 2, &count);
            ASSERT_EQ(count, 2u);
            EXPECT_EQ(rows[1][0], 0x200u);
            EXPECT_EQ(rows[1][2], 0x20u);
            EXPECT_EQ(rows[1][1], 0xffffffffu);
        }
    }
    const struct {
        const char *what;
        Bytes bytes;
    } bad[] = {
        {"version 3", PackageIndex(false, 3, 1, {1}, {{0}})},
        {"nine columns", PackageIndex(false, 5, 9, {1, 2, 3, 4, 5, 6, 7, 8, 1}, {})},
        {"section identifier 9", PackageIndex(false, 5, 1, {9}, {{0}})},
        {"rows past the section", PackageIndex(false, 5, 2, {1, 3}, {{0}})},
        {"a header cut short", Bytes{5, 0, 0, 0, 1}},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.what);
        const DwarfListSection section{c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), false};
        EXPECT_EQ(LOAD_RunWithRecovery([&] { DWARF_ReadPackageIndex(section, false); }), -1);
        EXPECT_EQ(LOAD_LastUnwind().Id(), std::string("#load_wrongitems"));
    }
}

// ---- Compiler-made lists against llvm-dwarfdump ---------------------------------------------

// Every list llvm-dwarfdump resolves under DW_AT_location and DW_AT_ranges, with the base address
// and address table of its unit.
struct OracleList {
    bool location;
    std::uint32_t offset;
    std::uint32_t base;
    std::uint32_t addrBase;
    std::vector<Range> ranges;
};

std::vector<OracleList> OracleLists(const std::string &dump) {
    std::vector<OracleList> out;
    std::istringstream in(dump);
    std::string text;
    std::uint32_t base = 0, addrBase = 0;
    bool inUnitHead = false;
    std::size_t unitFirst = 0;
    OracleList *open = nullptr;
    while (std::getline(in, text)) {
        unsigned long long a = 0, b = 0;
        const auto bracket = text.find('[');
        if (open && bracket != std::string::npos &&
            std::sscanf(text.c_str() + bracket, "[0x%llx, 0x%llx)", &a, &b) == 2) {
            open->ranges.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)});
            continue;
        }
        open = nullptr;
        if (text.find("DW_TAG_compile_unit") != std::string::npos) {
            inUnitHead = true;
            base = addrBase = 0;
            unitFirst = out.size();
            continue;
        }
        if (text.find("DW_TAG_") != std::string::npos)
            inUnitHead = false;
        if (inUnitHead && std::sscanf(text.c_str(), " DW_AT_low_pc (0x%llx)", &a) == 1)
            base = static_cast<std::uint32_t>(a);
        // The unit's address table may be named after its own range list.
        if (inUnitHead && std::sscanf(text.c_str(), " DW_AT_addr_base (0x%llx)", &a) == 1) {
            addrBase = static_cast<std::uint32_t>(a);
            for (std::size_t i = unitFirst; i < out.size(); ++i)
                out[i].addrBase = addrBase;
        }
        const bool location = text.find("DW_AT_location") != std::string::npos;
        const bool ranges = text.find("DW_AT_ranges") != std::string::npos;
        if (!location && !ranges)
            continue;
        std::size_t at = text.find(location ? "loclist = 0x" : "rangelist = 0x");
        at = at != std::string::npos ? text.find("0x", at) : text.find("(0x");
        if (at == std::string::npos)
            continue;
        if (text[at] == '(')
            ++at;
        out.push_back({location,
                       static_cast<std::uint32_t>(std::stoul(text.substr(at), nullptr, 16)),
                       base,
                       addrBase,
                       {}});
        open = &out.back();
    }
    return out;
}

TEST_F(DwarfListsTest, CorpusListsMatchLlvmDwarfdump) {
    TST_CORPUS_OR_SKIP();
    int compared = 0;
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        const bool v5 = program.dwarfVersion >= 5;
        const Bytes ranges = DumpSection(program.path, v5 ? ".debug_rnglists" : ".debug_ranges", TempDir());
        const Bytes locations = DumpSection(program.path, v5 ? ".debug_loclists" : ".debug_loc", TempDir());
        const Bytes addr = DumpSection(program.path, ".debug_addr", TempDir());
        const DwarfListSection rangeSection{ranges.data(), static_cast<std::uint32_t>(ranges.size()),
                                            program.bigEndian};
        const DwarfListSection locationSection{locations.data(), static_cast<std::uint32_t>(locations.size()),
                                               program.bigEndian};
        const DwarfListSection addrSection{addr.data(), static_cast<std::uint32_t>(addr.size()),
                                           program.bigEndian};
        for (const OracleList &list :
             OracleLists(TST_RunTool("llvm-dwarfdump --debug-info " + program.path.string()))) {
            SCOPED_TRACE(testing::Message() << (list.location ? "location" : "range") << " list at 0x"
                                            << std::hex << list.offset);
            const DwarfAddressTable table{&addrSection, list.addrBase, 4};
            DwarfListCursor cursor;
            cursor.section = list.location ? &locationSection : &rangeSection;
            cursor.pos = list.offset;
            cursor.addresses = &table;
            DwarfListBase base;
            base.address = list.base;
            std::vector<Range> got;
            if (list.location) {
                EXPECT_FALSE(DWARF_ReadLocationList(
                    v5 ? DWARF_LOCLIST_V5 : DWARF_LOCLIST_V4, cursor, base, {},
                    [](void *user, const DwarfLocationEntry &e) {
                        static_cast<std::vector<Range> *>(user)->push_back({e.start, e.end});
                    },
                    &got));
            } else {
                bool bad = false;
                got = Ranges(v5 ? DWARF_NextRangeV5 : DWARF_NextRangeV4, cursor, base, &bad);
                EXPECT_FALSE(bad);
            }
            EXPECT_EQ(got, list.ranges);
            ++compared;
        }
    }
    // The optimised programs hold location lists and split ranges.
    EXPECT_GT(compared, 8);
}

} // namespace
