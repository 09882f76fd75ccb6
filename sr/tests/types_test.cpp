// The type registry, the factory's choice of class, UID names and the name-entry formatters.
#include <string>
#include <vector>

#include "sr/sharedresource.h"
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
    EXPECT_EQ(SR_RegisterType(900, "Orphan", 899), nullptr);
    const std::int32_t unknownAlso[] = {899, SR_TYPE_NO_BASE};
    EXPECT_EQ(SR_RegisterType(900, "Orphan", 0, unknownAlso), nullptr);
    EXPECT_EQ(SR_FindType(900), nullptr);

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
    CSRType *linked = SR_RegisterType(900, "LinkedCore", 5, also);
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
    // Type 900 derives from Peripheral (6) and has Chip (3) as extra base.
    CSRType *derived = SR_RegisterType(900, "SubPeripheral", 6);
    ASSERT_NE(derived, nullptr);
    derived->AddExtraBase(SR_FindType(3));
    ASSERT_NE(SR_AddUIDName(6, 1, "BaseName"), nullptr);
    ASSERT_NE(SR_AddUIDName(900, 1, "OwnName"), nullptr);
    ASSERT_NE(SR_AddUIDName(6, 2, "FromBase"), nullptr);
    ASSERT_NE(SR_AddUIDName(3, 4, "FromAssociate"), nullptr);
    SRUIDNameEntry *group = SR_AddUIDName(900, 6, "Group");
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->AddSubName(9, "Member"), nullptr);
    EXPECT_EQ(SR_AddUIDName(900, 1, "Again"), nullptr);
    EXPECT_EQ(SR_AddUIDName(999, 1, "NoType"), nullptr);

    CSRComponent *node = Make(target, 1, 0, 900);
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
        SRUIDNameEntry *record = SR_FindNameEntry(c.parent, c.uid);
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
        EXPECT_EQ(c.formatter->Describe(c.component, out, c.kind), c.answer) << c.text;
        EXPECT_STREQ(out.Text(), c.text);
    }
    SR_SetValueU32(holder, 2, 4, 17);
    ZRTL::CStringBuf out;
    gui.Describe(holder->FindSubComponent(2, 4), out, 2);
    EXPECT_STREQ(out.Text(), "17");
}

TEST_F(SrTest, GetInfoUsesTheFormattersAnswers) {
    SRUIDNameEntry *record = SR_AddUIDName(6, 2, "Mode");
    ASSERT_NE(record, nullptr);
    record->SetValueFormatter(new CSRUIDNameEntryInfo_ComplexEnumSepString("off,on", ',', false), true);
    record->SetUidFormatter(new CSRUIDNameEntryInfo_GUIIdx(), true);
    CSRComponent *core = Make(target, 1, 0, 6);
    SR_SetValueU32(core, 2, SR_NONE, 1);
    CSRComponent *mode = core->FindSubComponent(2, SR_NONE);
    struct Case {
        std::uint32_t kind;
        bool written;
        const char *text;
    };
    const Case cases[] = {
        {1, true, "Mode"},      {2, true, "on"},      {3, true, "GUI:02 (2)"}, {4, true, "#"},
        {5, true, "13"},        {6, true, "13"},      {7, true, "(0x450)"},    {9, true, "uint32_t"},
        {10, true, "uint32_t"}, {11, true, "GUI:02"}, {12, false, ""},         {13, true, "on"},
        {15, true, "#"},        {8, false, ""},       {0x21, true, "Mode"},
    };
    for (const Case &c : cases) {
        ZRTL::CStringBuf out;
        EXPECT_EQ(mode->GetInfo(out, c.kind), c.written) << c.kind;
        EXPECT_STREQ(out.Text(), c.text) << c.kind;
    }
}

