// The repairs after the DIE pass: DWARF names matched with the ELF labels at their addresses, the
// "return" pseudo-variable, module ranges and short names, the label table and the .debug_ranges
// probe. Small load contexts made by hand show each rule; the corpus programs show the whole load.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sym/db/demangle.h"
#include "sym/db/records.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwlabels.h"
#include "sym/load/dwarf/dwmodules.h"
#include "sym/load/dwarf/dwreconcile.h"
#include "sym/load/elf/elfload.h"
#include "testing/corpus.h"
#include "testing/fixture.h"

namespace {

class DwarfFixupTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        Fresh();
    }
    void TearDown() override {
        SYM_DestroyLoadContext(context_);
        QvxTest::TearDown();
    }
    // An empty load context of its own, the load options at their defaults.
    void Fresh() {
        if (context_)
            SYM_DestroyLoadContext(context_);
        ELF_LoadResetOptions();
        context_ = SYM_NewLoadContext(false);
        SYM_SetCurrentContext(context_);
    }

    SymTypeRecord *Type(std::uint8_t kind, std::int32_t size, void *data = nullptr) {
        auto *t = static_cast<SymTypeRecord *>(SYM_Alloc(sizeof(SymTypeRecord)));
        std::memset(t, 0, sizeof *t);
        t->kind = kind;
        t->size = size;
        t->data = data;
        return t;
    }
    // A DWARF function with its first scope record and one parameter.
    SymbolRecord *Function(const char *name, std::uint32_t start, std::uint32_t end, SymTypeRecord *result) {
        SymbolRecord t{};
        t.start = start;
        t.end = end;
        t.kind = SYM_KIND_FUNCTION;
        t.attributes = 0x41;
        t.type = Type(SYM_TYPE_FUNCTION, 0, result);
        SymFunctionRecord *f = SYM_NewFunctionNamed(&t, name, std::strlen(name));
        SymbolRecord scope{};
        scope.start = start;
        scope.end = end;
        scope.kind = SYM_KIND_SCOPE;
        scope.attributes = 0x41;
        scope.scope = &f->head;
        f->head.locals = SYM_NewLocalBlock(&scope, nullptr);
        SymbolRecord p{};
        p.kind = SYM_KIND_DATA | 1;
        p.attributes = 0x14;
        p.scope = &f->head;
        SYM_NewLocalNamedAfter(&p, "arg", 3, f->head.locals);
        return &f->head;
    }
    SymbolRecord *Label(const char *name, std::uint32_t start, std::uint32_t size,
                        std::uint16_t binding = 65) {
        SymbolRecord t{};
        t.start = start;
        t.end = start + size - 1;
        t.kind = SYM_KIND_LABEL;
        t.attributes = binding;
        return SYM_NewSymbolNamed(&t, name, std::strlen(name));
    }
    SymbolRecord *Variable(const char *name, std::uint32_t start, SymTypeRecord *type) {
        SymbolRecord t{};
        t.start = start;
        t.end = start - 1;
        t.kind = SYM_KIND_DATA;
        t.attributes = 0x41;
        t.type = type;
        return SYM_NewSymbolNamed(&t, name, std::strlen(name));
    }
    std::vector<std::string> SymbolNames() const {
        std::vector<std::string> out;
        for (auto *s = static_cast<SymbolRecord *>(context_->lists[SYM_LIST_SYMBOLS].head); s; s = s->link)
            out.push_back(std::string(s->name, s->nameLength) + (s->kind == SYM_KIND_LABEL ? "@label" : ""));
        return out;
    }
    const SymbolRecord *Local(const SymbolRecord *function, const char *name) const {
        for (auto *s = static_cast<SymbolRecord *>(context_->lists[SYM_LIST_LOCALS].head); s; s = s->link)
            if (s->nameLength == std::strlen(name) && std::memcmp(s->name, name, s->nameLength) == 0 &&
                (s->scope == function || (s->scope && s->scope->scope == function)))
                return s;
        return nullptr;
    }
    SymModuleRecord *Module(const char *path, std::uint32_t start = 0xFFFFFFFFu, std::uint32_t end = 0) {
        SymModuleRecord t{};
        t.head.start = start;
        t.head.end = end;
        t.head.kind = SYM_KIND_UNIT_MODULE;
        t.head.attributes = 65;
        return SYM_NewModule(&t, path, std::strlen(path));
    }

    SymLoadContext *context_ = nullptr;
};

