#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "emu/runcontrol.h"
#include "emu/target/translation.h"
#include "emu/target/translist.h"
#include "emu/targetmemory.h"
#include "emu/targetstatus.h"
#include "host/error.h"
#include "testing/fixture.h"
#include "testing/logcapture.h"

namespace {

constexpr std::uint32_t kNoClass = 0x3F100000u;
constexpr std::uint32_t kPhysicalWords = 0x7F100000u;

ParAddress L(std::uint32_t offset, std::uint32_t access = kNoClass, std::uint32_t machine = 0) {
    return ParAddress{offset, access, machine};
}

void Create(std::uint32_t start, std::uint32_t end, std::uint32_t physical,
            std::uint32_t physicalAccess = kNoClass, std::uint32_t access = kNoClass) {
    ASSERT_EQ(TRANS_AddEntry(L(start, access), L(end, access), L(physical, physicalAccess),
                             L(physical + (end - start), physicalAccess), 0),
              1);
}
void Protect(std::uint32_t start, std::uint32_t end) {
    Create(start, end, 0xFFFFFFFFu, 0xFFFFFFFEu);
}
void Transparent(std::uint32_t start, std::uint32_t end) {
    Create(start, end, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

struct Lookup {
    ParAddress physical;
    std::uint32_t left = 0, blockStart = 0;
};
Lookup Translate(const ParAddress &logical, std::uint32_t options = 0) {
    Lookup r;
    MMU_TranslateOneEntry(logical, &r.physical, &r.left, &r.blockStart, options);
    return r;
}

class Translation : public QvxTest {
protected:
    void SetUp() override {
        QvxTest::SetUp();
        MMU_TargetMemorySeam().translationEnabled = true;
    }
};

// The reference: the block of an offset lies between the nearest boundaries of entries and COMMON
// ranges on either side (the generator keeps every boundary 256-aligned).
struct Model {
    struct Range {
        std::uint32_t start, end, physical;
        int type;
    };
    std::vector<Range> entries;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> commons;

    // Overlapping or touching ranges are one range: only the outer bounds count.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> MergedCommons() const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted(commons.begin(), commons.end()), merged;
        std::sort(sorted.begin(), sorted.end());
        for (const auto &[start, end] : sorted) {
            if (!merged.empty() && start <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, end);
            else
                merged.emplace_back(start, end);
        }
        return merged;
    }

    Lookup Expect(std::uint32_t offset) const {
        std::set<std::uint64_t> bounds;
        const Range *covering = nullptr;
        for (const Range &r : entries) {
            bounds.insert(r.start);
            bounds.insert(std::uint64_t(r.end) + 1);
            if (r.start <= offset && offset <= r.end)
                covering = &r;
        }
        for (const auto &[start, end] : MergedCommons()) {
            if (start != 0)
                bounds.insert(start);
            bounds.insert(end + 1);
        }
        std::uint64_t blockStart = 0, blockEnd = 0x100000000ull;
        for (std::uint64_t b : bounds) {
            if (b <= offset)
                blockStart = b;
            else {
                blockEnd = b;
                break;
            }
        }
        Lookup r;
        r.physical = L(offset);
        if (covering && covering->type == 0)
            r.physical = ParAddress{covering->physical + (offset - covering->start), kPhysicalWords, 0};
        else if (covering && covering->type == 2)
            r.physical = ParAddress{0xFFFFFFFFu, 0, 0};
        const std::uint64_t left = blockEnd - offset;
        r.left = left > 0x7FFFFFFF ? 0x40000000u : static_cast<std::uint32_t>(left);
        r.blockStart = static_cast<std::uint32_t>(blockStart);
        return r;
    }
};

TEST_F(Translation, RandomListsAgreeWithRangeModel) {
    std::mt19937 random(20261217);
    for (int round = 0; round < 40; ++round) {
        TRANS_FreeList();
        TRANS_CommonClear();
        Model model;
        const int commons = static_cast<int>(random() % 4);
        for (int i = 0; i < commons; ++i) {
            const std::uint32_t start = (random() % 0x1000) << 8;
            const std::uint32_t end = start + (((random() % 0x80) + 1) << 8) - 1;
            ASSERT_EQ(TRANS_CommonAdd(L(start), L(end)), 1);
            model.commons.emplace_back(start, end);
        }
        std::set<std::uint32_t> cuts;
        const int entries = 1 + static_cast<int>(random() % 20);
        while (cuts.size() < std::size_t(2 * entries))
            cuts.insert((random() % 0x1001) << 8);
        std::vector<std::uint32_t> sorted(cuts.begin(), cuts.end());
        std::vector<int> order(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i)
            order[static_cast<std::size_t>(i)] = i;
        std::shuffle(order.begin(), order.end(), random); // the list is not kept in address order
        for (int i : order) {
            const std::uint32_t start = sorted[std::size_t(2 * i)], end = sorted[std::size_t(2 * i + 1)] - 1;
            const int type = random() % 6 == 0 ? 1 + static_cast<int>(random() % 2) : 0;
            const std::uint32_t physical = 0x40000000u + 2 * start;
            if (type == 1)
                Transparent(start, end);
            else if (type == 2)
                Protect(start, end);
            else
                Create(start, end, physical);
            model.entries.push_back({start, end, physical, type});
        }
        TRANS_RebuildIndex();
        std::vector<std::uint32_t> queries;
        for (std::uint32_t b : sorted)
            queries.insert(queries.end(), {b, b - 1, b + 1});
        for (const auto &[start, end] : model.commons)
            queries.insert(queries.end(), {start, start - 1, end, end + 1});
        for (int i = 0; i < 100; ++i)
            queries.push_back(static_cast<std::uint32_t>(random() % 0x110000));
        queries.push_back(0xFFFFFFFFu);
        // Twice: the second pass is answered from the cache and must say the same.
        for (int pass = 0; pass < 2; ++pass) {
            std::shuffle(queries.begin(), queries.end(), random);
            for (std::uint32_t offset : queries) {
                const Lookup expected = model.Expect(offset);
                const Lookup got = Translate(L(offset));
                SCOPED_TRACE(testing::Message() << "round " << round << " offset 0x" << std::hex << offset);
                EXPECT_EQ(got.physical, expected.physical);
                EXPECT_EQ(got.left, expected.left);
                EXPECT_EQ(got.blockStart, expected.blockStart);
                if (expected.physical.access == kPhysicalWords) {
                    ParAddress back;
                    ASSERT_EQ(MMU_PhysicalToLogical(expected.physical, &back), 0);
                    EXPECT_EQ(back, L(offset));
                }
            }
        }
        ParAddress back;
        EXPECT_EQ(MMU_PhysicalToLogical(ParAddress{0x3FFFFFFFu, kPhysicalWords, 0}, &back), -1);
    }
}

TEST_F(Translation, CommonRangesAgreeWithSetModel) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        TRANS_CommonClear();
        std::vector<bool> member(64, false); // 64 units of 0x100 bytes at the top of the space
        const std::uint32_t base = 0xFFFFC000u;
        const int adds = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < adds; ++i) {
            const std::uint32_t first = random() % 64,
                                last = std::min<std::uint32_t>(63, first + random() % 12);
            ASSERT_EQ(
                TRANS_CommonAdd(L(base + (first << 8), 0x1234567u, 0x20000), L(base + (last << 8) + 0xFF)),
                1);
            for (std::uint32_t u = first; u <= last; ++u)
                member[u] = true;
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        for (std::uint32_t u = 0; u < 64; ++u) {
            if (!member[u])
                continue;
            if (!expected.empty() && expected.back().second + 1 == base + (u << 8))
                expected.back().second = base + (u << 8) + 0xFF;
            else
                expected.emplace_back(base + (u << 8), base + (u << 8) + 0xFF);
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const CommonRange &r : TRANS_CommonRanges()) {
            got.emplace_back(static_cast<std::uint32_t>(r.start.address),
                             static_cast<std::uint32_t>(r.end.address));
            // The class mark without explicit class, the space ID kept, NOSPACEID set.
            EXPECT_EQ(r.start.access, 0x3F104567u);
            EXPECT_EQ(r.end.access, 0x3F104567u);
            EXPECT_EQ(r.start.attribute, 0x20100u);
        }
        EXPECT_EQ(got, expected) << "round " << round;
        for (std::uint32_t u = 0; u < 64; ++u) {
            const std::uint64_t words =
                MMU_ClearSpaceIdIfCommon(L(base + (u << 8) + 0x80, 0x3F100042u), 0xFFFF, 0);
            EXPECT_EQ(static_cast<std::uint32_t>(words), member[u] ? 0x3F100000u : 0x3F100042u);
        }
    }
}

