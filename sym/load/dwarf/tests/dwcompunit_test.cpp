// Compile units as modules (against llvm-dwarfdump on the corpus) and the clone-suffix cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "sym/db/store.h"
#include "sym/load/dwarf/dwcompunit.h"
#include "sym/load/dwarf/dwfixups.h"
#include "sym/load/dwarf/dwline.h"
#include "sym/load/dwarf/dwunitmodule.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfdebug.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"
#include "testing/corpus.h"
#include "testing/elfimage.h"
#include "testing/fixture.h"

namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>; // inclusive end

struct OracleUnit {
    std::string name, compDir, language;
    std::set<Range> ranges;
};

std::string Quoted(const std::string &line) {
    const std::size_t a = line.find("(\""), b = line.rfind("\")");
    return a == std::string::npos || b == std::string::npos || b < a ? std::string()
                                                                     : line.substr(a + 2, b - a - 2);
}

std::string Parenthesised(const std::string &line) {
    const std::size_t a = line.find('('), b = line.find(')', a);
    return a == std::string::npos || b == std::string::npos ? std::string() : line.substr(a + 1, b - a - 1);
}

// Ranges that touch are one piece, as the reader keeps them.
std::set<Range> Joined(const std::set<Range> &ranges) {
    std::set<Range> out;
    for (const Range &r : ranges) {
        if (!out.empty() && std::prev(out.end())->second + 1 == r.first) {
            Range last = *std::prev(out.end());
            out.erase(std::prev(out.end()));
            last.second = r.second;
            out.insert(last);
        } else {
            out.insert(r);
        }
    }
    return out;
}

std::vector<OracleUnit> OracleUnits(const std::string &dump) {
    std::vector<OracleUnit> units;
    std::istringstream in(dump);
    std::string line;
    bool inUnit = false, inRanges = false;
    std::uint32_t low = 0, high = 0;
    bool hasLow = false, hasHigh = false;
    auto finish = [&] {
        if (inUnit && hasLow && hasHigh && high > low)
            units.back().ranges.insert({low, high - 1});
        if (inUnit)
            units.back().ranges = Joined(units.back().ranges);
        inUnit = inRanges = hasLow = hasHigh = false;
    };
    while (std::getline(in, line)) {
        if (line.find("DW_TAG_") != std::string::npos) {
            finish();
            if (line.find("DW_TAG_compile_unit") != std::string::npos) {
                units.emplace_back();
                inUnit = true;
            }
            continue;
        }
        if (!inUnit)
            continue;
        const std::size_t bracket = line.find("[0x");
        if (inRanges && bracket != std::string::npos) {
            const std::uint32_t s = std::stoul(line.substr(bracket + 1), nullptr, 16);
            const std::uint32_t e = std::stoul(line.substr(line.find("0x", bracket + 3)), nullptr, 16);
            if (e > s && s != 0)
                units.back().ranges.insert({s, e - 1});
            continue;
        }
        inRanges = false;
        if (line.find("DW_AT_name") != std::string::npos)
            units.back().name = Quoted(line);
        else if (line.find("DW_AT_comp_dir") != std::string::npos)
            units.back().compDir = Quoted(line);
        else if (line.find("DW_AT_language") != std::string::npos)
            units.back().language = Parenthesised(line);
        else if (line.find("DW_AT_low_pc") != std::string::npos) {
            hasLow = true;
            low = std::stoul(Parenthesised(line), nullptr, 16);
        } else if (line.find("DW_AT_high_pc") != std::string::npos) {
            hasHigh = true;
            high = std::stoul(Parenthesised(line), nullptr, 16);
        } else if (line.find("DW_AT_ranges") != std::string::npos)
            inRanges = true;
    }
    finish();
    return units;
}

std::uint32_t LanguageCode(const std::string &name) {
    static const std::map<std::string, std::uint32_t> codes = {{"DW_LANG_C89", 0x01},
                                                               {"DW_LANG_C", 0x02},
                                                               {"DW_LANG_C_plus_plus", 0x04},
                                                               {"DW_LANG_C99", 0x0c},
                                                               {"DW_LANG_C_plus_plus_03", 0x19},
                                                               {"DW_LANG_C_plus_plus_11", 0x1a},
                                                               {"DW_LANG_C11", 0x1d},
                                                               {"DW_LANG_C_plus_plus_14", 0x21},
                                                               {"DW_LANG_C17", 0x2c}};
    const auto it = codes.find(name);
    return it == codes.end() ? 0xffffffffu : it->second;
}