using DwarfFixupCorpusTest = QvxTest;

std::string Name(const SymbolRecord *s) {
    return std::string(s->name, s->nameLength);
}

// A DWARF function name against the labels at its address: what it is called afterwards and which
// labels stay in the list.
TEST_F(DwarfFixupTest, FunctionsTakeTheNamesOfTheirLabels) {
    struct At {
        const char *name;
        std::uint32_t size;
    };
    struct Case {
        const char *what;
        const char *dwarf;
        std::vector<At> labels;
        std::int32_t style;
        bool noMerge;
        bool ghs;
        const char *expected;
        std::vector<std::string> list; // the symbol list afterwards
    };
    const std::vector<Case> cases = {
        {"clone suffixes in the fixed order",
         "f",
         {{"f.isra.0.constprop.0", 0x10}},
         1,
         false,
         false,
         "f",
         {"f", "f.isra.0.constprop.0@label"}},
        {".isra ends the cut",
         "f",
         {{"f.part.0.isra.0", 0x10}},
         1,
         false,
         false,
         "f.part.0",
         {"f.part.0", "f.part.0.isra.0@label"}},
        {".isra is tested after .constprop",
         "f",
         {{"f.constprop.0.isra.0", 0x10}},
         1,
         false,
         false,
         "f.constprop.0",
         {"f.constprop.0", "f.constprop.0.isra.0@label"}},
        {"a nameless function takes the label",
         "",
         {{"helper", 0x10}},
         1,
         false,
         false,
         "helper",
         {"helper"}},
        {"IA-64 inner candidate",
         "f",
         {{"_Z1fv", 0x10}},
         0x800,
         false,
         false,
         "_Z1fv",
         {"_Z1fv", "_Z1fv@label"}},
        {"leading underscore dropped",
         "count",
         {{"_count", 0x10}},
         1,
         false,
         false,
         "count",
         {"count", "_count@label"}},
        {"GNU-2 double underscore",
         "init",
         {{"__libc_init", 0x8}},
         0x10,
         false,
         false,
         "__libc_init",
         {"__libc_init", "__libc_init@label"}},
        {"GNU-2 triple underscore",
         "init",
         {{"___real_init", 0x8}},
         0x10,
         false,
         false,
         "__real_init",
         {"__real_init", "___real_init@label"}},
        {"a double underscore without GNU-2",
         "init",
         {{"__libc_init", 0x8}},
         0x40,
         false,
         false,
         "init",
         {"init", "__libc_init@label"}},
        {"another name of the same extent",
         "f",
         {{"alias_x", 0x10}},
         1,
         false,
         false,
         "alias_x",
         {"alias_x", "alias_x@label"}},
        {"another name of another extent",
         "f",
         {{"alias_x", 0x8}},
         1,
         false,
         false,
         "f",
         {"f", "alias_x@label"}},
        {"GHS keeps its name before a dot", "f", {{"f.x", 0x10}}, 1, false, true, "f", {"f", "f.x@label"}},
        {"without GHS the dotted label counts",
         "f",
         {{"f.x", 0x10}},
         1,
         false,
         false,
         "f.x",
         {"f.x", "f.x@label"}},
        {"NOMERGE keeps both",
         "f",
         {{"f.constprop.0", 0x10}},
         1,
         true,
         false,
         "f",
         {"f", "f.constprop.0@label"}},
        {"dollar labels are passed over",
         "f",
         {{"$d", 0x10}, {"f.lto_priv.0", 0x10}},
         1,
         false,
         false,
         "f",
         {"f", "$d@label", "f.lto_priv.0@label"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        context_->demangleStyle = c.style;
        ELF_Options().noMerge = c.noMerge;
        ELF_Options().ghsNames = c.ghs;
        for (const At &l : c.labels)
            Label(l.name, 0x1000, l.size);
        SymbolRecord *f = Function(c.dwarf, 0x1000, 0x100F, Type(SYM_TYPE_VOID, 0));
        ELF_ReconcileSymbols();
        EXPECT_EQ(Name(f), c.expected);
        EXPECT_EQ(SymbolNames(), c.list);
    }
}

TEST_F(DwarfFixupTest, NamelessDuplicatesGoAndEmptyFunctionsTakeTheLabelsEnd) {
    SymbolRecord *named = Function("main", 0x2000, 0x1FFF, nullptr); // no extent
    Label("main", 0x2000, 0x40);
    Function("", 0x3000, 0x300F, nullptr);
    Function("", 0x3000, 0x300F, nullptr);
    Label("worker", 0x3000, 0x10);
    ELF_ReconcileSymbols();
    EXPECT_EQ(named->end, 0x203Fu);
    EXPECT_EQ(SymbolNames(), (std::vector<std::string>{"main", "main@label", "worker"}));
    const SymRecordList &list = context_->lists[SYM_LIST_SYMBOLS];
    EXPECT_EQ(list.count, 3u);
    ASSERT_NE(list.tail, nullptr);
    EXPECT_EQ(Name(static_cast<SymbolRecord *>(list.tail)), "worker");
    EXPECT_TRUE(static_cast<SymbolRecord *>(list.tail)->kind & SYM_KIND_FUNCTION);
}

// The pieces of a function follow its new name.
TEST_F(DwarfFixupTest, PiecesFollowTheNewName) {
    SymbolRecord *f = Function("f", 0x1000, 0x100F, nullptr);
    SymbolRecord piece{};
    piece.start = 0x5000;
    piece.end = 0x500F;
    piece.kind = SYM_KIND_SCOPE;
    piece.scope = f;
    SymbolRecord *p = SYM_NewLocalBlock(&piece, nullptr);
    p->name = f->name;
    p->nameLength = f->nameLength;
    Label("f.part.0.isra.0", 0x1000, 0x10);
    ELF_ReconcileSymbols();
    EXPECT_EQ(Name(p), "f.part.0");
}

TEST_F(DwarfFixupTest, ScalarResultsGetAReturnVariable) {
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4);
    struct Case {
        const char *what;
        SymTypeRecord *result;
        bool expected;
    };
    const Case cases[] = {
        {"int", intType, true},
        {"const typedef of int", Type(SYM_TYPE_CONST, 4, Type(SYM_TYPE_TYPEDEF, 4, intType)), true},
        {"pointer", Type(SYM_TYPE_POINTER, 4), true},
        {"struct", Type(SYM_TYPE_STRUCT, 8), false},
        {"typedef of a union", Type(SYM_TYPE_TYPEDEF, 8, Type(SYM_TYPE_UNION, 8)), false},
        {"void", Type(SYM_TYPE_VOID, 0), false},
        {"no type", nullptr, false},
    };
    std::vector<SymbolRecord *> functions;
    std::uint32_t at = 0x1000;
    for (const Case &c : cases) {
        functions.push_back(Function(c.what, at, at + 0x1F, c.result));
        at += 0x100;
    }
    ELF_ReconcileSymbols();
    at = 0x1000;
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        SymbolRecord *f = functions[i];
        const SymbolRecord *r = Local(f, "return");
        ASSERT_EQ(r != nullptr, c.expected);
        if (r) {
            EXPECT_EQ(r->kind, SYM_KIND_DATA);
            EXPECT_EQ(r->attributes, 0x14);
            EXPECT_EQ(r->start, 2u);
            EXPECT_EQ(r->end, 2u);
            EXPECT_EQ(r->type, c.result);
            EXPECT_EQ(r->validityStart, at + 0x1F - 3);
            EXPECT_EQ(r->validityEnd, at + 0x1F);
            // Behind the parameters, so that a listing shows the arguments first.
            const SymbolRecord *arg = Local(f, "arg");
            ASSERT_NE(arg, nullptr);
            EXPECT_EQ(arg->link, r);
        }
        at += 0x100;
    }
}

