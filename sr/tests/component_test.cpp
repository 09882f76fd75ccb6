// The component base: creation flags, tree limits, the cast cache, deletion order, change flags and
// the description line.
#include <string>
#include <vector>

#include "sr/locallink.h"
#include "sr/observers.h"
#include "sr/tests/srtest.h"
#include "sr/types.h"

namespace {

struct Derived : CSRComponent {
    using CSRComponent::CSRComponent;
};

std::vector<std::string> gDeleted;

int RecordLocalRemove(CSRComponent *component, SRNotificationEvent, void *) {
    gDeleted.push_back(component->GetName());
    return SR_OK;
}

int Refuse(CSRComponent *, SRNotificationEvent, void *record) {
    static_cast<SRLocalChildRecord *>(record)->flag = 0;
    return SR_OK;
}

} // namespace

TEST_F(SrTest, StandardNodesAreKnownToEveryHost) {
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->GetName(), "Root:Host");
    EXPECT_EQ(root->GetTypeId(), SR_TYPE_ROOT);
    EXPECT_EQ(SR_GetTypeId(target), SR_TYPE_TARGET_SYSTEM);
    EXPECT_TRUE(target->GetFlags() & SR_FLAG_HOSTKNOWN);
    CSRComponent *gui = SR_GetGuiNode(SR_NONE);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->GetTypeId(), SR_TYPE_GUI);
    // The own GUI node is new here and marks its creation up to the root.
    EXPECT_TRUE(gui->GetFlags() & SR_FLAG_NEW);
    EXPECT_TRUE(root->GetChangeFlags() & SR_CHANGE_CREATE);
    EXPECT_FALSE(target->GetFlags() & SR_FLAG_NEW);
    EXPECT_EQ(SR_GetGuiNodeOf(root, 0), gui);
}

TEST_F(SrTest, CreationFlagsDecideWhatIsLocal) {
    struct Case {
        const char *what;
        std::uint32_t uid, index;
        std::int32_t typeId;
        bool underLocale;
        std::uint32_t flags;
        bool locale, isNew;
    };
    const Case cases[] = {
        {"no uid and no index", SR_NONE, SR_NONE, 3, false, 0, true, false},
        {"uid only", 4, SR_NONE, 3, false, 0, false, true},
        {"index only", SR_NONE, 2, 3, false, 0, false, true},
        {"unknown type id", 4, 0, 999, false, 0, true, false},
        {"under a local parent", 4, 0, 3, true, 0, true, false},
        {"host-known", 4, 1, 3, false, SR_FLAG_HOSTKNOWN, false, false},
        {"received", 4, 2, 3, false, SR_FLAG_REMOTE, false, false},
    };
    CSRComponent *localParent = Make(target, SR_NONE, SR_NONE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        target->SetChangeFlags(0);
        root->SetChangeFlags(0);
        CSRComponent *made = Make(c.underLocale ? localParent : target, c.uid, c.index, c.typeId, c.flags);
        ASSERT_TRUE(made->IsValid());
        EXPECT_EQ(made->IsLocale(), c.locale);
        EXPECT_EQ((made->GetFlags() & SR_FLAG_NEW) != 0, c.isNew);
        EXPECT_TRUE(made->GetFlags() & SR_FLAG_ALIVE);
        // Only a component to be written as a creation marks its ancestors.
        const bool marks = !c.locale && !(c.flags & SR_FLAG_REMOTE);
        EXPECT_EQ((root->GetChangeFlags() & SR_CHANGE_CREATE) != 0, marks);
        made->MarkChangedUpwards(SR_CHANGE_VALUE);
        EXPECT_EQ((made->GetChangeFlags() & SR_CHANGE_VALUE) != 0, !c.locale);
        delete made;
    }
    delete localParent;
}

