// Bookkeeping between an object that changes (the observer) and the receivers that hear about it, and
// lists that own receiver elements. Events and their delivery belong to the derived classes.
//
// No locking: observers, receivers and lists belong to the thread that uses them.
#pragma once

#include <cstdint>

#include "host/zrtl/containers.h"

namespace ZRTL {

// Bases of objects deleted through a base pointer.
class IDeletable {
public:
    virtual ~IDeletable() = default;
};

class IWithDestructor {
public:
    virtual ~IWithDestructor() = default;
};

class CObserverEventReceiver;

class CObserverBase {
public:
    CObserverBase() noexcept = default;
    CObserverBase(const CObserverBase &) = delete;
    CObserverBase &operator=(const CObserverBase &) = delete;
    // Detaches every receiver, then deletes those it owns.
    virtual ~CObserverBase();

    // Slots in use, holes (null) included, in the order receivers attached.
    std::uint32_t ReceiverCount() const noexcept { return receivers_.Count(); }
    CObserverEventReceiver *Receiver(std::uint32_t slot) const noexcept { return receivers_[slot]; }

private:
    friend class CObserverEventReceiver;
    PtrArray<CObserverEventReceiver *> receivers_;
};

class CObserverEventReceiver {
public:
    CObserverEventReceiver() noexcept = default;
    CObserverEventReceiver(const CObserverEventReceiver &) = delete;
    CObserverEventReceiver &operator=(const CObserverEventReceiver &) = delete;
    // Leaves its observer's slots, unless the observer itself is deleting it.
    virtual ~CObserverEventReceiver();

    // Leaves the current observer, then takes the first free slot of the new one (null: stays detached).
    // False when the new observer's slots could not grow; the receiver is then detached.
    bool SetObserver(CObserverBase *observer) noexcept;
    CObserverBase *Observer() const noexcept { return observer_; }
    // An owned receiver is deleted by its observer's destructor.
    void SetOwnedByObserver(bool owned) noexcept { ownedByObserver_ = owned; }
    bool OwnedByObserver() const noexcept { return ownedByObserver_; }

private:
    friend class CObserverBase;
    CObserverBase *observer_ = nullptr;
    bool ownedByObserver_ = false;
};

// The observer over one receiver type; delivery is the derived class's.
template <class R> class CObserver : public CObserverBase {
public:
    // The receiver in a slot, or null for a hole or a receiver of another type.
    R *At(std::uint32_t slot) const noexcept { return dynamic_cast<R *>(Receiver(slot)); }
};

class CObserverEventReceiverListElement;

class CObserverEventReceiverList {
public:
    CObserverEventReceiverList() noexcept = default;
    CObserverEventReceiverList(const CObserverEventReceiverList &) = delete;
    CObserverEventReceiverList &operator=(const CObserverEventReceiverList &) = delete;
    // Unlinks and deletes every element.
    virtual ~CObserverEventReceiverList();

    // Takes the element into the first free slot (leaving any list it was in); false when the slots could
    // not grow, with the element where it was.
    bool Add(CObserverEventReceiverListElement *element) noexcept;

    std::uint32_t ElementCount() const noexcept { return elements_.Count(); }
    CObserverEventReceiverListElement *Element(std::uint32_t slot) const noexcept { return elements_[slot]; }

    // Two flags for derived classes (1 and 0 at construction); the list itself does not read them.
    std::uint8_t flags[2] = {1, 0};

private:
    friend class CObserverEventReceiverListElement;
    PtrArray<CObserverEventReceiverListElement *> elements_;
};

class CObserverEventReceiverListElement {
public:
    CObserverEventReceiverListElement() noexcept = default;
    CObserverEventReceiverListElement(const CObserverEventReceiverListElement &) = delete;
    CObserverEventReceiverListElement &operator=(const CObserverEventReceiverListElement &) = delete;
    // Leaves its list's slot.
    virtual ~CObserverEventReceiverListElement();

    CObserverEventReceiverList *List() const noexcept { return list_; }

private:
    friend class CObserverEventReceiverList;
    CObserverEventReceiverList *list_ = nullptr;
};

} // namespace ZRTL
