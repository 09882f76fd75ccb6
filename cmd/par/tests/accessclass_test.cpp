#include "cmd/par/accessclass.h"

#include <cstring>

#include "cmd/par/tests/addr_fixture.h"

namespace {

using AccessClasses = AddressTest;

TEST_F(AccessClasses, NamesToWords) {
    struct Case {
        const char *name;
        uint64_t words;
    } cases[] = {
        {"ed", 0xA1100000u},           {"D", 0x21100000u},
        {"eaup", 0xD1010000u},         {"Nc", 0x00040000u},
        {"APB", 0x00390000u},          {"C", 0x3F100000u},
        {"EA", 0xFF100000u},           {"ej", 0x800B0000u},
        {"EUSR", PAR_NO_ACCESS_CLASS}, {"X", PAR_NO_ACCESS_CLASS},
        {"", PAR_NO_ACCESS_CLASS},     {"DDDDDDDDDDDDDDDDDDDDDDDDDDDDDD", PAR_NO_ACCESS_CLASS},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PAR_FindAccessClass(c.name), c.words) << c.name;
    const std::string huge(5000, 'D');
    EXPECT_EQ(PAR_FindAccessClass(huge.c_str()), PAR_NO_ACCESS_CLASS);

    uint32_t access = 1, attribute = 1;
    EXPECT_EQ(PAR_ScanAccessClassPrefix("enc", &access, &attribute), 1);
    EXPECT_EQ(access, 0x80040000u);
    EXPECT_EQ(PAR_ScanAccessClassPrefix("ZZ", &access, &attribute), 0);
    EXPECT_EQ(access, 0u);

    PAR_SetCurrentAddressModel(PAR_NoProcessorAddressModel());
    EXPECT_EQ(PAR_FindAccessClass("D"), PAR_NO_ACCESS_CLASS);
    EXPECT_EQ(RaisedId([&] { PAR_ScanAccessClassPrefix("D", &access, &attribute); }), ParId(280));
    PAR_SetCurrentAddressModel(nullptr);
    EXPECT_EQ(RaisedId([&] { PAR_ScanAccessClassPrefix("D", &access, &attribute); }), ParId(299));
}

TEST_F(AccessClasses, EveryNiosEntryConvertsBackToItsName) {
    int count = 0;
    for (const ParAccessClassEntry *e = PAR_AccessClassTable(32); e->name[0]; ++e, ++count) {
        EXPECT_EQ(PAR_FindAccessClass(e->name), e->access) << e->name;
        EXPECT_STREQ(PAR_Convert_AccessMode_To_String(32, e->access | 0x7, 0), e->name);
    }
    EXPECT_EQ(count, 50);
    EXPECT_STREQ(PAR_Convert_AccessMode_To_String(32, 0, 0), "empty:");
    EXPECT_STREQ(PAR_Convert_AccessMode_To_String(32, 0x00550000u, 0), ":");
    EXPECT_EQ(RaisedId([] { PAR_Convert_AccessMode_To_String(202, 0x21100000u, 0); }), ParId(377));
}

TEST_F(AccessClasses, DisplayNames) {
    struct Case {
        uint32_t access, attribute;
        const char *name;
    } cases[] = {
        {0x21100000u, 0, "   D:"},   {0xA1100000u, 0, "  ED:"},   {0x00020000u, 0, "  DC:"},
        {0x800C0000u, 0, "EDBG:"},   {0x200E0000u, 0, "  VM:"},   {0x400E0000u, 0, " AVM:"},
        {0x21100005u, 0, "   C:"},   {0x61100000u, 0, "   A:"},   {0xE1100000u, 0, "  EA:"},
        {0xBF100000u, 0, "   E:"},   {0x00190000u, 0, "   DAP:"}, {0x00190000u, 1, "  DAP2:"},
        {0x00190000u, 2, "  DAP?:"}, {0x00590000u, 0, "   AHB:"}, {0x00590000u, 1, "  AHB2:"},
        {0x00590000u, 8, "  AHB9:"}, {0x00590000u, 9, "  AHB?:"}, {0x84590000u, 0, " EZAHB:"},
        {0x84590000u, 1, "EZAHB2:"}, {0x82490000u, 9, "ENAXI?:"}, {0x02290000u, 0, "   C:"},
    };
    char buffer[PAR_DISPLAY_NAME_SIZE];
    for (const Case &c : cases)
        EXPECT_STREQ(PAR_AccessClassDisplayName(c.access, c.attribute, buffer), c.name)
            << std::hex << c.access;
}

TEST_F(AccessClasses, AbsoluteAndRunTimeForms) {
    struct Case {
        const char *name;
        bool aForm, eForm;
    } cases[] = {{"D", true, true},   {"DC", false, true},  {"APB", false, true}, {"J", false, true},
                 {"VM", true, false}, {"AVM", true, false}, {"USR", false, false}};
    for (const Case &c : cases) {
        const uint32_t access = uint32_t(PAR_FindAccessClass(c.name));
        EXPECT_EQ(PAR_Unvalid_A_AccessMode(32, access, 0), c.aForm ? 0 : -1) << c.name;
        EXPECT_EQ(PAR_Unvalid_E_AccessMode(32, access, 0), c.eForm ? 0 : -1) << c.name;
    }
    EXPECT_EQ(RaisedId([] { PAR_Unvalid_A_AccessMode(6, 0x21100000u, 0); }), ParId(377));
}

TEST_F(AccessClasses, PrefixesOnComputedAddresses) {
    ParResult &r = Right();
    // A: clears the space id and the attribute word of a type-32 address.
    SetAddr(r, 0x21100005u, 0x100, 0x00010000u);
    EXPECT_EQ(PAR_ApplyAbsolutePrefix(), 0);
    EXPECT_EQ(r.value.adr.access, 0x61100000u);
    EXPECT_EQ(r.value.adr.attribute, 0u);
    EXPECT_EQ(r.value.adr.address, 0x100u);
    // A on the data cache, E on VM: classes without those forms; nothing changes.
    SetAddr(r, 0x00020000u, 0x100);
    EXPECT_EQ(PAR_ApplyAbsolutePrefix(), 3);
    EXPECT_EQ(r.value.adr.access, 0x00020000u);
    SetAddr(r, 0x000E0000u, 0x100);
    EXPECT_EQ(PAR_ApplyRunTimePrefix(), 3);
    // E on every element of a range.
    SetAddrRange(r, 0x21100002u, {{0x10, 0x20}, {0x40, 0x50}});
    EXPECT_EQ(PAR_ApplyRunTimePrefix(), 0);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(r.value.adrr.elemente[i].access, 0xA1100002u);
    // Another class replaces the class and keeps the space id; an absolute class replaces both.
    SetAddr(r, 0x21100007u, 0x100);
    EXPECT_EQ(PAR_ApplyAccessClassPrefix(0x11100000u, 0), 0);
    EXPECT_EQ(r.value.adr.access, 0x11100007u);
    EXPECT_EQ(PAR_ApplyAccessClassPrefix(0x61100000u, 0), 0);
    EXPECT_EQ(r.value.adr.access, 0x61100000u);
    // Not an address.
    SetInt(r, 5);
    EXPECT_EQ(PAR_ApplyAccessClassPrefix(0x11100000u, 0), 2);
    EXPECT_EQ(PAR_ApplyAbsolutePrefix(), 2);
}

TEST_F(AccessClasses, BitAddressedClassOnlyInType12) {
    EXPECT_EQ(PAR_Bitaddress_AccessMode(0x00030000u), 0);
    EXPECT_EQ(RaisedId([] { PAR_Get_BitAccessmode(); }), ParId(377));
    ParAddressModel type12{12, nullptr, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu, {0, 0, 0}};
    PAR_SetCurrentAddressModel(&type12);
    EXPECT_EQ(PAR_Bitaddress_AccessMode(0x00030000u), 1);
    EXPECT_EQ(PAR_Get_BitAccessmode(), 0x00030000u);
    EXPECT_EQ(PAR_AbsoluteDataAccessWord(), 0x61000000u);
}

} // namespace