TEST_F(Translation, CommonRangesMergeWhenTheyTouch) {
    TRANS_CommonAdd(L(0x1000), L(0x1FFF));
    TRANS_CommonAdd(L(0x2000), L(0x2FFF));
    TRANS_CommonAdd(L(0x3001), L(0x3FFF));
    TRANS_CommonAdd(L(0xFFFFF000u), L(0xFFFFFFFFu));
    TRANS_CommonAdd(L(0x0), L(0xFFF));
    const std::vector<CommonRange> &r = TRANS_CommonRanges();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].start.address, 0x0u);
    EXPECT_EQ(r[0].end.address, 0x2FFFu);
    EXPECT_EQ(r[1].start.address, 0x3001u);
    EXPECT_EQ(r[2].end.address, 0xFFFFFFFFu);
}

TEST_F(Translation, SourcesAndSettings) {
    Create(0x10000, 0x1FFFF, 0x80000000u);
    Transparent(0x20000, 0x2FFFF);
    Create(0x30000, 0x3FFFF, 0x90000000u, kNoClass);
    Create(0x30000, 0x3FFFF, 0xA0000000u, kNoClass); // the later twin is never found
    Create(0xFFFF0000u, 0xFFFFFFFFu, 0x00010000u);
    TRANS_RebuildIndex();
    MmuMemorySeam &seam = MMU_TargetMemorySeam();

    // A transparent block answers with the logical address and is not kept.
    MmuTranslationEntry e;
    MMU_TranslateCached(&e, L(0x20010), 0);
    EXPECT_EQ(e.physical, L(0x20000));
    EXPECT_EQ(e.generation, MMU_Generation() - 1);
    EXPECT_EQ(e.slot, 0u);
    EXPECT_EQ(Translate(L(0x30004)).physical, (ParAddress{0x90000004u, kPhysicalWords, 0}));
    // A block that reaches the top of the space ends at 0xFFFFFFFF.
    MMU_TranslateCached(&e, L(0xFFFF1234u), 0);
    EXPECT_EQ(e.end, 0xFFFFFFFFu);
    EXPECT_EQ(Translate(L(0xFFFFFFFFu)).left, 1u);
    // Class 14 gets the physical class of its own.
    EXPECT_EQ(Translate(L(0x10000, 0x3F1E0000u)).physical, (ParAddress{0x80000000u, 0x700E0000u, 0}));
    // A space ID on an address that must not have one is reported, and translated all the same.
    EXPECT_EQ(Translate(L(0x10008, kNoClass | 5, 0x100)).physical.address, 0x80000008u);
    EXPECT_TRUE(
        QVX_AreaHas("Address 0x0005:0x00010008 has the NOSPACEID bit set, but it still has a spaceid !"));
    // A physical address is not translated again.
    EXPECT_EQ(Translate(L(0x10000, kPhysicalWords)).physical, L(0x10000, kPhysicalWords));

    // Off: everything passes unchanged, unless the caller insists.
    seam.translationEnabled = false;
    MMU_FlushTranslationCache(false);
    EXPECT_EQ(Translate(L(0x10004)).physical, L(0x10004));
    EXPECT_EQ(Translate(L(0x10004)).left, 0x40000000u);
    EXPECT_EQ(Translate(L(0x10004), MMU_OPT_EVEN_WHEN_OFF).physical,
              (ParAddress{0x80000004u, kPhysicalWords, 0}));
    try {
        Translate(L(0x10004), MMU_OPT_ERROR_WHEN_OFF);
        ADD_FAILURE() << "no error";
    } catch (const HostErrorUnwind &error) {
        EXPECT_STREQ(error.what(), "!!Debugger address translation is not enabled (TRANSlation.OFF)");
    }
    seam.translationEnabled = true;

    // The linear mask keeps an identity result inside its window.
    MMU_SetLinearMask(0x0FFFFFFFu);
    const Lookup masked = Translate(L(0x81234567u, kPhysicalWords));
    EXPECT_EQ(masked.physical, L(0x01234567u, kPhysicalWords));
    EXPECT_EQ(masked.blockStart, 0x80000000u);
    EXPECT_EQ(masked.left, 0x90000000u - 0x81234567u);
    // In a gap between list entries the gap's bounds stay.
    const Lookup gap = Translate(L(0x81234567u));
    EXPECT_EQ(gap.physical, L(0x01234567u));
    EXPECT_EQ(gap.blockStart, 0x40000u);
    EXPECT_EQ(gap.left, 0xFFFF0000u - 0x81234567u);
    MMU_SetLinearMask(0xFFFFFFFFu);

    // Protection: what no source translates fails, with the status current when it failed.
    MMU_SetProtection(true);
    EMU_SetError(116);
    EXPECT_EQ(Translate(L(0x50000)).physical, (ParAddress{0xFFFFFFFFu, 0, 0}));
    EMU_SetError(1);
    EXPECT_EQ(Translate(L(0x50004)).physical, (ParAddress{0xFFFFFFFFu, 0, 0}));
    EXPECT_EQ(EMU_TargetStatus().code, 116);
    EXPECT_EQ(Translate(L(0x10004)).physical, (ParAddress{0x80000004u, kPhysicalWords, 0}));
}