TEST_F(SrTest, TreeDepthLimitAndDuplicateKeys) {
    // The target node has one ancestor; build down to a parent with 14 ancestors.
    CSRComponent *parent = target;
    for (int depth = 2; depth <= 14; ++depth) {
        parent = Make(parent, 1, 0);
        ASSERT_TRUE(parent->IsValid()) << depth;
    }
    CSRComponent *sixteenth = Make(parent, 1, 0);
    EXPECT_TRUE(sixteenth->IsValid());
    CSRComponent *seventeenth = Make(sixteenth, 1, 0);
    EXPECT_FALSE(seventeenth->IsValid());
    EXPECT_TRUE(seventeenth->IsLocale());
    EXPECT_EQ(sixteenth->GetSubComponentCount(), 0u);
    delete seventeenth;

    CSRComponent *first = Make(target, 9, 1);
    CSRComponent *second = Make(target, 9, 1);
    EXPECT_TRUE(first->IsValid());
    EXPECT_FALSE(second->IsValid());
    EXPECT_EQ(target->FindSubComponent(9, 1), first);
    EXPECT_EQ(second->GetParent(), nullptr);
    delete second;
    // Sub-components without uid stay out of the index and may repeat.
    const std::uint32_t before = target->GetSubComponentCount();
    CSRComponent *a = Make(target, SR_NONE, 1);
    CSRComponent *b = Make(target, SR_NONE, 1);
    EXPECT_TRUE(a->IsValid());
    EXPECT_TRUE(b->IsValid());
    EXPECT_EQ(target->GetSubComponentCount(), before + 2);
    EXPECT_EQ(target->FindSubComponent(SR_NONE, 1), nullptr);
}

TEST_F(SrTest, ObserverOfNewChildCanRefuseIt) {
    const std::uint32_t events[] = {ON_LOCAL_SUBCOMPONENTCREATE, SR_EVENT_LIST_END};
    ASSERT_TRUE(SR_RegisterEventCallback(target, events, true, Refuse));
    const std::uint32_t before = target->GetSubComponentCount();
    CSRComponent *child = Make(target, 5, 5);
    EXPECT_FALSE(child->IsValid());
    EXPECT_EQ(target->GetSubComponentCount(), before);
    EXPECT_EQ(target->FindSubComponent(5, 5), nullptr);
    delete child;
}

TEST_F(SrTest, CastCacheKeepsFourAndReplacesAfterTheMiss) {
    CSRComponent *c = Make(target, 1, 1);
    int calls[5] = {};
    static int *counters = nullptr;
    counters = calls;
    SRCastFunction casts[5] = {
        [](CSRComponent *x) -> void * {
            ++counters[0];
            return x;
        },
        [](CSRComponent *x) -> void * {
            ++counters[1];
            return x;
        },
        [](CSRComponent *) -> void * {
            ++counters[2];
            return nullptr;
        },
        [](CSRComponent *x) -> void * {
            ++counters[3];
            return x;
        },
        [](CSRComponent *x) -> void * {
            ++counters[4];
            return x;
        },
    };
    for (SRCastFunction f : casts) {
        c->QueryCached(f);
    }
    // The fifth replaced the first; a repeated lookup of the fifth hits, of the first misses.
    EXPECT_EQ(c->QueryCached(casts[4]), c);
    EXPECT_EQ(calls[4], 1);
    EXPECT_EQ(c->QueryCached(casts[2]), nullptr);
    EXPECT_EQ(calls[2], 1); // a null result is cached as well
    c->QueryCached(casts[0]);
    EXPECT_EQ(calls[0], 2);
    EXPECT_EQ(c->QueryAs<Derived>(), nullptr);
    EXPECT_EQ(c->QueryAs<CSRComponent>(), c);
}

