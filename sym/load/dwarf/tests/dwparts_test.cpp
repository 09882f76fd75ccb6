// The abbreviation compiler, the DIE pass services and the producer detection, each on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sym/db/extrarec.h"
#include "sym/db/store.h"
#include "sym/db/typerec.h"
#include "sym/load/dwarf/dwattr.h"
#include "sym/load/dwarf/dwproducer.h"
#include "sym/load/dwarf/dwservices.h"
#include "sym/load/dwarf/dwunits.h"
#include "sym/load/elf/elfload.h"
#include "sym/load/elf/elfraise.h"
#include "testing/fixture.h"

namespace {
std::vector<std::uint8_t> Leb(std::initializer_list<std::uint64_t> values) {
    std::vector<std::uint8_t> out;
    for (std::uint64_t x : values)
        do {
            std::uint8_t b = x & 0x7F;
            x >>= 7;
            out.push_back(x ? b | 0x80 : b);
        } while (x);
    return out;
}

class DwarfPartsTest : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        context_ = SYM_NewLoadContext(false);
        SYM_SetProgramName(context_, "prog", 4);
        SYM_SetCurrentContext(context_);
        ELF_LoadResetOptions();
        ELF_ClearLoadLog();
        DWARF_StartDebugInfo();
    }
    void TearDown() override {
        ELF_Slot(ELF_SLOT_DEBUG_ABBREV)->data = nullptr;
        ELF_Slot(ELF_SLOT_DEBUG_ABBREV)->size = 0;
        DWARF_EndDebugInfo();
        QvxTest::TearDown();
    }
    void SetAbbrev(const std::vector<std::uint8_t> &bytes) {
        abbrev_ = bytes;
        ElfSectionSlot *slot = ELF_Slot(ELF_SLOT_DEBUG_ABBREV);
        std::strcpy(slot->name, ".debug_abbrev");
        slot->data = abbrev_.data();
        slot->size = static_cast<std::uint32_t>(abbrev_.size());
    }
    static int Warnings() {
        int n = 0;
        for (const std::string &line : ELF_LoadLog())
            n += line.rfind("#load_wwrongitems", 0) == 0;
        return n;
    }
    std::vector<std::uint8_t> abbrev_;
    SymLoadContext *context_ = nullptr;
};

TEST_F(DwarfPartsTest, AbbreviationsCarrySummaryMasksAndActions) {
    // 1: subprogram, children: name strp, linkage name string, high_pc data4 before low_pc addr
    //    twice, frame_base as a list, external flag_present, type ref4, an unknown attribute.
    // 2: member: data_member_location data1, name strx1, bit_size data1.
    // 3: GNU call site (normalised), name string (not kept for calls).
    SetAbbrev(Leb({1, 0x2e, 1, 0x03, 0x0e, 0x6e, 0x08, 0x12, 0x06, 0x11, 0x01, 0x12, 0x01, 0x11, 0x01, 0x40,
                   0x17, 0x3f, 0x19, 0x49, 0x13, 0x3ff0, 0x0b, 0, 0,
                   //
                   2, 0x0d, 0, 0x38, 0x0b, 0x03, 0x25, 0x0d, 0x0b, 0, 0,
                   //
                   3, 0x4109, 0, 0x03, 0x08, 0, 0, 0}));
    std::uint32_t error = 0;
    ASSERT_FALSE(DWARF_ReadAbbrevTable(0, &error));
    const DwarfAbbrevTable *t = DWARF_CurrentAbbrevTable();
    ASSERT_NE(t, nullptr);
    EXPECT_GE(t->count, 4u);
    const DwarfAbbrev *sub = t->byCode[1];
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->tag, 0x2eu);
    EXPECT_EQ(sub->attrMask, 0x1u | 0x2 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x8000 | 0x4);
    EXPECT_EQ(sub->attrMask2, 0x80000000u | 0x20000000);
    EXPECT_EQ(sub->pcPairCount, 2);
    const DwarfAttrSpec *s = sub->specs;
    EXPECT_EQ(s[0].form, DWARF_ACT_NAME_STRP);
    EXPECT_EQ(s[0].value, 1u); // subprogram strings are kept
    EXPECT_EQ(s[1].form, DWARF_ACT_LINKAGE_STRING);
    EXPECT_EQ(s[2].attr, 0x12);
    EXPECT_EQ(s[2].value, 0u);
    EXPECT_EQ(s[3].attr, 0x11);
    EXPECT_EQ(s[3].value, 0u); // paired with the high_pc before it
    EXPECT_EQ(s[4].attr, 0x12);
    EXPECT_EQ(s[4].value, 1u);
    EXPECT_EQ(s[5].value, 1u);
    EXPECT_EQ(s[7].form, DWARF_ACT_EXTERNAL_PRESENT);
    EXPECT_EQ(s[8].form, DWARF_ACT_TYPE_REF4);
    EXPECT_EQ(s[9].attr, DWARF_AT_IGNORED);
    EXPECT_EQ(s[10].attr, 0);
    EXPECT_EQ(s[10].form, 0);
    const DwarfAbbrev *member = t->byCode[2];
    EXPECT_EQ(member->attrMask, 0x8u | 0x1 | 0x20);
    EXPECT_EQ(member->attrMask2, 0x20000000u);
    EXPECT_EQ(member->specs[1].value, 1u);
    const DwarfAbbrev *call = t->byCode[3];
    EXPECT_EQ(call->tag, 0x48u);
    EXPECT_EQ(call->specs[0].value, 0u);
    EXPECT_EQ(Warnings(), 0);
    // The same offset again comes from the cache.
    const std::uint32_t read = DWARF_ReadCounts().tablesRead;
    ASSERT_FALSE(DWARF_ReadAbbrevTable(0, &error));
    EXPECT_EQ(DWARF_CurrentAbbrevTable(), t);
    EXPECT_EQ(DWARF_ReadCounts().tablesRead, read);
}