TEST_F(DwarfFixupTest, VariablesTakeLabelNamesSizesAndEnds) {
    SymTypeRecord *intType = Type(SYM_TYPE_SIGNED, 4);
    SymTypeRecord *open = Type(SYM_TYPE_ARRAY, 0);
    SymbolRecord *table = Variable("table", 0x4000, open);
    Label("table", 0x4000, 40);
    SymbolRecord *counter = Variable("counter", 0x4100, Type(SYM_TYPE_VOLATILE, 4, intType));
    Label("counter$12", 0x4100, 4, 66);
    SymbolRecord *dotted = Variable("buf", 0x4200, intType);
    Label("buf.1", 0x4200, 4);
    ELF_ReconcileSymbols();
    EXPECT_EQ(table->type->size, 40);
    EXPECT_EQ(open->size, 0) << "the shared array type itself stays open";
    EXPECT_EQ(table->end, 0x4000u + 39);
    EXPECT_EQ(Name(counter), "counter");
    EXPECT_EQ(counter->end, 0x4103u);
    EXPECT_EQ(Name(dotted), "buf");
}

TEST_F(DwarfFixupTest, Ia64VariablesTakeTheMangledName) {
    context_->demangleStyle = 0x800;
    SymbolRecord *member = Variable("count", 0x4000, Type(SYM_TYPE_SIGNED, 4));
    Label("_ZN2ns5countE", 0x4000, 4);
    SymbolRecord *other = Variable("total", 0x4010, Type(SYM_TYPE_SIGNED, 4));
    Label("_ZN2ns5countE", 0x4010, 4);
    ELF_ReconcileSymbols();
    EXPECT_EQ(Name(member), "_ZN2ns5countE");
    EXPECT_EQ(Name(other), "total");
}