TEST_F(SrTest, DeletionRemovesPlainChildrenBeforeLateOnes) {
    CSRComponent *parent = Make(target, 2, 0);
    CSRComponent *late = Make(parent, 1, 0, 7, SR_FLAG_LATE_DELETE);
    late->SetName("late");
    CSRComponent *plain = Make(parent, 1, 1);
    plain->SetName("plain");
    CSRComponent *grandchild = Make(plain, 1, 0);
    grandchild->SetName("grandchild");
    parent->SetName("parent");
    const std::uint32_t events[] = {ON_LOCAL_REMOVE, SR_EVENT_LIST_END};
    for (CSRComponent *c : {parent, late, plain, grandchild}) {
        ASSERT_TRUE(SR_RegisterEventCallback(c, events, true, RecordLocalRemove));
    }
    gDeleted.clear();
    CSRComponent *watched = grandchild;
    ASSERT_TRUE(SR_WatchComponentPointer(&watched, true));
    const std::uint32_t before = target->GetSubComponentCount();
    SR_DeleteComponent(&parent);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(watched, nullptr);
    EXPECT_EQ(gDeleted, (std::vector<std::string>{"parent", "plain", "grandchild", "late"}));
    EXPECT_EQ(target->GetSubComponentCount(), before - 1);
    EXPECT_EQ(target->FindSubComponent(2, 0), nullptr);
}

TEST_F(SrTest, ReparentingCarriesPendingChangesAndTransferState) {
    CSRComponent *a = Make(target, 1, 0);
    CSRComponent *b = Make(target, 1, 1);
    CSRComponent *child = Make(a, 5, 0);
    child->SetChangeFlags(SR_CHANGE_VALUE | SR_CHANGE_RECEIVED_DATA);
    b->SetChangeFlags(0);
    b->SetFlags(SR_FLAG_IN_TRANSFER);
    ASSERT_TRUE(child->SetParent(b));
    EXPECT_EQ(a->FindSubComponent(5, 0), nullptr);
    EXPECT_EQ(b->FindSubComponent(5, 0), child);
    EXPECT_EQ(a->GetSubComponentCount(), 0u);
    // 0x40 is not passed on; the value change is.
    EXPECT_EQ(b->GetChangeFlags(), SR_CHANGE_VALUE);
    EXPECT_TRUE(child->GetFlags() & SR_FLAG_IN_TRANSFER);
    EXPECT_FALSE(child->SetParent(child));
    EXPECT_EQ(child->GetParent(), b);
}

TEST_F(SrTest, DescribePrintsOneLine) {
    CSRComponent *c = Make(target, 7, SR_NONE, 5);
    c->SetChangeFlags(0x401);
    c->Describe("> ", "  ");
    std::vector<std::string> lines = QVX_AreaLines(0);
    ASSERT_FALSE(lines.empty());
    // Without a value the name is directly followed by the uid.
    EXPECT_EQ(lines.back(), "> N:Core UID:7 IDX:# TN:Core TID:5 RTN:Component RTID:0 (0x50) EV:0x401");
    CSRComponent *local = Make(target, SR_NONE, SR_NONE, 999);
    local->Describe("", "");
    lines = QVX_AreaLines(0);
    EXPECT_EQ(lines.back(), "N:Component UID:unknown IDX:# T:nullptr RTN:Component RTID:0 LOCALE (0x12)");
}

TEST_F(SrTest, LocalLinkForgetsADestroyedComponent) {
    CSRComponent *a = Make(target, 1, 0);
    CSRComponent *b = Make(target, 1, 1);
    CSRLocalComponentLink<> link;
    EXPECT_EQ(link.Get(), nullptr);
    ASSERT_TRUE(link.Set(a));
    EXPECT_EQ(link.Get(), a);
    // Relinking leaves the first component's observers: its destruction no longer touches the link.
    ASSERT_TRUE(link.Set(b));
    delete a;
    EXPECT_EQ(link.Get(), b);
    delete b;
    EXPECT_EQ(link.Get(), nullptr);
    link.Reset();
    EXPECT_EQ(link.Get(), nullptr);
    {
        CSRLocalComponentLink<> shortLived;
        shortLived.Set(Make(target, 1, 2));
    }
    // A link gone before its component leaves nothing behind in the component's observers.
    delete target->FindSubComponent(1, 2);
}
