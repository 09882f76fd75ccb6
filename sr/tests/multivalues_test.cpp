// Multi-instance values: the slots of the instances, their minimum and maximum, and the factory's
// classes for them.
#include "sr/multivalues.h"
#include "sr/observers.h"
#include "sr/tests/srtest.h"
#include "sr/types.h"

namespace {

int gUpdates = 0;

int CountUpdate(CSRComponent *, SRNotificationEvent, void *) {
    ++gUpdates;
    return SR_OK;
}

// A per-instance value as a received creation makes it, announced to the multi-instance value.
template <class M>
typename M::ValueClass *Transfer(M *multi, std::uint32_t uid, std::uint32_t index, typename M::Value value) {
    SRComponentCreateInfo info;
    info.typeId = M::ValueClass::kTypeId;
    info.uid = uid;
    info.index = index;
    info.parent = multi;
    auto *v = new typename M::ValueClass(info);
    v->SetLocal(value);
    SRTransferredRecord record{v, uid, index, M::ValueClass::kTypeId};
    multi->RaiseNewSubComponentTransferred(record);
    return v;
}

} // namespace

TEST_F(SrTest, MultiInstanceMinimumAndMaximum) {
    CSRComponent *holder = Make(target, 1, 0);
    auto *multi = new CSRMultiInstanceValue_uint32_t(SRComponentCreateInfo{nullptr, 59, 4, 0, holder, 0});
    const std::uint32_t events[] = {ON_DATA_UPDATED, SR_EVENT_LIST_END};
    SR_RegisterEventCallback(multi, events, true, CountUpdate);
    gUpdates = 0;
    multi->Recompute();
    EXPECT_FALSE(multi->HasValues());
    EXPECT_EQ(multi->GetMinimum(), 0u);
    EXPECT_EQ(multi->GetMaximum(), 0u);

    struct Step {
        const char *what;
        std::uint32_t uid, index, value;
        bool hasValues;
        std::uint32_t minimum, maximum;
    } steps[] = {
        {"first instance", 0, 2, 9, true, 9, 9},       {"second instance", 0, 5, 3, true, 3, 9},
        {"uid 1 is no instance", 1, 1, 1, true, 3, 9}, {"index 16 has no slot", 0, 16, 100, true, 3, 9},
        {"third instance", 0, 15, 12, true, 3, 12},
    };
    CSRSimpleValue_uint32_t *made[5] = {};
    int i = 0;
    for (const Step &s : steps) {
        made[i++] = Transfer(multi, s.uid, s.index, s.value);
        EXPECT_EQ(multi->HasValues(), s.hasValues) << s.what;
        EXPECT_EQ(multi->GetMinimum(), s.minimum) << s.what;
        EXPECT_EQ(multi->GetMaximum(), s.maximum) << s.what;
    }
    EXPECT_EQ(gUpdates, 3) << "one update per instance entering a slot";
    EXPECT_EQ(multi->GetSlot(1), nullptr);
    EXPECT_EQ(multi->GetSlot(2), made[0]);

    // A data update of an instance moves the range; its removal takes it out.
    made[1]->SetAndNotify(20);
    EXPECT_EQ(multi->GetMinimum(), 9u);
    EXPECT_EQ(multi->GetMaximum(), 20u);
    SRComponentRecord removed{made[4]};
    multi->RaiseRemoveSubComponent(removed);
    EXPECT_EQ(multi->GetSlot(15), nullptr);
    // A locally destroyed instance leaves its slot as well.
    delete made[1];
    EXPECT_EQ(multi->GetSlot(5), nullptr);
    multi->Recompute();
    EXPECT_EQ(multi->GetMinimum(), 9u);
    EXPECT_EQ(multi->GetMaximum(), 9u);
    // This instance's own value goes when the instance leaves (kind 1).
    EXPECT_NE(multi->SetOwnValue(1), nullptr);
    EXPECT_EQ(multi->GetMinimum(), 1u);
    multi->VisitSubtree(1, false, -1);
    EXPECT_EQ(multi->GetSlot(0), nullptr);
    EXPECT_EQ(multi->FindSubComponent(0, 0), nullptr);
    EXPECT_EQ(multi->GetMinimum(), 9u);
}

TEST_F(SrTest, MultiInstanceComparesAsItsType) {
    CSRComponent *holder = Make(target, 1, 0);
    auto *s8 = new CSRMultiInstanceValue_int8_t(SRComponentCreateInfo{nullptr, 61, 1, 0, holder, 0});
    Transfer(s8, 0, 0, std::int8_t{4});
    Transfer(s8, 0, 1, std::int8_t{-5});
    EXPECT_EQ(s8->GetMinimum(), -5);
    EXPECT_EQ(s8->GetMaximum(), 4);
    auto *u64 = new CSRMultiInstanceValue_uint64_t(SRComponentCreateInfo{nullptr, 60, 2, 0, holder, 0});
    Transfer(u64, 0, 0, std::uint64_t{0x100000000ull});
    Transfer(u64, 0, 1, std::uint64_t{0xFFFFFFFFull});
    EXPECT_EQ(u64->GetMinimum(), 0xFFFFFFFFull);
    EXPECT_EQ(u64->GetMaximum(), 0x100000000ull);
}

TEST_F(SrTest, FactoryBuildsTheMultiInstanceClasses) {
    CSRComponentFactory *factory = SR_FindType(0)->GetFactory();
    struct Case {
        std::uint32_t typeId;
        std::uint32_t classType;
    } cases[] = {{57, 57}, {58, 58}, {59, 59}, {65, 59}, {60, 60},
                 {66, 66}, {61, 61}, {62, 62}, {63, 63}, {64, 64}};
    std::uint32_t uid = 1;
    for (const Case &c : cases) {
        CSRComponentFactoryItemBase *item = factory->Find(c.typeId, SR_ANY);
        ASSERT_NE(item, nullptr) << c.typeId;
        SRComponentCreateInfo info{nullptr, static_cast<std::int32_t>(c.typeId), uid++, 0, target, 0};
        CSRComponent *made = item->Create(info);
        ASSERT_NE(made, nullptr) << c.typeId;
        ASSERT_NE(made->GetRealType(), nullptr) << c.typeId;
        EXPECT_EQ(made->GetRealType()->GetId(), c.classType) << c.typeId;
        EXPECT_TRUE(made->GetRealType()->IsTypeOf(SR_TYPE_MULTI_VALUE_BASE)) << c.typeId;
    }
}
