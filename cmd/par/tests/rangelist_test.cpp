#include "cmd/par/rangelist.h"

#include "cmd/par/tests/addr_fixture.h"

namespace {

using RangeLists = AddressTest;

TEST_F(RangeLists, NumericSortAndMerge) {
    struct Case {
        Intervals in, out;
    } cases[] = {
        {{{0, 5}, {3, 10}}, {{0, 10}}},
        {{{0, 5}, {6, 10}}, {{0, 10}}}, // adjacent
        {{{0, 5}, {7, 10}}, {{0, 5}, {7, 10}}},
        {{{20, 30}, {1, 10}}, {{1, 10}, {20, 30}}},
        {{{0, 100}, {10, 20}}, {{0, 100}}},
        {{{0, 5}, {0, 3}}, {{0, 5}}}, // equal starts at 0: start - 1 must not wrap to the top
        {{{9, 9}, {5, 6}, {7, 8}, {0, 1}}, {{0, 1}, {5, 9}}},
        {{{0xFFFFFFFFFFFFFFF0ull, 0xFFFFFFFFFFFFFFFFull}, {0, 3}},
         {{0, 3}, {0xFFFFFFFFFFFFFFF0ull, 0xFFFFFFFFFFFFFFFFull}}},
    };
    for (const Case &c : cases) {
        SetRange(Right(), c.in);
        PAR_SortRangeList();
        PAR_MergeRangeList();
        EXPECT_EQ(ReadRange(Right()), c.out);
    }
}

TEST_F(RangeLists, AddressSortAndMerge) {
    SetAddrRange(Right(), 0x21100000u, {{0x300, 0x3FF}, {0x0, 0x10}, {0x400, 0x500}, {0x0, 0x8}});
    PAR_sort_AdrR();
    PAR_komp_AdrR();
    EXPECT_EQ(ReadAddrRange(Right()), (Intervals{{0x0, 0x10}, {0x300, 0x500}}));
}

TEST_F(RangeLists, TypeFiveKeysAreLinearSegmentAddresses) {
    ParAddressModel type5{5, nullptr, 0xFFFFFFFFu, 1, 1, 0xFFFFFFFFu, {0, 0, 0}};
    PAR_SetCurrentAddressModel(&type5);
    // 0x1234:0x0010 and 0x1235:0x0000 are both linear 0x12350: the same start.
    SetAddrRange(Right(), 0x21100000u, {{0x12350000u, 0x12350004u}, {0x12340010u, 0x12340020u}}, 5);
    PAR_sort_AdrR();
    PAR_komp_AdrR();
    EXPECT_EQ(ReadAddrRange(Right()), (Intervals{{0x12350000u, 0x12340020u}}));
}

TEST_F(RangeLists, InconsistentAddressListsRaiseInternalErrors) {
    struct Case {
        uint32_t type, secondAccess;
        const char *check;
    } cases[] = {
        {32, 0x21100002u, "PAR_sort_AdrR.i4"},
        {1, 0x21100002u, "PAR_sort_AdrR.i0"},
        {66, 0x21100001u, "PAR_sort_AdrR.i9"},
    };
    for (const Case &c : cases) {
        SetAddrRange(Right(), 0x21100001u, {{0x300, 0x3FF}, {0x100, 0x1FF}}, c.type);
        Right().value.adrr.elemente[2].access = c.secondAccess;
        Right().value.adrr.elemente[3].access = c.secondAccess;
        try {
            PAR_sort_AdrR();
            ADD_FAILURE() << c.check << " not raised";
        } catch (const HostErrorUnwind &e) {
            EXPECT_EQ(e.Id(), ParId(377));
            ASSERT_FALSE(e.Inserts().empty());
            EXPECT_EQ(e.Inserts()[0], c.check);
            if (c.type == 66) {
                EXPECT_EQ(e.Inserts().at(1), "42");
            }
        }
    }
}

} // namespace
