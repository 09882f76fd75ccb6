#include <cstdint>
#include <string>
#include <vector>

#include "sym/db/extrarec.h"
#include "sym/db/tests/symdbtest.h"
#include "win/output/sink.h"

namespace {

using SymExtraTest = SymDbTest;

ParAddress Address(std::uint32_t offset, std::uint32_t access = 0) {
    ParAddress address;
    address.address = offset;
    address.access = access;
    return address;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Ranges(const SymLoadContext *context) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (auto *r = static_cast<const SymLoadRange *>(context->lists[SYM_LIST_LOAD_MAP].head); r; r = r->link)
        out.emplace_back(r->start, r->end);
    return out;
}

using RangeList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST_F(SymExtraTest, ContiguousLoadRangesMergeWhileRecorded) {
    SYM_AddLoadRange(Address(0x1000), 0x100);
    EXPECT_TRUE(Ranges(context_).empty()) << "recording is off";

    SYM_SetLoadMapRecording(true);
    SYM_AddLoadRange(Address(0x1000), 0x100);
    SYM_AddLoadRange(Address(0x1100), 0x100);
    EXPECT_EQ(Ranges(context_), (RangeList{{0x1000, 0x11FF}}));
    SYM_AddLoadRange(Address(0x1000), 0x10);
    EXPECT_EQ(Ranges(context_), (RangeList{{0x1000, 0x11FF}, {0x1000, 0x100F}}));

    // Without address-space mode the space does not part ranges; with it, it does.
    SYM_AddLoadRange(Address(0x1010, 2), 0x10);
    EXPECT_EQ(Ranges(context_).back(), std::make_pair(0x1000u, 0x101Fu));
    SYM_SetAddressSpaceMode(true);
    SYM_AddLoadRange(Address(0x1020, 3), 0x10);
    EXPECT_EQ(Ranges(context_).size(), 3u);

    // Ex ranges merge only with ranges of their own kind.
    SYM_AddLoadRangeEx(Address(0x1030, 3), Address(0x8030), Address(0), 0x10, 4);
    SYM_AddLoadRangeEx(Address(0x1040, 3), Address(0x8040), Address(0), 0x10, 4);
    auto *last = static_cast<SymLoadRange *>(context_->lists[SYM_LIST_LOAD_MAP].tail);
    EXPECT_EQ(Ranges(context_).size(), 4u);
    EXPECT_EQ(last->end, 0x104Fu);
    EXPECT_EQ(last->kind, 5u);
    EXPECT_EQ(last->physical.address, 0x8030u);

    auto *first = static_cast<SymLoadRange *>(context_->lists[SYM_LIST_LOAD_MAP].head);
    EXPECT_LT(first->serial, last->serial);
}

TEST_F(SymExtraTest, LoadRangesAreScaledWhenTheDriverAsks) {
    SYM_SetLoadMapRecording(true);
    SYM_SetAddressScaling(2, 4);
    SYM_AddLoadRange(Address(0x1003), 0x100);
    EXPECT_EQ(Ranges(context_), (RangeList{{0x800, 0x87F}}));
}

TEST_F(SymExtraTest, MacroNameAndParameterPartAreStoredApart) {
    const struct {
        const char *text;
        const char *name;
        const char *parameters; // null: none
    } cases[] = {{"MAX(a,b) ((a)>(b)?(a):(b))", "MAX", "(a,b) ((a)>(b)?(a):(b))"},
                 {"DEBUG 1", "DEBUG 1", nullptr},
                 {"", "", nullptr}};
    for (const auto &c : cases) {
        SymMacroRecord *macro = SYM_AddMacro(c.text, std::strlen(c.text), nullptr, 7);
        EXPECT_EQ(std::string(macro->name, macro->nameLength), c.name);
        EXPECT_STREQ(macro->name, c.name);
        if (c.parameters) {
            EXPECT_STREQ(macro->name + macro->nameLength + 1, c.parameters);
        }
        EXPECT_EQ(macro->definition, 7u);
    }
    EXPECT_EQ(context_->lists[SYM_LIST_MACROS].count, 3u);
}

TEST_F(SymExtraTest, LocationEncodersWriteTheStoredForm) {
    using Bytes = std::vector<std::uint8_t>;
    auto bytes = [](const std::uint8_t *p, std::size_t n) { return Bytes(p, p + n); };
    EXPECT_EQ(bytes(SYM_MakeRegisterOffsetLocation(3, 8), 12),
              (Bytes{0x92, 3, 8, 0, 0, 0, 0, 0, 0, 0, 6, 0}));
    EXPECT_EQ(bytes(SYM_MakeRegisterOffsetLocation(300, -4), 14),
              (Bytes{0x92, 0xFF, 0x2C, 0x01, 0xFC, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 6, 0}));
    EXPECT_EQ(bytes(SYM_MakeRegisterOffsetLocation(254, 1), 12),
              (Bytes{0x92, 254, 1, 0, 0, 0, 0, 0, 0, 0, 6, 0}));
    const std::uintptr_t before = reinterpret_cast<std::uintptr_t>(SYM_Alloc(0));
    EXPECT_EQ(bytes(SYM_MakeRegisterLocation(5), 11), (Bytes{3, 5, 0, 0, 0, 0, 0, 0, 0, 6, 0}));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(SYM_Alloc(0)) - before, 16u);
    const std::uint8_t data[] = {0xAA, 0xBB};
    EXPECT_EQ(bytes(SYM_NewTaggedBlob(1, 2, 3, data, 2), 10), (Bytes{1, 2, 3, 0, 0, 0, 0, 0xAA, 0xBB, 0}));
}

