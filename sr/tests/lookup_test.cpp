// Finding sub-components: key ranges, free indexes, the name-hash window, paths, and a random run
// checked against a std::map model.
#include <map>
#include <random>
#include <string>
#include <utility>

#include "cmd/execute.h"
#include "sr/tests/srtest.h"
#include "sr/uidnames.h"
#include "sr/valueaccess.h"

namespace {

CSRComponent *MakeNamed(CSRComponent *parent, std::uint32_t uid, std::uint32_t index, const char *name) {
    SRComponentCreateInfo info;
    info.typeId = 5;
    info.uid = uid;
    info.index = index;
    info.parent = parent;
    CSRComponent *c = new CSRComponent(info);
    c->SetName(name);
    return c;
}

CSRComponent *CreatePlain(const SRComponentCreateInfo &record) {
    return new CSRComponent(record);
}

// A component identified by the string value (0, -1) below it.
CSRComponent *CreateNamedByHash(CSRComponent *parent, const char *name, bool *created) {
    CCSRComponent_IndexHashString key(0, name);
    SRComponentCreateInfo record;
    record.typeId = 42;
    record.uid = 8;
    record.parent = parent;
    CSRComponent *c = SR_GetOrCreateByIndexHash(CreatePlain, nullptr, key, record, created);
    if (c != nullptr && *created) {
        SR_GetOrCreateValueText(c, 0, SR_NONE, nullptr, name);
    }
    return c;
}

} // namespace

TEST_F(SrTest, RangesFollowKeyOrder) {
    CSRComponent *p = Make(target, 1, 0);
    CSRComponent *a = Make(p, 5, 0);
    CSRComponent *none = Make(p, 5, SR_NONE);
    CSRComponent *b = Make(p, 5, 3);
    Make(p, 6, 0);
    std::vector<CSRComponent *> seen;
    for (CSRComponent *c : p->SubComponentsRange(5, 0, SR_NONE)) {
        seen.push_back(c);
    }
    EXPECT_EQ(seen, (std::vector<CSRComponent *>{a, b, none}));
    // The array keeps insertion order.
    EXPECT_EQ(p->GetSubComponentAt(1), none);
    EXPECT_EQ(p->CountSubComponents(5, 1, 3), 1u);
    EXPECT_EQ(SR_CountSubComponents(nullptr, 5, 0, 9), 0u);
    CSRComponent *empty = Make(p, 9, 9);
    EXPECT_TRUE(empty->SubComponentsBegin() == empty->SubComponentsEnd());
    EXPECT_EQ(empty->FindSubComponent(0, 0), nullptr);
}

TEST_F(SrTest, FreeIndexSearch) {
    struct Case {
        std::vector<std::uint32_t> used;
        std::uint32_t from, to, expected;
    };
    const Case cases[] = {
        {{0, 1, 3}, 0, 10, 2},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 10, SR_NONE},
        {{}, 4, 10, 4},
        {{4, 5}, 4, 5, SR_NONE},
        {{0, 1, SR_NONE}, 0, 10, 2},
        {{0xFFFFFFFDu}, 0xFFFFFFFDu, SR_NONE, 0xFFFFFFFEu},
    };
    for (const Case &c : cases) {
        CSRComponent *p = Make(target, 1, 1);
        for (std::uint32_t i : c.used) {
            Make(p, 7, i);
        }
        Make(p, 6, 2); // another uid does not count
        EXPECT_EQ(p->FindFreeIndex(7, c.from, c.to), c.expected) << c.from << ".." << c.to;
        delete p;
    }
}

TEST_F(SrTest, DeleteSubComponentsOfARange) {
    CSRComponent *p = Make(target, 1, 0);
    for (std::uint32_t i = 0; i < 6; ++i) {
        Make(p, 4, i);
    }
    p->DeleteSubComponents(4, 1, 4);
    EXPECT_EQ(p->CountSubComponents(4, 0, SR_NONE), 2u);
    EXPECT_NE(p->FindSubComponent(4, 0), nullptr);
    EXPECT_NE(p->FindSubComponent(4, 5), nullptr);
    EXPECT_EQ(p->GetSubComponentCount(), 2u);
}

