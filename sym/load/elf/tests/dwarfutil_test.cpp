#include "sym/load/elf/dwarfutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sym/db/store.h"
#include "testing/fixture.h"

namespace {

class DwarfUtilTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        SYM_NewLoadContext(false);
    }
};

TEST_F(DwarfUtilTest, PrependScopeJoinsAndRefusesOverlongNames) {
    const char *name = "member";
    std::size_t length = 6;
    DWARF_PrependScope(&name, &length, "ns::Outer", 9);
    EXPECT_EQ(std::string(name, length), "ns::Outer::member");
    EXPECT_EQ(name[length], 0);

    const std::string longName(32760, 'x');
    name = longName.c_str();
    length = longName.size();
    DWARF_PrependScope(&name, &length, "0123456789", 10);
    EXPECT_EQ(name, longName.c_str());
    EXPECT_EQ(length, longName.size());

    // At the limit: the plain form still joins, the temporary form counts the NUL and does not.
    const std::string edge(32766 - 12, 'y');
    name = edge.c_str();
    length = edge.size();
    DWARF_PrependScope(&name, &length, "0123456789", 10);
    EXPECT_EQ(length, 32766u);
    name = edge.c_str();
    length = edge.size();
    DWARF_PrependScopeTemp(&name, &length, "0123456789", 10);
    EXPECT_EQ(length, edge.size());
}

TEST_F(DwarfUtilTest, MacroUnitsAreRegisteredOnceAcrossCollisions) {
    EXPECT_FALSE(DWARF_RegisterMacroUnit(0x1234));
    EXPECT_TRUE(DWARF_RegisterMacroUnit(0x1234));
    // Same slot (offsets 100003 apart) and the high half differing: distinct units.
    EXPECT_FALSE(DWARF_RegisterMacroUnit(0x1234 + 100003));
    EXPECT_FALSE(DWARF_RegisterMacroUnit(0x1234 + (std::uint64_t(1) << 32)));
    EXPECT_TRUE(DWARF_RegisterMacroUnit(0x1234 + 100003));
    EXPECT_TRUE(DWARF_RegisterMacroUnit(0x1234 + (std::uint64_t(1) << 32)));
    EXPECT_TRUE(DWARF_RegisterMacroUnit(0x1234));
    DWARF_FreeMacroUnits();
    EXPECT_FALSE(DWARF_RegisterMacroUnit(0x1234));
}

TEST(DwarfUtil, PathsCompareWithEitherSeparator) {
    EXPECT_EQ(ELF_ComparePaths("a/b.c", "a\\b.c"), 0);
    EXPECT_LT(ELF_ComparePaths("a/b.c", "a/c.c"), 0);
    EXPECT_GT(ELF_ComparePaths("a/bc", "a/b"), 0);
    EXPECT_NE(ELF_ComparePaths("a/b", "a.b"), 0);
}

TEST(DwarfUtil, ModuleDisplayNames) {
    struct Case {
        const char *path;
        std::string base, file, parent, full;
    } cases[] = {
        {"/src/app/main.c", "main", "main.c", "app/main", "/src/app/main.c"},
        {"C:\\work\\lib\\util.tar.gz", "util.tar", "util.tar.gz", "lib\\util.tar",
         "C:\\work\\lib\\util.tar.gz"},
        {"noext", "noext", "noext", "noext", "noext"},
        {".profile", ".profile", ".profile", ".profile", ".profile"},
        {"dir.d/file", "file", "file", "dir.d/file", "dir.d/file"},
    };
    auto text = [](const char *path, ElfNamePart p) { return std::string(path + p.offset, p.length); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t n = std::strlen(c.path);
        EXPECT_EQ(text(c.path, ELF_ModuleNameBase(c.path, n)), c.base);
        EXPECT_EQ(text(c.path, ELF_ModuleNameFile(c.path, n)), c.file);
        EXPECT_EQ(text(c.path, ELF_ModuleNameParent(c.path, n)), c.parent);
        EXPECT_EQ(text(c.path, ELF_ModuleNameFull(c.path, n)), c.full);
    }
    EXPECT_EQ(text("/a/b/c.h", ELF_ModuleNameTrimmed("/a/b/c.h", 8, 3)), "b/c");
    const ElfNamePart empty = ELF_ModuleNameBase("", 0);
    EXPECT_EQ(empty.offset + empty.length, 0);
}

TEST(DwarfUtil, BitFieldPositions) {
    // unsigned x : 3 at DWARF bit offset 5 of a 4-byte unit at byte 8.
    EXPECT_EQ(ELF_BitFieldPosition(true, 8, 5, 3, 4, false), 69);
    EXPECT_EQ(ELF_BitFieldPosition(false, 8, 5, 3, 4, false), 12 * 8 - 3 - 5);
    // BUGFIX9 changes only members at bit offset 0 of little-endian files.
    EXPECT_EQ(ELF_BitFieldPosition(false, 8, 0, 3, 4, true), 8 * 8 - 3);
    EXPECT_EQ(ELF_BitFieldPosition(false, 8, 1, 3, 4, true), 12 * 8 - 3 - 1);
}

} // namespace

namespace {
TEST_F(DwarfUtilTest, ModuleNamesShortenWhereTheyStayUnique) {
    auto module = [](const char *path) {
        SymModuleRecord t{};
        return SYM_NewModule(&t, path, std::strlen(path));
    };
    SymModuleRecord *a = module("/src/x/main.c"), *b = module("/src/y/main.c"), *c = module("/src/util.c");
    SymModuleRecord *marked[] = {a, b, c};
    EXPECT_TRUE(LOAD_HashModuleNames(ELF_ModuleNameBase, marked, 3, 7));
    auto name = [](const SymModuleRecord *m) { return std::string(m->head.name, m->head.nameLength); };
    EXPECT_EQ(name(a), "/src/x/main.c");
    EXPECT_EQ(name(b), "/src/y/main.c");
    EXPECT_EQ(name(c), "util");
    // The next rule tells the two apart.
    SymModuleRecord *again[] = {a, b};
    EXPECT_FALSE(LOAD_HashModuleNames(ELF_ModuleNameParent, again, 2, 7));
    EXPECT_EQ(name(a), "x/main");
    EXPECT_EQ(name(b), "y/main");
}
} // namespace
