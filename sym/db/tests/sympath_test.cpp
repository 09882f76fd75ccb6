// Symbol paths: splitting, resolution over two loaded programs, section paths, the expression
// operands and the name lookups behind them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "awareness/machines.h"
#include "sym/db/gentables.h"
#include "sym/db/lookup.h"
#include "sym/db/symname.h"
#include "sym/db/sympath.h"
#include "sym/db/symresolve.h"
#include "sym/db/tables.h"
#include "sym/db/tests/symdbtest.h"

namespace {

std::string ErrorText() {
    const SymPathError &e = SYM_LastPathError();
    return std::string(e.id) + "@" + std::to_string(e.offset);
}

TEST(SymPathParseTest, ComponentsAndErrorsOfPathTexts) {
    struct Case {
        const char *text;
        int count;                           // -1: error
        std::vector<std::string> components; // machine, program, module, name, further...
        const char *error;                   // "id@offset"
    } const cases[] = {
        {"main", 4, {"", "", "", "main"}, ""},
        {"main\\i\\j", 6, {"", "", "", "main", "i", "j"}, ""},
        {"\\\"file.c\"\\f", 4, {"", "", "\"file.c\"", "f"}, ""},
        {"\\mod", 3, {"", "", "mod"}, ""},
        {"\\mod\\func\\local", 5, {"", "", "mod", "func", "local"}, ""},
        {"\\\\prog", 2, {"", "prog"}, ""},
        {"\\\\prog\\\\", 3, {"", "prog"}, ""},
        {"\\\\prog\\\\glob\\ignored\\\\", 4, {"", "prog", "", "glob"}, ""},
        {"\\\\prog\\mod\\func", 4, {"", "prog", "mod", "func"}, ""},
        {"\\\\\\0", 1, {"0"}, ""},
        {"\\\\\\0\\\\prog\\mod\\f", 4, {"0", "prog", "mod", "f"}, ""},
        {"`\\\\prog\\a b\\c``d`", 4, {"", "prog", "a b", "c`d"}, ""},
        {"`a b`", 4, {"", "", "", "`a b`"}, ""},
        {"\\mod\\12", -1, {}, "##sym_isline@5"},
        {"\\12", -1, {}, "##sym_isline@1"},
        {"\\\\prog\\mod\\", -1, {}, "##sym_syntax@11"},
        {"\\\\prog\\\\\\x", -1, {}, "##sym_syntax@8"},
        {"\\\\\\0\\prog", -1, {}, "##sym_syntax@4"},
        {"", -1, {}, "##sym_syntax@0"},
        {"a\\\\b", -1, {}, "##sym_syntax@2"},
        {"a\\b\\c\\d\\e\\f\\g", 10, {"", "", "", "a", "b", "c", "d", "e", "f", "g"}, ""},
        // Eleven components.
        {"a\\b\\c\\d\\e\\f\\g\\h", -1, {}, "##sym_syntax@14"},
        {"\\m\\a\\b\\c\\d\\e\\f\\g\\h", -1, {}, "##sym_syntax@17"},
        // An unbalanced backquote makes the text a plain name.
        {"`\\\\prog\\mod", -1, {}, "##sym_syntax@2"},
    };
    static SymPathComponents components;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SYM_ClearLastPathError();
        ASSERT_EQ(SYM_ParseSymbolPath(c.text, &components), c.count) << ErrorText();
        if (c.count < 0) {
            EXPECT_EQ(ErrorText(), c.error);
            continue;
        }
        for (int i = 0; i < SYM_PATH_COMPONENTS; ++i)
            EXPECT_EQ(components.text[i], i < static_cast<int>(c.components.size()) ? c.components[i] : "")
                << i;
    }
}

TEST(SymPathParseTest, LongComponentsBecomeEmptyAndWildcardsAreNoticed) {
    static SymPathComponents components;
    const std::string huge(40000, 'a');
    // A name longer than a component buffer is empty, hence a syntax error, never an overrun.
    EXPECT_EQ(SYM_ParseSymbolPath(huge.c_str(), &components), -1);
    EXPECT_EQ(ErrorText(), "##sym_syntax@0");
    EXPECT_EQ(SYM_ParseSymbolPath(("\\\\p\\\"" + huge + "\"\\f").c_str(), &components), -1);
    EXPECT_EQ(SYM_ParseSymbolPath(std::string(4095, 'b').c_str(), &components), 4);
    EXPECT_EQ(std::strlen(components.text[3]), 4095u);
    SYM_SetSignificantNameLength(3);
    EXPECT_EQ(SYM_ParseSymbolPath("abcdef", &components), 4);
    EXPECT_STREQ(components.text[3], "abc");
    SYM_SetSignificantNameLength(0);
    EXPECT_EQ(SYM_ParseSymbolPath("\\mod\\f*", &components), 4);
    EXPECT_TRUE(SYM_PathWildcard());
    EXPECT_EQ(SYM_ParseSymbolPath("\\mod\\f", &components), 4);
    EXPECT_FALSE(SYM_PathWildcard());
}

