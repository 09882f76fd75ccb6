#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "sym/db/gentables.h"
#include "sym/db/tests/symdbtest.h"

namespace {

struct Warning {
    std::uint32_t address;
    std::string program;
};
std::vector<Warning> g_warnings;

void RecordFrameOverlap(std::uint32_t address, const char *program) {
    g_warnings.push_back(Warning{address, program});
}
void RecordOverlap(const SymLoadRange *a, const SymLoadRange *b, const char *program) {
    g_warnings.push_back(Warning{a->start, program});
    g_warnings.push_back(Warning{b->start, program});
}

// The test's programs hold no zero byte behind the first: they compare as texts.
int CompareTextPrograms(const std::uint8_t *a, const std::uint8_t *b) {
    return std::strcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b)) != 0;
}

class SymMergedTablesTest : public SymDbTest {
protected:
    void SetUp() override {
        SymDbTest::SetUp();
        g_warnings.clear();
        SYM_MergeSeam().warnFrameOverlap = RecordFrameOverlap;
        SYM_MergeSeam().warnOverlap = RecordOverlap;
    }

    static SymModuleRecord *Module(std::uint32_t start, std::uint32_t end, const char *name,
                                   SymModuleRecord *parent = nullptr, std::uint32_t access = 0) {
        SymModuleRecord t{};
        t.head.start = start;
        t.head.end = end;
        t.head.access = access;
        t.head.kind = SYM_KIND_MODULE;
        SymModuleRecord *m = SYM_NewModule(&t, name, std::strlen(name));
        m->parent = parent;
        return m;
    }
    static SymLineRecord *Line(std::uint32_t start, int line, SymSourceFile *file, std::uint32_t access = 0) {
        SymLineRecord t{};
        t.start = start;
        t.end = start - 1;
        t.access = access;
        t.line = line;
        t.sourceFile = file;
        return SYM_AddLineRecord(&t);
    }
    static SymFrameRule *Rule(std::uint32_t start, std::vector<std::uint8_t> program) {
        return SYM_AddFrameRule(start, 0, 0, program.data(), static_cast<int>(program.size()));
    }
    static std::vector<std::string> ModuleNames(const SymTable &t) {
        std::vector<std::string> out;
        for (int i = 0; i < t.count; ++i)
            out.emplace_back(t.cells[i]->name, t.cells[i]->nameLength);
        return out;
    }
};

TEST_F(SymMergedTablesTest, NeighbouringPiecesOfOneModuleJoinUpTo256BytesApart) {
    struct Case {
        std::uint32_t secondStart;
        bool joined;
    } const cases[] = {{0x2050, true}, {0x20FF, true}, {0x2100, false}, {0x2000, true}, {0x1800, true}};
    for (const Case &c : cases) {
        QVX_TestResetAll();
        SYM_NewLoadContext(false);
        SymModuleRecord *parent = Module(0xFFFFFFFF, 0, "unit"); // a unit without a range of its own
        SymModuleRecord *a = Module(0x1000, 0x1FFF, "a", parent);
        SymModuleRecord *b = Module(c.secondStart, 0x2FFF, "b", parent);
        SymGenerateTables();
        const SymTable &t = SYM_ModuleTable();
        ASSERT_EQ(t.count, c.joined ? 2 : 3) << std::hex << c.secondStart;
        EXPECT_EQ(t.cells[0], &a->head);
        EXPECT_EQ(a->head.end, c.joined ? 0x2FFFu : 0x1FFFu);
        // The children hang below their parent in address order; the chain begins in the parent.
        EXPECT_EQ(parent->nextSibling, a);
        EXPECT_EQ(parent->lastChild, c.joined ? a : b);
        EXPECT_EQ(a->nextSibling, c.joined ? nullptr : b);
        EXPECT_EQ(SYM_TopLevelModuleTable().count, 1);
        EXPECT_EQ(t.cells[t.count - 1]->link, nullptr);
    }
}

