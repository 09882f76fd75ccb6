#include <cstdint>
#include <cstring>
#include <string>

#include "sym/db/basetypes.h"
#include "sym/db/tests/symdbtest.h"

namespace {

struct SlotCase {
    int slot;
    const char *name;
    int kind;
    int size;
    std::uintptr_t floatFormat;
};

std::string NameOf(const SymTypeRecord *type) {
    return std::string(type->name, type->nameLength);
}

void ExpectSlots(const SymTypeDomain *domain, const SlotCase *cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const SlotCase &c = cases[i];
        const SymTypeRecord *type = domain->baseTypes[c.slot];
        ASSERT_NE(type, nullptr) << c.slot;
        EXPECT_EQ(NameOf(type), c.name) << c.slot;
        EXPECT_EQ(type->kind, c.kind) << c.name;
        EXPECT_EQ(type->size, c.size) << c.name;
        EXPECT_EQ(type->count, c.floatFormat) << c.name;
    }
}

class SymBaseTypesTest : public QvxTest {};

TEST_F(SymBaseTypesTest, DefaultTypesExistWithoutAnyProgram) {
    int count = 0;
    SYM_Contexts(&count, nullptr);
    ASSERT_EQ(count, 0);
    const SlotCase cases[] = {
        {0, "void", SYM_TYPE_VOID, 0, 0},
        {1, "bool", SYM_TYPE_BOOL, 1, 0},
        {2, "char", SYM_TYPE_SIGNED, 1, 0},
        {3, "signed char", SYM_TYPE_SIGNED, 1, 0},
        {4, "short", SYM_TYPE_SIGNED, 2, 0},
        {5, "int", SYM_TYPE_SIGNED, 4, 0},
        {6, "long", SYM_TYPE_SIGNED, 4, 0},
        {7, "long long", SYM_TYPE_SIGNED, 8, 0},
        {9, "unsigned char", SYM_TYPE_UNSIGNED, 1, 0},
        {10, "unsigned short", SYM_TYPE_UNSIGNED, 2, 0},
        {11, "unsigned int", SYM_TYPE_UNSIGNED, 4, 0},
        {12, "unsigned long", SYM_TYPE_UNSIGNED, 4, 0},
        {13, "unsigned long long", SYM_TYPE_UNSIGNED, 8, 0},
        {15, "float", SYM_TYPE_FLOAT, 4, 1},
        {16, "double", SYM_TYPE_FLOAT, 8, 2},
        {18, "int8_t", SYM_TYPE_SIGNED, 1, 0},
        {19, "int16_t", SYM_TYPE_SIGNED, 2, 0},
        {20, "int32_t", SYM_TYPE_SIGNED, 4, 0},
        {21, "int64_t", SYM_TYPE_SIGNED, 8, 0},
        {23, "intptr_t", SYM_TYPE_SIGNED, 4, 0},
        {24, "uint8_t", SYM_TYPE_UNSIGNED, 1, 0},
        {25, "uint16_t", SYM_TYPE_UNSIGNED, 2, 0},
        {26, "uint32_t", SYM_TYPE_UNSIGNED, 4, 0},
        {27, "uint64_t", SYM_TYPE_UNSIGNED, 8, 0},
        {29, "uintptr_t", SYM_TYPE_UNSIGNED, 4, 0},
        {36, "void *", SYM_TYPE_POINTER, 4, 0},
        {37, "void *", SYM_TYPE_POINTER, 4, 0},
    };
    const SymTypeDomain *domain = SYM_CurrentTypeDomain();
    EXPECT_EQ(SYM_CurrentTypeDomainIndex(), 0);
    EXPECT_STREQ(domain->name, "DEFAULT");
    EXPECT_EQ(domain->languageKind, 1u);
    ExpectSlots(domain, cases, std::size(cases));
    for (int slot : {8, 14, 17, 22, 28, 30, 35, 38, 255})
        EXPECT_EQ(domain->baseTypes[slot], nullptr) << slot;
    // Data and code pointers are two records of equal contents, both to void.
    EXPECT_NE(domain->baseTypes[36], domain->baseTypes[37]);
    EXPECT_EQ(domain->baseTypes[36]->data, domain->baseTypes[0]);
    EXPECT_EQ(domain->baseTypes[37]->data, domain->baseTypes[0]);
    int length = 0;
    EXPECT_STREQ(SYM_GetName(domain->baseTypes[7], &length, false), "long long");
    EXPECT_EQ(length, 9);
    // A built-in type has no owning program to name.
    EXPECT_STREQ(SYM_GetName(domain->baseTypes[5], &length, true), "int");
}

