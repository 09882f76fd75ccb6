#include <string>
#include <vector>

#include "emu/target/translist.h"
#include "sym/db/addrtables.h"
#include "sym/db/extrarec.h"
#include "sym/db/gentables.h"
#include "sym/db/tests/symdbtest.h"

namespace {

ParAddress At(std::uint32_t offset, std::uint32_t access = 0) {
    return ParAddress{offset, access, 0};
}

class SymAddrTablesTest : public SymDbTest {
protected:
    static SymModuleRecord *Module(std::uint32_t start, std::uint32_t end, const char *name,
                                   SymModuleRecord *parent = nullptr) {
        SymModuleRecord t{};
        t.head.start = start;
        t.head.end = end;
        t.head.kind = SYM_KIND_MODULE;
        SymModuleRecord *m = SYM_NewModule(&t, name, std::strlen(name));
        m->parent = parent;
        return m;
    }
    static SymLineRecord *Line(std::uint32_t start, std::uint32_t end, int line, std::uint32_t access = 0) {
        SymLineRecord t{};
        t.start = start;
        t.end = end;
        t.access = access;
        t.line = line;
        return SYM_AddLineRecord(&t);
    }
    static void Attribute(std::uint32_t start, std::uint32_t value, std::uint32_t access = 0) {
        SymAttributeRecord t{};
        t.start = start;
        t.access = access;
        t.attribute = value;
        SYM_AddAttribute(&t);
    }
    static void Generate() {
        SYM_FinishLoadContext(SYM_CurrentContext());
        SymGenerateTables();
    }
    static SymAutoloadRecord *Autoload(std::uint32_t start, std::uint32_t end, const char *file) {
        SymAutoloadRecord t{};
        t.start = start;
        t.end = end;
        t.command = const_cast<char *>("Data.LOAD.Elf");
        t.name = const_cast<char *>(file);
        return SYM_AddAutoloadRange(t);
    }
};

TEST_F(SymAddrTablesTest, ModulesOfOneStartAnswerWithTheEarlierOne) {
    SymModuleRecord *small = Module(0x1000, 0x10FF, "small");
    SymModuleRecord *large = Module(0x1000, 0x1FFF, "large");
    // A piece of a unit far enough behind it to stay a table entry of its own.
    SymModuleRecord *unit = Module(0x4000, 0x40FF, "unit");
    SymModuleRecord *inner = Module(0x4300, 0x43FF, "inner", unit);
    Generate();
    const ParAddress a = At(0x1800);
    // The later entry covers the offset, the earlier one is returned.
    EXPECT_EQ(SYM_FindRangeEntryAt(&a), small);
    ParAddress base{};
    std::uint32_t low = 0, high = 0;
    EXPECT_EQ(SYM_FindModuleRangeAt(&a, &base, &low, &high), small);
    EXPECT_EQ(low, 0x1000u);
    EXPECT_EQ(high, 0x10FFu);
    EXPECT_EQ(small->head.kind, 0x11); // shares its start with a neighbour
    EXPECT_EQ(base.address, 6u);
    EXPECT_EQ(large->head.kind, 0x11);

    const ParAddress in = At(0x4380);
    EXPECT_EQ(SYM_FindRangeEntryAt(&in), inner);
    EXPECT_EQ(SYM_FindOwnerModuleAt(&in), unit);
    EXPECT_EQ(SYM_FindModuleRangeAt(&in, &base, &low, &high), inner);
    EXPECT_EQ(base.address, 0x4000u); // the representative is the parent
    ASSERT_NE(SYM_FindModuleSlot(inner), nullptr);
    EXPECT_EQ(*SYM_FindModuleSlot(inner), &inner->head);

    const ParAddress gap = At(0x3000);
    EXPECT_EQ(SYM_FindModuleRangeAt(&gap, &base, &low, &high), nullptr);
    EXPECT_EQ(low, 0x2000u);
    EXPECT_EQ(high, 0x3FFFu);
}

TEST_F(SymAddrTablesTest, LineCellsAnswerForRecordsWithoutExtentAndCutOverlaps) {
    Line(0x2000, 0x1FFF, 1); // no extent
    Line(0x2004, 0x2017, 2); // overlapped by the next from 0x2010 on
    Line(0x2010, 0x201F, 3);
    Line(0x2030, 0x203F, 4);
    Generate();
    const struct {
        std::uint32_t offset;
        int line; // 0: none
        std::uint32_t low, high;
    } cases[] = {
        {0x1000, 0, 0, 0x1FFF},      {0x2000, 1, 0x2000, 0x2000},     {0x2002, 0, 0x2001, 0x2003},
        {0x2004, 2, 0x2004, 0x200F}, {0x2012, 3, 0x2010, 0x201F},     {0x2020, 0, 0x2020, 0x202F},
        {0x2035, 4, 0x2030, 0x203F}, {0x9000, 0, 0x2040, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        const ParAddress a = At(c.offset);
        std::uint32_t low = 1, high = 1;
        SymLineRecord **cell = SYM_FindLineCellAt(&a, &low, &high);
        EXPECT_EQ(cell ? (*cell)->line : 0, c.line) << std::hex << c.offset;
        EXPECT_EQ(low, c.low) << std::hex << c.offset;
        EXPECT_EQ(high, c.high) << std::hex << c.offset;
        if (cell)
            EXPECT_EQ(SYM_FindLineRecordCell(*cell), cell);
    }
}

TEST_F(SymAddrTablesTest, AttributesAnswerUpToTheNextStartThroughTheCursor) {
    Attribute(0x100, 1);
    Attribute(0x200, 2);
    Attribute(0x400, 3, 5); // another space: in the same table while address spaces are off
    Generate();
    const struct {
        std::uint32_t offset, access;
        std::uint32_t attribute; // 0: none
    } cases[] = {
        {0x100, 0, 1}, {0x1FF, 0, 1}, {0x200, 0, 2}, {0x3FF, 0, 2},
        {0x400, 0, 3}, {0x500, 0, 0}, {0x0FF, 0, 0}, {0x150, 0x40000000, 0}, // access bit 30: no attributes
    };
    // Forwards, backwards and jumping: the cursor must give what a fresh search gives.
    for (int order = 0; order < 3; ++order) {
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const std::size_t i =
                order == 0 ? k : (order == 1 ? std::size(cases) - 1 - k : (k * 5) % std::size(cases));
            const ParAddress a = At(cases[i].offset, cases[i].access);
            const SymAttributeRecord *r = SYM_FindAttributeAt(&a);
            EXPECT_EQ(r ? r->attribute : 0, cases[i].attribute)
                << order << " " << std::hex << cases[i].offset;
        }
    }
    const ParAddress first = At(0x100);
    SYM_FindAttributeAt(&first);
    ASSERT_NE(SYM_NextAttribute(), nullptr);
    EXPECT_EQ(SYM_NextAttribute()->start, 0x200u);
    // Mode 1 answers with the first entry before every start.
    SymTableCursor cursor;
    const ParAddress early = At(0x10);
    EXPECT_EQ(SYM_FindAttributeWithCursor(&early, &cursor, 0), nullptr);
    SYM_ResetTableCursor(&cursor);
    ASSERT_NE(SYM_FindAttributeWithCursor(&early, &cursor, 1), nullptr);
    EXPECT_EQ(SYM_FindAttributeWithCursor(&early, &cursor, 1)->start, 0x100u);
}

TEST_F(SymAddrTablesTest, AttributesAndFrameRulesOfSpacesStayApart) {
    SYM_SetAddressSpaceMode(true);
    Attribute(0x100, 1, 1);
    Attribute(0x300, 2, 1);
    Attribute(0x200, 3, 2);
    const std::uint8_t program[] = {1, 0};
    SYM_AddFrameRule(0x100, 1, 0, program, 2);
    SYM_AddFrameRule(0x180, 1, 0, program, 2);
    SYM_AddFrameRule(0x100, 2, 0, program, 2);
    Generate();
    const struct {
        std::uint32_t offset, space, attribute, rule;
    } cases[] = {
        // The last entry of a space answers only for its own start.
        {0x150, 1, 1, 0x100}, {0x250, 2, 0, 0},     {0x200, 2, 3, 0x0},   {0x250, 1, 1, 0},
        {0x300, 1, 2, 0},     {0x150, 3, 0, 0},     {0x180, 1, 1, 0x180}, {0x190, 2, 0, 0},
        {0x100, 2, 0, 0x100}, {0x17F, 1, 1, 0x100},
    };
    for (const auto &c : cases) {
        const ParAddress a = At(c.offset, c.space);
        const SymAttributeRecord *r = SYM_FindAttributeAt(&a);
        SymFrameRule **rule = SYM_FindFrameRuleCell(&a);
        EXPECT_EQ(r ? r->attribute : 0, c.attribute) << std::hex << c.offset << " " << c.space;
        EXPECT_EQ(rule ? (*rule)->start : 0, c.rule) << std::hex << c.offset << " " << c.space;
    }
}

TEST_F(SymAddrTablesTest, MarkersAnswerAtTheirStartCodeMarkersUpToTheNext) {
    SymMarkerRecord m{};
    m.start = 0x500;
    SYM_AddMarker(&m, true);
    m.start = 0x600;
    SYM_AddCodeMarker(&m, false);
    m.start = 0x700;
    SYM_AddCodeMarker(&m, true);
    const ParAddress at = At(0x500), behind = At(0x501), before = At(0x4FF);
    EXPECT_NE(SYM_FindMarkerAt(&at), nullptr);
    EXPECT_EQ(SYM_FindMarkerAt(&behind), nullptr);
    EXPECT_EQ(SYM_FindMarkerAt(&before), nullptr);
    EXPECT_NE(SYM_FindMarkerAt(&at), nullptr); // from the cache

    std::uint32_t length = 0;
    const ParAddress inFirst = At(0x680);
    EXPECT_EQ(SYM_FindCodeMarkerAt(&inFirst, &length)->start, 0x600u);
    EXPECT_EQ(length, 0x80u);
    const ParAddress miss = At(0x100);
    const SymMarkerRecord *empty = SYM_FindCodeMarkerAt(&miss, &length);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->start, 0u);
    EXPECT_EQ(length, 0x500u);
    const ParAddress last = At(0x800);
    EXPECT_EQ(SYM_FindCodeMarkerAt(&last, &length)->start, 0x700u);
    EXPECT_EQ(length, 0x40000000u);
}