TEST_F(DwarfFixupTest, ModulesGetShortUniqueNames) {
    struct Case {
        const char *what;
        std::vector<const char *> paths;
        bool modulePath;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"one main.c", {"/src/app/main.c", "/src/app/util.c"}, false, {"main", "util"}},
        {"two main.c",
         {"/src/a/main.c", "/src/b/main.c", "/src/util.c"},
         false,
         {"a/main", "b/main", "util"}},
        {"a header next to its source", {"/src/x.c", "/src/x.h"}, false, {"x", "x.h"}},
        {"the common leading part", {"/p/a/b/main.c", "/p/c/b/main.c"}, false, {"a/b/main", "c/b/main"}},
        {"nothing in common", {"a/b/main.c", "c/b/main.c"}, false, {"a/b/main.c", "c/b/main.c"}},
        {"MODULEPATH", {"/src/a/main.c", "/src/util.c"}, true, {"/src/a/main.c", "/src/util.c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        ELF_Options().modulePath = c.modulePath;
        std::vector<SymModuleRecord *> modules;
        for (const char *path : c.paths)
            modules.push_back(Module(path));
        ELF_FixModules();
        std::vector<std::string> names;
        for (const SymModuleRecord *m : modules) {
            names.push_back(Name(&m->head));
            EXPECT_EQ(std::strlen(m->head.name), m->head.nameLength) << "the text ends with the name";
        }
        EXPECT_EQ(names, c.expected);
    }
}

TEST_F(DwarfFixupTest, OverlappingModuleRangesAreCutIntoPieces) {
    SymModuleRecord *outer = Module("/src/outer.c", 0x1000, 0x1FFF);
    SymModuleRecord *inner = Module("/src/inner.c", 0x1500, 0x15FF);
    SymModuleRecord *apart = Module("/src/apart.c", 0x3000, 0x30FF);
    ELF_SplitModuleRanges();
    std::vector<std::string> ranges;
    std::vector<const SymModuleRecord *> pieces;
    for (auto *m = static_cast<SymModuleRecord *>(context_->lists[SYM_LIST_MODULES].head); m;
         m = reinterpret_cast<SymModuleRecord *>(m->head.link)) {
        char text[64];
        std::snprintf(text, sizeof text, "%s %X-%X", m->head.name, m->head.start, m->head.end);
        ranges.push_back(text);
        if (ELF_PrimaryModule(m))
            pieces.push_back(m);
    }
    EXPECT_EQ(ranges, (std::vector<std::string>{"/src/outer.c 1000-14FF", "/src/inner.c 1500-15FF",
                                                "/src/apart.c 3000-30FF", "/src/outer.c 1500-15FF",
                                                "/src/outer.c 1600-1FFF"}));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(ELF_PrimaryModule(pieces[0]), outer);
    EXPECT_EQ(ELF_PrimaryModule(pieces[1]), outer);
    EXPECT_EQ(ELF_PrimaryModule(inner), nullptr);
    EXPECT_EQ(ELF_PrimaryModule(apart), nullptr);
    // The pieces carry their module's short name.
    ELF_FixModules();
    EXPECT_EQ(Name(&outer->head), "outer");
    EXPECT_EQ(Name(&pieces[1]->head), "outer");
    EXPECT_EQ(Name(&inner->head), "inner");
}

TEST_F(DwarfFixupTest, LabelTablesHoldTheLabelsOfTheirKind) {
    SymbolRecord *mangled = Label("_ZN1A5countE", 0x100, 4);
    Label("_ZN1A5countE", 0x200, 4); // the second one is not entered
    SymbolRecord *cfront = Label("count__1A", 0x300, 4);
    SymbolRecord *underscored = Label("_count__1A", 0x400, 4);
    SymbolRecord *sf = Label("__sf_table", 0x500, 4);
    SymbolRecord *digit = Label("_1x", 0x600, 4);
    struct Case {
        int kind;
        const char *key;
        const SymbolRecord *expected;
    };
    const Case cases[] = {
        {4, "_ZN1A5countE", mangled}, {4, "count__1A", nullptr},     {3, "count__1A", cfront},
        {3, "_ZN1A5countE", nullptr}, {2, "__sf_table", sf},         {0, "_1x", digit},
        {0, "count__1A", nullptr},    {1, "count__1A", underscored},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.key);
        DWARF_BuildLabelTable(c.kind);
        EXPECT_EQ(DWARF_FindLabel(c.key, std::strlen(c.key)), c.expected);
    }
    // The kind-1 table renamed its labels.
    EXPECT_EQ(Name(underscored), "count__1A");
    std::uint32_t address = 0;
    EXPECT_TRUE(DWARF_FindMemberLabel("_ZN1A5countE", 12, &address));
    EXPECT_EQ(address, 0x100u);
    EXPECT_FALSE(DWARF_FindMemberLabel("_ZN1A4noneE", 11, &address));
}