// Two programs: prog (modules main and util, source files, lines, locals, sections) and other.
class SymResolveTest : public SymDbTest {
protected:
    void SetUp() override {
        SymDbTest::SetUp();
        SymSourceFile *mainC = SYM_NewSourceFile("/src/app/main.c", 15);
        SymSourceFile *utilA = SYM_NewSourceFile("/src/a/util.c", 13);
        SYM_NewSourceFile("/src/b/util.c", 13);
        main_ = Module(0x1000, 0x1FFF, "main", mainC);
        util_ = Module(0x2000, 0x2FFF, "util", utilA);
        mainFn_ = Function(0x1000, 0x10FF, "main", main_, 0x01, mainC, 10);
        SymbolRecord *scope = Local(0x40, "", mainFn_, 0, 0);
        mainFn_->locals = scope;
        Local(0x80, "i", scope, 0x1010, 0x1080, 0x24, 27, 8);
        SymbolRecord *block = Local(0x41, "", scope, 0, 0);
        Local(0x80, "j", block, 0x1000, 0x10FF, 0x44, 0, 0x9000);
        helperMain_ = Function(0x1100, 0x11FF, "helper", main_, 0x02);
        Function(0x2000, 0x20FF, "helper", util_, 0x02);
        counter_ = Global(0x8000, 0x8003, "counter", util_, 0x01);
        Global(0x8004, 0x8007, "_under", util_, 0x01);
        for (int line = 10; line < 16; ++line)
            Line(0x1000 + 0x10u * static_cast<std::uint32_t>(line - 10), line, mainC, main_);
        Section(".text", 0x1000, 0x2FFF, 0x25);
        Section(".data", 0x8000, 0x8FFF, 0x23);
        context_->head.start = 0x1000;
        context_->head.end = 0x8FFF;
        SYM_SortLoadedSymbols(context_, 0);
        SymGenerateTables();

        other_ = SYM_NewLoadContext(false);
        SYM_SetProgramName(other_, "other", 5);
        SymModuleRecord *m = Module(0x5000, 0x5FFF, "main", nullptr);
        Function(0x5000, 0x50FF, "main", m, 0x01);
        other_->head.start = 0x5000;
        other_->head.end = 0x5FFF;
        SYM_SortLoadedSymbols(other_, 0);
        SymGenerateTables();
    }

    static SymModuleRecord *Module(std::uint32_t start, std::uint32_t end, const char *name,
                                   SymSourceFile *file) {
        SymModuleRecord t{};
        t.head.start = start;
        t.head.end = end;
        t.head.kind = SYM_KIND_MODULE;
        t.head.scope = &SYM_CurrentContext()->head;
        t.primarySource = file;
        return SYM_NewModule(&t, name, std::strlen(name));
    }
    static SymbolRecord *Function(std::uint32_t start, std::uint32_t end, const char *name,
                                  SymModuleRecord *module, std::uint16_t attributes,
                                  SymSourceFile *file = nullptr, std::uint32_t line = 0) {
        SymbolRecord t{};
        t.kind = SYM_KIND_FUNCTION;
        t.start = start;
        t.end = end;
        t.attributes = attributes;
        t.scope = &module->head;
        t.sourceFile = file;
        t.firstLine = line;
        return &SYM_NewFunctionNamed(&t, name, std::strlen(name))->head;
    }
    static SymbolRecord *Global(std::uint32_t start, std::uint32_t end, const char *name,
                                SymModuleRecord *module, std::uint16_t attributes) {
        SymbolRecord t{};
        t.kind = SYM_KIND_DATA;
        t.start = start;
        t.end = end;
        t.attributes = attributes;
        t.scope = &module->head;
        return SYM_NewSymbolNamed(&t, name, std::strlen(name));
    }
    static SymbolRecord *Local(std::uint16_t kind, const char *name, SymbolRecord *scope, std::uint32_t from,
                               std::uint32_t to, std::uint16_t attributes = 0, std::uint32_t reg = 0,
                               std::uint32_t start = 0) {
        SymbolRecord t{};
        t.kind = kind;
        t.scope = scope;
        t.attributes = attributes;
        t.access = reg;
        t.start = start;
        t.end = start + 3;
        t.validityStart = from;
        t.validityEnd = to;
        return SYM_NewLocalNamed(&t, name, std::strlen(name));
    }
    static SymLineRecord *Line(std::uint32_t start, int line, SymSourceFile *file, SymModuleRecord *module) {
        SymLineRecord t{};
        t.start = start;
        t.end = start - 1;
        t.line = line;
        t.sourceFile = file;
        t.module = module;
        return SYM_AddLineRecord(&t);
    }
    static SymSectionRecord *Section(const char *name, std::uint32_t start, std::uint32_t end,
                                     std::uint16_t flags, std::uint32_t load = 0) {
        SymSectionRecord t{};
        t.head.start = start;
        t.head.end = end;
        t.head.kind = flags;
        t.data[2] = load;
        t.data[3] = load ? 0x5000 : 0;
        return SYM_AddSection(&t, name, std::strlen(name), 0);
    }
    // "name@start", or the error "id@offset".
    static std::string Resolve(const char *path, const ParAddress *scope = nullptr, int accept = 0,
                               int *choose = nullptr) {
        SymbolRecord *s = SYM_ResolveSymbolPath(path, scope, 1, accept, 0, 0, nullptr, choose);
        if (!s)
            return ErrorText();
        char at[16];
        std::snprintf(at, sizeof at, "%X", s->start);
        return std::string(s->name, s->nameLength) + "@" + at;
    }

