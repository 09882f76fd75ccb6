// The reached-code record: ordered sets with ranges absorbing points, the reached-before flag,
// the listing column's cell and the script function.
#include <gtest/gtest.h>

#include <string>

#include "emu/break/diverge.h"
#include "testing/fixture.h"

namespace {

ParAddress At(std::uint64_t offset) {
    return ParAddress{offset, 0x11100000u, 0};
}

std::string Cell(std::uint64_t offset) {
    char text[16];
    EMU_DivergeColumnText(At(offset), text);
    return text;
}

class DivergeRecord : public QvxTest {};

TEST_F(DivergeRecord, RangesAbsorbPointsAndPointsInsideRangesAddNothing) {
    for (std::uint64_t a : {0x108u, 0x100u, 0x104u, 0x120u})
        EXPECT_FALSE(EMU_DivergeInsert(EMU_DIVERGE_STEPPED_FROM, At(a), 0));
    // The range 0x102..0x111 takes 0x104 and 0x108; 0x100 and 0x120 stay.
    EXPECT_FALSE(EMU_DivergeInsert(EMU_DIVERGE_STEPPED_FROM, At(0x102), 0x10));
    EXPECT_EQ(EMU_DivergeNodeCount(EMU_DIVERGE_STEPPED_FROM), 3);
    EXPECT_TRUE(EMU_DivergeInsert(EMU_DIVERGE_STEPPED_FROM, At(0x10C), 0));
    EXPECT_TRUE(EMU_DivergeInsert(EMU_DIVERGE_STEPPED_FROM, At(0x100), 0));
    EXPECT_EQ(EMU_DivergeNodeCount(EMU_DIVERGE_STEPPED_FROM), 3);
    // Coverage: start or inside; without: only a node with a length starting there.
    EXPECT_TRUE(EMU_DivergeInSteppedFrom(At(0x111), true));
    EXPECT_FALSE(EMU_DivergeInSteppedFrom(At(0x112), true));
    EXPECT_FALSE(EMU_DivergeInSteppedFrom(At(0x111), false));
    EXPECT_TRUE(EMU_DivergeInSteppedFrom(At(0x102), false));
    EXPECT_FALSE(EMU_DivergeInSteppedFrom(At(0x100), false));
    // The same start again with another length takes the new length (a line step from the same
    // address over a longer rest of the line).
    EXPECT_TRUE(EMU_DivergeInsert(EMU_DIVERGE_STEPPED_FROM, At(0x102), 0x18));
    EXPECT_TRUE(EMU_DivergeInSteppedFrom(At(0x119), true));
    EXPECT_TRUE(EMU_DivergeInsert(EMU_DIVERGE_STEPPED_FROM, At(0x102), 0));
    EXPECT_TRUE(EMU_DivergeInSteppedFrom(At(0x119), true));
    // Lookups far from the last position find their way back and forth.
    EXPECT_TRUE(EMU_DivergeInSteppedFrom(At(0x100), true));
    EXPECT_FALSE(EMU_DivergeInSteppedFrom(At(0xFF), true));
}

TEST_F(DivergeRecord, ReachedBeforeAndClear) {
    EMU_DivergeAddReached(At(0x40));
    EXPECT_EQ(EMU_DivergeReachedBefore(), 0);
    EMU_DivergeAddReached(At(0x40));
    EXPECT_EQ(EMU_DivergeReachedBefore(), 1);
    EXPECT_TRUE(EMU_DivergeIsReached(At(0x40)));
    EMU_DivergeClear();
    EXPECT_FALSE(EMU_DivergeIsReached(At(0x40)));
    EXPECT_EQ(EMU_DivergeNodeCount(EMU_DIVERGE_REACHED), 0);
}

TEST_F(DivergeRecord, ColumnCellsShowMarkStateAndFlag) {
    EXPECT_STREQ(EMU_DIVERGE_COLUMN_TITLE, "s state  i");
    EMU_DivergeAddTarget(At(0x10));
    EMU_DivergeAddTarget(At(0x20));
    EMU_DivergeAddTarget(At(0x30));
    EMU_DivergeAddReached(At(0x20));
    EMU_DivergeAddReached(At(0x30));
    EMU_DivergeAddSteppedFrom(At(0x30), 0);
    EMU_DivergeAddReached(At(0x40));
    EMU_DivergeAddSteppedFrom(At(0x50), 8);
    EMU_DivergeAddIndirect(At(0x54));
    const struct {
        std::uint64_t address;
        const char *cell;
    } cases[] = {
        {0x10, "  target  "}, {0x20, "  hit     "}, {0x30, "a done    "}, {0x40, "  stop    "},
        {0x50, "h         "}, {0x54, "h        i"}, {0x60, "          "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Cell(c.address), c.cell) << std::hex << c.address;
}

TEST_F(DivergeRecord, ScriptFunctionAnswersFromTheReachedSet) {
    EMU_DivergeAddReached(At(0x1234));
    EXPECT_EQ(QVX_RunCommand("PRINT Step.Diverge.ReachedTarget(P:0x1234)").lines.back(), "1");
    EXPECT_EQ(QVX_RunCommand("PRINT Step.Diverge.ReachedTarget(P:0x1238)").lines.back(), "0");
}

} // namespace
