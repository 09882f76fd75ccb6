#include <string>
#include <vector>

#include "emu/frameconfig.h"
#include "host/memory.h"
#include "host/threads.h"
#include "sym/db/addrtables.h"
#include "sym/db/basetypes.h"
#include "sym/db/delete.h"
#include "sym/db/extrarec.h"
#include "sym/db/gentables.h"
#include "sym/db/sortorder.h"
#include "sym/db/tests/symdbtest.h"
#include "sym/load/loaderror.h"

namespace {

int RunOnMainThread(HostThread **, void *(*)(void *), void *, const char *) {
    return -1;
}

std::string Text(const char *name, std::size_t length) {
    return name ? std::string(name, length) : std::string("-");
}

// The first line where two answer sets differ; empty when they agree.
std::string Difference(const std::string &got, const std::string &want) {
    std::size_t line = 1, at = 0;
    while (at < got.size() && at < want.size()) {
        const std::size_t a = got.find('\n', at), b = want.find('\n', at);
        const std::string x = got.substr(at, a - at), y = want.substr(at, b - at);
        if (x != y)
            return "line " + std::to_string(line) + ": " + x.substr(0, 300) +
                   "\n  wanted: " + y.substr(0, 300);
        if (a == std::string::npos || b == std::string::npos)
            break;
        at = a + 1;
        ++line;
    }
    return got.size() == want.size() ? "" : "lengths differ";
}

class SymDeleteTest : public SymDbTest {
protected:
    void SetUp() override {
        SymDbTest::SetUp();
        // The context the fixture made stays empty; the tests load their own programs.
        SYM_DestroyLoadContext(context_);
        context_ = nullptr;
        SYM_SetLoadMapRecording(true);
    }

    // A program of every kind of record, its addresses from base on; programs loaded at
    // neighbouring bases overlap, so that one program's entries hide or split another's.
    static SymLoadContext *Load(const std::string &name, std::uint32_t base) {
        SymLoadContext *c = SYM_NewLoadContext(false);
        SYM_SetProgramName(c, name.c_str(), name.size());
        SymTypeDomain domain{};
        domain.languageKind = 2;
        std::snprintf(domain.name, sizeof domain.name, "C-%s", name.c_str());
        SYM_RegisterTypeDomain(&domain);
        const std::string path = "/src/" + name + ".c";
        SymSourceFile *file = SYM_FindOrAddSourceFile(path.c_str(), path.size());
        SymModuleRecord mt{};
        mt.head.start = base;
        mt.head.end = base + 0xFFF;
        mt.head.kind = SYM_KIND_MODULE;
        mt.head.scope = &c->head;
        const std::string moduleName = name + "_mod";
        SymModuleRecord *module = SYM_NewModule(&mt, moduleName.c_str(), moduleName.size());
        SymTypeRecord *type =
            Type(SYM_TYPE_STRUCT, 8, (name + "_t").c_str(), nullptr, 0, SYM_TYPE_FLAG_SORTED);
        for (int i = 0; i < 12; ++i) {
            const std::uint32_t start = base + static_cast<std::uint32_t>(i) * 0x100;
            SymbolRecord f{};
            f.start = start;
            f.end = start + 0x7F;
            f.kind = SYM_KIND_FUNCTION;
            f.scope = &module->head;
            f.sourceFile = file;
            f.firstLine = static_cast<std::uint32_t>(10 * i + 1);
            const std::string fn = name + "_f" + std::to_string(i);
            SymbolRecord *function = &SYM_NewFunctionNamed(&f, fn.c_str(), fn.size())->head;
            SymbolRecord local{};
            local.kind = 0x80;
            local.scope = function;
            SYM_NewLocalNamed(&local, "tmp", 3);
            SymbolRecord d{};
            d.start = start + 0x80;
            d.end = start + 0x87;
            d.kind = SYM_KIND_DATA;
            d.scope = &module->head;
            d.type = type;
            const std::string dn = name + "_d" + std::to_string(i);
            SYM_NewSymbolNamed(&d, dn.c_str(), dn.size());
            SymbolRecord decl{};
            decl.kind = SYM_KIND_DATA;
            decl.scope = &module->head;
            decl.sourceFile = file;
            decl.firstLine = static_cast<std::uint32_t>(200 + i);
            const std::string en = name + "_extern" + std::to_string(i);
            SYM_NewDeclarationNamed(&decl, en.c_str(), en.size());
            for (int l = 0; l < 4; ++l) {
                SymLineRecord line{};
                line.start = start + static_cast<std::uint32_t>(l) * 0x20;
                line.end = line.start + 0x1F;
                line.line = 10 * i + l + 1;
                line.sourceFile = file;
                line.module = module;
                SYM_AddLineRecord(&line);
            }
            SymAttributeRecord a{};
            a.start = start + 4;
            a.attribute = static_cast<std::uint32_t>(i + 1);
            SYM_AddAttribute(&a);
            const std::uint8_t program[] = {static_cast<std::uint8_t>(1 + i % 3), 7, 0};
            SYM_AddFrameRule(start + 8, 0, 0, program, 3);
            SymStackRecord s{};
            s.start = start + 12;
            s.offset = i;
            SYM_AddStackRecord(&s);
            SymLoaderRecord p{};
            p.start = start + 16;
            SYM_AddPatch(&p);
            SYM_AddRelocInfo(&p);
            SYM_AddLoadRange(ParAddress{start, 0, 0}, 0x80);
            SymReferenceRecord r{};
            r.start = start + 20;
            r.referenced = type; // a record whose first word is its name
            SYM_AddReference(&r);
        }
        const std::string macro = name + "_MACRO";
        SYM_AddMacro(macro.c_str(), macro.size(), nullptr, 1);
        SymSectionRecord sec{};
        sec.head.start = base;
        sec.head.end = base + 0xBFF;
        sec.head.scope = &c->head;
        const std::string sn = ".text_" + name;
        SYM_AddSection(&sec, sn.c_str(), sn.size(), 0);
        const SymEnumEntry entries[] = {{1, 0, "RED", 3}, {2, 0, "GREEN", 5}};
        SYM_AddEnumConstants(entries, 2, false, &module->head);
        SYM_FinishLoadContext(c);
        SymGenerateTables();
        return c;
    }