// A join only ever widens a module: a piece inside its parent leaves the parent's end alone.
TEST_F(SymMergedTablesTest, AChildInsideItsParentDoesNotShortenIt) {
    SymModuleRecord *parent = Module(0x0, 0xFFFF, "unit");
    Module(0x1000, 0x1FFF, "piece", parent);
    SymGenerateTables();
    ASSERT_EQ(SYM_ModuleTable().count, 1);
    EXPECT_EQ(parent->head.end, 0xFFFFu);
}

TEST_F(SymMergedTablesTest, ModulesOfTwoLoadsStayApartAndDuplicatesGo) {
    SymModuleRecord *unit = Module(0x1000, 0x1FFF, "unit");
    Module(0x1000, 0x1FFF, "copy", unit); // the same range below its own parent: dropped
    SymModuleRecord *near = Module(0x1000, 0x10FF, "first", nullptr);
    SymGenerateTables();
    SYM_NewLoadContext(false);
    SymModuleRecord *other = Module(0x2010, 0x2FFF, "other"); // close, but of another load
    SymGenerateTables();
    const SymTable &t = SYM_ModuleTable();
    EXPECT_EQ(ModuleNames(t), (std::vector<std::string>{"first", "unit", "other"}));
    for (int i = 0; i + 1 < t.count; ++i)
        EXPECT_EQ(t.cells[i]->link, t.cells[i + 1]);
    // Two modules starting at one address are marked.
    EXPECT_EQ(near->head.kind, 0x11);
    EXPECT_EQ(unit->head.kind, 0x11);
    EXPECT_EQ(other->head.kind, SYM_KIND_MODULE);
    EXPECT_EQ(ModuleNames(SYM_TopLevelModuleTable()), (std::vector<std::string>{"first", "other", "unit"}));
}

TEST_F(SymMergedTablesTest, ModulesOfTwoSpacesGetADirectory) {
    SYM_SetAddressSpaceMode(true);
    Module(0x1000, 0x1FFF, "high", nullptr, 0x2);
    SymModuleRecord *low = Module(0x1000, 0x1FFF, "low", nullptr, 0x1);
    Module(0x2000, 0x2FFF, "near", low, 0x1); // joins "low", not "high"
    SymGenerateTables();
    const SymTable &t = SYM_ModuleTable();
    EXPECT_EQ(ModuleNames(t), (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(low->head.end, 0x2FFFu);
    ASSERT_EQ(t.directoryCount, 2);
    EXPECT_EQ(t.directory[1].first, t.cells + 1);
}

// Lines of two loads against a plain model: sorted by space, start and recording order; the chains
// of each file hold its lines in table order.
TEST_F(SymMergedTablesTest, LineTableAndChainsMatchASortedModel) {
    for (bool spaces : {false, true}) {
        QVX_TestResetAll();
        SYM_SetAddressSpaceMode(spaces);
        std::mt19937 rng(7);
        std::vector<SymLineRecord *> all;
        std::vector<SymSourceFile *> files;
        for (int load = 0; load < 2; ++load) {
            SymLoadContext *c = SYM_NewLoadContext(false);
            for (const char *path : {"/a.c", "/b.c"})
                files.push_back(SYM_NewSourceFile(path, 4));
            for (int i = 0; i < 500; ++i) {
                const std::uint32_t start =
                    0x1000u * static_cast<std::uint32_t>(load + 1) + (rng() % 0x800) * 4;
                SymSourceFile *f = files[files.size() - 1 - rng() % 2];
                all.push_back(Line(start, i + 1, f, rng() % 2));
            }
            SYM_SortLoadedSymbols(c, 0);
            // The completion may drop duplicate rows: the model keeps what the context kept.
            std::vector<SymLineRecord *> kept;
            for (auto *l = static_cast<SymLineRecord *>(c->lists[SYM_LIST_LINES].head); l; l = l->link)
                kept.push_back(l);
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [&](SymLineRecord *l) {
                                         return SYM_ContextOfRecord(l) == c &&
                                                std::find(kept.begin(), kept.end(), l) == kept.end();
                                     }),
                      all.end());
            SymGenerateTables();
        }
        std::stable_sort(all.begin(), all.end(), [spaces](const SymLineRecord *a, const SymLineRecord *b) {
            const auto key = [spaces](const SymLineRecord *l) {
                return std::make_tuple(spaces ? l->access & 0xFFFF : 0, l->start, l->serial);
            };
            return key(a) < key(b);
        });
        const SymRecordTable &t = SYM_LineTable();
        ASSERT_EQ(t.count, static_cast<int>(all.size()));
        for (int i = 0; i < t.count; ++i)
            ASSERT_EQ(t.cells[i], all[i]) << i;
        EXPECT_EQ(t.cells[t.count], nullptr);
        EXPECT_EQ(t.directoryCount, spaces ? 2 : 0);
        // The table chain, broken at the end of each space.
        for (int i = 0; i + 1 < t.count; ++i) {
            const bool lastOfSpace = spaces && (all[i]->access != all[i + 1]->access);
            ASSERT_EQ(all[i]->link, lastOfSpace ? nullptr : all[i + 1]) << i;
        }
        for (SymSourceFile *f : files) {
            std::vector<SymLineRecord *> expect;
            for (SymLineRecord *l : all)
                if (l->sourceFile == f)
                    expect.push_back(l);
            std::vector<SymLineRecord *> chain;
            for (auto *l = static_cast<SymLineRecord *>(f->lineChainHead); l; l = l->fileLink)
                chain.push_back(l);
            EXPECT_EQ(chain, expect) << f->path;
            EXPECT_EQ(f->lineRecordCount, expect.size());
            EXPECT_EQ(f->lineChainTail, expect.empty() ? nullptr : expect.back());
        }
    }
}