TEST_F(Translation, CacheHitsUntilTheGenerationChanges) {
    static int walks;
    walks = 0;
    MmuTranslationSources sources;
    sources.tableWalk = [](const ParAddress &logical, ParAddress *physical, std::uint32_t *blockStart,
                           std::uint32_t *blockEnd, std::uint32_t, int) {
        ++walks;
        const std::uint32_t offset = static_cast<std::uint32_t>(logical.address);
        if (offset >= 0x10000000u)
            return 0;
        *physical = ParAddress{0x10000000u + offset, kPhysicalWords, 0};
        *blockStart = offset & ~0xFFFu;
        *blockEnd = *blockStart + 0x1000;
        return 1;
    };
    MMU_RegisterTranslationSources(sources);
    MmuTranslationEntry e;
    const auto walksFor = [&e](std::uint32_t offset, std::uint32_t access = kNoClass) {
        const int before = walks;
        MMU_TranslateCached(&e, L(offset, access), MMU_OPT_TABLEWALK);
        return walks - before;
    };
    EXPECT_EQ(walksFor(0x1234), 1);
    EXPECT_EQ(e.physical, (ParAddress{0x10001000u, kPhysicalWords, 0}));
    EXPECT_EQ(walksFor(0x1FF0), 0);
    EXPECT_EQ(walksFor(0x1234, kNoClass | 5), 1); // another space
    EXPECT_EQ(walksFor(0x1234, kNoClass | 5), 0);
    MMU_FlushTranslationCache(false);
    EXPECT_EQ(walksFor(0x1234), 1);
    // More pages than the ring holds: the oldest are gone, the newest still there.
    for (std::uint32_t page = 0; page < 3000; ++page)
        walksFor(0x100000 + (page << 12));
    EXPECT_EQ(walksFor(0x100000), 1);
    EXPECT_EQ(walksFor(0x100000 + (2999u << 12)), 0);
    // What no source translates while a scan or walk mode is set is not kept for options 0.
    MMU_TargetMemorySeam().tableWalkMode = 2;
    MMU_TranslateCached(&e, L(0x20000000u), 0);
    EXPECT_EQ(e.generation, MMU_Generation() - 1);
    // The memory layer's entry point passes the mode as the options, and its one-entry cache
    // expires with the generation as well.
    std::uint32_t left = 0;
    ParAddress physical;
    EXPECT_EQ(MMU_TranslateForAccess(L(0x5678), &physical, nullptr, &left), 0x988u);
    EXPECT_EQ(physical.address, 0x10005678u);
    const int before = walks;
    MMU_TranslateForAccess(L(0x5000), &physical, nullptr, &left);
    EXPECT_EQ(walks, before);
    MMU_TargetMemorySeam().generation++;
    MMU_TranslateForAccess(L(0x5000), &physical, nullptr, &left);
    EXPECT_EQ(walks, before + 1);
}

