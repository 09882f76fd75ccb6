#include "host/zrtl/observer.h"

namespace ZRTL {
namespace {

template <typename T> void ClearSlotOf(PtrArray<T *> &slots, T *item) {
    const std::int64_t slot = PtrArrayIndexOf(slots, item);
    if (slot >= 0) {
        slots[static_cast<std::uint32_t>(slot)] = nullptr;
    }
}

// The first free slot, or a new one; false when the slots could not grow.
template <typename T> bool TakeSlot(PtrArray<T *> &slots, T *item) {
    const std::int64_t slot = PtrArrayIndexOf<T *>(slots, nullptr);
    if (slot >= 0) {
        slots[static_cast<std::uint32_t>(slot)] = item;
        return true;
    }
    return slots.Append(item);
}

} // namespace

CObserverBase::~CObserverBase() {
    // Unlink all first, so that an owned receiver being deleted here does not touch this observer.
    for (CObserverEventReceiver *receiver : receivers_) {
        if (receiver != nullptr) {
            receiver->observer_ = nullptr;
        }
    }
    for (std::uint32_t i = 0; i < receivers_.Count(); ++i) {
        CObserverEventReceiver *receiver = receivers_[i];
        if (receiver != nullptr && receiver->ownedByObserver_) {
            receivers_[i] = nullptr;
            delete receiver;
        }
    }
    receivers_.SetCapacity(0);
}

CObserverEventReceiver::~CObserverEventReceiver() {
    // A receiver whose observer is deleting it was unlinked first; any other one, owned or not, must
    // leave its slot, or the observer would later reach (and delete) a dead receiver.
    if (observer_ != nullptr) {
        ClearSlotOf(observer_->receivers_, this);
        observer_ = nullptr;
    }
}

bool CObserverEventReceiver::SetObserver(CObserverBase *observer) noexcept {
    if (observer_ != nullptr) {
        ClearSlotOf(observer_->receivers_, this);
        observer_ = nullptr;
    }
    if (observer == nullptr) {
        return true;
    }
    if (!TakeSlot(observer->receivers_, this)) {
        return false;
    }
    observer_ = observer;
    return true;
}

CObserverEventReceiverList::~CObserverEventReceiverList() {
    for (CObserverEventReceiverListElement *element : elements_) {
        if (element != nullptr) {
            element->list_ = nullptr;
        }
    }
    for (std::uint32_t i = 0; i < elements_.Count(); ++i) {
        CObserverEventReceiverListElement *element = elements_[i];
        if (element != nullptr) {
            elements_[i] = nullptr;
            delete element;
        }
    }
    elements_.SetCapacity(0);
}

bool CObserverEventReceiverList::Add(CObserverEventReceiverListElement *element) noexcept {
    if (element == nullptr) {
        return false;
    }
    if (element->list_ == this) {
        return true;
    }
    // One list at a time: held by two, it would be deleted twice.
    if (!TakeSlot(elements_, element)) {
        return false;
    }
    if (element->list_ != nullptr) {
        ClearSlotOf(element->list_->elements_, element);
    }
    element->list_ = this;
    return true;
}

CObserverEventReceiverListElement::~CObserverEventReceiverListElement() {
    if (list_ != nullptr) {
        ClearSlotOf(list_->elements_, this);
        list_ = nullptr;
    }
}

} // namespace ZRTL