TEST_F(SrTest, BuiltinTypeTable) {
    std::uint32_t registered = 0;
    for (std::int32_t id = 0; id < 1000; ++id) {
        registered += SR_FindType(id) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(registered, 278u) << "277 built-in types and Component";
    struct Case {
        std::int32_t id;
        const char *name;
        std::int32_t base; // -2: no base
    } cases[] = {
        {1, "Root", 0},
        {54, "SimpleValueBasedVariant", 0},
        {69, "int32_t_p", 54},
        {65, "m_u_int32_p", 67},
        {351, "PXMRAPITrace", 154},
        {102, "CSETBTC", 30},
        {168, "MODEL", 144},
        {144, "MODEL", 0},
        {230, "Physical Trace Channel", 29},
        {363, nullptr, 0},
        {357, "C2000DummyChip", 358},
        {0, "Component", -2},
    };
    for (const Case &c : cases) {
        CSRType *type = SR_FindType(c.id);
        if (c.name == nullptr) {
            EXPECT_EQ(type, nullptr) << c.id;
            continue;
        }
        ASSERT_NE(type, nullptr) << c.id;
        EXPECT_STREQ(type->GetName(), c.name) << c.id;
        if (c.base == SR_TYPE_NO_BASE) {
            EXPECT_EQ(type->GetBase(), nullptr) << c.id;
        } else {
            ASSERT_NE(type->GetBase(), nullptr) << c.id;
            EXPECT_EQ(type->GetBase()->GetId(), static_cast<std::uint32_t>(c.base)) << c.id;
        }
    }
    // The chain 102 < 30 < 29 < 21; the extra base 101 does not count for IsTypeOf.
    CSRType *etbtc = SR_FindType(102);
    EXPECT_TRUE(etbtc->IsTypeOf(30));
    EXPECT_TRUE(etbtc->IsTypeOf(29));
    EXPECT_TRUE(etbtc->IsTypeOf(21));
    EXPECT_FALSE(etbtc->IsTypeOf(101));
    EXPECT_EQ(SR_RegisterType(3, "Again", 0), nullptr);
    EXPECT_STREQ(SR_FindType(3)->GetName(), "Chip");
    // The names of an extra base still name the sub-components of a parent of the derived type.
    for (const auto &[base, derived] : {std::pair{101, 102}, std::pair{276, 277}}) {
        ASSERT_NE(SR_AddUIDName(base, 900, "OfTheBuffer"), nullptr);
        CSRComponent *parent = Make(target, 1, static_cast<std::uint32_t>(derived), derived);
        SRUIDNameEntry *entry = SR_FindNameEntry(parent, 900);
        ASSERT_NE(entry, nullptr) << derived;
        EXPECT_STREQ(entry->name.Text(), "OfTheBuffer");
    }
}

TEST_F(SrTest, BuiltinUIDNames) {
    CSRComponent *channel = Make(target, 1, 0, 21);         // PhysicalTraceChannel
    CSRComponent *onchip = Make(target, 1, 1, 29);          // OnChipTrace, derived from it
    CSRComponent *logicals = Make(target, 1, 2, 25);        // LogicalTraceChannels
    CSRComponent *trace = Make(target, 1, 3, 154);          // PXMTrace
    CSRComponent *chip = Make(target, 1, 4, 3);             // Chip
    CSRComponent *pch = Make(chip, 47, SR_NONE, 3);         // its PCH
    CSRComponent *port = Make(target, 1, 5, 24);            // DebugPort
    CSRComponent *model = Make(target, 1, 6, 161);          // PXMModel
    CSRComponent *discovery = Make(target, 1, 7, 274);      // XCP Network Discovery Service
    CSRComponent *network = Make(discovery, 2, SR_NONE, 6); // its network
    CSRComponent *slave = Make(network, 2, SR_NONE, 6);     // and the network's slave
    SR_PutValueU8(channel, 0, SR_NONE, 5);
    SR_PutValueU8(onchip, 0, SR_NONE, 7);
    CSRComponent *logical = Make(logicals, 0, 3, 22);
    SR_SetValueU32(trace, 72, SR_NONE, 0x21);
    SR_SetValueU32(trace, 72, 1, 0);
    SR_SetValueU32(trace, 73, SR_NONE, 17);
    SR_PutValueU8(port, 43, 2, 255);
    SR_SetValueU32(model, 10, SR_NONE, 1);
    SR_SetValueU32(model, 8, SR_NONE, 9);
    CSRComponent *config = Make(model, 7, 2);
    SR_GetOrCreateValueText(config, 0, SR_NONE, nullptr, "cfg.xml");

    struct Case {
        CSRComponent *component;
        std::uint32_t kind;
        const char *text;
    } cases[] = {
        {channel->FindSubComponent(0, SR_NONE), 1, "StackMode"},
        {channel->FindSubComponent(0, SR_NONE), 2, "STREAM (5, 0x5)"},
        {onchip->FindSubComponent(0, SR_NONE), 2, "error (7, 0x7)"},
        {logical, 1, "LogicalTraceChannel"},
        {logical, 4, "ONCHIP_4 (3)"},
        {trace->FindSubComponent(72, SR_NONE), 2, "FIFO|STREAM"},
        {trace->FindSubComponent(72, 1), 2, ""},
        {trace->FindSubComponent(73, SR_NONE), 2, "HW8 (17, 0x11)"},
        {port->FindSubComponent(43, 2), 1, "Driver TCK0"},
        {port->FindSubComponent(43, 2), 2, "Multi (255, 0xff)"},
        {port->FindSubComponent(43, 2), 4, "TolvaneC (2)"},
        {model->FindSubComponent(10, SR_NONE), 2, "ON"},
        {model->FindSubComponent(8, SR_NONE), 2, "error (9, 0x9)"},
        {config, 4, "cfg.xml (2)"},
        // A text is no number: the value's own form, no name.
        {SR_GetOrCreateValueText(model, 8, 1, nullptr, "x"), 2, "\"x\""},
        {Make(pch, 1, SR_NONE), 1, "pmode"},
        {Make(chip, 6, SR_NONE), 1, "LogOptions"},
        {Make(slave, 4, SR_NONE), 1, "available"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.component, nullptr) << c.text;
        EXPECT_STREQ(SR_GetInfoText(c.component, c.kind).Text(), c.text) << c.kind;
    }
    // The bit-set names of an empty mask: the value column stays empty, and that is still a name.
    ZRTL::CStringBuf none;
    EXPECT_TRUE(trace->FindSubComponent(72, 1)->GetInfo(none, 13));
    EXPECT_STREQ(none.Text(), "");
}

TEST_F(SrTest, NamesOutliveTheCallersText) {
    CSRComponent *node = Make(target, 1, 0, 6);
    CSRUIDNameEntryInfo_ComplexEnumSepString *names = nullptr;
    {
        std::string name = "a name built at run time";
        std::string list = "first option|second option|third";
        ASSERT_NE(SR_AddUIDName(6, 77, name.c_str()), nullptr);
        node->SetName(name.c_str());
        names = new CSRUIDNameEntryInfo_ComplexEnumSepString(list.c_str(), '|', false);
        name.assign(name.size(), 'x');
        list.assign(list.size(), 'x');
    }
    SR_FindNameEntry(node, 77)->SetValueFormatter(names, true);
    SR_SetValueU32(node, 77, SR_NONE, 1);
    EXPECT_STREQ(node->GetName(), "a name built at run time");
    EXPECT_STREQ(SR_FindNameEntry(node, 77)->name.Text(), "a name built at run time");
    EXPECT_STREQ(SR_GetInfoText(node->FindSubComponent(77, SR_NONE), 2).Text(), "second option");
}

TEST_F(SrTest, ModulesAddTheirTablesAfterTheBuiltinOnes) {
    static std::vector<std::string> calls;
    calls.clear();
    SrSharedResourceSeam &seam = SR_SharedResourceSeam();
    seam.registerModuleFactoryItems = [] {
        const bool builtinItems = SR_FindType(0)->GetFactory()->Find(41, SR_ANY) != nullptr;
        const bool names = SR_FindType(24)->FindUIDName(0) != nullptr;
        calls.push_back(std::string("items") + (builtinItems ? "+" : "-") + (names ? "+" : "-"));
    };
    seam.declareModuleUIDNames = [] {
        calls.push_back(std::string("names") + (SR_FindType(24)->FindUIDName(0) != nullptr ? "+" : "-"));
    };
    SR_ShutdownComponentTree();
    ASSERT_EQ(SR_InitComponentTree(0), SR_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"items+-", "names+"}));
    // A tree already started does not enter them again.
    ASSERT_EQ(SR_InitComponentTree(0), SR_OK);
    EXPECT_EQ(calls.size(), 2u);
}
