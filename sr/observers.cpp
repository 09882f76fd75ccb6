// Delivery of the observer events and the registration operations.
#include "sr/observers.h"

#include <new>

int SRObserverBlock::Notify(CSRComponent *component, SRNotificationEvent event, void *record,
                            bool stopOnFailure) {
    SRObserver &observer = Observer(event);
    // Receivers appended during the delivery wait for the next one; emptied slots are skipped when reached.
    const std::uint32_t n = observer.ReceiverCount();
    int result = SR_OK;
    for (std::uint32_t slot = 0; slot < n && slot < observer.ReceiverCount(); ++slot) {
        CObserverEventReceiver_SRComponentNotificationBase *receiver = observer.At(slot);
        if (receiver == nullptr) {
            continue;
        }
        const int status = receiver->Notify(component, event, record);
        if (status != SR_OK) {
            if (result == SR_OK) {
                result = status;
            }
            if (stopOnFailure) {
                break;
            }
        }
    }
    return result;
}

namespace {

bool ValidEvent(std::uint32_t event) {
    return event < SR_EVENT_LIST_END;
}

template <class Match> void DeleteMatching(SRObserver &observer, Match match) {
    for (std::uint32_t i = 0; i < observer.ReceiverCount(); ++i) {
        CObserverEventReceiver_SRComponentNotificationBase *r = observer.At(i);
        if (r != nullptr && match(r)) {
            delete r; // leaves its slot empty
        }
    }
}

bool HasCFunc(SRObserver &observer, SRNotifyFunction function) {
    for (std::uint32_t i = 0; i < observer.ReceiverCount(); ++i) {
        CObserverEventReceiver_SRComponentNotificationBase *r = observer.At(i);
        if (r != nullptr && r->ReceiverKind() == RK_CFUNC &&
            static_cast<CObserverEventReceiver_CFunc_SRComponentNotification *>(r)->Function() == function) {
            return true;
        }
    }
    return false;
}

SRContextReceiver *FindContext(SRObserver &observer, void *context, SRContextNotifyFunction function) {
    for (std::uint32_t i = 0; i < observer.ReceiverCount(); ++i) {
        CObserverEventReceiver_SRComponentNotificationBase *r = observer.At(i);
        if (r != nullptr && r->ReceiverKind() == RK_CONTEXT_CFUNC) {
            auto *c = dynamic_cast<SRContextReceiver *>(r);
            if (c != nullptr && c->Matches(context, function)) {
                return c;
            }
        }
    }
    return nullptr;
}

// A new receiver that the observer owns, attached to it; null when it cannot be had.
template <class R, class... Args> R *AttachOwned(SRObserver &observer, Args... args) {
    auto *receiver = new (std::nothrow) R(args...);
    if (receiver == nullptr) {
        return nullptr;
    }
    receiver->SetOwnedByObserver(true);
    if (!receiver->SetObserver(&observer)) {
        delete receiver;
        return nullptr;
    }
    return receiver;
}

SRContextReceiver *AttachContext(SRObserver &observer, void *context, SRContextNotifyFunction function) {
    return AttachOwned<SRContextReceiver>(observer, context, function);
}

void RemoveContext(SRObserver &observer, void *context, SRContextNotifyFunction function, bool &removed) {
    DeleteMatching(observer, [&](CObserverEventReceiver_SRComponentNotificationBase *r) {
        auto *c = r->ReceiverKind() == RK_CONTEXT_CFUNC ? dynamic_cast<SRContextReceiver *>(r) : nullptr;
        if (c != nullptr && c->Matches(context, function)) {
            removed = true;
            return true;
        }
        return false;
    });
}

// Walks the event list; `each` handles one observer of an existing (or, when adding, new) block.
template <class Each>
bool ForEachListedObserver(CSRComponent *component, const std::uint32_t *eventList, bool add, Each each) {
    if (component == nullptr) {
        return false;
    }
    for (const std::uint32_t *e = eventList; e != nullptr && *e != SR_EVENT_LIST_END; ++e) {
        if (!ValidEvent(*e)) {
            return false;
        }
        SRObserverBlock *block = component->ExistingObserverBlock();
        if (block == nullptr) {
            if (!add) {
                continue;
            }
            block = component->GetObserverBlock();
            if (block == nullptr) {
                return false;
            }
        }
        if (!each(block->Observer(*e))) {
            return false;
        }
    }
    return true;
}

int ClearWatchedCell(void *context, CSRComponent *component, SRNotificationEvent, void *) {
    auto **cell = static_cast<CSRComponent **>(context);
    if (*cell == component) {
        *cell = nullptr;
    }
    return SR_OK;
}

} // namespace

bool SR_RegisterEventCallback(CSRComponent *component, const std::uint32_t *eventList, bool add,
                              SRNotifyFunction function) {
    return ForEachListedObserver(component, eventList, add, [&](SRObserver &observer) {
        if (!add) {
            DeleteMatching(observer, [&](CObserverEventReceiver_SRComponentNotificationBase *r) {
                return r->ReceiverKind() == RK_CFUNC &&
                       static_cast<CObserverEventReceiver_CFunc_SRComponentNotification *>(r)->Function() ==
                           function;
            });
            return true;
        }
        if (HasCFunc(observer, function)) {
            return true;
        }
        return AttachOwned<CObserverEventReceiver_CFunc_SRComponentNotification>(observer, function) !=
               nullptr;
    });
}

bool SR_RegisterEventContextCallback(CSRComponent *component, const std::uint32_t *eventList, bool add,
                                     SRContextNotifyFunction function, void *context) {
    return ForEachListedObserver(component, eventList, add, [&](SRObserver &observer) {
        if (!add) {
            bool removed = false;
            RemoveContext(observer, context, function, removed);
            return true;
        }
        return SR_ObserverAddContextReceiver(&observer, context, function, true) != nullptr;
    });
}

SRContextReceiver *SR_ObserverAddContextReceiver(SRObserver *observer, void *context,
                                                 SRContextNotifyFunction function, bool unique) {
    if (observer == nullptr) {
        return nullptr;
    }
    if (unique) {
        if (SRContextReceiver *found = FindContext(*observer, context, function)) {
            return found;
        }
    }
    return AttachContext(*observer, context, function);
}

bool SR_ObserverRemoveContextReceiver(SRObserver *observer, void *context, SRContextNotifyFunction function) {
    bool removed = false;
    if (observer != nullptr) {
        RemoveContext(*observer, context, function, removed);
    }
    return removed;
}

bool CSRComponent::WatchPointer(CSRComponent **cell, bool add) {
    if (add) {
        SRObserverBlock *block = GetObserverBlock();
        return block != nullptr &&
               AttachContext(block->Observer(ON_LOCAL_REMOVE), cell, ClearWatchedCell) != nullptr;
    }
    if (SRObserverBlock *block = ExistingObserverBlock()) {
        SR_ObserverRemoveContextReceiver(&block->Observer(ON_LOCAL_REMOVE), cell, ClearWatchedCell);
    }
    return true;
}

bool SR_WatchComponentPointer(CSRComponent **cell, bool add) {
    if (cell == nullptr || *cell == nullptr) {
        return false;
    }
    return (*cell)->WatchPointer(cell, add);
}
