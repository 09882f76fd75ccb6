#include <cstring>
#include <stdexcept>
#include <string>

#include "emu/registerblock.h"
#include "testing/fixture.h"

namespace {

class RegisterBlockTest : public QvxTest {};

TEST_F(RegisterBlockTest, NamesResolveToNumbersAndFields) {
    struct Case {
        const char *name;
        std::uint32_t value;
        bool field;
    };
    const Case cases[] = {
        {"r0", 0, false},
        {"R31", 31, false},
        {"zero", 0, false},
        {"a3", 7, false},
        {"t7", 15, false},
        {"s0", 16, false},
        {"sp", 27, false},
        {"ra", 31, false},
        {"sstatus", 30, false},
        {"PP", 80, false},
        {"ctl0", 32, false},
        {"Status", 32, false},
        {"ctl6", 38, false},
        {"tlbacc", 41, false},
        {"MPUACC", 47, false},
        {"pc", 64, false},
        {"crs", (32u << 16) | (10u << 8) | 6u, true},
        {"PIE", (32u << 16) | 1u, true},
        {"ersie", (33u << 16) | (23u << 8) | 1u, true},
        {"SRS", (30u << 16) | (31u << 8) | 1u, true},
        {"sil", (30u << 16) | (4u << 8) | 6u, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RegisterNameRecord *record = EMU_FindRegisterName(c.name);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->value, c.value);
        EXPECT_EQ(record->field, c.field);
    }
    for (const char *unknown : {"r32", "ctl16", "", "statusx", "STAT"})
        EXPECT_EQ(EMU_FindRegisterName(unknown), nullptr) << unknown;
    EXPECT_EQ(EMU_RegisterFieldMask(EMU_FindRegisterName("CRS")->value), 0xFC00u);
    EXPECT_EQ(EMU_RegisterFieldMask(EMU_FindRegisterName("SRS")->value), 0x80000000u);
}

TEST_F(RegisterBlockTest, DerivedWordsFollowTheRegisters) {
    struct Case {
        std::uint32_t shadowInfo, status;
        std::uint32_t crs;
    };
    const Case cases[] = {
        {0, 0x0800, 0},         // no shadow sets: CRS is not taken
        {0x0100, 0x0800, 2},    // shadow sets: word 84 follows CRS
        {0x2000, 0xFC00, 0x3F}, // the top bit of the shadow field counts as well
        {0x00FF, 0xFC00, 0},    // bits outside 8-13 do not
    };
    for (const Case &c : cases) {
        RegisterBlock block;
        block.values.regs[REG_R25] = 0x25;
        block.values.regs[REG_R27] = 0x1000;
        block.values.regs[REG_PC] = 0x8000;
        block.values.regs[REG_STATUS] = c.status;
        block.values.regs[REG_SHADOW_INFO] = c.shadowInfo;
        block.values.regs[REG_FRAME_BASE] = 7;
        block.status.regs[REG_PC] = 0x12;
        block.status.regs[REG_R27] = 0x34;
        EMU_RegisterBlockChanged(block);
        const std::uint32_t *r = block.values.regs;
        EXPECT_EQ(r[REG_PP], 0x8000u);
        EXPECT_EQ(r[REG_SP_COPY], 0x1000u);
        EXPECT_EQ(r[REG_R25_COPY], 0x25u);
        EXPECT_EQ(r[REG_CRS_COPY], c.crs);
        EXPECT_EQ(r[REG_FRAME_BASE], 0u); // no frame-base rules
        EXPECT_EQ(r[REG_PROGRAM_ACCESS], 0x11100000u);
        EXPECT_EQ(r[REG_DATA_ACCESS], 0x21100000u);
        EXPECT_EQ(block.values.addressSize, 4);
        EXPECT_EQ(block.status.regs[REG_PP], 0x12u);
        EXPECT_EQ(block.status.regs[REG_SP_COPY], 0x34u);
        EXPECT_EQ(block.pc.address, 0x8000u);
    }
}

TEST_F(RegisterBlockTest, AddressSpacesAndFrameRulesComeFromTheSymbolDatabase) {
    RegisterDerivedSeam &seam = EMU_RegisterDerivedSeam();
    seam.addressSpaces = [] { return true; };
    seam.frameBaseRules = [] { return true; };
    seam.frameBase = [](const RegisterBlock &b) { return b.values.regs[REG_R27] + 8; };
    RegisterBlock block;
    block.values.spaceId = 0x12345;
    block.values.regs[REG_R27] = 0x100;
    EMU_RegisterBlockChanged(block);
    EXPECT_EQ(block.values.regs[REG_PROGRAM_ACCESS], 0x11102345u);
    EXPECT_EQ(block.values.regs[REG_DATA_ACCESS], 0x21102345u);
    EXPECT_EQ(block.values.regs[REG_FRAME_BASE], 0x108u);
    EXPECT_EQ(block.values.regs[REG_CFA], 0u);
}

TEST_F(RegisterBlockTest, InitMarksEveryGroupUndefinedAndKeepsTheWords) {
    RegisterBlock block;
    block.values.regs[5] = 55;
    block.values.extraCapacity = 8;
    block.values.extra.assign(8, 1);
    block.values.valid = 1;
    EMU_RegisterBlockInit(block);
    for (const RegisterPart *part : {&block.values, &block.status}) {
        EXPECT_EQ(part->valid, 0);
        EXPECT_EQ(part->readStatus, REG_READ_UNDEFINED);
        EXPECT_EQ(part->fpuReadStatus, REG_READ_UNDEFINED);
        EXPECT_EQ(part->extraReadStatus, REG_READ_UNDEFINED);
        EXPECT_EQ(part->extraCapacity, 0u);
        EXPECT_TRUE(part->extra.empty());
    }
    EXPECT_EQ(block.special.specialReadStatus, REG_READ_UNDEFINED);
    EXPECT_EQ(block.kind, 0);
    EXPECT_EQ(block.values.regs[5], 55u);
}

TEST_F(RegisterBlockTest, ExtraBuffersAreCopiedOnlyWhenTheyFit) {
    struct Case {
        std::uint32_t srcCapacity, dstCapacity;
        bool copied;
    };
    const Case cases[] = {
        {8, 8, true},   {4, 8, true},
        {16, 8, false}, // larger than the destination: no bytes, the group stays undefined
        {0, 8, false},  {8, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.srcCapacity) + " -> " + std::to_string(c.dstCapacity));
        RegisterBlock src;
        src.values.regs[3] = 0x33;
        src.kind = REG_KIND_FRAME;
        src.frameLevel = 2;
        src.coreIndex = 1;
        src.values.extraCapacity = src.special.specialExtraCapacity = c.srcCapacity;
        src.values.extra.assign(c.srcCapacity, 0xAB);
        src.special.specialExtra.assign(c.srcCapacity, 0xCD);
        src.values.extraValid = src.special.specialValid = 1;
        src.values.extraReadStatus = src.special.specialReadStatus = 1;
        RegisterBlock dst;
        dst.values.extraCapacity = dst.special.specialExtraCapacity = c.dstCapacity;
        EMU_RegisterBlockCopy(dst, src);
        EXPECT_EQ(dst.values.regs[3], 0x33u);
        EXPECT_EQ(dst.kind, REG_KIND_FRAME);
        EXPECT_EQ(dst.frameLevel, 2);
        EXPECT_EQ(dst.coreIndex, 1);
        EXPECT_EQ(dst.values.extraCapacity, c.dstCapacity);
        EXPECT_EQ(dst.values.extra.size(), c.dstCapacity);
        EXPECT_EQ(dst.values.extraReadStatus, c.copied ? 1 : REG_READ_UNDEFINED);
        EXPECT_EQ(dst.special.specialReadStatus, c.copied ? 1 : REG_READ_UNDEFINED);
        EXPECT_EQ(dst.values.extraValid, c.copied ? 1u : 0u);
        if (c.copied) {
            EXPECT_EQ(dst.values.extra[0], 0xAB);
            EXPECT_EQ(dst.special.specialExtra[c.srcCapacity - 1], 0xCD);
        }
        // Never shared: changing the copy leaves the source alone.
        if (!dst.values.extra.empty())
            dst.values.extra[0] = 0;
        if (c.srcCapacity)
            EXPECT_EQ(src.values.extra[0], 0xAB);
    }
}