TEST_F(DwarfPartsTest, BrokenAbbreviationTablesReportTheFailingByte) {
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::uint32_t errorAt;
    };
    std::vector<std::uint8_t> tooMany = Leb({1, 0x34, 0});
    for (int i = 0; i < 257; ++i) {
        const std::vector<std::uint8_t> spec = Leb({0x3b, 0x0b});
        tooMany.insert(tooMany.end(), spec.begin(), spec.end());
    }
    tooMany.push_back(0);
    tooMany.push_back(0);
    const std::vector<std::uint8_t> longCode = {0x81, 0x81, 0x81, 0x81, 0x81, 0x81,
                                                0x81, 0x81, 0x81, 0x81, 0x01};
    const Case cases[] = {
        {"over-long code", longCode, 0},
        {"code above 32 bits", Leb({0x100000000ull, 0x34, 0, 0, 0}), 0},
        {"huge code", Leb({0x7FFFFFFF, 0x34, 0, 0, 0}), 0},
        {"257 attributes", tooMany, 3 + 256 * 2},
        {"base_types", Leb({1, 0x34, 0, 0x03, 0x08, 0x35, 0x0b, 0, 0}), 5},
        {"children on a subrange", Leb({1, 0x21, 1, 0, 0}), 2},
        {"cut in the attribute entries", Leb({1, 0x34, 0, 0x03}), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetAbbrev(c.bytes);
        DWARF_FreeAbbrevTables();
        std::uint32_t error = 0xFFFFFFFF;
        EXPECT_TRUE(DWARF_ReadAbbrevTable(0, &error));
        EXPECT_EQ(error, c.errorAt);
    }
    // 256 attributes are allowed.
    std::vector<std::uint8_t> full = Leb({1, 0x34, 0});
    for (int i = 0; i < 256; ++i) {
        const std::vector<std::uint8_t> spec = Leb({0x3b, 0x0b});
        full.insert(full.end(), spec.begin(), spec.end());
    }
    full.insert(full.end(), {0, 0, 0});
    SetAbbrev(full);
    DWARF_FreeAbbrevTables();
    std::uint32_t error = 0;
    EXPECT_FALSE(DWARF_ReadAbbrevTable(0, &error));
}

TEST_F(DwarfPartsTest, ARepeatedCodeEndsTheTableWithAWarningUnlessItIsOne) {
    for (std::uint64_t code : {1u, 2u}) {
        SCOPED_TRACE(code);
        ELF_ClearLoadLog();
        DWARF_FreeAbbrevTables();
        SetAbbrev(Leb({1, 0x11, 1, 0, 0, 2, 0x34, 0, 0, 0, code, 0x24, 0, 0, 0, 0}));
        std::uint32_t error = 0;
        ASSERT_FALSE(DWARF_ReadAbbrevTable(0, &error));
        EXPECT_EQ(DWARF_CurrentAbbrevTable()->byCode[2]->tag, 0x34u);
        EXPECT_EQ(Warnings(), code == 1 ? 0 : 1);
    }
}

