// The memory attribute map: its ranges after the MAP commands, the commands' bad input, the
// settings lines, and what the map changes in the requests the memory layer sends.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "emu/target/map.h"
#include "emu/target/tests/memoryfixture.h"
#include "emu/transport.h"
#include "testing/fixture.h"
#include "win/window.h"

namespace {

struct Span {
    std::uint64_t start, end;
    std::uint32_t flags;
    friend bool operator==(const Span &, const Span &) = default;
};
std::ostream &operator<<(std::ostream &out, const Span &s) {
    return out << std::hex << "{0x" << s.start << "--0x" << s.end << " 0x" << s.flags << "}";
}

std::vector<Span> Spans() {
    std::vector<Span> spans;
    for (const MapRange &r : MAP_Ranges())
        spans.push_back({r.start.address, r.end.address, r.flags});
    return spans;
}

ParAddress At(std::uint64_t offset) {
    return ParAddress{offset, MAP_ACCESS_WORD, 0};
}

class MapTest : public QvxTest {
protected:
    void TearDown() override {
        MAP_Seam().emulationModulesPresent = nullptr;
        QvxTest::TearDown();
    }
    static void WithEmulationMemory() {
        MAP_Seam().emulationModulesPresent = [] { return true; };
    }
    static void Run(const std::string &line) {
        const QvxCommandResult r = QVX_RunCommand(line);
        ASSERT_EQ(r.error, "") << line;
    }
};

constexpr std::uint32_t kVol = MAP_ATTR_VOLATILE;

TEST_F(MapTest, ResetLeavesOneRangeWithoutAttributes) {
    Run("MAP.VOLATILE 0x100--0x1FF");
    Run("MAP.RESet");
    EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFFFFFFF, 0}}));
    for (std::uint64_t a : {0x0ull, 0x100ull, 0x1FFull, 0xFFFFFFFFull})
        EXPECT_EQ(EMU_GetMapAttributes(At(a)), 0u) << a;
}

TEST_F(MapTest, RangesSplitAndMergeBack) {
    Run("MAP.VOLATILE 0x1000--0x1FFF");
    EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFF, 0}, {0x1000, 0x1FFF, kVol}, {0x2000, 0xFFFFFFFF, 0}}));
    EXPECT_EQ(EMU_GetMapAttributes(At(0xFFF)), 0u);
    EXPECT_EQ(EMU_GetMapAttributes(At(0x1000)), kVol);
    EXPECT_EQ(EMU_GetMapAttributes(At(0x1FFF)), kVol);
    EXPECT_EQ(EMU_GetMapAttributes(At(0x2000)), 0u);

    // Adjacent ranges with equal attributes become one.
    Run("MAP.VOLATILE 0x2000--0x2FFF");
    EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFF, 0}, {0x1000, 0x2FFF, kVol}, {0x3000, 0xFFFFFFFF, 0}}));
    // An inner piece with another attribute cuts the range in three.
    Run("MAP.BUS16 0x1800--0x27FF");
    EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFF, 0},
                                          {0x1000, 0x17FF, kVol},
                                          {0x1800, 0x27FF, kVol | 2},
                                          {0x2800, 0x2FFF, kVol},
                                          {0x3000, 0xFFFFFFFF, 0}}));
    std::uint32_t left = 0;
    std::uint64_t start = 0;
    EXPECT_EQ(EMU_GetMapAttributesEx(At(0x2700), &left, &start, nullptr, nullptr), kVol | 2);
    EXPECT_EQ(left, 0x100u);
    EXPECT_EQ(start, 0x1800u);
    EXPECT_EQ(EMU_GetMapAttributesEx(At(0x4000), &left, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(left, MAP_MAX_BYTES_TO_END) << "a range reaching the top";

    Run("MAP.BUS8 0x1800--0x27FF");
    Run("MAP.NoVOLATILE 0x0--0xFFFFFFFF");
    Run("MAP.BUS8");
    EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFFFFFFF, 1}}));
}

TEST_F(MapTest, WholeSpaceWithAndWithoutRange) {
    Run("MAP.DenyAccess");
    EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFFFFFFF, MAP_ATTR_DENY_ACCESS}}));
    Run("MAP.NoDenyAccess 0x0--0xFFFFFFFF");
    EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFFFFFFF, 0}}));
    // One address is a range of one byte; the top byte too.
    Run("MAP.OPFetch 0xFFFFFFFF");
    Run("MAP.OPFetch 0x10");
    EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xF, 0},
                                          {0x10, 0x10, MAP_ATTR_OPFETCH},
                                          {0x11, 0xFFFFFFFE, 0},
                                          {0xFFFFFFFF, 0xFFFFFFFF, MAP_ATTR_OPFETCH}}));
    // A range of no more than its start is that one byte.
    Run("MAP.InitVar 0x20++0");
    EXPECT_EQ(EMU_GetMapAttributes(At(0x20)), std::uint32_t{MAP_ATTR_INITVAR});
    EXPECT_EQ(EMU_GetMapAttributes(At(0x21)), 0u);
    EXPECT_TRUE(MAP_Summary().opfetch);
    EXPECT_FALSE(MAP_Summary().affectsAccesses);
}