TEST_F(SymMergedTablesTest, FrameRulesAtOneAddressAreResolved) {
    struct Case {
        const char *what;
        std::vector<std::uint8_t> a, b;
        int kept; // 0: the first, 1: the second, 2: both (with a warning)
    } const cases[] = {
        {"empty first", {0}, {5, 1}, 1},
        {"empty second", {5, 1}, {0}, 0},
        {"second begins with op 2", {5, 1}, {2, 1}, 1},
        {"first begins with op 2", {2, 1}, {5, 1}, 0},
        {"equal programs", {5, 1, 2}, {5, 1, 2}, 1},
        {"different programs", {5, 1, 2}, {5, 1, 3}, 2},
    };
    for (const Case &c : cases) {
        QVX_TestResetAll();
        SYM_SetProgramName(SYM_NewLoadContext(false), "prog", 4);
        SYM_MergeSeam().warnFrameOverlap = RecordFrameOverlap;
        SYM_MergeSeam().compareFramePrograms = CompareTextPrograms;
        g_warnings.clear();
        Rule(0x200, {1});
        SymFrameRule *a = Rule(0x100, c.a);
        SymFrameRule *b = Rule(0x100, c.b);
        SymGenerateTables();
        const SymRecordTable &t = SYM_FrameRuleTable();
        std::vector<void *> at100(t.cells, t.cells + t.count - 1);
        std::vector<void *> expect;
        if (c.kept != 1)
            expect.push_back(a);
        if (c.kept != 0)
            expect.push_back(b);
        std::sort(at100.begin(), at100.end());
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(at100, expect) << c.what;
        EXPECT_EQ(static_cast<SymFrameRule *>(t.cells[t.count - 1])->start, 0x200u);
        EXPECT_EQ(g_warnings.size(), c.kept == 2 ? 1u : 0u) << c.what;
        if (!g_warnings.empty()) {
            EXPECT_EQ(g_warnings[0].address, 0x100u);
            EXPECT_EQ(g_warnings[0].program, "prog");
        }
    }
}