TEST_F(DwarfPartsTest, OffsetMapKeepsEveryOffsetApart) {
    DWARF_InitOffsetMap(100000);
    SymTypeRecord a{}, b{};
    *DWARF_OffsetMapSlot(64) = &a;
    *DWARF_OffsetMapSlot(65) = &b;
    EXPECT_EQ(*DWARF_OffsetMapSlot(64), &a);
    EXPECT_EQ(*DWARF_OffsetMapSlot(65), &b);
    // Against a plain map: dense runs, neighbours in one bucket and scattered offsets.
    std::vector<SymTypeRecord> records(4000);
    std::map<std::uint32_t, SymTypeRecord *> model;
    std::mt19937 random(7);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint32_t offset = i < 1000 ? 1000 + static_cast<std::uint32_t>(i) : random() % 100000;
        if (offset == 64 || offset == 65)
            continue;
        *DWARF_OffsetMapSlot(offset) = &records[i];
        model[offset] = &records[i];
    }
    for (const auto &[offset, record] : model)
        ASSERT_EQ(*DWARF_OffsetMapSlot(offset), record) << offset;
    EXPECT_EQ(*DWARF_OffsetMapSlot(64), &a);
    EXPECT_EQ(Warnings(), 0);
    // Outside the map: a warning and offset 0's place.
    EXPECT_EQ(DWARF_OffsetMapSlot(100000), DWARF_OffsetMapSlot(0));
    EXPECT_EQ(Warnings(), 1);
}

TEST_F(DwarfPartsTest, TypesAtOffsetsArePlaceholdersUntilRead) {
    DWARF_BeginDiePass(1000);
    SymTypeRecord *unknown = DWARF_TypeAtOffset(0);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(std::string(unknown->name, unknown->nameLength), "UNKNOWN");
    EXPECT_EQ(DWARF_HighestPlaceholder(), 0u);
    EXPECT_EQ(DWARF_TypeAtOffset(-1), unknown);
    EXPECT_EQ(Warnings(), 1);
    SymTypeRecord *p = DWARF_TypeAtOffset(300);
    EXPECT_EQ(p->kind, SYM_TYPE_PLACEHOLDER);
    EXPECT_EQ(p->count, 300u);
    EXPECT_EQ(DWARF_TypeAtOffset(300), p);
    EXPECT_EQ(DWARF_HighestPlaceholder(), 301u);
    // Signatures.
    EXPECT_EQ(DWARF_TypeBySignature(1, 2), nullptr);
    DWARF_AddSignature(1, 2, p);
    EXPECT_EQ(DWARF_TypeBySignature(1, 2), p);
    EXPECT_EQ(DWARF_TypeBySignature(2, 1), nullptr); // same probe start, another key
}

TEST_F(DwarfPartsTest, FunctionAndBlockRangesAreChecked) {
    DWARF_BeginDiePass(16);
    struct Case {
        std::uint32_t start, end;
        bool kept;
    } cases[] = {{0x1000, 0x10FF, true},
                 {0x1000, 0x0FFF, true} /* empty */,
                 {0x1000, 0x0800, false},
                 {0x1000, 0x1001000, false},
                 {0x1000, 0x1000FFF, true}};
    for (const Case &c : cases) {
        ELF_ClearLoadLog();
        std::uint32_t end = c.end;
        EXPECT_EQ(DWARF_CheckRange(c.start, &end), c.kept) << std::hex << c.start << " " << c.end;
        EXPECT_EQ(end, c.kept ? c.end : c.start - 1);
        EXPECT_EQ(Warnings(), c.kept ? 0 : 1);
    }
    SymModuleRecord templ{};
    SymModuleRecord *module = SYM_NewModule(&templ, "m.c", 3);
    DWARF_SetCurrentModule(module);
    SymbolRecord scope{};
    scope.start = 0x2000;
    scope.end = 0x1000; // reversed
    const DwarfNames names{"first", 5, "second", 6};
    SymFunctionRecord *f = DWARF_CreateFunction(scope, names, 1, 0x60, nullptr);
    EXPECT_EQ(std::string(f->head.name, f->head.nameLength), "second");
    EXPECT_EQ(f->head.end, 0x1FFFu);
    EXPECT_EQ(f->head.kind & SYM_KIND_FUNCTION, SYM_KIND_FUNCTION);
    EXPECT_EQ(f->head.scope, &module->head);
    EXPECT_EQ(f->function.visibilityMarks[0], 1u);
    ASSERT_NE(f->head.locals, nullptr);
    EXPECT_EQ(f->head.locals->attributes, 0x41);
    scope.end = 0x20FF;
    SymFunctionRecord *g = DWARF_CreateFunction(scope, names, 2, 0x80, nullptr);
    EXPECT_EQ(std::string(g->head.name, g->head.nameLength), "first");
    EXPECT_EQ(g->function.visibilityMarks[0], 0u);
    EXPECT_EQ(g->function.visibilityMarks[1], 1u);
    EXPECT_EQ(module->endHint, 0x20FFu);
}