TEST_F(SrTest, NameHashGivesStableIndexes) {
    CCSRComponent_IndexHashString abc(0, "abc");
    EXPECT_EQ(abc.GetHash(), 136518u);
    // "Ab" and "BH" share a hash: 65 * 37 + 98 = 66 * 37 + 61.
    CCSRComponent_IndexHashString ab(0, "Ab"), bh(0, "B=");
    ASSERT_EQ(ab.GetHash(), bh.GetHash());
    bool created = false;
    CSRComponent *first = CreateNamedByHash(target, "Ab", &created);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(created);
    CSRComponent *second = CreateNamedByHash(target, "B=", &created);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(first->GetIndex(), ab.GetHash());
    EXPECT_EQ(second->GetIndex(), ab.GetHash() + 1);
    EXPECT_EQ(CreateNamedByHash(target, "B=", &created), second);
    EXPECT_FALSE(created);
    EXPECT_EQ(CreateNamedByHash(target, "Ab", &created), first);
    EXPECT_FALSE(created);
    // A found component of the wrong class is refused, not replaced.
    SRComponentCreateInfo record;
    record.uid = 8;
    record.parent = target;
    EXPECT_EQ(SR_GetOrCreateByIndexHash(
                  CreatePlain, [](CSRComponent *) { return false; }, ab, record, &created),
              nullptr);
    EXPECT_FALSE(created);
}

TEST_F(SrTest, PathElementsResolveByNameAndNumbers) {
    CSRComponent *core1 = MakeNamed(target, 2, 1, "Core");
    CSRComponent *core2 = MakeNamed(target, 2, 2, "Core");
    CSRComponent *core16 = MakeNamed(target, 2, 16, "Core");
    CSRComponent *core10 = MakeNamed(target, 2, 10, "Core");
    MakeNamed(target, SR_NONE, 3, "Hidden");
    struct Case {
        const char *element;
        bool hex;
        CSRComponent *expected;
    };
    const Case cases[] = {
        {"Core:2", false, core2},   {"Core:2", true, core2},          {"Core:10", true, core16},
        {"Core:10", false, core10}, {"Core:10.", true, core10},       {"core:0x10", false, core16},
        {"C*:2:1", false, core1},   {"UID:2.,IDX:0x2", false, core2}, {"uid:2.,idx:1", false, core1},
        {"Co?e", false, core1},     {"Hidden", false, nullptr},       {"Core:2:NONE", false, nullptr},
    };
    for (const Case &c : cases) {
        ZRTL::CStringBuf error;
        std::uint32_t position = 0;
        EXPECT_EQ(target->ParsePathElement(c.element, nullptr, c.hex, &position, &error), c.expected)
            << c.element << " hex " << c.hex << ": " << error.Text();
    }
    bool unique = true;
    EXPECT_EQ(target->ParsePathElement("Core", &unique, false, nullptr, nullptr), core1);
    EXPECT_FALSE(unique);

    ZRTL::CStringBuf error;
    std::uint32_t position = 0;
    EXPECT_EQ(target->ParsePathElement("a:b:c:d", nullptr, false, &position, &error), nullptr);
    EXPECT_STREQ(error.Text(), "too many tokens <a:b:c:d>");
    EXPECT_EQ(target->ParsePathElement("UID:zz", nullptr, false, &position, &error), nullptr);
    EXPECT_STREQ(error.Text(), "can't convert <zz>");
    EXPECT_EQ(target->ParsePathElement("Nothing", nullptr, false, &position, &error), nullptr);
    EXPECT_STREQ(error.Text(), "can't find sub component with info <Nothing> in <TargetSystem>");
}

TEST_F(SrTest, FormatPathFallsBackWhenNamesAreAmbiguous) {
    CSRComponent *chip = MakeNamed(target, 1, 0, "Chip");
    CSRComponent *alone = MakeNamed(chip, 4, 0, "Alone");
    CSRComponent *twinA = MakeNamed(chip, 3, 1, "Twin");
    CSRComponent *twinB = MakeNamed(chip, 5, 1, "Twin");
    CSRComponent *colon = MakeNamed(chip, 3, 2, "a:b");
    struct Case {
        CSRComponent *component;
        bool named;
        const char *path;
    };
    const Case cases[] = {
        {alone, true, "TargetSystem/Chip/Alone"},
        {twinA, true, "TargetSystem/Chip/Twin:3.:0x1"},
        {twinB, true, "TargetSystem/Chip/Twin:5.:0x1"},
        {colon, true, "TargetSystem/Chip/UID:3.,IDX:0x2"},
        {twinA, false, "UID:0.,IDX:NONE/UID:1.,IDX:0x0/UID:3.,IDX:0x1"},
    };
    for (const Case &c : cases) {
        ZRTL::CStringBuf path;
        c.component->FormatPath(path, -1, c.named);
        EXPECT_STREQ(path.Text(), c.path);
        // Every path written reads back to its component.
        std::uint32_t position = 0;
        ZRTL::CStringBuf error;
        EXPECT_EQ(SR_FindComponentByPath(path.Text(), &position, &error), c.component) << error.Text();
    }
    ZRTL::CStringBuf path;
    colon->FormatPath(path, 0, true);
    EXPECT_STREQ(path.Text(), "UID:3.,IDX:0x2");

    std::uint32_t position = 0;
    ZRTL::CStringBuf error;
    EXPECT_EQ(SR_FindComponentByPath("TargetSystem/Nope/Alone", &position, &error), nullptr);
    EXPECT_EQ(position, 13u);
    EXPECT_STREQ(error.Text(), "can't find sub component with info <Nope> in <TargetSystem>");
}

