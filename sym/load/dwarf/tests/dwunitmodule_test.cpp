// The module of a compile unit: name, range, language class, line table and own source file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sym/db/store.h"
#include "sym/load/dwarf/dwline.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/elf/elfload.h"
#include "testing/fixture.h"

namespace {

class DwarfUnitModuleTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        SYM_NewLoadContext(false);
        ELF_LoadResetOptions();
    }
    static DwarfUnitModuleInput Unit(const char *name, std::uint32_t low = 0x1000,
                                     std::uint32_t high = 0x1100) {
        DwarfUnitModuleInput u;
        u.name = name;
        u.compDir = "/work";
        u.hasLanguage = true;
        u.language = 0x0c;
        u.hasRange = true;
        u.lowPc = low;
        u.highPc = high;
        return u;
    }
};

TEST_F(DwarfUnitModuleTest, LanguageClassesAndLowerBounds) {
    const struct {
        bool has;
        std::uint32_t code, languageClass;
        std::int32_t bound;
    } cases[] = {{true, 0x01, DWARF_LANGUAGE_C, 0},       {true, 0x0c, DWARF_LANGUAGE_C, 0},
                 {true, 0x04, DWARF_LANGUAGE_CPP, 0},     {true, 0x21, DWARF_LANGUAGE_OTHER, 0},
                 {true, 0x0d, DWARF_LANGUAGE_ADA, 1},     {true, 0x09, DWARF_LANGUAGE_PASCAL, 1},
                 {true, 0x0a, DWARF_LANGUAGE_MODULA2, 1}, {true, 0x8752, DWARF_LANGUAGE_JAVA, 0},
                 {false, 0, DWARF_LANGUAGE_OTHER, 0}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const std::string name = "u" + std::to_string(n++) + ".c";
        DwarfUnitModuleInput u = Unit(name.c_str());
        u.hasLanguage = c.has;
        u.language = c.code;
        SymModuleRecord *module = nullptr;
        DWARF_NewUnitModule(u, &module);
        const DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(module);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->languageClass, c.languageClass);
        EXPECT_EQ(info->lowerBound, c.bound);
        EXPECT_EQ(module->head.kind, SYM_KIND_UNIT_MODULE);
        EXPECT_EQ(module->head.attributes, 65);
    }
}

TEST_F(DwarfUnitModuleTest, RangesOfUnits) {
    const struct {
        const char *what;
        std::uint32_t low, high;
        bool hasLanguage;
        std::uint32_t language;
        void (*options)(ElfLoadOptions &);
        std::uint32_t start, end;
    } cases[] = {
        {"a plain range", 0x1000, 0x1100, true, 0x0c, nullptr, 0x1000, 0x10ff},
        {"no low pc", 0xffffffff, 0x1100, true, 0x0c, nullptr, 0xffffffff, 0},
        {"low equals high", 0x1000, 0x1000, true, 0x0c, nullptr, 0xffffffff, 0},
        {"IGNOREMODULERANGE", 0x1000, 0x1100, true, 0x0c,
         [](ElfLoadOptions &o) { o.ignoreModuleRange = true; }, 0xffffffff, 0},
        {"C code at 0 is a leftover", 0, 0x100, true, 0x0c, nullptr, 0xffffffff, 0},
        {"assembler at 0 is real", 0, 0x100, true, 0x8001, nullptr, 0, 0xff},
        {"no language at 0 is real", 0, 0x100, false, 0, nullptr, 0, 0xff},
        {"ZEROSYM keeps C at 0", 0, 0x100, true, 0x0c, [](ElfLoadOptions &o) { o.zeroSym = true; }, 0, 0xff},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.options)
            c.options(ELF_Options());
        DwarfUnitModuleInput u = Unit("a.c", c.low, c.high);
        u.hasLanguage = c.hasLanguage;
        u.language = c.language;
        SymModuleRecord *module = nullptr;
        DWARF_NewUnitModule(u, &module);
        EXPECT_EQ(module->head.start, c.start);
        EXPECT_EQ(module->head.end, c.end);
    }
}

TEST_F(DwarfUnitModuleTest, RepeatedNamesContinueAndLineTableZeroIsReadOnce) {
    SymModuleRecord *first = nullptr, *second = nullptr, *other = nullptr, *third = nullptr;
    DwarfUnitModuleInput u = Unit("dir\\a.c", 0x1000, 0x1100);
    u.stmtList = 0;
    SymSourceFile *file = DWARF_NewUnitModule(u, &first);
    EXPECT_STREQ(first->head.name, "dir/a.c");
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->path, "/work/dir/a.c");
    EXPECT_EQ(first->primarySource, file);
    u.lowPc = 0x2000;
    u.highPc = 0x2010;
    EXPECT_EQ(DWARF_NewUnitModule(u, &second), file);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->head.start, 0x1000u);
    EXPECT_EQ(first->head.end, 0x200fu);
    EXPECT_EQ(DWARF_UnitModuleMerges(), 1);

    DwarfUnitModuleInput b = Unit("b.c", 0x3000, 0x3100);
    b.stmtList = 0; // a second unit naming table 0 does not read it again
    DWARF_NewUnitModule(b, &other);
    EXPECT_NE(other, first);
    EXPECT_EQ(DWARF_UnitModuleInfo(other)->lineOffset, -1);
    EXPECT_EQ(DWARF_UnitModuleInfo(first)->lineOffset, 0);
    // Neither does a unit without code; one with code in pieces would.
    DwarfUnitModuleInput d = Unit("d.c", 0, 0);
    d.hasRange = false;
    d.stmtList = 0;
    DWARF_NewUnitModule(d, &other);
    EXPECT_EQ(DWARF_UnitModuleInfo(other)->lineOffset, -1);
    DwarfUnitModuleInput c = Unit("c.c", 0x4000, 0x4100);
    c.stmtList = 0x40;
    DWARF_NewUnitModule(c, &third);
    EXPECT_EQ(DWARF_UnitModuleInfo(third)->lineOffset, 0x40);

    // Under RELPATH the compilation directory is not recorded and the unit's path stays relative.
    SetUp();
    ELF_Options().relPath = true;
    DWARF_ResetUnitModules();
    SymModuleRecord *relative = nullptr;
    EXPECT_STREQ(DWARF_NewUnitModule(Unit("src/r.c"), &relative)->path, "src/r.c");
    EXPECT_EQ(DWARF_UnitModuleInfo(relative)->compDir, nullptr);
}

} // namespace