TEST_F(DwarfFixupTest, RangeProbeTellsOffsetsFromAddresses) {
    struct Case {
        const char *what;
        std::vector<std::uint32_t> words;
        bool bigEndian;
        bool zeroSym;
        bool probed;
        bool offsets;
    };
    const std::vector<Case> cases = {
        {"two lists starting at 0", {0, 0x10, 0, 0, 0, 0x20, 0x30, 0x40, 0, 0}, false, false, true, true},
        {"the same, big-endian", {0, 0x10, 0, 0, 0, 0x20, 0, 0}, true, false, true, true},
        {"one zero entry", {0, 0x10, 0x20, 0x30, 0, 0}, false, false, true, true},
        {"one zero entry among markers",
         {0, 0x10, 1, 1, 1, 1, 0xFFFFFFFF, 0, 1, 1, 0, 0},
         false,
         false,
         true,
         false},
        {"addresses", {0x1000, 0x1010, 0x2000, 0x2040, 0, 0}, false, false, true, false},
        {"ZEROSYM", {0, 0x10, 0, 0, 0, 0x20, 0, 0}, false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t w : c.words)
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<std::uint8_t>(w >> (c.bigEndian ? 24 - 8 * i : 8 * i)));
        ElfSectionSlot *slot = ELF_Slot(ELF_SLOT_DEBUG_RANGES);
        slot->data = bytes.data();
        slot->size = static_cast<std::uint32_t>(bytes.size());
        ELF_State().swap = c.bigEndian;
        ELF_Options().zeroSym = c.zeroSym;
        DWARF_ProbeRangeLists();
        EXPECT_EQ(DWARF_RangeListsProbed(), c.probed);
        EXPECT_EQ(DWARF_RangesAreOffsets(), c.offsets);
        EXPECT_EQ(DWARF_DropZeroRanges(), c.probed && !c.offsets);
        slot->data = nullptr;
        slot->size = 0;
        ELF_State().swap = false;
    }
}

