// The type registry, the factory's choice of class, UID names and the name-entry formatters.
#include <string>

#include "sr/tests/srtest.h"
#include "sr/types.h"
#include "sr/uidnames.h"
#include "sr/valueaccess.h"

namespace {

struct Special : CSRComponent {
    explicit Special(const SRComponentCreateInfo &info) : CSRComponent(info) {}
};

std::uint32_t HexName(char *buffer, std::uint32_t number) {
    return static_cast<std::uint32_t>(std::snprintf(buffer, 1024, "H%X", number));
}

} // namespace

TEST_F(SrTest, RegistryChainsEndAtComponent) {
    CSRType *link = SR_FindType(7);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(SR_RegisterType(7, "Other", 0), nullptr);
    EXPECT_STREQ(SR_FindType(7)->GetName(), "Link");
    EXPECT_EQ(SR_RegisterType(300, "Orphan", 299), nullptr);
    const std::int32_t unknownAlso[] = {299, SR_TYPE_NO_BASE};
    EXPECT_EQ(SR_RegisterType(300, "Orphan", 0, unknownAlso), nullptr);
    EXPECT_EQ(SR_FindType(300), nullptr);

    for (std::int32_t id : {1, 7, 10, 20, 40, 41, 57, 67, 69, 70}) {
        EXPECT_TRUE(SR_FindType(id)->IsTypeOf(0)) << id;
    }
    for (std::int32_t id = 10; id <= 20; ++id) {
        EXPECT_TRUE(SR_FindType(id)->IsTypeOf(54)) << id;
    }
    for (std::int32_t id : {40, 41, 69, 70}) {
        EXPECT_TRUE(SR_FindType(id)->IsTypeOf(54)) << id;
    }
    for (std::int32_t id = 57; id <= 66; ++id) {
        EXPECT_FALSE(SR_FindType(id)->IsTypeOf(54)) << id;
        EXPECT_TRUE(SR_FindType(id)->IsTypeOf(67)) << id;
    }
    // An also-type counts in the kind-of set but not along the base chain.
    const std::int32_t also[] = {7, SR_TYPE_NO_BASE};
    CSRType *linked = SR_RegisterType(300, "LinkedCore", 5, also);
    ASSERT_NE(linked, nullptr);
    EXPECT_TRUE(linked->IsKindOf(7));
    EXPECT_FALSE(linked->IsTypeOf(7));
    EXPECT_TRUE(linked->IsTypeOf(5));
}

TEST_F(SrTest, FactoryPrefersTheParentsOwnItem) {
    CSRType *core = SR_FindType(5);
    ASSERT_TRUE(core->GetFactory()->InsertSafe(std::make_unique<CSRComponentFactoryItem<Special>>(17, 5)));
    CSRComponent *coreNode = Make(target, 1, 0, 5);
    CSRComponent *chipNode = Make(target, 1, 1, 3);
    struct Case {
        CSRComponent *parent;
        std::int32_t typeId;
        std::uint32_t uid;
        bool special;
        std::int32_t realType;
    };
    const Case cases[] = {
        {coreNode, 17, 5, true, 0},
        {coreNode, 17, 6, false, 17},
        {chipNode, 17, 5, false, 17},
        {chipNode, 41, 5, false, 41},
        // No item along the chain of type 26: the plain component of type 0.
        {chipNode, 26, 5, false, 0},
    };
    for (const Case &c : cases) {
        CSRComponentFactoryItemBase *item = c.parent->FindFactoryItem(c.typeId, c.uid);
        ASSERT_NE(item, nullptr) << c.typeId;
        SRComponentCreateInfo info;
        info.typeId = c.typeId;
        info.uid = c.uid;
        info.index = 0;
        info.parent = c.parent;
        CSRComponent *made = item->Create(info);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(dynamic_cast<Special *>(made) != nullptr, c.special) << c.typeId << "/" << c.uid;
        EXPECT_EQ(made->GetRealType()->GetId(), static_cast<std::uint32_t>(c.realType)) << c.typeId;
        EXPECT_EQ(made->GetTypeId(), c.typeId);
        delete made;
    }
    EXPECT_EQ(chipNode->FindFactoryItem(999, 1), nullptr);
}

TEST_F(SrTest, DuplicateFactoryItemIsReportedOnce) {
    CSRComponentFactory *factory = SR_FindType(0)->GetFactory();
    const std::size_t before = QVX_AreaLines(0).size();
    EXPECT_FALSE(factory->InsertSafe(std::make_unique<CSRComponentFactoryItem<CSRComponent>>(41, SR_ANY)));
    const std::vector<std::string> lines = QVX_AreaLines(0);
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find("CSRComponentFactory::InsertSafe"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("item with key ID 41, UID -2 already exists"), std::string::npos)
        << lines.back();
    // The first item stays: it still builds the string class.
    SRComponentCreateInfo info;
    info.typeId = 41;
    info.uid = 1;
    info.parent = target;
    CSRComponent *made = factory->Find(41, SR_ANY)->Create(info);
    EXPECT_NE(made->QueryAs<CSRSimpleValue_string>(), nullptr);
}