TEST_F(SymMergedTablesTest, WithoutTheProgramComparisonEqualLookingRulesBothStay) {
    // Programs that differ only behind a zero byte.
    Rule(0x100, {5, 0, 1});
    Rule(0x100, {5, 0, 2});
    SymGenerateTables();
    EXPECT_EQ(SYM_FrameRuleTable().count, 2);
    EXPECT_EQ(g_warnings.size(), 1u);
}

TEST_F(SymMergedTablesTest, FrameRulesOfTwoLoadsAtOneAddressBothStayWithAWarning) {
    Rule(0x100, {0});
    SymGenerateTables();
    SYM_SetProgramName(SYM_NewLoadContext(false), "second", 6);
    Rule(0x100, {0});
    SymGenerateTables();
    EXPECT_EQ(SYM_FrameRuleTable().count, 2);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0].address, 0x100u);
}

TEST_F(SymMergedTablesTest, AttributesAtOneAddressAreJoined) {
    auto add = [](std::uint32_t start, std::uint32_t attribute, std::uint32_t access = 0) {
        SymAttributeRecord t{};
        t.start = start;
        t.access = access;
        t.attribute = attribute;
        return SYM_AddAttribute(&t);
    };
    SymAttributeRecord *a = add(0x100, 0x201);
    SymAttributeRecord *b = add(0x100, 0x010);
    SymAttributeRecord *c = add(0x80, 0x202);
    SymAttributeRecord *d = add(0x300, 0x204);
    SymGenerateTables();
    const SymRecordTable &t = SYM_AttributeTable();
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(t.cells[0], c);
    EXPECT_EQ(c->attribute, 0x002u); // kept entries lose 0x200
    EXPECT_EQ(t.cells[1], b);
    EXPECT_EQ(b->attribute, 0x011u);
    EXPECT_EQ(t.cells[2], d);
    EXPECT_EQ(d->attribute, 0x204u); // the last one keeps its word
    (void)a;
}

TEST_F(SymMergedTablesTest, LoadMapReportsTheFirstOverlapOnly) {
    SYM_SetLoadMapRecording(true);
    const auto range = [](std::uint32_t start, std::uint32_t length) {
        SYM_AddLoadRange(ParAddress{start, 0, 0}, length);
    };
    range(0x3000, 0x100);
    range(0x1000, 0x100);
    range(0x1100, 0x100); // joins the previous one
    SymGenerateTables();
    EXPECT_TRUE(g_warnings.empty());
    SYM_SetProgramName(SYM_NewLoadContext(false), "over", 4);
    range(0x11F0, 0x20);
    range(0x30F0, 0x20);
    SymGenerateTables();
    const SymRecordTable &t = SYM_LoadMapTable();
    ASSERT_EQ(t.count, 4);
    std::vector<std::uint32_t> starts;
    for (int i = 0; i < t.count; ++i)
        starts.push_back(static_cast<SymLoadRange *>(t.cells[i])->start);
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{0x1000, 0x11F0, 0x3000, 0x30F0}));
    ASSERT_EQ(g_warnings.size(), 2u);
    EXPECT_EQ(g_warnings[0].address, 0x1000u);
    EXPECT_EQ(g_warnings[1].address, 0x11F0u);
    EXPECT_EQ(g_warnings[1].program, "over");
}