class DwarfCompileUnitTest : public QvxTest {
protected:
    void Load(const std::string &path, const std::function<void()> &options = nullptr) {
        QvxTest::SetUp();
        context_ = SYM_NewLoadContext(false);
        ELF_LoadResetOptions();
        if (options)
            options();
        ELF_Environment() = ElfLoadEnvironment{};
        ELF_ClearLoadLog();
        ElfDebugReaders &r = ELF_DebugReaders();
        r.startDebugInfo = [] {
            DWARF_ResetLineReader();
            DWARF_ResetUnitModules();
            DWARF_StartDebugInfo();
        };
        r.readUnits = [](bool types) { return DWARF_ReadUnits(types); };
        r.freeDieTables = DWARF_EndDebugInfo;
        DWARF_ClearTagHandlers();
        DWARF_InstallCompileUnitHandler();
        ASSERT_EQ(ELF_RunLoad(path.c_str()), 0) << ELF_LastLoadError();
    }
    void TearDown() override {
        for (std::uint32_t tag : {0x11u, 0x3cu, 0x41u, 0x4au})
            DWARF_SetTagHandler(tag, nullptr);
        QvxTest::TearDown();
    }
    SymLoadContext *context_ = nullptr;
};

TEST_F(DwarfCompileUnitTest, CorpusUnitsBecomeModulesWithTheirNamesLanguagesAndRanges) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        Load(program.path.string(), [] { ELF_Options().modulePath = true; }); // the units' own names
        const std::vector<OracleUnit> oracle =
            OracleUnits(TST_RunTool("llvm-dwarfdump --debug-info " + program.path.string()));
        ASSERT_FALSE(oracle.empty());
        std::map<std::string, std::set<Range>> ranges;
        std::map<std::string, SymModuleRecord *> primary;
        for (auto *m = static_cast<SymModuleRecord *>(context_->lists[SYM_LIST_MODULES].head); m;
             m = reinterpret_cast<SymModuleRecord *>(m->head.link)) {
            if (m->head.kind != SYM_KIND_UNIT_MODULE)
                continue;
            const std::string name(m->head.name, m->head.nameLength);
            if (m->head.start != 0xffffffffu)
                ranges[name].insert({m->head.start, m->head.end});
            if (DWARF_UnitModuleInfo(m))
                primary[name] = m;
        }
        for (const OracleUnit &unit : oracle) {
            SCOPED_TRACE(unit.name);
            ASSERT_TRUE(primary.count(unit.name));
            const DwarfUnitModuleInfo *info = DWARF_UnitModuleInfo(primary[unit.name]);
            EXPECT_EQ(info->language, LanguageCode(unit.language)) << unit.language;
            EXPECT_EQ(info->languageClass, DWARF_UnitLanguageClass(LanguageCode(unit.language)));
            ASSERT_NE(info->compDir, nullptr);
            EXPECT_EQ(info->compDir, unit.compDir);
            EXPECT_EQ(Joined(ranges[unit.name]), unit.ranges);
        }
        EXPECT_EQ(primary.size(), oracle.size());
        EXPECT_EQ(DWARF_CompileUnitFlags().cppOrJava, program.cplusplus);
    }
}

// Hand-made DWARF 4 units without children: abbreviation 1 has producer, language, name, low_pc
// and high_pc (a length), abbreviation 2 only the pc pair.
struct HandUnit {
    bool named;
    std::string producer;
    std::uint16_t language;
    std::string name;
    std::uint32_t lowPc, length;
};