TEST_F(Translation, ListEntriesAndSpaceIds) {
    TRANS_CommonAdd(L(0x0), L(0xFFFF));
    // A start inside a COMMON range loses its space ID, an end outside keeps it.
    ASSERT_EQ(TRANS_AddEntry(L(0xF000, kNoClass | 7), L(0x10FFF), L(0x3000, 0x12345678u, 0x00AB0042u),
                             L(0x4FFF), 0),
              1);
    Protect(0x20000, 0x20FFF);
    Create(0x21000, 0x21FFF, 0x9000);
    TRANS_RebuildIndex();
    ParAddress start, end, physical;
    ASSERT_EQ(TRANS_GetEntryCount(), 4);
    EXPECT_EQ(TRANS_GetEntry(0, &start, &end, &physical), 0);
    EXPECT_EQ(start.access, kNoClass);
    EXPECT_EQ(end.access, kNoClass | 7);
    EXPECT_EQ(physical, (ParAddress{0x3000, 0x52340000u, 0x42}));
    EXPECT_EQ(TRANS_GetEntry(1, &start, &end, &physical), 2);
    EXPECT_EQ(TRANS_GetEntry(-1, &start, &end, &physical), 0x80);
    EXPECT_EQ(physical, (ParAddress{0xFFFFFFFFu, 0, 0}));
    EXPECT_EQ(TRANS_GetEntry(4, &start, &end, &physical), -1);
    EXPECT_EQ(start, (ParAddress{0xFFFFFFFFu, 0, 0}));
    TRANS_CommonClear();
    EXPECT_EQ(TRANS_GetEntry(-1, &start, &end, &physical), 0);
    EXPECT_EQ(start.address, 0x21000u);

    // One range over a protected and a translating entry removes both.
    int deleted = 0;
    while (TRANS_DeleteOneOverlapping(L(0x20800), L(0x21000)) == 1)
        ++deleted;
    TRANS_RebuildIndex();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(TRANS_GetEntryCount(), 1);

    static std::vector<TransAwarenessSpace> spaces;
    spaces = {{0xFFFF, 0x1000}, {3, 0x2000}, {3, 0x2000}, {2, 0x3000}, {2, 0x3000}, {4, 0x2000}};
    TRANS_RegisterAwarenessSpaces([] { return spaces; });
    EXPECT_EQ(TRANS_SpaceIdOfPageTable(0x3000, 9), 2u); // asks the OS awareness itself
    TRANS_SpaceIdFromAwareness(true);
    EXPECT_EQ(TRANS_SpaceIdOfPageTable(0x1000, 9), 0u);
    EXPECT_EQ(TRANS_SpaceIdOfPageTable(0x2000, 9), 3u);
    TRANS_SpaceIdDeactivate(3);
    EXPECT_EQ(TRANS_SpaceIdOfPageTable(0x2000, 9), 4u);
    EXPECT_EQ(TRANS_SpaceIdOfPageTable(0x7000, 9), 0u);
    TRANS_SpaceIdFromAwareness(false);
    TRANS_SpaceIdDeactivate(3);
    EXPECT_EQ(TRANS_SpaceIdOfPageTable(0x2000, 9), 3u); // the repeated record is still there
    spaces.clear();
    TRANS_SpaceIdFromAwareness(false);
    EXPECT_EQ(TRANS_SpaceIdOfPageTable(0x2000, 0x10009), 9u);
}

