// Registration and delivery of observer events.
#include <string>
#include <vector>

#include "sr/observers.h"
#include "sr/tests/srtest.h"

namespace {

std::vector<std::string> gCalls;
CSRComponent *gComponent = nullptr;
SRObserver *gObserver = nullptr;

int First(CSRComponent *, SRNotificationEvent, void *) {
    gCalls.push_back("first");
    return SR_OK;
}
int Second(CSRComponent *, SRNotificationEvent, void *) {
    gCalls.push_back("second");
    return SR_OK;
}
int Five(CSRComponent *, SRNotificationEvent, void *) {
    gCalls.push_back("five");
    return 5;
}
int Seven(CSRComponent *, SRNotificationEvent, void *) {
    gCalls.push_back("seven");
    return 7;
}
int AddsSecond(CSRComponent *component, SRNotificationEvent, void *) {
    gCalls.push_back("adds");
    const std::uint32_t events[] = {ON_BROADCASTEVENT, SR_EVENT_LIST_END};
    SR_RegisterEventCallback(component, events, true, Second);
    return SR_OK;
}
int RemovesSecond(CSRComponent *component, SRNotificationEvent, void *) {
    gCalls.push_back("removes");
    const std::uint32_t events[] = {ON_BROADCASTEVENT, SR_EVENT_LIST_END};
    SR_RegisterEventCallback(component, events, false, Second);
    return SR_OK;
}
int WithContext(void *context, CSRComponent *, SRNotificationEvent event, void *) {
    gCalls.push_back(std::string(static_cast<const char *>(context)) + std::to_string(event));
    return SR_OK;
}

int Raise6(CSRComponent *c) {
    SRBroadcastRecord record;
    return c->RaiseBroadcastEvent(record);
}

struct Listener {
    int OnEvent(CSRComponent *, SRNotificationEvent event, void *) {
        heard.push_back(event);
        return SR_OK;
    }
    std::vector<std::uint32_t> heard;
};

struct ListeningComponent : CSRComponent {
    using CSRComponent::CSRComponent;
    int OnEvent(CSRComponent *, SRNotificationEvent, void *) {
        ++heard;
        return SR_OK;
    }
    int heard = 0;
};

} // namespace

class SrObserverTest : public SrTest {
protected:
    void SetUp() override {
        SrTest::SetUp();
        gCalls.clear();
        component = Make(target, 1, 0);
    }
    CSRComponent *component = nullptr;
    const std::uint32_t events6[2] = {ON_BROADCASTEVENT, SR_EVENT_LIST_END};
};

TEST_F(SrObserverTest, RegistrationIsUniqueAndRemovalIsQuiet) {
    EXPECT_TRUE(SR_RegisterEventCallback(component, events6, false, First));
    EXPECT_EQ(component->ExistingObserverBlock(), nullptr);
    const std::uint32_t none[] = {SR_EVENT_LIST_END};
    EXPECT_TRUE(SR_RegisterEventCallback(component, none, true, First));
    EXPECT_EQ(component->ExistingObserverBlock(), nullptr);
    EXPECT_FALSE(SR_RegisterEventCallback(nullptr, events6, true, First));
    const std::uint32_t bad[] = {16, SR_EVENT_LIST_END};
    EXPECT_FALSE(SR_RegisterEventCallback(component, bad, true, First));

    EXPECT_TRUE(SR_RegisterEventCallback(component, events6, true, First));
    EXPECT_TRUE(SR_RegisterEventCallback(component, events6, true, First));
    EXPECT_EQ(Raise6(component), SR_OK);
    EXPECT_EQ(gCalls, std::vector<std::string>{"first"});
    EXPECT_TRUE(SR_RegisterEventCallback(component, events6, false, First));
    gCalls.clear();
    Raise6(component);
    EXPECT_TRUE(gCalls.empty());

    char a[] = "a", b[] = "b";
    const std::uint32_t two[] = {ON_BROADCASTEVENT, ON_DATA_UPDATED, SR_EVENT_LIST_END};
    EXPECT_TRUE(SR_RegisterEventContextCallback(component, two, true, WithContext, a));
    EXPECT_TRUE(SR_RegisterEventContextCallback(component, two, true, WithContext, a));
    EXPECT_TRUE(SR_RegisterEventContextCallback(component, events6, true, WithContext, b));
    Raise6(component);
    SRValueChangeRecord change;
    component->RaiseDataUpdated(change);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"a6", "b6", "a3"}));
    EXPECT_TRUE(SR_RegisterEventContextCallback(component, two, false, WithContext, a));
    gCalls.clear();
    Raise6(component);
    EXPECT_EQ(gCalls, std::vector<std::string>{"b6"});
}