TEST_F(SymExtraTest, RecordsAreAppendedToTheirLists) {
    const std::uint8_t program[] = {0x0C, 0x1B, 0x00};
    EXPECT_EQ(SYM_AddFrameRule(0x100, 0, 0, program, 0), nullptr);
    SymFrameRule *rule = SYM_AddFrameRule(0x100, 1, 2, program, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(rule->program, rule->program + 4),
              (std::vector<std::uint8_t>{0x0C, 0x1B, 0x00, 0x00}));
    EXPECT_EQ(context_->lists[SYM_LIST_FRAME_RULES].count, 1u);

    SymStackRecord stack{0x200, 0, 0, -8, 3, nullptr};
    EXPECT_EQ(SYM_AddStackRecord(&stack)->offset, -8);
    SymLoaderRecord patch{};
    patch.link = reinterpret_cast<SymLoaderRecord *>(&patch);
    EXPECT_EQ(SYM_AddPatch(&patch)->link, nullptr);
    SYM_AddRelocInfo(&patch);
    const SymAttributeRecord attribute{0x300, 0, 0, 5, nullptr};
    EXPECT_EQ(SYM_AddAttribute(&attribute)->attribute, 5u);
    EXPECT_EQ(SYM_AddReference(nullptr)->start, 0u);

    SymSectionRecord templ{};
    templ.head.start = 0x1000;
    SymSectionRecord *text = SYM_AddSection(&templ, ".text", 5, 16);
    SymSectionRecord *data = SYM_AddSection(&templ, ".data", 5, 0);
    SymSectionRecord *loose = SYM_NewSectionUnlinked(&templ, ".bss", 4, 0);
    EXPECT_STREQ(text->head.name, ".text");
    EXPECT_EQ(text->link, data);
    EXPECT_EQ(loose->link, nullptr);
    const auto *extra = reinterpret_cast<const std::uint8_t *>(text->head.name + 6);
    EXPECT_EQ(std::vector<std::uint8_t>(extra, extra + 16), std::vector<std::uint8_t>(16, 0));

    const std::vector<std::pair<SymListIndex, std::uint32_t>> counts = {
        {SYM_LIST_STACK, 1},      {SYM_LIST_PATCHES, 1},    {SYM_LIST_RELOC_INFO, 1},
        {SYM_LIST_ATTRIBUTES, 1}, {SYM_LIST_REFERENCES, 1}, {SYM_LIST_SECTIONS, 2}};
    for (const auto &[list, count] : counts)
        EXPECT_EQ(context_->lists[list].count, count) << list;
}

TEST_F(SymExtraTest, AConstantIsWrittenToTheOutputSink) {
    SymTypeRecord *type = Type(SYM_TYPE_SIGNED, 4, "int");
    char buffer[64] = {};
    WIN_SetOutputToString(buffer, sizeof buffer);
    WIN_Sink().cursorColumn = 0;
    const std::uint8_t value[] = {0xFE, 0xFF, 0xFF, 0xFF};
    SYM_FormatConstantToSink(type, value);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(WIN_Sink().cursorColumn)), "-2");
}

} // namespace
