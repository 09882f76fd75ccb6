// Completion of class types that loaders leave pending: base classes from member names of both
// naming schemes, static members linked to their symbols, method types, done once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sym/db/demangle.h"
#include "sym/db/tables.h"
#include "sym/db/tests/symdbtest.h"
#include "sym/db/typecomplete.h"
#include "sym/db/typequery.h"

namespace {

struct MemberSpec {
    const char *name;
    SymTypeRecord *type;
    std::uint16_t flags = 0;
    std::uint64_t position = 0;
};

class SymTypeCompleteTest : public SymDbTest {
protected:
    // A pending class with an extended member list: methods in front of the header.
    static SymTypeRecord *PendingClass(int kind, const char *name, const std::vector<MemberSpec> &members,
                                       std::uint8_t headerFlags, const std::vector<SymMethod> &methods = {}) {
        const std::size_t span = 16;
        const std::size_t front = methods.size() * sizeof(SymMethod) + span;
        char *block = static_cast<char *>(SYM_Alloc(front + members.size() * sizeof(SymMember) + 8));
        std::memset(block, 0, front + members.size() * sizeof(SymMember));
        if (!methods.empty())
            std::memcpy(block, methods.data(), methods.size() * sizeof(SymMethod));
        auto *header = reinterpret_cast<SymMemberHeader *>(block + front - span);
        header->methodCount = static_cast<std::uint16_t>(methods.size());
        header->vtableMember = -1;
        header->flags = headerFlags;
        header->hiddenPointers = 1;
        auto *list = reinterpret_cast<SymMember *>(block + front);
        for (std::size_t i = 0; i < members.size(); ++i) {
            list[i].name = members[i].name;
            list[i].nameLength = static_cast<std::uint16_t>(std::strlen(members[i].name));
            list[i].type = members[i].type;
            list[i].flags = members[i].flags;
            list[i].position = members[i].position;
        }
        return Type(kind, 16, name, list, members.size(),
                    SYM_TYPE_FLAG_SORTED | SYM_TYPE_FLAG_EXTENDED | SYM_TYPE_FLAG_PENDING);
    }
    static std::vector<std::string> MemberNames(SymTypeRecord *type, bool shownOnly = false) {
        std::vector<std::string> names;
        const auto *members = static_cast<const SymMember *>(type->data);
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(type->count); ++i)
            if (!shownOnly || !(members[i].flags & SYM_MEMBER_HIDDEN))
                names.emplace_back(members[i].name, members[i].nameLength);
        return names;
    }
    static const SymMember &Member(SymTypeRecord *type, int i) {
        return static_cast<const SymMember *>(type->data)[i];
    }
    void Generate() {
        SYM_FinishLoadContext(context_);
        SymGenerateTables();
    }
};

} // namespace