TEST_F(SrObserverTest, ChangesDuringDeliveryFollowTheSlotRules) {
    struct Case {
        const char *what;
        std::vector<SRNotifyFunction> registered;
        std::vector<std::string> firstDelivery;
        std::vector<std::string> secondDelivery;
    };
    const Case cases[] = {
        {"a receiver appended during the delivery waits", {AddsSecond}, {"adds"}, {"adds", "second"}},
        {"a receiver removed before its turn is not called",
         {RemovesSecond, Second},
         {"removes"},
         {"removes"}},
        {"an emptied slot is reused by the next receiver",
         {First, RemovesSecond, Second},
         {"first", "removes"},
         {"first", "removes"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CSRComponent *node = Make(target, 2, 0);
        for (SRNotifyFunction f : c.registered) {
            ASSERT_TRUE(SR_RegisterEventCallback(node, events6, true, f));
        }
        gCalls.clear();
        Raise6(node);
        EXPECT_EQ(gCalls, c.firstDelivery);
        gCalls.clear();
        Raise6(node);
        EXPECT_EQ(gCalls, c.secondDelivery);
        delete node;
    }
    // Second reuses the slot RemovesSecond emptied when registered again: it is then called before
    // receivers registered later.
    CSRComponent *node = Make(target, 2, 0);
    SR_RegisterEventCallback(node, events6, true, First);
    SR_RegisterEventCallback(node, events6, true, Second);
    SR_RegisterEventCallback(node, events6, true, Five);
    SR_RegisterEventCallback(node, events6, false, First);
    SR_RegisterEventCallback(node, events6, true, Seven);
    gCalls.clear();
    EXPECT_EQ(Raise6(node), 7);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"seven", "second", "five"}));
    gCalls.clear();
    EXPECT_EQ(node->GetObserverBlock()->Notify(node, ON_BROADCASTEVENT, nullptr, true), 7);
    EXPECT_EQ(gCalls, std::vector<std::string>{"seven"});
    // The first failing status stands; later ones are still called.
    CSRComponent *statuses = Make(target, 3, 0);
    SR_RegisterEventCallback(statuses, events6, true, Five);
    SR_RegisterEventCallback(statuses, events6, true, Seven);
    gCalls.clear();
    EXPECT_EQ(Raise6(statuses), 5);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"five", "seven"}));
}

TEST_F(SrObserverTest, PointerWatchFollowsTheComponent) {
    CSRComponent *child = Make(component, 1, 0);
    CSRComponent *watched = component;
    CSRComponent *childCell = child;
    CSRComponent *moved = component;
    ASSERT_TRUE(SR_WatchComponentPointer(&watched, true));
    ASSERT_TRUE(SR_WatchComponentPointer(&childCell, true));
    ASSERT_TRUE(SR_WatchComponentPointer(&moved, true));
    moved = target; // points elsewhere now: left alone
    // The component's watchers run before any of its sub-components is deleted.
    static CSRComponent **childSeen = nullptr;
    static bool childWasAlive = false;
    childSeen = &childCell;
    const std::uint32_t localRemove[] = {ON_LOCAL_REMOVE, SR_EVENT_LIST_END};
    SR_RegisterEventCallback(component, localRemove, true, [](CSRComponent *, SRNotificationEvent, void *) {
        childWasAlive = *childSeen != nullptr;
        return SR_OK;
    });
    CSRComponent *other = component;
    ASSERT_TRUE(SR_WatchComponentPointer(&other, true));
    ASSERT_TRUE(SR_WatchComponentPointer(&other, false));
    other = nullptr;
    EXPECT_FALSE(SR_WatchComponentPointer(&other, true));
    delete component;
    EXPECT_EQ(watched, nullptr);
    EXPECT_EQ(childCell, nullptr);
    EXPECT_EQ(moved, target);
    EXPECT_TRUE(childWasAlive);
}