TEST_F(SrTest, UidNamesFollowTheParentsType) {
    // Type 300 derives from Core (5) and is associated with Chip (3).
    CSRType *derived = SR_RegisterType(300, "SubCore", 5);
    ASSERT_NE(derived, nullptr);
    derived->AddAssociatedType(SR_FindType(3));
    ASSERT_NE(SR_AddUidName(5, 1, "BaseName"), nullptr);
    ASSERT_NE(SR_AddUidName(300, 1, "OwnName"), nullptr);
    ASSERT_NE(SR_AddUidName(5, 2, "FromBase"), nullptr);
    ASSERT_NE(SR_AddUidName(3, 4, "FromAssociate"), nullptr);
    SRUIDNameRecord *group = SR_AddUidName(300, 6, "Group");
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->AddSubName(9, "Member"), nullptr);
    EXPECT_EQ(SR_AddUidName(300, 1, "Again"), nullptr);
    EXPECT_EQ(SR_AddUidName(999, 1, "NoType"), nullptr);

    CSRComponent *node = Make(target, 1, 0, 300);
    CSRComponent *groupNode = Make(node, 6, 0);
    struct Case {
        CSRComponent *parent;
        std::uint32_t uid;
        const char *name; // null: no record
    };
    const Case cases[] = {
        {node, 1, "OwnName"},     {node, 2, "FromBase"},   {node, 4, "FromAssociate"},
        {groupNode, 9, "Member"}, {groupNode, 8, nullptr}, {node, 77, nullptr},
    };
    for (const Case &c : cases) {
        SRUIDNameRecord *record = SR_FindUidName(c.parent, c.uid);
        if (c.name == nullptr) {
            EXPECT_EQ(record, nullptr) << c.uid;
        } else {
            ASSERT_NE(record, nullptr) << c.uid;
            EXPECT_STREQ(record->name.Text(), c.name);
        }
    }
    // GetName: own name, then the uid name, then the type name.
    CSRComponent *member = Make(groupNode, 9, 0, 5);
    EXPECT_STREQ(member->GetName(), "Member");
    member->SetName("Mine");
    EXPECT_STREQ(member->GetName(), "Mine");
    EXPECT_STREQ(Make(groupNode, 8, 0, 5)->GetName(), "Core");
}

TEST_F(SrTest, NameEntryFormatters) {
    CSRComponent *holder = Make(target, 1, 0);
    CSRSimpleValue_uint32_t *five = SR_SetValueU32(holder, 1, 0, 5);
    CSRSimpleValue_uint32_t *one = SR_SetValueU32(holder, 1, 1, 1);
    CSRSimpleValue_uint32_t *three = SR_SetValueU32(holder, 2, 3, 3);
    CSRSimpleValue_string *text = SR_GetOrCreateValueText(holder, 3, 0, nullptr, "x");
    CSRUIDNameEntryInfo_ComplexEnumSepString bits("A,B,C", ',', true);
    CSRUIDNameEntryInfo_ComplexEnumSepString plain("A,B,C", ',', false);
    CSRUIDNameEntryInfo_GUIIdx gui;
    CSRUIDNameEntryInfo_ComplexEnumWin hex(HexName);
    struct Case {
        CSRUIDNameEntryInfo *formatter;
        CSRComponent *component;
        std::uint32_t kind;
        int answer;
        const char *text;
    };
    const Case cases[] = {
        {&bits, five, 2, SR_FORMAT_WRITTEN, "A,C"},        {&plain, one, 2, SR_FORMAT_WRITTEN, "B"},
        {&plain, three, 2, SR_FORMAT_NOT_HANDLED, ""},     {&plain, three, 3, SR_FORMAT_WRITTEN, "C"},
        {&plain, text, 2, SR_FORMAT_NOT_HANDLED, ""},      {&gui, three, 2, SR_FORMAT_WITH_NUMBER, "GUI:03"},
        {&gui, three, 3, SR_FORMAT_WITH_NUMBER, "GUI:02"}, {&gui, holder, 4, SR_FORMAT_WITH_NUMBER, "0"},
        {&gui, text, 2, SR_FORMAT_NOT_HANDLED, ""},        {&hex, three, 4, SR_FORMAT_WRITTEN, "H3"},
        {&plain, three, 5, SR_FORMAT_NOT_HANDLED, ""},
    };
    for (const Case &c : cases) {
        ZRTL::CStringBuf out;
        EXPECT_EQ(c.formatter->Format(c.component, out, c.kind), c.answer) << c.text;
        EXPECT_STREQ(out.Text(), c.text);
    }
    SR_SetValueU32(holder, 2, 4, 17);
    ZRTL::CStringBuf out;
    gui.Format(holder->FindSubComponent(2, 4), out, 2);
    EXPECT_STREQ(out.Text(), "17");
}

TEST_F(SrTest, GetInfoUsesTheFormattersAnswers) {
    SRUIDNameRecord *record = SR_AddUidName(5, 2, "Mode");
    ASSERT_NE(record, nullptr);
    record->SetValueFormatter(new CSRUIDNameEntryInfo_ComplexEnumSepString("off,on", ',', false), true);
    record->SetUidFormatter(new CSRUIDNameEntryInfo_GUIIdx(), true);
    CSRComponent *core = Make(target, 1, 0, 5);
    SR_SetValueU32(core, 2, SR_NONE, 1);
    CSRComponent *mode = core->FindSubComponent(2, SR_NONE);
    struct Case {
        std::uint32_t kind;
        bool written;
        const char *text;
    };
    const Case cases[] = {
        {1, true, "Mode"},      {2, true, "on"},      {3, true, "GUI:02 (2)"}, {4, true, "#"},
        {5, true, "13"},        {6, true, "13"},      {7, true, "(0x50)"},     {9, true, "uint32_t"},
        {10, true, "uint32_t"}, {11, true, "GUI:02"}, {12, false, ""},         {13, true, "on"},
        {15, true, "#"},        {8, false, ""},       {0x21, true, "Mode"},
    };
    for (const Case &c : cases) {
        ZRTL::CStringBuf out;
        EXPECT_EQ(mode->GetInfo(out, c.kind), c.written) << c.kind;
        EXPECT_STREQ(out.Text(), c.text) << c.kind;
    }
}