TEST_F(SymBaseTypesTest, RebuildRestoresTheTableOnlyWhileNoProgramHasADomain) {
    SymTypeDomain *def = SYM_CurrentTypeDomain();
    SymTypeRecord *intType = def->baseTypes[5];
    intType->size = 99;
    intType->flags = 0x20;
    def->baseTypes[6] = nullptr;
    SYM_InitDefaultBaseTypes();
    EXPECT_EQ(def->baseTypes[5], intType);
    EXPECT_EQ(intType->size, 4);
    EXPECT_EQ(intType->flags, 0);
    ASSERT_NE(def->baseTypes[6], nullptr);
    EXPECT_EQ(def->baseTypes[6]->size, 4);

    SYM_NewLoadContext(false);
    SymTypeDomain own{};
    own.languageKind = 2;
    std::strcpy(own.name, "prog");
    SYM_RegisterTypeDomain(&own);
    const int index = SYM_CurrentTypeDomainIndex();
    ASSERT_NE(index, 0);
    intType->size = 99;
    SYM_InitDefaultBaseTypes();
    EXPECT_EQ(SYM_CurrentTypeDomainIndex(), index);
    EXPECT_EQ(intType->size, 99);
}

TEST_F(SymBaseTypesTest, EnumerationConstantsOfADomainWithoutIntTakeTheBuiltInOne) {
    SymLoadContext *context = SYM_NewLoadContext(false);
    SymTypeDomain own{};
    own.languageKind = 1;
    std::strcpy(own.name, "prog");
    SYM_RegisterTypeDomain(&own);
    const SymEnumEntry entry{7, 0, "SEVEN", 5};
    SymTypeRecord *type = SYM_AddEnumConstants(&entry, 1, true, nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(NameOf(type), "unsigned int");
    const auto *constant = static_cast<SymValueRecord *>(context->lists[SYM_LIST_ENUM_CONSTANTS].tail);
    EXPECT_EQ(constant->valueLength, 4u);
    EXPECT_EQ(constant->head.type, type);
}

class SymJavaAreaTest : public QvxTest {
protected:
    static SymLoadContext *Last() {
        int count = 0;
        SymLoadContext **contexts = SYM_Contexts(&count, nullptr);
        return count ? contexts[count - 1] : nullptr;
    }
    static int ContextCount() {
        int count = 0;
        SYM_Contexts(&count, nullptr);
        return count;
    }
};

TEST_F(SymJavaAreaTest, NewAreaHoldsTheJavaTypesAndAGlobalModule) {
    SYM_OpenJavaSymbolArea("JAVA");
    SymLoadContext *area = Last();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(SYM_CurrentContext(), area);
    EXPECT_STREQ(area->description, "(JAVA symbols)");
    EXPECT_STREQ(area->formatText, "(JAVA)");
    EXPECT_EQ(std::string(area->head.name, area->head.nameLength), "JAVA");

    const SymTypeDomain *domain = SYM_CurrentTypeDomain();
    EXPECT_NE(SYM_CurrentTypeDomainIndex(), 0);
    EXPECT_STREQ(domain->name, "JAVA");
    EXPECT_EQ(domain->languageKind, 64u);
    EXPECT_EQ(domain->owner, area);
    EXPECT_EQ(domain->flags, 0u);
    EXPECT_STREQ(domain->producer, "");
    const SlotCase cases[] = {
        {0, "void", SYM_TYPE_VOID, 0, 0},
        {1, "bool", SYM_TYPE_SIGNED, 4, 0},
        {2, "char", SYM_TYPE_CHAR, 2, 0},
        {3, "byte", SYM_TYPE_SIGNED, 1, 0},
        {4, "short", SYM_TYPE_SIGNED, 2, 0},
        {5, "int", SYM_TYPE_SIGNED, 4, 0},
        {6, "long", SYM_TYPE_SIGNED, 8, 0},
        {7, "long", SYM_TYPE_SIGNED, 8, 0},
        {9, "unsigned char", SYM_TYPE_UNSIGNED, 1, 0},
        {10, "unsigned short", SYM_TYPE_UNSIGNED, 2, 0},
        {11, "unsigned int", SYM_TYPE_UNSIGNED, 4, 0},
        {12, "unsigned long", SYM_TYPE_UNSIGNED, 8, 0},
        {13, "unsigned long", SYM_TYPE_UNSIGNED, 8, 0},
        {15, "float", SYM_TYPE_FLOAT, 4, 1},
        {16, "double", SYM_TYPE_FLOAT, 8, 2},
        {36, "void *", SYM_TYPE_POINTER, 4, 0},
        {37, "void *", SYM_TYPE_POINTER, 4, 0},
    };
    ExpectSlots(domain, cases, std::size(cases));
    for (int slot : {8, 14, 18, 20, 29})
        EXPECT_EQ(domain->baseTypes[slot], nullptr) << slot;
    EXPECT_EQ(domain->baseTypes[6], domain->baseTypes[7]);
    EXPECT_EQ(domain->baseTypes[12], domain->baseTypes[13]);
    EXPECT_EQ(domain->baseTypes[36], domain->baseTypes[37]);
    EXPECT_EQ(domain->baseTypes[36]->data, domain->baseTypes[0]);
    // The Java records are ordinary records of the area; the built-in ones are untouched.
    EXPECT_EQ(SYM_ContextOfRecord(domain->baseTypes[5]), area);
    EXPECT_EQ(area->lists[SYM_LIST_TYPES].count, 14u);
    SymTypeDomain *def = SYM_CurrentTypeDomain() - SYM_CurrentTypeDomainIndex();
    EXPECT_EQ(SYM_ContextOfRecord(def->baseTypes[5]), nullptr);
    EXPECT_EQ(def->baseTypes[6]->size, 4);

    ASSERT_EQ(area->lists[SYM_LIST_MODULES].count, 1u);
    const auto *global = static_cast<const SymModuleRecord *>(area->lists[SYM_LIST_MODULES].head);
    EXPECT_EQ(std::string(global->head.name, global->head.nameLength), "Global");
    EXPECT_EQ(global->head.start, 0xFFFFFFFFu);
    EXPECT_EQ(global->head.end, 0u);
    EXPECT_EQ(global->head.access & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ(global->head.scope, &area->head);
}

TEST_F(SymJavaAreaTest, SecondOpenReusesTheAreaAndEmptiesItsLists) {
    SYM_OpenJavaSymbolArea("JAVA");
    SymLoadContext *area = Last();
    const int domains = SYM_TypeDomainCount();
    const int index = SYM_CurrentTypeDomainIndex();
    SymTypeRecord *longType = SYM_CurrentTypeDomain()->baseTypes[6];
    SymbolRecord symbol{};
    SYM_NewSymbolNamed(&symbol, "main", 4);
    area->framePointer = 5;

    SYM_SetCurrentContext(nullptr);
    SYM_RegisterTypeDomain(nullptr);
    SYM_OpenJavaSymbolArea("JAVA");
    EXPECT_EQ(ContextCount(), 1);
    EXPECT_EQ(SYM_CurrentContext(), area);
    for (int list = 0; list < SYM_LIST_COUNT; ++list)
        EXPECT_EQ(area->lists[list].count, 0u) << list;
    EXPECT_EQ(area->framePointer, -1);
    EXPECT_EQ(SYM_TypeDomainCount(), domains);
    EXPECT_EQ(SYM_CurrentTypeDomainIndex(), index);
    EXPECT_EQ(SYM_CurrentTypeDomain()->baseTypes[6], longType);
}

TEST_F(SymJavaAreaTest, OnlyAJavaAreaOfTheSameNameIsReused) {
    const struct {
        const char *name;
        const char *format;
    } others[] = {
        {"JAVA", "(USER)"}, // a user context that merely carries the name
        {"java", "(JAVA)"}, // names compare case-sensitively
        {"JAVAX", "(JAVA)"},
    };
    for (const auto &o : others) {
        SymLoadContext *c = SYM_NewLoadContext(true);
        SYM_SetProgramName(c, o.name, std::strlen(o.name));
        std::strcpy(c->formatText, o.format);
    }
    SYM_OpenJavaSymbolArea("JAVA");
    EXPECT_EQ(ContextCount(), 4);
    SymLoadContext *java = Last();
    EXPECT_STREQ(java->formatText, "(JAVA)");
    EXPECT_EQ(java->lists[SYM_LIST_TYPES].count, 14u);

    SYM_OpenJavaSymbolArea("ART-JIT");
    EXPECT_EQ(ContextCount(), 5);
    SymLoadContext *jit = Last();
    EXPECT_EQ(std::string(jit->head.name, jit->head.nameLength), "ART-JIT");
    EXPECT_NE(SYM_CurrentTypeDomain()->baseTypes[5], nullptr);
    EXPECT_EQ(SYM_CurrentTypeDomain()->owner, jit);

    SYM_OpenJavaSymbolArea("JAVA");
    EXPECT_EQ(ContextCount(), 5);
    EXPECT_EQ(SYM_CurrentContext(), java);
    EXPECT_EQ(SYM_CurrentTypeDomain()->owner, java);
}

using SymProgramAllocTest = SymDbTest;

TEST_F(SymProgramAllocTest, MemoryComesFromTheArenaOfTheOwningProgram) {
    SymbolRecord module{};
    module.scope = &context_->head;
    SymbolRecord function{};
    function.scope = &module;
    SYM_NewLoadContext(false); // another context is current
    void *first = SYM_AllocForSymbolProgram(&function, 3);
    void *second = SYM_AllocForSymbolProgram(&function, 13);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SYM_ContextOfRecord(first), context_);
    EXPECT_EQ(static_cast<char *>(second) - static_cast<char *>(first), 8);
    EXPECT_EQ(SYM_ContextOfRecord(SYM_AllocForSymbolProgram(&context_->head, 1)), context_);

    SymbolRecord orphan{};
    EXPECT_EQ(SYM_AllocForSymbolProgram(&orphan, 8), nullptr);
    SymbolRecord a{}, b{};
    a.scope = &b;
    b.scope = &a;
    b.kind = SYM_KIND_PROGRAM;
    EXPECT_EQ(SYM_AllocForSymbolProgram(&a, 8), nullptr);
}

} // namespace
