#include <random>
#include <string>
#include <vector>

#include "host/threads.h"
#include "sym/db/extrarec.h"
#include "sym/db/lookup.h"
#include "sym/db/tests/symdbtest.h"

namespace {

int FailToStart(HostThread **, void *(*)(void *), void *, const char *) {
    return -1;
}

std::vector<std::string> g_started;
int RecordAndStart(HostThread **out, void *(*entry)(void *), void *argument, const char *name) {
    g_started.push_back(name);
    return HOST_ThreadCreate(out, nullptr, entry, argument, name);
}

class SymTablesTest : public SymDbTest {
protected:
    // Two loads of a program built from a fixed seed: symbols, locals, enumeration constants, types
    // and source files; the second load lies above the first.
    void Load(std::uint32_t base, int seed, const char *program) {
        SymLoadContext *c = SYM_NewLoadContext(false);
        SYM_SetProgramName(c, program, std::strlen(program));
        std::mt19937 rng(static_cast<unsigned>(seed));
        for (int i = 0; i < 3000; ++i) {
            const std::uint32_t start = base + static_cast<std::uint32_t>(i) * 0x40 + rng() % 0x20;
            const std::string name = std::string(program) + "_f" + std::to_string(rng() % 5000);
            SymbolRecord *f = Sym(i % 3 ? 0x20 : 0x80, start, start + rng() % 0x80, name.c_str());
            if (i % 50 == 0) {
                SymbolRecord local{};
                local.kind = 0x80;
                local.scope = f;
                SYM_NewLocalNamed(&local, "tmp", 3);
            }
        }
        for (int i = 0; i < 200; ++i) {
            const std::string name = "T" + std::to_string(rng() % 300);
            Type(SYM_TYPE_STRUCT, static_cast<int>(rng() % 64), name.c_str(), nullptr, 0,
                 i % 2 ? SYM_TYPE_FLAG_SORTED : 0);
        }
        for (const char *path : {"/src/b.c", "/src/A.c", "/src/c.c"})
            SYM_FindOrAddSourceFile(path, std::strlen(path));
        SYM_FinishLoadContext(c);
    }

    // Every table as text: what a second run must reproduce.
    static std::string Snapshot() {
        std::string out;
        for (const SymTable *t : {&SYM_AllSymbolsTable(), &SYM_FunctionTable(), &SYM_NamedSymbolTable(),
                                  &SYM_LocalSymbolTable(), &SYM_SourcePositionTable()}) {
            for (int i = 0; i < t->count; ++i)
                out += std::string(t->cells[i]->name, t->cells[i]->nameLength) + "@" +
                       std::to_string(t->cells[i]->start) + " ";
            out += "|";
        }
        SYM_FinishTypeSort();
        const SymTypeTable &types = SYM_TypeTable();
        out += std::to_string(types.namedCount) + ":";
        for (int i = 0; i < types.count; ++i)
            out += std::string(types.cells[i]->name ? types.cells[i]->name : "-") + "/" +
                   std::to_string(types.cells[i]->size) + " ";
        int files = 0;
        SymSourceFile *const *f = SYM_SourceFileTable(&files);
        for (int i = 0; i < files; ++i)
            out += std::string(f[i]->path) + "#" + std::to_string(f[i]->tableIndex) + " ";
        return out;
    }