TEST_F(RegisterBlockTest, CopiesWithOwnedBuffersSurviveUnwindingTwice) {
    RegisterBlock live;
    live.values.extraCapacity = live.status.extraCapacity = live.special.specialExtraCapacity = 32;
    EMU_RegisterBlockClear(live);
    live.values.extra[31] = 0x5A;
    for (int round = 0; round < 2; ++round) {
        try {
            RegisterBlock copy;
            copy.values.extraCapacity = copy.status.extraCapacity = copy.special.specialExtraCapacity = 32;
            EMU_RegisterBlockCopy(copy, live);
            RegisterBlock second = copy;
            EMU_RegisterBlockDestroy(copy);
            EXPECT_EQ(second.values.extra[31], 0x5A);
            throw std::runtime_error("unwind");
        } catch (const std::runtime_error &) {
        }
    }
    EXPECT_EQ(live.values.extra.size(), 32u);
    EXPECT_EQ(live.values.extra[31], 0x5A);
    EMU_RegisterBlockDestroy(live);
    EMU_RegisterBlockDestroy(live);
    EXPECT_TRUE(live.values.extra.empty());
}

TEST_F(RegisterBlockTest, FillClearAndClearKnown) {
    RegisterBlock block;
    block.values.extraCapacity = 4;
    block.kind = REG_KIND_VIRTUAL;
    block.frameLevel = 3;
    EMU_RegisterPartFill(block.values, 0x7E);
    EXPECT_EQ(block.values.regs[0], 0x7E7E7E7Eu);
    EXPECT_EQ(block.values.regs[REG_WORD_COUNT - 1], 0x7E7E7E7Eu);
    EXPECT_EQ(block.values.readSpare, 0x7E7E7E7Eu);
    EXPECT_EQ(block.values.valid, 0);
    EXPECT_EQ(block.values.readStatus, 0);
    EXPECT_EQ(block.values.fpu[1], 0x7E7E7E7Eu);
    EXPECT_EQ(block.values.extra, (std::vector<std::uint8_t>(4, 0x7E)));

    EMU_RegisterBlockClearKnown(block);
    EXPECT_EQ(block.values.regs[0], 0u);
    EXPECT_EQ(block.values.extra, (std::vector<std::uint8_t>(4, 0)));
    EXPECT_EQ(block.status.regs[REG_PC], 0xFFFFFFFFu);
    EXPECT_EQ(block.kind, REG_KIND_LIVE);
    EXPECT_EQ(block.frameLevel, 0);
    EXPECT_TRUE(EMU_IsPlainCoreContext(block));
    block.loading = 1;
    EXPECT_FALSE(EMU_IsPlainCoreContext(block));
}