TEST_F(SrTest, PathNamesUseUidNameFormatters) {
    // Slots are named by the uid name of the target node's type and their index by their own text.
    SRUIDNameEntry *record = SR_AddUIDName(2, 6, "Slot");
    ASSERT_NE(record, nullptr);
    record->SetIndexFormatter(new CSRUIDNameEntryInfo_SubUIDStr(0), true);
    CSRComponent *main = Make(target, 6, 3);
    SR_GetOrCreateValueText(main, 0, SR_NONE, nullptr, "main");
    CSRComponent *spare = Make(target, 6, 4);
    SR_GetOrCreateValueText(spare, 0, SR_NONE, nullptr, "spare");
    ZRTL::CStringBuf path;
    spare->FormatPath(path, -1, true);
    EXPECT_STREQ(path.Text(), "TargetSystem/Slot:spare");
    EXPECT_EQ(SR_FindComponentByPath(path.Text(), nullptr, nullptr), spare);
    EXPECT_EQ(SR_FindComponentByPath("TargetSystem/Slot,IDXINFO:m*", nullptr, nullptr), main);
    EXPECT_EQ(SR_FindComponentByPath("TargetSystem/main", nullptr, nullptr), main);
    ZRTL::CStringBuf info;
    EXPECT_TRUE(main->GetInfo(info, 4));
    EXPECT_STREQ(info.Text(), "main (3)");
}

TEST_F(SrTest, RandomLookupsAgreeWithAModel) {
    std::mt19937 random(25);
    CSRComponent *p = Make(target, 1, 0);
    std::map<std::pair<std::uint32_t, std::uint32_t>, CSRComponent *> model;
    auto randomIndex = [&]() -> std::uint32_t {
        const std::uint32_t r = random() % 20;
        return r == 19 ? SR_NONE : r;
    };
    for (int step = 0; step < 3000; ++step) {
        const std::uint32_t uid = random() % 4;
        const std::uint32_t index = randomIndex();
        const auto key = std::make_pair(uid, index);
        switch (random() % 3) {
        case 0: {
            CSRComponent *c = Make(p, uid, index);
            if (model.count(key) != 0) {
                EXPECT_FALSE(c->IsValid());
                delete c;
            } else {
                ASSERT_TRUE(c->IsValid());
                model[key] = c;
            }
            break;
        }
        case 1:
            if (auto found = model.find(key); found != model.end()) {
                delete found->second;
                model.erase(found);
            }
            break;
        default: {
            auto found = model.find(key);
            ASSERT_EQ(p->FindSubComponent(uid, index), found != model.end() ? found->second : nullptr);
            const std::uint32_t to = index == SR_NONE ? SR_NONE : index + 5;
            std::uint32_t expectedCount = 0;
            for (auto it = model.lower_bound({uid, index});
                 it != model.end() && it->first <= std::make_pair(uid, to); ++it) {
                ++expectedCount;
            }
            ASSERT_EQ(p->CountSubComponents(uid, index, to), expectedCount);
            std::uint32_t free = index;
            while (free != SR_NONE && model.count({uid, free}) != 0) {
                ++free;
            }
            ASSERT_EQ(p->FindFreeIndex(uid, index, 30), free <= 30 ? free : SR_NONE);
            if (found != model.end()) {
                ZRTL::CStringBuf path;
                found->second->FormatPath(path, -1, false);
                ASSERT_EQ(SR_FindComponentByPath(path.Text(), nullptr, nullptr), found->second)
                    << path.Text();
            }
        }
        }
    }
    ASSERT_EQ(p->GetSubComponentCount(), model.size());
    auto it = model.begin();
    for (CSRComponent *c : p->SubComponentsRange(0, 0, SR_NONE)) {
        (void)c;
    }
    for (CSRSubComponentIterator at = p->SubComponentsBegin(); !(at == p->SubComponentsEnd());
         at.Next(), ++it) {
        ASSERT_NE(it, model.end());
        EXPECT_EQ(at.Get(), it->second);
    }
    EXPECT_EQ(it, model.end());
}
