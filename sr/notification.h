// The observer events of shared-resource components, the records that travel with them, and the
// per-component observer block that delivers them.
//
// Delivery is synchronous and in slot order. Receivers may attach and detach receivers, and delete
// other components, while an event is delivered; the slot rules of SRObserverBlock::Notify say who
// is still called then.
#pragma once

#include <cstdint>

#include "host/zrtl/observer.h"

class CSRComponent;

enum SRNotificationEvent : std::uint32_t {
    ON_LOCAL_REMOVE = 0,
    ON_NEW_SUBCOMPONENT = 1,
    ON_REMOVE_SUBCOMPONENT = 2,
    ON_DATA_UPDATED = 3,
    ON_SUBCOMPONENT_DATA_UPDATED = 4,
    ON_ANY_SUBCOMPONENT_DATA_UPDATED = 5,
    ON_BROADCASTEVENT = 6,
    ON_NEW_COMPONENT_TRANSFERRED = 7,
    ON_SUBCOMPONENTBROADCASTEVENT = 8,
    ON_LOCALBROADCASTEVENT = 9,
    ON_SUBCOMPONENTLOCALBROADCASTEVENT = 10,
    ON_LOCAL_SUBCOMPONENTREMOVE = 11,
    ON_LOCAL_SUBCOMPONENTCREATE = 12,
    ON_NEW_SUBCOMPONENT_TRANSFERRED = 13,
    ON_REMOVE_TRANSFERRED = 14,
    // Ends every event list given to the registration operations; never raised.
    SR_EVENT_LIST_END = 15,
};
inline constexpr std::uint32_t SR_EVENT_COUNT = 16;

// One 8-byte value slot: a narrower value sits in the low-order bytes; STRING slots hold text
// pointers, COMPONENT slots component pointers.
union SRValueSlot {
    std::uint64_t u64;
    std::int64_t s64;
    double d;
    const char *text;
    CSRComponent *component;
    std::uint8_t bytes[8];
};

struct SRComponentRecord {
    CSRComponent *component = nullptr;
};
struct SRValueChangeRecord {
    std::uint32_t valueType = 0;
    SRValueSlot newValue{};
    SRValueSlot previousTransferred{};
    SRValueSlot previousLocal{};
};
struct SRSubValueChangeRecord {
    CSRComponent *component = nullptr;
    std::uint32_t valueType = 0;
    SRValueSlot newValue{};
    SRValueSlot previousTransferred{};
    SRValueSlot previousLocal{};
    std::uint32_t uid = 0;
    std::uint32_t index = 0;
};
struct SRBroadcastRecord {
    std::uint32_t code = 0;
    std::uint32_t valueType = 0;
    SRValueSlot value{};
    std::uint32_t uid = 0;
    std::uint32_t index = 0;
};
struct SRSubBroadcastRecord {
    CSRComponent *component = nullptr;
    std::uint32_t code = 0;
    std::uint32_t valueType = 0;
    SRValueSlot value{};
    std::uint32_t uid = 0;
    std::uint32_t index = 0;
};
// Event 12: flag = allow (preset 1; a receiver clears it to refuse the child). Event 11: flag = all.
struct SRLocalChildRecord {
    CSRComponent *child = nullptr;
    std::uint32_t position = 0;
    std::uint8_t flag = 0;
};
struct SRTransferredRecord {
    CSRComponent *component = nullptr;
    std::uint32_t uid = 0;
    std::uint32_t index = 0;
    std::int32_t typeId = 0;
};

class ISRComponentNotification {
public:
    virtual int Notify(CSRComponent *component, SRNotificationEvent event, void *record) = 0;
    virtual ~ISRComponentNotification() = default;
};

enum SRReceiverKind : std::uint32_t {
    RK_MEMBER = 0,
    RK_CFUNC = 1,
    RK_CONTEXT_CFUNC = 2,
    RK_COMPONENT = 4,
    RK_LIST_ELEMENT = 5,
    RK_UNBOUND = 6,
};

class CObserverEventReceiver_SRComponentNotificationBase : public ZRTL::CObserverEventReceiver,
                                                           public ISRComponentNotification {
public:
    SRReceiverKind ReceiverKind() const noexcept { return kind_; }

protected:
    SRReceiverKind kind_ = RK_UNBOUND;
};

using SRObserver = ZRTL::CObserver<CObserverEventReceiver_SRComponentNotificationBase>;

// The observers of one component, one per event; created on the first request and freed with the
// component.
class SRObserverBlock {
public:
    explicit SRObserverBlock(CSRComponent *owner) noexcept : owner_(owner) {}
    SRObserverBlock(const SRObserverBlock &) = delete;
    SRObserverBlock &operator=(const SRObserverBlock &) = delete;

    // Calls the receivers present in the observer's slots when the delivery starts; the first status
    // other than 1 is the result (and ends the delivery when stopOnFailure).
    int Notify(CSRComponent *component, SRNotificationEvent event, void *record, bool stopOnFailure);

    SRObserver &Observer(std::uint32_t event) noexcept { return observers_[event & 15]; }
    CSRComponent *Owner() const noexcept { return owner_; }

private:
    CSRComponent *owner_;
    SRObserver observers_[SR_EVENT_COUNT];
};