TEST_F(SymAddrTablesTest, LookupsMarkTheirAutoloadRangeOnce) {
    Sym(0x20, 0x8100, 0x81FF, "loaded");
    Generate();
    SymAutoloadRecord *lib = Autoload(0x8000, 0x8FFF, "lib.elf");
    SymAutoloadRecord *other = Autoload(0x9000, 0x9FFF, "other.elf");
    SymAutoloadRecord *target = Autoload(0xA000, 0xAFFF, "target.elf");
    const ParAddress a = At(0x8100);
    EXPECT_FALSE(SYM_AutoloadPending(false));
    EXPECT_NE(SYM_FindSymbolAt(&a), nullptr);
    EXPECT_EQ(lib->words[1], SYM_AUTOLOAD_REQUESTED);
    EXPECT_TRUE(SYM_AutoloadPending(false));
    EXPECT_EQ(SYM_RequestAutoloadAt(&a, 0), 0); // already requested
    lib->words[1] = SYM_AUTOLOAD_LOADED;
    SymbolTablesReset();
    SYM_FindSymbolAt(&a);
    EXPECT_EQ(lib->words[1], SYM_AUTOLOAD_LOADED); // never requested again

    const ParAddress b = At(0x9800);
    std::uint32_t low = 0, high = 0;
    EXPECT_EQ(SYM_FindLineCellAt(&b, &low, &high), nullptr);
    EXPECT_EQ(other->words[1], SYM_AUTOLOAD_REQUESTED);

    const ParAddress t = At(0xA010);
    SYM_ClearAutoloadPending();
    EXPECT_EQ(SYM_RequestAutoloadAt(&t, 1), 1);
    EXPECT_EQ(target->words[1], SYM_AUTOLOAD_REQUESTED_TARGET);
    EXPECT_TRUE(SYM_AutoloadPending(true));
    EXPECT_FALSE(SYM_AutoloadPending(false));

    ParAddress base{};
    EXPECT_EQ(SYM_FindAutoloadRangeEx(&t, &base, &low, &high), target);
    EXPECT_EQ(low, 0xA000u);
    EXPECT_EQ(high, 0xAFFFu);
    const ParAddress none = At(0xC000);
    EXPECT_EQ(SYM_FindAutoloadRangeEx(&none, &base, &low, &high), nullptr);
    EXPECT_EQ(low, 0xB000u);
    EXPECT_EQ(SYM_RequestAutoloadDefaultAt(&none), 0);
}