std::vector<std::uint8_t> HandInfo(const std::vector<HandUnit> &units) {
    std::vector<std::uint8_t> out;
    auto u16 = [](std::vector<std::uint8_t> &v, std::uint32_t x) {
        v.push_back(x & 0xff);
        v.push_back(x >> 8 & 0xff);
    };
    auto u32 = [&](std::vector<std::uint8_t> &v, std::uint32_t x) {
        u16(v, x & 0xffff);
        u16(v, x >> 16);
    };
    auto str = [](std::vector<std::uint8_t> &v, const std::string &t) {
        v.insert(v.end(), t.begin(), t.end());
        v.push_back(0);
    };
    for (const HandUnit &u : units) {
        std::vector<std::uint8_t> die;
        die.push_back(u.named ? 1 : 2);
        if (u.named) {
            str(die, u.producer);
            u16(die, u.language);
            str(die, u.name);
        }
        u32(die, u.lowPc);
        u32(die, u.length);
        std::vector<std::uint8_t> unit;
        u32(unit, static_cast<std::uint32_t>(7 + die.size()));
        u16(unit, 4);
        u32(unit, 0);
        unit.push_back(4);
        unit.insert(unit.end(), die.begin(), die.end());
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

std::vector<std::uint8_t> HandAbbrevs() {
    return {1, 0x11, 0, 0x25, 0x08, 0x13, 0x05, 0x03, 0x08, 0x11, 0x01, 0x12, 0x06,
            0, 0,    2, 0x11, 0,    0x11, 0x01, 0x12, 0x06, 0,    0,    0};
}

TEST_F(DwarfCompileUnitTest, UnitsAreNamedNumberedLanguageFixedAndDroppedCodeDiscarded) {
    const std::vector<HandUnit> units = {
        {false, "", 0, "", 0x1000, 0x10},
        {true, "GNU GIMPLE 12.2.0", 2, "<artificial>", 0x2000, 0x10},
        {false, "", 0, "", 0x3000, 0x10},
        {true, "clang", 0x0c, "zero.c", 0, 0x40},
    };
    for (bool zeroSym : {false, true}) {
        SCOPED_TRACE(zeroSym ? "ZeroSym" : "");
        ElfImage image;
        image.sections.push_back({".text", 1, 6, 0x1000, std::vector<std::uint8_t>(0x40, 0)});
        image.sections.push_back({".debug_info", 1, 0, 0, HandInfo(units)});
        image.sections.push_back({".debug_abbrev", 1, 0, 0, HandAbbrevs()});
        const std::string path = (TempDir() / "units.elf").string();
        const std::vector<std::uint8_t> bytes = image.Build();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        // MODULEPATH: the modules keep the names the units give, not the short display names.
        Load(path, [zeroSym] {
            ELF_Options().zeroSym = zeroSym;
            ELF_Options().modulePath = true;
        });
        std::vector<std::pair<std::string, Range>> seen;
        std::map<std::string, const DwarfUnitModuleInfo *> infos;
        for (auto *m = static_cast<SymModuleRecord *>(context_->lists[SYM_LIST_MODULES].head); m;
             m = reinterpret_cast<SymModuleRecord *>(m->head.link)) {
            if (m->head.kind != SYM_KIND_UNIT_MODULE)
                continue;
            const std::string name(m->head.name, m->head.nameLength);
            seen.push_back({name, {m->head.start, m->head.end}});
            infos[name] = DWARF_UnitModuleInfo(m);
        }
        std::sort(seen.begin(), seen.end());
        const Range zero = zeroSym ? Range{0, 0x3f} : Range{0xffffffffu, 0};
        EXPECT_EQ(seen, (std::vector<std::pair<std::string, Range>>{{"artificial_2", {0x2000, 0x200f}},
                                                                    {"unnamed_1", {0x1000, 0x100f}},
                                                                    {"unnamed_3", {0x3000, 0x300f}},
                                                                    {"zero.c", zero}}));
        ASSERT_NE(infos["artificial_2"], nullptr);
        EXPECT_EQ(infos["artificial_2"]->language, 4u);
        EXPECT_EQ(infos["artificial_2"]->languageClass, 2u);
        EXPECT_TRUE(DWARF_CompileUnitFlags().cppOrJava);
    }
}

TEST(DwarfCompileUnitLanguage, ClassesOfTheLanguageCodes) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {1, 1},     {2, 1},     {12, 1},        {29, 1},    {44, 1},        {4, 2},
        {25, 2},    {26, 2},    {33, 2},        {42, 2},    {43, 2},        {28, 0x200},
        {9, 8},     {10, 4},    {23, 4},        {11, 0x40}, {3, 0x20},      {13, 0x20},
        {46, 0x20}, {47, 0x20}, {0xDDC1, 0x20}, {0, 0x400}, {0x8001, 0x400}};
    for (const auto &[language, languageClass] : cases)
        EXPECT_EQ(DWARF_UnitLanguageClass(language), languageClass) << language;
}

TEST(DwarfCloneSuffixes, EachSuffixIsCutOnceInTheFixedOrderFromTheEnd) {
    const std::pair<const char *, const char *> cases[] = {
        {"f.isra.0.constprop.0", "f"},
        {"f.part.0.isra.0", "f.part.0"},
        {"f.constprop.0.isra.0", "f.constprop.0"},
        {"compute.constprop.0", "compute"},
        {"compute.isra.12", "compute"},
        {"compute.part.0", "compute"},
        {"compute.lto_priv.0", "compute"},
        {"compute.clone.3", "compute"},
        {"compute.cold", "compute.cold"},           // no number after it: not a clone name
        {"compute.cold.1", "compute.cold.1"},       // not one of the clone suffixes
        {"compute.isra.1234", "compute.isra.1234"}, // more than three digits
        {"f.isra.0", "f.isra.0"},                   // too short to be looked at
        {"main.isra.3.part.2.constprop.1.lto_priv.0", "main"},
        {"main.lto_priv.0.isra.3", "main.lto_priv.0"},
        {"main.constprop.0.part.1", "main.constprop.0"}, // .part comes after .constprop in the order
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(std::string(name, ELF_CloneSuffixCut(name, std::strlen(name))), expected) << name;
}

} // namespace