TEST_F(SymMergedTablesTest, MacrosReferencesAndLoaderRecordsAreOrdered) {
    SymSourceFile *file = SYM_NewSourceFile("/m.h", 4);
    const std::vector<std::pair<const char *, SymSourceFile *>> macros = {
        {"min(a,b)", file},
        {"max(a,b)", nullptr},
        {"max", file},
        {"A_VERY_LONG_MACRO_NAME_2", nullptr},
        {"A_VERY_LONG_MACRO_NAME_1", nullptr}};
    for (const auto &[text, source] : macros)
        SYM_AddMacro(text, std::strlen(text), nullptr, 0)->sourceFile = source;
    // Referenced records begin with their name, as type records do.
    SymTypeRecord *alpha = Type(SYM_TYPE_STRUCT, 4, "alpha");
    SymTypeRecord *beta = Type(SYM_TYPE_STRUCT, 4, "Beta");
    const struct {
        std::uint32_t start;
        const void *referenced;
    } refs[] = {{0x300, beta}, {0x100, nullptr}, {0x200, alpha}};
    for (const auto &r : refs) {
        SymReferenceRecord t{};
        t.start = r.start;
        t.referenced = r.referenced;
        SYM_AddReference(&t);
    }
    for (std::uint32_t start : {0x30u, 0x10u, 0x20u}) {
        SymLoaderRecord t{};
        t.start = start;
        SYM_AddPatch(&t);
        SYM_AddRelocInfo(&t);
    }
    SymGenerateTables();

    std::vector<std::string> names;
    const SymRecordTable &m = SYM_MacroTable();
    for (int i = 0; i < m.count; ++i) {
        const auto *r = static_cast<const SymMacroRecord *>(m.cells[i]);
        names.push_back(std::string(r->name) + (r->sourceFile ? "@" : ""));
        EXPECT_EQ(static_cast<const void *>(r->link), static_cast<const void *>(context_));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A_VERY_LONG_MACRO_NAME_1", "A_VERY_LONG_MACRO_NAME_2", "max",
                                               "max@", "min@"}));
    const SymRecordTable &byAddress = SYM_ReferenceTable();
    const SymRecordTable &byName = SYM_ReferenceByName();
    ASSERT_EQ(byAddress.count, 3);
    ASSERT_EQ(byName.count, 3);
    std::vector<std::uint32_t> a, n;
    for (int i = 0; i < 3; ++i) {
        a.push_back(static_cast<SymReferenceRecord *>(byAddress.cells[i])->start);
        n.push_back(static_cast<SymReferenceRecord *>(byName.cells[i])->start);
    }
    EXPECT_EQ(a, (std::vector<std::uint32_t>{0x100, 0x200, 0x300}));
    EXPECT_EQ(n, (std::vector<std::uint32_t>{0x200, 0x300, 0x100})); // a missing record last
    for (const SymRecordTable *t : {&SYM_PatchTable(), &SYM_RelocInfoTable()}) {
        ASSERT_EQ(t->count, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(static_cast<SymLoaderRecord *>(t->cells[i])->start,
                      0x10u * static_cast<std::uint32_t>(i + 1));
    }
}

TEST_F(SymMergedTablesTest, StackRecordsOfASecondLoadAboveTheFirstAreConcatenated) {
    SYM_SetAddressSpaceMode(true);
    std::vector<SymStackRecord *> expect;
    for (int load = 0; load < 2; ++load) {
        if (load)
            SYM_NewLoadContext(false);
        for (std::uint32_t i = 0; i < 200; ++i) {
            SymStackRecord t{};
            t.start = 0x10000u * static_cast<std::uint32_t>(load + 1) + i * 0x10;
            t.access = i % 2 ? 1 : 2;
            expect.push_back(SYM_AddStackRecord(&t));
        }
        SymGenerateTables();
    }
    std::stable_sort(expect.begin(), expect.end(), [](const SymStackRecord *a, const SymStackRecord *b) {
        return std::make_pair(a->access, a->start) < std::make_pair(b->access, b->start);
    });
    const SymRecordTable &t = SYM_StackTable();
    ASSERT_EQ(t.count, 400);
    for (int i = 0; i < t.count; ++i)
        ASSERT_EQ(t.cells[i], expect[i]) << i;
    ASSERT_EQ(t.directoryCount, 2);
    EXPECT_EQ(t.directory[1].first, t.cells + 200);
    EXPECT_EQ(static_cast<SymStackRecord *>(t.cells[0])->link, static_cast<void *>(context_));
}

