#include "cmd/par/address.h"

#include "cmd/par/accessclass.h"
#include "cmd/par/tests/addr_fixture.h"

namespace {

using AddressTypes = AddressTest;

TEST_F(AddressTypes, ValidTypesAreExactlyTheListedOnes) {
    const std::vector<uint32_t> valid = {1,  5,  7,  9,   11,  13,  15,  32,  33,  35,  44,  46,  65,  67,
                                         72, 74, 76, 135, 143, 146, 154, 162, 165, 173, 191, 194, 197, 201};
    const std::vector<uint32_t> invalid = {0,   6,   10,  14,  34,  45,  66,  73,        77,
                                           134, 136, 142, 144, 145, 147, 153, 163,       172,
                                           174, 190, 192, 193, 198, 200, 202, 0xFFFFFFFF};
    for (uint32_t t : valid)
        EXPECT_EQ(PAR_CheckAddressType(t), 0) << t;
    for (uint32_t t : invalid)
        EXPECT_EQ(PAR_CheckAddressType(t), -1) << t;
    // The invalid type travels as the first insert text of the next PAR error, in hexadecimal.
    PAR_CheckAddressType(0x42);
    try {
        PAR_Error(377, nullptr);
    } catch (const HostErrorUnwind &e) {
        ASSERT_FALSE(e.Inserts().empty());
        EXPECT_EQ(e.Inserts()[0], "42");
    }
}

TEST_F(AddressTypes, KindsFollowTheFamilyLists) {
    struct Case {
        uint32_t type;
        bool spaceId, plain, bits64;
    } cases[] = {
        {32, true, false, false},  {1, true, false, false},   {2, false, true, false},
        {5, false, false, false},  {7, false, false, false},  {75, false, true, false},
        {143, false, false, true}, {201, false, false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PAR_IsSpaceIdAddressType(c.type), c.spaceId) << c.type;
        EXPECT_EQ(PAR_IsPlainAddressType(c.type), c.plain) << c.type;
        EXPECT_EQ(PAR_Is64BitAddressType(c.type), c.bits64) << c.type;
    }
}

TEST_F(AddressTypes, NiosModelAndContextSwitch) {
    const ParAddressModel *nios = PAR_NiosAddressModel();
    EXPECT_EQ(PAR_CurrentAddressModel(), nios);
    EXPECT_EQ(nios->type, 32u);
    EXPECT_EQ(nios->classTable, PAR_AccessClassTable(32));
    EXPECT_EQ(nios->highestOffset, 0xFFFFFFFFu);
    EXPECT_EQ(nios->segmentsAllowed, 1u);
    EXPECT_EQ(nios->banksAllowed, 0u);

    PAR_SetCurrentAddressModel(PAR_NoProcessorAddressModel());
    EXPECT_EQ(PAR_CurrentAddressModel()->type, 0u);
    PAR_SetCurrentAddressModel(nullptr);
    EXPECT_EQ(RaisedId([] { PAR_RequireAddressModel(); }), ParId(299));
}

TEST_F(AddressTypes, SwitchesAndCompletionSeamReset) {
    PAR_SetSpaceIdSwitch(true);
    PAR_SetMachineIdSwitch(true);
    PAR_SetZoneSwitch(true);
    PAR_SetAccessClassCompletion([](const ParAddress &a, bool program) {
        return ParAddress{a.address, program ? 0x11100000u : 0x21100000u, 0};
    });
    PAR_ClearSystemSwitches();
    EXPECT_FALSE(PAR_SpaceIdSwitch() || PAR_MachineIdSwitch() || PAR_ZoneSwitch());
    PAR_SetSpaceIdSwitch(true);
    const ParAddress generic{0x100, PAR_ACC_GENERIC, 0};
    EXPECT_EQ(PAR_CompleteAccessClass(generic, false).access, 0x21100000u);
    PAR_AddressResetState();
    EXPECT_FALSE(PAR_SpaceIdSwitch() || PAR_MachineIdSwitch() || PAR_ZoneSwitch());
    EXPECT_EQ(PAR_CompleteAccessClass(generic, true), generic); // no memory layer: unchanged
}

TEST_F(AddressTypes, ElementLayoutAndEquality) {
    const ParAddress a{0x1000, 0x21100001u, 0};
    const ParAddress b{0x1000, 0x21100002u, 0};
    EXPECT_NE(a, b); // equal offsets in spaces 1 and 2 are different addresses
    const ParAddressElement e = ParAddressElement::Make(32, a);
    EXPECT_EQ(e.zero, 0u);
    EXPECT_EQ(e.Address(), a);
}

} // namespace
