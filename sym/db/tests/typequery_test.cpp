// Type sizes, stripped types, types by name and the current class, over type tables generated from
// load contexts as a loader leaves them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sym/db/basetypes.h"
#include "sym/db/demangle.h"
#include "sym/db/lookup.h"
#include "sym/db/sympath.h"
#include "sym/db/tables.h"
#include "sym/db/tests/symdbtest.h"
#include "sym/db/typecomplete.h"
#include "sym/db/typequery.h"

namespace {

class SymTypeQueryTest : public SymDbTest {
protected:
    static SymTypeRecord *Named(int kind, int size, const char *name, void *data = nullptr,
                                std::uintptr_t count = 0) {
        return Type(kind, size, name, data, count, SYM_TYPE_FLAG_SORTED);
    }
    static SymTypeRecord *Array(SymTypeRecord *element, int low, int high) {
        return Type(SYM_TYPE_ARRAY, 0, nullptr, Keep(SymArrayInfo{low, high, element, nullptr}));
    }
    void Generate() {
        SYM_FinishLoadContext(context_);
        SymGenerateTables();
    }
    // A second program, current afterwards.
    SymLoadContext *SecondProgram(const char *name) {
        SymLoadContext *c = SYM_NewLoadContext(false);
        SYM_SetProgramName(c, name, std::strlen(name));
        return c;
    }
};

ParAddress g_pc{0x2004, 0, 0};
bool FramePc(ParAddress *out) {
    *out = g_pc;
    return true;
}

} // namespace

TEST_F(SymTypeQueryTest, SizesOfArraysAndStrippedTypes) {
    SymTypeRecord *i32 = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *alias = Type(SYM_TYPE_TYPEDEF, 0, "word", i32);
    SymTypeRecord *constAlias = Type(SYM_TYPE_CONST, 0, nullptr, alias);
    const struct {
        SymTypeRecord *type;
        int size;
    } cases[] = {
        {Array(i32, 0, 9), 40},
        {Array(i32, 1, 10), 40},
        {Array(constAlias, 0, 2), 12},
        {Array(Type(SYM_TYPE_ARRAY, 8, nullptr, Keep(SymArrayInfo{0, 1, i32, nullptr})), 0, 2), 24},
        {Array(Type(SYM_TYPE_VOID, 0, "void"), 0, 9), 0},
        {Type(SYM_TYPE_TYPEDEF, 0, "arr", Array(i32, 0, 4)), 20},
        {constAlias, 4},
        {Type(SYM_TYPE_SIGNED, 2, "short"), 2},
        {Type(SYM_TYPE_FUNCTION, 0, nullptr), 0},
        {nullptr, 0},
    };
    Generate();
    for (const auto &c : cases)
        EXPECT_EQ(SYM_GetTypeSize(c.type), c.size) << (c.type ? Name(c.type) : "null");
    EXPECT_EQ(SYM_StripTypeModifiersEx(constAlias), i32);
}