TEST_F(SymAddrTablesTest, CommonRangesFoldLineLookupsToSpaceZero) {
    SYM_SetAddressSpaceMode(true);
    Line(0x1000, 0x10FF, 1, 0);
    Line(0x5000, 0x50FF, 2, 7);
    Generate();
    TRANS_CommonAdd(ParAddress{0x1000, 0, 0}, ParAddress{0x1FFF, 0, 0});
    const ParAddress shared = At(0x1010, 7), own = At(0x5010, 7), elsewhere = At(0x5010, 8);
    std::uint32_t low = 0, high = 0;
    SymLineRecord **cell = SYM_FindLineCellAt(&shared, &low, &high);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ((*cell)->line, 1);
    cell = SYM_FindLineCellAt(&own, &low, &high);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ((*cell)->line, 2);
    EXPECT_EQ(SYM_FindLineCellAt(&elsewhere, &low, &high), nullptr);
    EXPECT_EQ(low, 0x2000u); // the segment behind the common range
}

TEST_F(SymAddrTablesTest, LinesOfARangeAndRecordsOfASourceLine) {
    SymSourceFile *file = SYM_FindOrAddSourceFile("/src/a.c", 8);
    SymModuleRecord *a = Module(0x100, 0x1FF, "a");
    SymModuleRecord *b = Module(0x400, 0x4FF, "b");
    const struct {
        std::uint32_t start;
        int line;
        SymModuleRecord *module;
    } rows[] = {{0x100, 10, a}, {0x110, 11, a}, {0x120, 12, a}, {0x400, 11, b}, {0x410, 11, b}};
    for (const auto &r : rows) {
        SymLineRecord t{};
        t.start = r.start;
        t.end = r.start + 0xF;
        t.line = r.line;
        t.sourceFile = file;
        t.module = r.module;
        SYM_AddLineRecord(&t);
    }
    SYM_SortLoadedSymbols(SYM_CurrentContext(), 0x02); // the same line at several places stays
    Generate();

    SymLineRecord **cells = nullptr;
    int count = 0;
    EXPECT_EQ(SYM_FindLinesInRange(SymAddressRange{0x104, 0x11F, 0, 0}, &cells, &count), 1);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ((*cells)->start, 0x100u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(SYM_FindLinesInRange(SymAddressRange{0x300, 0x30F, 0, 0}, &cells, &count), 46);
    EXPECT_EQ(count, 0);

    const struct {
        int line, n;
        SymModuleRecord *scope;
        bool preferSecond;
        std::uint32_t start; // 0: none
        int matches, index;
    } cases[] = {
        {11, 0, nullptr, false, 0x110, 0, 0}, // the first record of the line, scope not asked
        {11, 0, a, false, 0x110, 1, 1},       {11, 0, b, false, 0x400, 2, 1}, {11, 2, b, false, 0x410, 2, 2},
        {11, 3, b, false, 0, 2, 0},           {11, 0, b, true, 0x410, 2, 2},  {12, 0, b, false, 0, 0, 0},
        {99, 0, nullptr, false, 0, 0, 0},
    };
    SymLineRecord *second = nullptr;
    for (int i = 0; i < SYM_LineTable().count; ++i)
        if (static_cast<SymLineRecord *>(SYM_LineTable().cells[i])->start == 0x410)
            second = static_cast<SymLineRecord *>(SYM_LineTable().cells[i]);
    for (const auto &c : cases) {
        const SymLineRecord *r =
            SYM_FindLineRecordByLine(c.line, -1, c.n, file, c.scope, c.preferSecond ? second : nullptr);
        EXPECT_EQ(r ? r->start : 0, c.start) << c.line << " " << c.n;
        EXPECT_EQ(SYM_LineMatchCount(), c.matches) << c.line << " " << c.n;
        EXPECT_EQ(SYM_LineMatchIndex(), c.index) << c.line << " " << c.n;
    }
    EXPECT_EQ(SYM_FindLineRecordByLine(11, -1, 0, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(SymAddrTablesTest, EnclosingEntryByEnd) {
    SymbolRecord *a = Sym(0x80, 0x100, 0x1FF, "a");
    SymbolRecord *b = Sym(0x80, 0x180, 0x2FF, "b");
    SymbolRecord *cells[] = {a, b, nullptr};
    const SymTable byEnd{cells, 2, nullptr, 0, 0};
    const struct {
        std::uint32_t start, end;
        SymbolRecord *want;
    } cases[] = {{0x110, 0x120, a}, {0x190, 0x250, b}, {0x150, 0x250, nullptr}, {0x300, 0x310, nullptr}};
    for (const auto &c : cases)
        EXPECT_EQ(SYM_FindEnclosingEntryByEnd(byEnd, SymAddressRange{c.start, c.end, 0, 0}), c.want)
            << std::hex << c.start;
}

} // namespace