    // Everything a caller can ask the database, as text.
    static std::string Answers() {
        SymbolTablesReset();
        std::string out;
        auto name = [](const SymbolRecord *r) { return r ? Text(r->name, r->nameLength) : std::string("0"); };
        for (std::uint32_t o = 0x0F00; o < 0x3200; o += 4) {
            const ParAddress a{o, 0, 0};
            std::uint32_t low = 0, high = 0;
            SymLineRecord **cell = SYM_FindLineCellAt(&a, &low, &high);
            const SymAttributeRecord *attribute = SYM_FindAttributeAt(&a);
            SymFrameRule **rule = SYM_FindFrameRuleCell(&a);
            const SymModuleRecord *module = SYM_FindRangeEntryAt(&a);
            out += std::to_string(o) + ":" + name(SYM_FindSymbolAt(&a)) + "," +
                   name(SYM_FindPrecedingSymbol(&a)) + "," + name(SYM_FindEnclosingSymbol(&a)) + "," +
                   name(module ? &module->head : nullptr) + ",L" +
                   (cell ? std::to_string((*cell)->line) : "-") + "[" + std::to_string(low) + "-" +
                   std::to_string(high) + "],A" + (attribute ? std::to_string(attribute->attribute) : "-") +
                   ",R" + (rule ? std::to_string((*rule)->start) : "-") + "\n";
        }
        for (const SymTable *t : {&SYM_AllSymbolsTable(), &SYM_FunctionTable(), &SYM_NamedSymbolTable(),
                                  &SYM_LocalSymbolTable(), &SYM_LocalScopeTable(), &SYM_EnumConstantTable(),
                                  &SYM_DeclarationTable(), &SYM_SourcePositionTable(), &SYM_SectionTable(),
                                  &SYM_ModuleTable(), &SYM_TopLevelModuleTable()}) {
            for (int i = 0; i < t->count; ++i)
                out += name(t->cells[i]) + "@" + std::to_string(t->cells[i]->start) + " ";
            out += "|\n";
        }
        // The chains the tables keep through their records.
        for (const SymbolRecord *r = SYM_AllSymbolsTable().count ? SYM_AllSymbolsTable().cells[0] : nullptr;
             r; r = r->link)
            out += name(r) + ">";
        out += "\n";
        SYM_FinishTypeSort();
        const SymTypeTable &types = SYM_TypeTable();
        for (int i = 0; i < types.count; ++i)
            out += Text(types.cells[i]->name, types.cells[i]->nameLength) + " ";
        int files = 0;
        SymSourceFile *const *f = SYM_SourceFileTable(&files);
        for (int i = 0; i < files; ++i) {
            out += std::string(f[i]->path) + "#" + std::to_string(f[i]->tableIndex) + ":";
            for (auto *l = static_cast<SymLineRecord *>(f[i]->lineChainHead); l; l = l->fileLink)
                out += std::to_string(l->line) + ",";
        }
        out += "\n";
        for (const SymRecordTable *t :
             {&SYM_StackTable(), &SYM_PatchTable(), &SYM_RelocInfoTable(), &SYM_LoadMapTable(),
              &SYM_ReferenceTable(), &SYM_ReferenceByName(), &SYM_ImportTable(), &SYM_LineTable()}) {
            for (int i = 0; i < t->count; ++i)
                out += std::to_string(*static_cast<const std::uint32_t *>(t->cells[i])) + " ";
            out += "|";
        }
        const SymRecordTable &macros = SYM_MacroTable();
        for (int i = 0; i < macros.count; ++i)
            out += static_cast<const SymMacroRecord *>(macros.cells[i])->name + std::string(" ");
        int count = 0;
        SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
        out += "\nprograms:";
        for (int i = 0; i < count; ++i)
            out += std::string(contexts[i]->programName) + "/" + contexts[count + 1 + i]->programName + " ";
        return out;
    }
};

TEST_F(SymDeleteTest, DeletingOneOfTwoProgramsLeavesTheOthersAnswersUnchanged) {
    for (const bool spaces : {false, true}) {
        for (const bool deleteFirst : {false, true}) {
            SCOPED_TRACE(std::string(spaces ? "spaces " : "") + (deleteFirst ? "first" : "second"));
            QVX_TestResetAll();
            SYM_SetLoadMapRecording(true);
            SYM_SetAddressSpaceMode(spaces);
            Load("keep", 0x1000);
            const std::string alone = Answers();
            QVX_TestResetAll();
            SYM_SetLoadMapRecording(true);
            SYM_SetAddressSpaceMode(spaces);
            SymLoadContext *gone = nullptr;
            if (deleteFirst) {
                gone = Load("gone", 0x1840);
                Load("keep", 0x1000);
            } else {
                Load("keep", 0x1000);
                gone = Load("gone", 0x1840);
            }
            ASSERT_NE(Difference(Answers(), alone), "");
            SYM_DeleteLoadContext(gone);
            // Every answer read the records again: a cell left behind would read freed memory.
            EXPECT_EQ(Difference(Answers(), alone), "");
            EXPECT_EQ(SYM_TypeDomainCount(), 3); // DEFAULT and the two programs' slots
        }
    }
}

TEST_F(SymDeleteTest, DeleteByNameFindsTheProgramAndIgnoresUnknownNames) {
    Load("alpha", 0x1000);
    Load("beta", 0x2000);
    SYM_DeleteLoadContextByName("", true);
    SYM_DeleteLoadContextByName("gamma", true);
    SYM_DeleteLoadContextByName("ALPHA", true);
    int count = 0;
    SYM_Contexts(&count, nullptr);
    EXPECT_EQ(count, 2);
    SYM_DeleteLoadContextByName("ALPHA", false);
    SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(contexts[0]->programName, "beta");
    const ParAddress a{0x1000, 0, 0};
    EXPECT_EQ(SYM_FindSymbolAt(&a), nullptr);
}

// A load that runs out of memory half-way through the table generation has entered its records in
// some tables already; its abort must take every one of them out again.
TEST_F(SymDeleteTest, AnAbortedGenerationLeavesNoEntryOfTheAbortedProgram) {
    static int left;
    Load("keep", 0x1000);
    const std::string alone = Answers();
    int failures = 0;
    for (int failAt = 0; failAt < 60; ++failAt) {
        SCOPED_TRACE(failAt);
        left = failAt;
        SYM_GenerationSeam().createThread = RunOnMainThread;
        const int loaded = LOAD_RunWithRecovery([] {
            SymLoadContext *c = SYM_NewLoadContext(false);
            SYM_SetProgramName(c, "gone", 4);
            // Load() generates: set the failure up in its generation only.
            SymbolRecord f{};
            f.start = 0x1840;
            f.end = 0x18FF;
            f.kind = SYM_KIND_FUNCTION;
            SYM_NewFunctionNamed(&f, "gone_f", 6);
            SymSourceFile *file = SYM_FindOrAddSourceFile("/src/gone.c", 11);
            SymLineRecord line{};
            line.start = 0x1840;
            line.end = 0x185F;
            line.line = 5;
            line.sourceFile = file;
            SYM_AddLineRecord(&line);
            SymAttributeRecord a{};
            a.start = 0x1844;
            SYM_AddAttribute(&a);
            SymModuleRecord mt{};
            mt.head.start = 0x1840;
            mt.head.end = 0x18FF;
            mt.head.kind = SYM_KIND_MODULE;
            SYM_NewModule(&mt, "gone_mod", 8);
            Type(SYM_TYPE_STRUCT, 4, "gone_t", nullptr, 0, SYM_TYPE_FLAG_SORTED);
            SYM_FinishLoadContext(c);
            HOST_SetAllocFailHook([](std::size_t) { return left-- <= 0; });
            SymGenerateTables();
        });
        HOST_SetAllocFailHook(nullptr);
        if (loaded == -1) {
            ++failures;
            SYM_AbortLoad();
        } else {
            SYM_DeleteLoadContextByName("gone", true);
        }
        EXPECT_EQ(Difference(Answers(), alone), "");
    }
    EXPECT_GT(failures, 5);
}

TEST_F(SymDeleteTest, RemovalByNameIsExactThroughTheSetAndThroughTheList) {
    // 11 names go through the set, 10 through the list: the same entries go.
    for (const int named : {10, 11, 40}) {
        SCOPED_TRACE(named);
        QVX_TestResetAll();
        SymLoadContext *c = Load("p", 0x1000);
        std::vector<std::string> texts;
        for (int i = 0; i < named; ++i)
            texts.push_back(i < 12 ? "p_f" + std::to_string(i) : "absent" + std::to_string(i));
        std::vector<SymName> names;
        for (const std::string &t : texts)
            names.push_back(SymName{t.c_str(), t.size()});
        SYM_RemoveContextSymbols(c, names.data(), static_cast<int>(names.size()));
        const SymTable &all = SYM_AllSymbolsTable();
        int functions = 0;
        for (int i = 0; i < all.count; ++i)
            functions += (all.cells[i]->kind & SYM_KIND_FUNCTION) != 0;
        EXPECT_EQ(functions, 12 - std::min(named, 12));
        EXPECT_EQ(SYM_FunctionTable().count, functions);
        const ParAddress first{0x1000, 0, 0};
        EXPECT_EQ(SYM_FindSymbolAt(&first), nullptr);
    }
}

TEST_F(SymDeleteTest, TheNameSetNeverDropsANameWhenThereAreMoreNamesThanSlots) {
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i)
        texts.push_back("name" + std::to_string(i));
    std::vector<SymName> names;
    for (const std::string &t : texts)
        names.push_back(SymName{t.c_str(), t.size()});
    // Too few slots: the set says so instead of answering "absent" for the names it lost.
    const SymNameSet small(names.data(), 40, 31);
    EXPECT_FALSE(small.usable());
    EXPECT_FALSE(small.contains("name39", 6));
    // Repeated names take one slot each.
    std::vector<SymName> repeated;
    for (int i = 0; i < 100; ++i)
        repeated.push_back(names[static_cast<std::size_t>(i % 7)]);
    const SymNameSet fits(repeated.data(), 100, 7);
    ASSERT_TRUE(fits.usable());
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(fits.contains(texts[static_cast<std::size_t>(i)].c_str(),
                                  texts[static_cast<std::size_t>(i)].size()));
    EXPECT_FALSE(fits.contains("name7", 5));
    EXPECT_FALSE(fits.contains("name", 4));
    // Sized from the count, the set always has more slots than names.
    const struct {
        std::size_t count, slots;
    } sizes[] = {{0, 32779}, {8194, 32779}, {8195, 100003}, {250000, 1000003}, {250001, 2750159}};
    for (const auto &s : sizes)
        EXPECT_EQ(SYM_NameSetSlots(s.count), s.slots) << s.count;
    for (const std::size_t n : {2750158u, 2750159u, 2750160u, 9000000u})
        EXPECT_GT(SYM_NameSetSlots(n), n);
}