// An incomplete struct takes the size of a complete namesake of the same program, but not of one
// that derives from it, nor of one in another program.
TEST_F(SymTypeQueryTest, IncompleteStructsTakeTheirDefinitionsSize) {
    SymTypeRecord *declared = Named(SYM_TYPE_STRUCT, 0, "point");
    SymMember members[2] = {};
    members[0].name = "x";
    members[0].nameLength = 1;
    members[1].name = "y";
    members[1].nameLength = 1;
    SymTypeRecord *complete = Named(SYM_TYPE_STRUCT, 8, "point", SYM_CopyBytes(members, sizeof members), 2);
    SymTypeRecord *elementArray = Array(declared, 0, 3);
    SymTypeRecord *lonely = Named(SYM_TYPE_STRUCT, 0, "lonely");
    SymTypeRecord *derivedOnly = Named(SYM_TYPE_UNION, 0, "node");
    // The only complete "node" derives from the incomplete one.
    const std::size_t span = 16;
    char *block = static_cast<char *>(SYM_Alloc(span + sizeof(SymMember)));
    auto *header = reinterpret_cast<SymMemberHeader *>(block);
    header->baseCount = 1;
    header->vtableMember = -1;
    auto *base = reinterpret_cast<SymMember *>(block + span);
    base->type = derivedOnly;
    SymTypeRecord *deriving = Named(SYM_TYPE_UNION, 12, "node", base, 1);
    deriving->flags |= SYM_TYPE_FLAG_EXTENDED;
    SymLoadContext *first = context_;
    Generate();
    // The same name in another program does not complete this one.
    SymLoadContext *other = SecondProgram("other");
    SymTypeRecord *otherLonely = Named(SYM_TYPE_STRUCT, 16, "lonely");
    SYM_FinishLoadContext(other);
    SymGenerateTables();
    (void)first;
    (void)otherLonely;
    EXPECT_EQ(SYM_GetTypeSize(declared), 8);
    EXPECT_EQ(SYM_GetTypeSize(complete), 8);
    EXPECT_EQ(SYM_GetTypeSize(elementArray), 32);
    EXPECT_EQ(SYM_GetTypeSize(lonely), 0);
    EXPECT_EQ(SYM_GetTypeSize(derivedOnly), 0);
    EXPECT_EQ(SYM_FindCompleteTagType(declared), complete);
    EXPECT_EQ(SYM_FindCompleteTagType(derivedOnly), derivedOnly);
    EXPECT_EQ(SYM_CompleteType(declared, true), complete);
    EXPECT_EQ(SYM_CompleteType(declared, false), declared);
}

// A typedef of a nameless declared struct strips to the complete target of another typedef of the
// same name; a loop of modifiers ends (a damaged file must not hang a type query).
TEST_F(SymTypeQueryTest, StrippingResolvesTypedefsOfDeclaredStructsAndEndsOnLoops) {
    SymTypeRecord *nameless = Type(SYM_TYPE_STRUCT, 0, nullptr);
    SymTypeRecord *full = Type(SYM_TYPE_STRUCT, 24, nullptr, nullptr);
    full->data = SYM_Alloc(8);
    SymTypeRecord *declaredDef = Named(SYM_TYPE_TYPEDEF, 0, "handle_t", nameless);
    Named(SYM_TYPE_TYPEDEF, 0, "handle_t", full);
    SymTypeRecord *lonelyDef = Named(SYM_TYPE_TYPEDEF, 0, "lonely_t", Type(SYM_TYPE_UNION, 0, nullptr));
    SymTypeRecord *loop = Named(SYM_TYPE_TYPEDEF, 0, "loop_t");
    SymTypeRecord *loopConst = Type(SYM_TYPE_CONST, 0, nullptr, loop);
    loop->data = loopConst;
    Generate();
    EXPECT_EQ(SYM_StripTypeModifiers(declaredDef), full);
    EXPECT_EQ(SYM_StripTypeModifiers(Type(SYM_TYPE_VOLATILE, 0, nullptr, declaredDef)), full);
    EXPECT_EQ(SYM_GetTypeSize(declaredDef), 24);
    EXPECT_EQ(SYM_StripTypeModifiers(lonelyDef)->kind, SYM_TYPE_UNION);
    // The loop: every query returns.
    SymTypeRecord *stripped = SYM_StripTypeModifiers(loop);
    ASSERT_NE(stripped, nullptr);
    EXPECT_TRUE(stripped == loop || stripped == loopConst);
    EXPECT_EQ(SYM_GetTypeSize(loop), 0);
    EXPECT_EQ(SYM_IsSignedType(loopConst), 0);
    EXPECT_EQ(SYM_GetTypeSize(Array(loop, 0, 3)), 0);
}

