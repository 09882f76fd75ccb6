// Registration of receivers on the observers of components: plain functions, functions with a
// context, member functions of objects and of components, and pointer watches.
#pragma once

#include <cstdint>

#include "sr/component.h"
#include "sr/notification.h"

using SRNotifyFunction = int (*)(CSRComponent *component, SRNotificationEvent event, void *record);
using SRContextNotifyFunction = int (*)(void *context, CSRComponent *component, SRNotificationEvent event,
                                        void *record);

class CObserverEventReceiver_CFunc_SRComponentNotification
    : public CObserverEventReceiver_SRComponentNotificationBase {
public:
    explicit CObserverEventReceiver_CFunc_SRComponentNotification(SRNotifyFunction function)
        : function_(function) {
        kind_ = RK_CFUNC;
    }
    int Notify(CSRComponent *component, SRNotificationEvent event, void *record) override {
        return function_(component, event, record);
    }
    SRNotifyFunction Function() const { return function_; }

private:
    SRNotifyFunction function_;
};

template <class Context>
class CObserverEventReceiver_ContextCFunc_SRComponentNotification
    : public CObserverEventReceiver_SRComponentNotificationBase {
public:
    using Function = int (*)(Context *context, CSRComponent *component, SRNotificationEvent event,
                             void *record);
    CObserverEventReceiver_ContextCFunc_SRComponentNotification(Context *context, Function function)
        : context_(context), function_(function) {
        kind_ = RK_CONTEXT_CFUNC;
    }
    int Notify(CSRComponent *component, SRNotificationEvent event, void *record) override {
        return function_(context_, component, event, record);
    }
    bool Matches(Context *context, Function function) const {
        return context_ == context && function_ == function;
    }

private:
    Context *context_;
    Function function_;
};
using SRContextReceiver = CObserverEventReceiver_ContextCFunc_SRComponentNotification<void>;

// Embedded in the object it calls; the object owns and deletes it.
template <class T>
class CObserverEventReceiver_SRComponentNotification
    : public CObserverEventReceiver_SRComponentNotificationBase {
public:
    using Member = int (T::*)(CSRComponent *component, SRNotificationEvent event, void *record);
    CObserverEventReceiver_SRComponentNotification(T *object, Member member)
        : object_(object), member_(member) {
        kind_ = RK_MEMBER;
    }
    int Notify(CSRComponent *component, SRNotificationEvent event, void *record) override {
        return (object_->*member_)(component, event, record);
    }

private:
    T *object_;
    Member member_;
};

// A receiver that is itself a (local) component: a sub-component of the object it calls, deleted with it.
template <class T>
class CObserverEventReceiver_Component_SRComponentNotification
    : public CSRComponent,
      public CObserverEventReceiver_SRComponentNotificationBase {
public:
    using Member = int (T::*)(CSRComponent *component, SRNotificationEvent event, void *record);
    CObserverEventReceiver_Component_SRComponentNotification(T *object, Member member)
        : object_(object), member_(member) {
        kind_ = RK_COMPONENT;
    }
    int Notify(CSRComponent *component, SRNotificationEvent event, void *record) override {
        return (object_->*member_)(component, event, record);
    }
    bool Matches(T *object, Member member) const { return object_ == object && member_ == member; }

private:
    T *object_;
    Member member_;
};

// A receiver kept in the object's receiver list, deleted by that list when the object goes.
template <class T>
class CObserverEventReceiver_ListElement_SRComponentNotification
    : public CObserverEventReceiver_SRComponentNotificationBase,
      public ZRTL::CObserverEventReceiverListElement {
public:
    using Member = int (T::*)(CSRComponent *component, SRNotificationEvent event, void *record);
    CObserverEventReceiver_ListElement_SRComponentNotification(T *object, Member member)
        : object_(object), member_(member) {
        kind_ = RK_LIST_ELEMENT;
    }
    int Notify(CSRComponent *component, SRNotificationEvent event, void *record) override {
        return (object_->*member_)(component, event, record);
    }

private:
    T *object_;
    Member member_;
};

// eventList ends with SR_EVENT_LIST_END. Adding a function already registered for an event does nothing.
bool SR_RegisterEventCallback(CSRComponent *component, const std::uint32_t *eventList, bool add,
                              SRNotifyFunction function);
bool SR_RegisterEventContextCallback(CSRComponent *component, const std::uint32_t *eventList, bool add,
                                     SRContextNotifyFunction function, void *context);
bool SR_WatchComponentPointer(CSRComponent **cell, bool add);
SRContextReceiver *SR_ObserverAddContextReceiver(SRObserver *observer, void *context,
                                                 SRContextNotifyFunction function, bool unique);
bool SR_ObserverRemoveContextReceiver(SRObserver *observer, void *context, SRContextNotifyFunction function);

template <class T>
CObserverEventReceiver_Component_SRComponentNotification<T> *
SR_AddComponentReceiver(SRObserver *observer, T *object,
                        typename CObserverEventReceiver_Component_SRComponentNotification<T>::Member member,
                        bool always) {
    using Receiver = CObserverEventReceiver_Component_SRComponentNotification<T>;
    if (observer == nullptr || object == nullptr) {
        return nullptr;
    }
    if (!always) {
        for (std::uint32_t i = 0; i < observer->ReceiverCount(); ++i) {
            auto *r = observer->At(i);
            if (r != nullptr && r->ReceiverKind() == RK_COMPONENT) {
                auto *same = dynamic_cast<Receiver *>(r);
                if (same != nullptr && same->Matches(object, member)) {
                    return same;
                }
            }
        }
    }
    auto *receiver = new (std::nothrow) Receiver(object, member);
    if (receiver == nullptr) {
        return nullptr;
    }
    if (!receiver->SetObserver(observer) || !object->AddSubComponent(receiver)) {
        delete receiver;
        return nullptr;
    }
    return receiver;
}

template <class T>
CObserverEventReceiver_ListElement_SRComponentNotification<T> *SR_AddListElementReceiver(
    SRObserver *observer, T *object, ZRTL::CObserverEventReceiverList &list,
    typename CObserverEventReceiver_ListElement_SRComponentNotification<T>::Member member) {
    using Receiver = CObserverEventReceiver_ListElement_SRComponentNotification<T>;
    if (observer == nullptr || object == nullptr) {
        return nullptr;
    }
    auto *receiver = new (std::nothrow) Receiver(object, member);
    if (receiver == nullptr) {
        return nullptr;
    }
    if (!receiver->SetObserver(observer) || !list.Add(receiver)) {
        delete receiver;
        return nullptr;
    }
    return receiver;
}