TEST_F(SrObserverTest, ReceiversOwnedByOthersOutliveTheObserver) {
    Listener listener;
    CObserverEventReceiver_SRComponentNotification<Listener> embedded(&listener, &Listener::OnEvent);
    SRObserverBlock *block = component->GetObserverBlock();
    ASSERT_TRUE(embedded.SetObserver(&block->Observer(ON_BROADCASTEVENT)));
    Raise6(component);
    delete component;
    EXPECT_EQ(embedded.Observer(), nullptr);
    CSRComponent *next = Make(target, 1, 1);
    ASSERT_TRUE(embedded.SetObserver(&next->GetObserverBlock()->Observer(ON_BROADCASTEVENT)));
    Raise6(next);
    EXPECT_EQ(listener.heard, (std::vector<std::uint32_t>{ON_BROADCASTEVENT, ON_BROADCASTEVENT}));

    // A component receiver lives below its object and goes with it.
    ListeningComponent *object = new ListeningComponent(SR_FLAG_LOCALE);
    SRObserver *observer = &next->GetObserverBlock()->Observer(ON_BROADCASTEVENT);
    auto *receiver = SR_AddComponentReceiver(observer, object, &ListeningComponent::OnEvent, false);
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(SR_AddComponentReceiver(observer, object, &ListeningComponent::OnEvent, false), receiver);
    EXPECT_EQ(object->GetSubComponentCount(), 1u);
    Raise6(next);
    EXPECT_EQ(object->heard, 1);
    delete object;
    Raise6(next); // the receiver left its slot with its object
    EXPECT_EQ(listener.heard.size(), 4u);

    // List elements are deleted by their list.
    {
        ZRTL::CObserverEventReceiverList list;
        ASSERT_NE(SR_AddListElementReceiver(observer, &listener, list, &Listener::OnEvent), nullptr);
        Raise6(next);
        EXPECT_EQ(listener.heard.size(), 6u);
    }
    Raise6(next);
    EXPECT_EQ(listener.heard.size(), 7u);
}

TEST_F(SrObserverTest, LocalEventsOfTreeChanges) {
    static std::vector<std::string> seen;
    seen.clear();
    const std::uint32_t local[] = {
        ON_LOCAL_SUBCOMPONENTCREATE, ON_LOCAL_SUBCOMPONENTREMOVE,        ON_LOCAL_REMOVE,
        ON_LOCALBROADCASTEVENT,      ON_SUBCOMPONENTLOCALBROADCASTEVENT, SR_EVENT_LIST_END};
    auto record = [](CSRComponent *c, SRNotificationEvent e, void *r) {
        std::string line = std::to_string(SR_GetUid(c)) + ":" + std::to_string(e);
        if (e == ON_LOCAL_SUBCOMPONENTCREATE || e == ON_LOCAL_SUBCOMPONENTREMOVE) {
            auto *child = static_cast<SRLocalChildRecord *>(r);
            line += child->child != nullptr ? "@" + std::to_string(child->position) : "all";
        }
        if (e == ON_LOCALBROADCASTEVENT) {
            line += "=" + std::to_string(static_cast<SRBroadcastRecord *>(r)->code);
        }
        seen.push_back(line);
        return SR_OK;
    };
    ASSERT_TRUE(SR_RegisterEventCallback(component, local, true, record));
    CSRComponent *a = Make(component, 7, 0);
    CSRComponent *b = Make(component, 8, 0);
    ASSERT_TRUE(SR_RegisterEventCallback(a, local, true, record));
    ASSERT_TRUE(SR_RegisterEventCallback(b, local, true, record));
    EXPECT_EQ(SR_VisitSubtree(component, 42, true, -1), SR_OK);
    delete a;
    delete component;
    EXPECT_EQ(seen,
              (std::vector<std::string>{"1:12@0", "1:12@1", "1:9=42", "7:9=42", "1:10", "8:9=42", "1:10",
                                        "7:0", "7:11all", "1:11@0", "1:0", "1:11all", "8:0", "8:11all"}));
}
