// A weak reference to a component of this instance: it reads as null once the component is destroyed.
#pragma once

#include "sr/component.h"
#include "sr/observers.h"

class CSRLocalComponentLinkBase {
public:
    CSRLocalComponentLinkBase() = default;
    CSRLocalComponentLinkBase(const CSRLocalComponentLinkBase &) = delete;
    CSRLocalComponentLinkBase &operator=(const CSRLocalComponentLinkBase &) = delete;
    ~CSRLocalComponentLinkBase() { Reset(); }

    // Links the component (null: none); false, and nothing linked, when it has no observer block.
    bool Set(CSRComponent *component) {
        Reset();
        if (component == nullptr) {
            return true;
        }
        SRObserverBlock *block = component->GetObserverBlock();
        if (block == nullptr || !receiver_.SetObserver(&block->Observer(ON_LOCAL_REMOVE))) {
            return false;
        }
        linked_ = component;
        return true;
    }
    void Reset() {
        receiver_.SetObserver(nullptr);
        linked_ = nullptr;
    }
    CSRComponent *Get() const { return linked_; }

    int OnLocalRemove(CSRComponent *, SRNotificationEvent, void *) {
        // The component's observers go with it and let the receiver go; only the target is left.
        linked_ = nullptr;
        return SR_OK;
    }

private:
    CSRComponent *linked_ = nullptr;
    CObserverEventReceiver_SRComponentNotification<CSRLocalComponentLinkBase> receiver_{
        this, &CSRLocalComponentLinkBase::OnLocalRemove};
};

template <class T = CSRComponent> class CSRLocalComponentLink : public CSRLocalComponentLinkBase {
public:
    bool Set(T *component) { return CSRLocalComponentLinkBase::Set(component); }
    T *Get() const { return static_cast<T *>(CSRLocalComponentLinkBase::Get()); }
};