TEST_F(SymMergedTablesTest, ABlockMapGivesTheInnermostBlockOfEachOffset) {
    SymbolRecord *f = Sym(0x20, 0x1000, 0x10FF, "f");
    auto local = [f](int kind, std::uint32_t start, std::uint32_t end) {
        SymbolRecord t{};
        t.kind = static_cast<std::uint16_t>(kind);
        t.start = start;
        t.end = end;
        t.scope = f;
        return SYM_NewLocalNamed(&t, "", 0);
    };
    f->locals = local(0x40, 0x1000, 0x10FF);
    SymbolRecord *outer = local(0x41, 0x1010, 0x107F);
    SymbolRecord *inner = local(0x42, 0x1020, 0x102F);
    SymbolRecord *last = local(0x41, 0x1080, 0x108F);
    local(0x41, 0x2000, 0x200F); // outside the function
    local(0x42, 0x1050, 0x104F); // empty
    auto *function = reinterpret_cast<SymFunctionRecord *>(f);
    ASSERT_EQ(SYM_BuildBlockMap(function), 8);
    const std::vector<std::pair<std::uint32_t, SymbolRecord *>> expect = {
        {0, nullptr}, {0x10, outer},   {0x20, inner},    {0x30, outer},
        {0x80, last}, {0x90, nullptr}, {0x100, nullptr}, {0xFFFFFFFF, nullptr}};
    ASSERT_EQ(function->function.blockMapCount, expect.size());
    for (std::size_t i = 0; i < expect.size(); ++i) {
        EXPECT_EQ(function->function.blockMap[i].offset, expect[i].first) << i;
        EXPECT_EQ(function->function.blockMap[i].block, expect[i].second) << i;
    }
}

unsigned g_lineOptionsGiven = 0;
unsigned GivenLineOptions() {
    return g_lineOptionsGiven;
}

TEST_F(SymMergedTablesTest, TheLoadCommandsLineOptionsAdjustTheLoadersBits) {
    struct Case {
        unsigned given, loaderBits, expect;
    } const cases[] = {
        {0, 0x03, 0x03},
        {SYM_LOAD_SINGLE_LINE, 0x03, 0x01},
        {SYM_LOAD_MULTI_LINE, 0x01, 0x03},
        {SYM_LOAD_SINGLE_LINE_ADJACENT, 0x01, 0x83},
    };
    for (const Case &c : cases) {
        QVX_TestResetAll();
        SymLoadContext *context = SYM_NewLoadContext(false);
        g_lineOptionsGiven = c.given;
        SYM_GenerationSeam().loadLineOptions = GivenLineOptions;
        SYM_SortLoadedSymbols(context, c.loaderBits);
        EXPECT_EQ(SYM_LineOptions(), c.expect) << c.given;
    }
}

TEST_F(SymMergedTablesTest, AModuleMovedInPlaceIsSortedAgainBeforeTheNextLookup) {
    SymModuleRecord *a = Module(0x1000, 0x1FFF, "a");
    Module(0x8000, 0x8FFF, "b");
    SymGenerateTables();
    a->head.start = 0x9000;
    a->head.end = 0x9FFF;
    SYM_MarkTablesOutdated();
    SYM_EnsureTablesCurrent();
    EXPECT_EQ(ModuleNames(SYM_ModuleTable()), (std::vector<std::string>{"b", "a"}));
}

// Neighbouring translation units have no parent in common: each keeps its module.
TEST_F(SymMergedTablesTest, NeighbouringModulesWithoutParentStayApart) {
    Module(0x1000, 0x1FFF, "a.c");
    Module(0x2000, 0x2FFF, "b.c");
    Module(0x3000, 0x3FFF, "c.c");
    Module(0x3000, 0x3FFF, "c2.c"); // the same range twice: both stay
    SymGenerateTables();
    EXPECT_EQ(ModuleNames(SYM_ModuleTable()), (std::vector<std::string>{"a.c", "b.c", "c.c", "c2.c"}));
}