// After a whole load every function and object nm lists is there once under its nm name: the
// DWARF record and the label agree, and no nameless or duplicate record stays behind.
TEST_F(DwarfFixupCorpusTest, EverySymbolNmListsExistsOnceUnderItsName) {
    TST_CORPUS_OR_SKIP();
    for (const TstCorpusProgram &program : TST_Corpus()) {
        SCOPED_TRACE(program.name);
        QVX_TestResetAll();
        ELF_LoadResetOptions();
        ElfLoadEnvironment &env = ELF_Environment();
        env = ElfLoadEnvironment{};
        SymLoadContext *context = SYM_NewLoadContext(false);
        SYM_SetProgramName(context, "prog", 4);
        env.contextName = "prog";
        ASSERT_EQ(ELF_RunLoad(program.path.c_str()), 0) << ELF_LastLoadError();
        // name -> the starts of the DWARF records (functions and variables) and of the labels
        std::map<std::string, std::multiset<std::uint32_t>> dwarf, labels;
        for (auto *s = static_cast<SymbolRecord *>(context->lists[SYM_LIST_SYMBOLS].head); s; s = s->link) {
            ASSERT_GT(s->nameLength, 0) << "a nameless record at 0x" << std::hex << s->start;
            const std::string name = Name(s);
            if (s->kind == SYM_KIND_LABEL)
                labels[name].insert(s->start);
            else if ((s->kind & SYM_KIND_FUNCTION) ||
                     (s->kind == SYM_KIND_DATA && !(s->scope && (s->scope->kind & SYM_KIND_FUNCTION))))
                dwarf[name].insert(s->start); // function-local statics keep their source names
        }
        std::istringstream nm(TST_RunTool("nm -n -S --defined-only " + program.path.string()));
        std::map<std::string, std::multiset<std::uint32_t>> listed;
        for (std::string line; std::getline(nm, line);) {
            std::istringstream fields(line);
            std::string value, size, type, name;
            if (!(fields >> value >> size >> type >> name) ||
                std::string("TtDdBbRrWwVv").find(type[0]) == std::string::npos)
                continue;
            listed[name].insert(static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)));
        }
        int functions = 0;
        for (const auto &[name, starts] : listed) {
            SCOPED_TRACE(name);
            // Only what the debug information describes has a DWARF record; where it has one, it
            // is the only one at that address and carries the label's name. A label goes only when
            // a nameless DWARF function took its name.
            for (std::uint32_t start : starts) {
                const std::size_t n = dwarf.count(name) ? dwarf[name].count(start) : 0;
                const std::size_t l = labels.count(name) ? labels[name].count(start) : 0;
                EXPECT_LE(n, 1u) << "0x" << std::hex << start;
                EXPECT_TRUE(l == starts.count(start) || (n == 1 && l + 1 == starts.count(start)))
                    << "0x" << std::hex << start;
                functions += static_cast<int>(n);
            }
        }
        // Every DWARF record is named after a label at its address.
        for (const auto &[name, starts] : dwarf) {
            SCOPED_TRACE(name);
            for (std::uint32_t start : starts)
                EXPECT_TRUE(listed.count(name) && listed[name].count(start)) << "0x" << std::hex << start;
        }
        EXPECT_GE(functions, 5);
        SYM_DestroyLoadContext(context);
    }
}

} // namespace