TEST_F(MapTest, BadInputLeavesTheMapAlone) {
    struct Case {
        const char *line;
        const char *error;
        bool emulation;
    };
    const Case cases[] = {
        {"MAP.VOLATILE 0x2000--0x1FFF", "##cbf_simplerange", false},
        {"MAP.FRAG 1 0 0x1000--0x1FFF", "##cbf_lockcomm", false},
        {"MAP.Rom 0x1000--0x1FFF", "##cbf_lockcomm", false},
        {"MAP.WAIT 2. 0x1000--0x1FFF", "##cbf_lockcomm", false},
        {"MAP.Protect 0x1000--0x1FFF", "##cbf_lockcomm", false},
        {"MAP.FRAG 0 0 0x1000--0x1FFF", "##cbf_valtoosmall", true},
        {"MAP.FRAG 256. 0 0x1000--0x1FFF", "##cbf_valtoolarge", true},
        {"MAP.GAP 0 0x1000--0x1FFF", "##cbf_valtoosmall", true},
        {"MAP.GAP 256. 0x1000--0x1FFF", "##cbf_valtoolarge", true},
    };
    for (const Case &c : cases) {
        QVX_TestResetAll();
        MAP_Seam().emulationModulesPresent = c.emulation ? +[] { return true; } : nullptr;
        EXPECT_EQ(QVX_RunCommand(c.line).error, c.error) << c.line;
        EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFFFFFFF, 0}})) << c.line;
    }
}

TEST_F(MapTest, EmulationMemoryCommandsWithModules) {
    WithEmulationMemory();
    // WORD needs MAP.Rom: without it the flags stay as they were.
    Run("MAP.WORD 0x1000--0x1FFF");
    EXPECT_EQ(Spans(), (std::vector<Span>{{0, 0xFFFFFFFF, 0}}));
    Run("MAP.FRAG 255. 0x100 0x1000--0x1FFF");
    const int i = MAP_FindRange(0x1800);
    ASSERT_GE(i, 0);
    const MapRange &r = MAP_Ranges()[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.flags, MAP_ATTR_ROM | MAP_ATTR_FRAG | 1u);
    EXPECT_EQ(r.group, 255);
    EXPECT_EQ(r.mappedOffset, 0x100u);
    // A byte-wide rom range organised in words is two bytes wide.
    Run("MAP.WORD 0x1000--0x1FFF");
    EXPECT_EQ(EMU_GetMapAttributes(At(0x1000)) & (MAP_ATTR_WORD | MAP_ATTR_BUS_WIDTH), MAP_ATTR_WORD | 2u);
}

TEST_F(MapTest, SecondMonitorMovesTheFlag) {
    Run("MAP.MONITOR 0x1000--0x1FFF");
    Run("MAP.MONITOR 0x3000--0x3FFF");
    EXPECT_EQ(EMU_GetMapAttributes(At(0x1000)), 0u);
    EXPECT_EQ(EMU_GetMapAttributes(At(0x3000)), std::uint32_t{MAP_ATTR_MONITOR});
    EXPECT_EQ(Spans().size(), 3u);
}

TEST_F(MapTest, WaitAndProtectOnTheSimulator) {
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    Run("MAP.WAIT 3. 0x1000--0x1FFF");
    Run("MAP.Protect 0x1000--0x1FFF");
    std::uint32_t waits = 0;
    EXPECT_EQ(EMU_GetMapAttributesEx(At(0x1000), nullptr, nullptr, &waits, nullptr),
              std::uint32_t{MAP_ATTR_PROTECT});
    EXPECT_EQ(waits, 3u);
}

TEST_F(MapTest, SettingsLinesRecreateTheMap) {
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    WithEmulationMemory();
    Run("MAP.BUS16 0x1000--0x1FFF");
    Run("MAP.VOLATILE 0x1800--0x2FFF");
    Run("MAP.WAIT 2. 0x2000--0x20FF");
    Run("MAP.DenyAccess 0xFFFF0000--0xFFFFFFFF");
    Run("MAP.FRAG 0x12 0x40 0x4000--0x4FFF");
    Run("MAP.WORD 0x4000--0x4FFF");
    const std::vector<Span> before = Spans();
    const std::vector<std::string> lines = MAP_SettingsLines();
    ASSERT_EQ(lines.front(), "MAP.RESet");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "MAP.WAIT 2. 0x2000--0x20FF"), lines.end());
    for (const std::string &line : lines)
        Run(line);
    EXPECT_EQ(Spans(), before);
}