TEST_F(SymTypeCompleteTest, PrefixSchemeMakesBasesAndHidesHelpers) {
    SymTypeRecord *base = Type(SYM_TYPE_STRUCT, 4, "Base", nullptr, 0, SYM_TYPE_FLAG_SORTED);
    SymTypeRecord *vbase = Type(SYM_TYPE_CLASS, 4, "VBase", nullptr, 0, SYM_TYPE_FLAG_SORTED);
    SymTypeRecord *i32 = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *toVbase = Type(SYM_TYPE_POINTER, 4, nullptr, vbase);
    SymTypeRecord *derived = PendingClass(SYM_TYPE_STRUCT, "Derived",
                                          {{"x", i32, 0, 0},
                                           {"__b_Base", base, 0, 32},
                                           {"__p_VBase", toVbase, 0, 64},
                                           {"__vptr", toVbase, 0, 96},
                                           {"__v_junk", i32, 0, 128}},
                                          SYM_HEADER_PREFIX_BASES);
    Generate();
    EXPECT_EQ(SYM_CompleteType(derived, false), derived);
    const SymMemberHeader *header = SYM_MemberHeader(derived);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->baseCount, 2);
    EXPECT_EQ(header->hiddenPointers, 0);
    EXPECT_EQ(header->flags & SYM_HEADER_PREFIX_BASES, 0);
    EXPECT_EQ(derived->flags & SYM_TYPE_FLAG_PENDING, 0);
    EXPECT_EQ(MemberNames(derived),
              (std::vector<std::string>{"Base", "VBase", "x", "__p_VBase", "__vptr", "__v_junk"}));
    EXPECT_EQ(MemberNames(derived, true), (std::vector<std::string>{"Base", "VBase", "x"}));
    EXPECT_EQ(Member(derived, 0).type, base);
    EXPECT_EQ(Member(derived, 0).position, 32u);
    EXPECT_EQ(Member(derived, 0).flags, 0);
    EXPECT_EQ(Member(derived, 1).flags, SYM_MEMBER_VIRTUAL_BASE);
    EXPECT_EQ(SYM_VirtualBaseIndex(Member(derived, 1)), 3);
    EXPECT_EQ(header->vtableMember, 4);

    // Once done, a second completion changes nothing.
    const std::vector<std::string> before = MemberNames(derived);
    EXPECT_EQ(SYM_CompleteType(derived, false), derived);
    EXPECT_EQ(MemberNames(derived), before);
    EXPECT_EQ(SYM_MemberHeader(derived)->baseCount, 2);
}

TEST_F(SymTypeCompleteTest, QualifiedSchemeCutsOwnSuffixesAndTakesBases) {
    SymTypeRecord *i32 = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *shape = PendingClass(
        SYM_TYPE_CLASS, "Shape", {{"count__5Shape", i32}, {"_hid__5Shape", i32}}, SYM_HEADER_QUALIFIED_BASES);
    SymTypeRecord *circle = PendingClass(
        SYM_TYPE_CLASS, "Circle", {{"count__5Shape", i32}, {"id__5Shape", i32}, {"radius__6Circle", i32}},
        SYM_HEADER_QUALIFIED_BASES);
    SymTypeRecord *holder = PendingClass(
        SYM_TYPE_CLASS, "Holder",
        {{"PShape", Type(SYM_TYPE_POINTER, 4, nullptr, shape)}, {"OShape", shape}, {"_internal", i32}},
        SYM_HEADER_QUALIFIED_BASES);
    SymTypeRecord *choice = PendingClass(SYM_TYPE_UNION, "Choice", {{"a__6Choice", i32}, {"b__5Shape", i32}},
                                         SYM_HEADER_QUALIFIED_BASES);
    Generate();
    SYM_CompleteType(shape, false);
    EXPECT_EQ(MemberNames(shape), (std::vector<std::string>{"count", "_hid"}));
    EXPECT_EQ(MemberNames(shape, true), (std::vector<std::string>{"count"}));
    SYM_CompleteType(circle, false);
    EXPECT_EQ(MemberNames(circle), (std::vector<std::string>{"Shape", "radius"}));
    EXPECT_EQ(Member(circle, 0).type, shape);
    EXPECT_EQ(SYM_MemberHeader(circle)->baseCount, 1);
    SYM_CompleteType(holder, false);
    EXPECT_EQ(MemberNames(holder), (std::vector<std::string>{"Shape", "@Shape", "_Shape", "_internal"}));
    EXPECT_EQ(MemberNames(holder, true), (std::vector<std::string>{"Shape"}));
    EXPECT_EQ(Member(holder, 0).flags, SYM_MEMBER_VIRTUAL_BASE);
    EXPECT_EQ(SYM_VirtualBaseIndex(Member(holder, 0)), 1);
    SYM_CompleteType(choice, false);
    EXPECT_EQ(MemberNames(choice), (std::vector<std::string>{"a", "b__5Shape"}));
}

