// Late module names: renaming a unit's module from its line table joins it with the earlier
// module of that name, moves its pieces along and sets the duplicate mark; the lookup by name
// falls back to the second name.
#include <map>
#include <string>

#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/load/elf/elfmodname.h"
#include "testing/fixture.h"

namespace {

// A stand-in for the DWARF reader's module hash and piece links.
struct FakeLinks {
    std::map<std::string, SymModuleRecord *> byName, bySecondName;
    std::map<SymModuleRecord *, SymModuleRecord *> first;
    std::map<SymModuleRecord *, std::int64_t> lineTable;
    std::string lastLookup;
} g_fake;

class ElfModuleNameTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        g_fake = FakeLinks{};
        SYM_NewLoadContext(false);
        ElfModuleLinks &links = ELF_ModuleLinks();
        saved_ = links;
        links.findByName = [](const char *name, std::size_t length) -> SymModuleRecord * {
            g_fake.lastLookup.assign(name, length);
            auto it = g_fake.byName.find(g_fake.lastLookup);
            return it == g_fake.byName.end() ? nullptr : it->second;
        };
        links.findBySecondName = [](const char *name, std::size_t length) -> SymModuleRecord * {
            auto it = g_fake.bySecondName.find(std::string(name, length));
            return it == g_fake.bySecondName.end() ? nullptr : it->second;
        };
        links.insert = [](SymModuleRecord *module) { g_fake.byName.emplace(g_fake.lastLookup, module); };
        links.firstPiece = [](SymModuleRecord *module) { return &g_fake.first[module]; };
        links.lineTable = [](SymModuleRecord *module) {
            auto it = g_fake.lineTable.find(module);
            return it == g_fake.lineTable.end() ? std::int64_t{-1} : it->second;
        };
        ELF_ClearDuplicateUnits();
    }
    void TearDown() override {
        ELF_ModuleLinks() = saved_;
        QvxTest::TearDown();
    }
    // A module of the load, entered in the hash under its name unless told otherwise.
    static SymModuleRecord *Module(const std::string &name, std::int64_t lineTable, bool hashed = true) {
        SymModuleRecord templ{};
        templ.head.kind = SYM_KIND_MODULE;
        SymModuleRecord *m = SYM_NewModule(&templ, name.data(), name.size());
        g_fake.lineTable[m] = lineTable;
        if (hashed)
            g_fake.byName.emplace(name, m);
        return m;
    }
    static std::string Name(const SymModuleRecord *m) {
        return std::string(m->head.name, m->head.nameLength);
    }
    static SymModuleRecord *Link(const SymModuleRecord *m) {
        return g_fake.first[const_cast<SymModuleRecord *>(m)];
    }
    ElfModuleLinks saved_;
};

TEST_F(ElfModuleNameTest, ANewNameIsEnteredAndFound) {
    SymModuleRecord *unit = Module("u1", 0, false);
    EXPECT_EQ(ELF_LinkModuleName(unit, "/src/a.c", 8, nullptr), unit);
    EXPECT_EQ(Name(unit), "/src/a.c");
    EXPECT_EQ(Link(unit), nullptr);
    EXPECT_FALSE(ELF_DuplicateUnitsFound());
    EXPECT_EQ(ELF_FindModuleByName("/src/a.c", 8), unit);
    EXPECT_EQ(ELF_FindModuleByName("/src/b.c", 8), nullptr);
}

// The module joins the earlier module of the name, or the primary that one belongs to; a module
// never becomes its own piece.
TEST_F(ElfModuleNameTest, TheRenamedModuleJoinsTheEarlierOne) {
    SymModuleRecord *first = Module("/src/a.c", 0);
    SymModuleRecord *piece = Module("/src/p.c", 0x40);
    g_fake.first[piece] = first;
    SymModuleRecord *unit = Module("u2", 0x80, false);
    EXPECT_EQ(ELF_LinkModuleName(unit, "/src/a.c", 8, nullptr), first);
    EXPECT_EQ(Link(unit), first);
    EXPECT_TRUE(ELF_DuplicateUnitsFound());

    SymModuleRecord *other = Module("u3", 0xC0, false);
    EXPECT_EQ(ELF_LinkModuleName(other, "/src/p.c", 8, nullptr), first);
    EXPECT_EQ(Link(other), first);

    SymModuleRecord *self = Module("/src/s.c", 0x100);
    EXPECT_EQ(ELF_LinkModuleName(self, "/src/s.c", 8, nullptr), self);
    EXPECT_EQ(Link(self), nullptr);
}

// Pieces that share the module's line table follow it to the new name and the earlier module;
// those with tables of their own leave, the first of them leading the others.
TEST_F(ElfModuleNameTest, PiecesFollowOrLeaveByTheirLineTable) {
    SymModuleRecord *earlier = Module("/src/x.c", 0);
    SymModuleRecord *unit = Module("old", 0x100);
    SymModuleRecord *same = Module("old", 0x100, false);
    SymModuleRecord *none = Module("old", -1, false);
    SymModuleRecord *own1 = Module("old", 0x200, false);
    SymModuleRecord *own2 = Module("old", 0x300, false);
    for (SymModuleRecord *m : {same, none, own1, own2})
        g_fake.first[m] = unit;

    EXPECT_EQ(ELF_LinkModuleName(unit, "/src/x.c", 8, nullptr), earlier);
    EXPECT_TRUE(ELF_DuplicateUnitsFound());
    for (SymModuleRecord *m : {unit, same, none}) {
        EXPECT_EQ(Name(m), "/src/x.c");
        EXPECT_EQ(Link(m), earlier);
    }
    EXPECT_EQ(Name(own1), "old");
    EXPECT_EQ(Link(own1), nullptr);
    EXPECT_EQ(Link(own2), own1);
}

TEST_F(ElfModuleNameTest, AlternateAndSecondNamesFindTheEarlierModule) {
    const struct {
        const char *alternate;
        bool bySecondName; // the earlier module is known only by its second name
        bool joins;
    } cases[] = {
        {"/abs/src/b.c", false, true},    // found under the alternate name
        {nullptr, true, true},            // no alternate: the second name is asked
        {"/abs/src/none.c", true, false}, // with an alternate the second name of the name is not asked
    };
    for (const auto &c : cases) {
        g_fake.byName.clear();
        g_fake.bySecondName.clear();
        ELF_ClearDuplicateUnits();
        SymModuleRecord *earlier = Module(c.bySecondName ? "b.c unit" : "/abs/src/b.c", 0);
        if (c.bySecondName)
            g_fake.bySecondName["src/b.c"] = earlier;
        SymModuleRecord *unit = Module("u", 0x40, false);
        SymModuleRecord *result = ELF_LinkModuleName(unit, "src/b.c", 7, c.alternate);
        EXPECT_EQ(result, c.joins ? earlier : unit) << (c.alternate ? c.alternate : "none");
        EXPECT_EQ(ELF_DuplicateUnitsFound(), c.joins);
    }
    // The lookup by name falls back to the second name.
    SymModuleRecord *m = Module("unit", 0);
    g_fake.bySecondName["src/c.c"] = m;
    EXPECT_EQ(ELF_FindModuleByName("src/c.c", 7), m);
}

} // namespace