TEST_F(SymTypeQueryTest, TypesByNameWithTagWordsAndPaths) {
    SymTypeRecord *pointStruct = Named(SYM_TYPE_STRUCT, 8, "point");
    SymTypeRecord *pointTypedef = Named(SYM_TYPE_TYPEDEF, 0, "point", pointStruct);
    SymTypeRecord *colour = Named(SYM_TYPE_ENUM, 4, "colour");
    Generate();
    SymLoadContext *other = SecondProgram("other");
    SymTypeRecord *otherPoint = Named(SYM_TYPE_UNION, 4, "point");
    SYM_FinishLoadContext(other);
    SymGenerateTables();

    SymTypeRecord *first = SYM_FindTypeByName("point");
    ASSERT_NE(first, nullptr);
    int seen = 1;
    while (SYM_NextTypeByName())
        ++seen;
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(SYM_FindTypeByName("Point"), nullptr);
    EXPECT_EQ(SYM_FindTypeByName("poin"), nullptr);

    const ParAddress someAddress{0x100, 0, 0};
    const struct {
        const char *text;
        const ParAddress *address;
        SymTypeRecord *expected;
    } cases[] = {
        {"struct point", nullptr, pointStruct},
        {"union point", nullptr, otherPoint},
        {"enum colour", nullptr, colour},
        {"class point", nullptr, nullptr},
        {"\\\\prog\\\\point", nullptr, pointTypedef},
        {"union \\\\prog\\\\point", nullptr, nullptr},
        {"\\\\other\\\\point", nullptr, otherPoint},
        {"\\\\nothere\\\\point", nullptr, nullptr},
        {"\\\\\\0\\\\\\\\colour", nullptr, colour},
        {"\\\\\\00\\\\prog\\\\colour", nullptr, colour},
        {"\\\\\\1\\\\\\\\colour", nullptr, nullptr},
        {"\\\\\\machine\\\\\\\\colour", nullptr, nullptr},
        {"\\point", nullptr, nullptr},
        {"\\\\prog\\point", nullptr, nullptr},
        {"\\\\prog\\\\mod\\point", nullptr, nullptr},
        {"\\\\prog\\\\", nullptr, nullptr},
        {"colour", &someAddress, nullptr}, // no owner matches an address outside address-space mode
        {"int", nullptr, SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT]},
        {"", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SymTypeRecord *found = SYM_LookupTypeEx(c.text, c.address);
        EXPECT_EQ(found, c.expected) << c.text;
        if (!found) {
            EXPECT_STREQ(SYM_LastTypeLookupError().id, "##sym_notfnd") << c.text;
            EXPECT_STREQ(SYM_LastPathError().id, "##sym_notfnd") << c.text;
            EXPECT_EQ(SYM_LastPathError().offset, 0);
        }
    }
    // Without a tag word the first type of any kind answers.
    SymTypeRecord *any = SYM_LookupType("point");
    EXPECT_TRUE(any == pointStruct || any == pointTypedef || any == otherPoint);
    const std::string huge(40000, 'p');
    EXPECT_EQ(SYM_LookupType(huge.c_str()), nullptr);
    EXPECT_EQ(SYM_LookupType(("\\\\" + huge + "\\\\point").c_str()), nullptr);
}

TEST_F(SymTypeQueryTest, SelectingATypeDomainSwitchesTheBaseTypes) {
    SymTypeDomain domain{};
    std::strcpy(domain.name, "mine");
    ASSERT_EQ(SYM_RegisterTypeDomain(&domain), 1);
    const int mine = SYM_CurrentTypeDomainIndex();
    SymTypeRecord *myInt = Type(SYM_TYPE_SIGNED, 2, "int");
    SYM_CurrentTypeDomain()->baseTypes[SYM_BASE_INT] = myInt;
    SYM_SelectTypeDomain(0);
    SymTypeRecord *defaultInt = SYM_LookupType("int");
    ASSERT_NE(defaultInt, nullptr);
    EXPECT_NE(defaultInt, myInt);
    SYM_SelectTypeDomain(mine);
    EXPECT_EQ(SYM_LookupType("int"), myInt);
    SYM_SelectTypeDomain(999);
    EXPECT_EQ(SYM_CurrentTypeDomainIndex(), mine);
}