    std::string TwoLoads() {
        QVX_TestResetAll();
        Load(0x10000, 1, "first");
        SymGenerateTables();
        Load(0x100000, 2, "second");
        SymGenerateTables();
        return Snapshot();
    }
};

TEST_F(SymTablesTest, WorkersAndTheMainThreadAloneBuildTheSameTables) {
    const std::string threaded = TwoLoads();
    SYM_GenerationSeam().createThread = RecordAndStart;
    g_started.clear();
    EXPECT_EQ(TwoLoads(), threaded);
    (void)threaded;
    SYM_GenerationSeam().createThread = RecordAndStart;
    g_started.clear();
    QVX_TestResetAll();
    SYM_GenerationSeam().createThread = RecordAndStart;
    Load(0x10000, 1, "first");
    SymGenerateTables();
    SYM_FinishTypeSort();
    EXPECT_EQ(g_started,
              (std::vector<std::string>{"Thread:SYM_GenerateTypeTable", "Thread:SYM_GenerateSymbolTable",
                                        "Thread:SYM_GenerateNamedSymbolTable", "SortTypeTableThread"}));

    QVX_TestResetAll();
    Load(0x10000, 1, "first");
    SYM_GenerationSeam().createThread = FailToStart;
    SymGenerateTables();
    Load(0x100000, 2, "second");
    SymGenerateTables();
    EXPECT_EQ(Snapshot(), threaded);
}

TEST_F(SymTablesTest, TablesAreInTheirOrders) {
    Load(0x10000, 1, "first");
    SymGenerateTables();
    Load(0x100000, 2, "second");
    SymGenerateTables();
    const SymTable &all = SYM_AllSymbolsTable();
    EXPECT_EQ(all.count, 6000);
    for (int i = 1; i < all.count; ++i) {
        ASSERT_LE(all.cells[i - 1]->start, all.cells[i]->start);
        ASSERT_EQ(all.cells[i - 1]->link, all.cells[i]); // chained in table order
    }
    EXPECT_EQ(all.cells[all.count], nullptr);
    const SymTable &named = SYM_NamedSymbolTable();
    for (int i = 1; i < named.count; ++i)
        ASSERT_LE(SYM_CompareSymbolNames(named.cells[i - 1], named.cells[i]), 0) << i;
    SYM_FinishTypeSort();
    const SymTypeTable &types = SYM_TypeTable();
    EXPECT_EQ(types.namedCount, 200);
    for (int i = 1; i < types.namedCount; ++i)
        ASSERT_LE(SYM_CompareTypes(types.cells[i - 1], types.cells[i]), 0) << i;
    for (int i = 0; i < types.count; ++i)
        EXPECT_EQ((types.cells[i]->flags & SYM_TYPE_FLAG_SORTED) != 0, i < types.namedCount);
    int count = 0;
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(contexts[count + 1]->programName, "first");
    EXPECT_STREQ(contexts[count + 2]->programName, "prog");
    EXPECT_STREQ(contexts[count + 3]->programName, "second");
}

TEST_F(SymTablesTest, AddressSpaceModeOrdersBySpaceWithADirectory) {
    SYM_SetAddressSpaceMode(true);
    SymbolRecord *in2 = Sym(0x20, 0x100, 0x1FF, "a", 0x11100002u);
    SymbolRecord *in1 = Sym(0x20, 0x900, 0x9FF, "b", 0x11100001u);
    SymbolRecord *in1low = Sym(0x20, 0x200, 0x2FF, "c", 0x11100001u);
    SymGenerateTables();
    const SymTable &all = SYM_AllSymbolsTable();
    ASSERT_EQ(all.count, 3);
    EXPECT_EQ(all.cells[0], in1low);
    EXPECT_EQ(all.cells[1], in1);
    EXPECT_EQ(all.cells[2], in2);
    ASSERT_EQ(all.directoryCount, 2);
    EXPECT_EQ(all.directory[1].first, all.cells + 2);
    EXPECT_EQ(all.directory[1].count, 1);
    EXPECT_EQ(SYM_FunctionTable().directoryCount, 2);
}

TEST_F(SymTablesTest, LoaderSettingsAndLocalChains) {
    context_->firstLeadingChar = '_';
    SymbolRecord *f = Sym(0x20, 0x100, 0x1FF, "f");
    SymbolRecord t{};
    t.kind = 0x40;
    t.scope = f;
    SymbolRecord *scope = SYM_NewLocalNamed(&t, "", 0);
    t.kind = 0x81;
    t.attributes = 0x04; // function-local
    t.scope = scope;
    SymbolRecord *param = SYM_NewLocalNamed(&t, "p", 1);
    SymbolRecord *g = Sym(0x20, 0x200, 0x2FF, "g");
    t.kind = 0x40;
    t.attributes = 0;
    t.scope = g;
    SymbolRecord *scope2 = SYM_NewLocalNamed(&t, "", 0);
    SymGenerateTables();
    EXPECT_EQ(SYM_NameChars().firstLeading, '_');
    EXPECT_EQ(SYM_NameChars().trailing, -1);
    EXPECT_EQ(scope->link, param);
    EXPECT_EQ(param->link, nullptr); // cut in front of g's scope
    EXPECT_EQ(SYM_LocalSymbolTable().count, 3);
    EXPECT_EQ(SYM_LocalSymbolTable().cells[2], scope2);
    // Function-local data and scope records stay out of the name order.
    const SymTable &named = SYM_NamedSymbolTable();
    EXPECT_EQ(named.count, 2);
}

TEST_F(SymTablesTest, ASymbolEndingBelowItsStartIsNeverFound) {
    SymbolRecord *bad = Sym(0x20, 0x2000, 0x1000, "bad");
    SymbolRecord *good = Sym(0x20, 0x3000, 0x30FF, "good");
    SymGenerateTables();
    for (std::uint32_t o : {0x1000u, 0x1800u, 0x2000u, 0x2800u}) {
        const ParAddress a{o, 0x11100000u, 0};
        EXPECT_EQ(SYM_FindSymbolAt(&a), nullptr) << std::hex << o;
    }
    const ParAddress a{0x3010, 0x11100000u, 0};
    EXPECT_EQ(SYM_FindSymbolAt(&a), good);
    (void)bad;
}

} // namespace

namespace {

TEST_F(SymTablesTest, SectionsOfTwoLoadsAreSortedAndChained) {
    auto section = [](std::uint32_t start, const char *name) {
        SymSectionRecord t{};
        t.head.start = start;
        t.head.end = start + 0xFF;
        return SYM_AddSection(&t, name, std::strlen(name), 0);
    };
    SymSectionRecord *text = section(0x2000, ".text");
    SymSectionRecord *data = section(0x1000, ".data");
    SymGenerateTables();
    SYM_NewLoadContext(false);
    SymSectionRecord *high = section(0x9000, ".high");
    SymSectionRecord *low = section(0x100, ".low");
    SymGenerateTables();
    const SymTable &t = SYM_SectionTable();
    ASSERT_EQ(t.count, 4);
    const SymSectionRecord *expect[] = {low, data, text, high};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reinterpret_cast<SymSectionRecord *>(t.cells[i]), expect[i]) << i;
        EXPECT_EQ(expect[i]->link, i < 3 ? expect[i + 1] : nullptr) << i;
    }
}

} // namespace

namespace {

TEST_F(SymTablesTest, AResetStopsTheTypeSortBeforeTheTypesGo) {
    // Enough named types that the background sort is still at work when the reset comes.
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "T" + std::to_string((i * 7919) % 20000);
        Type(SYM_TYPE_STRUCT, i % 64, name.c_str(), nullptr, 0, SYM_TYPE_FLAG_SORTED);
    }
    SymGenerateTables();
    QVX_TestResetAll();
    EXPECT_EQ(SYM_TypeTable().count, 0);
    EXPECT_EQ(SYM_TypeSortCancelWord().load(), 0);
}

} // namespace
