#include "cmd/par/compose.h"

#include "cmd/par/accessclass.h"

#include "cmd/par/tests/addr_fixture.h"

namespace {

using Composition = AddressTest;

TEST_F(Composition, IntegerBecomesAddressOfTheClass) {
    SetInt(Right(), 0x1000);
    ASSERT_EQ(PAR_IntegerToAddress(PAR_ACC_GENERIC, 0), 0);
    EXPECT_EQ(Right().value.type, PAR_OP_ADDRESS);
    EXPECT_EQ(Right().length, 24u);
    EXPECT_EQ(Right().value.adr, (ParAddressElement{32, 0, 0x1000, 0x3F100000u, 0}));

    SetInt(Right(), 0xFFFFFFFFu);
    EXPECT_EQ(PAR_IntegerToAddress(0x21100000u, 0), 0);
    EXPECT_EQ(Right().value.adr.address, 0xFFFFFFFFu);
    // Beyond 32 bits the offset would name another location: refused, reported as 442.
    SetInt(Right(), 0x100000000ull);
    EXPECT_EQ(PAR_IntegerToAddress(0x21100000u, 0), 7);
    EXPECT_EQ(PAR_CompositionError(ParComposeRoutine::IntegerToAddress, 7), 442);

    PAR_SetCurrentAddressModel(PAR_NoProcessorAddressModel());
    SetInt(Right(), 1);
    EXPECT_EQ(PAR_IntegerToAddress(0x21100000u, 0), -1);
    EXPECT_EQ(PAR_CompositionError(ParComposeRoutine::IntegerToAddress, -1), 279);
}

TEST_F(Composition, SegmentAndMachineIdRoutines) {
    struct Case {
        const char *what;
        uint64_t segment, offset;
        bool viaMachineIdRoutine;
        uint64_t machineId;
        int failure, error;
        uint32_t access; // on success
    } cases[] = {
        {"5:0x1000", 5, 0x1000, false, 0, 0, 0, 0x3F100005u},
        {"0xFFFF:0xFFFFFFFF", 0xFFFF, 0xFFFFFFFF, false, 0, 0, 0, 0x3F10FFFFu},
        {"0x10000:0", 0x10000, 0, false, 0, 1, 359, 0},
        {"1:0x100000000", 1, 0x100000000ull, false, 0, 7, 442, 0},
        {"30:::2:0x10", 2, 0x10, true, 30, 0, 0, 0x3F100002u},
        {"31:::0x100", 0, 0x100, true, 31, 10, 448, 0},
        {"machine 0x10000:0", 0x10000, 0, true, 0, 1, 359, 0},
    };
    for (const Case &c : cases) {
        SetInt(Left(), c.segment);
        SetInt(Right(), c.offset);
        int failure = 0;
        ParComposeRoutine routine = ParComposeRoutine::Segment;
        if (c.viaMachineIdRoutine) {
            routine = ParComposeRoutine::MachineIdSpaceId;
            failure = PAR_Combine_Accessmode_MachineId_SpaceId_BankNo_Segment_Offset_To_Address(
                PAR_ACC_GENERIC, 0, c.machineId, 0, 0, true, false, true, false);
        } else {
            failure = PAR_Combine_Accessmode_Segment_Offset_To_Address(PAR_ACC_GENERIC, 0);
        }
        EXPECT_EQ(failure, c.failure) << c.what;
        if (failure) {
            EXPECT_EQ(PAR_CompositionError(routine, failure), c.error) << c.what;
            continue;
        }
        EXPECT_EQ(Right().value.adr, (ParAddressElement{32, 0, c.offset, c.access, 0})) << c.what;
    }
    // A space id with the MMUSPACES switch: '3::0x40'.
    SetInt(Right(), 0x40);
    EXPECT_EQ(PAR_Combine_Accessmode_MachineId_SpaceId_BankNo_Segment_Offset_To_Address(
                  0x21100000u, 0, 0, 3, 0, false, true, false, false),
              0);
    EXPECT_EQ(Right().value.adr.access, 0x21100003u);
    SetInt(Right(), 0x40);
    EXPECT_EQ(PAR_Combine_Accessmode_MachineId_SpaceId_BankNo_Segment_Offset_To_Address(
                  0x21100000u, 0, 0, 0x10000, 0, false, true, false, false),
              11);
    // Type 32 has no banks.
    SetInt(Left(), 1);
    SetInt(Right(), 0x40);
    EXPECT_EQ(PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(PAR_ACC_GENERIC, 0, 2), 3);
}

TEST_F(Composition, SegmentedTypesFoldTheSegmentIntoTheOffset) {
    ParAddressModel type5{5, nullptr, 0xFFFFFFFFu, 1, 1, 0xFFFFFFFFu, {0, 0, 0}};
    PAR_SetCurrentAddressModel(&type5);
    SetInt(Left(), 0x1234);
    SetInt(Right(), 0x10);
    ASSERT_EQ(PAR_Combine_Accessmode_Bankno_Segment_Offset_To_Address(0x21100000u, 0, 7), 0);
    EXPECT_EQ(Right().value.adr, (ParAddressElement{5, 0, 0x12340010u, 0x21100007u, 0}));
    EXPECT_EQ(PAR_Get_SegmentAdr(), (0x21100007u << 16) | 0x1234u);
    SetInt(Left(), 1);
    SetInt(Right(), 0x10000);
    EXPECT_EQ(PAR_Combine_Accessmode_Segment_Offset_To_Address(0x21100000u, 0), 2);
}

TEST_F(Composition, RangeBecomesAddressRange) {
    SetRange(Right(), {{0x100, 0x1FF}, {0x300, 0x3FF}});
    ASSERT_EQ(PAR_RangeToAddressRange(0x21100000u, 0), 0);
    EXPECT_EQ(ReadAddrRange(Right()), (Intervals{{0x100, 0x1FF}, {0x300, 0x3FF}}));
    EXPECT_EQ(Right().value.adrr.elemente[3].access, 0x21100000u);
    EXPECT_EQ(Right().value.adrr.elemente[3].type, 32u);

    SetRange(Right(), {{0x100, 0x100000000ull}});
    EXPECT_EQ(PAR_RangeToAddressRange(0x21100000u, 0), 7);
    SetRange(Right(), {{1, 2}});
    Right().value.r.elnumber = 66;
    EXPECT_EQ(PAR_RangeToAddressRange(0x21100000u, 0), 2);
    EXPECT_EQ(PAR_CompositionError(ParComposeRoutine::RangeToAddressRange, 2), 297);
}

TEST_F(Composition, BitAddressOfType12) {
    // 'B:0x100.3': the bit number becomes an address of the bit class, the word part is added x16.
    ParAddressModel type12{12, nullptr, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu, {0, 0, 0}};
    PAR_SetCurrentAddressModel(&type12);
    SetInt(Right(), 3);
    ASSERT_EQ(PAR_IntegerToAddress(PAR_Get_BitAccessmode(), 0), 0);
    SetInt(Left(), 0x100);
    ASSERT_EQ(PAR_ComposeBitAddress(), 0);
    EXPECT_EQ(Right().value.adr, (ParAddressElement{12, 0, 0x1003, 0x00030000u, 0}));
}

TEST_F(Composition, SegmentOfASymbolAddress) {
    SetAddr(Right(), 0x21100009u, 0x100);
    EXPECT_EQ(PAR_Get_SegmentAdr(), 9u);
    SetAddr(Right(), 0x21100009u, 0x100, 0, 66);
    EXPECT_EQ(RaisedId([] { PAR_Get_SegmentAdr(); }), ParId(377));
}

} // namespace