TEST_F(MapTest, ListWindowShowsTheColumnsInUse) {
    EXPECT_EQ(MAP_ListHeader(), "address                 type   bus    attributes");
    EMU_SetInterfaceMode(EMU_IF_SIMULATOR);
    WithEmulationMemory();
    Run("MAP.BUS16 0x1000--0x1FFF");
    Run("MAP.VOLATILE 0x1800--0x1FFF");
    Run("MAP.WAIT 2. 0x1800--0x1FFF");
    Run("MAP.FRAG 0x12 0xA0 0x4000--0x4FFF");
    EXPECT_EQ(MAP_ListHeader(), "address                 type   bus    volatile waits  attributes");
    const std::vector<std::string> rows = {
        "0x00000000--0x00000FFF",
        "0x00001000--0x000017FF         bus16",
        "0x00001800--0x00001FFF         bus16  volatile 2.",
        "0x00002000--0x00003FFF",
        "0x00004000--0x00004FFF   rom   bus8                    byte, frag 000012/0A0, ERROR",
        "0x00005000--0xFFFFFFFF",
    };
    ASSERT_EQ(MAP_Ranges().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(MAP_ListRow(static_cast<int>(i)), rows[i]);
    Run("MAP.List");
    const WinRecord *w = WIN_FindByTag(WIN_MakeTag('M', 'A', 'P', 'L'));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->contentHeight, 7) << "a line per range and an empty one";
}

TEST_F(MapTest, LookupsAmongAThousandRanges) {
    for (std::uint64_t i = 0; i < 500; ++i)
        MAP_ApplyAttribute(false, i * 0x100, i * 0x100 + 0x7F, kVol, kVol);
    ASSERT_EQ(MAP_Ranges().size(), 1000u);
    std::mt19937 random(7);
    for (int n = 0; n < 5000; ++n) {
        const std::uint64_t a = random() % 0x20000;
        const std::uint32_t expected = (a < 500 * 0x100 && (a & 0xFF) < 0x80) ? kVol : 0;
        ASSERT_EQ(EMU_GetMapAttributes(At(a)), expected) << std::hex << a;
    }
}

// The map in the memory layer's requests.
class MapAccessTest : public MemoryAccessTest {};

TEST_F(MapAccessTest, BusWidthVolatileAndDenyAccessChangeTheRequests) {
    ASSERT_EQ(QVX_RunCommand("MAP.BUS16 0x1000--0x1FFF").error, "");
    std::uint8_t buffer[16] = {};
    ScriptedLink::The().requests.clear();
    ASSERT_EQ(EMU_ReadMemory(-1, ParAddress{0xFFC, PAR_ACC_DATA, 0}, 8, 0, buffer), 1);
    // The block is cut at the range's start, and the range's part takes its bus width.
    const std::vector<MemorySent> sent = MemoryRequestsSent(EMU_MSG_MEMORY_READ);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].address, 0xFFCu);
    EXPECT_EQ(sent[0].length, 4u);
    EXPECT_EQ(sent[1], (MemorySent{0x1000, 4, 2, 0}));

    // A cached read is widened to whole lines; in a volatile range it is sent as asked, marked so.
    ASSERT_EQ(QVX_RunCommand("MAP.VOLATILE 0x3000--0x3FFF").error, "");
    ScriptedLink::The().requests.clear();
    ASSERT_EQ(EMU_ReadMemoryEx(-1, ParAddress{0x2004, PAR_ACC_DATA, 0}, 4, 0, buffer, EMU_MAF_CACHE), 1);
    ASSERT_EQ(EMU_ReadMemoryEx(-1, ParAddress{0x3004, PAR_ACC_DATA, 0}, 4, 0, buffer, EMU_MAF_CACHE), 1);
    const std::vector<MemorySent> cached = MemoryRequestsSent(EMU_MSG_MEMORY_READ);
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached[0].address, 0x2000u);
    EXPECT_EQ(cached[0].length, 16u);
    EXPECT_EQ(cached[1].address, 0x3004u);
    EXPECT_EQ(cached[1].length, 4u);
    EXPECT_EQ(FlagsSent(1) & (EMU_MAF_CACHE | EMU_MAF_PREVIEW), std::uint32_t{EMU_MAF_PREVIEW});

    ASSERT_EQ(QVX_RunCommand("MAP.DenyAccess 0x5000--0x5FFF").error, "");
    ScriptedLink::The().requests.clear();
    EXPECT_EQ(EMU_ReadMemory(-1, ParAddress{0x5000, PAR_ACC_DATA, 0}, 4, 0, buffer), 115);
    EXPECT_TRUE(MemoryRequestsSent().empty());
}

} // namespace