std::vector<std::string> g_calls;

TEST_F(SymDeleteTest, ResetKeepsTheDefaultBaseTypesAndOnlyTheUsersSourceDirectories) {
    SYM_ResetSeam().resetSourceDirectories = [](bool all) { g_calls.push_back(all ? "all" : "loads"); };
    g_calls.clear();
    SymLoadContext *only = Load("p", 0x1000);
    SymMarkerRecord marker{};
    marker.start = 0x500;
    SYM_AddMarker(&marker, true);
    SymAutoloadRecord range{};
    range.start = 0x8000;
    range.end = 0x8FFF;
    range.command = const_cast<char *>("Data.LOAD.Elf x.elf");
    SYM_AddAutoloadRange(range);
    ASSERT_NE(SYM_CurrentTypeDomainIndex(), 0);

    SYM_DeleteLoadContext(only); // deleting the only program
    EXPECT_EQ(SYM_CurrentTypeDomainIndex(), 0);
    EXPECT_STREQ(SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT]->name, "int");

    Load("p", 0x1000);
    SYM_DeleteAll(); // a load that replaces every program
    int count = 0;
    SYM_Contexts(&count, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SYM_TypeDomainCount(), 1);
    EXPECT_STREQ(SYM_CurrentTypeDomain()->name, "DEFAULT");
    const SymTypeRecord *intType = SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT];
    ASSERT_NE(intType, nullptr);
    EXPECT_STREQ(intType->name, "int");
    EXPECT_EQ(intType->size, 4);
    EXPECT_EQ(SYM_AllSymbolsTable().count, 0);
    EXPECT_EQ(SYM_LineTable().count, 0);
    EXPECT_EQ(SYM_MarkerTable(SYM_MARKERS).count, 0);
    EXPECT_EQ(SYM_AutoloadTable().count, 0);
    EXPECT_EQ(SYM_LineSerial(), 0u);
    EXPECT_EQ(SYM_LoadSettings().framePointer, 27);
    EXPECT_EQ(g_calls, std::vector<std::string>{"loads"});

    FRAME_AnalysisConfig().maxInstructions = 7;
    FRAME_AnalysisConfig().epilog = FRAME_EPILOG_UNRESTRICTED;
    SYM_NameChars().trailing = '_';
    SYM_ResetSymbolSettings();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"loads", "loads", "all"}));
    EXPECT_EQ(FRAME_AnalysisConfig().maxInstructions, 500);
    EXPECT_EQ(FRAME_AnalysisConfig().epilog, FRAME_EPILOG_ON);
    EXPECT_EQ(SYM_NameChars().trailing, -1);
    // A program loads as before.
    Load("again", 0x1000);
    const ParAddress a{0x1000, 0, 0};
    ASSERT_NE(SYM_FindSymbolAt(&a), nullptr);
    EXPECT_STREQ(SYM_FindSymbolAt(&a)->name, "again_f0");
}

} // namespace