// Static members find their global symbols (also through the mangled name), methods their types,
// base entries known by name their type.
TEST_F(SymTypeCompleteTest, StaticMembersMethodsAndNamedBases) {
    SymTypeRecord *i32 = Type(SYM_TYPE_SIGNED, 4, "int");
    SymTypeRecord *dbl = Type(SYM_TYPE_FLOAT, 8, "double");
    SymTypeRecord *base = Type(SYM_TYPE_CLASS, 4, "Base", nullptr, 0, SYM_TYPE_FLAG_SORTED);
    SymbolRecord *plainStatic = Sym(SYM_KIND_DATA, 0x100, 0x103, "Shape_total");
    plainStatic->type = i32;
    plainStatic->attributes = 0x08;
    SymbolRecord *mangledStatic = Sym(SYM_KIND_DATA, 0x104, 0x107, "_ZN5Shape5countE");
    mangledStatic->type = i32;
    SymbolRecord *method = Sym(SYM_KIND_FUNCTION, 0x1000, 0x10FF, "_ZNK5Shape4areaEv");
    method->type = Type(SYM_TYPE_FUNCTION, 0, nullptr, dbl);
    SymMethod methods[2] = {};
    methods[0].linkageName = "_ZNK5Shape4areaEv";
    methods[0].linkageLength = 17;
    methods[1].linkageName = "_ZNK5Shape7missingEv";
    methods[1].linkageLength = 20;
    const auto text = [](const char *t) { return reinterpret_cast<std::uintptr_t>(t); };
    SymTypeRecord *shape = PendingClass(
        SYM_TYPE_CLASS, "Shape",
        {{"", nullptr, 0, 0},
         {"total", nullptr, SYM_MEMBER_STATIC | SYM_MEMBER_UNLINKED, text("Shape_total")},
         {"count", nullptr, SYM_MEMBER_STATIC | SYM_MEMBER_UNLINKED | SYM_MEMBER_QUALIFIED, text("count")},
         {"nowhere", nullptr, SYM_MEMBER_STATIC | SYM_MEMBER_UNLINKED, text("no_symbol")}},
        0, {methods[0], methods[1]});
    auto *members = static_cast<SymMember *>(shape->data);
    SYM_MemberHeader(shape)->baseCount = 1;
    members[0].name = "Base";
    members[0].nameLength = 4;
    Generate();
    SYM_DemangleSettings().style = SYM_DEMANGLE_IA64;
    SYM_InitDemangler();
    SYM_CompleteType(shape, false);
    EXPECT_EQ(members[0].type, base);
    EXPECT_EQ(members[1].type, i32);
    EXPECT_EQ(members[1].position, reinterpret_cast<std::uintptr_t>(plainStatic));
    EXPECT_EQ(members[1].flags, SYM_MEMBER_STATIC | SYM_MEMBER_LINKED_ATTR);
    EXPECT_EQ(members[2].position, reinterpret_cast<std::uintptr_t>(mangledStatic));
    EXPECT_EQ(members[2].flags, SYM_MEMBER_STATIC);
    EXPECT_EQ(members[3].flags, SYM_MEMBER_STATIC | SYM_MEMBER_UNLINKED);
    EXPECT_EQ(members[3].type, nullptr);
    SymMethod *entries = SYM_MethodEntries(shape);
    EXPECT_EQ(entries[0].type, dbl);
    EXPECT_EQ(entries[1].type, nullptr);
    EXPECT_EQ(shape->flags & SYM_TYPE_FLAG_PENDING, 0);
}

TEST_F(SymTypeCompleteTest, OtherKindsAndEmptyInputStayAsTheyAre) {
    SymTypeRecord *e = Type(SYM_TYPE_ENUM, 4, "e", nullptr, 0, SYM_TYPE_FLAG_PENDING);
    Generate();
    EXPECT_EQ(SYM_CompleteType(e, true), e);
    EXPECT_NE(e->flags & SYM_TYPE_FLAG_PENDING, 0);
    EXPECT_EQ(SYM_CompleteType(nullptr, true), nullptr);
    EXPECT_EQ(SYM_ResolveTypedefByName(nullptr), nullptr);
    EXPECT_EQ(SYM_FindFirstSymbolNamed(nullptr, 0), nullptr);
}