TEST_F(SymTypeQueryTest, Signedness) {
    SymTypeRecord *s32 = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *u32 = Type(SYM_TYPE_UNSIGNED, 4, "unsigned");
    const struct {
        SymTypeRecord *type;
        int expected;
    } cases[] = {
        {s32, 1},
        {u32, 0},
        {Type(SYM_TYPE_FLOAT, 4, "float"), 1},
        {Type(SYM_TYPE_CHAR, 1, "char"), 1},
        {Type(SYM_TYPE_COMPLEX, 8, "complex"), 1},
        {Type(SYM_TYPE_BOOL, 1, "bool"), 0},
        {Type(SYM_TYPE_CONST, 0, nullptr, Type(SYM_TYPE_TYPEDEF, 0, "s", s32)), 1},
        {Type(SYM_TYPE_ENUM, 4, "e", nullptr, 3), 1},
        {Type(SYM_TYPE_ENUM, 4, "ue", nullptr, 3 | (1u << 25)), 0},
        {Type(SYM_TYPE_RANGE, 4, nullptr, Keep(SymRangeInfo{-5, 5, s32})), 1},
        {Type(SYM_TYPE_RANGE, 4, nullptr, Keep(SymRangeInfo{0, 5, s32})), 0},
        {Type(SYM_TYPE_RANGE, 4, nullptr, Keep(SymRangeInfo{-5, 5, u32})), 0},
        {Type(SYM_TYPE_POINTER, 4, nullptr, s32), 0},
        {nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SYM_IsSignedType(c.type), c.expected) << (c.type ? Name(c.type) : "null");
}

// The class of the member function at the PC, by the function's demangled name.
TEST_F(SymTypeQueryTest, CurrentClassFromTheFunctionAtThePc) {
    SymTypeRecord *typedefB = Named(SYM_TYPE_TYPEDEF, 0, "A::B");
    SymTypeRecord *classB = Named(SYM_TYPE_CLASS, 4, "A::B");
    Named(SYM_TYPE_STRUCT, 4, "Plain");
    (void)typedefB;
    Sym(SYM_KIND_FUNCTION, 0x2000, 0x20FF, "_ZN1A1B1fEi");
    Sym(SYM_KIND_FUNCTION, 0x3000, 0x30FF, "plain_function");
    Sym(SYM_KIND_FUNCTION, 0x4000, 0x40FF, "_ZN5Other1gEv");
    Generate();
    SYM_TypeQuerySeam().framePc = FramePc;
    SYM_DemangleSettings().style = SYM_DEMANGLE_IA64;
    SYM_InitDemangler();
    g_pc.address = 0x2004;
    EXPECT_EQ(SYM_FindCurrentClassType(), classB);
    g_pc.address = 0x2080; // same function: the remembered answer
    EXPECT_EQ(SYM_FindCurrentClassType(), classB);
    g_pc.address = 0x3000;
    EXPECT_EQ(SYM_FindCurrentClassType(), nullptr);
    g_pc.address = 0x4010;
    EXPECT_EQ(SYM_FindCurrentClassType(), nullptr);
    g_pc.address = 0x9000;
    EXPECT_EQ(SYM_FindCurrentClassType(), nullptr);
    EXPECT_EQ(SYM_FindCurrentClassType(), nullptr);
    SYM_DemangleSettings().on = false;
    g_pc.address = 0x2004;
    EXPECT_EQ(SYM_FindCurrentClassType(), nullptr);
}

// Right after a generation the name sort of the type table may still run on its thread: a lookup
// waits for it to finish (cancelling it would leave the table out of order and names unfound).
TEST_F(SymTypeQueryTest, LookupsRightAfterAGenerationSeeTheSortedTable) {
    constexpr int kTypes = 20000;
    std::vector<std::string> names;
    for (int i = kTypes - 1; i >= 0; --i) {
        names.push_back("t" + std::to_string(i * 7919 % kTypes));
        Named(SYM_TYPE_STRUCT, 4, names.back().c_str());
    }
    Generate();
    for (int i = 0; i < kTypes; i += 997)
        EXPECT_NE(SYM_FindTypeByName(names[static_cast<std::size_t>(i)].c_str()), nullptr)
            << names[static_cast<std::size_t>(i)];
    EXPECT_EQ(SYM_FindTypeByName("t20000"), nullptr);
}