    SymLoadContext *other_ = nullptr;
    SymModuleRecord *main_ = nullptr, *util_ = nullptr;
    SymbolRecord *mainFn_ = nullptr, *helperMain_ = nullptr, *counter_ = nullptr;
};

TEST_F(SymResolveTest, PathsResolveToSymbolsOrTheirMessage) {
    const ParAddress inMain{0x1050, 0, 0};
    const ParAddress inOther{0x5010, 0, 0};
    struct Case {
        const char *path;
        const ParAddress *scope;
        const char *expect;
    } const cases[] = {
        {"counter", nullptr, "counter@8000"},
        {"under", nullptr, "##sym_notfnd@0"},
        {"main", nullptr, "##sym_notidy@0"}, // one in each program, no scope to decide
        {"main", &inMain, "main@1000"},
        {"main", &inOther, "main@5000"},
        {"i", &inMain, "i@8"},
        {"\\\\prog", nullptr, "prog@1000"},
        {"\\\\prog\\\\counter", nullptr, "counter@8000"},
        {"\\\\other\\\\counter", nullptr, "##sym_notcfnd@9"},
        {"\\\\nosuch\\\\counter", nullptr, "##sym_notfnd@2"},
        {"\\\\prog\\main\\main", nullptr, "main@1000"},
        {"\\\\prog\\main", nullptr, "main@1000"},
        {"\\\\other\\main\\main", nullptr, "main@5000"},
        {"\\\\prog\\util\\helper", nullptr, "helper@2000"},
        {"\\\\prog\\main\\helper", nullptr, "helper@1100"},
        {"\\\\prog\\\\helper", nullptr, "##sym_notidy@8"}, // two statics at different addresses
        {"\\\\prog\\nomod\\f", nullptr, "##sym_notfnd@7"},
        {"\\\\prog\\MAIN\\main", nullptr, "##sym_notfnd@7"}, // names compare with case
        {"\\\\prog\\util\\main", nullptr, "##sym_notcfnd@12"},
        {"\\main\\main", nullptr, "##sym_notcfnd@1"}, // two programs: the module needs a scope
        {"\\main\\main", &inOther, "main@5000"},
        {"\\\\prog\\main\\main\\i", nullptr, "i@8"},
        {"\\\\prog\\main\\main\\j", nullptr, "j@9000"}, // in a block of the function
        {"\\\\prog\\main\\main\\nosuch", nullptr, "##sym_notfnd@17"},
        {"\\\\prog\\util\\counter\\x", nullptr, "##sym_notfunc@12"},
        {"`\\\\prog\\main\\main`", nullptr, "main@1000"},
        {"`\\\\prog\\main\\main", nullptr, "##sym_syntax@17"},
        {"\\\\\\0\\\\prog\\main\\main", nullptr, "main@1000"},
        {"\\\\\\1\\\\prog\\main\\main", nullptr, "##task_nsmachine@3"},
        {"\\\\\\cpu\\\\prog\\main\\main", nullptr, "##task_nsmachine@3"},
        {"\\\\\\0\\prog", nullptr, "##sym_syntax@4"},
        {"\\\\prog\\\"main.c\"", nullptr, "##sym_issource@7"},
        {"\\\\prog\\\"main.c\"\\main", nullptr, "main@1000"},
        {"\\\"util.c\"\\helper", &inMain, "##sym_notidy@1"}, // two files match equally far
        {"\\\"a/util.c\"\\helper", &inMain, "helper@2000"},
        {"\\\"nosuch.c\"\\f", &inMain, "##sym_notfnd@1"},
        {"\\\\prog\\main\\12", nullptr, "##sym_isline@12"},
        {"\\\\prog\\main\\99", nullptr, "##sym_lnotfnd@12"},
        {"\\\\prog\\main\\main\\2", nullptr, "##sym_isline@17"},
        {"\\\\prog\\main\\main\\2\\\\0", nullptr, "##sym_syntax@20"},
        {"\\\\prog\\main\\main\\2x", nullptr, "##sym_syntax@18"},
        {"\\12", &inMain, "##sym_isline@1"},
        {"\\12", nullptr, "##sym_notfnd@1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Resolve(c.path, c.scope), c.expect);
    }
}

// A unit whose code lies in two ranges is two modules of one name and source: one module to a path.
// Two units of one name from different sources stay two.
TEST_F(SymResolveTest, PiecesOfOneUnitAreOneModule) {
    SymLoadContext *third = SYM_NewLoadContext(false);
    SYM_SetProgramName(third, "third", 5);
    SymSourceFile *x = SYM_NewSourceFile("/src/x.cpp", 10);
    SymModuleRecord *first = Module(0x6000, 0x60FF, "unit", x);
    SymModuleRecord *second = Module(0x6200, 0x62FF, "unit", x);
    Function(0x6000, 0x60FF, "f1", first, 0x01);
    Function(0x6200, 0x62FF, "f2", second, 0x01);
    Function(0x6400, 0x64FF, "g", Module(0x6400, 0x64FF, "twice", SYM_NewSourceFile("/src/y.c", 8)), 0x01);
    Function(0x6500, 0x65FF, "h", Module(0x6500, 0x65FF, "twice", SYM_NewSourceFile("/src/z.c", 8)), 0x01);
    third->head.start = 0x6000;
    third->head.end = 0x65FF;
    SYM_SortLoadedSymbols(third, 0);
    SymGenerateTables();
    const ParAddress inThird{0x6000, 0, 0};
    EXPECT_EQ(Resolve("\\unit\\f1", &inThird), "f1@6000");
    EXPECT_EQ(Resolve("\\unit\\f2", &inThird), "f2@6200");
    EXPECT_EQ(Resolve("\\\\third\\unit\\f2"), "f2@6200");
    EXPECT_EQ(Resolve("\\twice\\g", &inThird), "##sym_notidy@1");
}

TEST_F(SymResolveTest, LinesAndFilesArePassedOn) {
    EXPECT_EQ(SYM_ResolveSymbolPath("\\\\prog\\main\\main\\2", nullptr, 1, 0, 0, 0, nullptr, nullptr),
              nullptr);
    ASSERT_NE(SYM_LastPathLine(), nullptr);
    EXPECT_EQ(SYM_LastPathLine()->line, 12);
    EXPECT_EQ(SYM_LastPathLine()->start, 0x1020u);
    EXPECT_EQ(SYM_ResolveSymbolPath("\\\\prog\\\"app/main.c\"", nullptr, 1, 0, 0, 0, nullptr, nullptr),
              nullptr);
    ASSERT_NE(SYM_LastPathSourceFile(), nullptr);
    EXPECT_EQ(std::string(SYM_LastPathSourceFile()->path), "/src/app/main.c");
    EXPECT_EQ(SYM_LastPathLine(), nullptr);
}

TEST_F(SymResolveTest, MatchModesDecideWhatAChoiceYields) {
    // Two functions of one name in one program: both at other addresses with equal attributes.
    for (SymMatchMode mode : {SYM_MATCH_EXACT, SYM_MATCH_BEST, SYM_MATCH_CHOOSE}) {
        SYM_SetMatchMode(mode);
        int choose = -1;
        EXPECT_EQ(Resolve("\\\\prog\\\\helper", nullptr, 0, &choose), "##sym_notidy@8") << mode;
        EXPECT_EQ(choose, mode == SYM_MATCH_EXACT ? 0 : 1) << mode;
    }
}

TEST_F(SymResolveTest, WithoutCaseModulesAndNamesMatchInAnyCase) {
    SYM_SetNameCaseInsensitive(true);
    EXPECT_EQ(Resolve("\\\\PROG\\MAIN\\Main"), "main@1000");
    EXPECT_EQ(Resolve("\\\\prog\\Util\\HELPER"), "helper@2000");
}

TEST_F(SymResolveTest, ProgramsAndSourceFilesAreFound) {
    EXPECT_EQ(SYM_FindProgramByName("prog", 0), context_);
    EXPECT_EQ(SYM_FindProgramByName("other", 255), other_);
    EXPECT_EQ(SYM_FindProgramByName("prog", 1), nullptr);
    const ParAddress a{0x5080, 0, 0}, b{0x1080, 0, 0}, none{0x9F000, 0, 0};
    EXPECT_EQ(SYM_FindProgramAt(&a), other_);
    EXPECT_EQ(SYM_FindProgramAt(&b), context_);
    EXPECT_EQ(SYM_FindProgramAt(&none), nullptr);
    struct Case {
        const char *path;
        std::vector<std::string> files;
    } const cases[] = {
        {"util.c", {"/src/a/util.c", "/src/b/util.c"}}, {"a\\util.c", {"/src/a/util.c"}}, {"til.c", {}},
        {"../app/main.c", {"/src/app/main.c"}},         {"x/../app/main.c", {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> found;
        SYM_ResetSourceFileCursor();
        std::size_t length = 0;
        for (SymSourceFile *f = SYM_FindSourceFileByPath(c.path, &length); f;
             f = SYM_FindSourceFileByPath(c.path, &length))
            found.emplace_back(f->path);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.files) << c.path;
    }
}

TEST_F(SymResolveTest, SectionPathsWithProgramsFlagsAndRanges) {
    struct Case {
        const char *path;
        const char *expect; // section start or the error
    } const cases[] = {
        {".text", "1000"},
        {"\\\\prog\\.data", "8000"},
        {"\\\\prog\\.data\\RWL", "8000"},
        {"\\\\prog\\.data\\rx", "##sym_notfnd@7"},
        {"\\\\prog\\.data\\RQ", "##sym_syntax@14"},
        {"\\\\other\\.data", "##sym_notfnd@8"},
        {"\\\\nosuch\\.data", "##sym_notfnd@2"},
        {"\\\\\\0\\\\prog\\.text", "1000"},
        {"\\\\\\1\\\\prog\\.text", "##task_nsmachine@3"},
        {"\\\\\\0x\\\\prog\\.text", "##task_nsmachine@3"},
        {"\\\\\\\\\\prog\\.text", "##sym_syntax@3"},
        {"\\\\prog\\\\.text", "##sym_syntax@6"},
        {"\\\\prog", "prog"},
        {"`\\\\prog\\.data`", "8000"},
        {"`\\\\prog\\.data\\Q`", "##sym_syntax@14"},
    };
    for (const Case &c : cases) {
        SymSectionRecord *section = nullptr;
        SymbolRecord *head = SYM_ResolveSectionPathHead(c.path, nullptr, 0, &section);
        std::string got = ErrorText();
        if (head && section) {
            char at[16];
            std::snprintf(at, sizeof at, "%X", head->start);
            got = at;
        } else if (head) {
            got = head->name;
        }
        EXPECT_EQ(got, c.expect) << c.path;
    }
}

TEST_F(SymResolveTest, SeparateSectionsOfOneNameNeedARangeList) {
    SYM_SetProgramName(SYM_NewLoadContext(false), "third", 5);
    Section(".sdata", 0x1000, 0x1FFF, 0x23);
    Section(".sdata", 0x3000, 0x3FFF, 0x23, 0x9000);
    Section(".sdata", 0x4000, 0x40FF, 0x23);
    Section(".sdata", 0x3010, 0x301F, 0x23);
    SymGenerateTables();
    EXPECT_EQ(SYM_ResolveSectionPathSimple(".sdata"), nullptr);
    EXPECT_EQ(ErrorText(), "##sym_notidy@0");
    SymRangeList ranges{};
    SymSectionRecord *first = SYM_ResolveSectionPath(".sdata", &ranges, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->head.start, 0x1000u);
    // Adjacent ones merged, the one inside absorbed.
    ASSERT_EQ(ranges.count, 4);
    EXPECT_EQ(ranges.elements[0].address, 0x1000u);
    EXPECT_EQ(ranges.elements[1].address, 0x1FFFu);
    EXPECT_EQ(ranges.elements[2].address, 0x3000u);
    EXPECT_EQ(ranges.elements[3].address, 0x40FFu);
    EXPECT_EQ(ranges.elements[2].type, 32u);
    // Load addresses where a section has one.
    SymRangeList load{};
    ASSERT_NE(SYM_ResolveSectionPath(".sdata", &load, 1), nullptr);
    ASSERT_EQ(load.count, 8);
    EXPECT_EQ(load.elements[2].address, 0x9000u);
    EXPECT_EQ(load.elements[2].access, 0x5000u);
}

TEST_F(SymResolveTest, ManySeparateSectionsEndInNotIdentified) {
    SYM_SetProgramName(SYM_NewLoadContext(false), "third", 5);
    for (std::uint32_t i = 0; i < 40; ++i)
        Section(".many", 0x100000 + i * 0x1000, 0x100000 + i * 0x1000 + 0x7FF, 0x23);
    SymGenerateTables();
    SymRangeList ranges{};
    EXPECT_EQ(SYM_ResolveSectionPath(".many", &ranges, 0), nullptr);
    EXPECT_EQ(ErrorText(), "##sym_notidy@0");
    EXPECT_LE(ranges.count, 66);
}

TEST_F(SymResolveTest, OperandsEvaluateToAddresses) {
    static std::uint32_t pc = 0x1050;
    static bool valid = true;
    SYM_RegisterSeam() = SymRegisterSeam{
        [] { return valid; },
        [] {
            return ParAddress{pc, 0, 0};
        },
        [](std::uint32_t index) -> std::uint64_t { return index == 27 ? 0x7000 : 0; }, nullptr};
    struct Case {
        const char *text;
        std::uint32_t pc;
        std::int64_t address; // -1: the error
        const char *error;
    } const cases[] = {
        {"main", 0x1050, 0x1000, ""},
        {"\\\\prog\\main\\main", 0x5000, 0x1000, ""},
        {"i", 0x1050, 0x7008, ""},                                 // frame-relative: register 27 + 8
        {"\\\\prog\\main\\main\\i", 0x10F0, -1, "##sym_noaccess"}, // outside its validity range
        {"\\\\prog\\main\\main\\2", 0x1050, 0x1020, ""},           // a line
        {"\\\\prog\\\"main.c\"", 0x1050, 0x1000, ""},              // a source file: its first line
        {"\\\\prog\\\"util.c\"", 0x1050, 0xFFFFFFFF, ""},          // a file without lines
        {"\\\\prog", 0x1050, 0x1000, ""},
        {"nosuch", 0x1050, -1, "##sym_notfnd"},
    };
    for (const Case &c : cases) {
        pc = c.pc;
        ParAddressElement out{};
        const int answer = SYM_EvalSymbolOperand(c.text, &out);
        if (c.address < 0) {
            EXPECT_EQ(answer, -1) << c.text;
            EXPECT_STREQ(SYM_LastPathError().id, c.error) << c.text;
        } else {
            EXPECT_EQ(answer, 1) << c.text << " " << ErrorText();
            EXPECT_EQ(out.address, static_cast<std::uint64_t>(c.address)) << c.text;
            EXPECT_EQ(out.type, 32u);
        }
    }
    valid = false;
    ParAddressElement out{};
    pc = 0x1050;
    EXPECT_EQ(SYM_EvalSymbolOperand("\\\\prog\\main\\main\\i", &out), -1);
    EXPECT_STREQ(SYM_LastPathError().id, "##sym_noaccess");
    EXPECT_EQ(SYM_EvalSectionOperand("\\\\prog\\.data", &out), 1);
    EXPECT_EQ(out.address, 0x8000u);
    EXPECT_EQ(SYM_EvalSectionOperand("\\\\prog\\.nosuch", &out), -1);
    EXPECT_STREQ(SYM_LastPathError().id, "##sym_notfnd");
}

TEST_F(SymResolveTest, ValuesDenoteSymbolsInTheScopeOfAnAddress) {
    SYM_RegisterSeam() = SymRegisterSeam{
        [] { return true; },
        [] {
            return ParAddress{0x1050, 0, 0};
        },
        [](std::uint32_t index) -> std::uint64_t { return index == 26 ? 0x7FFC : 0; }, nullptr};
    SYM_SetFrameRegisters(27, 26);
    const ParAddress in{0x1050, 0, 0}, late{0x10F0, 0, 0};
    auto name = [](SymbolRecord *s) { return s ? std::string(s->name, s->nameLength) : std::string("-"); };
    struct Case {
        const ParAddress *scope;
        std::uint32_t value;
        int reg;
        bool exact;
        const char *expect;
    } const cases[] = {
        {&in, 8, 27, false, "i"},           {&late, 8, 27, false, "-"},   {&in, 12, 27, false, "-"},
        {&in, 1, -1, false, "-"},           {&in, 0, -1, false, "-"},     {&in, 0xFFFFFFFF, -1, false, "-"},
        {&in, 0x1105, -1, false, "helper"}, {&in, 0x1105, -1, true, "-"}, {&in, 0x8000, -1, true, "counter"},
        {&in, 4, 26, true, "counter"},      {&in, 8, -2, false, "-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(name(SYM_FindSymbolForValue(c.scope, c.value, c.reg, c.exact)), c.expect)
            << std::hex << c.value << " reg " << std::dec << c.reg;
    // No "this" here; the caller's last path error stays as it was.
    SYM_SetLastPathError("##sym_notidy", 3);
    EXPECT_EQ(SYM_FindThisSymbol(), nullptr);
    EXPECT_EQ(ErrorText(), "##sym_notidy@3");
}

TEST_F(SymResolveTest, MachineNamesComeFromTheAwareness) {
    TASK_MachineSeam().findMachineByName = [](const char *name) {
        return std::string(name) == "core0" ? 0 : 255;
    };
    EXPECT_EQ(Resolve("\\\\\\core0\\\\prog\\main\\main"), "main@1000");
    EXPECT_EQ(Resolve("\\\\\\core1\\\\prog\\main\\main"), "##task_nsmachine@3");
}

// ---- lookup by name ----

class SymNameTest : public SymDbTest {
protected:
    static SymbolRecord *Named(const char *name, std::uint32_t start) {
        SymbolRecord t{};
        t.kind = SYM_KIND_LABEL;
        t.start = start;
        t.end = start + 3;
        t.attributes = 0x41;
        return SYM_NewSymbolNamed(&t, name, std::strlen(name));
    }
    static std::vector<std::string> All(const char *name, int tolerant) {
        std::vector<std::string> out;
        for (SymbolRecord *s = SYM_FindSymbolsByName(name, tolerant); s;
             s = SYM_NextSymbolByName(name, tolerant))
            out.emplace_back(s->name, s->nameLength);
        return out;
    }
};

TEST_F(SymNameTest, LeadingAndTrailingCharacterRules) {
    using V = std::vector<std::string>;
    struct Case {
        int first, second, trailing;
        std::vector<const char *> stored;
        const char *typed;
        int tolerant;
        V expect;
    } const cases[] = {
        {'_', -1, -1, {"main", "_init", "Main"}, "init", 1, {"_init"}},
        {'_', -1, -1, {"main", "_init"}, "_main", 1, {}},
        {'_', -1, -1, {"main", "_main"}, "main", 1, {"main", "_main"}},
        {'_', -1, -1, {"_main", "__main"}, "_main", 1, {"_main", "__main"}},
        {'_', -1, -1, {"_init"}, "init", 0, {}},
        {'_', '.', -1, {".f", "f", "_f"}, "f", 1, {"f", "_f", ".f"}},
        {-1, -1, '_', {"foo", "foo_", "foo__"}, "foo", 1, {"foo", "foo_"}},
        {-1, -1, '_', {"foo", "foo_"}, "foo_", 1, {"foo_"}},
        {-1, -1, -1, {"alpha", "Alpha", "alphabet"}, "alpha", 1, {"alpha"}},
    };
    for (const Case &c : cases) {
        QVX_TestResetAll();
        SymLoadContext *context = SYM_NewLoadContext(false);
        SYM_SetProgramName(context, "p", 1);
        SYM_NameChars() = SymNameChars{c.first, c.second, c.trailing};
        std::uint32_t at = 0x100;
        for (const char *name : c.stored)
            Named(name, at += 0x10);
        SymGenerateTables();
        EXPECT_EQ(All(c.typed, c.tolerant), c.expect) << c.typed << " first=" << c.first;
    }
}

TEST_F(SymNameTest, CaseModeAndBisectionOverManyNames) {
    for (int i = 0; i < 3000; ++i)
        Named(("sym" + std::to_string(i * 7919 % 3000)).c_str(), 0x1000u + static_cast<std::uint32_t>(i) * 4);
    Named("Sym17", 0x90000);
    SymGenerateTables();
    for (int i = 0; i < 3000; i += 37) {
        const std::string name = "sym" + std::to_string(i);
        EXPECT_EQ(All(name.c_str(), 0), std::vector<std::string>{name});
    }
    EXPECT_EQ(All("sym3000", 1), std::vector<std::string>{});
    EXPECT_EQ(All("SYM17", 0), std::vector<std::string>{});
    SYM_SetNameCaseInsensitive(true);
    EXPECT_EQ(All("SYM17", 0).size(), 2u);
}

TEST_F(SymNameTest, ScopePrefixesAndTheEnclosingFunction) {
    Named("ns::cls::value", 0x100);
    Named("ns::other", 0x110);
    SymbolRecord t{};
    t.kind = SYM_KIND_FUNCTION;
    t.start = 0x2000;
    t.end = 0x20FF;
    t.attributes = 0x41;
    SYM_NewFunctionNamed(&t, "ns::cls::method", 15);
    SymGenerateTables();
    const ParAddress in{0x2010, 0, 0};
    EXPECT_EQ(SYM_FindSymbolsByNameInScopes("value", &in, 1, 1), nullptr); // no prefixes yet
    const char *star[] = {"*"};
    SYM_SetScopePrefixes(star, 1);
    ASSERT_NE(SYM_FindSymbolsByNameInScopes("value", &in, 1, 1), nullptr);
    ASSERT_NE(SYM_FindSymbolsByNameInScopes("other", &in, 1, 1), nullptr);
    EXPECT_EQ(SYM_FindSymbolsByNameInScopes("other", &in, 1, 0), nullptr);
    const char *literal[] = {"ns::cls"};
    SYM_SetScopePrefixes(literal, 1);
    EXPECT_NE(SYM_FindSymbolsByNameInScopes("value", nullptr, 1, 1), nullptr);
    EXPECT_EQ(SYM_FindSymbolsByNameInScopes("other", nullptr, 1, 1), nullptr);
}

TEST_F(SymNameTest, MacroDefinitionsInForce) {
    auto define = [](const char *name, const char *value, std::uint32_t place, bool undefine = false) {
        SymMacroRecord *m = SYM_AddMacro(name, std::strlen(name), value, undefine ? SYM_MACRO_UNDEFINE : 0);
        m->words[1] = place;
    };
    define("TWICE", "2", 1);
    define("TWICE", "2", 5);
    define("DIFFER", "1", 1);
    define("DIFFER", "2", 5);
    define("GONE", "1", 3);
    define("GONE", "", 3, true);
    define("BACK", "1", 3);
    define("BACK", "", 3, true);
    define("BACK", "7", 9);
    define("MAX(a,b)", "a>b?a:b", 1);
    SymGenerateTables();
    auto value = [](const char *name) -> std::string {
        SymMacroRecord *m = SYM_FindMacroDefinition(name, std::strlen(name));
        return m ? SYM_MacroValue(m, nullptr) : "<none>";
    };
    EXPECT_EQ(value("TWICE"), "2");
    EXPECT_EQ(value("DIFFER"), "<none>");
    EXPECT_EQ(value("GONE"), "<none>");
    EXPECT_EQ(value("BACK"), "7");
    EXPECT_EQ(value("MAX"), "a>b?a:b");
    EXPECT_EQ(value("MA"), "<none>");
    EXPECT_EQ(value("twice"), "<none>");
}

TEST(SymKeywordTest, ProbesEndAfterThirtyTwoSlots) {
    QVX_TestResetAll();
    ASSERT_TRUE(SYM_AddKeyword("while", 3));
    EXPECT_FALSE(SYM_AddKeyword("while", 4));
    const char *w = "while";
    EXPECT_EQ(SYM_FindKeyword(SYM_KeywordHash(w, w + 5), w, w + 5), 3);
    EXPECT_EQ(SYM_FindKeyword(SYM_KeywordHash(w, w + 4), w, w + 4), -1);
    EXPECT_GE(SYM_LastKeywordSlot(), 0);
    // Fill every slot of one probe sequence with other texts: the search gives up, no slot to insert.
    const char *t = "target";
    const std::uint32_t hash = SYM_KeywordHash(t, t + 6);
    int filled = 0;
    for (int i = 0; filled < 32 && i < 2000000; ++i) {
        const std::string text = "k" + std::to_string(i);
        const std::uint32_t h = SYM_KeywordHash(text.data(), text.data() + text.size());
        for (int probe = 0; probe < 32; ++probe)
            if (h % SYM_KEYWORD_SLOTS ==
                    (hash + 17u * static_cast<std::uint32_t>(probe)) % SYM_KEYWORD_SLOTS &&
                probe == filled) {
                // Only texts whose own probe lands on the next slot of the target's sequence.
                if (SYM_AddKeyword(text.c_str(), 1))
                    ++filled;
                break;
            }
    }
    ASSERT_EQ(filled, 32);
    EXPECT_EQ(SYM_FindKeyword(hash, t, t + 6), -1);
    EXPECT_EQ(SYM_LastKeywordSlot(), -1);
    EXPECT_FALSE(SYM_AddKeyword(t, 2));
}

TEST(SymAddInfoTest, PatternsCacheAndAddresses) {
    QVX_TestResetAll();
    SymAddInfoRecord pattern{"abc", 3, true, 3, "_z", 2, 7, nullptr, 0x1, 0, 0, 0, nullptr};
    SymAddInfoRecord plain{"value", 5, false, 0, nullptr, 0, 0, nullptr, 0x2, 0, 0, 0, nullptr};
    SymAddInfoRecord *records[] = {&pattern, &plain};
    SymAddInfoList &variables = SYM_AddInfoList(SYM_ADDINFO_VARIABLES);
    variables.records = records;
    variables.count = 2;
    struct Case {
        const char *name;
        SymAddInfoRecord *expect;
    } const cases[] = {
        {"abcde_z", &pattern}, {"abc_z", nullptr}, {"abcdefg_z", &pattern},
        {"abd_z__", nullptr},  {"value", &plain},  {"valu", nullptr},
    };
    for (const Case &c : cases) {
        const std::string name = c.name; // a key of its own
        EXPECT_EQ(SYM_FindAddInfoForVariableName(name.c_str()), c.expect) << c.name;
    }
    // The second look-up of the same key is answered from the cache, also after the list changed.
    static const char key[] = "value";
    EXPECT_EQ(SYM_FindAddInfoForVariableName(key), &plain);
    variables.count = 1;
    EXPECT_EQ(SYM_FindAddInfoForVariableName(key), &plain);
    // A reset of the lookups clears the cache.
    SymbolTablesReset();
    EXPECT_EQ(SYM_FindAddInfoForVariableName(key), nullptr);

    SymAddInfoRecord low{"a", 1, false, 0, nullptr, 0, 0, nullptr, 0, 0x100, 0x1FF, 0, nullptr};
    SymAddInfoRecord high{"b", 1, false, 0, nullptr, 0, 0, nullptr, 0, 0x400, 0x3FF, 0, nullptr};
    SymAddInfoRecord *byAddress[] = {&low, &high};
    SymAddInfoList &addresses = SYM_AddInfoList(SYM_ADDINFO_ADDRESSES);
    addresses.records = byAddress;
    addresses.count = 2;
    const ParAddress at{0x1F0, 0, 0};
    EXPECT_EQ(SYM_FindAddInfoAt(&at, 0), &low);
    EXPECT_EQ(SYM_FindAddInfoAt(&at, 0x10), nullptr);
    EXPECT_EQ(SYM_FindAddInfoAt(&at, 0x210), &high); // at its start, though its end lies below
    EXPECT_EQ(SYM_FindAddInfoAt(&at, -0x100), nullptr);
}

} // namespace
