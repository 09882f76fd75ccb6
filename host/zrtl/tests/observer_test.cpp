#include "host/zrtl/observer.h"

#include <gtest/gtest.h>

#include <memory>

#include "host/zrtl/tests/zrtl_test_util.h"

using ZRTL::CObserverBase;
using ZRTL::CObserverEventReceiver;
using ZRTL::CObserverEventReceiverList;
using ZRTL::CObserverEventReceiverListElement;
using zrtl_test::FailAfter;

namespace {

int g_receiversDeleted = 0;
int g_elementsDeleted = 0;

struct Receiver : CObserverEventReceiver {
    ~Receiver() override { ++g_receiversDeleted; }
};

struct OtherReceiver : CObserverEventReceiver {};

struct Element : CObserverEventReceiverListElement {
    ~Element() override { ++g_elementsDeleted; }
};

TEST(Observer, DetachedSlotsAreReusedInOrder) {
    CObserverBase observer;
    Receiver r1, r2, r3, r4;
    ASSERT_TRUE(r1.SetObserver(&observer));
    ASSERT_TRUE(r2.SetObserver(&observer));
    ASSERT_TRUE(r3.SetObserver(&observer));
    ASSERT_TRUE(r2.SetObserver(nullptr));
    EXPECT_EQ(r2.Observer(), nullptr);
    EXPECT_EQ(observer.Receiver(1), nullptr);
    ASSERT_TRUE(r4.SetObserver(&observer));
    EXPECT_EQ(observer.Receiver(1), &r4);
    EXPECT_EQ(observer.ReceiverCount(), 3u);

    CObserverBase single;
    Receiver again;
    ASSERT_TRUE(again.SetObserver(&single));
    ASSERT_TRUE(again.SetObserver(nullptr));
    ASSERT_TRUE(again.SetObserver(&single));
    ASSERT_TRUE(again.SetObserver(&single));
    EXPECT_EQ(single.ReceiverCount(), 1u);
    EXPECT_EQ(single.Receiver(0), &again);
}

TEST(Observer, MovingAReceiverLeavesAHoleBehind) {
    CObserverBase a;
    CObserverBase b;
    Receiver r;
    ASSERT_TRUE(r.SetObserver(&a));
    ASSERT_TRUE(r.SetObserver(&b));
    EXPECT_EQ(a.ReceiverCount(), 1u);
    EXPECT_EQ(a.Receiver(0), nullptr);
    EXPECT_EQ(b.Receiver(0), &r);
    EXPECT_EQ(r.Observer(), &b);
}

TEST(Observer, DeletingTheObserverDeletesOwnedAndDetachesOthers) {
    g_receiversDeleted = 0;
    Receiver kept;
    auto observer = std::make_unique<CObserverBase>();
    auto *owned = new Receiver;
    owned->SetOwnedByObserver(true);
    ASSERT_TRUE(owned->SetObserver(observer.get()));
    ASSERT_TRUE(kept.SetObserver(observer.get()));
    observer.reset();
    EXPECT_EQ(g_receiversDeleted, 1);
    EXPECT_EQ(kept.Observer(), nullptr);
    // `kept` dies after its observer without touching it (AddressSanitizer watches).
}

TEST(Observer, DeletingAReceiverClearsItsSlotEvenWhenOwned) {
    g_receiversDeleted = 0;
    CObserverBase observer;
    auto *plain = new Receiver;
    auto *owned = new Receiver;
    owned->SetOwnedByObserver(true);
    ASSERT_TRUE(plain->SetObserver(&observer));
    ASSERT_TRUE(owned->SetObserver(&observer));
    delete plain;
    delete owned; // deleted by hand: the observer must not delete it again
    EXPECT_EQ(observer.Receiver(0), nullptr);
    EXPECT_EQ(observer.Receiver(1), nullptr);
    EXPECT_EQ(g_receiversDeleted, 2);
}

TEST(Observer, FailedAttachLeavesTheReceiverDetached) {
    CObserverBase from;
    CObserverBase full;
    Receiver r, filler;
    ASSERT_TRUE(filler.SetObserver(&full)); // two slots, one in use
    Receiver second;
    ASSERT_TRUE(second.SetObserver(&full));
    ASSERT_TRUE(r.SetObserver(&from));
    {
        FailAfter seam(0);
        EXPECT_FALSE(r.SetObserver(&full));
    }
    EXPECT_EQ(r.Observer(), nullptr);
    EXPECT_EQ(from.Receiver(0), nullptr);
    EXPECT_EQ(full.ReceiverCount(), 2u);
}

TEST(Observer, TypedObserverSeesOnlyItsReceiverType) {
    ZRTL::CObserver<Receiver> observer;
    Receiver mine;
    OtherReceiver other;
    ASSERT_TRUE(mine.SetObserver(&observer));
    ASSERT_TRUE(other.SetObserver(&observer));
    EXPECT_EQ(observer.At(0), &mine);
    EXPECT_EQ(observer.At(1), nullptr);
}

TEST(ReceiverList, DestroyingTheListDeletesEachElementOnce) {
    g_elementsDeleted = 0;
    auto list = std::make_unique<CObserverEventReceiverList>();
    EXPECT_EQ(list->flags[0], 1);
    EXPECT_EQ(list->flags[1], 0);
    auto *a = new Element;
    auto *b = new Element;
    auto *c = new Element;
    ASSERT_TRUE(list->Add(a));
    ASSERT_TRUE(list->Add(b));
    ASSERT_TRUE(list->Add(b)); // already there
    delete a;
    EXPECT_EQ(list->Element(0), nullptr);
    ASSERT_TRUE(list->Add(c));
    EXPECT_EQ(list->Element(0), c);
    EXPECT_EQ(c->List(), list.get());
    EXPECT_EQ(list->ElementCount(), 2u);
    list.reset();
    EXPECT_EQ(g_elementsDeleted, 3);
}

TEST(ReceiverList, AnElementBelongsToOneListAtATime) {
    g_elementsDeleted = 0;
    auto first = std::make_unique<CObserverEventReceiverList>();
    CObserverEventReceiverList second;
    auto *e = new Element;
    ASSERT_TRUE(first->Add(e));
    ASSERT_TRUE(second.Add(e));
    EXPECT_EQ(e->List(), &second);
    EXPECT_EQ(first->Element(0), nullptr);
    first.reset();
    EXPECT_EQ(g_elementsDeleted, 0);

    CObserverEventReceiverList third;
    Element extra; // declared after the list: it leaves its slot before the list deletes the rest
    ASSERT_TRUE(third.Add(&extra)); // fills the two slots of the first growth
    auto *more = new Element;
    ASSERT_TRUE(third.Add(more));
    {
        FailAfter seam(0);
        EXPECT_FALSE(third.Add(e));
    }
    EXPECT_EQ(e->List(), &second);
    EXPECT_EQ(second.Element(0), e);
    EXPECT_FALSE(third.Add(nullptr));
}

} // namespace