TEST_F(DwarfPartsTest, ModulesAreFoundByName) {
    DWARF_BeginDiePass(16);
    SymModuleRecord templ{};
    EXPECT_EQ(DWARF_FindModuleByName("a.c", 3), nullptr);
    SymModuleRecord *a = SYM_NewModule(&templ, "a.c", 3);
    DWARF_InsertModule(a);
    EXPECT_EQ(DWARF_FindModuleByName("b.c", 3), nullptr);
    SymModuleRecord *b = SYM_NewModule(&templ, "b.c", 3);
    DWARF_InsertModule(b);
    EXPECT_EQ(DWARF_FindModuleByName("a.c", 3), a);
    EXPECT_EQ(DWARF_FindModuleByName("b.c", 3), b);
    EXPECT_EQ(DWARF_FindModuleByName("a.c", 2), nullptr);
}

TEST_F(DwarfPartsTest, TemplateNamesListTheirParameters) {
    DWARF_SelectTypeDomain(2, nullptr);
    SymTypeRecord *intType = SYM_CurrentTypeDomain()->baseTypes[5];
    SymTypeRecord unknownName{};
    unknownName.kind = SYM_TYPE_STRUCT;
    unknownName.name = "A<?>";
    unknownName.nameLength = 4;
    const std::uint8_t three[4] = {3, 0, 0, 0};
    const SymTemplateParam typeAndNone[] = {{nullptr, "T", 1, 0, intType}, {nullptr, "U", 1, 0, nullptr}};
    std::string name;
    ASSERT_TRUE(DWARF_BuildTemplateName(&name, typeAndNone, 2, "base", 4, false));
    EXPECT_EQ(name, "base<int, ?>");
    const SymTemplateParam value[] = {{three, "N", 1, 4, intType}};
    ASSERT_TRUE(DWARF_BuildTemplateName(&name, value, 1, "arr", 3, false));
    EXPECT_EQ(name, "arr<3>");
    const SymTemplateParam unknown[] = {{nullptr, "T", 1, 0, &unknownName}};
    EXPECT_FALSE(DWARF_BuildTemplateName(&name, unknown, 1, "w", 1, false));
    ASSERT_TRUE(DWARF_BuildTemplateName(&name, unknown, 1, "w", 1, true));
    EXPECT_EQ(name, "w<A<?>>");
    EXPECT_FALSE(DWARF_BuildTemplateName(&name, typeAndNone, 2, "__N1", 4, true));
    EXPECT_FALSE(DWARF_BuildTemplateName(&name, typeAndNone, 0, "base", 4, true));
    const std::string longBase(0x7FF8, 'x');
    EXPECT_FALSE(DWARF_BuildTemplateName(&name, typeAndNone, 2, longBase.c_str(), longBase.size(), true));
}

TEST_F(DwarfPartsTest, MacroDefinitionsSplitOutsideTheirParameters) {
    struct Case {
        const char *text, *name, *body;
    } cases[] = {
        {"MAX(a,b) ((a)>(b)?(a):(b))", "MAX(a,b)", "((a)>(b)?(a):(b))"},
        {"F(a, b) \t body (x)", "F(a, b)", "body (x)"},
        {"ONE 1", "ONE", "1"},
        {"EMPTY", "EMPTY", ""},
    };
    for (const Case &c : cases) {
        const DwarfMacroParts parts = DWARF_SplitMacro(c.text, std::strlen(c.text));
        EXPECT_EQ(std::string(c.text, parts.nameLength), c.name);
        EXPECT_EQ(std::string(c.text + parts.bodyStart), c.body);
    }
    SymMacroRecord *m = DWARF_CreateMacro("MAX(a,b) ((a)>(b))", 18);
    EXPECT_EQ(std::string(m->name, m->nameLength), "MAX");
    EXPECT_EQ(std::string(static_cast<const char *>(m->body), m->definition), "((a)>(b))");
}