TEST_F(Translation, SpacesSeparateEntriesOnlyWhenAsked) {
    Create(0x1000, 0x1FFF, 0x10000, kNoClass, kNoClass | 1);
    Create(0x1000, 0x1FFF, 0x20000, kNoClass, kNoClass | 2);
    TRANS_RebuildIndex();
    struct Case {
        bool spaceIdMode, mmuSpaces;
        std::uint32_t space, physical;
    } const cases[] = {
        {false, false, 2, 0x10004}, // spaces not looked at: the first entry serves every space
        {true, true, 1, 0x10004},
        {true, true, 2, 0x20004},
        {true, true, 3, 0x1004}, // no entry of that space: passes unchanged
    };
    for (const Case &c : cases) {
        MMU_SetSpaceIdMode(c.spaceIdMode);
        MMU_SetMmuSpaces(c.mmuSpaces);
        EXPECT_EQ(Translate(L(0x1004, kNoClass | c.space)).physical.address, c.physical) << c.space;
    }
}

TEST_F(Translation, DiagnosisTracesTheLookup) {
    Protect(0x1000, 0x1FFF);
    TRANS_RebuildIndex();
    MMU_SetDiagnosisLevel(6);
    QvxLogCapture log;
    Translate(L(0x1004));
    const auto has = [&log](const std::string &part) {
        for (const std::string &line : log.Lines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    };
    for (const char *part : {"Debugger address translation for 0x00000000_0x3f100000:0x00001004",
                             "- Starting static translation now",
                             "Found suitable static translation list entry (protected address range).",
                             "- Static translation result: 1", "-> translation FAILED", "(caching result)",
                             "Debugger address translation finished."})
        EXPECT_TRUE(has(part)) << part;
    // The level closes again, also when an error leaves the translation.
    MMU_TargetMemorySeam().translationEnabled = false;
    log.Clear();
    EXPECT_THROW(Translate(L(0x3004), MMU_OPT_ERROR_WHEN_OFF), HostErrorUnwind);
    EXPECT_TRUE(has("- Debugger address translation is not enabled."));
    MMU_TargetMemorySeam().translationEnabled = true;
    log.Clear();
    Translate(L(0x5004));
    ASSERT_GE(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[1], "Debugger address translation for 0x00000000_0x3f100000:0x00005004");
    MMU_SetDiagnosisLevel(0);
    log.Clear();
    Translate(L(0x6004));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(Translation, CleanupRemovesDuplicatesAndCutsOverlaps) {
    struct Range {
        std::uint32_t logicalStart, logicalEnd, physical;
    };
    struct Case {
        const char *what;
        std::vector<Range> created;
        std::vector<Range> after; // the logical index afterwards
        // Physical offsets and the logical offsets they lead back to (0: none).
        std::vector<std::pair<std::uint32_t, std::uint32_t>> reverse;
    } const cases[] = {
        {"twins",
         {{0x1000, 0x1FFF, 0x8000}, {0x1000, 0x1FFF, 0x8000}},
         {{0x1000, 0x1FFF, 0x8000}},
         {{0x8100, 0x1100}}},
        {"inside logically",
         {{0x1000, 0x3FFF, 0x10000}, {0x2000, 0x2FFF, 0x20000}},
         {{0x1000, 0x3FFF, 0x10000}},
         {{0x20100, 0}}},
        {"beyond physically",
         {{0x1000, 0x1FFF, 0x8000}, {0x5800, 0x67FF, 0x8800}},
         {{0x1000, 0x1FFF, 0x8000}, {0x5800, 0x5FFF, 0x8800}, {0x6000, 0x67FF, 0x9000}},
         {{0x8900, 0x1900}, {0x9100, 0x6100}}},
        {"inside physically",
         {{0x1000, 0x3FFF, 0x10000}, {0x8000, 0x8FFF, 0x11000}},
         {{0x1000, 0x1FFF, 0x10000},
          {0x2000, 0x2FFF, 0x11000},
          {0x3000, 0x3FFF, 0x12000},
          {0x8000, 0x8FFF, 0x11000}},
         {{0x11100, 0x8100}, {0x12100, 0x3100}, {0x10100, 0x1100}}},
        {"joined",
         {{0x2000, 0x2FFF, 0x6000}, {0x1000, 0x1FFF, 0x5000}},
         {{0x1000, 0x2FFF, 0x5000}},
         {{0x6100, 0x2100}}},
        {"not joined at physical 0",
         {{0x1000, 0x1FFF, 0x0}, {0x0, 0xFFF, 0xFFFFF000u}},
         {{0x0, 0xFFF, 0xFFFFF000u}, {0x1000, 0x1FFF, 0x0}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TRANS_FreeList();
        for (const Range &r : c.created)
            Create(r.logicalStart, r.logicalEnd, r.physical);
        TRANS_RebuildIndex();
        TRANS_Cleanup();
        std::vector<std::uint32_t> got, expected;
        for (int i = 0;; ++i) {
            ParAddress start, end, physical;
            if (TRANS_GetEntry(i, &start, &end, &physical) < 0)
                break;
            got.insert(got.end(), {std::uint32_t(start.address), std::uint32_t(end.address),
                                   std::uint32_t(physical.address)});
        }
        for (const Range &r : c.after)
            expected.insert(expected.end(), {r.logicalStart, r.logicalEnd, r.physical});
        EXPECT_EQ(got, expected);
        // Every logical address still leads where it led before.
        for (const Range &r : c.after)
            for (std::uint32_t offset : {r.logicalStart, r.logicalEnd})
                EXPECT_EQ(Translate(L(offset)).physical.address, r.physical + (offset - r.logicalStart));
        for (const auto &[physical, logical] : c.reverse) {
            ParAddress back;
            const int found = MMU_PhysicalToLogical(ParAddress{physical, kPhysicalWords, 0}, &back);
            EXPECT_EQ(found == 0 ? std::uint32_t(back.address) : 0u, logical) << std::hex << physical;
        }
    }
}

TEST_F(Translation, ScriptFunctionsReadTheList) {
    Create(0x1000, 0x1FFF, 0x80001000u);
    TRANS_CommonAdd(L(0x4000), L(0x4FFF));
    TRANS_RebuildIndex();
    struct Case {
        const char *expression, *printed;
    } const cases[] = {
        {"TRANSlation.LIST.NUMBER()", "2"},
        {"TRANSlation.LIST.TYPE(0)", "TRANSLATION"},
        {"MMU.LIST.TYPE(-1)", "COMMON"},
        {"ADDRESS.OFFSET(TRANSlation.LIST.PHYSADDR(0))", "0x80001000"},
        {"ADDRESS.OFFSET(MMU.LOGICAL(A:0x80001010))", "0x1010"},
        {"MMU.LOGICAL.VALID(A:0x80002000)", "FALSE"},
        {"ADDRESS.OFFSET(MMU.PHYSICAL(D:0x1010))", "0x80001010"},
    };
    for (const Case &c : cases) {
        const QvxCommandResult r = QVX_RunCommand(std::string("PRINT ") + c.expression);
        EXPECT_EQ(r.error, "") << c.expression;
        ASSERT_FALSE(r.lines.empty()) << c.expression;
        EXPECT_EQ(r.lines.back(), c.printed) << c.expression;
    }
}

} // namespace