TEST_F(SymMergedTablesTest, MarkersOpenAndEndRanges) {
    using Range = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>; // start, end, flags
    struct Case {
        const char *what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> markers; // start, flags (in list order)
        std::vector<Range> ranges;
    } const cases[] = {
        {"none", {}, {{0, 0xFFFFFFFF, 0}}},
        {"start and end",
         {{0x200, 0x4000}, {0x100, 0x2000}},
         {{0, 0xFF, 0}, {0x100, 0x200, 0x2000}, {0x201, 0xFFFFFFFF, 0}}},
        {"an end without a start", {{0x300, 0x1000}}, {{0, 0x300, 0x0800}, {0x301, 0xFFFFFFFF, 0}}},
        {"a start never ended", {{0x100, 0x0800}}, {{0, 0xFF, 0}, {0x100, 0xFFFFFFFF, 0x0800}}},
        {"two starts",
         {{0x100, 0x0800}, {0x180, 0x2000}, {0x200, 0x4000}},
         {{0, 0xFF, 0}, {0x100, 0x17F, 0x0800}, {0x180, 0x200, 0x2000}, {0x201, 0xFFFFFFFF, 0}}},
        {"a start at 0", {{0, 0x2000}, {0x10, 0x4000}}, {{0, 0x10, 0x2000}, {0x11, 0xFFFFFFFF, 0}}},
    };
    for (const Case &c : cases) {
        SYM_ResetMarkers();
        for (const auto &[start, flags] : c.markers) {
            SymMarkerRecord t{};
            t.start = start;
            t.end = start;
            t.flags = flags;
            t.second = flags + 1;
            SYM_AddMarker(&t, false);
        }
        SYM_RebuildMarkerTable();
        int count = 0;
        const SymMarkerRange *ranges = SYM_MarkerRanges(&count);
        std::vector<Range> got;
        for (int i = 0; i < count; ++i)
            got.emplace_back(ranges[i].start, ranges[i].end, ranges[i].flags);
        EXPECT_EQ(got, c.ranges) << c.what;
        for (const Range &r : c.ranges) {
            std::uint32_t second = 7;
            EXPECT_EQ(SYM_FindMarkerRangeAt(std::get<1>(r), &second), std::get<2>(r)) << c.what;
            if (!std::get<2>(r))
                EXPECT_EQ(second, 0u) << c.what;
        }
    }
    // A range carries the second word of the marker that opened it.
    std::uint32_t second = 0;
    EXPECT_EQ(SYM_FindMarkerRangeAt(0x5, &second), 0x2000u);
    EXPECT_EQ(second, 0x2001u);
    EXPECT_EQ(SYM_MarkerFlagSummary(&second), 0x2000u | 0x4000u);
    EXPECT_EQ(second, 0x2001u | 0x4001u);
}

TEST_F(SymMergedTablesTest, FunctionMarkersAtOneAddressAreOrderedByTheirWords) {
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uintptr_t>> markers = {
        {0x200, 1, 0}, {0x100, 2, 5}, {0x100, 2, 3}, {0x100, 1, 9}};
    for (const auto &[start, flags, name] : markers) {
        SymMarkerRecord t{};
        t.start = start;
        t.flags = flags;
        t.extra = name;
        SYM_AddFunctionMarker(&t, false);
    }
    SYM_RebuildFunctionMarkerTable();
    const SymRecordTable &t = SYM_MarkerTable(SYM_FUNCTION_MARKERS);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uintptr_t>> got;
    for (int i = 0; i < t.count; ++i) {
        const auto *m = static_cast<const SymMarkerRecord *>(t.cells[i]);
        got.emplace_back(m->start, m->flags, m->extra);
    }
    EXPECT_EQ(got, (std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uintptr_t>>{
                       {0x100, 1, 9}, {0x100, 2, 3}, {0x100, 2, 5}, {0x200, 1, 0}}));
}

} // namespace