TEST_F(DwarfPartsTest, ProducersSetTheCompilerSwitches) {
    struct Case {
        const char *producer;
        int gnu;
        bool ia64;
        int ghs;
    } cases[] = {
        {"GNU C++ 4.9.2", 4, true, 0},           {"GNU C++ 2.95", 2, false, 0},
        {"GNU C++14 9.3.0 -mcpu=x", 9, true, 0}, {"GNU C11 7.2.0", 7, false, 0},
        {"GNU C 10.2.1", 10, false, 0},          {"GNU GIMPLE 12.1", 12, true, 0},
        {"GHS C 5.2", 0, false, 0x50},           {"GHS C++ 2019.1.4", 0, false, 201901},
        {"GHS C 2018.11", 0, false, 201811},     {"GHS C 2018.10", 0, false, 201801},
        {"GHS C 2017", 0, false, 201700},        {"GHS C beta", 0, false, 1},
        {"clang version 16.0.6", 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.producer);
        DWARF_ResetProducer();
        DWARF_ReadProducer(c.producer);
        EXPECT_EQ(DWARF_Producer().gnuMajor, c.gnu);
        EXPECT_EQ(DWARF_Producer().ia64, c.ia64);
        EXPECT_EQ(DWARF_Producer().ghsVersion, c.ghs);
    }
    // The width of ref_addr in version 2 follows the GHS version.
    struct Width {
        const char *producer;
        int width;
    } widths[] = {{"GHS C 2017", 4}, {"GHS C 2018.5", 2}, {"GNU C 10.2.1", 2}};
    for (const Width &w : widths) {
        DWARF_ResetProducer();
        DWARF_ReadProducer(w.producer);
        EXPECT_EQ(DWARF_RefAddrSize(2, false, 2), w.width) << w.producer;
        EXPECT_EQ(DWARF_RefAddrSize(3, true, 4), 8);
    }
    DWARF_ResetProducer();
    DWARF_ReadProducer("GNU Ada 9.1");
    EXPECT_TRUE(DWARF_Producer().adaNames);
    EXPECT_TRUE(ELF_Options().noMerge);
}

TEST_F(DwarfPartsTest, DomainsFollowLanguageAndProducer) {
    DWARF_SelectTypeDomain(1, "GNU C 10.2.1");
    SymTypeDomain *first = SYM_CurrentTypeDomain();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "ELF-C");
    EXPECT_NE(first->flags & 0x2000000u, 0u);
    SymTypeRecord *intType = first->baseTypes[5];
    ASSERT_NE(intType, nullptr);
    EXPECT_EQ(std::string(intType->name, intType->nameLength), "int");
    EXPECT_EQ(first->baseTypes[38 + 7], intType);
    EXPECT_EQ(first->baseTypes[38 + 8], intType);
    EXPECT_EQ(first->baseTypes[38 + 60 + 8]->data, intType); // pointer to code 8
    EXPECT_EQ(first->baseTypes[38 + 13]->kind, SYM_TYPE_POINTER);
    EXPECT_EQ(std::string(first->baseTypes[38]->name, first->baseTypes[38]->nameLength), "UNKNOWN");
    DWARF_SelectTypeDomain(1, "GNU C 11.1.0");
    SymTypeDomain *second = SYM_CurrentTypeDomain();
    EXPECT_NE(SYM_CurrentTypeDomainIndex(), 0);
    const int secondIndex = SYM_CurrentTypeDomainIndex();
    EXPECT_NE(second->baseTypes[5], nullptr);
    DWARF_SelectTypeDomain(1, "GNU C 10.2.1");
    EXPECT_NE(SYM_CurrentTypeDomainIndex(), secondIndex);
    EXPECT_EQ(SYM_CurrentTypeDomain()->baseTypes[5], intType); // reselected, not rebuilt
    ELF_Options().cfront = true;
    DWARF_SelectTypeDomain(1, nullptr);
    EXPECT_STREQ(SYM_CurrentTypeDomain()->name, "ELF-C++");
    EXPECT_TRUE(DWARF_Producer().prototypes);
    ELF_Options().cfront = false;
    DWARF_SelectTypeDomain(2, "clang version 16");
    EXPECT_EQ(context_->demangleStyle, 2048);
}
} // namespace