TEST_F(RegisterBlockTest, ClearedImageHasDefaultAccessWords) {
    RegisterPart part;
    EMU_RegisterPartFill(part, 0x11);
    part.vmActive = 1;
    EMU_ClearRegisterImage(part);
    EXPECT_EQ(part.regs[0], 0u);
    EXPECT_EQ(part.regs[REG_PC], 0u);
    EXPECT_EQ(part.regs[REG_PROGRAM_ACCESS], 0x11100000u);
    EXPECT_EQ(part.regs[REG_DATA_ACCESS], 0x21100000u);
    EXPECT_EQ(part.regs[REG_DATA_SPACE], 0u);
    EXPECT_EQ(part.vmActive, 0);
}

TEST_F(RegisterBlockTest, AllocReplacesOnlyBlocksWithExtraCapacity) {
    std::unique_ptr<RegisterBlock> slot;
    EMU_AllocRegisterBlock(slot);
    ASSERT_TRUE(slot);
    slot->values.regs[1] = 11;
    RegisterBlock *first = slot.get();
    EMU_AllocRegisterBlock(slot);
    EXPECT_EQ(slot.get(), first);
    EXPECT_EQ(slot->values.regs[1], 11u);
    slot->values.extraCapacity = 16;
    EMU_AllocRegisterBlock(slot);
    ASSERT_TRUE(slot);
    EXPECT_FALSE(EMU_RegisterBlockHasExtra(slot.get()));
    EXPECT_EQ(slot->values.regs[1], 0u);
    EXPECT_EQ(EMU_RegisterExtensionSize(), 0);
}

} // namespace
